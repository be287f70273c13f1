// GUB probing of the MIP presolve: each round builds a probing context,
// probes its binaries and GUB-like rows (on the calling thread or in pool
// tasks) and moves what probing proved into the working model: columns
// that follow a probed binary are substituted, bounds tightened and columns
// fixed, inequalities that can only hold tight become equalities, rows are
// lifted by the slack a literal leaves them, and conflicts found between
// binaries go to the clique table. A second round follows when the first
// one found many new conflicts.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "mip/mipwork.h"
#include "presolve/prepblks.h"
#include "presolve/prepcliqs.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepsubst.h"
#include "presolve/probebuild.h"
#include "presolve/probectx.h"
#include "presolve/probepar.h"
#include "runtime/envbuf.h"
#include "runtime/malloc.h"
#include "symmetry/symmrec.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;

// What one round owns; freed on every way out.
struct GubRound {
  Env *env;
  ProbeBuild build{};
  ProbeRun *run = nullptr;
  BlockTable blocks{};  // computed for the lifting when the build had none
  int ownblocks = 0;
  ~GubRound() {
    freegubproberun(env, &run);
    if (ownblocks) freeblocktable(env, &blocks);
    freeprobebuild(env, &build);
  }
};

double *workof(PresolveModel *pm) { return pm->workcounter ? &pm->workcounter->work : nullptr; }

// Base work budget of the probing.
double basebudget(const PresolveModel *pm, const Env *env, int level, int keeporder) {
  double w = 1000.0 * (double(pm->ncols) + pm->nrows) + 1e7;
  if (level >= 4)
    w *= 1000;
  else if (env->Presolve == 2)
    w *= level == 3 ? 1000 : 10;
  else if (keeporder || level == 3)
    w *= 10;
  return w;
}

// Columns that follow a probed binary are substituted by it; a column the
// probing fixed is left to the bound transfer.
int transferaggs(Env *env, PresolveModel *pm, ProbeContext *ctx) {
  int n = pm->ncols;
  for (int j = 0; j < n; j++)
    if (ctx->aggto[j] >= 0 && ctx->ub[j] - ctx->lb[j] < 1e-10) ctx->aggto[j] = -1;
  prepcharge(pm, n);
  int count = 0;
  int rc = prepsubstcols(pm, env, ctx->aggto, ctx->aggscale, ctx->aggshift, 1, &count);
  pm->nprobeagg += count;
  return rc;
}

// Bounds the probing proved go to the working model; 3 with the column in
// the verdict when a column's bounds cross.
int transferbounds(Env *env, PresolveModel *pm, const ProbeContext *ctx) {
  int n = pm->ncols;
  double itol = env->IntFeasTol;
  for (int j = 0; j < n; j++) {
    if (pm->colcnt[j] < 0) continue;
    double l = ctx->lb[j], u = ctx->ub[j];
    if (pm->coltype[j] != 'C') {
      l = std::ceil(l - itol);
      u = std::floor(u + itol);
    } else {
      // A continuous column whose probed range is not empty but below the
      // feasibility tolerance is left as it is: such a range comes from
      // rounding in the propagation, and fixing the column inside it would
      // move the solution by up to the range.
      double lo = std::max(l, pm->lb[j]), up = std::min(u, pm->ub[j]);
      double tiny = env->FeasibilityTol * std::max(1.0, std::max(std::fabs(lo), std::fabs(up)));
      if (up - lo >= 1e-10 && up - lo < tiny) continue;
    }
    if (l > pm->lb[j] + 1e-6) {
      pm->lb[j] = l;
      preppushcol(pm->stacks, j);
      pm->nbndtight++;
    }
    if (u < pm->ub[j] - 1e-6) {
      pm->ub[j] = u;
      preppushcol(pm->stacks, j);
      pm->nbndtight++;
    }
    if (pm->lb[j] > pm->ub[j] + 1e-6) {
      pm->verdict[0] = j;
      return 3;
    }
    if (pm->lb[j] > pm->ub[j] - 1e-10) {
      int rc = preptryfixcol(env, pm, j, env->FeasibilityTol);
      if (rc) {
        if (rc == 3) pm->verdict[0] = j;
        return rc;
      }
      if (pm->colcnt[j] < 0) pm->nprobefix++;
    }
  }
  prepcomputeactivity(pm, env, 0, nullptr);
  prepcharge(pm, 5.0 * n);
  return 0;
}

