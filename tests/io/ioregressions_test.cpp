// Files on which reading or writing gave another model, applied part of a
// failed read, or reached undefined behaviour: the shared regression files
// and files of the same kinds made here. Everything goes through the public
// calls.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "datafiles.h"
#include "iotest.h"
#include "torvek_c.h"

namespace {

using namespace tvktest;

// The shared regression files beside the source tree, or beside the
// folder of work trees the source tree stands in; "" when absent.
std::string regressionsdir() {
  for (const char *rel : {"/io-regressions", "/../../../shared/data/io-regressions"}) {
    std::string d = std::filesystem::path(std::string(TVK_SHARED_DATA) + rel).lexically_normal().string();
    if (std::filesystem::exists(d + "/base.lp")) return d;
  }
  return "";
}

void writegzip(const std::string &path, const std::string &text) {
  gzFile g = gzopen(path.c_str(), "wb");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(gzwrite(g, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
  ASSERT_EQ(gzclose(g), Z_OK);
}

// A gzip file of the text with the end of its trailer cut off: every byte
// of the text comes out of gzip, which then fails on the missing trailer.
void writecutgzip(const std::string &path, const std::string &text) {
  writegzip(path, text);
  std::filesystem::resize_file(path, std::filesystem::file_size(path) - 4);
}

class IoRegressions : public ReaderTest {
 protected:
  std::string shared;

  void SetUp() override {
    ReaderTest::SetUp();
    shared = regressionsdir();
    if (shared.empty()) GTEST_SKIP() << "the shared io-regressions files are not here";
  }

  TVKmodel *readmodel(const std::string &path) {
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKreadmodel(h, path.c_str(), &m), 0) << path << ": " << log();
    if (m) keeplog(m);
    return m;
  }

  // The optimum in minimisation form (ObjVal times ModelSense).
  double minoptimum(TVKmodel *m) {
    EXPECT_EQ(TVKoptimize(m), 0) << TVKgetmerrormsg(m);
    int status = 0, sense = 0;
    double obj = NAN;
    EXPECT_EQ(TVKgetintattr(m, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
    EXPECT_EQ(TVKgetintattr(m, "ModelSense", &sense), 0);
    EXPECT_EQ(TVKgetdblattr(m, "ObjVal", &obj), 0);
    return sense * obj;
  }
};

// ---- A failed read of a data file applies nothing ---------------------------------------------

// What the readers of name-and-value files set, over all five columns of
// base.lp.
struct DataState {
  std::vector<double> start, hintval;
  std::vector<int> hintpri, priority;
  bool operator==(const DataState &o) const {
    return start == o.start && hintval == o.hintval && hintpri == o.hintpri && priority == o.priority;
  }
};

DataState datastate(TVKmodel *m) {
  EXPECT_EQ(TVKupdatemodel(m), 0);
  return {dblattrs(m, "Start", 5), dblattrs(m, "VarHintVal", 5), intattrs(m, "VarHintPri", 5),
          intattrs(m, "BranchPriority", 5)};
}

std::string describe(const DataState &s) {
  std::string t;
  for (int j = 0; j < 5; j++)
    t += " [" + std::to_string(s.start[j]) + " " + std::to_string(s.hintval[j]) + " " + std::to_string(s.hintpri[j]) +
         " " + std::to_string(s.priority[j]) + "]";
  return t;
}

struct CutDataCase {
  const char *name;
  const char *shared;  // a file of the shared folder, or null for text
  const char *text;    // what a file made here holds
  const char *suffix;  // of the file made here
  bool gzipped;        // the file made here is a cut gzip file (else plain)
};

const CutDataCase cutdatacases[] = {
    {"StartFile", "start_trunc.mst.gz", nullptr, nullptr, true},
    {"SolutionFile", "sol_trunc.sol.gz", nullptr, nullptr, true},
    {"HintFile", "hints_trunc.hnt.gz", nullptr, nullptr, true},
    {"PriorityFile", nullptr, "# MIP branch priorities\nx 3\ny 4\n", ".ord.gz", true},
    {"HintFileManyLines", nullptr, "# MIP variable hints\nx 1 2\ny 0 1\nz 1 5\n", ".hnt.gz", true},
    // A bad last line of a plain file: the lines before it stay unapplied
    // too, and the priorities are not discarded.
    {"PriorityFileBadLine", nullptr, "x 3\ny 4 5\n", ".ord", false},
    {"StartFileBadLine", nullptr, "x 1\ny\n", ".mst", false},
};

void PrintTo(const CutDataCase &c, std::ostream *os) { *os << c.name; }

class CutDataFile : public IoRegressions, public ::testing::WithParamInterface<CutDataCase> {};

TEST_P(CutDataFile, FailsAndAppliesNothing) {
  const CutDataCase &c = GetParam();
  TVKmodel *m = readmodel(shared + "/base.lp");
  ASSERT_NE(m, nullptr);
  // Values set before the read: a failed read keeps them as they are.
  ASSERT_EQ(TVKsetdblattrelement(m, "Start", 4, 7.0), 0);
  ASSERT_EQ(TVKsetintattrelement(m, "BranchPriority", 3, 5), 0);
  DataState before = datastate(m);
  std::string path, text;
  if (c.shared) {
    path = shared + "/" + c.shared;
    text = gzslurp(path);
  } else {
    path = dir + "/cut" + c.suffix;
    text = c.text;
    if (c.gzipped)
      writecutgzip(path, text);
    else
      std::ofstream(path) << text;
  }
  EXPECT_EQ(TVKread(m, path.c_str()), TVK_ERROR_FILE_READ) << TVKgetmerrormsg(m);
  DataState after = datastate(m);
  EXPECT_TRUE(after == before) << "before:" << describe(before) << "\nafter: " << describe(after);
  if (c.gzipped) {
    // The same text in a whole file is read and applied: the file was
    // cut, not wrong.
    std::string whole = dir + "/whole" + std::filesystem::path(path).stem().extension().string() + ".gz";
    writegzip(whole, text);
    EXPECT_EQ(TVKread(m, whole.c_str()), 0) << TVKgetmerrormsg(m);
    EXPECT_FALSE(datastate(m) == before) << text;
  }
  TVKfreemodel(m);
}

INSTANTIATE_TEST_SUITE_P(Files, CutDataFile, ::testing::ValuesIn(cutdatacases),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- A cut attribute or parameter file says what it applied -----------------------------------

TEST_F(IoRegressions, CutAttributeFileNamesTheSectionsApplied) {
  TVKmodel *m = readmodel(shared + "/base.lp");
  ASSERT_NE(m, nullptr);
  struct Case {
    const char *text;
    const char *applied;  // the end of the message
  } cases[] = {
      {"TVK_ATTR_FILE_VERSION 130003\nSECTION BRANCHPRIORITY\nx 3\nSECTION VARHINTS\ny 1 2\n",
       "(sections applied: BRANCHPRIORITY, VARHINTS)"},
      {"TVK_ATTR_FILE_VERSION 130003\nSECTION FINGERPRINT\n0x1234\n", "(no section applied)"},
  };
  for (const Case &c : cases) {
    std::string path = dir + "/cut.attr.gz";
    writecutgzip(path, c.text);
    EXPECT_EQ(TVKread(m, path.c_str()), TVK_ERROR_FILE_READ);
    std::string msg = TVKgetmerrormsg(m);
    EXPECT_EQ(msg, "Unable to read attribute file " + path + " to its end " + c.applied) << c.text;
  }
  // The sections read before the failure stay applied, as the message says.
  ASSERT_EQ(TVKupdatemodel(m), 0);
  EXPECT_EQ(intattrs(m, "BranchPriority", 5), (std::vector<int>{3, 0, 0, 0, 0}));
  EXPECT_EQ(dblattrs(m, "VarHintVal", 5)[1], 1.0);
  EXPECT_EQ(intattrs(m, "VarHintPri", 5)[1], 2);
  TVKfreemodel(m);
}

TEST_F(IoRegressions, CutParameterFileNamesTheParametersSet) {
  struct Case {
    const char *text;
    const char *set;  // the end of the message
  } cases[] = {
      {"Threads 2\n# a comment\nTimeLimit 100\nNoSuchParameter 1\n", "(parameters set: Threads, TimeLimit)"},
      {"# nothing but a comment\n", "(no parameter set)"},
  };
  for (const Case &c : cases) {
    std::string path = dir + "/cut.prm.gz";
    writecutgzip(path, c.text);
    EXPECT_EQ(TVKreadparams(h, path.c_str()), TVK_ERROR_FILE_READ);
    EXPECT_EQ(std::string(TVKgeterrormsg(h)), "Unable to read parameter file " + path + " to its end " + c.set);
  }
  int threads = 0;
  double limit = 0;
  EXPECT_EQ(TVKgetintparam(h, "Threads", &threads), 0);
  EXPECT_EQ(TVKgetdblparam(h, "TimeLimit", &limit), 0);
  EXPECT_EQ(threads, 2);
  EXPECT_EQ(limit, 100.0);
}

// ---- A merged coefficient that overflows is refused ------------------------------------------

struct OverflowCase {
  const char *name;
  const char *suffix;
  const char *merged;   // repeated terms whose sum overflows (a shared file when it has no line end)
  const char *written;  // the same with an infinite coefficient written out
  const char *message;  // logged for both
};

const char LPHEAD[] = "Minimize\n obj: x\nSubject To\n";
const char LPTAIL[] = "Binaries\n b\nEnd\n";
const char MPSHEAD[] = "NAME q\nROWS\n N obj\n G c\nCOLUMNS\n x obj 1 c 1\n y obj 1 c 1\nRHS\n rhs c 1\nQUADOBJ\n";

std::string lp(const char *rows) { return std::string(LPHEAD) + rows + LPTAIL; }
std::string mps(const char *quad) { return std::string(MPSHEAD) + quad + "ENDATA\n"; }

const OverflowCase overflowcases[] = {
    {"LpRow", ".lp", "inf_by_merge.lp", "Minimize\n obj: x\nSubject To\n c: 1e309 x >= 1\nBinaries\n x\nEnd\n",
     "Infinite coefficient in expression"},
    {"LpQuadraticObjective", ".lp", "inf_by_merge_q.lp",
     "Minimize\n obj: x + [ 1e309 x ^ 2 ] / 2\nSubject To\n c: x >= 1\nEnd\n",
     "Infinite coefficient in quadratic expression"},
    {"OpbRow", ".opb", "inf_by_merge.opb", "min: +1 x1 ;\n+1e309 x1 >= 1 ;\n",
     "Infinite coefficient in expression in one constraint"},
};

struct OverflowText {
  const char *name;
  const char *suffix;
  std::string merged, written;
  const char *message;
};

std::vector<OverflowText> overflowtexts() {
  return {
      {"LpQuadraticRow", ".lp", lp(" c: [ 1e308 x * y + 1e308 y * x ] <= 1\n"), lp(" c: [ 1e309 x * y ] <= 1\n"),
       "Infinite coefficient in quadratic expression"},
      {"LpQuadraticObjectiveStatements", ".lp",
       "Minimize\n a: x + [ 1e308 x ^ 2 ] / 2\n b: [ 1e308 x ^ 2 ] / 2\nSubject To\n c: x >= 1\nEnd\n",
       "Minimize\n a: x + [ 1e309 x ^ 2 ] / 2\nSubject To\n c: x >= 1\nEnd\n",
       "Infinite coefficient in quadratic expression"},
      {"LpQuadraticRowLinearPart", ".lp", lp(" c: 1e308 x + 1e308 x + [ x ^ 2 ] <= 1\n"),
       lp(" c: 1e309 x + [ x ^ 2 ] <= 1\n"), "Infinite coefficient in expression"},
      {"LpIndicator", ".lp", lp(" c: b = 1 -> 1e308 x + 1e308 x <= 1\n"), lp(" c: b = 1 -> 1e309 x <= 1\n"),
       "Infinite coefficient in expression"},
      {"LpLazyRow", ".lp", std::string(LPHEAD) + " c: x >= 0\nLazy Constraints\n l: 1e308 x + 1e308 x <= 1\n" + LPTAIL,
       std::string(LPHEAD) + " c: x >= 0\nLazy Constraints\n l: 1e309 x <= 1\n" + LPTAIL,
       "Infinite coefficient in expression"},
      {"LpMultiObjective", ".lp",
       "Minimize multi-objectives\n o0: Priority=1 Weight=1 AbsTol=0 RelTol=0\n 1e308 x + 1e308 x\nSubject To\n c: x >= "
       "0\nEnd\n",
       "Minimize multi-objectives\n o0: Priority=1 Weight=1 AbsTol=0 RelTol=0\n 1e309 x\nSubject To\n c: x >= "
       "0\nEnd\n",
       "Infinite coefficient in expression"},
      {"MpsQuadraticRepeated", ".mps", mps(" x x 1e308\n x x 1e308\n"), mps(" x x 1e309\n"),
       "coefficient inf is not finite"},
      {"MpsQuadraticOffDiagonal", ".mps", mps(" x y 1e308\n"), mps(" x y 1e309\n"), "coefficient inf is not finite"},
      {"OpbProduct", ".opb", "+1e308 x1 x2 +1e308 x2 x1 >= 1 ;\n", "+1e309 x1 x2 >= 1 ;\n",
       "Infinite coefficient in expression in one constraint"},
      {"OpbNegated", ".opb", "+1e308 ~x1 +1e308 ~x1 >= 1 ;\n", "+1e309 ~x1 >= 1 ;\n",
       "Infinite coefficient in expression in one constraint"},
      {"OpbObjective", ".opb", "min: +1e308 x1 +1e308 x1 ;\n+1 x1 >= 0 ;\n", "min: +1e309 x1 ;\n+1 x1 >= 0 ;\n",
       "Infinite coefficient in expression in the objective"},
  };
}

class MergedOverflow : public IoRegressions {
 protected:
  // The read fails with a format error, gives no model and logs the text.
  void refused(const std::string &path, const char *message) {
    lines.clear();
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKreadmodel(h, path.c_str(), &m), TVK_ERROR_FILE_READ) << path;
    EXPECT_EQ(m, nullptr) << path;
    EXPECT_NE(log().find(message), std::string::npos) << path << "\n" << log();
    if (m) TVKfreemodel(m);
  }
};

TEST_F(MergedOverflow, SharedFilesFailAsAnInfiniteCoefficientDoes) {
  for (const OverflowCase &c : overflowcases) {
    SCOPED_TRACE(c.name);
    refused(shared + "/" + c.merged, c.message);
    refused(file(c.written, std::string("written") + c.suffix), c.message);
  }
}

TEST_F(MergedOverflow, RepeatedTermsFailAsAnInfiniteCoefficientDoes) {
  for (const OverflowText &c : overflowtexts()) {
    SCOPED_TRACE(c.name);
    refused(file(c.merged, std::string("merged") + c.suffix), c.message);
    refused(file(c.written, std::string("written") + c.suffix), c.message);
  }
}

// Repeats whose magnitudes overflow but whose sum, taken in file order as
// the model is built, stays finite are read with that sum: only an
// overflow is refused.
TEST_F(MergedOverflow, FiniteSumsOfLargeTermsAreKept) {
  struct Case {
    const char *suffix, *text;
  } cases[] = {
      {".lp", "Minimize\n obj: x\nSubject To\n c: 1e308 x - 1.5e308 x + 1e308 x >= 1\nEnd\n"},
      {".opb", "+1e308 x1 -1.5e308 x1 +1e308 x1 >= 1 ;\n"},
  };
  for (const Case &c : cases) {
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKreadmodel(h, file(c.text, std::string("finite") + c.suffix).c_str(), &m), 0) << log();
    double v = 0;
    EXPECT_EQ(TVKgetcoeff(m, 0, 0, &v), 0);
    EXPECT_DOUBLE_EQ(v, 5e307) << c.text;
    TVKfreemodel(m);
  }
}

// ---- An OPB round trip keeps the optimum ------------------------------------------------------

struct OpbTrip {
  const char *name;
  const char *shared;  // a shared file, or null for text
  const char *text;    // an LP file
  double optimum;      // by hand, in minimisation form
};

const OpbTrip opbtrips[] = {
    // min (1 - x1) with x1 >= 0: x1 = 1.
    {"ReadersObjectiveConstant", "opb_objconstant_min.opb", nullptr, 0.0},
    // x + y >= 1 over binaries: one of them at 1, plus 3.
    {"ObjectiveConstant", nullptr, "Minimize\n obj: x + y + 3 Constant\nSubject To\n c: x + y >= 1\nBounds\n Constant = 1\nBinaries\n x y\nEnd\n", 4.0},
    // max x + y + 2 with x + y <= 1: 3, that is -3 as a minimum.
    {"MaximumWithConstant", nullptr, "Maximize\n obj: x + y + 2 Constant\nSubject To\n c: x + y <= 1\nBounds\n Constant = 1\nBinaries\n x y\nEnd\n",
     -3.0},
    // x held at 0 leaves y alone to take -1.
    {"FixedAtZero", nullptr,
     "Minimize\n obj: - x - y\nSubject To\n c: x + y <= 2\nBounds\n x = 0\nBinaries\n x y\nEnd\n", -1.0},
    // x held at 1 costs 2 although y would cover the row for 1.
    {"FixedAtOne", nullptr, "Minimize\n obj: 2 x + y\nSubject To\n c: x + y >= 1\nBounds\n x = 1\nBinaries\n x y\nEnd\n",
     2.0},
    // x held at 1 only in a row: y >= x forces y to 1.
    {"FixedAtOneInARow", nullptr, "Minimize\n obj: y\nSubject To\n c: y - x >= 0\nBounds\n x = 1\nBinaries\n x y\nEnd\n",
     1.0},
};

void PrintTo(const OpbTrip &c, std::ostream *os) { *os << c.name; }

class OpbRoundTrip : public IoRegressions, public ::testing::WithParamInterface<OpbTrip> {};

TEST_P(OpbRoundTrip, KeepsTheOptimum) {
  const OpbTrip &c = GetParam();
  std::string source = c.shared ? shared + "/" + c.shared : file(c.text, "source.lp");
  TVKmodel *m = readmodel(source);
  ASSERT_NE(m, nullptr);
  EXPECT_NEAR(minoptimum(m), c.optimum, 1e-9);
  // Twice: a model read back from the format is written as it was read.
  for (int round = 1; round <= 2; round++) {
    std::string path = dir + "/round" + std::to_string(round) + ".opb";
    ASSERT_EQ(TVKwrite(m, path.c_str()), 0) << TVKgetmerrormsg(m);
    TVKmodel *back = readmodel(path);
    TVKfreemodel(m);
    m = back;
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(minoptimum(m), c.optimum, 1e-9) << "round " << round << "\n" << slurp(path);
  }
  TVKfreemodel(m);
}

INSTANTIATE_TEST_SUITE_P(Models, OpbRoundTrip, ::testing::ValuesIn(opbtrips),
                         [](const auto &info) { return std::string(info.param.name); });

// Numbers whose text the writer got wrong read back as the values written:
// fixed-point digits too long for the text, the zeros of a large integer,
// a value whose tenfold overflows, and an infinite right-hand side.
TEST_F(IoRegressions, OpbNumbersReadBackAsWritten) {
  struct Case {
    double coef, rhs;
  } cases[] = {
      {1.2345678901234567e200, 0.0},
      {1.234567e20, 0.0},
      {1.7976931348623157e308, 0.0},
      {3.0, 1.234567e20},
      {3.0, -INFINITY},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.coef);
    SCOPED_TRACE(c.rhs);
    TVKmodel *m = nullptr;
    char vtype[] = {'B', 'B'};
    ASSERT_EQ(TVKnewmodel(h, &m, "nums", 2, nullptr, nullptr, nullptr, vtype, nullptr), 0);
    int ind[] = {0, 1};
    double val[] = {c.coef, 1.0};
    ASSERT_EQ(TVKaddconstr(m, 2, ind, val, '>', c.rhs, nullptr), 0);
    std::string path = dir + "/nums.opb";
    ASSERT_EQ(TVKwrite(m, path.c_str()), 0) << TVKgetmerrormsg(m);
    TVKmodel *back = readmodel(path);
    ASSERT_NE(back, nullptr) << slurp(path);
    double coef = 0, rhs = 0;
    EXPECT_EQ(TVKgetcoeff(back, 0, 0, &coef), 0);
    EXPECT_EQ(TVKgetdblattrelement(back, "RHS", 0, &rhs), 0);
    EXPECT_EQ(coef, c.coef) << slurp(path);
    if (std::isfinite(c.rhs)) {
      EXPECT_EQ(rhs, c.rhs) << slurp(path);
    } else {
      // Beyond 1e100 a right-hand side counts as infinite.
      EXPECT_LE(rhs, -1e100) << slurp(path);
    }
    TVKfreemodel(back);
    TVKfreemodel(m);
  }
}

// ---- A model with a cone written to MPS ------------------------------------------------------

TEST_F(IoRegressions, ConeModelWrittenToMpsKeepsItsOptimumOrIsRefused) {
  TVKmodel *m = readmodel(shared + "/cone_model.lp");
  ASSERT_NE(m, nullptr);
  // t >= |(y1, y2)| with y1 + y2 >= 2: the least norm at y1 = y2 = 1.
  const double optimum = std::sqrt(2.0);
  EXPECT_NEAR(minoptimum(m), optimum, 1e-6);
  for (const char *name : {"cone.mps", "cone.mps.gz", "cone.rew", "cone.lp"}) {
    SCOPED_TRACE(name);
    std::string path = dir + "/" + name;
    int rc = TVKwrite(m, path.c_str());
    if (rc) {
      EXPECT_EQ(rc, TVK_ERROR_FILE_WRITE);
      EXPECT_NE(std::string(TVKgetmerrormsg(m)).find("cone"), std::string::npos) << TVKgetmerrormsg(m);
      EXPECT_FALSE(std::filesystem::exists(path));
      continue;
    }
    TVKmodel *back = readmodel(path);
    ASSERT_NE(back, nullptr);
    EXPECT_NEAR(minoptimum(back), optimum, 1e-6) << slurp(path);
    TVKfreemodel(back);
  }
  TVKfreemodel(m);
}

}  // namespace
