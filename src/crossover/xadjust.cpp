// The adjustment sweeps of crossover from an interior solution: they
// reshape the pair so that more variables sit at bounds before the start
// basis is chosen. The primal sweep moves interior columns along their
// rows as far as the rows' slacks and duals allow; the dual sweep moves
// the duals of rows that no zero reduced cost covers. The pair step of the
// dual sweep (two rows moved together along a column they alone cover) is
// not made.
#include <algorithm>
#include <cmath>

#include "crossover/xcommon.h"
#include "env/env.h"
#include "env/errors.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr double EPS = 1e-6;

// One primal sweep over the columns strictly inside their bounds.
void primalsweep(LpWork *lp, double *X, const double *D, WorkCounter *work) {
  int n = lp->n;
  double inf = lp->infbound, ops = 0;
  for (int j = 0; j < n; j++) {
    double l = lp->lb[j], u = lp->ub[j], x = X[j];
    if (!(x > l + EPS && x < u - EPS)) continue;
    double down = l > -inf ? x - l : 1e300, up = u < inf ? u - x : 1e300;
    double dl = down, du = up;  // distances to the bounds
    if (D[j] > EPS) up = 0;
    if (D[j] < -EPS) down = 0;
    for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j] && (up > 0 || down > 0); e++) {
      int i = lp->rowind[e], s = n + i;
      double a = lp->val[e];
      double y = -D[s];
      if (lp->ub[s] - lp->lb[s] <= 0 || std::fabs(y) > EPS) {
        up = down = 0;
        break;
      }
      double below = std::max(0.0, X[s] - lp->lb[s]);
      double above = lp->ub[s] < inf ? std::max(0.0, lp->ub[s] - X[s]) : 1e300;
      // x up by t moves the slack by -a t; down by t moves it by +a t.
      if (a > 0) {
        up = std::min(up, below / a);
        down = std::min(down, above / a);
      } else if (a < 0) {
        up = std::min(up, above / -a);
        down = std::min(down, below / -a);
      }
    }
    ops += lp->collen[j];
    bool reachl = l > -inf && dl <= down + 1e-10, reachu = u < inf && du <= up + 1e-10;
    double delta = 0;
    if (reachl && (!reachu || dl <= du)) delta = -dl;
    else if (reachu) delta = du;
    else if (down > EPS && (up <= EPS || down <= up)) delta = -down;
    else if (up > EPS) delta = up;
    if (delta == 0) continue;
    X[j] = delta == -dl ? l : (delta == du ? u : x + delta);
    for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++) X[n + lp->rowind[e]] -= lp->val[e] * delta;
  }
  if (work) work->work += 2 * ops * lp->workfactor;
}

// One dual sweep: rows that no column with a zero reduced cost covers
// get their dual moved, shortest rows first, until a reduced cost of the
// row reaches zero, keeping the sign of every reduced cost of the row.
// D[n + i] is the stored row dual s_i (the slack's reduced cost), so that
// d = c + A^T s.
int dualsweep(LpWork *lp, double *X, double *D, WorkCounter *work) {
  (void)X;
  Env *env = lpenv(lp);
  int n = lp->n, m = lp->m;
  double inf = lp->infbound, ops = 0;
  int32_t *cover = envzalloc<int32_t>(env, static_cast<size_t>(m) + 1);
  int32_t *rows = envalloc<int32_t>(env, static_cast<size_t>(m) + 1);
  double *key = envalloc<double>(env, static_cast<size_t>(m) + 1);
  EnvArrayGuard<int32_t> g1(env, cover), g2(env, rows);
  EnvArrayGuard<double> g3(env, key);
  if (!cover || !rows || !key) return TVK_ERROR_OUT_OF_MEMORY;
  for (int j = 0; j < n; j++) {
    if (std::fabs(D[j]) > 1e-8) continue;
    for (int64_t e = lp->colbeg[j]; e < lp->colbeg[j] + lp->collen[j]; e++) cover[lp->rowind[e]]++;
  }
  int count = 0;
  for (int i = 0; i < m; i++) {
    bool equality = lp->ub[n + i] - lp->lb[n + i] <= 0;
    if (cover[i] > 0 || (!equality && std::fabs(D[n + i]) <= 1e-8)) continue;
    rows[count] = i;
    key[count] = lp->rowlen[i];
    count++;
  }
  if (count < std::max(100.0, std::sqrt(static_cast<double>(m)))) return 0;
  sortdblint(count, key, rows);
  for (int t = 0; t < count; t++) {
    int i = rows[t], s = n + i;
    bool less = lp->ub[s] - lp->lb[s] > 0;  // a row with a slack of positive range
    if (less && std::fabs(D[s]) < 1e-9) continue;
    double r = lp->rhs[i], up = 1e100, down = -1e100;
    bool skip = false;
    for (int64_t e = lp->rowbeg[i]; e < lp->rowbeg[i] + lp->rowlen[i]; e++) {
      int j = lp->rowcol[e];
      double a = lp->rowval[e], d = D[j];
      if (std::fabs(d) < 1e-9) {
        skip = true;
        break;
      }
      double b = d > 0 ? lp->lb[j] : lp->ub[j];
      if (std::fabs(b) >= inf) {
        skip = true;
        break;
      }
      r -= a * b;
      double ratio = d / a;
      if (ratio >= 0) up = std::min(up, ratio);
      else down = std::max(down, ratio);
    }
    ops += lp->rowlen[i];
    if (skip) continue;
    // The slack's own reduced cost keeps its sign too.
    if (less) {
      if (D[s] > 0) up = std::min(up, D[s]);
      else down = std::max(down, D[s]);
    }
    double theta;
    if (r > 1e-10) theta = up;
    else if (r < -1e-10) theta = down;
    else theta = std::fabs(up) <= std::fabs(down) ? up : down;
    if (std::fabs(theta) >= 1e100 || theta == 0) continue;
    D[s] -= theta;
    for (int64_t e = lp->rowbeg[i]; e < lp->rowbeg[i] + lp->rowlen[i]; e++) D[lp->rowcol[e]] -= theta * lp->rowval[e];
  }
  if (work) work->work += 2 * ops * lp->workfactor;
  return 0;
}

}  // namespace

int crossoveradjust(LpWork *lp, double *X, double *D, int param, int symmetric, WorkCounter *work) {
  if (param == 0) return 0;
  const ProblemData *pd = lp->model ? lp->model->pdata : nullptr;
  bool kind10 = pd && pd->scaleword == 10;
  bool dual = param == 2 || param == 3 || (param == -1 && ((lp->m > 1499999 && !symmetric) || kind10));
  if (param != 2) primalsweep(lp, X, D, work);
  if (dual) {
    if (int rc = dualsweep(lp, X, D, work)) return rc;
  }
  if (param != 2) primalsweep(lp, X, D, work);
  return 0;
}

}  // namespace tvk
