// Single bound tightenings with their queueing and consequences, and the
// propagation of one side of one row, on caller-owned bound arrays.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "env/miprows.h"
#include "mip/mipwork.h"
#include "mip/relaxext.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/prop.h"
#include "runtime/idxstack.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// One unit in the last place below 1e-4 and 1e-5: the infeasibility and
// implication margins.
constexpr double INFEAS_TOL = 9.999999999999999e-05;
constexpr double IMPL_TOL = 9.999999999999999e-06;

inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}

// This count separates the ranges of reason numbers: a model row r is reason r, implication t is m
// + t, and clique q is m + nimpls + q. With m = 10 and 4 implications, clique 2 is reason 16.
int nimpls(const PropCtx *c) { return c->mip && c->mip->bounds ? c->mip->bounds->implcount : 0; }

// A move is significant (worth propagating) when it exceeds 1% of the
// width or the size of the bounds involved.
int significant(double move, double width, double size) {
  // The result serves as the mode of the tightening: 0 stores the bound without queueing anything.
  // A move of 0.5 on [0, 100] with size 100 gives 0, because 0.5 exceeds neither about 1 nor 100.
  return move > (width + 1e-6) * 0.01 || move > std::max(size, 1e-4) ? 1 : 0;
}

// Pushes the rows of a stored-row set in which col has the given sign.
int queuestoredrows(PropCtx *, const ConsSet *set, IndexStack *q, int col, bool positive, WorkCounter *counter) {
  int count = 0;
  const int32_t *rows = nullptr;
  const double *vals = nullptr;
  if (int rc = getconssetcol(set, col, &count, &rows, &vals)) return rc;
  // Callers pass positive = !upper: a falling upper bound raises a row's minimum activity only
  // through negative coefficients, a rising lower bound only through positive ones. Other rows
  // gain nothing from the move.
  for (int t = 0; t < count; t++)
    if (positive ? vals[t] > 0 : vals[t] < 0) stackpush(q, rows[t]);
  addwork(counter, 4.0 * count);
  return 0;
}

// Steps after a bound of col moved (or was forced): queue what the column
// touches and follow its consequences. upper: the upper bound changed.
int followbound(PropCtx *c, double *lb, double *ub, int col, bool upper, int depth, int *infeasible,
                WorkCounter *counter) {
  const ProblemData *pd = c->mip->model->pdata;
  int m = c->m;
  for (int64_t t = pd->vbeg[col]; t < pd->vbeg[col] + pd->vlen[col]; t++) {
    int r = pd->vind[t];
    double a = pd->vval[t];
    // Entry r stands for the row read as <=, and r - m for the negated side of an equality row.
    // With m = 5, row 2 is queued as 2 or as -3, depending on which side's minimum activity the
    // move raises.
    if (upper ? a < 0 : a > 0) stackpush(c->rowq, r);
    else if (a != 0 && c->rowsense[r] == '=') stackpush(c->rowq, r - m);
  }
  addwork(counter, 5.0 * pd->vlen[col]);
  // A special ordered set is queued only once the column is bounded away from zero. Sets follow
  // the rows in the queue, so set k is entry m + k.
  if (c->nsos > 0 && (lb[col] > c->intfeastol || ub[col] < -c->intfeastol)) {
    for (int t = c->sosstart[col]; t < c->sosstart[col + 1]; t++) stackpush(c->rowq, m + c->soslist[t]);
    addwork(counter, c->sosstart[col + 1] - c->sosstart[col]);
  }
  if (c->store && c->store->rows && c->confq) {
    // The timer may already be running when a conflict row caused this change. Only the call that
    // started it stops it, and it does so before looking at rc, so an error does not leave it
    // running.
    int started = !worktimerison(&c->store->timer);
    if (started) worktimerstart(&c->store->timer, counter);
    int rc = queuestoredrows(c, c->store->rows, c->confq, col, !upper, counter);
    if (started) worktimerstop(&c->store->timer, counter);
    if (rc) return rc;
  }
  if (c->boundq && c->mip->consset1)
    if (int rc = queuestoredrows(c, c->mip->consset1, c->boundq, col, !upper, counter)) return rc;
  // Nonlinear entries are queued for a move of either bound, since no sign of a coefficient is
  // looked at here.
  if (c->nlq)
    for (int t = c->nlstart[col]; t < c->nlstart[col + 1]; t++) stackpush(c->nlq, c->nllist[t]);
  if (c->types[col] == 'B') {
    // Only a binary that is now fixed has consequences (a forced change
    // may leave it free).
    if (upper ? ub[col] > 0.5 : lb[col] < 0.5) return 0;
    int v = upper ? 0 : 1;
    if (int rc = propcliques(c, lb, ub, col, v, depth, infeasible, counter)) return rc;
    // propimpls begins by clearing *infeasible, so an infeasibility found by the cliques has to be
    // returned before that call.
    if (*infeasible) return 0;
    return propimpls(c, lb, ub, col, v, depth, infeasible, counter);
  }
  const BoundSet *bs = c->mip->bounds;
  // tighten and followbound call each other with a growing depth, and this limit ends the
  // recursion. The rows touched by the move are already queued at this point, so only the direct
  // consequences are cut off.
  if (depth > 100 || !bs || !bs->impls) return 0;
  // Implications that bound col from the other side: a binary literal
  // whose implied bound is now violated cannot hold.
  double value = upper ? ub[col] : lb[col];
  // The contrapositive is applied here. If b = 1 implies x >= 5 and the upper bound of x has
  // dropped to 3, b cannot be 1 and its upper bound becomes 0. An implication from b = 0 raises
  // the lower bound of b to 1 instead.
  for (int t = upper ? bs->hgt[col] : bs->hlt[col]; t >= 0; t = bs->impls[t].nextcol) {
    const Implication &im = bs->impls[t];
    addwork(counter, 10.0);
    int b = im.bin;
    if (b < 0 || b >= c->n || lb[b] == ub[b]) continue;
    if (upper ? !(value < im.bound - IMPL_TOL) : !(value > im.bound + IMPL_TOL)) continue;
    int mult = im.sense == '<' ? 1 : -1, rc;
    if (im.value == 1) rc = tightenub(c, lb, ub, b, m + t, 0.0, mult, 1, depth + 1, infeasible, counter);
    else rc = tightenlb(c, lb, ub, b, m + t, 1.0, mult, 1, depth + 1, infeasible, counter);
    if (rc || *infeasible) return rc;
  }
  return 0;
}

