// TEMPORARY (delete with zz_pending_h7attrs.cpp when the owners' versions
// are merged): declarations of the solution-evaluation routines that the
// quality attributes call and that are being written on another branch:
// the quality measures of the current LP solution and of a given point,
// and the silent violation summary of the violation report.
#pragma once

#include "lp/solrec.h"

namespace tvk {

struct Model;

// Fills the model's SolQuality measures for the current LP solution; the
// largest primal and dual magnitudes go to the outputs when given.
int computesolquality(Model *model, double *maxprimal, double *maxdual);

}  // namespace tvk
