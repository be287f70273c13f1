/*
 * Evaluates a model's objective at a point by summing linear or piecewise-linear terms per column,
 * then quadratic terms, and undoing the scaling.
 */
#include "env/evalobj.h"

#include <algorithm>

#include "env/qualitywork.h"
#include "model/model.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// A point this close below or above a breakpoint may belong to either
// piece; the cheaper one counts.
constexpr double BREAK_TOL = 1e-6;

double pwlvalue(const PwlColumn &c, double u) {
  int k = pwlpieceat(c, u);
  double v = pwlpieceval(c, k, u);
  // The last piece has no right neighbour and the first no left one. With a breakpoint at 2, u =
  // 2.0000005 lies within the tolerance, so both pieces are evaluated and the smaller value
  // counts.
  if (k + 1 < c.count && c.end[k] - u <= BREAK_TOL) v = std::min(v, pwlpieceval(c, k + 1, u));
  if (k > 0 && u - c.end[k - 1] <= BREAK_TOL) v = std::min(v, pwlpieceval(c, k - 1, u));
  return v;
}

}  // namespace

int evalobj(Model *model, const double *x, double *value) {
  *value = 0.0;
  const ProblemData *pd = evalpdata(model);
  if (!pd) return TVK_ERROR_DATA_NOT_AVAILABLE;
  double sum = 0.0;
  for (int j = 0; j < pd->numvars; j++) {
    double u = x[j] / colfactor(pd, j);
    PwlColumn c = pwlcolumn(pd, j);
    if (c.count > 0)
      sum += pwlvalue(c, u);
    else if (pd->obj)
      sum += pd->obj[j] * u;
  }
  double quad = 0.0;
  for (int t = 0; t < pd->numqnz; t++) {
    int r = pd->qrow[t], s = pd->qcol[t];
    // One entry with r = s, value 2 and unscaled x of 3 adds 18, which the later factor 0.5 turns
    // into 9.
    quad += pd->qval[t] * (x[r] / colfactor(pd, r)) * (x[s] / colfactor(pd, s));
  }
  *value = (sum + 0.5 * quad) / objfactor(pd) + pd->objcon;
  return 0;
}

}  // namespace tvk
