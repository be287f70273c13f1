// Polynomial expansion over the expression DAG: in a product, a monomial
// x^a multiplied into a factor that is a polynomial in the same base x,
// x^a (c + w1 x^e1 + ...) = c x^a + w1 x^(a + e1) + ...
#include <algorithm>
#include <cmath>

#include "nonlinear/nldag.h"
#include "nonlinear/nldagfunc.h"
#include "nonlinear/nldagsimpl.h"
#include "nonlinear/nlfuncs.h"
#include "presolve/prepmodel.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

void splitpowterm(NlDagNode *const *nodes, int id, int *base, double *exponent, double *weight) {
  *base = id;
  *exponent = 1;
  *weight = 1;
  if (id < 0 || nodes[id]->kind != NLDAG_POW) return;
  const NlDagNode *t = nodes[id];
  double p = t->param;
  *base = t->children[0];
  *exponent = p;
  if (*base < 0) return;
  const NlDagNode *x = nodes[*base];
  // A zero factor is left to the fixings: 0 * b^p would carry b's domain.
  if (x->kind != NLDAG_MULTIPLY || x->nchildren != 1 || x->param == 0) return;
  bool integral = isintegralexp(p);
  if (integral) p = std::floor(p + 0.5);
  if (!integral && !(p > 0)) return;
  // (k b)^p = k^p b^p only where k^p is a real number.
  double w = std::pow(x->param, p);
  if (!std::isfinite(w)) return;
  *base = x->children[0];
  *exponent = p;
  *weight = w;
}

namespace {

struct PolyTerm {
  double exponent;
  double weight;
};

// One factor of a product seen as a polynomial in `base` or a monomial.
struct PolyFactor {
  int slot;
  int base;
  double exponent;  // monomials
};

void termview(NlDagNode *const *nodes, int s, int *base, double *exponent, double *weight) {
  double k = 1;
  if (s >= 0 && nodes[s]->kind == NLDAG_MULTIPLY && nodes[s]->nchildren == 1) {
    k = nodes[s]->param;
    s = nodes[s]->children[0];
  }
  splitpowterm(nodes, s, base, exponent, weight);
  *weight *= k;
}

// The summands of an n-ary sum as terms in one base; false when their bases
// differ.
bool sumterms(NlFuncPass *pass, const NlDagNode *sum, int *base, PolyTerm *terms, int *nterms) {
  NlDagNode *const *nodes = pass->dag->nodes;
  for (int k = 0; k < sum->nchildren; k++) {
    nlfunccharge(pass, 1);
    int b = -1;
    PolyTerm t;
    termview(nodes, sum->children[k], &b, &t.exponent, &t.weight);
    if (k > 0 && b != *base) return false;
    *base = b;
    terms[(*nterms)++] = t;
  }
  return true;
}

// The terms w_i base^e_i of a PLUS factor that is a polynomial in one base.
bool polyterms(NlFuncPass *pass, int id, int *base, PolyTerm *terms, int *nterms) {
  NlDagNode *const *nodes = pass->dag->nodes;
  *nterms = 0;
  if (id < 0 || nodes[id]->kind != NLDAG_PLUS) return false;
  const NlDagNode *p = nodes[id];
  if (p->nchildren >= 2) return sumterms(pass, p, base, terms, nterms);
  if (p->nchildren != 1) return false;
  terms[(*nterms)++] = {0.0, p->param};
  int z = p->children[0];
  const NlDagNode *zn = z >= 0 ? nodes[z] : nullptr;
  if (zn && zn->kind == NLDAG_PLUS && zn->nchildren >= 2) return sumterms(pass, zn, base, terms, nterms);
  PolyTerm t{1.0, 1.0};
  *base = z;
  if (zn && zn->kind == NLDAG_MULTIPLY && zn->nchildren == 1) {
    splitpowterm(nodes, zn->children[0], base, &t.exponent, &t.weight);
    t.weight *= zn->param;
  } else if (zn && zn->kind == NLDAG_POW) {
    *base = zn->children[0];
    t.exponent = zn->param;
  }
  terms[(*nterms)++] = t;
  return true;
}

// w * u^e, written u where e is 1 and always scaled then.
int buildterm(NlFuncPass *pass, int u, double e, double w, int *out) {
  nlfunccharge(pass, 3);
  *out = u;
  bool linear = std::fabs(e - 1) <= 1e-10;
  if (!linear)
    if (int rc = nlfuncunary(pass, NLDAG_POW, u, 1, e, out)) return rc;
  if (std::fabs(w - 1) > 1e-10 || linear) return nlfuncscale(pass, *out, w, out);
  return 0;
}

// Scratch of the pass: the factors of one product and the terms of one sum.
struct PolyScratch {
  PolyFactor *polys;
  PolyFactor *monos;
  PolyTerm *terms;
  int32_t *ids;
};

// The product m takes the sum of the expanded terms in the polynomial's
// slot and loses the monomial's slot.
int expandinto(NlFuncPass *pass, NlDagNode *m, const PolyFactor &poly, const PolyFactor &mono, PolyScratch *s,
               int nterms) {
  nlfuncinvalidate(pass);
  pass->changes++;
  for (int i = 0; i < nterms; i++)
    if (int rc = buildterm(pass, poly.base, mono.exponent + s->terms[i].exponent, s->terms[i].weight, &s->ids[i]))
      return rc;
  int sum = -1;
  if (int rc = nlfuncnary(pass, NLDAG_PLUS, s->ids, nterms, &sum)) return rc;
  NlDag *dag = pass->dag;
  nldagdropparent(dag, m, m->children[poly.slot], poly.slot, pass->work, pass->unit);
  nldagdropparent(dag, m, m->children[mono.slot], mono.slot, pass->work, pass->unit);
  if (int rc = nldagsetchild(pass->env, dag, m->id, sum, poly.slot)) return rc;
  nldagremovechild(pass->dag->nodes, m, mono.slot, pass->work, pass->unit);
  if (m->nchildren == 1) m->param = 1;
  return 0;
}

int expandproduct(NlFuncPass *pass, NlDagNode *m, PolyScratch *s) {
  int npoly = 0, nmono = 0;
  for (int k = 0; k < m->nchildren; k++) {
    nlfunccharge(pass, 4);
    int c = m->children[k], base = -1, nterms = 0;
    if (polyterms(pass, c, &base, s->terms, &nterms)) {
      s->polys[npoly++] = {k, base, 0.0};
    } else if (c >= 0 && pass->dag->nodes[c]->kind == NLDAG_POW) {
      s->monos[nmono++] = {k, pass->dag->nodes[c]->children[0], pass->dag->nodes[c]->param};
    } else {
      s->monos[nmono++] = {k, c, 1.0};
    }
  }
  for (int i = 0; i < npoly; i++)
    for (int j = 0; j < nmono; j++) {
      if (s->monos[j].base != s->polys[i].base) continue;
      int base = -1, nterms = 0;
      polyterms(pass, m->children[s->polys[i].slot], &base, s->terms, &nterms);
      return expandinto(pass, m, s->polys[i], s->monos[j], s, nterms);
    }
  return 0;
}

}  // namespace

