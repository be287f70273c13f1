// The adjustment sweeps of crossover from an interior solution: they
// reshape the pair so that more variables sit at bounds before the start
// basis is chosen. The primal sweep moves interior columns along their
// rows as far as the rows' slacks and duals allow.
#include <algorithm>
#include <cmath>

#include "crossover/xcommon.h"
#include "env/env.h"
#include "env/errors.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "model/pdata.h"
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

}  // namespace

int crossoveradjust(LpWork *lp, double *X, double *D, int param, int symmetric, WorkCounter *work) {
  if (param == 0) return 0;
  const ProblemData *pd = lp->model ? lp->model->pdata : nullptr;
  bool kind10 = pd && pd->scaleword == 10;
  bool dual = param == 2 || param == 3 || (param == -1 && ((lp->m > 1499999 && !symmetric) || kind10));
  if (param != 2) primalsweep(lp, X, D, work);
  if (dual) {
    return unbuilt(lpenv(lp), "the dual adjustment sweep of crossover");
  }
  if (param != 2) primalsweep(lp, X, D, work);
  return 0;
}

}  // namespace tvk
