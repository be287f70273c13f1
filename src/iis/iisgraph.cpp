// Graph moves on the member constraints that remove many of them with one
// test: cutting out a small vertex separator of the constraint graph, and
// testing a connected set grown around the confirmed constraints alone.
#include <cstdint>

#include "barrier/ordering.h"
#include "env/env.h"
#include "env/rowmatrix.h"
#include "iis/iisgen.h"
#include "iis/iiswork.h"
#include "model/gcstats.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr int MINCONSTRS = 20;

// Constraint -> column lists of the listed constraints and their transpose
// (column -> positions in the listed order).
struct ElementGraph {
  IisArray<int64_t> cbeg;
  IisArray<int> cind;
  IisArray<int64_t> vbeg;
  IisArray<int> vpos;
};

// Lists the member constraints (constraint index j, element n + j).
int listmemberconstrs(Model *model, IisArray<int> &list, int *count, WorkCounter *counter) {
  const ProblemData *pd = model->pdata;
  const int32_t *members = iismembers(model);
  int n = pd->numvars;
  int total = pd->numconstrs + pd->numsos + pd->numqconstrs + pd->numgenconstrs;
  if (!list.alloc(model->env, static_cast<size_t>(total))) return OOM;
  int k = 0;
  for (int j = 0; j < total; j++)
    if (members[n + j]) list[k++] = j;
  *count = k;
  workcounteradd(counter, 2.0 * total);
  return 0;
}

// The distinct columns of one constraint, appended at cind + *fill; flags
// (per column) are clear before and after.
struct ColumnSink {
  int *cind;
  int64_t fill;
  int32_t *flags;
  void add(int j) {
    if (flags[j] & 1) return;
    flags[j] |= 1;
    cind[fill++] = j;
  }
  void clear(int64_t from) {
    for (int64_t p = from; p < fill; p++) flags[cind[p]] &= ~1;
  }
};

int64_t constrlength(Model *model, const RowMatrix *rm, int j, int32_t *flags, int *scratch) {
  const ProblemData *pd = model->pdata;
  int m = pd->numconstrs, s = pd->numsos, q = pd->numqconstrs;
  if (j < m) return rm->rowend[j] - rm->rowbeg[j];
  if ((j -= m) < s) return pd->sosbeg[j + 1] - pd->sosbeg[j];
  if ((j -= s) < q) return (pd->qclbeg[j + 1] - pd->qclbeg[j]) + 2 * int64_t{pd->qcqbeg[j + 1] - pd->qcqbeg[j]};
  int cnt = 0;
  collectgenconstrvars(model, flags, j - q, &cnt, scratch);
  return cnt;
}

void constrcolumns(Model *model, const RowMatrix *rm, int j, ColumnSink &sink, int *scratch) {
  const ProblemData *pd = model->pdata;
  int m = pd->numconstrs, s = pd->numsos, q = pd->numqconstrs;
  int64_t from = sink.fill;
  if (j < m) {
    for (int64_t p = rm->rowbeg[j]; p < rm->rowend[j]; p++) sink.cind[sink.fill++] = rm->rowind[p];
    return;
  }
  if ((j -= m) < s) {
    for (int p = pd->sosbeg[j]; p < pd->sosbeg[j + 1]; p++) sink.add(pd->sosind[p]);
  } else if ((j -= s) < q) {
    for (int p = pd->qclbeg[j]; p < pd->qclbeg[j + 1]; p++) sink.add(pd->qclind[p]);
    for (int p = pd->qcqbeg[j]; p < pd->qcqbeg[j + 1]; p++) {
      sink.add(pd->qcqrow[p]);
      sink.add(pd->qcqcol[p]);
    }
  } else {
    int cnt = 0;
    collectgenconstrvars(model, sink.flags, j - q, &cnt, scratch);
    for (int p = 0; p < cnt; p++) sink.cind[sink.fill++] = scratch[p];
    return;
  }
  sink.clear(from);
}

