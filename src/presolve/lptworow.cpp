// Two-row reductions in the compressed form of the working model: on the
// columns two rows share, the first row cuts the box of the bounds, and
// over what is left the second row's activity may never exceed its side
// (the second row goes) or may never reach it (the model is infeasible).
// Partners are found through short columns only, and only rows sharing at
// least half of the shorter row are tested. The bound of one linear form
// over a box cut by one linear inequality lives here too.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/prepstruct.h"
#include "presolve/prepstubs.h"
#include "presolve/preptworows.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double BIG = 1e100;

// The largest value of sum g x over the box cut by sum h x >= c, by the
// convex dual min over lambda >= 0 of -lambda c + sum max over the box of
// (g + lambda h) x. Each item has at most one breakpoint lambda = -g/h
// where its best bound switches from the one that favours g to the one
// that favours h; an infinite bound on one side of it confines lambda to
// the other. The optimal lambda is the breakpoint at which the supply
// h (B - A) of the switched items first covers the shortfall, found by a
// weighted selection.
// With sign -1 the form is -g.
double knapmax(PresolveModel *pm, int k, double sign, const double *g, const double *h, const int32_t *cols,
               const double *lb, const double *ub, double *ratio, double *weight, double c, double inf) {
  prepchargeraw(pm, 7.0 * k);
  // Feasibility of the cut over the box.
  double hmax = 0.0;
  bool hinf = false;
  for (int t = 0; t < k; t++) {
    int j = cols[t];
    double b = h[t] > 0 ? ub[j] : lb[j];
    if (h[t] == 0.0) continue;
    if (std::fabs(b) >= inf) hinf = true;
    else hmax += h[t] * b;
  }
  if (!hinf && hmax < c - 1e-6) return -BIG;
  double lo = 0.0, hi = BIG;
  for (int t = 0; t < k; t++) {
    int j = cols[t];
    double gt = sign * g[t], ht = h[t], l = lb[j], u = ub[j];
    if (ht == 0.0 || gt * ht > 0) {
      // The bound that favours g never changes.
      double a = gt > 0 ? u : gt < 0 ? l : 0.0;
      if (gt != 0.0 && std::fabs(a) >= inf) return BIG;
      continue;
    }
    double r = gt == 0.0 ? 0.0 : std::fabs(gt / ht);
    double A = gt > 0 ? u : l, B = ht > 0 ? u : l;
    if (gt != 0.0 && std::fabs(A) >= inf) lo = std::max(lo, r);
    if (std::fabs(B) >= inf) hi = std::min(hi, r);
  }
  if (lo > hi) return BIG;
  // Slope of the dual just right of lo, and the breakpoints inside (lo, hi).
  double slope = -c;
  int nb = 0;
  for (int t = 0; t < k; t++) {
    int j = cols[t];
    double gt = sign * g[t], ht = h[t], l = lb[j], u = ub[j];
    if (ht == 0.0) continue;
    if (gt * ht > 0) {
      slope += ht * (gt > 0 ? u : l);
      continue;
    }
    double r = gt == 0.0 ? 0.0 : std::fabs(gt / ht);
    double A = gt > 0 ? u : l, B = ht > 0 ? u : l;
    if (r <= lo) {
      slope += ht * B;
    } else if (r >= hi) {
      slope += ht * A;
    } else {
      slope += ht * A;
      ratio[nb] = r;
      weight[nb++] = ht * (B - A);
    }
  }
  double lambda = lo;
  double need = -slope;
  if (lo < hi && need > 1e-10) {
    lambda = hi;
    int b = 0, e = nb;
    double acc = 0.0;
    bool found = false;
    while (b < e && !found) {
      double pivot = ratio[b + (e - b) / 2];
      // Three-way partition of [b, e) around the pivot ratio.
      int lt = b, i = b, gt = e;
      double wl = 0.0, we = 0.0;
      while (i < gt) {
        if (ratio[i] < pivot) {
          std::swap(ratio[i], ratio[lt]);
          std::swap(weight[i], weight[lt]);
          wl += weight[lt];
          lt++;
          i++;
        } else if (ratio[i] > pivot) {
          gt--;
          std::swap(ratio[i], ratio[gt]);
          std::swap(weight[i], weight[gt]);
        } else {
          we += weight[i];
          i++;
        }
      }
      prepchargeraw(pm, 2.0 * (e - b));
      if (acc + wl >= need) {
        e = lt;
      } else if (acc + wl + we >= need) {
        lambda = pivot;
        found = true;
      } else {
        acc += wl + we;
        b = gt;
      }
    }
    if (!found && hi >= BIG) {
      // The switched items cannot cover the shortfall: up to rounding the
      // cut is met only at the far end of the last breakpoint.
      if (need - acc > 1e-6 && !hinf) return -BIG;
      lambda = lo;
      for (int t = 0; t < nb; t++) lambda = std::max(lambda, ratio[t]);
    }
  }
  double value = -lambda * c;
  for (int t = 0; t < k; t++) {
    int j = cols[t];
    double coef = sign * g[t] + lambda * h[t];
    if (coef == 0.0) continue;
    double x = coef > 0 ? ub[j] : lb[j];
    if (std::fabs(x) >= inf) return BIG;
    value += coef * x;
  }
  return value;
}

}  // namespace

