// What the cut loop gives the rest of the MIP search.
#pragma once

#include <cstdint>

namespace tvk {

struct MipWork;

// The pool limits of a record: cuts by rows, nonzeros by matrix size.
void getcutbudgets(MipWork *mip, int32_t *cutlimit, int64_t *nzlimit);

}  // namespace tvk
