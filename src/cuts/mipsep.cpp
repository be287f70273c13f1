// MIP-separation cuts. The sub-MIP "sepmip" has, per kept row i, a
// multiplier u_i; per column bounded on both sides a multiplier v_l of its
// upper bound; and per binary k that is fractional at the point its
// aggregated coefficient alpha_k with three choices: z1_k puts k into the
// cover (beta_k = alpha_k >= 0), z2_k leaves a binary with alpha_k <= 0 out
// and charges gamma_k = -alpha_k to the capacity, z3_k puts a binary with
// alpha_k < 0 into the cover complemented. Every other column is relaxed
// through one of its bounds, or kept at the point value for the binaries
// that are integral there. The objective, sum (1 - x_k) over cover members
// plus sum x_k over complemented members, is below 1 exactly when the cover
// inequality cuts off the point.
//
// The cut itself is rebuilt from the multipliers alone over the unshifted
// rows and the global bounds, so it is valid whatever the accuracy of the
// sub-MIP's solution.
#include "cuts/mipsep.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "cuts/cover.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/rowmatrix.h"
#include "heuristics/submip.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/adds.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double ZERO = 1e-10;
// The cover weight the sub-MIP asks for above the capacity.
constexpr double COVERGAP = 0.001;
// Sub-MIP objectives below this are violated cover inequalities.
constexpr double VIOLATED = 0.999;
// The slack the knapsack's capacity gets: the double just below 1e-4.
constexpr double RHSSLACK = 9.999999999999999e-05;
// The most nonzeros a model may have for the separation to run.
constexpr int64_t MAXNZ = 2000000000;

enum SubMipStatus : int { SUB_OPTIMAL = 2, SUB_NODE_LIMIT = 8, SUB_SOLUTION_LIMIT = 10 };

// What a column is in the separation (see the file comment).
enum ColClass : int32_t {
  COL_FIXED0,   // binary at 0
  COL_FIXED1,   // binary at 1
  COL_VUB,      // non-binary column at 0 whose paired binary at 0 forces it to 0
  COL_FRAC,     // fractional binary
  COL_FREE,     // no finite bound
  COL_BOUNDED,  // both bounds finite
  COL_LOWER,    // only the lower bound finite
  COL_UPPER,    // only the upper bound finite
};

inline bool insubmip(int32_t c) { return c >= COL_FRAC; }

inline TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

struct MipSep {
  NodeHandle *node;
  MipWork *mip;
  const double *x;
  int *ncuts;
  WorkCounter *counter;
  Env *env;
  ProblemData *pd;
  int n, m;
  const double *lb, *ub;
  double inf, inttol;

  MipBuf<int32_t> cls, slot, pair, rowpos, rows;
  MipBuf<double> f;
  int F = 0, B = 0, K = 0, R = 0, npairs = 0;
  // Variable blocks of the sub-MIP.
  int V0 = 0, A0 = 0, BE0 = 0, G0 = 0, Z10 = 0, Z20 = 0, Z30 = 0, NV = 0;
  Model *sub = nullptr;

  MipSep(NodeHandle *nd, MipWork *w, const double *pt, int *nc, WorkCounter *c)
      : node(nd), mip(w), x(pt), ncuts(nc), counter(c), env(mipenv(w)), pd(w->model->pdata), n(pd->numvars),
        m(pd->numconstrs), lb(getgloballb(w)), ub(getglobalub(w)), inf(env->TORV_PAR_INFBOUND),
        inttol(env->IntFeasTol), cls(env), slot(env), pair(env), rowpos(env), rows(env), f(env) {}
  MipSep(const MipSep &) = delete;
  MipSep &operator=(const MipSep &) = delete;
  ~MipSep() {
    if (sub) freemodelinternal(&sub);
  }

  int classify();
  int build();
  int setparams();
  int solve(int *status, double *obj, double *nodes, bool *found);
  int run();
  int cutfrom(const double *X, const RowMatrix *rm, double *d, int32_t *items, double *weights, int32_t *compl_,
              double *points, const double *tie, int32_t *cutind, double *cutval, int32_t *s1, int32_t *s2);
};

