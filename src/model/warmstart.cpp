// The LP warm start a host sets through attributes (basis, start values,
// dual norms), the MIP starts it queues, and their attribute adapters.
#include "model/warmstart.h"

#include <algorithm>
#include <cstdlib>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "lp/lp.h"
#include "lp/lpbasis.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/wsquery.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Shared by openwarmstart and chgdualnorms, and passed on to warmstartallowed, which prints it at
// most once per record.
constexpr const char *IGNORED_TEXT =
    "Warning on update mode = 1 after new variables or constraints added:\n"
    "Setting LP warm start basis or start ignored\n";

// A model without problem data counts as having no variables and no constraints, so the callers
// below need no null check of their own.
int numvars(const Model *model) { return model->pdata ? model->pdata->numvars : 0; }
int numconstrs(const Model *model) { return model->pdata ? model->pdata->numconstrs : 0; }

template <class T> void fill(T *p, int64_t from, int64_t to, T value) {
  for (int64_t i = from; i < to; i++) p[i] = value;
}

// The elements of one half (length limit) a range or list names; a
// negative count names the whole half. False when an index lies outside.
struct Selection {
  // Used only when list is null: with first 4 and count 3 the selection names 4, 5 and 6. With a
  // list, its entries are the indexes and first is ignored.
  int first;
  int count;
  const int *list;
  int at(int k) const { return list ? list[k] : first + k; }
};

// Rewrites a negative count to the full range, so callers may loop to s->count afterwards. Every
// index is checked before the caller stores a value; a bad one therefore never leaves a
// half-written array.
bool select(Selection *s, int limit) {
  if (s->count < 0) *s = Selection{0, limit, nullptr};
  for (int k = 0; k < s->count; k++)
    if (s->at(k) < 0 || s->at(k) >= limit) return false;
  return true;
}

// The common start of every warm-start setter: the record sized for the
// model, and no variables or constraints queued in update mode 1.
int openwarmstart(Model *model, bool *ignored) {
  *ignored = false;
  // The record must exist before the permission check, because warmstartallowed prints its
  // warning, and remembers having done so, only when there is a record to mark. An ignored write
  // still returns 0, so callers have to test the flag as well as the return code.
  int rc = preparewarmstart(model);
  if (rc) return rc;
  if (!warmstartallowed(model, numvars(model), numconstrs(model), IGNORED_TEXT)) {
    *ignored = true;
    return 0;
  }
  // The cached fingerprint is dropped before the caller changes the warm start it was kept
  // alongside.
  model->fingerprint = 0;
  return 0;
}

// The status array at n + m entries; a new one reads "not given" throughout.
int basisarray(Model *model) {
  // Relies on preparewarmstart having run: that frees a basis too short for the model, so an array
  // still present here has room for all n + m entries.
  WarmStart *ws = model->warmstart;
  int total = numvars(model) + numconstrs(model);
  if (!ws->basis) {
    ws->basis = envalloc<int32_t>(model->env, static_cast<size_t>(total > 0 ? total : 1));
    if (!ws->basis) return TVK_ERROR_OUT_OF_MEMORY;
    // The new memory has to be filled, since a 0 left in it would read as the status "basic".
    fill<int32_t>(ws->basis, 0, total, WS_NOT_GIVEN);
  }
  // A positive count marks the record as current again, undoing the negation made when it went
  // stale.
  ws->count = total;
  return 0;
}

// One half of the basis from a selection; the other half reads "not given"
// unless the host is still filling in a basis.
int setbasishalf(Model *model, bool rows, Selection s, const int *values) {
  // Variables occupy entries 0 to n - 1 and constraints start at n. With n = 3 and m = 2, setting
  // constraint 1 writes basis[4]; basis[3], in the same half but not selected, keeps what it held.
  bool ignored;
  int rc = openwarmstart(model, &ignored);
  if (rc || ignored) return rc;
  int n = numvars(model), m = numconstrs(model);
  if (!select(&s, rows ? m : n)) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  if ((rc = basisarray(model))) return rc;
  WarmStart *ws = model->warmstart;
  // State 1 means the host is midway through giving a basis, so the half set earlier must survive.
  // In any other state the array may hold statuses that were checked, carried over or forgotten,
  // and the other half is reset so that these do not mix with the new ones.
  if (ws->basisstate != 1) {
    ws->basisstate = 1;
    if (rows)
      fill<int32_t>(ws->basis, 0, n, WS_NOT_GIVEN);
    else
      fill<int32_t>(ws->basis, n, n + m, WS_NOT_GIVEN);
  }
  int32_t *dst = ws->basis + (rows ? n : 0);
  for (int k = 0; k < s.count; k++) dst[s.at(k)] = values[k];
  return 0;
}

