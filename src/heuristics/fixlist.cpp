/*
 * Turns what is known at a node into an ordered list of columns with target values and hands it to
 * fix-and-propagate, which searches from the node's box. List builders read the relaxation point,
 * its reduced costs or estimates, recorded value ranges or a constant; the drivers allocate the
 * arrays, call their builder and choose budget and limits. A builder first sets the count to -1
 * and leaves it there when it declines or fails, so a driver must test both the return code and
 * the count. Order carries meaning: most lists are built in sections, each sorted by its own key,
 * with earlier sections staying in front.
 */
#include "heuristics/fixlist.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "heuristics/fixprop.h"
#include "heuristics/heurstats.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double FIXED = 1e-10;       // node bounds this close: the column is fixed
constexpr double UNDEFINED = 1e100;   // relaxation values from here on are undefined
constexpr double ZEROSOS = 1e-5;      // SOS members this close to 0 count as at 0
constexpr double MINRC = 1e-6;        // reduced-cost keys are at least this
constexpr double RANGETOL = 1e-5;     // root ranges round inward by this
constexpr double RANGEGAP = 1e-6;     // bounds move only by more than this
// Row classification bits of the switched rows: one binary column beside
// others, one value of which makes the row redundant.
constexpr int32_t SWITCHEDROW = (1 << 19) | (1 << 20);

// Any other type fails here, not just 'C'; fixvaluelist by contrast treats everything but 'C' as
// discrete.
inline bool isintcol(char t) { return t == 'B' || t == 'I' || t == 'N'; }

// What the list builders read of the node and its record.
struct Ctx {
  MipWork *mip;
  Env *env;
  ProblemData *pd;
  int n, m;
  const char *vt;
  const double *nl, *nu;  // the node's box
  const NodeLpResult *lp;
  const double *x, *d;    // relaxation values and reduced costs (either may be null)
  double t;               // IntFeasTol

  // Members initialise in declaration order, so mip has to stay declared ahead of env and pd, and
  // lp ahead of x and d. Without a relaxation result x is null; d is null whenever x is, so a
  // non-null d implies a usable x.
  explicit Ctx(NodeHandle *node)
      : mip(node->data->mip),
        env(mipenv(mip)),
        pd(mip->model->pdata),
        n(pd->numvars),
        m(pd->numconstrs),
        vt(mip->vtype),
        nl(getnodelb(node)),
        nu(getnodeub(node)),
        lp(node->data->lpresult),
        x(lp ? lp->x : nullptr),
        d(lp && lp->x ? lp->rc : nullptr),
        t(env->IntFeasTol) {}

  // Crossed bounds give a negative difference and count as fixed too.
  bool fixedatnode(int j) const { return nu[j] - nl[j] <= FIXED; }
  // Needs x to be non-null. A NaN also fails the comparison and so counts as undefined.
  bool defined(int j) const { return std::fabs(x[j]) < UNDEFINED; }
  // Adding t before the floor lets one comparison cover both sides of an integer: with t = 1e-5,
  // 2.999999 has floor 3 and difference -1e-6, which passes, while 3.4 leaves 0.4 and fails.
  bool integral(double v) const { return v - std::floor(v + t) <= t; }
  // Distance to the closest integer, between 0 and 0.5: 2.9 has f = 0.9 and gives 0.1.
  static double intdist(double v) {
    const double f = v - std::floor(v);
    return std::min(f, 1 - f);
  }
  // Without reduced costs the keys are all 0 and express no preference. With them, the lower limit
  // makes tiny values tie and keeps every real key above the 0 that fixestimatelist gives to its
  // least wanted entries.
  double rckey(int j) const { return d ? std::max(std::fabs(d[j]), MINRC) : 0.0; }
  // Halves go up: 2.5 becomes 3 and -2.5 becomes -2.
  double nearest(int j) const { return std::floor(x[j] + 0.5); }
  double nearestclamped(int j) const { return clampto(nearest(j), nl[j], nu[j]); }
  // Binary, or integer with both global bounds in {0, 1}.
  bool binarylike(int j, const double *gl, const double *gu) const {
    // The bounds are compared exactly, without tolerance. An 'I' column with bounds [0, 0] or [1,
    // 1] passes as well; one with [0, 5] does not.
    if (vt[j] == 'B') return true;
    return vt[j] == 'I' && (gl[j] == 0 || gl[j] == 1) && (gu[j] == 0 || gu[j] == 1);
  }
  bool qcornl() const { return hasqcornl(mip->model) != 0; }
  // Work the search has spent so far, and the default budget that adds
  // 1e4 units per row and column to it.
  double totalwork() const { return getmipwork(mip, -1); }
  double base() const { return (static_cast<double>(m) + n) * 1e4 + totalwork(); }
};

