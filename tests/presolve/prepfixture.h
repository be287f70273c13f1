// A quiet started environment and small models for the tests of the presolve
// working model, with readers of the working model's rows and columns in
// both of its forms.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

struct PrepTest : ::testing::Test {
  TVKenv *env = nullptr;
  std::vector<TVKmodel *> owned;
  std::vector<tvk::PresolveModel *> built;

  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    for (tvk::PresolveModel *pm : built) tvk::freepresolvemodel(pm->model->env, &pm);
    for (TVKmodel *m : owned) TVKfreemodel(m);
    TVKfreeenv(env);
  }
  static tvk::Model *M(TVKmodel *h) { return reinterpret_cast<tvk::Model *>(h); }
  static tvk::Env *E(TVKmodel *h) { return M(h)->env; }

  // A model from dense rows (0 entries left out), senses and sides.
  TVKmodel *load(int m, int n, const std::vector<double> &a, const char *sense, const std::vector<double> &rhs,
                 std::vector<double> obj = {}, std::vector<double> lb = {}, std::vector<double> ub = {},
                 const char *vtype = nullptr) {
    std::vector<int> beg, len, ind;
    std::vector<double> val;
    for (int j = 0; j < n; j++) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int i = 0; i < m; i++)
        if (a[i * n + j] != 0) {
          ind.push_back(i);
          val.push_back(a[i * n + j]);
        }
      len.push_back(static_cast<int>(ind.size()) - beg.back());
    }
    if (obj.empty()) obj.assign(n, 0.0);
    if (lb.empty()) lb.assign(n, 0.0);
    if (ub.empty()) ub.assign(n, 1e30);
    TVKmodel *h = nullptr;
    EXPECT_EQ(TVKloadmodel(env, &h, "p", n, m, 1, 0.0, obj.data(), sense, rhs.data(), beg.data(), len.data(),
                           ind.data(), val.data(), lb.data(), ub.data(), vtype, nullptr, nullptr),
              0);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    owned.push_back(h);
    return h;
  }

  // Builds the working model; freed with the fixture.
  tvk::PresolveModel *build(TVKmodel *h, int mode, tvk::WorkCounter *c = nullptr, int expect = 0) {
    tvk::PresolveModel *pm = nullptr;
    int rc = tvk::buildpresolvemodel(M(h), nullptr, mode, c, &pm);
    EXPECT_EQ(rc, expect);
    if (pm) built.push_back(pm);
    return pm;
  }
  // The working model in the linked form, with its row activities.
  tvk::PresolveModel *linkedwork(TVKmodel *h, int mode) {
    tvk::PresolveModel *pm = build(h, mode);
    if (!pm) return nullptr;
    tvk::Env *e = M(h)->env;
    if (pm->compressed) {
      EXPECT_EQ(tvk::preplink(pm, e), 0);
      EXPECT_EQ(tvk::prepleavecompressedform(e, pm), 0);
    }
    tvk::prepcomputeactivity(pm, e, 0, nullptr);
    return pm;
  }
};

// A row or column of the working model as (index, value) pairs in index
// order, read from the form the model is in.
using Line = std::vector<std::pair<int, double>>;

inline Line linkedrow(const tvk::PresolveModel *pm, int r) {
  Line l;
  for (const tvk::PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
    if (z->col >= 0) l.emplace_back(z->col, z->value);
  std::sort(l.begin(), l.end());
  return l;
}

inline Line linkedcol(const tvk::PresolveModel *pm, int j) {
  Line l;
  for (const tvk::PresolveNz *z = pm->colhead[j]; z; z = z->nextincol)
    if (z->col >= 0) l.emplace_back(z->row, z->value);
  std::sort(l.begin(), l.end());
  return l;
}

inline Line arrayrow(const tvk::PresolveModel *pm, int r) {
  Line l;
  for (int64_t p = pm->rowbeg[r]; p < pm->rowbeg[r] + pm->rowlen[r]; p++) l.emplace_back(pm->rowind[p], pm->rowval[p]);
  std::sort(l.begin(), l.end());
  return l;
}

inline Line arraycol(const tvk::PresolveModel *pm, int j) {
  Line l;
  for (int64_t p = pm->colbeg[j]; p < pm->colbeg[j] + pm->collen[j]; p++) l.emplace_back(pm->colind[p], pm->colval[p]);
  std::sort(l.begin(), l.end());
  return l;
}

inline Line rowof(const tvk::PresolveModel *pm, int r) { return pm->compressed ? arrayrow(pm, r) : linkedrow(pm, r); }
inline Line colof(const tvk::PresolveModel *pm, int j) { return pm->compressed ? arraycol(pm, j) : linkedcol(pm, j); }
