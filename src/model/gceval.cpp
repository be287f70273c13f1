/*
 * Measures how far a point is from satisfying general constraints, bounds the values that norms
 * can take, and tightens variable bounds to the domains of functions. For a violation, a record is
 * dispatched on its type to a small evaluator, and the model-wide call keeps the largest result.
 * The norm ranges work from column bounds alone and need no point. The presolve sweep walks the
 * records in order, changes the caller's bound arrays in place and stops at the first record whose
 * domain turns out empty, so later records see the bounds tightened by earlier ones.
 */
#include "model/gceval.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlfuncs.h"
#include "presolve/prepmodel.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// A piece at most this wide in x is a jump.
constexpr double JUMP = 1e-6;
// A NORM operand counts as nonzero beyond this.
constexpr double NORM0_ZERO = 1e-5;
// What an evaluation that gives no number is worth.
constexpr double BAD_VALUE = 1e100;
// Limits the ends reported for norm ranges, so that infinite column bounds give finite numbers.
constexpr double BOUND_CAP = 1e30;

// The start value takes part like one more operand and is the result when there are none. AND uses
// the minimum from 1 and OR the maximum from 0.
double maxterm(const GenConstr *r, const double *x, double start, bool largest) {
  double v = start;
  for (int i = 0; i < r->nvars; i++) {
    double xi = x[r->vars[i]];
    v = largest ? std::max(v, xi) : std::min(v, xi);
  }
  return v;
}

// For operands 3 and -4 the result is 2 with which at 0, 7 at 1, 5 at 2, and 4 at 1e100 or more,
// which stands for the infinity norm. Another value of which adds nothing and gives 0.
double normof(const GenConstr *r, const double *x) {
  double s = 0;
  for (int i = 0; i < r->nvars; i++) {
    double a = std::fabs(x[r->vars[i]]);
    if (r->which == 0)
      s += a > NORM0_ZERO ? 1 : 0;
    else if (r->which == 1)
      s += a;
    else if (r->which == 2)
      s += a * a;
    else if (r->which >= 1e100)
      s = std::max(s, a);
  }
  return r->which == 2 ? std::sqrt(s) : s;
}

double indicatorviolation(const GenConstr *r, const double *x) {
  // The binary may be slightly off an integer in the point, so it is rounded at 0.5. When it does
  // not match binval, the linear part is not enforced and the violation is 0.
  int active = x[r->binvar] > 0.5 ? 1 : 0;
  if (r->binval != active) return 0;
  // Becomes the left side minus the right side: 2x <= 6 at x = 4 gives 2, a violation for '<' and
  // '=' but none for '>'.
  double a = -r->rhs;
  for (int i = 0; i < r->nvars; i++) a += r->val[i] * x[r->ind[i]];
  if (r->sense == '<') return std::max(a, 0.0);
  if (r->sense == '>') return std::max(-a, 0.0);
  return std::fabs(a);
}

// Distance of y from the piece X[j-1] .. X[j] at w: from the line through
// it when it has width, else from the nearer of its two ends.
double piecedist(const double *X, const double *Y, int j, double w, double y) {
  // The line also serves for w outside the piece, which extends the function beyond its first and
  // last points. For the piece (0,0) to (2,4), w = 3 and y = 5, the line gives 6 and the distance
  // is 1. At a jump no value between the ends is accepted: ends 1 and 5 with y = 4 give 1.
  double dx = X[j] - X[j - 1];
  if (dx > JUMP) return std::fabs(Y[j - 1] + (Y[j] - Y[j - 1]) / dx * (w - X[j - 1]) - y);
  return std::min(std::fabs(Y[j - 1] - y), std::fabs(Y[j] - y));
}

// Inside the points: the piece X[k-1] .. X[k] (X[k] the first point right
// of w) and the jump points lying at w on either side of it.
double innerdist(const double *X, const double *Y, int t, int k, double w, double y) {
  double d = piecedist(X, Y, k, w, y);
  auto near = [&](int j) { d = std::min(d, std::fabs(Y[j] - y)); };
  if (X[k] - X[k - 1] > JUMP) {
    // Two points at w to the left form a jump, and the far end of it is a valid value too. With X
    // = 0, 1, 1, 2, Y = 0, 1, 3, 4 and w = 1, k is 3 and the piece gives 3, while point 1 adds the
    // value 1. So y = 1 and y = 3 both have distance 0, and y = 2 has distance 1.
    if (k >= 2 && w - X[k - 2] < JUMP) {
      near(k - 2);
      // A third point at the same place is a single value of its own between the two sides of the
      // jump.
      if (k >= 3 && w - X[k - 3] < JUMP) near(k - 3);
    } else if (k + 1 < t && X[k + 1] - w < JUMP) {
      near(k + 1);
      if (k + 2 < t && X[k + 2] - w < JUMP) near(k + 2);
    }
    return d;
  }
  // Here the piece around w is itself the jump and both its ends are already counted, so one more
  // neighbour on either side is enough to look at.
  if (k >= 2 && w - X[k - 2] <= JUMP)
    near(k - 2);
  else if (k + 1 < t && X[k + 1] - w < JUMP)
    near(k + 1);
  return d;
}

