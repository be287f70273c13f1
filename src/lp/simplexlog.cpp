// Simplex and crossover log lines, LP statistics and the closing status
// report of an LP solve.
#include "lp/simplexlog.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "lp/lpquality.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "model/callback.h"
#include "model/dynrows.h"
#include "model/model.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Wall seconds since the counter's start; a null counter or a negative start gives 0.
double elapsed(const WorkCounter *work) { return work && work->start >= 0 ? getwalltime() - work->start : 0.0; }

void iterationline(LpWork *lp, Env *env, int kind, double e, double iteration, double objective, double primalinf,
                   double dualinf) {
  // headerdone is shared with crossoverline, so one record prints a single header, that of
  // whichever table comes first.
  if (!lp->headerdone) {
    logprintf(env, "\n");
    if (lp->rootlog) logprintf(env, "Root simplex log...\n\n");
    logprintf(env, "Iteration    Objective       Primal Inf.    Dual Inf.      Time\n");
    lp->headerdone = 1;
  }
  // Both stamps feed the tests in due and logsimplexline, so every printed line must set them.
  lp->lastlogtime = e;
  lp->lastlogiter = iteration;
  if (lp->rootlog < 0) objective = -objective;
  if (kind == LOG_ITERATION)
    logprintf(env, " %7.0f   %14.7e  %13.6e  %13.6e %6.0fs\n", iteration, objective, primalinf, dualinf, e);
  else
    logprintf(env, " %7.0f      handle free variables                     %6.0fs\n", iteration, e);
}

// A blank line between progress lines of different kinds.
void kindbreak(LpWork *lp, Env *env, int kind) {
  // Only crossoverline sets lastlogkind; iteration lines leave it alone. Going from primal pushes
  // (3) to dual pushes (4) gives a blank line, a repeated 3 does not.
  if (lp->lastlogkind > 1 && lp->lastlogkind != kind) logprintf(env, "\n");
}

// The first call on a record without a header prints only the header: the values passed with it
// are not shown and lastlogkind stays as it was. The stamps at the end are still set, so the next
// line has to wait for a later iteration.
void crossoverline(LpWork *lp, Env *env, int kind, double e, double iteration, double primalinf, double dualinf) {
  if (!lp->headerdone) {
    logprintf(env, "\n%s\n\n", lp->rootlog ? "Root crossover log..." : "Crossover log...");
    lp->headerdone = 1;
  } else {
    switch (kind) {
      case LOG_CROSSADDED:
        // The count comes from the record's runiters, not from the iteration argument.
        logprintf(env, " %7.0f variables added to crossover basis                   %6.0fs\n", lp->runiters, e);
        break;
      case LOG_PPUSHES:
        kindbreak(lp, env, kind);
        // The count arrives as a double in the slot of the other infeasibility and is cast because
        // the format expects an int.
        logprintf(env, " %7d PPushes remaining with PInf %12.7e            %6.0fs\n", static_cast<int>(dualinf),
                  primalinf, e);
        break;
      case LOG_DPUSHES:
        kindbreak(lp, env, kind);
        logprintf(env, " %7d DPushes remaining with DInf %12.7e            %6.0fs\n", static_cast<int>(primalinf),
                  dualinf, e);
        break;
      default:
        kindbreak(lp, env, kind);
        logprintf(env, "  Push phase complete: Pinf %12.7e, Dinf %12.7e %6.0fs\n", primalinf, dualinf, e);
        logprintf(env, "\n");
        break;
    }
    lp->lastlogkind = kind;
  }
  lp->lastlogtime = e;
  lp->lastlogiter = iteration;
}

// Lines are due once the iteration has moved on and, in a relaxation log,
// the first interval has passed.
bool due(const LpWork *lp, double e, double iteration) {
  // The comparison is strict, so one iteration number never gets two lines; iteration 0 can be
  // logged only while lastlogiter is negative.
  if (iteration <= lp->lastlogiter) return false;
  return !lp->rootlog || e >= lp->loginterval;
}

// statnames and statrows are parallel: entry r of one labels entry r of the other, and
// printlpstats walks both with a fixed count of 5.
const char *const statnames[] = {"kappa", "Objective error", "feasibility loss", "primal residual", "dual residual"};
const int statrows[] = {LPST_KAPPA, LPST_OBJERR, LPST_FEASLOSS, LPST_PRIMALRES, LPST_DUALRES};

