// Column bounds implied by the quadratic constraints: the bound-strengthening
// kernel of the node propagation runs over every constraint side, and what
// it finds moves either the column bounds (with the row activities kept
// current) or the caller's implied-bound arrays. In a MIP build the kernel
// may also tighten the linear coefficients of binary columns of an
// inequality; a linear part that grew that way is given fresh room so that
// every constraint again has room for one linear entry per quadratic term.
#include <algorithm>
#include <cstdint>

#include "env/env.h"
#include "node/prop.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/presolvequad.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// Bound moves smaller than this are not worth a change.
constexpr double MINMOVE = 1e-6;
// An implied range at most this wide is a point.
constexpr double POINTRANGE = 1e-13;

bool isdead(const PresolveModel *pm, int k) {
  return pm->qclinend[k] == pm->qclinbeg[k] && pm->qcqend[k] == pm->qcqbeg[k];
}

// The kernel's scratch (zero between calls) and change list over n columns.
struct KernelScratch {
  Env *env;
  double *dbl = nullptr;
  int32_t *ints = nullptr;
  QuadScratch s{};
  QuadChangeList out{};

  explicit KernelScratch(Env *e) : env(e) {}
  ~KernelScratch() {
    envfreep(env, &dbl);
    envfreep(env, &ints);
  }
  bool make(int n) {
    size_t sn = static_cast<size_t>(std::max(n, 1));
    dbl = envzalloc<double>(env, 7 * sn);
    ints = envzalloc<int32_t>(env, 4 * sn);
    if (!dbl || !ints) return false;
    s = {dbl, dbl + sn, dbl + 2 * sn, dbl + 3 * sn, dbl + 4 * sn, ints, ints + sn, ints + 2 * sn, 0};
    out = {0, ints + 3 * sn, dbl + 5 * sn, dbl + 6 * sn};
    return true;
  }
};

struct Bounds {
  Env *env;
  PresolveModel *pm;
  double *L, *U;  // the arrays being tightened
  bool implied;
  double tol, inf;

  void push(int j) {
    if (pm->stacks) preppushcol(pm->stacks, j);
  }
  // Moves column j's bounds in the arrays being tightened; the row
  // activities follow only when those are the column bounds.
  void move(int j, double nl, double nu) {
    push(j);
    if (!implied) {
      if (pm->compressed) prepupdateactivityarr(pm, j, L[j], U[j], nl, nu, inf);
      else prepupdateactivity(pm, j, L[j], U[j], nl, nu, inf);
    }
    L[j] = nl;
    U[j] = nu;
    pm->nbndtight++;
  }
  int infeasible(int j) {
    pm->verdict[0] = j;
    return 3;
  }
  // A candidate pair (Q lower, R upper) from the kernel. A candidate that
  // crosses the other bound by no more than the tolerance is clipped to it;
  // one that crosses it by more is stored and proves infeasibility.
  int apply(int j, double Q, double R) {
    if (R < U[j] - MINMOVE) {
      double nu = R >= L[j] - tol ? std::max(R, L[j]) : R;
      move(j, L[j], nu);
      if (nu < L[j] - tol) return infeasible(j);
    }
    if (L[j] + MINMOVE < Q) {
      double nl = Q <= U[j] + tol ? std::min(Q, U[j]) : Q;
      move(j, nl, U[j]);
      if (nl > U[j] + tol) return infeasible(j);
    }
    return 0;
  }
};

// One kernel call on side g of constraint k; an inequality that proved
// redundant is emptied. *grew is set when the linear part took an entry
// beyond its previous end.
int propside(Env *env, PresolveModel *pm, Bounds &b, KernelScratch &ks, int k, double g, bool *grew) {
  const bool ineq = pm->qcsense[k] == '<';
  const bool mip = pm->mode == 1;
  const int32_t lb0 = pm->qclinbeg[k];
  int nlin = pm->qclinend[k] - lb0;
  // The room reaches to the begin of the next constraint, within the store.
  int64_t room = std::min<int64_t>(int64_t{pm->qclinbeg[k + 1]} - lb0, pm->qclincap - lb0);
  int lincap = static_cast<int>(std::max<int64_t>(room, nlin));
  const int nq = pm->qcqend[k] - pm->qcqbeg[k];
  const int32_t qb = pm->qcqbeg[k];
  // Coefficient tightening leans on integrality and on bounds that hold for
  // the model itself, so it runs only for inequalities of a MIP build on the
  // column bounds.
  int tighten = mip && ineq && !b.implied;
  double rhs = pm->qcrhs[k], work = 0;
  int infeas = 0, redundant = 0, ncoef = 0;
  propquadrow(b.L, b.U, mip ? pm->coltype : nullptr, tighten, lincap, &nlin, pm->qclinind + lb0,
              pm->qclinval + lb0, b.inf, env->IntFeasTol, g, nq, pm->qcqrow + qb, pm->qcqcol + qb, pm->qcqval + qb,
              &rhs, &ks.s, &infeas, &redundant, &ks.out, &ncoef, &work);
  prepcharge(pm, work);
  if (lb0 + nlin > pm->qclinend[k]) *grew = true;
  pm->qclinend[k] = lb0 + nlin;
  pm->qcrhs[k] = rhs;
  if (infeas) return 3;
  if (redundant && ineq) {
    prepqcsettle(pm, k);
    return 0;
  }
  for (int t = 0; t < ks.out.count; t++)
    if (int rc = b.apply(ks.out.cols[t], ks.out.lb[t], ks.out.ub[t])) return rc;
  prepcharge(pm, 4.0 * ks.out.count);
  pm->ncoefmod += ncoef;
  return 0;
}

