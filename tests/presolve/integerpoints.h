// Small integer models given by dense rows, their MIP working model in
// the linked form, and the brute-force checks of the tests of the row
// reductions: the integer points of the box that meet the model's rows
// against those that meet the working model's live rows, the largest
// activity of a row over the live rows by an LP, the optimum by
// enumeration, and the optimum of the presolved model mapped back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "prepfixture.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"

namespace tvktest {

struct Dense {
  int n = 0;
  std::vector<double> a;  // row-major
  std::string sense;
  std::vector<double> rhs;
  std::vector<double> lb, ub, obj;
  std::string vtype;  // empty: all integer
  int m() const { return static_cast<int>(sense.size()); }
  double at(int i, int j) const { return a[static_cast<size_t>(i) * n + j]; }
  const char *types() {
    if (vtype.empty()) vtype.assign(n, 'I');
    return vtype.c_str();
  }
};

// Row i of d holds at x within tol.
inline bool meetsrow(const Dense &d, int i, const std::vector<double> &x, double tol) {
  double act = 0;
  for (int j = 0; j < d.n; j++) act += d.at(i, j) * x[j];
  if (d.sense[i] != '>' && act > d.rhs[i] + tol) return false;
  if (d.sense[i] != '<' && act < d.rhs[i] - tol) return false;
  return true;
}

inline bool meets(const Dense &d, const std::vector<double> &x, double tol = 1e-9) {
  for (int i = 0; i < d.m(); i++)
    if (!meetsrow(d, i, x, tol)) return false;
  return true;
}

// x meets the bounds and the live rows of the working model.
inline bool meetsworking(const tvk::PresolveModel *pm, const std::vector<double> &x, double tol = 1e-9) {
  for (int j = 0; j < pm->ncols; j++)
    if (x[j] < pm->lb[j] - tol || x[j] > pm->ub[j] + tol) return false;
  for (int r = 0; r < pm->nrows; r++) {
    if (pm->rowcnt[r] < 0) continue;
    double act = 0;
    for (const tvk::PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col >= 0) act += z->value * x[z->col];
    if (act > pm->rhs[r] + tol || (pm->sense[r] == '=' && act < pm->rhs[r] - tol)) return false;
  }
  return true;
}

// Calls f on every integer point of d's box.
inline void eachpoint(const Dense &d, const std::function<void(const std::vector<double> &)> &f) {
  std::vector<double> x(d.lb);
  for (;;) {
    f(x);
    int j = 0;
    while (j < d.n && x[j] >= d.ub[j]) x[j] = d.lb[j], j++;
    if (j == d.n) return;
    x[j] += 1;
  }
}

// The least cost over the integer points that meet d (NAN when none).
inline double bruteoptimum(const Dense &d) {
  double best = NAN;
  eachpoint(d, [&](const std::vector<double> &x) {
    if (!meets(d, x)) return;
    double c = 0;
    for (int j = 0; j < d.n; j++) c += d.obj[j] * x[j];
    if (std::isnan(best) || c < best) best = c;
  });
  return best;
}

struct IntegerPoints : PrepTest {
  TVKmodel *h = nullptr;
  tvk::PresolveModel *pm = nullptr;
  tvk::WorkCounter counter{};

  TVKmodel *loaddense(Dense &d) {
    if (d.obj.empty()) d.obj.assign(d.n, 0.0);
    return load(d.m(), d.n, d.a, d.sense.c_str(), d.rhs, d.obj, d.lb, d.ub, d.types());
  }
  // The MIP working model of d with its activities.
  tvk::PresolveModel *make(Dense &d) {
    h = loaddense(d);
    pm = build(h, 1, &counter);
    if (pm) {
      EXPECT_EQ(pm->compressed, 0);
      tvk::prepcomputeactivity(pm, E(h), 0, nullptr);
    }
    return pm;
  }
  tvk::Env *wenv() { return E(h); }
  bool live(int r) const { return pm->rowcnt[r] >= 0; }

  // Every integer point of the box meets d just when it meets the working
  // model: the reductions neither cut off nor let in an integer point.
  void expectsamepoints(const Dense &d) {
    int differ = 0;
    eachpoint(d, [&](const std::vector<double> &x) {
      if (meets(d, x) != meetsworking(pm, x) && differ++ < 3) {
        std::string s;
        for (double v : x) s += std::to_string(static_cast<int>(v)) + " ";
        ADD_FAILURE() << "point " << s << (meets(d, x) ? "cut off" : "let in");
      }
    });
    EXPECT_EQ(differ, 0);
  }

