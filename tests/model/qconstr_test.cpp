// Quadratic, bilinear and cone constraints: the normalised queue of
// TVKaddqconstr with its checks, bilinear rows of internal builders,
// TVKaddcone, and the quadratic-constraint attribute setters.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "env/errors.h"
#include "env/param.h"
#include "model/lpchg.h"
#include "model/qconstr.h"
#include "queuefixture.h"

using namespace tvk;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Compared as a whole line, newline included, so a change to the wording makes warnings() return 0
// rather than fail to match in some visible way.
const char *const SMALLWARN = "Warning: zero or small (< 1e-13) coefficients in quadratic constraints, ignored\n";

// Reads the pending queue straight from the model, so a test sees what an add call stored before
// an update applies it. queue() gives null while the model has no pending changes, and linear()
// and quadratic() do not test for that, so a test must have made a successful add before it calls
// them.
struct QConstrs : QueueModel {
  TVKmodel *h() const { return reinterpret_cast<TVKmodel *>(model); }
  PendingQConstrs *queue() const { return pc() ? pc()->qconstrs : nullptr; }
  // Linear and quadratic parts of queued constraint k.
  std::vector<std::pair<int, double>> linear(int k) const {
    std::vector<std::pair<int, double>> out;
    // Constraint k owns entries lbeg[k] up to but not including lbeg[k + 1], so a queue of n
    // constraints needs n + 1 valid starts. The quadratic part is laid out the same way through
    // qbeg.
    for (int e = queue()->lbeg[k]; e < queue()->lbeg[k + 1]; e++) out.emplace_back(queue()->lind[e], queue()->lval[e]);
    return out;
  }
  struct Term {
    int r, c;
    double v;
    // Values are compared exactly, which works because the sums expected of the merging, such as 2
    // + 1.5, have no rounding error.
    bool operator==(const Term &o) const { return r == o.r && c == o.c && v == o.v; }
  };
  std::vector<Term> quadratic(int k) const {
    std::vector<Term> out;
    for (int e = queue()->qbeg[k]; e < queue()->qbeg[k + 1]; e++)
      out.push_back({queue()->qrow[e], queue()->qcol[e], queue()->qval[e]});
    return out;
  }
  // Only the sizes of li and qr are passed on, so lv must be as long as li, and qc and qv as long
  // as qr. Calls with mismatched or null arrays go to TVKaddqconstr directly.
  int addq(std::vector<int> li, std::vector<double> lv, std::vector<int> qr, std::vector<int> qc,
           std::vector<double> qv, char sense = '<', double rhs = 1.0, const char *name = nullptr) {
    return TVKaddqconstr(h(), static_cast<int>(li.size()), li.data(), lv.data(), static_cast<int>(qr.size()),
                         qr.data(), qc.data(), qv.data(), sense, rhs, name);
  }
  int warnings() const {
    int n = 0;
    for (const auto &l : lines) n += l == SMALLWARN;
    return n;
  }
};

using QTerm = QConstrs::Term;

TEST_F(QConstrs, TermsAreOrderedMergedAndStoredWithFirstBelowSecond) {
  make(6, 0);
  // The two entries for variable 4 become 1 + 3 = 4 and move behind variable 2. The pair (3,1) is
  // turned to (1,3) and joins the given (1,3) as 2 + 1.5 = 3.5, while (5,0) becomes (0,5) and
  // sorts first.
  ASSERT_EQ(addq({4, 2, 4}, {1, 2, 3}, {3, 1, 5}, {1, 3, 0}, {2, 1.5, 4}, '>', 1e300, nullptr), 0);
  ASSERT_EQ(queue()->count, 1);
  using Lin = std::vector<std::pair<int, double>>;
  EXPECT_EQ(linear(0), (Lin{{2, 2.0}, {4, 4.0}}));
  EXPECT_EQ(quadratic(0), (std::vector<QTerm>{{0, 5, 4.0}, {1, 3, 3.5}}));
  EXPECT_EQ(queue()->sense[0], '>');
  EXPECT_EQ(queue()->rhs[0], 1e300);  // not clipped
  EXPECT_EQ(queue()->names[0], nullptr);
  EXPECT_EQ(model->pdata->numqconstrs, 0);  // no index before the update
  EXPECT_TRUE(pending());
}

