// The model of an LP file: the rows cleaned, the matrix turned column-wise
// and loaded with the objective and its quadratic part; then everything
// else added through the model calls as a host program would, and the
// objective constants taken out of their pseudo-variables.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/modelutil.h"
#include "io/io.h"
#include "io/lpread.h"
#include "model/genconstr.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlrecord.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Largest magnitude a row's right-hand side keeps: load clamps each one into [-1e100, 1e100].
constexpr double RHS_LIMIT = 1e100;
// cleanrows names at most ten rows for each kind of warning; its totals at the end still count the
// others.
constexpr int WARN_ROWS = 10;

// ---------------------------------------------------------------------------
// The lists closed and cleaned.

int closelists(LpReader *r) {
  // Each begin list gets one more entry, the length of its data list, so that item k spans beg[k]
  // up to beg[k + 1] even when it is the last. Two rows of 3 and 2 terms turn rowbeg from {0, 3}
  // into {0, 3, 5}. The steps after this one read their ranges that way, so it must run before
  // them, and only once.
  int rc = lppush(r, r->rowbeg, r->rowind.n, 50);
  if (!rc) rc = lppush(r, r->qclinbeg, r->qclind.n, 50);
  if (!rc) rc = lppush(r, r->qcquadbeg, r->qcqval.n, 50);
  if (!rc) rc = lppush(r, r->sosbeg, static_cast<int>(r->sosind.n), 51);
  if (!rc) rc = lppush(r, r->conebeg, static_cast<int>(r->coneind.n), 51);
  if (!rc) rc = lppush(r, r->pwlbeg, r->pwlx.n, 51);
  if (!rc) rc = lppush(r, r->mobeg, r->moind.n, 5);
  if (!rc) rc = lppush(r, r->gcintbeg, r->gcint.n, 51);
  if (!rc) rc = lppush(r, r->gcdblbeg, r->gcdbl.n, 51);
  for (int l = 0; !rc && l < LP_NUMSCEN; l++) rc = lppush(r, r->scenbeg[l], r->scenind[l].n, 50);
  return rc;
}

// Groups repeated columns and drops small values in every row, moving the
// rows together; warns for the first rows of each kind and in total.
void cleanrows(LpReader *r) {
  // Compacts the rows in place: out is the next free position and never passes the row being read,
  // since grouping only shrinks a row. If the first of two rows shrinks from 3 terms to 2, rowbeg
  // {0, 3, 5} becomes {0, 2, 4}.
  int64_t m = r->rowsense.n, out = 0;
  int64_t repeated = 0, cancelled = 0, small = 0;
  int rowsrep = 0, rowssmall = 0;
  for (int64_t i = 0; i < m; i++) {
    int64_t from = r->rowbeg[i], cnt = r->rowbeg[i + 1] - from;
    LpGrouped g;
    if (cnt > 0) {
      g = lpgroupterms(r, r->rowind.p + from, r->rowval.p + from, &cnt);
      // Source and target may overlap once an earlier row has shrunk, hence memmove.
      std::memmove(r->rowind.p + out, r->rowind.p + from, sizeof(int) * static_cast<size_t>(cnt));
      std::memmove(r->rowval.p + out, r->rowval.p + from, sizeof(double) * static_cast<size_t>(cnt));
    }
    // The new begin may be stored only now that from and cnt are taken from the old ones. The next
    // row's old begin, at i + 1, is still untouched when the next pass needs it.
    r->rowbeg[i] = out;
    out += cnt;
    const char *name = r->rowname[i] ? r->rowname[i] : "";
    // The counter moves only for rows that have repeats, so the limit applies to affected rows,
    // not to row numbers. The tenth such row also prints the note that further ones are skipped.
    if (g.repeated > 0 && ++rowsrep <= WARN_ROWS) {
      logprintf(r->env,
                "Warning: row %d (name \"%s\") contains %d repeated variable(s) in constraints, grouped them, %d "
                "cancellation\n",
                static_cast<int>(i), name, g.repeated, g.cancelled);
      if (rowsrep == WARN_ROWS) logprintf(r->env, "skipping further warning of this kind\n");
    }
    if (g.small > 0 && ++rowssmall <= WARN_ROWS) {
      logprintf(r->env, "Warning: row %d (name \"%s\") contains %d small (<= %g) coefficient(s), ignored\n",
                static_cast<int>(i), name, g.small, r->zero);
      if (rowssmall == WARN_ROWS) logprintf(r->env, "skipping further warning of this kind\n");
    }
    repeated += g.repeated;
    cancelled += g.cancelled;
    small += g.small;
  }
  // The end mark and both lengths must shrink together, because transpose takes the number of
  // nonzeros from rowind.n and the row ranges from rowbeg.
  r->rowbeg[m] = out;
  r->rowind.n = r->rowval.n = out;
  if (repeated > 0)
    logprintf(r->env, "Warning: lp file contains %d repeated variable(s) in constraints, grouped them, %d cancellation\n",
              static_cast<int>(repeated), static_cast<int>(cancelled));
  if (small > 0)
    logprintf(r->env, "Warning: lp file contains %d small (<= %g) coefficient(s), ignored\n", static_cast<int>(small),
              r->zero);
}

