// Merging of variable-bound rows. A two-column row u z + v x <= rhs with z
// binary and |u / v| equal to the range w of x pins x to one of its bounds
// for one value of z. Per binary z the pass collects these relations of
// z's columns and reduces them in two phases:
//  - pairs: two relations of the same x for both values of z fix x, fix z,
//    make x = lb + w z or x = ub - w z, or duplicate each other;
//  - merging: a row made only of columns that z = t pins at the bound of
//    their least contribution takes z with a coefficient equal to its slack
//    s, so that z = t forces the row's minimum; every variable-bound row of
//    a column x with |a_x| w_x >= s then follows from the row and goes.
// The substitutions found are applied together at the end.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "presolve/prepmergevub.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepsubst.h"
#include "runtime/envbuf.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr int OOM = 10001;
constexpr double TINY = 1e-13;
constexpr double ROOM = 1e-10;        // slack below which a row leaves no room
constexpr double MINSLACK = 0.001;    // least slack of a row worth merging
constexpr double CHECKEVERY = 1e7;    // work between progress and stop checks
constexpr int32_t MAXSCAN = 10000;    // longest column scanned for merging

// What one row says about x for the current z.
enum VubRelation : int32_t {
  VUB_NONE = 0,
  VUB_UPPER_AT1 = 1,  // z = 1 pins x at its upper bound
  VUB_UPPER_AT0 = 2,  // z = 0 pins x at its upper bound
  VUB_LOWER_AT1 = 3,  // z = 1 pins x at its lower bound
  VUB_LOWER_AT0 = 4,  // z = 0 pins x at its lower bound
};

inline bool pinsupper(int32_t code) { return code == VUB_UPPER_AT1 || code == VUB_UPPER_AT0; }
inline int pinningvalue(int32_t code) { return code == VUB_UPPER_AT1 || code == VUB_LOWER_AT1 ? 1 : 0; }
inline bool near(double a, double b) { return std::fabs(a - b) <= TINY; }

struct MergeVubs {
  Env *env;
  PresolveModel *pm;
  WorkTimer *timer;
  double inf = 0, feastol = 0, limit = 0;
  int n = 0, m = 0;
  int32_t *code = nullptr;          // the relation held per column (pm->colint)
  EnvBuf<int32_t> lists[2];         // per value t of z: columns, ~x when the upper bound is pinned
  int nlist[2] = {0, 0};
  EnvBuf<int32_t> vubrow;           // per column: the row that gave its relation
  EnvBuf<int32_t> rowcount;         // per row: entries at their pinned least contribution
  EnvBuf<char> zrow;                // per row: z's row with more than two entries
  EnvBuf<int32_t> touched;          // rows with a count or a z mark
  EnvBuf<int32_t> cands;
  int32_t *target = nullptr;        // the pending substitutions, created on first use
  double *scale = nullptr, *shift = nullptr;

  MergeVubs(Env *e, PresolveModel *p, WorkTimer *t) : env(e), pm(p), timer(t) {}
  ~MergeVubs() {
    envfreearray(env, target);
    envfreearray(env, scale);
    envfreearray(env, shift);
  }

  double work() const { return pm->workcounter ? pm->workcounter->work : 0.0; }
  double lower(int x) const { return pm->lb[x]; }
  double upper(int x) const { return pm->ub[x]; }
  bool finite(int x) const { return std::fabs(pm->lb[x]) < inf && std::fabs(pm->ub[x]) < inf; }
  bool qualifies(int z) const {
    return pm->colcnt[z] >= 2 && pm->coltype[z] == 'B' && pm->lb[z] <= 0.5 && pm->ub[z] >= 0.5 &&
           !(target && target[z] >= 0);
  }
  bool zfree(int z) const { return pm->colcnt[z] >= 0 && pm->lb[z] <= 0.5 && pm->ub[z] >= 0.5; }

  int alloc();
  int32_t relation(int x, double u, double v, double rhs) const;
  int pairs(int z);
  int combine(int z, int x, int r, int32_t held, int32_t fresh, bool *zfixed);
  int merge(int z, int t, bool *zfixed);
  int mergerow(int z, int t, int r, bool *zfixed);
  void resetcodes();
  int apply();
  int run();
};

int MergeVubs::alloc() {
  n = pm->ncols;
  m = pm->nrows;
  if (!lists[0].make(env, n) || !lists[1].make(env, n) || !vubrow.make(env, n) || !rowcount.make(env, m) ||
      !zrow.make(env, m) || !touched.make(env, m) || !cands.make(env, m))
    return OOM;
  code = pm->colint;
  std::fill(code, code + n, 0);
  return 0;
}

