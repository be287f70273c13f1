// File types and the read and write entries: the tables that classify a
// file name, the search for the file a read names, the dispatch to the
// reader or writer of each type, the messages around the work, and the
// exported calls with their locale switch and file-call mark.
#include "io/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/locale.h"
#include "env/log.h"
#include "env/paramfile.h"
#include "iis/iis.h"
#include "mip/startfile.h"
#include "model/genconstrnames.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "nonlinear/nlnames.h"
#include "remote/remotefiles.h"
#include "remote/remotewrite.h"
#include "runtime/export.h"
#include "runtime/gfile.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

// Index is the compression code that getzipcode returns. Entry 0 is empty, so loops over the table
// from 0 try the plain name first, and a name without compression adds nothing to a length. No
// entry is longer than four characters, which SEARCH_EXTRA relies on.
const char *const zip[NUM_ZIP] = {"", ".gz", ".bz2", ".zip", ".7z", ".rar", ".xz"};

// Row order decides which file a model read picks: with both m.lp and m.mps.gz present, reading
// "m" takes m.mps.gz, because the .mps row comes before the .lp row. Row 0 adds no extension, so
// findmodelfile tries the name as given before any other. The last column has to agree with
// ismodeltype, which lists the same model types separately.
const SuffixRow suffix[NUM_SUFFIX] = {
    {0, "", "", 1},                 {FT_MPS, ".mps", ".MPS", 1},  {FT_REW, ".rew", ".REW", 1},
    {FT_QPS, ".qps", ".QPS", 1},    {FT_DUA, ".dua", ".DUA", 1},  {FT_LP, ".lp", ".LP", 1},
    {FT_RLP, ".rlp", ".RLP", 1},    {FT_ILP, ".ilp", ".ILP", 1},  {FT_DLP, ".dlp", ".DLP", 1},
    {FT_OPB, ".opb", ".OPB", 1},    {FT_MST, ".mst", ".MST", 0},  {FT_SOL, ".sol", ".SOL", 0},
    {FT_BAS, ".bas", ".BAS", 0},    {FT_PRM, ".prm", ".PRM", 0},  {FT_ORD, ".ord", ".ORD", 0},
    {FT_SUM, ".sum", ".SUM", 0},    {FT_HNT, ".hnt", ".HNT", 0},  {FT_SCL, ".scl", ".SCL", 0},
    {FT_NRM, ".nrm", ".NRM", 0},    {FT_ATTR, ".attr", ".ATTR", 0}, {FT_JSON, ".json", ".JSON", 0},
};

namespace {

// Folds only the letters A-Z and does not consult the locale, so a file name gets the same type
// under any locale setting.
char lowercase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// n characters of `text` with A-Z folded equal the lower-case `lower`.
bool foldedequal(const char *text, const char *lower, size_t n) {
  // Only `text` is folded, so `lower` must hold no capitals. Callers check the lengths first,
  // since nothing here looks for the end of either string.
  for (size_t i = 0; i < n; i++)
    if (lowercase(text[i]) != lower[i]) return false;
  return true;
}

}  // namespace

// ===========================================================================
// Classification.

int getzipcode(const char *name) {
  // Works on the part from the last dot on, which may still contain a slash: "dir.gz/file" gives
  // ".gz/file", whose length matches no suffix, so the code is 0.
  const char *dot = name ? std::strrchr(name, '.') : nullptr;
  if (!dot) return 0;
  size_t n = std::strlen(dot);
  // The lengths have to be equal, so ".gzip" is not taken for ".gz". The loop starts at 1 because
  // the empty entry means no compression.
  for (int code = 1; code < NUM_ZIP; code++)
    if (std::strlen(zip[code]) == n && foldedequal(dot, zip[code], n)) return code;
  return 0;
}

// Looks for the extension just before the compression suffix. For "m.MPS.gz" the suffix has length
// 3 and the .mps row length 4, so the tail starts at index 1 and ".MPS" matches with folding.
// "m.mps.GZ" gives FT_UNKNOWN: getzipcode accepts the capitals, but the exact comparison of the
// suffix does not.
int filetype(const char *name) {
  if (!name) return FT_UNKNOWN;
  const char *z = zip[getzipcode(name)];
  size_t len = std::strlen(name), zl = std::strlen(z);
  // Row 0 is left out: its empty extension would match every name and return type 0.
  for (int row = 1; row < NUM_SUFFIX; row++) {
    size_t el = std::strlen(suffix[row].lower);
    // Something must stand before the extension, so a file called just ".mps" has no type. The
    // test also keeps the tail pointer from starting before the name.
    if (len <= el + zl) continue;
    const char *tail = name + len - el - zl;
    // The extension in either case; the compression suffix as stored.
    if (foldedequal(tail, suffix[row].lower, el) && std::memcmp(tail + el, z, zl) == 0) return suffix[row].type;
  }
  return FT_UNKNOWN;
}

