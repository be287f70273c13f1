// The closed-form solve of a continuous model of one special shape:
// minimise a positive linear cost over nonnegative columns subject to one
// linear <= row with nonnegative coefficients and quadratic constraints
// x y >= r, each over its own pair of columns, at most one of the two in
// the row. Such models come from resource allocation with costs inversely
// proportional to the resource. With y = r / x each pair in the row costs
// c x + k / x (k = c_y r), and the row's multiplier lambda gives
// x = sqrt(k / (c + lambda a)); a Newton iteration on lambda finds the
// multiplier that makes the row hold. Every column is then fixed at its
// optimal value and the row and the quadratic constraints go, so that the
// solver receives an empty model.
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/presolvequad.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// Costs, weights and coefficients below this make the closed form unsafe.
constexpr double TINY = 1e-13;
constexpr int NEWTONSTEPS = 200;
// Pairing marks: an unpaired column, and the second column of a pair.
constexpr int32_t UNPAIRED = -1, PARTNER = -2;

// The row entries and the solve data of the pairs in the row.
struct RowSolve {
  int count = 0;  // row entries
  int32_t *col = nullptr;
  double *coef = nullptr;
  int npair = 0;  // pairs in the row
  double *c = nullptr, *k = nullptr, *a = nullptr, *x = nullptr;
  int32_t *idx = nullptr;
};

struct Hyperbolic {
  Env *env;
  PresolveModel *pm;
  int row = -1;
  int32_t *partner = nullptr;  // per column: the pair's y for its x, PARTNER for y, else UNPAIRED
  double *rval = nullptr;      // per column x of a pair: its product bound r
  char *done = nullptr;        // per column x of a pair: the pair is fixed
  RowSolve rs;

  explicit Hyperbolic(Env *e, PresolveModel *p) : env(e), pm(p) {}
  ~Hyperbolic() {
    envfreep(env, &partner);
    envfreep(env, &rval);
    envfreep(env, &done);
    envfreep(env, &rs.col);
    envfreep(env, &rs.coef);
    envfreep(env, &rs.c);
    envfreep(env, &rs.k);
    envfreep(env, &rs.a);
    envfreep(env, &rs.x);
    envfreep(env, &rs.idx);
  }

  bool live(int j) const { return pm->colcnt[j] >= 0; }
  bool inrow(int j) const { return pm->colcnt[j] > 0; }

  // ---- Shape tests (nothing changes) ----------------------------------------

  bool findrow() {
    for (int r = 0; r < pm->nrows && row < 0; r++)
      if (pm->rowcnt[r] > 0) row = r;
    prepcharge(pm, 1.0 * pm->nrows);
    return row >= 0 && pm->rhs[row] >= 0 && pm->sense[row] != '=';
  }

  // Positive costs, no membership but the quadratic constraints, bounds
  // [0, infinity).
  bool columnsfit() const {
    const double inf = env->TORV_PAR_INFBOUND;
    prepcharge(pm, 4.0 * pm->ncols);
    for (int j = 0; j < pm->ncols; j++) {
      if (!live(j)) continue;
      if (pm->obj[j] < 1e-10 || (pm->colflags[j] & ~(PCF_QCQUAD | PCF_QCLIN)) || std::fabs(pm->lb[j]) > 1e-10 ||
          pm->ub[j] < inf)
        return false;
    }
    return true;
  }

  // Every constraint with a term is q x_a x_b <= s with q < 0, s <= 0 over
  // two columns of no other pair, at most one of them in the row.
  bool pairsfit() {
    for (int t = 0; t < pm->nqc; t++) {
      if (pm->qclinend[t] != pm->qclinbeg[t]) return false;
      int nq = pm->qcqend[t] - pm->qcqbeg[t];
      if (nq == 0) continue;
      if (nq != 1) return false;
      int p = pm->qcqbeg[t], xa = pm->qcqrow[p], xb = pm->qcqcol[p];
      double q = pm->qcqval[p], s = pm->qcrhs[t];
      if (xa == xb || q > -1e-10 || s > 0 || !live(xa) || !live(xb)) return false;
      if (partner[xa] != UNPAIRED || partner[xb] != UNPAIRED) return false;
      if (inrow(xa) && inrow(xb)) return false;
      int x = inrow(xb) ? xb : xa, y = x == xa ? xb : xa;
      if (pm->colcnt[x] > 1) return false;
      partner[x] = y;
      partner[y] = PARTNER;
      rval[x] = s / q;
    }
    prepcharge(pm, 4.0 * pm->nqc);
    return true;
  }

  bool collectrow() {
    int cap = pm->rowcnt[row];
    rs.col = envalloc<int32_t>(env, static_cast<size_t>(cap));
    rs.coef = envalloc<double>(env, static_cast<size_t>(cap));
    if (!rs.col || !rs.coef) return false;
    auto add = [&](int j, double v) {
      if (rs.count < cap) {
        rs.col[rs.count] = j;
        rs.coef[rs.count++] = v;
      }
    };
    if (pm->compressed) {
      prepeachlivearr(pm, row, add);
    } else {
      for (const PresolveNz *z = pm->rowhead[row]; z; z = z->nextinrow)
        if (z->col >= 0) add(z->col, z->value);
    }
    prepcharge(pm, 2.0 * rs.count);
    return true;
  }

  bool coefsfit() const {
    for (int t = 0; t < rs.count; t++)
      if (rs.coef[t] < 0) return false;
    return true;
  }

  // ---- Fixes ---------------------------------------------------------------

  int fix(int j, double v) {
    const double inf = env->TORV_PAR_INFBOUND;
    // The column lives nowhere but in constraints this step removes, so
    // its fixing is recorded and it leaves the model.
    pm->colflags[j] = 0;
    return pm->compressed ? prepfixcolarr(env, pm, j, 1, v, inf) : prepfixcol(env, pm, j, 1, v, inf);
  }

