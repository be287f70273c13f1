// The dual simplex loop: the start, then reduced costs, pricing, log,
// callback and limits, the ratio-test iteration, the refactorisation check
// and the basis change, in turn, with the pricing-rule switches; and the
// end of a run: the primal objective at optimality, the hand-over to the
// primal simplex and the undoing of the cost scale.
#include <algorithm>
#include <cmath>

#include "env/limits.h"
#include "env/log.h"
#include "lp/basishelp.h"
#include "lp/lpres.h"
#include "lp/lpservices.h"
#include "lp/quaddbl.h"
#include "lp/simplexlog.h"
#include "lp/sopt.h"
#include "model/callback.h"
#include "model/dynrows.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "simplex/dualwork.h"
#include "variants/pwl.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Steps of the loop.
enum Step { TOP, REDUCED, PRICE, CHECK, BASIS, HANDOVER, END, EXIT };

template <class T> void resetrule(LpWork *lp, bool tosteepest) {
  DualPricingT<T> *p = dpr<T>(lp);
  if (tosteepest) p->normnum = p->rownum = 0;
  for (int j = 0; j < lp->n + lp->m; j++) lp->refframe[j] = lp->vstat[j] < 0 ? 1 : 0;
  for (int i = 0; i < lp->m; i++) p->weight[i] = T(1);
  p->nnewlisted = -1;
}

// The pricing-rule switch after a refactorisation. True when the reduced
// costs were updated here, so that the loop goes on with the pricing.
}  // namespace

template <class T> bool dualruleswitch(LpWork *lp, WorkCounter *work) {
  Env *env = dualenv(lp);
  DualPricingT<T> *p = dpr<T>(lp);
  int m = lp->m, n = lp->n;
  double iter = lp->runiters;
  int rule = lp->pricemode;
  if (rule == 1 && iter > m + 1000.0 && 100.0 * m > n) {
    debugprintf(env, "simplex pricing changes from 1 to 3\n");
    lp->pricemode = 3;
    resetrule<T>(lp, true);
    return false;
  }
  if (rule == 1 || rule == 3) {
    if (p->rownum >= m / 10 + 10 && iter <= 3.0 * m && n <= 3.0 * m) {
      double factor;
      bool lpmodel = lp->vtype == nullptr;
      if (!lpmodel) factor = m > 4999 ? 3 : 1e100;
      else if (m <= 14999) factor = 1e100;
      else if (rule == 3) factor = 3;
      else factor = iter >= m / 3.0 ? 3 : (iter >= m / 4.0 ? 4 : 1e100);
      if (lpmodel && lp->shiftlevel == 3) factor += 1;
      debugprintf(env, "Norm_Num = %g, Row_Num=%g\n", p->normnum, p->rownum);
      if (p->normnum > factor * p->rownum) {
        debugprintf(env, "simplex pricing changes from %d to devex\n", rule);
        lp->pricemode = 2;
        resetrule<T>(lp, false);
        return false;
      }
      updatereducedcosts<T>(lp, work);
      return true;
    }
    if (lp->vtype == nullptr && lp->refactorreason == 1) return false;
    double big = rule == 3 ? 1e20 : 1e30;
    for (int i = 0; i < m; i++) {
      T w = p->weight[i];
      if (Scalar<T>::isnan(w) || w > fromd<T>(big)) {
        lp->pricemode = 3;
        resetrule<T>(lp, true);
        break;
      }
    }
    return false;
  }
  if (rule == 2 && ((lp->primdualswitch > 2 && lp->numtrouble > 0) || iter > 3.0 * m)) {
    resetrule<T>(lp, true);
    debugprintf(env, "simplex pricing changes to steepest edge\n");
    lp->pricing = -2;
    lp->pricemode = 3;
    updatereducedcosts<T>(lp, work);
    return true;
  }
  return false;
}

