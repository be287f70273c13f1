// Relax-and-lift cuts. A row that is tight at the point is split into its
// terms that sit away from their relaxing bound (kept) and the others,
// which are relaxed to that bound; the lifting routine of the cut services
// then adds the binary literals that lower the kept terms' largest
// activity when they are 1. Only short rows are read whole: a longer row
// must already hold few kept terms, and its others go to the right-hand
// side.
#include "cuts/relaxlift.h"

#include <algorithm>
#include <cmath>

#include "cuts/cutcoefs.h"
#include "env/env.h"
#include "env/limits.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/rowstrength.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/pdata.h"
#include "node/branch.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int CUT_RELAXLIFT = 24;
constexpr double INF = 1e30;

struct Sep {
  NodeHandle *node;
  MipWork *mip;
  Env *env;
  const double *x, *lb, *ub;
  int n, limit;
  LiftWork *lw = nullptr;
  MipBuf<int32_t> ind, mark;
  MipBuf<double> val;
  int added = 0;
  double work = 0;
  explicit Sep(Env *e) : env(e), ind(e), mark(e), val(e) {}
};

// A row handed to the lifting routine, which may reallocate its arrays.
struct LiftRow {
  Env *env;
  int32_t *ind = nullptr;
  double *val = nullptr;
  explicit LiftRow(Env *e) : env(e) {}
  LiftRow(const LiftRow &) = delete;
  LiftRow &operator=(const LiftRow &) = delete;
  ~LiftRow() {
    envfreearray(env, ind);
    envfreearray(env, val);
  }
  bool alloc(int n) {
    ind = envalloc<int32_t>(env, static_cast<size_t>(n));
    val = envalloc<double>(env, static_cast<size_t>(n));
    return ind && val;
  }
};

// A row over binaries with coefficients of one magnitude a and right-hand
// side a (1 - number of negative coefficients): a clique, nothing to lift.
bool iscliquerow(const Sep &S, int cnt, const int32_t *ind, const double *val, double rhs) {
  if (cnt == 0) return false;
  double a = std::fabs(val[0]);
  int neg = 0;
  for (int k = 0; k < cnt; k++) {
    int j = ind[k];
    if (S.mip->vtype[j] == 'C' || S.lb[j] != 0 || S.ub[j] != 1) return false;
    if (std::fabs(std::fabs(val[k]) - a) > 1e-10) return false;
    neg += val[k] < 0;
  }
  return std::fabs(rhs - a * (1 - neg)) <= 1e-10;
}