// Inequalities the probing showed to hold with equality.
void transferequalities(PresolveModel *pm, const ProbeContext *ctx, const int32_t *rowmap) {
  for (int r = 0; r < pm->nrows; r++) {
    int k = rowmap[r];
    if (k < 0 || k >= ctx->nrows || pm->rowcnt[r] < 0 || pm->sense[r] == '=' || ctx->rowsense[k] != '=') continue;
    pm->sense[r] = '=';
    pm->nmadeeq++;
    preppushrow(pm->stacks, r);
  }
  prepcharge(pm, pm->nrows);
}

// The orbits of the symmetry record usable for lifting, or null.
const SymmetryRec *liftorbits(const MipWork *mipwork) {
  if (!mipwork || !mipwork->symmetry || mipwork->symmetry->ngens < 1) return nullptr;
  return mipwork->symmetry;
}

// Lifting of the kept rows by the slack the probed literals leave them.
struct Lifter {
  Env *env;
  PresolveModel *pm;
  const ProbeRun *run;
  const BlockTable *blocks;
  const SymmetryRec *sym;
  double budget;      // new nonzeros still allowed
  int n;
  double *amount;     // 2n: largest slack per literal index
  double *score;      // 2n
  int32_t *order;     // 2n: literal indices in gathering order
  PresolveNz **at;    // n: the row's node of each column
  double *blocksum;   // per block
  int32_t *touched;   // per block
  int32_t *orbcount;  // per orbit id: members met in the row
  double *orbcoef;    // per orbit id: their common coefficient
  int32_t *orbsize;   // per orbit id: its members

  // Whether column j's orbit forbids lifting it in.
  bool symmetric(int j) const { return sym && j < sym->ncols && orbsize[sym->orbitstart[j]] > 1; }

  // Whether row r may be lifted: every orbit it touches occurs in it
  // completely and with one coefficient.
  bool rowallowed(int r) const {
    if (!sym) return true;
    bool ok = true;
    int walked = 0;
    for (PresolveNz *e = pm->rowhead[r]; e; e = e->nextinrow) {
      if (e->col < 0 || e->col >= sym->ncols) continue;
      walked++;
      int o = sym->orbitstart[e->col];
      if (orbsize[o] <= 1) continue;
      if (orbcount[o] == 0)
        orbcoef[o] = e->value;
      else if (orbcoef[o] != e->value)
        ok = false;
      orbcount[o]++;
    }
    for (PresolveNz *e = pm->rowhead[r]; e; e = e->nextinrow) {
      if (e->col < 0 || e->col >= sym->ncols) continue;
      int o = sym->orbitstart[e->col];
      if (orbsize[o] > 1 && orbcount[o] != orbsize[o]) ok = false;
    }
    for (PresolveNz *e = pm->rowhead[r]; e; e = e->nextinrow)
      if (e->col >= 0 && e->col < sym->ncols) orbcount[sym->orbitstart[e->col]] = 0;
    prepcharge(pm, 3.0 * walked);
    return ok;
  }

  // Lifts row r (kept row i); 0 or the error of a new nonzero.
  int liftrow(int r, int i) {
    int ncand = 0;
    for (int t = 0; t < run->ntasks; t++) {
      const ProbeContext *c = run->tasks[t].context;
      if (!c || !c->lifthead || i >= c->nrows) continue;
      for (int e = c->lifthead[i]; e >= 0; e = c->liftnext[e]) {
        int code = c->liftlit[e];
        int j = code < 0 ? ~code : code;
        int idx = code < 0 ? j : n + j;
        double s = c->liftval[e];
        prepcharge(pm, 2);
        if (j >= n || pm->colcnt[j] < 0 || symmetric(j) || !(s > 0)) continue;
        if (amount[idx] == 0.0) order[ncand++] = idx;
        amount[idx] = std::max(amount[idx], s);
      }
    }
    if (ncand == 0) return 0;
    int rc = 0;
    if (rowallowed(r)) rc = liftgathered(r, ncand);
    for (int q = 0; q < ncand; q++) amount[order[q]] = score[order[q]] = 0.0;
    return rc;
  }

