// The presolve and interior-solution steps of the LP entry.
#include "lp/lpprestep.h"

#include <algorithm>
#include <atomic>

#include "barrier/barrier.h"
#include "derived/derived.h"
#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/attributes.h"
#include "env/qualattrs.h"
#include "lp/lpres.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/wsquery.h"
#include "presolve/presolve.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/thread.h"
#include "runtime/vtime.h"
#include "symmetry/refine.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Serves twice: as the size from which a finite bound counts as huge, and as the threshold
// preinfbound returns when such bounds stand apart.
constexpr double HUGE_BOUND = 1e11;

// Codes that end a solve early without being failures; makesymmodel turns them into a model status
// and returns 0.
bool limitstatus(int code) {
  return code == STATUS_TIME_LIMIT || code == STATUS_INTERRUPTED || code == STATUS_WORK_LIMIT ||
         code == STATUS_MEM_LIMIT;
}

// A null counter or a negative start gives 0 instead of a meaningless difference.
double seconds(const WorkCounter *t) { return t && t->start >= 0 ? getwalltime() - t->start : 0.0; }

// Allocates the record on first use and clears it on later ones, so a postsolve starts from a
// reset record.
int readyinteriorsol(Model *model) {
  if (!model->interiorsol && newinteriorsol(model->env, &model->interiorsol)) return TVK_ERROR_OUT_OF_MEMORY;
  resetinteriorsol(model->env, model->interiorsol);
  return 0;
}

void droppresolved(Model *model) {
  freemodelinternal(&model->presolved);
  freepresolverec(model->env, &model->presolverec);
}

// Bounds of 1e11 and more that stand far above every other bound and right-
// hand side are taken as infinite by presolve.
bool hugeboundsapart(Model *model, double infbound) {
  const ProblemData *pd = model->pdata;
  const double *s = model->coefstats;
  // high becomes the smallest huge bound, low the largest ordinary one. With bounds 1e12 and 50
  // and a largest right-hand side of 1e6, 1e12 exceeds 1e4 * 1e6 = 1e10 and the answer is true; a
  // right-hand side of 1e9 would make it false.
  double high = infbound, low = 0.0;
  for (int j = 0; j < pd->numvars; j++) {
    double l = pd->lb[j], u = pd->ub[j];
    if (l > -infbound) {
      if (l <= -HUGE_BOUND)
        high = std::min(high, -l);
      else
        low = std::max(low, -l);
    }
    if (u < infbound) {
      if (u >= HUGE_BOUND)
        high = std::min(high, u);
      else
        low = std::max(low, u);
    }
  }
  return high > 1e4 * std::max(s[CS_MAXRHS], low);
}

}  // namespace

double preinfbound(Model *model) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  double p = env->TORV_PAR_PREINFBND, inf = env->TORV_PAR_INFBOUND;
  // Only the parameter value 1e100 allows the automatic choice; another value is kept, capped by
  // TORV_PAR_INFBOUND.
  if (p == 1e100 && env->NumericFocus == 0 && env->TORV_PAR_INTBASIS <= 0 && pd->numqnz == 0 &&
      pd->numqconstrs == 0 && hascoefstats(model)) {
    const double *s = model->coefstats;
    // The stored statistics rule out most of the work: the columns are scanned only if the largest
    // bound is itself huge and far above the right-hand sides.
    if (s[CS_MAXBOUND] >= HUGE_BOUND && s[CS_MAXBOUND] > 1e4 * s[CS_MAXRHS] && hugeboundsapart(model, inf))
      p = HUGE_BOUND;
  }
  return std::min(p, inf);
}

