// Spatial branching selection: at a node whose LP point satisfies the
// integrality requirements it was asked about but violates products of
// columns or nonlinear constraints, the column whose domain is to be split.
// Columns score by the violation they carry, weighted by how much a split
// at the LP point would shrink the envelope gap of the product, by cheap
// estimates of the objective cost of repairing the violation, and, under
// reliability branching, by short trial solves of the split that also
// teach pseudo-costs, cutoff-dependent bounds and node fixings.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/quality.h"
#include "lp/lpwork.h"
#include "lp/sopt.h"
#include "lp/variants.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/relaxlp.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "nonlinear/nlquery.h"
#include "node/branch.h"
#include "node/node.h"
#include "node/pcost.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}

// Work meter of strong branching.
constexpr int METER_STRONGBRANCH = 12;
// A trial side that was not solved, or whose objective proves nothing.
constexpr double NOTEVALUATED = -1e100;
// One unit in the last place below 1e-5.
constexpr double EPS = 9.999999999999999e-6;

// The per-call state: scores per column, the touched columns in the order
// they were first met, and the fallback column of the widest domain.
struct Spatial {
  NodeHandle *node;
  NodeData *d;
  MipWork *mip;
  Env *env;
  MipRelax *relax;
  WorkerContext *worker;
  const double *x, *lb, *ub;
  int mode;
  MipBuf<double> V, E;
  MipBuf<int32_t> touched;
  MipBuf<uint8_t> seen;
  int ntouched = 0;
  int fallback = -1;
  double lambda = 1.0;
  double *cache = nullptr;

  explicit Spatial(Env *e) : env(e), V(e), E(e), touched(e), seen(e) {}
  ~Spatial() { envfreep(env, &cache); }

  void touch(int c) {
    if (seen[c]) return;
    seen[c] = 1;
    touched[ntouched++] = c;
  }
  double width(int c) const { return ub[c] - lb[c]; }
  // A wide domain beats a narrow one (at most FeasibilityTol); within one
  // class a moderate LP value beats a huge one, then the wider domain.
  void considerfallback(int c) {
    if (fallback < 0) {
      fallback = c;
      return;
    }
    double tol = env->FeasibilityTol, w = width(c), wf = width(fallback);
    bool wide = w > tol, fwide = wf > tol;
    if (wide != fwide) {
      if (wide) fallback = c;
      return;
    }
    bool small = std::fabs(x[c]) <= 1e6, fsmall = std::fabs(x[fallback]) <= 1e6;
    if (small != fsmall) {
      if (small) fallback = c;
      return;
    }
    if (w > wf) fallback = c;
  }
  Model *lp() const { return relax ? relax->lpmodel : nullptr; }
  // Down and up cost of moving column c, per unit scaled by a and b.
  int estimate(int c, double a, double b, double *down, double *up, WorkCounter *counter) {
    return estimatebranchcost(node, lp(), 0, c, &cache, down, up, counter, a, b);
  }
};

// A bound of the envelope of a product: an infinite bound becomes twice
// the value observed in the search, at least 1e6 in magnitude.
double envelopebound(double bound, double observed, int side) {
  if (side == 0) return bound < -1e6 ? std::min(2.0 * observed, -1e6) : bound;
  return bound > 1e6 ? std::max(2.0 * observed, 1e6) : bound;
}

