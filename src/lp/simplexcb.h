// What the callback layer asks of the simplex working record.
#pragma once

namespace tvk {

struct CallbackData;

// Answers the simplex queries (where 2) from the LP working record of the
// record's current model.
int simplexcbget(CallbackData *cb, int what, void *result);

}  // namespace tvk