int presolvedlarge(Model *model, Model *presolved) {
  if (model->dualpdata || model->pdata->numpwl > 0 || isqp(model)) return 0;
  const ProblemData *a = presolved->pdata, *b = model->pdata;
  // Presolve must have left more than half of the columns, rows and nonzeros. From 30000 columns,
  // 15001 pass and 15000 do not. The factor 2.0 also moves the comparison into double, out of
  // reach of int overflow.
  return a->numvars > 10000 && a->numconstrs > 500 && 2.0 * a->numvars > b->numvars &&
                 2.0 * a->numconstrs > b->numconstrs && 2.0 * static_cast<double>(a->numnz) > static_cast<double>(b->numnz)
             ? 1
             : 0;
}

int presolvelpstep(Model *model, int *presolvestatus, WorkCounter *timer) {
  Env *env = model->env;
  *presolvestatus = 0;
  int rc = unscalemodel(model, 0);
  if (rc) return rc;
  // The threshold is stored in the environment and stays there after the call. Calling preinfbound
  // again with 1e11 stored returns it without another scan.
  env->TORV_PAR_PREINFBND = preinfbound(model);
  const ProblemData *pd = model->pdata;
  double m = pd->numconstrs;
  // Between 8000 and 12000 rows the LP must also be dense: 9000 rows need more than 27 million
  // nonzeros.
  int large = env->Method == 2 && env->Presolve != 2 && !model->dualpdata && pd->numpwl <= 0 &&
              (m > 12000 || (m > 8000 && static_cast<double>(pd->numnz) > 3000 * m));
  // Presolve's symmetry report and the reduction below may refine the same
  // data: the memo lets the second take the first's answer.
  RefineMemo memo;
  // The memo lives on this stack frame, so both ways out below must clear the pointer before
  // returning.
  model->symmemo = &memo;
  rc = presolvelp(model, timer, presolvestatus, large);
  if (rc || *presolvestatus || !model->presolved || model->symstate != 0 || env->TORV_PAR_PRESYMMPASSES == 0 ||
      env->Symmetry == 0 || !presolvedlarge(model, model->presolved)) {
    model->symmemo = nullptr;
    return rc;
  }
  rc = makesymmodel(model, 1, timer);
  model->symmemo = nullptr;
  // The reduction's refinement worked on arrays of the model's size: give
  // their memory back before the solve grows its own.
  if (largeforrelease(model->pdata)) envreleasefree(env);
  if (rc) return rc;
  if (model->status > 1) *presolvestatus = model->status;
  // The reduced model is built from the model itself, so the presolved one is dropped once it
  // exists, or once a limit has ended the solve.
  if (model->status > 1 || model->symmodel) droppresolved(model);
  return 0;
}

int makesymmodel(Model *model, int flag, WorkCounter *timer) {
  Env *env = model->env;
  int passes = env->TORV_PAR_PRESYMMPASSES;
  if (model->pdata->numpwl > 0 || isqp(model) || model->symmodel) {
    // An already existing reduced model is kept, and symstate goes back to 0.
    if (model->symmodel) model->symstate = 0;
    return 0;
  }
  if (model->status > 1) return 0;
  // The reduction reads unscaled data; the scaling comes back afterwards.
  const ProblemData *pd = model->pdata;
  // 1 and 0 are the modes handed back to scalemodel afterwards, for scaled columns and for flipped
  // columns without scaling; -1 means there is nothing to undo or restore.
  int rescale = pd->colscale ? 1 : (pd->colflipped == 1 ? 0 : -1);
  int rc = rescale >= 0 ? unscalemodel(model, 1) : 0;
  if (rc) return rc;
  // The change holds for the reduction alone; the saved value is put back before the return.
  if ((flag & 1) && passes == -1) env->TORV_PAR_PRESYMMPASSES = -2;
  int outcome = 0;
  rc = reducelpsymmetry(model, &outcome, timer);
  if (limitstatus(rc)) {
    model->status = rc;
    rc = 0;
  }
  // Scaling is restored even when the reduction failed, and the reduction's error takes precedence
  // over one from here.
  if (rescale >= 0) {
    int rc2 = scalemodel(model, rescale);
    if (!rc) rc = rc2;
  }
  if (model->symmodel) model->symstate = outcome;
  env->TORV_PAR_PRESYMMPASSES = passes;
  return rc;
}

