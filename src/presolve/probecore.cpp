// The probing core: each binary candidate is fixed to 0 and to 1 in turn on
// the probing context, each row candidate has all its columns set to their
// activity-minimising values; what every feasible branch agrees on becomes
// global, and the branches also yield aggregations, conflict literals for
// the clique table and slack amounts for coefficient lifting.
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/limits.h"
#include "presolve/prepcliqs.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/probectx.h"
#include "runtime/envbuf.h"
#include "runtime/idxstack.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"

namespace tvk {

namespace {

// Upper limit on stored slack entries. Reaching it is not an error: addlift then drops the entry,
// returns 0 and probing goes on.
constexpr int LIFTMAX = 1000000;

// Bounds, column marks and column lists exist once per branch, but both branch states point at the
// same row marks, row list, activities and GUB ends. A branch must therefore restore its rows
// before the other one starts. The destructor frees through env, so env is assigned before the
// first allocation, and every return path is covered.
struct CoreLocal {
  Env *env = nullptr;
  ProbeState br[2];      // branch copies; shared row state
  double *lbc[2] = {}, *ubc[2] = {};
  char *cmark[2] = {};
  int *clist[2] = {};
  char *rowmark = nullptr;
  int *rowlist = nullptr;
  double *minact = nullptr, *maxact = nullptr;
  int *gubends = nullptr;
  double *score = nullptr;
  int *rowcache = nullptr;
  ~CoreLocal() {
    for (int c = 0; c < 2; c++) {
      envfreearray(env, lbc[c]);
      envfreearray(env, ubc[c]);
      envfreearray(env, cmark[c]);
      envfreearray(env, clist[c]);
    }
    envfreearray(env, rowmark);
    envfreearray(env, rowlist);
    envfreearray(env, minact);
    envfreearray(env, maxact);
    envfreearray(env, gubends);
    envfreearray(env, score);
    envfreearray(env, rowcache);
  }
};

// Asks for at least one element, so that a null result means failure even when n is 0. The mark
// arrays get no other initialisation, so the zero fill is relied on.
template <class T> bool take(Env *env, T **p, int64_t n) {
  *p = envzalloc<T>(env, static_cast<size_t>(n > 0 ? n : 1));
  return *p != nullptr;
}

// A null counter is allowed; without one, no work limit in this run takes effect.
void charge(const ProbeContext *ctx, WorkCounter *w, double k) {
  if (w) w->work += k * ctx->workscale;
}

int ngub(const ProbeContext *ctx) { return ctx->nrowsall - ctx->nrows; }

// Restores a branch copy's changed columns from the context bounds.
void restorecols(const ProbeContext *ctx, ProbeState *s) {
  // Walks only the listed columns, which works because every unlisted column already has the
  // context bounds in the branch copy. Code that changes a context bound must keep that true in
  // both copies.
  for (int i = 0; i < s->ncolchg; i++) {
    int j = s->collist[i];
    s->lb[j] = ctx->lb[j];
    s->ub[j] = ctx->ub[j];
    s->colmark[j] = 0;
  }
  s->ncolchg = 0;
}

// Restores the shared row copies of the listed rows from the context.
void restorerows(const ProbeContext *ctx, ProbeState *s) {
  // Row slots hold the ordinary rows first, then the quadratic ones, then the GUB rows. With nrows
  // 10 and nqc 2, GUB 3 has slot 15, while its row index in the context is 13.
  int na = ctx->nrows + ctx->nqc;
  for (int i = 0; i < s->nrowchg; i++) {
    int slot = s->rowlist[i];
    s->rowmark[slot] = 0;
    if (slot < na) {
      s->minact[slot] = ctx->minact[slot];
      s->maxact[slot] = ctx->maxact[slot];
    } else {
      int g = slot - na;
      s->gubends[2 * g] = ctx->gubends[2 * g];
      s->gubends[2 * g + 1] = ctx->gubends[2 * g + 1];
    }
  }
  s->nrowchg = 0;
}

int addlift(ProbeContext *ctx, int row, int code, double slack) {
  if (ctx->nlift >= LIFTMAX) return 0;
  if (ctx->nlift == ctx->liftcap) {
    int cap = std::min(2 * ctx->liftcap, LIFTMAX);
    Env *env = ctx->env;
    // liftcap is raised only after all three arrays have grown, so a failure halfway leaves a
    // capacity that each of them still has.
    if (!envresize(env, &ctx->liftnext, cap) || !envresize(env, &ctx->liftlit, cap) ||
        !envresize(env, &ctx->liftval, cap))
      return 10001;
    ctx->liftcap = cap;
  }
  // Entries of one row form a linked list by index, newest first; lifthead holds the first one and
  // -1 ends the list.
  int e = ctx->nlift++;
  ctx->liftnext[e] = ctx->lifthead[row];
  ctx->liftlit[e] = code;
  ctx->liftval[e] = slack;
  ctx->lifthead[row] = e;
  return 0;
}

// Cached usefulness of row i for the structural score of candidate t with
// coefficient at: the count of entries that cannot take their
// activity-raising value together with t, 0 for nothing this time.
int rowcount(const ProbeContext *ctx, int *cache, int i, int t, double at, double feastol) {
  // Cache values: -1 means the row is useless for any candidate, 0 not settled yet, and a positive
  // count is reused for all later candidates.
  if (cache[i] == -1) return 0;
  if (cache[i] > 0) return cache[i];
  int b = ctx->rowbeg[i], e = ctx->rowbeg[i + 1];
  double mn = ctx->minact[i];
  if (e - b < 2 || mn > -feastol || ctx->rowbin[i] > b) {
    cache[i] = -1;
    return 0;
  }
  int n = 0;
  for (int p = b; p < e; p++) {
    if (ctx->rowcol[p] == t) continue;
    // Tests whether this entry and t together would push the minimum activity above zero. With
    // minact -5 and |at| 3, an entry of size 4 gives 2 and counts, while one of size 2 gives 0 and
    // ends the scan.
    if (std::fabs(ctx->rowval[p]) + std::fabs(at) + mn > 1e-10) {
      n++;
      continue;
    }
    // A scan that stops early returns its count uncached, because the stopping point depends on
    // the size of t's coefficient.
    if (n > 0) return n;
    int q = p + 1;
    if (q < e && ctx->rowcol[q] == t) q++;
    // If even the row's first entry and the next one stay clearly below zero together, the row is
    // written off for all candidates.
    if (q >= e || std::fabs(ctx->rowval[q]) + std::fabs(ctx->rowval[b]) + mn < -1e-10) cache[i] = -1;
    return 0;
  }
  cache[i] = n;
  return n;
}

int64_t conflicts(const PresolveCliqueTable *tab, int64_t list) {
  return tab->litstart[list + 1] - tab->litstart[list];
}

// Scores the candidates and sorts them, best first.
void ordercands(ProbeContext *ctx, CoreLocal &L, int *cands, int count) {
  // Priorities win over keeporder: the given order survives only when there are no priorities.
  if (!ctx->probeprio && ctx->keeporder) return;
  Env *env = ctx->env;
  RandState rnd;
  // Seeding from the Seed parameter makes the tie-breaking repeatable between runs.
  rnd.state = static_cast<uint64_t>(static_cast<int64_t>(env->Seed));
  double *score = L.score;
  if (ctx->probeprio) {
    for (int k = 0; k < count; k++) {
      int c = cands[k];
      if (c >= ctx->ncolsall) score[k] = -double(ctx->rowbeg[c - ctx->ncolsall + 1] - ctx->rowbeg[c - ctx->ncolsall]);
      else score[k] = c < ctx->ncols ? ctx->probeprio[c] : 0;
    }
  } else {
    for (int i = 0; i < ctx->nrows; i++) L.rowcache[i] = 0;
    double m = 0;
    for (int k = 0; k < count; k++) {
      int c = cands[k];
      double u = randdbl(&rnd);
      if (c >= ctx->ncolsall) {
        int i = c - ctx->ncolsall;
        // The negated length puts short rows before long ones, and behind the binaries, whose
        // score starts at 1.
        score[k] = -(ctx->rowbeg[i + 1] - ctx->rowbeg[i] + u);
        continue;
      }
      double r = 1;
      for (int p = ctx->colbeg[c]; p < ctx->colbeg[c + 1]; p++) {
        int i = ctx->colrow[p];
        if (i >= ctx->nrows) continue;
        double at = ctx->colval[p];
        int n = rowcount(ctx, L.rowcache, i, c, at, env->FeasibilityTol);
        if (n < 1) continue;
        // Equality rows reward few partners and inequality rows many. For n = 4 and a positive
        // coefficient an equality adds 2500 and an inequality about 139; a negative coefficient
        // weighs 2.25 or 1.5 times as much.
        if (ctx->rowsense[i] == '=') r += (at >= 0 ? 1e4 : 2.25e4) / n;
        else r += (at >= 0 ? 100 : 150) * std::log(double(n));
      }
      r *= 1 + 1e-4 * u;
      score[k] = r;
      m = std::max(m, r);
    }
    const PresolveCliqueTable *tab = ctx->pm->cliquetable;
    if (tab && tab->litstart)
      for (int k = 0; k < count; k++) {
        int c = cands[k];
        if (c >= ctx->ncols || c >= tab->ncolsbuilt) continue;
        int64_t p = conflicts(tab, 2 * int64_t(c)), q = conflicts(tab, 2 * int64_t(c) + 1);
        // Adding the best structural score m lifts each candidate with a conflict above all those
        // without. Lists of 3 and 1 conflicts add 400 + 2m in total.
        if (p > 0) score[k] += 100.0 * p + m;
        if (q > 0) score[k] += 100.0 * q + m;
      }
  }
  sortdblintdesc(count, score, cands);
}

}  // namespace

// Runs one pass over the candidates and leaves all results in ctx. Each branch works on copies,
// its rows are rolled back at once and its columns only after the merge, which compares the
// branches and writes common bounds to the context. The row copies are then refreshed for the next
// candidate. A return of 0 also covers an early stop and proven infeasibility, which shows only as
// crossed bounds of a column.
int gubprobecore(PresolveModel *pm, ProbeContext *ctx, int *cands, int count, WorkCounter *work) {
  Env *env = ctx->env;
  CoreLocal L;
  L.env = env;
  int nc = ctx->ncolsall, na = ctx->nrows + ctx->nqc, nslots = na + ngub(ctx);
  bool ok = take(env, &L.rowmark, nslots) && take(env, &L.rowlist, nslots) && take(env, &L.minact, na) &&
            take(env, &L.maxact, na) && take(env, &L.gubends, 2 * ngub(ctx)) && take(env, &L.score, count) &&
            take(env, &L.rowcache, ctx->nrows);
  for (int c = 0; c < 2 && ok; c++)
    ok = take(env, &L.lbc[c], nc) && take(env, &L.ubc[c], nc) && take(env, &L.cmark[c], nc) &&
         take(env, &L.clist[c], nc);
  if (!ok) return 10001;
  std::memcpy(L.minact, ctx->minact, sizeof(double) * na);
  std::memcpy(L.maxact, ctx->maxact, sizeof(double) * na);
  std::memcpy(L.gubends, ctx->gubends, sizeof(int) * 2 * ngub(ctx));
  for (int c = 0; c < 2; c++) {
    std::memcpy(L.lbc[c], ctx->lb, sizeof(double) * nc);
    std::memcpy(L.ubc[c], ctx->ub, sizeof(double) * nc);
    L.br[c] = ProbeState{L.lbc[c], L.ubc[c], L.cmark[c], L.clist[c], 0, L.rowmark, L.rowlist, 0,
                         L.minact, L.maxact,  L.gubends, work};
  }
  // The queues live in this run only.
  struct Queues {
    // Declared before the queues are created, so a failure while creating them is cleaned up too.
    // The postponed array itself stays allocated in ctx; only its count is cleared.
    ProbeContext *ctx;
    ~Queues() {
      stackfree(ctx->env, &ctx->tightq);
      stackfree(ctx->env, &ctx->rowq);
      stackfree(ctx->env, &ctx->litq);
      ctx->npostponed = 0;
    }
  } queues{ctx};
  double qw = 0;
  int hi = ctx->nrowsall + ctx->nsos + ctx->nqc;
  // Literal codes are j or ~j, so the lowest one is ~(ncols - 1) = -ncols, which sets the lower
  // end of the range for litq.
  if (stacknew(env, -ctx->nrowsall, hi, &ctx->tightq, &qw) || stacknew(env, -ctx->nrowsall, hi, &ctx->rowq, &qw) ||
      (ctx->implon && stacknew(env, -ctx->ncols, ctx->ncols, &ctx->litq, &qw)))
    return 10001;
  if (!ctx->postponed && !take(env, &ctx->postponed, ctx->nsos + 2 * ctx->nrowsall + ctx->nqc)) return 10001;
  ctx->npostponed = 0;
  if (ctx->lifton) {
    envfreearray(env, ctx->lifthead);
    envfreearray(env, ctx->liftnext);
    envfreearray(env, ctx->liftlit);
    envfreearray(env, ctx->liftval);
    ctx->liftcap = 10000;
    ctx->nlift = 0;
    // Nulled because a failed allocation below returns before all of them are assigned, which
    // would leave freed pointers in ctx. lifthead is the first to be overwritten and needs no
    // reset.
    ctx->liftnext = ctx->liftlit = nullptr;
    ctx->liftval = nullptr;
    if (!take(env, &ctx->lifthead, ctx->nrows) || !take(env, &ctx->liftnext, ctx->liftcap) ||
        !take(env, &ctx->liftlit, ctx->liftcap) || !take(env, &ctx->liftval, ctx->liftcap))
      return 10001;
    for (int i = 0; i < ctx->nrows; i++) ctx->lifthead[i] = -1;
  }
  if (ctx->implon) {
    if (ctx->implcaplimit <= 0) ctx->implcaplimit = 2000000000;
    // Each candidate owns two consecutive ranges, one per branch, hence 2 * count starts and one
    // closing end.
    if (!ctx->implbeg && !take(env, &ctx->implbeg, 2 * int64_t(count) + 1)) return 10001;
    if (!ctx->impllit) {
      ctx->implcap = std::max(ctx->implcap, 1000);
      if (!take(env, &ctx->impllit, ctx->implcap)) return 10001;
    }
    ctx->nimpl = ctx->nimplgroups = 0;
    ctx->implbeg[0] = 0;
  }
  ctx->nbdchg = ctx->nbinfix = ctx->nroweq = 0;
  ctx->stopped = 0;
  ctx->workfactor = 1;
  double start = work ? work->work : 0;
  ctx->probestart = start;
  ordercands(ctx, L, cands, count);

  int usable = 0;
  // Objective bound at the context bounds before any probing; the branches add their own bound
  // changes to it as long as usable is set.
  double z0 = probeobjbound(pm, env->DualReductions, ctx->lb, ctx->ub, pm->obj, &usable);
  double cutoff = pm->cutoff;
  double aggl = env->TORV_PAR_AGGMULTLIMIT;
  // The context seen as a probe state: global updates mark their rows here.
  ProbeState gs{ctx->lb, ctx->ub, nullptr, nullptr, 0, L.rowmark, L.rowlist, 0, ctx->minact, ctx->maxact,
                ctx->gubends, work};
  double nextcheck = start + 1e7;
  // Reads the current workfactor on each call, so the budget stretches or shrinks with the success
  // so far.
  auto spent = [&]() { return work && work->work - start >= ctx->workfactor * ctx->worklimit; };
  int k = 0;
  for (; k < count; k++) {
    // The budget follows the yield per candidate, kept within 0.01 and 100. At k = 300 without
    // results it is 100/400 = 0.25; with 15 binary fixings, which also count as bound changes, it
    // is 415/400, about 1.04.
    ctx->workfactor = std::min(100.0, std::max(0.01, (20.0 * ctx->nbinfix + 10.0 * ctx->nagg + ctx->nbdchg + 100) /
                                                         (k + 100.0)));
    if (work && ctx->workfactor * ctx->worklimit < work->work - start) {
      ctx->stopped = 1;
      break;
    }
    if (work && work->work >= nextcheck) {
      nextcheck = work->work + 1e7;
      // Numbered tasks only check the limits and stop quietly with what they have. Task 0 also
      // reports progress and passes a stop code on to the caller.
      if (ctx->tasknum != 0) {
        if (checklimits(env, work)) break;
      } else {
        int rc = presolveprogress(env, pm);
        if (!rc) rc = presolvecheck(env, pm, nullptr);
        if (rc) return rc;
        if (pm->steplimit < 0) break;
      }
    }
    int g = k;
    if (ctx->implon) {
      // All three starts are set to the current end, so the group is validly empty if the
      // candidate is skipped, is a row, or has only one feasible branch.
      ctx->implbeg[2 * g] = ctx->implbeg[2 * g + 1] = ctx->implbeg[2 * g + 2] = ctx->nimpl;
      ctx->nimplgroups = g + 1;
    }
    int c = cands[k];
    if (c >= ctx->ncolsall) {
      // Row candidate: every column at its activity-minimising value.
      int i = c - ctx->ncolsall;
      ProbeState &s = L.br[0];
      probeclearqueues(ctx, work);
      int set = 0, inf = 0;
      for (int p = ctx->rowbeg[i]; p < ctx->rowbeg[i + 1] && !inf; p++) {
        int j = ctx->rowcol[p];
        // Propagation from earlier columns of this row may already have fixed this one, so the
        // width is tested on the branch copy.
        if (s.ub[j] - s.lb[j] < 0.5) continue;
        double a = ctx->rowval[p];
        set++;
        if (a > 0) {
          double old = s.ub[j];
          s.ub[j] = s.lb[j];
          // The argument after the column is 1 for a lowered upper bound and -1 for a raised lower
          // bound, followed by the old and the new value.
          inf = probefixprop(ctx, &s, 0, 1, j, 1, old, s.lb[j]);
        } else {
          double old = s.lb[j];
          s.lb[j] = s.ub[j];
          inf = probefixprop(ctx, &s, 0, 1, j, -1, old, s.ub[j]);
        }
      }
      if (!inf && set > 1) inf = probepropagate(ctx, &s, 0);
      // If the lowest activity is impossible, the row must be tight. For x + y + z <= 1 over
      // binaries, all zero being infeasible means at least one is 1, so the sum is exactly 1.
      if (inf && ctx->rowsense[i] != '=') {
        ctx->rowsense[i] = '=';
        ctx->nroweq++;
      }
      restorecols(ctx, &s);
      restorerows(ctx, &s);
      charge(ctx, work, 4.0 * (ctx->rowbeg[i + 1] - ctx->rowbeg[i]));
      continue;
    }
    int t = c;
    // Earlier candidates may have fixed or aggregated this column since the list was built, so it
    // is tested again here.
    if (ctx->vtype[t] != 'B' || ctx->lb[t] != 0 || ctx->ub[t] != 1 || ctx->aggto[t] >= 0) continue;
    int nfeas = 0, holds[2] = {-1, -1}, litend[2] = {0, 0};
    for (int val = 0; val < 2; val++) {
      // An infeasible branch is rolled back and its copy reused, so the feasible branches always
      // fill the copies from 0 on. holds tells which value each copy stands for.
      ProbeState &s = L.br[nfeas];
      probeclearqueues(ctx, work);
      int inf;
      if (val == 0) {
        s.ub[t] = 0;
        inf = probefixprop(ctx, &s, ctx->implon ? -1 : 0, 1, t, 1, 1, 0);
      } else {
        s.lb[t] = 1;
        inf = probefixprop(ctx, &s, ctx->implon ? -1 : 0, 1, t, -1, 0, 1);
      }
      if (!inf && ctx->implon) {
        inf = probepropagate(ctx, &s, 1);
        // Running out of budget here only weakens the branch: the bounds found so far are still
        // implied, so the merge stays valid.
        while (!inf && stacksize(ctx->litq) > 0 && !spent()) {
          int lit = stackpop(ctx->litq);
          int j = lit >= 0 ? lit : ~lit;
          int one = lit < 0;  // ~j: x_j must be 1
          if (one ? s.lb[j] >= 0.5 : s.ub[j] <= 0.5) continue;
          if (one ? s.ub[j] < 0.5 : s.lb[j] > 0.5) {
            inf = 1;
            break;
          }
          if (one) {
            double old = s.lb[j];
            s.lb[j] = 1;
            inf = probefixprop(ctx, &s, -2, 1, j, -1, old, 1);
          } else {
            double old = s.ub[j];
            s.ub[j] = 0;
            inf = probefixprop(ctx, &s, -2, 1, j, 1, old, 0);
          }
        }
      }
      // Changes up to this position come from the fixing itself and the literal stage; only those
      // after it are recorded as implications further down.
      litend[nfeas] = s.ncolchg;
      if (!inf && !spent()) inf = probepropagate(ctx, &s, 0);
      if (!inf && usable) {
        double z = z0;
        for (int q = 0; q < s.ncolchg; q++) {
          int j = s.collist[q];
          if (j >= ctx->ncols) continue;
          double cj = pm->obj[j];
          // Each changed bound adds its cost to the starting bound. From z0 = 10, raising a lower
          // bound by 1 at cost 3 gives 13, and lowering an upper bound by 1 at cost -2 gives 15,
          // so a cutoff of 14 rules the branch out.
          if (cj > 0) z = prepsumdown(z, (s.lb[j] - ctx->lb[j]) * cj);
          else if (cj < 0) z = prepsumdown(z, (s.ub[j] - ctx->ub[j]) * cj);
        }
        if (z > cutoff + (std::fabs(cutoff) + 1) * 1e-6) inf = 1;
      }
      // Must run before restorerows, which wipes both the marks and the branch's maximum
      // activities. A maximum activity of -3 is stored as slack 3, under t for the branch at 0 and
      // ~t for the branch at 1.
      for (int q = 0; q < s.nrowchg; q++) {
        int slot = s.rowlist[q];
        if (!inf && ctx->lifton && slot < ctx->nrows && (s.rowmark[slot] & 8) && ctx->nlift < LIFTMAX)
          if (addlift(ctx, slot, val == 0 ? t : ~t, -s.maxact[slot])) return 10001;
      }
      charge(ctx, work, 6.0 * s.nrowchg);
      // Rows are restored even for a feasible branch, since the next one shares them. Its column
      // bounds stay in place for the merge.
      restorerows(ctx, &s);
      if (inf) {
        restorecols(ctx, &s);
      } else {
        holds[nfeas] = val;
        nfeas++;
      }
    }
    if (nfeas == 0) {
      // Neither value is possible, so the problem is infeasible. The crossed bounds 1 > 0 are the
      // only signal, and the caller has to look for them.
      ctx->lb[t] = 1;
      ctx->ub[t] = 0;
      return 0;
    }
    ProbeState *b0 = nullptr, *b1 = nullptr;  // the branches x_t = 0 and x_t = 1
    for (int q = 0; q < nfeas; q++) (holds[q] == 0 ? b0 : b1) = &L.br[q];
    ProbeState *walk = &L.br[0];
    if (nfeas == 2) {
      ctx->nchg0[t] = b0->ncolchg;
      ctx->nchg1[t] = b1->ncolchg;
      // A bound that tightens in both branches is in both change lists, so walking the shorter
      // list misses nothing.
      if (L.br[1].ncolchg < L.br[0].ncolchg) walk = &L.br[1];
    }
    int nwalk = walk->ncolchg;
    for (int q = 0; q < nwalk; q++) {
      int j = walk->collist[q];
      // The new bounds are the hull of the feasible branches: [2, 5] and [3, 4] give [2, 5]. With
      // a single feasible branch its bounds are taken directly.
      double V = L.br[0].lb[j], U = L.br[0].ub[j];
      if (nfeas == 2) {
        V = std::min(V, L.br[1].lb[j]);
        U = std::max(U, L.br[1].ub[j]);
      }
      double oldl = ctx->lb[j], oldu = ctx->ub[j];
      bool lch = false, uch = false;
      if (V > oldl + 1e-6) {
        // An overlap below 1e-6 is treated as rounding and snapped to the other bound; a larger
        // one is stored as a real crossing.
        if (V > oldu && V < oldu + 1e-6) V = oldu;
        ctx->lb[j] = V;
        lch = true;
      }
      if (U < oldu - 1e-6) {
        if (U < ctx->lb[j] && U > ctx->lb[j] - 1e-6) U = ctx->lb[j];
        ctx->ub[j] = U;
        uch = true;
      }
      if (lch || uch) {
        // Both copies take the new bound, because j may be missing from the other branch's list
        // and restorecols would then leave the old bound there for later candidates.
        for (int b = 0; b < 2; b++) {
          if (lch) L.br[b].lb[j] = ctx->lb[j];
          if (uch) L.br[b].ub[j] = ctx->ub[j];
        }
        if (j < ctx->ncols) {
          int n = int(lch) + int(uch);
          ctx->nbdchg += n;
          if (ctx->vtype[j] == 'B') ctx->nbinfix += n;
        }
        for (int p = ctx->colbeg[j]; p < ctx->colbeg[j + 1]; p++) {
          int r = ctx->colrow[p];
          double a = ctx->colval[p];
          int slot = r < ctx->nrows ? r : r + ctx->nqc;
          if (!(L.rowmark[slot] & 1)) {
            L.rowmark[slot] |= 1;
            L.rowlist[gs.nrowchg++] = slot;
          }
          // GUB rows are only marked here; their ends are recomputed once after the walk, however
          // many of their columns changed.
          if (r >= ctx->nrows) continue;
          if (lch) {
            // With a positive coefficient the lower bound drives the minimum activity, with a
            // negative one the maximum; for the upper bound it is the reverse.
            if (a > 0) probeupdminact(ctx, ctx->lb, ctx->ub, r, &ctx->minact[r], work, a, oldl, ctx->lb[j]);
            else probeupdmaxact(ctx, ctx->lb, ctx->ub, r, &ctx->maxact[r], work, a, oldl, ctx->lb[j]);
          }
          if (uch) {
            if (a > 0) probeupdmaxact(ctx, ctx->lb, ctx->ub, r, &ctx->maxact[r], work, a, oldu, ctx->ub[j]);
            else probeupdminact(ctx, ctx->lb, ctx->ub, r, &ctx->minact[r], work, a, oldu, ctx->ub[j]);
          }
        }
        if (ctx->nqc > 0 && j < ctx->ncols) probeqcupdate(ctx, &gs, 0, j, oldl, oldu, ctx->lb[j], ctx->ub[j]);
        charge(ctx, work, 6.0 * (ctx->colbeg[j + 1] - ctx->colbeg[j]));
      }
      if (nfeas == 2 && j != t && j < ctx->ncols && t < ctx->ncols && ctx->aggto[j] < 0) {
        double lj = ctx->lb[j], uj = ctx->ub[j], range = uj - lj;
        // Keeps the multipliers of t, and those of j times its range, within 1/aggl and aggl. A
        // column with range 0 fails the last test, so fixed columns are not aggregated.
        if (aggl >= pm->multhi[t] && pm->multlo[t] >= 1 / aggl && aggl >= range * pm->multhi[j] &&
            1 / aggl <= range * pm->multlo[j]) {
          double scale = 0, shift = 0;
          bool rec = false;
          // x_j sits at opposite bounds in the two branches, so it is linear in x_t. With bounds 2
          // and 5, and 5 at x_t = 0, this gives x_j = 5 - 3 x_t; the mirrored case gives 2 + 3
          // x_t.
          if (b0->lb[j] > uj - 1e-10 && b1->ub[j] < lj + 1e-10) {
            scale = lj - uj;
            shift = uj;
            if (std::fabs(uj) <= 1e-12) scale = lj, shift = 0;
            rec = true;
          } else if (b0->ub[j] < lj + 1e-10 && b1->lb[j] > uj - 1e-10) {
            scale = uj - lj;
            shift = lj;
            if (std::fabs(lj) <= 1e-12) scale = uj, shift = 0;
            rec = true;
          }
          if (rec) {
            // Neither j nor t is aggregated at this point and they differ, so links made here can
            // form chains but no cycle.
            ctx->aggto[j] = t;
            ctx->aggscale[j] = scale;
            ctx->aggshift[j] = shift;
            ctx->nagg++;
          }
        }
      }
    }
    // Refresh the probe copies of the rows the global changes touched.
    for (int q = 0; q < gs.nrowchg; q++) {
      int slot = L.rowlist[q];
      // The marks have to be clear again before the next candidate, because the branches use the
      // same array.
      L.rowmark[slot] = 0;
      if (slot < na) {
        L.minact[slot] = ctx->minact[slot];
        L.maxact[slot] = ctx->maxact[slot];
      } else {
        double lo, up;
        int f, l;
        // Called for the ends it updates in the context, which are then copied to the branches;
        // the other outputs are not used here.
        probegubbounds(ctx, slot - ctx->nqc, ctx->lb, ctx->ub, ctx->gubends, &lo, &up, &f, &l, work);
        int gg = slot - na;
        L.gubends[2 * gg] = ctx->gubends[2 * gg];
        L.gubends[2 * gg + 1] = ctx->gubends[2 * gg + 1];
      }
    }
    charge(ctx, work, 10.0 * nwalk + 6.0 * gs.nrowchg);
    gs.nrowchg = 0;
    if (ctx->implon && nfeas == 2) {
      // An upper estimate, as each changed column yields at most one literal per branch.
      int64_t need = int64_t(b0->ncolchg) + b1->ncolchg;
      bool room = true;
      if (ctx->nimpl + need > ctx->implcap) {
        if (ctx->nimpl + need > ctx->implcaplimit || 1.5 * ctx->implcap > ctx->implcaplimit) {
          // Turns off recording and the literal stage for the rest of the run. Groups stored
          // before stay valid, and this candidate's group stays empty.
          ctx->implon = 0;
          room = false;
        } else {
          int cap = int(std::max<double>(double(ctx->nimpl + need), 1.5 * ctx->implcap));
          if (!envresize(env, &ctx->impllit, cap)) return 10001;
          ctx->implcap = cap;
        }
      }
      if (room) {
        ProbeState *side[2] = {b0, b1}, *other[2] = {b1, b0};
        int ends[2] = {holds[0] == 0 ? litend[0] : litend[1], holds[0] == 1 ? litend[0] : litend[1]};
        for (int h = 0; h < 2; h++) {
          ProbeState *s = side[h], *o = other[h];
          for (int q = ends[h]; q < s->ncolchg; q++) {
            int j = s->collist[q];
            if (j >= ctx->ncols || ctx->vtype[j] != 'B' || ctx->aggto[j] >= 0) continue;
            // Recorded only if the other branch leaves the value open; if both agree, the merge
            // has already made it a global fixing. As in litq, ~j stands for 1 and j for 0.
            if (s->lb[j] >= 0.5 && o->lb[j] < 0.5) ctx->impllit[ctx->nimpl++] = ~j;
            else if (s->ub[j] <= 0.5 && o->ub[j] > 0.5) ctx->impllit[ctx->nimpl++] = j;
          }
          // Literals implied by x_t = 0 end at implbeg[2g + 1], and those implied by x_t = 1
          // follow up to implbeg[2g + 2].
          ctx->implbeg[2 * g + 1 + h] = ctx->nimpl;
          charge(ctx, work, 6.0 * (s->ncolchg - ends[h]) + 1);
        }
      }
    }
    // Done last, since the aggregation and implication steps read the branch bounds; the columns
    // now take the tightened context bounds.
    for (int b = 0; b < 2; b++) restorecols(ctx, &L.br[b]);
  }
  charge(ctx, work, 12.0 * k);
  return 0;
}

int gubprobetask(void *arg) {
  ProbeTask *task = static_cast<ProbeTask *>(arg);
  task->result = gubprobecore(task->pm, task->context, task->cands, task->ncands, task->work);
  // The release store comes after the result is written, so a thread that sees done as 1 through
  // an acquire load also sees the result and the context changes.
  task->done.store(1, std::memory_order_release);
  return 1;
}

}  // namespace tvk
