/*
 * Picks which bounds a dive tightens next, working from a relaxation point and a domain store. The
 * column rules gather free integer columns as scored candidates, sort them and pass them to
 * fixcandidatelist, which changes one bound at a time with propagation and tries the opposite side
 * after a conflict. The row rules and the SOS rule change the store directly, and the nonlinear
 * rule builds an ordered column list first. All of them work on the same store, so each rule
 * starts from the bounds its predecessors left, and T caps the store's total change count. An
 * infeasible or stopped store still gives return code 0, so callers must check the store after
 * each rule.
 */
#include "heuristics/diverules.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/miprows.h"
#include "heuristics/fixprop.h"
#include "heuristics/productcover.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "nonlinear/nlrecord.h"
#include "nonlinear/nlstats.h"
#include "runtime/numeric.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
// Scales the random part of a score. It has to stay well below the 1e-6 thresholds used on scores,
// so that it reorders near ties without overriding a real difference.
constexpr double NOISE = 1e-8;
constexpr double UNDEFINED = 1e101;
constexpr double ROWTOL = 9.999999999999999e-6;

struct Cand {
  double score;
  int32_t j;
  int8_t dir;
};

// Descending score; equal scores keep their candidate order.
void sortdesc(Cand *c, int len) {
  std::stable_sort(c, c + len, [](const Cand &a, const Cand &b) { return a.score > b.score; });
}

inline bool isintcol(const DomainStore *d, int j) { return d->types[j] != 'C'; }
inline bool isfree(const DomainStore *d, int j) { return d->lb[j] < d->ub[j]; }
// T is an absolute level of the store's change counter, not an allowance per rule. If the store
// already holds 40 changes and T is 50, the rule and its propagation have 10 left, and a later
// rule called with the same T finds the budget used up.
inline bool done(const DomainStore *d, int T) { return getdomainchgcount(d) >= T; }
inline bool ended(const DomainStore *d) { return isdomaininfeas(d) || isdomainstopped(d); }

// Adding tol before the floor accepts values just below an integer as well as just above it. With
// tol 1e-5, 2.999995 floors to 3 and gives a negative difference, 3.000005 gives 5e-6, and both
// pass; 2.5 gives 0.5 and fails.
bool integral(double x, double tol) { return tol >= x - std::floor(x + tol); }

// Returns null when the node has no relaxation point, which the rules treat as nothing to do. The
// multipliers rc and pi may still be null in a result returned here, so their users test them
// separately.
const NodeLpResult *relaxof(NodeHandle *node) {
  const NodeLpResult *r = node->data->lpresult;
  return r && r->x ? r : nullptr;
}

double intfeastol(const DomainStore *d) { return d->intfeastol; }

// Applies the sorted candidates of a column rule.
int applycands(MipWork *mip, DomainStore *d, Cand *c, int len, int T, const double *x, WorkCounter *counter) {
  MipBuf<int32_t> cols(mipenv(mip));
  MipBuf<int8_t> dirs(mipenv(mip));
  if (!cols.alloc(static_cast<size_t>(len), 0) || !dirs.alloc(static_cast<size_t>(len), 0)) return OOM;
  for (int k = 0; k < len; k++) cols.p[k] = c[k].j, dirs.p[k] = c[k].dir;
  // The flag is dropped here: a caller gets 0 even when both sides of a column failed, and learns
  // of it from the store alone.
  int conflict = 0;
  return fixcandidatelist(mip, d, len, cols.p, dirs.p, T, x, &conflict, counter);
}

// The row-rule candidates: a row, its direction, its score.
struct RowCand {
  double score;
  int32_t row;
  // The sign is read differently by the two row rules. In diverulerowstep, 1 means lowering the
  // greatest activity to zero; in diverulerowcover, 1 means raising the least activity to zero.
  int8_t dir;
};

double rowscore(const NodeLpResult *r, int i, RandState *rand) {
  // The random number is drawn whether or not pi exists, so each scored row consumes one draw
  // either way. Rows with a zero multiplier are lifted to 1e-6 and are then ordered by the noise.
  const double u = randdbl(rand) * NOISE;
  return r->pi ? std::max(std::fabs(r->pi[i]), 1e-6) + u : u;
}

