// Cancelling common factors of quotients in the expression DAG: a factor
// that occurs in numerator and denominator with a range that excludes zero
// is cancelled with the smaller of its two integral powers, so that
// x^2 y / (x^3 z) becomes y / (x z).
#include <algorithm>
#include <cmath>

#include "nonlinear/nldag.h"
#include "nonlinear/nldagcoef.h"
#include "nonlinear/nlfuncs.h"
#include "presolve/prepmodel.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double EXPTOL = 1e-10;   // exponents this close are equal
constexpr double COEFTOL = 1e-13;  // factors this close to 1 are 1

void charge(double *work, double units) {
  if (work) *work += units;
}

bool isproduct(const NlDagNode *n) { return n->kind == NLDAG_MULTIPLY && n->nchildren >= 2; }

// A power with a positive integral exponent.
bool ispospow(const NlDagNode *n) {
  return n->kind == NLDAG_POW && n->nchildren == 1 && n->param > 0 && isintegralexp(n->param);
}

bool isnode(int id) { return id >= 0; }

int keyof(int id, int keyoffset) { return id >= 0 ? id : keyoffset + (-id - 2); }

bool signdefinite(const PresolveModel *pm, const NlDag *dag, int id) {
  return nldagchildlb(pm, dag, id) > 0 || nldagchildub(pm, dag, id) < 0;
}

struct MarkSet {
  int32_t *marks;
  int32_t *marked;
  int *nmarked;
  int keyoffset;
  void mark(int id) {
    int k = keyof(id, keyoffset);
    if (marks[k]) return;
    marks[k] = 1;
    marked[(*nmarked)++] = k;
  }
  bool has(int id) const { return marks[keyof(id, keyoffset)] != 0; }
};

void markfactors(const NlDag *dag, int id, MarkSet &s, double weight, double *work) {
  if (!isnode(id)) {
    s.mark(id);
    return;
  }
  const NlDagNode *e = dag->nodes[id];
  if (isproduct(e)) {
    for (int k = 0; k < e->nchildren; k++) {
      int c = e->children[k];
      if (isnode(c) && ispospow(dag->nodes[c])) s.mark(dag->nodes[c]->children[0]);
      s.mark(c);
    }
    charge(work, 2.0 * e->nchildren * weight);
  } else if (ispospow(e)) {
    int base = e->children[0];
    if (isnode(base) && isproduct(dag->nodes[base])) {
      const NlDagNode *p = dag->nodes[base];
      for (int k = 0; k < p->nchildren; k++) s.mark(p->children[k]);
      charge(work, 2.0 * p->nchildren * weight);
    } else {
      s.mark(base);
      s.mark(id);
    }
  } else {
    s.mark(id);
  }
}

// The first marked factor of E whose range excludes 0, with its power.
void searchfactors(const PresolveModel *pm, const NlDag *dag, int id, const MarkSet &s, int *found,
                   double *exponent, double weight, double *work) {
  auto usable = [&](int f) { return s.has(f) && signdefinite(pm, dag, f); };
  *found = -1;
  *exponent = 1;
  if (!isnode(id)) {
    if (usable(id)) *found = id;
    return;
  }
  const NlDagNode *e = dag->nodes[id];
  if (isproduct(e)) {
    for (int k = 0; k < e->nchildren; k++) {
      charge(work, 2 * weight);
      int c = e->children[k];
      if (isnode(c) && ispospow(dag->nodes[c])) {
        int base = dag->nodes[c]->children[0];
        if (usable(base)) {
          *found = base;
          *exponent = dag->nodes[c]->param;
          return;
        }
      }
      if (usable(c)) {
        *found = c;
        return;
      }
    }
  } else if (ispospow(e)) {
    int base = e->children[0];
    if (isnode(base) && isproduct(dag->nodes[base])) {
      const NlDagNode *p = dag->nodes[base];
      for (int k = 0; k < p->nchildren; k++) {
        charge(work, 2 * weight);
        if (usable(p->children[k])) {
          *found = p->children[k];
          *exponent = e->param;
          return;
        }
      }
      return;
    }
    if (usable(base)) {
      *found = base;
      *exponent = e->param;
    }
    // The power itself, when shared, is the larger common factor.
    if (usable(id)) {
      *found = id;
      *exponent = 1;
    }
  } else if (usable(id)) {
    *found = id;
  }
}

