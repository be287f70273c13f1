// The trial engine of strong branching: for each candidate column one
// bound is changed, the LP re-solved warm from the optimal basis with the
// dual simplex, its objective read, and the LP put back into its optimal
// state by copying the saved basis and factor instead of re-solving. A
// trial point that lies inside a later candidate's branch bounds that
// branch from above (look-ahead), and a candidate whose bounds cannot beat
// the best product score so far is skipped. The engine is a template over
// the scalar of the model's record; the binary128 instance keeps its
// re-solves in binary128 through the Quad parameter.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "env/env.h"
#include "env/log.h"
#include "lp/lpres.h"
#include "lp/lpview.h"
#include "lp/lpwork.h"
#include "lp/sopt.h"
#include "lp/userdata.h"
#include "lp/variants.h"
#include "model/lpchg.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "node/branch.h"
#include "node/node.h"
#include "node/strongbranch.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double NOTCOMPUTED = -1e100;
constexpr double INFEASIBLE = 1e100;

// The parameters a run changes, restored on every exit.
struct SavedParams {
  Env *env;
  int quad, primdualswitch, endfac;
  void restore() const {
    env->Quad = quad;
    env->TORV_PAR_PRIMDUALSWITCH = primdualswitch;
    env->TORV_PAR_SIMPLEXENDFAC = endfac;
  }
};

double attr(Model *model, const char *name) {
  double v = 0;
  if (TVKgetdblattr(reinterpret_cast<TVKmodel *>(model), name, &v)) return NOTCOMPUTED;
  return v;
}

int trialsolve(Model *model, WorkCounter *counter) {
  return isqp(model) ? resolvefrombasis(model, 1, nullptr, nullptr, counter)
                     : runsimplex(model, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, counter);
}

struct Engine {
  Model *model;
  Env *env;
  MipWork *mip;       // domain form: the record whose SOS, cliques and implications apply
  bool domain;
  TrialBounds tb{};
  double z0, t;
  double *x0 = nullptr;
  double *downlimit = nullptr, *uplimit = nullptr, *values = nullptr;
  WorkCounter *counter;
  double *iterations;

  int apply(int j, char sense, double value, int *infeasible) {
    *infeasible = 0;
    if (domain) return trialbranchbound(model, mip, &tb, j, sense, value, infeasible, counter ? &counter->work : nullptr);
    return chgbounds(model, 1, &j, &value, &sense);
  }
  // The plain form puts back what it changed: the lower bound after an up
  // trial; the upper bound after a down trial, and the lower bound too
  // for a continuous column that was fixed at zero.
  int undoup(int j, double lo) {
    if (domain) return undotrialbounds(model, &tb, counter ? &counter->work : nullptr);
    char s = '>';
    return chgbounds(model, 1, &j, &lo, &s);
  }
  int undodown(int j, double lo, double hi, bool cont) {
    if (domain) return undotrialbounds(model, &tb, counter ? &counter->work : nullptr);
    char s = '>';
    if (cont) {
      if (int rc = chgbounds(model, 1, &j, &lo, &s)) return rc;
    }
    s = '<';
    return chgbounds(model, 1, &j, &hi, &s);
  }
};

// Solves one trial and turns its outcome into a value.
int solvevalue(Engine &E, double *value, bool *optimal) {
  *optimal = false;
  Model *model = E.model;
  if (int rc = applypendingchanges(model)) return rc;
  if (int rc = trialsolve(model, E.counter)) return rc;
  double it = attr(model, "IterCount");
  if (it > 0) *E.iterations += it;
  int st = model->status;
  const LpWork *lp = model->lpwork;
  if (st == TVK_OPTIMAL) {
    double z = attr(model, "ObjVal");
    *value = std::max(z, E.z0);
    *optimal = true;
  } else if (st == TVK_INFEASIBLE || st == TVK_CUTOFF) {
    *value = INFEASIBLE;
  } else if (st == TVK_ITERATION_LIMIT || st == TVK_INTERRUPTED || st == LPS_REFACTORQUIT ||
             (lp && lp->status == LPS_REFACTORQUIT)) {
    *value = sbstoppedbound(model, E.z0);
  } else {
    logprintf(E.env, "Strong branch result: %d\n", st);
    *value = E.z0;
  }
  return 0;
}

// The trial point as a bound on the branches of the later candidates.
int lookahead(Engine &E, int p, int n, int stride, const int *cand, double z, double *down, double *up) {
  int first = p + stride;
  if (first >= n) return 0;
  int count = n - first;
  if (int rc = getlpx(E.model, 0, count, cand + first, E.values + first)) return rc;
  // The branches of candidate k are x_k <= h and x_k >= h + 1 with h as
  // the trials take it: for a column at an integral value the base point
  // lies in its down branch only.
  double itol = E.env->IntFeasTol;
  for (int q = first; q < n; q += stride) {
    int k = cand[q];
    double v = E.values[q], h = std::floor(E.x0[k] + itol);
    if (v <= h + 1e-10) {
      if (z - E.z0 < E.t && down[q] <= NOTCOMPUTED) down[q] = E.z0;
      E.downlimit[q] = std::min(E.downlimit[q], z);
    }
    if (v >= h + 1 - 1e-10) {
      if (z - E.z0 < E.t && up[q] <= NOTCOMPUTED) up[q] = E.z0;
      E.uplimit[q] = std::min(E.uplimit[q], z);
    }
  }
  return 0;
}

}  // namespace

