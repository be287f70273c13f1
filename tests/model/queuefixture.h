// A started environment and a loaded model of n variables and m
// constraints (zero data, a name store, its attribute index), for the tests
// of the change queue. Log lines of the model's environment are captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/attributes.h"
#include "env/env.h"
#include "env/param.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

struct QueueModel : ::testing::Test {
  TVKenv *h = nullptr;
  tvk::Model *model = nullptr;
  std::vector<std::string> lines;

  static int capture(char *msg, void *data) {
    static_cast<QueueModel *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
  }
  void TearDown() override {
    tvk::freemodelinternal(&model);
    TVKfreeenv(h);
  }
  void make(int n, int m) {
    model = tvk::allocmodel(reinterpret_cast<tvk::Env *>(h), 1, 1);
    ASSERT_NE(model, nullptr);
    tvk::Env *e = model->env;
    tvk::ProblemData *pd = nullptr;
    ASSERT_EQ(tvk::newproblemdata(e, &pd), 0);
    model->pdata = pd;
    pd->numvars = n;
    pd->numconstrs = m;
    size_t nn = n > 0 ? n : 1, mm = m > 0 ? m : 1;
    pd->obj = tvk::envzalloc<double>(e, nn);
    pd->lb = tvk::envzalloc<double>(e, nn);
    pd->ub = tvk::envzalloc<double>(e, nn);
    pd->vtype = tvk::envzalloc<char>(e, nn);
    pd->rhs = tvk::envzalloc<double>(e, mm);
    pd->sense = tvk::envzalloc<char>(e, mm);
    pd->namearena = tvk::arenanew(e, 1024);
    ASSERT_NE(pd->namearena, nullptr);
    model->status = 1;
    ASSERT_EQ(tvk::buildattrindex(model), 0);
  }
  tvk::Env *env() const { return model->env; }
  tvk::PendingChanges *pc() const { return model->pending; }
  // Calls an attribute's setter as the typed attribute calls do.
  int set(const char *name, int first, int count, const int *list, const void *values) {
    int row = tvk::findattr(model, name);
    EXPECT_GE(row, 0) << name;
    if (row < 0) return -1;
    return model->attrindex->entries[row].setter(model, first, count, list, values);
  }
  template <class T> int set1(const char *name, int index, T value) { return set(name, index, 1, nullptr, &value); }
  int setint(const char *name, int value) { return set(name, 0, -1, nullptr, &value); }
  int setdbl(const char *name, double value) { return set(name, 0, -1, nullptr, &value); }
  int setstr(const char *name, const char *value) { return set(name, 0, -1, nullptr, &value); }
  void capturelog() {
    env()->OutputFlag = 1;
    env()->LogToConsole = 0;
    env()->logcb = capture;
    env()->logcbdata = this;
  }
  std::string log() const {
    std::string all;
    for (const auto &l : lines) all += l;
    return all;
  }
  std::string msg() const { return env()->message ? env()->message : ""; }
  void clearmsg() const {
    env()->errorcode = 0;
    if (env()->message) env()->message[0] = '\0';
  }
  bool pending() const { return tvk::haspendingchanges(model) != 0; }
  // The record as the next update finds it: open with nothing left queued
  // means emptied by a failed call.
  bool closed() const { return !pc() || pc()->flags == 0; }
};
