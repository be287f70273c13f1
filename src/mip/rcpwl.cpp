/*
 * Bounds a column x_m through a model row whose other columns are fixed or have no other linear
 * entry, so that x_m is a constant plus a sum of segments, each with a cost per unit. setuppwlrc
 * collects such rows in mip->pwlrc with their segments sorted by cost. rcfixpwl prices the
 * segments with a node's reduced costs and walks from the LP point in both directions, cheapest
 * segment first. The walk's cost is a convex estimate of the objective increase, so the gap limits
 * the move of x_m. At the record root it also stores records for later cutoffs.
 */
#include "mip/rcpwl.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "env/env.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "mip/adaptrows.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/adaptrows.h"
#include "mip/relax.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

// Also serves setuppwlrc when an allocation fails halfway: the record comes zeroed, so arrays not
// yet obtained are null here.
void freepwlrc(Env *env, PwlRc **rec) {
  if (!rec || !*rec) return;
  PwlRc *p = *rec;
  envfreep(env, &p->beg);
  envfreep(env, &p->val);
  envfreep(env, &p->col);
  envfreep(env, &p->unitcost);
  envfreep(env, &p->row);
  envfreep(env, rec);
}

namespace {

constexpr double INF = 1e30;

// Columns that take part in a quadratic, bilinear or cone constraint.
void marknonlinear(const ProblemData *pd, char *mark) {
  // A column with a single linear entry may still be tied down by one of these constraints, so its
  // bounds and its one row would not describe its freedom.
  for (int k = 0; k < pd->numqconstrs; k++) {
    for (int e = pd->qclbeg[k]; e < pd->qclbeg[k + 1]; e++) mark[pd->qclind[e]] = 1;
    for (int e = pd->qcqbeg[k]; e < pd->qcqbeg[k + 1]; e++) mark[pd->qcqrow[e]] = mark[pd->qcqcol[e]] = 1;
  }
  for (int k = 0; k < pd->numbilinear; k++) {
    for (int e = pd->bilinbeg[k]; e < pd->bilinbeg[k + 1]; e++) mark[pd->bilinind[e]] = 1;
    mark[pd->bilinvar1[k]] = mark[pd->bilinvar2[k]] = 1;
  }
}

}  // namespace

