/*
 * Chooses columns whose fixing turns the product terms of a model linear, then fixes them in a
 * domain store. diveruleproducts runs the two halves in turn: orderproductcover ranks the columns
 * from a graph with a vertex per free column and an edge per product of two such columns, and
 * fixnlcolumns walks the resulting list. The list holds every vertex of the graph, not a small
 * cover; the cover arises in the walk, which skips a column once nothing nonlinear needs it fixed.
 * Ordering only reads bounds, so the store changes in the walk alone.
 */
#include "heuristics/productcover.h"

#include <algorithm>
#include <cmath>

#include "env/errors.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "nonlinear/nlquery.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double FREEWIDTH = 1e-10;
constexpr int LOOKAHEAD = 100;

// Two-colours each connected component of the product graph; a component
// without an odd cycle can be covered by its smaller colour class, whose
// columns get weight K more (unless they touch a single term).
int weighbipartite(Env *env, int V, const int32_t *adjbeg, const int32_t *adj, int K, int64_t *deg,
                   WorkCounter *counter) {
  MipBuf<int8_t> colour(env);
  MipBuf<int32_t> stack(env), comp(env);
  if (!colour.alloc(static_cast<size_t>(V), -1) || !stack.alloc(static_cast<size_t>(V), 0) ||
      !comp.alloc(static_cast<size_t>(V), 0))
    return OOM;
  for (int s = 0; s < V; s++) {
    if (colour[s] >= 0) continue;
    int top = 0, size = 0, ones = 0;
    bool bipartite = true;
    colour[s] = 0;
    stack[top++] = s;
    while (top > 0) {
      int u = stack[--top];
      comp[size++] = u;
      ones += colour[u];
      workcounteradd(counter, 3.0 * (adjbeg[u + 1] - adjbeg[u]));
      for (int p = adjbeg[u]; p < adjbeg[u + 1]; p++) {
        int w = adj[p];
        // A vertex is coloured when it is pushed, not when it is popped, so it enters the stack
        // once and V entries are enough for stack and comp.
        if (colour[w] < 0) {
          colour[w] = static_cast<int8_t>(1 - colour[u]);
          stack[top++] = w;
        } else if (colour[w] == colour[u]) {
          // The walk goes on after an odd cycle so that the whole component gets coloured and no
          // later s starts in it again.
          bipartite = false;
        }
      }
    }
    if (!bipartite) continue;
    // On a tie colour 0 is taken. With the terms (0,1), (0,2), (0,3) and K = 3, column 0 has
    // colour 0 and the others colour 1; 3 < 1 fails, so small is 0 and the degree of column 0
    // rises from 3 to 6.
    const int8_t small = ones < size - ones ? 1 : 0;
    workcounteradd(counter, 3.0 * size);
    for (int k = 0; k < size; k++) {
      int u = comp[k];
      if (colour[u] == small && deg[u] != 1) deg[u] += K;
    }
  }
  return 0;
}

// Sorts the vertices by degree, descending, and shuffles each run of equal
// degree so that ties do not follow the term order.
void sortbydegree(RandState *rand, int V, const int64_t *deg, int32_t *ord) {
  for (int v = 0; v < V; v++) ord[v] = v;
  std::stable_sort(ord, ord + V, [deg](int32_t a, int32_t b) { return deg[a] > deg[b]; });
  for (int start = 0; start < V;) {
    int end = start + 1;
    while (end < V && deg[ord[end]] == deg[ord[start]]) end++;
    for (int i = end - 1; i > start; i--) {
      // Without rand each position is swapped with itself, which keeps the ascending vertex
      // numbers left by the stable sort.
      int r = rand ? randint(rand) % (i - start + 1) : i - start;
      std::swap(ord[start + r], ord[i]);
    }
    start = end;
  }
}

// Walks the order: each placed column takes one unit of degree from each
// neighbour, and the column with the most degree left among the next
// positions moves up behind it.
void greedysweep(int V, const int32_t *adjbeg, const int32_t *adj, int64_t *deg, int32_t *ord,
                 WorkCounter *counter) {
  for (int l = 0; l < V; l++) {
    const int u = ord[l];
    workcounteradd(counter, 3.0 * (adjbeg[u + 1] - adjbeg[u]));
    // A product that occurs twice has two edges and takes two units. Square terms have no edge
    // here, so the degree of u itself does not change.
    for (int p = adjbeg[u]; p < adjbeg[u + 1]; p++) deg[adj[p]]--;
    if (l + 1 >= V) break;
    const int64_t dl = deg[u];
    int best = l + 1;
    bool early = false;
    // The window bounds the cost of a placement; a column further back is not considered even if
    // its degree is higher.
    const int last = std::min(V - 1, l + LOOKAHEAD);
    for (int p = l + 1; p <= last; p++) {
      workcounteradd(counter, 2.0);
      if (deg[ord[p]] > deg[ord[best]]) best = p;
      // A column that ties with the one just placed ends the scan, and best is then the largest
      // seen so far.
      if (deg[ord[p]] == dl) {
        early = true;
        break;
      }
    }
    const int far = l + LOOKAHEAD - 1;
    // After an early end one more column, 99 positions behind l, is probed and wins only with a
    // strictly larger degree.
    if (early && far < V && deg[ord[far]] > deg[ord[best]]) best = far;
    std::swap(ord[l + 1], ord[best]);
  }
}

}  // namespace

