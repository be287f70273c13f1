// The knapsack cover separator: every model row (both sides of an
// equality), at the root the nearly tight cuts of the relaxation, and on
// request the rows of the worker's constraint set, each relaxed to a binary
// knapsack, screened, and handed to the cover lifter.
#include "cuts/cover.h"

#include <algorithm>
#include <cmath>

#include "cuts/cuts.h"
#include "cuts/knapprep.h"
#include "env/env.h"
#include "env/rowmatrix.h"
#include "mip/mipwork.h"
#include "mip/relaxext.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// Adds k to the work counter. A null counter turns the charge off, so callers can pass theirs
// through unchecked.
inline void charge(WorkCounter *c, double k) {
  if (c) c->work += k;
}

// Cut types whose cuts of the relaxation are never relaxed again: cover,
// implied bound, clique, GUB cover, zero-half.
bool skippedtype(int type) { return type == 3 || type == 4 || type == 6 || type == 10 || type == 12; }

}  // namespace

// Builds the scratch for n columns in one go. *out is nulled first and set only at the end, so a
// caller never sees a half-built scratch.
int newcoverscratch(Env *env, int n, CoverScratch **out) {
  *out = nullptr;
  // With n at 0 or below, one entry is still requested, so no array is asked for with size zero
  // and a null result can only mean failure.
  size_t N = static_cast<size_t>(n > 0 ? n : 1);
  CoverScratch *s = envalloc<CoverScratch>(env, 1);
  if (!s) return 10001;
  *s = CoverScratch{};
  s->n = n;
  s->items = envalloc<int32_t>(env, N);
  s->pos = envalloc<int32_t>(env, N);
  s->compl_ = envzalloc<int32_t>(env, N);
  s->order1 = envalloc<int32_t>(env, N);
  s->order2 = envalloc<int32_t>(env, N);
  s->coefs = envalloc<double>(env, N);
  s->weights = envalloc<double>(env, N);
  s->points = envzalloc<double>(env, N);
  s->rowval = envalloc<double>(env, N);
  s->cutind = envalloc<int32_t>(env, N);
  s->cutval = envalloc<double>(env, N);
  if (!s->items || !s->pos || !s->compl_ || !s->order1 || !s->order2 || !s->coefs || !s->weights || !s->points ||
      !s->rowval || !s->cutind || !s->cutval) {
    // Some arrays may still be null here. The release goes through the local s, and *out stays
    // null from the start of the call.
    freecoverscratch(env, &s);
    return 10001;
  }
  // A position entry is trusted only when it points at its own column.
  std::fill(s->pos, s->pos + N, -1);
  *out = s;
  return 0;
}

// Releases the arrays before the struct that holds their pointers, then nulls the caller's
// pointer, so a second call returns at once.
void freecoverscratch(Env *env, CoverScratch **scratch) {
  if (!scratch || !*scratch) return;
  CoverScratch *s = *scratch;
  envfreearray(env, s->items);
  envfreearray(env, s->pos);
  envfreearray(env, s->compl_);
  envfreearray(env, s->order1);
  envfreearray(env, s->order2);
  envfreearray(env, s->coefs);
  envfreearray(env, s->weights);
  envfreearray(env, s->points);
  envfreearray(env, s->rowval);
  envfreearray(env, s->cutind);
  envfreearray(env, s->cutval);
  envfree(env, s);
  *scratch = nullptr;
}

