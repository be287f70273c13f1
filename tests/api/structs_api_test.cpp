// SOS, quadratic constraints, cones, deletions and coefficient changes as a
// host drives them: codes, texts, and whether changes stay queued. A model
// with queued changes has no fingerprint, which shows the queue state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "torvek_c.h"

namespace {

// Checks how a loaded model takes structural changes: a valid one waits in a queue, a refused one
// gives a code and a text and empties the queue, and an empty one leaves no trace. The fixture
// loads a clean model for each of its tests and asks for the fingerprint to detect waiting
// changes. A single loop runs the table of refusals and queues a valid SOS before each entry, so
// that its loss can be seen.
const double INF = std::numeric_limits<double>::infinity();

// Three variables over two rows, loaded and clean.
struct HostStructs : ::testing::Test {
  TVKenv *env = nullptr;
  TVKmodel *model = nullptr;

  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&env), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(env), 0);
    // One entry per column: columns 0 and 2 stand in row 0, column 1 in row 1.
    const int vbeg[] = {0, 1, 2};
    const int vlen[] = {1, 1, 1};
    const int vind[] = {0, 1, 0};
    const double vval[] = {1, 1, 1};
    const char sense[] = {'<', '>'};
    const double rhs[] = {4, 1};
    ASSERT_EQ(TVKloadmodel(env, &model, "m", 3, 2, 1, 0, nullptr, sense, rhs, vbeg, vlen, vind, vval, nullptr,
                           nullptr, nullptr, nullptr, nullptr),
              0);
    // Loading must leave nothing queued, or a later queued() could not be put down to the test's
    // own change.
    ASSERT_FALSE(queued());
  }
  void TearDown() override {
    TVKfreemodel(model);
    TVKfreeenv(env);
  }
  std::string msg() const { return TVKgetmerrormsg(model); }
  // Only the code for unavailable data counts as queued; success and other errors both give false.
  bool queued() const {
    int fp = 0;
    return TVKgetintattr(model, "Fingerprint", &fp) == TVK_ERROR_DATA_NOT_AVAILABLE;
  }
  // A change that stays queued until an update.
  void queuesos() {
    const int types[] = {1}, beg[] = {0}, ind[] = {0, 2};
    const double wt[] = {2, 1};
    ASSERT_EQ(TVKaddsos(model, 1, 2, types, beg, ind, wt), 0);
    ASSERT_TRUE(queued());
  }
};

struct Refusal {
  const char *what;
  // A plain function pointer, so the lambdas in the table cannot capture and take their data from
  // locals or the constants below.
  int (*call)(TVKmodel *);
  int code;
  const char *message;
};

const int one[] = {1};
// One past the last column, as the model has columns 0 to 2, and beyond its rows 0 and 1 too.
const int three[] = {3};
// Passing unit + 1 puts the infinity at element 0, the position named in the expected text.
const double unit[] = {1.0, INF};

const Refusal refusals[] = {
    {"SOS member repeated",
     [](TVKmodel *m) {
       // Column 1 exists and the weights differ, so the repetition alone causes the refusal.
       const int t[] = {1}, b[] = {0}, i[] = {1, 1};
       const double w[] = {1, 2};
       return TVKaddsos(m, 1, 2, t, b, i, w);
     },
     TVK_ERROR_DUPLICATES, "Problem adding SOS constraints"},
    {"SOS without types", [](TVKmodel *m) { return TVKaddsos(m, 1, 0, nullptr, nullptr, nullptr, nullptr); },
     TVK_ERROR_NULL_ARGUMENT, "Problem adding SOS constraints"},
    {"cone member out of range", [](TVKmodel *m) { return TVKaddcone(m, 1, three); }, TVK_ERROR_INDEX_OUT_OF_RANGE,
     "Problem adding cone"},
    {"quadratic constraint sense",
     [](TVKmodel *m) { return TVKaddqconstr(m, 1, one, unit, 0, nullptr, nullptr, nullptr, '!', 0, nullptr); },
     TVK_ERROR_INVALID_ARGUMENT, "Invalid constraint sense: '!'"},
    {"quadratic constraint index",
     [](TVKmodel *m) { return TVKaddqconstr(m, 1, three, unit, 0, nullptr, nullptr, nullptr, '<', 0, nullptr); },
     TVK_ERROR_INDEX_OUT_OF_RANGE, "Variable index '3' out of range in cone"},
    {"quadratic constraint value",
     [](TVKmodel *m) { return TVKaddqconstr(m, 0, nullptr, nullptr, 1, one, one, unit + 1, '<', 0, nullptr); },
     TVK_ERROR_INVALID_ARGUMENT, "Element 0 of a double array is Nan or Inf."},
    {"constraint past the end", [](TVKmodel *m) { return TVKdelconstrs(m, 1, three + 0); },
     TVK_ERROR_INDEX_OUT_OF_RANGE, "Problem deleting constraint"},
    {"variable list missing", [](TVKmodel *m) { return TVKdelvars(m, 2, nullptr); }, TVK_ERROR_NULL_ARGUMENT,
     "Problem deleting variable"},
    {"SOS of a model without SOS", [](TVKmodel *m) { return TVKdelsos(m, 1, one); }, TVK_ERROR_INDEX_OUT_OF_RANGE,
     "Problem deleting sos"},
    {"quadratic constraint of a model without any", [](TVKmodel *m) { return TVKdelqconstrs(m, 1, one); },
     TVK_ERROR_INDEX_OUT_OF_RANGE, "Problem deleting quadratic constraint"},
    {"negative coefficient count", [](TVKmodel *m) { return TVKXchgcoeffs(m, -1, one, one, unit); },
     TVK_ERROR_INDEX_OUT_OF_RANGE, "Problem changing coefficient"},
    {"infinite coefficient", [](TVKmodel *m) { return TVKXchgcoeffs(m, 2, one, one, unit); },
     TVK_ERROR_INVALID_ARGUMENT, "Element 1 of a double array is Nan or Inf."},
};

