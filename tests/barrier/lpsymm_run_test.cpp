// The symmetry reduction inside the interior-point run: k copies of a
// Netlib LP joined by a linking row are reduced, the reduced model (with
// and without its presolve) is solved by the barrier, and the answer mapped
// back to the full model meets the optimality measures from the full
// model's data at k times the published optimum.
#include "../crossover/xoverfixture.h"
#include "barloopfixture.h"

namespace {

// k copies of d, the first column of every copy in one loose row.
xover::Data kcopies(const xover::Data &d, int k) {
  xover::Data c;
  c.n = k * d.n;
  c.m = k * d.m + 1;
  c.sense = d.sense;
  for (int t = 0; t < k; t++) {
    c.obj.insert(c.obj.end(), d.obj.begin(), d.obj.end());
    c.lb.insert(c.lb.end(), d.lb.begin(), d.lb.end());
    c.ub.insert(c.ub.end(), d.ub.begin(), d.ub.end());
    c.rhs.insert(c.rhs.end(), d.rhs.begin(), d.rhs.end());
    c.rsense.insert(c.rsense.end(), d.rsense.begin(), d.rsense.end());
  }
  c.rhs.push_back(1e6);
  c.rsense.push_back('<');
  for (int t = 0; t < k; t++)
    for (int j = 0; j < d.n; j++) {
      c.beg.push_back(static_cast<int>(c.ind.size()));
      for (int e = d.beg[j]; e < d.beg[j + 1]; e++) {
        c.ind.push_back(d.ind[e] + t * d.m);
        c.val.push_back(d.val[e]);
      }
      if (j == 0) {
        c.ind.push_back(k * d.m);
        c.val.push_back(1.0);
      }
    }
  c.beg.push_back(static_cast<int>(c.ind.size()));
  return c;
}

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
  xover::Data d = kcopies(xover::readdata(one), c.k);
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