int setuppwlrc(MipWork *mip, WorkCounter *counter) {
  Env *env = mipenv(mip);
  // The old record goes before any test, so a model that no longer qualifies does not keep rows
  // built from earlier data.
  freepwlrc(env, &mip->pwlrc);
  ProblemData *pd = mip->model->pdata;
  if (pd->numqnz > 0 || pd->numcones > 0) return 0;
  int n = pd->numvars, m = pd->numconstrs;
  if (n <= 0 || m <= 0) return 0;
  MipBuf<char> nonlin(env), seg(env), cand(env);
  MipBuf<int32_t> rows(env);
  if (!nonlin.alloc(static_cast<size_t>(n), 0) || !seg.alloc(static_cast<size_t>(n), 0) ||
      !cand.alloc(static_cast<size_t>(m), 0) || !rows.alloc(static_cast<size_t>(m), 0))
    return TVK_ERROR_OUT_OF_MEMORY;
  marknonlinear(pd, nonlin.p);
  int ncand = 0;
  for (int j = 0; j < n; j++) {
    double l = pd->lb[j], u = pd->ub[j];
    bool fixed = !(u > l + 1e-13);
    bool pwl = pd->pwlcount && pd->pwlstate > 0 && pd->pwlcount[j] > 0;
    // Codes: 0 is a possible main column, 1 a segment, 2 a fixed column. A row is accepted only
    // with exactly one column of code 0.
    seg[j] = fixed ? 2 : 0;
    // A segment needs a finite bound on at least one side and one linear entry, so that moving it
    // affects no other row.
    if (fixed || (l <= -INF && u >= INF) || pd->vlen[j] != 1 || pwl || nonlin[j]) continue;
    seg[j] = 1;
    int i = pd->vind[pd->vbeg[j]];
    // Several segments can share a row; the mark keeps the row from being listed twice.
    if (!cand[i]) {
      cand[i] = 1;
      rows[ncand++] = i;
    }
  }
  workcounteradd(counter, m + 5.0 * n + 2.0 * ncand);
  if (ncand == 0) return 0;
  const RowMatrix *rm = nullptr;
  if (!pd->rowmatrix) workcounteradd(counter, 2.0 * static_cast<double>(pd->numnz));
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  // Accepted rows: every coefficient of a moderate size, one main column.
  int nacc = 0, total = 0, maxlen = 0;
  double work = 0.0;
  for (int t = 0; t < ncand; t++) {
    int i = rows[t];
    char s = pd->sense[i];
    bool ok = s == '=' || s == '<';
    int main = 0;
    int64_t b = rm->rowbeg[i], e = rm->rowend[i];
    for (int64_t p = b; p < e && ok; p++) {
      double a = std::fabs(rm->rowval[p]);
      work += 4.0;
      if (a < 1e-4 || a > 1e4) ok = false;
      if (seg[rm->rowind[p]] == 0) main++;
    }
    work += 4.0;
    if (!ok || main != 1) continue;
    // The length counts the main column, and for a '<' row one more entry for its slack.
    int len = static_cast<int>(e - b) + (s == '<' ? 1 : 0);
    // Accepted rows are packed into the front of the same array; nacc never passes t, so no unread
    // candidate is overwritten.
    rows[nacc++] = i;
    total += len;
    maxlen = std::max(maxlen, len);
    work += 3.0;
  }
  workcounteradd(counter, work);
  if (nacc == 0) return 0;
  PwlRc *P = envzalloc<PwlRc>(env, 1);
  if (!P) return TVK_ERROR_OUT_OF_MEMORY;
  P->beg = envalloc<int64_t>(env, static_cast<size_t>(nacc) + 1);
  P->val = envalloc<double>(env, static_cast<size_t>(total));
  P->col = envalloc<int32_t>(env, static_cast<size_t>(total));
  P->unitcost = envalloc<double>(env, static_cast<size_t>(total));
  P->row = envalloc<int32_t>(env, static_cast<size_t>(nacc));
  MipBuf<int32_t> order(env);
  MipBuf<double> tv(env), tc(env);
  MipBuf<int32_t> tcol(env);
  if (!P->beg || !P->val || !P->col || !P->unitcost || !P->row || !order.alloc(static_cast<size_t>(maxlen), 0) ||
      !tv.alloc(static_cast<size_t>(maxlen), 0.0) || !tc.alloc(static_cast<size_t>(maxlen), 0.0) ||
      !tcol.alloc(static_cast<size_t>(maxlen), 0)) {
    freepwlrc(env, &P);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  P->nrows = nacc;
  P->nentries = total;
  P->maxlen = maxlen;
  // The model's dimensions are kept so that rcfixpwl can ignore the record once the model has
  // changed size.
  P->modelrows = m;
  P->modelcols = n;
  P->modelnz = pd->numnz;
  int64_t pos = 0;
  work = 0.0;
  for (int t = 0; t < nacc; t++) {
    int i = rows[t];
    int64_t b = rm->rowbeg[i], e = rm->rowend[i];
    double am = 0.0;
    int jm = -1;
    for (int64_t p = b; p < e; p++)
      if (seg[rm->rowind[p]] == 0) jm = rm->rowind[p], am = rm->rowval[p];
    P->row[t] = i;
    P->beg[t] = pos;
    // The first entry of each row is the main column with the constant rhs / a_m, the rest are
    // segments. For 2 x_m - 4 x_j + s = 6 this gives x_m = 3 + 2 x_j - 0.5 s; an objective
    // coefficient of 3 on x_j then costs 3 / 2 = 1.5 per unit of x_m.
    P->col[pos] = jm;
    P->val[pos] = pd->rhs[i] / am;
    P->unitcost[pos] = 0.0;
    int k = 0;
    for (int64_t p = b; p < e; p++) {
      int j = rm->rowind[p];
      if (j == jm) continue;
      double r = -rm->rowval[p] / am;
      tcol[k] = j;
      tv[k] = r;
      tc[k] = (pd->obj ? pd->obj[j] : 0.0) / r;
      k++;
    }
    if (pd->sense[i] == '<') {
      tcol[k] = -1;
      tv[k] = -1.0 / am;
      tc[k] = 0.0;
      k++;
    }
    for (int q = 0; q < k; q++) order[q] = q;
    // Sorting once is enough for all nodes: with d_j = c_j + y a_j, the row's dual shifts the cost
    // per unit of every segment, slack included, by the same -y a_m. The order therefore survives
    // a change of the dual.
    std::stable_sort(order.p, order.p + k, [&](int32_t u, int32_t v) { return tc[u] < tc[v]; });
    for (int q = 0; q < k; q++) {
      int o = order[q];
      P->col[pos + 1 + q] = tcol[o];
      P->val[pos + 1 + q] = tv[o];
      P->unitcost[pos + 1 + q] = tc[o];
    }
    pos += 1 + k;
    work += 11.0 * (k + 1) + 6.0;
  }
  P->beg[nacc] = pos;
  workcounteradd(counter, work);
  mip->pwlrc = P;
  return 0;
}

namespace {

// One segment of a row at the node: cost per unit of x_m, contribution to
// x_m and its range.
struct Seg {
  double O, U, lo, hi;
  bool fixed;
};

// The walk from the current segment in one direction: pieces of room (in
// units of x_m) at a cost per unit each, in walking order.
struct Walk {
  double h = 0, m = 0;       // covered by the fully used pieces, and their cost
  double Q = 0, room = 0;    // the piece where the walk stopped
  bool stopped = false, inf = false;
  // Cost of moving one unit, -1 while the pieces end before one unit. The
  // costs of the pieces are shifted down by a tolerance, so the cost can be
  // a little below 0: a flag, not its sign, tells whether it was reached.
  double unit = -1;
  bool reached = false;

  // Runs over pieces given by next(&room, &Q) (false at the end).
  template <class Next>
  void run(double gap, Next next, WorkCounter *counter) {
    // Example with a gap of 6 and pieces of room 0.4 at cost 2 and room 3 at cost 5: the first
    // piece is used up (h = 0.4, m = 0.8), the second would bring the cost to 15.8 and stops the
    // walk. One unit costs 0.8 + 5 * 0.6 = 3.8, and reach gives 0.4 + 5.2 / 5 = 1.44.
    double r, q, dist = 0, cost = 0;
    int steps = 0;
    while (next(&r, &q)) {
      steps++;
      if (!reached) {
        if (r >= INF || dist + r >= 1.0) {
          unit = cost + q * (1.0 - dist);
          reached = true;
        } else {
          dist += r;
          cost += q * r;
        }
      }
      if (r >= INF) {
        Q = q;
        inf = stopped = true;
        break;
      }
      if (!(m + q * r < gap)) {
        Q = q;
        room = r;
        stopped = true;
        break;
      }
      h += r;
      m += q * r;
      Q = q;
    }
    workcounteradd(counter, 5.0 * steps);
  }
  // The new distance the gap allows, or -1 for none.
  double reach(double gap) const {
    // A walk that ran out of pieces gives no limit from the gap, and a slope near zero would make
    // the division meaningless.
    if (!stopped || !(Q > 1e-6)) return -1;
    if (!inf && !(gap < m + Q * room)) return -1;
    return h + (gap - m) / Q;
  }
  // Supporting line of the cost at the piece reached (the last one when the
  // walk used them all): the cost is convex, so cost(t) >= intercept + Q t.
  double slope() const { return Q; }
  double intercept() const { return m - Q * h; }
};

// The caller has already taken 1e-6 off the cost. If the cost had the right sign, the result stops
// at 0, as with 4e-7 - 1e-6; otherwise the slightly negative value is kept.
double clampQ(double q, bool negO) { return q < 0 && negO ? 0.0 : q; }

}  // namespace

int rcfixpwl(MipWork *mip, NodeHandle *node, BoundChangeList **list, MipRelax *relax, int *count,
             WorkCounter *counter) {
  *count = 0;
  const PwlRc *P = mip->pwlrc;
  NodeData *d = node->data;
  const NodeLpResult *res = d->lpresult;
  const ProblemData *pd = mip->model->pdata;
  bool root = isrecordroot(node) != 0;
  double cutoff = getcutoff(mip);
  // Without a cutoff there is no gap to use, but the record root goes on, since its records serve
  // cutoffs found later.
  if (!(cutoff < 1e100) && !root) return 0;
  if (!P || P->nrows <= 0 || !res || !res->rc || !res->x || !res->pi || !res->slack) return 0;
  if (pd->numconstrs != P->modelrows || pd->numnz != P->modelnz || pd->numvars != P->modelcols) return 0;
  if (!relax || !relax->lpmodel) return 0;
  Env *env = mipenv(mip);
  const ProblemData *lpd = relax->lpmodel->pdata;
  const double *l = getnodelb(node), *u = getnodeub(node);
  const double *x = res->x, *rc = res->rc, *pi = res->pi, *sl = res->slack;
  const char *vt = mip->vtypealt ? mip->vtypealt : mip->vtype;
  const AdaptRowMap *adapt = static_cast<const AdaptRowMap *>(mip->adaptmap);
  double gap = cutoff - d->lpobj, tol = env->FeasibilityTol, itol = env->IntFeasTol;
  // The share of the range a new bound must remove. Deep in the tree it is one half: with a range
  // of 10 the new width may be at most 5.
  double theta = d->depth < 3 ? 1e-4 : d->depth == 3 ? 0.01 : 0.5;
  MipBuf<Seg> S(env);
  if (!S.alloc(static_cast<size_t>(P->maxlen) + 1, Seg{})) return TVK_ERROR_OUT_OF_MEMORY;
  int improved = 0;
  double work = 0.0;
  for (int t = 0; t < P->nrows; t++) {
    work += 7.0;
    int64_t b = P->beg[t];
    int len = static_cast<int>(P->beg[t + 1] - b);
    int row = P->row[t], jm = P->col[b];
    double lm = l[jm], um = u[jm], beta = P->val[b];
    if (um - lm < 1e-10 || len < 2 || isadaptrowpending(adapt, relax, row)) {
      work += 8.0;
      continue;
    }
    // Segments in cost order: find the current segment J, the one the LP
    // point fills partly; cheaper ones are full, dearer ones empty.
    bool ok = true;
    int J = -1, holder = -1, nseg = len - 1;
    double maxdev = 0, prevO = -1e100, sum = 0;
    bool found = false;
    for (int k = 0; k < nseg && ok; k++) {
      work += 8.0;
      int j = P->col[b + 1 + k];
      double r = P->val[b + 1 + k];
      Seg &s = S[k];
      if (j < 0) {
        s.fixed = false;
        // In the dual's sign convention the reduced cost of the slack is the row's dual itself.
        s.O = pi[row] / r;
        s.U = r * sl[row];
        s.lo = r > 0 ? 0.0 : -1e100;
        s.hi = r > 0 ? 1e100 : 0.0;
      } else {
        s.fixed = u[j] - l[j] < 1e-10;
        // A column that has gained entries in the relaxation, for example through a cut, is no
        // longer priced by this row's dual alone, so the whole row is dropped.
        if (!s.fixed && ((l[j] <= -INF && u[j] >= INF) || j >= lpd->numvars || lpd->vlen[j] != 1)) {
          ok = false;
          break;
        }
        s.O = rc[j] / r;
        s.U = r * x[j];
        // The range is in units of x_m, so a negative r swaps the ends: r = -2 on [0, 3] gives
        // [-6, 0].
        double a1 = l[j] <= -INF ? (r > 0 ? -1e100 : 1e100) : r * l[j];
        double a2 = u[j] >= INF ? (r > 0 ? 1e100 : -1e100) : r * u[j];
        s.lo = std::min(a1, a2);
        s.hi = std::max(a1, a2);
      }
      // Fixed columns count in the sum, which must reproduce x_m below, but they take no part in
      // the order test or the walks.
      sum += s.U;
      if (s.fixed) continue;
      // Costs must rise strictly by at least 1e-6; a tie or a wrong order drops the row, because
      // the walks rely on increasing costs.
      if (prevO > -1e100 && !(s.O >= prevO + 1e-6)) {
        ok = false;
        break;
      }
      prevO = s.O;
      double dl = s.U - s.lo, dh = s.hi - s.U;
      if (!found) {
        // The deviation is the distance from the end the cost sign asks for: the lower end for a
        // positive cost, the upper end for a negative one. The first segment beyond the tolerance
        // becomes J, and any later one that deviates drops the row. If none deviates, J is the
        // last segment without a positive cost.
        double dev = s.O > 1e-10 ? dl : s.O < -1e-10 ? dh : std::min(dl, dh);
        if (dev > maxdev) {
          maxdev = dev;
          holder = k;
        }
        if (maxdev > tol) {
          J = holder;
          found = true;
        } else if (s.O < 1e-10) {
          J = k;
        }
      } else if (!(s.O > 1e-10 ? dl <= tol : dh <= tol)) {
        ok = false;
      }
    }
    if (!ok || J < 0 || !(std::fabs(beta - x[jm] + sum) <= 1e-8)) continue;
    const Seg &SJ = S[J];
    double uj = std::min(std::max(SJ.U, SJ.lo), SJ.hi);
    auto room = [](const Seg &s) { return s.hi >= INF || s.lo <= -INF ? 1e100 : std::max(s.hi - s.lo - 1e-10, 0.0); };
    // Down: J from its value to its lower end, then J-1, ..., 0 whole.
    Walk down, up;
    {
      int k = J;
      bool first = true;
      down.run(gap, [&](double *r, double *q) {
        while (k >= 0 && !first && S[k].fixed) k--;
        if (k < 0) return false;
        const Seg &s = S[k];
        *r = first ? (s.lo <= -INF ? 1e100 : uj - s.lo) : room(s);
        *q = clampQ(-s.O - 1e-6, s.O < 0);
        first = false;
        k--;
        return true;
      }, counter);
    }
    {
      // A J with negative cost counts as full, so the upward walk starts with the next segment;
      // otherwise it uses what is left of J first.
      int k = SJ.O < -1e-10 ? J + 1 : J;
      bool first = k == J;
      up.run(gap, [&](double *r, double *q) {
        while (k < nseg && !first && S[k].fixed) k++;
        if (k >= nseg) return false;
        const Seg &s = S[k];
        *r = first ? (s.hi >= INF ? 1e100 : s.hi - uj) : room(s);
        *q = clampQ(s.O - 1e-6, s.O > 0);
        first = false;
        k++;
        return true;
      }, counter);
    }
    bool integer = vt && vt[jm] != 'C';
    double range = um - lm;
    for (int side = 0; side < 2 && cutoff < 1e100; side++) {
      const Walk &w = side == 0 ? down : up;
      double dist = w.reach(gap);
      if (dist < 0) continue;
      double v = side == 0 ? x[jm] - dist : x[jm] + dist;
      // Rounding goes inward, with the integrality tolerance as slack: x_m = 4 and a distance of
      // 1.44 give 2.56, hence a lower bound of 3.
      if (integer) v = side == 0 ? std::ceil(v - itol) : std::floor(v + itol);
      bool take = side == 0 ? (um - v) / range <= 1 - theta && v - lm > 1e-6 && std::fabs(v) < 1e6
                            : (v - lm) / range <= 1 - theta && um - v > 1e-6 && std::fabs(v) < 1e6;
      if (!take) continue;
      char sense = side == 0 ? '>' : '<';
      if (list) {
        int before = *list ? (*list)->count : 0;
        int32_t c = jm;
        if (int rc2 = addboundchgs(node, list, 1, &c, &v, &sense, 0, counter)) return rc2;
        // Counted only when the list has grown, as the call may succeed without adding a change.
        if (*list && (*list)->count > before) (*count)++;
      } else {
        if (int rc2 = addglobalbdchg(mip, jm, sense, counter, v)) return rc2;
        (*count)++;
      }
    }
    if (!root || !mip->bounds) continue;
    // Records for a later cutoff: the cost of moving x_m away from the
    // bound it sits at grows at least along a supporting line of the walk.
    bool atl = x[jm] - lm <= 1e-10, atu = um - x[jm] <= 1e-10;
    double z = d->lpobj;
    if (!integer) {
      // The slope gets back the 1e-6 that the walk took off each piece's cost.
      if (atl && up.slope() > 5e-6)
        if (int rc2 = setrcbdinfo(mip, jm, '<', &improved, -1e100, z + up.intercept(), up.slope() + 1e-6)) return rc2;
      if (atu && down.slope() > 5e-6)
        if (int rc2 = setrcbdinfo(mip, jm, '>', &improved, 1e100, z + down.intercept(), down.slope() + 1e-6))
          return rc2;
    } else {
      bool binary = vt[jm] == 'B';
      if (atl && up.unit > 1e-6) {
        // An integer column that leaves its bound moves at least one unit, so below a cutoff of z
        // + unit it has to stay there.
        if (int rc2 = setcutoffbd(mip, jm, '<', &improved, z + up.unit, lm)) return rc2;
        // One unit is the whole range of a binary. For other integers convexity makes t units cost
        // at least t times the first, which justifies a record with that slope.
        if (!binary)
          if (int rc2 = setrcbdinfo(mip, jm, '<', &improved, -1e100, z, up.unit + 1e-6)) return rc2;
      }
      if (atu && down.unit > 1e-6) {
        if (int rc2 = setcutoffbd(mip, jm, '>', &improved, z + down.unit, um)) return rc2;
        if (!binary)
          if (int rc2 = setrcbdinfo(mip, jm, '>', &improved, 1e100, z, down.unit + 1e-6)) return rc2;
      }
    }
  }
  workcounteradd(counter, work);
  return 0;
}

}  // namespace tvk
