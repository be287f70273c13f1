// Division in the presolve expression DAG moved to a normal place: a
// quotient of a sum holding a multiple of the denominator is split, the
// quotients inside products, scalings and powers are pulled out to one
// quotient, and factors with negative integral exponents become
// denominators. Also the builders that assemble weighted sums, scaled
// products and quotients from lists of terms for these and later passes.
#include <algorithm>
#include <cmath>

#include "nonlinear/nldag.h"
#include "nonlinear/nldagsimpl.h"
#include "presolve/prepmodel.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double NEUTRALTOL = 1e-13;

bool notone(double w) { return std::fabs(w - 1) > NEUTRALTOL; }

double scaleof(const PresolveModel *pm) { return pm ? pm->workscale : 1.0; }

// Appends id to the caller's order when a node was made, not found.
int noted(const NlDag *dag, int before, int id, int32_t *order, int *orderlen) {
  if (dag->nnodes > before) order[(*orderlen)++] = id;
  return id;
}

int scaled(Env *env, PresolveModel *pm, NlDag *dag, int id, double c, int *out, int32_t *order, int *orderlen,
           double *work) {
  int before = dag->nnodes;
  int rc = nldagscale(env, pm, dag, id, out, work, c);
  if (!rc) noted(dag, before, *out, order, orderlen);
  return rc;
}

int onechild(Env *env, PresolveModel *pm, NlDag *dag, int kind, int id, double param, int *out, int32_t *order,
             int *orderlen, double *work) {
  int before = dag->nnodes;
  int rc = nldagunary(env, pm, dag, kind, '=', -1, id, 1, param, 0, out, work);
  if (!rc) noted(dag, before, *out, order, orderlen);
  return rc;
}

int nary(Env *env, PresolveModel *pm, NlDag *dag, int kind, int n, const int32_t *ids, int *out, int32_t *order,
         int *orderlen, double *work) {
  int before = dag->nnodes;
  int rc = nldagnary(env, pm, dag, kind, '=', -1, ids, n, out, work);
  if (!rc) noted(dag, before, *out, order, orderlen);
  return rc;
}

int divide(Env *env, PresolveModel *pm, NlDag *dag, int num, int den, int *out, int32_t *order, int *orderlen,
           double *work) {
  int before = dag->nnodes;
  int rc = nldagbinary(env, pm, dag, NLDAG_DIVIDE, '=', -1, num, den, out, work);
  if (!rc) noted(dag, before, *out, order, orderlen);
  return rc;
}

// A node that stays in the DAG to carry the constant 1 as its power 0: the
// first live node of the order with children, else column 0.
int unitbase(const NlDag *dag) {
  for (int i = 0; i < dag->norder; i++) {
    const NlDagNode *n = dag->nodes[dag->order[i]];
    if (n->state == NLDAG_LIVE && n->nchildren > 0) return n->id;
  }
  return dag->nvars > 0 ? -2 : -1;
}

}  // namespace

// ---- Term builders --------------------------------------------------------------

void splitcoefterm(const NlDag *dag, int id, int *base, double *weight, int powmode) {
  *base = id;
  *weight = 1.0;
  NlDagNode *n = nldaglivekind(dag, id, powmode ? NLDAG_POW : NLDAG_MULTIPLY);
  if (!n || n->nchildren != 1) return;
  *base = n->children[0];
  *weight = n->param;
}

int buildweightedsum(Env *env, PresolveModel *pm, NlDag *dag, int n, int32_t *terms, const double *weights,
                     int *out, int32_t *order, int *orderlen, double c, double *work) {
  *out = -1;
  if (n <= 0) return 0;
  int sum = terms[0];
  if (n == 1) {
    if (notone(weights[0]))
      if (int rc = scaled(env, pm, dag, terms[0], weights[0], &sum, order, orderlen, work)) return rc;
  } else {
    if (work) *work += 4.0 * n * scaleof(pm);
    for (int k = 0; k < n; k++)
      if (notone(weights[k]))
        if (int rc = scaled(env, pm, dag, terms[k], weights[k], &terms[k], order, orderlen, work)) return rc;
    if (int rc = nary(env, pm, dag, NLDAG_PLUS, n, terms, &sum, order, orderlen, work)) return rc;
  }
  if (std::fabs(c) > NEUTRALTOL)
    if (int rc = onechild(env, pm, dag, NLDAG_PLUS, sum, c, &sum, order, orderlen, work)) return rc;
  *out = sum;
  return 0;
}

