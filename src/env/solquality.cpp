// The solution-quality measures of a point with, when given, its slacks,
// duals and reduced costs: residuals, primal and dual violations and
// complementarity, absolute and scaled.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/quality.h"
#include "env/qualitywork.h"
#include "lp/solrec.h"
#include "model/callback.h"
#include "model/dynrows.h"
#include "model/model.h"
#include "nonlinear/nlquery.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Serves two tests: how near x must lie to a breakpoint, in the problem data's units, and how
// large a reduced-cost residual must be before a neighbouring piece is tried.
constexpr double BREAK_TOL = 1e-6;

// Running maximum, sum and position of one violation. The index stays -1 until a value above zero
// arrives, and on a tie the first position is kept because the comparison is strict.
struct Measure {
  double max = 0.0;
  double sum = 0.0;
  int index = -1;
  // A value that is no number must not pass as satisfied.
  void add(double v, int i) {
    if (std::isnan(v)) v = 1e100;
    raise(v, i);
    if (v > 0) sum += v;
  }
  // Counts towards the maximum only.
  void raise(double v, int i) {
    if (std::isnan(v)) v = 1e100;
    if (v > max) {
      max = v;
      index = i;
    }
  }
};

// State of one evaluation. The const pointers are the caller's vectors, of which duals, slacks and
// rc may be null; the writable ones point into the work arrays of evalsolquality. The field order
// matters, since that function fills the struct by position.
struct Scan {
  Model *model;
  const ProblemData *pd;
  double inf;  // bounds of this magnitude or more are infinite
  double tol;  // FeasibilityTol
  const double *x, *duals, *slacks, *rc;
  double *slack;     // computed row slacks, user sign
  double *qcslack;   // computed quadratic-constraint slacks
  double *redcost;   // computed reduced costs
  int32_t *piece;    // per column: the piece of a piecewise-linear objective, -1 none
  Measure resid, sresid, constr, sconstr, bound, sbound;
  Measure dual, sdual, dualres, sdualres, compl_;
};

bool finitebound(const Scan &s, double b) { return std::fabs(b) < s.inf; }

// ---- Primal measures --------------------------------------------------------

void residuals(Scan &s) {
  const ProblemData *pd = s.pd;
  // Without given slacks there is nothing to compare, so the residuals stay 0 with index -1.
  for (int i = 0; s.slacks && i < pd->numconstrs; i++) {
    if (isdynrowhidden(pd, i)) continue;
    double r = std::fabs(s.slacks[i] - s.slack[i]);
    s.resid.add(r, i);
    s.sresid.add(r * rowfactor(pd, i), i);
  }
}

// Positions run through one shared numbering: rows, quadratic constraints, bilinear ones, general
// constraints, then nonlinear ones. With 3 rows and 2 quadratic constraints, the first bilinear
// constraint is 5. Only rows enter the sum and the scaled measure; the other kinds use raise and
// affect the maximum alone.
int constrviolations(Scan &s) {
  const ProblemData *pd = s.pd;
  int m = pd->numconstrs, q = pd->numqconstrs, b = pd->numbilinear;
  for (int i = 0; i < m; i++) {
    // Given slacks are taken at their word here; their distance from the slacks computed from x is
    // what residuals measures.
    double v = rowviolation(pd->sense[i], s.slacks ? s.slacks[i] : s.slack[i]);
    s.constr.add(v, i);
    s.sconstr.add(v * rowfactor(pd, i), i);
  }
  for (int k = 0; k < q; k++) s.constr.raise(rowviolation(pd->qcsense[k], s.qcslack[k]), m + k);
  for (int k = 0; k < b; k++) {
    double v = 0.0;
    bilinearvio(s.model, s.x, k, &v, nullptr);
    s.constr.raise(v, m + q + k);
  }
  if (pd->numnlconstrs > 0) {
    double v = 0.0;
    int at = -1;
    int rc = maxnlconstrviol(s.model, s.x, &v, &at);
    if (rc) return rc;
    // The general constraints are not measured here, but their count is still added so that the
    // nonlinear positions start after them.
    if (at >= 0) s.constr.raise(v, m + q + b + pd->numgenconstrs + at);
  }
  return 0;
}

