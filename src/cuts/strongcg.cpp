#include "cuts/strongcg.h"

#include <algorithm>
#include <cmath>

#include "cuts/mir.h"
#include "env/env.h"
#include "env/errors.h"
#include "mip/mipwork.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

constexpr double EPS52 = 0x1p-52;
// Rows of up to this many entries run on stack arrays.
constexpr int LOCAL_ROW = 128;

enum : int32_t { K_LOWER = -1, K_UPPER = 1, K_SLACKLOWER = -2, K_SLACKUPPER = 2 };

inline double frac(double v) { return v - std::floor(v); }

// The working row: entries (front ones first), their bounds, the shifted
// right-hand side and the range of the kept coefficients.
struct Row {
  int32_t *col, *kind;
  double *coef, *dist, *cand;
  double *lo, *up;  // bounds of each entry (the slack's for kinds +-2)
  int cnt = 0, front = 0;
  double b = 0.0;
};

// The efficacy V^2 / N of lambda and f0 over the front entries, with V.
double efficacy(const Row &r, double lambda, double f0, double *viol) {
  double v = 0.0, norm = 0.0;
  for (int t = 0; t < r.front; t++) {
    double c = scgcoef(lambda * r.coef[t], f0);
    v += c * r.dist[t];
    norm += c * c;
  }
  v -= scgcoef(lambda * r.b, f0);
  *viol = v;
  return v * v / std::max(1.0, norm);
}

// Sorts descending and keeps the values that lie below their predecessor
// by more than 1e-10; returns the new count.
int distinctdesc(double *v, int n) {
  sortdbl(n, v);
  std::reverse(v, v + n);
  int k = 0;
  for (int t = 0; t < n; t++)
    if (k == 0 || v[t] < v[k - 1] - 1e-10) v[k++] = v[t];
  return k;
}

// The divisors of the search (step: candidate list, extension, filter,
// subsampling); returns their count, 0 when none is left.
int candidates(Row &r, int ncols, double *wk) {
  int h = r.front;
  int e = 0;
  for (int t = 0; t < std::min(h, ncols); t++) r.cand[e++] = std::fabs(r.coef[t]);
  e = distinctdesc(r.cand, e);
  int q = std::min(ncols / std::max(e, 1), 6);
  int total = e;
  if (q >= 2) {
    static const double div[5] = {2, 3, 4, 5, 8};
    for (int t = 0; t < e; t++)
      for (int d = 0; d < q - 1; d++) r.cand[total++] = r.cand[t] / div[d];
  }
  *wk += 2.0 * total;
  sortdbl(total, r.cand);
  std::reverse(r.cand, r.cand + total);
  int first = 0, last = total;
  while (first < last && r.cand[first] >= 1e5) first++;
  while (last > first && r.cand[last - 1] <= 0.001) last--;
  if (first == last) return 0;
  int k = 0;
  for (int t = first; t < last; t++)
    if (k == 0 || r.cand[t] < r.cand[k - 1] - 1e-10) r.cand[k++] = r.cand[t];
  if (h > 0 && k > 10000 / h) {
    double step = static_cast<double>(h) * k / 10000.0;
    int kept = 0;
    for (double s = 0.0; s < k; s += step) r.cand[kept++] = r.cand[static_cast<int>(s)];
    k = kept;
  }
  *wk += 2.0 * k;
  return k;
}

}  // namespace

double scgcoef(double v, double f0) {
  double f = v - std::floor(v + EPS52);
  if (f <= f0 + EPS52) return v - f;
  double k = std::floor(1.0 / f0);
  double p = k + 1.0;
  double h = 1.0 / (0.0125 * p) - 1.0;
  double e = std::floor(k * (f - f0) / (1.0 - f0));
  double g = (f - (e + 1.0) / p) / f0;
  if (e == std::floor((f - f0) * p / (1.0 - f0))) {
    double t = ((1.0 - f0) * e / k + f0 - f) * h / f0 + 1.0 - e / k;
    return v - f0 * std::max(g, t);
  }
  double t = ((1.0 - f0) * (e + 1.0) / k + f0 - f) * h / f0 + (k - e - 1.0) / k;
  return v - f0 * std::min(g, t);
}

