// Models built through the model calls, written as MPS files (free layout
// with long names, fixed layout with short names, gzip-compressed, and REW
// with default names), read back and compared element by element.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../runtime/failalloc.h"
#include "iotest.h"
#include "modelcases.h"
#include "samemodel.h"
#include "env/env.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/qconstr.h"
#include "torvek_c.h"

namespace {

using namespace tvktest;

// ---- Variants ---------------------------------------------------------------------------------


const Variant variants[] = {
    {"Free", "m.mps", true, true},
    {"Fixed", "m.mps", false, true},
    {"Gzip", "m.mps.gz", true, true},
    {"Rew", "m.rew", false, false},
};

// ---- Comparing --------------------------------------------------------------------------------

// The written lines of the sections with fixed columns hold their fields
// there when every name is short.
void fixedcolumns(const std::string &text) {
  std::istringstream in(text);
  std::string line, section;
  auto field = [&](size_t from, size_t to) {
    std::string f = line.size() >= from ? line.substr(from - 1, to - from + 1) : "";
    size_t a = f.find_first_not_of(' '), b = f.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : f.substr(a, b - a + 1);
  };
  while (std::getline(in, line)) {
    if (line[0] != ' ') {
      section = line.substr(0, line.find(' '));
      continue;
    }
    std::istringstream tok(line);
    std::vector<std::string> t;
    for (std::string w; tok >> w;) t.push_back(w);
    if (section == "ROWS") {
      EXPECT_EQ(field(2, 3), t[0]) << line;
      EXPECT_EQ(field(5, 12), t[1]) << line;
    } else if ((section == "COLUMNS" && t[1] != "'MARKER'") || section == "RHS") {
      EXPECT_EQ(field(5, 12), t[0]) << line;
      EXPECT_EQ(field(15, 22), t[1]) << line;
      EXPECT_EQ(field(25, line.size()), t[2]) << line;
    } else if (section == "BOUNDS") {
      EXPECT_EQ(field(2, 3), t[0]) << line;
      EXPECT_EQ(field(5, 12), t[1]) << line;
      EXPECT_EQ(field(15, 22), t[2]) << line;
      if (t.size() > 3) {
        EXPECT_EQ(field(25, line.size()), t[3]) << line;
      }
    }
  }
}

// ---- The round trip ------------------------------------------------------------------------------

// A started environment and a folder for the files of one test.
using EnvAndFolder = tvktest::ReaderTest;

class MpsRoundTrip : public EnvAndFolder, public ::testing::WithParamInterface<std::tuple<Case, Variant>> {};

TEST_P(MpsRoundTrip, ReadBackHoldsTheSameModel) {
  const auto &[c, v] = GetParam();
  TVKmodel *a = nullptr, *b = nullptr;
  ASSERT_EQ(TVKnewmodel(h, &a, v.longnames ? "round_trip_model" : "rt", 0, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  Builder bld{a, v.longnames};
  c.build(bld);
  ASSERT_FALSE(HasFailure()) << "the model could not be built";
  std::string path = dir + "/" + v.file;
  int rc = TVKwrite(a, path.c_str());
  ASSERT_EQ(rc, 0) << TVKgeterrormsg(h) << " / " << TVKgeterrormsg(TVKgetenv(a));
  if (!v.longnames && v.names) fixedcolumns(slurp(path));
  ASSERT_EQ(TVKreadmodel(h, path.c_str(), &b), 0) << TVKgeterrormsg(h) << "\n" << slurp(path);
  samemodel(a, b, v.names);
  if (HasFailure() && !std::string(v.file).ends_with(".gz")) ADD_FAILURE() << "the file:\n" << slurp(path);
  TVKfreemodel(a);
  TVKfreemodel(b);
}

INSTANTIATE_TEST_SUITE_P(Models, MpsRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(cases), ::testing::ValuesIn(variants)),
                         [](const ::testing::TestParamInfo<std::tuple<Case, Variant>> &info) {
                           return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

using ModelDifferences = EnvAndFolder;

// The comparison the round trips (and the round-trip fuzz target) rely on
// names each element that differs: one upper bound, one coefficient and
// one row name changed in a copy; names count only when asked for.
TEST_F(ModelDifferences, NameWhatDiffers) {
  TVKmodel *m[2] = {nullptr, nullptr};
  for (int k = 0; k < 2; k++) {
    ASSERT_EQ(TVKnewmodel(h, &m[k], "d", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    Builder bld{m[k], false};
    int x = bld.var(1, 0, k ? 5 : 4, 'C', "x");
    int y = bld.var(2, 0, 1, 'I', "y");
    bld.row({{x, 1}, {y, k ? 3.0 : 2.0}}, '<', 4, k ? "r" : "s");
    bld.update();
  }
  std::vector<std::string> found = tvktest::modeldifferences(m[0], m[1], false);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], "ub: [4 1] vs [5 1]");
  EXPECT_EQ(found[1], "row 0: {0:1 1:2} vs {0:1 1:3}");
  EXPECT_EQ(found[2].rfind("Fingerprint: ", 0), 0u) << found[2];
  std::vector<std::string> named = tvktest::modeldifferences(m[0], m[1], true);
  EXPECT_NE(std::find(named.begin(), named.end(), "name of row 0: \"s\" vs \"r\""), named.end());
  EXPECT_TRUE(tvktest::modeldifferences(m[0], m[0], true).empty());
  TVKfreemodel(m[0]);
  TVKfreemodel(m[1]);
}

using MpsCones = EnvAndFolder;

// The format has no section for second-order cones: min t over t >= ||(x, y)||,
// x + y >= 1 (optimum 1/sqrt 2) written without its cone would read back
// as min t over x + y >= 1, t >= 0, with optimum 0. The write is refused in
// every MPS form, no file is left, and the model stays as it was; the LP
// format still carries it, with its optimum.
TEST_F(MpsCones, AModelWithConesIsRefusedNotWrittenAsAnotherModel) {
  TVKmodel *a = nullptr;
  ASSERT_EQ(TVKnewmodel(h, &a, "cone", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  Builder bld{a, true};
  int t = bld.var(1, 0, INF, 'C', "t");
  int x = bld.var(0, -INF, INF, 'C', "x");
  int y = bld.var(0, -INF, INF, 'C', "y");
  bld.row({{x, 1}, {y, 1}}, '>', 1, "r");
  bld.update();
  int members[] = {t, x, y};
  ASSERT_EQ(TVKaddcone(a, 3, members), 0);
  bld.update();
  for (const char *file : {"m.mps", "m.mps.gz", "m.rew"}) {
    SCOPED_TRACE(file);
    std::string path = dir + "/" + file;
    EXPECT_EQ(TVKwrite(a, path.c_str()), TVK_ERROR_FILE_WRITE);
    EXPECT_NE(std::string(TVKgeterrormsg(TVKgetenv(a))).find("second-order cones in MPS format"), std::string::npos)
        << TVKgeterrormsg(TVKgetenv(a));
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  EXPECT_EQ(reinterpret_cast<tvk::Model *>(a)->pdata->numcones, 1);
  std::string lp = dir + "/m.lp";
  ASSERT_EQ(TVKwrite(a, lp.c_str()), 0) << TVKgeterrormsg(TVKgetenv(a));
  TVKmodel *b = nullptr;
  ASSERT_EQ(TVKreadmodel(h, lp.c_str(), &b), 0) << TVKgeterrormsg(h);
  for (TVKmodel *m : {a, b}) {
    ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "Presolve", 0), 0);
    ASSERT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(TVKgetenv(m));
    double obj = 0;
    ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, std::sqrt(0.5), 1e-6);
  }
  TVKfreemodel(a);
  TVKfreemodel(b);
}

using MpsRoundTripNames = EnvAndFolder;

// The names of the ROWS section of a file.
std::vector<std::string> rownames(const std::string &text) {
  size_t from = text.find("ROWS\n"), to = text.find("COLUMNS\n");
  std::istringstream in(text.substr(from, to - from));
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string type, name;
    if (line[0] == ' ' && fields >> type >> name) rows.push_back(name);
  }
  return rows;
}

// Names the writer cannot use are replaced by default names, which must
// not meet the names kept by other kinds of rows: a linear row name with a
// blank makes every linear row c0, c1, ..., so the indicator named c1 and
// the quadratic constraint named c0 are written with default names too,
// and then the bilinear constraint named qc0.
TEST_F(MpsRoundTripNames, DefaultNamesNeverMeetKeptNames) {
  TVKmodel *a = nullptr, *b = nullptr;
  ASSERT_EQ(TVKnewmodel(h, &a, "names", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  Builder bld{a, false};
  int x = bld.var(1, 0, 10, 'C', "x");
  int y = bld.var(2, 0, 10, 'C', "y");
  int u = bld.var(0, 0, 1, 'B', "u");
  bld.row({{x, 1}}, '<', 4, "has blank");
  bld.row({{x, 1}, {y, 1}}, '=', 3, "r2");
  Terms t({{y, 1}});
  EXPECT_EQ(TVKaddgenconstrIndicator(a, "c1", u, 1, t.n(), t.ind.data(), t.val.data(), '>', 1), 0);
  int qi[] = {x};
  double qv[] = {1};
  EXPECT_EQ(TVKaddqconstr(a, 0, nullptr, nullptr, 1, qi, qi, qv, '<', 9, "c0"), 0);
  tvk::Model *model = reinterpret_cast<tvk::Model *>(a);
  EXPECT_EQ(tvk::addconstrinternal(model->env, model, 0, nullptr, nullptr, x, y, '<', 1, 5, "qc0", 0), 0);
  bld.update();
  std::string path = dir + "/m.mps";
  ASSERT_EQ(TVKwrite(a, path.c_str()), 0) << TVKgeterrormsg(TVKgetenv(a));
  EXPECT_EQ(rownames(slurp(path)), (std::vector<std::string>{"OBJ", "c0", "c1", "gen0", "qc0", "bilin0"}));
  ASSERT_EQ(TVKreadmodel(h, path.c_str(), &b), 0) << TVKgeterrormsg(h);
  samemodel(a, b, false);
  // The model keeps its own names.
  EXPECT_STREQ(model->pdata->constrnames[0], "has blank");
  EXPECT_STREQ(model->pdata->qconstrnames[0], "c0");
  EXPECT_STREQ(model->pdata->bilinnames[0], "qc0");
  EXPECT_STREQ(model->pdata->genconstrs[0]->name, "c1");
  TVKfreemodel(a);
  TVKfreemodel(b);
}

// Objective rows take the objectives' names only where no constraint and
// no other objective has them: the first is named like the constraint,
// the third like the second, and the second as the first would be named
// without a name of its own.
TEST_F(MpsRoundTripNames, ObjectiveRowsNeverMeetOtherRows) {
  TVKmodel *a = nullptr, *b = nullptr;
  ASSERT_EQ(TVKnewmodel(h, &a, "objs", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  Builder bld{a, false};
  int x = bld.var(1, 0, 10, 'C', "x");
  int y = bld.var(2, 0, 10, 'C', "y");
  bld.row({{x, 1}, {y, 1}}, '<', 4, "r");
  bld.update();
  bld.set("NumObj", 3);
  const char *names[] = {"r", "OBJ0", "OBJ0"};
  for (int o = 0; o < 3; o++) {
    ASSERT_EQ(TVKsetintparam(TVKgetenv(a), "ObjNumber", o), 0);
    double v = o + 1.0;
    EXPECT_EQ(TVKsetdblattrlist(a, "ObjN", 1, o == 1 ? &y : &x, &v), 0);
    EXPECT_EQ(TVKsetstrattr(a, "ObjNName", names[o]), 0);
  }
  ASSERT_EQ(TVKsetintparam(TVKgetenv(a), "ObjNumber", 0), 0);
  bld.update();
  std::string path = dir + "/m.mps";
  ASSERT_EQ(TVKwrite(a, path.c_str()), 0) << TVKgeterrormsg(TVKgetenv(a));
  EXPECT_EQ(rownames(slurp(path)), (std::vector<std::string>{"OBJ0_1", "OBJ0", "OBJ2", "r"}));
  ASSERT_EQ(TVKreadmodel(h, path.c_str(), &b), 0) << TVKgeterrormsg(h);
  samemodel(a, b, false);
  TVKfreemodel(a);
  TVKfreemodel(b);
}

// Names of the longest allowed length survive, and two of them that
// differ only in their last character stay two columns; an unnamed general
// constraint is written under its default name.
TEST_F(MpsRoundTripNames, LongestNamesAndUnnamedGeneralConstraints) {
  TVKmodel *a = nullptr, *b = nullptr;
  ASSERT_EQ(TVKnewmodel(h, &a, "long", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  Builder bld{a, false};
  std::string base(254, 'v');
  int x = bld.var(1, 0, 10, 'C', (base + "a").c_str());
  int y = bld.var(2, 0, 10, 'C', (base + "b").c_str());
  bld.row({{x, 1}, {y, 1}}, '<', 4, "r");
  EXPECT_EQ(TVKaddgenconstrAbs(a, nullptr, x, y), 0);
  bld.update();
  std::string path = dir + "/m.mps";
  ASSERT_EQ(TVKwrite(a, path.c_str()), 0) << TVKgeterrormsg(TVKgetenv(a));
  ASSERT_EQ(TVKreadmodel(h, path.c_str(), &b), 0) << TVKgeterrormsg(h);
  int n = 0;
  ASSERT_EQ(TVKgetintattr(b, "NumVars", &n), 0);
  EXPECT_EQ(n, 2);
  char *name = nullptr;
  ASSERT_EQ(TVKgetstrattrelement(b, "VarName", 1, &name), 0);
  EXPECT_EQ(std::string(name), base + "b");
  ASSERT_EQ(TVKgetstrattrelement(b, "GenConstrName", 0, &name), 0);
  EXPECT_STREQ(name, "GC0");
  samemodel(a, b, false);
  TVKfreemodel(a);
  TVKfreemodel(b);
}

// Names may hold a carriage return, vertical tab or form feed where a
// field does not end a line; written at the end of a line it would be cut
// off as trailing white space. Such a kind (here the rows, then the
// columns) is written with default names and the model reads back whole.
TEST_F(MpsRoundTripNames, WhiteSpaceInNamesGivesDefaultNames) {
  std::string in = dir + "/in.mps", out = dir + "/out.mps";
  std::ofstream(in) << "NAME t\nROWS\n N obj\n L \r  more\n G a\fb\nCOLUMNS\n    x\v obj 1 a\fb 1\n"
                       "    y obj 2\nRHS\n    rhs a\fb 1\nSCENARIOS 1\n NAME s\n RHS\n    rhs a\fb 2\nENDATA\n";
  TVKmodel *a = nullptr, *b = nullptr;
  ASSERT_EQ(TVKreadmodel(h, in.c_str(), &a), 0) << TVKgeterrormsg(h);
  const tvk::ProblemData *pd = reinterpret_cast<tvk::Model *>(a)->pdata;
  ASSERT_EQ(pd->numconstrs, 2);
  EXPECT_STREQ(pd->constrnames[0], "\r  more");
  EXPECT_STREQ(pd->varnames[0], "x\v");
  // A trailing vertical tab that a host gives a scenario name would be cut
  // by the reader.
  ASSERT_EQ(TVKsetstrattr(a, "ScenNName", "s\v"), 0);
  ASSERT_EQ(TVKupdatemodel(a), 0);
  ASSERT_EQ(TVKwrite(a, out.c_str()), 0) << TVKgeterrormsg(TVKgetenv(a));
  ASSERT_EQ(TVKreadmodel(h, out.c_str(), &b), 0) << TVKgeterrormsg(h) << "\n" << slurp(out);
  samemodel(a, b, false);
  const tvk::ProblemData *back = reinterpret_cast<tvk::Model *>(b)->pdata;
  EXPECT_STREQ(back->constrnames[0], "c0");
  EXPECT_STREQ(back->constrnames[1], "c1");
  EXPECT_STREQ(back->varnames[0], "C0(1)");
  EXPECT_STREQ(back->varnames[1], "C1(0)");
  // A scenario is written under its index then.
  EXPECT_STREQ(pd->scennames[0], "s\v");
  EXPECT_STREQ(back->scennames[0], "0");
  TVKfreemodel(a);
  TVKfreemodel(b);
}

// A file may bring column names longer than a host may give; two that
// share their first 255 characters would meet in a written file, so the
// columns are written under default names, and the log says why.
TEST_F(MpsRoundTripNames, OverlongColumnNamesFromAFileGiveDefaultNames) {
  std::string in = dir + "/in.mps", out = dir + "/out.mps";
  std::string stem(255, 'k');
  std::ofstream(in) << "NAME t\nROWS\n N obj\n L c1\nCOLUMNS\n    x obj 1\n    " << stem << "a obj 1 c1 1\n    "
                    << stem << "b obj 2 c1 1\nRHS\n    rhs c1 4\nENDATA\n";
  TVKmodel *a = nullptr, *b = nullptr;
  ASSERT_EQ(TVKreadmodel(h, in.c_str(), &a), 0) << TVKgeterrormsg(h);
  std::vector<std::string> logged;
  auto keep = [](char *msg, void *data) {
    static_cast<std::vector<std::string> *>(data)->emplace_back(msg);
    return 0;
  };
  ASSERT_EQ(TVKsetintparam(TVKgetenv(a), "OutputFlag", 1), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(a), "LogToConsole", 0), 0);
  ASSERT_EQ(TVKsetlogcallbackfunc(a, keep, &logged), 0);
  ASSERT_EQ(TVKwrite(a, out.c_str()), 0) << TVKgeterrormsg(TVKgetenv(a));
  EXPECT_EQ(logged, (std::vector<std::string>{"Warning: variable 1 has a name longer than 255 characters\n",
                                              "Warning: default variable names used to write mps file\n"}));
  ASSERT_EQ(TVKreadmodel(h, out.c_str(), &b), 0) << TVKgeterrormsg(h) << "\n" << slurp(out);
  int n = 0;
  ASSERT_EQ(TVKgetintattr(b, "NumVars", &n), 0);
  EXPECT_EQ(n, 3);
  samemodel(a, b, false);
  TVKfreemodel(a);
  TVKfreemodel(b);
}

// ---- Out of memory ----------------------------------------------------------------------------

// Every allocation of a write (plain and gzip-compressed) and of a
// compressed read fails in turn: the call reports it, holds no memory, no
// file or pipe stays open, no partial output is left, and the model writes
// the same file afterwards as before.
TEST(MpsOutOfMemory, WritesAndCompressedReadsFreeEverything) {
  char tmpl[] = "/tmp/tvkmpsoomXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  for (const char *which : {"Mixed", "GenConstrs", "ScenariosMax", "Bounds", "PwlMin", "MultiObjMax"}) {
    const Case &c = casenamed(which);
    for (const char *name : {"m.mps", "m.mps.gz"}) {
      SCOPED_TRACE(std::string(c.name) + " " + name);
      tvktest::FailEnv fe;
      TVKenv *h = reinterpret_cast<TVKenv *>(fe.env);
      ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
      ASSERT_EQ(TVKstartenv(h), 0);
      TVKmodel *m = nullptr;
      ASSERT_EQ(TVKnewmodel(h, &m, "oom", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
      Builder bld{m, false};
      c.build(bld);
      ASSERT_FALSE(::testing::Test::HasFailure());
      std::string ref = dir + "/ref.mps", out = dir + "/" + name;
      // The first write builds what the model keeps for later writes.
      ASSERT_EQ(TVKwrite(m, ref.c_str()), 0);
      std::string want = slurp(ref);
      failingwrites(fe, m, out);
      ASSERT_EQ(TVKwrite(m, ref.c_str()), 0);
      EXPECT_EQ(slurp(ref), want);
      TVKfreemodel(m);
    }
  }
  // A compressed file read through the read entry.
  for (const char *which : {"Mixed", "GenConstrs", "ScenariosMax", "QuadConstrs", "MultiObjMin"}) {
    const Case &c = casenamed(which);
    SCOPED_TRACE(c.name);
    std::string gz = dir + "/r.mps.gz";
    {
      TVKenv *h = nullptr;
      ASSERT_EQ(TVKemptyenv(&h), 0);
      ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
      ASSERT_EQ(TVKstartenv(h), 0);
      TVKmodel *m = nullptr;
      ASSERT_EQ(TVKnewmodel(h, &m, "oom", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
      Builder bld{m, false};
      c.build(bld);
      ASSERT_EQ(TVKwrite(m, gz.c_str()), 0);
      TVKfreemodel(m);
      TVKfreeenv(h);
    }
    tvktest::FailEnv fe;
    TVKenv *h = reinterpret_cast<TVKenv *>(fe.env);
    ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(h), 0);
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKreadmodel(h, gz.c_str(), &m), 0);
    TVKfreemodel(m);
    int live = fe.alloc.live, fds = openfds();
    bool done = false;
    int failures = 0;
    for (int k = 0; !done && k < 100000; k++) {
      m = nullptr;
      fe.alloc.remaining = k;
      int rc = TVKreadmodel(h, gz.c_str(), &m);
      done = fe.alloc.remaining > 0;
      fe.alloc.remaining = -1;
      ASSERT_TRUE(rc == 0 || (!done && rc == TVK_ERROR_OUT_OF_MEMORY))
          << "allocation " << k << ": " << rc << " " << TVKgeterrormsg(h);
      if (rc) {
        EXPECT_STREQ(TVKgeterrormsg(h), "Out of memory") << "allocation " << k;
      }
      EXPECT_EQ(rc == 0, m != nullptr);
      failures += rc != 0;
      TVKfreemodel(m);
      EXPECT_EQ(fe.alloc.live, live) << "allocation " << k;
      EXPECT_EQ(openfds(), fds) << "allocation " << k;
    }
    EXPECT_TRUE(done);
    EXPECT_GT(failures, 40);
  }
  std::filesystem::remove_all(dir);
}

// A model call that refuses what the file holds: the read entry reports a
// failed read with that call's message.
using MpsReadEntry = EnvAndFolder;

TEST_F(MpsReadEntry, ModelCallFailuresKeepTheirCodeAndMessage) {
  std::string path = dir + "/m.mps";
  std::ofstream(path) << "NAME t\nROWS\n N obj\n L c1\nCOLUMNS\n    x obj 1 c1 1\nRHS\n    r c1 4\nBOUNDS\n"
                         " UP b x 4\nPWLOBJ\n    x 0 0\n    x 2 1\n    x 1 3\nENDATA\n";
  TVKmodel *m = nullptr;
  EXPECT_EQ(TVKreadmodel(h, path.c_str(), &m), TVK_ERROR_FILE_READ);
  EXPECT_EQ(m, nullptr);
  EXPECT_STREQ(TVKgeterrormsg(h), "x values for PWL objective of variable x aren't sorted");
}

}  // namespace