double clipstart(double v) {
  // The "not given" marker 1e101 lies above the clipping limit, so it has to be let through first;
  // otherwise it would become an ordinary value of 1e100. A value of 3e100 is stored as 1e100.
  if (v == WS_UNDEFINED) return v;
  return v > 1e100 ? 1e100 : (v < -1e100 ? -1e100 : v);
}

int growpointers(Env *env, PendingStarts *s, int want) {
  return envresize(env, &s->vectors, static_cast<size_t>(want)) ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

}  // namespace

void freewarmstartrecord(Env *env, WarmStart **pws) {
  if (!pws || !*pws) return;
  WarmStart *ws = *pws;
  envfree(env, ws->basis);
  envfree(env, ws->start);
  envfree(env, ws->dualnorms);
  freesparsevec(env, &ws->rowact);
  envfree(env, ws);
  *pws = nullptr;
}

void freewarmstart(Model *model) {
  freewarmstartrecord(model->env, &model->warmstart);
  model->fingerprint = 0;
}

// The basis, dual norms and row-activity vector stay allocated, and the size of the counts still
// tells how much they cover. Only positive counts are negated, so a second call does not make a
// stale record look current.
void invalidatewarmstart(Env *env, WarmStart *ws) {
  if (!ws) return;
  ws->startkind = 0;
  ws->basisstate = 0;
  envfreep(env, &ws->start);
  if (ws->count > 0) ws->count = -ws->count;
  if (ws->rowlen > 0) ws->rowlen = -ws->rowlen;
}

int preparewarmstart(Model *model) {
  Env *env = model->env;
  int m = numconstrs(model);
  int total = numvars(model) + m;
  WarmStart *ws = model->warmstart;
  if (!ws) {
    ws = envzalloc<WarmStart>(env, 1);
    if (!ws) return TVK_ERROR_OUT_OF_MEMORY;
    // Negative because nothing has been given yet; the magnitude records the size the arrays will
    // have.
    ws->count = -total;
    ws->rowlen = -m;
    model->warmstart = ws;
    return 0;
  }
  // The magnitude is compared because a stale record's arrays can be reused if they are long
  // enough. A record made for 8 entries is emptied when the model has grown to 10, and kept when
  // it has shrunk to 6.
  if (std::abs(ws->count) < total) {
    envfreep(env, &ws->basis);
    envfreep(env, &ws->start);
    envfreep(env, &ws->dualnorms);
    ws->count = -total;
    ws->basisstate = 0;
    ws->startkind = 0;
  }
  // Compared with its sign, unlike count: a stale length of -4 is below m = 4, so a stale
  // row-activity vector is dropped even when its length would fit.
  if (ws->rowlen < m) {
    freesparsevec(env, &ws->rowact);
    ws->rowlen = -m;
  }
  return 0;
}

int warmstartallowed(Model *model, int n, int m, const char *text) {
  const PendingChanges *pc = model->pending;
  if (model->env->UpdateMode == 0 || !pc) return 1;
  // The queue's counts include the variables and constraints being added. With n = 3 and two
  // variables queued, pc->numvars is 5 and the warm start is refused.
  if (n >= pc->numvars && m >= pc->numconstrs) return 1;
  WarmStart *ws = model->warmstart;
  if (text && ws && !ws->warned) {
    logprintf(model->env, "%s", text);
    ws->warned = 1;
  }
  return 0;
}

int chgbasis(Model *model, const int *vbasis, const int *cbasis) {
  // Only the state is reset; the array stays for reuse. The next write then finds a state other
  // than 1 and clears the half it does not set.
  if (!vbasis && !cbasis) {
    if (model->warmstart) model->warmstart->basisstate = 0;
    return 0;
  }
  bool ignored;
  int rc = openwarmstart(model, &ignored);
  if (rc || ignored) return rc;
  if ((rc = basisarray(model))) return rc;
  WarmStart *ws = model->warmstart;
  int n = numvars(model), m = numconstrs(model);
  if (ws->basisstate != 1) {
    ws->basisstate = 1;
    if (!vbasis) fill<int32_t>(ws->basis, 0, n, WS_NOT_GIVEN);
    if (!cbasis) fill<int32_t>(ws->basis, n, n + m, WS_NOT_GIVEN);
  }
  for (int j = 0; vbasis && j < n; j++) ws->basis[j] = vbasis[j];
  for (int i = 0; cbasis && i < m; i++) ws->basis[n + i] = cbasis[i];
  return 0;
}