void preptworowbound(PresolveModel *pm, int k, const double *g, const double *h, const int32_t *cols,
                     const double *lb, const double *ub, double *s1, double *s2, double c, double inf, double *hi,
                     double *lo) {
  *hi = knapmax(pm, k, 1.0, g, h, cols, lb, ub, s1, s2, c, inf);
  *lo = *hi <= -BIG ? BIG : -knapmax(pm, k, -1.0, g, h, cols, lb, ub, s1, s2, c, inf);
}

namespace {

struct TwoRows {
  PresolveModel *pm;
  Env *env;
  int mode;
  double inf, T;
  int limit = 0;
  int64_t maxshared = 0;
  int32_t *counter = nullptr;   // per row: shared short columns with the current row
  int32_t *partners = nullptr;  // per row
  int32_t *scol = nullptr;      // shared entries of one pair
  double *sval = nullptr, *rval = nullptr, *negr = nullptr, *s1 = nullptr, *s2 = nullptr;
  int removed = 0;

  int setup(int nrows, const int32_t *rows);
  void compact(int r);
  int pair(int r, int s);
  int decide(int r, int s, double Mhi, double Mlo, const TermRange &S);
  int run();
  void release();
};

int TwoRows::setup(int nrows, const int32_t *rows) {
  int m = pm->nrows;
  for (int t = 0; t < nrows; t++) {
    int r = rows[t];
    if (pm->rowcnt[r] < 0) continue;
    int64_t sum = 0;
    int64_t b = pm->rowbeg[r];
    for (int64_t e = b; e < b + pm->rowlen[r]; e++) {
      int j = pm->rowind[e];
      if (j != -1 && pm->colcnt[j] >= 0) sum += pm->colcnt[j];
    }
    maxshared = std::max(maxshared, sum);
  }
  int64_t longest = 1;
  for (int r = 0; r < m; r++) longest = std::max<int64_t>(longest, pm->rowlen[r]);
  size_t room = static_cast<size_t>(longest) + 1;
  counter = envzalloc<int32_t>(env, static_cast<size_t>(m) + 1);
  partners = envalloc<int32_t>(env, static_cast<size_t>(m) + 1);
  scol = envalloc<int32_t>(env, room);
  sval = envalloc<double>(env, room);
  rval = envalloc<double>(env, room);
  negr = envalloc<double>(env, room);
  s1 = envalloc<double>(env, room);
  s2 = envalloc<double>(env, room);
  if (!counter || !partners || !scol || !sval || !rval || !negr || !s1 || !s2) return TVK_ERROR_OUT_OF_MEMORY;
  prepchargeraw(pm, 5.0 * nrows * static_cast<double>(pm->nnz) / (m + 1.0));
  return 0;
}

void TwoRows::release() {
  envfree(env, counter);
  envfree(env, partners);
  envfree(env, scol);
  envfree(env, sval);
  envfree(env, rval);
  envfree(env, negr);
  envfree(env, s1);
  envfree(env, s2);
}

// Drops the dead entries of row r's segment, keeping their order.
void TwoRows::compact(int r) {
  int64_t b = pm->rowbeg[r], w = b;
  for (int64_t e = b; e < b + pm->rowlen[r]; e++) {
    int j = pm->rowind[e];
    if (j == -1 || pm->colcnt[j] < 0) continue;
    pm->rowind[w] = j;
    pm->rowval[w++] = pm->rowval[e];
  }
  prepchargeraw(pm, static_cast<double>(pm->rowlen[r]));
  pm->rowlen[r] = static_cast<int32_t>(w - b);
}

// The verdict on row s from the range [Mlo, Mhi] of its shared part under
// the cut of row r.
int TwoRows::decide(int r, int s, double Mhi, double Mlo, const TermRange &S) {
  bool hivalid = pm->maxinf[s] == S.hiinf, lovalid = pm->mininf[s] == S.loinf;
  double Ahi = Mhi + pm->maxrel[s] - S.hi, Alo = Mlo + pm->minrel[s] - S.lo;
  bool infeasible = lovalid && Alo > T;
  if (pm->sense[s] == '=' && hivalid && Ahi < -T) infeasible = true;
  if (infeasible) {
    pm->verdict[0] = r;
    pm->verdict[2] = s;
    return 3;
  }
  if (pm->sense[s] != '=' && hivalid && Ahi < 1e-10) {
    int cnt = pm->rowcnt[s];
    prepremoverowarr(pm, s);
    prepchargeraw(pm, 5.0 * cnt);
    pm->rowlen[s] = 0;
    removed++;
  }
  return 0;
}

// Row s under row r, whose coefficients sit in the mark array.
int TwoRows::pair(int r, int s) {
  const double *mark = pm->accum;
  int k = 0;
  TermRange R, S;
  int64_t b = pm->rowbeg[s];
  for (int64_t e = b; e < b + pm->rowlen[s]; e++) {
    int j = pm->rowind[e];
    if (j == -1 || pm->colcnt[j] < 0 || mark[j] == 0.0) continue;
    scol[k] = j;
    sval[k] = pm->rowval[e];
    rval[k++] = mark[j];
  }
  prepchargeraw(pm, 10.0 * pm->rowlen[s]);
  if (k == 0) return 0;
  for (int t = 0; t < k; t++) {
    int j = scol[t];
    R.add(rval[t], pm->lb[j], pm->ub[j], inf);
    S.add(sval[t], pm->lb[j], pm->ub[j], inf);
  }
  bool rinf = R.loinf > 0 || R.hiinf > 0;
  // r read as written: sum r_k x_k <= -c over the shared columns.
  if (pm->mininf[r] == R.loinf) {
    double c = pm->minrel[r] - R.lo;
    if (rinf || R.hi >= -c + T) {
      for (int t = 0; t < k; t++) negr[t] = -rval[t];
      double Mhi, Mlo;
      preptworowbound(pm, k, sval, negr, scol, pm->lb, pm->ub, s1, s2, c, inf, &Mhi, &Mlo);
      if (!(Mhi < -5e99 || Mlo > 5e99))
        if (int rc = decide(r, s, Mhi, Mlo, S)) return rc;
    }
  }
  // An equation r read the other way: sum r_k x_k >= c'.
  if (pm->sense[r] == '=' && pm->rowcnt[s] >= 0 && pm->maxinf[r] == R.hiinf) {
    double c = R.hi - pm->maxrel[r];
    if (rinf || R.lo <= c - T) {
      prepchargeraw(pm, 2.0 * k);
      double Mhi, Mlo;
      preptworowbound(pm, k, sval, rval, scol, pm->lb, pm->ub, s1, s2, c, inf, &Mhi, &Mlo);
      if (!(Mhi < -5e99 || Mlo > 5e99))
        if (int rc = decide(r, s, Mhi, Mlo, S)) return rc;
    }
  }
  return 0;
}

int TwoRows::run() {
  int count = 0;
  int32_t *rows = nullptr;
  prepdirtyrows3(pm->stacks, pm, &count, &rows);
  if (count == 0) return 0;
  int m = pm->nrows;
  if (mode == 1)
    limit = m <= 256 ? 32 : static_cast<int>(2.0 * std::sqrt(static_cast<double>(m)));
  else
    limit = static_cast<int>(2.0 * std::sqrt(static_cast<double>(pm->nnz))) + 32;
  if (int rc = setup(count, rows)) return rc;
  double start = pm->workcounter ? pm->workcounter->work : 0.0, lastcheck = start;
  double *mark = pm->accum;
  for (int t = 0; t < count; t++) {
    int r = rows[t];
    double now = pm->workcounter ? pm->workcounter->work : 0.0;
    if (now - lastcheck > 1e7) {
      lastcheck = now;
      if (int rc = presolveprogress(env, pm)) return rc;
      if (int rc = presolvecheck(env, pm, nullptr)) return rc;
      if (pm->steplimit < 0) return 0;
      if (now - start > pm->worklimit / 5.0) return 0;
    }
    if (pm->rowcnt[r] <= 1) continue;
    compact(r);
    int64_t b = pm->rowbeg[r], e = b + pm->rowlen[r];
    bool tiny = false;
    for (int64_t p = b; p < e; p++) {
      mark[pm->rowind[p]] = pm->rowval[p];
      if (std::fabs(pm->rowval[p]) < 1e-6) tiny = true;
    }
    int np = 0;
    if (!tiny) {
      for (int64_t p = b; p < e; p++) {
        int j = pm->rowind[p];
        if (pm->colcnt[j] > limit) continue;
        int64_t cb = pm->colbeg[j];
        for (int64_t q = cb; q < cb + pm->collen[j]; q++) {
          int s = pm->colind[q];
          if (s == -1 || s == r || pm->rowcnt[s] <= 1) continue;
          if (counter[s]++ == 0) partners[np++] = s;
        }
      }
      int kept = 0;
      int64_t keptlen = 0;
      for (int i = 0; i < np; i++) {
        int s = partners[i];
        if (std::min(pm->rowcnt[r], pm->rowcnt[s]) <= 2 * counter[s]) {
          partners[kept++] = s;
          keptlen += pm->rowcnt[s];
        }
        counter[s] = 0;
      }
      prepcharge(pm, 3.0 * (std::min<double>(static_cast<double>(keptlen), 2.0 * maxshared) + pm->rowcnt[r]));
      for (int i = 0; i < kept && pm->rowcnt[r] >= 0; i++) {
        int s = partners[i];
        if (pm->rowcnt[s] < 0) continue;
        if (int rc = pair(r, s)) {
          for (int64_t p = b; p < e; p++) mark[pm->rowind[p]] = 0.0;
          return rc;
        }
      }
    }
    for (int64_t p = b; p < e; p++) mark[pm->rowind[p]] = 0.0;
  }
  return 0;
}

}  // namespace

int preptworowsarr(PresolveModel *pm, Env *env, int mode) {
  TwoRows w{pm, env, mode, env->TORV_PAR_INFBOUND, 100.0 * env->FeasibilityTol};
  int rc = w.run();
  w.release();
  pm->nrowsdel += w.removed;
  return rc;
}

}  // namespace tvk
