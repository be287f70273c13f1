// The simplex driver.
#include "lp/sopt.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "factor/factor.h"
#include "lp/lpquality.h"
#include "lp/lpservices.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "lp/simplexlog.h"
#include "lp/solrec.h"
#include "lp/userdata.h"
#include "lp/variants.h"
#include "model/dynrows.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// What a step of the driver leaves to do next.
enum Step { GO_ON, FINISH, RETURN };

struct Driver {
  Model *model;
  Env *env;
  LpWork *lp = nullptr;
  SolQuality *q = nullptr;
  WorkCounter *work = nullptr;
  WorkTimer timer{};
  int method = -1;
  int rc = 0;            // the driver's result
  int status = 1;        // the status the finish writes
  bool given = false;    // a basis was given
  bool warm = false;     // the model had a warm start to offer
  bool pwl = false;      // piecewise-linear objective
  bool dual = false;     // the record works on the explicit dual
  int resolve = 0;       // re-solve without scaling: 0 none, 1 under way, 2 done
  double keptfeastol = 0.0, keptopttol = 0.0;
  // Repair of an optimum that fails in the model's units: 0 none, k > 0
  // stage k under way, -1 given up; what the record had before it, the
  // iteration limit of all stages and what the current stage repairs.
  int repair = 0;
  bool repairunscaled = false;
  double repairfeastol = 0.0, repairopttol = 0.0, repairlimit = 0.0;
  int repairfailure = 0;
  bool repairdualok = false;
  int repairrestarts = 0;
  int releases = 0;      // releases of temporary fixes
  int switches = 0;      // primal/dual switches of this run
};

void countstat(LpWork *lp, int kind) { recordlpstat(&lp->lpstats.stat[kind], 1.0); }

// ---- Preparation ---------------------------------------------------------

// A record that holds the outcome of this very method needs no run.
bool shortcut(const Driver &d) {
  const LpWork *lp = d.model->lpwork;
  if (!lp || lp->status != d.model->status || lp->method != d.method) return false;
  if (lp->status < STATUS_OPTIMAL || lp->status > STATUS_UNBOUNDED) return false;
  return d.env->TORV_PAR_SIMPLEXENDFAC == 0 || getfactorupdates(lp) <= 0;
}

// ---- Start ---------------------------------------------------------------

// Column values in the record's terms after installstart: the caller's
// array was scaled in place unless a sign-flipped copy was used.
double internalx(const LpWork *lp, const ProblemData *pd, const double *x, int j) {
  if (!(pd && pd->colflipped == 1 && pd->boundstate)) return x[j];
  double v = pd->boundstate[j] == 1 ? -x[j] : x[j];
  return lp->colscale ? v / lp->colscale[j] : v;
}

// Rows that a superbasic column may take over: the slack is basic, no
// basic column hits the row and the given values leave its slack tight.
void markfreerows(LpWork *lp, const ProblemData *pd, const double *x) {
  int n = lp->n, m = lp->m;
  char *avail = lp->rowmark;
  for (int i = 0; i < m; i++) avail[i] = lp->vstat[n + i] >= 0;
  for (int j = 0; j < n; j++) {
    if (lp->vstat[j] < 0) continue;
    for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++) avail[lp->rowind[e]] = 0;
  }
  for (int i = 0; i < m; i++) {
    if (!avail[i]) continue;
    double act = 0.0;
    for (int64_t k = lp->rowbeg[i]; k < lp->rowbeg[i] + lp->rowlen[i]; k++)
      act += lp->rowval[k] * internalx(lp, pd, x, lp->rowcol[k]);
    if (lp->rhs[i] - act > lp->feastol) avail[i] = 0;
  }
}

