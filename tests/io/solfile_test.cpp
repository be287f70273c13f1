// Solution, summary and hint files: the solution file of a result set by
// hand (model name line, number forms, sparse files, default names), its
// reading as a start; the summary lines; hint files written for some
// variables and read back, with the line format errors.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "datafiles.h"
#include "env/env.h"
#include "io/sol.h"
#include "io/solfile.h"
#include "model/model.h"
#include "runtime/gfile.h"
#include "torvek_c.h"

using namespace tvktest;

namespace {

// Tests writing and reading of solution, summary and hint files on a small model with variables x,
// y and z. SolFile::solve stores a fixed result through handsolution, so the expected text does
// not depend on an optimiser run. The tests then compare whole file contents, return codes, error
// messages and log lines. Failure cases also check that an old file or the hints already set
// survive. The last test repeats reads and writes under failing allocations and compares the count
// of live allocations with its starting value.
struct SolFile : DataFileTest {
  void solve() { handsolution(m, {1, 3, -0.0}, {0, 2}, {-2, 0}, {1, 0, 0}, -7); }
};

TEST_F(SolFile, TheFileHoldsTheObjectiveAndEveryValue) {
  solve();
  // z was stored as -0.0, so its line also checks that the sign is dropped.
  EXPECT_EQ(written("x.sol"), "# Solution for model small\n# Objective value = -7\nx 1\ny 3\nz 0\n");
  // -0 reads as 0; values that need more digits keep every bit.
  handsolution(m, {0.1, 1.0 / 3, 3e9}, {0, 0}, {0, 0}, {0, 0, 0}, -1.0 / 3);
  // The three values cover the number forms: 0.1 stays short, 1/3 needs 17 digits in exponent
  // form, and 3e9 is written as a whole number.
  EXPECT_EQ(written("y.sol"), "# Solution for model small\n# Objective value = -3.3333333333333331e-01\nx 0.1\n"
                              "y 3.3333333333333331e-01\nz 3000000000\n");
  // A model without a name has no name line.
  ASSERT_EQ(TVKsetstrattr(m, "ModelName", ""), 0);
  solve();
  EXPECT_EQ(written("z.sol"), "# Objective value = -7\nx 1\ny 3\nz 0\n");
}

TEST_F(SolFile, ASparseFileLeavesOutZeroesMinusZeroIncluded) {
  solve();
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "TORV_PAR_SPARSESOLFILE", 1), 0);
  // Only the line of z goes; the header lines are the same as in the full file.
  EXPECT_EQ(written("s.sol"), "# Solution for model small\n# Objective value = -7\nx 1\ny 3\n");
}

TEST_F(SolFile, RepeatedOrMissingNamesGiveDefaultNames) {
  // Columns 0 and 2 now share the name x. One clash is enough to switch the whole file to default
  // names, so y appears as C1(1) too.
  ASSERT_EQ(TVKsetstrattrelement(m, "VarName", 2, "x"), 0);
  solve();
  EXPECT_EQ(written("d.sol"), "# Solution for model small\n# Objective value = -7\nC0(2) 1\nC1(1) 3\nC2(2) 0\n");
  EXPECT_NE(log().find("Warning: variables 0 and 2 have the same name \"x\"\n"), std::string::npos) << log();
  EXPECT_NE(log().find("Warning: default variable names used to write solution file\n"), std::string::npos);
  // The names are back afterwards.
  char *name = nullptr;
  ASSERT_EQ(TVKgetstrattrelement(m, "VarName", 1, &name), 0);
  EXPECT_STREQ(name, "y");
  // Default names of a model loaded without names are no reason to warn.
  TVKmodel *plain = smalllp(h, false);
  keeplog(plain);
  handsolution(plain, {1, 3, 0}, {0, 2}, {-2, 0}, {1, 0, 0}, -7);
  // The log still holds the warnings of the first write, which would defeat the search for
  // "Warning" below.
  lines.clear();
  ASSERT_EQ(TVKwrite(plain, (dir + "/p.sol").c_str()), 0);
  EXPECT_EQ(slurp(dir + "/p.sol"), "# Solution for model small\n# Objective value = -7\nC0 1\nC1 3\nC2 0\n");
  EXPECT_EQ(log().find("Warning"), std::string::npos) << log();
  TVKfreemodel(plain);
}

