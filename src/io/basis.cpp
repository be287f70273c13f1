// Basis, scaling and norm files: the basis in the MPS basis layout (read
// into VBasis and CBasis, written from the model's basis), one scale
// factor per row, per column and for the objective (read into the
// prescribed scaling the next solve adopts), and the simplex basis with its
// header order and the dual norm of each basic variable.
#include "io/basis.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "io/io.h"
#include "io/mpsparse.h"
#include "io/writeutil.h"
#include "lp/lpbasis.h"
#include "lp/lpres.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "model/model.h"
#include "model/names.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "remote/remotefiles.h"
#include "runtime/gfile.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

using ull = unsigned long long;

TVKmodel *handle(Model *model) { return reinterpret_cast<TVKmodel *>(model); }

bool isspacechar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Splits the line in place into at most max words; the count.
int splitwords(char *line, char **words, int max) {
  int n = 0;
  char *p = line;
  while (n < max) {
    while (*p && isspacechar(*p)) p++;
    if (!*p) break;
    words[n++] = p;
    while (*p && !isspacechar(*p)) p++;
    if (*p) *p++ = '\0';
  }
  return n;
}

int readerror(Model *model, const char *fmt, const char *arg) {
  setmodelerror(model, TVK_ERROR_FILE_READ, 1, fmt, arg);
  return TVK_ERROR_FILE_READ;
}

// Opens a basis, scaling or norm file for reading; null with the error
// recorded and logged.
FILE *openinput(Model *model, const char *path, char *kind) {
  char why[FILE_ERRTEXT];
  FILE *f = openfile(path, "r", kind, why);
  if (f) return f;
  if (why[0]) {
    logprintf(model->env, "Error: %s\n", why);
    setmodelerror(model, TVK_ERROR_FILE_READ, 1, "%s", why);
  } else {
    logprintf(model->env, "Error: Unable to open file %s\n", path);
    setmodelerror(model, TVK_ERROR_FILE_READ, 1, "Unable to open file %s", path);
  }
  return nullptr;
}

// The name check of a file call: warnings for the kinds whose names are
// set aside; the arrays as they were on entry stay in `names`.
int checkfilenames(Model *model, WriterNames *names, const char *what) {
  *names = keepwriternames(model->pdata);
  int rc = checknames(model, 1, 1, 0, 0, 0);
  if (rc) return rc;
  const ProblemData *pd = model->pdata;
  if (names->vars && !pd->varnames) logprintf(model->env, "Warning: default variable names used to %s\n", what);
  if (names->constrs && !pd->constrnames)
    logprintf(model->env, "Warning: default constraint names used to %s\n", what);
  return 0;
}

// ---------------------------------------------------------------------------
// Reading basis lines.

// One line into buf (BASIS_LINELEN bytes): 1, 0 at the end of the stream,
// or an error code for a line that does not fit or a read failure.
int basisline(Model *model, FILE *f, char *buf, ull *lineno) {
  if (!std::fgets(buf, BASIS_LINELEN, f)) {
    if (std::ferror(f)) {
      setmodelerror(model, TVK_ERROR_FILE_READ, 1, "Error while reading file");
      return -TVK_ERROR_FILE_READ;
    }
    return 0;
  }
  ++*lineno;
  size_t len = std::strlen(buf);
  if (len == static_cast<size_t>(BASIS_LINELEN - 1) && buf[len - 1] != '\n' && !std::feof(f)) {
    logprintf(model->env, "Error at line %llu: line longer than %d characters\n", *lineno, BASIS_LINELEN - 2);
    setmodelerror(model, TVK_ERROR_FILE_READ, 1, "MPS read error at line %llu:\nline longer than %d characters",
                  *lineno, BASIS_LINELEN - 2);
    return -TVK_ERROR_FILE_READ;
  }
  return 1;
}

// The circular search over the names of one kind: it starts at the
// element found last, so that a file in model order costs one comparison
// a line. Elements without a name match a default name of their index.
struct NameScan {
  char **names;
  int count;
  bool row;
  int last = 0;

  int find(const char *name) {
    int def = defaultnameindex(name, row);
    for (int k = 0; k < count; k++) {
      int i = last + k < count ? last + k : last + k - count;
      const char *own = names ? names[i] : nullptr;
      if (own && own[0] ? std::strcmp(own, name) == 0 : i == def) {
        last = i;
        return i;
      }
    }
    return -1;
  }
};