// Superbasic columns move into the basis in place of slacks of rows that
// only one of them hits, as long as such rows remain.
void superbasiccrash(LpWork *lp, const ProblemData *pd, const double *x) {
  int n = lp->n, m = lp->m;
  if (lp->nsuper == 0 || m == 0 || !lp->rowbeg) return;
  markfreerows(lp, pd, x);
  char *avail = lp->rowmark, *super = lp->colmark;
  int32_t *count = lp->rowtmp, *queue = lp->superlist;
  for (int t = 0; t < lp->nsuper; t++)
    if (lp->superidx[t] < n) super[lp->superidx[t]] = 1;
  std::fill(count, count + m, 0);
  for (int t = 0; t < lp->nsuper; t++) {
    int j = lp->superidx[t];
    if (j >= n) continue;
    for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++)
      if (avail[lp->rowind[e]]) count[lp->rowind[e]]++;
  }
  int tail = 0;
  for (int i = 0; i < m; i++)
    if (avail[i] && count[i] == 1) queue[tail++] = i;
  for (int head = 0; head < tail; head++) {
    int i = queue[head];
    if (!avail[i]) continue;
    int enter = -1;
    for (int64_t k = lp->rowbeg[i]; k < lp->rowbeg[i] + lp->rowlen[i] && enter < 0; k++)
      if (super[lp->rowcol[k]] == 1) enter = lp->rowcol[k];
    if (enter < 0) continue;
    lp->vstat[enter] = lp->vstat[n + i];
    lp->vstat[n + i] = -1;
    avail[i] = 0;
    super[enter] = 2;
    for (int64_t e = lp->colbeg[enter]; e < lp->colbeg[enter] + lp->collen[enter]; e++) {
      int r = lp->rowind[e];
      if (avail[r] && --count[r] == 1) queue[tail++] = r;
    }
  }
  std::fill(queue, queue + tail, 0);
  int kept = 0;
  for (int t = 0; t < lp->nsuper; t++) {
    int j = lp->superidx[t];
    bool entered = j < n && super[j] == 2;
    if (j < n) super[j] = 0;
    if (entered) continue;
    lp->superidx[kept] = j;
    lp->superval[kept] = lp->superval[t];
    kept++;
  }
  lp->nsuper = kept;
}

// Given duals go into the reduced costs; the basic entries among them that
// are not zero are listed to be carried into binary128 on a switch.
int installduals(LpWork *lp, Env *env, const double *cd, const double *rd) {
  int n = lp->n, m = lp->m;
  setlpduals(lp, cd, rd);
  if (!lp->carrylist && n + m > 0) {
    lp->carrylist = envalloc<int32_t>(env, static_cast<size_t>(n) + m);
    if (!lp->carrylist) return TVK_ERROR_OUT_OF_MEMORY;
  }
  lp->ncarry = 0;
  for (int k = 0; k < n + m; k++) {
    double v = k < n ? cd[k] : rd[k - n];
    if (lp->vstat[k] >= 0 && std::fabs(v) > 1e-10) lp->carrylist[lp->ncarry++] = k;
  }
  return 0;
}

Step givenstart(Driver &d, const int *cstat, const int *rstat, double *x, double *slack, const double *rowdual) {
  Model *model = d.model;
  LpWork *lp = d.lp;
  if (model->warmstart) invalidatewarmstart(d.env, model->warmstart);
  if (d.pwl) {
    if ((d.rc = installpwlstart(model, cstat, rstat, x, rowdual))) return RETURN;
  } else if ((d.rc = installstart(lp, cstat, rstat, x, slack))) {
    d.status = TVK_ERROR_OUT_OF_MEMORY;
    return FINISH;
  }
  if (d.q->presolvedstart && !d.pwl && lp->nsuper == 0) {
    d.q->presolvedstart = 0;
    // An emptied model has no statuses (and null arrays) to save.
    if (lp->n + lp->m > 0)
      std::memcpy(lp->savedvstat, lp->vstat, sizeof(int32_t) * (static_cast<size_t>(lp->n) + lp->m));
    lp->savedby = 0;
    lp->savedrank = 3;
  }
  if (x && lp->crossphase == 0) {
    lp->exactnorm = 0;
    superbasiccrash(lp, model->pdata, x);
  }
  if (x || slack) d.method = 0;
  return GO_ON;
}

