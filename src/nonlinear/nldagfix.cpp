// The fixings pass over the expression DAG of presolve. Phase 1 turns
// every node whose value no longer depends on a free column into a
// constant (state fixed, value in param) and bounds the result columns of
// a fixed root by that value; phase 2 folds the constant children of sums,
// products and quotients that keep free children into their constants.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "nonlinear/nldag.h"
#include "nonlinear/nldagprop.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlfuncs.h"
#include "presolve/prepmodel.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double FIXWIDTH = 1e-10;  // a column this narrow is a value; |value| this small is zero
constexpr double NEUTRAL = 1e-13;   // a constant this close to the identity changes nothing
constexpr double NOBOUND = 1e30;
constexpr double UNDEFINED = 1e100;  // values from here on stand for a function off its domain

void charge(double *work, double units, double unit) {
  if (work) *work += units * unit;
}

struct Fixings {
  Env *env;
  PresolveModel *pm;
  NlDag *dag;
  double *work;
  double unit;
  int maxchildren = 0;
  int32_t *mark = nullptr;      // per node: its value is known not to be constant
  int32_t *neworder = nullptr;  // phase 2
  int nnew = 0;
  double *values = nullptr;     // per child slot
  int32_t *folded = nullptr;    // per child slot
  int fixings = 0, subfixings = 0;

  ~Fixings() {
    envfree(env, mark);
    envfree(env, neworder);
    envfree(env, values);
    envfree(env, folded);
  }
  int allocate();
  bool fixedchild(int c, double *v) const;
  bool zerocolumn(int c) const;
  bool zerochild(int c) const;
  double evaluate(const NlDagNode *n) const;
  int phase1();
  int visit(NlDagNode *n);
  void fix(NlDagNode *n, double v);
  int boundresults(NlDagNode *n, double v);
  void markparents(const NlDagNode *n);
  int phase2();
  int subfix(NlDagNode *n);
  int subfixdivide(NlDagNode *n, int freeslot, double u);
  int subfixsum(NlDagNode *n, int nfolded, double u);
  void unlinkfolded(NlDagNode *n);
  int takeover(NlDagNode *n, int pow, int r);
};