namespace {

template <class T> void cyclewatch(LpWork *lp) {
  if (lp->cyclecol == -2) {
    lp->cycleiter = lp->runiters;
    lp->cyclecol = lp->entercol;
    lp->cycleperiod = 0;
  }
  if (lp->entercol < 0 || lp->entercol != lp->cyclecol) return;
  int d = static_cast<int>(lp->runiters - lp->cycleiter);
  if (lp->cycleperiod == 0) lp->cycleperiod = d;
  else if (d % lp->cycleperiod == 0) lp->cyclecount++;
}

// The end of the push phase: nonbasic variables left off their bounds by
// the warm start become superbasic for the primal. Returns the next step.
template <class T> Step pushend(LpWork *lp, int *rc) {
  Env *env = dualenv(lp);
  lp->pushcount = 0;
  int n = lp->n, nm = n + lp->m, k = 0;
  if (lp->startvalues) {
    for (int j = 0; j < nm; j++) {
      int st = lp->vstat[j];
      double v = lp->startvalues[j];
      if (j < n && st == -1 && v > lp->lb[j] + 1e-9) lp->vstat[j] = -7, k++;
      else if (j < n && st == -2 && v < lp->ub[j] - 1e-9) lp->vstat[j] = -8, k++;
      else if (j >= n && st == -1 && v > 1e-9) lp->vstat[j] = -7, k++;
    }
  }
  if (k > 0) {
    envfreep(env, &lp->superidx);
    envfreep(env, &lp->superval);
    lp->superidx = envalloc<int32_t>(env, static_cast<size_t>(k));
    lp->superval = envalloc<double>(env, static_cast<size_t>(k));
    if (!lp->superidx || !lp->superval) {
      *rc = TVK_ERROR_OUT_OF_MEMORY;
      return EXIT;
    }
    int c = 0;
    for (int j = 0; j < nm; j++) {
      if (lp->vstat[j] != -7 && lp->vstat[j] != -8) continue;
      lp->vstat[j] = -3;
      lp->superidx[c] = j;
      lp->superval[c++] = lp->startvalues[j];
    }
    lp->nsuper = k;
    lp->status = LPS_SWITCH;
    lp->pricemode = 0;
    lp->restartflag = 0;
    return HANDOVER;
  }
  lp->refactorreason = 10;
  return lp->status == 1 ? TOP : END;
}

// The primal objective over the structurals; false when a nonbasic one sits
// on an infinite bound.
template <class T> bool primalobjective(LpWork *lp, double *sum) {
  const T *xb = xbas<T>(lp);
  T s = 0;
  bool ok = true;
  for (int j = 0; j < lp->n; j++) {
    int st = lp->vstat[j];
    if (st >= 0) s += xb[st] * fromd<T>(lp->obj[j]);
    else if (atlower(st) || atupper(st)) s += fromd<T>(nonbasicvalue(lp, j) * lp->obj[j]);
    if ((st == -1 && inflb(lp, j)) || (st == -2 && infub(lp, j))) ok = false;
  }
  *sum = dbl(s);
  return ok;
}

template <class T> void handover(LpWork *lp) {
  if (refactorquit(lp)) return;
  lp->shiftlevel = 0;
  for (int j = 0; j < lp->n + lp->m; j++) {
    int st = lp->vstat[j];
    if (st == -2 && infub(lp, j)) {
      lp->vstat[j] = -1;
      if (j < lp->n) negatenonbasicmatcol(lp->nbrows, lp, j);
    } else if (j < lp->n && st == -1 && inflb(lp, j)) {
      lp->vstat[j] = -2;
      negatenonbasicmatcol(lp->nbrows, lp, j);
    }
  }
}

}  // namespace

template <class T> int dualendrun(LpWork *lp, int handing, int rc) {
  Env *env = dualenv(lp);
  lp->restartflag = 0;
  double sum = 0;
  if (!handing && rc == 0) {
    if (lp->status == 2 && !primalobjective<T>(lp, &sum)) lp->status = LPS_SWITCH;
    if (lp->status == LPS_SWITCH) {
      handing = true;
    } else if (lp->status == 2 || lp->status == 5) {
      if (lp->status == 5) sum = 0;
      if (lp->shiftlevel != 0) {
        int sw = lp->primdualswitch;
        if (lp->shiftlevel == 1 && sw > 10) {
          double lim = sw > 20 ? 1e-9 : 1e-10;
          DualPricingT<T> *p = dpr<T>(lp);
          bool big = false;
          for (int j = 0; j < lp->n + lp->m && !big; j++) big = std::fabs(dbl(p->shift[j])) > lim;
          if (!big)
            for (int j = 0; j < lp->n + lp->m; j++) p->shift[j] = 0;
          else
            lp->status = LPS_SWITCH;
        } else if (lp->n + lp->m > 0) {
          lp->status = LPS_SWITCH;
        }
        lp->shiftlevel = 0;
      }
      if (lp->status == LPS_SWITCH) {
        handing = true;
      } else if (lp->status == 2) {
        lp->dualobj = sum / lp->objscale + lp->objconst;
        lp->objval = lp->objbound = lp->dualobj;
        debugprintf(env, "Iteration: %7.0f    Optimal Objective = %16.7e\n", lp->runiters, lp->objsense * sum);
        // The basic values and reduced costs are those of the optimum.
        lp->flags |= LPW_PRIMAL | LPW_DUAL;
      }
    }
  }
  if (handing && lp->status == LPS_SWITCH) {
    handover<T>(lp);
    lp->primdualswitch++;
    if (refactorquit(lp)) lp->status = LPS_REFACTORQUIT;
  }
  if (lp->status != 2) lp->objval = lp->dualobj;
  // Exit: rejected rows back, cost scale undone.
  if (lpdualpricing<T>(lp)) releaserejectedrows<T>(lp, 0);
  undocostscale<T>(lp);
  // The record holds a basis for the results and the next run.
  if (rc == 0) lp->flags |= LPW_BASIS;
  return rc;
}

