// Slacks and violations of a point, the feasibility test and the rounding
// of near-integral solutions.
#include "env/quality.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "env/env.h"
#include "env/qualitywork.h"
#include "env/rowmatrix.h"
#include "lp/pwapi.h"
#include "lp/solrec.h"
#include "model/callback.h"
#include "model/dynrows.h"
#include "model/gceval.h"
#include "model/model.h"
#include "nonlinear/nlquery.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "torvek_c.h"

namespace tvk {

// ---- Shared helpers ---------------------------------------------------------

// The optimality system of a quadratic model (its working data) is solved
// in the model's own columns and rows, which the measures evaluate.
ProblemData *evalpdata(Model *model) { return model->pdata; }

// A column without pieces gives count 0 and null pointers, so callers must test count before they
// read slope, icpt or end. Otherwise the pointers lead into the shared piece arrays of the problem
// data, shifted to the first piece of column j; nothing is copied.
PwlColumn pwlcolumn(const ProblemData *pd, int j) {
  if (pd->pwlstate <= 0 || !pd->pwlwork[PWL_PIECECNT] || pd->pwlwork[PWL_PIECECNT][j] <= 0) return {0, 0, 0, 0};
  int b = pd->pwlwork[PWL_PIECEBEG][j];
  return {pd->pwlwork[PWL_PIECECNT][j], pd->pieceslope + b, pd->pieceicpt + b, pd->pieceend + b};
}

// The entries of end are the upper ends of the pieces, and a value equal to an end belongs to the
// piece that ends there. With three pieces and ends 1 and 3 for the first two, u = 1 gives piece
// 0, u = 2 gives piece 1 and u = 5 gives piece 2. The end of the last piece is not consulted, so
// larger values stay in it.
int pwlpieceat(const PwlColumn &c, double u) {
  int k = 0;
  while (k + 1 < c.count && c.end[k] < u) k++;
  return k;
}

// A vertical piece has no finite value away from its end.
double pwlpieceval(const PwlColumn &c, int k, double u) {
  if (c.slope[k] >= 1e30) return 1e100;
  return c.slope[k] * u + c.icpt[k];
}

// The activity must be in the stored scale, like rhs; the division by the row factor takes the
// scaling out. The sign is still that of the stored row, so callers flip it for negated rows
// themselves.
double storedrowslack(const ProblemData *pd, int i, double activity) {
  return (pd->rhs[i] - activity) / rowfactor(pd, i);
}

namespace {

// Finite and far above usual tolerances, so the comparisons that a NaN would fail work as for an
// ordinary large violation.
constexpr double NAN_VIOLATION = 1e100;

// The largest value met so far with its index; a measure with a stop
// threshold reports the first value above it.
struct Worst {
  double value = 0.0;
  int index = -1;
  double stop = DBL_MAX;
  bool stopped = false;
  bool qcnoise = false;  // quadratic constraints net of their rounding error
  // True when the caller is to return now. A value that is no number
  // comes from a point that is no number: it must not pass as satisfied.
  bool add(double v, int i) {
    if (std::isnan(v)) v = NAN_VIOLATION;
    // Strict comparison: the first of equal values keeps its index, and a zero or negative value
    // leaves index at -1. Measures may therefore hand in negative values for satisfied
    // constraints.
    if (v > value) {
      value = v;
      index = i;
    }
    if (v > stop) {
      value = v;
      index = i;
      stopped = true;
    }
    return stopped;
  }
};

double linearpart(const double *x, int beg, int end, const int32_t *ind, const double *val) {
  double a = 0.0;
  for (int p = beg; p < end; p++) a += val[p] * x[ind[p]];
  return a;
}

// Each stored product counts once with its full coefficient: an entry of value 3 for columns 1 and
// 2 adds 3 x_1 x_2, with no mirrored entry implied. The values of x enter without a column factor,
// unlike in the linear rows.
double qcactivity(const ProblemData *pd, const double *x, int k) {
  double a = linearpart(x, pd->qclbeg[k], pd->qclbeg[k + 1], pd->qclind, pd->qclval);
  for (int p = pd->qcqbeg[k]; p < pd->qcqbeg[k + 1]; p++) a += pd->qcqval[p] * x[pd->qcqrow[p]] * x[pd->qcqcol[p]];
  return a;
}

// Sum of the magnitudes of the terms of quadratic constraint k at x and of
// its right-hand side.
double qcmagnitude(const ProblemData *pd, const double *x, int k) {
  // The right-hand side counts as a term because the violation subtracts it too, and so takes part
  // in the same rounding.
  double a = std::fabs(pd->qcrhs[k]);
  for (int p = pd->qclbeg[k]; p < pd->qclbeg[k + 1]; p++) a += std::fabs(pd->qclval[p] * x[pd->qclind[p]]);
  for (int p = pd->qcqbeg[k]; p < pd->qcqbeg[k + 1]; p++)
    a += std::fabs(pd->qcqval[p] * x[pd->qcqrow[p]] * x[pd->qcqcol[p]]);
  return a;
}

// The square terms x_j^2 of a quadratic constraint as values sqrt(|c|) x_j.
struct Square {
  int pos = -1;
  double root = 0.0;  // sqrt(|c|) |x_j|
};

// Picks among the squares whose coefficient has the wanted sign, comparing roots instead of
// squares: 4 x^2 at x = -3 has root 6. Position -1 tells the caller that there is no such square.
Square largestsquare(const ProblemData *pd, const double *x, int k, bool positive) {
  Square best;
  for (int p = pd->qcqbeg[k]; p < pd->qcqbeg[k + 1]; p++) {
    double c = pd->qcqval[p];
    if (pd->qcqrow[p] != pd->qcqcol[p] || c == 0.0 || (c > 0) != positive) continue;
    double r = std::sqrt(std::fabs(c)) * std::fabs(x[pd->qcqrow[p]]);
    if (best.pos < 0 || r > best.root) best = {p, r};
  }
  return best;
}

// Same selection as largestsquare, but by distance of the root from target, since the square
// nearest in size is the one whose subtraction cancels the most digits.
Square closestsquare(const ProblemData *pd, const double *x, int k, bool positive, double target) {
  Square best;
  for (int p = pd->qcqbeg[k]; p < pd->qcqbeg[k + 1]; p++) {
    double c = pd->qcqval[p];
    if (pd->qcqrow[p] != pd->qcqcol[p] || c == 0.0 || (c > 0) != positive) continue;
    double r = std::sqrt(std::fabs(c)) * std::fabs(x[pd->qcqrow[p]]);
    if (best.pos < 0 || std::fabs(r - target) < std::fabs(best.root - target)) best = {p, r};
  }
  return best;
}

// The activity of quadratic constraint k with the difference of its
// dominant square term and the opposite square closest to it formed as a
// product of a sum and a difference, so that their cancellation loses no
// digits; the plain activity when no square dominates.
double carefulqcactivity(const ProblemData *pd, const double *x, int k) {
  Square pos = largestsquare(pd, x, k, true), neg = largestsquare(pd, x, k, false);
  // Roots up to 1e5 mean squares up to 1e10, where one unit in the last place of a double is about
  // 2e-6. Below that size, or with squares of one sign only, the plain sum is used.
  if (pos.pos < 0 || neg.pos < 0 || std::max(pos.root, neg.root) <= 1e5) return qcactivity(pd, x, k);
  bool positive = pos.root >= neg.root;
  double o = positive ? pos.root : neg.root;
  // With a positive dominant square the pair contributes o^2 - b^2, which is -(b + o)(b - o); with
  // a negative one it contributes b^2 - o^2. For a positive o = 3 and b = 2 the result is -(5)(-1)
  // = 5.
  double sign = positive ? -1.0 : 1.0;
  // This search finds a term, because the test above has established that squares of both signs
  // exist.
  Square b = closestsquare(pd, x, k, !positive, o);
  // Both squares must be left out of the loop below, as the product in the return line adds them
  // back; otherwise they would count twice.
  int skip1 = positive ? pos.pos : neg.pos, skip2 = b.pos;
  double a = linearpart(x, pd->qclbeg[k], pd->qclbeg[k + 1], pd->qclind, pd->qclval);
  for (int p = pd->qcqbeg[k]; p < pd->qcqbeg[k + 1]; p++)
    if (p != skip1 && p != skip2) a += pd->qcqval[p] * x[pd->qcqrow[p]] * x[pd->qcqcol[p]];
  // For roots 100000001 and 100000000 the first square needs more digits than a double holds,
  // while the factored form gives 200000001 exactly.
  return a + sign * (b.root + o) * (b.root - o);
}

double bilinslackof(const ProblemData *pd, const double *x, int k) {
  double lin = linearpart(x, pd->bilinbeg[k], pd->bilinbeg[k + 1], pd->bilinind, pd->bilinval);
  return pd->bilinrhs[k] - lin - pd->bilincoef[k] * x[pd->bilinvar1[k]] * x[pd->bilinvar2[k]];
}

// The first member is the head, and the sum of squares of the others is compared with its square.
// The result is a difference of squares, not of lengths: head 3 with members 3 and 1 gives 10 - 9
// = 1.
double conevio(const ProblemData *pd, const double *x, int k) {
  int b = pd->conebeg[k], e = pd->conebeg[k + 1];
  // An empty cone has no head to read.
  if (e <= b) return 0.0;
  double head = x[pd->coneind[b]], s = 0.0;
  for (int p = b + 1; p < e; p++) s += x[pd->coneind[p]] * x[pd->coneind[p]];
  return std::max(0.0, s - head * head);
}

// ---- Steps of maxbndconstrvio -------------------------------------------------

int rowviolations(Model *model, const ProblemData *pd, const double *x, int skiphidden, Worst &w) {
  int m = pd->numconstrs;
  if (m <= 0) return 0;
  double *slack = envalloc<double>(model->env, static_cast<size_t>(m));
  if (!slack) return TVK_ERROR_OUT_OF_MEMORY;
  // The return code can be passed over: the one failure of computeslack is absent problem data,
  // and pd comes from the same model.
  computeslack(model, x, slack, 1);
  for (int i = 0; i < m; i++) {
    // Hidden rows are passed over without renumbering, so the reported index remains the row
    // number in the problem data.
    if (skiphidden && isdynrowhidden(pd, i)) continue;
    // The slack has been divided by the row factor, and multiplying it back measures the violation
    // in the stored scale. The loop is left by break, not by return, so that the slack array is
    // still freed.
    if (w.add(rowviolation(pd->sense[i], slack[i]) * rowfactor(pd, i), i)) break;
  }
  envfree(model->env, slack);
  return 0;
}

void boundviolations(const ProblemData *pd, const double *x, Worst &w) {
  for (int j = 0; j < pd->numvars; j++) {
    double lb = pd->lb[j], ub = pd->ub[j], v = x[j];
    if (pd->colscale) {
      v /= pd->colscale[j];
    } else if (pd->vtype && pd->vtype[j] == 'B') {
      // A binary column is held to [0, 1] even when its stored bounds are wider: bounds -1 and 5
      // act as 0 and 1.
      lb = std::max(lb, 0.0);
      ub = std::min(ub, 1.0);
    } else if (pd->vtype && (pd->vtype[j] == 'S' || pd->vtype[j] == 'N')) {
      // Zero is an allowed value of semi-continuous and semi-integer columns, so bounds 2 and 10
      // are tested as 0 and 10. The gap between 0 and 2 is measured by semiviolation, as part of
      // the integrality violation.
      lb = std::min(lb, 0.0);
      ub = std::max(ub, 0.0);
    }
    // Bound violations carry index -1. When one of them is the largest, it replaces the index of a
    // row found earlier, so a positive violation with index -1 is a normal result. Bounds of
    // magnitude 1e30 and more count as infinite.
    if (lb > -1e30 && w.add(lb - v, -1)) return;
    if (ub < 1e30 && w.add(v - ub, -1)) return;
  }
}

// Quadratic, bilinear, cone, general and nonlinear constraints, indexed
// after the linear rows.
// The largest violation of a quadratic constraint; with noise, what is left
// within the rounding error of a sum of large terms does not count either:
// a few thousand units in the last place of their size.
void qconstrviolations(const ProblemData *pd, const double *x, bool noise, double *violation, int *index) {
  double best = 0.0;
  int at = -1;
  for (int k = 0; pd && k < pd->numqconstrs; k++) {
    double v = rowviolation(pd->qcsense[k], pd->qcrhs[k] - qcactivity(pd, x, k));
    if (std::isnan(v)) v = NAN_VIOLATION;
    // The careful activity is worked out just for constraints that would raise the maximum, as it
    // takes several more passes over the terms and can only lower the result.
    if (!(v > best)) continue;
    // A large violation may be cancellation noise of two big squares: the
    // careful recomputation decides when it finds less.
    double r = rowviolation(pd->qcsense[k], pd->qcrhs[k] - carefulqcactivity(pd, x, k));
    // When r is no number the comparison fails and v is kept.
    double counted = r < v ? r : v;
    // Terms that add up to a magnitude of 2e10 give an allowance of 0.02. The value is cut at 0
    // and compared with best again below, since it may have fallen under it.
    if (noise && counted > best) counted = std::max(0.0, counted - 1e-12 * qcmagnitude(pd, x, k));
    if (counted > best) {
      best = counted;
      at = k;
    }
  }
  *violation = best;
  *index = at;
}

// Indices run on from group to group: rows, quadratic, bilinear, general, nonlinear. With 10 rows,
// 3 quadratic and 2 bilinear constraints, bilinear constraint 1 is reported as 14 and general
// constraint 0 as 15. A new group must keep these offsets in step.
int otherviolations(Model *model, const ProblemData *pd, const double *x, int includeall, Worst &w) {
  int m = pd->numconstrs, q = pd->numqconstrs, b = pd->numbilinear, g = pd->numgenconstrs;
  double v = 0.0;
  int at = -1;
  // Without includeall, the quadratic constraints of a mixed-integer model count only while
  // MIQCPMethod is 0. Bilinear and nonlinear constraints need includeall, whereas cones and
  // general constraints are measured in either case.
  bool qcskipped = !includeall && ismip(model) && model->env->MIQCPMethod != 0;
  if (q > 0 && !qcskipped) {
    qconstrviolations(pd, x, w.qcnoise, &v, &at);
    // The test of at is needed: with no violated constraint it is -1, and m + at would name the
    // last linear row.
    if (at >= 0 && w.add(v, m + at)) return 0;
  }
  if (b > 0 && includeall) {
    maxbilinearvio(model, x, &v, &at);
    if (at >= 0 && w.add(v, m + q + at)) return 0;
  }
  // Cones have no place in the numbering, so their violations are reported with index -1, like
  // those of bounds.
  for (int k = 0; k < pd->numcones; k++)
    if (w.add(conevio(pd, x, k), -1)) return 0;
  if (g > 0) {
    int rc = maxgenconstrviolation(model, x, &v, &at);
    if (rc) return rc;
    if (at >= 0 && w.add(v, m + q + b + at)) return 0;
  }
  if (pd->numnlconstrs > 0 && includeall) {
    int rc = maxnlconstrviol(model, x, &v, &at);
    if (rc) return rc;
    if (at >= 0 && w.add(v, m + q + b + g + at)) return 0;
  }
  return 0;
}

// Distance of a semi-continuous or semi-integer value from {0} and its
// bound on the far side of 0.
double semiviolation(double x, double lb, double ub) {
  // The smaller of the distance to 0 and the distance to the bound. For bounds 2 and 10, x = 1.5
  // gives min(1.5, 0.5) = 0.5 and x = -1 gives 1. A value past the bound, such as 5, gives -3,
  // which Worst::add ignores.
  if (lb > 1e-10) return std::min(std::fabs(x), lb - std::max(x, 0.0));
  // The mirrored case: with upper bound -2, x = -0.5 gives min(0.5, 1.5) = 0.5, and a positive x =
  // 1 gives 1.
  if (ub < -1e-10) return x < 0 ? std::min(std::fabs(x), x - ub) : std::min(x, -ub);
  // Bounds that reach 0 leave no gap, so the test in boundviolations covers these columns.
  return 0.0;
}

bool isintegral(char t) { return t == 'I' || t == 'B' || t == 'N'; }
// Wider than isintegral: any type letter other than C and S is rounded, not just I, B and N.
bool roundedtype(char t) { return t != 'C' && t != 'S'; }
// Halves round upwards: 2.5 goes to 3 and -2.5 to -2. The rounding in maxintviotol and roundintsol
// uses the same formula, so the three agree.
bool fractional(double v) { return v != std::floor(v + 0.5); }

}  // namespace

// ---- Slacks -------------------------------------------------------------------

int computeslack(Model *model, const double *x, double *slack, int negate) {
  // The slack array first collects the row activities column by column and is then turned into
  // slacks in place. It needs room for numconstrs values and must not overlap x.
  const ProblemData *pd = evalpdata(model);
  if (!pd) return TVK_ERROR_DATA_NOT_AVAILABLE;
  int m = pd->numconstrs;
  for (int i = 0; i < m; i++) slack[i] = 0.0;
  for (int j = 0; j < pd->numvars; j++) {
    // x is given in unscaled units, while the matrix values are stored scaled; the division brings
    // the value to the scale of the column.
    double u = x[j] / colfactor(pd, j);
    if (u == 0.0) continue;
    // The end of a column comes from vlen and not from the start of the next column, so columns
    // need not lie next to each other.
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) slack[pd->vind[e]] += pd->vval[e] * u;
  }
  for (int i = 0; i < m; i++) {
    slack[i] = storedrowslack(pd, i, slack[i]);
    // Rows stored with reversed sign are turned back only on request. A caller that passes 0 for
    // negate gets the slack of the stored row.
    if (negate && negatedrow(pd, i)) slack[i] = -slack[i];
  }
  return 0;
}

