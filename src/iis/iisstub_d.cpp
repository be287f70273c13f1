// Placeholder bodies until the IIS subset tests and phase loop land.
#include "env/errors.h"
#include "iis/iisgen.h"
#include "iis/iisresult.h"
#include "model/model.h"

namespace tvk {

int testsubset(Model *model, double *, const int32_t *, int64_t, int, int, int, int *, double, int *, double *,
               WorkCounter *) {
  return unbuilt(model->env, "IIS subset tests");
}
void countiis(Model *, const int32_t *, int *cmin, int *cmax, int *bmin, int *bmax) { *cmin = *cmax = *bmin = *bmax = 0; }
int mergeiis(Model *model, const int32_t *, int *) { return unbuilt(model->env, "IIS merging"); }
int canreuseiis(Model *) { return 0; }
int copyintarray(Env *env, int64_t, int32_t **, const int32_t *) { return unbuilt(env, "IIS array copies"); }
int backtrackiis(Model *model, int32_t *, int, int *) { return unbuilt(model->env, "IIS backtracking"); }
int recheckiis(Model *model, int32_t *, int *, WorkCounter *) { return unbuilt(model->env, "IIS rechecks"); }
int printiisprogress(Model *, const int32_t *, const int *, int, int *, WorkCounter *) { return 0; }
int32_t *iismembers(Model *model) { return model->iisresult ? model->iisresult->members : nullptr; }
RandState *iisrand(Model *model) { return reinterpret_cast<RandState *>(&model->randstate); }
int runiisphases(IisRun &run) { return unbuilt(run.env, "the IIS phase loop"); }

}  // namespace tvk
