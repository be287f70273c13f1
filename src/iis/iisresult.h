// The result of an IIS computation as the attribute layer reads it.
#pragma once

#include <cstdint>

namespace tvk {

struct Model;

struct IisResult {
  // One entry per element: variables (bit 0 lower bound, bit 1 upper bound
  // in the IIS), then linear, SOS, quadratic and general constraints
  // (nonzero: member).
  int32_t *members;
  int32_t minimal;
};

// The model's IIS result; *out is null when it holds none.
int getiisresult(Model *model, const IisResult **out);

}  // namespace tvk