// Quadratic terms with their pairs ordered, repeats summed, zero sums gone;
// each quadratic constraint's range separately.
int mergequadratic(LpReader *r) {
  // mergeqterms gets n by address and leaves the merged count there; all three parallel lists are
  // then cut to it.
  int64_t n = r->qobjval.n;
  if (n > 0 && mergeqterms(r->env, &n, r->qobjrow.p, r->qobjcol.p, r->qobjval.p)) return LP_NOMEM;
  r->qobjrow.n = r->qobjcol.n = r->qobjval.n = n;
  int64_t out = 0, nq = r->qcsense.n;
  for (int64_t q = 0; q < nq; q++) {
    int64_t from = r->qcquadbeg[q], cnt = r->qcquadbeg[q + 1] - from;
    if (cnt > 0 && mergeqterms(r->env, &cnt, r->qcqrow.p + from, r->qcqcol.p + from, r->qcqval.p + from))
      return LP_NOMEM;
    // Stored before the skip below, so that a constraint without quadratic terms still gets a
    // valid empty range at the current write position.
    r->qcquadbeg[q] = out;
    if (cnt == 0) continue;
    std::memmove(r->qcqrow.p + out, r->qcqrow.p + from, sizeof(int) * static_cast<size_t>(cnt));
    std::memmove(r->qcqcol.p + out, r->qcqcol.p + from, sizeof(int) * static_cast<size_t>(cnt));
    std::memmove(r->qcqval.p + out, r->qcqval.p + from, sizeof(double) * static_cast<size_t>(cnt));
    out += cnt;
  }
  r->qcquadbeg[nq] = out;
  return 0;
}

// ---------------------------------------------------------------------------
// The load.

struct Columnwise {
  // Owns the four arrays of the column-wise matrix. The destructor returns them to env, so load
  // can leave at any point, also after transpose got only some of them.
  Env *env;
  int64_t *beg = nullptr;
  int *len = nullptr;
  int *ind = nullptr;
  double *val = nullptr;
  ~Columnwise() {
    envfree(env, beg);
    envfree(env, len);
    envfree(env, ind);
    envfree(env, val);
  }
};

