#include "barrier/barwork.h"

#include "barrier/barfactor.h"
#include "env/errors.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

void freebarrierworkarrays(Env *env, BarrierWork *w) {
  double **dbl[] = {&w->qwork1, &w->qwork2, &w->qwork3, &w->histpobj, &w->histpres, &w->histpresraw,
                    &w->histdobj, &w->histdres, &w->histdresraw, &w->histcompl, &w->histmu, &w->bestx,
                    &w->besty, &w->bestz, &w->bestv, &w->lb, &w->ub, &w->obj, &w->rhs, &w->qdiag, &w->colcoef,
                    &w->zerovec, &w->x, &w->y, &w->z, &w->w, &w->v, &w->sc, &w->zc, &w->dx, &w->dxc, &w->dy,
                    &w->dyc, &w->dz, &w->dzc, &w->dw, &w->dwc, &w->dv, &w->dvc, &w->dsc, &w->dscc, &w->dzcone,
                    &w->dzconec, &w->refwork1, &w->refwork2, &w->taucolx, &w->taucoly, &w->rowres, &w->colres,
                    &w->ubresvec, &w->coneresvec, &w->complrhs, &w->complrhsw, &w->complrhsc, &w->colrhs,
                    &w->diag, &w->diaginv, &w->conepnew, &w->conednew, &w->conedx, &w->conedxc, &w->conedz,
                    &w->conedzc, &w->conescratch, &w->conerows3, &w->conerows10};
  for (double **p : dbl) envfreep(env, p);
  quad **qd[] = {&w->conescal, &w->conew, &w->conediag, &w->conediaginv, &w->conework1, &w->conework2,
                 &w->conework3, &w->conework4, &w->conework5, &w->conelambda};
  for (quad **p : qd) envfreep(env, p);
  int **in[] = {&w->nepindices, &w->densecol, &w->denselist, &w->conepos, &w->coneof, &w->conebeg,
                &w->conerows1, &w->conerows2, &w->conerows4, &w->conerows5, &w->conerows6, &w->conerows7,
                &w->conerows8, &w->conerows9};
  for (int **p : in) envfreep(env, p);
  envfreep(env, &w->nepbegins);
  envfreep(env, &w->nepmap);
  envfreep(env, &w->boundtype);
  envfreearray(env, w);
}

}  // namespace

int newbarrierwork(Model *model, BarrierWork **work) {
  *work = nullptr;
  return unbuilt(model->env, "the barrier working record");
}

int newpsdbarrierwork(Model *model, int, BarrierWork **work) {
  *work = nullptr;
  return unbuilt(model->env, "the barrier working record of the PSD tests");
}

void freebarrierwork(Env *env, BarrierWork *work) {
  if (work) freebarrierworkarrays(env, work);
}

void freefactorblockarrays(Env *env, BarrierFactor *factor) {
  if (!factor || !factor->threadrecs) return;
  for (int i = 0; i < factor->nthreads; i++) {
    FactorThread &t = factor->threadrecs[i];
    envfreep(env, &t.colwork);
    envfree(env, t.bufraw);
    t.bufraw = nullptr;
    t.buf = nullptr;
  }
}

int objqkind(Model *model) {
  const ProblemData *pd = currentpdata(model);
  if (!pd || pd->numqnz <= 0) return 0;
  for (int k = 0; k < pd->numqnz; k++)
    if (pd->qrow[k] != pd->qcol[k]) return 2;
  return 1;
}

}  // namespace tvk
