// Placeholder bodies until the IIS subset tests and phase loop land.
#include "env/errors.h"
#include "iis/iisgen.h"
#include "iis/iisresult.h"
#include "model/model.h"

namespace tvk {

int runiisphases(IisRun &run) { return unbuilt(run.env, "the IIS phase loop"); }

}  // namespace tvk