int unknownname(Model *model, const char *name, bool row) {
  const char *kind = row ? "row" : "variable";
  logprintf(model->env, "Error: %s name %s doesn't exist\n", kind, name);
  setmodelerror(model, TVK_ERROR_FILE_READ, 1, "MPS reader: %s name %s doesn't exist", kind, name);
  return TVK_ERROR_FILE_READ;
}

int badbasisline(Model *model, ull lineno, const char *text) {
  logprintf(model->env, "Error at line %llu:\n%s\n", lineno, text);
  setmodelerror(model, TVK_ERROR_FILE_READ, 1, "MPS reader: bad basis line %llu", lineno);
  return TVK_ERROR_FILE_READ;
}

// Applies one blank-led line to the statuses.
int basisentry(Model *model, char *line, ull lineno, NameScan *cols, NameScan *rows, int *vbasis, int *cbasis) {
  char text[BASIS_LINELEN];
  std::snprintf(text, sizeof text, "%s", line);
  char *w[3];
  int nw = splitwords(line, w, 3);
  char code = upper(line[1]);
  if (code != 'X' && code != 'B' && code != 'U' && code != 'L') return 0;
  if (nw < (code == 'X' ? 3 : 2)) return badbasisline(model, lineno, text);
  int j = cols->find(w[1]);
  if (j < 0) return unknownname(model, w[1], false);
  if (code != 'X') {
    vbasis[j] = code == 'B' ? 0 : code == 'U' ? -2 : -1;
    return 0;
  }
  int i = rows->find(w[2]);
  if (i < 0) return unknownname(model, w[2], true);
  vbasis[j] = 0;
  cbasis[i] = upper(line[2]) == 'L' ? -1 : -2;
  return 0;
}

// A remote model: the server resolves the names. Column entries carry the
// code 0 (BS, XL, XU) or -2 (UL); XL and XU lines add their row.
struct Packed {
  Env *env;
  char *data = nullptr;
  long long len = 0, cap = 0;
  int count = 0;
  ~Packed() { envfree(env, data); }
  bool add(const char *text) {
    long long n = static_cast<long long>(std::strlen(text)) + 1;
    if (len + n > cap) {
      long long want = (cap + n) * 2;
      if (!envresize(env, &data, static_cast<size_t>(want))) return false;
      cap = want;
    }
    std::memcpy(data + len, text, static_cast<size_t>(n));
    len += n;
    count++;
    return true;
  }
};

// The lines of a basis as read for a remote model, before they are sent.
struct RemoteBasis {
  Env *env;
  Packed cols{env}, rows{env};
  int *codes = nullptr;
  int codecap = 0;
  ~RemoteBasis() { envfree(env, codes); }
};

int collectremotebasis(Model *model, FILE *f, ull *lineno, RemoteBasis *b) {
  Env *env = model->env;
  char line[BASIS_LINELEN];
  int got;
  while ((got = basisline(model, f, line, lineno)) > 0 && line[0] != 'E' && line[0] != 'e') {
    char code = upper(line[1]);
    if (line[0] != ' ' || (code != 'X' && code != 'B' && code != 'U')) continue;
    char *w[3];
    if (splitwords(line, w, 3) < (code == 'X' ? 3 : 2)) continue;
    if (b->cols.count == b->codecap) {
      b->codecap = b->codecap * 2 + 64;
      if (!envresize(env, &b->codes, static_cast<size_t>(b->codecap))) return TVK_ERROR_OUT_OF_MEMORY;
    }
    b->codes[b->cols.count] = code == 'U' ? -2 : 0;
    if (!b->cols.add(w[1]) || (code == 'X' && !b->rows.add(w[2]))) return TVK_ERROR_OUT_OF_MEMORY;
  }
  return got < 0 ? -got : 0;
}

int sendremotebasis(Model *model, const RemoteBasis &b) {
  return remotereadbasis(model, b.cols.count, b.cols.len, b.codes, b.cols.data, b.rows.count, b.rows.len,
                         b.rows.data);
}

int remotebasislines(Model *model, FILE *f, ull *lineno) {
  RemoteBasis b{model->env};
  int rc = collectremotebasis(model, f, lineno, &b);
  return rc ? rc : sendremotebasis(model, b);
}

// ---------------------------------------------------------------------------
// Scaling and norm files: lines through the MPS line reader.

