// The outer approximation of second-order cones: convex QPs written with a
// rotated cone reach the QP optimum, plain cone models their hand-solved
// optimum, and infeasible, unbounded, limited and numerically troubled
// runs end with the right status.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "barrecfixture.h"
#include "barrier/socpouter.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

using tvk::InteriorSol;
using tvk::Model;

constexpr double INF = 1e100;

// A model as plain data: columns with objective and bounds, rows given
// densely, cones as member lists (head first).
struct ConeModel {
  int sense = 1;
  double objcon = 0;
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> rows;
  std::vector<char> senses;
  std::vector<double> rhs;
  std::vector<std::vector<int>> cones;

  int addcol(double c, double l, double u) {
    obj.push_back(c);
    lb.push_back(l);
    ub.push_back(u);
    for (auto &r : rows) r.push_back(0);
    return static_cast<int>(obj.size()) - 1;
  }
  void addrow(std::vector<double> a, char s, double b) {
    a.resize(obj.size(), 0);
    rows.push_back(a);
    senses.push_back(s);
    rhs.push_back(b);
  }
  void addrow(const std::vector<std::pair<int, double>> &terms, char s, double b) {
    std::vector<double> a(obj.size(), 0);
    for (auto [j, v] : terms) a[j] += v;
    addrow(a, s, b);
  }
};

// A convex QP: min c'x + x'Mx + objcon over rows and bounds, M symmetric
// (the objective's quadratic part in the model-building calls' terms).
struct Qp {
  int n = 0;
  double objcon = 0;
  std::vector<double> c, lb, ub;
  std::vector<std::vector<double>> M;
  std::vector<std::vector<double>> rows;
  std::vector<char> senses;
  std::vector<double> rhs;

  double objective(const double *x) const {
    double f = objcon;
    for (int i = 0; i < n; i++) {
      f += c[i] * x[i];
      for (int j = 0; j < n; j++) f += x[i] * M[i][j] * x[j];
    }
    return f;
  }
};

// Eigen-decomposition of a small symmetric matrix by cyclic Jacobi
// rotations: A = V diag(w) V'.
void symeig(std::vector<std::vector<double>> A, std::vector<double> &w, std::vector<std::vector<double>> &V) {
  const int n = static_cast<int>(A.size());
  V.assign(n, std::vector<double>(n, 0));
  for (int i = 0; i < n; i++) V[i][i] = 1;
  for (int sweep = 0; sweep < 100; sweep++) {
    double off = 0;
    for (int p = 0; p < n; p++)
      for (int q = p + 1; q < n; q++) off += A[p][q] * A[p][q];
    if (off < 1e-30) break;
    for (int p = 0; p < n; p++)
      for (int q = p + 1; q < n; q++) {
        if (std::fabs(A[p][q]) < 1e-300) continue;
        double theta = (A[q][q] - A[p][p]) / (2 * A[p][q]);
        double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        double cs = 1 / std::sqrt(t * t + 1), sn = t * cs;
        for (int k = 0; k < n; k++) {
          double akp = A[k][p], akq = A[k][q];
          A[k][p] = cs * akp - sn * akq;
          A[k][q] = sn * akp + cs * akq;
        }
        for (int k = 0; k < n; k++) {
          double apk = A[p][k], aqk = A[q][k];
          A[p][k] = cs * apk - sn * aqk;
          A[q][k] = sn * apk + cs * aqk;
        }
        for (int k = 0; k < n; k++) {
          double vkp = V[k][p], vkq = V[k][q];
          V[k][p] = cs * vkp - sn * vkq;
          V[k][q] = sn * vkp + cs * vkq;
        }
      }
  }
  w.resize(n);
  for (int i = 0; i < n; i++) w[i] = A[i][i];
}

