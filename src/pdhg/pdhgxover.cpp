// Concurrent crossover attempts from intermediate PDHG points: each runs
// in a pool task on its own copy of the model; the first one that ends
// optimal wins and stops the others through the shared done flag.
#include <algorithm>
#include <utility>

#include "barrier/barrier.h"
#include "derived/derived.h"
#include "env/attributes.h"
#include "env/env.h"
#include "lp/lpwork.h"
#include "lp/scale.h"
#include "model/model.h"
#include "model/pdata.h"
#include "torvek_c.h"
#include "pdhg/pdhgwork.h"
#include "runtime/thread.h"

namespace tvk {

// The termination link of env that obeys the crossover's done flag: a link
// that pointed at the environment's own flag is redirected, and put back by
// unlinkstop.
static void linkstop(Env *env, std::atomic<int> *done) {
  for (int k = 2; k >= 1; k--) {
    std::atomic<int> *link = env->termlinks[k].load();
    if (link == &env->termflag || link == nullptr) {
      env->termlinks[k].store(done);
      return;
    }
  }
}

static void unlinkstop(Env *env, std::atomic<int> *done) {
  for (int k = 1; k < 3; k++)
    if (env->termlinks[k].load() == done) env->termlinks[k].store(&env->termflag);
}

int setuppdhgcrossover(Model *model, Model *xtemplate, int savedflag, PdhgWork *w, Mutex mutex) {
  Env *env = model->env;
  w->attempts = 0;
  w->winner = -1;
  w->done.store(0);
  w->savedflag = savedflag;
  w->threshold = env->TORV_PAR_PDHGCROSSOVER;
  w->maxattempts = pdhgcrossoverslots(getthreadcount(env));
  linkstop(env, &w->done);
  for (int k = 0; k < 8; k++) {
    PdhgSlot *s = &w->slots[k];
    s->copy = nullptr;
    s->task = nullptr;
    s->index = k;
    s->done = &w->done;
    s->winner = &w->winner;
    s->mutex = mutex;
    s->error = 0;
  }
  w->xtemplate = xtemplate;
  return 0;
}

void pdhgcrossoverthread(void *arg) {
  auto *s = static_cast<PdhgSlot *>(arg);
  if (s->done->load()) return;
  int rc = barriercrossover(s->copy, &s->counter);
  if (!rc && s->copy->status == 2) {
    lockmutex(s->mutex);
    if (*s->winner == -1) *s->winner = s->index;
    s->done->store(1);
    unlockmutex(s->mutex);
  }
  s->error = rc;
}

int startpdhgcrossover(Model *model, PdhgWork *w, WorkCounter *counter) {
  PdhgSlot *s = &w->slots[w->attempts];
  s->relpres = w->relpres;
  s->reldres = w->reldres;
  s->relgap = w->relgap;
  s->iterations = static_cast<double>(w->iterations);
  Model *copy = nullptr;
  if (int rc = dupmodel(w->xtemplate, nullptr, &copy)) return rc;
  s->copy = copy;
  // The copy takes the scaling of the model, so that the scaled PDHG point
  // is valid for it as it stands.
  if (model->pdata->scaled)
    if (int rc = copyscaling(copy, model, 1)) return rc;
  Env *cenv = copy->env;
  linkstop(cenv, &w->done);
  cenv->Threads = 1;
  cenv->OutputFlag = -1;
  copy->status = model->status;
  if (int rc = storepdhgsol(copy, w)) return rc;
  copy->status = 1;
  workcountercopy(&s->counter, counter);
  s->task = threadpoolsubmit(model->env, pdhgcrossoverthread, s);
  if (!s->task) return TVK_ERROR_OUT_OF_MEMORY;
  w->attempts++;
  double g = std::max(w->relpres, std::max(w->reldres, w->relgap));
  while (w->threshold >= g && w->threshold > 0) w->threshold *= 0.1;
  return 0;
}

int takecrossoverresult(Model *model, Model *copy) {
  std::swap(model->lpwork, copy->lpwork);
  std::swap(model->pdata, copy->pdata);
  std::swap(model->solquality, copy->solquality);
  std::swap(model->interiorsol, copy->interiorsol);
  // The copy's data carry the copy's name and default-name counters.
  ProblemData *mine = model->pdata, *theirs = copy->pdata;
  std::swap(mine->modelname, theirs->modelname);
  std::swap(mine->nextconstrname, theirs->nextconstrname);
  std::swap(mine->nextvarname, theirs->nextvarname);
  mine->scaleword = theirs->scaleword;
  // The model's attributes are bound into the data it gave away, which are
  // freed with the copy: every binding is made again on the data it took.
  freeattrindex(copy);
  freeattrindex(model);
  int rc = buildattrindex(model);
  if (model->lpwork) model->lpwork->model = model;
  model->status = copy->status;
  return rc;
}

// Runs crossover on the final point unless an attempt has won, joins every
// attempt, takes the winner's result, frees the copies and unlinks the stop
// flag. Called on every exit of the run once set up, also after an error
// (then with final 0: no crossover of its own, the attempts are only
// stopped and joined).
int finishpdhgcrossover(Model *model, PdhgWork *w, int final, WorkCounter *counter) {
  if (!w->xtemplate) return 0;
  int rc = 0;
  bool take = false;
  if (final && w->done.load() == 0) {
    // The model's environment obeys done: an attempt that wins meanwhile
    // stops this crossover with status 11.
    rc = barriercrossover(model, counter);
    lockmutex(w->plan.mutex);
    w->done.store(1);
    unlockmutex(w->plan.mutex);
    take = !rc && model->status == 11;
  } else {
    w->done.store(1);
    take = final != 0;
  }
  for (int k = 0; k < w->attempts; k++) {
    PdhgSlot *s = &w->slots[k];
    if (s->task) threadpoolwait(model->env, s->task);
    s->task = nullptr;
  }
  // Only a real winner is taken: an interrupted or failed race leaves -1.
  if (take && w->winner >= 0 && w->winner < w->attempts) {
    int taken = takecrossoverresult(model, w->slots[w->winner].copy);
    if (!rc) rc = taken;
  }
  for (int k = 0; k < w->attempts; k++) freemodelinternal(&w->slots[k].copy);
  unlinkstop(model->env, &w->done);
  return rc;
}

}  // namespace tvk
