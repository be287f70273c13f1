/*
 * Rounds a node's point, drives its violated rows toward feasibility one column at a time, and
 * solves a sub-MIP around the result. The repair keeps slacks, violation count and objective in
 * one state object: lagrangeviolation measures count and objective, lagrangemovedelta prices a
 * single move, and accepted moves update the state in place. Sweeps walk a queue of violated rows
 * that grows while it is walked, turn to objective moves when no row move was accepted, and then
 * double the weights of what is still violated. The slacks must be computed before the first
 * evaluation.
 */
#include "heuristics/lagrange.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/env.h"
#include "env/limits.h"
#include "env/rowmatrix.h"
#include "heuristics/heurstats.h"
#include "heuristics/submipsolve.h"
#include "lp/scale.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/wsquery.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double VIOL = 1e-6;
// Steps shorter than this are skipped, which also drops columns already at the bound they would
// have to cross.
constexpr double MINSTEP = 9.999999999999999e-6;
// Integer columns are kept within this range, so that no step overflows an int.
constexpr double INTRANGE = 2e9;
constexpr double CHECKEVERY = 1e7;

// An inequality fails only on negative slack: a slack of 3 violates an equality row but satisfies
// an inequality.
int rowviolated(char sense, double slack) { return slack < -VIOL || (sense == '=' && slack > VIOL); }

int isintcol(const char *vtype, int j) { return vtype[j] == 'B' || vtype[j] == 'I'; }

// The working storage and state of one repair.
struct Repair {
  Model *model = nullptr;
  Env *env = nullptr;
  ProblemData *pd = nullptr;
  const RowMatrix *rm = nullptr;
  RandState *rand = nullptr;
  double *x = nullptr;
  const char *vtype = nullptr;
  const double *lb = nullptr, *ub = nullptr;
  double cutoff = 1e100;
  WorkCounter *counter = nullptr;
  int n = 0, m = 0;

  double *slack = nullptr, *weight = nullptr;
  // rowmark and colmark hold the sweep that last queued a row or tried a column, so moving to the
  // next sweep clears them without a pass over the arrays.
  int32_t *list = nullptr, *rowmark = nullptr, *colmark = nullptr, *cand = nullptr, *logcol = nullptr;
  double *candval = nullptr, *logstep = nullptr, *start = nullptr;

  double obj = 0.0, viol = 0.0, omega = 1.0;
  // count includes the objective term as if it were one more row; least is the lowest count
  // reached over all sweeps so far.
  int count = 0, least = 0;
  // record is the length of the move log when least last improved in this sweep, or -1 if it did
  // not.
  int sweep = 0, nlist = 0, nlog = 0, record = -1, accepted = 0;

  ~Repair() {
    for (double *p : {slack, weight, candval, logstep, start}) envfreearray(env, p);
    for (int32_t *p : {list, rowmark, colmark, cand, logcol}) envfreearray(env, p);
  }

  int allocate(int wantstart) {
    size_t rows = static_cast<size_t>(std::max(m, 1)), cols = static_cast<size_t>(std::max(n, 1));
    slack = envalloc<double>(env, rows);
    weight = envalloc<double>(env, rows);
    list = envalloc<int32_t>(env, rows);
    rowmark = envalloc<int32_t>(env, rows);
    colmark = envalloc<int32_t>(env, cols);
    cand = envalloc<int32_t>(env, cols);
    candval = envalloc<double>(env, cols);
    logcol = envalloc<int32_t>(env, cols);
    logstep = envalloc<double>(env, cols);
    if (wantstart) start = envalloc<double>(env, cols);
    if (!slack || !weight || !list || !rowmark || !colmark || !cand || !candval || !logcol || !logstep ||
        (wantstart && !start))
      return OOM;
    // Sweeps are numbered from 0, so -1 marks a row or column as untouched.
    for (int i = 0; i < m; i++) weight[i] = 1.0, rowmark[i] = -1;
    for (int j = 0; j < n; j++) colmark[j] = -1;
    return 0;
  }

  int violated(int i) const { return rowviolated(pd->sense[i], slack[i]); }

