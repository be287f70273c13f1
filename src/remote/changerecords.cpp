// The change records of a model update: the pending changes of a model
// and its warm start as numbered one-way calls, in the order the worker
// and a replay rebuild them.
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "lp/pwapi.h"
#include "model/gcserial.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/warmstart.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlsend.h"
#include "remote/callqueue.h"
#include "remote/client.h"
#include "remote/exchange.h"
#include "remote/remoteupdate.h"
#include "runtime/arrayset.h"
#include "runtime/malloc.h"
#include "solve/multiobj.h"
#include "solve/scenarios.h"

namespace tvk {

namespace {

// A null client gives a null codec, which makes sendorqueuecall write to the recording instead of
// the wire.
FrameCodec *codecof(ClientRec *c) { return c ? &c->codec : nullptr; }

// With no queue passed, a record goes either to the client's codec or, for a null client, to
// recordcall.
int emit(Env *env, ClientRec *c, int record, const CallArgs *args) {
  return sendorqueuecall(env, codecof(c), nullptr, TRANSPORT_HTTP, record, args);
}

// Ascending indices of the n flags with any bit of mask.
int gather(Env *env, const int32_t *flags, int n, int32_t mask, int32_t **idx, int32_t *count) {
  *idx = nullptr;
  *count = 0;
  // Counts first so that the index array is allocated at its exact size, then fills it in a second
  // pass.
  int32_t c = 0;
  for (int i = 0; i < n; ++i) c += (flags[i] & mask) != 0;
  // No flagged element is a success with a null array, so callers must test count before using
  // idx.
  if (!c) return 0;
  if (!(*idx = envalloc<int32_t>(env, static_cast<size_t>(c)))) return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = 0, k = 0; i < n; ++i)
    if (flags[i] & mask) (*idx)[k++] = i;
  *count = c;
  return 0;
}

// Sends the number of flagged elements, their indices and their values. Flags {4, 0, 6} with mask
// 4 and values {1.5, 2, 3} give 2, {0, 2} and {1.5, 3}.
template <class T>
int sendvalues(Env *env, ClientRec *c, const int32_t *flags, int n, int32_t mask, int record, const T *values,
               int32_t type) {
  // A missing flag or value array means that nothing of this kind changed, so no record is sent.
  if (!flags || !values || n < 1 || !mask) return 0;
  int32_t *idx = nullptr, count = 0;
  int rc = gather(env, flags, n, mask, &idx, &count);
  if (rc || !count) return rc;
  T *vals = envalloc<T>(env, static_cast<size_t>(count));
  if (!vals) rc = TVK_ERROR_OUT_OF_MEMORY;
  // rc guards each step from here on, so that a failed allocation still reaches the two frees at
  // the end.
  for (int k = 0; !rc && k < count; ++k) vals[k] = values[idx[k]];
  if (!rc) {
    // The arguments refer to count, idx and vals, so the arrays may be freed only after emit has
    // returned.
    CallArgs a{};
    addcallarg(&a, ARG_INT, 1, &count);
    addcallarg(&a, ARG_INTS, static_cast<uint64_t>(count), idx);
    addcallarg(&a, type, static_cast<uint64_t>(count), vals);
    rc = emit(env, c, record, &a);
  }
  envfree(env, vals);
  envfree(env, idx);
  return rc;
}

// Flag names: the flagged indices and the names of all n elements, those
// not flagged empty.
int sendnames(Env *env, ClientRec *c, const int32_t *flags, int n, int32_t mask, int record, char *const *names) {
  if (!flags || !names || n < 1) return 0;
  int32_t *idx = nullptr, count = 0;
  int rc = gather(env, flags, n, mask, &idx, &count);
  if (rc || !count) return rc;
  // Zeroed so that elements without the flag stay null and are packed as empty names.
  const char **all = envzalloc<const char *>(env, static_cast<size_t>(n));
  char *packed = nullptr;
  uint64_t size = 0;
  if (!all) rc = TVK_ERROR_OUT_OF_MEMORY;
  // Copies only the pointers; the strings stay with the pending changes and are not freed here.
  for (int k = 0; !rc && k < count; ++k) all[idx[k]] = names[idx[k]];
  if (!rc) rc = packstrings(env, n, all, &size, &packed);
  if (!rc) {
    CallArgs a{};
    addcallarg(&a, ARG_INT, 1, &count);
    addcallarg(&a, ARG_INTS, static_cast<uint64_t>(count), idx);
    // The index list has count entries while the packed names cover all n elements, so a reader
    // finds a name by element index and not by its place in the list.
    addcallarg(&a, ARG_CHARS, size, packed);
    rc = emit(env, c, record, &a);
  }
  envfree(env, packed);
  envfree(env, all);
  envfree(env, idx);
  return rc;
}

// Without a name array zero strings are packed instead of n. The caller frees *out.
int packed(Env *env, int n, char *const *names, uint64_t *size, char **out) {
  return packstrings(env, names ? n : 0, names, size, out);
}

// Sends the new columns as one record 101: starts, indices and values of the matrix entries, then
// the per-variable arrays, with the packed names last. No new variables means no record.
int sendaddedvars(Env *env, ClientRec *c, const PendingVars *v) {
  if (!v || v->count < 1) return 0;
  uint64_t size = 0;
  char *names = nullptr;
  int rc = packed(env, v->count, v->names, &size, &names);
  if (rc) return rc;
  uint64_t n = static_cast<uint64_t>(v->count), nz = static_cast<uint64_t>(v->nnz);
  CallArgs a{};
  addcallarg(&a, ARG_INT, 1, &v->count);
  addcallarg(&a, ARG_SIZE, 1, &v->nnz);
  // There is one start more than there are variables, so the array must hold n + 1 entries.
  addcallarg(&a, ARG_SIZES, n + 1, v->beg);
  addcallarg(&a, ARG_INTS, nz, v->ind);
  addcallarg(&a, ARG_DOUBLES, nz, v->val);
  addcallarg(&a, ARG_CHARS, n, v->vtype);
  addcallarg(&a, ARG_DOUBLES, n, v->obj);
  addcallarg(&a, ARG_DOUBLES, n, v->lb);
  addcallarg(&a, ARG_DOUBLES, n, v->ub);
  addcallarg(&a, ARG_CHARS, size, names);
  rc = emit(env, c, 101, &a);
  // Reached whether or not emit succeeded, so rc is returned only after the names are freed.
  envfree(env, names);
  return rc;
}

// The row counterpart of sendaddedvars. It carries the number of ranged rows and the rangelo array
// in addition, and the receiver depends on this argument order.
int sendaddedconstrs(Env *env, ClientRec *c, const PendingConstrs *r) {
  if (!r || r->count < 1) return 0;
  uint64_t size = 0;
  char *names = nullptr;
  int rc = packed(env, r->count, r->names, &size, &names);
  if (rc) return rc;
  uint64_t n = static_cast<uint64_t>(r->count), nz = static_cast<uint64_t>(r->nnz);
  CallArgs a{};
  addcallarg(&a, ARG_INT, 1, &r->count);
  addcallarg(&a, ARG_INT, 1, &r->rangedcount);
  addcallarg(&a, ARG_SIZE, 1, &r->nnz);
  addcallarg(&a, ARG_SIZES, n + 1, r->beg);
  addcallarg(&a, ARG_INTS, nz, r->ind);
  addcallarg(&a, ARG_DOUBLES, nz, r->val);
  addcallarg(&a, ARG_CHARS, n, r->sense);
  addcallarg(&a, ARG_DOUBLES, n, r->rhs);
  addcallarg(&a, ARG_DOUBLES, n, r->rangelo);
  addcallarg(&a, ARG_CHARS, size, names);
  rc = emit(env, c, 102, &a);
  envfree(env, names);
  return rc;
}

// Handles two independent things: constraints being added, as record 103, and changes to
// constraints listed in chgflags. Either part may be empty.
int sendqconstrs(Env *env, ClientRec *c, const PendingQConstrs *q) {
  if (!q) return 0;
  int rc = 0;
  if (q->count > 0) {
    uint64_t size = 0;
    char *names = nullptr;
    if ((rc = packed(env, q->count, q->names, &size, &names))) return rc;
    uint64_t n = static_cast<uint64_t>(q->count);
    CallArgs a{};
    addcallarg(&a, ARG_INT, 1, &q->count);
    addcallarg(&a, ARG_INT, 1, &q->lnnz);
    addcallarg(&a, ARG_INT, 1, &q->qnnz);
    // Linear and quadratic parts have separate start arrays, each with n + 1 entries, over
    // separate entry lists of lnnz and qnnz elements.
    addcallarg(&a, ARG_INTS, n + 1, q->lbeg);
    addcallarg(&a, ARG_INTS, n + 1, q->qbeg);
    addcallarg(&a, ARG_CHARS, n, q->sense);
    addcallarg(&a, ARG_DOUBLES, n, q->rhs);
    addcallarg(&a, ARG_INTS, static_cast<uint64_t>(q->lnnz), q->lind);
    addcallarg(&a, ARG_DOUBLES, static_cast<uint64_t>(q->lnnz), q->lval);
    addcallarg(&a, ARG_INTS, static_cast<uint64_t>(q->qnnz), q->qrow);
    addcallarg(&a, ARG_INTS, static_cast<uint64_t>(q->qnnz), q->qcol);
    addcallarg(&a, ARG_DOUBLES, static_cast<uint64_t>(q->qnnz), q->qval);
    addcallarg(&a, ARG_CHARS, size, names);
    rc = emit(env, c, 103, &a);
    envfree(env, names);
    if (rc) return rc;
  }
  // Each kind of change has its own bit, so flag 0x6 puts a constraint into both record 114 and
  // record 115. Bit 0x1 is left to pendingrecords, which sends it as record 123.
  const int32_t *f = q->chgflags;
  int n = q->chglen;
  if ((rc = sendnames(env, c, f, n, 0x20, 141, q->newtags)) || (rc = sendvalues(env, c, f, n, 0x4, 114, q->newrhs, ARG_DOUBLES)) ||
      (rc = sendvalues(env, c, f, n, 0x2, 115, q->newsense, ARG_CHARS)))
    return rc;
  return sendnames(env, c, f, n, 0x8, 116, q->newnames);
}

int sendbilinear(Env *env, ClientRec *c, const PendingBilinear *b) {
  if (!b || b->count < 1) return 0;
  uint64_t size = 0;
  char *names = nullptr;
  int rc = packed(env, b->count, b->names, &size, &names);
  if (rc) return rc;
  uint64_t n = static_cast<uint64_t>(b->count);
  // The last start is the total number of linear entries: with two constraints and starts {0, 2,
  // 5} it is 5.
  int32_t nz = b->beg[b->count];
  CallArgs a{};
  addcallarg(&a, ARG_INT, 1, &b->count);
  addcallarg(&a, ARG_INT, 1, &nz);
  addcallarg(&a, ARG_INTS, n + 1, b->beg);
  addcallarg(&a, ARG_INTS, static_cast<uint64_t>(nz), b->ind);
  addcallarg(&a, ARG_DOUBLES, static_cast<uint64_t>(nz), b->val);
  addcallarg(&a, ARG_INTS, n, b->var1);
  addcallarg(&a, ARG_INTS, n, b->var2);
  addcallarg(&a, ARG_DOUBLES, n, b->coef);
  addcallarg(&a, ARG_CHARS, n, b->sense);
  addcallarg(&a, ARG_DOUBLES, n, b->rhs);
  addcallarg(&a, ARG_CHARS, size, names);
  rc = emit(env, c, 138, &a);
  envfree(env, names);
  return rc;
}

// Changed matrix coefficients as triplets in record 104. The constraint indices go first although
// the record stores them as second.
int sendcoefs(Env *env, ClientRec *c, const PendingTriplets *t) {
  if (!t || t->count < 1) return 0;
  uint64_t n = static_cast<uint64_t>(t->count);
  CallArgs a{};
  // The count is sent as an 8-byte size here, whereas sendqterms narrows it to an int32.
  addcallarg(&a, ARG_SIZE, 1, &t->count);
  addcallarg(&a, ARG_INTS, n, t->second);  // constraints
  addcallarg(&a, ARG_INTS, n, t->first);   // variables
  addcallarg(&a, ARG_DOUBLES, n, t->val);
  return emit(env, c, 104, &a);
}

// New sets and deletions are separate records, so a model can delete sets without adding one.
int sendsos(Env *env, ClientRec *c, const PendingSos *s, int numsos) {
  if (!s) return 0;
  int rc = 0;
  if (s->count > 0) {
    CallArgs a{};
    addcallarg(&a, ARG_INT, 1, &s->count);
    addcallarg(&a, ARG_INT, 1, &s->nmembers);
    addcallarg(&a, ARG_INTS, static_cast<uint64_t>(s->count), s->types);
    addcallarg(&a, ARG_INTS, static_cast<uint64_t>(s->count) + 1, s->beg);
    addcallarg(&a, ARG_INTS, static_cast<uint64_t>(s->nmembers), s->members);
    addcallarg(&a, ARG_DOUBLES, static_cast<uint64_t>(s->nmembers), s->weights);
    if ((rc = emit(env, c, 105, &a))) return rc;
  }
  // The marks cover the numsos sets already in the model, not the ones added just above.
  return s->delmarks ? sendflaggedindices(env, c, s->delmarks, numsos, 122) : 0;
}

int sendbounds(Env *env, ClientRec *c, const PendingBounds *b) {
  if (!b || (b->nlb < 1 && b->nub < 1)) return 0;
  // Counts below 1 are treated as 0, so one kind of bound can be sent without the other.
  int32_t nl = b->nlb > 0 ? b->nlb : 0, nu = b->nub > 0 ? b->nub : 0;
  double *lo = envalloc<double>(env, static_cast<size_t>(nl + nu) + 1);
  if (!lo) return TVK_ERROR_OUT_OF_MEMORY;
  // Both value lists share one block with the upper bounds after the lower ones, so lo is the only
  // pointer to free.
  double *up = lo + nl;
  // newlb is indexed by variable while the record wants values in list order: lbind {3, 7} sends
  // newlb[3] and newlb[7].
  for (int k = 0; k < nl; ++k) lo[k] = b->newlb[b->lbind[k]];
  for (int k = 0; k < nu; ++k) up[k] = b->newub[b->ubind[k]];
  CallArgs a{};
  addcallarg(&a, ARG_INT, 1, &nl);
  addcallarg(&a, ARG_INT, 1, &nu);
  addcallarg(&a, ARG_INTS, static_cast<uint64_t>(nl), b->lbind);
  addcallarg(&a, ARG_INTS, static_cast<uint64_t>(nu), b->ubind);
  addcallarg(&a, ARG_DOUBLES, static_cast<uint64_t>(nl), lo);
  addcallarg(&a, ARG_DOUBLES, static_cast<uint64_t>(nu), up);
  int rc = emit(env, c, 106, &a);
  envfree(env, lo);
  return rc;
}

int sendqterms(Env *env, ClientRec *c, const PendingChanges *pc) {
  int rc = 0;
  // The drop has to go out before the new terms of record 125; in the other order it would remove
  // them again on the receiving side.
  if (pc->dropq) {
    CallArgs none{};
    if ((rc = emit(env, c, 124, &none))) return rc;
  }
  const PendingTriplets *t = pc->qterms;
  if (!t || t->count < 1) return 0;
  int32_t n = static_cast<int32_t>(t->count);
  CallArgs a{};
  addcallarg(&a, ARG_INT, 1, &n);
  addcallarg(&a, ARG_INTS, static_cast<uint64_t>(n), t->first);
  addcallarg(&a, ARG_INTS, static_cast<uint64_t>(n), t->second);
  addcallarg(&a, ARG_DOUBLES, static_cast<uint64_t>(n), t->val);
  return emit(env, c, 125, &a);
}

// The piecewise-linear objectives of the flagged variables, packed.
int sendpwl(Env *env, ClientRec *c, const PendingChanges *pc, int n) {
  const PwlPending *p = pc->pwl;
  // Without the varflags bit the flag array is not to be read, so nothing is sent even if points
  // are stored.
  if (!p || !pc->varflags || !(pc->flags & PC_VARFLAGS) || n < 1) return 0;
  // This loop and the copying loop below must select the same variables, since total sizes the
  // point array.
  int32_t total = 0;
  for (int j = 0; j < n && j < p->ncols; ++j)
    if (pc->varflags[j] & VF_PWL) total += p->cnt[j];
  // start and cnt are the two halves of one zeroed block, so variables without the flag keep start
  // 0 and count 0.
  int32_t *start = envzalloc<int32_t>(env, 2 * static_cast<size_t>(n));
  // All x values come first and all y values follow from position total. The extra element keeps
  // the request above zero bytes when total is 0.
  double *xy = envalloc<double>(env, 2 * static_cast<size_t>(total) + 1);
  int rc = start && xy ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  if (!rc) {
    int32_t *cnt = start + n;
    int32_t at = 0;
    for (int j = 0; j < n && j < p->ncols; ++j) {
      if (!(pc->varflags[j] & VF_PWL)) continue;
      // If variables 0 and 2 are flagged with 2 and 3 points, start becomes {0, 0, 2}, cnt becomes
      // {2, 0, 3} and the y values begin at xy + 5.
      start[j] = at;
      cnt[j] = p->cnt[j];
      std::memcpy(xy + at, p->x + p->beg[j], sizeof(double) * static_cast<size_t>(p->cnt[j]));
      std::memcpy(xy + total + at, p->y + p->beg[j], sizeof(double) * static_cast<size_t>(p->cnt[j]));
      at += p->cnt[j];
    }
    CallArgs a{};
    addcallarg(&a, ARG_INT, 1, &total);
    addcallarg(&a, ARG_INTS, static_cast<uint64_t>(n), start);
    addcallarg(&a, ARG_INTS, static_cast<uint64_t>(n), cnt);
    addcallarg(&a, ARG_DOUBLES, static_cast<uint64_t>(total), xy);
    addcallarg(&a, ARG_DOUBLES, static_cast<uint64_t>(total), xy + total);
    rc = emit(env, c, 126, &a);
  }
  envfree(env, xy);
  envfree(env, start);
  return rc;
}

// The stored entries below len of the changed rows of set, one row after
// another; cnt[r] is row r's share (0 for the rows not changed). The
// caller frees *ind and *val, also after a failure.
int gatherrows(Env *env, ArraySet *set, int rows, const int32_t *changed, int len, int32_t *cnt, int32_t **ind,
               double **val) {
  *ind = nullptr;
  *val = nullptr;
  // Summed in 64 bits so that the check against INT32_MAX below sees the true total.
  int64_t total = 0;
  for (int r = 0; r < rows; ++r) {
    cnt[r] = 0;
    // A changed row that the set does not hold counts as empty rather than as an error.
    if (!changed[r] || !set || r >= set->nrows) continue;
    int c = 0;
    int *ri = nullptr;
    if (int rc = arraysetgetrow(env, set, r, &c, &ri, nullptr)) return rc;
    // Entries at or beyond len are left out, so no index reaches past the element count sent with
    // the record.
    for (int e = 0; e < c; ++e) cnt[r] += ri[e] < len;
    total += cnt[r];
  }
  if (total > INT32_MAX) return TVK_ERROR_OUT_OF_MEMORY;
  *ind = envalloc<int32_t>(env, static_cast<size_t>(total) + 1);
  *val = envalloc<double>(env, static_cast<size_t>(total) + 1);
  if (!*ind || !*val) return TVK_ERROR_OUT_OF_MEMORY;
  int64_t at = 0;
  for (int r = 0; r < rows; ++r) {
    // Rows with nothing to copy are skipped. The filter below must match the counting pass,
    // because the arrays are sized from its total.
    if (!cnt[r]) continue;
    int c = 0;
    int *ri = nullptr;
    double *rv = nullptr;
    if (int rc = arraysetgetrow(env, set, r, &c, &ri, &rv)) return rc;
    for (int e = 0; e < c; ++e)
      if (ri[e] < len) {
        (*ind)[at] = ri[e];
        (*val)[at++] = rv[e];
      }
  }
  return 0;
}

int mincount(int a, int b) { return a < b ? a : b; }

// The queued scenario count, the changed scenarios' sparse rows of lower
// bounds, upper bounds, objective coefficients and right-hand sides, and
// the scenario names.
int sendscenarios(Env *env, ClientRec *c, PendingChanges *pc) {
  PendingScenarios *ps = pc->scenarios;
  // A null record means that the scenarios were not touched, whereas a count of 0 is a change and
  // is sent below.
  if (!ps) return 0;
  int32_t s = ps->count;
  // Limited by both the model size and the width of the stored rows: 10 variables and rows of
  // width 8 give 8. Without a set it is 0.
  int32_t v = mincount(pc->numvars, ps->lb ? ps->lb->n : 0);
  int32_t m = mincount(pc->numconstrs, ps->rhs ? ps->rhs->n : 0);
  CallArgs a{};
  addcallarg(&a, ARG_INT, 1, &s);
  addcallarg(&a, ARG_INT, 1, &v);
  addcallarg(&a, ARG_INT, 1, &m);
  // With no scenarios left the record consists of the three scalars alone.
  if (s < 1) return emit(env, c, 109, &a);
  auto k = static_cast<size_t>(s);
  // Holds four blocks of s row counts, one for each of the sets listed below; block q starts at
  // cnt + q * k.
  int32_t *cnt = envalloc<int32_t>(env, 4 * k);
  int32_t *ind[4] = {};
  double *val[4] = {};
  char *names = nullptr;
  uint64_t size = 0;
  int rc = cnt ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  ArraySet *sets[4] = {ps->lb, ps->ub, ps->obj, ps->rhs};
  // The set at index 3 holds right-hand sides, so its entries are limited by the constraint count
  // m; the others are limited by the variable count v.
  for (int q = 0; q < 4 && !rc; ++q)
    rc = gatherrows(env, sets[q], s, ps->changed, q == 3 ? m : v, cnt + q * k, &ind[q], &val[q]);
  if (!rc) rc = packstrings(env, s, ps->names, &size, &names);
  if (!rc) {
    // The full record has 17 arguments: three scalars, the changed marks, three arrays for each of
    // the four sets, and the names.
    addcallarg(&a, ARG_INTS, k, ps->changed);
    for (int q = 0; q < 4; ++q) {
      uint64_t total = 0;
      for (size_t r = 0; r < k; ++r) total += static_cast<uint64_t>(cnt[q * k + r]);
      addcallarg(&a, ARG_INTS, k, cnt + q * k);
      addcallarg(&a, ARG_INTS, total, ind[q]);
      addcallarg(&a, ARG_DOUBLES, total, val[q]);
    }
    addcallarg(&a, ARG_CHARS, size, names);
    rc = emit(env, c, 109, &a);
  }
  envfree(env, names);
  // ind and val start out null, so this cleanup also covers the sets that were not gathered
  // because of an earlier failure.
  for (int q = 0; q < 4; ++q) {
    envfree(env, ind[q]);
    envfree(env, val[q]);
  }
  envfree(env, cnt);
  return rc;
}

// The queued objective count, the scalars of every objective, the sparse
// rows of the changed ones and the objective names.
int sendmultiobj(Env *env, ClientRec *c, PendingChanges *pc) {
  PendingMultiObj *p = pc->multiobj;
  if (!p) return 0;
  int32_t k = p->count;
  // Row entries at or beyond this limit are filtered out by gatherrows, which keeps the indices
  // within the v sent in the record.
  int32_t v = mincount(pc->numvars, p->collen);
  CallArgs a{};
  addcallarg(&a, ARG_INT, 1, &k);
  addcallarg(&a, ARG_INT, 1, &v);
  // Dropping all objectives is still a change, so a record with just the two scalars goes out.
  if (k < 1) return emit(env, c, 131, &a);
  auto n = static_cast<uint64_t>(k);
  int32_t *cnt = envalloc<int32_t>(env, static_cast<size_t>(k));
  int32_t *ind = nullptr;
  double *val = nullptr;
  char *names = nullptr;
  uint64_t size = 0;
  int rc = cnt ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  // Unchanged objectives get row count 0, so a receiver must use the changed marks to tell them
  // from objectives changed to an empty row.
  if (!rc) rc = gatherrows(env, p->rows, k, p->changed, v, cnt, &ind, &val);
  if (!rc) rc = packstrings(env, k, p->names, &size, &names);
  if (!rc) {
    // Equals the lengths of ind and val, which gatherrows does not return.
    uint64_t total = 0;
    for (int r = 0; r < k; ++r) total += static_cast<uint64_t>(cnt[r]);
    addcallarg(&a, ARG_INTS, n, p->changed);
    addcallarg(&a, ARG_DOUBLES, n, p->con);
    addcallarg(&a, ARG_DOUBLES, n, p->weight);
    addcallarg(&a, ARG_INTS, n, p->priority);
    addcallarg(&a, ARG_DOUBLES, n, p->reltol);
    addcallarg(&a, ARG_DOUBLES, n, p->abstol);
    addcallarg(&a, ARG_INTS, n, cnt);
    addcallarg(&a, ARG_INTS, total, ind);
    addcallarg(&a, ARG_DOUBLES, total, val);
    addcallarg(&a, ARG_CHARS, size, names);
    rc = emit(env, c, 131, &a);
  }
  envfree(env, names);
  envfree(env, val);
  envfree(env, ind);
  envfree(env, cnt);
  return rc;
}

// Every entry of the queued MIP starts that changes something.
int sendmipstarts(Env *env, ClientRec *c, const PendingStarts *s, int n) {
  if (!s) return 0;
  int32_t m = s->count;
  // The vectors may be longer than the model has variables, so the shorter length limits both
  // passes.
  int len = s->length < n ? s->length : n;
  // A count below 1 is sent alone, as a record without entries.
  if (m < 1) {
    CallArgs a{};
    addcallarg(&a, ARG_INT, 1, &m);
    return emit(env, c, 136, &a);
  }
  int64_t e = 0;
  for (int k = 0; k < m; ++k)
    for (int j = 0; j < len; ++j) e += s->vectors[k][j] != MIPSTART_NOCHANGE;
  // One block holds the start numbers in its first e places and the variable indices in the next
  // e.
  int32_t *ints = envalloc<int32_t>(env, 2 * static_cast<size_t>(e) + 1);
  double *vals = envalloc<double>(env, static_cast<size_t>(e) + 1);
  int rc = ints && vals ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  if (!rc) {
    int64_t at = 0;
    for (int k = 0; k < m; ++k)
      for (int j = 0; j < len; ++j) {
        if (s->vectors[k][j] == MIPSTART_NOCHANGE) continue;
        // If start 0 sets variable 3 to 1 and start 1 sets variable 0 to 2, ints ends as {0, 1, 3,
        // 0} and vals as {1, 2}.
        ints[at] = k;
        ints[e + at] = j;
        vals[at++] = s->vectors[k][j];
      }
    CallArgs a{};
    addcallarg(&a, ARG_INT, 1, &m);
    addcallarg(&a, ARG_INTS, static_cast<uint64_t>(e), ints);
    addcallarg(&a, ARG_INTS, static_cast<uint64_t>(e), ints + e);
    addcallarg(&a, ARG_DOUBLES, static_cast<uint64_t>(e), vals);
    rc = emit(env, c, 136, &a);
  }
  envfree(env, vals);
  envfree(env, ints);
  return rc;
}

// One record for a single value of the model. Any record number other than 100 and 111 is taken as
// the name, which pendingrecords requests as 117.
int sendscalars(Env *env, ClientRec *c, const PendingChanges *pc, int record) {
  CallArgs a{};
  if (record == 100) {
    if (!pc->newsense) return 0;
    addcallarg(&a, ARG_INT, 1, &pc->newsense);
  } else if (record == 111) {
    // 1e100 marks an objective constant that was not changed, so 0 can be sent as a real value.
    if (pc->newobjcon == 1e100) return 0;
    addcallarg(&a, ARG_DOUBLE, 1, &pc->newobjcon);
  } else {
    if (!pc->newname) return 0;
    // The length includes the terminating zero.
    addcallarg(&a, ARG_STRING, std::strlen(pc->newname) + 1, pc->newname);
  }
  return emit(env, c, record, &a);
}

// Records of the open pending-change record, in update order.
int pendingrecords(Model *model, ClientRec *c, int n, int m) {
  Env *env = model->env;
  PendingChanges *pc = model->pending;
  const ProblemData *pd = model->pdata;
  // Without problem data there are no existing SOS sets, so their deletion and change records are
  // skipped.
  int numsos = pd ? pd->numsos : 0;
  // The flag arrays count only when their bit is set in flags. Otherwise a null pointer is passed
  // on, which the senders treat as no change.
  const int32_t *vf = (pc->flags & PC_VARFLAGS) ? pc->varflags : nullptr;
  const int32_t *cf = (pc->flags & PC_CONSTRFLAGS) ? pc->constrflags : nullptr;
  int rc;
  // The chain stops at the first nonzero code. Additions and coefficient changes precede the
  // deletions 120 and 121, so moving a record changes what its indices mean to a reader that
  // applies them in order.
  if ((rc = sendscalars(env, c, pc, 100)) || (rc = sendaddedvars(env, c, pc->vars)) ||
      (rc = sendaddedconstrs(env, c, pc->constrs)) || (rc = sendqconstrs(env, c, pc->qconstrs)) ||
      (rc = sendbilinear(env, c, pc->bilinear)) || (rc = sendcoefs(env, c, pc->coefs)) ||
      (cf && (rc = sendflaggedindices(env, c, cf, m, 120))) || (vf && (rc = sendflaggedindices(env, c, vf, n, 121))) ||
      (rc = sendsos(env, c, pc->sos, numsos)) ||
      (pc->qconstrs && (rc = sendflaggedindices(env, c, pc->qconstrs->chgflags, pc->qconstrs->chglen, 123))) ||
      (rc = sendpendinggenconstrs(env, model, codecof(c))) || (rc = sendnlconstrlist(env, codecof(c), pc->nlconstrs)) ||
      (rc = sendbounds(env, c, pc->bounds)))
    return rc;
  // Changes to single attributes. Several of these use the same flag array, and the record number
  // selects the bit that is tested.
  if ((rc = sendchangeddbls(model, c, cf, m, 107, pc->rhs)) || (rc = sendchangeddbls(model, c, vf, n, 108, pc->obj)) ||
      (rc = sendchangedints(model, c, vf, n, 110, pc->branchpri)) ||
      (rc = sendchangeddbls(model, c, vf, n, 128, pc->hintval)) ||
      (rc = sendchangedints(model, c, vf, n, 127, pc->hintpri)) ||
      (rc = sendchangedints(model, c, vf, n, 137, pc->partition)) ||
      (rc = sendchangedints(model, c, vf, n, 143, pc->poolignore)) ||
      (rc = sendchangedints(model, c, vf, n, 144, pc->iislbforce)) ||
      (rc = sendchangedints(model, c, vf, n, 145, pc->iisubforce)) ||
      (rc = sendchangedints(model, c, cf, m, 146, pc->iisconstrforce)))
    return rc;
  // SOS and quadratic constraints keep flags of their own, so their containers must be tested
  // before the arrays are reached.
  if (pc->sos && (rc = sendchangedints(model, c, pc->sos->flags, numsos, 147, pc->sos->iisforce))) return rc;
  if (pc->qconstrs &&
      (rc = sendchangedints(model, c, pc->qconstrs->chgflags, pc->qconstrs->chglen, 148, pc->qconstrs->newiisforce)))
    return rc;
  // Names and tags go through sendnames with their bit given here, since the mask tables of the
  // sendchanged functions do not cover them.
  if ((rc = sendchangedints(model, c, cf, m, 135, pc->lazy)) || (rc = sendscalars(env, c, pc, 111)) ||
      (rc = sendscalars(env, c, pc, 117)) || (rc = sendchangedchars(model, c, vf, n, 112, pc->vtype)) ||
      (rc = sendchangedchars(model, c, cf, m, 113, pc->sense)) ||
      (rc = sendnames(env, c, vf, n, VF_NAME, 118, pc->varnames)) ||
      (rc = sendnames(env, c, cf, m, CF_TAG, 140, pc->constrtags)) ||
      (rc = sendnames(env, c, vf, n, VF_TAG, 139, pc->vartags)) ||
      (rc = sendnames(env, c, cf, m, CF_NAME, 119, pc->constrnames)) || (rc = sendqterms(env, c, pc)) ||
      (rc = sendpwl(env, c, pc, n)) || (rc = sendmultiobj(env, c, pc)) || (rc = sendscenarios(env, c, pc)))
    return rc;
  return sendmipstarts(env, c, pc->starts, n);
}

// The basis and the start vectors of the warm start. A recording keeps
// only what was given since the last update, with the state 1.
int warmstartrecords(Model *model, ClientRec *c, int recording, int n, int m) {
  Env *env = model->env;
  const WarmStart *ws = model->warmstart;
  if (!ws) return 0;
  // Basis and start vectors cover variables and constraints together.
  int32_t total = n + m;
  int rc = 0;
  // A live client gets the basis in any nonzero state, along with that state.
  bool basis = recording ? ws->basisstate == 1 : ws->basisstate != 0;
  // A vector whose length does not fit the counts is skipped without an error: 3 variables and 2
  // constraints need a count of 5.
  if (basis && ws->basis && ws->count == total) {
    int32_t state = recording ? 1 : ws->basisstate;
    CallArgs a{};
    addcallarg(&a, ARG_INT, 1, &state);
    addcallarg(&a, ARG_INTS, static_cast<uint64_t>(total), ws->basis);
    if ((rc = emit(env, c, 129, &a))) return rc;
  }
  // Decided independently of the basis, so none, one or both of the records may be sent.
  bool start = recording ? ws->startkind == 1 : ws->startkind != 0;
  if (start && ws->start && ws->count == total) {
    int32_t kind = recording ? 1 : ws->startkind;
    CallArgs a{};
    addcallarg(&a, ARG_INT, 1, &kind);
    addcallarg(&a, ARG_DOUBLES, static_cast<uint64_t>(total), ws->start);
    rc = emit(env, c, 130, &a);
  }
  return rc;
}

}  // namespace

