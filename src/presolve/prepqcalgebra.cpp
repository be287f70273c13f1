// Algebraic rewrites of small quadratic constraints in the quadratic sweep
// of a MIP build:
//  - a pair of squares p x^2 - q y^2 (= or <=) 0 over sign-definite columns
//    is one or two linear rows;
//  - -w a + w b + a b <= 0 with w binary and b switched off by w is, over
//    three new columns, y0^2 + 3 y1^2 - 4 y2^2 <= 0 with y2 >= 0: a cone;
//  - F z^2 - F z'^2 with z = e x + f y and z' = -e x + f y (or
//    z' = e x - f y) defined by linear equalities is the one product
//    4 F e f x y.
// Rows are added to the linked form only; in the compressed form the first
// two rewrites leave the model as it is.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/presolvequad.h"
#include "runtime/envbuf.h"

namespace tvk {

namespace {

constexpr double TINY = 1e-10;

void pushcol(PresolveModel *pm, int j) {
  if (pm->stacks) preppushcol(pm->stacks, j);
}

void pushrow(PresolveModel *pm, int r) {
  if (pm->stacks) preppushrow(pm->stacks, r);
}

int nquad(const PresolveModel *pm, int k) { return pm->qcqend[k] - pm->qcqbeg[k]; }
bool nolinear(const PresolveModel *pm, int k) { return pm->qclinend[k] == pm->qclinbeg[k]; }

// Appends the row sum vals[i] x_cols[i] (sense) rhs, its activities
// computed and the row pushed. Linked form only.
int addrow(Env *env, PresolveModel *pm, char sense, double rhs, int n, const int *cols, const double *vals) {
  if (int rc = prepgrowrows(env, pm, 1)) return rc;
  int32_t row = pm->nrows - 1;
  pm->sense[row] = sense;
  pm->rhs[row] = rhs;
  for (int i = 0; i < n; i++)
    if (int rc = prepaddnz(env, pm, row, cols[i], nullptr, vals[i])) return rc;
  prepcomputeactivity(pm, env, 1, &row);
  pushrow(pm, row);
  prepcharge(pm, 4.0 * n + 2.0);
  return 0;
}

// ---- Pairs of squares ----------------------------------------------------------

// +1 when column j cannot be negative, -1 when it cannot be positive, 0
// when its sign is open.
int signclass(const PresolveModel *pm, int j) {
  if (pm->lb[j] > -TINY) return 1;
  if (pm->ub[j] < TINY) return -1;
  return 0;
}

// alpha p^2 - beta n^2 (sense) 0 with alpha, beta > 0 and e = sqrt(beta /
// alpha): p = +-e n for an equality, |p| <= e |n| for an inequality. *done
// tells whether the constraint became linear rows.
int squarepair(Env *env, PresolveModel *pm, int k, int p, int n, double e, bool *done) {
  *done = false;
  const int sp = signclass(pm, p), sn = signclass(pm, n);
  const int cols[2] = {p, n};
  if (pm->qcsense[k] == '=') {
    if (sp == 0 || sn == 0) return 0;
    const double s = sp == sn ? 1.0 : -1.0;
    const double vals[2] = {1.0, -s * e};
    if (int rc = addrow(env, pm, '=', 0.0, 2, cols, vals)) return rc;
  } else {
    if (sn == 0) return 0;
    // |n| = sigma n.
    const double sigma = pm->ub[n] < TINY ? -1.0 : 1.0;
    if (pm->ub[p] > TINY) {
      const double vals[2] = {1.0, -sigma * e};
      if (int rc = addrow(env, pm, '<', 0.0, 2, cols, vals)) return rc;
    }
    if (pm->lb[p] < -TINY) {
      const double vals[2] = {-1.0, -sigma * e};
      if (int rc = addrow(env, pm, '<', 0.0, 2, cols, vals)) return rc;
    }
  }
  *done = true;
  return 0;
}

// ---- The switched product cone ---------------------------------------------------

struct Link {
  int32_t x, b;
  bool operator<(const Link &o) const { return x != o.x ? x < o.x : b < o.b; }
  bool operator==(const Link &o) const { return x == o.x && b == o.b; }
};

bool isbin(const PresolveModel *pm, int j) { return pm->coltype[j] == 'B'; }

// The variable-upper-bound links x - v b <= 0 of the live two-entry rows,
// b binary, x not, with the lower bound of x in [0, v] (to 1e-10); sorted.
int vublinks(PresolveModel *pm, GrowBuf<Link> *links) {
  int64_t walked = 0;
  for (int r = 0; r < pm->nrows; r++) {
    if (pm->rowcnt[r] != 2 || pm->sense[r] != '<' || pm->rhs[r] != 0.0) continue;
    const PresolveNz *ent[2];
    int ne = 0;
    for (const PresolveNz *z = pm->rowhead[r]; z && ne < 2; z = z->nextinrow) {
      walked++;
      if (z->col >= 0 && pm->colcnt[z->col] >= 0) ent[ne++] = z;
    }
    if (ne != 2) continue;
    if (!isbin(pm, ent[0]->col)) std::swap(ent[0], ent[1]);
    const PresolveNz *bz = ent[0], *xz = ent[1];
    if (!isbin(pm, bz->col) || isbin(pm, xz->col) || bz->value >= 0.0) continue;
    if (std::fabs(xz->value - 1.0) > TINY) continue;
    const double v = -bz->value, l = pm->lb[xz->col];
    if (l < -TINY || l > v + TINY) continue;
    if (!links->push({xz->col, bz->col})) return 10001;
  }
  prepcharge(pm, 2.0 * static_cast<double>(walked) + pm->nrows);
  std::sort(links->p, links->p + links->n);
  return 0;
}

bool linked(const GrowBuf<Link> &links, int x, int b) {
  return std::binary_search(links.p, links.p + links.n, Link{x, b});
}

bool sameterm(int r, int c, int u, int v) { return (r == u && c == v) || (r == v && c == u); }

// The columns w, a, b of -w a + w b + a b <= 0 in constraint k, each term
// there once with exactly these coefficients; false for another shape.
bool switchedproduct(const PresolveModel *pm, int k, const GrowBuf<Link> &links, int *W, int *A, int *B) {
  const int32_t q0 = pm->qcqbeg[k];
  int w = -1, a = -1, b = -1;
  for (int32_t q = q0; q < q0 + 3 && w < 0; q++) {
    int r = pm->qcqrow[q], c = pm->qcqcol[q];
    if (pm->qcqval[q] != -1.0 || r == c) continue;
    if (isbin(pm, c)) std::swap(r, c);
    if (isbin(pm, r) && !isbin(pm, c)) w = r, a = c;
  }
  if (w < 0) return false;
  for (int32_t q = q0; q < q0 + 3 && b < 0; q++) {
    int r = pm->qcqrow[q], c = pm->qcqcol[q];
    if (pm->qcqval[q] != 1.0 || r == c) continue;
    if (c == w) std::swap(r, c);
    if (r == w && c != a && !isbin(pm, c) && linked(links, c, w)) b = c;
  }
  if (b < 0 || pm->lb[a] < -TINY || pm->ub[b] > 1.0000000001) return false;
  // Every one of -w a, +w b and +a b exactly once: the identity below
  // holds for these three terms only.
  bool seen[3] = {false, false, false};
  for (int32_t q = q0; q < q0 + 3; q++) {
    int r = pm->qcqrow[q], c = pm->qcqcol[q];
    double v = pm->qcqval[q];
    int t = -1;
    if (v == -1.0 && sameterm(r, c, w, a)) t = 0;
    else if (v == 1.0 && sameterm(r, c, w, b)) t = 1;
    else if (v == 1.0 && sameterm(r, c, a, b)) t = 2;
    if (t < 0 || seen[t]) return false;
    seen[t] = true;
  }
  *W = w, *A = a, *B = b;
  return true;
}

// y0 = 2 w - a + b, y1 = a + b, y2 = w + a - b give
// y0^2 + 3 y1^2 - 4 y2^2 = 12 (-w a + w b + a b). y2 >= 0 cuts nothing
// off: w = 0 forces b = 0 and a >= 0; w = 1 leaves b <= 1.
int conerewrite(Env *env, PresolveModel *pm, int k, int w, int a, int b) {
  const double inf = env->TORV_PAR_INFBOUND;
  if (int rc = prepgrowcols(env, pm, 3)) return rc;
  const int y0 = pm->ncols - 3, y1 = y0 + 1, y2 = y0 + 2;
  pm->lb[y0] = pm->lb[y1] = -inf;
  pm->lb[y2] = 0.0;
  const int c0[4] = {w, a, b, y0}, c1[3] = {a, b, y1}, c2[4] = {w, a, b, y2};
  const double v0[4] = {2.0, -1.0, 1.0, -1.0}, v1[3] = {1.0, 1.0, -1.0}, v2[4] = {1.0, 1.0, -1.0, -1.0};
  int rc;
  if ((rc = addrow(env, pm, '=', 0.0, 4, c0, v0)) || (rc = addrow(env, pm, '=', 0.0, 3, c1, v1)) ||
      (rc = addrow(env, pm, '=', 0.0, 4, c2, v2)))
    return rc;
  const int32_t q0 = pm->qcqbeg[k];
  const int ys[3] = {y0, y1, y2};
  const double coef[3] = {1.0, 3.0, -4.0};
  for (int t = 0; t < 3; t++) {
    pm->qcqrow[q0 + t] = pm->qcqcol[q0 + t] = ys[t];
    pm->qcqval[q0 + t] = coef[t];
  }
  for (int j : {w, a, b, y0, y1, y2}) pushcol(pm, j);
  return 0;
}

// ---- Differences of squares of defined columns -------------------------------------

// z = e x + f y by a linear equality, x < y; x is -1 for a column without
// a definition.
struct Definitions {
  EnvBuf<int32_t> x, y;
  EnvBuf<double> e, f;
};

// The defined column and its pair among the types of a three-entry row;
// false when no line of the rule matches.
bool choosedefined(const char t[3], int *z, int *first, int *second) {
  auto B = [&](int i) { return t[i] == 'B'; };
  auto C = [&](int i) { return t[i] == 'C'; };
  static constexpr int pick[6][3] = {{2, 0, 1}, {1, 0, 2}, {2, 0, 1}, {0, 1, 2}, {1, 0, 2}, {0, 1, 2}};
  const bool match[6] = {B(0) && C(2),           B(0) && C(1) && !C(2),        !B(0) && B(1) && C(2),
                         C(0) && B(1) && !C(2), !B(0) && C(1) && B(2), C(0) && !B(1) && !C(1) && B(2)};
  for (int i = 0; i < 6; i++)
    if (match[i]) {
      *z = pick[i][0], *first = pick[i][1], *second = pick[i][2];
      return true;
    }
  return false;
}

// The largest and smallest value of e x + f y over the bounds, infinite
// ones at +-inf.
void pairrange(const PresolveModel *pm, int x, double e, int y, double f, double inf, double *lo, double *hi) {
  double mx = 0.0, mn = 0.0;
  int32_t cx = 0, cn = 0;
  prepaddbounds<false>(e, pm->lb[x], pm->ub[x], inf, mx, cx, mn, cn);
  prepaddbounds<false>(f, pm->lb[y], pm->ub[y], inf, mx, cx, mn, cn);
  *hi = cx ? inf : mx;
  *lo = cn ? -inf : mn;
}

// Records the definition given by a three-entry row (its live entries in
// list order) when it is one.
void definition(Env *env, PresolveModel *pm, const int cols[3], const double vals[3], Definitions *d) {
  const double inf = env->TORV_PAR_INFBOUND;
  const char t[3] = {pm->coltype[cols[0]], pm->coltype[cols[1]], pm->coltype[cols[2]]};
  int iz, i1, i2;
  if (!choosedefined(t, &iz, &i1, &i2)) return;
  const int z = cols[iz];
  int x = cols[i1], y = cols[i2];
  double e = -vals[i1] / vals[iz], f = -vals[i2] / vals[iz];
  if (x == y || x == z || y == z) return;
  if (x > y) std::swap(x, y), std::swap(e, f);
  double lo, hi;
  pairrange(pm, x, e, y, f, inf, &lo, &hi);
  if (hi > pm->ub[z] || lo < pm->lb[z]) return;
  d->x[z] = x, d->y[z] = y, d->e[z] = e, d->f[z] = f;
}

int finddefinitions(Env *env, PresolveModel *pm, Definitions *d) {
  const int n = pm->ncols;
  if (!d->x.make(env, n) || !d->y.make(env, n) || !d->e.make(env, n) || !d->f.make(env, n)) return 10001;
  for (int j = 0; j < n; j++) d->x[j] = -1;
  int64_t walked = 0;
  for (int r = 0; r < pm->nrows; r++) {
    if (pm->rowcnt[r] != 3 || pm->sense[r] != '=' || pm->rhs[r] != 0.0) continue;
    int cols[3], ne = 0;
    double vals[3];
    auto take = [&](int j, double a) {
      walked++;
      if (ne == 3) return 1;
      cols[ne] = j, vals[ne++] = a;
      return 0;
    };
    if (pm->compressed) {
      prepeachlivearr(pm, r, take);
    } else {
      for (const PresolveNz *z = pm->rowhead[r]; z && ne < 3; z = z->nextinrow)
        if (z->col >= 0 && pm->colcnt[z->col] >= 0) take(z->col, z->value);
    }
    if (ne == 3) definition(env, pm, cols, vals, d);
  }
  prepcharge(pm, 2.0 * static_cast<double>(walked) + 2.0 * n + pm->nrows);
  return 0;
}

bool opposite(double a, double b) { return std::fabs(a + b) <= 1e-12 * std::max(1.0, std::fabs(a)); }
bool same(double a, double b) { return std::fabs(a - b) <= 1e-12 * std::max(1.0, std::fabs(a)); }

// Rewrites at most one pair F z^2 + G z'^2 (G = -F) of constraint k into
// one product term of the pair that defines both.
void diffsquares(PresolveModel *pm, int k, const Definitions &d) {
  const int32_t b = pm->qcqbeg[k], end = pm->qcqend[k];
  const int32_t *row = pm->qcqrow, *col = pm->qcqcol;
  int32_t p = b;
  while (p < end && row[p] == col[p] && pm->qcqval[p] >= 0.0) p++;
  if (p == end || row[p] != col[p] || d.x[row[p]] < 0) return;
  double big = 0.0, small = 1e300;
  auto span = [&](double v) {
    big = std::max(big, std::fabs(v));
    small = std::min(small, std::fabs(v));
  };
  for (int32_t q = b; q < end; q++) span(pm->qcqval[q]);
  for (int32_t q = pm->qclinbeg[k]; q < pm->qclinend[k]; q++) span(pm->qclinval[q]);
  if (big > 1e9 * small) return;
  const int z = row[p];
  const double F = pm->qcqval[p], e = d.e[z], f = d.f[z];
  for (int32_t q = b; q < end; q++) {
    const int z2 = row[q];
    if (q == p || z2 != col[q] || z2 == z || d.x[z2] < 0) continue;
    if (std::fabs(F + pm->qcqval[q]) > TINY || d.x[z2] != d.x[z] || d.y[z2] != d.y[z]) continue;
    const double e2 = d.e[z2], f2 = d.f[z2];
    if (!((opposite(e2, e) && same(f2, f)) || (same(e2, e) && opposite(f2, f)))) continue;
    const int32_t lo = std::min(p, q), hi = std::max(p, q);
    pm->qcqrow[lo] = d.x[z];
    pm->qcqcol[lo] = d.y[z];
    pm->qcqval[lo] = -4.0 * F * e2 * f2;
    for (int32_t t = hi; t + 1 < end; t++) {
      pm->qcqrow[t] = pm->qcqrow[t + 1];
      pm->qcqcol[t] = pm->qcqcol[t + 1];
      pm->qcqval[t] = pm->qcqval[t + 1];
    }
    pm->qcqend[k] = end - 1;
    for (int j : {z, z2, static_cast<int>(d.x[z]), static_cast<int>(d.y[z])}) pushcol(pm, j);
    return;
  }
}

}  // namespace

int prepqcsquarepair(Env *env, PresolveModel *pm) {
  if (pm->compressed) return 0;
  for (int k = 0; k < pm->nqc; k++) {
    if (!nolinear(pm, k) || std::fabs(pm->qcrhs[k]) > TINY || nquad(pm, k) != 2) continue;
    const int32_t q = pm->qcqbeg[k];
    const int c0 = pm->qcqrow[q], c1 = pm->qcqrow[q + 1];
    const double v0 = pm->qcqval[q], v1 = pm->qcqval[q + 1];
    // The same column twice is one square, not a pair.
    if (c0 != pm->qcqcol[q] || c1 != pm->qcqcol[q + 1] || c0 == c1) continue;
    if (!((v0 > 0 && v1 < 0) || (v0 < 0 && v1 > 0))) continue;
    const int p = v0 > 0 ? c0 : c1, n = v0 > 0 ? c1 : c0;
    const double alpha = std::max(v0, v1), beta = -std::min(v0, v1);
    bool done;
    if (int rc = squarepair(env, pm, k, p, n, std::sqrt(beta / alpha), &done)) return rc;
    if (done) {
      prepqcsettle(pm, k);
      pushcol(pm, p);
      pushcol(pm, n);
    }
  }
  prepcharge(pm, 3.0 * pm->nqc);
  return 0;
}

int prepqcconerewrite(Env *env, PresolveModel *pm) {
  if (pm->compressed || !pm->coltype || pm->nqc == 0) return 0;
  bool any = false;
  for (int k = 0; k < pm->nqc && !any; k++)
    any = pm->qcsense[k] == '<' && pm->qcrhs[k] == 0.0 && nolinear(pm, k) && nquad(pm, k) == 3;
  prepcharge(pm, 1.0 * pm->nqc);
  if (!any) return 0;
  GrowBuf<Link> links(env);
  if (int rc = vublinks(pm, &links)) return rc;
  if (links.n == 0) return 0;
  const int nqc = pm->nqc;
  for (int k = 0; k < nqc; k++) {
    if (pm->qcsense[k] != '<' || pm->qcrhs[k] != 0.0 || !nolinear(pm, k) || nquad(pm, k) != 3) continue;
    int w, a, b;
    if (!switchedproduct(pm, k, links, &w, &a, &b)) continue;
    if (int rc = conerewrite(env, pm, k, w, a, b)) return rc;
  }
  prepcharge(pm, 6.0 * nqc);
  return 0;
}

int prepqcdiffsquares(Env *env, PresolveModel *pm) {
  if (pm->nbincols < 1 || !pm->coltype || pm->nqc == 0) return 0;
  Definitions d;
  if (int rc = finddefinitions(env, pm, &d)) return rc;
  int64_t walked = 0;
  for (int k = 0; k < pm->nqc; k++) {
    const int t = nquad(pm, k);
    if (pm->qcsense[k] != '<' || t < 1 || t > 6) continue;
    walked += t;
    diffsquares(pm, k, d);
  }
  prepcharge(pm, 4.0 * static_cast<double>(walked) + pm->nqc);
  return 0;
}

}  // namespace tvk