int buildscaledproduct(Env *env, PresolveModel *pm, NlDag *dag, int n, const int32_t *factors, int *out,
                       int32_t *order, int *orderlen, double c, double *work) {
  *out = -1;
  if (n <= 0) return 0;
  int prod = factors[0];
  if (n >= 2)
    if (int rc = nary(env, pm, dag, NLDAG_MULTIPLY, n, factors, &prod, order, orderlen, work)) return rc;
  if (notone(c))
    if (int rc = scaled(env, pm, dag, prod, c, &prod, order, orderlen, work)) return rc;
  *out = prod;
  return 0;
}

int buildquotient(Env *env, PresolveModel *pm, NlDag *dag, int num, int den, int *out, int32_t *order,
                  int *orderlen, double b, double d, double *work) {
  *out = -1;
  int q = -1;
  int rc = 0;
  if (num == -1 && den == -1) {
    int unit = unitbase(dag);
    if (unit == -1) return 0;
    rc = onechild(env, pm, dag, NLDAG_POW, unit, 0.0, &q, order, orderlen, work);
    if (!rc && (notone(b) || notone(d))) rc = scaled(env, pm, dag, q, b / d, &q, order, orderlen, work);
  } else if (num == -1) {
    rc = onechild(env, pm, dag, NLDAG_POW, den, -1.0, &q, order, orderlen, work);
    if (!rc && notone(b)) rc = scaled(env, pm, dag, q, b, &q, order, orderlen, work);
  } else if (den == -1) {
    q = num;
    if (notone(d)) rc = scaled(env, pm, dag, num, 1 / d, &q, order, orderlen, work);
  } else {
    rc = divide(env, pm, dag, num, den, &q, order, orderlen, work);
  }
  // The caller replaces a node by the quotient: it must be a node.
  if (!rc && q <= -2) rc = onechild(env, pm, dag, NLDAG_POW, q, 1.0, &q, order, orderlen, work);
  if (!rc) *out = q;
  return rc;
}

int classifynegpowfactor(const PresolveModel *, const NlDag *dag, int id, int *nnum, int *nden, double *numweights,
                         int32_t *numids, double *denexps, int32_t *denids) {
  const NlDagNode *n = nldaglivekind(dag, id, NLDAG_POW);
  if (n && n->param < 0 && nldagisintegral(n->param) && (n->lb >= 0 || n->ub <= 0)) {
    denids[*nden] = n->children[0];
    denexps[(*nden)++] = -n->param;
    return 1;
  }
  numids[*nnum] = id;
  numweights[(*nnum)++] = 1.0;
  return 0;
}

// ---- DIVIDE over a sum -------------------------------------------------------------

