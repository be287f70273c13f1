// Small cliques: the conflicts that unit rows state as a graph over
// literals, its edges covered by cliques grown from triangles, and the
// replacement of each covered group of two-literal rows by one clique row.
#include "presolve/prepsmallcliq.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "env/env.h"
#include "presolve/prepbitcliq.h"
#include "presolve/prepcliqs.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// A null counter turns the work accounting off, so callers pass theirs on unchecked.
inline void charge(WorkCounter *c, double scale, double k) {
  if (c) c->work += k * scale;
}

// Room for one more clique start (and weight) and for need members.
bool growcliques(Env *env, CliqueGraph *g, int64_t need) {
  // Clique k needs its end at cliquebeg[k + 1], hence two slots beyond ncliques: with 64 slots, 62
  // cliques still leave room for another and 63 force a growth to 128. The capacity is recorded
  // only once both arrays have grown.
  if (g->ncliques + 2 > g->cliquecap) {
    int64_t c = std::max<int64_t>(2 * g->cliquecap, 64);
    if (!envresize(env, &g->cliquebeg, static_cast<size_t>(c))) return false;
    if (g->wgt && !envresize(env, &g->cliquewgt, static_cast<size_t>(c))) return false;
    g->cliquecap = c;
  }
  if (need > g->membercap) {
    int64_t c = std::max<int64_t>(2 * g->membercap, need);
    if (!envresize(env, &g->members, static_cast<size_t>(c))) return false;
    g->membercap = c;
  }
  return true;
}

// Without weights the value is 1e100, so it never decides a minimum.
inline double entryweight(const CliqueGraph *g, int64_t p) { return g->wgt ? g->wgt[p] : 1e100; }

// Marks an uncovered edge entry as covered by a clique.
inline void cover(CliqueGraph *g, int64_t p) {
  // A negative eid is left alone. This protects the edge that founded a clique: its entry already
  // holds ~id, so a later pass over the whole clique cannot overwrite its edgestate with -1.
  if (g->eid[p] >= 0) {
    g->edgestate[g->eid[p]] = -1;
    g->eid[p] = CLIQUEEDGE_COVERED;
  }
}

}  // namespace

// Takes a null handle or a null graph, and resets the caller's pointer. The build also uses it to
// drop a graph whose arrays were only partly allocated.
void cliquegraphfree(Env *env, CliqueGraph **gp) {
  CliqueGraph *g = gp ? *gp : nullptr;
  if (!g) return;
  envfreearray(env, g->adjbeg);
  envfreearray(env, g->nbr);
  envfreearray(env, g->eid);
  envfreearray(env, g->wgt);
  envfreearray(env, g->nodemark);
  envfreearray(env, g->nodecnt);
  envfreearray(env, g->edgestate);
  envfreearray(env, g->cliquebeg);
  envfreearray(env, g->cliquewgt);
  envfreearray(env, g->members);
  envfreearray(env, g->incand);
  envfreearray(env, g->inclique);
  envfreearray(env, g->cand);
  envfreearray(env, g);
  *gp = nullptr;
}

