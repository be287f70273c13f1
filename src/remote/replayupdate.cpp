#include "remote/replayupdate.h"

#include "env/errors.h"
#include "model/model.h"

namespace tvk {

int beginupdatereplay(Model *model, int, UpdateReplay *) {
  return unbuilt(model->env, "rebuilding model updates from change records");
}

int replaychangerecord(Model *model, UpdateReplay *, int, const CallArgs *) {
  return unbuilt(model->env, "rebuilding model updates from change records");
}

int endupdatereplay(Model *model, UpdateReplay *, int) {
  return unbuilt(model->env, "rebuilding model updates from change records");
}

}  // namespace tvk
