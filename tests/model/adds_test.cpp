// Adding variables, linear and range constraints and quadratic objective
// terms: the checks with their codes and texts, the queued records, the
// small-coefficient warning, default names, the update-mode rule and the
// failure path that drops every queued change.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "../runtime/failalloc.h"
#include "env/param.h"
#include "model/adds.h"
#include "model/lpchg.h"
#include "queuefixture.h"

using namespace tvk;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Shared fixture for the suites named by the aliases below. It reads the pending record straight
// from the model, so a test can compare what an add queued with what was passed in. The accessors
// look the pointers up on each call instead of caching them, because several tests free and
// rebuild the model or its record halfway.
struct Adds : QueueModel {
  // The public functions take an opaque handle, which is the internal Model pointer under another
  // type. Several loops replace the model, so the handle is derived anew at each use.
  TVKmodel *mh() const { return reinterpret_cast<TVKmodel *>(model); }
  PendingConstrs *rows() const { return pc()->constrs; }
  PendingVars *cols() const { return pc()->vars; }
  // A queued name can be a null pointer when the model has no name store, and building a
  // std::string from null is undefined. The placeholder turns that case into a plain failed
  // comparison.
  std::string rowname(int k) const { return rows()->names[k] ? rows()->names[k] : "(null)"; }
  std::string colname(int k) const { return cols()->names[k] ? cols()->names[k] : "(null)"; }
  // A fatal assertion in a helper returns from the helper and not from the calling test, so a
  // refused parameter is reported here while the test goes on with the old mode.
  void setupdatemode(int mode) { ASSERT_EQ(setintparamenv(env(), "UpdateMode", mode, 1, 0), 0); }
  // Counts log lines equal to the whole text, trailing newline included. A test can thus tell one
  // warning from two, which a search for a substring in the joined log would not show.
  int count(const std::string &text) const {
    int n = 0;
    for (const auto &l : lines) n += l == text;
    return n;
  }
  // A change queued through an attribute setter, so that a test can see
  // whether a failing add dropped it.
  void queueobjchange() { ASSERT_EQ(set1("Obj", 0, 4.0), 0); }
};

using AddConstrs = Adds;
using AddFailure = Adds;
using AddNames = Adds;
using AddQpTerms = Adds;
using AddSmallCoefficients = Adds;
using AddUpdateMode = Adds;
using AddVars = Adds;

// Both texts end in a newline because count() compares complete lines; without it the counts would
// stay at 0.
const char *ROW_WARNING = "Warning for adding constraints: zero or small (< 1e-13) coefficients, ignored\n";
const char *COL_WARNING = "Warning for adding variables: zero or small (< 1e-13) coefficients, ignored\n";

// ---------------------------------------------------------------- rows

TEST_F(AddConstrs, ConstraintsAreQueuedWithEntriesSensesRightHandSidesAndNames) {
  // The first argument is the number of variables and the second the number of rows already in the
  // problem. Column indices 0 to 3 are therefore valid here, and new rows are numbered from 5.
  make(4, 5);
  // The begins give row 0 the entries 0 and 1, row 1 nothing, since its begin equals the next one,
  // and row 2 the entries 2 to 4. The end of the last row comes from the entry count 5, as the
  // caller passes no closing begin.
  const int beg[] = {0, 2, 2};
  const int ind[] = {3, 0, 1, 2, 0};
  const double val[] = {1.5, -2, 3, 4, 5};
  const char sense[] = {'<', '>', '='};
  const double rhs[] = {1, 2, 3};
  char a[] = "first";
  char empty[] = "";
  char *names[] = {a, nullptr, empty};
  ASSERT_EQ(TVKaddconstrs(mh(), 3, 5, beg, ind, val, sense, rhs, names), 0);
  PendingConstrs *q = rows();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->count, 3);
  EXPECT_EQ(q->rangedcount, 0);
  EXPECT_EQ(q->nnz, 5);
  // The queue keeps one begin more than it has rows, so row i spans beg[i] to beg[i + 1] without a
  // special case for the last row. The closing value equals nnz.
  const int64_t wantbeg[] = {0, 2, 2, 5};
  for (int i = 0; i <= 3; i++) EXPECT_EQ(q->beg[i], wantbeg[i]) << i;
  for (int e = 0; e < 5; e++) {
    EXPECT_EQ(q->ind[e], ind[e]) << e;
    EXPECT_EQ(q->val[e], val[e]) << e;
  }
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(q->sense[i], sense[i]) << i;
    EXPECT_EQ(q->rhs[i], rhs[i]) << i;
    // In an ordinary row the range lower value is -1e100, which stands for "no range".
    EXPECT_EQ(q->rangelo[i], -1e100) << i;
  }
  // Missing and empty names get defaults numbered after the 5 rows.
  EXPECT_EQ(rowname(0), "first");
  EXPECT_EQ(rowname(1), "R6");
  EXPECT_EQ(rowname(2), "R7");
  // A named row uses up a number as well: "first" takes 5, the two defaults take 6 and 7, and the
  // counter ends at 8.
  EXPECT_EQ(model->pdata->nextconstrname, 8);
  EXPECT_EQ(pc()->numconstrs, 8);  // update mode 1: addressable at once
  EXPECT_EQ(model->pdata->numconstrs, 5);  // the problem data wait for the update

  // A second call appends after the first, names continuing.
  const int ind2[] = {1};
  const double val2[] = {7};
  // The new row starts where the queued entries ended: beg[3] is 5, its single entry lands in slot
  // 5, and the closing begin becomes 6. The record obtained above is still the one in use, so q
  // can be read again.
  ASSERT_EQ(TVKaddconstr(mh(), 1, ind2, val2, '<', 9, nullptr), 0);
  EXPECT_EQ(q->count, 4);
  EXPECT_EQ(q->beg[3], 5);
  EXPECT_EQ(q->beg[4], 6);
  EXPECT_EQ(q->ind[5], 1);
  EXPECT_EQ(rowname(3), "R8");
  EXPECT_EQ(msg(), "");
}

