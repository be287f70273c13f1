// Probing of binary pairs of the quadratic objective. For a binary x_i in
// no row, the objective changes by
//   delta_i = 0.5 d_i + c_i + sum_k q_ik x_k
// when x_i goes from 0 to 1. Bounding delta_j and delta_w over the box with
// x_w (resp. x_j) and a common neighbour x_k fixed shows, for some pairs,
// that flipping j or w strictly improves every point where they differ (or
// every point where they agree). Then every optimal point has x_w = x_j (or
// x_w = 1 - x_j), and w is substituted out.
//
// The flips behind each record keep every other column where it is, and
// each strictly lowers the objective, so from any feasible point a finite
// run of them reaches one that meets all records of the call at once: the
// records may be applied together. A column that is the image of one
// record is never substituted by another and a substituted column is
// never an image, so no record leans on a column that another removes.
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepquad.h"
#include "presolve/prepsubst.h"
#include "runtime/envbuf.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double EPS = 1e-4;
constexpr double INFBND = 1e30;
constexpr double UNBOUNDED = 1e100;

bool live(const PresolveModel *pm, int j) { return pm->colcnt[j] >= 0 && pm->lb[j] < pm->ub[j]; }

bool isbinary(const PresolveModel *pm, int k) {
  return pm->coltype && pm->coltype[k] != 'C' && pm->lb[k] == 0.0 && pm->ub[k] == 1.0;
}

int products(const PresolveModel *pm, int j) { return pm->qcnt ? pm->qcnt[j] : 0; }

// Binaries in no row whose only nonlinear trace is the objective.
bool candidate(const PresolveModel *pm, int j) {
  return pm->colcnt[j] == 0 && pm->coltype[j] == 'B' && pm->lb[j] == 0.0 && pm->ub[j] == 1.0 &&
         (pm->colflags[j] & ~PCF_QOBJ) == 0 && products(pm, j) >= 2;
}

// Range of q x_k over the bounds of k, added to [*lo, *hi].
void addrange(const PresolveModel *pm, int k, double q, double *lo, double *hi) {
  if (q == 0.0) return;
  double l = pm->lb[k], u = pm->ub[k];
  double atl = l <= -INFBND ? (q > 0 ? -UNBOUNDED : UNBOUNDED) : q * l;
  double atu = u >= INFBND ? (q > 0 ? UNBOUNDED : -UNBOUNDED) : q * u;
  *lo = std::fmax(-UNBOUNDED, *lo + std::fmin(atl, atu));
  *hi = std::fmin(UNBOUNDED, *hi + std::fmax(atl, atu));
}

struct Bounds {
  double lo, hi;
  // The binary neighbour with coefficient q held at a instead of ranging
  // over {0, 1}.
  Bounds at(double q, int a) const {
    Bounds r = *this;
    int minat = q < 0 ? 1 : 0, maxat = q > 0 ? 1 : 0;
    if (minat != a) r.lo += std::fabs(q);
    if (maxat != a) r.hi -= std::fabs(q);
    return r;
  }
  bool falls() const { return hi <= -EPS; }  // going to 1 always gains
  bool rises() const { return lo >= EPS; }   // going to 1 always costs
};

struct Probe {
  Env *env;
  PresolveModel *pm;
  EnvBuf<double> lo, hi, qj;  // qj: row of q_j. over j's products
  EnvBuf<int32_t> target, images;
  EnvBuf<double> scale, shift;
  int nrec = 0;