namespace {

// Scratch of the quotient passes: term and factor lists as long as the
// widest node, and the room the builders may fill.
struct Lists {
  Env *env;
  int32_t *ids1 = nullptr, *ids2 = nullptr;
  double *w1 = nullptr, *w2 = nullptr;
  int cap = 0;
  explicit Lists(Env *e) : env(e) {}
  ~Lists() {
    envfree(env, ids1);
    envfree(env, ids2);
    envfree(env, w1);
    envfree(env, w2);
  }
  bool make(int n) {
    size_t k = static_cast<size_t>(std::max(n, 2));
    ids1 = envalloc<int32_t>(env, k);
    ids2 = envalloc<int32_t>(env, k);
    w1 = envalloc<double>(env, k);
    w2 = envalloc<double>(env, k);
    cap = static_cast<int>(k);
    return ids1 && ids2 && w1 && w2;
  }
};

int widestchildren(const NlDag *dag) {
  int widest = 0;
  for (int i = 0; i < dag->norder; i++) widest = std::max(widest, dag->nodes[dag->order[i]]->nchildren);
  return widest;
}

// The numerator c + a * y taken apart: c (present only when exactly
// nonzero), a and y.
struct Numerator {
  int body;
  double c;
  bool hasc;
  double a;
};

Numerator unwrapnumerator(const NlDag *dag, int num) {
  Numerator u{num, 0.0, false, 1.0};
  if (const NlDagNode *pl = nldaglivekind(dag, num, NLDAG_PLUS); pl && pl->nchildren == 1) {
    u.body = pl->children[0];
    u.c = pl->param;
    u.hasc = pl->param != 0;
  }
  splitcoefterm(dag, u.body, &u.body, &u.a, 0);
  return u;
}

// (c + a y) / (b y) = a/b + c (b y)^-1.
int splitconstant(NlDagSimplPass &p, NlDagNewOrder *order, int den, const Numerator &u, double b, int *out) {
  if (int rc = order->reserve(3)) return rc;
  int r = -1;
  int rc = onechild(p.env, p.pm, p.dag, NLDAG_POW, den, -1.0, &r, order->ids, &order->len, p.work);
  if (!rc) rc = scaled(p.env, p.pm, p.dag, r, u.c, &r, order->ids, &order->len, p.work);
  if (!rc) rc = onechild(p.env, p.pm, p.dag, NLDAG_PLUS, r, u.a / b, &r, order->ids, &order->len, p.work);
  *out = r;
  return rc;
}

// (w y + rest + c) / (b y) = w/b + (rest + c) / (b y) for the first term
// of the sum s over y; *out stays -1 when no term is over y.
int splitterm(NlDagSimplPass &p, NlDagNewOrder *order, int den, int y, const NlDagNode *s, const Numerator &u, double b,
              Lists *l, int *out) {
  *out = -1;
  if (s->nchildren > l->cap) return 0;  // a sum made by this pass: left for the next
  int n = 0, found = -1;
  double w = 0;
  for (int k = 0; k < s->nchildren; k++) {
    int t = -1;
    double wt = 1;
    splitcoefterm(p.dag, s->children[k], &t, &wt, 0);
    if (found < 0 && t == y) {
      found = k;
      w = wt;
      continue;
    }
    l->ids1[n] = t;
    l->w1[n++] = wt;
  }
  p.charge(4.0 * s->nchildren);
  if (found < 0) return 0;
  if (int rc = order->reserve(n + 4)) return rc;
  p.rewrite();
  int rest = -1, q = -1;
  int rc = buildweightedsum(p.env, p.pm, p.dag, n, l->ids1, l->w1, &rest, order->ids, &order->len,
                            u.hasc ? u.c : 0.0, p.work);
  if (!rc) rc = divide(p.env, p.pm, p.dag, rest, den, &q, order->ids, &order->len, p.work);
  if (!rc) rc = onechild(p.env, p.pm, p.dag, NLDAG_PLUS, q, w / b, &q, order->ids, &order->len, p.work);
  if (!rc) *out = q;
  return rc;
}

int splitone(NlDagSimplPass &p, NlDagNewOrder *order, NlDagNode *n, Lists *l, int *rewrites) {
  int num = n->children[0], den = n->children[1];
  if (num < 0) return 0;
  Numerator u = unwrapnumerator(p.dag, num);
  int y = den;
  double b = 1;
  splitcoefterm(p.dag, den, &y, &b, 0);
  // A zero denominator is the fixings' to report.
  if (b == 0) return 0;
  int r = -1;
  int rc = 0;
  if (u.hasc && u.body == y) {
    p.rewrite();
    rc = splitconstant(p, order, den, u, b, &r);
  } else if (const NlDagNode *s = nldaglivekind(p.dag, u.body, NLDAG_PLUS); s && s->nchildren >= 2 && u.a == 1) {
    rc = splitterm(p, order, den, y, s, u, b, l, &r);
  }
  if (rc || r < 0) return rc;
  ++*rewrites;
  return nldagreplacenode(p.env, p.dag, n, r, p.work, p.unit);
}

}  // namespace

int splitdividesum(Env *env, PresolveModel *pm, int *counter, WorkCounter *work) {
  NlDagSimplPass p(env, pm, work);
  NlDag *dag = p.dag;
  if (!dag || dag->kindcount[NLDAG_DIVIDE] == 0 || dag->kindcount[NLDAG_PLUS] == 0) return 0;
  double plusslots = 0;
  for (int i = 0; i < dag->norder; i++) {
    const NlDagNode *n = dag->nodes[dag->order[i]];
    if (n->kind == NLDAG_PLUS) plusslots += n->nchildren;
  }
  p.charge(4.0 * plusslots);
  double estimate = 2.0 * dag->kindcount[NLDAG_DIVIDE] + 2 * plusslots + dag->nnodes;
  if (nldagtoobig(estimate)) return 0;
  NlDagNewOrder order(env);
  Lists l(env);
  if (!l.make(widestchildren(dag)) || order.reserve(static_cast<int64_t>(estimate))) return TVK_ERROR_OUT_OF_MEMORY;
  int rewrites = 0;
  for (int i = 0; i < dag->norder; i++) {
    NlDagNode *n = dag->nodes[dag->order[i]];
    if (int rc = order.reserve(1)) return p.fail(rc, counter);
    order.push(n->id);
    if (n->state != NLDAG_LIVE || n->kind != NLDAG_DIVIDE || n->nchildren != 2) continue;
    if (int rc = splitone(p, &order, n, &l, &rewrites)) return p.fail(rc, counter);
  }
  p.charge(3.0 * dag->norder + 5.0 * rewrites);
  return p.finish(&order, "DIVIDE simplified (sum)", counter);
}