// The violated products.
int scorebilinear(Spatial &S, WorkCounter *counter) {
  MipWork *mip = S.mip;
  Model *model = mip->model;
  const ProblemData *pd = model->pdata;
  const double tol = S.env->FeasibilityTol;
  bool parallel = S.worker && isparallelsearch(mip);
  const double *vmin = parallel ? S.worker->valmin : mip->valmin;
  const double *vmax = parallel ? S.worker->valmax : mip->valmax;
  const double *x = S.x;
  for (int k = 0; k < pd->numbilinear; k++) {
    double r = 0.0;
    if (int rc = bilinslackparts(model, x, k, &r, nullptr, nullptr, nullptr)) return rc;
    char sense = pd->bilinsense[k];
    double nu = sense == '=' ? std::fabs(r) : (sense == '>' ? r : -r);
    if (!(nu > tol)) continue;
    addwork(counter, 20.0);
    int a = pd->bilinvar1[k], b = pd->bilinvar2[k];
    S.considerfallback(a);
    S.considerfallback(b);
    double wa = S.width(a), wb = S.width(b);
    if (wa > 1e-10 || wb > 1e-10) {
      auto atbound = [&](int c) { return std::fabs(x[c] - S.lb[c]) <= 1e-7 || std::fabs(S.ub[c] - x[c]) <= 1e-7; };
      if (atbound(a) || atbound(b)) {
        // A factor at its bound: the split gains nothing on the envelope;
        // a mark only, so that such a column is taken when nothing else is.
        for (int c : {a, b}) {
          if (!(S.width(c) > 1e-10)) continue;
          S.V[c] += 1e-13 * std::min(S.width(c), 1.0);
          S.touch(c);
        }
      } else {
        double oa0 = vmin ? vmin[a] : 1e30, oa1 = vmax ? vmax[a] : -1e30;
        double ob0 = vmin ? vmin[b] : 1e30, ob1 = vmax ? vmax[b] : -1e30;
        double la = envelopebound(S.lb[a], oa0, 0), ua = envelopebound(S.ub[a], oa1, 1);
        double lb = envelopebound(S.lb[b], ob0, 0), ub = envelopebound(S.ub[b], ob1, 1);
        double Wa = ua - la, Wb = ub - lb;
        double da = x[a] - la, ea = ua - x[a], db = x[b] - lb, eb = ub - x[b];
        double G = (Wa * Wa / 6.0) * Wb * Wb;
        double Ra = G - (da * da / 6.0 + ea * ea / 6.0) * Wb * Wb;
        double Rb = G - (Wa * Wa / 6.0) * (db * db + eb * eb);
        double fa = 1.0 + std::log(1.0 + std::max(Ra, 0.0)), fb = 1.0 + std::log(1.0 + std::max(Rb, 0.0));
        S.V[a] += nu * fa;
        S.V[b] += nu * fb;
        S.touch(a);
        S.touch(b);
        S.lambda = std::max({S.lambda, fa, fb});
      }
    }
    int beg = pd->bilinbeg[k], end = pd->bilinbeg[k + 1];
    if (end > beg && (S.mode == 0 || S.mode == 1)) {
      // The cheapest repair of the residual through one linear entry.
      double o = 1e100;
      for (int e = beg; e < end; e++) {
        int c = pd->bilinind[e];
        double alpha = pd->bilinval[e];
        if (!(std::fabs(alpha) > 1e-10)) continue;
        double dn = 0.0, up = 0.0;
        if (int rc = S.estimate(c, 1.0, 1.0, &dn, &up, counter)) return rc;
        double t = r / alpha;
        o = std::min(o, t >= 0 ? t * up : -t * dn);
      }
      if (o < 1e100) {
        double add = std::max(10.0 / (end - beg), 0.5) * o;
        S.E[a] += add;
        S.touch(a);
        if (b != a) {
          S.E[b] += add;
          S.touch(b);
        }
      }
    }
  }
  return 0;
}

// The violated nonlinear constraints.
int scorenonlinear(Spatial &S, WorkCounter *counter) {
  Model *model = S.mip->model;
  const ProblemData *pd = model->pdata;
  const double tol = S.env->FeasibilityTol;
  for (int k = 0; k < pd->numnlconstrs; k++) {
    addwork(counter, 4.0);
    double phi = 0.0;
    if (int rc = nlconstrviolation(model, k, S.x, &phi)) return rc;
    if (!(phi > tol)) continue;
    int a = -1, res = -1;
    if (int rc = nlconstrcols(model, k, &a, &res)) return rc;
    if (a < 0 || !(S.width(a) > 1e-10)) continue;
    S.considerfallback(a);
    S.V[a] += 100.0 * S.lambda * phi;
    S.touch(a);
    if (S.mode != 0 && S.mode != 1) continue;
    double f = 0.0;
    if (int rc = evalnlconstrfunc(model, k, 0, S.x[a], &f)) return rc;
    double dn = 0.0, up = 0.0;
    bool lower = f < S.x[res];
    if (int rc = S.estimate(res, lower ? phi : 0.0, lower ? 0.0 : phi, &dn, &up, counter)) return rc;
    S.E[a] += productscore(dn, up);
  }
  return 0;
}

