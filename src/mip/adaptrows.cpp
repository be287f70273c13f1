/*
 * Keeps the adaptive rows of the relaxation LP in step with the column bounds. Bound changes are
 * compared with the bounds last recorded, and the entries of each moved column go on a queue.
 * updateadaptrows empties the queue, computes new coefficients and right-hand sides into buffers,
 * and hands them to the LP in one go. Each entry also carries two flags telling whether its rows
 * rest on bounds tighter than the global ones and whether they differ from the MIP model's.
 * Queueing works only while the map's column index is built.
 */
#include "mip/adaptrows.h"

#include <cmath>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "mip/mipwork.h"
#include "mip/mccormick.h"
#include "model/attrset.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "nonlinear/nlenvelope.h"
#include "runtime/idxstack.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double ADAPT_TOL = 1e-10;

// Equality is tested first because the difference of two equal infinities is NaN, which would
// otherwise count as a move.
bool moved(double a, double b) { return !(a == b || std::fabs(a - b) <= ADAPT_TOL); }

// Grows a buffer of parallel arrays to twice its capacity, or count + 1
// when that is more, never beyond the limit.
template <class I> bool grow(I count, I *cap, int64_t limit) {
  // Updates only the capacity; on true the caller must resize its arrays to match. At the limit it
  // still returns true with count equal to the capacity, which the callers treat as out of memory.
  if (count < *cap) return false;
  int64_t c = 2 * int64_t{*cap};
  if (c < int64_t{count} + 1) c = int64_t{count} + 1;
  if (c > limit) c = limit;
  *cap = static_cast<I>(c);
  return true;
}

}  // namespace