// A list under construction in the caller's arrays, with one key per entry
// and a mark per listed column.
struct Lister {
  // Borrowed from the caller, who must supply one slot per column. The marks are what keeps a
  // column from being listed twice, and hence the count within that size.
  int32_t *cols;
  double *targets;
  MipBuf<double> keys;
  MipBuf<char> listed;
  int count = 0;
  Lister(Env *env, int32_t *c, double *tg) : cols(c), targets(tg), keys(env), listed(env) {}
  // Must succeed before the first add. The keys and marks start at zero, so no column counts as
  // listed.
  bool alloc(int n) {
    const size_t s = static_cast<size_t>(n);
    return keys.alloc(s, 0.0) && listed.alloc(s, 0);
  }
  // Checks neither for room nor for a repeated column; callers test has() first wherever a column
  // could come up again.
  void add(int j, double key, double target) {
    listed[static_cast<size_t>(j)] = 1;
    cols[count] = j;
    targets[count] = target;
    keys[static_cast<size_t>(count)] = key;
    count++;
  }
  bool has(int j) const { return listed[static_cast<size_t>(j)] != 0; }
  // Sorts the entries from position start by key, targets moving along.
  void sortfrom(int start, bool descending) {
    // Only the tail is reordered, so sections sorted earlier keep their place. The marks need no
    // move because they are indexed by column, not by position.
    const int len = count - start;
    if (descending) sortdbldblintdesc(len, keys.p + start, targets + start, cols + start);
    else sortdbldblint(len, keys.p + start, targets + start, cols + start);
  }
};

// Number of SOS constraints each column belongs to (all 0 without SOS).
bool soscounts(const Ctx &c, MipBuf<int32_t> &cnt) {
  if (!cnt.alloc(static_cast<size_t>(c.n), 0)) return false;
  const ProblemData *pd = c.pd;
  // The last entry of sosbeg is the total number of members, so one pass covers all sets; a column
  // in three sets ends with 3.
  if (pd->numsos > 0)
    for (int k = 0; k < pd->sosbeg[pd->numsos]; k++) cnt[static_cast<size_t>(pd->sosind[k])]++;
  return true;
}

// Hands a list to fix-and-propagate from the node's box.
int runlist(int code, NodeHandle *node, WorkerContext *worker, int len, int32_t *cols, char *senses,
            double *targets, int nforce, double fixfrac, double budget, int minfixed, int longprefix,
            double *objout, WorkCounter *counter) {
  // Preset so that the caller gets 1e100 when the call stores no objective. The value is passed
  // out even when an error is returned.
  double obj = 1e100;
  int rv = fixandpropagate(code, node, worker, len, cols, senses, targets, nforce, fixfrac, budget, minfixed,
                           longprefix, &obj, nullptr, nullptr, 1, counter);
  if (objout) *objout = obj;
  return rv;
}

// Arrays of one entry per column for a list, and the list itself.
struct ListArrays {
  MipBuf<int32_t> cols;
  MipBuf<double> targets;
  explicit ListArrays(Env *env) : cols(env), targets(env) {}
  bool alloc(size_t n) { return cols.alloc(n, 0) && targets.alloc(n, 0.0); }
};

}  // namespace

