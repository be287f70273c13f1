// Dual bound reduction on the linked working model. Every column is a
// constraint of the dual and every row a dual variable: bounds the rows
// already imply are treated as absent, which turns the dual constraint of a
// column into an equation or an inequality; bounds on the dual variables are
// propagated through those constraints; a column whose reduced cost keeps
// one strict sign over the dual bounds goes to the bound that sign prefers,
// and an inequality whose dual variable cannot be zero holds with equality.
//
// Signs: the model minimises over rows a x <= rhs ('<', dual y <= 0) and
// a x = rhs ('=', y free); the reduced cost of column j is c_j - a_j y, and
// [dmin, dmax] encloses a_j y - c_j over the dual bounds. In a MIP build
// only continuous columns give dual constraints.
#include "presolve/dualbndred.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

enum : char { LOWERFREE = 1, UPPERFREE = 2 };

struct LinkedDualBounds {
  PresolveModel *pm;
  Env *env;
  int n, m;
  double L, f, o;
  // Per column.
  char *freemark = nullptr, *sense = nullptr, *queued = nullptr;
  double *dmin = nullptr, *dmax = nullptr;
  int32_t *dmininf = nullptr, *dmaxinf = nullptr, *queue = nullptr, *order = nullptr;
  // Per row.
  double *ylo = nullptr, *yhi = nullptr;
  int32_t *cmininf = nullptr, *cmaxinf = nullptr, *bucket = nullptr;

  LinkedDualBounds(PresolveModel *p, Env *e)
      : pm(p), env(e), n(p->ncols), m(p->nrows), L(e->TORV_PAR_INFBOUND), f(e->FeasibilityTol), o(e->OptimalityTol) {}
  ~LinkedDualBounds() {
    envfreearray(env, freemark);
    envfreearray(env, sense);
    envfreearray(env, queued);
    envfreearray(env, dmin);
    envfreearray(env, dmax);
    envfreearray(env, dmininf);
    envfreearray(env, dmaxinf);
    envfreearray(env, queue);
    envfreearray(env, order);
    envfreearray(env, ylo);
    envfreearray(env, yhi);
    envfreearray(env, cmininf);
    envfreearray(env, cmaxinf);
    envfreearray(env, bucket);
  }
  LinkedDualBounds(const LinkedDualBounds &) = delete;
  LinkedDualBounds &operator=(const LinkedDualBounds &) = delete;

  // A column whose dual constraint counts: live with entries, no flag, and
  // continuous in a MIP build.
  bool takespart(int j) const {
    return pm->colcnt[j] > 0 && pm->colflags[j] == 0 && (pm->mode != 1 || !pm->coltype || pm->coltype[j] == 'C');
  }
  static bool live(const PresolveNz *z) { return z->col >= 0; }

  bool alloc();
  int run();
  bool settled = true;  // the propagation emptied its queue within its wraps
  int check();
  int impliedfree();
  int sortbylength();
  bool implied(int j, bool upper, int *tested);
  void markfree(int j, bool upper);
  void senses();
  void activities();
  int propagate();
  void candidates(int j, const PresolveNz *z, double *lo, double *hi) const;
  int moverow(int i, bool lower, double z, int *tail, int *size);
  int fixings();
  void tightrows();
};

bool LinkedDualBounds::alloc() {
  size_t nn = static_cast<size_t>(std::max(n, 1)), mm = static_cast<size_t>(std::max(m, 1));
  freemark = envzalloc<char>(env, nn);
  sense = envalloc<char>(env, nn);
  queued = envzalloc<char>(env, nn);
  dmin = envalloc<double>(env, nn);
  dmax = envalloc<double>(env, nn);
  dmininf = envalloc<int32_t>(env, nn);
  dmaxinf = envalloc<int32_t>(env, nn);
  queue = envalloc<int32_t>(env, nn);
  order = envalloc<int32_t>(env, nn);
  ylo = envalloc<double>(env, mm);
  yhi = envalloc<double>(env, mm);
  cmininf = envalloc<int32_t>(env, mm);
  cmaxinf = envalloc<int32_t>(env, mm);
  bucket = envzalloc<int32_t>(env, mm + 2);
  return freemark && sense && queued && dmin && dmax && dmininf && dmaxinf && queue && order && ylo && yhi &&
         cmininf && cmaxinf && bucket;
}