TEST_F(SolFile, WithoutASolutionNothingIsWritten) {
  // The file exists beforehand, so the last check shows that the write fails without truncating or
  // replacing it.
  std::string p = file("old\n", "keep.sol");
  EXPECT_EQ(TVKwrite(m, p.c_str()), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(msg(), "No solution available");
  EXPECT_EQ(slurp(p), "old\n");
}

TEST_F(SolFile, ASolutionFileReadsBackAsTheStart) {
  solve();
  // The .gz ending sends the same text through compression on the way out and back in.
  std::string p = dir + "/x.sol.gz";
  ASSERT_EQ(TVKwrite(m, p.c_str()), 0) << msg();
  ASSERT_EQ(TVKread(m, p.c_str()), 0) << msg();
  EXPECT_EQ(dblattrs(m, "Start", 3), (std::vector<double>{1, 3, 0}));
  EXPECT_NE(log().find("Read solution from file"), std::string::npos);
  // A malformed line: the start reader's format message.
  EXPECT_EQ(readtext("# c\nx 1 2\n", "bad.sol"), TVK_ERROR_FILE_READ);
  EXPECT_EQ(msg(), "Expected format '[var_name] [float_value]', found 'x 1 2'");
}

TEST_F(SolFile, IntermediateSolutionFilesAreWrittenWhole) {
  std::string p = dir + "/i.sol";
  double x[] = {2, 0.5, -1};
  // No result has been stored in this test: the values and the objective come from the arguments,
  // and 1.5 is printed as passed.
  ASSERT_EQ(tvk::writesolfileat(model(), p.c_str(), x, 1.5), 0);
  EXPECT_EQ(slurp(p), "# Solution for model small\n# Objective value = 1.5\nx 2\ny 0.5\nz -1\n");
  EXPECT_EQ(tvk::writesolfileat(model(), (dir + "/nodir/i.sol").c_str(), x, 1.5), TVK_ERROR_FILE_WRITE);
}

TEST_F(SolFile, APoolSolutionBodyPutsSolutionNumberBack) {
  // A continuous model has no pool: the body of pool solution 2 fails,
  // the body of solution 0 is the model's own, and SolutionNumber is the
  // host's value after both.
  solve();
  tvk::Env *e = model()->env;
  // The value 3 differs from both solution numbers requested below, so a call that left its own
  // number behind would be noticed.
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "SolutionNumber", 3), 0);
  std::string p = dir + "/pool.sol";
  tvk::GFile *f = tvk::gfileopen(nullptr, model(), p.c_str());
  ASSERT_NE(f, nullptr);
  // The failing call must also add nothing to f, because the final comparison expects a single
  // body in the file.
  EXPECT_EQ(tvk::writesolnumber(model(), f, 2), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(e->SolutionNumber, 3);
  EXPECT_EQ(tvk::writesolnumber(model(), f, 0), 0) << msg();
  EXPECT_EQ(e->SolutionNumber, 3);
  // Closing comes before reading, so that buffered text has reached the file.
  ASSERT_EQ(tvk::gfileclose(e, f), 0);
  EXPECT_EQ(slurp(p), "# Solution for model small\n# Objective value = -7\nx 1\ny 3\nz 0\n");
}

// ---------------------------------------------------------------------------
// Summary files.

TEST_F(SolFile, SummaryLinesFollowTheResult) {
  solve();
  tvk::Model *mm = model();
  // Fixed values replace measured ones. Both are written with two decimals, so 1.234 becomes 1.23
  // and 0.5 becomes 0.50.
  mm->Runtime = 1.234;
  mm->Work = 0.5;
  EXPECT_EQ(written("r.sum"), "STATUS=2\nSOLCOUNT=1\nOBJVAL=-7\nOBJBOUND=-7\nRUNTIME=1.23\nWORK=0.50\nITERCOUNT=0\n"
                              "NODECOUNT=0\n");
}

