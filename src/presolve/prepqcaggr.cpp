// Aggregation of columns that live only in quadratic constraints through
// short linear equality rows (MIP build, linked form):
//
// - prepqcaggregate: a zero-side equation a x + b y = 0 makes x a scaled
//   copy t y of y; x goes from every quadratic constraint and the row goes.
// - prepqcbilinagg: O p^2 + s K L (sense) 0, whose product columns are
//   defined by equations as K = p + 1 (or K = p + b, b the binary that
//   switches w off) and L = (O/s)(w - p), is the same constraint as
//   p w + w - p (sense) 0; K and L go.
//
// Each eliminated column keeps a substitution record through its row, so
// that postsolve gives it back its value.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepsubst.h"
#include "presolve/presolvequad.h"
#include "presolve/redlog.h"
#include "runtime/envbuf.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

constexpr int32_t QCBITS = PCF_QCQUAD | PCF_QCLIN;
constexpr double SIDETOL = 1e-10;
constexpr double COEFTOL = 1e-10;
// A bound moves only when it gains more than this.
constexpr double BOUNDGAIN = 1e-6;

bool isint(const PresolveModel *pm, int j) { return pm->coltype && pm->coltype[j] != 'C'; }

// The column is in quadratic constraints and nowhere else that a flag
// marks (objective, SOS, general constraints, ...).
bool qconly(const PresolveModel *pm, int j) {
  int32_t f = pm->colflags[j];
  return f != 0 && (f & ~QCBITS) == 0;
}

void push(PresolveModel *pm, int j) {
  if (pm->stacks) preppushcol(pm->stacks, j);
}

// |v| is integral within tol.
bool integral(double v, double tol) {
  v = std::fabs(v);
  return v - std::floor(v + tol) <= tol;
}

// The first cap live entries of row r in list order; the number of live
// entries.
int liveentries(PresolveModel *pm, int r, PresolveNz **out, int cap) {
  int k = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    if (z->col < 0) continue;
    if (k < cap) out[k] = z;
    k++;
  }
  prepcharge(pm, 1.0 * std::max(k, 1));
  return k;
}

// The one live node of column j.
PresolveNz *onlynode(const PresolveModel *pm, int j) {
  for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol)
    if (z->col >= 0) return z;
  return nullptr;
}

// Moves the bounds of column j to [nl, nu] with the row activities kept
// current; one bound change counted per bound that moved.
void setbounds(Env *env, PresolveModel *pm, int j, double nl, double nu) {
  double ol = pm->lb[j], ou = pm->ub[j];
  if (nl == ol && nu == ou) return;
  push(pm, j);
  prepupdateactivity(pm, j, ol, ou, nl, nu, env->TORV_PAR_INFBOUND);
  pm->lb[j] = nl;
  pm->ub[j] = nu;
  pm->nbndtight += (nl != ol) + (nu != ou);
}

// Narrows [*lo, *hi] to [l, u] (integer columns rounded inward with tol).
void narrow(double l, double u, bool integer, double tol, double inf, double *lo, double *hi) {
  if (integer) {
    if (l > -inf) l = std::ceil(l - tol);
    if (u < inf) u = std::floor(u + tol);
  }
  *lo = std::max(*lo, l);
  *hi = std::min(*hi, u);
}

// Applies the narrowed bounds [nl, nu] of column j: a crossing beyond the
// feasibility tolerance proves the model infeasible, a smaller one
// settles at the midpoint (0 when the bounds cross around 0); each bound
// moves when it gains more than BOUNDGAIN or force is set.
int applybounds(Env *env, PresolveModel *pm, int j, double nl, double nu, bool force) {
  if (nu < nl - env->FeasibilityTol) {
    pm->verdict[0] = j;
    return 3;
  }
  double l = pm->lb[j], u = pm->ub[j];
  if (nu < nl) {
    l = u = (nu < 0 && nl > 0) ? 0.0 : 0.5 * (nl + nu);
  } else {
    if (force || nl > l + BOUNDGAIN) l = nl;
    if (force || nu < u - BOUNDGAIN) u = nu;
  }
  setbounds(env, pm, j, l, u);
  return 0;
}

void settype(PresolveModel *pm, int j, char type) {
  char old = pm->coltype[j];
  if (old == type) return;
  if (old == 'C') pm->nintcols++;
  if (type == 'B') pm->nbincols++;
  pm->coltype[j] = type;
  pm->ntypechg++;
}

