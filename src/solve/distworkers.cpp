// The workers of distributed solving: their start on the worker pool, the
// settings a worker must not inherit, the parameters of a job with a host
// concurrent environment, and the progress reports the workers send.
#include <cstring>

#include "env/env.h"
#include "env/envstart.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/param.h"
#include "model/model.h"
#include "remote/async.h"
#include "remote/session.h"
#include "runtime/lock.h"
#include "solve/distmip.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Value positions of the node columns in a MIP progress event (what codes
// 3503 to 3506).
constexpr int MIPEVENT_NODESTATUS = 13, MIPEVENT_NODEBOUND = 14, MIPEVENT_NODEVALUE2 = 15, MIPEVENT_NODEVALUE3 = 16;

}  // namespace

int startworkers(Model *model, Env **envs, int *count) {
  Env *env = model->env;
  const int want = *count;
  *count = 0;
  logprintf(env, "\n");
  logprintf(env, "Starting distributed worker jobs...\n");
  logprintf(env, "\n");
  // This library never runs inside a compute server's job, so the first
  // job is never the entry server: every job is a worker-pool environment.
  int started = 0;
  while (started < want) {
    Env *w = nullptr;
    const char *group = env->TORV_PAR_CSSUBGROUP && env->TORV_PAR_CSSUBGROUP[0] ? env->TORV_PAR_CSSUBGROUP : nullptr;
    int rc = createworkerenv(env, &w, 0, 0, group, nullptr, 0, nullptr);
    if (rc) {
      logprintf(env, "Unable to start worker - %s\n", w ? TVKgeterrormsg(reinterpret_cast<TVKenv *>(w)) : "");
      if (w) TVKfreeenv(reinterpret_cast<TVKenv *>(w));
      break;
    }
    envs[started++] = w;
  }
  *count = started;
  if (started == 0) {
    seterror(env, TVK_ERROR_CSWORKER, 1, "No distributed workers available");
    return TVK_ERROR_CSWORKER;
  }
  return 0;
}

int resetworkerparams(Env *worker) {
  int rc = 0;
  for (const char *p : {"DistributedMIPJobs", "ConcurrentJobs", "PoolSearchMode"})
    if (!rc) rc = setintparamenv(worker, p, 0, 1, 0);
  for (const char *p : {"TimeLimit", "WorkLimit", "NodeLimit", "IterationLimit", "NodefileStart"})
    if (!rc) rc = setdblparamenv(worker, p, 1, 0, 1e100);
  if (!rc) rc = setintparamenv(worker, "OutputFlag", 0, 1, 0);
  return rc;
}

int copyworkerparams(Env *parent, Env *jobenv, Env *worker) {
  int rc = 0;
  if (inheritsparams(parent, jobenv)) rc = copyparams(parent, worker);
  if (!rc) rc = copyparams(jobenv, worker);
  if (!rc) rc = resetworkerparams(worker);
  return rc;
}

const char *findduplicateserver(int count, Env **envs) { return findsharedserver(count, envs); }

// A worker's report is the node of its last MIP progress event (1002):
// the node's state, its bound and its two counts; the number of such
// events received is the stamp, so that every new event is a new report.
int getworkerreport(Model *worker, int *report, double *value, int *second, int *third, double *stamp) {
  *report = -1;
  *value = -1e100;
  *second = *third = -1;
  *stamp = -1;
  RemoteAsync *ra = worker->remote > 0 ? remoteasyncof(worker->env) : nullptr;
  if (!ra) return 0;
  lockmutex(ra->progress.mutex);
  if (ra->mipevents > 0) {
    const uint64_t *v = ra->eventvals[0];
    int32_t status = 0, count2 = 0, count3 = 0;
    std::memcpy(&status, &v[MIPEVENT_NODESTATUS], sizeof status);
    std::memcpy(value, &v[MIPEVENT_NODEBOUND], sizeof *value);
    std::memcpy(&count2, &v[MIPEVENT_NODEVALUE2], sizeof count2);
    std::memcpy(&count3, &v[MIPEVENT_NODEVALUE3], sizeof count3);
    *report = status;
    *second = count2;
    *third = count3;
    *stamp = ra->mipevents;
  }
  unlockmutex(ra->progress.mutex);
  return 0;
}

void pickworkerreport(Model **workers, int count, double *lastseen, int *report, double *value, int *second,
                      int *third, double totalnodes) {
  *report = -1;
  *value = -1e100;
  *second = *third = -1;
  int chosen = -1;
  double chosenstamp = -1;
  for (int j = 0; j < count; j++) {
    if (!workers[j]) continue;
    int r, s, t;
    double v, stamp;
    getworkerreport(workers[j], &r, &v, &s, &t, &stamp);
    if (r < 0) continue;
    bool take = totalnodes == 0 ? (chosen < 0 || v > *value) : stamp > lastseen[j];
    if (!take) continue;
    chosen = j;
    chosenstamp = stamp;
    *report = r;
    *value = v;
    *second = s;
    *third = t;
    if (totalnodes != 0) break;
  }
  if (chosen >= 0) lastseen[chosen] = chosenstamp;
}

}  // namespace tvk
