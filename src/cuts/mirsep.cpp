// The MIR aggregation separator: from every suitable start row of the
// extended row store an aggregation path, the start row alone and then the
// rows obtained by adding a multiple of another row that eliminates a
// fractional column, each handed to the single-row generators; a path ends
// at its first cut.
#include <algorithm>
#include <cmath>

#include "cuts/cover.h"
#include "cuts/gub.h"
#include "cuts/mir.h"
#include "cuts/mixing.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

inline void addw(WorkCounter *c, double w) {
  if (c) c->work += w;
}

// The current row of a path: list, dense coefficients, right-hand side.
struct PathRow {
  MirAggWork *w = nullptr;
  int32_t *ind = nullptr;
  double *dense = nullptr;
  int cnt = 0;
  double rhs = 0.0;
  int rank = 0;
  // MIR_EMPTY decides whether k is already listed, so an index enters ind once. An entry that
  // cancels to 0.0 stays listed until aggregate drops it.
  void add(int k, double a) {
    if (dense[k] == MIR_EMPTY) {
      ind[cnt++] = k;
      dense[k] = a;
    } else {
      dense[k] += a;
    }
  }
  // Resets just the listed positions instead of the whole extended space, so code that drops an
  // index from ind must also put MIR_EMPTY back into dense.
  void clear() {
    for (int t = 0; t < cnt; t++) dense[ind[t]] = MIR_EMPTY;
    cnt = 0;
  }
  double coef(int k) const { return dense[k] == MIR_EMPTY ? 0.0 : dense[k]; }
};

// State the paths of one call share: L bounds the path steps, G the rows looked at per fractional
// column. The candidate arrays hold 100 entries, which is the cap choosenext puts on B.
struct Separator {
  MirAggWork *w;
  int L = 2;
  int G = 100;
  PathRow cur;
  int32_t *path = nullptr;
  int pathlen = 0;
  double *packed = nullptr;
  int32_t candrow[100];
  double candlam[100];
  int ncand = 0;
};

