// Freeing and emptying the pending-change record.
#include "model/pending.h"

#include "runtime/malloc.h"

namespace tvk {

namespace {

template <class... P> void freeall(Env *env, P **...arrays) { (envfreep(env, arrays), ...); }

}  // namespace

void freependingconstrs(Env *env, PendingConstrs **pp) {
  if (!pp || !*pp) return;
  PendingConstrs *p = *pp;
  freeall(env, &p->beg, &p->ind, &p->val, &p->sense, &p->rhs, &p->rangelo, &p->names);
  envfreep(env, pp);
}

void freependingvars(Env *env, PendingVars **pp) {
  if (!pp || !*pp) return;
  PendingVars *p = *pp;
  freeall(env, &p->beg, &p->ind, &p->val, &p->vtype, &p->lb, &p->ub, &p->obj, &p->names);
  envfreep(env, pp);
}

void freependingtriplets(Env *env, PendingTriplets **pp) {
  if (!pp || !*pp) return;
  PendingTriplets *p = *pp;
  freeall(env, &p->first, &p->second, &p->val);
  envfreep(env, pp);
}

void freependingsos(Env *env, PendingSos **pp) {
  if (!pp || !*pp) return;
  PendingSos *p = *pp;
  freeall(env, &p->types, &p->beg, &p->members, &p->weights, &p->delmarks, &p->flags, &p->iisforce);
  envfreep(env, pp);
}

void freependingqconstrs(Env *env, PendingQConstrs **pp) {
  if (!pp || !*pp) return;
  PendingQConstrs *p = *pp;
  freeall(env, &p->lbeg, &p->lind, &p->lval, &p->qbeg, &p->qrow, &p->qcol, &p->qval, &p->sense, &p->rhs, &p->names,
          &p->chgflags, &p->newsense, &p->newrhs, &p->newnames, &p->newtags, &p->newiisforce);
  envfreep(env, pp);
}

void freependingbilinear(Env *env, PendingBilinear **pp) {
  if (!pp || !*pp) return;
  PendingBilinear *p = *pp;
  freeall(env, &p->beg, &p->ind, &p->val, &p->var1, &p->var2, &p->coef, &p->sense, &p->rhs, &p->names);
  envfreep(env, pp);
}

void freependingcones(Env *env, PendingCones **pp) {
  if (!pp || !*pp) return;
  PendingCones *p = *pp;
  freeall(env, &p->beg, &p->members, &p->delmarks);
  envfreep(env, pp);
}

void freependingbounds(Env *env, PendingBounds **pp) {
  if (!pp || !*pp) return;
  PendingBounds *p = *pp;
  freeall(env, &p->lbind, &p->ubind, &p->newlb, &p->newub);
  envfreep(env, pp);
}

void freependingstarts(Env *env, PendingStarts **pp) {
  if (!pp || !*pp) return;
  PendingStarts *p = *pp;
  for (int i = 0; i < p->count; i++) envfree(env, p->vectors[i]);
  envfreep(env, &p->vectors);
  envfreep(env, pp);
}

void freependingchanges(Env *env, PendingChanges **ppc) {
  if (!ppc || !*ppc) return;
  PendingChanges *pc = *ppc;
  freependingconstrs(env, &pc->constrs);
  freependingbounds(env, &pc->bounds);
  freependingvars(env, &pc->vars);
  freependingtriplets(env, &pc->coefs);
  freependingtriplets(env, &pc->qterms);
  freependingsos(env, &pc->sos);
  freependingqconstrs(env, &pc->qconstrs);
  freependingbilinear(env, &pc->bilinear);
  freependingcones(env, &pc->cones);
  freependingstarts(env, &pc->starts);
  // The general-constraint, nonlinear, piecewise-linear, multi-objective
  // and scenario buffers are created by their own change calls, which free
  // them with their own routines; none can be queued in this build.
  freeall(env, &pc->newname, &pc->constrflags, &pc->varflags, &pc->constrmarks, &pc->varmarks, &pc->obj, &pc->vtype,
          &pc->rhs, &pc->sense, &pc->branchpri, &pc->lazy, &pc->hintval, &pc->hintpri, &pc->partition,
          &pc->poolignore, &pc->iislbforce, &pc->iisubforce, &pc->iisconstrforce, &pc->varnames, &pc->constrnames,
          &pc->vartags, &pc->constrtags);
  envfreep(env, ppc);
}

void clearpendingchanges(Env *env, PendingChanges *pc) {
  if (!pc) return;
  pc->flags = 0;
  pc->numvars = pc->numconstrs = 0;
  pc->newsense = 0;
  pc->newobjcon = 1e100;
  pc->dropq = 0;
  envfreep(env, &pc->newname);
  if (pc->bounds) pc->bounds->nlb = pc->bounds->nub = 0;
  if (pc->constrs) {
    pc->constrs->count = pc->constrs->rangedcount = 0;
    pc->constrs->nnz = 0;
  }
  if (pc->vars) {
    pc->vars->count = 0;
    pc->vars->nnz = 0;
  }
  if (pc->coefs) pc->coefs->count = 0;
  if (pc->qterms) pc->qterms->count = 0;
  if (pc->bilinear) pc->bilinear->count = 0;
  if (pc->sos) {
    pc->sos->count = pc->sos->nmembers = 0;
    envfreep(env, &pc->sos->delmarks);
  }
  if (pc->cones) {
    pc->cones->count = pc->cones->nmembers = 0;
    envfreep(env, &pc->cones->delmarks);
  }
  if (PendingQConstrs *q = pc->qconstrs) {
    q->count = q->lnnz = q->qnnz = 0;
    q->chglen = 0;
    freeall(env, &q->chgflags, &q->newsense, &q->newrhs, &q->newnames, &q->newtags, &q->newiisforce);
  }
  if (pc->starts) {
    PendingStarts *s = pc->starts;
    for (int i = 0; i < s->count; i++) envfree(env, s->vectors[i]);
    s->count = 0;
  }
}

}  // namespace tvk