// Eliminates column j through row r, whose live node nj holds j and which
// j's other rows no longer reach: the substitution record, j's objective
// moved onto the row's other columns (and the constant), the row removed
// and j marked as eliminated through it.
int eliminate(Env *env, PresolveModel *pm, int j, int r, PresolveNz *nj) {
  const double a = nj->value, side = pm->rhs[r], c = pm->obj[j];
  nj->col = -1;
  if (int rc = redlogsubst(env, pm, 0, j, r, pm->rowhead[r], pm->rowcnt[r] - 1, side / a, a)) {
    nj->col = j;
    return rc;
  }
  pm->objconst += c * side / a;
  int walked = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    walked++;
    if (z->col < 0) continue;
    pm->obj[z->col] -= c * z->value / a;
    pm->colcnt[z->col]--;
    push(pm, z->col);
    z->col = -1;
  }
  prepcharge(pm, 5.0 * walked);
  pm->obj[j] = 0.0;
  pm->rowcnt[r] = -3;
  pm->colcnt[j] = -(r + 3);
  pm->colflags[j] = 0;
  return 0;
}

// ---- prepqcaggregate ----------------------------------------------------------

constexpr int32_t FREE = -1, TAKEN = -2;

struct Aggregate {
  Env *env;
  PresolveModel *pm;
  int32_t *mark;     // FREE, TAKEN (kept column) or the image of a substituted one
  double *factor;    // x = factor[x] * image
  PresolveNz **slot; // per row: the kept column's node while its entries merge

  // Adds t times the linear entries of x outside row r into y's entries of
  // the same rows, x's nodes leaving.
  int mergeinto(int x, int y, int r, double t) {
    const double zero = env->TORV_PAR_ZERO;
    int walked = 0;
    for (PresolveNz *z = pm->colhead[y]; z; z = z->nextincol, walked++)
      if (z->col >= 0) slot[z->row] = z;
    for (PresolveNz *z = pm->colhead[x]; z; z = z->nextincol) {
      walked++;
      if (z->col < 0 || z->row == r) continue;
      int i = z->row;
      double add = t * z->value;
      z->col = -1;
      pm->rowcnt[i]--;
      pm->colcnt[x]--;
      if (pm->stacks) preppushrow(pm->stacks, i);
      if (PresolveNz *e = slot[i]) {
        double old = e->value, sum = old + add;
        if (std::fabs(sum) <= zero * std::max(1.0, std::fabs(old))) {
          e->col = -1;
          pm->rowcnt[i]--;
          pm->colcnt[y]--;
          slot[i] = nullptr;
        } else {
          e->value = sum;
        }
      } else if (std::fabs(add) > zero) {
        PresolveNz *fresh = nullptr;
        if (int rc = prepaddnz(env, pm, i, y, &fresh, add)) return rc;
        slot[i] = fresh;
      }
    }
    for (PresolveNz *z = pm->colhead[y]; z; z = z->nextincol, walked++) slot[z->row] = nullptr;
    prepcharge(pm, 4.0 * walked);
    return 0;
  }

  // One two-entry zero-side equation r. *done is set when a column went.
  int row(int r, bool *done) {
    *done = false;
    PresolveNz *e[2];
    if (liveentries(pm, r, e, 2) != 2) return 0;
    PresolveNz *nx, *ny;
    if (qconly(pm, e[1]->col)) nx = e[1], ny = e[0];
    else if (qconly(pm, e[0]->col)) nx = e[0], ny = e[1];
    else return 0;
    if (mark[nx->col] != FREE || mark[ny->col] != FREE) return 0;
    double ratio = std::fabs(ny->value / nx->value);
    if (ratio < 0.01 || ratio > 100) return 0;
    double t = -ny->value / nx->value;
    const double itol = env->IntFeasTol, ttol = itol / 1000;
    bool makeint = false;
    int x = nx->col, y = ny->col;
    if (isint(pm, x)) {
      if (integral(t, ttol) && (isint(pm, y) || std::fabs(std::fabs(t) - 1) <= 1e-10)) {
        makeint = !isint(pm, y);
      } else {
        // The other way round: y = x / t.
        if (!qconly(pm, y) || (isint(pm, y) && !integral(1 / t, ttol))) return 0;
        std::swap(nx, ny);
        std::swap(x, y);
        t = 1 / t;
      }
    }
    // A semi-continuous kept column holds its bounds in a form of its own.
    if (pm->colflags[y] & PCF_SEMI) return 0;
    if (makeint) settype(pm, y, 'I');
    const double inf = env->TORV_PAR_INFBOUND;
    double xl = pm->lb[x] > -inf ? pm->lb[x] / t : (t > 0 ? -inf : inf);
    double xu = pm->ub[x] < inf ? pm->ub[x] / t : (t > 0 ? inf : -inf);
    double nl = pm->lb[y], nu = pm->ub[y];
    narrow(std::min(xl, xu), std::max(xl, xu), isint(pm, y), itol, inf, &nl, &nu);
    if (int rc = applybounds(env, pm, y, nl, nu, makeint)) return rc;
    if (isint(pm, y) && pm->lb[y] >= 0 && pm->ub[y] <= 1) settype(pm, y, 'B');
    if (int rc = mergeinto(x, y, r, t)) return rc;
    if (int rc = eliminate(env, pm, x, r, nx)) return rc;
    mark[x] = y;
    factor[x] = t;
    mark[y] = TAKEN;
    push(pm, y);
    *done = true;
    return 0;
  }
};

