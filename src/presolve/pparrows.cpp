// Parallel rows in the linked form of the working model: the pattern key,
// normalisation and comparison of rows, the merge of two parallel rows and
// the merge of two opposite inequalities into one ranged row.
//
// In the MIP presolve a row may carry hidden singleton columns (their node
// holds -c-2 in place of the column index c, and the row's sense is 'T'
// for an equation, 'P' for an inequality): the rows then agree apart from
// those columns, and the merge eliminates or bounds a column through the
// other row instead of only dropping a row.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/preppar.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/redlog.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

bool ishidden(const PresolveNz *z) { return z->col <= -2; }
int hiddencol(const PresolveNz *z) { return -z->col - 2; }

// The hidden entries of row r: their number, and the first of them.
int hiddenentries(const PresolveModel *pm, int r, PresolveNz **first) {
  int k = 0;
  *first = nullptr;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
    if (ishidden(z)) {
      if (!k) *first = z;
      k++;
    }
  return k;
}

bool marked(char s) { return s == 'T' || s == 'P'; }

// Makes every hidden entry of row r a live one again and gives the row
// back its sense.
void unhiderow(PresolveModel *pm, int r) {
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
    if (ishidden(z)) {
      z->col = hiddencol(z);
      pm->rowcnt[r]++;
    }
  if (pm->sense[r] == 'T') pm->sense[r] = '=';
  else if (pm->sense[r] == 'P') pm->sense[r] = '<';
}

// Removes row r: hidden entries first made live, then every live entry
// deleted with its column pushed.
void removerow(PresolveModel *pm, int r) {
  unhiderow(pm, r);
  int walked = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    walked++;
    if (z->col < 0) continue;
    preppushcol(pm->stacks, z->col);
    pm->colcnt[z->col]--;
    z->col = -1;
  }
  prepcharge(pm, 3.0 * walked);
  pm->rowcnt[r] = -2;
  pm->nrowsdel++;
}

int infeasible(PresolveModel *pm, int r1, int r2) {
  pm->verdict[0] = r1;
  pm->verdict[2] = r2;
  return 3;
}

bool isint(const PresolveModel *pm, int j) { return pm->coltype && pm->coltype[j] != 'C'; }

bool integral(double x) { return x - std::floor(x + 1e-10) <= 1e-10; }

// New bounds [nl, nu] of column j, whose only entry is the hidden node z
// (null when it is live): the activities follow through the entry made
// live for the update.
void storebounds(PresolveModel *pm, int j, PresolveNz *z, double nl, double nu, double inf) {
  double l = pm->lb[j], u = pm->ub[j];
  if (l == nl && u == nu) return;
  int saved = z ? z->col : 0;
  if (z) z->col = j;
  prepupdateactivity(pm, j, l, u, nl, nu, inf);
  if (z) z->col = saved;
  pm->lb[j] = nl;
  pm->ub[j] = nu;
  pm->nbndtight++;
  preppushcol(pm->stacks, j);
}

// Inward rounding of new bounds of an integer column.
void roundinward(const Env *env, double *lo, double *hi, double inf) {
  double t = env->IntFeasTol;
  if (*lo > -inf) *lo = std::ceil(*lo - t);
  if (*hi < inf) *hi = std::floor(*hi + t);
}

// Column x = f y + g leaves for good (its row r goes with it): the record,
// its cost moved onto y, its entry made live and the row removed.
int eliminate(PresolveModel *pm, Env *env, int r, int x, int y, double f, double g) {
  if (int rc = redlogsubst1count(env, pm, x, y, f, g)) return rc;
  pm->obj[y] += f * pm->obj[x];
  pm->objconst += g * pm->obj[x];
  pm->obj[x] = 0.0;
  preppushcol(pm->stacks, y);
  removerow(pm, r);
  pm->colcnt[x] = -3;
  return 0;
}