TEST_F(SolFile, ASummaryThatCannotBeCompletedLeavesTheOldFile) {
  // A model never optimised has no node count: the write fails with that
  // attribute's code, the file that was there stays, and the temporary
  // file the lines went to is gone.
  std::string p = file("old\n", "r.sum");
  double v = 0;
  // The attribute is asked directly first, so the write can be held to the same code.
  int noderc = TVKgetdblattr(m, "NodeCount", &v);
  ASSERT_EQ(noderc, TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(TVKwrite(m, p.c_str()), noderc);
  EXPECT_EQ(slurp(p), "old\n");
  size_t files = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
  // The one file left is r.sum itself; a leftover temporary file would make it two.
  EXPECT_EQ(files, 1u);
}

// ---------------------------------------------------------------------------
// Hint files.

struct HintFile : DataFileTest {};

TEST_F(HintFile, HintsOfSomeVariablesGiveOneLineEach) {
  TVKmodel *big = nullptr;
  // The ten variables have no names, so the files refer to them by default names such as C4.
  ASSERT_EQ(TVKnewmodel(h, &big, "big", 10, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  keeplog(big);
  // Variable 4 gets the value 0, which is still a hint and must get its line, unlike variables
  // with no hint at all.
  int ind[] = {1, 4, 9}, pri[] = {5, 0, -2};
  double val[] = {1.5, 0, -3};
  ASSERT_EQ(TVKsetdblattrlist(big, "VarHintVal", 3, ind, val), 0);
  std::string p = dir + "/h.hnt";
  lines.clear();
  ASSERT_EQ(TVKwrite(big, p.c_str()), 0) << TVKgetmerrormsg(big);
  // Without priorities each line ends in 0, and the log says so. Once they are set, the second
  // write must be free of that warning.
  EXPECT_EQ(slurp(p), "# MIP variable hints\nC1 1.5 0\nC4 0 0\nC9 -3 0\n");
  EXPECT_NE(log().find("Warning: MIP hint values specified with no priorities specified; defaulting to all 0.\n"),
            std::string::npos)
      << log();
  ASSERT_EQ(TVKsetintattrlist(big, "VarHintPri", 3, ind, pri), 0);
  lines.clear();
  ASSERT_EQ(TVKwrite(big, p.c_str()), 0);
  EXPECT_EQ(slurp(p), "# MIP variable hints\nC1 1.5 5\nC4 0 0\nC9 -3 -2\n");
  EXPECT_EQ(log().find("Warning"), std::string::npos);
  // Read into another model of the same variables.
  TVKmodel *other = nullptr;
  ASSERT_EQ(TVKnewmodel(h, &other, "o", 10, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(TVKread(other, p.c_str()), 0) << TVKgetmerrormsg(other);
  std::vector<double> v = dblattrs(other, "VarHintVal", 10);
  EXPECT_EQ(v[1], 1.5);
  EXPECT_EQ(v[9], -3);
  // C0 has no line in the file, so its hint keeps the value 1e101 that marks it as unset.
  EXPECT_EQ(v[0], 1e101);
  EXPECT_EQ(intattrs(other, "VarHintPri", 10)[9], -2);
  TVKfreemodel(other);
  TVKfreemodel(big);
}

TEST_F(HintFile, WithoutHintsNothingIsWritten) {
  std::string p = dir + "/n.hnt";
  EXPECT_EQ(TVKwrite(m, p.c_str()), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(msg(), "No MIP hints available");
  EXPECT_FALSE(std::filesystem::exists(p));
}

TEST_F(HintFile, LinesOfTheWrongShapeFailAndSkippedValuesWarn) {
  // Covers what the reader accepts: comments, blank lines and extra spaces. The unknown q is
  // skipped, and z keeps its value 4 although its priority 0.5 is rejected and stays 0.
  ASSERT_EQ(readtext("# hints\n\nx 1 2\n  y   2.5    3  \nq 1 1\nz 4 0.5\n", "ok.hnt"), 0) << msg();
  EXPECT_EQ(dblattrs(m, "VarHintVal", 3), (std::vector<double>{1, 2.5, 4}));
  EXPECT_EQ(intattrs(m, "VarHintPri", 3), (std::vector<int>{2, 3, 0}));
  EXPECT_NE(log().find("Unknown name 'q' for VarHintVal - ignored\n"), std::string::npos) << log();
  EXPECT_NE(log().find("Warning: VarHintPri attribute must be integral - ignoring value '0.5' for 'z'\n"),
            std::string::npos)
      << log();
  // A hint line needs exactly three fields. The message quotes at most four of them and then dots,
  // so six fields appear as 'y 1 2 3 ...' while four appear in full.
  struct Case {
    std::string text, message;
  } cases[] = {
      {"x 1\n", "Expected format '[var_name] [float_value] [integer_value]', found 'x 1'"},
      {"x 1 2\ny 1 2 3 4 5\n", "Expected format '[var_name] [float_value] [integer_value]', found 'y 1 2 3 ...'"},
      {"x 1 2 3\n", "Expected format '[var_name] [float_value] [integer_value]', found 'x 1 2 3'"},
      {"x 1 2\n" + std::string(20748, 'x') + " 1 2\n",
       "Unable to parse long line (length 20750 > limit 20750) at line 2"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(readtext(c.text, "bad.hnt"), TVK_ERROR_FILE_READ);
    EXPECT_EQ(msg(), c.message);
    // Nothing of the file is applied.
    EXPECT_EQ(dblattrs(m, "VarHintVal", 3), (std::vector<double>{1, 2.5, 4}));
  }
  // An empty file is valid, while a missing one gives a different code from a malformed one.
  EXPECT_EQ(readtext("", "empty.hnt"), 0);
  EXPECT_EQ(TVKread(m, (dir + "/missing.hnt").c_str()), TVK_ERROR_INVALID_ARGUMENT);
}

TEST(HintFileMemory, FailingAllocationsLeaveNothingBehind) {
  FailingStart fs;
  FailEnv &fe = fs.fe;
  TVKmodel *m = smalllp(fs.h);
  TempDir dir;
  // The temporary stream is destroyed at the end of the statement, which closes the file before it
  // is read.
  std::ofstream(dir / "m.hnt") << "# MIP variable hints\nx 1 2\ny 0.5 1\n";
  std::ofstream(dir / "m.sol") << "# Objective value = 1\nx 1\ny 0.5\nz 2\n";
  failingdatareads(fe.alloc, m, dir / "m.hnt");
  failingdatareads(fe.alloc, m, dir / "m.sol");
  failingwrites(fe, m, dir / "w.hnt");
  // Writing a .sol file needs a stored result, so it is set only now, after the reads and the hint
  // file.
  handsolution(m, {1, 3, 0}, {0, 2}, {-2, 0}, {1, 0, 0}, -7);
  failingwrites(fe, m, dir / "w.sol");
  TVKfreemodel(m);
  // The model is freed first, so any allocation above the baseline was left by a failed read or
  // write.
  EXPECT_EQ(fe.alloc.live, fs.baseline);
}

}  // namespace