// Besides classifying names, this decides through writesmodelorattrs whether pending changes are
// applied before a write. FT_QPS counts as a model here although writable refuses it: such files
// can be read but not written.
int ismodeltype(int type) {
  switch (type) {
    case FT_MPS: case FT_REW: case FT_LP: case FT_RLP: case FT_ILP:
    case FT_QPS: case FT_OPB: case FT_DUA: case FT_DLP:
      return 1;
    default:
      return 0;
  }
}

// Types that carry data for an existing model. FT_PRM, FT_SUM, FT_SCL and FT_NRM are in neither
// this list nor that of ismodeltype, so writing them does not apply pending changes.
int isattrtype(int type) {
  switch (type) {
    case FT_MST: case FT_SOL: case FT_BAS: case FT_ORD: case FT_HNT: case FT_ATTR: case FT_JSON:
      return 1;
    default:
      return 0;
  }
}

namespace {

// Tests for ".tvkr", optionally followed by a compression suffix. The whole tail is compared with
// folding, so "a.tvkr.GZ" is accepted, whereas filetype wants its compression suffix in lower
// case. A null name counts as length 0 and gives 0.
int isrecordname(const char *name) {
  size_t len = name ? std::strlen(name) : 0;
  if (len <= 5) return 0;
  char s[16];
  int sl = std::snprintf(s, sizeof s, ".tvkr%s", zip[getzipcode(name)]);
  // The name must be longer than the tail: "x.tvkr.gz" has 9 characters against 8 and passes,
  // while ".tvkr.gz" alone does not.
  if (len <= static_cast<size_t>(sl)) return 0;
  return foldedequal(name + len - sl, s, static_cast<size_t>(sl)) ? 1 : 0;
}

// ===========================================================================
// Candidate search.

// A name that opens for reading as something other than a directory.
bool opensforreading(const char *name) {
  // O_NONBLOCK keeps the probe from hanging on a named pipe that has no writer yet.
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // A directory can be opened read-only without an error, so the type has to be checked as well.
  bool ok = fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
  close(fd);
  return ok;
}

// Tries name + ext + zip[j] for every j; true with the name in buf.
bool trycompressions(char *buf, size_t size, const char *name, const char *ext) {
  // Index 0 adds nothing, so an uncompressed file wins over a compressed one of the same name. On
  // false, buf holds the last name tried.
  for (int j = 0; j < NUM_ZIP; j++) {
    std::snprintf(buf, size, "%s%s%s", name, ext, zip[j]);
    if (opensforreading(buf)) return true;
  }
  return false;
}

// Longest addition to a searched name: an extension and a suffix.
constexpr size_t SEARCH_EXTRA = 9;

}  // namespace

// Nests three loops: table row, compression suffix, letter case. An existing file with exactly the
// given name always wins, even when its type turns out to be FT_UNKNOWN; the search does not go on
// to a better candidate. `name` must not be null. On success the buffer passes to the caller,
// otherwise it is freed here.
int findmodelfile(Env *env, const char *name, char **found, int *type) {
  *found = nullptr;
  // Model extensions have four characters and compression suffixes at most four, plus the
  // terminating zero: 4 + 4 + 1 = 9. A longer model extension in the table needs a larger
  // SEARCH_EXTRA, or snprintf would cut the candidate name.
  size_t size = std::strlen(name) + SEARCH_EXTRA;
  char *buf = envalloc<char>(env, size);
  if (!buf) return TVK_ERROR_OUT_OF_MEMORY;
  for (int row = 0; row < NUM_SUFFIX; row++) {
    const SuffixRow &r = suffix[row];
    if (!r.modelfile) continue;
    for (int j = 0; j < NUM_ZIP; j++) {
      // Row 0 has the same empty text in both cases, so one pass is enough. The other rows try
      // lower case before upper case.
      for (int cased = 0; cased < (row == 0 ? 1 : 2); cased++) {
        std::snprintf(buf, size, "%s%s%s", name, cased ? r.upper : r.lower, zip[j]);
        if (!opensforreading(buf)) continue;
        *found = buf;
        *type = row == 0 ? filetype(buf) : r.type;
        return 0;
      }
    }
  }
  envfree(env, buf);
  return TVK_ERROR_INVALID_ARGUMENT;
}

