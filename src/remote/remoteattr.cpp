#include "remote/remoteattr.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int getcachedattr(Model *model, const char *, int, int, int, const int *, void *) {
  return unbuilt(model->env, "the attribute cache of remote models");
}

int remotegetattr(Model *model, const char *, int, void *) {
  return unbuilt(model->env, "attributes of remote models");
}

// A failed exchange answers 0, as the server would for an unknown attribute.
int remoteisattravailable(Model *model, const char *) {
  unbuilt(model->env, "attributes of remote models");
  return 0;
}

int remotegetvarbyname(Model *model, const char *, int *) {
  return unbuilt(model->env, "name lookups of remote models");
}

int remotegetconstrbyname(Model *model, const char *, int *) {
  return unbuilt(model->env, "name lookups of remote models");
}

int remotegetqconstrbyname(Model *model, const char *, int *) {
  return unbuilt(model->env, "name lookups of remote models");
}

}  // namespace tvk
