// The method choice for continuous models: from Method, the warm start,
// the model size, SolutionTarget and the kind of model (LP, QP, QCP), and
// the positive semi-definiteness test of a QP objective that goes with it.
#include <cmath>

#include "barrier/barrier.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/qualattrs.h"
#include "lp/solrec.h"
#include "lp/userdata.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "runtime/modelkind.h"
#include "runtime/thread.h"
#include "solve/solve.h"

namespace tvk {

namespace {

constexpr double CONCURRENT_NZ = 30000.0;
constexpr double LARGE_VALUE = 9.5e7;

bool isuser(const Model *model) { return !model->usermodel || model->usermodel == model; }

double pwlpoints(const ProblemData *pd) {
  if (pd->numpwl <= 0 || !pd->pwlcount) return 0.0;
  double p = 0.0;
  for (int j = 0; j < pd->numvars; j++) p += pd->pwlcount[j];
  return p;
}

// The coefficient statistics of a user model, or null.
const double *userstats(Model *model) {
  if (!isuser(model)) return nullptr;
  double scratch[CS_COUNT];
  return computecoeffstats(model, scratch) == 0 ? model->coefstats : nullptr;
}

// How many of the statistics call for the barrier's robustness: a large or
// widely ranged matrix, a large objective, right-hand side or bound.
int largestats(const double *s) {
  int count = 0;
  if (s[CS_MAXCOEFF] >= LARGE_VALUE || s[CS_MAXCOEFF] / (s[CS_MINCOEFF] + 1e-10) >= 100 * LARGE_VALUE) count++;
  if (s[CS_MAXOBJ] >= LARGE_VALUE) count++;
  if (s[CS_MAXRHS] >= LARGE_VALUE) count++;
  if (s[CS_MAXBOUND] >= LARGE_VALUE) count++;
  return count;
}

// Crossover, which the barrier choices of a warm start hand their start
// to, is in the library.
constexpr bool CROSSOVER_AVAILABLE = true;

// The automatic choice from the warm start and the size.
int automaticlp(Model *model, int crossover, bool pwl) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  int warm = env->LPWarmStart;
  if (!CROSSOVER_AVAILABLE) crossover = 0;
  if (hasstoredbasis(model) && warm != 0) {
    if (warm == 2 && !pwl) return env->Presolve != 0 && crossover == 1 ? 2 : 1;
    return 1;
  }
  if (hasprimaldualstart(model) && warm != 0) return pwl || crossover == 0 ? 1 : 2;
  double nz = static_cast<double>(pd->numnz);
  double n = pd->numvars > 0 ? pd->numvars : 1;
  if (nz >= CONCURRENT_NZ && (!pwl || nz >= CONCURRENT_NZ * (pwlpoints(pd) / n + 1.0))) return 3;
  return 1;
}

void solutiontarget(Model *model, MethodChoice *ch) {
  Env *env = model->env;
  if (env->SolutionTarget == 1) {
    ch->method = env->Method = 3;
    const double *s = env->ConcurrentMethod == -1 && getthreadcount(env) < 9 ? userstats(model) : nullptr;
    if (s && std::fabs(s[CS_MAXOBJ] - s[CS_MINOBJ]) > 1e-10) env->ConcurrentMethod = 1;
  } else if (env->SolutionTarget == 0 && ch->crossover == 1) {
    const double *s = userstats(model);
    if (s && largestats(s) >= 2) {
      ch->method = env->Method = 3;
      if (env->ConcurrentMethod == -1) env->ConcurrentMethod = 1;
    } else {
      ch->method = env->Method = 2;
    }
  }
}

void purelp(Model *model, MethodChoice *ch) {
  Env *env = model->env;
  bool pwl = model->pdata->numpwl > 0;
  int hostmethod = env->Method;
  if (env->NetworkAlg == 1) {
    freewarmstart(model);
    ch->method = 0;
  } else if (hostmethod != -1) {
    ch->method = hostmethod;
  } else {
    ch->method = automaticlp(model, ch->crossover, pwl);
    if (ch->method == 1 || ch->method == 2) {
      if (model->solquality) model->solquality->method = -1;
      ch->remembered = ch->method;
    }
  }
  if (env->LPWarmStart == -1) env->LPWarmStart = hostmethod == 6 ? 2 : 1;
  if (hostmethod == -1) solutiontarget(model, ch);
}

void qpmethod(Model *model, MethodChoice *ch) {
  Env *env = model->env;
  bool pwl = model->pdata->numpwl > 0;
  int method = env->Method;
  const char *pwlwarning = "Warning: Only barrier available for QP models with PWL obj.\n";
  if (method >= 3 && method <= 5) {
    if (pwl) {
      logprintf(env, "%s", pwlwarning);
      ch->method = 2;
    } else {
      logprintf(env, "Warning: Concurrent optimizer not supported for QP models\n");
      logprintf(env, "         Using dual simplex\n");
      ch->method = 1;
    }
  } else if (pwl && (method == 0 || method == 1 || method == 6)) {
    logprintf(env, "%s", pwlwarning);
    ch->method = 2;
  } else if (method == 6) {
    logprintf(env, "Warning: PDHG not available for quadratic models.\n");
    ch->method = 2;
  } else if (method == -1) {
    // The automatic choice is the barrier (the dual QP simplex in a build
    // without it).
    ch->method = BARRIER_AVAILABLE ? 2 : 1;
  } else {
    ch->method = method;
  }
  ch->crossover = 0;
}

enum PsdTest { PSD_NONE, PSD_PLAIN, PSD_ADJUSTED, PSD_DEFERRED };

PsdTest psdtest(Model *model, int method) {
  Env *env = model->env;
  int q = env->TORV_PAR_QPSDCHECK;
  bool barrier = method == 2;
  if (q == 0) return PSD_NONE;
  if (q > 0 || env->NonConvex == 0) return env->Presolve == 0 && barrier ? PSD_PLAIN : PSD_ADJUSTED;
  if (env->Presolve != 0) return PSD_DEFERRED;
  if (barrier) return PSD_PLAIN;
  return hasstoredbasis(model) ? PSD_DEFERRED : PSD_ADJUSTED;
}

}  // namespace

