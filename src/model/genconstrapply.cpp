// The update steps of the general-constraint store: deletion requests, the
// state test, applying queued changes and additions, renumbering after
// variable deletions, and freeing the list.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "lp/userdata.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "nonlinear/nlexpr.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// A newlb slot holding this value has no queued change. pendingbounds compares for exact equality,
// so it has to be the very value those slots are filled with.
constexpr double UNCHANGED_LB = -1e101;
constexpr double UNCHANGED_UB = 1e101;
// Keeps the list length within int32_t, the type of its indices and counts.
constexpr int64_t MAX_LIST = 2000000000;

// Adds a record to the counters by kind (sign 1) or takes it out (sign -1). Both calls must see
// the same type, which, FuncNonlinear and nlterms, or the counters drift. numgenconstrs is left to
// the callers.
void countrecord(ProblemData *pd, const GenConstr *r, int sign) {
  if (r->type == GC_NORM && r->which == 2) pd->numnorm2genconstrs += sign;
  if (isgenfunctype(r->type)) {
    pd->numfuncgenconstrs += sign;
    if (r->FuncNonlinear == 1) pd->numfuncnl1 += sign;
    if (r->FuncNonlinear == -1) pd->numfuncnldefault += sign;
  }
  if (r->type == GC_NL) {
    pd->numnlgenconstrs += sign;
    pd->numnlgenterms += sign * r->nlterms;
  }
}

// Has to reset every counter countrecord touches, and numgenconstrs as well.
void zerocounters(ProblemData *pd) {
  pd->numgenconstrs = 0;
  pd->numfuncgenconstrs = pd->numnorm2genconstrs = pd->numfuncnl1 = pd->numfuncnldefault = 0;
  pd->numnlgenconstrs = 0;
  pd->numnlgenterms = 0;
}

// Moves the queued name into the record. Clearing the slot hands over ownership; otherwise
// clearpendinggenconstrs would free a name in use.
void takename(PendingGenConstrs *buf, int i, GenConstr *r, Env *env) {
  if (!buf->newnames || !buf->newnames[i]) return;
  envfree(env, r->savedname);
  r->savedname = buf->newnames[i];
  buf->newnames[i] = nullptr;
  // name points into savedname and must follow it to the new string. A null name is suppressed and
  // stays so.
  if (r->name) r->name = r->savedname;
}

// Copies the flagged options into a function constraint; option bits on another kind have no
// effect.
void takeoptions(PendingGenConstrs *buf, int i, int32_t f, GenConstr *r, ProblemData *pd) {
  if (!isgenfunctype(r->type)) return;
  if ((f & GCF_FUNCPIECES) && buf->newfuncpieces) r->FuncPieces = buf->newfuncpieces[i];
  if ((f & GCF_FUNCPIECEERROR) && buf->newfuncpieceerror) r->FuncPieceError = buf->newfuncpieceerror[i];
  if ((f & GCF_FUNCPIECELENGTH) && buf->newfuncpiecelength) r->FuncPieceLength = buf->newfuncpiecelength[i];
  if ((f & GCF_FUNCPIECERATIO) && buf->newfuncpieceratio) r->FuncPieceRatio = buf->newfuncpieceratio[i];
  if ((f & GCF_FUNCNONLINEAR) && buf->newfuncnonlinear) {
    // The counters depend on FuncNonlinear, so the record is taken out under the old value and put
    // back under the new one. Going from -1 to 1 lowers numfuncnldefault, raises numfuncnl1 and
    // leaves numfuncgenconstrs as it was.
    countrecord(pd, r, -1);
    r->FuncNonlinear = buf->newfuncnonlinear[i];
    countrecord(pd, r, 1);
  }
}

// The bounds a variable has in the user's terms.
void currentbounds(Model *model, int j, double *lb, double *ub) {
  getvarlbs(model, j, 1, nullptr, lb);
  getvarubs(model, j, 1, nullptr, ub);
}

// Repeats the point check because the bounds of x may have changed since the record was built.
// Code 4 keeps its own text; the other codes are reported with text 5.
int pwlrecheck(Env *env, const GenConstr *r, double lb, double ub) {
  int code = checkpwlpoints(r->npts, r->xpts, r->ypts, lb, ub);
  if (!code) return 0;
  seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "%s", pwlpointstext(code == 4 ? 4 : 5));
  return TVK_ERROR_INVALID_ARGUMENT;
}

