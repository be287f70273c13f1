// Adding linear and range constraints: the exported calls, the common
// routine they all end in, and the queueing of the new rows.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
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

// Turns the exported calls for ordinary and range rows into entries of the pending constraint
// queue. Single-row calls pass their scalars as arrays of length one, int-offset calls widen their
// begins, and both then join the 64-bit calls in addconstrsinternal. There the arguments are
// checked, the column indices scanned, the rows and their entries appended and the names queued,
// before the update-mode rule is applied. The queue stores rows by begins with one closing begin
// after the last row, and its row count moves on after the rows and entries are written.
constexpr const char *ADDCONSTRS_FAILED = "Problem adding constraints";
constexpr double VALUE_CLIP = 1e100;   // right-hand sides stay within +-1e100
constexpr double RANGE_INF = 1e20;     // range bounds at or beyond are infinite
constexpr double NO_RANGE = -1e100;    // range lower value of an ordinary row

// Infinities become +-1e100. A NaN would pass through, as both comparisons fail, so it has to be
// rejected beforehand, as checkrowargs does.
double clip(double v) { return v > VALUE_CLIP ? VALUE_CLIP : (v < -VALUE_CLIP ? -VALUE_CLIP : v); }

// Size guard and growth by 1.5 with slack, so that long runs of single
// adds cost amortised constant time.
int constrroom(Env *env, PendingConstrs *q, int count, int64_t numnz) {
  // The sizes are computed in double so that the sums cannot overflow an integer before the limits
  // are tested.
  double nzwant = 1.5 * (static_cast<double>(numnz) + 1000 + static_cast<double>(q->nnz));
  double rowwant = 1.5 * (static_cast<double>(q->count) + 50 + count);
  if (nzwant >= 9223372036854775808.0 || rowwant > 2147483647.0) return TVK_ERROR_OUT_OF_MEMORY;
  int64_t nzroom = q->nzcap;
  int rows = q->capacity;
  if (q->nnz + numnz > q->nzcap) nzroom = static_cast<int64_t>(1.5 * static_cast<double>(q->nnz + numnz + 1000));
  // Rows grow when the new ones do not fit: 100 queued rows in a capacity of 100 plus 10 new ones
  // give 1.5 * 160 = 240. Otherwise the present capacity is passed on unchanged.
  if (int64_t{q->count} + count > q->capacity) rows = static_cast<int>(rowwant);
  return growpendingconstrs(env, q, rows, nzroom);
}

// Sense, right-hand side and range lower value of new row i (queue slot k).
// Returns 1 for a range row, 0 for an ordinary one, -1 for a bad sense.
int setrow(Model *model, PendingConstrs *q, int k, int i, const char *senses, const double *rhs,
           const double *lower) {
  // Range calls come without senses, so a range row whose lower value is infinite stays an
  // ordinary '<' row with the upper value as its right-hand side.
  char s = '<';
  if (senses) {
    s = senses[i];
    if (normalizesense(model, &s)) return -1;
  }
  double r = rhs ? clip(rhs[i]) : 0.0;
  double lo = NO_RANGE;
  int ranged = 0;
  // With lower 2 and upper 5 the row becomes '=' with right-hand side 5 and range lower value 2.
  // With upper 1e20 it becomes an ordinary '>' row with right-hand side 2.
  if (lower && lower[i] > -RANGE_INF) {
    // Lower values are clipped like right-hand sides, so that no infinity
    // reaches the queue.
    if (rhs && rhs[i] >= RANGE_INF) {
      s = '>';
      r = clip(lower[i]);
    } else {
      s = '=';
      lo = clip(lower[i]);
      ranged = 1;
    }
  }
  q->sense[k] = s;
  q->rhs[k] = r;
  q->rangelo[k] = lo;
  q->names[k] = nullptr;
  return ranged;
}

