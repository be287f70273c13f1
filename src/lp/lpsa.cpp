// Sensitivity ranges of an optimal basis: how far an objective
// coefficient, a bound or a right-hand side may move while the basis stays
// optimal (and feasible). Computed from the working record in its own
// terms and converted to the host's.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "factor/factor.h"
#include "lp/lpres.h"
#include "lp/lpview.h"
#include "lp/quaddbl.h"
#include "lp/solrec.h"
#include "lp/sopt.h"
#include "lp/variants.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double SA_INF = 1e100;
constexpr double SA_PIVOT = 1e-10;

bool currentfactor(const LpWork *lp) {
  return (lphasdualpricing(lp) || lpqplayout(lp)) && lphasfactor(lp) && getfactorupdates(lp) == 0;
}

// Parameters the refresh overrides, restored on every exit.
struct Saved {
  int endfac, sifting, output;
  Env::CbSlot callback;
};

// Re-solves warm until the record holds an optimal basis with a freshly
// factorised basis; warns when that took simplex iterations.
int refresh(Model *model) {
  if (currentfactor(model->lpwork)) return 0;
  Env *env = model->env;
  Saved s{env->TORV_PAR_SIMPLEXENDFAC, env->Sifting, env->OutputFlag, env->callback};
  env->TORV_PAR_SIMPLEXENDFAC = 1;
  env->Sifting = 0;
  env->OutputFlag = -1;
  env->callback = nullptr;
  int rc = TVK_ERROR_NUMERIC;
  double firstiters = -1;
  for (int round = 0; round < 10; round++) {
    WorkCounter work;
    workcounterinit(&work, 0);
    // A QP goes back to the QP simplex, an LP to the dual simplex.
    int r = isqp(model) ? resolvefrombasis(model, 1, nullptr, nullptr, &work)
                        : runsimplex(model, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &work);
    if (r) {
      rc = r;
      break;
    }
    if (firstiters < 0) firstiters = model->lpwork ? model->lpwork->runiters : 0;
    if (model->status != STATUS_OPTIMAL) break;
    if (model->lpwork && currentfactor(model->lpwork)) {
      rc = 0;
      break;
    }
  }
  env->TORV_PAR_SIMPLEXENDFAC = s.endfac;
  env->Sifting = s.sifting;
  env->OutputFlag = s.output;
  env->callback = s.callback;
  if (rc == TVK_ERROR_NUMERIC) seterrortext(env, rc);
  if (!rc && firstiters > 0) logprintf(env, "Warning: basis changed during sensitity analysis.\n");
  return rc;
}

double infinite(double v, double inf) { return std::fabs(v) >= inf ? (v > 0 ? SA_INF : -SA_INF) : v; }

// Primal ratio test of nonbasic q: how far it may increase (inc) and
// decrease (dec) before a basic variable reaches a bound. The quotients
// and their minima are in the record's precision; each step is clipped at
// 0 and narrowed once.
template <class T> void ratiotest(LpWork *lp, int q, double *inc, double *dec, WorkCounter *work) {
  double inf = lp->infbound;
  T tinc = Scalar<T>::fromdouble(inf), tdec = tinc;
  lp->entercol = q;
  LuFactorT<T> *f = lpfactor<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  SparseVecT<T> *in = v.workvec1, *col = v.workvec2;
  if (q >= lp->n) {
    in->count = 1;
    in->ind[0] = q - lp->n;
    in->val[0] = T(1);
  } else {
    int c = 0;
    for (int64_t e = lp->colbeg[q]; e < lp->colbeg[q] + lp->collen[q]; e++) {
      in->ind[c] = lp->rowind[e];
      in->val[c++] = Scalar<T>::fromdouble(lp->val[e]);
    }
    in->count = c;
  }
  ftran(f, in, col, 0, work);
  const T pivot = Scalar<T>::fromdouble(SA_PIVOT);
  auto lower = [&](T &step, T room, T alpha) {
    T r = room / alpha;
    if (r < step) step = r;
  };
  auto see = [&](int k, T alpha) {
    if (!(Scalar<T>::abs(alpha) > pivot)) return;
    int b = f->basishead[k];
    T beta = lpworkvalue<T>(lp, b), l = Scalar<T>::fromdouble(lp->lb[b]), u = Scalar<T>::fromdouble(lp->ub[b]);
    bool hasl = lp->lb[b] > -inf, hasu = lp->ub[b] < inf;
    if (alpha > T(0)) {
      if (hasl) lower(tinc, beta - l, alpha);
      if (hasu) lower(tdec, u - beta, alpha);
    } else {
      if (hasu) lower(tinc, u - beta, -alpha);
      if (hasl) lower(tdec, beta - l, -alpha);
    }
  };
  if (col->count < 0) {
    for (int k = 0; k < lp->m; k++) see(k, col->val[k]);
  } else {
    for (int t = 0; t < col->count; t++) see(col->ind[t], col->val[t]);
  }
  *inc = std::max(Scalar<T>::todouble(tinc), 0.0);
  *dec = std::max(Scalar<T>::todouble(tdec), 0.0);
}

