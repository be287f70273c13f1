// Feasibility tests of reduced copies and the bookkeeping around the
// members of the general IIS driver: counts, merges, reuse, verification
// with backtracking, and the progress table with its callback.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/quality.h"
#include "env/rowmatrix.h"
#include "iis/iisgen.h"
#include "iis/iisresult.h"
#include "iis/iiswork.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/wsquery.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

// Null both when the model holds no result and when that result has no elements.
int32_t *iismembers(Model *model) { return model->iisresult ? model->iisresult->members : nullptr; }

// Gives a typed view of the state stored in the model, not a copy, so draws made through it carry
// over. The assertion stops the build if the two sizes part.
RandState *iisrand(Model *model) {
  static_assert(sizeof(RandState) == sizeof(model->randstate), "random state layout");
  return reinterpret_cast<RandState *>(&model->randstate);
}

namespace {

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// Frees the copy on every way out, handing the borrowed log callback back
// first.
struct CopyGuard {
  Model *m = nullptr;
  bool borrowedlog = false;
  ~CopyGuard() {
    if (m && borrowedlog) {
      m->env->logcb = nullptr;
      m->env->logcbdata = nullptr;
    }
    freemodelinternal(&m);
  }
};

// The copy keeps the subset's bounds; the others relax to what the
// column's type implies.
int setbounds(Model *copy, const ProblemData *pd, const int32_t *subset, int64_t drop) {
  int n = pd->numvars;
  if (n == 0) return 0;
  IisArray<double> vals;
  if (!vals.alloc(copy->env, 3 * static_cast<size_t>(n))) return TVK_ERROR_OUT_OF_MEMORY;
  double *zero = vals.data(), *lb = zero + n, *ub = lb + n;
  for (int j = 0; j < n; j++) {
    bool bin = pd->vtype && pd->vtype[j] == 'B';
    // drop counts lower bounds first, then upper bounds, then constraints, and -1 drops nothing.
    // With n = 3, drop 1 is the lower bound of column 1, drop 4 its upper bound and drop 6 the
    // first linear constraint.
    bool keeplb = (subset[j] & 1) && drop != j;
    bool keepub = (subset[j] & 2) && drop != static_cast<int64_t>(n) + j;
    lb[j] = keeplb ? pd->lb[j] : (bin ? 0.0 : -1e100);
    ub[j] = keepub ? pd->ub[j] : (bin ? 1.0 : 1e100);
  }
  TVKmodel *h = handle(copy);
  int rc = TVKsetdblattrarray(h, "Obj", 0, n, zero);
  if (!rc) rc = TVKsetdblattrarray(h, "LB", 0, n, lb);
  if (!rc) rc = TVKsetdblattrarray(h, "UB", 0, n, ub);
  return rc;
}

// Deletes the constraints of one kind that the subset leaves out.
int dropkind(Model *copy, const int32_t *subset, int64_t first, int count, int64_t drop, int *list,
             int (*del)(TVKmodel *, int, const int *)) {
  // The list holds indices counted from zero within the kind, as the delete calls expect, not
  // element indices.
  int k = 0;
  for (int i = 0; i < count; i++)
    if (subset[first + i] == 0 || drop == first + i) list[k++] = i;
  return k > 0 ? del(handle(copy), k, list) : 0;
}

int dropconstraints(Model *copy, const ProblemData *pd, const int32_t *subset, int64_t drop) {
  int n = pd->numvars, m = pd->numconstrs, s = pd->numsos, q = pd->numqconstrs, g = pd->numgenconstrs;
  int most = std::max(std::max(m, s), std::max(q, g));
  IisArray<int> list;
  if (!list.alloc(copy->env, static_cast<size_t>(most))) return TVK_ERROR_OUT_OF_MEMORY;
  // Element indices of constraints are drop index - n.
  int64_t d = drop >= 2 * static_cast<int64_t>(n) ? drop - n : -1;
  // The four calls must follow the layout of the membership array, with at moving past each kind
  // in turn.
  int64_t at = n;
  int rc = dropkind(copy, subset, at, m, d, list.data(), TVKdelconstrs);
  at += m;
  if (!rc) rc = dropkind(copy, subset, at, s, d, list.data(), TVKdelsos);
  at += s;
  if (!rc) rc = dropkind(copy, subset, at, q, d, list.data(), TVKdelqconstrs);
  at += q;
  if (!rc) rc = dropkind(copy, subset, at, g, d, list.data(), TVKdelgenconstrs);
  return rc;
}

// Every objective goes: the copy answers feasibility alone, so that a
// status of infeasible-or-unbounded can only mean infeasible.
int dropobjectives(Model *copy) {
  TVKmodel *h = handle(copy);
  // Quadratic terms, the constant and multiple objectives go here; the linear coefficients are
  // zeroed in setbounds.
  int rc = TVKdelq(h);
  if (!rc) rc = TVKsetdblattr(h, "ObjCon", 0.0);
  int numobj = 0;
  if (!rc) rc = TVKgetintattr(h, "NumObj", &numobj);
  if (!rc && numobj > 0) rc = TVKsetintattr(h, "NumObj", 0);
  return rc;
}

void setcopyparams(Model *model, Model *copy, int threads, int copylog, double nodelimit, CopyGuard &g) {
  Env *env = model->env, *cenv = copy->env;
  // The copy is silent unless copylog is set. It then borrows the host's log callback, and
  // borrowedlog tells the guard to detach it before the copy is freed.
  cenv->OutputFlag = 0;
  if (copylog) {
    if (env->logcb) {
      cenv->logcb = env->logcb;
      cenv->logcbdata = env->logcbdata;
      g.borrowedlog = true;
    }
    cenv->OutputFlag = env->OutputFlag;
  }
  cenv->BarHomogeneous = 1;
  cenv->NodeLimit = nodelimit;
  // A test is never a solve of the user's own.
  cenv->subsolve = std::max(env->subsolve, 1);
  // A given thread count can lower the user's limit but not raise it: 4 asked for under Threads =
  // 2 gives 2. Zero leaves the copy's setting alone.
  if (threads > 0) cenv->Threads = env->Threads < 1 ? threads : std::min(threads, env->Threads);
  inheritterminate(cenv, env);
}

// A claimed point that breaks the copy by far more than the tolerances.
int judgepoint(Model *copy, double *x, int *status) {
  Env *cenv = copy->env;
  int n = copy->pdata->numvars;
  IisArray<double> own;
  if (!x) {
    if (!own.alloc(cenv, static_cast<size_t>(n))) return TVK_ERROR_OUT_OF_MEMORY;
    x = own.data();
  }
  if (n > 0)
    if (int rc = TVKgetdblattrarray(handle(copy), "X", 0, n, x)) return rc;
  // The solve may leave the copy's data scaled; the point is judged on
  // the data as given.
  if (int rc = unscalemodel(copy, 0)) return rc;
  double vio = 0, intvio = 0;
  if (int rc = maxsolvio(copy, x, 0, &vio, &intvio, 0)) return rc;
  // With a tolerance of 1e-6, a violation above 1e-3 turns the verdict from feasible to doubtful.
  if (vio > 1000 * cenv->FeasibilityTol || intvio > 1000 * cenv->IntFeasTol) *status = IIS_RESULT_DOUBTFUL;
  return 0;
}

}  // namespace