// The QP as a cone model: min c'x + t with x'(2M)x <= 2ts, s = 1. With
// 2M = sum_k l_k v_k v_k' and w_k = sqrt(l_k) v_k'x the rotated cone
// 2ts >= |w|^2 is the cone a >= |(b, w)| for a = (t+s)/sqrt2,
// b = (t-s)/sqrt2.
ConeModel rotatedcone(const Qp &q) {
  ConeModel cm;
  cm.objcon = q.objcon;
  for (int j = 0; j < q.n; j++) cm.addcol(q.c[j], q.lb[j], q.ub[j]);
  for (size_t i = 0; i < q.rows.size(); i++) cm.addrow(q.rows[i], q.senses[i], q.rhs[i]);
  std::vector<std::vector<double>> H(q.n, std::vector<double>(q.n));
  for (int i = 0; i < q.n; i++)
    for (int j = 0; j < q.n; j++) H[i][j] = 2 * q.M[i][j];
  std::vector<double> l;
  std::vector<std::vector<double>> V;
  symeig(H, l, V);
  const int t = cm.addcol(1, 0, INF), s = cm.addcol(0, 1, 1);
  const int a = cm.addcol(0, 0, INF), b = cm.addcol(0, -INF, INF);
  const double r2 = std::sqrt(0.5);
  cm.addrow({{a, 1}, {t, -r2}, {s, -r2}}, '=', 0);
  cm.addrow({{b, 1}, {t, -r2}, {s, r2}}, '=', 0);
  std::vector<int> cone{a, b};
  for (int k = 0; k < q.n; k++) {
    if (l[k] <= 1e-12) continue;
    const int wk = cm.addcol(0, -INF, INF);
    std::vector<std::pair<int, double>> terms{{wk, 1}};
    for (int j = 0; j < q.n; j++)
      if (V[j][k] != 0) terms.push_back({j, -std::sqrt(l[k]) * V[j][k]});
    cm.addrow(terms, '=', 0);
    cone.push_back(wk);
  }
  cm.cones.push_back(cone);
  return cm;
}

// Reads a QP through the library's reader.
bool readqp(TVKenv *env, const std::string &file, Qp &q) {
  TVKmodel *m = nullptr;
  if (TVKreadmodel(env, file.c_str(), &m) != 0) return false;
  int n = 0, rows = 0, nz = 0, qnz = 0;
  TVKgetintattr(m, "NumVars", &n);
  TVKgetintattr(m, "NumConstrs", &rows);
  q.n = n;
  q.c.resize(n);
  q.lb.resize(n);
  q.ub.resize(n);
  TVKgetdblattrarray(m, "Obj", 0, n, q.c.data());
  TVKgetdblattrarray(m, "LB", 0, n, q.lb.data());
  TVKgetdblattrarray(m, "UB", 0, n, q.ub.data());
  TVKgetdblattr(m, "ObjCon", &q.objcon);
  q.rhs.resize(rows);
  q.senses.resize(rows);
  TVKgetdblattrarray(m, "RHS", 0, rows, q.rhs.data());
  TVKgetcharattrarray(m, "Sense", 0, rows, q.senses.data());
  TVKgetconstrs(m, &nz, nullptr, nullptr, nullptr, 0, rows);
  std::vector<int> beg(rows + 1), ind(nz + 1);
  std::vector<double> val(nz + 1);
  TVKgetconstrs(m, &nz, beg.data(), ind.data(), val.data(), 0, rows);
  beg[rows] = nz;
  q.rows.assign(rows, std::vector<double>(n, 0));
  for (int i = 0; i < rows; i++)
    for (int e = beg[i]; e < beg[i + 1]; e++) q.rows[i][ind[e]] += val[e];
  TVKgetq(m, &qnz, nullptr, nullptr, nullptr);
  std::vector<int> qr(qnz + 1), qc(qnz + 1);
  std::vector<double> qv(qnz + 1);
  TVKgetq(m, &qnz, qr.data(), qc.data(), qv.data());
  q.M.assign(n, std::vector<double>(n, 0));
  for (int k = 0; k < qnz; k++) {
    if (qr[k] == qc[k]) {
      q.M[qr[k]][qr[k]] += qv[k];
    } else {
      q.M[qr[k]][qc[k]] += qv[k] / 2;
      q.M[qc[k]][qr[k]] += qv[k] / 2;
    }
  }
  TVKfreemodel(m);
  return true;
}

