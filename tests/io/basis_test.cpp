// Basis, scaling and norm files: the basis lines written for a basis given
// by hand and read back, names in and out of order, default names, the
// refusals that leave the basis as it was; scaling files read into the
// prescribed scaling the next scaling adopts, written back, and every
// format error; norm files read into the basis and the dual norms.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datafiles.h"
#include "io/basis.h"
#include "lp/lpwork.h"
#include "lp/scale.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "torvek_c.h"

using namespace tvktest;

namespace {

using BasisFile = DataFileTest;

const char kBasis[] =
    "NAME small 3 Variables 2 Constraints\n"
    " XL x         c0      \n"
    " XL z         c1      \n"
    " UL y       \n"
    "ENDATA\n";

// The statuses the warm start holds for the three columns and two rows:
// what a basis reader set, whatever the basis attributes report for rows.
std::vector<int> wsbasis(tvk::Model *m) {
  const tvk::WarmStart *ws = m->warmstart;
  return ws && ws->basis ? std::vector<int>(ws->basis, ws->basis + 5) : std::vector<int>{};
}

TEST_F(BasisFile, BasicColumnsPairWithTheNonbasicRowsInOrder) {
  // Columns 0 and 2 basic, rows 0 and 1 nonbasic: x pairs with c0, z with
  // c1; y at its upper bound gets its own line.
  setbasis(m, {0, -2, 0}, {-1, -1});
  EXPECT_EQ(written("b.bas"), kBasis);
  ASSERT_EQ(readtext(kBasis, "in.bas"), 0) << msg();
  EXPECT_EQ(wsbasis(model()), (std::vector<int>{0, -2, 0, -1, -1}));
  EXPECT_EQ(intattrs(m, "VBasis", 3), (std::vector<int>{0, -2, 0}));
  EXPECT_EQ(intattrs(m, "CBasis", 2), (std::vector<int>{-1, -1}));
  EXPECT_NE(log().find("Read basis from file"), std::string::npos);
  // A row given at its upper bound: the file reads back into the basis the
  // model reports (XU keeps the side where the model does).
  setbasis(m, {0, -1, 0}, {-2, -1});
  std::vector<int> cb = intattrs(m, "CBasis", 2);
  std::string text = written("b2.bas");
  EXPECT_NE(text.find(std::string(" ") + (cb[0] == -2 ? "XU" : "XL") + " x         c0      \n XL z         c1      \n"),
            std::string::npos)
      << text;
  TVKmodel *fresh = smalllp(h);
  ASSERT_EQ(TVKread(fresh, (dir + "/b2.bas").c_str()), 0) << TVKgetmerrormsg(fresh);
  EXPECT_EQ(intattrs(fresh, "VBasis", 3), (std::vector<int>{0, -1, 0}));
  EXPECT_EQ(intattrs(fresh, "CBasis", 2), cb);
  TVKfreemodel(fresh);
}

TEST_F(BasisFile, LinesInAnyOrderAndCaseResolveAndTheEndMayBeMissing) {
  // Unlisted columns start at their lower bound, or superbasic when free
  // (z); unlisted rows basic. No ENDATA: read to the end of the file.
  ASSERT_EQ(readtext("* comment\n XL y c0\n ll x\n", "a.bas"), 0) << msg();
  EXPECT_EQ(wsbasis(model()), (std::vector<int>{-1, 0, -3, -1, 0}));
  EXPECT_EQ(intattrs(m, "VBasis", 3), (std::vector<int>{-1, 0, -3}));
  EXPECT_EQ(intattrs(m, "CBasis", 2), (std::vector<int>{-1, 0}));
  // XU puts its row at the upper bound.
  ASSERT_EQ(readtext(" UL y\n XU z c1\n xl x c0\nENDATA\n XL y c1\n", "b.bas"), 0) << msg();
  EXPECT_EQ(wsbasis(model()), (std::vector<int>{0, -2, 0, -1, -2}));
  EXPECT_EQ(intattrs(m, "VBasis", 3), (std::vector<int>{0, -2, 0}));
}

TEST_F(BasisFile, AnUnknownNameOrABadLineLeavesTheBasisAsItWas) {
  setbasis(m, {0, -2, 0}, {-1, -1});
  struct Case {
    std::string text;
    const char *message, *logged;
  } cases[] = {
      {" XL x c0\n XL q c1\nENDATA\n", "MPS reader: variable name q doesn't exist",
       "Error: variable name q doesn't exist\n"},
      {" XL x c0\n XL z c9\nENDATA\n", "MPS reader: row name c9 doesn't exist", "Error: row name c9 doesn't exist\n"},
      {" XL x\n", "MPS reader: bad basis line 1", "Error at line 1:\n XL x\n"},
      {" XL x c0\n XL " + std::string(2100, 'z') + " c1\n",
       "MPS read error at line 2:\nline longer than 1998 characters", "Error at line 2: line longer than 1998"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(readtext(c.text, "bad.bas"), TVK_ERROR_FILE_READ);
    EXPECT_EQ(msg(), c.message);
    EXPECT_NE(log().find(c.logged), std::string::npos) << log();
    EXPECT_EQ(intattrs(m, "VBasis", 3), (std::vector<int>{0, -2, 0})) << c.message;
    EXPECT_EQ(intattrs(m, "CBasis", 2), (std::vector<int>{-1, -1})) << c.message;
  }
}

TEST_F(BasisFile, DefaultNamesStandForElementsWithoutNames) {
  // A model loaded without names has default names of its own.
  TVKmodel *plain = smalllp(h, false);
  keeplog(plain);
  ASSERT_EQ(TVKsetintattrarray(plain, "VBasis", 0, 3, std::vector<int>{-2, 0, 0}.data()), 0);
  ASSERT_EQ(TVKsetintattrarray(plain, "CBasis", 0, 2, std::vector<int>{-1, -1}.data()), 0);
  ASSERT_EQ(TVKupdatemodel(plain), 0);
  std::string p = dir + "/plain.bas";
  lines.clear();
  ASSERT_EQ(TVKwrite(plain, p.c_str()), 0);
  EXPECT_EQ(slurp(p), "NAME small 3 Variables 2 Constraints\n XL C1        R0      \n XL C2        R1      \n"
                      " UL C0      \nENDATA\n");
  EXPECT_EQ(log().find("default variable names"), std::string::npos) << log();
  // Elements without a name: default names of every style name them.
  tvk::ProblemData *pd = reinterpret_cast<tvk::Model *>(plain)->pdata;
  char **vn = pd->varnames, **cn = pd->constrnames;
  pd->varnames = pd->constrnames = nullptr;
  std::string q = file(" XL x1 c0\n XL I2(2) R1\n UL B0(2)\n", "typed.bas");
  EXPECT_EQ(TVKread(plain, q.c_str()), 0) << TVKgetmerrormsg(plain);
  pd->varnames = vn;
  pd->constrnames = cn;
  EXPECT_EQ(intattrs(plain, "VBasis", 3), (std::vector<int>{-2, 0, 0}));
  TVKfreemodel(plain);
  EXPECT_EQ(tvk::defaultnameindex("x12", false), 12);
  EXPECT_EQ(tvk::defaultnameindex("B3(4)", false), 3);
  EXPECT_EQ(tvk::defaultnameindex("c3(4)", true), -1);
  EXPECT_EQ(tvk::defaultnameindex("y3", false), -1);
  EXPECT_EQ(tvk::defaultnameindex("x", false), -1);
  EXPECT_EQ(tvk::defaultnameindex("x99999999999", false), -1);
}

TEST_F(BasisFile, NamesWithBlanksAreWrittenAndReadAsDefaultNames) {
  ASSERT_EQ(TVKsetstrattrelement(m, "VarName", 1, "y y"), 0);
  setbasis(m, {0, -2, 0}, {-1, -1});
  std::string text = written("blank.bas");
  EXPECT_NE(text.find(" UL C1(1)"), std::string::npos) << text;
  EXPECT_NE(log().find("Warning: default variable names used to write basis file"), std::string::npos) << log();
  setbasis(m, {-1, -1, -1}, {0, 0});
  ASSERT_EQ(TVKread(m, (dir + "/blank.bas").c_str()), 0) << msg();
  EXPECT_EQ(intattrs(m, "VBasis", 3), (std::vector<int>{0, -2, 0}));
  EXPECT_NE(log().find("Warning: default variable names used to read basis file"), std::string::npos) << log();
}

TEST_F(BasisFile, WritingNeedsABasisAndCompressedFilesWork) {
  EXPECT_EQ(written("none.bas", TVK_ERROR_DATA_NOT_AVAILABLE), "");
  EXPECT_EQ(msg(), "Unable to retrieve basis for current model");
  setbasis(m, {0, -2, 0}, {-1, -1});
  std::string p = dir + "/b.bas.gz";
  ASSERT_EQ(TVKwrite(m, p.c_str()), 0) << msg();
  setbasis(m, {-1, -1, -1}, {0, 0});
  ASSERT_EQ(TVKread(m, p.c_str()), 0) << msg();
  EXPECT_EQ(intattrs(m, "VBasis", 3), (std::vector<int>{0, -2, 0}));
  // A compressed file whose end is cut off is refused and sets nothing.
  setbasis(m, {-1, -1, -1}, {0, 0});
  std::filesystem::resize_file(p, std::filesystem::file_size(p) - 4);
  EXPECT_EQ(TVKread(m, p.c_str()), TVK_ERROR_FILE_READ);
  EXPECT_EQ(intattrs(m, "VBasis", 3), (std::vector<int>{-1, -1, -1}));
  EXPECT_EQ(intattrs(m, "CBasis", 2), (std::vector<int>{0, 0}));
  // A model without rows has no basis to read or write.
  TVKmodel *empty = nullptr;
  ASSERT_EQ(TVKnewmodel(h, &empty, "e", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(TVKread(empty, p.c_str()), 0);
  EXPECT_EQ(TVKwrite(empty, (dir + "/e.bas").c_str()), TVK_ERROR_FILE_WRITE);
  EXPECT_STREQ(TVKgetmerrormsg(empty), "Unable to retrieve basis for current model");
  TVKfreemodel(empty);
}

TEST(BasisFileMemory, FailingAllocationsLeaveNothingBehind) {
  FailingStart fs;
  FailEnv &fe = fs.fe;
  TVKmodel *m = smalllp(fs.h);
  TempDir dir;
  std::string bas = dir / "m.bas", scl = dir / "m.scl", nrm = dir / "m.nrm";
  std::ofstream(bas) << kBasis;
  std::ofstream(scl) << "OBJECTIVE SCALING\n  2\nROW SCALING\n c0 0.5\n c1 4\nCOLUMN SCALING\n x 1\n y 2\n z 8\nENDATA\n";
  std::ofstream(nrm) << "ROW BASIS NORMS\n c0 -1 0\n c1 1 2.5\nCOLUMN BASIS NORMS\n x 0 1.5\n y -2 0\n z -1 0\nENDATA\n";
  failingdatareads(fe.alloc, m, bas);
  failingdatareads(fe.alloc, m, scl);
  failingdatareads(fe.alloc, m, nrm);
  failingwrites(fe, m, dir / "w.bas");
  failingwrites(fe, m, dir / "w.scl");
  TVKfreemodel(m);
  EXPECT_EQ(fe.alloc.live, fs.baseline);
}

// ---------------------------------------------------------------------------
// Scaling files.

using ScalingFile = DataFileTest;

const char kScaling[] =
    "OBJECTIVE SCALING\n"
    "  0.25\n"
    "ROW SCALING\n"
    " c0       2\n"
    " c1       0.5\n"
    "COLUMN SCALING\n"
    " x        4\n"
    " y        1\n"
    " z        0.125\n"
    "ENDATA\n";

TEST_F(ScalingFile, FactorsReadBecomeTheScalingTheNextSolveAdopts) {
  // Rows out of order, comments and an unknown-case section letter.
  ASSERT_EQ(readtext("* factors\nobjective\n  0.25\n  7\nrow\n c1 0.5\n c0 2\nCOLUMN\n x 4\n y 1\n z 0.125\n", "a.scl"),
            0)
      << msg();
  const tvk::ProblemData *pd = model()->pdata;
  ASSERT_NE(pd->savedscale, nullptr);
  EXPECT_EQ(pd->savedscalelen, 5);
  EXPECT_EQ(std::vector<double>(pd->savedscale, pd->savedscale + 5), (std::vector<double>{4, 1, 0.125, 2, 0.5}));
  EXPECT_EQ(pd->savedobjscale, 0.25);
  // The written file holds the prescribed factors, and the scaling of the
  // data takes them.
  EXPECT_EQ(written("w.scl"), kScaling);
  ASSERT_EQ(tvk::scalemodel(model(), -1), 0);
  ASSERT_NE(pd->colscale, nullptr);
  EXPECT_EQ(std::vector<double>(pd->colscale, pd->colscale + 3), (std::vector<double>{4, 1, 0.125}));
  EXPECT_EQ(std::vector<double>(pd->rowscale, pd->rowscale + 2), (std::vector<double>{2, 0.5}));
  EXPECT_EQ(pd->objscale, 0.25);
  // The scaled model writes its applied factors: the same file again.
  EXPECT_EQ(written("w2.scl"), kScaling);
  // Reading again undoes the applied scaling first.
  ASSERT_EQ(readtext(kScaling, "b.scl"), 0) << msg();
  EXPECT_EQ(pd->colscale, nullptr);
}

TEST_F(ScalingFile, AnUnscaledModelWritesFactorOneAndDefaultNamesReadBack) {
  TVKmodel *plain = smalllp(h, false);
  std::string p = dir + "/plain.scl";
  ASSERT_EQ(TVKwrite(plain, p.c_str()), 0);
  EXPECT_EQ(slurp(p), "OBJECTIVE SCALING\n  1\nROW SCALING\n R0       1\n R1       1\nCOLUMN SCALING\n C0       1\n"
                      " C1       1\n C2       1\nENDATA\n");
  // Names of the writer's default style read back into the same model;
  // so do the model's names where it has them (c0 would not be found).
  tvk::ProblemData *pd = reinterpret_cast<tvk::Model *>(plain)->pdata;
  std::string text = "OBJECTIVE SCALING\n 3\nROW SCALING\n R0 1\n c1 2\nCOLUMN SCALING\n x0 4\n C1 8\n x2 16\n";
  char **cn = pd->constrnames;
  pd->constrnames = nullptr;
  ASSERT_EQ(TVKread(plain, file(text, "plain2.scl").c_str()), 0) << TVKgetmerrormsg(plain);
  pd->constrnames = cn;
  EXPECT_EQ(std::vector<double>(pd->savedscale, pd->savedscale + 5), (std::vector<double>{4, 8, 16, 1, 2}));
  TVKfreemodel(plain);
}

TEST_F(ScalingFile, FormatErrorsNameTheLineAndChangeNothing) {
  const std::string head = "OBJECTIVE SCALING\n 1\n", rows = "ROW SCALING\n c0 1\n c1 1\n",
                    cols = "COLUMN SCALING\n x 1\n y 1\n z 1\n";
  struct Case {
    std::string text;
    const char *message;
    int line;
  } cases[] = {
      {"ROW SCALING\n", "Scaling reader: no objective section", 1},
      {"", "Scaling reader: no objective section", 0},
      {"OBJECTIVE\nROW SCALING\n", "Scaling reader: bad objective scaling", 2},
      {"OBJECTIVE\n -2\n", "Scaling reader: bad objective scaling", 2},
      {head + "COLUMN SCALING\n", "Scaling reader: no row section", 3},
      {head + "ROW SCALING\n c7 1\n", "Scaling reader: bad row scaling", 4},
      {head + "ROW SCALING\n c0 1\n c0 1\n", "Scaling reader: bad row scaling", 5},
      {head + "ROW SCALING\n c0 zero\n", "Scaling reader: bad row scaling factor", 4},
      {head + "ROW SCALING\n c0 0\n", "Scaling reader: bad row scaling factor", 4},
      {head + "ROW SCALING\n c0\n", "Scaling reader: bad row scaling factor", 4},
      {head + "ROW SCALING\n c0 1\nCOLUMN SCALING\n", "Scaling reader: not enough row scale values", 5},
      {head + rows + "ENDATA\n", "Scaling reader: no column section", 6},
      {head + rows + "COLUMN SCALING\n x 1\n q 1\n", "Scaling reader: bad column scaling", 8},
      {head + rows + "COLUMN SCALING\n x inf\n", "Scaling reader: bad column scaling factor", 7},
      {head + rows + "COLUMN SCALING\n x 1\n", "Scaling reader: not enough column scale values", 7},
      {head + rows + cols + "ROWS\n", "Scaling reader: no ENDDATA", 10},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(readtext(c.text, "bad.scl"), TVK_ERROR_FILE_READ) << c.text;
    EXPECT_EQ(msg(), c.message) << c.text;
    EXPECT_NE(log().find("Error at line " + std::to_string(c.line) + ":\n"), std::string::npos) << c.text << log();
    EXPECT_EQ(model()->pdata->savedscale, nullptr) << c.text;
  }
  EXPECT_EQ(readtext(head + rows + cols, "ok.scl"), 0) << msg();
  EXPECT_EQ(readtext(head + rows + cols + "ENDATA\n", "ok.scl"), 0) << msg();
  EXPECT_EQ(readtext(head + "ROW SCALING\n " + std::string(600, 'c') + " 1\n", "long.scl"), TVK_ERROR_FILE_READ);
  EXPECT_NE(msg().find("MPS read error at line 4"), std::string::npos) << msg();
}

TEST_F(ScalingFile, ModelsWithoutRowsAreRefused) {
  TVKmodel *empty = nullptr;
  ASSERT_EQ(TVKnewmodel(h, &empty, "e", 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  std::string p = file(kScaling, "e.scl");
  EXPECT_EQ(TVKread(empty, p.c_str()), TVK_ERROR_FILE_READ);
  EXPECT_STREQ(TVKgetmerrormsg(empty), "Cannot read a scaling for a model with 2 cols and 0 rows");
  EXPECT_EQ(TVKwrite(empty, (dir + "/e2.scl").c_str()), TVK_ERROR_FILE_WRITE);
  EXPECT_STREQ(TVKgetmerrormsg(empty), "Unable to retrieve scaling for current model");
  TVKfreemodel(empty);
}

// ---------------------------------------------------------------------------
// Norm files.

using NormFile = DataFileTest;

// Basis positions: x at 0, the slack of c1 at 1; y at its upper bound.
const char kNorms[] =
    "ROW BASIS NORMS\n"
    " c0             -1                      0\n"
    " c1              1                    2.5\n"
    "COLUMN BASIS NORMS\n"
    " x               0                    1.5\n"
    " y              -2                      0\n"
    " z              -1                      0\n"
    "ENDATA\n";

const double *dualnorms(tvk::Model *m) { return m->warmstart ? m->warmstart->dualnorms : nullptr; }

TEST_F(NormFile, HeaderPositionsAndNormsInstallTheBasis) {
  ASSERT_EQ(readtext(kNorms, "a.nrm"), 0) << msg();
  // The header positions are kept in the warm start.
  EXPECT_EQ(wsbasis(model()), (std::vector<int>{0, -2, -1, -1, 1}));
  EXPECT_EQ(intattrs(m, "VBasis", 3), (std::vector<int>{0, -2, -1}));
  EXPECT_EQ(intattrs(m, "CBasis", 2), (std::vector<int>{-1, 0}));
  const double *norms = dualnorms(model());
  ASSERT_NE(norms, nullptr);
  EXPECT_EQ(std::vector<double>(norms, norms + 5), (std::vector<double>{1.5, 0, 0, 0, 2.5}));
  EXPECT_NE(log().find("Warning: basis header and norms read.  Set:\n  TORV_PAR_EXACTNORM=2 to use them both\n"
                       "  TORV_PAR_EXACTNORM=1 to use only the norms.\n"),
            std::string::npos)
      << log();
}

TEST_F(NormFile, EqualPositionsMakePlainBasicStatusesAndKeepTheNorms) {
  std::string text = kNorms;
  text.replace(text.find(" x               0"), 18, " x               1");
  ASSERT_EQ(readtext(text, "twice.nrm"), 0) << msg();
  EXPECT_EQ(wsbasis(model()), (std::vector<int>{0, -2, -1, -1, 0}));
  ASSERT_NE(dualnorms(model()), nullptr);
  EXPECT_EQ(dualnorms(model())[0], 1.5);
  // A norm that is not positive: the basis without norms, no warning.
  tvk::freewarmstart(model());
  text = kNorms;
  text.replace(text.find("1.5"), 3, "  0");
  ASSERT_EQ(readtext(text, "nonorm.nrm"), 0) << msg();
  EXPECT_EQ(wsbasis(model()), (std::vector<int>{0, -2, -1, -1, 1}));
  EXPECT_EQ(dualnorms(model()), nullptr);
  EXPECT_EQ(log().find("norms read"), std::string::npos);
}

TEST_F(NormFile, FormatErrorsAndIncompleteBasesAreRefused) {
  setbasis(m, {0, -2, 0}, {-1, -1});
  struct Case {
    std::string text;
    const char *message;
  } cases[] = {
      {"COLUMN BASIS NORMS\n", "Norm reader: no row section"},
      {"ROW BASIS NORMS\n c5 0 1\n", "Norm reader: bad row name"},
      {"ROW BASIS NORMS\n c0 2 1\n", "Norm reader: bad row basis status"},
      {"ROW BASIS NORMS\n c0 -7 1\n", "Norm reader: bad row basis status"},
      {"ROW BASIS NORMS\n c0 x 1\n", "Norm reader: bad row basis status"},
      {"ROW BASIS NORMS\n c0 0 nan\n", "Norm reader: bad row norm"},
      {"ROW BASIS NORMS\n c0 0 1\nENDATA\n", "Norm reader: no column section"},
      {"ROW BASIS NORMS\nCOLUMN BASIS NORMS\n w 0 1\n", "Norm reader: bad column name"},
      {"ROW BASIS NORMS\nCOLUMN BASIS NORMS\n x 0 1\nROWS\n", "Norm reader: no ENDDATA"},
      {"ROW BASIS NORMS\n c0 -1 0\n c1 -1 0\nCOLUMN BASIS NORMS\n x 0 1\n y -2 0\n z -1 0\nENDATA\n",
       "Norm reader: not a valid basis"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(readtext(c.text, "bad.nrm"), TVK_ERROR_FILE_READ) << c.text;
    EXPECT_EQ(msg(), c.message) << c.text;
    EXPECT_EQ(intattrs(m, "VBasis", 3), (std::vector<int>{0, -2, 0})) << c.text;
  }
  // An overlong line is refused with its number.
  EXPECT_EQ(readtext("ROW BASIS NORMS\n c0 -1 0\n " + std::string(600, 'c') + " 0 1\n", "long.nrm"),
            TVK_ERROR_FILE_READ);
  EXPECT_NE(msg().find("MPS read error at line 3"), std::string::npos) << msg();
  EXPECT_EQ(intattrs(m, "VBasis", 3), (std::vector<int>{0, -2, 0}));
}

TEST_F(NormFile, WritingNeedsTheWorkingRecordOfASolve) {
  EXPECT_EQ(written("none.nrm", TVK_ERROR_FILE_WRITE), "");
  EXPECT_EQ(msg(), "Unable to retrieve norms for current model");
  EXPECT_EQ(tvk::hasnorms(model()), 0);
}

}  // namespace
