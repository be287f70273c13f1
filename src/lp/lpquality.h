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

}  // namespace tvk
