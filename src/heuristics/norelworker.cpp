/*
 * Works through a round's neighbourhood-search tasks, with one Worker per thread holding scratch
 * that is reused from task to task. norelworker runs setup once, then draws task numbers under the
 * record's mutex. For each, runtask orders columns through fixinglist, fixes a leading part in l
 * and u, gets a sub-model built and hands it to solve, which expands the answer to all columns.
 * Local search and a final check decide whether the point enters the task's slot. Pools, bounds
 * and fixing fractions are only read here and results go to slots indexed by task, so the lock
 * covers just the task draw, counters, wall time and error.
 */
#include "heuristics/norelworker.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/evalobj.h"
#include "env/quality.h"
#include "env/rowmatrix.h"
#include "heuristics/cardtwoopt.h"
#include "heuristics/norelphase1.h"
#include "heuristics/norelpool.h"
#include "heuristics/qubo.h"
#include "heuristics/submip.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "runtime/envbuf.h"
#include "runtime/lock.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/signal.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
// Absolute margin by which a value must fall below the reference value to count as better, so
// rounding noise does not pass for progress.
constexpr double IMPROVES = 1e-6;
// Smallest bound gap at which the graph search treats a column as free; the other neighbourhoods
// test for exactly equal bounds instead.
constexpr double FREEGAP = 1e-10;
constexpr double VIOLTOL = 1e-6;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// Frees the sub-model on the early returns of runtask, which leaves at several points once the
// model exists.
struct ModelGuard {
  Model *m = nullptr;
  ~ModelGuard() {
    if (m) freemodelinternal(&m);
  }
};

// The factor a sub-MIP outcome puts on its kind's fixing fraction: looser
// neighbourhoods after proofs and easy solves, tighter ones after limits.
double statusfactor(int status, bool improving, bool presolvedkept) {
  // A factor below 1 means fewer fixed columns next time, one above 1 means more: at fraction 0.5
  // and 100 listed columns, 1.2 leads to 60 fixed and 0.8 to 40. A node limit still loosens
  // slightly; time and work limits tighten in both cases, and an unlisted status tightens only
  // without improvement.
  switch (status) {
    case TVK_OPTIMAL:
    case TVK_CUTOFF:
      return improving ? (presolvedkept ? 1.0 : 0.8) : 0.9;
    case TVK_NODE_LIMIT:
      return improving ? 0.98 : 0.95;
    case TVK_TIME_LIMIT:
    case TVK_WORK_LIMIT:
      return improving ? 1.02 : 1.2;
    case TVK_INFEASIBLE:
    case TVK_INF_OR_UNBD:
      return improving ? 1.0 : 0.9;
    default:
      return improving ? 1.0 : 1.02;
  }
}

// One worker's scratch, allocated once for all its tasks.
struct Worker {
  NoRelShared *s;
  // Set on the driver's thread; it gates the callback forwarding in solve and the root node passed
  // to the 2-opt.
  bool main;
  Model *model;
  MipWork *mip;
  Env *env;
  const ProblemData *pd;
  const RowMatrix *rm = nullptr;
  // Constraints share one numbering: rows 0 .. m-1, then SOS, quadratic and bilinear constraints
  // up to ncons-1. ncons is initialised from m, so m has to stay declared before it.
  int n, m, ncons;
  // l and u are the current task's bounds, equal where a column is fixed. start first carries the
  // start vector into the sub-model and later receives its solution. keys[t] belongs to list[t].
  EnvBuf<double> l, u, start, hinted, keys, mean;
  // colmap gives a column's index in the sub-model and is negative when the column was left out;
  // list is the fixing order, whose front is fixed first.
  EnvBuf<int32_t> colmap, list, order, batch;
  EnvBuf<uint8_t> colmark, consmark;
  // Per column the SOS, quadratic and bilinear constraints it is in
  // (indices into the constraint numbering m + k), for the graph search.
  EnvBuf<int32_t> otherbeg, other;
  WorkCounter counter{};
  WorkTimer tasktimer{}, twotimer{};
  RandState rand{};
  int rc = 0;

