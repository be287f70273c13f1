// The empty problem data record and the SOS test on a model.
#include <gtest/gtest.h>

#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"

using namespace tvk;

namespace {

TEST(ProblemData, EmptyRecord) {
  ProblemData *pd = nullptr;
  ASSERT_EQ(newproblemdata(nullptr, &pd), 0);
  EXPECT_EQ(pd->modelsense, 1);
  EXPECT_EQ(pd->objbounded, -1);
  EXPECT_EQ(pd->auxcol, -1);
  EXPECT_EQ(pd->objscale, 1.0);
  EXPECT_EQ(pd->numvars, 0);
  EXPECT_EQ(pd->gtmarker, 0);
  EXPECT_EQ(pd->obj, nullptr);
  freeproblemdata(nullptr, &pd);
  EXPECT_EQ(pd, nullptr);
  freeproblemdata(nullptr, &pd);
}

TEST(ProblemData, SosSatisfiedOnAModel) {
  Env *env = nullptr;
  ASSERT_EQ(envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ProblemData *pd = nullptr;
  ASSERT_EQ(newproblemdata(env, &pd), 0);
  // SOS 0: type 1 over x0, x1; SOS 1: type 2 over x1, x2, x3, x4 (member order 4, 2, 3, 1).
  int types[] = {1, 2}, beg[] = {0, 2, 6}, ind[] = {0, 1, 4, 2, 3, 1};
  pd->numsos = 2;
  pd->sostype = types;
  pd->sosbeg = beg;
  pd->sosind = ind;
  Model m{};
  m.env = env;
  m.pdata = pd;
  double lo[5] = {0, 0, 0, 0, 0};
  double hi[5] = {1, 0, 0, 0, 0};
  EXPECT_EQ(sossatisfied(&m, 0, lo, hi), 1);
  hi[1] = 1e-6;  // below IntFeasTol: still zero
  EXPECT_EQ(sossatisfied(&m, 0, lo, hi), 1);
  hi[1] = 1;
  EXPECT_EQ(sossatisfied(&m, 0, lo, hi), 0);
  double hi2[5] = {0, 0, 1, 1, 0};  // members at positions 1 and 2: adjacent
  EXPECT_EQ(sossatisfied(&m, 1, lo, hi2), 1);
  double hi3[5] = {0, 1, 0, 0, 1};  // positions 0 and 3
  EXPECT_EQ(sossatisfied(&m, 1, lo, hi3), 0);
  pd->sostype = nullptr;
  pd->sosbeg = nullptr;
  pd->sosind = nullptr;
  freeproblemdata(env, &pd);
  envrecordfree(&env);
}

}  // namespace
