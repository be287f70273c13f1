// Lift-and-project cuts. The membership LP "mlp" works in a reduced space:
// columns near a bound of the relaxation are fixed there, kept integer
// columns are shifted so that their disjunction is x <= 0 or x >= 1, and
// the relaxation's rows that still bind become equations through the
// point, with a slack column where the point has slack. With f0 the
// candidate's fractional part, a point z of the LP stands for the up-side
// point p1 = z, and the bounds keep the down-side point
// p0 = (v - f0 z) / (1 - f0) inside the box too; max z_k below 1 proves the
// point outside the disjunctive hull of the reduced problem, and the row
// duals then give multipliers for the rows. The cut itself is a
// mixed-integer rounding of the aggregated row over the global bounds, so
// it holds whatever the membership LP's accuracy.
#include "cuts/liftproject.h"

#include <algorithm>
#include <cmath>

#include "cuts/cutcoefs.h"
#include "cuts/onerow.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "heuristics/submip.h"
#include "lp/lp.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "node/branch.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/signal.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

constexpr int CUT_LAP = 28;

// The working record of one call.
struct LapWork {
  Env *env;
  double inf, zero;
  int n, m, relief;
  int nkept, nslack;
  const double *glb, *gub;
  // Per column, then per row slack (n + m).
  double *v, *lo, *up, *shift;
  int32_t *state;  // -1 fixed at lower, -2 fixed at upper, 0 kept; flags 1 and 2 during a solve
  int32_t *red;    // model index -> membership column, -1 none
  int32_t *orig;   // membership column -> model index (rows as n + r)
  // Per row.
  int32_t *cnt;
  double *act, *minact, *maxact, *resrhs, *slack;
  int32_t *redrow;  // model row -> membership row, -1 none
  double reltol, abstol;
  double *mx, *pi;
  int32_t *vbasis;
  double stats[4];  // primal solves, dual solves, primal iterations, dual iterations
  Model *mlp;
};

void freelapwork(LapWork **work) {
  LapWork *w = *work;
  if (!w) return;
  Env *env = w->env;
  for (double **p : {&w->v, &w->lo, &w->up, &w->shift, &w->act, &w->minact, &w->maxact, &w->resrhs, &w->slack,
                     &w->mx, &w->pi})
    envfreep(env, p);
  for (int32_t **p : {&w->state, &w->red, &w->orig, &w->cnt, &w->redrow, &w->vbasis}) envfreep(env, p);
  if (w->mlp) freemodelinternal(&w->mlp);
  envfree(env, w);
  *work = nullptr;
}

void cleanlapcut(int32_t *ind, double *a, int *cnt, double *rhs, const double *lb, const double *ub,
                 double *work) {
  int n = *cnt;
  if (n == 0) return;
  double M = 0, mn = 1e300;
  for (int t = 0; t < n; t++) {
    double v = std::fabs(a[ind[t]]);
    M = std::max(M, v);
    mn = std::min(mn, v);
  }
  if (work) *work += 2.0 * n;
  if (M >= 1e8) {
    *cnt = 0;
    return;
  }
  if (mn >= 1e-9 * M) return;
  int k = 0;
  for (int t = 0; t < n; t++) {
    int j = ind[t];
    double v = a[j];
    if (work) *work += 3;
    if (std::fabs(v) <= 1e-13) {
      a[j] = 1e-200;
      continue;
    }
    if (std::fabs(v) < 1e-9 * M) {
      double b = v > 0 ? lb[j] : ub[j];
      double grow = std::max(-v * b, (std::fabs(*rhs) + 1) * 1e-10);
      if (std::fabs(b) > 1e6 || std::fabs(grow) > 1) {
        *cnt = 0;
        return;
      }
      *rhs += grow;
      a[j] = 1e-200;
      continue;
    }
    ind[k++] = j;
  }
  *cnt = k;
}

void droplapresolved(double f0, const double *vals, const double *mx, const int32_t *pos, int32_t *list,
                     int *count, double *work) {
  int k = 0;
  for (int t = 0; t < *count; t++) {
    int j = list[t];
    double c = vals[j], d = mx[pos[j]], fl = std::floor(c);
    double down = (c - f0 * d) / (1 - f0) - fl;
    bool settled = (d - fl >= 0.99 && down <= 0.01) || (d - fl <= 0.01 && down >= 0.99);
    if (!settled) list[k++] = j;
  }
  if (work) *work += 4.0 * *count;
  *count = k;
}

