// Negation of columns of the working model: x_j becomes -x_j in bounds,
// objective, piecewise-linear segments, matrix, quadratic objective and
// quadratic constraints, with a type-9 record for each column.
#include <algorithm>

#include "presolve/prepmodel.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

void chargeto(PresolveModel *pm, WorkCounter *counter, double k) { chargecounter(counter, k * pm->workscale); }

// Rewrites the segments of the negated columns in reverse order.
int negatepwl(Env *env, PresolveModel *pm, const int32_t *mark, WorkCounter *counter) {
  // Runs after the caller has swapped the bounds, because the last segment's end is read from
  // ub[j]. Columns with a zero mark or no segments are passed over.
  int n = pm->ncols;
  // The longest marked segment list sizes the three copies, so one allocation serves every column;
  // at 0 there is nothing to rewrite.
  int longest = 0;
  for (int j = 0; j < n; j++)
    if (mark[j]) longest = std::max(longest, pm->pwlcnt[j]);
  chargeto(pm, counter, 3.0 * n);
  if (longest <= 0) {
    chargeto(pm, counter, 2.0 * n);
    return 0;
  }
  double *sl = envalloc<double>(env, longest), *ic = envalloc<double>(env, longest),
         *br = envalloc<double>(env, longest);
  if (!sl || !ic || !br) {
    envfree(env, sl);
    envfree(env, ic);
    envfree(env, br);
    return 10001;
  }
  int64_t cols = 0, segs = 0;
  for (int j = 0; j < n; j++) {
    int s = pm->pwlcnt[j];
    if (!mark[j] || s <= 0) continue;
    int b = pm->pwlbeg[j];
    // The reversal reads from copies, since writing in place would overwrite segments still to be
    // read.
    std::copy(pm->pwlslope + b, pm->pwlslope + b + s, sl);
    std::copy(pm->pwlicept + b, pm->pwlicept + b + s, ic);
    std::copy(pm->pwlbrk + b, pm->pwlbrk + b + s, br);
    // With x = -y, a piece s x + c becomes -s y + c: slopes change sign, intercepts do not. Each
    // break is the right end of its piece, so they shift by one: breaks 2, 5, 9 on a column with
    // old lower bound 0 become -5, -2, 0, the last from the new ub.
    for (int i = 0; i < s; i++) {
      pm->pwlslope[b + i] = -sl[s - 1 - i];
      pm->pwlicept[b + i] = ic[s - 1 - i];
      pm->pwlbrk[b + i] = i == s - 1 ? pm->ub[j] : -br[s - 2 - i];
    }
    cols++;
    segs += s;
  }
  chargeto(pm, counter, 2.0 * n + 6.0 * static_cast<double>(cols) + 8.0 * static_cast<double>(segs));
  envfree(env, sl);
  envfree(env, ic);
  envfree(env, br);
  return 0;
}

}  // namespace

int prepnegatecols(Env *env, PresolveModel *pm, const int32_t *mark, WorkCounter *counter) {
  int n = pm->ncols;
  int64_t negated = 0;
  for (int j = 0; j < n; j++) {
    if (!mark[j]) continue;
    if (int rc = redlogcolxform(env, pm, j, 0.0, -1.0)) return rc;
    // Negation swaps the bounds' roles, so [2, 5] becomes [-5, -2]; the old lower bound is saved
    // before it is overwritten.
    double l = pm->lb[j];
    pm->lb[j] = -pm->ub[j];
    pm->ub[j] = -l;
    pm->obj[j] = -pm->obj[j];
    negated++;
  }
  chargeto(pm, counter, 2.0 * n + 4.0 * static_cast<double>(negated));
  if (pm->npwlcols > 0) {
    if (int rc = negatepwl(env, pm, mark, counter)) return rc;
  }
  int64_t entries = 0;
  for (int j = 0; j < n; j++) {
    if (!mark[j]) continue;
    if (pm->compressed) {
      for (int64_t p = pm->colbeg[j]; p < pm->colbeg[j] + pm->collen[j]; p++, entries++) pm->colval[p] = -pm->colval[p];
    } else {
      // A node is shared by its row and column chains, so one sign change serves both.
      for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol, entries++) z->value = -z->value;
    }
  }
  chargeto(pm, counter, 2.0 * n + (pm->compressed ? 2.0 : 4.0) * static_cast<double>(entries));
  if (pm->qind) {
    int64_t q = 0;
    // A product changes sign only when exactly one factor is negated. The test is symmetric, so
    // both stored copies of a pair stay equal, and qdiag needs no change because squares keep
    // their sign.
    for (int j = 0; j < n; j++)
      for (int32_t p = pm->qbeg[j]; p < pm->qbeg[j] + pm->qcnt[j]; p++, q++)
        if ((mark[j] != 0) != (mark[pm->qind[p]] != 0)) pm->qval[p] = -pm->qval[p];
    chargeto(pm, counter, 2.0 * n + 2.0 * static_cast<double>(q));
  }
  if (pm->nqc > 0) {
    int64_t lin = 0, quad = 0;
    for (int k = 0; k < pm->nqc; k++) {
      for (int32_t p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++, lin++)
        if (mark[pm->qclinind[p]]) pm->qclinval[p] = -pm->qclinval[p];
      // The same parity rule applies here; an entry with equal row and column is a square and
      // stays as it is.
      for (int32_t p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++, quad++)
        if ((mark[pm->qcqrow[p]] != 0) != (mark[pm->qcqcol[p]] != 0)) pm->qcqval[p] = -pm->qcqval[p];
    }
    chargeto(pm, counter, 2.0 * pm->nqc + 2.0 * static_cast<double>(lin) + 3.0 * static_cast<double>(quad));
  }
  return 0;
}

}  // namespace tvk