// The record is zeroed, so freeadaptcons can release it even when only part of its arrays exist.
static int newrecord(Env *env, AdaptCons **out, int count) {
  AdaptCons *r = envzalloc<AdaptCons>(env, 1);
  if (!r) return TVK_ERROR_OUT_OF_MEMORY;
  r->count = count;
  r->local = envzalloc<char>(env, static_cast<size_t>(count));
  r->changed = envzalloc<char>(env, static_cast<size_t>(count));
  if (!r->local || !r->changed) {
    freeadaptcons(env, &r);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  *out = r;
  return 0;
}

// Makes a record with flags but no queue or bound copies; the queueing functions and
// updateadaptrows return at once for it. A count below 1 gives a null record and no error.
int newadaptflags(Env *env, AdaptCons **out, int count) {
  *out = nullptr;
  if (count < 1) return 0;
  return newrecord(env, out, count);
}

// An empty or missing map gives a null record and returns 0, so callers must check the pointer as
// well as the code.
int newadaptcons(Env *env, AdaptCons **out, MipWork *mip, WorkCounter *counter) {
  *out = nullptr;
  const AdaptRowMap *map = mip->adaptmap;
  if (!map || map->count < 1) return 0;
  AdaptCons *r = nullptr;
  if (int rc = newrecord(env, &r, map->count)) return rc;
  int n = map->ncols;
  r->ncols = n;
  r->lbcopy = envalloc<double>(env, static_cast<size_t>(n) + 1);
  r->ubcopy = envalloc<double>(env, static_cast<size_t>(n) + 1);
  if (!r->lbcopy || !r->ubcopy || stacknew(env, 0, map->count, &r->queue, nullptr)) {
    freeadaptcons(env, &r);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  // Every entry starts queued, so the first updateadaptrows computes all adaptive rows.
  for (int e = 0; e < map->count; e++) stackpush(r->queue, e);
  if (n > 0) {
    // The copies start at the global bounds, so the first node's bounds are compared with those.
    std::memcpy(r->lbcopy, getgloballb(mip), sizeof(double) * static_cast<size_t>(n));
    std::memcpy(r->ubcopy, getglobalub(mip), sizeof(double) * static_cast<size_t>(n));
  }
  workcounteradd(counter, 3.0 * map->count + 2.0 * n);
  *out = r;
  return 0;
}

void freeadaptcons(Env *env, AdaptCons **rec) {
  if (!rec || !*rec) return;
  AdaptCons *r = *rec;
  stackfree(env, &r->queue);
  for (char *a : {r->local, r->changed}) envfreearray(env, a);
  for (double *a : {r->lbcopy, r->ubcopy, r->coefval, r->rhsval}) envfreearray(env, a);
  for (int32_t *a : {r->coefrow, r->coefcol, r->rhsrow}) envfreearray(env, a);
  envfreearray(env, r);
  *rec = nullptr;
}

// Frees the map and the record held by the MIP itself; the relaxation's adaptrows is a separate
// record and is not touched.
void freemipadapt(Env *env, MipWork *mip) {
  freeadaptmap(env, &mip->adaptmap);
  freeadaptcons(env, &mip->adaptcons);
}

// Never shrinks. The record's count and queue change only after all allocations succeeded, so a
// failure leaves the old entries and their queue in use.
int growadaptcons(Env *env, AdaptCons *rec, int count, WorkCounter *counter) {
  if (count <= rec->count) return 0;
  IndexStack *q = nullptr;
  if (stacknew(env, 0, count, &q, nullptr)) return TVK_ERROR_OUT_OF_MEMORY;
  if (!envresize(env, &rec->local, static_cast<size_t>(count)) ||
      !envresize(env, &rec->changed, static_cast<size_t>(count))) {
    stackfree(env, &q);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  int old = rec->queue ? stacksize(rec->queue) : 0;
  // Entries still waiting are carried over, since their rows have not been recomputed yet.
  for (int k = 0; k < old; k++) stackpush(q, stackitems(rec->queue)[k]);
  // The new entries have never been computed, so they are queued too.
  for (int e = rec->count; e < count; e++) stackpush(q, e);
  std::memset(rec->local + rec->count, 0, static_cast<size_t>(count - rec->count));
  std::memset(rec->changed + rec->count, 0, static_cast<size_t>(count - rec->count));
  workcounteradd(counter, 4.0 * old + 3.0 * count);
  stackfree(env, &rec->queue);
  rec->queue = q;
  rec->count = count;
  return 0;
}

int addadaptcoef(Env *env, AdaptCons *rec, int row, int col, double value) {
  if (grow(rec->ncoef, &rec->coefcap, 2000000000)) {
    size_t c = static_cast<size_t>(rec->coefcap);
    // After grow, a count that still reaches the capacity means the limit was hit.
    if (rec->ncoef >= rec->coefcap || !envresize(env, &rec->coefrow, c) || !envresize(env, &rec->coefcol, c) ||
        !envresize(env, &rec->coefval, c))
      return TVK_ERROR_OUT_OF_MEMORY;
  }
  rec->coefrow[rec->ncoef] = row;
  rec->coefcol[rec->ncoef] = col;
  rec->coefval[rec->ncoef++] = value;
  return 0;
}

int addadaptrhs(Env *env, AdaptCons *rec, int row, double value) {
  if (grow(rec->nrhs, &rec->rhscap, 2000000000)) {
    size_t c = static_cast<size_t>(rec->rhscap);
    if (rec->nrhs >= rec->rhscap || !envresize(env, &rec->rhsrow, c) || !envresize(env, &rec->rhsval, c))
      return TVK_ERROR_OUT_OF_MEMORY;
  }
  rec->rhsrow[rec->nrhs] = row;
  rec->rhsval[rec->nrhs++] = value;
  return 0;
}

// The buffers hold rows in their stored form (a '>' row negated); the
// change calls take a row as the user writes it.
static bool anygreater(const Model *lp, int n, const int32_t *rows) {
  const char *sense = lp->pdata->sense;
  for (int k = 0; k < n; k++)
    if (sense[rows[k]] == '>') return true;
  return false;
}

// Copies and negates values only when a '>' row is among them; otherwise the buffers are passed on
// directly. A stored -3 in a '>' row is handed over as 3.
static int handover(Env *env, Model *lp, AdaptCons *rec) {
  const char *sense = lp->pdata->sense;
  TVKmodel *h = reinterpret_cast<TVKmodel *>(lp);
  const double *cv = rec->coefval, *rv = rec->rhsval;
  double *ctmp = nullptr, *rtmp = nullptr;
  if (anygreater(lp, static_cast<int>(rec->ncoef), rec->coefrow)) {
    ctmp = envalloc<double>(env, static_cast<size_t>(rec->ncoef));
    if (!ctmp) return TVK_ERROR_OUT_OF_MEMORY;
    for (int64_t k = 0; k < rec->ncoef; k++) ctmp[k] = sense[rec->coefrow[k]] == '>' ? -cv[k] : cv[k];
    cv = ctmp;
  }
  int rc = rec->ncoef > 0 ? TVKXchgcoeffs(h, rec->ncoef, rec->coefrow, rec->coefcol, cv) : 0;
  // Released before the code is checked, so the error return does not leak it.
  envfreearray(env, ctmp);
  if (rc) return rc;
  if (anygreater(lp, rec->nrhs, rec->rhsrow)) {
    rtmp = envalloc<double>(env, static_cast<size_t>(rec->nrhs));
    if (!rtmp) return TVK_ERROR_OUT_OF_MEMORY;
    for (int k = 0; k < rec->nrhs; k++) rtmp[k] = sense[rec->rhsrow[k]] == '>' ? -rv[k] : rv[k];
    rv = rtmp;
  }
  rc = rec->nrhs > 0 ? chgrhs(lp, 0, rec->nrhs, rec->rhsrow, rv) : 0;
  envfreearray(env, rtmp);
  return rc;
}

// The counters are reset only on success, and the arrays keep their capacity for the next round.
int flushadaptchanges(Env *env, AdaptCons *rec, Model *lp) {
  if (int rc = handover(env, lp, rec)) return rc;
  rec->ncoef = 0;
  rec->nrhs = 0;
  return 0;
}

static int pushcolumn(AdaptCons *rec, const AdaptRowMap *map, int j) {
  int pushed = 0;
  for (int64_t p = map->colbeg[j]; p < map->colbeg[j + 1]; p++, pushed++) stackpush(rec->queue, map->colent[p]);
  return pushed;
}

// A dropped column index reads as no entries, so bound changes reported before it is rebuilt would
// queue nothing.
static bool hasentries(const AdaptRowMap *map, int j) {
  return map->colbeg && j >= 0 && j < map->ncols && map->colbeg[j] < map->colbeg[j + 1];
}

// A '<' sets the upper bound, '>' the lower, and any other sense fixes the column at the value.
void queueadaptbdchg(AdaptCons *rec, const AdaptRowMap *map, int n, const int32_t *cols, const char *senses,
                     const double *values, WorkCounter *counter) {
  if (!rec->queue || !map) return;
  double pushed = 0;
  for (int k = 0; k < n; k++) {
    int j = cols[k];
    if (!hasentries(map, j)) continue;
    char s = senses[k];
    double v = values[k];
    if (s != '<') {
      // The copy is updated only on a real move, so many tiny steps add up against the old value
      // and are noticed in the end.
      if (moved(v, rec->lbcopy[j])) {
        pushed += pushcolumn(rec, map, j);
        rec->lbcopy[j] = v;
        // A fixing sets both copies at once, so the column is pushed a single time.
        if (s != '>') rec->ubcopy[j] = v;
        continue;
      }
      if (s == '>') continue;
    }
    // Reached for '<' and for a fixing that left the lower bound in place. With copies [0, 10],
    // fixing at 0 is caught here through the upper bound.
    if (moved(v, rec->ubcopy[j])) {
      pushed += pushcolumn(rec, map, j);
      rec->ubcopy[j] = v;
      if (s != '<') rec->lbcopy[j] = v;
    }
  }
  workcounteradd(counter, 3.0 * pushed + 7.0 * n);
}

// Does the same for full bound vectors, which must cover the map's ncols columns. When either
// bound moved, both copies are refreshed.
void queueadaptbounds(AdaptCons *rec, const AdaptRowMap *map, const double *lb, const double *ub,
                      WorkCounter *counter) {
  if (!rec->queue || !map) return;
  double pushed = 0;
  for (int j = 0; j < map->ncols; j++) {
    if (!hasentries(map, j) || (!moved(lb[j], rec->lbcopy[j]) && !moved(ub[j], rec->ubcopy[j]))) continue;
    pushed += pushcolumn(rec, map, j);
    rec->lbcopy[j] = lb[j];
    rec->ubcopy[j] = ub[j];
  }
  workcounteradd(counter, 3.0 * pushed + 6.0 * map->ncols);
}

namespace {

// One adaptive-row recomputation: the bounds it reads and where it writes.
struct AdaptUpdate {
  Env *env;
  AdaptCons *rec;
  MipWork *mip;
  // May be null when updatenlenvrows runs without a relaxation; of the helpers, only updateswitch
  // reads it.
  Model *lp;
  const double *lb, *ub;    // node bounds
  const double *glb, *gub;  // global bounds of the search
  int relief;               // relief column of the MIP model, -1 none
};

// Flags of an entry over columns x and y (y -1 for none): local when some
// node bound is tighter than the global one, changed when tighter than the
// MIP model's own bound.
void pairflags(const AdaptUpdate &u, int x, int y, char *local, char *changed) {
  const ProblemData *pd = u.mip->model->pdata;
  *local = *changed = 0;
  for (int j : {x, y}) {
    if (j < 0) continue;
    // The two flags are independent: with model bounds [0, 20], global bounds [0, 10] and node
    // bounds [0, 10], local stays 0 while changed becomes 1.
    if (u.lb[j] > u.glb[j] + ADAPT_TOL || u.ub[j] < u.gub[j] - ADAPT_TOL) *local = 1;
    if (u.lb[j] > pd->lb[j] + ADAPT_TOL || u.ub[j] < pd->ub[j] - ADAPT_TOL) *changed = 1;
  }
}

// Rewrites z's coefficient and the right-hand side so that the row gives J at z = F and b at the
// other value; x's coefficient stays as it is. For x + 60z <= 100 with x in [0, 100], J is 40. A
// node bound of 70 gives h = 30 and r = 70, hence x + 30z <= 70.
int updateswitch(const AdaptUpdate &u, const AdaptEntry &e, char *local, char *changed) {
  int row = e.first, z = e.z, x = e.x;
  bool upper = e.sense == '<';
  double node = upper ? u.ub[x] : u.lb[x];
  // The node bound must still lie on the loose side of J; otherwise h would vanish or change sign
  // and z would no longer tighten the row.
  bool beyond = upper ? node - e.J > ADAPT_TOL : e.J - node > ADAPT_TOL;
  bool usenode = u.lb[z] <= 0.5 && u.ub[z] >= 0.5 && u.ub[x] - u.lb[x] > ADAPT_TOL && beyond &&
                 u.lp->pdata->sense[row] != '=';
  // Without a usable node bound, the bound recorded with the entry is used, which also undoes an
  // earlier node's tightening.
  double b = usenode ? node : (upper ? e.xub : e.xlb);
  double h, r;
  if (upper) {
    h = e.F ? b - e.J : e.J - b;
    r = e.F ? b : e.J;
  } else {
    h = e.F ? e.J - b : b - e.J;
    r = e.F ? -b : -e.J;
  }
  // h and r belong to a coefficient of 1 on x, so both are scaled back by m.
  double coef = e.m * h, rhs = e.m * r;
  if (int rc = addadaptcoef(u.env, u.rec, row, z, coef)) return rc;
  if (int rc = addadaptrhs(u.env, u.rec, row, rhs)) return rc;
  *local = upper ? b < u.gub[x] - ADAPT_TOL : b > u.glb[x] + ADAPT_TOL;
  *changed = moved(coef, e.C) || moved(rhs, e.D);
  return 0;
}

// Buffers the rows of one entry: coefficients of x, of y (when it differs),
// of the relief column (when there is one) and the right-hand side.
int bufferrows(const AdaptUpdate &u, int first, int nrows, const int *present, int x, int y, const double *xc,
               const double *yc, const double *rc, const double *rhs) {
  // The row number advances only for forms that are present: with first 20 and present 1, 0, 1, 1,
  // rows 20, 21 and 22 are written. The set of present forms must therefore match the rows in the
  // LP.
  int row = first;
  for (int k = 0; k < nrows; k++) {
    if (!present[k]) continue;
    if (int st = addadaptcoef(u.env, u.rec, row, x, xc[k])) return st;
    if (y != x)
      if (int st = addadaptcoef(u.env, u.rec, row, y, yc[k])) return st;
    if (u.relief >= 0)
      if (int st = addadaptcoef(u.env, u.rec, row, u.relief, rc[k])) return st;
    if (int st = addadaptrhs(u.env, u.rec, row, rhs[k])) return st;
    row++;
  }
  return 0;
}

int updatebilin(const AdaptUpdate &u, const AdaptEntry &e, char *local, char *changed) {
  int x = -1, y = -1, present[4];
  double xc[4], yc[4], rc[4], rhs[4];
  if (int st = mccormickrows(u.mip->model, u.lb, u.ub, e.cons, &x, &y, present, xc, yc, rc, rhs, e.c1, e.c2, 0))
    return st;
  const ProblemData *pd = u.mip->model->pdata;
  // For a square term px equals py, so bufferrows writes one coefficient per row and pairflags
  // gets -1 for the second column.
  int px = pd->bilinvar1[e.cons], py = pd->bilinvar2[e.cons];
  if (int st = bufferrows(u, e.first, 4, present, px, py, xc, yc, rc, rhs)) return st;
  pairflags(u, px, py != px ? py : -1, local, changed);
  return 0;
}

}  // namespace

// Only buffers the new rows; a caller other than updateadaptrows must call flushadaptchanges for
// the LP to see them. It passes both the model's own bounds and the given node bounds to the
// envelope.
int updatenlenvrows(Env *env, int entry, AdaptCons *rec, MipWork *mip, const double *lb, const double *ub,
                    char *local, char *changed, WorkCounter *counter) {
  const AdaptEntry &e = mip->adaptmap->entries[entry];
  Model *model = mip->model;
  const ProblemData *pd = model->pdata;
  int x = -1, y = -1, valid[8] = {};
  double xc[8], yc[8], rc[8], rhs[8];
  if (int st = nlconstrenvelope(model, pd->nlconstrs[e.cons], pd->lb, pd->ub, lb, ub, &x, &y, valid, xc, yc, rc, rhs,
                           counter))
    return st;
  AdaptUpdate u{env, rec, mip, mip->relax ? mip->relax->lpmodel : nullptr, lb, ub, getgloballb(mip),
                getglobalub(mip), pd->auxcol};
  if (int st = bufferrows(u, e.first, 8, valid, x, y, xc, yc, rc, rhs)) return st;
  pairflags(u, x, y != x ? y : -1, local, changed);
  return 0;
}

int updateadaptrows(Env *env, const AdaptRowMap *map, AdaptCons *rec, MipRelax *relax, MipWork *mip,
                    const double *lb, const double *ub, WorkCounter *counter) {
  if (!map || map->count == 0 || !rec || !rec->queue) return 0;
  // Charged before the loop, which empties the queue.
  workcounteradd(counter, 2.0 * stacksize(rec->queue));
  AdaptUpdate u{env, rec, mip, relax->lpmodel, lb, ub, getgloballb(mip), getglobalub(mip), mip->model->pdata->auxcol};
  while (stacksize(rec->queue) > 0) {
    int k = stackpop(rec->queue);
    // Cleared first, so an entry that fails midway does not keep the flags of an earlier node.
    rec->local[k] = rec->changed[k] = 0;
    const AdaptEntry &e = map->entries[k];
    int st;
    if (e.kind == ADAPT_SWITCH) st = updateswitch(u, e, &rec->local[k], &rec->changed[k]);
    else if (e.kind == ADAPT_BILINEAR) st = updatebilin(u, e, &rec->local[k], &rec->changed[k]);
    else st = updatenlenvrows(env, k, rec, mip, lb, ub, &rec->local[k], &rec->changed[k], counter);
    if (st) return st;
  }
  // Flushes even when the queue was empty, so values buffered earlier are handed over too; with
  // empty buffers no change call is made.
  return flushadaptchanges(env, rec, relax->lpmodel);
}

static int entryofrow(const AdaptRowMap *map, const MipRelax *relax, int row) {
  if (!relax || !relax->adaptrows || !isadaptrow(map, row)) return -1;
  int e = map->rowmap[row];
  // The map may have gained entries that the record has not grown to yet; those have no flags to
  // read.
  return e < relax->adaptrows->count ? e : -1;
}

// Nonzero when the row was last computed from a bound tighter than the global one, so it holds
// only where that node bound does.
int isadaptrowpending(const AdaptRowMap *map, const MipRelax *relax, int row) {
  int e = entryofrow(map, relax, row);
  return e >= 0 ? relax->adaptrows->local[e] : 0;
}

// Nonzero when the entry departs from the MIP model: in coefficient or right-hand side for a
// switching row, in the bounds used for the other kinds.
int isadaptrowmarked(const AdaptRowMap *map, const MipRelax *relax, int row) {
  int e = entryofrow(map, relax, row);
  return e >= 0 ? relax->adaptrows->changed[e] : 0;
}

// Raises the relief value just enough to satisfy the rows that need it, and never lowers it. The
// other columns must have their final values first. Without a relief column or a row matrix, x is
// left unchanged.
void fixreliefvalue(const Model *lp, double *x) {
  ProblemData *pd = lp->pdata;
  int t = pd->auxcol;
  const RowMatrix *rm = nullptr;
  if (t < 0 || t >= pd->numvars || getrowmatrix(lp->env, pd, &rm) || !rm) return;
  double best = x[t];
  for (int64_t p = pd->vbeg[t]; p < pd->vbeg[t] + pd->vlen[t]; p++) {
    int i = pd->vind[p];
    double a = pd->vval[p];
    // A row in which t stands with a positive or zero coefficient is met
    // by a smaller t; only the switched-off rows bound t from below.
    if (!(a < 0)) continue;
    double s = 0;
    for (int64_t q = rm->rowbeg[i]; q < rm->rowend[i]; q++)
      if (rm->rowind[q] != t) s += rm->rowval[q] * x[rm->rowind[q]];
    // Solves s + a·t <= rhs for t with a negative. With s = 12, rhs = 10 and a = -2, t must be at
    // least 1.
    double need = (s - pd->rhs[i]) / -a;
    if (need > best) best = need;
  }
  x[t] = best;
}

}  // namespace tvk