// How far the cost of the basic column at position t may rise (up) and
// fall (down) while every nonbasic reduced cost keeps its sign; the steps
// are formed in the record's precision and narrowed once.
template <class T> void basicobjrange(LpWork *lp, int t, double *up, double *down, WorkCounter *work) {
  T tup = Scalar<T>::fromdouble(lp->infbound), tdown = tup;
  LuFactorT<T> *f = lpfactor<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  SparseVecT<T> *unit = v.workvec1, *rho = v.workvec2;
  unit->count = 1;
  unit->ind[0] = t;
  unit->val[0] = T(1);
  btran(f, unit, rho, work);
  int n = lp->n, m = lp->m;
  T *acc = v.scratch;
  for (int k = 0; k < n + m; k++) acc[k] = T(0);
  T drop = Scalar<T>::fromdouble(lp->zerotol);
  auto row = [&](int r, T y) {
    if (!(Scalar<T>::abs(y) > drop)) return;
    for (int64_t e = lp->rowbeg[r]; e < lp->rowbeg[r + 1]; e++)
      acc[lp->rowcol[e]] += y * Scalar<T>::fromdouble(lp->rowval[e]);
    acc[n + r] += y;
  };
  if (rho->count < 0) {
    for (int r = 0; r < m; r++) row(r, rho->val[r]);
  } else {
    for (int k = 0; k < rho->count; k++) row(rho->ind[k], rho->val[k]);
  }
  const T pivot = Scalar<T>::fromdouble(SA_PIVOT);
  bool freehit = false;
  for (int k = 0; k < n + m && !freehit; k++) {
    int s = lp->vstat[k];
    T a = acc[k];
    if (s >= 0 || !(Scalar<T>::abs(a) >= pivot)) continue;
    if (s == -3) {
      freehit = true;
      break;
    }
    if (s != -1 && s != -2) continue;
    // At an upper bound the reduced cost and the entry enter with the
    // opposite sign: g = |d_k| and the entry of the negated column.
    T d = lpstoreddj<T>(lp, k);
    T g = s == -2 ? -d : d;
    if (s == -2) a = -a;
    T r = a > T(0) ? g / a : g / -a;
    T &step = a > T(0) ? tup : tdown;
    if (r < step) step = r;
  }
  for (int k = 0; k < n + m; k++) acc[k] = T(0);
  *up = freehit ? 0.0 : std::max(Scalar<T>::todouble(tup), 0.0);
  *down = freehit ? 0.0 : std::max(Scalar<T>::todouble(tdown), 0.0);
}

bool wanted(double *p) { return p != nullptr; }

}  // namespace

