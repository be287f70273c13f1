// Node selection for a worker of the search: dives start from the open-node
// set or the worker's private heap, one of ten pick rules chosen by the
// dive number takes a node off the candidate list, and candidates outside a
// small subtree around the pick leave the list so that a dive stays local.
// The only randomness is a state derived from the worker's round counter
// and dive number, so the picks repeat under every thread schedule.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/nodeset.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

void addwork(WorkerContext *w, double units) {
  if (w->counter) w->counter->work += units;
}

int activeroot(const MipWork *top, const NodeHandle *node) {
  const MipWork *c = top->current ? top->current : top;
  return c->root == node ? 1 : 0;
}

// The node leaves the open-node heap: the last node moves to the top.
NodeHandle *takeheaptop(NodeSet *s) {
  NodeHandle *h = s->heap[0];
  s->heap[0] = s->heap[--s->heapcount];
  siftdownnode(s->heap, 0, s->heapcount);
  s->openmem -= static_cast<double>(getnodesize(h));
  s->heapbound = s->heapcount > 0 ? s->heap[0]->data->bound : 1e100;
  return h;
}

int allinteger(const MipWork *mip) {
  int n = mip->model->pdata->numvars;
  for (int j = 0; j < n; j++)
    if (mip->vtype[j] == 'C' || mip->vtype[j] == 'S') return 0;
  return 1;
}

int workersof(const MipWork *mip) { return mip->workers ? std::min(mip->activeworkers, mip->workercount) : 0; }

// Scores of the rules; -inf marks a candidate the rule does not consider.
struct Scorer {
  int rule;
  double L;
  const double *x;  // incumbent (rule 4)
  int branchdir;    // BranchDir (rule 9)
  double operator()(const NodeData *d) const {
    double spread = (d->estimate - L) / 1e8;
    double code = static_cast<unsigned char>(d->branchdir);
    switch (rule) {
      case 1: return -d->depth - spread;
      case 2: return -d->estimate;
      case 3: return d->depth - spread;
      case 4: {
        if (d->branchcol < 0) return -HUGE_VAL;
        double r = d->branchdir == '<' ? std::floor(d->branchval) : std::ceil(d->branchval);
        double xj = x ? x[d->branchcol] : r;
        return d->depth - std::fabs(xj - r) / 100;
      }
      case 6: return -d->estimate;
      case 7: return 10.0 * d->depth + code - spread;
      case 9: return 10.0 * d->depth - spread + (branchdir != -1 ? code : -code);
      case 11: return d->nfixed;
      case 12: return d->depth + spread;
      default: return -HUGE_VAL;
    }
  }
};

double rulecost(int rule) {
  switch (rule) {
    case 1: return 7;
    case 2: return 3;
    case 3: return 4;
    case 4: return 7;
    case 6: return 6;
    case 7: return 5;
    case 9: return 5;
    case 11: return 3;
    case 12: return 4;
    default: return 0;
  }
}

}  // namespace

int64_t pickcandidate(MipWork *mip, WorkerContext *w, int rule, RandState *rs) {
  int64_t n = w->divecount;
  NodeHandle **c = w->divelist;
  addwork(w, 3.0 * static_cast<double>(n));
  if (rule == 5) {
    int64_t start = static_cast<int64_t>(randint(rs)) % n;
    for (int64_t k = 0; k < n; k++) {
      int64_t at = (start + k) % n;
      if (!c[at]->data->hugevalue) return at;
    }
    return 0;
  }
  addwork(w, rulecost(rule) * static_cast<double>(n));
  double L = 1e100;
  for (int64_t k = 0; k < n; k++) L = std::min(L, c[k]->data->estimate);
  // Rules 1 and 6 look only at the subtree of the deepest candidate's
  // grandparent.
  NodeHandle *anchor = nullptr;
  int M = -1;
  if (rule == 1 || rule == 6) {
    int64_t deepest = 0;
    for (int64_t k = 0; k < n; k++)
      if (c[k]->data->depth > c[deepest]->data->depth) deepest = k;
    M = c[deepest]->data->depth;
    anchor = M >= 2 ? getancestor(c[deepest], M - 2) : nullptr;
  }
  Scorer score{rule, L, rule == 4 ? getincumbentx(mip) : nullptr, mipenv(mip)->BranchDir};
  int64_t best = -1;
  double bestscore = -HUGE_VAL;
  for (int64_t k = 0; k < n; k++) {
    const NodeData *d = c[k]->data;
    if (d->hugevalue) continue;
    if (M >= 2 && getancestor(c[k], M - 2) != anchor) continue;
    double v = score(d);
    if (v == -HUGE_VAL) continue;
    if (best < 0 || v > bestscore) {
      best = k;
      bestscore = v;
    }
  }
  return best < 0 ? 0 : best;
}

