// Rebuilding a model update from its change records. Each record fills
// the part of the model's pending changes that the matching change calls
// fill, through the same internal routines, after the record's own checks:
// indices against the element counts of the update (10006 and the line of
// the kind) and every array against the counts the record gives (10012).
#include "remote/replayupdate.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "model/adds.h"
#include "model/attrset.h"
#include "model/delete.h"
#include "model/gcserial.h"
#include "model/genconstr.h"
#include "model/lpchg.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/qconstr.h"
#include "model/sos.h"
#include "model/update.h"
#include "model/warmstart.h"
#include "nonlinear/nlreplay.h"
#include "nonlinear/nlsend.h"
#include "remote/argread.h"
#include "runtime/arrayset.h"
#include "runtime/malloc.h"
#include "solve/multiobj.h"
#include "solve/objnchg.h"
#include "solve/scenarios.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// The element kinds that a record's indices can refer to. The kind selects both the limit an index
// is tested against and the wording of the mismatch line.
enum Kind { K_CONSTR, K_VAR, K_QCONSTR, K_SOS, K_START };

// The format attribute lets the compiler check literal formats against their arguments. It stands
// on a separate declaration because GCC does not accept it in this position on a function
// definition.
void trace(const UpdateReplay *st, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void trace(const UpdateReplay *st, const char *fmt, ...) {
  if (!st->trace) return;
  va_list ap;
  va_start(ap, fmt);
  std::vprintf(fmt, ap);
  va_end(ap);
  // Flushing after each message puts the text out before the change it announces goes on, so a
  // replay that stops halfway still shows how far it came.
  std::fflush(stdout);
}

// Picks the message by kind, and for quadratic and SOS constraints also by record, because the
// wording differs between records: a bad index in 148 says "QC id", in 141 "quadratic row id" and
// in other quadratic records "quadratic constraint id".
const char *mismatchline(Kind kind, int record) {
  switch (kind) {
    case K_CONSTR: return "\n*Replay* Internal solver state mismatch (invalid row id)\n";
    case K_VAR: return "\n*Replay* Internal solver state mismatch (invalid column id)\n";
    case K_QCONSTR:
      if (record == 148) return "\n*Replay* Internal solver state mismatch (invalid QC id)\n";
      if (record == 141) return "\n*Replay* Internal solver state mismatch (invalid quadratic row id)\n";
      return "\n*Replay* Internal solver state mismatch (invalid quadratic constraint id)\n";
    case K_SOS:
      return record == 147 ? "\n*Replay* Internal solver state mismatch (invalid SOS id)\n"
                           : "\n*Replay* Internal solver state mismatch (invalid sos id)\n";
    default: return "\n*Replay* Internal solver state mismatch (invalid MIP start id)\n";
  }
}

// The exclusive upper bound for indices of a kind, taken from the counts in the replay state and
// not from the model, because addvars and addconstrs can raise those counts during an update.
// K_START has no count here and yields 0; mipstarts tests start numbers against the record's own
// count instead.
int limitof(const UpdateReplay *st, Kind kind) {
  switch (kind) {
    case K_CONSTR: return st->numconstrs;
    case K_VAR: return st->numvars;
    case K_QCONSTR: return st->numqconstrs;
    case K_SOS: return st->numsos;
    default: return 0;
  }
}

// Reports a bad index and returns the error code, so a caller can return the result directly. The
// line is printed only when tracing, but the error is set in both cases.
int badindex(Model *model, const UpdateReplay *st, Kind kind, int record) {
  const char *line = mismatchline(kind, record);
  if (st->trace) {
    std::fputs(line, stdout);
    std::fflush(stdout);
  }
  // The line begins with a newline for the trace output; line + 1 leaves that out of the error
  // text.
  seterror(model->env, TVK_ERROR_INDEX_OUT_OF_RANGE, 1, "%s", line + 1);
  return TVK_ERROR_INDEX_OUT_OF_RANGE;
}

// Stops at the first index outside 0 to limit - 1. With a limit of 4, index 3 passes while 4 and
// -1 fail. With n = 0 the loop does not run, so idx may be null.
int checkindices(Model *model, const UpdateReplay *st, Kind kind, int record, int n, const int *idx, int limit) {
  for (int k = 0; k < n; ++k)
    if (idx[k] < 0 || idx[k] >= limit) return badindex(model, st, kind, record);
  return 0;
}

// The common failure for a record whose slots do not agree in number, type or length with its
// counts. Like badindex it sets the error and returns the code, so it can end a function in one
// statement.
int shortrecord(Model *model, int record) {
  seterror(model->env, TVK_ERROR_FILE_READ, 1, "Change record %d does not match its counts", record);
  return TVK_ERROR_FILE_READ;
}

// True when the model has a store for names. A model without problem data keeps none, so pdata has
// to be tested first.
bool keepsnames(const Model *model) { return model->pdata && model->pdata->namearena; }

// A flag-values record: count, indices, values of the given type.
template <class T> struct Values {
  int32_t count = 0;
  const int *idx = nullptr;
  const T *val = nullptr;
};

// Reads the three slots and tests the record's shape before it looks at an index, because the
// index array can only be walked once its length is known to match the count. The pointers put
// into v belong to the record: nothing here copies or frees them, so they are good only as long as
// args is.
template <class T>
int readvalues(Model *model, const UpdateReplay *st, const CallArgs *args, int record, Kind kind, int32_t type,
               Values<T> *v) {
  ArgReader in(args);
  v->count = in.i32(0);
  v->idx = in.array<int>(1, ARG_INTS, v->count);
  v->val = in.array<T>(2, type, v->count);
  if (in.fault || in.count() != 3) return shortrecord(model, record);
  return checkindices(model, st, kind, record, v->count, v->idx, limitof(st, kind));
}

// A flag-names record: count, indices, the names of every element of the
// kind; *names holds the listed ones in list order.
int readnames(Model *model, const UpdateReplay *st, const CallArgs *args, int record, Kind kind, int32_t *count,
              const int **idx, const char ***names) {
  // On success the caller owns the list in *names and must free it with envfree; on failure *names
  // stays null and both temporary lists are gone. Only the lists are allocated here, not the
  // strings they point to.
  ArgReader in(args);
  *names = nullptr;
  *count = in.i32(0);
  *idx = in.array<int>(1, ARG_INTS, *count);
  int total = limitof(st, kind);
  if (in.fault || in.count() != 3) return shortrecord(model, record);
  if (int rc = checkindices(model, st, kind, record, *count, *idx, total)) return rc;
  Env *env = model->env;
  // The extra entry keeps the request above zero for a kind without elements or an empty list, so
  // a null result can be read as lack of memory.
  const char **all = envalloc<const char *>(env, static_cast<size_t>(total) + 1);
  const char **listed = envalloc<const char *>(env, static_cast<size_t>(*count) + 1);
  if (!all || !listed) {
    envfree(env, all);
    envfree(env, listed);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  bool ok = in.names(2, total, all);
  // Picks the listed names out of the full list. With names a, b, c, d and indices 3, 1 the result
  // is d, b. The indices were checked against total above, so the lookup stays inside the full
  // list.
  for (int k = 0; ok && k < *count; ++k) listed[k] = all[(*idx)[k]];
  envfree(env, all);
  if (!ok) {
    envfree(env, listed);
    return shortrecord(model, record);
  }
  *names = listed;
  return 0;
}

// Queues the deletion of the listed elements. Rows, columns and quadratic constraints are marked
// in the flag array of their kind, while SOS constraints go through their own routine. The shape
// and the indices are checked before the pending changes are opened, so a bad record marks
// nothing.
int flagdeletions(Model *model, const UpdateReplay *st, const CallArgs *args, int record, Kind kind) {
  ArgReader in(args);
  int32_t n = in.i32(0);
  const int *idx = in.array<int>(1, ARG_INTS, n);
  if (in.fault || in.count() != 2) return shortrecord(model, record);
  if (int rc = checkindices(model, st, kind, record, n, idx, limitof(st, kind))) return rc;
  Env *env = model->env;
  int rc = openpendingchanges(model);
  if (rc) return rc;
  PendingChanges *pc = model->pending;
  int32_t *flags = nullptr;
  if (kind == K_CONSTR) {
    // The flag array is read from the pending changes only after the init call, as that call may
    // be what creates it.
    rc = initpendingconstrflags(env, pc);
    flags = pc->constrflags;
  } else if (kind == K_VAR) {
    rc = initpendingvarflags(env, pc);
    flags = pc->varflags;
  } else if (kind == K_QCONSTR) {
    PendingQConstrs *q = nullptr;
    rc = openqconstrchanges(model, &q);
    if (!rc) flags = q->chgflags;
  } else {
    return delsosinternal(model, n, idx);
  }
  if (rc) return rc;
  // The bit is or-ed in, so flags already set by other changes to the element survive and an index
  // listed twice has the same effect as one listed once.
  for (int k = 0; k < n; ++k) flags[idx[k]] |= 0x1;
  // Only rows are traced here. For the other kinds replaychangerecord prints the line, so a second
  // trace at this place would repeat it.
  if (record == 120) trace(st, "*Replay* Delete %d rows\n", n);
  return 0;
}

// Queues new columns with their coefficients in sparse form. The arrays are checked by the reader,
// and the names last, since they need a list allocated for n entries.
int addvars(Model *model, UpdateReplay *st, const CallArgs *args) {
  ArgReader in(args);
  int32_t n = in.i32(0);
  int64_t nz = in.i64(1);
  // There is one start more than there are columns. A negative count is passed on as -1, because a
  // plain n + 1 would turn a count of -1 into 0, the length of a valid empty array.
  const int64_t *beg = in.array<int64_t>(2, ARG_SIZES, n >= 0 ? int64_t{n} + 1 : -1);
  const int *ind = in.array<int>(3, ARG_INTS, nz);
  const double *val = in.array<double>(4, ARG_DOUBLES, nz);
  const char *types = in.array<char>(5, ARG_CHARS, n);
  const double *obj = in.array<double>(6, ARG_DOUBLES, n);
  const double *lb = in.array<double>(7, ARG_DOUBLES, n);
  const double *ub = in.array<double>(8, ARG_DOUBLES, n);
  if (in.fault || in.count() != 10) return shortrecord(model, 101);
  trace(st, "*Replay* Add %d new variables\n", n);
  Env *env = model->env;
  const char **names = envalloc<const char *>(env, static_cast<size_t>(n) + 1);
  if (!names) return TVK_ERROR_OUT_OF_MEMORY;
  // The names are read even when the model keeps none, so a record with damaged names fails in
  // either case. The list itself is freed on success and on failure.
  int rc = in.names(9, n, names) ? 0 : shortrecord(model, 101);
  if (!rc) rc = addvarsinternal(model, n, nz, beg, ind, val, obj, lb, ub, types, keepsnames(model) ? names : nullptr);
  envfree(env, names);
  // In update mode 1 later records of the same update may refer to the new columns, so the limit
  // grows at once. With 10 columns and 3 added, indices up to 12 are accepted from here on. In
  // other modes the limit stays as it was when the update began.
  if (!rc && st->updatemode == 1) st->numvars += n;
  return rc;
}

int addconstrs(Model *model, UpdateReplay *st, const CallArgs *args) {
  ArgReader in(args);
  int32_t n = in.i32(0);
  // The value is not used; the slot is read only so that the reader sees it and can record a
  // fault.
  in.i32(1);
  int64_t nz = in.i64(2);
  const int64_t *beg = in.array<int64_t>(3, ARG_SIZES, n >= 0 ? int64_t{n} + 1 : -1);
  const int *ind = in.array<int>(4, ARG_INTS, nz);
  const double *val = in.array<double>(5, ARG_DOUBLES, nz);
  const char *sense = in.array<char>(6, ARG_CHARS, n);
  const double *rhs = in.array<double>(7, ARG_DOUBLES, n);
  const double *lower = in.array<double>(8, ARG_DOUBLES, n);
  if (in.fault || in.count() != 10) return shortrecord(model, 102);
  trace(st, "*Replay* Add %d new constraints\n", n);
  Env *env = model->env;
  const char **names = envalloc<const char *>(env, static_cast<size_t>(n) + 1);
  if (!names) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = in.names(9, n, names) ? 0 : shortrecord(model, 102);
  // The internal routine takes lower before rhs, while the record holds rhs in slot 7 and lower in
  // slot 8. Both are double arrays of the same length, so the compiler would not notice a swap.
  if (!rc)
    rc = addconstrsinternal(model, n, nz, beg, ind, val, sense, lower, rhs, keepsnames(model) ? names : nullptr);
  envfree(env, names);
  // As for columns, the new rows count at once in update mode 1. Besides the index checks this
  // sets the length that loadbasis expects for its array.
  if (!rc && st->updatemode == 1) st->numconstrs += n;
  return rc;
}

// Tests that n segments lie in order inside an array of total elements; beg holds n + 1 starts.
// Starts 0, 2, 5 fit a total of 5, but 0, 2, 4 do not, because the last must equal the total. As
// no start is negative or larger than the next, each segment then lies within the array.
bool segmentsfit(int n, const int *beg, int total) {
  for (int i = 0; i < n; ++i)
    if (beg[i] < 0 || beg[i] > beg[i + 1]) return false;
  return n < 1 || beg[n] == total;
}

int addqconstrs(Model *model, UpdateReplay *st, const CallArgs *args) {
  ArgReader in(args);
  int32_t n = in.i32(0), lnz = in.i32(1), qnz = in.i32(2);
  int64_t n1 = n >= 0 ? int64_t{n} + 1 : -1;
  const int *lbeg = in.array<int>(3, ARG_INTS, n1);
  const int *qbeg = in.array<int>(4, ARG_INTS, n1);
  const char *sense = in.array<char>(5, ARG_CHARS, n);
  const double *rhs = in.array<double>(6, ARG_DOUBLES, n);
  const int *lind = in.array<int>(7, ARG_INTS, lnz);
  const double *lval = in.array<double>(8, ARG_DOUBLES, lnz);
  const int *qrow = in.array<int>(9, ARG_INTS, qnz);
  const int *qcol = in.array<int>(10, ARG_INTS, qnz);
  const double *qval = in.array<double>(11, ARG_DOUBLES, qnz);
  // The starts must be tested before the loop below, which uses them as offsets into the
  // coefficient arrays and takes the segment lengths from their differences.
  if (in.fault || in.count() != 13 || (n > 0 && (!segmentsfit(n, lbeg, lnz) || !segmentsfit(n, qbeg, qnz))))
    return shortrecord(model, 103);
  trace(st, "*Replay* Add %d new quadratic constraints\n", n);
  Env *env = model->env;
  const char **names = envalloc<const char *>(env, static_cast<size_t>(n) + 1);
  if (!names) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = in.names(12, n, names) ? 0 : shortrecord(model, 103);
  TVKmodel *h = reinterpret_cast<TVKmodel *>(model);
  // Adds the constraints one at a time through the public call. With linear starts 0, 2, 5,
  // constraint 1 gets the 3 terms from offset 2. The null tests avoid adding an offset to a
  // missing array, as when no constraint has linear terms. The first failure ends the loop, and
  // constraints added before it are not taken back here.
  for (int i = 0; !rc && i < n; ++i)
    rc = TVKaddqconstr(h, lbeg[i + 1] - lbeg[i], lind ? lind + lbeg[i] : nullptr, lval ? lval + lbeg[i] : nullptr,
                       qbeg[i + 1] - qbeg[i], qrow ? qrow + qbeg[i] : nullptr, qcol ? qcol + qbeg[i] : nullptr,
                       qval ? qval + qbeg[i] : nullptr, sense[i], rhs[i],
                       keepsnames(model) && names[i][0] ? names[i] : nullptr);
  envfree(env, names);
  return rc;
}

int chgcoefs(Model *model, UpdateReplay *st, const CallArgs *args) {
  ArgReader in(args);
  int64_t n = in.i64(0);
  const int *cind = in.array<int>(1, ARG_INTS, n);
  const int *vind = in.array<int>(2, ARG_INTS, n);
  const double *val = in.array<double>(3, ARG_DOUBLES, n);
  if (in.fault || in.count() != 4) return shortrecord(model, 104);
  trace(st, "*Replay* Change %d coefficients\n", static_cast<int>(n));
  // The count is 64 bits wide and goes to the call unshortened; only the trace line above narrows
  // it to an int. An empty record is accepted without a call.
  return n > 0 ? TVKXchgcoeffs(reinterpret_cast<TVKmodel *>(model), n, cind, vind, val) : 0;
}

int addsos(Model *model, UpdateReplay *st, const CallArgs *args) {
  ArgReader in(args);
  int32_t n = in.i32(0), m = in.i32(1);
  const int *types = in.array<int>(2, ARG_INTS, n);
  const int *beg = in.array<int>(3, ARG_INTS, n >= 0 ? int64_t{n} + 1 : -1);
  const int *members = in.array<int>(4, ARG_INTS, m);
  const double *weights = in.array<double>(5, ARG_DOUBLES, m);
  if (in.fault || in.count() != 6 || (n > 0 && !segmentsfit(n, beg, m))) return shortrecord(model, 105);
  trace(st, "*Replay* Add %d SOS constraints\n", n);
  return n > 0 ? TVKaddsos(reinterpret_cast<TVKmodel *>(model), n, m, types, beg, members, weights) : 0;
}

// The record holds two separate lists, a lower bounds and b upper bounds, each with its own
// indices. Both index lists are checked before either is queued, so a bad upper index does not
// leave the lower bounds changed.
int chgbnds(Model *model, UpdateReplay *st, const CallArgs *args) {
  ArgReader in(args);
  int32_t a = in.i32(0), b = in.i32(1);
  const int *lind = in.array<int>(2, ARG_INTS, a);
  const int *uind = in.array<int>(3, ARG_INTS, b);
  const double *lv = in.array<double>(4, ARG_DOUBLES, a);
  const double *uv = in.array<double>(5, ARG_DOUBLES, b);
  if (in.fault || in.count() != 6) return shortrecord(model, 106);
  trace(st, "*Replay* Change %d variable bounds\n", a + b);
  int rc = checkindices(model, st, K_VAR, 106, a, lind, st->numvars);
  if (!rc) rc = checkindices(model, st, K_VAR, 106, b, uind, st->numvars);
  if (rc) return rc;
  // The bound senses of chgbounds: '>' a lower bound, '<' an upper one.
  Env *env = model->env;
  // One buffer serves both calls: it is sized for the longer list and filled anew for each. With a
  // = 2 and b = 5 it has 6 characters, of which the first call uses 2 and the second 5.
  char *senses = envalloc<char>(env, static_cast<size_t>(a > b ? a : b) + 1);
  if (!senses) return TVK_ERROR_OUT_OF_MEMORY;
  if (!rc && a > 0) {
    std::memset(senses, '>', static_cast<size_t>(a));
    rc = chgbounds(model, a, lind, lv, senses);
  }
  if (!rc && b > 0) {
    std::memset(senses, '<', static_cast<size_t>(b));
    rc = chgbounds(model, b, uind, uv, senses);
  }
  envfree(env, senses);
  return rc;
}

// Record 129 carries an integer basis and 130 a start vector of doubles. In both the values of the
// columns come first and those of the rows follow in the same array, so the split depends on
// numvars and numconstrs being current, including elements added earlier in update mode 1.
int loadbasis(Model *model, UpdateReplay *st, const CallArgs *args, int record) {
  ArgReader in(args);
  in.i32(0);
  int64_t total = int64_t{st->numvars} + st->numconstrs;
  const int *basis = record == 129 ? in.array<int>(1, ARG_INTS, total) : nullptr;
  const double *start = record == 130 ? in.array<double>(1, ARG_DOUBLES, total) : nullptr;
  if (in.fault || in.count() != 2) return shortrecord(model, record);
  trace(st, record == 129 ? "*Replay* Load basis\n" : "*Replay* Load PStart/DStart\n");
  if (int rc = preparewarmstart(model)) return rc;
  WarmStart *ws = model->warmstart;
  // With neither columns nor rows there are no values to pass on, so the state is marked directly:
  // the basis or the start counts as given, with length 0.
  if (total == 0) {
    ws->count = 0;
    if (record == 129)
      ws->basisstate = 1;
    else
      ws->startkind = 1;
    return 0;
  }
  // The row part begins right after the columns. With 3 columns and 2 rows, entries 0 to 2 are for
  // the columns and 3 to 4 for the rows.
  if (record == 129) return chgbasis(model, basis, basis + st->numvars);
  // The start vector is split in the same way, but over two calls; a part without elements is
  // skipped, and a failure in the column part keeps the row part from being queued.
  int rc = st->numvars ? chglpstart(model, 1, 0, -1, nullptr, start) : 0;
  if (!rc && st->numconstrs) rc = chglpstart(model, 2, 0, -1, nullptr, start + st->numvars);
  return rc;
}

int mipstarts(Model *model, UpdateReplay *st, const CallArgs *args) {
  ArgReader in(args);
  int32_t m = in.i32(0);
  if (in.fault) return shortrecord(model, 136);
  // Without any start the record consists of the count alone, so slots 1 to 3 must not be asked
  // for.
  if (m < 1) {
    if (in.count() != 1) return shortrecord(model, 136);
    trace(st, "*Replay* Change %d MIP start values\n", 0);
    return 0;
  }
  // The record gives the number of starts m but not the number of entries, so the length of the
  // first array is taken as that number and the other two must match it. A missing slot gives -1.
  const CallSlot *s = in.slot(1, ARG_INTS);
  int64_t e = s ? static_cast<int64_t>(s->count) : -1;
  const int *num = in.array<int>(1, ARG_INTS, e);
  const int *var = in.array<int>(2, ARG_INTS, e);
  const double *val = in.array<double>(3, ARG_DOUBLES, e);
  if (in.fault || in.count() != 4) return shortrecord(model, 136);
  trace(st, "*Replay* Change %d MIP start values\n", static_cast<int>(e));
  // Each entry names a start and a column. The whole list is checked before preparemipstarts, so a
  // bad entry leaves the pending starts alone, and the store below can index the vectors directly.
  for (int64_t k = 0; k < e; ++k) {
    if (num[k] < 0 || num[k] >= m) return badindex(model, st, K_START, 136);
    if (var[k] < 0 || var[k] >= st->numvars) return badindex(model, st, K_VAR, 136);
  }
  if (int rc = preparemipstarts(model, m)) return rc;
  PendingStarts *ps = model->pending->starts;
  // Entries are stored in list order, so if a start and column pair occurs twice the later value
  // stays.
  for (int64_t k = 0; k < e; ++k) ps->vectors[num[k]][var[k]] = val[k];
  return 0;
}

int funcoption(Model *model, UpdateReplay *st, const CallArgs *args) {
  static const char *const names[5] = {"FuncPieces", "FuncPieceError", "FuncPieceLength", "FuncPieceRatio",
                                       "FuncNonlinear"};
  ArgReader in(args);
  int32_t option = in.i32(0), n = in.i32(1);
  const int *idx = in.array<int>(2, ARG_INTS, n);
  const double *val = in.array<double>(3, ARG_DOUBLES, n);
  if (in.fault || in.count() != 4) return shortrecord(model, 142);
  // This must come before the trace line, which uses option as an index into the five names.
  if (option < 0 || option > 4) return shortrecord(model, 142);
  trace(st, "*Replay* Change %d general constraint option %s\n", n, names[option]);
  if (n < 1) return 0;
  // The record carries doubles for all five options. Options 1 to 3 are passed on as they are,
  // whereas 0 and 4 are handed over as 32-bit integers, so those need the converted copy below.
  if (option != 0 && option != 4) return chgfuncopt(model, 0, n, idx, val, option);
  Env *env = model->env;
  int32_t *ints = envalloc<int32_t>(env, static_cast<size_t>(n));
  if (!ints) return TVK_ERROR_OUT_OF_MEMORY;
  for (int k = 0; k < n; ++k) ints[k] = static_cast<int32_t>(val[k]);
  int rc = chgfuncopt(model, 0, n, idx, ints, option);
  envfree(env, ints);
  return rc;
}

// Three records share the count and index slots: 133 deletes and has nothing more, 149 adds
// integer flags, and 134 adds names.
int gcindices(Model *model, UpdateReplay *st, const CallArgs *args, int record) {
  ArgReader in(args);
  int32_t n = in.i32(0);
  const int *idx = in.array<int>(1, ARG_INTS, n);
  if (record == 133) {
    if (in.fault || in.count() != 2) return shortrecord(model, record);
    trace(st, "*Replay* Delete %d general constraints\n", n);
    return n > 0 ? delgenconstrsinternal(model, n, idx) : 0;
  }
  if (record == 149) {
    const int *val = in.array<int>(2, ARG_INTS, n);
    if (in.fault || in.count() != 3) return shortrecord(model, record);
    trace(st, "*Replay* Change %d IIS general constraint force flags\n", n);
    return n > 0 ? chgiisgenconstrforce(model, 0, n, idx, val) : 0;
  }
  if (in.fault || in.count() != 3) return shortrecord(model, record);
  Env *env = model->env;
  const char **names = envalloc<const char *>(env, static_cast<size_t>(n) + 1);
  if (!names) return TVK_ERROR_OUT_OF_MEMORY;
  // Here the record holds names for the listed constraints only, n of them in list order. That
  // differs from readnames, which expects a name for every element of the kind.
  int rc = in.names(2, n, names) ? 0 : shortrecord(model, record);
  if (!rc) trace(st, "*Replay* Change %d general constraint names\n", n);
  if (!rc && n > 0) rc = chggenconstrname(model, 0, n, idx, names);
  envfree(env, names);
  return rc;
}

// Checks the slots without keeping their values, then passes the raw data pointers on. The first
// five slots are common; what follows depends on the argument count belonging to the constraint
// type.
int nlconstr(Model *model, UpdateReplay *st, const CallArgs *args) {
  ArgReader in(args);
  in.str(0);
  int type = in.i32(1);
  in.chr(2);
  in.i32(3);
  in.i32(4);
  int want = nlconstrargcount(type);
  // Three cases meet here: a fault in the common slots is a damaged record, while an unknown type
  // or an argument count that does not suit the type is an invalid argument.
  if (in.fault || !want || in.count() != want) return in.fault ? shortrecord(model, 150) : TVK_ERROR_INVALID_ARGUMENT;
  // The total count tells the layouts apart. Nine slots end in a length and three arrays of that
  // length, seven in a length and one array of doubles, and six in a single double.
  if (want == 9) {
    int32_t n = in.i32(5);
    in.array<int>(6, ARG_INTS, n);
    in.array<int>(7, ARG_INTS, n);
    in.array<double>(8, ARG_DOUBLES, n);
  } else if (want == 7) {
    int32_t n = in.i32(5);
    in.array<double>(6, ARG_DOUBLES, n);
  } else if (want == 6) {
    in.dbl(5);
  }
  if (in.fault) return shortrecord(model, 150);
  trace(st, "*Replay* Add nonlinear constraint\n");
  const void *data[MAXCALLARGS] = {};
  for (int k = 0; k < args->numargs; ++k) data[k] = args->arg[k].data;
  // Slot 0 is the string read first above; with IgnoreNames set it is replaced by null in the
  // local pointer list, and the record itself is not altered.
  if (model->env->IgnoreNames) data[0] = nullptr;
  return replaynlconstr(model, data);
}

// Records of values of existing elements: the record, its element kind,
// value type and trace text, and the routine that queues the values.
int valuerecord(Model *model, UpdateReplay *st, int record, const CallArgs *args) {
  // One holder for each value type. The lambdas tie the type code to the matching holder, so a
  // case cannot read doubles into the integer one. A record unknown here ends in -1, which sends
  // replaychangerecord on to the next group.
  Values<double> d;
  Values<int32_t> i;
  Values<char> c;
  int rc;
  auto dbls = [&](Kind k) { return readvalues(model, st, args, record, k, ARG_DOUBLES, &d); };
  auto ints = [&](Kind k) { return readvalues(model, st, args, record, k, ARG_INTS, &i); };
  auto chars = [&](Kind k) { return readvalues(model, st, args, record, k, ARG_CHARS, &c); };
  switch (record) {
    case 107:
      if ((rc = dbls(K_CONSTR))) return rc;
      trace(st, "*Replay* Change %d RHS values\n", d.count);
      return chgrhs(model, 0, d.count, d.idx, d.val);
    case 108:
      if ((rc = dbls(K_VAR))) return rc;
      trace(st, "*Replay* Change %d objective coefficients\n", d.count);
      return chgobj(model, 0, d.count, d.idx, d.val);
    case 128:
      if ((rc = dbls(K_VAR))) return rc;
      trace(st, "*Replay* Change %d variable hint values\n", d.count);
      return chgvardblarray(model, VF_HINTVAL, 0, d.count, d.idx, d.val);
    case 114:
      if ((rc = dbls(K_QCONSTR))) return rc;
      trace(st, "*Replay* Change %d QC RHS values\n", d.count);
      return chgqcrhs(model, 0, d.count, d.idx, d.val);
    case 112:
      if ((rc = chars(K_VAR))) return rc;
      trace(st, "*Replay* Change %d variable types\n", c.count);
      return chgvtype(model, 0, c.count, c.idx, c.val);
    case 113:
      if ((rc = chars(K_CONSTR))) return rc;
      trace(st, "*Replay* Change %d constraint senses\n", c.count);
      return chgsense(model, 0, c.count, c.idx, c.val);
    case 115:
      if ((rc = chars(K_QCONSTR))) return rc;
      trace(st, "*Replay* Change %d QC sense values\n", c.count);
      return chgqcsense(model, 0, c.count, c.idx, c.val);
    default: break;
  }
  // The records with integer values differ only in kind, flag bit, text and final routine. A new
  // one needs a row here and, unless it is a column record, its own branch in the loop below;
  // without a branch it would end in the quadratic constraint call.
  struct IntRec {
    int record;
    Kind kind;
    int bit;
    const char *text;
  };
  static const IntRec table[] = {
      {110, K_VAR, VF_BRANCHPRI, "*Replay* Change %d branch priorities\n"},
      {127, K_VAR, VF_HINTPRI, "*Replay* Change %d variable hint priorities\n"},
      {137, K_VAR, VF_PARTITION, "*Replay* Change %d variable partitions\n"},
      {143, K_VAR, VF_POOLIGNORE, "*Replay* Change %d pool ignore flags\n"},
      {144, K_VAR, VF_IISLBFORCE, "*Replay* Change %d IIS LB force flags\n"},
      {145, K_VAR, VF_IISUBFORCE, "*Replay* Change %d IIS UB force flags\n"},
      {135, K_CONSTR, CF_LAZY, "*Replay* Change %d lazy attributes\n"},
      {146, K_CONSTR, CF_IISFORCE, "*Replay* Change %d IIS constraint force flags\n"},
      {147, K_SOS, 0x800, "*Replay* Change %d IIS SOS constraint force flags\n"},
      {148, K_QCONSTR, 0x800, "*Replay* Change %d IIS quadratic constraint force flags\n"},
  };
  for (const IntRec &r : table) {
    if (r.record != record) continue;
    if ((rc = ints(r.kind))) return rc;
    trace(st, r.text, i.count);
    // An empty record is traced and then accepted without queueing anything.
    if (i.count < 1) return 0;
    if (r.kind == K_VAR) return chgvarintarray(model, r.bit, 0, i.count, i.idx, i.val);
    if (record == 135) return chglazy(model, 0, i.count, i.idx, i.val);
    if (record == 146) return chgiisconstrforce(model, CF_IISFORCE, 0, i.count, i.idx, i.val);
    if (record == 147) return chgiissosforce(model, r.bit, 0, i.count, i.idx, i.val);
    return chgiisqconstrforce(model, r.bit, 0, i.count, i.idx, i.val);
  }
  return -1;
}

int namerecord(Model *model, UpdateReplay *st, int record, const CallArgs *args) {
  struct NameRec {
    int record;
    Kind kind;
    const char *text;
    // Marks the tag records. Tags are queued even for a model that keeps no names, while ordinary
    // names are dropped in that case after the record has been checked.
    bool tag;
  };
  static const NameRec table[] = {
      {116, K_QCONSTR, "*Replay* Change %d QC names\n", false},
      {118, K_VAR, "*Replay* Change %d variable names\n", false},
      {119, K_CONSTR, "*Replay* Change %d constraint names\n", false},
      {139, K_VAR, "*Replay* Change %d variable tag names\n", true},
      {140, K_CONSTR, "*Replay* Change %d linear constrain tag names\n", true},
      {141, K_QCONSTR, "*Replay* Change %d quadratic constrain tag names\n", true},
  };
  for (const NameRec &r : table) {
    if (r.record != record) continue;
    int32_t n = 0;
    const int *idx = nullptr;
    const char **names = nullptr;
    int rc = readnames(model, st, args, record, r.kind, &n, &idx, &names);
    if (rc) return rc;
    trace(st, r.text, n);
    if (n > 0 && (r.tag || keepsnames(model))) {
      switch (record) {
        case 116: rc = chgqcname(model, 0, n, idx, names); break;
        case 118: rc = chgvarname(model, 0, n, idx, names); break;
        case 119: rc = chgconstrname(model, 0, n, idx, names); break;
        case 139: rc = chgvtag(model, 0, n, idx, names); break;
        case 140: rc = chgctag(model, 0, n, idx, names); break;
        default: rc = chgqctag(model, 0, n, idx, names); break;
      }
    }
    // Frees the list made by readnames on every path that got one, including an empty record and a
    // failed change.
    envfree(model->env, names);
    return rc;
  }
  return -1;
}

int qterms(Model *model, UpdateReplay *st, const CallArgs *args) {
  ArgReader in(args);
  int32_t n = in.i32(0);
  const int *r = in.array<int>(1, ARG_INTS, n);
  const int *c = in.array<int>(2, ARG_INTS, n);
  const double *v = in.array<double>(3, ARG_DOUBLES, n);
  if (in.fault || in.count() != 4) return shortrecord(model, 125);
  trace(st, "*Replay* Add %d Q matrix coefficients\n", n);
  return n > 0 ? TVKaddqpterms(reinterpret_cast<TVKmodel *>(model), n, r, c, v) : 0;
}

int pwlobj(Model *model, UpdateReplay *st, const CallArgs *args) {
  ArgReader in(args);
  int32_t p = in.i32(0);
  const int *start = in.array<int>(1, ARG_INTS, st->numvars);
  const int *cnt = in.array<int>(2, ARG_INTS, st->numvars);
  const double *x = in.array<double>(3, ARG_DOUBLES, p);
  const double *y = in.array<double>(4, ARG_DOUBLES, p);
  if (in.fault || in.count() != 5) return shortrecord(model, 126);
  // The test compares start with p - cnt, since start + cnt could overflow. With 10 points and a
  // count of 4, the start may be at most 6. For a count of 0 the start is ignored. All columns are
  // checked before the first one is set.
  for (int j = 0; j < st->numvars; ++j)
    if (cnt[j] < 0 || (cnt[j] > 0 && (start[j] < 0 || start[j] > p - cnt[j]))) return shortrecord(model, 126);
  trace(st, "*Replay* Set PWL objective\n");
  for (int j = 0; j < st->numvars; ++j)
    if (cnt[j] > 0)
      if (int rc = TVKsetpwlobj(reinterpret_cast<TVKmodel *>(model), j, cnt[j], x + start[j], y + start[j])) return rc;
  return 0;
}

// A copy of a name in the model's name store; null for an empty name (the
// packed lists of 109 and 131 hold an empty name for "unchanged") or a
// model that keeps no names.
int storename(Model *model, const char *name, char **out) {
  *out = nullptr;
  // Skipping is a success with *out left null, so callers must test the copy before they store it.
  if (!name || !name[0] || !keepsnames(model)) return 0;
  size_t len = std::strlen(name) + 1;
  // The copy comes from the model's name store because the record's strings belong to the record;
  // it is not freed singly here.
  auto *copy = static_cast<char *>(arenaalloc(model->env, model->pdata->namearena, len));
  if (!copy) return TVK_ERROR_OUT_OF_MEMORY;
  std::memcpy(copy, name, len);
  *out = copy;
  return 0;
}

// Sparse rows, one per element of a count array, laid out one after another.
struct Rows {
  const int *cnt = nullptr;
  const int *ind = nullptr;
  const double *val = nullptr;
};

// Reads the count array at slot k and the index and value arrays after it.
bool readrows(ArgReader &in, int k, int32_t rows, Rows *r) {
  // The counts come first because their sum fixes the length of the two arrays behind them: counts
  // 2, 0, 3 require 5 indices and 5 values. The sum is kept in 64 bits, since many 32-bit counts
  // can exceed an int. A negative count is refused, as it could hide an excess elsewhere in the
  // sum.
  r->cnt = in.array<int>(k, ARG_INTS, rows);
  if (in.fault) return false;
  int64_t total = 0;
  for (int i = 0; i < rows; ++i) {
    if (r->cnt[i] < 0) return false;
    total += r->cnt[i];
  }
  r->ind = in.array<int>(k + 1, ARG_INTS, total);
  r->val = in.array<double>(k + 2, ARG_DOUBLES, total);
  return !in.fault;
}

// Stores the changed rows of r into set (rows not changed keep theirs).
int setrows(Env *env, ArraySet *set, const Rows &r, int32_t rows, const int *changed) {
  int64_t at = 0;
  for (int i = 0; i < rows; ++i) {
    if (changed[i])
      if (int rc = arraysetsetrow(env, set, i, r.cnt[i], r.ind ? r.ind + at : nullptr, r.val ? r.val + at : nullptr))
        return rc;
    // The position moves on for unchanged rows too, because their elements are still in the
    // record. With counts 2, 3, 1 and only rows 0 and 2 changed, row 2 is read from offset 5.
    at += r.cnt[i];
  }
  return 0;
}

int scenariorecord(Model *model, UpdateReplay *st, const CallArgs *args) {
  ArgReader in(args);
  int32_t s = in.i32(0);
  in.i32(1);
  in.i32(2);
  if (in.fault) return shortrecord(model, 109);
  // Without scenarios only the three leading integers are present. A count of 0 is queued as a
  // change to no scenarios; a negative count changes nothing and is not an error.
  if (s < 1) {
    if (in.count() != 3) return shortrecord(model, 109);
    trace(st, "*Replay* Set %d scenarios\n", s);
    return s == 0 ? setnumscenarios(model, 0) : 0;
  }
  const int *changed = in.array<int>(3, ARG_INTS, s);
  Rows rows[4];
  // Four groups of three slots start at 4, 7, 10 and 13. With the flags in slot 3 and the names in
  // slot 16 that makes 17 arguments.
  for (int q = 0; q < 4; ++q)
    if (!readrows(in, 4 + 3 * q, s, &rows[q])) return shortrecord(model, 109);
  if (in.fault || in.count() != 17) return shortrecord(model, 109);
  Env *env = model->env;
  const char **names = envalloc<const char *>(env, static_cast<size_t>(s));
  if (!names) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = in.names(16, s, names) ? 0 : shortrecord(model, 109);
  if (!rc) trace(st, "*Replay* Set %d scenarios\n", s);
  if (!rc) rc = setnumscenarios(model, s);
  // The pending block is fetched only after setnumscenarios, which has to set the number of
  // scenarios first. If there is still no block, this is reported as lack of memory.
  PendingScenarios *ps = model->pending ? model->pending->scenarios : nullptr;
  if (!rc && !ps) rc = TVK_ERROR_OUT_OF_MEMORY;
  ArraySet *sets[4] = {};
  if (!rc) {
    // The order must match the order of the row groups in the record: lower bounds, upper bounds,
    // objective, right-hand sides.
    sets[0] = ps->lb, sets[1] = ps->ub, sets[2] = ps->obj, sets[3] = ps->rhs;
    for (int q = 0; q < 4 && !rc; ++q) rc = setrows(env, sets[q], rows[q], s, changed);
  }
  for (int i = 0; !rc && i < s; ++i) {
    ps->changed[i] = changed[i] != 0;
    char *copy = nullptr;
    // The assignment to rc inside the condition carries a failed copy into the loop test, which
    // then stops. An empty name gives no copy, so the name already pending stays.
    if (changed[i] && !(rc = storename(model, names[i], &copy)) && copy) ps->names[i] = copy;
  }
  envfree(env, names);
  return rc;
}

int multiobjrecord(Model *model, UpdateReplay *st, const CallArgs *args) {
  ArgReader in(args);
  int32_t k = in.i32(0);
  in.i32(1);
  if (in.fault) return shortrecord(model, 131);
  // As with scenarios, 0 is queued as a change and a negative count is only traced.
  if (k < 1) {
    if (in.count() != 2) return shortrecord(model, 131);
    trace(st, "*Replay* Set %d multi-objectives\n", k);
    return k == 0 ? setnumobj(model, 0) : 0;
  }
  const int *changed = in.array<int>(2, ARG_INTS, k);
  const double *con = in.array<double>(3, ARG_DOUBLES, k);
  const double *weight = in.array<double>(4, ARG_DOUBLES, k);
  const int *priority = in.array<int>(5, ARG_INTS, k);
  const double *reltol = in.array<double>(6, ARG_DOUBLES, k);
  const double *abstol = in.array<double>(7, ARG_DOUBLES, k);
  Rows rows;
  // The rows take slots 8 to 10 and the names slot 11, giving 12 arguments. The record is read
  // completely, names included, before setnumobj alters the pending changes.
  if (!readrows(in, 8, k, &rows) || in.count() != 12) return shortrecord(model, 131);
  Env *env = model->env;
  const char **names = envalloc<const char *>(env, static_cast<size_t>(k));
  if (!names) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = in.names(11, k, names) ? 0 : shortrecord(model, 131);
  if (!rc) trace(st, "*Replay* Set %d multi-objectives\n", k);
  if (!rc) rc = setnumobj(model, k);
  PendingMultiObj *p = model->pending ? model->pending->multiobj : nullptr;
  if (!rc && !p) rc = TVK_ERROR_OUT_OF_MEMORY;
  if (!rc) rc = setrows(env, p->rows, rows, k, changed);
  for (int i = 0; !rc && i < k; ++i) {
    p->changed[i] = changed[i] != 0;
    // An unchanged objective keeps its pending values; the entries the record holds for it are
    // passed over.
    if (!changed[i]) continue;
    p->con[i] = con[i];
    p->weight[i] = weight[i];
    p->priority[i] = priority[i];
    p->reltol[i] = reltol[i];
    p->abstol[i] = abstol[i];
    char *copy = nullptr;
    if (!(rc = storename(model, names[i], &copy)) && copy) p->names[i] = copy;
  }
  envfree(env, names);
  return rc;
}

// Handles the records without an index list. Returns -1 for other records, so that
// replaychangerecord can try the next group.
int scalarrecord(Model *model, UpdateReplay *st, int record, const CallArgs *args) {
  ArgReader in(args);
  switch (record) {
    case 100: {
      int32_t s = in.i32(0);
      if (in.fault || in.count() != 1) return shortrecord(model, record);
      trace(st, "*Replay* Change objective sense to %d\n", s);
      return chgmodelsense(model, s);
    }
    case 111: {
      double v = in.dbl(0);
      if (in.fault || in.count() != 1) return shortrecord(model, record);
      trace(st, "*Replay* Change objective constant to %g\n", v);
      return chgobjcon(model, v);
    }
    case 117: {
      const char *name = in.str(0);
      if (in.fault || in.count() != 1) return shortrecord(model, record);
      trace(st, "*Replay* Change model name to %s\n", name ? name : "");
      return chgmodelname(model, name);
    }
    case 124: {
      if (in.count() != 0) return shortrecord(model, record);
      trace(st, "*Replay* Discard Q matrix\n");
      int rc = openpendingchanges(model);
      if (rc) return rc;
      // Besides asking for the model's quadratic terms to be dropped, this empties the list of
      // terms queued so far in the update. The place of the record in the sequence therefore
      // matters: terms queued before it are lost, terms queued after it remain.
      model->pending->dropq = 1;
      if (model->pending->qterms) model->pending->qterms->count = 0;
      return 0;
    }
    default: return -1;
  }
}

}  // namespace

// Must run before the first replaychangerecord, since it sets the limits for the index checks. A
// model without problem data starts with all four counts at 0, so every index is refused until
// elements are added in update mode 1.
int beginupdatereplay(Model *model, int tracing, UpdateReplay *st) {
  *st = UpdateReplay{};
  st->trace = tracing;
  int rc = openpendingchanges(model);
  if (rc) return rc;
  const ProblemData *pd = model->pdata;
  st->numvars = pd ? pd->numvars : 0;
  st->numconstrs = pd ? pd->numconstrs : 0;
  st->numqconstrs = pd ? pd->numqconstrs : 0;
  st->numsos = pd ? pd->numsos : 0;
  // The mode is read from the pending changes, so they have to be open by now. It is copied once
  // and decides for the whole update whether added rows and columns raise the limits.
  st->updatemode = model->pending->updatemode;
  return 0;
}

// Sends a record to its routine. Records with a layout of their own are picked in the switch; the
// rest are offered in turn to the scalar, value and name groups, where -1 means "not mine" and any
// other result, 0 or an error, is final.
int replaychangerecord(Model *model, UpdateReplay *st, int command, const CallArgs *args) {
  int rc = -1;
  switch (command) {
    case 101: return addvars(model, st, args);
    case 102: return addconstrs(model, st, args);
    case 103: return addqconstrs(model, st, args);
    case 104: return chgcoefs(model, st, args);
    case 105: return addsos(model, st, args);
    case 106: return chgbnds(model, st, args);
    case 120: return flagdeletions(model, st, args, command, K_CONSTR);
    case 121:
      if ((rc = flagdeletions(model, st, args, command, K_VAR))) return rc;
      // Printed after the deletion has succeeded, so slot 0 has by then been read as the count.
      trace(st, "*Replay* Delete %d colums\n", args->numargs ? *static_cast<const int32_t *>(args->arg[0].data) : 0);
      return 0;
    case 122:
      trace(st, "*Replay* Delete %d SOS constraints\n", args->numargs && args->arg[0].data ? *static_cast<const int32_t *>(args->arg[0].data) : 0);
      return flagdeletions(model, st, args, command, K_SOS);
    case 123:
      trace(st, "*Replay* Delete %d quadratic constraints\n", args->numargs && args->arg[0].data ? *static_cast<const int32_t *>(args->arg[0].data) : 0);
      return flagdeletions(model, st, args, command, K_QCONSTR);
    case 125: return qterms(model, st, args);
    case 126: return pwlobj(model, st, args);
    case 129:
    case 130: return loadbasis(model, st, args, command);
    case 132:
      trace(st, "*Replay* Add general constraint\n");
      return receivegenconstr(model, args);
    case 133:
    case 134:
    case 149: return gcindices(model, st, args, command);
    case 136: return mipstarts(model, st, args);
    case 109: return scenariorecord(model, st, args);
    case 131: return multiobjrecord(model, st, args);
    case 142: return funcoption(model, st, args);
    case 150: return nlconstr(model, st, args);
    default: break;
  }
  if ((rc = scalarrecord(model, st, command, args)) != -1) return rc;
  if ((rc = valuerecord(model, st, command, args)) != -1) return rc;
  if ((rc = namerecord(model, st, command, args)) != -1) return rc;
  if (st->trace) {
    std::fputs("\n*Replay* Unknown routine call (possible version mismatch)\n", stdout);
    std::fflush(stdout);
  }
  // The error is set whether or not tracing is on, so the caller learns of an unknown record even
  // without the printed line.
  seterror(model->env, TVK_ERROR_DATA_NOT_AVAILABLE, 1, "Unknown routine call (possible version mismatch)");
  return TVK_ERROR_DATA_NOT_AVAILABLE;
}

// Ends the update begun by beginupdatereplay. With apply set the pending changes are carried out,
// otherwise they are dropped. They are freed in both cases, also when applying fails, and the
// result of applying is returned.
int endupdatereplay(Model *model, UpdateReplay *, int apply) {
  int rc = apply ? applypendingchanges(model) : 0;
  freependingchanges(model->env, &model->pending);
  return rc;
}

}  // namespace tvk
