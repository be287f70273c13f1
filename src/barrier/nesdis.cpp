// Nested dissection for the barrier's orderings: large connected parts of
// the graph are split by vertex separators whose vertices are eliminated
// after both halves, and the labelled graph goes to minimum degree. The
// separators come from a multilevel scheme: coarsen by matching, start
// with every coarse vertex in the separator, and refine level by level
// with a two-heap move strategy that undoes the moves after the best state.
#include <cmath>
#include <cstring>

#include "barrier/barfactor.h"
#include "barrier/barwork.h"
#include "barrier/ordering.h"
#include "env/env.h"
#include "env/limits.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/heap.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr double WORK_RATE = 0.75;
constexpr int MAX_LEVELS = 20;

void addwork(WorkCounter *c, double units) {
  if (c) c->work += units * WORK_RATE;
}

struct Level {
  int n = 0;
  int64_t *beg = nullptr;
  int *adj = nullptr;
  int *wt = nullptr;
  int *cmap = nullptr;  // per vertex its vertex on the next coarser level
  bool owned = false;   // level 0 borrows the caller's pattern
};

void freelevel(Env *env, Level &l) {
  if (l.owned) {
    envfreearray(env, l.beg);
    envfreearray(env, l.adj);
  }
  envfreearray(env, l.wt);
  envfreearray(env, l.cmap);
  l = Level{};
}

// Limit tests inside one separator search. The search of a large graph is
// long, and trial orderings that share too few processors would run it far
// past a limit before the next test of their caller; once a test fails the
// search gives up (see findseparator). Each test reads the clock: their
// spacing in work is what they share the processors by.
struct LimitWatch {
  Env *env;
  WorkCounter *counter;
  bool hit = false;
  bool reached() {
    if (hit || !counter) return hit;
    workcounterresetclock(counter);
    hit = checklimits(env, counter) != 0;
    return hit;
  }
  // Every 4096th step of a loop.
  bool reachedat(int step) { return (step & 4095) == 4095 && reached(); }
};