  // The step of column j that aims at the target step, clamped into the
  // bounds and, for an integer column, rounded away from zero (and kept
  // within the integer range when narrow is set).
  double step(int j, double target, int narrow) const {
    // Rounding follows the clamp, so an integer column stays in its box only if its bounds and
    // value are integral. With slack -3, coefficient 2 and room below, the target -1.5 becomes -2
    // and leaves slack 1. The 1e-6 keeps a target of 2.0000001 at 2 instead of 3.
    double d = std::min(std::max(target, lb[j] - x[j]), ub[j] - x[j]);
    if (!isintcol(vtype, j)) return d;
    d = d > 0 ? std::ceil(d - 1e-6) : std::floor(d + 1e-6);
    if (narrow) d = std::min(std::max(d, -INTRANGE - x[j]), INTRANGE - x[j]);
    return d;
  }

  // Right-hand side minus activity of every row, in the stored row's sign.
  void computeslacks() {
    for (int i = 0; i < m; i++) slack[i] = pd->rhs[i];
    for (int j = 0; j < n; j++)
      if (x[j] != 0.0)
        for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) slack[pd->vind[e]] -= pd->vval[e] * x[j];
  }

  void evaluate() {
    obj = lagrangeviolation(model, x, slack, weight, &count, &viol, counter, cutoff, omega);
  }

  // Evaluates the move of column j by d and applies it when it is
  // accepted; 1 when applied.
  int trymove(int j, double d) {
    int dcount = 0;
    double dviol = 0.0;
    lagrangemovedelta(model, j, slack, weight, &dcount, &dviol, counter, d, obj, cutoff, omega);
    // Rejected moves mark the column too. One try per sweep is what lets repairrow end and keeps
    // the log within its one entry per column.
    colmark[j] = sweep;
    // In sweeps 2, 5, 8 and so on, a lower weighted violation is enough even if more rows become
    // violated, which gives the search a way out of a local minimum.
    const int anyway = sweep % 3 == 2 && dviol < 0;
    if (!(dcount < 0 || (dcount == 0 && dviol < 0) || anyway)) return 0;
    x[j] += d;
    if (pd->obj) obj += d * pd->obj[j];
    count += dcount;
    viol += dviol;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
      const int i = pd->vind[e];
      slack[i] -= d * pd->vval[e];
      // A row broken by this move joins the queue that run is still walking. The mark admits it
      // once per sweep, so list cannot outgrow the row count; a row broken again after its turn
      // waits for the next sweep.
      if (rowmark[i] != sweep && violated(i)) list[nlist++] = i, rowmark[i] = sweep, workcounteradd(counter, 5.0);
    }
    workcounteradd(counter, 5.0 * pd->vlen[j]);
    logcol[nlog] = j, logstep[nlog] = d, nlog++;
    if (count < least) least = count, record = nlog;
    accepted++;
    return 1;
  }

  // Moves of the columns of violated row i while it stays violated.
  void repairrow(int i) {
    // Each pass either tries a column, which marks it and shrinks the next candidate set, or tries
    // none and returns, so the loop ends even if the row cannot be repaired.
    while (violated(i)) {
      int nc = 0;
      for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i]; e++) {
        const int j = rm->rowind[e];
        if (colmark[j] == sweep || rm->rowval[e] == 0.0) continue;
        if (std::fabs(step(j, slack[i] / rm->rowval[e], 0)) >= MINSTEP) cand[nc] = j, candval[nc] = rm->rowval[e], nc++;
      }
      workcounteradd(counter, 8.0 * static_cast<double>(rm->rowend[i] - rm->rowbeg[i]));
      // Shuffles the candidates, swapping columns and coefficients together so that the pairs stay
      // matched.
      for (int k = nc - 1; k > 0; k--) {
        const int r = randint(rand) % (k + 1);
        std::swap(cand[k], cand[r]);
        std::swap(candval[k], candval[r]);
      }
      int tried = 0;
      for (int k = 0; k < nc && violated(i); k++) {
        workcounteradd(counter, 7.0);
        const int j = cand[k];
        // The step is computed again because moves accepted earlier in this pass have changed the
        // row's slack.
        const double d = step(j, slack[i] / candval[k], 1);
        if (std::fabs(d) < MINSTEP) continue;
        tried++;
        trymove(j, d);
      }
      if (tried == 0) return;
    }
  }

  // Single-column moves toward the cutoff, from a random column once round.
  void objectivemoves() {
    if (n == 0) return;
    const int first = randint(rand) % n;
    for (int t = 0; t < n && obj > cutoff; t++) {
      const int j = (first + t) % n;
      workcounteradd(counter, 7.0);
      const double c = pd->obj && pd->obj[j] != 0.0 ? pd->obj[j] : 1e-13;
      // With objective 12, cutoff 10 and cost 4 the target is -0.5; an integer column with room
      // moves by -1 and brings the objective to 8.
      const double d = step(j, (cutoff - obj) / c, 1);
      if (std::fabs(d) < MINSTEP) continue;
      trymove(j, d);
    }
  }

  // The sweep's start point plus its logged moves up to the new least count.
  void replaybest(double *best) {
    // Rebuilding from the log avoids copying the whole point at each improvement; moves logged
    // after the record are left out.
    std::memcpy(best, start, sizeof(double) * n);
    for (int k = 0; k < record; k++) best[logcol[k]] += logstep[k];
    workcounteradd(counter, 3.0 * record);
  }

  int run(double *best, int sweeps, WorkTimer *timer) {
    computeslacks();
    evaluate();
    least = count;
    if (best) std::memcpy(best, x, sizeof(double) * n);
    if (count == 0) return 0;
    double lastcheck = counter ? counter->work : 0.0;
    int stop = 0;
    for (sweep = 0; sweep < sweeps && !stop; sweep++) {
      if (timer && worktimerbudgetspent(timer, counter)) break;
      if (best) std::memcpy(start, x, sizeof(double) * n);
      nlist = nlog = accepted = 0;
      record = -1;
      for (int i = 0; i < m; i++)
        if (violated(i)) list[nlist++] = i, rowmark[i] = sweep;
      workcounteradd(counter, 5.0 * nlist);
      // nlist is read afresh on each turn because repairrow can append rows.
      for (int k = 0; k < nlist && !stop; k++) {
        repairrow(list[k]);
        if (counter && counter->work - lastcheck >= CHECKEVERY) {
          lastcheck = counter->work;
          // A stop ends only the row walk: the steps below still run, so an improvement made in
          // this sweep reaches best.
          if (checklimits(env, counter)) stop = 1;
        }
      }
      if (accepted == 0 && obj > cutoff) objectivemoves();
      // A row still violated after three sweeps has gone from weight 1 to 8, so later moves favour
      // it over rows that are easily repaired.
      for (int i = 0; i < m; i++)
        if (violated(i)) weight[i] *= 2.0;
      if (obj > cutoff) omega *= 2.0;
      // The new weights make the old weighted violation stale; this also computes the objective
      // again from x instead of carrying on the running sum.
      evaluate();
      if (count == 0) {
        least = 0;
        if (best) std::memcpy(best, x, sizeof(double) * n);
        return 0;
      }
      if (record >= 0 && best) replaybest(best);
    }
    return 0;
  }
};

}  // namespace

