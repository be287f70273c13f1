// The barrier's "Ordering time" line reports the seconds the ordering
// took, read from a clock: it showed 0.00s for every model when the
// ordering ran under a timer that counts work units only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "torvek_c.h"

namespace {

int capture(char *msg, void *data) {
  static_cast<std::vector<std::string> *>(data)->push_back(msg);
  return 0;
}

TEST(BarrierOrderingTime, TheLogShowsTheSecondsTheOrderingTook) {
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  // pilot87: 2030 rows whose normal matrix takes a tenth of a second or so
  // to order. The set-up alone is enough: no iteration, no crossover.
  std::string file = std::string(TVK_SHARED_DATA) + "/netlib/pilot87.mps.gz";
  if (TVKreadmodel(env, file.c_str(), &model) != 0) {
    TVKfreeenv(env);
    GTEST_SKIP() << "netlib data missing";
  }
  TVKenv *me = TVKgetenv(model);
  ASSERT_EQ(TVKsetintparam(me, "Method", 2), 0);
  ASSERT_EQ(TVKsetintparam(me, "BarIterLimit", 0), 0);
  ASSERT_EQ(TVKsetintparam(me, "Crossover", 0), 0);
  ASSERT_EQ(TVKsetintparam(me, "OutputFlag", 1), 0);
  std::vector<std::string> lines;
  ASSERT_EQ(TVKsetlogcallbackfunc(model, capture, &lines), 0);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(TVKoptimize(model), 0) << TVKgetmerrormsg(model);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  TVKfreemodel(model);
  TVKfreeenv(env);
  int found = 0;
  for (const std::string &line : lines) {
    double seconds = -1;
    if (std::sscanf(line.c_str(), "Ordering time: %lfs", &seconds) != 1) continue;
    found++;
    EXPECT_GT(seconds, 0.0) << line;
    EXPECT_LE(seconds, wall + 0.01) << line;
  }
  EXPECT_GE(found, 1);
}

}  // namespace