Step warmstart(Driver &d, bool keepnorms, int previous) {
  Model *model = d.model;
  LpWork *lp = d.lp;
  WarmStart *ws = model->warmstart;
  if (!haswarmbasis(model)) return GO_ON;
  int n = lp->n;
  if (haswarmstartvec(model) && lp->warmbasis == -1) lp->warmbasis = 2;
  if (d.pwl) {
    double *sx = ws->startkind == 2 || ws->startkind == 3 ? ws->start : nullptr;
    double *spi = ws->startkind == 2 ? ws->start + n : nullptr;
    if ((d.rc = installpwlstart(model, ws->basis, ws->basis + n, sx, spi))) return RETURN;
  } else if ((d.rc = installstart(lp, ws->basis, ws->basis + n, nullptr, nullptr))) {
    d.status = TVK_ERROR_OUT_OF_MEMORY;
    return FINISH;
  }
  if (!(keepnorms && ws->dualnorms) && d.env->TORV_PAR_SPXSTARTUSE != 2) invalidatewarmstart(d.env, ws);
  // The basis now lives in the record: a kept warm start still serves the
  // simplex start (norms, vectors) but no longer stands for the basis that
  // the result readers report.
  if (ws->basisstate == 2) ws->basisstate = 3;
  if (previous != STATUS_OPTIMAL) {
    if (ws->count > 0) ws->count = -ws->count;
    if (ws->rowlen > 0) ws->rowlen = -ws->rowlen;
  }
  return GO_ON;
}

Step start(Driver &d, const int *cstat, const int *rstat, double *x, double *slack, const double *coldual,
           const double *rowdual, bool keepnorms, int previous) {
  Step s = d.given ? givenstart(d, cstat, rstat, x, slack, rowdual)
                   : (d.model->warmstart ? warmstart(d, keepnorms, previous) : GO_ON);
  if (s != GO_ON) return s;
  if (d.given && coldual && rowdual && !d.pwl && (d.rc = installduals(d.lp, d.env, coldual, rowdual))) return RETURN;
  return GO_ON;
}

// ---- Sifting -------------------------------------------------------------

Step outcome(Driver &d);

Step sifting(Driver &d) {
  LpWork *lp = d.lp;
  if (d.method != 1) return GO_ON;
  int param = d.env->Sifting;
  bool sift = false;
  if (param == -1) {
    sift = !d.given && !d.warm && lp->sifting >= 1;
  } else if (param > 0 && lp->sifting >= 1) {
    sift = true;
  } else if (param > 0 && lp->sifting == 0) {
    if (lp->crossphase == 0 && !d.given && !d.pwl && !d.warm && lp->outputflag > 0) {
      logprintf(d.env, "Warning: sifting step skipped - too few columns\n");
      logprintf(d.env, "\n");
    }
  }
  // Only the dual run of sifting itself may hand over to it.
  if (!sift) {
    if (lp->sifting > 0) lp->sifting = 0;
    return GO_ON;
  }
  if ((d.rc = runsifting(d.model, d.work))) return RETURN;
  if (lp->status == 1) {
    if (lp->nsuper > 0 || lp->siftprimal) d.method = 0;
    return GO_ON;
  }
  // The dual run that was to hand over to sifting may end in a hand-over
  // of its own instead (to the primal simplex, to binary128, to a basis
  // recovery): the driver carries it out as after any other run, and the
  // main loop goes on from there.
  if (lp->status == LPS_SWITCH || lp->status == LPS_TOQUAD || lp->status == LPS_RECOVER) return outcome(d);
  d.status = lp->status;
  return FINISH;
}

// ---- Main loop -----------------------------------------------------------

// One run of the simplex of the current method; after several switches
// the run's own tolerance is tightened.
int runonce(Driver &d) {
  LpWork *lp = d.lp;
  int s = lp->primdualswitch;
  double f = s <= 5 ? 1.0 : (s <= 7 ? 0.5 : 0.2);
  d.q->logcarry = 0;
  bool primal = d.method == 0;
  if (primal && d.pwl) return runpwlsimplex(d.model, d.work);
  double *tol = primal ? &lp->opttol : &lp->feastol;
  double param = primal ? d.env->OptimalityTol : d.env->FeasibilityTol;
  double kept = *tol;
  if (kept > param) f = 1.0;
  *tol = kept * f;
  int rc = primal ? runprimalsimplex(d.model, d.work) : rundualsimplex(d.model, d.work);
  if (*tol == kept * f) *tol = kept;
  return rc;
}