// Adds compression suffixes but no extension: "a.mst" may find a.mst.gz, while "a" never finds
// a.mst. This is why readfile can take the type from the name it was given. `name` must not be
// null.
int finddatafile(Env *env, const char *name, char **found) {
  *found = nullptr;
  size_t size = std::strlen(name) + SEARCH_EXTRA;
  char *buf = envalloc<char>(env, size);
  if (!buf) return TVK_ERROR_OUT_OF_MEMORY;
  if (trycompressions(buf, size, name, "")) {
    *found = buf;
    return 0;
  }
  envfree(env, buf);
  return TVK_ERROR_INVALID_ARGUMENT;
}

namespace {

int nofilename(Env *env) {
  seterror(env, TVK_ERROR_NULL_ARGUMENT, 1, "No 'filename' argument supplied");
  return TVK_ERROR_NULL_ARGUMENT;
}

int cannotopen(Env *env, const char *name) {
  seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Unable to open file '%s' for input", name);
  return TVK_ERROR_INVALID_ARGUMENT;
}

// The code is a parameter because reads report TVK_ERROR_FILE_READ and writes TVK_ERROR_FILE_WRITE
// with the same text.
int unknowntype(Env *env, int code, const char *name) {
  seterror(env, code, 1, "Unknown file type for file '%s'", name);
  return code;
}

// ===========================================================================
// Reading a model.

using ModelReader = Model *(*)(Env *env, const char *filename);

// `format` is the family name shown in the log, not the extension: a .rew file is read by readmps
// and reported as "MPS".
struct ModelFormat {
  ModelReader read;
  const char *format;
};

// Leaves *f untouched when it returns false, so callers may use it only after true.
bool modelformat(int type, ModelFormat *f) {
  switch (type) {
    case FT_MPS: case FT_REW: case FT_QPS: case FT_DUA:
      *f = {readmps, "MPS"};
      return true;
    case FT_LP: case FT_RLP: case FT_ILP: case FT_DLP:
      *f = {readlp, "LP"};
      return true;
    case FT_OPB:
      *f = {readopb, "OPB"};
      return true;
    default:
      return false;
  }
}

// A reader that gave no model: a bad file, except that a reader this build
// lacks keeps its "Unsupported operation".
int readerfailure(Env *env) {
  // Lack of memory and unsupported content keep their own codes; every other
  // failure of a reader is a read error.
  int code = env->errorcode;
  if (code == TVK_ERROR_NOT_SUPPORTED || code == TVK_ERROR_OUT_OF_MEMORY) return code;
  return TVK_ERROR_FILE_READ;
}

}  // namespace

// Copies only when `own` is a different environment that recorded exactly this rc; otherwise env
// is left alone, so that an older, unrelated message is not passed on.
int takemodelerror(Env *env, const Env *own, int rc) {
  if (!own || own == env || own->errorcode != rc) return rc;
  if (own->message == env->message) {
    env->errorcode = rc;  // the copy writes its messages into the same buffer
  } else if (own->message && own->message[0]) {
    // The message goes through "%s" because it may contain percent signs, for instance from a file
    // name.
    seterror(env, rc, 1, "%s", own->message);
  }
  return rc;
}

void logformaterror(Env *env, const char *format, const char *path, unsigned long long line, const char *msg,
                    const char *const *tokens, int ntokens) {
  logprintf(env, "Error reading %s format file %s at line %llu\n", format, path, line);
  if (msg && msg[0]) logprintf(env, "%s\n", msg);
  if (ntokens > 0) {
    char text[4096];
    size_t n = 0;
    // The limit is tested before a token is added, so the one that passes 44 is still printed.
    // With tokens of 20 characters, n goes 21, 42, 63, and the loop stops after the third.
    for (int i = 0; i < ntokens && n <= 44; i++) {
      if (tokens[i][0] == '\n') continue;
      size_t len = std::strlen(tokens[i]);
      // The 2 covers the blank after the token and the final zero, so a huge token ends the list
      // instead of overrunning the buffer.
      if (n + len + 2 > sizeof text) break;
      std::memcpy(text + n, tokens[i], len);
      n += len;
      text[n++] = ' ';
    }
    text[n] = '\0';
    logprintf(env, "Neighboring tokens: \" %s\"\n", text);
  }
  logprintf(env, "\n");
}

