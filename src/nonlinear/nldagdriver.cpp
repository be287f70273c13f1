// The driver of the expression-DAG presolve and its clean-up passes.
#include "nonlinear/nldagdriver.h"

#include <cstdint>

#include "env/env.h"
#include "nonlinear/nldag.h"
#include "nonlinear/nldagcoef.h"
#include "nonlinear/nldageq.h"
#include "nonlinear/nldagfunc.h"
#include "nonlinear/nldagprep.h"
#include "nonlinear/nldagprop.h"
#include "nonlinear/nldagsimpl.h"
#include "presolve/prepmodel.h"
#include "runtime/hash.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Runs the rewrite passes over the expression DAG in the fixed order of two tables, then tidies
// the node array. rewritenldag makes one cycle under the parameter switches and, at level 2 or
// more, goes on to the second table; presolvenldagadv reworks the root constraints, propagates and
// then repeats forced cycles. The passes add to a shared change counter, which decides whether a
// clean-up is worth its cost. pm->nldag is tested again between passes, so a pass may leave it
// null. A nonzero status ends the run at once.
constexpr int COMPACT_MIN_NODES = 10000;
// Bounds the forced cycles, since one cycle's rewrites can open up work for the next.
constexpr int MAX_ADV_CYCLES = 3;

void charge(double *work, double units) {
  if (work) *work += units;
}

using PassFn = int (*)(Env *, PresolveModel *, int *, WorkCounter *);

// A pass that charges a plain work double, run with the presolve's counter.
template <int (*F)(Env *, PresolveModel *, int *, double *)>
int withwork(Env *env, PresolveModel *pm, int *counter, WorkCounter *work) {
  // Without a counter the pass gets a null pointer, which charge accepts, instead of the address
  // of a member of a null object.
  return F(env, pm, counter, work ? &work->work : nullptr);
}

// The kinds a simplification sub-pass needs in the DAG to run.
bool has(const NlDag *d, int kind) { return d->kindcount[kind] > 0; }

// The gate reads the DAG's kind counts just before its pass runs, so it sees what earlier passes
// of the same cycle did. Passes must therefore keep kindcount current.
struct SubPass {
  PassFn run;
  int32_t Env::*param;
  bool (*gate)(const NlDag *);
};

bool always(const NlDag *) { return true; }
// A cheap necessary test: nested nodes of one kind need at least two of that kind. One PLUS and
// one POW give false; two unrelated PLUS nodes give true, and the pass then has to look for
// itself.
bool chains(const NlDag *d) {
  for (int k : {NLDAG_PLUS, NLDAG_MULTIPLY, NLDAG_POW, NLDAG_DIVIDE})
    if (d->kindcount[k] >= 2) return true;
  return false;
}
bool plusormult(const NlDag *d) { return has(d, NLDAG_PLUS) || has(d, NLDAG_MULTIPLY); }
bool multandplus(const NlDag *d) { return has(d, NLDAG_MULTIPLY) && has(d, NLDAG_PLUS); }
bool divideandplus(const NlDag *d) { return has(d, NLDAG_DIVIDE) && has(d, NLDAG_PLUS); }
bool divideandprod(const NlDag *d) {
  return has(d, NLDAG_DIVIDE) && (has(d, NLDAG_MULTIPLY) || has(d, NLDAG_POW));
}
bool powandprod(const NlDag *d) { return has(d, NLDAG_POW) && (has(d, NLDAG_MULTIPLY) || has(d, NLDAG_DIVIDE)); }
bool divide(const NlDag *d) { return has(d, NLDAG_DIVIDE); }

// Rows 1 to 9 of a cycle; the closing fixings run under row 9's switch.
const SubPass CYCLE[] = {
    {withwork<fixnldagnodes>, &Env::TORV_PAR_NLDAGFIXINGS, always},
    {removeneutralops, &Env::TORV_PAR_NLDAGREMNEUTRAL, always},
    {removenldagchains, &Env::TORV_PAR_NLDAGREMCHAINS, chains},
    {simplifyplusmult, &Env::TORV_PAR_NLDAGSIMPLPLUSMULT, plusormult},
    {pullmultsintosums, &Env::TORV_PAR_NLDAGDISTMULTCONST, multandplus},
    {splitdividesum, &Env::TORV_PAR_NLDAGSIMPLDIVIDESUM, divideandplus},
    {pulloutdivide, &Env::TORV_PAR_NLDAGPULLOUTDIVIDE, divideandprod},
    {negpowstodivide, &Env::TORV_PAR_NLDAGNPOWDIVIDE, powandprod},
    {withwork<cancelcommonfactors>, &Env::TORV_PAR_NLDAGSIMPLDIVIDEPROD, divide},
};

