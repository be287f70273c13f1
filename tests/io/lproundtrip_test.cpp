// Models written as LP files and read back: the models of every element
// the format holds (with long and short names, compressed, and as RLP with
// default names), the Netlib instances, and models whose names the format
// cannot carry as they are.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "iotest.h"
#include "modelcases.h"
#include "samemodel.h"
#include "env/env.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "torvek_c.h"

namespace {

using namespace tvktest;

class LpFolder : public ReaderTest {
 protected:
  TVKmodel *newmodel(const char *name) {
    TVKmodel *m = nullptr;
    EXPECT_EQ(TVKnewmodel(h, &m, name, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    return m;
  }
  // Writes a, reads the file back and compares; the model read back.
  TVKmodel *roundtrip(TVKmodel *a, const std::string &file, bool names) {
    std::string path = dir + "/" + file;
    EXPECT_EQ(TVKwrite(a, path.c_str()), 0) << TVKgeterrormsg(TVKgetenv(a));
    TVKmodel *b = nullptr;
    EXPECT_EQ(TVKreadmodel(h, path.c_str(), &b), 0) << TVKgeterrormsg(h) << "\n" << slurp(path);
    if (!b) return nullptr;
    // With several objectives the objective statements carry the
    // objectives' names and no label names the model.
    int objs = 0;
    char *name = nullptr;
    if (names && TVKgetintattr(a, "NumObj", &objs) == 0 && objs > 1 && TVKgetstrattr(a, "ModelName", &name) == 0) {
      std::string kept = name ? name : "";
      EXPECT_EQ(TVKsetstrattr(b, "ModelName", kept.c_str()), 0);
      EXPECT_EQ(TVKupdatemodel(b), 0);
    }
    samemodel(a, b, names);
    if (::testing::Test::HasFailure() && !file.ends_with(".gz")) ADD_FAILURE() << "the file:\n" << slurp(path);
    return b;
  }
};

// ---- Models of every element ----------------------------------------------------------------

// Second-order cones, one over three members and one over two; the LP
// format keeps them as cones.
void cones(Builder &b) {
  int t = b.var(1, 0, INF, 'C', "t");
  int x = b.var(0, -INF, INF, 'C', "x");
  int y = b.var(0, -INF, INF, 'C', "y");
  int s = b.var(2, 0, INF, 'C', "s");
  b.row({{x, 1}, {y, 1}}, '=', 1, "r");
  b.update();
  int c1[] = {t, x, y}, c2[] = {s, y};
  EXPECT_EQ(TVKaddcone(b.m, 3, c1), 0);
  EXPECT_EQ(TVKaddcone(b.m, 2, c2), 0);
  b.update();
}

const Case lpcases[] = {{"Cones", cones}};


const Variant variants[] = {
    {"Lp", "m.lp", true, true},
    {"LpShort", "m.lp", false, true},
    {"LpGzip", "m.lp.gz", true, true},
    {"Rlp", "m.rlp", false, false},
    {"RlpBzip2", "m.rlp.bz2", true, false},
};

class LpRoundTrip : public LpFolder, public ::testing::WithParamInterface<std::tuple<Case, Variant>> {};

TEST_P(LpRoundTrip, ReadBackHoldsTheSameModel) {
  const auto &[c, v] = GetParam();
  TVKmodel *a = newmodel(v.longnames ? "round_trip_model" : "rt");
  Builder bld{a, v.longnames, 0, true};
  c.build(bld);
  ASSERT_FALSE(HasFailure()) << "the model could not be built";
  // A short column name of the bounds case is the keyword "bin": the
  // columns are written under default names.
  bool keeps = v.names && !(std::strcmp(c.name, "Bounds") == 0 && !v.longnames);
  TVKfreemodel(roundtrip(a, v.file, keeps));
  TVKfreemodel(a);
}

std::vector<Case> allcases() {
  std::vector<Case> all(std::begin(cases), std::end(cases));
  all.insert(all.end(), std::begin(lpcases), std::end(lpcases));
  return all;
}

INSTANTIATE_TEST_SUITE_P(Models, LpRoundTrip, ::testing::Combine(::testing::ValuesIn(allcases()), ::testing::ValuesIn(variants)),
                         [](const ::testing::TestParamInfo<std::tuple<Case, Variant>> &info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// ---- Netlib ---------------------------------------------------------------------------------

int fingerprint(TVKmodel *m) {
  int f = 0;
  EXPECT_EQ(TVKgetintattr(m, "Fingerprint", &f), 0);
  return f;
}

// The model loaded anew from its data with the entries of each column in
// row order, as a file that lists rows one by one gives them.
TVKmodel *rowordered(TVKenv *h, TVKmodel *a) {
  int n = 0, m = 0, sense = 1, nz = 0;
  double objcon = 0;
  char *name = nullptr;
  EXPECT_EQ(TVKgetintattr(a, "NumVars", &n), 0);
  EXPECT_EQ(TVKgetintattr(a, "NumConstrs", &m), 0);
  EXPECT_EQ(TVKgetintattr(a, "ModelSense", &sense), 0);
  EXPECT_EQ(TVKgetdblattr(a, "ObjCon", &objcon), 0);
  EXPECT_EQ(TVKgetstrattr(a, "ModelName", &name), 0);
  std::vector<double> obj(n + 1), lb(n + 1), ub(n + 1), rhs(m + 1);
  std::vector<char> vtype(n + 1), senses(m + 1);
  std::vector<char *> vn(n + 1), cn(m + 1);
  EXPECT_EQ(TVKgetdblattrarray(a, "Obj", 0, n, obj.data()), 0);
  EXPECT_EQ(TVKgetdblattrarray(a, "LB", 0, n, lb.data()), 0);
  EXPECT_EQ(TVKgetdblattrarray(a, "UB", 0, n, ub.data()), 0);
  EXPECT_EQ(TVKgetcharattrarray(a, "VType", 0, n, vtype.data()), 0);
  EXPECT_EQ(TVKgetdblattrarray(a, "RHS", 0, m, rhs.data()), 0);
  EXPECT_EQ(TVKgetcharattrarray(a, "Sense", 0, m, senses.data()), 0);
  EXPECT_EQ(TVKgetstrattrarray(a, "VarName", 0, n, vn.data()), 0);
  EXPECT_EQ(TVKgetstrattrarray(a, "ConstrName", 0, m, cn.data()), 0);
  EXPECT_EQ(TVKgetvars(a, &nz, nullptr, nullptr, nullptr, 0, n), 0);
  std::vector<int> beg(n + 1), ind(nz + 1), len(n + 1);
  std::vector<double> val(nz + 1);
  EXPECT_EQ(TVKgetvars(a, &nz, beg.data(), ind.data(), val.data(), 0, n), 0);
  beg[n] = nz;
  for (int j = 0; j < n; j++) {
    len[j] = beg[j + 1] - beg[j];
    std::vector<std::pair<int, double>> e;
    for (int k = beg[j]; k < beg[j + 1]; k++) e.emplace_back(ind[k], val[k]);
    std::sort(e.begin(), e.end());
    for (int k = beg[j]; k < beg[j + 1]; k++) std::tie(ind[k], val[k]) = e[k - beg[j]];
  }
  TVKmodel *c = nullptr;
  EXPECT_EQ(TVKloadmodel(h, &c, name, n, m, sense, objcon, obj.data(), senses.data(), rhs.data(), beg.data(),
                         len.data(), ind.data(), val.data(), lb.data(), ub.data(), vtype.data(), vn.data(), cn.data()),
            0);
  return c;
}

// Every Netlib model comes back with its counts, coefficients, bounds and
// names; its fingerprint is that of the model with each column's entries
// in row order, the order a row-wise file gives them. (The objective after
// the round trip is checked in lpfilesolve_test.cpp.)
TEST_F(LpFolder, NetlibInstancesComeBackWhole) {
  std::string netlib = netlibdir();
  if (netlib.empty()) GTEST_SKIP() << "the shared Netlib files are not here";
  std::vector<std::string> files = netlibfiles(netlib);
  ASSERT_EQ(files.size(), 91u);
  std::string path = dir + "/back.lp";
  int renamed = 0;
  for (const std::string &f : files) {
    SCOPED_TRACE(f);
    TVKmodel *a = nullptr, *b = nullptr;
    ASSERT_EQ(TVKreadmodel(h, f.c_str(), &a), 0) << TVKgeterrormsg(h);
    ASSERT_EQ(TVKwrite(a, path.c_str()), 0) << TVKgeterrormsg(TVKgetenv(a));
    ASSERT_EQ(TVKreadmodel(h, path.c_str(), &b), 0) << TVKgeterrormsg(h);
    // Names with blanks (forplan) are written under default names.
    bool names = slurp(path).find("C0(") == std::string::npos;
    renamed += !names;
    samemodel(a, b, names, false);
    TVKmodel *c = rowordered(h, a);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(fingerprint(c), fingerprint(b));
    TVKfreemodel(a);
    TVKfreemodel(b);
    TVKfreemodel(c);
  }
  EXPECT_EQ(renamed, 1);
}

// ---- Names ----------------------------------------------------------------------------------

// A kind of names the format cannot carry is written under the default
// names of its kind; the model reads back the same, and a second round
// trip keeps every name of the first.
TEST_F(LpFolder, NamesTheFormatCannotCarryBecomeDefaultNames) {
  struct Bad {
    const char *what;
    const char *column;  // column name, or null
    const char *row;     // row name, or null
  } bad[] = {
      {"leading sign", "-x", nullptr},
      {"leading plus", "+x", nullptr},
      {"sense first", "<x", nullptr},
      {"bracket", "[x", nullptr},
      {"parenthesis", "(x", nullptr},
      {"keyword", "end", nullptr},
      {"keyword in another case", "Bounds", nullptr},
      {"first word of a keyword", "subject", nullptr},
      {"objective constant", "Constant", nullptr},
      {"objective constant of an objective", "Constant2", nullptr},
      {"marker", "__pwl(x)", nullptr},
      {"caret", "x^2", nullptr},
      {"backslash", "x\\y", nullptr},
      {"tab", "x\ty", nullptr},
      {"line end", "x\ny", nullptr},
      {"comma", ",", nullptr},
      {"row with caret", nullptr, "r^1"},
      {"row with a line end", nullptr, "r\n1"},
      {"row with a backslash", nullptr, "r\\1"},
      {"row too long for a token", nullptr, nullptr},
  };
  for (const Bad &c : bad) {
    SCOPED_TRACE(c.what);
    TVKmodel *a = newmodel("names");
    Builder bld{a, false, 0, true};
    int x = bld.var(1, 0, 10, 'C', "x");
    std::string col = c.column ? c.column : "z";
    int z = bld.var(2, 0, 10, 'C', col.c_str());
    std::string row = c.row ? c.row : c.column ? "r" : std::string(255, 'r');
    bld.row({{x, 1}, {z, 1}}, '<', 4, row.c_str());
    bld.row({{x, 1}, {z, -1}}, '>', -1, "s");
    bld.update();
    TVKmodel *b = roundtrip(a, "n.lp", false);
    ASSERT_NE(b, nullptr);
    const tvk::ProblemData *pd = reinterpret_cast<tvk::Model *>(b)->pdata;
    if (c.column) {
      EXPECT_STREQ(pd->varnames[1], "C1(2)");
      EXPECT_STREQ(pd->constrnames[0], "r");
    } else {
      EXPECT_STREQ(pd->varnames[1], "z");
      EXPECT_STREQ(pd->constrnames[0], "c0");
      EXPECT_STREQ(pd->constrnames[1], "c1");
    }
    TVKfreemodel(roundtrip(b, "n2.lp", true));
    TVKfreemodel(a);
    TVKfreemodel(b);
  }
}

// Default row names may equal the names of other kinds, which only label
// their statements: those keep their names, and read back and written
// again every name stays.
TEST_F(LpFolder, DefaultRowNamesMayMeetOtherKinds) {
  TVKmodel *a = newmodel("kinds");
  Builder bld{a, false, 0, true};
  int x = bld.var(1, 0, 10, 'C', "x");
  int u = bld.var(0, 0, 1, 'B', "u");
  bld.row({{x, 1}}, '<', 4, "has blank");
  bld.row({{x, 1}, {u, 1}}, '>', 1, "r2");
  Terms t({{x, 1}});
  EXPECT_EQ(TVKaddgenconstrIndicator(a, "c1", u, 1, t.n(), t.ind.data(), t.val.data(), '>', 1), 0);
  int q[] = {x};
  double qv[] = {1};
  EXPECT_EQ(TVKaddqconstr(a, 0, nullptr, nullptr, 1, q, q, qv, '<', 9, "c0"), 0);
  bld.update();
  TVKmodel *b = roundtrip(a, "k.lp", false);
  ASSERT_NE(b, nullptr);
  const tvk::ProblemData *pd = reinterpret_cast<tvk::Model *>(b)->pdata;
  EXPECT_STREQ(pd->constrnames[1], "c1");
  EXPECT_STREQ(pd->genconstrs[0]->name, "c1");
  EXPECT_STREQ(pd->qconstrnames[0], "c0");
  TVKfreemodel(roundtrip(b, "k2.lp", true));
  TVKfreemodel(a);
  TVKfreemodel(b);
}

// Names the format carries as they are, though they look like something
// else: numbers (which stand where only a name may), parentheses inside,
// words that are keywords only with another word, and a 254-character
// name; columns named like numbers meet a MAX constant of the same text.
// (The first words of two-word keywords are not carried: two names in a
// list would join.)
TEST_F(LpFolder, NamesThatLookLikeOtherThingsSurvive) {
  TVKmodel *a = newmodel("look-alike");
  Builder bld{a, false, 0, true};
  const std::string names[] = {"1", "2e5", "inf", "nan", "x(1)", "cuts", "free", "to", "st.x", std::string(254, 'k')};
  std::vector<int> v;
  for (const std::string &n : names) v.push_back(bld.var(1, 0, 10, 'I', n.c_str()));
  std::vector<std::pair<int, double>> all;
  for (int j : v) all.emplace_back(j, 2);
  bld.row(all, '<', 7, "end");
  bld.row({{v[0], 1}, {v[2], -1}}, '>', 1, "1");
  int ops[] = {v[1], v[4]};
  EXPECT_EQ(TVKaddgenconstrMax(a, "mx", v[0], 2, ops, 1.0), 0);
  EXPECT_EQ(TVKaddgenconstrMin(a, "mn", v[3], 1, &v[5], -2.0), 0);
  EXPECT_EQ(TVKaddgenconstrExp(a, "ex", v[4], v[6], nullptr), 0);
  double poly[] = {3, 0, 1};
  EXPECT_EQ(TVKaddgenconstrPoly(a, "po", v[4], v[7], 3, poly, nullptr), 0);
  EXPECT_EQ(TVKaddgenconstrPow(a, "pw", v[4], v[8], 2, nullptr), 0);
  bld.update();
  TVKfreemodel(roundtrip(a, "l.lp", true));
  TVKfreemodel(a);
}

// Column names the writer drops are replaced by the default names of the
// name services, which hold parentheses; read back and written again they
// stay as they are, in every kind of general constraint too.
TEST_F(LpFolder, DefaultColumnNamesReadBackInEveryConstraint) {
  TVKmodel *a = newmodel("defaults");
  Builder bld{a, false, 0, true};
  genconstrs(bld);
  ASSERT_EQ(TVKwrite(a, (dir + "/d.rlp").c_str()), 0);
  TVKmodel *b = nullptr;
  ASSERT_EQ(TVKreadmodel(h, (dir + "/d.rlp").c_str(), &b), 0) << TVKgeterrormsg(h);
  samemodel(a, b, false);
  const tvk::ProblemData *pd = reinterpret_cast<tvk::Model *>(b)->pdata;
  EXPECT_STREQ(pd->varnames[0], "C0(1)");
  TVKfreemodel(roundtrip(b, "d.lp", true));
  TVKfreemodel(a);
  TVKfreemodel(b);
}

// A model name that fits a label is the objective's label and comes back;
// one that does not is only in the first comment line, without its line
// ends.
TEST_F(LpFolder, ModelNameIsTheObjectiveLabel) {
  TVKmodel *a = newmodel("two words\nMinimize");
  Builder bld{a, false, 0, true};
  int x = bld.var(1, 0, 10, 'C', "x");
  bld.row({{x, 1}}, '<', 4, "r");
  bld.update();
  std::string path = dir + "/n.lp";
  ASSERT_EQ(TVKwrite(a, path.c_str()), 0);
  std::string text = slurp(path);
  EXPECT_EQ(text.rfind("\\ Model two words Minimize\n", 0), 0u) << text;
  TVKmodel *b = nullptr;
  ASSERT_EQ(TVKreadmodel(h, path.c_str(), &b), 0) << TVKgeterrormsg(h) << text;
  char *name = nullptr;
  ASSERT_EQ(TVKgetstrattr(b, "ModelName", &name), 0);
  EXPECT_TRUE(!name || !name[0]) << name;
  ASSERT_EQ(TVKsetstrattr(a, "ModelName", "m1"), 0);
  ASSERT_EQ(TVKupdatemodel(a), 0);
  TVKfreemodel(b);
  TVKfreemodel(roundtrip(a, "n.lp", true));
  TVKfreemodel(a);
}

}  // namespace
