// Simplifying rewrites of the presolve expression DAG: neutral operations,
// chains of one kind, repeated terms of sums and factors of products,
// constant factors pulled into sums, and the passes that move division to a
// normal place (quotients of sums split, quotients pulled out of products
// and powers, negative integral powers turned into denominators), with the
// builders these and later passes assemble sums, products and quotients
// with.
//
// Notation: c + z is a one-child PLUS with constant c, c * z a one-child
// MULTIPLY, x^p a POW. Every pass takes the working model, adds its number
// of rewrites to *counter (also when it stops on an error) and charges its
// work, times the working model's work scale, to `work` when given. Each
// returns 0 or 10001 (out of memory; the rewrites made so far stay, the new
// order list is not installed).
#pragma once

#include <cassert>
#include <cstdint>

namespace tvk {

struct Env;
struct NlDag;
struct NlDagNode;
struct PresolveModel;
struct WorkCounter;

// A value within 1e-10 above an integer, as the rewrites test exponents.
bool nldagisintegral(double value);

// ---- Node edits ---------------------------------------------------------------

// Every parent of the node uses the target instead (a column target is
// stored in the parents' slots, a node target takes over the parent
// entries), the node's result variables go to the target (to a column they
// become links), and the node is left without parents and children. The
// caller has taken the node out of its children's parent lists.
int nldagsubstitute(Env *env, NlDag *dag, NlDagNode *node, int target, double *work, double scale);
// Removes child slot k by moving the last slot into it; the removed
// child's parent list is not touched.
void nldagremovechild(NlDagNode **nodes, NlDagNode *node, int slot, double *work, double scale);

// ---- Sub-passes of the simplification cycle -------------------------------------

// 0 + x, 1 * x, x^1, exp(log x), log(exp x), a^(log_a x), log_a(a^x),
// (x^q)^(1/q) and b^p of a binary column replaced by what they compute.
int removeneutralops(Env *env, PresolveModel *pm, int *counter, WorkCounter *work);
// Sums in sums and products in products flattened with their constants,
// powers of powers merged, quotients of quotients made one quotient.
int removenldagchains(Env *env, PresolveModel *pm, int *counter, WorkCounter *work);
// Terms of a sum with the same base added up, factors of a product with the
// same base turned into one power.
int simplifyplusmult(Env *env, PresolveModel *pm, int *counter, WorkCounter *work);
// c * (sum) rewritten as a new sum of scaled terms.
int pullmultsintosums(Env *env, PresolveModel *pm, int *counter, WorkCounter *work);

// ---- Term builders (nldagdivide.cpp) -------------------------------------------
//
// Every node a builder makes is appended to order[*orderlen] onwards, and
// *orderlen advanced; the caller provides the room (at most two nodes per
// term or factor plus two). Out ids may be columns where noted.

// (base, weight): with powmode 1 a live POW gives (its child, its
// exponent); with powmode 0 a live one-child MULTIPLY gives (its child, its
// factor); anything else (id, 1).
void splitcoefterm(const NlDag *dag, int id, int *base, double *weight, int powmode);
// c + sum of weights[i] * terms[i]; the scaled terms replace their entries
// of terms. n = 0: *out = -1; n = 1 with weight 1 and c = 0: the term
// itself (possibly a column).
int buildweightedsum(Env *env, PresolveModel *pm, NlDag *dag, int n, int32_t *terms, const double *weights,
                     int *out, int32_t *order, int *orderlen, double c, double *work);
// c * product of the factors. n = 0: *out = -1; n = 1 with c = 1: the
// factor itself.
int buildscaledproduct(Env *env, PresolveModel *pm, NlDag *dag, int n, const int32_t *factors, int *out,
                       int32_t *order, int *orderlen, double c, double *work);
// num / den as a node, either side -1 when absent; the factors b and d
// count only for an absent side (a present one carries them already).
int buildquotient(Env *env, PresolveModel *pm, NlDag *dag, int num, int den, int *out, int32_t *order,
                  int *orderlen, double b, double d, double *work);
// A live POW x^p with p < 0 integral whose node range keeps one sign goes
// to the denominator list as (x, -p); anything else to the numerator list
// as (id, 1). Returns 1 when the id went to the denominator.
int classifynegpowfactor(const PresolveModel *pm, const NlDag *dag, int id, int *nnum, int *nden, double *numweights,
                         int32_t *numids, double *denexps, int32_t *denids);

// ---- Sub-passes over quotients (nldagdivide.cpp) -------------------------------

// (c + a y) / (b y) = a/b + c (b y)^-1 and (w y + rest) / (b y) =
// w/b + rest / (b y).
int splitdividesum(Env *env, PresolveModel *pm, int *counter, WorkCounter *work);
// Quotients inside products, scalings and powers pulled out to one
// quotient.
int pulloutdivide(Env *env, PresolveModel *pm, int *counter, WorkCounter *work);
// Factors with negative integral exponents moved into the denominator.
int negpowstodivide(Env *env, PresolveModel *pm, int *counter, WorkCounter *work);

// ---- Shared by the passes ---------------------------------------------------------

// A pass's new order list, growing on demand.
struct NlDagNewOrder {
  Env *env;
  int32_t *ids = nullptr;
  int len = 0;
  int cap = 0;
  explicit NlDagNewOrder(Env *e) : env(e) {}
  ~NlDagNewOrder();
  NlDagNewOrder(const NlDagNewOrder &) = delete;
  NlDagNewOrder &operator=(const NlDagNewOrder &) = delete;
  // Room for `extra` more entries; 10001 beyond 2,000,000,000.
  int reserve(int64_t extra);
  void push(int id) {
    assert(len < cap);
    ids[len++] = id;
  }
};

// The live node of that kind behind a child id, else null.
NlDagNode *nldaglivekind(const NlDag *dag, int id, int kind);

// The state of one pass: its rewrite count and where its work goes.
struct NlDagSimplPass {
  Env *env;
  PresolveModel *pm;
  NlDag *dag;
  double *work;  // the work counter's total, null when none
  double unit;   // the working model's work scale
  int changes = 0;
  NlDagSimplPass(Env *e, PresolveModel *p, WorkCounter *w);
  void charge(double units) const {
    if (work) *work += units * unit;
  }
  // Frees the sharing tables before a change and counts it.
  void rewrite();
  // The end-of-pass step with the new order list (none: the DAG's own),
  // and the count added to *counter.
  int finish(const NlDagNewOrder *order, const char *label, int *counter);
  // The count added to *counter on the way out with an error.
  int fail(int rc, int *counter) const;
  // Room for one more parent entry of a node id (nothing for a column).
  int room(int id) const;
  // A child appended to the node, linked back when it is a node.
  int appendchild(NlDagNode *node, int child) const;
  // Appends id to the order when the node count grew past `before` (a
  // node was made, not found); returns id.
  int made(int before, int id, NlDagNewOrder *order) const;
};

}  // namespace tvk
