/*
 * Improves a feasible point by flipping pairs of binaries that share a row with equal coefficient
 * magnitudes, so that this row's activity stays the same. cardtwooptheur decides whether a run is
 * due, copies the incumbent, calls cardtwoopt and submits a better point after a full check.
 * cardtwoopt prepares row slacks and repair columns and repeats sweeps until one brings no gain or
 * a limit stops it. In a sweep, evaluate tests a pair and leaves its result in shared buffers,
 * which apply then commits. An apply must therefore directly follow the evaluate of the same pair.
 */
#include "heuristics/cardtwoopt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/env.h"
#include "env/evalobj.h"
#include "env/limits.h"
#include "env/quality.h"
#include "env/rowmatrix.h"
#include "heuristics/heurstats.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/numeric.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;
constexpr double TOL = 1e-6;
// Number of row positions searched for a partner once a long row has had ten full scans.
constexpr int WINDOW = 200;
// Row class bits of the MIP record: equal coefficient magnitudes, a
// continuous column, and "exceeds the right-hand side by one unit only".
constexpr int32_t ROW_EQUALMAG = 1 << 2;
constexpr int32_t ROW_ANYCONT = 1 << 6;
constexpr int32_t ROW_ONEUNIT = 1 << 16;

// -1 for a '>' row the data keep as loaded, so that rows read in '<' form.
double rowsign(const ProblemData *pd, int i) { return pd->sense[i] == '>' && pd->gtmarker == 0 ? -1.0 : 1.0; }

// Equal magnitudes let one flip cancel another, and without continuous columns the entries are all
// discrete. Inequality rows with the one-unit bit are passed over, equality rows are taken
// regardless of it.
bool candidaterow(const MipWork *mip, const ProblemData *pd, int i) {
  int32_t b = mip->rowclass[i];
  if (!(b & ROW_EQUALMAG) || (b & ROW_ANYCONT)) return false;
  return pd->sense[i] == '=' || !(b & ROW_ONEUNIT);
}

// Marks the columns that cardexcluded names, in one pass over the data.
void markexcluded(const ProblemData *pd, char *ex) {
  // The search follows only linear rows and the linear objective, so it could not price or check a
  // flip of a column in these structures. The list must stay in step with cardexcluded. ex needs
  // one zeroed entry per column.
  for (int t = 0; t < pd->numqnz; t++) ex[pd->qrow[t]] = ex[pd->qcol[t]] = 1;
  for (int q = 0; q < pd->numqconstrs; q++) {
    for (int k = pd->qclbeg[q]; k < pd->qclbeg[q + 1]; k++) ex[pd->qclind[k]] = 1;
    for (int k = pd->qcqbeg[q]; k < pd->qcqbeg[q + 1]; k++) ex[pd->qcqrow[k]] = ex[pd->qcqcol[k]] = 1;
  }
  for (int c = 0; c < pd->numbilinear; c++) {
    ex[pd->bilinvar1[c]] = ex[pd->bilinvar2[c]] = 1;
    for (int k = pd->bilinbeg[c]; k < pd->bilinbeg[c + 1]; k++) ex[pd->bilinind[k]] = 1;
  }
  for (int s = 0; s < pd->numsos; s++)
    for (int k = pd->sosbeg[s]; k < pd->sosbeg[s + 1]; k++) ex[pd->sosind[k]] = 1;
}

// State of one run on the caller's point x, which is changed in place. Between evaluations slack
// matches x, and change and seen are all zero; rowchanges relies on both.
struct CardSearch {
  MipWork *mip;
  Env *env;
  ProblemData *pd;
  const RowMatrix *rm = nullptr;
  const double *lb, *ub;
  double *x;
  WorkCounter *counter;
  double start = 0, budget = 0;
  // Set when some row has a repair column. The cost of a pair is then not known from the two flips
  // alone.
  bool anysingle = false;
  // single holds for each row the column that can repair it, or -1; rows lists the candidate rows,
  // of which nrows are in use.
  MipBuf<int32_t> rows, single, touched, movecol;
  // slack and change are indexed by row, but news by position in touched. The move lists need no
  // more than one entry per row, since a row has at most one repair column.
  MipBuf<double> slack, change, news, moveamt;
  MipBuf<char> excl, seen;
  int nrows = 0, ntouched = 0, nmoves = 0;

