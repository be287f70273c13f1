// What other subsystems ask of the nonlinear layer about a model's stored
// NLP start, and the fold of nonlinear constraints into a fingerprint.
#pragma once

#include <cstdint>

namespace tvk {

struct Model;

// 1 when the model's warm start holds a start vector covering every
// variable and every linear constraint, else 0.
int hasnlpsol(Model *model);

// Folds the model's nonlinear-constraint records into the running
// fingerprint state; 0 or an error code.
int hashnlconstrs(Model *model, uint64_t *state);

}  // namespace tvk
