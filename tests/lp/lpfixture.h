// A started environment and a model loaded from column-wise data, with its
// log captured line by line, for the tests of the LP working record, the
// scaling, the services, the log and the simplex driver. The factor set-up
// is replaced by a stand-in that succeeds without a factor (no factor
// exists in these tests).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "env/env.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

// Column-wise data of a model in the user's terms.
struct LpData {
  int n = 0, m = 0;
  int sense = 1;
  std::vector<double> obj, lb, ub, rhs;
  std::vector<char> rsense;
  std::vector<int64_t> beg;
  std::vector<int> len, ind;
  std::vector<double> val;

  // Appends a column with its entries (row, value).
  void col(double c, double l, double u, std::vector<std::pair<int, double>> entries = {}) {
    beg.push_back(static_cast<int64_t>(ind.size()));
    len.push_back(static_cast<int>(entries.size()));
    for (auto &e : entries) {
      ind.push_back(e.first);
      val.push_back(e.second);
    }
    obj.push_back(c);
    lb.push_back(l);
    ub.push_back(u);
    n++;
  }
  void row(char s, double b) {
    rsense.push_back(s);
    rhs.push_back(b);
    m++;
  }
};

// min x0 + 2 x1 s.t. r0: x0 + x1 <= 4, r1: x1 <= 5; 0 <= x <= 10.
inline LpData tiny() {
  LpData d;
  d.row('<', 4);
  d.row('<', 5);
  d.col(1, 0, 10, {{0, 1}});
  d.col(2, 0, 10, {{0, 1}, {1, 1}});
  return d;
}

// A model of the data in environment e (a private copy of it with
// ownenv 1); null when loading fails.
inline tvk::Model *loadlp(tvk::Env *e, const LpData &d, int ownenv, char **names = nullptr) {
  tvk::Model *m = nullptr;
  std::vector<char> sense = d.rsense;
  int rc = tvk::loadmodelinternal(e, &m, ownenv, 1, "lp", d.n, d.m, d.sense, 0.0, d.obj.data(), sense.data(),
                                  d.rhs.data(), d.beg.data(), d.len.data(), d.ind.data(), d.val.data(), d.lb.data(),
                                  d.ub.data(), nullptr, 0, nullptr, nullptr, nullptr, names, nullptr, 1);
  return rc ? nullptr : m;
}

struct LpFixture : ::testing::Test {
  TVKenv *henv = nullptr;
  tvk::Model *model = nullptr;
  std::vector<std::string> lines;
  tvk::LpInstanceHooks hooks{};

  static int capture(char *msg, void *data) {
    static_cast<LpFixture *>(data)->lines.emplace_back(msg);
    return 0;
  }
  static int nofactor(tvk::LpWork *) { return 0; }

  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
    hooks.setuplufactor = nofactor;
    tvk::setlpinstancehooks(&hooks);
  }
  void TearDown() override {
    tvk::setlpinstancehooks(nullptr);
    tvk::freemodelinternal(&model);
    TVKfreeenv(henv);
  }
  tvk::Env *env() const { return model->env; }
  tvk::ProblemData *pd() const { return model->pdata; }
  tvk::LpWork *lp() const { return model->lpwork; }

  void load(const LpData &d, char **names = nullptr, tvk::Env *from = nullptr) {
    tvk::freemodelinternal(&model);
    model = loadlp(from ? from : reinterpret_cast<tvk::Env *>(henv), d, 1, names);
    ASSERT_NE(model, nullptr);
    env()->OutputFlag = 1;
    env()->LogToConsole = 0;
    env()->logcb = capture;
    env()->logcbdata = this;
  }
  int count(const std::string &text) const {
    int k = 0;
    for (const auto &l : lines) k += l == text;
    return k;
  }
  std::string joined() const {
    std::string s;
    for (const auto &l : lines) s += l;
    return s;
  }
};

// Every stored number of the problem data, for bit-for-bit comparisons.
struct DataImage {
  std::vector<double> obj, lb, ub, rhs, val, q, px, py;
  std::vector<int> ind;
  static DataImage of(const tvk::ProblemData *p) {
    DataImage d;
    int n = p->numvars, m = p->numconstrs;
    d.obj.assign(p->obj, p->obj + n);
    d.lb.assign(p->lb, p->lb + n);
    d.ub.assign(p->ub, p->ub + n);
    d.rhs.assign(p->rhs, p->rhs + m);
    int64_t nz = n > 0 ? p->vbeg[n - 1] + p->vlen[n - 1] : 0;
    d.val.assign(p->vval, p->vval + nz);
    d.ind.assign(p->vind, p->vind + nz);
    if (p->numqnz > 0) d.q.assign(p->qval, p->qval + p->numqnz);
    if (p->numpwl > 0 && p->pwlcount) {
      int pts = 0;
      for (int j = 0; j < n; j++) pts = std::max(pts, p->pwlbeg[j] + p->pwlcount[j]);
      d.px.assign(p->pwlx, p->pwlx + pts);
      d.py.assign(p->pwly, p->pwly + pts);
    }
    return d;
  }
  static bool same(const std::vector<double> &a, const std::vector<double> &b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
  }
  bool operator==(const DataImage &o) const {
    return same(obj, o.obj) && same(lb, o.lb) && same(ub, o.ub) && same(rhs, o.rhs) && same(val, o.val) &&
           same(q, o.q) && same(px, o.px) && same(py, o.py) && ind == o.ind;
  }
};
