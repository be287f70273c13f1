// Replacing the objective through the C interface, read back after the
// update, with the refusals that drop the whole queue; and the exported
// sparse clean-up calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "torvek_c.h"

namespace {

// Builds a model with a linear, a constant and a quadratic objective part, replaces that objective
// through the C calls and compares what the model returns before and after the update. Reads show
// the applied state, so a queued change appears after TVKupdatemodel. The refusal tests mostly
// queue a bound change first and then update, to see that the failed call emptied the queue. The
// clean-up tests need no model: helpers copy a list into plain arrays, make the call and rebuild
// the list from the count it leaves.
const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// A fresh environment and model for each test, both owned by the fixture, so no queue or parameter
// carries over from one test to the next.
struct Objective : ::testing::Test {
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;

  //   min x0 + 2 x1 + 3 x2 + 5 + 3 x0 x1;  r0: x0 + x1 + x2 <= 10;  0 <= x <= 10
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    // Set between TVKemptyenv and TVKstartenv so that output is already off when the environment
    // starts.
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    int vbeg[] = {0, 1, 2}, vlen[] = {1, 1, 1}, vind[] = {0, 0, 0};
    double vval[] = {1, 1, 1}, obj[] = {1, 2, 3}, lb[] = {0, 0, 0}, ub[] = {10, 10, 10}, rhs[] = {10};
    char sense[] = {'<'};
    ASSERT_EQ(TVKloadmodel(env, &model, "obj", 3, 1, 1, 5.0, obj, sense, rhs, vbeg, vlen, vind, vval, lb, ub,
                           nullptr, nullptr, nullptr),
              0);
    int qr[] = {0}, qc[] = {1};
    double qv[] = {3};
    ASSERT_EQ(TVKaddqpterms(model, 1, qr, qc, qv), 0);
    // The quadratic term must be applied here: left in the queue, it would be lost in the tests
    // whose refused call drops everything queued.
    ASSERT_EQ(TVKupdatemodel(model), 0);
  }
  void TearDown() override {
    // The model was loaded from this environment, so it is freed first.
    TVKfreemodel(model);
    TVKfreeenv(env);
  }
  std::string msg() const { return TVKgetmerrormsg(model); }
  std::vector<double> dbls(const char *name, int n) {
    std::vector<double> v(n);
    EXPECT_EQ(TVKgetdblattrarray(model, name, 0, n, v.data()), 0) << name << ": " << msg();
    return v;
  }
  double dbl(const char *name) {
    double v = 0;
    EXPECT_EQ(TVKgetdblattr(model, name, &v), 0) << name << ": " << msg();
    return v;
  }
  int sense() {
    int v = 0;
    EXPECT_EQ(TVKgetintattr(model, "ModelSense", &v), 0);
    return v;
  }
  // The quadratic objective as (row, column, value) triples.
  std::vector<std::tuple<int, int, double>> q() {
    int n = -1;
    // Called without arrays, TVKgetq gives the number of terms; the second call fills arrays of
    // that size. They have at least one element, so data() is a real pointer even when there are
    // no terms.
    EXPECT_EQ(TVKgetq(model, &n, nullptr, nullptr, nullptr), 0);
    std::vector<int> r(n > 0 ? n : 1), c(n > 0 ? n : 1);
    std::vector<double> v(n > 0 ? n : 1);
    EXPECT_EQ(TVKgetq(model, &n, r.data(), c.data(), v.data()), 0);
    std::vector<std::tuple<int, int, double>> out;
    for (int k = 0; k < n; k++) out.emplace_back(r[k], c[k], v[k]);
    return out;
  }
  // A change that a discarded queue takes with it.
  void queueunrelated() { ASSERT_EQ(TVKsetdblattrelement(model, "UB", 0, 4.0), 0); }
  // Had the queue survived the refusal, this update would apply the bound from queueunrelated()
  // and UB would read 4, 10, 10.
  void expectunrelateddropped() {
    ASSERT_EQ(TVKupdatemodel(model), 0);
    EXPECT_EQ(dbls("UB", 3), (std::vector<double>{10, 10, 10}));
  }
  // Compares all four parts set up by the fixture: linear row, constant, quadratic term and sense.
  // It serves both while a replacement is still queued and after a refused one.
  void expectoriginalobjective() {
    EXPECT_EQ(dbls("Obj", 3), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(dbl("ObjCon"), 5.0);
    EXPECT_EQ(q(), (std::vector<std::tuple<int, int, double>>{{0, 1, 3.0}}));
    EXPECT_EQ(sense(), 1);
  }
  int objnumber() {
    int v = -1;
    EXPECT_EQ(TVKgetintparam(TVKgetenv(model), "ObjNumber", &v), 0);
    return v;
  }
};

TEST_F(Objective, ReplacesEveryPartOfTheObjectiveAtTheUpdate) {
  // x2 is named twice: 4 - 1.5 = 2.5; x1 is not named and becomes 0.
  int li[] = {2, 0, 2};
  double lv[] = {4, 1, -1.5};
  // The second term is given as (2, 0) and expected back as (0, 2), smaller index first. The
  // fixture's term on x0 x1 must be gone.
  int qr[] = {1, 2}, qc[] = {1, 0};
  double qv[] = {2, -1};
  ASSERT_EQ(TVKsetobjective(model, -1, 3, li, lv, 2, qr, qc, qv, 7.0), 0) << msg();
  expectoriginalobjective();  // queued only
  ASSERT_EQ(TVKupdatemodel(model), 0);
  EXPECT_EQ(sense(), -1);
  EXPECT_EQ(dbls("Obj", 3), (std::vector<double>{1, 0, 2.5}));
  EXPECT_EQ(dbl("ObjCon"), 7.0);
  auto terms = q();
  // Sorted so that the comparison does not depend on the order in which TVKgetq returns the terms.
  std::sort(terms.begin(), terms.end());
  EXPECT_EQ(terms, (std::vector<std::tuple<int, int, double>>{{0, 2, -1.0}, {1, 1, 2.0}}));
}

TEST_F(Objective, QuadraticCountZeroLeavesNoQuadraticTermsAndSenseZeroKeepsTheSense) {
  // The sense is first moved away from the fixture's 1; otherwise a call that reset it to 1 could
  // not be told from one that kept it.
  ASSERT_EQ(TVKsetintattr(model, "ModelSense", -1), 0);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  int li[] = {1};
  double lv[] = {6};
  // With a count of 0 the quadratic arrays may be null, and the old term on x0 x1 is still
  // removed, which also turns IsQP to 0.
  ASSERT_EQ(TVKsetobjective(model, 0, 1, li, lv, 0, nullptr, nullptr, nullptr, 0.0), 0) << msg();
  ASSERT_EQ(TVKupdatemodel(model), 0);
  EXPECT_EQ(sense(), -1);
  EXPECT_EQ(dbls("Obj", 3), (std::vector<double>{0, 6, 0}));
  EXPECT_EQ(dbl("ObjCon"), 0.0);
  EXPECT_TRUE(q().empty());
  int isqp = -1;
  ASSERT_EQ(TVKgetintattr(model, "IsQP", &isqp), 0);
  EXPECT_EQ(isqp, 0);
}

TEST_F(Objective, VariablesQueuedButNotAppliedCanBeUsed) {
  // x3 is still in the queue when index 3 is used below. Its own coefficient 9 gives way to the -2
  // of the later call, while x1 and x2, not named, become 0.
  ASSERT_EQ(TVKaddvar(model, 0, nullptr, nullptr, 9.0, 0.0, 1.0, 'C', "x3"), 0);
  int li[] = {3, 0};
  double lv[] = {-2, 1};
  ASSERT_EQ(TVKsetobjective(model, 1, 2, li, lv, 0, nullptr, nullptr, nullptr, 1.0), 0) << msg();
  ASSERT_EQ(TVKupdatemodel(model), 0);
  EXPECT_EQ(dbls("Obj", 4), (std::vector<double>{1, 0, 0, -2}));
}

// One refused call: the sense and the parallel arrays ind and val go into TVKsetobjective, code
// and message are what must come back, and what labels the case in a failure.
struct Refusal {
  const char *what;
  int sense;
  std::vector<int> ind;
  std::vector<double> val;
  int code;
  const char *message;
};

TEST_F(Objective, RefusalsDropTheWholeQueueAndLeaveTheObjective) {
  // The valid indices are 0 to 2, so 3 is the first one past the end. The number in a message is
  // the position in the array, not the variable: the infinite value belongs to x2 but is reported
  // as element 0. The last case has no entries, so the sense alone causes the refusal.
  const std::vector<Refusal> cases = {
      {"index past the variables", 1, {0, 3}, {1, 1}, 10006, "Problem setting objective"},
      {"negative index", 1, {-1}, {1}, 10006, "Problem setting objective"},
      {"NaN value", 1, {0, 1}, {1, NaN}, 10003, "Element 1 of a double array is Nan or Inf."},
      {"infinite value", 1, {2}, {-Inf}, 10003, "Element 0 of a double array is Nan or Inf."},
      {"sense 2", 2, {0}, {1}, 10003, "Invalid objective sense"},
      {"sense -2", -2, {}, {}, 10003, "Invalid objective sense"},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.what);
    queueunrelated();
    // The constant 8 differs from the model's 5, so a constant that stayed queued would show in
    // expectoriginalobjective().
    EXPECT_EQ(TVKsetobjective(model, c.sense, static_cast<int>(c.ind.size()), c.ind.data(), c.val.data(), 0,
                              nullptr, nullptr, nullptr, 8.0),
              c.code);
    EXPECT_EQ(msg(), c.message);
    expectunrelateddropped();
    expectoriginalobjective();
  }
}

