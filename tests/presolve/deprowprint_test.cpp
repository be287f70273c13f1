// The print of what the dependent-row search over the rows reads, which
// lets the LP presolve driver skip a search that would repeat one that
// found nothing: every input of the search must move the print, and data
// the search does not read must leave both the print and the search alike.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "prepfixture.h"
#include "presolve/prepmodel.h"
#include "presolve/prepstruct.h"

namespace {

using Change = std::function<void(tvk::PresolveModel *)>;

// Rows 0 and 1 are equalities, row 2 an inequality, row 3 the sum of rows 0
// and 1 (a dependent equality the search removes).
struct DeprowPrint : PrepTest {
  TVKmodel *base() {
    std::vector<double> a = {1, 2, 0, 1, 0,  //
                             0, 1, 3, 0, 1,  //
                             1, 1, 1, 1, 1,  //
                             1, 3, 3, 1, 1};
    return load(4, 5, a, "==<=", {4, 5, 9, 9}, {1, -1, 2, 0, 1}, {0, 0, 0, 0, -2}, {10, 10, 10, 10, 10});
  }
  tvk::PresolveModel *fresh(tvk::WorkCounter *c) {
    tvk::PresolveModel *pm = build(base(), 0, c);
    EXPECT_TRUE(pm && pm->compressed);
    return pm;
  }
  // The storage position of column j in row r.
  static int64_t at(const tvk::PresolveModel *pm, int r, int j) {
    for (int64_t e = pm->rowbeg[r]; e < pm->rowbeg[r] + pm->rowlen[r]; e++)
      if (pm->rowind[e] == j) return e;
    ADD_FAILURE() << "no entry " << r << "," << j;
    return pm->rowbeg[r];
  }
};

TEST_F(DeprowPrint, MovesWithEveryInputOfTheSearch) {
  std::vector<std::pair<std::string, Change>> moves = {
      {"side of an equality", [](tvk::PresolveModel *pm) { pm->rhs[0] += 1e-12; }},
      {"coefficient of an equality", [](tvk::PresolveModel *pm) { pm->rowval[at(pm, 1, 2)] = 3.5; }},
      {"entry order of an equality",
       [](tvk::PresolveModel *pm) {
         int64_t b = pm->rowbeg[0];
         std::swap(pm->rowind[b], pm->rowind[b + 1]);
         std::swap(pm->rowval[b], pm->rowval[b + 1]);
       }},
      {"inequality made an equality", [](tvk::PresolveModel *pm) { pm->sense[2] = '='; }},
      {"equality row removed", [](tvk::PresolveModel *pm) { pm->rowcnt[3] = -1; }},
      {"column removed", [](tvk::PresolveModel *pm) { pm->colcnt[4] = -1; }},
      {"entry dropped from an equality", [](tvk::PresolveModel *pm) { pm->rowind[at(pm, 0, 3)] = -1; }},
  };
  for (auto &[what, change] : moves) {
    SCOPED_TRACE(what);
    tvk::PresolveModel *pm = fresh(nullptr);
    ASSERT_NE(pm, nullptr);
    uint64_t before = tvk::deprowprint(pm);
    EXPECT_EQ(tvk::deprowprint(pm), before);
    change(pm);
    EXPECT_NE(tvk::deprowprint(pm), before);
  }
}

// Changes that leave the multiset of values, or their sum, or their signs'
// parity as it was: a print that adds, xors or only multiplies its words
// would not see them.
TEST_F(DeprowPrint, PairedChangesDoNotCancel) {
  std::vector<std::pair<std::string, Change>> moves = {
      {"two coefficients of one row negated",
       [](tvk::PresolveModel *pm) {
         pm->rowval[at(pm, 0, 0)] = -1;
         pm->rowval[at(pm, 0, 3)] = -1;
       }},
      {"two coefficients of two rows negated",
       [](tvk::PresolveModel *pm) {
         pm->rowval[at(pm, 0, 0)] = -1;
         pm->rowval[at(pm, 3, 4)] = -1;
       }},
      {"values of two entries exchanged", [](tvk::PresolveModel *pm) {
         std::swap(pm->rowval[at(pm, 0, 0)], pm->rowval[at(pm, 0, 1)]);
       }},
      {"sides of two equalities exchanged", [](tvk::PresolveModel *pm) { std::swap(pm->rhs[0], pm->rhs[1]); }},
      {"entry moved to another column with its value", [](tvk::PresolveModel *pm) { pm->rowind[at(pm, 0, 3)] = 4; }},
      {"side and coefficient moved by the same amount",
       [](tvk::PresolveModel *pm) {
         pm->rhs[0] += 1;
         pm->rowval[at(pm, 0, 3)] -= 1;
       }},
  };
  for (auto &[what, change] : moves) {
    SCOPED_TRACE(what);
    tvk::PresolveModel *pm = fresh(nullptr);
    ASSERT_NE(pm, nullptr);
    uint64_t before = tvk::deprowprint(pm);
    change(pm);
    EXPECT_NE(tvk::deprowprint(pm), before);
  }
}

// Bounds, costs and inequality rows are not read by the search: the print
// stays, and the search removes the same rows and charges the same work.
TEST_F(DeprowPrint, DataTheSearchDoesNotReadLeavesPrintAndSearchAlike) {
  std::vector<std::pair<std::string, Change>> stays = {
      {"bounds", [](tvk::PresolveModel *pm) { pm->lb[1] = 1, pm->ub[2] = 4; }},
      {"cost", [](tvk::PresolveModel *pm) { pm->obj[0] = -7; }},
      {"side of an inequality", [](tvk::PresolveModel *pm) { pm->rhs[2] = 8; }},
      {"coefficient of an inequality", [](tvk::PresolveModel *pm) { pm->rowval[at(pm, 2, 0)] = 2; }},
  };
  tvk::WorkCounter c0{};
  tvk::PresolveModel *ref = fresh(&c0);
  ASSERT_NE(ref, nullptr);
  uint64_t print = tvk::deprowprint(ref);
  double w0 = c0.work;
  ASSERT_EQ(tvk::finddeprows(ref, nullptr, E(owned.back()), nullptr, 1, &c0, ref->workscale), 0);
  ASSERT_EQ(ref->nrowsdel, 1);
  double refwork = c0.work - w0;
  EXPECT_GT(refwork, 0.0);
  for (auto &[what, change] : stays) {
    SCOPED_TRACE(what);
    tvk::WorkCounter c{};
    tvk::PresolveModel *pm = fresh(&c);
    ASSERT_NE(pm, nullptr);
    change(pm);
    EXPECT_EQ(tvk::deprowprint(pm), print);
    double w = c.work;
    ASSERT_EQ(tvk::finddeprows(pm, nullptr, E(owned.back()), nullptr, 1, &c, pm->workscale), 0);
    EXPECT_EQ(pm->nrowsdel, ref->nrowsdel);
    for (int r = 0; r < pm->nrows; r++) EXPECT_EQ(pm->rowcnt[r] < 0, ref->rowcnt[r] < 0) << r;
    EXPECT_EQ(c.work - w, refwork);
  }
}

}  // namespace
