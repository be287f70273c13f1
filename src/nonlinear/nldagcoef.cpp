// Coefficient placement around the univariate functions of the expression
// DAG (b (a y)^p, b exp(a + y), b + log(a y) and their kin keep the
// constants of the best magnitudes on the side where they fit), and the
// reformulation of products of non-integral powers of positive bases as
// exp of a weighted sum of logarithms.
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

void charge(double *work, double units) {
  if (work) *work += units;
}

bool isnode(int id) { return id >= 0; }

bool isonechild(const NlDagNode *n, int kind) { return n->kind == kind && n->nchildren == 1; }

bool ispowkind(int kind) { return kind == NLDAG_POW || kind == NLDAG_SIGNPOW; }
bool isexpkind(int kind) { return kind == NLDAG_EXP || kind == NLDAG_EXPA; }
bool islogkind(int kind) { return kind == NLDAG_LOG || kind == NLDAG_LOGA; }
bool iscoefkind(int kind) { return ispowkind(kind) || isexpkind(kind) || islogkind(kind); }

// The wrappers of a chain outer(F(inner(y))): a factor inside powers and
// logarithms, an addend inside exponentials; a factor outside powers and
// exponentials, an addend outside logarithms.
int innerkind(int fkind) { return isexpkind(fkind) ? NLDAG_PLUS : NLDAG_MULTIPLY; }
int outerkind(int fkind) { return islogkind(fkind) ? NLDAG_PLUS : NLDAG_MULTIPLY; }
double neutral(int wrapkind) { return wrapkind == NLDAG_PLUS ? 0.0 : 1.0; }

// Magnitude score: numbers near 1 score highest.
int coefscore(double x) {
  if (x == 0) return 9;
  double a = std::fabs(x);
  if (!(a >= 1e-10 && a <= 1e10)) return -5;
  return 10 - static_cast<int>(std::floor(std::fabs(std::log10(a))));
}

// A growable list of node ids.
struct IdList {
  Env *env;
  int32_t *ids = nullptr;
  int len = 0;
  int cap = 0;
  explicit IdList(Env *e) : env(e) {}
  ~IdList() { envfreearray(env, ids); }
  IdList(const IdList &) = delete;
  IdList &operator=(const IdList &) = delete;
  int reserve(int64_t more) {
    int64_t need = int64_t{len} + more;
    if (need <= cap) return 0;
    int64_t grown = std::max(need, int64_t{cap} + cap / 2);
    if (nldagtoobig(static_cast<double>(grown))) return TVK_ERROR_OUT_OF_MEMORY;
    if (!envresize(env, &ids, static_cast<size_t>(grown))) return TVK_ERROR_OUT_OF_MEMORY;
    cap = static_cast<int>(grown);
    return 0;
  }
  int push(int id) {
    if (int rc = reserve(1)) return rc;
    ids[len++] = id;
    return 0;
  }
};

// A one-child node with a constant (PLUS, MULTIPLY or a function with a
// parameter) over child, recorded in the list.
int makeunary(Env *env, PresolveModel *pm, NlDag *dag, IdList &list, int kind, int child, double param, int *out,
              double *work) {
  int withparam = kind == NLDAG_EXP || kind == NLDAG_LOG ? 0 : 1;
  if (int rc = nldagunary(env, pm, dag, kind, '=', -1, child, withparam, param, 0, out, work)) return rc;
  return list.push(*out);
}

// ---- Preparation: the constant of a product onto one power factor -------------

struct PrepPass {
  Env *env;
  PresolveModel *pm;
  NlDag *dag;
  double *work;
  double unit;
  IdList neworder;
  IdList factors;
  int count = 0;
  PrepPass(Env *e, PresolveModel *p, double *w)
      : env(e), pm(p), dag(p->nldag), work(w), unit(p->workscale), neworder(e), factors(e) {}
  bool suits(int yid, double c);
  int handle(NlDagNode *d);
};

