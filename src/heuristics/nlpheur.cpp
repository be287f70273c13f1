/*
 * Runs one heuristic attempt at a node: runnlpheur checks the budget and the model, takes a
 * reference point from nlpreference, has nlpfixlist turn it into fixings on copies of the node's
 * bounds, and passes those to fixandpropagate, which looks for the rest of the point. countnlprun
 * then books the outcome. The caller's stats array and the worker's nlpfactor carry over between
 * runs, so the booked result decides the budget of the next call and whether it runs at all.
 */
#include "heuristics/nlpheur.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "heuristics/fixprop.h"
#include "heuristics/heurstats.h"
#include "lp/lpopt.h"
#include "lp/lpres.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "nonlinear/nlstats.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
// Stored as the run count, it trips the give-up test in nlpheurbudget: 0.02 * 2e9 is 4e7, so with
// fewer clean runs than that later calls return at once.
constexpr double OFF = 2e9;          // run count that keeps the heuristic off
constexpr double FACTORGROWTH = 1.2;
constexpr double FACTORCAP = 1e6;
constexpr double ZEROTOL = 1e-10;    // bounds this close to 0 allow the value 0
// The completion status of a local solve that ended at a locally
// infeasible point: clean, yet worth trying less often.
constexpr int LOCALLYINFEASIBLE = 19;

// A start entry of 1e100 still counts as a value; only from 1e101 on is it replaced.
bool undefined(double v) { return v >= 1e101; }

// Whether an error text is the one of an operation this build lacks.
bool unsupported(const char *message) {
  // Only the length of the standard text is compared, so a message with details appended after it
  // still matches.
  const char *head = errorcodetext(TVK_ERROR_NOT_SUPPORTED);
  return message && head && std::strncmp(message, head, std::strlen(head)) == 0;
}

// The value of [lb, ub] nearest to zero.
double nearzero(double lb, double ub) {
  // [2, 5] gives 2, [-7, -3] gives -3 and [-1, 4] gives 0.
  if (lb > 0) return lb;
  if (ub < 0) return ub;
  return 0.0;
}

bool troubled(int status) {
  return status == STATUS_ITERATION_LIMIT || status == STATUS_TIME_LIMIT || status == STATUS_NUMERIC ||
         status == STATUS_WORK_LIMIT;
}

void growfactor(WorkerContext *worker) {
  if (worker) worker->nlpfactor = std::min(worker->nlpfactor * FACTORGROWTH, FACTORCAP);
}

// The point of the relaxation model without its objective, solved as an
// LP on one thread; *found 0 when that solve does not end optimal.
int lpcopypoint(MipRelax *relax, int n, double *x, int *found, WorkCounter *counter) {
  *found = 0;
  Model *copy = nullptr;
  if (int rc = dupmodelnoobj(relax->lpmodel, &copy)) return rc;
  // Once the copy exists, each return below, error or not, frees it through this guard.
  struct Guard {
    Model **m;
    ~Guard() { freemodelinternal(m); }
  } guard{&copy};
  Env *e = copy->env;
  // A cutoff refers to an objective, which the copy no longer has, so none may apply here.
  e->Cutoff = 1e100;
  e->Threads = 1;
  if (e->Method > 1) e->Method = 0;
  if (int rc = optimizelp(copy, counter)) return rc;
  // x is left untouched on this path; the caller must look at *found before using it.
  if (copy->status != STATUS_OPTIMAL) return 0;
  const int nc = copy->pdata->numvars;
  MipBuf<double> all(e);
  if (!all.alloc(static_cast<size_t>(nc), 0.0)) return OOM;
  if (int rc = getlpxslack(copy, all.p, nullptr)) return rc;
  // The LP may hold more or fewer columns than the n asked for: extra ones are dropped, and
  // missing ones become 0 below.
  std::memcpy(x, all.p, sizeof(double) * static_cast<size_t>(std::min(n, nc)));
  for (int j = nc; j < n; j++) x[j] = 0.0;
  *found = 1;
  return 0;
}

// The member that stays nonzero (type 1), or the first of the adjacent
// pair that does (type 2): the largest weight, the first on ties.
int keptmember(int type, int len, const double *w) {
  // Weights 5, 1, 4, 3 keep index 0 for type 1; for type 2 the pair sums are 6, 5 and 7, so index
  // 2 is returned and members 2 and 3 stay. A type 2 set with a single member falls through to the
  // second loop and returns 0.
  int best = 0;
  if (type == 2 && len > 1) {
    double top = w[0] + w[1];
    for (int i = 1; i + 1 < len; i++)
      if (w[i] + w[i + 1] > top) top = w[i] + w[i + 1], best = i;
    return best;
  }
  for (int i = 1; i < len; i++)
    if (w[i] > w[best]) best = i;
  return best;
}

}  // namespace