// Entries of the new rows; begins follow the kept entries.
void copyrowentries(Env *env, PendingConstrs *q, int count, int64_t numnz, int64_t numsmall, const int64_t *beg,
                    const int *ind, const double *val) {
  int q0 = q->count;
  int64_t base = q->nnz;
  if (numnz <= 0 || !beg) {
    // Rows without entries still need count + 1 begins, all at the old end; nnz does not change.
    for (int i = 0; i <= count; i++) q->beg[q0 + i] = base;
    return;
  }
  // Block copying is right when no entry has to be dropped and the first row starts at 0;
  // otherwise the copy would include entries in front of the first row.
  if (numsmall <= 0 && beg[0] == 0) {
    std::memcpy(q->ind + base, ind, sizeof(int) * static_cast<size_t>(numnz));
    std::memcpy(q->val + base, val, sizeof(double) * static_cast<size_t>(numnz));
    for (int i = 0; i < count; i++) q->beg[q0 + i] = base + beg[i];
    q->beg[q0 + count] = q->nnz = base + numnz;
    return;
  }
  if (numsmall > 0 && !q->smallwarned) {
    // The warning names the default tolerance whatever the parameter says.
    logprintf(env, "Warning for adding constraints: zero or small (< 1e-13) coefficients, ignored\n");
    q->smallwarned = 1;
  }
  // With no small entries z is 0 and the test below drops nothing; the loop then serves merely to
  // skip the entries before beg[0].
  double z = numsmall > 0 ? env->TORV_PAR_ZERO : 0.0;
  int64_t pos = base;
  for (int i = 0; i < count; i++) {
    // Begins are taken from the write position, as dropped entries shift later rows. With base 10,
    // begins 0 and 2, values 1, 1e-15, 2 and a tolerance of 1e-13, the new begins are 10 and 11
    // and the closing one is 12.
    q->beg[q0 + i] = pos;
    // The caller passes no closing begin, so the last row ends at numnz.
    int64_t end = i + 1 < count ? beg[i + 1] : numnz;
    for (int64_t e = beg[i]; e < end; e++) {
      if (std::fabs(val[e]) < z) continue;
      q->ind[pos] = ind[e];
      q->val[pos++] = val[e];
    }
  }
  q->beg[q0 + count] = q->nnz = pos;
}

// Arrays present, coefficients finite, no NaN among the lower and upper
// values, begins inside the caller's arrays.
int checkrowargs(Env *env, int numconstrs, int64_t numnz, const int64_t *beg, const int *ind, const double *val,
                 const double *lower, const double *rhs) {
  int rc;
  // Without entries the three arrays may be null and are not looked at.
  if (numnz > 0) {
    if (!beg || !ind || !val) return TVK_ERROR_NULL_ARGUMENT;
    if ((rc = checkdblarraylong(env, numnz, val))) return rc;
  }
  if ((rc = checknanarray(env, numconstrs, lower)) || (rc = checknanarray(env, numconstrs, rhs))) return rc;
  return numnz > 0 ? checkbegins(env, "Constraint", numconstrs, beg, nullptr, numnz) : 0;
}

// Default names continue from the next default number, which only grows.
int nameconstrs(Model *model, int first, int numconstrs, const char *const *names) {
  ProblemData *pd = model->pdata;
  // Without a name arena the name slots keep the null that setrow wrote.
  if (!pd || !pd->namearena) return 0;
  // The larger of the two numbers is the start: with nextconstrname 7 and 5 rows in the model,
  // three new rows start at 7 and leave 10 for the next call.
  int64_t d = pd->nextconstrname > pd->numconstrs ? pd->nextconstrname : pd->numconstrs;
  int rc = queuenames(model, model->pending->constrs->names + first, numconstrs, names, 'R', d);
  if (rc) return rc;
  int64_t next = d + numconstrs;
  // The counter stops at INT32_MAX instead of wrapping to a negative number.
  pd->nextconstrname = static_cast<int32_t>(next > INT32_MAX ? INT32_MAX : next);
  return 0;
}

