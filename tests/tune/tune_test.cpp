// Tuning runs through the public API: the entry checks, the search on an
// LP and on MIPs, the results and their files, interrupts and failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "../templp.h"
#include "torvek_c.h"
#include "../undersanitizer.h"

namespace {

std::string datafile(const char *rel) { return std::string(TVK_SHARED_DATA) + "/" + rel; }

int keeplog(char *msg, void *data) {
  static_cast<std::string *>(data)->append(msg);
  return 0;
}

std::string slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string tmpfile(const char *stem) {
  return (std::filesystem::temp_directory_path() / (std::string(stem) + "_" + std::to_string(getpid()))).string();
}

// An environment whose log goes to a string, with tuning output on.
struct TuneEnv : ::testing::Test {
  TVKenv *env = nullptr;
  std::string log;
  std::vector<TVKmodel *> models;
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKsetlogcallbackfuncenv(env, keeplog, &log), 0);
    ASSERT_EQ(TVKsetintparam(env, "Threads", 1), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
  }
  void TearDown() override {
    for (TVKmodel *m : models) TVKfreemodel(m);
    TVKfreeenv(env);
  }
  TVKmodel *read(const std::string &path) {
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKreadmodel(env, path.c_str(), &m), 0) << path;
    if (m) {
      models.push_back(m);
      TVKsetlogcallbackfunc(m, keeplog, &log);
    }
    return m;
  }
  TVKmodel *lp(const std::string &text) {
    tvktest::TempLp f(text);
    return read(f.path);
  }
  TVKenv *menv(TVKmodel *m) { return TVKgetenv(m); }
  int ival(TVKmodel *m, const char *name) {
    int v = -99;
    EXPECT_EQ(TVKgetintparam(menv(m), name, &v), 0);
    return v;
  }
};

// The settings of the candidate sets in the order they were tested, one
// text per set (its lines joined), without the fixed parameters.
std::vector<std::string> candidatesettings(const std::string &log) {
  std::vector<std::string> sets;
  for (size_t at = 0; (at = log.find("Testing candidate parameter set ", at)) != std::string::npos; at++) {
    size_t line = log.find("\n\n", at) + 2, stop = log.find("\n\n", line);
    std::string settings;
    for (size_t l = line; l < stop;) {
      size_t end = log.find('\n', l);
      std::string one = log.substr(l, end - l);
      if (one.find("(fixed)") == std::string::npos) settings += one;
      l = end + 1;
    }
    sets.push_back(settings);
  }
  return sets;
}

const char *SMALL_LP = "Maximize\n 3 x + 2 y\nSubject To\n c1: x + y <= 4\n c2: x + 3 y <= 6\nBounds\n x <= 3\nEnd\n";
const char *SMALL_MIP =
    "Maximize\n 5 x + 4 y + 3 z\nSubject To\n c1: 2 x + 3 y + z <= 5\n c2: 4 x + y + 2 z <= 11\n"
    "c3: 3 x + 4 y + 2 z <= 8\nBounds\n x <= 3\n y <= 3\n z <= 3\nGenerals\n x y z\nEnd\n";