// Small values and values left over from cancellation are dropped, with
// one warning for the life of the queue.
TEST_F(QConstrs, SmallAndCancelledValuesAreDroppedWithOneWarning) {
  make(6, 0);
  capturelog();
  // 1e-14 lies below the 1e-13 limit named in the warning, so variable 5 leaves the row and the
  // single warning is spent here.
  ASSERT_EQ(addq({2, 5}, {1.0, 1e-14}, {}, {}, {}), 0);
  // Variable 1 sums to 2 + 3 = 5. Variable 0 leaves a remainder near 1e-10 from terms of size 1e6,
  // and the bound of 5 x 2^-51 x 1e6 is about 2.2e-9, so the remainder counts as rounding noise
  // and goes.
  ASSERT_EQ(addq({0, 1, 0, 1, 3, 3}, {1e6, 2.0, -(1e6 - 1e-10), 3.0, 1.0, -(1.0 - 1e-12)}, {2, 1}, {1, 2},
                 {1.0, -1.0}),
            0);
  using Lin = std::vector<std::pair<int, double>>;
  EXPECT_EQ(linear(0), (Lin{{2, 1.0}}));
  // Variable 0 sums to about 1e-10, above TORV_PAR_ZERO but below the
  // cancellation bound 5 x 2^-51 x 1e6; variable 3 keeps its 1e-12, which
  // passes both bounds.
  Lin second = linear(1);
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0], (std::pair<int, double>{1, 5.0}));
  EXPECT_EQ(second[1].first, 3);
  // 1.0 - 1e-12 is rounded to a multiple of 2^-53, so the remainder can differ from 1e-12 by up to
  // about 5.5e-17. An exact comparison would fail, and the tolerance of 1e-16 covers the
  // difference.
  EXPECT_NEAR(second[1].second, 1e-12, 1e-16);
  EXPECT_TRUE(quadratic(1).empty());  // x1 x2 - x2 x1 cancels exactly
  // Both adds dropped something, yet one line was logged: smallwarned stays at 1 in the queue and
  // silences the later drops.
  EXPECT_EQ(warnings(), 1);
  EXPECT_EQ(queue()->smallwarned, 1);
}

TEST_F(QConstrs, DropThresholdFollowsTheZeroParameter) {
  make(3, 0);
  // 5e-12 would pass the 1e-13 limit, so its removal shows that the limit is read from the
  // environment at the time of the call.
  env()->TORV_PAR_ZERO = 1e-11;
  ASSERT_EQ(addq({0, 1}, {5e-12, 1.0}, {}, {}, {}), 0);
  EXPECT_EQ(linear(0), (std::vector<std::pair<int, double>>{{1, 1.0}}));
}

TEST_F(QConstrs, SenseLettersAreNormalised) {
  // Letters are accepted in either case, but the queue holds only the three symbols, so code that
  // reads it need not know the letters.
  const std::pair<char, char> senses[] = {{'<', '<'}, {'>', '>'}, {'=', '='}, {'L', '<'},
                                          {'g', '>'}, {'E', '='}, {'e', '='}};
  make(2, 0);
  int k = 0;
  for (auto [given, stored] : senses) {
    ASSERT_EQ(addq({0}, {1.0}, {}, {}, {}, given), 0) << given;
    // k follows the queue position, since each accepted constraint is appended behind the ones
    // before it.
    EXPECT_EQ(queue()->sense[k++], stored) << given;
  }
}

// One expected refusal: what labels the round in a failure report, and code and message are what
// the call must leave behind. In the attribute test an empty message means that the text is not
// compared.
struct QcFault {
  const char *what;
  int code;
  std::string message;
};