// y^q (its base possibly a * base) takes the factor c well: the scores
// improve and the pushed-in constant keeps the base's range moderate.
bool PrepPass::suits(int yid, double c) {
  const NlDagNode *y = dag->nodes[yid];
  if (!ispowkind(y->kind) || y->nchildren != 1) return false;
  int base = y->children[0];
  double a = 1;
  if (isnode(base) && isonechild(dag->nodes[base], NLDAG_MULTIPLY)) {
    a = dag->nodes[base]->param;
    base = dag->nodes[base]->children[0];
  }
  double ni = 0, no = 0;
  coefalternatives(dag->nodes, &ni, &no, yid, a, c);
  if (!choosecoefform(work, a, c, ni, no, unit)) return false;
  double lo = std::fabs(nldagchildlb(pm, dag, base)), hi = std::fabs(nldagchildub(pm, dag, base));
  if (!(lo < 1e30 && hi < 1e30)) return false;
  double q = y->param, s = std::fabs(ni);
  return std::pow(lo * s, q) < 1e8 && std::pow(hi * s, q) < 1e8;
}

int PrepPass::handle(NlDagNode *d) {
  if (!isonechild(d, NLDAG_MULTIPLY) || !isnode(d->children[0])) return 0;
  const NlDagNode *x = dag->nodes[d->children[0]];
  if (x->kind != NLDAG_MULTIPLY || x->nchildren < 2) return 0;
  double c = d->param;
  int selected = -1;
  for (int k = 0; k < x->nchildren && selected < 0; k++) {
    charge(work, 4 * unit);
    if (isnode(x->children[k]) && suits(x->children[k], c)) selected = k;
  }
  if (selected < 0) return 0;
  if (count == 0) nldagfreetables(env, dag);
  count++;
  factors.len = 0;
  if (int rc = factors.reserve(x->nchildren)) return rc;
  for (int k = 0; k < x->nchildren; k++)
    if (k != selected) factors.ids[factors.len++] = x->children[k];
  int scaled = -1, product = -1;
  if (int rc = makeunary(env, pm, dag, neworder, NLDAG_MULTIPLY, x->children[selected], c, &scaled, work)) return rc;
  factors.ids[factors.len++] = scaled;
  if (int rc = nldagnary(env, pm, dag, NLDAG_MULTIPLY, '=', -1, factors.ids, factors.len, &product, work)) return rc;
  if (int rc = neworder.push(product)) return rc;
  return nldagreplacenode(env, dag, d, product, work, unit);
}

// ---- Main pass: constants moved through one function ----------------------------

struct Chain {
  int top;        // the node whose parents and results the rewrite takes
  int f;          // the function node
  int inner;      // the inner wrapper node, -1 when missing
  int innermost;  // the function's argument below the inner wrapper
  double a, b;    // inner and outer constants
};

struct CoefPass {
  Env *env;
  PresolveModel *pm;
  NlDag *dag;
  double *work;
  double unit;
  IdList reversed;      // the new order, back to front
  char *visited = nullptr;
  int count = 0;
  CoefPass(Env *e, PresolveModel *p, double *w) : env(e), pm(p), dag(p->nldag), work(w), unit(p->workscale), reversed(e) {}
  ~CoefPass() { envfreearray(env, visited); }
  bool findchain(int uid, Chain *ch) const;
  void innerof(Chain *ch) const;
  int rewrite(const Chain &ch, int option, double c, double d);
  int handle(int uid);
};

// The inner wrapper under F, when F's argument is one.
void CoefPass::innerof(Chain *ch) const {
  const NlDagNode *f = dag->nodes[ch->f];
  int kind = innerkind(f->kind), g = f->children[0];
  ch->inner = -1;
  ch->innermost = g;
  ch->a = neutral(kind);
  if (isnode(g) && isonechild(dag->nodes[g], kind)) {
    ch->inner = g;
    ch->innermost = dag->nodes[g]->children[0];
    ch->a = dag->nodes[g]->param;
  }
}

