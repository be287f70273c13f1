// Disconnected models solved through the public header: two Netlib LPs
// side by side in one model are split into their pieces, solved one after
// the other and combined to the sum of their published optima; an
// iteration limit carries over from piece to piece.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "hostmodel.h"
#include "torvek_c.h"

namespace {

constexpr double SCFXM2 = 36660.2615658;   // published optima
constexpr double SCAGR25 = -14753433.0608;

struct Blocks : ModelHost {
  int n1 = 0;  // columns of the first block
  int n = 0;

  // Appends the rows and columns of `from` to the model, its rows after the
  // model's.
  void append(TVKmodel *from) {
    int nb = 0, mb = 0, m0 = 0;
    ASSERT_EQ(TVKgetintattr(from, "NumVars", &nb), 0);
    ASSERT_EQ(TVKgetintattr(from, "NumConstrs", &mb), 0);
    m0 = intattr("NumConstrs");
    std::vector<double> obj(nb), lb(nb), ub(nb), rhs(mb);
    std::string sense(static_cast<size_t>(mb), ' ');
    ASSERT_EQ(TVKgetdblattrarray(from, "Obj", 0, nb, obj.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(from, "LB", 0, nb, lb.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(from, "UB", 0, nb, ub.data()), 0);
    ASSERT_EQ(TVKgetdblattrarray(from, "RHS", 0, mb, rhs.data()), 0);
    ASSERT_EQ(TVKgetcharattrarray(from, "Sense", 0, mb, sense.data()), 0);
    int nz = 0;
    ASSERT_EQ(TVKgetvars(from, &nz, nullptr, nullptr, nullptr, 0, nb), 0);
    std::vector<int> beg(static_cast<size_t>(nb) + 1), ind(static_cast<size_t>(nz) + 1);
    std::vector<double> val(static_cast<size_t>(nz) + 1);
    ASSERT_EQ(TVKgetvars(from, &nz, beg.data(), ind.data(), val.data(), 0, nb), 0);
    for (int e = 0; e < nz; e++) ind[e] += m0;
    std::vector<int> cbeg(static_cast<size_t>(mb), 0);
    ASSERT_EQ(TVKaddconstrs(model, mb, 0, cbeg.data(), nullptr, nullptr, sense.data(), rhs.data(), nullptr), 0);
    ASSERT_EQ(TVKaddvars(model, nb, nz, beg.data(), ind.data(), val.data(), obj.data(), lb.data(), ub.data(), nullptr,
                         nullptr),
              0);
    ASSERT_EQ(update(), 0);
  }
  // scfxm2 (660 rows, 914 columns) beside scagr25 (471 rows, 500 columns):
  // 1131 rows and 1414 columns, the larger piece below 0.8 of either.
  bool load() {
    std::string a = netlibfile("scfxm2.mps.gz"), b = netlibfile("scagr25.mps.gz");
    if (a.empty() || b.empty()) return false;
    TVKmodel *m = nullptr, *other = nullptr;
    EXPECT_EQ(TVKreadmodel(env, a.c_str(), &m), 0);
    adopt(m);
    n1 = intattr("NumVars");
    EXPECT_EQ(TVKreadmodel(env, b.c_str(), &other), 0);
    append(other);
    TVKfreemodel(other);
    n = intattr("NumVars");
    EXPECT_EQ(TVKsetintparam(TVKgetenv(model), "Disconnected", 1), 0);
    // The blocks as they are: presolve would leave them too small to split.
    EXPECT_EQ(TVKsetintparam(TVKgetenv(model), "Presolve", 0), 0);
    return !HasFatalFailure();
  }
  std::vector<std::string> piecelines() const {
    std::vector<std::string> out;
    for (const auto &l : lines)
      if (l.find("piece") != std::string::npos || l.find("Combining") != std::string::npos) out.push_back(l);
    return out;
  }
  // The iteration counts of the "Solved in" and "Stopped in" lines, in order.
  std::vector<int> counts() const {
    std::vector<int> out;
    for (const auto &l : lines) {
      int k = -1;
      double s = 0, w = 0;
      if (std::sscanf(l.c_str(), "Solved in %d iterations and %lf seconds (%lf work units)", &k, &s, &w) == 3 ||
          std::sscanf(l.c_str(), "Stopped in %d iterations and %lf seconds (%lf work units)", &k, &s, &w) == 3)
        out.push_back(k);
    }
    return out;
  }
};

TEST_F(Blocks, TwoIndependentBlocksAreSolvedAsPiecesToTheJointOptimum) {
  for (int method : {-1, 0, 1}) {
    SCOPED_TRACE(testing::Message() << "Method " << method);
    TVKfreemodel(model);
    model = nullptr;
    lines.clear();
    if (!load()) GTEST_SKIP() << "no scfxm2 or scagr25";
    ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "Method", method), 0);
    ASSERT_EQ(TVKoptimize(model), 0) << msg();
    EXPECT_EQ(piecelines(), (std::vector<std::string>{"Disconnected model - solving 2 pieces independently\n",
                                                       "Solving piece 1 of 2 (660 rows, 914 columns)\n",
                                                       "Solving piece 2 of 2 (471 rows, 500 columns)\n",
                                                       "Combining solutions from pieces...\n"}));
    ASSERT_EQ(intattr("Status"), 2);
    EXPECT_NEAR(dblattr("ObjVal"), SCFXM2 + SCAGR25, 1e-9 * std::fabs(SCAGR25));
    // Each block's part of the solution is the optimum of its own LP.
    std::vector<double> x = dbls("X"), c = dbls("Obj");
    double first = 0, second = 0;
    for (int j = 0; j < n; j++) (j < n1 ? first : second) += c[j] * x[j];
    EXPECT_NEAR(first, SCFXM2, 1e-8 * SCFXM2);
    EXPECT_NEAR(second, SCAGR25, 1e-9 * std::fabs(SCAGR25));
    // Two pieces and the combined model, which only finishes: the model
    // reports the pieces' iterations together.
    std::vector<int> k = counts();
    ASSERT_EQ(k.size(), 3u);
    EXPECT_GT(k[0], 0);
    EXPECT_GT(k[1], 0);
    EXPECT_EQ(k[2], k[0] + k[1]);
    EXPECT_EQ(dblattr("IterCount"), k[2]);
  }
}

TEST_F(Blocks, AnIterationLimitCarriesOverFromPieceToPiece) {
  if (!load()) GTEST_SKIP() << "no scfxm2 or scagr25";
  ASSERT_EQ(TVKoptimize(model), 0) << msg();
  std::vector<int> full = counts();
  ASSERT_EQ(full.size(), 3u);
  ASSERT_GT(full[1], 2);
  // A limit that the first piece stays under leaves the second piece the
  // rest, and the model stops at the limit itself.
  int limit = full[0] + full[1] / 2;
  ASSERT_EQ(TVKreset(model, 0), 0);
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(model), "IterationLimit", limit), 0);
  lines.clear();
  ASSERT_EQ(TVKoptimize(model), 0) << msg();
  EXPECT_EQ(intattr("Status"), TVK_ITERATION_LIMIT);
  EXPECT_EQ(dblattr("IterCount"), limit);
  std::vector<int> k = counts();
  ASSERT_EQ(k.size(), 3u);
  EXPECT_EQ(k[0], full[0]);
  EXPECT_EQ(k[1], limit - full[0]);
  EXPECT_EQ(k[2], limit);
  EXPECT_EQ(piecelines().size(), 3u);  // no combining
  EXPECT_EQ(lines.back(), "Iteration limit reached\n");
  double back = 0;
  ASSERT_EQ(TVKgetdblparam(TVKgetenv(model), "IterationLimit", &back), 0);
  EXPECT_EQ(back, limit);
  // A limit within the first piece ends the solve there.
  ASSERT_EQ(TVKreset(model, 0), 0);
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(model), "IterationLimit", full[0] / 2), 0);
  lines.clear();
  ASSERT_EQ(TVKoptimize(model), 0) << msg();
  EXPECT_EQ(intattr("Status"), TVK_ITERATION_LIMIT);
  EXPECT_EQ(dblattr("IterCount"), full[0] / 2);
  EXPECT_EQ(piecelines().size(), 2u);
}

}  // namespace
