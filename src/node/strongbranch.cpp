// The state strong branching starts from: a relaxation whose working record
// holds an optimal basis with a freshly factorised basis matrix (no update
// etas), since every trial restores the factor by copying it back. The
// relaxation of a node is brought to that state here, and re-read into the
// node when that took a re-solve.
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/locale.h"
#include "env/log.h"
#include "env/quality.h"
#include "lp/lpview.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "lp/sopt.h"
#include "lp/variants.h"
#include "mip/mipwork.h"
#include "mip/relaxlp.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/wsquery.h"
#include "node/branch.h"
#include "node/node.h"
#include "node/strongbranch.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

int lpreadyforsb(const Model *model) {
  const LpWork *lp = model ? model->lpwork : nullptr;
  if (!lp || lp->status != model->status) return 0;
  if (!lphasdualpricing(lp) && !lpqplayout(lp)) return 0;
  if (lp->status != TVK_OPTIMAL || !lphasfactor(lp)) return 0;
  return getfactorupdates(lp) == 0 ? 1 : 0;
}

namespace {

// Outcomes of the fresh-factor loop.
enum FreshOutcome { FRESH_READY, FRESH_GAVEUP, FRESH_INFEASIBLE, FRESH_NUMERIC, FRESH_OTHER };

// Re-solves the relaxation warm with a refactorisation at the end of each
// solve until its factor is fresh: at most six solves. *iterated tells
// whether a solve made iterations or a retry was needed.
int freshfactor(Model *lp, WorkCounter *counter, int *outcome, bool *iterated) {
  Env *env = lp->env;
  int savedend = env->TORV_PAR_SIMPLEXENDFAC;
  env->TORV_PAR_SIMPLEXENDFAC = 1;
  *iterated = false;
  int rc = 0;
  *outcome = FRESH_OTHER;
  for (int tries = 6;;) {
    rc = isqp(lp) ? resolvefrombasis(lp, 1, nullptr, nullptr, counter)
                  : runsimplex(lp, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, counter);
    if (rc) break;
    if (lp->status != TVK_OPTIMAL) {
      if (lp->status == TVK_INFEASIBLE || lp->status == TVK_CUTOFF) *outcome = FRESH_INFEASIBLE;
      else if (lp->status == TVK_NUMERIC || lp->status == TVK_UNBOUNDED) *outcome = FRESH_NUMERIC;
      break;
    }
    const LpWork *w = lp->lpwork;
    if (w && (lphasdualpricing(w) || lpqplayout(w)) && getfactorupdates(w) == 0) {
      if (w->runiters != 0) *iterated = true;
      *outcome = FRESH_READY;
      break;
    }
    if (--tries == 0) {
      *outcome = FRESH_GAVEUP;
      break;
    }
    *iterated = true;
  }
  env->TORV_PAR_SIMPLEXENDFAC = savedend;
  return rc;
}

// The unscaled check of a re-read node that looks integral: a point that
// violates the MIP's own rows by more than ten times the feasibility
// tolerance is solved again without scaling.
int unscaledcheck(NodeHandle *node, Model *lp, int *status, WorkCounter *counter) {
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  const NodeLpResult *r = d->lpresult;
  Env *env = lp->env;
  if (!r || !r->x || r->nfrac > 0 || r->nsosviol > 0 || r->nbilinviol > 0 || r->nnlviol > 0) return 0;
  const LpWork *w = lp->lpwork;
  if (!w || w->exactnorm == 1 || mip->model->env->TORV_PAR_UNSCALEDVIO == 0) return 0;
  if (env->ScaleFlag == 0 || !w->colscale) return 0;
  double v = 0.0;
  if (int rc = maxsolvio(mip->model, r->x, 0, &v, nullptr, 0)) return rc;
  if (!(v > 10.0 * env->FeasibilityTol)) return 0;
  int savedscale = env->ScaleFlag;
  env->ScaleFlag = 0;
  int rc = unscalemodel(lp, 0);
  if (!rc) rc = runsimplex(lp, env->Method, d->colstat, d->rowstat, nullptr, nullptr, nullptr, nullptr, counter);
  env->ScaleFlag = savedscale;
  if (rc) return rc;
  if (lp->status == TVK_INFEASIBLE || lp->status == TVK_CUTOFF) {
    setnodestatus(mipenv(mip), node, NODE_INFEASIBLE);
    *status = -1;
  } else if (lp->status == TVK_OPTIMAL) {
    if (!lpreadyforsb(lp)) *status = 2;
    return readrelaxsol(lp, node, counter);
  } else {
    *status = 3;
  }
  return 0;
}

}  // namespace