std::string mmdir() { return std::string(TVK_SHARED_DATA) + "/maros-meszaros"; }

double mmoptimum(const std::string &name) {
  std::ifstream f(mmdir() + "/optima.tsv");
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream s(line);
    std::string nm;
    double v;
    if (s >> nm >> v && nm == name) return v;
  }
  return NAN;
}

// Largest cone violation |x_tail| - x_head of a point.
double conevio(const ConeModel &cm, const double *x) {
  double worst = 0;
  for (const auto &c : cm.cones) {
    double s = 0;
    for (size_t k = 1; k < c.size(); k++) s += x[c[k]] * x[c[k]];
    worst = std::max(worst, std::sqrt(s) - x[c[0]]);
  }
  return worst;
}

// Largest violation of the rows and bounds.
double linvio(const ConeModel &cm, const double *x) {
  double worst = 0;
  for (size_t j = 0; j < cm.obj.size(); j++) worst = std::max({worst, cm.lb[j] - x[j], x[j] - cm.ub[j]});
  for (size_t i = 0; i < cm.rows.size(); i++) {
    double act = 0;
    for (size_t j = 0; j < cm.obj.size(); j++) act += cm.rows[i][j] * x[j];
    double d = act - cm.rhs[i];
    double v = cm.senses[i] == '<' ? d : cm.senses[i] == '>' ? -d : std::fabs(d);
    worst = std::max(worst, v);
  }
  return worst;
}

int pass12 = -1;         // the pass whose first LP reads as numeric trouble
int numericreads = 0;    // LPs read as numeric so far
int numerichook(int pass, int status) {
  if (pass == pass12 && numericreads == 0) {
    numericreads++;
    return TVK_NUMERIC;
  }
  return status;
}

struct SocpOuter : bartest::BarEnv {
  Model *M = nullptr;

  void TearDown() override {
    tvk::setsocpouterstatushook(nullptr);
    tvk::setwallclockhook(nullptr);
    bartest::BarEnv::TearDown();
  }

  Model *build(const ConeModel &cm) {
    const int n = static_cast<int>(cm.obj.size());
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKnewmodel(h, &m, "oa", n, cm.obj.data(), cm.lb.data(), cm.ub.data(), nullptr, nullptr), 0);
    owned.push_back(m);
    for (size_t i = 0; i < cm.rows.size(); i++) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < n; j++)
        if (cm.rows[i][j] != 0) ind.push_back(j), val.push_back(cm.rows[i][j]);
      EXPECT_EQ(TVKaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), cm.senses[i], cm.rhs[i], nullptr),
                0);
    }
    for (const auto &c : cm.cones) EXPECT_EQ(TVKaddcone(m, static_cast<int>(c.size()), c.data()), 0);
    EXPECT_EQ(TVKsetintattr(m, "ModelSense", cm.sense), 0);
    EXPECT_EQ(TVKsetdblattr(m, "ObjCon", cm.objcon), 0);
    EXPECT_EQ(TVKupdatemodel(m), 0);
    M = reinterpret_cast<Model *>(m);
    capturelog(M->env);
    lines.clear();
    return M;
  }

  // Runs the outer approximation with the given cut families.
  int run(Model *model, int mode) {
    model->env->TORV_PAR_SOCPOUTER = mode;
    tvk::WorkCounter counter;
    tvk::workcounterinit(&counter, 1);
    return tvk::solvesocpouter(model, &counter);
  }

  double objective(const ConeModel &cm, const double *x) const {
    double f = cm.objcon;
    for (size_t j = 0; j < cm.obj.size(); j++) f += cm.obj[j] * x[j];
    return f;
  }
};

