// The update's deletion steps: constraints and variables flagged for
// deletion leave the problem data, and every block that refers to them by
// index is renumbered so that the kept elements keep their order.
//
// Each step first does everything that can fail (the index map, the
// rebuilt multi-objective and scenario stores, the checks of bilinear,
// general and nonlinear constraints) and only then compacts in place, so a
// failure leaves the problem data as it was. The model update makes the
// index maps and, when nothing before the step changes those stores, the
// renumbered objective and scenario stores before its first change.
#include <cstring>

#include "lp/pwlcheck.h"
#include "model/dynrows.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/updatesteps.h"
#include "model/warmstart.h"
#include "nonlinear/nlrenumber.h"
#include "runtime/arrayset.h"
#include "runtime/malloc.h"
#include "runtime/stringmap.h"
#include "torvek_c.h"

namespace tvk {

// Owned by the general-constraint store: renumbers the variables of every
// general constraint with the map (new index, negative when deleted); 0 or
// 10029 when a constraint loses a variable it needs. It must change nothing
// when it fails.
int renumbergenconstrvars(Model *model, const int32_t *map);

namespace {

// Old index to new index. Indices past the mapped range (elements queued
// behind the existing ones) move down by the number deleted.
struct IndexMap {
  int32_t *to = nullptr;  // -1 for a deleted element
  int32_t oldn = 0;
  int32_t kept = 0;
  int32_t operator()(int64_t p) const {
    if (p < 0) return -1;
    if (p < oldn) return to[p];
    return static_cast<int32_t>(p - (oldn - kept));
  }
  bool deleted(int64_t p) const { return (*this)(p) < 0; }
};

// Frees the map's array unless it is the caller's room.
struct MapGuard {
  Env *env;
  IndexMap &map;
  const int32_t *room = nullptr;
  ~MapGuard() {
    if (map.to != room) envfree(env, map.to);
  }
};

int min3(int a, int b, int c) {
  int m = a < b ? a : b;
  return m < c ? m : c;
}

// Number of the first nflag elements whose flag carries the delete bit.
int countdeleted(const int32_t *flags, int nflag) {
  int d = 0;
  for (int i = 0; i < nflag; i++)
    if (flags[i] & 0x1) d++;
  return d;
}

// room: an array of roomlen entries to fill, used when long enough.
int buildmap(Env *env, const int32_t *flags, int nflag, int n, IndexMap &map, int32_t *room = nullptr,
             int roomlen = 0) {
  map.to = room && roomlen >= n ? room : envalloc<int32_t>(env, n > 0 ? static_cast<size_t>(n) : 1);
  if (!map.to) return TVK_ERROR_OUT_OF_MEMORY;
  map.oldn = n;
  int32_t k = 0;
  for (int i = 0; i < n; i++) map.to[i] = i < nflag && (flags[i] & 0x1) ? -1 : k++;
  map.kept = k;
  return 0;
}

// Moves the kept elements of a per-element array to their new places.
template <class T> void compactarray(T *a, const IndexMap &map) {
  if (!a) return;
  for (int32_t i = 0; i < map.oldn; i++)
    if (map.to[i] >= 0) a[map.to[i]] = a[i];
}

// The same with the vacated tail set to the array's default. Growth fills
// only past the old capacity, so an element appended there later must not
// inherit a deleted one's value (or, for strings, its stale pointer).
template <class T> void compactdefault(T *a, const IndexMap &map, T fill) {
  if (!a) return;
  compactarray(a, map);
  for (int32_t i = map.kept; i < map.oldn; i++) a[i] = fill;
}

void compactstrings(char **a, const IndexMap &map) { compactdefault<char *>(a, map, nullptr); }

int32_t countdeletedtags(char *const *tags, const IndexMap &map) {
  int32_t c = 0;
  for (int32_t i = 0; tags && i < map.oldn; i++)
    if (map.to[i] < 0 && tags[i]) c++;
  return c;
}

// Drops the members that are deleted elements from count segments and
// renumbers the others; the begins follow.
template <class B> void compactsegments(int count, B *beg, int32_t *ind, double *val, const IndexMap &map) {
  if (!beg || count <= 0) return;
  B k = 0;
  for (int s = 0; s < count; s++) {
    B start = beg[s], end = beg[s + 1];
    beg[s] = k;
    for (B e = start; e < end; e++) {
      int32_t v = map(ind[e]);
      if (v < 0) continue;
      ind[k] = v;
      if (val) val[k] = val[e];
      k++;
    }
  }
  beg[count] = k;
}

// Pairs (row, col, val) with either index deleted are dropped.
template <class B> void compactpairs(int count, B *beg, int32_t *row, int32_t *col, double *val, const IndexMap &map) {
  if (!beg || count <= 0) return;
  B k = 0;
  for (int s = 0; s < count; s++) {
    B start = beg[s], end = beg[s + 1];
    beg[s] = k;
    for (B e = start; e < end; e++) {
      int32_t r = map(row[e]), c = map(col[e]);
      if (r < 0 || c < 0) continue;
      row[k] = r;
      col[k] = c;
      val[k] = val[e];
      k++;
    }
  }
  beg[count] = k;
}

// A copy of the array set with its positions renumbered, deleted positions
// dropped; null for a null set. The old set is only read.
int renumberedset(Env *env, ArraySet *old, const IndexMap &map, ArraySet **out) {
  *out = nullptr;
  if (!old) return 0;
  int newn = old->n - (map.oldn - map.kept);
  int rc = arraysetnew(env, out, newn > 0 ? newn : 0, old->nrows, arraysetdefault(old));
  if (rc) return rc;
  size_t room = old->n > 0 ? static_cast<size_t>(old->n) : 1;
  int *si = envalloc<int>(env, room);
  double *sv = envalloc<double>(env, room);
  EnvGuard gi(env, si), gv(env, sv);
  if (!si || !sv) rc = TVK_ERROR_OUT_OF_MEMORY;
  for (int r = 0; !rc && r < old->nrows; r++) {
    int count = 0, *ind = nullptr;
    double *val = nullptr;
    if ((rc = arraysetgetrow(env, old, r, &count, &ind, &val))) break;
    int k = 0;
    for (int t = 0; t < count; t++) {
      int32_t p = map(ind[t]);
      if (p < 0) continue;
      si[k] = p;
      sv[k++] = val[t];
    }
    rc = arraysetsetrow(env, *out, r, k, si, sv);
  }
  if (rc) arraysetfree(env, out);
  return rc;
}

void installset(Env *env, ArraySet **slot, ArraySet **fresh) {
  if (!*fresh) return;
  arraysetfree(env, slot);
  *slot = *fresh;
  *fresh = nullptr;
}

// Column slot numvars + i belongs to the slack of row i, so slack slots
// move with their rows and behind the last kept column.
void moveslot(ProblemData *pd, int from, int to) {
  if (pd->obj) pd->obj[to] = pd->obj[from];
  if (pd->lb) pd->lb[to] = pd->lb[from];
  if (pd->ub) pd->ub[to] = pd->ub[from];
  if (pd->vlen) pd->vlen[to] = pd->vlen[from];
}

void moveslackslots(ProblemData *pd, int oldn, int newn, const IndexMap &rows) {
  if (pd->colcap < oldn + rows.oldn) return;
  for (int32_t i = 0; i < rows.oldn; i++)
    if (rows.to[i] >= 0) moveslot(pd, oldn + i, newn + rows.to[i]);
}

void setslackbegins(ProblemData *pd, int from, int to, int64_t end) {
  for (int j = from; j <= to && j <= pd->colcap; j++) pd->vbeg[j] = end;
}

// ---- Constraints ---------------------------------------------------------

void compactrowlist(DynamicRowSet *s, const IndexMap &rows) {
  if (!s) return;
  for (int k = 0; k < s->count; k++)
    if (s->rows[k] < s->rowcap) s->positions[s->rows[k]] = -1;
  int c = 0;
  for (int k = 0; k < s->count; k++) {
    int32_t r = rows(s->rows[k]);
    if (r >= 0) s->rows[c++] = r;
  }
  s->count = c;
  for (int k = 0; k < c; k++) s->positions[s->rows[k]] = k;
  s->valid = 0;
}

void compactmatrixrows(ProblemData *pd, const IndexMap &rows) {
  int64_t k = 0;
  for (int j = 0; j < pd->numvars; j++) {
    int64_t start = pd->vbeg[j];
    int32_t len = pd->vlen[j];
    pd->vbeg[j] = k;
    for (int64_t e = start; e < start + len; e++) {
      int32_t r = rows(pd->vind[e]);
      if (r < 0) continue;
      pd->vind[k] = r;
      pd->vval[k++] = pd->vval[e];
    }
    pd->vlen[j] = static_cast<int32_t>(k - pd->vbeg[j]);
  }
  if (pd->vbeg) setslackbegins(pd, pd->numvars, pd->numvars + rows.kept, k);
}

void applyconstrdeletion(Model *model, const IndexMap &rows, ArraySet **scenrhs) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  staledynrows(pd);
  strmapfree(env, &pd->constrnamemap);
  model->tagclears += countdeletedtags(pd->constrtags, rows);
  compactarray(pd->rhs, rows);
  compactarray(pd->sense, rows);
  compactstrings(pd->constrnames, rows);
  compactstrings(pd->constrtags, rows);
  compactdefault<int32_t>(model->lazy, rows, 0);
  compactdefault<int32_t>(model->iisconstrforce, rows, -1);
  moveslackslots(pd, pd->numvars, pd->numvars, rows);
  compactrowlist(pd->dynrows, rows);
  model->updatecost += static_cast<double>(pd->numnz) + rows.oldn;
  compactmatrixrows(pd, rows);
  if (PendingVars *pv = model->pending->vars; pv && pv->count > 0) {
    compactsegments(pv->count, pv->beg, pv->ind, pv->val, rows);
    pv->nnz = pv->beg[pv->count];
  }
  installset(env, &pd->scenrhs, scenrhs);
  pd->numconstrs = rows.kept;
}

// ---- Variables -----------------------------------------------------------

// Either product variable of a bilinear constraint deleted: 10029.
int checkbilinear(const ProblemData *pd, const IndexMap &cols) {
  for (int b = 0; b < pd->numbilinear; b++)
    if (cols.deleted(pd->bilinvar1[b]) || cols.deleted(pd->bilinvar2[b])) return TVK_ERROR_MODEL_MODIFICATION;
  return 0;
}

struct VarSets {
  ArraySet *objn = nullptr, *scenlb = nullptr, *scenub = nullptr, *scenobj = nullptr;
  void free(Env *env) {
    arraysetfree(env, &objn);
    arraysetfree(env, &scenlb);
    arraysetfree(env, &scenub);
    arraysetfree(env, &scenobj);
  }
};

int buildvarsets(Env *env, ProblemData *pd, const IndexMap &cols, VarSets &sets) {
  int rc = renumberedset(env, pd->objn, cols, &sets.objn);
  if (!rc) rc = renumberedset(env, pd->scenlb, cols, &sets.scenlb);
  if (!rc) rc = renumberedset(env, pd->scenub, cols, &sets.scenub);
  if (!rc) rc = renumberedset(env, pd->scenobj, cols, &sets.scenobj);
  return rc;
}

void takesets(DeleteRoom *room, VarSets &sets) {
  ArraySet **to[] = {&sets.objn, &sets.scenlb, &sets.scenub, &sets.scenobj};
  for (int k = 0; k < 4; k++) {
    *to[k] = room->sets[k];
    room->sets[k] = nullptr;
  }
}

// Everything that can fail, in an order that leaves the model unchanged on
// failure: the stores that cannot fail half-way go last.
int preparevardeletion(Model *model, const IndexMap &cols, VarSets &sets, bool buildsets) {
  ProblemData *pd = model->pdata;
  int rc = checkbilinear(pd, cols);
  if (!rc && buildsets) rc = buildvarsets(model->env, pd, cols, sets);
  // The nonlinear records are checked before the general constraints move
  // and renumbered after, so that neither store changes when one refuses.
  if (!rc && pd->numnlconstrs > 0) rc = checknlconstrcols(model, cols.to);
  if (!rc && pd->numgenconstrs > 0) rc = renumbergenconstrvars(model, cols.to);
  if (!rc && pd->numnlconstrs > 0) rc = renumbernlconstrcols(model, cols.to);
  return rc;
}

void compactmatrixcols(ProblemData *pd, const IndexMap &cols, int numconstrs) {
  int64_t k = 0;
  for (int j = 0; j < cols.oldn; j++) {
    int32_t t = cols.to[j];
    if (t < 0) continue;
    int64_t start = pd->vbeg[j];
    int32_t len = pd->vlen[j];
    if (len > 0 && start != k) {
      std::memmove(pd->vind + k, pd->vind + start, sizeof(int32_t) * static_cast<size_t>(len));
      std::memmove(pd->vval + k, pd->vval + start, sizeof(double) * static_cast<size_t>(len));
    }
    pd->vbeg[t] = k;
    pd->vlen[t] = len;
    k += len;
  }
  setslackbegins(pd, cols.kept, cols.kept + numconstrs, k);
}

void compactcolumns(Model *model, const IndexMap &cols) {
  ProblemData *pd = model->pdata;
  model->tagclears += countdeletedtags(pd->vartags, cols);
  compactarray(pd->lb, cols);
  compactarray(pd->ub, cols);
  compactarray(pd->obj, cols);
  compactarray(pd->vtype, cols);
  compactarray(pd->boundstate, cols);
  compactstrings(pd->varnames, cols);
  compactstrings(pd->vartags, cols);
  if (pd->vbeg) compactmatrixcols(pd, cols, pd->numconstrs);
  if (pd->colcap >= cols.oldn + pd->numconstrs)
    for (int32_t i = 0; i < pd->numconstrs; i++) moveslot(pd, cols.oldn + i, cols.kept + i);
  model->updatecost += static_cast<double>(pd->numnz) + cols.oldn;
}

// Per-variable values the model keeps outside the problem data.
void compactmodelarrays(Model *model, const IndexMap &cols) {
  compactdefault<int32_t>(model->branchpriority, cols, 0);
  compactdefault<int32_t>(model->varhintpri, cols, 0);
  compactdefault<int32_t>(model->partition, cols, -1);
  compactdefault<int32_t>(model->poolignore, cols, 0);
  compactdefault<int32_t>(model->iislbforce, cols, -1);
  compactdefault<int32_t>(model->iisubforce, cols, -1);
  compactdefault(model->varhintval, cols, WS_UNDEFINED);
  for (int s = 0; s < model->nmipstarts; s++) compactdefault(model->mipstarts[s], cols, WS_UNDEFINED);
}

void freepwldata(Env *env, ProblemData *pd) {
  for (auto &w : pd->pwlwork) envfreep(env, &w);
  envfreep(env, &pd->pwlbeg);
  envfreep(env, &pd->pwlcount);
  envfreep(env, &pd->pwlx);
  envfreep(env, &pd->pwly);
  pd->numpwl = 0;
  pd->pwlstate = 0;
}

// Returns 1 when piecewise-linear points remain.
int compactpwl(Env *env, ProblemData *pd, const IndexMap &cols) {
  if (pd->numpwl <= 0 || !pd->pwlbeg || !pd->pwlcount) return 0;
  int32_t k = 0, withpoints = 0;
  for (int j = 0; j < cols.oldn; j++) {
    int32_t t = cols.to[j];
    if (t < 0) continue;
    int32_t start = pd->pwlbeg[j], cnt = pd->pwlcount[j];
    if (cnt > 0 && start != k) {
      std::memmove(pd->pwlx + k, pd->pwlx + start, sizeof(double) * static_cast<size_t>(cnt));
      std::memmove(pd->pwly + k, pd->pwly + start, sizeof(double) * static_cast<size_t>(cnt));
    }
    pd->pwlbeg[t] = k;
    pd->pwlcount[t] = cnt;
    if (cnt > 0) withpoints++;
    k += cnt > 0 ? cnt : 0;
  }
  pd->pwlbeg[cols.kept] = k;
  if (pd->pwlstate > 0)
    for (auto *w : pd->pwlwork) compactarray(w, cols);
  pd->numpwl = withpoints;
  if (withpoints == 0 || k == 0) {
    freepwldata(env, pd);
    return 0;
  }
  return 1;
}

void compactquadobj(Model *model, const IndexMap &cols) {
  ProblemData *pd = model->pdata;
  if (pd->numqnz <= 0) return;
  model->updatecost += pd->numqnz;
  int32_t beg[2] = {0, pd->numqnz};
  compactpairs(1, beg, pd->qrow, pd->qcol, pd->qval, cols);
  pd->numqnz = beg[1];
  pd->quadclass = 0;
}

void compactqconstrs(Model *model, const IndexMap &cols) {
  ProblemData *pd = model->pdata;
  int q = pd->numqconstrs;
  if (q <= 0) return;
  model->updatecost += pd->qcnumnz;
  compactsegments(q, pd->qclbeg, pd->qclind, pd->qclval, cols);
  compactpairs(q, pd->qcqbeg, pd->qcqrow, pd->qcqcol, pd->qcqval, cols);
  pd->qcnumnz = (pd->qclbeg ? pd->qclbeg[q] : 0) + (pd->qcqbeg ? pd->qcqbeg[q] : 0);
  pd->quadclass = 0;
}

void compactbilinear(Model *model, const IndexMap &cols) {
  ProblemData *pd = model->pdata;
  int b = pd->numbilinear;
  if (b <= 0) return;
  model->updatecost += (pd->bilinbeg ? pd->bilinbeg[b] : 0) + 2.0 * b;
  compactsegments(b, pd->bilinbeg, pd->bilinind, pd->bilinval, cols);
  for (int i = 0; i < b; i++) {
    pd->bilinvar1[i] = cols(pd->bilinvar1[i]);
    pd->bilinvar2[i] = cols(pd->bilinvar2[i]);
  }
}

void applyvardeletion(Model *model, const IndexMap &cols, VarSets &sets) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  strmapfree(env, &pd->varnamemap);
  compactcolumns(model, cols);
  compactmodelarrays(model, cols);
  installset(env, &pd->objn, &sets.objn);
  installset(env, &pd->scenlb, &sets.scenlb);
  installset(env, &pd->scenub, &sets.scenub);
  installset(env, &pd->scenobj, &sets.scenobj);
  compactquadobj(model, cols);
  compactsegments(pd->numsos, pd->sosbeg, pd->sosind, pd->soswt, cols);
  compactqconstrs(model, cols);
  compactbilinear(model, cols);
  compactsegments(pd->numcones, pd->conebeg, pd->coneind, nullptr, cols);
  if (PendingConstrs *pq = model->pending->constrs; pq && pq->count > 0) {
    compactsegments(pq->count, pq->beg, pq->ind, pq->val, cols);
    pq->nnz = pq->beg[pq->count];
  }
  if (pd->auxcol >= 0) pd->auxcol = cols(pd->auxcol);
  pd->numvars = cols.kept;
}