namespace {

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

double fracof(double v) { return std::min(v - std::floor(v), std::ceil(v) - v); }

// Row r of the relaxation as a <= row or an equation (model rows are kept
// in <= form whatever their sense; a relaxation cut with '>' is negated).
struct Row {
  int len = 0;
  const int32_t *ind = nullptr;
  const double *val = nullptr;
  double rhs = 0, sg = 1;
  bool eq = false;
  int rank = 0;
};
Row rowof(MipWork *mip, int r, int m) {
  Row R;
  char sense = '<';
  getrelaxrow(mip, r, &R.len, &R.ind, &R.val, &R.rhs, &sense, &R.rank);
  R.eq = sense == '=';
  if (r >= m && sense == '>') {
    R.sg = -1;
    R.rhs = -R.rhs;
  }
  return R;
}

template <class T> bool allocp(Env *env, T **p, size_t n) {
  *p = envzalloc<T>(env, n > 0 ? n : 1);
  return *p != nullptr;
}

struct Lap {
  NodeHandle *node;
  MipRelax *relax;
  MipWork *mip;
  Env *env;
  const double *x;
  WorkCounter *counter;
  LapWork *w = nullptr;
  int level;
  int n, m, nrel;
  double start, budget;
  double work = 0;
  int added = 0;
  double spent() const { return (counter ? counter->work : 0) + work - start; }
};

// The loop's own candidates, scored and screened against the
// cutoff. *stop 1 when the call ends without cuts.
int owncands(Lap &L, MipBuf<int32_t> &list, int *count, int *stop) {
  MipWork *mip = L.mip;
  const double *x = L.x, *lb = L.w->lo, *ub = L.w->up;
  Model *lp = L.relax->lpmodel;
  int c = 0;
  for (int t = 0; t < *count; t++) {
    int j = list[t];
    double v = x[j];
    L.work += 4;
    if (lb[j] <= -L.w->inf || v < lb[j] + 0.01 || v > ub[j] - 0.01 || v < -1e5 || v > 1e5 || fracof(v) < 0.01)
      continue;
    list[c++] = j;
  }
  MipBuf<double> score(L.env);
  if (!score.alloc(static_cast<size_t>(c) + 1, 0.0)) return 10001;
  const double *obj = mip->model->pdata->obj;
  bool noobj = true;
  for (int j = 0; j < L.n && noobj; j++) noobj = obj[j] == 0;
  if (noobj || c > 2000) {
    double *cache = nullptr;
    for (int t = 0; t < c; t++) {
      int j = list[t];
      double f = x[j] - std::floor(x[j]), d = 0, u = 0;
      if (int rc = estimatebranchcost(L.node, lp, noobj ? 1 : 0, j, &cache, &d, &u, L.counter, f, 1.0 - f)) {
        envfreep(L.env, &cache);
        return rc;
      }
      score[t] = (d + 1e-6) * (u + 1e-6);
    }
    envfreep(L.env, &cache);
    L.work += 3.0 * c;
    sortdblintdesc(c, score.p, list.p);
    if (noobj) {
      *count = std::min(c, 200);
      return 0;
    }
  }
  // Pivoting estimates; a side that cannot beat the cutoff is cut from
  // the global domain, which a node's local relaxation cannot prove: only
  // the root of the record tightens.
  bool root = isrecordroot(L.node) != 0;
  double z = L.node && L.node->data ? L.node->data->bound : -1e100, co = std::min(getcutoff(mip), 5e99);
  int ntest = std::min(c, 2000), kept = 0, changes = 0;
  for (int t = 0; t < ntest; t++) {
    int j = list[t];
    if (x[j] < lb[j] + 0.01 || x[j] > ub[j] - 0.01) continue;
    if (t % 100 == 0 && checklimits(L.env, L.counter)) {
      *stop = 1;
      return 0;
    }
    double fl = std::floor(x[j]), d = 0, u = 0;
    pivotobjdelta(lp, j, &d, &u, L.counter, x[j], fl, fl + 1.0);
    L.work += 3;
    bool cutdown = co < z + d, cutup = co < z + u;
    if (root && (cutdown || cutup)) {
      if (cutdown)
        if (int rc = addglobalbdchg(mip, j, '>', L.counter, fl + 1.0)) return rc;
      if (cutup)
        if (int rc = addglobalbdchg(mip, j, '<', L.counter, fl)) return rc;
      changes++;
      continue;
    }
    score[kept] = (d + 1e-6) * (u + 1e-6);
    list[kept++] = j;
  }
  if (changes) {
    flushglobalbdchgs(mip, L.counter);
    *stop = 1;
    return 0;
  }
  sortdblintdesc(kept, score.p, list.p);
  *count = std::min(kept, 200);
  return 0;
}

// Fixed and kept columns, the shift of the kept integers, and the
// rows' activities over the kept columns.
void classify(Lap &L) {
  LapWork *w = L.w;
  int n = L.n;
  const char *vt = L.mip->vtype;
  auto pass = [&](double tol) {
    int kept = 0, near = 0;
    for (int j = 0; j < n; j++) {
      double v = L.x[j];
      if (j == w->relief) w->state[j] = -2;
      else if (v <= w->lo[j] + tol) w->state[j] = -1;
      else if (v >= w->up[j] - tol) w->state[j] = -2;
      else {
        w->state[j] = 0;
        kept++;
        if (v <= w->lo[j] + 0.001 || v >= w->up[j] - 0.001) near++;
      }
    }
    L.work += 4.0 * n;
    return 2 * kept > n && 10 * near > kept;
  };
  if (pass(1e-5)) pass(0.001);
  for (int j = 0; j < n; j++) {
    w->shift[j] = 0;
    w->v[j] = L.x[j];
    if (w->state[j] != 0 || vt[j] == 'C') continue;
    double fl = std::floor(L.x[j]);
    if (fl == 0) continue;
    w->shift[j] = fl;
    w->v[j] -= fl;
    if (w->lo[j] > -w->inf) w->lo[j] -= fl;
    if (w->up[j] < w->inf) w->up[j] -= fl;
  }
  for (int r = 0; r < L.nrel; r++) {
    Row R = rowof(L.mip, r, L.m);
    double res = R.rhs, act = 0, mn = 0, mx = 0;
    int cnt = 0;
    bool dead = false, mninf = false, mxinf = false;
    for (int t = 0; t < R.len; t++) {
      int j = R.ind[t];
      double a = R.sg * R.val[t];
      if (j == w->relief) dead = true;
      if (w->state[j] == -1) res -= a * w->lo[j];
      else if (w->state[j] == -2) res -= a * w->up[j];
      else {
        res -= a * w->shift[j];
        act += a * w->v[j];
        cnt++;
        double lo = a > 0 ? w->lo[j] : w->up[j], hi = a > 0 ? w->up[j] : w->lo[j];
        if (std::fabs(lo) >= w->inf) mninf = true;
        else mn += a * lo;
        if (std::fabs(hi) >= w->inf) mxinf = true;
        else mx += a * hi;
      }
    }
    L.work += 6.0 * R.len + 2.0 * cnt;
    w->cnt[r] = cnt;
    w->resrhs[r] = dead ? 1e100 : res;
    w->act[r] = act;
    w->minact[r] = mninf ? -1e100 : mn;
    w->maxact[r] = mxinf ? 1e100 : mx;
  }
  L.work += 9.0 * n;
}

// The rows the membership LP keeps; false when there are too many
// for the level.
bool keeprows(Lap &L, int *nrows) {
  LapWork *w = L.w;
  int kept = 0;
  for (int r = 0; r < L.nrel; r++) {
    w->redrow[r] = -1;
    w->slack[r] = 0;
    L.work += 6;
    if (w->cnt[r] == 0 || w->resrhs[r] > 1e98) continue;
    Row R = rowof(L.mip, r, L.m);
    double s = R.eq ? 0 : w->resrhs[r] - w->act[r];
    if (s <= 1e-5) s = 0;
    if (std::fabs(w->resrhs[r] - w->act[r] - s) > 1e-6) continue;
    if (w->maxact[r] <= w->resrhs[r] + 1e-6 && (!R.eq || w->minact[r] >= w->resrhs[r] - 1e-6)) continue;
    w->slack[r] = s;
    w->redrow[r] = kept++;
    L.work += 2;
  }
  *nrows = kept;
  return !(L.level <= 1 && kept > 0.2 * L.nrel + 10);
}

// The membership LP over the kept columns and the slack columns.
int buildmlp(Lap &L, int nrows) {
  LapWork *w = L.w;
  Env *env = L.env;
  int n = L.n;
  int nk = 0;
  for (int j = 0; j < n; j++) w->red[j] = w->state[j] == 0 ? nk++ : -1;
  int ns = 0;
  for (int r = 0; r < L.nrel; r++) w->red[n + r] = w->redrow[r] >= 0 && w->slack[r] > 0 ? nk + ns++ : -1;
  int nv = nk + ns;
  w->nkept = nk;
  w->nslack = ns;
  for (int q = 0; q < L.n + L.nrel; q++)
    if (w->red[q] >= 0) w->orig[w->red[q]] = q;
  MipBuf<int64_t> beg(env);
  MipBuf<int> len(env), ind(env);
  MipBuf<double> val(env), rhs(env);
  MipBuf<char> sense(env);
  if (!beg.alloc(static_cast<size_t>(nv) + 1, 0) || !len.alloc(nv, 0) || !rhs.alloc(nrows, 0.0) ||
      !sense.alloc(nrows, '='))
    return 10001;
  int64_t nz = 0;
  for (int r = 0; r < L.nrel; r++) {
    if (w->redrow[r] < 0) continue;
    Row R = rowof(L.mip, r, L.m);
    for (int t = 0; t < R.len; t++)
      if (w->red[R.ind[t]] >= 0) {
        len[w->red[R.ind[t]]]++;
        nz++;
      }
    if (w->red[n + r] >= 0) {
      len[w->red[n + r]]++;
      nz++;
    }
    rhs[w->redrow[r]] = w->act[r] + w->slack[r];
  }
  if (!ind.alloc(static_cast<size_t>(nz), 0) || !val.alloc(static_cast<size_t>(nz), 0.0)) return 10001;
  for (int q = 0; q < nv; q++) beg[q + 1] = beg[q] + len[q];
  for (int q = 0; q < nv; q++) len[q] = 0;
  for (int r = 0; r < L.nrel; r++) {
    if (w->redrow[r] < 0) continue;
    Row R = rowof(L.mip, r, L.m);
    auto put = [&](int q, double a) {
      int64_t p = beg[q] + len[q]++;
      ind[p] = w->redrow[r];
      val[p] = a;
    };
    for (int t = 0; t < R.len; t++)
      if (w->red[R.ind[t]] >= 0) put(w->red[R.ind[t]], R.sg * R.val[t]);
    if (w->red[n + r] >= 0) put(w->red[n + r], 1.0);
  }
  L.work += 3.0 * static_cast<double>(nz);
  if (int rc = loadmodelinternal(env, &w->mlp, 1, 1, "mlp", nv, nrows, -1, 0.0, nullptr, sense.p, rhs.p, beg.p,
                                 len.p, ind.p, val.p, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, 0))
    return rc;
  Env *le = w->mlp->env;
  le->OutputFlag = -1;
  if (int rc = resetsublimits(le)) return rc;
  le->Method = 1;
  le->Threads = 1;
  le->TORV_PAR_DUMP = 0;
  if (!allocp(env, &w->mx, nv) || !allocp(env, &w->pi, nrows) || !allocp(env, &w->vbasis, nv)) return 10001;
  for (int q = 0; q < nv; q++) w->vbasis[q] = 0;
  return 0;
}

// The rounding of the aggregated row: the cut over the global bounds with
// the membership solution's bound choices, the slacks substituted by their
// rows, queued when violated.
struct Agg {
  MipBuf<double> dense, cut, lb, ub, xs, dist, ecoef, cand;
  MipBuf<int32_t> idx, outidx, choice, btype, eidx, vb, cutidx;
  MipBuf<char> vt;
  explicit Agg(Env *e)
      : dense(e), cut(e), lb(e), ub(e), xs(e), dist(e), ecoef(e), cand(e), idx(e), outidx(e), choice(e),
        btype(e), eidx(e), vb(e), cutidx(e), vt(e) {}
};

int allocagg(Lap &L, Agg &A) {
  size_t N = static_cast<size_t>(L.n + L.nrel) + 1, E = 2 * N;
  if (!A.dense.alloc(N, 1e-200) || !A.cut.alloc(N, 1e-200) || !A.lb.alloc(N, 0.0) || !A.ub.alloc(N, 1e30) ||
      !A.xs.alloc(N, 0.0) || !A.dist.alloc(E, 0.0) || !A.ecoef.alloc(E, 0.0) || !A.cand.alloc(E, 0.0) ||
      !A.idx.alloc(E, 0) || !A.outidx.alloc(E, 0) || !A.choice.alloc(N, -1) || !A.btype.alloc(E, 0) ||
      !A.eidx.alloc(E, 0) || !A.vb.alloc(N, -1) || !A.cutidx.alloc(E, 0) || !A.vt.alloc(N, 'C'))
    return 10001;
  const double *glb = L.w->glb, *gub = L.w->gub;
  for (int j = 0; j < L.n; j++) {
    A.lb[j] = glb[j];
    A.ub[j] = gub[j];
    A.xs[j] = L.x[j];
    A.vt[j] = L.mip->vtype[j] == 'C' ? 'C' : L.mip->vtype[j];
  }
  for (int r = 0; r < L.nrel; r++) {
    Row R = rowof(L.mip, r, L.m);
    double act = 0;
    for (int t = 0; t < R.len; t++) act += R.sg * R.val[t] * L.x[R.ind[t]];
    A.xs[L.n + r] = std::max(0.0, R.rhs - act);
    if (R.eq) A.ub[L.n + r] = 0;
  }
  findvubbins(L.mip, L.x, A.vb.p, L.n, nullptr);
  return 0;
}

// The aggregation, its bound choices and rounding for candidate k; *ok 1
// when a cut was queued.
int roundaggregate(Lap &L, Agg &A, int k, int nrows, int *ok) {
  *ok = 0;
  LapWork *w = L.w;
  int n = L.n;
  int cnt = 0;
  double rhs = 0;
  for (int r = 0; r < L.nrel; r++) {
    int p = w->redrow[r];
    if (p < 0 || w->pi[p] == 0) continue;
    double pr = w->pi[p];
    Row R = rowof(L.mip, r, L.m);
    for (int t = 0; t < R.len; t++) adddense(R.ind[t], pr * R.sg * R.val[t], A.idx.p, A.dense.p, &cnt);
    if (!R.eq) adddense(n + r, pr, A.idx.p, A.dense.p, &cnt);
    rhs += pr * R.rhs;
    L.work += 3.0 * R.len + 5;
  }
  (void)nrows;
  // Bound choices and the value of x_k they leave.
  double s = 0, ak = 0;
  bool bad = false;
  int c2 = 0;
  for (int t = 0; t < cnt; t++) {
    int j = A.idx[t];
    double a = A.dense[j];
    L.work += 11;
    if (j < n && std::fabs(a) <= w->zero) {
      A.dense[j] = 1e-200;
      continue;
    }
    A.idx[c2++] = j;
    if (j >= n) {
      A.choice[j] = -1;
      continue;
    }
    double b;
    if (j == k) {
      ak = a;
      A.choice[j] = -1;
      continue;
    }
    if (w->state[j] == -1 || w->state[j] == -2) {
      b = w->state[j] == -1 ? w->lo[j] : w->up[j];
      A.choice[j] = w->state[j] == -1 ? -1 : 1;
    } else {
      int f = w->state[j];  // the flags of the last bound setting
      bool upper = a > 0 ? (f & 1) : (f & 2);
      b = upper ? w->up[j] : w->lo[j];
      A.choice[j] = upper ? 1 : -1;
    }
    if (std::fabs(b) >= w->inf) bad = true;
    s -= a * (b + w->shift[j]);
  }
  cnt = c2;
  auto clear = [&]() {
    for (int t = 0; t < cnt; t++) {
      A.dense[A.idx[t]] = 1e-200;
      A.choice[A.idx[t]] = -1;
    }
  };
  // The row's sign is free (it combines equations with their slacks):
  // make the candidate's coefficient positive.
  if (ak < 0) {
    for (int t = 0; t < cnt; t++) A.dense[A.idx[t]] = -A.dense[A.idx[t]];
    ak = -ak;
    s = -s;
    rhs = -rhs;
  }
  // The row's sign is free (it combines equations with their slacks):
  // make the candidate's coefficient positive.
  if (ak < 0) {
    for (int t = 0; t < cnt; t++) A.dense[A.idx[t]] = -A.dense[A.idx[t]];
    ak = -ak;
    s = -s;
    rhs = -rhs;
  }
  double val = ak != 0 ? (s + rhs) / ak : 0;
  double fv = val - std::floor(val);
  if (bad || std::fabs(ak - 1) > 0.1 || !(fv > 0.001 && fv < 0.999)) {
    clear();
    return 0;
  }
  std::sort(A.idx.p, A.idx.p + cnt);
  int c3 = cnt;
  cleanlapcut(A.idx.p, A.dense.p, &c3, &rhs, A.lb.p, A.ub.p, &L.work);
  if (c3 == 0) {
    clear();
    return 0;
  }
  int out = 0;
  double outrhs = 0;
  genmircut(c3, A.idx.p, A.dense.p, A.lb.p, A.ub.p, A.vb.p, A.xs.p, A.dist.p, rhs, w->inf, L.env->IntFeasTol,
            w->reltol, A.vt.p, A.choice.p, A.btype.p, static_cast<int>(A.cand.n), A.cand.p, A.eidx.p, A.ecoef.p,
            &out, &outrhs, A.outidx.p, A.cut.p, &L.work);
  clear();
  if (out <= 0) return 0;
  // Slacks substituted: c s_r = c (b_r - a_r x).
  int nc = 0;
  for (int t = 0; t < out; t++) {
    int j = A.outidx[t];
    double c = A.cut[j];
    A.cut[j] = 1e-200;
    if (j < n) {
      adddense(j, c, A.cutidx.p, A.dense.p, &nc);
      continue;
    }
    Row R = rowof(L.mip, j - n, L.m);
    for (int q = 0; q < R.len; q++) adddense(R.ind[q], -c * R.sg * R.val[q], A.cutidx.p, A.dense.p, &nc);
    outrhs -= c * R.rhs;
  }
  int m2 = 0;
  double amax = 0;
  for (int t = 0; t < nc; t++) amax = std::max(amax, std::fabs(A.dense[A.cutidx[t]]));
  for (int t = 0; t < nc; t++) {
    int j = A.cutidx[t];
    A.ecoef[m2] = A.dense[j];
    A.dense[j] = 1e-200;
    if (A.ecoef[m2] == 0) continue;
    A.cutidx[m2++] = j;
  }
  dropsmallcutcoefs(A.lb.p, A.ub.p, &m2, &outrhs, A.cutidx.p, A.ecoef.p, 1e-6 * amax);
  if (m2 == 0) return 0;
  if (!iscutviolated(m2, A.cutidx.p, A.ecoef.p, '<', A.lb.p, A.ub.p, L.x, outrhs, w->reltol, w->abstol)) return 0;
  int rank = L.level == 2 ? 1 : 99;
  if (int rc = addsepcut(L.node, m2, A.cutidx.p, A.ecoef.p, '<', CUT_LAP, rank, 0, outrhs, 1.0, 0, L.counter))
    return rc;
  *ok = 1;
  return 0;
}

// The bounds of candidate k's solve: flag 1 when the lower bound was
// raised for the down-side point, flag 2 when the upper bound kept its value.
void setbounds(Lap &L, double f0, double *lbv, double *ubv) {
  LapWork *w = L.w;
  for (int q = 0; q < w->nkept; q++) {
    int j = w->orig[q];
    double v = w->v[j], l = w->lo[j], u = w->up[j];
    double Lj = std::min(v, l), Uj = std::max(v, u);
    int flags = 0;
    bool linf = l <= -w->inf, uinf = u >= w->inf;
    if (!uinf) {
      double t = (v - u) / f0 + u;
      if (t > Lj) {
        Lj = t;
        flags |= 1;
      }
    }
    if (!linf) {
      double t = (v - l) / f0 + l;
      if (t < Uj) Uj = t;
      else flags |= 2;
    }
    if (linf && uinf) flags = 0;
    w->state[j] = flags;
    lbv[q] = Lj;
    ubv[q] = Uj;
  }
  L.work += 6.0 * w->nkept;
  for (int q = w->nkept; q < w->nkept + w->nslack; q++) {
    int r = w->orig[q] - L.n;
    double s = w->slack[r], cap = w->resrhs[r] - w->minact[r];
    double b = s / f0;
    if (b >= cap - 1e-10 && w->vbasis[q] != -2) b = w->inf;
    lbv[q] = 0;
    ubv[q] = b;
  }
  L.work += 3.0 * w->nslack;
}

// The method of the next solve from the iterations seen so far: 0 primal,
// 1 dual simplex.
int choosemethod(const LapWork *w, int tried) {
  double np = w->stats[0], nd = w->stats[1], ip = w->stats[2], id = w->stats[3];
  if (tried == 0 || np + nd == 0 || (ip + id) / (np + nd) <= 5) return 1;
  double ap = np > 0 ? ip / np : 0, ad = nd > 0 ? id / nd : 0;
  bool dual = false;
  if (np < 10 && nd < 10 && np >= 1) dual = ap > 5 && id < ip;
  else if (np >= 10 && nd < 10) dual = ap > 5 && id < ip;
  else if (np >= 10 && nd >= 10) dual = ap >= ad;
  return dual ? 1 : 0;
}

int separate(Lap &L, MipBuf<int32_t> &list, int ncand) {
  LapWork *w = L.w;
  Env *env = L.env;
  int n = L.n;
  int nrows = 0;
  classify(L);
  if (!keeprows(L, &nrows) || nrows == 0) return 0;
  // The candidates among the kept columns, largest fractional part first.
  MipBuf<double> key(env);
  if (!key.alloc(static_cast<size_t>(ncand) + 1, 0.0)) return 10001;
  int nc = 0;
  for (int t = 0; t < ncand; t++) {
    int j = list[t];
    if (w->state[j] != 0 || L.mip->vtype[j] == 'C') continue;
    double f = w->v[j] - std::floor(w->v[j]);
    if (f <= 0 || f >= 1) continue;
    key[nc] = f;
    list[nc++] = j;
  }
  if (nc < 5) return 0;
  sortdblintdesc(nc, key.p, list.p);
  if (int rc = buildmlp(L, nrows)) return rc;
  Agg A(env);
  if (int rc = allocagg(L, A)) return rc;
  int nv = w->nkept + w->nslack;
  MipBuf<double> lbv(env), ubv(env);
  if (!lbv.alloc(nv, 0.0) || !ubv.alloc(nv, 0.0)) return 10001;
  TVKmodel *h = handle(w->mlp);
  Env *le = w->mlp->env;
  int attempts = 0, successes = 0, handled = 0;
  bool extended = false;
  // The user callback is polled after every candidate; a terminate it asks
  // for ends the loop at the limit check before the next solve. Workers of
  // a parallel search leave polling to the main thread.
  auto poll = [&]() { return isparallelsearch(L.mip) ? 0 : pollcallback(env, nullptr); };
  for (int t = 0; t < nc; t++) {
    if (attempts > 20 && 4 * successes < attempts) {
      L.mip->levels[LVL_LIFTPROJECT] = 0;
      break;
    }
    if (L.spent() > L.budget) {
      if (extended || handled <= 4) break;
      if (4 * handled > nc && 10 * successes > 9 * handled) {
        L.budget *= 4;
        extended = true;
      } else {
        break;
      }
    }
    int k = list[t];
    int q = w->red[k];
    double f0 = w->v[k];
    handled++;
    setbounds(L, f0, lbv.p, ubv.p);
    if (int rc = TVKsetdblattrelement(h, "Obj", q, 1.0)) return rc;
    if (int rc = TVKsetdblattrarray(h, "LB", 0, nv, lbv.p)) return rc;
    if (int rc = TVKsetdblattrarray(h, "UB", 0, nv, ubv.p)) return rc;
    if (checklimits(env, L.counter)) break;
    int method = choosemethod(w, t);
    le->Method = method;
    if (int rc = applypendingchanges(w->mlp)) return rc;
    double before = L.counter ? L.counter->work : 0;
    int rc = solvemodel(w->mlp, L.counter);
    if (rc == 10001) return rc;
    double iters = 0;
    int status = 0;
    if (!rc) {
      TVKgetdblattr(h, "IterCount", &iters);
      TVKgetintattr(h, "Status", &status);
    }
    (void)before;
    w->stats[method == 0 ? 0 : 1] += 1;
    w->stats[method == 0 ? 2 : 3] += iters;
    // A membership LP that fails or stops short ends the separation; the
    // cuts found so far stay.
    if (rc || status != TVK_OPTIMAL) break;
    double obj = 0;
    if (int e = TVKgetdblattr(h, "ObjVal", &obj)) return e;
    if (int e = TVKgetdblattrarray(h, "X", 0, nv, w->mx)) return e;
    auto resetobj = [&]() { return TVKsetdblattrelement(h, "Obj", q, 0.0); };
    if (std::floor(obj) != 0) {
      if (int e = resetobj()) return e;
      if (int e = poll()) return e;
      continue;
    }
    if (obj <= 0.01 || obj >= 0.99) {
      if (int e = resetobj()) return e;
      if (int e = poll()) return e;
      int rest = nc - t - 1;
      droplapresolved(f0, w->v, w->mx, w->red, list.p + t + 1, &rest, &L.work);
      nc = t + 1 + rest;
      continue;
    }
    if (int e = TVKgetdblattrarray(h, "Pi", 0, nrows, w->pi)) return e;
    if (int e = TVKgetintattrarray(h, "VBasis", 0, nv, w->vbasis)) return e;
    if (int e = resetobj()) return e;
    double pmax = 0, pmin = 1e300;
    for (int r = 0; r < nrows; r++)
      if (w->pi[r] != 0) {
        pmax = std::max(pmax, std::fabs(w->pi[r]));
        pmin = std::min(pmin, std::fabs(w->pi[r]));
      }
    int nf = env->NumericFocus;
    if ((nf == 1 && pmin < pmax * 1e-13) || (nf == 2 && pmin < pmax * 1e-10) || (nf == 3 && pmin < pmax * 1e-7))
      continue;
    for (int r = 0; r < nrows; r++)
      if (std::fabs(w->pi[r]) <= w->zero * std::max(1.0, pmax)) w->pi[r] = 0;
    attempts++;
    int ok = 0;
    if (int e = roundaggregate(L, A, k, nrows, &ok)) return e;
    if (ok) {
      successes++;
      L.added++;
    }
    if (int e = poll()) return e;
  }
  for (int j = 0; j < n; j++)
    if (w->state[j] > 0) w->state[j] = 0;
  return 0;
}

}  // namespace