// Lists in three sections: fractional discrete columns, integral discrete columns, then continuous
// SOS members at 0. Both the relaxation point and the reduced costs are required; otherwise the
// count stays -1 and 0 is returned.
int fixroundedlist(NodeHandle *node, int32_t *cols, double *targets, int *count, WorkCounter *counter) {
  *count = -1;
  Ctx c(node);
  if (!c.x || !c.d) return 0;
  Lister l(c.env, cols, targets);
  MipBuf<int32_t> nsos(c.env);
  if (!l.alloc(c.n) || !soscounts(c, nsos)) return OOM;
  // Fractional columns, nearest an integer first.
  for (int j = 0; j < c.n; j++)
    if (isintcol(c.vt[j]) && !c.fixedatnode(j) && c.defined(j) && !c.integral(c.x[j]))
      l.add(j, Ctx::intdist(c.x[j]), c.nearestclamped(j));
  // Ascending distance: a column at 3.02 (key 0.02) goes ahead of one at 1.4 (key 0.4).
  l.sortfrom(0, false);
  // Integral ones by reduced cost, largest first.
  const int b = l.count;
  // The integrality test is the exact complement of the first loop's, so no column can be in both
  // sections and has() is not needed.
  for (int j = 0; j < c.n; j++)
    if (isintcol(c.vt[j]) && !c.fixedatnode(j) && c.defined(j) && c.integral(c.x[j]))
      l.add(j, c.rckey(j), c.nearestclamped(j));
  l.sortfrom(b, true);
  workcounteradd(counter, 10.0 * c.n);
  // Continuous SOS members at 0, those in most SOS first.
  const int s = l.count;
  const ProblemData *pd = c.pd;
  // A column may belong to several sets, so has() is needed here. The closeness test also rejects
  // undefined values, and the rounded target is 0 unless the node's box excludes it.
  for (int k = 0; pd->numsos > 0 && k < pd->sosbeg[pd->numsos]; k++) {
    const int j = pd->sosind[k];
    if (c.vt[j] == 'C' && !l.has(j) && std::fabs(c.x[j]) < ZEROSOS) l.add(j, nsos[static_cast<size_t>(j)], c.nearestclamped(j));
  }
  l.sortfrom(s, true);
  workcounteradd(counter, 5.0 * l.count);
  *count = l.count;
  return 0;
}

int fixroundedheur(NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter, double fixfrac,
                   double budget) {
  // Set before anything can return, so each early exit reports that no solution was found.
  if (objout) *objout = 1e100;
  Ctx c(node);
  ListArrays a(c.env);
  if (!a.alloc(static_cast<size_t>(c.n))) return OOM;
  int len = -1;
  if (int rv = fixroundedlist(node, a.cols.p, a.targets.p, &len, counter)) return rv;
  // Only -1 means there is nothing to run; an empty list of length 0 is still passed on.
  if (len < 0) return 0;
  // With such constraints, 80 % of all columns are asked for as the minimum, for example 800 of
  // 1000; otherwise there is no minimum.
  const int minfixed = c.qcornl() ? static_cast<int>(0.8 * c.n) : 0;
  return runlist(HEUR_FIXROUNDED, node, worker, len, a.cols.p, nullptr, a.targets.p, 0, fixfrac,
                 std::min(budget, c.base()), minfixed, 1, objout, counter);
}

