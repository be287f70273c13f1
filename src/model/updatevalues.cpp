// The steps of the model update that change values in place: right-hand
// sides, senses, the objective, types, bounds, coefficients, quadratic
// terms, kept per-element arrays and MIP starts; the bound-only update that
// keeps the LP working record; the basis carry-over; and the direct
// replacement of bounds and objective.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "factor/factor.h"
#include "lp/lp.h"
#include "lp/lpbasis.h"
#include "lp/lpwork.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "model/get.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/update.h"
#include "model/updatework.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "runtime/malloc.h"
#include "solve/multiobjupdate.h"
#include "torvek_c.h"
#include "tune/tune.h"

namespace tvk {

namespace {

// Leaves a zero untouched, so that flipping signs never turns 0.0 into -0.0 in the stored data.
void negatezero(double &x) {
  if (x != 0.0) x = -x;
}

// A null flag array reads as no flag set, which lets callers pass the result of varflags or
// constrflags without a test.
bool has(const int32_t *flags, int i, int32_t bit) { return flags && (flags[i] & bit); }

// The array counts only when the record's PC_VARFLAGS bit is set. Without it the result is null,
// and the steps below take that as nothing queued per variable.
const int32_t *varflags(const PendingChanges *pc) { return (pc->flags & PC_VARFLAGS) ? pc->varflags : nullptr; }
const int32_t *constrflags(const PendingChanges *pc) {
  return (pc->flags & PC_CONSTRFLAGS) ? pc->constrflags : nullptr;
}

// The flag array and the problem data may cover different numbers of variables. Looping to the
// smaller count keeps the index inside both.
int nvarflags(const Model *model) { return std::min(model->pending->numvars, model->pdata->numvars); }
int nconstrflags(const Model *model) { return std::min(model->pending->numconstrs, model->pdata->numconstrs); }

// Allocates and fills at least one element even for n = 0, so a null result here means an
// allocation failure and not an empty array.
template <class T> T *makefilled(Env *env, int64_t n, T fill) {
  T *p = envalloc<T>(env, static_cast<size_t>(n > 0 ? n : 1));
  if (p) std::fill(p, p + (n > 0 ? n : 1), fill);
  return p;
}

// A kept per-element array of the model with its queue and default.
struct KeptArray {
  // The member pointers name the model's array and its queue, so makekept and applyattrarrays can
  // treat all integer arrays in one loop.
  bool isvar;
  int32_t bit;
  int32_t *Model::*ints;
  int32_t *PendingChanges::*queuedints;
  int32_t intdefault;
};

// The last column is the value of elements nobody has set: makekept fills a new array with it, and
// only flagged elements are overwritten later. An entry added here also needs its count in
// flagcount.
const KeptArray keptints[] = {
    {true, VF_BRANCHPRI, &Model::branchpriority, &PendingChanges::branchpri, 0},
    {false, CF_LAZY, &Model::lazy, &PendingChanges::lazy, 0},
    {true, VF_HINTPRI, &Model::varhintpri, &PendingChanges::hintpri, 0},
    {true, VF_PARTITION, &Model::partition, &PendingChanges::partition, -1},
    {true, VF_POOLIGNORE, &Model::poolignore, &PendingChanges::poolignore, 0},
    {true, VF_IISLBFORCE, &Model::iislbforce, &PendingChanges::iislbforce, -1},
    {true, VF_IISUBFORCE, &Model::iisubforce, &PendingChanges::iisubforce, -1},
    {false, CF_IISFORCE, &Model::iisconstrforce, &PendingChanges::iisconstrforce, -1},
};

// Number of queued changes for one kept array. A variable bit without a case gives 0, which makes
// both makekept and applyattrarrays skip that array. For constraints, any bit other than CF_LAZY
// takes the ciis count.
int flagcount(const UpdateCounts &c, int32_t bit, bool isvar) {
  if (!isvar) return bit == CF_LAZY ? c.clazy : c.ciis;
  switch (bit) {
    case VF_BRANCHPRI: return c.vbranch;
    case VF_HINTPRI: return c.vhintpri;
    case VF_PARTITION: return c.vpart;
    case VF_POOLIGNORE: return c.vpool;
    case VF_IISLBFORCE: return c.viislb;
    case VF_IISUBFORCE: return c.viisub;
    default: return 0;
  }
}

// Arrays of deleted elements' kind are dropped by the update, and their
// queued values ignored.
bool keptdropped(const UpdateCounts &c, bool isvar) { return isvar ? c.vdel > 0 : (c.cdel > 0 || c.cexcl > 0); }

// Creates the arrays that the queue needs and the model lacks, so that applyattrarrays has nothing
// left to allocate. They get the full capacity and not the current count, so columns or rows
// appended within it already hold the default. Arrays made before a failure stay on the model and
// hold only defaults.
int makekept(Model *model, const UpdateWork *w) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  for (const KeptArray &a : keptints) {
    if (!flagcount(w->c, a.bit, a.isvar) || keptdropped(w->c, a.isvar) || model->*a.ints) continue;
    model->*a.ints = makefilled<int32_t>(env, a.isvar ? varcapacity(pd) : constrcapacity(pd), a.intdefault);
    if (!(model->*a.ints)) return TVK_ERROR_OUT_OF_MEMORY;
  }
  // The hint values are doubles and so stand outside the keptints table, but they follow the same
  // rule: no array when variables are being deleted.
  if (w->c.vhintval && !w->c.vdel && !model->varhintval) {
    model->varhintval = makefilled<double>(env, varcapacity(pd), WS_UNDEFINED);
    if (!model->varhintval) return TVK_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Stretches the queued start vectors to the final variable count, then prepares a larger pointer
// table only if the queue holds more starts than the model. With 2 starts on the model and 5
// queued, slots 2 to 4 get new vectors here, while slots 0 and 1 stay null until applymipstarts
// moves the old vectors in.
int reservestarts(Model *model, UpdateWork *w) {
  Env *env = model->env;
  PendingStarts *s = model->pending->starts;
  if (!s) return 0;
  if (s->length < w->nfinal) {
    int rc = extendpendingstarts(env, s->vectors, &s->length, s->count, s->length, w->nfinal);
    if (rc) return rc;
  }
  if (s->count <= model->nmipstarts) return 0;
  w->nstarts = s->count;
  w->starts = envzalloc<double *>(env, static_cast<size_t>(s->count));
  if (!w->starts) return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = model->nmipstarts; i < s->count; i++)
    if (!(w->starts[i] = makefilled<double>(env, varcapacity(model->pdata), WS_UNDEFINED)))
      return TVK_ERROR_OUT_OF_MEMORY;
  return 0;
}

// Coefficient changes in the order they are applied: by column, then row;
// of a pair queued more than once only the last one stays.
void ordercoefs(const PendingTriplets *t, int64_t *order, int64_t *kept) {
  int64_t k = t->count;
  for (int64_t i = 0; i < k; i++) order[i] = i;
  // std::sort is not stable, so equal pairs are ordered by queue position explicitly. Otherwise
  // the entry that survives below need not be the one queued last.
  std::sort(order, order + k, [t](int64_t a, int64_t b) {
    if (t->first[a] != t->first[b]) return t->first[a] < t->first[b];
    if (t->second[a] != t->second[b]) return t->second[a] < t->second[b];
    return a < b;
  });
  // Compacts in place: out never passes i, so no position still to be read is overwritten. For the
  // queue (column 2, row 1) = 5, (0, 3) = 1, (2, 1) = 7 the sorted order is 1, 0, 2, and positions
  // 1 and 2 are kept, which drops the value 5.
  int64_t out = 0;
  for (int64_t i = 0; i < k; i++) {
    bool last = i + 1 == k || t->first[order[i + 1]] != t->first[order[i]] ||
                t->second[order[i + 1]] != t->second[order[i]];
    if (last) order[out++] = order[i];
  }
  *kept = out;
}

// True when some kept change may add an entry: its coefficient is not in
// the current matrix (or its row or column is still queued).
bool mayinsert(const ProblemData *pd, const PendingTriplets *t, const int64_t *order, int64_t kept, int64_t *rowpos) {
  // rowpos must hold -1 everywhere on entry and does so again on return. For one column at a time
  // it maps a row to the position of its entry, which makes each lookup a single read.
  bool insert = false;
  for (int64_t g = 0; g < kept && !insert;) {
    int j = t->first[order[g]];
    int64_t end = g;
    while (end < kept && t->first[order[end]] == j) end++;
    // Such a column has no entries to look in yet. The return leaves rowpos restored, since the
    // columns before it have been undone and this one was never entered.
    if (j >= pd->numvars) return true;
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) rowpos[pd->vind[e]] = e;
    for (int64_t x = g; x < end; x++) {
      int i = t->second[order[x]];
      // Any nonzero value counts here, even one that markcoefs later drops as smaller than
      // TORV_PAR_ZERO. The larger arrays may therefore be reserved and then stay unused.
      if (i >= pd->numconstrs || rowpos[i] < 0) insert = insert || t->val[order[x]] != 0.0;
    }
    // Undoing just this column's entries costs its length and not a sweep over all rows.
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) rowpos[pd->vind[e]] = -1;
    g = end;
  }
  return insert;
}

