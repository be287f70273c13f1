// Placeholder bodies until the IIS filters land.
#include "env/errors.h"
#include "iis/iisgen.h"
#include "model/model.h"

namespace tvk {

// All three filters return the code from unbuilt and leave the IisFilterOut record unwritten, so a
// caller must check the return code before reading it.
int deletionfilter(IisRun &run, int, int, double, IisFilterOut *) { return unbuilt(run.env, "the IIS deletion filter"); }
int parallelfilter(IisRun &run, int, int, double, IisFilterOut *) { return unbuilt(run.env, "the IIS parallel filter"); }
int randomfilter(IisRun &run, int, int, double, IisFilterOut *) { return unbuilt(run.env, "the IIS random filter"); }

}  // namespace tvk