// Progress report and stop check.
int LinkedDualBounds::check() {
  int rc = presolveprogress(env, pm);
  if (!rc) rc = presolvecheck(env, pm, nullptr);
  return rc;
}

// The taking-part columns by increasing live count, ties by index.
int LinkedDualBounds::sortbylength() {
  int k = 0;
  for (int j = 0; j < n; j++)
    if (takespart(j)) bucket[std::min(pm->colcnt[j], m + 1)]++, k++;
  int start = 0;
  for (int c = 0; c <= m + 1; c++) {
    int here = bucket[c];
    bucket[c] = start;
    start += here;
  }
  for (int j = 0; j < n; j++)
    if (takespart(j)) order[bucket[std::min(pm->colcnt[j], m + 1)]++] = j;
  return k;
}

// Whether one of j's rows implies its upper (lower) bound, with the rows'
// infinite counts as raised by the bounds freed so far.
bool LinkedDualBounds::implied(int j, bool upper, int *tested) {
  double l = pm->lb[j], u = pm->ub[j];
  for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
    if (!live(z)) continue;
    (*tested)++;
    int r = z->row;
    double a = z->value;
    bool eq = pm->sense[r] == '=';
    // The minimum of the row caps x_j from above for a > 0 and from below
    // for a < 0; on an equation the maximum does the other side as well.
    bool bymin = upper ? a > 0 : a < 0;
    if (!bymin && !(eq && a != 0)) continue;
    int cnt = bymin ? cmininf[r] : cmaxinf[r];
    double rel = bymin ? pm->minrel[r] : pm->maxrel[r];
    // The implied bound must lie strictly inside: a column that can still
    // rest on its bound may take a reduced cost there that the dual
    // argument rules out, and postsolve would hand back wrong duals.
    double gap = f * std::max(1.0, 1.0 / std::fabs(a));
    if (upper) {
      if ((cnt == 0 && l - rel / a < u - gap) || (cnt == 1 && l <= -L && -rel / a < u - gap)) return true;
    } else {
      if ((cnt == 0 && u - rel / a > l + gap) || (cnt == 1 && u >= L && -rel / a > l + gap)) return true;
    }
  }
  return false;
}

// A freed bound counts as infinite in every row of the column from now on,
// so that no other bound is freed on the strength of it.
void LinkedDualBounds::markfree(int j, bool upper) {
  freemark[j] = static_cast<char>(freemark[j] | (upper ? UPPERFREE : LOWERFREE));
  int updated = 0;
  for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
    if (!live(z)) continue;
    updated++;
    bool tomax = (z->value > 0) == upper;
    (tomax ? cmaxinf : cmininf)[z->row]++;
  }
  prepcharge(pm, 5.0 * updated);
}

int LinkedDualBounds::impliedfree() {
  for (int r = 0; r < m; r++) {
    cmininf[r] = pm->mininf[r];
    cmaxinf[r] = pm->maxinf[r];
  }
  int count = sortbylength();
  for (int side = 0; side < 2; side++) {
    bool upper = side == 0;
    char bit = upper ? UPPERFREE : LOWERFREE;
    int tested = 0;
    for (int t = 0; t < count; t++) {
      int j = order[t];
      if (!(freemark[j] & bit) && implied(j, upper, &tested)) markfree(j, upper);
    }
    prepcharge(pm, 8.0 * tested + 4.0 * count);
    int rc = check();
    if (rc) return rc;
  }
  return 0;
}

void LinkedDualBounds::senses() {
  static const char bymark[4] = {'F', '>', '<', '='};
  for (int j = 0; j < n; j++) sense[j] = takespart(j) ? bymark[freemark[j] & 3] : 'F';
  prepcharge(pm, 2.0 * n);
  for (int r = 0; r < m; r++) {
    if (pm->rowcnt[r] >= 0) {
      ylo[r] = -L;
      yhi[r] = pm->sense[r] == '=' ? L : 0.0;
    } else {
      ylo[r] = yhi[r] = 0.0;
    }
  }
  prepcharge(pm, 4.0 * m);
}

