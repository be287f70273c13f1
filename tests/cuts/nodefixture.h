// A MIP record over a generated model with its global bound set and cut
// pool and one node with side effects (by default the root of a running
// search), and readers of the cuts a separator queued at a node.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "../mip/mipfixture.h"
#include "../mip/mipgen.h"
#include "env/env.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/node.h"

// A cut  sum coef x  sense  rhs  by column; rank is the cut's origin.
struct Cut {
  std::map<int, double> coef;
  double rhs = 0;
  char sense = '<';
  int type = 0, rank = 0;
  double act(const std::vector<double> &x) const {
    double s = 0;
    for (auto [j, a] : coef) s += a * x[j];
    return s;
  }
};

// The cuts queued at nd from position from on, each of sense '<' and of
// the given type (any type when it is -1). The queue keeps cuts
// normalised: the rows come back as given (the stored row times its
// scale), or as stored when stored is set.
inline std::vector<Cut> queuedcuts(const tvk::NodeHandle *nd, int type, int from = 0, bool stored = false) {
  const tvk::CutList &q = nd->data->sideeffects->cuts;
  std::vector<Cut> cuts;
  for (int k = from; k < q.count; k++) {
    const tvk::CutRec *c = q.cuts[k];
    if (type >= 0) {
      EXPECT_EQ(c->type, type);
    }
    EXPECT_EQ(c->sense, '<');
    double f = stored ? 1.0 : c->scale;
    Cut cut;
    for (int t = 0; t < c->nnz; t++) cut.coef[c->indices[t]] += c->coefs[t] * f;
    cut.rhs = c->rhs * f;
    cut.sense = c->sense;
    cut.type = c->type;
    cut.rank = c->origin;
    cuts.push_back(cut);
  }
  return cuts;
}

struct CutNodeTest : MipTest {
  tvk::MipWork *w = nullptr;
  tvk::NodeHandle *node = nullptr;
  tvktest::GenMip g;
  int n = 0, m = 0;  // columns and rows of g

  // How newnode() hangs the node into the record: as its root, and with
  // the record's status that of a running search.
  enum { NODEONLY = 0, ASROOT = 1, RUNNING = 2 };

  void TearDown() override {
    dropnode();
    MipTest::TearDown();
  }
  void dropnode() {
    if (node) tvk::releasenode(E(w), node, nullptr, 0);
    node = nullptr;
  }
  // The record over model (the node of the record before released); edit
  // may change the loaded model before the record copies it.
  void newrecord(const tvktest::GenMip &model, const std::function<void(TVKmodel *)> &edit = nullptr) {
    dropnode();
    g = model;
    n = g.cols();
    m = static_cast<int>(g.rows.size());
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    if (edit) {
      edit(h);
      ASSERT_EQ(TVKupdatemodel(h), 0);
    }
    w = record(h);
    ASSERT_NE(w, nullptr);
  }
  // The record's global bound set and cut pool.
  void newpools() {
    ASSERT_EQ(tvk::newboundset(w, nullptr), 0);
    ASSERT_EQ(tvk::newcutpool(w, &w->cutpool), 0);
  }
  void newnode(int how = ASROOT | RUNNING) {
    ASSERT_EQ(tvk::createnode(nullptr, w, &node), 0);
    ASSERT_EQ(tvk::newsideeffects(node), 0);
    if (how & ASROOT) w->root = node;
    if (how & RUNNING) tvk::setmipstatus(w, 1);
  }
  void make(const tvktest::GenMip &model, int how = ASROOT | RUNNING) {
    newrecord(model);
    if (HasFatalFailure()) return;
    newpools();
    if (HasFatalFailure()) return;
    newnode(how);
  }
  // A fresh node with an empty cut queue.
  void renewnode() {
    dropnode();
    newnode(NODEONLY);
  }
  // Everything of the last model freed; a new environment.
  void fresh() {
    TearDown();
    w = nullptr;
    records.clear();
    owned.clear();
    linked.clear();
    SetUp();
  }
  // An empty cut queue at the node (or at at): a cut equal to one queued
  // before would not be queued again.
  void clearqueue(tvk::NodeHandle *at = nullptr) {
    tvk::clearcutlist(E(w), &(at ? at : node)->data->sideeffects->cuts);
  }
  // Runs a separator call with the node's cut queue gone, so that handing
  // over its cuts fails: the call must return an error, and its sub-model
  // must be freed, its environment no longer naming the master and what
  // stays in memory of the size of an error text.
  void expectfailedhandoverfrees(const std::function<int()> &call) {
    tvk::SideEffects *se = node->data->sideeffects;
    node->data->sideeffects = nullptr;
    tvk::Env *e = E(w);
    const int64_t before = e->master->memused.load();
    const int refs = e->master->references;
    const int rc = call();
    node->data->sideeffects = se;
    EXPECT_EQ(e->master->references, refs);
    EXPECT_LT(e->master->memused.load() - before, 1024);
    EXPECT_NE(rc, 0);
  }
  std::vector<Cut> queued(int type, int from = 0, bool stored = false) const {
    return queuedcuts(node, type, from, stored);
  }
  // Solves model through the API (settings may change its parameters
  // first): it must end with the status enumeration finds and, when that
  // is optimal, with its optimum. The status goes to status when given.
  void solvesasenumerated(const tvktest::GenMip &model, const std::function<void(TVKmodel *)> &settings = nullptr,
                          int *status = nullptr) {
    tvktest::Oracle o = tvktest::bruteforce(env, model);
    ASSERT_NE(o.status, 0);
    TVKmodel *h = tvktest::loadgen(env, model);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    if (settings) settings(h);
    ASSERT_EQ(TVKoptimize(h), 0);
    int st = 0;
    ASSERT_EQ(TVKgetintattr(h, "Status", &st), 0);
    ASSERT_EQ(st, o.status);
    if (status) *status = st;
    if (st != TVK_OPTIMAL) return;
    double obj = 0;
    ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, o.obj, 1e-6);
  }
  std::vector<double> withslacks(std::vector<double> x) const { return tvktest::withslacks(g, std::move(x)); }
  // The LP optimum of g's relaxation over the columns, the slacks at zero.
  std::vector<double> lpoint() {
    tvktest::GenMip rel = g;
    rel.vtype.assign(n, 'C');
    TVKmodel *lp = tvktest::loadgen(env, rel);
    EXPECT_NE(lp, nullptr);
    owned.push_back(lp);
    TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0);
    EXPECT_EQ(TVKoptimize(lp), 0);
    std::vector<double> x(n);
    EXPECT_EQ(TVKgetdblattrarray(lp, "X", 0, n, x.data()), 0);
    x.resize(n + m, 0.0);
    return x;
  }
  // The LP optimum of g's relaxation under objective c with its row slacks
  // (it always solves where this is used).
  std::vector<double> lpoint(const std::vector<double> &c) {
    std::vector<double> x = tvktest::relaxpoint(env, g, c);
    EXPECT_FALSE(x.empty());
    return x;
  }
};