bool CoefPass::findchain(int uid, Chain *ch) const {
  const NlDagNode *u = dag->nodes[uid];
  if (u->nchildren != 1 || !isnode(u->children[0])) return false;
  ch->top = uid;
  const NlDagNode *below = dag->nodes[u->children[0]];
  bool fbelow = iscoefkind(below->kind) && below->nchildren == 1;
  if (fbelow && outerkind(below->kind) == u->kind && (u->kind == NLDAG_MULTIPLY || u->kind == NLDAG_PLUS)) {
    // b * F(..) over a power or an exponential, b + F(..) over a logarithm.
    ch->f = below->id;
    ch->b = u->param;
    innerof(ch);
    return true;
  }
  if (!iscoefkind(u->kind) || !isonechild(below, innerkind(u->kind))) return false;
  ch->f = uid;
  ch->b = neutral(outerkind(u->kind));
  innerof(ch);
  return true;
}

// outer'(F'(inner'(innermost))) in place of the chain's top.
int CoefPass::rewrite(const Chain &ch, int option, double c, double d) {
  const NlDagNode *f = dag->nodes[ch.f];
  int fkind = f->kind, ik = innerkind(fkind), ok = outerkind(fkind);
  double a = ch.a, b = ch.b;
  if (option == 1) {
    a = c;
    b = ok == NLDAG_MULTIPLY && ch.b < 0 ? -1.0 : neutral(ok);
  } else {
    b = d;
    a = ik == NLDAG_MULTIPLY && ch.a < 0 ? -1.0 : neutral(ik);
  }
  if (count == 0) nldagfreetables(env, dag);
  count++;
  int inner = -1, fn = -1, outer = -1;
  IdList made(env);
  if (int rc = makeunary(env, pm, dag, made, ik, ch.innermost, a, &inner, work)) return rc;
  if (int rc = makeunary(env, pm, dag, made, fkind, inner, dag->nodes[ch.f]->param, &fn, work)) return rc;
  if (int rc = makeunary(env, pm, dag, made, ok, fn, b, &outer, work)) return rc;
  if (int rc = nldagreplacenode(env, dag, dag->nodes[ch.top], outer, work, unit)) return rc;
  visited[ch.f] = 1;
  if (ch.inner >= 0) visited[ch.inner] = 1;
  // Back to front: the reversed list reads inner, F', outer, top.
  for (int k = made.len - 1; k >= 0; k--)
    if (int rc = reversed.push(made.ids[k])) return rc;
  charge(work, 9 * unit);
  return 0;
}

int CoefPass::handle(int uid) {
  if (visited[uid]) return 0;
  visited[uid] = 1;
  Chain ch{};
  if (!findchain(uid, &ch)) return 0;
  double c = 0, d = 0;
  coefalternatives(dag->nodes, &c, &d, ch.f, ch.a, ch.b);
  int option = choosecoefform(work, ch.a, ch.b, c, d, unit);
  return option ? rewrite(ch, option, c, d) : 0;
}

// ---- Signomials -------------------------------------------------------------------

bool issignomialfactor(const PresolveModel *pm, const NlDag *dag, int id) {
  if (!isnode(id)) return false;
  const NlDagNode *n = dag->nodes[id];
  return isonechild(n, NLDAG_POW) && !isintegralexp(n->param) && nldagchildlb(pm, dag, n->children[0]) >= 1e-10;
}

// Takes child slot k out of the node, the later slots moving up.
void removechildslot(NlDag *dag, NlDagNode *n, int k, double *work, double unit) {
  nldagdropparent(dag, n, n->children[k], k, work, unit);
  for (int s = k + 1; s < n->nchildren; s++) {
    n->children[s - 1] = n->children[s];
    n->childpos[s - 1] = n->childpos[s];
    if (isnode(n->children[s - 1])) dag->nodes[n->children[s - 1]]->parentpos[n->childpos[s - 1]] = s - 1;
  }
  n->nchildren--;
}

struct SignomialPass {
  Env *env;
  PresolveModel *pm;
  NlDag *dag;
  double *work;
  double unit;
  IdList neworder;
  IdList slots;
  IdList terms;
  int count = 0;
  SignomialPass(Env *e, PresolveModel *p, double *w)
      : env(e), pm(p), dag(p->nldag), work(w), unit(p->workscale), neworder(e), slots(e), terms(e) {}
  int handle(NlDagNode *m);
  int exponential(NlDagNode *m, int *e);
};

