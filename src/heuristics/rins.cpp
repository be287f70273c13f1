/*
 * Orders columns by how the incumbent, the node relaxation and the solution pool agree, gives each
 * a target value and hands both lists to fixandpropagate. A heuristic ends early with objective
 * 1e100 when the worker still holds a sub-MIP or no reference point exists. The fixing and pool
 * variants get their lists from separate list functions; the weight variant builds its own inline.
 * Keys are addressed by column in the fixing list but by list position in the other two, and the
 * sort routine must fit that layout. Columns and targets run in parallel, so targets are filled
 * after the last reordering.
 */
#include "heuristics/rins.h"

#include <algorithm>
#include <cmath>

#include "env/errors.h"
#include "heuristics/fixprop.h"
#include "heuristics/heurstats.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double AGREE = 1e-6;    // relaxation and incumbent agree within this
constexpr int MINCOLS = 30;       // smaller models are left to the other heuristics

// A type that is neither one of these nor 'C' never enters a candidate list.
inline bool isintcol(char t) { return t == 'B' || t == 'I' || t == 'N'; }


// The candidate list of one call: the columns (an array of the caller's),
// the keys (per column for the indexed sorts of the fixing RINS, per entry
// in the others) and the sort buffer.
struct Candidates {
  int32_t *cols;
  MipBuf<double> keys;
  MipBuf<double> buf;
  int count = 0;
  Candidates(Env *env, int32_t *c) : cols(c), keys(env), buf(env) {}
  // False means out of memory. Both buffers get the full column count even for a short list,
  // because keys may be addressed by column number.
  bool alloc(int n) {
    size_t s = static_cast<size_t>(n);
    return keys.alloc(s, 0.0) && buf.alloc(s, 0.0);
  }
};

// The sub-MIP of a worker waits to be resumed: no new one may start.
inline bool slotbusy(const WorkerContext *worker) { return worker && worker->submipmodel; }

// The relaxation values at the node, null when it has none.
inline const NodeLpResult *noderelax(const NodeHandle *node) {
  // A result without a solution vector counts as no relaxation, so a caller holding a non-null
  // pointer may read x unchecked. The reduced costs may still be null and are tested where they
  // are used.
  const NodeLpResult *r = node->data->lpresult;
  return r && r->x ? r : nullptr;
}

// Relative gap between the incumbent and the node's bound decides how often
// the incumbent instead of the relaxation is the working point.
int workperiod(MipWork *mip, const NodeData *d) {
  // With incumbent 100 and bound 80 the ratio is 20 / 100 = 0.2, so the period is 15 and about one
  // call in 15 works from the incumbent. The 1e-6 keeps the division defined when both values are
  // zero.
  const double z = getincumbentobj(mip), b = d->bound;
  const double r = (z - b) / (std::max(std::fabs(z), std::fabs(b)) + 1e-6);
  if (r >= 1) return 50;
  if (r >= 0.5) return 20;
  if (r >= 0.1) return 15;
  return 10;
}

// Lists column j with key k unless it is listed already.
inline void addcand(Candidates &c, char *listed, int j, double k) {
  // The first key wins: a column met again as SOS member, product factor or function argument
  // keeps its earlier key and place. The mark also bounds the count by the number of columns,
  // which is all the room cols has.
  if (listed[j]) return;
  listed[j] = 1;
  c.cols[c.count++] = j;
  c.keys.p[j] = k;
}

// Product terms over two continuous columns: the one of smaller
// disagreement (the first on ties) joins the list when neither is listed.
void addproduct(Candidates &c, char *listed, const char *vtype, const double *xbar, const double *xstar, int a,
                int b) {
  // Negative column numbers are sorted out before they index vtype. One listed factor is enough,
  // since a product with one factor fixed is linear in the other.
  if (a < 0 || b < 0 || vtype[a] != 'C' || vtype[b] != 'C' || listed[a] || listed[b]) return;
  const double da = xbar ? std::fabs(xbar[a] - xstar[a]) : 0.0;
  const double db = xbar ? std::fabs(xbar[b] - xstar[b]) : 0.0;
  if (db < da) addcand(c, listed, b, db);
  else addcand(c, listed, a, da);
}