// Builds level c from level f by matching in order of increasing degree,
// equal degrees shuffled. Returns early, with c incomplete, when the watch
// sees a limit.
int coarsen(Env *env, Level &f, Level &c, int batch, RandState *rand, WorkCounter *counter, int *order, int *buf,
            int *mark, LimitWatch *watch) {
  int n = f.n;
  // Counting sort by degree.
  int maxdeg = 0;
  for (int v = 0; v < n; v++) {
    int d = static_cast<int>(f.beg[v + 1] - f.beg[v]);
    if (d > maxdeg) maxdeg = d;
  }
  int *cnt = envzalloc<int>(env, static_cast<size_t>(maxdeg) + 2);
  EnvArrayGuard<int> gc(env, cnt);
  if (!cnt) return 10001;
  for (int v = 0; v < n; v++) cnt[f.beg[v + 1] - f.beg[v] + 1]++;
  for (int d = 0; d <= maxdeg; d++) cnt[d + 1] += cnt[d];
  for (int v = 0; v < n; v++) order[cnt[f.beg[v + 1] - f.beg[v]]++] = v;
  for (int a = 0; a < n;) {
    int d = static_cast<int>(f.beg[order[a] + 1] - f.beg[order[a]]);
    int b = a + 1;
    while (b < n && f.beg[order[b] + 1] - f.beg[order[b]] == d) b++;
    for (int p = b - 1; p > a; p--) {
      int q = a + randint(rand) % (p - a + 1);
      int t = order[p];
      order[p] = order[q];
      order[q] = t;
    }
    a = b;
  }
  f.cmap = envalloc<int>(env, static_cast<size_t>(n));
  if (!f.cmap) return 10001;
  int *cm = f.cmap;
  for (int v = 0; v < n; v++) cm[v] = -1;
  int nc = 0;
  // buf lists the members: coarse vertex k holds one or two fine vertices.
  for (int x = 0; x < n; x++) {
    if (watch->reachedat(x)) return 0;
    int v = order[x];
    if (cm[v] >= 0) continue;
    int mate = -1;
    int mdeg = 0;
    for (int64_t q = f.beg[v]; q < f.beg[v + 1]; q++) {
      int u = f.adj[q];
      if (cm[u] >= 0 || u == v) continue;
      if (batch == 3) {
        mate = u;
        break;
      }
      int du = static_cast<int>(f.beg[u + 1] - f.beg[u]);
      if (mate < 0 || du < mdeg) {
        mate = u;
        mdeg = du;
      }
    }
    cm[v] = nc;
    buf[2 * nc] = v;
    buf[2 * nc + 1] = mate;
    if (mate >= 0) cm[mate] = nc;
    nc++;
  }
  c.n = nc;
  c.owned = true;
  c.beg = envalloc<int64_t>(env, static_cast<size_t>(nc) + 1);
  c.wt = envalloc<int>(env, static_cast<size_t>(nc));
  int64_t cap = f.beg[n] > 0 ? f.beg[n] : 1;
  c.adj = envalloc<int>(env, static_cast<size_t>(cap));
  if (!c.beg || !c.wt || !c.adj) return 10001;
  for (int k = 0; k < nc; k++) mark[k] = -1;
  int64_t e = 0;
  for (int k = 0; k < nc; k++) {
    if (watch->reachedat(k)) return 0;
    c.beg[k] = e;
    c.wt[k] = 0;
    mark[k] = k;
    for (int m = 0; m < 2; m++) {
      int v = buf[2 * k + m];
      if (v < 0) continue;
      c.wt[k] += f.wt[v];
      for (int64_t q = f.beg[v]; q < f.beg[v + 1]; q++) {
        int u = cm[f.adj[q]];
        if (mark[u] != k) {
          mark[u] = k;
          c.adj[e++] = u;
        }
      }
      addwork(counter, 3.0 * static_cast<double>(f.beg[v + 1] - f.beg[v]) + 2.0);
    }
  }
  c.beg[nc] = e;
  return 0;
}

double sepcost(double w0, double w1, double ws) {
  if (w0 > 0 && w1 > 0) return ws / (w0 * w1);
  return (w0 + w1 + ws) * 100.0;
}

struct Refiner {
  Env *env;
  Level *l;
  int *label;
  int *c0, *c1;
  int *locked;     // sweep stamp of moved vertices
  int *inheap;     // sweep stamp of vertices inserted into the heaps
  int *moved;      // per move the vertex moved
  int *movedside;  // per move its side
  int64_t *pullbeg;
  int *pulled;     // vertices pulled into the separator, by move
  int *sep;        // scratch list of separator vertices
  IndexHeap *heap[2];
  RandState *rand;
  WorkCounter *counter;
  LimitWatch *watch;
  double W[3];
};

void countsides(Refiner &r) {
  Level &l = *r.l;
  r.W[0] = r.W[1] = r.W[2] = 0;
  for (int v = 0; v < l.n; v++) r.W[r.label[v]] += l.wt[v];
  for (int x = 0; x < l.n; x++) {
    if (r.label[x] != 2) continue;
    r.c0[x] = r.c1[x] = 0;
    for (int64_t q = l.beg[x]; q < l.beg[x + 1]; q++) {
      int y = l.adj[q];
      if (r.label[y] == 0) r.c0[x] += l.wt[y];
      else if (r.label[y] == 1) r.c1[x] += l.wt[y];
    }
    addwork(r.counter, static_cast<double>(l.beg[x + 1] - l.beg[x]));
  }
}

int *cside(Refiner &r, int k) { return k == 0 ? r.c0 : r.c1; }

