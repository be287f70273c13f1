// Log reports that help a user judge a model and a solution: the
// coefficient statistics printed before a solve, the violation report of a
// point, the warning about very large bounds in product and nonlinear
// terms, and the maximum violations of the current solution with the names
// of the worst elements (TVKprintquality).
#pragma once

#include "lp/solrec.h"

namespace tvk {

struct Model;

// Size of the buffer constrnamebyindex writes a name into.
constexpr int CONSTRNAME_BUF = 256;

// Computes the coefficient statistics and, for a nonzero mode, logs their
// ranges and the warnings about large values; mode 2 heads the block
// "Coefficient statistics after scaling:". A model optimised
// asynchronously is left alone. 0 or an error of the statistics.
int printcoefstats(Model *model, int mode);

// Measures x against the model in the user's terms. The summary, when
// given, receives the results. Without warn the one-line summary is
// logged, with it the warnings about violations beyond the tolerances and
// a hint about their likely cause. 0, 10001 or an error of a constraint
// evaluation.
int printviolations(Model *model, const double *x, ViolationSummary *summary, int warn);

// Warns about variables with bounds of 1e9 or more that appear in product
// or nonlinear terms of the model's presolved model. 0 or 10001.
int warnlargebounds(Model *model);

// The name of constraint index in the combined index space of the
// violation measures: linear rows, quadratic constraints, bilinear
// constraints, SOS, general constraints, nonlinear constraints. A stored
// name is returned as it is; otherwise the default name ("C%d", "QC%d",
// "bilin%d", "SOS%d", "GC%d" with the index within the kind) is written
// into buf (CONSTRNAME_BUF bytes). SOS always get the default name. Null
// for an index outside the space.
const char *constrnamebyindex(Model *model, int index, char *buf);

}  // namespace tvk