TEST_F(AddConstrs, SenseLettersAreNormalisedAndOthersRefused) {
  // Pairs a letter a caller may pass with the symbol the queue must hold, so code reading the
  // queue has three values to handle instead of nine.
  struct Case {
    char given;
    char stored;
  };
  const Case good[] = {{'<', '<'}, {'>', '>'}, {'=', '='}, {'l', '<'}, {'L', '<'},
                       {'g', '>'}, {'G', '>'}, {'e', '='}, {'E', '='}};
  make(2, 0);
  for (const Case &c : good) {
    ASSERT_EQ(TVKaddconstr(mh(), 0, nullptr, nullptr, c.given, 1, nullptr), 0) << c.given;
    EXPECT_EQ(rows()->sense[rows()->count - 1], c.stored) << c.given;
  }
  // Without a sense array every row is '<'.
  ASSERT_EQ(TVKaddconstrs(mh(), 2, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(rows()->sense[rows()->count - 1], '<');
  EXPECT_EQ(rows()->rhs[rows()->count - 1], 0.0);

  for (char bad : {'x', '!', 'q'}) {
    // An acceptable row goes in first, so the refusal that follows has something to drop. It also
    // shows that the record still takes rows after the refusal in the previous pass.
    ASSERT_EQ(TVKaddconstr(mh(), 0, nullptr, nullptr, '<', 1, nullptr), 0);
    EXPECT_EQ(TVKaddconstr(mh(), 0, nullptr, nullptr, bad, 1, nullptr), TVK_ERROR_INVALID_ARGUMENT) << bad;
    EXPECT_EQ(msg(), std::string("Invalid constraint sense: '") + bad + "'");
    EXPECT_TRUE(closed()) << bad;
  }
}

TEST_F(AddConstrs, RightHandSidesAreClippedAndNaNRefused) {
  make(1, 0);
  // Values are limited to the range -1e100 to 1e100: 1e300 and INF both become 1e100, -INF becomes
  // -1e100, and -5 passes unchanged. Infinity is thus legal in a right-hand side, unlike in a
  // coefficient.
  const double rhs[] = {1e300, -INF, INF, -5};
  ASSERT_EQ(TVKaddconstrs(mh(), 4, 0, nullptr, nullptr, nullptr, nullptr, rhs, nullptr), 0);
  const double want[] = {1e100, -1e100, 1e100, -5};
  for (int i = 0; i < 4; i++) EXPECT_EQ(rows()->rhs[i], want[i]) << i;

  // The valid element in front proves that the message reports the position of the NaN and not
  // just a fixed 0. The text says "Nan" without "or Inf", because infinities are clipped here.
  const double nan[] = {1, NaN};
  EXPECT_EQ(TVKaddconstrs(mh(), 2, 0, nullptr, nullptr, nullptr, nullptr, nan, nullptr), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Element 1 of a double array is Nan.");
  EXPECT_TRUE(closed());
}

TEST_F(AddConstrs, RangeConstraintsResolveToOrdinaryOrRangeRows) {
  // The two given bounds, then the sense, right-hand side and range lower value expected in the
  // queue. The last field is what the row adds to the record's count of ranged rows.
  struct Case {
    double lower, upper;
    char sense;
    double rhs, rangelo;
    int ranged;
  };
  // A bound of magnitude 1e20 already counts as infinite, so -1e20 and -INF give the same row. The
  // lower bound is looked at first, which is why {-1e20, 1e20} ends as a '<' row with right-hand
  // side 1e20 and not as a '>' row.
  const Case cases[] = {
      {-1e20, 5, '<', 5, -1e100, 0},       // no lower bound: an ordinary '<' row
      {-INF, 5, '<', 5, -1e100, 0},
      {2, 1e20, '>', 2, -1e100, 0},        // no upper bound: a '>' row on the lower value
      {2, INF, '>', 2, -1e100, 0},
      {2, 5, '=', 5, 2, 1},                // both: an equality with a range lower value
      {-3, 1e300, '>', -3, -1e100, 0},
      {-1e20, 1e20, '<', 1e20, -1e100, 0}, // no lower bound: the upper value is the right-hand side
      // Infinite or huge lower values are clipped, so that no infinity is queued.
      {INF, INF, '>', 1e100, -1e100, 0},
      {1e300, 5, '=', 5, 1e100, 1},
  };
  make(2, 0);
  const int ind[] = {0, 1};
  const double val[] = {1, 1};
  // The record counts ranged rows over the whole queue, so the expected value is a running total.
  // It goes to 1 at the {2, 5} case, stays there through the one-sided rows, and reaches 2 at
  // {1e300, 5}.
  int ranged = 0;
  for (size_t c = 0; c < std::size(cases); c++) {
    const Case &k = cases[c];
    ASSERT_EQ(TVKaddrangeconstr(mh(), 2, ind, val, k.lower, k.upper, nullptr), 0) << c;
    int i = rows()->count - 1;
    EXPECT_EQ(rows()->sense[i], k.sense) << c;
    EXPECT_EQ(rows()->rhs[i], k.rhs) << c;
    EXPECT_EQ(rows()->rangelo[i], k.rangelo) << c;
    ranged += k.ranged;
    EXPECT_EQ(rows()->rangedcount, ranged) << c;
  }

  // Without an upper array a range row lies between its lower value and 0.
  const double lower[] = {2, -1e30};
  ASSERT_EQ(TVKaddrangeconstrs(mh(), 2, 0, nullptr, nullptr, nullptr, lower, nullptr, nullptr), 0);
  // The call queued two rows, so the first of them sits two before the end. The second has a lower
  // value of -1e30, which counts as no lower bound, hence an ordinary '<' row.
  int i = rows()->count - 2;
  EXPECT_EQ(rows()->sense[i], '=');
  EXPECT_EQ(rows()->rhs[i], 0.0);
  EXPECT_EQ(rows()->rangelo[i], 2.0);
  EXPECT_EQ(rows()->sense[i + 1], '<');
  EXPECT_EQ(rows()->rangelo[i + 1], -1e100);

  // NaN is refused in the lower values first, then in the upper ones.
  const double nanlower[] = {0, 0, NaN};
  const double nanupper[] = {NaN, 0, 0};
  EXPECT_EQ(TVKaddrangeconstrs(mh(), 3, 0, nullptr, nullptr, nullptr, nanlower, nanupper, nullptr),
            TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Element 2 of a double array is Nan.");
  EXPECT_TRUE(closed());
  EXPECT_EQ(TVKaddrangeconstr(mh(), 0, nullptr, nullptr, 0, NaN, nullptr), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Element 0 of a double array is Nan.");
}

TEST_F(AddConstrs, ConstraintEntryChecksGiveTheirCodesAndTexts) {
  // One faulty row with the code and text it must give. The codes are written as numbers, so a
  // change to the value of a constant would fail here even though code using its name still
  // compiled.
  struct Case {
    const char *what;
    std::vector<int> ind;
    std::vector<double> val;
    int code;
    const char *text;
  };
  // With three variables the legal columns are 0 to 2, so index 3 is the first one out of range.
  // In {2, 0, 2} column 2 is marked at entry 0 and met again at entry 2. Value faults name the
  // element, while index and repeat faults share the general text and differ by code.
  const Case cases[] = {
      {"NaN value", {0, 1, 2}, {1, 2, NaN}, 10003, "Element 2 of a double array is Nan or Inf."},
      {"infinite value", {0, 1}, {-INF, 1}, 10003, "Element 0 of a double array is Nan or Inf."},
      {"index at the variable count", {0, 3}, {1, 1}, 10006, "Problem adding constraints"},
      {"negative index", {-1}, {1}, 10006, "Problem adding constraints"},
      {"repeated column", {2, 0, 2}, {1, 1, 1}, 10018, "Problem adding constraints"},
      // A tiny value still takes part in the repeat check.
      {"repeated column with a tiny value", {1, 1}, {1e-14, 1}, 10018, "Problem adding constraints"},
  };
  for (const Case &c : cases) {
    // Each case gets a fresh model, so marks or queued rows left by an earlier case cannot hide a
    // failure.
    freemodelinternal(&model);
    make(3, 2);
    queueobjchange();
    const int one[] = {0};
    const double v1[] = {1};
    // This valid row has an entry, so the column marks have been in use before the faulty call.
    // The null check on varmarks below then tests that the failure gave them up.
    ASSERT_EQ(TVKaddconstr(mh(), 1, one, v1, '<', 1, nullptr), 0);
    int n = static_cast<int>(c.ind.size());
    EXPECT_EQ(TVKaddconstr(mh(), n, c.ind.data(), c.val.data(), '<', 1, nullptr), c.code) << c.what;
    EXPECT_EQ(msg(), c.text) << c.what;
    // Everything queued since the last update is gone, the marks with it.
    EXPECT_TRUE(closed()) << c.what;
    EXPECT_FALSE(pending()) << c.what;
    EXPECT_EQ(pc()->varmarks, nullptr) << c.what;
    // The record works again for the next call.
    ASSERT_EQ(TVKaddconstr(mh(), 1, one, v1, '<', 1, nullptr), 0) << c.what;
    // A count of 1 means that the row queued before the failure has not come back with the new
    // one.
    EXPECT_EQ(rows()->count, 1) << c.what;
  }
}

TEST_F(AddConstrs, MarksAreCleanAfterEveryConstraint) {
  make(3, 0);
  // Two rows over the same columns: no repeat across rows.
  const int beg[] = {0, 3};
  const int ind[] = {0, 1, 2, 2, 1, 0};
  const double val[] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(TVKaddconstrs(mh(), 2, 6, beg, ind, val, nullptr, nullptr, nullptr), 0);
  // The marks array outlives the call and is used again by the next add, so it must be all zero
  // between calls.
  for (int j = 0; j < 3; j++) EXPECT_EQ(pc()->varmarks[j], 0) << j;
}

TEST_F(AddConstrs, MissingArraysAndQuickExits) {
  make(2, 1);
  const int one[] = {0};
  const double v1[] = {1};
  const int beg[] = {0};

  // numconstrs 0 returns 0 at once, also without a model.
  EXPECT_EQ(TVKaddconstrs(nullptr, 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(TVKaddrangeconstrs(nullptr, -1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(TVKXaddconstrs(nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(addconstrsinternal(nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(TVKaddconstrs(nullptr, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            TVK_ERROR_NULL_ARGUMENT);

  // Begins missing with entries: refused before anything else, the queue
  // and the text left alone.
  queueobjchange();
  // The message is emptied first, so an empty text afterwards proves that the refusal wrote none.
  clearmsg();
  // These two calls take int begins, while the queue works with 64-bit ones. Missing begins are
  // refused before the common routine is reached, so the pending change survives, in contrast to
  // the failures below.
  EXPECT_EQ(TVKaddconstrs(mh(), 1, 1, nullptr, one, v1, nullptr, nullptr, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKaddrangeconstrs(mh(), 1, 1, nullptr, one, v1, nullptr, nullptr, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(msg(), "");
  EXPECT_TRUE(pending());

  // Indices or values missing reach the common routine: its failure path.
  EXPECT_EQ(TVKaddconstrs(mh(), 1, 1, beg, nullptr, v1, nullptr, nullptr, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(msg(), "Problem adding constraints");
  EXPECT_FALSE(pending());
  queueobjchange();
  EXPECT_EQ(TVKaddconstr(mh(), 1, one, nullptr, '<', 0, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_FALSE(pending());
  const int64_t wide[] = {0};
  // This variant takes 64-bit begins directly. The accepted call after it leaves one row with one
  // entry in the queue, which the totals at the end of the test include.
  EXPECT_EQ(TVKXaddconstrs(mh(), 1, 1, nullptr, one, v1, nullptr, nullptr, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKXaddconstrs(mh(), 1, 1, wide, one, v1, nullptr, nullptr, nullptr), 0);

  // No entries: begins, indices and values are not needed, nor read.
  const int junk[] = {-7, 99};
  ASSERT_EQ(TVKaddconstrs(mh(), 2, 0, junk, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // A negative entry count for a single row is taken as "no entries". TVKaddvars treats a negative
  // count differently and reports it as out of memory.
  ASSERT_EQ(TVKaddconstr(mh(), -3, nullptr, nullptr, '=', 1, nullptr), 0);
  PendingConstrs *q = rows();
  // One row from the 64-bit call, two without entries and the '=' row make 4. Only the first has
  // an entry, so each begin after beg[0] is 1.
  EXPECT_EQ(q->count, 4);
  EXPECT_EQ(q->nnz, 1);
  for (int i = 1; i <= 4; i++) EXPECT_EQ(q->beg[i], 1) << i;
}

TEST_F(AddConstrs, BeginsOutsideTheEntriesAreRefused) {
  const int ind[] = {0, 1, 2, 0};
  const double val[] = {1, 2, 3, 4};
  struct Case {
    const char *what;
    std::vector<int> beg;
  };
  // Two rows and four entries are passed. {3, 1} would make row 0 end before it starts, and 5 in
  // {0, 5} lies beyond the four entries given.
  const Case bad[] = {
      {"negative begin", {-1, 2}},
      {"decreasing begins", {3, 1}},
      {"begin past the entries", {0, 5}},
  };
  for (const Case &c : bad) {
    freemodelinternal(&model);
    make(3, 0);
    queueobjchange();
    EXPECT_EQ(TVKaddconstrs(mh(), 2, 4, c.beg.data(), ind, val, nullptr, nullptr, nullptr),
              TVK_ERROR_INDEX_OUT_OF_RANGE)
        << c.what;
    // rfind with position 0 can match at the start of the text and nowhere else, so this checks
    // the prefix. The rest of the message is left open.
    EXPECT_EQ(msg().rfind("Constraint ", 0), 0u) << msg();
    EXPECT_FALSE(pending()) << c.what;
  }

  // Equal begins make an empty row; entries before the first begin belong
  // to no row and are not queued.
  freemodelinternal(&model);
  make(3, 0);
  // Row 0 spans 1 to 1 and is empty, row 1 takes entries 1 and 2, row 2 takes entry 3. The queue
  // starts at 0, so the begins are shifted down by the skipped entry: 1, 1, 3 and the end 4 become
  // 0, 0, 2 and 3.
  const int64_t beg[] = {1, 1, 3};
  ASSERT_EQ(TVKXaddconstrs(mh(), 3, 4, beg, ind, val, nullptr, nullptr, nullptr), 0);
  PendingConstrs *q = rows();
  EXPECT_EQ(q->nnz, 3);
  const int64_t wantbeg[] = {0, 0, 2, 3};
  for (int i = 0; i <= 3; i++) EXPECT_EQ(q->beg[i], wantbeg[i]) << i;
  const int wantind[] = {1, 2, 0};
  for (int e = 0; e < 3; e++) EXPECT_EQ(q->ind[e], wantind[e]) << e;
}

TEST_F(AddSmallCoefficients, SmallCoefficientsAreDroppedWithOneWarningPerQueue) {
  make(3, 0);
  capturelog();
  const int beg[] = {0, 2};
  const int ind[] = {0, 1, 2};
  // The 1e-14 in row 0 is below the tolerance and leaves the queue, so row 0 keeps one entry and
  // row 1 begins at 1 instead of 2. Begins must be taken from the entries kept, not from those
  // passed.
  const double val[] = {1e-14, 2, -3};
  ASSERT_EQ(TVKaddconstrs(mh(), 2, 3, beg, ind, val, nullptr, nullptr, nullptr), 0);
  PendingConstrs *q = rows();
  EXPECT_EQ(q->nnz, 2);
  EXPECT_EQ(q->beg[1], 1);
  EXPECT_EQ(q->beg[2], 2);
  EXPECT_EQ(q->ind[0], 1);
  EXPECT_EQ(q->val[0], 2.0);
  EXPECT_EQ(q->ind[1], 2);
  EXPECT_EQ(count(ROW_WARNING), 1);

  // Later drops in the same queue, also after the queue was emptied, stay
  // silent; a value at the tolerance is kept.
  const int ind2[] = {0, 2};
  // The test is on magnitude and is strict: -1e-15 is dropped despite its sign, while 1e-13 equals
  // the tolerance and stays. The entry total therefore rises by one, from 2 to 3.
  const double val2[] = {-1e-15, 1e-13};
  ASSERT_EQ(TVKaddconstr(mh(), 2, ind2, val2, '<', 0, nullptr), 0);
  EXPECT_EQ(q->nnz, 3);
  EXPECT_EQ(q->val[2], 1e-13);
  clearpendingchanges(env(), pc());
  ASSERT_EQ(TVKaddconstr(mh(), 2, ind2, val2, '<', 0, nullptr), 0);
  EXPECT_EQ(count(ROW_WARNING), 1);

  // A rebuilt record warns again; the text names 1e-13 whatever the
  // tolerance is.
  freependingchanges(env(), &model->pending);
  // The value comes last in this setter, while setintparamenv takes it right after the name. With
  // the tolerance at 1e-11 the 5e-12 below is dropped, although it would have been kept at 1e-13.
  ASSERT_EQ(setdblparamenv(env(), "TORV_PAR_ZERO", 1, 0, 1e-11), 0);
  const double val3[] = {5e-12, 1};
  ASSERT_EQ(TVKaddconstr(mh(), 2, ind2, val3, '<', 0, nullptr), 0);
  EXPECT_EQ(rows()->nnz, 1);
  EXPECT_EQ(count(ROW_WARNING), 2);
}

TEST_F(AddNames, ConstraintNamesDefaultsLimitsAndIgnoreNames) {
  make(1, 5);
  // After deletions the counter stays above the row count.
  model->pdata->nextconstrname = 7;
  ASSERT_EQ(TVKaddconstr(mh(), 0, nullptr, nullptr, '<', 0, nullptr), 0);
  EXPECT_EQ(rowname(0), "R7");
  EXPECT_EQ(model->pdata->nextconstrname, 8);

  // 255 characters is the longest accepted name and 256 the shortest refused one, so the pair pins
  // the limit from both sides.
  std::string longest(255, 'n'), toolong(256, 'n');
  ASSERT_EQ(TVKaddconstr(mh(), 0, nullptr, nullptr, '<', 0, longest.c_str()), 0);
  EXPECT_EQ(rowname(1), longest);
  queueobjchange();
  EXPECT_EQ(TVKaddconstr(mh(), 0, nullptr, nullptr, '<', 0, toolong.c_str()), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Name too long (maximum name length is 255 characters)");
  EXPECT_FALSE(pending());

  // IgnoreNames: every name is a default one.
  ASSERT_EQ(setintparamenv(env(), "IgnoreNames", 1, 1, 0), 0);
  char given[] = "mine";
  char *names[] = {given, given};
  ASSERT_EQ(TVKaddconstrs(mh(), 2, 0, nullptr, nullptr, nullptr, nullptr, nullptr, names), 0);
  // The counter went from 7 to 8 with the default name and to 9 with the long one. The refused
  // name used no number, so numbering goes on at R9. It is row 0 because the refusal emptied the
  // queue.
  EXPECT_EQ(rowname(0), "R9");
  EXPECT_EQ(rowname(1), "R10");
  EXPECT_EQ(model->pdata->nextconstrname, 11);
}

TEST_F(AddNames, ModelWithoutNameStoreQueuesNoNames) {
  make(1, 3);
  // Names are stored in this arena. Without it an add still succeeds, but neither a given name nor
  // a default one is recorded.
  arenafree(env(), &model->pdata->namearena);
  ASSERT_EQ(TVKaddconstr(mh(), 0, nullptr, nullptr, '<', 0, "given"), 0);
  EXPECT_EQ(rows()->names[0], nullptr);
  // The problem has 3 rows and yet the counter is 0, so it is brought up to the row count only
  // when names are really made.
  EXPECT_EQ(model->pdata->nextconstrname, 0);
  // The same for variables.
  ASSERT_EQ(TVKaddvar(mh(), 0, nullptr, nullptr, 0, 0, 1, 'C', "x"), 0);
  EXPECT_EQ(cols()->names[0], nullptr);
}

TEST_F(AddConstrs, SizeGuardRefusesAHugeQueueWithoutAllocating) {
  make(1, 0);
  queueobjchange();
  // The count is close to the largest int, so sizes computed from it in int arithmetic could
  // overflow. The refusal has to come before the arrays are grown, and it drops the queue like
  // other failures.
  EXPECT_EQ(TVKaddconstrs(mh(), INT32_MAX - 10, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(msg(), "Out of memory");
  EXPECT_FALSE(pending());
}

// ---------------------------------------------------------------- variables

TEST_F(AddVars, VariablesAreQueuedWithTheirValuesAndNames) {
  make(5, 3);
  // Column 0 gets rows 2 and 0, column 1 gets row 1. The layout mirrors that of constraints, with
  // row indices in place of column indices.
  const int beg[] = {0, 2};
  const int ind[] = {2, 0, 1};
  const double val[] = {1, 2, 3};
  const double obj[] = {INF, -7};
  // Bounds beyond 1e20 in magnitude, or equal to it, are stored as -1e30 or 1e30. The second
  // variable is an integer, so 0.3 and 4.6 become 1 and 4, the outermost integers inside its
  // bounds.
  const double lb[] = {-1e20, 0.3};
  const double ub[] = {1e25, 4.6};
  const char vtype[] = {'c', 'i'};
  char x[] = "x";
  char *names[] = {x, nullptr};
  ASSERT_EQ(TVKaddvars(mh(), 2, 3, beg, ind, val, obj, lb, ub, vtype, names), 0);
  PendingVars *q = cols();
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->count, 2);
  EXPECT_EQ(q->nnz, 3);
  EXPECT_EQ(q->beg[0], 0);
  EXPECT_EQ(q->beg[1], 2);
  EXPECT_EQ(q->beg[2], 3);
  for (int e = 0; e < 3; e++) EXPECT_EQ(q->ind[e], ind[e]) << e;
  EXPECT_EQ(q->obj[0], 1e100);  // an infinite objective is accepted and clipped
  EXPECT_EQ(q->obj[1], -7.0);
  EXPECT_EQ(q->lb[0], -1e30);
  EXPECT_EQ(q->ub[0], 1e30);
  EXPECT_EQ(q->vtype[0], 'C');
  EXPECT_EQ(q->vtype[1], 'I');
  EXPECT_EQ(q->lb[1], 1.0);  // integer bounds rounded inwards
  EXPECT_EQ(q->ub[1], 4.0);
  EXPECT_EQ(colname(0), "x");
  EXPECT_EQ(colname(1), "C6");
  EXPECT_EQ(model->pdata->nextvarname, 7);
  // Five existing variables and two queued ones: in update mode 1 both can be addressed at once as
  // indices 5 and 6.
  EXPECT_EQ(pc()->numvars, 7);
  // The row marks must be back to zero here, or the next column using one of these rows would be
  // refused as repeating it.
  for (int i = 0; i < 3; i++) EXPECT_EQ(pc()->constrmarks[i], 0) << i;

  // TVKaddvar: one column, names continuing; defaults without arrays.
  const int rind[] = {1};
  const double rval[] = {5};
  ASSERT_EQ(TVKaddvar(mh(), 1, rind, rval, 2, -1, 3, 'B', nullptr), 0);
  EXPECT_EQ(q->count, 3);
  EXPECT_EQ(q->beg[3], 4);
  EXPECT_EQ(q->lb[2], 0.0);  // a binary's bounds are cut to [0, 1]
  EXPECT_EQ(q->ub[2], 1.0);
  EXPECT_EQ(colname(2), "C7");
  // With no arrays given a variable is continuous, has objective 0 and lies between 0 and the
  // stored infinity 1e30.
  ASSERT_EQ(TVKaddvars(mh(), 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(q->obj[3], 0.0);
  EXPECT_EQ(q->lb[3], 0.0);
  EXPECT_EQ(q->ub[3], 1e30);
  EXPECT_EQ(q->vtype[3], 'C');
  EXPECT_EQ(colname(3), "C8");
}

TEST_F(AddVars, VariableChecksGiveTheirCodesAndTexts) {
  const double one[] = {1};
  const double nan[] = {NaN};
  const double inf[] = {INF};
  const int row0[] = {0};
  const int rowbad[] = {3};  // two rows and one queued before the call
  const int rowneg[] = {-1};
  const int twice[] = {1, 1};
  const double two[] = {1, 1};
  const int beg[] = {0};
  const char badtype[] = {'Q'};
  // One faulty call that adds a single variable. Null pointers stand for omitted arrays, so each
  // case exercises its own check and lets the others pass on defaults.
  struct Case {
    const char *what;
    int numnz;
    const int *vbeg;
    const int *ind;
    const double *val, *obj, *lb, *ub;
    const char *vtype;
    int code;
    const char *text;
  };
  // A NaN objective or bound is reported with "Nan", a coefficient with "Nan or Inf", since an
  // infinite objective or bound is legal. In the lower-bound case the objective is valid, so the
  // message can only come from the bound.
  const Case cases[] = {
      {"NaN objective", 0, nullptr, nullptr, nullptr, nan, nullptr, nullptr, nullptr, 10003,
       "Element 0 of a double array is Nan."},
      {"NaN lower bound", 0, nullptr, nullptr, nullptr, one, nan, nullptr, nullptr, 10003,
       "Element 0 of a double array is Nan."},
      {"NaN upper bound", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nan, nullptr, 10003,
       "Element 0 of a double array is Nan."},
      {"NaN coefficient", 1, beg, row0, nan, nullptr, nullptr, nullptr, nullptr, 10003,
       "Element 0 of a double array is Nan or Inf."},
      {"infinite coefficient", 1, beg, row0, inf, nullptr, nullptr, nullptr, nullptr, 10003,
       "Element 0 of a double array is Nan or Inf."},
      {"bad type", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, badtype, 10003,
       "Invalid variable type 'Q'"},
      {"negative entry count", -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 10001,
       "Out of memory"},
      {"indices missing", 1, beg, nullptr, one, nullptr, nullptr, nullptr, nullptr, 10002,
       "Problem adding variables"},
      {"row at the constraint count", 1, beg, rowbad, one, nullptr, nullptr, nullptr, nullptr, 10006,
       "Problem adding variables"},
      {"negative row", 1, beg, rowneg, one, nullptr, nullptr, nullptr, nullptr, 10006, "Problem adding variables"},
      {"row twice", 2, beg, twice, two, nullptr, nullptr, nullptr, nullptr, 10018, "Problem adding variables"},
  };
  for (const Case &c : cases) {
    freemodelinternal(&model);
    make(2, 2);
    queueobjchange();
    // The queued row has index 2, which makes 3 the first row index out of range for the cases
    // above.
    ASSERT_EQ(TVKaddconstr(mh(), 0, nullptr, nullptr, '<', 1, nullptr), 0);
    EXPECT_EQ(TVKaddvars(mh(), 1, c.numnz, c.vbeg, c.ind, c.val, c.obj, c.lb, c.ub, c.vtype, nullptr), c.code)
        << c.what;
    EXPECT_EQ(msg(), c.text) << c.what;
    EXPECT_TRUE(closed()) << c.what;
    EXPECT_FALSE(pending()) << c.what;
    EXPECT_EQ(pc()->constrmarks, nullptr) << c.what;
  }
  // The begins are needed only with entries.
  EXPECT_EQ(TVKaddvars(mh(), 1, 1, nullptr, row0, one, nullptr, nullptr, nullptr, nullptr, nullptr),
            TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(TVKaddvars(nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(TVKXaddvars(nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  // A single-variable call has no count that could be 0, so a null model is an error here and not
  // a quick success.
  EXPECT_EQ(TVKaddvar(nullptr, 0, nullptr, nullptr, 0, 0, 0, 'C', nullptr), TVK_ERROR_NULL_ARGUMENT);
}

TEST_F(AddVars, VariableBeginsAreCheckedAndAnOffsetFirstBeginIsHonoured) {
  make(1, 3);
  const int ind[] = {0, 1, 2, 0};
  const double val[] = {9, 2, 3, 4};
  // Column 0 would run from entry 2 back to entry 1. The other array fails at its second begin, 5,
  // with four entries given.
  const int decreasing[] = {2, 1};
  queueobjchange();
  EXPECT_EQ(TVKaddvars(mh(), 2, 4, decreasing, ind, val, nullptr, nullptr, nullptr, nullptr, nullptr),
            TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_FALSE(pending());
  const int64_t past[] = {0, 5};
  EXPECT_EQ(TVKXaddvars(mh(), 2, 4, past, ind, val, nullptr, nullptr, nullptr, nullptr, nullptr),
            TVK_ERROR_INDEX_OUT_OF_RANGE);

  // A column already queued, then a block whose first begin is 1: entry 0
  // belongs to no column.
  ASSERT_EQ(TVKaddvar(mh(), 1, ind, val, 0, 0, 1, 'C', nullptr), 0);
  // Column 1 takes entries 1 and 2, column 2 takes entry 3. One entry is skipped and one is
  // already queued, so the shifts cancel and the begins 1 and 3 reappear unchanged. The total of 4
  // shows that entry 0 of the block was left out, as its value equals the 9 queued before.
  const int64_t beg[] = {1, 3};
  ASSERT_EQ(TVKXaddvars(mh(), 2, 4, beg, ind, val, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  PendingVars *q = cols();
  EXPECT_EQ(q->nnz, 4);
  const int64_t wantbeg[] = {0, 1, 3, 4};
  for (int j = 0; j <= 3; j++) EXPECT_EQ(q->beg[j], wantbeg[j]) << j;
  const double wantval[] = {9, 2, 3, 4};
  for (int e = 0; e < 4; e++) EXPECT_EQ(q->val[e], wantval[e]) << e;
}

TEST_F(AddSmallCoefficients, SmallColumnEntriesAreDroppedWithOneWarning) {
  make(1, 3);
  capturelog();
  const int beg[] = {0, 2};
  const int ind[] = {0, 1, 2};
  // Each call loses its middle entry, so each of its two columns keeps one. After two calls there
  // are 4 entries in 4 columns, and the begins rise by one per column.
  const double val[] = {1, -1e-14, 3};
  ASSERT_EQ(TVKaddvars(mh(), 2, 3, beg, ind, val, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(TVKaddvars(mh(), 2, 3, beg, ind, val, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  PendingVars *q = cols();
  EXPECT_EQ(q->nnz, 4);
  const int64_t wantbeg[] = {0, 1, 2, 3, 4};
  for (int j = 0; j <= 4; j++) EXPECT_EQ(q->beg[j], wantbeg[j]) << j;
  // Two calls dropped entries but one line is logged. The row text is absent, so dropping column
  // entries gives the column warning alone.
  EXPECT_EQ(count(COL_WARNING), 1);
  EXPECT_EQ(count(ROW_WARNING), 0);
}

TEST_F(AddNames, VariableNamesUnderIgnoreNamesAreDefaults) {
  make(3, 0);
  model->pdata->nextvarname = 10;
  ASSERT_EQ(setintparamenv(env(), "IgnoreNames", 1, 1, 0), 0);
  char a[] = "a", b[] = "b";
  char *names[] = {a, b};
  ASSERT_EQ(TVKaddvars(mh(), 2, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, names), 0);
  EXPECT_EQ(colname(0), "C10");
  EXPECT_EQ(colname(1), "C11");
  // Given names have to count again, or the long name below would be replaced by a default instead
  // of refused.
  ASSERT_EQ(setintparamenv(env(), "IgnoreNames", 0, 1, 0), 0);
  std::string toolong(256, 'v');
  EXPECT_EQ(TVKaddvar(mh(), 0, nullptr, nullptr, 0, 0, 1, 'C', toolong.c_str()), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Name too long (maximum name length is 255 characters)");
  EXPECT_FALSE(pending());
}

// ---------------------------------------------------------------- quadratic terms

TEST_F(AddQpTerms, QuadraticTermsAreQueuedLargerIndexFirst) {
  make(6, 0);
  // The pairs (2, 5) and (5, 2) name the same product and are both stored as (5, 2). The diagonal
  // term (3, 3) is unchanged.
  const int qrow[] = {2, 5, 3};
  const int qcol[] = {5, 2, 3};
  const double qval[] = {1.5, -2, 4};
  ASSERT_EQ(TVKaddqpterms(mh(), 3, qrow, qcol, qval), 0);
  PendingTriplets *t = pc()->qterms;
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->count, 3);
  const int first[] = {5, 5, 3}, second[] = {2, 2, 3};
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(t->first[k], first[k]) << k;
    EXPECT_EQ(t->second[k], second[k]) << k;
    EXPECT_EQ(t->val[k], qval[k]) << k;  // not merged: the update sums them
  }
  // Many more terms grow the list and keep what was queued.
  std::vector<int> r(3000), c(3000);
  std::vector<double> v(3000);
  // Row indices cycle through 0 to 5 and column indices step once per six terms, so both orders
  // and the diagonal occur. The value k identifies each term after the list has grown.
  for (int k = 0; k < 3000; k++) r[k] = k % 6, c[k] = (k / 6) % 6, v[k] = k;
  ASSERT_EQ(TVKaddqpterms(mh(), 3000, r.data(), c.data(), v.data()), 0);
  ASSERT_EQ(t->count, 3003);
  EXPECT_GE(t->capacity, 3003);
  EXPECT_EQ(t->first[0], 5);
  EXPECT_EQ(t->val[3002], 2999.0);
  // The last term is k = 2999, stored at 3 + 2999 = 3002. Its indices are 5 and 499 % 6 = 1, so
  // the larger one, 5, must come first.
  EXPECT_EQ(t->first[3002], std::max(2999 % 6, (2999 / 6) % 6));
}

TEST_F(AddQpTerms, QuadraticTermChecks) {
  make(3, 0);
  const int ok[] = {0}, bad[] = {3}, neg[] = {-1};
  const double one[] = {1}, nan[] = {NaN}, inf[] = {INF};
  queueobjchange();
  EXPECT_EQ(TVKaddqpterms(mh(), 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(TVKaddqpterms(mh(), -2, ok, ok, one), 0);
  EXPECT_TRUE(pending());  // neither call touches the queue
  EXPECT_EQ(pc()->qterms, nullptr);

  struct Case {
    const int *r, *c;
    const double *v;
    int code;
    const char *text;
  };
  const Case cases[] = {
      {nullptr, ok, one, 10002, "Problem adding quadratic coefficients"},
      {ok, ok, nan, 10003, "Element 0 of a double array is Nan or Inf."},
      {ok, ok, inf, 10003, "Element 0 of a double array is Nan or Inf."},
      {bad, ok, one, 10006, "Problem adding quadratic coefficients"},
      {ok, neg, one, 10006, "Problem adding quadratic coefficients"},
  };
  // The same model serves all cases, since a refused call leaves the record usable. The objective
  // change is queued again each time because the previous failure dropped it.
  for (const Case &c : cases) {
    queueobjchange();
    EXPECT_EQ(TVKaddqpterms(mh(), 1, c.r, c.c, c.v), c.code) << c.text;
    EXPECT_EQ(msg(), c.text);
    EXPECT_FALSE(pending());
  }
  EXPECT_EQ(TVKaddqpterms(nullptr, 1, ok, ok, one), TVK_ERROR_NULL_ARGUMENT);
}

// ---------------------------------------------------------------- update mode

TEST_F(AddUpdateMode, UpdateModeOneMakesQueuedElementsAddressable) {
  make(2, 5);
  // A new constraint can have its right-hand side set at index 5 at once.
  ASSERT_EQ(TVKaddconstr(mh(), 0, nullptr, nullptr, '<', 1, nullptr), 0);
  // The five rows of the problem have indices 0 to 4, so the queued row is 5. The new value is
  // kept in the record's per-row array and marked by a flag at the same index.
  ASSERT_EQ(set1("RHS", 5, 3.0), 0);
  EXPECT_EQ(pc()->rhs[5], 3.0);
  EXPECT_EQ(pc()->constrflags[5], CF_RHS);
  EXPECT_EQ(set1("RHS", 6, 3.0), TVK_ERROR_INDEX_OUT_OF_RANGE);

  ASSERT_EQ(TVKaddconstr(mh(), 0, nullptr, nullptr, '<', 1, nullptr), 0);
  // A new variable is addressable by attributes, by rows and by
  // quadratic terms; a new row by columns.
  ASSERT_EQ(TVKaddvar(mh(), 0, nullptr, nullptr, 1, 0, 1, 'C', nullptr), 0);
  ASSERT_EQ(set1("Obj", 2, 5.0), 0);
  EXPECT_EQ(pc()->obj[2], 5.0);
  const int newcol[] = {2};
  const double one[] = {1};
  ASSERT_EQ(TVKaddconstr(mh(), 1, newcol, one, '<', 1, nullptr), 0);
  ASSERT_EQ(TVKaddqpterms(mh(), 1, newcol, newcol, one), 0);
  // The refused index above dropped the queue: rows 5 and 6 are queued now.
  const int newrow[] = {6};
  // Row 6 is the second queued row, the one over the new column. After this call there are 2 + 2
  // variables and 5 + 2 rows.
  ASSERT_EQ(TVKaddvar(mh(), 1, newrow, one, 0, 0, 1, 'C', nullptr), 0);
  EXPECT_EQ(pc()->numvars, 4);
  EXPECT_EQ(pc()->numconstrs, 7);
  // Many queued rows grow the record's per-row arrays with them.
  for (int i = 0; i < 300; i++) ASSERT_EQ(TVKaddconstr(mh(), 1, newcol, one, '<', i, nullptr), 0);
  EXPECT_EQ(pc()->numconstrs, 307);
  EXPECT_GE(pc()->constrcap, 307);
  ASSERT_EQ(set1("RHS", 306, -1.0), 0);
  EXPECT_EQ(pc()->rhs[306], -1.0);
}

TEST_F(AddUpdateMode, UpdateModeZeroKeepsQueuedElementsUnaddressable) {
  make(2, 5);
  setupdatemode(0);
  ASSERT_EQ(TVKaddconstr(mh(), 0, nullptr, nullptr, '<', 1, nullptr), 0);
  EXPECT_EQ(pc()->numconstrs, 5);
  // In this mode the queued row has no index until the update. The refusal also empties the queue,
  // so the loop below starts with nothing pending.
  EXPECT_EQ(set1("RHS", 5, 3.0), TVK_ERROR_INDEX_OUT_OF_RANGE);

  const int newcol[] = {2};
  const int newrow[] = {5};
  const double one[] = {1};
  using Call = int (*)(TVKmodel *, const int *col, const int *row, const double *val);
  // One way to refer to an element that is still queued. The calls are lambdas without captures,
  // which convert to plain function pointers. The attribute case needs the fixture's set1, so it
  // has a null pointer and is run separately in the loop.
  struct Step {
    const char *what;
    Call call;
  };
  const Step steps[] = {
      {"attribute", nullptr},
      {"row on the new column",
       [](TVKmodel *m, const int *c, const int *, const double *v) {
         return TVKaddconstr(m, 1, c, v, '<', 1, nullptr);
       }},
      {"quadratic term",
       [](TVKmodel *m, const int *c, const int *, const double *v) { return TVKaddqpterms(m, 1, c, c, v); }},
      {"column on the new row",
       [](TVKmodel *m, const int *, const int *r, const double *v) {
         return TVKaddvar(m, 1, r, v, 0, 0, 1, 'C', nullptr);
       }},
  };
  for (const Step &s : steps) {
    // Each refused step drops the queue, so the new row and variable are queued again for the next
    // one. Otherwise the index would be refused simply because no such element was pending.
    ASSERT_EQ(TVKaddconstr(mh(), 0, nullptr, nullptr, '<', 1, nullptr), 0);
    ASSERT_EQ(TVKaddvar(mh(), 0, nullptr, nullptr, 1, 0, 1, 'C', nullptr), 0);
    EXPECT_EQ(pc()->numvars, 2);
    int rc = s.call ? s.call(mh(), newcol, newrow, one) : set1("Obj", 2, 5.0);
    EXPECT_EQ(rc, TVK_ERROR_INDEX_OUT_OF_RANGE) << s.what;
    EXPECT_FALSE(pending()) << s.what;
  }
}

TEST_F(AddUpdateMode, ChangingUpdateModeBetweenAddsFailsAndDropsEverything) {
  make(2, 2);
  capturelog();
  // The mode must be set before the first add, so that the queue is begun in mode 0 and the later
  // switch to 1 falls between two adds.
  setupdatemode(0);
  ASSERT_EQ(TVKaddconstr(mh(), 0, nullptr, nullptr, '<', 1, nullptr), 0);
  queueobjchange();
  setupdatemode(1);
  EXPECT_EQ(TVKaddvar(mh(), 0, nullptr, nullptr, 1, 0, 1, 'C', nullptr), TVK_ERROR_UPDATEMODE_CHANGE);
  EXPECT_EQ(msg(), "Model update mode change between the update calls");
  // The logged line and the stored message differ in wording, and the logged one ends in a
  // newline, so each is compared with its own text.
  EXPECT_EQ(count("Model update mode is changed between the update calls\n"), 1);
  EXPECT_TRUE(closed());
  EXPECT_FALSE(pending());
  // The names of the failing call keep the counter's advance.
  EXPECT_EQ(model->pdata->nextvarname, 3);

  // The same for a constraint add.
  setupdatemode(0);
  ASSERT_EQ(TVKaddvar(mh(), 0, nullptr, nullptr, 1, 0, 1, 'C', nullptr), 0);
  setupdatemode(1);
  EXPECT_EQ(TVKaddconstr(mh(), 0, nullptr, nullptr, '<', 1, nullptr), TVK_ERROR_UPDATEMODE_CHANGE);
  EXPECT_EQ(msg(), "Model update mode change between the update calls");
  EXPECT_FALSE(pending());

  // From 1 to 0 the rule does not apply: the add succeeds.
  ASSERT_EQ(TVKaddconstr(mh(), 0, nullptr, nullptr, '<', 1, nullptr), 0);
  setupdatemode(0);
  EXPECT_EQ(TVKaddconstr(mh(), 0, nullptr, nullptr, '<', 1, nullptr), 0);
  // Both rows are there: the one queued in mode 1 was not dropped by the change to 0.
  EXPECT_EQ(rows()->count, 2);
}

TEST_F(AddFailure, FailedAddAfterSeveralSuccessfulOnesLeavesNothingQueued) {
  make(3, 3);
  const int ind[] = {0, 1};
  const double val[] = {1, 2};
  const int qi[] = {0};
  // One change of every kind this file adds, plus an attribute change, is queued before the faulty
  // call, so a list forgotten by the failure path would show up.
  ASSERT_EQ(TVKaddvar(mh(), 2, ind, val, 1, 0, 1, 'C', nullptr), 0);
  ASSERT_EQ(TVKaddconstr(mh(), 2, ind, val, '<', 1, nullptr), 0);
  ASSERT_EQ(TVKaddrangeconstr(mh(), 2, ind, val, 0, 1, nullptr), 0);
  ASSERT_EQ(TVKaddqpterms(mh(), 1, qi, qi, val), 0);
  queueobjchange();
  ASSERT_TRUE(pending());
  const int bad[] = {9};
  EXPECT_EQ(TVKaddconstr(mh(), 1, bad, val, '<', 1, nullptr), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_FALSE(pending());
  EXPECT_TRUE(closed());
  // The lists are emptied but not released, so they can still be read. The addressable variable
  // count goes to 0 and not back to 3, so it must be filled in again before it is next used.
  EXPECT_EQ(rows()->count, 0);
  EXPECT_EQ(rows()->rangedcount, 0);
  EXPECT_EQ(cols()->count, 0);
  EXPECT_EQ(pc()->qterms->count, 0);
  EXPECT_EQ(pc()->numvars, 0);
}

TEST_F(AddFailure, ModelBeingOptimisedIsRefusedAndKeepsItsQueue) {
  make(2, 2);
  queueobjchange();
  model->optimizing = 1;
  // The refusal is the same inside a callback and outside one. Unlike other failures it leaves the
  // queue alone, which is why the change queued once before the loop is still pending after six
  // refused calls.
  for (int incallback : {0, 1}) {
    model->incallback = incallback;
    EXPECT_EQ(TVKaddconstr(mh(), 0, nullptr, nullptr, '<', 1, nullptr), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
    EXPECT_EQ(msg(), "Problem adding constraints");
    EXPECT_EQ(TVKaddvar(mh(), 0, nullptr, nullptr, 1, 0, 1, 'C', nullptr), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
    EXPECT_EQ(msg(), "Problem adding variables");
    const int q[] = {0};
    const double v[] = {1};
    EXPECT_EQ(TVKaddqpterms(mh(), 1, q, q, v), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
    EXPECT_EQ(msg(), "Problem adding quadratic coefficients");
    EXPECT_TRUE(pending()) << incallback;
  }
  model->optimizing = model->incallback = 0;
}

}  // namespace

namespace {

// Each add, refused memory at each of its allocations in turn, fails with
// 10001 and "Out of memory", drops the queue (but see below) and leaks
// nothing; with enough memory it succeeds.
TEST(AddOutOfMemory, EveryAllocationFailureIsCleanlyRefused) {
  using Call = int (*)(TVKmodel *);
  const Call calls[] = {
      [](TVKmodel *m) {
        const int beg[] = {0, 2};
        const int ind[] = {0, 1, 1};
        // The tiny value sends the call through the path that drops small coefficients. One given
        // and one missing name likewise cover both ways of making a name under memory shortage.
        const double val[] = {1, 2, 1e-20};
        char a[] = "a";
        char *names[] = {a, nullptr};
        return TVKaddconstrs(m, 2, 3, beg, ind, val, nullptr, nullptr, names);
      },
      [](TVKmodel *m) {
        const int beg[] = {0, 1};
        const int ind[] = {0, 1};
        const double val[] = {1, 2};
        return TVKaddvars(m, 2, 2, beg, ind, val, nullptr, nullptr, nullptr, nullptr, nullptr);
      },
      [](TVKmodel *m) {
        const int q[] = {0, 1};
        const double v[] = {1, 2};
        return TVKaddqpterms(m, 2, q, q, v);
      },
  };
  for (size_t c = 0; c < std::size(calls); c++) {
    bool done = false;
    // The grant is the number of allocations allowed before one is refused. It starts at 0 and
    // rises by one until the call succeeds, so each allocation fails once. The limit of 60 stops a
    // call that would never succeed, and the check on done then fails.
    for (int grant = 0; !done && grant < 60; grant++) {
      tvktest::FailEnv fe;
      fe.env->state = ENV_STARTED;
      fe.env->OutputFlag = 0;
      // The count is taken before the model exists, so after the model is freed the same number
      // must be live again, whatever the failed call had allocated.
      int before = fe.alloc.live;
      Model *m = allocmodel(fe.env, 0, 0);
      ASSERT_NE(m, nullptr);
      ASSERT_EQ(newproblemdata(fe.env, &m->pdata), 0);
      // Counts are set directly, with no problem data behind them, which is enough for the index
      // checks: the calls use indices 0 and 1.
      m->pdata->numvars = 2;
      m->pdata->numconstrs = 2;
      m->pdata->namearena = arenanew(fe.env, 16);
      auto *h = reinterpret_cast<TVKmodel *>(m);
      ASSERT_EQ(TVKaddconstr(h, 0, nullptr, nullptr, '<', 0, nullptr), 0);  // something queued
      // The limit starts after the setup and is lifted with -1 right after the call, so that just
      // the call under test can run out of memory.
      fe.alloc.remaining = grant;
      int rc = calls[c](h);
      fe.alloc.remaining = -1;
      if (rc == 0) {
        done = true;
      } else {
        EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY) << c << " grant " << grant;
        ASSERT_NE(fe.env->message, nullptr);
        EXPECT_STREQ(fe.env->message, "Out of memory") << c << " grant " << grant;
        // TVKaddconstrs widens its begins before it reaches the queue: that
        // refusal leaves the queue as it was.
        bool untouched = c == 0 && grant == 0;
        EXPECT_EQ(haspendingchanges(m) != 0, untouched) << c << " grant " << grant;
      }
      freemodelinternal(&m);
      EXPECT_EQ(fe.alloc.live, before) << c << " grant " << grant;
    }
    EXPECT_TRUE(done) << c;
  }
}

}  // namespace