  Worker(NoRelShared *sh, bool mainflag)
      : s(sh), main(mainflag), model(sh->model), mip(sh->mip), env(sh->model->env), pd(sh->model->pdata),
        n(pd->numvars), m(pd->numconstrs), ncons(m + pd->numsos + pd->numqconstrs + pd->numbilinear) {}

  int setup();
  int runtask(int i);
  // The task's neighbourhood: fills list (h entries), returns k via *fix.
  int fixinglist(int i, const double *xbar, int *h);
  int constrorder(int kind, const double *xbar, int *h);
  int graphdistance(int *h);
  int agreement(int kind, int pool, const double *xbar, int *h);
  int consviolated(int c, const double *x, bool *violated);
  template <class F> void conscolumns(int c, F f);
  void shuffle(int32_t *seg, int len);
  int addlazy(Model *sub, const double *xbar, int nsub);
  int solve(int i, Model *sub, const double *xbar, double vbar, double **xout, bool *improving);
  double lazyviolation(const CutList *list, const double *x, bool heldonly);
};

// Returns at the first failure; the buffers already made belong to the Worker. The neighbourhood
// methods rely on everything built here and do no checks of their own.
int Worker::setup() {
  const int64_t N = std::max(n, 1);
  if (!l.make(env, N) || !u.make(env, N) || !start.make(env, N + ncons + 1) || !hinted.make(env, N) ||
      !keys.make(env, N) || !mean.make(env, N) || !colmap.make(env, N) || !list.make(env, N) ||
      !order.make(env, std::max(ncons, 1)) || !batch.make(env, N) || !colmark.make(env, N) ||
      !consmark.make(env, std::max(ncons, 1)) || !otherbeg.make(env, N + 1))
    return OOM;
  // Without rows rm stays null, which is harmless because conscolumns reads it only for c < m.
  if (m > 0)
    if (int e = getrowmatrix(env, const_cast<ProblemData *>(pd), &rm)) return e;
  // Column lists of the non-linear constraints, counted then filled.
  std::fill(otherbeg.get(), otherbeg.get() + n + 1, 0);
  // Counts are stored one place ahead so that the running sum turns them into starts: counts 2, 0,
  // 1 become 0, 2, 2, 3, and column 2 owns other[2]. A column repeated in a constraint is counted
  // each time, matching the fill pass, which walks the same way.
  for (int c = m; c < ncons; c++) conscolumns(c, [&](int j) { otherbeg[j + 1]++; });
  for (int j = 0; j < n; j++) otherbeg[j + 1] += otherbeg[j];
  if (!other.make(env, std::max(otherbeg[n], 1))) return OOM;
  EnvBuf<int32_t> fill;
  if (!fill.make(env, N)) return OOM;
  // The fill advances a copy of the starts, since otherbeg itself must survive as the index.
  std::memcpy(fill.get(), otherbeg.get(), sizeof(int32_t) * static_cast<size_t>(n));
  for (int c = m; c < ncons; c++) conscolumns(c, [&](int j) { other[fill[j]++] = c; });
  workcounterinit(&counter, 0);
  worktimerinit(&tasktimer, 0);
  worktimerinit(&twotimer, 0);
  return 0;
}

