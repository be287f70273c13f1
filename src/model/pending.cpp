// The pending-change record: opening, freeing and emptying it, its lazily
// cleared flag arrays, the test whether anything is queued, and the
// update-mode rule of the add calls.
#include "model/pending.h"

#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "model/genconstr.h"
#include "lp/pwapi.h"
#include "model/lpchg.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlconstr.h"
#include "runtime/malloc.h"
#include "solve/objnchg.h"
#include "solve/scenarios.h"

namespace tvk {

namespace {

// The comma fold calls envfreep once per argument, left to right. P is deduced separately for each
// argument, so arrays of different element types can share one call.
template <class... P> void freeall(Env *env, P **...arrays) { (envfreep(env, arrays), ...); }

}  // namespace

// The caller passes the address of its own pointer, so that the field in the parent record is
// nulled with the buffer. The arrays must go before the buffer, because their pointers are read
// from it. The other buffer frees below keep the same order.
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
  // Only the pointer arrays are released here. The strings behind names, newnames and newtags are
  // copies that qconstr.cpp places in the model's name and tag arenas, so freeing them one by one
  // would be an error.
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
  // Each start vector is an allocation of its own, so the vectors go before the array that lists
  // them, and count must match the slots that are in use.
  for (int i = 0; i < p->count; i++) envfree(env, p->vectors[i]);
  envfreep(env, &p->vectors);
  envfreep(env, pp);
}

// Sub-records go first, then the flat per-variable and per-constraint arrays, and the record last
// because it holds all their pointers. Records whose layout is unknown here, such as genconstrs
// and pwl, are released by their own free functions.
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
  freependinggenconstrs(env, &pc->genconstrs);
  freepwlpending(env, &pc->pwl);
  freemultiobjpending(env, &pc->multiobj);
  freescenpending(env, &pc->scenarios);
  freependingnlconstrs(env, &pc->nlconstrs);
  freeall(env, &pc->newname, &pc->constrflags, &pc->varflags, &pc->constrmarks, &pc->varmarks, &pc->obj, &pc->vtype,
          &pc->rhs, &pc->sense, &pc->branchpri, &pc->lazy, &pc->hintval, &pc->hintpri, &pc->partition,
          &pc->poolignore, &pc->iislbforce, &pc->iisubforce, &pc->iisconstrforce, &pc->varnames, &pc->constrnames,
          &pc->vartags, &pc->constrtags);
  envfreep(env, ppc);
}

// Empties the queue for reuse. Buffers that are costly to regrow keep their storage and only lose
// their counts, while parts whose mere presence means a queued change are freed. A null record is
// accepted, so error paths can call this before any record exists.
void clearpendingchanges(Env *env, PendingChanges *pc) {
  if (!pc) return;
  // Dropping all bits closes the record and also marks constrflags and varflags as stale. Their
  // old contents stay in memory until flagsinit zeroes them for the next batch.
  pc->flags = 0;
  pc->numvars = pc->numconstrs = 0;
  pc->newsense = 0;
  // 1e100 stands for "no new constant". Zero would not do, since it is a valid objective constant.
  pc->newobjcon = 1e100;
  pc->dropq = 0;
  envfreep(env, &pc->newname);
  freependinggenconstrs(env, &pc->genconstrs);
  freependingnlconstrs(env, &pc->nlconstrs);
  // Discarded changes of scenarios go with the rest of the queue.
  freescenpending(env, &pc->scenarios);
  // Queued points are only meaningful with the flags just cleared.
  freepwlpending(env, &pc->pwl);
  freemultiobjpending(env, &pc->multiobj);
  if (PendingBounds *b = pc->bounds) {
    // The listed slots go back to their unchanged markers, so that the next
    // change of such a variable enters its list again.
    for (int i = 0; i < b->nlb; i++) b->newlb[b->lbind[i]] = -1e101;
    for (int i = 0; i < b->nub; i++) b->newub[b->ubind[i]] = 1e101;
    b->nlb = b->nub = 0;
  }
  if (pc->constrs) {
    // Only the counts are reset. smallwarned stays set, so the warning is not repeated for the
    // same buffer.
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
    // Changes of existing SOS are per-SOS arrays sized for the old count.
    envfreep(env, &pc->sos->delmarks);
    // The existing-SOS arrays are tested against the SOS count of the problem data, which the next
    // update may change, so none of them may outlive this batch.
    envfreep(env, &pc->sos->flags);
    envfreep(env, &pc->sos->iisforce);
  }
  if (pc->cones) {
    pc->cones->count = pc->cones->nmembers = 0;
    envfreep(env, &pc->cones->delmarks);
  }
  if (PendingQConstrs *q = pc->qconstrs) {
    q->count = q->lnnz = q->qnnz = 0;
    // chglen goes back to zero together with the arrays it measures. The missing chgflags makes
    // openqconstrchanges allocate again at the constraint count then valid.
    q->chglen = 0;
    freeall(env, &q->chgflags, &q->newsense, &q->newrhs, &q->newnames, &q->newtags, &q->newiisforce);
  }
  // The starts record holds the start count to apply as well as the
  // values: an emptied one left behind would read as "no starts" at the
  // next update and wipe the applied ones, so it goes as a whole.
  freependingstarts(env, &pc->starts);
}

