// Duplicate function records of the presolve working model: which records
// remain (with which resultant and sense), which rows between resultants
// replace the dropped ones, the column marks afterwards, the work charged,
// the parameter that turns the step off, and the state after running out
// of memory.
#include <map>
#include <string>
#include <vector>

#include "nldagfixture.h"
#include "nonlinear/nlfuncs.h"
#include "presolve/prepquad.h"
#include "runtime/malloc.h"

namespace {

using namespace nldagtest;

// One function record y (sense) f(x): a is the parameter, coefs the
// polynomial's coefficients.
struct Rec {
  int type;
  char sense;
  int y;
  int x;
  double a = 0;
  std::vector<double> coefs = {};
};

// A remaining record and an added row, as the test expects them.
struct Kept {
  int y;
  char sense;
};
using Coefs = std::map<int, double>;
struct Row {
  Coefs coef;
  char sense;
};

struct NlDupl : NlDagFixture {
  std::vector<Rec> recs;
  void queue(const Rec &r) {
    NlConstrArgs args;
    args.a = r.a;
    args.n = static_cast<int>(r.coefs.size());
    args.coefs = r.coefs.empty() ? nullptr : r.coefs.data();
    ASSERT_EQ(queuenewnlconstr(M(h), nullptr, r.type, r.sense, r.y, r.x, args), 0);
  }
  // The working model holding the records in this order.
  void setup(const std::vector<Rec> &list) {
    recs = list;
    make();
    for (const Rec &r : list) queue(r);
    EXPECT_EQ(TVKupdatemodel(h), 0);
    pm = linkedwork(h, 1);
    ASSERT_NE(pm, nullptr);
    ASSERT_EQ(pm->nnlconstrs, static_cast<int>(list.size()));
  }
  bool nonlinear(int j) const { return (pm->colflags[j] & PCF_NONLINEAR) != 0; }
  // Bit 0x400 is set exactly on the columns of the remaining records.
  void checkmarks() const {
    std::vector<bool> used(2 * X, false);
    for (int k = 0; k < pm->nnlconstrs; k++) {
      used[pm->nlconstrs[k]->resvar] = true;
      if (pm->nlconstrs[k]->argvar >= 0) used[pm->nlconstrs[k]->argvar] = true;
    }
    for (int j = 0; j < 2 * X; j++) EXPECT_EQ(nonlinear(j), used[j]) << "column " << j;
  }
  void checkrows(int first, const std::vector<Row> &rows) const {
    ASSERT_EQ(pm->nrows, first + static_cast<int>(rows.size()));
    for (size_t b = 0; b < rows.size(); b++) {
      SCOPED_TRACE(b);
      int r = first + static_cast<int>(b);
      Line line = rowof(pm, r);
      EXPECT_EQ(Coefs(line.begin(), line.end()), rows[b].coef);
      EXPECT_EQ(pm->sense[r], rows[b].sense);
      EXPECT_EQ(pm->rhs[r], 0.0);
    }
  }
  void checkkept(const std::vector<Kept> &kept) const {
    ASSERT_EQ(pm->nnlconstrs, static_cast<int>(kept.size()));
    for (size_t k = 0; k < kept.size(); k++) {
      EXPECT_EQ(pm->nlconstrs[k]->resvar, kept[k].y) << k;
      EXPECT_EQ(pm->nlconstrs[k]->sense, kept[k].sense) << k;
    }
  }
};

struct Case {
  const char *what;
  std::vector<Rec> recs;
  std::vector<Kept> kept;  // in list order
  std::vector<Row> rows;
};

const int x0 = 0, x1 = 1;
const int y0 = Y(0), y1 = Y(1), y2 = Y(2), y3 = Y(3);

// Rows are held '<' or '=': a - b >= 0 appears as -a + b <= 0.
const std::vector<Case> cases = {
    {"two equal equations give y1 - y0 = 0",
     {{FT_EXP, '=', y0, x0}, {FT_EXP, '=', y1, x0}},
     {{y0, '='}},
     {{{{y1, 1}, {y0, -1}}, '='}}},
    {"opposite inequalities on one column make an equation",
     {{FT_LOG, '<', y0, x0}, {FT_LOG, '>', y0, x0}},
     {{y0, '='}},
     {}},
    // y0 <= f and y1 <= f do not give y1 <= y0: both stay.
    {"same-sense inequalities on powers within 1e-9 both stay",
     {{FT_POW, '<', y0, x0, 2.5}, {FT_POW, '<', y1, x0, 2.5000000001}},
     {{y0, '<'}, {y1, '<'}},
     {}},
    {"exponents within 1e-9 are the same power",
     {{FT_POW, '=', y0, x0, 2.5}, {FT_POW, '<', y1, x0, 2.5000000001}},
     {{y0, '='}},
     {{{{y1, 1}, {y0, -1}}, '<'}}},
    {"an equation after an inequality becomes the representative",
     {{FT_SIN, '<', y0, x0}, {FT_SIN, '=', y1, x0}},
     {{y1, '='}},
     {{{{y0, 1}, {y1, -1}}, '<'}}},
    {"the same with y0 >= f: y0 - y1 >= 0",
     {{FT_SIN, '>', y0, x0}, {FT_SIN, '=', y1, x0}},
     {{y1, '='}},
     {{{{y0, -1}, {y1, 1}}, '<'}}},
    {"an inequality after an equation: y1 - y0 >= 0",
     {{FT_COS, '=', y0, x0}, {FT_COS, '>', y1, x0}},
     {{y0, '='}},
     {{{{y1, -1}, {y0, 1}}, '<'}}},
    {"an inequality after an equation: y1 - y0 <= 0",
     {{FT_LOGISTIC, '=', y0, x0}, {FT_LOGISTIC, '<', y1, x0}},
     {{y0, '='}},
     {{{{y1, 1}, {y0, -1}}, '<'}}},
    {"same-sense inequalities on different columns both stay",
     {{FT_TAN, '>', y0, x0}, {FT_TAN, '>', y1, x0}},
     {{y0, '>'}, {y1, '>'}},
     {}},
    {"opposite inequalities on different columns both stay",
     {{FT_EXP, '<', y0, x0}, {FT_EXP, '>', y1, x0}},
     {{y0, '<'}, {y1, '>'}},
     {}},
    {"an exact repeat goes",
     {{FT_EXP, '<', y0, x0}, {FT_EXP, '<', y0, x0}},
     {{y0, '<'}},
     {}},
    {"an equation on the inequality's column makes it an equation",
     {{FT_LOGISTIC, '>', y0, x0}, {FT_LOGISTIC, '=', y0, x0}},
     {{y0, '='}},
     {}},
    {"an equation repeated on its own column goes",
     {{FT_LOG, '=', y0, x0}, {FT_LOG, '<', y0, x0}},
     {{y0, '='}},
     {}},
    {"other argument or other function: nothing in common",
     {{FT_EXP, '=', y0, x0}, {FT_EXP, '=', y1, x1}, {FT_LOG, '=', y2, x0}, {FT_SIN, '=', y3, x0}},
     {{y0, '='}, {y1, '='}, {y2, '='}, {y3, '='}},
     {}},
    {"parameters further apart than 1e-9, or another parametric type",
     {{FT_LOGA, '=', y0, x0, 2}, {FT_LOGA, '=', y1, x0, 2 + 1e-8}, {FT_EXPA, '=', y2, x0, 2},
      {FT_POW, '=', y3, x0, 2.5}},
     {{y0, '='}, {y1, '='}, {y2, '='}, {y3, '='}},
     {}},
    {"signed powers with one exponent",
     {{FT_SIGNPOW, '=', y0, x1, 3}, {FT_SIGNPOW, '=', y1, x1, 3}},
     {{y0, '='}},
     {{{{y1, 1}, {y0, -1}}, '='}}},
    {"polynomials with different coefficients both stay",
     {{FT_POLY, '=', y0, x0, 0, {1, 0, 2}}, {FT_POLY, '=', y1, x0, 0, {1, 0, 3}}},
     {{y0, '='}, {y1, '='}},
     {}},
    {"polynomials of different length or argument both stay",
     {{FT_POLY, '=', y0, x0, 0, {1, 0, 2}}, {FT_POLY, '=', y1, x0, 0, {0, 1, 0, 2}},
      {FT_POLY, '=', y2, x1, 0, {1, 0, 2}}},
     {{y0, '='}, {y1, '='}, {y2, '='}},
     {}},
    // Reordered coefficients give the same hash: the coefficients decide.
    {"polynomials that share a hash are told apart by their coefficients",
     {{FT_POLY, '=', y0, x0, 0, {1, 2, 3}}, {FT_POLY, '=', y1, x0, 0, {3, 2, 1}},
      {FT_POLY, '=', y2, x0, 0, {1, 2, 3}}},
     {{y0, '='}, {y1, '='}},
     {{{{y2, 1}, {y0, -1}}, '='}}},
    {"a repeated polynomial is replaced by a row",
     {{FT_POLY, '=', y0, x0, 0, {1, 0, 2}}, {FT_POLY, '=', y1, x0, 0, {1, 0, 2}}},
     {{y0, '='}},
     {{{{y1, 1}, {y0, -1}}, '='}}},
    // The equation turns the first record into y1 = exp(x0); the last
    // record then meets that equation.
    {"a representative that took another column is what later records meet",
     {{FT_EXP, '<', y0, x0}, {FT_EXP, '=', y1, x0}, {FT_EXP, '<', y3, x0}},
     {{y1, '='}},
     {{{{y0, 1}, {y1, -1}}, '<'}, {{{y3, 1}, {y1, -1}}, '<'}}},
    // The kept second inequality is not stored: the equation meets the
    // first record only.
    {"an inequality that stays is not compared again",
     {{FT_EXP, '>', y0, x0}, {FT_EXP, '>', y1, x0}, {FT_EXP, '=', y1, x0}},
     {{y1, '='}, {y1, '>'}},
     {{{{y0, -1}, {y1, 1}}, '<'}}},
};

TEST_F(NlDupl, RecordsKeptAndRowsAdded) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    setup(c.recs);
    int rows = pm->nrows, del = pm->nnlconstrdel;
    ASSERT_EQ(removeduplicatenlconstrs(E(h), pm, nullptr), 0);
    checkkept(c.kept);
    checkrows(rows, c.rows);
    EXPECT_EQ(pm->nnlconstrdel, del + static_cast<int>(c.recs.size() - c.kept.size()));
    checkmarks();
  }
}

