// Duals of a QCP derived from a stored barrier point: a hand-solved convex
// QCP whose duals must satisfy stationarity, sign and complementarity
// conditions computed from the model data, and the refusals, hints and
// failure warnings around the derivation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/env.h"
#include "env/qcpdual.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

using tvk::InteriorSol;
using tvk::Model;

// sense·(-x - 2y + z) over x, y, z >= 0 with
//   r0: x + y + z <= 4       (slack 1 at the optimum)
//   r1: z - x >= -5          (slack 4)
//   q0: x^2 + y^2 <= 5       (tight)
//   q1: x^2 + z^2 + z <= 3   (slack 2)
// For minimisation the optimum is (1, 2, 0), objective -5: the gradient
// (-1, -2) of the objective in (x, y) is -1/2 times the constraint's
// gradient (2, 4), so the constraint's multiplier is 1/2 (QCPi -1/2 in the
// user's sign, QCPi +1/2 for the maximisation of the negated objective),
// and z sits at its bound with reduced cost sense·1.
struct Qcp {
  int n = 3, m = 2, nq = 2;
  std::vector<double> c{-1, -2, 1};
  std::vector<std::vector<double>> A{{1, 1, 1}, {-1, 0, 1}};
  std::vector<char> sense{'<', '>'};
  std::vector<double> rhs{4, -5};
  std::vector<double> x{1, 2, 0};
  // The constraints' gradients at p.
  std::vector<std::vector<double>> qgrad(const std::vector<double> &p) const {
    return {{2 * p[0], 2 * p[1], 0}, {2 * p[0], 0, 2 * p[2] + 1}};
  }
};

struct QcpDual : ::testing::Test {
  TVKenv *h = nullptr;
  std::vector<std::string> lines;
  Qcp q;
  TVKmodel *mh = nullptr;
  Model *M = nullptr;