// The per-variable flags of the record that say which variables go; 0
// deletions when there is no record or its flags were not set since it was
// opened.
int vardeletions(const Model *model, int *nflag) {
  const PendingChanges *pc = model->pending;
  const ProblemData *pd = model->pdata;
  *nflag = 0;
  if (!pc || !pd || !pc->varflags || !(pc->flags & PC_VARFLAGS)) return 0;
  *nflag = min3(pd->numvars, pc->numvars, pc->varcap);
  return countdeleted(pc->varflags, *nflag);
}

}  // namespace

int deletequeuedconstrs(Model *model, DeleteRoom *room) {
  PendingChanges *pc = model->pending;
  ProblemData *pd = model->pdata;
  if (!pc || !pd || !pc->constrflags || !(pc->flags & PC_CONSTRFLAGS)) return 0;
  int nflag = min3(pd->numconstrs, pc->numconstrs, pc->constrcap);
  if (countdeleted(pc->constrflags, nflag) == 0) return 0;
  Env *env = model->env;
  IndexMap rows;
  MapGuard guard{env, rows, room ? room->map : nullptr};
  int rc = room ? buildmap(env, pc->constrflags, nflag, pd->numconstrs, rows, room->map, room->maplen)
                : buildmap(env, pc->constrflags, nflag, pd->numconstrs, rows);
  ArraySet *scenrhs = nullptr;
  if (room && room->built) {
    scenrhs = room->sets[0];
    room->sets[0] = nullptr;
  } else if (!rc) {
    rc = renumberedset(env, pd->scenrhs, rows, &scenrhs);
  }
  if (rc) {
    arraysetfree(env, &scenrhs);
    return rc;
  }
  applyconstrdeletion(model, rows, &scenrhs);
  return 0;
}

