// The lifted flow cover cut of one base inequality read as a single-node
// flow set: binary and VUB columns are arcs switched by a binary, every
// other column sits at a bound; a greedy cover, the simple generalised flow
// cover inequality and superadditive lifting of the remaining arcs.
#include <cmath>

#include "cuts/onerow.h"
#include "runtime/sort.h"

namespace tvk {

namespace {

constexpr double EMPTY = 1e-200;

inline void addwork(double *work, double units) {
  if (work) *work += units;
}

inline bool isinflow(int f) { return (f & (FC_BININ | FC_VUBIN)) != 0; }
inline bool isoutflow(int f) { return (f & (FC_BINOUT | FC_VUBOUT)) != 0; }
inline bool isbinarc(int f) { return (f & (FC_BININ | FC_BINOUT)) != 0; }

// The smallest l in [0, m-1] with psum[l] >= u (m - 1 when there is none).
int firstatleast(int m, const double *psum, double u) {
  int lo = 0, hi = m - 1;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (psum[mid] >= u)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

}  // namespace

void flowcovlift(int m, const double *psum, double *phi, double u, double s, double lambda) {
  double plast = psum[m - 1];
  if (u > s) {
    *phi = plast - s - m * lambda;
  } else if (u > plast - lambda) {
    *phi = plast - u - m * lambda;
  } else {
    int l = firstatleast(m, psum, u);
    *phi = u > psum[l] - lambda ? psum[l] - u - (l + 1) * lambda : -l * lambda;
  }
}

void genflowcovercut(int n, int *idx, const double *coef, const double *lb, const double *ub, const double *xstar,
                     double *yflow, double *xbin, double *key, double b, double inf, double tau, double eps,
                     const char *vtype, const int *vbpartner, int *flags, double *cap, double *rho, double *sigma,
                     double *large, int *outcnt, double *outrhs, int *outidx, double *outcoef, double *work) {
  *outcnt = 0;
  const double rinf = (1.0 - tau) * inf;

  // Arcs first, every other column moved to a bound at the end.
  int lo = 0, hi = n, nfrac = 0;
  addwork(work, 8.0 * n);
  while (lo < hi) {
    int j = idx[lo];
    double a = coef[j];
    int k = vbpartner[j];
    if (vtype[j] == 'B') {
      flags[lo] = a > 0 ? FC_BININ : FC_BINOUT;
      cap[lo] = std::fabs(a);
      xbin[lo] = xstar[j];
      yflow[lo] = cap[lo] * xstar[j];
    } else if (k >= 0) {
      flags[lo] = a > 0 ? FC_VUBIN : FC_VUBOUT;
      cap[lo] = ub[j] >= inf ? inf : std::fabs(a) * ub[j];
      xbin[lo] = xstar[k];
      yflow[lo] = std::fabs(a) * xstar[j];
    } else {
      hi--;
      idx[lo] = idx[hi];
      idx[hi] = j;
      bool lbfin = lb[j] > -inf, ubfin = ub[j] < inf;
      if (!lbfin && !ubfin) return;
      bool useub = lbfin && ubfin ? 2.0 * xstar[j] > lb[j] + ub[j] : ubfin;
      flags[hi] = useub ? FC_ATUB : FC_ATLB;
      b -= a * (useub ? ub[j] : lb[j]);
      continue;
    }
    double xb = xbin[lo];
    if (xb - std::floor(xb + tau) > tau) nfrac++;
    lo++;
  }
  const int na = lo;
  if (na == 0 || nfrac == 0) return;

  // The first cover candidates.
  double h = b, s = 0.0;
  for (int i = 0; i < na; i++) {
    int f = flags[i];
    double u = cap[i], y = yflow[i], x = xbin[i];
    key[i] = inf;
    if (isinflow(f)) {
      if (y > tau && u < rinf) {
        key[i] = (1.0 - x) / u;
        if (y > u * x - tau) {
          f |= FC_CAND;
          s += u;
        } else {
          f |= FC_BELOW;
        }
      }
    } else if (u < rinf) {
      h += u;
      if (y < u) {
        f |= FC_CAND;
        key[i] = x / u;
        s += u;
      }
    } else {
      f |= FC_COVER;
    }
    flags[i] = f;
  }
  addwork(work, 6.0 * na);
  const double hh = h + tau;

  // Inflows below their bound, smallest gap first, until the
  // candidates can cover. rho and outidx serve as sort scratch.
  if (s < hh) {
    int nb = 0;
    for (int i = 0; i < na; i++)
      if (flags[i] & FC_BELOW) {
        rho[nb] = -(cap[i] * xbin[i] - yflow[i]);
        outidx[nb++] = i;
      }
    sortdblintdesc(nb, rho, outidx);
    addwork(work, 6.0 * na);
    for (int t = 0; t < nb && s < hh; t++) {
      if (-rho[t] > rinf) return;
      int i = outidx[t];
      flags[i] |= FC_CAND;
      s += cap[i];
      addwork(work, 4.0);
    }
  }

  // The cover: candidates with a small key, then the others by key.
  double w = 0.0;
  for (int i = 0; i < na; i++)
    if ((flags[i] & FC_CAND) && key[i] < tau) {
      flags[i] |= FC_COVER;
      w += cap[i];
    }
  addwork(work, 3.0 * na);
  if (w < hh) {
    int nc = 0;
    for (int i = 0; i < na; i++)
      if ((flags[i] & FC_CAND) && !(flags[i] & FC_COVER)) {
        rho[nc] = -key[i];
        outidx[nc++] = i;
      }
    sortdblintdesc(nc, rho, outidx);
    addwork(work, 4.0 * na);
    for (int t = 0; t < nc && w < hh; t++) {
      int i = outidx[t];
      flags[i] |= FC_COVER;
      w += cap[i];
      addwork(work, 3.0);
    }
  }
  if (w < hh) return;

  // Drop members the cover does not need, large keys first.
  for (int sweep = 0; sweep < 2; sweep++) {
    for (int i = 0; i < na; i++) {
      if (!(flags[i] & FC_COVER)) continue;
      if ((key[i] > tau) != (sweep == 0)) continue;
      if (w - cap[i] > hh) {
        flags[i] &= ~FC_COVER;
        w -= cap[i];
      }
    }
    addwork(work, 3.0 * na);
  }

  // Outflows outside the chosen set form C-.
  for (int i = 0; i < na; i++)
    if (isoutflow(flags[i])) flags[i] ^= FC_COVER;
  addwork(work, na);
  const double lambda = w - h;

  // The simple generalised flow cover inequality.
  double bc = b, v = 0.0, sbound = 0.0;
  int m = 0;
  for (int i = 0; i < na; i++) {
    int f = flags[i];
    double u = cap[i];
    rho[i] = 0.0;
    sigma[i] = 0.0;
    if (isinflow(f)) {
      if (f & FC_COVER) {
        rho[i] = 1.0;
        if (u > lambda + 1e-10) {
          sigma[i] = lambda - u;
          v += lambda - u;
          large[m++] = u;
        }
      }
    } else if (f & FC_COVER) {
      bc += u;
    } else {
      sbound += u;
      // An outflow of unbounded capacity keeps its flow term: its capacity
      // cannot enter the lifting function.
      if (u > lambda && u < rinf && yflow[i] >= lambda * xbin[i]) {
        sigma[i] = -lambda;
        large[m++] = u;
      } else {
        rho[i] = -1.0;
      }
    }
  }
  v += bc;
  addwork(work, 5.0 * na);
  if (m == 0) return;

  // Lifting of C- and of the inflows outside the cover.
  sortdbldesc(m, large);
  for (int t = 1; t < m; t++) large[t] += large[t - 1];
  addwork(work, m - 1 + 8.0 * na);
  const double *psum = large;
  const double plast = psum[m - 1];
  sbound += bc;
  for (int i = 0; i < na; i++) {
    int f = flags[i];
    double u = cap[i];
    if (isoutflow(f)) {
      if (!(f & FC_COVER)) continue;
      double phi;
      flowcovlift(m, psum, &phi, u, sbound, lambda);
      if (phi > -tau) {
        sigma[i] = 0.0;
      } else {
        sigma[i] = phi;
        v += phi;
      }
    } else if (!(f & FC_COVER)) {
      if (f & FC_VUBIN) {
        if (u > plast - lambda + tau) {
          if (u < sbound && yflow[i] > (plast - m * lambda) * xbin[i]) {
            rho[i] = 1.0;
            sigma[i] = m * lambda - plast;
          }
        } else {
          int l = firstatleast(m, psum, u);
          if (u > psum[l] - lambda && yflow[i] > psum[l] - (l + 1) * lambda) {
            rho[i] = 1.0;
            sigma[i] = (l + 1) * lambda - psum[l];
          }
        }
      } else {
        double phi;
        flowcovlift(m, psum, &phi, u, sbound, lambda);
        sigma[i] = -phi;
      }
    }
  }

  // Violation at the point, with the moved columns; key holds the
  // coefficient of each moved column in its shifted form.
  double viol = -v;
  for (int i = 0; i < na; i++) viol += yflow[i] * rho[i] + xbin[i] * sigma[i];
  for (int i = na; i < n; i++) {
    int j = idx[i];
    bool atub = (flags[i] & FC_ATUB) != 0;
    double ap = atub ? -coef[j] : coef[j];
    double xp = atub ? ub[j] - xstar[j] : xstar[j] - lb[j];
    double r = 0.0;
    if (ap <= 0.0) {
      r = ap;
    } else if (vtype[j] == 'I') {
      flowcovlift(m, psum, &r, ap, sbound, lambda);
    }
    key[i] = r;
    viol += r * xp;
  }
  addwork(work, 4.0 * na + 10.0 * (n - na));
  if (viol < eps) return;

  // The cut in the row's own columns.
  int cnt = 0;
  for (int i = 0; i < na; i++) {
    double r = rho[i], sg = sigma[i];
    if (std::fabs(r) < 1e-10 && std::fabs(sg) < 1e-10) continue;
    int j = idx[i];
    double a = std::fabs(coef[j]);
    if (isbinarc(flags[i])) {
      adddense(j, a * r + sg, outidx, outcoef, &cnt);
    } else {
      if (std::fabs(a * r) > 1e-10) adddense(j, a * r, outidx, outcoef, &cnt);
      if (std::fabs(sg) > 1e-10) adddense(vbpartner[j], sg, outidx, outcoef, &cnt);
    }
  }
  for (int i = na; i < n; i++) {
    double r = key[i];
    if (std::fabs(r) < 1e-10) continue;
    int j = idx[i];
    if (flags[i] & FC_ATUB) {
      adddense(j, -r, outidx, outcoef, &cnt);
      v -= r * ub[j];
    } else {
      adddense(j, r, outidx, outcoef, &cnt);
      v += r * lb[j];
    }
  }
  addwork(work, 8.0 * na + 6.0 * (n - na));

  // Efficacy.
  double act = 0.0, norm2 = 0.0;
  for (int t = 0; t < cnt; t++) {
    double c = outcoef[outidx[t]];
    act += c * xstar[outidx[t]];
    norm2 += c * c;
  }
  double eff = (act - v) / std::sqrt(norm2 + 1e-13);
  if (!(eff >= eps)) {
    for (int t = 0; t < cnt; t++) outcoef[outidx[t]] = EMPTY;
    addwork(work, 2.0 * cnt);
    return;
  }
  addwork(work, 4.0 * cnt);
  *outcnt = cnt;
  *outrhs = v;
}

}  // namespace tvk