// A counting sort by column: count the entries, turn the counts into begins, then place the
// entries. Row 0 with columns 0 and 2 and row 1 with column 0 give len {2, 0, 1}, beg {0, 2, 2, 3}
// and ind {0, 1, 0}. As rows are taken in order, row indices ascend within a column.
int transpose(LpReader *r, Columnwise *c) {
  int64_t n = r->colname.n, m = r->rowsense.n, nz = r->rowind.n;
  c->beg = envzalloc<int64_t>(r->env, static_cast<size_t>(n) + 1);
  c->len = envzalloc<int>(r->env, static_cast<size_t>(n) + 1);
  c->ind = envalloc<int>(r->env, static_cast<size_t>(nz) + 1);
  c->val = envalloc<double>(r->env, static_cast<size_t>(nz) + 1);
  if (!c->beg || !c->len || !c->ind || !c->val) return LP_NOMEM;
  for (int64_t k = 0; k < nz; k++) c->len[r->rowind[k]]++;
  for (int64_t j = 0; j < n; j++) c->beg[j + 1] = c->beg[j] + c->len[j];
  // The lengths are cleared and serve as fill positions during the last pass, which brings them
  // back to the same counts.
  for (int64_t j = 0; j < n; j++) c->len[j] = 0;
  for (int64_t i = 0; i < m; i++) {
    for (int64_t k = r->rowbeg[i]; k < r->rowbeg[i + 1]; k++) {
      int j = r->rowind[k];
      int64_t at = c->beg[j] + c->len[j]++;
      c->ind[at] = static_cast<int>(i);
      c->val[at] = r->rowval[k];
    }
  }
  return 0;
}

// Needs the rows already cleaned and the quadratic objective merged. Passes only linear rows,
// bounds, types, names and the objective; the other parts are left to addall. The column-wise copy
// lives until this returns.
int load(LpReader *r, Model **modelP) {
  Columnwise c{r->env};
  int rc = transpose(r, &c);
  if (rc) return rc;
  int n = static_cast<int>(r->colname.n), m = static_cast<int>(r->rowsense.n);
  // An infinite or huge right-hand side becomes the limit, so 1e200 is loaded as 1e100 and
  // negative infinity as -1e100.
  for (int i = 0; i < m; i++) r->rowrhs[i] = std::fmax(-RHS_LIMIT, std::fmin(RHS_LIMIT, r->rowrhs[i]));
  rc = loadmodelwarn(r->env, modelP, 1, 1, r->modelname, n, m, r->objsense, 0.0, r->obj.p, r->rowsense.p,
                     r->rowrhs.p, c.beg, c.len, c.ind, c.val, r->lb.p, r->ub.p, r->vtype.p,
                     static_cast<int>(r->qobjval.n), r->qobjrow.p, r->qobjcol.p, r->qobjval.p, r->colname.p,
                     r->rowname.p, 1);
  return rc;
}

// ---------------------------------------------------------------------------
// Additions through the model calls.

struct Adder {
  // What the add functions share: the reader's lists and one model under two types, since the TVK
  // calls take the handle h while the internal calls take model. Each function sets added before
  // its first call, and addall runs the model update only if one did.
  LpReader *r;
  Model *model;
  TVKmodel *h;
  bool added = false;
};

// An empty name is passed on as null, so that callees see a single form of "no name".
const char *nameor(const char *name) { return name && name[0] ? name : nullptr; }

int addsos(Adder &a) {
  LpReader *r = a.r;
  int n = static_cast<int>(r->sostype.n);
  if (n == 0) return 0;
  a.added = true;
  return TVKaddsos(a.h, n, static_cast<int>(r->sosind.n), r->sostype.p, r->sosbeg.p, r->sosind.p, r->soswt.p);
}

int addcones(Adder &a) {
  LpReader *r = a.r;
  // Cones have no other list to count by, so the number comes from the begins, less the end entry
  // of closelists: {0, 3, 5} means two cones, of 3 and 2 members.
  int64_t n = r->conebeg.n - 1;
  for (int64_t k = 0; k < n; k++) {
    a.added = true;
    int rc = TVKaddcone(a.h, r->conebeg[k + 1] - r->conebeg[k], r->coneind.p + r->conebeg[k]);
    if (rc) return rc;
  }
  return 0;
}

