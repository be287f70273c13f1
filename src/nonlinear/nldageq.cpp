// Manipulation of the constraints held at the roots of the expression DAG.
// A root R states y (sense) c + k t for each result variable y, where c
// and k come from a one-child PLUS and a one-child MULTIPLY above the core
// t. Some of these constraints have forms that presolve and propagation
// handle better: a univariate function whose value is fixed fixes its
// argument, y = log(u) is u = exp(y), a vanishing product or quotient
// loses its factors of known sign, and a sum of quotients or products is
// multiplied through by a common factor. Each rewritten constraint becomes
// a new root stating 0 (sense) expression over the DAG's zero column, and
// the old result variable leaves its root.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "nonlinear/nldag.h"
#include "nonlinear/nldageq.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlmodel.h"
#include "presolve/prepmodel.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double FIXED = 1e-10;     // a column this narrow is fixed
constexpr double NOBOUND = 1e30;
constexpr double FACTORBOUND = 1e8;  // a common factor must stay this small

// What a result variable becomes.
enum ManipCode : int {
  MANIP_LEAVE = 0,
  MANIP_INVERSE = 1,       // argument = inverse function of (y - c) / k
  MANIP_KEEP = 2,
  MANIP_FIXARG = 3,        // argument = value
  MANIP_MULTIPLYSUM = 4,   // sum times a power of a common denominator factor
  MANIP_DIVIDESUM = 5,     // sum divided by a power of a common factor
  MANIP_NUMERATOR = 6,     // a vanishing quotient: its numerator vanishes
  MANIP_PRODUCT = 7,       // a vanishing product: its unsigned factors' product vanishes
};

struct Decision {
  int code;
  double value;  // the fixed argument, the inverse's parameter or the factor's exponent
  int kind;      // the inverse function
};

// y (sense) c + k * core.
struct Shape {
  double c = 0;
  double k = 1;
  int core = -1;
};

bool rewrites(int code) { return code != MANIP_LEAVE && code != MANIP_KEEP; }
char swapsense(char s) { return s == '<' ? '>' : (s == '>' ? '<' : s); }
char swapif(char s, bool swap) { return swap ? swapsense(s) : s; }
bool integral(double v) { return isintegralexp(v); }
bool odd(double v) { return std::llround(v) % 2 != 0; }
bool onechild(const NlDagNode *n, int kind) { return n->kind == kind && n->nchildren == 1; }
bool isproduct(const NlDagNode *n) { return n->kind == NLDAG_MULTIPLY && n->nchildren >= 2; }
bool isposintpow(const NlDagNode *n) { return n->kind == NLDAG_POW && n->param > 0 && integral(n->param); }
bool finite(double b) { return std::fabs(b) < NOBOUND; }
int colid(int j) { return -(j + 2); }

// A one-child MULTIPLY w v gives v with weight w; anything else itself.
int splitcoef(const NlDag *dag, int id, double *weight) {
  *weight = 1;
  if (id < 0 || !onechild(dag->nodes[id], NLDAG_MULTIPLY)) return id;
  *weight = dag->nodes[id]->param;
  return dag->nodes[id]->children[0];
}

// The factors of a positive integral power q of base, each with its
// power: the children of a product base, else the base and then the power
// node itself (none for power < 0). visit(id, power) returns true to stop.
template <class V> bool powerfactors(const NlDag *dag, int power, int base, double q, V &visit) {
  if (base >= 0 && isproduct(dag->nodes[base])) {
    const NlDagNode *p = dag->nodes[base];
    for (int k = 0; k < p->nchildren; k++)
      if (visit(p->children[k], q)) return true;
    return false;
  }
  return visit(base, q) || (power >= 0 && visit(power, 1.0));
}