// Every free column of row i is an integer column with |a| >= delta - 1e-6.
bool rowqualifies(const DomainStore *d, int i, double delta) {
  // With delta set to the distance of one activity end from zero, this guarantees that one unit
  // step of any single free column closes that distance. Fixed columns are ignored because they
  // can no longer move the activity.
  const MipRows *rw = d->rows;
  for (int64_t e = rw->beg[i]; e < rw->end[i]; e++) {
    const int j = rw->ind[e];
    if (!isfree(d, j)) continue;
    if (!isintcol(d, j) || std::fabs(rw->val[e]) < delta - 1e-6) return false;
  }
  return true;
}

// Both row rules compare minact and maxact as finite sums, so a row with an infinite contribution
// at either end is left out.
bool rowhasinf(const DomainStore *d, int i) { return d->mininf[i] != 0 || d->maxinf[i] != 0; }

void sortrows(RowCand *c, int len) {
  std::stable_sort(c, c + len, [](const RowCand &a, const RowCand &b) { return a.score > b.score; });
}

// The row's settled test: down rows once the greatest activity fits, up
// rows once the least does, both once the activity range closed.
bool rowsettled(const DomainStore *d, int i, int dir) {
  if (dir > 0 ? d->maxact[i] < 1e-6 : d->minact[i] > -1e-6) return true;
  return d->maxact[i] - d->minact[i] < 1e-10;
}

// Among the row's open columns the one nearest its target (first on ties):
// the target of column j is hi(j) when s * a > 0, else lo(j).
template <class Target>
int nearestcol(const DomainStore *d, int i, const double *x, double s, Target target, double *t, double *dist) {
  // When no column is open the result is -1, dist is 1e100 and t is not written, so callers must
  // test the index before using t. Columns narrower than 1e-10 count as closed.
  const MipRows *rw = d->rows;
  int best = -1;
  *dist = 1e100;
  for (int64_t e = rw->beg[i]; e < rw->end[i]; e++) {
    const int j = rw->ind[e];
    if (!(d->lb[j] < d->ub[j] - 1e-10)) continue;
    const double tj = target(j, s * rw->val[e] > 0);
    const double dj = std::fabs(x[j] - tj);
    if (dj < *dist) *dist = dj, *t = tj, best = j;
  }
  return best;
}

}  // namespace

// Walks the candidates in the given order, so the caller's sorting decides who gets the budget T.
// A null dirs means nearest rounding for every column. The bound change need not fix a general
// integer column: x = 2.3 in [0, 5] rounds to 2 and only the upper bound moves, leaving [0, 2].
int fixcandidatelist(MipWork *mip, DomainStore *d, int count, const int32_t *cols, const int8_t *dirs, int T,
                     const double *x, int *conflict, WorkCounter *counter) {
  *conflict = 0;
  for (int k = 0; k < count; k++) {
    if (done(d, T) || (k % 100 == 0 && checkmiplimits(mip, counter) != 1)) break;
    const int j = cols[k];
    const double l = d->lb[j], u = d->ub[j];
    // Propagation from an earlier candidate may have fixed this column since the list was built.
    if (l >= u) continue;
    char sense = '<';
    double v = l;
    switch (dirs ? static_cast<int>(dirs[k]) : static_cast<int>(DIVE_NEAREST)) {
      case DIVE_ATLOWER: sense = '<', v = l; break;
      case DIVE_DOWN: sense = '<', v = std::clamp(std::floor(x[j] + 1e-10), l, u); break;
      case DIVE_UP: sense = '>', v = std::clamp(std::ceil(x[j] - 1e-10), l, u); break;
      case DIVE_ATUPPER: sense = '>', v = u; break;
      default: {
        const double r = std::floor(x[j] + 0.5);
        // The sense follows the rounding direction: 2.7 becomes a lower bound of 3, 2.3 an upper
        // bound of 2. A value already integral takes the upper bound.
        sense = x[j] < r ? '>' : '<';
        v = std::clamp(r, l, u);
      }
    }
    // The commit marks the state that domainundo returns to, so a failed try takes back this
    // column's change and its propagation but keeps the earlier candidates.
    domaincommit(d);
    int inf = domainchgboundprop(d, j, sense, counter, v);
    if (inf) {
      domainundo(d, counter);
      inf = 0;
      // The first side is refuted, so the complementary side is imposed: after an upper bound of 2
      // fails, the lower bound becomes 3. One unit is the right step because the domain is
      // integer. If this side fails too, there is nothing left to try and the loop ends with the
      // conflict flag set.
      if (sense == '<') inf = domainchgboundprop(d, j, '>', counter, v + 1);
      else if (v != UNDEFINED) inf = domainchgboundprop(d, j, '<', counter, v - 1);
    }
    domaincommit(d);
    *conflict = inf ? 1 : 0;
    if (isdomainstopped(d) || *conflict) break;
  }
  return 0;
}