// Works in three steps: buildknapsackrow relaxes the row to a binary knapsack, cheap tests discard
// hopeless ones, and liftcover builds the cut that addsepcut queues. A row dropped on the way
// returns 0 with *ncuts unchanged, so only the counter tells a caller whether a cut came out.
int sepcoverrow(NodeHandle *node, MipWork *mip, const double *lb, const double *ub, const double *x,
                const double *tieweights, const VbChoice *vb, const int32_t *lowexpr, const int32_t *upexpr,
                double rhs, int sign, const int32_t *lowsrc, const int32_t *upsrc, const int32_t *exprcol,
                const double *exprval, int rowid, int len, const int32_t *ind, const double *val,
                CoverScratch *scratch, int cuttype, int rank, int *ncuts, WorkCounter *counter) {
  Env *env = mipenv(mip);
  double feastol = env->FeasibilityTol, inttol = env->IntFeasTol;
  int k = 0;
  double r = 0;
  CoverScratch &S = *scratch;
  buildknapsackrow(mip, mip->vtype, x, lb, ub, vb, lowexpr, upexpr, lowsrc, upsrc, rhs, sign, exprcol, exprval, rowid,
                   len, ind, val, &k, S.items, S.coefs, &r, S.pos, counter);
  // A cover needs at least two items here, and the next lines read coefs[0].
  if (k <= 1) return 0;
  // Screening in the complemented terms y = x (w > 0) or 1 - x (w < 0).
  bool equal = true;
  // Since w*x = |w|*(1-x) - |w| for w < 0, complementing moves |w| to the right side. Example:
  // 3*x1 - 2*x2 <= 1 becomes 3*y1 + 2*y2 <= 3. At x = (0.8, 0.7), Sx = 2.4 + 0.6 = 3, rc = 1 + 2 =
  // 3, P = 0.8 + 0.3 = 1.1, Y = 5 and W = 3, so the row passes the tests below.
  double w0 = std::fabs(S.coefs[0]), W = 1.0, Sx = 0, rc = r, P = 0, Y = 0;
  for (int q = 0; q < k; q++) {
    int j = S.items[q];
    double w = S.coefs[q], aw = std::fabs(w);
    if (std::fabs(aw - w0) > 1e-10) equal = false;
    W = std::max(W, aw);
    if (w > 0) {
      Sx += w * x[j];
      P += x[j];
      // Y is the total weight of the items whose y is not practically zero, the largest load a
      // cover within the point's support can reach.
      if (x[j] > inttol) Y += aw;
    } else {
      Sx += aw * (1.0 - x[j]);
      rc += aw;
      P += 1.0 - x[j];
      if (x[j] < 1.0 - inttol) Y += aw;
    }
  }
  charge(counter, 3.0 * k);
  // The point already violates the knapsack itself, so the row is left alone.
  if (Sx > rc + 1e-6) return 0;
  // The capacity is loosened in proportion to the row's largest number; in the example above b =
  // 3.000003.
  double b = rc + 1e-6 * std::max(W, std::fabs(rc));
  // If Y does not exceed b, the support holds no cover. A cover of c items asks for sum y <= c -
  // 1, so with c >= 2 a violated one needs a y sum above 1.
  if (equal || Y <= b + feastol + 1e-10 || P <= 1.000001) return 0;
  for (int q = 0; q < k; q++) {
    // items and coefs are indexed by position in the knapsack, but weights, compl_ and points by
    // column. Only this row's columns are written, so entries of other columns may be left from
    // earlier rows.
    int j = S.items[q];
    double w = S.coefs[q];
    S.weights[j] = std::fabs(w);
    S.compl_[j] = w < 0 ? 1 : 0;
    S.points[j] = w < 0 ? 1.0 - x[j] : x[j];
  }
  charge(counter, 11.0 * k);
  int cnt = 0;
  double crhs = 0;
  if (int rc2 = liftcover(env, S.n, k, S.items, S.weights, S.compl_, S.points, tieweights, b, feastol, inttol, &cnt,
                          &crhs, S.cutind, S.cutval, S.order1, S.order2, counter))
    return rc2;
  if (cnt < 1) return 0;
  if (int rc2 = addsepcut(node, cnt, S.cutind, S.cutval, '<', cuttype, rank, 0, crhs, 1.0, 0, counter)) return rc2;
  if (ncuts) (*ncuts)++;
  return 0;
}

