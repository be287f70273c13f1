// The barrier's separable form of a quadratic objective with off-diagonal
// terms: the split model has only diagonal terms, its optimum equals the
// model's (both solved by the QP simplex), in minimisation and
// maximisation, with a semi-definite Q and with rows of every sense; and a
// split model's interior result is copied back to the model.
#include <cmath>
#include <vector>

#include "barrier/qpsd.h"
#include "gtest/gtest.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

struct Qp {
  const char *name;
  int sense;
  std::vector<double> obj, lb, ub;
  std::vector<int> qr, qc;
  std::vector<double> qv;                 // user coefficients of x_i x_j
  std::vector<std::vector<double>> rows;  // dense rows
  std::vector<char> rsense;
  std::vector<double> rhs;
};

struct QSplit : ::testing::Test {
  TVKenv *env = nullptr;
  std::vector<TVKmodel *> owned;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    for (TVKmodel *m : owned) TVKfreemodel(m);
    TVKfreeenv(env);
  }
  TVKmodel *load(const Qp &q) {
    int n = static_cast<int>(q.obj.size());
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKnewmodel(env, &m, q.name, n, q.obj.data(), q.lb.data(), q.ub.data(), nullptr, nullptr), 0);
    owned.push_back(m);
    EXPECT_EQ(TVKsetintattr(m, "ModelSense", q.sense), 0);
    EXPECT_EQ(TVKaddqpterms(m, static_cast<int>(q.qv.size()), q.qr.data(), q.qc.data(), q.qv.data()), 0);
    for (size_t i = 0; i < q.rows.size(); i++) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < n; j++)
        if (q.rows[i][j] != 0) {
          ind.push_back(j);
          val.push_back(q.rows[i][j]);
        }
      EXPECT_EQ(TVKaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), q.rsense[i], q.rhs[i], nullptr),
                0);
    }
    EXPECT_EQ(TVKupdatemodel(m), 0);
    return m;
  }
  static double solve(TVKmodel *m, int *status) {
    EXPECT_EQ(TVKsetintparam(TVKgetenv(m), "Method", 1), 0);
    EXPECT_EQ(TVKoptimize(m), 0);
    EXPECT_EQ(TVKgetintattr(m, "Status", status), 0);
    double obj = NAN;
    TVKgetdblattr(m, "ObjVal", &obj);
    return obj;
  }
};

const double INF = 1e100;