// An expression record keeps its place among the function records, and
// every kept record is the one that was in the list.
TEST_F(NlDupl, ExpressionRecordsStayInOrder) {
  make();
  queue({FT_EXP, '<', y0, x0});
  add(y2, '=', N(OP_PLUS, {V(2), V(3)}));
  queue({FT_EXP, '=', y1, x0});
  queue({FT_LOG, '=', y3, x1});
  EXPECT_EQ(TVKupdatemodel(h), 0);
  pm = linkedwork(h, 1);
  ASSERT_EQ(pm->nnlconstrs, 4);
  std::vector<NlConstr *> before(pm->nlconstrs, pm->nlconstrs + 4);
  int rows = pm->nrows;
  ASSERT_EQ(removeduplicatenlconstrs(E(h), pm, nullptr), 0);
  ASSERT_EQ(pm->nnlconstrs, 3);
  EXPECT_EQ(pm->nlconstrs[0], before[0]);
  EXPECT_EQ(pm->nlconstrs[1], before[1]);
  EXPECT_EQ(pm->nlconstrs[2], before[3]);
  EXPECT_EQ(pm->nlconstrs[0]->resvar, y1);
  EXPECT_EQ(pm->nlconstrs[0]->sense, '=');
  EXPECT_EQ(pm->nlconstrs[1]->type, NLTYPE_EXPR);
  checkrows(rows, {{{{y0, 1}, {y1, -1}}, '<'}});
  // y0 is left in the row only; the expression's columns keep their mark.
  EXPECT_FALSE(nonlinear(y0));
  for (int j : {x0, x1, 2, 3, y1, y2, y3}) EXPECT_TRUE(nonlinear(j)) << j;
}