// The relation that row u z + v x <= rhs gives, or VUB_NONE when it is no
// variable-bound row of x.
int32_t MergeVubs::relation(int x, double u, double v, double rhs) const {
  if (!finite(x)) return VUB_NONE;
  double w = upper(x) - lower(x);
  if (!(w > TINY) || !near(std::fabs(u / v), w)) return VUB_NONE;
  double q = rhs / v;
  if (v < 0) {
    if (u > 0) return near(q, lower(x)) ? VUB_UPPER_AT1 : VUB_NONE;
    return near(q, upper(x)) ? VUB_UPPER_AT0 : VUB_NONE;
  }
  if (u > 0) return near(q, upper(x)) ? VUB_LOWER_AT1 : VUB_NONE;
  return near(q, lower(x)) ? VUB_LOWER_AT0 : VUB_NONE;
}

// A second relation of x: both values of z pin x (an affine x), one value
// pins it at both bounds (that value is impossible), or both pin the same
// bound (x is fixed); the same relation again is a duplicate row.
int MergeVubs::combine(int z, int x, int r, int32_t held, int32_t fresh, bool *zfixed) {
  if (held == fresh) {
    prepremoverow(pm, r);
    return 0;
  }
  bool heldup = pinsupper(held), freshup = pinsupper(fresh);
  int heldval = pinningvalue(held), freshval = pinningvalue(fresh);
  if (heldup == freshup)  // one bound for both values of z
    return prepfixcol(env, pm, x, 1, heldup ? upper(x) : lower(x), inf);
  if (heldval == freshval) {  // z = heldval pins x at both bounds
    *zfixed = true;
    return prepfixcol(env, pm, z, 1, 1.0 - heldval, inf);
  }
  // z = 1 pins x at one bound, z = 0 at the other.
  double w = upper(x) - lower(x);
  if (!(w * pm->multhi[z] <= limit && w * pm->multlo[z] >= 1.0 / limit)) return 0;
  bool upat1 = heldup == (heldval == 1);
  return upat1 ? prepvubrecord(env, n, &target, &scale, &shift, x, z, w, lower(x))
               : prepvubrecord(env, n, &target, &scale, &shift, x, z, -w, upper(x));
}

int MergeVubs::pairs(int z) {
  double walked = 0, skipped = 0;
  bool zfixed = false;
  int rc = 0;
  for (PresolveNz *e = pm->colhead[z]; e && !zfixed; e = e->nextincol) {
    walked++;
    if (e->col < 0) continue;
    int r = e->row;
    if (pm->rowcnt[r] != 2 || pm->sense[r] != '<') continue;
    PresolveNz *o = pm->rowhead[r];
    while (o && (o->col < 0 || o->col == z)) {
      skipped++;
      o = o->nextinrow;
    }
    if (!o) continue;
    int x = o->col;
    int32_t fresh = relation(x, e->value, o->value, pm->rhs[r]);
    if (fresh == VUB_NONE) continue;
    if (code[x] == VUB_NONE) {
      code[x] = fresh;
      vubrow[x] = r;
      int t = pinningvalue(fresh);
      lists[t][nlist[t]++] = pinsupper(fresh) ? ~x : x;
      continue;
    }
    if ((rc = combine(z, x, r, code[x], fresh, &zfixed))) break;
  }
  prepcharge(pm, 2.0 * skipped + 9.0 * walked);
  return rc;
}