// The QP objective at the columns of the QP in the cone model's point, and
// the point's feasibility in the cone model.
void expectqpoptimum(const Qp &q, const ConeModel &cm, const InteriorSol *sol, double optimum) {
  ASSERT_NE(sol, nullptr);
  ASSERT_EQ(sol->status, TVK_OPTIMAL);
  ASSERT_NE(sol->x, nullptr);
  const double scale = std::max(1.0, std::fabs(optimum));
  EXPECT_LT(conevio(cm, sol->x), 1e-5);
  EXPECT_LT(linvio(cm, sol->x), 1e-6);
  EXPECT_NEAR(q.objective(sol->x), optimum, 1e-5 * scale);
  // The last LP objective is that of an outer approximation: at most the
  // optimum, and close to it.
  EXPECT_LE(sol->objval, optimum + 1e-6 * scale);
  EXPECT_NEAR(sol->objval, optimum, 1e-5 * scale);
  EXPECT_EQ(sol->dualobj, sol->objval);
}

TEST_F(SocpOuter, MarosMeszarosQpsWithARotatedConeReachThePublishedOptimum) {
  for (const char *name : {"HS21", "HS35", "QAFIRO"}) {
    std::string file = mmdir() + "/" + name + ".qps.gz";
    if (!std::ifstream(file).good()) GTEST_SKIP() << "no instance " << file;
    const double optimum = mmoptimum(name);
    ASSERT_FALSE(std::isnan(optimum)) << name;
    Qp q;
    ASSERT_TRUE(readqp(h, file, q)) << name;
    const ConeModel cm = rotatedcone(q);
    for (int mode : {1, 2, 3}) {
      SCOPED_TRACE(std::string(name) + " SOCPOUTER " + std::to_string(mode));
      Model *model = build(cm);
      ASSERT_EQ(run(model, mode), 0);
      EXPECT_EQ(model->status, TVK_OPTIMAL) << log();
      expectqpoptimum(q, cm, model->interiorsol, optimum);
      EXPECT_NE(log().find("Outer approximation solved model in "), std::string::npos);
    }
  }
}