// The solver settings of the trials, restored on every exit.
struct TrialSettings {
  Env *env;
  int endfac, switchp, warm;
  double iterlimit;
  explicit TrialSettings(Env *e)
      : env(e), endfac(e->TORV_PAR_SIMPLEXENDFAC), switchp(e->TORV_PAR_PRIMDUALSWITCH),
        warm(e->TORV_PAR_WARMBASIS), iterlimit(e->IterationLimit) {
    if (env->TORV_PAR_SIMPLEXENDFAC <= 1) env->TORV_PAR_SIMPLEXENDFAC = 0;
    env->TORV_PAR_PRIMDUALSWITCH = 0;
    env->IterationLimit = 30;
  }
  ~TrialSettings() {
    env->TORV_PAR_SIMPLEXENDFAC = endfac;
    env->TORV_PAR_PRIMDUALSWITCH = switchp;
    env->TORV_PAR_WARMBASIS = warm;
    env->IterationLimit = iterlimit;
  }
};

// One side of a trial: the bound of column c moved to v, a warm re-solve
// from the node's basis, the bound put back. *stop when a limit is reached.
int trialside(Spatial &S, int c, char sense, double v, double *value, double *iters, bool *stop,
              WorkCounter *counter) {
  *value = NOTEVALUATED;
  Model *lp = S.lp();
  Env *lenv = lp->env;
  if (checklimits(S.env, counter) != 0) {
    *stop = true;
    return 0;
  }
  NodeData *d = S.d;
  double old = 0.0;
  if (int rc = TVKgetdblattrelement(reinterpret_cast<TVKmodel *>(lp), sense == '<' ? "UB" : "LB", c, &old))
    return rc;
  const char sn[2] = {sense, 0};
  int32_t col = c;
  if (int rc = relaxchgbounds(S.node, S.relax, 1, &col, sn, &v, counter)) return rc;
  int rc = applypendingchanges(lp);
  if (!rc) {
    lenv->TORV_PAR_WARMBASIS = 1;
    int src = isqp(lp) ? resolvefrombasis(lp, 1, d->colstat, d->rowstat, counter)
                       : runsimplex(lp, 1, d->colstat, d->rowstat, nullptr, nullptr, nullptr, nullptr, counter);
    rc = spatialtrialvalue(lp, src, value, iters);
  }
  int back = relaxchgbounds(S.node, S.relax, 1, &col, sn, &old, counter);
  if (!back) back = applypendingchanges(lp);
  return rc ? rc : back;
}

