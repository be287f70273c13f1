// Recognition of functions that reach the expression DAG spelled out
// through other operations: x^a written as exp(a log x), a signed power
// over an argument of known sign, the logistic function written as a
// quotient over 1 + exp, and x |x|^k written with an absolute value built
// from powers. The DAG's own kinds bound and relax better than the
// spellings. Also the new-order bookkeeping shared by the rewrite passes.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "nonlinear/nldag.h"
#include "nonlinear/nldageq.h"
#include "nonlinear/nlfuncs.h"
#include "presolve/prepmodel.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

// ---- The new order list of a pass -------------------------------------------

NlDagPass::NlDagPass(Env *e, PresolveModel *p, WorkCounter *w)
    : env(e), pm(p), dag(p->nldag), work(w ? &w->work : nullptr), unit(p->workscale) {}

NlDagPass::~NlDagPass() { envfree(env, order); }

int NlDagPass::begin(int64_t capacity) {
  envfreep(env, &order);
  len = cap = changes = 0;
  if (capacity < 1) capacity = 1;
  order = envalloc<int32_t>(env, static_cast<size_t>(capacity));
  if (!order) return TVK_ERROR_OUT_OF_MEMORY;
  cap = static_cast<int>(capacity);
  return 0;
}

int NlDagPass::add(int id) {
  if (len == cap) {
    int64_t grown = int64_t{len} + len / 2 + 16;
    if (nldagtoobig(static_cast<double>(grown)) || !envresize(env, &order, static_cast<size_t>(grown)))
      return TVK_ERROR_OUT_OF_MEMORY;
    cap = static_cast<int>(grown);
  }
  order[len++] = id;
  return 0;
}

void NlDagPass::invalidate() {
  if (tablesfreed) return;
  nldagfreetables(env, dag);
  tablesfreed = true;
}

void NlDagPass::charge(double units) const {
  if (work) *work += units * unit;
}

void NlDagPass::end(const char *label) { nldagendpass(env, dag, order, len, changes, label, work, unit); }

namespace {

bool integral(double v) { return isintegralexp(v); }

bool onechild(const NlDagNode *n, int kind) { return n->kind == kind && n->nchildren == 1; }

struct Recognize : NlDagPass {
  using NlDagPass::NlDagPass;
  using Visit = int (Recognize::*)(NlDagNode *);

  NlDagNode *node(int id) const { return dag->nodes[id]; }
  double lbof(int id) const { return nldagchildlb(pm, dag, id); }
  double ubof(int id) const { return nldagchildub(pm, dag, id); }
  // One-child node without result variable; the made node joins the order.
  int unary(int kind, int child, int withparam, double param, int *out) {
    int rc = nldagunary(env, pm, dag, kind, '=', -1, child, withparam, param, 0, out, work);
    return rc ? rc : add(*out);
  }
  int scale(int child, double factor, int *out) { return unary(NLDAG_MULTIPLY, child, 1, factor, out); }
  int product(int a, int b, int *out) {
    const int32_t kids[2] = {a, b};
    int rc = nldagnary(env, pm, dag, NLDAG_MULTIPLY, '=', -1, kids, 2, out, work);
    return rc ? rc : add(*out);
  }
  int replace(NlDagNode *n, int target) {
    int rc = nldagreplacenode(env, dag, n, target, work, unit);
    if (!rc) changes++;
    return rc;
  }

