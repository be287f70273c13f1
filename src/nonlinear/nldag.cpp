// The expression DAG records and the node operations every DAG pass uses:
// growth and release, find-or-create through the sharing tables, result
// variables and links, parent and child edits with their cross positions,
// the end-of-pass deletion step and the auxiliary columns.
#include "nonlinear/nldag.h"

#include <algorithm>

#include "lp/lp.h"
#include "presolve/prepmodel.h"
#include "presolve/prepstack.h"
#include "runtime/hash.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Builds and edits the expression graph so that both ends of every edge stay in step. A new node
// starts as a detached candidate, is looked up in a sharing table, and is then either stored and
// linked to its children or freed after handing its result variable to the equal node found. Steps
// that can run out of memory reserve their room before anything is written, and removals fill the
// gap with the last entry. Passes call the edit operations on stored nodes and finish with
// nldagendpass, which deletes what lost its last use and relies on order listing children before
// parents.
constexpr int64_t MAXENTRIES = 2000000000;
constexpr int NODE_PARENTCAP = 8;
constexpr int NODE_OUTCAP = 4;
constexpr int TABLE_ENTRIES = 1024;

void charge(double *work, double units, double unit) {
  if (work) *work += units * unit;
}

double scaleof(const PresolveModel *model) { return model ? model->workscale : 1.0; }

// Room for `need` more entries behind `count` in arrays of capacity *cap:
// one and a half times the count, at least what is needed. The capacity is
// updated only when every array grew.
template <class... T> int reserve(Env *env, int count, int need, int32_t *cap, T **...arrays) {
  // The sum is taken in 64 bits, since count + need may pass the range of int.
  if (int64_t{count} + need <= *cap) return 0;
  int64_t want = int64_t{count} + need;
  if (want > MAXENTRIES) return TVK_ERROR_OUT_OF_MEMORY;
  // With count 8 and need 1 this gives max(12, 9) = 12; with count 1 the half step rounds down to
  // 1, so the 2 entries wanted decide.
  int64_t grown = std::min(std::max(int64_t{count} * 3 / 2, want), MAXENTRIES);
  // The fold stops at the first array that cannot grow. Arrays grown before it are then longer
  // than *cap says, which keeps *cap a bound that holds for each of them.
  if (!(envresize(env, arrays, static_cast<size_t>(grown)) && ...)) return TVK_ERROR_OUT_OF_MEMORY;
  *cap = static_cast<int32_t>(grown);
  return 0;
}

// Entry e of parents and parentpos describes one link, so the two lists share a capacity and grow
// together.
int reserveparents(Env *env, NlDagNode *n, int need) {
  return reserve(env, n->nparents, need, &n->parentcap, &n->parents, &n->parentpos);
}
int reservechildren(Env *env, NlDagNode *n, int need) {
  return reserve(env, n->nchildren, need, &n->childcap, &n->children, &n->childpos);
}
int reserveresults(Env *env, NlDagNode *n, int need) {
  return reserve(env, n->nout, need, &n->outcap, &n->outvars, &n->outsense);
}
int reserveroots(Env *env, NlDag *dag, int need) { return reserve(env, dag->nroots, need, &dag->rootcap, &dag->roots); }
int reservelinks(Env *env, NlDag *dag, int need) {
  return reserve(env, dag->nlinks, need, &dag->linkcap, &dag->linkvar, &dag->linkvar2, &dag->linksense);
}

// Node slots grow with order and with the node part of the counters; the
// counters are all zero, so the column part needs no moving.
int reservenodes(Env *env, NlDag *dag, int need) {
  if (int64_t{dag->nnodes} + need <= dag->nodecap) return 0;
  // The new capacity stays in a local until the counters have grown too: nodecap is also the
  // offset of the counters' column part, so raising it early would index past the old array if
  // that resize failed.
  int32_t cap = dag->nodecap;
  if (int rc = reserve(env, dag->nnodes, need, &cap, &dag->nodes, &dag->order)) return rc;
  int64_t oldsize = int64_t{dag->nodecap} + dag->nvars, newsize = int64_t{cap} + dag->nvars;
  if (!envresize(env, &dag->counter, static_cast<size_t>(newsize))) return TVK_ERROR_OUT_OF_MEMORY;
  // Only the tail is new. Going from 4 to 6 nodes with 3 columns, the size goes from 7 to 9 and
  // entries 7 and 8 are cleared.
  std::fill(dag->counter + oldsize, dag->counter + newsize, 0);
  dag->nodecap = cap;
  return 0;
}

