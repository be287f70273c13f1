// Helpers of the dual simplex tests: a started environment with its log
// captured, models from column-wise data or from files, a solve through
// the simplex driver, and the solution taken out of the LP working record
// into the terms of the stored (unscaled, unflipped) problem data, where the
// test checks primal feasibility, dual feasibility and complementarity
// itself.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../io/netlibsolve.h"
#include "env/env.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "lp/solrec.h"
#include "lp/sopt.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/vtime.h"
#include "simplex/simplex.h"
#include "torvek_c.h"
#include "../lp/lpfixture.h"

namespace tvktest {

// Column-wise data of a model in the user's terms.
using Lp = LpData;

// A solution in the terms of the stored problem data: x per column, the
// row duals y and reduced costs rc of the minimisation form, the basis
// statuses (VBasis then CBasis codes: 0 basic, -1 lower, -2 upper, -3
// superbasic).
struct Solution {
  int code = 0;  // the driver's result
  int status = 0;
  double obj = 0;
  double iters = 0;
  double work = 0;
  std::vector<double> x, y, rc;  // rc: the record's reduced costs
  std::vector<double> rcy;       // c - A^T y of the stored data (checkkkt)
  std::vector<int> basis;
};

// Largest violations of a solution in stored data p (minimisation form,
// rows stored as <= or =).
struct Kkt {
  double primal = 0;  // bounds and rows
  double dual = 0;    // signs of reduced costs and row duals
  double compl_ = 0;  // complementarity of bounds and rows
};

inline std::string shareddata() {
  for (const char *rel : {"", "/../../../shared/data"}) {
    std::filesystem::path p = std::filesystem::path(std::string(TVK_SHARED_DATA) + rel).lexically_normal();
    if (std::filesystem::exists(p / "netlib" / "optima.tsv")) return p.string();
  }
  return "";
}

inline std::map<std::string, double> netliboptima() { return publishedoptima(shareddata() + "/netlib"); }

struct DualTest : ::testing::Test {
  TVKenv *henv = nullptr;
  std::vector<std::string> lines;

  static int capture(char *msg, void *data) {
    static_cast<DualTest *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
  }
  void TearDown() override { TVKfreeenv(henv); }
  tvk::Env *env() const { return reinterpret_cast<tvk::Env *>(henv); }

  // A model with its own copy of the environment, its log captured.
  tvk::Model *load(const Lp &d) {
    tvk::Model *m = loadlp(env(), d, 1);
    EXPECT_NE(m, nullptr);
    if (m) capturelog(m);
    return m;
  }
  tvk::Model *read(const std::string &path) {
    TVKmodel *hm = nullptr;
    EXPECT_EQ(TVKreadmodel(henv, path.c_str(), &hm), 0) << path;
    auto *m = reinterpret_cast<tvk::Model *>(hm);
    if (m) capturelog(m);
    return m;
  }
  void capturelog(tvk::Model *m) {
    m->env->OutputFlag = 1;
    m->env->LogToConsole = 0;
    m->env->logcb = capture;
    m->env->logcbdata = this;
  }
  std::string log() const {
    std::string s;
    for (const auto &l : lines) s += l;
    return s;
  }
  int count(const std::string &text) const {
    int k = 0;
    for (const auto &l : lines) k += l.find(text) != std::string::npos;
    return k;
  }
};

// A model's working record after the dual start and, unless asked
// otherwise, a first factorisation, reduced costs and pricing.
struct DualRecord : DualTest {
  tvk::Model *model = nullptr;
  tvk::LpWork *lp = nullptr;
  tvk::WorkCounter work{};

