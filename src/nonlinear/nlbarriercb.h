// What the callback layer asks of the nonlinear barrier.
#pragma once

namespace tvk {

struct CallbackData;

// Answers the NL barrier queries (where 11) from the iterate record in the
// record's where data.
int nlbarriercbget(CallbackData *cb, int what, void *result);

}  // namespace tvk