// Classes, shifted sides, the sub-MIP positions of the kept columns and
// the kept rows.
int MipSep::classify() {
  if (!cls.alloc(n, COL_FREE) || !slot.alloc(n, -1) || !pair.alloc(n, -1) || !rowpos.alloc(m, -1) ||
      !f.alloc(m, 0.0))
    return OOM;
  findzerovubbins(mip, x, nullptr, pair.p, n, &npairs);
  const char *vtype = mip->vtype;
  for (int i = 0; i < m; i++) f[i] = pd->rhs[i];
  for (int j = 0; j < n; j++) {
    int32_t c;
    if (vtype[j] == 'B') {
      c = x[j] < inttol ? COL_FIXED0 : (x[j] > 1.0 - inttol ? COL_FIXED1 : COL_FRAC);
      pair[j] = -1;
    } else if (pair[j] >= 0) {
      c = COL_VUB;
    } else {
      bool lo = lb[j] > -inf, up = ub[j] < inf;
      c = lo && up ? COL_BOUNDED : (lo ? COL_LOWER : (up ? COL_UPPER : COL_FREE));
    }
    cls[j] = c;
    if (c == COL_FRAC) slot[j] = F++;
    if (c == COL_BOUNDED) slot[j] = B++;
    if (insubmip(c)) K++;
    double s = 0.0;
    bool shift = true;
    if (c == COL_FIXED0 || c == COL_BOUNDED || c == COL_LOWER) s = lb[j];
    else if (c == COL_FIXED1 || c == COL_UPPER) s = ub[j];
    else shift = false;
    const int64_t beg = pd->vbeg[j], end = beg + pd->vlen[j];
    for (int64_t t = beg; t < end; t++) {
      int i = pd->vind[t];
      if (shift && s != 0.0) f[i] -= pd->vval[t] * s;
      if (insubmip(c)) rowpos[i] = 1;
    }
    workcounteradd(counter, 4.0 + 3.0 * static_cast<double>(end - beg));
  }
  for (int i = 0; i < m; i++)
    if (rowpos[i] > 0) rowpos[i] = R++;
    else rowpos[i] = -1;
  if (!rows.alloc(R, 0)) return OOM;
  for (int i = 0; i < m; i++)
    if (rowpos[i] >= 0) rows[rowpos[i]] = i;
  workcounteradd(counter, 2.0 * m);
  return 0;
}