namespace {

// The callback and the limits of a loop turn; a nonzero callback result
// is returned.
int looplimits(LpWork *lp, WorkCounter *work, bool optimumdue) {
  Env *env = dualenv(lp);
  if (env && env->callback && !env->intcallback) {
    int r = invokecb(env, nullptr, 2, nullptr, 0, work ? &work->work : nullptr);
    if (r) return r;
  }
  int s = env ? checklimits(env, work) : 0;
  if (!s) s = checksimplexlimits(lp, work);
  // No row is infeasible and no reduced cost either: what is left is the
  // confirmation of the optimum, not a pivot, so the iteration limit does
  // not cut it short (a zero limit evaluating an optimal basis).
  if (s == STATUS_ITERATION_LIMIT && optimumdue) s = 0;
  // A limit stops a run that still has pivots to make; an optimum that the
  // pricing has just proved stands (a zero iteration limit evaluating an
  // optimal basis, or a limit met exactly at the optimum).
  if (s && lp->status != 2) lp->status = s;
  return 0;
}

// The limits alone, for the ratio test's turns that end without a pivot
// (rows rejected one after another): the callback waits for the next loop
// turn, the time, work, iteration and interrupt limits do not.
bool limitreached(LpWork *lp, WorkCounter *work) {
  Env *env = dualenv(lp);
  int s = env ? checklimits(env, work) : 0;
  if (!s) s = checksimplexlimits(lp, work);
  if (s) lp->status = s;
  return s != 0;
}

// The final accuracy phase: an optimum found at the user's tolerances is
// confirmed with every cost change removed and the primal and dual
// tolerances tightened, so that the basis is an exact optimal vertex
// rather than one within the tolerances of it. The phase is a clean-up of
// an optimum already found: when it takes more than a few pivots and a
// share of those the run made before it, it is chasing the rounding of a
// badly scaled LP (whose tight tolerances hold variables at artificial
// bounds and let the reduced costs grow without limit), and it gives up.
struct Polish {
  int state = 0;  // 0 not yet, 1 running, 2 done
  double feastol = 0, opttol = 0, perturbation = 0;
  double lastiter = 0;  // the phase gives up past this pivot of the run
  int primdualswitch = 0, perturbiter = -1;
  int32_t *saved = nullptr;
};

constexpr double POLISHTOL = 1e-9;
// The phase's pivots: a few, and a share of those the run made before it.
constexpr double POLISHPIVOTS = 100, POLISHSHARE = 0.25;

// Largest primal infeasibility of the basic values and dual infeasibility
// of the nonbasic reduced costs, in the record's terms.
template <class T> bool polishdue(LpWork *lp) {
  if (lp->vtype || lp->ntmpfix > 0 || lp->pushcount > 0) return false;
  if (lp->shiftlevel > 0) return true;
  const LuFactorT<T> *f = lpfactor<T>(lp);
  const T *xb = xbas<T>(lp);
  const T *d = djs<T>(lp);
  for (int i = 0; i < lp->m; i++) {
    int j = f->basishead[i];
    double x = dbl(xb[i]);
    if ((lp->lb[j] > -lp->infbound && lp->lb[j] - x > POLISHTOL) ||
        (lp->ub[j] < lp->infbound && x - lp->ub[j] > POLISHTOL))
      return true;
  }
  for (int j = 0; j < lp->n + lp->m; j++) {
    int st = lp->vstat[j];
    double dj = dbl(d[j]);
    if (((st == -1 || st == -2) && dj < -POLISHTOL) || (st == -3 && std::fabs(dj) > POLISHTOL)) return true;
  }
  return false;
}

void polishbegin(LpWork *lp, Polish &p) {
  Env *env = dualenv(lp);
  size_t nm = static_cast<size_t>(lp->n) + lp->m;
  p.saved = envalloc<int32_t>(env, nm + 1);
  if (p.saved) std::copy(lp->vstat, lp->vstat + nm, p.saved);
  p.state = 1;
  p.feastol = lp->feastol;
  p.opttol = lp->opttol;
  p.perturbation = lp->perturbation;
  p.primdualswitch = lp->primdualswitch;
  p.perturbiter = lp->perturbiter;
  p.lastiter = lp->runiters + POLISHPIVOTS + POLISHSHARE * lp->runiters;
  lp->feastol = std::min(lp->feastol, POLISHTOL);
  lp->opttol = std::min(lp->opttol, POLISHTOL);
  lp->perturbation = 0;
  lp->perturbiter = -1;
  lp->primdualswitch = 0;
  lp->status = 1;
  lp->restartflag = 1;
  lp->refactorreason = 2;
}

// Back to the user's tolerances; false when the phase failed and the basis
// it started from was put back, to be confirmed once more.
bool polishend(LpWork *lp, Polish &p) {
  Env *env = dualenv(lp);
  p.state = 2;
  lp->feastol = p.feastol;
  lp->opttol = p.opttol;
  lp->perturbation = p.perturbation;
  lp->perturbiter = p.perturbiter;
  lp->primdualswitch = std::max(lp->primdualswitch, p.primdualswitch);
  bool ok = lp->status == 2 || !p.saved;
  if (!ok) {
    size_t nm = static_cast<size_t>(lp->n) + lp->m;
    std::copy(p.saved, p.saved + nm, lp->vstat);
    int32_t *head = lp->precision ? lp->lufactorquad->basishead : lp->lufactor->basishead;
    for (size_t k = 0; k < nm; k++)
      if (lp->vstat[k] >= 0) head[lp->vstat[k]] = static_cast<int32_t>(k);
    lp->ndualinf = 0;
    lp->shiftlevel = 0;
    lp->status = 1;
    lp->restartflag = 1;
    lp->refactorreason = 2;
    invalidatenonbasicmat(lp->nbrows);
    fillnonbasicmat(lp->nbrows, lp, 1, nullptr);
  }
  envfreep(env, &p.saved);
  return ok;
}

// The feasibility phase of a dual infeasible LP. Handing the basis of the
// artificial bounds to the primal simplex leaves it a phase 1 from basic
// values of the size of those bounds, which on a badly scaled LP it may not
// get through (it hands the LP back, the dual finds it dual infeasible
// again, and the two take turns). With every cost at zero the dual is
// feasible at once and the same loop looks for a primal feasible basis,
// from which the ray the artificial bounds pointed at proves the LP
// unbounded. A row that proves the LP infeasible in the phase, with a
// certificate that holds as a proof, proves it whatever the costs (a
// Farkas row does not read them): the LP is infeasible and the basis that
// showed it stays for its certificate. (An
// LP both primal and dual infeasible had no other way out: handed to the
// primal, whose phase 1 may end a rounding short of a proof at degenerate
// columns, it came back, and the two took turns until the switch limit.)
// Anything else the phase ends with proves nothing about the LP with its
// costs: the basis of the artificial bounds comes back and the primal
// simplex decides as before. The objective bound and cutoff of the true
// costs stay out of the phase.
struct Feasibility {
  int state = 0;  // 0 not yet, 1 running, 2 done
  double *savedobj = nullptr;
  int32_t *savedstat = nullptr;
  double objbound = 0, cutoff = 0;
  int ndualinf = 0, nfree = 0;
  int32_t held[8];  // variables the artificial bounds held, whose ray it likely is
  int nheld = 0;
};

void feasibilityfree(Env *env, Feasibility &fp) {
  envfreep(env, &fp.savedobj);
  envfreep(env, &fp.savedstat);
}

// Every cost to zero and the artificial bounds gone: free variables
// nonbasic between their bounds, the others at a finite bound. False when
// the phase is not for this record (the LP of a MIP, whose reduced-cost
// fixing reads the objective) or the costs and basis could not be saved.
template <class T> bool feasibilitybegin(LpWork *lp, Feasibility &fp) {
  Env *env = dualenv(lp);
  int n = lp->n, nm = n + lp->m;
  fp.state = 2;
  if (lp->vtype || lp->pushcount > 0) return false;
  fp.savedobj = envalloc<double>(env, static_cast<size_t>(nm) + 1);
  fp.savedstat = envalloc<int32_t>(env, static_cast<size_t>(nm) + 1);
  if (!fp.savedobj || !fp.savedstat) {
    feasibilityfree(env, fp);
    return false;
  }
  fp.state = 1;
  std::copy(lp->obj, lp->obj + nm, fp.savedobj);
  std::copy(lp->vstat, lp->vstat + nm, fp.savedstat);
  std::fill(lp->obj, lp->obj + nm, 0.0);
  fp.objbound = lp->objbound;
  fp.cutoff = lp->cutoff;
  fp.ndualinf = lp->ndualinf;
  fp.nfree = lp->nfreenonbasic;
  lp->cutoff = 1e100;
  T *d = djs<T>(lp);
  fp.nheld = 0;
  for (int j = 0; j < nm && fp.nheld < 8; j++)
    if (lp->vstat[j] == -2 && infub(lp, j) && d[j] > fromd<T>(lp->opttol)) fp.held[fp.nheld++] = j;
  for (int j = 0; j < nm; j++) {
    int st = lp->vstat[j];
    if (st != -1 && st != -2) continue;
    bool lo = inflb(lp, j), up = infub(lp, j);
    int to = st;
    if (j < n && lo && up) to = -3;
    else if (st == -2 && up) to = -1;
    else if (st == -1 && lo) to = -2;
    if (to == st) continue;
    lp->vstat[j] = to;
    d[j] = 0;
    if (j < n && (st == -2) != (to == -2)) negatenonbasicmatcol(lp->nbrows, lp, j);
    if (to == -3) lp->nfreenonbasic++;
  }
  lp->ndualinf = 0;
  lp->status = 1;
  lp->restartflag = 1;
  lp->leaverow = lp->entercol = -1;
  return true;
}

bool limitstatus(int s) { return s == 7 || s == 9 || s == 10 || s == 11 || s == 16 || s == 17; }

// The true costs back; status 5 when the feasible basis shows the ray, a
// limit or an error as the phase ended, else the basis of the artificial
// bounds for the primal simplex (whose start factorises it).
template <class T> Step feasibilityend(LpWork *lp, Feasibility &fp, Step step, WorkCounter *work) {
  Env *env = dualenv(lp);
  fp.state = 2;
  undocostscale<T>(lp);
  int nm = lp->n + lp->m;
  std::copy(fp.savedobj, fp.savedobj + nm, lp->obj);
  lp->objbound = fp.objbound;
  lp->cutoff = fp.cutoff;
  DualPricingT<T> *p = dpr<T>(lp);
  lp->shiftlevel = 0;
  lp->shiftobj = 0;
  lp->objvalid = 0;
  if (p)
    for (int j = 0; j < nm; j++) p->shift[j] = 0;
  if (step != EXIT && lp->status == 2 && dualfeasibleray<T>(lp, fp.held, fp.nheld, work)) {
    feasibilityfree(env, fp);
    return END;
  }
  if (step != EXIT && lp->status == STATUS_INFEASIBLE && lp->proofrow >= 0 &&
      lpinst::dualfarkassound<T>(lp->model, work) == 0) {
    feasibilityfree(env, fp);
    return END;
  }
  if (step == EXIT || limitstatus(lp->status)) {
    feasibilityfree(env, fp);
    return step;
  }
  std::copy(fp.savedstat, fp.savedstat + nm, lp->vstat);
  int32_t *head = fac<T>(lp)->basishead;
  for (int k = 0; k < nm; k++)
    if (lp->vstat[k] >= 0) head[lp->vstat[k]] = k;
  invalidatenonbasicmat(lp->nbrows);
  fillnonbasicmat(lp->nbrows, lp, 1, nullptr);
  lp->ndualinf = fp.ndualinf;
  lp->nfreenonbasic = fp.nfree;
  feasibilityfree(env, fp);
  lp->status = LPS_SWITCH;
  return HANDOVER;
}

// The steps of the loop from the given step on, until the run ends.
// The loop ends (status 1) between pivots once the run has made more than
// lastiter of them; lastiter < 0 sets no such end.
template <class T> Step runloop(LpWork *lp, Step step, int *rc, WorkCounter *work, double lastiter) {
  SparseVecT<T> *pc = lpvecs<T>(lp).pivotcol;
  while (step != END && step != EXIT && step != HANDOVER) {
    switch (step) {
      case TOP:
        if (lastiter >= 0 && lp->runiters > lastiter && lp->status == 1 && lp->leaverow == -1) {
          step = END;
          break;
        }
        step = (lp->leaverow != -1 || lp->refactorreason != 0) ? BASIS : REDUCED;
        break;
      case REDUCED:
        updatereducedcosts<T>(lp, work);
        lp->dualflags |= 4;
        step = lp->status == LPS_SWITCH ? HANDOVER
               : (lp->status == LPS_DUALINFEASIBLE || lp->status == LPS_TOSIFTING) ? END
                                                                                    : PRICE;
        break;
      case PRICE: {
        if ((*rc = dualprice<T>(lp, work))) {
          step = EXIT;
          break;
        }
        lp->dualflags |= 2;
        if (lp->restartflag == 0) {
          double since = lp->iterflips - lp->logmark;
          if (lp->sdispinterval > 0 ? since >= lp->sdispinterval : (updates<T>(lp) == 0 && since >= 100))
            duallogline<T>(lp, work);
        }
        if ((*rc = looplimits(lp, work, dpr<T>(lp)->ninfeas == 0 && lp->ndualinf == 0))) {
          step = EXIT;
          break;
        }
        if (lp->status == LPS_SWITCH) {
          step = HANDOVER;
          break;
        }
        lp->entercol = -1;
        lp->leaverow = -1;
        pc->count = 0;
        if (lp->restartflag == 0 && lp->refactorreason == 0) {
          if (lp->status != 1) {
            step = CHECK;
            break;
          }
        } else {
          step = lp->status == 1 ? TOP : END;
          break;
        }
        // The iteration.
        int copy = lp->nrejected;
        do {
          *rc = dualratiotest<T>(lp, &copy, work);
        } while (*rc == 0 && lp->leaverow == -1 && lp->refactorreason == 0 && lp->status == 1 &&
                 lp->restartflag == 0 && !limitreached(lp, work));
        if (lp->nrejected < 0) releaserejectedrows<T>(lp, 0);
        lp->bestrejected = -1;
        lp->bestrejectedval = 0;
        if (*rc) {
          step = EXIT;
          break;
        }
        if (lp->restartflag || lp->refactorreason) {
          if (lp->pushcount == -1) step = pushend<T>(lp, rc);
          else step = lp->status == 1 ? TOP : END;
          break;
        }
        if (lp->pushcount == -1) {
          step = pushend<T>(lp, rc);
          break;
        }
        if (lp->status == 1 && lp->pushcount == 0) cyclewatch<T>(lp);
        step = CHECK;
        break;
      }
      case CHECK:
        checkrefactorlp<T>(lp, work);
        step = lp->status == 1 ? TOP : END;
        break;
      case BASIS: {
        int r;
        while ((r = updatebasis<T>(lp, work)) == 1) {
        }
        if (r > 1) {
          *rc = r;
          step = EXIT;
          break;
        }
        if (lp->status < -999) {
          step = END;
          break;
        }
        if (lp->refactorreason != 0 && lp->pricing == -1 && lp->refactorcount % 3 == 0 && lp->exactnorm != 1 &&
            dualruleswitch<T>(lp, work)) {
          lp->dualflags |= 4;
          step = lp->status == LPS_SWITCH ? HANDOVER : PRICE;
          break;
        }
        step = REDUCED;
        break;
      }
      default:
        step = END;
    }
  }
  return step;
}

}  // namespace