// Solves a stripped copy of the model to learn whether the subset, less the element drop, is
// feasible. Objectives, bounds and constraints are changed on the copy and applied together before
// the solve. TVK_OPTIMAL in status means feasible and TVK_INFEASIBLE means infeasible; other
// solver statuses, such as a limit, are passed on. The model's own membership is not touched. The
// return code reports errors, not the verdict, and the guard frees the copy on every path.
int testsubset(Model *model, double *x, const int32_t *subset, int64_t drop, int fwdcb, int threads, int copylog,
               int *status, double nodelimit, int *suberr, double *nodes, WorkCounter *counter) {
  *status = 0;
  if (suberr) *suberr = 0;
  if (nodes) *nodes = 0;
  CopyGuard g;
  if (int rc = dupmodelnonames(model, nullptr, &g.m)) return rc;
  Model *copy = g.m;
  copy->env->OutputFlag = 0;
  if (!model->pdata->rowmatrix)
    if (int rc = buildrowmatrix(model)) return rc;
  const ProblemData *pd = model->pdata;
  int rc = dropobjectives(copy);
  if (!rc) rc = setbounds(copy, pd, subset, drop);
  if (!rc) rc = dropconstraints(copy, pd, subset, drop);
  if (!rc) rc = applypendingchanges(copy);
  if (rc) return rc;
  setcopyparams(model, copy, threads, copylog, nodelimit, g);
  if (fwdcb)
    if ((rc = forwardcallback(model, copy))) return rc;
  rc = solvemodel(copy, counter);
  // A subset the solver refuses for its quadratic form gives no proof of infeasibility, so it is
  // reported as feasible, and suberr tells the caller why.
  if (rc == TVK_ERROR_Q_NOT_PSD || rc == TVK_ERROR_QCP_EQUALITY_CONSTRAINT) {
    if (suberr) *suberr = rc;
    *status = TVK_OPTIMAL;
    return 0;
  }
  if (rc) return rc;
  int st = 0;
  if ((rc = TVKgetintattr(handle(copy), "Status", &st))) return rc;
  // Stopping at a solution limit means a point was found, which is all that feasibility asks.
  // Infeasible-or-unbounded reads as infeasible, because the copy has no objective left to be
  // unbounded in.
  if (st == TVK_SOLUTION_LIMIT) st = TVK_OPTIMAL;
  else if (st == TVK_INF_OR_UNBD) st = TVK_INFEASIBLE;
  *status = st;
  if (st == TVK_OPTIMAL)
    if ((rc = judgepoint(copy, x, status))) return rc;
  if (nodes && (rc = TVKgetdblattr(handle(copy), "NodeCount", nodes))) {
    // An LP copy has no node count.
    *nodes = 0;
    rc = 0;
  }
  return rc;
}

