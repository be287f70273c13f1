// Small MIPs built through the API and a MIP working record set up on them
// by the record's first steps (chain, settings, meters, data copies). The
// record's model is a second model with the same data standing for a
// presolve that removed nothing.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/env.h"
#include "mip/mipwork.h"
#include "mip/relax.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

struct MipTest : ::testing::Test {
  TVKenv *env = nullptr;
  std::vector<TVKmodel *> owned;
  std::vector<tvk::Model *> linked;
  std::vector<tvk::MipWork *> records;
  std::string log;

  static int logcb(char *msg, void *data) {
    static_cast<std::string *>(data)->append(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    for (tvk::MipWork *w : records) {
      tvk::MipWork *r = w;
      tvk::freemipwork(tvk::mipenv(r), &r);
    }
    for (tvk::Model *m : linked) m->presolved = nullptr;
    for (TVKmodel *m : owned) TVKfreemodel(m);
    TVKfreeenv(env);
  }
  static tvk::Model *M(TVKmodel *h) { return reinterpret_cast<tvk::Model *>(h); }

  // A model from dense rows (zeros left out).
  TVKmodel *load(int m, int n, const std::vector<double> &a, const char *sense, const std::vector<double> &rhs,
                 std::vector<double> obj, std::vector<double> lb, std::vector<double> ub, const char *vtype) {
    std::vector<int> beg, len, ind;
    std::vector<double> val;
    for (int j = 0; j < n; j++) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int i = 0; i < m; i++)
        if (a[static_cast<size_t>(i) * n + j] != 0) {
          ind.push_back(i);
          val.push_back(a[static_cast<size_t>(i) * n + j]);
        }
      len.push_back(static_cast<int>(ind.size()) - beg.back());
    }
    if (obj.empty()) obj.assign(n, 0.0);
    if (lb.empty()) lb.assign(n, 0.0);
    if (ub.empty()) ub.assign(n, 1e30);
    TVKmodel *h = nullptr;
    EXPECT_EQ(TVKloadmodel(env, &h, "mip", n, m, 1, 0.0, obj.data(), sense, rhs.data(), beg.data(), len.data(),
                           ind.data(), val.data(), lb.data(), ub.data(), vtype, nullptr, nullptr),
              0);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    owned.push_back(h);
    return h;
  }
  // The record over a copy of h (parent: a child record of it).
  tvk::MipWork *record(TVKmodel *h, tvk::MipWork *parent = nullptr) {
    TVKmodel *p = TVKcopymodel(h);
    EXPECT_NE(p, nullptr);
    owned.push_back(p);
    M(h)->presolved = M(p);
    M(h)->presolverec = nullptr;
    linked.push_back(M(h));
    tvk::MipWork *w = nullptr;
    int rc = tvk::mipworkinit(M(h), parent, 0, &w, nullptr);
    EXPECT_EQ(rc, 0);
    if (w && !parent) records.push_back(w);
    return w;
  }
  // Adds a child record under parent (freed with its top record).
  tvk::MipWork *child(TVKmodel *h, tvk::MipWork *parent) {
    tvk::MipWork *c = record(h, parent);
    if (!c) return nullptr;
    tvk::MipWork *t = parent->top;
    EXPECT_TRUE(tvk::envresize(tvk::mipenv(t), &t->children, static_cast<size_t>(t->childcount) + 1));
    c->childindex = t->childcount;
    t->children[t->childcount++] = c;
    return c;
  }
  tvk::Env *E(tvk::MipWork *w) { return tvk::mipenv(w); }
  // Log lines of the record's environment go to log.
  void capture(tvk::MipWork *w) {
    TVKmodel *h = reinterpret_cast<TVKmodel *>(w->model);
    TVKenv *e = TVKgetenv(h);
    ASSERT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(h, logcb, &log), 0);
  }
};

// A MIP test that also makes relaxations and nodes of its records, freed at
// the end (the nodes last made first, so children go before their parents).
struct RelaxTest : MipTest {
  std::vector<tvk::MipRelax *> relaxes;
  std::vector<tvk::NodeHandle *> nodes;
  tvk::WorkCounter counter{};

  void SetUp() override {
    MipTest::SetUp();
    tvk::workcounterinit(&counter, 0);
  }
  void TearDown() override {
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
      tvk::releasenode(tvk::mipenv((*it)->data->mip), *it, nullptr, 0);
    for (tvk::MipRelax *r : relaxes) tvk::freerelax(tvk::mipenv(r->mip), &r);
    MipTest::TearDown();
  }
  tvk::MipRelax *relaxof(tvk::MipWork *w) {
    tvk::MipRelax *r = nullptr;
    EXPECT_EQ(tvk::createrelax(w, 1, &r, 0, &counter), 0);
    if (r) relaxes.push_back(r);
    return r;
  }
  tvk::NodeHandle *rootof(tvk::MipWork *w) {
    tvk::NodeHandle *n = nullptr;
    EXPECT_EQ(tvk::createnode(nullptr, w, &n), 0);
    w->root = n;
    return n;
  }
};