  CardSearch(MipWork *w, double *point, WorkCounter *c)
      : mip(w), env(mipenv(w)), pd(w->model->pdata), lb(getgloballb(w)), ub(getglobalub(w)), x(point),
        counter(c), rows(env), single(env), touched(env), movecol(env), slack(env), change(env), news(env),
        moveamt(env), excl(env), seen(env) {}

  bool spent() const { return counter->work - start >= budget; }
  bool ended() { return spent() || checklimits(env, counter) != 0; }
  // The other end of the binary. Moves are taken as target minus x, so a value of 0.9999999 moves
  // by exactly -0.9999999 and the slacks stay consistent.
  double target(int j) const { return x[j] > 0.5 ? 0.0 : 1.0; }
  // True when the column gives the row the larger of its two contributions: at 1 with coefficient
  // 2, or at 0 with coefficient -2. Flipping it lowers the activity by 2, flipping an off column
  // raises it by 2, so one of each cancels.
  bool on(int j, double a) const { return (x[j] > 0.5) == (a > 0); }
  // Binaries the exchanges may flip: not excluded, and not the column
  // that repairs its row.
  bool flippable(int j) const {
    bool repairs = pd->vlen[j] == 1 && single[pd->vind[pd->vbeg[j]]] == j;
    return pd->vlen[j] > 0 && !repairs && !excl[j] && lb[j] == 0.0 && ub[j] == 1.0;
  }

  int setup() {
    int n = pd->numvars, m = pd->numconstrs;
    if (!rows.alloc(static_cast<size_t>(m), 0) || !single.alloc(static_cast<size_t>(m), -1) ||
        !touched.alloc(static_cast<size_t>(m), 0) || !movecol.alloc(static_cast<size_t>(m), 0) ||
        !slack.alloc(static_cast<size_t>(m), 0.0) || !change.alloc(static_cast<size_t>(m), 0.0) ||
        !news.alloc(static_cast<size_t>(m), 0.0) || !moveamt.alloc(static_cast<size_t>(m), 0.0) ||
        !excl.alloc(static_cast<size_t>(n), 0) || !seen.alloc(static_cast<size_t>(m), 0))
      return OOM;
    markexcluded(pd, excl.p);
    // The row-wise matrix is needed to walk the entries of a row; any failure to get it is
    // reported as out of memory.
    return getrowmatrix(env, pd, &rm) ? OOM : 0;
  }

  // The row activity changes of moving j by mj and k by mk, accumulated
  // per row (rows of j first).
  void rowchanges(int j, double mj, int k, double mk) {
    ntouched = 0;
    for (int c = 0; c < 2; c++) {
      int col = c == 0 ? j : k;
      double mv = c == 0 ? mj : mk;
      for (int64_t e = pd->vbeg[col]; e < pd->vbeg[col] + pd->vlen[col]; e++) {
        int i = pd->vind[e];
        // A row holding both columns is listed once while its two changes add up. evaluate clears
        // the marks afterwards.
        if (!seen[i]) {
          seen[i] = 1;
          touched[ntouched++] = i;
        }
        change[i] += rowsign(pd, i) * pd->vval[e] * mv;
      }
      workcounteradd(counter, 3.0 * pd->vlen[col]);
    }
  }

  // The coefficient of row i's single-entry column, in '<' form.
  double singlecoef(int i) const {
    int e = single[i];
    return rowsign(pd, i) * pd->vval[pd->vbeg[e]];
  }

