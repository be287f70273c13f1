#include "simplex/basispricing.h"

#include "env/errors.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "runtime/quad.h"

namespace tvk {

template <class T> int pricingrenumber(LpWork *lp, int reason, int hadupdates, WorkCounter *work) {
  if (lpprimalpricing<T>(lp)) {
    int rc = primalpricingrenumber<T>(lp, reason, hadupdates, work);
    if (rc) return rc;
  }
  if (!lpdualpricing<T>(lp)) return 0;
  return unbuilt(factorenv(lp), "dual pricing weights across a refactorisation");
}
template <class T> int pricingafterupdate(LpWork *lp, int) {
  return unbuilt(factorenv(lp), "dual row-density estimates after an update");
}
int releaserejected(LpWork *lp) { return unbuilt(factorenv(lp), "rejected rows of the dual simplex"); }
template <class T> int qpbasischange(LpWork *lp, WorkCounter *) {
  return unbuilt(factorenv(lp), "basis change of the QP simplex");
}

#define TVK_INSTANTIATE(T)                                          \
  template int pricingrenumber<T>(LpWork *, int, int, WorkCounter *); \
  template int pricingafterupdate<T>(LpWork *, int);                \
  template int qpbasischange<T>(LpWork *, WorkCounter *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