void LinkedDualBounds::activities() {
  int nodes = 0, cols = 0;
  for (int j = 0; j < n; j++) {
    if (pm->colcnt[j] < 0) continue;
    cols++;
    double lo = 0.0, hi = 0.0;
    int32_t loinf = 0, hiinf = 0;
    for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
      if (!live(z)) continue;
      nodes++;
      int i = z->row;
      double a = z->value;
      double top = a > 0 ? yhi[i] : ylo[i], bottom = a > 0 ? ylo[i] : yhi[i];
      prepaddterm(a, top, bottom, L, &hi, &hiinf, &lo, &loinf);
    }
    prepaddoutward(&hi, 1, -pm->obj[j]);
    prepaddoutward(&lo, 0, -pm->obj[j]);
    dmin[j] = lo;
    dmax[j] = hi;
    dmininf[j] = loinf;
    dmaxinf[j] = hiinf;
  }
  prepcharge(pm, 8.0 * nodes + 6.0 * cols);
}

// Candidate bounds on the dual of node z's row from column j's dual
// constraint; lo and hi start infinite.
void LinkedDualBounds::candidates(int j, const PresolveNz *z, double *lo, double *hi) const {
  char s = sense[j];
  int i = z->row;
  double a = z->value;
  if (s == '<' || s == '=') {
    double d = dmin[j];
    int k = dmininf[j];
    if (a > 0) {
      if (k == 0)
        *hi = std::min(*hi, ylo[i] - std::min(d, 0.0) / a);
      else if (k == 1 && ylo[i] <= -L)
        *hi = std::min(*hi, -d / a);
    } else {
      if (k == 0)
        *lo = std::max(*lo, yhi[i] - std::min(d, 0.0) / a);
      else if (k == 1 && yhi[i] >= L)
        *lo = std::max(*lo, -d / a);
    }
  }
  if (s == '>' || s == '=') {
    double D = dmax[j];
    int k = dmaxinf[j];
    if (a > 0) {
      if (k == 0)
        *lo = std::max(*lo, yhi[i] - std::max(D, 0.0) / a);
      else if (k == 1 && yhi[i] >= L)
        *lo = std::max(*lo, -D / a);
    } else {
      if (k == 0)
        *hi = std::min(*hi, ylo[i] - std::max(D, 0.0) / a);
      else if (k == 1 && ylo[i] <= -L)
        *hi = std::min(*hi, -D / a);
    }
  }
}

// The lower (upper) dual bound of row i moves to z; the dual activities of
// its columns follow and those columns are queued. 3 when the dual bounds
// cross.
int LinkedDualBounds::moverow(int i, bool lower, double z, int *tail, int *size) {
  if (lower ? z > yhi[i] + f : z < ylo[i] - f) {
    pm->verdict[0] = pm->verdict[2] = i;
    return 3;
  }
  double old = lower ? ylo[i] : yhi[i];
  bool wasinf = std::fabs(old) >= L;
  int nodes = 0;
  for (const PresolveNz *w = pm->rowhead[i]; w; w = w->nextinrow) {
    if (!live(w)) continue;
    nodes++;
    int k = w->col;
    double b = w->value;
    // A lower dual bound feeds the minimum of a positive entry and the
    // maximum of a negative one.
    bool tomin = (b > 0) == lower;
    double *d = tomin ? &dmin[k] : &dmax[k];
    int32_t *cnt = tomin ? &dmininf[k] : &dmaxinf[k];
    if (wasinf) {
      (*cnt)--;
      prepaddoutward(d, tomin ? 0 : 1, b * z);
    } else {
      prepaddoutward(d, tomin ? 0 : 1, b * (z - old));
    }
    if (!queued[k]) {
      queued[k] = 1;
      queue[*tail] = k;
      *tail = *tail + 1 == n ? 0 : *tail + 1;
      (*size)++;
    }
  }
  prepcharge(pm, (wasinf ? 6.0 : 5.0) * nodes);
  (lower ? ylo : yhi)[i] = z;
  return 0;
}