// Calls f for every column of constraint c: rows, then SOS, quadratic and
// bilinear constraints (a column may come more than once).
template <class F> void Worker::conscolumns(int c, F f) {
  if (c < m) {
    for (int64_t t = rm->rowbeg[c]; t < rm->rowend[c]; t++) f(rm->rowind[t]);
    return;
  }
  c -= m;
  if (c < pd->numsos) {
    for (int t = pd->sosbeg[c]; t < pd->sosbeg[c + 1]; t++) f(pd->sosind[t]);
    return;
  }
  c -= pd->numsos;
  if (c < pd->numqconstrs) {
    for (int t = pd->qclbeg[c]; t < pd->qclbeg[c + 1]; t++) f(pd->qclind[t]);
    for (int t = pd->qcqbeg[c]; t < pd->qcqbeg[c + 1]; t++) f(pd->qcqrow[t]), f(pd->qcqcol[t]);
    return;
  }
  c -= pd->numqconstrs;
  for (int t = pd->bilinbeg[c]; t < pd->bilinbeg[c + 1]; t++) f(pd->bilinind[t]);
  f(pd->bilinvar1[c]);
  f(pd->bilinvar2[c]);
}

// SOS constraints are held to IntFeasTol and measured against the current global bounds; the other
// classes use FeasibilityTol. The caller must look at the return code before using *violated.
int Worker::consviolated(int c, const double *x, bool *violated) {
  double v = 0, slack = 0;
  int e = 0;
  if (c < m) {
    e = constrvio(model, x, c, &v);
  } else if (c < m + pd->numsos) {
    e = sosvio(model, x, s->lb, s->ub, c - m, &v);
    *violated = v > env->IntFeasTol;
    return e;
  } else if (c < m + pd->numsos + pd->numqconstrs) {
    e = qconstrvio(model, x, c - m - pd->numsos, &v);
  } else {
    e = bilinearvio(model, x, c - m - pd->numsos - pd->numqconstrs, &v, &slack);
  }
  *violated = v > env->FeasibilityTol;
  return e;
}

// Draws len numbers from the task's stream, so changing the segments or the order of calls changes
// every later random choice of the task.
void Worker::shuffle(int32_t *seg, int len) {
  for (int t = 0; t < len; t++) std::swap(seg[t], seg[randint(&rand) % len]);
}

// Lists columns constraint by constraint in random constraint order. Since the front of the list
// is fixed first, whole constraints tend to become fixed while those late in the order keep free
// columns.
int Worker::constrorder(int kind, const double *xbar, int *h) {
  for (int c = 0; c < ncons; c++) order[c] = c;
  for (int c = ncons - 1; c > 0; c--) std::swap(order[c], order[randint(&rand) % (c + 1)]);
  // In phase 1, half of the draws move the violated constraints to the end, so that columns found
  // only there are fixed last and can still repair them.
  if (s->phase == 1 && randint(&rand) % 2 == 0) {
    int last = ncons;
    for (int t = ncons - 1; t >= 0; t--) {
      bool violated = false;
      if (int e = consviolated(order[t], xbar, &violated)) return e;
      // Entries from last onward are violated, and those between t and last were tested and hold,
      // so the entry swapped into t needs no second test. With five constraints violated at
      // positions 1 and 4, position 4 stays and 1 swaps with 3, leaving the violated ones at 3 and
      // 4.
      if (violated) std::swap(order[t], order[--last]);
    }
  }
  std::fill(colmark.get(), colmark.get() + n, 0);
  // Marking continuous columns beforehand keeps them out of the list, so this kind leaves them
  // free.
  if (kind == NOREL_CONSORDERINT)
    for (int j = 0; j < n; j++) colmark[j] = s->vtypes[j] == 'C';
  int len = 0;
  double touched = 0;
  for (int t = 0; t < ncons; t++) {
    const int first = len;
    conscolumns(order[t], [&](int j) {
      touched++;
      if (colmark[j] || s->lb[j] == s->ub[j]) return;
      colmark[j] = 1;
      list[len++] = j;
    });
    // Shuffles only the block this constraint added: the constraint order survives, while a cut
    // inside the block does not follow storage order.
    if (len > first) shuffle(list.get() + first, len - first);
  }
  // With a quadratic objective the unmarked columns, such as those in no constraint, are appended
  // last and may be fixed too. Otherwise a column outside all constraints never enters the list
  // and stays free.
  if (hasqobj(model)) {
    const int first = len;
    for (int j = 0; j < n; j++)
      if (!colmark[j]) colmark[j] = 1, list[len++] = j;
    if (len > first) shuffle(list.get() + first, len - first);
  }
  workcounteradd(&counter, 3.0 * ncons + 2.0 * touched + 2.0 * n);
  *h = len;
  return 0;
}

