// Data files of solved LPs: the basis of an optimal solve warm-starts a
// fresh copy of the model into an optimal re-solve without iterations (the
// tiny LP and Netlib files), the scaling of a solve is adopted by the next
// one, the solution file holds the solve's values and reads back as a
// start, and ResultFile writes each kind of data file after the solve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "datafiles.h"
#include "jsoncheck.h"
#include "torvek_c.h"

using namespace tvktest;

namespace {

// maximise x + 2y subject to r0: x + y <= 4, r1: x - y >= -1, 0 <= x, y <= 10.
// Optimum 6.5 at x = 1.5, y = 2.5 (both rows tight).
TVKmodel *tinylp(TVKenv *env) {
  double obj[] = {1, 2}, lb[] = {0, 0}, ub[] = {10, 10}, rhs[] = {4, -1}, val[] = {1, 1, 1, -1};
  int beg[] = {0, 2}, len[] = {2, 2}, ind[] = {0, 1, 0, 1};
  char sense[] = {'<', '>'};
  const char *vn[] = {"x", "y"}, *cn[] = {"r0", "r1"};
  TVKmodel *m = nullptr;
  EXPECT_EQ(TVKloadmodel(env, &m, "tiny", 2, 2, -1, 0, obj, sense, rhs, beg, len, ind, val, lb, ub, nullptr,
                         const_cast<char **>(vn), const_cast<char **>(cn)),
            0);
  return m;
}

struct SolvedFile : ReaderTest {
  TVKmodel *m = nullptr;
  void SetUp() override {
    ReaderTest::SetUp();
    m = tinylp(h);
    ASSERT_NE(m, nullptr);
  }
  void TearDown() override {
    TVKfreemodel(m);
    ReaderTest::TearDown();
  }
  void optimize(TVKmodel *model) {
    ASSERT_EQ(TVKoptimize(model), 0) << TVKgetmerrormsg(model);
    int status = 0;
    ASSERT_EQ(TVKgetintattr(model, "Status", &status), 0);
    ASSERT_EQ(status, TVK_OPTIMAL);
    double obj = 0;
    ASSERT_EQ(TVKgetdblattr(model, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, 6.5, 1e-9);
  }
  // Each name as ResultFile of a fresh solve: written and logged, and
  // nothing but the requested files left in the folder.
  void resultfiles(const std::vector<std::string> &names) {
    keeplog(m);
    for (const std::string &name : names) {
      SCOPED_TRACE(name);
      std::string p = dir + "/" + name;
      ASSERT_EQ(TVKsetstrparam(TVKgetenv(m), "ResultFile", p.c_str()), 0);
      ASSERT_EQ(TVKreset(m, 0), 0);
      lines.clear();
      optimize(m);
      EXPECT_TRUE(std::filesystem::exists(p));
      EXPECT_NE(log().find("Wrote requested result file '" + p + "'"), std::string::npos) << log();
    }
    size_t files = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, names.size());
  }
  double iterations(TVKmodel *model) {
    double v = -1;
    EXPECT_EQ(TVKgetdblattr(model, "IterCount", &v), 0);
    return v;
  }
};

TEST_F(SolvedFile, TheBasisOfASolveStartsAFreshCopyAtTheOptimum) {
  // The simplex must reach the optimum itself: presolve would solve the
  // tiny LP outright and leave no basis to write.
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "Presolve", 0), 0);
  optimize(m);
  EXPECT_GT(iterations(m), 0);
  std::string p = dir + "/x.bas";
  ASSERT_EQ(TVKwrite(m, p.c_str()), 0) << TVKgetmerrormsg(m);
  EXPECT_EQ(slurp(p), "NAME tiny 2 Variables 2 Constraints\n XL x         r0      \n XL y         r1      \nENDATA\n");
  TVKmodel *fresh = tinylp(h);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(fresh), "Presolve", 0), 0);
  ASSERT_EQ(TVKread(fresh, p.c_str()), 0) << TVKgetmerrormsg(fresh);
  optimize(fresh);
  EXPECT_EQ(iterations(fresh), 0);
  TVKfreemodel(fresh);
}