// ---- prepqcbilinagg -----------------------------------------------------------

constexpr int32_t UNSEEN = -1, DROPPED = -2;

// A column that lives in one product and one linear equation.
struct Candidate {
  int32_t row;       // its equation, -1 when the column is no candidate
  PresolveNz *node;  // its node there
};

// One rewrite found: the columns and the bounds it gives the stand-in a.
struct Rewrite {
  int k;             // the constraint
  int p, a;          // square column and its stand-in (p == a without alias)
  int K, L, w, vub;  // the product columns, w and the binary of w's bound row
  double alo, ahi;   // a's bounds after the rewrite
};

struct Bilin {
  Env *env;
  PresolveModel *pm;
  Candidate *cand;
  int32_t *owner;

  bool candidate(int j) {
    if (pm->colcnt[j] != 1 || pm->colflags[j] != PCF_QCQUAD) return false;
    if (pm->ub[j] - pm->lb[j] < 1e-10 || pm->lb[j] < -1e-10) return false;
    PresolveNz *z = onlynode(pm, j);
    if (!z) return false;
    int r = z->row;
    if (pm->sense[r] != '=') return false;
    if (pm->rowcnt[r] != 2 && !(pm->rowcnt[r] == 3 && std::fabs(pm->rhs[r]) <= SIDETOL)) return false;
    cand[j] = {r, z};
    return true;
  }

  bool qualifies(int k) const {
    return pm->qcqend[k] - pm->qcqbeg[k] == 2 && pm->qclinend[k] == pm->qclinbeg[k] &&
           std::fabs(pm->qcrhs[k]) < SIDETOL;
  }

  void own(int k, int j) { owner[j] = owner[j] == UNSEEN && cand[j].row >= 0 ? k : DROPPED; }

  // Each candidate is owned by the one qualifying constraint it occurs in
  // once, when it occurs in no other quadratic constraint.
  void owners() {
    for (int k = 0; k < pm->nqc; k++) {
      bool q = qualifies(k);
      for (int32_t e = pm->qcqbeg[k]; e < pm->qcqend[k]; e++) {
        int r = pm->qcqrow[e], c = pm->qcqcol[e];
        if (!q) {
          owner[r] = owner[c] = DROPPED;
          continue;
        }
        own(k, r);
        if (c != r) own(k, c);
      }
      for (int32_t e = pm->qclinbeg[k]; e < pm->qclinend[k]; e++) owner[pm->qclinind[e]] = DROPPED;
      prepcharge(pm, 3.0 * (pm->qcqend[k] - pm->qcqbeg[k] + pm->qclinend[k] - pm->qclinbeg[k]) + 1);
    }
  }

  // The other two live entries of a three-entry row besides column j.
  bool othertwo(int r, int j, PresolveNz **u, PresolveNz **v) {
    PresolveNz *e[3];
    if (liveentries(pm, r, e, 3) != 3) return false;
    int m = 0;
    PresolveNz *o[3];
    for (PresolveNz *z : e)
      if (z->col != j) o[m++] = z;
    if (m != 2) return false;
    *u = o[0];
    *v = o[1];
    return true;
  }

