// Rewrites of the presolve expression DAG that remove redundant structure:
// operations that do nothing or undo each other, nested operations of one
// kind, repeated terms of a sum or factors of a product, and constant
// factors in front of sums. Each pass walks the order list once, frees the
// sharing tables before its first change, and ends with the DAG's
// end-of-pass step, which deletes what the rewrites left unused.
#include "nonlinear/nldagsimpl.h"

#include <algorithm>
#include <cmath>

#include "nonlinear/nldag.h"
#include "presolve/prepmodel.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double NEUTRALTOL = 1e-13;  // a constant this close to 0 or 1 does nothing
constexpr double EXPTOL = 1e-10;      // exponents and bases compared this closely

bool neutralconst(int kind, double c) {
  return kind == NLDAG_MULTIPLY ? std::fabs(c - 1) <= NEUTRALTOL : std::fabs(c) <= NEUTRALTOL;
}

bool isbinarycol(const PresolveModel *pm, int id) {
  return id <= -2 && pm->coltype && pm->coltype[-id - 2] == 'B';
}

}  // namespace

// ---- Shared by the passes -----------------------------------------------------

bool nldagisintegral(double value) { return value - std::floor(value + EXPTOL) <= EXPTOL; }

NlDagNewOrder::~NlDagNewOrder() { envfree(env, ids); }

int NlDagNewOrder::reserve(int64_t extra) {
  int64_t want = int64_t{len} + extra;
  if (want <= cap) return 0;
  if (nldagtoobig(static_cast<double>(want))) return TVK_ERROR_OUT_OF_MEMORY;
  int64_t grown = std::min<int64_t>(std::max<int64_t>(want, int64_t{cap} * 3 / 2), 2000000000);
  if (!envresize(env, &ids, static_cast<size_t>(grown))) return TVK_ERROR_OUT_OF_MEMORY;
  cap = static_cast<int>(grown);
  return 0;
}

NlDagNode *nldaglivekind(const NlDag *dag, int id, int kind) {
  if (id < 0) return nullptr;
  NlDagNode *n = dag->nodes[id];
  return n->state == NLDAG_LIVE && n->kind == kind && n->nchildren > 0 ? n : nullptr;
}

NlDagSimplPass::NlDagSimplPass(Env *e, PresolveModel *p, WorkCounter *w)
    : env(e), pm(p), dag(p->nldag), work(w ? &w->work : nullptr), unit(p->workscale) {}

void NlDagSimplPass::rewrite() {
  nldagfreetables(env, dag);
  changes++;
}

int NlDagSimplPass::finish(const NlDagNewOrder *order, const char *label, int *counter) {
  nldagendpass(env, dag, order ? order->ids : nullptr, order ? order->len : 0, changes, label, work, unit);
  *counter += changes;
  return 0;
}

int NlDagSimplPass::fail(int rc, int *counter) const {
  *counter += changes;
  return rc;
}

int NlDagSimplPass::room(int id) const { return id >= 0 ? nldagnodegrow(env, dag->nodes[id], 1, 0, 0) : 0; }

int NlDagSimplPass::appendchild(NlDagNode *node, int child) const {
  if (int rc = room(child)) return rc;
  if (int rc = nldagaddchild(env, node, child)) return rc;
  return nldagsetchild(env, dag, node->id, child, node->nchildren - 1);
}

int NlDagSimplPass::made(int before, int id, NlDagNewOrder *order) const {
  if (dag->nnodes > before) order->push(id);
  return id;
}

// ---- Node edits -----------------------------------------------------------------

int nldagsubstitute(Env *env, NlDag *dag, NlDagNode *node, int target, double *work, double scale) {
  if (target >= 0) {
    if (int rc = nldagmoveparents(env, dag, node->id, target, work, scale)) return rc;
  } else {
    for (int e = 0; e < node->nparents; e++) {
      NlDagNode *p = dag->nodes[node->parents[e]];
      int slot = node->parentpos[e];
      p->children[slot] = target;
      p->childpos[slot] = -1;
    }
    if (work) *work += 4.0 * node->nparents * scale;
  }
  if (int rc = nldagmoveout(env, dag, node, target, work, scale)) return rc;
  node->nparents = 0;
  node->nchildren = 0;
  return 0;
}

