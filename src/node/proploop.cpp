// The propagation loop: drains the row, conflict-row, nonlinear and
// bound-row queues within a work budget that grows with the size of the
// model, dispatching each entry to the rule of its kind.
#include <algorithm>
#include <cmath>

#include "env/errors.h"
#include "mip/mipwork.h"
#include "mip/relaxext.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/prop.h"
#include "runtime/idxstack.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// Slack below minus this value counts as a proven contradiction in propboundrow; a smaller
// negative slack is treated as rounding and clipped to zero there.
constexpr double INFEAS_TOL = 9.999999999999999e-05;

// A null counter is accepted and means that work is not metered; propagaterows then runs without a
// budget as well.
inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}

// The count is the offset at which the reasons of conflict rows begin, after the derived bound
// rows.
int storedrows(Env *env, const ConsSet *set, int *rows) {
  (void)env;
  *rows = getconssetnrows(set);
  return 0;
}

// Reason index of derived bound row k; conflict rows follow them.
int boundrowreason(PropCtx *c, int k) {
  // Implications and cliques take up reason numbers before the bound rows, and an absent set
  // counts as zero. With m = 10, 4 implications and 3 cliques, bound row 2 gets reason 19.
  int nimpl = c->mip->bounds ? c->mip->bounds->implcount : 0;
  int ncl = c->mip->cliques ? c->mip->cliques->count : 0;
  return c->m + nimpl + ncl + k;
}

// At most one (SOS1) or two adjacent (SOS2) members may be nonzero: every
// member outside the window around the surely nonzero ones becomes zero.
int propsos(PropCtx *c, int k, double *lb, double *ub, int *infeasible, WorkCounter *counter) {
  const ProblemData *pd = c->mip->model->pdata;
  const int32_t *cols = pd->sosind + pd->sosbeg[k];
  int len = pd->sosbeg[k + 1] - pd->sosbeg[k];
  double tol = c->intfeastol;
  // A member is surely nonzero only when its bounds exclude zero by more than the integrality
  // tolerance.
  auto nonzero = [&](int p) { return lb[cols[p]] > tol || ub[cols[p]] < -tol; };
  int first = 0;
  while (first < len && !nonzero(first)) first++;
  int last = len - 1;
  while (last > first && !nonzero(last)) last--;
  addwork(counter, 3.0 + 3.0 * (first + (len - last)));
  // With no member forced away from zero, any of them may still be the nonzero one, so nothing
  // follows.
  if (first == len) return 0;
  int lo, hi;
  if (pd->sostype[k] == 1) {
    if (first != last) return *infeasible = 1, 0;
    lo = hi = first;
  } else if (pd->sostype[k] == 2) {
    if (last > first + 1) return *infeasible = 1, 0;
    // Two adjacent nonzeros fill the window; a single one leaves both neighbours open. With first
    // = last = 3 the window is 2 to 4, with first = 3 and last = 4 it is 3 to 4. An end may fall
    // outside the list, which is harmless because it is only compared with p.
    lo = last == first + 1 ? first : first - 1;
    hi = first + 1;
  } else {
    return 0;
  }
  for (int p = 0; p < len; p++) {
    if (p >= lo && p <= hi) continue;
    int j = cols[p];
    addwork(counter, 3.0);
    // Reason -1 is passed because no row stands behind these fixings; mode 1 lets each one trigger
    // further propagation.
    if (ub[j] > 0)
      if (int rc = tightenub(c, lb, ub, j, -1, 0.0, 1, 1, 0, infeasible, counter); rc || *infeasible) return rc;
    if (lb[j] < 0)
      if (int rc = tightenlb(c, lb, ub, j, -1, 0.0, 1, 1, 0, infeasible, counter); rc || *infeasible) return rc;
  }
  return 0;
}

