// Whole solves through the public calls, with default parameters, of
// models that the quadratic steps of the MIP presolve reshape once the
// presolved model is built: the complement fixing of binary quadratic
// models without constraints and the perspective split of switched
// diagonal objective terms. Each answer is checked against brute force
// over the binaries, and the presolved model shows that the step ran.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "../quietenv.h"

namespace {

using Terms = std::vector<std::tuple<int, int, double>>;  // as TVKaddqpterms takes them

double qubovalue(const std::vector<double> &c, const Terms &q, unsigned mask) {
  double v = 0.0;
  for (size_t j = 0; j < c.size(); j++)
    if (mask >> j & 1u) v += c[j];
  for (auto [i, j, a] : q)
    if ((mask >> i & 1u) && (mask >> j & 1u)) v += a;
  return v;
}

double bruteforce(const std::vector<double> &c, const Terms &q) {
  double best = 1e100;
  for (unsigned mask = 0; mask < (1u << c.size()); mask++) best = std::min(best, qubovalue(c, q, mask));
  return best;
}

// A cut problem: minimise minus the weight of the edges cut, written as
// sum w (x_i + x_j - 2 x_i x_j). Flipping every column keeps every cut, so
// the objective is unchanged under x -> 1 - x.
struct Qubo {
  const char *name;
  std::vector<double> c;
  Terms q;
  int fixed;  // columns the presolved model holds at 0
};

Qubo cutproblem(const char *name, int n, const std::vector<std::tuple<int, int, double>> &edges) {
  Qubo m{name, std::vector<double>(static_cast<size_t>(n), 0.0), {}, 1};
  for (auto [i, j, w] : edges) {
    m.c[static_cast<size_t>(i)] -= w;
    m.c[static_cast<size_t>(j)] -= w;
    m.q.emplace_back(i, j, 2.0 * w);
  }
  return m;
}

std::vector<Qubo> qubos() {
  // No edge carries half of an end's weight: a heavier one decides that
  // end's side alone, and dual presolve would substitute the end away.
  const std::vector<std::tuple<int, int, double>> wheel = {{0, 1, 3}, {1, 2, 2}, {2, 3, 3}, {3, 4, 2}, {4, 0, 3},
                                                           {5, 0, 2}, {5, 1, 2}, {5, 2, 2}, {5, 3, 2}, {5, 4, 2}};
  std::vector<Qubo> v;
  v.push_back(cutproblem("wheel", 6, wheel));
  v.push_back(cutproblem("k4", 4, {{0, 1, 1}, {1, 2, 1}, {0, 2, 1}, {0, 3, 1}, {1, 3, 1}, {2, 3, 1}}));
  // The same wheel with one linear coefficient moved by 1e-3: no longer
  // complement-invariant, so nothing may be fixed.
  Qubo off = cutproblem("perturbed wheel", 6, wheel);
  off.name = "perturbed wheel";
  off.c[2] += 1e-3;
  off.fixed = 0;
  v.push_back(off);
  return v;
}

struct QuboSolve : tvktest::QuietEnv, ::testing::WithParamInterface<Qubo> {};

TVKmodel *buildqubo(TVKenv *env, const Qubo &m) {
  TVKmodel *model = nullptr;
  const int n = static_cast<int>(m.c.size());
  std::vector<char> types(static_cast<size_t>(n), 'B');
  EXPECT_EQ(TVKnewmodel(env, &model, "qubo", n, const_cast<double *>(m.c.data()), nullptr, nullptr, types.data(),
                        nullptr),
            0);
  std::vector<int> r, s;
  std::vector<double> a;
  for (auto [i, j, w] : m.q) r.push_back(i), s.push_back(j), a.push_back(w);
  EXPECT_EQ(TVKaddqpterms(model, static_cast<int>(a.size()), r.data(), s.data(), a.data()), 0);
  EXPECT_EQ(TVKupdatemodel(model), 0);
  return model;
}

TEST_P(QuboSolve, OptimumMatchesBruteForce) {
  const Qubo &m = GetParam();
  const int n = static_cast<int>(m.c.size());
  TVKmodel *model = buildqubo(env, m);
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(TVKoptimize(model), 0);
  int status = 0;
  ASSERT_EQ(TVKgetintattr(model, "Status", &status), 0);
  EXPECT_EQ(status, TVK_OPTIMAL);
  double obj = 0.0;
  ASSERT_EQ(TVKgetdblattr(model, "ObjVal", &obj), 0);
  const double best = bruteforce(m.c, m.q);
  EXPECT_NEAR(obj, best, 1e-6);
  std::vector<double> x(static_cast<size_t>(n));
  ASSERT_EQ(TVKgetdblattrarray(model, "X", 0, n, x.data()), 0);
  unsigned mask = 0;
  for (int j = 0; j < n; j++) {
    EXPECT_NEAR(x[static_cast<size_t>(j)], std::round(x[static_cast<size_t>(j)]), 1e-6);
    if (x[static_cast<size_t>(j)] > 0.5) mask |= 1u << j;
  }
  EXPECT_NEAR(qubovalue(m.c, m.q, mask), best, 1e-6);
  TVKfreemodel(model);
}

// The presolved model holds exactly one of the original columns at 0 when
// the objective is complement-invariant, and none otherwise.
TEST_P(QuboSolve, PresolvedModelFixesOneColumnOfASymmetricObjective) {
  const Qubo &m = GetParam();
  TVKmodel *model = buildqubo(env, m);
  ASSERT_NE(model, nullptr);
  TVKmodel *pre = nullptr;
  ASSERT_EQ(TVKpresolvemodel(model, &pre), 0);
  ASSERT_NE(pre, nullptr);
  int n = 0;
  ASSERT_EQ(TVKgetintattr(pre, "NumVars", &n), 0);
  std::vector<double> lb(static_cast<size_t>(n)), ub(static_cast<size_t>(n));
  ASSERT_EQ(TVKgetdblattrarray(pre, "LB", 0, n, lb.data()), 0);
  ASSERT_EQ(TVKgetdblattrarray(pre, "UB", 0, n, ub.data()), 0);
  int fixed = 0;
  for (int j = 0; j < n; j++) fixed += lb[static_cast<size_t>(j)] == 0.0 && ub[static_cast<size_t>(j)] == 0.0;
  EXPECT_EQ(fixed, m.fixed);
  TVKfreemodel(pre);
  TVKfreemodel(model);
}

INSTANTIATE_TEST_SUITE_P(Models, QuboSolve, ::testing::ValuesIn(qubos()),
                         [](const ::testing::TestParamInfo<Qubo> &i) {
                           std::string s = i.param.name;
                           for (char &ch : s)
                             if (ch == ' ') ch = '_';
                           return s;
                         });

// ---- Switched columns with a convex diagonal objective --------------------

// Columns x_k in [0, u_k] with l_k b_k <= x_k <= u_k b_k, objective
// sum q_k x_k^2 - d_k x_k + f_k b_k and a demand row sum x_k >= D.
struct Switched {
  std::vector<double> q, d, f, l, u;
  double D;
  int size() const { return static_cast<int>(q.size()); }
};

Switched switchedmodel() { return {{1.0, 2.0, 0.5}, {2.0, 1.0, 1.0}, {3.0, 1.0, 6.0}, {2, 1, 3}, {6, 5, 8}, 7.0}; }

// The continuous optimum for the binaries of mask, by the multiplier of the
// demand row: x_k(lambda) = clamp((d_k + lambda)/(2 q_k), l_k, u_k) for the
// columns that are on, and the smallest lambda >= 0 that meets the demand.
// 1e100 when the columns on cannot meet it.
double switchedvalue(const Switched &m, unsigned mask) {
  const int K = m.size();
  auto point = [&](double lambda, std::vector<double> &x) {
    double total = 0.0;
    for (int k = 0; k < K; k++) {
      const size_t s = static_cast<size_t>(k);
      x[s] = 0.0;
      if (mask >> k & 1u) x[s] = std::clamp((m.d[s] + lambda) / (2 * m.q[s]), m.l[s], m.u[s]);
      total += x[s];
    }
    return total;
  };
  std::vector<double> x(static_cast<size_t>(K));
  double cap = 0.0;
  for (int k = 0; k < K; k++)
    if (mask >> k & 1u) cap += m.u[static_cast<size_t>(k)];
  if (cap < m.D - 1e-12) return 1e100;
  double lo = 0.0, hi = 1e4;
  if (point(0.0, x) < m.D) {
    for (int it = 0; it < 200; it++) {
      const double mid = 0.5 * (lo + hi);
      (point(mid, x) >= m.D ? hi : lo) = mid;
    }
    point(hi, x);
  }
  double v = 0.0;
  for (int k = 0; k < K; k++) {
    const size_t s = static_cast<size_t>(k);
    if (!(mask >> k & 1u)) continue;
    v += m.q[s] * x[s] * x[s] - m.d[s] * x[s] + m.f[s];
  }
  return v;
}

double switchedbest(const Switched &m) {
  double best = 1e100;
  for (unsigned mask = 0; mask < (1u << m.size()); mask++) best = std::min(best, switchedvalue(m, mask));
  return best;
}

// Columns 0..K-1 are the x_k, K..2K-1 the b_k.
TVKmodel *buildswitched(TVKenv *env, const Switched &m) {
  const int K = m.size();
  std::vector<double> obj, lb, ub;
  std::vector<char> types;
  for (int k = 0; k < K; k++) obj.push_back(-m.d[static_cast<size_t>(k)]), lb.push_back(0), ub.push_back(m.u[static_cast<size_t>(k)]), types.push_back('C');
  for (int k = 0; k < K; k++) obj.push_back(m.f[static_cast<size_t>(k)]), lb.push_back(0), ub.push_back(1), types.push_back('B');
  TVKmodel *model = nullptr;
  EXPECT_EQ(TVKnewmodel(env, &model, "switched", 2 * K, obj.data(), lb.data(), ub.data(), types.data(), nullptr), 0);
  for (int k = 0; k < K; k++) {
    const size_t s = static_cast<size_t>(k);
    int ind[2] = {k, K + k};
    double up[2] = {1.0, -m.u[s]}, down[2] = {-1.0, m.l[s]};
    EXPECT_EQ(TVKaddconstr(model, 2, ind, up, '<', 0.0, nullptr), 0);
    EXPECT_EQ(TVKaddconstr(model, 2, ind, down, '<', 0.0, nullptr), 0);
    EXPECT_EQ(TVKaddqpterms(model, 1, &k, &k, const_cast<double *>(&m.q[s])), 0);
  }
  std::vector<int> all;
  std::vector<double> ones(static_cast<size_t>(K), 1.0);
  for (int k = 0; k < K; k++) all.push_back(k);
  EXPECT_EQ(TVKaddconstr(model, K, all.data(), ones.data(), '>', m.D, nullptr), 0);
  EXPECT_EQ(TVKupdatemodel(model), 0);
  return model;
}

// The objective form: -1 (default) keeps the split objective; 1 is the
// form that root processing chooses for a restart when the perspective gap
// is large, which moves the switched squares into one constraint.
struct Form {
  int qobjtoconstr;
  int extracols, qconstrs;
};

struct SwitchedSolve : tvktest::QuietEnv, ::testing::WithParamInterface<Form> {};

// The search takes no quadratic objective that stays quadratic after
// presolve, so the split shows on the derived presolved model: one new
// column per switched term (and one more for the constraint form), and,
// searched by brute force over its binaries (each assignment a convex
// continuous model), the same optimum as the model itself.
TEST_P(SwitchedSolve, PresolvedModelSplitsTheTermsAndKeepsTheOptimum) {
  const Form form = GetParam();
  const Switched m = switchedmodel();
  const int K = m.size();
  if (form.qobjtoconstr != -1) {
    ASSERT_EQ(TVKsetintparam(env, "TORV_PAR_QOBJTOCONSTR", form.qobjtoconstr), 0);
  }
  TVKmodel *model = buildswitched(env, m);
  ASSERT_NE(model, nullptr);
  TVKmodel *pre = nullptr;
  ASSERT_EQ(TVKpresolvemodel(model, &pre), 0);
  ASSERT_NE(pre, nullptr);
  int n = 0, nqc = 0;
  ASSERT_EQ(TVKgetintattr(pre, "NumVars", &n), 0);
  ASSERT_EQ(TVKgetintattr(pre, "NumQConstrs", &nqc), 0);
  EXPECT_EQ(n, 3 * K + form.extracols);
  EXPECT_EQ(nqc, form.qconstrs);
  std::vector<char> types(static_cast<size_t>(n));
  ASSERT_EQ(TVKgetcharattrarray(pre, "VType", 0, n, types.data()), 0);
  std::vector<int> bins;
  for (int j = 0; j < n; j++)
    if (types[static_cast<size_t>(j)] != 'C') bins.push_back(j);
  ASSERT_EQ(static_cast<int>(bins.size()), K);
  std::vector<char> cont(static_cast<size_t>(n), 'C');
  ASSERT_EQ(TVKsetcharattrarray(pre, "VType", 0, n, cont.data()), 0);
  double best = 1e100;
  for (unsigned mask = 0; mask < (1u << K); mask++) {
    for (int k = 0; k < K; k++) {
      const double v = mask >> k & 1u ? 1.0 : 0.0;
      ASSERT_EQ(TVKsetdblattrelement(pre, "LB", bins[static_cast<size_t>(k)], v), 0);
      ASSERT_EQ(TVKsetdblattrelement(pre, "UB", bins[static_cast<size_t>(k)], v), 0);
    }
    ASSERT_EQ(TVKoptimize(pre), 0);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(pre, "Status", &status), 0);
    if (status != TVK_OPTIMAL) continue;
    double obj = 0.0;
    ASSERT_EQ(TVKgetdblattr(pre, "ObjVal", &obj), 0);
    best = std::min(best, obj);
  }
  EXPECT_NEAR(best, switchedbest(m), 1e-5);
  TVKfreemodel(pre);
  TVKfreemodel(model);
}

INSTANTIATE_TEST_SUITE_P(Forms, SwitchedSolve, ::testing::Values(Form{-1, 0, 0}, Form{1, 1, 1}),
                         [](const ::testing::TestParamInfo<Form> &i) {
                           return i.param.qobjtoconstr == 1 ? std::string("constraint") : std::string("objective");
                         });

}  // namespace
