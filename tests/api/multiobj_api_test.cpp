// Several objectives on one model as a host sets them: the count, the rows
// and scalars of each objective, objective 0 as the model's objective, and
// the selector checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostmodel.h"
#include "torvek_c.h"

namespace {

// Loads a small model with the test parameter as its sense, queues changes to its objectives and
// reads them back. The setters queue; apply() runs the update that brings the changes into the
// model, and the attributes are compared after it. The attributes starting with ObjN refer to the
// objective that ObjNumber selects, so objnumber() has to come before them. The expected numbers
// are the same for both senses, so a sign turned over for one of them would fail.
struct MultiObj : ModelHost, ::testing::WithParamInterface<int> {
  //   sense: x0 + 2 x1 - 3 x2 + 5;  r0: x0 + x1 <= 4;  0 <= x <= 10
  void SetUp() override {
    ModelHost::SetUp();
    // Column x2 has length 0 and so does not occur in r0; its start, 2, equals the number of
    // entries stored.
    int vbeg[] = {0, 1, 2}, vlen[] = {1, 1, 0}, vind[] = {0, 0};
    double vval[] = {1, 1}, obj[] = {1, 2, -3}, lb[] = {0, 0, 0}, ub[] = {10, 10, 10}, rhs[] = {4};
    char sense[] = {'<'};
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKloadmodel(env, &m, "mo", 3, 1, GetParam(), 5.0, obj, sense, rhs, vbeg, vlen, vind, vval, lb, ub,
                           nullptr, nullptr, nullptr),
              0);
    adopt(m);
  }
  // The selector is set in the environment obtained from the model, not in env, and counts at
  // once, without apply().
  void objnumber(int k) { ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "ObjNumber", k), 0); }
  void apply() { ASSERT_EQ(update(), 0) << msg(); }
};

