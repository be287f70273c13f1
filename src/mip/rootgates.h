// Marks of the services around root processing that are not built yet.
// Until a mark turns true its callers take the nothing-found path: the
// set-up analyses (cancellation rows, dueling variable bounds, lazy
// constraints of the model) find nothing.
#pragma once

namespace tvk {

constexpr bool SETUP_ANALYSES_BUILT = false;
constexpr bool RESTARTS_BUILT = true;

}  // namespace tvk