// Each round queues one good constraint before the faulty call. A refusal therefore has to throw
// away the earlier work too, not just skip the bad constraint. The queue object itself survives
// with a count of 0, which is why it can still be read afterwards.
TEST_F(QConstrs, RefusedConstraintsDiscardEverythingQueued) {
  make(3, 0);
  const std::string longname(256, 'q');
  // Case i here belongs to row i of expect below, so a new fault must be put at the same position
  // in both.
  auto faults = [&](int i) -> int {
    switch (i) {
      case 0: return addq({0}, {1.0}, {}, {}, {}, '?');
      // A length of 1 with null arrays is the fault. The next case gives a linear length of 0, for
      // which null linear arrays are fine, so only the quadratic ones can be refused.
      case 1: return TVKaddqconstr(h(), 1, nullptr, nullptr, 0, nullptr, nullptr, nullptr, '<', 0, nullptr);
      case 2: return TVKaddqconstr(h(), 0, nullptr, nullptr, 1, nullptr, nullptr, nullptr, '<', 0, nullptr);
      // The message counts positions in the array, so the infinite second value is reported as
      // element 1.
      case 3: return addq({0, 1}, {1.0, INF}, {}, {}, {});
      case 4: return addq({}, {}, {0, 1}, {0, 1}, {1.0, NaN});
      case 5: return addq({0}, {1.0}, {}, {}, {}, '<', NaN);
      // A model of 3 variables takes indices 0 to 2, so 3 is the first one past the end. The next
      // case covers a negative index in the second quadratic array.
      case 6: return addq({0, 3}, {1.0, 1.0}, {}, {}, {});
      case 7: return addq({}, {}, {0}, {-2}, {1.0});
      case 8: return addq({0}, {1.0}, {}, {}, {}, '<', 0.0, longname.c_str());
      default: return -1;
    }
  };
  const QcFault expect[] = {
      {"bad sense", TVK_ERROR_INVALID_ARGUMENT, "Invalid constraint sense: '?'"},
      {"no linear arrays", TVK_ERROR_NULL_ARGUMENT, "Problem adding quadratic constraint"},
      {"no quadratic arrays", TVK_ERROR_NULL_ARGUMENT, "Problem adding quadratic constraint"},
      {"infinite linear value", TVK_ERROR_INVALID_ARGUMENT, "Element 1 of a double array is Nan or Inf."},
      {"NaN quadratic value", TVK_ERROR_INVALID_ARGUMENT, "Element 1 of a double array is Nan or Inf."},
      {"NaN rhs", TVK_ERROR_INVALID_ARGUMENT, "Double value is Nan."},
      {"linear index", TVK_ERROR_INDEX_OUT_OF_RANGE, "Variable index '3' out of range in cone"},
      {"quadratic index", TVK_ERROR_INDEX_OUT_OF_RANGE, "Variable index '-2' out of range in cone"},
      {"long name", TVK_ERROR_INVALID_ARGUMENT, "Name too long (maximum name length is 255 characters)"},
  };
  for (int i = 0; i < static_cast<int>(std::size(expect)); i++) {
    SCOPED_TRACE(expect[i].what);
    ASSERT_EQ(addq({1}, {2.0}, {}, {}, {}), 0);
    ASSERT_TRUE(pending());
    EXPECT_EQ(faults(i), expect[i].code);
    EXPECT_EQ(msg(), expect[i].message);
    EXPECT_FALSE(pending());
    EXPECT_EQ(queue()->count, 0);
  }
}

TEST_F(QConstrs, NamesGoToTheNameStoreUnlessNamesAreIgnored) {
  make(2, 0);
  ASSERT_EQ(addq({0}, {1.0}, {}, {}, {}, '<', 0.0, "cap"), 0);
  // An empty name is treated like no name: a null pointer is stored, not an empty string.
  ASSERT_EQ(addq({0}, {1.0}, {}, {}, {}, '<', 0.0, ""), 0);
  std::string name(255, 'n');  // the longest name allowed
  ASSERT_EQ(addq({0}, {1.0}, {}, {}, {}, '<', 0.0, name.c_str()), 0);
  ASSERT_STREQ(queue()->names[0], "cap");
  EXPECT_EQ(queue()->names[1], nullptr);
  EXPECT_EQ(queue()->names[2], name);
  ASSERT_EQ(setintparamenv(env(), "IgnoreNames", 1, 1, 0), 0);
  // 300 characters would be refused as too long, but with IgnoreNames set the name is dropped
  // without a length check and the constraint is queued unnamed.
  ASSERT_EQ(addq({0}, {1.0}, {}, {}, {}, '<', 0.0, std::string(300, 'x').c_str()), 0);
  EXPECT_EQ(queue()->names[3], nullptr);
}