void nldagremovechild(NlDagNode **nodes, NlDagNode *node, int slot, double *work, double scale) {
  int last = node->nchildren - 1;
  if (slot != last) {
    int moved = node->children[last];
    node->children[slot] = moved;
    node->childpos[slot] = node->childpos[last];
    if (moved >= 0) nodes[moved]->parentpos[node->childpos[slot]] = slot;
    if (work) *work += 7 * scale;
  }
  node->nchildren = last;
}

// ---- Neutral operations ------------------------------------------------------------

namespace {

// The child g of z when the node and its child z undo each other, else -1.
int undoneby(const PresolveModel *pm, const NlDag *dag, const NlDagNode *n, const NlDagNode *z) {
  int g = z->children[0];
  int a = n->kind, b = z->kind;
  if ((a == NLDAG_EXP && b == NLDAG_LOG) || (a == NLDAG_LOG && b == NLDAG_EXP)) return g;
  if ((a == NLDAG_EXPA && b == NLDAG_LOGA) || (a == NLDAG_LOGA && b == NLDAG_EXPA))
    return std::fabs(n->param - z->param) <= EXPTOL ? g : -1;
  if (a == NLDAG_POW && b == NLDAG_POW && std::fabs(n->param - 1 / z->param) <= EXPTOL) {
    // (g^q)^(1/q) is |g| for an even q: only a nonnegative g comes back.
    if (!nldagisintegral(z->param) || nldagchildlb(pm, dag, g) >= 0) return g;
  }
  return -1;
}

// What the one-child node computes when it does nothing of its own, else -1.
int neutraltarget(const PresolveModel *pm, const NlDag *dag, const NlDagNode *n) {
  int z = n->children[0];
  double p = n->param;
  bool neutral = false;
  if (n->kind == NLDAG_PLUS || n->kind == NLDAG_MULTIPLY) neutral = neutralconst(n->kind, p);
  else if (n->kind == NLDAG_POW || n->kind == NLDAG_SIGNPOW) neutral = std::fabs(p - 1) <= EXPTOL;
  if (neutral) return z;
  if (z >= 0) {
    const NlDagNode *c = dag->nodes[z];
    if (c->state == NLDAG_LIVE && c->nchildren == 1) {
      int g = undoneby(pm, dag, n, c);
      if (g != -1) return g;
    }
  }
  // 0^p = 0 and 1^p = 1 for p > 0.
  if (n->kind == NLDAG_POW && p > 0 && isbinarycol(pm, z)) return z;
  return -1;
}

}  // namespace

int removeneutralops(Env *env, PresolveModel *pm, int *counter, WorkCounter *work) {
  NlDagSimplPass p(env, pm, work);
  NlDag *dag = p.dag;
  if (!dag) return 0;
  for (int i = 0; i < dag->norder; i++) {
    NlDagNode *n = dag->nodes[dag->order[i]];
    if (n->state != NLDAG_LIVE || n->nchildren != 1) continue;
    int target = neutraltarget(pm, dag, n);
    if (target == -1) continue;
    nldagdropparent(dag, n, n->children[0], 0, p.work, p.unit);
    p.rewrite();
    if (int rc = nldagsubstitute(env, dag, n, target, p.work, p.unit)) return p.fail(rc, counter);
  }
  p.charge(2.0 * dag->norder);
  return p.finish(nullptr, "neutral operations removed", counter);
}

// ---- Chains ------------------------------------------------------------------------

