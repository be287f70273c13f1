// Starts, saved bases, restarts after numerical trouble, objective
// rescaling and the unscaled check of an optimal solution, on the LP
// working record.
#include "lp/lpservices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "factor/factor.h"
#include "lp/lpquality.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "lp/variants.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/wsquery.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int RESTART_REFUSED = 100001;

void copystatus(const LpWork *lp, int32_t *to, const int32_t *from) {
  std::memcpy(to, from, sizeof(int32_t) * (static_cast<size_t>(lp->n) + static_cast<size_t>(lp->m)));
}

void savepieces(LpWork *lp, bool freshplacement) {
  PwlWork *p = lp->pwlwork;
  if (!p) return;
  for (int j = 0; j < lp->n; j++) p->savedpiece[j] = p->piece[j];
  if (freshplacement) p->piecemode = -1;
}

// The run starts afresh: iterations so far are kept in itercount, the run
// state and the counters of the loops go back to their set-up values.
void resetrun(LpWork *lp, bool pivottol) {
  double tiny = lp->pivottiny;
  // The basis recoveries of this solve stay counted across its restarts:
  // the pivot ladder stops asking for one after six, and a count that
  // started again at every restart let a pivot on which the row and the
  // column never agree restore the same basis for ever.
  int recoveries = lp->recoverycount;
  lp->itercount += lp->runiters;
  resetlprun(lp);
  lp->recoverycount = recoveries;
  if (!pivottol) lp->pivottiny = tiny;
  invalidatenonbasicmat(lp->nbrows);
}

// The row-wise copy of the matrix follows a change of the factors: each
// entry a(i, k) is multiplied by (c_k r_i) raised to power (+1 or -1).
void rescalerowcopy(LpWork *lp, const double *c, const double *r, bool divide) {
  if (!c || !r || !lp->rowval || !lp->rowbeg) return;
  for (int i = 0; i < lp->m; i++) {
    for (int64_t k = lp->rowbeg[i]; k < lp->rowbeg[i] + lp->rowlen[i]; k++) {
      double f = c[lp->rowcol[k]] * r[i];
      lp->rowval[k] = divide ? lp->rowval[k] / f : lp->rowval[k] * f;
    }
  }
}

// The test of one value against a column's or slack's bounds; -1, -2 or 0
// (inside).
int32_t atbound(const LpWork *lp, int k, double v) {
  if (std::fabs(v - lp->lb[k]) < lp->feastol) return -1;
  if (std::fabs(v - lp->ub[k]) < lp->feastol) return -2;
  return 0;
}

}  // namespace