// Follows the same path as sepcoverrow for one aggregated row, but writes the cut to the caller's
// arrays. The bound expressions are passed as null and the row id as -1.
int gencovercut(MipWork *mip, int n, const char *ctype, const double *lb, const double *ub, const double *x,
                const double *tieweights, const VbChoice *vb, double rhs, double inttol, int len, const int32_t *ind,
                const double *dense, CoverScratch *scratch, int *cutcnt, double *cutrhs, int32_t *cutind,
                double *cutval, WorkCounter *counter) {
  *cutcnt = 0;
  *cutrhs = 0.0;
  Env *env = mipenv(mip);
  double feastol = env->FeasibilityTol;
  CoverScratch &S = *scratch;
  // rowval has room for S.n entries only.
  if (len > S.n) return 0;
  // Gathers the column-indexed coefficients into a list parallel to ind, the layout
  // buildknapsackrow takes.
  for (int q = 0; q < len; q++) S.rowval[q] = dense[ind[q]];
  int k = 0;
  double r = 0;
  buildknapsackrow(mip, ctype, x, lb, ub, vb, nullptr, nullptr, nullptr, nullptr, rhs, 1, nullptr, nullptr, -1, len,
                   ind, S.rowval, &k, S.items, S.coefs, &r, S.pos, counter);
  double b = r + 0.001;
  if (k <= 0) return 0;
  double act = 0;
  // The activity is in the uncomplemented columns, so it must be compared with b before the loop
  // below raises b by |w| for each negative coefficient.
  for (int q = 0; q < k; q++) act += S.coefs[q] * x[S.items[q]];
  charge(counter, 3.0 * k);
  if (act > b) return 0;
  for (int q = 0; q < k; q++) {
    int j = S.items[q];
    double w = S.coefs[q];
    S.weights[j] = std::fabs(w);
    S.compl_[j] = w < 0 ? 1 : 0;
    S.points[j] = w < 0 ? 1.0 - x[j] : x[j];
    if (w < 0) b += std::fabs(w);
  }
  charge(counter, 12.0 * k);
  bool equal = true;
  double w0 = S.weights[S.items[0]], P = 0, Y = 0;
  for (int q = 0; q < k; q++) {
    int j = S.items[q];
    if (std::fabs(S.weights[j] - w0) > 1e-10) equal = false;
    if (S.points[j] > inttol) {
      P += S.points[j];
      Y += S.weights[j];
    }
  }
  charge(counter, 3.0 * k);
  // Written as negated comparisons, so a NaN in Y or P also ends the row without a cut.
  if (k < 2 || equal || !(Y > b + feastol) || !(P > 1.000001)) return 0;
  return liftcover(env, n, k, S.items, S.weights, S.compl_, S.points, tieweights, b, feastol, inttol, cutcnt, cutrhs,
                   cutind, cutval, S.order1, S.order2, counter);
}

