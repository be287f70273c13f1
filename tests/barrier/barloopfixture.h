// Runs the interior-point method directly (runbarrier) on a model and
// checks the interior solution against the model's own data: primal and
// dual residuals, dual signs, and the objective and the dual objective
// against a known optimum.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "barrecfixture.h"
#include "barrier/barrun.h"
#include "barrier/barwork.h"
#include "env/env.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace bartest {

// The user's view of an LP or QP, read through the query calls.
struct UserLp {
  int n = 0, m = 0;
  double sense = 1, objcon = 0;
  std::vector<double> obj, lb, ub, rhs;
  // Quadratic objective terms q * x_r * x_c as the model-building calls take them.
  std::vector<int> qr, qc;
  std::vector<double> qv;
  std::vector<char> rowsense;
  std::vector<int> cbeg, cind;  // row-wise matrix
  std::vector<double> cval;
};

inline UserLp userlp(TVKmodel *m) {
  UserLp d;
  int ms = 1;
  EXPECT_EQ(TVKgetintattr(m, "NumVars", &d.n), 0);
  EXPECT_EQ(TVKgetintattr(m, "NumConstrs", &d.m), 0);
  EXPECT_EQ(TVKgetintattr(m, "ModelSense", &ms), 0);
  EXPECT_EQ(TVKgetdblattr(m, "ObjCon", &d.objcon), 0);
  d.sense = ms;
  d.obj.resize(d.n);
  d.lb.resize(d.n);
  d.ub.resize(d.n);
  d.rhs.resize(d.m);
  d.rowsense.resize(d.m);
  EXPECT_EQ(TVKgetdblattrarray(m, "Obj", 0, d.n, d.obj.data()), 0);
  EXPECT_EQ(TVKgetdblattrarray(m, "LB", 0, d.n, d.lb.data()), 0);
  EXPECT_EQ(TVKgetdblattrarray(m, "UB", 0, d.n, d.ub.data()), 0);
  if (d.m > 0) {
    EXPECT_EQ(TVKgetdblattrarray(m, "RHS", 0, d.m, d.rhs.data()), 0);
    EXPECT_EQ(TVKgetcharattrarray(m, "Sense", 0, d.m, d.rowsense.data()), 0);
  }
  int nz = 0;
  d.cbeg.resize(d.m + 1);
  EXPECT_EQ(TVKgetconstrs(m, &nz, nullptr, nullptr, nullptr, 0, d.m), 0);
  d.cind.resize(nz + 1);
  d.cval.resize(nz + 1);
  EXPECT_EQ(TVKgetconstrs(m, &nz, d.cbeg.data(), d.cind.data(), d.cval.data(), 0, d.m), 0);
  d.cbeg[d.m] = nz;
  int qn = 0;
  EXPECT_EQ(TVKgetintattr(m, "NumQNZs", &qn), 0);
  if (qn > 0) {
    d.qr.resize(qn);
    d.qc.resize(qn);
    d.qv.resize(qn);
    EXPECT_EQ(TVKgetq(m, &qn, d.qr.data(), d.qc.data(), d.qv.data()), 0);
  }
  return d;
}

struct RunResult {
  int rc = -1;
  int status = 0;
  int iters = -1;
  double objval = 0;
  std::vector<double> x, slack, pi, rc_;
};

// Measures of an interior solution against the model data.
struct Quality {
  double primal = 0;  // max row or bound violation relative to 1 + |rhs|, 1 + |bound|
  double dual = 0;    // max |c + Hx - A'pi - rc| relative to 1 + max|c|
  double sign = 0;    // max wrong-signed dual value (scaled by the sense)
  double pobj = 0;    // objective of x from the data
  double dobj = 0;    // dual objective from the data
};

inline Quality measure(const UserLp &d, const RunResult &r) {
  Quality q;
  double cmax = 0;
  for (double c : d.obj) cmax = std::max(cmax, std::fabs(c));
  std::vector<double> aty(d.n, 0.0);
  // Objective gradient c + Hx and the quadratic part x'Hx / 2.
  std::vector<double> grad(d.obj);
  double quad = 0;
  for (size_t k = 0; k < d.qv.size(); k++) {
    quad += d.qv[k] * r.x[d.qr[k]] * r.x[d.qc[k]];
    grad[d.qr[k]] += d.qv[k] * r.x[d.qc[k]];
    grad[d.qc[k]] += d.qv[k] * r.x[d.qr[k]];
  }
  q.pobj = d.objcon + quad;
  for (int j = 0; j < d.n; j++) {
    q.pobj += d.obj[j] * r.x[j];
    if (d.lb[j] > -1e30) q.primal = std::max(q.primal, (d.lb[j] - r.x[j]) / (1 + std::fabs(d.lb[j])));
    if (d.ub[j] < 1e30) q.primal = std::max(q.primal, (r.x[j] - d.ub[j]) / (1 + std::fabs(d.ub[j])));
  }
  q.dobj = d.objcon;
  for (int i = 0; i < d.m; i++) {
    double ax = 0;
    for (int k = d.cbeg[i]; k < d.cbeg[i + 1]; k++) {
      ax += d.cval[k] * r.x[d.cind[k]];
      aty[d.cind[k]] += d.cval[k] * r.pi[i];
    }
    const double b = d.rhs[i];
    double v = d.rowsense[i] == '<' ? ax - b : d.rowsense[i] == '>' ? b - ax : std::fabs(ax - b);
    q.primal = std::max(q.primal, v / (1 + std::fabs(b)));
    const double spi = d.sense * r.pi[i];
    if (d.rowsense[i] == '<') q.sign = std::max(q.sign, spi);
    if (d.rowsense[i] == '>') q.sign = std::max(q.sign, -spi);
    q.dobj += b * r.pi[i];
  }
  for (int j = 0; j < d.n; j++) {
    q.dual = std::max(q.dual, std::fabs(grad[j] - aty[j] - r.rc_[j]) / (1 + cmax));
    const double src = d.sense * r.rc_[j];
    if (d.lb[j] <= -1e30) q.sign = std::max(q.sign, src);
    if (d.ub[j] >= 1e30) q.sign = std::max(q.sign, -src);
    // The bound each reduced cost prices, and the quadratic term's share.
    if (src > 0 && d.lb[j] > -1e30) q.dobj += r.rc_[j] * d.lb[j];
    if (src < 0 && d.ub[j] < 1e30) q.dobj += r.rc_[j] * d.ub[j];
  }
  q.dobj -= quad;
  return q;
}

