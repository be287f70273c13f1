// A 32-bit value computed from the whole content of a model, the same on
// every machine and in every run for the same content.
#pragma once

#include <cstdint>

namespace tvk {

struct Model;

// Fingerprint of the model's problem data as stored, together with its
// starts, hints, priorities, IIS force marks and warm start; never 0. Queued
// changes are not applied first. 0 or an error code (then *out is 0).
int computefingerprint(Model *model, uint32_t *out);

}  // namespace tvk