int postsolveinterior(Model *model, Model *presolved, WorkCounter *timer) {
  Env *env = model->env;
  int rc = readyinteriorsol(model);
  if (rc) return rc;
  rc = postsolvelp(model, 0, timer);
  if (rc || presolved) return rc;
  double work = timer ? timer->work / WORK_UNIT : 0.0;
  logprintf(env, "\n");
  logprintf(env, "%s solved model in 0 iterations and %.2f seconds (%.2f work units)\n",
            env->Method == 6 ? "PDHG" : "Barrier", seconds(timer), work);
  // Presolve removed everything, so its objective constant is the whole objective. The two sign
  // changes below are independent and cancel when both apply.
  double v = model->pdata->modelsense * presolveobjconst(env, model->presolverec);
  if (model->dualpdata) v = -v;
  if (env->relaxlog < 0) v = -v;
  logprintf(env, "Optimal objective %.8e\n", v);
  return 0;
}

int finishinterior(Model *model, int *done, WorkCounter *timer) {
  Env *env = model->env;
  *done = 0;
  Model *pre = model->presolved;
  if (!pre || pre->status != STATUS_OPTIMAL || env->SolutionTarget <= 0) return 0;
  int rc;
  // Without a working record, mapping the interior solution back is tried first. If that does not
  // make the model optimal, crossover runs on the presolved model and its old interior solution is
  // freed, so that the next step saves a new one.
  if (!pre->lpwork) {
    if ((rc = readyinteriorsol(model)) || (rc = postsolvelp(model, 1, timer))) return rc;
    if (model->status == STATUS_OPTIMAL) {
      *done = 1;
      droppresolved(model);
      freeproblemdata(env, &model->dualpdata);
      return 0;
    }
    if ((rc = barriercrossover(pre, timer))) return rc;
    freeinteriorsol(pre);
  }
  if (!pre->interiorsol && (rc = savelpsolution(pre))) return rc;
  // The record may hold the failed first attempt, so it is reset before the second postsolve.
  if ((rc = readyinteriorsol(model))) return rc;
  SolQuality *to = model->solquality;
  const SolQuality *from = pre->solquality;
  if (to && from) {
    to->runtime = from->runtime;
    to->objval = from->objval;
    to->objbound = from->objbound;
    to->itercount = from->itercount;
    to->bariter = from->bariter;
    to->pdhgiter = from->pdhgiter;
    to->method = from->method;
  }
  if ((rc = postsolvelp(model, 1, timer))) return rc;
  *done = model->status == STATUS_OPTIMAL ? 1 : 0;
  return 0;
}

// ---- The presolve worker ----------------------------------------------------

namespace {

// The task of the worker thread: the dual of its copy of the model built
// and presolved.
struct DualTask {
  Model *model;
  WorkCounter *timer;
  int status;
  // The error code of the worker, kept apart from status, which holds what presolve decided.
  int result;
  std::atomic<int> done;
  char message[513];  // the worker's own error text, apart from the master's
};

void dualtask(void *arg) {
  auto *t = static_cast<DualTask *>(arg);
  Model *m = t->model;
  Env *e = m->env;
  int output = e->OutputFlag;
  // The worker's own environment is silenced while both presolves run, then gets its setting back.
  e->OutputFlag = -1;
  m->dualpdata = builddualproblem(e, m->pdata, e->TORV_PAR_INFBOUND, e->TORV_PAR_PREINFBND);
  int rc = m->dualpdata ? presolvelp(m, t->timer, &t->status, 0) : TVK_ERROR_OUT_OF_MEMORY;
  e->OutputFlag = output;
  t->result = rc;
  // Stored last, so that a thread that sees 1 also sees the result and status written before it.
  t->done.store(1, std::memory_order_seq_cst);
}

// What the worker's copy holds that the model did not lend it.
void freecopy(Env *env, Model *copy) {
  // Pointers handed over to the model are nulled beforehand, so what is freed here still belongs
  // to the copy.
  freeproblemdata(env, &copy->dualpdata);
  freepresolverec(env, &copy->presolverec);
  freemodelinternal(&copy->presolved);
  if (copy->env) releaseenv(&copy->env);
}

void decidedresult(Model *model) {
  SolQuality *q = model->solquality;
  double sense = model->pdata->modelsense == -1 ? -1.0 : 1.0;
  if (q) {
    // With no solution the objective takes the worst value and the bound the opposite: 1e100 and
    // -1e100 when minimising, the reverse when maximising.
    q->objval = sense * 1e100;
    q->objbound = -sense * 1e100;
    q->itercount = 0.0;
  }
  bindlpresultattrs(model);
}

}  // namespace