// Sorts the queue and decides whether the matrix may need new arrays. If no change can insert,
// newind and newval stay null and applycoefs works in the existing arrays.
int reservecoefs(Model *model, UpdateWork *w) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  const PendingTriplets *t = model->pending->coefs;
  if (!t || t->count <= 0) return 0;
  w->corder = envalloc<int64_t>(env, static_cast<size_t>(t->count));
  w->rowpos = makefilled<int64_t>(env, w->mfinal, -1);
  if (!w->corder || !w->rowpos) return TVK_ERROR_OUT_OF_MEMORY;
  ordercoefs(t, w->corder, &w->ckept);
  if (!mayinsert(pd, t, w->corder, w->ckept, w->rowpos)) return 0;
  // Takes the larger of the present capacity and the final count plus 1024 spare entries. With
  // nzfinal = 4500, a capacity of 5000 grows to 5524, while one of 6000 is kept.
  w->newcap = pd->nzcap > w->nzfinal + 1024 ? pd->nzcap : w->nzfinal + 1024;
  w->newind = envalloc<int32_t>(env, static_cast<size_t>(w->newcap));
  w->newval = envalloc<double>(env, static_cast<size_t>(w->newcap));
  return w->newind && w->newval ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

// Reserves for the worst case, in which no queued term meets a stored one and the result has
// stored + k entries. The limit below keeps that count within the 32-bit positions used by the
// merge.
int reserveqterms(Model *model, UpdateWork *w) {
  Env *env = model->env;
  const PendingTriplets *t = model->pending->qterms;
  if (!t || t->count <= 0) return 0;
  int64_t n = int64_t{w->nfinal} + 1;
  int64_t k = t->count, stored = model->pdata->numqnz;
  w->qcap = stored + k;
  if (w->qcap > 2000000000) return TVK_ERROR_OUT_OF_MEMORY;
  size_t out = static_cast<size_t>(w->qcap);
  // One block for two position arrays, the queued terms' first and the stored entries' after it.
  // qfirst is likewise split in two by applyqterms, and qperm holds both permutations.
  w->qbegin = envzalloc<int32_t>(env, static_cast<size_t>(2 * n + 2));
  w->qperm = envalloc<int32_t>(env, out);
  w->qacc = envzalloc<double>(env, static_cast<size_t>(n));
  w->qfirst = makefilled<int32_t>(env, 2 * n, -1);
  w->qrowout = envalloc<int32_t>(env, out);
  w->qcolout = envalloc<int32_t>(env, out);
  w->qvalout = envalloc<double>(env, out);
  bool ok = w->qbegin && w->qperm && w->qacc && w->qfirst && w->qrowout && w->qcolout && w->qvalout;
  return ok ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

}  // namespace

// Makes all the room the value steps use, before any of them runs. It stops at the first error,
// and whatever was built by then stays attached to the model, its queue or w.
int reservevalues(Model *model, UpdateWork *w) {
  int rc = makekept(model, w);
  if (!rc) rc = reservestarts(model, w);
  if (!rc) rc = reservecoefs(model, w);
  if (!rc) rc = reserveqterms(model, w);
  // Marks are made only when a sense change is counted. applysenses returns at once if they are
  // missing.
  if (!rc && w->c.csense > 0) {
    w->flipmarks = envzalloc<char>(model->env, static_cast<size_t>(w->mfinal > 0 ? w->mfinal : 1));
    if (!w->flipmarks) rc = TVK_ERROR_OUT_OF_MEMORY;
  }
  return rc;
}

