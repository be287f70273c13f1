// The LP writer: preparation (names, scaling), the header, objectives,
// constraints, cones, bounds, types, SOS and piecewise-linear objectives,
// and the ending that leaves the model as it was. General constraints and
// scenarios are written by lpwritegc.cpp.
#include "io/lpwrite.h"

#include <strings.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "env/env.h"
#include "env/errors.h"
#include "env/locale.h"
#include "env/log.h"
#include "env/rowmatrix.h"
#include "io/io.h"
#include "io/lp.h"
#include "mip/lazy.h"
#include "lp/scale.h"
#include "model/gcquery.h"
#include "model/genconstr.h"
#include "model/genconstrnames.h"
#include "model/model.h"
#include "model/names.h"
#include "model/pdata.h"
#include "model/wsquery.h"
#include "nonlinear/nlnames.h"
#include "runtime/arrayset.h"
#include "runtime/gfile.h"
#include "runtime/malloc.h"
#include "solve/multiobj.h"
#include "solve/objnparams.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Size of the buffer writeopen allocates. LpOut::put relies on the two being equal, since it
// flushes only when n reaches this number.
constexpr size_t OUTBUF = 1 << 15;
// Objective constants and the coefficients of later objectives at or below this magnitude count as
// zero and are left out.
constexpr double TINY = 1e-100;
// Runs parallel to lazyname: a row whose lazy value is lazyval[t] goes under the heading
// lazyname[t]. The order here is the order of the sections in the file, and writeconstraints loops
// over exactly four entries.
const int32_t lazyval[] = {1, 2, 3, -1};
const char *const lazyname[] = {"Lazy Constraints", "Lazy Constraints 2", "Lazy Constraints 3", "User Cuts"};

}  // namespace

// ---------------------------------------------------------------------------
// Output.

void LpOut::flush() {
  if (n == 0) return;
  // The precision bounds the text because buf has no terminating NUL. A failure is only
  // remembered: writing goes on, and writeopen turns the flag into an error after closing.
  if (gfileprintf(file, "%.*s", static_cast<int>(n), buf) < 0) failed = true;
  n = 0;
}

void LpOut::put(const char *s, size_t len) {
  // Text longer than the room left is split. With n at 32760 and 20 characters to add, 8 are
  // copied, the full buffer is flushed on the next pass, and the other 12 start a new one. A
  // buffer that ends up exactly full waits for the next put or the final flush.
  while (len > 0) {
    if (n == OUTBUF) flush();
    size_t k = OUTBUF - n < len ? OUTBUF - n : len;
    std::memcpy(buf + n, s, k);
    n += k;
    s += k;
    len -= k;
  }
}

void LpOut::put(const char *s) { put(s, std::strlen(s)); }

void LpOut::printf(const char *fmt, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, fmt);
  int k = std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length the full text would have had, so the count is capped at the 2047
  // characters that text can hold. linelen is not touched here; callers that go on with token set
  // it themselves.
  if (k >= 0) put(text, static_cast<size_t>(k) < sizeof text ? static_cast<size_t>(k) : sizeof text - 1);
}

// Puts the text out whole, after a line break if it would bring the line to 76 characters or more.
// At linelen 70 a 6-character token moves to a new line, and with an indent of 2 linelen becomes
// 8. The test for at least 3 keeps a long token from breaking again right after a two-blank
// indent, so such a token may run past the limit.
void LpOut::token(const char *s, int indent) {
  int len = static_cast<int>(std::strlen(s));
  if (linelen >= 3 && linelen + len >= 76) {
    put(indent == 4 ? "\n    " : "\n  ");
    linelen = indent;
  }
  put(s, static_cast<size_t>(len));
  linelen += len;
}

void LpOut::tokenf(const char *fmt, ...) {
  char text[2048];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  // The formatted text is a single token, so a line break can come before it but not inside it.
  token(text);
}

// Joins sign, coefficient and name into one token, with a blank before each non-empty part. Line
// breaks therefore fall between terms and do not part a sign from its number.
void lpterm(LpWriter &w, const char *sign, const char *coef, const char *name) {
  char text[2 * LP_NAMEBUF + 256];
  size_t n = 0;
  for (const char *part : {sign, coef, name}) {
    size_t len = std::strlen(part);
    // The 2 stands for the blank before the part and the final NUL.
    if (len == 0 || n + len + 2 > sizeof text) continue;
    text[n++] = ' ';
    std::memcpy(text + n, part, len);
    n += len;
  }
  text[n] = '\0';
  w.out.token(text);
}

