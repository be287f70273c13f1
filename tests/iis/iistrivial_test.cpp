// The IIS sweep without a solver, on small models whose IIS is read off by
// hand: which bounds and rows it names, and the rows it marks as never
// part of an IIS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../quietenv.h"
#include "iis/iis.h"
#include "model/model.h"
#include "torvek_c.h"

namespace {

struct Row {
  std::vector<int> ind;
  std::vector<double> val;
  char sense;
  double rhs;
};

struct Case {
  const char *what;
  std::vector<double> lb, ub;
  std::string types;  // empty: continuous
  std::vector<Row> rows;
  int usetypes;
  std::vector<int> members;  // columns, then rows
  int nb, nc;
};

struct Trivial : tvktest::QuietEnv {};

TEST_F(Trivial, SweepFindsTheHandSolvedIis) {
  const double inf = 1e100;
  const std::vector<Case> cases = {
      {"crossed bounds", {3, 0}, {1, 5}, "", {}, 1, {3, 0}, 2, 0},
      {"crossed bounds of a semi-continuous column", {3}, {1}, "S", {}, 1, {0}, 0, 0},
      {"binary within (0, 1)", {0.3}, {0.7}, "B", {}, 1, {3}, 2, 0},
      {"integer without an integer", {0.2}, {0.8}, "I", {}, 1, {3}, 2, 0},
      {"integer with one", {0.2}, {1.5}, "I", {}, 1, {0}, 0, 0},
      {"row the lower bounds violate", {1, 1}, {inf, inf}, "", {{{0, 1}, {1, 1}, '<', 1}}, 0, {1, 1, 1}, 2, 1},
      {"'>' row the upper bounds violate", {0, 0}, {1, 1}, "", {{{0, 1}, {1, 1}, '>', 3}}, 0, {2, 2, 1}, 2, 1},
      {"source row of a working bound", {0}, {inf}, "", {{{0}, {2}, '<', 1}, {{0}, {-1}, '<', -3}}, 0, {0, 1, 1}, 0, 2},
      {"all-integer equation", {0, 0}, {10, 10}, "II", {{{0, 1}, {1, 1}, '=', 2.5}}, 1, {0, 0, 1}, 0, 1},
      {"the same row without types", {0, 0}, {10, 10}, "II", {{{0, 1}, {1, 1}, '=', 2.5}}, 0, {0, 0, 0}, 0, 0},
      {"binary row that never binds", {0, 0}, {1, 1}, "BB", {{{0, 1}, {1, 1}, '<', 2}}, 1, {0, 0, -1}, 0, 0},
      // -x = -10 with x <= 5: the minimum -5 is above -10; the maximum is
      // open because x has no lower bound.
      {"infinite lower bound keeps the maximum open", {-inf}, {5}, "", {{{0}, {-1}, '=', -10}}, 0, {2, 1}, 1, 1},
      {"equation out of reach from above", {0, 0}, {1, 1}, "", {{{0, 1}, {1, 1}, '=', 3}}, 0, {2, 2, 1}, 2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int n = static_cast<int>(c.lb.size());
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKnewmodel(env, &h, "t", n, nullptr, c.lb.data(), c.ub.data(),
                          c.types.empty() ? nullptr : c.types.c_str(), nullptr),
              0);
    for (const Row &r : c.rows)
      ASSERT_EQ(TVKaddconstr(h, static_cast<int>(r.ind.size()), r.ind.data(), r.val.data(), r.sense, r.rhs, nullptr), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    tvk::Model *m = reinterpret_cast<tvk::Model *>(h);
    std::vector<int32_t> members(c.members.size(), 0);
    int nb = -1, nc = -1;
    ASSERT_EQ(tvk::trivialiis(m->env, m, c.usetypes, members.data(), nullptr, &nb, &nc), 0);
    EXPECT_EQ(std::vector<int>(members.begin(), members.end()), c.members);
    EXPECT_EQ(nb, c.nb);
    EXPECT_EQ(nc, c.nc);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(h, "Status", &status), 0);
    EXPECT_EQ(status == TVK_INFEASIBLE, nb + nc > 0);
    TVKfreemodel(h);
  }
}

// Candidates restrict the sweep: with the lower bound of x excluded the
// crossing is not reported, and the row then needs the bound it may not use.
TEST_F(Trivial, CandidatesRestrictWhatMayBeUsed) {
  double lb[2] = {3, 1}, ub[2] = {1, 1e100};
  TVKmodel *h = nullptr;
  ASSERT_EQ(TVKnewmodel(env, &h, "t", 2, nullptr, lb, ub, nullptr, nullptr), 0);
  int ind[1] = {1};
  double val[1] = {1};
  ASSERT_EQ(TVKaddconstr(h, 1, ind, val, '<', 0, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  tvk::Model *m = reinterpret_cast<tvk::Model *>(h);
  std::vector<int32_t> members(3, 0), cand = {2, 3, 1};
  int nb = -1, nc = -1;
  ASSERT_EQ(tvk::trivialiis(m->env, m, 0, members.data(), cand.data(), &nb, &nc), 0);
  // y >= 1 and y <= 0.
  EXPECT_EQ(members, (std::vector<int32_t>{0, 1, 1}));
  EXPECT_EQ(nb, 1);
  EXPECT_EQ(nc, 1);
  TVKfreemodel(h);
}

}  // namespace