namespace {

// A row activity vector can be used again if it has the form boundonlyupdate leaves behind: values
// present, count -1 and a recorded length that covers all m rows.
bool rowactreusable(const WarmStart *ws, int m) {
  return ws && ws->rowact && ws->rowact->count == -1 && ws->rowact->val && std::abs(ws->rowlen) >= m;
}

bool carriesstart(const Model *model) {
  return model->pending->pwl || model->pdata->pwlstate > 0;
}

}  // namespace

// Reserves the arrays carryoverbasis fills. Without a basis in the LP record or the warm start
// nothing is made, and the null cobasis later tells carryoverbasis to do nothing.
int reservebasis(Model *model, UpdateWork *w) {
  Env *env = model->env;
  const WarmStart *ws = model->warmstart;
  bool lpbasis = haslpbasis(model) != 0;
  bool wsbasis = haswarmbasis(model) != 0;
  if (!lpbasis && !wsbasis) return 0;
  // One slot for each variable and each constraint after the additions, the largest index space
  // the carried basis can need. Deletions only make it shorter.
  w->colen = int64_t{w->nfinal} + w->mfinal;
  size_t len = static_cast<size_t>(w->colen) + 1;
  w->cobasis = envalloc<int32_t>(env, len);
  if (!w->cobasis) return TVK_ERROR_OUT_OF_MEMORY;
  bool norms = (lpbasis && lpdualnormkind(model) == 2) || (ws && ws->dualnorms);
  // conorms becomes the model's array in the end, while normbuf only receives the norms read from
  // the LP record. costart and startbuf share the work in the same way.
  if (norms && (!(w->conorms = envalloc<double>(env, len)) || !(w->normbuf = envalloc<double>(env, len))))
    return TVK_ERROR_OUT_OF_MEMORY;
  if (carriesstart(model) &&
      (!(w->costart = envalloc<double>(env, len)) || !(w->startbuf = envalloc<double>(env, len))))
    return TVK_ERROR_OUT_OF_MEMORY;
  if ((!ws || w->c.mode1adds) && !w->spare && !(w->spare = envzalloc<WarmStart>(env, 1)))
    return TVK_ERROR_OUT_OF_MEMORY;
  // Only a bound change on top of an LP basis needs row activities, and a vector left by an
  // earlier bound-only update saves the allocation.
  if (lpbasis && !w->c.mode1adds && (w->c.nlb || w->c.nub) && !w->isqp && !rowactreusable(ws, w->m0)) {
    w->rowact = envzalloc<double>(env, static_cast<size_t>(w->m0 > 0 ? w->m0 : 1));
    if (!w->rowact) return TVK_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// ---- In-place steps ------------------------------------------------------

void applyrhs(Model *model) {
  PendingChanges *pc = model->pending;
  ProblemData *pd = model->pdata;
  const int32_t *flags = constrflags(pc);
  if (!flags) return;
  double inf = model->env->TORV_PAR_INFBOUND;
  bool any = false;
  int m = nconstrflags(model);
  for (int i = 0; i < m; i++) {
    if (!(flags[i] & CF_RHS)) continue;
    double v = pc->rhs[i];
    // Only finite values are scaled, so that an infinite right-hand side stays infinite.
    if (pd->rowscale && std::fabs(v) < inf) v *= pd->rowscale[i];
    // Rows with sense '>' are stored negated. A queued 4 on such a row with row scale 0.5 is
    // stored as -2. The sense used is the stored one, so a sense change applied afterwards negates
    // the value once more where needed.
    if (pd->sense[i] == '>') negatezero(v);
    pd->rhs[i] = v;
    any = true;
  }
  // Rows held in the dynamic-row set were built from the old right-hand sides, so the set is
  // marked stale once if any value was written.
  if (any && pd->dynrows) staledynrows(pd);
  model->updatecost += m;
}

void applysenses(Model *model, UpdateWork *w) {
  PendingChanges *pc = model->pending;
  ProblemData *pd = model->pdata;
  const int32_t *flags = constrflags(pc);
  if (!flags || !w->flipmarks) return;
  int m = nconstrflags(model);
  std::memset(w->flipmarks, 0, static_cast<size_t>(pd->numconstrs > 0 ? pd->numconstrs : 1));
  bool flipped = false, greater = false;
  for (int i = 0; i < m; i++) {
    if (!(flags[i] & CF_SENSE)) continue;
    char before = pd->sense[i], after = pc->sense[i];
    // Only a move into or out of '>' changes the stored sign. From '<' to '=' the row is just
    // relabelled, while from '<' to '>' a right-hand side of 5 becomes -5 and the row's entries
    // are negated in the sweep below.
    if ((before == '>') != (after == '>')) {
      w->flipmarks[i] = 1;
      negatezero(pd->rhs[i]);
      flipped = true;
    }
    greater = greater || after == '>';
    pd->sense[i] = after;
  }
  if (greater && pd->gtmarker == 0) pd->gtmarker = 1;
  model->updatecost += m;
  if (!flipped) return;
  // One sweep over the matrix negates every entry of a flipped row.
  for (int j = 0; j < pd->numvars; j++)
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++)
      if (w->flipmarks[pd->vind[e]]) negatezero(pd->vval[e]);
  model->updatecost += static_cast<double>(pd->numnz);
  if (pd->dynrows) staledynrows(pd);
}

void applymodelsense(Model *model) {
  PendingChanges *pc = model->pending;
  ProblemData *pd = model->pdata;
  // A queued sense of 0 stands for no change. The objective is stored multiplied by the model
  // sense, so switching it means negating the constant, the linear and the quadratic coefficients
  // together. Doing only some of them would mix two orientations.
  if (pc->newsense == 0 || pc->newsense == pd->modelsense) return;
  pd->modelsense = -pd->modelsense;
  negatezero(pd->objcon);
  for (int j = 0; j < pd->numvars; j++) negatezero(pd->obj[j]);
  for (int t = 0; t < pd->numqnz; t++) negatezero(pd->qval[t]);
  model->updatecost += pd->numvars + pd->numqnz;
}

// Converts a user coefficient to its stored form. With model sense -1, a flipped column, column
// scale 2 and objective scale 1, a user value of 3 becomes -3, then 3, then 6.
double storedobjcoef(const ProblemData *pd, int j, double user) {
  double v = user * pd->modelsense;
  if (flippedcolumn(pd, j)) negatezero(v);
  if (pd->colscale) v *= pd->objscale * pd->colscale[j];
  return v;
}

void setobjconstant(Model *model, double user) {
  ProblemData *pd = model->pdata;
  pd->objcon = pd->modelsense * user + pd->objoffset;
  // The LP working record has its own copy of the constant, which has to follow or its objective
  // values would be off by the difference.
  if (model->lpwork) model->lpwork->objconst = pd->objcon;
}

int applyobj(Model *model) {
  PendingChanges *pc = model->pending;
  ProblemData *pd = model->pdata;
  const int32_t *flags = varflags(pc);
  if (!flags) return 0;
  int n = nvarflags(model);
  bool any = false;
  for (int j = 0; j < n; j++) {
    if (!(flags[j] & VF_OBJ)) continue;
    pd->obj[j] = storedobjcoef(pd, j, pc->obj[j]);
    any = true;
  }
  model->updatecost += n;
  // With several objectives, the one just written to the problem data also has to be passed on by
  // setobjnzero, whose error code becomes the result of this step.
  return any && pd->numobj > 1 ? setobjnzero(model) : 0;
}

int applyobjcon(Model *model) {
  PendingChanges *pc = model->pending;
  ProblemData *pd = model->pdata;
  // 1e100 marks that no constant is queued, so 0 remains a value that can be set.
  if (pc->newobjcon == 1e100) return 0;
  double v = pc->newobjcon;
  setobjconstant(model, v);
  Env *env = model->env;
  if (pd->numobj > 1 && env->ObjNumber < pd->numobj) return setobjnconstant(model, env->ObjNumber, v);
  return 0;
}

void applydropq(Model *model) {
  ProblemData *pd = model->pdata;
  // Has to run before applyqterms: afterwards it would also free the terms that step has just
  // merged in.
  if (!model->pending->dropq) return;
  Env *env = model->env;
  envfreep(env, &pd->qrow);
  envfreep(env, &pd->qcol);
  envfreep(env, &pd->qval);
  pd->numqnz = 0;
  pd->qcap = 0;
  pd->quadclass = 0;
  pd->objbounded = -1;
}

void applytypes(Model *model) {
  PendingChanges *pc = model->pending;
  ProblemData *pd = model->pdata;
  const int32_t *flags = varflags(pc);
  if (!flags || !pd->vtype) return;
  int n = nvarflags(model);
  for (int j = 0; j < n; j++)
    if (flags[j] & VF_TYPE) pd->vtype[j] = pc->vtype[j];
  model->updatecost += n;
}

namespace {

// One queued bound in user terms, written into the stored (scaled,
// possibly flipped) column.
void setbound(ProblemData *pd, int j, double v, bool lower, double inf) {
  // Bounds are divided by the column scale, whereas objective coefficients are multiplied by it.
  // With scale 4 a user bound of 8 is stored as 2. Values of 1e30 or more count as infinite and
  // stay as they are.
  if (pd->colscale && std::fabs(v) < 1e30) v /= pd->colscale[j];
  // The old orientation has to be taken before the state and bounds are overwritten, because it
  // tells how to read them: a flipped column stores its upper bound negated as the lower one and
  // the reverse.
  bool wasflipped = flippedcolumn(pd, j);
  double lb = wasflipped ? -pd->ub[j] : pd->lb[j];
  double ub = wasflipped ? -pd->lb[j] : pd->ub[j];
  int state = pd->boundstate[j];
  if (lower) {
    lb = v;
    // Bit 1 of the state means no finite lower bound and bit 2 no finite upper bound, both in user
    // orientation. Only the bit of the changed side is replaced.
    state = (state & ~1) | (v <= -inf ? 1 : 0);
  } else {
    ub = v;
    state = (state & ~2) | (v >= inf ? 2 : 0);
  }
  pd->boundstate[j] = static_cast<char>(state);
  // A column is stored flipped when only its upper bound is finite. Bounds of -inf and 5 are then
  // stored as -5 and inf, which gives the column a finite lower bound.
  bool flip = pd->colflipped == 1 && state == 1;
  pd->lb[j] = flip ? -ub : lb;
  pd->ub[j] = flip ? -lb : ub;
  if (flip == wasflipped) return;
  // The column changes orientation: its objective and entries follow.
  negatezero(pd->obj[j]);
  for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) negatezero(pd->vval[e]);
  if (flip) pd->colflipped = 1;
}

}  // namespace