int genstrongcgcut(MipWork *mip, const int32_t *flags, int n, const int32_t *ind, const double *dense,
                   const double *lb, const double *ub, const double *x, double rhs, double minefficacy,
                   double inttol, const int32_t *vub, int ncols, const StrongCgWork *work, int *outcnt,
                   double *outrhs, int32_t *outind, double *outdense, WorkCounter *counter) {
  *outcnt = 0;
  *outrhs = 0.0;
  if (n <= 0) return 0;
  Env *env = mipenv(mip);
  const double inf = env->TORV_PAR_INFBOUND;
  // Each entry may bring its VUB partner: twice the entries at most.
  const size_t cap = 2 * static_cast<size_t>(n) + 2;
  constexpr size_t LC = 2 * LOCAL_ROW + 2;
  int32_t li[3 * LC];
  double ld[6 * LC + 6 * LC];
  StrongCgWork W;
  double *block = nullptr;
  if (work) {
    W = *work;
  } else {
    int32_t *ib = li;
    double *db = ld;
    if (n > LOCAL_ROW) {
      block = envalloc<double>(env, 12 * cap + (3 * cap + 1) / 2 + 1);
      if (!block) return TVK_ERROR_OUT_OF_MEMORY;
      db = block;
      ib = reinterpret_cast<int32_t *>(db + 12 * cap);
    }
    size_t c = n > LOCAL_ROW ? cap : LC;
    W = {ib, ib + c, ib + 2 * c, db, db + c, db + 2 * c, db + 3 * c, db + 4 * c, db + 5 * c};
  }
  struct Free {
    Env *env;
    double *b;
    ~Free() {
      if (b) envfreep(env, &b);
    }
  } guard{env, block};
  Row r;
  r.col = W.col;
  r.kind = W.kind;
  r.coef = W.coef;
  r.dist = W.dist;
  r.cand = W.cand;
  r.lo = W.lo;
  r.up = W.up;
  double wk = 0.0;
  auto charge = [&] {
    if (counter) counter->work += wk;
  };

  // Bound substitution: plain entries merge in outdense (empty again
  // below); a VUB slack, keyed by its own column, is listed as -j - 1.
  double b = rhs;
  int cnt = 0;
  for (int t = 0; t < n; t++) {
    int j = ind[t];
    double a = dense[j];
    wk += 9;
    if (flags[j] & MIRF_FIXED) {
      b -= a * lb[j];
      continue;
    }
    int y = vub ? vub[j] : -1;
    if (y >= 0 && 2.0 * x[j] > ub[j] * x[y]) {
      W.incol[cnt] = -j - 1;
      W.incoef[cnt++] = -a;
      a *= ub[j];
      j = y;
    }
    if (outdense[j] == MIR_EMPTY) {
      W.incol[cnt++] = j;
      outdense[j] = a;
    } else {
      outdense[j] += a;
    }
  }
  for (int t = 0; t < cnt; t++)
    if (W.incol[t] >= 0) {
      W.incoef[t] = outdense[W.incol[t]];
      outdense[W.incol[t]] = MIR_EMPTY;
    }

  // Placing: continuous columns bounded away, the others measured from the
  // nearer bound. Entries at a distance beyond inttol go in front, so a
  // first pass counts them and a second writes every entry to its place.
  int kept = 0, front = 0;
  double amin = 1e100, amax = 0.0;
  bool ok = true;
  for (int pass = 0; pass < 2 && ok; pass++) {
    int pf = 0, pb = front;
    for (int t = 0; t < cnt && ok; t++) {
      if (pass == 0) wk += 10;
      bool slack = W.incol[t] < 0;
      int j = slack ? -W.incol[t] - 1 : W.incol[t];
      double a = W.incoef[t];
      if (std::fabs(a) < 1e-10) continue;
      double lo = lb[j], up = ub[j], hval = x[j];
      // A slack u y - x of a VUB is integral only when x is and u is whole.
      bool cont = (flags[j] & MIRF_CONT) || !(flags[j] & (MIRF_BIN | MIRF_INT));
      if (slack) {
        lo = 0.0;
        up = ub[j] - lb[j];
        hval = ub[j] * x[vub[j]] - x[j];
        cont = cont || std::fabs(ub[j] - std::round(ub[j])) > 1e-9;
      }
      bool finlo = lo > -inf, finup = up < inf;
      if (!finlo && !finup) {
        ok = false;
        break;
      }
      if (cont) {
        if (a > 0 && finlo) b -= pass == 0 ? a * lo : 0.0;
        else if (a < 0 && finup) b -= pass == 0 ? a * up : 0.0;
        else ok = false;
        continue;
      }
      bool fromlo = finlo && (!finup || 2.0 * hval < lo + up);
      double d = fromlo ? hval - lo : up - hval;
      if (pass == 0) {
        b -= fromlo ? a * lo : a * up;
        amin = std::min(amin, std::fabs(a));
        amax = std::max(amax, std::fabs(a));
        kept++;
        if (d > inttol) front++;
        continue;
      }
      int p = d > inttol ? pf++ : pb++;
      r.col[p] = j;
      r.kind[p] = fromlo ? (slack ? K_SLACKLOWER : K_LOWER) : (slack ? K_SLACKUPPER : K_UPPER);
      r.coef[p] = fromlo ? a : -a;
      r.dist[p] = d;
      r.lo[p] = lo;
      r.up[p] = up;
    }
    if (pass == 0 && (kept == 0 || amax > 1e8 || amax > 8192.0 * amin)) ok = false;
  }
  if (!ok) {
    charge();
    return 0;
  }
  r.front = front;
  r.cnt = kept;
  r.b = b;
  const int h = r.front;

  // Multiplier search over the divisors.
  int ncand = h > 0 ? candidates(r, ncols, &wk) : 0;
  double best = minefficacy * minefficacy, lambda = 0.0, f0 = 0.0;
  for (int c = 0; c < ncand; c++) {
    double delta = r.cand[c];
    double fb = frac(b / delta);
    wk += 1;
    if (fb < 0.069 || fb > 0.925) continue;
    wk += 2.0 * h * std::floor(0.925 / fb);
    for (int i = 1; i * fb < 0.925; i++) {
      double lam = i / delta, f = i * fb, v = 0.0;
      double eff = efficacy(r, lam, f, &v);
      if (v > 0 && eff > best + 1e-6) {
        best = eff;
        lambda = lam;
        f0 = f;
      }
    }
  }
  if (lambda == 0.0) {
    charge();
    return 0;
  }

  // Complementing single front entries where it raises the efficacy.
  wk += 2.0 * h * h;
  for (int t = 0; t < h; t++) {
    if (!(r.lo[t] > -inf && r.up[t] < inf)) continue;
    double width = r.up[t] - r.lo[t];
    double a = r.coef[t];
    r.kind[t] = -r.kind[t];
    r.coef[t] = -a;
    r.dist[t] = width - r.dist[t];
    r.b -= a * width;
    double f = frac(lambda * r.b), v = 0.0;
    double eff = f <= 1.0 / 14.0 || f > 11.0 / 12.0 ? 0.0 : efficacy(r, lambda, f, &v);
    if (f <= 1.0 / 14.0 || f > 11.0 / 12.0 || v <= 0 || eff <= best) {
      r.kind[t] = -r.kind[t];
      r.coef[t] = a;
      r.dist[t] = width - r.dist[t];
      r.b += a * width;
    } else {
      best = eff;
      f0 = f;
    }
  }

  // The cut over the row's own columns.
  double crhs = scgcoef(lambda * r.b, f0), norm = 0.0;
  int oc = 0;
  auto put = [&](int j, double v) {
    if (outdense[j] == MIR_EMPTY) {
      outind[oc++] = j;
      outdense[j] = v;
    } else {
      outdense[j] += v;
    }
  };
  for (int t = 0; t < r.cnt; t++) {
    wk += 4;
    double L = scgcoef(lambda * r.coef[t], f0);
    if (std::fabs(L) < 1e-10) continue;
    norm += L * L;
    int j = r.col[t];
    switch (r.kind[t]) {
      case K_LOWER:
        put(j, L);
        crhs += L * r.lo[t];
        break;
      case K_UPPER:
        put(j, -L);
        crhs -= L * r.up[t];
        break;
      case K_SLACKLOWER:
        put(vub[j], L * ub[j]);
        put(j, -L);
        crhs += L * r.lo[t];
        break;
      default:
        put(vub[j], -L * ub[j]);
        put(j, L);
        crhs -= L * r.up[t];
        break;
    }
  }
  double act = 0.0;
  for (int t = 0; t < oc; t++) act += outdense[outind[t]] * x[outind[t]];
  wk += 2.0 * oc;
  double viol = act - crhs;
  if (oc > 0 && viol > 0 && viol * viol > minefficacy * minefficacy * std::max(1.0, norm)) {
    *outcnt = oc;
    *outrhs = crhs;
  } else {
    for (int t = 0; t < oc; t++) outdense[outind[t]] = MIR_EMPTY;
  }
  charge();
  return 0;
}

}  // namespace tvk
