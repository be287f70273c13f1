// Nonlinear-constraint records as model copies and fixed models meet them:
// adding a model's records to another model, and the columns they use.
#pragma once

#include <cstdint>

namespace tvk {

struct Model;
struct NlConstr;

// Adds the records back as general constraints through the public add
// calls (NL with its expression; function kinds with their parameter or
// polynomial and the options 0, 0.01, 0.001, -1, 1). 0 or an error code.
int addnlasgenconstrs(Model *model, int count, NlConstr *const *records);
// Queues copies of the records on the model; colmap (or null for the
// identity) renumbers their columns. 0, 10001 or 10003.
int addnlconstrcopies(Model *model, int count, NlConstr *const *records, const int *colmap);
// Sets flags[j] nonzero for every column the model's nonlinear constraints
// use. 0 or an error code.
int markmodelnlconstrcols(Model *model, int32_t *flags);

}  // namespace tvk
