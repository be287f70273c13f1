// Quadratic, bilinear and cone constraints: TVKaddqconstr, TVKaddcone,
// the bilinear rows of internal model builders, and the setters of the
// quadratic-constraint attributes. Everything is queued; the update applies.
#include "model/qconstr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "model/attrset.h"
#include "model/delete.h"
#include "model/inputcheck.h"
#include "model/lpchg.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/updatework.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "runtime/stringmap.h"

namespace tvk {

namespace {

// QC_LIMIT caps the row and entry capacities of quadratic constraints. INT_LIMIT does so for
// bilinear rows and cones, whose counts are 32-bit; offset arrays need one element more than the
// rows, hence the checks against INT_LIMIT - 1.
constexpr int64_t QC_LIMIT = 2000000000;
constexpr int64_t INT_LIMIT = 2147483647;
constexpr uint64_t TAG_CHUNK = 1024;

// Resizes an array to n elements (at least one), contents kept.
template <class T> bool resize(Env *env, T **p, int64_t n) {
  return envresize(env, p, static_cast<size_t>(std::max<int64_t>(n, 1)));
}

// Resizes and clears the new part.
template <class T> bool resizezero(Env *env, T **p, int64_t n0, int64_t n1) {
  if (!resize(env, p, n1)) return false;
  // Growing from 50 to 110 elements clears slots 50 to 109. The minimum keeps the start inside the
  // array if n1 is the smaller size.
  std::fill(*p + std::min(n0, n1), *p + n1, T{});
  return true;
}

// ---- Quadratic constraints --------------------------------------------

int growqcrows(Env *env, PendingQConstrs *q) {
  // Row storage starts at whatever the record was made with: from capacity 0 the first growth
  // gives 50 rows, and a full 50 gives 1.2 * 50 + 50 = 110.
  if (q->count < q->capacity) return 0;
  int64_t room = std::min<int64_t>(static_cast<int64_t>(1.2 * q->count + 50), QC_LIMIT);
  // Only the clamp to QC_LIMIT can keep the new room from exceeding the count, so this catches a
  // queue already at the limit.
  if (room <= q->count) {
    seterror(env, TVK_ERROR_EXCEED_2B_NONZEROS, 1, "Model has more than 2 billion quadratic constraints");
    return TVK_ERROR_EXCEED_2B_NONZEROS;
  }
  // The offset arrays get one extra slot for the end of the last row. names is cleared from the
  // old capacity on, which is why capacity is updated only afterwards. If a later resize fails,
  // the arrays already enlarged still satisfy the old capacity.
  bool ok = resize(env, &q->lbeg, room + 1) && resize(env, &q->qbeg, room + 1) && resize(env, &q->sense, room) &&
            resize(env, &q->rhs, room) && resizezero<char *>(env, &q->names, q->capacity, room);
  if (!ok) return TVK_ERROR_OUT_OF_MEMORY;
  q->capacity = static_cast<int32_t>(room);
  return 0;
}

// Room for `add` more entries in a part whose count and capacity are given;
// on growth *room receives the new capacity, else it is left alone.
int entryroom(Env *env, int64_t count, int64_t cap, int64_t add, int64_t *room) {
  // Growth is based on the needed size, not the present one, so a single step suffices for a large
  // row: 5 entries into an empty part give 1.2 * 5 + 100 = 106.
  int64_t need = count + add;
  if (need <= cap) return 0;
  *room = std::min<int64_t>(static_cast<int64_t>(1.2 * static_cast<double>(need) + 100), QC_LIMIT);
  // Reached only when the clamp to QC_LIMIT cuts the room below what is needed.
  if (*room < need) {
    seterror(env, TVK_ERROR_EXCEED_2B_NONZEROS, 1, "Quadratic constraints have more than 2 billion non-zeros");
    return TVK_ERROR_EXCEED_2B_NONZEROS;
  }
  return 0;
}

int growqcentries(Env *env, PendingQConstrs *q, int numlnz, int numqnz) {
  // -1 marks "no growth", since entryroom leaves the variable untouched when the entries fit. Room
  // is reserved for the unmerged input because queueqconstr copies it raw before merging
  // duplicates.
  int64_t room = -1;
  int rc = entryroom(env, q->lnnz, q->lcap, numlnz, &room);
  if (rc) return rc;
  if (room >= 0) {
    if (!resize(env, &q->lind, room) || !resize(env, &q->lval, room)) return TVK_ERROR_OUT_OF_MEMORY;
    // The capacity is raised only after both arrays have grown. A later failure in the quadratic
    // part then just leaves spare linear room.
    q->lcap = static_cast<int32_t>(room);
  }
  room = -1;
  if ((rc = entryroom(env, q->qnnz, q->qcap, numqnz, &room))) return rc;
  if (room >= 0) {
    if (!resize(env, &q->qrow, room) || !resize(env, &q->qcol, room) || !resize(env, &q->qval, room))
      return TVK_ERROR_OUT_OF_MEMORY;
    q->qcap = static_cast<int32_t>(room);
  }
  return 0;
}

// Sums a run of values; the largest magnitude among summands and partial
// sums tells whether the sum is only left over from cancellation.
struct RunSum {
  // Partial sums are tracked besides the summands because they can be larger: 3, 3, 3, -4, -5
  // reaches 9 although no summand exceeds 5. The final sum 0 is judged against that 9.
  double sum = 0.0;
  double largest = 0.0;
  void add(double v) {
    sum += v;
    largest = std::max({largest, std::fabs(v), std::fabs(sum)});
  }
  // A sum is dropped if it is tiny in absolute terms or tiny relative to the values that produced
  // it. The second test removes rounding remainders that are still above the zero tolerance.
  bool negligible(double zero) const { return std::fabs(sum) <= zero || std::fabs(sum) <= QC_CANCEL * largest; }
};

// Merges a sorted list in place (entries with equal keys are adjacent);
// returns the kept count and sets *dropped when anything was dropped.
template <class Same, class Keep>
int mergeruns(int n, const double *val, double zero, bool *dropped, Same same, Keep keep) {
  // The output position never passes the start of the run being read, so writing in place cannot
  // destroy unread entries. Keys 2, 2, 5, 7 with values 1, 3, 0, 4 become 2 and 7 with values 4
  // and 4; the return value is 2 and the zero run sets *dropped.
  int out = 0;
  for (int k = 0; k < n;) {
    RunSum run;
    int e = k;
    for (; e < n && same(k, e); e++) run.add(val[e]);
    if (run.negligible(zero))
      *dropped = true;
    else
      keep(out++, k, run.sum);
    k = e;
  }
  return out;
}

int mergelinear(int n, int *ind, double *val, double zero, bool *dropped) {
  // mergeruns compares neighbours only, so equal indices must be brought together first.
  sortintdbl(n, ind, val);
  return mergeruns(
      n, val, zero, dropped, [ind](int a, int b) { return ind[a] == ind[b]; },
      [ind, val](int out, int k, double sum) {
        ind[out] = ind[k];
        val[out] = sum;
      });
}

int mergequadratic(int n, int *row, int *col, double *val, double zero, bool *dropped) {
  // Ordering each pair makes both spellings of a product meet after sorting: (3, 1) with 2.0 and
  // (1, 3) with 5.0 merge into (1, 3) with 7.0.
  for (int k = 0; k < n; k++)
    if (row[k] > col[k]) std::swap(row[k], col[k]);
  sortintpairdbl(n, row, col, val);
  return mergeruns(
      n, val, zero, dropped, [row, col](int a, int b) { return row[a] == row[b] && col[a] == col[b]; },
      [row, col, val](int out, int k, double sum) {
        row[out] = row[k];
        col[out] = col[k];
        val[out] = sum;
      });
}

// ---- Bilinear constraints ---------------------------------------------

int growbilinear(Env *env, PendingBilinear *b, int numlnz) {
  // A full row part grows to 1.1 * count + 10, so an empty one gets 10 rows. As with quadratic
  // rows, the old capacity is needed to clear the new name slots and is replaced last.
  if (b->count >= b->capacity) {
    int64_t room = static_cast<int64_t>(1.1 * b->count + 10);
    if (room > INT_LIMIT - 1) return TVK_ERROR_OUT_OF_MEMORY;
    bool ok = resize(env, &b->beg, room + 1) && resize(env, &b->var1, room) && resize(env, &b->var2, room) &&
              resize(env, &b->coef, room) && resize(env, &b->sense, room) && resize(env, &b->rhs, room) &&
              resizezero<char *>(env, &b->names, b->capacity, room);
    if (!ok) return TVK_ERROR_OUT_OF_MEMORY;
    b->capacity = static_cast<int32_t>(room);
  }
  // The buffer has no separate entry count; beg[count] is the end of the queued linear entries. It
  // must therefore be valid even for an empty queue. A need of 100 over a capacity of 60 gives
  // room for 120.
  int64_t need = int64_t{b->beg[b->count]} + numlnz;
  if (need > b->nzcap) {
    int64_t room = static_cast<int64_t>(1.1 * static_cast<double>(need) + 10);
    if (room > INT_LIMIT) return TVK_ERROR_OUT_OF_MEMORY;
    if (!resize(env, &b->ind, room) || !resize(env, &b->val, room)) return TVK_ERROR_OUT_OF_MEMORY;
    b->nzcap = static_cast<int32_t>(room);
  }
  return 0;
}

// A copy of a name in the model's name store; *out stays null without one.
int storename(Env *env, Model *model, const char *name, char **out) {
  *out = nullptr;
  ProblemData *pd = model->pdata;
  // A model without a name store, a null name and an empty name all succeed with a null result,
  // which leaves the row unnamed.
  if (!pd || !pd->namearena || !name || !name[0]) return 0;
  if (checknamelength(model, name)) return TVK_ERROR_INVALID_ARGUMENT;
  size_t n = std::strlen(name) + 1;
  // The copy belongs to the arena, so the pending record may hold the pointer but must not free
  // it.
  char *copy = static_cast<char *>(arenaalloc(env, pd->namearena, n));
  if (!copy) return TVK_ERROR_OUT_OF_MEMORY;
  std::memcpy(copy, name, n);
  *out = copy;
  return 0;
}

// ---- Cones --------------------------------------------------------------

PendingCones *newpendingcones(Env *env, int coneroom, int memberroom) {
  auto *p = envzalloc<PendingCones>(env, 1);
  if (!p) return nullptr;
  // The zeroed record lets freependingcones run after either resize fails, since an array not yet
  // made is still null.
  if (!resize(env, &p->beg, int64_t{coneroom} + 1) || !resize(env, &p->members, memberroom)) {
    freependingcones(env, &p);
    return nullptr;
  }
  // The resized array is not cleared, so the start of the first cone has to be written. It stays
  // valid when the queue is emptied, because only the counts are reset then.
  p->beg[0] = 0;
  p->capacity = coneroom;
  p->memcap = memberroom;
  return p;
}

int growcones(Env *env, PendingCones *c, int nummembers) {
  // The first record has room for one cone, and the next growth gives 1.1 * 1 + 10, cut to 11.
  if (c->count >= c->capacity) {
    int64_t room = static_cast<int64_t>(1.1 * c->count + 10);
    if (room > INT_LIMIT - 1 || !resize(env, &c->beg, room + 1)) return TVK_ERROR_OUT_OF_MEMORY;
    c->capacity = static_cast<int32_t>(room);
  }
  int64_t need = int64_t{c->nmembers} + nummembers;
  if (need > c->memcap) {
    int64_t room = static_cast<int64_t>(1.1 * static_cast<double>(need) + 10);
    if (room > INT_LIMIT || !resize(env, &c->members, room)) return TVK_ERROR_OUT_OF_MEMORY;
    c->memcap = static_cast<int32_t>(room);
  }
  return 0;
}

// Members within the record's variables (10006), none twice (10018); the
// marks are clear again on success, freed by the caller on failure.
int checkconemembers(PendingChanges *pc, int n, const int *members) {
  for (int k = 0; k < n; k++) {
    int j = members[k];
    // The range test must come before the mark is read, as the index addresses the mark array
    // directly. The limit is the open record's count, which can include variables that are still
    // queued.
    if (j < 0 || j >= pc->numvars) return TVK_ERROR_INDEX_OUT_OF_RANGE;
    // For members 4, 7, 4 the third step finds the mark set by the first. This early return leaves
    // the marks of 4 and 7 in place.
    if (pc->varmarks[j]) return TVK_ERROR_DUPLICATES;
    pc->varmarks[j] = 1;
  }
  // Resetting only the touched marks costs time by cone size and not by model size, and relies on
  // the array being all zero between calls.
  for (int k = 0; k < n; k++) pc->varmarks[members[k]] = 0;
  return 0;
}

// The record is opened first because both the index limit and the marks belong to it. Nothing is
// written to the cone queue until the members are checked and the room is there, so a failure adds
// no partial cone. The caller has already ruled out counts of zero or less.
int addcone(Model *model, int n, const int *members) {
  if (!members) return TVK_ERROR_NULL_ARGUMENT;
  Env *env = model->env;
  int rc = openpendingchanges(model);
  if (!rc) rc = ensurevarmarks(env, model->pending);
  if (!rc) rc = checkconemembers(model->pending, n, members);
  if (rc) return rc;
  PendingChanges *pc = model->pending;
  if (!pc->cones && !(pc->cones = newpendingcones(env, 1, n))) return TVK_ERROR_OUT_OF_MEMORY;
  PendingCones *c = pc->cones;
  if ((rc = growcones(env, c, n))) return rc;
  std::memcpy(c->members + c->nmembers, members, sizeof(int) * static_cast<size_t>(n));
  c->nmembers += n;
  // With 2 cones and 5 members queued, a cone of 3 raises nmembers to 8 and count to 3, and beg[3]
  // = 8 is both its end and the next cone's start.
  c->beg[++c->count] = c->nmembers;
  return 0;
}

// ---- Quadratic-constraint attribute setters ----------------------------

struct QcSel {
  int first;
  int count;
  const int *list;
  // A list takes precedence over first: the list {7, 2} gives at(1) = 2, while first = 4 without a
  // list gives at(1) = 5.
  int at(int k) const { return list ? list[k] : first + k; }
};

// One refused setter call discards every queued change of the model, not just the ones it made
// itself.
int qcfail(Model *model, int rc) {
  clearpendingchanges(model->env, model->pending);
  return rc;
}

// Shared steps: the record, the sub-record with its flags, the value array;
// a count below zero becomes every constraint as of the last update, and
// the selection is checked against the flag array's length.
template <class T> int prepareqc(Model *model, QcSel &s, T *PendingQConstrs::*field, PendingQConstrs **out) {
  PendingQConstrs *q = nullptr;
  // This has to come first, because it fixes chglen, which sizes the value array and bounds the
  // selection.
  int rc = openqconstrchanges(model, &q);
  if (rc) return rc;
  if (!(q->*field) && !(q->*field = envzalloc<T>(model->env, static_cast<size_t>(std::max(q->chglen, 1)))))
    return TVK_ERROR_OUT_OF_MEMORY;
  // The selection is passed by reference, so the caller loops over the resolved one. With a
  // negative count the values must then hold chglen entries.
  if (s.count < 0) s = {0, q->chglen, nullptr};
  for (int k = 0; k < s.count; k++)
    if (s.at(k) < 0 || s.at(k) >= q->chglen) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  *out = q;
  return 0;
}

// A setter whose values are stored one by one through convert, which may
// refuse a value with an error code.
template <class T, class V, class F>
int setqcvalues(Model *model, QcSel s, int32_t bit, T *PendingQConstrs::*field, const V *values, F convert) {
  PendingQConstrs *q = nullptr;
  int rc = prepareqc(model, s, field, &q);
  if (rc) return qcfail(model, rc);
  // A null value array is refused only if something is selected, so an empty selection succeeds
  // without one.
  if (s.count > 0 && !values) return qcfail(model, TVK_ERROR_NULL_ARGUMENT);
  for (int k = 0; k < s.count; k++) {
    int i = s.at(k);
    if ((rc = convert(values[k], &(q->*field)[i]))) return qcfail(model, rc);
    // Bits accumulate, so separate calls for one constraint combine: a new right-hand side (0x4)
    // followed by a new sense (0x2) leaves 0x6. If a list names a constraint twice, the later
    // value wins.
    q->chgflags[i] |= bit;
  }
  return 0;
}

// With a null buffer of size 0, snprintf writes nothing and returns the length it would need,
// without the terminator: 4 for index 12, "QC12".
int qcdefaultlen(int i) { return std::snprintf(nullptr, 0, "QC%d", i); }

// Bytes that the names of one call need, defaults included; 10003 for a
// name over the length limit.
int qcnamebytes(Model *model, const QcSel &s, const char *const *names, uint64_t *total) {
  *total = 0;
  // The sum must agree byte for byte with what chgqcname writes into its block. Name "abc" for
  // constraint 3 and an empty name for constraint 12 need 4 + 5 = 9 bytes, terminators included.
  for (int k = 0; k < s.count; k++) {
    const char *nm = names ? names[k] : nullptr;
    if (nm && nm[0]) {
      if (checknamelength(model, nm)) return TVK_ERROR_INVALID_ARGUMENT;
      *total += std::strlen(nm) + 1;
    } else {
      *total += static_cast<uint64_t>(qcdefaultlen(s.at(k))) + 1;
    }
  }
  return 0;
}

// ---- TVKaddqconstr -----------------------------------------------------

int checkqcindex(Model *model, int j) {
  // Requires an open record. Its count may exceed that of the problem data, because update mode 1
  // extends it over variables added but not yet applied.
  if (j >= 0 && j < model->pending->numvars) return 0;
  setmodelerror(model, TVK_ERROR_INDEX_OUT_OF_RANGE, 1, "Variable index '%d' out of range in cone", j);
  return TVK_ERROR_INDEX_OUT_OF_RANGE;
}

int checkqcindices(Model *model, int numlnz, const int *lind, int numqnz, const int *qrow, const int *qcol) {
  int rc = 0;
  // The !rc condition ends both loops at the first bad index, so only that one is reported.
  for (int k = 0; !rc && k < numlnz; k++) rc = checkqcindex(model, lind[k]);
  for (int k = 0; !rc && k < numqnz; k++)
    if (!(rc = checkqcindex(model, qrow[k]))) rc = checkqcindex(model, qcol[k]);
  return rc;
}

int checkqcvalues(Model *model, int numlnz, const int *lind, const double *lval, int numqnz, const int *qrow,
                  const int *qcol, const double *qval, double rhs) {
  // Null arrays are accepted where the matching count is zero, which allows purely linear or
  // purely quadratic rows.
  if (numlnz > 0 && (!lind || !lval)) return TVK_ERROR_NULL_ARGUMENT;
  if (numqnz > 0 && (!qrow || !qcol || !qval)) return TVK_ERROR_NULL_ARGUMENT;
  Env *env = model->env;
  if (checkdblarray(env, numlnz, lval) || checkdblarray(env, numqnz, qval) || checkdblvalue(env, rhs))
    return TVK_ERROR_INVALID_ARGUMENT;
  return 0;
}

int addqconstr(Model *model, int numlnz, const int *lind, const double *lval, int numqnz, const int *qrow,
               const int *qcol, const double *qval, char sense, double rhs, const char *name) {
  // Negative counts are treated as empty parts, so the checks and copies below never see them.
  numlnz = std::max(numlnz, 0);
  numqnz = std::max(numqnz, 0);
  // Null pointers and values are checked before the record is opened; the indices can only be
  // checked afterwards, since their limit comes from the record.
  int rc = checkqcvalues(model, numlnz, lind, lval, numqnz, qrow, qcol, qval, rhs);
  if (!rc) rc = openpendingchanges(model);
  if (!rc) rc = checkqcindices(model, numlnz, lind, numqnz, qrow, qcol);
  if (rc) return rc;
  Env *env = model->env;
  PendingChanges *pc = model->pending;
  if (!pc->qconstrs && !(pc->qconstrs = newpendingqconstrs(env, 0, 0, 0))) return TVK_ERROR_OUT_OF_MEMORY;
  PendingQConstrs *q = pc->qconstrs;
  // Mind the argument order: queueqconstr takes rhs between qrow and qcol, and sense last.
  rc = queueqconstr(env, model, q, numlnz, lind, lval, numqnz, qrow, rhs, qcol, qval, sense);
  if (rc || env->IgnoreNames) return rc;
  // The row is already counted at this point, so count - 1 is its slot. Without a usable name the
  // slot keeps the null that queueqconstr put there.
  return storename(env, model, name, &q->names[q->count - 1]);
}

}  // namespace

// Appends one row by copying the raw input behind the used entries, then sorting and merging it in
// place there. Counts move only at the end, so a failure on the way leaves the queued rows intact.
// Linear indices 3, 1, 3 with values 1, 2, 4 end up as 1 and 3 with values 2 and 5.
int queueqconstr(Env *env, Model *model, PendingQConstrs *q, int numlnz, const int *lind, const double *lval,
                 int numqnz, const int *qrow, double rhs, const int *qcol, const double *qval, char sense) {
  numlnz = std::max(numlnz, 0);
  numqnz = std::max(numqnz, 0);
  int rc = growqcrows(env, q);
  if (!rc) rc = growqcentries(env, q, numlnz, numqnz);
  if (rc) return rc;
  int k = q->count;
  // A reused buffer still holds the name pointers of rows queued before it was emptied.
  q->names[k] = nullptr;
  // These pointers may only be taken after the growth calls, because a resize can move the arrays.
  int *li = q->lind + q->lnnz, *qr = q->qrow + q->qnnz, *qc = q->qcol + q->qnnz;
  double *lv = q->lval + q->lnnz, *qv = q->qval + q->qnnz;
  // An empty part may come with null arrays, which must not be passed to memcpy.
  if (numlnz > 0) {
    std::memcpy(li, lind, sizeof(int) * static_cast<size_t>(numlnz));
    std::memcpy(lv, lval, sizeof(double) * static_cast<size_t>(numlnz));
  }
  if (numqnz > 0) {
    std::memcpy(qr, qrow, sizeof(int) * static_cast<size_t>(numqnz));
    std::memcpy(qc, qcol, sizeof(int) * static_cast<size_t>(numqnz));
    std::memcpy(qv, qval, sizeof(double) * static_cast<size_t>(numqnz));
  }
  double zero = env ? env->TORV_PAR_ZERO : 1e-13;
  bool dropped = false;
  int nl = mergelinear(numlnz, li, lv, zero, &dropped);
  int nq = mergequadratic(numqnz, qr, qc, qv, zero, &dropped);
  // One warning covers the linear and quadratic parts together and is given once in the life of
  // the buffer.
  if (dropped && !q->smallwarned) {
    logprintf(env, "Warning: zero or small (< 1e-13) coefficients in quadratic constraints, ignored\n");
    q->smallwarned = 1;
  }
  char s = sense;
  // A refused sense returns before any count has moved, so the entries copied above are simply
  // overwritten by the next row.
  if (normalizesense(model, &s)) return TVK_ERROR_INVALID_ARGUMENT;
  q->sense[k] = s;
  q->rhs[k] = rhs;
  q->lbeg[k] = q->lnnz;
  q->qbeg[k] = q->qnnz;
  // Advancing by the merged counts lets the next row reuse the space that duplicates and dropped
  // entries took.
  q->lnnz += nl;
  q->qnnz += nq;
  // The end offset is written right away, so the last row can be read like any other and the next
  // one starts there.
  q->lbeg[k + 1] = q->lnnz;
  q->qbeg[k + 1] = q->qnnz;
  q->count = k + 1;
  return 0;
}

// Queues a linear part plus one product term. With flip set, a '>' row is negated as a whole: 2x +
// 3yz > 6 is stored as -2x - 3yz < -6. Linear entries are filtered but neither sorted nor merged,
// and the indices are not checked here, so callers must pass valid ones.
int addconstrinternal(Env *env, Model *model, int numlnz, const int *lind, const double *lval, int var1, int var2,
                      char sense, double coef, double rhs, const char *name, int flip) {
  double sign = 1.0;
  if (flip && sense == '>') {
    sense = '<';
    sign = -1.0;
  }
  numlnz = std::max(numlnz, 0);
  int rc = openpendingchanges(model);
  if (rc) return rc;
  PendingChanges *pc = model->pending;
  if (!pc->bilinear && !(pc->bilinear = newpendingbilinear(env, 0, 0))) return TVK_ERROR_OUT_OF_MEMORY;
  PendingBilinear *b = pc->bilinear;
  char *stored = nullptr;
  // The name is stored before any field of the row is written, so a name that is refused leaves
  // the queue unchanged.
  if ((rc = growbilinear(env, b, numlnz)) || (rc = storename(env, model, name, &stored))) return rc;
  int k = b->count;
  int pos = b->beg[k];
  double zero = env ? env->TORV_PAR_ZERO : 1e-13;
  for (int e = 0; e < numlnz; e++) {
    // Written as a negated comparison so that NaN is skipped along with small values.
    if (!(std::fabs(lval[e]) > zero)) continue;
    b->ind[pos] = lind[e];
    b->val[pos++] = sign * lval[e];
  }
  b->beg[k + 1] = pos;
  // Keeps the record's rule that var1 is the smaller index; the product is symmetric, so the swap
  // changes nothing.
  b->var1[k] = std::min(var1, var2);
  b->var2[k] = std::max(var1, var2);
  b->coef[k] = sign * coef;
  b->sense[k] = sense;
  b->rhs[k] = sign * rhs;
  b->names[k] = stored;
  b->count = k + 1;
  return 0;
}

// Entry point for changes to existing quadratic constraints. *out is set only on success and is
// null otherwise.
int openqconstrchanges(Model *model, PendingQConstrs **out) {
  *out = nullptr;
  int rc = openpendingchanges(model);
  if (rc) return rc;
  Env *env = model->env;
  PendingChanges *pc = model->pending;
  if (!pc->qconstrs && !(pc->qconstrs = newpendingqconstrs(env, 0, 0, 0))) return TVK_ERROR_OUT_OF_MEMORY;
  PendingQConstrs *q = pc->qconstrs;
  // A missing flag array means this is the first such change since the buffer was made or emptied.
  // Its length is the count as of the last update, so constraints still in the queue cannot be
  // addressed through it.
  if (!q->chgflags) {
    int n = model->pdata ? model->pdata->numqconstrs : 0;
    // At least one element is allocated, so the pointer is non-null even without constraints and
    // can serve as the "already prepared" sign.
    if (!(q->chgflags = envzalloc<int32_t>(env, static_cast<size_t>(std::max(n, 1))))) return TVK_ERROR_OUT_OF_MEMORY;
    q->chglen = n;
  }
  *out = q;
  return 0;
}

int chgqcrhs(Model *model, int first, int count, const int *list, const double *values) {
  // The converter accepts every value, so this call can fail only while preparing the record or on
  // a null value array.
  return setqcvalues(model, {first, count, list}, QF_RHS, &PendingQConstrs::newrhs, values, [](double v, double *out) {
    *out = v;
    return 0;
  });
}

int chgqcsense(Model *model, int first, int count, const int *list, const char *values) {
  return setqcvalues(model, {first, count, list}, QF_SENSE, &PendingQConstrs::newsense, values,
                     [model](char c, char *out) {
                       // The character is normalized in a local copy, so a refused one never
                       // reaches the queued array.
                       char s = c;
                       if (normalizesense(model, &s)) return TVK_ERROR_INVALID_ARGUMENT;
                       *out = s;
                       return 0;
                     });
}

int chgqcname(Model *model, int first, int count, const int *list, const char *const *values) {
  ProblemData *pd = model->pdata;
  // Without a name store or a selection this succeeds before the record is opened, leaving the
  // queue untouched.
  if (!pd || !pd->namearena || count == 0) return 0;
  QcSel s{first, count, list};
  PendingQConstrs *q = nullptr;
  uint64_t total = 0;
  int rc = prepareqc(model, s, &PendingQConstrs::newnames, &q);
  if (!rc) rc = qcnamebytes(model, s, values, &total);
  if (rc) return qcfail(model, rc);
  if (s.count <= 0) return 0;
  // All names of the call share one arena block, sized by the pass above. The loop has to walk the
  // selection in the same way: "abc" for 3 and the default for 12 are placed at offsets 0 and 4 of
  // 9 bytes.
  char *block = static_cast<char *>(arenaalloc(model->env, pd->namearena, total));
  if (!block) return qcfail(model, TVK_ERROR_OUT_OF_MEMORY);
  for (int k = 0; k < s.count; k++) {
    int i = s.at(k);
    const char *nm = values ? values[k] : nullptr;
    int len = nm && nm[0] ? static_cast<int>(std::strlen(nm)) : qcdefaultlen(i);
    if (nm && nm[0])
      std::memcpy(block, nm, static_cast<size_t>(len) + 1);
    else
      std::snprintf(block, static_cast<size_t>(len) + 1, "QC%d", i);
    q->newnames[i] = block;
    q->chgflags[i] |= QF_NAME;
    block += len + 1;
  }
  return 0;
}

// Writes straight into the problem data and not into the queue, so failures return without
// dropping pending changes. The selection is not range-checked here; a list or first must already
// be valid.
int makeqcdefaultnames(Model *model, int first, int count, const int *list) {
  ProblemData *pd = model->pdata;
  if (!pd || !pd->namearena || pd->numqconstrs <= 0) return 0;
  Env *env = model->env;
  QcSel s = count < 0 ? QcSel{0, pd->numqconstrs, nullptr} : QcSel{first, count, list};
  // The name array is looked up on every call, so the test keeps working after the array is
  // created below and sees names assigned earlier in the same loop.
  auto missing = [&](int i) { return !pd->qconstrnames || !pd->qconstrnames[i]; };
  uint64_t total = 0;
  // A constraint listed twice is counted twice, which only makes the block larger than needed; the
  // second pass names it once.
  for (int k = 0; k < s.count; k++)
    if (missing(s.at(k))) total += static_cast<uint64_t>(qcdefaultlen(s.at(k))) + 1;
  // With nothing missing, the existing name index is kept.
  if (total == 0) return 0;
  if (!pd->qconstrnames) {
    pd->qconstrnames = envzalloc<char *>(env, static_cast<size_t>(qconstrcapacity(pd)));
    if (!pd->qconstrnames) return TVK_ERROR_OUT_OF_MEMORY;
  }
  char *block = static_cast<char *>(arenaalloc(env, pd->namearena, total));
  if (!block) return TVK_ERROR_OUT_OF_MEMORY;
  for (int k = 0; k < s.count; k++) {
    int i = s.at(k);
    // A list may name a constraint twice.
    if (!missing(i)) continue;
    int len = qcdefaultlen(i);
    std::snprintf(block, static_cast<size_t>(len) + 1, "QC%d", i);
    pd->qconstrnames[i] = block;
    block += len + 1;
  }
  // The name index, when one was built, lacks the new names.
  strmapfree(env, &pd->qconstrnamemap);
  return 0;
}

int chgqctag(Model *model, int first, int count, const int *list, const char *const *values) {
  if (count == 0) return 0;
  ProblemData *pd = model->pdata;
  Env *env = model->env;
  if (!pd->tagarena && !(pd->tagarena = arenanew(env, TAG_CHUNK))) return qcfail(model, TVK_ERROR_OUT_OF_MEMORY);
  QcSel s{first, count, list};
  PendingQConstrs *q = nullptr;
  int rc = prepareqc(model, s, &PendingQConstrs::newtags, &q);
  if (rc) return qcfail(model, rc);
  // The first pass checks every text and sums the sizes before anything is stored, so a single
  // allocation is enough.
  uint64_t total = 0;
  for (int k = 0; k < s.count; k++) {
    const char *t = values ? values[k] : nullptr;
    if (!istagtext(t)) return qcfail(model, TVK_ERROR_INVALID_ARGUMENT);
    if (t && t[0]) total += std::strlen(t) + 1;
  }
  char *block = nullptr;
  // If every tag is null or empty the total is 0 and no block is taken; the loop below then never
  // uses the block pointer.
  if (total && !(block = static_cast<char *>(arenaalloc(env, pd->tagarena, total))))
    return qcfail(model, TVK_ERROR_OUT_OF_MEMORY);
  for (int k = 0; k < s.count; k++) {
    int i = s.at(k);
    const char *t = values ? values[k] : nullptr;
    // An empty tag is queued as a null pointer. The QF_TAG bit is what tells it apart from a
    // constraint whose tag was not changed.
    char *copy = nullptr;
    if (t && t[0]) {
      size_t len = std::strlen(t);
      std::memcpy(block, t, len + 1);
      copy = block;
      block += len + 1;
    }
    q->newtags[i] = copy;
    q->chgflags[i] |= QF_TAG;
  }
  return 0;
}

int chgiisqconstrforce(Model *model, int bit, int first, int count, const int *list, const int *values) {
  // Only this one bit is supported; any other value also discards the queue through qcfail.
  if (bit != QF_IISFORCE) return qcfail(model, TVK_ERROR_INVALID_ARGUMENT);
  return setqcvalues(model, {first, count, list}, QF_IISFORCE, &PendingQConstrs::newiisforce, values,
                     [](int v, int32_t *out) {
                       *out = v;
                       return 0;
                     });
}

// These wrappers give the setters one common signature. The cast fixes the element type the caller
// must supply: double here, then char, char pointers for names and tags, and int.
int setqcrhsattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgqcrhs(model, first, count, list, static_cast<const double *>(values));
}

int setqcsenseattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgqcsense(model, first, count, list, static_cast<const char *>(values));
}

int setqcnameattr(Model *model, int first, int count, const int *list, const void *values) {
  // Succeeds without opening the record, so ignored names leave no trace in the queue.
  if (model->env->IgnoreNames == 1) return 0;
  return chgqcname(model, first, count, list, static_cast<const char *const *>(values));
}

int setqctagattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgqctag(model, first, count, list, static_cast<const char *const *>(values));
}

int setiisqconstrforceattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgiisqconstrforce(model, QF_IISFORCE, first, count, list, static_cast<const int *>(values));
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKaddqconstr(TVKmodel *handle, int numlnz, const int *lind, const double *lval, int numqnz,
                          const int *qrow, const int *qcol, const double *qval, char sense, double rhs,
                          const char *name) {
  Model *model = reinterpret_cast<Model *>(handle);
  int rc = checkchangecall(model);
  if (!rc) rc = addqconstr(model, numlnz, lind, lval, numqnz, qrow, qcol, qval, sense, rhs, name);
  if (!rc) return 0;
  // The model may be the very thing that failed the first check, so it is validated again before
  // its record is touched.
  if (validatemodel(model, 0) == 0 && model->pending) envfreep(model->env, &model->pending->varmarks);
  return failchange(model, rc, "Problem adding quadratic constraint");
}

TVK_API int TVKaddcone(TVKmodel *handle, int nummembers, const int *members) {
  Model *model = reinterpret_cast<Model *>(handle);
  int rc = checkchangecall(model);
  // An empty cone is accepted and ignored, but only after the call itself was found valid; the
  // member pointer is not examined then.
  if (!rc && nummembers <= 0) return 0;
  if (!rc) rc = addcone(model, nummembers, members);
  if (!rc) return 0;
  // A failed member check leaves marks set in varmarks. Freeing the array keeps them from being
  // taken for duplicates by the next cone.
  if (validatemodel(model, 0) == 0 && model->pending) envfreep(model->env, &model->pending->varmarks);
  return failchange(model, rc, "Problem adding cone");
}