// The power with which f occurs in E, 0 when it does not.
double matchfactor(const NlDag *dag, int id, int f, double weight, double *work) {
  if (id == f) return 1;
  if (!isnode(id)) return 0;
  const NlDagNode *e = dag->nodes[id];
  if (isproduct(e)) {
    for (int k = 0; k < e->nchildren; k++) {
      charge(work, 2 * weight);
      int c = e->children[k];
      if (c == f) return 1;
      if (isnode(c) && ispospow(dag->nodes[c]) && dag->nodes[c]->children[0] == f) return dag->nodes[c]->param;
    }
  } else if (ispospow(e)) {
    int base = e->children[0];
    if (base == f) return e->param;
    if (isnode(base) && isproduct(dag->nodes[base])) {
      const NlDagNode *p = dag->nodes[base];
      for (int k = 0; k < p->nchildren; k++) {
        charge(work, 2 * weight);
        if (p->children[k] == f) return e->param;
      }
    }
  }
  return 0;
}

// One occurrence of f with power q against the exponent *m to cancel: the
// higher power leaves its surplus, the lower one lowers *m.
double surplus(double q, double *m) {
  if (q > *m + EXPTOL) return q - *m;
  if (q < *m - EXPTOL) *m = q;
  return 0;
}

void pushrest(int32_t *ids, double *exps, int *n, int id, double e) {
  ids[*n] = id;
  exps[*n] = e;
  ++*n;
}

int splitproduct(NlDagNode *const *nodes, const NlDagNode *e, int f, double *m, int32_t *ids, double *exps,
                 int *n) {
  bool done = false;
  for (int k = 0; k < e->nchildren; k++) {
    int c = e->children[k];
    if (!done && c == f) {
      *m = 1;
      done = true;
    } else if (!done && isnode(c) && ispospow(nodes[c]) && nodes[c]->children[0] == f) {
      double r = surplus(nodes[c]->param, m);
      if (r > 0) pushrest(ids, exps, n, f, r);
      done = true;
    } else {
      pushrest(ids, exps, n, c, 1);
    }
  }
  return done ? 1 : 0;
}

// ---- Term builders ------------------------------------------------------------
// Each records the nodes it makes in the order list at *norder.

struct Builder {
  Env *env;
  PresolveModel *pm;
  NlDag *dag;
  int32_t *order;
  int *norder;
  double *work;

  // Takes the address: the id is read only after the call made the node.
  int record(int rc, const int *id) {
    if (!rc) order[(*norder)++] = *id;
    return rc;
  }
  int pow(int base, double p, int *out) {
    return record(nldagunary(env, pm, dag, NLDAG_POW, '=', -1, base, 1, p, 0, out, work), out);
  }
  int scale(int child, double c, int *out) { return record(nldagscale(env, pm, dag, child, out, work, c), out); }
  int product(const int32_t *ids, int n, int *out) {
    return record(nldagnary(env, pm, dag, NLDAG_MULTIPLY, '=', -1, ids, n, out, work), out);
  }
  int quotient(int num, int den, int *out) {
    return record(nldagbinary(env, pm, dag, NLDAG_DIVIDE, '=', -1, num, den, out, work), out);
  }
};

// n factors as one term: none (-1), the factor, or their product; then
// scaled by c.
int buildscaledproduct(Builder &b, int n, const int32_t *factors, int *out, double c) {
  *out = -1;
  if (n == 0) return 0;
  if (n == 1) *out = factors[0];
  else if (int rc = b.product(factors, n, out)) return rc;
  if (std::fabs(c - 1) > COEFTOL) return b.scale(*out, c, out);
  return 0;
}

