// Attribute files: a model's fingerprint, solution, duals, MIP starts,
// per-element settings, basis, start vectors and tags as sections of one
// text file, written from a model and read back into one.
#include "io/attrfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/namelist.h"
#include "env/param.h"
#include "io/basis.h"
#include "io/io.h"
#include "io/sol.h"
#include "io/writeutil.h"
#include "lp/lpbasis.h"
#include "lp/lpwork.h"
#include "lp/userdata.h"
#include "mip/startfile.h"
#include "model/get.h"
#include "model/model.h"
#include "model/names.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/warmstart.h"
#include "nonlinear/nlquery.h"
#include "remote/json.h"
#include "runtime/gfile.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/modelkind.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Printed as three two-digit fields these give 130003 (13, 00, 03), which lies between VERSION_MIN
// and VERSION_MAX, so the reader accepts what the writer puts in the header.
constexpr int VERSION_MAJOR = 13, VERSION_MINOR = 0, VERSION_TECHNICAL = 3;
constexpr long VERSION_MIN = 80909, VERSION_MAX = 139999;

TVKmodel *handle(Model *model) { return reinterpret_cast<TVKmodel *>(model); }

// The sections of int attributes, in the order they are written.
struct IntSection {
  const char *name;
  const char *attr;
  // Element kind, shared by both tables, elemname and the attribute readers: 1 variables, 2 linear
  // constraints, 3 SOS, 4 quadratic constraints, 5 general constraints.
  int kind;
  // Pointer to member, so that one routine serves every array of the table. The array itself may
  // be null in a given model; the section is then left out.
  int32_t *Model::*values;
  int32_t skipped;  // the default, not written
  const char *format;
};

const char VARINT[] = "[var_name] [integer_value]";
const char CONSTRINT[] = "[constr_name] [integer_value]";

// Reader and writer both work from this table: a row added here is parsed by name and written in
// its place with no further code. The name must not collide with one that AttrReader::section
// tests earlier.
const IntSection intsections[] = {
    {"PARTITION", "Partition", 1, &Model::partition, -1, VARINT},
    {"BRANCHPRIORITY", "BranchPriority", 1, &Model::branchpriority, 0, VARINT},
    {"POOLIGNORE", "PoolIgnore", 1, &Model::poolignore, 0, VARINT},
    {"IISLBFORCE", "IISLBForce", 1, &Model::iislbforce, -1, VARINT},
    {"IISUBFORCE", "IISUBForce", 1, &Model::iisubforce, -1, VARINT},
    {"IISCONSTRFORCE", "IISConstrForce", 2, &Model::iisconstrforce, -1, CONSTRINT},
    {"IISSOSFORCE", "IISSOSForce", 3, &Model::iissosforce, -1, "[sos_idx] [integer_value]"},
    {"IISQCONSTRFORCE", "IISQConstrForce", 4, &Model::iisqconstrforce, -1, "[qconstr_name] [integer_value]"},
    {"IISGENCONSTRFORCE", "IISGenConstrForce", 5, &Model::iisgenconstrforce, -1, "[genconstr_idx] [integer_value]"},
    {"LAZYCONSTRS", "Lazy", 2, &Model::lazy, 0, CONSTRINT},
};

// Null means only that the name is not an int section; the caller then goes on to hints, tags,
// basis and fingerprint.
const IntSection *intsection(const char *name) {
  for (const IntSection &s : intsections)
    if (std::strcmp(s.name, name) == 0) return &s;
  return nullptr;
}

// The tag sections.
struct TagSection {
  const char *name;
  const char *attr;
  int kind;
  const char *format;
};

// The order is tied to the arrays in AttrWriter::alltags, which pairs the two by index. Reordering
// one alone would write tags under the wrong section.
const TagSection tagsections[] = {
    {"VTAG", "VTag", 1, "[var_name] \"[VTag]\""},
    {"CTAG", "CTag", 2, "[constr_name] \"[CTag]\""},
    {"QCTAG", "QCTag", 4, "[qconstr_name] \"[QCTag]\""},
};

// ===========================================================================
// Reading.

