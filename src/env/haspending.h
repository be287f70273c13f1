// The model-change layer's test for queued changes, as the attribute
// getters use it.
#pragma once

namespace tvk {

struct Model;

// 1 when the model has queued changes that the next update would apply.
int haspendingchanges(Model *model);

}  // namespace tvk