  int liftgathered(int r, int ncand) {
    const ProbeContext *ctx = run->tasks[0].context;
    int walked = 0;
    for (PresolveNz *e = pm->rowhead[r]; e; e = e->nextinrow)
      if (e->col >= 0) at[e->col] = e, walked++;
    prepcharge(pm, 2.0 * walked);
    int best = -1, ntouched = 0;
    for (int q = 0; q < ncand; q++) {
      int idx = order[q];
      int j = idx < n ? idx : idx - n;
      if (!at[j]) {
        if (budget < 1) continue;
      }
      double s = amount[idx];
      double nc = idx < n ? ctx->nchg0[j] : ctx->nchg1[j];
      double sc = (1 + 0.1 * s / (s + 100)) * nc / (nc + 100);
      if (!(sc > 0)) continue;
      if (!at[j]) budget -= 1;
      score[idx] = sc;
      if (best < 0 || sc > score[best]) best = idx;
      if (j < blocks->ncols) {
        int end = std::min(blocks->colbeg[j + 1], blocks->colbeg[j] + 1000);
        for (int p = blocks->colbeg[j]; p < end; p++) {
          int code = blocks->colblocks[p];
          if ((idx < n) != (code >= 0)) continue;
          int k = code >= 0 ? code : ~code;
          if (blocksum[k] == 0.0) touched[ntouched++] = k;
          blocksum[k] += sc;
        }
        prepcharge(pm, end - blocks->colbeg[j]);
      }
    }
    int bestblock = -1;
    for (int q = 0; q < ntouched; q++)
      if (bestblock < 0 || blocksum[touched[q]] > blocksum[bestblock]) bestblock = touched[q];
    int rc = 0;
    if (best >= 0) {
      if (bestblock >= 0 && blocksum[bestblock] > score[best]) {
        for (int p = blocks->blockbeg[bestblock]; p < blocks->blockbeg[bestblock + 1] && !rc; p++) {
          int m = blocks->members[p];
          int idx = m >= 0 ? m : n + ~m;
          if ((m >= 0 ? m : ~m) < n && score[idx] > 0) rc = apply(r, idx);
        }
      } else {
        rc = apply(r, best);
      }
      if (!rc) {
        prepcomputeactivity(pm, env, 1, &r);
        preppushrow(pm->stacks, r);
      }
    }
    for (int q = 0; q < ntouched; q++) blocksum[touched[q]] = 0.0;
    for (PresolveNz *e = pm->rowhead[r]; e; e = e->nextinrow)
      if (e->col >= 0) at[e->col] = nullptr;
    return rc;
  }

  // Adds s x_j (idx = j) or s (1 - x_j) (idx = n + j) to the left-hand side.
  int apply(int r, int idx) {
    int j = idx < n ? idx : idx - n;
    double s = amount[idx];
    preppushcol(pm->stacks, j);
    PresolveNz *z = at[j];
    if (!z) {
      int rc = prepaddnz(env, pm, r, j, &z, 0.0);
      if (rc) return rc;
      at[j] = z;
    }
    if (idx < n) {
      z->value += s;
    } else {
      z->value -= s;
      pm->rhs[r] -= s;
    }
    if (std::fabs(z->value) < 1e-10) {
      z->col = -1;
      pm->rowcnt[r]--;
      pm->colcnt[j]--;
      at[j] = nullptr;
    }
    pm->ncoefmod++;
    prepcharge(pm, 4);
    return 0;
  }
};

