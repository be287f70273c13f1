// The LP results of a binary128 working record (Quad 1) read through the
// same exported calls as in double: on Netlib instances a cold binary128
// solve satisfies the optimality conditions on the model's data and meets
// the published optimum, and a binary128 solve warm-started from the double
// optimal basis keeps that basis and answers values, duals, bases, the
// condition estimate, the basis solves and the sensitivity ranges as the
// double record does. The rounding of a shifted basic value is checked on a
// hand-set record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "../simplex/dualfixture.h"
#include "lp/lpres.h"
#include "lp/lpview.h"
#include "lp/quaddbl.h"

namespace {

using tvktest::netliboptima;
using tvktest::shareddata;

// The model's data through the exported calls (minimisation or not).
struct Data {
  int n = 0, m = 0, sense = 1;
  std::vector<double> obj, lb, ub, rhs, val;
  std::vector<int> beg, ind;
  std::vector<char> rsense;
};

Data readdata(TVKmodel *h) {
  Data d;
  EXPECT_EQ(TVKgetintattr(h, "NumVars", &d.n), 0);
  EXPECT_EQ(TVKgetintattr(h, "NumConstrs", &d.m), 0);
  EXPECT_EQ(TVKgetintattr(h, "ModelSense", &d.sense), 0);
  d.obj.resize(d.n), d.lb.resize(d.n), d.ub.resize(d.n), d.rhs.resize(d.m), d.rsense.resize(d.m);
  EXPECT_EQ(TVKgetdblattrarray(h, "Obj", 0, d.n, d.obj.data()), 0);
  EXPECT_EQ(TVKgetdblattrarray(h, "LB", 0, d.n, d.lb.data()), 0);
  EXPECT_EQ(TVKgetdblattrarray(h, "UB", 0, d.n, d.ub.data()), 0);
  EXPECT_EQ(TVKgetdblattrarray(h, "RHS", 0, d.m, d.rhs.data()), 0);
  EXPECT_EQ(TVKgetcharattrarray(h, "Sense", 0, d.m, d.rsense.data()), 0);
  int nz = 0;
  d.beg.resize(d.n + 1);
  EXPECT_EQ(TVKgetvars(h, &nz, nullptr, nullptr, nullptr, 0, d.n), 0);
  d.ind.resize(nz), d.val.resize(nz);
  EXPECT_EQ(TVKgetvars(h, &nz, d.beg.data(), d.ind.data(), d.val.data(), 0, d.n), 0);
  d.beg[d.n] = nz;
  return d;
}

// What a solved model answers through the exported calls.
struct Answer {
  int status = 0;
  double obj = 0, iters = -1, kappa = 0;
  std::vector<double> x, rc, pi, slack;
  std::vector<int> vb, cb, head;
};

Answer readanswer(TVKmodel *h, const Data &d) {
  Answer a;
  EXPECT_EQ(TVKgetintattr(h, "Status", &a.status), 0);
  if (a.status != 2) return a;
  EXPECT_EQ(TVKgetdblattr(h, "ObjVal", &a.obj), 0);
  EXPECT_EQ(TVKgetdblattr(h, "IterCount", &a.iters), 0);
  EXPECT_EQ(TVKgetdblattr(h, "Kappa", &a.kappa), 0);
  a.x.resize(d.n), a.rc.resize(d.n), a.vb.resize(d.n);
  a.pi.resize(d.m), a.slack.resize(d.m), a.cb.resize(d.m), a.head.resize(d.m);
  EXPECT_EQ(TVKgetdblattrarray(h, "X", 0, d.n, a.x.data()), 0);
  EXPECT_EQ(TVKgetdblattrarray(h, "RC", 0, d.n, a.rc.data()), 0);
  EXPECT_EQ(TVKgetdblattrarray(h, "Pi", 0, d.m, a.pi.data()), 0);
  EXPECT_EQ(TVKgetdblattrarray(h, "Slack", 0, d.m, a.slack.data()), 0);
  EXPECT_EQ(TVKgetintattrarray(h, "VBasis", 0, d.n, a.vb.data()), 0);
  EXPECT_EQ(TVKgetintattrarray(h, "CBasis", 0, d.m, a.cb.data()), 0);
  EXPECT_EQ(TVKgetBasisHead(h, a.head.data()), 0);
  return a;
}

double tol(double scale) { return 1e-6 * (1 + std::fabs(scale)); }

// Primal and dual feasibility and complementarity of the answer on the
// model's data; the reduced costs must be c - A^T pi.
void checkoptimal(const Data &d, const Answer &a) {
  std::vector<double> act(d.m, 0.0), big(d.m, 1.0);
  double s = d.sense;
  for (int j = 0; j < d.n; j++) {
    double r = d.obj[j];
    for (int e = d.beg[j]; e < d.beg[j + 1]; e++) {
      act[d.ind[e]] += d.val[e] * a.x[j];
      big[d.ind[e]] = std::max(big[d.ind[e]], std::fabs(d.val[e] * a.x[j]));
      r -= d.val[e] * a.pi[d.ind[e]];
    }
    EXPECT_NEAR(a.rc[j], r, tol(d.obj[j])) << "rc " << j;
    EXPECT_GE(a.x[j], d.lb[j] - tol(d.lb[j])) << j;
    EXPECT_LE(a.x[j], d.ub[j] + tol(d.ub[j])) << j;
    double g = s * a.rc[j];  // minimisation form
    if (a.vb[j] == 0) {
      EXPECT_NEAR(g, 0, 1e-6) << "basic rc " << j;
    }
    if (a.x[j] > d.lb[j] + tol(d.lb[j])) {
      EXPECT_LE(g, 1e-6) << "rc above lower " << j;
    }
    if (a.x[j] < d.ub[j] - tol(d.ub[j])) {
      EXPECT_GE(g, -1e-6) << "rc below upper " << j;
    }
  }
  for (int i = 0; i < d.m; i++) {
    EXPECT_NEAR(a.slack[i], d.rhs[i] - act[i], 1e-6 * big[i]) << "slack " << i;
    double y = s * a.pi[i], t = 1e-6 * big[i];
    char c = d.rsense[i];
    if (c == '<') {
      EXPECT_GE(a.slack[i], -t) << i;
    }
    if (c == '>') {
      EXPECT_LE(a.slack[i], t) << i;
    }
    if (c == '=') {
      EXPECT_NEAR(a.slack[i], 0, t) << i;
    }
    if (c == '<') {
      EXPECT_LE(y, 1e-6) << "pi " << i;
    }
    if (c == '>') {
      EXPECT_GE(y, -1e-6) << "pi " << i;
    }
    if (std::fabs(a.slack[i]) > t) {
      EXPECT_NEAR(y, 0, 1e-6) << "complementarity " << i;
    }
  }
}

double published(const std::string &name) {
  std::map<std::string, double> opt = netliboptima();
  auto it = opt.find(name);
  return it == opt.end() ? NAN : it->second;
}

struct QuadResults : tvktest::DualTest {
  std::vector<TVKmodel *> models;
  void TearDown() override {
    for (TVKmodel *h : models) TVKfreemodel(h);
    tvktest::DualTest::TearDown();
  }
  TVKmodel *open(const std::string &name, int quad, int method) {
    TVKmodel *h = nullptr;
    EXPECT_EQ(TVKreadmodel(henv, (shareddata() + "/netlib/" + name + ".mps.gz").c_str(), &h), 0) << name;
    if (!h) return nullptr;
    models.push_back(h);
    TVKenv *e = TVKgetenv(h);
    EXPECT_EQ(TVKsetintparam(e, "OutputFlag", 0), 0);
    EXPECT_EQ(TVKsetintparam(e, "Quad", quad), 0);
    EXPECT_EQ(TVKsetintparam(e, "Method", method), 0);
    return h;
  }
  int precision(TVKmodel *h) {
    const tvk::LpWork *lp = reinterpret_cast<tvk::Model *>(h)->lpwork;
    return lp ? lp->precision : -1;
  }
};

// Dense copy of a result vector.
struct Vec {
  std::vector<int> ind;
  std::vector<double> val;
  TVKsvec v;
  explicit Vec(int room) : ind(room), val(room) { v = {0, ind.data(), val.data()}; }
  std::vector<double> dense(int dim) const {
    std::vector<double> x(dim, 0.0);
    for (int t = 0; t < v.len; t++) x[v.ind[t]] += v.val[t];
    return x;
  }
};

void expectclose(const std::vector<double> &q, const std::vector<double> &d, double rel, const std::string &what) {
  ASSERT_EQ(q.size(), d.size()) << what;
  double scale = 1;
  for (double v : d) scale = std::max(scale, std::fabs(v));
  for (size_t k = 0; k < q.size(); k++) EXPECT_NEAR(q[k], d[k], rel * scale) << what << " " << k;
}

// Ranges: infinite ends must match exactly, finite ones closely.
void expectranges(const std::vector<double> &q, const std::vector<double> &d, const std::string &what) {
  ASSERT_EQ(q.size(), d.size());
  for (size_t k = 0; k < q.size(); k++) {
    if (std::fabs(d[k]) >= 1e100 || std::fabs(q[k]) >= 1e100)
      EXPECT_EQ(q[k], d[k]) << what << " " << k;
    else
      EXPECT_NEAR(q[k], d[k], 1e-7 * (1 + std::fabs(d[k]))) << what << " " << k;
  }
}

// B x for the user basis of head (a slack gives its unit column).
std::vector<double> basistimes(const Data &d, const std::vector<int> &head, const std::vector<double> &x) {
  std::vector<double> y(d.m, 0.0);
  for (int k = 0; k < d.m; k++) {
    int v = head[k];
    if (v >= d.n) {
      y[v - d.n] += x[k];
      continue;
    }
    for (int e = d.beg[v]; e < d.beg[v + 1]; e++) y[d.ind[e]] += d.val[e] * x[k];
  }
  return y;
}

struct Instance {
  const char *name;
  int method;  // 0 primal, 1 dual
};

const Instance instances[] = {{"afiro", 1},   {"afiro", 0},   {"sc50b", 1},   {"adlittle", 1}, {"adlittle", 0},
                              {"blend", 1},   {"share2b", 0}, {"kb2", 1},     {"sc105", 1},    {"boeing2", 1},
                              {"israel", 1},  {"e226", 1},    {"recipe", 0},  {"stocfor1", 1}, {"bore3d", 1},
                              {"brandy", 1},  {"capri", 1},   {"scagr7", 0}};

TEST_F(QuadResults, ColdBinary128SolvesAreOptimalOnTheModelsData) {
  if (tvktest::shareddata().empty()) GTEST_SKIP() << "Netlib data not found";
  for (const Instance &c : instances) {
    SCOPED_TRACE(std::string(c.name) + (c.method ? " dual" : " primal"));
    TVKmodel *h = open(c.name, 1, c.method);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(TVKoptimize(h), 0);
    ASSERT_EQ(precision(h), 1);
    Data d = readdata(h);
    Answer a = readanswer(h, d);
    ASSERT_EQ(a.status, 2);
    double opt = published(c.name);
    EXPECT_LE(std::fabs(a.obj - opt), 1e-9 * std::max(1.0, std::fabs(opt))) << a.obj << " " << opt;
    checkoptimal(d, a);
  }
}

TEST_F(QuadResults, TheDoubleOptimalBasisReadsAlikeInBinary128) {
  if (tvktest::shareddata().empty()) GTEST_SKIP() << "Netlib data not found";
  for (const Instance &c : instances) {
    if (c.method != 1) continue;
    SCOPED_TRACE(c.name);
    TVKmodel *hd = open(c.name, 0, 1);
    ASSERT_NE(hd, nullptr);
    ASSERT_EQ(TVKoptimize(hd), 0);
    ASSERT_EQ(precision(hd), 0);
    Data d = readdata(hd);
    Answer ad = readanswer(hd, d);
    ASSERT_EQ(ad.status, 2);
    TVKmodel *hq = open(c.name, 1, 1);
    ASSERT_NE(hq, nullptr);
    // The basis is read by the model itself, not crushed onto a presolved
    // model.
    ASSERT_EQ(TVKsetintparam(TVKgetenv(hq), "Presolve", 0), 0);
    ASSERT_EQ(TVKsetintattrarray(hq, "VBasis", 0, d.n, ad.vb.data()), 0);
    ASSERT_EQ(TVKsetintattrarray(hq, "CBasis", 0, d.m, ad.cb.data()), 0);
    // The basis restarts the model itself: presolve would crush it first.
    ASSERT_EQ(TVKsetintparam(TVKgetenv(hq), "Presolve", 0), 0);
    ASSERT_EQ(TVKoptimize(hq), 0);
    ASSERT_EQ(precision(hq), 1);
    Answer aq = readanswer(hq, d);
    ASSERT_EQ(aq.status, 2);
    EXPECT_EQ(aq.iters, 0);
    EXPECT_EQ(aq.vb, ad.vb);
    EXPECT_EQ(aq.cb, ad.cb);
    // The factor may order the basis positions differently: results by
    // position are compared through the variable at each position.
    std::vector<int> posd(d.n + d.m, -1);
    for (int k = 0; k < d.m; k++) posd[ad.head[k]] = k;
    std::vector<int> todbl(d.m);
    for (int k = 0; k < d.m; k++) {
      todbl[k] = posd[aq.head[k]];
      ASSERT_GE(todbl[k], 0) << "variable " << aq.head[k] << " basic only in binary128";
    }
    auto bydbl = [&](const std::vector<double> &q) {
      std::vector<double> r(q.size());
      for (size_t k = 0; k < q.size(); k++) r[todbl[k]] = q[k];
      return r;
    };
    EXPECT_NEAR(aq.obj, ad.obj, 1e-9 * (1 + std::fabs(ad.obj)));
    expectclose(aq.x, ad.x, 1e-9, "X");
    expectclose(aq.slack, ad.slack, 1e-9, "Slack");
    expectclose(aq.rc, ad.rc, 1e-9, "RC");
    expectclose(aq.pi, ad.pi, 1e-9, "Pi");
    EXPECT_NEAR(aq.kappa, ad.kappa, 1e-6 * ad.kappa);
    checkoptimal(d, aq);

    // Basis solves: the same vectors in both precisions, and B FSolve(b) = b,
    // b BSolve... checked on the model's matrix.
    int m = d.m, n = d.n;
    std::vector<double> rhs(m);
    for (int i = 0; i < m; i++) rhs[i] = 1 + (i % 7) * 0.25;
    TVKsvec b{-1, nullptr, rhs.data()};
    Vec xq(m), xd(m), rq(n + m), rd(n + m);
    ASSERT_EQ(TVKFSolve(hq, &b, &xq.v), 0);
    ASSERT_EQ(TVKFSolve(hd, &b, &xd.v), 0);
    std::vector<double> fq = xq.dense(m);
    expectclose(bydbl(fq), xd.dense(m), 1e-8, "FSolve");
    expectclose(basistimes(d, aq.head, fq), rhs, 1e-8, "B FSolve(b)");
    // x B = b takes b by basis position.
    std::vector<double> rhsq(m);
    for (int k = 0; k < m; k++) rhsq[k] = rhs[todbl[k]];
    TVKsvec bq{-1, nullptr, rhsq.data()};
    ASSERT_EQ(TVKBSolve(hq, &bq, &xq.v), 0);
    ASSERT_EQ(TVKBSolve(hd, &b, &xd.v), 0);
    expectclose(xq.dense(m), xd.dense(m), 1e-8, "BSolve");
    for (int j : {0, n / 2, n - 1, n, n + m - 1}) {
      ASSERT_EQ(TVKBinvColj(hq, j, &xq.v), 0);
      ASSERT_EQ(TVKBinvColj(hd, j, &xd.v), 0);
      expectclose(bydbl(xq.dense(m)), xd.dense(m), 1e-8, "BinvColj " + std::to_string(j));
    }
    for (int i : {0, m / 2, m - 1}) {
      ASSERT_EQ(TVKBinvj(hq, i, &xq.v), 0);
      ASSERT_EQ(TVKBinvj(hd, i, &xd.v), 0);
      std::vector<double> cq = xq.dense(m), unit(m, 0.0);
      expectclose(bydbl(cq), xd.dense(m), 1e-8, "Binvj " + std::to_string(i));
      unit[i] = 1;
      expectclose(basistimes(d, aq.head, cq), unit, 1e-8, "B Binvj");
      // Row i of the inverse belongs to the variable at position i.
      ASSERT_EQ(TVKBinvi(hq, i, &xq.v), 0);
      ASSERT_EQ(TVKBinvi(hd, todbl[i], &xd.v), 0);
      expectclose(xq.dense(m), xd.dense(m), 1e-8, "Binvi " + std::to_string(i));
      ASSERT_EQ(TVKBinvRowi(hq, i, &rq.v), 0);
      ASSERT_EQ(TVKBinvRowi(hd, todbl[i], &rd.v), 0);
      std::vector<double> tq = rq.dense(n + m);
      expectclose(tq, rd.dense(n + m), 1e-8, "BinvRowi " + std::to_string(i));
      EXPECT_NEAR(tq[aq.head[i]], 1, 1e-9);
    }

    // Sensitivity ranges.
    auto ranges = [&](TVKmodel *h, const char *attr, int len) {
      std::vector<double> v(len, -777);
      EXPECT_EQ(TVKgetdblattrarray(h, attr, 0, len, v.data()), 0) << attr;
      return v;
    };
    for (const char *attr : {"SAObjLow", "SAObjUp", "SALBLow", "SALBUp", "SAUBLow", "SAUBUp"})
      expectranges(ranges(hq, attr, n), ranges(hd, attr, n), attr);
    for (const char *attr : {"SARHSLow", "SARHSUp"}) expectranges(ranges(hq, attr, m), ranges(hd, attr, m), attr);
  }
}

// A shifted basic value gets its lower bound added in binary128 before it
// is narrowed once; a column without a finite lower bound reads its basic
// value alone.
TEST_F(QuadResults, ShiftedBasicValuesAreNarrowedOnce) {
  // min -x0 - 0.5 x1: x0 + x1 <= 5, x0 - x1 <= 1, x0 in [1, 10], x1 free:
  // x0 = 3, x1 = 2, both basic.
  tvktest::Lp d;
  d.col(-1, 1, 10, {{0, 1}, {1, 1}});
  d.col(-0.5, -1e30, 1e30, {{0, 1}, {1, -1}});
  d.row('<', 5);
  d.row('<', 1);
  ASSERT_EQ(TVKsetintparam(henv, "ScaleFlag", 0), 0);
  ASSERT_EQ(TVKsetintparam(henv, "Quad", 1), 0);
  tvk::Model *model = load(d);
  ASSERT_NE(model, nullptr);
  models.push_back(reinterpret_cast<TVKmodel *>(model));
  model->env->TORV_PAR_PRIMDUALSWITCH = 0;
  tvk::WorkCounter work;
  tvk::workcounterinit(&work, 0);
  ASSERT_EQ(tvk::runsimplex(model, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &work), 0);
  tvk::LpWork *lp = model->lpwork;
  ASSERT_EQ(lp->precision, 1);
  ASSERT_EQ(lp->status, 2);
  ASSERT_TRUE(tvk::lpshifted(lp));
  ASSERT_GE(lp->vstat[0], 0);
  ASSERT_GE(lp->vstat[1], 0);
  ASSERT_FALSE(tvk::lpflipped(lp, 1));
  double x[2];
  ASSERT_EQ(tvk::getlpx(model, 0, 2, nullptr, x), 0);
  EXPECT_NEAR(x[0], 3, 1e-12);
  EXPECT_NEAR(x[1], 2, 1e-12);
  tvk::quad *xb = lp->qv.xbasic;
  // 1 + (2^-53 + 2^-110): rounded once it is 1 + 2^-52; rounding the basic
  // value first would leave the tie 1 + 2^-53, which rounds to 1.
  xb[lp->vstat[0]] = tvk::quad(std::ldexp(1.0, -53)) + tvk::quad(std::ldexp(1.0, -110));
  xb[lp->vstat[1]] = tvk::quad(1) + tvk::quad(std::ldexp(1.0, -60));
  ASSERT_EQ(tvk::getlpx(model, 0, 2, nullptr, x), 0);
  EXPECT_EQ(x[0], 1 + std::ldexp(1.0, -52));
  EXPECT_EQ(x[1], 1.0);
  double xs[2], sl[2];
  ASSERT_EQ(tvk::getlpxslack(model, xs, sl), 0);
  EXPECT_EQ(xs[0], x[0]);
  EXPECT_EQ(xs[1], x[1]);
}

}  // namespace
