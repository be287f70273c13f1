// MIP start (".mst") and branch priority (".ord") files through the public
// calls: round trips on a public set-cover model, plain and compressed; the
// discrete part of a solution; the refusals of the line reader; the
// warnings for values and names that are skipped; and writing with nothing
// to write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "torvek_c.h"

namespace {

constexpr double U = 1e101;  // no start value
const char *const SCP = TVK_SHARED_DATA "/mip/scp_e40_s60_sd137_sparse.mps.gz";

struct StartFiles : ::testing::Test {
  TVKenv *env = nullptr;
  std::string log;
  std::vector<std::string> made;

  static int logcb(char *msg, void *data) {
    static_cast<std::string *>(data)->append(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    ASSERT_EQ(TVKsetlogcallbackfuncenv(env, logcb, &log), 0);
  }
  void TearDown() override {
    for (const std::string &p : made) std::remove(p.c_str());
    TVKfreeenv(env);
  }
  // A temporary file name of this process, removed at the end.
  std::string path(const std::string &stem, const std::string &ext) {
    std::string p = "/tmp/tvk_startfile_" + std::to_string(getpid()) + "_" + stem + ext;
    made.push_back(p);
    return p;
  }
  std::string file(const std::string &stem, const std::string &ext, const std::string &text) {
    std::string p = path(stem, ext);
    std::ofstream(p) << text;
    return p;
  }
  TVKmodel *scp() {
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKreadmodel(env, SCP, &m), 0) << TVKgeterrormsg(env);
    return m;
  }
  bool has(const std::string &text) const { return log.find(text) != std::string::npos; }
};

std::vector<int> priorities(TVKmodel *m, int n) {
  std::vector<int> v(static_cast<size_t>(n), -7);
  EXPECT_EQ(TVKgetintattrarray(m, "BranchPriority", 0, n, v.data()), 0);
  return v;
}

std::vector<double> starts(TVKmodel *m, int n) {
  std::vector<double> v(static_cast<size_t>(n), -7);
  EXPECT_EQ(TVKgetdblattrarray(m, "Start", 0, n, v.data()), 0);
  return v;
}

std::vector<std::string> lines(const std::string &p) {
  std::ifstream in(p);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

bool exists(const std::string &p) { return access(p.c_str(), F_OK) == 0; }

// The priorities written from one copy of the model come back in another,
// the zero ones as 0, through a plain and a gzip file.
TEST_F(StartFiles, PrioritiesRoundTripPlainAndCompressed) {
  TVKmodel *a = scp();
  const int n = 60;
  std::vector<int> pri(n);
  for (int j = 0; j < n; j++) pri[j] = j % 4 == 0 ? 0 : (j % 7) - 3;
  ASSERT_EQ(TVKsetintattrarray(a, "BranchPriority", 0, n, pri.data()), 0);
  ASSERT_EQ(TVKupdatemodel(a), 0);
  int nonzero = 0;
  for (int v : pri) nonzero += v != 0;
  for (const char *ext : {".ord", ".ord.gz"}) {
    SCOPED_TRACE(ext);
    std::string p = path("prio", ext);
    ASSERT_EQ(TVKwrite(a, p.c_str()), 0) << TVKgeterrormsg(env);
    if (std::string(ext) == ".ord") {
      std::vector<std::string> l = lines(p);
      ASSERT_EQ(static_cast<int>(l.size()), nonzero + 1);
      EXPECT_EQ(l[0], "# MIP branch priorities");
      EXPECT_EQ(l[1], "x_1 -2");  // variable order, zeros left out
    }
    TVKmodel *b = scp();
    // Whatever b held before goes: the file replaces every priority.
    std::vector<int> old(n, 9);
    ASSERT_EQ(TVKsetintattrarray(b, "BranchPriority", 0, n, old.data()), 0);
    ASSERT_EQ(TVKupdatemodel(b), 0);
    ASSERT_EQ(TVKread(b, p.c_str()), 0) << TVKgeterrormsg(env);
    EXPECT_EQ(priorities(b, n), pri);
    TVKfreemodel(b);
  }
  TVKfreemodel(a);
}

// A partial start keeps its unset entries unset; after a solve the file
// holds the solution, which reads back as the start of a fresh copy.
TEST_F(StartFiles, StartsRoundTripPlainAndCompressed) {
  TVKmodel *a = scp();
  const int n = 60;
  std::vector<double> s(n, U);
  for (int j = 0; j < n; j += 3) s[j] = j % 2;
  s[1] = 0.125;  // not integral: written exactly as given
  ASSERT_EQ(TVKsetdblattrarray(a, "Start", 0, n, s.data()), 0);
  ASSERT_EQ(TVKupdatemodel(a), 0);
  for (const char *ext : {".mst", ".mst.gz"}) {
    SCOPED_TRACE(ext);
    std::string p = path("start", ext);
    ASSERT_EQ(TVKwrite(a, p.c_str()), 0) << TVKgeterrormsg(env);
    TVKmodel *b = scp();
    ASSERT_EQ(TVKread(b, p.c_str()), 0) << TVKgeterrormsg(env);
    EXPECT_EQ(starts(b, n), s);
    TVKfreemodel(b);
  }
  ASSERT_EQ(TVKoptimize(a), 0);
  std::vector<double> x(n);
  ASSERT_EQ(TVKgetdblattrarray(a, "X", 0, n, x.data()), 0);
  std::string p = path("solved", ".mst.gz");
  ASSERT_EQ(TVKwrite(a, p.c_str()), 0) << TVKgeterrormsg(env);
  TVKmodel *b = scp();
  ASSERT_EQ(TVKread(b, p.c_str()), 0) << TVKgeterrormsg(env);
  EXPECT_EQ(starts(b, n), x);
  // The solution is a start of objective 117, the optimum.
  ASSERT_EQ(TVKoptimize(b), 0);
  EXPECT_TRUE(has("Loaded user MIP start with objective 117\n")) << log;
  TVKfreemodel(b);
  TVKfreemodel(a);
}

// min -x0 - 2 x1 - 3 y0 - y1 with x binary, y continuous in [0, 1], an SOS1
// on {y0, y1} and x0 + x1 + y0 + y1 <= 2.5. The optimum has y0 = 1, y1 = 0,
// x1 = 1 and x0 = 0.5 impossible, so x0 = 0 (objective -5). The file of the
// solution holds x0, x1 and the SOS member y1 held at zero, not y0.
TEST_F(StartFiles, SolutionFileHoldsOnlyTheDiscretePart) {
  double obj[] = {-1, -2, -3, -1}, lb[] = {0, 0, 0, 0}, ub[] = {1, 1, 1, 1};
  char vtype[] = "BBCC";
  const char *names[] = {"x0", "x1", "y0", "y1"};
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKnewmodel(env, &m, "sos", 4, obj, lb, ub, vtype, const_cast<char **>(names)), 0);
  int ind[] = {0, 1, 2, 3}, sosbeg[] = {0}, sosind[] = {2, 3}, type[] = {1};
  double val[] = {1, 1, 1, 1}, wt[] = {1, 2};
  ASSERT_EQ(TVKaddconstr(m, 4, ind, val, '<', 2.5, "cap"), 0);
  ASSERT_EQ(TVKaddsos(m, 1, 2, type, sosbeg, sosind, wt), 0);
  ASSERT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(env);
  double z = 0;
  ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &z), 0);
  ASSERT_NEAR(z, -5, 1e-6);
  std::string p = path("sos", ".mst");
  ASSERT_EQ(TVKwrite(m, p.c_str()), 0) << TVKgeterrormsg(env);
  EXPECT_EQ(lines(p), (std::vector<std::string>{"# MIP start", "x0 0", "x1 1", "y1 0"}));
  TVKfreemodel(m);
}

