// The command-line host: argument handling, one-line errors on stderr and
// its exit statuses, the library's log on stdout and the result file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the torvek_cl program as a child process and judges it from outside, by its exit status,
// its two output streams and the files it writes. The fixture gives a test its own temporary
// folder and removes it afterwards; its run method builds a shell command, sends both streams to
// files there and returns their text in an Outcome. Models are written as text by the tests or
// taken from the examples folder and the shared Netlib data, and a missing Netlib file skips the
// test. Objective values are parsed from the log or solution file and compared with known optima.
struct Outcome {
  int status = -1;
  std::string out, err;
  int lines(const std::string &text) const {
    int n = 0;
    std::istringstream in(text);
    // A last line without a newline still counts: "a\nb" gives 2, and an empty text gives 0.
    for (std::string l; std::getline(in, l);) n++;
    return n;
  }
};

std::string slurp(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  // A file that cannot be opened yields an empty string, not an error, so callers see a missing
  // file as empty text.
  ss << in.rdbuf();
  return ss.str();
}

struct TorvekCl : ::testing::Test {
  std::string dir;
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tvkclXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", dir.c_str());
  }
  // Runs torvek_cl in the test's folder, so that no settings file of the
  // caller's folder is read.
  Outcome run(const std::vector<std::string> &args) {
    std::string cmd = "cd '" + dir + "' && '" TVK_CL_PATH "'";
    // Single quotes keep the shell from splitting or expanding an argument, so paths with spaces
    // pass whole. An argument must not contain a single quote itself.
    for (const auto &a : args) cmd += " '" + a + "'";
    cmd += " >'" + dir + "/out' 2>'" + dir + "/err'";
    Outcome r;
    int rc = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code, so the code has to be extracted. If
    // the shell did not end normally the status becomes -1, which matches neither 0 nor 1 as the
    // tests expect.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    // Both files are read at once because the next run in this folder overwrites them.
    r.out = slurp(dir + "/out");
    r.err = slurp(dir + "/err");
    return r;
  }
  // A two-variable MIP: it stops at the time limit 0 before any search.
  std::string mipfile() {
    std::string path = dir + "/small.mps";
    std::ofstream f(path);
    // The two MARKER lines enclose x and make it integer; y stands after them and stays
    // continuous.
    f << "NAME SMALL\nROWS\n N obj\n L c0\nCOLUMNS\n    M1 'MARKER' 'INTORG'\n    x obj 1 c0 1\n"
         "    M2 'MARKER' 'INTEND'\n    y obj 2 c0 1\nRHS\n    RHS c0 4\nBOUNDS\n UP BND x 3\n UP BND y 3\nENDATA\n";
    return path;
  }
};