int addqconstrs(Adder &a) {
  LpReader *r = a.r;
  // One call per constraint. The linear and the quadratic terms have separate begins, and either
  // range may be empty.
  for (int64_t q = 0; q < r->qcsense.n; q++) {
    int64_t lb = r->qclinbeg[q], qb = r->qcquadbeg[q];
    a.added = true;
    int rc = TVKaddqconstr(a.h, static_cast<int>(r->qclinbeg[q + 1] - lb), r->qclind.p + lb, r->qclval.p + lb,
                           static_cast<int>(r->qcquadbeg[q + 1] - qb), r->qcqrow.p + qb, r->qcqcol.p + qb,
                           r->qcqval.p + qb, r->qcsense[q], r->qcrhs[q], r->qcname[q]);
    if (rc) return rc;
  }
  return 0;
}

int addpwl(Adder &a) {
  LpReader *r = a.r;
  for (int64_t k = 0; k < r->pwlvar.n; k++) {
    int64_t b = r->pwlbeg[k];
    a.added = true;
    int rc = TVKsetpwlobj(a.h, r->pwlvar[k], static_cast<int>(r->pwlbeg[k + 1] - b), r->pwlx.p + b, r->pwly.p + b);
    if (rc) return rc;
  }
  return 0;
}

// The terms of objective i sorted by column, equal columns added up.
int64_t objterms(LpReader *r, int64_t i) {
  // Merges in place after sorting, so equal columns are neighbours: (3, 1.0), (1, 2.0), (3, 4.0)
  // becomes (1, 2.0), (3, 5.0) with result 2. mobeg is not adjusted, so entries past the returned
  // count are leftovers and callers must keep that count. A sum of zero stays as a term.
  int64_t b = r->mobeg[i], n = r->mobeg[i + 1] - b;
  int *ind = r->moind.p + b;
  double *val = r->moval.p + b;
  sortintdbl(n, ind, val);
  int64_t out = 0;
  for (int64_t k = 0; k < n; k++) {
    if (out > 0 && ind[out - 1] == ind[k]) {
      val[out - 1] += val[k];
      continue;
    }
    ind[out] = ind[k];
    val[out++] = val[k];
  }
  return out;
}

// Creates the objectives first, then selects each through ObjNumber on the model's own environment
// before setting its ObjN attributes. counts[i] receives the merged number of terms, which
// objconstants needs later.
int addobjectives(Adder &a, int64_t *counts) {
  LpReader *r = a.r;
  int64_t k = r->moname.n;
  if (k == 0) return 0;
  a.added = true;
  int rc = TVKsetintattr(a.h, "NumObj", static_cast<int>(k));
  Env *own = a.model->env;
  for (int64_t i = 0; !rc && i < k; i++) {
    own->ObjNumber = static_cast<int>(i);
    int64_t n = counts[i] = objterms(r, i);
    int64_t b = r->mobeg[i];
    if (n > 0) rc = TVKsetdblattrlist(a.h, "ObjN", static_cast<int>(n), r->moind.p + b, r->moval.p + b);
    if (!rc) rc = TVKsetstrattr(a.h, "ObjNName", r->moname[i]);
    if (!rc) rc = TVKsetintattr(a.h, "ObjNPriority", r->mopri[i]);
    if (!rc) rc = TVKsetdblattr(a.h, "ObjNWeight", r->moweight[i]);
    if (!rc) rc = TVKsetdblattr(a.h, "ObjNAbsTol", r->moabstol[i]);
    if (!rc) rc = TVKsetdblattr(a.h, "ObjNRelTol", r->moreltol[i]);
  }
  // The loop also ends here after an error, so the selection goes back to objective 0 in either
  // case.
  own->ObjNumber = 0;
  return rc;
}

// Indexed by -2 - code: -2 gives '=', -3 gives '<' and -4 gives '>'. nonlinearcode must accept a
// code first, or the index leaves the array.
const char SENSES[] = {'=', '<', '>'};

bool nonlinearcode(int code) { return code >= -4 && code <= -2; }