int presolvethread(Model *model, int *status, WorkCounter *timer) {
  Env *env = model->env;
  env->TORV_PAR_PREINFBND = preinfbound(model);
  WorkCounter wtimer;
  if (timer)
    workcountercopy(&wtimer, timer);
  else
    workcounterinit(&wtimer, 0);
  // Must come before the copies below, since both threads then read the same unscaled data.
  int rc = unscalemodel(model, 0);
  if (rc) return rc;
  // The worker reads the model's problem data through a shallow copy of
  // its record, so that what its presolve writes into the record (the
  // structure class) stays with the copy.
  ProblemData shared = *model->pdata;
  Model copy = *model;
  copy.self = &copy;
  copy.pdata = &shared;
  // The owned pointers are cleared so that freecopy cannot release the model's own objects.
  copy.env = nullptr;
  copy.presolverec = nullptr;
  copy.presolved = nullptr;
  copy.dualpdata = nullptr;
  if ((rc = cloneenv(env, &copy.env, nullptr, 0))) return rc;
  *status = 0;
  DualTask task{&copy, &wtimer, 0, 0, {0}, {0}};
  copy.env->message = task.message;
  ThreadTask *handle = threadpoolsubmit(env, dualtask, &task);
  if (!handle) {
    freecopy(env, &copy);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  rc = presolvelp(model, timer, status, 0);
  // The task, the copy, its data record and its counter all live on this stack, so no return may
  // happen before the worker has finished.
  spinwait([&] { return task.done.load(std::memory_order_seq_cst) != 0; }, true);
  threadpoolwait(env, handle);
  if (timer) workcountermax(timer, &wtimer);
  if (rc) {
    freecopy(env, &copy);
    return rc;
  }
  // The model's own presolve settled the outcome, so the dual is discarded. Running out of memory
  // can arrive as a status here and is turned back into an error code.
  if (*status) {
    int s = *status;
    rc = 0;
    if (s == TVK_ERROR_OUT_OF_MEMORY) {
      model->status = STATUS_LOADED;
      rc = TVK_ERROR_OUT_OF_MEMORY;
    } else {
      model->status = s;
    }
    decidedresult(model);
    freecopy(env, &copy);
    return rc;
  }
  // A worker that failed or reached a status is no error for the caller: the model simply keeps
  // its own presolved form.
  if (model->presolved && !task.result && !task.status && copy.presolved) {
    double factor = 0.0;
    if (shoulddualize(env, model, model->presolved->pdata, copy.presolved->pdata, &factor) == 1) {
      freemodelinternal(&model->presolved);
      model->presolved = copy.presolved;
      copy.presolved = nullptr;
      // The worker's message buffer and the copied model end with this function, so the surviving
      // presolved model is pointed at lasting ones.
      model->presolved->env->message = env->message;
      model->presolved->usermodel = model->usermodel ? model->usermodel : model;
      model->dualpdata = copy.dualpdata;
      copy.dualpdata = nullptr;
      freepresolverec(env, &model->presolverec);
      model->presolverec = copy.presolverec;
      copy.presolverec = nullptr;
    }
  }
  freecopy(env, &copy);
  return 0;
}

}  // namespace tvk