struct DataLines {
  MpsReader r{};
  Model *model;
  DataLines(Model *m, const char *path, FILE *f, char kind) : model(m) {
    r.env = m->env;
    r.path = path;
    r.file = f;
    r.kind = kind;
  }
  ~DataLines() { envfree(r.env, r.block); }
  DataLines(const DataLines &) = delete;
  DataLines &operator=(const DataLines &) = delete;

  int open() {
    r.block = static_cast<char *>(envmalloc(r.env, MPS_BLOCKSIZE));
    return r.block ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  }
  int next() { return mpsreadline(&r); }
  bool data() const { return mpsdataline(&r); }
  // The first letter of a section line, upper-cased; 0 at the end.
  char section() const { return r.haveline ? upper(r.line[0]) : '\0'; }
  int fail(const char *msg) {
    logprintf(r.env, "Error at line %llu:\n%s\n", static_cast<ull>(r.lineno), r.haveline ? r.line : "");
    setmodelerror(model, TVK_ERROR_FILE_READ, 1, "%s", msg);
    return TVK_ERROR_FILE_READ;
  }
  // The next token of the current line; false when there is none or it is
  // too long (the latter recorded in *rc).
  bool token(int *pos, char *out, int *rc) {
    *rc = mpstoken(&r, pos, out);
    return !*rc && out[0];
  }
};

// The row or column of a name: the names of the model as they were on
// entry, searched from the element after the one found last around to it,
// then a default name.
struct WrapScan {
  char *const *names;
  int count;
  bool row;
  int last = -1;

  int find(const char *name) {
    // Before the first find the whole list is searched; later every
    // element but the last found, starting after it.
    int start = last + 1, span = last < 0 ? count : count - 1;
    for (int k = 0; names && k < span; k++) {
      int i = (start + k) % count;
      if (names[i] && std::strcmp(names[i], name) == 0) return last = i;
    }
    int def = defaultnameindex(name, row);
    if (def >= 0 && def < count) return last = def;
    return -1;
  }
};

bool goodfactor(double v) { return std::isfinite(v) && v > 0; }

// The name and factor of a scaling data line into slot[index]; seen marks
// the elements given.
int scalingline(DataLines &in, WrapScan &scan, double *slot, char *seen, int *given, const char *badname,
                const char *badfactor) {
  char name[MPS_NAMELEN], num[MPS_NAMELEN];
  int pos = 0, rc = 0;
  if (!in.token(&pos, name, &rc)) return rc ? rc : in.fail(badname);
  int k = scan.find(name);
  if (k < 0 || seen[k]) return in.fail(badname);
  double v = 0;
  if (!in.token(&pos, num, &rc) || mpsparsenum(&in.r, num, &v) || !goodfactor(v)) return rc ? rc : in.fail(badfactor);
  slot[k] = v;
  seen[k] = 1;
  ++*given;
  return 0;
}

// The sections of a scaling file into factors (columns, then rows) and *obj.
int scalingsections(DataLines &in, const WriterNames &names, int n, int m, double *factors, char *seen, double *obj) {
  int rc = in.next();
  if (rc) return rc;
  if (in.data() || in.section() != 'O') return in.fail("Scaling reader: no objective section");
  if ((rc = in.next())) return rc;
  char num[MPS_NAMELEN];
  int pos = 0;
  if (!in.data() || !in.token(&pos, num, &rc) || mpsparsenum(&in.r, num, obj) || !goodfactor(*obj))
    return rc ? rc : in.fail("Scaling reader: bad objective scaling");
  while (!(rc = in.next()) && in.data()) {
  }
  if (rc) return rc;
  if (in.section() != 'R') return in.fail("Scaling reader: no row section");
  WrapScan rows{names.constrs, m, true}, cols{names.vars, n, false};
  int given = 0;
  while (!(rc = in.next()) && in.data())
    if ((rc = scalingline(in, rows, factors + n, seen + n, &given, "Scaling reader: bad row scaling",
                          "Scaling reader: bad row scaling factor")))
      return rc;
  if (rc) return rc;
  if (given != m) return in.fail("Scaling reader: not enough row scale values");
  if (in.section() != 'C') return in.fail("Scaling reader: no column section");
  given = 0;
  while (!(rc = in.next()) && in.data())
    if ((rc = scalingline(in, cols, factors, seen, &given, "Scaling reader: bad column scaling",
                          "Scaling reader: bad column scaling factor")))
      return rc;
  if (rc) return rc;
  if (given != n) return in.fail("Scaling reader: not enough column scale values");
  if (in.section() && in.section() != 'E') return in.fail("Scaling reader: no ENDDATA");
  return 0;
}