// ---- DIVIDE pulled out ---------------------------------------------------------------

namespace {

// One bound of a product moved outward by one relative unit.
double outward(double v, bool lower) {
  constexpr double eps = 2.220446049250313e-16;
  if (v == 0 || std::fabs(v) >= 1e30) return v;
  bool shrink = (v > 0) == lower;
  return v * (shrink ? 1 - eps : 1 + eps);
}

// The interval of the product of the ids' values, left to right, each
// partial product rounded outward, within [-1e30, 1e30].
void productinterval(const PresolveModel *pm, const NlDag *dag, int n, const int32_t *ids, double *lo, double *hi) {
  *lo = std::max(nldagchildlb(pm, dag, ids[0]), -1e30);
  *hi = std::min(nldagchildub(pm, dag, ids[0]), 1e30);
  for (int k = 1; k < n; k++) {
    double lb[2] = {*lo, nldagchildlb(pm, dag, ids[k])}, ub[2] = {*hi, nldagchildub(pm, dag, ids[k])};
    double a = mintermbilin(0, 1, lb, ub, 1.0, 1e30), b = -mintermbilin(0, 1, lb, ub, -1.0, 1e30);
    *lo = std::max(outward(a, true), -1e30);
    *hi = std::min(outward(b, false), 1e30);
  }
}

// x * (a/b) * (c/d) ... = (x a c ...) / (b d ...), unless the denominators'
// product must lie beyond 1e6 in magnitude. *out stays -1 when left alone.
int pullfromproduct(NlDagSimplPass &p, NlDagNewOrder *order, const NlDagNode *n, Lists *l, int *out) {
  *out = -1;
  if (n->nchildren > l->cap) return 0;
  int nf = 0, nd = 0;
  for (int k = 0; k < n->nchildren; k++) {
    int c = n->children[k];
    if (const NlDagNode *q = nldaglivekind(p.dag, c, NLDAG_DIVIDE); q && q->nchildren == 2) {
      l->ids1[nf++] = q->children[0];
      l->ids2[nd++] = q->children[1];
    } else {
      l->ids1[nf++] = c;
    }
  }
  p.charge(2.0 * n->nchildren);
  if (nd == 0) return 0;
  p.charge(3.0 * nf + 3.0 * nd);
  int den = l->ids2[0];
  if (nd >= 2) {
    double lo, hi;
    productinterval(p.pm, p.dag, nd, l->ids2, &lo, &hi);
    p.charge(4.0 * nd);
    if (lo > 1e6 || hi < -1e6) return 0;
  }
  if (int rc = order->reserve(3)) return rc;
  p.rewrite();
  int num = -1;
  int rc = nary(p.env, p.pm, p.dag, NLDAG_MULTIPLY, nf, l->ids1, &num, order->ids, &order->len, p.work);
  if (!rc && nd >= 2) rc = nary(p.env, p.pm, p.dag, NLDAG_MULTIPLY, nd, l->ids2, &den, order->ids, &order->len, p.work);
  if (!rc) rc = divide(p.env, p.pm, p.dag, num, den, out, order->ids, &order->len, p.work);
  return rc;
}

// c * (a/b) = (c a) / b.
int pullfromscale(NlDagSimplPass &p, NlDagNewOrder *order, const NlDagNode *n, const NlDagNode *q, int *out) {
  if (int rc = order->reserve(2)) return rc;
  p.rewrite();
  int num = -1;
  int rc = scaled(p.env, p.pm, p.dag, q->children[0], n->param, &num, order->ids, &order->len, p.work);
  if (!rc) rc = divide(p.env, p.pm, p.dag, num, q->children[1], out, order->ids, &order->len, p.work);
  return rc;
}

// (a/b)^p = a^p / b^p, for an integral p or a and b nonnegative: with both
// negative and p fractional the quotient's power exists, a^p and b^p not.
int pullfrompower(NlDagSimplPass &p, NlDagNewOrder *order, const NlDagNode *n, const NlDagNode *q, int *out) {
  int a = q->children[0], b = q->children[1];
  if (!nldagisintegral(n->param) && (nldagchildlb(p.pm, p.dag, a) < 0 || nldagchildlb(p.pm, p.dag, b) < 0)) return 0;
  if (int rc = order->reserve(3)) return rc;
  p.rewrite();
  int num = -1, den = -1;
  int rc = onechild(p.env, p.pm, p.dag, NLDAG_POW, a, n->param, &num, order->ids, &order->len, p.work);
  if (!rc) rc = onechild(p.env, p.pm, p.dag, NLDAG_POW, b, n->param, &den, order->ids, &order->len, p.work);
  if (!rc) rc = divide(p.env, p.pm, p.dag, num, den, out, order->ids, &order->len, p.work);
  return rc;
}

int pullone(NlDagSimplPass &p, NlDagNewOrder *order, NlDagNode *n, Lists *l, int *rewrites) {
  int r = -1, rc = 0;
  const NlDagNode *q = n->nchildren == 1 ? nldaglivekind(p.dag, n->children[0], NLDAG_DIVIDE) : nullptr;
  if (q && q->nchildren != 2) q = nullptr;
  if (n->kind == NLDAG_MULTIPLY && n->nchildren >= 2) rc = pullfromproduct(p, order, n, l, &r);
  else if (n->kind == NLDAG_MULTIPLY && q) rc = pullfromscale(p, order, n, q, &r);
  else if (n->kind == NLDAG_POW && q) rc = pullfrompower(p, order, n, q, &r);
  if (rc || r < 0) return rc;
  ++*rewrites;
  return nldagreplacenode(p.env, p.dag, n, r, p.work, p.unit);
}

}  // namespace

