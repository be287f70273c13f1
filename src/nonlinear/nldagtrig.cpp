// sin^2 + cos^2 in the sums of the expression DAG: a sin^2(u) + b cos^2(u)
// is a constant plus at most one of the two squares, as
// sin^2(u) + cos^2(u) = 1.
#include <algorithm>
#include <cmath>

#include "nonlinear/nldag.h"
#include "nonlinear/nldagfunc.h"
#include "presolve/prepmodel.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// k * t with t = f(u)^2, written as a POW or as f(u) * f(u).
struct SquareTerm {
  // The slot, not the node id, identifies a pair's members later, so a square that occurs twice in
  // a sum is rewritten in one place only.
  int slot;
  int square;  // t
  int arg;     // u
  double coef;  // k
};

// The SIN or COS node squared by t, or -1.
int squared(NlDagNode *const *nodes, int t) {
  // Negative ids stand for columns of the model, not nodes, so nodes[t] must not be read for them.
  if (t < 0) return -1;
  const NlDagNode *n = nodes[t];
  int inner = -1;
  // The kind of the squared node is not tested here. For x^2 with a plain variable x, inner is
  // that variable's negative id, which squareterms skips like "no square".
  if (n->kind == NLDAG_POW && n->nchildren == 1 && std::fabs(n->param - 2) <= 1e-10) inner = n->children[0];
  if (n->kind == NLDAG_MULTIPLY && n->nchildren == 2 && n->children[0] == n->children[1]) inner = n->children[0];
  return inner;
}

// The sine and cosine square terms of a sum, in slot order.
void squareterms(NlFuncPass *pass, const NlDagNode *g, SquareTerm *sines, int *nsin, SquareTerm *cosines,
                 int *ncos) {
  NlDagNode *const *nodes = pass->dag->nodes;
  *nsin = *ncos = 0;
  for (int k = 0; k < g->nchildren; k++) {
    nlfunccharge(pass, 1);
    int t = g->children[k];
    double coef = 1;
    // A MULTIPLY with one child means param times that child. One such layer is peeled off, so 3
    // sin^2(u) gives coef 3 and t the square itself, while a bare square keeps coef 1.
    if (t >= 0 && nodes[t]->kind == NLDAG_MULTIPLY && nodes[t]->nchildren == 1) {
      coef = nodes[t]->param;
      t = nodes[t]->children[0];
    }
    int inner = squared(nodes, t);
    if (inner < 0) continue;
    int kind = nodes[inner]->kind;
    SquareTerm term{k, t, nodes[inner]->children[0], coef};
    if (kind == NLDAG_SIN) {
      nlfunccharge(pass, 3);
      sines[(*nsin)++] = term;
    } else if (kind == NLDAG_COS) {
      nlfunccharge(pass, 3);
      cosines[(*ncos)++] = term;
    }
  }
}

// The constant K of a sin^2 + b cos^2 and the coefficients left.
double pairconstant(double *a, double *b) {
  double k;
  // With equal signs the coefficient nearer zero is taken, so the other keeps its sign: 3 and 5
  // give K = 3 and leave 0 and 2. With mixed signs the positive one is taken: 3 and -2 give K = 3
  // and leave 0 and -5, as 3 sin^2 - 2 cos^2 = 3 - 5 cos^2.
  if (*a > 0 && *b > 0) k = std::min(*a, *b);
  else if (*a < 0 && *b < 0) k = std::max(*a, *b);
  else if (*a > 0) k = *a;
  else k = *b;
  *a -= k;
  *b -= k;
  return k;
}

// The summand that stands in slot k of g after the pair is reduced; -1
// when it is dropped.
int rebuiltslot(NlFuncPass *pass, const NlDagNode *g, int k, const SquareTerm &sn, double a, const SquareTerm &cs,
                double b, int *out) {
  nlfunccharge(pass, 4);
  *out = g->children[k];
  // Summands outside the pair pass through unchanged. They may be negative column ids, but those
  // start at -2, which keeps -1 free as the mark for a dropped slot.
  if (k != sn.slot && k != cs.slot) return 0;
  int square = k == sn.slot ? sn.square : cs.square;
  double coef = k == sn.slot ? a : b;
  *out = -1;
  // pairconstant leaves at least one coefficient at 0, so at least one slot of the pair drops
  // here; both do when the coefficients were equal.
  if (std::fabs(coef) <= 1e-13) return 0;
  return nlfuncscale(pass, square, coef, out);
}