TEST_P(MultiObj, SecondObjectiveStartsFromTheDefaults) {
  EXPECT_EQ(intattr("IsMultiObj"), 0);
  ASSERT_EQ(TVKsetintattr(model, "NumObj", 2), 0);
  apply();
  EXPECT_EQ(intattr("IsMultiObj"), 1);
  EXPECT_EQ(intattr("NumObj"), 2);
  objnumber(0);
  // Objective 0 is the former objective, in the user's values.
  EXPECT_EQ(dbls("ObjN"), (std::vector<double>{1, 2, -3}));
  EXPECT_EQ(dblattr("ObjNCon"), 5);
  objnumber(1);
  // The new objective starts with an empty row and constant 0; it does not copy objective 0.
  EXPECT_EQ(dbls("ObjN"), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(dblattr("ObjNCon"), 0);
  EXPECT_EQ(dblattr("ObjNWeight"), 1.0);
  EXPECT_EQ(intattr("ObjNPriority"), 0);
  EXPECT_EQ(dblattr("ObjNAbsTol"), 1e-6);
  EXPECT_EQ(dblattr("ObjNRelTol"), 0);
}

TEST_P(MultiObj, ObjectiveZeroIsTheModelObjective) {
  ASSERT_EQ(TVKsetintattr(model, "NumObj", 2), 0);
  apply();
  objnumber(0);
  double v[] = {7, -1};
  int ind[] = {0, 2};
  // The list names x0 and x2, so x1 keeps its coefficient 2 and the row becomes 7, 2, -1.
  ASSERT_EQ(TVKsetdblattrlist(model, "ObjN", 2, ind, v), 0);
  ASSERT_EQ(TVKsetdblattr(model, "ObjNCon", -4), 0);
  apply();
  EXPECT_EQ(dbls("Obj"), (std::vector<double>{7, 2, -1}));
  EXPECT_EQ(dblattr("ObjCon"), -4);
  // And the other way: a changed model objective is objective 0.
  ASSERT_EQ(TVKsetdblattrelement(model, "Obj", 1, 9), 0);
  apply();
  EXPECT_EQ(dbls("ObjN"), (std::vector<double>{7, 9, -1}));
}

TEST_P(MultiObj, CountsOutsideTheRangeAreIgnoredAndZeroRemovesAll) {
  // A negative count is not an error: the call returns 0, one line is logged and the model stays
  // with its single objective.
  ASSERT_EQ(TVKsetintattr(model, "NumObj", -3), 0);
  apply();
  EXPECT_EQ(intattr("IsMultiObj"), 0);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Setting attribute NumObj to a negative number, ignored\n");
  ASSERT_EQ(TVKsetintattr(model, "NumObj", 2), 0);
  apply();
  // Zero removes objective 0 too, so Obj reads 0, 0, 0 instead of 1, 2, -3 and the constant falls
  // from 5 to 0.
  ASSERT_EQ(TVKsetintattr(model, "NumObj", 0), 0);
  apply();
  EXPECT_EQ(intattr("IsMultiObj"), 0);
  EXPECT_EQ(dbls("Obj"), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(dblattr("ObjCon"), 0);
}

TEST_P(MultiObj, ScalarsAreClippedAndNamesBounded) {
  ASSERT_EQ(TVKsetintattr(model, "NumObj", 3), 0);
  apply();
  objnumber(2);
  // Both values are accepted here and read back at their limits: 2100000000 as 2000000000 and
  // 1e300 as 1e100.
  ASSERT_EQ(TVKsetintattr(model, "ObjNPriority", 2100000000), 0);
  ASSERT_EQ(TVKsetdblattr(model, "ObjNWeight", 1e300), 0);
  std::string name(256, 'o');
  // 256 characters are refused and 255 are accepted. The refusal leaves the priority and weight
  // queued before it in place, as the reads after apply() show.
  EXPECT_EQ(TVKsetstrattr(model, "ObjNName", name.c_str()), TVK_ERROR_INVALID_ARGUMENT);
  name.pop_back();
  ASSERT_EQ(TVKsetstrattr(model, "ObjNName", name.c_str()), 0);
  apply();
  EXPECT_EQ(intattr("ObjNPriority"), 2000000000);
  EXPECT_EQ(dblattr("ObjNWeight"), 1e100);
  char *s = nullptr;
  ASSERT_EQ(TVKgetstrattr(model, "ObjNName", &s), 0);
  EXPECT_EQ(std::string(s), name);
  // A zero on an objective that does not exist yet is no entry at all.
  ASSERT_EQ(TVKsetintattr(model, "NumObj", 4), 0);
  objnumber(3);
  double zero[] = {0, 0, 0};
  ASSERT_EQ(TVKsetdblattrarray(model, "ObjN", 0, 3, zero), 0);
  apply();
  EXPECT_EQ(dbls("ObjN"), (std::vector<double>{0, 0, 0}));
}

TEST_P(MultiObj, SelectorChecks) {
  ASSERT_EQ(TVKsetintattr(model, "NumObj", 2), 0);
  apply();
  // With two objectives the valid selectors are 0 and 1, so 2 is the first one refused.
  objnumber(2);
  EXPECT_EQ(TVKsetdblattr(model, "ObjNWeight", 2.0), TVK_ERROR_VALUE_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Value of parameter ObjNumber is larger than the number of objectives");
  // The queued count already makes selector 2 valid for a setter, before any update.
  ASSERT_EQ(TVKsetintattr(model, "NumObj", 3), 0);
  EXPECT_EQ(TVKsetdblattr(model, "ObjNWeight", 2.0), 0) << msg();
  double v = 0;
  EXPECT_EQ(TVKgetdblattr(model, "ObjNVal", &v), TVK_ERROR_DATA_NOT_AVAILABLE);
  apply();
  EXPECT_EQ(dblattr("ObjNWeight"), 2.0);
}

TEST_P(MultiObj, DeletedVariablesLeaveTheRows) {
  ASSERT_EQ(TVKsetintattr(model, "NumObj", 2), 0);
  apply();
  objnumber(1);
  double v[] = {4, 5, 6};
  ASSERT_EQ(TVKsetdblattrarray(model, "ObjN", 0, 3, v), 0);
  apply();
  int del[] = {1};
  // The deletion and the new column go through one update: 4, 5, 6 loses the 5 of x1, the 6 moves
  // up, and the added column gets 0 in this row.
  ASSERT_EQ(TVKdelvars(model, 1, del), 0);
  ASSERT_EQ(TVKaddvar(model, 0, nullptr, nullptr, 0.0, 0.0, 1.0, 'C', nullptr), 0);
  apply();
  EXPECT_EQ(dbls("ObjN"), (std::vector<double>{4, 6, 0}));
}

TEST_P(MultiObj, SetObjectiveNAddsAndReplacesObjectives) {
  int li[] = {0, 2};
  double lv[] = {4, 1};
  // Index 1 does not exist yet, so the call raises NumObj from 1 to 2. After the index come
  // priority 3, the name, the two entries, weight 0.5, absolute tolerance 0.01, relative tolerance
  // 0.1 and constant 2.
  ASSERT_EQ(TVKsetobjectiven(model, 1, 3, "second", 2, li, lv, 0.5, 0.01, 0.1, 2.0), 0) << msg();
  apply();
  EXPECT_EQ(intattr("NumObj"), 2);
  objnumber(1);
  EXPECT_EQ(dbls("ObjN"), (std::vector<double>{4, 0, 1}));
  EXPECT_EQ(intattr("ObjNPriority"), 3);
  EXPECT_EQ(dblattr("ObjNWeight"), 0.5);
  EXPECT_EQ(dblattr("ObjNAbsTol"), 0.01);
  EXPECT_EQ(dblattr("ObjNRelTol"), 0.1);
  EXPECT_EQ(dblattr("ObjNCon"), 2.0);
  objnumber(0);
  EXPECT_EQ(dbls("ObjN"), (std::vector<double>{1, 2, -3}));
  EXPECT_EQ(dblattr("ObjNCon"), 5);
  // Replacing objective 0 replaces the model's objective, constant included.
  int l0[] = {1};
  double v0[] = {6};
  // The old row is not merged with the new one: x0 and x2, which are not named, go to 0. Objective
  // 1 stays, so NumObj is still 2.
  ASSERT_EQ(TVKsetobjectiven(model, 0, 0, nullptr, 1, l0, v0, 1.0, 1e-6, 0.0, 0.0), 0) << msg();
  apply();
  EXPECT_EQ(dbls("Obj"), (std::vector<double>{0, 6, 0}));
  EXPECT_EQ(dblattr("ObjCon"), 0);
  EXPECT_EQ(intattr("NumObj"), 2);
}

INSTANTIATE_TEST_SUITE_P(Sense, MultiObj, ::testing::Values(1, -1));

}  // namespace
