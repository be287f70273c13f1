/*
 * Turns user hints and the node's relaxation point into an ordered list of columns with target
 * values, and uses that list in two ways. One gives the whole list to fix-and-propagate in a
 * single call. The other narrows a private domain store in stages; after a stage the store's
 * bounds go to the dive node and its relaxation, the relaxation is solved again, and the next
 * stage orders the columns anew from the fresh point. Rounding heuristics run between stages and a
 * sub-MIP may close the dive. What they leave at the private node reaches the caller's node in a
 * last step.
 */
#include "heuristics/hintheur.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "heuristics/dive.h"
#include "heuristics/fixprop.h"
#include "heuristics/heurstats.h"
#include "heuristics/roundnearest.h"
#include "heuristics/roundrepair.h"
#include "heuristics/submipsolve.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/relaxlp.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
// Compared strictly: a hint counts as given only when it lies below this value.
constexpr double NOHINT = 1e101;
constexpr double FREE = 1e-6;  // a column is free when ub > lb + FREE
constexpr int STAGES = 5;

// Halves go up, also for negative values: 2.5 gives 3 and -2.5 gives -2.
inline double nearest(double v) { return std::floor(v + 0.5); }
// The upper bound is applied last, so crossed bounds (l > u) yield u.
inline double clampin(double v, double l, double u) { return std::min(std::max(v, l), u); }

// The column bounds a heuristic at the node starts from: the node's own
// when it has them, else the search's.
const double *nodelb(NodeHandle *node) { return node->data->lb ? node->data->lb : getnodelb(node); }
const double *nodeub(NodeHandle *node) { return node->data->ub ? node->data->ub : getnodeub(node); }

// The size term is added to the value of getmipwork: 1000 rows and 2000 columns put 3e7 on top of
// it.
double hintbudget(MipWork *mip) {
  const ProblemData *pd = mip->model->pdata;
  return 1e4 * (static_cast<double>(pd->numconstrs) + pd->numvars) + getmipwork(mip, -1);
}

// The private records of one staged dive, freed on every way out.
struct HintDive {
  // The pointers start null and are filled by createrelax and builddive, so an early return may
  // find only some of them set.
  Env *env;
  NodeHandle *node = nullptr;
  MipRelax *relax = nullptr;
  DomainStore *store = nullptr;
  ~HintDive() {
    freerelax(env, &relax);
    if (node) releasenode(env, node, nullptr, 0);
    freedomainstore(env, &store);
  }
};