// One sweep of moves; returns whether it improved the state.
bool sweep(Refiner &r, int stamp, int patience, double beta) {
  Level &l = *r.l;
  int n = l.n;
  heapclearint(r.heap[0]);
  heapclearint(r.heap[1]);
  int q = 0;
  for (int x = 0; x < n; x++)
    if (r.label[x] == 2) r.sep[q++] = x;
  for (int i = q - 1; i > 0; i--) {
    int j = randint(r.rand) % (i + 1);
    int t = r.sep[i];
    r.sep[i] = r.sep[j];
    r.sep[j] = t;
  }
  for (int i = 0; i < q; i++) {
    int x = r.sep[i];
    heapinsertint(r.heap[0], x, l.wt[x] - r.c1[x]);
    heapinsertint(r.heap[1], x, l.wt[x] - r.c0[x]);
    r.inheap[x] = stamp;
  }
  double best = sepcost(r.W[0], r.W[1], r.W[2]);
  int bestmove = -1;
  int moves = 0;
  int64_t npulled = 0;
  for (int i = 0;; i++) {
    int a = heaptopint(r.heap[0]), b = heaptopint(r.heap[1]);
    if (a < 0 && b < 0) break;
    int k;
    if (a < 0) k = 1;
    else if (b < 0 || r.W[1] > beta * r.W[0]) k = 0;
    else if (r.W[0] > beta * r.W[1]) k = 1;
    else {
      double ca = sepcost(r.W[0] + l.wt[a], r.W[1] - r.c1[a], r.W[2] - l.wt[a] + r.c1[a]);
      double cb = sepcost(r.W[0] - r.c0[b], r.W[1] + l.wt[b], r.W[2] - l.wt[b] + r.c0[b]);
      k = cb <= ca ? 1 : 0;
    }
    int o = 1 - k;
    int v = heappopint(r.heap[k], nullptr);
    heapremoveint(r.heap[o], v);
    r.label[v] = k;
    r.locked[v] = stamp;
    r.W[2] -= l.wt[v];
    r.W[k] += l.wt[v];
    r.moved[i] = v;
    r.movedside[i] = k;
    r.pullbeg[i] = npulled;
    int *ck = cside(r, k), *co = cside(r, o);
    for (int64_t e = l.beg[v]; e < l.beg[v + 1]; e++) {
      int x = l.adj[e];
      if (r.label[x] == 2) {
        ck[x] += l.wt[v];
        if (heapcontainsint(r.heap[o], x)) heapsetkeyint(r.heap[o], x, l.wt[x] - ck[x]);
      } else if (r.label[x] == o) {
        r.label[x] = 2;
        r.W[o] -= l.wt[x];
        r.W[2] += l.wt[x];
        r.c0[x] = r.c1[x] = 0;
        r.pulled[npulled++] = x;
        for (int64_t f = l.beg[x]; f < l.beg[x + 1]; f++) {
          int y = l.adj[f];
          if (r.label[y] == 2) {
            co[y] -= l.wt[x];
            if (heapcontainsint(r.heap[k], y)) heapsetkeyint(r.heap[k], y, l.wt[y] - co[y]);
          } else if (r.label[y] == 0) {
            r.c0[x] += l.wt[y];
          } else {
            r.c1[x] += l.wt[y];
          }
        }
        if (r.inheap[x] != stamp && r.locked[x] != stamp) {
          heapinsertint(r.heap[k], x, l.wt[x] - co[x]);
          r.inheap[x] = stamp;
        }
        addwork(r.counter, 6.0 * static_cast<double>(l.beg[x + 1] - l.beg[x]) + 10.0);
      }
    }
    moves = i + 1;
    double cost = sepcost(r.W[0], r.W[1], r.W[2]);
    if (cost < best) {
      best = cost;
      bestmove = i;
      if (moves >= n) break;
    } else if (moves >= n || i - bestmove > patience) {
      break;
    }
  }
  // Undo the moves after the best state, last first.
  for (int i = moves - 1; i > bestmove; i--) {
    int v = r.moved[i], k = r.movedside[i], o = 1 - k;
    int64_t end = i + 1 < moves ? r.pullbeg[i + 1] : npulled;
    for (int64_t t = r.pullbeg[i]; t < end; t++) {
      int x = r.pulled[t];
      r.label[x] = o;
      r.W[2] -= l.wt[x];
      r.W[o] += l.wt[x];
      addwork(r.counter, 3.0 * static_cast<double>(l.beg[x + 1] - l.beg[x]) + 4.0);
    }
    r.label[v] = 2;
    r.W[k] -= l.wt[v];
    r.W[2] += l.wt[v];
  }
  return bestmove >= 0;
}