// Takes fractional columns closest to an integer first, and only those whose distance to it is
// below cap. The dive uses it twice, with cap 0.05 for nearly integral columns and with 1e100 for
// whatever is still fractional.
int diverulefractional(NodeHandle *node, DomainStore *d, RandState *rand, int T, WorkCounter *counter, double cap) {
  const NodeLpResult *r = relaxof(node);
  if (done(d, T) || !r) return 0;
  const int n = d->n;
  const double tol = intfeastol(d);
  MipBuf<Cand> c(mipenv(d->mip));
  if (!c.alloc(static_cast<size_t>(n), Cand{})) return OOM;
  int len = 0;
  for (int j = 0; j < n; j++) {
    if (!isintcol(d, j) || !isfree(d, j) || integral(r->x[j], tol)) continue;
    const double delta = std::fabs(r->x[j] - std::floor(r->x[j] + 0.5));
    if (!(delta < cap)) continue;
    // The negated distance turns the descending sort into least fractional first: a distance of
    // 0.02 scores about -0.02 and precedes 0.4 at about -0.4.
    c.p[len++] = Cand{randdbl(rand) * NOISE - delta, j, DIVE_NEAREST};
  }
  sortdesc(c.p, len);
  return applycands(d->mip, d, c.p, len, T, r->x, counter);
}

// Ranks by the size of the reduced cost, largest first, and rounds to the nearest integer.
int diverulereducedcost(NodeHandle *node, DomainStore *d, RandState *rand, int T, WorkCounter *counter) {
  const NodeLpResult *r = relaxof(node);
  if (done(d, T) || !r || !r->rc) return 0;
  const int n = d->n;
  MipBuf<Cand> c(mipenv(d->mip));
  if (!c.alloc(static_cast<size_t>(n), Cand{})) return OOM;
  int len = 0;
  for (int j = 0; j < n; j++)
    if (isintcol(d, j) && isfree(d, j) && std::fabs(r->rc[j]) > 1e-6)
      c.p[len++] = Cand{std::fabs(r->rc[j]) + randdbl(rand) * NOISE, j, DIVE_NEAREST};
  sortdesc(c.p, len);
  return applycands(d->mip, d, c.p, len, T, r->x, counter);
}

// Handles the integral columns that the reduced costs do not distinguish. Larger vlen entries go
// first; without vlen the order is random.
int diverulezerorc(NodeHandle *node, DomainStore *d, RandState *rand, int T, WorkCounter *counter) {
  const NodeLpResult *r = relaxof(node);
  if (done(d, T) || !r || !r->rc) return 0;
  const int n = d->n;
  const double tol = intfeastol(d);
  const int32_t *len0 = d->model->pdata->vlen;
  MipBuf<Cand> c(mipenv(d->mip));
  if (!c.alloc(static_cast<size_t>(n), Cand{})) return OOM;
  int len = 0;
  for (int j = 0; j < n; j++)
    if (isintcol(d, j) && isfree(d, j) && integral(r->x[j], tol) && std::fabs(r->rc[j]) < 1e-6)
      c.p[len++] = Cand{(len0 ? len0[j] : 0) + randdbl(rand) * NOISE, j, DIVE_NEAREST};
  sortdesc(c.p, len);
  return applycands(d->mip, d, c.p, len, T, r->x, counter);
}

