/*
 * Answers -1 for any record, so callers exclude no column.
 */
#include "mip/pending_relief.h"

namespace tvk {

int getreliefcolumn(const MipWork *) { return -1; }

}  // namespace tvk
