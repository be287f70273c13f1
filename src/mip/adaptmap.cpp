/*
 * Groups rows of the relaxation LP into entries and indexes the entries by column, so that a bound
 * change leads to the rows it affects. Builders append entries through addrowsentry, which also
 * points the rows at them; every append drops the column index, and buildadaptcolindex makes it
 * again once a builder is done. The term builder should run before the switching-row scan, because
 * the scan skips rows that already have an entry. The remaining functions create the relief column
 * and envelope rows, count violated entries, and mark or delete auxiliary rows.
 */
#include "mip/adaptmap.h"

#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "mip/mipwork.h"
#include "mip/adaptrows.h"
#include "model/dynrows.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/update.h"
#include "nonlinear/nlrecord.h"
#include "nonlinear/nlstats.h"
#include "runtime/malloc.h"
#include "node/node.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

// The zeroed record starts with no entries, no row map and no column index; the first additions
// allocate them.
int newadaptmap(Env *env, AdaptRowMap **out, int ncols) {
  *out = envzalloc<AdaptRowMap>(env, 1);
  if (!*out) return TVK_ERROR_OUT_OF_MEMORY;
  (*out)->ncols = ncols;
  return 0;
}

// The pointers must become null, since a null colbeg is what tells buildadaptcolindex to build
// again.
static void dropcolindex(Env *env, AdaptRowMap *map) {
  envfreearray(env, map->colbeg);
  envfreearray(env, map->colent);
  map->colbeg = nullptr;
  map->colent = nullptr;
}

void freeadaptmap(Env *env, AdaptRowMap **map) {
  if (!map || !*map) return;
  dropcolindex(env, *map);
  envfreearray(env, (*map)->rowmap);
  envfreearray(env, (*map)->entries);
  envfreearray(env, *map);
  *map = nullptr;
}

// The entry must not point into map->entries, because the resize may move that array before the
// copy is made.
int addadaptentry(Env *env, AdaptRowMap *map, const AdaptEntry *entry) {
  if (map->count >= map->cap) {
    // Doubles the capacity, starting from 1: a map with cap 0 goes to 1, then 2, then 4. The
    // 64-bit product cannot overflow, and the limit keeps the result within int32_t.
    int64_t cap = 2 * int64_t{map->cap};
    if (cap < map->count + 1) cap = map->count + 1;
    if (cap > 2000000000 || !envresize(env, &map->entries, static_cast<size_t>(cap))) return TVK_ERROR_OUT_OF_MEMORY;
    map->cap = static_cast<int32_t>(cap);
  }
  map->entries[map->count++] = *entry;
  // The index does not know the new entry, so keeping it would hide the entry from bound changes.
  dropcolindex(env, map);
  return 0;
}

// Only grows. New rows start as -1, owned by no entry, and rows already mapped keep their owner.
// For example, going from 10 to 13 rows sets only rows 10 to 12.
int growadaptrowmap(Env *env, AdaptRowMap *map, int rows) {
  if (rows <= map->rowmapsize) return 0;
  if (!envresize(env, &map->rowmap, static_cast<size_t>(rows))) return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = map->rowmapsize; i < rows; i++) map->rowmap[i] = -1;
  map->rowmapsize = rows;
  return 0;
}

// Appends the entry and points rows [first, end) at it.
static int addrowsentry(Env *env, AdaptRowMap *map, const AdaptEntry &e, int end) {
  // The row map is sized first, so the loop below stays inside it and a failed resize leaves no
  // entry behind. An empty range still appends an entry, but no row points at it.
  if (int rc = growadaptrowmap(env, map, end)) return rc;
  if (int rc = addadaptentry(env, map, &e)) return rc;
  for (int i = e.first; i < end; i++) map->rowmap[i] = map->count - 1;
  return 0;
}