int computerowactivity(Model *model, const double *x, double *activity) {
  const ProblemData *pd = evalpdata(model);
  if (!pd) return TVK_ERROR_DATA_NOT_AVAILABLE;
  int m = pd->numconstrs;
  for (int i = 0; i < m; i++) activity[i] = 0.0;
  for (int j = 0; j < pd->numvars; j++) {
    double u = x[j] / colfactor(pd, j);
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) activity[pd->vind[e]] += pd->vval[e] * u;
  }
  for (int i = 0; i < m; i++) {
    // Scaling and sign are both undone here without a switch, unlike in computeslack, where the
    // caller chooses the sign.
    activity[i] /= rowfactor(pd, i);
    if (negatedrow(pd, i)) activity[i] = -activity[i];
  }
  return 0;
}

int computeqcslack(Model *model, const double *x, double *slack) {
  const ProblemData *pd = evalpdata(model);
  if (!pd) return TVK_ERROR_DATA_NOT_AVAILABLE;
  for (int k = 0; k < pd->numqconstrs; k++) slack[k] = pd->qcrhs[k] - qcactivity(pd, x, k);
  return 0;
}

int computebilinslack(Model *model, const double *x, double *slack) {
  const ProblemData *pd = evalpdata(model);
  if (!pd) return TVK_ERROR_DATA_NOT_AVAILABLE;
  for (int k = 0; k < pd->numbilinear; k++) slack[k] = bilinslackof(pd, x, k);
  return 0;
}

