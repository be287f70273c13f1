// Candidate order of the IIS filters and the use of a feasible test's
// point: undecided members are tested fewest-inconclusive first (ties at
// random); a point that satisfies every member constraint but one proves
// that one needed, and a point violating a few of them names the few
// worth testing next.
#include "env/env.h"
#include "env/limits.h"
#include "env/quality.h"
#include "iis/iisgen.h"
#include "iis/iiswork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/sort.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Keys are scores plus a random part below one half, so a smaller score
// always comes first.
struct CandidateList {
  const int32_t *scores;
  RandState *rand;
  double *keys;
  int *list;
  int count = 0;
  void add(int entry, int element) {
    double score = scores ? scores[element] : 0;
    keys[count] = score + 0.5 * randdbl(rand);
    list[count++] = entry;
  }
};

int conf(const int32_t *confirmed, int64_t e) { return confirmed ? confirmed[e] : 0; }

// Member linear, SOS and quadratic constraints that x violates by more
// than tol, in that order; stops once more than limit are found.
int violatedmembers(Model *model, const double *x, double tol, int limit, int *list, int *count) {
  const ProblemData *pd = model->pdata;
  const int32_t *members = iismembers(model);
  int n = pd->numvars, m = pd->numconstrs, s = pd->numsos, q = pd->numqconstrs;
  *count = 0;
  for (int64_t e = n; e < int64_t(n) + m + s + q && *count <= limit; e++) {
    if (!members[e]) continue;
    double vio = 0;
    int64_t k = e - n;
    if (k < m) {
      int rc = constrvio(model, x, int(k), &vio);
      if (rc) return rc;
    } else if (k < m + s) {
      sosvio(model, x, nullptr, nullptr, int(k - m), &vio);
    } else {
      qconstrvio(model, x, int(k - m - s), &vio);
    }
    if (vio > tol) list[(*count)++] = int(e);
  }
  return 0;
}

void confirm(IisRun &run, int64_t e) {
  run.confirmed[e] = 1;
  iismembers(run.model)[e] = 1;
}

// Tests the members without e: still infeasible drops it, feasible
// confirms it. *confirmed tells which.
int testviolated(IisRun &run, int64_t e, double nodelimit, int *confirmed) {
  int32_t *members = iismembers(run.model);
  int status = 0;
  double nodes = 0;
  *confirmed = 0;
  int rc = testsubset(run.model, nullptr, members, candidatedrop(run, 0, int(e)), 1, 0, 0, &status, nodelimit,
                      nullptr, &nodes, run.counter);
  if (rc) return rc;
  if (status == TVK_INFEASIBLE) {
    members[e] = 0;
    run.lastnodes = nodes;
    return prunebounds(run.model);
  }
  if (status == TVK_OPTIMAL) {
    confirm(run, e);
    *confirmed = 1;
    return restricttocomponent(run.model, run.confirmed, e, run.counter);
  }
  return 0;
}

}  // namespace

int sortiiscandidates(Env *env, Model *model, const int32_t *scores, const int32_t *confirmed, int phase, int *count,
                      int *list) {
  const ProblemData *pd = model->pdata;
  const int32_t *members = iismembers(model);
  int n = pd->numvars;
  int64_t N = int64_t(n) + pd->numconstrs + pd->numsos + pd->numqconstrs + pd->numgenconstrs;
  *count = 0;
  if (!members) return 0;
  IisArray<double> keys;
  if (!keys.alloc(env, phase == 1 ? 2 * size_t(n) : size_t(N - n))) return TVK_ERROR_OUT_OF_MEMORY;
  CandidateList c{scores, iisrand(model), keys.data(), list};
  if (phase == 1) {
    for (int j = 0; j < n; j++) {
      if ((members[j] & 1) && !(conf(confirmed, j) & 1)) c.add(j, j);
      if ((members[j] & 2) && !(conf(confirmed, j) & 2)) c.add(~j, j);
    }
  } else {
    for (int64_t e = n; e < N; e++) {
      if (members[e] && !conf(confirmed, e)) c.add(int(e), int(e));
    }
  }
  sortdblint(c.count, keys.data(), list);
  *count = c.count;
  return 0;
}

int64_t candidatedrop(const IisRun &run, int phase, int entry) {
  if (phase == 1) return entry >= 0 ? entry : int64_t(run.n) + ~entry;
  return int64_t(entry) + run.n;
}

int filterviolated(IisRun &run, const double *x, int limit, double nodelimit) {
  Model *model = run.model;
  if (limit < 1 || !iismembers(model)) return 0;
  IisArray<int> list;
  if (!list.alloc(run.env, size_t(limit) + 1)) return TVK_ERROR_OUT_OF_MEMORY;
  int count = 0;
  int rc = violatedmembers(model, x, 0.1 * model->env->FeasibilityTol, limit, list.data(), &count);
  if (rc || count == 0 || count > limit) return rc;
  // With general constraints unchecked, x may violate one of them too.
  if (count == 1 && model->pdata->numgenconstrs == 0) {
    confirm(run, list[0]);
    return restricttocomponent(model, run.confirmed, list[0], run.counter);
  }
  for (int k = 0; k < count; k++) {
    int64_t e = list[k];
    if (run.confirmed[e]) continue;
    int confirmed = 0;
    rc = testviolated(run, e, nodelimit, &confirmed);
    if (rc) return rc;
    printiisprogress(model, run.confirmed, run.guesses, 0, &run.progress, run.counter);
    if (confirmed || checklimits(model->env, run.counter)) break;
  }
  return 0;
}

}  // namespace tvk
