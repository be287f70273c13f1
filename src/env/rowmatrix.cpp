#include "env/rowmatrix.h"

#include "env/errors.h"

namespace tvk {

// No routine of this build makes a row-wise copy, so a copy to free can
// only come from a later layer.
void freerowmatrix(Env *env, RowMatrix **matrix) {
  if (matrix && *matrix) unbuilt(env, "row-wise matrix copies");
}

}  // namespace tvk