int reservedeletion(Model *model, bool vars, int n, bool sets, DeleteRoom *room) {
  Env *env = model->env;
  const PendingChanges *pc = model->pending;
  ProblemData *pd = model->pdata;
  room->map = envalloc<int32_t>(env, static_cast<size_t>(n > 0 ? n : 1));
  if (!room->map) return TVK_ERROR_OUT_OF_MEMORY;
  room->maplen = n;
  if (!sets) return 0;
  // The map the step will build: the flags already cover the additions.
  const int32_t *flags = vars ? pc->varflags : pc->constrflags;
  int nflag = vars ? min3(n, pc->numvars, pc->varcap) : min3(n, pc->numconstrs, pc->constrcap);
  IndexMap map;
  buildmap(env, flags, nflag, n, map, room->map, room->maplen);
  int rc = 0;
  if (vars) {
    VarSets made;
    rc = buildvarsets(env, pd, map, made);
    room->sets[0] = made.objn;
    room->sets[1] = made.scenlb;
    room->sets[2] = made.scenub;
    room->sets[3] = made.scenobj;
  } else {
    rc = renumberedset(env, pd->scenrhs, map, &room->sets[0]);
  }
  room->built = rc == 0;
  return rc;
}

void freedeleteroom(Env *env, DeleteRoom *room) {
  envfreep(env, &room->map);
  room->maplen = 0;
  for (auto &set : room->sets) arraysetfree(env, &set);
  room->built = false;
}