int installstart(LpWork *lp, const int *cstat, const int *rstat, double *x, double *slack) {
  if (!cstat || !rstat) return 0;
  Env *env = lpenv(lp);
  int n = lp->n, m = lp->m;
  bool scale = lp->crossphase == 0;
  for (int j = 0; j < n; j++) lp->vstat[j] = cstat[j];
  for (int i = 0; i < m; i++) lp->vstat[n + i] = rstat[i];
  invalidatenonbasicmat(lp->nbrows);
  const ProblemData *pd = lp->model ? lp->model->pdata : nullptr;
  bool flips = pd && pd->colflipped == 1 && pd->boundstate;
  double *xs = x;
  double *copy = nullptr;
  if (flips) {
    for (int j = 0; j < n; j++)
      if (pd->boundstate[j] == 1 && lp->vstat[j] == -2) lp->vstat[j] = -1;
    if (x && n > 0) {
      copy = envalloc<double>(env, static_cast<size_t>(n));
      if (!copy) return TVK_ERROR_OUT_OF_MEMORY;
      for (int j = 0; j < n; j++) copy[j] = pd->boundstate[j] == 1 ? -x[j] : x[j];
      xs = copy;
    }
  }
  // Without values a nonbasic status is read against the bounds the record
  // has now, which a carried basis may predate: a code for an infinite
  // bound, or the code of a free variable for one that has a finite bound,
  // goes to a finite bound.
  for (int k = 0; !x && k < n + m; k++) {
    int32_t s = lp->vstat[k];
    bool lo = lp->lb[k] > -lp->infbound, up = lp->ub[k] < lp->infbound;
    if ((s == -1 && !lo) || (s == -2 && !up) || (s == -3 && (lo || up))) lp->vstat[k] = lo ? -1 : (up ? -2 : -3);
  }
  int count = 0;
  for (int j = 0; xs && j < n; j++) {
    if (scale && lp->colscale) xs[j] /= lp->colscale[j];
    if (lp->vstat[j] >= 0) continue;
    double v = xs[j];
    int32_t b = atbound(lp, j, v);
    if (lpfixedrange(lp, j)) {
      lp->vstat[j] = -4;
    } else if (b) {
      lp->vstat[j] = b;
    } else if (lp->collen[j] > 0 || std::fabs(lp->obj[j]) > lp->opttol) {
      lp->vstat[j] = -3;
      if (std::fabs(v) > 1e-13) lp->superlist[count++] = j;
    }
  }
  for (int i = 0; slack && i < m; i++) {
    int k = n + i;
    if (scale && lp->rowscale) slack[i] *= lp->rowscale[i];
    if (lp->vstat[k] >= 0) continue;
    if (lpfixedrange(lp, k)) {
      lp->vstat[k] = -4;
    } else if (std::fabs(slack[i] - lp->lb[k]) < lp->feastol) {
      lp->vstat[k] = -1;
    } else {
      lp->vstat[k] = -3;
      lp->superlist[count++] = k;
    }
  }
  lp->nsuper = count;
  int rc = 0;
  if (count > 0) {
    envfreep(env, &lp->superidx);
    envfreep(env, &lp->superval);
    lp->superidx = envalloc<int32_t>(env, static_cast<size_t>(count));
    lp->superval = envalloc<double>(env, static_cast<size_t>(count));
    bool ok = lp->superidx && lp->superval;
    for (int t = 0; t < count; t++) {
      int k = lp->superlist[t];
      lp->superlist[t] = 0;
      if (!ok) continue;
      lp->superidx[t] = k;
      lp->superval[t] = k < n ? xs[k] : slack[k - n];
    }
    if (!ok) {
      envfreep(env, &lp->superidx);
      envfreep(env, &lp->superval);
      lp->nsuper = 0;
      rc = TVK_ERROR_OUT_OF_MEMORY;
    }
  }
  envfree(env, copy);
  if (rc) return rc;
  setslackstart(lp, 0);
  return 0;
}

void savebasisstatus(LpWork *lp, int flag) {
  double inf = flag == 0 ? lp->primalinf : lp->dualinf;
  int rank = inf <= 0 ? 2 : 1;
  int pending = flag == 0 ? lp->nsuper : lp->ndualsuper;
  if (lp->troublecount > 4 || lp->ntmpfix != 0 || pending != 0 || lp->savedrank > rank) return;
  copystatus(lp, lp->savedvstat, lp->vstat);
  lp->savedby = flag;
  lp->savedrank = rank;
  savepieces(lp, false);
}

int restartrun(LpWork *lp, int *method) {
  Env *env = lpenv(lp);
  int m0 = method ? *method : -1;
  if (lp->exactnorm > 0) lp->exactnorm = 0;
  lp->normreset = 0;
  bool remedy = true;
  if (lp->itercount + lp->runiters == 0) {
    if (lp->warmbasis == 1) return RESTART_REFUSED;
    if (lp->warmbasis == 2) {
      setslackstart(lp, 1);
      remedy = false;
    }
  }
  if (remedy && !rescalebig(lp)) {
    if (lp->savedrank > 2 && lp->opttol < 0.001 && lp->feastol < 0.001) {
      m0 = lp->savedby == 0 ? 1 : 0;
    } else if (lp->precision == 0 && env && env->Quad == -1) {
      if (int rc = switchtoquad(lp)) return rc;
    }
  }
  bool choose = true;
  if (lp->troublecount == 3) {
    setslackstart(lp, 1);
    lp->perturbation = lp->perturbvalue = env->PerturbValue;
    lp->feastol = env->FeasibilityTol;
    lp->opttol = env->OptimalityTol;
  } else if (lp->runiters > 0 && lp->savedrank >= 1) {
    setslackstart(lp, 0);
    copystatus(lp, lp->vstat, lp->savedvstat);
    if (PwlWork *p = lp->pwlwork) {
      for (int j = 0; j < lp->n; j++)
        if (p->npieces[j] > 0 && p->savedpiece[j] != p->piece[j]) setpwlpiece(lp, j, p->savedpiece[j]);
    }
    if (lp->savedrank == 2) {
      lp->recheck = 1;
      if (method) *method = lp->savedby;
      choose = false;
    }
  }
  if (choose && method) {
    if (lp->savedrank > 2) {
      lp->savedrank = 0;
      *method = m0;
    } else {
      *method = lp->savedrank <= 0 ? m0 : lp->savedby;
    }
  }
  resetrun(lp, true);
  return 0;
}

