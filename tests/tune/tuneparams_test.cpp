// The tune parameter specifications stored on an environment.
#include <gtest/gtest.h>

#include <string>

#include "env/env.h"
#include "env/param.h"
#include "torvek_c.h"
#include "tune/tune.h"

namespace {

class TuneSpecs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&h), 0);
    env = reinterpret_cast<tvk::Env *>(h);
  }
  void TearDown() override {
    tvk::freeusertuneparams(env);
    TVKfreeenv(h);
  }
  int entry(const char *name) { return tvk::findparam(env, name); }
  std::string msg() { return TVKgeterrormsg(h); }
  TVKenv *h = nullptr;
  tvk::Env *env = nullptr;
};

TEST_F(TuneSpecs, RegisteringKeepsCopiesAndReplacesPerParameter) {
  double v[3] = {1, 2, 3}, w[3] = {0.5, 0.25, 0.25};
  ASSERT_EQ(tvk::addusertuneparam(env, "Cuts", 2, v, nullptr, -1e100, 1e100, 0), 0);
  ASSERT_EQ(tvk::addusertuneparam(env, "mipgap", 3, v, w, 0, 1, 3), 0);  // names match as everywhere
  v[0] = 99;  // the stored values are copies
  EXPECT_EQ(env->numtunespecs, 2);
  const tvk::UserTuneParam *c = tvk::getusertuneparam(env, entry("Cuts"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->entry, entry("Cuts"));
  ASSERT_EQ(c->count, 2);
  EXPECT_EQ(c->values[0], 1);
  EXPECT_EQ(c->weights, nullptr);
  const tvk::UserTuneParam *g = tvk::getusertuneparam(env, entry("MIPGap"));
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->count, 3);
  EXPECT_EQ(g->weights[1], 0.25);
  EXPECT_EQ(g->max, 1);
  EXPECT_EQ(g->weight, 3);

  double v2[1] = {7};
  ASSERT_EQ(tvk::addusertuneparam(env, "Cuts", 1, v2, v2, 0, 5, 1), 0);
  EXPECT_EQ(env->numtunespecs, 2);  // replaced, not added
  c = tvk::getusertuneparam(env, entry("Cuts"));
  ASSERT_EQ(c->count, 1);
  EXPECT_EQ(c->values[0], 7);
  ASSERT_NE(c->weights, nullptr);
  EXPECT_EQ(c->max, 5);

  // Every other entry maps to no tuning description.
  for (int e = 0; e < env->paramindex->count; e++)
    if (e != entry("Cuts") && e != entry("MIPGap")) {
      EXPECT_EQ(env->tunespecmap[e], -1) << e;
    }
}

TEST_F(TuneSpecs, WhatTuningSkips) {
  struct Case {
    const char *name;
    int skipped;
  } cases[] = {{"MIPGap", 0},         {"Cuts", 0},         {"SolutionNumber", 1} /* noecho */,
               {"ServerTimeout", 1} /* beforestart */,     {"LogFile", 1} /* localonly */,
               {"ComputeServer", 1} /* a server kind */,   {"EndPublic", 1} /* a marker */,
               {"Seed", 1},         {"TimeLimit", 1},     {"OutputFlag", 1},
               {"tunetimelimit", 1} /* the Tune prefix */, {"TORV_PAR_TUNETOL", 1},
               {"TORV_PAR_MIPLIM", 0}, {"Threads", 0}};
  for (const Case &c : cases) EXPECT_EQ(tvk::isnontunableparam(env, entry(c.name)) != 0, c.skipped != 0) << c.name;
  EXPECT_NE(tvk::isnontunableparam(env, -1), 0);
  EXPECT_NE(tvk::isnontunableparam(env, env->paramindex->count), 0);
}

TEST_F(TuneSpecs, RefusedRegistrations) {
  double v[1] = {1};
  EXPECT_EQ(tvk::addusertuneparam(env, "Nope", 1, v, nullptr, 0, 1, 0), TVK_ERROR_UNKNOWN_PARAMETER);
  EXPECT_EQ(msg(), "Unknown parameter: 'Nope'");
  EXPECT_EQ(tvk::addusertuneparam(env, "ResultFile", 1, v, nullptr, 0, 1, 0), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Parameter cannot be tuned: 'ResultFile'");
  EXPECT_EQ(tvk::addusertuneparam(env, "ObjNumber", 1, v, nullptr, 0, 1, 0), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Parameter cannot be tuned: 'ObjNumber'");
  EXPECT_EQ(tvk::addusertuneparam(env, "Cuts", 2, nullptr, nullptr, 0, 1, 0), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(tvk::addusertuneparam(env, "Cuts", -1, v, nullptr, 0, 1, 0), TVK_ERROR_INVALID_ARGUMENT);
  // A client of a remote server forwards the registration first.
  env->remoterole = 1;
  EXPECT_EQ(tvk::addusertuneparam(env, "Cuts", 1, v, nullptr, 0, 1, 0), TVK_ERROR_NOT_SUPPORTED);
  env->remoterole = 0;
  EXPECT_EQ(env->numtunespecs, 0);
  EXPECT_EQ(tvk::getusertuneparam(env, entry("Cuts")), nullptr);
}

}  // namespace