// The passes of a full rewrite after the first cycle, in order; the
// recognition step runs whatever its switch.
struct RewritePass {
  PassFn run;
  int32_t Env::*param;  // null: always
};

const RewritePass REWRITES[] = {
    {recognizenldag, nullptr},
    {expandpolys, &Env::TORV_PAR_NLDAGEXPANDPOLY},
    {withwork<adjustcoefsprep>, &Env::TORV_PAR_NLDAGCOEFIMPROV},
    {withwork<adjustnldagcoefs>, &Env::TORV_PAR_NLDAGCOEFIMPROV},
    {flattenlogs, &Env::TORV_PAR_NLDAGFLATTENLOG},
    {flattenexps, &Env::TORV_PAR_NLDAGFLATTENEXP},
    {withwork<reformsignomials>, &Env::TORV_PAR_NLDAGSIGREFORM},
    {standardizesincos, &Env::TORV_PAR_NLDAGSTANDSINCOS},
    {findsin2cos2, &Env::TORV_PAR_NLDAGFINDSIN2COS2},
};

int cleanup(Env *env, PresolveModel *pm, WorkCounter *work) {
  // Compaction goes first so that the merge has its final ids to work with. Nodes the merge
  // deletes keep their slots until a later compaction.
  if (int rc = compactnldag(env, pm->nldag, pm->workscale, workfield(work))) return rc;
  return mergenldagduplicates(env, pm->nldag, pm->workscale, workfield(work));
}

// Frees the nodes that are not live and gives the live ones consecutive
// ids in their old order. A node that is fixed but still the child of a
// live node is kept, so that no child refers to a freed node.
bool referenced(const NlDag *dag, const NlDagNode *n) {
  for (int k = 0; k < n->nparents; k++)
    if (dag->nodes[n->parents[k]]->state == NLDAG_LIVE) return true;
  return false;
}

// A negative child is a column, not a node, and columns are not renumbered: column 3, coded as -(3
// + 2) = -5, stays -5.
int32_t remap(const int32_t *map, int32_t id) { return id >= 0 ? map[id] : id; }

}  // namespace

int simplifynldag(Env *env, PresolveModel *pm, int *counter, int force, WorkCounter *work) {
  for (const SubPass &p : CYCLE) {
    if (!pm->nldag) return 0;
    // force overrides the parameter but not the gate, so a forced cycle still skips passes with
    // nothing to work on.
    if ((force || env->*p.param) && p.gate(pm->nldag))
      if (int rc = p.run(env, pm, counter, work)) return rc;
  }
  // The closing fixings have no gate: they run even when the DAG holds no DIVIDE and row 9 itself
  // was skipped.
  if (!pm->nldag || !(force || env->TORV_PAR_NLDAGSIMPLDIVIDEPROD)) return 0;
  return withwork<fixnldagnodes>(env, pm, counter, work);
}

int rewritenldag(Env *env, PresolveModel *pm, WorkCounter *work) {
  if (env->TORV_PAR_PRENL == 0 || !pm->nldag) return 0;
  int changes = 0;
  if (int rc = simplifynldag(env, pm, &changes, 0, work)) return rc;
  if (env->TORV_PAR_PRENL >= 2) {
    for (const RewritePass &p : REWRITES) {
      if (!pm->nldag) break;
      if (p.param && !(env->*p.param)) continue;
      if (int rc = p.run(env, pm, &changes, work)) return rc;
    }
  }
  // changes covers the first cycle and the second table together, so one rewrite in either is
  // enough for a clean-up.
  if (changes < 1 || !pm->nldag) return 0;
  return cleanup(env, pm, work);
}

int presolvenldagadv(Env *env, PresolveModel *pm, WorkCounter *work) {
  if (env->TORV_PAR_PRENL <= 1 || env->TORV_PAR_NLDAGMANIPEQ == 0 || !pm->nldag) return 0;
  int changes = 0;
  if (int rc = manipulatenldageqs(env, pm, &changes, work)) return rc;
  if (changes <= 0) return 0;
  if (int rc = propagatenldag(env, pm, work)) return rc;
  for (int cycle = 0; cycle < MAX_ADV_CYCLES && pm->nldag; cycle++) {
    // Counted afresh per cycle, so the loop stops after the first cycle that rewrites nothing.
    int changed = 0;
    if (int rc = simplifynldag(env, pm, &changed, 1, work)) return rc;
    if (changed <= 0) break;
  }
  if (!pm->nldag) return 0;
  // Reached even if the cycles changed nothing, because the root constraints were already
  // rewritten.
  return cleanup(env, pm, work);
}

int flushnldagpairs(Env *env, PresolveModel *pm, WorkCounter *work) { return nldaglinkrows(env, pm, work); }