// The candidates of the fixing RINS with their keys (disagreement between
// relaxation and incumbent, small random tie-breaks).
void listfixcands(Candidates &c, char *listed, MipWork *mip, RandState *rand, const double *xbar,
                  const double *xstar, const double *w, WorkCounter *counter) {
  const ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars;
  const char *vtype = mip->vtype;
  // Integer columns go in first, whatever their disagreement. Without a relaxation that
  // disagreement is 0 throughout and the random part alone orders them.
  for (int j = 0; j < n; j++)
    if (isintcol(vtype[j])) addcand(c, listed, j, (xbar ? std::fabs(xbar[j] - xstar[j]) : 0.0) + randdbl(rand) * 1e-6);
  workcounteradd(counter, 3.0 * n);
  if (pd->numsos > 0) {
    const int nz = pd->sosbeg[pd->numsos];
    for (int k = 0; k < nz; k++) {
      const int j = pd->sosind[k];
      // Of the continuous SOS members only those at zero in the working point w are taken; their
      // targets are later read from w as well.
      if (vtype[j] != 'C' || listed[j] || std::fabs(w[j]) > 1e-5) continue;
      // The key is the size of the relaxation value, not its distance from the incumbent. When w
      // is the incumbent, a member the relaxation has at 0.4 gets key 0.4 and ranks behind the
      // agreeing columns.
      addcand(c, listed, j, xbar && std::fabs(xbar[j]) > 1e-5 ? std::fabs(xbar[j]) : 0.0);
    }
    workcounteradd(counter, 2.0 * nz);
  }
  for (int k = 0; k < pd->numqnz; k++) addproduct(c, listed, vtype, xbar, xstar, pd->qrow[k], pd->qcol[k]);
  if (pd->numqconstrs > 0) {
    const int nz = pd->qcqbeg[pd->numqconstrs];
    for (int k = 0; k < nz; k++) addproduct(c, listed, vtype, xbar, xstar, pd->qcqrow[k], pd->qcqcol[k]);
    workcounteradd(counter, 2.0 * nz);
  }
  for (int k = 0; k < pd->numbilinear; k++)
    addproduct(c, listed, vtype, xbar, xstar, pd->bilinvar1[k], pd->bilinvar2[k]);
  workcounteradd(counter, 2.0 * (pd->numqnz + pd->numbilinear));
  for (int k = 0; k < pd->numgenconstrs; k++) {
    const GenConstr *g = pd->genconstrs[k];
    // For these types the argument is the useful column to fix: once it is constant, the function
    // value is constant too.
    if (!g || g->type < GC_POLY || g->type > GC_LOGISTIC) continue;
    const int j = g->xvar;
    if (j < 0 || j >= n || vtype[j] != 'C') continue;
    addcand(c, listed, j, xbar ? std::fabs(xbar[j] - xstar[j]) : 0.0);
  }
  workcounteradd(counter, 1.0 * pd->numgenconstrs);
}

// Integer target of a column at value v: the nearest integer, in bounds.
inline double inttarget(double v, double l, double u) { return clampto(std::floor(v + 0.5), l, u); }

}  // namespace

const double *rinsreference(NodeHandle *node) {
  MipWork *mip = node->data->mip;
  if (const double *x = getincumbentx(mip)) return x;
  return mip->guide;
}