// An NL expression: the opcodes and parents are stored in pairs.
int addnl(Adder &a, const char *name, const int *I, int64_t ni, const double *D) {
  // Layout written by the reader: resultant, FuncNonlinear, number of nodes, then opcode and
  // parent for each node. Three nodes therefore take 9 integers, which the next check enforces
  // before anything is copied.
  int res = I[0], code = I[1], nodes = I[2];
  if (3 + 2 * static_cast<int64_t>(nodes) != ni) return TVK_ERROR_INVALID_ARGUMENT;
  Env *env = a.r->env;
  // One block holds both arrays, opcodes in the first half and parents in the second, so a single
  // guard frees them.
  int *ops = envalloc<int>(env, 2 * static_cast<size_t>(nodes) + 1);
  EnvGuard g(env, ops);
  if (!ops) return LP_NOMEM;
  int *parents = ops + nodes;
  for (int k = 0; k < nodes; k++) {
    ops[k] = I[3 + 2 * k];
    parents[k] = I[4 + 2 * k];
  }
  if (nonlinearcode(code)) return addnlconstr(a.model, name, GC_NL, SENSES[-2 - code], res, -1, nodes, ops, D, 0.0);
  return TVKaddgenconstrNL(a.h, name, res, nodes, ops, D, parents);
}

// A function constraint; POLY coefficients become dense from the highest
// power down.
int addfunc(Adder &a, const char *name, int type, const int *I, const double *D) {
  int res = I[0], arg = I[1], pieces = I[2], nonlinear = I[3];
  double *coef = nullptr;
  int ncoef = 0;
  Env *env = a.r->env;
  if (type == GC_POLY) {
    int nterms = I[4];
    // The reader only accepts decreasing exponents, so the first one, I[5], is the degree.
    // Exponents 3, 1, 0 with coefficients 2, -1, 5 give the dense array {2, 0, -1, 5}; the zeroed
    // allocation fills the missing power.
    ncoef = nterms > 0 ? I[5] + 1 : 0;
    coef = envzalloc<double>(env, static_cast<size_t>(ncoef) + 1);
    if (!coef) return LP_NOMEM;
    for (int t = 0; t < nterms; t++) coef[I[5] - I[5 + t]] = D[5 + t];
  }
  EnvGuard g(env, coef);
  if (nonlinearcode(nonlinear))
    return addnlconstr(a.model, name, type, SENSES[-2 - nonlinear], res, arg, ncoef, nullptr, coef, D[0]);
  return addgenconstrfunc(a.model, name, arg, res, type, ncoef, coef, pieces, D[0], D[1], D[2], D[3], nonlinear);
}

int addgenconstr(Adder &a, int64_t g) {
  LpReader *r = a.r;
  // I[0] is the resultant for the types read from the general constraints section. In the operand
  // list types the operands follow from I[1], which is why their number is len - 1.
  const int *I = r->gcint.p + r->gcintbeg[g];
  const double *D = r->gcdbl.p + r->gcdblbeg[g];
  int64_t ni = r->gcintbeg[g + 1] - r->gcintbeg[g];
  int len = static_cast<int>(ni);
  const char *name = nameor(r->gcname[g]);
  double c = r->gcconst[g];
  TVKmodel *h = a.h;
  a.added = true;
  switch (r->gctype[g]) {
    case GC_MAX: return TVKaddgenconstrMax(h, name, I[0], len - 1, I + 1, c);
    case GC_MIN: return TVKaddgenconstrMin(h, name, I[0], len - 1, I + 1, c);
    case GC_ABS: return TVKaddgenconstrAbs(h, name, I[0], I[1]);
    case GC_AND: return TVKaddgenconstrAnd(h, name, I[0], len - 1, I + 1);
    case GC_OR: return TVKaddgenconstrOr(h, name, I[0], len - 1, I + 1);
    case GC_NORM: return TVKaddgenconstrNorm(h, name, I[0], len - 1, I + 1, c);
    case GC_NL: return addnl(a, name, I, ni, D);
    case GC_INDICATOR:
      return TVKaddgenconstrIndicator(h, name, I[0], static_cast<int>(D[0]), len - 1, I + 1, D + 1, r->gcsense[g], c);
    // The integers are resultant, argument and number of points, and the call wants the argument
    // first. D holds all x values and then all y values, so with 3 points the y values begin at D
    // + 3.
    case GC_PWL: return TVKaddgenconstrPWL(h, name, I[1], I[0], I[2], D, D + I[2]);
    default: return addfunc(a, name, r->gctype[g], I, D);
  }
}

