// What the callback layer asks of the PDHG method.
#pragma once

namespace tvk {

struct CallbackData;

// Answers the PDHG queries (where 10) from the PDHG record in the record's
// where data.
int pdhgcbget(CallbackData *cb, int what, double *result);

}  // namespace tvk
