// TEMPORARY (delete with zz_pending_mpswrite.cpp when the row-wise copy is
// merged): the row-matrix service the MPS writer calls.
#pragma once

#include "io/io.h"
#include "nonlinear/nlrecord.h"
#include "torvek_c.h"

namespace tvk {

struct Model;

// The row-wise copy of the matrix.
int buildrowmatrix(Model *model);

}  // namespace tvk