int addvbadaptentry(Env *env, AdaptRowMap *map, MipWork *mip, int row, int z, int x, int F, char sense, double C,
                    double D, double m, double J) {
  AdaptEntry e{};
  e.kind = ADAPT_SWITCH;
  e.first = row;
  e.z = z;
  e.x = x;
  e.F = F;
  e.sense = sense;
  e.J = J;
  // The global bounds of x are frozen here; updateswitch falls back on them when the node bound
  // cannot be used.
  e.xlb = getgloballb(mip)[x];
  e.xub = getglobalub(mip)[x];
  e.C = C;
  e.D = D;
  e.m = m;
  e.cons = -1;
  return addrowsentry(env, map, e, row + 1);
}

int addbilinadaptentry(Env *env, AdaptRowMap *map, MipWork *mip, int first, int end, int cons) {
  const ProblemData *pd = mip->model->pdata;
  AdaptEntry e{};
  e.kind = ADAPT_BILINEAR;
  e.first = first;
  // Zero would be a valid column, so the unused column fields are set to -1.
  e.z = e.x = -1;
  e.cons = cons;
  int x = pd->bilinvar1[cons], y = pd->bilinvar2[cons];
  // The last occurrence of a column in the linear part counts; a square
  // term keeps only the first coefficient.
  for (int t = pd->bilinbeg[cons]; t < pd->bilinbeg[cons + 1]; t++) {
    if (pd->bilinind[t] == x) e.c1 = pd->bilinval[t];
    else if (pd->bilinind[t] == y) e.c2 = pd->bilinval[t];
  }
  return addrowsentry(env, map, e, end);
}

int addnladaptentry(Env *env, AdaptRowMap *map, int first, int end, int cons) {
  AdaptEntry e{};
  e.kind = ADAPT_NONLINEAR;
  e.first = first;
  e.z = e.x = -1;
  e.cons = cons;
  return addrowsentry(env, map, e, end);
}

// A switching entry is listed under x alone, not under its binary z. The other kinds read their
// columns from the constraint each time.
void adaptentrycols(const AdaptRowMap *map, const MipWork *mip, int entry, int *firstcol, int *second) {
  const AdaptEntry &e = map->entries[entry];
  const ProblemData *pd = mip->model->pdata;
  *second = -1;
  if (e.kind == ADAPT_SWITCH) {
    *firstcol = e.x;
  } else if (e.kind == ADAPT_BILINEAR) {
    *firstcol = pd->bilinvar1[e.cons];
    *second = pd->bilinvar2[e.cons];
  } else {
    *firstcol = nlconstrargvar(pd->nlconstrs[e.cons]);
    *second = nlconstrresvar(pd->nlconstrs[e.cons]);
  }
  // With equal columns, as in a square term, the entry is reported once, so the index does not
  // list it twice under one column.
  if (*second == *firstcol) *second = -1;
}