// The objective of a trial LP that stopped early: the dual simplex holds
// the objective of a dual feasible basis, a lower bound of the branch LP
// while no cost is shifted; anything else bounds nothing beyond z0.
double sbstoppedbound(const Model *model, double z0) {
  const LpWork *lp = model->lpwork;
  if (!lp || lp->method != 1 || lpqplayout(lp) || lp->shiftlevel != 0) return z0;
  double v = lp->objval;
  return std::isfinite(v) && v < 1e99 ? std::max(v, z0) : z0;
}

template <class T>
int strongbranchcore(Model *model, NodeHandle *node, int n, int stride, const int *candidates, const char *types,
                     int maxfail, double *down, double budget, double *up, double *iterations, WorkCounter *counter) {
  Env *env = model->env;
  if (stride < 1) stride = 1;
  double localiters = 0;
  if (!iterations) iterations = &localiters;
  SavedParams saved{env, env->Quad, env->TORV_PAR_PRIMDUALSWITCH, env->TORV_PAR_SIMPLEXENDFAC};
  double itol = env->IntFeasTol;
  WorkTimer timer;
  worktimerinitstart(&timer, counter, 0);
  if (budget < 1e100) worktimersetbudget(&timer, budget);
  for (int p = 0; p < n; p += stride) down[p] = up[p] = NOTCOMPUTED;
  LpWork *lp = model->lpwork;
  int ncols = model->pdata ? model->pdata->numvars : 0;
  if (!lp || (lp->m == 0 && !isqp(model))) return 0;

  Engine E{};
  E.model = model;
  E.env = env;
  E.counter = counter;
  E.iterations = iterations;
  NodeData *data = node ? node->data : nullptr;
  E.mip = data ? data->mip : nullptr;
  E.domain = E.mip && ncols > 0;
  SavedLpStateT<T> *state = nullptr;
  FactorCoreCopyT<T> *fcopy = nullptr;
  int rc = 0;
  auto release = [&]() {
    freesavedlpstate(env, &state);
    freefactorcopy(env, &fcopy);
    envfreep(env, &E.x0);
    envfreep(env, &E.downlimit);
    envfreep(env, &E.uplimit);
    envfreep(env, &E.values);
    freetrialbounds(env, &E.tb);
  };
  // An error ends the run at once: settings back, saved state released,
  // no final update or re-solve.
  // The candidate whose trial bound is in the model (-1 none) and its
  // bounds: an error inside a trial puts them back before returning.
  int trialcol = -1;
  double triallo = 0, trialhi = 0;
  auto fail = [&](int code) {
    if (trialcol >= 0) {
      if (E.domain) {
        undotrialbounds(model, &E.tb, nullptr);
      } else {
        char lsense = '>', usense = '<';
        chgbounds(model, 1, &trialcol, &triallo, &lsense);
        chgbounds(model, 1, &trialcol, &trialhi, &usense);
      }
    }
    saved.restore();
    release();
    return code;
  };
  size_t nn = static_cast<size_t>(std::max(n, 0));
  if (n > 0) {
    E.downlimit = envalloc<double>(env, nn);
    E.uplimit = envalloc<double>(env, nn);
    E.values = envalloc<double>(env, nn);
    if (!E.downlimit || !E.uplimit || !E.values) return fail(TVK_ERROR_OUT_OF_MEMORY);
    for (size_t p = 0; p < nn; p++) E.downlimit[p] = E.uplimit[p] = INFEASIBLE;
  }
  if (ncols > 0 && !(E.x0 = envalloc<double>(env, static_cast<size_t>(ncols)))) return fail(TVK_ERROR_OUT_OF_MEMORY);
  if (saved.endfac <= 1) env->TORV_PAR_SIMPLEXENDFAC = 0;
  env->Quad = std::is_same_v<T, quad> ? 1 : 0;
  env->TORV_PAR_PRIMDUALSWITCH = 0;
  state = savelpstate<T>(lp, &fcopy);
  if (!state) return fail(TVK_ERROR_OUT_OF_MEMORY);
  if (ncols > 0 && (rc = getlpxslack(model, E.x0, nullptr))) return fail(rc);
  E.z0 = attr(model, "ObjVal");
  E.t = E.z0 >= 0 ? (E.z0 + 1) * 1e-15 : (1 - E.z0) * 1e-15;
  if (E.domain && (rc = newtrialbounds(model, E.mip, &E.tb))) return fail(rc);
  pollcallback(env, nullptr);

  // Puts the LP back at its optimal basis after a trial.
  auto restorelp = [&]() -> int {
    if (int r = resetlpaftertrial<T>(model)) return r;
    if (!model->lpwork) return TVK_ERROR_DATA_NOT_AVAILABLE;
    return copylpstate<T>(state, model->lpwork, fcopy, counter ? &counter->work : nullptr);
  };
  double best = 0;
  int fails = 0;
  // Pruning serves a caller that picks one candidate; a caller without a
  // stop (maxfail 2000000000, the API call) asks for every value.
  bool prune = maxfail < 2000000000;
  for (int p = 0; p < n; p += stride) {
    int j = candidates[p];
    double lo = 0, hi = 0;
    getvarlbs(model, 0, 1, &j, &lo);
    getvarubs(model, 0, 1, &j, &hi);
    trialcol = j;
    triallo = lo;
    trialhi = hi;
    bool cont = types && types[j] == 'C';
    double h = 0;
    if (cont) {
      down[p] = NOTCOMPUTED;
      up[p] = E.z0;
    } else {
      h = std::floor(E.x0[j] + itol);
    }
    bool pruned = false;
    // Each trial's bounds are put back and applied before the next step,
    // so that a failing update leaves the restore queued, not dropped.
    // Up branch: the column at least h + 1.
    if (up[p] <= NOTCOMPUTED) {
      if (prune && E.downlimit[p] < INFEASIBLE && E.uplimit[p] < INFEASIBLE &&
          productscore(E.downlimit[p] - E.z0, E.uplimit[p] - E.z0) <= best) {
        pruned = true;
      } else {
        up[p] = E.z0;
        int infeasible = 0;
        if ((rc = E.apply(j, '>', h + 1, &infeasible))) return fail(rc);
        if (!infeasible) {
          bool optimal = false;
          if ((rc = solvevalue(E, &up[p], &optimal))) return fail(rc);
          if (optimal && (rc = lookahead(E, p, n, stride, candidates, up[p], down, up))) return fail(rc);
          if ((rc = restorelp())) return fail(rc);
        } else {
          up[p] = INFEASIBLE;
        }
        if ((rc = E.undoup(j, lo)) || (rc = applypendingchanges(model))) return fail(rc);
        if (up[p] >= INFEASIBLE) goto next;
      }
    }
    // Down branch: the column at most h (a continuous one fixed at zero).
    if (!pruned && down[p] <= NOTCOMPUTED) {
      if (prune && E.downlimit[p] < INFEASIBLE && productscore(E.downlimit[p] - E.z0, up[p] - E.z0) <= best) {
        pruned = true;
      } else {
        down[p] = E.z0;
        int infeasible = 0;
        if (cont && (rc = E.apply(j, '>', h, &infeasible))) return fail(rc);
        if (!infeasible && (rc = E.apply(j, '<', h, &infeasible))) return fail(rc);
        if (!infeasible) {
          bool optimal = false;
          if ((rc = solvevalue(E, &down[p], &optimal))) return fail(rc);
          if (optimal && (rc = lookahead(E, p, n, stride, candidates, down[p], down, up))) return fail(rc);
          if ((rc = restorelp())) return fail(rc);
        } else {
          down[p] = INFEASIBLE;
        }
        if ((rc = E.undodown(j, lo, hi, cont)) || (rc = applypendingchanges(model))) return fail(rc);
      }
    }
    {
      // Evaluation: a new best product score, or one more candidate
      // without one; a candidate with one infeasible side counts as found.
      bool dinf = down[p] >= INFEASIBLE, uinf = up[p] >= INFEASIBLE;
      if (!dinf && !uinf) {
        double s = productscore(down[p] - E.z0, up[p] - E.z0);
        if (s > best) {
          best = s;
          fails = 0;
        } else if (++fails >= maxfail) {
          break;
        }
      } else if (dinf != uinf) {
        fails = 0;
      }
    }
  next:
    trialcol = -1;
    if (p + stride >= n) break;
    pollcallback(env, nullptr);
    if (worktimerbudgetspent(&timer, counter)) break;
  }

  trialcol = -1;
  rc = applypendingchanges(model);
  saved.restore();
  // The record keeps its own factor; the saved copies go.
  freesavedlpstate(env, &state);
  freefactorcopy(env, &fcopy);
  if (!rc) rc = trialsolve(model, counter);
  release();
  return rc;
}

int strongbranchvars(Model *model, NodeHandle *node, int n, int stride, const int *candidates, const char *types,
                     int maxfail, double *down, double budget, double *up, double *iterations, WorkCounter *counter) {
  if (model->lpwork && model->lpwork->precision == 1)
    return strongbranchcore<quad>(model, node, n, stride, candidates, types, maxfail, down, budget, up, iterations,
                                  counter);
  return strongbranchcore<double>(model, node, n, stride, candidates, types, maxfail, down, budget, up, iterations,
                                  counter);
}

template int strongbranchcore<double>(Model *, NodeHandle *, int, int, const int *, const char *, int, double *,
                                      double, double *, double *, WorkCounter *);
template int strongbranchcore<quad>(Model *, NodeHandle *, int, int, const int *, const char *, int, double *,
                                    double, double *, double *, WorkCounter *);

}  // namespace tvk