int diveruleintegral(NodeHandle *node, DomainStore *d, RandState *rand, int T, WorkCounter *counter) {
  const NodeLpResult *r = relaxof(node);
  if (done(d, T) || !r) return 0;
  const int n = d->n;
  const double tol = intfeastol(d);
  const double *obj = d->model->pdata->obj;
  MipBuf<Cand> c(mipenv(d->mip));
  if (!c.alloc(static_cast<size_t>(n), Cand{})) return OOM;
  int len = 0;
  for (int j = 0; j < n; j++) {
    if (!isintcol(d, j) || !isfree(d, j) || !integral(r->x[j], tol)) continue;
    const double u = randdbl(rand) * NOISE;
    // The floor of 1e-6 plus noise keeps columns with a reduced cost, even a zero one, above the
    // tail threshold below, while the bare noise used without reduced costs falls under it.
    c.p[len++] = Cand{r->rc ? std::max(std::fabs(r->rc[j]), 1e-6) + u : u, j, DIVE_NEAREST};
  }
  sortdesc(c.p, len);
  // Without reduced costs the scores say nothing: the objective orders
  // the columns instead.
  int tail = len;
  while (tail > 0 && c.p[tail - 1].score <= 1e-6) tail--;
  // Only the tail is rescored and sorted again, so the columns ahead of it keep their rank.
  for (int k = tail; k < len; k++) c.p[k].score = std::fabs(obj[c.p[k].j]) + randdbl(rand) * NOISE;
  sortdesc(c.p + tail, len - tail);
  return applycands(d->mip, d, c.p, len, T, r->x, counter);
}

// Looks for rows that a single unit step of one column can make redundant on one side, and takes
// that step on the column whose relaxation value is nearest to the stepped bound. Rows are handled
// by descending multiplier.
int diverulerowstep(NodeHandle *node, DomainStore *d, RandState *rand, int T, WorkCounter *counter) {
  const NodeLpResult *r = relaxof(node);
  const int m = d->m;
  if (done(d, T) || !r || 2.0 * m > 2e9) return 0;
  MipWork *mip = d->mip;
  MipBuf<RowCand> c(mipenv(mip));
  if (!c.alloc(static_cast<size_t>(m), RowCand{})) return OOM;
  int len = 0;
  for (int i = 0; i < m; i++) {
    if (rowhasinf(d, i)) continue;
    const double lo = d->minact[i], hi = d->maxact[i];
    int dir = 0;
    double delta = 0;
    // Activities are compared with zero, that is, taken relative to the right-hand side. For x + y
    // <= 1 on binaries the range is [-1, 1], so dir is 1 and delta is 1; both coefficients reach
    // delta, and moving x to 0 brings the greatest activity to 0. An equality is first tried from
    // its least activity.
    if (d->rowsense[i] == '=' && lo < -ROWTOL && hi > -1e-6) dir = -1, delta = -lo;
    else if (hi > ROWTOL && lo < 1e-6) dir = 1, delta = hi;
    if (dir == 0 || !rowqualifies(d, i, delta)) continue;
    c.p[len++] = RowCand{rowscore(r, i, rand), i, static_cast<int8_t>(dir)};
  }
  sortrows(c.p, len);
  const double *x = r->x;
  for (int k = 0; k < len; k++) {
    if (done(d, T) || checkmiplimits(mip, counter) != 1) break;
    const int i = c.p[k].row, e = c.p[k].dir;
    // Work on earlier rows may already have settled this one.
    if (e > 0 ? d->maxact[i] < 1e-6 : d->minact[i] > -1e-6) continue;
    for (int step = 0; step < 1000; step++) {
      double t = 0, dist = 0;
      const int j = nearestcol(d, i, x, e, [&](int col, bool pos) { return pos ? d->ub[col] - 1 : d->lb[col] + 1; },
                               &t, &dist);
      if (j < 0 || dist > 1) break;
      narrowintdomain(d, j, counter, t);
      // A column still free after the call would be chosen again, so the row is given up.
      if (isfree(d, j) || ended(d)) break;
      if (rowsettled(d, i, e)) break;
      if (step % 100 == 0 && checkmiplimits(mip, counter) != 1) break;
    }
    if (ended(d)) break;
  }
  return 0;
}