namespace {

// With hints active, a pick that branches away from the hinted value gives
// way to its first sibling on the list.
int64_t hintswitch(MipWork *mip, WorkerContext *w, int64_t at) {
  const NodeHandle *p = w->divelist[at];
  const NodeData *d = p->data;
  if (d->branchcol < 0) return at;
  double h = mip->hintval[d->branchcol];
  if (h == 1e101) return at;
  if (!((d->branchdir == '<' && h > d->branchval) || (d->branchdir == '>' && h < d->branchval))) return at;
  for (int64_t k = 0; k < w->divecount; k++) {
    addwork(w, 3);
    if (k != at && w->divelist[k]->parent == p->parent) return k;
  }
  return at;
}

int subtreedepth(MipWork *mip, const NodeSet *s, int depth, int u) {
  Env *env = mipenv(mip);
  if (workersof(mip) >= u) return depth - 2;
  if (env->MIPFocus == 4) return depth - 3;
  if (s && s->filecount > 0 && s->heapcount >= 10000 && u > 999) return depth - 10;
  if (u % 23 == 7) return depth - 6;
  int step = static_cast<int>(std::trunc(std::log(0.2 * depth + 1) / std::log(2.0)));
  return depth - std::min(10, std::max(3, step));
}

// Candidates outside the subtree of A (or above T) leave the list; the
// list is compacted in order. On an error the candidates not yet looked at
// stay behind those kept.
int trimcandidates(MipWork *mip, WorkerContext *w, NodeHandle *A, int D, double T) {
  Env *env = mipenv(mip);
  MipWork *top = mip->top;
  int parallel = isparallelsearch(mip);
  double cutoff = getcutoff(mip);
  int64_t n = w->divecount, kept = 0;
  for (int64_t k = 0; k < n; k++) {
    NodeHandle *s = w->divelist[k];
    addwork(w, 4);
    if (getancestor(s, D) == A && s->data->bound <= T) {
      w->divelist[kept++] = s;
      continue;
    }
    int rc = 0;
    if (parallel) {
      rc = pushworkernode(env, w, s);
    } else if (s->data->bound < cutoff) {
      if (s->data->releaselevel > 4) releasenode(env, s, top->nodeset, 4);
      rc = addopennode(mip, s);
    } else {
      releasenode(env, s, top->nodeset, 0);
    }
    if (rc) {
      for (int64_t r = k; r < n; r++) w->divelist[kept++] = w->divelist[r];
      w->divecount = kept;
      return rc;
    }
  }
  w->divecount = kept;
  return 0;
}

}  // namespace

// ---- Keeping nodes and starting dives ---------------------------------------------

int keepchildforworker(Env *env, WorkerContext *w, NodeHandle *node) {
  NodeData *d = node->data;
  MipWork *mip = w->mip;
  bool back = d->status == NODE_REQUEUED;
  if (!back) {
    int64_t start = d->divedepth;
    int64_t room = std::min<int64_t>(MIP_LARGE - start, 10 * static_cast<int64_t>(nodecols(node)));
    back = d->depth > start + room;
  }
  if (!back) back = d->bound > gettargetobj(mip);
  double aspire = env->TORV_PAR_ASPIRE;
  if (!back && aspire < 1) {
    double I = getincumbentobj(mip), B = getbestbound(mip, 2), wb = w->privbound;
    back = I - B > 1e-6 * (std::fabs(I) + 1) && d->bound > wb + aspire * (I - wb);
  }
  if (back) return workeraddnode(w, node);
  if (w->divecount >= w->divecap) {
    if (!envresize(env, &w->divelist, static_cast<size_t>(w->divecap + 1))) return OOM;
    w->divecap++;
  }
  w->divelist[w->divecount++] = node;
  w->privbound = std::min(w->privbound, d->bound);
  return 0;
}

