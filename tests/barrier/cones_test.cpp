// Cone arithmetic of the barrier against its algebraic identities: the
// scaling maps x and z to the same point, W and its inverse undo each other,
// the cone block solve inverts the product, the arrow solve inverts the
// Jordan product, and steps stop on the cone boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "barrecfixture.h"
#include "barrier/barwork.h"
#include "barrier/cones.h"
#include "model/pdata.h"

using namespace tvk;

namespace {

double det(const std::vector<double> &v, int b, int size) {
  double d = v[b] * v[b];
  for (int j = 1; j < size; j++) d -= v[b + j] * v[b + j];
  return d;
}

// Cones of the given sizes with their arrays held by the test.
struct ConeSet {
  std::vector<int> beg, of;
  std::vector<quad> eta, f, lambda, d, q, w1, w2, w3, w4, w5;
  std::vector<double> x, z, pnew, dnew, dx, dxc, dz, dzc;
  BarrierWork w{};
  std::mt19937 rng{7};
  explicit ConeSet(std::vector<int> sizes) {
    beg.push_back(0);
    for (int s : sizes) beg.push_back(beg.back() + s);
    const int K = beg.back(), C = static_cast<int>(sizes.size());
    for (int c = 0; c < C; c++)
      for (int j = beg[c]; j < beg[c + 1]; j++) of.push_back(c);
    eta.assign(C, 1);
    for (auto *v : {&f, &lambda, &d, &q, &w1, &w2, &w3, &w4, &w5}) v->assign(K, 0);
    for (auto *v : {&x, &z, &pnew, &dnew, &dx, &dxc, &dz, &dzc}) v->assign(K, 0);
    w.ncones = C;
    w.nconecols = K;
    w.conebeg = beg.data();
    w.coneof = of.data();
    w.conescal = eta.data();
    w.conew = f.data();
    w.conelambda = lambda.data();
    w.conediag = d.data();
    w.conediaginv = q.data();
    w.conework1 = w1.data();
    w.conework2 = w2.data();
    w.conework3 = w3.data();
    w.conework4 = w4.data();
    w.conework5 = w5.data();
    w.x = x.data();
    w.z = z.data();
    w.conepnew = pnew.data();
    w.conednew = dnew.data();
    w.conedx = dx.data();
    w.conedxc = dxc.data();
    w.conedz = dz.data();
    w.conedzc = dzc.data();
  }
  int size(int c) const { return beg[c + 1] - beg[c]; }
  // A random point strictly inside every cone.
  std::vector<double> interior() {
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(beg.back());
    for (int c = 0; c + 1 < static_cast<int>(beg.size()); c++) {
      double t = 0;
      for (int j = beg[c] + 1; j < beg[c + 1]; j++) {
        v[j] = u(rng);
        t += v[j] * v[j];
      }
      v[beg[c]] = std::sqrt(t) + 0.1 + std::fabs(u(rng));
    }
    return v;
  }
  std::vector<double> random() {
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<double> v(beg.back());
    for (double &e : v) e = u(rng);
    return v;
  }
  std::vector<double> apply(int mode, std::vector<double> v) {
    applyconescale(&w, mode, v.data());
    return v;
  }
  std::vector<double> lambdad() const {
    std::vector<double> l(lambda.size());
    for (size_t i = 0; i < l.size(); i++) l[i] = static_cast<double>(lambda[i]);
    return l;
  }
};

void expectnear(const std::vector<double> &a, const std::vector<double> &b, double tol) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++) EXPECT_NEAR(a[i], b[i], tol * (1 + std::fabs(b[i]))) << "entry " << i;
}

TEST(Cones, ScalingMapsPrimalAndDualToTheSamePoint) {
  ConeSet s({1, 2, 3, 6});
  s.x = s.interior();
  s.z = s.interior();
  s.w.x = s.x.data();
  s.w.z = s.z.data();
  initconescaling(&s.w);
  auto lam = s.lambdad();
  expectnear(s.apply(1, s.x), lam, 1e-12);
  expectnear(s.apply(-1, s.z), lam, 1e-12);
  // f'Jf = 1 and a one-member cone scales by sqrt(z0/x0) with f = 1.
  for (int c = 0; c < 4; c++) {
    quad fjf = 0;
    for (int j = 0; j < s.size(c); j++) fjf += (j == 0 ? 1 : -1) * s.f[s.beg[c] + j] * s.f[s.beg[c] + j];
    EXPECT_NEAR(static_cast<double>(fjf), 1.0, 1e-14);
  }
  EXPECT_NEAR(static_cast<double>(s.eta[0]), std::sqrt(s.z[0] / s.x[0]), 1e-14);
  EXPECT_NEAR(static_cast<double>(s.f[0]), 1.0, 1e-14);
  // Scaled points start at lambda.
  for (size_t i = 0; i < lam.size(); i++) {
    EXPECT_EQ(s.pnew[i], lam[i]);
    EXPECT_EQ(s.dnew[i], lam[i]);
  }
}