// Covers only the queued records; PWL constraints already in the list are not checked again.
int recheckqueuedpwl(Model *model, const PendingGenConstrs *buf) {
  const ProblemData *pd = model->pdata;
  for (int k = 0; k < buf->count; k++) {
    const GenConstr *r = buf->queued[k];
    if (r->type != GC_PWL) continue;
    // A queued record may name a variable added in the same update, so new columns must be in the
    // problem data before this runs.
    if (r->xvar < 0 || r->xvar >= pd->numvars) return TVK_ERROR_INDEX_OUT_OF_RANGE;
    double lb, ub;
    currentbounds(model, r->xvar, &lb, &ub);
    int rc = pwlrecheck(model->env, r, lb, ub);
    if (rc) return rc;
  }
  return 0;
}

// Room for the list after the additions, and for the IIS force values
// when they will be kept; settled before anything changes.
int makeroom(Model *model, const PendingGenConstrs *buf, int deleted, bool iisflag) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  int64_t total = static_cast<int64_t>(pd->numgenconstrs) + buf->count;
  if (total > MAX_LIST) return TVK_ERROR_OUT_OF_MEMORY;
  // At least one slot, so that the allocation size is never zero.
  size_t room = static_cast<size_t>(std::max<int64_t>(total, 1));
  // Only the capacity changes here, not numgenconstrs, so a later failure leaves the list valid.
  if (buf->count > 0 && !envresize(env, &pd->genconstrs, room)) return TVK_ERROR_OUT_OF_MEMORY;
  // A deletion discards the IIS force values altogether, so they need no room.
  if (deleted > 0) return 0;
  if (model->iisgenconstrforce) {
    if (buf->count > 0 && !envresize(env, &model->iisgenconstrforce, room)) return TVK_ERROR_OUT_OF_MEMORY;
  } else if (iisflag) {
    if (!(model->iisgenconstrforce = envalloc<int32_t>(env, room))) return TVK_ERROR_OUT_OF_MEMORY;
    std::fill(model->iisgenconstrforce, model->iisgenconstrforce + room, -1);
  }
  return 0;
}

// Deletes and changes in one pass, closing gaps as it goes. kept never exceeds i, so no unread
// slot is overwritten: with record 1 of 0, 1, 2 deleted, record 2 moves to slot 1 and the count
// becomes 2.
void applyexisting(Model *model, PendingGenConstrs *buf, int nf) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  int n = pd->numgenconstrs, kept = 0;
  for (int i = 0; i < n; i++) {
    GenConstr *r = pd->genconstrs[i];
    // Records beyond the flag array have no queued changes.
    int32_t f = i < nf ? buf->flags[i] : 0;
    if (f & GCF_DELETE) {
      // Must come before the free, because the counters are worked out from the record's fields.
      countrecord(pd, r, -1);
      freegenconstr(env, &r);
      continue;
    }
    if (f & GCF_NAME) takename(buf, i, r, env);
    takeoptions(buf, i, f, r, pd);
    pd->genconstrs[kept++] = r;
  }
  model->updatecost += n;
  pd->numgenconstrs = kept;
}

// Called only when nothing was deleted, so flag index and list index still agree. makeroom has
// created the array by then.
void applyiisforce(Model *model, const PendingGenConstrs *buf, int nf) {
  int32_t *iis = model->iisgenconstrforce;
  for (int i = 0; i < nf; i++)
    if (buf->flags[i] & GCF_IISFORCE) iis[i] = buf->newiisforce ? buf->newiisforce[i] : -1;
  model->updatecost += nf;
}