// Both rows carry one hidden column: s1 (coefficient z1) in r1, s2 (z2) in
// r2, and r1 = D r2 on the common part.
int twohidden(ParContext *c, int r1, int r2, PresolveNz *h1, PresolveNz *h2, double D) {
  PresolveModel *pm = c->pm;
  Env *env = c->env;
  const double FT = env->FeasibilityTol, inf = env->TORV_PAR_INFBOUND;
  int s1 = hiddencol(h1), s2 = hiddencol(h2);
  double z1 = h1->value, z2 = h2->value;
  char e1 = pm->sense[r1], e2 = pm->sense[r2];
  if (e1 == 'P' && e2 == 'P') {
    // The same inequality twice with interchangeable slacks: one slack
    // stands for both.
    bool same = std::fabs(D - 1.0) <= 1e-10 && std::fabs(z1 - z2) <= 1e-10 && isint(pm, s1) == isint(pm, s2) &&
                (!pm->coltype || pm->coltype[s1] == pm->coltype[s2]) && pm->obj[s1] * pm->obj[s2] >= 0.0 &&
                std::fabs(pm->rhs[r1] - pm->rhs[r2]) <= 1e-10 && std::fabs(pm->lb[s1] - pm->lb[s2]) <= 1e-10 &&
                std::fabs(pm->ub[s1] - pm->ub[s2]) <= 1e-10;
    if (!same) return 0;
    return eliminate(pm, env, r2, s2, s1, 1.0, 0.0);
  }
  if (e1 != 'T' || e2 != 'T') return 0;
  // s1 = N s2 + mu.
  double N = D * z2 / z1, mu = (pm->rhs[r1] - D * pm->rhs[r2]) / z1;
  if (N == 0.0 || !std::isfinite(N) || !std::isfinite(mu)) return 0;
  bool i1 = isint(pm, s1), i2 = isint(pm, s2);
  bool gone1;
  if (!i1 || (i2 && integral(N) && integral(mu))) gone1 = true;
  else if (!i2 || (integral(1.0 / N) && integral(mu / N))) gone1 = false;
  else return 0;
  // Bounds of the kept column k from those of the gone one through
  // k = F gone + G.
  int gone = gone1 ? s1 : s2, kept = gone1 ? s2 : s1;
  double F = gone1 ? 1.0 / N : N, G = gone1 ? -mu / N : mu;
  double gl = pm->lb[gone], gu = pm->ub[gone];
  double lo = pm->lb[kept], hi = pm->ub[kept];
  double img1 = gl > -inf ? F * gl + G : (F > 0 ? -inf : inf);
  double img2 = gu < inf ? F * gu + G : (F > 0 ? inf : -inf);
  double ilo = std::min(img1, img2), ihi = std::max(img1, img2);
  if (std::fabs(ilo) < inf) lo = std::max(lo, ilo);
  if (std::fabs(ihi) < inf) hi = std::min(hi, ihi);
  if (isint(pm, kept)) roundinward(env, &lo, &hi, inf);
  if (lo > hi + FT) return infeasible(pm, r1, r2);
  if (lo > hi) lo = hi = isint(pm, kept) ? hi : 0.5 * (lo + hi);
  storebounds(pm, kept, gone1 ? h2 : h1, lo, hi, inf);
  // gone = (1/F) kept - G/F.
  return eliminate(pm, env, gone1 ? r1 : r2, gone, kept, 1.0 / F, -G / F);
}

// Only r1 carries a hidden column s1 (coefficient Z) and r1 is an
// equation: r2 becomes a bound of s1 (r2 '<') or fixes it (r2 '=').
int onehidden(ParContext *c, int r1, int r2, PresolveNz *h1, double D) {
  PresolveModel *pm = c->pm;
  Env *env = c->env;
  const double FT = env->FeasibilityTol, inf = env->TORV_PAR_INFBOUND, itol = env->IntFeasTol;
  int s1 = hiddencol(h1);
  double Z = h1->value;
  double P = (pm->rhs[r1] - D * pm->rhs[r2]) / Z;
  if (!std::isfinite(P)) return 0;
  double l = pm->lb[s1], u = pm->ub[s1];
  if (pm->sense[r2] == '<') {
    double nl = l, nu = u;
    bool below = D * Z > 0;  // r2 says s1 >= P; else s1 <= P
    if (below) nl = std::max(l, P);
    else nu = std::min(u, P);
    bool loose = false;
    if (isint(pm, s1)) {
      double el = nl, eu = nu;
      roundinward(env, &nl, &nu, inf);
      loose = (below && el - nl > FT / std::fabs(Z)) || (!below && nu - eu > FT / std::fabs(Z));
    }
    if (nl > u + FT || nu < l - FT) return infeasible(pm, r1, r2);
    if (nl > nu) nl = nu = below ? nu : nl;
    storebounds(pm, s1, h1, nl, nu, inf);
    if (loose) return 0;
    removerow(pm, r2);
    return 0;
  }
  // r2 '=': s1 must equal P.
  bool fits = l - FT <= P && P <= u + FT && (!isint(pm, s1) || P - std::floor(P + itol) <= itol);
  if (!fits) return infeasible(pm, r1, r2);
  double v = isint(pm, s1) ? std::floor(P + itol) : P;
  v = std::min(std::max(v, l), u);
  unhiderow(pm, r1);
  if (int rc = prepfixcol(env, pm, s1, 1, v, inf)) return rc;
  preppushrow(pm->stacks, r1);
  removerow(pm, r2);
  return 0;
}