void applybounds(Model *model) {
  PendingBounds *b = model->pending->bounds;
  if (!b) return;
  ProblemData *pd = model->pdata;
  double inf = model->env->TORV_PAR_INFBOUND;
  // A column may have both bounds queued. The result does not depend on the order, since setbound
  // works out the orientation anew each time: going from [0, 5] to free, the first call may flip
  // the column and the second turns it back.
  for (int k = 0; k < b->nlb; k++) {
    int j = b->lbind[k];
    setbound(pd, j, b->newlb[j], true, inf);
    // The used slot returns to its empty marker and the counts are cleared at the end, so the
    // queue can be filled again without carrying old bounds along.
    b->newlb[j] = -1e101;
  }
  for (int k = 0; k < b->nub; k++) {
    int j = b->ubind[k];
    setbound(pd, j, b->newub[j], false, inf);
    b->newub[j] = 1e101;
  }
  model->updatecost += b->nlb + b->nub;
  b->nlb = b->nub = 0;
}

// ---- Coefficient changes -------------------------------------------------

namespace {

// Replacements and removals in place, column by column (a removed entry's
// row becomes -1); a change that is done or dropped gets row -1 in the
// queue, so that only insertions keep their row.
void markcoefs(ProblemData *pd, PendingTriplets *t, UpdateWork *w, double zero, int64_t *removed,
               int64_t *inserted) {
  const int64_t *order = w->corder;
  for (int64_t g = 0; g < w->ckept;) {
    int j = t->first[order[g]];
    int64_t end = g;
    while (end < w->ckept && t->first[order[end]] == j) end++;
    // These changes keep their row in the queue, but they have no column in the matrix to be
    // applied to.
    if (j < 0 || j >= pd->numvars) {
      g = end;
      continue;
    }
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) w->rowpos[pd->vind[e]] = e;
    for (int64_t x = g; x < end; x++) {
      int64_t c = order[x];
      int i = t->second[c];
      double v = t->val[c];
      int64_t at = i >= 0 && i < pd->numconstrs ? w->rowpos[i] : -1;
      // A value below the zero tolerance deletes the entry. The hole is closed later by
      // writecolumns, so positions recorded in rowpos stay valid for the rest of the column.
      if (at >= 0 && std::fabs(v) < zero) {
        pd->vind[at] = -1;
        // Must be reset here, because the clean-up after the loop skips entries whose row is
        // already -1 and would leave this position behind for the next column.
        w->rowpos[i] = -1;
        (*removed)++;
      } else if (at >= 0) {
        pd->vval[at] = pd->sense[i] == '>' ? -v : v;
      } else if (i >= 0 && i < pd->numconstrs && std::fabs(v) >= zero) {
        (*inserted)++;
        // Skips the marking below, so the change keeps its row and writecolumns can find it as an
        // insertion.
        continue;
      }
      t->second[c] = -1;
    }
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++)
      if (pd->vind[e] >= 0) w->rowpos[pd->vind[e]] = -1;
    g = end;
  }
}