// Breadth-first search from a random column over shared constraints. The reversed visiting order
// puts distant columns first, so those are fixed and the surroundings of the start stay free.
// Columns the search does not reach are not listed and stay free as well.
int Worker::graphdistance(int *h) {
  *h = 0;
  if (n == 0) return 0;
  std::fill(colmark.get(), colmark.get() + n, 0);
  std::fill(consmark.get(), consmark.get() + ncons, 0);
  int len = 0;
  const int first = randint(&rand) % n;
  list[len++] = first;
  colmark[first] = 1;
  double touched = 0;
  auto visit = [&](int c) {
    // Each constraint is expanded once; without the mark a long row would be scanned again for
    // every column in it.
    if (consmark[c]) return;
    consmark[c] = 1;
    conscolumns(c, [&](int k) {
      touched++;
      if (colmark[k] || !(s->ub[k] - s->lb[k] > FREEGAP)) return;
      colmark[k] = 1;
      list[len++] = k;
    });
  };
  // list is both queue and result: len grows while the loop runs. The shuffle below touches only
  // entries just appended, which lie behind t and are not yet visited.
  for (int t = 0; t < len; t++) {
    const int j = list[t], before = len;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) visit(pd->vind[e]);
    for (int e = otherbeg[j]; e < otherbeg[j + 1]; e++) visit(other[e]);
    if (len > before) shuffle(list.get() + before, len - before);
  }
  std::reverse(list.get(), list.get() + len);
  workcounteradd(&counter, 2.0 * touched + 3.0 * len + ncons);
  *h = len;
  return 0;
}

// Keys grow with the distance between xbar and the mean of the pool points. With a single point in
// the own pool and no hints mixed in, xbar is the mean, every distance is 0 and the order is pure
// chance.
int Worker::agreement(int kind, int pool, const double *xbar, int *h) {
  const bool all = kind == NOREL_ALLPOOLS || kind == NOREL_ALLPOOLSINT;
  const bool intonly = kind == NOREL_OWNPOOLINT || kind == NOREL_ALLPOOLSINT;
  std::fill(mean.get(), mean.get() + n, 0.0);
  int points = 0;
  for (int p = 0; p < NOREL_POOLS; p++) {
    if (!all && p != pool) continue;
    for (int k = 0; k < s->poolcount[p]; k++, points++)
      for (int j = 0; j < n; j++) mean[j] += s->poolsol[p][k][j];
  }
  if (points > 0)
    for (int j = 0; j < n; j++) mean[j] /= points;
  int len = 0;
  for (int j = 0; j < n; j++) {
    if (s->lb[j] == s->ub[j]) continue;
    const double d = std::fabs(xbar[j] - mean[j]);
    // Drawn before the type test, so a skipped continuous column uses up a random number just like
    // a listed one.
    const double r = randdbl(&rand);
    if (s->vtypes[j] != 'C') {
      // The random part only breaks ties. With r = 0.5 an agreeing column gets 5e-7 and one at
      // distance 0.4 gets 0.4000005, so agreeing columns keep keys of at most 1e-6 and the others
      // lie above that.
      keys[len] = d > 1e-6 ? d + 1e-6 * r : 1e-6 * r;
    } else {
      // A continuous column is listed only if it agrees with the mean, and not at all for the
      // integer-only kinds; unlisted columns stay free.
      if (intonly || d > 1e-6) continue;
      keys[len] = 1e-6 * r;
    }
    list[len++] = j;
  }
  sortdblint(len, keys.get(), list.get());
  workcounteradd(&counter, (points + 4.0) * n + 2.0 * len);
  *h = len;
  return 0;
}

