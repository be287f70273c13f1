// Consistency checks of the simplex state for developers: each recomputes
// from scratch something the simplex keeps incrementally (reduced costs,
// duals, basic values, the solution and its objective, the entering column,
// piecewise-linear pieces) and logs where they disagree. No solve path
// calls them; their work is not booked. The factor checks are in the
// factor folder (beqlu, checklufactor).
#include <cmath>
#include <vector>

#include "env/env.h"
#include "env/log.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "simplex/primal.h"
#include "simplex/primalkit.h"
#include "torvek_c.h"

namespace tvk {

namespace {

Env *envof(const LpWork *lp) { return lp->model ? lp->model->env : nullptr; }

bool hasdual(const LpWork *lp) { return lp->dualpricing || lp->dualpricingquad; }

// A work array of the checks, or the out-of-memory message.
template <class T> T *checkarray(LpWork *lp, size_t n, bool quiet = false) {
  T *a = envzalloc<T>(envof(lp), n + 1);
  if (!a && !quiet) logprintf(envof(lp), "Out of memory in simplex debug code\n");
  return a;
}

// The absolute value of every variable of the record.
template <class T> void allvalues(LpWork *lp, double *x) {
  const T *xb = lpvecs<T>(lp).xbasic;
  double inf = lp->infbound;
  bool relative = !hasdual(lp) && !lp->pwlwork;
  for (int j = 0; j < lp->n + lp->m; j++) {
    int st = lp->vstat[j];
    if (st >= 0) {
      x[j] = Scalar<T>::todouble(xb[st]);
      if (relative && lp->lb[j] > -inf) x[j] += lp->lb[j];
    } else if (st == -1 || st == -4) {
      x[j] = lp->lb[j];
    } else if (st == -2 || st == -5) {
      x[j] = lp->ub[j];
    } else {
      x[j] = 0;
    }
  }
}

// y = B^-T c_B into out (m entries) with the given basic costs.
template <class T> void basicduals(LpWork *lp, const T *cb, T *out) {
  SimplexVecs<T> &v = lpvecs<T>(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  WorkCounter own{};
  for (int i = 0; i < lp->m; i++) v.workvec1->val[i] = cb[i];
  v.workvec1->count = -1;
  btran(f, v.workvec1, v.workvec2, &own);
  densify(v.workvec2, lp->m, v.zerofill);
  for (int i = 0; i < lp->m; i++) out[i] = v.workvec2->val[i];
  v.workvec2->count = 0;
}

}  // namespace

template <class T> void ckrdcupd(LpWork *lp) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  T *dj = lpvecs<T>(lp).dj;
  Env *env = envof(lp);
  WorkCounter own{};
  pp->dualstate = 0;
  computeprimaldualsse<T>(lp, &own);
  int costs = 1;
  primalpricetol<T>(lp, &costs);
  double ops = 0;
  for (int j = 0; j < lp->n + lp->m; j++) {
    int st = lp->vstat[j];
    bool el = st == -1 || st == -2 || st == -3;
    double d1 = el ? Scalar<T>::todouble(primaldj<T>(lp, j, pp->duals, costs, &ops)) : 0.0;
    double d = Scalar<T>::todouble(dj[j]), diff = std::fabs(d - d1);
    if (diff > 1e-3 && diff > 1e-3 * std::fabs(d1))
      logprintf(env, "Warning in ckrdcupd: Cbar1=%f, Cbar=%f, diff=%f\n", d1, d, d - d1);
    dj[j] = st < -3 ? T(0) : static_cast<T>(d1);
  }
  pp->dualstate = 1;
}

template <class T> int cksol(LpWork *lp) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  Env *env = envof(lp);
  int n = lp->n, m = lp->m;
  double *x = checkarray<double>(lp, static_cast<size_t>(n) + m, true);
  if (!x) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard g(env, x);
  allvalues<T>(lp, x);
  std::vector<double> r(m, 0.0);
  for (int i = 0; i < m; i++) r[i] = x[n + i] - lp->rhs[i];
  if (lp->shiftlevel != 0 && pp)
    for (int i = 0; i < m; i++) r[i] -= Scalar<T>::todouble(pp->rhsshift[i]);
  for (int j = 0; j < n; j++)
    for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) r[lp->rowind[e]] += lp->val[e] * x[j];
  for (int i = 0; i < m; i++)
    if (std::fabs(r[i]) > 1000 * lp->feastol) {
      if (!hasdual(lp) && std::fabs(lp->rhs[i]) < 1e15) logprintf(env, "Warning in cksol\n");
      return 1;
    }
  double obj = 0;
  for (int j = 0; j < n; j++) obj += lp->obj[j] * x[j];
  obj += lp->shiftobj;
  if (lp->objscale != 0) obj /= lp->objscale;
  obj += lp->objconst;
  double sum = 0, inf = lp->infbound;
  const int32_t *head = lpfactor<T>(lp)->basishead;
  for (int i = 0; i < m; i++) {
    int j = head[i];
    if (lp->lb[j] > -inf && x[j] < lp->lb[j] - lp->feastol) sum += lp->lb[j] - x[j];
    if (lp->ub[j] < inf && x[j] > lp->ub[j] + lp->feastol) sum += x[j] - lp->ub[j];
  }
  if (lp->runiters > 0) {
    if (!hasdual(lp)) {
      if (sum > 0 && sum > 1.001 * lp->primalinf + 0.001) logprintf(env, "Warning in cksol: infeasibility increases\n");
      if (sum == 0 && lp->primalinf == 0 && obj > lp->dualobj + 0.001 + 0.001 * std::fabs(lp->dualobj))
        logprintf(env, "Warning in cksol: Obj increases\n");
    } else if (lp->objvalid == 1 && obj > lp->dualobj + 1e-4 * (1 + std::fabs(obj))) {
      logprintf(env, "Obj: comp. %f, upd. %f\n", obj, lp->dualobj);
    }
  }
  lp->dualobj = obj;
  lp->primalinf = sum;
  logprintf(env, "Obj=%f, SumInf=%f, NPvt=%.0f\n", obj, sum, lp->runiters);
  return 0;
}