namespace {

// Logs the model's name and size, and sends the same lines except the reading time to the client
// when remoterole is positive. A failed name lookup or message is returned, and readmodelbody then
// discards the model.
int announcemodel(Env *env, Model *m, const char *format, const char *found, double start) {
  char *name = nullptr;
  int rc = TVKgetstrattr(reinterpret_cast<TVKmodel *>(m), "ModelName", &name);
  if (rc) return rc;
  ProblemData *pd = m->pdata;
  char size[640];
  // Formatted once because the log and the client message both use it. A very long model name is
  // cut to fit the buffer.
  std::snprintf(size, sizeof size, "%s: %d rows, %d columns, %lu nonzeros\n", name ? name : "", pd->numconstrs,
                pd->numvars, static_cast<unsigned long>(pd->numnz));
  logprintf(env, "Read %s format model from file %s\n", format, found);
  logprintf(env, "Reading time = %.2f seconds\n", getwalltime() - start);
  logprintf(env, "%s", size);
  if (env->remoterole > 0) {
    if ((rc = remotemsgf(env, "Received %s format model from file %s\n", format, found))) return rc;
    if ((rc = remotemsgf(env, "%s", size))) return rc;
  }
  if (env->TORV_PAR_LOGMODELS) logprintf(env, "MODEL LOG: TVKreadmodel %p\n", static_cast<void *>(m));
  return 0;
}

// Search, choice of reader, read, permutation, then the log lines. *modelP is set only at the end,
// so on any error it keeps the value the caller gave it. Error messages name the file as the user
// gave it, while the reader and the log use the name that was found.
int readmodelbody(Env *env, const char *filename, Model **modelP, double start) {
  char *found = nullptr;
  int type = FT_UNKNOWN;
  int rc = findmodelfile(env, filename, &found, &type);
  // The search records no message itself, so a file that was not found gets its message here; lack
  // of memory keeps its own code.
  if (rc) return rc == TVK_ERROR_OUT_OF_MEMORY ? rc : cannotopen(env, filename);
  EnvGuard guard(env, found);
  ModelFormat f;
  if (!modelformat(type, &f)) return unknowntype(env, TVK_ERROR_FILE_READ, filename);
  Model *m = f.read(env, found);
  if (!m) return readerfailure(env);
  // The permutation comes first, so a model whose permutation fails is never announced as read.
  if (!(rc = permutemodel(m))) rc = announcemodel(env, m, f.format, found, start);
  if (rc) {
    // The model is not handed out with an error: the caller has nothing to free.
    freemodelinternal(&m);
    return rc;
  }
  *modelP = m;
  return 0;
}

}  // namespace

// Timing starts here, whereas TVKreadmodel passes the time of its own entry. `filename` must not
// be null.
int readmodelfile(Env *env, const char *filename, Model **modelP) {
  *modelP = nullptr;
  return readmodelbody(env, filename, modelP, getwalltime());
}

// ===========================================================================
// Reading data into a model.

namespace {

using DataReader = int (*)(Model *model, const char *filename);

// Gives readparamfile the signature of the table: the parameters go into the model's environment,
// not into the model.
int readprm(Model *model, const char *filename) { return readparamfile(model->env, filename); }

struct DataFormat {
  int type;
  DataReader read;
  const char *desc;  // logged after a read; null: not logged
};

// Types missing here, such as model files, FT_SUM and FT_JSON, are refused by readfile as not
// importable. MST and SOL share one reader and differ only in the logged text.
const DataFormat dataformats[] = {
    {FT_MST, readstartfile, "MIP start"},     {FT_SOL, readstartfile, "solution"},
    {FT_BAS, readbasisfile, "basis"},         {FT_PRM, readprm, "parameters"},
    {FT_ORD, readpriorityfile, "branching order"}, {FT_HNT, readhintfile, "hints"},
    {FT_ATTR, readattrfile, "attributes"},    {FT_SCL, readscalingfile, nullptr},
    {FT_NRM, readnormfile, nullptr},
};

const DataFormat *dataformat(int type) {
  for (const DataFormat &f : dataformats)
    if (f.type == type) return &f;
  return nullptr;
}

}  // namespace