// Queues the new rows once the arguments passed their checks: index scan,
// queue, names, and the update-mode rule.
int queueaddedconstrs(Model *model, int numconstrs, int64_t numnz, const int64_t *beg, const int *ind,
                      const double *val, const char *senses, const double *lower, const double *rhs,
                      const char *const *names) {
  Env *env = model->env;
  int rc = openpendingchanges(model);
  if (rc) return rc;
  PendingChanges *pc = model->pending;
  int64_t numsmall = 0;
  // The indices are scanned before rows are queued, so a bad index leaves the queued rows
  // untouched.
  if (numnz > 0 &&
      ((rc = makemarks(env, &pc->varmarks, pc->varcap)) ||
       (rc = scansegments(numconstrs, numnz, beg, ind, val, pc->numvars, pc->varmarks, env->TORV_PAR_ZERO,
                          &numsmall))))
    return rc;
  if (!pc->constrs) {
    // These limits keep the slack of 50 rows and 1000 entries added below from overflowing.
    if (numnz > INT64_MAX - 1000 || int64_t{numconstrs} + 50 > INT32_MAX) return TVK_ERROR_OUT_OF_MEMORY;
    pc->constrs = newpendingconstrs(env, numconstrs + 50, (numnz > 0 ? numnz : 0) + 1000);
    if (!pc->constrs) return TVK_ERROR_OUT_OF_MEMORY;
  }
  // The first new slot must be noted now, because queueconstrs advances count and the names go to
  // the slots from q0 on.
  int q0 = pc->constrs->count;
  rc = queueconstrs(env, model, pc->constrs, numconstrs, numnz, numsmall, beg, ind, val, senses, rhs, lower);
  if (rc || (rc = nameconstrs(model, q0, numconstrs, names))) return rc;
  return updatemodeaddconstrs(model);
}

}  // namespace

int queueconstrs(Env *env, Model *model, PendingConstrs *q, int count, int64_t numnz, int64_t numsmall,
                 const int64_t *beg, const int *ind, const double *val, const char *senses, const double *rhs,
                 const double *lower) {
  if (count <= 0) return 0;
  // A missing begins array means rows without entries, whatever numnz says.
  if (numnz < 0 || !beg) numnz = 0;
  int rc = constrroom(env, q, count, numnz);
  if (rc) return rc;
  int ranged = 0;
  for (int i = 0; i < count; i++) {
    int r = setrow(model, q, q->count + i, i, senses, rhs, lower);
    // The rows so far were written beyond q->count, so returning here leaves the queue's contents
    // as they were, though its capacity may have grown.
    if (r < 0) return TVK_ERROR_INVALID_ARGUMENT;
    ranged += r;
  }
  copyrowentries(env, q, count, numnz, numsmall, beg, ind, val);
  // count may move only after copyrowentries, which uses the old value as the first new slot.
  q->count += count;
  q->rangedcount += ranged;
  return 0;
}

int addconstrsinternal(Model *model, int numconstrs, int64_t numnz, const int64_t *beg, const int *ind,
                       const double *val, const char *senses, const double *lower, const double *rhs,
                       const char *const *names) {
  if (numconstrs <= 0) {
    // A call without rows succeeds even for an invalid model; a valid one has its earlier error
    // cleared.
    if (validatemodel(model, 0) == 0) clearerror(model->env);
    return 0;
  }
  int rc = checkaddcall(model, ADDCONSTRS_FAILED);
  if (rc) return rc;
  Env *env = model->env;
  if (env->IgnoreNames) names = nullptr;
  if ((rc = checkrowargs(env, numconstrs, numnz, beg, ind, val, lower, rhs)) ||
      (rc = queueaddedconstrs(model, numconstrs, numnz, beg, ind, val, senses, lower, rhs, names))) {
    // The pending changes can be null here, when the failure came before they were opened.
    PendingChanges *pc = model->pending;
    return failaddcall(model, rc, ADDCONSTRS_FAILED, pc ? &pc->varmarks : nullptr);
  }
  clearerror(env);
  return 0;
}