TEST(Cones, ScalingProductsUndoEachOther) {
  ConeSet s({1, 3, 5});
  s.x = s.interior();
  s.z = s.interior();
  s.w.x = s.x.data();
  s.w.z = s.z.data();
  initconescaling(&s.w);
  for (int rep = 0; rep < 5; rep++) {
    auto v = s.random();
    expectnear(s.apply(-1, s.apply(1, v)), v, 1e-12);
    expectnear(s.apply(1, s.apply(-1, v)), v, 1e-12);
    expectnear(s.apply(2, v), s.apply(1, s.apply(1, v)), 1e-12);
    expectnear(s.apply(-2, v), s.apply(-1, s.apply(-1, v)), 1e-12);
    expectnear(s.apply(-2, s.apply(2, v)), v, 1e-12);
  }
}

// After a step, the new scaling maps the new x and z to one new point.
TEST(Cones, UpdatedScalingMapsTheNewPair) {
  ConeSet s({1, 2, 4, 7});
  s.x = s.interior();
  s.z = s.interior();
  s.w.x = s.x.data();
  s.w.z = s.z.data();
  initconescaling(&s.w);
  for (int step = 0; step < 3; step++) {
    std::vector<double> xn = s.interior(), zn = s.interior();
    // The scaled new points under the old scaling, as the step leaves them.
    auto px = s.apply(1, xn), pz = s.apply(-1, zn);
    std::copy(px.begin(), px.end(), s.pnew.begin());
    std::copy(pz.begin(), pz.end(), s.dnew.begin());
    updateconescaling(&s.w);
    auto lam = s.lambdad();
    expectnear(s.apply(1, xn), lam, 1e-10);
    expectnear(s.apply(-1, zn), lam, 1e-10);
  }
}

TEST(Cones, BlockSolveInvertsBlockProduct) {
  ConeSet s({1, 3, 6});
  s.x = s.interior();
  s.z = s.interior();
  s.w.x = s.x.data();
  s.w.z = s.z.data();
  initconescaling(&s.w);
  std::uniform_real_distribution<double> u(0.5, 3);
  for (size_t j = 0; j < s.d.size(); j++) {
    double dj = u(s.rng);
    s.d[j] = dj;
    s.q[j] = 1 / static_cast<quad>(dj);
  }
  auto v = s.random();
  // The product against the explicit block diag(d) + 2 eta^2 f f'.
  std::vector<double> hv(v.size(), 0);
  for (int c = 0; c < 3; c++)
    for (int i = s.beg[c]; i < s.beg[c + 1]; i++) {
      double e2 = static_cast<double>(2 * s.eta[c] * s.eta[c]);
      hv[i] = static_cast<double>(s.d[i]) * v[i];
      for (int j = s.beg[c]; j < s.beg[c + 1]; j++)
        hv[i] += e2 * static_cast<double>(s.f[i]) * static_cast<double>(s.f[j]) * v[j];
    }
  auto p = v;
  applyconeblock(&s.w, p.data());
  expectnear(p, hv, 1e-12);
  solveconeblock(&s.w, 0, static_cast<int>(p.size()), p.data());
  expectnear(p, v, 1e-11);
}

TEST(Cones, ArrowSolveInvertsJordanProduct) {
  ConeSet s({1, 2, 5});
  std::vector<double> l = s.interior();
  std::vector<quad> lq(l.begin(), l.end());
  auto v = s.random();
  auto u = v;
  conearrowsolve(&s.w, lq.data(), u.data());
  for (int c = 0; c < 3; c++) {
    const int b = s.beg[c], n = s.size(c);
    double dot = 0;
    for (int j = 0; j < n; j++) dot += l[b + j] * u[b + j];
    EXPECT_NEAR(dot, v[b], 1e-12);
    for (int j = 1; j < n; j++) EXPECT_NEAR(l[b] * u[b + j] + u[b] * l[b + j], v[b + j], 1e-12);
  }
  // The predictor right-hand side solves lambda o g = -lambda o lambda: g = -lambda.
  s.lambda = lq;
  s.w.conelambda = s.lambda.data();
  std::vector<double> g(l.size());
  conecomplrhs(&s.w, 0, g.data(), 0);
  for (size_t i = 0; i < l.size(); i++) EXPECT_NEAR(g[i], -l[i], 1e-12);
}

