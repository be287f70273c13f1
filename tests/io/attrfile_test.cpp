// Attribute files: the file of a solved LP and what it reads back into,
// MIP starts made from SOLUTION and MIPSTART sections, the header and its
// version bounds, the fingerprint check, line and token limits, tags with
// blanks, quotes and tabs, every section written and read back, the
// report of what a failed read applied, and StartNumber put back after
// every read and write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafiles.h"
#include "env/env.h"
#include "io/attrfile.h"
#include "model/model.h"
#include "torvek_c.h"

using namespace tvktest;

namespace {

struct AttrFile : DataFileTest {
  int startnumber() {
    int v = -99;
    EXPECT_EQ(TVKgetintparam(TVKgetenv(m), "StartNumber", &v), 0);
    return v;
  }
  unsigned fingerprint(TVKmodel *model) {
    int fp = 0;
    EXPECT_EQ(TVKgetintattr(model, "Fingerprint", &fp), 0);
    return static_cast<unsigned>(fp);
  }
  std::string fphex(TVKmodel *model) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", fingerprint(model));
    return text;
  }
  std::string head(TVKmodel *model, const char *name = "small") {
    return std::string("# Attribute file for model ") + name + "\nTVK_ATTR_FILE_VERSION 130003\nSECTION FINGERPRINT\n" +
           fphex(model) + "\n";
  }
};

TEST_F(AttrFile, TheFileOfASolvedLpHoldsItsSolutionAndReadsBackAsAStart) {
  // The duals follow as a PI section where the stored solution gives them.
  handsolution(m, {1, 3, 0}, {0, 2}, {-2, 0}, {1, 0, 0}, -7);
  double pi[2];
  std::string duals = TVKgetdblattrarray(m, "Pi", 0, 2, pi) == 0 ? "SECTION PI\nc0 -2\nc1 0\n" : "";
  EXPECT_EQ(written("s.attr"), head(m) + "SECTION SOLUTION\n# Solution for model small\n# Objective value = -7\n"
                                         "x 1\ny 3\nz 0\n" + duals);
  TVKmodel *fresh = smalllp(h);
  ASSERT_EQ(TVKread(fresh, (dir + "/s.attr").c_str()), 0) << TVKgetmerrormsg(fresh);
  EXPECT_EQ(dblattrs(fresh, "PStart", 3), (std::vector<double>{1, 3, 0}));
  // Duals read from PI (or DSTART) sections complete the start vectors,
  // which are written as sections of their own.
  ASSERT_EQ(TVKread(fresh, file("SECTION PI\nc0 -2\nc1 0.5\n", "pi.attr").c_str()), 0) << TVKgetmerrormsg(fresh);
  EXPECT_EQ(dblattrs(fresh, "DStart", 2), (std::vector<double>{-2, 0.5}));
  std::string p = dir + "/f.attr";
  ASSERT_EQ(TVKwrite(fresh, p.c_str()), 0) << TVKgetmerrormsg(fresh);
  EXPECT_EQ(slurp(p), head(fresh) + "SECTION PSTART\nx 1\ny 3\nz 0\nSECTION DSTART\nc0 -2\nc1 0.5\n");
  TVKfreemodel(fresh);
}