// Counters for columns up to ncols.
int reservecountercols(Env *env, NlDag *dag, int ncols) {
  // dag->nvars is left for the caller to raise after success; the old size here is computed from
  // it.
  if (ncols <= dag->nvars) return 0;
  int64_t oldsize = int64_t{dag->nodecap} + dag->nvars, newsize = int64_t{dag->nodecap} + ncols;
  if (!envresize(env, &dag->counter, static_cast<size_t>(newsize))) return TVK_ERROR_OUT_OF_MEMORY;
  std::fill(dag->counter + oldsize, dag->counter + newsize, 0);
  return 0;
}

void freetable(Env *env, HashTable **t) { hashtablefree(env, t); }

int maketables(Env *env, NlDag *dag, int capacity, int nbuckets) {
  // A table without buckets would refuse every insertion.
  nbuckets = std::max(nbuckets, 1);
  // The first failure skips the remaining tables and the cleanup releases those already made, so
  // the DAG ends with all four tables or none.
  int rc = hashtablenew(env, &dag->unarytable, capacity, nbuckets, dag, nldaghashunary, nldagdiffunary);
  if (!rc) rc = hashtablenew(env, &dag->paramtable, capacity, nbuckets, dag, nldaghashparam, nldagdiffparam);
  if (!rc) rc = hashtablenew(env, &dag->binarytable, capacity, nbuckets, dag, nldaghashbinary, nldagdiffbinary);
  if (!rc) rc = hashtablenew(env, &dag->narytable, capacity, nbuckets, dag, nldaghashnary, nldagdiffnary);
  if (rc) nldagfreetables(env, dag);
  return rc;
}

// Link a (sense) b; one between equal columns is written but not counted.
void putlink(NlDag *dag, int a, int b, char sense, bool counted) {
  // The entry is written at nlinks even when it will not be counted, so the caller must have
  // reserved a slot for a link between equal columns as well. The next link overwrites an
  // uncounted one.
  dag->linkvar[dag->nlinks] = a;
  dag->linkvar2[dag->nlinks] = b;
  dag->linksense[dag->nlinks] = sense;
  if (counted) dag->nlinks++;
}

}  // namespace

// ---- Records, growth and release --------------------------------------------