// StartNumber -1 while a file is read, so that the first start values
// make a new MIP start; the old value is put back at the end (also after
// the MIP start sections of a write).
struct StartNumberScope {
  Env *env;
  int old;
  explicit StartNumberScope(Env *e) : env(e), old(e->StartNumber) {}
  int set(int value) { return env->StartNumber == value ? 0 : setintparamenv(env, "StartNumber", value, 1, 0); }
  // Puts the old value back without touching a recorded message.
  int restore() {
    // Makes a second call harmless: after an explicit restore the destructor finds the old value
    // in place and does nothing.
    if (env->StartNumber == old) return 0;
    // Setting the parameter may overwrite the recorded error, so text and code are copied first
    // and put back afterwards. The caller's failure stays the one reported.
    char saved[513];
    std::snprintf(saved, sizeof saved, "%s", env->message ? env->message : "");
    int code = env->errorcode;
    int rc = setintparamenv(env, "StartNumber", old, 1, 0);
    if (env->message) std::snprintf(env->message, sizeof saved, "%s", saved);
    env->errorcode = code;
    return rc;
  }
  // The result is lost here, so a caller that wants to know whether the restore worked has to call
  // restore() itself first, as readattrfile does.
  ~StartNumberScope() { restore(); }
};

// What the reader applied, for the message of a failure part-way.
using Applied = NameList;

// Adds which sections were applied to the recorded message.
void reportapplied(Env *env, const Applied &applied) {
  // The new message contains the old one, so the old text is copied out before seterror formats.
  // Text beyond 512 characters is cut.
  char msg[513];
  std::snprintf(msg, sizeof msg, "%s", env->message ? env->message : "");
  if (applied.len == 0)
    seterror(env, env->errorcode, 1, "%s (no section applied)", msg);
  else
    seterror(env, env->errorcode, 1, "%s (sections applied: %s%s)", msg, applied.text, applied.more());
}

bool isdecimal(const char *text, long *value) {
  char *end = nullptr;
  // strtol by itself would take leading blanks and a sign; the first character must therefore be a
  // digit. "130003" passes, "-5" fails here, and "13.0" fails below because ".0" is left over. A
  // number too large for long becomes LONG_MAX, which the version range then rejects.
  if (!(*text >= '0' && *text <= '9')) return false;
  *value = std::strtol(text, &end, 10);
  return *end == '\0';
}

// "0x" and one to eight hexadecimal digits.
bool readhex(const char *text, unsigned *value) {
  // The tests run left to right, so text + 2 is reached only once two characters are known to
  // exist. A capital "0X" is refused.
  if (text[0] != '0' || text[1] != 'x') return false;
  size_t n = std::strlen(text + 2);
  // Eight digits are the most that fit 32 bits. The strspn test also keeps out signs and blanks,
  // which strtoul would accept.
  if (n < 1 || n > 8 || std::strspn(text + 2, "0123456789abcdefABCDEF") != n) return false;
  *value = static_cast<unsigned>(std::strtoul(text + 2, nullptr, 16));
  return true;
}

// One line of lookahead is shared by all methods: line holds the current line until its user sets
// ntokens to 0, and next() reads only then. A method that looks at a line without consuming it
// leaves it for the following one.
struct AttrReader {
  Model *model;
  Env *env;
  FILE *f;
  AttrLine *line;
  const char *path;
  // Tells a file without a fingerprint from one whose fingerprint is 0.
  bool havefingerprint = false;
  unsigned fingerprint = 0;

  // Leaves an unconsumed line in place. At the end of the file ntokens is -1, not 0, so further
  // calls return at once without reading.
  int next() {
    while (line->ntokens == 0) {
      int rc = readattrline(env, line, f, 0);
      if (rc) return rc;
    }
    return 0;
  }

  int header() {
    int rc = next();
    if (rc) return rc;
    long version = 0;
    if (line->ntokens == 2 && std::strcmp(line->tokens[0], "TVK_ATTR_FILE_VERSION") == 0 &&
        isdecimal(line->tokens[1], &version)) {
      if (version < VERSION_MIN || version > VERSION_MAX) {
        seterror(env, TVK_ERROR_FILE_READ, 1, "Version %s of attribute file unsupported", line->tokens[1]);
        return TVK_ERROR_FILE_READ;
      }
      line->ntokens = 0;
      return 0;
    }
    // The line is not consumed here: it may already be the first SECTION line, and sections() has
    // to see it. An empty file also gets this warning and then ends without error.
    logprintf(env, "Warning: no TVK_ATTR_FILE_VERSION header in file %s, assuming version %02d%02d%02d\n", path,
              VERSION_MAJOR, VERSION_MINOR, VERSION_TECHNICAL);
    return 0;
  }