// Splits the slack so that slack = rest - coef * x1 * second, with x1 the value of the first
// variable. For right-hand side 10, linear part 4, coefficient 2 and values 1 and 3, rest is 6 and
// slack is 0. Null outputs are skipped.
int bilinslackparts(Model *model, const double *x, int k, double *slack, double *second, double *rest,
                    double *coef) {
  const ProblemData *pd = evalpdata(model);
  if (!pd) return TVK_ERROR_DATA_NOT_AVAILABLE;
  double lin = linearpart(x, pd->bilinbeg[k], pd->bilinbeg[k + 1], pd->bilinind, pd->bilinval);
  if (slack) *slack = bilinslackof(pd, x, k);
  if (second) *second = x[pd->bilinvar2[k]];
  if (rest) *rest = pd->bilinrhs[k] - lin;
  if (coef) *coef = pd->bilincoef[k];
  return 0;
}

// ---- Single constraints ---------------------------------------------------------

int constrvio(Model *model, const double *x, int row, double *violation) {
  *violation = 0.0;
  ProblemData *pd = evalpdata(model);
  if (!pd) return TVK_ERROR_DATA_NOT_AVAILABLE;
  const RowMatrix *r = nullptr;
  // A single row is read from the row-wise matrix, which spares the pass over all columns that
  // computeslack makes.
  int rc = getrowmatrix(model->env, pd, &r);
  if (rc) return rc;
  double a = 0.0;
  for (int64_t e = r->rowbeg[row]; e < r->rowend[row]; e++) {
    int j = r->rowind[e];
    a += r->rowval[e] * x[j] / colfactor(pd, j);
  }
  double s = storedrowslack(pd, row, a);
  // The sign must be restored before rowviolation sees the slack, as in rowviolations. Here the
  // result is not multiplied by the row factor, so it is in unscaled units.
  if (negatedrow(pd, row)) s = -s;
  *violation = rowviolation(pd->sense[row], s);
  return 0;
}