// Builds the adjacency lists for 2 * m literal nodes from directed pairs (from, to). An edge's id
// is ids[e], or its index e when ids is null; a negative id enters as already covered. The ids
// index edgestate, so they must lie below idcap. In edgestate 0 means untouched, -1 absorbed, and
// k + 1 that the edge founded clique k. Returns 10001 with *out null when memory runs out.
int cliquegraphbuild(Env *env, CliqueGraph **out, int64_t idcap, int m, int64_t count, const int32_t *pairs,
                     const int32_t *ids, const double *weights, double workscale, WorkCounter *counter) {
  *out = nullptr;
  CliqueGraph *g = envzalloc<CliqueGraph>(env, 1);
  if (!g) return 10001;
  int nn = 2 * m;
  size_t ne = static_cast<size_t>(std::max<int64_t>(count, 1));
  g->nnodes = nn;
  g->idcap = idcap;
  g->adjbeg = envzalloc<int64_t>(env, static_cast<size_t>(nn) + 1);
  g->nbr = envalloc<int32_t>(env, ne);
  g->eid = envalloc<int32_t>(env, ne);
  if (weights) g->wgt = envalloc<double>(env, ne);
  g->nodemark = envzalloc<int64_t>(env, static_cast<size_t>(nn) + 1);
  g->nodecnt = envzalloc<int32_t>(env, static_cast<size_t>(nn) + 1);
  g->edgestate = envzalloc<int64_t>(env, static_cast<size_t>(std::max<int64_t>(idcap, 1)));
  g->incand = envzalloc<char>(env, static_cast<size_t>(nn) + 1);
  g->inclique = envzalloc<char>(env, static_cast<size_t>(nn) + 1);
  g->cand = envalloc<int32_t>(env, static_cast<size_t>(nn) + 1);
  g->membercap = 1024;
  g->members = envalloc<int32_t>(env, static_cast<size_t>(g->membercap));
  g->cliquecap = 64;
  g->cliquebeg = envalloc<int64_t>(env, static_cast<size_t>(g->cliquecap));
  if (weights) g->cliquewgt = envalloc<double>(env, static_cast<size_t>(g->cliquecap));
  // Entries ordered by to node first (stable), then distributed to their
  // from lists: every list comes out sorted by neighbour, equal neighbours
  // in entry order.
  int64_t *tostart = envzalloc<int64_t>(env, static_cast<size_t>(nn) + 1);
  int64_t *order = envalloc<int64_t>(env, ne);
  EnvArrayGuard<int64_t> g1(env, tostart), g2(env, order);
  if (!g->adjbeg || !g->nbr || !g->eid || (weights && !g->wgt) || !g->nodemark || !g->nodecnt || !g->edgestate ||
      !g->incand || !g->inclique || !g->cand || !g->members || !g->cliquebeg || (weights && !g->cliquewgt) ||
      !tostart || !order) {
    cliquegraphfree(env, &g);
    return 10001;
  }
  g->cliquebeg[0] = 0;
  // Counts go one slot ahead, so that the prefix sums below turn them into list starts.
  for (int64_t e = 0; e < count; e++) {
    tostart[pairs[2 * e + 1] + 1]++;
    g->adjbeg[pairs[2 * e] + 1]++;
  }
  for (int v = 0; v < nn; v++) {
    tostart[v + 1] += tostart[v];
    g->adjbeg[v + 1] += g->adjbeg[v];
  }
  // For the pairs (0,2), (0,1), (1,2) the order by to node is 1, 0, 2, and distributing in that
  // order gives node 0 the list 1, 2 without sorting any list.
  for (int64_t e = 0; e < count; e++) order[tostart[pairs[2 * e + 1]]++] = e;
  // adjbeg[v] serves as the fill position of list v, shifted back after.
  for (int64_t t = 0; t < count; t++) {
    int64_t e = order[t];
    int64_t p = g->adjbeg[pairs[2 * e]]++;
    g->nbr[p] = pairs[2 * e + 1];
    g->eid[p] = ids ? (ids[e] >= 0 ? ids[e] : CLIQUEEDGE_COVERED) : static_cast<int32_t>(e);
    if (weights) g->wgt[p] = weights[e];
  }
  // After the filling, adjbeg[v] holds the end of list v, which is the start of list v + 1. Going
  // downwards moves each value before its slot is overwritten.
  for (int v = nn; v > 0; v--) g->adjbeg[v] = g->adjbeg[v - 1];
  g->adjbeg[0] = 0;
  // Merge equal neighbours, compacting in place.
  int64_t w = 0;
  // The old bounds are read before adjbeg[v] is replaced. The write position w never passes the
  // read position p, so compacting in the same arrays loses nothing.
  for (int v = 0; v < nn; v++) {
    int64_t b = g->adjbeg[v], e = g->adjbeg[v + 1];
    g->adjbeg[v] = w;
    for (int64_t p = b; p < e; p++) {
      if (w > g->adjbeg[v] && g->nbr[w - 1] == g->nbr[p]) {
        int64_t k = w - 1;
        // At most one id survives per edge, and the ids dropped are marked absorbed. Copies with
        // ids 5 and 7 leave 7 on the edge and set edgestate[5] to -1. If one copy has no id, the
        // merged edge counts as covered and the ids of all its copies become -1.
        if (g->eid[k] >= 0) {
          g->edgestate[g->eid[k]] = -1;
          g->eid[k] = g->eid[p];
        } else if (g->eid[p] >= 0) {
          g->edgestate[g->eid[p]] = -1;
        }
        if (weights) g->wgt[k] = std::max(g->wgt[k], g->wgt[p]);
        continue;
      }
      g->nbr[w] = g->nbr[p];
      g->eid[w] = g->eid[p];
      if (weights) g->wgt[w] = g->wgt[p];
      w++;
    }
  }
  g->adjbeg[nn] = w;
  charge(counter, workscale, 4.0 * static_cast<double>(count) + 2.0 * nn);
  *out = g;
  return 0;
}