int Worker::fixinglist(int i, const double *xbar, int *h) {
  switch (s->taskkind[i]) {
    case NOREL_CONSORDER:
    case NOREL_CONSORDERINT:
      return constrorder(s->taskkind[i], xbar, h);
    case NOREL_GRAPHDIST:
      return graphdistance(h);
    default:
      return agreement(s->taskkind[i], s->taskpool[i], xbar, h);
  }
}

// The largest scaled violation at x of the active lazy constraints, or
// with heldonly of those the pool holds and has not activated.
double Worker::lazyviolation(const CutList *lazy, const double *x, bool heldonly) {
  // Starting from 0 makes the result 0 for an empty list or when each constraint holds with room
  // to spare.
  double worst = 0;
  for (int k = 0; k < lazy->count; k++) {
    const CutRec *cut = lazy->cuts[k];
    if (heldonly && cut->lazylevel == -1) continue;
    worst = std::max(worst, getcutviol(cut, x) * cut->scale);
  }
  workcounteradd(&counter, 2.0 * lazy->nonzeros + lazy->count);
  return worst;
}

// The active lazy constraints as rows of the sub-model: fixed columns go
// to the side; in phase 1 a row that xbar violates gets its own slack.
int Worker::addlazy(Model *sub, const double *xbar, int nsub) {
  const CutList *lazy = mip->cutpool ? &mip->cutpool->lazylist : nullptr;
  if (!lazy || lazy->count == 0) return 0;
  int longest = 1;
  // One extra place per row for the slack that phase 1 may append.
  for (int k = 0; k < lazy->count; k++) longest = std::max(longest, lazy->cuts[k]->nnz + 1);
  EnvBuf<int> ind;
  EnvBuf<double> val;
  if (!ind.make(env, longest) || !val.make(env, longest)) return OOM;
  int slacks = 0;
  for (int k = 0; k < lazy->count; k++) {
    const CutRec *cut = lazy->cuts[k];
    double rhs = cut->rhs, act = 0;
    int cnt = 0;
    for (int t = 0; t < cut->nnz; t++) {
      const int j = cut->indices[t];
      act += cut->coefs[t] * xbar[j];
      // A left-out column contributes a constant: with x fixed at 2, the row 2x + 3y <= 10 becomes
      // 3y <= 6.
      if (colmap[j] < 0)
        rhs -= cut->coefs[t] * l[j];
      else
        ind[cnt] = colmap[j], val[cnt++] = cut->coefs[t];
    }
    workcounteradd(&counter, 3.0 * cut->nnz + 2);
    if (s->phase == 1) {
      double a = 0;
      // The slack costs 1 per unit and enters with 1/scale, so its cost equals the scaled
      // violation. At activity 12, right side 10 and scale 0.5 the coefficient is -2: a slack of 1
      // closes the gap of 2 and costs 1, which is 2 times 0.5. Rows that xbar meets get no slack
      // and stay hard.
      if (act > cut->rhs + VIOLTOL)
        a = -1.0 / cut->scale;
      else if (cut->sense == '=' && act < cut->rhs - VIOLTOL)
        a = 1.0 / cut->scale;
      if (a != 0) {
        if (int e = TVKaddvar(handle(sub), 0, nullptr, nullptr, 1.0, 0.0, 1e100, 'C', nullptr)) return e;
        ind[cnt] = nsub + slacks++;
        val[cnt++] = a;
      }
    }
    // A row whose columns are all fixed has nothing left to decide and is dropped. In phase 1 a
    // violated one still carries its slack, so it is kept and its cost counts; in phase 2 runtask
    // measures the lazy constraints again on the final point.
    if (cnt == 0) continue;
    if (int e = TVKaddconstr(handle(sub), cnt, ind.get(), val.get(), cut->sense, rhs, nullptr)) return e;
  }
  return applypendingchanges(sub);
}

