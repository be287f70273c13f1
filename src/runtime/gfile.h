// Output handles of the writers (plain file, pipe into an external
// compressor, text sent to a remote client, compressed upload stream), the
// gzip upload stream itself, and the pipes to external tools, which are
// started without a shell.
#pragma once

#include <zlib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tvk {

struct Env;
struct Model;
struct ClientRec;
struct SysThread;
struct UploadStream;

// ---------------------------------------------------------------------------
// Pipes to external tools.

constexpr int TOOL_MAXARGS = 8;
constexpr int TOOL_ERRTEXT = 512;  // size of the callers' error text buffers

// One run of an external tool. The tool is looked up on PATH and started
// directly with this argument vector, so no character of the file name has
// a special meaning; a file name that starts with '-' is handed over as
// "./name" so that no tool takes it for an option.
struct ToolCommand {
  const char *tool;                 // name looked up on PATH
  const char *args[TOOL_MAXARGS];   // arguments after the tool name, up to the first null
  int fileat;                       // index in args that receives the file name, or -1
  const char *file;                 // the file the tool reads or writes
  int tofile;                       // writing: the tool's standard output goes into `file`
};

// Full path of an executable `name` on PATH (empty entries are skipped);
// 1 when found, else 0 and an empty buffer.
int findtool(const char *name, char *path, size_t size);

// Starts the tool with a stream connected to its standard input (writing)
// or output (reading). For writing, the file must be writable: a file the
// tool writes itself is removed first so the tool creates it afresh, and a
// redirected output is created or truncated. Nothing is touched when the
// tool is missing. On failure: null, and errtext (TOOL_ERRTEXT bytes)
// holds the reason, or stays empty when the system refused a pipe or a
// process. Writing to a tool that has ended never raises SIGPIPE.
FILE *toolpipeopen(Env *env, const ToolCommand *cmd, int writing, char *errtext);
// Closes a stream of toolpipeopen and waits for the tool: its wait status
// (0 when it exited with 0), or -1 when text written to it was lost or the
// stream is not a tool pipe.
int toolpipeclose(FILE *stream);

// ---------------------------------------------------------------------------
// Output handles.

constexpr size_t GFILE_TEXT = 65536;  // longest formatted piece for kinds 's' and 'm', with NUL

struct GFile {
  char kind;             // 'f' file, 'p' pipe, 's' remote client, 'm' upload stream
  FILE *stream;          // kinds 'f' and 'p'
  ClientRec *client;     // kind 's': the master's client record
  UploadStream *upload;  // kind 'm': the environment's active upload stream
  Env *env;              // allocates the handle and receives its errors
  char *text;            // kinds 's' and 'm': formatting buffer of GFILE_TEXT bytes
};

// The environment is the given one or, when null, the model's. Null on
// failure, with the error recorded on that environment.
GFile *gfileopen(Env *env, Model *model, const char *path);
// A kind 'p' handle writing through the given tool, for names whose
// compressor is already chosen.
GFile *gfileopencommand(Env *env, Model *model, const ToolCommand *cmd);
// For 'f' and 'p' the vfprintf result; for 's' and 'm' the length of the
// text taken, or -1 when an upload stream failed.
int gfileprintf(GFile *file, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Finishes and frees the handle; 0, or for 'f' and 'p' nonzero when the
// file or the tool failed (including an earlier write error). Null: 0.
int gfileclose(Env *env, GFile *file);

// ---------------------------------------------------------------------------
// The gzip upload stream of a batch upload.

constexpr size_t UPLOAD_BUF = 65536;

enum UploadState : int {
  UPLOAD_NEW = 0,       // name set, no writer yet
  UPLOAD_READY = 1,     // output buffer full: the reader takes it
  UPLOAD_WRITING = 2,   // the writer produces text and deflates
  UPLOAD_TEXTDONE = 3,  // the writer closed its handle: the reader finishes deflate
  UPLOAD_OUTDONE = 4,   // every compressed byte was handed over
  UPLOAD_ENDED = 5,     // failed or abandoned; `error` tells why
};

// The routine the writer thread runs: writes the model file `name`.
using UploadWrite = int (*)(Model *model, const char *name);

struct UploadStream {
  Env *env;
  Model *model;
  char filename[512];
  unsigned char inbuf[UPLOAD_BUF];   // formatted text not yet compressed
  unsigned char outbuf[UPLOAD_BUF];  // compressed bytes not yet handed over
  int error;
  SysThread *writer;
  uint64_t window;                   // room of the current output chunk
  z_stream zs;                       // gzip wrapper, level 7, memory level 9
  std::atomic<int> state;            // UploadState
  uint64_t pending;                  // bytes in inbuf
  int streamend;                     // deflate has written the gzip trailer
  UploadWrite write;                 // the file writer; writefile unless replaced
};

int uploadstreamnew(Env *env, Model *model, UploadStream **out);
int uploadstreamsetname(UploadStream *stream, const char *name);
// Read callback of the HTTP upload: bytes placed into dest (at most
// min(size * count, 65536)), 0 at the end of the data or on failure.
size_t uploadstreamread(char *dest, size_t size, size_t count, void *stream);
void uploadstreamfree(Env *env, UploadStream **stream);
// Body of the writer thread; the argument is the stream.
void uploadwriter(void *stream);
int zlibtoerror(int zrc);

// The environment's active upload stream: while it is set, every handle
// opened for the environment writes into it. Null clears it.
UploadStream *getuploadstream(Env *env);
void setuploadstream(Env *env, UploadStream *stream);

// ---------------------------------------------------------------------------
// Entries of neighbouring folders that the handles call.

// File layer (src/io): compression code of a name's last suffix, case-blind
// (1 .gz, 2 .bz2, 3 .zip, 4 .7z, 5 .rar, 6 .xz, 0 none).
// File layer: writes the model file `name` in the format of its suffix.
int writefile(Model *model, const char *name);
// File layer: the compressor that writes `path`: 0 with cmd filled, or an
// error code with the reason in errtext (or recorded on env).
int writetoolfor(Env *env, const char *path, ToolCommand *cmd, char *errtext);

// Remote side (src/remote): text of kind 's' handles gathered in the
// client record and sent to the client as char-array arguments.
int gfileremoteopen(Env *env, ClientRec *client);
int gfileremotewrite(Env *env, ClientRec *client, const char *text, size_t len);
int gfileremoteclose(Env *env, ClientRec *client);

}  // namespace tvk