// Uses the plain activity, so for large cancelling squares the value can exceed what maxqconstrvio
// reports for the same constraint.
int qconstrvio(Model *model, const double *x, int k, double *violation) {
  const ProblemData *pd = evalpdata(model);
  *violation = 0.0;
  if (!pd) return TVK_ERROR_DATA_NOT_AVAILABLE;
  *violation = rowviolation(pd->qcsense[k], pd->qcrhs[k] - qcactivity(pd, x, k));
  return 0;
}

int bilinearvio(Model *model, const double *x, int k, double *violation, double *slack) {
  const ProblemData *pd = evalpdata(model);
  *violation = 0.0;
  if (!pd) return TVK_ERROR_DATA_NOT_AVAILABLE;
  double s = bilinslackof(pd, x, k);
  if (slack) *slack = s;
  *violation = rowviolation(pd->bilinsense[k], s);
  return 0;
}

// Without problem data this reports violation 0 and index -1 with return code 0, and so does
// maxbilinearvio; the measures of single constraints return an error instead.
int maxqconstrvio(Model *model, const double *x, double *violation, int *index) {
  int at = -1;
  qconstrviolations(evalpdata(model), x, false, violation, &at);
  if (index) *index = at;
  return 0;
}

int maxbilinearvio(Model *model, const double *x, double *violation, int *index) {
  const ProblemData *pd = evalpdata(model);
  Worst w;
  for (int k = 0; pd && k < pd->numbilinear; k++) w.add(rowviolation(pd->bilinsense[k], bilinslackof(pd, x, k)), k);
  *violation = w.value;
  if (index) *index = w.index;
  return 0;
}

