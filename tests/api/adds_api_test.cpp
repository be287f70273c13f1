// Adding variables, constraints and quadratic terms through the C
// interface: refusals with their codes and texts, the update-mode rule as a
// host sees it (which new indices later calls may name), the failure path
// that drops every queued change, and the small-coefficient warning.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "torvek_c.h"

namespace {

// Drives the add calls of the C interface against a fresh three-variable model per test and checks
// return code, error text and captured log lines. No test applies the queued changes, so
// everything is observed while additions are still pending. What is in the queue is inferred by
// probing: a row that names a column, or a column that names a row, succeeds only if that index
// may be used. A failed call empties the queue, so the order of calls within a test matters.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// A started environment and a model of three variables and no rows.
struct HostAdds : ::testing::Test {
  // Both handles start as null, so TearDown never reads an indeterminate pointer if SetUp stops
  // early.
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;
  std::vector<std::string> lines;

  // Static because the C interface takes a plain function pointer; the fixture comes back through
  // data. Each message is copied into a string, so later checks don't depend on the caller's
  // buffer.
  static int capture(char *msg, void *data) {
    static_cast<HostAdds *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    // Set between creating and starting the environment, so that the start already runs with
    // console output off.
    ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    ASSERT_EQ(TVKnewmodel(env, &model, "adds", 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(model, capture, this), 0);
  }
  void TearDown() override {
    // The model goes first because it was created from the environment.
    TVKfreemodel(model);
    TVKfreeenv(env);
  }
  std::string msg() const { return TVKgetmerrormsg(model); }
  // Goes through the environment that TVKgetenv reports for the model, not the fixture's env. A
  // failed ASSERT here leaves only this helper; the calling test carries on.
  void updatemode(int mode) { ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "UpdateMode", mode), 0); }
  // Counts whole-line matches, so the text passed in must include the trailing newline.
  int count(const std::string &text) const {
    int n = 0;
    for (const auto &l : lines) n += l == text;
    return n;
  }
  // A row over variable j: succeeds exactly when j is addressable.
  int rowon(int j) {
    const double one = 1;
    return TVKaddconstr(model, 1, &j, &one, '<', 1, nullptr);
  }
};

// One table row: a label for failure output, the call to make, and the expected code and text. The
// codes are written as numbers, which pins the values a host sees rather than the macro names.
struct Refusal {
  const char *what;
  int (*call)(TVKmodel *);
  int code;
  const char *text;
};