int preparesbrelax(NodeHandle *node, Model *lp, int *status, int keepbasis, WorkCounter *counter) {
  Env *env = lp->env;
  int savedsift = env->Sifting, savedrcfix = env->TORV_PAR_RCFIX;
  env->Sifting = 0;
  if (env->TORV_PAR_RCFIX > 0) env->TORV_PAR_RCFIX = 1;
  int st = 0, rc = 0;
  auto done = [&](int code) {
    env->Sifting = savedsift;
    env->TORV_PAR_RCFIX = savedrcfix;
    if (status) *status = st;
    return code;
  };
  if (lp->workpdata) {
    freeproblemdata(env, &lp->workpdata);
    freelpwork(env, &lp->lpwork);
  }
  if ((rc = applypendingchanges(lp))) return done(rc);
  if (lpreadyforsb(lp)) return done(0);
  int outcome = FRESH_OTHER;
  bool iterated = false;
  if ((rc = freshfactor(lp, counter, &outcome, &iterated))) {
    st = iterated ? 1 : 0;
    return done(rc);
  }
  switch (outcome) {
    case FRESH_INFEASIBLE:
      if (node) setnodestatus(env, node, NODE_INFEASIBLE);
      logprintf(env, "Warning: relaxation becomes infeasible in strong branch.\n");
      st = -1;
      return done(0);
    case FRESH_NUMERIC:
      logprintf(env, "Warning: numeric error in strong branch.\n");
      st = 3;
      return done(0);
    case FRESH_GAVEUP:
      st = 2;
      break;
    case FRESH_READY:
      st = iterated ? 1 : 0;
      break;
    default:
      st = 3;
      return done(0);
  }
  if (!node || st == 0) return done(0);
  if ((rc = readrelaxsol(lp, node, counter))) return done(rc);
  if ((rc = unscaledcheck(node, lp, &st, counter))) return done(rc);
  if (st == -1 || st == 3) return done(0);
  if (!keepbasis) rc = packnodebasis(node);
  return done(rc);
}

namespace {

// The host's arguments: count valid column indices and arrays of count
// entries; nothing is written before they are checked.
int checkcandidates(const Model *model, int count, const int *candidates, const double *down, const double *up) {
  if (count < 0) return TVK_ERROR_INVALID_ARGUMENT;
  if (count == 0) return 0;
  if (!candidates || !down || !up) return TVK_ERROR_NULL_ARGUMENT;
  int n = model->pdata ? model->pdata->numvars : 0;
  for (int i = 0; i < count; i++)
    if (candidates[i] < 0 || candidates[i] >= n) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  return 0;
}

// The relaxation brought to an optimal basis with a fresh factor without
// iterations; *ready false with *status 1 when that does not hold.
int readyforsb(Model *model, WorkCounter *counter, bool *ready, int *status) {
  *ready = true;
  if (lpreadyforsb(model)) return 0;
  *ready = false;
  Env *env = model->env;
  int outcome = FRESH_OTHER;
  bool iterated = false;
  if (int rc = freshfactor(model, counter, &outcome, &iterated)) {
    *status = iterated ? 1 : 0;
    return rc;
  }
  *status = 1;
  if (outcome == FRESH_INFEASIBLE) logprintf(env, "Warning: relaxation becomes infeasible in strong branch.\n");
  else if (outcome == FRESH_NUMERIC) logprintf(env, "Warning: numeric error in strong branch.\n");
  else if (outcome == FRESH_READY && !iterated) *ready = true, *status = 0;
  return 0;
}

}  // namespace

int strongbranch(Model *model, int count, const int *candidates, double *downbounds, double *upbounds, int *status) {
  Env *env = model->env;
  WorkCounter counter;
  workcounterinit(&counter, 1);
  if (model->remote > 0) return TVK_ERROR_NOT_SUPPORTED;
  bool maximise = model->pdata && model->pdata->modelsense == -1;
  SavedLocale locale{};
  if (int rc = setclocale(env, &locale)) {
    *status = maximise ? -1 : 0;
    restorelocale(&locale);
    return rc;
  }
  int busy = env->busy;
  env->busy = 1;
  beginsolve(model, &counter);
  char *types = nullptr;
  auto done = [&](int rc) {
    envfreep(env, &types);
    endsolve(model, &counter);
    restorelocale(&locale);
    env->busy = busy;
    return rc;
  };
  if (maximise) {
    *status = -1;
    return done(0);
  }
  double z = 0;
  bool ready = false;
  if (int rc = readyforsb(model, &counter, &ready, status)) return done(rc);
  if (!ready) return done(0);
  if (TVKgetdblattr(reinterpret_cast<TVKmodel *>(model), "ObjVal", &z)) z = -1e100;
  int n = model->pdata ? model->pdata->numvars : 0;
  if (n > 0) {
    types = envalloc<char>(env, static_cast<size_t>(n));
    if (!types) {
      *status = 0;
      return done(TVK_ERROR_OUT_OF_MEMORY);
    }
    for (int j = 0; j < n; j++) types[j] = 'I';
  }
  double iterations = 0;
  if (int rc = strongbranchvars(model, nullptr, count, 1, candidates, types, 2000000000, downbounds, 1e100, upbounds,
                                &iterations, &counter)) {
    *status = 0;
    return done(rc);
  }
  for (int i = 0; i < count; i++) {
    downbounds[i] = std::max(downbounds[i], z);
    upbounds[i] = std::max(upbounds[i], z);
  }
  *status = 0;
  return done(0);
}

}  // namespace tvk

TVK_API int TVKstrongbranch(TVKmodel *handle, int count, const int *candidates, double *downbounds, double *upbounds,
                            int *status) {
  using namespace tvk;
  Model *model = reinterpret_cast<Model *>(handle);
  int rc = validatemodel(model, 1);
  if (rc) return rc;
  clearerror(model->env);
  if (!status) rc = TVK_ERROR_NULL_ARGUMENT;
  else *status = 0;
  if (!rc) rc = checkcandidates(model, count, candidates, downbounds, upbounds);
  if (!rc) rc = strongbranch(model, count, candidates, downbounds, upbounds, status);
  if (rc) setmodelerrortext(model, rc);
  return rc;
}
