// Interval propagation over the expression DAG of presolve: rounds of a
// forward pass, carrying the children's intervals up to the nodes and on
// to their result columns, and a backward pass, carrying every node's
// interval down to its children, until the bounds settle. Every inexact
// sum and every product and quotient bound is moved outward, so the
// intervals never lose a feasible point to rounding.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "nonlinear/nldag.h"
#include "nonlinear/nldagprep.h"
#include "nonlinear/nldagprop.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlpropagate.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double INF = 1e30;           // bounds at or beyond count as infinite
constexpr double FINITELIMIT = 1e20;   // a new finite column bound stays below
constexpr double FIXWIDTH = 1e-10;     // an interval this narrow is a value
constexpr double IMPROVE = 1e-7;       // smallest column bound move, and the settling limit
constexpr double NODEWIDE = 1e-6;      // a node this wide keeps its children open
constexpr double ULP = 0x1p-52;
constexpr int MAXROUNDS = 100;

void charge(double *work, double units, double unit) {
  if (work) *work += units * unit;
}

// One relative unit outward.
double downward(double x) { return x > 0 ? x * (1 - ULP) : x * (1 + ULP); }
double upward(double x) { return x > 0 ? x * (1 + ULP) : x * (1 - ULP); }

double clampinf(double x) {
  if (std::isnan(x)) return x;
  return std::min(std::max(x, -INF), INF);
}

// [a, b] as the product of two intervals, moved outward; products beyond
// the bilinear term's finite range are infinite.
void mulinterval(double alo, double ahi, double blo, double bhi, double *lo, double *hi) {
  const double l[2] = {alo, blo}, u[2] = {ahi, bhi};
  double m = mintermbilin(0, 1, l, u, 1.0, INF), M = -mintermbilin(0, 1, l, u, -1.0, INF);
  *lo = m <= -INF ? -INF : downward(m);
  *hi = M >= INF ? INF : upward(M);
}

// c + [lo, hi], rounded outward when inexact.
void shift(double c, double lo, double hi, double *tlo, double *thi) {
  *tlo = std::max(*tlo, lo <= -INF ? -INF : prepsumdown(lo, c));
  *thi = std::min(*thi, hi >= INF ? INF : prepsumup(hi, c));
}

// The quotient's operand excludes 0 with a margin.
bool excludeszero(double lo, double hi) { return lo > FIXWIDTH || hi < -FIXWIDTH; }

void midpoint(double *lo, double *hi) { *lo = *hi = 0.5 * (*lo + *hi); }

}  // namespace

// ---- Interval helpers --------------------------------------------------------

void nldagsum(int n, const double *lo, const double *hi, double *tlo, double *thi) {
  double sl = 0, sh = 0;
  bool linf = false, hinf = false;
  for (int k = 0; k < n; k++) {
    if (lo[k] <= -INF) linf = true;
    else sl = prepsumdown(sl, lo[k]);
    if (hi[k] >= INF) hinf = true;
    else sh = prepsumup(sh, hi[k]);
  }
  *tlo = std::max(*tlo, linf ? -INF : sl);
  *thi = std::min(*thi, hinf ? INF : sh);
}

void nldagproduct(int n, const double *lo, const double *hi, double param, double *tlo, double *thi) {
  if (n <= 0) return;
  double plo, phi;
  if (n == 1) {
    double m = mintermlin(0, lo, hi, param, INF), M = -mintermlin(0, lo, hi, -param, INF);
    plo = m <= -INF ? -INF : downward(m);
    phi = M >= INF ? INF : upward(M);
  } else {
    plo = lo[0], phi = hi[0];
    for (int k = 1; k < n; k++) mulinterval(plo, phi, lo[k], hi[k], &plo, &phi);
  }
  *tlo = std::max(*tlo, plo);
  *thi = std::min(*thi, phi);
}

