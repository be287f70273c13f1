// What the callback layer asks of the barrier iterate.
#pragma once

namespace tvk {

struct CallbackData;

// Answers the barrier queries (where 7) from the iterate record in the
// record's where data.
int barriercbget(CallbackData *cb, int what, void *result);

}  // namespace tvk