int chgvbasis(Model *model, int first, int count, const int *list, const int *values) {
  if (count == 0) return 0;
  if (!values) return TVK_ERROR_NULL_ARGUMENT;
  return setbasishalf(model, false, Selection{first, count, list}, values);
}

int chgcbasis(Model *model, int first, int count, const int *list, const int *values) {
  if (count == 0) return 0;
  if (!values) return TVK_ERROR_NULL_ARGUMENT;
  return setbasishalf(model, true, Selection{first, count, list}, values);
}

int chglpstart(Model *model, int kind, int first, int count, const int *list, const double *values) {
  // PStart and DStart share one startkind, so forgetting either one forgets both.
  if (count < 0 && !values) {
    if (model->warmstart) model->warmstart->startkind = 0;
    return 0;
  }
  if (count == 0) return 0;
  if (!values) return TVK_ERROR_NULL_ARGUMENT;
  if (kind != 1 && kind != 2) return TVK_ERROR_INVALID_ARGUMENT;
  bool ignored;
  int rc = openwarmstart(model, &ignored);
  if (rc || ignored) return rc;
  int n = numvars(model), m = numconstrs(model);
  Selection s{first, count, list};
  if (!select(&s, kind == 1 ? n : m)) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  WarmStart *ws = model->warmstart;
  // Remembered before allocating, because a new vector holds no usable values and must be filled
  // whatever startkind says. A vector that was kept while startkind is 0 is refilled too, so
  // forgotten values do not come back.
  bool fresh = !ws->start;
  if (fresh && !(ws->start = envalloc<double>(model->env, static_cast<size_t>(n + m > 0 ? n + m : 1))))
    return TVK_ERROR_OUT_OF_MEMORY;
  // A start given earlier keeps its other half, so that PStart and DStart
  // can be set one after the other, also across an update.
  if (fresh || ws->startkind == 0) fill(ws->start, 0, int64_t{n} + m, WS_UNDEFINED);
  ws->count = n + m;
  // Records that the start was given by the host, whichever half was written; this is not the kind
  // argument, which only picks the half.
  ws->startkind = 1;
  double *dst = ws->start + (kind == 1 ? 0 : n);
  for (int k = 0; k < s.count; k++) dst[s.at(k)] = values[k];
  return 0;
}

int chgdualnorms(Model *model, int first, int count, const int *list, const double *values, int isconstr) {
  WarmStart *ws = model->warmstart;
  int n = numvars(model), m = numconstrs(model);
  // Does not go through openwarmstart, since norms are accepted only beside an existing basis. The
  // magnitude of count is tested, so a stale record that is large enough still qualifies. This
  // check precedes the one for an empty selection, so a missing basis is reported even for count
  // 0.
  if (!ws || !ws->basis || std::abs(ws->count) < n + m) return TVK_ERROR_INVALID_ARGUMENT;
  if (count == 0) return 0;
  if (!values) return TVK_ERROR_NULL_ARGUMENT;
  if (!warmstartallowed(model, n, m, IGNORED_TEXT)) return 0;
  Selection s{first, count, list};
  if (!select(&s, isconstr ? m : n)) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  if (!ws->dualnorms) {
    // Zeroed, so norms the host does not name read as 0.
    ws->dualnorms = envzalloc<double>(model->env, static_cast<size_t>(std::abs(ws->count)) + 1);
    if (!ws->dualnorms) return TVK_ERROR_OUT_OF_MEMORY;
  }
  double *dst = ws->dualnorms + (isconstr ? n : 0);
  for (int k = 0; k < s.count; k++) dst[s.at(k)] = values[k];
  model->fingerprint = 0;
  return 0;
}