// num / den, where a missing side (-1) is 1 times its factor (bn for the
// numerator, bd for the denominator); the result is always a node.
int buildquotient(Builder &b, int num, int den, int *out, double bn, double bd) {
  int rc = 0;
  if (num == -1 && den == -1) {
    rc = b.pow(b.dag->order[0], 0, out);  // the constant 1
    if (!rc && (std::fabs(bn - 1) > COEFTOL || std::fabs(bd - 1) > COEFTOL)) rc = b.scale(*out, bn / bd, out);
  } else if (num == -1) {
    rc = b.pow(den, -1, out);
    if (!rc && std::fabs(bn - 1) > COEFTOL) rc = b.scale(*out, bn, out);
  } else if (den == -1) {
    *out = num;
    if (std::fabs(bd - 1) > COEFTOL) rc = b.scale(num, 1 / bd, out);
  } else {
    rc = b.quotient(num, den, out);
  }
  if (!rc && !isnode(*out)) rc = b.pow(*out, 1, out);
  return rc;
}

// ---- The pass -----------------------------------------------------------------

struct Side {
  int body;        // the expression without its constant factor
  double coef;     // that factor
  int32_t *ids;    // rest list
  double *exps;
  int nrest;
  double outer;    // power over the rest (a power of a product)
  double residual; // power of the factor left outside
};

void unwrap(const NlDag *dag, int id, Side *s) {
  s->body = id;
  s->coef = 1;
  if (isnode(id)) {
    const NlDagNode *n = dag->nodes[id];
    if (n->kind == NLDAG_MULTIPLY && n->nchildren == 1) {
      s->body = n->children[0];
      s->coef = n->param;
    }
  }
  s->nrest = 0;
  s->outer = 1;
  s->residual = 0;
}

// Removes f from the side; false when f does not occur in it.
bool splitside(const NlDag *dag, Side *s, int f, double *m, double weight, double *work) {
  if (s->body == f) {
    *m = 1;
    return true;
  }
  return splitoncommonfactor(dag->nodes, s->body, f, m, s->ids, s->exps, &s->nrest, &s->outer, weight,
                             &s->residual, work) != 0;
}

struct CancelPass {
  Env *env;
  PresolveModel *pm;
  NlDag *dag;
  double *work;
  double unit;
  int count = 0;
  int keyoffset = 0;
  int allowance = 0;
  int32_t *marks = nullptr;   // keyoffset + columns
  int32_t *marked = nullptr;
  int32_t *neworder = nullptr;
  int nneworder = 0;
  int ordercap = 0;
  int32_t *rest = nullptr;    // two rest lists of restcap entries
  double *restexp = nullptr;
  int restcap = 0;

  ~CancelPass() {
    envfreearray(env, marks);
    envfreearray(env, marked);
    envfreearray(env, neworder);
    envfreearray(env, rest);
    envfreearray(env, restexp);
  }
  int ncols() const { return std::max(dag->nvars, pm->ncols); }
  int makemarks(int offset);
  int reserveorder(int64_t need);
  int reserverest(int need);
  int handle(NlDagNode *n);
  int rewrite(NlDagNode *n, Side *num, Side *den, int f);
  int buildside(Builder &b, Side *s, int f, int *out);
};

// Marks over a key space with the given node part; all marks are zero
// between divisions, so a bigger space is simply a new zeroed array.
int CancelPass::makemarks(int offset) {
  int64_t size = int64_t{offset} + ncols();
  if (nldagtoobig(static_cast<double>(size))) return TVK_ERROR_OUT_OF_MEMORY;
  envfreep(env, &marks);
  envfreep(env, &marked);
  marks = envzalloc<int32_t>(env, static_cast<size_t>(size));
  marked = envalloc<int32_t>(env, static_cast<size_t>(size));
  if (!marks || !marked) return TVK_ERROR_OUT_OF_MEMORY;
  keyoffset = offset;
  return 0;
}

int CancelPass::reserveorder(int64_t need) {
  if (need <= ordercap) return 0;
  int64_t cap = std::max(need, int64_t{ordercap} + ordercap / 2);
  if (nldagtoobig(static_cast<double>(cap))) return TVK_ERROR_OUT_OF_MEMORY;
  if (!envresize(env, &neworder, static_cast<size_t>(cap))) return TVK_ERROR_OUT_OF_MEMORY;
  ordercap = static_cast<int>(cap);
  return 0;
}

