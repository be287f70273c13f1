#include "heuristics/lurkheur.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/limits.h"
#include "heuristics/heurstats.h"
#include "heuristics/submipsolve.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "runtime/signal.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;
constexpr double POLLWORK = 1e7;  // timer work between polls of the callback and the limits

// How the walk over the lurking bounds ended.
enum WalkEnd { WALK_DONE, WALK_INFEASIBLE, WALK_ABORTED };

struct LurkWalk {
  MipWork *mip;
  Env *env;
  const BoundSet *bounds;
  DomainStore *store;
  WorkTimer *timer;
  WorkCounter *counter;
  int target;
  double level = 1e100;  // threshold of the last lurking bound applied
  bool changed = false;
  int rc = 0;

  // Applies the lurking bound of column j (threshold level) if it tightens
  // the store; true when the store became infeasible.
  bool apply(int j) {
    DomainStore *d = store;
    const double lo = d->lb[j], up = d->ub[j], v = bounds->cbvalue[j];
    if (up - lo <= 1e-10) return false;
    if (bounds->cbsense[j] == '>' && v > lo + 1e-10) {
      changed = true;
      return domainchgboundprop(d, j, '>', counter, std::min(v, up)) != 0;
    }
    if (bounds->cbsense[j] == '<' && v < up - 1e-10) {
      changed = true;
      return domainchgboundprop(d, j, '<', counter, std::max(v, lo)) != 0;
    }
    return false;
  }

  WalkEnd run(const double *thresholds, const int32_t *cols, int count) {
    double lastpoll = 0;
    for (int t = 0; t < count; t++) {
      level = thresholds[t];
      if (apply(cols[t])) return WALK_INFEASIBLE;
      if (isdomainstopped(store)) return WALK_ABORTED;
      if (getdomainchgcount(store) > target) return WALK_DONE;
      const double w = worktimerwork(timer, counter);
      if (w - lastpoll > POLLWORK) {
        lastpoll = w;
        if (onmainthread(mip, nullptr) && (rc = pollcallback(env, nullptr))) return WALK_ABORTED;
        if (worktimerbudgetspent(timer, counter) || checklimits(env, counter)) return WALK_ABORTED;
      }
    }
    return isdomaininfeas(store) ? WALK_INFEASIBLE : WALK_DONE;
  }
};

// The smallest objective that a solution must beat to count: the search's
// cutoff, the one queued at the node, and the objective target. Every
// proof below holds only for solutions under it, as the store propagates
// and the sub-MIP prunes against it.
double searchcutoff(MipWork *mip, NodeHandle *node) {
  return std::min({getcutoff(mip), getpendingcutoff(node), gettargetobj(mip)});
}

// The bound the sub-MIP's outcome proves for solutions of objective below
// the threshold level (-1e100: none). The box holds every such solution,
// so its optimum, or its own bound at a limit, bounds the search as far as
// the level reaches; it never passes the point the sub-MIP found.
double submipraise(int status, double level, double found, double subbound, int solvedexactly) {
  switch (status) {
    case TVK_INFEASIBLE: return level;
    case TVK_OPTIMAL: return found < 1e100 && solvedexactly ? std::min(level, found) : -1e100;
    case TVK_NODE_LIMIT:
    case TVK_TIME_LIMIT:
    case TVK_WORK_LIMIT: return std::min({level, subbound, found});
    default: return -1e100;
  }
}

}  // namespace

int lurkbdheur(NodeHandle *node, double *objout, WorkCounter *counter) {
  if (objout) *objout = 1e100;
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  const BoundSet *b = mip->bounds;
  const int n = mip->model->pdata->numvars;
  if (n == 0 || !b) return 0;
  const double W = 0.05 * getmipwork(mip, -1) + 1e6;
  WorkTimer timer;
  worktimerinit(&timer, 0);
  worktimersetbudget(&timer, W);
  worktimerstart(&timer, counter);
  const double best = getbestbound(mip, 1);

  const double *nlb = getnodelb(node), *nub = getnodeub(node);
  MipBuf<double> thresholds(env);
  MipBuf<int32_t> cols(env);
  if (!thresholds.alloc(static_cast<size_t>(n), 0.0) || !cols.alloc(static_cast<size_t>(n), 0)) return OOM;
  int count = 0, nfixed = 0;
  for (int j = 0; j < n; j++) {
    if (nub[j] - nlb[j] <= 1e-10) {
      nfixed++;
      continue;
    }
    const double t = b->cbthreshold[j];
    if (t > -1e100 && t >= best - 1e-10) {
      thresholds[static_cast<size_t>(count)] = t;
      cols[static_cast<size_t>(count++)] = j;
    }
  }
  workcounteradd(counter, 3.0 * n + 2.0 * count * std::log2(count + 2.0));
  if (count == 0) return 0;
  sortdblintdesc(count, thresholds.p, cols.p);

  const int mode = isrecordroot(node) ? 3 : 2;
  DomainStore *store = createdomainglobal(env, mip, 1, mode, 1, 0, 0, W, counter);
  if (!store) return OOM;
  struct StoreGuard {
    Env *env;
    DomainStore *d;
    ~StoreGuard() { freedomainstore(env, &d); }
  } guard{env, store};
  if (isdomaininfeas(store) || isdomainstopped(store)) return 0;

  const int half = n / 2;
  const int target = std::max(half, std::min(static_cast<int>(std::floor(0.9 * (n - nfixed) + nfixed)),
                                             std::max(nfixed + 5, n - 10)));
  LurkWalk walk{mip, env, b, store, &timer, counter, target};
  const WalkEnd end = walk.run(thresholds.p, cols.p, count);
  if (walk.rc) return walk.rc;
  if (end == WALK_ABORTED) return 0;

  double raise = -1e100, cap = searchcutoff(mip, node);
  if (end == WALK_INFEASIBLE) {
    raise = walk.level;
  } else if (walk.changed && getdomainchgcount(store) >= half && !worktimerbudgetspent(&timer, counter)) {
    int status = 0;
    double found = 1e100, subbound = -1e100;
    int rc = solvesubmip(HEUR_LURKBD, node, nullptr, store->lb, store->ub, -1, 0, &found, W, &status, nullptr,
                         &subbound, counter);
    if (rc) return rc;
    if (objout) *objout = found;
    // Only a sub-MIP at the first nesting level is solved to a zero gap:
    // deeper ones stop at their gap, and their point is then no bound.
    raise = submipraise(status, walk.level, found, subbound, env->submiplevel < 2);
    cap = std::min(cap, searchcutoff(mip, node));
  }
  raise = std::min(raise, cap);
  if (raise > -1e100) raisenodesetbound(mip, raise);
  return 0;
}

}  // namespace tvk
