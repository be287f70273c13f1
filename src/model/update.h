// The model update: applies a model's queued changes in their fixed order.
#pragma once

namespace tvk {

struct Model;

// Applies every queued change; 0 or the code of the failed step.
int applypendingchanges(Model *model);

}  // namespace tvk
