/*
 * Answers 0 for every row, whatever map or relaxation is passed.
 */
#include "mip/pending_adaptpending.h"

namespace tvk {

int isadaptrowpending(const AdaptRowMap *, const MipRelax *, int) { return 0; }

}  // namespace tvk