  // Flips j and k and repairs the touched rows through their single-entry
  // columns; false when a row stays violated. *delta: objective change.
  bool evaluate(int j, int k, double *delta) {
    double mj = target(j) - x[j], mk = target(k) - x[k];
    *delta = mj * pd->obj[j] + mk * pd->obj[k];
    rowchanges(j, mj, k, mk);
    nmoves = 0;
    bool ok = true;
    const double itol = env->IntFeasTol;
    // The loop runs to the end even after a violation, but then skips further repairs.
    for (int t = 0; t < ntouched; t++) {
      int i = touched[t];
      double s = slack[i] - change[i];
      int e = single[i];
      // Repair acts on slack of either sign: the single-entry column is moved to bring the slack
      // to zero, at a cost counted in *delta.
      if (ok && e >= 0 && std::fabs(s) > TOL) {
        double a = singlecoef(i), mv = s / a;
        if (mip->vtype[e] != 'C') {
          double r = std::floor(mv + 0.5);
          // A fractional step is rounded away from zero so that a shortfall is covered. With s =
          // -3 and a = 2 the step is -1.5, becomes -2, and leaves a slack of 1.
          if (std::fabs(mv - r) > itol) r = mv > 0 ? std::ceil(mv - itol) : std::floor(mv + itol);
          mv = r;
        }
        // Bounds may cut the step short; what it does not cover stays in s and is judged below.
        mv = clampto(x[e] + mv, lb[e], ub[e]) - x[e];
        if (std::fabs(mv) > 1e-10) {
          movecol[nmoves] = e;
          moveamt[nmoves++] = mv;
          *delta += mv * pd->obj[e];
          s -= a * mv;
        }
      }
      news[t] = s;
      // Inequality rows need only a slack that is not negative, equality rows one within 1e-6 of
      // zero.
      if (s < -TOL || (pd->sense[i] == '=' && s > TOL)) ok = false;
      workcounteradd(counter, 12.0);
    }
    // Needed on failure as well, or the next pair would start with leftovers of this one.
    for (int t = 0; t < ntouched; t++) {
      change[touched[t]] = 0.0;
      seen[touched[t]] = 0;
    }
    return ok;
  }

  // Commits what the last evaluate left in movecol, moveamt and news. Slacks are replaced rather
  // than recomputed, so the cost depends on the touched rows only.
  void apply(int j, int k) {
    double entries = pd->vlen[j] + pd->vlen[k];
    x[j] = target(j);
    x[k] = target(k);
    for (int t = 0; t < nmoves; t++) {
      x[movecol[t]] += moveamt[t];
      entries += pd->vlen[movecol[t]];
    }
    for (int t = 0; t < ntouched; t++) slack[touched[t]] = news[t];
    workcounteradd(counter, 4.0 * entries + 6.0 * (2 + nmoves));
  }

  // One pass over the candidate rows in a random order; *improved when an
  // exchange was applied, *stop when the budget or a limit ended it.
  int sweep(RandState *rand, NodeHandle *node, double *objective, bool *improved, bool *stop) {
    *improved = false;
    // Fisher-Yates shuffle of the candidate rows.
    for (int p = nrows - 1; p >= 1; p--) std::swap(rows[p], rows[randint(rand) % (p + 1)]);
    for (int r = 0; r < nrows && !*stop; r++) {
      int i = rows[r];
      int64_t b0 = rm->rowbeg[i];
      int len = static_cast<int>(rm->rowend[i] - b0);
      // Own cost change that the next on column must beat. If a scan at fj = -3 found feasible but
      // unprofitable partners only, a column at -2 is skipped and one at -5 is tried.
      double threshold = 1e100;
      int qualified = 0;
      for (int t = 0; t < len; t++) {
        int j = rm->rowind[b0 + t];
        workcounteradd(counter, 5.0);
        if (!on(j, rm->rowval[b0 + t]) || !flippable(j)) continue;
        double fj = (target(j) - x[j]) * pd->obj[j];
        if (!(fj < threshold)) continue;
        qualified++;
        int from = 0, to = len;
        // The first ten qualifying columns see the whole row, later ones a random stretch. For a
        // length of 1000, from lies in 0..799 and 200 positions are tried.
        if (len > WINDOW && qualified >= 11) {
          from = randint(rand) % (len - WINDOW);
          to = from + WINDOW;
        }
        bool applied = false, infeasible = false;
        for (int u = from; u < to && !applied; u++) {
          int k = rm->rowind[b0 + u];
          workcounteradd(counter, 5.0);
          if (u == t || on(k, rm->rowval[b0 + u]) || !flippable(k)) continue;
          double fk = (target(k) - x[k]) * pd->obj[k];
          // Without repair columns the sum of the two flips is the whole cost, so unprofitable
          // pairs are dropped before the dearer evaluation. With them a repair move may still turn
          // the balance.
          if (!anysingle && !(fj + fk < -TOL)) continue;
          double delta = 0;
          if (!evaluate(j, k, &delta)) {
            infeasible = true;
            continue;
          }
          // Requiring a gain above 1e-6 keeps exchanges of equal cost from undoing each other
          // endlessly.
          if (delta < -TOL) {
            apply(j, k);
            *objective += delta;
            *improved = applied = true;
            // The point has changed, so earlier failures say nothing about the remaining columns.
            threshold = 1e100;
          }
        }
        // A partner rejected for feasibility leaves the threshold alone, because another column
        // might fit where this one did not.
        if (!applied && !infeasible) threshold = fj;
        if (ended()) {
          *stop = true;
          break;
        }
      }
      if (node && !isparallelsearch(mip))
        if (int rc = pollcallback(env, nullptr)) return rc;
      if (ended()) *stop = true;
    }
    return 0;
  }
};

}  // namespace

