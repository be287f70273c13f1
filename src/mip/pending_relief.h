// The relief column of the adaptive-row map: the one column no cut may
// contain. Its record is built beside this tree; until it joins, no model
// has a relief column.
#pragma once

namespace tvk {

struct MipWork;

// The record's relief column, -1 when it has none.
int getreliefcolumn(const MipWork *mip);

}  // namespace tvk