int transferlifting(Env *env, PresolveModel *pm, MipWork *mipwork, GubRound *g, int level, int liftgrow) {
  ProbeContext *ctx = g->build.ctx;
  int n = pm->ncols;
  const SymmetryRec *sym = liftorbits(mipwork);
  // A symmetry record over other columns than the working model's cannot
  // say which rows are safe to lift.
  if (sym && sym->ncols != n) return 0;
  const BlockTable *blocks = &g->build.blocks;
  if (!g->build.hasblocks) {
    EnvBuf<int32_t> listed;
    if (!listed.make(env, int64_t(pm->nrows) + 1)) return OOM;
    int nl = 0, longest = 0;
    int rc = prepfindblocks(env, pm, 0, nullptr, 1, 0, &nl, &longest, listed.get(), nullptr, &g->blocks);
    if (rc) return rc;
    g->ownblocks = 1;
    blocks = &g->blocks;
  }
  double S = g->build.entrytotal;
  double budget = !liftgrow ? 0.0 : level >= 3 ? 2e9 - S : std::min(S, 2e9 - S);
  EnvBuf<double> amount, score, blocksum, orbcoef;
  EnvBuf<int32_t> order, touched, orbcount, orbsize;
  EnvBuf<PresolveNz *> at;
  if (!amount.make(env, 2 * int64_t(n)) || !score.make(env, 2 * int64_t(n)) || !order.make(env, 2 * int64_t(n)) ||
      !at.make(env, n) || !blocksum.make(env, blocks->nblocks) || !touched.make(env, blocks->nblocks))
    return OOM;
  if (sym) {
    if (!orbcoef.make(env, sym->ncols) || !orbcount.make(env, sym->ncols) || !orbsize.make(env, sym->ncols))
      return OOM;
    for (int j = 0; j < sym->ncols; j++) orbsize[sym->orbitstart[j]]++;
  }
  Lifter L{env,          pm,          g->run,      blocks,       sym,         budget,
           n,            amount.get(), score.get(), order.get(),  at.get(),    blocksum.get(),  touched.get(),
           orbcount.get(), orbcoef.get(), orbsize.get()};
  int32_t *rowmap = g->build.rowmap;
  double *work = workof(pm);
  double nextcheck = work ? *work + 1e7 : 0;
  for (int r = 0; r < pm->nrows; r++) {
    int i = rowmap[r];
    if (i < 0 || i >= ctx->nrows || pm->rowcnt[r] <= 0 || pm->sense[r] == '=') continue;
    if (work && *work >= nextcheck) {
      nextcheck = *work + 1e7;
      int rc = presolveprogress(env, pm);
      if (!rc) rc = presolvecheck(env, pm, nullptr);
      if (rc) return rc;
      if (pm->steplimit < 0) break;
    }
    if (int rc = L.liftrow(r, i)) return rc;
  }
  return 0;
}

// Conflict pairs of the implication groups for the clique table; *more is
// set when they call for another round.
int transferconflicts(Env *env, PresolveModel *pm, GubRound *g, int *more) {
  *more = 0;
  PresolveCliqueTable *table = pm->cliquetable;
  if (!table || prepcliquefull(env, pm, table)) return 0;
  double *work = workof(pm);
  int64_t queued = 0;
  const ProbeRun *run = g->run;
  for (int s = 0; s < run->ntasks; s++) {
    const ProbeContext *c = run->tasks[s].context;
    const int *cands = run->tasks[s].cands;
    if (!c || !c->implbeg || !c->impllit) continue;
    bool refused = false;
    for (int k = 0; k < c->nimplgroups && k < run->tasks[s].ncands && !refused; k++) {
      prepcharge(pm, 4);
      int t = cands[k];
      if (t < 0 || t >= pm->ncols || pm->colcnt[t] < 0 || pm->lb[t] > 0.5 || pm->ub[t] < 0.5) continue;
      for (int half = 0; half < 2 && !refused; half++) {
        int32_t tl = half == 0 ? ~t : t;
        for (int p = c->implbeg[2 * k + half]; p < c->implbeg[2 * k + half + 1]; p++) {
          prepcharge(pm, 3);
          int lit = c->impllit[p];
          int j = lit < 0 ? ~lit : lit;
          if (j == t || j >= pm->ncols || pm->colcnt[j] < 0 || !(pm->lb[j] < 0.5 && 0.5 < pm->ub[j])) continue;
          int no = 0;
          if (int rc = prepcliqueaddpair(env, pm, table, tl, lit, 0, &no, work)) return rc;
          if (no) {
            refused = true;
            break;
          }
          queued++;
        }
      }
    }
  }
  pm->nprobeimpl += queued;
  int64_t merged = 0;
  if (int rc = prepcliquemerge(env, pm, table, 0, &merged, work)) return rc;
  *more = g->build.ncands / 4 < merged - queued;
  return 0;
}