// Polynomials whose coefficients together outgrow the first pool: each
// keeps its own coefficients, and a repeat of the last one is still found.
TEST_F(NlDupl, PolynomialsBeyondTheFirstPool) {
  std::vector<Rec> list;
  for (int k = 0; k < 3; k++) {
    std::vector<double> c(100, 1.0);
    c[99] = k;  // constant terms 0, 1, 2
    list.push_back({FT_POLY, '=', Y(k), x0, 0, c});
  }
  list.push_back(list[2]);
  list.back().y = y3;
  list.push_back(list[1]);
  list.back().coefs[50] += 5e-11;  // within 1e-10 of the second
  list.back().y = y0;
  setup(list);
  int rows = pm->nrows;
  ASSERT_EQ(removeduplicatenlconstrs(E(h), pm, nullptr), 0);
  checkkept({{y0, '='}, {y1, '='}, {y2, '='}});
  for (int k = 0; k < 3; k++) EXPECT_EQ(pm->nlconstrs[k]->poly->coefs[99], k);
  checkrows(rows, {{{{y3, 1}, {y2, -1}}, '='}, {{{y0, 1}, {y1, -1}}, '='}});
}

// 8 per record visited; once a record goes, 3 per representative, 4 per
// pair and 1 per row, all times the work scale.
TEST_F(NlDupl, WorkCharged) {
  struct W {
    std::vector<Rec> recs;
    double units;
  } table[] = {
      {{{FT_EXP, '=', y0, x0}, {FT_EXP, '=', y1, x1}}, 16},
      {{{FT_EXP, '>', y0, x0}, {FT_EXP, '>', y1, x0}}, 16},
      {{{FT_EXP, '=', y0, x0}, {FT_EXP, '=', y1, x0}, {FT_LOG, '=', y2, x0}}, 24 + 2 * 3 + 4 + 1},
      {{{FT_EXP, '<', y0, x0}, {FT_EXP, '>', y0, x0}}, 16 + 3},
  };
  for (const W &w : table) {
    setup(w.recs);
    ASSERT_GT(pm->workscale, 0);
    WorkCounter counter{};
    ASSERT_EQ(removeduplicatenlconstrs(E(h), pm, &counter), 0);
    EXPECT_DOUBLE_EQ(counter.work, w.units * pm->workscale) << w.recs.size();
  }
}

