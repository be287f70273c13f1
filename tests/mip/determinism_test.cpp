// Repeatability of the parallel tree search: the same model solved several
// times with the same thread count gives the same node count, simplex
// iteration count, work and log (with the wall-clock figures removed),
// whatever the timing of the worker threads.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "../quietenv.h"
#include "mipgen.h"
#include "torvek_c.h"

namespace {

using namespace tvktest;

// Maximum independent set of a random graph on n vertices, each edge
// present with probability p: one packing row per edge. Its LP optimum
// (all halves) is far from the integer one, so the search needs cuts and
// a few hundred nodes.
GenMip genindepset(int n, double p, uint64_t seed) {
  GenMip g;
  g.name = "indepset" + std::to_string(n) + "_" + std::to_string(seed);
  g.sense = -1;
  GenRand r(seed);
  for (int j = 0; j < n; j++) g.addcol(1.0, 0.0, 1.0, 'B');
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++)
      if (r.unit() < p) g.addrow({i, j}, {1.0, 1.0}, '<', 1.0);
  return g;
}

int collect(char *msg, void *data) {
  static_cast<std::string *>(data)->append(msg);
  return 0;
}

struct Outcome {
  double nodes = -1, iters = -1, work = -1, obj = 0;
  int status = -1;
  std::string log;
};

// Wall-clock seconds are the only figures of the log that may differ; the
// time column is right-aligned, so its padding goes with it.
std::string timeless(const std::string &log) {
  static const std::regex seconds("[0-9]+(\\.[0-9]+)? seconds");
  static const std::regex column(" *[0-9]+(\\.[0-9]+)?s\\n");
  return std::regex_replace(std::regex_replace(log, seconds, "T seconds"), column, " Ts\n");
}

Outcome solve(TVKenv *env, const GenMip &g, int threads, const char *cuts) {
  Outcome out;
  TVKmodel *m = loadgen(env, g);
  EXPECT_NE(m, nullptr);
  if (!m) return out;
  TVKenv *e = TVKgetenv(m);
  EXPECT_EQ(TVKsetintparam(e, "OutputFlag", 1), 0);
  EXPECT_EQ(TVKsetintparam(e, "LogToConsole", 0), 0);
  EXPECT_EQ(TVKsetintparam(e, "Threads", threads), 0);
  // The periodic progress lines follow the wall clock; with them out of
  // reach every line left in the log is decided by the search alone.
  EXPECT_EQ(TVKsetintparam(e, "DisplayInterval", 1000000), 0);
  if (cuts) {
    EXPECT_EQ(TVKsetparam(e, "Cuts", cuts), 0);
  }
  EXPECT_EQ(TVKsetlogcallbackfunc(m, collect, &out.log), 0);
  EXPECT_EQ(TVKoptimize(m), 0);
  EXPECT_EQ(TVKgetintattr(m, "Status", &out.status), 0);
  EXPECT_EQ(TVKgetdblattr(m, "NodeCount", &out.nodes), 0);
  EXPECT_EQ(TVKgetdblattr(m, "IterCount", &out.iters), 0);
  EXPECT_EQ(TVKgetdblattr(m, "Work", &out.work), 0);
  TVKgetdblattr(m, "ObjVal", &out.obj);
  TVKfreemodel(m);
  out.log = timeless(out.log);
  return out;
}

using Determinism = tvktest::QuietEnv;

TEST_F(Determinism, RepeatedSolvesMatch) {
  struct Case {
    GenMip g;
    int threads;
    const char *cuts;  // null: the default
  };
  const std::vector<Case> cases = {
      {genindepset(50, 0.5, 1), 4, nullptr},
      {genindepset(50, 0.5, 1), 8, nullptr},
      {genindepset(50, 0.5, 1), 4, "0"},
      {genindepset(50, 0.5, 1), 1, nullptr},
      {genindepset(40, 0.3, 2), 4, nullptr},
      {gensetcover(40, 100, false, 1), 4, nullptr},
  };
  constexpr int REPEATS = 4;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.g.name + " threads " + std::to_string(c.threads) + " cuts " + (c.cuts ? c.cuts : "default"));
    Outcome first = solve(env, c.g, c.threads, c.cuts);
    ASSERT_EQ(first.status, 2);
    // The comparison means something only when a tree was searched.
    EXPECT_GT(first.nodes, 0);
    EXPECT_NE(first.log.find("Explored"), std::string::npos);
    for (int k = 1; k < REPEATS; k++) {
      Outcome again = solve(env, c.g, c.threads, c.cuts);
      SCOPED_TRACE("repeat " + std::to_string(k));
      EXPECT_EQ(again.status, first.status);
      EXPECT_EQ(again.obj, first.obj);
      EXPECT_EQ(again.nodes, first.nodes);
      EXPECT_EQ(again.iters, first.iters);
      EXPECT_EQ(again.work, first.work);
      EXPECT_EQ(again.log, first.log);
    }
  }
}

}  // namespace
