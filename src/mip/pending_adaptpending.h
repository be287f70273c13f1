// Whether a row of the relaxation is an adaptive row whose coefficients
// rest on local bounds, kept with the adaptive rows built beside this code;
// until they exist no row is.
#pragma once

namespace tvk {

struct AdaptRowMap;
struct MipRelax;

int isadaptrowpending(const AdaptRowMap *map, const MipRelax *relax, int row);

}  // namespace tvk