// Neither row carries a hidden column, or only r2 does ('P').
int nohidden(ParContext *c, int r1, int r2, PresolveNz *h2, double a, double b) {
  PresolveModel *pm = c->pm;
  Env *env = c->env;
  const double FT = env->FeasibilityTol, inf = env->TORV_PAR_INFBOUND;
  double D = a / b, m = pm->rhs[r1], o = pm->rhs[r2];
  double J = m / a, K = o / b;
  char e1 = pm->sense[r1], e2 = pm->sense[r2];
  if (e1 == '=') {
    // With a factor this small the other row's side is not worth trusting:
    // leave the pair as it is, its bounds included.
    if (std::fabs(D) < 1e-6) return 0;
    if (e2 == 'P') {
      int s2 = hiddencol(h2);
      double z2 = h2->value, M = (D * o - m) / (D * z2);
      if (!std::isfinite(M)) return 0;
      double l = pm->lb[s2], u = pm->ub[s2], nl = l, nu = u;
      if (z2 > 0) nu = std::min(u, M);
      else nl = std::max(l, M);
      if (isint(pm, s2)) roundinward(env, &nl, &nu, inf);
      if (nl > u + FT || nu < l - FT) return infeasible(pm, r1, r2);
      if (nl > nu) nl = nu = z2 > 0 ? nl : nu;
      if (nl != l || nu != u) pm->nbndtight++;
      pm->lb[s2] = nl;
      pm->ub[s2] = nu;
      preppushcol(pm->stacks, s2);
    } else if (e2 == '=') {
      if (std::fabs(J - K) > FT) return infeasible(pm, r1, r2);
    } else if ((b > 0 && K < J - FT) || (b < 0 && K > J + FT)) {
      return infeasible(pm, r1, r2);
    }
    removerow(pm, r2);
    return 0;
  }
  if (e2 == 'P') return 0;
  if (a * b > 0) {
    bool keepfirst = a > 0 ? J < K : J > K;
    removerow(pm, keepfirst ? r2 : r1);
    return 0;
  }
  // Opposite directions: L <= v.x <= U.
  double L = a > 0 ? K : J, U = a > 0 ? J : K;
  double m0 = std::min(std::fabs(a), std::fabs(b)), m1 = std::max(std::fabs(a), std::fabs(b));
  double winf = std::max(FT, 1e-6), leq = std::min(FT, 1e-6);
  int focus = env->NumericFocus;
  if (focus <= 0) {
    winf /= std::min(m0, 0.1);
    if (m1 > 1) leq /= m1;
  } else if (focus == 1) {
    winf /= std::min(m0, 0.01);
    leq /= std::max(m1, 10.0);
  } else {
    winf /= std::min(0.1 * m0, 0.001);
    leq /= std::max(10.0 * m1, 100.0);
  }
  if (L > U + winf) return infeasible(pm, r1, r2);
  if (L > U + 10.0 * FT) return 0;
  if (U - L >= leq) {
    pm->nsplit++;  // a true range, which the presolved model may split
    return 0;
  }
  if (pm->mode == 0)
    if (int rc = redlogparallelineq(env, pm, r1, r2, D)) return rc;
  double side = 0.5 * (D * o + m), shift = m - side;
  pm->sense[r1] = '=';
  pm->rhs[r1] = side;
  prepaddoutward(&pm->maxrel[r1], 1, shift);
  prepaddoutward(&pm->minrel[r1], 0, shift);
  pm->nmadeeq++;
  preppushrow(pm->stacks, r1);
  removerow(pm, r2);
  return 0;
}

// ---- The operations ---------------------------------------------------------

void hashrows(ParContext *c, const int32_t *items, int n, double *out) {
  PresolveModel *pm = c->pm;
  for (int t = 0; t < n; t++) out[t] = prepparhashrow(pm, items[t]);
}

void keyrows(ParContext *c, const int32_t *items, int n, double *keys, double *scales) {
  for (int t = 0; t < n; t++) keys[t] = prepparnormrow(c->pm, items[t], &scales[t]);
}

int cmprows(ParContext *c, int x, int y, double sx, double sy) { return prepparcmprow(c, x, y, sx, sy); }
int rowlive(const PresolveModel *pm, int r) { return pm->rowcnt[r] >= 0; }
double rowvalue(const PresolveModel *pm, int r) { return pm->rhs[r]; }

const ParOps rowmerge = {hashrows, keyrows, cmprows, preppardorows, rowlive, rowvalue};
const ParOps rowrange = {hashrows, keyrows, cmprows, prepparrange, rowlive, rowvalue};

}  // namespace

double prepparhashrow(PresolveModel *pm, int r) {
  if (pm->rowcnt[r] < 0) return 0.0;
  double h = 0.0;
  int walked = 0;
  for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    walked++;
    if (z->col >= 0) h += 1.0 / (z->col + 1.0);
  }
  prepchargeraw(pm, 2.0 * walked);
  return h;
}