// Works on rows that are tight in the relaxation and uses up their remaining room by putting one
// column at the end of its domain, after which propagation can force the others. The budget T is
// tested between rows only, so a row once begun may run past it.
int diverulerowcover(NodeHandle *node, DomainStore *d, RandState *rand, int T, WorkCounter *counter) {
  const NodeLpResult *r = relaxof(node);
  const int m = d->m;
  if (done(d, T) || !r || 2.0 * m > 2e9) return 0;
  MipWork *mip = d->mip;
  const MipRows *rw = d->rows;
  const double *x = r->x;
  MipBuf<RowCand> c(mipenv(mip));
  // An equality can enter once per direction, hence two slots per row.
  if (!c.alloc(2 * static_cast<size_t>(m), RowCand{})) return OOM;
  int len = 0;
  for (int i = 0; i < m; i++) {
    double ax = 0;
    for (int64_t e = rw->beg[i]; e < rw->end[i]; e++) ax += rw->val[e] * x[rw->ind[e]];
    const double lo = d->minact[i], hi = d->maxact[i];
    if (!(ax > d->rhs[i] - 1e-6) || rowhasinf(d, i) || !(lo < hi - 1e-6)) continue;
    // For x + y = 1 on binaries the range is [-1, 1]. Direction -1 puts a column at 0 and brings
    // the greatest activity down to 0; direction 1 below puts a column at 1 and lifts the least
    // activity to 0. Either leaves the other column a single value.
    if (d->rowsense[i] == '=' && hi > 1e-6 && rowqualifies(d, i, hi))
      c.p[len++] = RowCand{rowscore(r, i, rand), i, -1};
    if (lo < -1e-6 && rowqualifies(d, i, -lo)) c.p[len++] = RowCand{rowscore(r, i, rand), i, 1};
  }
  sortrows(c.p, len);
  for (int k = 0; k < len; k++) {
    if (done(d, T) || isdomainstopped(d)) break;
    if (k % 100 == 0 && checkmiplimits(mip, counter) != 1) break;
    const int i = c.p[k].row, s = c.p[k].dir;
    if (s > 0 ? d->maxact[i] < 1e-6 : d->minact[i] > -1e-6) continue;
    for (;;) {
      double t = 0, dist = 0;
      const int j =
          nearestcol(d, i, x, s, [&](int col, bool pos) { return pos ? d->ub[col] : d->lb[col]; }, &t, &dist);
      // Stops when even the nearest column would have to move more than half a unit from its
      // relaxation value, so a binary at 0.4 is not pushed to 1.
      if (j < 0 || dist > 0.5) break;
      if (narrowintdomain(d, j, counter, t)) return 0;
      if (isdomainstopped(d) || isfree(d, j)) break;
      if (rowsettled(d, i, s)) break;
    }
  }
  return 0;
}

// Chooses for each unsatisfied set the members that may stay nonzero and moves the upper bound of
// the others to 0. Infeasibility ends the loop and stays in the store.
int diverulesos(NodeHandle *node, DomainStore *d, RandState *, int T, WorkCounter *counter) {
  const NodeLpResult *r = relaxof(node);
  if (done(d, T) || !r) return 0;
  MipWork *mip = d->mip;
  Model *model = d->model;
  const ProblemData *pd = model->pdata;
  for (int k = 0; k < pd->numsos; k++) {
    if (done(d, T)) break;
    if (k % 10 == 0 && checkmiplimits(mip, counter) != 1) break;
    if (sossatisfied(model, k, d->lb, d->ub)) continue;
    const int32_t *mem = pd->sosind + pd->sosbeg[k];
    const int cnt = pd->sosbeg[k + 1] - pd->sosbeg[k];
    if (cnt <= 0) continue;
    // A member whose bounds already exclude zero has to be kept, so it takes precedence over the
    // largest relaxation value.
    int p = -1;
    for (int q = 0; q < cnt && p < 0; q++)
      if (d->lb[mem[q]] > 1e-5 || d->ub[mem[q]] < -1e-5) p = q;
    if (p < 0) {
      p = 0;
      for (int q = 1; q < cnt; q++)
        if (std::fabs(r->x[mem[q]]) > std::fabs(r->x[mem[p]])) p = q;
    }
    // A type 2 set may keep two adjacent members, so the pivot gets the neighbour with the larger
    // absolute value, or its only neighbour at an end. For values 0.1, 0.6, 0.3 the pivot is the
    // middle one and the last is kept with it. Equal neighbours favour the later one.
    int keep0 = p, keep1 = p;
    if (pd->sostype[k] == 2 && cnt > 1) {
      if (p == 0) keep0 = 0, keep1 = 1;
      else if (p == cnt - 1) keep0 = cnt - 2, keep1 = cnt - 1;
      else if (std::fabs(r->x[mem[p - 1]]) > std::fabs(r->x[mem[p + 1]])) keep0 = p - 1;
      else keep1 = p + 1;
    }
    int inf = 0;
    for (int q = 0; q < cnt && !inf; q++)
      if (q != keep0 && q != keep1) inf = domainchgbound(d, mem[q], '<', counter, 0.0);
    // Propagation waits until all bounds of the set have moved, so it runs once per set.
    if (!inf) inf = domainpropagate(d, counter);
    if (inf || isdomainstopped(d)) break;
  }
  return 0;
}