TEST_F(TorvekCl, HelpAndVersion) {
  Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // text begins with this line.
  EXPECT_EQ(help.out.rfind("Usage: torvek_cl [--help] [--version] [Param=value ...] MODELFILE\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("Torvek Optimizer version 13.0.3 build ", 0), 0u) << version.out;
  EXPECT_EQ(version.lines(version.out), 1);
}

TEST_F(TorvekCl, BadArgumentsFailWithOneLine) {
  struct Case {
    std::vector<std::string> args;
    const char *text;  // part of the stderr line
  } cases[] = {
      {{}, "Usage: torvek_cl"},
      {{"NoSuchParameter=1", "model.mps"}, "Unknown parameter"},
      {{"TimeLimit=-1", "model.mps"}, "TimeLimit"},
      {{"Threads=many", "model.mps"}, "Threads"},
      {{"=5", "model.mps"}, "invalid parameter setting"},
      {{"TimeLimit", "model.mps"}, "expected Param=value"},
      {{"TimeLimit=1"}, "no model file given"},
      {{"missing.mps"}, "missing.mps"},
      {{"TimeLimit=1", "missing.mps.gz"}, "missing.mps.gz"},
  };
  // No model.mps exists in the folder, so the cases that name it also fix which error is told: a
  // complaint about the absent file would not contain "Threads" or "Unknown parameter".
  for (const Case &c : cases) {
    std::string shown;
    for (const auto &a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    // The error itself is one line (a usage line may follow it).
    std::string first = r.err.substr(0, r.err.find('\n'));
    EXPECT_NE(first, "");
    EXPECT_LE(r.lines(r.err), 2) << r.err;
  }
}

TEST_F(TorvekCl, SolvesAModelFileAndWritesTheResultFile) {
  std::string model = mipfile();
  // The .mps ending asks for the model itself, as the check for "ROWS" below shows, so there is
  // something to write although the run stops before any search.
  std::string result = dir + "/result.mps";
  Outcome r = run({"TimeLimit=0", "ResultFile=" + result, model});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Set parameter TimeLimit to value 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Optimize a model with 1 rows, 2 columns and 2 nonzeros (Min)\n"), std::string::npos);
  EXPECT_NE(r.out.find("Time limit reached\n"), std::string::npos);
  EXPECT_NE(r.out.find("Wrote requested result file '" + result + "'\n"), std::string::npos);
  std::string written = slurp(result);
  EXPECT_NE(written.find("ROWS"), std::string::npos);

  // A result file that cannot be written is an error of the run, told as
  // such with the library's text, not as a failed solve.
  std::string nowhere = dir + "/no/such/dir/result.mps";
  Outcome bad = run({"TimeLimit=0", "ResultFile=" + nowhere, model});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "torvek_cl: result file '" + nowhere + "' could not be written: error 10013: Unable to write "
                     "to file '" + nowhere + "'\n");
  // The solve ended just as in the first run; only the failed write turns the exit status from 0
  // to 1.
  EXPECT_NE(bad.out.find("Time limit reached\n"), std::string::npos);
  EXPECT_NE(bad.out.find("Warning: unable to write requested result file '" + nowhere + "'\n"), std::string::npos);
}

TEST_F(TorvekCl, FailedSolveIsNotBlamedOnTheResultFile) {
  // A non-convex quadratic objective, which NonConvex=0 refuses.
  std::string path = dir + "/nonconvex.mps";
  // QUADOBJ entries are taken with a factor of one half, so -2 on x, x gives the objective x -
  // x^2, which is concave and not convex to minimize. The temporary stream closes at the end of
  // this statement, so the file is complete before the run.
  std::ofstream(path) << "NAME NC\nROWS\n N obj\n L c\nCOLUMNS\n    x obj 1 c 1\nRHS\n    rhs c 1\n"
                         "BOUNDS\n UP bnd x 1\nQUADOBJ\n    x x -2\nENDATA\n";
  std::string result = dir + "/result.sol";
  Outcome r = run({"NonConvex=0", "ResultFile=" + result, path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("torvek_cl: optimization failed: error ", 0), 0u) << r.err;
  EXPECT_EQ(r.lines(r.err), 1);
  EXPECT_FALSE(std::filesystem::exists(result));
}

// The shared data beside the source tree, or beside the folder of work
// trees the source tree stands in.
std::string netlibfile(const char *name) {
  for (const char *rel : {"/netlib/", "/../../../shared/data/netlib/"}) {
    std::string f = std::filesystem::path(std::string(TVK_SHARED_DATA) + rel + name).lexically_normal().string();
    // The test is for read permission, not mere existence; when neither place has a readable file
    // the empty result tells the caller to skip.
    if (access(f.c_str(), R_OK) == 0) return f;
  }
  return "";
}

// The value of the log's "Optimal objective" line; NaN without one.
double optimum(const std::string &out) {
  size_t at = out.find("Optimal objective ");
  // NaN stays in place when the label is missing or no number follows it. EXPECT_NEAR then fails,
  // since no comparison with NaN holds.
  double v = std::nan("");
  if (at != std::string::npos) std::sscanf(out.c_str() + at, "Optimal objective %lf", &v);
  return v;
}

TEST_F(TorvekCl, SolvesTheExampleToItsOptimum) {
  Outcome r = run({std::string(TVK_EXAMPLES) + "/bakery.mps"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("Optimize a model with 3 rows, 3 columns and 8 nonzeros (Max)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nSolved in "), std::string::npos) << r.out;
  // 40 batches of bread, 8 of cake and 16 of muffins earn 4 40 + 6 8 + 5 16.
  EXPECT_NEAR(optimum(r.out), 288.0, 1e-9) << r.out;
}

TEST_F(TorvekCl, SolvesCompressedNetlibFilesAndWritesTheResultFile) {
  struct Case {
    const char *file, *size;
    double optimum;  // published
  } cases[] = {
      {"afiro.mps.gz", "AFIRO: 27 rows, 32 columns, 83 nonzeros\n", -464.753142857},
      {"sc50a.mps.gz", "SC50A: 50 rows, 48 columns, 130 nonzeros\n", -64.5750770586},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    std::string f = netlibfile(c.file);
    // The skip returns from the whole test, so files later in the table are not tried either.
    if (f.empty()) GTEST_SKIP() << "no " << c.file;
    std::string result = dir + "/result.lp";
    Outcome r = run({"Threads=1", "ResultFile=" + result, f});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(c.size), std::string::npos) << r.out;
    // The tolerance is relative, about 4.6e-4 for an optimum of -464.75. Without fabs it would be
    // negative for these optima and no value could pass.
    EXPECT_NEAR(optimum(r.out), c.optimum, 1e-6 * std::fabs(c.optimum)) << r.out;
    EXPECT_NE(r.out.find("Wrote requested result file '" + result + "'\n"), std::string::npos) << r.out;
    std::string written = slurp(result);
    EXPECT_NE(written.find("Minimize"), std::string::npos) << written.substr(0, 200);
    // Removed so that the next case cannot pass on the file this one left behind.
    std::remove(result.c_str());
  }
}

TEST_F(TorvekCl, ALimitedSolveStillExitsWithZero) {
  // Stopping at a limit counts as a regular end of the run, unlike a solve refused with an error,
  // which exits with 1.
  Outcome r = run({"IterationLimit=0", std::string(TVK_EXAMPLES) + "/bakery.mps"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Iteration limit reached\n"), std::string::npos) << r.out;
}

}  // namespace

namespace {

TEST_F(TorvekCl, BothSimplexMethodsSolveNetlibFilesAndTheExample) {
  struct Case {
    const char *file;  // a Netlib file, or null for the example
    double optimum;    // published, or hand-solved for the example
  } cases[] = {
      {nullptr, 288.0},
      {"afiro.mps.gz", -464.753142857},
      {"sc50a.mps.gz", -64.5750770586},
      {"adlittle.mps.gz", 225494.963162},
  };
  // The methods are kept as text because they are pasted both into the argument and into the log
  // line expected back.
  for (const char *method : {"0", "1"}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << "Method " << method << ", " << (c.file ? c.file : "example"));
      std::string f = c.file ? netlibfile(c.file) : std::string(TVK_EXAMPLES) + "/bakery.mps";
      // f can be empty only when c.file is not null, so printing c.file here is valid.
      if (f.empty()) GTEST_SKIP() << "no " << c.file;
      std::string result = dir + "/result.sol";
      Outcome r = run({std::string("Method=") + method, "ResultFile=" + result, f});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_NE(r.out.find(std::string("Set parameter Method to value ") + method + "\n"), std::string::npos);
      EXPECT_NE(r.out.find("\nSolved in "), std::string::npos) << r.out;
      EXPECT_NEAR(optimum(r.out), c.optimum, 1e-6 * std::fabs(c.optimum)) << r.out;
      EXPECT_NE(r.out.find("Wrote requested result file '" + result + "'\n"), std::string::npos) << r.out;
      // The solution file states the objective value it holds.
      std::string written = slurp(result);
      double value = std::nan("");
      size_t at = written.find("# Objective value = ");
      // Fatal, because the next line adds this position to a pointer, and npos would lead far
      // outside the text.
      ASSERT_NE(at, std::string::npos) << written.substr(0, 200);
      std::sscanf(written.c_str() + at, "# Objective value = %lf", &value);
      EXPECT_NEAR(value, c.optimum, 1e-6 * std::fabs(c.optimum));
      std::remove(result.c_str());
    }
  }
}

TEST_F(TorvekCl, AFailedSolveExitsWithOneAndTheLibrarysError) {
  // A non-convex objective with NonConvex 0 is refused by the solve.
  std::string model = dir + "/nonconvex.lp";
  {
    // The inner block ends the stream's life, which flushes and closes the file before the program
    // reads it.
    std::ofstream f(model);
    f << "Minimize\n obj: y + [ - x ^ 2 ] / 2\nSubject To\n c0: x + y <= 1\nBounds\n x <= 1\nEnd\n";
  }
  Outcome r = run({"NonConvex=0", model});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("error 10020"), std::string::npos) << r.err;
  EXPECT_EQ(r.lines(r.err), 1) << r.err;
  // The log ran up to the failure.
  EXPECT_NE(r.out.find("Optimize a model with 1 rows, 2 columns and 2 nonzeros (Min)\n"), std::string::npos) << r.out;
}

// max 5x + 4y, 6x + 4y <= 24, x + 2y <= 6, x, y integer: the relaxation's
// optimum (3, 1.5) gives 21, the integer optimum is (4, 0) with 20.
TEST_F(TorvekCl, SolvesAMipFileAndWritesItsResults) {
  std::string model = dir + "/wyndor.lp";
  {
    std::ofstream f(model);
    f << "Maximize\n obj: 5 x + 4 y\nSubject To\n c0: 6 x + 4 y <= 24\n c1: x + 2 y <= 6\nGenerals\n x y\nEnd\n";
  }
  std::string json = dir + "/result.json", sol = dir + "/result.sol";
  // The same model is solved once for each file ending. The two names differ, so both files are
  // still there to be read after the loop.
  for (const std::string &result : {json, sol}) {
    Outcome r = run({"ResultFile=" + result, model});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("Optimal solution found (tolerance "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Best objective 2.000000000000e+01"), std::string::npos) << r.out;
  }
  std::string doc = slurp(json);
  EXPECT_EQ(doc.rfind("{ \"SolutionInfo\": { \"Status\": 2, ", 0), 0u) << doc;
  EXPECT_NE(doc.find("\"ObjVal\": 20"), std::string::npos) << doc;
  EXPECT_NE(doc.find("\"ObjBound\": "), std::string::npos) << doc;
  EXPECT_NE(doc.find("\"NodeCount\": "), std::string::npos) << doc;
  std::string values = slurp(sol);
  EXPECT_NE(values.find("x 4"), std::string::npos) << values;
  EXPECT_NE(values.find("y 0"), std::string::npos) << values;
}

}  // namespace