// The status and norm of a norm data line for element k (slot index).
struct NormRead {
  int n, m;
  int *status;
  int *head;
  double *norms;
  char *seen;
  int basic = 0;
  bool consistent = true;
  bool usable = true;
};

int normline(DataLines &in, WrapScan &scan, NormRead &nr, int offset, const char *badname, const char *badstatus,
             const char *badnorm) {
  char name[MPS_NAMELEN], word[MPS_NAMELEN];
  int pos = 0, rc = 0;
  if (!in.token(&pos, name, &rc)) return rc ? rc : in.fail(badname);
  int k = scan.find(name);
  if (k < 0 || nr.seen[offset + k]) return in.fail(badname);
  nr.seen[offset + k] = 1;
  char *end = nullptr;
  if (!in.token(&pos, word, &rc)) return rc ? rc : in.fail(badstatus);
  long s = std::strtol(word, &end, 10);
  if (*end || s < -6 || s > nr.m - 1) return in.fail(badstatus);
  double v = 0;
  if (!in.token(&pos, word, &rc) || mpsparsenum(&in.r, word, &v) || !std::isfinite(v)) return rc ? rc : in.fail(badnorm);
  int var = offset + k;
  nr.status[var] = static_cast<int>(s);
  if (s >= 0) {
    nr.basic++;
    if (nr.head[s] == -1)
      nr.head[s] = var;
    else
      nr.consistent = false;
    if (v <= 0)
      nr.usable = false;
    else
      nr.norms[var] = v;
  }
  return 0;
}

int normsections(DataLines &in, const WriterNames &names, NormRead &nr) {
  int rc = in.next();
  if (rc) return rc;
  if (in.data() || in.section() != 'R') return in.fail("Norm reader: no row section");
  WrapScan rows{names.constrs, nr.m, true}, cols{names.vars, nr.n, false};
  while (!(rc = in.next()) && in.data())
    if ((rc = normline(in, rows, nr, nr.n, "Norm reader: bad row name", "Norm reader: bad row basis status",
                       "Norm reader: bad row norm")))
      return rc;
  if (rc) return rc;
  if (in.section() != 'C') return in.fail("Norm reader: no column section");
  while (!(rc = in.next()) && in.data())
    if ((rc = normline(in, cols, nr, 0, "Norm reader: bad column name", "Norm reader: bad column basis status",
                       "Norm reader: bad column norm")))
      return rc;
  if (rc) return rc;
  if (in.section() && in.section() != 'E') return in.fail("Norm reader: no ENDDATA");
  return 0;
}

// A compressed input whose tool failed was not read whole.
int closeinput(Model *model, const char *path, FILE *f, char kind, int rc) {
  int crc = rc ? closefile(f, kind) : finishinput(f, kind);
  if (!rc && crc) {
    setmodelerror(model, TVK_ERROR_FILE_READ, 0, "Unable to read file %s", path);
    return TVK_ERROR_FILE_READ;
  }
  return rc;
}

bool hasrowsandcols(const Model *model) {
  const ProblemData *pd = model->pdata;
  return pd && pd->numvars > 0 && pd->numconstrs > 0;
}

// ---------------------------------------------------------------------------
// Writing.

int writeerror(Model *model, const char *text) {
  setmodelerror(model, TVK_ERROR_FILE_WRITE, 1, "%s", text);
  logprintf(model->env, "%s\n", text);
  return TVK_ERROR_FILE_WRITE;
}

// A writer's output with the names checked: the body runs between, the
// names are put back and the output closed whatever happens. A partial
// file of a failed write is removed by the write entry, which writes into
// a temporary file beside the target.
template <class Body> int writenamed(Model *model, const char *path, int *opened, const char *what, Body body) {
  GFile *f = openwriteroutput(model, path, opened);
  if (!f) return TVK_ERROR_FILE_WRITE;
  WriterNames names;
  int rc = checkfilenames(model, &names, what);
  if (!rc) rc = body(f);
  restorewriternames(model, names);
  int crc = gfileclose(model->env, f);
  if (!rc && crc) rc = TVK_ERROR_FILE_WRITE;
  return rc;
}