// The next run starts from the slack basis.
void slackrestart(LpWork *lp) {
  setslackstart(lp, 1);
  lp->numtrouble = 0;
  lp->recoverycount = 0;
  lp->nsuper = 0;
  lp->status = 1;
}

void storeobjective(Driver &d) {
  const LpWork *lp = d.lp;
  double sense = d.model->pdata->modelsense == -1 ? -1.0 : 1.0;
  if (d.dual) {
    d.q->objval = (d.model->dualpdata->modelsense == -1 ? -1.0 : 1.0) * lp->objval;
    d.q->objbound = d.q->objval;
  } else {
    d.q->objval = sense * lp->objval;
    d.q->objbound = sense * lp->objbound;
  }
}

// Every temporarily fixed variable goes back to its normal nonbasic status.
void releasefixes(LpWork *lp) {
  for (int t = 0; t < lp->ntmpfix; t++) {
    int k = lp->stmpfixlist[t];
    if (lp->vstat[k] < -3) lp->vstat[k] += 3;
    if (k < lp->n) addnonbasicmatcol(lp->nbrows, lp, k, lp->vstat[k] == -2 ? -1.0 : 1.0);
  }
  lp->bigtol = 1e-7;
  lp->ntmpfix = 0;
  lp->markowitztol = std::max(lp->markowitztol, 0.5);
}

Step tmpfixes(Driver &d) {
  LpWork *lp = d.lp;
  if (lp->ntmpfix > 0) {
    if (d.env->TORV_PAR_REFACTORQUIT && lp->itercount + lp->runiters > 0) {
      d.status = LPS_REFACTORQUIT;
      return FINISH;
    }
    if (getfactorstate(lp) != 2) {
      releasefixes(lp);
      if (++d.releases >= 11) {
        d.status = STATUS_NUMERIC;
        return FINISH;
      }
      if (d.releases >= 3) d.method = 1 - d.method;
      lp->status = 1;
      countstat(lp, LPST_SWITCHES);
      return GO_ON;
    }
  }
  d.status = lp->status;
  return FINISH;
}

// The measures of the answer in the model's own units against the
// parameter tolerances: 0 within them, 1 bounds or rows broken, 2 reduced
// costs or duals wrong-signed. Only the user's own LP solves are judged, as
// by the unscaled check; what cannot be measured passes.
int measuredfailure(Driver &d) {
  const Env *env = d.env;
  (void)measuresolution(d.model);
  const SolQuality *q = d.q;
  // The row measure reads the record's slacks. The activities of the point
  // itself differ from them by at most the residual; when that may break a
  // row, the rows are measured from the point.
  double rows = q->constrvio;
  if (q->constrresidual < 0 || q->constrvio + q->constrresidual > env->FeasibilityTol) {
    double exact = 0.0;
    if (!maxrowviolation(d.model, &exact)) rows = std::max(rows, exact);
  }
  if (std::max(q->boundvio, rows) > env->FeasibilityTol) return 1;
  return q->dualvio >= env->OptimalityTol ? 2 : 0;
}

// A run whose loops widened the record's tolerances beyond the parameters
// to finish has only shown optimality at the wider ones.
bool widened(const Driver &d) {
  return d.lp->feastol > d.env->FeasibilityTol || d.lp->opttol > d.env->OptimalityTol;
}

int unitsfailure(Driver &d) {
  int mode = d.env->TORV_PAR_UNSCALEDVIO;
  if (d.dual) return 0;
  // Judged whatever the unscaled check's setting when the tolerances were
  // widened: such an optimum stands only when it meets the parameters.
  if (widened(d)) return measuredfailure(d);
  if (mode == 0 || mode < -1) return 0;
  return measuredfailure(d);
}

