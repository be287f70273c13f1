// Rewrites of the presolve expression DAG that change how a function is
// spelled or how a constraint is stated: recognition of powers, logistic
// functions and signed powers written through other operations, and the
// manipulation of the constraints held at the roots (inverse functions,
// vanishing products and quotients, sums multiplied through by a common
// factor).
//
// Both passes follow the rewrite pass shape of the DAG presolve: they free
// the sharing tables before their first change, hand replaced nodes over
// with nldagreplacenode, collect a new order list and end with
// nldagendpass. Work is charged to `work` (may be null) in units times the
// working model's work scale.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct NlDag;
struct NlDagNode;
struct PresolveModel;
struct WorkCounter;

// The new order list of a rewrite pass and the bookkeeping every pass
// shares: the tables are freed once, before the first change.
struct NlDagPass {
  Env *env;
  PresolveModel *pm;
  NlDag *dag;
  double *work;  // null: nothing charged
  double unit;   // work scale of the working model
  int32_t *order = nullptr;
  int len = 0;
  int cap = 0;
  int changes = 0;
  bool tablesfreed = false;

  NlDagPass(Env *e, PresolveModel *p, WorkCounter *w);
  ~NlDagPass();
  NlDagPass(const NlDagPass &) = delete;
  NlDagPass &operator=(const NlDagPass &) = delete;
  // An empty order list with room for capacity entries; 0 or 10001.
  int begin(int64_t capacity);
  // Appends a node id, growing the list when the estimate was short.
  int add(int id);
  void invalidate();
  void charge(double units) const;
  // The end-of-pass step with the collected order and the change count.
  void end(const char *label);
};

// Replaces exp(a log x) by x^a, signpow over a signed argument by a power,
// quotients of exponential sums by logistic functions and x |x|^k by
// signed powers (each step under its TORV_PAR_NLDAGRECOGNIZE* parameter).
// Adds the rewrites to *counter. 0, 10001 or the status of a node
// operation.
int recognizenldag(Env *env, PresolveModel *pm, int *counter, WorkCounter *work);

// 1 when id is |x| times a positive factor: a node u^p, p not integral,
// with u = v or c v (c > 0), v = y^q, q even and q p = 1, and x = y or the
// child of y = d x. *base is x and *factor the factor (1 when 0 is
// returned).
int nldagmatchabs(NlDagNode *const *nodes, int id, int *base, double *factor);

// Rewrites the constraints at the roots of the DAG into forms presolve
// handles better; each rewritten constraint becomes a new root over the
// DAG's zero column and leaves its old root. Adds the number of rewritten
// constraints to *counter. 0, 10001 or the status of a node operation.
int manipulatenldageqs(Env *env, PresolveModel *pm, int *counter, WorkCounter *work);

// Modes of collecttermfactors.
enum NlDagFactorMode : int {
  NLDAG_FACTOR_SEARCH = 0,  // find a marked, sign-definite factor
  NLDAG_FACTOR_MARK = 1,    // mark every factor
};

// The factors of one term of a sum for a common factor: for code 5 (divide
// through) the numerator of a quotient, a positive integral power and a
// product; for code 4 (multiply through) the denominator of a quotient and
// a negative integral power, taken with the opposite exponent. The term is
// id `termid` (term is its node, null for a column). Keys: node id, or
// keyoffset + j for column j. Mark mode sets marks[key] and lists each
// newly marked key in marked (*nmarked entries); search mode sets *found
// to the first marked factor whose bounds exclude 0 and *exponent to its
// power in the term (*found -1 and *exponent 1 when there is none).
void collecttermfactors(const PresolveModel *pm, const NlDag *dag, const NlDagNode *term, int termid, int code,
                        int mode, int32_t *marks, int32_t *marked, int *nmarked, int *found, double *exponent,
                        int keyoffset, double *work);

}  // namespace tvk