// Runs after applyexisting, so new records follow the surviving ones. It allocates nothing and
// cannot fail.
void appendqueued(Model *model, PendingGenConstrs *buf) {
  ProblemData *pd = model->pdata;
  if (model->iisgenconstrforce)
    std::fill(model->iisgenconstrforce + pd->numgenconstrs, model->iisgenconstrforce + pd->numgenconstrs + buf->count,
              -1);
  for (int k = 0; k < buf->count; k++) {
    GenConstr *r = buf->queued[k];
    // The final position, which also makes the default name: with three constraints, one of them
    // deleted, the first unnamed addition becomes GC2. Sixteen bytes hold the longest such name.
    int index = pd->numgenconstrs;
    // The record was made with room for a default name.
    if (r->savedname && r->savedname[0] == '\0') std::snprintf(r->savedname, 16, "GC%d", index);
    countrecord(pd, r, 1);
    pd->genconstrs[index] = r;
    pd->numgenconstrs++;
    // The list owns the record now; the empty slot keeps the buffer from freeing it.
    buf->queued[k] = nullptr;
  }
  buf->count = 0;
}

// Calls f(var, essential) for every variable of a record; essential marks
// those the record cannot lose.
template <class F> void eachvar(const GenConstr *r, F f) {
  // Operands of MAX, MIN, AND, OR and NORM and the terms of an INDICATOR can go one by one. The
  // result variable, the binary variable and every variable inside an expression cannot.
  switch (r->type) {
    case GC_MAX:
    case GC_MIN:
    case GC_AND:
    case GC_OR:
    case GC_NORM:
      f(r->resvar, true);
      for (int i = 0; i < r->nvars; i++) f(r->vars[i], false);
      break;
    case GC_ABS:
      f(r->resvar, true);
      f(r->argvar, true);
      break;
    case GC_NL:
      f(r->resvar, true);
      for (int j = 0; j < r->nnodes; j++)
        if (r->opcode[j] == OP_VARIABLE) f(static_cast<int>(r->data[j]), true);
      break;
    case GC_INDICATOR:
      f(r->binvar, true);
      for (int i = 0; i < r->nvars; i++) f(r->ind[i], false);
      break;
    // PWL and the function kinds, which all have the form yvar = f(xvar).
    default:
      f(r->xvar, true);
      f(r->yvar, true);
      break;
  }
}

// dead is asked only about essential variables, and no more once one is lost.
template <class Dead> bool losesessential(const GenConstr *r, Dead dead) {
  bool lost = false;
  eachvar(r, [&](int j, bool essential) { lost = lost || (essential && dead(j)); });
  return lost;
}

// Sets the message and hands back the code, so that callers can return it directly.
int invalidafterdeletion(Model *model, int index) {
  setmodelerror(model, TVK_ERROR_MODEL_MODIFICATION, 0,
                "General constraint %d became invalid after removal of variable", index);
  return TVK_ERROR_MODEL_MODIFICATION;
}

// A negative index means no variable and stays -1 instead of reading before the start of map.
int mapvar(const int *map, int j) { return j < 0 ? -1 : map[j]; }

// Maps a variable list in place, dropping the deleted ones (and, in step,
// their values).
int maplist(const int *map, int n, int32_t *vars, double *vals) {
  // kept never passes i, so compacting in place is sound. With old column 2 deleted and 5 moved to
  // 4, {0, 2, 5} becomes {0, 4} and 2 is returned.
  int kept = 0;
  for (int i = 0; i < n; i++) {
    int j = mapvar(map, vars[i]);
    if (j < 0) continue;
    vars[kept] = j;
    if (vals) vals[kept] = vals[i];
    kept++;
  }
  return kept;
}

// Expects that no essential variable is deleted, which renumbergenconstrvars has checked;
// otherwise a negative column would end up in the record.
void renumberrecord(GenConstr *r, const int *map) {
  switch (r->type) {
    case GC_MAX:
    case GC_MIN:
    case GC_AND:
    case GC_OR:
    case GC_NORM:
      r->resvar = mapvar(map, r->resvar);
      r->nvars = maplist(map, r->nvars, r->vars, nullptr);
      break;
    case GC_ABS:
      r->resvar = mapvar(map, r->resvar);
      r->argvar = mapvar(map, r->argvar);
      break;
    case GC_NL:
      r->resvar = mapvar(map, r->resvar);
      for (int j = 0; j < r->nnodes; j++)
        if (r->opcode[j] == OP_VARIABLE) r->data[j] = mapvar(map, static_cast<int>(r->data[j]));
      break;
    case GC_INDICATOR:
      r->binvar = mapvar(map, r->binvar);
      // The coefficients move together with their columns, so the two arrays stay in step.
      r->nvars = maplist(map, r->nvars, r->ind, r->val);
      break;
    default:
      r->xvar = mapvar(map, r->xvar);
      r->yvar = mapvar(map, r->yvar);
      break;
  }
}

