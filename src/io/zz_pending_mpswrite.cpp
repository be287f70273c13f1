// TEMPORARY stand-ins for services of other folders that the MPS writer
// calls (see zz_pending_mpswrite.h); delete this file when the owners'
// versions are merged. None of them is reached by a model that this build
// can make: no nonlinear-constraint records exist yet.
#include "io/zz_pending_mpswrite.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

const char *nlfunctypename(int) {
  unbuilt(nullptr, "nonlinear function type names");
  return nullptr;
}
int nlconstrisexpr(const NlConstr *) {
  unbuilt(nullptr, "nonlinear-constraint records");
  return 0;
}
NlExpr *nlconstrexpr(const NlConstr *) {
  unbuilt(nullptr, "nonlinear-constraint records");
  return nullptr;
}
int nlconstrresvar(const NlConstr *) {
  unbuilt(nullptr, "nonlinear-constraint records");
  return -1;
}
char nlconstrsense(const NlConstr *) {
  unbuilt(nullptr, "nonlinear-constraint records");
  return '=';
}
void formatnlconstrname(const NlConstr *, char *buffer) {
  unbuilt(nullptr, "nonlinear-constraint names");
  buffer[0] = '\0';
}
int getnlconstrdata(const NlConstr *, int *, char *, int *, int *, double *, int *, double **) {
  return unbuilt(nullptr, "nonlinear-constraint records");
}
int getexprarrays(const NlExpr *, int *, int **, double **, int **) {
  return unbuilt(nullptr, "nonlinear expressions");
}

}  // namespace tvk