// The current scale factors of the model: those applied to its data, else
// the factors kept for the next solve; null for an unscaled part, which
// has factor 1 throughout.
struct Factors {
  const double *cols = nullptr;
  const double *rows = nullptr;
  double obj = 1.0;
};

Factors currentfactors(const ProblemData *pd) {
  Factors f;
  int total = pd->numvars + pd->numconstrs;
  if (pd->colscale) {
    f.cols = pd->colscale;
    f.rows = pd->rowscale;
    f.obj = pd->objscale > 0 ? pd->objscale : 1.0;
  } else if (pd->savedscale && pd->savedscalelen == total) {
    f.cols = pd->savedscale;
    f.rows = pd->savedscale + pd->numvars;
    f.obj = pd->savedobjscale > 0 ? pd->savedobjscale : 1.0;
  }
  return f;
}

int printfactors(Model *model, GFile *f, const double *factors, int count, bool rows) {
  char *name = allocnamebuffer(model->env, model->pdata), num[32];
  EnvGuard g(model->env, name);
  if (!name) return TVK_ERROR_OUT_OF_MEMORY;
  for (int k = 0; k < count; k++) {
    int rc = rows ? getconstrname(model, k, name) : getvarname(model, k, name);
    if (rc) return rc;
    dbltostr(num, factors ? factors[k] : 1.0);
    gfileprintf(f, " %-8s %s\n", name, num);
  }
  return 0;
}

// Norm lines of one kind: name, the record's status and, for a basic
// variable, the norm of its basis position.
int printnorms(Model *model, GFile *f, const int32_t *vstat, const double *norms, int count, bool rows) {
  char *name = allocnamebuffer(model->env, model->pdata), num[32];
  EnvGuard g(model->env, name);
  if (!name) return TVK_ERROR_OUT_OF_MEMORY;
  for (int k = 0; k < count; k++) {
    int rc = rows ? getconstrname(model, k, name) : getvarname(model, k, name);
    if (rc) return rc;
    int s = vstat[k];
    if (s >= 0)
      dbltostr(num, norms[s]);
    else
      std::snprintf(num, sizeof num, "0");
    gfileprintf(f, " %-8s %8d %22s\n", name, s, num);
  }
  return 0;
}

bool remotemodel(const Model *model) { return model->remote > 0; }

// The opening of a scaling or norm file: a local model with rows and
// columns, the file open. Null with the error recorded.
FILE *opensections(Model *model, const char *path, const char *what, char *kind) {
  if (remotemodel(model)) {
    readerror(model, "%s", "not available for remote");
    return nullptr;
  }
  const ProblemData *pd = model->pdata;
  int n = pd ? pd->numvars : 0, m = pd ? pd->numconstrs : 0;
  if (n <= 0 || m <= 0) {
    setmodelerror(model, TVK_ERROR_FILE_READ, 1, "Cannot read %s for a model with %d cols and %d rows", what, n, m);
    return nullptr;
  }
  return openinput(model, path, kind);
}

}  // namespace

int defaultnameindex(const char *name, bool row) {
  static const char colletters[] = "CIBSNx", rowletters[] = "Rc";
  if (!name[0] || !std::strchr(row ? rowletters : colletters, name[0])) return -1;
  const char *p = name + 1;
  if (*p < '0' || *p > '9') return -1;
  long v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    v = v * 10 + (*p - '0');
    if (v > 2000000000) return -1;
  }
  if (*p && (row || *p != '(')) return -1;
  return static_cast<int>(v);
}

// ===========================================================================
// Basis files.

