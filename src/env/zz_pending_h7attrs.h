// TEMPORARY (delete with zz_pending_h7attrs.cpp when the owners' versions
// are merged): the declaration of the silent violation summary of the
// violation report, which the quality attributes call and which is being
// written on another branch.
#pragma once

#include "lp/solrec.h"

namespace tvk {

struct Model;

// Measures x; the summary, when given, receives the results; without the
// warn flag the one-line summary is logged.
int printviolations(Model *model, const double *x, ViolationSummary *summary, int warn);

}  // namespace tvk