int checkqueuedvardeletions(Model *model) {
  int nflag;
  if (vardeletions(model, &nflag) == 0) return 0;
  const ProblemData *pd = model->pdata;
  if (pd->numbilinear <= 0) return 0;
  IndexMap cols;
  MapGuard guard{model->env, cols};
  int rc = buildmap(model->env, model->pending->varflags, nflag, pd->numvars, cols);
  return rc ? rc : checkbilinear(pd, cols);
}

int deletequeuedvars(Model *model, DeleteRoom *room) {
  int nflag;
  if (vardeletions(model, &nflag) == 0) return 0;
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  IndexMap cols;
  MapGuard guard{env, cols, room ? room->map : nullptr};
  VarSets sets;
  int rc = room ? buildmap(env, model->pending->varflags, nflag, pd->numvars, cols, room->map, room->maplen)
                : buildmap(env, model->pending->varflags, nflag, pd->numvars, cols);
  if (room && room->built) takesets(room, sets);
  if (!rc) rc = preparevardeletion(model, cols, sets, !(room && room->built));
  if (rc) {
    sets.free(env);
    return rc;
  }
  applyvardeletion(model, cols, sets);
  // The points of the kept variables are unchanged, so the check finds
  // only what it found when they were stored.
  if (compactpwl(env, pd, cols)) return checkpwlobj(model);
  return 0;
}

}  // namespace tvk
