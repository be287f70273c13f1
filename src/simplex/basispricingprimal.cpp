#include "env/errors.h"
#include "factor/factor.h"
#include "runtime/quad.h"
#include "simplex/basispricing.h"

namespace tvk {

template <class T> int pricingrefactorstart(LpWork *lp) {
  return unbuilt(factorenv(lp), "primal pricing records at a refactorisation");
}
template <class T> int primalpricingrenumber(LpWork *lp, int, int, WorkCounter *) {
  return unbuilt(factorenv(lp), "primal pricing weights across a refactorisation");
}
template <class T> int pricingnumtrouble(LpWork *lp) {
  return unbuilt(factorenv(lp), "primal pricing after numerical trouble");
}
template <class T> int pricingtmpfix(LpWork *lp, int, int) {
  return unbuilt(factorenv(lp), "primal pricing of temporarily fixed variables");
}
template <class T> int pricingtmpfixdone(LpWork *lp) {
  return unbuilt(factorenv(lp), "primal pricing after temporary fixes");
}

#define TVK_INSTANTIATE(T)                                                  \
  template int pricingrefactorstart<T>(LpWork *);                           \
  template int primalpricingrenumber<T>(LpWork *, int, int, WorkCounter *); \
  template int pricingnumtrouble<T>(LpWork *);                              \
  template int pricingtmpfix<T>(LpWork *, int, int);                        \
  template int pricingtmpfixdone<T>(LpWork *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