// Missing bound arrays mean an unbounded argument, so no part of the violation comes from x
// leaving its bounds.
double pwlrecviolation(const GenConstr *r, const double *x, const double *lb, const double *ub) {
  double l = lb ? lb[r->xvar] : -INFINITY, h = ub ? ub[r->xvar] : INFINITY;
  return pwlviolation(r->npts, r->xpts, r->ypts, x[r->xvar], x[r->yvar], l, h);
}

// An evaluation error is returned as a code and leaves the violation unset, whereas a result that
// is not a number becomes a very large violation.
int nlviolation(Env *env, const GenConstr *r, const double *x, double *violation) {
  double value = 0;
  int rc = evalnlexpr(env, r->nnodes, r->opcode, r->data, r->parent, x, &value, nullptr);
  if (rc) return rc;
  *violation = std::isnan(value) ? BAD_VALUE : std::fabs(x[r->resvar] - value);
  return 0;
}

// The result variable is compared with the value recomputed from the operands, so the violation is
// an absolute difference for most types.
int recviolation(Env *env, const GenConstr *r, const double *x, const double *lb, const double *ub, double *out) {
  switch (r->type) {
    case GC_MAX: *out = std::fabs(x[r->resvar] - maxterm(r, x, r->constant, true)); return 0;
    case GC_MIN: *out = std::fabs(x[r->resvar] - maxterm(r, x, r->constant, false)); return 0;
    case GC_ABS: *out = std::fabs(x[r->resvar] - std::fabs(x[r->argvar])); return 0;
    case GC_AND: *out = std::fabs(x[r->resvar] - maxterm(r, x, 1.0, false)); return 0;
    case GC_OR: *out = std::fabs(x[r->resvar] - maxterm(r, x, 0.0, true)); return 0;
    case GC_NORM: *out = std::fabs(x[r->resvar] - normof(r, x)); return 0;
    case GC_NL: return nlviolation(env, r, x, out);
    case GC_INDICATOR: *out = indicatorviolation(r, x); return 0;
    case GC_PWL: *out = pwlrecviolation(r, x, lb, ub); return 0;
    default: break;
  }
  // A type that is neither handled above nor a function constraint counts as satisfied.
  if (!isgenfunctype(r->type)) {
    *out = 0;
    return 0;
  }
  *out = funcviolation(r->type, '=', r->ncoeffs, r->coeffs, x[r->xvar], x[r->yvar], r->a);
  return 0;
}

// The smallest and largest absolute value over [l, h].
void absrange(double l, double h, double *m, double *M) {
  if (l >= 0) {
    *m = l;
    *M = h;
  } else if (h <= 0) {
    *m = -h;
    *M = -l;
  } else {
    *m = 0;
    *M = std::max(-l, h);
  }
}

// Without a weight array every operand weighs 1.
double weight(const double *w, int i) { return w ? w[i] : 1.0; }

void caprange(double lo, double hi, double *outlo, double *outhi) {
  *outlo = std::max(lo, -BOUND_CAP);
  *outhi = std::min(hi, BOUND_CAP);
}

}  // namespace

// The argument is first clamped to its bounds and the distance moved is added to the result. With
// ub = 4 and u = 5 the function is judged at 4 and 1 is added.
double pwlviolation(int t, const double *X, const double *Y, double u, double y, double lb, double ub) {
  if (t <= 0) return 0;
  double w = u < lb ? lb : (u > ub ? ub : u);
  double s = u < lb ? lb - u : (u > ub ? u - ub : 0.0);
  // A single point describes a constant function.
  if (t == 1) return s + std::fabs(Y[0] - y);
  if (w < X[0]) return s + piecedist(X, Y, 1, w, y);
  // Starting at 1 is enough because w is not left of X[0] here, so piece k-1 to k always exists.
  // When no point lies right of w, k ends at t and the last piece is used, also for w exactly at
  // the last point.
  int k = 1;
  while (k < t && !(X[k] > w)) k++;
  if (k == t) return s + piecedist(X, Y, t - 1, w, y);
  return s + innerdist(X, Y, t, k, w, y);
}