TEST_F(Objective, MissingLinearArraysAreRefused) {
  queueunrelated();
  // Null arrays are refused here because the count is 2; with a count of 0 they are accepted.
  EXPECT_EQ(TVKsetobjective(model, 1, 2, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0.0),
            TVK_ERROR_NULL_ARGUMENT);
  expectunrelateddropped();
  expectoriginalobjective();
}

TEST_F(Objective, AFailingQuadraticPartDropsWhatTheCallQueuedBefore) {
  // The linear part, the constant and the removal of Q are queued before
  // the quadratic terms are refused; none of it survives.
  int li[] = {0};
  double lv[] = {9};
  // Column 7 lies past the three variables, so the quadratic part is what fails. The sense -1,
  // coefficient 9 and constant 2 all differ from the fixture's values and would be seen if they
  // survived.
  int qr[] = {0}, qc[] = {7};
  double qv[] = {1};
  EXPECT_EQ(TVKsetobjective(model, -1, 1, li, lv, 1, qr, qc, qv, 2.0), TVK_ERROR_INDEX_OUT_OF_RANGE);
  ASSERT_EQ(TVKupdatemodel(model), 0);
  expectoriginalobjective();
}

TEST_F(Objective, ObjectiveNRefusalsDropTheQueueAndKeepObjNumber) {
  // No case uses 3 as its objective index, so a call that left its own index in ObjNumber would be
  // noticed.
  ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "ObjNumber", 3), 0);
  struct Case {
    const char *what;
    int index;
    std::vector<int> ind;
    std::vector<double> val;
    int code;
    const char *message;
  };
  const std::vector<Case> cases = {
      {"negative objective", -1, {0}, {1}, 10003, "Objective index must be non-negative"},
      {"index past the variables", 1, {5}, {1}, 10006, "Problem setting objective"},
      {"infinite value", 1, {0, 2}, {1, Inf}, 10003, "Element 1 of a double array is Nan or Inf."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    queueunrelated();
    EXPECT_EQ(TVKsetobjectiven(model, c.index, 0, "n", static_cast<int>(c.ind.size()), c.ind.data(), c.val.data(),
                               1.0, 0.0, 0.0, 0.0),
              c.code);
    EXPECT_EQ(msg(), c.message);
    EXPECT_EQ(objnumber(), 3);
    expectunrelateddropped();
    expectoriginalobjective();
    // Two cases address objective 1; had any of that stayed queued, the update could have raised
    // the count to 2.
    int numobj = 0;
    ASSERT_EQ(TVKgetintattr(model, "NumObj", &numobj), 0);
    EXPECT_EQ(numobj, 1);
  }
}