namespace {

// Sums in a sum and products in a product become the node's own children;
// the constants of one-child ones are collected into J or a new wrapper
// that follows J in the new order.
int chainplusmult(NlDagSimplPass &p, NlDagNewOrder *order, NlDagNode *j) {
  NlDag *dag = p.dag;
  bool mult = j->kind == NLDAG_MULTIPLY;
  double m = mult ? 1.0 : 0.0;
  bool collected = false;
  for (int k = 0; k < j->nchildren; k++) {
    p.charge(3);
    NlDagNode *t = nldaglivekind(dag, j->children[k], j->kind);
    if (!t) continue;
    // c * (product) and c + (sum) stay.
    if (j->nchildren == 1 && t->nchildren > 1) break;
    int first = t->children[0];
    if (int rc = p.room(first)) return rc;
    p.rewrite();
    nldagdropparent(dag, j, t->id, k, p.work, p.unit);
    if (int rc = nldagsetchild(p.env, dag, j->id, first, k)) return rc;
    for (int e = 1; e < t->nchildren; e++)
      if (int rc = p.appendchild(j, t->children[e])) return rc;
    if (t->nchildren == 1) {
      m = mult ? m * t->param : m + t->param;
      collected = true;
    }
    k--;  // the slot's new child may be of J's kind as well
  }
  if (!collected || neutralconst(j->kind, m)) return 0;
  if (j->nchildren == 1) {
    j->param = mult ? j->param * m : j->param + m;
    j->lb = -1e30;
    j->ub = 1e30;
    return 0;
  }
  // J no longer holds the constant: a wrapper M + J or M * J takes over
  // J's parents, result variables and bounds.
  if (int rc = order->reserve(1)) return rc;
  int before = dag->nnodes, w = -1;
  if (int rc = nldagunary(p.env, p.pm, dag, j->kind, '=', -1, j->id, 1, m, 0, &w, p.work)) return rc;
  p.made(before, w, order);
  if (int rc = nldagreplacenode(p.env, dag, j, w, p.work, p.unit)) return rc;
  j->lb = -1e30;
  j->ub = 1e30;
  return 0;
}

// A negative power of x is positive when x is, when the power's exponent
// is not an integer (x must then be nonnegative) or when it is even.
bool negpowpositive(const PresolveModel *pm, const NlDag *dag, int x, double e) {
  if (nldagchildlb(pm, dag, x) >= 0 || !nldagisintegral(e)) return true;
  return std::fmod(std::fabs(std::floor(e + 0.5)), 2.0) == 0;
}

// (x^q)^p = x^(pq) when p is integral or x nonnegative.
int chainpow(NlDagSimplPass &p, NlDagNode *j) {
  NlDag *dag = p.dag;
  NlDagNode *in = nldaglivekind(dag, j->children[0], NLDAG_POW);
  if (!in) return 0;
  int x = in->children[0];
  double e = j->param * in->param;
  if (!nldagisintegral(j->param) && nldagchildlb(p.pm, dag, x) < 0) return 0;
  if (int rc = p.room(x)) return rc;
  p.rewrite();
  nldagdropparent(dag, j, in->id, 0, p.work, p.unit);
  if (int rc = nldagsetchild(p.env, dag, j->id, x, 0)) return rc;
  j->param = e;
  // An odd negative power of an x that may be negative can be negative:
  // no bound is raised then.
  if (e < 0 && negpowpositive(p.pm, dag, x, e)) j->lb = std::max(j->lb, 1e-10);
  return 0;
}

bool freeonbothsides(const PresolveModel *pm, const NlDag *dag, int id) {
  return nldagchildlb(pm, dag, id) <= -1e30 && nldagchildub(pm, dag, id) >= 1e30;
}

// A product of two factors that may be free or must exceed 1e6 in
// magnitude is not made into a denominator.
bool baddenominator(const PresolveModel *pm, const NlDag *dag, int u, int v) {
  if (freeonbothsides(pm, dag, u) || freeonbothsides(pm, dag, v)) return true;
  double lb[2] = {nldagchildlb(pm, dag, u), nldagchildlb(pm, dag, v)};
  double ub[2] = {nldagchildub(pm, dag, u), nldagchildub(pm, dag, v)};
  double lo = mintermbilin(0, 1, lb, ub, 1.0, 1e30), hi = -mintermbilin(0, 1, lb, ub, -1.0, 1e30);
  return lo > 1e6 || hi < -1e6;
}

int product2(NlDagSimplPass &p, NlDagNewOrder *order, int u, int v, int *out) {
  const int32_t kids[2] = {u, v};
  int before = p.dag->nnodes;
  int rc = nldagnary(p.env, p.pm, p.dag, NLDAG_MULTIPLY, '=', -1, kids, 2, out, p.work);
  if (!rc) p.made(before, *out, order);
  return rc;
}

int quotient(NlDagSimplPass &p, NlDagNewOrder *order, int u, int v, int *out) {
  int before = p.dag->nnodes;
  int rc = nldagbinary(p.env, p.pm, p.dag, NLDAG_DIVIDE, '=', -1, u, v, out, p.work);
  if (!rc) p.made(before, *out, order);
  return rc;
}

// n/(a/b) = (n b)/a; (a/b)/d = a/(b d); (a/b)/(c/e) = (a e)/(b c).
int chaindivide(NlDagSimplPass &p, NlDagNewOrder *order, NlDagNode *j, int *rewrites) {
  NlDag *dag = p.dag;
  int n = j->children[0], d = j->children[1];
  NlDagNode *nd = nldaglivekind(dag, n, NLDAG_DIVIDE), *dd = nldaglivekind(dag, d, NLDAG_DIVIDE);
  if (!nd && !dd) return 0;
  // The new numerator t1 t2 and denominator b1 b2; -1 for no second factor.
  int t1, t2, b1, b2;
  if (!nd) {
    t1 = n, t2 = dd->children[1], b1 = dd->children[0], b2 = -1;
  } else if (!dd) {
    t1 = nd->children[0], t2 = -1, b1 = nd->children[1], b2 = d;
  } else {
    t1 = nd->children[0], t2 = dd->children[1], b1 = nd->children[1], b2 = dd->children[0];
  }
  if (b2 != -1 && baddenominator(p.pm, dag, b1, b2)) return 0;
  if (int rc = order->reserve(3)) return rc;
  p.rewrite();
  ++*rewrites;
  int top = t1, bottom = b1;
  if (t2 != -1)
    if (int rc = product2(p, order, t1, t2, &top)) return rc;
  if (b2 != -1)
    if (int rc = product2(p, order, b1, b2, &bottom)) return rc;
  int q = -1;
  if (int rc = quotient(p, order, top, bottom, &q)) return rc;
  return nldagreplacenode(p.env, dag, j, q, p.work, p.unit);
}

bool chaingate(const NlDag *dag) {
  for (int k : {NLDAG_PLUS, NLDAG_MULTIPLY, NLDAG_POW, NLDAG_DIVIDE})
    if (dag->kindcount[k] >= 2) return true;
  return false;
}

}  // namespace