void nldagquotient(double alo, double ahi, double blo, double bhi, double *tlo, double *thi) {
  bool positive = blo > 0 && bhi > 0, negative = blo < 0 && bhi < 0;
  if (positive || negative) {
    // 1 / b runs to 0 where b is unbounded.
    double rlo = bhi >= INF ? 0.0 : 1.0 / bhi, rhi = blo <= -INF ? 0.0 : 1.0 / blo;
    double qlo, qhi;
    mulinterval(alo, ahi, rlo, rhi, &qlo, &qhi);
    *tlo = std::max(*tlo, qlo);
    *thi = std::min(*thi, qhi);
  }
  *tlo = clampinf(*tlo);
  *thi = clampinf(*thi);
}

int nldagdivsign(double numlo, double numhi, double *denlo, double *denhi, double *nlo, double *nhi, double tol) {
  if (*denlo >= 0) {
    *denlo = std::max(*denlo, FIXWIDTH);
    if (numlo >= 0) *nlo = std::max(*nlo, 0.0);
    if (numhi <= 0) *nhi = std::min(*nhi, 0.0);
  } else if (*denhi <= 0) {
    *denhi = std::min(*denhi, -FIXWIDTH);
    if (numlo >= 0) *nhi = std::min(*nhi, 0.0);
    if (numhi <= 0) *nlo = std::max(*nlo, 0.0);
  }
  if (*denhi - *denlo < -tol || *nhi - *nlo < -tol) return TVK_INFEASIBLE;
  return 0;
}

// ---- Columns -------------------------------------------------------------------

void nldagsetcolbounds(Env *env, PresolveModel *pm, int j, double lb, double ub) {
  double inf = env->TORV_PAR_INFBOUND;
  if (pm->compressed) prepupdateactivityarr(pm, j, pm->lb[j], pm->ub[j], lb, ub, inf);
  else prepupdateactivity(pm, j, pm->lb[j], pm->ub[j], lb, ub, inf);
  pm->lb[j] = lb;
  pm->ub[j] = ub;
  if (pm->stacks) preppushcol(pm->stacks, j);
  pm->nbndtight++;
}

namespace {

int colinfeasible(PresolveModel *pm, int j) {
  pm->verdict[0] = j;
  return TVK_INFEASIBLE;
}

}  // namespace

// The column side rounds to integers for an integral column; the interval
// handed back keeps the quantity's own values unless the column equals it,
// since a quantity bounded by an integral column on one side need not be
// integral itself.
int nldagtightencol(Env *env, PresolveModel *pm, int j, char sense, double *lo, double *hi, double *work) {
  double tol = env->FeasibilityTol, ift = env->IntFeasTol;
  double qlo = *lo, qhi = *hi, cl = qlo, ch = qhi;
  if (pm->coltype && pm->coltype[j] != 'C') {
    cl = std::ceil(qlo - ift);
    ch = std::floor(qhi + ift);
  }
  if (sense == '=' ? ch - cl < -tol : qhi - qlo < -tol) return colinfeasible(pm, j);
  if (sense != '>') {
    double lb = pm->lb[j], ub = pm->ub[j];
    if ((ch < FINITELIMIT || ub < INF) && ch < ub - IMPROVE)
      nldagsetcolbounds(env, pm, j, lb, ch - lb >= -tol ? std::max(ch, lb) : ch);
  }
  if (sense != '<') {
    double lb = pm->lb[j], ub = pm->ub[j];
    if ((cl > -FINITELIMIT || lb > -INF) && cl > lb + IMPROVE)
      nldagsetcolbounds(env, pm, j, ub - cl >= -tol ? std::min(cl, ub) : cl, ub);
  }
  charge(work, 3, pm->workscale);
  double lb = pm->lb[j], ub = pm->ub[j];
  if (sense == '=') qlo = std::max(cl, lb), qhi = std::min(ch, ub);
  else if (sense == '<') qlo = std::max(qlo, lb);
  else qhi = std::min(qhi, ub);
  *lo = qlo;
  *hi = qhi;
  if (qhi - qlo < -tol || ub - lb < -tol) return colinfeasible(pm, j);
  return 0;
}

// ---- One pass ----------------------------------------------------------------

