// The symmetry reduction inside the interior-point run: k copies of a
// Netlib LP joined by a linking row are reduced, the reduced model (with
// and without its presolve) is solved by the barrier, and the answer mapped
// back to the full model meets the optimality measures from the full
// model's data at k times the published optimum.
#include "../crossover/xoverfixture.h"
#include "barloopfixture.h"

namespace {

struct Copies {
  const char *name;
  int k;
  int presolve;
};

void PrintTo(const Copies &c, std::ostream *os) { *os << c.name << " x" << c.k << " presolve " << c.presolve; }

class SymmetricRun : public bartest::BarLoop, public ::testing::WithParamInterface<Copies> {};

TEST_P(SymmetricRun, ReducedBarrierMapsBackToTheOptimum) {
  const Copies c = GetParam();
  TVKmodel *one = readshared(std::string("netlib/") + c.name + ".mps.gz");
  if (!one) GTEST_SKIP() << "no Netlib data";
  xover::Data d = xover::kcopies(xover::readdata(one), c.k);
  std::vector<int> len(d.n);
  for (int j = 0; j < d.n; j++) len[j] = d.beg[j + 1] - d.beg[j];
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKloadmodel(h, &m, "copies", d.n, d.m, d.sense, 0.0, d.obj.data(), d.rsense.data(), d.rhs.data(),
                         d.beg.data(), len.data(), d.ind.data(), d.val.data(), d.lb.data(), d.ub.data(), nullptr,
                         nullptr, nullptr),
            0);
  owned.push_back(m);
  direct(m);
  TVKenv *e = TVKgetenv(m);
  ASSERT_EQ(TVKsetintparam(e, "Presolve", c.presolve), 0);
  ASSERT_EQ(TVKsetintparam(e, "TORV_PAR_PRESYMMPASSES", 5000), 0);
  bartest::RunResult r = run(m);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.status, 2);
  EXPECT_FALSE(linesstarting("Symmetry reduction: created model with").empty());
  ASSERT_EQ(static_cast<int>(r.x.size()), d.n);
  bartest::Quality q = bartest::measure(bartest::userlp(m), r);
  double opt = c.k * optimum("netlib", c.name);
  EXPECT_LT(q.primal, 1e-7);
  EXPECT_LT(q.dual, 1e-7);
  EXPECT_LT(q.sign, 1e-7);
  EXPECT_NEAR(q.pobj, opt, 1e-7 * (1 + std::fabs(opt)));
  EXPECT_NEAR(q.dobj, opt, 1e-7 * (1 + std::fabs(opt)));
  EXPECT_EQ(reinterpret_cast<tvk::Model *>(m)->symmodel, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Netlib, SymmetricRun,
                         ::testing::Values(Copies{"afiro", 2, -1}, Copies{"afiro", 4, 0}, Copies{"sc50a", 3, -1},
                                           Copies{"sc50a", 3, 0}, Copies{"adlittle", 2, 0},
                                           Copies{"adlittle", 4, -1}),
                         [](const auto &info) {
                           return std::string(info.param.name) + "x" + std::to_string(info.param.k) +
                                  (info.param.presolve ? "presolved" : "direct");
                         });

}  // namespace