double lagrangeviolation(Model *model, const double *x, const double *slack, const double *weight, int *count,
                         double *violation, WorkCounter *counter, double cutoff, double omega) {
  const ProblemData *pd = model->pdata;
  int k = 0;
  double v = 0.0, b = pd->objcon;
  for (int i = 0; i < pd->numconstrs; i++)
    if (rowviolated(pd->sense[i], slack[i])) k++, v += weight[i] * std::fabs(slack[i]);
  if (pd->obj)
    for (int j = 0; j < pd->numvars; j++) b += pd->obj[j] * x[j];
  if (b > cutoff) k++, v += (b - cutoff) * omega;
  workcounteradd(counter, 3.0 * pd->numconstrs);
  *count = k;
  *violation = v;
  return b;
}

void lagrangemovedelta(Model *model, int j, const double *slack, const double *weight, int *dcount,
                       double *dviolation, WorkCounter *counter, double step, double obj, double cutoff,
                       double omega) {
  const ProblemData *pd = model->pdata;
  int dc = 0;
  double dv = 0.0;
  // A row violated before gives up its term, a row violated after takes
  // its new one: rows leaving or entering the violated set change the
  // count, rows staying in it only their weighted term.
  for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) {
    const int i = pd->vind[e];
    // Slack is right-hand side minus activity, so a positive step on a positive coefficient lowers
    // it. For an inequality of weight 2, slack -3, coefficient 2 and step -1 give slack -1: the
    // count is unchanged and the weighted violation falls by 4.
    const double before = slack[i], after = before - step * pd->vval[e];
    if (rowviolated(pd->sense[i], before)) dc--, dv -= weight[i] * std::fabs(before);
    if (rowviolated(pd->sense[i], after)) dc++, dv += weight[i] * std::fabs(after);
  }
  workcounteradd(counter, 4.0 * pd->vlen[j]);
  const double moved = obj + step * (pd->obj ? pd->obj[j] : 0.0);
  if (obj > cutoff) dc--, dv -= (obj - cutoff) * omega;
  if (moved > cutoff) dc++, dv += (moved - cutoff) * omega;
  *dcount = dc;
  *dviolation = dv;
}