bool showstats(const LpStats *s) {
  // A single kappa value is no reason for a table, as kappacheck in the simplex driver may record
  // one per solve. For the measures from LPST_DROPS up to LPST_COUNT one value is enough, so their
  // enumerators must stay contiguous.
  if (s->stat[LPST_KAPPA].count > 1) return true;
  for (int k = LPST_DROPS; k < LPST_COUNT; k++)
    if (s->stat[k].count >= 1) return true;
  return false;
}

// No line of the log reaches anyone: output is off and no callback takes
// the messages.
bool silentlog(const Env *env) { return env->OutputFlag < 0 || (env->OutputFlag == 0 && !hasactivecallback(env)); }

// The unscaled check of an optimal or sub-optimal result. When its warnings
// cannot show, the measures are left to the first query of a quality
// attribute, which computes them from the same record; hidden dynamic rows
// are shown again before that, so with such rows they are taken now.
int unscaledwarnings(Model *model) {
  Env *env = model->env;
  if (env->TORV_PAR_UNSCALEDVIO == 0) return 0;
  if (silentlog(env) && !hasdynrows(model->pdata)) return 0;
  if (model->lpwork || model->interiorsol) {
    int rc = computesolquality(model, nullptr, nullptr);
    // Missing data is no failure of the solve, and with a positive SolutionTarget no error of the
    // computation is passed on; in both cases the warnings are just left out.
    if (rc) return rc == TVK_ERROR_DATA_NOT_AVAILABLE || env->SolutionTarget > 0 ? 0 : rc;
  }
  const SolQuality *q = model->solquality;
  if (!q) return 0;
  // Measures not computed are -1 and so stay below any non-negative tolerance: they cause no
  // warning.
  double primal = std::max(q->boundvio, q->constrvio);
  if (primal > env->FeasibilityTol)
    logprintf(env, "Warning: unscaled primal violation = %g and residual = %g\n", primal, q->constrresidual);
  if (q->dualvio > env->OptimalityTol)
    logprintf(env, "Warning: unscaled dual violation = %g and residual = %g\n", q->dualvio, q->dualresidual);
  return 0;
}

double resultobjval(const Model *model) {
  // A stored interior solution takes precedence. The simplex driver frees it before it runs, so
  // after a simplex solve the objective comes from solquality; with neither record it is 0.
  if (model->interiorsol) return model->interiorsol->objval;
  return model->solquality ? model->solquality->objval : 0.0;
}

}  // namespace

// The tests run from hard to soft: no record or negative outputflag, then due, then the display
// interval. Only the last one is lifted by force, so even a forced line needs a new iteration
// number.
void logsimplexline(LpWork *lp, int kind, int force, const WorkCounter *work, double iteration, double objective,
                    double primalinf, double dualinf) {
  if (!lp || lp->outputflag < 0) return;
  double e = elapsed(work);
  if (!due(lp, e, iteration)) return;
  // Time is cut into fixed slots of loginterval seconds with one line per slot, not measured from
  // the last line. With an interval of 5, a line at 4.9 s (slot 0) is followed by one at 5.1 s
  // (slot 1), and then nothing until 10 s. Iteration 0 and an outputflag above 2 skip this test.
  if (iteration != 0 && !force && lp->outputflag <= 2 &&
      std::floor(e / lp->loginterval) == std::floor(lp->lastlogtime / lp->loginterval))
    return;
  Env *env = lpenv(lp);
  if (kind <= LOG_FREEPHASE)
    iterationline(lp, env, kind, e, iteration, objective, primalinf, dualinf);
  else
    crossoverline(lp, env, kind, e, iteration, primalinf, dualinf);
}

// There is no interval test here, but due still applies: if the last line already showed this
// iteration, no closing line follows.
void logclosingline(LpWork *lp, const WorkCounter *work, double objective) {
  if (!lp || lp->outputflag < 0) return;
  double e = elapsed(work);
  double iteration = lp->itercount + lp->runiters;
  if (!due(lp, e, iteration)) return;
  iterationline(lp, lpenv(lp), LOG_ITERATION, e, iteration, objective, 0.0, 0.0);
}