// Grows cliques from the uncovered edges in u's list, and appends them to the graph. The buffer
// must have room for every node. The marks in nodemark, incand, nodecnt and inclique are shared
// between calls and must be zero on entry, so each is cleared again before the return.
int cliquegraphfind(Env *env, CliqueGraph *g, int32_t *buffer, int u, WorkCounter *counter, double workscale) {
  int64_t ub = g->adjbeg[u], ue = g->adjbeg[u + 1];
  if (ue - ub < 2) return 0;
  double work = 0;
  // Storing p + 1 keeps 0 free for "not a neighbour of u", and leads from a node straight back to
  // its entry in u's list.
  for (int64_t p = ub; p < ue; p++) g->nodemark[g->nbr[p]] = p + 1;
  work += 2.0 * static_cast<double>(ue - ub);
  int rc = 0;
  for (int64_t p = ub; p < ue && !rc; p++) {
    if (g->eid[p] < 0) continue;
    int v = g->nbr[p];
    int64_t vb = g->adjbeg[v], ve = g->adjbeg[v + 1], q = vb;
    int64_t pw = -1;
    for (; q < ve; q++) {
      work += 2;
      int64_t mk = g->nodemark[g->nbr[q]];
      // The third node must bring at least one more uncovered edge, to u or to v. A triangle whose
      // other two edges are both covered would absorb nothing beyond its founding edge.
      if (mk && (g->eid[mk - 1] >= 0 || g->eid[q] >= 0)) {
        pw = mk - 1;
        break;
      }
    }
    if (pw < 0) continue;
    int wnode = g->nbr[q];
    int64_t k = g->ncliques;
    int32_t id = g->eid[p];
    // The founding edge gets its clique number before the other edges are covered. Its
    // complemented id is negative, so both this search and cover() pass over it from now on.
    g->edgestate[id] = k + 1;
    g->eid[p] = ~id;
    double weight = std::min({entryweight(g, p), entryweight(g, pw), entryweight(g, q)});
    cover(g, pw);
    cover(g, q);
    int size = 3;
    buffer[0] = u;
    buffer[1] = v;
    buffer[2] = wnode;
    // Grow: candidates follow w in v's list and are neighbours of u; each
    // walk of the newest member's list keeps those it meets.
    int nc = 0;
    // The lists are sorted, so starting behind q offers only nodes numbered above w.
    for (int64_t r = q + 1; r < ve; r++) {
      int c = g->nbr[r];
      work += 3;
      int64_t mk = g->nodemark[c];
      if (!mk) continue;
      g->cand[nc++] = c;
      g->incand[c] = 1;
      g->nodecnt[c] = g->eid[mk - 1] >= 0 ? 1 : 0;
    }
    int last = wnode;
    // Each round keeps the candidates adjacent to the newest member; as earlier rounds did the
    // same for earlier members, those left are adjacent to the whole clique. incand is 1 for a
    // candidate and 2 for one met in this round's walk. When lists hold only higher-numbered
    // neighbours, as both builders here arrange, choosing a member also drops the candidates
    // numbered below it.
    while (nc > 0) {
      for (int64_t r = g->adjbeg[last]; r < g->adjbeg[last + 1]; r++) {
        int c = g->nbr[r];
        work += 2;
        if (!g->incand[c]) continue;
        g->incand[c] = 2;
        if (g->eid[r] >= 0) g->nodecnt[c]++;
      }
      int kept = 0, best = -1;
      for (int t = 0; t < nc; t++) {
        int c = g->cand[t];
        work += 3;
        if (g->incand[c] != 2) {
          g->incand[c] = 0;
          g->nodecnt[c] = 0;
          continue;
        }
        g->incand[c] = 1;
        g->cand[kept++] = c;
        // Ties go to the earlier candidate. One with a count of 0 is never chosen, which ends the
        // growth even if it would fit the clique.
        if (g->nodecnt[c] >= 1 && (best < 0 || g->nodecnt[c] > g->nodecnt[best])) best = c;
      }
      nc = kept;
      if (best < 0) break;
      buffer[size++] = best;
      g->incand[best] = 0;
      g->nodecnt[best] = 0;
      int t = 0;
      for (int s = 0; s < nc; s++)
        if (g->cand[s] != best) g->cand[t++] = g->cand[s];
      nc = t;
      last = best;
    }
    // Growth can stop with candidates left over, and their marks would mislead the next search.
    for (int t = 0; t < nc; t++) {
      g->incand[g->cand[t]] = 0;
      g->nodecnt[g->cand[t]] = 0;
    }
    // A triangle has all its edges handled above. A larger clique needs this pass to cover the
    // edges brought in by growth and to lower the weight to the smallest among all its edges.
    if (size > 3) {
      for (int s = 0; s < size; s++) g->inclique[buffer[s]] = 1;
      for (int s = 0; s < size; s++) {
        int a = buffer[s];
        for (int64_t r = g->adjbeg[a]; r < g->adjbeg[a + 1]; r++) {
          work += 2;
          if (!g->inclique[g->nbr[r]]) continue;
          weight = std::min(weight, entryweight(g, r));
          cover(g, r);
        }
      }
      for (int s = 0; s < size; s++) g->inclique[buffer[s]] = 0;
    }
    int64_t start = g->cliquebeg[k];
    // A failure leaves the loop rather than the function, so that the marks on u's neighbours are
    // still removed.
    if (!growcliques(env, g, start + size)) {
      rc = 10001;
      break;
    }
    for (int s = 0; s < size; s++) g->members[start + s] = buffer[s];
    g->cliquebeg[k + 1] = start + size;
    if (g->cliquewgt) g->cliquewgt[k] = weight;
    g->ncliques = k + 1;
  }
  for (int64_t p = ub; p < ue; p++) g->nodemark[g->nbr[p]] = 0;
  charge(counter, workscale, work);
  return rc;
}

