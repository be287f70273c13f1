// Dual-push strengthening of reduced costs. Any dual vector that keeps the
// reduced costs sign-correct gives a Lagrangian bound; moving the dual of a
// row whose columns all sit at bounds changes that bound by the step times
// the row's residual at the bound point. Per column, the best bound on the
// cost of moving it one unit off its bound over both ends of every such
// row's dual range is kept. With more than one sweep, the duals of the rows
// that promise the most are really moved between sweeps.
#include "mip/rcpush.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "mip/adaptrows.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/branch.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

bool atlower(double x, double l, double d) { return std::fabs(x - l) < 1e-6 && d > -1e-6; }
bool atupper(double x, double u, double d) { return std::fabs(x - u) < 1e-6 && d < 1e-6; }

struct Push {
  Env *env;
  MipWork *mip;
  NodeData *nd;
  WorkCounter *counter;
  int n = 0, m = 0, k = 0;
  const double *x = nullptr;
  const double *L = nullptr, *U = nullptr;  // working bounds (copied on the first fixing)
  const double *d = nullptr, *y = nullptr;  // working duals (copied on the first push)
  const char *vt = nullptr;
  const AdaptRowMap *adapt = nullptr;
  double z = 0, gap = 0, c0 = 0;
  double *P = nullptr;
  int32_t *F = nullptr;
  MipBuf<double> bounds, duals;
  // Counting sweeps: how often each column limits a row's range, the row
  // (signed by the end) a column was last improved from, and the list of
  // limiting columns.
  MipBuf<int32_t> limits, marks, list;
  MipBuf<double> keys;
  int listed = 0;
  bool again = false;
  explicit Push(Env *e) : env(e), bounds(e), duals(e), limits(e), marks(e), list(e), keys(e) {}
  int rows() const { return m + k; }
  bool fixed(int j) const { return U[j] - L[j] <= 1e-10; }
};

int ownbounds(Push &s) {
  if (s.bounds.p) return 0;
  if (!s.bounds.alloc(2 * static_cast<size_t>(s.n), 0.0)) return TVK_ERROR_OUT_OF_MEMORY;
  std::memcpy(s.bounds.p, s.L, sizeof(double) * s.n);
  std::memcpy(s.bounds.p + s.n, s.U, sizeof(double) * s.n);
  s.L = s.bounds.p;
  s.U = s.bounds.p + s.n;
  return 0;
}

int ownduals(Push &s) {
  if (s.duals.p) return 0;
  size_t N = static_cast<size_t>(s.n) + s.rows();
  if (!s.duals.alloc(N, 0.0)) return TVK_ERROR_OUT_OF_MEMORY;
  std::memcpy(s.duals.p, s.d, sizeof(double) * s.n);
  if (s.rows() > 0) std::memcpy(s.duals.p + s.n, s.y, sizeof(double) * s.rows());
  s.d = s.duals.p;
  s.y = s.duals.p + s.n;
  return 0;
}

// The Lagrangian bound of the current duals at the bound point; false when
// a column off its bounds has a reduced cost (the duals do not belong to
// the point).
bool dualbound(Push &s, double *D) {
  const ProblemData *lp = s.mip->relax && s.mip->relax->lpmodel ? s.mip->relax->lpmodel->pdata : nullptr;
  double v = s.c0;
  for (int i = 0; i < s.rows(); i++) {
    double b = 0;
    if (lp && i < lp->numconstrs) b = lp->rhs[i];
    else getrelaxrow(s.mip, i, nullptr, nullptr, nullptr, &b, nullptr, nullptr);
    v -= s.y[i] * b;
  }
  workcounteradd(s.counter, 2.0 * s.rows());
  for (int j = 0; j < s.n; j++) {
    double dj = s.d[j];
    if (s.fixed(j) || (s.x[j] - s.L[j] <= 1e-6 && dj >= -1e-6)) v += s.L[j] * dj;
    else if (s.x[j] >= s.U[j] - 1e-6 && dj <= 1e-6) v += s.U[j] * dj;
    else if (std::fabs(dj) >= 1e-6) return false;
  }
  workcounteradd(s.counter, 4.0 * s.n);
  *D = v;
  return true;
}

// The residual of the row at the bound point; false when a column of the
// row lies strictly inside its bounds.
bool boundresidual(const Push &s, int len, const int32_t *ind, const double *val, double b, double *W) {
  double w = -b;
  for (int t = 0; t < len; t++) {
    int j = ind[t];
    workcounteradd(s.counter, 6.0);
    if (s.fixed(j) || atlower(s.x[j], s.L[j], s.d[j])) w += s.L[j] * val[t];
    else if (atupper(s.x[j], s.U[j], s.d[j])) w += s.U[j] * val[t];
    else return false;
  }
  *W = w;
  return true;
}