// The max counts cover all members and the min counts the confirmed ones, so the true size lies
// between them. A column counts once per bound: membership 3 with confirmation 1 adds 2 to bmax
// and 1 to bmin. Without confirmed the min counts stay 0.
void countiis(Model *model, const int32_t *confirmed, int *cmin, int *cmax, int *bmin, int *bmax) {
  *cmin = *cmax = *bmin = *bmax = 0;
  const IisResult *iis = model->iisresult;
  if (!iis || !iis->members) return;
  const int32_t *mem = iis->members;
  int64_t n = model->pdata->numvars, N = iis->nmembers;
  for (int64_t j = 0; j < n && j < N; j++) {
    int b = mem[j] & 3;
    int c = confirmed ? b & confirmed[j] : 0;
    *bmax += (b & 1) + (b >> 1);
    *bmin += (c & 1) + ((c >> 1) & 1);
  }
  for (int64_t k = n; k < N; k++) {
    if (!mem[k]) continue;
    ++*cmax;
    if (confirmed && confirmed[k]) ++*cmin;
  }
}

// Adds the forced elements to the members and reports in same whether nothing else is left in the
// set. The comparison follows the merge, so a difference can only be a member that is not forced:
// members 1 and forced 2 merge to 3, which differs from 2.
int mergeiis(Model *model, const int32_t *forced, int *same) {
  IisResult *iis = model->iisresult;
  if (same) *same = 0;
  if (!iis || !iis->members) return 0;
  int32_t *mem = iis->members;
  int64_t n = model->pdata->numvars, N = iis->nmembers;
  bool equal = true;
  for (int64_t k = 0; k < N; k++) {
    if (k < n) {
      mem[k] |= forced[k];
      equal &= mem[k] == forced[k];
    } else {
      if (forced[k]) mem[k] = 1;
      equal &= !mem[k] || forced[k];
    }
  }
  if (same) *same = equal ? 1 : 0;
  return 0;
}

namespace {

// Two force arrays agree when they are entry-wise equal, a missing one
// reading as all -1.
bool sameforce(const int32_t *a, const int32_t *b, int count) {
  for (int k = 0; k < count; k++)
    if ((a ? a[k] : -1) != (b ? b[k] : -1)) return false;
  return true;
}

}  // namespace

// Reuse needs an irreducible set and unchanged force flags. The stored arrays are read up to the
// model's present counts, so a result must not outlive a change in the model's size.
int canreuseiis(Model *model) {
  const IisResult *iis = model->iisresult;
  if (!iis || !iis->minimal) return 0;
  const ProblemData *pd = model->pdata;
  bool same = sameforce(iis->lbforce, model->iislbforce, pd->numvars) &&
              sameforce(iis->ubforce, model->iisubforce, pd->numvars) &&
              sameforce(iis->constrforce, model->iisconstrforce, pd->numconstrs) &&
              sameforce(iis->sosforce, model->iissosforce, pd->numsos) &&
              sameforce(iis->qconstrforce, model->iisqconstrforce, pd->numqconstrs) &&
              sameforce(iis->genconstrforce, model->iisgenconstrforce, pd->numgenconstrs);
  return same ? 1 : 0;
}

// The old target is freed before the source is read, so src must not be the array *dst holds.
int copyintarray(Env *env, int64_t count, int32_t **dst, const int32_t *src) {
  envfreep(env, dst);
  if (!src || count <= 0) return 0;
  if (!(*dst = envalloc<int32_t>(env, static_cast<size_t>(count)))) return TVK_ERROR_OUT_OF_MEMORY;
  std::memcpy(*dst, src, sizeof(int32_t) * static_cast<size_t>(count));
  return 0;
}