// Covers the given pairs by cliques: the grown ones come first, *nsearched of them, then each pair
// left over as a clique of two. The pairs (0,2), (0,4), (2,4), (1,3) give {0,2,4} and {1,3} with
// starts 0, 3, 5. The caller owns the returned arrays. Asking for cweights requires weights, since
// clique weights are kept only then.
int buildpaircliques(Env *env, int m, int64_t count, const int32_t *pairs, const double *weights,
                     EdgeCliqueCover *out, int64_t *nsearched, int64_t **starts, int32_t **members,
                     double **cweights, WorkCounter *counter) {
  out->ncliques = 0;
  if (nsearched) *nsearched = 0;
  *starts = nullptr;
  *members = nullptr;
  if (cweights) *cweights = nullptr;
  // Each edge is stored in the list of its lower node: the search grows
  // cliques through higher-numbered neighbours.
  int32_t *norm = envalloc<int32_t>(env, 2 * static_cast<size_t>(std::max<int64_t>(count, 1)));
  EnvArrayGuard<int32_t> gn(env, norm);
  if (!norm) return 10001;
  for (int64_t e = 0; e < count; e++) {
    norm[2 * e] = std::min(pairs[2 * e], pairs[2 * e + 1]);
    norm[2 * e + 1] = std::max(pairs[2 * e], pairs[2 * e + 1]);
  }
  CliqueGraph *g = nullptr;
  if (int rc = cliquegraphbuild(env, &g, count, m, count, norm, nullptr, weights, 1.0, counter)) return rc;
  int32_t *buffer = envalloc<int32_t>(env, static_cast<size_t>(2 * m) + 1);
  if (!buffer) {
    cliquegraphfree(env, &g);
    return 10001;
  }
  int rc = 0;
  // A clique needs two nodes above u, so the last two nodes cannot start one.
  for (int u = 0; u + 2 < 2 * m && !rc; u++) {
    charge(counter, 1.0, 1);
    rc = cliquegraphfind(env, g, buffer, u, counter, 1.0);
  }
  envfreearray(env, buffer);
  if (rc) {
    cliquegraphfree(env, &g);
    return rc;
  }
  int64_t nleft = 0;
  // State 0 singles out the pairs in no clique; founding edges, absorbed edges and merged
  // duplicates are nonzero and need no clique of their own.
  for (int64_t e = 0; e < count; e++) nleft += g->edgestate[e] == 0;
  int64_t total = g->ncliques + nleft, nmem = g->cliquebeg[g->ncliques] + 2 * nleft;
  int64_t *st = envalloc<int64_t>(env, static_cast<size_t>(total) + 1);
  int32_t *mem = envalloc<int32_t>(env, static_cast<size_t>(std::max<int64_t>(nmem, 1)));
  double *cw = cweights ? envalloc<double>(env, static_cast<size_t>(std::max<int64_t>(total, 1))) : nullptr;
  if (!st || !mem || (cweights && !cw)) {
    envfreearray(env, st);
    envfreearray(env, mem);
    envfreearray(env, cw);
    cliquegraphfree(env, &g);
    return 10001;
  }
  for (int64_t k = 0; k <= g->ncliques; k++) st[k] = g->cliquebeg[k];
  for (int64_t p = 0; p < g->cliquebeg[g->ncliques]; p++) mem[p] = g->members[p];
  if (cw)
    for (int64_t k = 0; k < g->ncliques; k++) cw[k] = g->cliquewgt[k];
  int64_t k = g->ncliques, p = st[k];
  for (int64_t e = 0; e < count; e++) {
    if (g->edgestate[e] != 0) continue;
    mem[p++] = norm[2 * e];
    mem[p++] = norm[2 * e + 1];
    if (cw) cw[k] = weights[e];
    st[++k] = p;
  }
  charge(counter, 1.0, 2.0 * static_cast<double>(count) + 5.0 * static_cast<double>(total));
  out->ncliques = total;
  if (nsearched) *nsearched = g->ncliques;
  *starts = st;
  *members = mem;
  if (cweights) *cweights = cw;
  cliquegraphfree(env, &g);
  return 0;
}