// The trials of mode 0 over the candidates cand[0..nc) with scores score;
// may replace the choice (*best, *bestest). *infeasible when both sides of
// a column are cut off.
int spatialtrials(Spatial &S, NodeHandle **nodep, int nc, int32_t *cand, double *score, double sbest, int *best,
                  double *bestest, bool *infeasible, WorkCounter *counter) {
  MipWork *mip = S.mip;
  Env *env = S.env;
  PseudoCostSet *P = branchpcostset(mip, S.worker, 0);
  Model *lp = S.lp();
  NodeData *d = S.d;
  if (!P || !lp || !(d->colstat || d->packedbasis)) return 0;
  int32_t savedrel = P->reliability, savedlim = P->sbiterlimit;
  struct Restore {
    PseudoCostSet *P;
    int32_t rel, lim;
    ~Restore() {
      P->reliability = rel;
      P->sbiterlimit = lim;
    }
  } restore{P, savedrel, savedlim};
  if (P->reliability < 0) {
    const WorkTimer *meters = S.worker && isparallelsearch(mip) ? S.worker->meters : mip->meters;
    if (meters[METER_STRONGBRANCH].work < 0.01 * getmipwork(mip, -1)) {
      P->reliability = 2000000000;
      P->sbiterlimit = -1;
    } else {
      P->reliability = 1;
    }
  }
  if (P->reliability < 1) return 0;
  // The unreliable candidates first, by score.
  MipBuf<int32_t> order(env);
  if (!order.alloc(static_cast<size_t>(nc) + 1, 0)) return TVK_ERROR_OUT_OF_MEMORY;
  int ntry = 0;
  for (int p = 0; p < nc; p++)
    if (ispcostunreliable(S.worker, S.node, P, cand[p])) order[ntry++] = p;
  if (ntry == 0) return 0;
  std::stable_sort(order.p, order.p + ntry, [&](int32_t a, int32_t b) { return score[a] > score[b]; });
  bool packed = d->packedbasis != nullptr;
  if (packed)
    if (int rc = unpacknodebasis(S.node, S.relax, counter)) return rc;
  auto repack = [&](int rc) {
    if (packed && S.node->data->colstat) {
      int prc = packnodebasis(S.node);
      if (!rc) rc = prc;
    }
    return rc;
  };
  if (!d->colstat || d->basisrows != lp->pdata->numconstrs) return repack(0);
  MipBuf<double> res(env);  // down and up value, down and up gain per position
  MipBuf<uint8_t> marked(env);
  if (!res.alloc(4 * static_cast<size_t>(nc) + 1, 0.0) || !marked.alloc(static_cast<size_t>(nc) + 1, 0))
    return repack(TVK_ERROR_OUT_OF_MEMORY);
  double z = d->lpobj, cutoff = getcutoff(mip);
  bool hascutoff = cutoff < 5e99;
  double g = hascutoff ? cutoff : 5e99;
  double Sd = std::pow(1.0 / (d->depth + 1), hascutoff ? 0.1 : 0.2);
  BoundChangeList *list = nullptr;
  double iters = 0.0;
  bool root = isrecordroot(S.node) != 0, solved = false;
  double rootbound = -1e100;
  int rc = 0;
  {
    TrialSettings settings(lp->env);
    bool stop = false;
    for (int t = 0; t < ntry && !stop && !*infeasible; t++) {
      int p = order[t], c = cand[p];
      addwork(counter, 5.0);
      double v = 0.0, dv = 0.0, uv = 0.0;
      if ((rc = spatialsplit(mip, d, c, 1, &v, &dv, &uv, counter))) break;
      double D = NOTEVALUATED, U = NOTEVALUATED;
      if (dv < S.ub[c] - 1e-6) {
        if ((rc = trialside(S, c, '<', dv, &D, &iters, &stop, counter))) break;
        solved = solved || !stop;
      }
      if (!stop && uv > S.lb[c] + 1e-6) {
        if ((rc = trialside(S, c, '>', uv, &U, &iters, &stop, counter))) break;
        solved = solved || !stop;
      }
      double D0 = D, U0 = U;
      if (D > NOTEVALUATED) D = std::max(D, z);
      if (U > NOTEVALUATED) U = std::max(U, z);
      double *r4 = res.p + 4 * static_cast<size_t>(p);
      r4[0] = D;
      r4[1] = U;
      bool dcut = D > NOTEVALUATED && D >= g, ucut = U > NOTEVALUATED && U >= g;
      auto queue = [&](char sense, double value) {
        int32_t cc = c;
        const char sn[2] = {sense, 0};
        return addboundchgs(S.node, &list, 1, &cc, &value, sn, 0, counter);
      };
      if (D > NOTEVALUATED) {
        if (!dcut) {
          r4[2] = D - z;
          if (U > NOTEVALUATED && !ucut) {
            if (S.worker && (rc = storesbcache(env, S.worker, P, c, S.x[c], -0.5, (D - z) * Sd, 0.5, (U - z) * Sd)))
              break;
            marked[p] = 1;
          }
          addpcostobs(P, c, -0.5, (D - z) * Sd);
        } else {
          r4[2] = 1e100;
          if (hascutoff) addpcostobs(P, c, -0.5, (g - z) * Sd);
          if (env->TORV_PAR_SBFIX && uv > S.lb[c] + 1e-10 && (rc = queue('>', uv))) break;
        }
      }
      if (U > NOTEVALUATED) {
        if (!ucut) {
          r4[3] = U - z;
          addpcostobs(P, c, 0.5, (U - z) * Sd);
        } else {
          r4[3] = 1e100;
          if (hascutoff) addpcostobs(P, c, 0.5, (g - z) * Sd);
          if (env->TORV_PAR_SBFIX && dv < S.ub[c] - 1e-10 && (rc = queue('<', dv))) break;
        }
      }
      if (dcut && ucut) {
        *infeasible = true;
        break;
      }
      if (root && mip->bounds) {
        if (D0 > z + 1e-10 && D0 < g && (rc = setcutoffbd(mip, c, '>', nullptr, D0, uv))) break;
        if (U0 > z + 1e-10 && U0 < g && (rc = setcutoffbd(mip, c, '<', nullptr, U0, dv))) break;
        if (D > NOTEVALUATED && U > NOTEVALUATED) rootbound = std::max(rootbound, std::min(D, U));
      }
    }
  }
  P->sbtotal += iters;
  if (solved && S.relax) {
    // The LP's basis is a trial's now, not the node's optimum: nothing may
    // read the node's solution from it (its bounds are the node's again).
    S.relax->loadednode = -1.0;
  }
  if (rc || *infeasible) {
    freeboundchglist(env, &list);
    return repack(rc);
  }
  if (root && !isparallelsearch(mip) && rootbound > -1e100) raisenodesetbound(mip->top ? mip->top : mip, rootbound);
  if (list) {
    rc = flushboundchgs(nodep, S.relax, list, counter);
    freeboundchglist(env, &list);
    S.node = *nodep;
    S.d = S.node->data;
    if (rc) return repack(rc);
  }
  // Columns not tried take their pseudo-cost gains.
  for (int p = 0; p < nc; p++) {
    bool tried = false;
    for (int t = 0; t < ntry && !tried; t++) tried = order[t] == p;
    if (tried) continue;
    double *r4 = res.p + 4 * static_cast<size_t>(p);
    branchpcostscore(S.worker, P, nullptr, cand[p], 0.5, &r4[2], &r4[3]);
    if (pcostinitialized(P, cand[p])) marked[p] = 1;
  }
  double md = 1e100, mu = 1e100;
  for (int p = 0; p < nc; p++)
    if (marked[p]) {
      md = std::min(md, res[4 * static_cast<size_t>(p) + 2]);
      mu = std::min(mu, res[4 * static_cast<size_t>(p) + 3]);
    }
  if (md >= 1e100) md = 0.0;
  if (mu >= 1e100) mu = 0.0;
  MipBuf<double> tc(env);
  if (!tc.alloc(static_cast<size_t>(nc) + 1, 0.0)) return repack(TVK_ERROR_OUT_OF_MEMORY);
  double tstar = 0.0;
  for (int p = 0; p < nc; p++) {
    const double *r4 = res.p + 4 * static_cast<size_t>(p);
    tc[p] = productscore(std::max(r4[2], md), std::max(r4[3], mu));
    tstar = std::max(tstar, tc[p]);
  }
  double bestscore = -1e100;
  for (int p = 0; p < nc; p++) {
    double s = (tstar > 0 ? tc[p] / tstar : 0.0) + 1.0;
    s *= (sbest > 0 ? score[p] / sbest : 0.0) + 1.0;
    if (std::fabs(S.x[cand[p]]) > 1e6) s *= 1e-8;
    if (s > bestscore) {
      bestscore = s;
      *best = p;
      *bestest = tc[p];
    }
  }
  addwork(counter, 3.0 * nc);
  return repack(0);
}

}  // namespace

