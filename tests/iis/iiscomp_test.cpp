// Component reduction and graph moves of the general IIS driver, on small
// models whose IIS is known by construction: disjoint infeasible groups of
// rows, and chains of rows in which only the first two conflict.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../quietenv.h"
#include "iis/iisgen.h"
#include "iis/iisresult.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

struct Row {
  std::vector<int> ind;
  std::vector<double> val;
  char sense;
  double rhs;
};

struct Comp : tvktest::QuietEnv {
  TVKmodel *h = nullptr;
  tvk::Model *model = nullptr;
  tvk::WorkCounter counter{};
  tvk::IisRun run;
  std::vector<int32_t> confirmed;

  void TearDown() override {
    TVKfreemodel(h);
    QuietEnv::TearDown();
  }
  // Every bound and row is a member; nothing is confirmed.
  void build(int n, double lb, double ub, const std::vector<Row> &rows) {
    std::vector<double> l(n, lb), u(n, ub);
    ASSERT_EQ(TVKnewmodel(env, &h, "c", n, nullptr, l.data(), u.data(), nullptr, nullptr), 0);
    for (const Row &r : rows)
      ASSERT_EQ(TVKaddconstr(h, static_cast<int>(r.ind.size()), r.ind.data(), r.val.data(), r.sense, r.rhs, nullptr),
                0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    model = reinterpret_cast<tvk::Model *>(h);
    int m = static_cast<int>(rows.size());
    model->iisresult = tvk::newiisresult(model->env, int64_t{n} + m);
    ASSERT_NE(model->iisresult, nullptr);
    for (int e = 0; e < n + m; e++) model->iisresult->members[e] = e < n ? 3 : 1;
    confirmed.assign(n + m, 0);
    tvk::workcounterinit(&counter, 1);
    run.model = model;
    run.env = model->env;
    run.counter = &counter;
    run.n = n;
    run.m = m;
    run.N = int64_t{n} + m;
    run.confirmed = confirmed.data();
  }
  void confirmrow(int i) {
    confirmed[run.n + i] = 1;
    tvk::iismembers(model)[run.n + i] = 1;
  }
  std::vector<int> rows() const {
    const int32_t *mem = tvk::iismembers(model);
    return std::vector<int>(mem + run.n, mem + run.N);
  }
  std::vector<int> columns() const {
    const int32_t *mem = tvk::iismembers(model);
    return std::vector<int>(mem, mem + run.n);
  }
  // The status of a test of the members as they stand.
  int testmembers() {
    int st = -1;
    EXPECT_EQ(tvk::testsubset(model, nullptr, tvk::iismembers(model), -1, 0, 0, 0, &st, 1e100, nullptr, nullptr,
                              &counter),
              0);
    return st;
  }
};

// Group A on x: x <= 1, x >= 2 (3 elements). Group B on y, z: y + z <= 1,
// y + z >= 3 (4 elements). Each group is infeasible alone.
const std::vector<Row> twogroups = {
    {{0}, {1}, '<', 1}, {{0}, {1}, '>', 2}, {{1, 2}, {1, 1}, '<', 1}, {{1, 2}, {1, 1}, '>', 3}};

TEST_F(Comp, HalvingKeepsTheLighterInfeasibleGroup) {
  build(3, 0, 10, twogroups);
  ASSERT_EQ(tvk::componentfilter(run, 1e100), 0);
  EXPECT_EQ(rows(), (std::vector<int>{1, 1, 0, 0}));
  EXPECT_EQ(columns(), (std::vector<int>{3, 0, 0}));
  // Members changed, so the next call of the round looks again.
  EXPECT_EQ(run.compstate, -1);
  EXPECT_EQ(testmembers(), TVK_INFEASIBLE);
}

// Under the strictest check the reduced members are tested again; they
// stay infeasible, so the snapshot takes them and the next call looks again.
TEST_F(Comp, StrictCheckVerifiesTheReducedMembers) {
  build(3, 0, 10, twogroups);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_IISCHECK", 2), 0);
  std::vector<int32_t> snapshot(tvk::iismembers(model), tvk::iismembers(model) + run.N);
  run.snapshot = snapshot.data();
  ASSERT_EQ(tvk::componentfilter(run, 1e100), 0);
  EXPECT_EQ(rows(), (std::vector<int>{1, 1, 0, 0}));
  EXPECT_EQ(std::vector<int32_t>(snapshot.begin() + run.n, snapshot.end()), (std::vector<int32_t>{1, 1, 0, 0}));
  EXPECT_EQ(run.compstate, -1);
}

TEST_F(Comp, ConfirmedComponentIsTestedFirst) {
  build(3, 0, 10, twogroups);
  confirmrow(2);
  ASSERT_EQ(tvk::componentfilter(run, 1e100), 0);
  EXPECT_EQ(rows(), (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(columns(), (std::vector<int>{0, 3, 3}));
}

// A confirmed component that is feasible alone leaves all but its
// confirmed elements; halving then goes on over the others.
TEST_F(Comp, FeasibleConfirmedComponentKeepsOnlyWhatIsConfirmed) {
  std::vector<Row> r = twogroups;
  r.push_back({{3}, {1}, '<', 5});  // w <= 5, feasible
  build(4, 0, 10, r);
  confirmrow(4);
  ASSERT_EQ(tvk::componentfilter(run, 1e100), 0);
  EXPECT_EQ(rows(), (std::vector<int>{1, 1, 0, 0, 1}));
  EXPECT_EQ(columns(), (std::vector<int>{3, 0, 0, 0}));
}

// A feasible lighter group is dropped and the heavier one stays.
TEST_F(Comp, FeasibleLighterGroupLeaves) {
  std::vector<Row> r = twogroups;
  r[1] = {{0}, {1}, '>', 0.5};  // x in [0.5, 1]: group A is feasible now
  build(3, 0, 10, r);
  ASSERT_EQ(tvk::componentfilter(run, 1e100), 0);
  EXPECT_EQ(rows(), (std::vector<int>{0, 0, 1, 1}));
}

// A row without columns is a component of its own: 0 <= -1 alone is
// infeasible and is the lightest component.
TEST_F(Comp, EmptyRowIsAComponentOfItsOwn) {
  std::vector<Row> r = twogroups;
  r.push_back({{}, {}, '<', -1});
  build(3, 0, 10, r);
  ASSERT_EQ(tvk::componentfilter(run, 1e100), 0);
  EXPECT_EQ(rows(), (std::vector<int>{0, 0, 0, 0, 1}));
}

TEST_F(Comp, NoSplitSinceTheLastRunMeansNoTest) {
  build(3, 0, 10, twogroups);
  run.compstate = 2;  // two listed components at the last run
  ASSERT_EQ(tvk::componentfilter(run, 1e100), 0);
  EXPECT_EQ(rows(), (std::vector<int>{1, 1, 1, 1}));
  EXPECT_EQ(run.compstate, 2);
}

TEST_F(Comp, SwitchedOffFilterTestsNothingButConfirmationStillRestricts) {
  build(3, 0, 10, twogroups);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_IISCOMPONENTS", 0), 0);
  ASSERT_EQ(tvk::componentfilter(run, 1e100), 0);
  EXPECT_EQ(rows(), (std::vector<int>{1, 1, 1, 1}));
  confirmrow(3);
  ASSERT_EQ(tvk::restricttocomponent(model, confirmed.data(), run.n + 3, &counter), 0);
  EXPECT_EQ(rows(), (std::vector<int>{0, 0, 1, 1}));
  EXPECT_EQ(columns(), (std::vector<int>{0, 3, 3}));
}

// Confirmed elements outside the kept component keep their entries; a
// column in no member constraint loses its bounds.
TEST_F(Comp, RestrictionKeepsConfirmedEntriesElsewhere) {
  build(4, 0, 10, twogroups);
  confirmrow(0);
  confirmed[0] = 1;
  ASSERT_EQ(tvk::restricttocomponent(model, confirmed.data(), run.n + 2, &counter), 0);
  EXPECT_EQ(rows(), (std::vector<int>{1, 0, 1, 1}));
  EXPECT_EQ(columns(), (std::vector<int>{1, 3, 3, 0}));
}

// ---- graph moves --------------------------------------------------------------

// k rows on columns x0 .. xk, row i on x_i and x_{i+1}, all in [0, 1]:
// x0 + x1 >= 2 and x1 + x2 <= 0 conflict, every later row x_i + x_{i+1} <= 2
// holds throughout.
std::vector<Row> chain(int k) {
  std::vector<Row> r = {{{0, 1}, {1, 1}, '>', 2}, {{1, 2}, {1, 1}, '<', 0}};
  for (int i = 2; i < k; i++) r.push_back({{i, i + 1}, {1, 1}, '<', 2});
  return r;
}

TEST_F(Comp, NineteenMemberConstraintsAreTooFewForEitherMove) {
  build(20, 0, 1, chain(19));
  confirmrow(0);
  std::vector<int> before = rows();
  ASSERT_EQ(tvk::separatorsplit(run, 1e100), 0);
  EXPECT_EQ(rows(), before);
  ASSERT_EQ(tvk::growsubset(run, 1e100), 0);
  EXPECT_EQ(rows(), before);
}

// Growth from row 0 adds rows 1, 2, ... until 0.4 of the 29 unconfirmed
// rows are in (12 of them); rows 0 .. 12 alone are infeasible.
TEST_F(Comp, GrowthAroundAConfirmedRowDropsEverythingOutside) {
  build(31, 0, 1, chain(30));
  confirmrow(0);
  ASSERT_EQ(tvk::growsubset(run, 1e100), 0);
  std::vector<int> expect(30, 0);
  for (int i = 0; i <= 12; i++) expect[i] = 1;
  EXPECT_EQ(rows(), expect);
  // Bounds of columns outside the kept rows go with them.
  EXPECT_EQ(columns()[20], 0);
  EXPECT_EQ(testmembers(), TVK_INFEASIBLE);
}

// Without a confirmed row growth starts from a random one; whatever it
// draws, what is left must still be infeasible and hold both rows of the
// conflict.
TEST_F(Comp, GrowthFromARandomRowKeepsTheMembersInfeasible) {
  for (uint64_t seed : {1u, 7u, 12345u, 99991u}) {
    SCOPED_TRACE(seed);
    TVKfreemodel(h);
    h = nullptr;
    build(31, 0, 1, chain(30));
    model->randstate = seed;
    ASSERT_EQ(tvk::growsubset(run, 1e100), 0);
    std::vector<int> r = rows();
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[1], 1);
    EXPECT_EQ(testmembers(), TVK_INFEASIBLE);
  }
}

// Every row shares column z with every other: the seed's neighbours are
// all the rest, which is nearly the whole, so nothing is tested.
TEST_F(Comp, GrowthThatWouldTakeNearlyEverythingMakesNoTest) {
  std::vector<Row> r;
  r.push_back({{0, 30}, {1, 1}, '>', 2});
  r.push_back({{0, 30}, {1, 1}, '<', 0});
  for (int i = 2; i < 30; i++) r.push_back({{i, 30}, {1, 1}, '<', 2});
  build(31, 0, 1, r);
  std::vector<int> before = rows();
  ASSERT_EQ(tvk::growsubset(run, 1e100), 0);
  EXPECT_EQ(rows(), before);
}

// Cutting a separator out of the chain leaves the conflict of rows 0 and 1
// in place (they sit on the chain's end, never in a balanced separator);
// the component reduction then drops the far side.
TEST_F(Comp, SeparatorOfAChainIsRemovedAndTheFarSideDropped) {
  build(31, 0, 1, chain(30));
  ASSERT_EQ(tvk::separatorsplit(run, 1e100), 0);
  std::vector<int> r = rows();
  int kept = 0;
  for (int v : r) kept += v;
  ASSERT_LT(kept, 30) << "no separator was cut";
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(r[1], 1);
  EXPECT_EQ(testmembers(), TVK_INFEASIBLE);
  ASSERT_EQ(tvk::componentfilter(run, 1e100), 0);
  r = rows();
  int last = 0;
  for (int i = 0; i < 30; i++)
    if (r[i]) last = i;
  EXPECT_LT(last, 29) << "the far side stayed";
  EXPECT_EQ(r[0], 1);
  EXPECT_EQ(r[1], 1);
  EXPECT_EQ(testmembers(), TVK_INFEASIBLE);
}

TEST_F(Comp, SeparatorWithAConfirmedRowIsNeverTested) {
  build(31, 0, 1, chain(30));
  for (int i = 0; i < 30; i++) confirmrow(i);
  ASSERT_EQ(tvk::separatorsplit(run, 1e100), 0);
  EXPECT_EQ(rows(), std::vector<int>(30, 1));
}

}  // namespace