// Finds the file, picks the reader by type, logs, then applies the changes the reader left
// pending. `filename` must not be null; TVKread checks that.
int readfile(Model *model, const char *filename) {
  Env *env = model->env;
  int type = filetype(filename);
  char *found = nullptr;
  // A missing file is missing whatever its name.
  int rc = finddatafile(env, filename, &found);
  if (rc == TVK_ERROR_OUT_OF_MEMORY) return rc;
  if (rc) return cannotopen(env, filename);
  EnvGuard guard(env, found);
  const DataFormat *f = dataformat(type);
  // The two refusals differ on purpose: a name without a known extension is an unknown type, while
  // a known type without a data reader, such as .lp, cannot be imported into an existing model.
  if (!f && type == FT_UNKNOWN) return unknowntype(env, TVK_ERROR_FILE_READ, filename);
  if (!f) {
    seterror(env, TVK_ERROR_FILE_READ, 1, "Can't import file '%s' into a model", filename);
    return TVK_ERROR_FILE_READ;
  }
  if ((rc = f->read(model, found))) return rc;
  if (f->desc) {
    logprintf(env, "Read %s from file %s\n", f->desc, filename);
    if (env->remoterole > 0 && (rc = remotemsgf(env, "Received %s from file %s\n", f->desc, filename))) return rc;
  }
  // Runs for each successful read, including the types that are not logged, so the data is in
  // effect when the call returns.
  return applypendingchanges(model);
}

// ===========================================================================
// Writing.