int fetchnodeforworker(MipWork *top, WorkerContext *w) {
  NodeSet *s = top->top->nodeset;
  Env *env = mipenv(top);
  while (w->divecount == 0) {
    if (s->heapbound > s->filebound)
      if (int rc = readnodefile(s)) return rc;
    if (s->heapcount == 0)
      if (int rc = reopenstatus10nodes(s)) return rc;
    if (s->heapcount == 0) {
      s->heapbound = 1e100;
      return 0;
    }
    NodeHandle *h = takeheaptop(s);
    NodeData *d = h->data;
    w->privbound = std::min(w->privbound, d->bound);
    d->divedepth = d->depth;
    if (!activeroot(top->top, h)) d->cutsallowed = 1;
    if (int rc = keepchildforworker(env, w, h)) return rc;
    w->divenumber = ++top->top->divecounter;
    w->divestart = d->depth;
  }
  return 0;
}

int popworkernode(MipWork *top, WorkerContext *w) {
  if (w->heapcount == 0) return 0;
  Env *env = mipenv(top);
  NodeHandle *h = w->heap[0];
  w->heap[0] = w->heap[--w->heapcount];
  siftdownnode(w->heap, 0, static_cast<uint64_t>(w->heapcount));
  w->popcount++;
  NodeData *d = h->data;
  if (!activeroot(top->top, h)) d->cutsallowed = 1;
  if (int rc = keepchildforworker(env, w, h)) return rc;
  w->divenumber = top->top->divecounter + w->popcount;
  w->divestart = d->depth;
  return 0;
}

// ---- Choosing the rule ----------------------------------------------------------------

namespace {

RandState pickstate(const WorkerContext *w, int u0) {
  return RandState{static_cast<uint64_t>(static_cast<int64_t>(w->roundcount + u0))};
}

int chooserule(MipWork *mip, WorkerContext *, int u0, int u, RandState *rs) {
  Env *env = mipenv(mip);
  MipWork *top = mip->top;
  bool hints = env->TORV_PAR_IGNOREHINTS == 0 && mip->hintval && u0 <= 9;
  int rule;
  if (top->objgran == -1e100 && allinteger(mip)) rule = 11;
  else if (hints) rule = 3;
  else if (mip->quickdive != 0) rule = 6;
  else if (env->BranchDir != 0) rule = 9;
  else rule = scheduledrule(u, getsolcount(mip) != 0, hasincumbent(mip), top->restarts != 0, rs);
  if (env->MIPFocus == 4) rule = 5;
  return rule;
}

}  // namespace

int selectrule(MipWork *mip, WorkerContext *w, int u0, int u) {
  RandState rs = pickstate(w, u0);
  return chooserule(mip, w, u0, u, &rs);
}

int scheduledrule(int u, int solution, int incumbent, int restarted, RandState *rs) {
  int fresh = restarted ? 1 : 6;
  if (u <= 8) return fresh;
  if (!solution || u <= 16) return 2;
  if (u % 11 == 0) return 2;
  if (u % 7 == 0) return incumbent ? 4 : 2;
  if (u % 13 == 0) return 5;
  if (u % 19 == 0) return fresh;
  if (u % 43 == 9) return 7;
  if (u % 2 == 0) return 3;
  return randdbl(rs) < 0.9 ? 3 : 12;
}

// ---- Selection ---------------------------------------------------------------------------

int selectnode(MipWork *mip, WorkerContext *w, NodeHandle **out, int fromset) {
  *out = nullptr;
  Env *env = mipenv(mip);
  MipWork *top = mip->top;
  int u0 = w->divenumber;
  if (w->divecount == 0) {
    int rc = fromset ? fetchnodeforworker(top, w) : popworkernode(top, w);
    if (rc) return rc;
    if (w->divecount == 0) return 0;
  }
  int u = w->divenumber;
  // The draws of one pick come from one state derived from the round and
  // the dive, never from anything that depends on thread timing.
  RandState rs = pickstate(w, u0);
  int rule = chooserule(mip, w, u0, u, &rs);
  int64_t at = pickcandidate(mip, w, rule, &rs);
  bool hints = env->TORV_PAR_IGNOREHINTS == 0 && mip->hintval && u0 <= 9;
  if (hints) at = hintswitch(mip, w, at);
  NodeHandle *pick = w->divelist[at];
  w->divelist[at] = w->divelist[--w->divecount];
  *out = pick;
  NodeData *d = pick->data;
  int D = subtreedepth(mip, top->nodeset, d->depth, u);
  NodeHandle *A = getancestor(pick, D);
  if (!A) return 0;
  double T = 1e100;
  double I = getincumbentobj(mip);
  if (getpoolscenflags(mip) != 0 && I <= 1e100 && I > getbestbound(mip, 2) - 1e-10) T = I;
  if (d->hugevalue) T = -1e100;
  return trimcandidates(mip, w, A, D, T);
}

}  // namespace tvk
