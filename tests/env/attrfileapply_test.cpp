// Applying attribute-file sections to a model by element names: lookups,
// skipped entries with their warnings, what is cleared first and what an
// error leaves unset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../runtime/failalloc.h"
#include "env/attrfileapply.h"
#include "env/attributes.h"
#include "env/env.h"
#include "model/model.h"
#include "model/warmstart.h"
#include "torvek_c.h"

namespace {

// n zero-terminated texts back to back, as the file reader hands them over.
struct Packed {
  // A std::string may hold zero bytes, so the list {"x1", "x2"} is stored as x1, zero, x2, zero
  // and one closing zero.
  std::string text;
  int n = 0;
  // Left implicit so that the tests can pass a braced list of texts straight to ints(), dbls() and
  // tags().
  Packed(std::initializer_list<const char *> items) {
    for (const char *s : items) {
      text += s;
      text += '\0';
      n++;
    }
    text += '\0';  // keeps an empty list addressable
  }
  char *data() { return text.data(); }
};

constexpr int NV = 10, NC = 3;

// Loads ten variables x0..x9, three constraints c0..c2 (c_i: x_i <= 1),
// four SOS and one quadratic constraint qc0.
TVKmodel *loadsample(TVKenv *env) {
  std::vector<std::string> vn, cn;
  std::vector<char *> vp, cp;
  for (int j = 0; j < NV; j++) vn.push_back("x" + std::to_string(j));
  for (int i = 0; i < NC; i++) cn.push_back("c" + std::to_string(i));
  // The pointers are taken only once vn is complete, because a push_back may move the strings and
  // leave earlier pointers dangling. The strings also have to outlive the load call below.
  for (auto &s : vn) vp.push_back(s.data());
  for (auto &s : cn) cp.push_back(s.data());
  int vbeg[NV], vlen[NV], vind[NC];
  double vval[NC], rhs[NC] = {1, 1, 1};
  // Columns 0 to 2 have one entry each. The other seven are empty and begin at 3, the end of the
  // entry arrays.
  for (int j = 0; j < NV; j++) vbeg[j] = j < NC ? j : NC, vlen[j] = j < NC ? 1 : 0;
  for (int i = 0; i < NC; i++) vind[i] = i, vval[i] = 1;
  TVKmodel *m = nullptr;
  EXPECT_EQ(TVKloadmodel(env, &m, "sample", NV, NC, 1, 0, nullptr, "<<<", rhs, vbeg, vlen, vind, vval, nullptr,
                         nullptr, nullptr, vp.data(), cp.data()),
            0);
  if (!m) return nullptr;
  // Each set starts at its beg offset and runs to the next one, so the four sets pair up x0 x1, x2
  // x3, x4 x5 and x6 x7.
  int types[] = {1, 1, 1, 1}, beg[] = {0, 2, 4, 6}, ind[] = {0, 1, 2, 3, 4, 5, 6, 7};
  double wt[] = {1, 2, 1, 2, 1, 2, 1, 2};
  EXPECT_EQ(TVKaddsos(m, 4, 8, types, beg, ind, wt), 0);
  int qr[] = {0}, qc[] = {0};
  double qv[] = {1};
  EXPECT_EQ(TVKaddqconstr(m, 0, nullptr, nullptr, 1, qr, qc, qv, '<', 4, "qc0"), 0);
  EXPECT_EQ(TVKupdatemodel(m), 0);
  return m;
}

// Holds the sample model and collects what it logs. The helpers pack names and values, apply them
// as one section through the functions under test, and read the outcome back through the public
// calls.
struct AttrFile : ::testing::Test {
  TVKenv *henv = nullptr;
  TVKmodel *h = nullptr;
  tvk::Model *model = nullptr;
  std::string logged;