// Puts continuous columns ahead of discrete ones, each group by absolute reduced cost, largest
// first. Declines on a model without continuous columns, or without a relaxation point and reduced
// costs.
int fixcontinuouslist(NodeHandle *node, int32_t *cols, double *targets, int *count, WorkCounter *counter) {
  *count = -1;
  Ctx c(node);
  int ncont = 0;
  for (int j = 0; j < c.n; j++) ncont += c.vt[j] == 'C';
  if (ncont == 0 || !c.x || !c.d || c.n == 0) return 0;
  Lister l(c.env, cols, targets);
  if (!l.alloc(c.n)) return OOM;
  // A column of one nonzero is left to the others; so is a continuous
  // column that every inequality it is in pushes the same way (rows read
  // in their '<' form).
  const ProblemData *pd = c.pd;
  // Counts in p the rows that limit the column from above and in q those that limit it from below;
  // an equality counts in both and so keeps the column. With gtmarker 0, coefficient 2 in a '<'
  // row and -3 in a '>' row read as 2 and 3: p = 2, q = 0, excluded. A continuous column in no row
  // is excluded as well, since both counts are 0. Discrete columns face only the single-nonzero
  // test.
  auto excluded = [&](int j) {
    const int64_t b = pd->vbeg[j], e = b + pd->vlen[j];
    if (pd->vlen[j] == 1) return true;
    if (c.vt[j] != 'C') return false;
    int p = 0, q = 0;
    for (int64_t k = b; k < e; k++) {
      const int i = pd->vind[k];
      const char s = pd->sense[i];
      const double a = s == '>' && pd->gtmarker == 0 ? -pd->vval[k] : pd->vval[k];
      if (s == '=' || a > 0) p++;
      if (s == '=' || a <= 0) q++;
    }
    workcounteradd(counter, 2.0 * pd->vlen[j]);
    return p == 0 || q == 0;
  };
  // The target is the relaxation value as it stands, neither rounded nor clamped.
  for (int j = 0; j < c.n; j++)
    if (c.vt[j] == 'C' && !c.fixedatnode(j) && c.defined(j) && !excluded(j))
      l.add(j, std::fabs(c.d[j]), c.x[j]);
  l.sortfrom(0, true);
  // Discrete columns only follow when some continuous column was listed; otherwise the list stays
  // empty with a count of 0.
  if (l.count > 0) {
    const int b = l.count;
    for (int j = 0; j < c.n; j++)
      if (isintcol(c.vt[j]) && !c.fixedatnode(j) && c.defined(j) && !excluded(j))
        l.add(j, std::fabs(c.d[j]), c.nearest(j));
    l.sortfrom(b, true);
  }
  workcounteradd(counter, 10.0 * c.n + 5.0 * l.count);
  *count = l.count;
  return 0;
}

int fixcontinuousheur(NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter,
                      double fixfrac) {
  if (objout) *objout = 1e100;
  Ctx c(node);
  ListArrays a(c.env);
  if (!a.alloc(static_cast<size_t>(c.n))) return OOM;
  int len = -1;
  if (int rv = fixcontinuouslist(node, a.cols.p, a.targets.p, &len, counter)) return rv;
  if (len < 0) return 0;
  return runlist(HEUR_FIXCONTINUOUS, node, worker, len, a.cols.p, nullptr, a.targets.p, 0, fixfrac, c.base(), 0, 1,
                 objout, counter);
}

// Starts with columns already integral, or at 0 in an SOS, and appends the fractional candidates.
// Reduced costs are optional here: without them the first section has equal keys. Declines when
// hasqcornl reports such constraints.
int fixintegrallist(NodeHandle *node, int32_t *cols, double *targets, int *count, WorkCounter *counter) {
  *count = -1;
  Ctx c(node);
  if (!c.x || c.qcornl()) return 0;
  Lister l(c.env, cols, targets);
  MipBuf<int32_t> nsos(c.env);
  if (!l.alloc(c.n) || !soscounts(c, nsos)) return OOM;
  const ProblemData *pd = c.pd;
  for (int j = 0; j < c.n; j++) {
    if (c.fixedatnode(j) || !c.defined(j)) continue;
    // A discrete column with a single nonzero is not taken for being integral; it can still enter
    // through the SOS test, which looks at neither type nor column length.
    const bool intat = isintcol(c.vt[j]) && c.integral(c.x[j]) && pd->vlen[j] > 1;
    const bool soszero = nsos[static_cast<size_t>(j)] > 0 && std::fabs(c.x[j]) <= c.t;
    if (intat || soszero) l.add(j, c.rckey(j), c.nearestclamped(j));
  }
  l.sortfrom(0, true);
  workcounteradd(counter, 5.0 * c.n);
  // The fractional candidates not listed yet, nearest an integer first.
  const int b = l.count;
  const NodeLpResult *r = c.lp;
  // The result behind c.lp exists because x was found non-null above. has() drops candidates that
  // the first section took, as well as repeats.
  for (int k = 0; k < r->nfrac && r->fraclist; k++) {
    const int j = r->fraclist[k];
    if (!l.has(j) && !c.fixedatnode(j) && c.defined(j)) l.add(j, Ctx::intdist(c.x[j]), c.nearestclamped(j));
  }
  l.sortfrom(b, false);
  workcounteradd(counter, 5.0 * l.count);
  *count = l.count;
  return 0;
}