// The sub-MIP: its variables, then the rows of the kept columns, the
// capacity row and seven rows per fractional binary.
int MipSep::build() {
  V0 = R;
  A0 = V0 + B;
  BE0 = A0 + F;
  G0 = BE0 + F;
  Z10 = G0 + F;
  Z20 = Z10 + F;
  Z30 = Z20 + F;
  NV = Z30 + F;
  MipBuf<double> obj(env), vlb(env), vub(env);
  MipBuf<char> vtype(env);
  if (!obj.alloc(NV, 0.0) || !vlb.alloc(NV, 0.0) || !vub.alloc(NV, 1.0) || !vtype.alloc(NV, 'C')) return OOM;
  for (int p = 0; p < R; p++)
    if (pd->sense[rows[p]] == '=') vlb[p] = -1.0;
  for (int k = 0; k < F; k++) {
    vlb[A0 + k] = -inf;
    vub[A0 + k] = inf;
    vub[BE0 + k] = inf;
    vub[G0 + k] = inf;
    for (int b : {Z10, Z20, Z30}) vtype[b + k] = 'B';
  }
  // Column j's sub-MIP row reads sign * sum a_ij u_i (+ the extra entry).
  MipBuf<double> M(env);
  if (!M.alloc(F, 1.0)) return OOM;
  int64_t nnz = 0;
  for (int j = 0; j < n; j++) {
    if (!insubmip(cls[j])) continue;
    nnz += pd->vlen[j] + (cls[j] == COL_FRAC || cls[j] == COL_BOUNDED ? 1 : 0);
    if (cls[j] == COL_FRAC)
      for (int64_t t = pd->vbeg[j]; t < pd->vbeg[j] + pd->vlen[j]; t++) M[slot[j]] += std::fabs(pd->vval[t]);
  }
  for (int j = 0; j < n; j++)
    if (cls[j] == COL_FRAC) {
      obj[Z10 + slot[j]] = 1.0 - x[j];
      obj[Z30 + slot[j]] = x[j];
    }
  nnz += R + B + 2 * F + 19 * static_cast<int64_t>(F);
  const int nrows = K + 1 + 7 * F;
  MipBuf<int64_t> beg(env);
  MipBuf<int> ind(env);
  MipBuf<double> val(env), rhs(env);
  MipBuf<char> sense(env);
  if (!beg.alloc(nrows, 0) || !ind.alloc(nnz, 0) || !val.alloc(nnz, 0.0) || !rhs.alloc(nrows, 0.0) ||
      !sense.alloc(nrows, '<'))
    return OOM;
  int64_t q = 0;
  int row = 0;
  auto put = [&](int col, double v) {
    ind[q] = col;
    val[q++] = v;
  };
  for (int j = 0; j < n; j++) {
    int32_t c = cls[j];
    if (!insubmip(c)) continue;
    beg[row] = q;
    // Fractional binary: sum a u - alpha = 0; free: -sum a u = 0; bounded:
    // -sum a u - v <= 0 (the bound multiplier lifts a negative coefficient
    // to zero); lower-bounded: -sum a u <= 0; upper-bounded: sum a u <= 0.
    double sg = c == COL_FRAC || c == COL_UPPER ? 1.0 : -1.0;
    for (int64_t t = pd->vbeg[j]; t < pd->vbeg[j] + pd->vlen[j]; t++) {
      int i = pd->vind[t];
      put(rowpos[i], sg * pd->vval[t]);
    }
    if (c == COL_FRAC) put(A0 + slot[j], -1.0);
    if (c == COL_BOUNDED) put(V0 + slot[j], -1.0);
    sense[row++] = c == COL_FRAC || c == COL_FREE ? '=' : '<';
  }
  workcounteradd(counter, 4.0 * static_cast<double>(q));
  // Capacity: the cover weight exceeds the shifted capacity.
  beg[row] = q;
  for (int p = 0; p < R; p++)
    if (std::fabs(f[rows[p]]) > ZERO) put(p, f[rows[p]]);
  for (int j = 0; j < n; j++)
    if (cls[j] == COL_BOUNDED) put(V0 + slot[j], ub[j] - lb[j]);
  for (int k = 0; k < F; k++) put(BE0 + k, -1.0);
  for (int k = 0; k < F; k++) put(G0 + k, 1.0);
  rhs[row++] = -COVERGAP;
  for (int k = 0; k < F; k++) {
    const double Mk = M[k];
    const int a = A0 + k, be = BE0 + k, ga = G0 + k, z1 = Z10 + k, z2 = Z20 + k, z3 = Z30 + k;
    struct Entry {
      int col;
      double v;
    };
    // z1 = 1: beta = alpha; z1 = 0: beta = 0. z2 = 1: gamma = -alpha;
    // z2 = 0: gamma = 0. A negative alpha needs z2 or z3. With |u| <= 1,
    // |alpha| < M_k, so M_k frees every row whose binary is 0.
    const Entry rowsk[7][3] = {{{a, -1}, {be, 1}, {z1, Mk}},      {{a, 1}, {be, -1}, {z1, Mk}},
                               {{be, 1}, {z1, -Mk}, {-1, 0}},     {{a, 1}, {ga, 1}, {z2, Mk}},
                               {{a, -1}, {ga, -1}, {z2, Mk}},     {{ga, 1}, {z2, -Mk}, {-1, 0}},
                               {{a, -1}, {z2, -Mk}, {z3, -Mk}}};
    const double sides[7] = {Mk, Mk, 0, Mk, Mk, 0, 0};
    for (int r = 0; r < 7; r++) {
      beg[row] = q;
      for (const Entry &e : rowsk[r])
        if (e.col >= 0) put(e.col, e.v);
      rhs[row++] = sides[r];
    }
  }
  workcounteradd(counter, 2.0 * static_cast<double>(nnz) + 3.0 * NV);

  if (int rc = newmodelinternal(env, &sub, 0, "sepmip", NV, obj.p, vlb.p, vub.p, vtype.p, nullptr)) return rc;
  // No warnings of the build reach the search's log.
  sub->env->OutputFlag = -1;
  Model *own = mip->model;
  sub->usermodel = own->usermodel ? own->usermodel : own;
  if (int rc = addconstrsinternal(sub, nrows, q, beg.p, ind.p, val.p, sense.p, nullptr, rhs.p, nullptr)) return rc;
  return applypendingchanges(sub);
}

// Simplex iterations of the whole search so far. While a root is processed
// its relaxation's iterations are still kept apart from the record's count
// (they join it when the root is done); without them a first root would see
// none and give the sub-MIP an iteration limit of 0.
double searchiters(const MipWork *mip) {
  return getitercount(mip) + std::max(0.0, mip->rootiters[0] - mip->simplexiters);
}