  static int capture(char *msg, void *data) {
    static_cast<AttrFile *>(data)->logged += msg;
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
    h = loadsample(henv);
    ASSERT_NE(h, nullptr);
    model = reinterpret_cast<tvk::Model *>(h);
    // Output stays off while the environment starts and the sample is loaded, and is switched on
    // only now. With the console off and the callback in place, logged holds just the messages of
    // the calls under test.
    model->env->OutputFlag = 1;
    model->env->LogToConsole = 0;
    model->env->logcb = capture;
    model->env->logcbdata = this;
  }
  void TearDown() override {
    TVKfreemodel(h);
    TVKfreeenv(henv);
  }

  int ints(const char *attr, int kind, Packed names, Packed values) {
    // Only one count is passed on, so both lists must have the same length; with a shorter one the
    // callee would read past its end.
    EXPECT_EQ(names.n, values.n);
    return tvk::setattrfileints(model, attr, kind, names.n, names.data(), values.data());
  }
  int dbls(const char *attr, int kind, Packed names, Packed values) {
    EXPECT_EQ(names.n, values.n);
    return tvk::setattrfiledbls(model, attr, kind, names.n, names.data(), values.data());
  }
  int tags(const char *attr, int kind, Packed names, Packed values) {
    EXPECT_EQ(names.n, values.n);
    return tvk::setattrfiletags(model, attr, kind, names.n, names.data(), values.data());
  }
  // The whole int attribute after an update.
  std::vector<int> readints(const char *attr, int len) {
    // Attribute changes show only after an update. The preset -99 makes an element that the read
    // does not fill stand out.
    EXPECT_EQ(TVKupdatemodel(h), 0);
    std::vector<int> v(static_cast<size_t>(len), -99);
    EXPECT_EQ(TVKgetintattrarray(h, attr, 0, len, v.data()), 0) << attr;
    return v;
  }
  void setall(const char *attr, int len, int value) {
    std::vector<int> v(static_cast<size_t>(len), value);
    ASSERT_EQ(TVKsetintattrarray(h, attr, 0, len, v.data()), 0);
    // The values are made current first, so that a section then meets an existing attribute and
    // not a pending change.
    ASSERT_EQ(TVKupdatemodel(h), 0);
  }
};

TEST_F(AttrFile, ElementIndexByKind) {
  struct Case {
    int kind;
    const char *name;
    int rc;
    int index;
  } cases[] = {
      {1, "x3", 0, 3},  {1, "nosuch", 0, -1}, {2, "c1", 0, 1},
      {2, "x1", 0, -1},  // a variable's name is not a constraint's
      {4, "qc0", 0, 0}, {3, "2", 0, 2},       {5, "7", 0, 7},
      {3, "two", TVK_ERROR_INVALID_ARGUMENT, 77},
      {5, "", TVK_ERROR_INVALID_ARGUMENT, 77},
      {0, "x3", 0, 77},  // other kinds leave the index as it is
      {6, "x3", 0, 77},
  };
  for (const Case &c : cases) {
    // 77 marks an index the call did not write. That differs from -1, which a successful lookup
    // gives for an unknown name.
    int index = 77;
    EXPECT_EQ(tvk::attrfileindex(model, c.kind, c.name, &index), c.rc) << c.kind << " " << c.name;
    if (c.rc == 0 || c.index == 77) {
      EXPECT_EQ(index, c.index) << c.kind << " " << c.name;
    }
  }
}

TEST_F(AttrFile, IntSectionSkipsBadValuesAndUnknownNames) {
  // A fraction and a non-number get the same warning, and an unknown name gets a line of its own.
  // None of them ends the section: x4 comes after all three and still gets its -2.
  ASSERT_EQ(ints("BranchPriority", 1, {"x1", "x2", "x3", "zz", "x4"}, {"3", "2.5", "abc", "4", "-2"}), 0);
  EXPECT_EQ(logged,
            "Warning: BranchPriority attribute must be integral - ignoring value '2.5' for 'x2'\n"
            "Warning: BranchPriority attribute must be integral - ignoring value 'abc' for 'x3'\n"
            "Unknown name 'zz' for BranchPriority - ignored\n");
  EXPECT_EQ(readints("BranchPriority", NV), (std::vector<int>{0, 3, 0, 0, -2, 0, 0, 0, 0, 0}));
}

TEST_F(AttrFile, IntValuesOutsideTheIntRangeAreSkipped) {
  ASSERT_EQ(ints("VarHintPri", 1, {"x0", "x1", "x2"}, {"1e10", "-2147483648", "inf"}), 0);
  EXPECT_EQ(logged,
            "Warning: VarHintPri attribute must be integral - ignoring value '1e10' for 'x0'\n"
            "Warning: VarHintPri attribute must be integral - ignoring value 'inf' for 'x2'\n");
  // The lowest int is accepted, while 1e10 and inf are skipped. It is written as a difference
  // because 2147483648 by itself does not fit an int.
  EXPECT_EQ(readints("VarHintPri", 3), (std::vector<int>{0, -2147483647 - 1, 0}));
}

TEST_F(AttrFile, SectionReplacesTheWholeAttribute) {
  // Elements the file does not list go back to the default, -1 here.
  setall("Partition", NV, 4);
  // The value 0 for x7 is a real entry and must not be taken for the default, which is -1 for this
  // attribute.
  ASSERT_EQ(ints("Partition", 1, {"x2", "x7"}, {"1", "0"}), 0);
  EXPECT_EQ(readints("Partition", NV), (std::vector<int>{-1, -1, 1, -1, -1, -1, -1, 0, -1, -1}));
  EXPECT_EQ(logged, "");
}

TEST_F(AttrFile, EmptySectionStillClearsItsAttribute) {
  setall("Lazy", NC, 2);
  setall("IISLBForce", NV, 1);
  EXPECT_EQ(ints("lazy", 2, {}, {}), 0);  // names match without regard to case
  EXPECT_EQ(readints("Lazy", NC), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(readints("IISLBForce", NV), std::vector<int>(NV, 1));  // another attribute is untouched
}

TEST_F(AttrFile, NegativeCountSetsAnEmptyList) {
  setall("PoolIgnore", NV, 1);
  // A count below zero acts as an empty list, so the null pointers are not read and PoolIgnore
  // still goes back to 0.
  EXPECT_EQ(tvk::setattrfileints(model, "PoolIgnore", 1, -1, nullptr, nullptr), 0);
  EXPECT_EQ(readints("PoolIgnore", NV), std::vector<int>(NV, 0));
  EXPECT_EQ(tvk::setattrfiledbls(model, "Start", 1, -1, nullptr, nullptr), 0);
  EXPECT_EQ(tvk::setattrfiletags(model, "VTag", 1, -1, nullptr, nullptr), 0);
}

TEST_F(AttrFile, OnlyTheNamedAttributeIsCleared) {
  // A name that is only the start of an attribute's name is refused by the
  // list call, and must not cost that attribute its values.
  setall("Partition", NV, 4);
  EXPECT_EQ(ints("Part", 1, {"x0"}, {"1"}), TVK_ERROR_UNKNOWN_ATTRIBUTE);
  EXPECT_EQ(ints("", 1, {"x0"}, {"1"}), TVK_ERROR_UNKNOWN_ATTRIBUTE);
  EXPECT_EQ(readints("Partition", NV), std::vector<int>(NV, 4));
}

TEST_F(AttrFile, SosSectionByIndex) {
  // For kind 3 the names are the positions of the sets written as numbers. The two sets left out
  // get the default -1.
  ASSERT_EQ(ints("IISSOSForce", 3, {"0", "3"}, {"1", "0"}), 0);
  EXPECT_EQ(readints("IISSOSForce", 4), (std::vector<int>{1, -1, -1, 0}));
}

TEST_F(AttrFile, BadSosNameStopsTheSection) {
  setall("IISSOSForce", 4, 1);
  // The entry "0" comes before the bad name and is valid, yet its value is not set either. All
  // names are therefore looked up before the old values are cleared.
  EXPECT_EQ(ints("IISSOSForce", 3, {"0", "one", "2"}, {"0", "0", "0"}), TVK_ERROR_INVALID_ARGUMENT);
  // Nothing of the section is set, and the earlier values stay.
  EXPECT_EQ(readints("IISSOSForce", 4), (std::vector<int>{1, 1, 1, 1}));
}

TEST_F(AttrFile, FailedLookupStopsTheSection) {
  // An empty name reaches the lookup as none, which is an error of the
  // lookup and not an unknown name.
  setall("BranchPriority", NV, 6);
  EXPECT_EQ(ints("BranchPriority", 1, {"x1", "", "x3"}, {"1", "2", "3"}), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(logged, "");
  // The good entry for x1 ahead of the empty name leaves no trace, and the old values are not
  // cleared.
  EXPECT_EQ(readints("BranchPriority", NV), std::vector<int>(NV, 6));
}

TEST_F(AttrFile, DoubleSectionSkipsNonNumbers) {
  ASSERT_EQ(dbls("Start", 1, {"x0", "x1", "x9", "y"}, {"1.5", "abc", "-2e3", "1"}), 0);
  EXPECT_EQ(logged,
            "Warning: Start attribute must be numerical value - ignoring value 'abc' for 'x1'\n"
            "Unknown name 'y' for Start - ignored\n");
  ASSERT_EQ(TVKupdatemodel(h), 0);
  double v[NV];
  ASSERT_EQ(TVKgetdblattrarray(h, "Start", 0, NV, v), 0);
  EXPECT_EQ(v[0], 1.5);
  // 1e101 stands for a value that is not set. The skipped entry leaves x1 like the variables the
  // section does not list.
  EXPECT_EQ(v[1], 1e101);
  EXPECT_EQ(v[9], -2000);
}

TEST_F(AttrFile, HintValuesAreReplaced) {
  double hint[NV];
  for (double &x : hint) x = 9;
  ASSERT_EQ(TVKsetdblattrarray(h, "VarHintVal", 0, NV, hint), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(dbls("VarHintVal", 1, {"x4"}, {"0.5"}), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(TVKgetdblattrarray(h, "VarHintVal", 0, NV, hint), 0);
  for (int j = 0; j < NV; j++) EXPECT_EQ(hint[j], j == 4 ? 0.5 : 1e101) << j;
}

TEST_F(AttrFile, WarmStartSectionsClearOnlyTheirHalf) {
  double p[NV], d[NC] = {7, 8, 9};
  for (int j = 0; j < NV; j++) p[j] = j;
  ASSERT_EQ(TVKsetdblattrarray(h, "PStart", 0, NV, p), 0);
  ASSERT_EQ(TVKsetdblattrarray(h, "DStart", 0, NC, d), 0);
  ASSERT_EQ(dbls("DStart", 2, {"c1"}, {"5"}), 0);
  // One array holds both halves, the ten primal values first and then the three dual ones, so c1
  // is at NV + 1 = 11. It is read directly, without an update, because an update changes how the
  // next section treats the start.
  const double *s = model->warmstart->start;
  for (int j = 0; j < NV; j++) EXPECT_EQ(s[j], j) << j;
  EXPECT_EQ(s[NV + 0], 1e101);
  EXPECT_EQ(s[NV + 1], 5);
  EXPECT_EQ(s[NV + 2], 1e101);

  ASSERT_EQ(dbls("PStart", 1, {"x3"}, {"-1"}), 0);
  for (int j = 0; j < NV; j++) EXPECT_EQ(s[j], j == 3 ? -1 : 1e101) << j;
  // The dual value set by the first section survives the primal one. The pointer s is from before
  // that call, so the test also relies on the section writing into the same array.
  EXPECT_EQ(s[NV + 1], 5);
}

TEST_F(AttrFile, WarmStartCheckedByAnUpdateIsKept) {
  // Once an update has taken the start over, a section only adds values.
  double p[NV], d[NC] = {7, 8, 9};
  for (int j = 0; j < NV; j++) p[j] = j;
  ASSERT_EQ(TVKsetdblattrarray(h, "PStart", 0, NV, p), 0);
  ASSERT_EQ(TVKsetdblattrarray(h, "DStart", 0, NC, d), 0);
  // This update is the only step that sets the test apart from the one before. After it the values
  // 7 and 9 stay, where they were cleared there.
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(dbls("DStart", 2, {"c1"}, {"5"}), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(TVKgetdblattrarray(h, "DStart", 0, NC, d), 0);
  EXPECT_EQ(d[0], 7);
  EXPECT_EQ(d[1], 5);
  EXPECT_EQ(d[2], 9);
}

TEST_F(AttrFile, TagSections) {
  ASSERT_EQ(tags("VTag", 1, {"x0", "zz", "x2"}, {"alpha", "beta", "gamma"}), 0);
  ASSERT_EQ(tags("CTag", 2, {"c2"}, {"row"}), 0);
  EXPECT_EQ(logged, "Unknown name 'zz' for VTag - ignored\n");
  ASSERT_EQ(TVKupdatemodel(h), 0);
  char *vt[3] = {}, *ct = nullptr;
  ASSERT_EQ(TVKgetstrattrarray(h, "VTag", 0, 3, vt), 0);
  EXPECT_STREQ(vt[0], "alpha");
  // A tag that was never set reads as a null pointer, not as an empty text.
  EXPECT_EQ(vt[1], nullptr);
  EXPECT_STREQ(vt[2], "gamma");
  ASSERT_EQ(TVKgetstrattrelement(h, "CTag", 2, &ct), 0);
  EXPECT_STREQ(ct, "row");
  // Tags are never cleared first.
  ASSERT_EQ(tags("VTag", 1, {"x1"}, {"delta"}), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(TVKgetstrattrarray(h, "VTag", 0, 3, vt), 0);
  EXPECT_STREQ(vt[0], "alpha");
  EXPECT_STREQ(vt[1], "delta");
}

TEST(AttrFileMemory, RefusedWorkArraysSetNothing) {
  tvktest::FailEnv fe;
  // The environment is marked as started by hand and not through TVKstartenv, so the name map that
  // the attribute lookups use has to be built here as well.
  fe.env->state = tvk::ENV_STARTED;
  fe.env->OutputFlag = 0;
  ASSERT_EQ(tvk::buildattrnamemap(fe.env), 0);  // what a start would build
  TVKmodel *h = loadsample(reinterpret_cast<TVKenv *>(fe.env));
  ASSERT_NE(h, nullptr);
  auto *m = reinterpret_cast<tvk::Model *>(h);
  // Four work arrays; refusing any of them ends the call before a lookup.
  for (int grant = 0; grant < 4; grant++) {
    Packed names{"x1"}, values{"3"};
    int live = fe.alloc.live;
    // Lets that many allocations through and refuses the next one, so rounds 0 to 3 hit the first
    // to the fourth work array.
    fe.alloc.remaining = grant;
    EXPECT_EQ(tvk::setattrfileints(m, "BranchPriority", 1, 1, names.data(), values.data()),
              TVK_ERROR_OUT_OF_MEMORY)
        << grant;
    // The limit is lifted before the update, which may need memory of its own. The count of live
    // blocks is then back where it was, so the arrays already granted have been released.
    fe.alloc.remaining = -1;
    EXPECT_EQ(fe.alloc.live, live) << grant;
    ASSERT_EQ(TVKupdatemodel(h), 0);
    int v = -9;
    ASSERT_EQ(TVKgetintattrelement(h, "BranchPriority", 1, &v), 0);
    // BranchPriority of x1 still has its default, so the refused call left no pending change for
    // the update to apply.
    EXPECT_EQ(v, 0);
  }
  // The model is freed while fe still exists, since it was made in that environment.
  TVKfreemodel(h);
}

}  // namespace