// Nothing to write: no file is made.
TEST_F(StartFiles, WritingWithNothingToWriteFails) {
  TVKmodel *m = scp();
  struct Case {
    const char *ext, *message;
  } cases[] = {{".ord", "No priorities available"}, {".mst", "No MIP starts available"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ext);
    std::string p = path("none", c.ext);
    EXPECT_EQ(TVKwrite(m, p.c_str()), TVK_ERROR_DATA_NOT_AVAILABLE);
    EXPECT_STREQ(TVKgetmerrormsg(m), c.message);
    EXPECT_FALSE(exists(p));
  }
  // A start, but StartNumber selects none.
  std::vector<double> s(60, 1.0);
  ASSERT_EQ(TVKsetdblattrarray(m, "Start", 0, 60, s.data()), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "StartNumber", 3), 0);
  std::string p = path("other", ".mst");
  EXPECT_EQ(TVKwrite(m, p.c_str()), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_STREQ(TVKgetmerrormsg(m), "No MIP start available");
  EXPECT_FALSE(exists(p));
  TVKfreemodel(m);
}

// Lines the reader refuses: each fails the whole read with 10012, and what
// the model held before stays.
TEST_F(StartFiles, MalformedLinesFailTheReadAndApplyNothing) {
  TVKmodel *m = scp();
  const int n = 60;
  std::vector<int> pri(n, 0);
  pri[5] = 4;
  ASSERT_EQ(TVKsetintattrarray(m, "BranchPriority", 0, n, pri.data()), 0);
  std::vector<double> s(n, U);
  s[5] = 1;
  ASSERT_EQ(TVKsetdblattrarray(m, "Start", 0, n, s.data()), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  std::string tokens;
  for (int k = 0; k < 257; k++) tokens += "t ";
  struct Case {
    const char *name;
    std::string body, message;
    bool mstonly;  // a priority file skips a line of blanks
  } cases[] = {
      {"three", "x_0 3 extra\n", "Expected format '%s', found 'x_0 3 extra'", false},
      {"blank", "x_0 3\n   \t\n", "Expected format '%s', found ''", true},
      {"one", "x_0\n", "Expected format '%s', found 'x_0'", false},
      {"five", "a b c d e\n", "Expected format '%s', found 'a b c d ...'", false},
      {"long", "x_0 1\n# " + std::string(20748, 'c') + "\n", "Unable to parse long line (length 20750 > limit 20750)",
       false},
      {"tokens", tokens + "\n", "Unable to parse a line with more than 256 tokens", false},
  };
  struct Kind {
    const char *ext, *format;
  } kinds[] = {{".ord", "[var_name] [integer_value]"}, {".mst", "[var_name] [float_value]"}};
  for (const Kind &k : kinds)
    for (const Case &c : cases) {
      if (c.mstonly && std::string(k.ext) == ".ord") continue;
      SCOPED_TRACE(std::string(c.name) + k.ext);
      std::string p = file(c.name, k.ext, "x_1 2\n" + c.body);
      EXPECT_EQ(TVKread(m, p.c_str()), TVK_ERROR_FILE_READ);
      char want[512];
      std::snprintf(want, sizeof want, c.message.c_str(), k.format);
      EXPECT_EQ(std::string(TVKgetmerrormsg(m)).rfind(want, 0), 0u) << TVKgetmerrormsg(m);
      EXPECT_EQ(priorities(m, n), pri);
      EXPECT_EQ(starts(m, n), s);
    }
  // One character less is still a line.
  std::string p = file("longest", ".ord", "# " + std::string(20746, 'c') + "\nx_1 2\n");
  EXPECT_EQ(TVKread(m, p.c_str()), 0) << TVKgeterrormsg(env);
  EXPECT_EQ(priorities(m, n)[1], 2);
  // A file that is not there.
  for (const char *ext : {".ord", ".mst"}) {
    std::string missing = path("missing", ext);
    EXPECT_EQ(TVKread(m, missing.c_str()), TVK_ERROR_INVALID_ARGUMENT);
  }
  TVKfreemodel(m);
}

// Pairs that cannot be used are skipped with a warning; the others apply,
// comments and empty lines anywhere are ignored.
TEST_F(StartFiles, UnusablePairsAreSkippedWithAWarning) {
  TVKmodel *m = scp();
  const int n = 60;
  std::string ord = file("warn", ".ord", "# MIP branch priorities\nx_1 2.5\n\nx_2 3\n# later\n  \t\ny 7\nx_3 -1\nx_2 5\n");
  ASSERT_EQ(TVKread(m, ord.c_str()), 0) << TVKgeterrormsg(env);
  EXPECT_TRUE(has("Warning: BranchPriority attribute must be integral - ignoring value '2.5' for 'x_1'\n")) << log;
  EXPECT_TRUE(has("Unknown name 'y' for BranchPriority - ignored\n")) << log;
  std::vector<int> want(n, 0);
  want[2] = 5;  // the later line wins
  want[3] = -1;
  EXPECT_EQ(priorities(m, n), want);

  std::string mst = file("warn", ".mst", "# MIP start\nx_1 abc\nz 1\nx_4 1\n");
  ASSERT_EQ(TVKread(m, mst.c_str()), 0) << TVKgeterrormsg(env);
  EXPECT_TRUE(has("Warning: Start attribute must be numerical value - ignoring value 'abc' for 'x_1'\n")) << log;
  EXPECT_TRUE(has("Unknown name 'z' for Start - ignored\n")) << log;
  std::vector<double> s = starts(m, n);
  EXPECT_EQ(s[4], 1);
  EXPECT_EQ(s[1], U);

  // A file of only comments clears the priorities and leaves the start.
  std::string empty = file("empty", ".ord", "# MIP branch priorities\n");
  ASSERT_EQ(TVKread(m, empty.c_str()), 0);
  EXPECT_EQ(priorities(m, n), std::vector<int>(n, 0));
  std::string header = file("empty", ".mst", "# MIP start\n");
  ASSERT_EQ(TVKread(m, header.c_str()), 0);
  EXPECT_EQ(starts(m, n)[4], 1);
  TVKfreemodel(m);
}

// Names a file cannot hold (a blank inside) give way to default names, with
// a warning, and the model keeps its own names.
TEST_F(StartFiles, UnwritableNamesAreReplacedByDefaults) {
  double obj[] = {1, 1}, ub[] = {1, 1};
  char vtype[] = "BB";
  const char *names[] = {"a b", "c"};
  TVKmodel *m = nullptr;
  ASSERT_EQ(TVKnewmodel(env, &m, "names", 2, obj, nullptr, ub, vtype, const_cast<char **>(names)), 0);
  int pri[] = {0, 3};
  double s[] = {1, U};
  ASSERT_EQ(TVKsetintattrarray(m, "BranchPriority", 0, 2, pri), 0);
  ASSERT_EQ(TVKsetdblattrarray(m, "Start", 0, 2, s), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  std::string ord = path("names", ".ord"), mst = path("names", ".mst");
  ASSERT_EQ(TVKwrite(m, ord.c_str()), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKwrite(m, mst.c_str()), 0) << TVKgeterrormsg(env);
  EXPECT_TRUE(has("Warning: default variable names used to write MIP branching priority file\n")) << log;
  EXPECT_TRUE(has("Warning: default variable names used to write MIP start file\n")) << log;
  // Default names: type, index and the column's entry count.
  EXPECT_EQ(lines(ord), (std::vector<std::string>{"# MIP branch priorities", "B1(0) 3"}));
  EXPECT_EQ(lines(mst), (std::vector<std::string>{"# MIP start", "B0(0) 1"}));
  char *name = nullptr;
  ASSERT_EQ(TVKgetstrattrelement(m, "VarName", 0, &name), 0);
  EXPECT_STREQ(name, "a b");
  TVKfreemodel(m);
}

}  // namespace