// Pulls of one move are recorded in pulled[]; a level has at most n moves
// (each moves a vertex out of the separator once) and each pull adds one
// separator vertex, so n + the separator size bounds the pulls of a sweep.
int refinelevel(Refiner &r, double beta, int *stampbase) {
  countsides(r);
  int q = 0;
  for (int x = 0; x < r.l->n; x++)
    if (r.label[x] == 2) q++;
  if (q == 0) return 0;
  int patience = 5 * q < 500 ? 5 * q : 500;
  for (int s = 0; s < 10; s++) {
    if (r.watch->reached()) return 0;
    int stamp = ++*stampbase;
    bool improved = sweep(r, stamp, patience, beta);
    if (!improved) break;
    countsides(r);
  }
  return 0;
}

}  // namespace

int findseparator(Env *env, int n, const int64_t *begins, const int *adjacency, int *labels, int batch,
                  RandState *rand, WorkCounter *counter) {
  if (n <= 0) return 0;
  RandState own{1};
  if (!rand) rand = &own;
  Level lv[MAX_LEVELS];
  int nlev = 1;
  lv[0].n = n;
  lv[0].beg = const_cast<int64_t *>(begins);
  lv[0].adj = const_cast<int *>(adjacency);
  lv[0].owned = false;
  size_t un = static_cast<size_t>(n);
  int *ints = envalloc<int>(env, un * 12);
  int64_t *pullbeg = envalloc<int64_t>(env, un * 2 + 1);
  int *pulled = envalloc<int>(env, un * 2 + 1);
  lv[0].wt = envalloc<int>(env, un);
  struct Cleanup {
    Env *env;
    Level *lv;
    int *nlev;
    ~Cleanup() {
      for (int k = 0; k < *nlev; k++) freelevel(env, lv[k]);
    }
  } cleanup{env, lv, &nlev};
  EnvArrayGuard<int> g1(env, ints), g3(env, pulled);
  EnvArrayGuard<int64_t> g2(env, pullbeg);
  if (!ints || !pullbeg || !pulled || !lv[0].wt) return 10001;
  for (int v = 0; v < n; v++) lv[0].wt[v] = 1;
  int *order = ints, *buf = ints + un, *mark = ints + 3 * un;
  // A limit ends the search with every vertex on one side: no split, and
  // the caller's own test then ends the ordering.
  LimitWatch watch{env, counter};
  auto givenup = [&] {
    for (int v = 0; v < n; v++) labels[v] = 0;
    return 0;
  };

  // 1. Coarsen.
  while (nlev < MAX_LEVELS) {
    Level &f = lv[nlev - 1];
    Level &c = lv[nlev];
    int rc = coarsen(env, f, c, batch, rand, counter, order, buf, mark, &watch);
    nlev++;
    if (rc) return rc;
    if (watch.hit) return givenup();
    if (c.n == f.n) {
      freelevel(env, c);
      envfreep(env, &f.cmap);
      nlev--;
      break;
    }
    if (c.n < 100) break;
  }

  // 2. Everything of the coarsest level starts in the separator.
  int *lab = envalloc<int>(env, un);
  int *lab2 = envalloc<int>(env, un);
  EnvArrayGuard<int> g4(env, lab), g5(env, lab2);
  IndexHeap *h0 = nullptr, *h1 = nullptr;
  if (!lab || !lab2 || heapnewint(env, n, &h0) || heapnewint(env, n, &h1)) {
    heapfreeint(env, &h0);
    heapfreeint(env, &h1);
    return 10001;
  }
  for (int v = 0; v < lv[nlev - 1].n; v++) lab[v] = 2;
  double beta = 5.0 + 5.0 * randdbl(rand);

  Refiner r{};
  r.env = env;
  r.c0 = ints + 4 * un;
  r.c1 = ints + 5 * un;
  r.locked = ints + 6 * un;
  r.inheap = ints + 7 * un;
  r.moved = ints + 8 * un;
  r.movedside = ints + 9 * un;
  r.sep = ints + 10 * un;
  r.pullbeg = pullbeg;
  r.pulled = pulled;
  r.heap[0] = h0;
  r.heap[1] = h1;
  r.rand = rand;
  r.counter = counter;
  r.watch = &watch;
  for (int v = 0; v < n; v++) r.locked[v] = r.inheap[v] = 0;
  int stamp = 0;

  // 3. Refine from the coarsest level down, projecting between levels.
  for (int k = nlev - 1; k >= 0; k--) {
    r.l = &lv[k];
    r.label = lab;
    refinelevel(r, beta, &stamp);
    if (watch.hit) {
      heapfreeint(env, &h0);
      heapfreeint(env, &h1);
      return givenup();
    }
    if (k > 0) {
      Level &f = lv[k - 1];
      for (int v = 0; v < f.n; v++) lab2[v] = lab[f.cmap[v]];
      int *t = lab;
      lab = lab2;
      lab2 = t;
    }
  }
  heapfreeint(env, &h0);
  heapfreeint(env, &h1);
  std::memcpy(labels, lab, sizeof(int) * un);
  // The guards free whichever of the two label arrays each still holds.
  g4.block = lab;
  g5.block = lab2;
  return 0;
}