int orderproductcover(Env *env, RandState *rand, int n, const double *lb, const double *ub, int nterms,
                      const int32_t *first, const int32_t *second, int32_t *marks, int *count, int32_t *list,
                      WorkCounter *counter) {
  if (nterms <= 0 || n <= 0) return 0;
  MipBuf<int32_t> own(env), vid(env), cols(env);
  // Marks passed in must already cover the entries of list, since list is read only when they are
  // built here. Marked columns are left out below, so with distinct entries the list never
  // outgrows n.
  if (!marks) {
    if (!own.alloc(static_cast<size_t>(n), 0)) return OOM;
    marks = own.p;
    for (int k = 0; k < *count; k++) marks[list[k]] = 1;
  }
  if (!vid.alloc(static_cast<size_t>(n), -1) || !cols.alloc(static_cast<size_t>(n), 0)) return OOM;
  // A term with a listed or fixed factor is already dealt with, so both factors must pass this
  // test for the term to count.
  auto usable = [&](int j) { return j >= 0 && j < n && !marks[j] && ub[j] - lb[j] > FREEWIDTH; };

  // Vertices in the order their first term is met; degrees and edges.
  const int K = nterms;
  MipBuf<int64_t> deg(env);
  MipBuf<int32_t> adjbeg(env);
  if (!deg.alloc(static_cast<size_t>(n), 0) || !adjbeg.alloc(static_cast<size_t>(n) + 1, 0)) return OOM;
  int V = 0;
  workcounteradd(counter, 8.0 * nterms);
  for (int t = 0; t < nterms; t++) {
    const int a = first[t], b = second[t];
    if (!usable(a) || !usable(b)) continue;
    for (int j : {a, b})
      if (vid[j] < 0) {
        vid[j] = V;
        cols[V++] = j;
      }
    const int va = vid[a], vb = vid[b];
    if (a == b) {
      deg[va]++;
      // Only fixing the column itself removes its square, hence the large bonus. The test also
      // keeps it from being added twice: with K = 5 a first square takes degree 1 to 2 and then
      // 12, a second one only to 13.
      if (deg[va] < K) deg[va] += 2 * static_cast<int64_t>(K);
      continue;
    }
    deg[va]++;
    deg[vb]++;
    adjbeg[va + 1]++;
    adjbeg[vb + 1]++;
  }
  if (V == 0) return 0;
  // Counts were stored one place up, so the running sum gives the start offsets: (0,1) and (0,2)
  // give 0, 2, 1, 1 and then 0, 2, 3, 4.
  for (int v = 0; v < V; v++) adjbeg[v + 1] += adjbeg[v];
  MipBuf<int32_t> adj(env), fill(env), ord(env);
  if (!adj.alloc(static_cast<size_t>(adjbeg[V]), 0) || !fill.alloc(static_cast<size_t>(V), 0) ||
      !ord.alloc(static_cast<size_t>(V), 0))
    return OOM;
  for (int v = 0; v < V; v++) fill[v] = adjbeg[v];
  for (int t = 0; t < nterms; t++) {
    const int a = first[t], b = second[t];
    // Marks and bounds are unchanged since the counting pass, so the same terms pass and each
    // vertex fills exactly its own range.
    if (a == b || !usable(a) || !usable(b)) continue;
    adj[fill[vid[a]]++] = vid[b];
    adj[fill[vid[b]]++] = vid[a];
  }

  if (int rc = weighbipartite(env, V, adjbeg.p, adj.p, K, deg.p, counter)) return rc;
  sortbydegree(rand, V, deg.p, ord.p);
  greedysweep(V, adjbeg.p, adj.p, deg.p, ord.p, counter);
  workcounteradd(counter, 2.0 * V);
  for (int k = 0; k < V; k++) {
    const int j = cols[ord[k]];
    list[(*count)++] = j;
    marks[j] = 1;
  }
  return 0;
}