// Sorts three times: all candidates by disagreement, then the agreeing block by reduced cost, then
// the rest again with a faint reduced-cost part. Both counters are zeroed first, so a call without
// a reference point leaves a valid empty list.
int rinsfixlist(NodeHandle *node, RandState *rand, int mode, int32_t *cols, double *targets, int *count,
                int *nforce, WorkCounter *counter) {
  *count = *nforce = 0;
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  const int n = mip->model->pdata->numvars;
  const double *xstar = rinsreference(node);
  if (!xstar) return 0;
  Env *env = mipenv(mip);
  const NodeLpResult *lp = noderelax(node);
  const double *xbar = lp ? lp->x : nullptr;
  const double *rc = lp ? lp->rc : nullptr;
  const double *w = xstar;
  if (xbar) {
    const int period = workperiod(mip, d);
    // Without a relaxation w stays at the reference point and no random number is drawn for this
    // choice.
    w = randint(rand) % period == 0 ? xstar : xbar;
  }

  Candidates c(env, cols);
  MipBuf<char> listed(env);
  if (!c.alloc(n) || !listed.alloc(static_cast<size_t>(n), 0)) return OOM;
  listfixcands(c, listed.p, mip, rand, xbar, xstar, w, counter);
  double *key = c.keys.p;
  const int len = c.count;
  sortidxdblbuf(len, key, cols, c.buf.p);

  // The agreement block, the agreeing columns of largest reduced-cost
  // magnitude first.
  int a = 0;
  while (a < len && key[cols[a]] <= AGREE) a++;
  for (int i = 0; i < a; i++) {
    const int j = cols[i];
    // The old key is replaced, so disagreement no longer counts inside the block. The block limit
    // was tested on the key with its random part, so an integer column that disagrees by just
    // under 1e-6 can land on either side.
    key[j] = (rc ? std::fabs(rc[j]) : 0.0) + randdbl(rand) * 1e-6;
  }
  sortidxdbldescbuf(a, key, cols, c.buf.p);
  for (int i = a; i < len; i++) {
    const int j = cols[i];
    // The factor keeps reduced cost a mere tie-break: a magnitude of 100 adds 1e-8, little against
    // keys that all exceed 1e-6 here.
    key[j] += (rc ? std::fabs(rc[j]) : 0.0) * 1e-10 + randdbl(rand) * 1e-10;
  }
  // Starting at cols + a leaves the block in place. The key pointer is not shifted, because keys
  // are addressed by column.
  sortidxdblbuf(len - a, key, cols + a, c.buf.p);
  workcounteradd(counter, 4.0 * len);

  if (mode == 2) {
    // Mirrored positions trade places about half the time: of 10 entries, the first either stays
    // or goes to position 9. The middle entry of an odd count stays.
    for (int i = 0; i < len / 2; i++)
      if (randdbl(rand) > 0.5) std::swap(cols[i], cols[len - 1 - i]);
  }
  // Mode 2 rounds the incumbent, the others the working point.
  const double *l = getgloballb(mip), *u = getglobalub(mip);
  const double *r = mode == 2 ? xstar : w;
  for (int i = 0; i < len; i++) {
    const int j = cols[i];
    // Continuous targets follow the working point in mode 2 as well, so integer and continuous
    // targets may then stem from different points.
    targets[i] = mip->vtype[j] == 'C' ? clampto(w[j], l[j], u[j]) : inttarget(r[j], l[j], u[j]);
  }
  workcounteradd(counter, 2.0 * len);
  *count = len;
  *nforce = mode == 0 ? a : 0;
  return 0;
}

int rinsfixheur(NodeHandle *node, WorkerContext *worker, RandState *rand, int mode, int32_t *adjust,
                double *objout, WorkCounter *counter, double fixfrac, double budget) {
  if (objout) *objout = 1e100;
  if (slotbusy(worker)) return 0;
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  const int n = mip->model->pdata->numvars;
  if (mode < 0 || mode > 2 || !rinsreference(node) || n < MINCOLS) return 0;
  // mode indexes this array, so the range test above has to come first. The mark stays set even
  // when an allocation or the sub-MIP fails later.
  d->rinsmarks[mode] = 1;

  Env *env = mipenv(mip);
  MipBuf<int32_t> cols(env);
  MipBuf<double> targets(env);
  if (!cols.alloc(static_cast<size_t>(n), 0) || !targets.alloc(static_cast<size_t>(n), 0.0)) return OOM;
  int len = 0, nforce = 0;
  if (int rv = rinsfixlist(node, rand, mode, cols.p, targets.p, &len, &nforce, counter)) return rv;
  const int code = mode == 2 ? HEUR_RINSFIX2 : HEUR_RINSFIX;
  const double frac = mode == 0 ? fixfrac : mip->rinsfixfrac;

  double obj = 1e100, aux = -1;
  int status = 0;
  int rv = fixandpropagate(code, node, worker, len, cols.p, nullptr, targets.p, nforce, frac, budget, 0, 0, &obj,
                           &status, &aux, 1, counter);
  // The objective is passed on even after an error, whereas the adjust rule is fed only by a run
  // without one.
  if (objout) *objout = obj;
  if (!rv && adjust) rinsfixoutcome(adjust, status, aux, obj);
  return rv;
}