// Solves the built sub-model of task i; *xout receives the expanded point
// when it improves on vbar (or the task is a repair task).
int Worker::solve(int i, Model *sub, const double *xbar, double vbar, double **xout, bool *improving) {
  *xout = nullptr;
  *improving = false;
  Env *senv = sub->env;
  const int nsub0 = sub->pdata->numvars;
  // Set ahead of addlazy, which refers to new slack columns by index while they are still pending.
  sub->env->UpdateMode = 1;
  if (int e = addlazy(sub, xbar, nsub0)) return e;
  setsubmipparams(senv, env, 0, &counter, s->nodelimit, s->worklimit, 1e100);
  senv->Method = env->Method;
  senv->VarBranch = 1;
  senv->CutPasses = 3;
  if (s->phase == 1) senv->NonConvex = 2;
  // Read again because addlazy may have appended slack columns behind the nsub0 original ones.
  const int nsub = sub->pdata->numvars;
  if (!s->taskrepair[i] && nsub > 0) {
    // The reference point on the carried columns; slack values are left
    // for the start's completion.
    for (int t = 0; t < nsub; t++) start[t] = 1e101;
    for (int j = 0; j < n; j++)
      if (colmap[j] >= 0) start[colmap[j]] = xbar[j];
    if (int e = TVKsetdblattrarray(handle(sub), "Start", 0, nsub, start.get())) return e;
  }
  workcounteradd(&counter, 2.0 * n + nsub);
  if (main)
    if (int e = forwardcallback(model, sub)) return e;
  if (int e = solvemodel(sub, &counter)) return e;
  int status = 0, solcount = 0;
  TVKgetintattr(handle(sub), "Status", &status);
  TVKgetintattr(handle(sub), "SolCount", &solcount);
  double v = 1e100;
  if (solcount >= 1) TVKgetdblattr(handle(sub), "ObjVal", &v);
  // A repair task takes whatever solution the sub-MIP found, even one no better than vbar; it was
  // also given no start above.
  if (solcount >= 1 && (v < vbar - IMPROVES || s->taskrepair[i])) {
    double *x = envalloc<double>(env, static_cast<size_t>(std::max(n, 1)));
    if (!x) return OOM;
    int e = nsub > 0 ? TVKgetdblattrarray(handle(sub), "X", 0, nsub, start.get()) : 0;
    if (e) {
      envfreearray(env, x);
      return e;
    }
    // Carried columns take their sub-model value, the others the value they were fixed at. The
    // array passes to the caller, who must free it or store it.
    for (int j = 0; j < n; j++) x[j] = colmap[j] >= 0 ? start[colmap[j]] : l[j];
    workcounteradd(&counter, 2.0 * n + nsub);
    *xout = x;
    *improving = true;
  }
  s->taskfactor[i] = statusfactor(status, *improving, sub->presolved != nullptr);
  return 0;
}

