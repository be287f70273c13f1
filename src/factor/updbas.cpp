// The basis change: refactorisation with store growth, singular-basis
// repair (dropped columns exchanged for slacks), the renumbering of the
// basis positions into pivot order and the bookkeeping the solves and the
// update rely on; otherwise the Forrest-Tomlin update. Also the update
// limit rule after numerical trouble.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/log.h"
#include "factor/updbashooks.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

// A null record or model gives false. The setting counts after at least one iteration, while a
// factor of either precision with sharemode 2 is enough by itself.
bool refactorquitdue(LpWork *lp) {
  if (!lp || !lp->model) return false;
  Env *env = factorenv(lp);
  if (env && env->TORV_PAR_REFACTORQUIT != 0 && lp->itercount + lp->runiters > 0) return true;
  const LuFactorT<double> *fd = lp->lufactor;
  const LuFactorT<quad> *fq = lp->lufactorquad;
  return (fd && fd->sharemode == 2) || (fq && fq->sharemode == 2);
}

namespace {

void recordstat(LpStat *s, double v) {
  // The first sample seeds both extremes, so whatever min and max held before is never compared.
  if (s->count == 0) {
    s->min = s->max = v;
  } else {
    s->min = std::min(s->min, v);
    s->max = std::max(s->max, v);
  }
  s->sum += v;
  s->last = v;
  s->count++;
}

bool noiteration(const LpWork *lp) { return lp->runiters + lp->itercount == 0; }

// The dropped steps: rows and old positions at the end of rowperm, colperm.
template <class T> void dropped(const LuFactorT<T> *f, int nsing, int t, int *row, int *pos) {
  // With dim 10 and nsing 2, t = 0 and 1 read steps 8 and 9.
  int k = f->dim - nsing + t;
  *row = f->rowperm[k];
  *pos = f->colperm[k];
}

// Writes both directions together: basishead maps position to variable, and vstat holds the
// position (0 or more) of a basic variable, a negative code otherwise. Callers read the old
// basishead[q] first, since it is overwritten here.
template <class T> void putslack(LpWork *lp, LuFactorT<T> *f, int q, int i) {
  f->basishead[q] = lp->n + i;
  lp->vstat[lp->n + i] = q;
}

// Dropped columns take saved statuses (mode 2) or statuses from their
// bounds (mode 3).
template <class T> void replacedropped(LpWork *lp, LuFactorT<T> *f, int nsing) {
  for (int t = 0; t < nsing; t++) {
    int i, q;
    dropped(f, nsing, t, &i, &q);
    int v = f->basishead[q];
    if (lp->repairmode == 2) {
      lp->vstat[v] = lp->savedvstat[v];
    } else if (v < lp->n) {
      double sign = 1;
      // A finite lower bound wins over a finite upper one. Codes are -1 at lower, -2 at upper and
      // -3 with neither; the sign of -1 goes with the upper bound case, matching the row copy's
      // convention.
      if (lp->lb[v] > -lp->infbound) {
        lp->vstat[v] = -1;
      } else if (lp->ub[v] < lp->infbound) {
        lp->vstat[v] = -2;
        sign = -1;
      } else {
        lp->vstat[v] = -3;
      }
      if (lp->nbrows) addnonbasicmatcol(lp->nbrows, lp, v, sign);
    } else {
      lp->vstat[v] = -1;
    }
    putslack(lp, f, q, i);
  }
  // The saved statuses serve one exchange: if the next factorisation is singular too, factorloop
  // goes to repair instead. Mode 3 stays on until installfactor clears it.
  if (lp->repairmode == 2) lp->repairmode = 1;
}

// Temporary fixes of the dropped variables; 1 to factorise again, else a code.
template <class T> int tmpfix(LpWork *lp, LuFactorT<T> *f, int nsing) {
  Env *env = factorenv(lp);
  if (lp->ntmpfix >= lp->stmpfixes) {
    debugprintf(env, "Temporary fix limit exceeded\n");
    return 12;
  }
  for (int t = 0; t < nsing; t++) {
    int i, q;
    dropped(f, nsing, t, &i, &q);
    int v = f->basishead[q];
    bool free = lp->lb[v] <= -lp->infbound;
    // One call uses one place in the fix list however many columns were dropped. With nsing 3, the
    // first two become ordinary nonbasic variables (-1 or -3) and the third gets -4 or -6 and is
    // listed; it is not added to the row copy, which holds no fixed columns.
    if (t == nsing - 1) {
      lp->vstat[v] = free ? -6 : -4;
      lp->stmpfixlist[lp->ntmpfix++] = v;
    } else {
      lp->vstat[v] = free ? -3 : -1;
      if (free) lp->nfreenonbasic++;
      if (v < lp->n && lp->nbrows) addnonbasicmatcol(lp->nbrows, lp, v, 1.0);
    }
    putslack(lp, f, q, i);
    if (lp->method == 0 && lpprimalpricing<T>(lp)) {
      int rc = pricingtmpfix<T>(lp, q, i);
      if (rc) return rc;
    }
    if (lp->rowstate) lp->rowstate[q] = 'N';
  }
  // A slack just made basic may still be listed here. Entries with a status of 0 or more are
  // squeezed out in place, and superval moves in step with superidx.
  int k = 0;
  for (int s = 0; s < lp->nsuper; s++) {
    if (lp->vstat[lp->superidx[s]] >= 0) continue;
    lp->superidx[k] = lp->superidx[s];
    if (lp->superval) lp->superval[k] = lp->superval[s];
    k++;
  }
  lp->nsuper = k;
  if ((lp->method != 0 || lp->pricemode == 0) && lpprimalpricing<T>(lp)) {
    int rc = pricingtmpfixdone<T>(lp);
    if (rc) return rc;
  }
  return 1;
}

// Repair of a singular basis in modes 0 and 1: 1 to factorise again,
// 0 with a recovery status set, or a code.
template <class T> int repair(LpWork *lp, LuFactorT<T> *f, int nsing) {
  Env *env = factorenv(lp);
  if (lp->exactnorm > 0) lp->exactnorm = lp->normreset = 0;
  // Before the first iteration the result depends on warmbasis: 1 refuses the basis, 2 asks for a
  // slack restart, larger values fix the dropped columns temporarily.
  if (lp->warmbasis >= 1 && noiteration(lp)) {
    if (lp->warmbasis == 1) return LP_WARMBASIS_REFUSED;
    if (lp->warmbasis == 2) return LP_RESTART_SLACK;
    return tmpfix(lp, f, nsing);
  }
  if (lp->runiters == 0 && lp->itercount > 0) return tmpfix(lp, f, nsing);
  if (lp->recoverycount <= 5) recordstat(&lp->lpstats.stat[LPST_DROPS], nsing);
  logprintf(env, "Warning: %d variables dropped from basis\n", nsing);
  int endfac = env ? env->TORV_PAR_SIMPLEXENDFAC : 1;
  if (!(submiplevel(env) <= 1 && (endfac != 0 || lp->recoverycount <= 4))) return 12;
  lp->numtrouble++;
  if (lpprimalpricing<T>(lp)) {
    int rc = pricingnumtrouble<T>(lp);
    if (rc) return rc;
  }
  lowerupdatelimit<T>(lp);
  // The first recovery raises the pivot tolerance to at least 0.5, later ones to at least 0.9.
  // When the count goes from 5 to 6, recovery gives way to temporary fixes.
  if (lp->recoverycount == 0) {
    lp->recoverycount = 1;
    lp->markowitztol = std::max(lp->markowitztol, 0.5);
  } else {
    lp->recoverycount++;
    lp->markowitztol = std::max(lp->markowitztol, 0.9);
    if (lp->recoverycount > 5) return tmpfix(lp, f, nsing);
  }
  if (lp->savedrank < 1) return tmpfix(lp, f, nsing);
  // Returning 0 with this status leaves accepted false in factorloop, so refactorise returns
  // without installing a factor.
  lp->status = LPS_RECOVER;
  return 0;
}

// Largest over smallest pivot magnitude.
template <class T> double diagratio(const LuFactorT<T> *f) {
  double lo = 1e308, hi = 0;
  for (int i = 0; i < f->dim; i++) {
    double d = std::fabs(Scalar<T>::todouble(f->udiag[i]));
    lo = std::min(lo, d);
    hi = std::max(hi, d);
  }
  // A zero pivot gives 1e308, which exceeds both limits in factorloop; an empty basis gives 0 and
  // passes.
  return lo > 0 ? hi / lo : 1e308;
}

// The factorisation loop; 0 when a factor was accepted (or a status set
// with *accepted false), else a code.
template <class T> int factorloop(LpWork *lp, LuFactorT<T> *f, WorkCounter *work, bool *accepted) {
  Env *env = factorenv(lp);
  *accepted = false;
  for (;;) {
    recordstat(&lp->lpstats.stat[LPST_FACTORPREC], lp->precision);
    // Each attempt starts from an empty store and eta file, so nothing of a failed attempt is
    // carried over.
    f->etacount = f->etannz = 0;
    f->storefree = 0;
    f->storeend = f->storecap - 1;
    int nsing = 0, status = 0;
    int t = lufactor(lp, f, &nsing, &status, work);
    if (status != 0) {
      lp->status = status;
      return 0;
    }
    if (lp->status != 1) return 0;
    if (t > 0) return t;
    // The store was too small: it is released, enlarged and allocated again, and the factorisation
    // starts over.
    if (t == -1) {
      envfreestore(env, f);
      if (f->storeend != f->storecap) {
        int rc = growstore(env, &f->storecap);
        if (rc) return rc;
      }
      f->storegrowths++;
      if (reallocstore(env, f)) return TVK_ERROR_OUT_OF_MEMORY;
      continue;
    }
    if (t < -1 && lp->repairmode < 2 && nsing == 0) return 12;
    if (t == 0 && nsing == 0) {
      // A wide pivot spread is retried with a stricter tolerance, for example 0.1, then 0.5, then
      // 0.9. At 0.9 the factor is taken whatever its ratio, so these retries end.
      if (lp->markowitztol < 0.9) {
        double r = diagratio(f);
        if (r > 1e15 || (r > 1e12 && lp->colscale)) {
          lp->markowitztol = lp->markowitztol < 0.5 ? 0.5 : 0.9;
          continue;
        }
      }
      *accepted = true;
      return 0;
    }
    if (lp->repairmode >= 2) {
      replacedropped(lp, f, nsing);
      continue;
    }
    int rc = repair(lp, f, nsing);
    if (rc != 1) return rc;
  }
}

// Everything after an accepted factorisation.
template <class T> int installfactor(LpWork *lp, LuFactorT<T> *f, WorkCounter *work, int reason, int hadupdates) {
  int m = f->dim;
  double ops = 0;
  if (lp->repairmode == 3) lp->repairmode = 0;
  f->fresh = 0;
  f->lsize = m > 0 ? m + f->lcolstart[m] : 0;
  f->usize = m > 0 ? m + f->urowstart[m] : 0;
  SparseVecT<T> *sp = f->spike;
  ops += 2.0 * sp->count;
  // Clears just the listed entries instead of all m values. The spike must be empty before
  // renumberbasis takes over its index array.
  for (int t = 0; t < sp->count; t++) sp->val[sp->ind[t]] = 0;
  sp->count = 0;

  // The U row and column ends first, so that the pricing records (the
  // dual's row-density estimates) see the U rows of this factorisation;
  // the order arrays share storage with the permutation and follow after.
  for (int i = 0; i < m; i++) {
    f->etafirst[i] = 2000000000;
    f->ucolend[i] = f->ucolstart[i + 1];
    f->urowend[i] = f->urowcap[i] = f->urowstart[i + 1];
  }
  ops += 9.0 * m;
  if (haspricing<T>(lp)) {
    int rc = pricingrenumber<T>(lp, reason, hadupdates, work);
    if (rc) return rc;
  } else {
    renumberbasis(lp, f);
    ops += 3.0 * m;
  }
  // The basis head is now in pivot order, so position and pivot index coincide until updates
  // change the order.
  for (int i = 0; i < m; i++) f->idxpos[i] = f->posidx[i] = i;
  f->identity = 1;
  // One structural column (index below n) is enough to clear the flag; a basis of slacks alone
  // keeps it.
  for (int i = 0; i < m; i++)
    if (f->basishead[i] < lp->n) {
      f->identity = 0;
      break;
    }
  f->ndep = 0;
  // With nindep 3, nucleusstart 5 and m 8, positions 0 to 2 get class -1, 3 and 4 go through
  // depadd, and 5 to 7 get -2.
  for (int i = 0; i < m; i++) {
    if (i < f->nindep) f->idxclass[i] = -1;
    else if (i < f->nucleusstart) depadd(f, i);
    else f->idxclass[i] = -2;
  }
  ops += f->nindep + 2.0 * f->nucleusstart;
  // Scans back to the last column without entries above its pivot, stopping at nucleusstart. The
  // inner min keeps the result below m when nucleusstart equals m.
  int ul = m - 1;
  while (ul > f->nucleusstart && f->ucolend[ul] > f->ucolstart[ul]) ul--;
  f->ulastfull = m > 0 ? std::max(ul, std::min(f->nucleusstart, m - 1)) : 0;
  ops += m - 1 - f->ulastfull;
  if (work) work->work += ops * f->workweight;
  return 0;
}

template <class T> int refactorise(LpWork *lp, LuFactorT<T> *f, WorkCounter *work) {
  Env *env = factorenv(lp);
  int m = f->dim;
  if (lp->nrejected != 0) {
    int rc = releaserejected(lp);
    if (rc) return rc;
  }
  f->urowpos = -1;
  double iter = lp->runiters;
  // The division is whole: with m = 104 the test passes from the 21st iteration after cycleiter.
  if (iter - lp->cycleiter > m / 5) {
    if (lp->cyclecount > 30 && !hasqp(lp)) {
      lp->status = LPS_SWITCH;
      return 0;
    }
    if (lp->cyclecount == 0 || lp->cyclecol == -1 || iter - lp->cycleiter > 2.0 * m) {
      lp->cycleperiod = 0;
      lp->cycleiter = iter;
      // A missing entering column is stored as -2 because -1 would force a new start at the next
      // check.
      lp->cyclecol = lp->entercol < 0 ? -2 : lp->entercol;
    }
  }
  // Taken now because updatecount is zeroed once a factor is accepted, and installfactor still
  // needs to know.
  int hadupdates = f->updatecount > 0;
  f->avgspike = f->updatecount > 0 ? static_cast<int32_t>(f->spikennzsum / f->updatecount) : 0;
  f->spikennzsum = 0;
  if (lpprimalpricing<T>(lp)) {
    int rc = pricingrefactorstart<T>(lp);
    if (rc) return rc;
  }
  if (refactorquitdue(lp) && pricingorqp(lp)) {
    lp->status = LPS_REFACTORQUIT;
    return 0;
  }
  if (f->needalloc && allocluarrays(env, m, f, 1)) return TVK_ERROR_OUT_OF_MEMORY;
  lp->refactorcount++;
  int reason = lp->refactorreason;
  int endfac = env ? env->TORV_PAR_SIMPLEXENDFAC : 1;
  if ((reason == 5 || reason == 6 || reason == 7) && endfac != 0 && submiplevel(env) <= 1)
    lp->markowitztol = std::max(lp->markowitztol, 0.5);
  if (env && env->intcallback) pollcallback(env, nullptr);
  bool accepted = false;
  int rc = factorloop(lp, f, work, &accepted);
  if (rc || !accepted) return rc;
  f->updatecount = 0;
  return installfactor(lp, f, work, reason, hadupdates);
}

}  // namespace