TEST(Cones, StepLengthStopsOnTheBoundary) {
  ConeSet s({4});
  for (int rep = 0; rep < 20; rep++) {
    std::vector<double> l = s.interior();
    std::vector<quad> lq(l.begin(), l.end());
    std::vector<double> dir = s.random();
    for (double &e : dir) e *= 10;
    double a = conesteplength(4, lq.data(), dir.data(), nullptr, 0);
    std::vector<double> at(4), inside(4);
    for (int j = 0; j < 4; j++) {
      at[j] = l[j] + a * dir[j];
      inside[j] = l[j] + 0.999999 * a * dir[j];
    }
    if (a >= 1.001) {
      // No limit: the whole unit step stays inside.
      for (int j = 0; j < 4; j++) at[j] = l[j] + dir[j];
      EXPECT_GT(det(at, 0, 4), 0);
      EXPECT_GT(at[0], 0);
      continue;
    }
    EXPECT_GT(det(inside, 0, 4), 0);
    EXPECT_GT(inside[0], 0);
    // On the boundary up to rounding of the root (or of its pull-back).
    double scale = l[0] * l[0];
    for (int j = 0; j < 4; j++) scale += dir[j] * dir[j];
    EXPECT_NEAR(det(at, 0, 4), 0, 1e-3 * scale);
    std::vector<double> beyond(4);
    for (int j = 0; j < 4; j++) beyond[j] = l[j] + 1.01 * a * dir[j];
    EXPECT_TRUE(det(beyond, 0, 4) < 0 || beyond[0] < 0);
  }
}

TEST(Cones, StepLengthSpecialCases) {
  quad one[] = {2};
  double down[] = {-4}, up[] = {3};
  EXPECT_DOUBLE_EQ(conesteplength(1, one, down, nullptr, 0), 0.5);
  EXPECT_EQ(conesteplength(1, one, up, nullptr, 0), 1.001);
  // A direction that only grows the determinant never limits the step.
  quad lam[] = {2, 0.5, 0.5};
  double grow[] = {1, 0, 0};
  EXPECT_EQ(conesteplength(3, lam, grow, nullptr, 0), 1.001);
  // The weight combines the two directions.
  double d1[] = {-2}, d2[] = {-2};
  EXPECT_DOUBLE_EQ(conesteplength(1, one, d1, d2, 1.0), 0.5);
}

TEST(Cones, PushMovesVectorsInside) {
  struct Case {
    std::vector<double> v;
  } cases[] = {{{1, 1, 0}}, {{0, 3, 4}}, {{-1, 0.5}}, {{1e-20, 0, 0}}};
  for (auto &c : cases) {
    auto v = c.v;
    pushheadintocone(static_cast<int>(v.size()), v.data());
    EXPECT_GT(static_cast<double>(2 * conehalfdet(static_cast<int>(v.size()), v.data())), 1e-30);
    for (size_t j = 1; j < v.size(); j++) EXPECT_EQ(v[j], c.v[j]);
    std::vector<quad> q(c.v.begin(), c.v.end());
    pushheadintoconeq(static_cast<int>(q.size()), q.data());
    quad dq = q[0] * q[0];
    for (size_t j = 1; j < q.size(); j++) dq -= q[j] * q[j];
    EXPECT_GT(static_cast<double>(dq), 1e-30);
  }
  // An inside vector stays as it is.
  double in[] = {3, 1, 1};
  pushheadintocone(3, in);
  EXPECT_EQ(in[0], 3);
}

// The cone blocks of a model: members, the rows each cone touches, and
// the neighbours a row reaches through the cones.
struct ConeModel : bartest::BarEnv {};