// Builds the index with a counting sort: count per column, turn counts into begins, fill, then
// shift the begins back. An existing index is current, because every append drops it.
int buildadaptcolindex(Env *env, AdaptRowMap *map, MipWork *mip, WorkCounter *counter) {
  if (map->count == 0 || map->colbeg) return 0;
  int n = map->ncols, k = map->count;
  int64_t *beg = envzalloc<int64_t>(env, static_cast<size_t>(n) + 1);
  // An entry has at most two columns, so 2k slots suffice.
  int32_t *ent = envalloc<int32_t>(env, 2 * static_cast<size_t>(k));
  if (!beg || !ent) {
    envfreearray(env, beg);
    envfreearray(env, ent);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  // Filters out the -1 of a missing second column as well as columns beyond the map's ncols.
  auto valid = [n](int j) { return j >= 0 && j < n; };
  for (int e = 0; e < k; e++) {
    int a, b;
    adaptentrycols(map, mip, e, &a, &b);
    // Counting one place ahead makes the prefix sum yield begins directly. With 3 columns, entry 0
    // on columns 0 and 2 and entry 1 on column 2, the begins become 0, 1, 1, 3.
    if (valid(a)) beg[a + 1]++;
    if (valid(b)) beg[b + 1]++;
  }
  for (int j = 0; j < n; j++) beg[j + 1] += beg[j];
  for (int e = 0; e < k; e++) {
    int a, b;
    adaptentrycols(map, mip, e, &a, &b);
    if (valid(a)) ent[beg[a]++] = e;
    if (valid(b)) ent[beg[b]++] = e;
  }
  // Filling moved each begin to the end of its column, which is the begin of the next one. In the
  // example 1, 1, 3, 3 shifts back to 0, 1, 1, 3.
  for (int j = n; j > 0; j--) beg[j] = beg[j - 1];
  beg[0] = 0;
  map->colbeg = beg;
  map->colent = ent;
  workcounteradd(counter, 4.0 * k + n + 5.0 * k);
  return 0;
}

int getnumadaptrows(const AdaptRowMap *map) { return map ? map->count : 0; }

int getadaptentrykind(const AdaptRowMap *map, int entry) { return map->entries[entry].kind; }

void getadaptentry(const AdaptRowMap *map, int entry, int *first, int *z, int *x, double *J) {
  const AdaptEntry &e = map->entries[entry];
  if (first) *first = e.first;
  // For the other kinds this output carries the constraint index instead of a column.
  if (z) *z = e.kind == ADAPT_SWITCH ? e.z : e.cons;
  if (x) *x = e.x;
  if (J) *J = e.J;
}

int getadaptentryterm(const AdaptRowMap *map, int entry, int *cons) {
  *cons = map->entries[entry].cons;
  return 0;
}

// The result is also null after an entry was appended and before the index is built again.
const int64_t *getadaptrowdata(const AdaptRowMap *map) {
  if (!map || map->count == 0) return nullptr;
  return map->colbeg;
}

// Rows past the end of the row map count as ordinary rows, so the LP may have more rows than the
// map.
int isadaptrow(const AdaptRowMap *map, int row) {
  if (!map || !map->rowmap || row < 0 || row >= map->rowmapsize) return 0;
  return map->rowmap[row] >= 0 ? 1 : 0;
}

// Columns the model will have after its pending additions.
static int nextcolumn(const Model *model) {
  int n = model->pdata ? model->pdata->numvars : 0;
  const PendingChanges *pc = model->pending;
  // Queued columns count too, since a column added now is numbered after them.
  if (pc && (pc->flags & PC_OPEN) && pc->vars) n += pc->vars->count;
  return n;
}

int getreliefcolumn(const MipWork *mip) {
  return mip && mip->model && mip->model->pdata ? mip->model->pdata->auxcol : -1;
}

int addreliefcol(Model *model) {
  if (model->pdata->auxcol >= 0) return 0;
  // The index is taken before the call, while the pending count does not yet include the new
  // column.
  int j = nextcolumn(model);
  TVKmodel *h = reinterpret_cast<TVKmodel *>(model);
  if (int rc = TVKaddvars(h, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) return rc;
  model->pdata->auxcol = j;
  return 0;
}

int addenveloperow(Model *model, int len, int *ind, double *val, const char *name, double relief, double rhs) {
  // The relief entry goes into the caller's own arrays, and the relief column is created on first
  // use.
  if (relief != 0) {
    if (int rc = addreliefcol(model)) return rc;
    ind[len] = model->pdata->auxcol;
    val[len++] = relief;
  }
  Env *env = model->env;
  // The setting is changed for this one call and restored whether or not it succeeds.
  int saved = env->OutputFlag;
  env->OutputFlag = -1;
  int rc = TVKaddconstr(reinterpret_cast<TVKmodel *>(model), len, ind, val, '<', rhs, name);
  env->OutputFlag = saved;
  return rc;
}

// Appends without looking for earlier entries of the same constraints, so it is meant to run once
// per map. Without row blocks it returns before creating a map.
int buildtermadaptmap(Env *env, MipWork *mip, WorkCounter *counter) {
  const ProblemData *pd = mip->model->pdata;
  int nb = pd->bilinblockbeg ? pd->numbilinear : 0, nn = pd->nlblockbeg ? pd->numnlconstrs : 0;
  if (nb <= 0 && nn <= 0) return 0;
  if (!mip->adaptmap)
    if (int rc = newadaptmap(env, &mip->adaptmap, pd->numvars)) return rc;
  AdaptRowMap *map = mip->adaptmap;
  if (int rc = growadaptrowmap(env, map, pd->numconstrs)) return rc;
  for (int i = 0; i < nb; i++)
    if (int rc = addbilinadaptentry(env, map, mip, pd->bilinblockbeg[i], pd->bilinblockbeg[i + 1], i)) return rc;
  for (int j = 0; j < nn; j++)
    if (int rc = addnladaptentry(env, map, pd->nlblockbeg[j], pd->nlblockbeg[j + 1], j)) return rc;
  // Built once after both loops, because each addition would have dropped it.
  return buildadaptcolindex(env, map, mip, counter);
}

namespace {

// Thresholds of the switching-row scan per mode: minimum range of the
// continuous column and the largest share of its range the forcing bound
// may cut away.
void switchthresholds(int mode, double *R, double *T) {
  // Both limits loosen from mode 1 to mode 3, so a higher mode accepts whatever a lower one does.
  // The mode must be 1, 2 or 3, which buildvbadaptrows checks first.
  static const double range[3] = {1e6, 0.01, 1e-10};
  static const double share[3] = {1e-10, 0.1, 0.9999999999};
  *R = range[mode - 1];
  *T = share[mode - 1];
}

struct SwitchRow {
  int z, x, F;
  char sense;
  double C, D, m, J;
};

// Whether the row ax·x + az·z <= rhs (stored form) is a switching row whose
// big-M may follow x's bound.
bool qualifies(double ax, double az, double rhs, double xl, double xu, double T, SwitchRow *s) {
  // Dividing by |ax| leaves x with coefficient 1 or -1. F is the value of z that makes the row
  // tightest, J the bound on x at that value, and loose the bound at the other. For x - 100z <= 0
  // with x in [0, 100], E is -100, so F = 0, J = 0 and loose = 100.
  double m = std::fabs(ax);
  if (!(m >= 1e-4 && m <= 1e4)) return false;
  double E = az / m, G = rhs / m;
  int F = E > 0 ? 1 : 0;
  double range = xu - xl;
  if (ax > 0) {
    double J = G - E * F, loose = G - E * (1 - F);
    // J must really cut off part of the range, the loose bound must be redundant against xu, and J
    // may leave x at most the share T of its range.
    if (!(xu - J > (std::fabs(J) + 1) * 1e-6) || !(loose >= xu - (std::fabs(loose) + 1) * 1e-10) ||
        !(J - xl <= T * range))
      return false;
    *s = SwitchRow{-1, -1, F, '<', az, rhs, m, J};
  } else {
    // The mirrored case: the row reads x >= E·z - G, and the same three tests apply to the lower
    // bound.
    double J = E * F - G, loose = E * (1 - F) - G;
    if (!(J - xl > (std::fabs(J) + 1) * 1e-6) || !(loose <= xl + (std::fabs(loose) + 1) * 1e-10) ||
        !(xu - J <= T * range))
      return false;
    *s = SwitchRow{-1, -1, F, '>', az, rhs, m, J};
  }
  return true;
}

}  // namespace

int buildvbadaptrows(Env *env, MipRelax *relax, MipWork *mip, WorkCounter *counter) {
  int mode = env->TORV_PAR_ADAPTCONS;
  if (mode < 1 || mode > 3 || !relax || !relax->lpmodel) return 0;
  double R, T;
  switchthresholds(mode, &R, &T);
  ProblemData *pd = mip->model->pdata;
  const ProblemData *lpd = relax->lpmodel->pdata;
  if (!mip->adaptmap)
    if (int rc = newadaptmap(env, &mip->adaptmap, pd->numvars)) return rc;
  AdaptRowMap *map = mip->adaptmap;
  int rc = growadaptrowmap(env, map, lpd->numconstrs);
  // The rows are read unscaled from the MIP model's own data; the relaxation
  // holds the same rows under the same numbers.
  const RowMatrix *rm = nullptr;
  if (!rc) rc = getrowmatrix(env, pd, &rm);
  const double *gl = getgloballb(mip), *gu = getglobalub(mip);
  int rows = pd->numconstrs < lpd->numconstrs ? pd->numconstrs : lpd->numconstrs;
  for (int i = 0; !rc && rm && i < rows; i++) {
    workcounteradd(counter, 3.0);
    // Rows owned by an entry are passed over, so bilinear and nonlinear rows keep their owner.
    if (rm->rowend[i] - rm->rowbeg[i] != 2 || pd->sense[i] == '=' || lpd->sense[i] == '=' || map->rowmap[i] >= 0)
      continue;
    int64_t p = rm->rowbeg[i];
    int a = rm->rowind[p], b = rm->rowind[p + 1];
    bool ba = mip->vtype[a] == 'B', bb = mip->vtype[b] == 'B';
    // Exactly one of the two columns must be binary; that one becomes z and the other x.
    if (ba == bb) continue;
    int z = ba ? a : b, x = ba ? b : a;
    double az = ba ? rm->rowval[p] : rm->rowval[p + 1], ax = ba ? rm->rowval[p + 1] : rm->rowval[p];
    // A z already fixed globally leaves nothing to switch.
    if (!(gl[z] <= 0.5 && gu[z] >= 0.5) || !(gu[x] - gl[x] >= R)) continue;
    SwitchRow s;
    if (!qualifies(ax, az, pd->rhs[i], gl[x], gu[x], T, &s)) continue;
    rc = addvbadaptentry(env, map, mip, i, z, x, s.F, s.sense, s.C, s.D, s.m, s.J);
  }
  if (rc) return rc;
  // An empty map is released, so later code can take a null map to mean that there are no adaptive
  // rows.
  if (map->count == 0) {
    freeadaptmap(env, &mip->adaptmap);
    return 0;
  }
  if ((rc = buildadaptcolindex(env, map, mip, counter))) return rc;
  // A relaxation made before the map existed learns of it now, so that its
  // simplex treats the adaptive rows with care.
  Env *L = relax->lpmodel->env;
  if (env->TORV_PAR_ADAPTCONSBAS != 0 && !relax->lpmodel->adaptmap) {
    L->TORV_PAR_ADAPTCONSBAS = 1;
    // The LP model gets the same pointer, not a copy; the map stays reachable through
    // mip->adaptmap, where it is freed.
    relax->lpmodel->adaptmap = map;
  }
  // A new record queues all entries, while growing an old one queues just those added since.
  if (!relax->adaptrows) return newadaptcons(env, &relax->adaptrows, mip, counter);
  return growadaptcons(env, relax->adaptrows, map->count, counter);
}

// Counts entries, not rows: an entry with several violated rows adds one. With inlp set, hidden
// rows are left out.
int countviolatedadapt(Model *lp, MipWork *mip, const double *x, int *count, int inlp, double tol) {
  *count = 0;
  const AdaptRowMap *map = mip->adaptmap;
  if (!x || !map || map->count == 0) return 0;
  Env *env = lp->env;
  ProblemData *pd = lp->pdata;
  int m = pd->numconstrs, n = pd->numvars;
  double *act = envzalloc<double>(env, static_cast<size_t>(m) + 1);
  char *seen = envzalloc<char>(env, static_cast<size_t>(map->count));
  if (!act || !seen) {
    envfreearray(env, act);
    envfreearray(env, seen);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  // Activities are summed column by column, so x needs a value for each of the LP's columns.
  for (int j = 0; j < n; j++)
    for (int64_t p = pd->vbeg[j]; p < pd->vbeg[j] + pd->vlen[j]; p++) act[pd->vind[p]] += pd->vval[p] * x[j];
  int rows = map->rowmapsize < m ? map->rowmapsize : m;
  for (int i = 0; i < rows; i++) {
    int e = map->rowmap[i];
    if (e < 0 || seen[e] || (inlp && isdynrowhidden(pd, i))) continue;
    // Rows are stored as <= (a '>' row negated), so a negative slack is a
    // violation for both inequality senses.
    double slack = pd->rhs[i] - act[i];
    // With rhs 5 and activity 7 the slack is -2 and the violation 2; an equality is also violated
    // by a positive slack.
    double v = pd->sense[i] == '=' ? std::fabs(slack) : (slack < 0 ? -slack : 0);
    if (v > tol) {
      seen[e] = 1;
      ++*count;
    }
  }
  envfreearray(env, act);
  envfreearray(env, seen);
  return 0;
}

// beg holds k + 1 begins of consecutive blocks, so its first and last values bound them all.
static bool inblock(const int32_t *beg, int k, int row) { return beg && k > 0 && row >= beg[0] && row < beg[k]; }

void bilinblockrows(const ProblemData *pd, int *first, int *end) {
  bool any = pd->bilinblockbeg && pd->numbilinear > 0;
  *first = any ? pd->bilinblockbeg[0] : 0;
  *end = any ? pd->bilinblockbeg[pd->numbilinear] : 0;
}

int isaddedrow(const Model *model, int row) {
  const ProblemData *pd = model->pdata;
  return inblock(pd->bilinblockbeg, pd->numbilinear, row) || inblock(pd->nlblockbeg, pd->numnlconstrs, row) ? 1 : 0;
}

void markaddedrows(const Model *model, char *mark) {
  const ProblemData *pd = model->pdata;
  int m = pd->numconstrs;
  for (int i = 0; i < m; i++) mark[i] = static_cast<char>(isaddedrow(model, i));
  // Rows containing the relief column lose their mark, so deladdedrows keeps them in the target.
  int t = pd->auxcol;
  if (t < 0 || t >= pd->numvars) return;
  for (int64_t p = pd->vbeg[t]; p < pd->vbeg[t] + pd->vlen[t]; p++) mark[pd->vind[p]] = 0;
}

static int delblock(Model *target, const int32_t *beg, int k, const char *mark) {
  if (!beg || k <= 0) return 0;
  // Row numbers are the source's, so the target must number its rows alike and the deletions must
  // stay pending until deladdedrows applies them.
  for (int i = beg[0]; i < beg[k]; i++)
    if (mark[i])
      if (int rc = TVKdelconstrs(reinterpret_cast<TVKmodel *>(target), 1, &i)) return rc;
  return 0;
}

int deladdedrows(Model *target, const Model *source) {
  const ProblemData *pd = source->pdata;
  if (pd->numbilinear <= 0 && pd->numnlconstrs <= 0) return 0;
  Env *env = target->env;
  char *mark = envalloc<char>(env, static_cast<size_t>(pd->numconstrs) + 1);
  if (!mark) return TVK_ERROR_OUT_OF_MEMORY;
  markaddedrows(source, mark);
  int rc = delblock(target, pd->bilinblockbeg, pd->numbilinear, mark);
  if (!rc) rc = delblock(target, pd->nlblockbeg, pd->numnlconstrs, mark);
  envfreearray(env, mark);
  // Pending deletions are applied only when both blocks went through without error.
  return rc ? rc : applypendingchanges(target);
}

}  // namespace tvk