int CancelPass::reserverest(int need) {
  if (need <= restcap) return 0;
  if (!envresize(env, &rest, 2 * static_cast<size_t>(need)) ||
      !envresize(env, &restexp, 2 * static_cast<size_t>(need)))
    return TVK_ERROR_OUT_OF_MEMORY;
  restcap = need;
  return 0;
}

int childcount(const NlDag *dag, int id) { return isnode(id) ? dag->nodes[id]->nchildren : 0; }

// The rest entries with a power become powers, then the side's product
// with its outer power, its residual factor and its constant.
int CancelPass::buildside(Builder &b, Side *s, int f, int *out) {
  for (int k = 0; k < s->nrest; k++)
    if (std::fabs(s->exps[k] - 1) > EXPTOL)
      if (int rc = b.pow(s->ids[k], s->exps[k], &s->ids[k])) return rc;
  if (int rc = buildscaledproduct(b, s->nrest, s->ids, out, 1)) return rc;
  int count = s->nrest;
  int32_t scratch[2];
  return buildpowproduct(env, pm, dag, &count, scratch, f, out, neworder, &nneworder, s->outer, s->residual,
                         s->coef, work);
}

int CancelPass::rewrite(NlDagNode *n, Side *num, Side *den, int f) {
  if (count == 0) nldagfreetables(env, dag);
  count++;
  // Powers of the rest entries, two products with their powers, residuals
  // and constants, and the quotient with its constant.
  if (int rc = reserveorder(int64_t{nneworder} + num->nrest + den->nrest + 16)) return rc;
  Builder b{env, pm, dag, neworder, &nneworder, work};
  int top = -1, bottom = -1, result = -1;
  if (int rc = buildside(b, num, f, &top)) return rc;
  if (int rc = buildside(b, den, f, &bottom)) return rc;
  if (int rc = buildquotient(b, top, bottom, &result, num->coef, den->coef)) return rc;
  return nldagreplacenode(env, dag, n, result, work, unit);
}

int CancelPass::handle(NlDagNode *n) {
  Side num, den;
  unwrap(dag, n->children[0], &num);
  unwrap(dag, n->children[1], &den);
  // A denominator scaled by 0 is the fixings' business (division by zero).
  if (den.coef == 0) return 0;
  if (dag->nnodes > keyoffset)
    if (int rc = makemarks(dag->nnodes + allowance)) return rc;
  int nmarked = 0, found = -1;
  double m = 1;
  findcommonfactor(pm, dag, num.body, marks, marked, &nmarked, CF_MARK, &found, unit, &m, keyoffset, work);
  findcommonfactor(pm, dag, den.body, marks, marked, &nmarked, CF_SEARCH, &found, unit, &m, keyoffset, work);
  for (int k = 0; k < nmarked; k++) marks[marked[k]] = 0;
  if (found == -1) return 0;
  int need = 1 + std::max(childcount(dag, num.body), childcount(dag, den.body));
  for (int id : {num.body, den.body})
    if (isnode(id) && ispospow(dag->nodes[id])) need = std::max(need, 1 + childcount(dag, dag->nodes[id]->children[0]));
  if (int rc = reserverest(need)) return rc;
  num.ids = rest, num.exps = restexp;
  den.ids = rest + need, den.exps = restexp + need;
  // The numerator lowers m to its own power of f; the denominator keeps
  // what is left above it.
  if (!splitside(dag, &num, found, &m, unit, work) || !splitside(dag, &den, found, &m, unit, work)) return 0;
  return rewrite(n, &num, &den, found);
}

int largestchildcount(const NlDag *dag) {
  int m = 2;
  for (int i = 0; i < dag->norder; i++) m = std::max(m, dag->nodes[dag->order[i]]->nchildren);
  return m;
}

}  // namespace

void findcommonfactor(const PresolveModel *pm, const NlDag *dag, int id, int32_t *marks, int32_t *marked,
                      int *nmarked, int mode, int *found, double weight, double *exponent, int keyoffset,
                      double *work) {
  MarkSet s{marks, marked, nmarked, keyoffset};
  if (mode == CF_MARK) markfactors(dag, id, s, weight, work);
  else if (mode == CF_SEARCH) searchfactors(pm, dag, id, s, found, exponent, weight, work);
  else *exponent = matchfactor(dag, id, *found, weight, work);
}