  // Only stores the value; the comparison waits for strictcheck. A second fingerprint section
  // replaces the first.
  int fingerprintsection() {
    int rc = next();
    if (rc) return rc;
    if (line->ntokens != 1 || !readhex(line->tokens[0], &fingerprint))
      return attrformaterror(env, TVK_ERROR_FILE_READ, line, "hex_number");
    havefingerprint = true;
    line->ntokens = 0;
    return 0;
  }

  // The first section of start values makes a new MIP start; later
  // ones write into it (StartNumber selects it from then on).
  int startsection() {
    // The number is taken before the read, since the start about to be made will have it. If
    // nextmipstart gives 2 before and 3 after, StartNumber becomes 2. A section that adds no start
    // leaves -1, so the next one still counts as first.
    bool first = env->StartNumber == -1;
    int made = nextmipstart(model);
    int rc = readattrdbls(model, f, line, "Start", 1, "[var_name] [float_value]", 1);
    if (!rc && first && nextmipstart(model) > made) rc = setintparamenv(env, "StartNumber", made, 1, 0);
    return rc;
  }

  int section(const char *name) {
    bool mip = ismip(model) != 0;
    // A solution comes back as a starting point: as a MIP start when the model is a MIP, otherwise
    // through the next test as PStart. PI likewise comes back as DStart.
    if (std::strcmp(name, "MIPSTART") == 0 || (mip && std::strcmp(name, "SOLUTION") == 0)) return startsection();
    if (std::strcmp(name, "PSTART") == 0 || std::strcmp(name, "SOLUTION") == 0)
      return readattrdbls(model, f, line, "PStart", 1, "[var_name] [float_value]", 1);
    if (std::strcmp(name, "DSTART") == 0 || std::strcmp(name, "PI") == 0)
      return readattrdbls(model, f, line, "DStart", 2, "[constr_name] [float_value]", 1);
    if (const IntSection *s = intsection(name)) return readattrints(model, f, line, s->attr, s->kind, s->format, 1);
    if (std::strcmp(name, "VARHINTS") == 0) return readattrhints(model, f, line, 1);
    for (const TagSection &t : tagsections)
      if (std::strcmp(name, t.name) == 0) return readattrtags(model, f, line, t.attr, t.kind, t.format);
    if (std::strcmp(name, "BASIS") == 0) return readbasislines(model, f, &line->lineno);
    if (std::strcmp(name, "FINGERPRINT") == 0) return fingerprintsection();
    seterror(env, TVK_ERROR_FILE_READ, 1, "Unrecognized SECTION type `%s`", name);
    return TVK_ERROR_FILE_READ;
  }

  int sections(Applied *applied) {
    for (;;) {
      int rc = next();
      if (rc) return rc;
      if (line->ntokens == -1) return 0;
      if (line->ntokens != 2 || std::strcmp(line->tokens[0], "SECTION") != 0)
        return attrformaterror(env, TVK_ERROR_FILE_READ, line, "SECTION [section_name]");
      // The section reader reuses line, so the name is copied for the applied list. A name over 63
      // characters is cut, but stays far longer than any known one and so cannot match by
      // accident.
      char name[64];
      std::snprintf(name, sizeof name, "%s", line->tokens[1]);
      // Must come before section(): otherwise fingerprintsection would get the SECTION line itself
      // from next().
      line->ntokens = 0;
      if ((rc = section(name))) return rc;
      // A section is listed only after it succeeded. The fingerprint is left out because it
      // changes nothing in the model.
      if (std::strcmp(name, "FINGERPRINT") != 0) applied->add(name);
    }
  }