// Effective bounds at the coming update: a queued bound change, else the
// model's bound, else the bound the queued variable was added with.
void pendingbounds(Model *model, const PendingChanges *pc, int j, double *lb, double *ub) {
  const ProblemData *pd = model->pdata;
  int n = pd ? pd->numvars : 0;
  *lb = -1e30;
  *ub = 1e30;
  if (j < n) {
    currentbounds(model, j, lb, ub);
  } else if (pc->vars && j - n < pc->vars->count) {
    *lb = pc->vars->lb[j - n];
    *ub = pc->vars->ub[j - n];
  }
  // A queued change overrides either source, each side on its own: bounds [0, 10] with only newub
  // set to 5 give [0, 5].
  if (pc->bounds && j < pc->numvars) {
    if (pc->bounds->newlb[j] != UNCHANGED_LB) *lb = pc->bounds->newlb[j];
    if (pc->bounds->newub[j] != UNCHANGED_UB) *ub = pc->bounds->newub[j];
  }
}

// The flag array is consulted only while PC_VARFLAGS is set. Columns outside it, such as -1, count
// as not deleted.
bool deletedvar(const PendingChanges *pc, int j) {
  return (pc->flags & PC_VARFLAGS) && pc->varflags && j >= 0 && j < pc->numvars && (pc->varflags[j] & VF_DELETE);
}

}  // namespace

int opengenconstrflags(Model *model, PendingGenConstrs **out) {
  Env *env = model->env;
  int rc = openpendingchanges(model);
  if (rc) return rc;
  PendingChanges *pc = model->pending;
  // Zeroed memory makes the queue empty and the optional value arrays null, which the apply steps
  // read as nothing queued.
  if (!pc->genconstrs && !(pc->genconstrs = envzalloc<PendingGenConstrs>(env, 1))) return TVK_ERROR_OUT_OF_MEMORY;
  PendingGenConstrs *q = pc->genconstrs;
  // Made once and then kept, so bits from earlier calls survive. nflags stays at the list length
  // of that moment.
  if (!q->flags) {
    int n = model->pdata ? model->pdata->numgenconstrs : 0;
    // One word even for an empty list, so that flags is non-null once it has been opened.
    if (!(q->flags = envzalloc<int32_t>(env, static_cast<size_t>(std::max(n, 1))))) return TVK_ERROR_OUT_OF_MEMORY;
    q->nflags = n;
  }
  *out = q;
  return 0;
}

int delgenconstrsinternal(Model *model, int count, const int *list) {
  // Zero and counts below -1 are accepted and do nothing, without opening a pending record.
  if (count == 0 || count < -1) return 0;
  if (count > 0 && !list) return TVK_ERROR_NULL_ARGUMENT;
  PendingGenConstrs *q = nullptr;
  int rc = opengenconstrflags(model, &q);
  if (rc) return rc;
  int n = q->nflags;
  if (count == -1) {
    for (int i = 0; i < n; i++) q->flags[i] |= GCF_DELETE;
    return 0;
  }
  for (int k = 0; k < count; k++) {
    if (list[k] < 0 || list[k] >= n) return TVK_ERROR_INDEX_OUT_OF_RANGE;
    // Assigned and not or-ed: other queued changes of this constraint are dropped. A replaced name
    // stays in newnames until the buffer is cleared.
    q->flags[list[k]] = GCF_DELETE;
  }
  return 0;
}

void pendinggenconstrstate(const PendingGenConstrs *buf, int *structural, int *names) {
  *structural = *names = 0;
  if (!buf) return;
  if (buf->count > 0) *structural = 1;
  for (int i = 0; buf->flags && i < buf->nflags; i++) {
    // One word can set both results: 0x9, deletion plus name, is structural and a name change.
    if (buf->flags[i] & ~GCF_NAME) *structural = 1;
    if (buf->flags[i] & GCF_NAME) *names = 1;
  }
}