int sosvio(Model *model, const double *x, const double *lb, const double *ub, int k, double *violation) {
  const ProblemData *pd = evalpdata(model);
  *violation = 0.0;
  if (!pd) return TVK_ERROR_DATA_NOT_AVAILABLE;
  int b = pd->sosbeg[k], e = pd->sosbeg[k + 1];
  auto mag = [&](int p) {
    // Positions outside the set count as 0, so the neighbours top - 1 and top + 1 can be asked for
    // at either end of the set.
    if (p < b || p >= e) return 0.0;
    int j = pd->sosind[p];
    double v = x[j];
    if (lb) v = std::max(v, lb[j]);
    if (ub) v = std::min(v, ub[j]);
    return std::fabs(v);
  };
  int top = -1;
  // The member of largest magnitude is taken as the one allowed to be nonzero; on ties the first
  // wins. An empty set leaves top at -1 and the violation at 0.
  for (int p = b; p < e; p++)
    if (top < 0 || mag(p) > mag(top)) top = p;
  double worst = 0.0;
  for (int p = b; p < e; p++) {
    if (p == top) continue;
    double v = mag(p);
    if (pd->sostype[k] == 2) {
      // A type 2 set may keep two adjacent members, so the larger neighbour of top is forgiven and
      // the smaller one counts. For values 0, 3, 5, 1 top is the 5, the 1 is skipped and the 3
      // counts as min(3, 1) = 1. As type 1 the same values give 3.
      if (p == top + 1) continue;
      if (p == top - 1) v = std::min(v, mag(top + 1));
    }
    worst = std::max(worst, v);
  }
  *violation = worst;
  return 0;
}