TEST_F(Objective, ObjectiveNKeepsObjNumberOnSuccess) {
  // 4 is neither the index passed below nor an existing objective. The call succeeds all the same,
  // so it goes by its own index argument, and the parameter reads 4 again right after it returns,
  // before any update.
  ASSERT_EQ(TVKsetintparam(TVKgetenv(model), "ObjNumber", 4), 0);
  int li[] = {1};
  double lv[] = {2};
  ASSERT_EQ(TVKsetobjectiven(model, 1, 0, "second", 1, li, lv, 1.0, 1e-6, 0.0, 0.0), 0) << msg();
  EXPECT_EQ(objnumber(), 4);
}

TEST_F(Objective, CallsFromOutsideAModelAreRefused) {
  // Without a model only a nonzero result is required, not a particular code.
  EXPECT_NE(TVKsetobjective(nullptr, 1, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0.0), 0);
  EXPECT_NE(TVKsetobjectiven(nullptr, 0, 0, nullptr, 0, nullptr, nullptr, 1.0, 0.0, 0.0, 0.0), 0);
}

// ---- Clean-up calls -----------------------------------------------------

using Entries = std::vector<std::pair<int, double>>;

// Runs one form of the call on a copy of the list. The count is both input and output, so the
// result is rebuilt from the first n elements after the call. The arrays have one spare element,
// which gives an empty list real pointers, and the filler -7 would show up if the count came back
// one too large.
Entries clean2(Entries in, int (*call)(int *, int *, double *), int expect = 0) {
  int n = static_cast<int>(in.size());
  std::vector<int> ind(n + 1, -7);
  std::vector<double> val(n + 1, -7.0);
  for (int k = 0; k < n; k++) std::tie(ind[k], val[k]) = in[k];
  EXPECT_EQ(call(&n, ind.data(), val.data()), expect);
  Entries out;
  for (int k = 0; k < n; k++) out.emplace_back(ind[k], val[k]);
  return out;
}