  // The largest value of sum_j c_j x_j over the bounds and the live rows of
  // the working model, all columns continuous; NAN when there is no point.
  double maxoverlive(const std::vector<double> &c) {
    int n = pm->ncols, m = 0;
    std::vector<int> beg, len, ind;
    std::vector<double> val, rhs;
    std::string sense;
    std::vector<std::vector<std::pair<int, double>>> cols(n);
    for (int r = 0; r < pm->nrows; r++) {
      if (pm->rowcnt[r] < 0) continue;
      for (const tvk::PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
        if (z->col >= 0) cols[z->col].emplace_back(m, z->value);
      rhs.push_back(pm->rhs[r]);
      sense.push_back(pm->sense[r]);
      m++;
    }
    for (int j = 0; j < n; j++) {
      beg.push_back(static_cast<int>(ind.size()));
      for (auto [i, v] : cols[j]) ind.push_back(i), val.push_back(v);
      len.push_back(static_cast<int>(cols[j].size()));
    }
    std::vector<double> lb(pm->lb, pm->lb + n), ub(pm->ub, pm->ub + n);
    TVKmodel *lp = nullptr;
    EXPECT_EQ(TVKloadmodel(env, &lp, "max", n, m, -1, 0.0, c.data(), sense.c_str(), rhs.data(), beg.data(),
                           len.data(), ind.data(), val.data(), lb.data(), ub.data(), nullptr, nullptr, nullptr),
              0);
    TVKsetdblparam(TVKgetenv(lp), "FeasibilityTol", 1e-9);
    EXPECT_EQ(TVKoptimize(lp), 0);
    int status = 0;
    double v = NAN;
    TVKgetintattr(lp, "Status", &status);
    EXPECT_TRUE(status == TVK_OPTIMAL || status == TVK_INFEASIBLE) << status;
    if (status == TVK_OPTIMAL) TVKgetdblattr(lp, "ObjVal", &v);
    TVKfreemodel(lp);
    return v;
  }

  // The optimum of the working model as it stands: its presolved model
  // solved without presolve, the point mapped back and checked against d
  // (NAN when the presolved model is infeasible).
  double reducedoptimum(const Dense &d) {
    tvk::Model *M = reinterpret_cast<tvk::Model *>(h);
    EXPECT_EQ(tvk::buildpresolvedmodel(M, pm, nullptr), 0);
    if (!M->presolved) return NAN;
    TVKmodel *ph = reinterpret_cast<TVKmodel *>(M->presolved);
    TVKsetintparam(TVKgetenv(ph), "Presolve", 0);
    TVKsetintparam(TVKgetenv(ph), "OutputFlag", 0);
    EXPECT_EQ(TVKoptimize(ph), 0);
    int status = 0;
    TVKgetintattr(ph, "Status", &status);
    if (status != TVK_OPTIMAL) return NAN;
    std::vector<double> px(static_cast<size_t>(M->presolved->pdata->numvars)), x(static_cast<size_t>(d.n));
    TVKgetdblattrarray(ph, "X", 0, static_cast<int>(px.size()), px.data());
    EXPECT_EQ(tvk::uncrushsol(M, px.data(), x.data(), d.n), 0);
    for (double &v : x) v = std::round(v);
    EXPECT_TRUE(meets(d, x, 1e-6));
    double c = 0;
    for (int j = 0; j < d.n; j++) c += d.obj[j] * x[j];
    return c;
  }

  // The optimum of d solved through the library with the given settings
  // (NAN unless optimal); the point is checked against d.
  double solved(Dense &d, const std::vector<std::pair<const char *, int>> &params) {
    TVKmodel *s = loaddense(d);
    for (auto [name, v] : params) EXPECT_EQ(TVKsetintparam(TVKgetenv(s), name, v), 0) << name;
    EXPECT_EQ(TVKoptimize(s), 0);
    int status = 0;
    TVKgetintattr(s, "Status", &status);
    if (status != TVK_OPTIMAL) return NAN;
    std::vector<double> x(static_cast<size_t>(d.n));
    TVKgetdblattrarray(s, "X", 0, d.n, x.data());
    EXPECT_TRUE(meets(d, x, 1e-6));
    double c = 0;
    for (int j = 0; j < d.n; j++) c += d.obj[j] * x[j];
    return c;
  }
};

}  // namespace tvktest
