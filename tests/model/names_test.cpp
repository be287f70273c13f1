// Name lookups, output names and the name checks before a file is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/names.h"
#include "model/pdata.h"
#include "modelfixture.h"
#include "runtime/stringmap.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

// Name arrays lent to the problem data, taken back before it is freed.
struct Names : ModelFixture {
  // Owns the text; the pointer arrays below only refer into it.
  std::vector<std::string> store;
  std::vector<char *> vars, constrs, qconstrs, bilins;

  // The arrays belong to this fixture's vectors or to a test's stack, so they must be detached
  // before the base class frees the problem data, which would otherwise release memory it does not
  // own.
  void TearDown() override {
    pd->varnames = pd->constrnames = pd->qconstrnames = pd->bilinnames = nullptr;
    pd->vtype = nullptr;
    pd->vlen = nullptr;
    ModelFixture::TearDown();
  }
  // "-" stands for an element without a name.
  std::vector<char *> make(std::initializer_list<const char *> names) {
    std::vector<char *> out;
    // Growing the vector would move the strings and leave earlier pointers dangling, above all for
    // short texts held inside the string object. All lists of one test share this storage, so
    // together they may hold at most 64 named elements.
    store.reserve(64);
    for (const char *n : names) {
      if (std::string(n) == "-") {
        out.push_back(nullptr);
        continue;
      }
      store.emplace_back(n);
      out.push_back(store.back().data());
    }
    return out;
  }
  // Replaces the names and the count together. A name index built earlier is not touched and still
  // describes the old names.
  void setvars(std::initializer_list<const char *> names) {
    vars = make(names);
    pd->varnames = vars.data();
    pd->numvars = static_cast<int>(vars.size());
  }
  void setconstrs(std::initializer_list<const char *> names) {
    constrs = make(names);
    pd->constrnames = constrs.data();
    pd->numconstrs = static_cast<int>(constrs.size());
  }
  void setqconstrs(std::initializer_list<const char *> names) {
    qconstrs = make(names);
    pd->qconstrnames = qconstrs.data();
    pd->numqconstrs = static_cast<int>(qconstrs.size());
  }
  void setbilins(std::initializer_list<const char *> names) {
    bilins = make(names);
    pd->bilinnames = bilins.data();
    pd->numbilinear = static_cast<int>(bilins.size());
  }
};

TEST_F(Names, LookupsFindTheFirstElementWithTheName) {
  setvars({"x", "y", "-", "y", "Y"});
  int idx = -5;
  EXPECT_EQ(TVKgetvarbyname(h(), "y", &idx), 0);
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(TVKgetvarbyname(h(), "Y", &idx), 0);
  EXPECT_EQ(idx, 4);
  EXPECT_EQ(TVKgetvarbyname(h(), "X", &idx), 0);  // exact match only
  EXPECT_EQ(idx, -1);
  EXPECT_EQ(TVKgetvarbyname(h(), "", &idx), 0);
  EXPECT_EQ(idx, -1);
  // The index is kept for later lookups.
  StrMap *map = pd->varnamemap;
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(TVKgetvarbyname(h(), "x", &idx), 0);
  EXPECT_EQ(idx, 0);
  EXPECT_EQ(pd->varnamemap, map);

  // Each kind has an index of its own: "r" is found at 1 in both, and "c0", a linear name, is
  // unknown among the quadratic ones.
  setconstrs({"c0", "r", "r"});
  setqconstrs({"q", "r"});
  EXPECT_EQ(TVKgetconstrbyname(h(), "r", &idx), 0);
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(TVKgetqconstrbyname(h(), "r", &idx), 0);
  EXPECT_EQ(idx, 1);
  EXPECT_EQ(TVKgetqconstrbyname(h(), "c0", &idx), 0);
  EXPECT_EQ(idx, -1);
}