  int step(int64_t capacity, Visit visit, double pernode, double perrewrite, const char *label, int *counter);
  int powvisit(NlDagNode *n);
  int signedpow(NlDagNode *n);
  int explog(NlDagNode *n);
  int logisticvisit(NlDagNode *n);
  int logistic(NlDagNode *n, int num, int den, double p);
  int signpowvisit(NlDagNode *n);
};

// One step: every node of the order visited once, its new nodes right
// after it in the new order.
int Recognize::step(int64_t capacity, Visit visit, double pernode, double perrewrite, const char *label,
                    int *counter) {
  if (nldagtoobig(static_cast<double>(capacity))) return 0;
  if (int rc = begin(capacity)) return rc;
  int n = dag->norder, rc = 0;
  for (int i = 0; i < n && !rc; i++) {
    int id = dag->order[i];
    rc = add(id);
    if (!rc) rc = (this->*visit)(node(id));
  }
  charge(pernode * n + perrewrite * changes);
  if (!rc) end(label);
  *counter += changes;
  return rc;
}

// ---- POW step ---------------------------------------------------------------

int Recognize::powvisit(NlDagNode *n) {
  if (n->kind == NLDAG_SIGNPOW) return signedpow(n);
  if (n->kind == NLDAG_EXP || n->kind == NLDAG_EXPA) return explog(n);
  return 0;
}

// signpow(x, p) is x^p over x >= 0 and -((-x)^p) over x <= 0.
int Recognize::signedpow(NlDagNode *n) {
  int x = n->children[0];
  if (lbof(x) >= 0) {
    invalidate();
    n->kind = NLDAG_POW;
    dag->kindcount[NLDAG_SIGNPOW]--;
    dag->kindcount[NLDAG_POW]++;
    changes++;
    return 0;
  }
  if (ubof(x) > 0) return 0;
  invalidate();
  int neg = -1, pw = -1, out = -1;
  int rc = scale(x, -1.0, &neg);
  if (!rc) rc = unary(NLDAG_POW, neg, 1, n->param, &pw);
  if (!rc) rc = scale(pw, -1.0, &out);
  return rc ? rc : replace(n, out);
}

// exp(a log x) and b^(a log_b x) are x^a for x > 0. A node x is kept
// positive through the DAG's positive column once the logarithm is gone.
int Recognize::explog(NlDagNode *n) {
  int m = n->children[0];
  if (m < 0 || !onechild(node(m), NLDAG_MULTIPLY) || node(m)->children[0] < 0) return 0;
  const NlDagNode *l = node(node(m)->children[0]);
  int logkind = n->kind == NLDAG_EXP ? NLDAG_LOG : NLDAG_LOGA;
  if (l->kind != logkind || std::fabs(l->param - n->param) > 1e-10) return 0;
  int x = l->children[0];
  if (!(lbof(x) >= 1e-10)) return 0;
  invalidate();
  int pw = -1;
  int rc = unary(NLDAG_POW, x, 1, node(m)->param, &pw);
  if (!rc) rc = replace(n, pw);
  if (rc || x < 0) return rc;
  int pos = -1;
  rc = nldagposcol(env, pm, dag, &pos);
  return rc ? rc : nldagaddoutvar(env, dag, node(x), pos, '<');
}

// ---- LOGISTIC step ----------------------------------------------------------

int Recognize::logisticvisit(NlDagNode *n) {
  if (n->kind == NLDAG_DIVIDE) return logistic(n, n->children[0], n->children[1], 0);
  if (n->kind == NLDAG_POW && n->param < -1e-10) return logistic(n, -1, n->children[0], n->param);
  return 0;
}

// num / (c + f e^z)^q, or ((c + f e^z)^q)^p with p < 0: with r = f / c,
// 1 / (c + f e^z) = (1/c) logistic(-(log r + z)).
int Recognize::logistic(NlDagNode *n, int num, int den, double p) {
  if (den < 0) return 0;
  const NlDagNode *d = node(den);
  double q = 1;
  if (d->kind == NLDAG_POW && d->param >= 0 && d->children[0] >= 0) {
    q = d->param;
    d = node(d->children[0]);
  }
  if (!onechild(d, NLDAG_PLUS) || d->children[0] < 0) return 0;
  double c = d->param, f = 1;
  const NlDagNode *m = node(d->children[0]);
  if (onechild(m, NLDAG_MULTIPLY) && m->children[0] >= 0) {
    f = m->param;
    m = node(m->children[0]);
  }
  double r = f / c;
  if (m->kind != NLDAG_EXP || c == 0 || !std::isfinite(r) || !(r > 1e-10)) return 0;
  invalidate();
  int z = m->children[0], t = -1, rc = 0;
  if (std::fabs(r - 1) > 1e-13) rc = unary(NLDAG_PLUS, z, 1, std::log(r), &z);
  if (!rc) rc = scale(z, -1.0, &z);
  if (!rc) rc = unary(NLDAG_LOGISTIC, z, 0, 0.0, &t);
  if (!rc && std::fabs(c - 1) > 1e-13) rc = scale(t, 1 / c, &t);
  if (!rc && std::fabs(q - 1) > 1e-13) rc = unary(NLDAG_POW, t, 1, q, &t);
  if (!rc) rc = num != -1 ? product(num, t, &t) : unary(NLDAG_POW, t, 1, std::fabs(p), &t);
  return rc ? rc : replace(n, t);
}

// ---- SIGNPOW step -----------------------------------------------------------

// The k of w |x| = signpow(x, k) with w = x or w = (d x)^q (q odd, *h =
// d^q); 0 when w has neither form. A signed power keeps an exponent of at
// least 1, so x^q |x| with q + 1 < 2 is left alone.
int signpowexponent(NlDagNode *const *nodes, int w, int x, double *h) {
  *h = 1;
  if (w == x) return 2;
  if (w < 0 || nodes[w]->kind != NLDAG_POW || !integral(nodes[w]->param + 1)) return 0;
  double q = std::round(nodes[w]->param);
  int base = nodes[w]->children[0];
  if (base != x) {
    if (base < 0 || !onechild(nodes[base], NLDAG_MULTIPLY) || nodes[base]->children[0] != x) return 0;
    *h = std::pow(nodes[base]->param, q);
  }
  long long k = std::llround(q + 1);
  return k % 2 == 0 && k >= 2 ? static_cast<int>(k) : 0;
}

int Recognize::signpowvisit(NlDagNode *n) {
  if (n->kind != NLDAG_MULTIPLY || n->nchildren != 2) return 0;
  int x = -1, w = n->children[1];
  double g = 1, h = 1;
  if (!nldagmatchabs(dag->nodes, n->children[0], &x, &g)) {
    if (!nldagmatchabs(dag->nodes, n->children[1], &x, &g)) return 0;
    w = n->children[0];
  }
  int k = signpowexponent(dag->nodes, w, x, &h);
  if (k == 0) return 0;
  invalidate();
  int s = -1;
  int rc = unary(NLDAG_SIGNPOW, x, 1, k, &s);
  if (!rc && std::fabs(g * h - 1) > 1e-13) rc = scale(s, g * h, &s);
  return rc ? rc : replace(n, s);
}

}  // namespace