int labelpattern(Env *env, Model *model, int N, int R, const int64_t *begins, const int *adj, int method,
                 RandState *rand, int *order, WorkCounter *counter, int thread, int batch, WorkTimer *timer,
                 double *lastreport) {
  if (N <= 0) return 0;
  if (!env && model) env = model->env;
  int64_t nnz = begins[N];
  // 3. Classes by degree.
  int t = static_cast<int>(50.0 * static_cast<double>(nnz) / N);
  double root = 10.0 * std::sqrt(static_cast<double>(N));
  if (t >= root) t = static_cast<int>(root);
  if (t < 100) t = 100;
  for (int v = 0; v < N; v++) {
    if (v >= R) order[v] = ORDER_CLASS_SETASIDE;
    else order[v] = begins[v + 1] - begins[v] <= t ? ORDER_CLASS_NORMAL : ORDER_CLASS_SEPARATOR;
  }
  // 4. Components up to this size are left to minimum degree.
  int s = N < 60000 ? 600 : N / 100;

  // 5. Dissection.
  if (method > 0) {
    size_t un = static_cast<size_t>(N);
    int *ints = envalloc<int>(env, un * 4);
    int *sadj = envalloc<int>(env, nnz > 0 ? static_cast<size_t>(nnz) : 1);
    int64_t *sbeg = envalloc<int64_t>(env, un + 1);
    EnvArrayGuard<int> g1(env, ints), g2(env, sadj);
    EnvArrayGuard<int64_t> g3(env, sbeg);
    if (!ints || !sadj || !sbeg) return 10001;
    int *comp = ints, *stack = ints + un, *local = ints + 2 * un, *members = ints + 3 * un;
    bool split = true;
    while (split) {
      split = false;
      // 1. Components of the normal vertices, numbered by discovery.
      for (int v = 0; v < N; v++) comp[v] = -1;
      int ncomp = 0;
      int nm = 0;  // members listed component by component
      for (int v0 = 0; v0 < N; v0++) {
        if (order[v0] != ORDER_CLASS_NORMAL || comp[v0] >= 0) continue;
        int first = nm;
        int top = 0;
        stack[0] = v0;
        comp[v0] = ncomp;
        while (top >= 0) {
          int v = stack[top--];
          members[nm++] = v;
          for (int64_t q = begins[v]; q < begins[v + 1]; q++) {
            int u = adj[q];
            if (order[u] == ORDER_CLASS_NORMAL && comp[u] < 0) {
              comp[u] = ncomp;
              stack[++top] = u;
            }
          }
        }
        addwork(counter, 2.0 * (nm - first));
        int size = nm - first;
        if (size > s) {
          // 2. Its subgraph in increasing vertex order.
          int *mem = members + first;
          // A pass over the vertex range the component spans.
          int lo = N, hi = -1;
          for (int k = 0; k < size; k++) {
            if (mem[k] < lo) lo = mem[k];
            if (mem[k] > hi) hi = mem[k];
          }
          int k2 = 0;
          for (int v = lo; v <= hi; v++)
            if (comp[v] == ncomp && order[v] == ORDER_CLASS_NORMAL) mem[k2++] = v;
          for (int k = 0; k < size; k++) local[mem[k]] = k;
          int64_t e = 0;
          for (int k = 0; k < size; k++) {
            int v = mem[k];
            sbeg[k] = e;
            for (int64_t q = begins[v]; q < begins[v + 1]; q++) {
              int u = adj[q];
              if (comp[u] == ncomp && order[u] == ORDER_CLASS_NORMAL) sadj[e++] = local[u];
            }
          }
          sbeg[size] = e;
          addwork(counter, static_cast<double>(e) + size);
          int rc = findseparator(env, size, sbeg, sadj, stack + 0, batch, rand, counter);
          if (rc) return rc;
          // stack now holds the labels of the subgraph (its DFS use is over).
          int nsep = 0, n0 = 0, n1 = 0;
          for (int k = 0; k < size; k++) {
            if (stack[k] == 2) nsep++;
            else if (stack[k] == 0) n0++;
            else n1++;
          }
          if (nsep > 0 && n0 > 0 && n1 > 0) {
            for (int k = 0; k < size; k++)
              if (stack[k] == 2) order[mem[k]] = ORDER_CLASS_SEPARATOR;
            split = true;
          }
          if (model) {
            if (thread == 0) orderprogress(env, timer, lastreport, counter);
            int status = checklimits(env, counter);
            if (status) {
              setorderstatus(model, status);
              return 0;
            }
          }
        }
        ncomp++;
      }
      if (method != 1) break;
    }
  }

  return 0;
}