  // A pair at x = v. With a product bound of (nearly) zero both columns go
  // to 0: the constraint holds there and the costs are positive.
  int fixpair(int x, double v) {
    int y = partner[x];
    double r = rval[x];
    bool zero = r <= TINY;
    if (int rc = fix(x, zero ? 0.0 : v)) return rc;
    if (int rc = fix(y, zero ? 0.0 : r / v)) return rc;
    done[x] = 1;
    return 0;
  }

  // The minimiser of c_x x + c_y y subject to x y >= r.
  int fixalonepair(int x) {
    int y = partner[x];
    double r = rval[x];
    if (r <= TINY) return fixpair(x, 0.0);
    return fixpair(x, std::sqrt(pm->obj[y] * r / pm->obj[x]));
  }

  int outsiderow() {
    for (int j = 0; j < pm->ncols; j++) {
      if (!live(j) || inrow(j) || partner[j] == PARTNER) continue;
      int rc = partner[j] == UNPAIRED ? fix(j, pm->lb[j]) : fixalonepair(j);
      if (rc) return rc;
    }
    prepcharge(pm, 2.0 * pm->ncols);
    return 0;
  }

  // Unpaired row columns go to 0; the pairs in the row are listed for the
  // solve.
  int splitrow() {
    int cap = rs.count;
    size_t sz = static_cast<size_t>(cap > 0 ? cap : 1);
    rs.c = envalloc<double>(env, sz);
    rs.k = envalloc<double>(env, sz);
    rs.a = envalloc<double>(env, sz);
    rs.x = envalloc<double>(env, sz);
    rs.idx = envalloc<int32_t>(env, sz);
    if (!rs.c || !rs.k || !rs.a || !rs.x || !rs.idx) return 10001;
    for (int t = 0; t < rs.count; t++) {
      int j = rs.col[t];
      int rc = 0;
      if (partner[j] == UNPAIRED) rc = fix(j, 0.0);
      else if (rval[j] <= TINY) rc = fixpair(j, 0.0);
      else {
        int i = rs.npair++;
        rs.c[i] = pm->obj[j];
        rs.k[i] = pm->obj[partner[j]] * rval[j];
        rs.a[i] = rs.coef[t];
        rs.idx[i] = j;
      }
      if (rc) return rc;
    }
    prepcharge(pm, 4.0 * rs.count);
    return 0;
  }

  // ---- The solve -------------------------------------------------------------

  double rowgap(double b) const {
    double g = -b;
    for (int i = 0; i < rs.npair; i++) g += rs.a[i] * rs.x[i];
    return g;
  }

  // True when x holds the optimum of the pairs in the row.
  bool solve() {
    const double tol = env->FeasibilityTol, b = pm->rhs[row];
    for (int i = 0; i < rs.npair; i++) {
      if (rs.c[i] < TINY || rs.k[i] < TINY || rs.a[i] < TINY) return false;
      rs.x[i] = std::sqrt(rs.k[i] / rs.c[i]);
    }
    double g = rowgap(b), lambda = 0;
    prepcharge(pm, 3.0 * rs.npair);
    // g falls and is convex in lambda: from g > 0 the steps rise
    // monotonically to the multiplier that makes the row hold.
    for (int it = 0; g >= tol; it++) {
      if (it == NEWTONSTEPS) return false;
      double z = 0;
      for (int i = 0; i < rs.npair; i++) z -= 0.5 * rs.a[i] * rs.a[i] * rs.x[i] * rs.x[i] * rs.x[i] / rs.k[i];
      lambda -= g / z;
      for (int i = 0; i < rs.npair; i++) rs.x[i] = std::sqrt(rs.k[i] / (rs.c[i] + lambda * rs.a[i]));
      g = rowgap(b);
      prepcharge(pm, 8.0 * rs.npair);
    }
    return true;
  }

  void settle(bool all) {
    for (int t = 0; t < pm->nqc; t++) {
      if (pm->qcqend[t] == pm->qcqbeg[t]) continue;
      if (all || done[pm->qcqrow[pm->qcqbeg[t]]] || done[pm->qcqcol[pm->qcqbeg[t]]]) prepqcsettle(pm, t);
    }
    prepcharge(pm, 2.0 * pm->nqc);
  }

  int finish() {
    for (int i = 0; i < rs.npair; i++)
      if (int rc = fixpair(rs.idx[i], rs.x[i])) return rc;
    // Every entry left with its column; the empty row goes.
    pm->rowcnt[row] = -1;
    pm->nrowsdel++;
    settle(true);
    return 0;
  }

  int run() {
    if (!findrow()) return 0;
    if (!columnsfit()) return 0;
    const size_t n = static_cast<size_t>(pm->ncols > 0 ? pm->ncols : 1);
    partner = envalloc<int32_t>(env, n);
    rval = envzalloc<double>(env, n);
    done = envzalloc<char>(env, n);
    if (!partner || !rval || !done) return 10001;
    for (int j = 0; j < pm->ncols; j++) partner[j] = UNPAIRED;
    if (!pairsfit()) return 0;
    if (!collectrow()) return 10001;
    if (!coefsfit()) return 0;
    if (int rc = outsiderow()) return rc;
    if (int rc = splitrow()) return rc;
    if (solve()) return finish();
    // The row stays for the solver with its pairs; the pairs already fixed
    // take their constraints with them.
    settle(false);
    return 0;
  }
};

}  // namespace

int prepqchyperbolic(Env *env, PresolveModel *pm) {
  Hyperbolic h(env, pm);
  return h.run();
}

}  // namespace tvk