int propconflictrow(PropCtx *c, int k, double *lb, double *ub, int *infeasible, WorkCounter *counter) {
  ProofCache *pc = c->store;
  // The timer is stopped at the end on every path, so errors are carried in rc instead of
  // returning early.
  worktimerstart(&pc->timer, counter);
  double rhs = 0;
  int len = 0, changed = 0;
  const int32_t *ind = nullptr;
  const double *val = nullptr;
  int rc = getconssetrow(pc->rows, k, &rhs, &len, &ind, &val, nullptr, nullptr);
  if (!rc) {
    int bound = 0;
    rc = storedrows(c->env, c->mip->consset1, &bound);
    if (!rc)
      rc = proprow(c, len, -1, nullptr, ind, rhs, 1, val, boundrowreason(c, bound) + k, lb, ub, infeasible,
                   &changed, counter);
  }
  pc->tries++;
  if (!rc && changed) {
    pc->successes++;
    // Rows that move a bound gain score, short ones more: a row with 10 entries gains half the
    // current stamp, one with 90 entries a tenth.
    pc->scores[k] += pc->stamp * 10.0 / (len + 10.0);
  }
  worktimerstop(&pc->timer, counter);
  return rc;
}

// The side g of nonlinear entry k (g = -1 its at-least side): the rule its
// flag word picks fills the change list, and every move beyond 1e-6 is
// applied, propagated when significant.
int propnlside(PropCtx *c, const QuadSide &side, double rhs, bool simple, double g, double *lb, double *ub,
               int *infeasible, WorkCounter *counter) {
  QuadChangeList &out = c->changes;
  double w = 0;
  int inf = 0;
  if (simple)
    propquadrowsimple(lb, ub, c->types, side, c->infbound, c->intfeastol, rhs, 1e101, 1e101, g, -1, &inf, nullptr,
                      &out, &w);
  else
    propquadrowpre(lb, ub, c->types, side, c->infbound, c->intfeastol, g, rhs, &c->quad, &inf, nullptr, &out, &w);
  addwork(counter, w);
  if (inf) return *infeasible = 1, 0;
  for (int t = 0; t < out.count; t++) {
    int j = out.cols[t];
    addwork(counter, 3.0);
    // The bounds are read afresh for each entry, since applying an earlier one may have moved this
    // column through its clique or implication consequences.
    double l = lb[j], u = ub[j], nu = out.ub[t], nl = out.lb[t];
    if (nu < u - 1e-6) {
      double mv = u - nu;
      // A move is propagated when it exceeds about 1% of the width or the size of the old bound.
      // On [0, 100], a new upper bound of 99.5 is only applied, while 98 is also propagated.
      int mode = mv > (u - l + 1e-6) * 0.01 || mv > std::max(std::fabs(u), 1e-4);
      if (int rc = tightenub(c, lb, ub, j, -1, nu, 1, mode, 0, infeasible, counter); rc || *infeasible) return rc;
    }
    if (nl > l + 1e-6) {
      double mv = nl - l;
      int mode = mv > (u - l + 1e-6) * 0.01 || mv > std::max(std::fabs(l), 1e-4);
      if (int rc = tightenlb(c, lb, ub, j, -1, nl, 1, mode, 0, infeasible, counter); rc || *infeasible) return rc;
    }
  }
  return 0;
}

// Quadratic constraint k (k < nquad) or single-product constraint
// k - nquad: the at-least side unless the sense is '<', then the at-most
// side unless it is '>'.
int propnlentry(PropCtx *c, int k, double *lb, double *ub, int *infeasible, WorkCounter *counter) {
  const ProblemData *pd = c->mip->model->pdata;
  QuadSide side{};
  double rhs;
  if (k < c->nquad) {
    side.nlin = pd->qclbeg[k + 1] - pd->qclbeg[k];
    side.lind = pd->qclind + pd->qclbeg[k];
    side.lval = pd->qclval + pd->qclbeg[k];
    side.nquad = pd->qcqbeg[k + 1] - pd->qcqbeg[k];
    side.qrow = pd->qcqrow + pd->qcqbeg[k];
    side.qcol = pd->qcqcol + pd->qcqbeg[k];
    side.qval = pd->qcqval + pd->qcqbeg[k];
    rhs = pd->qcrhs[k];
  } else {
    int b = k - c->nquad;
    side.nlin = pd->bilinbeg[b + 1] - pd->bilinbeg[b];
    side.lind = pd->bilinind + pd->bilinbeg[b];
    side.lval = pd->bilinval + pd->bilinbeg[b];
    // A single product is presented as a quadratic part with one term, so the pointers below can
    // address this constraint's own element directly.
    side.nquad = 1;
    side.qrow = pd->bilinvar1 + b;
    side.qcol = pd->bilinvar2 + b;
    side.qval = pd->bilincoef + b;
    rhs = pd->bilinrhs[b];
  }
  // Senses and flags are indexed by the combined number k, not by b, because both kinds of
  // constraint share these arrays.
  char sense = c->qcsense[k];
  bool simple = c->qcflags && (c->qcflags[k] & 1);
  if (sense != '<')
    if (int rc = propnlside(c, side, rhs, simple, -1.0, lb, ub, infeasible, counter); rc || *infeasible) return rc;
  if (sense != '>') return propnlside(c, side, rhs, simple, 1.0, lb, ub, infeasible, counter);
  return 0;
}