// One side of relaxation row r (multiplied by v) as a <= row: strengthen,
// split, relax and lift, and queue the lifted row when it cuts x off.
int tryside(Sep &S, int r, int len, const int32_t *rind, const double *rval, double b, int rank, double v,
            WorkCounter *counter) {
  int32_t *ind = S.ind.p;
  double *val = S.val.p;
  int cnt = 0;
  for (int k = 0; k < len; k++) {
    if (rval[k] == 0) continue;
    ind[cnt] = rind[k];
    val[cnt++] = v * rval[k];
    S.mark.p[rind[k]] = r;
  }
  double rhs = v * b;
  int changed = 0;
  int ext = S.env->TORV_PAR_MIPCOESTRENGTH != 0 ? S.env->TORV_PAR_PREPOWER : 0;
  if (int rc = strengthenrow(S.env, &cnt, ind, val, &rhs, S.lb, S.ub, S.mip->vtype, ext, 1, &changed, &S.work))
    return rc;
  if (cnt == 0 || iscliquerow(S, cnt, ind, val, rhs)) return 0;
  // Kept terms first, in row order; the others after them, reversed.
  int32_t *tind = S.ind.p + S.n;
  double *tval = S.val.p + S.n;
  int na = 0, ni = 0;
  bool allbin = true;
  for (int k = 0; k < cnt; k++) {
    int j = ind[k];
    bool act = val[k] > 0 ? S.x[j] > S.lb[j] + 1e-6 : S.x[j] < S.ub[j] - 1e-6;
    if (act) {
      tind[na] = j;
      tval[na++] = val[k];
      allbin = allbin && S.mip->vtype[j] != 'C' && S.lb[j] == 0 && S.ub[j] == 1;
    } else {
      ind[ni] = j;  // inactive terms gathered at the front of the first copy
      val[ni++] = val[k];
    }
  }
  S.work += 6.0 * cnt;
  if (na == 0 || na > S.limit) return 0;
  for (int k = 0; k < ni; k++) {
    tind[na + k] = ind[ni - 1 - k];
    tval[na + k] = val[ni - 1 - k];
  }
  cnt = na + ni;
  if (cnt > S.limit) {
    for (int k = na; k < cnt; k++) {
      int j = tind[k];
      double bd = tval[k] > 0 ? S.lb[j] : S.ub[j];
      if (std::fabs(bd) >= INF) return 0;
      rhs -= tval[k] * bd;
    }
    S.work += 3.0 * ni;
    cnt = na;
  }
  // The lifting routine may grow the row by the literals it adds, so it
  // works on a copy of its own (without growth it keeps the row at its
  // length, and a row whose terms are all kept could take no literal).
  LiftRow L(S.env);
  if (!L.alloc(cnt)) return 10001;
  std::copy(tind, tind + cnt, L.ind);
  std::copy(tval, tval + cnt, L.val);
  int nsucc = 0;
  if (int rc = relaxliftrow(S.env, S.mip, S.lw, S.x, S.x, 1, 1, na, &cnt, &L.ind, &L.val, &rhs, &nsucc, counter))
    return rc;
  if (nsucc < 1) return 0;
  tind = L.ind;
  tval = L.val;
  if (allbin) {
    bool lifted = false;
    for (int k = 0; k < cnt && !lifted; k++) lifted = S.mark.p[tind[k]] != r;
    if (!lifted) return 0;
  }
  if (!iscutviolated(cnt, tind, tval, '<', S.lb, S.ub, S.x, rhs, 0.001, 1e-6)) return 0;
  if (int rc = addsepcut(S.node, cnt, tind, tval, '<', CUT_RELAXLIFT, rank + 1, 0, rhs, 1.0, 0, counter)) return rc;
  S.added++;
  return 0;
}

}  // namespace

int seprelaxliftcuts(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, WorkCounter *counter) {
  bool cliques = (mip->cliques && mip->cliques->count > 0) || (mip->implcliques && mip->implcliques->count > 0);
  if (!cliques && !(mip->bounds && mip->bounds->implcount > 0)) return 0;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  int nrel = m + (mip->cutpool ? mip->cutpool->relaxlist.count : 0);
  Sep S(env);
  S.node = node;
  S.mip = mip;
  S.x = x;
  S.lb = getgloballb(mip);
  S.ub = getglobalub(mip);
  S.n = n;
  const MipWork *top = mip->top ? mip->top : mip;
  S.limit = env->RelaxLiftCuts == -1 && !top->extcutbudget ? 10 : 100;
  if (!S.ind.alloc(2 * static_cast<size_t>(n), 0) || !S.val.alloc(2 * static_cast<size_t>(n), 0.0) ||
      !S.mark.alloc(n, -1))
    return 10001;
  if (int rc = newliftwork(env, &S.lw)) return rc;
  int rc = 0, visited = 0;
  for (int r = 0; r < nrel && !rc; r++) {
    if (r % 1000 == 0 && r > 0 && checklimits(env, counter)) break;
    visited++;
    if (r >= m && mip->cutpool->relaxlist.cuts[r - m]->type == CUT_CLIQUE) continue;
    int len = 0, rank = 0;
    const int32_t *rind = nullptr;
    const double *rval = nullptr;
    double b = 0;
    char sense = '<';
    getrelaxrow(mip, r, &len, &rind, &rval, &b, &sense, &rank);
    if (r < m) rank = 0;
    double act = 0;
    for (int k = 0; k < len; k++) act += rval[k] * x[rind[k]];
    S.work += len;
    double slack = sense == '>' ? act - b : sense == '=' ? std::fabs(act - b) : b - act;
    if (slack > 1e-6) continue;
    if (sense != '<') rc = tryside(S, r, len, rind, rval, b, rank, -1.0, counter);
    if (!rc && sense != '>') rc = tryside(S, r, len, rind, rval, b, rank, 1.0, counter);
  }
  freeliftwork(env, &S.lw);
  S.work += 5.0 * visited;
  if (counter) counter->work += S.work;
  *ncuts += S.added;
  return rc;
}

}  // namespace tvk
