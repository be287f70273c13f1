// When the barrier factors in single precision, and the GPU entry points of
// the barrier: this build has no GPU back end, so each answers at once.
#include "barrier/barfactor.h"
#include "barrier/numeric.h"

namespace tvk {

int choosesingleprecision(const BarrierFactor *factor, int quickstart, int pureqcp, int dense, int gpu,
                          double nz) {
  if (quickstart == 0 || pureqcp || dense || gpu) return 0;
  double P = factor->factorops, U = factor->formops, F = static_cast<double>(factor->factornz);
  if (P > 1e10 && P > 1000.0 * U && P > 500.0 * F && P > 1000.0 * nz) return 1;
  return quickstart == 1 ? 1 : 0;
}

int gpusymbolicstep1(Model *, BarrierWork *) { return 0; }
int gpusymbolicstep2(Model *, BarrierWork *) { return 0; }
int gpusymbolic(Model *, BarrierWork *) { return 0; }
int gpufactor(Model *, BarrierWork *, BarrierFactor *, WorkCounter *) { return 0; }
int gpusolve(Model *, BarrierWork *, double *, double *, const double *, const double *) { return 0; }
int gpuiterativesolve(Model *, BarrierWork *, BarrierFactor *, double *, double *, const double *, const double *,
                      WorkCounter *) {
  return 0;
}
int gpufreebarrier(Model *, BarrierWork *) { return 0; }
int gpufreecontext(Model *) { return 0; }
void *gpufreeiterative() { return nullptr; }

}  // namespace tvk