int seplapcuts(NodeHandle *node, MipRelax *relax, const double *x, int ncand, const int32_t *cand, int preselected,
               int *ncuts, WorkCounter *counter) {
  MipWork *mip = relax->mip;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  if (n < 3 || m < 1 || isqp(mip->model) || ispureqcp(mip->model)) return 0;
  Model *lp = relax->lpmodel;
  if (!lp || !lp->lpwork || lp->status != TVK_OPTIMAL || lp->pdata->numvars < n) return 0;
  Lap L;
  L.node = node;
  L.relax = relax;
  L.mip = mip;
  L.env = env;
  L.x = x;
  L.counter = counter;
  L.level = mip->levels[LVL_LIFTPROJECT];
  L.n = n;
  L.m = m;
  L.nrel = m + (mip->cutpool ? mip->cutpool->relaxlist.count : 0);
  L.start = counter ? counter->work : 0;
  L.budget = 0.05 * getmipwork(mip, -1) + 1e8 - getcuttypework(mip, CUT_LAP, counter);
  if (L.budget < 1e8) return 0;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  double tol = 100 * env->FeasibilityTol;
  for (int j = 0; j < n; j++)
    if (x[j] < glb[j] - tol || x[j] > gub[j] + tol) {
      if (counter) counter->work += 2.0 * (j + 1);
      return 0;
    }
  L.work += 2.0 * n;
  LapWork *w = envzalloc<LapWork>(env, 1);
  if (!w) return 10001;
  L.w = w;
  w->env = env;
  w->inf = env->TORV_PAR_INFBOUND;
  w->zero = env->TORV_PAR_ZERO;
  w->n = n;
  w->m = L.nrel;
  w->relief = pd->auxcol >= 0 && pd->auxcol < n ? pd->auxcol : -1;
  w->glb = glb;
  w->gub = gub;
  w->reltol = L.level == 2 ? 1e-6 : 1e-4;
  w->abstol = L.level == 2 ? 0 : 1e-4;
  size_t N = static_cast<size_t>(n + L.nrel) + 1, R = static_cast<size_t>(L.nrel) + 1;
  int rc = 0;
  if (!allocp(env, &w->v, N) || !allocp(env, &w->lo, N) || !allocp(env, &w->up, N) ||
      !allocp(env, &w->shift, N) || !allocp(env, &w->state, N) || !allocp(env, &w->red, N) ||
      !allocp(env, &w->orig, N) || !allocp(env, &w->cnt, R) || !allocp(env, &w->act, R) ||
      !allocp(env, &w->minact, R) || !allocp(env, &w->maxact, R) || !allocp(env, &w->resrhs, R) ||
      !allocp(env, &w->slack, R) || !allocp(env, &w->redrow, R))
    rc = 10001;
  MipBuf<int32_t> list(env);
  if (!rc && !list.alloc(static_cast<size_t>(ncand) + 1, 0)) rc = 10001;
  if (!rc) {
    for (int j = 0; j < n; j++) {
      w->lo[j] = lp->pdata->lb[j];
      w->up[j] = lp->pdata->ub[j];
    }
    int c = 0;
    for (int t = 0; t < ncand; t++) {
      int j = cand[t];
      if (j < 0 || j >= n) continue;
      if (preselected) {
        L.work += 2;
        if (fracof(x[j]) < 0.01 || x[j] <= -1e5 || x[j] >= 1e5) continue;
      }
      list[c++] = j;
    }
    int stop = 0;
    if (!preselected) rc = owncands(L, list, &c, &stop);
    if (!rc && !stop && c >= 5 && !checklimits(env, counter)) rc = separate(L, list, c);
  }
  freelapwork(&L.w);
  if (counter) counter->work += L.work;
  *ncuts += L.added;
  return rc;
}

}  // namespace tvk