int splitoncommonfactor(NlDagNode *const *nodes, int id, int f, double *m, int32_t *restids, double *restexps,
                        int *nrest, double *outer, double weight, double *residual, double *work) {
  if (!isnode(id)) return 0;
  const NlDagNode *e = nodes[id];
  if (isproduct(e)) {
    charge(work, 3.0 * e->nchildren * weight);
    return splitproduct(nodes, e, f, m, restids, restexps, nrest);
  }
  if (!ispospow(e)) return 0;
  int base = e->children[0];
  if (base == f) {
    *outer = 1;
    double r = surplus(e->param, m);
    if (r > 0) pushrest(restids, restexps, nrest, f, r);
    return 1;
  }
  if (!isnode(base) || !isproduct(nodes[base])) return 0;
  // (f g h)^q over f^m: (g h)^q times f^(q - m) outside the power.
  const NlDagNode *p = nodes[base];
  charge(work, 3.0 * p->nchildren * weight);
  bool done = false;
  for (int k = 0; k < p->nchildren; k++) {
    if (!done && p->children[k] == f) done = true;
    else pushrest(restids, restexps, nrest, p->children[k], 1);
  }
  if (!done) return 0;
  *outer = e->param;
  *residual = surplus(e->param, m);
  return 1;
}

int buildpowproduct(Env *env, PresolveModel *pm, NlDag *dag, int *count, int32_t *scratch, int f, int *product,
                    int32_t *order, int *norder, double a, double r, double c, double *work) {
  Builder b{env, pm, dag, order, norder, work};
  if (*count > 0 && std::fabs(a - 1) > EXPTOL)
    if (int rc = b.pow(*product, a, product)) return rc;
  if (r > EXPTOL) {
    // f^1 is f itself: no power node with exponent 1.
    int t = f;
    if (std::fabs(r - 1) > EXPTOL)
      if (int rc = b.pow(f, r, &t)) return rc;
    if (*count > 0) {
      scratch[0] = *product;
      scratch[1] = t;
      if (int rc = b.product(scratch, 2, product)) return rc;
      *count = 2;
    } else {
      *product = t;
      *count = 1;
    }
  }
  if (std::fabs(c - 1) > COEFTOL && *count > 0) return b.scale(*product, c, product);
  return 0;
}

int cancelcommonfactors(Env *env, PresolveModel *pm, int *counter, double *work) {
  NlDag *dag = pm->nldag;
  if (!dag || dag->kindcount[NLDAG_DIVIDE] == 0) return 0;
  const int *kc = dag->kindcount;
  double allowance = 5.0 * (kc[NLDAG_DIVIDE] + kc[NLDAG_MULTIPLY]) + kc[NLDAG_POW];
  double keyspace = dag->nnodes + allowance + std::max(dag->nvars, pm->ncols);
  if (nldagtoobig(keyspace) || nldagtoobig(dag->nnodes + allowance)) return 0;
  CancelPass p{env, pm, dag, work, pm->workscale};
  p.allowance = static_cast<int>(allowance);
  int rc = p.makemarks(dag->nnodes + p.allowance);
  if (!rc) rc = p.reserveorder(int64_t{dag->nnodes} + p.allowance);
  if (!rc) rc = p.reserverest(largestchildcount(dag) + 1);
  int norder = dag->norder;
  for (int i = 0; i < norder && !rc; i++) {
    int id = dag->order[i];
    rc = p.reserveorder(int64_t{p.nneworder} + 1);
    if (rc) break;
    p.neworder[p.nneworder++] = id;
    NlDagNode *n = dag->nodes[id];
    if (n->state == NLDAG_LIVE && n->kind == NLDAG_DIVIDE && n->nchildren == 2) rc = p.handle(n);
  }
  *counter += p.count;
  if (rc) return rc;
  charge(work, (3.0 * norder + 2.0 * p.count) * p.unit);
  return nldagendpass(env, dag, p.neworder, p.nneworder, p.count, "DIVIDE simplified (prod)", work, p.unit);
}

}  // namespace tvk