namespace {

// Output of these types depends on the current model, so writebody applies pending changes first
// and TVKwrite records an update first.
bool writesmodelorattrs(int type) { return ismodeltype(type) || isattrtype(type); }

// The type codes run from FT_MPS = 1 to FT_NRM = 20 without gaps, so a range test is enough;
// FT_UNKNOWN is -1 and falls outside. A new code beyond FT_NRM needs this bound moved.
bool writable(int type) { return type != FT_QPS && type >= FT_MPS && type <= FT_NRM; }

// The names a write hides under IgnoreNames; put back afterwards.
struct HiddenNames {
  // Stays null until hidenames has run, which makes shownames do nothing on an unused record.
  ProblemData *pd = nullptr;
  char *modelname = nullptr;
  char **varnames = nullptr, **constrnames = nullptr, **qconstrnames = nullptr, **bilinnames = nullptr;
  // Set only after the matching clear call succeeded, so that shownames does not restore names
  // that were never hidden.
  bool gen = false, nl = false;
};

// The model name is a plain char pointer, so this cannot be a string literal. It is shared by all
// writes and must not be modified or freed.
char emptyname[1] = "";

// Swaps pointers instead of copying names, so the record holds the only reference to the name
// arrays until shownames runs. It can fail halfway with some names already hidden; shownames must
// therefore follow on failure too.
int hidenames(Model *m, HiddenNames *h) {
  ProblemData *pd = m->pdata;
  h->pd = pd;
  h->modelname = pd->modelname;
  h->varnames = pd->varnames;
  h->constrnames = pd->constrnames;
  h->qconstrnames = pd->qconstrnames;
  h->bilinnames = pd->bilinnames;
  pd->modelname = emptyname;
  pd->varnames = pd->constrnames = pd->qconstrnames = pd->bilinnames = nullptr;
  int rc = 0;
  if (pd->numgenconstrs > 0 && !(rc = cleargenconstrnames(m))) h->gen = true;
  if (!rc && pd->numnlconstrs > 0 && !(rc = clearnlconstrnames(m))) h->nl = true;
  return rc;
}

// Restores into the ProblemData saved by hidenames rather than looking it up in the model again.
void shownames(Model *m, HiddenNames *h) {
  ProblemData *pd = h->pd;
  if (!pd) return;
  pd->modelname = h->modelname;
  pd->varnames = h->varnames;
  pd->constrnames = h->constrnames;
  pd->qconstrnames = h->qconstrnames;
  pd->bilinnames = h->bilinnames;
  if (h->gen) restoregenconstrnames(m);
  if (h->nl) restorenlconstrnames(m);
}

// Builds the IIS as a separate model, writes that in LP format and frees it whatever the writer
// returned.
int writeiis(Model *m, const char *name, int *opened) {
  int status = 0;
  int rc = TVKgetintattr(reinterpret_cast<TVKmodel *>(m), "Status", &status);
  if (rc) return rc;
  // Only an infeasible model can have an IIS; the IIS layer knows whether
  // one was computed.
  if (status != 3) {
    setmodelerror(m, TVK_ERROR_DATA_NOT_AVAILABLE, 1, "No IIS available for current model");
    return TVK_ERROR_DATA_NOT_AVAILABLE;
  }
  Model *sub = nullptr;
  if ((rc = iismodel(m, &sub))) return rc;
  // serverside reads this field, so the sub-model has to carry its parent's value to count as
  // being on the same side.
  sub->remote = m->remote;
  rc = writelp(sub, name, opened);
  freemodelinternal(&sub);
  return rc;
}

// Types of one family share a writer. FT_QPS has no case; writable already turns it away before
// this point.
int dispatchwrite(Model *m, const char *name, int type, int *opened) {
  switch (type) {
    case FT_MPS: case FT_REW: return writemps(m, name, opened);
    case FT_LP: case FT_RLP: return writelp(m, name, opened);
    case FT_ILP: return writeiis(m, name, opened);
    case FT_MST: return writestartfile(m, name, opened);
    // SolutionNumber selects among the solutions of a MIP; any other model is written with number
    // 0.
    case FT_SOL: return writesol(m, name, ismip(m) ? m->env->SolutionNumber : 0, opened);
    case FT_BAS: return writebasisfile(m, name, opened);
    case FT_PRM: return writeparamfile(m->env, name, opened);
    case FT_ORD: return writepriorityfile(m, name, opened);
    case FT_SUM: return writesummaryfile(m, name, opened);
    case FT_OPB: return writeopb(m, name, opened);
    case FT_HNT: return writehintfile(m, name, opened);
    case FT_ATTR: return writeattrfile(m, name, opened);
    case FT_JSON: return writejsonfile(m, name, opened);
    case FT_DUA: return writedualmps(m, name, opened);
    case FT_DLP: return writeduallp(m, name, opened);
    case FT_SCL: return writescalingfile(m, name, opened);
    case FT_NRM: return writenormfile(m, name, opened);
    default: return unknowntype(m->env, TVK_ERROR_FILE_WRITE, name);
  }
}

int dispatchnamed(Model *m, const char *name, int type, int *opened) {
  if (!m->env->IgnoreNames) return dispatchwrite(m, name, type, opened);
  HiddenNames h;
  int rc = hidenames(m, &h);
  // The writer is skipped when hiding failed, but the names are put back on both paths.
  if (!rc) rc = dispatchwrite(m, name, type, opened);
  shownames(m, &h);
  return rc;
}

bool serverside(Model *m) { return m->remote < 0 || m->env->remoterole < 0; }

// Output that ends in a file here, not at a client or in an upload.
bool localoutput(Model *m) { return !serverside(m) && !getuploadstream(m->env); }

// A writer's message names the file the user gave, not the temporary one.
void untempmessage(Env *env, const char *tmp, const char *target) {
  // Rewrites the environment's message in place, replacing the first occurrence of the temporary
  // name. The new text is built in a separate buffer because its pieces still point into the old
  // message.
  char *msg = env->message;
  const char *at = msg ? std::strstr(msg, tmp) : nullptr;
  if (!at) return;
  char text[512];
  std::snprintf(text, sizeof text, "%.*s%s%s", static_cast<int>(at - msg), msg, target, at + std::strlen(tmp));
  // The result is cut at 511 characters, and the message buffer must have room for 512 bytes.
  std::snprintf(msg, sizeof text, "%s", text);
}

int cannotwrite(Model *m, const char *name) {
  setmodelerror(m, TVK_ERROR_FILE_WRITE, 1, "Unable to write to file '%s'", name);
  return TVK_ERROR_FILE_WRITE;
}

// A compressed name whose tool is missing (or refused) is reported before
// anything is created.
int checkcompressor(Model *m, const char *name) {
  ToolCommand cmd{};
  char why[TOOL_ERRTEXT];
  int rc = writetoolfor(m->env, name, &cmd, why);
  if (rc == TVK_ERROR_INVALID_ARGUMENT) return 0;  // not a compressed name
  if (rc) setmodelerror(m, rc, 1, "'%s'", why);
  return rc;
}

// The writer on a temporary file beside the target, which replaces the
// target only when the writer succeeded; a failed write leaves the old
// file as it was.
int writebeside(Model *m, const char *name, PathWriter write, void *arg) {
  Env *env = m->env;
  int rc = checkcompressor(m, name);
  if (rc) return rc;
  char *tmp = nullptr;
  int err = maketempbeside(env, name, &tmp);
  if (err == TVK_ERROR_OUT_OF_MEMORY) return err;
  if (err) {
    // A name that goes through a compressor gets its own wording; a plain name gets the general
    // message of cannotwrite.
    if (ispipename(name)) {
      setmodelerror(m, TVK_ERROR_FILE_WRITE, 1, "'Cannot write to file %s: Permission denied'", name);
      return TVK_ERROR_FILE_WRITE;
    }
    return cannotwrite(m, name);
  }
  // No temporary name means that the target is not a regular file, such as a device, and must be
  // written in place.
  if (!tmp) return write(m, name, arg);
  rc = write(m, tmp, arg);
  // The replacement happens only after the writer returned 0. If it fails, the error becomes that
  // of the whole write and the temporary file is removed below.
  if (!rc && replacewithtemp(tmp, name) != 0) rc = cannotwrite(m, name);
  if (rc) unlink(tmp);
  // Has to run before tmp is freed, and after the last step that could record a message with the
  // temporary name.
  untempmessage(env, tmp, name);
  envfree(env, tmp);
  return rc;
}

// Carries the arguments of dispatchnamed through the untyped pointer of PathWriter. The type was
// found from the user's file name and is not worked out again from the temporary path.
struct TypedWrite {
  int type;
  int *opened;
};

int writetyped(Model *m, const char *path, void *arg) {
  auto *w = static_cast<TypedWrite *>(arg);
  return dispatchnamed(m, path, w->type, w->opened);
}

// Decides where a write goes. A model with positive `remote` is handed over whole to remotewrite,
// before any check of the type here. Otherwise, output that does not end in a local file is
// written directly, and local output goes through writebeside.
int writebody(Model *m, const char *name, int *opened) {
  int type = filetype(name);
  int rc = 0;
  // Comes before the remote test, so that remotewrite also starts from the updated model.
  if (writesmodelorattrs(type) && (rc = applypendingchanges(m))) return rc;
  if (m->remote > 0) return remotewrite(m, name);
  if (!writable(type)) return unknowntype(m->env, TVK_ERROR_FILE_WRITE, name);
  if (!localoutput(m)) return dispatchnamed(m, name, type, opened);
  TypedWrite w{type, opened};
  return writebeside(m, name, writetyped, &w);
}

}  // namespace