int removenldagchains(Env *env, PresolveModel *pm, int *counter, WorkCounter *work) {
  NlDagSimplPass p(env, pm, work);
  NlDag *dag = p.dag;
  if (!dag || !chaingate(dag)) return 0;
  double estimate = 2.0 * (static_cast<double>(dag->nnodes) + dag->kindcount[NLDAG_DIVIDE]);
  if (nldagtoobig(estimate)) return 0;
  NlDagNewOrder order(env);
  if (int rc = order.reserve(static_cast<int64_t>(estimate))) return rc;
  int divides = 0;
  for (int i = 0; i < dag->norder; i++) {
    NlDagNode *j = dag->nodes[dag->order[i]];
    if (int rc = order.reserve(1)) return p.fail(rc, counter);
    order.push(j->id);
    if (j->state != NLDAG_LIVE || j->nchildren == 0) continue;
    int rc = 0;
    if (j->kind == NLDAG_PLUS || j->kind == NLDAG_MULTIPLY) rc = chainplusmult(p, &order, j);
    else if (j->kind == NLDAG_POW) rc = chainpow(p, j);
    else if (j->kind == NLDAG_DIVIDE && j->nchildren == 2) rc = chaindivide(p, &order, j, &divides);
    if (rc) return p.fail(rc, counter);
  }
  p.charge(2.0 * dag->norder + 12.0 * divides);
  return p.finish(&order, "chains removed", counter);
}

// ---- PLUS/MULTIPLY simplification ------------------------------------------------------