// The plain call returns nothing; this wrapper gives it the signature of the checking form, so one
// loop can test both.
int plainclean2(int *n, int *ind, double *val) {
  TVKclean2(n, ind, val);
  return 0;
}

TEST(Clean2, SortsMergesAndDropsZeroSums) {
  for (auto call : {plainclean2, TVKclean2checknan}) {
    // Index 3 sums to 1 - 1 = 0 and is dropped. In the next list index 4 sums to 0.5 + 0.25 =
    // 0.75, and index 2 goes because its only value is 0. The sums are exact in binary, so
    // comparing with == works.
    EXPECT_EQ(clean2({{3, 1.0}, {1, 2.0}, {3, -1.0}}, call), (Entries{{1, 2.0}}));
    EXPECT_EQ(clean2({{4, 0.5}, {0, 1.0}, {4, 0.25}, {2, 0.0}}, call), (Entries{{0, 1.0}, {4, 0.75}}));
    EXPECT_EQ(clean2({}, call), Entries{});
    EXPECT_EQ(clean2({{6, 0.0}}, call), Entries{});
    // Infinities are kept; opposite ones sum to NaN, which goes.
    EXPECT_EQ(clean2({{1, Inf}, {1, 2.0}, {2, Inf}, {2, -Inf}}, call), (Entries{{1, Inf}}));
  }
}