void boundviolations(Scan &s) {
  const ProblemData *pd = s.pd;
  for (int j = 0; j < pd->numvars; j++) {
    // A NaN x is used as the start value because std::max returns its first argument when the
    // comparison fails. It therefore survives both bound tests, and a column without finite bounds
    // is caught too.
    double d = colfactor(pd, j), v = std::isnan(s.x[j]) ? s.x[j] : 0.0;
    // The factor brings the stored bound to the units of x, and dividing the violation by it goes
    // back. A bound of 2 with factor 0.5 and x = 0.8 gives 1.0 - 0.8 = 0.2, and 0.4 scaled.
    if (finitebound(s, pd->lb[j])) v = std::max(v, pd->lb[j] * d - s.x[j]);
    if (finitebound(s, pd->ub[j])) v = std::max(v, s.x[j] - pd->ub[j] * d);
    s.bound.add(v, j);
    s.sbound.add(v / d, j);
  }
}

// ---- Dual measures --------------------------------------------------------------

// The piece whose slope explains the given reduced cost of a column at a
// breakpoint better than the piece holding x: its index, or k.
int betterpiece(const Scan &s, int j, const PwlColumn &c, int k, double *residual) {
  // On entry the residual is that of piece k. It is lowered only when a neighbour fits strictly
  // better, so a tie keeps k.
  const ProblemData *pd = s.pd;
  double u = s.x[j] / colfactor(pd, j), scale = objfactor(pd) * colfactor(pd, j);
  double flip = flippedcol(pd, j) ? -1.0 : 1.0;
  int best = k;
  auto consider = [&](int kk) {
    if (c.slope[kk] >= 1e30) return;
    // Changing piece shifts the reduced cost by the slope difference. With scale 1 and no flip,
    // slopes 1 and 3 turn a computed 0.5 into 2.5; a given value of 2.4 then leaves a residual of
    // 0.1 instead of 1.9.
    double alt = s.redcost[j] + flip * (c.slope[kk] - c.slope[k]) / scale;
    double r = std::fabs(s.rc[j] - alt);
    if (r < *residual) {
      *residual = r;
      best = kk;
    }
  };
  if (k > 0 && u - c.end[k - 1] <= BREAK_TOL) consider(k - 1);
  if (k + 1 < c.count && c.end[k] - u <= BREAK_TOL) consider(k + 1);
  return best;
}

// Besides measuring, this moves a column at a breakpoint to the better piece and corrects its
// computed reduced cost to match. columnbounds reads the piece afterwards, so this has to run
// before dualviolations.
void dualresiduals(Scan &s) {
  const ProblemData *pd = s.pd;
  double os = objfactor(pd);
  for (int j = 0; j < pd->numvars; j++) {
    double r = std::fabs(s.rc[j] - s.redcost[j]);
    PwlColumn c = pwlcolumn(pd, j);
    if (c.count > 0 && r > BREAK_TOL) {
      int k = s.piece[j];
      int kk = betterpiece(s, j, c, k, &r);
      if (kk != k) {
        double flip = flippedcol(pd, j) ? -1.0 : 1.0;
        s.redcost[j] += flip * (c.slope[kk] - c.slope[k]) / (os * colfactor(pd, j));
        s.piece[j] = kk;
      }
    }
    s.dualres.add(r, j);
    // The scaled residual is relative to the size of the given reduced cost; the 1 in the divisor
    // keeps it defined at zero.
    s.sdualres.add(r * os * colfactor(pd, j) / (1.0 + std::fabs(s.rc[j])), j);
  }
}

// Bounds of column j in user units, those of its piece for a
// piecewise-linear objective; infinite ones as +-1e100.
void columnbounds(const Scan &s, int j, double *lo, double *hi) {
  const ProblemData *pd = s.pd;
  double d = colfactor(pd, j), l = pd->lb[j], h = pd->ub[j];
  bool lfin = finitebound(s, l), hfin = finitebound(s, h);
  PwlColumn c = pwlcolumn(pd, j);
  if (c.count > 0 && s.piece[j] >= 0) {
    // The slope changes at the ends of the piece, so they act as bounds where they are tighter.
    // Column bounds 0 and 10 with a piece from 2 to 5 give 2 and 5.
    int k = s.piece[j];
    if (k > 0 && (!lfin || c.end[k - 1] > l)) l = c.end[k - 1], lfin = true;
    if (finitebound(s, c.end[k]) && (!hfin || c.end[k] < h)) h = c.end[k], hfin = true;
  }
  *lo = lfin ? l * d : -1e100;
  *hi = hfin ? h * d : 1e100;
}

