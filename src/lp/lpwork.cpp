#include "lp/lpwork.h"

#include "runtime/malloc.h"

namespace tvk {

void freelpwork(Env *env, LpWork **lp) {
  if (!lp || !*lp) return;
  envfree(env, (*lp)->x);
  envfree(env, (*lp)->vstat);
  envfree(env, (*lp)->flipmark);
  envfreep(env, lp);
}

double lpworkobjval(const LpWork *lp) {
  double sum = 0.0;
  if (lp->x && lp->obj) {
    for (int j = 0; j < lp->n; j++) sum += lp->obj[j] * lp->x[j];
  }
  if (lp->colscale && lp->objscale > 0) sum /= lp->objscale;
  return (lp->objsense == -1 ? -1.0 : 1.0) * (sum + lp->objconst);
}

}  // namespace tvk