// exp(sum of p_k log x_k) over the collected slots of m.
int SignomialPass::exponential(NlDagNode *m, int *e) {
  terms.len = 0;
  for (int k = 0; k < slots.len; k++) {
    const NlDagNode *pw = dag->nodes[m->children[slots.ids[k]]];
    int lg = -1, t = -1;
    if (int rc = makeunary(env, pm, dag, neworder, NLDAG_LOG, pw->children[0], 0, &lg, work)) return rc;
    if (int rc = makeunary(env, pm, dag, neworder, NLDAG_MULTIPLY, lg, pw->param, &t, work)) return rc;
    if (int rc = terms.push(t)) return rc;
    charge(work, 7 * unit);
  }
  int s = -1;
  if (int rc = nldagnary(env, pm, dag, NLDAG_PLUS, '=', -1, terms.ids, terms.len, &s, work)) return rc;
  if (int rc = neworder.push(s)) return rc;
  return makeunary(env, pm, dag, neworder, NLDAG_EXP, s, 0, e, work);
}

int SignomialPass::handle(NlDagNode *m) {
  if (m->kind != NLDAG_MULTIPLY || m->nchildren < 2) return 0;
  slots.len = 0;
  for (int k = 0; k < m->nchildren; k++)
    if (issignomialfactor(pm, dag, m->children[k]))
      if (int rc = slots.push(k)) return rc;
  charge(work, 2.0 * m->nchildren * unit);
  if (slots.len < 2) return 0;
  if (count == 0) nldagfreetables(env, dag);
  count++;
  int e = -1;
  if (int rc = exponential(m, &e)) return rc;
  if (slots.len == m->nchildren) return nldagreplacenode(env, dag, m, e, work, unit);
  for (int k = slots.len - 1; k >= 1; k--) {
    removechildslot(dag, m, slots.ids[k], work, unit);
    charge(work, 3 * unit);
  }
  int first = slots.ids[0];
  nldagdropparent(dag, m, m->children[first], first, work, unit);
  return nldagsetchild(env, dag, m->id, e, first);
}

}  // namespace

void coefalternatives(NlDagNode *const *nodes, double *newinner, double *newouter, int fid, double a, double b) {
  *newinner = *newouter = 1e101;
  const NlDagNode *f = nodes[fid];
  double p = f->param;
  int type = nldagkindtogc(f->kind);
  if (ispowkind(f->kind)) {
    // y^0 is the constant 1: no constant moves through it.
    if (p == 0) return;
    *newouter = std::pow(std::fabs(a), p) * b;
    *newinner = a * std::pow(std::fabs(b), 1 / p);
  } else if (isexpkind(f->kind)) {
    if (a < -21) {
      *newinner = *newouter = 1e100;
      return;
    }
    *newouter = b * funcvalue(type, 0, nullptr, a, p);
    double lb = f->kind == NLDAG_EXP ? funcvalue(FT_LOG, 0, nullptr, std::fabs(b), 0)
                                     : funcvalue(FT_LOGA, 0, nullptr, std::fabs(b), p);
    *newinner = a + lb;
  } else if (islogkind(f->kind)) {
    *newouter = b + funcvalue(type, 0, nullptr, std::fabs(a), p);
    double eb = f->kind == NLDAG_LOG ? funcvalue(FT_EXP, 0, nullptr, b, 0) : funcvalue(FT_EXPA, 0, nullptr, b, p);
    *newinner = a * eb;
  }
  // A product of nonzero constants that underflowed to 0 would scale its
  // function to a constant: no candidate.
  if (a != 0 && b != 0) {
    if (*newinner == 0 && !isexpkind(f->kind)) *newinner = 1e101;
    if (*newouter == 0 && !islogkind(f->kind)) *newouter = 1e101;
  }
}

int choosecoefform(double *work, double a, double b, double c, double d, double weight) {
  charge(work, 8 * weight);
  int sa = coefscore(a), sb = coefscore(b), sc = coefscore(c), sd = coefscore(d);
  if (std::min(sa, sb) + 1 >= std::max(sc, sd)) return 0;
  int option = sd + 2 < sc ? 1 : 2;
  double now = option == 1 ? c : d, old = option == 1 ? a : b;
  if (std::fabs(now - old) <= 0.2 * (std::max(std::fabs(now), std::fabs(old)) + 1)) return 0;
  return option;
}