namespace {

// The basis of the lines up to ENDATA into vbasis and cbasis (room for the
// model's columns and rows); nothing of the model changes.
int parsebasislines(Model *model, FILE *f, ull *lineno, int *vbasis, int *cbasis) {
  ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  Env *env = model->env;
  double inf = env->TORV_PAR_INFBOUND;
  for (int j = 0; j < n; j++) vbasis[j] = pd->lb[j] <= -inf && pd->ub[j] >= inf ? -3 : -1;
  for (int i = 0; i < m; i++) cbasis[i] = 0;
  NameScan cols{pd->varnames, n, false}, rows{pd->constrnames, m, true};
  char line[BASIS_LINELEN];
  int got;
  while ((got = basisline(model, f, line, lineno)) > 0 && line[0] != 'E' && line[0] != 'e') {
    if (line[0] != ' ') continue;
    int rc = basisentry(model, line, *lineno, &cols, &rows, vbasis, cbasis);
    if (rc) return rc;
  }
  return got < 0 ? -got : 0;
}

int setbasis(Model *model, const int *vbasis, const int *cbasis) {
  const ProblemData *pd = model->pdata;
  int rc = TVKsetintattrarray(handle(model), "VBasis", 0, pd->numvars, vbasis);
  if (!rc) rc = TVKsetintattrarray(handle(model), "CBasis", 0, pd->numconstrs, cbasis);
  return rc ? TVK_ERROR_FILE_READ : 0;
}

// The model has rows and columns to take a basis; else the error recorded.
int basisroom(Model *model) {
  const ProblemData *pd = model->pdata;
  int n = pd ? pd->numvars : 0, m = pd ? pd->numconstrs : 0;
  if (n > 0 && m > 0) return 0;
  setmodelerror(model, TVK_ERROR_FILE_READ, 1, "Cannot read a basis for a model with %d cols and %d rows", n, m);
  return TVK_ERROR_FILE_READ;
}

// Room for a basis of the model, which has rows and columns.
struct BasisArrays {
  Env *env;
  int *vbasis, *cbasis;
  explicit BasisArrays(Model *model)
      : env(model->env),
        vbasis(envalloc<int>(env, static_cast<size_t>(model->pdata->numvars))),
        cbasis(envalloc<int>(env, static_cast<size_t>(model->pdata->numconstrs))) {}
  ~BasisArrays() {
    envfree(env, vbasis);
    envfree(env, cbasis);
  }
  bool ok() const { return vbasis && cbasis; }
};

}  // namespace

int readbasislines(Model *model, FILE *f, ull *lineno) {
  int rc = basisroom(model);
  if (rc) return rc;
  if (remotemodel(model)) return remotebasislines(model, f, lineno);
  BasisArrays b(model);
  if (!b.ok()) return TVK_ERROR_OUT_OF_MEMORY;
  rc = parsebasislines(model, f, lineno, b.vbasis, b.cbasis);
  return rc ? rc : setbasis(model, b.vbasis, b.cbasis);
}

int readbasisfile(Model *model, const char *path) {
  if (!hasrowsandcols(model)) return 0;
  char kind = 0;
  FILE *f = openinput(model, path, &kind);
  if (!f) return TVK_ERROR_FILE_READ;
  WriterNames names;
  int rc = checkfilenames(model, &names, "read basis file");
  ull lineno = 0;
  if (remotemodel(model)) {
    // Sent only once the whole file was read, as a local basis is set.
    RemoteBasis b{model->env};
    if (!rc) rc = collectremotebasis(model, f, &lineno, &b);
    restorewriternames(model, names);
    rc = closeinput(model, path, f, kind, rc);
    return rc ? rc : sendremotebasis(model, b);
  }
  // The basis is set only once the whole file was read and found sound.
  BasisArrays b(model);
  if (!rc && !b.ok()) rc = TVK_ERROR_OUT_OF_MEMORY;
  if (!rc) rc = parsebasislines(model, f, &lineno, b.vbasis, b.cbasis);
  restorewriternames(model, names);
  rc = closeinput(model, path, f, kind, rc);
  return rc ? rc : setbasis(model, b.vbasis, b.cbasis);
}

