// Progress, limits and statistics of a presolve run: the periodic progress
// line with the presolve call of the user callback, the stop test with the
// presolve work limit and the restart hint, and the snapshot and score that
// tell the drivers when a loop of reductions stops paying.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "mip/mip.h"
#include "mip/restart.h"
#include "model/callback.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// A model without a work counter counts as zero work, so the work limit test in presolvecheck then
// compares 0 minus workstart.
double counterwork(const PresolveModel *pm) { return pm->workcounter ? pm->workcounter->work : 0.0; }

// Deletions must exceed 80% of the total plus 10000, either for columns alone or for all
// constraint kinds pooled. With 100000 columns more than 90000 must be gone; at 50000 the
// threshold equals the column count, so smaller models do not get there by deletions.
bool restartworthwhile(Env *env, const PresolveModel *pm) {
  if (env->TORV_PAR_PRERESTART == 0 || pm->nldag || !restartsallowed(env)) return false;
  if (pm->ncolsdel > 0.8 * pm->ncols + 10000.0) return true;
  // The cast on the first term makes the whole sum run in double, so adding the counters cannot
  // overflow an int.
  double removed = static_cast<double>(pm->nrowsdel) + pm->nsosdel + pm->nqcdel + pm->ngencondel + pm->nnlconstrdel;
  double total = static_cast<double>(pm->nrows) + pm->nsos + pm->nqc + pm->ngenconstrs + pm->nnlconstrs;
  return removed > 0.8 * total + 10000.0;
}

}  // namespace

int presolveprogress(Env *env, PresolveModel *pm) {
  if (!env->quietsolve) {
    double t = pm->genconmode ? worktimerwall(&pm->timer, pm->workcounter)
                              : worktimerwalllazy(&pm->timer, pm->workcounter);
    double interval = env->DisplayInterval;
    // Prints when a multiple of the interval has been crossed, not when a full interval has
    // passed: with interval 5, going from 4.9 to 5.1 prints, going from 5.1 to 9.9 does not.
    if (std::floor(t / interval) > std::floor(pm->lastprogress / interval)) {
      if (pm->genconmode) {
        pm->lastprogress = t;
        logprintf(env, "Preprocessing general constraints (presolve time = %.0fs)...", t);
      } else {
        double t2 = worktimerwall(&pm->timer, pm->workcounter);
        pm->lastprogress = t2;
        logprintf(env, "%s removed %d rows and %d columns (presolve time = %.0fs)...",
                  env->relaxlog ? "Root relaxation presolve" : "Presolve", pm->nrowsdel, pm->ncolsdel, t2);
      }
      logprintf(env, "\n");
    }
  }
  // Runs in quiet mode too, and its result is the return value, so callers must pass a nonzero
  // code on.
  return invokecb(env, nullptr, CB_PRESOLVE, nullptr, 0, pm->workcounter ? &pm->workcounter->work : nullptr);
}

int presolvecheck(Env *env, PresolveModel *pm, int *hint) {
  // Set before the limit test, so the hint is valid even when a nonzero code is returned.
  if (hint) *hint = restartworthwhile(env, pm) ? 1 : 0;
  int rc = checklimits(env, pm->workcounter);
  if (rc) return rc;
  // Running out of presolve work is no error: the return stays 0 and only steplimit tells the
  // loops.
  if (counterwork(pm) - pm->workstart > pm->worklimit) pm->steplimit = -1;
  pollcallback(env, nullptr);
  return 0;
}

// The values are matched to the fields by position, so this list must follow the declaration order
// of PresolveSnapshot.
void presolvesnapshot(const PresolveModel *pm, PresolveSnapshot *s) {
  *s = {pm->ncols,     pm->nrows,    pm->nsos,      pm->nqc,      pm->ncolsdel, pm->nrowsdel,
        pm->nmadeeq,   pm->ncoefmod, pm->nbndtight, pm->ntypechg, pm->nsosdel,  pm->nsossimpl,
        pm->nqcdel,    pm->nqobjdel, pm->npwldel,   pm->ngencondel, pm->nnlconstrdel};
}

double presolvescore(const PresolveModel *pm, const PresolveSnapshot *s) {
  double c0 = static_cast<double>(s->cols) - s->colsdel;
  double r0 = (static_cast<double>(s->rows) - s->rowsdel) + (static_cast<double>(s->sos) - s->sosdel) +
              (static_cast<double>(s->qcs) - s->qcdel);
  auto d = [](int32_t now, int32_t then) { return static_cast<double>(now) - static_cast<double>(then); };
  // Columns added since the snapshot offset deletions: 30 deleted and 10 added count as 20, which
  // over 200 live columns adds 0.1 to the score.
  double u = std::max(0.0, d(pm->ncolsdel, s->colsdel) - d(pm->ncols, s->cols));
  // Each kind is clamped by itself, so new rows cannot cancel removed SOS or quadratic
  // constraints.
  double v = std::max(0.0, d(pm->nrowsdel, s->rowsdel) - d(pm->nrows, s->rows)) +
             std::max(0.0, d(pm->nsosdel, s->sosdel) - d(pm->nsos, s->sos)) +
             std::max(0.0, d(pm->nqcdel, s->qcdel) - d(pm->nqc, s->qcs)) + d(pm->ngencondel, s->gencondel) +
             d(pm->nnlconstrdel, s->nlconstrdel);
  // The floor of 1 keeps the divisions defined when nothing was left at the snapshot.
  double cp = c0 > 1 ? c0 : 1.0, rp = r0 > 1 ? r0 : 1.0;
  double np = pm->nnz > 1 ? static_cast<double>(pm->nnz) : 1.0;
  double small = d(pm->nbndtight, s->bndtight) + d(pm->ntypechg, s->typechg) + d(pm->nqobjdel, s->qobjdel) +
                 d(pm->npwldel, s->pwldel);
  return u / cp + v / rp + 0.5 * d(pm->nmadeeq, s->madeeq) / rp + 0.1 * d(pm->ncoefmod, s->coefmod) / np +
         0.0001 * small / cp + 0.001 * d(pm->nsossimpl, s->sossimpl) / rp;
}

}  // namespace tvk