// Merges one candidate row of list t into z.
int MergeVubs::mergerow(int z, int t, int r, bool *zfixed) {
  if (pm->rowcnt[r] < 0 || pm->sense[r] != '<') return 0;
  // The row's activity range over the bounds; every column but z must be
  // one that z = t pins at the bound of its least contribution.
  double lo = 0, hi = 0, walked = 0, c = 0;
  PresolveNz *znode = nullptr;
  for (PresolveNz *e = pm->rowhead[r]; e; e = e->nextinrow) {
    walked++;
    int j = e->col;
    if (j < 0) continue;
    double a = e->value;
    if (j == z) {
      c = a;
      znode = e;
    } else {
      if (code[j] == VUB_NONE || pinningvalue(code[j]) != t || (a > 0) == pinsupper(code[j]) || !finite(j)) {
        prepcharge(pm, 5.0 * walked);
        return 0;
      }
    }
    lo += a * (a > 0 ? lower(j) : upper(j));
    hi += a * (a > 0 ? upper(j) : lower(j));
  }
  double rhs = pm->rhs[r];
  double minrel = lo - rhs, maxrel = hi - rhs;  // the minimum and maximum excess
  if (-minrel < MINSLACK) {
    prepcharge(pm, 5.0 * walked);
    return 0;
  }
  // A coefficient of z beyond the slack rules out one value of z. This is
  // settled before any variable-bound row goes: when z is fixed at t, those
  // rows are what pins the columns.
  if (std::fabs(c) > -minrel + feastol) {
    prepcharge(pm, 5.0 * walked + 3.0);
    *zfixed = true;
    return prepfixcol(env, pm, z, 1, c > 0 ? 0.0 : 1.0, inf);
  }
  // Take z out at the value 1 - t: what is left is the row at z = 1 - t,
  // and W = minrel is minus its slack s.
  if (znode) {
    if (t == 0) {
      rhs -= c;
      minrel += std::max(0.0, c);
      maxrel += std::min(0.0, c);
    } else {
      minrel -= std::min(0.0, c);
      maxrel -= std::max(0.0, c);
    }
    // Without z the row holds at z = 1 - t for every point, and at z = t the
    // pinned columns meet it: it is redundant.
    if (maxrel <= ROOM && (t == 0 ? -c : c) + minrel <= ROOM) {
      prepcharge(pm, 5.0 * walked + 3.0);
      prepremoverow(pm, r);
      return 0;
    }
  }
  // Once z enters with coefficient -+s, z = t forces every column to its
  // least contribution, and z = 1 - t leaves column x room |a_x| w_x at
  // most s: the variable-bound row of x follows when its range is no less.
  int removed = 0;
  double s = -minrel;
  for (PresolveNz *e = pm->rowhead[r]; e; e = e->nextinrow) {
    walked++;
    int j = e->col;
    if (j < 0 || j == z) continue;
    int v = vubrow[j];
    if (std::fabs(e->value) * (upper(j) - lower(j)) >= s - ROOM && pm->rowcnt[v] >= 0) {
      prepremoverow(pm, v);
      removed++;
    }
  }
  prepcharge(pm, 5.0 * walked + 3.0);
  double W = minrel;
  if (W < -ROOM) {
    if (removed == 0) return 0;
    double zc = t == 0 ? W : -W;
    double side = t == 0 ? rhs + W : rhs;
    if (znode) {
      znode->value = zc;
    } else if (int rc = prepaddnz(env, pm, r, z, nullptr, zc)) {
      return rc;
    }
    pm->rhs[r] = std::fabs(side) <= TINY ? 0.0 : side;
    pm->ncoefmod++;
    preppushrow(pm->stacks, r);
    preppushcol(pm->stacks, z);
    prepcomputeactivity(pm, env, 1, &r);
    return 0;
  }
  // No room: at z = 1 - t the row already forces every column to its least
  // contribution, and z = t pins them there.
  double fixed = 0;
  for (PresolveNz *e = pm->rowhead[r]; e; e = e->nextinrow) {
    int j = e->col;
    if (j < 0 || j == z) continue;
    fixed++;
    double v = e->value > 0 ? lower(j) : upper(j);
    if (int rc = prepfixcol(env, pm, j, 1, v, inf)) return rc;
  }
  prepcharge(pm, 4.0 * fixed);
  prepremoverow(pm, r);
  if (W > feastol) {  // z = 1 - t cannot meet the row at all
    *zfixed = true;
    return prepfixcol(env, pm, z, 1, t, inf);
  }
  return 0;
}