// The next row of the path: (row, multiplier) or row -1.
void choosenext(Separator &S, int *outrow, double *outlam, WorkCounter *counter) {
  MirAggWork *w = S.w;
  PathRow &cur = S.cur;
  const double cI = w->multlimit;
  *outrow = -1;
  *outlam = 0.0;
  int n = cur.cnt;
  addw(counter, 3.0 * std::max(n, 1));
  const int B = std::min(w->next, 100);
  int F = 0;
  for (int t = 0; t < n; t++)
    if (cur.ind[t] < w->ncols && mirfractional(w->flags[cur.ind[t]])) F++;
  S.ncand = 0;
  int gy = 0;
  double wk = 0.0;
  for (int t = 0; t < n && S.ncand < B; t++) {
    int j = cur.ind[t];
    if (j >= w->ncols || !mirfractional(w->flags[j])) continue;
    // Splits the free slots evenly, rounded up, over the fractional columns still to come, and
    // slots a column leaves unused pass to the later ones. With B = 100 and F = 3 full columns end
    // at 34, 67 and 100. F and gy count the same columns, so the divisor stays positive.
    int quota = S.ncand + (B - S.ncand + (F - gy) - 1) / (F - gy);
    gy++;
    double alpha = cur.dense[j];
    int64_t b = w->tcolbeg[j];
    int64_t len = std::min<int64_t>(S.G, w->tcolbeg[j + 1] - b);
    wk += 4.0;
    for (int64_t p = 0; p < len && S.ncand < quota; p++) {
      int i = w->tcolrow[b + p];
      wk += 6.0;
      // Relies on the numeric order of the classes: it skips the short, auxiliary and VUB rows,
      // and also the rows on the current path, whose class plus 10 is positive. A row therefore
      // cannot be added twice.
      if (w->rowclass[i] >= MIRR_VUB || w->rowlen[i] > 10 * n + 100) continue;
      // Chosen so that column j cancels: alpha = 3 and a row coefficient of -1.5 give lam = 2. A
      // negative lam is valid because an inequality row carries its slack and so acts as an
      // equation.
      double lam = -alpha / w->tcolval[b + p];
      if (std::fabs(lam) < 1.0 / cI || std::fabs(lam) > cI) continue;
      bool seen = false;
      // Two columns can ask for the same row with the same multiplier; one aggregation then
      // eliminates both, so the pair takes one slot.
      for (int c = 0; c < S.ncand && !seen; c++)
        if (S.candrow[c] == i && std::fabs(S.candlam[c] - lam) <= 1e-10) seen = true;
      if (seen) continue;
      S.candrow[S.ncand] = i;
      S.candlam[S.ncand++] = lam;
    }
  }
  addw(counter, wk);
  if (S.ncand == 0) return;
  if (S.ncand == 1) {
    *outrow = S.candrow[0];
    *outlam = S.candlam[0];
    return;
  }
  // Score every distinct (row, multiplier): the fractional mass and count
  // the aggregation would leave on the row's tail and slack.
  double best = 1e300;
  wk = 0.0;
  bool done[100] = {};
  double lams[100];
  for (int c = 0; c < S.ncand; c++) {
    if (done[c]) continue;
    int i = S.candrow[c];
    int nl = 0;
    for (int d = c; d < S.ncand; d++)
      if (S.candrow[d] == i) {
        done[d] = true;
        lams[nl++] = S.candlam[d];
      }
    std::sort(lams, lams + nl, [](double a, double b) { return a > b; });
    wk += 3.0 + 3.0 * nl;
    int len = w->rowlen[i];
    int64_t rb = w->rowbeg[i];
    bool hasslack = len > 0 && w->rowind[rb + len - 1] >= w->ncols;
    for (int l = 0; l < nl; l++) {
      if (l > 0 && std::fabs(lams[l] - lams[l - 1]) <= 1e-10) continue;
      double lam = lams[l];
      double count = 0.0, mass = 0.0;
      int ntail = w->taillen[i];
      for (int e = 0; e < ntail + (hasslack ? 1 : 0); e++) {
        int64_t pos = e < ntail ? w->tailbeg[i] + e : rb + len - 1;
        int j = w->rowind[pos];
        double a = w->rowval[pos];
        double old = cur.coef(j);
        double nw = lam * a + old;
        int32_t f = w->flags[j];
        double wt, fo, fn;
        // A fractional continuous column without a defining row of the store weighs 30 and counts
        // with its coefficients, other fractional columns weigh 3 with a fixed 0.5. What remains
        // is a slack at a bound, which costs 1 and no mass.
        if (mirfractional(f) && (f & MIRF_CONT) && !(f & MIRF_DEFROW)) {
          wt = 30.0;
          fo = old;
          fn = nw;
        } else if (mirfractional(f)) {
          wt = 3.0;
          fo = fn = 0.5;
        } else {
          wt = 1.0;
          fo = fn = 0.0;
        }
        // The old entry is taken out and the new one put in, so the score is the change caused by
        // the aggregation. Eliminating a continuous column with coefficient 2 and distance 0.2
        // gives count -30 and mass -12, a score of -1230.
        if (std::fabs(old) > 1e-10) {
          count -= wt;
          mass -= std::fabs(fo * w->dist[j]) * wt;
        }
        if (std::fabs(nw) > 1e-10) {
          count += wt;
          mass += std::fabs(fn * w->dist[j]) * wt;
        }
        wk += 5.0;
      }
      double score = 100.0 * mass + count;
      if (score < best) {
        best = score;
        *outrow = i;
        *outlam = lam;
      }
    }
  }
  addw(counter, wk);
}