TEST(Clean2, CheckingFormRefusesNaNAndChangesNothing) {
  int n = 3;
  // Unsorted, with index 5 twice and the NaN between: any sorting or merging done before the
  // refusal would change these arrays.
  int ind[] = {5, 1, 5};
  double val[] = {1.0, NaN, 2.0};
  EXPECT_EQ(TVKclean2checknan(&n, ind, val), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(ind[0], 5);
  EXPECT_EQ(ind[1], 1);
  EXPECT_EQ(ind[2], 5);
  EXPECT_EQ(val[0], 1.0);
  EXPECT_TRUE(std::isnan(val[1]));
  // A NaN sum is dropped by the plain form.
  TVKclean2(&n, ind, val);
  // The two entries of index 5 merge to 1 + 2 = 3 and index 1 goes with its NaN, so one entry is
  // left of three.
  EXPECT_EQ(n, 1);
  EXPECT_EQ(ind[0], 5);
  EXPECT_EQ(val[0], 3.0);
}

TEST(Clean2, MissingArgumentsChangeNothing) {
  int n = 2;
  TVKclean2(nullptr, nullptr, nullptr);
  TVKclean2(&n, nullptr, nullptr);
  // The plain form has no return value, so the unchanged count is what shows that it did nothing;
  // the checking forms report the null argument.
  EXPECT_EQ(n, 2);
  EXPECT_EQ(TVKclean2checknan(&n, nullptr, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKclean3checknan(nullptr, nullptr, nullptr, nullptr), TVK_ERROR_NULL_ARGUMENT);
}

using Triplets = std::vector<std::tuple<int, int, double>>;

// The counterpart of clean2 for (row, column, value) triples. The expected code matters only for
// the checking form, since the plain one returns none.
Triplets clean3(Triplets in, bool checking, int expect = 0) {
  int n = static_cast<int>(in.size());
  std::vector<int> r(n + 1), c(n + 1);
  std::vector<double> v(n + 1);
  for (int k = 0; k < n; k++) std::tie(r[k], c[k], v[k]) = in[k];
  if (checking)
    EXPECT_EQ(TVKclean3checknan(&n, r.data(), c.data(), v.data()), expect);
  else
    TVKclean3(&n, r.data(), c.data(), v.data());
  Triplets out;
  for (int k = 0; k < n; k++) out.emplace_back(r[k], c[k], v[k]);
  return out;
}

TEST(Clean3, SortsByRowThenColumnAndMerges) {
  for (bool checking : {false, true}) {
    SCOPED_TRACE(checking);
    // Position (2, 1) sums to 1 - 1 = 0 and is dropped, (0, 3) sums to 2 + 1 = 3, and the
    // remaining three come out by row, then by column.
    EXPECT_EQ(clean3({{2, 1, 1.0}, {0, 3, 2.0}, {2, 1, -1.0}, {0, 1, 5.0}, {2, 0, 1.5}, {0, 3, 1.0}}, checking),
              (Triplets{{0, 1, 5.0}, {0, 3, 3.0}, {2, 0, 1.5}}));
    // (1, 2) and (2, 1) are different positions.
    EXPECT_EQ(clean3({{2, 1, 1.0}, {1, 2, 1.0}}, checking), (Triplets{{1, 2, 1.0}, {2, 1, 1.0}}));
    EXPECT_EQ(clean3({{1, 1, 4.0}, {1, 1, -4.0}}, checking), Triplets{});
    EXPECT_EQ(clean3({}, checking), Triplets{});
  }
  Triplets withnan = {{0, 0, 1.0}, {1, 0, NaN}};
  // Only the checking form is given the NaN; both triples must come back, in their old order and
  // with their old values.
  Triplets out = clean3(withnan, true, TVK_ERROR_INVALID_ARGUMENT);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(std::get<2>(out[0]), 1.0);
  EXPECT_TRUE(std::isnan(std::get<2>(out[1])));
}

}  // namespace