// The repair of an optimum that fails in the model's units: stages from the
// answer at hand, each at a tenth of the tolerances before it, together
// within a budget of iterations, and a bounded number of numerical
// restarts (each goes back to the basis its stage started from).
constexpr int REPAIRSTAGES = 2;
constexpr double REPAIRTIGHTEN = 0.1;
constexpr double REPAIRWORK = 4.0;
constexpr int REPAIRRESTARTS = 3;

// One stage of the repair: from the current basis, on the unscaled record,
// in binary128 where the Quad parameter allows it. The first stage works at
// the parameter tolerances (or the record's, when tighter). All stages and
// the fallback may do REPAIRWORK times as many iterations as the record had
// done (at least m + n / 3). The dual restores broken bounds or rows;
// wrong-signed duals of a primal feasible basis go to the primal, which
// either ends optimal or finds the ray of an LP that only looked bounded.
Step repairstage(Driver &d, int failure) {
  LpWork *lp = d.lp;
  Env *env = d.env;
  if (d.repair == 0) {
    if (d.resolve == 1) d.resolve = 2;
    d.repairunscaled = lp->colscale != nullptr;
    d.repairfeastol = lp->feastol;
    d.repairopttol = lp->opttol;
    double it = lp->itercount + lp->runiters;
    d.repairlimit = std::min(it + REPAIRWORK * std::max(it, lp->m + std::floor(lp->n / 3.0)), env->IterationLimit);
  }
  double f = std::pow(REPAIRTIGHTEN, d.repair);
  d.repair++;
  d.repairfailure = failure;
  d.repairdualok = d.q->dualvio >= 0 && d.q->dualvio < env->OptimalityTol;
  d.switches = 0;
  unscalelpwork(d.model);
  lp->iterlimit = d.repairlimit;
  lp->feastol = f * std::min(d.repairfeastol, env->FeasibilityTol);
  lp->opttol = f * std::min(d.repairopttol, env->OptimalityTol);
  if (lp->precision == 0 && env->Quad == -1) {
    if ((d.rc = switchtoquad(lp))) return RETURN;
    // A new factor starts from the slack basis unless told otherwise.
    setslackstart(lp, 0);
  }
  d.method = failure == 1 && !d.pwl ? 1 : 0;
  return GO_ON;
}

// A stage that ended neither optimal nor with a verdict on the LP leaves
// its basis: the answer it was run for is solved again from the basis
// saved at its start, in the scale the record had, within what is left of
// the budget, and reported for what its measures allow.
Step giveuprepair(Driver &d) {
  LpWork *lp = d.lp;
  d.repair = -1;
  lp->feastol = d.repairfeastol;
  lp->opttol = d.repairopttol;
  if (d.repairunscaled) {
    if ((d.rc = rescalelpwork(d.model))) return RETURN;
  } else {
    restoresavedbasis(lp);
  }
  lp->iterlimit = d.repairlimit;
  d.method = d.pwl ? 0 : 1;
  return GO_ON;
}

// A verdict of a stage stands unless the answer it started from refutes
// it: a point feasible in the model's units refutes infeasibility, duals
// of the right signs refute unboundedness.
bool refuted(const Driver &d, int status) {
  if (status == STATUS_INFEASIBLE) return d.repairfailure == 2;
  return status == STATUS_UNBOUNDED && d.repairdualok;
}

// How a run of the repair that did not end optimal goes on: a verdict it
// may give stands, anything else ends the repair; the fallback's run ends
// the solve, a numerical failure when it ran out of the budget.
Step repairoutcome(Driver &d) {
  LpWork *lp = d.lp;
  bool decided = lp->status == STATUS_INFEASIBLE || lp->status == STATUS_INF_OR_UNBD ||
                 lp->status == STATUS_UNBOUNDED;
  if (d.repair > 0 && (!decided || refuted(d, lp->status))) return giveuprepair(d);
  if (d.repair < 0 && lp->status == STATUS_ITERATION_LIMIT && lp->itercount + lp->runiters < d.env->IterationLimit)
    lp->status = STATUS_NUMERIC;
  return tmpfixes(d);
}

