// The QP work record of a working record: allocation in the layout of the
// record's precision, and the release of both layouts with their arrays.
#include "env/env.h"
#include "lp/lpwork.h"
#include "lp/variants.h"
#include "runtime/malloc.h"
#include "torvek_c.h"
#include "variants/qpsimplex.h"

namespace tvk {

namespace {

template <class T> void freearrays(Env *env, QpWorkT<T> *q) {
  envfreep(env, &q->histenter);
  envfreep(env, &q->histleave);
  envfreep(env, &q->histcode);
  envfreep(env, &q->shiftmap);
  envfreep(env, &q->weights);
  envfreep(env, &q->candlist);
  envfreep(env, &q->candval);
  envfreep(env, &q->excl);
  envfreep(env, &q->shiftvar);
  envfreep(env, &q->shiftval);
  envfreep(env, &q->xn);
  envfreep(env, &q->rhs);
  envfreep(env, &q->colval);
  envfreep(env, &q->posvar);
  envfreep(env, &q->origobj);
  envfreep(env, &q->origlb);
  envfreep(env, &q->origub);
}

template <class T> void freeone(Env *env, QpWorkT<T> *&q) {
  if (!q) return;
  freearrays(env, q);
  envfreep(env, &q);
}

}  // namespace

int allocqpwork(LpWork *lp) {
  Env *env = lpenv(lp);
  if (lp->precision == 1) {
    if (!lp->qpworkquad) lp->qpworkquad = envzalloc<QpWorkT<quad>>(env, 1);
    return lp->qpworkquad ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  }
  if (!lp->qpwork) lp->qpwork = envzalloc<QpWorkT<double>>(env, 1);
  return lp->qpwork ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

void freeqpwork(LpWork *lp) {
  if (!lp) return;
  Env *env = lpenv(lp);
  freeone(env, lp->qpwork);
  freeone(env, lp->qpworkquad);
}

}  // namespace tvk
