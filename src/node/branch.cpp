// The children of a branched node: column, set, row-pair and spatial
// branchings, and the fallback rules for nodes without an LP solution to
// select from.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "env/log.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/relaxlp.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlrecord.h"
#include "node/branch.h"
#include "nonlinear/nlenvelope.h"
#include "node/disjoint.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "solve/scenariosearch.h"
#include "torvek_c.h"

namespace tvk {

namespace {

inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}

// Without bound storage the result is -1e100, which loses in the std::max calls that take it, so
// the callers need no test of their own.
inline double cutoffbd(MipWork *mip, int j, char sense, double v) {
  return mip->bounds ? getbranchcutoffbd(mip->bounds, j, sense, v) : -1e100;
}

inline int candcount(const NodeData *d) { return d->lpresult ? std::max(d->lpresult->nfrac, 0) : 0; }

// Selection key of a child with bound b: ties broken towards nodes with
// fewer candidates, and deep chains pushed back a little.
double selectionkey(const NodeData *parent, double b) {
  // When objgran is -1e100 the bound plays no part and the candidate count alone is the key.
  MipWork *mip = parent->mip;
  int q = candcount(parent);
  if (mip->objgran == -1e100) return q;
  int Q = mip->rootcands;
  double r = Q >= 2 ? std::min(static_cast<double>(q) / Q, 1.0) : (q >= 1 ? 1.0 : q);
  // The term is relative to the bound and tiny, so it decides only between practically equal
  // bounds. With b = 100, 5 candidates here and 10 at the root, r is 0.5 and about 1.8e-13 is
  // added.
  double key = b + std::ldexp(1.0, -48) * r * std::max(1.0, std::fabs(b));
  // Deep means a depth above 100 times the number of columns. The added 2^-45 is eight times the
  // largest factor of the candidate term, so it outweighs that term.
  if (parent->depth > 100.0 * mip->model->pdata->numvars) key += std::ldexp(1.0, -45) * std::max(1.0, std::fabs(key));
  return key;
}

// A node without bound arrays of its own is read through the global bounds.
const double *locallb(NodeData *d) { return d->lb ? d->lb : getgloballb(d->mip); }
const double *localub(NodeData *d) { return d->ub ? d->ub : getglobalub(d->mip); }

// A child below node with one optional bound change on column j.
int makechild(NodeHandle *node, MipRelax *relax, int j, double value, char sense, int withchange, NodeHandle **out,
              WorkCounter *counter) {
  NodeData *d = node->data;
  NodeHandle *c = nullptr;
  if (int rc = createnode(node, d->mip, &c)) return rc;
  *out = c;
  // The handle is already stored in *out, so a child whose bound change fails is still in the
  // caller's hands. The branching column and direction are recorded even when no bound is changed.
  c->data->branchcol = j;
  c->data->branchdir = sense;
  c->data->nfixed = d->nfixed;
  if (withchange) {
    int32_t col = j;
    char s[2] = {sense, 0};
    if (int rc = addbranchchgs(out, relax, 1, &col, &value, s, 1, counter)) return rc;
  }
  return 0;
}

// Column branching on j at LP value x with estimates E.
int branchcolumn(NodeHandle *node, MipRelax *relax, int j, const double E[2], NodeHandle *children[2],
                 WorkerContext *worker, WorkCounter *counter) {
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  const NodeLpResult *r = d->lpresult;
  // The upper side is f + 1 rather than a ceiling, so the two children stay disjoint even when x
  // is an integer: x = 3 gives x <= 3 and x >= 4.
  double x = r->x[j], f = std::floor(x), c = f + 1.0;
  double m = 1e-6, s[2] = {1e-6, 1e-6};
  if (r->estvalid && r->downest && r->upest) {
    s[0] = r->downest[0];
    s[1] = r->upest[0];
    m = std::min(s[0], s[1]);
  }
  // Subtracting the smaller increase keeps the better child at the parent's estimate. With
  // estimate 10 and increases 0.3 and 0.5 the base is 9.7, so the children get 10.0 and 10.2
  // unless their bounds ask for more.
  double base = d->estimate - m;
  double inf[2];
  branchpcostscore(worker, branchpcostset(mip, worker, 2), nullptr, j, 0.5, &inf[0], &inf[1]);
  for (int side = 0; side < 2; side++) {
    char sense = side == 0 ? '<' : '>';
    double v = side == 0 ? f : c;
    bool change = true;
    // A side whose value lies outside the local bounds would be empty and is skipped, leaving its
    // children entry as it was. A side that the bounds already imply is created without a bound
    // change.
    if (d->lb) {
      if (side == 0 && f < d->lb[j] - 1e-6) continue;
      if (side == 0 && f > d->ub[j] - 1e-6) change = false;
      if (side == 1 && c > d->ub[j] + 1e-6) continue;
      if (side == 1 && c < d->lb[j] + 1e-6) change = false;
    }
    if (int rc = makechild(node, relax, j, v, sense, change, &children[side], counter)) return rc;
    NodeData *cd = children[side]->data;
    cd->branchval = x;
    // The child takes the strongest of three bounds: the selection's estimate for this side, the
    // cutoff bound of the changed column bound, and what the child already carries. The estimate
    // and the key below use the result, so it must be set first.
    cd->bound = std::max({E[side], cutoffbd(mip, j, sense, v), cd->bound});
    cd->estimate = base + std::max(s[side], cd->bound - d->lpobj);
    cd->selkey = selectionkey(d, cd->bound);
    cd->nfixed = static_cast<int32_t>(std::trunc(d->nfixed + 2.0 * inf[side]));
  }
  return branchdominance(node, j, children, relax, counter, x);
}

// Two children on row pair (r, s) of set-partitioning rows.
int branchrowpair(NodeHandle *node, MipRelax *relax, int ra, int rb, NodeHandle *children[2], WorkCounter *counter) {
  // Counts for each column in how many of the two rows it appears. The first child fixes columns
  // found in exactly one row, so one column must cover both rows; the second fixes the shared
  // columns, so different columns must cover them. With rows {1,2,3} and {2,3,4} the first child
  // fixes 1 and 4, the second 2 and 3.
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  int n = mip->model->pdata->numvars;
  MipBuf<uint8_t> cnt(env);
  MipBuf<int32_t> cols(env);
  MipBuf<double> vals(env);
  if (!cnt.alloc(static_cast<size_t>(n) + 1, 0) || !cols.alloc(static_cast<size_t>(n) + 1, 0) ||
      !vals.alloc(static_cast<size_t>(n) + 1, 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  for (int row : {ra, rb}) {
    int len;
    const int32_t *ind;
    getrelaxrow(mip, row, &len, &ind, nullptr, nullptr, nullptr, nullptr);
    for (int k = 0; k < len; k++) cnt[ind[k]]++;
    addwork(counter, 2.0 * len);
  }
  const double *ub = localub(d);
  const NodeLpResult *r = d->lpresult;
  for (int side = 0; side < 2; side++) {
    int want = side == 0 ? 1 : 2;
    int nf = 0;
    for (int j = 0; j < n; j++)
      if (cnt[j] == want && ub[j] > 0) cols[nf++] = j;
    // Every change is an upper bound of zero: the senses are all '<' and vals was filled with
    // zeros. Columns whose upper bound is not positive were left out above because they need no
    // change.
    MipBuf<char> senses(env);
    if (!senses.alloc(static_cast<size_t>(nf) + 1, '<')) return TVK_ERROR_OUT_OF_MEMORY;
    NodeHandle *c = nullptr;
    if (int rc = createnode(node, mip, &c)) return rc;
    children[side] = c;
    if (nf > 0)
      if (int rc = addbranchchgs(&children[side], relax, nf, cols.p, vals.p, senses.p, 1, counter)) return rc;
    NodeData *cd = children[side]->data;
    cd->symmode = 0;
    cd->nfixed = d->nfixed + nf;
    cd->estimate = d->estimate;
    // Each fractional column that this child drives to zero adds its down increase in excess of
    // the cheaper direction. Increases of 0.5 down and 0.2 up add 0.3; a column that is cheaper to
    // round down adds nothing.
    if (r && r->estvalid && r->downest && r->upest)
      for (int p = 0; p < r->nfrac; p++)
        if (cnt[r->fraclist[p]] == want) cd->estimate += r->downest[p] - std::min(r->downest[p], r->upest[p]);
    cd->bound = d->bound;
    if (mip->objgran == -1e100) cd->selkey = candcount(d) + static_cast<double>(cd->nfixed) / std::max(n, 1);
    else cd->selkey = selectionkey(d, cd->bound);
  }
  return 0;
}

// Fixes count members of the set starting at position first to zero.
int fixtozero(NodeHandle *node, const int32_t *members, int first, int end, BoundChangeList **list,
              WorkCounter *counter) {
  // The bounds come from the parent of the new child, so the child must already be linked to it.
  // Only a bound that leaves room away from zero is changed: [0, 5] needs one change, [-2, 5] two,
  // and [0, 0] none.
  const double *lb = locallb(node->parent->data), *ub = localub(node->parent->data);
  for (int p = first; p < end; p++) {
    int32_t j = members[p];
    double zero = 0.0;
    if (ub[j] > 0)
      if (int rc = addboundchgs(node, list, 1, &j, &zero, "<", 1, counter)) return rc;
    if (lb[j] < 0)
      if (int rc = addboundchgs(node, list, 1, &j, &zero, ">", 1, counter)) return rc;
  }
  return 0;
}

// A copy of the node with status 10, bound and estimate of the parent.
int copychild(NodeHandle *node, NodeHandle *children[2]) {
  NodeData *d = node->data;
  NodeHandle *c = nullptr;
  if (int rc = createnode(node, d->mip, &c)) return rc;
  children[0] = c;
  // The status marks the copy as requeued; no bound is changed, so the child covers the same
  // region as the node.
  c->data->status = NODE_REQUEUED;
  c->data->selkey = d->selkey;
  c->data->nfixed = d->nfixed;
  return 0;
}

}  // namespace

// Keeps v and v + 1 both within the bounds when these are at least 1 apart: in [3, 8], 0 becomes 3
// and 9 becomes 7. The lower bound is applied last and wins in a narrower range.
double clampsplit(double v, double lb, double ub) {
  if (v > ub - 1.0) v = ub - 1.0;
  if (v < lb) v = lb;
  return v;
}

int branchonset(NodeHandle **nodep, MipRelax *relax, int set, int kind, NodeHandle *children[2],
                WorkCounter *counter) {
  // Splits the ordered members at a position: the first child fixes the leading part to zero, the
  // second the trailing part. For BRANCH_SET the members come from the branching sets of the
  // search, otherwise from the SOS of the model.
  NodeHandle *node = *nodep;
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  const int32_t *members;
  int size;
  if (kind == BRANCH_SET) {
    members = mip->branchsetmembers + mip->branchsetstart[set];
    size = mip->branchsetstart[set + 1] - mip->branchsetstart[set];
  } else {
    members = pd->sosind + pd->sosbeg[set];
    size = pd->sosbeg[set + 1] - pd->sosbeg[set];
  }
  double t = env->IntFeasTol;
  const double *lb = locallb(d), *ub = localub(d);
  // Only a node of status 2 has LP values to split by (an unbounded
  // relaxation leaves a ray there).
  const double *x = d->status == NODE_BRANCH && d->lpresult ? d->lpresult->x : nullptr;
  // a becomes the first nonzero position and b one past the last. Without LP values, a member
  // counts as nonzero when its bounds allow a value beyond the tolerance.
  int a = -1, b = -1;
  for (int p = 0; p < size; p++) {
    int j = members[p];
    bool nz = x ? std::fabs(x[j]) > t : (lb[j] < -t || ub[j] > t);
    if (!nz) continue;
    if (a < 0) a = p;
    b = p + 1;
  }
  // The split lies midway between the outer nonzeros. With nonzeros at positions 2 and 5, a = 2, b
  // = 6 and n = 4, so the first child fixes positions 0 to 3 and thereby cuts off the nonzero at
  // 2.
  int n = a < 0 ? size : (a + b) / 2;
  // Type 2 permits two neighbouring nonzeros, so the member at the split stays free in both
  // children: with n = 4 the second child fixes from position 5, otherwise from 4. Starting at 4
  // here would lose points with nonzeros at 3 and 4.
  int k = kind == BRANCH_SOS2 ? n + 1 : n;
  // A part of one integer member that cannot change sign: the child where
  // it stays free forces it away from zero, so that the all-zero point
  // belongs to the other child only.
  auto single = [&](int j) { return mip->vtype[j] != 'C' && (lb[j] >= 0 || ub[j] <= 0); };
  // marked is the child that gets the extra bound and forced the column concerned. If both parts
  // consist of one suitable member, the one with the smaller bound width is used, since only one
  // child may give up the all-zero point.
  int marked = -1, forced = -1;
  double w = 0.0;
  if (n == 1 && single(members[0])) {
    marked = 1;
    forced = members[0];
    w = ub[forced] - lb[forced];
  }
  if (size - k == 1 && k < size && single(members[k])) {
    int j = members[k];
    if (marked < 0 || ub[j] - lb[j] < w) {
      marked = 0;
      forced = j;
    }
  }
  addwork(counter, 2.0 * size);
  for (int side = 0; side < 2; side++) {
    NodeHandle *c = nullptr;
    if (int rc = createnode(node, mip, &c)) return rc;
    children[side] = c;
    // All changes of a child are collected in one list and flushed together. The list is freed
    // before the error test, so a failed step does not leak it.
    BoundChangeList *list = nullptr;
    int rc = side == 0 ? fixtozero(c, members, 0, n, &list, counter) : fixtozero(c, members, k, size, &list, counter);
    if (!rc && marked == side) {
      int32_t j = forced;
      // Forces the member at least one unit away from zero on the side its bounds allow: [0, 4]
      // gets a lower bound of 1, [-4, 0] an upper bound of -1.
      double one = lb[j] >= 0 ? std::max(lb[j], 1.0) : std::min(ub[j], -1.0);
      rc = addboundchgs(c, &list, 1, &j, &one, lb[j] >= 0 ? ">" : "<", 1, counter);
    }
    if (!rc) rc = flushboundchgs(&children[side], relax, list, counter);
    freeboundchglist(env, &list);
    if (rc) return rc;
    NodeData *cd = children[side]->data;
    cd->bound = cd->estimate = d->bound;
    cd->nfixed = d->nfixed;
    cd->symmode = 0;
    cd->selkey = mip->objgran == -1e100 ? candcount(d) : d->bound;
  }
  return 0;
}

// Moves the two branching values off points where the function of a nonlinear constraint on this
// column is undefined. down and up are changed in place, so every constraint sees the result of
// those before it.
void adjustnlsplit(MipWork *mip, int col, char type, double *down, double *up, WorkCounter *counter) {
  const ProblemData *pd = mip->model->pdata;
  const double pi = 3.14159265358979323846;
  for (int k = 0; k < pd->numnlconstrs; k++) {
    int t = -1, res = -1, arg = -1, ncoef = 0;
    char sense = '=';
    double a = 0.0, *coef = nullptr;
    if (getnlconstrdata(pd->nlconstrs[k], &t, &sense, &res, &arg, &a, &ncoef, &coef)) return;
    addwork(counter, 2.0);
    if (arg != col) continue;
    // Logarithms and negative powers have no value at zero. A split at zero therefore leaves a
    // small gap around it: 1e-10 on each side for a continuous column, or -1 and 1 for an integer
    // one.
    if (t == TVK_GENCONSTR_LOG || t == TVK_GENCONSTR_LOGA || (t == TVK_GENCONSTR_POW && a < 0)) {
      if (std::fabs(*down) <= 1e-10) *down = type == 'C' ? -1e-10 : -1.0;
      if (std::fabs(*up) <= 1e-10) *up = type == 'C' ? 1e-10 : 1.0;
    } else if (t == TVK_GENCONSTR_TAN && type == 'C') {
      // Finds the pole-free interval of the tangent that holds the down value. For 1.0 the
      // multiple h is 0 and the poles are at about -1.5708 and 1.5708.
      double h = std::floor((*down + pi / 2) / pi) * pi;
      double hi = h + pi / 2, lo = h - pi / 2;
      // The down value may only move down. Just below the upper pole it steps away by 1e-10; just
      // above the lower pole it has to cross to the other side, which takes 2e-10.
      if (*down <= hi && hi - *down <= 1e-10) *down -= 1e-10;
      else if (*down >= lo && *down - lo <= 1e-10) *down -= 2e-10;
      // The mirror case: the up value may only move up, so it crosses the upper pole or steps away
      // from the lower one. The poles are still those found from the down value.
      if (*up <= hi && hi - *up <= 1e-10) *up += 2e-10;
      else if (*up >= lo && *up - lo <= 1e-10) *up += 1e-10;
    }
  }
}

// 1 when column j is the argument of a nonlinear constraint (the first
// such constraint in *which); the error of the constraint reader else.
static int nlargument(Model *model, int j, int *which, int *isarg) {
  *isarg = 0;
  for (int k = 0; k < model->pdata->numnlconstrs; k++) {
    int arg = -1, res = -1;
    if (int rc = nlconstrcols(model, k, &arg, &res)) return rc;
    if (arg == j) {
      *isarg = 1;
      if (which) *which = k;
      return 0;
    }
  }
  return 0;
}

// Computes the split point in split and the bounds of the two children in down and up. It starts
// from the LP value, or from the middle of the bounds if there is none, and then moves it to where
// both children become smaller.
int spatialsplit(MipWork *mip, NodeData *d, int j, int trial, double *split, double *down, double *up,
                 WorkCounter *counter) {
  const ProblemData *pd = mip->model->pdata;
  double lb = locallb(d)[j], ub = localub(d)[j];
  double p = 0.5 * (lb + ub), v = p;
  const NodeLpResult *r = d->lpresult;
  bool asis = false;
  if (d->status == NODE_BRANCH && r && r->x) {
    v = std::clamp(r->x[j], -1e30, 1e30);
    // An LP value outside the bounds is put on the nearer bound. In a trial that point is kept and
    // the adjustments below are skipped.
    if (v < lb - 1e-6) v = lb, asis = trial != 0;
    if (v > ub + 1e-6) v = ub, asis = trial != 0;
  }
  int isarg = 0;
  if (!asis) {
    if (lb > -1e30 && ub < 1e30) {
      // Pulls the point towards the middle by a square-root step that can never pass it. In [0,
      // 20] with middle 10, a value of 2 becomes 2 + sqrt(9) - 1 = 4, and 18 becomes 16.
      if (v < p - 1e-6) v = v + std::sqrt(p + 1 - v) - 1;
      else if (v > p + 1e-6) v = v - (std::sqrt(v + 1 - p) - 1);
      else v = p;
    } else if (std::fabs(v) > 1e6) {
      // With an infinite side, a far-off value is replaced by one on a moderate scale: a lower
      // bound of 0 gives 1e6 and one of 3e6 gives 6e6. Two wide sides give 0, and an upper bound
      // of -4e6 gives -8e6.
      if (lb > -1e6) v = 2 * lb < 1e6 ? 1e6 : 2 * lb;
      else if (ub >= 1e6) v = 0;
      else v = 2 * ub > -1e6 ? -1e6 : 2 * ub;
    }
    v = std::clamp(v, lb, ub);
    if (pd->numnlconstrs > 0)
      if (int rc = nlargument(mip->model, j, nullptr, &isarg)) return rc;
    if (isarg && v != 0) adjustnlbranchpoint(mip, j, &v, counter, lb, ub);
    // A point on a bound would leave one child with no width, so it moves inward by a tenth of the
    // distance to the middle, at most 0.1. In [0, 0.5] a point at 0 moves to 0.025.
    if (v - lb <= 1e-10) v += std::min(0.1, 0.1 * (p - v));
    if (ub - v <= 1e-10) v -= std::min(0.1, 0.1 * (v - p));
    // Bounds on both sides of zero override everything above, so that each child has a column of
    // one sign.
    if (lb < -1e-6 && ub > 1e-6) v = 0;
  }
  char type = mip->vtype[j];
  // A continuous column shares one value between the children, while an integer column is cut into
  // floor and floor + 1: 4.3 gives 4 and 5.
  double dv = v, uv = v;
  if (type != 'C') {
    // The trials round a value within the integrality tolerance below an
    // integer to that integer.
    dv = std::floor(trial ? v + mipenv(mip)->IntFeasTol : v);
    uv = dv + 1;
  }
  // Runs after the rounding because its gaps depend on the final values; down and up may therefore
  // differ even for a continuous column.
  adjustnlsplit(mip, j, type, &dv, &uv, counter);
  *split = v;
  *down = dv;
  *up = uv;
  return 0;
}

int branchspatial(NodeHandle **nodep, MipRelax *relax, int j, NodeHandle *children[2], WorkCounter *counter) {
  NodeHandle *node = *nodep;
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  const ProblemData *pd = mip->model->pdata;
  double lb = locallb(d)[j], ub = localub(d)[j];
  // Bounds that lie entirely beyond 1e10 in size are not split any further; the node is passed on
  // as a single copy.
  if (lb >= 1e10 || ub <= -1e10) return copychild(node, children);
  double v = 0.0, dv = 0.0, uv = 0.0;
  if (int rc = spatialsplit(mip, d, j, 0, &v, &dv, &uv, counter)) return rc;
  int isarg = 0;
  if (pd->numnlconstrs > 0)
    if (int rc = nlargument(mip->model, j, nullptr, &isarg)) return rc;
  char type = mip->vtype[j];
  bool inbilin = false;
  for (int k = 0; k < pd->numbilinear && !inbilin; k++)
    inbilin = pd->bilinvar1[k] == j || pd->bilinvar2[k] == j;
  for (int side = 0; side < 2; side++) {
    char sense = side == 0 ? '<' : '>';
    double val = side == 0 ? dv : uv;
    bool change = true;
    // The split can fall outside the bounds after rounding or stepping off a singular point. Such
    // an empty side gets no child, and a side that the bounds already imply gets one without a
    // change.
    if (side == 0 && dv < lb - 1e-10) continue;
    if (side == 0 && dv >= ub - 1e-10) change = false;
    if (side == 1 && uv > ub + 1e-10) continue;
    if (side == 1 && uv <= lb + 1e-10) change = false;
    if (int rc = makechild(node, relax, j, val, sense, change, &children[side], counter)) return rc;
    NodeData *cd = children[side]->data;
    cd->branchval = v;
    // Marks a child whose continuous column runs outward past 10 in size, where the constraints
    // get numerically steep: a bilinear column split beyond 1e6, or a function whose derivative at
    // the split exceeds 1e5. One hit is enough and ends the loop.
    if (type == 'C' && ((sense == '<' && v < -10) || (sense == '>' && v > 10))) {
      cd->hugevalue = pd->numbilinear > 0 && std::fabs(v) > 1e6 && inbilin ? 1 : 0;
      for (int k = 0; k < pd->numnlconstrs && !cd->hugevalue && isarg; k++) {
        int arg = -1, res = -1;
        if (int rc = nlconstrcols(mip->model, k, &arg, &res)) return rc;
        if (arg != j) continue;
        double deriv = 0.0;
        if (int rc = evalnlconstrfunc(mip->model, k, 1, v, &deriv)) return rc;
        if (std::fabs(deriv) > 1e5) cd->hugevalue = 1;
      }
    }
    cd->bound = std::max(cd->bound, cutoffbd(mip, j, sense, val));
    cd->estimate = d->estimate;
    cd->selkey = mip->objgran == -1e100 ? candcount(d) : selectionkey(d, cd->bound);
  }
  return 0;
}

namespace {

// The integer column of the fallback rules and its split value; -1 none.
int fallbackinteger(NodeData *d, WorkerContext *worker, double *split) {
  // Any unfixed binary column beats any general integer one. Binaries are ranked by their
  // pseudo-cost score, integers by the smallest bound width.
  MipWork *mip = d->mip;
  int n = mip->model->pdata->numvars;
  const double *lb = locallb(d), *ub = localub(d);
  PseudoCostSet *I = branchpcostset(mip, worker, 2);
  int best = -1;
  bool binary = false;
  double bestscore = -1.0, bestwidth = 1e300;
  for (int j = 0; j < n; j++) {
    char t = mip->vtype[j];
    if (t != 'B' && t != 'I') continue;
    double w = ub[j] - lb[j];
    if (!(w >= 1e-10)) continue;
    if (t == 'B') {
      // Without initialized pseudo-costs a binary keeps this tiny score, which still beats the
      // starting value of -1, so some unfixed binary is always found.
      double s = 1e-10;
      if (I && pcostinitialized(I, j)) {
        double dn, up;
        branchpcostscore(worker, I, nullptr, j, 0.5, &dn, &up);
        s = productscore(dn, up);
      }
      // The first binary replaces an integer candidate whatever its score; from then on the
      // integer case below is closed.
      if (!binary || s > bestscore) {
        best = j;
        bestscore = s;
        binary = true;
      }
    } else if (!binary && w < bestwidth) {
      best = j;
      bestwidth = w;
    }
  }
  if (best < 0) return -1;
  double l = lb[best], u = ub[best], v;
  bool lf = l > -1e30, uf = u < 1e30;
  // [2, 7] splits at 4 and [0, 1] at 0. With only a lower bound, 0 gives 9999, so the upper child
  // starts at 10000, and 3e4 gives 6e4; with only an upper bound the point is -1e4 or twice the
  // bound.
  if (lf && uf) v = std::floor(0.5 * (l + u));
  else if (lf) v = l < 1e4 ? 9999 : 2 * l;
  else if (uf) v = u > -1e4 ? -1e4 : 2 * u;
  else v = 0;
  *split = clampsplit(v, l, u);
  return best;
}

// Children x <= v and x >= v + 1 of the fallback rules.
int fallbackchildren(NodeHandle *node, MipRelax *relax, int j, double v, NodeHandle *children[2],
                     WorkCounter *counter) {
  // Creates both children unconditionally with their bound change, so the caller must pass a v for
  // which v and v + 1 are within the bounds, as clampsplit arranges.
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  for (int side = 0; side < 2; side++) {
    char sense = side == 0 ? '<' : '>';
    double val = side == 0 ? v : v + 1.0;
    if (int rc = makechild(node, relax, j, val, sense, 1, &children[side], counter)) return rc;
    NodeData *cd = children[side]->data;
    cd->branchval = v;
    cd->bound = std::max({cd->bound, d->bound, cutoffbd(mip, j, sense, val)});
    cd->estimate = d->estimate;
    cd->selkey = mip->objgran == -1e100 ? 0.0 : cd->bound;
  }
  return 0;
}

// Nothing to branch on while unfixed continuous columns remain. A node
// without a usable relaxation result is copied a bounded number of times,
// once more for another LP method, and then dropped, leaving the search
// unproven.
int requeueorddrop(NodeHandle *node, NodeHandle *children[2]) {
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  // An integer-feasible node is closed without children, because no column is left to branch on.
  if (d->status == NODE_INTFEAS) {
    setnodestatus(env, node, NODE_CUTOFF);
    return 0;
  }
  if (d->status != NODE_POSTPONED) return copychild(node, children);
  if (d->altlpmethod) {
    logprintf(env, "Warning: dropped a node whose relaxation could not be solved; the result is not proven\n");
    // The flag must go to this search and to the top one as well, since cutting the node off below
    // would otherwise look like a proven result.
    mip->unproven = 1;
    if (mip->top) mip->top->unproven = 1;
    setnodestatus(env, node, NODE_CUTOFF);
    return 0;
  }
  if (int rc = copychild(node, children)) return rc;
  NodeData *cd = children[0]->data;
  cd->requeues = d->requeues + 1;
  // Set once the parent has used up its requeues. If the limit were 3, the copies with counts 1 to
  // 3 would keep the usual method, the one with count 4 would switch, and a further failure would
  // reach the drop above.
  cd->altlpmethod = d->requeues + 1 >= BRANCH_REQUEUE_LIMIT + 1 ? 1 : 0;
  return 0;
}

int fallbackbranch(NodeHandle **nodep, WorkerContext *worker, MipRelax *relax, NodeHandle *children[2],
                   WorkCounter *counter) {
  // Tries the rules in order, and the first that applies decides. A rule either creates children
  // or closes the node by setting its status to cutoff, in which case both children stay null.
  NodeHandle *node = *nodep;
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  int n = pd->numvars;
  const double *lb = locallb(d), *ub = localub(d);
  const NodeLpResult *r = d->lpresult;
  // Rule 1: a column that the unbounded ray drives far.
  if (r && r->lpstatus == TVK_UNBOUNDED && r->x && n > 0) {
    int best = -1;
    double bs = 0.0;
    for (int j = 0; j < n; j++) {
      double rho = r->x[j], s = 0.0;
      // The score is the ray's rate times the bound it runs towards, and only bounds of at least
      // 1e4 in size count. A rate of 0.5 towards 1e6 scores 5e5; a negative rate times a negative
      // bound is positive too.
      if (rho > 1e-10 && ub[j] >= 1e4) s = rho * ub[j];
      else if (rho < -1e-10 && lb[j] <= -1e4) s = rho * lb[j];
      if (s > bs) {
        bs = s;
        best = j;
      }
    }
    addwork(counter, 3.0 * n);
    if (best >= 0 && mip->vtype[best] != 'C' && ub[best] - lb[best] >= 1.0)
      return fallbackchildren(node, relax, best, clampsplit(0.0, lb[best], ub[best]), children, counter);
    // Splitting a continuous column helps here only if it occurs in a bilinear term or as the
    // argument of a nonlinear constraint; otherwise the later rules are tried.
    if (best >= 0 && mip->vtype[best] == 'C') {
      bool nonlinear = false;
      for (int k = 0; k < pd->numbilinear && !nonlinear; k++)
        nonlinear = pd->bilinvar1[k] == best || pd->bilinvar2[k] == best;
      int isarg = 0;
      if (!nonlinear && pd->numnlconstrs > 0)
        if (int rc = nlargument(mip->model, best, nullptr, &isarg)) return rc;
      if (nonlinear || isarg) return branchspatial(nodep, relax, best, children, counter);
    }
  }
  // Rule 2: open scenario indicators.
  int sfirst = 0;
  if (scenindicators(pd, &sfirst) > 0) {
    // The result is relative to the first indicator, and a negative one means that none is open.
    // Splitting at the lower bound of a 0-1 indicator gives the children 0 and 1.
    int s = pickscenbranch(node);
    int sc = sfirst + s;
    if (s >= 0) return fallbackchildren(node, relax, sc, clampsplit(lb[sc], lb[sc], ub[sc]), children, counter);
  }
  // Rule 3: the first SOS that the local bounds leave violated.
  for (int k = 0; k < pd->numsos; k++)
    if (!sossatisfied(mip->model, k, lb, ub)) return branchonset(nodep, relax, k, pd->sostype[k], children, counter);
  // Rules 4 and 5: bilinear terms and nonlinear constraints not settled by
  // the local bounds; non-huge before huge columns, integer before
  // continuous, then the smallest width.
  {
    double tol = env->IntFeasTol;
    int best = -1;
    bool besthuge = true, bestint = false;
    double bestw = 1e300;
    // Keeps the best column seen so far, ignoring those narrower than the tolerance. A column is
    // huge if its whole range lies beyond 1e6 in size: [2e6, 3e6] loses to [0, 5e6] although it is
    // narrower.
    auto consider = [&](int c) {
      double w = ub[c] - lb[c];
      if (!(w > tol)) return;
      bool huge = lb[c] >= 1e6 || ub[c] <= -1e6, isint = mip->vtype[c] != 'C';
      bool better = best < 0 || (besthuge && !huge) ||
                    (huge == besthuge && ((isint && !bestint) || (isint == bestint && w < bestw)));
      if (!better) return;
      best = c;
      besthuge = huge;
      bestint = isint;
      bestw = w;
    };
    for (int k = 0; k < pd->numbilinear; k++) {
      int linear = 0, holds = 0;
      if (int rc = isbilinrowlinear(mip->model, k, lb, ub, &linear)) return rc;
      if (linear) continue;
      if (int rc = checkbilinrow(mip->model, k, lb, ub, &holds)) return rc;
      if (holds) continue;
      consider(pd->bilinvar1[k]);
      consider(pd->bilinvar2[k]);
    }
    // Bilinear columns are settled before any nonlinear constraint is looked at, so best is still
    // -1 when the next loop starts.
    if (best >= 0) return branchspatial(nodep, relax, best, children, counter);
    for (int k = 0; k < pd->numnlconstrs; k++) {
      int feasible = 0, arg = -1, res = -1;
      if (int rc = nlconstrfeasible(mip->model, k, lb, ub, &feasible)) return rc;
      if (feasible) continue;
      if (int rc = nlconstrcols(mip->model, k, &arg, &res)) return rc;
      if (arg >= 0 && !(best >= 0 && !besthuge && (lb[arg] >= 1e6 || ub[arg] <= -1e6))) consider(arg);
    }
    if (best >= 0) return branchspatial(nodep, relax, best, children, counter);
  }
  // Rule 6: integer columns.
  double v = 0.0;
  int j = fallbackinteger(d, worker, &v);
  addwork(counter, 4.0 * n);
  if (j >= 0) return fallbackchildren(node, relax, j, v, children, counter);
  // Rule 7: unfixed continuous columns.
  for (int k = 0; k < n; k++)
    if (ub[k] - lb[k] >= 1e-10) return requeueorddrop(node, children);
  // Rule 8: the bounds fix a complete point.
  double obj = 0.0;
  // Every column is now narrower than 1e-10, so the lower bounds stand for the only point left. It
  // is offered as a solution before the node is closed, because nothing below the node would find
  // it again.
  if (int rc = evalobj(mip->model, lb, &obj)) return rc;
  double out = 0.0;
  if (int rc = addheursol(node, worker, lb, 1, &out, counter, obj)) return rc;
  setnodestatus(env, node, NODE_CUTOFF);
  return 0;
}

}  // namespace

// Dispatches by node status: a node in the branch state goes through variable selection, any other
// directly to the fallback rules. With create at 0, selection still runs for such a node but no
// children are made.
int branchnode(NodeHandle **nodep, WorkerContext *worker, MipRelax *relax, NodeHandle *children[2], int create,
               WorkCounter *counter, double sbbudget) {
  // Cleared first because a side may get no child at all; callers have to expect null entries on
  // success too.
  children[0] = children[1] = nullptr;
  NodeHandle *node = *nodep;
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  if (relax && relax->lpmodel) relaxsetcutoff(relax, getcutoff(mip));
  int rc = 0;
  if (node->data->status == NODE_BRANCH) {
    int index, row1, row2, kind;
    double E[2];
    rc = selectbranchvar(nodep, worker, relax, &index, &row1, &row2, &kind, E, sbbudget, !create, counter);
    // Selection receives the handle by address and may replace it, so the local copy is read again
    // before use.
    node = *nodep;
    if (!rc && create) {
      switch (kind) {
        case BRANCH_COLUMN:
          if (index >= 0) rc = branchcolumn(node, relax, index, E, children, worker, counter);
          break;
        case BRANCH_SOS1:
        case BRANCH_SOS2:
        case BRANCH_SET:
          rc = branchonset(nodep, relax, index, kind, children, counter);
          break;
        case BRANCH_ROWPAIR:
          rc = branchrowpair(node, relax, row1, row2, children, counter);
          break;
        case BRANCH_SPATIAL:
          rc = branchspatial(nodep, relax, index, children, counter);
          break;
        default:
          break;
      }
      // Selection found the relaxation numerically unusable: the node is
      // handled like any other without a usable relaxation result.
      if (!rc && node->data->status == NODE_POSTPONED) rc = fallbackbranch(nodep, worker, relax, children, counter);
    }
  } else if (create) {
    rc = fallbackbranch(nodep, worker, relax, children, counter);
  }
  // The orbits are released on every path, errors included, and from the node that *nodep now
  // refers to.
  node = *nodep;
  envfreep(env, &node->data->orbits);
  return rc;
}

}  // namespace tvk