int buildelementgraph(Model *model, int count, const int *list, ElementGraph &g, WorkCounter *counter) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  int n = pd->numvars;
  const RowMatrix *rm = nullptr;
  if (pd->numconstrs > 0 && getrowmatrix(env, model->pdata, &rm)) return OOM;
  IisArray<int32_t> flags;
  IisArray<int> scratch;
  if (!flags.alloc(env, static_cast<size_t>(n)) || !scratch.alloc(env, static_cast<size_t>(n)) ||
      !g.cbeg.alloc(env, static_cast<size_t>(count) + 1) || !g.vbeg.alloc(env, static_cast<size_t>(n) + 1))
    return OOM;
  int64_t total = 0;
  for (int p = 0; p < count; p++) total += constrlength(model, rm, list[p], flags.data(), scratch.data());
  if (!g.cind.alloc(env, static_cast<size_t>(total)) || !g.vpos.alloc(env, static_cast<size_t>(total))) return OOM;
  ColumnSink sink{g.cind.data(), 0, flags.data()};
  for (int p = 0; p < count; p++) {
    g.cbeg[p] = sink.fill;
    constrcolumns(model, rm, list[p], sink, scratch.data());
  }
  g.cbeg[count] = sink.fill;
  // Transpose: positions of the listed constraints per column.
  for (int64_t e = 0; e < sink.fill; e++) g.vbeg[g.cind[e] + 1]++;
  for (int j = 0; j < n; j++) g.vbeg[j + 1] += g.vbeg[j];
  IisArray<int64_t> fill;
  if (!fill.alloc(env, static_cast<size_t>(n))) return OOM;
  for (int j = 0; j < n; j++) fill[j] = g.vbeg[j];
  for (int p = 0; p < count; p++)
    for (int64_t e = g.cbeg[p]; e < g.cbeg[p + 1]; e++) g.vpos[fill[g.cind[e]]++] = p;
  workcounteradd(counter, 5.0 * static_cast<double>(sink.fill) + 3.0 * n + 5.0 * static_cast<double>(sink.fill));
  return 0;
}

// The other listed constraints sharing a column with position p, each once.
// marks are all 0 before and after.
void elementneighbours(int p, const ElementGraph &g, int *count, int *out, int32_t *marks, WorkCounter *counter) {
  int c = 0;
  double scanned = 0;
  marks[p] = 1;
  for (int64_t e = g.cbeg[p]; e < g.cbeg[p + 1]; e++) {
    int j = g.cind[e];
    for (int64_t t = g.vbeg[j]; t < g.vbeg[j + 1]; t++) {
      int r = g.vpos[t];
      if (!marks[r]) {
        marks[r] = 1;
        out[c++] = r;
      }
    }
    scanned += static_cast<double>(g.vbeg[j + 1] - g.vbeg[j]);
  }
  marks[p] = 0;
  for (int k = 0; k < c; k++) marks[out[k]] = 0;
  *count = c;
  workcounteradd(counter, 4.0 * scanned);
}

// A uniform draw from 0 .. count-1 of the model's random stream.
int drawindex(Model *model, int count) {
  int r = static_cast<int>(randdbl(iisrand(model)) * count);
  return r < count ? r : count - 1;
}

// members := subset after an infeasible test, then the bookkeeping every
// removal shares.
int takesubset(IisRun &run, const int32_t *subset, double nodes) {
  int32_t *members = iismembers(run.model);
  for (int64_t e = 0; e < run.N; e++) members[e] = subset[e];
  run.lastnodes = nodes;
  if (run.env->TORV_PAR_IISCHECK != 0)
    if (int rc = backtrackiis(run.model, run.snapshot, TVK_INFEASIBLE, nullptr)) return rc;
  return prunebounds(run.model);
}