// Dual violation and complementarity of a column of an interior point.
void interiorcolumn(double x, double lo, double hi, double r, double *dv, double *cv) {
  bool lfin = lo > -1e100, hfin = hi < 1e100;
  *dv = *cv = 0.0;
  // A free column has no bound to justify a reduced cost, so all of it is a violation.
  if (!lfin && !hfin) {
    *dv = std::fabs(r);
    *cv = std::fabs(r * x);
  } else if (!lfin) {
    if (r >= 0)
      *dv = r;
    else
      *cv = (x - hi) * r;
  } else if (!hfin) {
    if (r <= 0)
      *dv = -r;
    else
      *cv = (x - lo) * r;
  } else {
    // The product uses the bound that the sign of r points to. If that bound is more than 10 away,
    // r counts as a dual violation, otherwise the product is complementarity: r = 0.5 at distance
    // 12 gives a violation of 0.5, at distance 4 a complementarity of 2.
    double p = r >= 0 ? (x - lo) * r : (hi - x) * -r;
    if (p > 10.0 * std::fabs(r))
      *dv = std::fabs(r);
    else
      *cv = p;
  }
}

// Dual violation of a column of a basic point.
double basiccolumn(double x, double lo, double hi, double r, double tol) {
  // The result is signed: a reduced cost of the right sign comes back negative and the caller
  // clips it to zero. Between the bounds either sign is a violation.
  if (hi < 1e100 && std::fabs(x - hi) <= tol) return r;
  if (lo > -1e100 && std::fabs(x - lo) <= tol) return -r;
  return std::fabs(r);
}

double rowdualviolation(char sense, double y) {
  if (sense == '<') return std::max(0.0, -y);
  if (sense == '>') return std::max(0.0, y);
  return 0.0;
}

void dualviolations(Scan &s) {
  const ProblemData *pd = s.pd;
  int n = pd->numvars, m = pd->numconstrs;
  double os = objfactor(pd);
  // Without an lpwork the point is treated as interior, and only then is complementarity measured.
  bool interior = s.model->lpwork == nullptr;
  const double *r = s.rc ? s.rc : s.redcost;
  for (int j = 0; j < n; j++) {
    double lo, hi;
    columnbounds(s, j, &lo, &hi);
    // A column fixed within the tolerance may have a reduced cost of either sign, so it is
    // skipped.
    if (hi - lo <= s.tol) continue;
    double dv = 0.0, cv = 0.0;
    // x and the bounds keep the problem data's orientation of a flipped
    // column while the reduced costs are in the user's; the sign rules
    // need both in one.
    double rj = flippedcol(pd, j) ? -r[j] : r[j];
    if (interior)
      interiorcolumn(s.x[j], lo, hi, rj, &dv, &cv);
    else
      dv = basiccolumn(s.x[j], lo, hi, rj, s.tol);
    dv = std::max(dv, 0.0);
    s.dual.add(dv, j);
    s.sdual.add(dv * colfactor(pd, j) * os, j);
    if (interior) s.compl_.add(std::max(cv, 0.0), j);
  }
  for (int i = 0; i < m; i++) {
    double y = s.duals[i], dv = rowdualviolation(pd->sense[i], y);
    s.dual.add(dv, n + i);
    s.sdual.add(dv * os / rowfactor(pd, i), n + i);
    double sl = s.slacks ? s.slacks[i] : s.slack[i];
    if (interior) s.compl_.add(std::fabs(sl * y), n + i);
  }
  for (int k = 0; k < pd->numqconstrs; k++) {
    // Duals and given slacks hold the rows first and then the quadratic constraints, hence the
    // offset m. Reported positions also count the n columns before them.
    double y = s.duals[m + k], dv = rowdualviolation(pd->qcsense[k], y);
    s.dual.add(dv, n + m + k);
    s.sdual.add(dv * os, n + m + k);
    double sl = s.slacks ? s.slacks[m + k] : s.qcslack[k];
    if (interior) s.compl_.add(std::fabs(sl * y), n + m + k);
  }
}

// ---- Writing the record -----------------------------------------------------------

void writeprimal(const Scan &s, SolQuality *q) {
  q->boundvio = s.bound.max;
  q->boundsvio = s.sbound.max;
  q->constrvio = s.constr.max;
  q->constrsvio = s.sconstr.max;
  q->constrresidual = s.resid.max;
  q->constrsresidual = s.sresid.max;
  q->boundviosum = s.bound.sum;
  q->boundsviosum = s.sbound.sum;
  q->constrviosum = s.constr.sum;
  q->constrsviosum = s.sconstr.sum;
  q->constrresidualsum = s.resid.sum;
  q->constrsresidualsum = s.sresid.sum;
  q->boundvioindex = s.bound.index;
  q->boundsvioindex = s.sbound.index;
  q->constrvioindex = s.constr.index;
  q->constrsvioindex = s.sconstr.index;
  q->constrresidualindex = s.resid.index;
  q->constrsresidualindex = s.sresid.index;
  // Only unscaled maxima enter; writedual may raise the value later.
  q->maxvio = std::max({s.resid.max, s.bound.max, s.constr.max});
}