int addgenconstrs(Adder &a) {
  for (int64_t g = 0; g < a.r->gctype.n; g++) {
    int rc = addgenconstr(a, g);
    if (rc) return rc;
  }
  return 0;
}

int addlazy(Adder &a) {
  LpReader *r = a.r;
  if (!r->haslazy || r->rowsense.n == 0) return 0;
  a.added = true;
  // Sends a value for every row, the ordinary ones included, so rowlazy must be as long as the row
  // list whenever haslazy is set.
  return TVKsetintattrarray(a.h, "Lazy", 0, static_cast<int>(r->rowsense.n), r->rowlazy.p);
}

int addscenarios(Adder &a) {
  LpReader *r = a.r;
  int64_t k = r->scenname.n;
  if (k == 0) return 0;
  // The order must match the numbering of the scenind and scenval lists, as l indexes all of them.
  static const char *const attrs[LP_NUMSCEN] = {"ScenNObj", "ScenNRHS", "ScenNLB", "ScenNUB"};
  a.added = true;
  int rc = TVKsetintattr(a.h, "NumScenarios", static_cast<int>(k));
  Env *own = a.model->env;
  for (int64_t s = 0; !rc && s < k; s++) {
    own->ScenarioNumber = static_cast<int>(s);
    rc = TVKsetstrattr(a.h, "ScenNName", r->scenname[s]);
    for (int l = 0; !rc && l < LP_NUMSCEN; l++) {
      int64_t b = r->scenbeg[l][s], n = r->scenbeg[l][s + 1] - b;
      if (n > 0)
        rc = TVKsetdblattrlist(a.h, attrs[l], static_cast<int>(n), r->scenind[l].p + b, r->scenval[l].p + b);
    }
  }
  own->ScenarioNumber = 0;
  return rc;
}

// ---------------------------------------------------------------------------
// Objective constants.

// A pseudo-variable of an objective constant: no linear-row entry, both
// bounds 1.
bool fixedatone(const ProblemData *pd, int j) { return pd->vlen[j] == 0 && pd->lb[j] == 1.0 && pd->ub[j] == 1.0; }

// "Constant" followed by the objective's position.
bool constantof(const char *name, int64_t i) {
  // Plain "Constant" is refused here; it counts only in a file with a single objective.
  // "Constant2" belongs to objective 2. The test on end keeps "Constantx" out of objective 0,
  // because a text without a number converts to 0.
  if (std::strlen(name) <= 8 || std::strncmp(name, "Constant", 8) != 0) return false;
  const char *end = nullptr;
  double v = lpstrtod(name + 8, &end);
  return end != name + 8 && v == static_cast<double>(i);
}

