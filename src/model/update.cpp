#include "model/update.h"

#include "env/errors.h"
#include "model/model.h"
#include "model/pending.h"

namespace tvk {

int applypendingchanges(Model *model) {
  PendingChanges *pc = model->pending;
  if (!pc || !(pc->flags & PC_OPEN)) return 0;
  return unbuilt(model->env, "applying queued model changes");
}

}  // namespace tvk