// ---- Maxima over the model ------------------------------------------------------

int maxbndconstrvio(Model *model, const double *x, int includeall, double *violation, int *index, int skiphidden,
                    double stop) {
  *violation = 0.0;
  if (index) *index = -1;
  const ProblemData *pd = evalpdata(model);
  if (!pd) return TVK_ERROR_DATA_NOT_AVAILABLE;
  Worst w;
  w.stop = stop;
  int rc = rowviolations(model, pd, x, skiphidden, w);
  // Once a value has passed the stop threshold the remaining groups are skipped, so the result
  // shows that the threshold is exceeded but need not be the largest violation.
  if (!rc && !w.stopped) boundviolations(pd, x, w);
  if (!rc && !w.stopped) rc = otherviolations(model, pd, x, includeall, w);
  // On an error the outputs keep the 0 and -1 set at the start, so callers must look at the return
  // code before the violation.
  if (rc) return rc;
  *violation = w.value;
  if (index) *index = w.index;
  return 0;
}

int maxsolvionoise(Model *model, const double *x, double *violation) {
  *violation = 0.0;
  const ProblemData *pd = evalpdata(model);
  if (!pd) return TVK_ERROR_DATA_NOT_AVAILABLE;
  Worst w;
  w.qcnoise = true;
  // Hidden rows are included here. The 0 for includeall further down leaves bilinear and nonlinear
  // constraints out.
  int rc = rowviolations(model, pd, x, 0, w);
  if (!rc) boundviolations(pd, x, w);
  if (!rc) rc = otherviolations(model, pd, x, 0, w);
  if (rc) return rc;
  *violation = w.value;
  return 0;
}

