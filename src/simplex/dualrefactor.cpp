// The refactorisation check after a simplex iteration: more Forrest-Tomlin
// updates are weighed against a fresh factorisation, by counts and by the
// work spent since the last one.
#include <algorithm>

#include "simplex/dualwork.h"

namespace tvk {

void checkrefactor(int updates, int limit, int64_t usize, int64_t lsize, int m, int64_t spikennzsum, int64_t etannz,
                   int minupdates, LpWork *lp, WorkCounter *work) {
  if (updates >= limit) {
    lp->refactorreason = 2;
    return;
  }
  double dm = m;
  if (updates >= minupdates) {
    double l = static_cast<double>(usize + lsize) - 1.5 * dm;
    double a = std::min(4.0 * dm * dm * minupdates, l * l);
    double b = dm * (1.5 * static_cast<double>(spikennzsum) + 2.0 * static_cast<double>(etannz));
    if (b - a > 0) {
      lp->refactorreason = 10;
      return;
    }
  }
  if (updates % 10 == 9 && lp->factorwork > 0) {
    double now = work ? work->work : 0.0;
    if (now - lp->factorworkmark > 100.0 * static_cast<double>(lp->nnz) + 14.0 * lp->factorwork)
      lp->refactorreason = 10;
  }
}

template <class T> void checkrefactorlp(LpWork *lp, WorkCounter *work) {
  const LuFactorT<T> *f = lpfactor<T>(lp);
  checkrefactor(f->updatecount, f->updatelimit, f->usize, f->lsize, lp->m, f->spikennzsum, f->etannz,
                lp->partialsize, lp, work);
}

template void checkrefactorlp<double>(LpWork *, WorkCounter *);
template void checkrefactorlp<quad>(LpWork *, WorkCounter *);

}  // namespace tvk