TEST_F(SolvedFile, NetlibBasesRestartWithoutIterations) {
  struct Case {
    const char *file;
    double optimum;
  } cases[] = {{"afiro.mps.gz", -464.753142857}, {"sc50b.mps.gz", -70.0}, {"adlittle.mps.gz", 225494.963162},
               {"share2b.mps.gz", -415.732240741}};
  std::string netlib = netlibdir();
  if (netlib.empty()) GTEST_SKIP() << "no Netlib files";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    std::string f = netlib + "/" + c.file;
    TVKmodel *a = nullptr, *b = nullptr;
    ASSERT_EQ(TVKreadmodel(h, f.c_str(), &a), 0);
    ASSERT_EQ(TVKreadmodel(h, f.c_str(), &b), 0);
    double tol = 1e-7 * std::max(1.0, std::fabs(c.optimum)), obj = 0;
    ASSERT_EQ(TVKoptimize(a), 0);
    ASSERT_EQ(TVKgetdblattr(a, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, c.optimum, tol);
    EXPECT_GT(iterations(a), 0);
    std::string p = dir + "/n.bas.gz";
    ASSERT_EQ(TVKwrite(a, p.c_str()), 0) << TVKgetmerrormsg(a);
    ASSERT_EQ(TVKread(b, p.c_str()), 0) << TVKgetmerrormsg(b);
    // The basis restarts the model itself: presolve would crush it first.
    ASSERT_EQ(TVKsetintparam(TVKgetenv(b), "Presolve", 0), 0);
    ASSERT_EQ(TVKoptimize(b), 0);
    ASSERT_EQ(TVKgetdblattr(b, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, c.optimum, tol);
    EXPECT_EQ(iterations(b), 0);
    EXPECT_EQ(intattrs(b, "VBasis", 4), intattrs(a, "VBasis", 4));
    TVKfreemodel(a);
    TVKfreemodel(b);
  }
}

TEST_F(SolvedFile, TheScalingOfASolveIsWrittenAndAdoptedByTheNextOne) {
  optimize(m);
  std::string p = dir + "/a.scl";
  ASSERT_EQ(TVKwrite(m, p.c_str()), 0) << TVKgetmerrormsg(m);
  std::string text = slurp(p);
  EXPECT_EQ(text.substr(0, 18), "OBJECTIVE SCALING\n");
  EXPECT_NE(text.find("COLUMN SCALING\n x "), std::string::npos) << text;
  // A fresh copy solves with the same factors to the same optimum.
  TVKmodel *fresh = tinylp(h);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(fresh), "Presolve", 0), 0);
  ASSERT_EQ(TVKread(fresh, p.c_str()), 0) << TVKgetmerrormsg(fresh);
  optimize(fresh);
  std::string q = dir + "/b.scl";
  ASSERT_EQ(TVKwrite(fresh, q.c_str()), 0);
  EXPECT_EQ(slurp(q), text);
  TVKfreemodel(fresh);
}

TEST_F(SolvedFile, TheSolutionFileOfASolveHoldsItsValuesAndReadsBackAsTheStart) {
  optimize(m);
  std::vector<double> x = dblattrs(m, "X", 2);
  EXPECT_NEAR(x[0], 1.5, 1e-9);
  EXPECT_NEAR(x[1], 2.5, 1e-9);
  std::string p = dir + "/x.sol";
  ASSERT_EQ(TVKwrite(m, p.c_str()), 0) << TVKgetmerrormsg(m);
  // The two comment lines, then one "name value" line per variable whose
  // text reads back to the very double of the solve.
  std::istringstream in(slurp(p));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "# Solution for model tiny");
  std::getline(in, line);
  ASSERT_EQ(line.substr(0, 20), "# Objective value = ");
  double obj = 0;
  ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &obj), 0);
  EXPECT_EQ(std::strtod(line.c_str() + 20, nullptr), obj) << line;
  for (const char *name : {"x ", "y "}) {
    ASSERT_TRUE(std::getline(in, line));
    ASSERT_EQ(line.substr(0, 2), name);
    EXPECT_EQ(std::strtod(line.c_str() + 2, nullptr), x[name[0] - 'x']) << line;
  }
  EXPECT_FALSE(std::getline(in, line)) << line;
  // A fresh copy takes the values as its start.
  TVKmodel *fresh = tinylp(h);
  ASSERT_EQ(TVKread(fresh, p.c_str()), 0) << TVKgetmerrormsg(fresh);
  EXPECT_EQ(dblattrs(fresh, "Start", 2), x);
  TVKfreemodel(fresh);
}