double nlpheurbudget(const double *stats, int code, double mipwork) {
  const double R = stats[STAT_NLPRUNS], S = stats[STAT_NLPCLEAN];
  double budget = 1e100;
  if (R > 0) {
    // At 501 runs the limit is 10.02, so 10 clean runs end the heuristic and 11 keep it going. The
    // return comes before the scaling below, which would turn -1 into a positive budget.
    if (R >= 501 && S < 0.02 * R) return -1;
    // With 10 runs, 7 of them clean, and mipwork 4e9 the budget is 3 * 5e9 = 1.5e10; HEUR_NLP4
    // reduces that to 1.75e9.
    budget = std::max(1.0, R - S) * (mipwork + 1e9);
  }
  if (code == HEUR_NLP4) budget = 0.05 * budget + 1e9;
  return budget;
}

int nlpheurapplies(MipWork *mip) {
  const ProblemData *pd = mip->model->pdata;
  const char *types = mip->vtype;
  if (pd->numint >= pd->numvars) return 0;
  for (int k = 0; k < pd->numbilinear; k++)
    if (pd->bilincoef[k] != 0 && types[pd->bilinvar1[k]] == 'C' && types[pd->bilinvar2[k]] == 'C') return 1;
  for (int k = 0; k < pd->numnlconstrs; k++) {
    // An index outside the model's columns counts as no continuous argument.
    int j = nlconstrargvar(pd->nlconstrs[k]);
    if (j >= 0 && j < pd->numvars && types[j] == 'C') return 1;
  }
  return 0;
}

int nlpreference(NodeHandle *node, MipRelax *relax, double *x, int *fromlp, int *found, WorkCounter *counter) {
  MipWork *mip = node->data->mip;
  const int n = mip->model->pdata->numvars;
  *fromlp = 0;
  *found = 1;
  const Model *lp = relax ? relax->lpmodel : nullptr;
  // An unbounded relaxation offers no optimum to round from; without the objective, any feasible
  // point will do.
  if (lp && lp->status == STATUS_UNBOUNDED && !ispureqcp(mip->model)) {
    *fromlp = 1;
    return lpcopypoint(relax, n, x, found, counter);
  }
  const NodeLpResult *res = node->data->lpresult;
  const double *lb = getnodelb(node), *ub = getnodeub(node);
  if (res && res->x) {
    std::memcpy(x, res->x, sizeof(double) * static_cast<size_t>(n));
  } else {
    const double *start = mip->nlstart;
    for (int j = 0; j < n; j++)
      x[j] = start && !undefined(start[j]) ? start[j] : nearzero(lb[j], ub[j]);
  }
  workcounteradd(counter, 3.0 * n);
  return 0;
}

int nlpfixlist(MipWork *mip, const double *x, double *lb, double *ub, int32_t *cols, double *targets, int *len,
               WorkCounter *counter) {
  const ProblemData *pd = mip->model->pdata;
  const int n = pd->numvars;
  const char *types = mip->vtype;
  int count = 0;
  for (int j = 0; j < n; j++) {
    // Discrete columns go first, so that the SOS pass below already sees them as fixed. Halves
    // round up: 2.5 becomes 3 and -2.5 becomes -2.
    if (types[j] == 'C') continue;
    double t = std::floor(x[j] + 0.5);
    lb[j] = ub[j] = t;
    cols[count] = j;
    targets[count++] = t;
  }
  workcounteradd(counter, 2.0 * n);

  // The total number of members bounds the size of each set, so one buffer serves them all.
  const int longest = pd->numsos > 0 ? pd->sosbeg[pd->numsos] : 0;
  MipBuf<double> w(mipenv(mip));
  if (!w.alloc(static_cast<size_t>(longest), 0.0)) return OOM;
  double work = 0;
  for (int k = 0; k < pd->numsos; k++) {
    // The test reads the bounds as changed so far, so fixings made for earlier sets can already
    // satisfy a later one that shares members.
    if (sossatisfied(mip->model, k, lb, ub)) continue;
    const int beg = pd->sosbeg[k], m = pd->sosbeg[k + 1] - beg;
    const int32_t *members = pd->sosind + beg;
    for (int i = 0; i < m; i++) {
      int j = members[i];
      // Fixed members weigh 0, so a free member with a nonzero value is preferred over them.
      w[static_cast<size_t>(i)] = lb[j] < ub[j] ? std::fabs(x[j]) : 0.0;
    }
    work += 3.0 * m;
    if (m == 0) continue;
    const int type = pd->sostype[k];
    const int keep = keptmember(type, m, w.p);
    for (int i = 0; i < m; i++) {
      if (i == keep || (type == 2 && i == keep + 1)) continue;
      int j = members[i];
      // Skipping columns with equal bounds keeps a column from being listed twice, across sets as
      // well; the list therefore fits the n entries of cols and targets.
      if (!(lb[j] < ub[j]) || lb[j] > ZEROTOL || ub[j] < -ZEROTOL) continue;
      lb[j] = ub[j] = 0.0;
      cols[count] = j;
      targets[count++] = 0.0;
      work += 4.0;
    }
  }
  workcounteradd(counter, work);
  *len = count;
  return 0;
}