namespace {

// The type test makes 0 and 1 the only possible values, so unfixed() can split at 0.5 without
// caring about small bound errors.
inline bool isbin(const PresolveModel *pm, int j) {
  return pm->coltype[j] != 'C' && pm->lb[j] >= 0.0 && pm->ub[j] <= 1.0;
}
inline bool unfixed(const PresolveModel *pm, int j) { return pm->lb[j] <= 0.5 && pm->ub[j] >= 0.5; }

// The number of unfixed entries of a row that states pairwise conflicts
// between its unit literals, 0 when it does not qualify; *exact tells
// whether a single literal fits (slack 1), so that the row says nothing
// beyond its conflicts.
int qualifies(const PresolveModel *pm, const Env *env, int r, bool *exact, double *work) {
  *exact = false;
  // Deleted rows carry a negative count and drop out here too. Infinite contributions would leave
  // the activity below without meaning.
  if (pm->rowcnt[r] < 2 || pm->mininf[r] != 0 || pm->maxinf[r] != 0) return 0;
  double s = pm->minrel[r];
  // The slack -s must lie in (0, 1]. Each true literal uses up 1 of it, so two can never hold
  // together. For x - y <= 0 the minimum activity is -1 and s = -1: the literals "x is 1" and "y
  // is 0" exclude each other.
  if (!(s < -env->FeasibilityTol) || s + 1.0 < -1e-10) return 0;
  int k = 0;
  for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    *work += 3;
    int j = z->col;
    // A deleted entry stays linked in its row with column -1.
    if (j < 0) continue;
    if (!isbin(pm, j)) return 0;
    // Fixed columns may have any coefficient, since their share is already part of the minimum
    // activity.
    if (!unfixed(pm, j)) continue;
    if (std::fabs(std::fabs(z->value) - 1.0) > 1e-10) return 0;
    k++;
  }
  if (k < 2) return 0;
  *exact = s + 1.0 <= 1e-9;
  return k;
}

}  // namespace