TEST_F(Names, LookupsWithoutNames) {
  // Elements without any name array are an error, unlike an unknown name, which returns 0 with
  // index -1. The index is set to -1 here too.
  pd->numvars = 3;
  int idx = 7;
  EXPECT_EQ(TVKgetvarbyname(h(), "x", &idx), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(idx, -1);
  EXPECT_EQ(msg(), "No variable names available to index");
  // An error text already present is kept, so the buffer is emptied before each call whose own
  // text is checked.
  model->env->message[0] = '\0';
  EXPECT_EQ(TVKgetconstrbyname(h(), "c", &idx), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(msg(), "No constraint names available to index");
  model->env->message[0] = '\0';
  EXPECT_EQ(TVKgetqconstrbyname(h(), "q", &idx), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(msg(), "No quadratic constraint names available to index");
  // A text already present stays.
  EXPECT_EQ(TVKgetvarbyname(h(), "x", &idx), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(msg(), "No quadratic constraint names available to index");

  // No names are stored at this point, yet the null result pointer is what gets reported.
  EXPECT_EQ(TVKgetvarbyname(h(), "x", nullptr), TVK_ERROR_NULL_ARGUMENT);
  setvars({"x"});
  model->env->message[0] = '\0';
  EXPECT_EQ(TVKgetvarbyname(h(), nullptr, &idx), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(msg(), "Failed to retrieve variable");
  EXPECT_EQ(TVKgetvarbyname(nullptr, "x", &idx), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(idx, -1);
}

TEST_F(Names, RebuildingAnIndexSeesNewNames) {
  setvars({"a", "b"});
  int idx = -1;
  EXPECT_EQ(TVKgetvarbyname(h(), "b", &idx), 0);
  EXPECT_EQ(idx, 1);
  setvars({"b", "a", "c"});
  // Lookups reuse the index they find, and the one from the first list still maps "b" to 1. The
  // rebuild replaces it, giving "b" at 0 and the new "c" at 2.
  EXPECT_EQ(buildnameindex(model, NAMES_VARS), 0);
  EXPECT_EQ(TVKgetvarbyname(h(), "b", &idx), 0);
  EXPECT_EQ(idx, 0);
  EXPECT_EQ(TVKgetvarbyname(h(), "c", &idx), 0);
  EXPECT_EQ(idx, 2);
}

TEST_F(Names, OutputNamesOfVariables) {
  std::string longname(300, 'n');
  setvars({"a b:c", "-", "-", "-", "-"});
  // The problem data points at this same array, so the changed slot is seen without another
  // setvars call.
  vars[4] = longname.data();
  char buf[VARNAME_MAX + 1];
  EXPECT_EQ(getvarname(model, 0, buf), 0);
  // Spaces and colons, the characters checknames warns about, come out as underscores.
  EXPECT_STREQ(buf, "a_b_c");
  EXPECT_EQ(getvarname(model, 4, buf), 0);
  EXPECT_EQ(std::string(buf), longname.substr(0, VARNAME_MAX));  // a name past the model's limit is cut
  // Without a name: "x%d", or with types the type, index and entry count.
  EXPECT_EQ(getvarname(model, 3, buf), 0);
  EXPECT_STREQ(buf, "x3");
  char types[5] = {'C', 'B', 'I', 'C', 'S'};
  int32_t lens[5] = {1, 0, 4, 2, 0};
  pd->vtype = types;
  pd->vlen = lens;
  // Element 3 has type C and length 2, which gives "C3(2)".
  EXPECT_EQ(getvarname(model, 3, buf), 0);
  EXPECT_STREQ(buf, "C3(2)");
  EXPECT_EQ(getvarname(model, 2, buf), 0);
  EXPECT_STREQ(buf, "I2(4)");
  // Model without a variable name array at all.
  pd->varnames = nullptr;
  EXPECT_EQ(getvarname(model, 1, buf), 0);
  EXPECT_STREQ(buf, "B1(0)");

  // The model's own attribute read is asked when no name is stored, and
  // its failures other than "not available" are passed on.
  entry("VarName")->value = nullptr;
  entry("VarName")->getter = [](Model *, int, int, int, const int *, void *) { return TVK_ERROR_NUMERIC; };
  model->env->message[0] = '\0';
  EXPECT_EQ(getvarname(model, 1, buf), TVK_ERROR_NUMERIC);
  EXPECT_EQ(msg(), "Unable to retrieve attribute 'VarName'");  // the read's own text comes first
  // A derived model does not ask.
  Model other{};
  // With usermodel pointing elsewhere the failing getter is not reached, and the made-up name is
  // returned with code 0.
  model->usermodel = &other;
  EXPECT_EQ(getvarname(model, 1, buf), 0);
  EXPECT_STREQ(buf, "B1(0)");
  // Must be undone here: the other record lives on this function's stack and is gone when TearDown
  // frees the model.
  model->usermodel = model;

  model->env->message[0] = '\0';
  EXPECT_EQ(getvarname(model, 1, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(msg(), "Failed to retrieve name for column 1");
  // Five variables are set, so 5 is the first index out of range.
  EXPECT_EQ(getvarname(model, 5, buf), TVK_ERROR_INDEX_OUT_OF_RANGE);
}

TEST_F(Names, OutputNamesOfConstraints) {
  setconstrs({"row 1", "-"});
  setqconstrs({"q:1"});
  setbilins({"-", "b l"});
  char buf[64];
  EXPECT_EQ(getconstrname(model, 0, buf), 0);
  EXPECT_STREQ(buf, "row_1");
  EXPECT_EQ(getconstrname(model, 1, buf), 0);
  EXPECT_STREQ(buf, "c1");
  EXPECT_EQ(getqconstrname(model, 0, buf), 0);
  EXPECT_STREQ(buf, "q_1");
  EXPECT_EQ(getbilinconstrname(model, 0, buf), 0);
  EXPECT_STREQ(buf, "bilin0");
  EXPECT_EQ(getbilinconstrname(model, 1, buf), 0);
  EXPECT_STREQ(buf, "b_l");
  // A missing array and a single missing name both lead to a made-up name, with a prefix for each
  // kind: c, qc or bilin.
  pd->qconstrnames = nullptr;
  EXPECT_EQ(getqconstrname(model, 0, buf), 0);
  EXPECT_STREQ(buf, "qc0");
  struct Case {
    int (*fn)(Model *, int, char *);
    const char *text;
  } cases[] = {{getconstrname, "Failed to retrieve name for row 2"},
               {getqconstrname, "Failed to retrieve name for quadratic constraint 2"},
               {getbilinconstrname, "Failed to retrieve name for bilinear constraint 2"}};
  // Index 2 is past the end for all three kinds, yet the null buffer decides the error code.
  for (const Case &c : cases) {
    model->env->message[0] = '\0';
    EXPECT_EQ(c.fn(model, 2, nullptr), TVK_ERROR_NULL_ARGUMENT);
    EXPECT_EQ(msg(), c.text);
  }
}

TEST_F(Names, DuplicateSearchReportsTheFirstPairInIndexOrder) {
  // The pair is chosen by the smallest second index, not the smallest first. In a b c b a the
  // repeat of "b" at 3 comes before that of "a" at 4, so the answer is 1 and 3. Of several equal
  // names the earliest two are given, as in p q p p with 0 and 2.
  struct Case {
    std::vector<const char *> names;
    int first, second;
  } cases[] = {
      {{}, -1, -1},
      {{"a"}, -1, -1},
      {{"a", "b", "c"}, -1, -1},
      {{"a", "b", "c", "b", "a"}, 1, 3},
      {{"x", "x"}, 0, 1},
      {{"a", "A", "a "}, -1, -1},
      {{"p", "q", "p", "p"}, 0, 2},
  };
  for (const Case &c : cases) {
    // Starting at 9 shows that the call itself writes -1 when there is no repeat.
    int a = 9, b = 9;
    EXPECT_EQ(findduplicatename(model->env, static_cast<int>(c.names.size()),
                                const_cast<char *const *>(c.names.data()), &a, &b),
              0);
    EXPECT_EQ(a, c.first);
    EXPECT_EQ(b, c.second);
  }
}

TEST_F(Names, DuplicateSearchAgreesWithPairwiseComparison) {
  // The fixed seed gives the same name lists on every run, so a failing round can be repeated.
  std::mt19937 rng(20240611);
  for (int round = 0; round < 50; round++) {
    int n = 1 + static_cast<int>(rng() % 400);
    std::vector<std::string> names(n);
    // Drawing n names from 4n values gives about n/8 equal pairs on average, some 50 at n = 400,
    // while short lists often have none. Both outcomes are therefore covered.
    for (auto &s : names) s = "n" + std::to_string(rng() % (4 * n));
    std::vector<char *> ptrs;
    for (auto &s : names) ptrs.push_back(s.data());
    int want1 = -1, want2 = -1;
    // Plain reference search: the outer loop stops at the first index that repeats an earlier
    // name, and the inner one finds its earliest partner.
    for (int j = 0; j < n && want2 < 0; j++)
      for (int i = 0; i < j; i++)
        if (names[i] == names[j]) {
          want1 = i;
          want2 = j;
          break;
        }
    int a = 0, b = 0;
    ASSERT_EQ(findduplicatename(model->env, n, ptrs.data(), &a, &b), 0);
    EXPECT_EQ(a, want1) << round;
    EXPECT_EQ(b, want2) << round;
  }
}

// Faults are ranked by sort before position. In the second case "a:b" stands at 1 and "a b" at 2,
// but the space is reported, since the colon test comes later. One warning is given per call.
TEST_F(Names, VariableChecksStopAtTheFirstFault) {
  struct Case {
    std::initializer_list<const char *> names;
    const char *warning;
  } cases[] = {
      {{"-", "a b", "-"}, "Warning: variable 0 doesn't have a name\n"},
      {{"ok", "a:b", "a b", "ok"}, "Warning: variable name \"a b\" has a space\n"},
      {{"ok", "a:b", "ok"}, "Warning: variable name \"a:b\" has a colon\n"},
      {{"u", "v", "w", "v"}, "Warning: variables 1 and 3 have the same name \"v\"\n"},
      {{"u", "v", "w"}, ""},
  };
  for (const Case &c : cases) {
    // Names must be set anew for each case because a warning drops the array from the problem
    // data.
    setvars(c.names);
    logged.clear();
    EXPECT_EQ(checknames(model, 1, 0, 0, 0, 0), 0);
    EXPECT_EQ(logged, c.warning);
    // A fault costs the model all names of that kind, not just the bad one; a list without faults
    // stays in place.
    EXPECT_EQ(pd->varnames, logged.empty() ? vars.data() : nullptr);
  }
  // Not asked for: left alone.
  setvars({"-"});
  EXPECT_EQ(checknames(model, 0, 1, 1, 1, 0), 0);
  EXPECT_EQ(pd->varnames, vars.data());
}

TEST_F(Names, ConstraintChecksPerKind) {
  setconstrs({"c0", "c 1"});
  setqconstrs({"-"});
  setbilins({"b:0"});
  // A fault ends the checks of its own kind only, so one call gives three warnings, in the order
  // linear, quadratic, bilinear.
  EXPECT_EQ(checknames(model, 0, 1, 1, 1, 0), 0);
  EXPECT_EQ(logged,
            "Warning: constraint name \"c 1\" has a space\n"
            "Warning: Q constraint 0 doesn't have a name\n"
            "Warning: bilinear constraint name \"b:0\" has a colon\n");
  EXPECT_EQ(pd->constrnames, nullptr);
  EXPECT_EQ(pd->qconstrnames, nullptr);
  EXPECT_EQ(pd->bilinnames, nullptr);
}

TEST_F(Names, RepeatsAcrossKindsDropTheLaterKind) {
  setconstrs({"c0", "c1", "c2", "c3", "shared", "c5", "c6", "c7", "c8", "c9"});
  setqconstrs({"shared", "q1"});
  EXPECT_EQ(checknames(model, 0, 1, 1, 0, 0), 0);
  // Indices are counted within each kind: the repeat is the eleventh name overall but is reported
  // as quadratic constraint 0. The linear names, being the earlier kind, are kept.
  EXPECT_EQ(logged, "Warning: linear constraint 4 and quadratic constraint 0 have the same name \"shared\"\n");
  EXPECT_EQ(pd->constrnames, constrs.data());
  EXPECT_EQ(pd->qconstrnames, nullptr);
}

TEST_F(Names, RepeatSearchRunsAgainOnTheKindsLeft) {
  setconstrs({"a", "b", "a"});
  setqconstrs({"q", "z"});
  setbilins({"z", "q"});
  // Dropping the linear names leaves q z z q. The second "z" at position 2 is met before the
  // second "q" at 3; less the two quadratic names, that is bilinear constraint 0, and the bilinear
  // names go as the later kind.
  EXPECT_EQ(checknames(model, 0, 1, 1, 1, 0), 0);
  // Linear repeats itself and goes; then in q z | z q the first repeat met
  // in order is the second z.
  EXPECT_EQ(logged,
            "Warning: linear constraint 0 and linear constraint 2 have the same name \"a\"\n"
            "Warning: quadratic constraint 1 and bilinear constraint 0 have the same name \"z\"\n");
  EXPECT_EQ(pd->constrnames, nullptr);
  EXPECT_EQ(pd->qconstrnames, qconstrs.data());
  EXPECT_EQ(pd->bilinnames, nullptr);
}

TEST_F(Names, KindsNotCheckedTakeNoPartInRepeats) {
  setconstrs({"same"});
  setqconstrs({"same"});
  // Only linear names are asked for, so the equal quadratic name is not compared and nothing is
  // dropped.
  EXPECT_EQ(checknames(model, 0, 1, 0, 0, 0), 0);
  EXPECT_EQ(logged, "");
  EXPECT_EQ(pd->constrnames, constrs.data());
  // Variable names may repeat constraint names.
  setvars({"same"});
  // The linear and quadratic names still repeat each other in this call; the assertion below
  // covers the variable array alone.
  EXPECT_EQ(checknames(model, 1, 1, 1, 0, 0), 0);
  EXPECT_EQ(pd->varnames, vars.data());
}

}  // namespace
