// Size estimation of the general IIS driver. From the outcomes of removal
// tests (w undecided members removed at random: still infeasible, or
// feasible) a maximum-likelihood estimate of the final IIS size K is kept
// up to date, with a simpler rule for the first tests; from an estimate
// follow the removable fraction of the undecided members and the group
// size that removes most per test. Timing windows average the work per
// test over the last tests.
//
// Likelihood model: under hypothesis K the N - K = D members that can go
// are among the U undecided ones, so a test removing w of them stays
// infeasible with probability P3 = C(D, w) / C(U, w).
#include <algorithm>
#include <cmath>
#include <limits>

#include "env/limits.h"
#include "iis/iisgen.h"

namespace tvk {

namespace {

constexpr double INV_TWO_PI = 0.159154943091895;
constexpr double NEG_INF = -std::numeric_limits<double>::infinity();
constexpr int MAX_INTERPOLATIONS = 3;
// From this many records on, the search bracket is kept for the next call.
constexpr int KEEP_BRACKET_RECORDS = 10;

// ln P3 by Stirling's formula; (D - w)! uses 1/(2 pi) in place of 0 so
// that 0! comes out exact.
double logratio(int w, int D, int U) {
  double c = D == w ? INV_TWO_PI : 0.0;
  return (U - w + 0.5) * std::log(double(U - w)) + (D + 0.5) * std::log(double(D)) -
         (U + 0.5) * std::log(double(U)) - (D - w + 0.5) * std::log(D - w + c);
}

// Log-likelihood of one record under hypothesis K; an outcome that K
// rules out gives -inf, a record that says nothing about K gives 0.
double logterm(int K, const IisObs &o) {
  int D = o.N - K;
  if (o.outcome == STATUS_INFEASIBLE) {
    if (o.w == o.U) return 0;
    return D < o.w ? NEG_INF : logratio(o.w, D, o.U);
  }
  if (o.outcome != STATUS_OPTIMAL || D < o.w) return 0;
  if (o.w == o.U) return NEG_INF;
  double p3 = mleratio(o.w, D, o.U);
  return p3 >= 1 ? NEG_INF : std::log1p(-p3);
}

// d/dD of ln P3 (forward difference at D = w), the score's building block.
double dlogratio(int w, int D) {
  if (w < D) return std::log(double(D)) - std::log(double(D - w)) - 0.5 * w / D / (D - w);
  return std::log(D + 1.0);
}

// Derivative in K of logterm.
double scoreterm(int K, const IisObs &o) {
  int D = o.N - K;
  if (o.outcome == STATUS_INFEASIBLE) return -dlogratio(o.w, D);
  if (o.outcome != STATUS_OPTIMAL || D < o.w) return 0;
  double p3 = o.w == o.U ? 1.0 : mleratio(o.w, D, o.U);
  return dlogratio(o.w, D) * p3 / (1 - p3);
}

// Calls f on count records from ring position first on (wrapping).
template <class F> void forrecords(const IisObsRing &r, int32_t first, int32_t count, F f) {
  for (int32_t t = 0; t < count; t++) f(r.rec[(first + t) % r.cap]);
}

// Number of records between positions first and last (wrapping); all
// records for -1, -1.
void rangeof(const IisObsRing &r, int first, int last, int32_t *start, int32_t *count) {
  if (first < 0 || last < 0) {
    *start = 0;
    *count = ringfill(r);
  } else {
    *start = first;
    *count = first <= last ? last - first + 1 : r.cap - first + last + 1;
  }
}

double sumloglik(int K, const IisObsRing &r, int32_t first, int32_t count) {
  double sum = 0;
  forrecords(r, first, count, [&](const IisObs &o) { sum += logterm(K, o); });
  return sum;
}

double sumscore(int K, const IisObsRing &r, int32_t first, int32_t count) {
  double sum = 0;
  forrecords(r, first, count, [&](const IisObs &o) { sum += scoreterm(K, o); });
  return sum;
}

int32_t countinfeasible(const IisObsRing &r, int32_t first, int32_t count) {
  int32_t k = 0;
  forrecords(r, first, count, [&](const IisObs &o) { k += o.outcome == STATUS_INFEASIBLE; });
  return k;
}

// The part of a batch that enters the ring, and the records it overwrites.
struct Update {
  int32_t bfirst = 0, bcount = 0;  // batch positions used
  int32_t ofirst = 0, ocount = 0;  // ring positions overwritten
  bool full = false;               // the batch replaces the whole ring
  int32_t hold = 0;                // records in the ring afterwards
};

Update planupdate(const IisObsRing &ring, const IisObsRing &batch) {
  Update u;
  int32_t fill = ringfill(ring);
  u.bcount = std::min(ringfill(batch), ring.cap);
  if (u.bcount > 0) u.bfirst = ((batch.head - u.bcount + 1) % batch.cap + batch.cap) % batch.cap;
  u.full = u.bcount >= ring.cap;
  u.ocount = u.full ? fill : std::max(0, fill + u.bcount - ring.cap);
  u.ofirst = ring.wrapped ? (ring.head + 1) % ring.cap : 0;
  u.hold = std::min(fill + u.bcount, ring.cap);
  return u;
}

void storebatch(IisObsRing *ring, const IisObsRing &batch, const Update &u) {
  forrecords(batch, u.bfirst, u.bcount, [&](const IisObs &o) {
    ring->head = (ring->head + 1) % ring->cap;
    ring->rec[ring->head] = o;
    if (ring->head == ring->cap - 1) ring->wrapped = 1;
  });
}

// Tightens the state's bounds on the IIS size by the batch's records.
void updatebounds(IisEstimator *st, const IisObsRing &batch, const Update &u) {
  int64_t upper = st->upper < 0 ? INT_INFINITY : st->upper;
  int64_t lower = std::max(st->lower, 0);
  forrecords(batch, u.bfirst, u.bcount, [&](const IisObs &o) {
    if (o.outcome == STATUS_INFEASIBLE) {
      upper = std::min<int64_t>(upper, o.N - o.w);
      lower = std::max<int64_t>(lower, o.N - o.U);
    } else if (o.outcome == STATUS_OPTIMAL) {
      upper = std::min<int64_t>(upper, o.N);
      lower = std::max<int64_t>(lower, int64_t(o.N) - o.U + 1);
    }
  });
  st->upper = int32_t(upper);
  st->lower = int32_t(std::min(lower, upper));
}

// One end of the search bracket with its log-likelihood and score.
struct End {
  int K = -1;
  double l = 0, s = 0;
  bool stale = false;  // l not evaluated at K
};

struct Search {
  const IisObsRing *ring = nullptr;
  int v = 0, b = 0, cap = 0;
  int evals = 0;
  int64_t step = 1;
  End lo, up;