// The dive node with the start node's column bounds and the store over
// those and the search's row bounds (work budget B).
int builddive(HintDive &s, NodeHandle *start, MipWork *mip, double B, WorkCounter *counter) {
  Env *env = s.env;
  const ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  if (int rc = createnode(nullptr, mip, &s.node)) return rc;
  NodeData *dd = s.node->data;
  dd->worker0 = start->data->worker0;
  // The node's bounds are the dive's, and what the roundings and the
  // sub-MIP find at it waits there to be handed on under the hint code.
  dd->deferflag = 1;
  // One allocation holds both arrays, with ub pointing n entries into it, so dd->lb alone owns the
  // memory. The max keeps the size above zero for a model without columns.
  dd->lb = envalloc<double>(env, 2 * static_cast<size_t>(std::max(n, 1)));
  if (!dd->lb) return OOM;
  dd->ub = dd->lb + n;
  MipBuf<double> lb(env), ub(env);
  // Both scratch arrays hold the n column bounds first and the m row bounds after them, the layout
  // in which they are passed to createdomain.
  if (!lb.alloc(static_cast<size_t>(n + m), 0.0) || !ub.alloc(static_cast<size_t>(n + m), 0.0)) return OOM;
  const double *gl = getgloballb(mip), *gu = getglobalub(mip);
  std::memcpy(lb.p, nodelb(start), sizeof(double) * static_cast<size_t>(n));
  std::memcpy(ub.p, nodeub(start), sizeof(double) * static_cast<size_t>(n));
  std::memcpy(lb.p + n, gl + n, sizeof(double) * static_cast<size_t>(m));
  std::memcpy(ub.p + n, gu + n, sizeof(double) * static_cast<size_t>(m));
  std::memcpy(dd->lb, lb.p, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(dd->ub, ub.p, sizeof(double) * static_cast<size_t>(n));
  s.store = createdomain(env, mip, mip->model, lb.p, ub.p, 1, 2, 0, B, 0, 0, counter);
  // A null store is reported as out of memory, whatever stopped its creation.
  return s.store ? 0 : OOM;
}

// Copies the store's column bounds into the dive node and the relaxation.
int loadstore(HintDive &s, int n, WorkCounter *counter) {
  // Narrowing changes only the store. Until this copy is made, the dive node and its relaxation
  // still have the bounds of the previous stage, so it has to run between narrowstage and resolve.
  std::memcpy(s.node->data->lb, getdomainlb(s.store), sizeof(double) * static_cast<size_t>(n));
  std::memcpy(s.node->data->ub, getdomainub(s.store), sizeof(double) * static_cast<size_t>(n));
  return relaxsetnodebounds(s.node, s.relax, counter);
}

// Solves the dive node's relaxation and returns its status through *st; a
// failed solve ends the dive as an unsolved relaxation does (status -1),
// only running out of memory is passed on.
int resolve(HintDive &s, WorkerContext *worker, int *st, WorkCounter *counter) {
  // Status -1 matches neither NODE_BRANCH nor NODE_INTFEAS, so after a failed solve hintheur
  // submits no relaxation point and starts no sub-MIP.
  int rc = solverelax(&s.node, worker, s.relax, 0, -1, 0, 0, 0, nullptr, nullptr, nullptr, counter);
  *st = rc ? -1 : s.node->data->status;
  return rc == OOM ? rc : 0;
}

// One stage of the dive: narrows free integer columns toward their targets
// in hint order until the store has made target changes. *stopped: the
// store stopped.
int narrowstage(HintDive &s, RandState *rand, int target, bool *stopped, WorkCounter *counter) {
  DomainStore *d = s.store;
  const int n = d->n;
  MipBuf<int32_t> cols(s.env);
  MipBuf<double> targets(s.env);
  if (!cols.alloc(static_cast<size_t>(std::max(n, 1)), 0) || !targets.alloc(static_cast<size_t>(std::max(n, 1)), 0.0))
    return OOM;
  int count = 0;
  // The order is rebuilt in each stage from the dive node's latest relaxation point and the
  // store's current bounds, so columns fixed meanwhile drop out. Without a point the count is 0
  // and the stage changes nothing.
  if (int rc = hintorder(s.node->data, rand, getdomainlb(d), getdomainub(d), &count, cols.p, targets.p, counter))
    return rc;
  // The target is compared with the store's running total of changes, not with the number made in
  // this call.
  for (int k = 0; k < count && getdomainchgcount(d) < target; k++) {
    const int j = cols[k];
    // Hinted continuous columns are in the list but stay with the relaxation. The bounds are
    // tested again because narrowing an earlier column may have fixed this one since the list was
    // built.
    if (d->types[j] == 'C' || !(d->ub[j] > d->lb[j])) continue;
    // The target was clamped to the bounds at ordering time, which may have shrunk since, hence
    // the second clamp. Breaking here still returns 0; the caller asks the store whether it became
    // infeasible.
    if (narrowintdomain(d, j, counter, clampin(targets[k], d->lb[j], d->ub[j])) || isdomaininfeas(d)) break;
    if (isdomainstopped(d)) {
      *stopped = true;
      break;
    }
  }
  return 0;
}

}  // namespace

