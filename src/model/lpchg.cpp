// Making, growing and filling the sub-records of the pending-change record,
// queueing bound changes, and growing the record for queued elements.
#include "model/lpchg.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/log.h"
#include "lp/pwapi.h"
#include "model/model.h"
#include "model/pending.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Both markers lie far outside the range of ordinary bounds and are compared with == in setbound,
// so every place that creates slots has to fill them with exactly these constants. Zero could not
// serve as the marker, because it is a common bound.
constexpr double UNCHANGED_LB = -1e101;
constexpr double UNCHANGED_UB = 1e101;

// Allocates n elements (nothing for n <= 0).
template <class T> bool make(Env *env, T **p, int64_t n, bool zero = false) {
  // A room of 0 or less counts as success and leaves *p as it was. In the constructors that is
  // null, since their records come zeroed, so a null array there does not mean failure.
  if (n <= 0) return true;
  *p = zero ? envzalloc<T>(env, static_cast<size_t>(n)) : envalloc<T>(env, static_cast<size_t>(n));
  return *p != nullptr;
}

// A begin array of room + 1 entries starting at 0.
template <class T> bool makebegins(Env *env, T **p, int64_t room) {
  // The extra entry holds the end of the last element: a room of 3 gives 4 begins, and element k
  // spans begin[k] to begin[k + 1]. A negative room is treated as 0.
  if (!make(env, p, std::max<int64_t>(room, 0) + 1)) return false;
  (*p)[0] = 0;
  return true;
}

// Resizes an array to n1 elements; a new part is left as it is.
template <class T> bool regrow(Env *env, T **p, int64_t n1) {
  return envresize(env, p, static_cast<size_t>(n1 > 0 ? n1 : 1));
}

// Resizes and fills the new part with a value.
template <class T> bool regrowfill(Env *env, T **p, int64_t n0, int64_t n1, T fill) {
  if (!regrow(env, p, n1)) return false;
  // Only the entries from n0 on are written, so n0 must be the old size; a smaller value would
  // overwrite kept entries.
  for (int64_t i = n0; i < n1; i++) (*p)[i] = fill;
  return true;
}

// Grows an array the record already has; an absent one stays absent.
template <class T> bool extend(Env *env, T **p, int64_t n1) { return !*p || regrow(env, p, n1); }
template <class T> bool extendfill(Env *env, T **p, int64_t n0, int64_t n1, T fill) {
  return !*p || regrowfill(env, p, n0, n1, fill);
}

// The record's growth rule for per-element arrays.
int32_t nextcap(int32_t cap, int32_t count) {
  // The arithmetic is done in double because 1.2 times a capacity near the limit does not fit in
  // int32_t. With cap 100 and count 105 the result is 130; with count 500 it is 500.
  double grown = static_cast<double>(cap) * 1.2 + 10;
  double want = std::max(static_cast<double>(count), std::floor(grown));
  // The limit never cuts below the requested count, because both callers reject counts above
  // MAX_PENDING_CAP first.
  return static_cast<int32_t>(std::min(want, static_cast<double>(MAX_PENDING_CAP)));
}

double clip(double v, double bound) { return v > bound ? bound : (v < -bound ? -bound : v); }