TEST_F(ConeModel, RowStructureFromTheModel) {
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKnewmodel(h, &m, "c", 6, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  owned.push_back(m);
  // Rows: r0 = x0 + x3, r1 = x1 + x4, r2 = x2 + x5, r3 = x4 + x5.
  int a[][2] = {{0, 3}, {1, 4}, {2, 5}, {4, 5}};
  double one[] = {1, 1};
  for (auto &r : a) ASSERT_EQ(TVKaddconstr(m, 2, r, one, '=', 1, nullptr), 0);
  int c0[] = {0, 1}, c1[] = {2, 3, 4};
  ASSERT_EQ(TVKaddcone(m, 2, c0), 0);
  ASSERT_EQ(TVKaddcone(m, 3, c1), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  Model *M = reinterpret_cast<Model *>(m);
  M->status = 1;
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "ScaleFlag", 0), 0);
  BarrierWork *w = nullptr;
  ASSERT_EQ(newbarrierwork(M, &w), 0);
  EXPECT_EQ(w->ncones, 2);
  EXPECT_EQ(w->nconecols, 5);
  EXPECT_EQ(w->conebeg[0], 0);
  EXPECT_EQ(w->conebeg[1], 2);
  EXPECT_EQ(w->conebeg[2], 5);
  EXPECT_EQ(w->coneof[5], -1);
  EXPECT_EQ(w->coneof[3], 1);
  // Cone 0 (x0, x1) touches rows 0, 1; cone 1 (x2, x3, x4) rows 0, 1, 2, 3.
  std::vector<int> r0(w->conerows2 + w->conerows1[0], w->conerows2 + w->conerows1[1]);
  std::vector<int> r1(w->conerows2 + w->conerows1[1], w->conerows2 + w->conerows1[2]);
  EXPECT_EQ(r0, (std::vector<int>{0, 1}));
  EXPECT_EQ(r1, (std::vector<int>{0, 1, 2, 3}));
  // Row 2 (x2, x5) reaches through cone 1 the rows after it: 3 only.
  std::vector<int> marks(8, 0), conemarks(2, 0), list(8);
  int count = 0;
  coneneighbours(M, w, 2, nullptr, nullptr, 0, marks.data(), conemarks.data(), list.data(), &count);
  EXPECT_EQ(std::vector<int>(list.begin(), list.begin() + count), (std::vector<int>{3}));
  // With the all flag, every other row of its cones.
  std::fill(marks.begin(), marks.end(), 0);
  count = 0;
  coneneighbours(M, w, 2, nullptr, nullptr, 1, marks.data(), conemarks.data(), list.data(), &count);
  std::vector<int> got(list.begin(), list.begin() + count);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<int>{0, 1, 3}));
  // A cone head counts as lower-bounded only with a positive bound: the
  // heads x0 and x2 (bound 0) are not counted.
  EXPECT_EQ(w->nfinitelb, 6 - 2);
  EXPECT_EQ(w->nfree, 0);
  EXPECT_EQ(w->nu, 5 + 4 + 0 + 0);
  freebarrierwork(M->env, w);
}