  // Runs after the sections have been applied, so a failure here does not undo them; the message
  // of the failure lists them. With the parameter off the fingerprint is not compared at all.
  int strictcheck() {
    if (!env->TORV_PAR_STRICTATTRFILE) return 0;
    if (!havefingerprint) {
      seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Attribute file lacks fingerprint");
      return TVK_ERROR_INVALID_ARGUMENT;
    }
    // Pending changes go in first, so that the fingerprint asked for next is that of the updated
    // model.
    int rc = applypendingchanges(model);
    int own = 0;
    if (!rc) rc = TVKgetintattr(handle(model), "Fingerprint", &own);
    if (rc) return rc;
    // The attribute is a signed int, the file holds unsigned hex. The cast makes them comparable:
    // -1 matches 0xffffffff.
    if (static_cast<unsigned>(own) != fingerprint) {
      seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Attribute file fingerprint 0x%08x and model fingerprint 0x%08x mismatch",
               fingerprint, static_cast<unsigned>(own));
      return TVK_ERROR_INVALID_ARGUMENT;
    }
    logprintf(env, "Fingerprint check OK\n");
    return 0;
  }
};

// ===========================================================================
// Writing.

struct AttrWriter {
  Model *model;
  Env *env;
  GFile *f;
  // Overwritten by each elemname call, so a name has to be printed before the next one is fetched.
  char *name;  // output names, sized for the longest
  char *esc;   // escaped tags, sized for the longest

  // The output name of element k of a kind.
  int elemname(int kind, int k) {
    switch (kind) {
      case 1: return getvarname(model, k, name);
      case 2: return getconstrname(model, k, name);
      case 4: return getqconstrname(model, k, name);
      // SOS and general constraints go by index, as their section formats say. The buffer must
      // hold at least 32 bytes.
      default: std::snprintf(name, 32, "%d", k); return 0;
    }
  }

  int count(int kind) const { return attrelementcount(model, kind); }

  // Both attributes are fetched before the first line is printed, so a failure here writes
  // nothing. The eight hex digits are the form readhex expects.
  int head() {
    char *modelname = nullptr;
    int fp = 0;
    int rc = TVKgetstrattr(handle(model), "ModelName", &modelname);
    if (!rc) rc = TVKgetintattr(handle(model), "Fingerprint", &fp);
    if (rc) return rc;
    gfileprintf(f, "# Attribute file for model %s\n", modelname && modelname[0] ? modelname : "[noname]");
    gfileprintf(f, "TVK_ATTR_FILE_VERSION %02d%02d%02d\n", VERSION_MAJOR, VERSION_MINOR, VERSION_TECHNICAL);
    gfileprintf(f, "SECTION FINGERPRINT\n0x%08x\n", static_cast<unsigned>(fp));
    return 0;
  }

  int dbllines(int kind, const double *values, int n, bool skipundefined) {
    char num[32];
    for (int k = 0; k < n; k++) {
      // Undefined entries are found by exact comparison with the marker. Start vectors skip them;
      // Pi is written in full.
      if (skipundefined && values[k] == WS_UNDEFINED) continue;
      int rc = elemname(kind, k);
      if (rc) return rc;
      dbltostr(num, values[k]);
      gfileprintf(f, "%s %s\n", name, num);
    }
    return 0;
  }

  int solution() {
    int solcount = 0;
    int rc = TVKgetintattr(handle(model), "SolCount", &solcount);
    if (rc || solcount <= 0) return rc;
    gfileprintf(f, "SECTION SOLUTION\n");
    (void)writesolnumber(model, f, 0);
    int m = model->pdata->numconstrs;
    // Duals are written only for a continuous model without a quadratic objective that has dual
    // information and at least one row.
    if (ismip(model) || isqp(model) || !hassolinfo(model, LPW_DUAL) || m == 0) return 0;
    double *pi = envalloc<double>(env, static_cast<size_t>(m));
    EnvGuard g(env, pi);
    if (!pi) return TVK_ERROR_OUT_OF_MEMORY;
    // Duals that cannot be fetched are left out without failing the write; the section line is
    // printed only once they are there.
    if (TVKgetdblattrarray(handle(model), "Pi", 0, m, pi) != 0) return 0;
    gfileprintf(f, "SECTION PI\n");
    return dbllines(2, pi, m, false);
  }

