#include "heuristics/qubo.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "env/env.h"
#include "env/evalobj.h"
#include "env/qualitywork.h"
#include "heuristics/heurstats.h"
#include "mip/mipwork.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/heap.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double GAINTOL = 1e-6;    // a flip must gain this much in the polish
constexpr double BESTTOL = 1e-10;   // a walk's point must beat the best by this much

// The change of x_j when it flips to the other side of 0.5.
inline double flipstep(double v) { return v < 0.5 ? 1.0 - v : -v; }

// Flips x_j as quboflip does; the neighbours still in heap get their new
// keys (minus the gain), so the top stays the most improving flip.
void flipcolumn(const QuboAdjacency *adj, int j, double *x, double *obj, double *g, IndexHeap *heap,
                WorkCounter *counter) {
  const double dj = flipstep(x[j]);
  *obj += g[j];
  const int32_t b = adj->beg[j], e = adj->beg[j + 1];
  for (int32_t p = b; p < e; p++) {
    const int k = adj->nbr[p];
    g[k] += 2.0 * adj->wt[p] * dj * flipstep(x[k]);
    if (heap && heapcontainsdbl(heap, k)) heapsetkeydbl(heap, k, -g[k]);
  }
  g[j] = -g[j];
  x[j] = x[j] < 0.5 ? 1.0 : 0.0;
  workcounteradd(counter, 3.0 * (e - b) + 2.0);
}

// One call's state, released on every way out.
struct LocalSearch {
  Env *env;
  Model *model;
  WorkCounter *counter;
  RandState *rand;
  int n;
  QuboAdjacency adj;
  MipBuf<double> y, g;
  MipBuf<int> tabu, order;
  IndexHeap *heap = nullptr;

  LocalSearch(Model *m, RandState *r, WorkCounter *c)
      : env(m->env), model(m), counter(c), rand(r), n(m->pdata->numvars), adj(m->env), y(env), g(env), tabu(env),
        order(env) {}
  ~LocalSearch() {
    if (heap) heapfreedbl(env, &heap);
  }
  int walk(double *x, double *obj, int perturb);
  void polish(double *x, double *obj);
};

// The tabu walk: always takes the best non-tabu flip, even a worsening
// one, and keeps the best point seen in x.
int LocalSearch::walk(double *x, double *obj, int perturb) {
  const double a = *obj;
  if (!y.alloc(static_cast<size_t>(n), 0.0) || !g.alloc(static_cast<size_t>(n), 0.0)) return OOM;
  std::memcpy(y.p, x, sizeof(double) * static_cast<size_t>(n));
  double d = a;
  if (perturb) {
    for (int j = 0; j < n; j++)
      if (randint(rand) % 3 == 0 && !adj.fixed[j]) y[j] = y[j] < 0.5 ? 1.0 : 0.0;
    workcounteradd(counter, 2.0 * n);
    if (int rc = evalobj(model, y.p, &d)) return rc;
  }
  qubogains(&adj, y.p, g.p, counter);
  if (int rc = heapnewdbl(env, n, &heap)) return rc;
  for (int j = 0; j < n; j++)
    if (!adj.fixed[j]) heapinsertdbl(heap, j, -g[j]);
  workcounteradd(counter, 2.0 * n);
  const int tenure = std::min(randint(rand) % 10 + 20, n / 2);
  if (!tabu.alloc(static_cast<size_t>(tenure), 0)) return OOM;
  int held = 0, oldest = 0;
  double m = a;
  for (int it = 0; it < 3 * n; it++) {
    const int t = heappopdbl(heap, nullptr);
    if (t < 0) break;
    flipcolumn(&adj, t, y.p, &d, g.p, heap, counter);
    if (d < m - BESTTOL) {
      std::memcpy(x, y.p, sizeof(double) * static_cast<size_t>(n));
      m = d;
      *obj = d;
      workcounteradd(counter, n);
    }
    if (held < tenure) {
      tabu[held++] = t;
    } else {
      const int back = tabu[oldest];
      heapinsertdbl(heap, back, -g[back]);
      tabu[oldest] = t;
      oldest = (oldest + 1) % tenure;
    }
  }
  if (m < a - GAINTOL) {
    if (!order.alloc(static_cast<size_t>(n), 0)) return OOM;
    polish(x, obj);
  }
  return 0;
}

// Single and pair flips in a random column order until a sweep finds
// none. The pair gain uses one entry's weight: for a pair stored in
// several entries it lies between the single gains' sum and the true
// gain, so an accepted pair flip still lowers the objective.
void LocalSearch::polish(double *x, double *obj) {
  qubogains(&adj, x, g.p, counter);
  for (int i = 0; i < n; i++) order[i] = i;
  for (int i = 0; i < n; i++) std::swap(order[i], order[randint(rand) % n]);
  workcounteradd(counter, 2.0 * n);
  bool flipped = true;
  while (flipped) {
    flipped = false;
    for (int i = 0; i < n; i++) {
      const int j = order[i];
      const int32_t b = adj.beg[j], e = adj.beg[j + 1];
      for (int32_t p = b; p < e; p++) {
        const int k = adj.nbr[p];
        if (g[j] < -GAINTOL) {
          quboflip(&adj, j, x, obj, g.p, counter);
          flipped = true;
        } else if (g[k] < -GAINTOL) {
          quboflip(&adj, k, x, obj, g.p, counter);
          flipped = true;
        } else {
          const double w = 2.0 * adj.wt[p];
          const double pair = g[j] + g[k] + ((x[j] < 0.5) == (x[k] < 0.5) ? w : -w);
          if (pair < -GAINTOL) {
            quboflip(&adj, j, x, obj, g.p, counter);
            quboflip(&adj, k, x, obj, g.p, counter);
            flipped = true;
          }
        }
      }
      workcounteradd(counter, 2.0 * (e - b) + 1.0);
    }
  }
}

}  // namespace