void countlimit(Push &s, int j) {
  if (j < 0) return;
  if (s.limits[j]++ == 0) s.list[s.listed++] = j;
  if (s.marks[j] != 0) s.again = true;
}

// Scores the row's columns for the dual step delta.
int scorestep(Push &s, int i, int len, const int32_t *ind, const double *val, double W, double D, bool tight,
              double delta, bool counting) {
  if (!(std::fabs(delta) >= 1e-4 && std::fabs(delta) <= 1e6)) return 0;
  for (int t = 0; t < len; t++) {
    int j = ind[t];
    double a = val[t];
    if (s.fixed(j) || !(s.vt[j] != 'C' || tight)) continue;
    workcounteradd(s.counter, 6.0);
    double c;
    bool better;
    if (atlower(s.x[j], s.L[j], s.d[j])) {
      if (!(std::fabs(W + a) > 1e-4)) continue;
      c = s.d[j] + D + delta * (W + a) - s.z;
      better = c > s.P[j];
    } else if (atupper(s.x[j], s.U[j], s.d[j])) {
      if (!(std::fabs(W - a) > 1e-4)) continue;
      c = s.d[j] - (D - s.z) - delta * (W - a);
      better = c < s.P[j];
    } else {
      continue;
    }
    if (!better) continue;
    s.P[j] = c;
    if (s.F) s.F[j] = tight ? 0 : 1;
    if (counting && tight) {
      s.marks[j] = delta < 0 ? -(i + 1) : i + 1;
      if (s.limits[j] > 0) s.again = true;
    }
    // A column whose move costs more than the gap stays where it is in
    // every solution under the cutoff: later rows treat it as fixed.
    if (s.vt[j] != 'C' && std::fabs(c) > s.gap) {
      if (int rc = ownbounds(s)) return rc;
      double *Lw = s.bounds.p, *Uw = s.bounds.p + s.n;
      if (s.x[j] - Lw[j] <= 1e-10 && c > 0) Uw[j] = Lw[j];
      else if (s.x[j] >= Uw[j] - 1e-10 && c < 0) Lw[j] = Uw[j];
    }
  }
  return 0;
}

// One pass over the rows at the current duals; *more when another sweep
// may gain.
int sweeprows(Push &s, double D, bool counting) {
  for (int i = 0; i < s.rows(); i++) {
    workcounteradd(s.counter, 8.0);
    if (isadaptrow(s.adapt, i)) continue;
    auto [len, ind, val, b, sense] = relaxrowof(s.mip, i);
    if (!ind || !val || (sense != '<' && sense != '=')) continue;
    double W = 0;
    if (!boundresidual(s, len, ind, val, b, &W)) continue;
    double lo = 0, hi = 0;
    int limlo = -1, limhi = -1;
    rowdualrange(s.L, s.U, s.x, s.d, s.y, i, len, ind, val, sense, &lo, &hi, &limlo, &limhi, s.counter);
    if (counting) {
      countlimit(s, limlo);
      countlimit(s, limhi);
    }
    if (!(hi - lo > 1e-4)) continue;
    bool tight = std::fabs(W) <= 1e-10;
    for (double delta : {lo, hi})
      if (int rc = scorestep(s, i, len, ind, val, W, D, tight, delta, counting)) return rc;
    if (sense == '<' && W + 1 > 1e-4 && hi > 1e-6)
      s.P[s.n + i] = std::max(s.P[s.n + i], D + s.y[i] + (W + 1) * hi - s.z);
  }
  return 0;
}

// Moves the duals of the rows the most limiting columns were improved
// from; *moved when some dual moved or a listed column is fixed.
int pushrows(Push &s, bool *moved) {
  *moved = false;
  for (int t = 0; t < s.listed; t++) s.keys[t] = s.limits[s.list[t]];
  sortdblintdesc(s.listed, s.keys.p, s.list.p);
  for (int t = 0; t < s.listed; t++) {
    int j = s.list[t];
    int r = s.marks[j];
    workcounteradd(s.counter, 3.0);
    if (r == 0) continue;
    if (s.L[j] == s.U[j]) {
      *moved = true;
      continue;
    }
    int i = std::abs(r) - 1;
    int len = 0;
    const int32_t *ind = nullptr;
    const double *val = nullptr;
    char sense = '<';
    getrelaxrow(s.mip, i, &len, &ind, &val, nullptr, &sense, nullptr);
    if (!ind || !val) continue;
    double lo = 0, hi = 0;
    rowdualrange(s.L, s.U, s.x, s.d, s.y, i, len, ind, val, sense, &lo, &hi, nullptr, nullptr, s.counter);
    double delta = 0;
    if (r < 0 && lo > -1e6 && lo < -1e-4) delta = lo;
    else if (r > 0 && hi > 1e-4 && hi < 1e6) delta = hi;
    if (delta == 0) continue;
    if (int rc = ownduals(s)) return rc;
    double *dw = s.duals.p, *yw = s.duals.p + s.n;
    for (int e = 0; e < len; e++) dw[ind[e]] += delta * val[e];
    yw[i] += delta;
    workcounteradd(s.counter, 3.0 * len);
    *moved = true;
  }
  return 0;
}

