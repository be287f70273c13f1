/*
 * Describes a model as a nonlinear program: its sizes, bounds, entry counts and starting point,
 * and how far a given point violates it. Rows are laid out in the same order as in the evaluation
 * functions, and the counts must match the entries those write. A caller can ask nlpgetshape for
 * the sizes with null arrays first and for the contents in a second call, as nlpmaxviolation does.
 * Drawing a start advances the model's random state.
 */
#include "nonlinear/nlpform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlderiv.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Bounds of this size or beyond count as absent.
constexpr double INF = 1e30;
constexpr double UNDEFINED = 1e101;
constexpr double NO_VALUE = 1e100;

int numrows(const ProblemData *pd) {
  return pd->numconstrs + pd->numcones + pd->numqconstrs + pd->numbilinear + pd->numnlconstrs;
}

bool isfunctype(const NlConstr *rec) { return nlconstrtype(rec) != NLTYPE_EXPR; }

int64_t linearnnz(const ProblemData *pd) {
  int64_t nz = 0;
  for (int j = 0; j < pd->numvars; j++) nz += pd->vlen[j];
  return nz;
}

int64_t conemembers(const ProblemData *pd) { return pd->numcones > 0 ? pd->conebeg[pd->numcones] : 0; }

int64_t qcquadterms(const ProblemData *pd) { return pd->numqconstrs > 0 ? pd->qcqbeg[pd->numqconstrs] : 0; }

// Jacobian entries of the quadratic constraints: the linear terms, 2 per
// off-diagonal and 1 per diagonal quadratic term.
int64_t qcjacnnz(const ProblemData *pd) {
  if (pd->numqconstrs == 0) return 0;
  int64_t nz = pd->qclbeg[pd->numqconstrs];
  // Three linear terms plus x^2 and xy make 3 + 1 + 2 = 6 entries, matching what productjac
  // writes.
  for (int64_t t = 0; t < qcquadterms(pd); t++) nz += pd->qcqrow[t] == pd->qcqcol[t] ? 1 : 2;
  return nz;
}

int64_t bilinjacnnz(const ProblemData *pd) {
  if (pd->numbilinear == 0) return 0;
  int64_t nz = pd->bilinbeg[pd->numbilinear];
  for (int k = 0; k < pd->numbilinear; k++) nz += pd->bilinvar1[k] == pd->bilinvar2[k] ? 1 : 2;
  return nz;
}

// Function-type records have fixed counts, two Jacobian entries and one Hessian entry; expression
// records are counted from the derivative data.
int numfuncrecords(const ProblemData *pd) {
  int c = 0;
  for (int k = 0; k < pd->numnlconstrs; k++) c += isfunctype(pd->nlconstrs[k]);
  return c;
}

void counts(const ProblemData *pd, int64_t *jacnnz, int64_t *hessnnz) {
  int funcs = numfuncrecords(pd);
  const NlDerivData *dd = pd->nlderiv;
  *jacnnz = linearnnz(pd) + conemembers(pd) + qcjacnnz(pd) + bilinjacnnz(pd) + 2 * int64_t{funcs} +
            nlderivjacnnz(dd);
  *hessnnz = pd->numqnz + conemembers(pd) + qcquadterms(pd) + pd->numbilinear + funcs + nlderivhessnnz(dd);
}

// Bounds of a row with sense s and right-hand side b: '=' both sides b,
// '<' an upper side, any other sense a lower side.
void sidesof(char s, double b, double *lo, double *up) {
  *lo = s == '<' ? -INF : b;
  *up = s == '=' || s == '<' ? b : INF;
}

// Linear rows are '<' or '=' rows; a '>' row held negated (the problem
// data marks that) is a '<' row too. One held as given keeps its sense.
void linearsides(const ProblemData *pd, int i, double *lo, double *up) {
  char s = pd->sense[i];
  // With right-hand side 4, a '>' row and marker 0 the sides are [4, 1e30]; with the marker set
  // they are [-1e30, 4].
  if (s != '=' && !(s == '>' && pd->gtmarker == 0)) s = '<';
  sidesof(s, pd->rhs[i], lo, up);
}

void rowbounds(const ProblemData *pd, double *lo, double *up) {
  // One row index runs through all blocks, so the loops must keep the evaluation's block order.
  int r = 0;
  for (int i = 0; i < pd->numconstrs; i++, r++) linearsides(pd, i, lo + r, up + r);
  for (int k = 0; k < pd->numcones; k++, r++) lo[r] = -INF, up[r] = 0;
  for (int k = 0; k < pd->numqconstrs; k++, r++) sidesof(pd->qcsense[k], pd->qcrhs[k], lo + r, up + r);
  for (int k = 0; k < pd->numbilinear; k++, r++) sidesof(pd->bilinsense[k], pd->bilinrhs[k], lo + r, up + r);
  for (int k = 0; k < pd->numnlconstrs; k++, r++) lo[r] = up[r] = 0;
}

// A start shorter than the column count is ignored as a whole.
const WarmStart *primalstart(const Model *model, int ncols) {
  const WarmStart *ws = model->warmstart;
  return ws && ws->start && ws->count >= ncols ? ws : nullptr;
}

