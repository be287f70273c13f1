// The LP writer: its number texts, the text it writes for a small model,
// line breaking, the default names of RLP files and of names the format
// cannot carry, refusals, and writes without memory.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../runtime/failalloc.h"
#include "iotest.h"
#include "modelcases.h"
#include "env/env.h"
#include "io/lp.h"
#include "model/model.h"
#include "torvek_c.h"

namespace {

using namespace tvktest;

std::string gunzipped(const std::string &p) {
  gzFile in = gzopen(p.c_str(), "rb");
  if (!in) return "";
  std::string text;
  char buf[4096];
  for (int n; (n = gzread(in, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  gzclose(in);
  return text;
}

std::vector<std::string> linesof(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(LpNumbers, TextsOfTheWriter) {
  struct Case {
    double x;
    const char *value, *coef;
  } cases[] = {
      {0.1, "0.1", "0.1"},
      {1.0 / 3, "0.3333333333333333", "0.3333333333333333"},
      {123.456789012345, "123.456789012345", "123.456789012345"},
      {2500000.5, "2.5000005e+06", "2.5000005e+06"},
      {0.0001234567, "1.234567e-04", "1.234567e-04"},
      // The short text only where it reads back as the value itself.
      {1.23456789e-5, "1.23456789e-05", "1.23456789e-05"},
      {1e-5, "1e-05", "1e-05"},
      {123456789, "1.23456789e+08", "1.23456789e+08"},
      {1, "1", ""},
      {-1, "-1", "-"},
      {0, "0", "0"},
      {-0.0, "0", "0"},
      {-2.5, "-2.5", "-2.5"},
      {1e30, "1e+30", "1e+30"},
      {-1e100, "-1e+100", "-1e+100"},
      {1e-20, "1e-20", "1e-20"},
      {1 + 1e-11, "1.00000000001", "1.00000000001"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
  };
  char buf[128];
  for (const Case &c : cases) {
    tvk::lpvaluestr(buf, c.x);
    EXPECT_STREQ(buf, c.value) << c.x;
    tvk::lpcoefstr(buf, c.x);
    EXPECT_STREQ(buf, c.coef) << c.x;
  }
  // Every value reads back as itself.
  std::mt19937_64 rng(5);
  for (int k = 0; k < 200000; k++) {
    double x;
    uint64_t bits = rng();
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x)) continue;
    if (k % 2) x = std::ldexp(static_cast<double>(rng() % 1000000007), static_cast<int>(rng() % 80) - 40);
    tvk::lpvaluestr(buf, x);
    ASSERT_EQ(std::strtod(buf, nullptr), x) << buf;
    ASSERT_LE(std::strlen(buf), 24u) << buf;
  }
  // Values of six digits or fewer come out as "%g" writes them.
  for (int k = 0; k < 20000; k++) {
    char g[64];
    std::snprintf(g, sizeof g, "%.6g", std::ldexp(static_cast<double>(rng() % 2000001) - 1000000.0, static_cast<int>(rng() % 120) - 60));
    double x = std::strtod(g, nullptr);
    if (x == 1 || x == -1 || x == 0) continue;
    std::snprintf(g, sizeof g, "%g", x);
    tvk::lpvaluestr(buf, x);
    ASSERT_STREQ(buf, g);
  }
}

// The reader's numbers are the C library's: the same value and the same
// end for every form.
TEST(LpNumbers, ReadAsTheCLibraryReadsThem) {
  const char *texts[] = {"0", "-0", "1", "+1", "-1.5", ".5", "5.", "1e", "1e5", "1E-5x", "2.5e+06", "1e400",
                         "-1e400", "1e-400", "4.9e-324", "inf", "-Infinity", "+inf", "nan", "NaN(12)", "0x1p3",
                         "-0X1.8P1", "0x", "+-3", "-", "+", "", " 5", "abc", "12abc", "1.7976931348623157e308",
                         "123456789012345678901234567890", "0.30000000000000004", "-.e1", "infx", "nanx"};
  for (const char *t : texts) {
    char *cend = nullptr;
    const char *lend = nullptr;
    double c = std::strtod(t, &cend), l = tvk::lpstrtod(t, &lend);
    EXPECT_EQ(lend - t, cend - t) << t;
    if (std::isnan(c)) {
      EXPECT_TRUE(std::isnan(l)) << t;
    } else {
      EXPECT_EQ(std::memcmp(&c, &l, sizeof c), 0) << t << ": " << c << " vs " << l;
    }
  }
}

TEST(LpNames, WhatTheFormatCarries) {
  for (const char *ok : {"x", "x1", "1x", "2e5", "inf", "x(1)", "C0(3)", "free", "cuts", "a.b", "_", "x]"})
    EXPECT_TRUE(tvk::lpcolumnname(ok, tvk::LP_LABELMAX)) << ok;
  for (const char *bad : {"", "x y", "x:y", "x\\y", "x^y", "x\ty", "x\ry", "x\ny", "-x", "+x", "<x", "=x", ">x",
                          "[x", "]x", "(x", ",", ")", "*", "st", "END", "Semi-Continuous", "lazy", "Subject", "such",
                          "user", "Constant", "Constant0", "Constant1e1", "__pwl(x)"})
    EXPECT_FALSE(tvk::lpcolumnname(bad, tvk::LP_LABELMAX)) << bad;
  EXPECT_TRUE(tvk::lpcolumnname("ConstantCost", tvk::LP_LABELMAX));
  EXPECT_TRUE(tvk::lpcolumnname(std::string(254, 'v').c_str(), tvk::LP_LABELMAX));
  EXPECT_FALSE(tvk::lpcolumnname(std::string(255, 'v').c_str(), tvk::LP_LABELMAX));
  // Labels carry more: signs, brackets and keywords stand before a colon.
  for (const char *ok : {"-r", "[r", "end", "1", "st"}) EXPECT_TRUE(tvk::lplabelname(ok, tvk::LP_LABELMAX)) << ok;
  for (const char *bad : {"", "r s", "r:", "r^", "r\\s", "r\ns"}) EXPECT_FALSE(tvk::lplabelname(bad, tvk::LP_LABELMAX));
}

class LpWrite : public ReaderTest {
 public:
  TVKmodel *newmodel(const char *name) {
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKnewmodel(h, &m, name, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    keeplog(m);
    return m;
  }
  std::string write(TVKmodel *m, const char *name) {
    std::string path = dir + "/" + name;
    EXPECT_EQ(TVKwrite(m, path.c_str()), 0) << TVKgeterrormsg(TVKgetenv(m));
    return path;
  }
};

// A minimisation with an objective constant, every bound line, the three
// type lists, rows of every sense and coefficient form, and an SOS.
TVKmodel *small(LpWrite *t, const char *name) {
  TVKmodel *m = t->newmodel(name);
  Builder b{m, false, 0, true};
  int x = b.var(1, 0, INF, 'C', "x");
  int y = b.var(-1, -INF, INF, 'C', "y");
  int z = b.var(2.5, 0, 10, 'I', "z");
  int bn = b.var(0, 0, 1, 'B', "b");
  b.var(0, 2, 8, 'S', "s");
  b.var(0.1, -3, INF, 'C', "n");
  b.var(0, -INF, 4, 'C', "w");
  b.var(0, 1.5, 1.5, 'C', "f");
  b.row({{x, 1}, {y, 1}, {z, -1}}, '<', 4, "r1");
  b.row({{x, -1}, {y, 2}}, '>', -1, "r2");
  b.row({{x, 1}, {bn, -1}}, '=', 0, "r3");
  int types[] = {1}, beg[] = {0}, ind[] = {x, z};
  double wt[] = {1, 2};
  EXPECT_EQ(TVKaddsos(m, 1, 2, types, beg, ind, wt), 0);
  b.update();
  b.set("ObjCon", 5.0);
  b.update();
  return m;
}

TEST_F(LpWrite, TextOfASmallModel) {
  TVKmodel *m = small(this, "small");
  EXPECT_EQ(slurp(write(m, "s.lp")),
            "\\ Model small\n"
            "\\ LP format - for model browsing. Use MPS format to capture full model detail.\n"
            "Minimize\n"
            " small: x - y + 2.5 z + 0 b + 0 s + 0.1 n + 0 w + 0 f + 5 Constant\n"
            "Subject To\n"
            " r1: x + y - z <= 4\n"
            " r2: - x + 2 y >= -1\n"
            " r3: x - b = 0\n"
            "Bounds\n"
            " y free\n"
            " z <= 10\n"
            " 2 <= s <= 8\n"
            " n >= -3\n"
            " -infinity <= w <= 4\n"
            " f = 1.5\n"
            " Constant = 1\n"
            "Binaries\n"
            " b\n"
            "Generals\n"
            " z\n"
            "Semi-continuous\n"
            " s\n"
            "SOS\n"
            " s0:  S1 :: x:1 z:2\n"
            "End\n");
  EXPECT_EQ(log(), "");
  // A maximisation shows the user's signs; a constant of 1 goes without
  // its number, a negative one with a minus.
  ASSERT_EQ(TVKsetintattr(m, "ModelSense", -1), 0);
  ASSERT_EQ(TVKsetdblattr(m, "ObjCon", -1.0), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  std::vector<std::string> l = linesof(slurp(write(m, "s.lp")));
  EXPECT_EQ(l[2], "Maximize");
  EXPECT_EQ(l[3], " small: x - y + 2.5 z + 0 b + 0 s + 0.1 n + 0 w + 0 f - Constant");
  TVKfreemodel(m);
}

TEST_F(LpWrite, LongStatementsBreakBeforeColumn76) {
  TVKmodel *m = newmodel("wide");
  Builder b{m, false, 0, true};
  std::vector<std::pair<int, double>> t;
  for (int k = 0; k < 40; k++) t.emplace_back(b.var(k % 3 - 1.0, 0, 1, 'B', ("xx" + std::to_string(k)).c_str()), 1.5);
  b.row(t, '<', 12345.25, "long_row");
  b.update();
  std::string path = write(m, "w.lp");
  std::vector<std::string> l = linesof(slurp(path));
  int continued = 0;
  for (const std::string &line : l) {
    if (line[0] != '\\') {
      EXPECT_LE(line.size(), 75u) << line;
    }
    continued += line.rfind("  ", 0) == 0;
  }
  EXPECT_GT(continued, 4);
  // The name lists wrap on their own rule, without indent.
  size_t bin = std::find(l.begin(), l.end(), "Binaries") - l.begin();
  ASSERT_LT(bin + 2, l.size());
  EXPECT_EQ(l[bin + 1].rfind(" xx0 xx1 ", 0), 0u) << l[bin + 1];
  EXPECT_EQ(l[bin + 2].rfind(" xx", 0), 0u) << l[bin + 2];
  TVKmodel *back = nullptr;
  ASSERT_EQ(TVKreadmodel(h, path.c_str(), &back), 0) << TVKgeterrormsg(h);
  int nz = 0;
  EXPECT_EQ(TVKgetintattr(back, "NumNZs", &nz), 0);
  EXPECT_EQ(nz, 40);
  TVKfreemodel(back);
  TVKfreemodel(m);
}

// RLP drops every name, under any compression suffix, and so does the
// IgnoreNames parameter.
TEST_F(LpWrite, RlpAndIgnoreNamesWriteDefaultNames) {
  TVKmodel *m = small(this, "small");
  std::string gz = write(m, "s.rlp.gz"), text = gunzipped(gz);
  EXPECT_EQ(text.find("\\ Model"), std::string::npos) << text;
  EXPECT_EQ(text.find("small"), std::string::npos);
  EXPECT_NE(text.find(" c0: C0(3) + C1(2) - I2(1) <= 4\n"), std::string::npos) << text;
  EXPECT_EQ(log(), "");
  std::string plain = slurp(write(m, "s.RLP"));
  EXPECT_EQ(plain, text);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "IgnoreNames", 1), 0);
  EXPECT_EQ(slurp(write(m, "s.lp")), text);
  // The model keeps its names.
  char *name = nullptr;
  ASSERT_EQ(TVKgetstrattrelement(m, "VarName", 0, &name), 0);
  EXPECT_STREQ(name, "x");
  TVKfreemodel(m);
}

// A kind of names the format cannot carry is written under the default
// names of its kind, with a warning; the model keeps its names.
TEST_F(LpWrite, NamesTheFormatCannotCarry) {
  TVKmodel *m = newmodel("n");
  Builder b{m, false, 0, true};
  int x = b.var(1, 0, 10, 'C', "x");
  int y = b.var(1, 0, 10, 'C', "end");
  b.row({{x, 1}, {y, 1}}, '<', 4, "r^1");
  int q[] = {x};
  double qv[] = {1};
  EXPECT_EQ(TVKaddqconstr(m, 0, nullptr, nullptr, 1, q, q, qv, '<', 9, "q\\1"), 0);
  EXPECT_EQ(TVKaddgenconstrAbs(m, "g\n1", x, y), 0);
  b.update();
  std::string text = slurp(write(m, "n.lp"));
  EXPECT_EQ(log(),
            "Warning: default general constraint names used to write lp file\n"
            "Warning: default variable names used to write lp file\n"
            "Warning: default constraint names used to write lp file\n"
            "Warning: default Q constraint names used to write lp file\n");
  EXPECT_NE(text.find(" c0: C0(1) + C1(1) <= 4\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" qc0: [ C0(1) ^2 ] <= 9\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" gen0: C0(1) = ABS ( C1(1) )\n"), std::string::npos) << text;
  char *name = nullptr;
  ASSERT_EQ(TVKgetstrattrelement(m, "ConstrName", 0, &name), 0);
  EXPECT_STREQ(name, "r^1");
  ASSERT_EQ(TVKgetstrattrelement(m, "GenConstrName", 0, &name), 0);
  EXPECT_STREQ(name, "g\n1");
  TVKfreemodel(m);
}

TEST_F(LpWrite, RefusalsAndTypesWaitingForOtherParts) {
  TVKmodel *m = small(this, "small");
  EXPECT_EQ(TVKwrite(m, (dir + "/nodir/s.lp").c_str()), TVK_ERROR_FILE_WRITE);
  // A MIP has no dual to write; the IIS submodel comes with its own subsystem.
  EXPECT_EQ(TVKwrite(m, (dir + "/s.dlp").c_str()), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_NE(TVKwrite(m, (dir + "/s.ilp").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(dir + "/s.dlp"));
  TVKfreemodel(m);
}

// Every allocation of a write, plain and compressed, fails in turn: the
// call reports it, holds no memory, leaves no file or pipe open and no
// partial output, and the model writes the same file afterwards.
TEST(LpWriteMemory, WritesFreeEverything) {
  char tmpl[] = "/tmp/tvklpwoomXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  for (const char *which : {"Mixed", "GenConstrs", "ScenariosMax", "MultiObjMin", "PwlMax", "Lazy"}) {
    const Case &c = casenamed(which);
    for (const char *name : {"m.lp", "m.lp.gz"}) {
      SCOPED_TRACE(std::string(c.name) + " " + name);
      FailEnv fe;
      TVKenv *h = reinterpret_cast<TVKenv *>(fe.env);
      ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
      ASSERT_EQ(TVKstartenv(h), 0);
      TVKmodel *m = nullptr;
      ASSERT_EQ(TVKnewmodel(h, &m, "oom", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
      Builder bld{m, false, 0, true};
      c.build(bld);
      ASSERT_FALSE(::testing::Test::HasFailure());
      std::string ref = dir + "/ref.lp", out = dir + "/" + name;
      ASSERT_EQ(TVKwrite(m, ref.c_str()), 0);
      std::string want = slurp(ref);
      failingwrites(fe, m, out);
      ASSERT_EQ(TVKwrite(m, ref.c_str()), 0);
      EXPECT_EQ(slurp(ref), want);
      TVKfreemodel(m);
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