int LinkedDualBounds::propagate() {
  int size = 0;
  for (int j = 0; j < n; j++)
    if (pm->colcnt[j] >= 0) {
      queue[size++] = j;
      queued[j] = 1;
    }
  int head = 0, tail = size == n ? 0 : size, wraps = 0;
  while (size > 0 && wraps <= 10) {
    int j = queue[head];
    if (++head == n) head = 0, wraps++;
    size--;
    char s = sense[j];
    bool le = s == '<' || s == '=', ge = s == '>' || s == '=';
    if ((le && dmininf[j] == 0 && dmin[j] > f) || (ge && dmaxinf[j] == 0 && dmax[j] < -f)) {
      pm->verdict[0] = j;
      return 3;
    }
    int nodes = 0;
    for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
      if (!live(z)) continue;
      nodes++;
      if (!(le || ge) || !(std::fabs(z->value) > 1e-8)) continue;
      int i = z->row;
      double lo = -L, hi = L;
      candidates(j, z, &lo, &hi);
      int rc;
      if (lo > -1e8 && lo > ylo[i] + 1000.0 * f && (rc = moverow(i, true, lo, &tail, &size))) return rc;
      if (hi < 1e8 && hi < yhi[i] - 1000.0 * f && (rc = moverow(i, false, hi, &tail, &size))) return rc;
    }
    prepcharge(pm, 10.0 * nodes + 7.0);
    queued[j] = 0;
  }
  settled = size == 0;
  return 0;
}

// Columns whose reduced cost has one strict sign over the dual bounds go
// to the bound that sign prefers.
int LinkedDualBounds::fixings() {
  bool aggressive = env->Presolve == 2;
  int looked = 0;
  for (int j = 0; j < n; j++) {
    if (pm->colcnt[j] <= 0 || !(pm->ub[j] - pm->lb[j] > 1e-10) || pm->colflags[j] != 0) continue;
    looked++;
    double l = pm->lb[j], u = pm->ub[j];
    bool weak = aggressive && sense[j] == 'F';
    double below = weak ? 1e-10 : -o, above = weak ? -1e-10 : o;
    int rc = 0;
    if (dmaxinf[j] == 0 && dmax[j] < below && l > -L)
      rc = prepfixcol(env, pm, j, 1, l, L);
    else if (dmininf[j] == 0 && dmin[j] > above && u < L)
      rc = prepfixcol(env, pm, j, 1, u, L);
    if (rc) return rc;
  }
  prepcharge(pm, (aggressive ? 8.0 : 7.0) * looked);
  return 0;
}

void LinkedDualBounds::tightrows() {
  for (int r = 0; r < m; r++) {
    if (pm->rowcnt[r] < 0 || pm->sense[r] == '=') continue;
    if (ylo[r] > f || yhi[r] < -f) {
      pm->sense[r] = '=';
      pm->nmadeeq++;
      preppushrow(pm->stacks, r);
    }
  }
  prepcharge(pm, 3.0 * m);
}

int LinkedDualBounds::run() {
  if (pm->mode == 1) {
    int looked = 0;
    bool any = false;
    for (int j = 0; j < n && !any; j++) {
      looked++;
      any = takespart(j);
    }
    prepcharge(pm, 2.0 * looked);
    if (!any) return 0;
  }
  if (!alloc()) return TVK_ERROR_OUT_OF_MEMORY;
  for (int j = 0; j < n; j++)
    if (takespart(j))
      freemark[j] = static_cast<char>((pm->lb[j] <= -L ? LOWERFREE : 0) | (pm->ub[j] >= L ? UPPERFREE : 0));
  int rc;
  if (pm->lpsolmode == 0 && (rc = impliedfree())) return rc;
  senses();
  activities();
  if ((rc = propagate()) || (rc = check())) return rc;
  // The fixings and equations hold where the dual has a feasible point;
  // over an empty one (an unbounded model) every bound holds and they
  // would cut off the ray. Bounds still moving when the wraps ran out may
  // be of that kind, a cycle of columns driving each other without end, so
  // they make neither.
  if (settled) {
    if ((rc = fixings())) return rc;
    tightrows();
  }
  return presolveprogress(env, pm);
}

}  // namespace

int prepdualboundslinked(PresolveModel *pm, Env *env) {
  LinkedDualBounds d(pm, env);
  return d.run();
}

}  // namespace tvk