  void deltarange(int i) {
    double l = 0.5 * pm->qdiag[i] + pm->obj[i], h = l;
    for (int t = pm->qbeg[i]; t < pm->qbeg[i] + pm->qcnt[i]; t++)
      if (pm->qind[t] != i) addrange(pm, pm->qind[t], pm->qval[t], &l, &h);
    lo[i] = l;
    hi[i] = h;
  }
  // Over both values B of x_k: do the columns differ (kind 1) or agree
  // (kind -1) at no optimal point? 0 when neither shows.
  int relation(int j, int w, double qjw, double qjk, double qwk) const {
    Bounds bj{lo[j], hi[j]}, bw{lo[w], hi[w]};
    bool differ = true, agree = true;
    for (int b = 0; b <= 1; b++) {
      Bounds j0 = bj.at(qjw, 0).at(qjk, b), j1 = bj.at(qjw, 1).at(qjk, b);
      Bounds w0 = bw.at(qjw, 0).at(qwk, b), w1 = bw.at(qjw, 1).at(qwk, b);
      differ = differ && (j1.falls() || w0.rises()) && (w1.falls() || j0.rises());  // (0,1), (1,0)
      agree = agree && (w0.falls() || j0.falls()) && (w1.rises() || j1.rises());    // (0,0), (1,1)
    }
    return differ ? 1 : agree ? -1 : 0;
  }
  void record(int j, int w, int kind) {
    if (target[w] >= 0) images[target[w]]--;
    else nrec++;
    target[w] = j;
    scale[w] = kind > 0 ? 1.0 : -1.0;
    shift[w] = kind > 0 ? 0.0 : 1.0;
    images[j]++;
  }
  void pair(int j, int w, double qjw);
};

void Probe::pair(int j, int w, double qjw) {
  for (int t = pm->qbeg[w]; t < pm->qbeg[w] + pm->qcnt[w]; t++) {
    int k = pm->qind[t];
    prepcharge(pm, 1.0);
    if (k == j || k == w || qj[k] == 0.0 || !live(pm, k) || !isbinary(pm, k)) continue;
    // w may take j's image only while neither is tied the other way.
    if (target[j] >= 0 || images[w] > 0) return;
    if (int kind = relation(j, w, qjw, qj[k], pm->qval[t])) {
      record(j, w, kind);
      return;
    }
  }
}

}  // namespace

int prepqobjprobe(Env *env, PresolveModel *pm) {
  if (!pm->qdiag || !pm->qbeg || !pm->qcnt || !pm->coltype || pm->compressed) return 0;
  const int n = pm->ncols;
  bool offdiagonal = false;
  for (int j = 0; j < n && !offdiagonal; j++) offdiagonal = pm->colcnt[j] >= 0 && pm->qcnt[j] > 0;
  if (!offdiagonal) return 0;
  Probe p{env, pm, {}, {}, {}, {}, {}, {}, {}};
  if (!p.lo.make(env, n) || !p.hi.make(env, n) || !p.qj.make(env, n) || !p.target.make(env, n) ||
      !p.images.make(env, n) || !p.scale.make(env, n) || !p.shift.make(env, n))
    return TVK_ERROR_OUT_OF_MEMORY;
  for (int j = 0; j < n; j++) {
    p.target[j] = -1;
    if (live(pm, j)) p.deltarange(j);
  }
  prepcharge(pm, 2.0 * n);
  WorkCounter *wc = pm->workcounter;
  double stop = (wc ? wc->work : 0.0) + 1e6 + 1e4 * n;
  for (int j = 0; j < n && (!wc || wc->work <= stop); j++) {
    if (!live(pm, j) || !candidate(pm, j)) continue;
    int b = pm->qbeg[j], e = b + pm->qcnt[j];
    for (int t = b; t < e; t++) p.qj[pm->qind[t]] += pm->qval[t];
    for (int t = b; t < e && (!wc || wc->work <= stop); t++) {
      int w = pm->qind[t];
      double qjw = p.qj[w];
      prepcharge(pm, 1.0);
      if (w <= j || qjw == 0.0 || !live(pm, w) || !candidate(pm, w)) continue;
      p.pair(j, w, qjw);
    }
    for (int t = b; t < e; t++) p.qj[pm->qind[t]] = 0.0;
  }
  if (p.nrec == 0) return 0;
  int count = 0;
  return prepsubstcols(pm, env, p.target.get(), p.scale.get(), p.shift.get(), 1, &count);
}

}  // namespace tvk