namespace {

// The combined terms (sum) or factors (product) of one node.
struct Entries {
  int32_t *base = nullptr;
  double *weight = nullptr;
  int32_t *key = nullptr;  // counter slot registered per entry, -1 for none
  int n = 0;
};

bool onlyparentis(const NlDagNode *c, int t) {
  for (int e = 0; e < c->nparents; e++)
    if (c->parents[e] != t) return false;
  return true;
}

// Splits t's children into entries, adding up the weights of equal bases;
// returns whether two entries met. dag->counter maps a base to its entry
// and is zero again on return.
bool combine(NlDagSimplPass &p, const NlDagNode *t, Entries *en) {
  NlDag *dag = p.dag;
  bool mult = t->kind == NLDAG_MULTIPLY, met = false;
  en->n = 0;
  for (int k = 0; k < t->nchildren; k++) {
    int c = t->children[k], base = c;
    double w = 1.0;
    bool own = true;
    if (mult && c >= 0) {
      own = onlyparentis(dag->nodes[c], t->id);
      p.charge(2.0 * dag->nodes[c]->nparents);
    }
    if (own) splitcoefterm(dag, c, &base, &w, mult ? 1 : 0);
    int key = -1;
    if (own) key = base >= 0 ? base : (-base - 2 < dag->nvars ? dag->nodecap + (-base - 2) : -1);
    if (key >= 0 && dag->counter[key] > 0) {
      en->weight[dag->counter[key] - 1] += w;
      met = true;
      continue;
    }
    int e = en->n++;
    en->base[e] = base;
    en->weight[e] = w;
    en->key[e] = key;
    if (key >= 0) dag->counter[key] = e + 1;
  }
  for (int e = 0; e < en->n; e++)
    if (en->key[e] >= 0) dag->counter[en->key[e]] = 0;
  return met;
}

bool hasnodechild(const NlDagNode *t) {
  for (int k = 0; k < t->nchildren; k++)
    if (t->children[k] >= 0) return true;
  return false;
}

// t's children rebuilt from the entries: weight 1 is the base itself, any
// other weight a new w * base or base^w before t in the new order. A single
// entry replaces t.
int rebuild(NlDagSimplPass &p, NlDagNewOrder *order, NlDagNode *t, Entries *en) {
  NlDag *dag = p.dag;
  bool mult = t->kind == NLDAG_MULTIPLY;
  if (int rc = order->reserve(en->n)) return rc;
  p.rewrite();
  for (int k = 0; k < t->nchildren; k++) nldagdropparent(dag, t, t->children[k], k, p.work, p.unit);
  t->nchildren = 0;
  for (int e = 0; e < en->n; e++) {
    p.charge(4);
    if (en->weight[e] == 1.0) continue;
    int before = dag->nnodes, id = -1;
    int rc = mult ? nldagunary(p.env, p.pm, dag, NLDAG_POW, '=', -1, en->base[e], 1, en->weight[e], 0, &id, p.work)
                  : nldagscale(p.env, p.pm, dag, en->base[e], &id, p.work, en->weight[e]);
    if (rc) return rc;
    en->base[e] = p.made(before, id, order);
  }
  if (en->n == 1) return nldagsubstitute(p.env, dag, t, en->base[0], p.work, p.unit);
  t->nchildren = en->n;
  for (int e = 0; e < en->n; e++)
    if (int rc = nldagsetchild(p.env, dag, t->id, en->base[e], e)) return rc;
  return 0;
}

bool isplusmult(const NlDagNode *n) {
  return n->state == NLDAG_LIVE && (n->kind == NLDAG_PLUS || n->kind == NLDAG_MULTIPLY);
}

// The largest child count of a PLUS or MULTIPLY with two or more children,
// 0 when there is none; *slots gets their child slots.
int widestplusmult(NlDagSimplPass &p, double *slots) {
  int widest = 0;
  *slots = 0;
  for (int i = 0; i < p.dag->norder; i++) {
    const NlDagNode *n = p.dag->nodes[p.dag->order[i]];
    if (!isplusmult(n) || n->nchildren < 2) continue;
    widest = std::max(widest, n->nchildren);
    *slots += n->nchildren;
  }
  p.charge(2.0 * p.dag->norder);
  return widest;
}

}  // namespace

int simplifyplusmult(Env *env, PresolveModel *pm, int *counter, WorkCounter *work) {
  NlDagSimplPass p(env, pm, work);
  NlDag *dag = p.dag;
  if (!dag || dag->kindcount[NLDAG_PLUS] + dag->kindcount[NLDAG_MULTIPLY] == 0) return 0;
  double slots = 0;
  int widest = widestplusmult(p, &slots);
  if (widest == 0 || nldagtoobig(static_cast<double>(dag->norder) + slots)) return 0;
  NlDagNewOrder order(env);
  Entries en;
  en.base = envalloc<int32_t>(env, static_cast<size_t>(widest));
  en.key = envalloc<int32_t>(env, static_cast<size_t>(widest));
  en.weight = envalloc<double>(env, static_cast<size_t>(widest));
  EnvGuard gb(env, en.base), gk(env, en.key), gw(env, en.weight);
  if (!en.base || !en.key || !en.weight || order.reserve(dag->norder)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = 0; i < dag->norder; i++) {
    NlDagNode *t = dag->nodes[dag->order[i]];
    if (isplusmult(t) && t->nchildren >= 2) {
      p.charge(4.0 * t->kind + 5.0 * t->nchildren);
      // A product of columns alone, such as x*x*y, stays.
      bool met = combine(p, t, &en);
      if (met && (t->kind == NLDAG_PLUS || hasnodechild(t)))
        if (int rc = rebuild(p, &order, t, &en)) return p.fail(rc, counter);
    }
    if (int rc = order.reserve(1)) return p.fail(rc, counter);
    order.push(t->id);
  }
  p.charge(2.0 * dag->norder);
  return p.finish(&order, "PLUS/MULTIPLY simplified", counter);
}