// When the locale switch fails, `active` stays false and end() does nothing: the busy mark has not
// been touched yet.
int FileCall::begin(Env *e) {
  int rc = setclocale(e, &locale);
  if (rc) return rc;
  env = e;
  // Saving the old value lets calls nest: an inner call saves 1 and puts back 1, and only the
  // outer call's end() returns the mark to 0.
  oldmark = e->busy;
  e->busy = 1;
  active = true;
  return 0;
}

// May be called more than once: an explicit call clears `active`, so the destructor that follows
// has no effect.
void FileCall::end() {
  if (!active) return;
  env->busy = oldmark;
  restorelocale(&locale);
  active = false;
}

// This and the next two functions exist because the header only declares Model, so the
// modelfilecall template cannot reach into it.
int checkmodelhandle(void *handle) { return TVKcheckmodel(static_cast<TVKmodel *>(handle)); }

Env *modelenvof(Model *model) { return model->env; }

void finishmodelcall(Model *model, int rc) { setmodelerrortext(model, rc); }

// Unlike writebody, neither checks the file type nor applies pending changes; both are left to the
// caller.
int writesafely(Model *model, const char *filename, PathWriter write, void *arg) {
  if (!localoutput(model)) return write(model, filename, arg);
  return writebeside(model, filename, write, arg);
}

// Runs the write, then records a message that names the user's file and fills in the error text.
// The code of writebody is returned unchanged. `filename` must not be null, which TVKwrite checks
// before calling.
int writefile(Model *model, const char *filename) {
  int opened = 0;
  int rc = writebody(model, filename, &opened);
  // The client waits for a file: it gets an empty one.
  if (!opened && model->remote <= 0 && serverside(model)) gfileclose(model->env, gfileopen(nullptr, model, ""));
  // The code selects the wording: TVK_ERROR_FILE_WRITE is reported as a file that could not be
  // opened, any other failure as a write that failed.
  if (rc == TVK_ERROR_FILE_WRITE)
    setmodelerror(model, rc, 0, "Unable to open file '%s' for output", filename);
  else if (rc)
    setmodelerror(model, rc, 0, "Failed to write '%s'", filename);
  setmodelerrortext(model, rc);
  return rc;
}

