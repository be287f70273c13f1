// The parallel-column operations of the linked form and the aggregation of
// classes of parallel columns. Two columns p and q with A_q = r A_p are
// resolved by a dual argument (one goes to a bound, or the pair lets the
// cost fall without limit), merged into one column (type-4 record) or left
// alone; a class of many parallel columns whose entries are worth saving
// becomes one new column that carries the entries, tied to the members by
// a new equality row.
#include <algorithm>
#include <climits>
#include <cmath>

#include "env/env.h"
#include "presolve/prepcliqs.h"
#include "presolve/prepmodel.h"
#include "presolve/preppar.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

bool integral(const PresolveModel *pm, int j) { return pm->coltype && pm->coltype[j] != 'C'; }

template <class F> void eachlive(const PresolveModel *pm, int j, F f) {
  for (PresolveNz *nz = pm->colhead[j]; nz; nz = nz->nextincol)
    if (nz->col >= 0) f(nz->row, nz->value);
}

double colhash(ParContext *c, int j) {
  PresolveModel *pm = c->pm;
  if (pm->colcnt[j] < 0) return 0.0;
  double h = 0.0;
  int walked = 0;
  const double *recip = c->recip;
  for (PresolveNz *nz = pm->colhead[j]; nz; nz = nz->nextincol) {
    walked++;
    if (nz->col < 0) continue;
    h += recip ? recip[nz->row + 1] : 1.0 / (nz->row + 1.0);
  }
  prepcharge(pm, 2.0 * walked);
  return h;
}

void hashes(ParContext *c, const int32_t *items, int n, double *out) {
  for (int t = 0; t < n; t++) out[t] = colhash(c, items[t]);
}

void keys(ParContext *c, const int32_t *items, int n, double *k, double *s) {
  for (int t = 0; t < n; t++) k[t] = prepparnormcol(c->pm, items[t], &s[t]);
}

int pairmerge(ParContext *c, int x, int y, double sx, double sy);
int collive(const PresolveModel *pm, int j) { return pm->colcnt[j] >= 1; }

int reduce(ParContext *c, int x, int y, double sx, double sy) {
  const ReductionRec *before = c->pm->loghead;
  int rc = pairmerge(c, x, y, sx, sy);
  // A fixing or a merge moved bounds and activities: the implied bounds
  // kept so far are stale.
  if (c->pm->loghead != before || !collive(c->pm, x) || !collive(c->pm, y)) c->epoch++;
  return rc;
}

double colvalue(const PresolveModel *pm, int j) { return pm->obj[j]; }

int comparecols(ParContext *c, int x, int y, double sx, double sy) {
  return prepparcmpcol(c->pm, x, y, sx, sy);
}

const ParOps colops = {hashes, keys, comparecols, reduce, collive, colvalue};

// Column q leaves the model for good: its cost and entries go, its rows
// are pushed and lose the entry, count -1.
void dropcolumn(PresolveModel *pm, int q) {
  pm->obj[q] = 0.0;
  int walked = 0;
  for (PresolveNz *nz = pm->colhead[q]; nz; nz = nz->nextincol) {
    walked++;
    if (nz->col < 0) continue;
    preppushrow(pm->stacks, nz->row);
    pm->rowcnt[nz->row]--;
    nz->col = -1;
  }
  pm->colcnt[q] = -1;
  prepcharge(pm, 3.0 * walked);
}

void settype(PresolveModel *pm, int j, char type) {
  char old = pm->coltype[j];
  if (old == type) return;
  if (old == 'C') pm->nintcols++;
  if (type == 'C') pm->nintcols--;
  if (old == 'B') pm->nbincols--;
  if (type == 'B') pm->nbincols++;
  pm->coltype[j] = type;
  pm->ntypechg++;
}

int markclique(Env *env, PresolveModel *pm, int j) {
  if (!pm->cliquetable || !pm->coltype || pm->coltype[j] != 'B') return 0;
  return prepcliquemarkcol(env, pm, pm->cliquetable, j);
}