int hintorder(const NodeData *data, RandState *rand, const double *lb, const double *ub, int *count, int32_t *cols,
              double *targets, WorkCounter *counter) {
  *count = 0;
  MipWork *mip = data->mip;
  const NodeLpResult *r = data->lpresult;
  const int n = mip->model->pdata->numvars;
  const double *hint = mip->hintval;
  const int32_t *pri = mip->hintpri;
  const char *types = mip->vtype;
  // No relaxation point is not an error: the count stays 0 and callers find an empty list.
  if (!r || !r->x) return 0;
  const double *x = r->x, *rc = r->rc;
  auto hinted = [&](int j) { return hint && hint[j] < NOHINT; };
  auto priority = [&](int j) { return pri ? static_cast<double>(pri[j]) : 0.0; };

  // The lowest priority among the hinted columns becomes the base, so the priority factor in their
  // keys is at least 1 and may be formed from negative priorities too.
  double pmin = 2e9;
  for (int j = 0; j < n; j++)
    if (hinted(j)) pmin = std::min(pmin, priority(j));

  struct Key {
    double key;
    int32_t j;
  };
  MipBuf<Key> keys(mipenv(mip));
  if (!keys.alloc(static_cast<size_t>(std::max(n, 1)), Key{0, 0})) return OOM;
  int len = 0;
  for (int j = 0; j < n; j++) {
    if (!(ub[j] > lb[j] + FREE)) continue;
    double key;
    if (hinted(j)) {
      const double w = ub[j] - lb[j];
      // One priority step weighs 1e6, far above the distance term, which is at most 100 when point
      // and hint lie within the bounds. With priority 3, lowest 1, width 10, x 2 and hint 5 the
      // key is -3000000 + 30 = -2999970. Domains of width 1e6 or more get the flat 100.
      key = -1e6 * (priority(j) - pmin + 1) + (w < 1e6 ? 100 * std::fabs(x[j] - hint[j]) / w : 100);
    } else if (types[j] != 'C') {
      const double f = x[j] - std::floor(x[j]);
      // The positive offset places unhinted integer columns behind the hinted ones. A value of 3.8
      // is 0.2 from an integer and gets 1000020.
      key = 1e6 + 100 * std::min(f, 1 - f);
    } else {
      continue;
    }
    // A nonzero reduced cost moves a column ahead by as much as one percent of the domain width,
    // or 0.01 of fractionality.
    if (rc && std::fabs(rc[j]) > 1e-6) key -= 1;
    // The small random term varies the order among columns whose keys are nearly equal.
    key += 1e-4 * randdbl(rand);
    keys[len++] = Key{key, static_cast<int32_t>(j)};
  }
  std::stable_sort(keys.p, keys.p + len, [](const Key &a, const Key &b) { return a.key < b.key; });
  for (int k = 0; k < len; k++) {
    const int j = keys[k].j;
    // Unhinted columns in the list are integer, so their relaxation value can be rounded without a
    // type test. Clamping comes last: an integer column with hint 7.6 and bounds [0, 5] goes to 8,
    // then to 5.
    double t = hinted(j) ? hint[j] : nearest(x[j]);
    if (hinted(j) && types[j] != 'C') t = nearest(t);
    cols[k] = j;
    targets[k] = clampin(t, lb[j], ub[j]);
  }
  *count = len;
  workcounteradd(counter, 3 + 4.0 * n + 16.0 * len);
  return 0;
}

int hintfixheur(NodeHandle *node, WorkerContext *worker, RandState *rand, int rootfinal, double *objout,
                WorkCounter *counter) {
  // With a null objout the result goes to this local, so the code below can write through the
  // pointer untested.
  double own = 1e100;
  if (!objout) objout = &own;
  *objout = 1e100;
  const NodeLpResult *r = node->data->lpresult;
  if (!r || !r->x) return 0;
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  const int n = mip->model->pdata->numvars;
  MipBuf<int32_t> cols(env);
  MipBuf<double> targets(env);
  if (!cols.alloc(static_cast<size_t>(std::max(n, 1)), 0) || !targets.alloc(static_cast<size_t>(std::max(n, 1)), 0.0))
    return OOM;
  int count = 0;
  if (int rc = hintorder(node->data, rand, nodelb(node), nodeub(node), &count, cols.p, targets.p, counter)) return rc;
  if (count == 0) return 0;
  // The ordered list goes over in one call; the fraction is 0.8 on the final root call and 0.9
  // otherwise.
  return fixandpropagate(HEUR_HINT, node, worker, count, cols.p, nullptr, targets.p, 0, rootfinal ? 0.8 : 0.9,
                         hintbudget(mip), 0, rootfinal ? 0 : 1, objout, nullptr, nullptr, 0, counter);
}