TEST_F(AttrFile, SolutionAndMipStartSectionsOfAMipMakeOneNewStart) {
  ASSERT_EQ(TVKsetcharattrelement(m, "VType", 0, 'I'), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  ASSERT_EQ(readtext("SECTION SOLUTION\nx 1\ny 2\nSECTION MIPSTART\ny 3\nz 4\n", "mip.attr"), 0) << msg();
  int numstart = 0;
  ASSERT_EQ(TVKgetintattr(m, "NumStart", &numstart), 0);
  EXPECT_EQ(numstart, 1);
  EXPECT_EQ(startnumber(), 0);
  EXPECT_EQ(dblattrs(m, "Start", 3), (std::vector<double>{1, 3, 4}));
  EXPECT_NE(log().find("Warning: no TVK_ATTR_FILE_VERSION header in file"), std::string::npos) << log();
  // Every stored start is written, and StartNumber is back afterwards.
  ASSERT_EQ(readtext("TVK_ATTR_FILE_VERSION 130003\nSECTION MIPSTART\nx 7\n", "mip2.attr"), 0) << msg();
  ASSERT_EQ(TVKgetintattr(m, "NumStart", &numstart), 0);
  EXPECT_EQ(numstart, 2);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "StartNumber", 1), 0);
  std::string text = written("w.attr");
  EXPECT_NE(text.find("SECTION MIPSTART\n# MIP start\nx 1\ny 3\nz 4\nSECTION MIPSTART\n# MIP start\nx 7\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(startnumber(), 1);
}

TEST_F(AttrFile, TheVersionLineIsTheFirstAndWithinItsBounds) {
  struct Case {
    const char *text;
    int rc;
    const char *message;
  } cases[] = {
      {"TVK_ATTR_FILE_VERSION 80909\n", 0, ""},
      {"TVK_ATTR_FILE_VERSION 139999\n", 0, ""},
      {"# comment\n\nTVK_ATTR_FILE_VERSION 130003\nSECTION FINGERPRINT\n0x1234\n", 0, ""},
      {"TVK_ATTR_FILE_VERSION 80908\n", TVK_ERROR_FILE_READ,
       "Version 80908 of attribute file unsupported (no section applied)"},
      {"TVK_ATTR_FILE_VERSION 140000\n", TVK_ERROR_FILE_READ,
       "Version 140000 of attribute file unsupported (no section applied)"},
      {"SECTION FINGERPRINT\n0x1\nTVK_ATTR_FILE_VERSION 130003\n", TVK_ERROR_FILE_READ,
       "Expected format 'SECTION [section_name]', found 'TVK_ATTR_FILE_VERSION 130003' (no section applied)"},
      {"SECTION VARHINTS more\n", TVK_ERROR_FILE_READ,
       "Expected format 'SECTION [section_name]', found 'SECTION VARHINTS more' (no section applied)"},
      {"SECTION FOO\n", TVK_ERROR_FILE_READ, "Unrecognized SECTION type `FOO` (no section applied)"},
      {"SECTION FINGERPRINT\n0x123456789\n", TVK_ERROR_FILE_READ,
       "Expected format 'hex_number', found '0x123456789' (no section applied)"},
      {"SECTION FINGERPRINT\n", TVK_ERROR_FILE_READ, "Expected format 'hex_number', found EOF (no section applied)"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(readtext(c.text, "v.attr"), c.rc) << c.text;
    EXPECT_EQ(msg(), c.message) << c.text;
    EXPECT_EQ(startnumber(), 0) << c.text;
  }
  // An empty file warns with the version assumed and changes nothing.
  EXPECT_EQ(readtext("", "e.attr"), 0);
  EXPECT_NE(log().find("Warning: no TVK_ATTR_FILE_VERSION header in file " + dir + "/e.attr, assuming version 130003\n"),
            std::string::npos)
      << log();
}

TEST_F(AttrFile, TheStrictCheckComparesFingerprintsAfterEverySection) {
  // The fingerprint of the model as the file leaves it.
  ASSERT_EQ(TVKsetintattrelement(m, "BranchPriority", 0, 5), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  std::string after = fphex(m);
  ASSERT_EQ(TVKsetintattrelement(m, "BranchPriority", 0, 0), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  std::string good = "SECTION FINGERPRINT\n" + after + "\nSECTION BRANCHPRIORITY\nx 5\n";
  std::string bad = "SECTION FINGERPRINT\n0x00000001\nSECTION BRANCHPRIORITY\nx 5\n";
  EXPECT_EQ(readtext(bad, "bad.attr"), 0) << msg();
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "TORV_PAR_STRICTATTRFILE", 1), 0);
  EXPECT_EQ(readtext(good, "good.attr"), 0) << msg();
  EXPECT_NE(log().find("Fingerprint check OK\n"), std::string::npos);
  EXPECT_EQ(intattrs(m, "BranchPriority", 3), (std::vector<int>{5, 0, 0}));
  ASSERT_EQ(TVKsetintattrelement(m, "BranchPriority", 0, 0), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  EXPECT_EQ(readtext(bad, "bad.attr"), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Attribute file fingerprint 0x00000001 and model fingerprint " + after +
                       " mismatch (sections applied: BRANCHPRIORITY)");
  // The sections were applied all the same.
  EXPECT_EQ(intattrs(m, "BranchPriority", 3), (std::vector<int>{5, 0, 0}));
  EXPECT_EQ(readtext("", "empty.attr"), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Attribute file lacks fingerprint (no section applied)");
}

TEST_F(AttrFile, AFailurePartWaySaysWhichSectionsWereApplied) {
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "StartNumber", 3), 0);
  EXPECT_EQ(readtext("SECTION PARTITION\nx 1\nSECTION LAZYCONSTRS\nc1 2\nSECTION FOO\n", "p.attr"),
            TVK_ERROR_FILE_READ);
  EXPECT_EQ(msg(), "Unrecognized SECTION type `FOO` (sections applied: PARTITION, LAZYCONSTRS)");
  EXPECT_EQ(startnumber(), 3);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  EXPECT_EQ(intattrs(m, "Partition", 3), (std::vector<int>{1, -1, -1}));
  EXPECT_EQ(intattrs(m, "Lazy", 2), (std::vector<int>{0, 2}));
}

TEST_F(AttrFile, LinesAndTokensHaveTheirLimits) {
  // Comment lines of 20749 characters with their line end, then 20750.
  EXPECT_EQ(readtext("SECTION BRANCHPRIORITY\n#" + std::string(20747, 'c') + "\n", "ok.attr"), 0) << msg();
  EXPECT_EQ(readtext("SECTION BRANCHPRIORITY\n#" + std::string(20748, 'c') + "\n", "long.attr"),
            TVK_ERROR_FILE_READ);
  EXPECT_EQ(msg(), "Unable to parse long line (length 20750 > limit 20750) at line 2 (no section applied)");
  std::string tokens256, tokens257;
  for (int k = 0; k < 256; k++) tokens256 += "t ";
  tokens257 = tokens256 + "t";
  EXPECT_EQ(readtext("SECTION BRANCHPRIORITY\n" + tokens256 + "\n", "t256.attr"), TVK_ERROR_FILE_READ);
  EXPECT_EQ(msg(), "Expected format '[var_name] [integer_value]', found 't t t t ...' (no section applied)");
  EXPECT_EQ(readtext("SECTION BRANCHPRIORITY\n" + tokens257 + "\n", "t257.attr"), TVK_ERROR_FILE_READ);
  EXPECT_EQ(msg(), "Unable to parse a line with more than 256 tokens at line 2 (no section applied)");
  EXPECT_EQ(startnumber(), 0);
}

TEST_F(AttrFile, SkippedValuesWarnAndTheReadGoesOn) {
  ASSERT_EQ(readtext("SECTION BRANCHPRIORITY\nx 2.5\nq 1\ny 4\n", "w.attr"), 0) << msg();
  EXPECT_NE(log().find("Warning: BranchPriority attribute must be integral - ignoring value '2.5' for 'x'\n"),
            std::string::npos)
      << log();
  EXPECT_NE(log().find("Unknown name 'q' for BranchPriority - ignored\n"), std::string::npos);
  EXPECT_EQ(intattrs(m, "BranchPriority", 3), (std::vector<int>{0, 4, 0}));
}

TEST_F(AttrFile, TagsWithBlanksQuotesAndBackslashesComeBackAsTheyWere) {
  const char *tag = "a b \"q\"\\end";
  ASSERT_EQ(TVKsetstrattrelement(m, "VTag", 1, tag), 0);
  ASSERT_EQ(TVKsetstrattrelement(m, "CTag", 0, "row tag"), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  std::string text = written("t.attr");
  EXPECT_NE(text.find("SECTION VTAG\ny \"a b \\\"q\\\"\\\\end\"\nSECTION CTAG\nc0 \"row tag\"\n"),
            std::string::npos)
      << text;
  TVKmodel *fresh = smalllp(h);
  ASSERT_EQ(TVKread(fresh, (dir + "/t.attr").c_str()), 0) << TVKgetmerrormsg(fresh);
  char *got = nullptr;
  ASSERT_EQ(TVKgetstrattrelement(fresh, "VTag", 1, &got), 0);
  EXPECT_STREQ(got, tag);
  ASSERT_EQ(TVKgetstrattrelement(fresh, "CTag", 0, &got), 0);
  EXPECT_STREQ(got, "row tag");
  TVKfreemodel(fresh);
  struct Case {
    const char *text, *message;
  } cases[] = {
      {"SECTION VTAG\nx \"open\n", "Expected format '[var_name] \"[VTag]\"', found 'x \"open'"},
      {"SECTION VTAG\nx plain\n", "Expected format '[var_name] \"[VTag]\"', found 'x plain'"},
      {"SECTION VTAG\nx \"a\\\n", "Expected format '[var_name] \"[VTag]\"', found 'x \"a\\'"},
      {"SECTION CTAG\nc0\n", "Expected format '[constr_name] \"[CTag]\"', found 'c0'"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(readtext(c.text, "bad.attr"), TVK_ERROR_FILE_READ) << c.text;
    EXPECT_EQ(msg(), std::string(c.message) + " (no section applied)") << c.text;
  }
  // An escaped tab reads as a tab, which the tag rule of the model (printable
  // characters only) refuses.
  EXPECT_EQ(readtext("SECTION VTAG\nx \"a\\tb\"\n", "tab.attr"), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_NE(msg().find("(no section applied)"), std::string::npos) << msg();
  // A tag section ends at the next SECTION line, which is read in full.
  ASSERT_EQ(readtext("SECTION VTAG\nx \"one two\"  \nSECTION   BRANCHPRIORITY  \nz 3\n", "two.attr"), 0) << msg();
  ASSERT_EQ(TVKgetstrattrelement(m, "VTag", 0, &got), 0);
  EXPECT_STREQ(got, "one two");
  EXPECT_EQ(intattrs(m, "BranchPriority", 3), (std::vector<int>{0, 0, 3}));
}

TEST_F(AttrFile, EverySectionOfTheModelReadsBackIntoAnother) {
  TVKmodel *rich = nullptr;
  {
    double obj[] = {1, 1}, lb[] = {0, 0}, ub[] = {1, 1};
    char vt[] = {'B', 'B'};
    const char *vn[] = {"u", "v"};
    ASSERT_EQ(TVKnewmodel(h, &rich, "rich", 2, obj, lb, ub, vt, const_cast<char **>(vn)), 0);
    int ind[] = {0, 1};
    double val[] = {1, 1};
    ASSERT_EQ(TVKaddconstr(rich, 2, ind, val, '<', 1, "r"), 0);
    int qrow[] = {0}, qcol[] = {1};
    double qval[] = {1};
    ASSERT_EQ(TVKaddqconstr(rich, 0, nullptr, nullptr, 1, qrow, qcol, qval, '<', 1, "q"), 0);
    int types[] = {1}, beg[] = {0};
    double w[] = {1, 2};
    ASSERT_EQ(TVKaddsos(rich, 1, 2, types, beg, ind, w), 0);
    ASSERT_EQ(TVKupdatemodel(rich), 0);
  }
  auto setints = [&](const char *attr, std::vector<int> v) {
    ASSERT_EQ(TVKsetintattrarray(rich, attr, 0, static_cast<int>(v.size()), v.data()), 0) << attr;
  };
  setints("Partition", {2, -1});
  setints("BranchPriority", {0, 7});
  setints("PoolIgnore", {1, 0});
  setints("IISLBForce", {-1, 1});
  setints("IISUBForce", {0, -1});
  setints("IISConstrForce", {1});
  setints("IISSOSForce", {0});
  setints("IISQConstrForce", {1});
  setints("Lazy", {3});
  double hv[] = {1, 0};
  ASSERT_EQ(TVKsetdblattrarray(rich, "VarHintVal", 0, 2, hv), 0);
  setints("VarHintPri", {4, 0});
  ASSERT_EQ(TVKsetstrattrelement(rich, "QCTag", 0, "quad"), 0);
  ASSERT_EQ(TVKupdatemodel(rich), 0);
  std::string p = dir + "/rich.attr";
  ASSERT_EQ(TVKwrite(rich, p.c_str()), 0) << TVKgetmerrormsg(rich);
  EXPECT_EQ(slurp(p), head(rich, "rich") +
                          "SECTION PARTITION\nu 2\nSECTION VARHINTS\n# MIP variable hints\nu 1 4\nv 0 0\n"
                          "SECTION BRANCHPRIORITY\nv 7\nSECTION POOLIGNORE\nu 1\nSECTION IISLBFORCE\nv 1\n"
                          "SECTION IISUBFORCE\nu 0\nSECTION IISCONSTRFORCE\nr 1\nSECTION IISSOSFORCE\n0 0\n"
                          "SECTION IISQCONSTRFORCE\nq 1\nSECTION LAZYCONSTRS\nr 3\nSECTION QCTAG\nq \"quad\"\n");
  TVKmodel *copy = TVKcopymodel(rich);
  ASSERT_NE(copy, nullptr);
  for (const char *attr : {"Partition", "BranchPriority", "PoolIgnore"})
    ASSERT_EQ(TVKsetintattrarray(copy, attr, 0, 2, std::vector<int>{0, 0}.data()), 0);
  ASSERT_EQ(TVKupdatemodel(copy), 0);
  ASSERT_EQ(TVKread(copy, p.c_str()), 0) << TVKgetmerrormsg(copy);
  EXPECT_EQ(intattrs(copy, "Partition", 2), (std::vector<int>{2, -1}));
  EXPECT_EQ(intattrs(copy, "BranchPriority", 2), (std::vector<int>{0, 7}));
  EXPECT_EQ(intattrs(copy, "IISLBForce", 2), (std::vector<int>{-1, 1}));
  EXPECT_EQ(intattrs(copy, "Lazy", 1), (std::vector<int>{3}));
  EXPECT_EQ(intattrs(copy, "VarHintPri", 2), (std::vector<int>{4, 0}));
  std::string q = dir + "/copy.attr";
  ASSERT_EQ(TVKwrite(copy, q.c_str()), 0);
  EXPECT_EQ(slurp(q).substr(slurp(q).find("SECTION PARTITION")), slurp(p).substr(slurp(p).find("SECTION PARTITION")));
  TVKfreemodel(copy);
  TVKfreemodel(rich);
}

TEST_F(AttrFile, TheBasisSectionIsTheBasisFileLayout) {
  setbasis(m, {0, -2, 0}, {-1, -1});
  std::string text = written("b.attr");
  EXPECT_NE(text.find("SECTION BASIS\nNAME small 3 Variables 2 Constraints\n XL x         c0      \n"
                      " XL z         c1      \n UL y       \nENDATA\n"),
            std::string::npos)
      << text;
  setbasis(m, {-1, -1, -1}, {0, 0});
  ASSERT_EQ(TVKread(m, (dir + "/b.attr").c_str()), 0) << msg();
  EXPECT_EQ(intattrs(m, "VBasis", 3), (std::vector<int>{0, -2, 0}));
  // Sections after the basis are read on the same stream.
  ASSERT_EQ(readtext("SECTION BASIS\n XL x c0\n XL z c1\nENDATA\nSECTION BRANCHPRIORITY\ny 9\n", "bb.attr"), 0)
      << msg();
  EXPECT_EQ(intattrs(m, "BranchPriority", 3), (std::vector<int>{0, 9, 0}));
}

TEST_F(AttrFile, RepeatedNamesAreWrittenAsDefaultNames) {
  ASSERT_EQ(TVKsetstrattrelement(m, "VarName", 1, "x"), 0);
  ASSERT_EQ(TVKsetintattrarray(m, "BranchPriority", 0, 3, std::vector<int>{1, 2, 3}.data()), 0);
  std::string text = written("d.attr");
  EXPECT_NE(text.find("SECTION BRANCHPRIORITY\nC0(2) 1\nC1(1) 2\nC2(2) 3\n"), std::string::npos) << text;
  EXPECT_NE(log().find("Warning: default variable names used to write attributes file\n"), std::string::npos);
  ASSERT_EQ(TVKwrite(m, (dir + "/mps.mps").c_str()), 0);  // names back in place
}

TEST(AttrFileMemory, FailingAllocationsLeaveNothingBehind) {
  FailingStart fs;
  FailEnv &fe = fs.fe;
  TVKmodel *m = smalllp(fs.h);
  TempDir dir;
  ASSERT_EQ(TVKsetstrattrelement(m, "VTag", 1, "tag \"t\""), 0);
  ASSERT_EQ(TVKsetintattrarray(m, "BranchPriority", 0, 3, std::vector<int>{1, 2, 3}.data()), 0);
  setbasis(m, {0, -2, 0}, {-1, -1});
  ASSERT_EQ(TVKwrite(m, (dir / "m.attr").c_str()), 0);
  failingwrites(fe, m, dir / "w.attr");
  failingdatareads(fe.alloc, m, dir / "m.attr");
  TVKfreemodel(m);
  EXPECT_EQ(fe.alloc.live, fs.baseline);
}

TEST(AttrLineReader, TokensSplitLimitedAndAgain) {
  tvk::AttrLine *line = new tvk::AttrLine;
  std::string text = "  name   \"a  tag\"  more\n";
  std::FILE *f = fmemopen(text.data(), text.size(), "r");
  line->ntokens = 0;
  line->lineno = 0;
  ASSERT_EQ(tvk::readattrline(nullptr, line, f, 2), 0);
  ASSERT_EQ(line->ntokens, 2);
  EXPECT_STREQ(line->tokens[0], "name");
  EXPECT_STREQ(line->tokens[1], "\"a  tag\"  more");
  ASSERT_EQ(tvk::retokenizeline(nullptr, line), 0);
  ASSERT_EQ(line->ntokens, 4);
  EXPECT_STREQ(line->tokens[1], "\"a");
  EXPECT_STREQ(line->tokens[3], "more");
  ASSERT_EQ(tvk::readattrline(nullptr, line, f, 0), 0);
  EXPECT_EQ(line->ntokens, -1);
  std::fclose(f);
  delete line;
}

}  // namespace