int addconstrsingle(Model *model, int numnz, const int *ind, const double *val, const char *sense, double rhs,
                    const double *lower, const char *name) {
  // One row starting at offset 0 needs no other begin, since numnz marks its end.
  const int64_t beg = 0;
  return addconstrsinternal(model, 1, numnz, &beg, ind, val, sense, lower, &rhs, &name);
}

}  // namespace tvk

using namespace tvk;

namespace {

// The int-offset several-constraint forms: quick exits that leave
// everything alone, then the begins widened for the common routine.
int addconstrs32(Model *model, int numconstrs, int numnz, const int *cbeg, const int *cind, const double *cval,
                 const char *senses, const double *lower, const double *rhs, const char *const *names) {
  // Unlike the common routine, this exit does not clear an earlier error.
  if (numconstrs <= 0) return 0;
  if (numnz > 0 && !cbeg) return TVK_ERROR_NULL_ARGUMENT;
  int rc = validatemodel(model, 1);
  if (rc) return rc;
  // Without entries the begins are not read.
  int64_t *wide = widenbegins(model->env, numnz > 0 ? numconstrs : 0, cbeg, &rc);
  // The guard is set up before rc is tested, so it covers the error return as well as the normal
  // one.
  EnvGuard guard(model->env, wide);
  if (rc) {
    seterrortext(model->env, rc);
    return rc;
  }
  return addconstrsinternal(model, numconstrs, numnz, wide, cind, cval, senses, lower, rhs, names);
}

}  // namespace

TVK_API int TVKaddconstr(TVKmodel *h, int numnz, const int *cind, const double *cval, char sense, double rhs,
                         const char *constrname) {
  // The address of the by-value sense serves as an array of length one; with one row, element 0 is
  // the one that setrow reads.
  return addconstrsingle(reinterpret_cast<Model *>(h), numnz, cind, cval, &sense, rhs, nullptr, constrname);
}

TVK_API int TVKaddrangeconstr(TVKmodel *h, int numnz, const int *cind, const double *cval, double lower,
                              double upper, const char *constrname) {
  // The upper value travels as the right-hand side and the lower one by address; a null sense
  // leaves the choice of sense to setrow.
  return addconstrsingle(reinterpret_cast<Model *>(h), numnz, cind, cval, nullptr, upper, &lower, constrname);
}

TVK_API int TVKaddconstrs(TVKmodel *h, int numconstrs, int numnz, const int *cbeg, const int *cind,
                          const double *cval, const char *sense, const double *rhs, char **constrnames) {
  // The null lower array makes these ordinary rows.
  return addconstrs32(reinterpret_cast<Model *>(h), numconstrs, numnz, cbeg, cind, cval, sense, nullptr, rhs,
                      constrnames);
}

TVK_API int TVKaddrangeconstrs(TVKmodel *h, int numconstrs, int numnz, const int *cbeg, const int *cind,
                               const double *cval, const double *lower, const double *upper, char **constrnames) {
  return addconstrs32(reinterpret_cast<Model *>(h), numconstrs, numnz, cbeg, cind, cval, nullptr, lower, upper,
                      constrnames);
}

TVK_API int TVKXaddconstrs(TVKmodel *h, int numconstrs, int64_t numnz, const int64_t *cbeg, const int *cind,
                           const double *cval, const char *sense, const double *rhs, char **constrnames) {
  // The begins are already 64-bit and go straight to the common routine, so a call without rows
  // clears an earlier error here, unlike in the int-offset form.
  return addconstrsinternal(reinterpret_cast<Model *>(h), numconstrs, numnz, cbeg, cind, cval, sense, nullptr, rhs,
                            constrnames);
}

TVK_API int TVKXaddrangeconstrs(TVKmodel *h, int numconstrs, int64_t numnz, const int64_t *cbeg, const int *cind,
                                const double *cval, const double *lower, const double *upper,
                                char **constrnames) {
  return addconstrsinternal(reinterpret_cast<Model *>(h), numconstrs, numnz, cbeg, cind, cval, nullptr, lower,
                            upper, constrnames);
}