int nldagmatchabs(NlDagNode *const *nodes, int id, int *base, double *factor) {
  *base = -1;
  *factor = 1;
  if (id < 0 || nodes[id]->kind != NLDAG_POW || integral(nodes[id]->param)) return 0;
  double p = nodes[id]->param, g = 1;
  int v = nodes[id]->children[0];
  if (v >= 0 && onechild(nodes[v], NLDAG_MULTIPLY)) {
    if (!(nodes[v]->param > 0)) return 0;
    g = std::pow(nodes[v]->param, p);
    v = nodes[v]->children[0];
  }
  if (v < 0 || nodes[v]->kind != NLDAG_POW || !integral(nodes[v]->param)) return 0;
  double q = nodes[v]->param;
  if (std::fabs(q - 1 / p) > 1e-10 || std::llround(q) % 2 != 0) return 0;
  int x = nodes[v]->children[0];
  if (x >= 0 && onechild(nodes[x], NLDAG_MULTIPLY)) {
    g *= std::fabs(nodes[x]->param);
    x = nodes[x]->children[0];
  }
  *base = x;
  *factor = g;
  return 1;
}

int recognizenldag(Env *env, PresolveModel *pm, int *counter, WorkCounter *work) {
  NlDag *dag = pm->nldag;
  if (!dag) return 0;
  Recognize r(env, pm, work);
  const int32_t *kc = dag->kindcount;
  int rc = 0;
  bool powkinds = kc[NLDAG_SIGNPOW] > 0 || (kc[NLDAG_MULTIPLY] > 0 && (kc[NLDAG_EXP] > 0 || kc[NLDAG_EXPA] > 0) &&
                                            (kc[NLDAG_LOG] > 0 || kc[NLDAG_LOGA] > 0));
  if (env->TORV_PAR_NLDAGRECOGNIZEPOW && powkinds) {
    int64_t cap = 3 * int64_t{kc[NLDAG_SIGNPOW]} + std::max(kc[NLDAG_EXP], kc[NLDAG_EXPA]) + dag->nnodes;
    rc = r.step(cap, &Recognize::powvisit, 4, 5, "POWs recognized", counter);
  }
  bool logkinds = kc[NLDAG_EXP] > 0 && kc[NLDAG_PLUS] > 0 && (kc[NLDAG_DIVIDE] > 0 || kc[NLDAG_POW] > 0);
  if (!rc && env->TORV_PAR_NLDAGRECOGNIZELOGIST && logkinds) {
    int64_t cap = 6 * int64_t{kc[NLDAG_EXP]} + dag->nnodes;
    rc = r.step(cap, &Recognize::logisticvisit, 3, 12, "LOGISTICs recognized", counter);
  }
  bool signkinds = kc[NLDAG_POW] > 0 && kc[NLDAG_MULTIPLY] > 0;
  if (!rc && env->TORV_PAR_NLDAGRECOGNIZESIGNP && signkinds) {
    int64_t cap = 2 * int64_t{kc[NLDAG_POW]} + dag->nnodes;
    rc = r.step(cap, &Recognize::signpowvisit, 3, 9, "SIGNPOWs recognized", counter);
  }
  return rc;
}

}  // namespace tvk