int lagrangerepair(Model *model, RandState *rand, double *x, const char *vtype, const double *lb, const double *ub,
                   double *best, int *least, double cutoff, int sweeps, WorkTimer *timer, WorkCounter *counter) {
  ProblemData *pd = model->pdata;
  // Remembers which form of scaling to restore afterwards; -1 means the data are used as they
  // stand.
  const int rescale = pd->colscale ? 1 : (pd->colflipped == 1 ? 0 : -1);
  if (rescale >= 0)
    if (int rc = unscalemodel(model, 1)) return rc;
  RandState own{0};
  Repair r;
  r.model = model;
  r.env = model->env;
  // The problem data pointer is read again after unscaling, before any of its arrays are used.
  r.pd = pd = model->pdata;
  r.rand = rand ? rand : &own;
  r.x = x;
  r.vtype = vtype;
  r.lb = lb;
  r.ub = ub;
  r.cutoff = cutoff;
  r.counter = counter;
  r.n = pd->numvars;
  r.m = pd->numconstrs;
  int rc = r.allocate(best != nullptr);
  // The row-wise copy serves only repairrow, which has nothing to do in a model without rows.
  if (!rc && r.m > 0) {
    rc = getrowmatrix(r.env, pd, &r.rm);
    if (!rc && (!r.rm || !r.rm->rowbeg)) rc = OOM;
  }
  if (!rc) rc = r.run(best, sweeps, timer);
  // Scaling is restored even after a failed repair, and the earlier error takes precedence over
  // one from here.
  if (rescale >= 0) {
    const int back = scalemodel(model, rescale);
    if (!rc) rc = back;
  }
  if (least) *least = rc ? r.count : r.least;
  return rc;
}

int lagrangeheur(NodeHandle *node, WorkerContext *worker, RandState *rand, const double *x, double *best, int sweeps,
                 WorkCounter *counter, double budget) {
  if (!x || !node) return 0;
  MipWork *mip = node->data->mip;
  Model *model = mip->model;
  ProblemData *pd = model->pdata;
  // The slacks cover linear rows only, so a repaired point would say nothing about other
  // constraints.
  if (pd->numsos > 0 || hasqcornl(model)) return 0;
  Env *env = mipenv(mip);
  WorkTimer timer;
  worktimerinitstart(&timer, counter, 0);
  worktimersetbudget(&timer, budget);

  const int n = pd->numvars;
  const char *vtype = mip->vtype ? mip->vtype : pd->vtype;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  double *block = envalloc<double>(env, 3 * static_cast<size_t>(std::max(n, 1)));
  if (!block) return OOM;
  double *xr = block, *lb = block + n, *ub = block + 2 * n;
  for (int j = 0; j < n; j++) {
    // Clamping comes before rounding, so integral bounds still hold afterwards; halves round up,
    // 2.5 to 3 and -2.5 to -2.
    xr[j] = std::min(std::max(x[j], glb[j]), gub[j]);
    if (isintcol(vtype, j)) xr[j] = std::floor(xr[j] + 0.5);
  }
  workcounteradd(counter, 5.0 * n);

  int least = -1;
  int rc = lagrangerepair(model, rand, xr, vtype, glb, gub, best, &least, getworkercutoff(worker, mip), sweeps,
                          &timer, counter);
  if (!rc && least == 0) {
    for (int j = 0; j < n; j++) {
      // Continuous columns keep their full global range, leaving the sub-MIP free to choose them
      // anew around the fixed integer values.
      const int fix = isintcol(vtype, j);
      lb[j] = fix ? xr[j] : glb[j];
      ub[j] = fix ? xr[j] : gub[j];
    }
    workcounteradd(counter, 4.0 * n);
    int status = 0;
    rc = solvesubmip(HEUR_LAGRANGE, node, worker, lb, ub, -1, 1, nullptr, 1e100, &status, nullptr, nullptr, counter);
  }
  envfreearray(env, block);
  return rc;
}

}  // namespace tvk
