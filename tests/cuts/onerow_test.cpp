// The single-row MIR and flow cover cut generators: every cut returned is
// kept by every mixed-integer point of the row's feasible set (integer
// columns enumerated, the continuous part maximised exactly as a
// one-row LP over bounds and variable upper bounds), and cuts that must be
// found are found.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "cuts/onerow.h"

using namespace tvk;

namespace {

constexpr double EMPTY = 1e-200;
constexpr double INF = 1e30;

// One base inequality sum(a_j x_j) <= beta over a handful of columns, with
// bounds, types, VUB partners (x_j <= ub_j x_k) and a relaxation point.
struct Row {
  std::vector<double> a, lb, ub, x;
  std::string vtype;
  std::vector<int> partner;
  double beta = 0.0;

  int cols() const { return static_cast<int>(a.size()); }
  int add(double coef, double l, double u, char t, double xv, int vub = -1) {
    a.push_back(coef);
    lb.push_back(l);
    ub.push_back(u);
    vtype.push_back(t);
    x.push_back(xv);
    partner.push_back(vub);
    return cols() - 1;
  }
  std::vector<int> idx() const {
    std::vector<int> v;
    for (int j = 0; j < cols(); j++)
      if (a[j] != 0.0) v.push_back(j);
    return v;
  }
  std::vector<double> dense() const {
    std::vector<double> d(a);
    for (double &v : d)
      if (v == 0.0) v = EMPTY;
    return d;
  }
};

struct Cut {
  int status = 0;              // the generator's count or negative result
  std::vector<double> c;       // dense, 0 where absent
  std::vector<int> ind;
  double rhs = 0.0;
};

bool isinf(double b) { return std::fabs(b) >= INF; }

// max c.y - over y in [lo, hi], a.y <= r - as the minimum of the LP dual
// over mu >= 0, reached at mu = 0 or at a breakpoint c_j / a_j. -inf when
// infeasible.
double maxcontinuous(const std::vector<double> &c, const std::vector<double> &a, const std::vector<double> &lo,
                     const std::vector<double> &hi, double r) {
  size_t n = c.size();
  double minact = 0.0;
  for (size_t j = 0; j < n; j++) {
    double t = a[j] > 0 ? a[j] * lo[j] : a[j] * hi[j];
    if (a[j] == 0) t = 0;
    if ((a[j] > 0 && isinf(lo[j])) || (a[j] < 0 && isinf(hi[j]))) t = -INFINITY;
    minact += t;
  }
  if (minact > r + 1e-9) return -INFINITY;
  std::vector<double> mus{0.0};
  for (size_t j = 0; j < n; j++)
    if (a[j] != 0 && c[j] / a[j] > 0) mus.push_back(c[j] / a[j]);
  double best = INFINITY;
  for (double mu : mus) {
    double g = mu * r;
    for (size_t j = 0; j < n; j++) {
      double d = c[j] - mu * a[j];
      double scale = std::fabs(c[j]) + std::fabs(mu * a[j]) + 1e-300;
      if (std::fabs(d) <= 1e-12 * scale) continue;
      double bnd = d > 0 ? hi[j] : lo[j];
      g += isinf(bnd) ? INFINITY : d * bnd;
    }
    best = std::min(best, g);
  }
  return best;
}

// The largest violation sum(c x) - rhs over the mixed-integer points of the
// row with its bounds and VUBs (-inf when there is none).
double maxviolation(const Row &row, const std::vector<double> &c, double rhs) {
  int n = row.cols();
  std::vector<int> ints, conts;
  for (int j = 0; j < n; j++) (row.vtype[j] == 'C' ? conts : ints).push_back(j);
  std::vector<double> v(n, 0.0);
  for (int j : ints) v[j] = row.lb[j];
  double worst = -INFINITY;
  for (;;) {
    bool ok = true;
    double rest = row.beta, fixed = 0.0;
    for (int j : ints) {
      rest -= row.a[j] * v[j];
      fixed += c[j] * v[j];
      if (row.partner[j] >= 0 && v[j] > row.ub[j] * v[row.partner[j]] + 1e-12) ok = false;
    }
    if (ok) {
      std::vector<double> cc, aa, lo, hi;
      for (int j : conts) {
        cc.push_back(c[j]);
        aa.push_back(row.a[j]);
        lo.push_back(row.lb[j]);
        double u = row.ub[j];
        if (row.partner[j] >= 0) u = std::min(u, row.ub[j] * v[row.partner[j]]);
        hi.push_back(u);
        if (row.lb[j] > u + 1e-12) ok = false;
      }
      if (ok) worst = std::max(worst, fixed + maxcontinuous(cc, aa, lo, hi, rest) - rhs);
    }
    size_t t = 0;
    for (; t < ints.size(); t++) {
      int j = ints[t];
      if (v[j] + 0.5 < row.ub[j]) {
        v[j] += 1.0;
        break;
      }
      v[j] = row.lb[j];
    }
    if (t == ints.size()) break;
  }
  return worst;
}

double activity(const Row &row, const Cut &cut) {
  double s = 0.0;
  for (int j = 0; j < row.cols(); j++) s += cut.c[j] * row.x[j];
  return s;
}

double cutnorm(const Cut &cut) {
  double s = 0.0;
  for (double v : cut.c) s += v * v;
  return std::sqrt(s + 1e-13);
}

std::string describe(const Row &row, const Cut &cut) {
  std::string s = "row:";
  char buf[160];
  for (int j = 0; j < row.cols(); j++) {
    snprintf(buf, sizeof buf, " [%d %c a=%g [%g,%g] x=%.17g p=%d]", j, row.vtype[j], row.a[j], row.lb[j], row.ub[j],
             row.x[j], row.partner[j]);
    s += buf;
  }
  snprintf(buf, sizeof buf, " <= %.17g; cut:", row.beta);
  s += buf;
  for (int j = 0; j < row.cols(); j++) {
    snprintf(buf, sizeof buf, " %g", cut.c[j]);
    s += buf;
  }
  snprintf(buf, sizeof buf, " <= %.17g", cut.rhs);
  return s + buf;
}

// Checks the returned cut: kept by every mixed-integer point, violated at
// x*, and a list that matches the dense array.
void expectvalid(const Row &row, const Cut &cut, const char *what) {
  ASSERT_GT(cut.status, 0) << what;
  double scale = 1.0 + std::fabs(cut.rhs);
  for (double v : cut.c) scale += std::fabs(v);
  EXPECT_LE(maxviolation(row, cut.c, cut.rhs), 1e-7 * scale) << what << "\n" << describe(row, cut);
  EXPECT_GT(activity(row, cut) - cut.rhs, 0.0) << what;
  std::vector<int> sorted = cut.ind;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << what;
}

struct MirOpts {
  double boundtol = 1e-6;
  double minefficacy = 9.999999999999999e-6;
  const int *boundchoice = nullptr;
  int cap = -1;  // default: the number of columns
  double *work = nullptr;
};

Cut runmir(const Row &row, const MirOpts &o = MirOpts()) {
  int n = row.cols();
  std::vector<int> idx = row.idx();
  std::vector<double> coef = row.dense();
  std::vector<int> vb = row.partner, vbin = row.partner;
  int m = 2 * n + 2;
  int cap = o.cap < 0 ? n : o.cap;
  std::vector<double> dist(m), cand(std::max(cap, 1)), ecoef(m), outcoef(n, EMPTY);
  std::vector<int> btype(m), eidx(m), outidx(m);
  Cut cut;
  double rhs = 0.0;
  genmircut(static_cast<int>(idx.size()), idx.data(), coef.data(), row.lb.data(), row.ub.data(), vb.data(),
            row.x.data(), dist.data(), row.beta, INF, o.boundtol, o.minefficacy, row.vtype.c_str(), o.boundchoice,
            btype.data(), cap, cand.data(), eidx.data(), ecoef.data(), &cut.status, &rhs, outidx.data(),
            outcoef.data(), o.work);
  EXPECT_EQ(vb, vbin) << "partner entries restored";
  cut.c.assign(n, 0.0);
  if (cut.status > 0) {
    cut.rhs = rhs;
    cut.ind.assign(outidx.begin(), outidx.begin() + cut.status);
    for (int j : cut.ind) {
      EXPECT_NE(outcoef[j], EMPTY);
      cut.c[j] = outcoef[j];
      outcoef[j] = EMPTY;
    }
  }
  for (int j = 0; j < n; j++) EXPECT_EQ(outcoef[j], EMPTY) << "column " << j << " left in the dense output";
  return cut;
}

Cut runflow(const Row &row, double eps = 9.999999999999999e-6, double tau = 1e-6, double *work = nullptr) {
  int n = row.cols();
  std::vector<int> idx = row.idx();
  std::vector<double> coef = row.dense();
  int k = static_cast<int>(idx.size());
  int m = 2 * n + 2;
  std::vector<double> y(m), xb(m), key(m), cap(m), rho(m), sigma(m), large(m), outcoef(n, EMPTY);
  std::vector<int> flags(m), outidx(m);
  Cut cut;
  double rhs = 0.0;
  genflowcovercut(k, idx.data(), coef.data(), row.lb.data(), row.ub.data(), row.x.data(), y.data(), xb.data(),
                  key.data(), row.beta, INF, tau, eps, row.vtype.c_str(), row.partner.data(), flags.data(),
                  cap.data(), rho.data(), sigma.data(), large.data(), &cut.status, &rhs, outidx.data(),
                  outcoef.data(), work);
  std::vector<int> before = row.idx(), after(idx.begin(), idx.begin() + k);
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before) << "the list is only reordered";
  cut.c.assign(n, 0.0);
  if (cut.status > 0) {
    cut.rhs = rhs;
    cut.ind.assign(outidx.begin(), outidx.begin() + cut.status);
    for (int j : cut.ind) {
      cut.c[j] = outcoef[j];
      outcoef[j] = EMPTY;
    }
  }
  for (int j = 0; j < n; j++) EXPECT_EQ(outcoef[j], EMPTY) << "column " << j << " left in the dense output";
  return cut;
}

