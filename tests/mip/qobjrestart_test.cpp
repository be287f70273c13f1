// The root's test of a quadratic objective: when the perspective of its
// switched diagonal terms would raise the root bound enough, the record
// chooses the split objective form and asks for a restart, so that the next
// presolve rebuilds the model with it; otherwise the record stays as it is.
// The search itself takes no model that keeps a quadratic objective, so the
// test drives the root step on a record directly.
#include <vector>

#include "mip/root.h"
#include "mipfixture.h"

namespace {

// x0..x2 continuous in [0, 10] with x_k <= 10 b_k, objective
// sum x_k^2, and nbin binaries b_0.. of which the first three switch.
struct QobjRestart : MipTest {
  TVKmodel *build(int nbin) {
    const int n = 3 + nbin, m = 3;
    std::vector<double> a(static_cast<size_t>(m * n), 0.0);
    for (int k = 0; k < 3; k++) {
      a[static_cast<size_t>(k * n + k)] = 1.0;
      a[static_cast<size_t>(k * n + 3 + k)] = -10.0;
    }
    std::vector<double> ub(static_cast<size_t>(n), 1.0);
    std::string types(static_cast<size_t>(n), 'B');
    for (int k = 0; k < 3; k++) ub[static_cast<size_t>(k)] = 10.0, types[static_cast<size_t>(k)] = 'C';
    TVKmodel *h = load(m, n, a, "<<<", {0, 0, 0}, {}, {}, ub, types.c_str());
    int idx[3] = {0, 1, 2};
    double q[3] = {1, 1, 1};
    EXPECT_EQ(TVKaddqpterms(h, 3, idx, idx, q), 0);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    return h;
  }
  // The root step at the point x_k = 5, b_k = e (other binaries 0).
  void runroot(tvk::MipWork *w, int n, double e) {
    std::vector<double> x(static_cast<size_t>(n), 0.0);
    for (int k = 0; k < 3; k++) x[static_cast<size_t>(k)] = 5.0, x[static_cast<size_t>(3 + k)] = e;
    tvk::NodeLpResult r{};
    r.x = x.data();
    tvk::NodeData d{};
    d.mip = w;
    d.lpresult = &r;
    d.bound = 7.5;
    tvk::WorkCounter c{};
    tvk::workcounterinit(&c, 0);
    ASSERT_EQ(tvk::checkqobjrestart(&d, w, &c), 0);
  }
};

// Fractional switches at 1/2 leave a gap of 3 * 25 * 2 = 150 against a
// bound of 7.5: the split form is chosen and a restart asked for.
TEST_F(QobjRestart, FractionalSwitchesChooseTheSplitFormAndRestart) {
  tvk::MipWork *w = record(build(15));
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->qobjtoconstr, -1);
  runroot(w, 18, 0.5);
  EXPECT_EQ(w->qobjtoconstr, 1);
  EXPECT_EQ(w->restartlevel, 1);
}

// The cases where the objective form stays: switches at 1 leave no gap;
// with only 14 binaries the test never asks.
TEST_F(QobjRestart, NoGapOrTooFewBinariesKeepTheForm) {
  struct Case {
    int nbin;
    double e;
  } cases[] = {{15, 1.0}, {14, 0.5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.nbin);
    tvk::MipWork *w = record(build(c.nbin));
    ASSERT_NE(w, nullptr);
    runroot(w, 3 + c.nbin, c.e);
    EXPECT_EQ(w->qobjtoconstr, -1);
    EXPECT_EQ(w->restartlevel, 0);
  }
}

}  // namespace