// Scores integer columns with weights drawn once per call, so one call applies the same emphasis
// to all columns and the next call tries another. Unlike the fixing variant it gives up without a
// relaxation.
int rinsweightheur(NodeHandle *node, WorkerContext *worker, RandState *rand, int32_t *adjust, double *objout,
                   WorkCounter *counter, double budget) {
  if (objout) *objout = 1e100;
  if (slotbusy(worker)) return 0;
  MipWork *mip = node->data->mip;
  const NodeLpResult *lp = noderelax(node);
  const double *xstar = rinsreference(node);
  if (!lp || !xstar) return 0;
  const int n = mip->model->pdata->numvars;
  Env *env = mipenv(mip);
  const double *xbar = lp->x, *rc = lp->rc;

  // The second pool solution, when there is one, adds a third signal.
  MipBuf<double> y(env);
  bool havey = false;
  if (mip->solpool && mip->solpool->count > 1) {
    if (!y.alloc(static_cast<size_t>(n), 0.0)) return OOM;
    int exists = 0;
    if (int rv = getpoolsol(mip->solpool, 1, y.p, &exists)) return rv;
    // A second entry that turns out not to exist is no error; its signal is simply left out.
    havey = exists != 0;
  }
  const double v = randdbl(rand), wagree = randdbl(rand), wrc = randdbl(rand), wpool = randdbl(rand);
  // Scales the pool signal by the incumbent's age in nodes: 0 for a new one, 0.25 after 250 nodes,
  // 1 from 1000 nodes on.
  const double age = std::min(getnodecount(mip) - getincumbentnode(mip), 1000.0) / 1000.0;

  MipBuf<int32_t> cols(env);
  MipBuf<double> targets(env);
  if (!cols.alloc(static_cast<size_t>(n), 0) || !targets.alloc(static_cast<size_t>(n), 0.0)) return OOM;
  Candidates c(env, cols.p);
  if (!c.alloc(n)) return OOM;
  const char *vtype = mip->vtype;
  for (int j = 0; j < n; j++) {
    if (!isintcol(vtype[j])) continue;
    // The base is noise scaled by v, so that columns with the same signals still come in random
    // order. The factors multiply to 0.2 * v.
    double k = randdbl(rand) * 0.01 * 2 * (10 * v);
    if (std::fabs(xbar[j] - xstar[j]) < AGREE) {
      k += wagree;
      // Reduced cost counts only on top of agreement; a disagreeing column gets nothing for it.
      if (rc && std::fabs(rc[j]) > 1e-6) k += wrc;
    }
    if (havey && std::fabs(y.p[j] - xstar[j]) < AGREE) k += wpool * age;
    c.cols[c.count] = j;
    // Stored by list position, because sortdblintdesc moves keys and columns together.
    c.keys.p[c.count++] = k;
  }
  workcounteradd(counter, 5.0 * n);
  sortdblintdesc(c.count, c.keys.p, c.cols);
  const double *l = getgloballb(mip), *u = getglobalub(mip);
  for (int i = 0; i < c.count; i++) {
    const int j = c.cols[i];
    // Targets come from the reference point; the relaxation steers only the order.
    targets.p[i] = inttarget(xstar[j], l[j], u[j]);
  }

  double obj = 1e100, aux = -1;
  int status = 0;
  int rv = fixandpropagate(HEUR_RINSWEIGHT, node, worker, c.count, c.cols, nullptr, targets.p, 0, mip->rinsfixfrac,
                           budget, 0, 0, &obj, &status, &aux, 1, counter);
  if (objout) *objout = obj;
  if (!rv && adjust) rinsfixoutcome(adjust, status, aux, obj);
  return rv;
}