TEST_F(HostStructs, RefusedChangesExplainAndDropTheQueue) {
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.what);
    // Needed on each pass, since the refusal before emptied the queue; without it the last check
    // would hold even if a refused call kept earlier changes.
    queuesos();
    EXPECT_EQ(r.call(model), r.code);
    EXPECT_EQ(msg(), r.message);
    // The SOS had been accepted and is still lost, so a host has to repeat its waiting changes
    // after a refusal.
    EXPECT_FALSE(queued());
  }
}

TEST_F(HostStructs, AcceptedChangesStayQueued) {
  const int del[] = {1};
  // Both entries name row 0, column 1. Unlike a repeated SOS member, a repeated coefficient is
  // accepted.
  const int cind[] = {0, 0}, vind[] = {1, 1};
  const double val[] = {2.0, 3.0};
  const int lind[] = {0, 2};
  const double lval[] = {1.0, 1.0};
  const int qrow[] = {2}, qcol[] = {0};
  const double qval[] = {0.5};
  // The deletion of column 1 is already queued when the cone names it, which is accepted because
  // the column is there until the update.
  const int cone[] = {2, 0, 1};
  // The calls run while the array is initialised, in the order written, so they share one queue
  // and are all made before the first check.
  struct {
    const char *what;
    int rc;
  } calls[] = {
      {"TVKdelconstrs", TVKdelconstrs(model, 1, del)},
      {"TVKdelvars", TVKdelvars(model, 1, del)},
      {"TVKchgcoeffs", TVKchgcoeffs(model, 2, cind, vind, val)},
      {"TVKaddqconstr", TVKaddqconstr(model, 2, lind, lval, 1, qrow, qcol, qval, 'L', 3.0, "q0")},
      {"TVKaddcone", TVKaddcone(model, 3, cone)},
  };
  for (const auto &c : calls) EXPECT_EQ(c.rc, 0) << c.what;
  EXPECT_EQ(msg(), "");
  EXPECT_TRUE(queued());
  int n = -1;
  ASSERT_EQ(TVKgetintattr(model, "NumConstrs", &n), 0);
  EXPECT_EQ(n, 2);  // the model changes at the update only
  ASSERT_EQ(TVKgetintattr(model, "NumQConstrs", &n), 0);
  EXPECT_EQ(n, 0);
}

TEST_F(HostStructs, EmptyCallsChangeNothing) {
  EXPECT_EQ(TVKaddsos(model, 0, 0, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(TVKaddcone(model, 0, nullptr), 0);
  EXPECT_EQ(TVKdelconstrs(model, 0, nullptr), 0);
  EXPECT_EQ(TVKdelsos(model, 0, nullptr), 0);
  EXPECT_EQ(TVKdelgenconstrs(model, 0, nullptr), 0);
  // A negative count means nothing to do here, while TVKXchgcoeffs refuses -1 with an index error.
  EXPECT_EQ(TVKchgcoeffs(model, -1, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(TVKXchgcoeffs(model, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(TVKdelq(model), 0);  // a model without quadratic terms loses nothing
  EXPECT_FALSE(queued());
}

TEST(StructsHost, MissingModelHandles) {
  EXPECT_EQ(TVKaddsos(nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKaddcone(nullptr, 1, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKaddqconstr(nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, nullptr, '<', 0, nullptr),
            TVK_ERROR_NULL_ARGUMENT);
  // A count of 0 does not excuse the missing model here, unlike in the last call below.
  EXPECT_EQ(TVKdelvars(nullptr, 0, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKdelq(nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKXchgcoeffs(nullptr, 1, nullptr, nullptr, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKchgcoeffs(nullptr, 0, nullptr, nullptr, nullptr), 0);  // no check for nothing to change
}

}  // namespace