// Leaves the outcome in the slots of task i. After an error no point is stored and the run
// counters are not raised.
int Worker::runtask(int i) {
  // Every task counts from the caller's counter, whichever thread runs it.
  workcountercopy(&counter, s->counter);
  worktimerinit(&tasktimer, 0);
  worktimerinit(&twotimer, 0);
  worktimerstart(&tasktimer, &counter);
  rand.state = s->taskseed[i];
  s->taskfactor[i] = 1.0;
  s->taskwork[i] = s->task2optwork[i] = 0;
  const double *xbar = s->poolsol[s->taskpool[i]][s->taskpos[i]];
  const double vbar = s->poolvalue[s->taskpool[i]][s->taskpos[i]];

  // When hints exist, about one task in five searches around them, clamped into the global bounds;
  // entries of 1e100 or more mean no hint and keep the pool value. vbar still belongs to the pool
  // point, so the bar for improvement does not move.
  if (mip->hintval && randint(&rand) % 5 == 0) {
    for (int j = 0; j < n; j++)
      hinted[j] = mip->hintval[j] < 1e100 ? clampto(mip->hintval[j], s->lb[j], s->ub[j]) : xbar[j];
    workcounteradd(&counter, 2.0 * n);
    xbar = hinted.get();
  }

  int h = 0;
  if (int e = fixinglist(i, xbar, &h)) return e;
  const int k = norelfixcount(h, s->fixfrac[s->taskkind[i]]);
  std::memcpy(l.get(), s->lb, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(u.get(), s->ub, sizeof(double) * static_cast<size_t>(n));
  // On a purely linear model a column of one matrix entry is left free:
  // it can always absorb its row.
  const bool linear = pd->numsos == 0 && pd->numqconstrs == 0 && !hasqobj(model);
  for (int t = 0; t < k; t++) {
    const int j = list[t];
    // A skipped column still counts toward k, so fewer than k columns may end up fixed.
    if (linear && pd->vlen[j] <= 1) continue;
    l[j] = u[j] = xbar[j];
  }
  workcounteradd(&counter, 2.0 * n + 2.0 * k);

  ModelGuard g;
  int nfree = 0;
  int e = s->phase == 1
              ? norelbuildphase1(model, s->vtypes, xbar, &g.m, &nfree, colmap.get(), l.get(), u.get(), &counter)
              : buildsubmip(env, model, s->vtypes, nullptr, nullptr, nullptr, &g.m, colmap.get(), l.get(), u.get(),
                            &counter);
  if (e) return e;
  // The builder may return no model without an error. The task then ends with no point, and the
  // factor 0.9 asks for a looser neighbourhood.
  if (!g.m) {
    s->taskfactor[i] = 0.9;
    return 0;
  }
  double *x = nullptr;
  bool improving = false;
  if ((e = solve(i, g.m, xbar, vbar, &x, &improving))) return e;
  // The solution is already an independent copy, so the sub-model's memory is released before the
  // local searches start.
  freemodelinternal(&g.m);
  const bool submipimproved = improving;

  double value = 1e100;
  // The point is valued afresh on the working model, so that it compares with pool values in the
  // units of the current phase.
  if (x && (e = s->phase == 1 ? norelviolation(model, mip->cutpool ? &mip->cutpool->lazylist : nullptr, x, &value)
                              : evalobj(model, x, &value))) {
    envfreearray(env, x);
    return e;
  }

  // 2-opt on the point found, or on the reference point, within its share
  // of the sub-MIP effort.
  bool tworan = false, twoimproved = false;
  const bool plain = pd->numsos == 0 && pd->numqconstrs == 0 && pd->numbilinear == 0 && pd->numnlconstrs == 0;
  if (env->TORV_PAR_CARDTWOOPT != 0 && plain && s->phase == 2) {
    // B is what the 2-opt share still allows. With 4e8 earlier sub-MIP work, 1e8 in this task, a
    // share of 0.2 and 6e7 already spent on 2-opt, B is 4e7; the run then gets B + 1e8 = 1.4e8. A
    // negative B skips it.
    const double B = (s->submipwork + worktimerwork(&tasktimer, &counter)) * s->twooptshare - s->twooptwork;
    if (B >= 0) {
      if (!x) {
        x = envalloc<double>(env, static_cast<size_t>(std::max(n, 1)));
        if (!x) return OOM;
        std::memcpy(x, xbar, sizeof(double) * static_cast<size_t>(n));
        value = vbar;
      }
      worktimerstart(&twotimer, &counter);
      e = cardtwoopt(mip, main ? s->rootnode : nullptr, &value, x, &counter, B + 1e8);
      worktimerstop(&twotimer, &counter);
      if (e) {
        envfreearray(env, x);
        return e;
      }
      tworan = true;
      twoimproved = value < vbar - IMPROVES;
    }
  }
  if (x && isqubo(model)) {
    // Up to five passes, each continuing from the point and value the previous one left and
    // drawing on the task's random stream.
    for (int r = 0; r < 5 && !e; r++) e = qubolocalsearch(model, x, &value, 1, &rand, &counter);
    if (e) {
      envfreearray(env, x);
      return e;
    }
  }

  bool stored = false;
  if (x && (value < vbar - IMPROVES || s->taskrepair[i])) {
    stored = s->phase == 1;
    if (s->phase == 2) {
      double viol = 0, intviol = 0;
      if ((e = maxsolvio(model, x, 1, &viol, &intviol, 0))) {
        envfreearray(env, x);
        return e;
      }
      const CutList *lazy = mip->cutpool ? &mip->cutpool->lazylist : nullptr;
      const double lv = lazy ? lazyviolation(lazy, x, false) : 0;
      // In phase 2 a point must meet the constraints, integrality and the active lazy constraints
      // before it is kept; a phase-1 point is kept without this test, as its value is its
      // violation.
      stored = viol <= env->FeasibilityTol && intviol <= env->IntFeasTol && lv <= env->FeasibilityTol;
    }
  }
  if (stored) {
    // Ownership of x moves to the record here; in the other branch the point is freed and the slot
    // keeps its null.
    s->tasksol[i] = x;
    s->taskvalue[i] = value;
  } else {
    envfreearray(env, x);
    x = nullptr;
  }
  worktimerstop(&tasktimer, &counter);
  s->taskwork[i] = worktimerwork(&tasktimer, &counter);
  s->task2optwork[i] = worktimerwork(&twotimer, &counter);
  lockmutex(s->mutex);
  s->counters[0] += 1;
  s->counters[1] += submipimproved;
  s->counters[2] += tworan;
  s->counters[3] += twoimproved;
  unlockmutex(s->mutex);
  return 0;
}

}  // namespace