// Adds lam times row i to the current row and puts the row on the path.
void aggregate(Separator &S, int i, double lam) {
  MirAggWork *w = S.w;
  PathRow &cur = S.cur;
  int64_t b = w->rowbeg[i];
  // Unlike the start row, an added row brings its slack along, since with a negative lam the slack
  // may not simply be dropped.
  for (int t = 0; t < w->rowlen[i]; t++) cur.add(w->rowind[b + t], lam * w->rowval[b + t]);
  cur.rhs += lam * w->rhs[i];
  if (i >= w->nrows) cur.rank = std::max(cur.rank, w->rank[i]);
  w->rowclass[i] += 10;
  S.path[S.pathlen++] = i;
  int k = 0;
  for (int t = 0; t < cur.cnt; t++) {
    int j = cur.ind[t];
    double a = cur.dense[j];
    if (std::fabs(a) <= 1e-10) {
      cur.dense[j] = MIR_EMPTY;
      continue;
    }
    // A fixed column moves to the right-hand side at the midpoint of its bounds. As with the
    // cancelled entries above, dense is reset together with the removal from ind, or clear would
    // miss the position.
    if (w->ub[j] - w->lb[j] < 1e-10) {
      cur.rhs -= a * 0.5 * (w->lb[j] + w->ub[j]);
      cur.dense[j] = MIR_EMPTY;
      continue;
    }
    cur.ind[k++] = j;
  }
  cur.cnt = k;
}

bool hasfractional(const MirAggWork *w, const PathRow &cur) {
  for (int t = 0; t < cur.cnt; t++)
    if (cur.ind[t] < w->ncols && mirfractional(w->flags[cur.ind[t]])) return true;
  return false;
}

// Short, auxiliary, VUB and fixed-integer rows give no path of their own, nor does a row whose
// class is still raised.
bool eligiblestart(const MirAggWork *w, int r) {
  int c = w->rowclass[r];
  if (c == MIRR_MIXED || c == MIRR_DEFINING || c == MIRR_CONT || c == MIRR_INTEGER) return true;
  if (c != MIRR_BINARY || w->rowsense[r] != '=') return false;
  if (r >= w->nrows || !w->mip->rowclass) return true;
  // All binary with coefficients of equal magnitude: not a start row.
  return (w->mip->rowclass[r] & 0xC) != 0xC;
}

// One path from start row r with multiplier mult. *failed set when it
// ended without a cut while fractional columns remained.
int runpath(Separator &S, int r, double mult, int mixing, int32_t *rowmarks, int *ncuts, bool *failed,
            WorkCounter *counter) {
  MirAggWork *w = S.w;
  PathRow &cur = S.cur;
  // Raised before the first step so that choosenext cannot pick the start row as its own partner.
  w->rowclass[r] += 10;
  double b = mult * w->rhs[r];
  if (std::fabs(b) > 1e10) return 0;  // the raised class stays: no later path uses it
  S.pathlen = 0;
  S.path[S.pathlen++] = r;
  cur.rhs = b;
  cur.rank = r >= w->nrows ? w->rank[r] : 0;
  int64_t rb = w->rowbeg[r];
  for (int t = 0; t < w->rowlen[r]; t++) {
    int j = w->rowind[rb + t];
    // Without its slack the start row is the plain inequality a x <= b, which is why startrows
    // passes multiplier -1 for equality rows alone.
    if (j >= w->ncols) continue;
    cur.add(j, mult * w->rowval[rb + t]);
  }
  if (mixing) resetmixset(w->mixing);
  int rc = 0;
  for (int s = 0;; s++) {
    int out = 0;
    if ((rc = tryaggrowcuts(w, cur.cnt, cur.ind, cur.dense, cur.rank, s, w->subst40, mixing, cur.rhs, &out,
                            counter)))
      break;
    if (out > 0) {
      *ncuts += out;
      if (s == 0 && rowmarks) rowmarks[r] = 1;
      break;
    }
    if (out < 0) break;
    // The start row once more when it holds a column with a defining row
    // (substituted from step 1 on), even when no further row may be added.
    if (s == 0) {
      bool retry = false;
      for (int t = 0; t < cur.cnt && !retry; t++)
        if ((w->flags[cur.ind[t]] & MIRF_DEFROW) && std::fabs(cur.dense[cur.ind[t]]) > 1e-10) retry = true;
      // The repeat uses up a step. With L = 2 a path normally adds up to two rows; after a repeat
      // it tries the start row at steps 0 and 1 and adds one row at most.
      if (retry) continue;
    }
    if (s >= S.L) {
      *failed = true;
      break;
    }
    int next = -1;
    double lam = 0.0;
    choosenext(S, &next, &lam, counter);
    // Without a candidate the path counts as failed just when a fractional column is left, because
    // that is what the cut LP could still eliminate.
    if (next < 0) {
      if (hasfractional(w, cur)) *failed = true;
      break;
    }
    aggregate(S, next, lam);
    if (cur.cnt > 0 && (rc = propagateaggrow(w->mip, cur.cnt, cur.ind, cur.dense, S.packed, counter, cur.rhs)))
      break;
    if (cur.cnt == 0) break;
  }
  // Runs once per path, also when the path ended with a cut, but not after an error.
  if (!rc && mixing) {
    int nc = 0;
    rc = genmixingcuts(w->node, w->worker, w->x, w->rhs, w, w->vtype, w->vub, w->mixing, &nc, counter);
    *ncuts += nc;
  }
  // Errors reach this point too: the classes and the dense array must be restored before the next
  // start row uses them.
  for (int p = 0; p < S.pathlen; p++) w->rowclass[S.path[p]] -= 10;
  cur.clear();
  return rc;
}