  // K's row reads K = a + 1 (first form) or K = a + b with b binary
  // (second form, *b set).
  bool krow(int K, int a, bool second, int *b) {
    int r = cand[K].row;
    double ak = cand[K].node->value;
    auto cancels = [&](const PresolveNz *z) { return std::fabs(z->value + ak) <= COEFTOL; };
    if (!second) {
      PresolveNz *e[2];
      if (liveentries(pm, r, e, 2) != 2 || std::fabs(ak - pm->rhs[r]) > COEFTOL) return false;
      PresolveNz *o = e[0]->col == K ? e[1] : e[0];
      *b = -1;
      return o->col == a && cancels(o);
    }
    PresolveNz *u, *v;
    if (!othertwo(r, K, &u, &v)) return false;
    if (v->col == a) std::swap(u, v);
    if (u->col != a || !pm->coltype || pm->coltype[v->col] != 'B') return false;
    if (!cancels(u) || !cancels(v)) return false;
    *b = v->col;
    return true;
  }

  // L's row reads L = (O/s)(w - a); *w its other column.
  bool lrow(int L, int a, double O, double s, int *w) {
    PresolveNz *u, *v;
    if (!othertwo(cand[L].row, L, &u, &v)) return false;
    if (v->col == a) std::swap(u, v);
    if (u->col != a) return false;
    double al = cand[L].node->value, g = -s / O;
    if (std::fabs(g * u->value + al) >= COEFTOL || std::fabs(g * v->value - al) >= COEFTOL) return false;
    *w = v->col;
    return true;
  }

  // The binary z of a row w - M z <= 0 (z == b when b is given); -1 when
  // w has none.
  int vubbinary(int w, int b) {
    int walked = 0;
    for (PresolveNz *z = pm->colhead[w]; z; z = z->nextincol) {
      walked++;
      if (z->col < 0 || z->value <= 0) continue;
      int r = z->row;
      if (pm->rowcnt[r] != 2 || pm->sense[r] != '<' || std::fabs(pm->rhs[r]) >= SIDETOL) continue;
      PresolveNz *e[2];
      liveentries(pm, r, e, 2);
      PresolveNz *o = e[0]->col == w ? e[1] : e[0];
      if (o->value > 0) continue;
      if (b >= 0 ? o->col == b : (pm->coltype && pm->coltype[o->col] == 'B')) {
        prepcharge(pm, 2.0 * walked);
        return o->col;
      }
    }
    prepcharge(pm, 2.0 * walked);
    return -1;
  }