// Writes the columns packed from the front, leaving out removed entries
// and, with fresh arrays, appending each column's insertions: in place
// entries only move towards the front.
int64_t writecolumns(ProblemData *pd, const PendingTriplets *t, const UpdateWork *w, int32_t *ind, double *val,
                     bool insert) {
  const int64_t *order = w->corder;
  int64_t pos = 0, x = 0;
  for (int j = 0; j < pd->numvars; j++) {
    // Start and length are read before vbeg[j] is overwritten with the new start, otherwise the
    // old entries of the column could not be found.
    int64_t b = pd->vbeg[j], len = pd->vlen[j];
    pd->vbeg[j] = pos;
    for (int64_t e = b; e < b + len; e++) {
      if (pd->vind[e] < 0) continue;
      ind[pos] = pd->vind[e];
      val[pos++] = pd->vval[e];
    }
    while (x < w->ckept && t->first[order[x]] < j) x++;
    // Insertions follow the surviving entries, so rows within a column are not sorted afterwards.
    // Changes already dealt with have row -1 and are skipped, and entries of '>' rows are stored
    // negated like the rest.
    for (; insert && x < w->ckept && t->first[order[x]] == j; x++) {
      int64_t c = order[x];
      int i = t->second[c];
      if (i < 0) continue;
      ind[pos] = i;
      val[pos++] = pd->sense[i] == '>' ? -t->val[c] : t->val[c];
    }
    pd->vlen[j] = static_cast<int32_t>(pos - pd->vbeg[j]);
  }
  // The extra entry marks the end of the last column. With columns of 3 and 2 entries and one
  // removed from the first, the starts become 0, 2 and 4.
  pd->vbeg[pd->numvars] = pos;
  return pos;
}

}  // namespace

void applycoefs(Model *model, UpdateWork *w) {
  PendingTriplets *t = model->pending->coefs;
  if (!t || t->count <= 0 || !w->corder) return;
  ProblemData *pd = model->pdata;
  int64_t removed = 0, inserted = 0;
  markcoefs(pd, t, w, model->env->TORV_PAR_ZERO, &removed, &inserted);
  model->updatecost += static_cast<double>(t->count);
  // Pure replacements were completed by markcoefs and leave the layout alone, so the columns need
  // no rewriting.
  if (inserted == 0 && removed == 0) return;
  bool rebuild = inserted > 0 && w->newind;
  pd->numnz = writecolumns(pd, t, w, rebuild ? w->newind : pd->vind, rebuild ? w->newval : pd->vval, rebuild);
  model->updatecost += static_cast<double>(pd->numnz);
  if (!rebuild) return;
  Env *env = model->env;
  envfree(env, pd->vind);
  envfree(env, pd->vval);
  pd->vind = w->newind;
  pd->vval = w->newval;
  pd->nzcap = w->newcap;
  // The model owns the arrays now. Clearing the pointers keeps the work record from holding them
  // as well.
  w->newind = nullptr;
  w->newval = nullptr;
}

// ---- Quadratic objective terms -------------------------------------------

namespace {

// Counting sort of count items by key (0 .. n-1): beg (n + 1 entries,
// zero on entry) gets each key's first position, perm the items in key order.
void bucket(int64_t count, const int32_t *key, int n, int32_t *beg, int32_t *perm) {
  // Counts are stored one place to the right so the prefix sum yields start positions. For keys 1,
  // 0, 1 with n = 2, beg becomes 0, 1, 3 and perm 1, 0, 2.
  for (int64_t x = 0; x < count; x++) beg[key[x] + 1]++;
  for (int r = 0; r < n; r++) beg[r + 1] += beg[r];
  for (int64_t x = 0; x < count; x++) perm[beg[key[x]]++] = static_cast<int32_t>(x);
  // Placing the items moved each start to the end of its group, which is the start of the next
  // one. Shifting by one place restores the starts.
  for (int r = n; r > 0; r--) beg[r] = beg[r - 1];
  beg[0] = 0;
}

}  // namespace