// ---- Constant factors into sums ------------------------------------------------------

namespace {

// The sum under a one-child MULTIPLY c * x whose factor is worth pulling in.
NlDagNode *pullablesum(const NlDag *dag, const NlDagNode *n) {
  if (n->state != NLDAG_LIVE || n->kind != NLDAG_MULTIPLY || n->nchildren != 1) return nullptr;
  double c = std::fabs(n->param);
  if (std::fabs(n->param - 1) <= NEUTRALTOL || c < 1e-6 || c > 1e6) return nullptr;
  return nldaglivekind(dag, n->children[0], NLDAG_PLUS);
}

// c * (d + z) becomes 1 * (c d + c z), c * (sum z_i) becomes 1 * (sum c z_i);
// the sum x itself, possibly shared, stays as it is.
int pullinto(NlDagSimplPass &p, NlDagNewOrder *order, NlDagNode *m, NlDagNode *x, int32_t *scaled) {
  NlDag *dag = p.dag;
  double c = m->param;
  int nk = x->nchildren;
  if (int rc = order->reserve(nk + 1)) return rc;
  p.rewrite();
  for (int k = 0; k < nk; k++) {
    int before = dag->nnodes;
    if (int rc = nldagscale(p.env, p.pm, dag, x->children[k], &scaled[k], p.work, c)) return rc;
    p.made(before, scaled[k], order);
  }
  p.charge(2.0 * nk);
  int before = dag->nnodes, s = -1;
  int rc = nk == 1 ? nldagunary(p.env, p.pm, dag, NLDAG_PLUS, '=', -1, scaled[0], 1, c * x->param, 0, &s, p.work)
                   : nldagnary(p.env, p.pm, dag, NLDAG_PLUS, '=', -1, scaled, nk, &s, p.work);
  if (rc) return rc;
  p.made(before, s, order);
  if (int rc2 = p.room(s)) return rc2;
  nldagdropparent(dag, m, x->id, 0, p.work, p.unit);
  if (int rc2 = nldagsetchild(p.env, dag, m->id, s, 0)) return rc2;
  m->param = 1.0;
  return 0;
}

}  // namespace

int pullmultsintosums(Env *env, PresolveModel *pm, int *counter, WorkCounter *work) {
  NlDagSimplPass p(env, pm, work);
  NlDag *dag = p.dag;
  if (!dag || dag->kindcount[NLDAG_MULTIPLY] == 0 || dag->kindcount[NLDAG_PLUS] == 0) return 0;
  int widest = 0;
  double slots = 0;
  for (int i = 0; i < dag->norder; i++) {
    const NlDagNode *x = pullablesum(dag, dag->nodes[dag->order[i]]);
    if (!x) continue;
    widest = std::max(widest, x->nchildren);
    slots += x->nchildren;
  }
  p.charge(2.0 * slots);
  if (widest == 0 || nldagtoobig(static_cast<double>(dag->norder) + 2 * slots)) return 0;
  NlDagNewOrder order(env);
  int32_t *scaled = envalloc<int32_t>(env, static_cast<size_t>(widest));
  EnvGuard gs(env, scaled);
  if (!scaled || order.reserve(dag->norder)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = 0; i < dag->norder; i++) {
    NlDagNode *m = dag->nodes[dag->order[i]];
    if (NlDagNode *x = pullablesum(dag, m))
      if (int rc = pullinto(p, &order, m, x, scaled)) return p.fail(rc, counter);
    if (int rc = order.reserve(1)) return p.fail(rc, counter);
    order.push(m->id);
  }
  p.charge(3.0 * dag->norder);
  return p.finish(&order, "Mults pulled in", counter);
}

}  // namespace tvk