template <class T> void dckrdc(LpWork *lp) {
  Env *env = envof(lp);
  int n = lp->n, m = lp->m;
  const int32_t *head = lpfactor<T>(lp)->basishead;
  const T *dj = lpvecs<T>(lp).dj;
  T *cb = checkarray<T>(lp, static_cast<size_t>(m));
  T *y = checkarray<T>(lp, static_cast<size_t>(m));
  EnvArrayGuard<T> g1(env, cb), g2(env, y);
  if (!cb || !y) return;
  for (int i = 0; i < m; i++) cb[i] = head[i] < n ? static_cast<T>(lp->obj[head[i]]) : T(0);
  for (int t = 0; lp->pushlist && t < lp->pushcount; t++) {
    int j = lp->pushlist[t];
    if (lp->vstat[j] >= 0) cb[lp->vstat[j]] -= dj[j];
  }
  basicduals<T>(lp, cb, y);
  bool dual = hasdual(lp);
  std::vector<T> ref(static_cast<size_t>(n) + m, T(0));
  for (int j = 0; j < n; j++) ref[j] = static_cast<T>(lp->obj[j]);
  const T zt = static_cast<T>(lp->zerotol);
  for (int i = 0; i < m; i++) {
    if (!(Scalar<T>::abs(y[i]) > zt)) continue;
    for (int64_t e = lp->rowbeg[i], end = e + lp->rowlen[i]; e < end; e++) ref[lp->rowcol[e]] -= y[i] * static_cast<T>(lp->rowval[e]);
    ref[n + i] -= y[i];
  }
  for (int j = 0; j < n + m; j++) {
    int st = lp->vstat[j];
    if (j < n && st < -3) continue;
    if (j >= n && !dual && lp->sense[j - n] == '=') continue;
    double r = Scalar<T>::todouble(ref[j]), d = Scalar<T>::todouble(dj[j]);
    if (dual && st == -2) r = -r;
    if (std::fabs(r - d) > 0.01 * (1 + std::fabs(d)))
      logprintf(env, "Warning in dckrdc: j=%d, TCbar=%13.7e, Cbar=%13.7e\n", j, r, d);
    if (dual && j < n && d < -1e-4) logprintf(env, "Warning in dckrdc: j=%d, Cbar=%13.7e\n", j, d);
  }
}

template <class T> void ckdualeud(LpWork *lp) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  Env *env = envof(lp);
  if (lp->pricemode != 0) {
    if (lp->ninf == 0) dckrdc<T>(lp);
    return;
  }
  int m = lp->m;
  const int32_t *head = lpfactor<T>(lp)->basishead;
  T *cb = checkarray<T>(lp, static_cast<size_t>(m));
  T *y = checkarray<T>(lp, static_cast<size_t>(m));
  EnvArrayGuard<T> g1(env, cb), g2(env, y);
  if (!cb || !y) return;
  int costs = 1;
  primalpricetol<T>(lp, &costs);
  for (int i = 0; i < m; i++) {
    T c = head[i] < lp->n && costs ? static_cast<T>(lp->obj[head[i]]) : T(0);
    if (lp->rowstate[i] == 'B') c -= static_cast<T>(pp->bigm);
    else if (lp->rowstate[i] == 'A') c += static_cast<T>(pp->bigm);
    cb[i] = c;
  }
  basicduals<T>(lp, cb, y);
  double big = 0;
  for (int i = 0; i < m; i++) big = std::fmax(big, std::fabs(Scalar<T>::todouble(y[i])));
  for (int i = 0; i < m; i++) {
    double diff = std::fabs(Scalar<T>::todouble(y[i] - pp->duals[i]));
    if (diff > 1e-6 * (big + 1))
      logprintf(env, "Warning in ckdualeud: diff = %e, Dual=%e\n", diff, Scalar<T>::todouble(pp->duals[i]));
  }
}