// The factors of e: a column or a plain node is its own factor; a product
// gives its children, a positive integral power child both as its base
// (with the power) and as itself.
template <class V> bool exprfactors(const NlDag *dag, int e, V &visit) {
  if (e < 0) return visit(e, 1.0);
  const NlDagNode *n = dag->nodes[e];
  if (isposintpow(n)) return powerfactors(dag, e, n->children[0], std::round(n->param), visit);
  if (!isproduct(n)) return visit(e, 1.0);
  for (int k = 0; k < n->nchildren; k++) {
    int c = n->children[k];
    if (c >= 0 && isposintpow(dag->nodes[c])) {
      if (visit(dag->nodes[c]->children[0], std::round(dag->nodes[c]->param)) || visit(c, 1.0)) return true;
    } else if (visit(c, 1.0)) {
      return true;
    }
  }
  return false;
}

// Monotone increase of a function kind over [xl, xu]: an inequality keeps
// its sense through the inverse only then.
bool increasing(int kind, double p, double xl, double xu) {
  switch (kind) {
    case NLDAG_EXP:
    case NLDAG_LOG:
    case NLDAG_LOGISTIC:
    case NLDAG_SIGNPOW:
      return true;
    case NLDAG_EXPA:
    case NLDAG_LOGA:
      return p > 1;
    case NLDAG_POW:
      return p > 0 && (xl >= 0 || (integral(p) && odd(p)));
    case NLDAG_SIN:
    case NLDAG_TAN: {
      double a = std::floor((xl + PI / 2) / PI), b = std::floor((xu + PI / 2) / PI);
      return a == b && (kind == NLDAG_TAN || !odd(a));
    }
    case NLDAG_COS: {
      double a = std::floor(xl / PI), b = std::floor(xu / PI);
      return a == b && odd(a);
    }
    default:
      return false;
  }
}

// The argument x in [xl, xu] with f(x) = r for f of the kind, where the
// interval holds at most one; FUNC_UNDEFINED when the kind or the
// interval allows several or none is found.
double fixedargument(int kind, double p, double xl, double xu, double r) {
  double m = 0.5 * (xl + xu), v = FUNC_UNDEFINED;
  int type = nldagkindtogc(kind);
  switch (kind) {
    case NLDAG_POW:
      if (integral(p)) {
        if ((odd(p) || xl >= 0 || xu <= 0) && (p > 0 || xl >= 1e-10 || xu <= 1e-10))
          v = funcinverse(FT_POW, 0, nullptr, m, r, p);
      } else if ((p > 0 && xl >= 0 && r >= 0) || (p < 0 && xl >= 1e-10 && r >= 1e-10)) {
        v = funcinverse(FT_POW, 0, nullptr, m, r, p);
      }
      break;
    case NLDAG_SIN:
    case NLDAG_COS: {
      double shift = kind == NLDAG_SIN ? PI / 2 : 0;
      if (xu - xl <= PI && std::floor((xl - shift) / PI) == std::floor((xu - shift) / PI))
        v = funcinverse(type, 0, nullptr, m, r, 0);
      break;
    }
    case NLDAG_TAN:
      // Solutions lie pi apart: the one in [m, m + pi) or the one before.
      if (xu - xl < PI) v = funcinverse(type, 0, nullptr, m, r, 0);
      if (v != FUNC_UNDEFINED && v > xu) v -= PI;
      break;
    case NLDAG_EXPA:
    case NLDAG_LOGA:
      // Base 1 is constant (or undefined): its argument is not fixed.
      if (p > 0 && std::fabs(p - 1) > 1e-10) v = funcinverse(type, 0, nullptr, m, r, p);
      break;
    default:
      v = funcinverse(type, 0, nullptr, m, r, p);
      break;
  }
  if (!std::isfinite(v) || v == FUNC_UNDEFINED) return FUNC_UNDEFINED;
  // A periodic function's solution found outside the interval need not be
  // the only one of the constraint.
  bool periodic = kind == NLDAG_SIN || kind == NLDAG_COS || kind == NLDAG_TAN;
  if (periodic && (v < xl - 1e-9 || v > xu + 1e-9)) return FUNC_UNDEFINED;
  return v;
}