int norelfixcount(int h, double f) {
  // At f = 0.25, 200 listed columns give 50 fixed, while 30 give 7.5 and so 10; with only 6
  // listed, all 6 are fixed.
  const double fh = f * h;
  return fh > 10 ? static_cast<int>(std::floor(fh)) : std::min(h, 10);
}

void norelworker(NoRelShared *s, int main) {
  const double started = getwalltime();
  Worker w(s, main != 0);
  int rc = w.setup();
  while (!rc) {
    lockmutex(s->mutex);
    // Once an error is recorded, a worker gets ntasks and leaves without drawing a task. nexttask
    // may run past ntasks, since each finishing worker can still raise it, so it is not a count of
    // tasks done.
    const int i = s->error ? s->ntasks : s->nexttask++;
    unlockmutex(s->mutex);
    if (i >= s->ntasks) break;
    // Cleared before the task runs, so an early return leaves no stale pointer or value from an
    // earlier round in the slots.
    s->tasksol[i] = nullptr;
    s->taskvalue[i] = 1e100;
    rc = w.runtask(i);
    // A point that breaks a lazy constraint the pool still holds brings
    // that constraint in when the driver submits it; tasks after it would
    // work on a model about to change.
    if (!rc && s->phase == 2 && s->tasksol[i] && s->mip->cutpool &&
        w.lazyviolation(&s->mip->cutpool->modellazy, s->tasksol[i], true) > w.env->FeasibilityTol)
      break;
  }
  lockmutex(s->mutex);
  // Adds up over the workers, so with several threads the sum can exceed the elapsed time of the
  // round.
  s->walltime += getwalltime() - started;
  // A failed setup arrives here as well, having skipped the loop. Only the first error is kept,
  // and it stops the other workers at their next draw.
  if (rc && !s->error) s->error = rc;
  unlockmutex(s->mutex);
}

void norelthread(void *arg) { norelworker(static_cast<NoRelShared *>(arg), 0); }

}  // namespace tvk
