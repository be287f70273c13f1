// Small MIPs as dense tables for the MIP-only reductions: the working model
// of the MIP build, the presolved model built from it, and the check that
// every integral point of the presolved model maps back through postsolve
// to a point that satisfies the original model.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/pdata.h"
#include "prepfixture.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"

namespace mipfintest {

struct DenseMip {
  int m = 0, n = 0;
  std::vector<double> a;  // row-major
  std::string sense;
  std::vector<double> rhs, obj, lb, ub;
  std::string vtype;
  double at(int i, int j) const { return a[static_cast<size_t>(i) * n + j]; }
};

// All-binary rows over n columns.
inline DenseMip binaries(int n, const std::vector<std::vector<double>> &rows, const std::string &sense,
                         const std::vector<double> &rhs) {
  DenseMip d;
  d.n = n;
  d.m = static_cast<int>(rows.size());
  for (const auto &r : rows) d.a.insert(d.a.end(), r.begin(), r.end());
  d.sense = sense;
  d.rhs = rhs;
  d.obj.assign(n, 0.0);
  d.lb.assign(n, 0.0);
  d.ub.assign(n, 1.0);
  d.vtype.assign(n, 'B');
  return d;
}

inline bool densefeasible(const DenseMip &d, const std::vector<double> &x, double tol = 1e-6) {
  for (int j = 0; j < d.n; j++)
    if (x[j] < d.lb[j] - tol || x[j] > d.ub[j] + tol) return false;
  for (int i = 0; i < d.m; i++) {
    double s = 0;
    for (int j = 0; j < d.n; j++) s += d.at(i, j) * x[j];
    if (d.sense[i] == '<' && s > d.rhs[i] + tol) return false;
    if (d.sense[i] == '>' && s < d.rhs[i] - tol) return false;
    if (d.sense[i] == '=' && std::fabs(s - d.rhs[i]) > tol) return false;
  }
  return true;
}

// Whether x satisfies the rows and bounds of problem data pd ('>' rows are
// held negated when gtmarker says so).
inline bool pdfeasible(const tvk::ProblemData *pd, const std::vector<double> &x, double tol = 1e-6) {
  std::vector<double> act(pd->numconstrs, 0.0);
  for (int j = 0; j < pd->numvars; j++) {
    if (x[j] < pd->lb[j] - tol || x[j] > pd->ub[j] + tol) return false;
    for (int64_t p = pd->vbeg[j]; p < pd->vbeg[j] + pd->vlen[j]; p++) act[pd->vind[p]] += pd->vval[p] * x[j];
  }
  for (int i = 0; i < pd->numconstrs; i++) {
    char s = pd->sense[i];
    bool negated = s == '>' && pd->gtmarker != 0;
    if ((s == '<' || negated) && act[i] > pd->rhs[i] + tol) return false;
    if (s == '>' && !negated && act[i] < pd->rhs[i] - tol) return false;
    if (s == '=' && std::fabs(act[i] - pd->rhs[i]) > tol) return false;
  }
  return true;
}

struct MipFinTest : PrepTest {
  TVKmodel *loaddense(const DenseMip &d) {
    return load(d.m, d.n, d.a, d.sense.c_str(), d.rhs, d.obj, d.lb, d.ub, d.vtype.c_str());
  }
  // The MIP build with the binary count the driver keeps.
  tvk::PresolveModel *buildmip(TVKmodel *h) {
    tvk::PresolveModel *pm = build(h, 1);
    if (!pm) return nullptr;
    pm->nbincols = 0;
    for (int j = 0; j < pm->ncols; j++) pm->nbincols += pm->coltype[j] == 'B';
    tvk::prepcomputeactivity(pm, pm->model->env, -1, nullptr);
    return pm;
  }
  // Builds the presolved model of pm and checks that every integral point
  // of it (over the integer grid of its bounds) that satisfies it maps back
  // to a point feasible in d. Returns the number of points checked; *best
  // (when given) gets the smallest objective of d over the points mapped
  // back.
  int postsolveall(TVKmodel *h, tvk::PresolveModel *pm, const DenseMip &d, double *best = nullptr) {
    tvk::Model *M = PrepTest::M(h);
    EXPECT_EQ(tvk::buildpresolvedmodel(M, pm, nullptr), 0);
    const tvk::ProblemData *pd = M->presolved ? M->presolved->pdata : nullptr;
    int k = pd ? pd->numvars : 0;
    std::vector<double> lo(k), hi(k), x(k), out(d.n);
    for (int j = 0; j < k; j++) {
      lo[j] = std::ceil(pd->lb[j] - 1e-9);
      hi[j] = std::floor(pd->ub[j] + 1e-9);
      EXPECT_LE(hi[j] - lo[j], 4) << "presolved column " << j << " is too wide to enumerate";
      x[j] = lo[j];
    }
    int checked = 0;
    for (;;) {
      if (!pd || pdfeasible(pd, x)) {
        EXPECT_EQ(tvk::uncrushsol(M, k ? x.data() : nullptr, out.data(), d.n), 0);
        EXPECT_TRUE(densefeasible(d, out)) << "a presolved point maps to an infeasible point";
        double v = 0;
        for (int j = 0; j < d.n; j++) v += d.obj[j] * out[j];
        if (best && (checked == 0 || v < *best)) *best = v;
        checked++;
      }
      int j = 0;
      while (j < k && x[j] >= hi[j]) x[j] = lo[j], j++;
      if (j == k) break;
      x[j] += 1;
    }
    return checked;
  }
};

// The smallest objective over the 0/1 points of an all-binary d that
// satisfy it; false when there is none.
inline bool binaryoptimum(const DenseMip &d, double *best) {
  bool any = false;
  std::vector<double> x(d.n);
  for (long v = 0; v < (1L << d.n); v++) {
    for (int j = 0; j < d.n; j++) x[j] = (v >> j) & 1;
    if (!densefeasible(d, x)) continue;
    double o = 0;
    for (int j = 0; j < d.n; j++) o += d.obj[j] * x[j];
    if (!any || o < *best) *best = o;
    any = true;
  }
  return any;
}

}  // namespace mipfintest