// tightenlb (upper false) and tightenub (upper true).
int tighten(PropCtx *c, double *lb, double *ub, int col, int reason, double value, int mult, int mode, int depth,
            int *infeasible, WorkCounter *counter, bool upper) {
  *infeasible = 0;
  // Mode 0 stores the bound and its history, mode 1 also follows the consequences, and mode 2
  // follows them even if the bound does not move. Mode 2 is needed for the node's own changes,
  // which the working bounds may already contain while their rows are not yet queued.
  char sense = upper ? '<' : '>';
  // A forced change that the conflict history already holds for this column and side falls back to
  // mode 1, so it goes on only if it really improves the bound.
  if (mode == 2 && c->rec) {
    int found = 0;
    if (int rc = findconflicthist(c->env, c->rec, col, sense, &found)) return rc;
    if (found) mode = 1;
  }
  double old = upper ? ub[col] : lb[col];
  if (mode != 2 && (upper ? value >= old - 1e-10 : value <= old + 1e-10)) return 0;
  double &b = upper ? ub[col] : lb[col];
  // A forced value may be weaker than the current bound; taking the minimum or maximum keeps the
  // bound from being loosened.
  b = upper ? std::min(value, old) : std::max(value, old);
  // A column enters the list once, at its first change. This happens before the infeasibility
  // test, so a column whose bounds cross is listed too.
  if (c->mark) {
    addwork(counter, 5.0);
    if (!c->mark[col]) {
      c->mark[col] = 1;
      c->list[(*c->count)++] = col;
    }
  }
  if (ub[col] + INFEAS_TOL < lb[col]) {
    *infeasible = 1;
    // A negative reason, as given for the node's own changes, names no row, implication or clique
    // to start a conflict from. The infeasibility is then reported without one.
    if (c->rec && reason >= 0) return setconflictstart(c->env, c->rec, reason, mult);
    return 0;
  }
  // An overshoot below the tolerance is clipped to the other bound.
  b = upper ? std::max(b, lb[col]) : std::min(b, ub[col]);
  // The entry is written before the consequences are followed, so a cause precedes its effects in
  // the history. It keeps the old bound, which the assignment above has overwritten.
  if (c->rec && reason >= 0)
    if (int rc = addconflicthist(c->env, c->rec, reason, col, sense, mult, old)) return rc;
  if (mode == 0 || !c->mip) return 0;
  return followbound(c, lb, ub, col, upper, depth, infeasible, counter);
}