// The neighbour graph would be too dense when the squared column counts
// outgrow the model's size.
bool toodense(const IisRun &run, int k, const ElementGraph &g) {
  double sq = 0;
  for (int j = 0; j < run.n; j++) {
    double d = static_cast<double>(g.vbeg[j + 1] - g.vbeg[j]);
    sq += d * d;
  }
  return sq > 10.0 * static_cast<double>(run.model->pdata->numnz) + 10000.0 * k + 1000000.0;
}

// Room for every constraint's neighbours: at most k - 1, and at most the
// other constraints on its columns.
int64_t neighbourroom(int k, const ElementGraph &g) {
  int64_t room = 0;
  for (int p = 0; p < k; p++) {
    int64_t r = 0;
    for (int64_t e = g.cbeg[p]; e < g.cbeg[p + 1]; e++) r += g.vbeg[g.cind[e] + 1] - g.vbeg[g.cind[e]] - 1;
    room += r < k - 1 ? r : k - 1;
  }
  return room;
}

// The adjacency lists of all listed constraints.
int neighbourgraph(IisRun &run, int k, const ElementGraph &g, IisArray<int64_t> &beg, IisArray<int> &adj) {
  Env *env = run.env;
  IisArray<int32_t> marks;
  if (!beg.alloc(env, static_cast<size_t>(k) + 1) || !adj.alloc(env, static_cast<size_t>(neighbourroom(k, g)) + 1) ||
      !marks.alloc(env, static_cast<size_t>(k)))
    return OOM;
  for (int p = 0; p < k; p++) {
    int cnt = 0;
    elementneighbours(p, g, &cnt, adj.data() + beg[p], marks.data(), run.counter);
    beg[p + 1] = beg[p] + cnt;
  }
  return 0;
}

// The member constraints and their graph; k below MINCONSTRS leaves the
// graph unbuilt (neither move runs on so few).
int membergraph(IisRun &run, IisArray<int> &list, int *k, ElementGraph &g) {
  if (int rc = listmemberconstrs(run.model, list, k, run.counter)) return rc;
  if (*k < MINCONSTRS) return 0;
  return buildelementgraph(run.model, *k, list.data(), g, run.counter);
}

}  // namespace

int separatorsplit(IisRun &run, double nodelimit) {
  Model *model = run.model;
  Env *env = run.env;
  IisArray<int> list;
  int k = 0;
  ElementGraph g;
  if (int rc = membergraph(run, list, &k, g)) return rc;
  if (k < MINCONSTRS) return 0;
  IisArray<int64_t> beg;
  IisArray<int> adj, labels;
  if (toodense(run, k, g)) return 0;
  if (int rc = neighbourgraph(run, k, g, beg, adj)) return rc;
  if (!labels.alloc(env, static_cast<size_t>(k))) return OOM;
  if (int rc = findseparator(env, k, beg.data(), adj.data(), labels.data(), 1, iisrand(model), run.counter))
    return rc;
  int side[3] = {0, 0, 0};
  for (int p = 0; p < k; p++) side[labels[p]]++;
  if (side[2] == 0 || side[2] > side[0] || side[2] > side[1]) return 0;
  for (int p = 0; p < k; p++)
    if (labels[p] == 2 && run.confirmed && run.confirmed[run.n + list[p]]) return 0;
  IisArray<int32_t> subset;
  IisArray<double> x;
  if (!subset.alloc(env, static_cast<size_t>(run.N)) || !x.alloc(env, static_cast<size_t>(run.n))) return OOM;
  const int32_t *members = iismembers(model);
  for (int64_t e = 0; e < run.N; e++) subset[e] = members[e];
  for (int p = 0; p < k; p++)
    if (labels[p] == 2) subset[run.n + list[p]] = 0;
  int status = 0;
  double nodes = 0;
  if (int rc = testsubset(model, x.data(), subset.data(), -1, 1, 0, 0, &status, nodelimit, nullptr, &nodes,
                          run.counter))
    return rc;
  if (status == TVK_INFEASIBLE) return takesubset(run, subset.data(), nodes);
  if (status == TVK_OPTIMAL) return filterviolated(run, x.data(), 10, nodelimit);
  return 0;
}