  int mipstarts() {
    for (int k = 0; k < model->nmipstarts; k++) {
      gfileprintf(f, "SECTION MIPSTART\n");
      // writemipstart is given no index; StartNumber selects the start. It stays at the last k
      // until the StartNumberScope of writeattrfile puts the old value back.
      int rc = setintparamenv(env, "StartNumber", k, 1, 0);
      if (!rc) rc = writemipstart(model, f, 0);
      if (rc) return rc;
    }
    return 0;
  }

  int intsection(const IntSection &s) {
    const int32_t *values = model->*s.values;
    if (!values) return 0;
    gfileprintf(f, "SECTION %s\n", s.name);
    int n = count(s.kind);
    for (int k = 0; k < n; k++) {
      // With priorities 0, 5, 0 and default 0 only element 1 gets a line. An array of nothing but
      // defaults still gives the section line.
      if (values[k] == s.skipped) continue;
      int rc = elemname(s.kind, k);
      if (rc) return rc;
      gfileprintf(f, "%s %d\n", name, values[k]);
    }
    return 0;
  }

  int settings() {
    for (const IntSection &s : intsections) {
      int rc = intsection(s);
      if (rc) return rc;
      // Tests the table row, not the partition array, so hints are written at this place even when
      // the model has no partition.
      if (s.values == &Model::partition && model->varhintval) {
        gfileprintf(f, "SECTION VARHINTS\n");
        if ((rc = writehints(model, f))) return rc;
      }
    }
    return 0;
  }

  int basis() {
    const ProblemData *pd = model->pdata;
    int n = pd->numvars, m = pd->numconstrs;
    if (n < 1 || m < 1) return 0;
    int *vbasis = envalloc<int>(env, static_cast<size_t>(n));
    int *cbasis = envalloc<int>(env, static_cast<size_t>(m));
    EnvGuard gv(env, vbasis), gc(env, cbasis);
    if (!vbasis || !cbasis) return TVK_ERROR_OUT_OF_MEMORY;
    // No basis to be had is a normal case: the section is omitted and the write goes on.
    if (getlpbasis(model, vbasis, cbasis) != 0) return 0;
    gfileprintf(f, "SECTION BASIS\n");
    return writebasislines(model, f, vbasis, cbasis);
  }

  // Primal and dual start vectors of the warm start: by its kind for a
  // start given as vectors, else the whole vector as a primal start.
  int starts() {
    const double *start = nullptr;
    if (getnlpsol(model, &start)) return 0;
    const WarmStart *ws = model->warmstart;
    const ProblemData *pd = model->pdata;
    int n = pd->numvars, m = pd->numconstrs;
    bool vec = haswarmstartvec(model) != 0;
    // ws is read only when vec holds. Kind 2 gives both sections, 3 only PSTART, 4 only DSTART;
    // without a start vector the result is PSTART alone.
    bool primal = !vec || ws->startkind == 2 || ws->startkind == 3;
    bool dual = vec && (ws->startkind == 2 || ws->startkind == 4);
    int rc = 0;
    if (primal) {
      gfileprintf(f, "SECTION PSTART\n");
      rc = dbllines(1, start, n, true);
    }
    if (!rc && dual) {
      gfileprintf(f, "SECTION DSTART\n");
      // The dual values follow the n primal ones in the same array: with n = 3 and m = 2 they are
      // entries 3 and 4.
      rc = dbllines(2, start + n, m, true);
    }
    return rc;
  }

  int tags(const TagSection &t, char *const *values) {
    int n = count(t.kind);
    bool started = false;
    // A null array ends the loop at once. The section line waits for the first non-empty tag, so a
    // model without tags gets no empty section.
    for (int k = 0; values && k < n; k++) {
      if (!values[k] || !values[k][0]) continue;
      if (!started) gfileprintf(f, "SECTION %s\n", t.name);
      started = true;
      int rc = elemname(t.kind, k);
      if (rc) return rc;
      jsonescape(values[k], esc);
      gfileprintf(f, "%s \"%s\"\n", name, esc);
    }
    return 0;
  }

  int alltags() {
    const ProblemData *pd = model->pdata;
    char *const *arrays[] = {pd->vartags, pd->constrtags, pd->qconstrtags};
    for (int k = 0; k < 3; k++) {
      int rc = tags(tagsections[k], arrays[k]);
      if (rc) return rc;
    }
    return 0;
  }