  // The range of the row's definition of column j (j = sum over the row's
  // other columns) lies within j's bounds, a's bounds taken as [alo, ahi]:
  // dropping j's bounds then loses no restriction.
  bool implied(int j, int a, double alo, double ahi) {
    const double inf = env->TORV_PAR_INFBOUND, tol = env->FeasibilityTol;
    const int r = cand[j].row;
    const double aj = cand[j].node->value;
    double lo = pm->rhs[r] / aj, hi = lo;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      if (z->col < 0 || z->col == j) continue;
      double f = -z->value / aj;
      double l = z->col == a ? alo : pm->lb[z->col], u = z->col == a ? ahi : pm->ub[z->col];
      double top = f > 0 ? u : l, bottom = f > 0 ? l : u;
      hi = std::fabs(top) >= inf ? inf : hi + f * top;
      lo = std::fabs(bottom) >= inf ? -inf : lo + f * bottom;
    }
    prepcharge(pm, 3.0 * 3);
    bool lowok = pm->lb[j] <= -inf || (lo > -inf && lo >= pm->lb[j] - tol);
    bool highok = pm->ub[j] >= inf || (hi < inf && hi <= pm->ub[j] + tol);
    return lowok && highok;
  }

  // Finds the rewrite of qualifying constraint k; false when it has none.
  bool find(int k, Rewrite *rw) {
    const double inf = env->TORV_PAR_INFBOUND, itol = env->IntFeasTol;
    int32_t q0 = pm->qcqbeg[k];
    int sq = pm->qcqrow[q0] == pm->qcqcol[q0] ? q0 : q0 + 1, pr = sq == q0 ? q0 + 1 : q0;
    if (pm->qcqrow[sq] != pm->qcqcol[sq] || pm->qcqrow[pr] == pm->qcqcol[pr]) return false;
    double O = pm->qcqval[sq], s = pm->qcqval[pr];
    int p = pm->qcqrow[sq], X = pm->qcqrow[pr], Y = pm->qcqcol[pr];
    if (O <= 0 || owner[X] != k || owner[Y] != k || p == X || p == Y) return false;
    int a = p;
    double alo = pm->lb[p], ahi = pm->ub[p];
    if (owner[p] == k) {
      // p = a through a zero-side two-entry equation: a stands in for p.
      int r = cand[p].row;
      PresolveNz *e[2];
      if (liveentries(pm, r, e, 2) != 2 || std::fabs(pm->rhs[r]) > SIDETOL) return false;
      if (std::fabs(e[0]->value + e[1]->value) > COEFTOL) return false;
      a = e[0]->col == p ? e[1]->col : e[0]->col;
      // An integer p would lose its integrality through a continuous a.
      if (a == X || a == Y || (isint(pm, p) && !isint(pm, a))) return false;
      alo = pm->lb[a];
      ahi = pm->ub[a];
      narrow(pm->lb[p], pm->ub[p], isint(pm, a), itol, inf, &alo, &ahi);
    }
    int nX = pm->rowcnt[cand[X].row], nY = pm->rowcnt[cand[Y].row];
    if (nX == 2 && nY == 2) return false;
    bool second = nX == 3 && nY == 3;
    // The second form loses nothing only for an inequality: with b = 0 its
    // equality would also demand a = 0.
    if (second && pm->qcsense[k] != '<') return false;
    for (int turn = 0; turn < (second ? 2 : 1); turn++) {
      int K = second ? (turn == 0 ? X : Y) : (nX == 2 ? X : Y);
      int L = K == X ? Y : X;
      int b = -1, w = -1;
      if (!krow(K, a, second, &b)) continue;
      if (isint(pm, K) && !isint(pm, a)) continue;
      if (!lrow(L, a, O, s, &w)) continue;
      if (isint(pm, w) || pm->ub[w] >= 1e6 || pm->lb[w] < -1e-10) continue;
      int z = vubbinary(w, b);
      if (z < 0) continue;
      // K and L leave with their bounds: what the bounds said must hold
      // through the rest. K = a + 1 hands its bounds to a; the other
      // definitions must keep their columns within bounds on their own.
      double lo = alo, hi = ahi;
      if (!second) {
        double c = pm->rhs[cand[K].row] / cand[K].node->value;
        narrow(pm->lb[K] - c, pm->ub[K] - c, isint(pm, a), itol, inf, &lo, &hi);
      } else if (!implied(K, a, lo, hi)) {
        continue;
      }
      if (isint(pm, L) || !implied(L, a, lo, hi)) continue;
      *rw = {k, p, a, K, L, w, z, lo, hi};
      return true;
    }
    return false;
  }

  int apply(const Rewrite &rw) {
    int rc = applybounds(env, pm, rw.a, rw.alo, rw.ahi, false);
    if (!rc && rw.p != rw.a) rc = eliminate(env, pm, rw.p, cand[rw.p].row, cand[rw.p].node);
    if (!rc) rc = eliminate(env, pm, rw.K, cand[rw.K].row, cand[rw.K].node);
    if (!rc) rc = eliminate(env, pm, rw.L, cand[rw.L].row, cand[rw.L].node);
    if (rc) return rc;
    int32_t q0 = pm->qcqbeg[rw.k];
    pm->qcqrow[q0] = std::min(rw.a, rw.w);
    pm->qcqcol[q0] = std::max(rw.a, rw.w);
    pm->qcqval[q0] = 1.0;
    pm->qcqend[rw.k] = q0 + 1;
    pm->qcrhs[rw.k] = 0.0;
    pm->colflags[rw.a] |= QCBITS;
    pm->colflags[rw.w] |= QCBITS;
    push(pm, rw.a);
    push(pm, rw.vub);
    push(pm, rw.w);
    pm->nqsubst++;
    return 0;
  }
};