int checkadjustedpsd(Model *model, WorkCounter *counter, int deferred) {
  double adj = 0.0;
  int rc = checkobjqpsd(model, deferred, &adj, nullptr, nullptr, nullptr, nullptr, nullptr, counter);
  // The measuring call answers 10020 without a message when the shift
  // exceeds PSDTol; the message is recorded below.
  if (rc && rc != TVK_ERROR_Q_NOT_PSD) return rc;
  if (adj > model->env->PSDTol) {
    setmodelerror(model, TVK_ERROR_Q_NOT_PSD, 1,
                  "Objective Q not PSD (diagonal adjustment of %.1e would be required). Set NonConvex parameter "
                  "to -1 or 2 to solve model.",
                  adj);
    return TVK_ERROR_Q_NOT_PSD;
  }
  if (adj > 0) logprintf(model->env, "Warning: diagonal adjustment of %.1e needed to make Q PSD\n", adj);
  return 0;
}

int choosemethod(Model *model, MethodChoice *ch, WorkCounter *counter) {
  Env *env = model->env;
  ch->method = 1;
  ch->crossover = env->Crossover != 0 ? 1 : 0;
  ch->remembered = -1;
  ch->deferpsd = 0;
  if (ispureqcp(model)) {
    if (env->Method != -1 && env->Method != 2) logprintf(env, "Warning: Only barrier available for SOCP models\n");
    ch->method = 2;
    ch->crossover = 0;
    return 0;
  }
  if (!isqp(model)) {
    purelp(model, ch);
    return 0;
  }
  qpmethod(model, ch);
  switch (psdtest(model, ch->method)) {
    case PSD_PLAIN: return checkobjqpsd(model, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, counter);
    case PSD_ADJUSTED: return checkadjustedpsd(model, counter, 0);
    case PSD_DEFERRED: ch->deferpsd = 1; return 0;
    default: return 0;
  }
}

}  // namespace tvk
