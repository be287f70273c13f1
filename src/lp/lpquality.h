// The solution-quality measures of a model's current LP-type solution and
// the unscaled vectors of the LP working record they are computed from.
#pragma once

#include "lp/quaddbl.h"

namespace tvk {

struct LpWork;
struct Model;

// Fills the model's SolQuality measures for the current LP solution (the
// working record, else the stored interior solution); unless asked for a
// maximum, current measures are kept. maxprimal (may be null) receives the
// largest |x_j| and |slack_i|, maxdual (may be null) the largest |rc_j| and
// |pi_i|. 0, 10005 without a quality record or a solution, or the error of
// the vector fetch or of the measures.
int computesolquality(Model *model, double *maxprimal, double *maxdual);
// The measures of the current solution for a decision on it: computed
// afresh unless current, and a computation that fails part-way leaves the
// measures it did not reach marked as not computed (-1), so that none of
// an earlier solution is judged. The result of computesolquality.
int measuresolution(Model *model);
// The largest violation of a linear row by the working record's primal
// values in the model's own units beyond what values in doubles cannot
// avoid (a small multiple of the last place of the row's terms). Each activity
// is summed in binary128 from the model data, so that it is the point's
// own violation rather than the rounding of the sum. 0, 10005 without
// primal values in the model's layout, or 10001.
int maxrowviolation(Model *model, double *violation);

}  // namespace tvk