// The same cone models through the public entry, presolve off: the outer
// approximation the barrier entry hands them to (TORV_PAR_SOCPOUTER 1 to 3)
// reaches the QP optimum. Their cone members are not the leading columns,
// which the interior-point iteration itself (0) refuses instead of reading
// out of bounds.
TEST_F(SocpOuter, TheOptimizeEntrySolvesRotatedConeQpsByOuterApproximation) {
  for (const char *name : {"HS21", "HS35", "QAFIRO"}) {
    std::string file = mmdir() + "/" + name + ".qps.gz";
    if (!std::ifstream(file).good()) GTEST_SKIP() << "no instance " << file;
    const double optimum = mmoptimum(name);
    Qp q;
    ASSERT_TRUE(readqp(h, file, q)) << name;
    const ConeModel cm = rotatedcone(q);
    for (int mode : {0, 1, 2, 3}) {
      SCOPED_TRACE(std::string(name) + " SOCPOUTER " + std::to_string(mode));
      Model *model = build(cm);
      ASSERT_NE(model->pdata->coneind[0], 0);  // the layout the barrier refuses
      auto *hm = reinterpret_cast<TVKmodel *>(model);
      TVKenv *e = TVKgetenv(hm);
      ASSERT_EQ(TVKsetintparam(e, "Method", 2), 0);
      ASSERT_EQ(TVKsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(TVKsetintparam(e, "TORV_PAR_SOCPOUTER", mode), 0);
      if (mode == 0) {
        EXPECT_EQ(TVKoptimize(hm), TVK_ERROR_NOT_SUPPORTED);
        continue;
      }
      ASSERT_EQ(TVKoptimize(hm), 0) << TVKgeterrormsg(e);
      int status = 0;
      ASSERT_EQ(TVKgetintattr(hm, "Status", &status), 0);
      ASSERT_EQ(status, TVK_OPTIMAL) << log();
      const int n = static_cast<int>(cm.obj.size());
      std::vector<double> x(n);
      ASSERT_EQ(TVKgetdblattrarray(hm, "X", 0, n, x.data()), 0);
      const double scale = std::max(1.0, std::fabs(optimum));
      EXPECT_LT(conevio(cm, x.data()), 1e-5);
      EXPECT_LT(linvio(cm, x.data()), 1e-5);
      EXPECT_NEAR(q.objective(x.data()), optimum, 1e-5 * scale);
    }
  }
}

// max x + y with (t, x, y) in a cone and t <= 1 has the optimum sqrt(2) at
// x = y = 1/sqrt(2). The barrier solves it with presolve off and on; read
// as an LP without its cone it would be unbounded.
TEST_F(SocpOuter, ALeadingConeSolvesByTheBarrierWithPresolveOffAndOn) {
  ConeModel cm;
  cm.sense = -1;
  cm.obj = {0, 1, 1};
  cm.lb = {0, -1e100, -1e100};
  cm.ub = {1, 1e100, 1e100};
  cm.cones = {{0, 1, 2}};
  for (int presolve : {0, -1}) {
    SCOPED_TRACE(presolve);
    Model *model = build(cm);
    auto *hm = reinterpret_cast<TVKmodel *>(model);
    TVKenv *e = TVKgetenv(hm);
    ASSERT_EQ(TVKsetintparam(e, "Presolve", presolve), 0);
    ASSERT_EQ(TVKoptimize(hm), 0) << TVKgeterrormsg(e);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(hm, "Status", &status), 0);
    ASSERT_EQ(status, TVK_OPTIMAL);
    double obj = 0, x[3];
    ASSERT_EQ(TVKgetdblattr(hm, "ObjVal", &obj), 0);
    ASSERT_EQ(TVKgetdblattrarray(hm, "X", 0, 3, x), 0);
    EXPECT_NEAR(obj, std::sqrt(2.0), 1e-7);
    EXPECT_NEAR(x[1], std::sqrt(0.5), 1e-6);
    EXPECT_NEAR(x[2], std::sqrt(0.5), 1e-6);
    EXPECT_LE(std::hypot(x[1], x[2]), x[0] + 1e-7);
  }
}

// A random convex QP, min c'x + x'(B'B)x over random rows and a box; the
// reference is the QP simplex on the QP itself.
TEST_F(SocpOuter, RandomQpWithARotatedConeMatchesTheQpSimplex) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(-1, 1);
  Qp q;
  q.n = 6;
  q.c.resize(q.n);
  for (double &c : q.c) c = 3 * u(rng);
  q.lb.assign(q.n, -2);
  q.ub.assign(q.n, 3);
  std::vector<std::vector<double>> B(4, std::vector<double>(q.n));
  for (auto &r : B)
    for (double &v : r) v = u(rng);
  q.M.assign(q.n, std::vector<double>(q.n, 0));
  for (int i = 0; i < q.n; i++)
    for (int j = 0; j < q.n; j++)
      for (auto &r : B) q.M[i][j] += r[i] * r[j];
  for (int i = 0; i < 3; i++) {
    std::vector<double> a(q.n);
    for (double &v : a) v = u(rng);
    q.rows.push_back(a);
    q.senses.push_back(i == 2 ? '=' : '<');
    q.rhs.push_back(i == 2 ? 0.5 : 0.2);
  }
  // The reference: Method 1 on the QP.
  TVKmodel *qm = nullptr;
  ASSERT_EQ(TVKnewmodel(h, &qm, "qp", q.n, q.c.data(), q.lb.data(), q.ub.data(), nullptr, nullptr), 0);
  owned.push_back(qm);
  for (size_t i = 0; i < q.rows.size(); i++) {
    std::vector<int> ind(q.n);
    for (int j = 0; j < q.n; j++) ind[j] = j;
    ASSERT_EQ(TVKaddconstr(qm, q.n, ind.data(), q.rows[i].data(), q.senses[i], q.rhs[i], nullptr), 0);
  }
  std::vector<int> qr, qc;
  std::vector<double> qv;
  for (int i = 0; i < q.n; i++)
    for (int j = i; j < q.n; j++) {
      qr.push_back(i);
      qc.push_back(j);
      qv.push_back(i == j ? q.M[i][i] : 2 * q.M[i][j]);
    }
  ASSERT_EQ(TVKaddqpterms(qm, static_cast<int>(qv.size()), qr.data(), qc.data(), qv.data()), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(qm), "Method", 1), 0);
  ASSERT_EQ(TVKoptimize(qm), 0);
  int status = 0;
  double optimum = 0;
  ASSERT_EQ(TVKgetintattr(qm, "Status", &status), 0);
  ASSERT_EQ(status, TVK_OPTIMAL);
  ASSERT_EQ(TVKgetdblattr(qm, "ObjVal", &optimum), 0);
  const ConeModel cm = rotatedcone(q);
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE("SOCPOUTER " + std::to_string(mode));
    Model *model = build(cm);
    ASSERT_EQ(run(model, mode), 0);
    expectqpoptimum(q, cm, model->interiorsol, optimum);
  }
}