char upcase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Objective, bounds and types of the variables first .. first + count - 1
// of the queue, from the caller's arrays (absent ones take defaults).
void fillvarvalues(PendingVars *q, int first, int count, const double *obj, const double *lb, const double *ub,
                   const char *types, char deftype) {
  // This default applies only when no types are given. With a types array, a 'B' variable without
  // an upper bound starts at 1e30 and is cut to 1 further down.
  double defub = (!types && deftype == 'B') ? 1.0 : 1e30;
  for (int j = 0; j < count; j++) {
    int k = first + j;
    q->obj[k] = obj ? clip(obj[j], 1e100) : 0.0;
    // Each bound is mapped only on its own infinite side: a lower bound of -1e20 or less becomes
    // -1e30, and an upper bound of 1e20 or more becomes 1e30.
    q->lb[k] = lb ? (lb[j] <= -1e20 ? -1e30 : lb[j]) : 0.0;
    q->ub[k] = ub ? (ub[j] >= 1e20 ? 1e30 : ub[j]) : defub;
    char t = types ? upcase(types[j]) : deftype;
    q->vtype[k] = t;
    q->names[k] = nullptr;
    // Continuous and 'S' variables keep fractional bounds, and so does any fixed variable.
    // Rounding a variable fixed at 2.5 would give the lower bound 3 and the upper bound 2, which
    // cross.
    if (t == 'C' || t == 'S' || q->lb[k] == q->ub[k]) continue;
    // Bounds of the remaining types are rounded inward, with 1e-5 of slack so that a value just
    // off an integer is not pushed to the next one: 2.000001 becomes 2, while 2.3 becomes 3. For
    // the upper bound, 3.999995 becomes 4 and 4.7 becomes 4.
    q->lb[k] = std::ceil(q->lb[k] - 1e-5);
    q->ub[k] = std::floor(q->ub[k] + 1e-5);
    if (t == 'B') {
      q->lb[k] = std::max(q->lb[k], 0.0);
      q->ub[k] = std::min(q->ub[k], 1.0);
    }
  }
}

// Entries of the new columns, begins following the kept entries.
void fillvarentries(Env *env, PendingVars *q, int count, int64_t numnz, int64_t numsmall, const int64_t *beg,
                    const int *ind, const double *val) {
  // This is still the old count, as queuevars raises it only after both fill routines have run.
  int first = q->count;
  int64_t base = q->nnz;
  if (numnz <= 0 || !beg) {
    // Without entries every new column is empty. The loop runs to count inclusive so that the
    // closing begin is written too.
    for (int j = 0; j <= count; j++) q->beg[first + j] = base;
    return;
  }
  // With nothing to drop, the entries are copied as blocks and the caller's begins are only
  // shifted. With base 7, beg {0, 2} and numnz 5 the stored begins are 7, 9 and 12.
  if (numsmall <= 0) {
    std::memcpy(q->ind + base, ind, sizeof(int) * static_cast<size_t>(numnz));
    std::memcpy(q->val + base, val, sizeof(double) * static_cast<size_t>(numnz));
    for (int j = 0; j < count; j++) q->beg[first + j] = base + beg[j];
    q->beg[first + count] = base + numnz;
    q->nnz = base + numnz;
    return;
  }
  if (!q->smallwarned) {
    logprintf(env, "Warning for adding variables: zero or small (< 1e-13) coefficients, ignored\n");
    q->smallwarned = 1;
  }
  double z = env ? env->TORV_PAR_ZERO : 1e-13;
  int64_t pos = base;
  for (int j = 0; j < count; j++) {
    // The begin comes from the write position and not from beg, because dropped entries close up.
    // With base 7, beg {0, 2}, numnz 5 and the second entry dropped, the begins are 7, 8 and 11.
    q->beg[first + j] = pos;
    // The caller's beg needs only count entries; the last column ends at numnz.
    int64_t end = j + 1 < count ? beg[j + 1] : numnz;
    for (int64_t e = beg[j]; e < end; e++) {
      if (std::fabs(val[e]) < z) continue;
      q->ind[pos] = ind[e];
      q->val[pos++] = val[e];
    }
  }
  q->beg[first + count] = pos;
  q->nnz = pos;
}

// Sets one bound slot; the variable enters its list the first time the
// slot leaves the unchanged marker.
void setbound(double *slots, int32_t *list, int32_t *len, int j, double v, double unchanged) {
  // The marker test keeps each variable in a list at most once, however often its bound changes.
  // Setting the lower bound of variable 4 to 2 and then to 3 leaves one list entry and the value
  // 3.
  if (slots[j] == unchanged) list[(*len)++] = j;
  slots[j] = v;
}

double infclip(double v, double inf) { return v >= 1e20 ? inf : (v <= -1e20 ? -inf : v); }

