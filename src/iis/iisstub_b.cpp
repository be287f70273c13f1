// Placeholder bodies until the IIS reductions and graph moves land.
#include "env/errors.h"
#include "iis/iisgen.h"
#include "model/model.h"

namespace tvk {

int componentfilter(IisRun &run, double) { return unbuilt(run.env, "the IIS component filter"); }
int restricttocomponent(Model *model, const int32_t *, int64_t, WorkCounter *) {
  return unbuilt(model->env, "the IIS component restriction");
}
int separatorsplit(IisRun &run, double) { return unbuilt(run.env, "the IIS separator split"); }
int growsubset(IisRun &run, double) { return unbuilt(run.env, "the IIS subset growth"); }

}  // namespace tvk