int writebasislines(Model *model, GFile *f, const int *vbasis, const int *cbasis) {
  const ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  char col[VARNAME_MAX + 1], *row = allocnamebuffer(model->env, pd);
  EnvGuard g(model->env, row);
  if (!row) return TVK_ERROR_OUT_OF_MEMORY;
  gfileprintf(f, "NAME %s %d Variables %d Constraints\n", pd->modelname ? pd->modelname : "", n, m);
  int i = 0;
  for (int j = 0; j < n; j++) {
    if (vbasis[j] != 0) continue;
    int rc = getvarname(model, j, col);
    if (rc) return rc;
    while (i < m && cbasis[i] >= 0) i++;
    if (i == m) {
      // More basic columns than nonbasic rows (a QP basis): the column is
      // basic on its own.
      gfileprintf(f, " BS %-8s\n", col);
      continue;
    }
    if ((rc = getconstrname(model, i, row))) return rc;
    // A row at its upper bound keeps its side (XU), so that the basis
    // reads back as it was written.
    gfileprintf(f, " %s %-8s  %-8s\n", cbasis[i] == -2 ? "XU" : "XL", col, row);
    i++;
  }
  for (int j = 0; j < n; j++) {
    if (vbasis[j] != -2) continue;
    int rc = getvarname(model, j, col);
    if (rc) return rc;
    gfileprintf(f, " UL %-8s\n", col);
  }
  const LpWork *lp = model->lpwork;
  const PwlWork *pw = lp ? lp->pwlwork : nullptr;
  if (pw && pw->npieces && pw->piece && pw->piecemode >= 0 && lp->n == n) {
    gfileprintf(f, "* PWLOBJ Positiion section, debug only, only writing, no reading back\n");
    gfileprintf(f, "PWLOBJPOS\n");
    for (int j = 0; j < n; j++) {
      if (pw->npieces[j] <= 0) continue;
      int rc = getvarname(model, j, col);
      if (rc) return rc;
      gfileprintf(f, "  %-8s   %d\n", col, pw->piece[j]);
    }
  }
  gfileprintf(f, "ENDATA\n");
  return 0;
}

int writebasisfile(Model *model, const char *path, int *opened) {
  static const char nobasis[] = "Unable to retrieve basis for current model";
  if (!hasrowsandcols(model)) return writeerror(model, nobasis);
  Env *env = model->env;
  int n = model->pdata->numvars, m = model->pdata->numconstrs;
  int *vbasis = envalloc<int>(env, static_cast<size_t>(n));
  int *cbasis = envalloc<int>(env, static_cast<size_t>(m));
  EnvGuard gv(env, vbasis), gc(env, cbasis);
  if (!vbasis || !cbasis) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = getlpbasis(model, vbasis, cbasis);
  if (rc) {
    setmodelerror(model, rc, 1, "%s", nobasis);
    logprintf(env, "%s\n", nobasis);
    return rc;
  }
  return writenamed(model, path, opened, "write basis file",
                    [&](GFile *f) { return writebasislines(model, f, vbasis, cbasis); });
}

// ===========================================================================
// Scaling files.

int readscalingfile(Model *model, const char *path) {
  char kind = 0;
  FILE *f = opensections(model, path, "a scaling", &kind);
  if (!f) return TVK_ERROR_FILE_READ;
  ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  Env *env = model->env;
  size_t total = static_cast<size_t>(n) + static_cast<size_t>(m);
  double *factors = envalloc<double>(env, total);
  char *seen = envzalloc<char>(env, total);
  EnvGuard gs(env, seen);
  int rc = factors && seen ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  WriterNames names = keepwriternames(pd);
  if (!rc) rc = checkfilenames(model, &names, "read scaling file");
  DataLines in(model, path, f, kind);
  double obj = 1.0;
  if (!rc) rc = in.open();
  if (!rc) rc = scalingsections(in, names, n, m, factors, seen, &obj);
  restorewriternames(model, names);
  rc = closeinput(model, path, f, kind, rc);
  // The scaling changes only once the whole file was read.
  if (!rc) rc = unscalemodel(model, 0);
  if (rc) {
    envfree(env, factors);
    return rc;
  }
  envfree(env, pd->savedscale);
  pd->savedscale = factors;
  pd->savedscalelen = n + m;
  pd->savedobjscale = obj;
  pd->savedscalemark = 1;
  return 0;
}

int writescalingfile(Model *model, const char *path, int *opened) {
  if (remotemodel(model)) return writeerror(model, "not available for remote");
  if (!hasrowsandcols(model)) return writeerror(model, "Unable to retrieve scaling for current model");
  const ProblemData *pd = model->pdata;
  Factors fac = currentfactors(pd);
  char num[32];
  return writenamed(model, path, opened, "write scaling file", [&](GFile *f) {
    dbltostr(num, fac.obj);
    gfileprintf(f, "OBJECTIVE SCALING\n  %s\n", num);
    gfileprintf(f, "ROW SCALING\n");
    int rc = printfactors(model, f, fac.rows, pd->numconstrs, true);
    if (rc) return rc;
    gfileprintf(f, "COLUMN SCALING\n");
    if ((rc = printfactors(model, f, fac.cols, pd->numvars, false))) return rc;
    gfileprintf(f, "ENDATA\n");
    return 0;
  });
}

