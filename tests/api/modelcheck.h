// Checks of a solve's answer against the model's own data, read back
// through the public calls: feasibility and optimality conditions of a
// point (LP and convex QP), integrality, and the two certificates a solver
// gives for a model without an optimum (a Farkas dual, an unbounded ray).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "torvek_c.h"

// The checkers live in an inline namespace of their own: another test
// header of the same suite has a different tvktest::ModelData, and two
// definitions of one name in one binary break the one-definition rule (the
// destructor of one ran on the other and freed a wrong pointer).
namespace tvktest {
inline namespace answercheck {

// The model as read, column-wise, in its own units and sense; q holds the
// objective's quadratic terms as the model stores them (sum q x_r x_c).
struct ModelData {
  int n = 0, m = 0, sense = 1;
  double objcon = 0;
  std::vector<double> obj, lb, ub, rhs;
  std::string rsense, vtype;
  std::vector<int> beg, ind;
  std::vector<double> val;
  std::vector<int> qrow, qcol;
  std::vector<double> qval;
};

inline ModelData readmodeldata(TVKmodel *model) {
  ModelData d;
  EXPECT_EQ(TVKgetintattr(model, "NumVars", &d.n), 0);
  EXPECT_EQ(TVKgetintattr(model, "NumConstrs", &d.m), 0);
  EXPECT_EQ(TVKgetintattr(model, "ModelSense", &d.sense), 0);
  EXPECT_EQ(TVKgetdblattr(model, "ObjCon", &d.objcon), 0);
  d.obj.resize(d.n), d.lb.resize(d.n), d.ub.resize(d.n), d.vtype.resize(d.n);
  d.rhs.resize(d.m), d.rsense.resize(d.m);
  if (d.n > 0) {
    EXPECT_EQ(TVKgetdblattrarray(model, "Obj", 0, d.n, d.obj.data()), 0);
    EXPECT_EQ(TVKgetdblattrarray(model, "LB", 0, d.n, d.lb.data()), 0);
    EXPECT_EQ(TVKgetdblattrarray(model, "UB", 0, d.n, d.ub.data()), 0);
    EXPECT_EQ(TVKgetcharattrarray(model, "VType", 0, d.n, d.vtype.data()), 0);
  }
  if (d.m > 0) {
    EXPECT_EQ(TVKgetdblattrarray(model, "RHS", 0, d.m, d.rhs.data()), 0);
    EXPECT_EQ(TVKgetcharattrarray(model, "Sense", 0, d.m, d.rsense.data()), 0);
  }
  int nz = 0;
  EXPECT_EQ(TVKgetvars(model, &nz, nullptr, nullptr, nullptr, 0, d.n), 0);
  d.beg.assign(d.n + 1, 0);
  d.ind.assign(nz + 1, 0);
  d.val.assign(nz + 1, 0);
  EXPECT_EQ(TVKgetvars(model, &nz, d.beg.data(), d.ind.data(), d.val.data(), 0, d.n), 0);
  d.beg[d.n] = nz;
  int qnz = 0;
  EXPECT_EQ(TVKgetintattr(model, "NumQNZs", &qnz), 0);
  d.qrow.assign(qnz + 1, 0), d.qcol.assign(qnz + 1, 0), d.qval.assign(qnz + 1, 0);
  if (qnz > 0) {
    EXPECT_EQ(TVKgetq(model, &qnz, d.qrow.data(), d.qcol.data(), d.qval.data()), 0);
  }
  d.qrow.resize(qnz), d.qcol.resize(qnz), d.qval.resize(qnz);
  return d;
}

inline double objectivevalue(const ModelData &d, const std::vector<double> &x) {
  double v = d.objcon;
  for (int j = 0; j < d.n; j++) v += d.obj[j] * x[j];
  for (size_t k = 0; k < d.qval.size(); k++) v += d.qval[k] * x[d.qrow[k]] * x[d.qcol[k]];
  return v;
}

// Largest violations, each relative to the size of what it measures.
struct Violations {
  double primal = 0, integrality = 0, dualsign = 0, compl_ = 0;
};

// Bound, row and integrality violations of x.
inline Violations primalviolations(const ModelData &d, const std::vector<double> &x) {
  Violations v;
  std::vector<double> act(d.m, 0.0), actsize(d.m, 1.0);
  for (int j = 0; j < d.n; j++) {
    for (int e = d.beg[j]; e < d.beg[j + 1]; e++) {
      act[d.ind[e]] += d.val[e] * x[j];
      actsize[d.ind[e]] = std::max(actsize[d.ind[e]], std::fabs(d.val[e] * x[j]));
    }
    double scale = std::max(1.0, std::fabs(x[j]));
    v.primal = std::max({v.primal, (d.lb[j] - x[j]) / scale, (x[j] - d.ub[j]) / scale});
    if (d.vtype[j] == 'B' || d.vtype[j] == 'I') v.integrality = std::max(v.integrality, std::fabs(x[j] - std::round(x[j])));
  }
  for (int i = 0; i < d.m; i++) {
    double s = d.rhs[i] - act[i], scale = std::max(actsize[i], std::fabs(d.rhs[i]));
    char c = d.rsense[i];
    v.primal = std::max(v.primal, (c == '=' ? std::fabs(s) : c == '<' ? -s : s) / scale);
  }
  return v;
}

// The optimality conditions of x and the row duals pi of an LP or convex
// QP; the reduced costs c + grad(x'Qx) - A'pi are formed here, not read.
// A basic answer sits on its bounds, so a reduced cost pointing to a bound
// that x is away from breaks the dual sign conditions. An interior answer
// (a barrier's point without crossover) only nears its active bounds: there
// the reduced cost is the bound's multiplier, whose sign needs the bound to
// be finite, and how far x still is from it is the complementarity measure.
inline Violations kktviolations(const ModelData &d, const std::vector<double> &x, const std::vector<double> &pi,
                                bool interior = false) {
  Violations v = primalviolations(d, x);
  const double big = 1e30, tol = 1e-6;
  std::vector<double> grad(d.obj), gradsize(d.n, 1.0);
  for (int j = 0; j < d.n; j++) gradsize[j] = std::max(1.0, std::fabs(d.obj[j]));
  for (size_t k = 0; k < d.qval.size(); k++) {
    int r = d.qrow[k], c = d.qcol[k];
    grad[r] += d.qval[k] * x[c], grad[c] += d.qval[k] * x[r];
    gradsize[r] = std::max(gradsize[r], std::fabs(d.qval[k] * x[c]));
    gradsize[c] = std::max(gradsize[c], std::fabs(d.qval[k] * x[r]));
  }
  std::vector<double> act(d.m, 0.0), actsize(d.m, 1.0);
  for (int j = 0; j < d.n; j++) {
    double r = grad[j], rsize = gradsize[j];
    for (int e = d.beg[j]; e < d.beg[j + 1]; e++) {
      act[d.ind[e]] += d.val[e] * x[j];
      actsize[d.ind[e]] = std::max(actsize[d.ind[e]], std::fabs(d.val[e] * x[j]));
      r -= d.val[e] * pi[d.ind[e]];
      rsize = std::max(rsize, std::fabs(d.val[e] * pi[d.ind[e]]));
    }
    // In minimisation form: r >= 0 away from an upper bound, <= 0 away
    // from a lower one; a nonzero r holds x at the bound it points to.
    double scale = std::max(1.0, std::fabs(x[j])), drc = d.sense * r;
    double up = d.ub[j] >= big ? big : d.ub[j] - x[j], low = d.lb[j] <= -big ? big : x[j] - d.lb[j];
    double away = interior ? big : tol * scale;
    if (up >= away) v.dualsign = std::max(v.dualsign, -drc / rsize);
    if (low >= away) v.dualsign = std::max(v.dualsign, drc / rsize);
    double dist = drc > 0 ? low : drc < 0 ? up : 0.0;
    if (dist < big) v.compl_ = std::max(v.compl_, std::fabs(drc) * dist / rsize / scale);
  }
  for (int i = 0; i < d.m; i++) {
    double s = d.rhs[i] - act[i], scale = std::max(actsize[i], std::fabs(d.rhs[i]));
    double dpi = d.sense * pi[i];
    char c = d.rsense[i];
    if (c == '<') v.dualsign = std::max(v.dualsign, dpi);
    if (c == '>') v.dualsign = std::max(v.dualsign, -dpi);
    if (c != '=') v.compl_ = std::max(v.compl_, std::fabs(dpi * s) / scale);
  }
  return v;
}

// "" when y, taken with either sign, proves the LP part infeasible: y_i >= 0
// on '<' and <= 0 on '>' rows, and the least y'Ax over the bounds above y'b
// by more than the rounding of its terms. At an infinite bound the entry
// (A'y)_j must be zero up to the rounding of y to double and of the
// coefficients: four unit roundoffs of the sum of its terms' sizes.
inline std::string farkasfails(const ModelData &d, const std::vector<double> &y) {
  std::string why;
  for (double sign : {1.0, -1.0}) {
    std::string err;
    double yb = 0, low = 0, size = 0;
    for (int i = 0; i < d.m; i++) {
      double v = sign * y[i];
      if ((d.rsense[i] == '<' && v < 0) || (d.rsense[i] == '>' && v > 0)) err = "row " + std::to_string(i) + " sign";
      yb += v * d.rhs[i];
      size += std::fabs(v * d.rhs[i]);
    }
    for (int j = 0; j < d.n && err.empty(); j++) {
      // The entry with exact products and a binary128 sum: a double sum of
      // a long column would add rounding of its own to what is checked.
      __float128 sum = 0;
      double terms = 0;
      for (int e = d.beg[j]; e < d.beg[j + 1]; e++) {
        sum += static_cast<__float128>(sign * y[d.ind[e]]) * static_cast<__float128>(d.val[e]);
        terms += std::fabs(y[d.ind[e]] * d.val[e]);
      }
      double a = static_cast<double>(sum);
      if (std::fabs(a) <= 4 * 0x1p-53 * terms) continue;
      double bound = a > 0 ? d.lb[j] : d.ub[j];
      if (std::fabs(bound) >= 1e30) {
        err = "column " + std::to_string(j) + " at an infinite bound";
        continue;
      }
      low += a * bound;
      size += std::fabs(a * bound);
    }
    if (err.empty() && !(low - yb > 1e-9 * (1 + size))) err = "no gap";
    if (err.empty()) return "";
    why = err;
  }
  return why;
}

// "" when r is an improving ray of the LP: A r within the row senses, r
// within the directions the bounds allow, and the objective improving.
inline std::string rayfails(const ModelData &d, const std::vector<double> &r) {
  double gain = 0, size = 0;
  std::vector<double> ar(d.m, 0.0), arsize(d.m, 0.0);
  for (int j = 0; j < d.n; j++) {
    gain -= d.sense * d.obj[j] * r[j];
    size = std::max(size, std::fabs(r[j]));
    if ((r[j] > 0 && d.ub[j] < 1e30) || (r[j] < 0 && d.lb[j] > -1e30)) return "column " + std::to_string(j) + " bounded";
    for (int e = d.beg[j]; e < d.beg[j + 1]; e++) {
      ar[d.ind[e]] += d.val[e] * r[j];
      arsize[d.ind[e]] = std::max(arsize[d.ind[e]], std::fabs(d.val[e] * r[j]));
    }
  }
  if (!(size > 0)) return "zero ray";
  if (!(gain > 0)) return "no gain";
  for (int i = 0; i < d.m; i++) {
    double tol = 1e-9 * std::max(1.0, arsize[i]);
    char c = d.rsense[i];
    if ((c != '>' && ar[i] > tol) || (c != '<' && ar[i] < -tol)) return "row " + std::to_string(i);
  }
  return "";
}

}  // namespace answercheck
}  // namespace tvktest