int fixintegralheur(NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter, double fixfrac) {
  if (objout) *objout = 1e100;
  Ctx c(node);
  ListArrays a(c.env);
  if (!a.alloc(static_cast<size_t>(c.n))) return OOM;
  int len = -1;
  if (int rv = fixintegrallist(node, a.cols.p, a.targets.p, &len, counter)) return rv;
  if (len < 0) return 0;
  // The budget is 5 % of the work spent so far, so 2e8 units allow 1e7, and it grows with the
  // search. In return 80 % of the columns are asked for as the minimum.
  return runlist(HEUR_FIXINTEGRAL, node, worker, len, a.cols.p, nullptr, a.targets.p, 0, fixfrac,
                 0.05 * c.totalwork(), static_cast<int>(0.8 * c.n), 0, objout, counter);
}

// Lists, in column order and without sorting, the discrete columns whose relaxation value is at a
// global bound. The number of columns not fixed globally goes to unfixed even when the list is
// then rejected.
int fixatboundlist(NodeHandle *node, int32_t *cols, double *targets, int *count, int *unfixed,
                   WorkCounter *counter) {
  *count = -1;
  if (unfixed) *unfixed = 0;
  Ctx c(node);
  if (!c.x || c.qcornl()) return 0;
  const double *gl = getgloballb(c.mip), *gu = getglobalub(c.mip);
  int free = 0, len = 0;
  for (int j = 0; j < c.n; j++) {
    // Global bounds decide here, not the node's box, so a column fixed only by branching still
    // counts as free and may be listed.
    if (!isintcol(c.vt[j]) || gl[j] == gu[j]) continue;
    free++;
    if (c.defined(j) && (std::fabs(c.x[j] - gl[j]) <= c.t || std::fabs(c.x[j] - gu[j]) <= c.t)) {
      cols[len] = j;
      targets[len++] = c.nearest(j);
    }
  }
  workcounteradd(counter, 3.0 * c.n);
  if (unfixed) *unfixed = free;
  // At least half of the free columns must be at a bound: of 10, 5 are enough (10 < 10 fails) and
  // 4 are not. With no free column the test passes and the count is 0.
  if (2 * len < free) return 0;
  *count = len;
  return 0;
}

int fixatboundheur(NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter) {
  if (objout) *objout = 1e100;
  Ctx c(node);
  ListArrays a(c.env);
  if (!a.alloc(static_cast<size_t>(c.n))) return OOM;
  int len = -1, free = 0;
  if (int rv = fixatboundlist(node, a.cols.p, a.targets.p, &len, &free, counter)) return rv;
  if (len < 0) return 0;
  double budget = (static_cast<double>(c.m) + c.n) * 1e4 + 0.1 * c.totalwork();
  // Few free integer columns: the sub-MIP gets room for a real search.
  if (free <= 100) budget += 3 * c.mip->top->minheurwork;
  // Unlike the other drivers, this one passes the whole list length as nforce and a fraction of
  // 1.0.
  return runlist(HEUR_FIXINTEGRAL, node, worker, len, a.cols.p, nullptr, a.targets.p, len, 1.0, budget, 0, 1,
                 objout, counter);
}