// Through the nonlinear presolve step: the repeat goes by default, and
// stays with the parameter at 0.
TEST_F(NlDupl, ParameterTurnsTheStepOff) {
  for (int on : {1, 0}) {
    SCOPED_TRACE(on);
    make();
    if (!on) {
      ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_REMDUPLICATENL", 0), 0);
    }
    queue({FT_EXP, '=', y0, x0});
    queue({FT_EXP, '=', y1, x0});
    EXPECT_EQ(TVKupdatemodel(h), 0);
    pm = linkedwork(h, 1);
    int rows = pm->nrows;
    ASSERT_EQ(prepnonlinear(E(h), pm, 0, 0, 0), 0);
    if (on) {
      checkkept({{y0, '='}});
      checkrows(rows, {{{{y1, 1}, {y0, -1}}, '='}});
    } else {
      checkkept({{y0, '='}, {y1, '='}});
      EXPECT_EQ(pm->nrows, rows);
    }
    checkmarks();
  }
}

// Under growing memory limits every refused run answers 10001 with every
// record in place and unchanged, the marks set, and each row it added one
// the records imply; the first run that gets through gives the full result.
TEST_F(NlDupl, OutOfMemoryLeavesTheRecords) {
  // The second polynomial's coefficients outgrow the first pool, so that
  // memory is also taken after the first two records have met.
  const std::vector<double> c(100, 0.5);
  const std::vector<Rec> list = {{FT_EXP, '<', y0, x0}, {FT_EXP, '=', y1, x0}, {FT_POLY, '=', y2, x1, 0, c},
                                 {FT_POLY, '<', y3, x1, 0, c}};
  const std::vector<Row> implied = {{{{y0, 1}, {y1, -1}}, '<'}, {{{y3, 1}, {y2, -1}}, '<'}};
  int refusals = 0;
  for (double room = 0;; room += 256) {
    SCOPED_TRACE(room);
    setup(list);
    int rows = pm->nrows;
    Env *e = E(h);
    flushmemdelta(e, getthreaddata(e));
    const double limit = e->MemLimit;
    e->MemLimit = (static_cast<double>(e->master->memused.load()) + room) / 1e9;
    int rc = removeduplicatenlconstrs(e, pm, nullptr);
    e->MemLimit = limit;
    if (rc == 0) {
      checkkept({{y1, '='}, {y2, '='}});
      checkrows(rows, implied);
      checkmarks();
      break;
    }
    ASSERT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
    refusals++;
    ASSERT_EQ(pm->nnlconstrs, 4);
    for (int k = 0; k < 4; k++) {
      EXPECT_EQ(pm->nlconstrs[k]->resvar, list[k].y);
      EXPECT_EQ(pm->nlconstrs[k]->sense, list[k].sense);
    }
    checkmarks();
    // Rows are grown together and filled in order; any that holds entries
    // is the one its pair gives.
    ASSERT_LE(pm->nrows, rows + 2);
    for (int r = rows; r < pm->nrows; r++) {
      Line line = rowof(pm, r);
      if (line.empty()) continue;
      Row want = implied[r - rows];
      EXPECT_EQ(Coefs(line.begin(), line.end()), want.coef);
    }
    ASSERT_LT(room, 1e6) << "no run succeeded";
  }
  EXPECT_GT(refusals, 0);
}

}  // namespace
