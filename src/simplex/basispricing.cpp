#include "simplex/basispricing.h"

#include "env/errors.h"
#include "factor/factor.h"
#include "runtime/quad.h"

namespace tvk {

template <class T> int pricingrefactorstart(LpWork *lp) {
  return unbuilt(factorenv(lp), "pricing records at a refactorisation");
}
template <class T> int pricingrenumber(LpWork *lp, int, int, WorkCounter *) {
  return unbuilt(factorenv(lp), "pricing weights across a refactorisation");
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
template <class T> int pricingafterupdate(LpWork *lp, int) {
  return unbuilt(factorenv(lp), "dual row-density estimates after an update");
}
int releaserejected(LpWork *lp) { return unbuilt(factorenv(lp), "rejected rows of the dual simplex"); }
template <class T> int qpbasischange(LpWork *lp, WorkCounter *) {
  return unbuilt(factorenv(lp), "basis change of the QP simplex");
}

#define TVK_INSTANTIATE(T)                                          \
  template int pricingrefactorstart<T>(LpWork *);                   \
  template int pricingrenumber<T>(LpWork *, int, int, WorkCounter *); \
  template int pricingnumtrouble<T>(LpWork *);                      \
  template int pricingtmpfix<T>(LpWork *, int, int);                \
  template int pricingtmpfixdone<T>(LpWork *);                      \
  template int pricingafterupdate<T>(LpWork *, int);                \
  template int qpbasischange<T>(LpWork *, WorkCounter *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
