// Adding variables and quadratic objective terms, and the pieces every add
// call shares: the handle check, the failure path, the mark arrays, the
// index scan of a block of segments and the copying of new names.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "model/adds.h"
#include "model/inputcheck.h"
#include "model/lpchg.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"

namespace tvk {

namespace {

// Takes new columns and quadratic terms from the caller, checks them and places them in the
// model's pending record. The 32-bit calls widen their begins and join the 64-bit call in
// addvarsinternal, which checks the handle, then the values, and leaves index scan, queueing and
// naming to queueaddedvars. Quadratic terms take a shorter path through queueqterms into a triplet
// queue. Inner helpers return a code, which the add call passes to failaddcall to record a text
// and clear the queue. That is why checkaddcall has to come first: failaddcall uses the
// environment without testing it.
constexpr const char *ADDVARS_FAILED = "Problem adding variables";
constexpr const char *ADDQ_FAILED = "Problem adding quadratic coefficients";

// The first begin of a block of columns with entries (0 without entries).
int64_t firstbegin(int count, int64_t numnz, const int64_t *beg) {
  // Without entries beg may be null, so it is read only after the other tests.
  return (count > 0 && numnz > 0 && beg) ? beg[0] : 0;
}

// Entries before the first begin belong to no column. The queue copies
// entries in bulk from offset 0, so such a block is moved to begin at 0.
int rebasebegins(Env *env, int count, const int64_t *beg, int64_t shift, int64_t **out) {
  *out = envalloc<int64_t>(env, static_cast<size_t>(count));
  if (!*out) return TVK_ERROR_OUT_OF_MEMORY;
  // Begins 3, 5 with shift 3 become 0, 2. The result is a new array because the caller's begins
  // are const.
  for (int j = 0; j < count; j++) (*out)[j] = beg[j] - shift;
  return 0;
}

// The values and types of a variable add.
int checkvarvalues(Model *model, int numvars, int64_t numnz, const double *vval, const double *obj,
                   const double *lb, const double *ub, const char *vtype) {
  Env *env = model->env;
  int rc;
  if ((rc = checknanarray(env, numvars, obj)) || (rc = checknanarray(env, numvars, lb)) ||
      (rc = checknanarray(env, numvars, ub)))
    return rc;
  // vval may be null when there are no entries, so it is looked at only for a positive numnz.
  if (numnz > 0 && (rc = checkdblarraylong(env, numnz, vval))) return rc;
  return checkvtypes(model, numvars, vtype);
}

// The queue of added variables, made with slack on first use.
int varqueue(Env *env, PendingChanges *pc, int numvars, int64_t numnz) {
  // An existing queue is taken as it is; its room is not examined here.
  if (pc->vars) return 0;
  // Both tests keep the slack added below from overflowing: the variable count is widened to 64
  // bits before 50 is added, and numnz is compared against the limit less 1000.
  if (numnz > INT64_MAX - 1000 || int64_t{numvars} + 50 >= INT32_MAX) return TVK_ERROR_OUT_OF_MEMORY;
  pc->vars = newpendingvars(env, numvars + 50, (numnz > 0 ? numnz : 0) + 1000);
  return pc->vars ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

// Default names continue from the next default number, which only grows.
int namevars(Model *model, int first, int numvars, const char *const *varnames) {
  ProblemData *pd = model->pdata;
  // Without a name store the new variables stay unnamed, which is no error.
  if (!pd || !pd->namearena) return 0;
  // With null names queuenames gives every new variable a default name.
  if (model->env->IgnoreNames) varnames = nullptr;
  // With nextvarname 3 and numvars 5 the first number is 5, so two variables become C5 and C6 and
  // the counter goes to 7. A second add while numvars is still 5 then starts at C7; numvars alone
  // would hand out C5 again.
  int64_t d = pd->nextvarname > pd->numvars ? pd->nextvarname : pd->numvars;
  int rc = queuenames(model, model->pending->vars->names + first, numvars, varnames, 'C', d);
  if (rc) return rc;
  int64_t next = d + numvars;
  // The counter is 32 bits wide and stops at INT32_MAX instead of wrapping. It advances by numvars
  // even when the caller named every variable.
  pd->nextvarname = static_cast<int32_t>(next > INT32_MAX ? INT32_MAX : next);
  return 0;
}

// Queues the new variables once their values passed the checks: index
// scan, queue, names, and the update-mode rule.
int queueaddedvars(Model *model, int numvars, int64_t numnz, const int64_t *vbeg, const int *vind,
                   const double *vval, const double *obj, const double *lb, const double *ub, const char *vtype,
                   const char *const *varnames) {
  Env *env = model->env;
  int rc = openpendingchanges(model);
  if (rc) return rc;
  PendingChanges *pc = model->pending;
  int64_t numsmall = 0;
  if (numnz > 0) {
    // The begins are checked first because scansegments uses them unchecked to index vind and
    // vval. The marks have one slot per constraint, since a column's indices are row numbers.
    if ((rc = checkbegins(env, "Column", numvars, vbeg, nullptr, numnz)) ||
        (rc = makemarks(env, &pc->constrmarks, pc->constrcap)) ||
        (rc = scansegments(numvars, numnz, vbeg, vind, vval, pc->numconstrs, pc->constrmarks, env->TORV_PAR_ZERO,
                           &numsmall)))
      return rc;
  }
  if ((rc = varqueue(env, pc, numvars, numnz))) return rc;
  // Remembers the queue slot of this call's first variable, so that namevars fills only the slots
  // of the new ones.
  int first = pc->vars->count;
  int64_t shift = firstbegin(numvars, numnz, vbeg);
  int64_t *moved = nullptr;
  if (shift > 0 && (rc = rebasebegins(env, numvars, vbeg, shift, &moved))) return rc;
  EnvGuard guard(env, moved);
  // Begins, entry pointers and entry count must move together: begins 3, 5 over 8 entries become
  // 0, 2 over 5 entries, with both entry pointers advanced by 3.
  if (moved) vbeg = moved, vind += shift, vval += shift, numnz -= shift;
  rc = queuevars(env, pc->vars, numvars, numnz, numsmall, vbeg, vind, vval, obj, lb, ub, vtype, 'C');
  if (rc || (rc = namevars(model, first, numvars, varnames))) return rc;
  return updatemodeaddvars(model);
}

// Room for n more quadratic terms in the triplet queue.
int qtermroom(Env *env, PendingChanges *pc, int n) {
  PendingTriplets *t = pc->qterms;
  if (!t) {
    pc->qterms = newpendingtriplets(env, int64_t{n} + 1000);
    return pc->qterms ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  }
  if (t->count + n <= t->capacity) return 0;
  // Grows by a tenth plus 1000 beyond the need, so many small adds do not resize each time: 2000
  // queued terms and 500 new ones ask for 3700. The sum is done in double, and the test below
  // keeps it under 2^63, where the conversion to an integer is still defined.
  double want = static_cast<double>(t->count) * 1.1 + n + 1000;
  if (want >= 9.2e18) return TVK_ERROR_OUT_OF_MEMORY;
  auto room = static_cast<size_t>(want);
  if (!envresize(env, &t->first, room) || !envresize(env, &t->second, room) || !envresize(env, &t->val, room))
    return TVK_ERROR_OUT_OF_MEMORY;
  // Raised only once all three arrays have grown. After a partial failure the old capacity still
  // holds for each of them.
  t->capacity = static_cast<int64_t>(room);
  return 0;
}

int queueqterms(Model *model, int numqnz, const int *qrow, const int *qcol, const double *qval) {
  Env *env = model->env;
  int rc = checkdblarray(env, numqnz, qval);
  if (rc || (rc = openpendingchanges(model))) return rc;
  PendingChanges *pc = model->pending;
  // All pairs are checked before the first one is written, so an index error leaves no part of
  // this call in the triplet queue.
  for (int k = 0; k < numqnz; k++)
    if (qrow[k] < 0 || qrow[k] >= pc->numvars || qcol[k] < 0 || qcol[k] >= pc->numvars)
      return TVK_ERROR_INDEX_OUT_OF_RANGE;
  if ((rc = qtermroom(env, pc, numqnz))) return rc;
  PendingTriplets *t = pc->qterms;
  for (int k = 0; k < numqnz; k++) {
    // The larger index first, so that the update meets each pair in one
    // orientation.
    bool swap = qrow[k] < qcol[k];
    // The pairs (1,4) and (4,1) are both stored as first 4, second 1; a diagonal pair (2,2) stays
    // as it is. Repeated pairs are queued as separate terms.
    t->first[t->count] = swap ? qcol[k] : qrow[k];
    t->second[t->count] = swap ? qrow[k] : qcol[k];
    t->val[t->count++] = qval[k];
  }
  return 0;
}

}  // namespace

int checkaddcall(Model *model, const char *summary) {
  int rc = validatemodel(model, 1);
  // The busy check runs only on a model that passed validation. Clearing the text on success lets
  // failaddcall treat a text it finds later as one recorded by this call.
  if (!rc) rc = checkmodelbusy(model);
  if (!rc) {
    clearerror(model->env);
    return 0;
  }
  // Only a model whose environment is sound can take a text.
  if (validatemodel(model, 0) != 0) return rc;
  if (rc != TVK_ERROR_OPTIMIZATION_IN_PROGRESS) clearpendingchanges(model->env, model->pending);
  seterror(model->env, rc, 1, "%s", summary);
  seterrortext(model->env, rc);
  return rc;
}

int failaddcall(Model *model, int rc, const char *summary, int32_t **marks) {
  Env *env = model->env;
  seterror(env, rc, 0, "%s", summary);
  seterrortext(env, rc);
  // The marks may live inside the pending record, as in addvarsinternal, so they are freed before
  // the record is cleared.
  if (marks) envfreep(env, marks);
  clearpendingchanges(env, model->pending);
  return rc;
}

int makemarks(Env *env, int32_t **marks, int cap) {
  // An existing array is reused without comparing its size, so cap has to be the same for every
  // call on one record.
  if (*marks) return 0;
  *marks = envzalloc<int32_t>(env, static_cast<size_t>(cap > 0 ? cap : 1));
  return *marks ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

// Costs time in proportion to the entries, not to limit, because only the touched marks are reset.
// The marks must be all zero on entry, or a first occurrence would count as a duplicate.
int scansegments(int count, int64_t numnz, const int64_t *beg, const int *ind, const double *val, int limit,
                 int32_t *marks, double zero, int64_t *numsmall) {
  for (int i = count - 1; i >= 0; i--) {
    int64_t end = i + 1 < count ? beg[i + 1] : numnz;
    int64_t e = beg[i];
    int rc = 0;
    for (; e < end; e++) {
      int j = ind[e];
      if (j < 0 || j >= limit) {
        rc = TVK_ERROR_INDEX_OUT_OF_RANGE;
        break;
      }
      // In a segment 4, 2, 4 the third entry finds mark 4 set. The scan stops with e on that
      // entry, so the reset below covers exactly the two entries that were marked.
      if (marks[j]) {
        rc = TVK_ERROR_DUPLICATES;
        break;
      }
      marks[j] = 1;
      if (std::fabs(val[e]) < zero) ++*numsmall;
    }
    // The marks go back to zero also on a refusal, so that they stay clean
    // for a caller that keeps them.
    for (int64_t k = beg[i]; k < e; k++) marks[ind[k]] = 0;
    if (rc) return rc;
  }
  return 0;
}

// Works in two passes: the first checks lengths and sums the bytes, the second writes. Both must
// make the same choice between given and default name, as the writes have no bound check. With
// prefix C, first 7 and two unnamed elements the block takes 6 bytes, "C7" and "C8" with their
// terminators. The slots point into one block, so a name cannot be freed by itself.
int queuenames(Model *model, char **slots, int count, const char *const *names, char prefix, int64_t first) {
  uint64_t total = 0;
  for (int j = 0; j < count; j++) {
    const char *nm = names ? names[j] : nullptr;
    if (nm && nm[0]) {
      if (int rc = checknamelength(model, nm)) return rc;
      total += std::strlen(nm) + 1;
    } else {
      total += static_cast<uint64_t>(std::snprintf(nullptr, 0, "%c%lld", prefix, static_cast<long long>(first + j)));
      total += 1;
    }
  }
  if (count <= 0) return 0;
  char *block = static_cast<char *>(arenaalloc(model->env, model->pdata->namearena, total));
  if (!block) return TVK_ERROR_OUT_OF_MEMORY;
  for (int j = 0; j < count; j++) {
    const char *nm = names ? names[j] : nullptr;
    slots[j] = block;
    if (nm && nm[0]) {
      size_t len = std::strlen(nm) + 1;
      std::memcpy(block, nm, len);
      block += len;
    } else {
      block += std::sprintf(block, "%c%lld", prefix, static_cast<long long>(first + j)) + 1;
    }
  }
  return 0;
}

int64_t *widenbegins(Env *env, int count, const int *beg, int *rc) {
  *rc = 0;
  // Null with *rc 0 means there was nothing to copy; callers must look at *rc, not at the pointer,
  // to see a failure.
  if (count <= 0 || !beg) return nullptr;
  int64_t *wide = envalloc<int64_t>(env, static_cast<size_t>(count));
  if (!wide) {
    *rc = TVK_ERROR_OUT_OF_MEMORY;
    return nullptr;
  }
  for (int i = 0; i < count; i++) wide[i] = beg[i];
  return wide;
}

int addvarsinternal(Model *model, int numvars, int64_t numnz, const int64_t *vbeg, const int *vind,
                    const double *vval, const double *obj, const double *lb, const double *ub, const char *vtype,
                    const char *const *varnames) {
  if (numvars < 1) {
    // Adding no variables succeeds even on a bad or busy model; the error text is cleared only if
    // the environment is sound.
    if (validatemodel(model, 0) == 0) clearerror(model->env);
    return 0;
  }
  int rc = checkaddcall(model, ADDVARS_FAILED);
  if (rc) return rc;
  if (numnz < 0) rc = TVK_ERROR_OUT_OF_MEMORY;
  else if (numnz > 0 && (!vbeg || !vind || !vval)) rc = TVK_ERROR_NULL_ARGUMENT;
  // The value checks finish before anything is queued. queueaddedvars may create the pending
  // record, so the failure path reads model->pending afresh and allows for it being null.
  if (rc || (rc = checkvarvalues(model, numvars, numnz, vval, obj, lb, ub, vtype)) ||
      (rc = queueaddedvars(model, numvars, numnz, vbeg, vind, vval, obj, lb, ub, vtype, varnames))) {
    PendingChanges *pc = model->pending;
    return failaddcall(model, rc, ADDVARS_FAILED, pc ? &pc->constrmarks : nullptr);
  }
  clearerror(model->env);
  return 0;
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKXaddvars(TVKmodel *h, int numvars, int64_t numnz, const int64_t *vbeg, const int *vind,
                        const double *vval, const double *obj, const double *lb, const double *ub, const char *vtype,
                        char **varnames) {
  return addvarsinternal(reinterpret_cast<Model *>(h), numvars, numnz, vbeg, vind, vval, obj, lb, ub, vtype,
                         varnames);
}

namespace {

// TVKaddvars with the names as the internal routines take them.
int addvars32(Model *model, int numvars, int numnz, const int *vbeg, const int *vind, const double *vval,
              const double *obj, const double *lb, const double *ub, const char *vtype, const char *const *names) {
  if (numvars < 1) return 0;
  if (numnz >= 1 && !vbeg) return TVK_ERROR_NULL_ARGUMENT;
  int rc = checkaddcall(model, ADDVARS_FAILED);
  if (rc) return rc;
  // Without entries the begins are not read.
  int64_t *wide = widenbegins(model->env, numnz > 0 ? numvars : 0, vbeg, &rc);
  EnvGuard guard(model->env, wide);
  // No index scan has run yet, so there are no marks to free.
  if (rc) return failaddcall(model, rc, ADDVARS_FAILED, nullptr);
  rc = addvarsinternal(model, numvars, numnz, wide, vind, vval, obj, lb, ub, vtype, names);
  seterrortext(model->env, rc);
  return rc;
}

}  // namespace

TVK_API int TVKaddvars(TVKmodel *h, int numvars, int numnz, const int *vbeg, const int *vind, const double *vval,
                       const double *obj, const double *lb, const double *ub, const char *vtype, char **varnames) {
  return addvars32(reinterpret_cast<Model *>(h), numvars, numnz, vbeg, vind, vval, obj, lb, ub, vtype, varnames);
}

TVK_API int TVKaddvar(TVKmodel *h, int numnz, const int *vind, const double *vval, double obj, double lb, double ub,
                      char vtype, const char *varname) {
  const int beg = 0;
  // Each scalar is passed as an array of length one; the addresses stay valid because the
  // parameters live until the call returns. A null varname gives an array holding null, which
  // leads to a default name.
  return addvars32(reinterpret_cast<Model *>(h), 1, numnz, &beg, vind, vval, &obj, &lb, &ub, &vtype, &varname);
}

TVK_API int TVKaddqpterms(TVKmodel *h, int numqnz, const int *qrow, const int *qcol, const double *qval) {
  auto *model = reinterpret_cast<Model *>(h);
  int rc = checkaddcall(model, ADDQ_FAILED);
  if (rc) return rc;
  // Zero terms succeed before the pointer test, so null arrays are accepted with a zero count.
  if (numqnz == 0) return 0;
  if (!qrow || !qcol || !qval) return failaddcall(model, TVK_ERROR_NULL_ARGUMENT, ADDQ_FAILED, nullptr);
  if (numqnz < 0) return 0;
  if ((rc = queueqterms(model, numqnz, qrow, qcol, qval))) return failaddcall(model, rc, ADDQ_FAILED, nullptr);
  clearerror(model->env);
  return 0;
}