int MipSep::setparams() {
  Env *senv = sub->env;
  MipWork *top = mip->top ? mip->top : mip;
  setsubmipparams(senv, env, 0, counter, env->SubMIPNodes, 0.2 * getmipwork(top, -1), 1e100);
  inheritterminate(senv, env);
  senv->FeasibilityTol = 1e-8;
  senv->OptimalityTol = 1e-8;
  senv->SolutionLimit = 0;
  senv->MIPSepCuts = 0;
  senv->Cutoff = 1e100;
  senv->IterationLimit = 0.2 * searchiters(mip);
  if (isrecordroot(node))
    if (int rc = forwardcallback(mip->model, sub)) return rc;
  return 0;
}

// One more solution: *found when the sub-MIP ended optimal, at its node
// limit or at its solution limit and holds a solution.
int MipSep::solve(int *status, double *obj, double *nodes, bool *found) {
  *found = false;
  sub->env->SolutionLimit += 1;
  if (int rc = solvemodel(sub, counter)) return rc;
  if (int rc = TVKgetintattr(handle(sub), "Status", status)) return rc;
  if (*status != SUB_OPTIMAL && *status != SUB_NODE_LIMIT && *status != SUB_SOLUTION_LIMIT) return 0;
  // A node limit may stop the sub-MIP before its first solution.
  int solcount = 0;
  if (int rc = TVKgetintattr(handle(sub), "SolCount", &solcount)) return rc;
  if (solcount <= 0) return 0;
  if (int rc = TVKgetdblattr(handle(sub), "ObjVal", obj)) return rc;
  if (int rc = TVKgetdblattr(handle(sub), "NodeCount", nodes)) return rc;
  *found = true;
  return 0;
}

// The cut of one sub-MIP solution X, queued when the lifting gives one; an
// unusable solution queues nothing.
int MipSep::cutfrom(const double *X, const RowMatrix *rm, double *d, int32_t *items, double *weights,
                    int32_t *compl_, double *points, const double *tie, int32_t *cutind, double *cutval, int32_t *s1,
                    int32_t *s2) {
  std::fill(d, d + n, 0.0);
  workcounteradd(counter, n);
  double r = 0.0;
  // The aggregated row over the unshifted rows. A row whose multiplier is
  // zero within 1e-10 is passed over: dropping it keeps the sum valid,
  // adding it with a slightly wrong sign would not.
  for (int p = 0; p < R; p++) {
    const int i = rows[p];
    const double u = X[p];
    if (!(std::fabs(u) > ZERO)) continue;
    if (pd->sense[i] != '=' && u < 0) return 0;
    for (int64_t t = rm->rowbeg[i]; t < rm->rowend[i]; t++) d[rm->rowind[t]] += u * rm->rowval[t];
    r += u * pd->rhs[i];
    workcounteradd(counter, 3.0 * static_cast<double>(rm->rowend[i] - rm->rowbeg[i]) + 2.0);
  }
  // The upper bounds of the bounded columns.
  for (int j = 0; j < n && B > 0; j++) {
    if (cls[j] != COL_BOUNDED) continue;
    const double v = X[V0 + slot[j]];
    if (v < -ZERO) return 0;
    if (v > 0) {
      d[j] += v;
      r += v * ub[j];
    }
  }
  // A paired column with a negative coefficient moves onto its binary
  // through x_l <= ub_l z; with a positive one it goes at its bound 0.
  if (npairs > 0) {
    for (int j = 0; j < n; j++) {
      if (cls[j] != COL_VUB) continue;
      if (d[j] < -ZERO) d[pair[j]] += d[j] * ub[j];
      d[j] = 0.0;
    }
    workcounteradd(counter, 2.0 * n);
  }
  // Relax every other column through a bound; the binaries stay.
  int k = 0;
  double N = 0.0, W = 0.0;
  for (int j = 0; j < n; j++) {
    const double dj = d[j];
    const int32_t c = cls[j];
    if (std::fabs(dj) < ZERO) {
      // A negligible coefficient still goes at the bound that keeps the
      // row valid, when there is one.
      if (dj > 0 && lb[j] > -inf) r -= dj * lb[j];
      else if (dj < 0 && ub[j] < inf) r -= dj * ub[j];
      continue;
    }
    switch (c) {
      case COL_UPPER:
        if (dj > 0) return 0;
        r -= dj * ub[j];
        break;
      case COL_FREE:
        return 0;
      case COL_BOUNDED:
      case COL_LOWER:
      case COL_VUB:
        if (dj < 0) return 0;
        r -= dj * lb[j];
        break;
      default:
        items[k++] = j;
        if (c == COL_FIXED1) N -= dj;
        if (c == COL_FRAC) {
          if (dj < 0) N -= dj;
          const int s = slot[j];
          if (X[Z10 + s] > 0.99 || X[Z30 + s] > 0.99) W += std::fabs(dj);
        }
    }
  }
  workcounteradd(counter, 5.0 * n);
  if (r + N + 1e-4 > W || k == 0) return 0;
  // The binary knapsack, negative coefficients complemented.
  double b = r + RHSSLACK;
  for (int q = 0; q < k; q++) {
    const int j = items[q];
    if (d[j] > 0) {
      weights[j] = d[j];
      compl_[j] = 0;
      points[j] = x[j];
    } else {
      weights[j] = -d[j];
      compl_[j] = 1;
      points[j] = 1.0 - x[j];
      b -= d[j];
    }
  }
  workcounteradd(counter, 6.0 * k);
  int cnt = 0;
  double crhs = 0.0;
  if (int rc = liftcover(env, n, k, items, weights, compl_, points, tie, b, env->FeasibilityTol, inttol, &cnt, &crhs,
                         cutind, cutval, s1, s2, counter))
    return rc;
  if (cnt < 1) return 0;
  if (int rc = addsepcut(node, cnt, cutind, cutval, '<', 3, 1, 0, crhs, 1.0, 0, counter)) return rc;
  ++*ncuts;
  return 0;
}