int quboadjacency(Model *model, QuboAdjacency *adj, WorkCounter *counter) {
  const ProblemData *pd = model->pdata;
  const int n = pd->numvars;
  const double of = objfactor(pd);
  adj->n = n;
  adj->objcon = pd->objcon;
  if (!adj->beg.alloc(static_cast<size_t>(n) + 1, 0) || !adj->lin.alloc(static_cast<size_t>(n), 0.0) ||
      !adj->fixed.alloc(static_cast<size_t>(n), 0))
    return OOM;
  // A column whose bounds leave only one of 0 and 1 keeps that value.
  auto value = [&](int j) { return static_cast<double>(adj->fixed[j] - 1); };
  for (int j = 0; j < n; j++) adj->fixed[j] = pd->lb[j] > 0.5 ? 2 : pd->ub[j] < 0.5 ? 1 : 0;
  for (int j = 0; pd->obj && j < n; j++) adj->lin[j] = pd->obj[j] / (colfactor(pd, j) * of);
  for (int t = 0; t < pd->numqnz; t++) {
    const int r = pd->qrow[t], c = pd->qcol[t];
    const double q = pd->qval[t] / (colfactor(pd, r) * colfactor(pd, c) * of);
    if (r == c) {
      adj->lin[r] += 0.5 * q;
    } else if (adj->fixed[r] && adj->fixed[c]) {
      adj->objcon += 0.5 * q * value(r) * value(c);
    } else if (adj->fixed[r] || adj->fixed[c]) {
      if (adj->fixed[r]) adj->lin[c] += 0.5 * q * value(r);
      else adj->lin[r] += 0.5 * q * value(c);
    } else {
      adj->beg[r + 1]++;
      adj->beg[c + 1]++;
    }
  }
  for (int j = 0; j < n; j++)
    if (adj->fixed[j]) adj->objcon += adj->lin[j] * value(j), adj->lin[j] = 0.0;
  for (int j = 0; j < n; j++) adj->beg[j + 1] += adj->beg[j];
  const size_t total = static_cast<size_t>(adj->beg[n]);
  MipBuf<int32_t> fill(model->env);
  if (!adj->nbr.alloc(total, 0) || !adj->wt.alloc(total, 0.0) || !fill.alloc(static_cast<size_t>(n), 0))
    return OOM;
  std::memcpy(fill.p, adj->beg.p, sizeof(int32_t) * static_cast<size_t>(n));
  for (int t = 0; t < pd->numqnz; t++) {
    const int r = pd->qrow[t], c = pd->qcol[t];
    if (r == c || adj->fixed[r] || adj->fixed[c]) continue;
    const double w = 0.25 * pd->qval[t] / (colfactor(pd, r) * colfactor(pd, c) * of);
    adj->nbr[fill[r]] = c, adj->wt[fill[r]++] = w;
    adj->nbr[fill[c]] = r, adj->wt[fill[c]++] = w;
  }
  workcounteradd(counter, 4.0 * pd->numqnz + 3.0 * n);
  return 0;
}

void qubogains(const QuboAdjacency *adj, const double *x, double *g, WorkCounter *counter) {
  for (int j = 0; j < adj->n; j++) {
    double s = adj->lin[j];
    for (int32_t p = adj->beg[j]; p < adj->beg[j + 1]; p++) s += 2.0 * adj->wt[p] * x[adj->nbr[p]];
    g[j] = flipstep(x[j]) * s;
  }
  workcounteradd(counter, 2.0 * static_cast<double>(adj->entries()) + 2.0 * adj->n);
}

void quboflip(const QuboAdjacency *adj, int j, double *x, double *obj, double *g, WorkCounter *counter) {
  flipcolumn(adj, j, x, obj, g, nullptr, counter);
}

int qubolocalsearch(Model *model, double *x, double *obj, int perturb, RandState *rand, WorkCounter *counter) {
  if (model->pdata->numvars <= 2) return 0;
  RandState own{static_cast<uint64_t>(static_cast<int64_t>(model->env->Seed)) + 12343};
  LocalSearch s(model, rand ? rand : &own, counter);
  if (int rc = quboadjacency(model, &s.adj, counter)) return rc;
  return s.walk(x, obj, perturb);
}

int quboheur(NodeHandle *node, WorkerContext *worker, RandState *rand, double *objout, WorkCounter *counter) {
  if (objout) *objout = 1e100;
  MipWork *mip = node->data->mip;
  const double *incumbent = getincumbentx(mip);
  if (!incumbent) return 0;
  Model *model = mip->model;
  const int n = model->pdata->numvars;
  MipBuf<double> x(model->env);
  if (!x.alloc(static_cast<size_t>(n), 0.0)) return OOM;
  // Flips assume exact 0/1 values; an incumbent within the integrality
  // tolerance is moved onto them first.
  for (int j = 0; j < n; j++) x[j] = incumbent[j] < 0.5 ? 0.0 : 1.0;
  double start = 0;
  if (int rc = evalobj(model, x.p, &start)) return rc;
  if (n == 0) return 0;
  double z = start;
  if (int rc = qubolocalsearch(model, x.p, &z, 1, rand, counter)) return rc;
  if (!(z < start - GAINTOL)) return 0;
  // The walk's objective is a long sum of gains: the submitted one is
  // taken from the model again.
  if (int rc = evalobj(model, x.p, &z)) return rc;
  workcounteradd(counter, 2.0 * model->pdata->numqnz + n);
  return addheursol(node, worker, x.p, HEUR_QUBO, objout, counter, z);
}

}  // namespace tvk
