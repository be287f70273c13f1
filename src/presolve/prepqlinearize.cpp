// Preparing the quadratic constraints of a MIP for linearisation.
//
// prepqlinearize expands, inside the products of quadratic constraints, a
// non-binary column that an equality row defines as a constant plus a
// combination of binaries: x y with a_x x + sum a_k b_k = s becomes
// (s / a_x) y - sum (a_k / a_x) b_k y, so that every product left has a
// binary factor and the conversion of the quadratic constraints can
// linearise it exactly. The equality row stays, so the rewrite changes
// nothing about the feasible set and needs no postsolve.
//
// prepqcdualbounds is a dual argument for the columns of quadratic
// constraints: a column that the objective, its rows and its quadratic
// constraints all want to move the same way is fixed, and a column whose
// quadratic constraints cannot be violated on part of its range gets the
// bounds that its rows and objective imply there.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/modelutil.h"
#include "presolve/mipprep.h"
#include "presolve/prepmodel.h"
#include "presolve/prepquad.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/presolvequad.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"

namespace tvk {

namespace {

constexpr int32_t QCBITS = PCF_QCQUAD | PCF_QCLIN;
// The minimum of a term that is unbounded below.
constexpr double UNBOUNDED = -1e100;
// Largest store the rewrite may build: its offsets are 32-bit.
constexpr int64_t STORELIMIT = 2000000000;
// The factor that stays in a product must be bounded this tightly for the
// linearisation of binary times column to be worth it.
constexpr double MAXPARTNERRANGE = 1e6;

bool isbinary(const PresolveModel *pm, int j) { return pm->coltype && pm->coltype[j] == 'B'; }

double rangeof(const PresolveModel *pm, int j, double inf) {
  if (pm->lb[j] <= -inf || pm->ub[j] >= inf) return inf;
  return pm->ub[j] - pm->lb[j];
}

bool isdead(const PresolveModel *pm, int k) {
  return pm->qclinend[k] == pm->qclinbeg[k] && pm->qcqend[k] == pm->qcqbeg[k];
}

// ---- Definitions through equality rows --------------------------------------

// Per column the equality row that defines it (-1 for none) and that row's
// length.
struct Definitions {
  int32_t *row = nullptr;
  int32_t *len = nullptr;
};

// An equality row of length 2 or more whose columns are all binary but one,
// and that one lives in a quadratic constraint, defines it; the shortest
// such row wins (the first of equal length).
void finddefinitions(PresolveModel *pm, Definitions *d) {
  const int n = pm->ncols;
  int64_t walked = 0;
  for (int r = 0; r < pm->nrows; r++) {
    int a = pm->rowcnt[r];
    if (pm->sense[r] != '=' || a <= 1 || a > n) continue;
    int other = -1, nonbinary = 0;
    for (PresolveNz *z = pm->rowhead[r]; z && nonbinary < 2; z = z->nextinrow) {
      walked++;
      if (z->col < 0 || isbinary(pm, z->col)) continue;
      other = z->col;
      nonbinary++;
    }
    if (nonbinary != 1 || !(pm->colflags[other] & QCBITS)) continue;
    if (d->len[other] > 0 && d->len[other] <= a) continue;
    d->row[other] = r;
    d->len[other] = a;
  }
  prepcharge(pm, 2.0 * static_cast<double>(walked) + pm->nrows);
}

// The factor of term (r, c) to expand, -1 when the term keeps its form (it
// has a binary factor), -2 when it cannot be given one.
int expandedfactor(const PresolveModel *pm, const Definitions &d, int r, int c, double inf) {
  if (isbinary(pm, r) || isbinary(pm, c)) return -1;
  bool dr = d.len[r] > 0, dc = d.len[c] > 0;
  if (!dr && !dc) return -2;
  int x = dr ? r : c;
  if (dr && dc && rangeof(pm, c, inf) > rangeof(pm, r, inf)) x = c;
  int y = x == r ? c : r;
  return rangeof(pm, y, inf) < MAXPARTNERRANGE ? x : -2;
}

// Sizes of one constraint after the rewrite, before merging.
struct Plan {
  int64_t lin, quad;
  bool rewrite;
};

Plan planof(const PresolveModel *pm, const Definitions &d, int k, double inf) {
  int64_t lin = pm->qclinend[k] - pm->qclinbeg[k], quad = 0, growth = 0;
  bool ok = !isdead(pm, k);
  for (int32_t p = pm->qcqbeg[k]; p < pm->qcqend[k] && ok; p++) {
    int x = expandedfactor(pm, d, pm->qcqrow[p], pm->qcqcol[p], inf);
    if (x == -2) ok = false;
    if (x < 0) {
      quad++;
      continue;
    }
    int a = d.len[x];
    quad += a - 1;
    growth += a - 2;
    if (pm->rhs[d.row[x]] != 0.0) lin++;
  }
  if (!ok || growth <= 0)
    return {pm->qclinend[k] - pm->qclinbeg[k], pm->qcqend[k] - pm->qcqbeg[k], false};
  return {lin, quad, true};
}

// The store being built.
struct NewStore {
  int32_t *linind = nullptr, *qrow = nullptr, *qcol = nullptr;
  double *linval = nullptr, *qval = nullptr;
  int64_t lincap = 0, qcap = 0;
  bool take(Env *env, int64_t l, int64_t q) {
    size_t sl = static_cast<size_t>(std::max<int64_t>(l, 1)), sq = static_cast<size_t>(std::max<int64_t>(q, 1));
    linind = envalloc<int32_t>(env, sl);
    linval = envalloc<double>(env, sl);
    qrow = envalloc<int32_t>(env, sq);
    qcol = envalloc<int32_t>(env, sq);
    qval = envalloc<double>(env, sq);
    lincap = l;
    qcap = q;
    return linind && linval && qrow && qcol && qval;
  }
  void free(Env *env) {
    envfreep(env, &linind);
    envfreep(env, &linval);
    envfreep(env, &qrow);
    envfreep(env, &qcol);
    envfreep(env, &qval);
  }
};

struct StoreGuard {
  Env *env;
  NewStore *s;
  ~StoreGuard() { s->free(env); }
};

// The expansion of q x y, x defined by row dr: the constant part goes to
// the linear entries of y, each binary of the row makes a product with y.
void expandterm(PresolveModel *pm, int dr, int x, int y, double q, NewStore *ns, int64_t *nl, int64_t *nq) {
  double ax = 0.0;
  int walked = 0;
  for (PresolveNz *z = pm->rowhead[dr]; z; z = z->nextinrow)
    if (z->col == x) ax = z->value;
  double c = pm->rhs[dr] / ax;
  if (std::fabs(c) > 1e-10) {
    ns->linind[*nl] = y;
    ns->linval[(*nl)++] = q * c;
  }
  for (PresolveNz *z = pm->rowhead[dr]; z; z = z->nextinrow) {
    walked++;
    if (z->col < 0 || z->col == x) continue;
    int b = z->col;
    ns->qrow[*nq] = std::min(b, y);
    ns->qcol[*nq] = std::max(b, y);
    ns->qval[(*nq)++] = -q * z->value / ax;
  }
  prepcharge(pm, 4.0 * walked);
}

// Copies constraint k into the new store at offsets lb0 and qb0, rewriting
// it when planned, and merges its terms. The linear room it leaves is its
// planned linear count plus its planned quadratic count.
void copyconstraint(PresolveModel *pm, const Definitions &d, int k, const Plan &plan, double inf, NewStore *ns,
                    int64_t lb0, int64_t qb0) {
  int64_t nl = lb0, nq = qb0;
  for (int32_t p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) {
    ns->linind[nl] = pm->qclinind[p];
    ns->linval[nl++] = pm->qclinval[p];
  }
  for (int32_t p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++) {
    int r = pm->qcqrow[p], c = pm->qcqcol[p];
    double q = pm->qcqval[p];
    int x = plan.rewrite ? expandedfactor(pm, d, r, c, inf) : -1;
    if (x < 0) {
      ns->qrow[nq] = r;
      ns->qcol[nq] = c;
      ns->qval[nq++] = q;
      continue;
    }
    expandterm(pm, d.row[x], x, x == r ? c : r, q, ns, &nl, &nq);
  }
  int cl = static_cast<int>(nl - lb0), cq = static_cast<int>(nq - qb0);
  prepcharge(pm, 2.0 * (cl + cq));
  sortmergesparse(&cl, ns->linind + lb0, ns->linval + lb0, nullptr, 0, 1e-13);
  sortmergetriplets(&cq, ns->qrow + qb0, ns->qcol + qb0, ns->qval + qb0, nullptr, 1e-13);
  pm->qclinbeg[k] = static_cast<int32_t>(lb0);
  pm->qclinend[k] = static_cast<int32_t>(lb0 + cl);
  pm->qcqbeg[k] = static_cast<int32_t>(qb0);
  pm->qcqend[k] = static_cast<int32_t>(qb0 + cq);
}

// Rebuilds the store with the planned constraints rewritten; the column
// bits follow the new constraints, and a column that left them all goes
// back on the work stacks.
int rewritestore(Env *env, PresolveModel *pm, const Definitions &d, const Plan *plans, double inf) {
  const int nqc = pm->nqc;
  int64_t lintotal = 0, quadtotal = 0;
  for (int k = 0; k < nqc; k++) {
    lintotal += plans[k].lin + plans[k].quad;
    quadtotal += plans[k].quad;
  }
  // Too large a store for its offsets: the constraints stay as they are.
  if (lintotal > STORELIMIT || quadtotal > STORELIMIT) return 0;
  NewStore ns;
  StoreGuard guard{env, &ns};
  if (!ns.take(env, lintotal, quadtotal)) return 10001;
  const int n = pm->ncols;
  int32_t *had = envalloc<int32_t>(env, static_cast<size_t>(std::max(n, 1)));
  if (!had) return 10001;
  EnvGuard hg(env, had);
  int nhad = 0;
  for (int j = 0; j < n; j++)
    if (pm->colflags[j] & QCBITS) {
      pm->colflags[j] &= ~QCBITS;
      had[nhad++] = j;
    }
  int64_t lb0 = 0, qb0 = 0;
  for (int k = 0; k < nqc; k++) {
    copyconstraint(pm, d, k, plans[k], inf, &ns, lb0, qb0);
    lb0 += plans[k].lin + plans[k].quad;
    qb0 += plans[k].quad;
  }
  pm->qclinbeg[nqc] = static_cast<int32_t>(lintotal);
  pm->qcqbeg[nqc] = static_cast<int32_t>(quadtotal);
  std::swap(pm->qclinind, ns.linind);
  std::swap(pm->qclinval, ns.linval);
  std::swap(pm->qcqrow, ns.qrow);
  std::swap(pm->qcqcol, ns.qcol);
  std::swap(pm->qcqval, ns.qval);
  pm->qclincap = lintotal;
  pm->qcqcap = quadtotal;
  prepqcsetflags(pm);
  for (int t = 0; t < nhad; t++)
    if (!(pm->colflags[had[t]] & QCBITS) && pm->stacks) preppushcol(pm->stacks, had[t]);
  prepcharge(pm, 1.0 * n + 2.0 * nhad);
  return 0;
}

// ---- Dual bounds ------------------------------------------------------------

enum : int8_t { PREFERSMALL = 1, PREFERLARGE = 2, EITHER = 3 };

// Per column: the direction class, the value up to which it may rise (U)
// and down to which it may fall (L) without any quadratic constraint
// noticing, and its occurrence count in the constraint at hand.
struct DualState {
  int8_t *cls = nullptr;
  double *U = nullptr, *L = nullptr;
  int32_t *occ = nullptr, *touched = nullptr;
  int ntouched = 0;
};

void noinfo(DualState *s, int j, double inf) {
  s->U[j] = -inf;
  s->L[j] = inf;
}

void touch(DualState *s, int j) {
  if (s->occ[j]++ == 0) s->touched[s->ntouched++] = j;
}

// Side minus the largest activity of constraint k over the bounds, with the
// count of infinite contributions and (for one) the linear column it came
// from.
struct Headroom {
  double W;
  int kinf, infcol;
};

Headroom headroom(const PresolveModel *pm, int k, double inf) {
  Headroom h{pm->qcrhs[k], 0, -1};
  for (int32_t p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++) {
    int r = pm->qcqrow[p], c = pm->qcqcol[p];
    double a = pm->qcqval[p];
    double neghi = r == c ? mintermsqr(r, pm->lb, pm->ub, -a, inf) : mintermbilin(r, c, pm->lb, pm->ub, -a, inf);
    if (neghi <= UNBOUNDED) h.kinf++;
    else h.W += neghi;
  }
  for (int32_t p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) {
    int j = pm->qclinind[p];
    double a = pm->qclinval[p];
    if (a == 0.0) continue;
    double high = a > 0 ? pm->ub[j] : pm->lb[j];
    if (std::fabs(high) >= inf) {
      h.kinf++;
      h.infcol = j;
    } else {
      h.W -= a * high;
    }
  }
  return h;
}

// The direction classes of constraint k's columns: an equality or a factor
// that may go negative leaves no direction; otherwise a term keeps the
// direction in which it shrinks.
void classify(const PresolveModel *pm, int k, DualState *s) {
  bool eq = pm->qcsense[k] == '=';
  for (int32_t p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++) {
    int r = pm->qcqrow[p], c = pm->qcqcol[p];
    double a = pm->qcqval[p];
    int8_t keep = eq || pm->lb[r] < 0 || pm->lb[c] < 0 ? 0 : a > 0 ? PREFERSMALL : a < 0 ? PREFERLARGE : EITHER;
    s->cls[r] &= keep;
    s->cls[c] &= keep;
  }
  for (int32_t p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) {
    double a = pm->qclinval[p];
    int8_t keep = eq ? 0 : a > 0 ? PREFERSMALL : a < 0 ? PREFERLARGE : EITHER;
    s->cls[pm->qclinind[p]] &= keep;
  }
}

// What one square M x^2 of an inequality tells about x.
void squareinfo(const PresolveModel *pm, int x, double M, const Headroom &h, DualState *s, double inf) {
  double l = pm->lb[x], u = pm->ub[x];
  if (M > 1e-6 && l >= 0 && h.kinf == 0 && s->U[x] > 0) {
    // x may rise while x^2 stays within u^2 + W / M.
    double T = u * u + h.W / M;
    if (T > 0) {
      s->U[x] = std::min(s->U[x], std::sqrt(T));
      s->L[x] = inf;
    } else {
      // Not even x = 0 keeps the constraint for every value of the others.
      noinfo(s, x, inf);
    }
  } else if (M < -1e-6 && l >= 0 && h.kinf == 0) {
    // x may fall while x^2 stays at least l^2 + W / M; with T <= 0 every
    // x >= 0 keeps the constraint, which L and U already allow.
    double T = l * l + h.W / M;
    if (T > 0) {
      s->L[x] = std::max(s->L[x], std::sqrt(T));
      s->U[x] = -inf;
    }
  } else {
    noinfo(s, x, inf);
  }
}

// What one product M x y of an inequality tells: with M < 0 a factor that
// occurs only here may fall as long as the product, at the other factor's
// lower bound, stays within the headroom.
void productinfo(const PresolveModel *pm, int x, int y, double M, const Headroom &h, DualState *s, double inf) {
  double lx = pm->lb[x], ly = pm->lb[y];
  int informed = -1;
  if (M < -1e-6 && (lx >= 0 || ly >= 0) && h.kinf == 0) {
    if (s->occ[x] == 1 && ly > 1e-6) informed = x;
    else if (s->occ[y] == 1 && lx > 1e-6) informed = y;
  }
  for (int j : {x, y}) {
    if (j != informed) {
      noinfo(s, j, inf);
      continue;
    }
    int o = j == x ? y : x;
    double lj = pm->lb[j], lo = pm->lb[o];
    s->L[j] = std::max(s->L[j], (M * lj * lo + h.W) / (M * lo));
    s->U[j] = -inf;
  }
}

// What one linear entry a x of an inequality tells.
void linearinfo(const PresolveModel *pm, int x, double a, const Headroom &h, DualState *s, double inf) {
  bool own = h.kinf == 1 && h.infcol == x;
  if (a > 1e-6 && (h.kinf == 0 || own)) {
    s->U[x] = std::min(s->U[x], h.kinf == 0 ? pm->ub[x] + h.W / a : h.W / a);
  } else if (a < -1e-6 && (h.kinf == 0 || own)) {
    s->L[x] = std::max(s->L[x], h.kinf == 0 ? pm->lb[x] + h.W / a : h.W / a);
  } else {
    noinfo(s, x, inf);
  }
}

void scanconstraint(PresolveModel *pm, int k, DualState *s, double inf) {
  s->ntouched = 0;
  for (int32_t p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++) {
    touch(s, pm->qcqrow[p]);
    if (pm->qcqcol[p] != pm->qcqrow[p]) touch(s, pm->qcqcol[p]);
  }
  for (int32_t p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) touch(s, pm->qclinind[p]);
  classify(pm, k, s);
  if (pm->qcsense[k] == '=') {
    for (int t = 0; t < s->ntouched; t++) noinfo(s, s->touched[t], inf);
  } else {
    Headroom h = headroom(pm, k, inf);
    for (int t = 0; t < s->ntouched; t++)
      if (s->occ[s->touched[t]] > 1) noinfo(s, s->touched[t], inf);
    for (int32_t p = pm->qcqbeg[k]; p < pm->qcqend[k]; p++) {
      int r = pm->qcqrow[p], c = pm->qcqcol[p];
      if (r == c) {
        if (s->occ[r] == 1) squareinfo(pm, r, pm->qcqval[p], h, s, inf);
      } else if (s->occ[r] == 1 || s->occ[c] == 1) {
        productinfo(pm, r, c, pm->qcqval[p], h, s, inf);
      }
    }
    for (int32_t p = pm->qclinbeg[k]; p < pm->qclinend[k]; p++) {
      int j = pm->qclinind[p];
      if (s->occ[j] == 1) linearinfo(pm, j, pm->qclinval[p], h, s, inf);
    }
  }
  for (int t = 0; t < s->ntouched; t++) s->occ[s->touched[t]] = 0;
  prepcharge(pm, 6.0 * ((pm->qcqend[k] - pm->qcqbeg[k]) + (pm->qclinend[k] - pm->qclinbeg[k])));
}

// Dual fixing of a column that the objective, its rows and its quadratic
// constraints all push the same way. *done when the column ended fixed or
// must be left alone.
int directionfix(Env *env, PresolveModel *pm, int j, const DualState &s, double inf, bool *done) {
  *done = false;
  int8_t c = s.cls[j];
  if (pm->colcnt[j] <= 0 || c == 0) return 0;
  *done = true;
  double value;
  if (c == PREFERSMALL && (pm->lb[j] > -inf || std::fabs(s.U[j]) < inf)) value = pm->lb[j] > -inf ? pm->lb[j] : s.U[j];
  else if (c == PREFERLARGE && (pm->ub[j] < inf || std::fabs(s.L[j]) < inf))
    value = pm->ub[j] < inf ? pm->ub[j] : s.L[j];
  else return 0;
  pm->qcdirmode = c;
  pm->qcdirbound = value;
  int rc = prepdualfixcol(env, pm, j, inf, env->OptimalityTol);
  // The direction belongs to this column alone.
  pm->qcdirmode = 0;
  pm->qcdirbound = 0.0;
  if (rc) return rc;
  *done = pm->colcnt[j] < 0 || pm->ub[j] - pm->lb[j] < 1e-10;
  return 0;
}

// The bounds the rows and the objective imply for column j where its
// quadratic constraints cannot be violated: it may rise to min(implied
// lower, U) and fall to max(implied upper, L).
void impliedmove(Env *env, PresolveModel *pm, int j, const DualState &s, double inf) {
  double l = pm->lb[j], u = pm->ub[j], U = s.U[j], L = s.L[j];
  if (!(U > l + 1e-6) && !(L < u - 1e-6)) return;
  int32_t flags = pm->colflags[j];
  double c = pm->obj[j];
  pm->colflags[j] = flags & ~QCBITS;
  if (std::fabs(c) <= 1e-10) {
    if (u >= inf) pm->obj[j] = 1.0;
    else if (l <= -inf) pm->obj[j] = -1.0;
  }
  double lo = -inf, hi = inf;
  prepimpliedbounds(pm, j, 2, 0, -1, 0.0, inf, &lo, &hi);
  pm->colflags[j] = flags;
  pm->obj[j] = c;
  if (pm->coltype && pm->coltype[j] != 'C') {
    U = std::floor(U + 1e-10);
    L = std::ceil(L - 1e-10);
  }
  double nl = std::min(lo, U), nu = std::max(hi, L);
  const double gain = 1000.0 * env->FeasibilityTol;
  bool movel = std::fabs(nl) < 1e8 && nl > l + gain, moveu = std::fabs(nu) < 1e8 && nu < u - gain;
  if (!movel && !moveu) return;
  double newl = movel ? nl : l, newu = moveu ? nu : u;
  prepupdateactivity(pm, j, l, u, newl, newu, inf);
  pm->lb[j] = newl;
  pm->ub[j] = newu;
  if (pm->stacks) preppushcol(pm->stacks, j);
  pm->nbndtight += movel + moveu;
}

}  // namespace

int prepqcdualbounds(Env *env, PresolveModel *pm, int mode) {
  // The dual arguments walk the columns' rows in the linked form.
  if (pm->nqc <= 0 || pm->compressed) return 0;
  const int n = pm->ncols;
  const double inf = env->TORV_PAR_INFBOUND;
  const size_t sz = static_cast<size_t>(std::max(n, 1));
  DualState s;
  s.cls = envalloc<int8_t>(env, sz);
  EnvGuard g1(env, s.cls);
  s.U = envalloc<double>(env, sz);
  EnvGuard g2(env, s.U);
  s.L = envalloc<double>(env, sz);
  EnvGuard g3(env, s.L);
  s.occ = envzalloc<int32_t>(env, sz);
  EnvGuard g4(env, s.occ);
  s.touched = envalloc<int32_t>(env, sz);
  EnvGuard g5(env, s.touched);
  if (!s.cls || !s.U || !s.L || !s.occ || !s.touched) return 10001;
  for (int j = 0; j < n; j++) {
    double c = pm->obj[j];
    s.cls[j] = c > 1e-10 ? PREFERSMALL : c < -1e-10 ? PREFERLARGE : EITHER;
    s.U[j] = pm->ub[j];
    s.L[j] = pm->lb[j];
  }
  prepcharge(pm, 3.0 * n);
  for (int k = 0; k < pm->nqc; k++)
    if (!isdead(pm, k)) scanconstraint(pm, k, &s, inf);
  int visited = 0;
  for (int j = 0; j < n; j++) {
    if (pm->colcnt[j] < 0 || !(pm->colflags[j] & QCBITS)) continue;
    visited++;
    bool done = false;
    if (int rc = directionfix(env, pm, j, s, inf, &done)) return rc;
    if (done || mode != 1) continue;
    impliedmove(env, pm, j, s, inf);
  }
  prepcharge(pm, 1.0 * n + 4.0 * visited);
  return 0;
}

int prepqlinearize(Env *env, PresolveModel *pm) {
  if (pm->nqc <= 0) return 0;
  if (env->DualReductions != 0 && env->Presolve != 0)
    if (int rc = prepqcdualbounds(env, pm, 1)) return rc;
  // Definitions are read from the linked rows; a model without binaries has
  // nothing to expand into.
  if (pm->compressed || !pm->coltype) return 0;
  const int n = pm->ncols;
  const double inf = env->TORV_PAR_INFBOUND;
  Definitions d;
  d.row = envalloc<int32_t>(env, static_cast<size_t>(std::max(n, 1)));
  EnvGuard g1(env, d.row);
  d.len = envzalloc<int32_t>(env, static_cast<size_t>(std::max(n, 1)));
  EnvGuard g2(env, d.len);
  if (!d.row || !d.len) return 10001;
  finddefinitions(pm, &d);
  Plan *plans = envalloc<Plan>(env, static_cast<size_t>(pm->nqc));
  if (!plans) return 10001;
  EnvGuard g3(env, plans);
  bool any = false;
  int64_t walked = 0;
  for (int k = 0; k < pm->nqc; k++) {
    plans[k] = planof(pm, d, k, inf);
    any = any || plans[k].rewrite;
    walked += pm->qcqend[k] - pm->qcqbeg[k];
  }
  prepcharge(pm, 3.0 * static_cast<double>(walked) + pm->nqc);
  if (!any) return 0;
  return rewritestore(env, pm, d, plans, inf);
}

}  // namespace tvk