int hintheur(NodeHandle *node, WorkerContext *worker, RandState *rand, double *objout, WorkCounter *counter) {
  double own = 1e100;
  if (!objout) objout = &own;
  *objout = 1e100;
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars, m = pd->numconstrs;
  // The same figure limits the relaxation, the domain store, the nearest rounding and the closing
  // sub-MIP.
  const double B = hintbudget(mip);

  HintDive s{env};
  if (int rc = createrelax(mip, -1, &s.relax, 1, counter)) return rc;
  relaxsetcutoff(s.relax, getworkercutoff(worker, mip));
  relaxsetcutoff(s.relax, gettargetobj(mip));
  Env *L = s.relax->lpmodel->env;
  capvtimelimit(L, counter, B);
  L->IterationLimit = static_cast<double>(m) + n;
  if (int rc = builddive(s, node, mip, B, counter)) return rc;
  DomainStore *d = s.store;

  int rc = 0, st = -1, F0 = 0;
  bool submip = false;
  // The loop body runs once; break serves as the common exit to the closing steps, while errors
  // return directly.
  do {
    if (isdomaininfeas(d) || isdomainstopped(d)) break;
    if ((rc = loadstore(s, n, counter))) return rc;
    // The first relaxation solve takes its basis from the caller's node.
    if ((rc = copynodebasis(s.node, s.relax, node)) || (rc = packnodebasis(s.node))) return rc;
    if ((rc = resolve(s, worker, &st, counter))) return rc;
    if (st != NODE_BRANCH) break;

    // Stage targets are spread evenly over the changes still open. With n = 1000 and F0 = 200 the
    // width is 800 and the first four targets are 360, 520, 680 and 840.
    F0 = getdomainchgcount(d);
    const int width = n - F0;
    for (int i = 1; i <= STAGES; i++) {
      if (onmainthread(mip, worker) && (rc = pollcallback(env, nullptr))) return rc;
      int target = F0 + static_cast<int>(static_cast<double>(i) * width / STAGES);
      // The last stage aims at 95% of the width, or further when there are few rows: in the same
      // example 960, but 970 with m = 3.
      if (i == STAGES) target = std::max(F0 + static_cast<int>(0.95 * width), n - 10 * m);
      bool stopped = false;
      if ((rc = narrowstage(s, rand, target, &stopped, counter))) return rc;
      if (stopped || isdomaininfeas(d)) {
        // The status still reads NODE_BRANCH from the previous solve; resetting it keeps a stopped
        // or infeasible store from leading to a sub-MIP.
        st = -1;
        break;
      }
      if ((rc = loadstore(s, n, counter)) || (rc = resolve(s, worker, &st, counter))) return rc;
      if (st == NODE_INTFEAS) break;
      if (st != NODE_BRANCH) break;
      // Few columns remain of a wide start, so the stages end early and, with the status still
      // NODE_BRANCH, the rest is left to the sub-MIP.
      if (width > 100 && n - getdomainchgcount(d) < 50) break;
      double o = 1e100;
      if ((rc = roundrepairheur(s.node, worker, &o, 1, counter))) return rc;
      *objout = std::min(*objout, o);
      // Each heuristic reports through a fresh local, and the minimum keeps the best objective so
      // far.
      o = 1e100;
      if ((rc = roundnearestheur(s.node, worker, 1, &o, counter, B))) return rc;
      *objout = std::min(*objout, o);
      if (checklimits(env, counter)) break;
    }
    const NodeData *nd = s.node->data;
    if (st == NODE_INTFEAS && nd->lpresult && nd->lpresult->x) {
      // This point is submitted at the caller's node directly, with the relaxation's bound as its
      // objective.
      double o = 1e100;
      if ((rc = addheursol(node, worker, nd->lpresult->x, HEUR_HINT, &o, counter, nd->bound))) return rc;
      *objout = std::min(*objout, o);
    } else if (st == NODE_BRANCH) {
      // A sub-MIP is worthwhile only if the stages changed the store beyond its state at F0.
      submip = getdomainchgcount(d) > F0 && !isdomaininfeas(d);
    }
  } while (false);

  if (submip) {
    double o = 1e100;
    if ((rc = solvesubmip(HEUR_HINT, s.node, worker, getdomainlb(d), getdomainub(d), -1, 1, &o, B, nullptr, nullptr,
                          nullptr, counter)))
      return rc;
    *objout = std::min(*objout, o);
  }
  // This has to follow the sub-MIP, whose finds also wait at the dive node, and precede the
  // destructor of s, which releases that node.
  return handondivesols(s.env, s.node, node, worker, HEUR_HINT, objout, counter);
}

}  // namespace tvk