int queuebounds(Model *model, PendingChanges *pc, int count, const int *ind, const double *values,
                const char *senses) {
  Env *env = model->env;
  // All indices are checked before the first slot is written, since the indices address the slot
  // arrays directly.
  for (int k = 0; k < count; k++)
    if (ind[k] < 0 || ind[k] >= pc->numvars) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  if (!pc->bounds) {
    // The slots are sized by varcap and not by numvars. extendpendingvars later writes markers
    // only from the old varcap on, so the slots between numvars and varcap must exist and hold
    // markers already.
    pc->bounds = newpendingbounds(env, pc->varcap, std::max(count, 1024));
    if (!pc->bounds) return TVK_ERROR_OUT_OF_MEMORY;
  }
  PendingBounds *b = pc->bounds;
  // Both lists share one capacity, so the longer one decides whether there is room.
  int32_t used = std::max(b->nlb, b->nub);
  if (b->capacity - used < count) {
    double want = 1.4 * used + 1.4 * count + 1;
    // Since a variable enters a list at most once, numvars entries are enough for any number of
    // changes. With 1000 used, 500 new and 1200 variables, the growth rule asks for 2101 and the
    // limit makes it 1200.
    int room = static_cast<int>(std::min(want, static_cast<double>(pc->numvars)));
    if (growpendingbounds(env, b, room)) return TVK_ERROR_OUT_OF_MEMORY;
  }
  double inf = env->TORV_PAR_INFBOUND;
  for (int k = 0; k < count; k++) {
    int j = ind[k];
    double v = values[k];
    // Without senses every change takes the last branch and sets both bounds to the same value.
    char s = senses ? senses[k] : '=';
    if (s == '>' || s == 0) {
      setbound(b->newlb, b->lbind, &b->nlb, j, v <= -1e20 ? -inf : v, UNCHANGED_LB);
    } else if (s == '<' || s == 1) {
      setbound(b->newub, b->ubind, &b->nub, j, v >= 1e20 ? inf : v, UNCHANGED_UB);
    } else {
      setbound(b->newlb, b->lbind, &b->nlb, j, infclip(v, inf), UNCHANGED_LB);
      setbound(b->newub, b->ubind, &b->nub, j, infclip(v, inf), UNCHANGED_UB);
    }
  }
  return 0;
}

}  // namespace

int checkmodelbusy(Model *model) { return model->optimizing ? TVK_ERROR_OPTIMIZATION_IN_PROGRESS : 0; }

// The record starts zeroed, so if one allocation fails, the arrays not yet made are null when the
// partly built record is released. The capacities are set only once every array exists.
PendingConstrs *newpendingconstrs(Env *env, int constrroom, int64_t entryroom) {
  auto *p = envzalloc<PendingConstrs>(env, 1);
  if (!p) return nullptr;
  bool ok = makebegins(env, &p->beg, constrroom) && make(env, &p->sense, constrroom) &&
            make(env, &p->rhs, constrroom) && make(env, &p->rangelo, constrroom) &&
            make(env, &p->names, constrroom, true) && make(env, &p->ind, entryroom) && make(env, &p->val, entryroom);
  if (!ok) {
    freependingconstrs(env, &p);
    return nullptr;
  }
  p->capacity = std::max(constrroom, 0);
  p->nzcap = std::max<int64_t>(entryroom, 0);
  return p;
}

int growpendingconstrs(Env *env, PendingConstrs *q, int constrroom, int64_t entryroom) {
  if (entryroom > q->nzcap) {
    // The new capacity is stored only after both arrays have grown. If the second resize fails,
    // nzcap still gives a length that both arrays have.
    if (!regrow(env, &q->ind, entryroom) || !regrow(env, &q->val, entryroom)) return TVK_ERROR_OUT_OF_MEMORY;
    q->nzcap = entryroom;
  }
  if (constrroom > q->capacity) {
    // The sum is formed in 64 bits so that the extra begin entry cannot overflow an int. New name
    // slots are set to null, while the other arrays leave their new part unset until elements are
    // written.
    bool ok = regrow(env, &q->beg, int64_t{constrroom} + 1) && regrow(env, &q->sense, constrroom) &&
              regrow(env, &q->rhs, constrroom) && regrow(env, &q->rangelo, constrroom) &&
              regrowfill<char *>(env, &q->names, q->capacity, constrroom, nullptr);
    if (!ok) return TVK_ERROR_OUT_OF_MEMORY;
    q->capacity = constrroom;
  }
  return 0;
}