// An optimum is reported only when it holds in the model's units; one that
// fails after the repair is sub-optimal when only its duals are wrong, and
// a numerical failure when it breaks bounds or rows.
Step acceptoptimal(Driver &d) {
  int failure = unitsfailure(d);
  if (failure && d.repair >= 0 && d.repair < REPAIRSTAGES) return repairstage(d, failure);
  d.status = failure == 1 ? STATUS_NUMERIC : (failure == 2 ? STATUS_SUBOPTIMAL : STATUS_OPTIMAL);
  return FINISH;
}

Step optimal(Driver &d) {
  LpWork *lp = d.lp;
  if (lp->ntmpfix != 0) return tmpfixes(d);
  if (d.resolve == 1 || d.repair != 0) return acceptoptimal(d);
  storeobjective(d);
  // The re-solve without scaling runs once: after it gave up and the scaled
  // record was solved again, that answer is judged as it stands (asking
  // again would repeat the same two runs forever).
  if (d.resolve == 2) return acceptoptimal(d);
  int method = 0, again = 0;
  int rc = checkunscaled(d.model, &method, &again);
  if (again) {
    d.method = method;
    d.keptfeastol = lp->feastol;
    d.keptopttol = lp->opttol;
    d.resolve = 1;
    return GO_ON;
  }
  if ((d.rc = rc)) return RETURN;
  return acceptoptimal(d);
}

// On the record unscaled after an optimum (the re-solve without scaling,
// a repair stage), the dual's ratio test still takes tableau entries
// below its fixed threshold of 1e-10 for zero, while the model's own
// coefficients may be smaller than that: an entry of 3e-11 on a free
// slack can be all that lets the leaving row become feasible. Such an
// infeasibility stands only when its row holds as a Farkas proof; else
// the primal decides, whose own verdict needs a proof as well.
int unproveddual(Driver &d) {
  LpWork *lp = d.lp;
  if (d.method != 1 || d.pwl || lp->status != STATUS_INFEASIBLE || lp->proofrow < 0 || lp->badindex >= 0) return 0;
  if (d.resolve != 1 && d.repair <= 0) return 0;
  int rc = dualproofsound(d.model, d.work);
  if (rc != 1) return rc;
  lp->proofrow = -1;
  lp->status = LPS_SWITCH;
  return 0;
}

// How a run that ended (result 0 or 1) goes on, by the record's status.
Step outcome(Driver &d) {
  LpWork *lp = d.lp;
  if ((d.rc = unproveddual(d))) return RETURN;
  switch (lp->status) {
    case LPS_TOQUAD:
      countstat(lp, LPST_NUMRESTARTS);
      return (d.rc = switchtoquad(lp)) ? RETURN : GO_ON;
    case LPS_RECOVER:
      countstat(lp, LPST_NUMRESTARTS);
      if (d.repair != 0 && ++d.repairrestarts >= REPAIRRESTARTS) {
        if (d.repair > 0) return giveuprepair(d);
        d.status = STATUS_NUMERIC;
        return FINISH;
      }
      return (d.rc = restartrun(lp, &d.method)) ? RETURN : GO_ON;
    case STATUS_OPTIMAL:
      return optimal(d);
    case LPS_SWITCH:
      // Not every hand-over raises the record's count (the primal's bound
      // shift clean-up does not), so the driver counts this run's switches
      // too: two loops handing an LP back and forth end.
      if (lp->primdualswitch > 20 || ++d.switches > 20) {
        if (d.repair > 0) return giveuprepair(d);
        d.status = STATUS_NUMERIC;
        return FINISH;
      }
      d.method = 1 - d.method;
      lp->status = 1;
      countstat(lp, LPST_SWITCHES);
      return GO_ON;
    default:
      break;
  }
  if (d.repair != 0) return repairoutcome(d);
  // An unscaled re-solve that proves the LP infeasible or unbounded has
  // decided it on the user's own data: the scaled optimum it was run for
  // failed the unscaled check and must not come back. Only a re-solve that
  // gave up hands back to the scaled record.
  bool decided = lp->status == STATUS_INFEASIBLE || lp->status == STATUS_INF_OR_UNBD ||
                 lp->status == STATUS_UNBOUNDED;
  if (d.resolve == 1 && !decided) {
    d.resolve = 2;
    lp->feastol = d.keptfeastol;
    lp->opttol = d.keptopttol;
    if ((d.rc = rescalelpwork(d.model))) return RETURN;
    d.method = 1;
    return GO_ON;
  }
  return tmpfixes(d);
}

