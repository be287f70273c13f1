// Marks of the services around root processing that are not built yet.
// Until a mark turns true its callers take the nothing-found path: the
// set-up analysis of dueling variable bounds finds nothing.
#pragma once

namespace tvk {

constexpr bool SETUP_ANALYSES_BUILT = false;

}  // namespace tvk