// Growing from 5 to 8 sets entries 5 to 7 and keeps the rest. If memory runs out, *length keeps
// its old value, which remains true of every vector because those already handled are only longer.
int extendpendingstarts(Env *env, double **starts, int32_t *length, int count, int oldlen, int newlen) {
  for (int i = 0; i < count; i++) {
    if (!starts[i]) continue;
    if (newlen <= 0) {
      envfreep(env, &starts[i]);
      continue;
    }
    if (!envresize(env, &starts[i], static_cast<size_t>(newlen))) return TVK_ERROR_OUT_OF_MEMORY;
    fill(starts[i], oldlen < 0 ? 0 : oldlen, newlen, MIPSTART_NOCHANGE);
  }
  *length = newlen;
  return 0;
}

int preparemipstarts(Model *model, int number) {
  int rc = openpendingchanges(model);
  if (rc) return rc;
  Env *env = model->env;
  PendingChanges *pc = model->pending;
  if (!pc->starts) {
    pc->starts = envzalloc<PendingStarts>(env, 1);
    if (!pc->starts) return TVK_ERROR_OUT_OF_MEMORY;
    // Larger than the queued variable count, so the extension below is skipped while there are no
    // vectors; the real length is stored at the end.
    pc->starts->length = 2000000000;
  }
  PendingStarts *s = pc->starts;
  int len = pc->numvars;
  // With two applied starts, three queued and number 4, the queue grows to four vectors. It never
  // shrinks here; setnumstart does that afterwards.
  int want = std::max({model->nmipstarts, number < 0 ? 1 : number, s->count});
  if (s->length < len) rc = extendpendingstarts(env, s->vectors, &s->length, s->count, s->length, len);
  if (!rc && want > s->count) rc = growpointers(env, s, want);
  for (int i = s->count; !rc && i < want; i++) {
    s->vectors[i] = envalloc<double>(env, static_cast<size_t>(len > 0 ? len : 1));
    if (!s->vectors[i]) {
      rc = TVK_ERROR_OUT_OF_MEMORY;
      break;
    }
    fill(s->vectors[i], 0, len, MIPSTART_NOCHANGE);
    // Raised only once the vector is allocated and filled, so count covers no unset pointer if a
    // later allocation fails and the queue is freed.
    s->count = i + 1;
  }
  if (rc) {
    freependingstarts(env, &pc->starts);
    return rc;
  }
  s->length = len;
  return 0;
}

int setnumstart(Model *model, int number) {
  Env *env = model->env;
  if (number < 0) {
    logprintf(env, "Setting attribute NumStart to a negative number, ignored\n");
    return 0;
  }
  if (number > 2000000000) {
    logprintf(env, "Setting attribute NumStart to a too big number %d, ignore\n", number);
    return 0;
  }
  int rc = preparemipstarts(model, number);
  if (rc) {
    clearpendingchanges(env, model->pending);
    return rc;
  }
  PendingStarts *s = model->pending->starts;
  // preparemipstarts may have made more vectors than asked for, since it also covers the applied
  // starts. With three applied and number 1, vectors 1 and 2 are freed and count becomes 1.
  for (int i = number; i < s->count; i++) envfreep(env, &s->vectors[i]);
  if (s->count > number) s->count = number;
  return 0;
}

int nextmipstart(const Model *model) {
  const PendingChanges *pc = model->pending;
  // Starts are counted only while the queue is open; otherwise just the applied ones matter.
  int queued = pc && (pc->flags & PC_OPEN) && pc->starts ? pc->starts->count : 0;
  return std::max(model->nmipstarts, queued);
}

int chgmipstart(Model *model, int first, int count, const int *list, const double *values, int clear) {
  Env *env = model->env;
  int number = env->StartNumber;
  bool appended = number < 0;
  int rc;
  if (!appended) {
    // Passing -1 asks for at least one vector, so StartNumber 0 works on a model that has no
    // starts yet.
    if ((rc = preparemipstarts(model, -1))) {
      clearpendingchanges(env, model->pending);
      return rc;
    }
    if (number >= model->pending->starts->count) {
      seterror(env, TVK_ERROR_DATA_NOT_AVAILABLE, 1, "StartNumber is larger than NumStart");
      clearpendingchanges(env, model->pending);
      return TVK_ERROR_DATA_NOT_AVAILABLE;
    }
  } else {
    // With two applied starts and three queued, the new index is 3 and NumStart is raised to 4.
    // StartNumber holds that index during the write, and each exit below puts it back to -1 so
    // that the next write appends again.
    number = nextmipstart(model);
    if ((rc = setnumstart(model, number + 1))) return rc;
    env->StartNumber = number;
  }
  PendingChanges *pc = model->pending;
  // Fetched only after the preparation above, which may reallocate both the pointer array and the
  // vectors.
  double *vec = pc->starts->vectors[number];
  int len = pc->numvars;
  if (clear) fill(vec, 0, len, WS_UNDEFINED);
  if (count < 0) {
    first = 0;
    count = len;
    list = nullptr;
  }
  for (int k = 0; k < count; k++) {
    int j = list ? list[k] : first + k;
    if (j < 0 || j >= len) {
      if (appended) env->StartNumber = -1;
      // Entries before the bad index are already written, so the queue is cleared rather than left
      // with part of a start.
      clearpendingchanges(env, pc);
      return TVK_ERROR_INDEX_OUT_OF_RANGE;
    }
    vec[j] = clipstart(values[k]);
  }
  if (appended) env->StartNumber = -1;
  return 0;
}