// Runs sepcoverrow over up to three sources of rows, sharing one scratch and one found counter.
// After the scratch and tie weights exist, errors leave through done, which frees both.
int sepcovercuts(NodeHandle *node, MipWork *mip, WorkerContext *worker, const double *x, const double *redcost,
                 const VbChoice *vb, const KnapsackPrep *prep, int useconsset, int32_t *rowcut, int *ncuts,
                 WorkCounter *counter) {
  Env *env = mipenv(mip);
  ProblemData *pd = mip->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  if (n <= 0) return 0;
  CoverScratch *S = nullptr;
  if (int rc = newcoverscratch(env, n, &S)) return rc;
  double *tie = nullptr;
  if (redcost) {
    tie = envalloc<double>(env, static_cast<size_t>(n));
    if (!tie) {
      freecoverscratch(env, &S);
      return 10001;
    }
    for (int j = 0; j < n; j++) tie[j] = std::fabs(redcost[j]);
  }
  charge(counter, 2.0 * n);
  // Global bounds keep the relaxed rows independent of the branching at this node.
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  const int32_t *lowexpr = prep ? prep->lowexpr : nullptr, *upexpr = prep ? prep->upexpr : nullptr;
  const int32_t *lowsrc = prep ? prep->lowsrc : nullptr, *upsrc = prep ? prep->upsrc : nullptr;
  const int32_t *exprcol = prep ? prep->exprcol : nullptr;
  const double *exprval = prep ? prep->exprval : nullptr;
  int rc = 0, found = 0;
  const RowMatrix *rm = nullptr;
  if (m > 0 && (rc = getrowmatrix(env, pd, &rm))) goto done;
  // rm stays null when there are no model rows, and the loop is then skipped.
  for (int i = 0; rm && rm->rowbeg && i < m; i++) {
    int len = static_cast<int>(rm->rowend[i] - rm->rowbeg[i]);
    const int32_t *ind = rm->rowind + rm->rowbeg[i];
    const double *val = rm->rowval + rm->rowbeg[i];
    // An equality is tried as -row <= -rhs and then as row <= rhs; another sense is tried once
    // with sign 1. The negated side gets id m + i: with m = 10, row 3 uses 13 and then 3.
    for (int sign = pd->sense[i] == '=' ? -1 : 1; sign <= 1; sign += 2) {
      int before = found;
      rc = sepcoverrow(node, mip, lb, ub, x, tie, vb, lowexpr, upexpr, pd->rhs[i], sign, lowsrc, upsrc, exprcol,
                       exprval, sign < 0 ? m + i : i, len, ind, val, S, 3, 1, &found, counter);
      if (rc) goto done;
      // Compares found around the call, because sepcoverrow returns 0 with or without a cut.
      if (found > before && rowcut) rowcut[i] = 1;
    }
  }
  charge(counter, 2.0 * m);
  // At the root: the nearly tight cuts of the relaxation of other types.
  if (node->data->depth == 0 && mip->cutpool) {
    CutList &rl = mip->cutpool->relaxlist;
    for (int c = 0; c < rl.count; c++) {
      const CutRec *cut = rl.cuts[c];
      if (!cut || cut->nnz <= 2 || skippedtype(cut->type)) continue;
      double viol = getcutviol(cut, x);
      // Keeps only cuts whose getcutviol value lies in [-1e-4, 0.001]; the negated form also
      // rejects NaN.
      if (!(viol >= -1e-4 && viol <= 0.001)) continue;
      for (int sign = cut->sense == '=' ? -1 : 1; sign <= 1; sign += 2) {
        int before = found;
        // These rows are not model rows, so the source sides are null and the id is -1. The new
        // cut's rank is one above the origin of the cut it came from.
        rc = sepcoverrow(node, mip, lb, ub, x, tie, vb, lowexpr, upexpr, cut->rhs, sign, nullptr, nullptr, exprcol,
                         exprval, -1, cut->nnz, cut->indices, cut->coefs, S, 3, cut->origin + 1, &found, counter);
        if (rc) goto done;
        // Relaxation cuts are marked after the m model rows, so rowcut needs m + rl.count entries
        // here.
        if (found > before && rowcut) rowcut[m + c] = 1;
      }
    }
  }
  // The rows of the worker's constraint set.
  if (useconsset && worker && worker->proofcache.rows && worker->proofcache.owner == mip) {
    ConsSet *set = worker->proofcache.rows;
    int rows = getconssetnrows(set);
    for (int q = 0; q < rows; q++) {
      double rhs = 0;
      int len = 0, column = -1;
      const int32_t *ind = nullptr;
      const double *val = nullptr;
      if ((rc = getconssetrow(set, q, &rhs, &len, &ind, &val, nullptr, &column))) goto done;
      // Tried in one direction, with a fixed rank of 100 and no mark in rowcut.
      rc = sepcoverrow(node, mip, lb, ub, x, tie, vb, lowexpr, upexpr, rhs, 1, nullptr, nullptr, exprcol, exprval,
                       -1, len, ind, val, S, 3, 100, &found, counter);
      if (rc) goto done;
      charge(counter, 3.0);
    }
  }
done:
  // Also reached on an error, so cuts queued before it are still counted.
  if (ncuts) *ncuts += found;
  envfreearray(env, tie);
  freecoverscratch(env, &S);
  return rc;
}

}  // namespace tvk