// Needs valid down and up estimates from the node's relaxation, and declines on models with
// bilinear or nonlinear constraints. Sections: candidates by estimate, integral discrete columns
// by reduced cost, then continuous SOS members.
int fixestimatelist(NodeHandle *node, int32_t *cols, double *targets, int *count, WorkCounter *counter) {
  *count = -1;
  Ctx c(node);
  const ProblemData *pd = c.pd;
  if (!c.x || pd->numbilinear > 0 || hasnlconstr(c.mip->model)) return 0;
  const NodeLpResult *r = c.lp;
  if (!r->estvalid || !r->downest || !r->upest) return 0;
  Lister l(c.env, cols, targets);
  if (!l.alloc(c.n)) return OOM;
  // The candidates whose estimates differ most first, each rounded the
  // cheaper way.
  for (int k = 0; k < r->nfrac && r->fraclist; k++) {
    const int j = r->fraclist[k];
    if (l.has(j) || !c.defined(j)) continue;
    // The estimates are indexed by k, the position in the candidate list, not by column. With x =
    // 2.6, down 3 and up 7 the target is 2 and the key 4; equal estimates round up.
    const double v = r->downest[k] < r->upest[k] ? std::floor(c.x[j]) : std::ceil(c.x[j]);
    l.add(j, std::fabs(r->downest[k] - r->upest[k]), clampto(v, c.nl[j], c.nu[j]));
  }
  l.sortfrom(0, true);
  const int b = l.count;
  for (int j = 0; j < c.n; j++)
    if (isintcol(c.vt[j]) && !l.has(j) && !c.fixedatnode(j) && c.defined(j) && c.integral(c.x[j]))
      l.add(j, c.rckey(j), c.nearestclamped(j));
  l.sortfrom(b, true);
  workcounteradd(counter, 5.0 * c.n);
  const int s = l.count;
  for (int k = 0; pd->numsos > 0 && k < pd->sosbeg[pd->numsos]; k++) {
    const int j = pd->sosind[k];
    if (c.vt[j] != 'C' || l.has(j) || c.fixedatnode(j)) continue;
    // Members away from 0, or with an undefined value, get key 0 and sort behind those already at
    // 0, whose key is at least MINRC when reduced costs exist. The target is 0 for both kinds, or
    // the nearest value in the node's box.
    const double key = c.d && c.defined(j) && std::fabs(c.x[j]) < ZEROSOS ? c.rckey(j) : 0.0;
    l.add(j, key, clampto(0.0, c.nl[j], c.nu[j]));
  }
  l.sortfrom(s, true);
  workcounteradd(counter, 5.0 * l.count);
  *count = l.count;
  return 0;
}

int fixestimateheur(NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter, double fixfrac) {
  if (objout) *objout = 1e100;
  Ctx c(node);
  ListArrays a(c.env);
  if (!a.alloc(static_cast<size_t>(c.n))) return OOM;
  int len = -1;
  if (int rv = fixestimatelist(node, a.cols.p, a.targets.p, &len, counter)) return rv;
  if (len < 0) return 0;
  return runlist(HEUR_FIXESTIMATE, node, worker, len, a.cols.p, nullptr, a.targets.p, 0, fixfrac, c.base(), 0, 1,
                 objout, counter);
}

