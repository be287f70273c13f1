// Stand-ins of symmetry detection until it is built: no symmetry is found.
#include "symmetry/symmdetect.h"

namespace tvk {

int detectsymmetry(MipWork *, NodeHandle *, const double *, const double *, int, int *status, int *ngenerators,
                   int *norbits, int *norbitcols, int32_t *, int, int, WorkCounter *) {
  if (status) *status = 1;
  if (ngenerators) *ngenerators = 0;
  if (norbits) *norbits = 0;
  if (norbitcols) *norbitcols = 0;
  return 0;
}
void symmsetbudget(Env *, MipWork *, int, int, int, int, int, WorkTimer *, double) {}

}  // namespace tvk
