// The QP work record of a working record: allocation in the layout of the
// record's precision, and the release of both layouts with their arrays.
#include <algorithm>

#include "env/env.h"
#include "lp/lpwork.h"
#include "lp/variants.h"
#include "runtime/malloc.h"
#include "torvek_c.h"
#include "variants/qpsimplex.h"

namespace tvk {

namespace {

// Releases the arrays but leaves the record itself, so a takeover can empty a binary128 record and
// fill it again.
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
  envfreep(env, &q->savedstat);
  envfreep(env, &q->posflag);
}

// The arrays go first because their pointers live inside the record. The reference parameter lets
// the release work on the field of the working record itself.
template <class T> void freeone(Env *env, QpWorkT<T> *&q) {
  if (!q) return;
  freearrays(env, q);
  envfreep(env, &q);
}

// A pointer handed from one record to the other.
template <class P> void move(P *&to, P *&from) {
  // Clearing the source leaves the array with one owner, so a later release of the source record
  // cannot reach it. The old target pointer is overwritten without being released, so its array
  // must be gone before the call.
  to = from;
  from = nullptr;
}

}  // namespace

// An existing record of the current precision is kept with its contents. A new one is zeroed, so
// its array pointers start out null.
int allocqpwork(LpWork *lp) {
  Env *env = lpenv(lp);
  if (lp->precision == 1) {
    if (!lp->qpworkquad) lp->qpworkquad = envzalloc<QpWorkT<quad>>(env, 1);
    return lp->qpworkquad ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  }
  if (!lp->qpwork) lp->qpwork = envzalloc<QpWorkT<double>>(env, 1);
  return lp->qpwork ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

// The working record must already be switched to binary128. Both ways out of memory come before
// the first move, so the double record then still holds its arrays.
int qptakeover(LpWork *lp) {
  QpWorkT<double> *d = lp->qpwork;
  if (lp->precision != 1 || !d || !d->handover) return 1;
  Env *env = lpenv(lp);
  if (allocqpwork(lp)) return TVK_ERROR_OUT_OF_MEMORY;
  QpWorkT<quad> *q = lp->qpworkquad;
  freearrays(env, q);
  // Widening n before the addition keeps the sum out of int arithmetic. The lower limit of 1
  // avoids zero-length requests when N is 0.
  size_t N = static_cast<size_t>(d->n) + d->m;
  q->weights = envzalloc<quad>(env, std::max<size_t>(N, 1));
  q->candval = envzalloc<quad>(env, std::max<size_t>(N, 1));
  q->rhs = envzalloc<quad>(env, std::max<size_t>(N, 1));
  q->colval = envzalloc<quad>(env, std::max<size_t>(N, 1));
  if (!q->weights || !q->candval || !q->rhs || !q->colval) return TVK_ERROR_OUT_OF_MEMORY;
  // Values held in the working scalar need converting one by one; the int, int8_t and double
  // arrays can change owner as they are.
  for (size_t p = 0; p < N; p++) {
    q->weights[p] = Scalar<quad>::fromdouble(d->weights[p]);
    q->candval[p] = Scalar<quad>::fromdouble(d->candval[p]);
  }
  // Counts, state of the major cycle, shifts, counters and the history
  // carry on where the double run stopped.
  q->m = d->m;
  q->n = d->n;
  q->distinguished = d->distinguished;
  q->distatstart = d->distatstart;
  q->restartmark = d->restartmark;
  q->restartcount = d->restartcount;
  q->stepdir = d->stepdir;
  q->accthreshold = d->accthreshold;
  q->target = d->target;
  q->boundshifts = d->boundshifts;
  q->costshifts = d->costshifts;
  q->pivotsince = 0;
  q->phase = d->phase;
  // Capacity and length describe the history arrays moved below and must travel with them, as
  // exclcap and nexcl do for excl.
  q->histcap = d->histcap;
  q->histlen = d->histlen;
  q->ncand = d->ncand;
  q->threshold = Scalar<quad>::fromdouble(d->threshold);
  q->newcands = d->newcands;
  q->coldensity = d->coldensity;
  q->pairvals[0] = Scalar<quad>::fromdouble(d->pairvals[0]);
  q->pairvals[1] = Scalar<quad>::fromdouble(d->pairvals[1]);
  q->targetvalue = d->targetvalue;
  q->errest = d->errest;
  q->residratio = d->residratio;
  q->choseninf = d->choseninf;
  q->nexcl = d->nexcl;
  q->exclcap = d->exclcap;
  q->mode = d->mode;
  q->nshift = d->nshift;
  q->reentry = 1;
  q->phaseswitches = d->phaseswitches;
  q->stalls = d->stalls;
  q->bestobj = d->bestobj;
  q->keepbasis = 0;
  q->driver = d->driver;
  q->singular = d->singular;
  q->flavour = d->flavour;
  q->relaxed = d->relaxed;
  // The new colval is all zero, so the positions left in posvar no longer describe it.
  q->ntouched = 0;
  q->startiters = d->startiters;
  q->handover = 0;
  q->lastenter = -1;
  q->histphase = d->histphase;
  move(q->histenter, d->histenter);
  move(q->histleave, d->histleave);
  move(q->histcode, d->histcode);
  move(q->shiftmap, d->shiftmap);
  move(q->candlist, d->candlist);
  move(q->excl, d->excl);
  move(q->shiftvar, d->shiftvar);
  move(q->shiftval, d->shiftval);
  move(q->xn, d->xn);
  move(q->posvar, d->posvar);
  move(q->origobj, d->origobj);
  move(q->origlb, d->origlb);
  move(q->origub, d->origub);
  move(q->savedstat, d->savedstat);
  move(q->posflag, d->posflag);
  // The entering column lives in colval by position; it is formed anew.
  for (size_t p = 0; p < N; p++) q->posflag[p] &= ~1;
  // Emptying the list matches clearing bit 0 of the flags and overrides the count copied above.
  // Bit 1 survives, so a barred candidate's flag goes from 3 to 2.
  q->ncand = 0;
  freeone(env, lp->qpwork);
  return 0;
}

// Both layouts are released whatever the current precision, since a record may hold either.
void freeqpwork(LpWork *lp) {
  if (!lp) return;
  Env *env = lpenv(lp);
  freeone(env, lp->qpwork);
  freeone(env, lp->qpworkquad);
}

}  // namespace tvk