int newnldag(Env *env, NlDag **out, int nodecap, int rootcap, int nvars) {
  *out = nullptr;
  // Zeroed memory lets freenldag take a partly built record: nnodes is 0 and arrays not yet
  // allocated are null.
  NlDag *d = envzalloc<NlDag>(env, 1);
  if (!d) return TVK_ERROR_OUT_OF_MEMORY;
  d->nodecap = std::max(nodecap, 1);
  d->rootcap = d->linkcap = std::max(rootcap, 1);
  d->nvars = std::max(nvars, 0);
  d->zerocol = d->poscol = -1;
  d->nodes = envzalloc<NlDagNode *>(env, static_cast<size_t>(d->nodecap));
  // order, roots and the link arrays need no clearing, because they are read only below norder,
  // nroots and nlinks.
  d->order = envalloc<int32_t>(env, static_cast<size_t>(d->nodecap));
  d->counter = envzalloc<int32_t>(env, static_cast<size_t>(d->nodecap) + static_cast<size_t>(d->nvars));
  d->roots = envalloc<int32_t>(env, static_cast<size_t>(d->rootcap));
  d->linkvar = envalloc<int32_t>(env, static_cast<size_t>(d->linkcap));
  d->linkvar2 = envalloc<int32_t>(env, static_cast<size_t>(d->linkcap));
  d->linksense = envalloc<char>(env, static_cast<size_t>(d->linkcap));
  bool ok = d->nodes && d->order && d->counter && d->roots && d->linkvar && d->linkvar2 && d->linksense;
  if (!ok || maketables(env, d, TABLE_ENTRIES, nextprime(d->nodecap))) {
    freenldag(env, &d);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  *out = d;
  return 0;
}

int nldagnewnode(Env *env, NlDagNode **out, int kind, char sense, int column, int fromfunc, int childcap,
                 double param) {
  *out = nullptr;
  NlDagNode *n = envzalloc<NlDagNode>(env, 1);
  if (!n) return TVK_ERROR_OUT_OF_MEMORY;
  // The node has no id until nldaginsertnode stores it; until then the caller owns it.
  n->id = -1;
  n->kind = kind;
  n->lb = -1e30;
  n->ub = 1e30;
  n->param = param;
  n->rootpos = -1;
  n->fromfunc = fromfunc;
  // From count 0 the growth rule yields exactly the amount asked for, max(0, 8) = 8 parents here
  // and 4 results below.
  int rc = reserveparents(env, n, NODE_PARENTCAP);
  if (!rc) rc = reserveresults(env, n, NODE_OUTCAP);
  if (!rc && childcap > 0) rc = reservechildren(env, n, childcap);
  if (rc) {
    freenldagnode(env, &n);
    return rc;
  }
  // Without a column the sense is dropped and the node has no result variable.
  if (column >= 0) {
    n->outvars[0] = column;
    n->outsense[0] = static_cast<signed char>(sense);
    n->nout = 1;
  }
  *out = n;
  return 0;
}

// The last three arguments are flags, not amounts: any nonzero value makes room for one entry.
int nldagnodegrow(Env *env, NlDagNode *node, int parents, int children, int results) {
  int rc = parents ? reserveparents(env, node, 1) : 0;
  if (!rc && children) rc = reservechildren(env, node, 1);
  if (!rc && results) rc = reserveresults(env, node, 1);
  return rc;
}

int nldaggrow(Env *env, NlDag *dag, int nodes, int roots, int links) {
  int rc = nodes ? reservenodes(env, dag, 1) : 0;
  if (!rc && roots) rc = reserveroots(env, dag, 1);
  if (!rc && links) rc = reservelinks(env, dag, 1);
  return rc;
}

// Releases the node's own arrays only. Entries that other nodes hold for it stay behind, so this
// suits detached nodes or the release of the whole DAG.
void freenldagnode(Env *env, NlDagNode **node) {
  NlDagNode *n = *node;
  if (!n) return;
  envfree(env, n->outvars);
  envfree(env, n->outsense);
  envfree(env, n->parents);
  envfree(env, n->parentpos);
  envfree(env, n->children);
  envfree(env, n->childpos);
  envfreep(env, node);
}

void freenldag(Env *env, NlDag **dag) {
  NlDag *d = *dag;
  if (!d) return;
  // nodes can be null when newnldag gives up halfway. Deleted nodes still occupy their slots and
  // are released here with the others.
  if (d->nodes)
    for (int i = 0; i < d->nnodes; i++) freenldagnode(env, &d->nodes[i]);
  envfree(env, d->nodes);
  envfree(env, d->roots);
  envfree(env, d->linkvar);
  envfree(env, d->linkvar2);
  envfree(env, d->linksense);
  envfree(env, d->order);
  envfree(env, d->counter);
  nldagfreetables(env, d);
  envfreep(env, dag);
}

void nldagfreetables(Env *env, NlDag *dag) {
  freetable(env, &dag->unarytable);
  freetable(env, &dag->paramtable);
  freetable(env, &dag->binarytable);
  freetable(env, &dag->narytable);
}

// The new tables are empty: nodes already in the DAG are not found until they are inserted. If
// this fails the tables are gone, and later find-or-create calls make a new node each time.
int nldagresettables(Env *env, NlDag *dag) {
  nldagfreetables(env, dag);
  return maketables(env, dag, dag->nnodes, nextprime(dag->nnodes));
}

// ---- Finding and making nodes -----------------------------------------------

int nldaginsertnode(Env *env, NlDag *dag, NlDagNode **node, HashTable *table, int *outid, int hasout) {
  *outid = -1;
  NlDagNode *n = *node;
  // Room for the slot and the root entry comes before the table is touched, so nothing can fail
  // once the id has been inserted.
  int rc = nldaggrow(env, dag, 1, hasout, 0);
  if (rc) {
    freenldagnode(env, node);
    return rc;
  }
  int id = dag->nnodes;
  dag->nodes[id] = n;  // the tables read the candidate under its tentative id
  if (table) {
    int e = hashtablefind(table, id, nullptr);
    if (e == HASH_NOTFOUND) rc = hashtableinsert(env, table, id);
    // Both an equal node and a failed insertion end here. The slot is emptied again and nnodes was
    // never raised, so the tentative id is free for the next candidate.
    if (e != HASH_NOTFOUND || rc) {
      dag->nodes[id] = nullptr;
      // Passing entry 0 is enough because a detached node holds at most one result variable. The
      // equal node may gain a root entry or links from it.
      if (!rc && hasout) rc = nldagaddoutvar(env, dag, dag->nodes[e], n->outvars[0], static_cast<char>(n->outsense[0]));
      freenldagnode(env, node);
      if (!rc) *outid = e;
      return rc ? TVK_ERROR_OUT_OF_MEMORY : 0;
    }
  }
  n->id = id;
  n->state = NLDAG_LIVE;
  // Bounds set on the detached node are discarded; a caller that knows tighter ones sets them
  // after insertion.
  n->lb = -1e30;
  n->ub = 1e30;
  n->rootpos = -1;
  // hasout must agree with nout > 0, since this flag alone decides whether the node is listed in
  // roots.
  if (hasout) {
    n->rootpos = dag->nroots;
    dag->roots[dag->nroots++] = id;
  }
  dag->nnodes++;
  dag->kindcount[n->kind]++;
  *node = nullptr;
  *outid = id;
  return 0;
}

namespace {

// Room in each node child's parent list for every slot the candidate holds
// it in, so that linking a new node cannot fail after its insertion.
int reserveparentsof(Env *env, NlDag *dag, const NlDagNode *n) {
  // The node part of counter tallies how often each child occurs, so a child is reserved for once
  // with its full count. For children {5, 5}, c[5] reaches 2, room for 2 parents is made at the
  // first slot, and the second slot sees 0 and is skipped.
  int32_t *c = dag->counter;
  for (int k = 0; k < n->nchildren; k++)
    if (n->children[k] >= 0) c[n->children[k]]++;
  int rc = 0;
  for (int k = 0; k < n->nchildren; k++) {
    int child = n->children[k];
    if (child < 0 || c[child] == 0) continue;
    // After an error the loop keeps running without reserving, because every counter it raised
    // must return to zero.
    if (!rc) rc = reserveparents(env, dag->nodes[child], c[child]);
    c[child] = 0;
  }
  return rc;
}

// Find-or-create of a candidate whose children are set; a new node is
// appended to its node children's parents. *linked counts those links.
int findorcreate(Env *env, NlDag *dag, NlDagNode **cand, HashTable *table, int hasout, int *outid, int *linked) {
  *linked = 0;
  *outid = -1;
  if (int rc = reserveparentsof(env, dag, *cand)) {
    freenldagnode(env, cand);
    return rc;
  }
  // The returned id does not tell a found node from a new one, so the node count does. A found
  // node already has its parent entries, and linking again would duplicate them.
  int before = dag->nnodes;
  int rc = nldaginsertnode(env, dag, cand, table, outid, hasout);
  if (rc || dag->nnodes == before) return rc;
  // The candidate pointer was handed over and is null by now, so the node is read back through its
  // id.
  NlDagNode *n = dag->nodes[*outid];
  for (int k = 0; k < n->nchildren; k++) {
    if (n->children[k] < 0) continue;
    NlDagNode *c = dag->nodes[n->children[k]];
    // One parent entry is added per slot: in a product of a node with itself the child lists the
    // same parent twice, with slots 0 and 1.
    c->parents[c->nparents] = n->id;
    nldagsetpos(n, c, c->nparents++, k);
    ++*linked;
  }
  return 0;
}

// A candidate over the given children.
int candidate(Env *env, NlDagNode **out, int kind, char sense, int column, int fromfunc, double param,
              const int32_t *children, int count) {
  // On failure nldagnewnode has already freed the node, so there is nothing to release here.
  int rc = nldagnewnode(env, out, kind, sense, column, fromfunc, count, param);
  if (rc) return rc;
  for (int k = 0; k < count; k++) {
    (*out)->children[k] = children[k];
    (*out)->childpos[k] = -1;
  }
  (*out)->nchildren = count;
  return 0;
}

}  // namespace

int nldagunary(Env *env, PresolveModel *model, NlDag *dag, int kind, char sense, int column, int child,
               int withparam, double param, int fromfunc, int *outid, double *work) {
  *outid = -1;
  // A power of a base that is not positive has no real value over a range.
  if (withparam && kind == NLDAG_EXPA && !(param > 0)) return TVK_INFEASIBLE;
  NlDagNode *n = nullptr;
  const int32_t kids[1] = {child};
  if (int rc = candidate(env, &n, kind, sense, column, fromfunc, param, kids, 1)) return rc;
  int linked = 0;
  // column >= 0 is the same test nldagnewnode applies, which keeps hasout in agreement with the
  // result variable stored.
  int rc = findorcreate(env, dag, &n, withparam ? dag->paramtable : dag->unarytable, column >= 0, outid, &linked);
  // Only new links to node children are charged; an equal node found, or a column child, adds
  // nothing.
  charge(work, 4.0 * linked, scaleof(model));
  return rc;
}

int nldagbinary(Env *env, PresolveModel *model, NlDag *dag, int kind, char sense, int column, int child1,
                int child2, int *outid, double *work) {
  *outid = -1;
  NlDagNode *n = nullptr;
  // The children are stored in the order given, which DIVIDE and POWVV depend on.
  const int32_t kids[2] = {child1, child2};
  if (int rc = candidate(env, &n, kind, sense, column, 0, 0.0, kids, 2)) return rc;
  int linked = 0;
  int rc = findorcreate(env, dag, &n, dag->binarytable, column >= 0, outid, &linked);
  charge(work, 4.0 * linked, scaleof(model));
  return rc;
}

int nldagnary(Env *env, PresolveModel *model, NlDag *dag, int kind, char sense, int column, const int32_t *children,
              int count, int *outid, double *work) {
  *outid = -1;
  double unit = scaleof(model);
  charge(work, count, unit);
  // Over one child the node reads as a one-child node with the identity of
  // its kind, and is shared with those.
  double param = count == 1 && kind == NLDAG_MULTIPLY ? 1.0 : 0.0;
  NlDagNode *n = nullptr;
  if (int rc = candidate(env, &n, kind, sense, column, 0, param, children, count)) return rc;
  HashTable *table = nullptr;
  nldagtablefor(dag, &table, kind, count);
  int before = dag->nnodes, linked = 0;
  int rc = findorcreate(env, dag, &n, table, column >= 0, outid, &linked);
  // A new node over 3 children costs 3 + 7 = 10 units in all, one that was found only the first 3.
  if (!rc && dag->nnodes > before) charge(work, 2.0 * count + 1, unit);
  return rc;
}

// The factor is the param of a one-child product, so scaling the same child twice by an equal
// factor can share one node. With column -1 the '=' is never stored.
int nldagscale(Env *env, PresolveModel *model, NlDag *dag, int child, int *outid, double *work, double factor) {
  return nldagunary(env, model, dag, NLDAG_MULTIPLY, '=', -1, child, 1, factor, 0, outid, work);
}

// ---- Result variables and links ---------------------------------------------

int nldagaddoutvar(Env *env, NlDag *dag, NlDagNode *node, int column, char sense) {
  // A node holds either a single '=' entry or inequalities only, so entry 0 shows whether its
  // value is pinned to a column. The branches below keep that rule.
  bool pinned = node->nout > 0 && node->outsense[0] == '=';
  // A pinned node turns the new entry into one link; a new '=' on an unpinned node turns each of
  // its present entries into a link.
  int links = pinned ? 1 : (sense == '=' ? node->nout : 0);
  int rc = reserveresults(env, node, 1);
  if (!rc) rc = reservelinks(env, dag, links);
  if (!rc && node->nout == 0) rc = reserveroots(env, dag, 1);
  if (rc) return rc;
  if (node->nout == 0) {
    node->outvars[0] = column;
    node->outsense[0] = static_cast<signed char>(sense);
    node->nout = 1;
    node->rootpos = dag->nroots;
    dag->roots[dag->nroots++] = node->id;
  } else if (pinned) {
    // If column 7 equals the node, adding (3, '=') records 3 = 7 and makes 3 the representative,
    // while adding (9, '<') records 9 < 7 and leaves 7 in place. Adding column 7 again relates it
    // to itself and is not counted.
    int y0 = node->outvars[0];
    putlink(dag, column, y0, sense, column != y0);
    // The smallest column of an equation represents the node.
    if (sense == '=' && column < y0) node->outvars[0] = column;
  } else if (sense == '=') {
    // With entries (4, '<') and (6, '>'), adding (2, '=') records 4 < 2 and 6 > 2, and the node
    // keeps only (2, '='). Its place in roots does not change.
    for (int k = 0; k < node->nout; k++)
      putlink(dag, node->outvars[k], column, static_cast<char>(node->outsense[k]), node->outvars[k] != column);
    node->outvars[0] = column;
    node->outsense[0] = '=';
    node->nout = 1;
  } else {
    node->outvars[node->nout] = column;
    node->outsense[node->nout] = static_cast<signed char>(sense);
    node->nout++;
  }
  return 0;
}

int nldagmoveout(Env *env, NlDag *dag, NlDagNode *node, int target, double *work, double unit) {
  // Moving onto itself must stop here, because the final unroot would erase the result variables.
  if (target == node->id) return 0;
  if (target >= 0) {
    NlDagNode *t = dag->nodes[target];
    // The target's own entries may turn into links once, then every moved
    // entry makes at most one: with this room no step below can fail.
    int rc = reserveresults(env, t, node->nout);
    if (!rc) rc = reservelinks(env, dag, t->nout + node->nout);
    if (!rc) rc = reserveroots(env, dag, 1);
    for (int k = 0; k < node->nout && !rc; k++) {
      rc = nldagaddoutvar(env, dag, t, node->outvars[k], static_cast<char>(node->outsense[k]));
      charge(work, 7, unit);
    }
    if (rc) return rc;
  } else {
    // The node's value equals a column: target -5 stands for column 3, so each result y becomes
    // the link y (sense) 3.
    if (int rc = reservelinks(env, dag, node->nout)) return rc;
    for (int k = 0; k < node->nout; k++)
      putlink(dag, node->outvars[k], -target - 2, static_cast<char>(node->outsense[k]), true);
    charge(work, 5.0 * node->nout, unit);
  }
  // This comes last because it resets nout, which the loops above still read.
  nldagunroot(dag, node);
  return 0;
}

// The last entry takes the freed position, so a caller walking the list must look at the same
// position again or walk from the end.
void nldagdropout(NlDag *dag, int nodeid, int position, double *work, double unit) {
  NlDagNode *n = dag->nodes[nodeid];
  int last = n->nout - 1;
  if (position != last) {
    n->outvars[position] = n->outvars[last];
    n->outsense[position] = n->outsense[last];
    charge(work, 4, unit);
  }
  n->nout = last;
  if (last == 0) nldagunroot(dag, n);
}

void nldagunroot(NlDag *dag, NlDagNode *node) {
  int p = node->rootpos;
  // rootpos is not reset when a node leaves roots, so it can be stale. The entry is removed only
  // if roots still names this node there.
  if (p >= 0 && p < dag->nroots && dag->roots[p] == node->id) {
    // The last root fills the gap: removing node 4 from {4, 7, 9} leaves {9, 7}, and node 9 gets
    // rootpos 0. When the node is itself last, these writes change nothing that counts.
    int moved = dag->roots[--dag->nroots];
    dag->roots[p] = moved;
    dag->nodes[moved]->rootpos = p;
  }
  node->nout = 0;
}

// ---- Parents and children -----------------------------------------------------

int nldagaddparent(Env *env, NlDagNode *node, int parentid) {
  if (int rc = reserveparents(env, node, 1)) return rc;
  node->parents[node->nparents] = parentid;
  // -1 marks a link with only one side written. nldagsetpos has to complete it before calls such
  // as nldagdropparent use the position as an index.
  node->parentpos[node->nparents] = -1;
  node->nparents++;
  return 0;
}

int nldagaddchild(Env *env, NlDagNode *node, int childid) {
  if (int rc = reservechildren(env, node, 1)) return rc;
  node->children[node->nchildren] = childid;
  // The child's parent list is not touched. For a column child -1 is the final value; a node child
  // still needs its parent entry and nldagsetpos.
  node->childpos[node->nchildren] = -1;
  node->nchildren++;
  return 0;
}

// Afterwards childpos[slot] of the parent and parentpos[index] of the child name each other. This
// pair lets an entry be moved or dropped without searching either list.
void nldagsetpos(NlDagNode *parent, NlDagNode *child, int index, int slot) {
  parent->childpos[slot] = index;
  child->parentpos[index] = slot;
}

int nldagsetchild(Env *env, NlDag *dag, int nodeid, int newchild, int slot) {
  NlDagNode *p = dag->nodes[nodeid];
  if (newchild >= 0) {
    NlDagNode *c = dag->nodes[newchild];
    // Growth comes before any write, so on failure the slot still names its former child.
    if (int rc = reserveparents(env, c, 1)) return rc;
    c->parents[c->nparents] = nodeid;
    nldagsetpos(p, c, c->nparents++, slot);
  } else {
    p->childpos[slot] = -1;
  }
  p->children[slot] = newchild;
  return 0;
}

void nldagdropparent(NlDag *dag, NlDagNode *parent, int childid, int slot, double *work, double unit) {
  // Columns keep no parent lists, so there is nothing to drop.
  if (childid < 0) return;
  NlDagNode *c = dag->nodes[childid];
  // parent->children[slot] keeps naming the child; the caller must overwrite the slot or retire
  // the parent.
  int idx = parent->childpos[slot], last = c->nparents - 1;
  if (idx != last) {
    c->parents[idx] = c->parents[last];
    c->parentpos[idx] = c->parentpos[last];
    // The entry moved into the gap belongs to some other slot, possibly of the same parent, and
    // that slot must learn its new index. With 3 entries and idx 0, entry 2 moves to 0 and its
    // parent's childpos becomes 0.
    dag->nodes[c->parents[idx]]->childpos[c->parentpos[idx]] = idx;
    charge(work, 7, unit);
  }
  c->nparents = last;
}

void nldagswapparents(NlDag *dag, NlDagNode *node, int a, int b, double *work, double unit) {
  // A negative b means there is no entry to swap with.
  if (b < 0 || a == b) return;
  std::swap(node->parents[a], node->parents[b]);
  std::swap(node->parentpos[a], node->parentpos[b]);
  // The positions are repaired after both swaps, from the entries as they now stand. If one parent
  // owns both entries, two different slots are updated.
  dag->nodes[node->parents[a]]->childpos[node->parentpos[a]] = a;
  dag->nodes[node->parents[b]]->childpos[node->parentpos[b]] = b;
  charge(work, 12, unit);
}

namespace {

// Entries of `to` are left out because nldagmoveparents leaves them in place.
int movingparents(const NlDagNode *from, int to) {
  int moving = 0;
  for (int e = 0; e < from->nparents; e++) moving += from->parents[e] != to;
  return moving;
}

}  // namespace

int nldagmoveparents(Env *env, NlDag *dag, int from, int to, double *work, double unit) {
  if (from == to) return 0;
  NlDagNode *f = dag->nodes[from], *t = dag->nodes[to];
  // This is the only step that can fail, and it precedes the first change.
  if (int rc = reserveparents(env, t, movingparents(f, to))) return rc;
  // kept never passes e, so compacting the list in place does not overwrite entries still to be
  // read. Moving node 2 with parents {5, 8, 5} to node 8 gives node 8 two entries for 5 and leaves
  // node 2 with {8}. dag->order is not adjusted.
  int kept = 0;
  for (int e = 0; e < f->nparents; e++) {
    int pid = f->parents[e], slot = f->parentpos[e];
    NlDagNode *p = dag->nodes[pid];
    if (pid == to) {
      // The target itself keeps `from` as its child: moving that entry
      // would make the target its own child.
      f->parents[kept] = pid;
      nldagsetpos(p, f, kept++, slot);
    } else {
      p->children[slot] = to;
      t->parents[t->nparents] = pid;
      nldagsetpos(p, t, t->nparents++, slot);
    }
  }
  // Charged before nparents shrinks, so kept entries count as well.
  charge(work, 4.0 * f->nparents, unit);
  f->nparents = kept;
  return 0;
}

int nldagreplacenode(Env *env, NlDag *dag, NlDagNode *node, int target, double *work, double unit) {
  // The target must be a node id here; the column targets nldagmoveout accepts would index outside
  // nodes.
  NlDagNode *t = dag->nodes[target];
  // Room first, so that the parents move once the result variables did.
  if (int rc = reserveparents(env, t, movingparents(node, target))) return rc;
  if (int rc = nldagmoveout(env, dag, node, target, work, unit)) return rc;
  if (int rc = nldagmoveparents(env, dag, node->id, target, work, unit)) return rc;
  // The target's former bounds are overwritten, not intersected with the new ones.
  t->lb = node->lb;
  t->ub = node->ub;
  return 0;
}

// ---- End of a pass and columns ----------------------------------------------

namespace {

// Deletes a live node left without parents and result variables; its node
// children lose its parent entries.
void deleteifunused(NlDag *dag, NlDagNode *n, double *work, double unit) {
  // Fixed nodes are passed over too; the state test keeps them out of ndeleted.
  if (n->state != NLDAG_LIVE || n->nparents > 0 || n->nout > 0) return;
  n->state = NLDAG_DELETED;
  dag->ndeleted++;
  charge(work, n->nchildren, unit);
  // The deleted node keeps its own child list; only the children's side of each link goes, which
  // may leave a child unused in turn.
  for (int k = 0; k < n->nchildren; k++) nldagdropparent(dag, n, n->children[k], k, work, unit);
}

}  // namespace

int nldagendpass(Env *, NlDag *dag, const int32_t *neworder, int length, int changes, const char *, double *work,
                 double unit) {
  // Without changes a new order passed in is ignored as well.
  if (changes < 1) return 0;
  // A pass may have rebuilt dag->order in place and pass that array; it must then have set norder
  // itself, since length is not used.
  if (neworder && neworder != dag->order) {
    std::copy(neworder, neworder + length, dag->order);
    dag->norder = length;
    charge(work, 0.5 * length, unit);
  }
  int len = dag->norder;
  // Parents follow their children in order, so a chain that loses its last
  // parent goes in this one walk.
  for (int i = len - 1; i >= 0; i--) deleteifunused(dag, dag->nodes[dag->order[i]], work, unit);
  charge(work, 2.0 * (len + 1), unit);
  int kept = 0;
  for (int i = 0; i < len; i++) {
    const NlDagNode *n = dag->nodes[dag->order[i]];
    // Compaction in place works because kept never exceeds i. Fixed nodes leave order and
    // kindcount here like deleted ones, but all keep their slot in nodes.
    if (n->state == NLDAG_LIVE) dag->order[kept++] = n->id;
    else dag->kindcount[n->kind]--;
  }
  dag->norder = kept;
  charge(work, 2.0 * len + kept, unit);
  return 0;
}

namespace {

// The auxiliary column in *slot, made once; *made tells a new one.
int auxcolumn(Env *env, PresolveModel *model, NlDag *dag, int32_t *slot, int *column, bool *made) {
  *made = false;
  if (*slot >= 0) {
    *column = *slot;
    return 0;
  }
  if (int rc = prepgrowcols(env, model, 1)) return rc;
  // The column just added is the last one of the model.
  int j = model->ncols - 1;
  // The model may have gained columns the DAG has not seen: with nvars 10 and the new column at
  // index 13, the DAG now knows 14.
  int known = std::max(dag->nvars + 1, j + 1);
  // On failure the model keeps a column that nothing uses.
  if (int rc = reservecountercols(env, dag, known)) return rc;
  // nvars rises only once the counters cover it, because it is part of their size. The stack push
  // and *slot also wait until no step can fail.
  dag->nvars = known;
  if (model->stacks) preppushcol(model->stacks, j);
  *slot = j;
  *column = j;
  *made = true;
  return 0;
}

void flagcols(const NlDag *dag, int32_t *colflags, bool set, double *work, double unit) {
  double units = 0;
  for (int i = 0; i < dag->norder; i++) {
    const NlDagNode *n = dag->nodes[dag->order[i]];
    units += 2;
    for (int k = 0; k < n->nchildren; k++) {
      int c = n->children[k];
      // Node children need no flag of their own; column children decode as -c - 2, so -2 is column
      // 0.
      if (c >= 0) continue;
      if (set) colflags[-c - 2] |= PCF_NONLINEAR;
      else colflags[-c - 2] &= ~PCF_NONLINEAR;
      units += 2;
    }
    for (int k = 0; k < n->nout; k++) {
      if (set) colflags[n->outvars[k]] |= PCF_NONLINEAR;
      else colflags[n->outvars[k]] &= ~PCF_NONLINEAR;
      units += 2;
    }
  }
  charge(work, units, unit);
}

}  // namespace

int nldagzerocol(Env *env, PresolveModel *model, NlDag *dag, int *column) {
  bool made = false;
  int rc = auxcolumn(env, model, dag, &dag->zerocol, column, &made);
  // The bound is written only when the column is made, so a later call returns it with whatever
  // bounds it has by then.
  if (made) model->ub[*column] = 0.0;
  return rc;
}

int nldagposcol(Env *env, PresolveModel *model, NlDag *dag, int *column) {
  bool made = false;
  int rc = auxcolumn(env, model, dag, &dag->poscol, column, &made);
  if (made) model->lb[*column] = 1e-10;
  return rc;
}

void nldagmarkcols(const NlDag *dag, int32_t *colflags, double *work, double unit) {
  flagcols(dag, colflags, true, work, unit);
}

// Only nodes still in order are visited, so columns used solely by nodes already dropped from it
// keep their flag. A flag is cleared whoever set it.
void nldagunmarkcols(const NlDag *dag, int32_t *colflags, double *work, double unit) {
  flagcols(dag, colflags, false, work, unit);
}

}  // namespace tvk
