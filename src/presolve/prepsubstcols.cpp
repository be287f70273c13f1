// Substitution of many columns at once: every column with a target is
// replaced by scale x target + shift, its coefficients and cost added into
// the target, each substitution recorded for postsolve.
#include <cstdint>

#include "env/errors.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepsubst.h"
#include "runtime/envbuf.h"

namespace tvk {

int prepsubstcols(PresolveModel *pm, Env *env, const int32_t *target, const double *scale, const double *shift,
                  int activities, int *count) {
  if (count) *count = 0;
  int n = pm->ncols, m = pm->nrows;
  EnvBuf<PresolveNz *> slot;
  EnvBuf<int32_t> marks, rows;
  if (!slot.make(env, m) || !marks.make(env, m) || !rows.make(env, m)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int j = 0; j < n; j++) {
    if (target[j] < 0 || pm->colcnt[j] < 0) continue;
    // Follow the chain j -> t -> ... to a column that stays, composing
    // x_j = a x_t + b along the way; a cycle or a removed end is left alone.
    double a = scale ? scale[j] : 1.0, b = shift ? shift[j] : 0.0;
    int t = target[j], steps = 0;
    while (t >= 0 && target[t] >= 0 && steps <= n) {
      double at = scale ? scale[t] : 1.0, bt = shift ? shift[t] : 0.0;
      b += a * bt;
      a *= at;
      t = target[t];
      steps++;
    }
    prepcharge(pm, 1.0 + steps);
    if (t < 0 || t == j || steps > n || pm->colcnt[t] < 0) continue;
    if (int rc = prepsubstcol(pm, env, t, j, slot.get(), marks.get(), count, nullptr, a, b)) return rc;
  }
  int k = 0;
  for (int r = 0; r < m; r++)
    if (marks[r]) {
      if (pm->rowcnt[r] >= 0) rows[k++] = r;
    }
  prepcharge(pm, 1.0 * m);
  if (activities && k > 0) prepcomputeactivity(pm, env, k, rows.get());
  return 0;
}

}  // namespace tvk