// Eleven cones, one of them touching 200 rows: the small cones keep only
// their rows outside the large one, and a row's neighbours are still every
// row it shares a cone with.
TEST_F(ConeModel, LargeConeRowsAreNotRepeated) {
  const int big = 200, small = 10, m = big + small;
  TVKmodel *mod = nullptr;
  ASSERT_EQ(TVKnewmodel(h, &mod, "l", 2 + small, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  owned.push_back(mod);
  // Column 0 (head of the large cone) touches rows 0..199, column 1 (its
  // tail) row 0; column 2 + i, a one-member cone, touches rows i, i + 1
  // and 200 + i.
  std::vector<std::vector<int>> rowcols(m);
  for (int r = 0; r < big; r++) rowcols[r].push_back(0);
  rowcols[0].push_back(1);
  for (int i = 0; i < small; i++)
    for (int r : {i, i + 1, big + i}) rowcols[r].push_back(2 + i);
  for (int r = 0; r < m; r++) {
    std::vector<double> one(rowcols[r].size(), 1.0);
    ASSERT_EQ(TVKaddconstr(mod, static_cast<int>(one.size()), rowcols[r].data(), one.data(), '<', 1, nullptr), 0);
  }
  int l[] = {0, 1};
  ASSERT_EQ(TVKaddcone(mod, 2, l), 0);
  for (int i = 0; i < small; i++) {
    int c = 2 + i;
    ASSERT_EQ(TVKaddcone(mod, 1, &c), 0);
  }
  ASSERT_EQ(TVKupdatemodel(mod), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(mod), "ScaleFlag", 0), 0);
  Model *M = reinterpret_cast<Model *>(mod);
  M->status = 1;
  BarrierWork *w = nullptr;
  ASSERT_EQ(newbarrierwork(M, &w), 0);
  ASSERT_NE(w->conerows8, nullptr) << "the large-cone structure is built";
  EXPECT_EQ(w->conerows8[1] - w->conerows8[0], big);
  for (int i = 0; i < small; i++) {
    const int c = 1 + i;
    std::vector<int> outside(w->conerows9 + w->conerows8[c], w->conerows9 + w->conerows8[c + 1]);
    EXPECT_EQ(outside, std::vector<int>{big + i}) << "cone " << c;
  }
  // The true neighbours of a row: all rows sharing a cone with it.
  const ProblemData *pd = currentpdata(M);
  auto truth = [&](int row) {
    std::set<int> cones, rows;
    for (int c : rowcols[row]) cones.insert(w->coneof[c]);
    for (int j = 0; j < pd->numvars; j++)
      if (cones.count(w->coneof[j]))
        for (int e = 0; e < pd->vlen[j]; e++) rows.insert(pd->vind[pd->vbeg[j] + e]);
    rows.erase(row);
    return rows;
  };
  std::vector<int> marks(m, 0), conemarks(w->ncones, 0), list(m);
  for (int row : {0, 3, 150, big + 4}) {
    int count = 0;
    std::fill(marks.begin(), marks.end(), 0);
    coneneighbours(M, w, row, nullptr, nullptr, 1, marks.data(), conemarks.data(), list.data(), &count);
    std::set<int> got(list.begin(), list.begin() + count);
    EXPECT_EQ(static_cast<size_t>(count), got.size()) << "row " << row << " listed twice";
    EXPECT_EQ(got, truth(row)) << "row " << row;
  }
  freebarrierwork(M->env, w);
}


// The cone terms of the normal matrix: the members' diagonal part plus the
// rank-one term of each cone equal A_c H^-1 A_c' with H the cone block.
TEST_F(ConeModel, RankOneTermsGiveTheConeBlockInverse) {
  TVKmodel *mod = nullptr;
  ASSERT_EQ(TVKnewmodel(h, &mod, "r", 5, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  owned.push_back(mod);
  int r0[] = {0, 1, 3}, r1[] = {1, 2, 4}, r2[] = {0, 2, 3, 4};
  double v0[] = {1, -2, 0.5}, v1[] = {3, 1, 1}, v2[] = {2, -1, 1.5, 1};
  ASSERT_EQ(TVKaddconstr(mod, 3, r0, v0, '=', 1, nullptr), 0);
  ASSERT_EQ(TVKaddconstr(mod, 3, r1, v1, '=', 1, nullptr), 0);
  ASSERT_EQ(TVKaddconstr(mod, 4, r2, v2, '=', 1, nullptr), 0);
  int c0[] = {0, 1, 2}, c1[] = {3, 4};
  ASSERT_EQ(TVKaddcone(mod, 3, c0), 0);
  ASSERT_EQ(TVKaddcone(mod, 2, c1), 0);
  ASSERT_EQ(TVKupdatemodel(mod), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(mod), "ScaleFlag", 0), 0);
  Model *M = reinterpret_cast<Model *>(mod);
  M->status = 1;
  BarrierWork *w = nullptr;
  ASSERT_EQ(newbarrierwork(M, &w), 0);
  const ProblemData *pd = currentpdata(M);
  const int m = 3, K = 5;
  double x[] = {3, 1, -1, 2, 0.5}, z[] = {2, 0.3, 0.4, 1, -0.2}, d[] = {1.5, 2, 0.7, 1.2, 3};
  for (int j = 0; j < K; j++) {
    w->x[j] = x[j];
    w->z[j] = z[j];
    w->conediag[j] = d[j];
    w->conediaginv[j] = 1 / static_cast<quad>(d[j]);
  }
  initconescaling(w);
  conerankone(M, w);
  // Dense A (rows x members).
  std::vector<std::vector<double>> A(m, std::vector<double>(K, 0));
  for (int j = 0; j < K; j++)
    for (int e = 0; e < pd->vlen[j]; e++) A[pd->vind[pd->vbeg[j] + e]][j] = pd->vval[pd->vbeg[j] + e];
  for (int r = 0; r < m; r++) {
    std::vector<double> acc(m, 0);
    addconerows(w, nullptr, r, acc.data());
    for (int s = 0; s < m; s++)
      for (int j = 0; j < K; j++) acc[s] += A[r][j] * (1 / d[j]) * A[s][j];
    std::vector<double> u(K);
    for (int j = 0; j < K; j++) u[j] = A[r][j];
    solveconeblock(w, 0, K, u.data());
    for (int s = 0; s < m; s++) {
      double want = 0;
      for (int j = 0; j < K; j++) want += A[s][j] * u[j];
      EXPECT_NEAR(acc[s], want, 1e-12 * (1 + std::fabs(want))) << "entry " << r << "," << s;
    }
  }
  freebarrierwork(M->env, w);
}

}  // namespace