  void full(End &e) const {
    e.l = mleloglik(e.K, ring, -1, -1);
    e.s = mlescore(e.K, ring, -1, -1);
    e.stale = false;
  }
  void scoreonly(End &e) const {
    e.s = mlescore(e.K, ring, -1, -1);
    e.stale = true;
  }
  // Moves end e to K, reusing a known end there.
  void place(End &e, int K) const {
    End old[2] = {lo, up};
    for (const End &o : old) {
      if (o.K == K && !o.stale) {
        e = o;
        return;
      }
    }
    e.K = K;
    full(e);
  }
  bool atbound() const { return (lo.K == v && lo.s < 0) || (up.K == b && up.s > 0); }
};

// The maximiser of the cubic through both ends (values and scores) when it
// is concave over the bracket, else a quadratic step from the end in the
// direction of ascent.
double interpolationpoint(const Search &z) {
  const End &lo = z.lo, &up = z.up;
  double d = up.K - lo.K, dl = up.l - lo.l;
  double P = (lo.s + up.s - 2 * dl / d) / (d * d);
  double a = (up.s - lo.s) / (2 * d) - 1.5 * P * (lo.K + up.K);
  double c0 = lo.s - 3 * P * lo.K * double(lo.K) - 2 * a * lo.K;
  double disc = 4 * a * a - 12 * P * c0;
  bool concave = 6 * P * lo.K + 2 * a <= 0 && 6 * P * up.K + 2 * a <= 0 && disc >= 0;
  if (concave && std::fabs(12 * P * c0) > 1e-8 * 4 * a * a) return (-2 * a - std::sqrt(disc)) / (6 * P);
  if (concave && a != 0) return -c0 / (2 * a);
  bool fromlo = lo.s < 0;
  double start = fromlo ? lo.K : up.K;
  double g = d * (fromlo ? lo.s : up.s);
  double h = fromlo ? dl - g : g - dl;
  double K = h < 0 ? start - 0.5 * g / h * d : start;
  return std::isfinite(K) ? K : start;
}

// One interpolation step; false when the bracket stays as it was.
bool interpolate(Search &z) {
  double Kd = std::clamp(interpolationpoint(z), double(z.v), double(z.b));
  int64_t K = int64_t(std::floor(Kd + 0.5));
  int64_t nlo = K - z.step, nup = K + z.step;
  if (nlo < z.v) nlo = z.v, nup = std::min<int64_t>(z.v + 2 * z.step, z.b);
  if (nup > z.b) nup = z.b, nlo = std::max<int64_t>(z.b - 2 * z.step, z.v);
  if (nlo == z.lo.K && nup == z.up.K) return false;
  End lo, up;
  z.place(lo, int(nlo));
  z.place(up, int(nup));
  z.lo = lo;
  z.up = up;
  return true;
}

// Shifts the bracket by the doubled step toward rising likelihood.
void expand(Search &z) {
  z.step *= 2;
  if (z.lo.s >= 0 && z.up.K < z.b) {
    z.lo = z.up;
    z.up.K = int(std::min<int64_t>(z.up.K + z.step, z.b));
    z.scoreonly(z.up);
  } else if (z.up.s <= 0 && z.lo.K > z.v) {
    z.up = z.lo;
    z.lo.K = int(std::max<int64_t>(z.lo.K - z.step, z.v));
    z.scoreonly(z.lo);
  }
}

void bisect(Search &z) {
  while (z.up.K - z.lo.K > 1 && z.evals < z.cap) {
    End mid;
    mid.K = int((int64_t(z.lo.K) + z.up.K) / 2);
    z.scoreonly(mid);
    z.evals++;
    if (mid.s > 0) z.lo = mid;
    else z.up = mid;
    if (mid.s == 0) return;
  }
}

// Brackets a sign change of the score (interpolation first, then
// expansion), then bisects it.
void search(Search &z) {
  int interpolations = 0;
  bool interpolating = true;
  while (z.lo.s * z.up.s > 0 && z.evals < z.cap) {
    if (z.atbound()) break;
    z.evals++;
    if (interpolating && interpolations < MAX_INTERPOLATIONS && z.up.K > z.lo.K) {
      interpolations++;
      if (!interpolate(z)) interpolating = false;
      continue;
    }
    interpolating = false;
    expand(z);
  }
  if (z.lo.s * z.up.s <= 0) bisect(z);
  if (z.lo.stale) z.full(z.lo);
  if (z.up.stale) z.full(z.up);
}

void clearbracket(IisEstimator *st) {
  st->lo = st->up = -1;
  st->llo = st->lup = st->slo = st->sup = 0;
}

// A stored end brought up to date by the batch and the records it
// overwrites, or placed at K and marked for a full evaluation.
void carryend(End &e, int stored, double l, double s, bool valid, int K, const IisObsRing &ring,
              const IisObsRing &batch, const Update &u) {
  if (!valid) {
    e.K = K;
    e.stale = true;
    return;
  }
  e.K = stored;
  e.l = l + sumloglik(stored, batch, u.bfirst, u.bcount) - sumloglik(stored, ring, u.ofirst, u.ocount);
  e.s = s + sumscore(stored, batch, u.bfirst, u.bcount) - sumscore(stored, ring, u.ofirst, u.ocount);
  e.stale = false;
}

}  // namespace

int32_t ringfill(const IisObsRing &r) { return std::max(r.cap * r.wrapped, r.head + 1); }

double mleratio(int w, int D, int U) {
  if (D < w) return 0;            // fewer removable members than drawn
  if (w == 0 || w == U) return 1;  // nothing drawn, or every undecided one (then D = U)
  return std::exp(logratio(w, D, U));
}

double mleloglik(int K, const IisObsRing *ring, int first, int last) {
  int32_t start, count;
  rangeof(*ring, first, last, &start, &count);
  return sumloglik(K, *ring, start, count);
}

double mlescore(int K, const IisObsRing *ring, int first, int last) {
  int32_t start, count;
  rangeof(*ring, first, last, &start, &count);
  return sumscore(K, *ring, start, count);
}

int mleestimate(IisObsRing *ring, const IisObsRing *batch, IisEstimator *state, int min, int max, int cap, int *guess,
                int *evaluations, int *status) {
  Update u = planupdate(*ring, *batch);
  updatebounds(state, *batch, u);
  int v = min >= 0 ? std::max(state->lower, min) : state->lower;
  int b = max >= 0 ? std::min(max, state->upper) : state->upper;
  int floorv = std::max(v, 0);
  bool lovalid = !u.full && state->lo >= floorv && state->lo <= b;
  bool upvalid = !u.full && state->up >= floorv && state->up <= b;
  if (u.full) state->k3 = 0;
  state->k3 += countinfeasible(*batch, u.bfirst, u.bcount);
  if (!u.full) state->k3 -= countinfeasible(*ring, u.ofirst, u.ocount);
  if (evaluations) *evaluations = 0;
  if (status) *status = STATUS_OPTIMAL;

  if (state->k3 == 0 || state->k3 == u.hold || v >= b) {
    *guess = state->k3 == 0 ? b : v;
    clearbracket(state);
    storebatch(ring, *batch, u);
    return 0;
  }
  Search z;
  z.ring = ring, z.v = v, z.b = b, z.cap = cap;
  carryend(z.lo, state->lo, state->llo, state->slo, lovalid, v, *ring, *batch, u);
  carryend(z.up, state->up, state->lup, state->sup, upvalid, b, *ring, *batch, u);
  storebatch(ring, *batch, u);
  if (z.lo.stale) z.full(z.lo);
  if (z.up.stale) z.full(z.up);
  search(z);

  *guess = z.lo.l <= z.up.l ? z.up.K : z.lo.K;
  if (evaluations) *evaluations = z.evals;
  if (status) *status = z.evals >= cap ? STATUS_ITERATION_LIMIT : STATUS_OPTIMAL;
  if (u.hold >= KEEP_BRACKET_RECORDS) {
    state->lo = z.lo.K, state->up = z.up.K;
    state->llo = z.lo.l, state->lup = z.up.l, state->slo = z.lo.s, state->sup = z.up.s;
  } else {
    clearbracket(state);
  }
  return 0;
}

void heuristicguess(int phase, int *guesses, int min, int max, int refmax, int tests, int feasible, int groupsize) {
  int s = tests - feasible;  // tests that stayed infeasible
  if (tests < 1 || groupsize < 1 || s < 0) return;
  if (max <= 19 || max < refmax / 2) return;
  double t = tests, e = 1.0 / groupsize;
  double pminus = s >= 2 ? std::pow((s - 1) / t, e) : 0.0;
  double p0 = std::pow(s / t, e);
  double pplus = std::pow(std::min(s + 1, tests) / t, e);
  bool steady = (1 - pminus) < 2 * (1 - pplus) || (p0 == 0 && (1 - pminus) < 3 * (1 - pplus));
  if (!steady) return;
  int G = int(std::floor((max - min) * (1 - p0) + min));
  int x = guesses[phase] < 1 ? G : int(std::floor((guesses[phase] + double(G)) / 2));
  if (G < max) x = int(std::floor((x + 5) / 10.0)) * 10;
  guesses[phase] = x;
}

// ccounts and bcounts hold {min, max} of their kind (confirmed and member
// counts, as countiis gives them).
int estimateremovable(const int *ccounts, const int *bcounts, const int *guesses, int phase, int *max, int *min,
                      int *guess, double *f) {
  const int *counts = phase == 0 ? ccounts : bcounts;
  int mn = counts[0], mx = counts[1], G = guesses[phase], U = mx - mn;
  double fr = U > 1 ? double(mx - G) / U : double(mx - G);
  int r;
  if (fr <= 0) {
    fr = 0;
    r = U > 0 && G < 0 ? U / 10 : 0;
  } else if (fr < 1) {
    r = U == 0 ? 0 : int(std::floor(-1 / std::log(fr)));
  } else {
    fr = 1;
    r = U == 0 ? 0 : G < 0 ? U / 10 : U;
  }
  if (max) *max = mx;
  if (min) *min = mn;
  if (guess) *guess = G;
  if (f) *f = fr;
  return r;
}

void updatewindow(IisWindow *window, const double *batch, int batchcount, double *average) {
  IisWindow &w = *window;
  for (int i = std::max(0, batchcount - w.cap); i < batchcount; i++) {
    w.head = (w.head + 1) % w.cap;
    if (w.wrapped) w.sum -= w.rec[w.head];
    w.rec[w.head] = batch[i];
    w.sum += batch[i];
    if (w.head == w.cap - 1) w.wrapped = 1;
  }
  int32_t held = std::max(w.cap * w.wrapped, w.head + 1);
  if (average) *average = held > 0 ? w.sum / held : 0.0;
}

}  // namespace tvk