template <class T> void duallogline(LpWork *lp, WorkCounter *work) {
  lp->logmark = lp->iterflips;
  double pinf = lp->primalinf;
  if (lp->pushcount > 0 && lp->feastol > lp->primalinf) pinf = (lp->pushcount + 1) * lp->feastol;
  logsimplexline(lp, LOG_ITERATION, 0, work, lp->itercount + lp->runiters, lp->objsense * lp->dualobj, pinf,
                 lp->dualinf);
  lp->restartflag = 0;
  savebasisstatus(lp, 1);
}

// A re-solve after dynamic rows left the LP may go on from the factor and
// the pricing of the last run, entering the loop at the pricing step.
template <class T> bool dynrowresume(Model *model, LpWork *lp) {
  const ProblemData *pd = currentpdata(model);
  const DynamicRowSet *set = pd ? pd->dynrows : nullptr;
  if (!set || set->count < 1 || !set->rows) return false;
  if (!lpdualpricing<T>(lp) || !lpfactor<T>(lp) || !isnonbasicmatvalid(lp->nbrows)) return false;
  if (lp->itercount + lp->runiters != 0 || lp->nfreenonbasic < 0 || !(lp->dualflags & 4)) return false;
  if (lp->endfac != 0 && updates<T>(lp) != 0) return false;
  dropfixedfromnonbasicmat(lp->nbrows, lp);
  lp->restartflag = 1;
  return true;
}