namespace {

// Swaps each of the count entries at q with one of them drawn at random.
void shuffle(Model *model, int *q, int count) {
  for (int i = 0; i < count; i++) {
    int r = drawindex(model, count);
    int t = q[i];
    q[i] = q[r];
    q[r] = t;
  }
}

struct Growth {
  IisArray<int> queue, nb;
  IisArray<int32_t> visited, marks;
  int qlen = 0;
};

// Seeds: the confirmed listed constraints in shuffled order, or one random
// listed constraint that itself stays out of the subset.
void seedgrowth(IisRun &run, const int *list, int k, Growth &w) {
  for (int p = 0; p < k; p++)
    if (run.confirmed && run.confirmed[run.n + list[p]]) {
      w.visited[p] = 1;
      w.queue[w.qlen++] = p;
    }
  if (w.qlen > 0) {
    shuffle(run.model, w.queue.data(), w.qlen);
    return;
  }
  int p = drawindex(run.model, k);
  randdbl(iisrand(run.model));
  w.visited[p] = 1;
  w.queue[w.qlen++] = p;
}

// Breadth-first growth until 0.4 f constraints are added; the number added.
int growbreadthfirst(IisRun &run, const int *list, const ElementGraph &g, Growth &w, int32_t *subset, int f) {
  const int32_t *members = iismembers(run.model);
  int added = 0;
  double looked = 0;
  for (int head = 0; head < w.qlen && added < 0.4 * f; head++) {
    int cnt = 0;
    elementneighbours(w.queue[head], g, &cnt, w.nb.data(), w.marks.data(), run.counter);
    int start = w.qlen;
    for (int t = 0; t < cnt; t++) {
      int r = w.nb[t];
      if (w.visited[r]) continue;
      w.visited[r] = 1;
      int64_t e = run.n + list[r];
      if (!subset[e]) {
        subset[e] = members[e];
        added++;
      }
      w.queue[w.qlen++] = r;
    }
    looked += cnt;
    shuffle(run.model, w.queue.data() + start, w.qlen - start);
  }
  workcounteradd(run.counter, 3.0 * looked);
  return added;
}

}  // namespace

int growsubset(IisRun &run, double nodelimit) {
  Model *model = run.model;
  Env *env = run.env;
  IisArray<int> list;
  int k = 0;
  ElementGraph g;
  if (int rc = membergraph(run, list, &k, g)) return rc;
  if (k < MINCONSTRS) return 0;
  IisArray<int32_t> subset;
  Growth w;
  if (!subset.alloc(env, static_cast<size_t>(run.N)) || !w.queue.alloc(env, static_cast<size_t>(k)) ||
      !w.nb.alloc(env, static_cast<size_t>(k)) || !w.visited.alloc(env, static_cast<size_t>(k)) ||
      !w.marks.alloc(env, static_cast<size_t>(k)))
    return OOM;
  const int32_t *members = iismembers(model);
  for (int64_t e = 0; e < run.N; e++) subset[e] = members[e];
  int f = 0;
  for (int p = 0; p < k; p++) {
    int64_t e = run.n + list[p];
    if (!run.confirmed || !run.confirmed[e]) {
      subset[e] = 0;
      f++;
    }
  }
  seedgrowth(run, list.data(), k, w);
  int added = growbreadthfirst(run, list.data(), g, w, subset.data(), f);
  if (added >= 0.95 * f - 5) return 0;
  int status = 0;
  double nodes = 0;
  if (int rc = testsubset(model, nullptr, subset.data(), -1, 1, 0, 0, &status, nodelimit, nullptr, &nodes,
                          run.counter))
    return rc;
  if (status == TVK_INFEASIBLE) return takesubset(run, subset.data(), nodes);
  return 0;
}

}  // namespace tvk