// Plain cone models with hand-solved optima.
struct HandSolved {
  const char *name;
  ConeModel cm;
  double optimum;
  std::vector<double> x;  // the optimal point, when unique
};

std::vector<HandSolved> handsolved() {
  std::vector<HandSolved> all;
  {
    // min x0 : x0 >= |(x1, x2)|, x1 + x2 = 2 -> (sqrt2, 1, 1).
    ConeModel cm;
    for (int j = 0; j < 3; j++) cm.addcol(j == 0, j == 0 ? 0 : -INF, INF);
    cm.addrow({0, 1, 1}, '=', 2);
    cm.cones = {{0, 1, 2}};
    all.push_back({"norm on a line", cm, std::sqrt(2.0), {std::sqrt(2.0), 1, 1}});
  }
  {
    // max x1 + x2 : |(x1, x2)| <= x0 = 1 -> (1, 1/sqrt2, 1/sqrt2).
    ConeModel cm;
    cm.sense = -1;
    cm.addcol(0, 1, 1);
    cm.addcol(1, -INF, INF);
    cm.addcol(1, -INF, INF);
    cm.cones = {{0, 1, 2}};
    const double h = std::sqrt(0.5);
    all.push_back({"maximise over a disc", cm, std::sqrt(2.0), {1, h, h}});
  }
  {
    // min |x1| + |(y1, 1)| with x1 + y1 >= 3: moving a unit from x1 to y1
    // costs y1/|(y1, 1)| < 1, so x1 = 0, y1 = 3 and the optimum is sqrt10.
    ConeModel cm;
    const int x0 = cm.addcol(1, 0, INF), x1 = cm.addcol(0, -INF, INF);
    const int y0 = cm.addcol(1, 0, INF), y1 = cm.addcol(0, -INF, INF), y2 = cm.addcol(0, 1, 1);
    cm.addrow({{x1, 1}, {y1, 1}}, '>', 3);
    cm.cones = {{x0, x1}, {y0, y1, y2}};
    all.push_back({"two cones", cm, std::sqrt(10.0), {0, 0, std::sqrt(10.0), 3, 1}});
  }
  {
    // min x0 + x1 : x0 >= |x1|, x1 >= 0: the first LP point (0, 0) holds.
    ConeModel cm;
    cm.addcol(1, 0, INF);
    cm.addcol(1, 0, INF);
    cm.cones = {{0, 1}};
    all.push_back({"cone holds at once", cm, 0.0, {0, 0}});
  }
  return all;
}