TEST_F(HostAdds, AddRefusalsGiveTheirCodesAndTexts) {
  // The arrays are static so that the lambdas can use them without capturing; only a captureless
  // lambda converts to the function pointer in Refusal.
  static const int ind2[] = {0, 1};
  static const int dup[] = {2, 2};
  // With three variables the valid indices are 0 to 2, so 3 is the first one out of range.
  static const int far[] = {3};
  static const double vals[] = {1, 2};
  static const double bad[] = {1, NaN};
  static const int badbeg[] = {0, 3};
  static const std::string toolong(256, 'a');
  const Refusal cases[] = {
      {"sense", [](TVKmodel *m) { return TVKaddconstr(m, 2, ind2, vals, 'x', 1, nullptr); }, 10003,
       "Invalid constraint sense: 'x'"},
      {"NaN rhs", [](TVKmodel *m) { return TVKaddconstr(m, 2, ind2, vals, '<', NaN, nullptr); }, 10003,
       "Element 0 of a double array is Nan."},
      {"NaN coefficient", [](TVKmodel *m) { return TVKaddconstr(m, 2, ind2, bad, '<', 1, nullptr); }, 10003,
       "Element 1 of a double array is Nan or Inf."},
      {"column out of range", [](TVKmodel *m) { return TVKaddconstr(m, 1, far, vals, '<', 1, nullptr); }, 10006,
       "Problem adding constraints"},
      {"column twice", [](TVKmodel *m) { return TVKaddconstr(m, 2, dup, vals, '<', 1, nullptr); }, 10018,
       "Problem adding constraints"},
      {"NaN range", [](TVKmodel *m) { return TVKaddrangeconstr(m, 2, ind2, vals, NaN, 1, nullptr); }, 10003,
       "Element 0 of a double array is Nan."},
      {"begin past the entries",
       [](TVKmodel *m) { return TVKaddconstrs(m, 2, 2, badbeg, ind2, vals, nullptr, nullptr, nullptr); }, 10006,
       "Constraint 1 begins at 3, past the end of the 2 entries given"},
      {"long name", [](TVKmodel *m) { return TVKaddconstr(m, 0, nullptr, nullptr, '<', 1, toolong.c_str()); },
       10003, "Name too long (maximum name length is 255 characters)"},
      {"variable type", [](TVKmodel *m) { return TVKaddvar(m, 0, nullptr, nullptr, 0, 0, 1, 'X', nullptr); }, 10003,
       "Invalid variable type 'X'"},
      {"NaN bound", [](TVKmodel *m) { return TVKaddvar(m, 0, nullptr, nullptr, 0, NaN, 1, 'C', nullptr); }, 10003,
       "Element 0 of a double array is Nan."},
      {"quadratic index", [](TVKmodel *m) { return TVKaddqpterms(m, 1, far, far, vals); }, 10006,
       "Problem adding quadratic coefficients"},
      {"quadratic value", [](TVKmodel *m) { return TVKaddqpterms(m, 2, ind2, ind2, bad); }, 10003,
       "Element 1 of a double array is Nan or Inf."},
  };
  // EXPECT lets the remaining cases run after a mismatch. The text is read right after its call,
  // since a later call replaces it.
  for (const Refusal &c : cases) {
    EXPECT_EQ(c.call(model), c.code) << c.what;
    EXPECT_EQ(msg(), c.text) << c.what;
  }
  // An infinite objective is accepted, an infinite column entry is not.
  const int row0 = 0;
  // An empty row gives the later column a valid row 0 to name, so that its refusal is about the
  // infinite value and not the index.
  ASSERT_EQ(TVKaddconstr(model, 0, nullptr, nullptr, '<', 1, nullptr), 0);
  EXPECT_EQ(TVKaddvar(model, 0, nullptr, nullptr, INF, 0, 1, 'C', nullptr), 0);
  EXPECT_EQ(msg(), "");
  EXPECT_EQ(TVKaddvar(model, 1, &row0, &INF, 0, 0, 1, 'C', nullptr), 10003);
  EXPECT_EQ(msg(), "Element 0 of a double array is Nan or Inf.");

  // Nothing to add: 0 at once, even without a model.
  EXPECT_EQ(TVKaddvars(nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(TVKaddconstrs(nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(TVKXaddrangeconstrs(nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // The single-row call has no count that could be zero: even an empty row is something to add, so
  // a model is required.
  EXPECT_EQ(TVKaddconstr(nullptr, 0, nullptr, nullptr, '<', 0, nullptr), TVK_ERROR_NULL_ARGUMENT);
}

// Never sets the mode, so it relies on 1 being in force by default.
TEST_F(HostAdds, UpdateModeOneMakesNewIndicesAddressable) {
  ASSERT_EQ(TVKaddvar(model, 0, nullptr, nullptr, 1, 0, 1, 'C', "x3"), 0);
  EXPECT_EQ(rowon(3), 0);
  const int j = 3;
  const double one = 1;
  EXPECT_EQ(TVKaddqpterms(model, 1, &j, &j, &one), 0);
  // Row 0 exists only in the queue; a new column may name it.
  const int row = 0;
  EXPECT_EQ(TVKaddvar(model, 1, &row, &one, 0, 0, 1, 'C', nullptr), 0);
  EXPECT_EQ(rowon(4), 0);
  // Columns 3 and 4 are queued on top of 0 to 2, so 5 is the first bad index. This comes last
  // because the failure drops the queue.
  EXPECT_EQ(rowon(5), TVK_ERROR_INDEX_OUT_OF_RANGE);
}

TEST_F(HostAdds, UpdateModeZeroKeepsNewIndicesUntilTheUpdate) {
  updatemode(0);
  ASSERT_EQ(TVKaddvar(model, 0, nullptr, nullptr, 1, 0, 1, 'C', nullptr), 0);
  EXPECT_EQ(rowon(3), TVK_ERROR_INDEX_OUT_OF_RANGE);
  // The refused row above dropped the first variable, so one is queued again; otherwise the
  // quadratic term would be refused merely because index 3 didn't exist.
  ASSERT_EQ(TVKaddvar(model, 0, nullptr, nullptr, 1, 0, 1, 'C', nullptr), 0);
  const int j = 3;
  const double one = 1;
  EXPECT_EQ(TVKaddqpterms(model, 1, &j, &j, &one), TVK_ERROR_INDEX_OUT_OF_RANGE);
  // Column 2 belongs to the model already, so this row is accepted and becomes the pending row 0
  // that the next column may not name.
  ASSERT_EQ(rowon(2), 0);
  const int row = 0;
  EXPECT_EQ(TVKaddvar(model, 1, &row, &one, 0, 0, 1, 'C', nullptr), TVK_ERROR_INDEX_OUT_OF_RANGE);
}

TEST_F(HostAdds, ChangingUpdateModeBetweenAddsDropsBothCalls) {
  updatemode(0);
  ASSERT_EQ(TVKaddvar(model, 0, nullptr, nullptr, 1, 0, 1, 'C', nullptr), 0);
  updatemode(1);
  // Changing the parameter succeeds by itself; the mismatch is reported by the next add.
  EXPECT_EQ(TVKaddvar(model, 0, nullptr, nullptr, 1, 0, 1, 'C', nullptr), TVK_ERROR_UPDATEMODE_CHANGE);
  EXPECT_EQ(msg(), "Model update mode change between the update calls");
  EXPECT_EQ(count("Model update mode is changed between the update calls\n"), 1);
  // Both variables are gone: a fresh add in mode 1 becomes index 3 again.
  ASSERT_EQ(TVKaddvar(model, 0, nullptr, nullptr, 1, 0, 1, 'C', nullptr), 0);
  EXPECT_EQ(rowon(3), 0);
  // Had either earlier variable survived, the fresh one would be index 4 and this row would be
  // accepted.
  EXPECT_EQ(rowon(4), TVK_ERROR_INDEX_OUT_OF_RANGE);
}

TEST_F(HostAdds, FailedAddDropsEveryEarlierAdd) {
  ASSERT_EQ(TVKaddvar(model, 0, nullptr, nullptr, 1, 0, 1, 'C', nullptr), 0);
  ASSERT_EQ(rowon(3), 0);
  const int dup[] = {1, 1};
  const double vals[] = {1, 1};
  EXPECT_EQ(TVKaddconstr(model, 2, dup, vals, '<', 0, nullptr), TVK_ERROR_DUPLICATES);
  EXPECT_EQ(msg(), "Problem adding constraints");
  EXPECT_EQ(rowon(3), TVK_ERROR_INDEX_OUT_OF_RANGE);
  // The queued row went as well: a new column cannot name row 0.
  const int row = 0;
  EXPECT_EQ(TVKaddvar(model, 1, &row, vals, 0, 0, 1, 'C', nullptr), TVK_ERROR_INDEX_OUT_OF_RANGE);
}

TEST_F(HostAdds, SmallCoefficientWarningComesOncePerQueue) {
  const int ind[] = {0, 1};
  const double vals[] = {1e-14, 1};
  ASSERT_EQ(TVKaddconstr(model, 2, ind, vals, '<', 0, nullptr), 0);
  ASSERT_EQ(TVKaddrangeconstr(model, 2, ind, vals, 0, 1, nullptr), 0);
  // Row 0 gets the entry 1e-14 on column 0 and row 1 gets 1 on column 1, so the third entry point
  // also meets a small coefficient without a second warning.
  const int64_t beg[] = {0, 1};
  ASSERT_EQ(TVKXaddconstrs(model, 2, 2, beg, ind, vals, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(count("Warning for adding constraints: zero or small (< 1e-13) coefficients, ignored\n"), 1);
  const int rows[] = {0, 1};
  // Rows 0 and 1 are among the four queued above. Variables have a warning of their own, not
  // silenced by the one for constraints.
  ASSERT_EQ(TVKaddvar(model, 2, rows, vals, 0, 0, 1, 'C', nullptr), 0);
  ASSERT_EQ(TVKaddvar(model, 2, rows, vals, 0, 0, 1, 'C', nullptr), 0);
  EXPECT_EQ(count("Warning for adding variables: zero or small (< 1e-13) coefficients, ignored\n"), 1);
  // The same column twice is refused even when one of the values is tiny.
  const int dup[] = {2, 2};
  // If the 1e-14 entry were discarded before the check, column 2 would appear once and the row
  // would pass.
  EXPECT_EQ(TVKaddconstr(model, 2, dup, vals, '<', 0, nullptr), TVK_ERROR_DUPLICATES);
}

}  // namespace