int maxconstrvio(Model *model, const double *x, int includeall, double *violation, int skiphidden, double stop) {
  return maxbndconstrvio(model, x, includeall, violation, nullptr, skiphidden, stop);
}

int maxintviotol(Model *model, const double *x, double *violation, int *index, double stop) {
  *violation = 0.0;
  if (index) *index = -1;
  const ProblemData *pd = evalpdata(model);
  if (!pd) return TVK_ERROR_DATA_NOT_AVAILABLE;
  if (!pd->vtype) return 0;
  Worst w;
  w.stop = stop;
  for (int j = 0; j < pd->numvars && !w.stopped; j++) {
    char t = pd->vtype[j];
    if (isintegral(t) && w.add(std::fabs(x[j] - std::floor(x[j] + 0.5)), j)) break;
    // Type N is measured twice, for integrality above and for the semi-continuous gap here, and
    // the larger value counts.
    if (t == 'S' || t == 'N') w.add(semiviolation(x[j], pd->lb[j], pd->ub[j]), j);
  }
  for (int k = 0; k < pd->numsos && !w.stopped; k++) {
    double v = 0.0;
    sosvio(model, x, nullptr, nullptr, k, &v);
    // Special ordered sets are numbered after the variables: with 5 variables, index 7 means set
    // 2.
    w.add(v, pd->numvars + k);
  }
  *violation = w.value;
  if (index) *index = w.index;
  return 0;
}

int maxintvio(Model *model, const double *x, double *violation) {
  return maxintviotol(model, x, violation, nullptr, DBL_MAX);
}

int maxsolvioidx(Model *model, const double *x, int includeall, double *violation, int *index, double *intviolation,
                 int *intindex, int skiphidden) {
  int rc = maxbndconstrvio(model, x, includeall, violation, index, skiphidden, DBL_MAX);
  // Integrality is measured only when the caller passes a place for it, and not after an error in
  // the first measure.
  if (!rc && intviolation) rc = maxintviotol(model, x, intviolation, intindex, DBL_MAX);
  return rc;
}

int maxsolvio(Model *model, const double *x, int includeall, double *violation, double *intviolation,
              int skiphidden) {
  return maxsolvioidx(model, x, includeall, violation, nullptr, intviolation, nullptr, skiphidden);
}

int issolfeasible(Model *model, const double *x, int *feasible) {
  *feasible = 0;
  double tol = model->env->FeasibilityTol, v = 0.0;
  // The tolerance doubles as the stop threshold, so the scan ends at the first violation that
  // settles the answer.
  int rc = maxbndconstrvio(model, x, 1, &v, nullptr, 0, tol);
  // A violated point returns code 0 with feasible still 0; the return code tells errors apart from
  // infeasibility.
  if (rc || v > tol) return rc;
  double itol = model->env->IntFeasTol;
  rc = maxintviotol(model, x, &v, nullptr, itol);
  if (!rc && v <= itol) *feasible = 1;
  return rc;
}