// An optimal objective, infeasibility and the cutoff bound the child; of
// an unfinished solve only the proven bound of the dual simplex does, since
// the objective of a primal run stopped early lies above the child's
// optimum and must neither prune nor fix.
int spatialtrialvalue(Model *lp, int solverc, double *value, double *iters) {
  *value = NOTEVALUATED;
  if (solverc == 100001) return 0;
  if (solverc) return solverc;
  double it = 0.0;
  if (TVKgetdblattr(reinterpret_cast<TVKmodel *>(lp), "IterCount", &it) == 0) *iters += it;
  const LpWork *w = lp->lpwork;
  int st = lp->status;
  if (st == TVK_OPTIMAL) {
    double obj = 0.0;
    if (TVKgetdblattr(reinterpret_cast<TVKmodel *>(lp), "ObjVal", &obj) == 0) *value = obj;
  } else if (st == TVK_INFEASIBLE || st == TVK_CUTOFF) {
    *value = 1e100;
  } else if (st == TVK_ITERATION_LIMIT || st == TVK_INTERRUPTED || st == LPS_REFACTORQUIT) {
    if (w && w->method == 1 && w->objbound > -1e99 && !isqp(lp)) {
      double sense = lp->pdata->modelsense == -1 ? -1.0 : 1.0;
      *value = sense * w->objbound;
    }
  }
  return 0;
}