// Produces bound changes rather than fixings: a column can give a '>' entry, a '<' entry or both,
// so the arrays need two slots per column. It reads the recorded ranges and the incumbent, not the
// node's relaxation.
int fixrootrangelist(NodeHandle *node, int32_t *cols, char *senses, double *targets, int *count,
                     WorkCounter *counter) {
  *count = -1;
  Ctx c(node);
  // Twice the column count has to fit the 32-bit list length.
  if (2.0 * c.n > 2e9) return 0;
  const MipWork *mip = c.mip;
  const double *vmin = mip->valmin, *vmax = mip->valmax;
  if (!vmin || !vmax) return 0;
  const double *inc = getincumbentx(c.mip);
  MipBuf<double> keys(c.env);
  if (!keys.alloc(2 * static_cast<size_t>(c.n), 0.0)) return OOM;
  int len = 0;
  auto add = [&](int j, char s, double v, double key) {
    cols[len] = j;
    senses[len] = s;
    targets[len] = v;
    keys[static_cast<size_t>(len++)] = key;
  };
  for (int j = 0; j < c.n; j++) {
    double lo = vmin[j], hi = vmax[j];
    // Widens the range to take in the incumbent's value.
    if (inc) {
      lo = std::min(lo, inc[j]);
      hi = std::max(hi, inc[j]);
    }
    // No root value recorded, or one that is not a number to bound by.
    if (!(lo <= hi) || std::fabs(lo) >= UNDEFINED || std::fabs(hi) >= UNDEFINED) continue;
    double a = lo, b = hi;
    if (isintcol(c.vt[j])) {
      // The tolerance keeps a range end just past an integer from losing it: lo = 1.000001 gives
      // 1, not 2. A range of 0.3 to 2.7 becomes 1 to 2.
      a = std::ceil(lo - RANGETOL);
      b = std::floor(hi + RANGETOL);
      // For 0.2 to 0.7 the inward rounding gives a = 1 and b = 0, so the range becomes 0 to 1
      // instead. Both values are whole numbers, so -0.5 separates crossed from equal ends.
      if (b - a < -0.5) {  // no integer inside: round outward
        a = std::floor(lo + RANGETOL);
        b = std::ceil(hi - RANGETOL);
      }
    }
    // Only bounds tighter than the node's are listed. Both entries of a column carry the range
    // width as their key.
    if (a > c.nl[j] + RANGEGAP) add(j, '>', a, hi - lo);
    if (b < c.nu[j] - RANGEGAP) add(j, '<', b, hi - lo);
  }
  workcounteradd(counter, 5.0 * c.n);
  // Columns, senses and targets must move together, since each position describes one bound
  // change.
  sortdbldblintchar(len, keys.p, targets, cols, senses);
  workcounteradd(counter, 5.0 * len);
  // Too few changes are not worth a run: with 1000 columns at least 106 entries are needed.
  if (len <= 0.1 * c.n + 5) return 0;
  *count = len;
  return 0;
}

int fixrootrangeheur(NodeHandle *node, WorkerContext *worker, double *objout, WorkCounter *counter) {
  if (objout) *objout = 1e100;
  Ctx c(node);
  // Repeats the builder's test because the arrays of twice the column count are allocated before
  // the builder runs.
  if (2.0 * c.n > 2e9) return 0;
  const size_t cap = 2 * static_cast<size_t>(c.n);
  MipBuf<int32_t> cols(c.env);
  MipBuf<char> senses(c.env);
  MipBuf<double> targets(c.env);
  if (!cols.alloc(cap, 0) || !senses.alloc(cap, '=') || !targets.alloc(cap, 0.0)) return OOM;
  int len = -1;
  if (int rv = fixrootrangelist(node, cols.p, senses.p, targets.p, &len, counter)) return rv;
  if (len < 0) return 0;
  return runlist(HEUR_FIXROOTRANGE, node, worker, len, cols.p, senses.p, targets.p, 0, 0.9, 0.05 * c.totalwork(),
                 static_cast<int>(0.5 * c.n), 0, objout, counter);
}