PendingVars *newpendingvars(Env *env, int varroom, int64_t entryroom) {
  auto *p = envzalloc<PendingVars>(env, 1);
  if (!p) return nullptr;
  bool ok = makebegins(env, &p->beg, varroom) && make(env, &p->vtype, varroom) && make(env, &p->lb, varroom) &&
            make(env, &p->ub, varroom) && make(env, &p->obj, varroom) && make(env, &p->names, varroom, true) &&
            make(env, &p->ind, entryroom) && make(env, &p->val, entryroom);
  if (!ok) {
    freependingvars(env, &p);
    return nullptr;
  }
  p->capacity = std::max(varroom, 0);
  p->nzcap = std::max<int64_t>(entryroom, 0);
  return p;
}

// Entry room and variable room grow independently, and a room no larger than the current one
// changes nothing. queuevars relies on this by passing the present capacity for a part that needs
// no growth.
int growpendingvars(Env *env, PendingVars *q, int varroom, int64_t entryroom) {
  if (entryroom > q->nzcap) {
    if (!regrow(env, &q->ind, entryroom) || !regrow(env, &q->val, entryroom)) return TVK_ERROR_OUT_OF_MEMORY;
    q->nzcap = entryroom;
  }
  if (varroom > q->capacity) {
    bool ok = regrow(env, &q->beg, int64_t{varroom} + 1) && regrow(env, &q->vtype, varroom) &&
              regrow(env, &q->lb, varroom) && regrow(env, &q->ub, varroom) && regrow(env, &q->obj, varroom) &&
              regrowfill<char *>(env, &q->names, q->capacity, varroom, nullptr);
    if (!ok) return TVK_ERROR_OUT_OF_MEMORY;
    q->capacity = varroom;
  }
  return 0;
}

int queuevars(Env *env, PendingVars *q, int count, int64_t numnz, int64_t numsmall, const int64_t *beg,
              const int *ind, const double *val, const double *obj, const double *lb, const double *ub,
              const char *types, char deftype) {
  if (count <= 0) return 0;
  numnz = std::max<int64_t>(numnz, 0);
  // The limits are tested in double with the same formulas that size the arrays below, so the
  // integer results are known to fit before they are computed.
  if ((static_cast<double>(numnz) + 1000 + static_cast<double>(q->nnz)) * 1.5 >= 9223372036854775808.0 ||
      (static_cast<double>(q->count) + 50 + count) * 1.5 > 2147483647.0)
    return TVK_ERROR_OUT_OF_MEMORY;
  int64_t entryroom = q->nzcap;
  int varroom = q->capacity;
  // Growth adds headroom so that repeated small calls seldom reallocate. With nnz 200, nzcap 256
  // and 100 new entries the room becomes (100 + 200 + 1000) * 1.5 = 1950. Entries that will be
  // dropped are counted as well, so the room is an upper bound.
  if (q->nnz + numnz > q->nzcap) entryroom = static_cast<int64_t>((numnz + q->nnz + 1000) * 1.5);
  if (int64_t{q->count} + count > q->capacity) varroom = static_cast<int>((int64_t{q->count} + count + 50) * 1.5);
  if (growpendingvars(env, q, varroom, entryroom)) return TVK_ERROR_OUT_OF_MEMORY;
  fillvarvalues(q, q->count, count, obj, lb, ub, types, deftype);
  fillvarentries(env, q, count, numnz, numsmall, beg, ind, val);
  // Raising the count comes last: both fill routines use the old count as their first free
  // position, and a failed growth leaves the queue's contents as they were.
  q->count += count;
  return 0;
}