// Answers for one column by scanning the structures up to the first hit; for all columns
// markexcluded does it in one pass.
int cardexcluded(MipWork *mip, int j) {
  const ProblemData *pd = mip->model->pdata;
  for (int t = 0; t < pd->numqnz; t++)
    if (pd->qrow[t] == j || pd->qcol[t] == j) return 1;
  for (int q = 0; q < pd->numqconstrs; q++) {
    for (int k = pd->qclbeg[q]; k < pd->qclbeg[q + 1]; k++)
      if (pd->qclind[k] == j) return 1;
    for (int k = pd->qcqbeg[q]; k < pd->qcqbeg[q + 1]; k++)
      if (pd->qcqrow[k] == j || pd->qcqcol[k] == j) return 1;
  }
  for (int c = 0; c < pd->numbilinear; c++) {
    if (pd->bilinvar1[c] == j || pd->bilinvar2[c] == j) return 1;
    for (int k = pd->bilinbeg[c]; k < pd->bilinbeg[c + 1]; k++)
      if (pd->bilinind[k] == j) return 1;
  }
  for (int s = 0; s < pd->numsos; s++)
    for (int k = pd->sosbeg[s]; k < pd->sosbeg[s + 1]; k++)
      if (pd->sosind[k] == j) return 1;
  return 0;
}

int hascardinalityrows(MipWork *mip) {
  if (!mip->rowclass) return 0;
  const ProblemData *pd = mip->model->pdata;
  for (int i = 0; i < pd->numconstrs; i++)
    if (candidaterow(mip, pd, i)) return 1;
  return 0;
}