int Fixings::allocate() {
  size_t nodes = static_cast<size_t>(dag->nnodes) + static_cast<size_t>(maxchildren);
  size_t slots = static_cast<size_t>(std::max(maxchildren, 2));
  size_t order = 2 * nodes + static_cast<size_t>(dag->kindcount[NLDAG_DIVIDE]) + 1;
  mark = envzalloc<int32_t>(env, nodes + 1);
  neworder = envalloc<int32_t>(env, order);
  values = envalloc<double>(env, slots);
  folded = envzalloc<int32_t>(env, slots);
  return mark && neworder && values && folded ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

// A column whose bounds are within 1e-10 (at their mean), or a fixed node.
bool Fixings::fixedchild(int c, double *v) const {
  if (c < 0) {
    double lb = pm->lb[-c - 2], ub = pm->ub[-c - 2];
    if (!(ub - lb <= FIXWIDTH)) return false;
    *v = 0.5 * (lb + ub);
    return true;
  }
  const NlDagNode *n = dag->nodes[c];
  if (n->state != NLDAG_FIXED) return false;
  *v = n->param;
  return true;
}

bool Fixings::zerocolumn(int c) const {
  double lb = pm->lb[-c - 2], ub = pm->ub[-c - 2];
  return lb >= -FIXWIDTH && ub <= FIXWIDTH;
}

bool Fixings::zerochild(int c) const {
  if (c < 0) return zerocolumn(c);
  const NlDagNode *n = dag->nodes[c];
  return n->state == NLDAG_FIXED && std::fabs(n->param) <= FIXWIDTH;
}

// The node's operation on the values of its children (in `values`).
double Fixings::evaluate(const NlDagNode *n) const {
  double p = n->param, *v = values;
  double args[2] = {n->nchildren > 0 ? v[0] : 0.0, p};
  switch (n->kind) {
    case NLDAG_EXPA:
      args[0] = p;
      args[1] = v[0];
      return applyopcode(OP_POW, 2, args);
    case NLDAG_POW:
    case NLDAG_SIGNPOW: return applyopcode(nldagkindtoopcode(n->kind, p), 2, args);
    // The opcode of LOGA names base 2 or 10 only.
    case NLDAG_LOGA: return funcvalue(FT_LOGA, 0, nullptr, v[0], p);
    case NLDAG_PLUS:
    case NLDAG_MULTIPLY:
      if (n->nchildren == 1) return applyopcode(nldagkindtoopcode(n->kind, p), 2, args);
      return applyopcode(nldagkindtoopcode(n->kind, p), n->nchildren, v);
    default: return applyopcode(nldagkindtoopcode(n->kind, p), n->nchildren, v);
  }
}

void Fixings::markparents(const NlDagNode *n) {
  for (int e = 0; e < n->nparents; e++) mark[n->parents[e]] = 1;
  charge(work, 2.0 * n->nparents, unit);
}

// ---- Phase 1 -------------------------------------------------------------------

void Fixings::fix(NlDagNode *n, double v) {
  nldagfreetables(env, dag);
  mark[n->id] = 1;
  n->state = NLDAG_FIXED;
  n->param = v;
  n->lb = n->ub = v;
  dag->ndeleted++;
  for (int k = 0; k < n->nchildren; k++) nldagdropparent(dag, n, n->children[k], k, work, unit);
  charge(work, std::max(n->nchildren, 1), unit);
  fixings++;
}

// A fixed root: its value v bounds every result column by its sense.
int Fixings::boundresults(NlDagNode *n, double v) {
  if (std::fabs(v) >= NOBOUND) {
    pm->verdict[0] = n->outvars[0];
    return TVK_INFEASIBLE;
  }
  for (int k = 0; k < n->nout; k++) {
    int y = n->outvars[k];
    char s = static_cast<char>(n->outsense[k]);
    bool continuous = !pm->coltype || pm->coltype[y] == 'C';
    double t = continuous ? env->FeasibilityTol : env->IntFeasTol, lb = pm->lb[y], ub = pm->ub[y];
    charge(work, 4, unit);
    if ((s != '>' && lb > v + t) || (s != '<' && ub < v - t)) {
      pm->verdict[0] = y;
      return TVK_INFEASIBLE;
    }
    if (s == '=') {
      // Within the tolerance of a bound, y takes that bound.
      double x = v <= lb ? lb : (v >= ub ? ub : v);
      if (x != lb || x != ub) nldagsetcolbounds(env, pm, y, x, x);
    } else if (s == '<') {
      double nu = std::max(v, lb);
      if (nu < ub) nldagsetcolbounds(env, pm, y, lb, nu);
    } else {
      double nl = std::min(v, ub);
      if (nl > lb) nldagsetcolbounds(env, pm, y, nl, ub);
    }
  }
  nldagunroot(dag, n);
  return 0;
}

int Fixings::visit(NlDagNode *n) {
  int nc = n->nchildren, kind = n->kind;
  double p = n->param;
  int read = 0, zeropos = -1;
  if (!mark[n->id]) {
    for (; read < nc; read++) {
      int c = n->children[read];
      if (!fixedchild(c, &values[read])) break;
      if (std::fabs(values[read]) <= FIXWIDTH && (c >= 0 || zerocolumn(c))) zeropos = read;
    }
    charge(work, 3.0 * std::min(read + 1, nc), unit);
  }
  bool allfixed = !mark[n->id] && read == nc;
  if ((kind == NLDAG_MULTIPLY || kind == NLDAG_DIVIDE) && zeropos < 0 && read < nc) {
    for (int k = nc - 1; k >= read && zeropos < 0; k--) {
      charge(work, 3, unit);
      if (zerochild(n->children[k])) zeropos = k;
    }
  }
  bool known = true;
  double v = 0;
  if (kind == NLDAG_MULTIPLY && (zeropos >= 0 || (nc == 1 && std::fabs(p) <= NEUTRAL))) {
    v = 0;
  } else if (kind == NLDAG_DIVIDE && zeropos == 1) {
    // A denominator fixed at 0 (x / x at x = 0 too) leaves no value.
    pm->verdict[NLDAG_VERDICT_NODE] = n->id;
    return TVK_INFEASIBLE;
  } else if (kind == NLDAG_DIVIDE && nc == 2 && n->children[0] == n->children[1]) {
    v = 1;
  } else if (kind == NLDAG_DIVIDE && zeropos == 0) {
    v = 0;
  } else if (kind == NLDAG_POW && std::fabs(p) <= FIXWIDTH) {
    v = 1;
  } else if (kind == NLDAG_EXPA && !allfixed && std::fabs(p - 1) <= FIXWIDTH) {
    v = 1;
  } else if (kind == NLDAG_EXPA && !allfixed && std::fabs(p) <= FIXWIDTH) {
    v = 0;
  } else {
    mark[n->id] = 1;
    if (allfixed) v = evaluate(n);
    // A function off its domain keeps its node: propagation and the
    // solvers see the expression as it stands.
    known = allfixed && std::isfinite(v) && std::fabs(v) < UNDEFINED;
  }
  if (!known) {
    markparents(n);
    return 0;
  }
  fix(n, v);
  return n->nout > 0 ? boundresults(n, v) : 0;
}

int Fixings::phase1() {
  for (int i = 0; i < dag->norder; i++) {
    NlDagNode *n = dag->nodes[dag->order[i]];
    charge(work, 2, unit);
    if (n->state != NLDAG_LIVE) continue;
    if (int rc = visit(n)) return rc;
  }
  nldagendpass(env, dag, nullptr, 0, fixings, "number of fixings", work, unit);
  return 0;
}

// ---- Phase 2 -------------------------------------------------------------------

// Drops the folded children (flags in `folded`, cleared here) from the
// node, keeping the others in their order.
void Fixings::unlinkfolded(NlDagNode *n) {
  int nc = n->nchildren, kept = 0;
  for (int k = nc - 1; k >= 0; k--)
    if (folded[k]) nldagdropparent(dag, n, n->children[k], k, work, unit);
  for (int k = 0; k < nc; k++) {
    if (folded[k]) {
      folded[k] = 0;
      continue;
    }
    n->children[kept] = n->children[k];
    n->childpos[kept] = n->childpos[k];
    if (n->children[kept] >= 0) dag->nodes[n->children[kept]]->parentpos[n->childpos[kept]] = kept;
    kept++;
  }
  n->nchildren = kept;
}

// The replacement r (with the power made on the way, or -1) follows n in
// the new order and takes over n's parents, result columns and bounds;
// n's own value is unknown from now on.
int Fixings::takeover(NlDagNode *n, int pow, int r) {
  if (pow >= 0) neworder[nnew++] = pow;
  neworder[nnew++] = r;
  if (int rc = nldagreplacenode(env, dag, n, r, work, unit)) return rc;
  n->lb = -NOBOUND;
  n->ub = NOBOUND;
  return 0;
}

// u / d becomes u * d^-1, e / u becomes (1/u) * e.
int Fixings::subfixdivide(NlDagNode *n, int freeslot, double u) {
  int f = n->children[freeslot], pow = -1, r = -1;
  charge(work, 3, unit);
  if (freeslot == 1) {
    if (int rc = nldagunary(env, pm, dag, NLDAG_POW, '=', -1, f, 1, -1.0, 0, &pow, work)) return rc;
    if (int rc = nldagscale(env, pm, dag, pow, &r, work, u)) return rc;
  } else {
    if (int rc = nldagscale(env, pm, dag, f, &r, work, 1.0 / u)) return rc;
  }
  for (int k = 1; k >= 0; k--) nldagdropparent(dag, n, n->children[k], k, work, unit);
  n->nchildren = 0;
  return takeover(n, pow, r);
}

// A sum or product loses its constant children; their combination u
// becomes the constant of n when one child is left, else of a new node
// u + n or u * n over it.
int Fixings::subfixsum(NlDagNode *n, int nfolded, double u) {
  int kind = n->kind, left = n->nchildren - nfolded;
  bool neutral = kind == NLDAG_PLUS ? std::fabs(u) <= NEUTRAL : std::fabs(u - 1) <= NEUTRAL;
  int r = -1;
  if (left > 1 && !neutral) {
    if (int rc = nldagunary(env, pm, dag, kind, '=', -1, n->id, 1, u, 0, &r, work)) return rc;
    nldagswapparents(dag, n, 0, n->nparents - 1, work, unit);
  }
  charge(work, nfolded + 1, unit);
  unlinkfolded(n);
  if (left == 1) n->param = u;
  return r >= 0 ? takeover(n, -1, r) : 0;
}

int Fixings::subfix(NlDagNode *n) {
  int nc = n->nchildren, kind = n->kind, nfixed = 0, freeslot = -1, nodes = 0;
  bool product = kind == NLDAG_MULTIPLY;
  double u = product ? 1.0 : 0.0, unodes = u, v = 0;
  for (int k = 0; k < nc; k++) {
    int c = n->children[k];
    if (!fixedchild(c, &v)) {
      freeslot = k;
      continue;
    }
    nfixed++;
    u = product ? u * v : u + v;
    if (c >= 0) unodes = product ? unodes * v : unodes + v, nodes++;
  }
  charge(work, 3.0 * nc, unit);
  if (nfixed == 0) return 0;
  bool all = nfixed == nc;
  // With every child constant (phase 1 leaves such a node only when its
  // value is undefined) the fixed columns stay, and so does a quotient.
  if (all && (kind == NLDAG_DIVIDE || nodes == 0 || nodes == nc)) return 0;
  if (all) {
    u = unodes;
    charge(work, 2.0 * nc, unit);
  }
  if (kind == NLDAG_DIVIDE && !(nc == 2 && nfixed == 1 && (freeslot == 1 || u != 0))) return 0;
  nldagfreetables(env, dag);
  subfixings++;
  if (kind == NLDAG_DIVIDE) return subfixdivide(n, freeslot, u);
  int nfolded = 0;
  for (int k = 0; k < nc; k++) {
    double w;
    int c = n->children[k];
    folded[k] = fixedchild(c, &w) && (!all || c >= 0);
    nfolded += folded[k];
  }
  return subfixsum(n, nfolded, u);
}

int Fixings::phase2() {
  const int32_t *kc = dag->kindcount;
  if (kc[NLDAG_PLUS] + kc[NLDAG_MULTIPLY] + kc[NLDAG_DIVIDE] == 0) return 0;
  int len = dag->norder;
  nnew = 0;
  for (int i = 0; i < len; i++) {
    NlDagNode *n = dag->nodes[dag->order[i]];
    neworder[nnew++] = n->id;
    charge(work, 2, unit);
    bool foldable = n->kind == NLDAG_PLUS || n->kind == NLDAG_MULTIPLY || n->kind == NLDAG_DIVIDE;
    if (n->state != NLDAG_LIVE || !foldable || n->nchildren < 2) continue;
    if (int rc = subfix(n)) return rc;
  }
  nldagendpass(env, dag, neworder, nnew, subfixings, "number of subfixings", work, unit);
  return 0;
}

}  // namespace

int fixnldagnodes(Env *env, PresolveModel *pm, int *counter, double *work) {
  NlDag *dag = pm->nldag;
  if (!dag) return 0;
  Fixings f{env, pm, dag, work, pm->workscale};
  for (int i = 0; i < dag->norder; i++) f.maxchildren = std::max(f.maxchildren, dag->nodes[dag->order[i]]->nchildren);
  charge(work, 2.0 * dag->norder, f.unit);
  double size = 2.0 * (double(dag->nnodes) + f.maxchildren) + dag->kindcount[NLDAG_DIVIDE];
  if (nldagtoobig(size)) return 0;
  int rc = f.allocate();
  if (!rc) rc = f.phase1();
  if (!rc) rc = f.phase2();
  if (counter) *counter += f.fixings + f.subfixings;
  return rc;
}

}  // namespace tvk