int selectspatialvar(NodeHandle **nodep, WorkerContext *worker, MipRelax *relax, int *count, int *col,
                     WorkCounter *counter) {
  *col = -1;
  NodeHandle *node = *nodep;
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  const NodeLpResult *r = d->lpresult;
  if (!r || !r->x) return 0;
  int sigma = env->TORV_PAR_SPATIALBRANCH;
  if (sigma == -1) sigma = mip->top && mip->top->restarts > 0 ? 1 : 0;
  if (sigma == 0 && *count > 0) return 0;
  int mode = mip->levels[LVL_VARBRANCH];
  if (mode == -1) mode = mip->quickdive ? 1 : 0;
  const ProblemData *pd = mip->model->pdata;
  int n = pd->numvars;
  Spatial S(env);
  S.node = node;
  S.d = d;
  S.mip = mip;
  S.relax = relax;
  S.worker = worker;
  S.x = r->x;
  S.lb = d->lb ? d->lb : getgloballb(mip);
  S.ub = d->ub ? d->ub : getglobalub(mip);
  S.mode = mode;
  size_t sn = static_cast<size_t>(n) + 1;
  if (!S.V.alloc(sn, 0.0) || !S.E.alloc(sn, 0.0) || !S.touched.alloc(sn, 0) || !S.seen.alloc(sn, 0))
    return TVK_ERROR_OUT_OF_MEMORY;
  if (r->nbilinviol > 0)
    if (int rc = scorebilinear(S, counter)) return rc;
  if (r->nnlviol > 0)
    if (int rc = scorenonlinear(S, counter)) return rc;
  // Candidates: the touched columns, of the highest priority when the
  // record has priorities.
  int nc = S.ntouched;
  int32_t *cand = S.touched.p;
  if (mip->priorities && nc > 0) {
    int top = -2000000000;
    for (int p = 0; p < nc; p++) top = std::max(top, mip->priorities[cand[p]]);
    int k = 0;
    for (int p = 0; p < nc; p++)
      if (mip->priorities[cand[p]] == top) cand[k++] = cand[p];
    nc = k;
  }
  MipBuf<double> score(env);
  if (!score.alloc(static_cast<size_t>(nc) + 1, 0.0)) return TVK_ERROR_OUT_OF_MEMORY;
  if (mode == 0 || mode == 1) {
    double Estar = -1e100;
    for (int p = 0; p < nc; p++) {
      int c = cand[p];
      double dn = 0.0, up = 0.0;
      if (int rc = S.estimate(c, 1.0, 1.0, &dn, &up, counter)) return rc;
      S.E[c] += productscore(dn, up);
      Estar = std::max(Estar, S.E[c]);
    }
    for (int p = 0; p < nc; p++) score[p] = (4.0 * S.E[cand[p]] / (Estar + 1.0) + 1.0) * S.V[cand[p]];
  } else {
    for (int p = 0; p < nc; p++) score[p] = S.V[cand[p]];
  }
  int best = -1;
  double sbest = -1e100;
  for (int p = 0; p < nc; p++) {
    if (std::fabs(S.x[cand[p]]) > 1e6) score[p] *= 1e-8;
    if (score[p] > sbest) {
      sbest = score[p];
      best = p;
    }
  }
  addwork(counter, 3.0 * nc);
  double estar = best >= 0 ? S.E[cand[best]] : 0.0;
  if (mode == 0 && nc > 0) {
    bool infeasible = false;
    if (int rc = spatialtrials(S, nodep, nc, cand, score.p, sbest, &best, &estar, &infeasible, counter)) return rc;
    if (infeasible) {
      *count = -1;
      return 0;
    }
    node = *nodep;
    d = node->data;
    r = d->lpresult;
    S.lb = d->lb ? d->lb : getgloballb(mip);
    S.ub = d->ub ? d->ub : getglobalub(mip);
  }
  // A column of a tiny domain gives way to the fallback column, unless
  // that one's domain is tiny too.
  double tol = env->FeasibilityTol;
  int c = best >= 0 ? cand[best] : -1;
  double wf = S.fallback >= 0 ? S.width(S.fallback) : 0.0;
  if (c < 0 || S.width(c) < 0.1 * tol || S.width(c) < 10.0 * std::min(tol, wf)) {
    c = S.fallback >= 0 && wf >= 0.1 * tol ? S.fallback : -1;
  }
  if (c < 0) return 0;
  if (*count > 0 && sigma == 1) {
    if (std::fabs(r->x[c]) > 1e6) return 0;
    if (r->estvalid && !(0.8 * estar - EPS > productscore(r->downest[0], r->upest[0]))) return 0;
  }
  *col = c;
  return 0;
}

}  // namespace tvk