int dumpmodel(Model *model, const char *base) {
  // The flag is cleared while the files are written and restored at the single exit, so an early
  // return added in between would leave it at 0.
  int saved = model->optimizing;
  model->optimizing = 0;
  const char *exts[] = {"mps", "prm", "attr"};
  int count = model->attrindex ? 3 : 2;
  // Room for the dot, the longest extension "attr" and the final zero: 1 + 4 + 1 = 6.
  size_t size = std::strlen(base) + 6;
  // Sized to fit: a cut name could name another file.
  char *name = envalloc<char>(model->env, size);
  int rc = name ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  // Stops at the first error, and files already written stay. It calls writefile directly, so
  // these writes are not recorded as those of TVKwrite are.
  for (int k = 0; k < count && !rc; k++) {
    std::snprintf(name, size, "%s.%s", base, exts[k]);
    rc = writefile(model, name);
    if (k == 2 && rc == TVK_ERROR_DATA_NOT_AVAILABLE) rc = 0;  // nothing to write
  }
  envfree(model->env, name);
  model->optimizing = saved;
  return rc;
}

}  // namespace tvk

// ===========================================================================
// Exported calls.

using namespace tvk;

// This and the three calls below need no environment and accept null: filetype gives -1, which is
// neither a model nor an attribute type.
TVK_API int TVKfiletype(const char *filename) { return filetype(filename); }

TVK_API int TVKismodelfile(const char *filename) { return ismodeltype(filetype(filename)); }

TVK_API int TVKisattrfile(const char *filename) { return isattrtype(filetype(filename)); }

TVK_API int TVKisrecordfile(const char *filename) { return isrecordname(filename); }

namespace {

// Checks the file name first, so with both arguments missing the message is about the file name.
int readmodelargs(Env *env, const char *filename, TVKmodel **modelP) {
  if (!filename) return nofilename(env);
  if (modelP) return 0;
  seterror(env, TVK_ERROR_NULL_ARGUMENT, 1, "No 'modelP' argument supplied");
  return TVK_ERROR_NULL_ARGUMENT;
}

}  // namespace

TVK_API int TVKreadmodel(TVKenv *h, const char *filename, TVKmodel **modelP) {
  double start = getwalltime();
  // Cleared before any check, so the caller finds null after every kind of failure.
  if (modelP) *modelP = nullptr;
  Env *env = reinterpret_cast<Env *>(h);
  if (validateenv(env) != 0) return TVK_ERROR_INVALID_ARGUMENT;
  clearerror(env);
  // An environment that was only created is refused before the locale and the busy mark are
  // touched.
  if (env->state == ENV_CREATED) {
    seterror(env, TVK_ERROR_ENV_NOT_STARTED, 1, "Environment not started");
    seterrortext(env, TVK_ERROR_ENV_NOT_STARTED);
    return TVK_ERROR_ENV_NOT_STARTED;
  }
  FileCall call;
  Model *m = nullptr;
  int rc = call.begin(env);
  // Each step runs only if the one before succeeded, and all of them share the exit below, so the
  // error text is filled in and the frame ended on failure as well.
  if (!rc) rc = readmodelargs(env, filename, modelP);
  if (!rc) rc = readmodelbody(env, filename, &m, start);
  seterrortext(env, rc);
  call.end();
  if (m) {
    // The model's own environment was set up while the reading one was marked busy, and end()
    // resets only the latter. Without this line the new model could keep the mark.
    m->env->busy = 0;
    *modelP = reinterpret_cast<TVKmodel *>(m);
  }
  return rc;
}

TVK_API int TVKread(TVKmodel *h, const char *filename) {
  // The missing name is reported inside the frame, so that modelfilecall still fills in the error
  // text.
  return modelfilecall(h, [filename](Model *m) { return filename ? readfile(m, filename) : nofilename(m->env); });
}

TVK_API int TVKwrite(TVKmodel *h, const char *filename) {
  Model *m = reinterpret_cast<Model *>(h);
  int rc = TVKcheckmodel(h);
  if (rc) {
    setmodelerrortext(m, rc);
    return rc;
  }
  FileCall call;
  if ((rc = call.begin(m->env))) {
    setmodelerrortext(m, rc);
    return rc;
  }
  if (!filename) {
    rc = nofilename(m->env);
  } else if (m->recording) {
    // Follows the same test as writebody: where the write will apply pending changes, the record
    // gets the update first and then the write, in the order they take effect.
    if (writesmodelorattrs(filetype(filename))) rc = recordmodelupdate(m);
    if (!rc) rc = recordwrite(m, filename);
  }
  // Skipped when recording failed, so no file is written that the record does not contain.
  if (!rc && filename) rc = writefile(m, filename);
  setmodelerrortext(m, rc);
  call.end();
  return rc;
}