// The bound a derived bound row proves for its associated column, with the
// binaries that would force the column to its bound assumed the other way.
int propboundrow(PropCtx *c, int k, double *lb, double *ub, int32_t *scratch, int *infeasible,
                 WorkCounter *counter) {
  double rhs = 0;
  int len = 0, col = -1;
  const int32_t *ind = nullptr;
  const double *val = nullptr;
  if (int rc = getconssetrow(c->mip->consset1, k, &rhs, &len, &ind, &val, nullptr, &col)) return rc;
  if (col < 0 || ub[col] - lb[col] <= 1e-10) return 0;
  int p = 0;
  while (p < len && ind[p] != col) p++;
  addwork(counter, p);
  double a = p < len ? val[p] : 0.0;
  // In an at-most row a positive coefficient can only bound the column from above (dir -1), a
  // negative one only from below (dir 1).
  int dir = a > 1e-6 ? -1 : a < -1e-6 ? 1 : 0;
  if (!dir) return 0;
  double M = 0, w = 0;
  int fixed = 0;
  implminactivity(c->mip, lb, ub, len, ind, val, scratch, col, dir > 0 ? 1 : 0, c->n, &M, &fixed, &w);
  addwork(counter, w);
  double slack = rhs - M;
  // Once binaries were assumed fixed, the row alone no longer proves the bound, so it must not be
  // cited as the reason.
  int reason = fixed == 0 ? boundrowreason(c, k) : -1;
  bool integral = c->types[col] != 'C';
  if (fixed != 0 && slack < -INFEAS_TOL) {
    // Without the assumed fixings the column must sit at its bound.
    double move = ub[col] - lb[col];
    int mode = move > (move + 1e-6) * 0.01 || move > std::max(std::min(std::fabs(lb[col]), std::fabs(ub[col])), 1e-4);
    if (dir > 0 && ub[col] > lb[col] + 1e-6) return tightenlb(c, lb, ub, col, -1, ub[col], 1, mode, 0, infeasible, counter);
    if (dir < 0 && ub[col] - 1e-6 > lb[col]) return tightenub(c, lb, ub, col, -1, lb[col], 1, mode, 0, infeasible, counter);
    return 0;
  }
  if (slack < -INFEAS_TOL) return *infeasible = 1, 0;
  // A slack this large, as from an unbounded activity, yields no useful bound.
  if (slack >= 1e12) return 0;
  slack = std::max(slack, 0.0);
  if (!(slack < (ub[col] - lb[col] - 1e-6) * std::fabs(a))) return 0;
  if (dir < 0) {
    // M counts the column at its lower bound here, so the slack is what it may still rise by. For
    // 2x + 3y <= 12 with x in [0, 10] and y >= 2, M is 6, the slack 6 and the new upper bound 3.
    double u = lb[col] + slack / a;
    // The tolerance keeps a value just under an integer from losing a whole unit; the move is then
    // tested again because rounding can undo it.
    if (integral) u = std::floor(u + c->intfeastol);
    if (!(u < ub[col] - 1e-6)) return 0;
    double mv = ub[col] - u;
    int mode = mv > (ub[col] - lb[col] + 1e-6) * 0.01 || mv > std::max(std::fabs(ub[col]), 1e-4);
    return tightenub(c, lb, ub, col, reason, u, 1, mode, 0, infeasible, counter);
  }
  double l = ub[col] + slack / a;
  if (integral) l = std::ceil(l - c->intfeastol);
  if (!(l > lb[col] + 1e-6)) return 0;
  double mv = l - lb[col];
  int mode = mv > (ub[col] - lb[col] + 1e-6) * 0.01 || mv > std::max(std::fabs(lb[col]), 1e-4);
  return tightenlb(c, lb, ub, col, reason, l, 1, mode, 0, infeasible, counter);
}