// With colperm {2, 0, 1}, the head {7, 4, 9} becomes {9, 7, 4} and vstat[9] becomes 0. The two
// arrays are exchanged, not copied, so the old head becomes the spike's index array. A leaving row
// 2 becomes colperminv[2] = 0 and still names variable 9.
template <class T> void renumberbasis(LpWork *lp, LuFactorT<T> *f) {
  // New position i holds the variable of old position colperm[i]; the
  // spike's index array (cleared) takes the new head.
  int m = f->dim;
  SparseVecT<T> *sp = f->spike;
  int32_t *nh = sp->ind;
  for (int i = 0; i < m; i++) {
    nh[i] = f->basishead[f->colperm[i]];
    lp->vstat[nh[i]] = i;
  }
  sp->ind = f->basishead;
  f->basishead = nh;
  if (lp->leaverow >= 0 && lp->leaverow < m) lp->leaverow = f->colperminv[lp->leaverow];
}

template <class T> int updatebasis(LpWork *lp, WorkCounter *work) {
  if (hasqp(lp)) return qpbasischange<T>(lp, work);
  return basischangecore<T>(lp, work);
}

template <class T> int basischangecore(LpWork *lp, WorkCounter *work) {
  LuFactorT<T> *f = lpfactor<T>(lp);
  int rc;
  // A pending refactorisation takes precedence over a restart, and a restart leaves the factor
  // alone. The saved U row is dropped after each branch, even on an error code, as it belongs to
  // the basis before the change.
  if (lp->refactorreason) rc = refactorise(lp, f, work);
  else if (lp->restartflag) rc = 0;
  else rc = ftupdate(lp, f, work);
  f->urow->count = 0;
  f->urowpos = -1;
  return rc;
}

template <class T> void lowerupdatelimit(LpWork *lp) {
  Env *env = factorenv(lp);
  if (env && env->TORV_PAR_LUINTERVAL > 0) return;
  int u = lp->luinterval;
  int s = static_cast<int>(std::sqrt(static_cast<double>(lp->m)));
  double t = 0.9 * u;
  // Takes the smaller of sqrt(m) and 0.9 times the limit, but at least 50. For m = 10000 a limit
  // of 200 becomes 100, the next call gives 90, and a limit of 50 stays. The limit is never
  // raised, and a positive TORV_PAR_LUINTERVAL switches the rule off.
  int next = s < t ? std::max(50, s) : std::max(50, static_cast<int>(t));
  if (next < u) {
    lp->luinterval = next;
    if (lpfactor<T>(lp)) lpfactor<T>(lp)->updatelimit = next;
  }
}

#define TVK_INSTANTIATE(T)                              \
  template int updatebasis<T>(LpWork *, WorkCounter *); \
  template int basischangecore<T>(LpWork *, WorkCounter *); \
  template void renumberbasis<T>(LpWork *, LuFactorT<T> *); \
  template void lowerupdatelimit<T>(LpWork *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