int MipSep::run() {
  if (pd->numnz > MAXNZ || n <= 0) return 0;
  if (int rc = classify()) return rc;
  if (F == 0) return 0;
  const double vars = static_cast<double>(R) + B + 6.0 * F;
  const double cons = static_cast<double>(K) + 1 + 7.0 * F;
  if (0.6 * (2.0 * m + n) < vars + 2.0 * cons) return 0;
  if (int rc = build()) return rc;
  if (int rc = setparams()) return rc;

  // The first violated cover: a solution limit reached above the threshold
  // goes on for another solution while the node budget lasts.
  Env *senv = sub->env;
  double NB = senv->SubMIPNodes, obj = 1e100, nodes = 0.0;
  int status = 0;
  for (;;) {
    bool found = false;
    if (int rc = solve(&status, &obj, &nodes, &found)) return rc;
    if (!found) return 0;
    if (obj > VIOLATED && status != SUB_SOLUTION_LIMIT) return 0;
    if (obj < VIOLATED) break;
    if (!(NB > nodes)) return 0;
    NB -= std::trunc(nodes);
    senv->SubMIPNodes = static_cast<int>(NB);
  }

  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  if (!rm || !rm->rowbeg) return 0;
  MipBuf<double> X(env), d(env), weights(env), points(env), tie(env), cutval(env);
  MipBuf<int32_t> items(env), compl_(env), cutind(env), s1(env), s2(env);
  if (!X.alloc(NV, 0.0) || !d.alloc(n, 0.0) || !weights.alloc(n, 0.0) || !points.alloc(n, 0.0) ||
      !tie.alloc(n, 0.0) || !cutval.alloc(n, 0.0) || !items.alloc(n, 0) || !compl_.alloc(n, 0) ||
      !cutind.alloc(n, 0) || !s1.alloc(n, 0) || !s2.alloc(n, 0))
    return OOM;
  const NodeLpResult *lr = node->data->lpresult;
  if (lr && lr->rc)
    for (int j = 0; j < n; j++) tie[j] = std::fabs(lr->rc[j]);
  workcounteradd(counter, 2.0 * n);
  for (;;) {
    if (int rc = TVKgetdblattrarray(handle(sub), "X", 0, NV, X.p)) return rc;
    if (int rc = cutfrom(X.p, rm, d.p, items.p, weights.p, compl_.p, points.p, tie.p, cutind.p, cutval.p, s1.p, s2.p))
      return rc;
    // The next solution, within the node budget.
    if (nodes >= NB) return 0;
    NB -= std::trunc(nodes);
    senv->SubMIPNodes = static_cast<int>(NB);
    bool found = false;
    if (int rc = solve(&status, &obj, &nodes, &found)) return rc;
    if (!found || status != SUB_SOLUTION_LIMIT) return 0;
  }
}

}  // namespace

int sepmipcuts(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, WorkCounter *counter) {
  int local = 0;
  MipSep s(node, mip, x, ncuts ? ncuts : &local, counter);
  return s.run();
}

}  // namespace tvk