namespace {

// Flags of the existing constraints: how many, how many go, and whether
// IIS force values come.
struct GcPlan {
  int nf = 0, deleted = 0;
  bool iisflag = false;
};

GcPlan plangenconstrs(const ProblemData *pd, const PendingGenConstrs *buf) {
  GcPlan p;
  int n = pd->numgenconstrs;
  // Limits the pass to indices that both the list and the flag array have.
  p.nf = buf->flags && n > 0 ? std::min(n, buf->nflags) : 0;
  for (int i = 0; i < p.nf; i++) {
    // Deletion takes precedence, so an IIS force value for a deleted constraint does not count.
    if (buf->flags[i] & GCF_DELETE)
      p.deleted++;
    else if (buf->flags[i] & GCF_IISFORCE)
      p.iisflag = true;
  }
  return p;
}

}  // namespace

// Makes the same plan as applypendinggenconstrs, so the room fits only if the buffer and the list
// do not change in between.
int reservegenconstrs(Model *model, const PendingGenConstrs *buf) {
  ProblemData *pd = model->pdata;
  if (!buf || !pd) return 0;
  GcPlan p = plangenconstrs(pd, buf);
  return makeroom(model, buf, p.deleted, p.iisflag);
}

int applypendinggenconstrs(Model *model, PendingGenConstrs *buf, bool reserved) {
  if (!buf) return 0;
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  if (!pd) return TVK_ERROR_DATA_NOT_AVAILABLE;
  GcPlan p = plangenconstrs(pd, buf);
  int nf = p.nf, deleted = p.deleted;
  bool iisflag = p.iisflag;
  // The re-check and the allocation are the only steps that can fail, and both come before the
  // first change to a record.
  int rc = recheckqueuedpwl(model, buf);
  if (!rc && !reserved) rc = makeroom(model, buf, deleted, iisflag);
  if (rc) return rc;
  if (nf > 0) applyexisting(model, buf, nf);
  // Deletions shift the indices, so the stored force values would belong to the wrong constraints;
  // they are dropped, including any queued in this update.
  if (deleted > 0)
    envfreep(env, &model->iisgenconstrforce);
  else if (iisflag)
    applyiisforce(model, buf, nf);
  if (buf->count > 0) appendqueued(model, buf);
  // An empty list holds no array, and its counters restart from zero.
  if (pd->numgenconstrs == 0) {
    envfreep(env, &pd->genconstrs);
    zerocounters(pd);
  }
  clearpendinggenconstrs(env, buf);
  return 0;
}

// rest records whether anything but names is waiting. If so, the buffer is kept for the full
// update; if not, it is emptied.
void applypendinggenconstrnames(Model *model, PendingGenConstrs *buf) {
  if (!buf) return;
  ProblemData *pd = model->pdata;
  int n = pd && buf->flags ? std::min(pd->numgenconstrs, buf->nflags) : 0;
  bool rest = buf->count > 0;
  for (int i = 0; i < n; i++) {
    if (buf->flags[i] & GCF_NAME) {
      takename(buf, i, pd->genconstrs[i], model->env);
      // Without this the name would still be reported as pending afterwards.
      buf->flags[i] &= ~GCF_NAME;
    }
    if (buf->flags[i]) rest = true;
  }
  if (!rest) clearpendinggenconstrs(model->env, buf);
}

void clearpendinggenconstrs(Env *env, PendingGenConstrs *buf) {
  if (!buf) return;
  for (int k = 0; k < buf->count; k++) freegenconstr(env, &buf->queued[k]);
  envfreep(env, &buf->queued);
  buf->capacity = buf->count = 0;
  // Names already taken over by records are null here, so only the unused ones are released. The
  // loop needs nflags, which is therefore reset last.
  if (buf->newnames)
    for (int i = 0; i < buf->nflags; i++) envfree(env, buf->newnames[i]);
  envfreep(env, &buf->newnames);
  envfreep(env, &buf->flags);
  envfreep(env, &buf->newfuncpieces);
  envfreep(env, &buf->newfuncpieceerror);
  envfreep(env, &buf->newfuncpiecelength);
  envfreep(env, &buf->newfuncpieceratio);
  envfreep(env, &buf->newfuncnonlinear);
  envfreep(env, &buf->newiisforce);
  buf->nflags = 0;
}