int allocsweeps(Push &s) {
  size_t n = static_cast<size_t>(s.n);
  if (!s.limits.alloc(n, 0) || !s.marks.alloc(n, 0) || !s.list.alloc(n, 0) || !s.keys.alloc(n, 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  return 0;
}

void startsweep(Push &s) {
  std::fill(s.limits.p, s.limits.p + s.n, 0);
  std::fill(s.marks.p, s.marks.p + s.n, 0);
  s.listed = 0;
  s.again = false;
}

}  // namespace

void rowdualrange(const double *L, const double *U, const double *x, const double *d, const double *y, int i,
                  int count, const int32_t *ind, const double *val, char sense, double *lo, double *hi,
                  int *limlo, int *limhi, WorkCounter *counter) {
  double f = -1e100, g = 1e100;
  int jf = -1, jg = -1;
  for (int t = 0; t < count; t++) {
    int j = ind[t];
    double a = val[t];
    if (!(U[j] - L[j] > 1e-10) || a == 0) continue;
    if (atlower(x[j], L[j], d[j])) {
      double l = -std::max(d[j], 0.0) / a;
      if (a > 0 && l > f) f = l, jf = j;
      else if (a < 0 && l < g) g = l, jg = j;
    } else {
      double l = std::max(-d[j], 0.0) / a;
      if (a < 0 && l > f) f = l, jf = j;
      else if (a > 0 && l < g) g = l, jg = j;
    }
  }
  // The dual of a '<' row stays non-negative.
  if (sense == '<' && -y[i] > f) f = -y[i], jf = -1;
  *lo = std::min(f, 0.0);
  *hi = std::max(g, 0.0);
  if (limlo) *limlo = jf;
  if (limhi) *limhi = jg;
  workcounteradd(counter, 4.0 * count);
}

int pushdualredcost(NodeData **data, MipRelax *relax, double *P, int32_t *F, WorkCounter *counter) {
  NodeData *nd = *data;
  MipWork *mip = nd->mip;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  const NodeLpResult *r = nd->lpresult;
  Push s(env);
  s.mip = mip;
  s.nd = nd;
  s.counter = counter;
  s.n = pd->numvars;
  s.m = pd->numconstrs;
  int lprows = relax && relax->lpmodel ? relax->lpmodel->pdata->numconstrs : s.m;
  int cuts = mip->cutpool ? mip->cutpool->relaxlist.count : 0;
  s.k = std::max(0, std::min(cuts, lprows - s.m));
  size_t N = static_cast<size_t>(s.n) + s.rows();
  if (!r || !r->x || !r->rc || !r->pi || env->TORV_PAR_PIPUSH == 0) {
    std::fill(P, P + N, 0.0);
    if (F) std::fill(F, F + s.n, 0);
    return 0;
  }
  s.x = r->x;
  s.d = r->rc;
  s.y = r->pi;
  s.L = nd->lb ? nd->lb : getgloballb(mip);
  s.U = nd->ub ? nd->ub : getglobalub(mip);
  s.vt = mip->vtype;
  s.adapt = static_cast<const AdaptRowMap *>(mip->adaptmap);
  s.z = nd->lpobj;
  s.gap = std::max(getcutoff(mip) - s.z, 1e-6);
  s.c0 = pd->objcon;
  s.P = P;
  s.F = F;
  std::copy(s.d, s.d + s.n, P);
  std::copy(s.y, s.y + s.rows(), P + s.n);
  if (F) std::fill(F, F + s.n, 0);
  workcounteradd(counter, 2.0 * static_cast<double>(N));
  int sweeps = env->TORV_PAR_PIPUSH < 0 ? 1 : env->TORV_PAR_PIPUSH;
  if (sweeps > 1)
    if (int rc = allocsweeps(s)) return rc;
  for (int sweep = 1; sweep <= sweeps; sweep++) {
    bool counting = sweep < sweeps;
    if (counting) startsweep(s);
    double D = 0;
    if (!dualbound(s, &D)) return 0;
    if (std::fabs(D - s.z) > 1e-6 * (1 + std::fabs(s.z))) return 0;
    if (int rc = sweeprows(s, D, counting)) return rc;
    if (!counting || !s.again) return 0;
    bool moved = false;
    if (int rc = pushrows(s, &moved)) return rc;
    if (!moved) return 0;
  }
  return 0;
}

}  // namespace tvk