int startrows(Separator &S, int mixlevel, int32_t *rowmarks, int *ncuts, int32_t *failedlist, int *nfailed,
              WorkCounter *counter) {
  MirAggWork *w = S.w;
  Env *env = w->env;
  int nstart = 0;
  for (int r = 0; r < w->nallrows; r++) {
    if (!eligiblestart(w, r)) continue;
    // Tested at the first eligible row and at every 16th after it. Reaching a limit ends the loop
    // with status 0, and the cuts found so far count.
    if (nstart++ % 16 == 0 && checklimits(env, counter)) break;
    int mixing = mixlevel != 0 && w->rowclass[r] != MIRR_CONT && w->mixing;
    bool failed = false;
    // An equality is tried in both directions. Both runs share failed, so the row enters the list
    // at most once, even if one direction gave a cut.
    if (w->rowsense[r] == '=') {
      if (int rc = runpath(S, r, -1.0, mixing, rowmarks, ncuts, &failed, counter)) return rc;
    }
    if (int rc = runpath(S, r, 1.0, mixing, rowmarks, ncuts, &failed, counter)) return rc;
    if (failed && failedlist) failedlist[(*nfailed)++] = r;
    if (int rc = pollcallback(env, nullptr)) return rc;
  }
  return 0;
}

}  // namespace