void recordlpstat(LpStat *s, double v) {
  // The first value sets every field, so a zeroed record is a valid empty one. Recording 3 and
  // then 1 gives min 1, max 3, sum 4, last 1 and count 2.
  if (s->count == 0) {
    s->min = s->max = s->sum = s->last = v;
    s->count = 1;
    return;
  }
  s->min = std::min(s->min, v);
  s->max = std::max(s->max, v);
  s->sum += v;
  s->last = v;
  s->count++;
}

// other must hold the later values, because its last replaces that of stats. Clearing it at the
// end keeps a second merge from counting the same values twice.
void mergelpstats(LpStats *stats, LpStats *other) {
  for (int k = 0; k < LPST_COUNT; k++) {
    LpStat &a = stats->stat[k];
    const LpStat &b = other->stat[k];
    if (b.count <= 0) continue;
    // An empty target holds no real extremes: its zero min would otherwise win over a merged min
    // of 5.
    a.min = a.count == 0 ? b.min : std::min(a.min, b.min);
    a.max = a.count == 0 ? b.max : std::max(a.max, b.max);
    a.sum += b.sum;
    a.count += b.count;
    a.last = b.last;
  }
  *other = LpStats{};
}

void printlpstats(Env *env, const LpStats *stats) {
  if (!showstats(stats)) return;
  logprintf(env, "--- LP STATISTICS -----------------------------------------------------\n");
  logprintf(env, "%20s   %8s  %8s  %8s  %8s  %8s\n", "", "evals", "min", "max", "final", "average");
  for (int r = 0; r < 5; r++) {
    const LpStat &s = stats->stat[statrows[r]];
    // A measure without values still gets its row; the guard avoids dividing by zero and shows an
    // average of 0.
    double avg = s.count > 0 ? s.sum / s.count : 0.0;
    logprintf(env, "%20s:  %8d  %8.2g  %8.2g  %8.2g  %8.2g\n", statnames[r], s.count, s.min, s.max, s.last, avg);
  }
  logprintf(env, "-----------------------------------------------------------------------\n");
}

int logsimplexstatus(Model *model, const WorkCounter *work) {
  Env *env = model->env;
  bool concurrent = env->concurrentinst != 0;
  switch (model->status) {
    case STATUS_OPTIMAL:
    case STATUS_SUBOPTIMAL:
      logprintf(env, "%s objective %16.9e\n", model->status == STATUS_OPTIMAL ? "Optimal" : "Sub-optimal",
                resultobjval(model));
      // The only path that can return an error; the other statuses print at most one line and
      // return 0.
      return unscaledwarnings(model);
    case STATUS_INFEASIBLE: logprintf(env, "Infeasible model\n"); break;
    case STATUS_INF_OR_UNBD: logprintf(env, "Infeasible or unbounded model\n"); break;
    case STATUS_UNBOUNDED: logprintf(env, "Unbounded model\n"); break;
    case STATUS_CUTOFF: logprintf(env, "Model objective exceeds cutoff\n"); break;
    case STATUS_ITERATION_LIMIT: logprintf(env, "Iteration limit reached\n"); break;
    case STATUS_TIME_LIMIT:
      // In a concurrent run this status may only mean that another algorithm finished first. With
      // a TimeLimit of 100, 40 elapsed seconds report an interruption and 100 report the time
      // limit. A limit of 1e100 or more is infinite and cannot have been reached.
      if (concurrent && (env->TimeLimit >= 1e100 || elapsed(work) < env->TimeLimit))
        logprintf(env, "Simplex solve interrupted - model solved by another algorithm\n");
      else
        logprintf(env, "Time limit reached\n");
      break;
    case STATUS_INTERRUPTED:
      logprintf(env, concurrent ? "Simplex solve interrupted - model solved by another algorithm\n"
                                : "Solve interrupted\n");
      break;
    case STATUS_NUMERIC: logprintf(env, "Numeric error\n"); break;
    case STATUS_WORK_LIMIT: logprintf(env, "Work limit reached\n"); break;
    case STATUS_MEM_LIMIT: logprintf(env, "Memory limit reached\n"); break;
    // An error code serves as status here: the simplex driver stores it when installing a start
    // basis fails.
    case TVK_ERROR_OUT_OF_MEMORY: logprintf(env, "Out of memory\n"); break;
    default: break;
  }
  return 0;
}

}  // namespace tvk