int cardtwoopt(MipWork *mip, NodeHandle *node, double *objective, double *point, WorkCounter *counter,
               double budget) {
  WorkCounter own{};
  if (!counter) counter = &own;
  ProblemData *pd = mip->model->pdata;
  Env *env = mipenv(mip);
  int n = pd->numvars, m = pd->numconstrs;
  if (!mip->rowclass || m == 0) return 0;
  // The seed depends on the parameter, the solution count and the node count, so equal states give
  // the same random order. The unsigned arithmetic may wrap without harm.
  uint64_t seed = static_cast<uint64_t>(static_cast<int64_t>(env->Seed)) +
                  20200427ULL * static_cast<uint64_t>(getsolfoundcount(mip)) +
                  73ULL * static_cast<uint64_t>(getnodecount(mip));
  RandState rand{seed};
  CardSearch s(mip, point, counter);
  s.start = counter->work;
  s.budget = budget;
  if (!s.lb || !s.ub) return 0;
  if (int rc = s.setup()) return rc;
  for (int i = 0; i < m; i++) {
    if (candidaterow(mip, pd, i)) s.rows[s.nrows++] = i;
    workcounteradd(counter, 1.0);
  }
  if (s.nrows == 0) return 0;
  // A point outside the global bounds by more than 1e-6 is returned unchanged.
  for (int j = 0; j < n; j++)
    if (point[j] < s.lb[j] - TOL || point[j] > s.ub[j] + TOL) return 0;
  // If several single-entry columns share a row, the last one becomes its repair column and the
  // others remain open to flipping.
  for (int j = 0; j < n; j++)
    if (pd->vlen[j] == 1 && !s.excl[j]) {
      s.single[pd->vind[pd->vbeg[j]]] = j;
      s.anysingle = true;
    }
  if (mip->eqrows == m && !s.anysingle) return 0;
  // Slack is right-hand side minus activity in '<' form. For x + y >= 1 kept as loaded, with x = y
  // = 1, the sign is -1 and the slack is -1 + 2 = 1.
  for (int i = 0; i < m; i++) s.slack[i] = rowsign(pd, i) * pd->rhs[i];
  for (int j = 0; j < n; j++)
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++)
      s.slack[pd->vind[e]] -= rowsign(pd, pd->vind[e]) * pd->vval[e] * point[j];
  bool improved = true, stop = false;
  while (improved && !stop)
    if (int rc = s.sweep(&rand, node, objective, &improved, &stop)) return rc;
  return 0;
}

int cardtwooptheur(NodeHandle *node, WorkerContext *worker, WorkTimer *heurtimers, double *lastobj,
                   double *objout, WorkCounter *counter, double cap) {
  double local = 1e100;
  if (!objout) objout = &local;
  *objout = 1e100;
  MipWork *mip = node->data->mip;
  Env *env = mipenv(mip);
  if (!hasincumbent(mip) || !hascardinalityrows(mip)) return 0;
  int level = env->TORV_PAR_CARDTWOOPT;
  if (level == 0) return 0;
  double W = getmipwork(mip, -1);
  // Work allowed over the whole search, from which earlier runs are subtracted. At W = 1e10, level
  // 1 allows 1.5e9 and the default 3e8; level 2 is bounded only by cap.
  double allow = level == 1 ? 0.05 * W + 1e9 : level == 2 ? 1e100 : 0.02 * W + 1e8;
  double used = heurtimers ? worktimerwork(&heurtimers[HEUR_CARDTWOOPT], counter) : 0.0;
  double budget = std::min(allow - used, cap);
  if (budget < 0) return 0;
  double z = getincumbentobj(mip);
  // Each incumbent objective is tried once. It is recorded before the search, so a run without
  // success is not repeated until the incumbent changes.
  if (z == *lastobj) return 0;
  *lastobj = z;
  int n = mip->model->pdata->numvars;
  MipBuf<double> x(env);
  if (!x.alloc(static_cast<size_t>(n), 0.0)) return OOM;
  std::memcpy(x.p, getincumbentx(mip), sizeof(double) * static_cast<size_t>(n));
  double z0 = 0;
  if (int rc = evalobj(mip->model, x.p, &z0)) return rc;
  // The running objective only serves the call. The gain is judged from fresh evaluations before
  // and after, free of accumulated rounding.
  double moved = z0;
  if (int rc = cardtwoopt(mip, node, &moved, x.p, counter, budget)) return rc;
  double z1 = 0;
  if (int rc = evalobj(mip->model, x.p, &z1)) return rc;
  if (!(z1 < z0 - 1e-10)) return 0;
  // Every applied exchange kept each row; the whole point is checked once
  // more so that no drift of the slacks reaches the pool.
  double viol = 0, iviol = 0;
  if (int rc = maxconstrvio(mip->model, x.p, 1, &viol, 0, env->FeasibilityTol)) return rc;
  if (int rc = maxintvio(mip->model, x.p, &iviol)) return rc;
  if (viol > env->FeasibilityTol || iviol > env->IntFeasTol) return 0;
  return addheursol(node, worker, x.p, HEUR_CARDTWOOPT, objout, counter, z1);
}

}  // namespace tvk