namespace {

// The bit in pc->flags tells whether the array is valid for this batch. The first call zeroes an
// array left from an earlier batch or allocates one, and later calls return at once, so marks
// already set survive.
int flagsinit(Env *env, PendingChanges *pc, int32_t bit, int32_t **flags, int32_t cap) {
  if (pc->flags & bit) return 0;
  if (*flags) {
    // The whole capacity is cleared, not just the current count, because the count can grow within
    // the batch when the update mode lets added elements be addressed.
    std::memset(*flags, 0, sizeof(int32_t) * static_cast<size_t>(cap));
  } else {
    *flags = envzalloc<int32_t>(env, cap > 0 ? static_cast<size_t>(cap) : 1);
    if (!*flags) return TVK_ERROR_OUT_OF_MEMORY;
  }
  // Set only after the array is ready, so a failed allocation leaves the bit clear and a later
  // call tries again.
  pc->flags |= bit;
  return 0;
}

// A null array counts as all zero, so callers can pass arrays that are created on demand without
// testing them first.
bool anyset(const int32_t *a, int64_t n, int32_t mask) {
  for (int64_t i = 0; a && i < n; i++)
    if (a[i] & mask) return true;
  return false;
}

// Every change bit counts but 0x40: a queued piecewise-linear objective
// shows through its sub-record.
bool elementchanges(const PendingChanges *pc) {
  // The flag bit is tested first because an array without it may hold marks of an earlier batch.
  // The mask 0x83F takes in the bits from CF_DELETE to CF_TAG and CF_IISFORCE; CF_EXCLUDE and
  // CF_INCLUDE lie outside it.
  if ((pc->flags & PC_CONSTRFLAGS) && anyset(pc->constrflags, pc->numconstrs, 0x83F)) return true;
  if ((pc->flags & PC_VARFLAGS) && anyset(pc->varflags, pc->numvars, 0x1FBF)) return true;
  return pc->pwl && (pc->flags & PC_VARFLAGS);
}

// Emptied buffers stay allocated, so a non-null pointer proves nothing for most parts and their
// counts or marks are read instead. Values are not compared with the model: a queued bound counts
// even if it equals the present one.
bool queuedstructure(const PendingChanges *pc, const ProblemData *pd) {
  if (pc->constrs && (pc->constrs->count || pc->constrs->rangedcount)) return true;
  if (pc->vars && pc->vars->count) return true;
  if (pc->coefs && pc->coefs->count) return true;
  if (pc->qterms && pc->qterms->count) return true;
  if (pc->bounds && (pc->bounds->nlb || pc->bounds->nub)) return true;
  if (const PendingSos *s = pc->sos) {
    if (s->count || anyset(s->delmarks, pd->numsos, ~0) || anyset(s->flags, pd->numsos, ~0)) return true;
  }
  if (const PendingQConstrs *q = pc->qconstrs) {
    if (q->count || anyset(q->chgflags, q->chglen, ~0)) return true;
  }
  if (pc->bilinear && pc->bilinear->count) return true;
  if (const PendingCones *c = pc->cones) {
    if (c->count || anyset(c->delmarks, pd->numcones, ~0)) return true;
  }
  if (pc->genconstrs) {
    int structural = 0, names = 0;
    pendinggenconstrstate(pc->genconstrs, &structural, &names);
    if (structural || names) return true;
  }
  // For these three, existence alone means queued work. That holds because clearpendingchanges
  // frees them rather than emptying them.
  return pc->nlconstrs || pc->multiobj || pc->scenarios;
}

// Unlike the structural test, this one compares with the current model: setting the sense or
// constant it already has is no change, and dropping the quadratic objective counts only if there
// are quadratic terms.
bool objectivechanges(const PendingChanges *pc, const ProblemData *pd) {
  if (pc->newsense != 0 && pc->newsense != pd->modelsense) return true;
  if (pc->newobjcon != 1e100 && pc->newobjcon != userobjcon(pd)) return true;
  return pc->dropq && pd->numqnz > 0;
}

int updatemodeadd(Model *model, bool vars) {
  Env *env = model->env;
  PendingChanges *pc = model->pending;
  // Mode 0 ends here, ahead of the mode comparison, so queued elements stay unaddressable until
  // the update.
  if (!pc || env->UpdateMode == 0) return 0;
  int rc;
  if (env->UpdateMode != pc->updatemode) {
    logprintf(env, "Model update mode is changed between the update calls\n");
    seterror(env, TVK_ERROR_UPDATEMODE_CHANGE, 1, "Model update mode change between the update calls");
    rc = TVK_ERROR_UPDATEMODE_CHANGE;
  } else {
    const ProblemData *pd = model->pdata;
    // The total is rebuilt from the problem data and the whole queue, not added to the record's
    // count, so repeated calls do not count elements twice. With 10 variables in the model, adding
    // 3 gives 13, and adding 2 more gives 10 + 5 = 15.
    int64_t base = pd ? (vars ? pd->numvars : pd->numconstrs) : 0;
    int64_t queued = vars ? (pc->vars ? pc->vars->count : 0) : (pc->constrs ? pc->constrs->count : 0);
    int64_t total = base + queued;
    // The sum is kept in 64 bits and checked before the casts below, which would otherwise cut it
    // off.
    if (total > MAX_PENDING_CAP)
      rc = TVK_ERROR_OUT_OF_MEMORY;
    else if (vars)
      rc = extendpendingvars(env, pc, static_cast<int>(total));
    else
      rc = extendpendingconstrs(env, pc, static_cast<int>(total));
  }
  // A failure drops the entire queue, including changes from earlier successful calls.
  if (rc) clearpendingchanges(env, pc);
  return rc;
}

}  // namespace