template <class T> int dualsimplex(Model *model, WorkCounter *work) {
  // Piecewise-linear costs: the columns go on pieces before the start and
  // are normalised after it; the run's end confirms the pieces.
  bool pieces = pwldualtakes(model);
  if (pieces) {
    if (int rc = pwldualbegin(model)) return rc;
  }
  auto finish = [&](int r) { return pieces ? pwldualfinish<T>(model, r, work) : r; };
  LpWork *lp = model->lpwork;
  bool resume = dynrowresume<T>(model, lp);
  if (!resume) lp->restartflag = 0;
  LuFactorT<T> *f = fac<T>(lp);
  const int32_t *startstatus = f && f->slackstart ? nullptr : lp->vstat;
  int rc = dualstart<T>(model, startstatus, work);
  if (rc) return finish(dualendrun<T>(lp, 0, rc));
  if (pieces) pwldualnormalize(lp);
  if (isnonbasicmatvalid(lp->nbrows) && getnonbasicmatsign(lp->nbrows) != -1) setnonbasicmatsign(lp->nbrows, lp, 1);
  lp->dualflags |= 1;
  Step step = lp->status == 1 ? (resume ? PRICE : TOP) : END;
  Polish polish;
  Feasibility feas;
  for (;;) {
    step = runloop<T>(lp, step, &rc, work, polish.state == 1 ? polish.lastiter : -1.0);
    if (feas.state == 1) {
      step = feasibilityend<T>(lp, feas, step, work);
      break;
    }
    if (step == END && lp->status == LPS_DUALINFEASIBLE && polish.state != 1) {
      if (feasibilitybegin<T>(lp, feas)) {
        step = TOP;
        continue;
      }
      lp->status = LPS_SWITCH;
      step = HANDOVER;
      break;
    }
    // The tightened pass needs room for a pivot: under a limit that allows
    // none it could only stop at that limit, so the run is judged at its
    // own tolerances (the final check in model units still applies).
    if (step == END && lp->status == 2 && polish.state == 0 && lp->itercount + lp->runiters < lp->iterlimit &&
        polishdue<T>(lp)) {
      polishbegin(lp, polish);
      step = TOP;
      continue;
    }
    if (polish.state == 1 && !polishend(lp, polish) && step != EXIT) {
      step = TOP;
      continue;
    }
    break;
  }
  if (lp->status == LPS_DUALINFEASIBLE) {
    lp->status = LPS_SWITCH;
    if (step != EXIT) step = HANDOVER;
  }
  if (step == EXIT) return finish(dualendrun<T>(lp, 1, rc));
  return finish(dualendrun<T>(lp, step == HANDOVER, 0));
}

template int dualsimplex<double>(Model *, WorkCounter *);
template int dualsimplex<quad>(Model *, WorkCounter *);
template void duallogline<double>(LpWork *, WorkCounter *);
template void duallogline<quad>(LpWork *, WorkCounter *);
template bool dualruleswitch<double>(LpWork *, WorkCounter *);
template bool dualruleswitch<quad>(LpWork *, WorkCounter *);
template int dualendrun<double>(LpWork *, int, int);
template int dualendrun<quad>(LpWork *, int, int);

}  // namespace tvk