int rescalebig(LpWork *lp) {
  if (!lp->colscale || !lp->rowscale) return 0;
  double big = 0.0;
  for (int j = 0; j < lp->n; j++)
    if (lp->vstat[j] >= 0) big = std::max(big, std::fabs(lp->obj[j]));
  if (big <= 1e8) return 0;
  double f = std::ldexp(1.0, -std::ilogb(big / 5e6));
  for (int j = 0; j < lp->n; j++) lp->obj[j] *= f;
  lp->objscale *= f;
  if (lp->model) {
    ProblemData *pd = currentpdata(lp->model);
    if (pd) pd->objscale *= f;
  }
  return 1;
}

int checkunscaled(Model *model, int *method, int *resolve) {
  *method = 0;
  *resolve = 0;
  Env *env = model->env;
  LpWork *lp = model->lpwork;
  int mode = env->TORV_PAR_UNSCALEDVIO;
  if (mode == 0 || mode < -1 || model->dualpdata || !lp || !lp->colscale) return 0;
  const SolQuality *q = model->solquality;
  int r = measuresolution(model);
  if (!q) return r;
  // Measures the record cannot give (no primal values of its own, duals it
  // cannot read) are no failure of the solve; those it gave are judged.
  if (r == TVK_ERROR_DATA_NOT_AVAILABLE || r == TVK_ERROR_NOT_SUPPORTED) r = 0;
  double primal = std::max(q->boundvio, q->constrvio);
  if (primal <= env->FeasibilityTol && q->dualvio < env->OptimalityTol) return r;
  if (mode == -1 && (q->constrresidual > 10 * env->FeasibilityTol || q->dualresidual > 10 * env->OptimalityTol))
    return r;
  *resolve = 1;
  *method = primal > env->FeasibilityTol ? 1 : 0;
  unscalelpwork(model);
  if (mode == -1) {
    double it = lp->itercount;
    double more = 0.2 * std::max(it, lp->m + std::floor(lp->n / 3.0));
    lp->iterlimit = std::min(it + more, env->IterationLimit);
  }
  return r;
}

void unscalelpwork(Model *model) {
  LpWork *lp = model->lpwork;
  copystatus(lp, lp->savedvstat, lp->vstat);
  savepieces(lp, true);
  resetrun(lp, false);
  lp->recheck = 1;
  lp->troublecount = 5;
  if (!lp->colscale) return;
  rescalerowcopy(lp, lp->colscale, lp->rowscale, true);
  (void)unscalemodel(model, 2);
  lp->colscale = lp->rowscale = nullptr;
  lp->objscale = 1.0;
}

int rescalelpwork(Model *model) {
  if (int rc = scalemodel(model, 1)) return rc;
  LpWork *lp = model->lpwork;
  const ProblemData *pd = model->pdata;
  lp->objscale = pd->colscale ? pd->objscale : 1.0;
  lp->colscale = pd->colscale;
  lp->rowscale = pd->rowscale;
  rescalerowcopy(lp, lp->colscale, lp->rowscale, false);
  restoresavedbasis(lp);
  return 0;
}

void restoresavedbasis(LpWork *lp) {
  copystatus(lp, lp->vstat, lp->savedvstat);
  savepieces(lp, true);
  lp->iterlimit = lpenv(lp)->IterationLimit;
  resetrun(lp, true);
  lp->recheck = 0;
}

}  // namespace tvk
