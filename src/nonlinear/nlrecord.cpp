// Nonlinear-constraint records are not kept by this build: a model never
// holds one, so the writer's accessors are never reached, and a file that
// asks for one is refused as unsupported.
#include "nonlinear/nlrecord.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int addnlconstr(Model *model, const char *, int, char, int, int, int, const int *, const double *, double) {
  return unbuilt(model ? model->env : nullptr, "adding nonlinear constraints");
}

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

}  // namespace tvk