PendingTriplets *newpendingtriplets(Env *env, int64_t room) {
  auto *p = envzalloc<PendingTriplets>(env, 1);
  if (!p) return nullptr;
  if (!make(env, &p->first, room) || !make(env, &p->second, room) || !make(env, &p->val, room)) {
    freependingtriplets(env, &p);
    return nullptr;
  }
  p->capacity = std::max<int64_t>(room, 0);
  return p;
}

// Linear and quadratic terms have separate begin arrays over the same constraints, so each part
// can have its own length and capacity.
PendingQConstrs *newpendingqconstrs(Env *env, int constrroom, int linroom, int quadroom) {
  auto *p = envzalloc<PendingQConstrs>(env, 1);
  if (!p) return nullptr;
  bool ok = makebegins(env, &p->lbeg, constrroom) && makebegins(env, &p->qbeg, constrroom) &&
            make(env, &p->sense, constrroom) && make(env, &p->rhs, constrroom) &&
            make(env, &p->names, constrroom, true) && make(env, &p->lind, linroom) && make(env, &p->lval, linroom) &&
            make(env, &p->qrow, quadroom) && make(env, &p->qcol, quadroom) && make(env, &p->qval, quadroom);
  if (!ok) {
    freependingqconstrs(env, &p);
    return nullptr;
  }
  p->capacity = std::max(constrroom, 0);
  p->lcap = std::max(linroom, 0);
  p->qcap = std::max(quadroom, 0);
  return p;
}

// var1, var2 and coef hold one value per constraint; only the entries in ind and val vary in
// number, and beg delimits them.
PendingBilinear *newpendingbilinear(Env *env, int constrroom, int entryroom) {
  auto *p = envzalloc<PendingBilinear>(env, 1);
  if (!p) return nullptr;
  bool ok = makebegins(env, &p->beg, constrroom) && make(env, &p->var1, constrroom) &&
            make(env, &p->var2, constrroom) && make(env, &p->coef, constrroom) && make(env, &p->sense, constrroom) &&
            make(env, &p->rhs, constrroom) && make(env, &p->names, constrroom, true) &&
            make(env, &p->ind, entryroom) && make(env, &p->val, entryroom);
  if (!ok) {
    freependingbilinear(env, &p);
    return nullptr;
  }
  p->capacity = std::max(constrroom, 0);
  p->nzcap = std::max(entryroom, 0);
  return p;
}

PendingSos *newpendingsos(Env *env, int setroom, int memberroom) {
  auto *p = envzalloc<PendingSos>(env, 1);
  if (!p) return nullptr;
  bool ok = make(env, &p->types, setroom) && makebegins(env, &p->beg, setroom) &&
            make(env, &p->members, memberroom) && make(env, &p->weights, memberroom);
  if (!ok) {
    freependingsos(env, &p);
    return nullptr;
  }
  p->capacity = std::max(setroom, 0);
  p->memcap = std::max(memberroom, 0);
  return p;
}

PendingBounds *newpendingbounds(Env *env, int numvars, int indexroom) {
  auto *p = envzalloc<PendingBounds>(env, 1);
  if (!p) return nullptr;
  // At least one slot is allocated, so the two slot arrays exist even for a model without
  // variables.
  int n = std::max(numvars, 1);
  bool ok = make(env, &p->newlb, n) && make(env, &p->newub, n) && make(env, &p->lbind, indexroom) &&
            make(env, &p->ubind, indexroom);
  if (!ok) {
    freependingbounds(env, &p);
    return nullptr;
  }
  std::fill(p->newlb, p->newlb + n, UNCHANGED_LB);
  std::fill(p->newub, p->newub + n, UNCHANGED_UB);
  p->capacity = std::max(indexroom, 0);
  return p;
}

int growpendingbounds(Env *env, PendingBounds *q, int indexroom) {
  // Only the index lists grow here. The slot arrays follow the variable capacity and are resized
  // in extendpendingvars.
  if (indexroom <= q->capacity) return 0;
  if (!regrow(env, &q->lbind, indexroom) || !regrow(env, &q->ubind, indexroom)) return TVK_ERROR_OUT_OF_MEMORY;
  q->capacity = indexroom;
  return 0;
}