void applyqterms(Model *model, UpdateWork *w) {
  PendingTriplets *t = model->pending->qterms;
  if (!t || t->count <= 0 || !w->qbegin) return;
  ProblemData *pd = model->pdata;
  double zero = model->env->TORV_PAR_ZERO;
  int n = pd->numvars;
  int64_t k = t->count;
  // Queued terms and stored entries, each grouped by their smaller index.
  int32_t *qbeg = w->qbegin, *sbeg = w->qbegin + (n + 1);
  // Queued terms use the first k slots of the permutation block and stored entries the rest,
  // matching the size stored + k from reserveqterms.
  int32_t *qperm = w->qperm, *sperm = w->qperm + k;
  bucket(k, t->second, n, qbeg, qperm);
  bucket(pd->numqnz, pd->qrow, n, sbeg, sperm);
  int32_t *mark = w->qfirst;  // per column: touched in this row
  int32_t *touched = w->qfirst + n;
  int64_t out = 0;
  for (int r = 0; r < n; r++) {
    int nt = 0;
    auto add = [&](int col, double v) {
      if (mark[col] < 0) {
        mark[col] = 1;
        touched[nt++] = col;
      }
      w->qacc[col] += v;
    };
    for (int32_t x = sbeg[r]; x < sbeg[r + 1]; x++) add(pd->qcol[sperm[x]], pd->qval[sperm[x]]);
    // Queued terms are added to what is stored and do not replace it. They are doubled and take
    // the model sense: a queued 3 with sense -1 adds -6.
    for (int32_t x = qbeg[r]; x < qbeg[r + 1]; x++) add(t->first[qperm[x]], 2.0 * t->val[qperm[x]] * pd->modelsense);
    for (int i = 0; i < nt; i++) {
      int col = touched[i];
      double v = w->qacc[col];
      // Terms that cancel vanish from the result: a stored 4 and a queued -2 with model sense 1
      // sum to 0 and write no entry.
      if (std::fabs(v) > zero) {
        w->qrowout[out] = r;
        w->qcolout[out] = col;
        w->qvalout[out++] = v;
      }
      // Resetting only the touched columns leaves both work arrays ready for the next row without
      // a sweep over all n columns.
      w->qacc[col] = 0.0;
      mark[col] = -1;
    }
  }
  model->updatecost += static_cast<double>(pd->numqnz + k + n);
  Env *env = model->env;
  envfree(env, pd->qrow);
  envfree(env, pd->qcol);
  envfree(env, pd->qval);
  pd->qrow = w->qrowout;
  pd->qcol = w->qcolout;
  pd->qval = w->qvalout;
  w->qrowout = w->qcolout = nullptr;
  w->qvalout = nullptr;
  // The exact size; a refused shrink keeps the larger block.
  size_t keep = static_cast<size_t>(out > 0 ? out : 1);
  envresize(env, &pd->qrow, keep);
  envresize(env, &pd->qcol, keep);
  envresize(env, &pd->qval, keep);
  pd->numqnz = static_cast<int32_t>(out);
  pd->qcap = static_cast<int32_t>(out);
  // The stored class and boundedness of the objective were derived from the old terms, so both
  // return to the same values applydropq sets.
  pd->quadclass = 0;
  pd->objbounded = -1;
}

// ---- Kept per-element arrays and MIP starts ------------------------------

void applyattrarrays(Model *model, UpdateWork *w, int part) {
  PendingChanges *pc = model->pending;
  // Group 0: BranchPriority and Lazy; group 1: the hint, partition, pool
  // and IIS arrays, which follow the MIP starts.
  for (const KeptArray &a : keptints) {
    // Each array belongs to exactly one part, so calling this once with part 0 and once with part
    // 1 writes every array once. Arrays whose kind has deletions are passed over, as in makekept.
    bool first = a.bit == VF_BRANCHPRI || (!a.isvar && a.bit == CF_LAZY);
    if (first != (part == 0) || keptdropped(w->c, a.isvar) || !flagcount(w->c, a.bit, a.isvar)) continue;
    int32_t *dst = model->*a.ints;
    const int32_t *src = pc->*a.queuedints;
    const int32_t *flags = a.isvar ? varflags(pc) : constrflags(pc);
    int count = a.isvar ? nvarflags(model) : nconstrflags(model);
    if (!dst || !src || !flags) continue;
    for (int i = 0; i < count; i++)
      if (flags[i] & a.bit) dst[i] = src[i];
    model->updatecost += count;
  }
  if (part != 1 || !w->c.vhintval || w->c.vdel || !model->varhintval || !pc->hintval) return;
  const int32_t *flags = varflags(pc);
  int n = nvarflags(model);
  for (int j = 0; flags && j < n; j++)
    if (flags[j] & VF_HINTVAL) model->varhintval[j] = pc->hintval[j];
}

void applymipstarts(Model *model, UpdateWork *w) {
  PendingChanges *pc = model->pending;
  PendingStarts *s = pc->starts;
  if (!s) return;
  Env *env = model->env;
  int count = s->count;
  if (w->starts) {
    // The old vectors move into the larger table and keep their values. Only the old table is
    // freed, not the vectors it pointed to.
    for (int i = 0; i < model->nmipstarts; i++) w->starts[i] = model->mipstarts[i];
    envfree(env, model->mipstarts);
    model->mipstarts = w->starts;
    w->starts = nullptr;
    w->nstarts = 0;
  } else {
    // Reached when the queue has no more starts than the model, and frees the surplus. With 3
    // starts on the model and 1 in the queue, vectors 1 and 2 go.
    for (int i = count; i < model->nmipstarts; i++) envfreep(env, &model->mipstarts[i]);
  }
  model->nmipstarts = count;
  if (count == 0) envfreep(env, &model->mipstarts);
  int n = std::min(s->length, model->pdata->numvars);
  for (int i = 0; i < count; i++) {
    // Entries marked MIPSTART_NOCHANGE keep what the model has: the earlier value in an old start,
    // the undefined marker in a start created by reservestarts.
    const double *q = s->vectors[i];
    double *dst = model->mipstarts[i];
    for (int j = 0; q && j < n; j++)
      if (q[j] != MIPSTART_NOCHANGE) dst[j] = q[j];
  }
  model->updatecost += static_cast<double>(count) * n;
  freependingstarts(env, &pc->starts);
}

// ---- Bound-only update ---------------------------------------------------