void freependinggenconstrs(Env *env, PendingGenConstrs **pbuf) {
  if (!pbuf || !*pbuf) return;
  clearpendinggenconstrs(env, *pbuf);
  envfreep(env, pbuf);
}

// Tests the list as it stands, so the index in the message is the current one. map must be
// non-null unless the list is empty.
int checkgenconstrvarmap(Model *model, const int *map) {
  const ProblemData *pd = model->pdata;
  if (!pd) return 0;
  auto dead = [map](int j) { return mapvar(map, j) < 0; };
  for (int i = 0; i < pd->numgenconstrs; i++)
    if (losesessential(pd->genconstrs[i], dead)) return invalidafterdeletion(model, i);
  return 0;
}

int renumbergenconstrvars(Model *model, const int *map) {
  ProblemData *pd = model->pdata;
  // With no constraints there is nothing to map, so a null map is accepted.
  if (!pd || pd->numgenconstrs == 0) return 0;
  if (!map) return TVK_ERROR_NULL_ARGUMENT;
  // Checked before any record changes, so that a failure leaves them all
  // as they were.
  int rc = checkgenconstrvarmap(model, map);
  if (rc) return rc;
  for (int i = 0; i < pd->numgenconstrs; i++) renumberrecord(pd->genconstrs[i], map);
  return 0;
}

int checkpendinggenconstrs(Model *model) {
  const PendingChanges *pc = model->pending;
  const ProblemData *pd = model->pdata;
  // Without an open pending record there is nothing to check.
  if (!pc || !(pc->flags & PC_OPEN) || !pd) return 0;
  const PendingGenConstrs *buf = pc->genconstrs;
  int queued = buf ? buf->count : 0;
  for (int k = 0; k < queued; k++) {
    const GenConstr *r = buf->queued[k];
    if (r->type != GC_PWL) continue;
    double lb, ub;
    pendingbounds(model, pc, r->xvar, &lb, &ub);
    int rc = pwlrecheck(model->env, r, lb, ub);
    if (rc) return rc;
  }
  // From here on only deleted variables matter, and without variable flags there are none.
  if (!(pc->flags & PC_VARFLAGS)) return 0;
  // No renumbering map is used here; the deletion flags answer the same question.
  auto dead = [pc](int j) { return deletedvar(pc, j); };
  // Indices as the list will have them once deletions and additions of
  // general constraints are applied.
  int index = 0;
  for (int i = 0; i < pd->numgenconstrs; i++) {
    bool goes = buf && buf->flags && i < buf->nflags && (buf->flags[i] & GCF_DELETE);
    // A constraint deleted in the same update may lose its variables freely and takes no index.
    if (goes) continue;
    if (losesessential(pd->genconstrs[i], dead)) return invalidafterdeletion(model, index);
    index++;
  }
  // Queued records continue the numbering: with four constraints, one of them deleted, the first
  // queued one is reported as 3.
  for (int k = 0; k < queued; k++, index++)
    if (losesessential(buf->queued[k], dead)) return invalidafterdeletion(model, index);
  return 0;
}

// Safe to repeat, since the array pointer is released and the count goes back to 0.
void freeallgenconstrs(Env *env, ProblemData *pd) {
  if (!pd) return;
  for (int i = 0; pd->genconstrs && i < pd->numgenconstrs; i++) freegenconstr(env, &pd->genconstrs[i]);
  envfreep(env, &pd->genconstrs);
  zerocounters(pd);
}

// Copies the counters countrecord maintains instead of walking the list. Null problem data gives
// zeros and success.
int getgenconstrkinds(Env *, const ProblemData *pd, GenConstrKinds *out) {
  *out = GenConstrKinds{};
  if (!pd) return 0;
  out->func = pd->numfuncgenconstrs;
  out->norm2 = pd->numnorm2genconstrs;
  out->funcnl1 = pd->numfuncnl1;
  out->funcnldefault = pd->numfuncnldefault;
  out->nl = pd->numnlgenconstrs;
  return 0;
}

}  // namespace tvk