void updatecounts(const Model *model, int *n, int *m) {
  const PendingChanges *pc = model->pending;
  const ProblemData *pd = model->pdata;
  // In an open update with mode 1 the counts come from the pending record. Otherwise they come
  // from the current problem data, or are 0 when there is none.
  if (pc && (pc->flags & PC_OPEN) && pc->updatemode == 1) {
    *n = pc->numvars;
    *m = pc->numconstrs;
  } else {
    *n = pd ? pd->numvars : 0;
    *m = pd ? pd->numconstrs : 0;
  }
}

int sendflaggedindices(Env *env, ClientRec *c, const int32_t *flags, int n, int record) {
  if (!flags || n < 1) return 0;
  // Record 122 comes with deletion marks, where any of the low eight bits counts; the other
  // records use bit 0 of a flag word that also carries other changes.
  int32_t mask = record == 122 ? 0xFF : 0x1;
  int32_t *idx = nullptr, count = 0;
  int rc = gather(env, flags, n, mask, &idx, &count);
  // Nothing to free here, because gather leaves idx null in both cases.
  if (rc || !count) return rc;
  CallArgs a{};
  addcallarg(&a, ARG_INT, 1, &count);
  addcallarg(&a, ARG_INTS, static_cast<uint64_t>(count), idx);
  rc = emit(env, c, record, &a);
  envfree(env, idx);
  return rc;
}

