// The two sweeps over the approximated function constraints that come
// before any translation: bounds of their columns, cut to the largest
// function value, and the piece budget that sizes the breakpoint scratch
// and gives the piece length of the constraints that share a global piece
// count.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "model/gctranslate.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlpropagate.h"
#include "presolve/prepmodel.h"

namespace tvk {

namespace {

constexpr double TWOPI = 2.0 * std::numbers::pi;
constexpr int64_t PIECELIMIT = 200000000;

double period(int kind) {
  if (kind == GC_SIN || kind == GC_COS) return TWOPI;
  if (kind == GC_TAN) return std::numbers::pi;
  return 1e100;
}

// The room left above and below y's new bounds for the approximation
// error, by the piece option that will drive the breakpoints.
double ymargin(const Env *env, const GenConstr *g, double bound) {
  int own = g->FuncPieces;
  if (own == 0) return env->FuncPieces < 0 ? env->FuncPieceError : 0.001;
  if (own > 0) return 0.001;
  if (own == -1) return g->FuncPieceError;
  return g->FuncPieceError * std::max(1.0, std::fabs(bound));
}

int boundsofone(GcTranslate &t, const GenConstr *g) {
  Env *env = t.env;
  PresolveModel *wm = t.wm;
  int x = g->xvar, y = g->yvar;
  double maxval = env->FuncMaxVal;
  double xlo = std::max(wm->lb[x], -maxval), xhi = std::min(wm->ub[x], maxval);
  double ylo = std::max(wm->lb[y], -maxval), yhi = std::min(wm->ub[y], maxval);
  int32_t inf = 0;
  propagatefunc(env, g->type, g->ncoeffs, g->coeffs, &xlo, &xhi, &ylo, &yhi, g->a, &inf, 1, 1);
  if (inf) {
    // The function cannot take a value in y's range over x's: the verdict
    // names the argument column.
    wm->gcmaxpieces = 0;
    wm->verdict[0] = x;
    t.infeasible = 1;
    return 0;
  }
  if (xlo > wm->lb[x]) gcraiselb(env, wm, x, &t.infeasible, xlo);
  if (!t.infeasible && xhi < wm->ub[x]) gclowerub(env, wm, x, &t.infeasible, xhi);
  if (t.infeasible) return 0;
  if (ylo > wm->lb[y] + 1e-6 || yhi < wm->ub[y] - 1e-6) {
    double lo = ylo - ymargin(env, g, ylo), hi = yhi + ymargin(env, g, yhi);
    if (lo > wm->lb[y] + 1e-6) gcraiselb(env, wm, y, &t.infeasible, lo);
    if (!t.infeasible && hi < wm->ub[y] - 1e-6) gclowerub(env, wm, y, &t.infeasible, hi);
  }
  return 0;
}

// What sweep B makes of one constraint.
struct Budget {
  int64_t total = 0;
  int64_t largest = 0;
  int postponed = 0;
  double postwidth = 0;
  int report = 0;
  void add(int64_t p) {
    total += p;
    largest = std::max(largest, p);
  }
};

// The extra points of a ratio construction: the jumps at the splits.
int64_t ratioextra(const GenConstr *g) {
  if (g->type == GC_SIN || g->type == GC_COS || g->type == GC_TAN) return 2;
  if (g->type == GC_POLY) return g->ncoeffs - 3;
  return 0;
}

// Breakpoints of the error-driven construction, counted over one period
// at most.
int errorcount(GcTranslate &t, const GenConstr *g, double eps, double rho, int relative, int *report,
               int64_t *count) {
  PresolveModel *wm = t.wm;
  int x = g->xvar, y = g->yvar;
  double lo = wm->lb[x], hi = wm->ub[x];
  double per = period(g->type);
  double slack = g->type == GC_TAN ? 1e-10 : 5e-5;
  if (per < 1e100 && hi - lo > per + slack) {
    lo -= std::floor(lo / per) * per;
    hi = lo + per;
  }
  return gcfuncbreakpoints(t.env, wm, g->type, g->ncoeffs, g->coeffs, relative, nullptr, nullptr, g->a, rho, eps, lo,
                           hi, wm->lb[y], wm->ub[y], report, count);
}

int64_t lengthcount(double width, double len) { return static_cast<int64_t>(width / std::max(len, 1e-5)) + 4; }

void toosmallwarning(Env *env, int report) {
  if (!report) return;
  logprintf(env, "Warning: too small error threshold for PWL tanslation\n");
  logprintf(env, "         causes too small piece length or too many pieces.\n");
}

// The piece count of one constraint; postponed ones only add to the sum.
int piecesofone(GcTranslate &t, const GenConstr *g, Budget &b) {
  Env *env = t.env;
  PresolveModel *wm = t.wm;
  double width = std::min(wm->ub[g->xvar] - wm->lb[g->xvar], period(g->type));
  int own = g->FuncPieces;
  int64_t p;
  double ratio;
  bool adjust = true;
  if (own == 0 && env->FuncPieces >= 2) {
    b.postponed++;
    b.postwidth += width;
    return 0;
  } else if (own == 0 && env->FuncPieces == 1) {
    p = lengthcount(width, env->FuncPieceLength);
    ratio = env->FuncPieceRatio;
  } else if (own == 1) {
    p = lengthcount(width, g->FuncPieceLength);
    ratio = g->FuncPieceRatio >= 0 ? g->FuncPieceRatio : env->FuncPieceRatio;
  } else if (own >= 2) {
    p = int64_t{own} + 4;
    ratio = g->FuncPieceRatio;
  } else {
    bool global = own == 0;
    int f = global ? env->FuncPieces : own;
    double eps = global ? env->FuncPieceError : g->FuncPieceError;
    ratio = global ? env->FuncPieceRatio : g->FuncPieceRatio;
    int report = 0;
    int64_t count = 0;
    if (int rc = errorcount(t, g, eps, ratio, f != -1, &report, &count)) {
      wm->gcmaxpieces = static_cast<int32_t>(std::min<int64_t>(b.largest, INT32_MAX));
      toosmallwarning(env, std::max(b.report, report));
      return rc;
    }
    b.report = std::max(b.report, report);
    p = count + 4;
    adjust = false;
  }
  if (adjust && ratio >= 0) p += ratioextra(g);
  b.add(p);
  return 0;
}

int overlimit(GcTranslate &t, const Budget &b) {
  if (b.total <= PIECELIMIT) return 0;
  logprintf(t.env, "Error: exceeding piece limit %d for function PWL tanslation\n", static_cast<int>(PIECELIMIT));
  toosmallwarning(t.env, b.report);
  t.wm->gcmaxpieces = -1;
  setmodelerror(t.model, TVK_ERROR_INVALID_ARGUMENT, 1, "GC function PWL translation");
  return TVK_ERROR_INVALID_ARGUMENT;
}

bool budgeted(const GenConstr *g) { return !(g->type == GC_POLY && g->ncoeffs <= 2); }

}  // namespace

int gcfuncbounds(GcTranslate &t, int *counted) {
  *counted = 0;
  const ProblemData *pd = t.model->pdata;
  for (int i = 0; i < pd->numgenconstrs; i++) {
    const GenConstr *g = pd->genconstrs[i];
    if (!gcapproximated(t.env, g)) continue;
    ++*counted;
    if (int rc = boundsofone(t, g)) return rc;
    if (t.infeasible) {
      t.wm->gcmaxpieces = 0;
      return 3;
    }
  }
  return 0;
}

int gcpiecebudget(GcTranslate &t) {
  Env *env = t.env;
  PresolveModel *wm = t.wm;
  const ProblemData *pd = t.model->pdata;
  double len = env->FuncPieceLength;
  Budget b;
  for (int i = 0; i < pd->numgenconstrs; i++) {
    const GenConstr *g = pd->genconstrs[i];
    if (!gcapproximated(env, g) || !budgeted(g)) continue;
    if (int rc = piecesofone(t, g, b)) return rc;
  }
  if (int rc = overlimit(t, b)) return rc;
  if (b.postponed > 0) {
    // One global piece count shared by the postponed constraints in
    // proportion to their widths.
    len = b.postwidth / env->FuncPieces;
    if (b.postwidth < 1e-5 || len < 1e-5) len = 1e-5;
    for (int i = 0; i < pd->numgenconstrs; i++) {
      const GenConstr *g = pd->genconstrs[i];
      if (!gcapproximated(env, g) || !budgeted(g) || g->FuncPieces != 0) continue;
      double width = std::min(wm->ub[g->xvar] - wm->lb[g->xvar], period(g->type));
      int64_t p = static_cast<int64_t>(width / len) + 4;
      if (env->FuncPieceRatio >= 0) p += ratioextra(g);
      b.add(p);
    }
    if (int rc = overlimit(t, b)) return rc;
  }
  toosmallwarning(env, b.report);
  wm->gcpiecelen = len;
  wm->gcmaxpieces = static_cast<int32_t>(b.largest);
  return 0;
}

}  // namespace tvk
