// The file layer: the classification of file names by type and
// compression, the streams under every reader and writer (plain files and
// pipes through external compressors), the read and write entries and
// their dispatch to the readers and writers of each format.
#pragma once

#include <cstdint>
#include <cstdio>

#include "env/locale.h"

namespace tvk {

struct Env;
struct Model;
struct RandState;
struct ToolCommand;

// ---------------------------------------------------------------------------
// File types and compression suffixes.

// Type codes of file names; part of the external interface.
enum FileType : int {
  FT_UNKNOWN = -1,
  FT_MPS = 1,
  FT_REW = 2,
  FT_LP = 3,
  FT_RLP = 4,
  FT_ILP = 5,
  FT_MST = 6,
  FT_SOL = 7,
  FT_BAS = 8,
  FT_PRM = 9,
  FT_QPS = 10,
  FT_ORD = 11,
  FT_SUM = 12,
  FT_OPB = 13,
  FT_HNT = 14,
  FT_ATTR = 15,
  FT_JSON = 16,
  FT_DUA = 17,
  FT_DLP = 18,
  FT_SCL = 19,
  FT_NRM = 20,
};

// One row of the file-type table: the extension in both letter cases and
// whether the type is a model file. Row 0 stands for the name as given.
struct SuffixRow {
  int type;
  const char *lower;
  const char *upper;
  int modelfile;
};

constexpr int NUM_SUFFIX = 21;
constexpr int NUM_ZIP = 7;
// In table order: the order of classification and of the candidate search.
extern const SuffixRow suffix[NUM_SUFFIX];
// Compression suffixes by compression code; code 0 is "".
extern const char *const zip[NUM_ZIP];

// Compression code of the tail from the name's last '.', compared without
// letter case: 1 .gz, 2 .bz2, 3 .zip, 4 .7z, 5 .rar, 6 .xz, 0 none.
int getzipcode(const char *name);
// Type code of a name (extension in either case, then the compression
// suffix in lower case), or -1.
int filetype(const char *name);
int ismodeltype(int type);
int isattrtype(int type);

// ---------------------------------------------------------------------------
// Streams.

// Size of the explanation buffer openfile fills on failure.
constexpr int FILE_ERRTEXT = 512;
// Size of the buffer that receives a 7-zip command name.
constexpr int SEVENZIP_NAME = 128;

// Opens `name` for reading (mode starting with 'r') or writing. A name
// ending in a lower-case compression suffix (and longer than it) goes
// through an external tool, started without a shell: kind 'p'. Any other
// name is a plain file: kind 'f'. On failure null is returned; errtext
// (FILE_ERRTEXT bytes, may be null) then holds the reason, or is empty
// when a plain open failed or the system refused a pipe or a process.
FILE *openfile(const char *name, const char *mode, char *kind, char *errtext);
// Whether openfile takes a name through a compressor.
int ispipename(const char *name);
// Closes a stream of openfile: for kind 'f' the fclose result, for kind 'p'
// the tool's wait status (nonzero when it failed), 0 for anything else or
// a null stream. A reading tool that ended only because the reader closed
// its pipe early has not failed.
int closefile(FILE *f, char kind);
// Closes a stream of openfile that the reader took all it wanted from.
// A pipe is read to its end first, so that its tool checks the whole
// compressed file (gzip tests the check sum and length of its trailer only
// there) and its exit status tells whether the text was whole and sound.
// 0, or nonzero when the stream or its tool failed.
int finishinput(FILE *f, char kind);
// 1 and the first 7-zip command on PATH (of 7zzs, 7za, 7zz, 7z) in `name`
// (SEVENZIP_NAME bytes), else 0 and an empty buffer.
int find7zip(char *name);
// The tool that writes the compressed file `path`: 0 with cmd filled, or
// 10013 with the reason in errtext (TOOL_ERRTEXT bytes), or 10003 for a
// name without a compression suffix.
int writetoolfor(Env *env, const char *path, ToolCommand *cmd, char *errtext);

// Writing beside the target: a new unique name in the target's directory,
// created empty so that no one else takes it, that keeps the target's file
// name at its end (so its type and compression suffix stay). *tmp receives
// the name (free with envfree) or null when the target is not a regular
// file (a device or a pipe is written in place). 0, 10001, ENOENT for a
// name without a file part, or errno of the failed creation.
int maketempbeside(Env *env, const char *target, char **tmp);
// Puts a complete temporary file in the target's place (keeping an
// existing target's permissions); 0 or errno.
int replacewithtemp(const char *tmp, const char *target);

// ---------------------------------------------------------------------------
// The read and write entries (bodies of the exported calls) and helpers.

// The frame of an exported file call: the "C" numeric locale and the mark
// that nested entries see, both put back by end() or on destruction.
struct FileCall {
  Env *env = nullptr;
  SavedLocale locale{};
  int32_t oldmark = 0;
  bool active = false;

