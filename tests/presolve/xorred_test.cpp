// The parity reduction on small binary models whose clauses encode t as the
// parity of the other members: which rows and which member go, what stays
// when t is held elsewhere, the rows that must not start a family, and that
// every point of the reduced model maps back to a point of the original.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mipfinfixture.h"
#include "presolve/mipfinish.h"

namespace {

using namespace mipfintest;

using Rows = std::vector<std::vector<double>>;

// Columns x0, y1, t2 and further binaries; the four clauses of t = x XOR y.
const Rows XORCLAUSES = {{-1, -1, 1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, 1}};
const std::string XORSENSE = "<<<<";
const std::vector<double> XORSIDES = {0, 0, 0, 2};

DenseMip withextra(int n, Rows rows, std::string sense, std::vector<double> rhs, const Rows &extra,
                   const std::string &xsense, const std::vector<double> &xrhs) {
  for (auto &r : rows) r.resize(n, 0.0);
  for (auto r : extra) {
    r.resize(n, 0.0);
    rows.push_back(r);
  }
  sense += xsense;
  rhs.insert(rhs.end(), xrhs.begin(), xrhs.end());
  return binaries(n, rows, sense, rhs);
}

// The clauses of t3 = x0 XOR y1 XOR z2 over four members: one per odd
// point, sum over its ones minus sum over its zeros <= ones - 1.
void fourclauses(Rows *rows, std::string *sense, std::vector<double> *rhs) {
  for (int v = 0; v < 16; v++) {
    int ones = __builtin_popcount(v);
    if (ones % 2 == 0) continue;
    std::vector<double> r(4);
    for (int i = 0; i < 4; i++) r[i] = (v >> i) & 1 ? 1 : -1;
    rows->push_back(r);
    *sense += '<';
    rhs->push_back(ones - 1);
  }
}

struct XorCase {
  std::string name;
  DenseMip d;
  std::vector<int> removed;  // rows that must go
  int eliminated;            // column that must go with count -3, or -1
  int records;               // type-25 records expected
};

std::vector<XorCase> cases() {
  std::vector<XorCase> c;
  // x and y also in x + w <= 1 and y + w <= 1, so t (in fewest rows) is the
  // member that goes.
  const Rows extra = {{1, 0, 0, 1}, {0, 1, 0, 1}};
  c.push_back({"FourClausesElsewhereFree", withextra(4, XORCLAUSES, XORSENSE, XORSIDES, extra, "<<", {1, 1}),
               {0, 1, 2, 3}, 2, 1});
  c.push_back({"TwoClauses", withextra(4, {XORCLAUSES[0], XORCLAUSES[3]}, "<<", {0, 2}, extra, "<<", {1, 1}),
               {0, 1}, 2, 1});
  // t + z <= 1 (z = 3) holds t from above only: the clauses with +t go.
  c.push_back({"OutsideRowOneSign",
               withextra(5, XORCLAUSES, XORSENSE, XORSIDES,
                         {{0, 0, 1, 1, 0}, {1, 0, 0, 0, 1}, {0, 1, 0, 0, 1}, {1, 0, 0, 1, 0}, {0, 1, 0, 1, 0}},
                         "<<<<<", {1, 1, 1, 1, 1}),
               {0, 3}, -1, 1});
  c.push_back({"OutsideRowsBothSigns",
               withextra(5, XORCLAUSES, XORSENSE, XORSIDES,
                         {{0, 0, 1, 1, 0}, {0, 0, -1, 0, 1}, {1, 0, 0, 0, 1}, {0, 1, 0, 0, 1}, {1, 0, 0, 1, 0},
                          {0, 1, 0, 1, 0}},
                         "<<<<<<", {1, 0, 1, 1, 1, 1}),
               {}, -1, 0});
  c.push_back({"CoefficientTwoDoesNotStart",
               withextra(4, {XORCLAUSES[0], XORCLAUSES[1], XORCLAUSES[2], {1, 1, 2}}, XORSENSE, XORSIDES, extra,
                         "<<", {1, 1}),
               {}, -1, 0});
  // Odd parity: x + y + t >= 1 and the clauses of the even points.
  c.push_back({"OddParity",
               withextra(4, {{-1, -1, -1}, {1, 1, -1}, {1, -1, 1}, {-1, 1, 1}}, "<<<<", {-1, 1, 1, 1}, extra, "<<",
                         {1, 1}),
               {0, 1, 2, 3}, 2, 1});
  {
    Rows r;
    std::string s;
    std::vector<double> h;
    fourclauses(&r, &s, &h);
    std::vector<int> all;
    for (int i = 0; i < 8; i++) all.push_back(i);
    c.push_back({"FourMembers", withextra(5, r, s, h, {{1, 1, 1, 0, 1}}, "<", {3}), all, 3, 1});
  }
  // A four-member row with side 2 and two positives starts nothing.
  c.push_back({"FourMembersTwoPositives",
               withextra(5, {{1, 1, -1, -1}, {1, -1, -1, -1}, {-1, 1, -1, -1}}, "<<<", {2, 0, 0},
                         {{1, 1, 1, 0, 1}}, "<", {3}),
               {}, -1, 0});
  return c;
}

struct XorRed : MipFinTest {};

TEST_F(XorRed, FamiliesGoAndPostsolveRestoresTheParity) {
  for (const XorCase &c : cases()) {
    SCOPED_TRACE(c.name);
    TVKmodel *h = loaddense(c.d);
    tvk::PresolveModel *pm = buildmip(h);
    ASSERT_NE(pm, nullptr);
    int rowsbefore = pm->nrowsdel;
    ASSERT_EQ(tvk::prepxorred(pm, pm->model->env), 0);
    for (int i = 0; i < c.d.m; i++) {
      bool gone = std::find(c.removed.begin(), c.removed.end(), i) != c.removed.end();
      EXPECT_EQ(pm->rowcnt[i] < 0, gone) << "row " << i;
    }
    EXPECT_EQ(pm->nrowsdel - rowsbefore, static_cast<int>(c.removed.size()));
    for (int j = 0; j < c.d.n; j++) EXPECT_EQ(pm->colcnt[j] == -3, j == c.eliminated) << "column " << j;
    int xors = 0;
    for (tvk::ReductionRec *r = pm->loghead; r; r = r->next) xors += r->type == tvk::RED_XOR;
    EXPECT_EQ(xors, c.records);
    EXPECT_GT(postsolveall(h, pm, c.d), 0);
  }
}

// Members left in no row after the family went are fixed at the value
// their cost prefers; postsolve then gives t their parity.
TEST_F(XorRed, MembersLeftEmptyAreFixedByTheirCost) {
  for (double cx : {0.0, -1.0})
    for (double cy : {0.0, -1.0}) {
      SCOPED_TRACE(std::to_string(cx) + " " + std::to_string(cy));
      DenseMip d = binaries(3, XORCLAUSES, XORSENSE, XORSIDES);
      d.obj = {cx, cy, 0.0};
      TVKmodel *h = loaddense(d);
      tvk::PresolveModel *pm = buildmip(h);
      ASSERT_EQ(tvk::prepxorred(pm, pm->model->env), 0);
      EXPECT_EQ(pm->colcnt[2], -3);
      EXPECT_EQ(pm->colcnt[0], -2);
      EXPECT_EQ(pm->colcnt[1], -2);
      double x = cx < 0 ? 1 : 0, y = cy < 0 ? 1 : 0;
      EXPECT_EQ(pm->lb[0], x);
      EXPECT_EQ(pm->lb[1], y);
      tvk::Model *M = PrepTest::M(h);
      ASSERT_EQ(tvk::buildpresolvedmodel(M, pm, nullptr), 0);
      std::vector<double> out(3);
      ASSERT_EQ(tvk::uncrushsol(M, nullptr, out.data(), 3), 0);
      EXPECT_EQ(out[0], x);
      EXPECT_EQ(out[1], y);
      EXPECT_EQ(out[2], x != y ? 1.0 : 0.0);
    }
}

// Without dual reductions, or with fewer than three binaries, nothing runs.
TEST_F(XorRed, GatedByDualReductionsAndBinaryCount) {
  DenseMip d = withextra(4, XORCLAUSES, XORSENSE, XORSIDES, {{1, 0, 0, 1}, {0, 1, 0, 1}}, "<<", {1, 1});
  TVKmodel *h = loaddense(d);
  tvk::PresolveModel *pm = buildmip(h);
  tvk::Env *e = pm->model->env;
  e->DualReductions = 0;
  ASSERT_EQ(tvk::prepxorred(pm, e), 0);
  e->DualReductions = 1;
  pm->nbincols = 2;
  ASSERT_EQ(tvk::prepxorred(pm, e), 0);
  for (int i = 0; i < d.m; i++) EXPECT_GE(pm->rowcnt[i], 0);
  EXPECT_EQ(pm->loghead, nullptr);
}

// Random binary models around a parity relation of three or four members,
// with some of its clauses and random other rows and costs: the reduced
// model keeps the optimum, and every point of it maps back to a point of
// the original model.
TEST_F(XorRed, RandomModelsKeepTheirOptimum) {
  std::mt19937 g(20261227);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  int reduced = 0;
  for (int trial = 0; trial < 200; trial++) {
    SCOPED_TRACE(trial);
    int n = 6, k = pick(3, 4), parity = pick(0, 1);
    Rows rows;
    std::string sense;
    std::vector<double> rhs;
    // The clauses of sum of the k members = parity (mod 2): one per point of
    // the wrong parity, each kept with probability 3/4.
    for (int v = 0; v < (1 << k); v++) {
      int ones = __builtin_popcount(v);
      if (ones % 2 == parity || pick(0, 3) == 0) continue;
      std::vector<double> r(n, 0.0);
      for (int i = 0; i < k; i++) r[i] = (v >> i) & 1 ? 1 : -1;
      rows.push_back(r);
      sense += '<';
      rhs.push_back(ones - 1);
    }
    // A point of the right parity that the other rows keep feasible.
    std::vector<double> p(n);
    int sum = 0;
    for (int j = 0; j < n; j++) p[j] = pick(0, 1);
    for (int i = 0; i < k; i++) sum += static_cast<int>(p[i]);
    if (sum % 2 != parity) p[0] = 1 - p[0];
    int extra = pick(1, 4);
    for (int t = 0; t < extra; t++) {
      std::vector<double> r(n);
      double act = 0;
      for (int j = 0; j < n; j++) {
        r[j] = pick(-1, 1);
        act += r[j] * p[j];
      }
      rows.push_back(r);
      sense += '<';
      rhs.push_back(act + pick(0, 1));
    }
    DenseMip d = binaries(n, rows, sense, rhs);
    for (int j = 0; j < n; j++) d.obj[j] = pick(0, 2) == 0 ? pick(-2, 2) : 0.0;
    double want = 0, got = 0;
    ASSERT_TRUE(binaryoptimum(d, &want));
    TVKmodel *h = loaddense(d);
    tvk::PresolveModel *pm = buildmip(h);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(tvk::prepxorred(pm, pm->model->env), 0);
    reduced += pm->loghead != nullptr;
    ASSERT_GT(postsolveall(h, pm, d, &got), 0);
    EXPECT_EQ(got, want);
  }
  EXPECT_GT(reduced, 50);
}

}  // namespace