// Calls f(j) once for every column of nonlinear entry k (linear part and
// product terms).
template <class F>
void nlcolumns(const ProblemData *pd, int k, int32_t *seen, F f) {
  auto visit = [&](int j) {
    // The stamp k makes a column that occurs several times in one entry count once. It relies on
    // seen holding no k from an earlier pass.
    if (seen[j] == k) return;
    seen[j] = k;
    f(j);
  };
  // Quadratic constraints take the entries 0 to q - 1 and single products follow them, the same
  // numbering that the nonlinear queue uses.
  int q = pd->numqconstrs;
  if (k < q) {
    for (int t = pd->qclbeg[k]; t < pd->qclbeg[k + 1]; t++) visit(pd->qclind[t]);
    for (int t = pd->qcqbeg[k]; t < pd->qcqbeg[k + 1]; t++) {
      visit(pd->qcqrow[t]);
      visit(pd->qcqcol[t]);
    }
    return;
  }
  int b = k - q;
  for (int t = pd->bilinbeg[b]; t < pd->bilinbeg[b + 1]; t++) visit(pd->bilinind[t]);
  visit(pd->bilinvar1[b]);
  visit(pd->bilinvar2[b]);
}

// The per-column lists of the quadratic and single-product constraints,
// the nonlinear queue and the scratch of their rules.
int initnonlinear(PropCtx *c, const MipWork *mip, const ProblemData *pd) {
  Env *env = c->env;
  c->nquad = pd->numqconstrs;
  c->nsingle = pd->numbilinear;
  int nq = c->nquad + c->nsingle, n = c->n;
  if (nq <= 0) return 0;
  c->qcsense = mip->qcsense;
  c->qcflags = mip->qcflags;
  size_t sn = static_cast<size_t>(n) + 1;
  // The array has n + 2 cells because the counts are written two places ahead, at j + 2, which
  // leaves room for the shift during filling.
  c->nlstart = envzalloc<int32_t>(env, sn + 1);
  int32_t *seen = envalloc<int32_t>(env, sn);
  if (!c->nlstart || !seen) {
    // Only the local array is freed here; what hangs on the context is released by freepropctx,
    // which initpropctx calls when this function fails.
    envfree(env, seen);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  std::fill(seen, seen + n, -1);
  for (int k = 0; k < nq; k++) nlcolumns(pd, k, seen, [&](int j) { c->nlstart[j + 2]++; });
  // With two columns in 2 and 1 entries the array is now 0, 0, 2, 3. Filling turns it into 0, 2,
  // 3, 3, so column 0 owns the slots 0 and 1 and column 1 owns slot 2.
  for (int j = 0; j < n; j++) c->nlstart[j + 2] += c->nlstart[j + 1];
  c->nllist = envalloc<int32_t>(env, static_cast<size_t>(c->nlstart[n + 1]) + 1);
  if (!c->nllist) {
    envfree(env, seen);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  // The stamps of the counting pass must go: with a single entry every column in it would still
  // carry 0 and the filling pass would skip it.
  std::fill(seen, seen + n, -1);
  // Filling advances the starts by one slot: nlstart[j + 1] runs over
  // column j's part and ends as its end, which is column j + 1's start.
  for (int k = 0; k < nq; k++) nlcolumns(pd, k, seen, [&](int j) { c->nllist[c->nlstart[j + 1]++] = k; });
  envfree(env, seen);
  QuadScratch &q = c->quad;
  // One block holds five arrays of n + 1 doubles and another holds three integer arrays. Only A
  // and mark own memory; the other pointers set below lie inside these blocks and must not be
  // freed on their own.
  q.A = envzalloc<double>(env, 5 * sn);
  q.mark = envzalloc<int32_t>(env, 3 * sn);
  c->changes.cols = envalloc<int32_t>(env, sn);
  c->changes.lb = envalloc<double>(env, 2 * sn);
  if (!q.A || !q.mark || !c->changes.cols || !c->changes.lb) return TVK_ERROR_OUT_OF_MEMORY;
  q.B = q.A + sn;
  q.C = q.B + sn;
  q.D = q.C + sn;
  q.E = q.D + sn;
  q.pos = q.mark + sn;
  q.touched = q.pos + sn;
  c->changes.ub = c->changes.lb + sn;
  return stacknew(env, 0, nq, &c->nlq, nullptr);
}

}  // namespace

// The context is overwritten without freeing, so it must be new or already released. On success
// the caller ends its use with freepropctx.
int initpropctx(PropCtx *c, MipWork *mip) {
  *c = PropCtx{};
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  c->env = env;
  c->mip = mip;
  if (pd->numnlconstrs > 0) return propnonlinearsetup(env);
  c->types = mip->vtype;
  c->rowsense = mip->rowsense;
  c->rhs = pd->rhs;
  c->modellb = pd->lb;
  c->modelub = pd->ub;
  c->intfeastol = env->IntFeasTol;
  c->infbound = env->TORV_PAR_INFBOUND;
  c->n = pd->numvars;
  c->m = pd->numconstrs;
  c->nnz = pd->numnz;
  c->nsos = pd->numsos;
  // Rows that the bound set already holds are borrowed. Otherwise a private copy is built and also
  // kept in ownrows, which is how freepropctx knows what it may free.
  if (mip->bounds && mip->bounds->rows) {
    c->rows = mip->bounds->rows;
  } else {
    if (int rc = buildmiprows(env, pd, mip->vtype, &c->ownrows, nullptr)) return rc;
    c->rows = c->ownrows;
  }
  if (c->nsos > 0) {
    int n = c->n, total = pd->sosbeg[c->nsos];
    c->sosstart = envzalloc<int32_t>(env, static_cast<size_t>(n) + 1);
    c->soslist = envalloc<int32_t>(env, static_cast<size_t>(total) + 1);
    if (!c->sosstart || !c->soslist) {
      freepropctx(c);
      return TVK_ERROR_OUT_OF_MEMORY;
    }
    for (int t = 0; t < total; t++) c->sosstart[pd->sosind[t] + 1]++;
    for (int j = 0; j < n; j++) c->sosstart[j + 1] += c->sosstart[j];
    for (int k = 0; k < c->nsos; k++)
      for (int t = pd->sosbeg[k]; t < pd->sosbeg[k + 1]; t++) c->soslist[c->sosstart[pd->sosind[t]]++] = k;
    // Filling moved each start to its column's end. For columns in 2 and 1 sets, 0, 2, 3 became 2,
    // 3, 3, and this shift restores it. It runs downwards so that no value is overwritten before
    // it is copied.
    for (int j = n; j > 0; j--) c->sosstart[j] = c->sosstart[j - 1];
    c->sosstart[0] = 0;
  }
  if (int rc = initnonlinear(c, mip, pd)) {
    freepropctx(c);
    return rc;
  }
  return 0;
}

// This can run twice on one context, once when initpropctx fails and again from the destructor of
// the caller's scratch, so no freed pointer may stay behind. The row, conflict and bound queues
// are left to the caller.
void freepropctx(PropCtx *c) {
  if (!c->env) return;
  envfreep(c->env, &c->sosstart);
  envfreep(c->env, &c->soslist);
  envfreep(c->env, &c->nlstart);
  envfreep(c->env, &c->nllist);
  stackfree(c->env, &c->nlq);
  envfreep(c->env, &c->quad.A);
  envfreep(c->env, &c->quad.mark);
  envfreep(c->env, &c->changes.cols);
  envfreep(c->env, &c->changes.lb);
  // Resetting the whole structs also drops the pointers into the blocks just freed, such as quad.B
  // and changes.ub.
  c->quad = QuadScratch{};
  c->changes = QuadChangeList{};
  freemiprows(c->env, &c->ownrows);
  c->rows = nullptr;
}

int newrowqueue(PropCtx *c, IndexStack **out) {
  // Negative indices are the negated sides of equality rows. With 3 rows and 2 sets, -3 to -1 are
  // those sides, 0 to 2 the rows, and 3 and 4 the sets.
  return stacknew(c->env, -c->m, c->m + c->nsos + c->nfunc, out, nullptr);
}

// The return value signals errors only. Infeasibility comes back in *infeasible, which each call
// clears first, so callers must test it before the next tightening.
int tightenlb(PropCtx *c, double *lb, double *ub, int col, int reason, double value, int mult, int mode,
              int depth, int *infeasible, WorkCounter *counter) {
  return tighten(c, lb, ub, col, reason, value, mult, mode, depth, infeasible, counter, false);
}

int tightenub(PropCtx *c, double *lb, double *ub, int col, int reason, double value, int mult, int mode,
              int depth, int *infeasible, WorkCounter *counter) {
  return tighten(c, lb, ub, col, reason, value, mult, mode, depth, infeasible, counter, true);
}

int tightenbound(PropCtx *c, double *lb, double *ub, int col, char sense, int reason, double value, int mult,
                 int mode, int depth, int *infeasible, WorkCounter *counter) {
  return tighten(c, lb, ub, col, reason, value, mult, mode, depth, infeasible, counter, sense == '<');
}

int propcliques(PropCtx *c, double *lb, double *ub, int j, int value, int depth, int *infeasible,
                WorkCounter *counter) {
  *infeasible = 0;
  const CliqueTable *ct = c->mip ? c->mip->cliques : nullptr;
  if (!ct || depth > 100 || j >= ct->n) return 0;
  int base = c->m + nimpls(c);
  // The literal "j has this value" is true, so every other literal of each clique holding it must
  // become false.
  for (int t = value ? ct->headpos[j] : ct->headneg[j]; t >= 0; t = ct->next[t]) {
    int q = ct->clique[t];
    addwork(counter, 4.0 + 3.0 * (ct->start[q + 1] - ct->start[q]));
    for (int u = ct->start[q]; u < ct->start[q + 1]; u++) {
      int lit = ct->lits[u];
      // A complemented literal is stored as ~col, which works for column 0 as well: -1 means
      // column 0 and -4 means column 3.
      int col = lit < 0 ? ~lit : lit;
      if (col == j || col >= c->n) continue;
      int rc = 0;
      // Only the upper bound is tested, so a column already fixed at 1 gets here too; lowering it
      // to 0 makes its bounds cross and reports the conflict.
      if (lit >= 0 && ub[col] == 1) rc = tightenub(c, lb, ub, col, base + q, 0.0, 1, 1, depth + 1, infeasible, counter);
      else if (lit < 0 && lb[col] == 0)
        rc = tightenlb(c, lb, ub, col, base + q, 1.0, 1, 1, depth + 1, infeasible, counter);
      if (rc || *infeasible) return rc;
    }
  }
  return 0;
}

int propimpls(PropCtx *c, double *lb, double *ub, int j, int value, int depth, int *infeasible,
              WorkCounter *counter) {
  *infeasible = 0;
  const BoundSet *bs = c->mip ? c->mip->bounds : nullptr;
  if (!bs || !bs->impls || depth > 100) return 0;
  // This list runs over nextbin, the implications of one binary value, while followbound walks the
  // same array over nextcol, by the implied column.
  for (int t = value ? bs->h1[j] : bs->h0[j]; t >= 0; t = bs->impls[t].nextbin) {
    const Implication &im = bs->impls[t];
    addwork(counter, 10.0);
    int col = im.col;
    if (im.bin < 0 || col >= c->n) continue;
    double beta = im.bound, old;
    if (im.sense == '<' && beta < ub[col] - 1e-6) old = ub[col];
    else if (im.sense == '>' && beta > lb[col] + 1e-6) old = lb[col];
    else continue;
    int mode = significant(std::fabs(beta - old), ub[col] - lb[col], std::fabs(old));
    int rc = tightenbound(c, lb, ub, col, im.sense, c->m + t, beta, im.sense == '<' ? 1 : -1, mode, depth + 1,
                          infeasible, counter);
    if (rc || *infeasible) return rc;
  }
  return 0;
}

// One side is handled as sum of sign * a * x <= sign * rhs. The slack left when all columns sit at
// their cheapest bounds limits how far each may move from there: first the columns before
// binstart, then the binaries.
int proprow(PropCtx *c, int len, int binstart, int32_t *cachecell, const int32_t *cols, double rhs, int sign,
            const double *vals, int reason, double *lb, double *ub, int *infeasible, int *changed,
            WorkCounter *counter) {
  *infeasible = 0;
  double w = 0;
  double minact = minactivity(len, cols, vals, lb, ub, &w, sign);
  addwork(counter, w);
  if (minact <= -1e100) return 0;
  double slack = sign * rhs - minact;
  if (slack < -INFEAS_TOL) {
    if (changed) *changed = 1;
    *infeasible = 1;
    if (c->rec) return setconflictstart(c->env, c->rec, reason, sign);
    return 0;
  }
  if (slack >= 1e12) return 0;
  // A slack slightly below zero passed the infeasibility test; as zero it cannot push a column
  // past its cheapest bound.
  slack = std::max(slack, 0.0);
  if (binstart < 0) {
    binstart = 0;
    while (binstart < len && c->types[cols[binstart]] != 'B') binstart++;
    addwork(counter, 2.0 * binstart);
  }
  for (int p = 0; p < binstart; p++) {
    int j = cols[p];
    double D = sign * vals[p], aD = std::fabs(D);
    addwork(counter, 8.0);
    if ((ub[j] - lb[j] - 1e-6) * aD <= slack) {
      // Sorted by |a| times the model width: no later entry can move.
      if ((c->modelub[j] - c->modellb[j] - 1e-6) * aD <= slack) break;
      continue;
    }
    int rc = 0;
    if (D > 1e-6) {
      // The minimum activity counts j at its lower bound, so the slack is what j may add. For 2x +
      // y <= 9 with both in [0, 10], x gets 4.5, or 4 if integer. The slack is not recomputed when
      // consequences move other bounds; it is then merely too large, which gives weaker but valid
      // bounds.
      double u = lb[j] + slack / D;
      // The tolerance is added before rounding so that 4.9999999999 becomes 5 rather than 4.
      if (c->types[j] != 'C') u = std::floor(u + c->intfeastol);
      if (!(u < ub[j] - 1e-6)) continue;
      int mode = significant(ub[j] - u, ub[j] - lb[j], std::min(std::fabs(ub[j]), std::fabs(u)));
      rc = tightenub(c, lb, ub, j, reason, u, sign, mode, 0, infeasible, counter);
    } else if (D < -1e-6) {
      double l = ub[j] + slack / D;
      if (c->types[j] != 'C') l = std::ceil(l - c->intfeastol);
      if (!(l > lb[j] + 1e-6)) continue;
      int mode = significant(l - lb[j], ub[j] - lb[j], std::min(std::fabs(lb[j]), std::fabs(l)));
      rc = tightenlb(c, lb, ub, j, reason, l, sign, mode, 0, infeasible, counter);
    } else {
      continue;
    }
    if (rc) return rc;
    if (changed) *changed = 1;
    if (*infeasible) return 0;
  }
  // The cell counts the leading binaries already settled for this side, so a later call resumes
  // behind them. This holds only while bounds do not loosen, which is why nodecache zeroes the
  // cells for another node.
  int first = binstart + (cachecell ? *cachecell : 0), p = first;
  for (; p < len; p++) {
    int j = cols[p];
    double a = vals[p];
    // The stop relies on binaries sorted by falling |a|. With slack 3 and coefficients 5, 4, 2,
    // the first two are fixed at their cheapest value, the loop ends at 2, and the cell becomes 2.
    // Such fixings leave the minimum activity, and thus the slack, unchanged.
    if (std::fabs(a) - slack < 1e-6) break;
    if (lb[j] == ub[j]) continue;
    int rc = sign * a > 0 ? tightenub(c, lb, ub, j, reason, lb[j], sign, 1, 0, infeasible, counter)
                          : tightenlb(c, lb, ub, j, reason, ub[j], sign, 1, 0, infeasible, counter);
    if (rc) return rc;
    if (changed) *changed = 1;
    if (*infeasible) break;
  }
  addwork(counter, 4.0 * (p - first));
  // After an infeasibility p still points at the failing column, so that column is not counted as
  // settled.
  if (cachecell) *cachecell = p - binstart;
  return 0;
}

int propmodelrow(PropCtx *c, int r, double *lb, double *ub, int sign, int *infeasible, WorkCounter *counter) {
  const MipRows *rw = c->rows;
  int64_t beg = rw->beg[r];
  // Each row has two cells, 2r for the <= side and 2r + 1 for the negated one, because the two
  // sides have different slacks and progress separately.
  int32_t *cell = c->cache ? &c->cache[2 * r + (sign < 0 ? 1 : 0)] : nullptr;
  return proprow(c, static_cast<int>(rw->end[r] - beg), static_cast<int>(rw->bin[r] - beg), cell, rw->ind + beg,
                 c->rhs[r], sign, rw->val + beg, r, lb, ub, infeasible, nullptr, counter);
}

}  // namespace tvk
