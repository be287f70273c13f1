// A working record made by hand for the factor tests: a started
// environment whose log is captured, a model that owns the environment
// link, and an LpWork with a column-wise matrix, bounds, statuses and
// tolerances filled as the LP set-up would. Bases are given as the
// variable of each position; randombasis makes sparse nonsingular ones.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "env/env.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvktest {

struct Column {
  std::vector<int> rows;
  std::vector<double> vals;
};

struct FactorLp : ::testing::Test {
  TVKenv *h = nullptr;
  tvk::Env *env = nullptr;
  tvk::Model *model = nullptr;
  tvk::LpWork lp{};
  std::vector<int64_t> colbeg;
  std::vector<int32_t> collen, rowind;
  std::vector<double> val, lb, ub;
  std::vector<int32_t> vstat, savedvstat;
  std::vector<char> sense;
  std::vector<std::string> lines;
  // The vectors of the double instance (pivotcol, workvec1) of m + 1 entries.
  std::vector<int32_t> pcind, wvind;
  std::vector<double> pcval, wvval;
  tvk::SparseVec pivotcol{0, nullptr, nullptr}, workvec1{0, nullptr, nullptr};

  static int capture(char *msg, void *data) {
    static_cast<FactorLp *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    env = reinterpret_cast<tvk::Env *>(h);
    env->state = tvk::ENV_STARTED;
    env->LogToConsole = 0;
    env->logcb = capture;
    env->logcbdata = this;
    model = tvk::allocmodel(env, 0, 1);
    ASSERT_NE(model, nullptr);
  }
  void TearDown() override {
    tvk::freelufactor(&lp);
    tvk::freenonbasicmat(model->env, &lp.nbrows);
    tvk::freemodelinternal(&model);
    TVKfreeenv(h);
  }
  std::string log() const {
    std::string all;
    for (const auto &l : lines) all += l;
    return all;
  }

  // The matrix and the record; every column at its lower bound 0, every
  // slack basic at its own row.
  void setmatrix(int m, const std::vector<Column> &cols) {
    int n = static_cast<int>(cols.size());
    colbeg.assign(n, 0);
    collen.assign(n, 0);
    rowind.clear();
    val.clear();
    for (int j = 0; j < n; j++) {
      colbeg[j] = static_cast<int64_t>(rowind.size());
      collen[j] = static_cast<int32_t>(cols[j].rows.size());
      for (size_t t = 0; t < cols[j].rows.size(); t++) {
        rowind.push_back(cols[j].rows[t]);
        val.push_back(cols[j].vals[t]);
      }
    }
    if (rowind.empty()) {
      rowind.push_back(0);
      val.push_back(0);
    }
    lb.assign(n + m, 0.0);
    ub.assign(n + m, 1e30);
    vstat.assign(n + m, -1);
    savedvstat.assign(n + m, -1);
    sense.assign(m > 0 ? m : 1, '<');
    for (int i = 0; i < m; i++) vstat[n + i] = i;
    lp.model = model;
    lp.m = m;
    lp.n = n;
    lp.colbeg = colbeg.data();
    lp.collen = collen.data();
    lp.rowind = rowind.data();
    lp.val = val.data();
    lp.sense = sense.data();
    lp.lb = lb.data();
    lp.ub = ub.data();
    lp.vstat = vstat.data();
    lp.savedvstat = savedvstat.data();
    lp.nnz = static_cast<int64_t>(rowind.size());
    lp.status = 1;
    lp.infbound = 1e30;
    lp.zerotol = 1e-13;
    lp.markowitztol = 0.0078125;
    lp.fixtol = 1e-9;
    lp.workfactor = 1.3;
    lp.luinterval = 100;
    lp.allocs = 5;
    lp.lu2x2 = 0;
    lp.warmbasis = 0;
    lp.refactorreason = 1;
    lp.leaverow = -1;
    lp.entercol = -1;
    lp.cyclecol = -1;
    lp.stmpfixes = 0;
    int mm = m + 1;
    pcind.assign(mm, 0);
    wvind.assign(mm, 0);
    pcval.assign(mm, 0.0);
    wvval.assign(mm, 0.0);
    pivotcol = {0, pcind.data(), pcval.data()};
    workvec1 = {0, wvind.data(), wvval.data()};
    lp.dv.pivotcol = &pivotcol;
    lp.dv.workvec1 = &workvec1;
  }

  // Sets the basis: position i holds variable head[i]; the others at lower bound.
  void setbasis(const std::vector<int> &head) {
    for (auto &s : vstat) s = -1;
    tvk::LuFactor *f = lp.lufactor;
    for (size_t i = 0; i < head.size(); i++) {
      f->basishead[i] = head[i];
      vstat[head[i]] = static_cast<int>(i);
    }
  }

  // Set-up and a factorisation of the given basis.
  int factor(const std::vector<int> &head, tvk::WorkCounter *work = nullptr) {
    if (!lp.lufactor) {
      int rc = tvk::setuplufactor<double>(&lp);
      if (rc) return rc;
    }
    setbasis(head);
    lp.refactorreason = 1;
    int rc = tvk::updatebasis<double>(&lp, work);
    lp.refactorreason = 0;
    return rc;
  }