void countnlprun(double *stats, WorkerContext *worker, int counted, int status, double objout) {
  if (!counted) {
    stats[STAT_NLPSKIPPED] += 1;
    // A skipped run leaves the run count, and with it the budget, unchanged, but a nonzero status
    // still grows the factor.
    if (status != 0) growfactor(worker);
    return;
  }
  stats[STAT_NLPRUNS] += 1;
  if (troubled(status)) {
    growfactor(worker);
  } else {
    stats[STAT_NLPCLEAN] += 1;
    if (status == LOCALLYINFEASIBLE) growfactor(worker);
  }
  if (objout < 1e100) stats[STAT_NLPFOUND] += 1;
}

int runnlpheur(int code, NodeHandle *node, WorkerContext *worker, MipRelax *relax, double *stats, double *objout,
               WorkCounter *counter) {
  double own = 1e100;
  if (!objout) objout = &own;
  *objout = 1e100;
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  const int n = mip->model->pdata->numvars;

  const double budget = nlpheurbudget(stats, code, getmipwork(mip, -1));
  if (budget < 0) return 0;
  if (!nlpheurapplies(mip)) {
    // Switching off through the statistics spares later calls the scan of the model.
    stats[STAT_NLPRUNS] = OFF;
    return 0;
  }

  MipBuf<double> x(env), lb(env), ub(env), targets(env);
  MipBuf<int32_t> cols(env);
  if (!x.alloc(static_cast<size_t>(n), 0.0)) return OOM;
  int fromlp = 0, found = 0;
  if (int rc = nlpreference(node, relax, x.p, &fromlp, &found, counter)) return rc;
  if (!found) {
    // Status 0 books the run as skipped without growing the worker's factor.
    countnlprun(stats, worker, 0, 0, 1e100);
    return 0;
  }

  if (!lb.alloc(static_cast<size_t>(n), 0.0) || !ub.alloc(static_cast<size_t>(n), 0.0) ||
      !targets.alloc(static_cast<size_t>(n), 0.0) || !cols.alloc(static_cast<size_t>(n), 0))
    return OOM;
  std::memcpy(lb.p, getnodelb(node), sizeof(double) * static_cast<size_t>(n));
  std::memcpy(ub.p, getnodeub(node), sizeof(double) * static_cast<size_t>(n));
  int len = 0;
  if (int rc = nlpfixlist(mip, x.p, lb.p, ub.p, cols.p, targets.p, &len, counter)) return rc;

  // Every listed column is fixed outright; an empty list still has the
  // remaining model solved.
  char *message = errorbuffer(env);
  // Text found after the call can be put down to this run only if the shared buffer was empty
  // before it.
  const bool quiet = message && message[0] == '\0';
  int status = 0;
  double indicator = -1;
  int rc = fixandpropagate(code, node, worker, len, cols.p, nullptr, targets.p, len, 0.0, budget, len > 0 ? 0 : -1,
                           code != HEUR_NLP4, objout, &status, &indicator, 1, counter);
  // A completion this build cannot solve answers 10024: returned here, or
  // ended quietly by the sub-solve with its text left in the shared error
  // record. Either way the run finds nothing, does not count, and leaves
  // the search without an error.
  if (rc == TVK_ERROR_NOT_SUPPORTED || (rc == 0 && quiet && unsupported(message))) {
    clearerror(env);
    countnlprun(stats, worker, 0, 0, 1e100);
    return 0;
  }
  if (rc) return rc;
  // indicator starts at -1, so a run that leaves it negative is booked as skipped, as is one at a
  // node with a status beyond NODE_BRANCH unless the point came from the LP copy.
  const bool usable = fromlp || node->data->status <= NODE_BRANCH;
  countnlprun(stats, worker, usable && indicator >= 0, status, *objout);
  return 0;
}

}  // namespace tvk