namespace {

// The pass's scratch.
struct Scratch {
  double *clo, *chi;  // the node's children
  double *wlo, *whi;  // working intervals: narrow children at their midpoints
  int32_t *fixed;     // the child's interval has width at most 1e-10
};

struct Pass {
  Env *env;
  PresolveModel *pm;
  NlDag *dag;
  Scratch *s;
  double *rel, *abs, *work;
  double unit, tol;
  bool forward;
  NlDagNode *n = nullptr;
  int nc = 0;
  double nlo = 0, nhi = 0;  // the node's candidate interval
  int nfixed = 0;

  void measure(double lo, double hi, double newlo, double newhi);
  int applycol(int j, char sense, double *lo, double *hi);
  int visit(NlDagNode *node);
  void copychildren();
  int function();
  int arithmetic();
  double value() const;
  int divsign() { return nldagdivsign(s->wlo[0], s->whi[0], &s->wlo[1], &s->whi[1], &nlo, &nhi, tol); }
  int forwardop();
  void backwardop();
  void backwardsum();
  void backwardproduct();
  int settlechildren();
  int applyforward();
  int applybackward();
  int nodeinfeasible() {
    pm->verdict[NLDAG_VERDICT_NODE] = n->id;
    return TVK_INFEASIBLE;
  }
};

// The narrowing of [lo, hi] to its intersection with [newlo, newhi].
void Pass::measure(double lo, double hi, double newlo, double newhi) {
  double w = hi - lo;
  if (!(w > FIXWIDTH)) return;
  double l = std::max(lo, newlo), h = std::min(hi, newhi);
  *rel = std::max(*rel, 1 - (h - l) / w);
  *abs = std::max(*abs, std::max(l - lo, hi - h));
}

// The change is measured on the bounds the column actually took.
int Pass::applycol(int j, char sense, double *lo, double *hi) {
  double lb = pm->lb[j], ub = pm->ub[j];
  int rc = nldagtightencol(env, pm, j, sense, lo, hi, work);
  measure(lb, ub, pm->lb[j], pm->ub[j]);
  return rc;
}

void Pass::copychildren() {
  for (int k = 0; k < nc; k++) {
    int c = n->children[k];
    s->clo[k] = nldagchildlb(pm, dag, c);
    s->chi[k] = nldagchildub(pm, dag, c);
    s->fixed[k] = 0;
  }
  charge(work, 6.0 * nc, unit);
}

int Pass::function() {
  if (nc != 1) return 0;
  if (n->kind == NLDAG_EXPA && !(n->param > 0)) return nodeinfeasible();
  int32_t infeasible = 0;
  propagatefunc(env, nldagkindtogc(n->kind), 0, nullptr, &s->clo[0], &s->chi[0], &nlo, &nhi, n->param, &infeasible,
                forward, !forward);
  return infeasible ? nodeinfeasible() : 0;
}

// The node's operation on the midpoints of its children.
double Pass::value() const {
  double *v = s->wlo;
  if (nc == 1 && n->kind == NLDAG_PLUS) return v[0] + n->param;
  if (nc == 1 && n->kind == NLDAG_MULTIPLY) return v[0] * n->param;
  double args[2] = {nc > 0 ? v[0] : 0.0, nc > 1 ? v[1] : 0.0};
  if (n->kind == NLDAG_DIVIDE || n->kind == NLDAG_POWVV) return applyopcode(nldagkindtoopcode(n->kind, 0), 2, args);
  return applyopcode(nldagkindtoopcode(n->kind, 0), nc, v);
}

// PLUS, MULTIPLY, DIVIDE and POWVV: the working intervals hold the
// children with the narrow ones at their midpoints.
int Pass::arithmetic() {
  nfixed = 0;
  for (int k = 0; k < nc; k++) {
    s->wlo[k] = s->clo[k];
    s->whi[k] = s->chi[k];
    if (s->whi[k] - s->wlo[k] <= FIXWIDTH) {
      midpoint(&s->wlo[k], &s->whi[k]);
      s->fixed[k] = 1;
      nfixed++;
    }
  }
  charge(work, 5.0 * nc, unit);
  bool allfixed = nfixed == nc, nodefixed = nhi - nlo <= FIXWIDTH;
  if (nodefixed) {
    midpoint(&nlo, &nhi);
    if (allfixed) return std::fabs(value() - nlo) <= tol ? 0 : nodeinfeasible();
  }
  if (n->kind == NLDAG_DIVIDE && nc == 2 && divsign()) return nodeinfeasible();
  if (!forward && allfixed) return 0;
  if (forward) return forwardop();
  backwardop();
  return settlechildren();
}

int Pass::forwardop() {
  switch (n->kind) {
    case NLDAG_PLUS:
      if (nc == 1) shift(n->param, s->wlo[0], s->whi[0], &nlo, &nhi);
      else nldagsum(nc, s->wlo, s->whi, &nlo, &nhi);
      break;
    case NLDAG_MULTIPLY: nldagproduct(nc, s->wlo, s->whi, n->param, &nlo, &nhi); break;
    case NLDAG_DIVIDE:
      if (nc == 2) nldagquotient(s->wlo[0], s->whi[0], s->wlo[1], s->whi[1], &nlo, &nhi);
      break;
    default: break;
  }
  nlo = clampinf(nlo);
  nhi = clampinf(nhi);
  if (!(nhi - nlo >= -tol)) return nodeinfeasible();
  if (nlo > nhi) midpoint(&nlo, &nhi);
  bool widechild = false;
  for (int k = 0; k < nc; k++) widechild = widechild || s->chi[k] - s->clo[k] > tol;
  // A candidate squeezed to a point by rounding while its children still
  // range widely would cut off feasible values.
  if (nhi - nlo <= 2 * FIXWIDTH && widechild) {
    nlo -= FIXWIDTH;
    nhi += FIXWIDTH;
    if (n->kind == NLDAG_DIVIDE && nc == 2 && divsign()) return nodeinfeasible();
  }
  return 0;
}

void Pass::backwardop() {
  double *wl = s->wlo, *wh = s->whi;
  switch (n->kind) {
    case NLDAG_PLUS:
      if (nc == 1) shift(-n->param, nlo, nhi, &wl[0], &wh[0]);
      else backwardsum();
      break;
    case NLDAG_MULTIPLY:
      if (nc == 1) {
        if (std::fabs(n->param) > FIXWIDTH) nldagproduct(1, &nlo, &nhi, 1.0 / n->param, &wl[0], &wh[0]);
      } else if (nc == 2) {
        for (int k = 0; k < 2; k++)
          if (!s->fixed[k] && excludeszero(wl[1 - k], wh[1 - k]))
            nldagquotient(nlo, nhi, wl[1 - k], wh[1 - k], &wl[k], &wh[k]);
        charge(work, 10, unit);
      } else {
        backwardproduct();
      }
      break;
    case NLDAG_DIVIDE:
      if (nc != 2) break;
      // x = z y wherever the quotient is defined; y = x / z needs z != 0
      // only, so it holds also when y's interval reaches 0.
      if (!s->fixed[0] && excludeszero(wl[1], wh[1])) {
        double lo, hi;
        mulinterval(wl[1], wh[1], nlo, nhi, &lo, &hi);
        wl[0] = std::max(wl[0], lo);
        wh[0] = std::min(wh[0], hi);
      }
      if (!s->fixed[1] && excludeszero(nlo, nhi)) nldagquotient(wl[0], wh[0], nlo, nhi, &wl[1], &wh[1]);
      charge(work, 10, unit);
      break;
    default: break;
  }
}

// Each child lies within the node's bounds less the other children's:
// x_k >= nlo - sum_{j != k} ub_j and x_k <= nhi - sum_{j != k} lb_j, as long
// as at most one of the others' bounds is infinite (then only that child
// learns anything). Both bounds of a child come from the values before the
// pass touched any of them.
void Pass::backwardsum() {
  double *wl = s->wlo, *wh = s->whi;
  double sl = 0, sh = 0;
  int nlinf = 0, nuinf = 0, klinf = -1, kuinf = -1;
  for (int k = 0; k < nc; k++) {
    if (wl[k] <= -INF) nlinf++, klinf = k;
    else sl = prepsumdown(sl, wl[k]);
    if (wh[k] >= INF) nuinf++, kuinf = k;
    else sh = prepsumup(sh, wh[k]);
  }
  double slo = nlinf ? -INF : sl, shi = nuinf ? INF : sh;
  if (std::fabs(nhi - shi) <= IMPROVE && std::fabs(nlo - slo) <= IMPROVE) return;
  bool dolo = nlo > -INF && nuinf <= 1, dohi = nhi < INF && nlinf <= 1;
  for (int k = 0; k < nc; k++) {
    double lo = -INF, hi = INF;
    if (dolo && (nuinf == 0 ? !s->fixed[k] : k == kuinf))
      lo = nuinf == 0 ? prepsumdown(prepsumdown(wh[k], -sh), nlo) : prepsumdown(nlo, -sh);
    if (dohi && (nlinf == 0 ? !s->fixed[k] : k == klinf))
      hi = nlinf == 0 ? prepsumup(prepsumup(wl[k], -sl), nhi) : prepsumup(nhi, -sl);
    wl[k] = std::max(wl[k], lo);
    wh[k] = std::min(wh[k], hi);
  }
}

// Each free child lies within the node's interval divided by the product
// of the others (as already narrowed), when that product excludes 0.
void Pass::backwardproduct() {
  double *wl = s->wlo, *wh = s->whi;
  for (int k = 0; k < nc; k++) {
    if (s->fixed[k]) continue;
    double pl = 1.0, ph = 1.0;
    for (int j = 0; j < nc; j++)
      if (j != k) mulinterval(pl, ph, wl[j], wh[j], &pl, &ph);
    if (excludeszero(pl, ph)) nldagquotient(nlo, nhi, pl, ph, &wl[k], &wh[k]);
  }
  charge(work, 9.0 * nc, unit);
}

// The children's new intervals, kept open by 1e-10 while the node is still
// wide, go into the copies of the children's intervals.
int Pass::settlechildren() {
  double *wl = s->wlo, *wh = s->whi;
  for (int k = 0; k < nc; k++) {
    wl[k] = clampinf(wl[k]);
    wh[k] = clampinf(wh[k]);
    if (!(wh[k] - wl[k] >= -tol)) return nodeinfeasible();
    if (wl[k] > wh[k]) midpoint(&wl[k], &wh[k]);
  }
  if (nhi - nlo > NODEWIDE) {
    for (int k = 0; k < nc; k++) {
      if (wh[k] - wl[k] > 2 * FIXWIDTH) continue;
      wl[k] -= FIXWIDTH;
      wh[k] += FIXWIDTH;
    }
    if (n->kind == NLDAG_DIVIDE && nc == 2 && divsign()) return nodeinfeasible();
  } else {
    for (int k = 0; k < nc; k++)
      if (wh[k] - wl[k] <= FIXWIDTH) midpoint(&wl[k], &wh[k]);
  }
  int32_t infeasible = 0;
  for (int k = 0; k < nc && !infeasible; k++) intersectinterval(&s->clo[k], &s->chi[k], &infeasible, wl[k], wh[k], tol);
  charge(work, 4.0 * nc, unit);
  return infeasible ? nodeinfeasible() : 0;
}

int Pass::applyforward() {
  for (int k = 0; k < n->nout; k++) {
    if (int rc = applycol(n->outvars[k], static_cast<char>(n->outsense[k]), &nlo, &nhi)) return rc;
    charge(work, 2, unit);
  }
  measure(n->lb, n->ub, nlo, nhi);
  int32_t infeasible = 0;
  intersectinterval(&n->lb, &n->ub, &infeasible, nlo, nhi, tol);
  return infeasible ? nodeinfeasible() : 0;
}

int Pass::applybackward() {
  for (int k = 0; k < nc; k++) {
    int c = n->children[k];
    charge(work, 5, unit);
    if (c < 0) {
      if (int rc = applycol(-c - 2, '=', &s->clo[k], &s->chi[k])) return rc;
      continue;
    }
    NlDagNode *child = dag->nodes[c];
    // A fixed node is a constant: its bounds are its value.
    if (child->state != NLDAG_LIVE) continue;
    measure(child->lb, child->ub, s->clo[k], s->chi[k]);
    int32_t infeasible = 0;
    intersectinterval(&child->lb, &child->ub, &infeasible, s->clo[k], s->chi[k], tol);
    if (infeasible) {
      pm->verdict[NLDAG_VERDICT_NODE] = c;
      return TVK_INFEASIBLE;
    }
  }
  return 0;
}

int Pass::visit(NlDagNode *node) {
  n = node;
  nc = n->nchildren;
  copychildren();
  nlo = n->lb;
  nhi = n->ub;
  int rc = nldagisfunckind(n->kind) ? function() : arithmetic();
  if (rc) return rc;
  return forward ? applyforward() : applybackward();
}

}  // namespace

