// The ordering driver: the normal-equations graph of the barrier, the
// randomised trial orderings on worker threads that keep the cheapest
// order, and the exact factor sizes of an order: the elimination tree with
// its postorder, and the column counts of L by the skeleton-graph method
// (first descendants, previous leaves and least common ancestors found by
// union-find), without forming L.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "barrier/barfactor.h"
#include "barrier/barwork.h"
#include "barrier/cones.h"
#include "barrier/ordering.h"
#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/signal.h"
#include "runtime/sort.h"
#include "runtime/thread.h"

namespace tvk {

// Column k is added to a forest of the columns before it: climbing from each entry i < k reaches
// the root of i's current subtree, which becomes a child of k. Entries at or above the diagonal
// position are skipped, so lists need no sorting but must hold the smaller neighbours. With
// entries 0-2 and 1-2 and n = 3, parent becomes 2, 2, -1 and post 0, 1, 2.
int elimtree(Env *env, int n, const int64_t *begins, const int *indices, int *parent, int *post) {
  if (n <= 0) return 0;
  size_t un = static_cast<size_t>(n);
  int *ancestor = envalloc<int>(env, un);
  EnvArrayGuard<int> ga(env, ancestor);
  if (!ancestor) return 10001;
  for (int k = 0; k < n; k++) {
    parent[k] = -1;
    ancestor[k] = -1;
    for (int64_t q = begins[k]; q < begins[k + 1]; q++) {
      int i = indices[q];
      // Climb from i to the root of its current subtree, pointing the path at k.
      while (i != -1 && i < k) {
        // ancestor is a shortcut towards the root, not the tree itself. Redirecting it to k keeps
        // later climbs short, while parent is set once, when the old root is found.
        int inext = ancestor[i];
        ancestor[i] = k;
        if (inext == -1) parent[i] = k;
        i = inext;
      }
    }
  }
  if (!post) return 0;
  int *head = envalloc<int>(env, un);
  int *next = envalloc<int>(env, un);
  int *stack = envalloc<int>(env, un);
  EnvArrayGuard<int> gh(env, head), gn(env, next), gs(env, stack);
  if (!head || !next || !stack) return 10001;
  for (int j = 0; j < n; j++) head[j] = -1;
  // Child lists in increasing order.
  for (int j = n - 1; j >= 0; j--) {
    // Walking j downwards and pushing at the front is what leaves each list ascending; roots
    // belong to no list.
    if (parent[j] == -1) continue;
    next[j] = head[parent[j]];
    head[parent[j]] = j;
  }
  int k = 0;
  for (int r = 0; r < n; r++) {
    if (parent[r] != -1) continue;
    int top = 0;
    stack[0] = r;
    while (top >= 0) {
      int p = stack[top];
      int child = head[p];
      // head[p] doubles as the cursor over p's remaining children, so a node is emitted once its
      // list is used up, after its whole subtree. The lists are consumed by this walk.
      if (child == -1) {
        top--;
        post[k++] = p;
      } else {
        head[p] = next[child];
        stack[++top] = child;
      }
    }
  }
  return 0;
}

namespace {

// The subtree walk of the skeleton method: returns the least common
// ancestor of j and the previous leaf of row i's subtree, or -1 when j is
// no leaf of that subtree; *jleaf is 1 for the first leaf, 2 for later ones.
int skeletonleaf(int i, int j, const int *first, int *maxfirst, int *prevleaf, int *ancestor, int *jleaf) {
  *jleaf = 0;
  // Columns must arrive in postorder. Then j is a leaf of row i's subtree exactly when its first
  // descendant lies beyond every first descendant seen for row i; otherwise an earlier leaf
  // already covers j.
  if (i <= j || first[j] <= maxfirst[i]) return -1;
  maxfirst[i] = first[j];
  int jprev = prevleaf[i];
  prevleaf[i] = j;
  if (jprev == -1) {
    *jleaf = 1;
    return i;
  }
  *jleaf = 2;
  // ancestor links each finished node to its parent, so the root of the previous leaf's set is the
  // least common ancestor of that leaf and j.
  int q = jprev;
  while (q != ancestor[q]) q = ancestor[q];
  // Path compression: the nodes just climbed point straight at q, which keeps later searches
  // short.
  for (int s = jprev; s != q;) {
    int sp = ancestor[s];
    ancestor[s] = q;
    s = sp;
  }
  return q;
}

}  // namespace

// Each column gets a signed delta whose sum over its subtree is its count in L, so L is never
// built. For entries 0-2 and 1-2 with n = 3, the deltas before summation are 2, 2, -3; adding both
// children to column 2 gives counts 2, 2, 1, hence nz = 5 and ops = 4 + 4 + 1 = 9.
int factorcolcounts(Env *env, int n, const int64_t *begins, const int *indices, const int *pos, int64_t *nz,
                    double *ops) {
  *nz = 0;
  *ops = 0.0;
  if (n <= 0) return 0;
  size_t un = static_cast<size_t>(n);
  int64_t nnz = begins[n];
  // 1. The pattern in elimination order.
  int64_t *pb = envalloc<int64_t>(env, un + 1);
  int *pi = envalloc<int>(env, nnz > 0 ? static_cast<size_t>(nnz) : 1);
  // One block holds the eight work arrays of n ints carved out below.
  int *ints = envalloc<int>(env, un * 8);
  EnvArrayGuard<int64_t> g1(env, pb);
  EnvArrayGuard<int> g2(env, pi), g3(env, ints);
  if (!pb || !pi || !ints) return 10001;
  int *parent = ints, *post = ints + un, *first = ints + 2 * un, *maxfirst = ints + 3 * un;
  int *prevleaf = ints + 4 * un, *ancestor = ints + 5 * un, *delta = ints + 6 * un, *inv = ints + 7 * un;
  for (int v = 0; v < n; v++) inv[pos[v]] = v;
  pb[0] = 0;
  for (int k = 0; k < n; k++) {
    int v = inv[k];
    int64_t q = pb[k];
    // The renumbered lists are not sorted. Both directions of each entry must be present: the tree
    // reads the smaller neighbours, the leaf test the larger ones.
    for (int64_t t = begins[v]; t < begins[v + 1]; t++) pi[q++] = pos[indices[t]];
    pb[k + 1] = q;
  }
  // 2. Tree, postorder and counts.
  int rc = elimtree(env, n, pb, pi, parent, post);
  if (rc) return rc;
  for (int k = 0; k < n; k++) first[k] = -1;
  for (int k = 0; k < n; k++) {
    int j = post[k];
    // A node still without a first descendant when its turn comes is a leaf of the tree and starts
    // at 1 for its diagonal.
    delta[j] = first[j] == -1 ? 1 : 0;
    // The climb stops at the first node already numbered, since everything above it is numbered
    // too; the total effort is therefore linear in n.
    for (; j != -1 && first[j] == -1; j = parent[j]) first[j] = k;
  }
  for (int i = 0; i < n; i++) {
    ancestor[i] = i;
    maxfirst[i] = -1;
    prevleaf[i] = -1;
  }
  for (int k = 0; k < n; k++) {
    int j = post[k];
    // A child's column contains its own diagonal row, which does not pass on to the parent, so the
    // parent gives up one per child.
    if (parent[j] != -1) delta[parent[j]]--;
    for (int64_t q = pb[j]; q < pb[j + 1]; q++) {
      int jleaf;
      int lca = skeletonleaf(pi[q], j, first, maxfirst, prevleaf, ancestor, &jleaf);
      if (jleaf >= 1) delta[j]++;
      // Two leaves of one row subtree would count that row twice from their common ancestor
      // upwards; the subtraction there removes the duplicate.
      if (jleaf == 2) delta[lca]--;
    }
    // Joining j to its parent only after its entries are handled keeps the set roots valid as
    // common ancestors for later columns.
    if (parent[j] != -1) ancestor[j] = parent[j];
  }
  // Postorder makes delta[j] final before it is added to its parent.
  for (int k = 0; k < n; k++) {
    int j = post[k];
    if (parent[j] != -1) delta[parent[j]] += delta[j];
  }
  // 3. Totals.
  int64_t total = 0;
  double sq = 0.0;
  for (int j = 0; j < n; j++) {
    total += delta[j];
    sq += static_cast<double>(delta[j]) * delta[j];
  }
  *nz = total;
  *ops = sq;
  return 0;
}

// A line is printed when the time enters a new interval. With an interval of 5, going from 9 to 12
// seconds prints (1 to 2), going from 12 to 14 does not. The 1e100 test comes first, so that value
// never reaches the integer conversion. The host is polled whether or not a line is due.
void orderprogress(Env *env, WorkTimer *timer, double *lastreport, WorkCounter *counter) {
  if (env && timer && lastreport && *lastreport < 1e100) {
    double interval = env->DisplayInterval > 0 ? env->DisplayInterval : 1;
    double t = worktimerwall(timer, counter);
    if (static_cast<long long>(t / interval) > static_cast<long long>(*lastreport / interval)) {
      logprintf(env, "Elapsed ordering time = %.0fs\n", t);
      *lastreport = t;
    }
  }
  pollcallback(env, nullptr);
}

// ---------------------------------------------------------------------------
// The normal-equations graph and the ordering driver.

namespace {

constexpr double GRAPH_RATE = 0.75;

// Tests a structure of the given bytes against the memory limits: 10001 at
// the hard limit, status 17 on the model at the soft ones.
int testmemory(Model *model, double bytes) {
  Env *env = model->env;
  int64_t b = static_cast<int64_t>(bytes);
  // The hard limit is tested first and ends the build with an error. The soft limits return 0, so
  // callers have to look at the model's status to notice them.
  if (memlimitreached(env, b)) return 10001;
  if (softmemlimitreached(env, b) || bytes > env->TORV_PAR_BARMEMLIMIT * 1e9) {
    setmemlimitmark(env, 1);
    setorderstatus(model, STATUS_MEM_LIMIT);
  }
  return 0;
}

struct RowCopy {
  int64_t *beg = nullptr;  // m + 1
  int *col = nullptr;
};

// A counting sort by row. Counts go two slots up, so after the summation beg[i + 1] is row i's
// write cursor, and filling moves it to the row's end. For rows of 2 and 1 entries beg goes from
// 0, 0, 2, 3 to 0, 2, 3, 3. Columns come out ascending within a row. After an error the caller
// frees what was allocated.
int buildrowcopy(Env *env, const ProblemData *pd, int m, RowCopy *rc) {
  int C = pd->numvars;
  rc->beg = envzalloc<int64_t>(env, static_cast<size_t>(m) + 2);
  if (!rc->beg) return 10001;
  int64_t nnz = 0;
  for (int j = 0; j < C; j++)
    for (int64_t q = pd->vbeg[j]; q < pd->vbeg[j] + pd->vlen[j]; q++)
      if (pd->vind[q] < m) {
        rc->beg[pd->vind[q] + 2]++;
        nnz++;
      }
  rc->col = envalloc<int>(env, nnz > 0 ? static_cast<size_t>(nnz) : 1);
  if (!rc->col) return 10001;
  for (int i = 0; i < m; i++) rc->beg[i + 2] += rc->beg[i + 1];
  for (int j = 0; j < C; j++)
    for (int64_t q = pd->vbeg[j]; q < pd->vbeg[j] + pd->vlen[j]; q++)
      if (pd->vind[q] < m) rc->col[rc->beg[pd->vind[q] + 1]++] = j;
  return 0;
}

}  // namespace

// Relaxed order is enough because the status publishes no other data; a trial's results are
// published through its result field.
int orderstatus(const Model *model) { return __atomic_load_n(&model->status, __ATOMIC_RELAXED); }
void setorderstatus(Model *model, int status) { __atomic_store_n(&model->status, status, __ATOMIC_RELAXED); }

void freenormalgraph(Env *env, BarrierWork *work) {
  envfreep(env, &work->nepbegins);
  envfreep(env, &work->nepindices);
  work->nepnz = 0;
}

// For a row vertex the neighbours are collected by expanding its columns, with a switch to
// scanning the unmarked rows once that is cheaper. Dense columns are not expanded but become
// vertices of their own, joined to their rows. When a limit interrupts the loop, nepnz stays 0 and
// the begins after the current vertex are unset, so the status must be checked before the graph is
// used.
int buildnormalgraph(Model *model, BarrierWork *work, WorkCounter *counter) {
  Env *env = model->env;
  const ProblemData *pd = currentpdata(model);
  int m = work->baserows;
  int C = pd->numvars;
  int k = work->ndense;
  int N = m + k;
  const int *densecol = work->densecol;
  auto isdense = [&](int j) { return densecol && densecol[j] >= 0; };
  work->nepdim = N;
  work->nepnz = 0;
  size_t un = static_cast<size_t>(N > 0 ? N : 1);
  RowCopy rows;
  int rc = buildrowcopy(env, pd, m, &rows);
  EnvArrayGuard<int64_t> gr1(env, rows.beg);
  EnvArrayGuard<int> gr2(env, rows.col);
  if (rc) return rc;
  int *mark = envalloc<int>(env, un);
  int *colmark = envalloc<int>(env, C > 0 ? static_cast<size_t>(C) : 1);
  int ncones = work->ncones;
  int *conemark = envzalloc<int>(env, ncones > 0 ? static_cast<size_t>(ncones) : 1);
  int *coneflag = envzalloc<int>(env, ncones > 0 ? un : 1);
  EnvArrayGuard<int> g1(env, mark), g2(env, colmark), g3(env, conemark), g4(env, coneflag);
  work->nepbegins = envalloc<int64_t>(env, un + 1);
  int64_t cap = 10 * static_cast<int64_t>(N) + 1;
  work->nepindices = envalloc<int>(env, static_cast<size_t>(cap));
  if (!mark || !colmark || !conemark || !coneflag || !work->nepbegins || !work->nepindices) return 10001;
  // Marks hold the number of the vertex being processed, so they need no clearing between
  // vertices.
  for (int v = 0; v < N; v++) mark[v] = -1;
  for (int j = 0; j < C; j++) colmark[j] = -1;
  int64_t nnzA = rows.beg[m];
  int64_t e = 0;
  double lastcheck = counter ? counter->work : 0.0;
  auto charge = [&](double units) {
    if (counter) counter->work += units * GRAPH_RATE;
  };
  for (int X = 0; X < N; X++) {
    if (counter && counter->work - lastcheck >= 1e7) {
      lastcheck = counter->work;
      pollcallback(env, nullptr);
      int status = checklimits(env, counter);
      if (status) {
        setorderstatus(model, status);
        work->nepbegins[X] = e;
        return 0;
      }
    }
    work->nepbegins[X] = e;
    // N free slots are secured before each vertex, so the loops below append without checking
    // capacity.
    if (cap < e + N) {
      int64_t grow = static_cast<int64_t>(1.2 * static_cast<double>(cap));
      if (grow < e + N) grow = e + N;
      if (!envresize(env, &work->nepindices, static_cast<size_t>(grow))) return 10001;
      cap = grow;
    }
    // Taken after the resize, which may move the array.
    int *list = work->nepindices + e;
    int count = 0;
    if (X < m) {
      int64_t rb = rows.beg[X], re = rows.beg[X + 1];
      // Y bounds the entries in rows not yet found, the cost of scanning; s sums the lengths of
      // the columns still to be expanded. Both shrink as the loop proceeds.
      int64_t Y = nnzA - (re - rb);
      int64_t s = 0;
      for (int64_t q = rb; q < re; q++)
        if (!isdense(rows.col[q])) s += pd->vlen[rows.col[q]];
      charge(2.5 * static_cast<double>(re - rb));
      // Marking X itself keeps it out of its own list.
      mark[X] = X;
      if (ncones > 0) {
        // The cone routine takes 0/1 flags; they are cleared again at once.
        coneneighbours(model, work, X, nullptr, nullptr, 1, coneflag, conemark, list, &count);
        int kept = 0;
        for (int t = 0; t < count; t++) {
          int p = list[t];
          coneflag[p] = 0;
          if (mark[p] == X) continue;
          mark[p] = X;
          list[kept++] = p;
          if (p < m) Y -= rows.beg[p + 1] - rows.beg[p];
        }
        count = kept;
      }
      bool early = false;
      // With N - 1 neighbours found the list is full and further columns cannot add to it.
      for (int64_t q = rb; q < re && count < N - 1; q++) {
        int j = rows.col[q];
        if (!isdense(j)) {
          for (int64_t t = pd->vbeg[j]; t < pd->vbeg[j] + pd->vlen[j]; t++) {
            int r = pd->vind[t];
            if (r < m && mark[r] != X) {
              mark[r] = X;
              list[count++] = r;
              Y -= rows.beg[r + 1] - rows.beg[r];
            }
          }
          s -= pd->vlen[j];
          charge(2.0 * pd->vlen[j]);
        } else {
          int d = m + densecol[j];
          if (mark[d] != X) {
            mark[d] = X;
            list[count++] = d;
          }
        }
        charge(3.5);
        // With Y = 100000, N = 1001 and s = 500000, scanning costs at most 101000 steps against
        // 500000, so expansion stops. On the last column there is nothing left to save.
        if (count < N - 1 && Y + (N - 1) < s && q + 1 < re) {
          early = true;
          break;
        }
      }
      if (early) {
        // Scanning the remaining rows is cheaper than expanding further.
        for (int64_t q = rb; q < re; q++) colmark[rows.col[q]] = X;
        count = 0;
        // The list is rebuilt from its start; rows found earlier are recognised by their mark.
        // Visiting rows and then dense items in ascending order leaves it sorted, so this branch
        // needs no sort.
        for (int r = 0; r < m; r++) {
          if (r == X) continue;
          if (mark[r] == X) {
            list[count++] = r;
            continue;
          }
          int64_t t = rows.beg[r];
          for (; t < rows.beg[r + 1]; t++) {
            int j = rows.col[t];
            // One shared column proves adjacency, so the scan of a row stops there. Dense columns
            // carry the mark too but must not connect rows directly.
            if (colmark[j] == X && !isdense(j)) break;
          }
          charge(2.0 * static_cast<double>(t - rows.beg[r]) + 2.0);
          if (t < rows.beg[r + 1]) list[count++] = r;
        }
        for (int d = 0; d < k; d++) {
          int item = work->denselist[d];
          charge(2.0);
          // colmark is indexed by columns, so the test item < C must come first; a cone item
          // counts only through its own mark.
          if (mark[m + d] == X || (item < C && colmark[item] == X)) list[count++] = m + d;
        }
      } else {
        sortint(count, list);
      }
    } else {
      // Values below C name a column, the others the cone item - C. The neighbours gathered here
      // are rows only.
      int item = work->denselist[X - m];
      mark[X] = X;
      if (item < C) {
        for (int64_t t = pd->vbeg[item]; t < pd->vbeg[item] + pd->vlen[item]; t++) {
          int r = pd->vind[t];
          if (r < m && mark[r] != X) {
            mark[r] = X;
            list[count++] = r;
          }
        }
      } else {
        int c = item - C;
        // Prepared row lists of the cones are used when present; otherwise the rows are collected
        // from the cone's columns.
        if (work->conerows1 && work->conerows2) {
          for (int t = work->conerows1[c]; t < work->conerows1[c + 1]; t++) {
            int r = work->conerows2[t];
            if (r < m && mark[r] != X) {
              mark[r] = X;
              list[count++] = r;
            }
          }
        } else {
          for (int j = work->conebeg[c]; j < work->conebeg[c + 1]; j++)
            for (int64_t t = pd->vbeg[j]; t < pd->vbeg[j] + pd->vlen[j]; t++) {
              int r = pd->vind[t];
              if (r < m && mark[r] != X) {
                mark[r] = X;
                list[count++] = r;
              }
            }
        }
      }
      charge(2.0 + 2.0 * count);
      sortint(count, list);
    }
    e += count;
  }
  work->nepbegins[N] = e;
  work->nepnz = e;
  // Gives back the spare capacity; at least one element is kept for an empty graph.
  envresize(env, &work->nepindices, static_cast<size_t>(e > 0 ? e : 1));
  return testmemory(model, 8.0 * static_cast<double>(e));
}

void ordertrialworker(void *arg) {
  OrderTrial *t = static_cast<OrderTrial *>(arg);
  Env *env = t->model->env;
  t->order = envalloc<int>(env, t->n > 0 ? static_cast<size_t>(t->n) : 1);
  int rc = 10001;
  if (t->order)
    rc = dissectorder(t->model, t->work, t->factor, t->method, &t->rand, t->order, &t->nz, &t->ops, t->oplimit,
                      &t->counter, t->thread, t->batch, t->timer, &t->lastreport);
  // This store must come last: its release pairs with the acquire load in computeordering, so a
  // caller that sees a value other than -1 also sees order, nz and ops.
  __atomic_store_n(&t->result, rc, __ATOMIC_RELEASE);
}

namespace {

// Releases the trial orders and both arrays on every return from computeordering. count must stay
// 0 until both allocations have succeeded, because the destructor indexes trials up to it.
struct TrialSet {
  Env *env;
  OrderTrial *trials = nullptr;
  ThreadTask **tasks = nullptr;
  int count = 0;
  ~TrialSet() {
    for (int i = 0; i < count; i++) envfreep(env, &trials[i].order);
    envfreearray(env, trials);
    envfreearray(env, tasks);
  }
};

// Whether the single trial on the augmented graph of columns and rows is
// worth running in the first batch.
bool wantaugmented(Model *model, BarrierWork *work, int T, double ops) {
  // The extra trial takes a slot of the first batch, so it needs more than two threads, an
  // expensive first order and a dense-column choice still left open (densesep -1, no cones).
  if (!work || !work->nepbegins || work->ncones > 0 || work->densesep != -1 || T <= 2 || ops <= 1e10) return false;
  Env *env = model->env;
  if (env->TORV_PAR_BARDENSETHRESH != -1 || env->TORV_PAR_BARDENSECOUNT != -1) return false;
  const ProblemData *pd = currentpdata(model);
  double rows = pd->numconstrs > 0 ? pd->numconstrs : 1;
  double nnz = pd->numnz > 0 ? static_cast<double>(pd->numnz) : 1.0;
  // Few columns per row or a very costly factor per nonzero qualifies: 50000 columns over 10000
  // rows give 5, below 10.
  return pd->numvars / rows < 10 || ops / nnz > 1e5;
}

}  // namespace

// A first dissection on the calling thread sets the order to beat. Up to five batches of T
// randomised trials follow, each replacing perm only when strictly cheaper, until the ordering
// effort is no longer small against the factorisation.
int computeordering(Model *model, BarrierWork *work, BarrierFactor *factor, int checkmemory, int64_t *nzout,
                    double *opsout, WorkTimer *timer, WorkCounter *counter) {
  Env *env = model->env;
  WorkTimer owntimer;
  if (!timer) {
    worktimerinit(&owntimer, 1);
    timer = &owntimer;
  }
  WorkCounter owncounter;
  if (!counter) {
    workcounterinit(&owncounter, 0);
    counter = &owncounter;
  }
  // 1.
  worktimerstart(timer, counter);
  worktimersetactive(timer);
  double w0 = counter->work;
  // Every return after the timer has started goes through here, so the timer is stopped and a
  // limit recorded even on errors; perm does not survive an error.
  auto finish = [&](int rc) {
    worktimerclearactive(timer);
    worktimerstop(timer, counter);
    logprintf(env, "Ordering time: %.2fs\n", worktimerwall(timer, counter));
    int status = checklimits(env, counter);
    if (status) setorderstatus(model, status);
    if (rc) envfreep(env, &factor->perm);
    return rc;
  };
  // 2.
  int n;
  int64_t e;
  if (work && work->nepbegins) {
    n = work->nepdim;
    e = work->nepnz;
  } else {
    n = factor->n;
    e = factor->matbeg ? factor->matbeg[n] : 0;
  }
  envfreep(env, &factor->perm);
  factor->perm = envalloc<int>(env, n > 0 ? static_cast<size_t>(n) : 1);
  if (!factor->perm) return finish(10001);
  // 3. The first ordering, on this thread.
  int64_t nz = 0;
  double ops = 0.0;
  double lastreport = 0.0;
  // The model's random state is worked on as a copy and written back, so a later ordering
  // continues the sequence.
  RandState rs{model->randstate};
  int rc = dissectorder(model, work, factor, 3, &rs, factor->perm, &nz, &ops, 1e100, counter, 0, -1, timer,
                        &lastreport);
  model->randstate = rs.state;
  if (rc) return finish(rc);
  *nzout = nz;
  *opsout = ops;
  // 4. Threads for the trials.
  int f = e < 1 ? 2000000000 : static_cast<int>(std::min(2.0 * static_cast<double>(nz) / e, 2e9));
  int T = std::max(1, std::min(f, factor->nthreads));
  if (env->TORV_PAR_BARMAXORDERTHREADS > 0) T = std::min(T, env->TORV_PAR_BARMAXORDERTHREADS);
  if (n < 1000) T = 1;
  // 5. Whether trial batches are worth it.
  double G = ops > 0 ? (counter->work - w0) * T / ops : 0.0;
  bool trials = env->BarOrder != 0 &&
                (env->BarOrder == 1 || G < 0.1 ||
                 (n > 1000 && ops >= 500.0 * static_cast<double>(e) && e <= nz && G <= 2));
  // A status other than 1 means a limit was met, so the first order is kept as it is.
  if (orderstatus(model) != 1) trials = false;
  TrialSet set{env};
  if (trials) {
    set.trials = envzalloc<OrderTrial>(env, static_cast<size_t>(T));
    set.tasks = envzalloc<ThreadTask *>(env, static_cast<size_t>(T));
    if (!set.trials || !set.tasks) return finish(10001);
    set.count = T;
  }
  // Until the augmented trial delivers a cost, this value keeps the comparison with 10 * K below
  // false.
  double K = 1e100;
  for (int r = 0; trials && r < 5; r++) {
    // 6.1
    int L = T * r;
    for (int i = 0; i < T; i++) {
      OrderTrial &t = set.trials[i];
      envfreep(env, &t.order);
      t.model = model;
      t.work = work;
      t.factor = factor;
      // Consecutive seeds across the batches give each trial its own: with T = 4, batch 2 and i =
      // 1 it is 8 + 1 + 11 = 20 plus Seed. Results therefore depend on the thread count.
      t.rand.state = static_cast<uint64_t>(static_cast<int64_t>(L) + i + 11 + env->Seed);
      t.n = n;
      t.nz = 0;
      t.ops = 0.0;
      t.thread = i;
      t.batch = r;
      t.method = 1;
      t.oplimit = 1e100;
      // Must be set before the trial is submitted, since the wait below takes -1 as still running.
      t.result = -1;
      workcountercopy(&t.counter, counter);
      t.timer = i == 0 ? timer : nullptr;
      // Trial 0 alone carries on the progress lines; 1e100 silences the others.
      t.lastreport = i == 0 ? lastreport : 1e100;
    }
    // 6.2
    if (r == 0 && wantaugmented(model, work, T, ops)) {
      set.trials[0].method = 2;
      // Only a cost below a tenth of the first order's can matter in the test against 10 * K, so
      // the trial may give up beyond that.
      set.trials[0].oplimit = ops / 10;
    }
    // 6.3
    for (int i = 1; i < T; i++) set.tasks[i] = threadpoolsubmit(env, ordertrialworker, &set.trials[i]);
    ordertrialworker(&set.trials[0]);
    lastreport = set.trials[0].lastreport;
    // 6.4
    int error = 0;
    for (int i = 0; i < T; i++) {
      OrderTrial &t = set.trials[i];
      // A failed submission is noted but the loop goes on, because the trials already running
      // still use these arrays and must be waited for.
      if (i > 0 && !set.tasks[i]) {
        error = 10001;
        continue;
      }
      if (i > 0) {
        long spins = 0;
        while (__atomic_load_n(&t.result, __ATOMIC_ACQUIRE) == -1) {
          spinyield();
          // The host stays responsive while this thread waits.
          if (++spins % 10000 == 0) pollcallback(env, nullptr);
        }
        std::atomic_thread_fence(std::memory_order_seq_cst);
        threadpoolwait(env, set.tasks[i]);
        set.tasks[i] = nullptr;
      }
      if (t.result > 0) error = t.result;
    }
    // 6.5
    double batchwork = 0.0;
    for (int i = 0; i < T; i++) {
      OrderTrial &t = set.trials[i];
      // The trials run side by side, so a batch is charged with its longest trial rather than the
      // sum.
      batchwork = std::max(batchwork, t.counter.work - counter->work);
      // The augmented trial supplies only a cost, never an order. The others are compared in index
      // order, so ties keep the earlier one, and a trial cut short by a limit is not taken.
      if (t.method == 2) {
        if (t.result == 0 && t.ops > 0) K = t.ops;
      } else if (!error && t.result == 0 && orderstatus(model) == 1 && t.ops >= 0 && t.ops < *opsout) {
        *nzout = t.nz;
        *opsout = t.ops;
        std::memcpy(factor->perm, t.order, sizeof(int) * static_cast<size_t>(n));
      }
      envfreep(env, &t.order);
    }
    // 6.6
    if (error) return finish(error);
    // 6.7
    counter->work += batchwork;
    if (orderstatus(model) != 1) break;
    // Also protects the division below.
    if (*opsout == 0) break;
    // The augmented graph is more than ten times cheaper than the best order here, which is
    // recorded in densesep for the code that uses work; perm still holds the best order found.
    if (*opsout > 10 * K) {
      if (work) work->densesep = 1;
      break;
    }
    // With T = 4 and ops = 1e9, work of 1e7 gives 0.04 and another batch runs; 2e7 gives 0.08 and
    // the trials end.
    if ((counter->work - w0) * T / *opsout > 0.05) break;
  }
  // 7.
  if (checkmemory) {
    // Eight bytes per factor nonzero: 2.5e8 nonzeros are tested as 2e9 bytes. A soft limit leaves
    // perm in place and shows in the status alone.
    rc = testmemory(model, 8.0 * static_cast<double>(*nzout));
    if (rc) return finish(rc);
  }
  // 8.
  return finish(0);
}

}  // namespace tvk
