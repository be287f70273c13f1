// A started environment and a model whose problem data the test writes by
// hand, keeping the storage conventions of the problem data: objective in
// minimisation form, '>' rows negated, infinite bounds as 1e30.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "env/attributes.h"
#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

struct DataModel : ::testing::Test {
  TVKenv *h = nullptr;
  tvk::Env *env = nullptr;
  tvk::Model *model = nullptr;
  tvk::ProblemData *pd = nullptr;

  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
    env = reinterpret_cast<tvk::Env *>(h);
    model = tvk::allocmodel(env, 1, 1);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(tvk::newproblemdata(model->env, &model->pdata), 0);
    pd = model->pdata;
    model->status = 1;
  }
  void TearDown() override {
    tvk::freemodelinternal(&model);
    TVKfreeenv(h);
  }

  // A block of the model's environment holding the values; freed with the
  // record it is stored in.
  template <class T> T *arr(std::initializer_list<T> values) {
    T *a = tvk::envalloc<T>(model->env, values.size());
    int i = 0;
    for (T v : values) a[i++] = v;
    return a;
  }
  char **names(std::initializer_list<const char *> values) {
    char **a = tvk::envalloc<char *>(model->env, values.size());
    int i = 0;
    for (const char *v : values) a[i++] = const_cast<char *>(v);
    return a;
  }

  // In user terms:
  //   maximise x0 - 2 x1 + 3 x2 + 4 + 3 x0 x1
  //   c0: x0 + x1 >= 1
  //   c1: x1 + 2 x2 <= 6
  //   qc0: x0 + x1^2 <= 9
  //   SOS type 2 over x0 (weight 1), x1 (weight 2)
  //   x0 binary, x1 integer in [-2, 5], x2 continuous in (-inf, 8]
  void loadsample() {
    pd->modelsense = -1;
    pd->numvars = 3;
    pd->numconstrs = 2;
    pd->obj = arr<double>({-1, 2, -3});
    pd->objcon = -4;
    pd->numqnz = 1;
    pd->qrow = arr<int32_t>({0});
    pd->qcol = arr<int32_t>({1});
    pd->qval = arr<double>({-6});  // twice the coefficient, times the sense
    pd->numnz = 4;
    pd->vbeg = arr<int64_t>({0, 1, 3, 4});
    pd->vlen = arr<int32_t>({1, 2, 1});
    pd->vind = arr<int32_t>({0, 0, 1, 1});
    pd->vval = arr<double>({-1, -1, 1, 2});
    pd->rhs = arr<double>({-1, 6});
    pd->sense = arr<char>({'>', '<'});
    pd->gtmarker = 1;
    pd->lb = arr<double>({0, -2, -1e30});
    pd->ub = arr<double>({1, 5, 8});
    pd->vtype = arr<char>({'B', 'I', 'C'});
    pd->numint = 2;
    pd->numbin = 1;
    pd->numsos = 1;
    pd->sostype = arr<int32_t>({2});
    pd->sosbeg = arr<int32_t>({0, 2});
    pd->sosind = arr<int32_t>({0, 1});
    pd->soswt = arr<double>({1, 2});
    pd->numqconstrs = 1;
    pd->qcnumnz = 2;
    pd->qclbeg = arr<int32_t>({0, 1});
    pd->qclind = arr<int32_t>({0});
    pd->qclval = arr<double>({1});
    pd->qcqbeg = arr<int32_t>({0, 1});
    pd->qcqrow = arr<int32_t>({1});
    pd->qcqcol = arr<int32_t>({1});
    pd->qcqval = arr<double>({1});
    pd->qcsense = arr<char>({'<'});
    pd->qcrhs = arr<double>({9});
    pd->boundstate = arr<char>({0, 0, 1});
    pd->varnames = names({"x0", "x1", "x2"});
    pd->constrnames = names({"c0", "c1"});
    pd->qconstrnames = names({"qc0"});
    pd->vartags = names({"t0", nullptr, "t2"});
    pd->qconstrtags = names({"q0"});
    pd->numtagged = 3;
  }

  void index() { ASSERT_EQ(tvk::buildattrindex(model), 0); }

  // Reads through the getter of the attribute's index entry.
  int get(const char *name, int first, int count, const int *list, void *out) {
    int row = tvk::findattr(model, name);
    EXPECT_GE(row, 0) << name;
    if (row < 0) return -1;
    tvk::AttrGetter g = model->attrindex->entries[row].getter;
    EXPECT_NE(g, nullptr) << name;
    return g ? g(model, 0, first, count, list, out) : -1;
  }
  int getscalar(const char *name, void *out) { return get(name, 0, -1, nullptr, out); }
};
