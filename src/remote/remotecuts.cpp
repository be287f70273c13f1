#include "remote/remotecuts.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int remotegetpoolcuts(Model *model, int *, int32_t **, int32_t **, double **, char **, double **, int32_t **,
                      int32_t **) {
  return unbuilt(model->env, "cut pools of remote models");
}

int remotesetpoolcuts(Model *model, int, const int32_t *, const int32_t *, const double *, const char *,
                      const double *, const int32_t *, const int32_t *) {
  return unbuilt(model->env, "cut pools of remote models");
}

}  // namespace tvk
