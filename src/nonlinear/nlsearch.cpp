/*
 * Answers the preparation request with the code unbuilt returns; no work is charged.
 */
#include "env/errors.h"
#include "mip/mipwork.h"
#include "nonlinear/nlsolve.h"

namespace tvk {

int prepnlsearch(MipWork *mip, WorkCounter *) { return unbuilt(mipenv(mip), "nonlinear preparation of the MIP search"); }

}  // namespace tvk