int rinspoollist(NodeHandle *node, RandState *rand, int32_t *cols, double *targets, int *count,
                 WorkCounter *counter) {
  *count = 0;
  MipWork *mip = node->data->mip;
  const double *xstar = rinsreference(node);
  if (!xstar) return 0;
  const int n = mip->model->pdata->numvars;
  Env *env = mipenv(mip);

  // The mean of the first five pool solutions found.
  const int poolcount = mip->solpool ? mip->solpool->count : 0;
  // Tested here to save the buffers and again below on the solutions really read: a pool of 4 with
  // 2 missing entries passes this test and stops at the second.
  if (poolcount < 3) return 0;
  MipBuf<double> mean(env), y(env);
  if (!mean.alloc(static_cast<size_t>(n), 0.0) || !y.alloc(static_cast<size_t>(n), 0.0)) return OOM;
  int added = 0;
  for (int k = 0; k < poolcount && added < 5; k++) {
    int exists = 0;
    if (int rv = getpoolsol(mip->solpool, k, y.p, &exists)) return rv;
    // A missing entry does not use up one of the five places.
    if (!exists) continue;
    for (int j = 0; j < n; j++) mean.p[j] += y.p[j];
    added++;
    workcounteradd(counter, 1.0 * n);
  }
  if (added < 3) return 0;
  for (int j = 0; j < n; j++) mean.p[j] /= added;

  const bool withcont = (randint(rand) & 1) != 0;
  Candidates c(env, cols);
  if (!c.alloc(n)) return OOM;
  const char *vtype = mip->vtype;
  for (int j = 0; j < n; j++) {
    double diff = std::fabs(mean.p[j] - xstar[j]);
    // Snapping small differences to exactly 0 is what lets the next test compare with 0.
    if (diff < AGREE) diff = 0;
    // Integer columns enter at any distance, continuous ones only when this call drew withcont and
    // the mean agrees with the incumbent. The descending sort then puts those continuous columns
    // near the tail.
    if (vtype[j] == 'C' ? !(withcont && diff == 0) : !isintcol(vtype[j])) continue;
    c.cols[c.count] = j;
    c.keys.p[c.count++] = diff + randdbl(rand) * 1e-6;
  }
  workcounteradd(counter, 4.0 * n);
  sortdblintdesc(c.count, c.keys.p, c.cols);
  // Integer targets round the incumbent to the nearest integer like every
  // other RINS target: flooring would move a value a hair below an integer
  // down by one and exclude the incumbent from its own neighbourhood.
  const double *l = getgloballb(mip), *u = getglobalub(mip);
  for (int i = 0; i < c.count; i++) {
    const int j = c.cols[i];
    targets[i] = vtype[j] == 'C' ? clampto(xstar[j], l[j], u[j]) : inttarget(xstar[j], l[j], u[j]);
  }
  *count = c.count;
  return 0;
}

int rinspoolheur(NodeHandle *node, WorkerContext *worker, RandState *rand, double *objout, WorkCounter *counter,
                 double budget) {
  if (objout) *objout = 1e100;
  if (slotbusy(worker)) return 0;
  MipWork *mip = node->data->mip;
  if (!rinsreference(node)) return 0;
  const int n = mip->model->pdata->numvars;
  Env *env = mipenv(mip);
  MipBuf<int32_t> cols(env);
  MipBuf<double> targets(env);
  if (!cols.alloc(static_cast<size_t>(n), 0) || !targets.alloc(static_cast<size_t>(n), 0.0)) return OOM;
  int len = 0;
  if (int rv = rinspoollist(node, rand, cols.p, targets.p, &len, counter)) return rv;
  // An empty list is a normal outcome, and no sub-MIP is started for it.
  if (len == 0) return 0;
  double obj = 1e100;
  // No entry is forced, and status and aux are null because this variant feeds no adjust rule.
  int rv = fixandpropagate(HEUR_RINSPOOL, node, worker, len, cols.p, nullptr, targets.p, 0, mip->rinsfixfrac, budget,
                           0, 0, &obj, nullptr, nullptr, 1, counter);
  if (objout) *objout = obj;
  return rv;
}

}  // namespace tvk