void boundonlyupdate(Model *model, UpdateWork *w) {
  PendingBounds *b = model->pending->bounds;
  WarmStart *ws = model->warmstart;
  LpWork *lp = model->lpwork;
  // Without queued bounds, a warm start and an LP record this returns before touching anything,
  // and boundsdone stays as it was.
  if (!b || !ws || !lp) return;
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  int m = pd->numconstrs;
  if (w->rowact) {
    freesparsevec(env, &ws->rowact);
    ws->rowact = envzalloc<SparseVec>(env, 1);
    if (!ws->rowact) {
      // Nothing is lost: the vector only speeds up the next solve.
      envfreep(env, &w->rowact);
    } else {
      // The zeroed vector prepared by reservebasis passes to the warm start. It collects the
      // activity changes caused by the moved bounds.
      ws->rowact->val = w->rowact;
      w->rowact = nullptr;
    }
  }
  double *act = ws->rowact ? ws->rowact->val : nullptr;
  double inf = env->TORV_PAR_INFBOUND, zero = env->TORV_PAR_ZERO;
  auto one = [&](int j, double v, bool lower) {
    bool flipped = flippedcolumn(pd, j);
    // For a flipped column the user's lower bound is the stored upper bound with the opposite
    // sign: a new user upper bound of 5 becomes a stored lower bound of -5.
    if (flipped) {
      v = -v;
      lower = !lower;
    }
    if (pd->colscale && std::fabs(v) < inf) v /= pd->colscale[j];
    // As used below, -1 and -4 sit at the lower bound, -2 and -5 at the upper, and -3 and -6 at
    // neither. Codes below -3 belong to columns held fixed. s keeps the old code even when
    // vstat[j] is changed further down.
    int32_t s = lp->vstat[j];
    double delta = 0.0;
    // A bound that a nonbasic column sits at moves the rows' activities by
    // the change; a bound that becomes infinite leaves the column without a
    // place, which the simplex settles from a rebuilt nonbasic matrix.
    if (!lower && (s == -2 || s == -5)) {
      if (v >= inf) marknonbasicrowsstale(lp);
      else delta = v - pd->ub[j];
    } else if (lower && (s == -1 || s == -4)) {
      if (v <= -inf) marknonbasicrowsstale(lp);
      else delta = v - pd->lb[j];
    } else if (lower && (s == -3 || s == -6) && v > -inf) {
      marknonbasicrowsstale(lp);
      // A column without a place gets one as soon as it has a finite lower bound, so its code
      // changes to at-lower and the row-wise matrix must be rebuilt.
      lp->vstat[j] = -1;
    }
    double *bound = lower ? pd->lb : pd->ub;
    double *lpbound = lower ? lp->lb : lp->ub;
    bound[j] = v;
    // The LP record may share its bound arrays with the problem data. The second write is needed
    // only when it has its own.
    if (lpbound && lpbound != bound) lpbound[j] = v;
    if (!flipped) {
      int bit = lower ? 1 : 2;
      bool infinite = lower ? v <= -inf : v >= inf;
      pd->boundstate[j] = static_cast<char>((pd->boundstate[j] & ~bit) | (infinite ? bit : 0));
    }
    if (s < -3 && !lpfixedrange(pd->ub[j] - pd->lb[j], pd->obj ? pd->obj[j] : 0.0, lp->fixtol)) {
      // A column held fixed is free to move again: it keeps the at-bound
      // code of the bound it sits at (the one that moved with it, or the
      // other when the moved one went to infinity) and its place in the
      // row-wise nonbasic matrix, so that pricing sees it.
      if (s == -4 || s == -5) {
        bool atlower = s == -4 ? pd->lb[j] > -inf : !(pd->ub[j] < inf);
        // A column that sat at its lower bound stays there if that bound is still finite and
        // otherwise moves to the upper one. A column that sat at its upper bound moves to the
        // lower one only when the upper became infinite.
        lp->vstat[j] = atlower ? -1 : -2;
        if (j < lp->n) addnonbasicmatcol(lp->nbrows, lp, j, atlower ? 1.0 : -1.0);
      }
      marknonbasicrowsstale(lp);
    }
    if (act && std::fabs(delta) > zero)
      for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) act[pd->vind[e]] += delta * pd->vval[e];
  };
  for (int k = 0; k < b->nlb; k++) {
    int j = b->lbind[k];
    double v = b->newlb[j];
    // The value was copied first, so the slot can go back to its empty marker before the change is
    // applied.
    b->newlb[j] = -1e101;
    one(j, v, true);
  }
  for (int k = 0; k < b->nub; k++) {
    int j = b->ubind[k];
    double v = b->newub[j];
    b->newub[j] = 1e101;
    one(j, v, false);
  }
  model->updatecost += b->nlb + b->nub;
  b->nlb = b->nub = 0;
  // Count -1 together with the length below is what rowactreusable looks for, so the next
  // bound-only update can go on adding to this vector.
  if (ws->rowact) ws->rowact->count = -1;
  ws->rowlen = m;
  model->status = 1;
  w->boundsdone = 1;
}

// ---- Basis carry-over ----------------------------------------------------

namespace {

// Dual norms of the LP working record through the attribute interface;
// false (and no recorded error) when they cannot be read.
bool readlpnorms(Model *model, double *out) {
  // Writes the variables' norms first and the constraints' right after them, at offset numvars.
  // carryoverbasis relies on this layout. Norms are optional, so a failed read clears the error
  // and the update goes on without them.
  const ProblemData *pd = model->pdata;
  int rc = getattrvalues(model, "VDualNorm", ATTR_DBL, 0, pd->numvars, nullptr, out);
  if (!rc) rc = getattrvalues(model, "CDualNorm", ATTR_DBL, 0, pd->numconstrs, nullptr, out + pd->numvars);
  if (rc) clearerror(model->env);
  return rc == 0;
}

// Primal values for the variables, then dual values for the constraints, in the layout used for
// the norms and with the same handling of failure.
bool readlpstart(Model *model, double *out) {
  const ProblemData *pd = model->pdata;
  int rc = getlpx(model, 0, pd->numvars, nullptr, out);
  if (!rc) rc = getlppi(model, 0, pd->numconstrs, nullptr, out + pd->numvars);
  if (rc) clearerror(model->env);
  return rc == 0;
}

struct CarrySource {
  const int32_t *vars;
  const int32_t *rows;
  const double *norms;  // variables then constraints
  const double *start;
  // Number of variables in the source, and thus the offset at which the constraint part of norms
  // and start begins.
  int n;
  bool fromlp;
};

}  // namespace