int dissectpattern(Env *env, Model *model, int N, int R, const int64_t *begins, const int *adj, int method,
                   RandState *rand, int *order, int64_t *nz, double *ops, double oplimit, WorkCounter *counter,
                   int thread, int batch, WorkTimer *timer, double *lastreport) {
  *nz = 0;
  *ops = 0.0;
  if (N <= 0) return 0;
  if (!env && model) env = model->env;
  int rc = labelpattern(env, model, N, R, begins, adj, method, rand, order, counter, thread, batch, timer,
                        lastreport);
  if (rc || (model && orderstatus(model) != 1)) return rc;
  // 6. Minimum degree on the labelled graph.
  rc = mindegreeorder(env, model, N, begins, adj, nullptr, order, nz, oplimit, ops, rand, thread, timer,
                          lastreport, counter);
  if (rc) return rc;
  // 7. Exact sizes of the order found.
  if ((!model || orderstatus(model) == 1) && *ops >= 0)
    rc = factorcolcounts(env, N, begins, adj, order, nz, ops);
  return rc;
}

namespace {

// The graph of columns, cones and rows of the barrier problem: column j is
// joined to its rows, cone c to the rows of its members, row i to its
// columns and to the cones of those columns.
int buildaugmentedgraph(Env *env, Model *model, BarrierWork *work, int *nout, int64_t **begout, int **adjout,
                        WorkCounter *counter) {
  const ProblemData *pd = currentpdata(model);
  int C = pd->numvars, m = pd->numconstrs;
  int K = work ? work->ncones : 0;
  const int *coneof = work ? work->coneof : nullptr;
  if (!coneof) K = 0;
  int N = C + K + m;
  size_t un = static_cast<size_t>(N);
  int64_t nnzA = 0;
  for (int j = 0; j < C; j++) nnzA += pd->vlen[j];
  // Row-wise copy of A.
  int64_t *rbeg = envzalloc<int64_t>(env, static_cast<size_t>(m) + 2);
  int *rcol = envalloc<int>(env, nnzA > 0 ? static_cast<size_t>(nnzA) : 1);
  int *mark = envalloc<int>(env, un > 0 ? un : 1);
  EnvArrayGuard<int64_t> g1(env, rbeg);
  EnvArrayGuard<int> g2(env, rcol), g3(env, mark);
  if (!rbeg || !rcol || !mark) return 10001;
  for (int j = 0; j < C; j++)
    for (int64_t q = pd->vbeg[j]; q < pd->vbeg[j] + pd->vlen[j]; q++) rbeg[pd->vind[q] + 2]++;
  for (int i = 0; i < m; i++) rbeg[i + 2] += rbeg[i + 1];
  for (int j = 0; j < C; j++)
    for (int64_t q = pd->vbeg[j]; q < pd->vbeg[j] + pd->vlen[j]; q++) rcol[rbeg[pd->vind[q] + 1]++] = j;
  // Upper bound of the entries: A twice, plus cone-row couplings twice.
  int64_t cap = 2 * nnzA + 2 * (K > 0 ? nnzA : 0) + 1;
  int64_t *beg = envalloc<int64_t>(env, un + 1);
  int *adj = envalloc<int>(env, static_cast<size_t>(cap));
  if (!beg || !adj) {
    envfreearray(env, beg);
    envfreearray(env, adj);
    return 10001;
  }
  for (int v = 0; v < N; v++) mark[v] = -1;
  int64_t e = 0;
  for (int j = 0; j < C; j++) {
    beg[j] = e;
    for (int64_t q = pd->vbeg[j]; q < pd->vbeg[j] + pd->vlen[j]; q++) adj[e++] = C + K + pd->vind[q];
  }
  for (int c = 0; c < K; c++) {
    int v = C + c;
    beg[v] = e;
    for (int j = work->conebeg[c]; j < work->conebeg[c + 1]; j++)
      for (int64_t q = pd->vbeg[j]; q < pd->vbeg[j] + pd->vlen[j]; q++) {
        int r = C + K + pd->vind[q];
        if (mark[r] != v) {
          mark[r] = v;
          adj[e++] = r;
        }
      }
  }
  for (int i = 0; i < m; i++) {
    int v = C + K + i;
    beg[v] = e;
    for (int64_t q = rbeg[i]; q < rbeg[i + 1]; q++) adj[e++] = rcol[q];
    for (int64_t q = rbeg[i]; q < rbeg[i + 1]; q++) {
      int c = K > 0 ? coneof[rcol[q]] : -1;
      if (c >= 0 && mark[C + c] != v) {
        mark[C + c] = v;
        adj[e++] = C + c;
      }
    }
  }
  beg[N] = e;
  addwork(counter, 4.0 * static_cast<double>(e));
  *nout = N;
  *begout = beg;
  *adjout = adj;
  return 0;
}

// The caller's pattern with both triangles, without the diagonal and
// without repeats: the Q and KKT callers may hand one triangle only.
int symmetrize(Env *env, int n, const int64_t *beg, const int *ind, int64_t **begout, int **indout) {
  size_t un = static_cast<size_t>(n);
  int64_t *cnt = envzalloc<int64_t>(env, un + 1);
  int *mark = envalloc<int>(env, un > 0 ? un : 1);
  EnvArrayGuard<int> gm(env, mark);
  if (!cnt || !mark) {
    envfreearray(env, cnt);
    return 10001;
  }
  for (int v = 0; v < n; v++)
    for (int64_t q = beg[v]; q < beg[v + 1]; q++) {
      int u = ind[q];
      if (u < 0 || u >= n || u == v) continue;
      cnt[v + 1]++;
      cnt[u + 1]++;
    }
  for (int v = 0; v < n; v++) cnt[v + 1] += cnt[v];
  int *tmp = envalloc<int>(env, cnt[n] > 0 ? static_cast<size_t>(cnt[n]) : 1);
  int64_t *fill = envalloc<int64_t>(env, un > 0 ? un : 1);
  EnvArrayGuard<int64_t> gf(env, fill);
  if (!tmp || !fill) {
    envfreearray(env, cnt);
    envfreearray(env, tmp);
    return 10001;
  }
  for (int v = 0; v < n; v++) fill[v] = cnt[v];
  for (int v = 0; v < n; v++)
    for (int64_t q = beg[v]; q < beg[v + 1]; q++) {
      int u = ind[q];
      if (u < 0 || u >= n || u == v) continue;
      tmp[fill[v]++] = u;
      tmp[fill[u]++] = v;
    }
  // Drop repeats in place, list by list.
  for (int v = 0; v < n; v++) mark[v] = -1;
  int64_t e = 0;
  for (int v = 0; v < n; v++) {
    int64_t start = e;
    for (int64_t q = cnt[v]; q < cnt[v + 1]; q++) {
      int u = tmp[q];
      if (mark[u] == v) continue;
      mark[u] = v;
      tmp[e++] = u;
    }
    cnt[v] = start;
  }
  cnt[n] = e;
  *begout = cnt;
  *indout = tmp;
  return 0;
}

}  // namespace