// Returns 0 with *out still null when the rows offer too little to search, so callers must test
// the graph as well as the code.
int prepsmallcliquegraph(PresolveModel *pm, Env *env, int nrows, const int32_t *rows, CliqueGraph **out) {
  *out = nullptr;
  int n = pm->ncols;
  int32_t *len = envzalloc<int32_t>(env, static_cast<size_t>(std::max(nrows, 1)));
  EnvArrayGuard<int32_t> gl(env, len);
  if (!len) return 10001;
  double paircount[201] = {};
  double work = 0;
  for (int t = 0; t < nrows; t++) {
    int r = rows[t];
    work += 5;
    bool exact;
    int k = qualifies(pm, env, r, &exact, &work);
    if (k == 0) continue;
    // The sign keeps the literal count and the exactness in one number, and 0 stands for a row
    // that does not qualify.
    len[t] = exact ? k : -k;  // negative: no id even with two literals
    if (k <= 200) paircount[k] += 0.5 * k * (k - 1.0);
  }
  prepcharge(pm, work);
  work = 0;
  if (paircount[2] < 10) return 0;
  // Rows of k literals give k(k-1)/2 pairs, so lengths are admitted from the shortest up while the
  // total stays below the limit. With 1000 nonzeros the limit is 12000: two rows of 100 literals
  // (9900 pairs) fit, three (14850) do not, and the cap then stays at 99 or lower.
  double limit = 2.0 * (static_cast<double>(pm->nnz) + 5000.0), total = 0;
  int cap = 0;
  for (int s = 2; s <= 200; s++) {
    if (!(total + paircount[s] < limit)) break;
    total += paircount[s];
    cap = s;
  }
  if (cap < 2) return 0;
  int64_t npairs = static_cast<int64_t>(total);
  int32_t *pairs = envalloc<int32_t>(env, 2 * static_cast<size_t>(std::max<int64_t>(npairs, 1)));
  int32_t *ids = envalloc<int32_t>(env, static_cast<size_t>(std::max<int64_t>(npairs, 1)));
  int32_t *lits = envalloc<int32_t>(env, static_cast<size_t>(cap));
  EnvArrayGuard<int32_t> gp(env, pairs), gi(env, ids), gt(env, lits);
  if (!pairs || !ids || !lits) return 10001;
  int64_t e = 0;
  for (int t = 0; t < nrows; t++) {
    int k = std::abs(len[t]);
    if (k == 0 || k > cap) continue;
    int r = rows[t];
    work += 5;
    int c = 0;
    for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      work += 3;
      if (z->col < 0 || !unfixed(pm, z->col)) continue;
      // Node j stands for column j at 1, node n + j for column j at 0.
      lits[c++] = z->value > 0 ? z->col : n + z->col;
    }
    // Only a two-literal row that says nothing but its conflict may be replaced, so only its pair
    // carries the row index. Pairs of other rows still help to form cliques but enter as covered.
    int32_t id = k == 2 && len[t] > 0 ? r : -1;
    for (int a = 0; a < c; a++)
      for (int b = a + 1; b < c; b++) {
        // Keeping each edge with its lower node gives every conflict a single entry, and makes
        // equal conflicts from different rows meet in one list, where the build merges them.
        pairs[2 * e] = std::min(lits[a], lits[b]);
        pairs[2 * e + 1] = std::max(lits[a], lits[b]);
        ids[e++] = id;
        work += 10;
      }
  }
  prepcharge(pm, work);
  if (e < 3) return 0;
  return cliquegraphbuild(env, out, pm->nrows, n, e, pairs, ids, nullptr, pm->workscale, pm->workcounter);
}

namespace {

// The entries stay linked with column -1 until the lists are compacted. The negative row count is
// what later loops test to skip the row.
void deleterow(PresolveModel *pm, int r) {
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    if (z->col < 0) continue;
    pm->colcnt[z->col]--;
    preppushcol(pm->stacks, z->col);
    z->col = -1;
  }
  pm->rowcnt[r] = -2;
  pm->nrowsdel++;
}

// Fixes every member of the clique beyond the row's own two literals to
// false: the equality makes one of those two true.
int fixmembersfalse(Env *env, PresolveModel *pm, const int32_t *mem, int64_t count) {
  int n = pm->ncols;
  double inf = env->TORV_PAR_INFBOUND;
  for (int64_t t = 0; t < count; t++) {
    int node = mem[t];
    int j = node < n ? node : node - n;
    if (node < n) {
      if (pm->lb[j] > 0.5) {
        pm->verdict[0] = j;
        return 3;
      }
      if (pm->ub[j] >= 0.5)
        if (int rc = prepfixcol(env, pm, j, 1, 0.0, inf)) return rc;
    } else {
      // A node from n upwards is true when its column is 0, so making it false fixes the column at
      // 1.
      if (pm->ub[j] < 0.5) {
        pm->verdict[0] = j;
        return 3;
      }
      if (!(pm->lb[j] > 0.5))
        if (int rc = prepfixcol(env, pm, j, 1, 1.0, inf)) return rc;
    }
  }
  return 0;
}