double prepparnormrow(PresolveModel *pm, int r, double *scale) {
  double small = 0.0, sum = 0.0, firstval = 0.0;
  int first = -1, walked = 0;
  for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    walked++;
    if (z->col < 0) continue;
    double m = std::fabs(z->value);
    sum += m / (z->col + 1.0);
    if (first < 0 || m < small) small = m;
    if (first < 0 || z->col < first) {
      first = z->col;
      firstval = z->value;
    }
  }
  prepchargeraw(pm, 4.0 * walked);
  if (first < 0 || small == 0.0) {
    *scale = 1e100;
    return 0.0;
  }
  *scale = firstval < 0 ? -small : small;
  return sum / small;
}

int prepparcmprow(ParContext *c, int r1, int r2, double s1, double s2) {
  PresolveModel *pm = c->pm;
  int n1 = pm->rowcnt[r1], n2 = pm->rowcnt[r2];
  if (n1 < n2) return -1;
  if (n2 < n1) return 1;
  double m = std::max(std::fabs(s1), std::fabs(s2));
  if (m > 1000.0) {
    s1 *= 1000.0 / m;
    s2 *= 1000.0 / m;
  }
  double *w = c->dense;
  int H = -1, L = -1, walked = 0;
  for (const PresolveNz *z = pm->rowhead[r1]; z; z = z->nextinrow, walked++)
    if (z->col >= 0) w[z->col] = z->value / s1;
  for (const PresolveNz *z = pm->rowhead[r2]; z; z = z->nextinrow, walked++) {
    if (z->col < 0) continue;
    int k = z->col;
    double u = z->value / s2, t = w[k];
    if (t == 0.0) {
      if (u > 0) H = std::max(H, k);
      else L = std::max(L, k);
      continue;
    }
    w[k] = 0.0;
    if (u > t + 1e-10) H = std::max(H, k);
    else if (u < t - 1e-10) L = std::max(L, k);
  }
  for (const PresolveNz *z = pm->rowhead[r1]; z; z = z->nextinrow, walked++) {
    if (z->col < 0) continue;
    int k = z->col;
    double t = w[k];
    if (t == 0.0) continue;
    w[k] = 0.0;
    if (t > 0) L = std::max(L, k);
    else H = std::max(H, k);
  }
  prepchargeraw(pm, 4.0 * walked);
  if (H == L) return 0;
  return H > L ? -1 : 1;
}

int preppardorows(ParContext *c, int r1, int r2, double a, double b) {
  PresolveModel *pm = c->pm;
  if (std::fabs(a) > 1e13 || std::fabs(b) > 1e13) return 0;
  char e1 = pm->sense[r1], e2 = pm->sense[r2];
  if ((e2 == 'T' && e1 != 'T') || (e2 == '=' && e1 != '=' && e1 != 'T')) {
    std::swap(r1, r2);
    std::swap(a, b);
  }
  PresolveNz *h1 = nullptr, *h2 = nullptr;
  if (marked(pm->sense[r1]) && hiddenentries(pm, r1, &h1) != 1) return 0;
  if (marked(pm->sense[r2]) && hiddenentries(pm, r2, &h2) != 1) return 0;
  double D = a / b;
  if (h1 && h2) return twohidden(c, r1, r2, h1, h2, D);
  if (h1) return pm->sense[r1] == 'T' ? onehidden(c, r1, r2, h1, D) : 0;
  return nohidden(c, r1, r2, h2, a, b);
}

int prepparrange(ParContext *c, int r1, int r2, double a, double b) {
  PresolveModel *pm = c->pm;
  Env *env = c->env;
  if (a * b > 0) return 0;
  if (a > 0) {
    std::swap(r1, r2);
    std::swap(a, b);
  }
  // r1: v.x >= rhs1 / a; r2: v.x <= rhs2 / b.
  if (pm->rhs[r1] / a > pm->rhs[r2] / b - env->FeasibilityTol) return 0;
  if (pm->mode == 1 && pm->coltype && env->TORV_PAR_PRESPLITROWS < 0) {
    // In a MIP only long rows over continuous columns are worth a range.
    int live = 0;
    for (const PresolveNz *z = pm->rowhead[r2]; z; z = z->nextinrow) {
      if (z->col < 0) continue;
      if (pm->coltype[z->col] != 'C') return 0;
      live++;
    }
    if (live < 100) return 0;
  }
  int t = pm->nsplit;
  if (t >= pm->splitcap) return 0;
  if (redlogparallelrow(env, pm, r2, r1, t, b, a)) return OOM;
  pm->splitlow[t] = b * pm->rhs[r1] / a;
  pm->splitrow[t] = r2;
  pm->nsplit++;
  preppushrow(pm->stacks, r2);
  pm->sense[r2] = '=';
  removerow(pm, r1);
  return 0;
}

const ParOps *linkedrowops(int mode) { return mode == 2 ? &rowrange : &rowmerge; }

}  // namespace tvk