TEST_F(SolvedFile, ResultFileWritesEachDataFileAfterTheSolve) {
  ASSERT_EQ(TVKsetdblattrelement(m, "VarHintVal", 1, 2.5), 0);
  resultfiles({"r.bas", "r.sum", "r.scl", "r.nrm", "r.attr", "r.hnt", "r.bas.gz", "r.attr.xz", "r.scl.bz2"});
  EXPECT_EQ(slurp(dir + "/r.sum").substr(0, 31), "STATUS=2\nSOLCOUNT=1\nOBJVAL=6.5\n");
  std::string attr = slurp(dir + "/r.attr");
  EXPECT_NE(attr.find("SECTION BASIS\nNAME tiny 2 Variables 2 Constraints\n"), std::string::npos) << attr;
  EXPECT_EQ(slurp(dir + "/r.hnt"), "# MIP variable hints\ny 2.5 0\n");
  EXPECT_EQ(gzslurp(dir + "/r.bas.gz"), slurp(dir + "/r.bas"));
  // The norm file holds the optimal basis with its header positions.
  std::string nrm = slurp(dir + "/r.nrm");
  EXPECT_EQ(nrm.substr(0, 16), "ROW BASIS NORMS\n");
  TVKmodel *fresh = tinylp(h);
  ASSERT_EQ(TVKread(fresh, (dir + "/r.nrm").c_str()), 0) << TVKgetmerrormsg(fresh);
  EXPECT_EQ(intattrs(fresh, "VBasis", 2), (std::vector<int>{0, 0}));
  EXPECT_EQ(intattrs(fresh, "CBasis", 2), (std::vector<int>{-1, -1}));
  TVKfreemodel(fresh);
  // Compressed files read back as their plain twins do.
  fresh = tinylp(h);
  ASSERT_EQ(TVKread(fresh, (dir + "/r.attr.xz").c_str()), 0) << TVKgetmerrormsg(fresh);
  EXPECT_EQ(intattrs(fresh, "VBasis", 2), intattrs(m, "VBasis", 2));
  EXPECT_EQ(intattrs(fresh, "CBasis", 2), intattrs(m, "CBasis", 2));
  ASSERT_EQ(TVKread(fresh, (dir + "/r.scl.bz2").c_str()), 0) << TVKgetmerrormsg(fresh);
  optimize(fresh);
  EXPECT_EQ(iterations(fresh), 0);
  TVKfreemodel(fresh);
}

TEST_F(SolvedFile, ResultFileWritesTheSolutionAndJsonFilesOfTheSolve) {
  optimize(m);
  resultfiles({"r.sol", "r.json", "r.sol.bz2", "r.json.gz"});
  EXPECT_EQ(slurp(dir + "/r.sol").substr(0, 26), "# Solution for model tiny\n");
  TVKmodel *fresh = tinylp(h);
  ASSERT_EQ(TVKread(fresh, (dir + "/r.sol.bz2").c_str()), 0) << TVKgetmerrormsg(fresh);
  EXPECT_EQ(dblattrs(fresh, "Start", 2), dblattrs(m, "X", 2));
  TVKfreemodel(fresh);
  // The JSON file of the last solve is the document of the model now; the
  // plain one of the solve before parses too.
  char *text = nullptr, *loaded = nullptr;
  ASSERT_EQ(TVKgetjsonsolution(m, &text), 0) << TVKgetmerrormsg(m);
  ASSERT_EQ(TVKloadjson(h, (dir + "/r.json.gz").c_str(), &loaded), 0) << TVKgeterrormsg(h);
  EXPECT_EQ(std::string(loaded), std::string(text));
  EXPECT_EQ(std::string(text).substr(0, 33), "{ \"SolutionInfo\": { \"Status\": 2, ");
  EXPECT_GT(jsontokens(text), 0) << text;
  TVKfree(text);
  TVKfree(loaded);
  std::string json = slurp(dir + "/r.json");
  EXPECT_GT(jsontokens(json), 0) << json;
  EXPECT_NE(json.find("\"VarName\": \"y\""), std::string::npos) << json;
}

TEST_F(SolvedFile, AResultFileThatCannotBeWrittenLeavesTheOldOneAndTheResults) {
  // No hints: the hint file fails, the solve's results stay readable.
  keeplog(m);
  std::string p = dir + "/old.hnt";
  {
    std::ofstream(p) << "old\n";
  }
  ASSERT_EQ(TVKsetstrparam(TVKgetenv(m), "ResultFile", p.c_str()), 0);
  EXPECT_EQ(TVKoptimize(m), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_STREQ(TVKgetmerrormsg(m), "No MIP hints available");
  EXPECT_NE(log().find("Warning: unable to write requested result file '" + p + "'\n"), std::string::npos) << log();
  EXPECT_EQ(slurp(p), "old\n");
  double obj = 0;
  ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, 6.5, 1e-9);
}

}  // namespace