int adjustcoefsprep(Env *env, PresolveModel *pm, int *counter, double *work) {
  NlDag *dag = pm->nldag;
  if (!dag || dag->kindcount[NLDAG_POW] == 0 || dag->kindcount[NLDAG_MULTIPLY] == 0) return 0;
  double size = 2.0 * dag->kindcount[NLDAG_POW] + dag->nnodes;
  if (nldagtoobig(size)) return 0;
  PrepPass p(env, pm, work);
  int rc = p.neworder.reserve(static_cast<int64_t>(size));
  int norder = dag->norder;
  for (int i = 0; i < norder && !rc; i++) {
    NlDagNode *d = dag->nodes[dag->order[i]];
    // The new nodes precede the product they replace.
    if (d->state == NLDAG_LIVE) rc = p.handle(d);
    if (!rc) rc = p.neworder.push(d->id);
  }
  *counter += p.count;
  if (rc) return rc;
  charge(work, (3.0 * norder + 7.0 * p.count) * p.unit);
  return nldagendpass(env, dag, p.neworder.ids, p.neworder.len, p.count, "coefs adjusted prep", work, p.unit);
}

int adjustnldagcoefs(Env *env, PresolveModel *pm, int *counter, double *work) {
  NlDag *dag = pm->nldag;
  if (!dag) return 0;
  const int32_t *kc = dag->kindcount;
  int nf = kc[NLDAG_POW] + kc[NLDAG_EXP] + kc[NLDAG_EXPA] + kc[NLDAG_LOG] + kc[NLDAG_LOGA];
  if (nf == 0) return 0;
  double size = dag->nnodes + 3.0 * (nf + kc[NLDAG_SIGNPOW]);
  if (nldagtoobig(size)) return 0;
  CoefPass p(env, pm, work);
  p.visited = envzalloc<char>(env, static_cast<size_t>(std::max(dag->nnodes, 1)));
  int rc = p.visited ? p.reversed.reserve(static_cast<int64_t>(size)) : TVK_ERROR_OUT_OF_MEMORY;
  int norder = dag->norder;
  // Parents first, so that a chain is taken from its top.
  for (int i = norder - 1; i >= 0 && !rc; i--) {
    int id = dag->order[i];
    rc = p.reversed.push(id);
    if (!rc && dag->nodes[id]->state == NLDAG_LIVE) rc = p.handle(id);
  }
  *counter += p.count;
  if (rc) return rc;
  std::reverse(p.reversed.ids, p.reversed.ids + p.reversed.len);
  charge(work, (5.0 * (norder + 1) + p.reversed.len) * p.unit);
  return nldagendpass(env, dag, p.reversed.ids, p.reversed.len, p.count, "coefs adjusted", work, p.unit);
}

int reformsignomials(Env *env, PresolveModel *pm, int *counter, double *work) {
  NlDag *dag = pm->nldag;
  if (!dag || dag->kindcount[NLDAG_MULTIPLY] == 0 || dag->kindcount[NLDAG_POW] < 2) return 0;
  double size = dag->nnodes + 2.0 * dag->kindcount[NLDAG_POW] + 2.0 * dag->kindcount[NLDAG_MULTIPLY];
  if (nldagtoobig(size)) return 0;
  SignomialPass p(env, pm, work);
  int rc = p.neworder.reserve(static_cast<int64_t>(size));
  int norder = dag->norder;
  for (int i = 0; i < norder && !rc; i++) {
    NlDagNode *m = dag->nodes[dag->order[i]];
    // The new nodes precede the product they rewrite.
    if (m->state == NLDAG_LIVE) rc = p.handle(m);
    if (!rc) rc = p.neworder.push(m->id);
  }
  *counter += p.count;
  if (rc) return rc;
  charge(work, 3.0 * norder * p.unit);
  return nldagendpass(env, dag, p.neworder.ids, p.neworder.len, p.count, "Signomials reformulated", work, p.unit);
}

}  // namespace tvk