  // The head comes first because the reader looks for the version on the first line with content.
  // The first error stops the remaining sections.
  int body() {
    int rc = head();
    if (!rc) rc = solution();
    if (!rc) rc = mipstarts();
    if (!rc) rc = settings();
    if (!rc) rc = basis();
    if (!rc) rc = starts();
    if (!rc) rc = alltags();
    return rc;
  }
};

size_t longesttag(const ProblemData *pd) {
  size_t m = longestname(pd->vartags, pd->numvars);
  m = std::max(m, longestname(pd->constrtags, pd->numconstrs));
  return std::max(m, longestname(pd->qconstrtags, pd->numqconstrs));
}

}  // namespace

int readattrfile(Model *model, const char *filename) {
  Env *env = model->env;
  StartNumberScope start(env);
  int rc = start.set(-1);
  if (rc) return rc;
  char kind = 0, why[FILE_ERRTEXT];
  FILE *f = openfile(filename, "r", &kind, why);
  if (!f) {
    if (why[0])
      seterror(env, TVK_ERROR_FILE_READ, 0, "%s", why);
    else
      seterror(env, TVK_ERROR_FILE_READ, 0, "Unable to open file '%s' for input", filename);
    start.restore();
    return TVK_ERROR_FILE_READ;
  }
  AttrLine *line = envalloc<AttrLine>(env, 1);
  rc = line ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  Applied applied;
  if (line) {
    line->ntokens = 0;
    line->lineno = 0;
    // Filled by position: the values must follow the field order of AttrReader.
    AttrReader r{model, env, f, line, filename};
    rc = r.header();
    if (!rc) rc = r.sections(&applied);
    if (!rc) rc = r.strictcheck();
    if (rc && rc != TVK_ERROR_OUT_OF_MEMORY) reportapplied(env, applied);
  }
  envfree(env, line);
  // After a failure the file is just closed; after a good read finishinput also has to confirm
  // that the input ended properly.
  int crc = rc ? closefile(f, kind) : finishinput(f, kind);
  if (!rc && crc) {
    // A compressed file whose tool failed was cut: the sections read
    // before its end are applied, and the message says which.
    rc = TVK_ERROR_FILE_READ;
    seterror(env, rc, 1, "Unable to read attribute file %s to its end", filename);
    reportapplied(env, applied);
  }
  if (rc) seterror(env, rc, 0, "Problem reading problem attribute");
  int src = start.restore();
  // The read error takes precedence; a failed restore is reported only when everything else went
  // well.
  return rc ? rc : src;
}

int writeattrfile(Model *model, const char *filename, int *opened) {
  Env *env = model->env;
  StartNumberScope start(env);
  GFile *f = gfileopen(nullptr, model, filename);
  if (!f) return openfailure(model, TVK_ERROR_INVALID_ARGUMENT, 0, "Unable to open file '%s' for output", filename);
  *opened = 1;
  // Taken before checknames and put back after the body, so that the model's names are afterwards
  // as they were.
  WriterNames names = keepwriternames(model->pdata);
  int rc = checknames(model, 1, 1, 0, 0, 0);
  const ProblemData *pd = model->pdata;
  // names dates from before checknames: names that were there then but are missing from pd now
  // have been set aside in favour of default ones.
  if (!rc && names.vars && !pd->varnames)
    logprintf(env, "Warning: default variable names used to write attributes file\n");
  if (!rc && names.constrs && !pd->constrnames)
    logprintf(env, "Warning: default constraint names used to write attributes file\n");
  char *name = allocnamebuffer(env, pd);
  char *esc = envalloc<char>(env, 2 * longesttag(pd) + 1);
  // No early return from here on: buffers, writer names and file are released below on every path,
  // whatever rc is.
  if (!rc && (!name || !esc)) rc = TVK_ERROR_OUT_OF_MEMORY;
  if (!rc) {
    AttrWriter w{model, env, f, name, esc};
    rc = w.body();
  }
  envfree(env, name);
  envfree(env, esc);
  restorewriternames(model, names);
  // Buffered output may fail only at the close, so its result counts as a write error unless an
  // earlier error is already held.
  int crc = gfileclose(env, f);
  if (!rc && crc) rc = TVK_ERROR_FILE_WRITE;
  start.restore();
  return rc;
}

}  // namespace tvk