template <class T> void dckrhs(LpWork *lp) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  Env *env = envof(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  LuFactorT<T> *f = lpfactor<T>(lp);
  int n = lp->n, m = lp->m;
  double inf = lp->infbound;
  T *b = v.workvec1->val;
  for (int i = 0; i < m; i++) b[i] = static_cast<T>(lp->rhs[i]);
  if (lp->shiftlevel != 0 && pp)
    for (int i = 0; i < m; i++) b[i] += pp->rhsshift[i];
  for (int j = 0; j < n; j++) {
    int st = lp->vstat[j];
    double x = st == -1 || st == -4 ? lp->lb[j] : (st == -2 || st == -5 ? lp->ub[j] : 0.0);
    if (x == 0 || st >= 0) continue;
    for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) b[lp->rowind[e]] -= static_cast<T>(x * lp->val[e]);
  }
  for (int i = 0; i < m; i++) {
    int st = lp->vstat[n + i];
    if (lp->sense[i] != '=' && (st == -2 || st == -5)) b[i] -= static_cast<T>(inf);
  }
  v.workvec1->count = -1;
  WorkCounter own{};
  ftran(f, v.workvec1, v.workvec2, 0, &own);
  densify(v.workvec2, m, v.zerofill);
  bool relative = !hasdual(lp) && !lp->pwlwork;
  for (int i = 0; i < m; i++) {
    int j = f->basishead[i];
    double val = Scalar<T>::todouble(v.workvec2->val[i]);
    if (relative && lp->lb[j] > -inf) val -= lp->lb[j];
    double bb = Scalar<T>::todouble(v.xbasic[i]), d = std::fabs(val - bb);
    if (d > 0.001 && d / (std::fabs(val) + 0.01) > 0.001)
      logprintf(env, "Warning in dckrhs: i=%d, val=%13.7e, Bbar=%13.7e\n", i, val, bb);
  }
  v.workvec2->count = 0;
}

template <class T> void simplexresidual(LpWork *lp, int q) {
  Env *env = envof(lp);
  int n = lp->n, m = lp->m;
  const SparseVecT<T> *a = lpvecs<T>(lp).pivotcol;
  const int32_t *head = lpfactor<T>(lp)->basishead;
  std::vector<T> r(m, T(0));
  const T zt = static_cast<T>(lp->zerotol);
  int cnt = a->count < 0 ? m : a->count;
  for (int t = 0; t < cnt; t++) {
    int i = a->count < 0 ? t : a->ind[t];
    T al = a->val[t];
    if (a->count < 0 && !(Scalar<T>::abs(al) > zt)) continue;
    int j = head[i];
    if (j >= n) {
      r[j - n] += al;
      continue;
    }
    for (int64_t e = lp->colbeg[j], end = e + lp->collen[j]; e < end; e++) r[lp->rowind[e]] += al * static_cast<T>(lp->val[e]);
  }
  T sg = lp->enterdown ? T(1) : T(-1);
  if (q >= n) {
    r[q - n] += sg;
  } else {
    for (int64_t e = lp->colbeg[q], end = e + lp->collen[q]; e < end; e++) r[lp->rowind[e]] += sg * static_cast<T>(lp->val[e]);
  }
  double big = 0;
  for (int i = 0; i < m; i++) big = std::fmax(big, std::fabs(Scalar<T>::todouble(r[i])));
  debugprintf(env, "Maximum residual = %16.7e\n", big);
}

template <class T> void pwdcheck(LpWork *lp) {
  const PwlWork *w = lp->pwlwork;
  const ProblemData *pd = lp->model ? currentpdata(lp->model) : nullptr;
  if (!w || !pd || !pd->pwlbeg || !pd->pwlcount) return;
  const T *dj = lpvecs<T>(lp).dj;
  Env *env = envof(lp);
  for (int j = 0; j < lp->n; j++) {
    int np = w->npieces[j];
    if (np <= 0) continue;
    int p = w->piece[j];
    if (p < 0 || p >= np) return;
    const double *px = pd->pwlx + pd->pwlbeg[j], *py = pd->pwly + pd->pwlbeg[j];
    auto slope = [&](int k) { return (py[k + 1] - py[k]) / (px[k + 1] - px[k]); };
    double tol = 1e-9 * (1 + std::fabs(px[p]) + std::fabs(px[p + 1]));
    if (std::fabs(lp->lb[j] - px[p]) > tol || std::fabs(lp->ub[j] - px[p + 1]) > tol) return;
    if (std::fabs(lp->obj[j] - slope(p)) > 1e-9 * (1 + std::fabs(slope(p)))) return;
    if (lp->vstat[j] == -1 && p > 0) {
      double d = Scalar<T>::todouble(dj[j]) - slope(p) + slope(p - 1);
      if (d > 1e-4) logprintf(env, "Warning in pwdcheck: j=%d, Cbar=%13.7e\n", j, d);
    }
  }
}

#define TVK_INSTANTIATE(T)                          \
  template void ckrdcupd<T>(LpWork *);              \
  template int cksol<T>(LpWork *);                  \
  template void dckrdc<T>(LpWork *);                \
  template void ckdualeud<T>(LpWork *);             \
  template void dckrhs<T>(LpWork *);                \
  template void simplexresidual<T>(LpWork *, int);  \
  template void pwdcheck<T>(LpWork *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