TEST_F(QConstrs, QueueGrowsAndKeepsEveryConstraint) {
  make(4, 0);
  // Each constraint brings one linear and one quadratic entry, so after 120 adds the count, lnnz
  // and qnnz agree. When k % 4 is 3 the quadratic term is the square of variable 3.
  for (int k = 0; k < 120; k++) ASSERT_EQ(addq({k % 4}, {k + 1.0}, {k % 4}, {3}, {0.5}, '<', k), 0);
  PendingQConstrs *q = queue();
  ASSERT_EQ(q->count, 120);
  EXPECT_GE(q->capacity, 120);
  EXPECT_EQ(q->lnnz, 120);
  EXPECT_EQ(q->qnnz, 120);
  // Every row is read back, because an entry lost or shifted when the arrays are enlarged could
  // leave the totals right.
  for (int k = 0; k < 120; k++) {
    ASSERT_EQ(linear(k), (std::vector<std::pair<int, double>>{{k % 4, k + 1.0}})) << k;
    EXPECT_EQ(q->rhs[k], k);
  }
}

// The queue is built by hand with counts but null arrays, so the limits can be reached without the
// memory. This works only while queueqconstr checks the limits before it touches the arrays or the
// null model.
TEST(QConstrLimits, MoreThanTwoBillionIsRefusedWithItsMessage) {
  Env *env = nullptr;
  ASSERT_EQ(envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  PendingQConstrs q{};
  q.count = q.capacity = 2000000000;
  EXPECT_EQ(queueqconstr(env, nullptr, &q, 0, nullptr, nullptr, 0, nullptr, 0.0, nullptr, nullptr, '<'),
            TVK_ERROR_EXCEED_2B_NONZEROS);
  EXPECT_STREQ(env->message, "Model has more than 2 billion quadratic constraints");
  // The text is emptied so that the second comparison cannot be met by what the first refusal
  // left.
  env->message[0] = '\0';
  q.count = 0;
  q.capacity = 10;
  // 1.9 billion stored plus 200 million new entries make 2.1 billion, past the limit yet still
  // within a 32-bit int. The count is back at 0, so the first limit cannot be the one that
  // answers.
  q.lnnz = q.lcap = 1900000000;
  EXPECT_EQ(queueqconstr(env, nullptr, &q, 200000000, nullptr, nullptr, 0, nullptr, 0.0, nullptr, nullptr, '<'),
            TVK_ERROR_EXCEED_2B_NONZEROS);
  EXPECT_STREQ(env->message, "Quadratic constraints have more than 2 billion non-zeros");
  EXPECT_EQ(q.count, 0);
  envrecordfree(&env);
}

TEST_F(QConstrs, BilinearRowsAreFlippedWhenAsked) {
  make(6, 0);
  const int lind[] = {0, 2, 0};
  const double lval[] = {2.0, 1e-14, 1.0};
  // Flipping negates the whole row: 2 x0 + 3 x4 x1 > 5 is queued as -2 x0 - 3 x1 x4 < -5. Only the
  // first of the three list entries is passed, and the product's variables are stored with the
  // smaller index first.
  ASSERT_EQ(addconstrinternal(env(), model, 1, lind, lval, 4, 1, '>', 3.0, 5.0, "b0", 1), 0);
  ASSERT_EQ(addconstrinternal(env(), model, 3, lind, lval, 2, 5, '>', 3.0, 5.0, nullptr, 0), 0);
  PendingBilinear *b = pc()->bilinear;
  ASSERT_EQ(b->count, 2);
  EXPECT_EQ(b->sense[0], '<');
  EXPECT_EQ(b->beg[1] - b->beg[0], 1);
  EXPECT_EQ(b->ind[0], 0);
  EXPECT_EQ(b->val[0], -2.0);
  EXPECT_EQ(b->var1[0], 1);
  EXPECT_EQ(b->var2[0], 4);
  EXPECT_EQ(b->coef[0], -3.0);
  EXPECT_EQ(b->rhs[0], -5.0);
  EXPECT_STREQ(b->names[0], "b0");
  // Without flip the row stays as given; small entries leave, repeats stay.
  EXPECT_EQ(b->sense[1], '>');
  // The second row starts at entry 1, behind the single entry of the first. Of its three entries
  // 1e-14 is dropped, and the two for variable 0 stay apart as 2.0 and 1.0, where TVKaddqconstr
  // would merge them to 3.0.
  ASSERT_EQ(b->beg[2] - b->beg[1], 2);
  EXPECT_EQ(b->val[1], 2.0);
  EXPECT_EQ(b->val[2], 1.0);
  EXPECT_EQ(b->ind[2], 0);
  EXPECT_EQ(b->coef[1], 3.0);
  EXPECT_EQ(b->rhs[1], 5.0);
  EXPECT_EQ(b->names[1], nullptr);
  EXPECT_EQ(lval[0], 2.0);  // the caller's values are left alone

  EXPECT_EQ(addconstrinternal(env(), model, 1, lind, lval, 0, 1, '<', 1.0, 0.0, std::string(256, 'b').c_str(), 0),
            TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Name too long (maximum name length is 255 characters)");
  // The two earlier rows remain queued, unlike after a refused TVKaddqconstr, which empties its
  // queue.
  EXPECT_EQ(b->count, 2);
}

TEST_F(QConstrs, BilinearQueueGrows) {
  make(3, 0);
  const int lind[] = {0, 1, 2};
  const double lval[] = {1.0, 2.0, 3.0};
  for (int k = 0; k < 40; k++) ASSERT_EQ(addconstrinternal(env(), model, 3, lind, lval, 0, 1, '<', 1.0, k, nullptr, 0), 0);
  PendingBilinear *b = pc()->bilinear;
  ASSERT_EQ(b->count, 40);
  // 40 rows of 3 entries give 120, and the extra start beg[40] closes the last row, so val[119] is
  // its third value.
  EXPECT_EQ(b->beg[40], 120);
  EXPECT_EQ(b->rhs[39], 39.0);
  EXPECT_EQ(b->val[119], 3.0);
}

TEST_F(QConstrs, ConesQueueTheirMembersInOrder) {
  make(5, 0);
  const int a[] = {4, 0, 2};
  const int b[] = {1, 3};
  ASSERT_EQ(TVKaddcone(h(), 3, a), 0);
  ASSERT_EQ(TVKaddcone(h(), 2, b), 0);
  // An empty cone succeeds without adding a start, and its member array may be null. The count
  // therefore stays at 2 below.
  EXPECT_EQ(TVKaddcone(h(), 0, nullptr), 0);
  PendingCones *c = pc()->cones;
  ASSERT_EQ(c->count, 2);
  EXPECT_EQ(std::vector<int>(c->beg, c->beg + 3), (std::vector<int>{0, 3, 5}));
  // Members keep the order given and are not sorted, unlike the linear terms of a quadratic
  // constraint.
  EXPECT_EQ(std::vector<int>(c->members, c->members + 5), (std::vector<int>{4, 0, 2, 1, 3}));
  // varmarks has one entry per variable and must be zero again between calls, so that a member of
  // one cone leaves no trace for the next.
  for (int j = 0; j < 5; j++) EXPECT_EQ(pc()->varmarks[j], 0);
  EXPECT_TRUE(pending());
}

TEST_F(QConstrs, RefusedConesDiscardEverythingQueued) {
  make(5, 0);
  // The faults are variable 4 named twice, a negative index, and 5 in a model whose last index is
  // 4.
  const std::vector<std::pair<std::vector<int>, int>> faults = {
      {{4, 2, 4}, TVK_ERROR_DUPLICATES},
      {{1, -1}, TVK_ERROR_INDEX_OUT_OF_RANGE},
      {{5}, TVK_ERROR_INDEX_OUT_OF_RANGE},
  };
  const int ok[] = {0, 1};
  for (const auto &[members, code] : faults) {
    ASSERT_EQ(TVKaddcone(h(), 2, ok), 0);
    EXPECT_EQ(TVKaddcone(h(), static_cast<int>(members.size()), members.data()), code);
    EXPECT_EQ(msg(), "Problem adding cone");
    EXPECT_FALSE(pending());
    EXPECT_EQ(pc()->cones->count, 0);
    // A refusal also drops the mark array, so the next round's good cone has to work without one.
    EXPECT_EQ(pc()->varmarks, nullptr);
  }
  // With a length of 2 the missing array is an error, whereas the length of 0 in the test before
  // accepts it.
  EXPECT_EQ(TVKaddcone(h(), 2, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(msg(), "Problem adding cone");
}

// The attribute setters of existing quadratic constraints, reached as the
// typed attribute calls reach them.
struct QcAttrs : QConstrs {
  // The three constraints exist only as a count and two zeroed arrays in the problem data, with no
  // add or update behind them. That is enough for the setters to check indices, and a read of
  // QCRHS gives 0.0.
  void make3() {
    make(2, 0);
    ProblemData *pd = model->pdata;
    pd->numqconstrs = 3;
    pd->qcrhs = envzalloc<double>(env(), 3);
    pd->qcsense = envzalloc<char>(env(), 3);
  }
  PendingQConstrs *q() const { return queue(); }
};

TEST_F(QcAttrs, ValuesAreQueuedUnderTheirFlags) {
  make3();
  ASSERT_EQ(set1("QCRHS", 1, 1e300), 0);
  ASSERT_EQ(set1("QCSense", 0, 'G'), 0);
  ASSERT_EQ(set1("IISQConstrForce", 2, 1), 0);
  ASSERT_EQ(q()->chglen, 3);
  EXPECT_EQ(q()->newrhs[1], 1e300);
  EXPECT_EQ(q()->newsense[0], '>');
  EXPECT_EQ(q()->newiisforce[2], 1);
  // The change arrays are indexed by constraint, and the flags tell which of the new values count.
  // Constraint 0 has a new sense but no new right-hand side yet.
  EXPECT_EQ(q()->chgflags[0], QF_SENSE);
  EXPECT_EQ(q()->chgflags[1], QF_RHS);
  EXPECT_EQ(q()->chgflags[2], QF_IISFORCE);
  EXPECT_TRUE(pending());

  const double all[] = {4, 5, 6};
  ASSERT_EQ(set("QCRHS", 0, -1, nullptr, all), 0);  // a count below zero takes every constraint
  EXPECT_EQ(q()->newrhs[0], 4);
  EXPECT_EQ(q()->newrhs[2], 6);
  // A later change adds its bit to the earlier ones, so the queued sense of constraint 0 survives
  // the setting of its right-hand side.
  EXPECT_EQ(q()->chgflags[0], QF_SENSE | QF_RHS);
}

TEST_F(QcAttrs, TypedCallsReachTheSetters) {
  make3();
  ASSERT_EQ(TVKsetdblattrelement(h(), "QCRHS", 2, -7.5), 0);
  EXPECT_EQ(q()->newrhs[2], -7.5);
  EXPECT_EQ(q()->chgflags[2], QF_RHS);
  // Starting at 1.0 makes the 0.0 below proof that the call wrote a value, and that it came from
  // the problem data and not from the queued -7.5.
  double rhs = 1.0;
  ASSERT_EQ(TVKgetdblattrelement(h(), "QCRHS", 2, &rhs), 0);  // reads wait for the update
  EXPECT_EQ(rhs, 0.0);
}

TEST_F(QcAttrs, NamesAndTags) {
  make3();
  // An empty and a null name both ask for the default, built from QC and the constraint's index,
  // so positions 0 and 2 become QC0 and QC2.
  const char *names[] = {"", "keep", nullptr};
  ASSERT_EQ(set("QCName", 0, 3, nullptr, names), 0);
  EXPECT_STREQ(q()->newnames[0], "QC0");
  EXPECT_STREQ(q()->newnames[1], "keep");
  EXPECT_STREQ(q()->newnames[2], "QC2");
  EXPECT_EQ(q()->chgflags[2], QF_NAME);

  const char *tags[] = {"t1", ""};
  // The range starts at constraint 1 with a length of 2, so t1 goes to constraint 1 and the empty
  // string to constraint 2.
  ASSERT_EQ(set("QCTag", 1, 2, nullptr, tags), 0);
  EXPECT_STREQ(q()->newtags[1], "t1");
  EXPECT_EQ(q()->newtags[2], nullptr);  // an empty tag removes the tag
  EXPECT_EQ(q()->chgflags[2], QF_NAME | QF_TAG);
  EXPECT_NE(model->pdata->tagarena, nullptr);
}

TEST_F(QcAttrs, RefusedValuesDiscardEverythingQueued) {
  make3();
  const std::string longname(256, 'n');
  auto faults = [&](int i) -> int {
    switch (i) {
      case 0: return set1("QCSense", 1, '?');
      case 1: return set1("QCName", 0, longname.c_str());
      case 2: return set1("QCTag", 0, "tab\there");
      case 3: return set1("QCRHS", 3, 1.0);
      case 4: {
        const int v = 1;
        // The setter is called directly because a call by name would pass the right attribute bit.
        // Index and value are valid, which leaves the bit as the reason for the refusal.
        return chgiisqconstrforce(model, 0x4, 0, 1, nullptr, &v);
      }
      default: return -1;
    }
  };
  const QcFault expect[] = {
      {"bad sense", TVK_ERROR_INVALID_ARGUMENT, "Invalid constraint sense: '?'"},
      {"long name", TVK_ERROR_INVALID_ARGUMENT, "Name too long (maximum name length is 255 characters)"},
      {"bad tag", TVK_ERROR_INVALID_ARGUMENT, ""},
      {"index past the constraints", TVK_ERROR_INDEX_OUT_OF_RANGE, ""},
      {"wrong attribute bit", TVK_ERROR_INVALID_ARGUMENT, ""},
  };
  for (int i = 0; i < static_cast<int>(std::size(expect)); i++) {
    SCOPED_TRACE(expect[i].what);
    // Clearing the text first keeps a message from the previous round from being compared with
    // this round's.
    clearmsg();
    ASSERT_EQ(set1("QCRHS", 0, 2.0), 0);
    ASSERT_TRUE(pending());
    EXPECT_EQ(faults(i), expect[i].code);
    if (!expect[i].message.empty()) {
      EXPECT_EQ(msg(), expect[i].message);
    }
    EXPECT_FALSE(pending());
    // The flag array is gone after a refusal, not just zeroed, while the queue object stays and
    // can be read.
    EXPECT_EQ(q()->chgflags, nullptr);
  }
}

TEST_F(QcAttrs, NothingIsQueuedWithoutANameStoreOrForNoElements) {
  make3();
  const char *names[] = {"a"};
  ASSERT_EQ(set("QCName", 0, 0, nullptr, names), 0);
  ASSERT_EQ(set("QCTag", 0, 0, nullptr, names), 0);
  // A call for no elements succeeds before any pending data are created, so it cannot leave the
  // model marked as changed.
  EXPECT_EQ(model->pending, nullptr);
  // Without the name store a name has nowhere to go: the setter reports success and queues
  // nothing. The model must have no pending data up to this point, or the last check would prove
  // nothing.
  arenafree(env(), &model->pdata->namearena);
  ASSERT_EQ(set1("QCName", 0, "a"), 0);
  EXPECT_EQ(model->pending, nullptr);
}

}  // namespace