  static int capture(char *msg, void *data) {
    static_cast<QcpDual *>(data)->lines.emplace_back(msg);
    return 0;
  }
  std::string log() const {
    std::string all;
    for (const auto &l : lines) all += l;
    return all;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 1), 0);
    ASSERT_EQ(TVKsetintparam(h, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
  }
  void TearDown() override {
    if (mh) TVKfreemodel(mh);
    TVKfreeenv(h);
  }

  // The model with a stored optimal barrier point x (objective values
  // from the model data) and no duals yet.
  void build(int modelsense, const std::vector<double> &x, int qcpdual, bool pwl = false) {
    if (mh) TVKfreemodel(mh);
    std::vector<double> obj(q.n);
    for (int j = 0; j < q.n; j++) obj[j] = modelsense * q.c[j];
    ASSERT_EQ(TVKnewmodel(h, &mh, "qcp", q.n, obj.data(), nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(TVKsetintattr(mh, "ModelSense", modelsense), 0);
    int all[] = {0, 1, 2};
    for (int i = 0; i < q.m; i++)
      ASSERT_EQ(TVKaddconstr(mh, q.n, all, q.A[i].data(), q.sense[i], q.rhs[i], nullptr), 0);
    int qr[] = {0, 1};
    double qv[] = {1, 1};
    ASSERT_EQ(TVKaddqconstr(mh, 0, nullptr, nullptr, 2, qr, qr, qv, '<', 5, nullptr), 0);
    int lz = 2, q1[] = {0, 2};
    double one = 1;
    ASSERT_EQ(TVKaddqconstr(mh, 1, &lz, &one, 2, q1, q1, qv, '<', 3, nullptr), 0);
    if (pwl) {
      double px[] = {0, 1, 2}, py[] = {0, 1, 3};
      ASSERT_EQ(TVKsetpwlobj(mh, 2, 3, px, py), 0);
    }
    ASSERT_EQ(TVKupdatemodel(mh), 0);
    M = reinterpret_cast<Model *>(mh);
    M->env->logcb = capture;
    M->env->logcbdata = this;
    // The auxiliary model is a convex QP: the QP simplex solves it.
    M->env->Method = 1;
    M->env->QCPDual = qcpdual;
    ASSERT_EQ(tvk::newinteriorsol(M->env, &M->interiorsol), 0);
    InteriorSol *sol = M->interiorsol;
    tvk::resetinteriorsol(M->env, sol);
    sol->x = tvk::envalloc<double>(M->env, q.n);
    ASSERT_NE(sol->x, nullptr);
    double f = 0;
    for (int j = 0; j < q.n; j++) {
      sol->x[j] = x[j];
      f += obj[j] * x[j];
    }
    sol->objval = sol->dualobj = f;
    sol->status = TVK_OPTIMAL;
    M->status = TVK_OPTIMAL;
    lines.clear();
  }

  int compute() {
    tvk::WorkCounter counter;
    tvk::workcounterinit(&counter, 1);
    return tvk::computeqcpduals(M, &counter);
  }
};

// The duals in the user's terms, read back through the attributes.
struct UserDuals {
  std::vector<double> pi, qcpi, rc;
};

UserDuals readduals(TVKmodel *mh, const Qcp &q) {
  UserDuals d{std::vector<double>(q.m), std::vector<double>(q.nq), std::vector<double>(q.n)};
  EXPECT_EQ(TVKgetdblattrarray(mh, "Pi", 0, q.m, d.pi.data()), 0);
  EXPECT_EQ(TVKgetdblattrarray(mh, "QCPi", 0, q.nq, d.qcpi.data()), 0);
  EXPECT_EQ(TVKgetdblattrarray(mh, "RC", 0, q.n, d.rc.data()), 0);
  return d;
}

TEST_F(QcpDual, DualsSatisfyTheKktConditionsOfTheModel) {
  for (int modelsense : {1, -1}) {
    SCOPED_TRACE(modelsense == 1 ? "minimise" : "maximise");
    build(modelsense, q.x, 1);
    ASSERT_EQ(compute(), 0);
    const InteriorSol *sol = M->interiorsol;
    ASSERT_NE(sol->pi, nullptr);
    ASSERT_NE(sol->rc, nullptr);
    EXPECT_EQ(sol->qcpi, sol->pi + q.m);
    const UserDuals d = readduals(mh, q);
    // Stationarity: grad f - A' pi - qcpi grad g - rc = 0 at x.
    const auto g = q.qgrad(q.x);
    for (int j = 0; j < q.n; j++) {
      double r = modelsense * q.c[j] - d.rc[j];
      for (int k = 0; k < q.nq; k++) r -= d.qcpi[k] * g[k][j];
      for (int i = 0; i < q.m; i++) r -= q.A[i][j] * d.pi[i];
      EXPECT_NEAR(r, 0, 1e-6) << "column " << j;
    }
    // Signs: a '<' row's dual has the sign -sense, a '>' row's +sense;
    // slack rows and basic columns have none.
    EXPECT_NEAR(d.pi[0], 0, 1e-6);
    EXPECT_NEAR(d.pi[1], 0, 1e-6);
    EXPECT_NEAR(d.qcpi[0], -0.5 * modelsense, 1e-6);
    EXPECT_NEAR(d.qcpi[1], 0, 1e-6);
    EXPECT_NEAR(d.rc[0], 0, 1e-6);
    EXPECT_NEAR(d.rc[1], 0, 1e-6);
    EXPECT_NEAR(d.rc[2], modelsense * 1.0, 1e-6);
    // The auxiliary model's objective is the QCP's at x.
    EXPECT_NEAR(sol->dualobj, modelsense * -5.0, 1e-6);
    EXPECT_NE(log().find("Solving KKT system to obtain QCP duals...\n"), std::string::npos);
  }
}

// The stored readers of RC and QCPi derive the duals on the first request.
TEST_F(QcpDual, ReadingTheDualsDerivesThem) {
  build(1, q.x, 1);
  const UserDuals d = readduals(mh, q);
  EXPECT_NEAR(d.qcpi[0], -0.5, 1e-6);
  EXPECT_NEAR(d.rc[2], 1.0, 1e-6);
  ASSERT_NE(M->interiorsol->rc, nullptr);
  // Once derived, a second call returns them unchanged without a solve.
  lines.clear();
  ASSERT_EQ(compute(), 0);
  EXPECT_EQ(log(), "");
}

TEST_F(QcpDual, QcpDualZeroGivesTheHintOncePerSolution) {
  build(1, q.x, 0);
  ASSERT_EQ(compute(), 0);
  ASSERT_EQ(compute(), 0);
  EXPECT_EQ(M->interiorsol->pi, nullptr);
  EXPECT_EQ(M->interiorsol->rc, nullptr);
  EXPECT_EQ(log(), "Warning: to get QCP duals, please set parameter QCPDual to 1\n");
  // A new solution prints it again.
  tvk::resetinteriorsol(M->env, M->interiorsol);
  M->interiorsol->x = tvk::envalloc<double>(M->env, q.n);
  for (int j = 0; j < q.n; j++) M->interiorsol->x[j] = q.x[j];
  M->interiorsol->objval = M->interiorsol->dualobj = -5;
  lines.clear();
  ASSERT_EQ(compute(), 0);
  EXPECT_EQ(log(), "Warning: to get QCP duals, please set parameter QCPDual to 1\n");
}

// A point that violates the quadratic constraint by 2e-4 is too inaccurate:
// with QCPDual 1 the failure warning names BarQCPConvTol; with QCPDual 0
// nothing is printed, as the accuracy test comes first.
TEST_F(QcpDual, InaccuratePointGetsNoDuals) {
  const double t = std::sqrt(5.0 + 2e-4) / std::sqrt(5.0);
  const std::vector<double> off{t, 2 * t, 0};
  build(1, off, 1);
  ASSERT_EQ(compute(), 0);
  EXPECT_EQ(M->interiorsol->pi, nullptr);
  EXPECT_EQ(M->interiorsol->rc, nullptr);
  EXPECT_EQ(log(),
            "Warning: failed to compute QCP dual solution due to inaccurate barrier solution\n"
            "         Try decreasing BarQCPConvTol for more accuracy\n");
  // The attempt is not repeated, nor its warning.
  lines.clear();
  ASSERT_EQ(compute(), 0);
  EXPECT_EQ(log(), "");
  build(1, off, 0);
  ASSERT_EQ(compute(), 0);
  EXPECT_EQ(log(), "");
  EXPECT_EQ(M->interiorsol->pi, nullptr);
  // A gap between the primal and dual objectives is inaccurate as well.
  build(1, q.x, 1);
  M->interiorsol->dualobj = -5 + 1e-3;
  ASSERT_EQ(compute(), 0);
  EXPECT_EQ(M->interiorsol->pi, nullptr);
  EXPECT_NE(log().find("due to inaccurate barrier solution"), std::string::npos);
}

TEST_F(QcpDual, PiecewiseLinearObjectiveIsRefusedWithoutFailureWarning) {
  build(1, q.x, 1, true);
  ASSERT_EQ(compute(), 0);
  EXPECT_EQ(log(), "Dual isn't supported for models with both Q constraints and PWL obj.\n");
  EXPECT_EQ(M->interiorsol->pi, nullptr);
}

TEST_F(QcpDual, NoDualsForAPointThatIsNotOptimal) {
  build(1, q.x, 1);
  M->status = TVK_TIME_LIMIT;
  ASSERT_EQ(compute(), 0);
  EXPECT_EQ(M->interiorsol->pi, nullptr);
  EXPECT_EQ(log(), "Warning: failed to compute QCP dual solution\n");
  EXPECT_EQ(M->interiorsol->qcpdualdone, 1);
}

}  // namespace