void writedual(const Scan &s, SolQuality *q, bool measured) {
  // Unmeasured fields all become -1, as the factor 0 cancels the measure and -1 is added. Measured
  // ones pass through unchanged.
  double f = measured ? 1.0 : 0.0, none = measured ? 0.0 : -1.0;
  auto put = [&](const Measure &m, double *max, double *sum, int32_t *index) {
    *max = m.max * f + none;
    *sum = m.sum * f + none;
    *index = measured ? m.index : -1;
  };
  put(s.dual, &q->dualvio, &q->dualviosum, &q->dualvioindex);
  put(s.sdual, &q->dualsvio, &q->dualsviosum, &q->dualsvioindex);
  put(s.dualres, &q->dualresidual, &q->dualresidualsum, &q->dualresidualindex);
  put(s.sdualres, &q->dualsresidual, &q->dualsresidualsum, &q->dualsresidualindex);
  put(s.compl_, &q->complvio, &q->complviosum, &q->complvioindex);
  if (measured) q->maxvio = std::max({q->maxvio, s.dual.max, s.compl_.max});
}

int measure(Scan &s, SolQuality *q) {
  const ProblemData *pd = s.pd;
  computeslack(s.model, s.x, s.slack, 1);
  computeqcslack(s.model, s.x, s.qcslack);
  for (int j = 0; j < pd->numvars; j++) {
    PwlColumn c = pwlcolumn(pd, j);
    // The division brings x to the units in which the breakpoints are stored.
    s.piece[j] = c.count > 0 ? pwlpieceat(c, s.x[j] / colfactor(pd, j)) : -1;
  }
  residuals(s);
  int rc = constrviolations(s);
  if (rc) return rc;
  boundviolations(s);
  writeprimal(s, q);
  // Marks the dual fields as unmeasured first, so that both returns below leave -1 in them beside
  // valid primal results.
  writedual(s, q, false);
  if (!s.duals) return 0;
  // The reduced costs of these constraints are not formed here, so their
  // dual side cannot be measured.
  if (pd->numbilinear > 0 || pd->numnlconstrs > 0) return TVK_ERROR_INVALID_ARGUMENT;
  computereducedcosts(s.model, s.duals, s.redcost, s.x, nullptr);
  if (s.rc) dualresiduals(s);
  dualviolations(s);
  writedual(s, q, true);
  return 0;
}

int outputon(Env *env) { return env->OutputFlag > 0 || (env->OutputFlag == 0 && hasactivecallback(env)); }

}  // namespace

int evalsolquality(Model *model, const double *x, const double *duals, const double *slacks, const double *rc,
                   SolQuality *quality) {
  const ProblemData *pd = evalpdata(model);
  if (!pd || (!x && pd->numvars > 0)) return TVK_ERROR_DATA_NOT_AVAILABLE;
  Env *env = model->env;
  size_t n = static_cast<size_t>(pd->numvars), m = static_cast<size_t>(pd->numconstrs);
  size_t q = static_cast<size_t>(pd->numqconstrs);
  // One block holds m row slacks, q quadratic slacks and n reduced costs in that order. For m = 3,
  // q = 1 and n = 4 they start at 0, 3 and 4. The extra element keeps the request nonzero for an
  // empty model.
  double *work = envalloc<double>(env, m + q + n + 1);
  int32_t *piece = envalloc<int32_t>(env, n + 1);
  EnvGuard g1(env, work), g2(env, piece);
  if (!work || !piece) return TVK_ERROR_OUT_OF_MEMORY;
  Scan s{model, pd, env->TORV_PAR_INFBOUND, env->FeasibilityTol, x, duals, slacks, rc, work, work + m,
         work + m + q, piece, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};
  SolQuality local{};
  // A caller may pass no record and use only the return code; the measurement runs all the same.
  SolQuality *out = quality ? quality : &local;
  int r = measure(s, out);
  // The level is set only on success, so after an error the record keeps its former level.
  if (!r) out->level = outputon(env) ? 2 : 1;
  return r;
}

}  // namespace tvk