// Counts the partners of each column, sums the counts to offsets and fills in a second pass. Fixed
// columns are included, because bounds are looked at only when the links are used.
int buildproductlinks(Env *env, const ProblemData *pd, ProductLinks *links) {
  const int n = pd->numvars;
  const int nbil = pd->numbilinear;
  const int nq = pd->numqconstrs > 0 && pd->qcqbeg ? pd->qcqbeg[pd->numqconstrs] : 0;
  MipBuf<int32_t> &pbeg = links->beg, &partner = links->partner, &isarg = links->isarg;
  MipBuf<int32_t> pfill(env);
  if (!pbeg.alloc(static_cast<size_t>(n) + 1, 0) || !isarg.alloc(static_cast<size_t>(n), 0)) return OOM;
  auto term = [&](int t, int *a, int *b) {
    // Both kinds of term share one numbering: with nbil = 3, t = 4 reads entry 1 of the quadratic
    // terms.
    if (t < nbil) *a = pd->bilinvar1[t], *b = pd->bilinvar2[t];
    else *a = pd->qcqrow[t - nbil], *b = pd->qcqcol[t - nbil];
  };
  for (int t = 0; t < nbil + nq; t++) {
    int a, b;
    term(t, &a, &b);
    pbeg[a + 1]++;
    if (b != a) pbeg[b + 1]++;
  }
  for (int j = 0; j < n; j++) pbeg[j + 1] += pbeg[j];
  if (!partner.alloc(static_cast<size_t>(pbeg[n]), 0) || !pfill.alloc(static_cast<size_t>(n), 0)) return OOM;
  for (int j = 0; j < n; j++) pfill[j] = pbeg[j];
  for (int t = 0; t < nbil + nq; t++) {
    int a, b;
    term(t, &a, &b);
    // A square enters its column once, as its own partner, so fixnlcolumns finds the column needed
    // for as long as it is free.
    partner[pfill[a]++] = b;
    if (b != a) partner[pfill[b]++] = a;
  }
  if (pd->numnlconstrs > 0) {
    int32_t *rs = nullptr, *rl = nullptr, *as = nullptr, *al = nullptr;
    if (int rc = mapnlconstrcols(env, n, pd->numnlconstrs, pd->nlconstrs, &rs, &rl, &as, &al)) return rc;
    for (int j = 0; j < n; j++) isarg[j] = as[j + 1] > as[j];
    envfreearray(env, rs);
    envfreearray(env, rl);
    envfreearray(env, as);
    envfreearray(env, al);
  }
  return 0;
}

int fixnlcolumns(NodeData *node, DomainStore *d, int count, const int32_t *list, int T, int *fixed,
                 WorkCounter *counter) {
  *fixed = 0;
  // Without a relaxation point there are no values to fix at, and the call ends with nothing
  // fixed.
  const double *x = node->lpresult ? node->lpresult->x : nullptr;
  if (!x || count <= 0) return 0;
  MipWork *mip = node->mip;
  ProductLinks links(mipenv(mip));
  if (int rc = buildproductlinks(mipenv(mip), mip->model->pdata, &links)) return rc;
  const int32_t *pbeg = links.beg.p, *partner = links.partner.p, *isarg = links.isarg.p;

  auto unfixed = [d](int j) { return d->ub[j] - d->lb[j] > FREEWIDTH; };
  for (int k = 0; k < count; k++) {
    // T is compared with the store's total count, which includes changes made before this call.
    if (getdomainchgcount(d) >= T || isdomaininfeas(d) || isdomainstopped(d)) break;
    const int j = list[k];
    if (!unfixed(j)) continue;
    bool needed = isarg[j] != 0;
    // Bounds are read live, so fixings made by propagation count too. With products (0,1) and
    // (0,2) and list 0, 1, 2, fixing column 0 leaves columns 1 and 2 free unless they are needed
    // elsewhere.
    for (int p = pbeg[j]; !needed && p < pbeg[j + 1]; p++) needed = unfixed(partner[p]);
    if (!needed) continue;
    double v = d->types[j] == 'C' ? x[j] : std::floor(x[j] + 0.5);
    // Clamping comes after rounding, because propagation may have tightened the box since the
    // relaxation was solved: 2.6 rounds to 3, and an upper bound of 2 brings it back to 2.
    v = std::min(std::max(v, d->lb[j]), d->ub[j]);
    domaincommit(d);
    // Both bounds move to v, each with propagation. A nonzero result from either ends the walk
    // without counting the column, and the function still returns 0.
    if (domainchgboundprop(d, j, '<', counter, v) || domainchgboundprop(d, j, '>', counter, v)) break;
    domaincommit(d);
    ++*fixed;
  }
  return 0;
}

int diveruleproducts(NodeHandle *node, DomainStore *d, RandState *rand, int nterms, const int32_t *first,
                     const int32_t *second, int T, int *changes, WorkCounter *counter) {
  *changes = 0;
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  // The count at entry is kept so that changes reports only what this call added, propagated
  // changes included.
  const int n = d->n, before = getdomainchgcount(d);
  MipBuf<int32_t> list(env);
  if (!list.alloc(static_cast<size_t>(n), 0)) return OOM;
  int count = 0;
  if (int rc = orderproductcover(env, rand, n, d->lb, d->ub, nterms, first, second, nullptr, &count, list.p,
                                 counter))
    return rc;
  if (!isdomaininfeas(d)) {
    int fixed = 0;
    if (int rc = fixnlcolumns(node->data, d, count, list.p, T, &fixed, counter)) return rc;
  }
  *changes = getdomainchgcount(d) - before;
  return 0;
}

}  // namespace tvk