// A warm-start value moved at least the safety distance s inside its
// bounds (to the midpoint when the box is narrower than that); undefined
// values get a random start.
double safestart(RandState *rand, double v, double lb, double ub, double s) {
  if (v == UNDEFINED) return randstartvalue(rand, lb, ub);
  double mid = (lb + ub) / 2;
  // With distance 0.5, a value of 0.1 in [0, 10] moves to 0.5; in [0, 0.4] the midpoint 0.2 is
  // used, since 0.5 would lie outside.
  if (v < lb + s) return std::min(lb + s, mid);
  if (v > ub - s) return std::max(ub - s, mid);
  return v;
}

void startpoint(Model *model, const double *lb, const double *ub, double *start) {
  int n = model->pdata->numvars;
  RandState rand{model->randstate};
  const WarmStart *ws = primalstart(model, n);
  double s = model->env->TORV_PAR_NLBARSAFE;
  for (int j = 0; j < n; j++)
    start[j] = ws ? safestart(&rand, ws->start[j], lb[j], ub[j], s) : randstartvalue(&rand, lb[j], ub[j]);
  model->randstate = rand.state;
}

// Largest amount by which v leaves [lo, up]; a NaN value is violated by
// 1e100.
double boundviolation(double v, double lo, double up) {
  // Tested first because the comparisons below are false for NaN and would report no violation.
  if (std::isnan(v)) return NO_VALUE;
  double d = 0;
  if (lo > -INF) d = std::max(d, lo - v);
  if (up < INF) d = std::max(d, v - up);
  return d;
}

}  // namespace

void nlpgetshape(Model *model, int *ncols, double *collb, double *colub, double *start, int *nrows, double *rowlo,
                 double *rowup, int64_t *jacnnz, int64_t *hessnnz, double *sense) {
  const ProblemData *pd = model->pdata;
  int n = pd->numvars;
  *ncols = n;
  *nrows = numrows(pd);
  // Sizes and counts are written on each call; start and sense stay untouched when the arrays are
  // missing.
  counts(pd, jacnnz, hessnnz);
  // A caller may hand null for empty row arrays.
  if (!collb || !colub || (*nrows > 0 && (!rowlo || !rowup))) return;
  if (n > 0) {
    std::memcpy(collb, pd->lb, sizeof(double) * static_cast<size_t>(n));
    std::memcpy(colub, pd->ub, sizeof(double) * static_cast<size_t>(n));
  }
  rowbounds(pd, rowlo, rowup);
  if (start) startpoint(model, collb, colub, start);
  if (sense) *sense = pd->modelsense == -1 ? -1.0 : 1.0;
}

double randstartvalue(RandState *rand, double lb, double ub) {
  // Drawn before the test for a fixed column, so such a column uses up a random number too. A draw
  // from 0 to 1 gives c from -1 to 1.
  double c = 1 - 2 * randdbl(rand);
  if (lb == ub) return lb;
  bool lfin = lb > -INF, ufin = ub < INF;
  // A column without bounds starts at c itself.
  double z = 0, h = 1;
  if (lfin && !ufin) {
    // A lower bound of 0 gives centre 1 and spread 0.1; a bound of -50 gives centre -1 and a
    // spread of 4.9, later cut to 1.
    z = std::max(lb + 1, -1.0);
    h = 0.1 * (z - lb);
  } else if (!lfin && ufin) {
    z = std::min(ub - 1, 1.0);
    h = 0.1 * (ub - z);
  } else if (lfin && ufin) {
    // The centre is the midpoint, but at most 10 from the bound nearer zero, or within -10 to 10
    // when the box spans zero. For [2, 100] it is 12 with spread 1.
    double mid = (lb + ub) / 2;
    if (ub <= 0)
      z = std::max(mid, ub - 10);
    else if (lb >= 0)
      z = std::min(mid, lb + 10);
    else
      z = clampto(mid, -10, 10);
    h = 0.1 * std::min(ub - z, z - lb);
  }
  return z + c * std::min(h, 1.0);
}

int nlpmaxviolation(Model *model, const double *x, double *rowviol, double *colviol) {
  *rowviol = *colviol = NO_VALUE;
  int n = 0, m = 0;
  int64_t jac = 0, hess = 0;
  nlpgetshape(model, &n, nullptr, nullptr, nullptr, &m, nullptr, nullptr, &jac, &hess, nullptr);
  // One block holds both column bounds, both row bounds and the row values: with 4 columns and 3
  // rows 17 doubles, starting at 0, 4, 8, 11 and 14.
  size_t need = 2 * static_cast<size_t>(n) + 3 * static_cast<size_t>(m);
  double *scratch = envalloc<double>(model->env, std::max<size_t>(need, 1));
  if (!scratch) return TVK_ERROR_OUT_OF_MEMORY;
  double *lb = scratch, *ub = lb + n, *lo = ub + n, *up = lo + m, *g = up + m;
  // No start is requested, so the check leaves the random state alone.
  nlpgetshape(model, &n, lb, ub, nullptr, &m, lo, up, &jac, &hess, nullptr);
  nlpconstrvals(model, m, n, x, g, nullptr);
  double rv = 0, cv = 0;
  // The result is the largest single violation in absolute terms, not a sum.
  for (int i = 0; i < m; i++) rv = std::max(rv, boundviolation(g[i], lo[i], up[i]));
  for (int j = 0; j < n; j++) cv = std::max(cv, boundviolation(x[j], lb[j], ub[j]));
  envfreearray(model->env, scratch);
  *rowviol = rv;
  *colviol = cv;
  return 0;
}

}  // namespace tvk