int dissectorder(Model *model, BarrierWork *work, BarrierFactor *factor, int method, RandState *rand, int *order,
                 int64_t *nz, double *ops, double oplimit, WorkCounter *counter, int thread, int batch,
                 WorkTimer *timer, double *lastreport) {
  Env *env = model ? model->env : nullptr;
  *nz = 0;
  *ops = 0.0;
  if (method == 2 && model && model->pdata) {
    int N = 0;
    int64_t *beg = nullptr;
    int *adj = nullptr;
    int rc = buildaugmentedgraph(env, model, work, &N, &beg, &adj, counter);
    if (rc) return rc;
    EnvArrayGuard<int64_t> g1(env, beg);
    EnvArrayGuard<int> g2(env, adj);
    // The positions of the augmented graph are not wanted, only its sizes.
    int *tmp = envalloc<int>(env, N > 0 ? static_cast<size_t>(N) : 1);
    EnvArrayGuard<int> g3(env, tmp);
    if (!tmp) return 10001;
    return dissectpattern(env, model, N, N, beg, adj, method, rand, tmp, nz, ops, oplimit, counter, thread,
                          batch, timer, lastreport);
  }
  if (work && work->nepbegins) {
    int N = work->nepdim;
    return dissectpattern(env, model, N, N - work->ndense, work->nepbegins, work->nepindices, method, rand, order,
                          nz, ops, oplimit, counter, thread, batch, timer, lastreport);
  }
  int n = factor->n;
  if (n <= 0 || !factor->matbeg) {
    for (int v = 0; v < n; v++) order[v] = v;
    return 0;
  }
  int64_t *beg = nullptr;
  int *adj = nullptr;
  int rc = symmetrize(env, n, factor->matbeg, factor->matind, &beg, &adj);
  if (rc) return rc;
  EnvArrayGuard<int64_t> g1(env, beg);
  EnvArrayGuard<int> g2(env, adj);
  return dissectpattern(env, model, n, n, beg, adj, method, rand, order, nz, ops, oplimit, counter, thread, batch,
                        timer, lastreport);
}

}  // namespace tvk