// Lays the linear parts out afresh, each with room for its entries plus
// its quadratic-term count, and writes the linear part w - a of every
// rewritten constraint (whose two entries are counted in its room).
int relayout(Env *env, PresolveModel *pm, const Rewrite *rws, int nrw) {
  EnvBuf<int32_t> extra;
  if (!extra.make(env, pm->nqc)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int t = 0; t < nrw; t++) extra[rws[t].k] = 2;
  int64_t total = 0;
  for (int k = 0; k < pm->nqc; k++)
    total += int64_t{pm->qclinend[k] - pm->qclinbeg[k]} + (pm->qcqend[k] - pm->qcqbeg[k]) + extra[k];
  if (total > INT32_MAX) return 10025;
  size_t cap = static_cast<size_t>(std::max<int64_t>(total, 1));
  int32_t *ind = envalloc<int32_t>(env, cap);
  double *val = envalloc<double>(env, cap);
  if (!ind || !val) {
    envfreep(env, &ind);
    envfreep(env, &val);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  int32_t pos = 0;
  for (int k = 0; k < pm->nqc; k++) {
    int32_t b = pm->qclinbeg[k], n = pm->qclinend[k] - b;
    std::copy(pm->qclinind + b, pm->qclinind + b + n, ind + pos);
    std::copy(pm->qclinval + b, pm->qclinval + b + n, val + pos);
    pm->qclinbeg[k] = pos;
    pm->qclinend[k] = pos + n;
    pos += n + (pm->qcqend[k] - pm->qcqbeg[k]) + extra[k];
  }
  pm->qclinbeg[pm->nqc] = pos;
  prepcharge(pm, 2.0 * static_cast<double>(total) + pm->nqc);
  envfreep(env, &pm->qclinind);
  envfreep(env, &pm->qclinval);
  pm->qclinind = ind;
  pm->qclinval = val;
  pm->qclincap = total;
  for (int t = 0; t < nrw; t++) {
    int k = rws[t].k;
    int32_t e = pm->qclinend[k];
    pm->qclinind[e] = rws[t].w;
    pm->qclinval[e] = 1.0;
    pm->qclinind[e + 1] = rws[t].a;
    pm->qclinval[e + 1] = -1.0;
    pm->qclinend[k] = e + 2;
  }
  return 0;
}

}  // namespace

int prepqcaggregate(Env *env, PresolveModel *pm) {
  const int n = pm->ncols, m = pm->nrows;
  if (pm->compressed || pm->nqc == 0 || n == 0 || m == 0) return 0;
  EnvBuf<int32_t> mark;
  EnvBuf<double> factor;
  EnvBuf<PresolveNz *> slot;
  if (!mark.make(env, n) || !factor.make(env, n) || !slot.make(env, m)) return TVK_ERROR_OUT_OF_MEMORY;
  for (int j = 0; j < n; j++) mark[j] = FREE;
  prepcharge(pm, 1.0 * n);
  Aggregate g{env, pm, mark.get(), factor.get(), slot.get()};
  int count = 0;
  for (int r = 0; r < m; r++) {
    if (pm->rowcnt[r] != 2 || pm->sense[r] != '=' || std::fabs(pm->rhs[r]) > SIDETOL) continue;
    bool done = false;
    if (int rc = g.row(r, &done)) return rc;
    count += done;
  }
  prepcharge(pm, 2.0 * m);
  if (count == 0) return 0;
  // The kept columns and the free ones map to themselves.
  for (int j = 0; j < n; j++)
    if (mark[j] < 0) mark[j] = -1;
  if (int rc = prepsubstqconstrs(pm, env, 0, mark.get(), factor.get(), nullptr)) return rc;
  prepcomputeactivity(pm, env, 0, nullptr);
  return 0;
}

int prepqcbilinagg(Env *env, PresolveModel *pm) {
  const int n = pm->ncols;
  if (pm->compressed || pm->nqc == 0 || n == 0 || pm->mode != 1) return 0;
  EnvBuf<Candidate> cand;
  EnvBuf<int32_t> owner;
  EnvBuf<Rewrite> rws;
  if (!cand.make(env, n) || !owner.make(env, n) || !rws.make(env, pm->nqc)) return TVK_ERROR_OUT_OF_MEMORY;
  Bilin b{env, pm, cand.get(), owner.get()};
  int ncand = 0;
  for (int j = 0; j < n; j++) {
    cand[j].row = -1;
    owner[j] = UNSEEN;
    if (pm->colcnt[j] >= 0 && b.candidate(j)) ncand++;
  }
  prepcharge(pm, 3.0 * n);
  if (ncand < 2) return 0;
  b.owners();
  int nrw = 0;
  for (int k = 0; k < pm->nqc; k++) {
    if (!b.qualifies(k)) continue;
    Rewrite rw;
    if (!b.find(k, &rw)) continue;
    if (int rc = b.apply(rw)) return rc;
    rws[nrw++] = rw;
  }
  if (nrw == 0) return 0;
  return relayout(env, pm, rws.get(), nrw);
}

}  // namespace tvk