int carryoverbasis(Model *model, UpdateWork *w) {
  const PendingChanges *pc = model->pending;
  const ProblemData *pd = model->pdata;
  WarmStart *ws = model->warmstart;
  // Has to run before the queued additions and deletions reach the problem data: the counts below
  // are the old ones, and the queue supplies the differences.
  if (!ws || !w->cobasis || w->src.kind == 0) return 0;
  Env *env = model->env;
  double inf = env->TORV_PAR_INFBOUND;
  CarrySource src{w->src.vars, w->src.rows, nullptr, nullptr, w->src.n, w->src.kind == 1};
  if (src.fromlp) {
    if (w->conorms && lpdualnormkind(model) == 2 && readlpnorms(model, w->normbuf)) src.norms = w->normbuf;
    if (w->costart && readlpstart(model, w->startbuf)) src.start = w->startbuf;
  } else {
    src.norms = ws->dualnorms;
    if (w->costart && ws->start && ws->startkind == 2) src.start = ws->start;
  }
  const int32_t *vf = varflags(pc), *cf = constrflags(pc);
  const PendingVars *qv = pc->vars;
  const PendingConstrs *qc = pc->constrs;
  int addv = qv ? qv->count : 0, addc = qc ? qc->count : 0;
  int ranged = qc ? qc->rangedcount : 0;
  int n = pd->numvars, m = pd->numconstrs;
  // Each ranged constraint brings one extra variable. With 4 variables, 1 deleted, 2 added and 1
  // ranged row there are 6, and 3 old rows plus 1 new one make the total 10.
  int nv = n + addv + ranged - w->c.vdel;
  int64_t total = int64_t{nv} + m + addc - w->c.cdel;
  // Arrays that would be too short are not filled, and the old basis stays in place unchanged.
  if (total > w->colen) return 0;
  int32_t *basis = w->cobasis;
  double *norms = src.norms ? w->conorms : nullptr;
  double *start = src.start ? w->costart : nullptr;
  int64_t k = 0;
  // Appends one element to all carried arrays at once, so they cannot get out of step. The calls
  // follow the new index order: kept variables, new variables, range variables, kept constraints,
  // new constraints.
  auto put = [&](int32_t status, double norm, double value) {
    basis[k] = status;
    if (norms) norms[k] = norm;
    if (start) start[k] = value;
    k++;
  };
  for (int j = 0; j < n; j++) {
    if (has(vf, j, VF_DELETE) && j < pc->numvars) continue;
    // Codes from the LP record are translated and need the column's orientation, because a flipped
    // column has its bounds exchanged. Codes from the warm start are copied as they are.
    int32_t s = src.fromlp ? lpbasiscode(src.vars[j], flippedcolumn(pd, j)) : src.vars[j];
    put(s, src.norms ? src.norms[j] : 0.0, src.start ? src.start[j] : 0.0);
  }
  for (int i = 0; i < addv; i++) put(newvarstatus(qv->lb[i], qv->ub[i], inf), 0.0, 0.0);
  for (int i = 0; i < ranged; i++) put(0, 0.0, 0.0);
  for (int i = 0; i < m; i++) {
    if (has(cf, i, CF_DELETE) && i < pc->numconstrs) continue;
    int32_t s = src.fromlp ? lpbasiscode(src.rows[i], false) : src.rows[i];
    put(s, src.norms ? src.norms[src.n + i] : 0.0, src.start ? src.start[src.n + i] : 0.0);
  }
  for (int i = 0; i < addc; i++) put(qc->rangelo[i] > -1e100 ? -1 : 1, 1e100, 0.0);
  // The new arrays replace the record's, which may have been the source.
  envfree(env, ws->basis);
  ws->basis = basis;
  w->cobasis = nullptr;
  // The old norms go even when there are no new ones, since they are indexed by the old variables
  // and constraints.
  envfree(env, ws->dualnorms);
  ws->dualnorms = norms;
  if (norms) w->conorms = nullptr;
  if (start) {
    envfree(env, ws->start);
    ws->start = start;
    w->costart = nullptr;
    ws->startkind = 2;
  } else if (std::abs(ws->count) < total) {
    // With no new start to carry, an old one is dropped if the record's length does not cover the
    // enlarged index space.
    envfreep(env, &ws->start);
    ws->startkind = 0;
  }
  ws->count = static_cast<int32_t>(total);
  ws->basisstate = 3;
  if (w->touchmark) ws->basistouched = 1;
  model->updatecost += static_cast<double>(total);
  return 0;
}

// ---- Direct replacement of bounds and objective --------------------------

namespace {

// Results that no longer match the problem data; the LP working record
// stays.
void dropderived(Model *model) {
  // Called after the data changed outside the queue: solution quality, MIP and tuning results are
  // discarded, and status and fingerprint are reset.
  Env *env = model->env;
  if (model->solquality) resetsolquality(env, model->solquality);
  freemipresult(model);
  droptuneresult(model);
  model->status = 1;
  model->fingerprint = 0;
}

}  // namespace

int replacebounds(Model *model, const double *lb, const double *ub) {
  ProblemData *pd = model->pdata;
  if (!pd || !lb || !ub) return TVK_ERROR_NULL_ARGUMENT;
  Env *env = model->env;
  double inf = env->TORV_PAR_INFBOUND;
  LpWork *lp = model->lpwork;
  bool changed = false;
  for (int j = 0; j < pd->numvars; j++) {
    // Bounds beyond the limit are cut to it: with a limit of 1e20, -1e30 becomes -1e20. The
    // scaling below then leaves them alone, and the state test recognises them as infinite.
    double l = lb[j] <= -inf ? -inf : lb[j];
    double u = ub[j] >= inf ? inf : ub[j];
    if (pd->colscale) {
      if (std::fabs(l) < inf) l /= pd->colscale[j];
      if (std::fabs(u) < inf) u /= pd->colscale[j];
    }
    bool wasflipped = flippedcolumn(pd, j);
    // Both bounds are known here, so the state is built afresh and the orientation is settled in
    // one step, unlike in setbound, which sees one side at a time.
    char state = static_cast<char>((l <= -inf ? 1 : 0) | (u >= inf ? 2 : 0));
    bool flip = pd->colflipped == 1 && state == 1;
    double sl = flip ? -u : l, su = flip ? -l : u;
    // Compares stored forms, so passing the bounds the model already has keeps its results.
    if (sl != pd->lb[j] || su != pd->ub[j] || state != pd->boundstate[j]) changed = true;
    pd->lb[j] = sl;
    pd->ub[j] = su;
    pd->boundstate[j] = state;
    // When the orientation changes, the objective coefficient and the matrix entries must be
    // negated with the bounds, or the column would describe a different variable.
    if (flip != wasflipped) {
      negatezero(pd->obj[j]);
      for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) negatezero(pd->vval[e]);
      if (flip) pd->colflipped = 1;
      changed = true;
    }
    if (lp && lp->lb && lp->lb != pd->lb) lp->lb[j] = sl;
    if (lp && lp->ub && lp->ub != pd->ub) lp->ub[j] = su;
  }
  if (changed) dropderived(model);
  return 0;
}

int replaceobjective(Model *model, const double *obj) {
  ProblemData *pd = model->pdata;
  if (!pd || !obj) return TVK_ERROR_NULL_ARGUMENT;
  // There is no comparison with the old coefficients, so the results are dropped even if the new
  // objective is the same.
  dropderived(model);
  for (int j = 0; j < pd->numvars; j++) {
    double c = obj[j];
    if (pd->colscale) c *= pd->colscale[j];
    if (flippedcolumn(pd, j)) negatezero(c);
    pd->obj[j] = c;
  }
  return 0;
}

}  // namespace tvk