namespace {
// Without a model the client supplies the environment, so at least one of the two must be given.
Env *envof(Model *model, ClientRec *c) { return model ? model->env : c->env; }
}  // namespace

int sendchangedints(Model *model, ClientRec *c, const int32_t *flags, int n, int record, const int32_t *values) {
  int32_t mask = 0;
  switch (record) {
    case 110: mask = 0x8; break;
    case 127: mask = 0x100; break;
    case 135: mask = 0x10; break;
    case 137: mask = 0x20; break;
    case 143: mask = 0x400; break;
    case 145: mask = 0x1000; break;
    // These can share one bit because the flags differ: pendingrecords passes a different array
    // for each of 144, 146, 147 and 148.
    case 144: case 146: case 147: case 148: case 149: mask = 0x800; break;
    // An unlisted record sends nothing and reports success, so a new integer record needs a case
    // here before it has any effect.
    default: return 0;
  }
  if (!flags || !values || n < 1) return 0;
  return sendvalues(envof(model, c), c, flags, n, mask, record, values, ARG_INTS);
}

int sendchangeddbls(Model *model, ClientRec *c, const int32_t *flags, int n, int record, const double *values) {
  // Bit 0x4 stands for the right-hand side in constraint flags and for the objective in variable
  // flags, so record and flag array must match. Other record numbers give mask 0 and send nothing.
  int32_t mask = record == 107 || record == 108 || record == 114 ? 0x4 : record == 128 ? 0x80 : 0;
  if (!mask || !flags || !values || n < 1) return 0;
  return sendvalues(envof(model, c), c, flags, n, mask, record, values, ARG_DOUBLES);
}