int roundintsol(Model *model) {
  MipResult *r = model->mipresult;
  const ProblemData *pd = evalpdata(model);
  if (!r || !r->x || !pd || !pd->vtype) return 0;
  int n = pd->numvars;
  bool any = false;
  // Looks for a fractional value first, so that a solution already integral costs no allocation
  // and no evaluation.
  for (int j = 0; j < n && !any; j++) any = roundedtype(pd->vtype[j]) && fractional(r->x[j]);
  if (!any) return 0;
  double *y = envalloc<double>(model->env, static_cast<size_t>(n));
  if (!y) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard guard(model->env, y);
  for (int j = 0; j < n; j++) y[j] = roundedtype(pd->vtype[j]) ? std::floor(r->x[j] + 0.5) : r->x[j];
  // The whole objective is compared, so that a quadratic or piecewise-linear
  // part cannot get worse unseen.
  double c = 0.0, v = 0.0, tol = model->env->FeasibilityTol;
  int rc = evalobj(model, r->x, &c);
  double rounded = 0.0;
  if (!rc) rc = evalobj(model, y, &rounded);
  // The rounded point may be worse by a tiny relative amount: at objective 1000 the allowance is
  // about 1e-7. Both values are compared as minimized ones; the sign for maximization is applied
  // when objval is stored.
  if (rc || rounded - c > 1e-10 * (1.0 + std::fabs(c))) return rc;
  if ((rc = maxbndconstrvio(model, y, 1, &v, nullptr, 0, tol)) || v > tol) return rc;
  // The stored solution changes only after both the objective and the constraints have accepted
  // the rounded point, so each earlier return leaves x and objval as they were.
  for (int j = 0; j < n; j++) r->x[j] = y[j];
  r->objval = (pd->modelsense == -1 ? -1.0 : 1.0) * rounded;
  return 0;
}

// ---- Reduced costs ----------------------------------------------------------------

int computereducedcosts(Model *model, const double *duals, double *rc, const double *x, const double *obj) {
  const ProblemData *pd = evalpdata(model);
  if (!pd) return TVK_ERROR_DATA_NOT_AVAILABLE;
  double os = objfactor(pd);
  const double *c = obj ? obj : pd->obj;
  for (int j = 0; j < pd->numvars; j++) {
    double d = c ? c[j] : 0.0;
    PwlColumn p = pwlcolumn(pd, j);
    // With a point given, the slope of the piece that holds x[j] takes the place of the linear
    // coefficient. At a breakpoint this is the slope of the piece that ends there.
    if (p.count > 0 && x) d = p.slope[pwlpieceat(p, x[j] / colfactor(pd, j))];
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      int i = pd->vind[e];
      double y = negatedrow(pd, i) ? -duals[i] : duals[i];
      // Row terms are added, so the duals must have the sign for which c + A'y is the reduced
      // cost: cost 5, dual -2 and coefficient 1 give 3 when the factors are 1. Objective and row
      // factors first bring the dual to the stored scale.
      d += y * os / rowfactor(pd, i) * pd->vval[e];
    }
    rc[j] = d / (os * colfactor(pd, j));
  }
  // The quadratic objective adds its gradient, which depends on the point, so it is left out when
  // x is null. Each entry gives half to both of its columns; a diagonal entry 4 at x = 3 adds 6
  // twice, which is 12, the derivative of 2 x^2.
  for (int t = 0; x && t < pd->numqnz; t++) {
    int a = pd->qrow[t], b = pd->qcol[t];
    double h = 0.5 * pd->qval[t] / os;
    rc[a] += h * (x[b] / colfactor(pd, b)) / colfactor(pd, a);
    rc[b] += h * (x[a] / colfactor(pd, a)) / colfactor(pd, b);
  }
  // The sign change comes last because it must cover the quadratic part as well. Zeros are left
  // alone so that no -0.0 appears.
  for (int j = 0; j < pd->numvars; j++)
    if (flippedcol(pd, j) && rc[j] != 0.0) rc[j] = -rc[j];
  return 0;
}

int solqualitycurrent(Env *env, const SolQuality *quality) {
  if (!quality || quality->level <= 0) return 0;
  // From level 2 on the measures count as current in any case. At level 1 they do so when
  // OutputFlag is negative, or when it is 0 and no callback is active.
  if (quality->level >= 2) return 1;
  return env->OutputFlag < 0 || (env->OutputFlag == 0 && !hasactivecallback(env)) ? 1 : 0;
}

}  // namespace tvk