int sepmircuts(NodeHandle *node, WorkerContext *worker, const double *x, const double *tieweights, int mirlevel,
               int flowlevel, int coverlevel, int gublevel, int cglevel, int masterlevel, int mixlevel,
               const GubSet *gub, const KnapsackPrep *prep, int32_t *rowmarks, int *ncuts, double *stats,
               WorkCounter *counter, const VbChoice *vb) {
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  const ProblemData *pd = mip->model->pdata;
  const int depth = node->data->depth;
  int usecutrows = 0, ranklimit = 0;
  double cI = 100.0;
  // With NumericFocus set, multipliers stay within [0.1, 10] and cut rows are left out even at the
  // root.
  if (env->NumericFocus > 0) {
    cI = 10.0;
  } else if (depth == 0) {
    usecutrows = 1;
    ranklimit = mirlevel > 1 || flowlevel > 1 ? 2000000000 : 3;
  }
  double cutnz = mip->cutpool ? static_cast<double>(mip->cutpool->relaxlist.nonzeros) : 0.0;
  if (static_cast<double>(pd->numnz) + cutnz > 1999999999.0) return 0;
  if (env->MIRCuts == -1 && env->FlowCoverCuts == -1 && mirlevel < 2 && flowlevel < 2 && mip->top->restarts == 0 &&
      pd->numint < 11 && pd->numvars > 4999)
    return 0;
  Separator S;
  S.L = mip->levels[LVL_CUTAGGPASSES];
  if (S.L == -1 || (depth > 0 && env->CutAggPasses == -1)) S.L = 2;
  // The scan limit grows with the square root of the column count: 100 up to 100 columns, 1000 for
  // 10000 columns.
  S.G = std::max(100, static_cast<int>(std::floor(10.0 * std::sqrt(static_cast<double>(pd->numvars)))));
  uint64_t seed = static_cast<uint64_t>(mip->rootrounds) + mip->model->randstate + static_cast<uint64_t>(depth) +
                  20090626u;
  MirAggWork w;
  // The build clears the whole record first, so the levels and the caller's pointers have to be
  // set after it.
  int rc = buildmiraggwork(&w, node, mip, worker, x, tieweights, usecutrows, ranklimit, cI, seed, counter);
  w.mirlevel = mirlevel;
  w.flowlevel = flowlevel;
  w.coverlevel = coverlevel;
  w.gublevel = gublevel;
  w.cglevel = cglevel;
  w.masterlevel = masterlevel;
  w.gub = gub;
  w.prep = prep;
  w.vb = vb;
  S.w = &w;
  const size_t N = static_cast<size_t>(w.next);
  int32_t *failed = nullptr;
  int nfailed = 0;
  if (!rc) {
    S.cur.w = &w;
    S.cur.ind = envalloc<int32_t>(env, N + 1);
    S.cur.dense = envalloc<double>(env, N + 1);
    S.path = envalloc<int32_t>(env, static_cast<size_t>(w.nallrows) + 1);
    S.packed = envalloc<double>(env, N + 1);
    if (!S.cur.ind || !S.cur.dense || !S.path || !S.packed) rc = TVK_ERROR_OUT_OF_MEMORY;
    else std::fill(S.cur.dense, S.cur.dense + N, MIR_EMPTY);
  }
  bool keepfailed = false;
  if (!rc && env->submiplevel == 0 && env->NumericFocus == 0 && depth == 0 && stats) {
    bool tails = false;
    for (int i = 0; i < w.nallrows && !tails; i++) tails = w.taillen[i] > 0;
    // The cut LP gets three rounds unconditionally, then must average two cuts a round: 6 cuts in
    // 3 rounds go on, 5 do not. If failed stays null, startrows records nothing and the LP is
    // skipped.
    keepfailed = tails && (stats[14] < 3 || stats[15] >= 2.0 * stats[14]);
  }
  if (!rc && keepfailed) {
    failed = envalloc<int32_t>(env, static_cast<size_t>(w.nallrows) + 1);
    if (!failed) rc = TVK_ERROR_OUT_OF_MEMORY;
  }
  // Scratch of the cover and GUB cover generators, when their families run.
  if (!rc && coverlevel >= 1) rc = newcoverscratch(env, w.next, &w.coverscratch);
  if (!rc && gublevel >= 1 && gub) rc = newgubcoverwork(env, gub->n + gub->m + 1, gub->count, &w.gubwork);
  if (!rc && mixlevel != 0) rc = newmixsets(env, mip, &w.mixing, S.L + 1, w.next, usecutrows);
  int found = 0;
  if (!rc) rc = startrows(S, mixlevel, rowmarks, &found, failed, &nfailed, counter);
  if (!rc && failed && nfailed > 0) rc = mircutlp(&w, nfailed, failed, stats, &found, counter);
  // Also added after an error, since cuts already queued stay queued.
  if (ncuts) *ncuts += found;
  // These three scratch objects are not released by freemiraggwork, so they must go before the
  // record does.
  if (w.mixing) freemixset(env, &w.mixing);
  if (w.coverscratch) freecoverscratch(env, &w.coverscratch);
  if (w.gubwork) freegubcoverwork(env, &w.gubwork);
  envfreearray(env, failed);
  envfreearray(env, S.cur.ind);
  envfreearray(env, S.cur.dense);
  envfreearray(env, S.path);
  envfreearray(env, S.packed);
  freemiraggwork(&w);
  return rc;
}

}  // namespace tvk