// Replaces g by K plus the summands that remain. For 2 sin^2(u) + 5 cos^2(u) + x, K is 2, kept
// receives 3 cos^2(u) and x, and the result is (3 cos^2(u) + x) + 2. The caller's kept needs room
// for g->nchildren ids.
int reducepair(NlFuncPass *pass, NlDagNode *g, const SquareTerm &sn, const SquareTerm &cs, int32_t *kept) {
  double a = sn.coef, b = cs.coef;
  double k = pairconstant(&a, &b);
  nlfuncinvalidate(pass);
  pass->changes++;
  int nkept = 0;
  for (int s = 0; s < g->nchildren; s++) {
    int id = -1;
    if (int rc = rebuiltslot(pass, g, s, sn, a, cs, b, &id)) return rc;
    if (id != -1) kept[nkept++] = id;
  }
  int result = -1, rc = 0;
  if (nkept == 0) {
    // The whole sum is the constant K. It is built as u^0 = 1 and scaled, unless K is already 1
    // within 1e-10.
    rc = nlfuncunary(pass, NLDAG_POW, sn.arg, 1, 0.0, &result);
    if (!rc && std::fabs(k - 1) > 1e-10) rc = nlfuncscale(pass, result, k, &result);
  } else {
    int sum = kept[0];
    // A single summand serves as the sum itself. The constant goes into a PLUS with one child,
    // whose param is the addend.
    if (nkept >= 2) rc = nlfuncnary(pass, NLDAG_PLUS, kept, nkept, &sum);
    if (!rc) rc = nlfuncunary(pass, NLDAG_PLUS, sum, 1, k, &result);
  }
  if (!rc) rc = nldagreplacenode(pass->env, pass->dag, g, result, pass->work, pass->unit);
  return rc;
}

// Stops after the first pair, because reducepair replaces g and the slots collected for it no
// longer apply. Arguments match by id, so both squares must refer to the same node or column.
int findpair(NlFuncPass *pass, NlDagNode *g, SquareTerm *sines, SquareTerm *cosines, int32_t *kept) {
  int nsin = 0, ncos = 0;
  squareterms(pass, g, sines, &nsin, cosines, &ncos);
  // Bounds the double loop below: 40 sines and 25 cosines make 1000 combinations, and such a sum
  // is left alone. The 64-bit product cannot overflow.
  if (nsin == 0 || int64_t{nsin} * ncos > 999) return 0;
  for (int i = 0; i < nsin; i++) {
    if (std::fabs(sines[i].coef) <= 1e-13) continue;
    for (int j = 0; j < ncos; j++) {
      nlfunccharge(pass, 4);
      if (cosines[j].arg != sines[i].arg || std::fabs(cosines[j].coef) <= 1e-13) continue;
      return reducepair(pass, g, sines[i], cosines[j], kept);
    }
  }
  return 0;
}

}  // namespace

int findsin2cos2(Env *env, PresolveModel *pm, int *counter, WorkCounter *work) {
  NlDag *dag = pm->nldag;
  if (!dag) return 0;
  const int32_t *kc = dag->kindcount;
  // Without a sum, a sine, a cosine and a kind that can express a square there is no match, so the
  // pass ends before it allocates anything.
  if (!kc[NLDAG_SIN] || !kc[NLDAG_COS] || !kc[NLDAG_PLUS] || kc[NLDAG_MULTIPLY] + kc[NLDAG_POW] == 0) return 0;
  // Each of the three buffers must hold one entry per child of the widest sum.
  int widest = 1;
  for (int i = 0; i < dag->norder; i++) {
    const NlDagNode *n = dag->nodes[dag->order[i]];
    if (n->kind == NLDAG_PLUS) widest = std::max(widest, n->nchildren);
  }
  double estimate = 2.0 * std::max(kc[NLDAG_SIN], kc[NLDAG_COS]) + kc[NLDAG_SIN] + kc[NLDAG_COS] + dag->nnodes;
  NlFuncPass pass;
  bool skip = false;
  if (int rc = nlfuncpassbegin(env, pm, work, estimate, &pass, &skip); rc || skip) return rc;
  SquareTerm *sines = envalloc<SquareTerm>(env, static_cast<size_t>(widest));
  SquareTerm *cosines = envalloc<SquareTerm>(env, static_cast<size_t>(widest));
  int32_t *kept = nlfuncints(&pass, widest);
  // A failed allocation skips the loop but still reaches the frees and nlfuncpassend, which
  // receives the error code.
  int rc = sines && cosines && kept ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  int norder = dag->norder;
  nlfunccharge(&pass, 2.0 * norder);
  for (int i = 0; i < norder && !rc; i++) {
    NlDagNode *n = dag->nodes[dag->order[i]];
    if (n->kind == NLDAG_PLUS && n->nchildren >= 2) rc = findpair(&pass, n, sines, cosines, kept);
    if (!rc) rc = nlfuncpush(&pass, n->id);
  }
  nlfunccharge(&pass, 2.0 * norder + 4.0 * pass.changes);
  envfree(env, sines);
  envfree(env, cosines);
  envfree(env, kept);
  return nlfuncpassend(&pass, rc, counter, "sin^2 + cos^2 found");
}

}  // namespace tvk