// Any nonzero value means 1. Nothing is sorted, so the order of adding is the order of the list:
// SOS members, switch columns, then the rest by column index.
int fixvaluelist(NodeHandle *node, int value, int32_t *cols, double *targets, int *count, WorkCounter *counter) {
  *count = -1;
  Ctx c(node);
  if (!c.x) return 0;
  const double v = value ? 1.0 : 0.0;
  int nint = 0;
  for (int j = 0; j < c.n; j++) nint += c.vt[j] != 'C';
  // The list stops short of 98 % of the discrete columns, so that the
  // sub-MIP keeps some of them free; the test follows each SOS, row and
  // column.
  const double cap = 0.98 * nint;
  Lister l(c.env, cols, targets);
  if (!l.alloc(c.n)) return OOM;
  // Counts every entry, continuous SOS members included, against the limit: 100 discrete columns
  // allow 98. A set or row once begun is finished, so the count can end above it. Without discrete
  // columns there is never room and the list is empty.
  auto room = [&]() { return l.count + 1 <= cap; };
  const double *gl = getgloballb(c.mip), *gu = getglobalub(c.mip);
  const ProblemData *pd = c.pd;
  // Continuous SOS members at 0 stay at 0.
  for (int k = 0; k < pd->numsos && room(); k++) {
    for (int p = pd->sosbeg[k]; p < pd->sosbeg[k + 1]; p++) {
      const int j = pd->sosind[p];
      if (c.vt[j] == 'C' && !l.has(j) && c.defined(j) && std::fabs(c.x[j]) <= c.t) l.add(j, 0.0, 0.0);
    }
    workcounteradd(counter, 4.0 * (pd->sosbeg[k + 1] - pd->sosbeg[k]) + 2.0);
  }
  // The switch columns of switched rows.
  if (c.m > 0 && c.mip->rowclass && room()) {
    const RowMatrix *rm = nullptr;
    // On an error, or a null matrix, the count is still -1 although entries may already have been
    // written to the arrays.
    if (int rc = getrowmatrix(c.env, c.pd, &rm)) return rc;
    if (!rm) return OOM;
    for (int i = 0; i < c.m && room(); i++) {
      workcounteradd(counter, 1.0);
      if (!(c.mip->rowclass[i] & SWITCHEDROW)) continue;
      for (int64_t k = rm->rowbeg[i]; k < rm->rowend[i]; k++) {
        const int j = rm->rowind[k];
        // Takes all binary-like columns of the row, including those fixed at the node, which the
        // last loop skips.
        if (!l.has(j) && c.binarylike(j, gl, gu)) l.add(j, 0.0, v);
      }
      workcounteradd(counter, 4.0 * static_cast<double>(rm->rowend[i] - rm->rowbeg[i]));
    }
  }
  // Every other unfixed discrete column: binaries at the value, the others
  // rounded.
  for (int j = 0; j < c.n && room(); j++) {
    workcounteradd(counter, 5.0);
    if (l.has(j) || c.fixedatnode(j) || c.vt[j] == 'C') continue;
    // Binary-like columns take the constant whatever their relaxation value, even an undefined
    // one; the others need a defined value to round.
    if (c.binarylike(j, gl, gu)) l.add(j, 0.0, v);
    else if (c.defined(j)) l.add(j, 0.0, c.nearestclamped(j));
  }
  *count = l.count;
  return 0;
}

int fixvalueheur(NodeHandle *node, WorkerContext *worker, int value, double *objout, WorkCounter *counter,
                 double fixfrac, double budget) {
  if (objout) *objout = 1e100;
  Ctx c(node);
  ListArrays a(c.env);
  if (!a.alloc(static_cast<size_t>(c.n))) return OOM;
  int len = -1;
  if (int rv = fixvaluelist(node, value, a.cols.p, a.targets.p, &len, counter)) return rv;
  if (len < 0) return 0;
  const int minfixed = c.qcornl() ? static_cast<int>(0.8 * c.n) : 0;
  // The caller's budget can only lower the default, never raise it.
  return runlist(HEUR_FIXVALUE, node, worker, len, a.cols.p, nullptr, a.targets.p, 0, fixfrac,
                 std::min(budget, c.base()), minfixed, 1, objout, counter);
}

}  // namespace tvk