void expectcut(const Cut &cut, const std::vector<double> &c, double rhs) {
  ASSERT_GT(cut.status, 0);
  ASSERT_EQ(cut.c.size(), c.size());
  for (size_t j = 0; j < c.size(); j++) EXPECT_NEAR(cut.c[j], c[j], 1e-9) << "column " << j;
  EXPECT_NEAR(cut.rhs, rhs, 1e-9);
}

// A small deterministic generator for the random rows.
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 7) {}
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  int in(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

// A random row of binaries, small general integers and continuous columns
// (some with an infinite bound, some with a VUB on a binary that may be
// outside the row), at a point that meets the row, often tightly.
Row randomrow(Rng &r, int vubshare) {
  Row row;
  int nb = r.in(1, 3), ni = r.in(0, 2), nc = r.in(0, 3);
  std::vector<int> bins;
  for (int t = 0; t < nb; t++) {
    double xv = r.in(0, 2) == 0 ? static_cast<double>(r.in(0, 1)) : r.unit();
    bins.push_back(row.add(0.0, 0, 1, 'B', xv));
  }
  for (int t = 0; t < ni; t++) {
    double l = r.in(-1, 1), u = l + r.in(1, 3);
    row.add(0.0, l, u, 'I', l + (u - l) * r.unit());
  }
  for (int t = 0; t < nc; t++) {
    int kind = r.in(0, 4);
    double l = 0, u = r.in(1, 8) * 0.5;
    if (kind == 1) l = -u;
    if (kind == 2) u = INF;
    if (kind == 3) l = -INF;
    double lo = l <= -INF ? u - 6 : l, hi = u >= INF ? l + 6 : u;
    int vub = -1;
    if (kind == 0 && r.in(0, 9) < vubshare) vub = bins[r.in(0, nb - 1)];
    double xv = lo + (hi - lo) * r.unit();
    if (vub >= 0) xv = u * row.x[vub] * r.unit();
    row.add(0.0, l, u, 'C', xv, vub);
  }
  for (int j = 0; j < row.cols(); j++) {
    // Partners stay out of the row now and then.
    if (row.vtype[j] == 'B' && r.in(0, 4) == 0) continue;
    double a = r.in(1, 9) * (r.in(0, 1) ? 1.0 : -1.0);
    if (r.in(0, 3) == 0) a *= 0.25 * r.in(1, 7);
    row.a[j] = a;
  }
  double act = 0.0;
  for (int j = 0; j < row.cols(); j++) act += row.a[j] * row.x[j];
  row.beta = act + (r.in(0, 1) ? 0.0 : r.unit());
  return row;
}

// A random single-node flow row: VUB inflows and outflows on binaries
// (partners in the row or not), binary arcs, and a few other columns that
// the flow cover moves to a bound, at a point that meets the row and the
// VUBs.
Row randomflowrow(Rng &r) {
  Row row;
  int narcs = r.in(2, 5);
  for (int t = 0; t < narcs; t++) {
    double xb = r.in(0, 3) == 0 ? static_cast<double>(r.in(0, 1)) : r.unit();
    int k = row.add(0.0, 0, 1, 'B', xb);
    if (r.in(0, 3) == 0) {
      row.a[k] = r.in(1, 6) * (r.in(0, 2) ? 1.0 : -1.0);  // binary arc
      continue;
    }
    if (r.in(0, 3) == 0) row.a[k] = r.in(-3, 3);  // the partner itself in the row
    // Now and then a VUB column without a finite simple bound.
    bool unbounded = r.in(0, 7) == 0;
    double u = unbounded ? INF : r.in(1, 8);
    double y = (unbounded ? 9.0 : u) * xb * (r.in(0, 1) ? 1.0 : r.unit());
    int j = row.add(0.0, 0, u, r.in(0, 5) || unbounded ? 'C' : 'I', 0.0, k);
    if (row.vtype[j] == 'I') y = std::floor(y);
    row.x[j] = y;
    row.a[j] = (r.in(0, 3) ? 1.0 : 0.5 * r.in(1, 4)) * (r.in(0, 2) ? 1.0 : -1.0);
  }
  int nother = r.in(0, 2);
  for (int t = 0; t < nother; t++) {
    bool isint = r.in(0, 1) == 0;
    double l = r.in(-1, 0), u = l + r.in(1, 3);
    int j = row.add(0.5 * r.in(1, 6) * (r.in(0, 1) ? 1.0 : -1.0), l, u, isint ? 'I' : 'C', 0.0);
    row.x[j] = isint && r.in(0, 1) ? l + r.in(0, static_cast<int>(u - l)) : l + (u - l) * r.unit();
  }
  double act = 0.0;
  for (int j = 0; j < row.cols(); j++) act += row.a[j] * row.x[j];
  row.beta = act + (r.in(0, 1) ? 0.0 : r.unit());
  return row;
}

// ---- MIR -------------------------------------------------------------------

TEST(MirCut, FactorTable) {
  const double want[6] = {1, 2, 3, 4, 5, 8};
  for (int i = 0; i < 6; i++) EXPECT_EQ(fact[i], want[i]);
}

// Hand-derived cuts: the knapsack cover x1 + x2 <= 1 of 2x1 + 2x2 <= 3;
// the classic mixed cut x - 2y <= 2 of x - y <= 2.5; and z >= 1 from
// y >= 3 with y <= 10 z, where z is not in the base row.
TEST(MirCut, HandDerivedCuts) {
  {
    Row r;
    r.add(2, 0, 1, 'B', 0.75);
    r.add(2, 0, 1, 'B', 0.75);
    r.beta = 3;
    Cut c = runmir(r);
    expectcut(c, {1, 1}, 1);
    expectvalid(r, c, "knapsack");
  }
  {
    Row r;
    r.add(1, 0, 5, 'I', 2.5);
    r.add(-1, 0, 10, 'C', 0.0);
    r.beta = 2.5;
    Cut c = runmir(r);
    expectcut(c, {1, -2}, 2);
    expectvalid(r, c, "mixed");
  }
  {
    Row r;
    int z = r.add(0, 0, 1, 'B', 0.3);
    r.add(-1, 0, 10, 'C', 3.0, z);
    r.beta = -3;
    Cut c = runmir(r);
    // The VUB slack has a positive transformed coefficient: relaxed away,
    // so y has no coefficient in the cut.
    expectcut(c, {-1, 0}, -1);
    EXPECT_EQ(std::find(c.ind.begin(), c.ind.end(), 1), c.ind.end());
    expectvalid(r, c, "vub");
  }
}

// Rows whose LP point lies outside the integer hull and which a divisor of
// the candidate set cuts off, including general integers off zero, bounds
// needing complementation and continuous columns with one infinite bound.
TEST(MirCut, CutsOffFractionalPoints) {
  struct Case {
    const char *name;
    Row row;
  };
  std::vector<Case> cases;
  {
    // 3x1 + 5x2 <= 17 on [0,4]^2 at (0.5, 3.1).
    Row r;
    r.add(3, 0, 4, 'I', 0.5);
    r.add(5, 0, 4, 'I', 3.1);
    r.beta = 17;
    cases.push_back({"general integers", r});
  }
  {
    // 2x - 3y <= 1.5, x in [-2, 3] integer at 0.75, y >= 0 unbounded above at 0.
    Row r;
    r.add(2, -2, 3, 'I', 0.75);
    r.add(-3, 0, INF, 'C', 0.0);
    r.beta = 1.5;
    cases.push_back({"infinite continuous bound", r});
  }
  {
    // -4x1 - 4x2 <= -2 (x1 + x2 >= 0.5) at (0.25, 0.25): x1 + x2 >= 1.
    Row r;
    r.add(-4, 0, 1, 'B', 0.25);
    r.add(-4, 0, 1, 'B', 0.25);
    r.beta = -2;
    cases.push_back({"covering", r});
  }
  {
    // 5x1 + 5x2 + y <= 7, y in [0, 1] at 0, x at (0.9, 0.5).
    Row r;
    r.add(5, 0, 1, 'B', 0.9);
    r.add(5, 0, 1, 'B', 0.5);
    r.add(1, 0, 1, 'C', 0.0);
    r.beta = 7;
    cases.push_back({"mixed knapsack", r});
  }
  {
    // Integers measured from their upper bound: -x1 + 3x2 <= 1.8 with x1 in
    // [1, 4], x2 in [0, 2] at (4, 1.9333).
    Row r;
    r.add(-1, 1, 4, 'I', 4.0);
    r.add(3, 0, 2, 'I', 5.8 / 3.0);
    r.beta = 1.8;
    cases.push_back({"upper bounds", r});
  }
  for (const Case &c : cases) {
    Cut cut = runmir(c.row);
    expectvalid(c.row, cut, c.name);
  }
}

TEST(MirCut, RandomRowsKeepEveryMixedIntegerPoint) {
  Rng r(11);
  int ncuts = 0;
  for (int t = 0; t < 600; t++) {
    Row row = t % 3 == 2 ? randomflowrow(r) : randomrow(r, 5);
    std::string name = "row " + std::to_string(t);
    Cut c = runmir(row);
    if (c.status > 0) {
      ncuts++;
      expectvalid(row, c, name.c_str());
    }
    // Any prescribed bound choice gives a valid cut too.
    std::vector<int> choice(row.cols());
    for (int j = 0; j < row.cols(); j++) {
      int pick = r.in(0, 2);
      choice[j] = pick == 0 ? -1 : pick == 1 ? 1 : (row.partner[j] >= 0 ? -2 : 1);
    }
    MirOpts o;
    o.boundchoice = choice.data();
    Cut cb = runmir(row, o);
    if (cb.status > 0) {
      ncuts++;
      expectvalid(row, cb, (name + " with a bound choice").c_str());
    }
  }
  EXPECT_GT(ncuts, 100);
}

// The VUB substitution happens only when x*_j lies above half its variable
// bound; then the cut carries the binary, which need not be in the row.
TEST(MirCut, VubSubstitutionThreshold) {
  // -y + 2w <= -1.4 with y <= 4 z, w binary at 0.5: the integer entry w
  // keeps the row alive either way.
  auto make = [](double zstar, double ystar) {
    Row r;
    int z = r.add(0, 0, 1, 'B', zstar);
    r.add(-1, 0, 4, 'C', ystar, z);
    r.add(2, 0, 1, 'B', 0.5);
    r.beta = -ystar + 1.0;
    return r;
  };
  Row sub = make(0.5, 1.2);  // 2 * 1.2 > 4 * 0.5
  Cut c = runmir(sub);
  expectvalid(sub, c, "substituted");
  EXPECT_NE(c.c[0], 0.0) << "the cut uses the VUB binary";

  Row keep = make(0.5, 0.9);  // 2 * 0.9 <= 4 * 0.5: no substitution
  Cut k = runmir(keep);
  if (k.status > 0) {
    expectvalid(keep, k, "not substituted");
    EXPECT_EQ(k.c[0], 0.0) << "the VUB binary stays out";
  }
}

// A prescribed bound choice: -2 substitutes the VUB even where the point
// would not, the binary that enters only through it is taken at its upper
// bound, and the cut w <= z appears on a binary outside the base row.
TEST(MirCut, BoundChoiceForcesTheVub) {
  Row r;
  int z = r.add(0, 0, 1, 'B', 0.5);
  r.add(-1, 0, 4, 'C', 0.98, z);  // 2 * 0.98 <= 4 * 0.5
  r.add(2, 0, 1, 'B', 0.54);
  r.beta = 0.1;
  Cut automatic = runmir(r);
  if (automatic.status > 0) {
    expectvalid(r, automatic, "automatic");
    EXPECT_EQ(automatic.c[0], 0.0);
  }
  const int choice[3] = {-1, -2, 1};
  MirOpts o;
  o.boundchoice = choice;
  Cut c = runmir(r, o);
  expectcut(c, {-1, 0, 1}, 0);
  expectvalid(r, c, "forced");
}

TEST(MirCut, NoCutResults) {
  {
    // Integer entries at their bounds only, with a continuous entry.
    Row r;
    r.add(3, 0, 1, 'B', 1.0);
    r.add(2, 0, 3, 'I', 0.0);
    r.add(1, 0, 5, 'C', 2.5);
    r.beta = 5.5;
    EXPECT_EQ(runmir(r).status, MIR_NOROW);
  }
  {
    // A free column anywhere in the row.
    Row r;
    r.add(3, 0, 1, 'B', 0.5);
    r.add(1, -INF, INF, 'C', 0.0);
    r.add(3, 0, 1, 'B', 0.5);
    r.beta = 4;
    EXPECT_EQ(runmir(r).status, MIR_NOROW);
  }
  {
    // An empty row: every coefficient at most 1e-13.
    Row r;
    r.add(1e-14, 0, 1, 'B', 0.5);
    r.beta = 1;
    EXPECT_EQ(runmir(r).status, MIR_NOROW);
  }
  {
    // Coefficient above 1e8, and a range above 1e10.
    Row r;
    r.add(2e8, 0, 1, 'B', 0.5);
    r.add(1, 0, 1, 'B', 0.5);
    r.beta = 1e8 + 0.7;
    EXPECT_EQ(runmir(r).status, MIR_NOROW);
    Row q;
    q.add(1e4, 0, 1, 'B', 0.5);
    q.add(1e-7, 0, 1, 'B', 0.5);
    q.beta = 5000.3;
    EXPECT_EQ(runmir(q).status, MIR_NOROW);
  }
  {
    // beta' exactly 0 after bound substitution: 2x1 - 2x2 <= 0 at
    // (0.6, 0.6) has both at their upper bounds (beta -= 2, then += 2).
    Row r;
    r.add(2, 0, 1, 'B', 0.6);
    r.add(-2, 0, 1, 'B', 0.6);
    r.beta = 0;
    EXPECT_EQ(runmir(r).status, MIR_ZERORHS);
  }
  {
    // beta'/|a'| integral for the only integer entry: no candidate.
    Row r;
    r.add(2, 0, 3, 'I', 1.5);
    r.add(-1, 0, 4, 'C', 1.0);
    r.beta = 2;
    EXPECT_EQ(runmir(r).status, MIR_NODIVISOR);
  }
}

// The efficacy test of the final cut: integer entries at their bounds take
// no part in the divisor score but do in the cut, so x1 + x2 + x3 <= 1 from
// 2x1 + 2x2 + 2x3 <= 3 at (0.75, 0.75, 0) has efficacy 0.5 / sqrt(3); a
// cut whose efficacy equals the minimum is rejected.
TEST(MirCut, EfficacyAtTheMinimumIsRejected) {
  Row r;
  r.add(2, 0, 1, 'B', 0.75);
  r.add(2, 0, 1, 'B', 0.75);
  r.add(2, 0, 1, 'B', 0.0);
  r.beta = 3;
  double eff = 0.5 / std::sqrt(3.0 + 1e-13);
  MirOpts o;
  o.minefficacy = eff;
  EXPECT_EQ(runmir(r, o).status, MIR_WEAK);
  o.minefficacy = std::nextafter(eff, 0.0);
  double work = 0.0;
  o.work = &work;
  Cut c = runmir(r, o);
  expectcut(c, {1, 1, 1}, 1);
  EXPECT_GT(work, 0.0);
  // Above the score of every divisor there is nothing to choose.
  o.minefficacy = 0.5 / std::sqrt(2.0);
  EXPECT_EQ(runmir(r, o).status, MIR_NODIVISOR);
}

// Long binary rows with nearly equal weights 1 + j * step whose feasible
// sets are exactly the sets of at most K items: a cut is valid when its K
// largest positive coefficients stay within its right-hand side. With 60
// entries the candidate list is thinned; with 520 it is first sampled down
// to 500 values.
TEST(MirCut, LongRowsSampleAndThinTheCandidates) {
  struct {
    int n;
    double step, beta;
    int k;
  } cases[] = {{60, 5e-4, 15.5, 15}, {520, 1e-6, 100.5, 100}};
  for (auto &cs : cases) {
    Row r;
    double suma = 0;
    for (int j = 0; j < cs.n; j++) suma += 1 + j * cs.step;
    ASSERT_LE(cs.k * (1 + (cs.n - 1) * cs.step), cs.beta);
    for (int j = 0; j < cs.n; j++) r.add(1 + j * cs.step, 0, 1, 'B', cs.beta / suma);
    r.beta = cs.beta;
    Cut c = runmir(r);
    ASSERT_GT(c.status, 0) << cs.n;
    std::vector<double> pos;
    for (double v : c.c)
      if (v > 0) pos.push_back(v);
    std::sort(pos.rbegin(), pos.rend());
    double top = 0;
    for (int i = 0; i < cs.k && i < static_cast<int>(pos.size()); i++) top += pos[i];
    EXPECT_LE(top, c.rhs + 1e-9) << cs.n;
    EXPECT_GT(activity(r, c) - c.rhs, 1e-6) << cs.n;
  }
}

// One integer entry and no room for more than the base candidate: the
// divisor is |a'| itself, and the cut is still found.
TEST(MirCut, CandidateCapacityOfOne) {
  Row r;
  int z = r.add(0, 0, 1, 'B', 0.3);
  r.add(-1, 0, 10, 'C', 3.0, z);
  r.beta = -3;
  MirOpts o;
  o.cap = 1;
  Cut c = runmir(r, o);
  expectcut(c, {-1, 0}, -1);
}

// Independent MIR efficacy of the rounded transformed row for divisor d.
double mireff(const std::vector<double> &a, const std::vector<double> &x, double beta, double d) {
  double f0 = beta / d - std::floor(beta / d);
  double num = -std::floor(beta / d), den = 1e-13;
  for (size_t i = 0; i < a.size(); i++) {
    double q = a[i] / d, f = q - std::floor(q);
    double c = std::floor(q) + std::max(0.0, f - f0) / (1.0 - f0);
    num += c * x[i];
    den += c * c;
  }
  return num / std::sqrt(den);
}

TEST(MirBestDelta, PicksTheBestCandidateAndKeepsTheEarlierOnTies) {
  // One front entry a' = -10 at x' = 0.3 with beta' = -3: divisor 10 gives
  // the cut -z <= -1 with efficacy 0.7.
  std::vector<double> a{-10}, x{0.3};
  std::vector<double> cand{10, 5, 10.0 / 3, 2.5, 2, 1.25};
  double best = 1e-5, delta = -1, work = 0;
  mirbestdelta(1, a.data(), x.data(), 6, cand.data(), &best, &delta, &work, -3, 0, 0);
  EXPECT_EQ(delta, 10.0);
  EXPECT_NEAR(best, 0.7, 1e-12);
  for (double d : cand) EXPECT_LE(mireff(a, x, -3, d), best + 1e-12);
  EXPECT_GT(work, 0);

  // Two front entries where the smaller divisor wins.
  std::vector<double> a2{-3, -5}, x2{0.5, 0.3}, c2{5, 3, 1.5, 1};
  double beta2 = -3 * 0.5 - 5 * 0.3 + 0.4;
  double b2 = 1e-5, d2 = 0;
  mirbestdelta(2, a2.data(), x2.data(), 4, c2.data(), &b2, &d2, nullptr, beta2, 0, 0);
  double want = 0, wanteff = 1e-5;
  for (double d : c2) {
    double f0 = beta2 / d - std::floor(beta2 / d);
    if (f0 < 0.01 || f0 > 0.99) continue;
    double e = mireff(a2, x2, beta2, d);
    if (e > wanteff) wanteff = e, want = d;
  }
  EXPECT_EQ(d2, want);
  EXPECT_NEAR(b2, wanteff, 1e-12);

  // Equal candidates: the first stays.
  std::vector<double> same{2, 2};
  std::vector<double> ka{-2, -2}, kx{0.25, 0.25};
  double b3 = 1e-5, d3 = 0;
  mirbestdelta(2, ka.data(), kx.data(), 2, same.data(), &b3, &d3, nullptr, -1, 0, 0);
  EXPECT_EQ(d3, 2.0);

  // A threshold above every score chooses nothing; f0 outside [0.01, 0.99]
  // is never scored.
  double b4 = 10, d4 = 3;
  mirbestdelta(1, a.data(), x.data(), 6, cand.data(), &b4, &d4, nullptr, -3, 0, 0);
  EXPECT_EQ(d4, 0.0);
  EXPECT_EQ(b4, 10.0);
  std::vector<double> integral{3.0};
  double b5 = -1e9, d5 = 7;
  mirbestdelta(1, a.data(), x.data(), 1, integral.data(), &b5, &d5, nullptr, -3.00001, 0, 0);
  EXPECT_EQ(d5, 0.0);
}

TEST(MirComplement, FlipsOnlyWhenTheEfficacyRises) {
  // Front entries measured from their lower bounds on [0, 3]: a' = (2, 3),
  // x' = (2.6, 0.4), beta' = 6.7, divisor 3.
  std::vector<int> eidx{0, 1};
  std::vector<double> lb{0, 0}, ub{3, 3};
  std::vector<double> a{2, 3}, x{2.6, 0.4};
  std::vector<int> bt{-1, -1};
  double beta = 6.7, d = 3;
  double start = mireff(a, x, beta, d), best = start, work = 0;
  // What each single flip would give, independently.
  auto flipped = [&](std::vector<double> aa, std::vector<double> xx, double bb, int i) {
    bb -= aa[i] * 3;
    aa[i] = -aa[i];
    xx[i] = 3 - xx[i];
    return mireff(aa, xx, bb, d);
  };
  double e0 = flipped(a, x, beta, 0);
  mircomplement(2, &beta, eidx.data(), a.data(), x.data(), lb.data(), ub.data(), bt.data(), 0, 0, d, INF, &best,
                &work);
  EXPECT_GE(best, start);
  EXPECT_NEAR(best, mireff(a, x, beta, d), 1e-12);
  if (e0 > start) {
    EXPECT_EQ(bt[0], 1);
    EXPECT_EQ(a[0], -2.0);
    EXPECT_NEAR(x[0], 0.4, 1e-12);
  } else {
    EXPECT_EQ(bt[0], -1);
  }
  // The transformed row still describes the same inequality at the point:
  // sum a' x' - beta' is unchanged by flips.
  EXPECT_NEAR(a[0] * x[0] + a[1] * x[1] - beta, 2 * 2.6 + 3 * 0.4 - 6.7, 1e-12);
  EXPECT_GT(work, 0);

  // An entry with an infinite bound is never flipped.
  std::vector<double> ubi{INF, INF};
  std::vector<double> a2{2, 3}, x2{2.6, 0.4};
  std::vector<int> bt2{-1, -1};
  double beta2 = 6.7, best2 = -1e9;
  mircomplement(2, &beta2, eidx.data(), a2.data(), x2.data(), lb.data(), ubi.data(), bt2.data(), 0, 0, d, INF,
                &best2, nullptr);
  EXPECT_EQ(bt2, (std::vector<int>{-1, -1}));
  EXPECT_EQ(beta2, 6.7);
}

// ---- Flow cover --------------------------------------------------------

TEST(FlowCovLift, ThreeCases) {
  // Large capacities 5, 4, 2: prefix sums 5, 9, 11; lambda 1, S = 20.
  const double p[3] = {5, 9, 11};
  struct {
    double u, want;
  } cases[] = {
      {25, 11 - 20 - 3},     // beyond S
      {10.5, 11 - 10.5 - 3},  // above P_last - lambda
      {10, -2},              // at P_last - lambda: l = 2 flat part
      {9, 9 - 9 - 2},        // P_1 >= u, inside the slope of l = 1
      {8.5, 9 - 8.5 - 2},
      {7, -1},               // flat part of l = 1
      {4.5, 5 - 4.5 - 1},    // slope of l = 0
      {3, 0},                // flat part of l = 0
  };
  for (auto &c : cases) {
    double phi = 12345;
    flowcovlift(3, p, &phi, c.u, 20, 1);
    EXPECT_DOUBLE_EQ(phi, c.want) << "u = " << c.u;
  }
  double phi = 0;
  const double one[1] = {4};
  flowcovlift(1, one, &phi, 3.5, 10, 1);  // 3.5 > 4 - 1
  EXPECT_DOUBLE_EQ(phi, 4 - 3.5 - 1);
}

// y1 + y2 <= 4 with y_i <= 3 x_i at y = (3, 1), x = (1, 1/3): the flow
// cover {1, 2} has excess 2 and gives y1 + y2 - x1 - x2 <= 2.
TEST(FlowCoverCut, SingleNodeFlowSet) {
  Row r;
  int x1 = r.add(0, 0, 1, 'B', 1.0);
  int x2 = r.add(0, 0, 1, 'B', 1.0 / 3);
  r.add(1, 0, 3, 'C', 3.0, x1);
  r.add(1, 0, 3, 'C', 1.0, x2);
  r.beta = 4;
  double work = 0;
  Cut c = runflow(r, 9.999999999999999e-6, 1e-6, &work);
  expectcut(c, {-1, -1, 1, 1}, 2);
  expectvalid(r, c, "flow set");
  EXPECT_GT(work, 0);

  // Moved columns at their lower bounds: a continuous one with a positive
  // coefficient gets none, an integer one the lifted value phi(1.5) = -0.5
  // (prefix sums 3, 6, excess 2).
  Row m = r;
  m.add(0.5, 0, 1, 'C', 0.0);
  m.add(1.5, 0, 2, 'I', 0.0);
  Cut cm = runflow(m);
  expectcut(cm, {-1, -1, 1, 1, 0, -0.5}, 2);
  EXPECT_EQ(std::find(cm.ind.begin(), cm.ind.end(), 4), cm.ind.end());
  expectvalid(m, cm, "moved columns");
}

// Lifted cuts derived by hand, each kept by every mixed-integer point.
TEST(FlowCoverCut, LiftedHandDerivedCuts) {
  {
    // Binary knapsack read as flows, 4x1 + 4x2 + 3x3 <= 6 at (1, 0.5, 0):
    // cover {1, 2} with excess 2, prefix sums 4, 8; x3 lifts with
    // -phi(3) = 1: 2x1 + 2x2 + x3 <= 2.
    Row r;
    r.add(4, 0, 1, 'B', 1.0);
    r.add(4, 0, 1, 'B', 0.5);
    r.add(3, 0, 1, 'B', 0.0);
    r.beta = 6;
    Cut c = runflow(r);
    expectcut(c, {2, 2, 1}, 2);
    expectvalid(r, c, "binary arcs");
  }
  {
    // VUB inflows y1, y2, y3 (capacities 5, 4, 2) and an outflow y4 <= 3 b4:
    // y1 + y2 + y3 - y4 <= 3.2. Cover {y1} and the outflow y4 left out of
    // C-, excess 1.8; y4 enters with -1.8 b4 (its flow exceeds 1.8 b4*),
    // y2 and y3 lift to nothing at this point: y1 - 3.2 b1 - 1.8 b4 <= 0.
    Row r;
    int b1 = r.add(0, 0, 1, 'B', 0.8);
    int b2 = r.add(0, 0, 1, 'B', 0.5);
    int b3 = r.add(0, 0, 1, 'B', 0.0);
    int b4 = r.add(0, 0, 1, 'B', 0.6);
    r.add(1, 0, 5, 'C', 4.0, b1);
    r.add(1, 0, 4, 'C', 1.0, b2);
    r.add(1, 0, 2, 'C', 0.0, b3);
    r.add(-1, 0, 3, 'C', 1.8, b4);
    r.beta = 3.2;
    Cut c = runflow(r);
    expectcut(c, {-3.2, 0, 0, -1.8, 1, 0, 0, 0}, 0);
    expectvalid(r, c, "vub arcs");
  }
  {
    // y <= 6 b, a binary outflow 2x and a continuous c at its upper bound:
    // y - 2x - c <= 1 shifts to b = 3; cover {y} with the outflow in C-,
    // excess 1, phi(2) = 0 lifts x to nothing: y - 5b <= 0.
    Row r;
    int b1 = r.add(0, 0, 1, 'B', 0.6);
    r.add(1, 0, 6, 'C', 3.6, b1);
    r.add(-2, 0, 1, 'B', 0.3);
    r.add(-1, 0, 2, 'C', 2.0);
    r.beta = 1.0;
    Cut c = runflow(r);
    expectcut(c, {-5, 1, 0, 0}, 0);
    expectvalid(r, c, "outflow in C-");
  }
}

TEST(FlowCoverCut, RandomRowsKeepEveryMixedIntegerPoint) {
  Rng r(23);
  int ncuts = 0;
  for (int t = 0; t < 1500; t++) {
    Row row = t % 3 == 0 ? randomrow(r, 8) : randomflowrow(r);
    Cut c = runflow(row);
    if (c.status > 0) {
      ncuts++;
      std::string name = "row " + std::to_string(t);
      expectvalid(row, c, name.c_str());
      double eff = (activity(row, c) - c.rhs) / cutnorm(c);
      EXPECT_GE(eff, 9.999999999999999e-6) << name;
    }
  }
  EXPECT_GT(ncuts, 100);
}

TEST(FlowCoverCut, NoCutCases) {
  {
    // No binary and no VUB column.
    Row r;
    r.add(2, 0, 3, 'I', 1.5);
    r.add(1, 0, 4, 'C', 1.0);
    r.beta = 4;
    EXPECT_EQ(runflow(r).status, 0);
  }
  {
    // Binary values (own and partner) all integral.
    Row r;
    int z = r.add(3, 0, 1, 'B', 1.0);
    r.add(1, 0, 4, 'C', 0.5, z);
    r.add(2, 0, 1, 'B', 0.0);
    r.beta = 3.5;
    EXPECT_EQ(runflow(r).status, 0);
  }
  {
    // A free column that is no flow arc.
    Row r;
    r.add(4, 0, 1, 'B', 0.5);
    r.add(4, 0, 1, 'B', 0.5);
    r.add(1, -INF, INF, 'C', 0.0);
    r.beta = 6;
    EXPECT_EQ(runflow(r).status, 0);
  }
  {
    // A cover whose excess reaches its only capacity: 3x <= 0 at x = 0.5
    // has lambda = 3, so no capacity is large.
    Row r;
    r.add(3, 0, 1, 'B', 0.5);
    r.beta = 0;
    EXPECT_EQ(runflow(r).status, 0);
  }
  {
    // An inflow of infinite capacity never enters the cover: alone it
    // leaves no cover at all.
    Row r;
    int z = r.add(0, 0, 1, 'B', 0.5);
    r.add(1, 0, INF, 'C', 2.0, z);
    r.beta = 2;
    EXPECT_EQ(runflow(r).status, 0);
  }
}

}  // namespace