// Needs the pending changes applied, since it tests the columns in the model's problem data.
// Reader and model still number the columns alike at this point, so j indexes both.
int objconstants(Adder &a, const int64_t *counts) {
  LpReader *r = a.r;
  const ProblemData *pd = a.model->pdata;
  Env *env = r->env;
  int n = pd->numvars;
  int *del = envalloc<int>(env, static_cast<size_t>(n) + 1);
  EnvGuard g(env, del);
  if (!del) return LP_NOMEM;
  int ndel = 0, rc = 0;
  if (r->moname.n == 0) {
    for (int j = 0; j < n; j++) {
      // With one objective the first matching column ends the search: the term "5 Constant" sets
      // ObjCon to 5 and its column is deleted.
      if (!fixedatone(pd, j) || std::strcmp(r->colname[j], "Constant") != 0) continue;
      rc = TVKsetdblattr(a.h, "ObjCon", r->obj[j]);
      del[ndel++] = j;
      break;
    }
  } else {
    Env *own = a.model->env;
    for (int64_t i = 0; !rc && i < r->moname.n; i++) {
      own->ObjNumber = static_cast<int>(i);
      int64_t b = r->mobeg[i];
      for (int64_t k = 0; !rc && k < counts[i]; k++) {
        int j = r->moind[b + k];
        if (!fixedatone(pd, j) || !constantof(r->colname[j], i)) continue;
        rc = TVKsetdblattr(a.h, "ObjNCon", r->moval[b + k]);
        // del cannot overflow: a name matches one objective position only, and objterms left each
        // column once per objective, so a column is entered at most once.
        del[ndel++] = j;
      }
    }
    own->ObjNumber = 0;
  }
  if (rc || ndel == 0) return rc;
  // Deletion waits until the searches are over, because it would shift the column indices they and
  // the reader's lists use.
  if ((rc = TVKdelvars(a.h, ndel, del))) return rc;
  return TVKupdatemodel(a.h);
}

// Stops after the first such name, so a file draws this warning once. Only the beginning of the
// name has to read as a number, so "3x" counts too.
void numericnames(LpReader *r, Model *model) {
  const ProblemData *pd = model->pdata;
  for (int j = 0; pd->varnames && j < pd->numvars; j++) {
    if (!pd->varnames[j] || !lpnumberlike(pd->varnames[j])) continue;
    logprintf(r->env, "Warning: Numeric variable name in LP file ('%s') - often the result\n", pd->varnames[j]);
    logprintf(r->env, "         of a constant term in the left-hand side of a constraint.\n");
    logprintf(r->env, "\n");
    return;
  }
}

// The order matters at the end: addobjectives fills counts, the update applies what was added, and
// objconstants uses both. The earlier steps pass column indices of the file, so they have to
// precede the deletion of columns.
int addall(Adder &a) {
  int64_t *counts = envzalloc<int64_t>(a.r->env, static_cast<size_t>(a.r->moname.n) + 1);
  EnvGuard g(a.r->env, counts);
  if (!counts) return LP_NOMEM;
  int rc = addsos(a);
  if (!rc) rc = addcones(a);
  if (!rc) rc = addqconstrs(a);
  if (!rc) rc = addpwl(a);
  if (!rc) rc = addobjectives(a, counts);
  if (!rc) rc = addgenconstrs(a);
  if (!rc) rc = addlazy(a);
  if (!rc) rc = addscenarios(a);
  if (!rc && a.added) rc = TVKupdatemodel(a.h);
  if (!rc) rc = objconstants(a, counts);
  return rc;
}

}  // namespace

int lpbuildmodel(LpReader *r, Model **modelP) {
  *modelP = nullptr;
  // The end entries come first because cleanrows and mergequadratic read one begin past the last
  // item. Both must finish before load, which takes the merged lists.
  int rc = closelists(r);
  if (rc) return rc;
  cleanrows(r);
  if ((rc = mergequadratic(r))) return rc;
  Model *model = nullptr;
  if ((rc = load(r, &model))) return rc == TVK_ERROR_OUT_OF_MEMORY ? LP_NOMEM : takemodelerror(r->env, nullptr, rc);
  Adder a{r, model, reinterpret_cast<TVKmodel *>(model)};
  if ((rc = addall(a))) {
    // The error is taken over while the model still exists, as its environment holds the message;
    // the model is freed after that and *modelP stays null.
    if (rc != LP_NOMEM) takemodelerror(r->env, model->env, rc);
    freemodelinternal(&model);
    return rc;
  }
  numericnames(r, model);
  *modelP = model;
  return 0;
}

}  // namespace tvk