// [lo, hi] of x_k + f x_j over both boxes, infinite when a term is.
void shiftedbounds(double lk, double uk, double lj, double uj, double f, double inf, double *lo, double *hi) {
  double jl = f > 0 ? lj : uj, ju = f > 0 ? uj : lj;
  bool loinf = lk <= -inf || (f > 0 ? jl <= -inf : jl >= inf);
  bool hiinf = uk >= inf || (f > 0 ? ju >= inf : ju <= -inf);
  *lo = loinf ? -inf : lk + f * jl;
  *hi = hiinf ? inf : uk + f * ju;
}

// Merges j into k (the presolved x_k stands for x_k + f x_j) and drops j;
// kind as the record's.
int mergeinto(Env *env, PresolveModel *pm, int k, int j, int kind, double f, double inf) {
  double lk = pm->lb[k], uk = pm->ub[k], lj = pm->lb[j], uj = pm->ub[j];
  if (int rc = redlogmergecols(env, pm, k, j, kind, lk, lj, uk, uj, f)) return rc;
  preppushcol(pm->stacks, k);
  double lo, hi;
  shiftedbounds(lk, uk, lj, uj, f, inf, &lo, &hi);
  // The merged binary means something else now: its conflicts go.
  if (kind == 0)
    if (int rc = markclique(env, pm, k)) return rc;
  if (kind == 0 && integral(pm, k)) {
    double tol = env->IntFeasTol;
    if (lo > -inf) lo = std::ceil(lo - tol);
    if (hi < inf) hi = std::floor(hi + tol);
    settype(pm, k, lo >= 0 && hi <= 1 ? 'B' : 'I');
  }
  prepupdateactivity(pm, j, lj, uj, 0.0, 0.0, inf);
  prepupdateactivity(pm, k, lk, uk, lo, hi, inf);
  pm->lb[k] = lo;
  pm->ub[k] = hi;
  pm->lb[j] = pm->ub[j] = 0.0;
  dropcolumn(pm, j);
  return 0;
}

// Two integer columns whose merged value x_s + f x_g takes exactly the
// integers of its range: the smaller column's range covers every step of
// the larger one.
int integermerge(Env *env, PresolveModel *pm, int p, int q, double sp, double sq, double inf, bool *done) {
  *done = false;
  double L = std::fabs(sp), M = std::fabs(sq);
  double R = std::floor(L / M + 1e-10);
  if (!(L / M - R <= 1e-10) || R < 1) return 0;
  // Costs per unit of the normalised columns: the merged column's cost
  // c_s (x_s + f x_g) matches c_g x_g only when c_g / s_g = c_s / s_s,
  // signs included.
  if (!(std::fabs(pm->obj[p] / sp - pm->obj[q] / sq) <= 1e-10)) return 0;
  for (int j : {p, q})
    if (!(pm->lb[j] > -inf && pm->ub[j] < inf && pm->ub[j] > pm->lb[j] + 0.5)) return 0;
  int s = M < L ? q : p, g = s == q ? p : q;
  double ss = s == q ? sq : sp, sg = s == q ? sp : sq;
  auto oriented = [&](int j, double sc, double *l, double *u) {
    *l = sc < 0 ? -pm->ub[j] : pm->lb[j];
    *u = sc < 0 ? -pm->lb[j] : pm->ub[j];
  };
  double ls, us, lg, ug;
  oriented(s, ss, &ls, &us);
  oriented(g, sg, &lg, &ug);
  if (R != 1 && us - ls + 1 < R) return 0;
  double lo = R * lg + ls, hi = R * ug + us;
  if (!(hi < inf)) return 0;
  *done = true;
  if (int rc = markclique(env, pm, s)) return rc;
  double f = sg / ss;
  if (int rc = redlogmergecols(env, pm, s, g, 1, pm->lb[s], pm->lb[g], pm->ub[s], pm->ub[g], f)) return rc;
  pm->lb[s] = ss < 0 ? -hi : lo;
  pm->ub[s] = ss < 0 ? -lo : hi;
  settype(pm, s, 'I');
  preppushcol(pm->stacks, s);
  dropcolumn(pm, g);
  return 0;
}