struct BarLoop : BarEnv {
  // Reads a model of the shared data set; null when the file is missing.
  TVKmodel *readshared(const std::string &rel) {
    std::string file = std::string(TVK_SHARED_DATA) + "/" + rel;
    if (!std::filesystem::exists(file)) return nullptr;
    TVKmodel *m = nullptr;
    if (TVKreadmodel(h, file.c_str(), &m) != 0) return nullptr;
    owned.push_back(m);
    return m;
  }
  // The published optimum of an instance in a data set's optima.tsv.
  static double optimum(const std::string &set, const std::string &name) {
    std::ifstream in(std::string(TVK_SHARED_DATA) + "/" + set + "/optima.tsv");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string key, value;
      if (std::getline(ls, key, '\t') && std::getline(ls, value, '\t') && key == name) return std::stod(value);
    }
    return NAN;
  }
  // Solving parameters of the direct barrier run.
  static void direct(TVKmodel *m) {
    TVKenv *e = TVKgetenv(m);
    ASSERT_EQ(TVKsetintparam(e, "Crossover", 0), 0);
    ASSERT_EQ(TVKsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
    ASSERT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
  }
  // runbarrier on the model; the interior solution in user scale and signs.
  RunResult run(TVKmodel *mh) {
    RunResult r;
    tvk::Model *m = reinterpret_cast<tvk::Model *>(mh);
    lines.clear();
    capturelog(m->env);
    m->status = 1;
    tvk::BarrierWork *w = nullptr;
    tvk::WorkCounter counter;
    tvk::workcounterinit(&counter, 1);
    r.rc = tvk::runbarrier(m, &w, &counter);
    tvk::freebarrierwork(m->env, w);
    tvk::InteriorSol *sol = m->interiorsol;
    if (!sol) return r;
    r.status = sol->status;
    r.iters = sol->bariter;
    r.objval = sol->objval;
    if (!sol->x) return r;
    tvk::unscaleinteriorsol(m);
    const tvk::ProblemData *pd = tvk::currentpdata(m);
    const int n = pd->numvars, rows = pd->numconstrs;
    // The stored duals still lack the objective sense: the user's values
    // are sense * rc and -sense * pi (as the attribute queries give them).
    const double sense = pd->modelsense < 0 ? -1.0 : 1.0;
    r.x.assign(sol->x, sol->x + n);
    r.slack.assign(sol->slack, sol->slack + rows);
    for (int j = 0; j < n; j++) r.rc_.push_back(sense * sol->rc[j]);
    for (int i = 0; i < rows; i++) r.pi.push_back(-sense * sol->pi[i]);
    return r;
  }
  // The log lines that start with text.
  std::vector<std::string> linesstarting(const std::string &text) const {
    std::vector<std::string> out;
    for (const auto &l : lines)
      if (l.rfind(text, 0) == 0) out.push_back(l);
    return out;
  }
  // The iteration lines of the table, parsed.
  struct IterLine {
    int k;
    char mark;
    double pobj, dobj;
  };
  std::vector<IterLine> iterlines() const {
    std::vector<IterLine> out;
    for (const auto &l : lines) {
      IterLine it{};
      double a, b, c;
      char s[2] = {0, 0};
      if (l.size() > 5 && std::sscanf(l.c_str(), " %d%c %lf %lf %lf %lf %lf", &it.k, &s[0], &it.pobj, &it.dobj, &a,
                                      &b, &c) == 7) {
        it.mark = s[0];
        out.push_back(it);
      }
    }
    return out;
  }
};

// Checks a solution for optimality at the given optimum.
inline void expectoptimal(const UserLp &d, const RunResult &r, double opt, double objtol = 1e-8) {
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.status, 2);
  ASSERT_EQ(static_cast<int>(r.x.size()), d.n);
  const Quality q = measure(d, r);
  const double scale = std::max(1.0, std::fabs(opt));
  EXPECT_LE(std::fabs(q.pobj - opt) / scale, objtol) << "objective of x " << q.pobj << " vs " << opt;
  EXPECT_LE(std::fabs(r.objval - opt) / scale, objtol) << "reported objective " << r.objval;
  EXPECT_LE(q.primal, 1e-6);
  EXPECT_LE(q.dual, 1e-6);
  EXPECT_LE(q.sign, 1e-6 * std::max(1.0, scale));
  EXPECT_LE(std::fabs(q.dobj - opt) / scale, 1e-6) << "dual objective " << q.dobj;
}

}  // namespace bartest