TEST_F(SocpOuter, PlainConeModelsReachTheirHandSolvedOptimum) {
  for (const HandSolved &t : handsolved()) {
    for (int mode : {1, 2, 3}) {
      SCOPED_TRACE(std::string(t.name) + " SOCPOUTER " + std::to_string(mode));
      Model *model = build(t.cm);
      ASSERT_EQ(run(model, mode), 0);
      const InteriorSol *sol = model->interiorsol;
      ASSERT_NE(sol, nullptr);
      ASSERT_EQ(sol->status, TVK_OPTIMAL) << log();
      EXPECT_EQ(model->status, TVK_OPTIMAL);
      ASSERT_NE(sol->x, nullptr);
      EXPECT_NEAR(objective(t.cm, sol->x), t.optimum, 1e-5);
      EXPECT_NEAR(sol->objval, t.optimum, 1e-5);
      for (size_t j = 0; j < t.x.size(); j++) EXPECT_NEAR(sol->x[j], t.x[j], 2e-3) << "column " << j;
      EXPECT_LT(conevio(t.cm, sol->x), 1e-5);
      EXPECT_LT(linvio(t.cm, sol->x), 1e-6);
      // X and Slack read back through the attributes in the user's terms.
      TVKmodel *mh = reinterpret_cast<TVKmodel *>(model);
      std::vector<double> x(t.cm.obj.size()), slack(t.cm.rows.size() + 1);
      ASSERT_EQ(TVKgetdblattrarray(mh, "X", 0, static_cast<int>(x.size()), x.data()), 0);
      for (size_t j = 0; j < x.size(); j++) EXPECT_EQ(x[j], sol->x[j]);
      if (!t.cm.rows.empty()) {
        ASSERT_EQ(TVKgetdblattrarray(mh, "Slack", 0, static_cast<int>(t.cm.rows.size()), slack.data()), 0);
        for (size_t i = 0; i < t.cm.rows.size(); i++) {
          double act = 0;
          for (size_t j = 0; j < x.size(); j++) act += t.cm.rows[i][j] * x[j];
          double stored = t.cm.senses[i] == '>' ? act - t.cm.rhs[i] : t.cm.rhs[i] - act;
          EXPECT_NEAR(slack[i], stored, 1e-9) << "row " << i;
        }
      }
    }
  }
}

// The first LP already satisfies the cone: the run ends in pass 0.
TEST_F(SocpOuter, ConeHoldingAtTheFirstLpEndsInPassZero) {
  ConeModel cm;
  cm.addcol(1, 0, INF);
  cm.addcol(1, 0, INF);
  cm.cones = {{0, 1}};
  Model *model = build(cm);
  ASSERT_EQ(run(model, 1), 0);
  ASSERT_EQ(model->interiorsol->status, TVK_OPTIMAL);
  const std::string l = log();
  EXPECT_NE(l.find("    Pass    Dual Objective  Primal Inf.  OA Cuts   Time\n"), std::string::npos);
  EXPECT_NE(l.find("       0  "), std::string::npos);
  EXPECT_EQ(l.find("       1  "), std::string::npos) << l;
  EXPECT_NE(l.find("Outer approximation solved model in 1 passes"), std::string::npos) << l;
}

TEST_F(SocpOuter, InfeasibleAndUnboundedConeModels) {
  // x0 >= |x1| with x0 <= 1 and x1 >= 2 has no point.
  ConeModel infeasible;
  infeasible.addcol(0, 0, 1);
  infeasible.addcol(1, 2, INF);
  infeasible.cones = {{0, 1}};
  // min -x1 : x0 >= |x1| falls without limit along x0 = x1.
  ConeModel unbounded;
  unbounded.addcol(0, 0, INF);
  unbounded.addcol(-1, -INF, INF);
  unbounded.cones = {{0, 1}};
  for (int mode : {1, 2, 3}) {
    SCOPED_TRACE("SOCPOUTER " + std::to_string(mode));
    Model *model = build(infeasible);
    ASSERT_EQ(run(model, mode), 0);
    EXPECT_EQ(model->interiorsol->status, TVK_INFEASIBLE);
    EXPECT_EQ(model->status, TVK_INFEASIBLE);
    EXPECT_NE(log().find("infeasible"), std::string::npos);
    EXPECT_NE(log().find("Model is infeasible\n"), std::string::npos);

    model = build(unbounded);
    ASSERT_EQ(run(model, mode), 0);
    EXPECT_EQ(model->interiorsol->status, TVK_UNBOUNDED);
    EXPECT_EQ(model->interiorsol->x, nullptr) << "no optimal LP, no point" << log();
    // The first LP is unbounded: its pass line has the unbounded form.
    EXPECT_NE(log().find("       0         unbounded"), std::string::npos) << log();
  }
}

