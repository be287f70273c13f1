// Column and row classification at MIP set-up on hand-made models: implied
// integers from equations, from the objective and the rows, the cap on
// them, integral slacks, network columns, the relaxation and branching
// types, bad input and a failing allocation.
#include <cmath>
#include <string>

#include "env/env.h"
#include "runtime/thread.h"
#include "mip/root.h"
#include "mipfixture.h"
#include "mipsets/mipsets.h"
#include "runtime/malloc.h"

namespace {

using tvk::MipWork;

struct Classify : MipTest {
  tvk::WorkCounter counter{};
  // The record with its sets, ready for the analyses.
  MipWork *ready(TVKmodel *h, int dual = 1) {
    MipWork *w = record(h);
    if (!w) return nullptr;
    E(w)->DualReductions = dual;
    EXPECT_EQ(tvk::mipworksets(w, 0, &counter), 0);
    return w;
  }
  MipWork *implint(TVKmodel *h, int dual = 1) {
    MipWork *w = ready(h, dual);
    if (w) {
      EXPECT_EQ(tvk::detectimplint(w, &counter), 0);
    }
    return w;
  }
  static double glb(MipWork *w, int j) { return tvk::getgloballb(w)[j]; }
  static double gub(MipWork *w, int j) { return tvk::getglobalub(w)[j]; }
};

TEST_F(Classify, AnEquationMakesItsContinuousColumnIntegerWhenEveryRatioIsIntegral) {
  // 2x + 4y - 2z = rhs, x and y integer, z continuous in [0, 7.5].
  struct Case {
    double rhs;
    char z;
    double zub;
  } cases[] = {{6, 'I', 7.0}, {5, 'C', 7.5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.rhs);
    MipWork *w = implint(load(1, 3, {2, 4, -2}, "=", {c.rhs}, {1, 1, 1}, {0, 0, 0}, {9, 9, 7.5}, "IIC"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->vtype[2], c.z);
    EXPECT_EQ(gub(w, 2), c.zub);
    // The model's own types stay.
    EXPECT_EQ(w->model->pdata->vtype[2], 'C');
    EXPECT_EQ(w->origvtype[2], 'C');
  }
}

TEST_F(Classify, TheDualRuleNeedsDualReductions) {
  // z only in at-most rows with positive coefficients, a nonnegative cost
  // and an integral lower bound: rounding it down keeps every row.
  for (int dual : {1, 0}) {
    SCOPED_TRACE(dual);
    MipWork *w = implint(load(2, 3, {1, 1, 1.5, 0, 2, 0.7}, "<<", {7.2, 4.4}, {-1, -1, 1}, {0, 0, 1}, {5, 5, 4.5},
                              "IIC"),
                         dual);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->vtype[2], dual ? 'I' : 'C');
    EXPECT_EQ(gub(w, 2), dual ? 4.0 : 4.5);
  }
}

TEST_F(Classify, DualRuleBlockers) {
  // Column 1 is continuous beside the integer column 0 in each row.
  struct Case {
    const char *what;
    std::vector<double> a;
    const char *sense;
    std::vector<double> rhs;
    double cost;
    double lb, ub;
    char want;
  } cases[] = {
      {"equation (with a fractional ratio, so no equation rule)", {0.5, 1}, "=", {3}, 1, 0, 5, 'C'},
      {"negative coefficient, cost pushes down", {1, -1}, "<", {3.5}, 1, 0, 5, 'C'},
      // The row's bound on z is x - 3, an integer: it does not block.
      {"negative coefficient, integral ratios", {1, -1}, "<", {3}, 1, 0, 5, 'I'},
      {"negative coefficient, cost pushes up", {1, -1}, "<", {3}, -1, 0, 5, 'I'},
      {"fractional lower bound", {1, 1}, "<", {3}, 1, 0.5, 5, 'C'},
      {"at-least row holds it from below", {1, 1}, ">", {2.5}, 1, 0, 5, 'C'},
      {"free of cost, either way", {1, 1}, "<", {3}, 0, 0.5, 5, 'I'},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MipWork *w = implint(load(1, 2, c.a, c.sense, c.rhs, {1, c.cost}, {0, c.lb}, {4, c.ub}, "IC"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->vtype[1], c.want);
  }
}

TEST_F(Classify, DualRuleColumnsGoBackWhenTheyOutnumberFiveTimesTheIntegers) {
  // One integer column and k continuous ones, each alone in an at-most row.
  for (int k : {5, 6}) {
    SCOPED_TRACE(k);
    int n = k + 1;
    std::vector<double> a(static_cast<size_t>(k) * n, 0.0), rhs(k, 9.5), obj(n, 1.0), ub(n, 4.0);
    std::string types = "I" + std::string(k, 'C'), sense(k, '<');
    for (int i = 0; i < k; i++) {
      a[static_cast<size_t>(i) * n] = 1;
      a[static_cast<size_t>(i) * n + 1 + i] = 1;
    }
    ub[1] = 4.5;  // rounded when made integer, and kept so when taken back
    MipWork *w = implint(load(k, n, a, sense.c_str(), rhs, obj, {}, ub, types.c_str()));
    ASSERT_NE(w, nullptr);
    for (int j = 1; j < n; j++) EXPECT_EQ(w->vtype[j], k == 5 ? 'I' : 'C') << j;
    EXPECT_EQ(gub(w, 1), 4.0);
  }
}

TEST_F(Classify, IntegralRowsGetIntegralSlacks) {
  struct Case {
    std::vector<double> a;
    double rhs;
    const char *types;
    char slack;
  } cases[] = {
      {{3, 6}, 9, "II", 'I'},
      {{3, 6.5}, 9, "II", 'C'},
      {{3, 6}, 9.5, "II", 'C'},
      {{1, 1}, 1, "BB", 'B'},  // slack bounds [0, 1]
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.types) + " " + std::to_string(c.a[1]) + " " + std::to_string(c.rhs));
    MipWork *w = implint(load(1, 2, c.a, "<", {c.rhs}, {1, 1}, {}, {1, 1}, c.types));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->vtype[2], c.slack);
    if (c.slack != 'C') {
      EXPECT_EQ(gub(w, 2), std::floor(c.rhs));
    }
  }
}