int compactnldag(Env *env, NlDag *dag, double scale, double *work) {
  int n = dag->nnodes;
  // The size test comes first and also keeps n = 0 out of the division. With 12000 nodes, 6000
  // deleted ones trigger compaction and 5999 do not.
  if (n < COMPACT_MIN_NODES || static_cast<double>(dag->ndeleted) / n < 0.5) return 0;
  int32_t *map = envalloc<int32_t>(env, static_cast<size_t>(n));
  if (!map) return TVK_ERROR_OUT_OF_MEMORY;
  // The tables hold node ids, which are about to change. The map is allocated before this, so
  // running out of memory leaves the DAG untouched.
  nldagfreetables(env, dag);
  int kept = 0;
  for (int id = 0; id < n; id++) {
    NlDagNode *node = dag->nodes[id];
    if (node->state != NLDAG_LIVE && !(node->state == NLDAG_FIXED && referenced(dag, node))) {
      map[id] = -1;
      freenldagnode(env, &dag->nodes[id]);
      continue;
    }
    // If only id 1 of four nodes is freed, map becomes 0, -1, 1, 2.
    map[id] = kept;
    node->id = kept;
    dag->nodes[kept++] = node;
  }
  // Moved nodes leave their old pointers behind in the tail; clearing it leaves one slot per node.
  for (int id = kept; id < n; id++) dag->nodes[id] = nullptr;
  dag->nnodes = kept;
  dag->ndeleted = 0;
  int64_t rewritten = 0;
  // Order and roots are mapped without a test for -1, so they must name kept nodes only.
  for (int k = 0; k < dag->norder; k++) dag->order[k] = map[dag->order[k]];
  for (int k = 0; k < dag->nroots; k++) dag->roots[k] = map[dag->roots[k]];
  for (int id = 0; id < kept; id++) {
    NlDagNode *node = dag->nodes[id];
    for (int c = 0; c < node->nchildren; c++) node->children[c] = remap(map, node->children[c]);
    // Parents that were freed were not live: their entries go.
    int p = 0;
    for (int k = 0; k < node->nparents; k++) {
      int32_t np = map[node->parents[k]];
      if (np < 0) continue;
      node->parents[p] = np;
      node->parentpos[p] = node->parentpos[k];
      p++;
    }
    node->nparents = p;
    rewritten += node->nchildren + p;
  }
  // The parents' cross positions follow the compacted parent lists.
  for (int id = 0; id < kept; id++) {
    NlDagNode *node = dag->nodes[id];
    // parentpos[k] is the child slot in the parent, and childpos in that slot is the entry's index
    // k here. If the second of three parents was freed, the third moves from index 2 to 1 and its
    // childpos must follow.
    for (int k = 0; k < node->nparents; k++) dag->nodes[node->parents[k]]->childpos[node->parentpos[k]] = k;
  }
  charge(work, scale * (n + 4.0 * dag->norder + 2.0 * dag->nroots + 2.0 * rewritten));
  envfree(env, map);
  return 0;
}

int mergenldagduplicates(Env *env, NlDag *dag, double scale, double *work) {
  if (int rc = nldagresettables(env, dag)) return rc;
  int kept = 0;
  for (int k = 0; k < dag->norder; k++) {
    int id = dag->order[k];
    NlDagNode *node = dag->nodes[id];
    HashTable *table = nullptr;
    nldagtablefor(dag, &table, node->kind, node->nchildren);
    // A kind or child count without a table is never compared, so such nodes stay as they are.
    int equal = table ? hashtablefind(table, id, nullptr) : HASH_NOTFOUND;
    // Finding the node itself means it is already in the table; treating that as a duplicate would
    // merge it into itself.
    if (equal == HASH_NOTFOUND || equal == id) {
      if (table && equal == HASH_NOTFOUND)
        if (int rc = hashtableinsert(env, table, id)) return rc;
      // The order is packed in place. kept never passes k, and norder stays unchanged until the
      // loop, which is bounded by it, has ended.
      dag->order[kept++] = id;
      continue;
    }
    dag->kindcount[node->kind]--;
    // Saved before the parents move, so that the charge below uses the count the node started
    // with.
    int parents = node->nparents;
    if (int rc = nldagmoveparents(env, dag, id, equal, work, scale)) return rc;
    for (int c = 0; c < node->nchildren; c++) nldagdropparent(dag, node, node->children[c], c, work, scale);
    if (int rc = nldagmoveout(env, dag, node, equal, work, scale)) return rc;
    // The node is only marked here, not freed; ndeleted is what later lets compactnldag decide to
    // reclaim the slot.
    node->state = NLDAG_DELETED;
    dag->ndeleted++;
    charge(work, scale * (5.0 * parents + (node->nchildren > 0 ? node->nchildren : 1)));
  }
  charge(work, scale * 3.0 * dag->norder);
  dag->norder = kept;
  return 0;
}

}  // namespace tvk
