// Guide solutions: while a search has no incumbent it keeps the best
// candidate point found so far, ranked by its distance from feasibility,
// as a start for the heuristics.
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "mip/mipwork.h"
#include "mip/relax.h"
#include "mip/workerctx.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/presolve.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// The MIP record of the search running on the model, through the call in
// progress of its environment; null outside a search.
MipWork *modelmip(Model *model) {
  const CallbackData *cb = model && model->env ? model->env->cbdata : nullptr;
  return cb ? cb->solver : nullptr;
}

// A current record, when set, takes precedence over the record of the call, even if only the
// latter holds a guide. Null covers both no search and no guide yet, so a caller that gets a
// record may read its guide unchecked.
MipWork *guiderecord(Model *model) {
  MipWork *mip = modelmip(model);
  if (!mip) return nullptr;
  MipWork *cur = mip->current ? mip->current : mip;
  return cur->guide ? cur : nullptr;
}

struct GuideSlot {
  double **vector;
  double *objective;
  int32_t *rank;
};

// The slot points into the worker or the record itself, so writing through it changes the owner in
// place. The worker's fields serve only in a parallel search; otherwise the record's are used even
// when a worker is passed.
GuideSlot slotof(MipWork *mip, WorkerContext *worker) {
  if (worker && isparallelsearch(mip)) return {&worker->guide, &worker->guideobj, &worker->guiderank};
  return {&mip->guide, &mip->guideobj, &mip->guiderank};
}

int columns(const MipWork *mip) { return mip->model->pdata->numvars; }

// Copies a guide into a slot, allocating its vector when absent.
int storeguide(Env *env, int n, GuideSlot s, const double *x, int rank, double objective) {
  // The vector is allocated once and overwritten by later guides. If allocation fails, objective
  // and rank keep their old values.
  if (!*s.vector && n > 0) {
    *s.vector = envalloc<double>(env, static_cast<size_t>(n));
    if (!*s.vector) return TVK_ERROR_OUT_OF_MEMORY;
  }
  if (n > 0) std::memcpy(*s.vector, x, sizeof(double) * static_cast<size_t>(n));
  *s.objective = objective;
  *s.rank = rank;
  return 0;
}

}  // namespace

int hasguidesol(Model *model) { return guiderecord(model) ? 1 : 0; }

int getguidesolrank(Model *model) {
  MipWork *cur = guiderecord(model);
  return cur ? cur->guiderank : NO_GUIDE_RANK;
}

int getguidesol(Env *env, Model *model, double *x, int *found) {
  *found = 0;
  MipWork *mip = modelmip(model);
  MipWork *cur = guiderecord(model);
  if (!cur) return 0;
  const double *g = cur->guide;
  double *mapped = nullptr;
  // A guide held by a current record is first mapped to the columns of mip, then by uncrushsol to
  // those of the model.
  if (cur != mip) {
    mapped = envalloc<double>(env, static_cast<size_t>(columns(mip)) + 1);
    if (!mapped) return TVK_ERROR_OUT_OF_MEMORY;
    if (int rc = uncrushmipsol(cur, g, mapped)) {
      envfree(env, mapped);
      return rc;
    }
    g = mapped;
  }
  // The buffer must live until uncrushsol has read it through g. The guard takes over only here,
  // so a failed mapping above frees it by hand.
  EnvGuard guard(env, mapped);
  if (int rc = uncrushsol(model, g, x, model->pdata->numvars)) return rc;
  *found = 1;
  return 0;
}

void getguideslot(MipWork *mip, WorkerContext *worker, double **vector, double *objective, int *rank) {
  GuideSlot s = slotof(mip, worker);
  if (vector) *vector = *s.vector;
  if (objective) *objective = *s.objective;
  if (rank) *rank = *s.rank;
}

int setguidesol(Env *env, MipWork *mip, WorkerContext *worker, const double *x, int rank, double objective) {
  if (hasincumbent(mip)) return 0;
  GuideSlot s = slotof(mip, worker);
  // A lower rank is better and a tie goes to the newcomer: against a stored rank of 3, a point of
  // rank 3 replaces the guide and one of rank 4 is dropped.
  if (*s.vector && *s.rank < rank) return 0;
  // 1e101 marks an objective the caller left open. It is evaluated after the rank test, so a
  // rejected point costs no evaluation.
  if (objective == 1e101)
    if (int rc = evalobj(mip->model, x, &objective)) return rc;
  return storeguide(env, columns(mip), s, x, rank, objective);
}

int takeguidefromrecord(Env *env, MipWork *mip, WorkerContext *worker) {
  if (!mip->guide) return 0;
  // Unlike in setguidesol, a tie keeps what the worker already has and saves the copy.
  if (worker->guide && mip->guiderank >= worker->guiderank) return 0;
  return storeguide(env, columns(mip), {&worker->guide, &worker->guideobj, &worker->guiderank}, mip->guide,
                    mip->guiderank, mip->guideobj);
}

// The opposite direction of takeguidefromrecord, with the same tie rule; the worker keeps its own
// guide after the copy.
int mergeworkerguide(Env *env, MipWork *mip, WorkerContext *worker) {
  if (!worker->guide) return 0;
  if (mip->guide && worker->guiderank >= mip->guiderank) return 0;
  return storeguide(env, columns(mip), {&mip->guide, &mip->guideobj, &mip->guiderank}, worker->guide,
                    worker->guiderank, worker->guideobj);
}

}  // namespace tvk