int pulloutdivide(Env *env, PresolveModel *pm, int *counter, WorkCounter *work) {
  NlDagSimplPass p(env, pm, work);
  NlDag *dag = p.dag;
  if (!dag || dag->kindcount[NLDAG_DIVIDE] == 0) return 0;
  if (dag->kindcount[NLDAG_MULTIPLY] + dag->kindcount[NLDAG_POW] == 0) return 0;
  double estimate = 3.0 * dag->kindcount[NLDAG_POW] + 3.0 * dag->kindcount[NLDAG_MULTIPLY] + dag->nnodes;
  if (nldagtoobig(estimate)) return 0;
  NlDagNewOrder order(env);
  Lists l(env);
  if (!l.make(widestchildren(dag)) || order.reserve(static_cast<int64_t>(estimate))) return TVK_ERROR_OUT_OF_MEMORY;
  int rewrites = 0;
  for (int i = 0; i < dag->norder; i++) {
    NlDagNode *n = dag->nodes[dag->order[i]];
    if (int rc = order.reserve(1)) return p.fail(rc, counter);
    order.push(n->id);
    if (n->state != NLDAG_LIVE || n->nchildren == 0) continue;
    if (int rc = pullone(p, &order, n, &l, &rewrites)) return p.fail(rc, counter);
  }
  p.charge(3.0 * dag->norder + 3.0 * rewrites);
  return p.finish(&order, "DIVIDE pulled out", counter);
}

// ---- Negative powers --------------------------------------------------------------------