struct Free {
  bool lo, hi;
};

// Whether each bound of column j never binds: infinite, or implied by the
// rows within tol.
Free freebounds(ParContext *c, int j, double scale, double inf) {
  PresolveModel *pm = c->pm;
  double l = pm->lb[j], u = pm->ub[j];
  double IL = -inf, IU = inf, tol = 1e-9;
  if (pm->lpsolmode == 0) {
    if (std::fabs(scale) > 1) tol = 1e-9 / std::fabs(scale);
    if ((l > -inf || u < inf) && u - l > tol) {
      if (c->stamp && c->stamp[j] == c->epoch) {
        IL = c->implo[j];
        IU = c->imphi[j];
      } else {
        prepimpliedbounds(pm, j, 1, 0, -1, 0.0, inf, &IL, &IU);
        if (c->stamp) {
          c->implo[j] = IL;
          c->imphi[j] = IU;
          c->stamp[j] = c->epoch;
        }
      }
    }
  }
  return {l <= -inf || IL >= l - tol, u >= inf || IU <= u + tol};
}

int unbounded(PresolveModel *pm, int p, int q, double scale) {
  if (std::fabs(scale) <= 1e-9) return 0;
  pm->verdict[0] = p;
  pm->verdict[1] = q;
  return 5;
}

}  // namespace

double prepparhashcol(const PresolveModel *pm, int j) {
  ParContext c{};
  c.pm = const_cast<PresolveModel *>(pm);
  return colhash(&c, j);
}

double prepparnormcol(PresolveModel *pm, int j, double *scale) {
  double sum = 0.0, big = 0.0, firstval = 0.0;
  int first = INT_MAX, walked = 0;
  for (PresolveNz *nz = pm->colhead[j]; nz; nz = nz->nextincol) {
    walked++;
    if (nz->col < 0) continue;
    double m = std::fabs(nz->value);
    sum += m / (nz->row + 1.0);
    big = std::max(big, m);
    if (nz->row < first) {
      first = nz->row;
      firstval = nz->value;
    }
  }
  prepcharge(pm, 3.0 * walked);
  if (big == 0.0) {
    *scale = 0.0;
    return 0.0;
  }
  *scale = firstval < 0 ? -big : big;
  return sum / big;
}

int prepparcmpcol(PresolveModel *pm, int c1, int c2, double s1, double s2) {
  double *dense = pm->accum;
  int n1 = pm->colcnt[c1], n2 = pm->colcnt[c2];
  if (n1 < n2) return -1;
  if (n2 < n1) return 1;
  prepcharge(pm, 6.0 * n1 + 3.0 * n2);
  // The tolerance grows with the pair's combined range, so that columns
  // that can move little are compared more tightly.
  double r1 = pm->ub[c1] - pm->lb[c1], r2 = pm->ub[c2] - pm->lb[c2];
  double h = std::fabs(s1) > std::fabs(s2) ? std::fabs(s2 / s1) * r2 + r1 : std::fabs(s1 / s2) * r1 + r2;
  double tol = std::clamp(1e-6 * std::fabs(h), 1e-13, 1e-10);
  if (std::isnan(tol)) tol = 1e-10;
  double m = std::max(std::fabs(s1), std::fabs(s2));
  if (m > 1000.0) {
    s1 *= 1000.0 / m;
    s2 *= 1000.0 / m;
  }
  int H = -1, L = -1;
  eachlive(pm, c1, [&](int i, double a) { dense[i] = a / s1; });
  eachlive(pm, c2, [&](int i, double a) {
    double u = a / s2, t = dense[i];
    if (t == 0.0) {
      if (u > 0) H = std::max(H, i);
      else L = std::max(L, i);
      return;
    }
    dense[i] = 0.0;
    if (u > t + tol) H = std::max(H, i);
    else if (u < t - tol) L = std::max(L, i);
  });
  eachlive(pm, c1, [&](int i, double) {
    double t = dense[i];
    if (t == 0.0) return;
    dense[i] = 0.0;
    if (t > 0) L = std::max(L, i);
    else H = std::max(H, i);
  });
  if (H == L) return 0;
  return H > L ? -1 : 1;
}

