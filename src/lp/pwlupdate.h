// Piecewise-linear objectives as the model update applies them.
#pragma once

namespace tvk {

struct Model;

// Writes the queued piecewise-linear objectives into the problem data;
// 0 or an error code.
int applypendingpwl(Model *model);
// Builds the breakpoints the LP works with; 0 or an error code.
int buildpwlpoints(Model *model);

}  // namespace tvk