namespace {

// The numerator and denominator lists of one quotient: (id, exponent).
struct Fraction {
  int nnum = 0, nden = 0;
  double fn = 1, fd = 1;  // constant factors of the two sides
};

// Every entry with an exponent other than 1 made into its power, then
// (fn * numerator) / (fd * denominator).
int rebuildfraction(NlDagSimplPass &p, NlDagNewOrder *order, Fraction *f, Lists *l, int *out) {
  if (int rc = order->reserve(int64_t{f->nnum} + f->nden + 8)) return rc;
  p.rewrite();
  int32_t *ids[2] = {l->ids1, l->ids2};
  double *exps[2] = {l->w1, l->w2};
  int counts[2] = {f->nnum, f->nden};
  for (int side = 0; side < 2; side++)
    for (int k = 0; k < counts[side]; k++) {
      if (exps[side][k] == 1.0) continue;
      p.charge(1);
      int rc = onechild(p.env, p.pm, p.dag, NLDAG_POW, ids[side][k], exps[side][k], &ids[side][k], order->ids,
                        &order->len, p.work);
      if (rc) return rc;
    }
  int num = -1, den = -1;
  int rc = buildscaledproduct(p.env, p.pm, p.dag, f->nnum, l->ids1, &num, order->ids, &order->len, f->fn, p.work);
  if (!rc) rc = buildscaledproduct(p.env, p.pm, p.dag, f->nden, l->ids2, &den, order->ids, &order->len, f->fd, p.work);
  if (!rc) rc = buildquotient(p.env, p.pm, p.dag, num, den, out, order->ids, &order->len, f->fn, f->fd, p.work);
  return rc;
}

// Whether any factor of N moved to the other side.
bool classifynode(const NlDagSimplPass &p, const NlDagNode *n, Fraction *f, Lists *l) {
  bool moved = false;
  if (n->kind == NLDAG_MULTIPLY) {
    for (int k = 0; k < n->nchildren; k++) {
      int c = n->children[k];
      moved |= classifynegpowfactor(p.pm, p.dag, c, &f->nnum, &f->nden, l->w1, l->ids1, l->w2, l->ids2) != 0;
    }
    p.charge(4.0 * n->nchildren);
    return moved;
  }
  int nb = -1, db = -1;
  splitcoefterm(p.dag, n->children[0], &nb, &f->fn, 0);
  splitcoefterm(p.dag, n->children[1], &db, &f->fd, 0);
  // A negative power in the denominator goes to the numerator.
  moved |= classifynegpowfactor(p.pm, p.dag, nb, &f->nnum, &f->nden, l->w1, l->ids1, l->w2, l->ids2) != 0;
  moved |= classifynegpowfactor(p.pm, p.dag, db, &f->nden, &f->nnum, l->w2, l->ids2, l->w1, l->ids1) != 0;
  p.charge(8);
  return moved;
}

int negpowone(NlDagSimplPass &p, NlDagNewOrder *order, NlDagNode *n, Lists *l, int *rewrites) {
  bool product = n->kind == NLDAG_MULTIPLY && n->nchildren >= 2;
  bool quotient = n->kind == NLDAG_DIVIDE && n->nchildren == 2;
  if ((!product && !quotient) || n->nchildren > l->cap) return 0;
  Fraction f;
  if (!classifynode(p, n, &f, l)) return 0;
  int r = -1;
  if (int rc = rebuildfraction(p, order, &f, l, &r)) return rc;
  ++*rewrites;
  return nldagreplacenode(p.env, p.dag, n, r, p.work, p.unit);
}

}  // namespace

int negpowstodivide(Env *env, PresolveModel *pm, int *counter, WorkCounter *work) {
  NlDagSimplPass p(env, pm, work);
  NlDag *dag = p.dag;
  if (!dag || dag->kindcount[NLDAG_POW] == 0) return 0;
  if (dag->kindcount[NLDAG_MULTIPLY] + dag->kindcount[NLDAG_DIVIDE] == 0) return 0;
  double estimate = 5.0 * (static_cast<double>(dag->kindcount[NLDAG_MULTIPLY]) + dag->kindcount[NLDAG_DIVIDE]) +
                    dag->kindcount[NLDAG_POW] + dag->nnodes;
  if (nldagtoobig(estimate)) return 0;
  NlDagNewOrder order(env);
  Lists l(env);
  if (!l.make(widestchildren(dag)) || order.reserve(static_cast<int64_t>(estimate))) return TVK_ERROR_OUT_OF_MEMORY;
  int rewrites = 0;
  for (int i = 0; i < dag->norder; i++) {
    NlDagNode *n = dag->nodes[dag->order[i]];
    if (int rc = order.reserve(1)) return p.fail(rc, counter);
    order.push(n->id);
    if (n->state != NLDAG_LIVE) continue;
    if (int rc = negpowone(p, &order, n, &l, &rewrites)) return p.fail(rc, counter);
  }
  p.charge(3.0 * dag->norder + 1.0 * rewrites);
  return p.finish(&order, "Neg Pows handled via DIVIDE", counter);
}

}  // namespace tvk