int preppardocols(PresolveModel *pm, Env *env, int c1, int c2, int mode, double s1, double s2) {
  ParContext c{};
  c.pm = pm;
  c.env = env;
  c.mode = mode;
  return pairmerge(&c, c1, c2, s1, s2);
}

namespace {

int pairmerge(ParContext *c, int x, int y, double sx, double sy) {
  PresolveModel *pm = c->pm;
  Env *env = c->env;
  // Scales this large come from coefficients whose quotients carry no
  // digits worth trusting.
  if (!(std::fabs(sx) <= 1e13) || !(std::fabs(sy) <= 1e13)) return 0;
  int p = x, q = y;
  double sp = sx, sq = sy;
  if (std::fabs(sq) > std::fabs(sp)) {
    std::swap(p, q);
    std::swap(sp, sq);
  }
  double L = std::fabs(sp), M = std::fabs(sq);
  if (M == 0.0) return 0;
  double r = sq / sp, inf = env->TORV_PAR_INFBOUND, ot = 100.0 * env->OptimalityTol;
  bool r1 = std::fabs(std::fabs(r) - 1.0) <= 1e-10;
  bool ip = integral(pm, p), iq = integral(pm, q);
  bool pmoves = !ip || (iq && r1), qmoves = !iq || (ip && r1);
  double cp = pm->obj[p], cq = pm->obj[q], qbar = cq / r, rp = r * cp;
  double lp = pm->lb[p], up = pm->ub[p], lq = pm->lb[q], uq = pm->ub[q];
  Free fp = freebounds(c, p, sp, inf);
  auto fix = [&](int j, double v) { return prepfixcol(env, pm, j, 1, v, inf); };
  // 0: decided (status in *rc); 1: go on to the merge test.
  int rc = 0;
  auto decide = [&](int j, double v, bool infinite, bool equal, bool close, double scale) -> bool {
    if (!infinite) {
      rc = fix(j, v);
      return true;
    }
    if (equal) return false;
    rc = close ? 0 : unbounded(pm, p, q, scale);
    return true;
  };
  bool decided = false, cases = false;
  if (fp.lo && cp > qbar - 1e-10 && pmoves) {
    double v = r > 0 ? uq : lq;
    cases = true;
    decided = decide(q, v, r > 0 ? v >= inf : v <= -inf, cp < qbar + 1e-10, cp <= qbar + ot, M);
  } else if (fp.hi && pmoves && (cp <= qbar - 1e-10 || (cp < qbar + 1e-10 && !fp.lo))) {
    double v = r > 0 ? lq : uq;
    cases = true;
    decided = decide(q, v, r > 0 ? v <= -inf : v >= inf, cp > qbar - 1e-10, cp >= qbar - ot, M);
  } else {
    Free fq = freebounds(c, q, sq, inf);
    if (fq.lo && cq > rp - 1e-10 && qmoves) {
      double v = r > 0 ? up : lp;
      cases = true;
      decided = decide(p, v, r > 0 ? v >= inf : v <= -inf, cq < rp + 1e-10, cq <= rp + ot, L);
    } else if (fq.hi && cq < rp + 1e-10 && qmoves) {
      double v = r > 0 ? lp : up;
      cases = true;
      decided = decide(p, v, r > 0 ? v <= -inf : v >= inf, cq > rp - 1e-10, cq >= rp - ot, L);
    }
  }
  if (decided) return rc;
  if (!cases && c->mode == 3 && env->PreCrush == 0 && ip && iq) {
    bool done = false;
    if ((rc = integermerge(env, pm, p, q, sp, sq, inf, &done)) || done) return rc;
  }
  // The merge test.
  double delta = cp - qbar;
  double spread = ((uq - lq) / std::fabs(r) + (up - lp)) * std::fabs(delta);
  if (spread > 1e-6 || env->PreCrush) return 0;
  if (!(std::fabs(delta) < 1e-10)) return 0;
  if ((!ip && !iq) || (ip && iq && r1)) return mergeinto(env, pm, p, q, 0, r, inf);
  if (env->TORV_PAR_PREPARALLEL != 2 || ip == iq) return 0;
  // One continuous column wide enough to absorb every integer step of the
  // other keeps the merged value.
  if (!ip && std::fabs((up - lp) / r) >= 0.9999999999) return mergeinto(env, pm, p, q, 2, r, inf);
  if (!iq && std::fabs(r * (uq - lq)) >= 0.9999999999) return mergeinto(env, pm, q, p, 2, 1.0 / r, inf);
  return 0;
}

}  // namespace

