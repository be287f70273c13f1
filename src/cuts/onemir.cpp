// The mixed-integer rounding cut of one base inequality: variable upper
// bound substitution, bound substitution, choice of the divisor, greedy
// complementation, rounding and mapping back to the row's own columns.
#include <cmath>
#include <utility>

#include "cuts/onerow.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"

namespace tvk {

const double fact[6] = {1.0, 2.0, 3.0, 4.0, 5.0, 8.0};

namespace {

constexpr double EMPTY = 1e-200;

inline void addwork(double *work, double units) {
  if (work) *work += units;
}

inline double fracpart(double v) { return v - std::floor(v); }

inline bool isintcol(const char *vtype, int j) { return vtype[j] != 'C'; }

// The MIR coefficient of an integer entry with scaled coefficient a'/delta.
inline double mirintcoef(double q, double f0) {
  double fl = std::floor(q);
  double f = q - fl;
  return f > f0 ? fl + (f - f0) / (1.0 - f0) : fl;
}

// The efficacy of the MIR cut of the front entries for one divisor, in the
// space of the transformed entries; f0 is frac(betap / delta).
double mirscore(int nf, const double *ecoef, const double *dist, double delta, double f0, double betap,
                double sumsqc, double actc) {
  double num = actc / (delta * (1.0 - f0)) - std::floor(betap / delta);
  double den = sumsqc / (delta * delta * (1.0 - f0) * (1.0 - f0)) + 1e-13;
  for (int i = 0; i < nf; i++) {
    double c = mirintcoef(ecoef[i] / delta, f0);
    num += c * dist[i];
    den += c * c;
  }
  return num / std::sqrt(den);
}

// The partner entry of a column while the call runs: -2 - k marks a column
// substituted by its VUB on binary k, -2 - j on j itself a binary that
// entered the row only through a substitution.
inline int markof(int k) { return -2 - k; }

// Puts back the partner entries of every substituted column of the base
// row and clears every binary mark of the row under construction.
void restorepartners(int n, const int *idx, int nr, const int *ridx, int *vbpartner) {
  for (int t = 0; t < n; t++) {
    int j = idx[t];
    if (vbpartner[j] <= -2) {
      int p = -2 - vbpartner[j];
      vbpartner[j] = p == j ? -1 : p;
    }
  }
  for (int t = 0; t < nr; t++) {
    int j = ridx[t];
    if (vbpartner[j] <= -2 && -2 - vbpartner[j] == j) vbpartner[j] = -1;
  }
}

void clearrow(int nr, const int *ridx, double *dense) {
  for (int t = 0; t < nr; t++) dense[ridx[t]] = EMPTY;
}

// The divisor candidates in cand; returns their count (0: none).
int mircandidates(int nf, const double *ecoef, double betap, int cap, double *cand, double *work) {
  int nv = nf < cap ? nf : cap;
  for (int i = 0; i < nv; i++) cand[i] = std::fabs(ecoef[i]);
  if (nf > 1 && cap > nf) {
    double g = gcddblvec(nf, cand);
    if (g > 0.0) cand[nv++] = g;
  }
  sortdbldesc(nv, cand);
  addwork(work, 4.0 * nv);
  int nc = 0;
  for (int i = 0; i < nv; i++) {
    double v = cand[i];
    if (nc > 0 && !(v < cand[nc - 1] - 1e-10)) continue;
    double f = fracpart(betap / v);
    if (f < 0.00125 || f > 0.99875) continue;
    cand[nc++] = v;
  }
  if (nc == 0) return 0;

  int m = cap < 500 ? cap : 500;
  int k = m / nc;
  if (k > 6) k = 6;
  int count = nc;
  if (k >= 2) {
    for (int f = 1; f < k; f++)
      for (int i = 0; i < nc; i++) cand[f * nc + i] = cand[i] / fact[f];
    int total = k * nc;
    sortdbldesc(total, cand);
    addwork(work, static_cast<double>(total + 1) * (nc + 2));
    int first = 0;
    while (first < total && cand[first] >= 1e5) first++;
    int last = total;
    while (last > first && cand[last - 1] <= 0.001) last--;
    if (last == first) return 0;
    count = 0;
    for (int i = first; i < last; i++)
      if (i == first || cand[i] < cand[i - 1] - 1e-10) cand[count++] = cand[i];
  } else if (k == 0) {
    for (int i = 0; i < m; i++) cand[i] = cand[static_cast<int>(static_cast<int64_t>(i) * nc / m)];
    count = m;
  }

  if (count > 10000 / nf) {
    double s = static_cast<double>(nf) * count / 10000.0;
    int kept = 1;
    for (int i = 1;; i++) {
      double pos = i * s;
      if (!(pos < count)) break;
      cand[kept++] = cand[static_cast<int>(pos)];
    }
    count = kept;
  }
  addwork(work, 2.0 * count);
  return count;
}

}  // namespace

void mirbestdelta(int nf, const double *ecoef, const double *dist, int ncand, const double *cand, double *besteff,
                  double *delta, double *work, double betap, double sumsqc, double actc) {
  *delta = 0.0;
  double units = ncand;
  for (int c = 0; c < ncand; c++) {
    double d = cand[c];
    double f0 = fracpart(betap / d);
    if (f0 < 0.01 || f0 > 0.99) continue;
    units += 2.0 * nf + 1.0;
    double eff = mirscore(nf, ecoef, dist, d, f0, betap, sumsqc, actc);
    if (eff > *besteff) {
      *besteff = eff;
      *delta = d;
    }
  }
  addwork(work, units);
}

void mircomplement(int nf, double *betap, const int *eidx, double *ecoef, double *dist, const double *lb,
                   const double *ub, int *btype, double sumsqc, double actc, double delta, double inf,
                   double *besteff, double *work) {
  double units = 3.0 * nf;
  for (int i = 0; i < nf; i++) {
    int j = eidx[i];
    if (!(lb[j] > -inf && ub[j] < inf)) continue;
    double range = ub[j] - lb[j];
    double a = ecoef[i], x = dist[i], beta = *betap;
    double nbeta = beta - a * range;
    ecoef[i] = -a;
    dist[i] = range - x;
    double f0 = fracpart(nbeta / delta);
    bool keep = false;
    if (f0 >= 0.01 && f0 <= 0.99) {
      units += 2.0 * nf + 3.0;
      double eff = mirscore(nf, ecoef, dist, delta, f0, nbeta, sumsqc, actc);
      if (eff > *besteff) {
        *besteff = eff;
        keep = true;
      }
    }
    if (keep) {
      *betap = nbeta;
      btype[i] = -btype[i];
    } else {
      ecoef[i] = a;
      dist[i] = x;
    }
  }
  addwork(work, units);
}

void genmircut(int n, const int *idx, const double *coef, const double *lb, const double *ub, int *vbpartner,
               const double *xstar, double *dist, double beta, double inf, double boundtol, double minefficacy,
               const char *vtype, const int *boundchoice, int *btype, int cap, double *cand, int *eidx,
               double *ecoef, int *out, double *outrhs, int *outidx, double *outcoef, double *work) {
  *out = MIR_NOROW;
  addwork(work, 9.0 * n);

  // The row with VUB substitutions, built in outidx/outcoef.
  int nr = 0;
  for (int t = 0; t < n; t++) {
    int j = idx[t];
    double a = coef[j];
    if (!(std::fabs(a) > 1e-13)) continue;
    int k = vbpartner[j];
    // Binaries are never substituted, so a partner is never itself
    // replaced after it received the substituted column's share.
    bool subst = false;
    if (k >= 0 && vtype[j] != 'B' && ub[j] < inf) {
      if (!boundchoice) {
        subst = 2.0 * xstar[j] > ub[j] * xstar[k];
      } else if (boundchoice[j] == -2) {
        subst = !(boundchoice[k] == -1 && outcoef[k] != EMPTY);
      }
    }
    if (!subst) {
      adddense(j, a, outidx, outcoef, &nr);
      continue;
    }
    bool newk = outcoef[k] == EMPTY;
    adddense(k, a * ub[j], outidx, outcoef, &nr);
    if (boundchoice && newk && vbpartner[k] == -1) vbpartner[k] = markof(k);
    adddense(j, -a, outidx, outcoef, &nr);
    vbpartner[j] = markof(k);
  }
  {
    int kept = 0;
    for (int t = 0; t < nr; t++) {
      int j = outidx[t];
      if (std::fabs(outcoef[j]) <= 1e-13) {
        outcoef[j] = EMPTY;
        if (vbpartner[j] <= -2 && -2 - vbpartner[j] == j) vbpartner[j] = -1;
        continue;
      }
      outidx[kept++] = j;
    }
    nr = kept;
  }
  if (nr == 0) {
    restorepartners(n, idx, 0, outidx, vbpartner);
    return;
  }

  // Bound substitution into a front list (from position 0 up) and
  // a back list (from position nr - 1 down).
  int nf = 0, nb = 0;
  double sumsqc = 0.0, actc = 0.0, amax = 0.0, amin = INFINITY;
  double units = 0.0;
  for (int t = 0; t < nr; t++) {
    units += 11.0;
    int j = outidx[t];
    double a = outcoef[j];
    amax = std::fmax(amax, std::fabs(a));
    amin = std::fmin(amin, std::fabs(a));
    int code = 1;
    double xv = xstar[j];
    if (vbpartner[j] <= -2) {
      int p = -2 - vbpartner[j];
      if (p == j) {
        code = 3;
        vbpartner[j] = -1;
      } else {
        code = 2;
        xv = ub[j] * xstar[p] - xstar[j];
      }
    }
    bool lbfin = lb[j] > -inf, ubfin = ub[j] < inf;
    if (!lbfin && !ubfin) {
      addwork(work, units + 3.0 * nr);
      restorepartners(n, idx, nr, outidx, vbpartner);
      clearrow(nr, outidx, outcoef);
      *out = MIR_NOROW;
      return;
    }
    bool useub;
    if (!lbfin) {
      useub = true;
    } else if (!ubfin) {
      useub = false;
    } else if (!boundchoice) {
      useub = 2.0 * xv >= lb[j] + ub[j];
    } else if (code == 3) {
      useub = true;
    } else if (code == 2) {
      useub = false;
    } else {
      useub = boundchoice[j] != -1;
    }
    double ap, xp;
    if (useub) {
      beta -= a * ub[j];
      ap = -a;
      xp = ub[j] - xv;
    } else {
      beta -= a * lb[j];
      ap = a;
      xp = xv - lb[j];
      code = -code;
    }
    int pos;
    if (!isintcol(vtype, j)) {
      if (ap > 0.0) continue;
      sumsqc += ap * ap;
      actc += ap * xp;
      pos = nr - 1 - nb++;
    } else if (xp <= boundtol) {
      pos = nr - 1 - nb++;
    } else {
      pos = nf++;
    }
    eidx[pos] = j;
    ecoef[pos] = ap;
    dist[pos] = xp;
    btype[pos] = code;
  }
  addwork(work, units);
  // The marks are not needed any more: VUB slacks find their binary in the
  // restored partner entries.
  restorepartners(n, idx, nr, outidx, vbpartner);
  clearrow(nr, outidx, outcoef);

  // Screening, then the back list right behind the front list.
  if (nf == 0 || amax > 1e8 || 1e-10 * amax > amin) {
    *out = MIR_NOROW;
    return;
  }
  if (std::fabs(beta) <= 1e-10) {
    *out = MIR_ZERORHS;
    return;
  }
  // The back list sits reversed in [nr - nb, nr): copy the block forward
  // (the target never lies behind the source), then restore row order.
  for (int i = 0; i < nb; i++) {
    int from = nr - nb + i, to = nf + i;
    eidx[to] = eidx[from];
    ecoef[to] = ecoef[from];
    dist[to] = dist[from];
    btype[to] = btype[from];
  }
  for (int lo = nf, hi = nf + nb - 1; lo < hi; lo++, hi--) {
    std::swap(eidx[lo], eidx[hi]);
    std::swap(ecoef[lo], ecoef[hi]);
    std::swap(dist[lo], dist[hi]);
    std::swap(btype[lo], btype[hi]);
  }
  addwork(work, 3.0 * nb);

  // Divisor candidates, divisor choice, complementation.
  int ncand = mircandidates(nf, ecoef, beta, cap, cand, work);
  double best = minefficacy, delta = 0.0;
  if (ncand > 0) mirbestdelta(nf, ecoef, dist, ncand, cand, &best, &delta, work, beta, sumsqc, actc);
  if (delta == 0.0) {
    *out = MIR_NODIVISOR;
    return;
  }
  mircomplement(nf, &beta, eidx, ecoef, dist, lb, ub, btype, sumsqc, actc, delta, inf, &best, work);

  // Rounding and mapping back.
  double f0 = fracpart(beta / delta);
  double rhs = std::floor(beta / delta);
  double norm2 = 0.0, act = 0.0;
  int cnt = 0;
  int ne = nf + nb;
  for (int i = 0; i < ne; i++) {
    int j = eidx[i];
    double q = ecoef[i] / delta;
    double c = isintcol(vtype, j) ? mirintcoef(q, f0) : q / (1.0 - f0);
    if (std::fabs(c) < 1e-10) continue;
    norm2 += c * c;
    switch (btype[i]) {
      case -1:
      case -3:
        rhs += c * lb[j];
        adddense(j, c, outidx, outcoef, &cnt);
        act += c * xstar[j];
        break;
      case 1:
      case 3:
        rhs -= c * ub[j];
        adddense(j, -c, outidx, outcoef, &cnt);
        act -= c * xstar[j];
        break;
      case -2: {
        int k = vbpartner[j];
        rhs += c * lb[j];
        adddense(j, -c, outidx, outcoef, &cnt);
        adddense(k, c * ub[j], outidx, outcoef, &cnt);
        act += c * (ub[j] * xstar[k] - xstar[j]);
        norm2 += c * ub[j] * c * ub[j];
        break;
      }
      default: {  // 2
        int k = vbpartner[j];
        rhs -= c * ub[j];
        adddense(j, c, outidx, outcoef, &cnt);
        adddense(k, -c * ub[j], outidx, outcoef, &cnt);
        act -= c * (ub[j] * xstar[k] - xstar[j]);
        norm2 += c * ub[j] * c * ub[j];
        break;
      }
    }
  }
  addwork(work, 10.0 * ne);

  // Acceptance.
  double eff = (act - rhs) / std::sqrt(norm2 + 1e-13);
  if (cnt > 0 && eff > minefficacy) {
    *out = cnt;
    *outrhs = rhs;
    return;
  }
  clearrow(cnt, outidx, outcoef);
  addwork(work, 2.0 * cnt);
  *out = MIR_WEAK;
}

}  // namespace tvk
