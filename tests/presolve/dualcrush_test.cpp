// The LP start crush carries an optimal basic solution of a model into its
// presolved model: the crushed values and duals must satisfy the presolved
// model's optimality conditions, checked from the presolved model's own
// data (bounds, sides, objective and matrix read through the public
// calls). Random LPs through the LP presolve, Netlib instances where the
// shared data is present, minimised and maximised.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../io/netlibsolve.h"
#include "lpcheck.h"
#include "model/model.h"
#include "model/wsquery.h"
#include "prepfixture.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"

namespace {

using namespace tvk;

// An LP read back through the public calls, column-wise.
struct Lp {
  int n = 0, m = 0, sense = 1;
  std::vector<double> lb, ub, obj, rhs;
  std::string rsense;
  std::vector<std::vector<std::pair<int, double>>> cols;
};

Lp readlp(TVKmodel *h) {
  Lp l;
  TVKgetintattr(h, "NumVars", &l.n);
  TVKgetintattr(h, "NumConstrs", &l.m);
  TVKgetintattr(h, "ModelSense", &l.sense);
  l.lb.resize(l.n);
  l.ub.resize(l.n);
  l.obj.resize(l.n);
  l.rhs.resize(l.m);
  l.rsense.assign(l.m, '?');
  TVKgetdblattrarray(h, "LB", 0, l.n, l.lb.data());
  TVKgetdblattrarray(h, "UB", 0, l.n, l.ub.data());
  TVKgetdblattrarray(h, "Obj", 0, l.n, l.obj.data());
  TVKgetdblattrarray(h, "RHS", 0, l.m, l.rhs.data());
  TVKgetcharattrarray(h, "Sense", 0, l.m, l.rsense.data());
  l.cols.resize(l.n);
  for (int j = 0; j < l.n; j++) {
    int nz = 0, beg = 0;
    TVKgetvars(h, &nz, nullptr, nullptr, nullptr, j, 1);
    std::vector<int> ind(static_cast<size_t>(nz) + 1);
    std::vector<double> val(static_cast<size_t>(nz) + 1);
    TVKgetvars(h, &nz, &beg, ind.data(), val.data(), j, 1);
    for (int e = 0; e < nz; e++) l.cols[j].push_back({ind[e], val[e]});
  }
  return l;
}

// What (x, pi) violates of the optimality conditions of L in the host's
// terms (reduced cost c - A'pi, signs flipped for a maximisation): bounds
// and sides, reduced costs against the bound a column sits at, dual signs
// and complementarity of the rows. Tolerances relative to the values.
std::vector<std::string> kktfailures(const Lp &L, const std::vector<double> &x, const std::vector<double> &pi,
                                     double tol) {
  std::vector<std::string> out;
  std::vector<double> act(L.m, 0.0);
  char buf[200];
  for (int j = 0; j < L.n; j++) {
    double d = L.obj[j];
    for (auto [i, v] : L.cols[j]) {
      d -= v * pi[i];
      act[i] += v * x[j];
    }
    d *= L.sense;
    double t = tol * std::max(1.0, std::fabs(x[j]));
    bool atlb = x[j] <= L.lb[j] + t, atub = x[j] >= L.ub[j] - t;
    std::snprintf(buf, sizeof buf, "column %d: x %.9g in [%.9g, %.9g], reduced cost %.9g", j, x[j], L.lb[j],
                  L.ub[j], d);
    if (x[j] < L.lb[j] - t || x[j] > L.ub[j] + t) out.push_back(std::string(buf) + " out of bounds");
    if ((d > tol && !atlb) || (d < -tol && !atub)) out.push_back(std::string(buf) + " wrong reduced cost");
  }
  for (int i = 0; i < L.m; i++) {
    double t = tol * std::max(1.0, std::fabs(L.rhs[i]));
    double y = L.sense * pi[i];
    char s = L.rsense[i];
    std::snprintf(buf, sizeof buf, "row %d %c: activity %.9g side %.9g, dual %.9g", i, s, act[i], L.rhs[i], y);
    if ((s != '>' && act[i] > L.rhs[i] + t) || (s != '<' && act[i] < L.rhs[i] - t))
      out.push_back(std::string(buf) + " violated");
    if ((s == '<' && y > tol) || (s == '>' && y < -tol)) out.push_back(std::string(buf) + " wrong dual sign");
    if (s != '=' && std::fabs(act[i] - L.rhs[i]) > t && std::fabs(y) > tol)
      out.push_back(std::string(buf) + " slack with a dual");
  }
  return out;
}

struct LpStartCrush : PrepTest {
  // Solves h without presolve (dual simplex, an optimal basic solution),
  // presolves it as the LP optimisation does (unscaled data), crushes X
  // and Pi and returns what the crushed pair violates on the presolved
  // model; *checked is false when the model has no optimum or presolve
  // left nothing to check.
  std::vector<std::string> crushoptimum(TVKmodel *h, bool *checked) {
    *checked = false;
    TVKenv *e = TVKgetenv(h);
    EXPECT_EQ(TVKsetintparam(e, "Presolve", 0), 0);
    EXPECT_EQ(TVKsetintparam(e, "Method", 1), 0);
    EXPECT_EQ(TVKoptimize(h), 0);
    int status = 0;
    TVKgetintattr(h, "Status", &status);
    if (status != 2) return {};
    Lp L = readlp(h);
    std::vector<double> x(L.n), pi(L.m);
    EXPECT_EQ(TVKgetdblattrarray(h, "X", 0, L.n, x.data()), 0);
    EXPECT_EQ(TVKgetdblattrarray(h, "Pi", 0, L.m, pi.data()), 0);
    std::vector<std::string> own = kktfailures(L, x, pi, 1e-6);
    EXPECT_TRUE(own.empty()) << own.front();
    EXPECT_EQ(TVKsetintparam(e, "Presolve", -1), 0);
    Model *model = M(h);
    EXPECT_EQ(unscalemodel(model, 0), 0);
    int outcome = -1;
    EXPECT_EQ(presolvelp(model, nullptr, &outcome, 0), 0);
    Model *pre = model->presolved;
    if (outcome != 0 || !pre) return {};
    TVKmodel *hp = reinterpret_cast<TVKmodel *>(pre);
    EXPECT_EQ(TVKupdatemodel(hp), 0);
    Lp P = readlp(hp);
    std::vector<double> xp(static_cast<size_t>(P.n) + 1), pp(static_cast<size_t>(P.m) + 1);
    EXPECT_EQ(crushprimalvals(model->env, model->presolverec, x.data(), xp.data()), 0);
    EXPECT_EQ(crushdualvals(model->env, model->presolverec, model->pdata, pi.data(), pp.data()), 0);
    *checked = true;
    return kktfailures(P, xp, pp, 1e-6);
  }
  void netlib(const std::string &name);
};

// Random LPs with free and one-sided columns, equations, '>' rows and
// forcing rows: presolve substitutes implied-free columns whose bounds
// other rows imply, and the basis often holds such a column at that bound.
// The costs are perturbed so that the optimum is unique: dual reductions
// may cut off optima that are not unique (an inequality becomes an
// equation that some optimum, not every one, holds tight).
TEST_F(LpStartCrush, RandomOptimaStayOptimalOnThePresolvedModel) {
  tvktest::LpShape shape;
  shape.pfree = 0.15;
  shape.pnoupper = 0.35;
  shape.pzerocost = 0.0;
  for (int maximise = 0; maximise <= 1; maximise++) {
    std::mt19937 g(17);
    int checked = 0;
    for (int k = 0; k < 600; k++) {
      tvktest::DenseLp lp = tvktest::randomlp(g, shape);
      for (double &c : lp.obj) c += tvktest::uniform(g, -0.3, 0.3);
      if (maximise) {
        lp.modelsense = -1;
        for (double &c : lp.obj) c = -c;
      }
      SCOPED_TRACE(testing::Message() << "instance " << k << "\n" << lp.text());
      TVKmodel *h = tvktest::loadlp(env, lp);
      ASSERT_NE(h, nullptr);
      owned.push_back(h);
      bool done = false;
      std::vector<std::string> fails = crushoptimum(h, &done);
      checked += done;
      ASSERT_TRUE(fails.empty()) << fails.size() << " failures, first: " << fails.front();
    }
    EXPECT_GT(checked, 80);
  }
}

// One Netlib instance, minimised as published and maximised with the
// objective negated (the same optimum).
void LpStartCrush::netlib(const std::string &name) {
  for (int maximise = 0; maximise <= 1; maximise++) {
    SCOPED_TRACE(testing::Message() << name << (maximise ? " maximised" : ""));
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKreadmodel(env, tvktest::netlibfile(name).c_str(), &h), 0);
    owned.push_back(h);
    if (maximise) {
      int n = 0;
      TVKgetintattr(h, "NumVars", &n);
      std::vector<double> c(n);
      TVKgetdblattrarray(h, "Obj", 0, n, c.data());
      for (double &v : c) v = -v;
      ASSERT_EQ(TVKsetdblattrarray(h, "Obj", 0, n, c.data()), 0);
      ASSERT_EQ(TVKsetintattr(h, "ModelSense", -1), 0);
      ASSERT_EQ(TVKupdatemodel(h), 0);
    }
    bool done = false;
    std::vector<std::string> fails = crushoptimum(h, &done);
    EXPECT_TRUE(fails.empty()) << fails.size() << " failures, first: " << fails.front();
  }
}

TEST_F(LpStartCrush, NetlibOptimaStayOptimalOnThePresolvedModel) {
  if (tvktest::netlibfolder().empty()) GTEST_SKIP() << "no Netlib data";
  for (const char *name : {"afiro", "sc50a", "adlittle", "blend", "kb2", "sc105", "stocfor1", "scagr7", "recipe",
                           "boeing1", "israel", "capri", "e226"})
    netlib(name);
}

}  // namespace
