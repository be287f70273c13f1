// Placeholder bodies until the size estimators and candidate order land.
#include "env/errors.h"
#include "iis/iisgen.h"
#include "model/model.h"

namespace tvk {

// head is the index of the newest entry, so the count is one more until the ring wraps: head 3
// gives 4, and head -1 gives 0. After wrapping, all cap slots are filled.
int32_t ringfill(const IisObsRing &r) { return r.wrapped ? r.cap : r.head + 1; }
// The guess is the upper limit max; the remaining output arguments are not written, so callers
// must set them beforehand.
int mleestimate(IisObsRing *, const IisObsRing *, IisEstimator *, int, int max, int, int *guess, int *, int *) {
  *guess = max;
  return 0;
}
double mleloglik(int, const IisObsRing *, int, int) { return 0; }
double mlescore(int, const IisObsRing *, int, int) { return 0; }
double mleratio(int, int, int) { return 0; }
void heuristicguess(int, int *, int, int, int, int, int, int) {}
int estimateremovable(const int *, const int *, const int *, int, int *, int *, int *, double *) { return 0; }
void updatewindow(IisWindow *, const double *, int, double *) {}
int sortiiscandidates(Env *env, Model *, const int32_t *, const int32_t *, int, int *, int *) {
  return unbuilt(env, "the IIS candidate order");
}
int filterviolated(IisRun &run, const double *, int, double) { return unbuilt(run.env, "the IIS violation check"); }
int64_t candidatedrop(const IisRun &, int, int) { return -1; }

}  // namespace tvk