// One round; *again is set when a second one should follow.
int gubround(Model *model, MipWork *mipwork, PresolveModel *pm, Env *env, WorkTimer *timer, int level, int keeporder,
             int liftcollect, int liftgrow, int objscore, int first, int *again) {
  *again = 0;
  if (int rc = presolveprogress(env, pm)) return rc;
  if (pm->cliquetable)
    if (int rc = prepcliquemerge(env, pm, pm->cliquetable, 0, nullptr, workof(pm))) return rc;
  GubRound g;
  g.env = env;
  // The working model keeps no many-binaries mark: the build sees it unset.
  if (int rc = buildprobecontext(env, model, pm, level, first, keeporder, 0, &g.build)) return rc;
  ProbeContext *ctx = g.build.ctx;
  if (!ctx || g.build.ncands <= 0) return 0;
  ctx->worklimit = basebudget(pm, env, level, keeporder);
  ctx->workfactor = 1;
  // No relaxation solution is kept with the working model, so lifting
  // collects only with the objective score.
  ctx->implon = env->submiplevel == 0;
  ctx->lifton = ctx->implon && liftcollect && objscore;
  EnvBuf<int> weights;
  if (!weights.make(env, g.build.ncands)) return OOM;
  for (int k = 0; k < g.build.ncands; k++) {
    int c = g.build.cands[k];
    weights[k] = c < ctx->ncolsall ? ctx->colbeg[c + 1] - ctx->colbeg[c]
                                   : ctx->rowbeg[c - ctx->ncolsall + 1] - ctx->rowbeg[c - ctx->ncolsall];
  }
  int stop = 0;
  if (int rc = gubproberun(pm, ctx, g.build.cands, weights.get(), g.build.ncands, timer, &g.run, &stop)) return rc;
  if (!g.run) return 0;
  if (ctx->nagg > 0)
    if (int rc = transferaggs(env, pm, ctx)) return rc;
  bool crossed = false;
  for (int j = 0; j < pm->ncols && !crossed; j++) crossed = ctx->lb[j] > ctx->ub[j];
  if (ctx->nbdchg > 0 || crossed)
    if (int rc = transferbounds(env, pm, ctx)) return rc;
  if (ctx->nroweq > 0) transferequalities(pm, ctx, g.build.rowmap);
  if (g.run->nlift > 0)
    if (int rc = transferlifting(env, pm, mipwork, &g, level, liftgrow)) return rc;
  if (ctx->implon) {
    int more = 0;
    if (int rc = transferconflicts(env, pm, &g, &more)) return rc;
    *again = more && first && !stop;
  }
  return 0;
}

}  // namespace

int prepgubprobe(Model *model, MipWork *mipwork, PresolveModel *pm, Env *env, WorkTimer *timer, int level,
                 int keeporder, int liftcollect, int liftgrow, int objscore) {
  for (int round = 0; round < 2; round++) {
    int again = 0;
    int rc = gubround(model, mipwork, pm, env, timer, level, keeporder, liftcollect, liftgrow, objscore, round == 0,
                      &again);
    if (rc || !again) return rc;
  }
  return 0;
}

}  // namespace tvk