namespace lpinst {

template <class T>
int getsaobj(Model *model, int first, int count, const int *list, double *low, double *up, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  const ProblemData *pd = model->pdata;
  double inf = lp->infbound;
  if (count < 0) first = 0, count = lp->n, list = nullptr;
  bool qp = lpqplayout(lp);
  int sense = pd->modelsense == -1 ? -1 : 1;
  lpeach(first, count, list, [&](int i, int j) {
    double o = lp->colscale ? 1.0 / (lp->objscale * lp->colscale[j]) : 1.0;
    double c = lp->obj[j];
    int s = lp->vstat[j];
    T dbar = T(0);
    if (qp) {
      if (lp->vstat[lp->n + j] >= 0) dbar = lpvecs<T>(lp).xbasic[lp->vstat[lp->n + j]];
    } else if (s < 0) {
      dbar = lpstoreddj<T>(lp, j);
    }
    // A nonbasic end is formed in the record's precision with the kept
    // reduced cost, narrowed once.
    auto end = [&]() { return Scalar<T>::todouble((Scalar<T>::fromdouble(c) - dbar) * Scalar<T>::fromdouble(o)); };
    double lo, hi;
    if (s == -1) {
      lo = end(), hi = SA_INF;
    } else if (s == -2) {
      lo = -SA_INF, hi = end();
    } else if (s == -3 || s == -6) {
      // A free or superbasic column, or an empty one parked without a cost
      // to price: any other cost moves it (an empty column with a cost and
      // an infinite bound makes the LP unbounded), so the range is the cost
      // itself. Fixed columns keep any cost.
      lo = hi = c * o;
    } else if (s < -3) {
      lo = -SA_INF, hi = SA_INF;
    } else {
      double upr = inf, dn = inf;
      if (qp)
        ratiotest<T>(lp, lp->n + j, &upr, &dn, work);
      else
        basicobjrange<T>(lp, s, &upr, &dn, work);
      lo = dn >= inf ? -SA_INF : (c - dn) * o;
      hi = upr >= inf ? SA_INF : (c + upr) * o;
    }
    bool flipped = !qp && lpflipped(lp, j);
    if ((sense == 1) == flipped) {
      double t = lo;
      lo = -hi, hi = -t;
    }
    if (wanted(low)) low[i] = lo;
    if (wanted(up)) up[i] = hi;
  });
  return 0;
}

template <class T>
int getsabounds(Model *model, int first, int count, const int *list, double *lblow, double *lbup, double *ublow,
                double *ubup, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  double inf = lp->infbound;
  if (count < 0) first = 0, count = lp->n, list = nullptr;
  bool qp = lpqplayout(lp);
  lpeach(first, count, list, [&](int i, int j) {
    double v = lpcolscale(lp, j), l = lp->lb[j], u = lp->ub[j];
    int s = lp->vstat[j];
    double r[4] = {-SA_INF, SA_INF, -SA_INF, SA_INF};  // LB low, LB up, UB low, UB up
    if (s == -1 || s == -2) {
      double inc = inf, dec = inf;
      ratiotest<T>(lp, j, &inc, &dec, work);
      if (s == -1) {
        r[0] = dec >= inf ? -SA_INF : (l - dec) * v;
        r[1] = u < inf ? std::min(u, l + inc) * v : (inc >= inf ? SA_INF : (l + inc) * v);
        r[2] = l * v;
      } else {
        r[1] = u * v;
        r[2] = l > -inf ? std::max(l, u - dec) * v : (dec >= inf ? -SA_INF : (u - dec) * v);
        r[3] = inc >= inf ? SA_INF : (u + inc) * v;
      }
    } else if (s < -3) {
      r[0] = r[1] = l * v;
      r[2] = r[3] = u * v;
    } else if (s >= 0) {
      double beta = lpvalue<T>(lp, j);
      r[1] = std::max(beta, l) * v;
      r[2] = std::min(u, beta) * v;
    }
    for (double &x : r) x = infinite(x, 1e100);
    if (!qp && lpflipped(lp, j)) {
      double t0 = r[0], t1 = r[1];
      r[0] = -r[3], r[1] = -r[2], r[2] = -t1, r[3] = -t0;
    }
    if (lblow) lblow[i] = r[0];
    if (lbup) lbup[i] = r[1];
    if (ublow) ublow[i] = r[2];
    if (ubup) ubup[i] = r[3];
  });
  return 0;
}

template <class T>
int getsarhs(Model *model, int first, int count, const int *list, double *low, double *up, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  const ProblemData *pd = model->pdata;
  double inf = lp->infbound;
  bool qp = lpqplayout(lp);
  int nrows = qp ? pd->numconstrs : lp->m;
  if (count < 0) first = 0, count = nrows, list = nullptr;
  lpeach(first, count, list, [&](int k, int i) {
    int slack = qp ? lp->n + pd->numvars + i : lp->n + i;
    int row = qp ? pd->numvars + i : i;
    double mi = lp->rowscale ? 1.0 / lp->rowscale[row] : 1.0;
    double r = lp->rhs[row];
    char sense = qp ? pd->sense[i] : lp->sense[i];
    double lo, hi;
    if (lp->vstat[slack] < 0) {
      double inc = inf, dec = inf;
      ratiotest<T>(lp, slack, &inc, &dec, work);
      lo = inc >= inf ? -SA_INF : (r - inc) * mi;
      hi = dec >= inf ? SA_INF : (r + dec) * mi;
    } else {
      T w = lpworkvalue<T>(lp, slack);
      if (sense == '=') {
        lo = hi = r * mi;
      } else {
        lo = w < T(0) ? r * mi : Scalar<T>::todouble((Scalar<T>::fromdouble(r) - w) * Scalar<T>::fromdouble(mi));
        hi = SA_INF;
      }
    }
    if (sense == '>') {
      double t = lo;
      lo = -hi, hi = -t;
    }
    if (low) low[k] = lo;
    if (up) up[k] = hi;
  });
  return 0;
}

}  // namespace lpinst

#define TVK_LPSA_INSTANCES(T)                                                                                     \
  template int lpinst::getsaobj<T>(Model *, int, int, const int *, double *, double *, WorkCounter *);            \
  template int lpinst::getsabounds<T>(Model *, int, int, const int *, double *, double *, double *, double *,     \
                                      WorkCounter *);                                                             \
  template int lpinst::getsarhs<T>(Model *, int, int, const int *, double *, double *, WorkCounter *);
TVK_LPSA_INSTANCES(double)
TVK_LPSA_INSTANCES(quad)
#undef TVK_LPSA_INSTANCES

// The state every range needs: an optimal model whose record holds a
// freshly factorised optimal basis (refreshed when it does not).
int sensitivitystate(Model *model) {
  if (!model->lpwork || !model->pdata || model->status != STATUS_OPTIMAL) return datanotavailable(model);
  int rc = refresh(model);
  if (!rc && !model->lpwork) rc = datanotavailable(model);
  return rc;
}

}  // namespace tvk