int genconstrviolation(Env *env, const GenConstr *rec, const double *x, const double *lb, const double *ub,
                       double *violation) {
  double v = 0;
  int rc = recviolation(env, rec, x, lb, ub, &v);
  if (rc) return rc;
  // A point that gives no number must not pass as satisfied.
  *violation = std::isnan(v) ? BAD_VALUE : v;
  return 0;
}

int maxgenconstrviolation(Model *model, const double *x, double *violation, int *index) {
  const ProblemData *pd = model->pdata;
  double best = 0;
  int at = -1;
  for (int i = 0; pd && i < pd->numgenconstrs; i++) {
    double v = 0;
    int rc = genconstrviolation(model->env, pd->genconstrs[i], x, pd->lb, pd->ub, &v);
    if (rc) return rc;
    // The strict comparison keeps the first of equal violations and leaves the index at -1 when
    // nothing is violated.
    if (v > best) {
      best = v;
      at = i;
    }
  }
  *violation = best;
  if (index) *index = at;
  return 0;
}

void gcnorm0range(Env *env, const double *lb, const double *ub, int n, const int *ind, const double *w, double *lo,
                  double *hi) {
  double t = env ? env->IntFeasTol : 1e-5, l0 = 0, h0 = 0;
  for (int i = 0; i < n; i++) {
    double l = lb[ind[i]], h = ub[ind[i]];
    // An operand whose bounds exclude zero beyond the tolerance counts at both ends; one that may
    // be zero or not counts only at the upper end. Bounds [1,2], [-1,1] and [0,0] without weights
    // give the range 1 to 2.
    if (l > t || h < -t) {
      l0 += weight(w, i);
      h0 += weight(w, i);
    } else if (l < -t || h > t) {
      h0 += weight(w, i);
    }
  }
  caprange(l0, h0, lo, hi);
}

// Sums the smallest and the largest absolute values separately: bounds [-3,2] and [1,4] without
// weights give 1 to 7.
void gcnorm1range(const double *lb, const double *ub, int n, const int *ind, const double *w, double *lo,
                  double *hi) {
  double l1 = 0, h1 = 0;
  for (int i = 0; i < n; i++) {
    double m, M;
    absrange(lb[ind[i]], ub[ind[i]], &m, &M);
    l1 += weight(w, i) * m;
    h1 += weight(w, i) * M;
  }
  caprange(l1, h1, lo, hi);
}

// Weights multiply the squares, not the operands. Bounds [-3,2] and [1,4] without weights give
// sums 1 and 25, hence the range 1 to 5.
void gcnorm2range(const double *lb, const double *ub, int n, const int *ind, const double *w, double *lo,
                  double *hi) {
  double l2 = 0, h2 = 0;
  for (int i = 0; i < n; i++) {
    double m, M;
    absrange(lb[ind[i]], ub[ind[i]], &m, &M);
    l2 += weight(w, i) * m * m;
    h2 += weight(w, i) * M * M;
  }
  caprange(std::sqrt(l2), h2 >= BOUND_CAP ? BOUND_CAP : std::sqrt(h2), lo, hi);
}

// The lower end is simply 0, which holds for any largest absolute value; the upper end is the
// largest one the bounds allow.
void gcnorminfrange(const double *lb, const double *ub, int n, const int *ind, double *lo, double *hi) {
  double top = 0;
  for (int i = 0; i < n; i++) {
    double m, M;
    absrange(lb[ind[i]], ub[ind[i]], &m, &M);
    top = std::max(top, M);
  }
  caprange(0, top, lo, hi);
}

}  // namespace tvk

namespace tvk {

namespace {

// Domain checks of one sweep: the already-warned flags, and whether the
// last check found a domain empty.
struct DomainSweep {
  Env *env;
  // These are the caller's arrays, so each tightening is seen by the records that follow and
  // remains after the sweep.
  double *lb, *ub;
  const char *vtype;
  int32_t loglow = 0, powlow = 0, powhigh = 0, divlow = 0, divhigh = 0, zeroflag = 0;

