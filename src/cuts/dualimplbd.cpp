// Dual implied-bound cuts. Take a binary y with objective coefficient
// c > 0 (c < 0 is the same with y and 1 - y swapped). In an optimal
// solution y = 1 only when some row in which y helps (a negative stored
// coefficient in a '<' row) is violated once y is set to 0: otherwise the
// flip keeps every row and lowers the objective. For such a row over
// integer columns, "violated without y" reads P(x) <= r for the packed row
// P of the other columns negated, and after rounding r to the grid of P's
// coefficients and strengthening the row,
//   Q(x) = (P(x) - M) / (r - M),   M the largest value of P,
// is 0 or more over the bounds and at least 1 wherever the row needs y.
// So y <= max_i Q_i(x) at every optimal solution, and the linear function
// that takes per column the largest coefficient of the Q_i (all of one
// sign), shifted to a minimum of 0 over the bounds, lies above every Q_i.
// A cut from it removes only points that the flip of y improves, which is
// why the family needs dual reductions.
#include "cuts/dualimplbd.h"

#include <cmath>

#include "env/env.h"
#include "env/rowmatrix.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/rowstrength.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int CUT_DUALIMPLIED = 31;
constexpr int MAX_ROW_USES = 9;  // a row serves while its count is at most this

struct Sep {
  NodeHandle *node;
  MipWork *mip;
  Env *env;
  const ProblemData *pd;
  const RowMatrix *rm = nullptr;
  const double *x, *lb, *ub;
  const char *vtype, *sense;
  int n, m;
  MipBuf<int32_t> use, pind, cind, pos;
  MipBuf<double> pval, cval;
  int ccnt = 0;
  int added = 0;
  double work = 0;
  explicit Sep(Env *e) : env(e), use(e), pind(e), cind(e), pos(e), pval(e), cval(e) {}
};

bool semitype(char t) { return t == 'S' || t == 'N'; }
bool integral(double v) { return std::fabs(v - std::round(v)) <= 1e-10; }
bool fixedcol(const Sep &S, int k) { return S.ub[k] - S.lb[k] <= 1e-10; }

// A column whose values need not lie on the integers: its rows may not
// serve. The relief column of the auxiliary rows counts as one too.
bool offgrid(const Sep &S, int k) {
  char t = S.vtype[k];
  if (semitype(t) || k == S.pd->auxcol) return true;
  if (t == 'C' && !fixedcol(S, k)) return true;
  return !integral(S.lb[k]) || !integral(S.ub[k]);
}

// Marks the rows that hold an off-grid column (use count -1).
void excluderows(Sep &S) {
  bool mixed = false;
  for (int j = 0; j < S.n && !mixed; j++) mixed = S.vtype[j] == 'C' || semitype(S.vtype[j]);
  if (!mixed) return;
  const ProblemData *pd = S.pd;
  for (int k = 0; k < S.n; k++) {
    S.work += 3;
    if (!offgrid(S, k)) continue;
    int64_t b = pd->vbeg[k];
    for (int t = 0; t < pd->vlen[k]; t++) S.use[pd->vind[b + t]] = -1;
    S.work += 2.0 * pd->vlen[k];
  }
}

// Whether every row of column j may serve for its cut.
bool rowsqualify(Sep &S, int j, double c) {
  const ProblemData *pd = S.pd;
  int64_t b = pd->vbeg[j];
  int len = pd->vlen[j];
  for (int t = 0; t < len; t++) {
    S.work += 5;
    int i = pd->vind[b + t];
    double a = pd->vval[b + t];
    if (S.use[i] < 0 || S.sense[i] == '=') return false;
    if (a * c < 0 && (S.use[i] > MAX_ROW_USES || !(S.x[S.n + i] > 1e-4) || !(std::fabs(a) > 1e-6))) return false;
  }
  return true;
}

// Row i with coefficient a of column j: packs the condition under which it
// needs j, normalises it and merges it into the cut. *ok false gives the
// column up.
int mergerow(Sep &S, int j, double c, int i, double a, bool *ok) {
  *ok = false;
  const RowMatrix *rm = S.rm;
  int64_t b = rm->rowbeg[i], e = rm->rowend[i];
  int32_t *ind = S.pind.p;
  double *val = S.pval.p;
  int cnt = 0;
  double fixed = 0;
  for (int64_t q = b; q < e; q++) {
    int k = rm->rowind[q];
    if (k == j) continue;
    if (fixedcol(S, k)) {
      fixed += rm->rowval[q] * S.lb[k];
      continue;
    }
    ind[cnt] = k;
    val[cnt++] = -rm->rowval[q];
  }
  S.work += 6.0 * static_cast<double>(e - b);
  double rest = S.pd->rhs[i] - fixed;
  double r = c > 0 ? -rest : std::fabs(a) - rest;
  // P takes values on the grid of g only: "P < r" becomes P <= r rounded
  // down strictly below r. A step too small to trust under the
  // feasibility tolerance gives the column up.
  double g = gcddblvec(cnt, val);
  if (!(g > 1e-4)) return 0;
  double rr = std::floor((r - 1e-6) / g) * g;
  if (!(r - rr > 1e-4)) return 0;
  int changed = 0;
  if (int rc = strengthenrow(S.env, &cnt, ind, val, &rr, S.lb, S.ub, S.vtype, 1, 1, &changed, &S.work)) return rc;
  double negmax = minactivity(cnt, ind, val, S.lb, S.ub, &S.work, -1.0);
  if (negmax <= UNBOUNDED_ACTIVITY) return 0;
  // r - M >= 0: the row needs j at every point, so it bounds nothing.
  double d = rr + negmax;
  if (!(d < -1e-6)) return 0;
  for (int t = 0; t < cnt; t++) {
    double q = val[t] / d;
    if (q == 0) continue;
    int k = ind[t];
    int p = S.pos[k];
    if (p < 0) {
      S.pos[k] = S.ccnt;
      S.cind[S.ccnt] = k;
      S.cval[S.ccnt++] = q;
    } else if ((q > 0) != (S.cval[p] > 0)) {
      return 0;
    } else if (std::fabs(q) > std::fabs(S.cval[p])) {
      S.cval[p] = q;
    }
  }
  *ok = true;
  return 0;
}

