// The row-wise copy of a problem's matrix that readers build on demand.
#pragma once

namespace tvk {

struct Env;
struct RowMatrix;

// Frees the copy and clears the pointer; null does nothing.
void freerowmatrix(Env *env, RowMatrix **matrix);

}  // namespace tvk