  // Equal bounds are a fixed variable, not an empty domain.
  bool crossed(int j) const { return lb[j] > ub[j]; }
  void raiselb(int j, double v) { lb[j] = std::max(lb[j], v); }
  void clip(int j, double lo, double hi) {
    lb[j] = std::max(lb[j], lo);
    ub[j] = std::min(ub[j], hi);
  }
  // The zero flag is set exactly where a domain holds no point (the log of
  // a nonpositive argument, a division by zero, a fractional power of a
  // negative argument); it stays set, so the sweep ends at the first.
  bool empty(bool before, int j) const { return (zeroflag && !before) || (j >= 0 && crossed(j)); }
  bool nlrecord(const GenConstr *r, int32_t *state, double w, double *work);
  bool funcrecord(const GenConstr *r);
};

bool DomainSweep::nlrecord(const GenConstr *r, int32_t *state, double w, double *work) {
  bool before = zeroflag != 0;
  checkexprdomains(env, r->opcode, r->data, r->parent, r->nnodes, lb, ub, vtype, w, &loglow, &powlow, &powhigh,
                   &divlow, &divhigh, &zeroflag, state, work);
  // The expression has no single argument column, so -1 skips the bound test here and the loop
  // below tests each variable node, whose data holds its column index.
  if (empty(before, -1)) return true;
  for (int k = 0; k < r->nnodes; k++)
    if (r->opcode[k] == OP_VARIABLE && crossed(static_cast<int>(r->data[k]))) return true;
  return false;
}

bool DomainSweep::funcrecord(const GenConstr *r) {
  int x = r->xvar, y = r->yvar;
  bool before = zeroflag != 0;
  switch (r->type) {
    case GC_LOG:
    case GC_LOGA:
      checklogdomain(env, lb, ub, vtype, &loglow, &zeroflag, x);
      // A logarithm needs a positive argument, so an upper bound of 0 is empty even though the
      // bounds have not crossed.
      return empty(before, x) || ub[x] <= 0;
    case GC_EXP:
    case GC_EXPA:
      raiselb(y, 0.0);
      return crossed(y);
    case GC_POW: {
      double a = r->a;
      // Measures the distance to the nearest even integer: 2 gives 0 and is even, while 3 is
      // compared with 4, gives 1 and is not. The next line does the same with the nearest integer,
      // so 0.5 is fractional.
      bool even = std::fabs(a - 2.0 * std::floor(a / 2.0 + 0.5)) <= 1e-10;
      bool fractional = std::fabs(a - std::floor(a + 0.5)) > 1e-10;
      if (even || (a > 0 && fractional)) raiselb(y, 0.0);
      // The result's bounds are tested before the argument is checked, because the check below
      // reports on x only.
      if (crossed(y)) return true;
      checkpowdomain(env, lb, ub, vtype, &powlow, &powhigh, &zeroflag, x, a);
      return empty(before, x);
    }
    case GC_SIN:
    case GC_COS:
      // The range of the function bounds the result; the argument's bounds stay as they are.
      clip(y, -1.0, 1.0);
      return crossed(y);
    case GC_LOGISTIC:
      clip(y, 0.0, 1.0);
      return crossed(y);
    default: return false;
  }
}

}  // namespace

int presolvegenconstrdomains(PresolveModel *pm, double *lb, double *ub) {
  Model *model = pm->model;
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  int count = std::min(pm->ngenconstrs, pd->numgenconstrs);
  double unit = pm->workscale;
  // One state array is shared by all the expressions, so it is sized for the longest one, and none
  // is allocated when there are no expressions.
  int longest = 0;
  for (int i = 0; i < count; i++)
    if (pd->genconstrs[i]->type == GC_NL) longest = std::max(longest, pd->genconstrs[i]->nnodes);
  int32_t *state = longest > 0 ? envalloc<int32_t>(env, static_cast<size_t>(longest)) : nullptr;
  if (longest > 0 && !state) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard g(env, state);
  double *work = pm->workcounter ? &pm->workcounter->work : nullptr;
  if (work) *work += count * unit;
  DomainSweep s{env, lb, ub, pm->coltype};
  bool emptydomain = false;
  int visited = 0;
  for (int i = 0; i < count && !emptydomain; i++) {
    // Function constraints take part only when treated as nonlinear: a record setting of 1 says
    // so, and -1 defers to the environment's parameter. Expression records always take part.
    const GenConstr *r = pd->genconstrs[i];
    visited++;
    if (r->type == GC_NL) {
      emptydomain = s.nlrecord(r, state, unit, work);
    } else if (isgenfunctype(r->type) &&
               (r->FuncNonlinear == 1 || (r->FuncNonlinear == -1 && env->FuncNonlinear != 0))) {
      emptydomain = s.funcrecord(r);
    }
  }
  if (work) *work += 3.0 * visited * unit;
  // The value 3 reports an empty domain and is separate from the error codes; the bounds tightened
  // up to that record stay changed.
  return emptydomain ? 3 : 0;
}

}  // namespace tvk