TEST_F(QSplit, TheSplitModelHasTheSameOptimumWithDiagonalTermsOnly) {
  const std::vector<Qp> table = {
      // Definite: (x - y)^2 + x^2 + y^2 + z^2 + xz - x - 2y with x + y + z >= 1.
      {"definite", 1, {-1, -2, 0}, {-INF, -INF, -INF}, {INF, INF, INF}, {0, 0, 1, 2, 0}, {0, 1, 1, 2, 2},
       {2, -2, 2, 1, 1}, {{1, 1, 1}}, {'>'}, {1}},
      // Semi-definite (x + y - z)^2 with bounds and an equation.
      {"semidefinite", 1, {1, -1, 0.5}, {0, 0, 0}, {4, 4, 4}, {0, 0, 0, 1, 1, 2}, {0, 1, 2, 1, 2, 2},
       {1, 2, -2, 1, -2, 1}, {{1, 2, 0}, {0, 1, 1}}, {'=', '<'}, {3, 5}},
      // Maximisation of a concave objective with a '<' and a '>' row.
      {"max", -1, {3, 1, 2}, {0, 0, 0}, {INF, INF, INF}, {0, 0, 1, 1, 2}, {0, 1, 1, 2, 2}, {-2, 1, -1, -0.5, -1},
       {{1, 1, 1}, {1, -1, 0}}, {'<', '>'}, {4, -1}},
  };
  for (const Qp &q : table) {
    SCOPED_TRACE(q.name);
    TVKmodel *h = load(q);
    auto *M = reinterpret_cast<tvk::Model *>(h);
    tvk::WorkCounter c{};
    ASSERT_EQ(tvk::buildfactoredqmodel(M, &c), 0);
    tvk::Model *S = M->qsplitmodel;
    ASSERT_NE(S, nullptr);
    const tvk::ProblemData *sp = S->pdata;
    const int n = static_cast<int>(q.obj.size()), m = static_cast<int>(q.rows.size());
    EXPECT_GE(sp->numvars, n);
    EXPECT_EQ(sp->numconstrs - m, sp->numvars - n);  // one equation per new variable
    for (int t = 0; t < sp->numqnz; t++) EXPECT_EQ(sp->qrow[t], sp->qcol[t]);
    EXPECT_EQ(sp->modelsense, q.sense);
    // Both solved by the QP simplex. The split model's data stay in
    // minimisation form, so it is solved as a minimisation and its value
    // compared in that form.
    int st = 0, ss = 0;
    double want = solve(h, &st);
    ASSERT_EQ(st, 2);
    auto *sh = reinterpret_cast<TVKmodel *>(S);
    S->pdata->modelsense = 1;
    double got = solve(sh, &ss);
    ASSERT_EQ(ss, 2);
    EXPECT_NEAR(q.sense * got, want, 1e-7 * (1 + std::fabs(want)));
    // The leading values of the split solution solve the model.
    std::vector<double> x(sp->numvars);
    ASSERT_EQ(TVKgetdblattrarray(sh, "X", 0, sp->numvars, x.data()), 0);
    double f = 0.0;
    for (int j = 0; j < n; j++) f += q.obj[j] * x[j];
    for (size_t t = 0; t < q.qv.size(); t++) f += q.qv[t] * x[q.qr[t]] * x[q.qc[t]];
    EXPECT_NEAR(f, want, 1e-6 * (1 + std::fabs(want)));
  }
}

TEST_F(QSplit, TheSplitResultIsCopiedToTheModel) {
  Qp q{"copy", 1, {-1, -2}, {-INF, -INF}, {INF, INF}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {{1, 1}}, {'<'}, {1}};
  TVKmodel *h = load(q);
  auto *M = reinterpret_cast<tvk::Model *>(h);
  tvk::WorkCounter c{};
  ASSERT_EQ(tvk::buildfactoredqmodel(M, &c), 0);
  tvk::Model *S = M->qsplitmodel;
  ASSERT_NE(S, nullptr);
  const int sn = S->pdata->numvars, sm = S->pdata->numconstrs;
  ASSERT_GT(sn, 2);
  ASSERT_EQ(tvk::newinteriorsol(S->env, &S->interiorsol), 0);
  tvk::InteriorSol *s = S->interiorsol;
  std::vector<double> x(sn), rc(sn), slack(sm), pi(sm);
  for (int j = 0; j < sn; j++) {
    x[j] = 1.5 + j;
    rc[j] = -0.25 * j;
  }
  for (int i = 0; i < sm; i++) {
    slack[i] = 0.5 * i;
    pi[i] = -2.0 - i;
  }
  s->x = x.data();
  s->rc = rc.data();
  s->slack = slack.data();
  s->pi = pi.data();
  s->status = 2;
  s->objval = -1.25;
  s->bariter = 17;
  s->method = 2;
  S->status = 2;
  ASSERT_EQ(tvk::copyfactoredqsol(M), 0);
  const tvk::InteriorSol *r = M->interiorsol;
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, 2);
  EXPECT_EQ(M->status, 2);
  EXPECT_EQ(r->objval, -1.25);
  EXPECT_EQ(r->bariter, 17);
  for (int j = 0; j < 2; j++) {
    EXPECT_EQ(r->x[j], x[j]);
    EXPECT_EQ(r->rc[j], rc[j]);
  }
  EXPECT_EQ(r->slack[0], slack[0]);
  EXPECT_EQ(r->pi[0], pi[0]);
  // The vectors belong to the test, not to the record.
  s->x = s->rc = s->slack = s->pi = nullptr;
}

}  // namespace