int hasproductparts(const Model *model) {
  const ProblemData *pd = model ? model->pdata : nullptr;
  return pd && (pd->numqconstrs > 0 || pd->numbilinear > 0 || pd->numnlconstrs > 0) ? 1 : 0;
}

// The list needs room for n columns. The shared marks array keeps function arguments from being
// listed twice and is then handed, with the running count, to the two product passes, so the
// arguments have to be collected first.
int collectnlcolumns(MipWork *mip, DomainStore *d, RandState *rand, int *count, int32_t *list,
                     WorkCounter *counter) {
  *count = 0;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars, q = pd->numnlconstrs;
  MipBuf<int32_t> marks(env);
  if (!marks.alloc(static_cast<size_t>(n), 0)) return OOM;
  auto freecol = [d](int j) { return d->ub[j] - d->lb[j] > 1e-10; };

  // Argument columns of the function constraints; a column that several
  // constraints define is worth more.
  if (q > 0) {
    MipBuf<int32_t> resultof(env);
    if (!resultof.alloc(static_cast<size_t>(n), 0)) return OOM;
    for (int i = 0; i < q; i++) {
      // Counts how often a column is the result of a function constraint. With y = f(x) and z =
      // g(y), y counts 1 and x counts 0, so y is listed ahead of x although x was found first.
      const int r = nlconstrresvar(pd->nlconstrs[i]);
      if (r >= 0 && r < n) resultof[r]++;
    }
    int k = 0;
    for (int i = 0; i < q; i++) {
      const int j = nlconstrargvar(pd->nlconstrs[i]);
      if (j < 0 || j >= n || marks[j] || !freecol(j)) continue;
      marks[j] = 1;
      list[k++] = j;
    }
    std::stable_sort(list, list + k, [&](int32_t a, int32_t b) { return resultof[a] > resultof[b]; });
    *count = k;
  }

  const int nbil = pd->numbilinear;
  if (nbil > 0)
    if (int rc = orderproductcover(env, rand, n, d->lb, d->ub, nbil, pd->bilinvar1, pd->bilinvar2, marks.p, count,
                                   list, counter))
      return rc;
  // The last offset is the total number of quadratic entries, which lets all constraints be
  // covered in one pass.
  const int nq = pd->numqconstrs > 0 && pd->qcqbeg ? pd->qcqbeg[pd->numqconstrs] : 0;
  if (nq > 0)
    if (int rc = orderproductcover(env, rand, n, d->lb, d->ub, nq, pd->qcqrow, pd->qcqcol, marks.p, count, list,
                                   counter))
      return rc;
  return 0;
}

// Unlike the other rules it does not test for a relaxation point itself, but passes the node data
// on to fixnlcolumns. The reported changes are the growth of the store's counter, not the number
// of columns fixed, and stay 0 when an error is returned.
int diverulenonlinear(NodeHandle *node, DomainStore *d, RandState *rand, int T, int *changes, WorkCounter *counter) {
  *changes = 0;
  MipWork *mip = d->mip;
  if (done(d, T) || isdomaininfeas(d) || !hasproductparts(mip->model)) return 0;
  const int before = getdomainchgcount(d);
  MipBuf<int32_t> list(mipenv(mip));
  if (!list.alloc(static_cast<size_t>(d->n), 0)) return OOM;
  int count = 0, fixed = 0;
  if (int rc = collectnlcolumns(mip, d, rand, &count, list.p, counter)) return rc;
  if (int rc = fixnlcolumns(node->data, d, count, list.p, T, &fixed, counter)) return rc;
  *changes = getdomainchgcount(d) - before;
  return 0;
}

}  // namespace tvk