// ===========================================================================
// Norm files.

int hasnorms(Model *model) {
  const LpWork *lp = model->lpwork;
  if (!lp || lp->m < 1 || lp->n < 1 || !getbasishead(lp)) return 0;
  return lpdualnormkind(model) != 0 ? 1 : 0;
}

int readnormfile(Model *model, const char *path) {
  char kind = 0;
  FILE *f = opensections(model, path, "norms", &kind);
  if (!f) return TVK_ERROR_FILE_READ;
  ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  Env *env = model->env;
  size_t total = static_cast<size_t>(n) + static_cast<size_t>(m);
  NormRead nr{n, m, envalloc<int>(env, total), envalloc<int>(env, static_cast<size_t>(m)),
              envzalloc<double>(env, total), envzalloc<char>(env, total)};
  EnvGuard g1(env, nr.status), g2(env, nr.head), g3(env, nr.norms), g4(env, nr.seen);
  int rc = nr.status && nr.head && nr.norms && nr.seen ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  for (size_t k = 0; !rc && k < total; k++) nr.status[k] = -1;
  for (int i = 0; !rc && i < m; i++) nr.head[i] = -1;
  WriterNames names = keepwriternames(pd);
  if (!rc) rc = checkfilenames(model, &names, "read norm file");
  DataLines in(model, path, f, kind);
  if (!rc) rc = in.open();
  if (!rc) rc = normsections(in, names, nr);
  restorewriternames(model, names);
  if (!rc && nr.basic != m) {
    setmodelerror(model, TVK_ERROR_FILE_READ, 1, "Norm reader: not a valid basis");
    rc = TVK_ERROR_FILE_READ;
  }
  rc = closeinput(model, path, f, kind, rc);
  if (rc) return rc;
  if (!nr.consistent)
    for (size_t k = 0; k < total; k++)
      if (nr.status[k] > 0) nr.status[k] = 0;
  rc = TVKsetintattrarray(handle(model), "VBasis", 0, n, nr.status);
  if (!rc) rc = TVKsetintattrarray(handle(model), "CBasis", 0, m, nr.status + n);
  if (rc) return TVK_ERROR_FILE_READ;
  if (!nr.usable) return 0;
  rc = chgdualnorms(model, 0, n, nullptr, nr.norms, 0);
  if (!rc) rc = chgdualnorms(model, 0, m, nullptr, nr.norms + n, 1);
  if (rc) return rc;
  logprintf(env, "Warning: basis header and norms read.  Set:\n");
  logprintf(env, "  TORV_PAR_EXACTNORM=2 to use them both\n");
  logprintf(env, "  TORV_PAR_EXACTNORM=1 to use only the norms.\n");
  return 0;
}

int writenormfile(Model *model, const char *path, int *opened) {
  if (remotemodel(model)) return writeerror(model, "not available for remote");
  static const char nonorms[] = "Unable to retrieve norms for current model";
  const LpWork *lp = model->lpwork;
  if (!hasrowsandcols(model) || !lp) return writeerror(model, nonorms);
  int n = model->pdata->numvars, m = model->pdata->numconstrs;
  const int32_t *head = getbasishead(lp);
  if (lp->n != n || lp->m != m) return writeerror(model, nonorms);
  if (!head || !lp->vstat) {
    setmodelerror(model, TVK_ERROR_FILE_WRITE, 1, "Unable to write to file '%s'", path);
    return TVK_ERROR_FILE_WRITE;
  }
  Env *env = model->env;
  double *norms = envzalloc<double>(env, static_cast<size_t>(m));
  EnvGuard gn(env, norms);
  if (!norms) return TVK_ERROR_OUT_OF_MEMORY;
  if (hasnorms(model)) {
    int rc = getlpdualnorm(model, 0, m, head, norms, 0, lpdualnormkind(model));
    if (rc) return rc;
  }
  return writenamed(model, path, opened, "write norm file", [&](GFile *f) {
    gfileprintf(f, "ROW BASIS NORMS\n");
    int rc = printnorms(model, f, lp->vstat + n, norms, m, true);
    if (rc) return rc;
    gfileprintf(f, "COLUMN BASIS NORMS\n");
    if ((rc = printnorms(model, f, lp->vstat, norms, n, false))) return rc;
    gfileprintf(f, "ENDATA\n");
    return 0;
  });
}

}  // namespace tvk