struct Manip : NlDagPass {
  int64_t keyoffset = 0;
  int32_t *counts = nullptr;  // per factor key: terms holding it
  int32_t *marks = nullptr;   // per factor key: marked for the current term
  int32_t *marked = nullptr;  // keys marked for the current term
  int32_t *listed = nullptr;  // keys counted, in first-seen order
  int32_t *kids = nullptr;    // children of a node being made
  Decision *dec = nullptr;    // per result variable of the current root
  int zero = -1;              // the zero column
  int factor = -1;            // the common factor of a sum
  int sumnode = -1;           // the sum times the factor, once per root
  int sumfactor = -1;         // the factor's power used in it

  using NlDagPass::NlDagPass;
  ~Manip() {
    for (int32_t **a : {&counts, &marks, &marked, &listed, &kids}) envfreep(env, a);
    envfreep(env, &dec);
  }

  NlDagNode *node(int id) const { return dag->nodes[id]; }
  double lbof(int id) const { return nldagchildlb(pm, dag, id); }
  double ubof(int id) const { return nldagchildub(pm, dag, id); }
  bool signdefinite(int id) const { return lbof(id) > 0 || ubof(id) < 0; }
  bool fixedat(int y, double c) const {
    return pm->ub[y] - pm->lb[y] <= FIXED && std::fabs(0.5 * (pm->lb[y] + pm->ub[y]) - c) < 1e-10;
  }

  int setup(bool *skip);
  int walk();
  bool shape(const NlDagNode *r, Shape *sh) const;
  int visit(NlDagNode *r);
  void analyseproduct(const NlDagNode *r, const Shape &sh, const NlDagNode *t);
  void analysequotient(const NlDagNode *r, const Shape &sh, const NlDagNode *t);
  void analysesum(const NlDagNode *r, const Shape &sh, const NlDagNode *t);
  int commonfactor(const NlDagNode *t, int code, int need);
  double factorexponent(const NlDagNode *t, int code, int f);
  void analyseinverse(const NlDagNode *r, const Shape &sh, const NlDagNode *t);
  bool inverseof(const NlDagNode *t, const Shape &sh, int y, char s, Decision *d) const;
  int rewrite(NlDagNode *r, const Shape &sh, const NlDagNode *t, int pos);
  int fixarg(int x, double v, char s);
  int inverse(int x, int y, const Shape &sh, const Decision &d, char s);
  int scaledsum(const NlDagNode *t, double c, int code, double e);
  int sumtimesfactor(const NlDagNode *t, const Shape &sh, const Decision &d, int y, char s);
  int numerator(const NlDagNode *t, const Shape &sh, char s);
  int unsignedproduct(const NlDagNode *t, const Shape &sh, char s);

  // Nodes made join the new order; those with sense make a new root over
  // the zero column.
  int unary(int kind, int child, int withparam, double param, int *out) {
    int rc = nldagunary(env, pm, dag, kind, '=', -1, child, withparam, param, 0, out, work);
    return rc ? rc : add(*out);
  }
  int scale(int child, double f, int *out) { return unary(NLDAG_MULTIPLY, child, 1, f, out); }
  int nary(int kind, const int32_t *list, int n, int *out) {
    int rc = nldagnary(env, pm, dag, kind, '=', -1, list, n, out, work);
    return rc ? rc : add(*out);
  }
  int pair(int kind, int a, int b, int *out) {
    const int32_t list[2] = {a, b};
    return nary(kind, list, 2, out);
  }
  int rootunary(int kind, int child, double param, char s) {
    int id = -1;
    int rc = nldagunary(env, pm, dag, kind, s, zero, child, 1, param, 0, &id, work);
    return rc ? rc : add(id);
  }
  int rootnary(int kind, const int32_t *list, int n, char s) {
    int id = -1;
    int rc = nldagnary(env, pm, dag, kind, s, zero, list, n, &id, work);
    return rc ? rc : add(id);
  }
};