TEST_F(Classify, EqualMagnitudeRowsOfContinuousColumnsWithIntegralBounds) {
  // x + y <= 3 (x, y continuous in [0, 2]) beside an integer w: integral at
  // the vertices. A second row 2x + w <= 3 with a fractional ratio keeps x
  // continuous, and with it the whole row.
  MipWork *w = implint(load(1, 3, {1, 1, 1}, "<", {3}, {-1, -2, 1}, {}, {2, 2, 3}, "CCI"));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->vtype[0], 'I');
  EXPECT_EQ(w->vtype[1], 'I');
  MipWork *v = implint(load(2, 3, {1, 1, 0, 2, 0, 1}, "<<", {3, 3}, {-1, -2, 1}, {}, {2, 2, 3}, "CCI"));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->vtype[0], 'C');
  EXPECT_EQ(v->vtype[1], 'C');
}

TEST_F(Classify, BadInput) {
  {
    // Free z in an equation: integer, its bounds infinite or integral
    // (propagation may bound it from the row).
    MipWork *w = implint(load(1, 3, {2, 4, -2}, "=", {6}, {}, {0, 0, -1e30}, {9, 9, 1e30}, "IIC"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->vtype[2], 'I');
    EXPECT_TRUE(glb(w, 2) <= -1e30 || glb(w, 2) == std::floor(glb(w, 2))) << glb(w, 2);
    EXPECT_TRUE(gub(w, 2) >= 1e30 || gub(w, 2) == std::floor(gub(w, 2))) << gub(w, 2);
  }
  {
    // A bound beyond TORV_PAR_INFBOUND counts as infinite and is not
    // rounded.
    MipWork *w = ready(load(1, 3, {2, 4, -2}, "=", {6}, {}, {}, {9, 1e7, 2.5e6}, "IIC"));
    ASSERT_NE(w, nullptr);
    E(w)->TORV_PAR_INFBOUND = 1e6;
    ASSERT_EQ(tvk::detectimplint(w, &counter), 0);
    EXPECT_EQ(w->vtype[2], 'I');
    EXPECT_EQ(gub(w, 2), 2.5e6);
  }
  {
    // A semi-continuous column never becomes integer, nor does a row
    // holding it get an integral slack.
    MipWork *w = implint(load(1, 2, {2, -2}, "<", {6}, {1, 1}, {0, 1}, {9, 5}, "IS"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->vtype[1], 'S');
    EXPECT_EQ(w->vtype[2], 'C');
  }
  {
    // An SOS member is left to the search.
    TVKmodel *h = load(1, 2, {1, 1}, "<", {3}, {1, 1}, {}, {4, 4}, "IC");
    int beg[] = {0}, ind[] = {0, 1};
    double wt[] = {1, 2};
    int type = 1;
    ASSERT_EQ(TVKaddsos(h, 1, 2, &type, beg, ind, wt), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    MipWork *w = implint(h);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->vtype[1], 'C');
  }
  {
    // Only continuous columns: the equation rule still fixes a singleton
    // equation's column, the dual rules claim nothing beyond the cap of
    // five times no integers.
    MipWork *w = implint(load(2, 2, {2, 0, 1, 1}, "=<", {4, 3.5}, {1, 1}, {}, {5, 5}, "CC"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->vtype[0], 'I');
    EXPECT_EQ(w->vtype[1], 'C');
  }
  {
    // A free column with a tiny coefficient: nothing breaks, the tiny entry
    // does not block the dual rule.
    MipWork *w = implint(load(1, 2, {1, 1e-11}, "<", {5}, {1, 0}, {0, -1e30}, {9, 1e30}, "IC"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->vtype[1], 'I');
  }
}

TEST_F(Classify, FlowConservationIsIntegralInTheAlternativeTypes) {
  // Path a -> b -> c: f0 - f1 = 2, f1 - f2 = -1 (integral data and bounds).
  // The triangle f0 + f1 = 3, f0 + f2 = 2, f1 + f2 = 2 has the fractional
  // vertex (1.5, 1.5, 0.5): no signing of its rows separates the columns.
  struct Case {
    const char *what;
    int m;
    std::vector<double> a;
    const char *sense;
    std::vector<double> rhs;
    bool integral;
  } cases[] = {
      {"path", 2, {1, -1, 0, 0, 1, -1}, "==", {2, -1}, true},
      {"triangle", 3, {1, 1, 0, 1, 0, 1, 0, 1, 1}, "===", {3, 2, 2}, false},
      {"unequal magnitudes", 2, {1, -2, 0, 0, 1, -1}, "==", {2, -1}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // One integer column beside the flows keeps the model a MIP.
    std::vector<double> a;
    for (int i = 0; i < c.m; i++) {
      for (int j = 0; j < 3; j++) a.push_back(c.a[static_cast<size_t>(i) * 3 + j]);
      a.push_back(0);
    }
    MipWork *w = ready(load(c.m, 4, a, c.sense, c.rhs, {1, 1, 1, 1}, {}, {6, 6, 6, 1}, "CCCI"));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::detectimplint(w, &counter), 0);
    ASSERT_EQ(tvk::detectnetimplint(w, &counter), 0);
    for (int j = 0; j < 3; j++) EXPECT_EQ(w->vtype[j], 'C');
    if (!c.integral) {
      EXPECT_EQ(w->vtypealt, nullptr);
      continue;
    }
    ASSERT_NE(w->vtypealt, nullptr);
    for (int j = 0; j < 3; j++) EXPECT_EQ(w->vtypealt[j], 'I');
  }
}

TEST_F(Classify, RelaxationTypesLeaveOneGeneralIntegerOfAnIntegralEquationContinuous) {
  struct Case {
    const char *what;
    std::vector<double> a;
    double rhs;
    const char *types;
    int implied;
    const char *want;
  } cases[] = {
      {"unit minimum", {1, 3, -2}, 5, "III", 1, "CII"},
      {"equal magnitudes", {2, 2, -2}, 4, "III", 1, "IIC"},  // the last of the smallest
      {"minimum 2, unequal", {2, 3, 4}, 8, "III", 1, "III"},
      {"smallest is binary", {1, 3, 3}, 4, "BII", 1, "BII"},
      {"no integral slack without implied integers", {1, 3, -2}, 5, "III", 0, "III"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    double u0 = c.types[0] == 'B' ? 1 : 5;
    MipWork *w = ready(load(1, 3, c.a, "=", {c.rhs}, {1, 1, 1}, {}, {u0, 5, 5}, c.types));
    ASSERT_NE(w, nullptr);
    if (c.implied) {
      ASSERT_EQ(tvk::detectimplint(w, &counter), 0);
    }
    ASSERT_EQ(tvk::setrelaxtypes(w), 0);
    EXPECT_EQ(std::string(w->vtype2, 3), c.want);
    EXPECT_EQ(w->vtype2[3], 'C');
  }
  // A column shared by two such equations is relaxed in one of them only.
  MipWork *w = ready(load(2, 3, {1, 2, 0, 1, 0, 2}, "==", {4, 6}, {}, {}, {5, 5, 5}, "III"));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(tvk::detectimplint(w, &counter), 0);
  ASSERT_EQ(tvk::setrelaxtypes(w), 0);
  EXPECT_EQ(std::string(w->vtype2, 3), "CII");
}

TEST_F(Classify, SlackLikeIntegersAreBranchedOnLast) {
  struct Case {
    const char *what;
    std::vector<double> a;
    double rhs, cost;
    bool last;
  } cases[] = {
      {"free of cost", {1, 2, 1}, 8, 0, true},
      {"with a cost", {1, 2, 1}, 8, 1, false},
      {"fractional ratio", {1, 2.5, 1}, 8, 0, false},
      {"fractional right-hand side", {1, 2, 1}, 8.5, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MipWork *w = ready(load(1, 3, c.a, "<", {c.rhs}, {-1, -1, c.cost}, {}, {5, 5, 5}, "III"));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::setbranchtypes(w), 0);
    if (!c.last) {
      EXPECT_EQ(w->vtypebranch, nullptr);
      continue;
    }
    ASSERT_NE(w->vtypebranch, nullptr);
    EXPECT_EQ(std::string(w->vtypebranch, 3), "IIC");
  }
}

TEST_F(Classify, TheSetUpRunsTheAnalysesUnderTheirParameters) {
  // x + y + u <= 8 with u integer and free of cost; 2x + 4y - 2z = 6.
  auto model = [&] {
    return load(2, 4, {1, 1, 1, 0, 2, 4, 0, -2}, "<=", {8, 6}, {-1, -1, 0, 1}, {}, {5, 5, 5, 9}, "IIIC");
  };
  for (int dual : {1, 0}) {
    SCOPED_TRACE(dual);
    MipWork *w = ready(model(), dual);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::mipworkanalyses(w, &counter), 0);
    EXPECT_EQ(w->vtype[3], 'I');
    EXPECT_EQ(w->vtypebranch != nullptr, dual == 1);
  }
  MipWork *w = ready(model());
  ASSERT_NE(w, nullptr);
  E(w)->TORV_PAR_IMPLIEDINT = 0;
  ASSERT_EQ(tvk::mipworkanalyses(w, &counter), 0);
  EXPECT_EQ(w->vtype[3], 'C');
}

TEST_F(Classify, AFailingAllocationGivesOutOfMemory) {
  using Fn = int (*)(MipWork *, tvk::WorkCounter *);
  Fn fns[] = {tvk::detectimplint, tvk::detectnetimplint,
              [](MipWork *w, tvk::WorkCounter *) { return tvk::setrelaxtypes(w); },
              [](MipWork *w, tvk::WorkCounter *) { return tvk::setbranchtypes(w); }};
  for (Fn f : fns) {
    MipWork *w = ready(load(2, 4, {1, 1, 1, 0, 2, 4, 0, -2}, "<=", {8, 6}, {-1, -1, 0, 1}, {}, {5, 5, 5, 9}, "IIIC"));
    ASSERT_NE(w, nullptr);
    tvk::Env *e = E(w);
    tvk::flushmemdelta(e, tvk::getthreaddata(e));
    e->MemLimit = static_cast<double>(e->master->memused.load()) / 1e9;
    int rc = f(w, &counter);
    e->MemLimit = 1e100;
    EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
  }
}

}  // namespace

namespace {

// A continuous column that an equation makes binary joins the binary run
// of the search's rows. Here 3a + 2b - z = 2 with a, b binary and z in
// [0, 1]: the clique read off the row must not take in z's complement, or
// the feasible point a = 0, b = 1, z = 0 is lost and the search reports
// the worse one.
TEST_F(Classify, AColumnMadeBinaryIsSortedIntoTheRowsBinaryRun) {
  struct Case {
    double zcost, optimum;
  } cases[] = {{5.0 / 3.0, 4.0}, {2.0, 4.0}, {0.5, 3.5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.zcost);
    TVKmodel *h = load(1, 3, {3, 2, -1}, "=", {2}, {3, 4, c.zcost}, {0, 0, 0}, {1, 1, 1}, "BBC");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(TVKoptimize(h), 0);
    double z = 0;
    ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &z), 0);
    EXPECT_NEAR(z, c.optimum, 1e-9);
  }
}

}  // namespace