namespace {

// One class of K >= 3 live parallel columns (members m with scales s)
// becomes one new column y carrying the entries, scaled to unit u, and the
// row b (sum (s_j / u) x_j - y) = 0.
int aggregateclass(ParContext *c, int K, const int32_t *m, const double *s, double *f) {
  PresolveModel *pm = c->pm;
  Env *env = c->env;
  double inf = env->TORV_PAR_INFBOUND;
  int ref = 0;
  double big = 0.0, small = INFINITY;
  bool allint = true;
  for (int t = 0; t < K; t++) {
    double a = std::fabs(s[t]);
    small = std::min(small, a);
    allint = allint && integral(pm, m[t]);
    if (t == 0) {
      big = a;
      continue;
    }
    if (a > big + 1e-13 || (std::fabs(a - big) <= 1e-13 && s[t] > 0 && s[ref] < 0)) {
      ref = t;
      big = std::max(big, a);
    }
  }
  if (!(big >= 1e-10) || small * 1e6 < big) return 0;
  double sigma = s[ref], u = sigma;
  if (allint) {
    for (int t = 0; t < K; t++) f[t] = std::fabs(s[t]);
    double g = gcddblvec(K, f);
    if (g >= 0.001 && g <= 1000) u = std::copysign(g, sigma);
  }
  for (int t = 0; t < K; t++) f[t] = s[t] / u;
  int y = pm->ncols;
  if (int rc = prepgrowcols(env, pm, 1)) return rc;
  // The engine's scratch may have moved with the growth.
  c->dense = pm->accum;
  if (c->stamp) c->stamp = pm->zero8;
  // The reference column's nodes go to y, scaled; the other members lose
  // theirs.
  double scale = u / sigma;
  int moved = 0;
  PresolveNz *list = pm->colhead[m[ref]];
  pm->colhead[m[ref]] = nullptr;
  pm->colhead[y] = list;
  for (PresolveNz *nz = list; nz; nz = nz->nextincol) {
    if (nz->col < 0) continue;
    nz->value *= scale;
    preppushrow(pm->stacks, nz->row);
    if (std::fabs(nz->value) <= 1e-13) {
      nz->col = -1;
      pm->rowcnt[nz->row]--;
      continue;
    }
    nz->col = y;
    moved++;
  }
  pm->colcnt[y] = moved;
  pm->colcnt[m[ref]] = 0;
  int walked = 0;
  for (int t = 0; t < K; t++) {
    if (t == ref) continue;
    for (PresolveNz *nz = pm->colhead[m[t]]; nz; nz = nz->nextincol) {
      walked++;
      if (nz->col < 0) continue;
      pm->rowcnt[nz->row]--;
      nz->col = -1;
    }
    pm->colcnt[m[t]] = 0;
  }
  prepcharge(pm, 3.0 * (moved + walked));
  if (int rc = prepgrowrows(env, pm, 1)) return rc;
  c->dense = pm->accum;
  if (c->stamp) c->stamp = pm->zero8;
  int row = pm->nrows - 1;
  pm->sense[row] = '=';
  pm->rhs[row] = 0.0;
  double bmax = 1.0;
  for (int t = 0; t < K; t++) bmax = std::max(bmax, std::fabs(u / s[t]));
  double b = std::min(bmax, 10.0 * std::fabs(u));
  if (int rc = prepaddnz(env, pm, row, y, nullptr, -b)) return rc;
  double lo = 0.0, hi = 0.0;
  bool loinf = false, hiinf = false;
  for (int t = 0; t < K; t++) {
    int j = m[t];
    if (int rc = prepaddnz(env, pm, row, j, nullptr, b * f[t])) return rc;
    double l = f[t] > 0 ? pm->lb[j] : pm->ub[j], h = f[t] > 0 ? pm->ub[j] : pm->lb[j];
    if (std::fabs(l) >= inf) loinf = true;
    else lo = prepsumdown(lo, f[t] * l);
    if (std::fabs(h) >= inf) hiinf = true;
    else hi = prepsumup(hi, f[t] * h);
    preppushcol(pm->stacks, j);
  }
  prepcharge(pm, 12.0 * K);
  if (loinf) lo = -inf;
  if (hiinf) hi = inf;
  bool integer = allint;
  for (int t = 0; t < K && integer; t++) integer = std::fabs(f[t] - std::round(f[t])) <= 1e-10;
  if (integer && pm->coltype) {
    settype(pm, y, 'I');
    if (lo > -inf) lo = std::ceil(lo - env->IntFeasTol);
    if (hi < inf) hi = std::floor(hi + env->IntFeasTol);
    if (lo >= 0 && hi <= 1) settype(pm, y, 'B');
  }
  pm->lb[y] = lo;
  pm->ub[y] = hi;
  // Crushing a point of the original model into the presolved one gives y
  // its value from the members: the row alone would leave it undefined.
  if (int rc = redlogcoldef(env, pm, y, K, m, f)) return rc;
  preppushcol(pm->stacks, y);
  preppushrow(pm->stacks, row);
  prepcomputeactivity(pm, env, 1, &row);
  // The rows of y had their activity from the members' bounds; y's
  // bounds are those rounded outward (and inward when y is integral).
  int32_t *rows = pm->iscratch0;
  int nr = 0;
  for (PresolveNz *nz = pm->colhead[y]; nz; nz = nz->nextincol)
    if (nz->col >= 0 && nz->row != row) rows[nr++] = nz->row;
  if (nr > 0) prepcomputeactivity(pm, env, nr, rows);
  return 0;
}

}  // namespace