  int begin(Env *e);
  void end();
  ~FileCall() { end(); }
};

// The parts of modelfilecall: TVKcheckmodel, the model's environment,
// setmodelerrortext.
int checkmodelhandle(void *handle);
Env *modelenvof(Model *model);
void finishmodelcall(Model *model, int rc);

// The frame of an exported file call on a model: the handle checked, the
// file call begun, body(model) run, and the error text filled in.
template <class Body> int modelfilecall(void *handle, Body body) {
  int rc = checkmodelhandle(handle);
  if (rc) return rc;
  Model *m = static_cast<Model *>(handle);
  FileCall call;
  if (!(rc = call.begin(modelenvof(m)))) rc = body(m);
  finishmodelcall(m, rc);
  return rc;
}

// Candidate search of a model read: every model row of `suffix` with every
// compression suffix, lower- then upper-case extension. *found receives
// the first name that exists as a file (free with envfree), *type its
// type. 0, 10001, or 10003 when none exists (nothing recorded).
int findmodelfile(Env *env, const char *name, char **found, int *type);
// Search of a data read: the name, then the name with each compression
// suffix. Same results as findmodelfile.
int finddatafile(Env *env, const char *name, char **found);

// Shuffles count values in place with the generator; fills the inverse
// permutation when given.
void shuffleperm(int *values, int *inverse, int count, RandState *state);
// Permutes the rows and columns of a newly read model when the
// environment's permutation seed asks for it and the model holds nothing
// but linear data; 0 or 10001.
int permutemodel(Model *model);

int readmodelfile(Env *env, const char *filename, Model **modelP);
// A writer of one file at the path it is given.
using PathWriter = int (*)(Model *model, const char *path, void *arg);
// Runs the writer on a temporary file beside the target and puts it in the
// target's place only when the writer succeeded (output that does not end
// in a local file is written directly): an existing file is never lost to
// a failed write. The writer's result or the error of the replacement.
int writesafely(Model *model, const char *filename, PathWriter write, void *arg);
int readfile(Model *model, const char *filename);
int writefile(Model *model, const char *filename);
// Writes base.mps, base.prm and, with an attribute index, base.attr.
int dumpmodel(Model *model, const char *base);

// The model calls of a reader record their failures on the new model's
// own copy of the environment; the reading environment takes the code and
// message from it (own), so that the read entry reports them rather than a
// bad file. Returns rc.
int takemodelerror(Env *env, const Env *own, int rc);

// The log lines of a text reader's format error: "Error reading <format>
// format file <path> at line <line>", the message when there is one, and
// the neighbouring tokens of the reader's window (line ends left out) up
// to the one that passes 44 characters.
void logformaterror(Env *env, const char *format, const char *path, unsigned long long line, const char *msg,
                    const char *const *tokens, int ntokens);

// ---------------------------------------------------------------------------
// Readers and writers of the formats. Model readers return the new model
// or null with their error recorded on env; the others return 0 or an
// error code. Writers set *opened to 1 once their output is open.

Model *readmps(Env *env, const char *filename);
Model *readlp(Env *env, const char *filename);
Model *readopb(Env *env, const char *filename);
int readbasisfile(Model *model, const char *filename);
int readscalingfile(Model *model, const char *filename);
int readnormfile(Model *model, const char *filename);
int readhintfile(Model *model, const char *filename);
int readattrfile(Model *model, const char *filename);

int writemps(Model *model, const char *filename, int *opened);
int writedualmps(Model *model, const char *filename, int *opened);
int writelp(Model *model, const char *filename, int *opened);
int writeduallp(Model *model, const char *filename, int *opened);
// The dual model of model (TVKdualmodel) written by writer, then freed
// whatever the outcome; the first error. The DUA and DLP types use it.
using DualWriter = int (*)(Model *model, const char *filename, int *opened);
int writedualfile(Model *model, const char *filename, int *opened, DualWriter writer);
int writeopb(Model *model, const char *filename, int *opened);
int writesol(Model *model, const char *filename, int solnum, int *opened);
int writesummaryfile(Model *model, const char *filename, int *opened);
int writehintfile(Model *model, const char *filename, int *opened);
int writebasisfile(Model *model, const char *filename, int *opened);
int writescalingfile(Model *model, const char *filename, int *opened);
int writenormfile(Model *model, const char *filename, int *opened);
int writeattrfile(Model *model, const char *filename, int *opened);
int writejsonfile(Model *model, const char *filename, int *opened);

// ---------------------------------------------------------------------------
// Entries of neighbouring folders that the write entry calls.

// Model layer (src/model): puts back the general-constraint names that
// cleargenconstrnames hid.
int restoregenconstrnames(Model *model);
// Nonlinear layer (src/nonlinear): puts back the nonlinear-constraint
// names that clearnlconstrnames hid.
int restorenlconstrnames(Model *model);

}  // namespace tvk
