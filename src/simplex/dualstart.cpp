// The start of a dual simplex run: the dual pricing record and its mode,
// the pricing rule, the start basis, and the free columns driven into the
// basis before the loop, which then begins with a refactorisation.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/limits.h"
#include "env/log.h"
#include "lp/basishelp.h"
#include "lp/lpservices.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "lp/simplexlog.h"
#include "model/callback.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "runtime/malloc.h"
#include "simplex/dualwork.h"
#include "simplex/primal.h"
#include "torvek_c.h"

namespace tvk {

namespace {

template <class T> void freerecord(Env *env, DualPricingT<T> *&p) {
  if (!p) return;
  envfreearray(env, p->shift);
  envfreearray(env, p->weight);
  envfreearray(env, p->candlist);
  envfreearray(env, p->score);
  envfreearray(env, p->ratio);
  envfreearray(env, p->rowdensity);
  envfreearray(env, p->colweight);
  envfreearray(env, p->breakidx);
  envfreearray(env, p->slope);
  envfreearray(env, p->order);
  envfreearray(env, p->picked);
  envfreearray(env, p->popcharge);
  envfreearray(env, p->newlisted);
  envfreep(env, &p);
}

template <class T> bool need(Env *env, T *&a, size_t n, bool zero) {
  if (a) return true;
  a = zero ? envzalloc<T>(env, n) : envalloc<T>(env, n);
  return a != nullptr;
}

// The arrays of the record and of the working record the dual needs.
template <class T> int allocarrays(LpWork *lp) {
  Env *env = dualenv(lp);
  DualPricingT<T> *p = dpr<T>(lp);
  size_t n = lp->n, m = lp->m, nm = n + m + 1, mm = m + 1;
  // A fresh weight array holds the neutral weight 1: the pricing-rule
  // switch scans the weights after the first refactorisation, which can
  // come before any rule has set them. The shifts are cleared below on
  // every call, so a fresh array needs no zeroing of its own.
  bool freshweights = !p->weight;
  bool ok = need(env, p->weight, mm, false) && need(env, p->candlist, mm, false) && need(env, p->score, mm, true) &&
            need(env, p->shift, nm, false) && need(env, p->ratio, nm, false) && need(env, p->slope, nm, false) &&
            need(env, p->breakidx, 2 * nm, false) && need(env, p->order, nm, false) &&
            need(env, p->picked, nm, false) && need(env, p->popcharge, nm, false) && need(env, lp->rowstate, mm, true) &&
            need(env, lp->rejectedrows, mm, false) && need(env, lp->refframe, nm, true) &&
            need(env, lp->markwork, nm, true) && need(env, p->newlisted, mm, false);
  if (!ok) return TVK_ERROR_OUT_OF_MEMORY;
  p->nnewlisted = -1;
  if (freshweights)
    for (size_t i = 0; i < mm; i++) p->weight[i] = T(1);
  for (size_t j = 0; j < nm; j++) p->shift[j] = 0;
  return 0;
}

// NormAdjust: full pricing and the length weights of the score.
template <class T> int pricingvariant(LpWork *lp, bool given) {
  Env *env = dualenv(lp);
  DualPricingT<T> *p = dpr<T>(lp);
  int m = lp->m, n = lp->n;
  double nnz = static_cast<double>(lp->nnz);
  int adjust = env ? env->NormAdjust : -1;
  int full, lengths;
  switch (adjust) {
    case 0: full = 1, lengths = 0; break;
    case 1: full = 0, lengths = 0; break;
    case 2: full = 1, lengths = 1; break;
    case 3: full = 0, lengths = 1; break;
    default: {
      const ProblemData *pd = currentpdata(lp->model);
      if (!pd || pd->scaleword != 4) {
        lengths = m >= 100 && n >= 100 && !(nnz > 20.0 * n && m * nnz > 10.0 * n * n) ? 1 : 0;
        full = given || (m > 10000 && n > 100.0 * m) ? 1 : 0;
      } else {
        full = given ? 1 : (m > std::max(10000.0, n / 20.0) ? 1 : 0);
        lengths = n > 299999 ? 1 : 0;
      }
    }
  }
  p->fullmode = full;
  LuFactorT<T> *f = fac<T>(lp);
  if (full) {
    int lim = std::max(20, static_cast<int>(std::floor(std::pow(static_cast<double>(m), 0.65))));
    if (lim < f->updatelimit) f->updatelimit = lim;
  }
  if (!lengths) {
    envfreep(env, &p->rowdensity);
    envfreep(env, &p->colweight);
    p->scoremode = 0;
    return 0;
  }
  p->scoremode = -1;
  if (!p->rowdensity && !p->colweight) {
    p->rowdensity = envalloc<double>(env, static_cast<size_t>(m) + 1);
    p->colweight = envalloc<double>(env, static_cast<size_t>(n) + m + 1);
    if (!p->rowdensity || !p->colweight) return TVK_ERROR_OUT_OF_MEMORY;
    double avg = n > 0 ? nnz / n : 0;
    for (int j = 0; j < n + m; j++) p->colweight[j] = n == 0 ? 2.0 : (j < n ? lp->collen[j] + avg : 1 + avg);
  }
  return 0;
}

template <class T> void pricingrule(LpWork *lp, bool given) {
  DualPricingT<T> *p = dpr<T>(lp);
  lp->pricemode = lp->pricing < 0 ? 1 : lp->pricing;
  p->keepse = 0;
  if (!given) return;
  int m = lp->m, n = lp->n;
  if ((lp->pricing < 0 || lp->pricing == 1) && !hasvaliddualnorms(lp->model)) {
    if (lp->exactnorm == -1 && n > 100.0 * m && n > 0.1 * m * static_cast<double>(m)) p->keepse = 1;
    else if (lp->exactnorm <= 0) lp->pricemode = 3;
  } else if (lp->exactnorm > 0 && lp->normscarried == 0 && !hasvaliddualnorms(lp->model)) {
    lp->exactnorm = 0;
  }
}

// updatebasis until it stops asking to be called again; false when the
// caller must stop (a code in *rc, or a status below -999).
template <class T> bool changebasis(LpWork *lp, WorkCounter *work, int *rc) {
  int r;
  while ((r = updatebasis<T>(lp, work)) == 1) {
  }
  *rc = r > 1 ? r : 0;
  return r <= 1 && lp->status > -1000;
}

template <class T> void freelog(LpWork *lp, WorkCounter *work) {
  logsimplexline(lp, LOG_FREEPHASE, 0, work, lp->itercount + lp->runiters, lp->objsense * lp->dualobj, 0, 0);
}

// The callback and the limits before a pivot; false when the step ends.
bool limitsok(LpWork *lp, WorkCounter *work, int *rc) {
  Env *env = dualenv(lp);
  if (env && env->callback && !env->intcallback) {
    int r = invokecb(env, nullptr, 2, nullptr, 0, work ? &work->work : nullptr);
    if (r) {
      *rc = r;
      return false;
    }
  }
  int s = env ? checklimits(env, work) : 0;
  if (!s) s = checksimplexlimits(lp, work);
  if (s) {
    lp->status = s;
    return false;
  }
  return true;
}

// Pivots free column j in at the basis position of largest |alpha| among
// those whose variable has a finite lower bound; false when none reaches
// the threshold.
template <class T> bool pivotfree(LpWork *lp, int j, double threshold, WorkCounter *work, int *rc) {
  LuFactorT<T> *f = fac<T>(lp);
  SimplexVecs<T> &v = lpvecs<T>(lp);
  SparseVecT<T> *col = v.workvec1;
  int c = 0;
  for (int64_t e = lp->colbeg[j]; e < colend(lp, j); e++) {
    col->ind[c] = lp->rowind[e];
    col->val[c] = fromd<T>(lp->val[e]);
    c++;
  }
  col->count = c;
  ftran(f, col, v.pivotcol, 1, work);
  SparseVecT<T> *pc = v.pivotcol;
  int best = -1;
  double ba = 0;
  auto look = [&](int p, T x) {
    if (inflb(lp, f->basishead[p])) return;
    double a = std::fabs(dbl(x));
    if (a > ba) {
      ba = a;
      best = p;
    }
  };
  if (pc->count < 0) {
    for (int p = 0; p < lp->m; p++) look(p, pc->val[p]);
  } else {
    for (int t = 0; t < pc->count; t++) look(pc->ind[t], pc->val[t]);
  }
  if (best < 0 || ba < threshold) return false;
  lp->lb[j] = -lp->infbound;
  lp->ub[j] = lp->infbound;
  int lv = f->basishead[best];
  lp->vstat[lv] = lpfixedrange(lp, lv) ? -4 : -1;
  if (isnonbasicmatvalid(lp->nbrows)) {
    delnonbasicmatcol(lp->nbrows, lp, j);
    if (lv < lp->n && lp->vstat[lv] == -1) addnonbasicmatcol(lp->nbrows, lp, lv, 1.0);
  }
  f->basishead[best] = j;
  lp->vstat[j] = best;
  lp->leaverow = best;
  lp->entercol = j;
  lp->runiters++;
  lp->iterflips++;
  checkrefactorlp<T>(lp, work);
  bool go = changebasis<T>(lp, work, rc);
  bool refactored = lp->refactorreason != 0;
  lp->refactorreason = 0;
  lp->leaverow = lp->entercol = -1;
  double interval = lp->sdispinterval > 0 ? lp->sdispinterval : 100;
  if (lp->iterflips - lp->logmark >= interval && (lp->sdispinterval > 0 || refactored)) {
    lp->logmark += interval;
    freelog<T>(lp, work);
  }
  return go;
}

// The free columns are driven into the basis; 0 or an error code.
template <class T> int freecolumnpivots(LpWork *lp, WorkCounter *work) {
  DualPricingT<T> *p = dpr<T>(lp);
  int n = lp->n, m = lp->m;
  int32_t *list = p->breakidx;
  int k = 0;
  for (int j = 0; j < n; j++) {
    if (lp->vstat[j] < 0 && inflb(lp, j) && infub(lp, j)) {
      lp->vstat[j] = -3;
      list[k++] = j;
    }
  }
  lp->nfreenonbasic = 0;
  if (k == 0) return 0;
  bool warn = false;
  int32_t *guarded = list + k;
  int ng = 0;
  for (int i = 0; i < m; i++) {
    if (!(lp->rhs[i] >= 1e20)) continue;
    if (lp->sense[i] == '=') warn = true;
    else if (lp->vstat[n + i] >= 0) guarded[ng++] = i;
  }
  // The slacks of rows with a huge right-hand side never leave during the
  // step: their lower bounds are lifted and given back afterwards.
  double *savedlb = ng > 0 ? envalloc<double>(dualenv(lp), static_cast<size_t>(ng)) : nullptr;
  if (ng > 0 && !savedlb) return TVK_ERROR_OUT_OF_MEMORY;
  for (int t = 0; t < ng; t++) {
    savedlb[t] = lp->lb[n + guarded[t]];
    lp->lb[n + guarded[t]] = -lp->infbound;
  }
  int rc = 0;
  int savedrule = lp->pricemode;
  lp->rhonorm2 = 0;
  auto finish = [&]() {
    for (int t = 0; t < ng; t++)
      if (lp->vstat[n + guarded[t]] >= 0) lp->lb[n + guarded[t]] = savedlb[t];
    envfree(dualenv(lp), savedlb);
    lp->pricemode = savedrule;
    if (warn) logprintf(dualenv(lp), "Warning: equalities with rhs larger than 1e+20\n");
    return rc;
  };
  if (lp->refactorreason != 0) {
    if (!changebasis<T>(lp, work, &rc)) return finish();
    freelog<T>(lp, work);
    lp->refactorreason = 0;
  }
  int kept = 0;
  for (int t = 0; t < k; t++) {
    if (!limitsok(lp, work, &rc)) return finish();
    int j = list[t];
    if (!pivotfree<T>(lp, j, lp->pivottol, work, &rc)) {
      if (rc || lp->status != 1) return finish();
      if (lp->vstat[j] < 0) list[kept++] = j;
    }
  }
  lp->nfreenonbasic = kept;
  if (kept > 0) {
    lp->refactorreason = 10;
    if (!changebasis<T>(lp, work, &rc)) return finish();
    lp->refactorreason = 0;
    // Row duals of the current basis, then the reduced cost of each kept column.
    LuFactorT<T> *f = fac<T>(lp);
    SimplexVecs<T> &v = lpvecs<T>(lp);
    SparseVecT<T> *cb = v.workvec1, *y = v.workvec2;
    for (int q = 0; q < m; q++) cb->val[q] = fromd<T>(lp->obj[f->basishead[q]]);
    cb->count = -1;
    btran(f, cb, y, work);
    T *yd = v.scratch;
    if (y->count < 0) {
      for (int i = 0; i < m; i++) yd[i] = y->val[i];
    } else {
      for (int i = 0; i < m; i++) yd[i] = 0;
      for (int t = 0; t < y->count; t++) yd[y->ind[t]] = y->val[t];
    }
    int32_t *rest = list;
    for (int t = 0; t < kept; t++) {
      int j = rest[t];
      T d = fromd<T>(lp->obj[j]);
      for (int64_t e = lp->colbeg[j]; e < colend(lp, j); e++) d -= yd[lp->rowind[e]] * fromd<T>(lp->val[e]);
      if (std::fabs(dbl(d)) <= lp->opttol) continue;
      if (!limitsok(lp, work, &rc)) return finish();
      if (pivotfree<T>(lp, j, 0.01 * lp->pivottol, work, &rc)) {
        lp->nfreenonbasic--;
        continue;
      }
      if (rc || lp->status != 1) return finish();
      // The LP is dual infeasible, so it is unbounded when it has a feasible
      // point and infeasible otherwise; the dual cannot tell which, the
      // primal simplex decides (with a ray or a Farkas proof).
      lp->entercol = j;
      djs<T>(lp)[j] = d;
      lp->status = LPS_SWITCH;
      break;
    }
  }
  return finish();
}

}  // namespace

int allocdualpricing(LpWork *lp) {
  Env *env = lpenv(lp);
  if (lp->precision) {
    if (!lp->dualpricingquad) lp->dualpricingquad = envzalloc<DualPricingT<quad>>(env, 1);
    return lp->dualpricingquad ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  }
  if (!lp->dualpricing) lp->dualpricing = envzalloc<DualPricingT<double>>(env, 1);
  return lp->dualpricing ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

void freedualpricing(LpWork *lp) {
  if (!lp) return;
  Env *env = lpenv(lp);
  freerecord(env, lp->dualpricing);
  freerecord(env, lp->dualpricingquad);
}

namespace {

// The steepest-edge weights the primal kept current for this basis; the
// start owns them until they become the weight array or are freed.
template <class T> T *takecarriednorms(LpWork *lp) {
  PrimalPricingT<T> *pp = lpprimalpricing<T>(lp);
  if (lp->exactnorm <= 0 || !pp || !(lp->primdualswitch > 1 || lp->normscarried)) return nullptr;
  T *w = pp->dualnorms;
  pp->dualnorms = nullptr;
  lp->normscarried = 1;
  return w;
}

template <class T> int dualstartrun(Model *model, const int32_t *basisstatus, T *&carried, WorkCounter *work);

}  // namespace

template <class T> int dualstart(Model *model, const int32_t *basisstatus, WorkCounter *work) {
  T *carried = takecarriednorms<T>(model->lpwork);
  int rc = dualstartrun<T>(model, basisstatus, carried, work);
  envfreearray(model->env, carried);
  return rc;
}

namespace {

template <class T> int dualstartrun(Model *model, const int32_t *basisstatus, T *&carried, WorkCounter *work) {
  LpWork *lp = model->lpwork;
  Env *env = model->env;
  bool given = basisstatus != nullptr;
  // 1. Pricing records.
  freeprimalpricing(lp);
  if (int rc = allocdualpricing(lp)) return rc;
  DualPricingT<T> *p = dpr<T>(lp);
  LuFactorT<T> *f = fac<T>(lp);
  // 2. The run state.
  p->ncand = lp->luinterval;
  p->refreshbudget = 20;
  p->ninfeas = 0;
  p->threshold = 0;
  p->avglen = 0;
  p->rownum = p->normnum = 0;
  p->lastrholen = 0;
  lp->pricecursor = 0;
  lp->dualerr = 1e-13;
  lp->objvalid = 0;
  lp->shiftobj = 0;
  lp->enterdown = 0;
  lp->method = 1;
  lp->guardinf = lp->ndualinf = 0;
  lp->objbound = lp->perturbrefobj = -1e100;
  lp->factorwork = 0;
  lp->devexerr = 0;
  lp->nrejected = 0;
  lp->bestrejected = -1;
  lp->bestrejectedval = 0;
  lp->pwratio = env->TORV_PAR_SIMPLEXPWRATIO;
  lp->cycleiter = -1.0;
  lp->cyclecol = -1;
  lp->cycleperiod = 0;
  lp->cyclecount = 0;
  lp->leaverow = lp->entercol = -1;
  lp->logmark = 0;
  lp->infretries = 0;
  if (!(lp->costscale > 1)) lp->costscale = 1;
  // 3. Switch bookkeeping.
  if (lp->primdualswitch > 1) {
    if (lp->perturbation > 1e-7) lp->perturbation = std::max(lp->perturbation / 20, 1e-7);
    lp->perturbrounds = 1000000000;
  } else if (lp->primdualswitch == -1) {
    lp->primdualswitch = 0;
    lp->perturbrounds = 1;
  } else {
    lp->perturbrounds = 1000000000;
  }
  if (lp->nondegenflip == 0 && given) lp->nondegenflip = -1;
  // 5. Early exits.
  if (lp->boundscheckdue && checkbadbounds(lp)) return 0;
  if (lp->restartflag) return 0;
  if (int rc = allocdualpricing(lp)) return rc;
  p = dpr<T>(lp);
  // 6. Full pricing and length weights; carried norms become the weights,
  // which the first refactorisation then renumbers instead of recomputing.
  double itersatstart = lp->runiters;
  bool tookcarried = false;
  if (carried && !p->weight) {
    p->weight = carried;
    carried = nullptr;
    tookcarried = true;
  }
  if (int rc = allocarrays<T>(lp)) return rc;
  if (int rc = pricingvariant<T>(lp, given)) return rc;
  // 7. The nonbasic-row matrix is rebuilt at the end of the start.
  lp->refactorreason = 1;
  if (lp->primdualswitch < 2 || !(isnonbasicmatvalid(lp->nbrows) && getnonbasicmatsign(lp->nbrows) == 1))
    invalidatenonbasicmat(lp->nbrows);
  else
    setnonbasicmatsign(lp->nbrows, lp, 1);
  // 8. The pricing rule.
  pricingrule<T>(lp, given);
  if (tookcarried && lp->pricemode == 1) lp->weightinit = 3;
  // 10. The start basis.
  int aux = 0;
  if (int rc = dualstartbasis<T>(env, lp, lp->m, lp->n, basisstatus, lp->vstat, f->basishead, &f->fresh,
                                 lp->infbound, lp->lb, lp->ub, djs<T>(lp), lp->rowbeg, lp->rowlen, lp->rowcol,
                                 lp->rowval, &aux, work))
    return rc;
  f->slackstart = 0;
  lp->dualflags |= 1;
  if (lp->status != 1) return 0;
  // 11, 12. Free columns into the basis.
  if (int rc = newnonbasicmat(lp, &lp->nbrows)) return rc;
  bool freepivots = !given ? (!aux || lp->weightinit == 2) : lp->weightinit == 2;
  if (!given && !aux) lp->weightinit = 1;
  if (freepivots) {
    if (int rc = freecolumnpivots<T>(lp, work)) return rc;
  }
  // Pivots of the start leave carried norms behind: they are recomputed.
  if (tookcarried && lp->weightinit == 3 && lp->runiters != itersatstart) lp->weightinit = 1;
  // 13. The loop starts with a refactorisation.
  lp->refactorreason = 1;
  if (lp->status != 1) return 0;
  // 14. Pricing rule after the free-column pivots, stored norms.
  if (lp->runiters > 0 && (given || lp->runiters > 0.3 * lp->m + 100) && lp->pricemode == 1 && !p->keepse &&
      lp->exactnorm <= 0)
    lp->pricemode = 3;
  if (given && lp->weightinit == 2 && lp->pricemode == 1 && !p->keepse && hasvaliddualnorms(model)) {
    const WarmStart *ws = model->warmstart;
    for (int q = 0; q < lp->m; q++) p->weight[q] = fromd<T>(ws->dualnorms[f->basishead[q]]);
    lp->weightinit = 3;
  }
  // 15. Finish.
  if (model->warmstart) invalidatewarmstart(env, model->warmstart);
  if (!isnonbasicmatvalid(lp->nbrows)) fillnonbasicmat(lp->nbrows, lp, 1, work);
  if (lp->pricemode > 1)
    for (int j = 0; j < lp->n + lp->m; j++) lp->refframe[j] = lp->vstat[j] < 0 ? 1 : 0;
  addwork(lp, work, 2.0 * static_cast<double>(lp->nnz));
  return 0;
}

}  // namespace

template int dualstart<double>(Model *, const int32_t *, WorkCounter *);
template int dualstart<quad>(Model *, const int32_t *, WorkCounter *);

}  // namespace tvk