int sendchangedchars(Model *model, ClientRec *c, const int32_t *flags, int n, int record, const char *values) {
  // Bit 0x2 marks a changed type in variable flags and a changed sense in constraint flags; an
  // unlisted record sends nothing.
  int32_t mask = record == 112 || record == 113 || record == 115 ? 0x2 : 0;
  if (!mask || !flags || !values || n < 1) return 0;
  return sendvalues(envof(model, c), c, flags, n, mask, record, values, ARG_CHARS);
}

// Entry point for both uses: sending the changes to a client, or writing them to the recording. It
// stops at the first error, and records emitted before that are not taken back.
int writechangerecords(Model *model, ClientRec *client, int recording) {
  int n = 0, m = 0;
  updatecounts(model, &n, &m);
  // Recording drops the client, which makes emit write to the recording even when a client exists.
  ClientRec *c = recording ? nullptr : client;
  // Neither a client nor a recording means that there is no receiver, which counts as success.
  if (!c && !recording) return 0;
  const PendingChanges *pc = model->pending;
  if (pc && (pc->flags & PC_OPEN)) {
    if (int rc = pendingrecords(model, c, n, m)) return rc;
  }
  // The warm start follows the pending changes, since its vectors are measured against the counts
  // that updatecounts returned. It is handled even when no change record is open.
  return warmstartrecords(model, c, recording, n, m);
}

}  // namespace tvk