  void TearDown() override {
    if (model) TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
    DualTest::TearDown();
  }
  void start(const Lp &d, bool priced = true) {
    model = load(d);
    ASSERT_NE(model, nullptr);
    model->env->ScaleFlag = 0;
    tvk::workcounterinit(&work, 0);
    ASSERT_EQ(tvk::setuplpwork(model, 1, nullptr), 0);
    lp = model->lpwork;
    ASSERT_EQ(tvk::dualstart<double>(model, nullptr, &work), 0);
    ASSERT_EQ(lp->status, 1);
    if (!priced) return;
    while (tvk::updatebasis<double>(lp, &work) == 1) {
    }
    tvk::updatereducedcosts<double>(lp, &work);
    ASSERT_EQ(tvk::dualprice<double>(lp, &work), 0);
  }
};

// The record's values in the terms of the stored data of a model that was
// never scaled: scale factors and column flips undone.
inline Solution extract(tvk::Model *model) {
  Solution s;
  const tvk::LpWork *lp = model->lpwork;
  const tvk::ProblemData *pd = model->pdata;
  s.status = model->status;
  if (model->solquality) {
    s.obj = model->solquality->objval;
    s.iters = model->solquality->itercount;
  }
  if (!lp || lp->status != 2) return s;
  int n = lp->n, m = lp->m;
  bool flips = pd->colflipped == 1 && pd->boundstate;
  s.x.resize(n);
  s.y.assign(m, 0.0);
  s.rc.assign(n, 0.0);
  s.basis.resize(n + m);
  tvk::copylpxslack(model->lpwork, s.x.data(), nullptr);
  for (int j = 0; j < n; j++)
    if (flips && pd->boundstate[j] == 1) s.x[j] = -s.x[j];
  // Row duals from the slacks' reduced costs: d_slack = -y (negated at upper).
  std::vector<double> djv(n + m);
  for (int k = 0; k < n + m; k++)
    djv[k] = lp->precision ? tvk::Scalar<tvk::quad>::todouble(lp->qv.dj[k]) : lp->dv.dj[k];
  const double *dj = djv.data();
  double os = lp->objscale;
  for (int i = 0; i < m; i++) {
    int st = lp->vstat[n + i];
    double d = st >= 0 ? 0.0 : (st == -2 || st == -5 ? -dj[n + i] : dj[n + i]);
    s.y[i] = -d * (lp->rowscale ? lp->rowscale[i] : 1.0) / os;
  }
  for (int j = 0; j < n; j++) {
    int st = lp->vstat[j];
    double d = st >= 0 ? 0.0 : (st == -2 || st == -5 ? -dj[j] : dj[j]);
    double v = d / (os * (lp->colscale ? lp->colscale[j] : 1.0));
    s.rc[j] = flips && pd->boundstate[j] == 1 ? -v : v;
  }
  for (int k = 0; k < n + m; k++) {
    int st = lp->vstat[k];
    s.basis[k] = st >= 0 ? 0 : (st == -2 || st == -5 ? -2 : (st == -3 ? -3 : -1));
    if (k < n && flips && pd->boundstate[k] == 1 && s.basis[k] < 0 && s.basis[k] != -3)
      s.basis[k] = s.basis[k] == -1 ? -2 : -1;
  }
  return s;
}

// Runs the dual simplex through the driver and extracts the solution.
inline Solution solvedual(tvk::Model *model, const int *cstat = nullptr, const int *rstat = nullptr) {
  tvk::WorkCounter work;
  tvk::workcounterinit(&work, 0);
  int rc = tvk::runsimplex(model, 1, cstat, rstat, nullptr, nullptr, nullptr, nullptr, &work);
  Solution s = extract(model);
  s.code = rc;
  s.work = work.work;
  return s;
}

// Reduced costs c - A^T y in stored data p, and the violations of x, y.
inline Kkt checkkkt(const tvk::ProblemData *p, Solution &s) {
  Kkt k;
  int n = p->numvars, m = p->numconstrs;
  std::vector<double> act(m, 0.0), size(m, 1.0);
  s.rcy.assign(n, 0.0);
  for (int j = 0; j < n; j++) {
    double r = p->obj[j];
    for (int64_t e = p->vbeg[j]; e < p->vbeg[j] + p->vlen[j]; e++) {
      act[p->vind[e]] += p->vval[e] * s.x[j];
      size[p->vind[e]] = std::max(size[p->vind[e]], std::fabs(p->vval[e] * s.x[j]));
      r -= p->vval[e] * s.y[p->vind[e]];
    }
    s.rcy[j] = r;
    double lo = p->lb[j], up = p->ub[j];
    k.primal = std::max({k.primal, lo - s.x[j], s.x[j] - up});
    // rc >= 0 unless at the upper bound, rc <= 0 unless at the lower bound.
    double scale = 1;
    bool atlo = lo > -1e30 && s.x[j] - lo <= 1e-9 * (1 + std::fabs(lo));
    bool atup = up < 1e30 && up - s.x[j] <= 1e-9 * (1 + std::fabs(up));
    if (!atup) k.dual = std::max(k.dual, -r * scale);
    if (!atlo) k.dual = std::max(k.dual, r * scale);
    double gap = std::min(lo > -1e30 ? s.x[j] - lo : 1e30, up < 1e30 ? up - s.x[j] : 1e30);
    if (gap < 1e30) k.compl_ = std::max(k.compl_, std::fabs(r) * std::max(0.0, gap));
  }
  // Rows are measured against the size of their terms: a row whose terms
  // reach 1e10 cannot be summed more exactly than to about 1e-6.
  for (int i = 0; i < m; i++) {
    double slack = p->rhs[i] - act[i];
    bool eq = p->sense[i] == '=';
    double rel = std::max(1.0, size[i] * 1e-10);
    k.primal = std::max(k.primal, (eq ? std::fabs(slack) : -slack) / rel);
    if (!eq) {
      k.dual = std::max(k.dual, s.y[i]);
      k.compl_ = std::max(k.compl_, std::fabs(s.y[i]) * std::max(0.0, slack));
    }
  }
  return k;
}

}  // namespace tvktest