TEST_F(TuneEnv, EntryChecks) {
  TVKmodel *a = lp(SMALL_LP), *b = lp(SMALL_MIP);
  ASSERT_TRUE(a && b);
  TVKmodel *same[2] = {a, a}, *mixed[2] = {a, b};
  EXPECT_EQ(TVKtunemodels(env, 0, same), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(TVKtunemodels(env, 1, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKtunemodels(env, 2, same), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(TVKgeterrormsg(env), "Models must be different");
  EXPECT_EQ(TVKtunemodels(env, 2, mixed), TVK_ERROR_TUNE_MODEL_TYPES);
  EXPECT_EQ(TVKtunemodel(nullptr), TVK_ERROR_NULL_ARGUMENT);
  // Nothing was tuned: no results to read.
  int count = -1;
  EXPECT_EQ(TVKgetintattr(a, "TuneResultCount", &count), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(TVKgettuneresult(a, 0), TVK_ERROR_DATA_NOT_AVAILABLE);
  char *text = nullptr;
  EXPECT_EQ(TVKgettunelog(a, 0, &text), TVK_ERROR_DATA_NOT_AVAILABLE);
}

// An LP tries the three methods first; result 0 is the baseline, and the
// parameter file of a result reproduces its settings.
TEST_F(TuneEnv, LpTriesMethodsAndResultsReproduce) {
  TVKmodel *m = read(datafile("netlib/afiro.mps.gz"));
  ASSERT_TRUE(m);
  TVKenv *e = menv(m);
  ASSERT_EQ(TVKsetdblparam(e, "TuneTimeLimit", 3), 0);
  ASSERT_EQ(TVKsetdblparam(e, "TuneTargetTime", 0), 0);
  ASSERT_EQ(TVKsetintparam(e, "TuneResults", -2), 0);
  ASSERT_EQ(TVKtunemodel(m), 0);
  std::vector<std::string> firsts = candidatesettings(log);
  ASSERT_GE(firsts.size(), 4u) << log;
  EXPECT_EQ(firsts[0], "");
  EXPECT_EQ(firsts[1], "\tMethod 2");
  EXPECT_EQ(firsts[2], "\tMethod 1");
  EXPECT_EQ(firsts[3], "\tMethod 0");
  EXPECT_NE(log.find("Begin tuning (baseline "), std::string::npos);

  int count = 0;
  ASSERT_EQ(TVKgetintattr(m, "TuneResultCount", &count), 0);
  ASSERT_GE(count, 2);  // every tested set is kept
  // Each result's file, read back, gives the result's settings.
  for (int i = 0; i < count; i++) {
    std::string path = tmpfile("tuneset") + ".prm";
    ASSERT_EQ(TVKwritetuneparamset(m, path.c_str(), i), 0);
    ASSERT_EQ(TVKgettuneresult(m, i), 0);
    int method = ival(m, "Method"), simplexpricing = ival(m, "SimplexPricing");
    ASSERT_EQ(TVKresetparams(e), 0);
    ASSERT_EQ(TVKreadparams(e, path.c_str()), 0);
    EXPECT_EQ(ival(m, "Method"), method) << i;
    EXPECT_EQ(ival(m, "SimplexPricing"), simplexpricing) << i;
    std::remove(path.c_str());
  }
  ASSERT_EQ(TVKsetintparam(e, "Presolve", 0), 0);
  ASSERT_EQ(TVKgettuneresult(m, 0), 0);
  EXPECT_EQ(ival(m, "Method"), -1);
  EXPECT_EQ(ival(m, "Presolve"), -1);
  // Settings that tuning never touches go back to their defaults.
  double tl = 0;
  ASSERT_EQ(TVKgetdblparam(e, "TuneTimeLimit", &tl), 0);
  EXPECT_EQ(tl, 86400);

  // Every tested set in one file, each after its own header.
  std::string all = tmpfile("tunesets") + ".prm";
  ASSERT_EQ(TVKwritetuneparamsets(m, all.c_str()), 0);
  std::string text = slurp(all);
  std::remove(all.c_str());
  size_t headers = 0;
  for (size_t at = 0; (at = text.find("PARAMETERSET\n", at)) != std::string::npos; at++) headers++;
  EXPECT_GE(headers, 4u);
  EXPECT_NE(text.find("Method  2\n"), std::string::npos);
}

TEST_F(TuneEnv, ResultIndexesAndFiles) {
  TVKmodel *m = lp(SMALL_MIP);
  ASSERT_TRUE(m);
  TVKenv *e = menv(m);
  ASSERT_EQ(TVKsetdblparam(e, "TuneTimeLimit", 1), 0);
  ASSERT_EQ(TVKtunemodel(m), 0);
  int count = 0;
  ASSERT_EQ(TVKgetintattr(m, "TuneResultCount", &count), 0);
  ASSERT_GE(count, 1);
  char *text = nullptr;
  ASSERT_EQ(TVKgettunelog(m, 0, &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_NE(std::string(text).find("Solving model"), std::string::npos);
  std::string first = text;
  char *none = nullptr;
  EXPECT_EQ(TVKgettunelog(m, count, &none), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(TVKgettuneresult(m, -1), TVK_ERROR_INDEX_OUT_OF_RANGE);
  // A wrong index leaves an existing file alone.
  std::string path = tmpfile("tunelog") + ".txt";
  std::ofstream(path) << "keep me";
  EXPECT_EQ(TVKwritetunelog(m, count, path.c_str()), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(slurp(path), "keep me");
  EXPECT_EQ(TVKwritetuneparamset(m, path.c_str(), count), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(slurp(path), "keep me");
  ASSERT_EQ(TVKwritetunelog(m, 0, path.c_str()), 0);
  EXPECT_EQ(slurp(path), first);
  std::remove(path.c_str());
  // A change of the model drops its results.
  ASSERT_EQ(TVKsetdblattrelement(m, "UB", 0, 2), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  ASSERT_EQ(TVKgetintattr(m, "TuneResultCount", &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(TVKgettuneresult(m, 0), TVK_ERROR_DATA_NOT_AVAILABLE);
}

// Two models are tuned together: every set runs on both, both get the
// results, and the sets are the same for both.
TEST_F(TuneEnv, TwoModelsTogether) {
  TVKmodel *a = lp(SMALL_MIP);
  TVKmodel *b = lp("Minimize\n x + 2 y + 3 z\nSubject To\n c1: x + y + z >= 2\n c2: x - y >= -1\nBounds\n x <= 4\n"
                   " y <= 4\n z <= 4\nGenerals\n x y z\nEnd\n");
  ASSERT_TRUE(a && b);
  ASSERT_EQ(TVKsetdblparam(env, "TuneTimeLimit", 1), 0);
  TVKmodel *both[2] = {a, b};
  ASSERT_EQ(TVKtunemodels(env, 2, both), 0);
  EXPECT_NE(log.find("Solving models using baseline parameter set"), std::string::npos);
  EXPECT_NE(log.find(" 1 model_001 "), std::string::npos) << log;  // one table row per model
  int ka = 0, kb = 0;
  ASSERT_EQ(TVKgetintattr(a, "TuneResultCount", &ka), 0);
  ASSERT_EQ(TVKgetintattr(b, "TuneResultCount", &kb), 0);
  EXPECT_GE(ka, 1);
  EXPECT_EQ(ka, kb);
  std::string fa = tmpfile("tunea") + ".prm", fb = tmpfile("tuneb") + ".prm";
  for (int i = 0; i < ka; i++) {
    ASSERT_EQ(TVKwritetuneparamset(a, fa.c_str(), i), 0);
    ASSERT_EQ(TVKwritetuneparamset(b, fb.c_str(), i), 0);
    EXPECT_EQ(slurp(fa), slurp(fb)) << i;
  }
  std::remove(fa.c_str());
  std::remove(fb.c_str());
  // With TuneOutput 0 tuning prints nothing of its own.
  log.clear();
  ASSERT_EQ(TVKsetintparam(env, "TuneOutput", 0), 0);
  ASSERT_EQ(TVKtunemodels(env, 2, both), 0);
  EXPECT_EQ(log.find("Start tuning."), std::string::npos);
  EXPECT_EQ(log.find("Testing candidate"), std::string::npos);
  ASSERT_EQ(TVKgetintattr(a, "TuneResultCount", &ka), 0);
  EXPECT_GE(ka, 1);
}

// The rules of the search that show in which sets it tries.
TEST_F(TuneEnv, SearchRules) {
  TVKmodel *m = read(datafile("netlib/afiro.mps.gz"));
  ASSERT_TRUE(m);
  TVKenv *e = menv(m);
  // A continuous model is measured by run time whatever is asked; a
  // reached target time ends tuning after the baseline.
  ASSERT_EQ(TVKsetintparam(e, "TuneCriterion", 2), 0);
  ASSERT_EQ(TVKsetdblparam(e, "TuneTargetTime", 1000), 0);
  ASSERT_EQ(TVKtunemodel(m), 0);
  EXPECT_NE(log.find("Warning: tuning criterion ignored for continuous model"), std::string::npos);
  EXPECT_EQ(candidatesettings(log).size(), 1u) << log;
  EXPECT_NE(log.find("Unable to improve on baseline parameter set."), std::string::npos);

  // A set equal to an ignore setting is never run, and the method sets
  // move on to the next method.
  log.clear();
  ASSERT_EQ(TVKresetparams(e), 0);
  ASSERT_EQ(TVKsetintparam(e, "Threads", 1), 0);
  ASSERT_EQ(TVKsetdblparam(e, "TuneTargetTime", 0), 0);
  ASSERT_EQ(TVKsetdblparam(e, "TuneTimeLimit", 1), 0);
  std::string ignore = tmpfile("tuneignore") + ".prm";
  std::ofstream(ignore) << "PARAMETERSET\nMethod 2\nPARAMETERSET\nMethod 2\nPARAMETERSET\nMethod 1\nThreads 4\n";
  ASSERT_EQ(TVKreadtuneignoresettings(e, ignore.c_str()), 0);
  std::remove(ignore.c_str());
  ASSERT_EQ(TVKtunemodel(m), 0);
  EXPECT_NE(log.find("In total 1 parameter set is ignored (1 redundant, 1 duplicate)."), std::string::npos) << log;
  std::vector<std::string> sets = candidatesettings(log);
  ASSERT_GE(sets.size(), 4u);
  EXPECT_EQ(sets[1], "\tMethod 1");
  EXPECT_EQ(sets[2], "\tMethod 0");
  for (const std::string &set : sets) EXPECT_NE(set, "\tMethod 2");
}

// Tune base settings come first: the baseline is base setting 0, then
// base setting 1, then the defaults; a MIP whose runs all solve is
// measured by run time from then on.
TEST_F(TuneEnv, BaseSettingsComeFirst) {
  TVKmodel *m = lp(SMALL_MIP);
  ASSERT_TRUE(m);
  TVKenv *e = menv(m);
  std::string base = tmpfile("tunebase") + ".prm";
  std::ofstream(base) << "PARAMETERSET\nPresolve 0\nPARAMETERSET\nCuts 0\n";
  ASSERT_EQ(TVKreadtunebasesettings(e, base.c_str()), 0);
  std::remove(base.c_str());
  ASSERT_EQ(TVKsetdblparam(e, "TuneTargetTime", 0), 0);
  ASSERT_EQ(TVKsetdblparam(e, "TuneTimeLimit", 1), 0);
  ASSERT_EQ(TVKtunemodel(m), 0);
  std::vector<std::string> sets = candidatesettings(log);
  ASSERT_GE(sets.size(), 3u) << log;
  EXPECT_EQ(sets[0], "\tPresolve 0");
  EXPECT_EQ(sets[1], "\tCuts 0");
  EXPECT_EQ(sets[2], "");  // only the fixed Threads
  EXPECT_NE(log.find("Begin tuning (baseline mean runtime "), std::string::npos) << log;
  // The baseline is result 0: its setting comes back.
  ASSERT_EQ(TVKgettuneresult(m, 0), 0);
  EXPECT_EQ(ival(m, "Presolve"), 0);
  EXPECT_EQ(ival(m, "Cuts"), -1);
}

// A model whose solve fails ends the run with that error; the caller's
// parameters stay as they were.
TEST_F(TuneEnv, FailingModelEndsTheRun) {
  TVKmodel *m = lp("Minimize\n [ x ^ 2 - 4 x * y + y ^ 2 ] / 2\nSubject To\n c: x + y >= 1\nBounds\n x <= 5\n"
                   " y <= 5\nEnd\n");
  ASSERT_TRUE(m);
  TVKenv *e = menv(m);
  ASSERT_EQ(TVKsetintparam(e, "NonConvex", 0), 0);
  ASSERT_EQ(TVKsetintparam(e, "Presolve", 1), 0);
  int rc = TVKtunemodel(m);
  EXPECT_EQ(rc, TVK_ERROR_Q_NOT_PSD);
  EXPECT_EQ(ival(m, "Presolve"), 1);
  EXPECT_EQ(ival(m, "NonConvex"), 0);
  int count = -1;
  EXPECT_EQ(TVKgetintattr(m, "TuneResultCount", &count), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(TVKgettuneresult(m, 0), TVK_ERROR_DATA_NOT_AVAILABLE);
}

// A termination request from the host's callback ends tuning with the best
// set found so far. The request comes once the second candidate set is
// being tested, so that the baseline has its result however fast the
// machine polls.
struct Stopper {
  const std::string *log = nullptr;
  bool stopped = false;
};
int stopafter(TVKmodel *model, void *, int where, void *usrdata) {
  auto *s = static_cast<Stopper *>(usrdata);
  if (where == TVK_CB_POLLING && !s->stopped &&
      s->log->find("Testing candidate parameter set 2...") != std::string::npos) {
    s->stopped = true;
    TVKterminate(model);
  }
  return 0;
}

TEST_F(TuneEnv, InterruptEndsWithTheBestSoFar) {
  TVKmodel *m = read(datafile("mip/bppc8-02.mps.gz"));
  ASSERT_TRUE(m);
  TVKenv *e = menv(m);
  Stopper s;
  s.log = &log;
  ASSERT_EQ(TVKsetcallbackfunc(m, stopafter, &s), 0);
  ASSERT_EQ(TVKsetdblparam(e, "TuneTimeLimit", 60), 0);
  ASSERT_EQ(TVKtunemodel(m), 0);
  EXPECT_TRUE(s.stopped);
  EXPECT_NE(log.find("Tuning Interrupted"), std::string::npos) << log;
  int count = 0;
  ASSERT_EQ(TVKgetintattr(m, "TuneResultCount", &count), 0);
  EXPECT_GE(count, 1);
}

}  // namespace