Step mainloop(Driver &d) {
  for (;;) {
    int rc = runonce(d);
    // The quality measures of the last result no longer describe the solution.
    d.q->level = 0;
    LpWork *lp = d.lp;
    if (rc == LP_OVERFLOW) {
      if (d.env->subsolve > 1 || lp->overflowcount > 0) {
        d.status = STATUS_NUMERIC;
        return FINISH;
      }
      lp->overflowcount++;
      slackrestart(lp);
      continue;
    }
    if (rc == LP_WARMBASIS_REFUSED) {
      d.rc = rc;
      return RETURN;
    }
    if (rc == LP_RESTART_SLACK) {
      slackrestart(lp);
      continue;
    }
    if (rc >= 10001 && rc <= 10034) {
      d.q->itercount = lp->itercount + lp->runiters;
      d.rc = rc;
      return RETURN;
    }
    if (rc > 1) {
      d.status = rc;
      return FINISH;
    }
    Step next = outcome(d);
    if (next != GO_ON) return next;
  }
}

// ---- Finish --------------------------------------------------------------

void kappacheck(Driver &d) {
  Env *env = d.env;
  LpWork *lp = d.lp;
  bool talk = env->OutputFlag > 0 || (env->OutputFlag == 0 && env->callback);
  int s = d.status;
  if (!talk || env->subsolve != 0 || lp->badindex >= 0 || s < STATUS_INFEASIBLE || s > STATUS_UNBOUNDED) return;
  WorkCounter copy;
  if (d.work)
    workcountercopy(&copy, d.work);
  else
    workcounterinit(&copy, 0);
  double kappa = 0.0;
  if (computekappa(d.model, &kappa, &copy)) return;
  if (kappa > 1e12)
    logprintf(env, "Warning: very big Kappa = %g, try parameter NumericFocus\n", kappa);
  else
    recordlpstat(&lp->lpstats.stat[LPST_KAPPA], kappa);
}

// An optimal answer after much numerical trouble is checked for huge values.
void hugevalues(Driver &d) {
  double maxprimal = 0.0, maxdual = 0.0;
  (void)computesolquality(d.model, &maxprimal, &maxdual);
  const SolQuality *q = d.q;
  if (maxprimal > 1e20 && std::max(q->boundvio, q->constrvio) > 1) {
    logprintf(d.env, "Numeric error: very large primal solution due to numerically bad basis matrix\n");
    d.status = STATUS_NUMERIC;
  }
  if (maxdual > 1e20 && q->dualvio > 1) {
    logprintf(d.env, "Numeric error: very large dual solution due to numerically bad basis matrix\n");
    d.status = STATUS_NUMERIC;
  }
}

// The next set-up of a factor for this problem starts with the store that
// this run had to grow to; a factor over shared arrays tells nothing.
void keepstoregrowths(Driver &d) {
  const LpWork *lp = d.lp;
  if (!lp->lufactor || lusharemode(lp->lufactor) != 0 || d.dual) return;
  ProblemData *pd = d.model->pdata;
  pd->lugrowths = std::max(pd->lugrowths, lustoregrowths(lp->lufactor));
}

void setstatus(Driver &d, int status) {
  d.status = status;
  d.model->status = status;
  d.lp->status = status;
}