  // lufactor called directly on the basis (no repair), growing the store
  // by half while it is too small.
  int directfactor(const std::vector<int> &head, int *nsing) {
    if (!lp.lufactor && tvk::setuplufactor<double>(&lp)) return -99;
    setbasis(head);
    int status = 0, rc;
    while ((rc = tvk::lufactor(&lp, lp.lufactor, nsing, &status, nullptr)) == -1) {
      tvk::LuFactor *f = lp.lufactor;
      if (tvk::growstore(model->env, &f->storecap) || tvk::reallocstore(model->env, f)) return -98;
      f->storeend = f->storecap - 1;
    }
    return rc;
  }
  // The first m structurals, in order.
  static std::vector<int> structurals(int m) {
    std::vector<int> h(m);
    for (int i = 0; i < m; i++) h[i] = i;
    return h;
  }

  // x as a packed vector, or as a dense one with densein.
  void load(tvk::SparseVec *v, const std::vector<double> &x, bool densein) const {
    v->count = 0;
    for (int i = 0; i < lp.m; i++) {
      if (densein) v->val[i] = x[i];
      else if (x[i] != 0) v->ind[v->count] = i, v->val[v->count++] = x[i];
    }
    if (densein) v->count = -1;
  }
  // The values of a packed or dense vector over m entries.
  static std::vector<double> dense(const tvk::SparseVec &v, int m) {
    std::vector<double> x(m, 0.0);
    if (v.count < 0) std::copy(v.val, v.val + m, x.begin());
    else
      for (int t = 0; t < v.count; t++) x[v.ind[t]] = v.val[t];
    return x;
  }

  // One simplex-like pivot: a random nonbasic column q enters at a
  // position whose entry of B^-1 a_q (FTRAN into pivotcol, spike kept) is
  // at least a tenth of the largest and above mintol. With rowin the
  // pivot-row BTRAN of that position goes first (into rowout). Returns
  // false when tries columns gave none.
  bool enterrandom(std::mt19937 &rng, tvk::SparseVec *colvec, tvk::SparseVec *rowin, tvk::SparseVec *rowout,
                   int tries, double mintol) {
    tvk::LuFactor *f = lp.lufactor;
    for (int attempt = 0; attempt < tries; attempt++) {
      int q = static_cast<int>(rng() % (lp.n + lp.m));
      if (vstat[q] >= 0) continue;
      load(colvec, column(q), false);
      tvk::ftran(f, colvec, &pivotcol, 1, static_cast<tvk::WorkCounter *>(nullptr));
      auto alpha = dense(pivotcol, lp.m);
      double mx = 0;
      for (double x : alpha) mx = std::max(mx, std::fabs(x));
      std::vector<int> cand;
      for (int p = 0; p < lp.m; p++)
        if (std::fabs(alpha[p]) > 0.1 * mx && std::fabs(alpha[p]) > mintol) cand.push_back(p);
      if (cand.empty()) continue;
      int p = cand[rng() % cand.size()];
      if (rowin) {
        rowin->count = 1, rowin->ind[0] = p, rowin->val[0] = 1;
        tvk::btranpivotrow(f, rowin, rowout, static_cast<double *>(nullptr));
      }
      vstat[f->basishead[p]] = -1;
      vstat[q] = p;
      f->basishead[p] = q;
      lp.leaverow = p;
      lp.entercol = q;
      int rc = tvk::updatebasis<double>(&lp, nullptr);
      if (rc == 1) {
        EXPECT_NE(lp.refactorreason, 0);
        rc = tvk::updatebasis<double>(&lp, nullptr);
        lp.refactorreason = 0;
      }
      EXPECT_EQ(rc, 0);
      return true;
    }
    return false;
  }

  // Dense column of variable v over the rows.
  std::vector<double> column(int v) const {
    std::vector<double> x(lp.m, 0.0);
    if (v >= lp.n) {
      x[v - lp.n] = 1;
      return x;
    }
    for (int64_t e = colbeg[v]; e < colbeg[v] + collen[v]; e++) x[rowind[e]] = val[e];
    return x;
  }
};

// A random sparse m x m basis matrix made nonsingular: a permuted
// diagonal of magnitudes in [1, 2] plus off-diagonal entries with the given
// probability; slackshare of the positions hold slacks.
inline std::vector<Column> randomcolumns(int m, int n, double density, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<int> perm(m);
  for (int i = 0; i < m; i++) perm[i] = i;
  std::shuffle(perm.begin(), perm.end(), rng);
  std::vector<Column> cols(n);
  for (int j = 0; j < n; j++) {
    int d = perm[j % m];
    std::vector<double> dense(m, 0.0);
    dense[d] = (u(rng) > 0 ? 1 : -1) * (1.0 + std::fabs(u(rng)));
    int extra = std::max(0, static_cast<int>(std::round(density * m * (0.5 + std::fabs(u(rng))))));
    for (int t = 0; t < extra; t++) {
      int r = static_cast<int>(rng() % m);
      if (r != d) dense[r] = 0.5 * u(rng);
    }
    for (int i = 0; i < m; i++)
      if (dense[i] != 0) {
        cols[j].rows.push_back(i);
        cols[j].vals.push_back(dense[i]);
      }
  }
  return cols;
}

}  // namespace tvktest
