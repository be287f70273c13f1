// Conversion of the quadratic constraints for the search: converts nothing
// and asks for no further call.
#include "runtime/vtime.h"

namespace tvk {

struct Model;
int convertqconstrs(Model *model, int effort, int *objmoved, int *qcadded, WorkCounter *work);

int convertqconstrs(Model *, int, int *objmoved, int *qcadded, WorkCounter *) {
  *objmoved = 0;
  *qcadded = 0;
  return 0;
}

}  // namespace tvk