TEST_F(SocpOuter, TimeLimitEndsTheRun) {
  Model *model = build(handsolved()[0].cm);
  model->env->TimeLimit = 0;
  ASSERT_EQ(run(model, 1), 0);
  EXPECT_EQ(model->interiorsol->status, TVK_TIME_LIMIT);
  EXPECT_EQ(model->status, TVK_TIME_LIMIT);
  EXPECT_NE(log().find("Time limit reached\n"), std::string::npos);
}

// An LP in numeric trouble: cuts not tight in the last two passes are
// dropped and the LP is solved again; its new outcome is read, and an
// optimal LP gives its point. Without cuts to drop the run ends with
// status 12.
TEST_F(SocpOuter, NumericTroubleDropsOldCutsAndReadsTheNewOutcome) {
  Qp q;
  std::string file = mmdir() + "/QAFIRO.qps.gz";
  if (!std::ifstream(file).good()) GTEST_SKIP() << "no instance " << file;
  ASSERT_TRUE(readqp(h, file, q));
  const ConeModel cm = rotatedcone(q);
  const double optimum = mmoptimum("QAFIRO");
  // How many passes the plain run takes.
  Model *model = build(cm);
  ASSERT_EQ(run(model, 1), 0);
  const int passes = model->interiorsol->bariter;
  ASSERT_GT(passes, 6);
  for (int mode : {1, 3}) {
    SCOPED_TRACE("SOCPOUTER " + std::to_string(mode));
    pass12 = passes - 2;
    numericreads = 0;
    tvk::setsocpouterstatushook(numerichook);
    model = build(cm);
    ASSERT_EQ(run(model, mode), 0);
    EXPECT_EQ(numericreads, 1);
    EXPECT_NE(log().find("Numerical failure!!\n"), std::string::npos) << log();
    EXPECT_EQ(model->interiorsol->status, TVK_OPTIMAL) << log();
    expectqpoptimum(q, cm, model->interiorsol, optimum);
  }
  // In pass 0 there is no cut to drop.
  pass12 = 0;
  numericreads = 0;
  model = build(cm);
  ASSERT_EQ(run(model, 1), 0);
  EXPECT_EQ(model->interiorsol->status, TVK_NUMERIC);
  EXPECT_EQ(model->interiorsol->x, nullptr);
  EXPECT_NE(log().find("Numerical trouble encountered\n"), std::string::npos);
}

}  // namespace

namespace {

double fakenow = 0;
double fakeclock() { return fakenow += 1.0; }

// Pass lines come once per DisplayInterval period; the first and the last
// are always written.
TEST_F(SocpOuter, PassLinesFollowTheDisplayInterval) {
  const ConeModel cm = handsolved()[2].cm;
  auto passlines = [&]() {
    int count = 0;
    for (const std::string &l : lines)
      if (l.size() > 9 && l[8] == ' ' && l.find_first_not_of(' ') < 8 && std::isdigit(static_cast<unsigned char>(l[7])))
        count++;
    return count;
  };
  tvk::setwallclockhook(fakeclock);
  Model *model = build(cm);
  model->env->DisplayInterval = 1;
  ASSERT_EQ(run(model, 1), 0);
  const int passes = model->interiorsol->bariter;
  ASSERT_GT(passes, 2);
  EXPECT_EQ(passlines(), passes) << log();
  model = build(cm);
  model->env->DisplayInterval = 2000000000;
  ASSERT_EQ(run(model, 1), 0);
  EXPECT_EQ(model->interiorsol->bariter, passes);
  EXPECT_EQ(passlines(), 2) << log();
}

}  // namespace