int expandpolys(Env *env, PresolveModel *pm, int *counter, WorkCounter *work) {
  NlDag *dag = pm->nldag;
  if (!dag) return 0;
  const int32_t *kc = dag->kindcount;
  if (kc[NLDAG_MULTIPLY] == 0 || kc[NLDAG_PLUS] == 0) return 0;
  int widestprod = 0, widestsum = 0;
  for (int i = 0; i < dag->norder; i++) {
    const NlDagNode *n = dag->nodes[dag->order[i]];
    if (n->kind == NLDAG_MULTIPLY) widestprod = std::max(widestprod, n->nchildren);
    if (n->kind == NLDAG_PLUS) widestsum = std::max(widestsum, n->nchildren);
  }
  if (widestprod < 2) return 0;
  double estimate = 2.0 * (kc[NLDAG_MULTIPLY] + kc[NLDAG_PLUS]) + dag->nnodes;
  int64_t width = std::max(widestprod, widestsum) + 1;
  NlFuncPass pass;
  bool skip = false;
  if (int rc = nlfuncpassbegin(env, pm, work, std::max(estimate, static_cast<double>(width)), &pass, &skip);
      rc || skip)
    return rc;
  PolyScratch s;
  s.polys = envalloc<PolyFactor>(env, static_cast<size_t>(width));
  s.monos = envalloc<PolyFactor>(env, static_cast<size_t>(width));
  s.terms = envalloc<PolyTerm>(env, static_cast<size_t>(width));
  s.ids = nlfuncints(&pass, width);
  int rc = s.polys && s.monos && s.terms && s.ids ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  int norder = dag->norder;
  nlfunccharge(&pass, 2.0 * norder);
  for (int i = 0; i < norder && !rc; i++) {
    NlDagNode *n = dag->nodes[dag->order[i]];
    if (n->kind == NLDAG_MULTIPLY && n->nchildren >= 2) rc = expandproduct(&pass, n, &s);
    if (!rc) rc = nlfuncpush(&pass, n->id);
  }
  nlfunccharge(&pass, 2.0 * norder + 4.0 * pass.changes);
  envfree(env, s.polys);
  envfree(env, s.monos);
  envfree(env, s.terms);
  envfree(env, s.ids);
  return nlfuncpassend(&pass, rc, counter, "Poly expanded");
}

}  // namespace tvk