namespace {

TVKmodel *handle(Model *model) { return reinterpret_cast<TVKmodel *>(model); }

// With gtmarker set, '>' rows are held with their signs turned; writerow needs to know this to
// turn them back.
bool negated(const ProblemData *pd, int row) { return pd->gtmarker != 0 && pd->sense[row] == '>'; }

const char *sensetext(char s) { return s == '<' ? "<=" : s == '>' ? ">=" : "="; }

// Such a column appears in the objective as __pwl(name) without a coefficient, and its points
// follow in the PWLObj section. Both places must use this same test.
bool haspoints(const ProblemData *pd, int j) { return pd->pwlcount && pd->pwlx && pd->pwlcount[j] > 0; }

// ---------------------------------------------------------------------------
// Names.

bool labelsfit(char *const *names, int n) {
  // A null array, or a null entry in it, passes; only a name that is present and cannot serve as a
  // label fails the kind.
  for (int i = 0; names && i < n; i++)
    if (names[i] && !lplabelname(names[i], LP_LABELMAX)) return false;
  return true;
}

// Beyond the common checks, a kind whose names the format cannot carry as
// they are is written under the default names of its kind, so that the
// file reads back as the same model.
int dropuncarried(LpWriter &w) {
  ProblemData *pd = w.pd;
  for (int j = 0; pd->varnames && j < pd->numvars; j++) {
    // Columns with points are written inside __pwl(...), so they have a length limit of their own.
    size_t most = haspoints(pd, j) ? LP_PWLNAMEMAX : LP_LABELMAX;
    // One missing or unusable name drops the names of all columns, and the null pointer also ends
    // the loop. Only the pointer in the model is cleared; prepare has already kept the old one in
    // w.saved for finish to put back.
    if (!pd->varnames[j] || !lpcolumnname(pd->varnames[j], most)) pd->varnames = nullptr;
  }
  if (!labelsfit(pd->constrnames, pd->numconstrs)) pd->constrnames = nullptr;
  if (!labelsfit(pd->qconstrnames, pd->numqconstrs)) pd->qconstrnames = nullptr;
  if (!labelsfit(pd->bilinnames, pd->numbilinear)) pd->bilinnames = nullptr;
  bool general = false;
  // These names sit in the single constraints, not in one array, so no pointer can be cleared for
  // the whole kind. The first unusable name ends the search, and the clearing routines below do
  // the rest.
  for (int g = 0; !general && g < pd->numgenconstrs; g++) {
    const char *name = pd->genconstrs[g]->name;
    general = name && !lplabelname(name, LP_LABELMAX);
  }
  if (!general) return 0;
  logprintf(w.env, "Warning: default general constraint names used to write lp file\n");
  int rc = cleargenconstrnames(w.model);
  if (!rc && pd->numnlconstrs > 0) rc = clearnlconstrnames(w.model);
  return rc;
}

// Columns and linear rows must have names of their own (the reader finds
// them by name); the names of the other kinds only label their
// statements, so a name met in another kind does no harm.
int checkallnames(LpWriter &w) {
  ProblemData *pd = w.pd;
  // Set before the first call that can fail, because finish hands w.saved to restorewriternames
  // after a failure too.
  w.saved.hidgeneral = w.saved.hidnl = pd->numgenconstrs > 0;
  int rc = checknames(w.model, 1, 1, 0, 0, 0);
  if (!rc) rc = dropuncarried(w);
  if (rc) return rc;
  // The warning needs names that were there at the start and are gone now; a model that had none
  // gets its default names without a message.
  if (w.saved.vars && !pd->varnames) logprintf(w.env, "Warning: default variable names used to write lp file\n");
  if (w.saved.constrs && !pd->constrnames)
    logprintf(w.env, "Warning: default constraint names used to write lp file\n");
  if (pd->numqconstrs > 0 && w.saved.qconstrs && !pd->qconstrnames)
    logprintf(w.env, "Warning: default Q constraint names used to write lp file\n");
  if (pd->numbilinear > 0 && w.saved.bilin && !pd->bilinnames)
    logprintf(w.env, "Warning: default bilinear constraint names used to write lp file\n");
  return 0;
}

// Every column's name as written, in one block.
int columnnames(LpWriter &w) {
  // Two passes over the names: the first adds up the lengths, the second copies into a block of
  // that size. Both passes must see the same names, so nothing may change them in between.
  int n = w.pd->numvars;
  char buf[VARNAME_MAX + 1];
  size_t total = 0;
  for (int j = 0; j < n; j++) {
    int rc = getvarname(w.model, j, buf);
    if (rc) return rc;
    total += std::strlen(buf) + 1;
  }
  // The extra element keeps the request above zero bytes for a model without columns, where a null
  // result would be taken for lack of memory.
  w.col = envalloc<char *>(w.env, static_cast<size_t>(n) + 1);
  w.colblock = envalloc<char>(w.env, total + 1);
  // No cleanup is needed on this return: both pointers live in w, and finish frees them.
  if (!w.col || !w.colblock) return TVK_ERROR_OUT_OF_MEMORY;
  char *p = w.colblock;
  for (int j = 0; j < n; j++) {
    int rc = getvarname(w.model, j, buf);
    if (rc) return rc;
    size_t len = std::strlen(buf) + 1;
    std::memcpy(p, buf, len);
    w.col[j] = p;
    p += len;
  }
  return 0;
}

int prepare(LpWriter &w, const char *path) {
  Model *model = w.model;
  ProblemData *pd = w.pd;
  if (pd->colscale || pd->rowscale || pd->scaled == 1) {
    // The mode is worked out before unscalemodel runs: 1 when scale factors exist, 0 when only the
    // flag was set. It reaches w.rescale only after success, so finish does not scale a model that
    // was not unscaled.
    int mode = pd->colscale || pd->rowscale ? 1 : 0;
    int rc = unscalemodel(model, 1);
    if (rc) return rc;
    w.rescale = mode;
  }
  w.saved = keepwriternames(pd);
  // RLP files (under any compression suffix) hold default names.
  w.nonames = pathends(path, ".rlp") || w.env->IgnoreNames;
  int rc = w.nonames ? dropwriternames(model, &w.saved) : checkallnames(w);
  if (rc) return rc;
  // writelinear takes its terms from the row-wise matrix, so it must exist before any row is
  // written.
  if (!pd->rowmatrix && (rc = buildrowmatrix(model))) return rc;
  // An array of zeros says no more than none.
  trimlazyattr(model);
  w.lazyused = model->lazy != nullptr;
  // Turns stored objective values into the signs shown in the file: with modelsense -1, a stored
  // -3 becomes 3 under Maximize.
  w.sense = pd->modelsense == -1 ? -1.0 : 1.0;
  if (pd->numgenconstrs > 0) {
    // One type per general constraint, filled once here so that writeindicators can pick its kind
    // by index.
    w.gctypes = envalloc<int32_t>(w.env, static_cast<size_t>(pd->numgenconstrs));
    if (!w.gctypes) return TVK_ERROR_OUT_OF_MEMORY;
    if ((rc = getgenconstrtypes(model, 0, -1, nullptr, w.gctypes))) return rc;
  }
  // Comes last, because the name checks above may have replaced the columns' own names by default
  // ones.
  return columnnames(w);
}

// Runs after success and failure alike and brings the model back to its state before the write. An
// error from scaling again is returned only if nothing failed earlier.
int finish(LpWriter &w, int rc) {
  restorewriternames(w.model, w.saved);
  envfreep(w.env, &w.gctypes);
  envfreep(w.env, &w.col);
  envfreep(w.env, &w.colblock);
  envfreep(w.env, &w.out.buf);
  if (w.rescale >= 0) {
    int src = scalemodel(w.model, w.rescale);
    if (!rc) rc = src;
  }
  return rc;
}

// ---------------------------------------------------------------------------
// Header and objectives.

void writeheader(LpWriter &w) {
  const char *name = w.pd->modelname;
  if (!w.nonames && name && name[0]) {
    // A line end in the name would end the comment early.
    w.out.put("\\ Model ");
    for (const char *c = name; *c; c++) w.out.put(*c == '\n' ? " " : c, 1);
    w.out.put("\n");
  }
  w.out.put("\\ LP format - for model browsing. Use MPS format to capture full model detail.\n");
}

// Every column stands in the objective, in index order, so that reading
// the file back creates the columns in their order.
void writesingleobjective(LpWriter &w) {
  const ProblemData *pd = w.pd;
  LpOut &o = w.out;
  o.put(w.sense > 0 ? "Minimize\n" : "Maximize\n");
  o.put(" ");
  o.linelen = 0;
  // The reader takes the model's name from the objective's label.
  const char *model = pd->modelname;
  // A model name that cannot serve as a label is left off here and appears only in the header
  // comment.
  if (!w.nonames && model && lplabelname(model, LP_LABELMAX)) {
    o.printf("%s:", model);
    o.linelen = static_cast<int>(std::strlen(model)) + 1;
  }
  bool first = true;
  char coef[128];
  for (int j = 0; j < pd->numvars; j++) {
    if (haspoints(pd, j)) {
      o.tokenf(first ? " __pwl(%s)" : " + __pwl(%s)", w.col[j]);
    } else {
      // A missing objective array reads as all zeros, and zero coefficients are still written.
      double c = pd->obj ? w.sense * pd->obj[j] : 0.0;
      lpcoefstr(coef, std::fabs(c));
      lpterm(w, c < 0 ? "-" : first ? "" : "+", coef, w.col[j]);
    }
    first = false;
  }
  // The constant is written as a term in an extra column named Constant, which writebounds fixes
  // at 1. With k = 5 the file gets 5 times that column when minimising and -5 times it when
  // maximising; wroteconstant tells writebounds to add the bound.
  double k = pd->objcon - pd->objoffset;
  if (std::fabs(k) > TINY) {
    lpcoefstr(coef, std::fabs(k));
    lpterm(w, w.sense * k > 0 ? "+" : "-", coef, "Constant");
    w.wroteconstant = true;
    first = false;
  }
  if (pd->numqnz > 0) {
    o.token(first ? "[" : " + [");
    char pair[2 * (VARNAME_MAX + 1) + 8];
    for (int t = 0; t < pd->numqnz; t++) {
      // Values go out as stored, because the block is closed by "/ 2": a stored 4 on x ^2 stands
      // for 2 x ^2 in the objective.
      double v = pd->qval[t];
      int a = pd->qrow[t], b = pd->qcol[t];
      if (a == b)
        std::snprintf(pair, sizeof pair, "%s ^2", w.col[a]);
      else
        std::snprintf(pair, sizeof pair, "%s * %s", w.col[a], w.col[b]);
      lpcoefstr(coef, std::fabs(v));
      lpterm(w, w.sense * v < 0 ? "-" : t == 0 ? "" : "+", coef, pair);
    }
    o.token(" ] / 2 ");
  }
  o.put("\n");
}

bool usableobjname(const char *name) {
  // Names beginning with "priority" in any letter case are refused, as that word opens the
  // attributes right after the label. The objective is then labelled OBJ and its index.
  return name && lplabelname(name, LP_LABELMAX) && std::strncmp(name, "Priority", 8) != 0 &&
         strncasecmp(name, "priority", 8) != 0;
}

int writemultiobjective(LpWriter &w) {
  ProblemData *pd = w.pd;
  LpOut &o = w.out;
  o.printf(w.sense > 0 ? "Minimize %s\n" : "Maximize %s\n", "multi-objectives");
  char coef[128];
  // Zeroed, so that columns without an entry in objective 0 read as 0. The guard frees it on all
  // the returns below.
  double *dense = envzalloc<double>(w.env, static_cast<size_t>(pd->numvars) + 1);
  EnvGuard g(w.env, dense);
  if (!dense) return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = 0; i < pd->numobj; i++) {
    ObjNParams p{};
    int rc = getobjnparams(w.model, i, &p);
    if (rc) return rc;
    const char *name = !w.nonames && pd->objnames ? pd->objnames[i] : nullptr;
    if (usableobjname(name))
      o.printf("  %s: ", name);
    else
      o.printf("  OBJ%d: ", i);
    o.printf("Priority=%d ", p.priority);
    o.printf("Weight=%s ", lpval(w, p.weight));
    o.printf("AbsTol=%s ", lpval(w, p.abstol));
    o.printf("RelTol=%s\n", lpval(w, p.reltol));
    o.put("  ");
    o.linelen = 0;
    int cnt = 0;
    int *ind = nullptr;
    double *val = nullptr;
    // Without an objn array cnt stays 0 and the objective has no terms from columns.
    if (pd->objn && (rc = arraysetgetrow(w.env, pd->objn, i, &cnt, &ind, &val))) return rc;
    bool first = true;
    if (i == 0) {
      // Objective 0 names every column, in order.
      for (int k = 0; k < cnt; k++) dense[ind[k]] = val[k];
      for (int j = 0; j < pd->numvars; j++) {
        double c = dense[j];
        dense[j] = 0.0;
        lpcoefstr(coef, std::fabs(c));
        lpterm(w, c < 0 ? "-" : first ? "" : "+", coef, w.col[j]);
        first = false;
      }
    } else {
      for (int k = 0; k < cnt; k++) {
        // first changes only when a term is printed, so skipped entries at the front leave no plus
        // sign before the first one shown.
        if (!(std::fabs(val[k]) > TINY)) continue;
        lpcoefstr(coef, std::fabs(val[k]));
        lpterm(w, val[k] < 0 ? "-" : first ? "" : "+", coef, w.col[ind[k]]);
        first = false;
      }
    }
    // The constant becomes a column of its own, such as Constant2 for objective 2. writebounds
    // repeats this same test to fix it at 1, so the two must stay alike.
    if (std::fabs(p.con) > TINY) {
      char cname[32];
      std::snprintf(cname, sizeof cname, "Constant%d", i);
      lpterm(w, p.con > 0 ? "+" : "-", lpval(w, std::fabs(p.con)), cname);
    }
    o.put("\n");
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Constraints.

// The terms, sense and right-hand side of a linear row; with flip the
// stored-negated values of a '>' row are turned back.
void writerow(LpWriter &w, int len, const int *ind, const double *val, char sense, double rhs, bool flip) {
  char coef[128];
  // With flip, x + y >= 2 is held as -x - y with right-hand side -2; the factor -1 gives back 1, 1
  // and 2. Other senses are written as stored.
  double f = flip && sense == '>' ? -1.0 : 1.0;
  for (int k = 0; k < len; k++) {
    double v = f * val[k];
    lpcoefstr(coef, std::fabs(v));
    // A zero value takes the minus sign here, which leaves its meaning unchanged.
    lpterm(w, !(v > 0) ? "-" : k == 0 ? "" : "+", coef, w.col[ind[k]]);
  }
  char tail[160];
  std::snprintf(tail, sizeof tail, " %s %s", sensetext(sense), lpval(w, f * rhs));
  w.out.token(tail);
  w.out.put("\n");
}

void label(LpWriter &w, const char *name) {
  w.out.printf(" %s:", name);
  // The 2 counts the blank before the name and the colon after it.
  w.out.linelen = static_cast<int>(std::strlen(name)) + 2;
}

int writelinear(LpWriter &w, int i) {
  const ProblemData *pd = w.pd;
  const RowMatrix *rm = pd->rowmatrix;
  // w.name is shared by the constraint writers and overwritten by the next name lookup, so it is
  // printed at once.
  int rc = getconstrname(w.model, i, w.name);
  if (rc) return rc;
  label(w, w.name);
  // A row has its own end offset, so it is not taken to run up to the beginning of the next one.
  int64_t b = rm ? rm->rowbeg[i] : 0, e = rm ? rm->rowend[i] : 0;
  writerow(w, static_cast<int>(e - b), rm ? rm->rowind + b : nullptr, rm ? rm->rowval + b : nullptr, pd->sense[i],
           pd->rhs[i], negated(pd, i));
  return 0;
}

// Terms of a quadratic block with its opening; square terms "x ^2".
void quadpart(LpWriter &w, bool afterlinear, int n, const int *r, const int *c, const double *v, bool forcesign) {
  // Unlike the objective's block, this one closes without "/ 2", so the values are the plain
  // coefficients.
  w.out.token(afterlinear ? " + [" : " [");
  char coef[128], pair[2 * (VARNAME_MAX + 1) + 8];
  for (int k = 0; k < n; k++) {
    if (r[k] == c[k])
      std::snprintf(pair, sizeof pair, "%s ^2", w.col[r[k]]);
    else
      std::snprintf(pair, sizeof pair, "%s * %s", w.col[r[k]], w.col[c[k]]);
    lpcoefstr(coef, std::fabs(v[k]));
    // With forcesign even the first term gets its plus; otherwise a positive first term has no
    // sign.
    const char *sign = forcesign ? (v[k] > 0 ? "+" : "-") : !(v[k] > 0) ? "-" : k == 0 ? "" : "+";
    lpterm(w, sign, coef, pair);
  }
  w.out.token(" ]");
}

void lineartail(LpWriter &w, int n, const int *ind, const double *val) {
  char coef[128];
  for (int k = 0; k < n; k++) {
    lpcoefstr(coef, std::fabs(val[k]));
    lpterm(w, !(val[k] > 0) ? "-" : k == 0 ? "" : "+", coef, w.col[ind[k]]);
  }
}

void sensetail(LpWriter &w, char sense, double rhs) {
  char tail[160];
  std::snprintf(tail, sizeof tail, " %s %s", sensetext(sense), lpval(w, rhs));
  w.out.token(tail);
  w.out.put("\n");
}

int writeqconstrs(LpWriter &w) {
  const ProblemData *pd = w.pd;
  for (int q = 0; q < pd->numqconstrs; q++) {
    int rc = getqconstrname(w.model, q, w.name);
    if (rc) return rc;
    label(w, w.name);
    // The begin arrays hold one offset more than there are constraints, so the last one has an end
    // too: offsets 3 and 7 mean 4 terms.
    int lb = pd->qclbeg[q], nl = pd->qclbeg[q + 1] - lb;
    lineartail(w, nl, pd->qclind + lb, pd->qclval + lb);
    int qb = pd->qcqbeg[q];
    quadpart(w, nl > 0, pd->qcqbeg[q + 1] - qb, pd->qcqrow + qb, pd->qcqcol + qb, pd->qcqval + qb, false);
    sensetail(w, pd->qcsense[q], pd->qcrhs[q]);
  }
  for (int b = 0; b < pd->numbilinear; b++) {
    int rc = getbilinconstrname(w.model, b, w.name);
    if (rc) return rc;
    label(w, w.name);
    int lb = pd->bilinbeg[b], nl = pd->bilinbeg[b + 1] - lb;
    lineartail(w, nl, pd->bilinind + lb, pd->bilinval + lb);
    // A bilinear constraint has exactly one product, so the addresses of its two columns and its
    // coefficient serve as arrays of length 1.
    quadpart(w, nl > 0, 1, &pd->bilinvar1[b], &pd->bilinvar2[b], &pd->bilincoef[b], true);
    sensetail(w, pd->bilinsense[b], pd->bilinrhs[b]);
  }
  return 0;
}

int writeindicators(LpWriter &w) {
  const ProblemData *pd = w.pd;
  int *ind = nullptr;
  double *val = nullptr;
  int cap = 0, rc = 0;
  for (int g = 0; !rc && g < pd->numgenconstrs; g++) {
    if (w.gctypes[g] != LP_GCTYPE_INDICATOR) continue;
    int bv, bval, nz;
    char s;
    double rhs;
    // The first call passes no arrays and only learns nz; the second fills ind and val once they
    // are large enough.
    rc = TVKgetgenconstrIndicator(handle(w.model), g, &bv, &bval, &nz, nullptr, nullptr, &s, &rhs);
    if (!rc && nz > cap) {
      // The old arrays are freed, not grown, since their contents are read anew for the next
      // constraint. They are kept between constraints and replaced only when a longer one comes.
      envfree(w.env, ind);
      envfree(w.env, val);
      cap = nz;
      ind = envalloc<int>(w.env, static_cast<size_t>(cap));
      val = envalloc<double>(w.env, static_cast<size_t>(cap));
      if (!ind || !val) rc = TVK_ERROR_OUT_OF_MEMORY;
    }
    if (!rc) rc = TVKgetgenconstrIndicator(handle(w.model), g, &bv, &bval, &nz, ind, val, &s, &rhs);
    if (!rc) rc = formatgenconstrname(w.model, g, w.name);
    if (rc) break;
    label(w, w.name);
    w.out.printf(" %s = %d ->", w.col[bv], bval);
    // The 8 covers the leading blank, " = ", a one-digit value and " ->".
    w.out.linelen += static_cast<int>(std::strlen(w.col[bv])) + 8;
    writerow(w, nz, ind, val, s, rhs, false);
  }
  envfree(w.env, ind);
  envfree(w.env, val);
  return rc;
}

int writeconstraints(LpWriter &w) {
  const ProblemData *pd = w.pd;
  w.out.put("Subject To\n");
  int rc = 0;
  // Rows with a non-zero lazy value are held back here and written under their own headings after
  // the quadratic and indicator constraints.
  for (int i = 0; !rc && i < pd->numconstrs; i++)
    if (!w.lazyused || w.model->lazy[i] == 0) rc = writelinear(w, i);
  if (!rc) rc = writeqconstrs(w);
  if (!rc) rc = writeindicators(w);
  for (int t = 0; !rc && w.lazyused && t < 4; t++) {
    bool header = false;
    for (int i = 0; !rc && i < pd->numconstrs; i++) {
      if (w.model->lazy[i] != lazyval[t]) continue;
      // The heading waits for the first matching row, so a kind without rows leaves no empty
      // section.
      if (!header) w.out.printf("%s\n", lazyname[t]);
      header = true;
      rc = writelinear(w, i);
    }
  }
  return rc;
}

// Cones as the reader's cones section takes them, the head first. Written
// as quadratic constraints they would read back as another kind of
// constraint, which also allows a negative head.
void writecones(LpWriter &w) {
  const ProblemData *pd = w.pd;
  if (pd->numcones <= 0) return;
  w.out.put("Cones\n");
  for (int k = 0; k < pd->numcones; k++) {
    w.out.printf(" cone%d:", k);
    w.out.linelen = 0;
    for (int e = pd->conebeg[k]; e < pd->conebeg[k + 1]; e++) w.out.tokenf(" %s", w.col[pd->coneind[e]]);
    w.out.put("\n");
  }
}

// ---------------------------------------------------------------------------
// Bounds, types, SOS and piecewise-linear objectives.

void writebounds(LpWriter &w) {
  const ProblemData *pd = w.pd;
  LpOut &o = w.out;
  o.put("Bounds\n");
  for (int j = 0; j < pd->numvars; j++) {
    double l = pd->lb[j], u = pd->ub[j];
    char t = pd->vtype ? pd->vtype[j] : 'C';
    bool linf = l <= -LP_INF, uinf = u >= LP_INF;
    const char *n = w.col[j];
    // Lower bound 0 without an upper bound is what a column has by default, so nothing is written.
    if (l == 0 && uinf) continue;
    // The Binaries section already implies these bounds.
    if (l == 0 && u == 1 && t == 'B') continue;
    // The order of the tests matters: free must come before the one-sided cases, and equality
    // before a zero lower bound, so that bounds 0 and 0 give "x = 0" and not "x <= 0".
    if (linf && uinf) {
      o.printf(" %s free\n", n);
    } else if (l == u) {
      o.printf(" %s = %s\n", n, lpval(w, l));
    } else if (l == 0) {
      // The lower bound is left out because it is the default: bounds 0 and 5 give "x <= 5".
      o.printf(" %s <= %s\n", n, lpval(w, u));
    } else if (uinf) {
      o.printf(" %s >= %s\n", n, lpval(w, l));
    } else if (linf) {
      // The infinite lower bound has to be spelled out, since a missing one would be read as 0.
      o.printf(" -infinity <= %s <= %s\n", n, lpval(w, u));
    } else {
      // This line prints two numbers, so the lower one gets its text in w.num2 and the upper one
      // comes from lpval.
      lpvaluestr(w.num2, l);
      o.printf(" %s <= %s <= %s\n", w.num2, n, lpval(w, u));
    }
  }
  if (pd->numobj > 0) {
    for (int i = 0; i < pd->numobj; i++) {
      ObjNParams p{};
      // Fixing the column at 1 makes its objective coefficient act as the constant. An objective
      // whose parameters cannot be read is passed over, as this function reports no errors.
      if (getobjnparams(w.model, i, &p) == 0 && std::fabs(p.con) > TINY) o.printf(" Constant%d = 1\n", i);
    }
  } else if (w.wroteconstant) {
    o.put(" Constant = 1\n");
  }
}

void typelist(LpWriter &w, const char *header, const char *types) {
  const ProblemData *pd = w.pd;
  bool any = false;
  int len = 0;
  for (int j = 0; j < pd->numvars; j++) {
    if (!std::strchr(types, pd->vtype[j])) continue;
    if (!any) w.out.printf("%s\n", header);
    any = true;
    int n = static_cast<int>(std::strlen(w.col[j]));
    // len counts a blank with each name, so a line stays within 75 characters unless a single name
    // is longer. With 70 used, a 5-character name starts a new line.
    if (len + n >= 75) {
      w.out.put("\n");
      len = 0;
    }
    w.out.printf(" %s", w.col[j]);
    len += n + 1;
  }
  if (any) w.out.put("\n");
}

void writetypes(LpWriter &w) {
  // Without a type array all columns are continuous, as writebounds also assumes, and none of the
  // lists is needed.
  if (!w.pd->vtype) return;
  typelist(w, "Binaries", "B");
  // Type 'N' is both integer and semi-continuous, so such a column is named in this list and in
  // the next.
  typelist(w, "Generals", "IN");
  typelist(w, "Semi-continuous", "SN");
}

void writesos(LpWriter &w) {
  const ProblemData *pd = w.pd;
  if (pd->numsos <= 0) return;
  w.out.put("SOS\n");
  for (int k = 0; k < pd->numsos; k++) {
    w.out.printf(" s%d: ", k);
    w.out.printf(pd->sostype[k] == 1 ? " S1 ::" : " S2 ::");
    w.out.linelen = 6;
    // Weights in full: two that differ must stay apart.
    for (int e = pd->sosbeg[k]; e < pd->sosbeg[k + 1]; e++)
      w.out.tokenf(" %s:%s", w.col[pd->sosind[e]], lpval(w, pd->soswt[e]));
    w.out.put("\n");
  }
}

void writepwlobj(LpWriter &w) {
  const ProblemData *pd = w.pd;
  if (!pd->pwlcount || !pd->pwlx || pd->numpwl <= 0) return;
  w.out.put("PWLObj\n");
  for (int j = 0; j < pd->numvars; j++) {
    if (!haspoints(pd, j)) continue;
    w.out.linelen = 0;
    w.out.tokenf(" %s: ", w.col[j]);
    // The points of column j are the n entries from b on, in pwlx and pwly alike.
    int b = pd->pwlbeg[j], n = pd->pwlcount[j];
    for (int k = 0; k < n; k++) {
      lpvaluestr(w.num2, pd->pwly[b + k]);
      // A point is one token and so is not split by a line break; the reader's lppoint expects it
      // on one line.
      w.out.tokenf(k + 1 < n ? "(%s, %s) " : "(%s, %s)", lpval(w, pd->pwlx[b + k]), w.num2);
    }
    w.out.put("\n");
  }
}

// The objective goes first because it names the columns in index order. The bounds come after it,
// since they rely on wroteconstant being set by then.
int writesections(LpWriter &w) {
  writeheader(w);
  int rc = 0;
  if (getnumobj(w.model) && w.pd->numobj > 0)
    rc = writemultiobjective(w);
  else
    writesingleobjective(w);
  if (!rc) rc = writeconstraints(w);
  if (rc) return rc;
  writecones(w);
  writebounds(w);
  writetypes(w);
  writesos(w);
  writepwlobj(w);
  rc = lpwritegencons(w);
  if (!rc) rc = lpwritescenarios(w);
  if (!rc) w.out.put("End\n");
  // Needed before writeopen closes the file, as the last part of the text is still in the buffer.
  w.out.flush();
  return rc;
}

int writeopen(LpWriter &w, const char *path, int *opened) {
  // Names, row matrix and buffer are made ready before the file is opened, so a failure up to
  // there does not touch the output path.
  int rc = prepare(w, path);
  if (rc) return rc;
  w.out.buf = envalloc<char>(w.env, OUTBUF);
  if (!w.out.buf) return TVK_ERROR_OUT_OF_MEMORY;
  w.out.file = openwriteroutput(w.model, path, opened);
  if (!w.out.file) return TVK_ERROR_FILE_WRITE;
  rc = writesections(w);
  // The file is closed even when a section failed. Failures of the close or of earlier flushes
  // count only if there is no other error to return.
  int closerc = gfileclose(w.env, w.out.file);
  w.out.file = nullptr;
  if (!rc && (closerc != 0 || w.out.failed)) rc = TVK_ERROR_FILE_WRITE;
  return rc;
}

}  // namespace

int writelp(Model *model, const char *path, int *opened) {
  if (!model || !path) return TVK_ERROR_NULL_ARGUMENT;
  if (!model->pdata) return TVK_ERROR_DATA_NOT_AVAILABLE;
  // The whole write runs inside this call, because the decimal point that printf-style functions
  // produce depends on the locale.
  return inclocale(model->env, [&] {
    LpWriter w{};
    w.model = model;
    w.env = model->env;
    w.pd = model->pdata;
    // Must be set by hand: the zero left by the initialiser is a valid scaling mode, and finish
    // would scale a model that was not unscaled.
    w.rescale = -1;
    // writeopen is evaluated as an argument, so it has ended before finish starts, and finish runs
    // whatever code it returned.
    return finish(w, writeopen(w, path, opened));
  });
}

}  // namespace tvk