// Lays the linear parts out afresh: each constraint's room is its linear
// count plus its number of quadratic terms.
int rebuildlinear(Env *env, PresolveModel *pm) {
  int64_t total = 0;
  for (int k = 0; k < pm->nqc; k++)
    total += int64_t{pm->qclinend[k] - pm->qclinbeg[k]} + (pm->qcqend[k] - pm->qcqbeg[k]);
  if (total > INT32_MAX) return 10025;
  size_t cap = static_cast<size_t>(std::max<int64_t>(total, 1));
  int32_t *ind = envalloc<int32_t>(env, cap);
  double *val = envalloc<double>(env, cap);
  if (!ind || !val) {
    envfreep(env, &ind);
    envfreep(env, &val);
    return 10001;
  }
  int32_t pos = 0;
  for (int k = 0; k < pm->nqc; k++) {
    int32_t b = pm->qclinbeg[k], n = pm->qclinend[k] - b;
    std::copy(pm->qclinind + b, pm->qclinind + b + n, ind + pos);
    std::copy(pm->qclinval + b, pm->qclinval + b + n, val + pos);
    pm->qclinbeg[k] = pos;
    pm->qclinend[k] = pos + n;
    pos += n + (pm->qcqend[k] - pm->qcqbeg[k]);
  }
  pm->qclinbeg[pm->nqc] = pos;
  prepcharge(pm, 2.0 * static_cast<double>(total) + pm->nqc);
  envfreep(env, &pm->qclinind);
  envfreep(env, &pm->qclinval);
  pm->qclinind = ind;
  pm->qclinval = val;
  pm->qclincap = total;
  return 0;
}

// What the implied arrays may pass on to the column bounds: a range that
// shrank to a point always, other moves only with bound reductions at 2.
int impliedtobounds(Env *env, PresolveModel *pm, Bounds &cb, const double *il, const double *iu) {
  const double tol = env->FeasibilityTol;
  const bool all = env->TORV_PAR_PREBOUND == 2;
  for (int j = 0; j < pm->ncols; j++) {
    if (pm->colcnt[j] < 0) continue;
    double d = iu[j] - il[j];
    if (d < -tol) {
      cb.move(j, il[j], iu[j]);
      return cb.infeasible(j);
    }
    if (d <= POINTRANGE) {
      if (pm->lb[j] < il[j]) cb.move(j, std::min(il[j], pm->ub[j]), pm->ub[j]);
      if (iu[j] < pm->ub[j]) cb.move(j, pm->lb[j], std::max(iu[j], pm->lb[j]));
    } else if (all) {
      if (il[j] > pm->lb[j] + MINMOVE) cb.move(j, il[j], pm->ub[j]);
      if (iu[j] < pm->ub[j] - MINMOVE) cb.move(j, pm->lb[j], iu[j]);
      if (pm->lb[j] - pm->ub[j] > tol) return cb.infeasible(j);
    }
  }
  prepcharge(pm, 3.0 * pm->ncols);
  return 0;
}

}  // namespace

int prepqcbounds(Env *env, PresolveModel *pm, double *lb, double *ub) {
  const int n = pm->ncols;
  const bool implied = lb && ub;
  KernelScratch ks(env);
  if (!ks.make(n)) return 10001;
  Bounds b{env, pm, implied ? lb : pm->lb, implied ? ub : pm->ub, implied, env->FeasibilityTol,
           env->TORV_PAR_INFBOUND};
  if (implied) {
    for (int j = 0; j < n; j++) {
      lb[j] = std::max(lb[j], pm->lb[j]);
      ub[j] = std::min(ub[j], pm->ub[j]);
    }
    prepcharge(pm, 2.0 * n);
  }
  bool grew = false;
  for (int k = 0; k < pm->nqc; k++) {
    // A dead constraint was counted when it died and implies nothing.
    if (isdead(pm, k)) continue;
    if (pm->qcsense[k] == '=') {
      if (int rc = propside(env, pm, b, ks, k, -1.0, &grew)) return rc;
    }
    if (int rc = propside(env, pm, b, ks, k, 1.0, &grew)) return rc;
  }
  prepcharge(pm, 2.0 * pm->nqc);
  if (grew) {
    if (int rc = rebuildlinear(env, pm)) return rc;
  }
  if (!implied) return 0;
  Bounds cb{env, pm, pm->lb, pm->ub, false, b.tol, b.inf};
  return impliedtobounds(env, pm, cb, lb, ub);
}

}  // namespace tvk