int prepparcolclasses(ParContext *c, const ParClasses *cl) {
  PresolveModel *pm = c->pm;
  Env *env = c->env;
  if (pm->compressed || env->PreCrush != 0 || env->DualReductions != 1 || !env->TORV_PAR_PREOBJPWLRED) return 0;
  int longest = 0;
  for (int k = 0, b = 0; k < cl->nclass; b = cl->classend[k++]) longest = std::max(longest, cl->classend[k] - b);
  if (longest < 3) return 0;
  size_t n = static_cast<size_t>(longest);
  int32_t *m = envalloc<int32_t>(env, n);
  double *s = envalloc<double>(env, n), *f = envalloc<double>(env, n);
  EnvGuard g1(env, m), g2(env, s), g3(env, f);
  if (!m || !s || !f) return OOM;
  for (int k = 0, b = 0; k < cl->nclass; b = cl->classend[k++]) {
    int e = cl->classend[k];
    if (e - b < 2) continue;
    int K = 0;
    bool singleton = false;
    for (int t = b; t < e; t++) {
      int j = cl->cand[t];
      if (pm->colcnt[j] < 1) continue;
      singleton = singleton || pm->colcnt[j] == 1;
      m[K] = j;
      s[K] = cl->scale[t];
      K++;
    }
    prepcharge(pm, 3.0 * (e - b));
    if (singleton || K <= 2) continue;
    double saved = static_cast<double>(pm->colcnt[m[0]]) * (K - 1) - (K + 1);
    if (!(saved > env->AggFill + 10.0)) continue;
    if (int rc = aggregateclass(c, K, m, s, f)) return rc;
  }
  return 0;
}

const ParOps *linkedcolops(int mode) { return mode == 1 || mode == 3 ? &colops : nullptr; }

}  // namespace tvk