int nldagproppass(Env *env, PresolveModel *model, double *clo, double *chi, double *wlo, double *whi, double *rel,
                  double *abs, int32_t *fixed, int forward, int backward, double *work) {
  NlDag *dag = model->nldag;
  if (!dag || (!forward && !backward)) return 0;
  Scratch s{clo, chi, wlo, whi, fixed};
  Pass p{env, model, dag, &s, rel, abs, work, model->workscale, env->FeasibilityTol, forward != 0};
  int len = dag->norder, funcs = 0, rc = 0;
  for (int i = 0; i < len && !rc; i++) {
    NlDagNode *n = dag->nodes[dag->order[forward ? i : len - 1 - i]];
    if (n->state != NLDAG_LIVE) continue;
    funcs += nldagisfunckind(n->kind);
    rc = p.visit(n);
  }
  charge(work, 2.0 * funcs + 2.0 * len, model->workscale);
  return rc;
}

// ---- Driver --------------------------------------------------------------------

namespace {

int largestchildcount(NlDag *dag, double *work, double unit) {
  int m = 0;
  for (int i = 0; i < dag->norder; i++) m = std::max(m, dag->nodes[dag->order[i]]->nchildren);
  charge(work, 2.0 * dag->norder, unit);
  return m;
}

// Child intervals and flags of m entries, working intervals of m + 3.
struct ScratchGuard {
  Env *env;
  double *block = nullptr;
  int32_t *fixed = nullptr;
  double *clo = nullptr, *chi = nullptr, *wlo = nullptr, *whi = nullptr;
  ~ScratchGuard() {
    envfree(env, block);
    envfree(env, fixed);
  }
  bool make(int m) {
    size_t c = static_cast<size_t>(std::max(m, 1)), w = c + 3;
    block = envalloc<double>(env, 2 * c + 2 * w);
    fixed = envzalloc<int32_t>(env, c);
    if (!block || !fixed) return false;
    clo = block, chi = block + c, wlo = block + 2 * c, whi = block + 2 * c + w;
    return true;
  }
  int pass(Env *e, PresolveModel *pm, double *rel, double *abs, int forward, double *work) {
    return nldagproppass(e, pm, clo, chi, wlo, whi, rel, abs, fixed, forward, !forward, work);
  }
};

}  // namespace

int propagatenldag(Env *env, PresolveModel *pm, WorkCounter *counter) {
  NlDag *dag = pm->nldag;
  if (!dag) return 0;
  double *work = counter ? &counter->work : nullptr;
  ScratchGuard g{env};
  if (!g.make(largestchildcount(dag, work, pm->workscale))) return TVK_ERROR_OUT_OF_MEMORY;
  for (int round = 1; round <= MAXROUNDS; round++) {
    double rel = 0, abs = 0;
    if (int rc = g.pass(env, pm, &rel, &abs, 1, work)) return rc;
    // The first round always goes down: node bounds start from their
    // result columns, so an upward pass may change nothing that the
    // downward one would not use.
    if (round > 1 && rel < IMPROVE && abs < IMPROVE) break;
    if (int rc = g.pass(env, pm, &rel, &abs, 0, work)) return rc;
    if (rel < IMPROVE || !(abs >= IMPROVE)) break;
  }
  return 0;
}

}  // namespace tvk