int rowentry(PropCtx *c, int e, double *lb, double *ub, int *infeasible, WorkCounter *counter) {
  // Negative entries are at-least sides: with m = 5, entry 3 is the at-most side of row 3 and
  // entry -2 its at-least side.
  if (e < c->m) return propmodelrow(c, e >= 0 ? e : e + c->m, lb, ub, e >= 0 ? 1 : -1, infeasible, counter);
  if (e < c->m + c->nsos) return propsos(c, e - c->m, lb, ub, infeasible, counter);
  // Function constraints are refused when the context is set up.
  return propnonlinearsetup(c->env);
}

}  // namespace

int propnonlinearsetup(Env *env) { return unbuilt(env, "propagation of function constraints"); }

// The result is an absolute mark on the counter, not an allowance. From w = 0 with 2000 nonzeros,
// no SOS members and 50 nonlinear occurrences it is 350000.
double propbudget(const PropCtx *c, double w) {
  double sos = c->nsos > 0 ? c->sosstart[c->n] : 0;
  double nl = c->nlstart ? c->nlstart[c->n] : 0;
  return w + 100000.0 + 100.0 * static_cast<double>(c->nnz) + 100.0 * sos + 1000.0 * nl;
}

int propagaterows(NodeHandle *node, WorkerContext *worker, PropCtx *c, double *lb, double *ub,
                  double *const childlb[2], double *const childub[2], int *infeasible, int *stored,
                  WorkCounter *counter) {
  if (stored) *stored = 0;
  int inf = 0, rc = 0;
  double budget = counter ? propbudget(c, counter->work) : 0, rounds = 0;
  int32_t *scratch = nullptr;
  // The budget is tested only between entries, so one entry may overshoot it; entries not reached
  // stay in their queues.
  while (!counter || counter->work < budget) {
    // Each round starts again at the row queue, so row sides queued by another rule are handled
    // before the next conflict, nonlinear or bound row.
    if (stacksize(c->rowq) > 0) {
      rc = rowentry(c, stackpop(c->rowq), lb, ub, &inf, counter);
    } else if (c->confq && stacksize(c->confq) > 0) {
      rc = propconflictrow(c, stackpop(c->confq), lb, ub, &inf, counter);
    } else if (c->nlq && stacksize(c->nlq) > 0) {
      rc = propnlentry(c, stackpop(c->nlq), lb, ub, &inf, counter);
    } else if (c->boundq && stacksize(c->boundq) > 0) {
      // The scratch array is made when the first bound row comes up and reused for the later ones.
      if (!scratch && !(scratch = envalloc<int32_t>(c->env, static_cast<size_t>(c->n) + 1))) {
        rc = TVK_ERROR_OUT_OF_MEMORY;
        break;
      }
      if (c->boundtimer) worktimerstart(c->boundtimer, counter);
      rc = propboundrow(c, stackpop(c->boundq), lb, ub, scratch, &inf, counter);
      if (c->boundtimer) worktimerstop(c->boundtimer, counter);
    } else {
      break;
    }
    rounds++;
    if (rc || inf) break;
  }
  envfree(c->env, scratch);
  addwork(counter, 2.0 * rounds);
  // Analysis runs on the bounds as they stood when infeasibility was found, and its error code
  // becomes the result.
  if (!rc && inf && c->rec) rc = analyzeconflict(node, worker, c, lb, ub, childlb, childub, stored, counter);
  *infeasible = inf;
  return rc;
}

}  // namespace tvk