// Keeps snapshot as the last set that did not test feasible. Any status but TVK_OPTIMAL accepts
// the current members and stores them there. A feasible set is replaced by the snapshot, unless
// the two are equal: then there is nothing earlier to return to, and the run fails with a numeric
// error.
int backtrackiis(Model *model, int32_t *snapshot, int status, int *backtracked) {
  IisResult *iis = model->iisresult;
  size_t bytes = sizeof(int32_t) * static_cast<size_t>(iis->nmembers);
  if (status != TVK_OPTIMAL) {
    if (bytes) std::memcpy(snapshot, iis->members, bytes);
    if (backtracked) *backtracked = 0;
    return 0;
  }
  if (backtracked) *backtracked = 1;
  if (!bytes || std::memcmp(snapshot, iis->members, bytes) == 0) {
    logprintf(model->env, "Warning: current subset was verified but is now feasible - aborting\n");
    return TVK_ERROR_NUMERIC;
  }
  logprintf(model->env, "Warning: current subset is feasible - backtracking\n");
  std::memcpy(iis->members, snapshot, bytes);
  return 0;
}

int recheckiis(Model *model, int32_t *snapshot, int *backtracked, WorkCounter *counter) {
  if (backtracked) *backtracked = 0;
  int st = 0;
  if (int rc = testsubset(model, nullptr, iismembers(model), -1, 1, 0, 0, &st, 1e100, nullptr, nullptr, counter))
    return rc;
  // Once a limit is hit the status may be no verdict, so neither the members nor the snapshot
  // changes.
  if (checklimits(model->env, counter)) return 0;
  return backtrackiis(model, snapshot, st, backtracked);
}

namespace {

// A guess is shown when min and max have met, or when one is given.
int shownguess(int min, int max, const int *guesses, int k) {
  // The guess is clamped into the range already proven: with min 2 and max 9, a guess of 12 shows
  // as 9. A result of -1 means no guess and prints as a dash.
  int g = -1;
  if (min == max) g = min;
  else if (guesses && guesses[k] >= 1) g = guesses[k];
  return g < 0 ? -1 : std::min(std::max(g, min), max);
}

void formatguess(char *buf, size_t size, int g) {
  if (g < 0) std::snprintf(buf, size, "-");
  else std::snprintf(buf, size, "%d", g);
}

}  // namespace

// Prints one row of the table and passes the same numbers to the host's callback. state carries
// the last printed time slot between calls; a negative value means that nothing was printed yet
// and brings out the heading first. force prints a row even within the same slot.
int printiisprogress(Model *model, const int32_t *confirmed, const int *guesses, int force, int *state,
                     WorkCounter *counter) {
  Env *env = model->env;
  double elapsed = counter && counter->start >= 0 ? getwalltime() - counter->start : 0.0;
  double interval = std::max(env->DisplayInterval, 1);
  // Time is cut into slots of DisplayInterval seconds: 12 seconds at an interval of 5 fall in slot
  // 2, which prints if state is 1 and stays quiet if it is 2. The cap keeps the conversion to int
  // in range.
  int slot = static_cast<int>(std::min(std::floor(elapsed / interval), 2e9));
  if (!force && slot <= *state) return 0;
  int cmin, cmax, bmin, bmax;
  countiis(model, confirmed, &cmin, &cmax, &bmin, &bmax);
  if (*state < 0) {
    logprintf(env, "\n");
    logprintf(env, "Computing Irreducible Inconsistent Subsystem (IIS)...\n");
    logprintf(env, "\n");
    logprintf(env, "           Constraints          |            Bounds           |  Runtime\n");
    logprintf(env, "      Min       Max     Guess   |   Min       Max     Guess   |\n");
    logprintf(env, "--------------------------------------------------------------------------\n");
  }
  CbIisProgress rec{cmin, bmin, cmax, bmax, shownguess(cmin, cmax, guesses, 0), shownguess(bmin, bmax, guesses, 1)};
  char cg[16], bg[16];
  formatguess(cg, sizeof cg, rec.constrguess);
  formatguess(bg, sizeof bg, rec.boundguess);
  logprintf(env, "%9d %9d %9s %9d %9d %9s   %9.0fs\n", cmin, cmax, cg, bmin, bmax, bg, elapsed);
  *state = slot;
  int rc = invokecb(env, nullptr, CB_IIS, &rec, 0, nullptr);
  // The filters go on past a progress row; a callback error stops every
  // loop at its next limit check and fails the run.
  IisResult *iis = model->iisresult;
  // The first error is kept; a later one does not replace it.
  if (rc && iis && !iis->cberror) {
    iis->cberror = rc;
    requestterminate(env);
  }
  return rc;
}

}  // namespace tvk