void finish(Driver &d) {
  Model *model = d.model;
  LpWork *lp = d.lp;
  SolQuality *q = d.q;
  Env *env = d.env;
  setstatus(d, d.status);
  double sense = model->pdata->modelsense == -1 ? -1.0 : 1.0;
  q->itercount = lp->itercount + lp->runiters;
  if (d.dual) {
    q->objval = (model->dualpdata->modelsense == -1 ? -1.0 : 1.0) * lp->objval;
    q->objbound = -sense * 1e100;
  } else {
    q->objval = sense * lp->objval;
    q->objbound = sense * lp->objbound;
  }
  // Cutoff and the record's objective are both in minimisation form.
  if (d.status == STATUS_OPTIMAL && env->Cutoff < lp->objval) {
    setstatus(d, STATUS_CUTOFF);
    q->objbound = q->objval;
  }
  if (env->OutputFlag >= 0) q->runtime = worktimerwall(&d.timer, d.work);
  if (lp->headerdone) q->headerdone = 1;
  kappacheck(d);
  if (d.status == STATUS_OPTIMAL && !d.dual && lp->troublescore > 49) {
    hugevalues(d);
    setstatus(d, d.status);
  }
  if (d.status == STATUS_OPTIMAL && lp->rootlog && model->pdata->classword < 2 && lp->outputflag >= 0)
    logclosingline(lp, d.work, q->objval);
  keepstoregrowths(d);
  bindlpresultattrs(model);
}

Step drive(Driver &d, const int *cstat, const int *rstat, double *x, double *slack, const double *coldual,
           const double *rowdual) {
  Model *model = d.model;
  Env *env = d.env;
  if (!model->solquality && (d.rc = newsolquality(env, &model->solquality))) return RETURN;
  d.q = model->solquality;
  if (d.method == -1) d.method = env->Method == 0 ? 0 : 1;
  freeinteriorsol(model);
  d.given = cstat && rstat;
  if (!cstat && shortcut(d)) {
    d.q->runtime = 0.0;
    d.q->itercount = 0.0;
    bindlpresultattrs(model);
    return RETURN;
  }
  const LpWork *old = model->lpwork;
  bool keepnorms = old && old->exactnorm && (old->dualpricing || old->dualpricingquad);
  int previous = model->status;
  if ((d.rc = setuplpwork(model, d.method, d.work ? &d.work->work : nullptr))) return RETURN;
  d.lp = model->lpwork;
  // Terms of two or more pieces (a presolved model holds them without
  // points); a term of one piece is an ordinary cost.
  d.pwl = model->pdata->pwlstate > 0 && model->pdata->pwlnpieced > 0;
  d.dual = model->dualpdata != nullptr;
  d.warm = model->warmstart && (haswarmbasis(model) || haswarmstartvec(model));
  if (d.lp->status != 1) {
    d.status = d.lp->status;
    return FINISH;
  }
  Step s = start(d, cstat, rstat, x, slack, coldual, rowdual, keepnorms, previous);
  if (s == GO_ON) s = sifting(d);
  if (s == GO_ON) s = mainloop(d);
  return s;
}

}  // namespace

int runsimplex(Model *model, int method, const int *cstat, const int *rstat, double *x, double *slack,
               const double *coldual, const double *rowdual, WorkCounter *work) {
  Env *env = model->env;
  Driver d{model, env};
  d.work = work;
  d.method = method;
  worktimerinitstart(&d.timer, work, env->OutputFlag >= 0);
  int64_t oldseed = 0, unused = 0;
  setmodelseed(model, 101, &oldseed);
  hidedynrows(model->pdata);
  if (drive(d, cstat, rstat, x, slack, coldual, rowdual) == FINISH) finish(d);
  setmodelseed(model, oldseed, &unused);
  unhidedynrows(model->pdata);
  return d.rc;
}

int refactorquit(const LpWork *lp) {
  const Env *env = lpenv(lp);
  if (!env) return 0;
  if (env->TORV_PAR_REFACTORQUIT != 0 && lp->itercount + lp->runiters > 0) return 1;
  return getfactorstate(lp) == 2 ? 1 : 0;
}

}  // namespace tvk