int openpendingchanges(Model *model) {
  Env *env = model->env;
  PendingChanges *pc = model->pending;
  if (pc && (pc->flags & PC_OPEN)) return 0;
  const ProblemData *pd = model->pdata;
  int32_t n = pd ? pd->numvars : 0;
  int32_t m = pd ? pd->numconstrs : 0;
  // Capacities may exceed the counts: a closed record made for 100 variables serves a model of 80.
  // If either capacity is too small the whole record is rebuilt, since its flat arrays are sized
  // by them.
  if (!pc || pc->varcap < n || pc->constrcap < m) {
    // This nulls model->pending, so if the allocation below fails the model is left without a
    // record and not with a dangling one.
    freependingchanges(env, &model->pending);
    pc = envzalloc<PendingChanges>(env, 1);
    if (!pc) return TVK_ERROR_OUT_OF_MEMORY;
    pc->varcap = n;
    pc->constrcap = m;
    // The zeroed allocation would read as a queued constant of 0, so the "none" marker has to be
    // written explicitly.
    pc->newobjcon = 1e100;
    model->pending = pc;
  }
  pc->numvars = n;
  pc->numconstrs = m;
  // Remembered so that updatemodeadd can detect a mode change made while the record is open.
  pc->updatemode = env->UpdateMode;
  pc->flags |= PC_OPEN;
  return 0;
}

int initpendingvarflags(Env *env, PendingChanges *pc) {
  return flagsinit(env, pc, PC_VARFLAGS, &pc->varflags, pc->varcap);
}

int initpendingconstrflags(Env *env, PendingChanges *pc) {
  return flagsinit(env, pc, PC_CONSTRFLAGS, &pc->constrflags, pc->constrcap);
}

// A null model, a closed record or a model without problem data gives 0. Queued starts and a new
// model name are not looked at, so a record holding only those also gives 0.
int haspendingchanges(Model *model) {
  const PendingChanges *pc = model ? model->pending : nullptr;
  if (!pc || !(pc->flags & PC_OPEN) || !model->pdata) return 0;
  const ProblemData *pd = model->pdata;
  return elementchanges(pc) || queuedstructure(pc, pd) || objectivechanges(pc, pd);
}

int updatemodeaddvars(Model *model) { return updatemodeadd(model, true); }

int updatemodeaddconstrs(Model *model) { return updatemodeadd(model, false); }

}  // namespace tvk