int MergeVubs::merge(int z, int t, bool *zfixed) {
  int cnt = nlist[t];
  if (cnt < 2) return 0;
  int ntouched = 0, ncand = 0;
  double walked = 0;
  for (PresolveNz *e = pm->colhead[z]; e; e = e->nextincol) {
    walked++;
    if (e->col < 0 || pm->rowcnt[e->row] <= 2) continue;
    zrow[e->row] = 1;
    touched[ntouched++] = e->row;
  }
  prepcharge(pm, 5.0 * walked);
  walked = 0;
  for (int p = 0; p < cnt; p++) {
    int x = lists[t][p] < 0 ? ~lists[t][p] : lists[t][p];
    bool up = lists[t][p] < 0;
    if (pm->colcnt[x] <= 0 || pm->colcnt[x] > MAXSCAN) continue;
    for (PresolveNz *e = pm->colhead[x]; e; e = e->nextincol) {
      walked++;
      if (e->col < 0 || (e->value > 0) == up) continue;
      int r = e->row;
      if (rowcount[r] == 0 && !zrow[r]) touched[ntouched++] = r;
      rowcount[r]++;
    }
  }
  prepcharge(pm, 5.0 * walked + 3.0 * cnt);
  for (int p = 0; p < ntouched; p++) {
    int r = touched[p];
    if (rowcount[r] > 1 && rowcount[r] + zrow[r] == pm->rowcnt[r] && pm->sense[r] == '<' && pm->mininf[r] == 0 &&
        pm->minrel[r] <= -MINSLACK)
      cands[ncand++] = r;
    rowcount[r] = 0;
    zrow[r] = 0;
  }
  for (int p = 0; p < ncand && !*zfixed; p++)
    if (int rc = mergerow(z, t, cands[p], zfixed)) return rc;
  return 0;
}

void MergeVubs::resetcodes() {
  for (int t = 0; t < 2; t++) {
    for (int p = 0; p < nlist[t]; p++) code[lists[t][p] < 0 ? ~lists[t][p] : lists[t][p]] = VUB_NONE;
    prepcharge(pm, 2.0 * nlist[t]);
    nlist[t] = 0;
  }
}

// The substitutions in the order recorded, chains followed; the kept
// columns take over the multiplier range of the columns they replace, which
// later substitution range tests read.
int MergeVubs::apply() {
  if (!target) return 0;
  int count = 0;
  if (int rc = prepsubstcols(pm, env, target, scale, shift, 1, &count)) return rc;
  for (int j = 0; j < n; j++) {
    int k = target[j];
    if (k < 0 || pm->colcnt[j] != -3) continue;
    double f = std::fabs(scale[j]);
    pm->multlo[k] = std::min(pm->multlo[k], f * pm->multlo[j]);
    pm->multhi[k] = std::max(pm->multhi[k], f * pm->multhi[j]);
  }
  prepcharge(pm, 1.0 * n);
  return 0;
}

int MergeVubs::run() {
  inf = env->TORV_PAR_INFBOUND;
  feastol = env->FeasibilityTol;
  limit = env->TORV_PAR_AGGMULTLIMIT;
  if (!pm->coltype || pm->compressed) return 0;
  if (int rc = alloc()) return rc;
  int ncols = 0;
  int32_t *cols = nullptr;
  prepdirtycols2(pm->stacks, pm, &ncols, &cols);
  double lastcheck = work();
  for (int q = 0; q < ncols; q++) {
    if (timer && worktimerbudgetspent(timer, pm->workcounter)) break;
    if (work() - lastcheck >= CHECKEVERY) {
      lastcheck = work();
      if (int rc = presolveprogress(env, pm)) return rc;
      if (int rc = presolvecheck(env, pm, nullptr)) {
        int arc = apply();
        return arc ? arc : rc;
      }
      if (pm->steplimit < 0) break;
    }
    int z = cols[q];
    if (z < 0 || z >= n || !qualifies(z)) continue;
    int rc = pairs(z);
    bool zfixed = false;
    for (int t = 0; !rc && t < 2 && !zfixed && zfree(z); t++) rc = merge(z, t, &zfixed);
    resetcodes();
    if (rc) return rc;
  }
  return apply();
}

}  // namespace

int prepvubrecord(Env *env, int n, int32_t **target, double **scale, double **shift, int x, int z, double a,
                  double b) {
  if (!*target) {
    int32_t *t = envalloc<int32_t>(env, static_cast<size_t>(std::max(n, 1)));
    double *s = envalloc<double>(env, static_cast<size_t>(std::max(n, 1)));
    double *h = envalloc<double>(env, static_cast<size_t>(std::max(n, 1)));
    if (!t || !s || !h) {
      envfreearray(env, t);
      envfreearray(env, s);
      envfreearray(env, h);
      return OOM;
    }
    std::fill(t, t + n, -1);
    std::fill(s, s + n, 1.0);
    std::fill(h, h + n, 0.0);
    *target = t;
    *scale = s;
    *shift = h;
  }
  if ((*target)[x] >= 0) return 0;
  (*target)[x] = z;
  (*scale)[x] = a;
  (*shift)[x] = b;
  return 0;
}

int prepmergevubs(Env *env, PresolveModel *pm, WorkTimer *timer) {
  MergeVubs mv(env, pm, timer);
  return mv.run();
}

}  // namespace tvk