// Scratch as the pass needs it: the new order, the factor keys (node ids,
// then columns from keyoffset on, one spare for the zero column), the
// decisions of the largest root and the children of the widest node.
int Manip::setup(bool *skip) {
  *skip = false;
  int64_t capacity = 3 * int64_t{dag->nroots} + dag->nnodes;
  int widest = 1, maxnout = 1;
  for (int i = 0; i < dag->norder; i++) {
    const NlDagNode *n = node(dag->order[i]);
    capacity += 5 * int64_t{n->nout};
    if (n->kind == NLDAG_PLUS) capacity += n->nchildren;
    else if (n->kind == NLDAG_MULTIPLY) capacity += n->nchildren - 1;
    widest = std::max(widest, n->nchildren);
  }
  charge(2.0 * dag->norder);
  for (int r = 0; r < dag->nroots; r++) maxnout = std::max(maxnout, node(dag->roots[r])->nout);
  int64_t keys = capacity + pm->ncols + 1;
  if (nldagtoobig(static_cast<double>(keys))) {
    *skip = true;
    return 0;
  }
  if (int rc = begin(capacity)) return rc;
  // The new order starts as the old one; made nodes follow.
  for (int i = 0; i < dag->norder; i++) order[len++] = dag->order[i];
  keyoffset = capacity;
  size_t nk = static_cast<size_t>(keys);
  counts = envzalloc<int32_t>(env, nk);
  marks = envzalloc<int32_t>(env, nk);
  marked = envalloc<int32_t>(env, nk);
  listed = envalloc<int32_t>(env, nk);
  kids = envalloc<int32_t>(env, static_cast<size_t>(widest) + 1);
  dec = envalloc<Decision>(env, static_cast<size_t>(maxnout));
  return counts && marks && marked && listed && kids && dec ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

// The roots held at the start, by position: a root that loses its last
// result variable takes the last root (a new one) into its place, which is
// not visited.
int Manip::walk() {
  int start = dag->nroots;
  for (int pos = 0; pos < start && pos < dag->nroots; pos++) {
    charge(2);
    if (int rc = visit(node(dag->roots[pos]))) return rc;
  }
  return 0;
}

bool Manip::shape(const NlDagNode *r, Shape *sh) const {
  int id = r->id;
  if (onechild(r, NLDAG_PLUS)) {
    sh->c = r->param;
    id = r->children[0];
    if (id < 0) return false;
  }
  if (onechild(node(id), NLDAG_MULTIPLY)) {
    sh->k = node(id)->param;
    id = node(id)->children[0];
    if (id < 0) return false;
  }
  sh->core = id;
  // With k = 0 the constraint does not depend on the core.
  return std::fabs(sh->k) > 1e-13;
}

int Manip::visit(NlDagNode *r) {
  Shape sh;
  if (!shape(r, &sh)) return 0;
  const NlDagNode *t = node(sh.core);
  for (int k = 0; k < r->nout; k++) dec[k] = {MANIP_LEAVE, 0.0, -1};
  if (isproduct(t)) {
    analyseproduct(r, sh, t);
  } else if (t->kind == NLDAG_DIVIDE) {
    analysequotient(r, sh, t);
  } else if (t->kind == NLDAG_PLUS && t->nchildren >= 2) {
    if (std::fabs(sh.k - 1) <= 1e-10) analysesum(r, sh, t);
  } else if (nldagisfunckind(t->kind) && t->nchildren == 1) {
    analyseinverse(r, sh, t);
  }
  bool any = false;
  for (int k = 0; k < r->nout; k++) any = any || rewrites(dec[k].code);
  if (!any) return 0;
  invalidate();
  if (zero < 0)
    if (int rc = nldagzerocol(env, pm, dag, &zero)) return rc;
  sumnode = sumfactor = -1;
  for (int pos = r->nout - 1; pos >= 0; pos--) {
    if (!rewrites(dec[pos].code)) continue;
    if (int rc = rewrite(r, sh, t, pos)) return rc;
    nldagdropout(dag, r->id, pos, work, unit);
    changes++;
  }
  return 0;
}

// ---- Analysis ---------------------------------------------------------------

// A product with a factor of known sign that must vanish.
void Manip::analyseproduct(const NlDagNode *r, const Shape &sh, const NlDagNode *t) {
  bool found = false;
  for (int k = 0; k < t->nchildren && !found; k++) {
    charge(2);
    found = signdefinite(t->children[k]);
  }
  if (!found) return;
  for (int k = 0; k < r->nout; k++) {
    charge(3);
    if (fixedat(r->outvars[k], sh.c)) dec[k] = {MANIP_PRODUCT, 0.0, -1};
  }
}

// A quotient over a denominator of known sign that must vanish.
void Manip::analysequotient(const NlDagNode *r, const Shape &sh, const NlDagNode *t) {
  if (!signdefinite(t->children[1])) return;
  for (int k = 0; k < r->nout; k++) {
    charge(3);
    if (fixedat(r->outvars[k], sh.c)) dec[k] = {MANIP_NUMERATOR, 0.0, -1};
  }
}

// A sum mostly of quotients is multiplied through by a common denominator
// factor; one mostly of products is divided by a common factor.
void Manip::analysesum(const NlDagNode *r, const Shape &sh, const NlDagNode *t) {
  int bounded = 0, big = 0, quot = 0, negpow = 0, prod = 0, other = 0;
  for (int k = 0; k < t->nchildren; k++) {
    double w = 1;
    int v = splitcoef(dag, t->children[k], &w);
    if (v < 0) {
      bool small = lbof(v) >= -FACTORBOUND && ubof(v) <= FACTORBOUND;
      (small ? bounded : big)++;
      continue;
    }
    const NlDagNode *n = node(v);
    bool intpow = n->kind == NLDAG_POW && integral(n->param);
    if (n->kind == NLDAG_DIVIDE) quot++;
    else if (intpow && n->param < 0) negpow++;
    else if (intpow || isproduct(n)) prod++;
    else other++;
  }
  charge(3.0 * t->nchildren);
  int den = quot + negpow, cost = 3 * big + 2 * (other + prod), code = MANIP_LEAVE, need = 0;
  double spread = 1.5 * ((sh.c != 0 ? 1 : 0) + big + bounded) + 2.0 * (other + negpow);
  if (den > 0 && den >= cost) code = MANIP_MULTIPLYSUM, need = den;
  else if (prod + quot >= spread && prod + quot >= 4) code = MANIP_DIVIDESUM, need = prod + quot;
  if (code == MANIP_LEAVE) return;
  int f = commonfactor(t, code, need);
  if (f == -1) return;
  factor = f;
  double e = factorexponent(t, code, f);
  for (int k = 0; k < r->nout; k++) dec[k] = {code, e, -1};
}

// The first factor, in first-seen order, that `need` terms hold and whose
// bounds exclude 0 and stay within +-1e8; -1 when there is none.
int Manip::commonfactor(const NlDagNode *t, int code, int need) {
  int nlisted = 0;
  for (int k = 0; k < t->nchildren; k++) {
    double w = 1;
    int v = splitcoef(dag, t->children[k], &w);
    if (v < 0) continue;
    int nm = 0, found = -1;
    double ex = 1;
    collecttermfactors(pm, dag, node(v), v, code, NLDAG_FACTOR_MARK, marks, marked, &nm, &found, &ex,
                       static_cast<int>(keyoffset), work);
    charge(4.0 * nm);
    for (int i = 0; i < nm; i++) {
      int key = marked[i];
      marks[key] = 0;
      if (counts[key]++ == 0) listed[nlisted++] = key;
    }
  }
  charge(5.0 * nlisted);
  int f = -1;
  for (int i = 0; i < nlisted; i++) {
    int key = listed[i];
    int id = key < keyoffset ? key : colid(static_cast<int>(key - keyoffset));
    bool small = lbof(id) >= -FACTORBOUND && ubof(id) <= FACTORBOUND;
    if (f == -1 && counts[key] == need && signdefinite(id) && small) f = id;
    counts[key] = 0;
  }
  return f;
}

// The smallest power of f over the terms (at most 10); a term that is the
// column f itself gives 1.
double Manip::factorexponent(const NlDagNode *t, int code, int f) {
  int64_t key = f >= 0 ? f : keyoffset + (-f - 2);
  marks[key] = 1;
  double e = 10;
  for (int k = 0; k < t->nchildren; k++) {
    charge(2);
    double w = 1;
    int v = splitcoef(dag, t->children[k], &w);
    if (v < 0) {
      if (v != f) continue;
      e = 1;
      break;
    }
    int nm = 0, found = -1;
    double ex = 1;
    collecttermfactors(pm, dag, node(v), v, code, NLDAG_FACTOR_SEARCH, marks, marked, &nm, &found, &ex,
                       static_cast<int>(keyoffset), work);
    if (found == f) e = std::min(e, ex);
  }
  marks[key] = 0;
  return e;
}

void Manip::analyseinverse(const NlDagNode *r, const Shape &sh, const NlDagNode *t) {
  for (int k = 0; k < r->nout; k++) {
    charge(6);
    inverseof(t, sh, r->outvars[k], static_cast<char>(r->outsense[k]), &dec[k]);
  }
}

// y (s) c + k f(x) with f of one argument: a fixed y fixes x where x's
// interval holds one preimage; otherwise x = g((y - c) / k) for the
// inverse g of a power 1/q, a logarithm or an exponential. Inequalities
// pass only through a function increasing over x's interval.
bool Manip::inverseof(const NlDagNode *t, const Shape &sh, int y, char s, Decision *d) const {
  int x = t->children[0], kind = t->kind;
  double xl = lbof(x), xu = ubof(x), p = t->param;
  if (s != '=' && !increasing(kind, p, xl, xu)) return false;
  double ylo = pm->lb[y], yhi = pm->ub[y];
  if (yhi - ylo <= FIXED) {
    double v = fixedargument(kind, p, xl, xu, (0.5 * (ylo + yhi) - sh.c) / sh.k);
    if (v == FUNC_UNDEFINED) return false;
    *d = {MANIP_FIXARG, v, -1};
    return true;
  }
  if ((s != '<' && !finite(ylo)) || (s != '>' && !finite(yhi))) return false;
  double w = 1;
  if (splitcoef(dag, x, &w) < 0) return false;
  // The least value of (y - c) / k over y's range.
  double ylow = sh.k > 0 ? ylo : yhi, low = (ylow - sh.c) / sh.k;
  bool base = p > 0 && std::fabs(p - 1) > 1e-10;
  switch (kind) {
    case NLDAG_POW: {
      double q = p > 0 ? std::round(1 / p) : 0;
      if (!(p > 0) || !integral(1 / p) || q < 1) return false;
      // A root is never negative: x = u^q would admit negative u.
      if (q >= 2 && !(finite(ylow) && low >= 0)) return false;
      *d = {MANIP_INVERSE, q, NLDAG_POW};
      return true;
    }
    case NLDAG_LOG:
      *d = {MANIP_INVERSE, 0.0, NLDAG_EXP};
      return true;
    case NLDAG_LOGA:
      if (!base) return false;
      *d = {MANIP_INVERSE, p, NLDAG_EXPA};
      return true;
    case NLDAG_EXP:
    case NLDAG_EXPA:
      if (!(finite(ylow) && low >= 1e-10) || (kind == NLDAG_EXPA && !base)) return false;
      *d = {MANIP_INVERSE, p, kind == NLDAG_EXP ? NLDAG_LOG : NLDAG_LOGA};
      return true;
    default:
      return false;
  }
}

// ---- Rewrites ---------------------------------------------------------------

int Manip::rewrite(NlDagNode *r, const Shape &sh, const NlDagNode *t, int pos) {
  int y = r->outvars[pos];
  char s = static_cast<char>(r->outsense[pos]);
  const Decision &d = dec[pos];
  switch (d.code) {
    case MANIP_FIXARG:
      return fixarg(t->children[0], d.value, swapif(s, sh.k < 0));
    case MANIP_INVERSE:
      return inverse(t->children[0], y, sh, d, swapif(s, sh.k < 0));
    case MANIP_MULTIPLYSUM:
    case MANIP_DIVIDESUM:
      return sumtimesfactor(t, sh, d, y, s);
    case MANIP_NUMERATOR:
      return numerator(t, sh, s);
    default:
      return unsignedproduct(t, sh, s);
  }
}

// 0 (s) x - v.
int Manip::fixarg(int x, double v, char s) { return rootunary(NLDAG_PLUS, x, -v, s); }

// 0 (s) x - g((y - c) / k).
int Manip::inverse(int x, int y, const Shape &sh, const Decision &d, char s) {
  int u = colid(y), w = -1, rc = 0;
  if (std::fabs(sh.c) > 1e-13) rc = unary(NLDAG_PLUS, u, 1, -sh.c, &u);
  if (!rc && std::fabs(sh.k - 1) > 1e-13) rc = scale(u, 1 / sh.k, &u);
  double f = -1;
  // Only the bases 2 and 10 have a logarithm operator of their own;
  // log_a u is written log(u) / log(a) for every other base.
  bool natural = d.kind == NLDAG_LOGA && d.value != 2 && d.value != 10;
  if (!rc && natural) {
    rc = unary(NLDAG_LOG, u, 0, 0.0, &w);
    f = -1 / std::log(d.value);
  } else if (!rc) {
    rc = unary(d.kind, u, nldaghasparam(d.kind, 1) ? 1 : 0, d.value, &w);
  }
  if (!rc) rc = scale(w, f, &w);
  if (rc) return rc;
  const int32_t list[2] = {x, w};
  return rootnary(NLDAG_PLUS, list, 2, s);
}

// (c + sum of terms) F with F = f, f^e (multiplying through) or f^-e
// (dividing through); made once per root.
int Manip::scaledsum(const NlDagNode *t, double c, int code, double e) {
  int f = factor, rc = 0;
  if (code == MANIP_DIVIDESUM || e > 1) rc = unary(NLDAG_POW, factor, 1, code == MANIP_DIVIDESUM ? -e : e, &f);
  int n = t->nchildren;
  for (int k = 0; k < n && !rc; k++) rc = pair(NLDAG_MULTIPLY, t->children[k], f, &kids[k]);
  if (!rc && std::fabs(c) > 1e-13) rc = scale(f, c, &kids[n++]);
  if (!rc) rc = nary(NLDAG_PLUS, kids, n, &sumnode);
  sumfactor = f;
  return rc;
}

// 0 (s) (c + sum - y) F; F < 0 turns the sense.
int Manip::sumtimesfactor(const NlDagNode *t, const Shape &sh, const Decision &d, int y, char s) {
  if (sumnode < 0)
    if (int rc = scaledsum(t, sh.c, d.code, d.value)) return rc;
  int yf = -1;
  int rc = pair(NLDAG_MULTIPLY, colid(y), sumfactor, &yf);
  if (!rc) rc = scale(yf, -1, &yf);
  if (rc) return rc;
  const int32_t list[2] = {sumnode, yf};
  return rootnary(NLDAG_PLUS, list, 2, swapif(s, ubof(factor) < 0 && odd(d.value)));
}

// 0 (s) k n / d with d of known sign: 0 (s') n.
int Manip::numerator(const NlDagNode *t, const Shape &sh, char s) {
  bool swap = (sh.k < 0) != (ubof(t->children[1]) < 0);
  return rootunary(NLDAG_MULTIPLY, t->children[0], 1.0, swapif(s, swap));
}

// 0 (s) k times a product: 0 (s') the product of its factors that are not
// of known sign, the signs of the others folded into s'.
int Manip::unsignedproduct(const NlDagNode *t, const Shape &sh, char s) {
  int n = 0;
  bool swap = sh.k < 0;
  for (int k = 0; k < t->nchildren; k++) {
    int c = t->children[k];
    if (!signdefinite(c)) kids[n++] = c;
    else if (ubof(c) < 0) swap = !swap;
  }
  if (n == 0) {
    // Every factor has a known sign: the first carries the constraint,
    // with the signs of the others only.
    kids[n++] = t->children[0];
    if (ubof(kids[0]) < 0) swap = !swap;
  }
  s = swapif(s, swap);
  return n >= 2 ? rootnary(NLDAG_MULTIPLY, kids, n, s) : rootunary(NLDAG_MULTIPLY, kids[0], 1.0, s);
}

}  // namespace