// Extends '<' row r by the members; the row's activities are recomputed
// whenever its entries or its side change, so that the minimum activity
// follows the side.
int extendrow(Env *env, PresolveModel *pm, int r, const int32_t *mem, int64_t count) {
  int n = pm->ncols;
  bool changed = false;
  for (int64_t t = 0; t < count; t++) {
    int node = mem[t];
    int j = node < n ? node : node - n;
    bool pos = node < n;
    // Bounds are read afresh because an equality row handled earlier may have fixed this column
    // since the graph was built. A member that has become false adds nothing to the row.
    if (unfixed(pm, j)) {
      int failed = 0;
      if (int rc = prepappendnz(env, pm, j, r, nullptr, nullptr, &failed, pos ? 1.0 : -1.0)) return rc;
      if (failed) return 10001;
      preppushcol(pm->stacks, j);
      if (!pos) pm->rhs[r] -= 1.0;
      changed = true;
    } else if ((pos && pm->lb[j] > 0.5) || (!pos && pm->ub[j] < 0.5)) {
      pm->rhs[r] -= 1.0;  // the member is true
      changed = true;
    }
  }
  prepcharge(pm, static_cast<double>(count));
  if (changed) {
    prepcomputeactivity(pm, env, 1, &r);
    preppushrow(pm->stacks, r);
  }
  return 0;
}

}  // namespace

// Runs in a fixed order: build the graph from the changed rows, search it, delete absorbed rows,
// then strengthen the founding rows. With x + y <= 1, x + z <= 1 and y + z <= 1, the first row
// founds the clique, the other two are deleted, and the first becomes x + y + z <= 1.
int prepsmallcliques(PresolveModel *pm, Env *env, WorkTimer *timer) {
  int n = pm->ncols;
  // Literal numbers reach 2n and are held in 32-bit integers.
  if (2.0 * n + 1 > 2e9) return 0;
  int nlist = 0;
  int32_t *list = nullptr;
  prepdirtyrows(pm->stacks, pm, &nlist, &list);
  if (nlist <= 0) return 0;
  CliqueGraph *g = nullptr;
  if (int rc = prepsmallcliquegraph(pm, env, nlist, list, &g)) return rc;
  if (!g) return 0;
  struct Free {
    Env *env;
    CliqueGraph **g;
    ~Free() { cliquegraphfree(env, g); }
  } guard{env, &g};
  int32_t *buffer = envalloc<int32_t>(env, static_cast<size_t>(2 * n) + 1);
  EnvArrayGuard<int32_t> gb(env, buffer);
  if (!buffer) return 10001;
  double lastcheck = pm->workcounter ? pm->workcounter->work : 0;
  for (int u = 0; u + 2 < 2 * n; u++) {
    // Stopping early only means fewer cliques; those already found are complete and are still
    // applied below.
    if (timer && worktimerbudgetspent(timer, pm->workcounter)) break;
    if (pm->workcounter && pm->workcounter->work > lastcheck + 1e7) {
      lastcheck = pm->workcounter->work;
      int stop = presolveprogress(env, pm);
      if (!stop) stop = presolvecheck(env, pm, nullptr);
      // Leaves before any row has been touched, so the cliques found are simply dropped.
      if (pm->steplimit < 0) return 0;
      if (stop) break;
    }
    if (int rc = cliquegraphfind(env, g, buffer, u, pm->workcounter, pm->workscale)) return rc;
  }
  int live = pm->nrows - pm->nrowsdel, removed = 0;
  for (int t = 0; t < nlist; t++) {
    int r = list[t];
    // An absorbed equality stays, because it also demands that one of its literals be true, which
    // no clique row implies.
    if (r < g->idcap && pm->rowcnt[r] >= 0 && pm->sense[r] == '<' && g->edgestate[r] == -1) {
      deleterow(pm, r);
      removed++;
    }
  }
  if (removed > live / 5) prepcompactnzlists(pm, 1);
  for (int t = 0; t < nlist; t++) {
    int r = list[t];
    if (r >= g->idcap || g->edgestate[r] <= 0 || pm->rowcnt[r] < 0) continue;
    int64_t k = g->edgestate[r] - 1;
    // The search puts the ends of the founding edge first in the clique. They are the row's own
    // two literals, so only the members behind them are new to it.
    const int32_t *mem = g->members + g->cliquebeg[k] + 2;
    int64_t count = g->cliquebeg[k + 1] - g->cliquebeg[k] - 2;
    int rc = pm->sense[r] == '=' ? fixmembersfalse(env, pm, mem, count) : extendrow(env, pm, r, mem, count);
    if (rc) return rc;
  }
  return 0;
}

}  // namespace tvk