// The cut of column j from the merged coefficients: j (or 1 - j) at most
// their function shifted to a minimum of 0, queued when violated by 0.05.
int finishcut(Sep &S, int j, double c, WorkCounter *counter) {
  int cnt = S.ccnt;
  int32_t *ind = S.cind.p;
  double *val = S.cval.p;
  double K = minactivity(cnt, ind, val, S.lb, S.ub, &S.work, 1.0);
  if (K <= UNBOUNDED_ACTIVITY) return 0;
  double constant = c > 0 ? K : K + 1;
  double viol = constant;
  for (int t = 0; t < cnt; t++) {
    val[t] = -val[t];
    viol += val[t] * S.x[ind[t]];
  }
  ind[cnt] = j;
  val[cnt] = c > 0 ? 1.0 : -1.0;
  viol += val[cnt] * S.x[j];
  cnt++;
  S.work += 3.0 * cnt;
  if (!(viol >= 0.05)) return 0;
  if (int rc = addsepcut(S.node, cnt, ind, val, '<', CUT_DUALIMPLIED, 1, 0, -constant, 1.0, 0, counter)) return rc;
  S.added++;
  return 0;
}

// One candidate column: its rows checked, merged and turned into a cut.
int trycolumn(Sep &S, int j, double c, WorkCounter *counter) {
  if (!rowsqualify(S, j, c)) return 0;
  const ProblemData *pd = S.pd;
  int64_t b = pd->vbeg[j];
  int len = pd->vlen[j];
  bool ok = true;
  int rc = 0;
  for (int t = 0; t < len && ok && !rc; t++) {
    int i = pd->vind[b + t];
    double a = pd->vval[b + t];
    if (a * c > 0) continue;
    S.use[i]++;
    rc = mergerow(S, j, c, i, a, &ok);
  }
  for (int t = 0; t < S.ccnt; t++) S.pos[S.cind[t]] = -1;
  S.work += 2.0 * S.ccnt;
  if (!rc && ok) rc = finishcut(S, j, c, counter);
  S.ccnt = 0;
  return rc;
}

}  // namespace

int sepdualimplbd(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, WorkCounter *counter) {
  Env *env = mipenv(mip);
  Model *model = mip->model;
  ProblemData *pd = model->pdata;
  // The cuts cut off feasible points that are not optimal; the flip of a
  // column also must not touch constraints other than linear rows.
  if (env->DualReductions == 0) return 0;
  if (pd->numsos > 0 || isquadratic(model) || pd->numgenconstrs > 0 || hasnlconstr(model) || pd->numpwl > 0)
    return 0;
  int n = pd->numvars, m = pd->numconstrs;
  if (n <= 0) return 0;
  Sep S(env);
  S.node = node;
  S.mip = mip;
  S.pd = pd;
  S.x = x;
  S.lb = getgloballb(mip);
  S.ub = getglobalub(mip);
  S.vtype = mip->vtype;
  S.sense = mip->rowsense ? mip->rowsense : pd->sense;
  S.n = n;
  S.m = m;
  if (m > 0)
    if (int rc = getrowmatrix(env, pd, &S.rm)) return rc;
  size_t cols = static_cast<size_t>(n) + 1;
  if (!S.use.alloc(static_cast<size_t>(m), 0) || !S.pind.alloc(cols, 0) || !S.pval.alloc(cols, 0.0) ||
      !S.cind.alloc(cols, 0) || !S.cval.alloc(cols, 0.0) || !S.pos.alloc(cols, -1))
    return 10001;
  excluderows(S);
  int rc = 0;
  for (int j = 0; j < n && !rc; j++) {
    S.work += 6;
    char t = S.vtype[j];
    if (t == 'C' || semitype(t) || S.lb[j] != 0.0 || S.ub[j] != 1.0) continue;
    double c = pd->obj[j];
    if (!(std::fabs(c) > 1e-6)) continue;
    if (c > 0 ? !(x[j] >= 0.05) : !(x[j] <= 0.95)) continue;
    rc = trycolumn(S, j, c, counter);
  }
  workcounteradd(counter, S.work);
  *ncuts += S.added;
  return rc;
}

}  // namespace tvk