// ---- Attribute adapters --------------------------------------------------

namespace {

bool basisreadable(Model *model) {
  if (hassolinfo(model, 1)) return true;
  // The null text keeps a read from printing the warning or using up its single appearance.
  return haswarmbasis(model) && warmstartallowed(model, numvars(model), numconstrs(model), nullptr);
}

int dualnorms(Model *model, int first, int count, const int *list, void *out, int isconstr) {
  int kind = lpdualnormkind(model);
  if (kind == 0) return TVK_ERROR_DATA_NOT_AVAILABLE;
  return getlpdualnorm(model, first, count, list, static_cast<double *>(out), isconstr, kind == 2 ? 2 : 1);
}

}  // namespace

int getvbasisattr(Model *model, int, int first, int count, const int *list, void *out) {
  if (!basisreadable(model)) return TVK_ERROR_DATA_NOT_AVAILABLE;
  int *dst = static_cast<int *>(out);
  // A negative count reads the whole half through getlpbasis, whose other output is passed as
  // null.
  return count < 0 ? getlpbasis(model, dst, nullptr) : getlpvbasis(model, first, count, list, dst);
}

int getcbasisattr(Model *model, int, int first, int count, const int *list, void *out) {
  if (!basisreadable(model)) return TVK_ERROR_DATA_NOT_AVAILABLE;
  int *dst = static_cast<int *>(out);
  return count < 0 ? getlpbasis(model, nullptr, dst) : getstoredcbasis(model, first, count, list, dst);
}

int getvdualnormattr(Model *model, int, int first, int count, const int *list, void *out) {
  return dualnorms(model, first, count, list, out, 0);
}

int getcdualnormattr(Model *model, int, int first, int count, const int *list, void *out) {
  return dualnorms(model, first, count, list, out, 1);
}

int setvbasisattr(Model *model, int first, int count, const int *list, const void *values) {
  const int *v = static_cast<const int *>(values);
  // With a negative count and null values both halves arrive as null, so chgbasis forgets the
  // entire basis, constraint statuses included.
  return count < 0 ? chgbasis(model, v, nullptr) : chgvbasis(model, first, count, list, v);
}

int setcbasisattr(Model *model, int first, int count, const int *list, const void *values) {
  const int *v = static_cast<const int *>(values);
  return count < 0 ? chgbasis(model, nullptr, v) : chgcbasis(model, first, count, list, v);
}

int setpstartattr(Model *model, int first, int count, const int *list, const void *values) {
  return chglpstart(model, 1, first, count, list, static_cast<const double *>(values));
}

int setdstartattr(Model *model, int first, int count, const int *list, const void *values) {
  return chglpstart(model, 2, first, count, list, static_cast<const double *>(values));
}

int setvdualnormattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgdualnorms(model, first, count, list, static_cast<const double *>(values), 0);
}

int setcdualnormattr(Model *model, int first, int count, const int *list, const void *values) {
  return chgdualnorms(model, first, count, list, static_cast<const double *>(values), 1);
}

int setstartattr(Model *model, int first, int count, const int *list, const void *values) {
  // Clear is 0, so unnamed entries keep what was queued earlier, or the "no change" marker in a
  // new vector.
  return chgmipstart(model, first, count, list, static_cast<const double *>(values), 0);
}

int setnumstartattr(Model *model, int, int, const int *, const void *values) {
  if (!values) return TVK_ERROR_NULL_ARGUMENT;
  return setnumstart(model, *static_cast<const int *>(values));
}

}  // namespace tvk