void collecttermfactors(const PresolveModel *pm, const NlDag *dag, const NlDagNode *term, int termid, int code,
                        int mode, int32_t *marks, int32_t *marked, int *nmarked, int *found, double *exponent,
                        int keyoffset, double *work) {
  if (mode == NLDAG_FACTOR_SEARCH) {
    *found = -1;
    *exponent = 1;
  }
  if (!term) return;
  int examined = 0;
  auto visit = [&](int id, double q) {
    examined++;
    // A node made after the keys were laid out has no key.
    if (id >= keyoffset) return false;
    int64_t key = id >= 0 ? id : int64_t{keyoffset} + (-id - 2);
    if (mode == NLDAG_FACTOR_MARK) {
      if (!marks[key]) {
        marks[key] = 1;
        marked[(*nmarked)++] = static_cast<int32_t>(key);
      }
      return false;
    }
    if (!marks[key] || !(nldagchildlb(pm, dag, id) > 0 || nldagchildub(pm, dag, id) < 0)) return false;
    *found = id;
    *exponent = q;
    return true;
  };
  if (term->kind == NLDAG_DIVIDE) {
    double w = 1;
    exprfactors(dag, splitcoef(dag, term->children[code == MANIP_DIVIDESUM ? 0 : 1], &w), visit);
  } else if (term->kind == NLDAG_POW && integral(term->param)) {
    double p = std::round(term->param);
    if (code == MANIP_DIVIDESUM && p > 0) exprfactors(dag, termid, visit);
    else if (code == MANIP_MULTIPLYSUM && p < 0) powerfactors(dag, -1, term->children[0], -p, visit);
  } else if (code == MANIP_DIVIDESUM && isproduct(term)) {
    exprfactors(dag, termid, visit);
  }
  if (work) *work += 2.0 * examined * pm->workscale;
}

int manipulatenldageqs(Env *env, PresolveModel *pm, int *counter, WorkCounter *work) {
  if (!pm->nldag) return 0;
  Manip m(env, pm, work);
  bool skip = false;
  int rc = m.setup(&skip);
  if (rc || skip) return rc;
  if (pm->colflags) nldagunmarkcols(m.dag, pm->colflags, m.work, m.unit);
  rc = m.walk();
  m.charge(3.0 * m.changes);
  *counter += m.changes;
  if (rc) return rc;
  m.end("NL equations manipulated");
  if (pm->colflags) {
    nldagmarkcols(m.dag, pm->colflags, m.work, m.unit);
    // Records kept beside the DAG (polynomials, signed powers) use their
    // columns as well.
    marknlconstrcols(pm->nnlconstrs, pm->nlconstrs, pm->colflags);
  }
  return 0;
}

}  // namespace tvk