int chgbounds(Model *model, int count, const int *ind, const double *values, const char *senses) {
  int rc = openpendingchanges(model);
  // The record is read from the model only after it has been opened, because a model has none
  // before its first change. A count of 0 or less still opens it but reads none of the arrays.
  if (!rc && count > 0) rc = queuebounds(model, model->pending, count, ind, values, senses);
  // An error discards the whole record, including changes that earlier calls queued.
  if (rc) clearpendingchanges(model->env, model->pending);
  return rc;
}

int extendpendingvars(Env *env, PendingChanges *pc, int numvars) {
  if (numvars < 0 || numvars > MAX_PENDING_CAP) return TVK_ERROR_OUT_OF_MEMORY;
  if (numvars > pc->varcap) {
    int64_t n0 = pc->varcap;
    int32_t cap = nextcap(pc->varcap, numvars);
    // Flags, marks, names and tags get defined values in their new part; the value arrays grown
    // with extend do not, so their new entries must be written before they are read. Going from
    // varcap 100 to 101 variables gives a capacity of 130 and fills slots 100 to 129.
    bool ok = extendfill<int32_t>(env, &pc->varflags, n0, cap, 0) &&
              extendfill<int32_t>(env, &pc->varmarks, n0, cap, 0) && extend(env, &pc->obj, cap) &&
              extend(env, &pc->vtype, cap) && extend(env, &pc->branchpri, cap) && extend(env, &pc->hintval, cap) &&
              extend(env, &pc->hintpri, cap) && extend(env, &pc->partition, cap) &&
              extend(env, &pc->poolignore, cap) && extend(env, &pc->iislbforce, cap) &&
              extend(env, &pc->iisubforce, cap) && extendfill<char *>(env, &pc->varnames, n0, cap, nullptr) &&
              extendfill<char *>(env, &pc->vartags, n0, cap, nullptr);
    // The bound slots must grow together with varcap, as queuebounds indexes them by variable
    // number. Their new part gets the markers, otherwise setbound would not list those variables.
    if (ok && pc->bounds)
      ok = regrowfill(env, &pc->bounds->newlb, n0, cap, UNCHANGED_LB) &&
           regrowfill(env, &pc->bounds->newub, n0, cap, UNCHANGED_UB);
    if (!ok) return TVK_ERROR_OUT_OF_MEMORY;
    if (pc->pwl) {
      int rc = growpendingpwl(env, pc->pwl, cap);
      if (rc) return rc;
    }
    // The capacity changes only after every array has grown. After a failure, another attempt
    // starts from the old capacity and fills the new part again.
    pc->varcap = cap;
  }
  // The count is set even when no growth was needed, and it may also go down; the arrays keep
  // their size then.
  pc->numvars = numvars;
  return 0;
}

// This follows the same order as extendpendingvars, but has no bound slots or piecewise-linear
// record to keep in step.
int extendpendingconstrs(Env *env, PendingChanges *pc, int numconstrs) {
  if (numconstrs < 0 || numconstrs > MAX_PENDING_CAP) return TVK_ERROR_OUT_OF_MEMORY;
  if (numconstrs > pc->constrcap) {
    int64_t n0 = pc->constrcap;
    int32_t cap = nextcap(pc->constrcap, numconstrs);
    bool ok = extendfill<int32_t>(env, &pc->constrflags, n0, cap, 0) &&
              extendfill<int32_t>(env, &pc->constrmarks, n0, cap, 0) && extend(env, &pc->rhs, cap) &&
              extend(env, &pc->sense, cap) && extend(env, &pc->lazy, cap) && extend(env, &pc->iisconstrforce, cap) &&
              extendfill<char *>(env, &pc->constrnames, n0, cap, nullptr) &&
              extendfill<char *>(env, &pc->constrtags, n0, cap, nullptr);
    if (!ok) return TVK_ERROR_OUT_OF_MEMORY;
    pc->constrcap = cap;
  }
  pc->numconstrs = numconstrs;
  return 0;
}

}  // namespace tvk
