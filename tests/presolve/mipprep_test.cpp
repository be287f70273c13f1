// The MIP presolve driver: what its set-up does to integer bounds, what
// Presolve 0 and a step limit of 1 leave to the final steps, its verdicts
// and their statuses, the parameters it changes and restores, its summary
// lines, a failing run that leaves nothing behind; the binary-encoding
// reformulation; and whole presolve runs on random small integer programs
// whose optima are found by enumeration before and after.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "env/env.h"
#include "mipdata.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "prepfixture.h"
#include "presolve/crush.h"
#include "presolve/mipprep.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/prepstack.h"
#include "torvek_c.h"

namespace {

using namespace tvk;

// Given as an upper bound, this stands for no bound at all.
constexpr double INF = 1e30;

// Tests call the driver through presolve() below, which passes the fixture's own counter. SetUp
// initialises that counter with 0; the time limit test makes a separate one with 1.
struct MipPrep : PrepTest {
  WorkCounter counter{};
  std::vector<std::string> lines;
  // The data pointer is the fixture that listen() registered, and the text is copied into lines,
  // so nothing depends on msg after the call returns.
  static int capture(char *msg, void *data) {
    static_cast<MipPrep *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    PrepTest::SetUp();
    workcounterinit(&counter, 0);
  }
  // Sends the log to capture() instead of the console. Listening on a second model adds to the
  // same lines vector, so a test that compares two runs must clear it in between.
  void listen(TVKmodel *h) {
    Env *e = E(h);
    e->OutputFlag = 1;
    e->LogToConsole = 0;
    e->logcb = capture;
    e->logcbdata = this;
  }
  // The return value is an error code and status is the verdict on the model, so tests check both:
  // an infeasible model still returns 0.
  int presolve(TVKmodel *h, int *status) { return presolvemip(M(h), 1, nullptr, &counter, status); }
  int logged(const std::string &l) const { return static_cast<int>(std::count(lines.begin(), lines.end(), l)); }
  // rfind with position 0 can match only at the start of the line, which makes this a prefix test.
  int starting(const std::string &l) const {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string &s) { return s.rfind(l, 0) == 0; }));
  }
  static TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }
  tvktest::ModelData presolved(TVKmodel *h) { return tvktest::modeldata(handle(M(h)->presolved)); }
};

// Columns: x0 integer in [0.2, 1.7], x1 integer in [0, 1], x2 integer fixed
// at 2.000001, x3 continuous with cost 1 in a '<' row (dual fixing sends it
// to its lower bound); row 1 is empty.
TVKmodel *bounds(MipPrep &t) {
  // The first row can never bind: even at the upper bounds its activity is about 8.7, below 10.
  // What happens to the columns therefore comes from bounds, types and costs alone.
  return t.load(2, 4, {1, 1, 1, 1, 0, 0, 0, 0}, "<<", {10, 1}, {0, 0, 0, 1}, {0.2, 0, 2.000001, 0},
                {1.7, 1, 2.000001, 4}, "IIIC");
}

TEST_F(MipPrep, PresolveZeroRoundsBoundsRemovesEmptyRowsAndReducesNothingElse) {
  TVKmodel *h = bounds(*this);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Presolve", 0), 0);
  int status = -1;
  ASSERT_EQ(presolve(h, &status), 0);
  ASSERT_EQ(status, 0);
  ASSERT_NE(M(h)->presolved, nullptr);
  tvktest::ModelData d = presolved(h);
  ASSERT_EQ(d.n, 4);
  EXPECT_EQ(d.m, 1);
  // Rounding inward turns [0.2, 1.7] into [1, 1]. The column is then fixed by its bounds, yet it
  // stays in the model, as the count of 4 columns shows.
  EXPECT_EQ(d.lb[0], 1.0);
  EXPECT_EQ(d.ub[0], 1.0);
  EXPECT_EQ(d.vtype[1], 'B');
  // Rounding 2.000001 inward would give the empty range [3, 2]. The column instead keeps its value
  // and becomes continuous.
  EXPECT_EQ(d.vtype[2], 'C');
  EXPECT_EQ(d.lb[2], 2.000001);
  // Dual fixing would have pulled this bound down to 0; an upper bound still at 4 shows that it
  // did not run.
  EXPECT_EQ(d.ub[3], 4.0);
}

TEST_F(MipPrep, AStepLimitOfOneLeavesOnlyTheSetUpAndTheBuild) {
  TVKmodel *h = bounds(*this);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "TORV_PAR_PRELIMIT", 1), 0);
  int status = -1;
  ASSERT_EQ(presolve(h, &status), 0);
  ASSERT_EQ(status, 0);
  tvktest::ModelData d = presolved(h);
  EXPECT_EQ(d.n, 4);
  EXPECT_EQ(d.lb[0], 1.0);
  EXPECT_EQ(d.ub[3], 4.0);
  // With every step, x3 goes to its bound and x0 and x2 leave as fixed.
  TVKmodel *g = bounds(*this);
  // The step limit was set through the environment of h, and this run relies on g not seeing it.
  ASSERT_EQ(presolve(g, &status), 0);
  ASSERT_EQ(status, 0);
  const PresolveRec *rec = M(g)->presolverec;
  ASSERT_NE(rec, nullptr);
  // A negative entry in colmap means that the original column has no counterpart in the presolved
  // model.
  EXPECT_LT(rec->colmap[3], 0);
  EXPECT_LT(rec->colmap[0], 0);
  EXPECT_LT(rec->colmap[2], 0);
}

TEST_F(MipPrep, FixedIntegersOutsideTheirTolerancesAreInfeasible) {
  // The distance to the nearest integer decides: 2.000001 is 1e-6 away and passes a tolerance of
  // 1e-5, while 2.0001 is 1e-4 away and fails. Lowering tol below 1e-6 would flip the one accepted
  // case.
  struct Case {
    char type;
    double value, tol;
    int status;
  } cases[] = {{'B', 1.5, 1e-5, 3}, {'B', 0.5, 1e-5, 3}, {'I', 2.5, 1e-5, 3}, {'I', 2.000001, 1e-5, 0}, {'I', 2.0001, 1e-5, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.value);
    std::string types = std::string(1, c.type) + "C";
    // The continuous column and the loose row cannot cause infeasibility themselves: with 2.5 and
    // 5 the activity is 7.5, under 10. A verdict of 3 must come from the fixed column.
    TVKmodel *h = load(1, 2, {1, 1}, "<", {10}, {1, 1}, {c.value, 0}, {c.value, 5}, types.c_str());
    ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "IntFeasTol", c.tol), 0);
    int status = -1;
    ASSERT_EQ(presolve(h, &status), 0);
    EXPECT_EQ(status, c.status);
    if (c.status) {
      EXPECT_EQ(M(h)->presolved, nullptr);
    }
  }
}

TEST_F(MipPrep, AnInfeasibleModelWithAnUnboundedObjectiveIsInfeasibleOrUnbounded) {
  // x0 integer in [0.3, 0.7] holds no integer; x1 costs -1 without an
  // upper bound.
  for (int dual : {1, 0}) {
    SCOPED_TRACE(dual);
    // In x0 - x1 <= 10 raising x1 only loosens the row, so nothing stops its cost of -1 from
    // driving the objective down without limit.
    TVKmodel *h = load(1, 2, {1, -1}, "<", {10}, {0, -1}, {0.3, 0}, {0.7, INF}, "IC");
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "DualReductions", dual), 0);
    int status = -1;
    ASSERT_EQ(presolve(h, &status), 0);
    // The same model gets the combined status 4 with dual reductions on and the plain infeasible
    // status 3 with them off.
    EXPECT_EQ(status, dual ? 4 : 3);
    EXPECT_EQ(M(h)->presolved, nullptr);
  }
  // A bounded objective makes it plainly infeasible.
  TVKmodel *g = load(1, 2, {1, -1}, "<", {10}, {0, -1}, {0.3, 0}, {0.7, 8}, "IC");
  int status = -1;
  ASSERT_EQ(presolve(g, &status), 0);
  // With x1 at most 8 the objective cannot fall below -8, so unboundedness is ruled out although
  // DualReductions is not turned off here.
  EXPECT_EQ(status, 3);
}

TEST_F(MipPrep, ATimeLimitGivesItsStatusAndNoPresolvedModel) {
  TVKmodel *h = bounds(*this);
  ASSERT_EQ(TVKsetdblparam(TVKgetenv(h), "TimeLimit", 0), 0);
  WorkCounter timed;
  workcounterinit(&timed, 1);
  int status = -1;
  // Running out of time is a status and not an error: the call still returns 0. The counter must
  // be the one initialised with 1, not the fixture's.
  ASSERT_EQ(presolvemip(M(h), 1, nullptr, &timed, &status), 0);
  EXPECT_EQ(status, 9);
  EXPECT_EQ(M(h)->presolved, nullptr);
}

TEST_F(MipPrep, TheSummaryCountsWhatWentAndTheTimeItTook) {
  TVKmodel *h = bounds(*this);
  listen(h);
  int status = -1;
  ASSERT_EQ(presolve(h, &status), 0);
  ASSERT_EQ(status, 0);
  const PresolveRec *rec = M(h)->presolverec;
  ASSERT_NE(rec, nullptr);
  int rows = rec->counters[3], cols = rec->counters[4];
  // Without a removed column the summary check could pass on a run that did nothing.
  ASSERT_GT(cols, 0);
  EXPECT_EQ(logged("Presolve removed " + std::to_string(rows) + " rows and " + std::to_string(cols) + " columns\n"),
            1);
  EXPECT_EQ(starting("Presolve added"), 0);
  EXPECT_EQ(starting("Presolve time: "), 1);
  EXPECT_GT(M(h)->presolvework, 0.0);
  // Presolve 0 prints neither.
  TVKmodel *g = bounds(*this);
  listen(g);
  lines.clear();
  ASSERT_EQ(TVKsetintparam(TVKgetenv(g), "Presolve", 0), 0);
  ASSERT_EQ(presolve(g, &status), 0);
  // The prefix with its trailing space covers the removed, added and time lines at once.
  EXPECT_EQ(starting("Presolve "), 0);
}

// The value starts at -7 so that a failed parameter read is recorded as neither 0 nor the
// automatic -1.
int seeaggfill(TVKmodel *model, void *, int where, void *data) {
  if (where != TVK_CB_PRESOLVE) return 0;
  int v = -7;
  TVKgetintparam(TVKgetenv(model), "AggFill", &v);
  static_cast<std::vector<int> *>(data)->push_back(v);
  return 0;
}

int stopinpresolve(TVKmodel *, void *, int where, void *seen) {
  if (where != TVK_CB_PRESOLVE) return 0;
  ++*static_cast<int *>(seen);
  return 1;  // an error of the host's callback
}

TEST_F(MipPrep, AutomaticAggFillIsZeroWhilePresolveRunsAndComesBack) {
  TVKmodel *h = bounds(*this);
  Env *e = E(h);
  std::vector<int> seen;
  ASSERT_EQ(TVKsetcallbackfunc(h, seeaggfill, &seen), 0);
  // The test calls the driver directly, so it makes the registered callback active itself and
  // clears it again at the end.
  setactivecallback(e, registeredcallback(e));
  int status = -1;
  ASSERT_EQ(e->AggFill, -1);
  ASSERT_EQ(presolve(h, &status), 0);
  // all_of is true for an empty range, so the next check means something only if the callback was
  // reached.
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int v) { return v == 0; }));
  EXPECT_EQ(e->AggFill, -1);
  EXPECT_EQ(e->cbdata->presolve, nullptr);
  setactivecallback(e, nullptr);
}

TEST_F(MipPrep, AFailedRunLeavesNothingOnTheModelAndUnlinksTheCallback) {
  TVKmodel *h = bounds(*this);
  Env *e = E(h);
  int status = -1;
  ASSERT_EQ(presolve(h, &status), 0);
  ASSERT_NE(M(h)->presolverec, nullptr);
  // Only the presolved model is freed; the record of the good run stays behind on purpose. The
  // failing run must then clear that old record too, which the null check on presolverec below
  // confirms.
  freemodelinternal(&M(h)->presolved);
  int seen = 0;
  ASSERT_EQ(TVKsetcallbackfunc(h, stopinpresolve, &seen), 0);
  setactivecallback(e, registeredcallback(e));
  int rc = presolve(h, &status);
  EXPECT_NE(rc, 0);
  EXPECT_EQ(status, 0);
  // One call means that the run stopped at the first nonzero return instead of carrying on to
  // later callbacks.
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(M(h)->presolved, nullptr);
  EXPECT_EQ(M(h)->presolverec, nullptr);
  EXPECT_EQ(e->cbdata->presolve, nullptr);
  EXPECT_EQ(e->AggFill, -1);
  setactivecallback(e, nullptr);
  // A general constraint whose translation fails is refused the same way.
  ASSERT_EQ(TVKaddgenconstrMax(h, nullptr, 3, 0, nullptr, 1e30), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  // The callback is inactive by now, so this error can come only from the constraint just added.
  EXPECT_EQ(presolve(h, &status), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(M(h)->presolved, nullptr);
  EXPECT_EQ(M(h)->presolverec, nullptr);
}

// ---- Binary-encoding reformulation -------------------------------------------------

// nenc rows y_p1 + 2 y_p2 + 3 y_p3 - y_n1 - 2 y_n2 - 3 y_n3 <= 0 over the
// binaries of two set-partitioning rows (y_p sum to 1, y_n sum to 1).
TEST_F(MipPrep, EncodingRowsOverPartitionsBecomePowersOfTwoFromFiveOn) {
  // Four rows are left alone and five are rewritten, so the two values sit on either side of the
  // threshold. With one y_p and one y_n at 1, a row only compares their positions, and 1, 2, 4
  // keeps the order of 1, 2, 3: positions 3 and 2 give 3 - 2 > 0 before and 4 - 2 > 0 after, both
  // forbidden.
  for (int nenc : {4, 5}) {
    SCOPED_TRACE(nenc);
    int m = 2 + nenc, n = 6;
    std::vector<double> a(static_cast<size_t>(m) * n, 0.0);
    for (int k = 0; k < 3; k++) {
      a[k] = 1;
      a[n + 3 + k] = 1;
    }
    for (int e = 0; e < nenc; e++)
      for (int k = 0; k < 3; k++) {
        a[static_cast<size_t>(2 + e) * n + k] = k + 1;
        a[static_cast<size_t>(2 + e) * n + 3 + k] = -(k + 1);
      }
    std::string sense = "==" + std::string(static_cast<size_t>(nenc), '<');
    std::vector<double> rhs(m, 0.0);
    rhs[0] = rhs[1] = 1;
    TVKmodel *h = load(m, n, a, sense.c_str(), rhs, std::vector<double>(n, 1.0), std::vector<double>(n, 0.0),
                       std::vector<double>(n, 1.0), "BBBBBB");
    PresolveModel *pm = build(h, 1);
    prepcomputeactivity(pm, E(h), 0, nullptr);
    ASSERT_EQ(prepbinaryencoding(E(h), pm), 0);
    // The counter reads 1 although all five rows end up with new coefficients, so it must not be
    // read as a number of rows here.
    EXPECT_EQ(pm->rewrittenrows, nenc == 5 ? 1 : 0);
    Line want = nenc == 5 ? Line{{0, 1}, {1, 2}, {2, 4}, {3, -1}, {4, -2}, {5, -4}}
                          : Line{{0, 1}, {1, 2}, {2, 3}, {3, -1}, {4, -2}, {5, -3}};
    for (int e = 0; e < nenc; e++) EXPECT_EQ(linkedrow(pm, 2 + e), want) << e;
  }
}

// ---- Whole runs on random small integer programs --------------------------------------

// A random integer program around an integer point, with columns of every
// kind the reductions look for: singletons in equations and inequalities,
// an empty column, a column fixed by its bounds, and a binary-valued
// integer.
struct Program {
  int n, m;
  std::vector<double> a, rhs, obj, lb, ub;
  std::string sense, vtype;
};

// Right-hand sides are derived from the activity at x0, which lies within the bounds, so each
// program has at least one feasible point. The seed fixes the draws, so adding or reordering a
// call to the generator changes the programs behind the seeds.
Program randomprogram(unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_int_distribution<int> coef(-3, 3), pick(0, 9);
  Program p{8, 5, {}, {}, {}, {}, {}, "", ""};
  p.a.assign(static_cast<size_t>(p.n) * p.m, 0.0);
  std::vector<double> x0(p.n);
  for (int j = 0; j < p.n; j++) {
    p.lb.push_back(pick(g) < 3 ? -1 : 0);
    // The width is 0 to 3, and draws of 0, 4 or 8 give a fixed column. Eight columns of at most
    // four values make at most 65536 points, which keeps enumeration affordable.
    p.ub.push_back(p.lb[j] + pick(g) % 4);
    x0[j] = p.lb[j] + pick(g) % static_cast<int>(p.ub[j] - p.lb[j] + 1);
    p.obj.push_back(pick(g) < 3 ? 0 : coef(g) + coef(g));
    p.vtype.push_back(pick(g) < 7 ? 'I' : 'B');
    // Bounds and point drawn above are replaced together; keeping the old x0 could leave it
    // outside [0, 1] and break the feasibility of the program.
    if (p.vtype[j] == 'B') p.lb[j] = 0, p.ub[j] = 1, x0[j] = pick(g) % 2;
  }
  for (int i = 0; i < p.m; i++) {
    double act = 0;
    for (int j = 0; j < p.n; j++) {
      // Columns 6 and 7 stay out of most rows: singletons and an empty column.
      if ((j == 6 && i != 0) || (j == 7 && i != 1 && seed % 3 == 0) || (j == 7 && seed % 3 != 0)) continue;
      if (pick(g) < 5 && j < 6) continue;
      double v = coef(g);
      // A zero would silently drop the entry, and column 6 could then be empty instead of a
      // singleton.
      if (v == 0) v = 1;
      p.a[static_cast<size_t>(i) * p.n + j] = v;
      act += v * x0[j];
    }
    int kind = pick(g);
    p.sense.push_back(kind < 3 ? '=' : kind < 7 ? '<' : '>');
    // An equation takes the activity exactly, while inequalities get a slack of 0 to 2 on their
    // feasible side. With activity 4, a '<' row gets 4, 5 or 6 and a '>' row 4, 3 or 2.
    p.rhs.push_back(p.sense[i] == '=' ? act : p.sense[i] == '<' ? act + pick(g) % 3 : act - pick(g) % 3);
  }
  return p;
}

struct WholeRun : MipPrep {
  TVKmodel *loadprogram(const Program &p) {
    return load(p.m, p.n, p.a, p.sense.c_str(), p.rhs, p.obj, p.lb, p.ub, p.vtype.c_str());
  }
};

TEST_F(WholeRun, PresolveKeepsTheOptimumOfRandomIntegerPrograms) {
  int reduced = 0, decided = 0;
  for (unsigned seed = 1; seed <= 80; seed++) {
    SCOPED_TRACE(seed);
    Program p = randomprogram(seed);
    TVKmodel *h = loadprogram(p);
    tvktest::Enumerated orig = tvktest::enumerate(tvktest::modeldata(h));
    ASSERT_TRUE(orig.enumerable);
    int status = -1;
    ASSERT_EQ(presolve(h, &status), 0);
    if (status != 0) {
      // Presolve decided: only infeasibility can be proved here, the
      // objective being bounded.
      EXPECT_FALSE(orig.feasible);
      EXPECT_EQ(status, 3);
      decided++;
      continue;
    }
    Model *m = M(h);
    // Status 0 without a presolved model means that presolve settled all columns. The optimum is
    // then the objective constant of the record, and postsolve rebuilds the point from the record
    // with no presolved values to read.
    if (!m->presolved) {
      ASSERT_TRUE(orig.feasible);
      EXPECT_NEAR(presolveobjconst(E(h), m->presolverec), orig.obj, 1e-9);
      std::vector<double> x(p.n);
      ASSERT_EQ(uncrushsol(m, nullptr, x.data(), p.n), 0);
      EXPECT_LE(tvktest::violation(tvktest::modeldata(h), x), 1e-9);
      EXPECT_NEAR(tvktest::objectiveat(tvktest::modeldata(h), x), orig.obj, 1e-9);
      reduced++;
      continue;
    }
    tvktest::ModelData d = presolved(h);
    reduced += d.n < p.n || d.m < p.m;
    tvktest::Enumerated pre = tvktest::enumerate(d);
    ASSERT_TRUE(pre.enumerable);
    EXPECT_EQ(pre.feasible, orig.feasible);
    if (!orig.feasible || !pre.feasible) continue;
    EXPECT_NEAR(pre.obj, orig.obj, 1e-9);
    // The presolved optimum comes back as an optimum of the model.
    std::vector<double> x(p.n);
    ASSERT_EQ(uncrushsol(m, pre.x.data(), x.data(), p.n), 0);
    tvktest::ModelData od = tvktest::modeldata(h);
    EXPECT_LE(tvktest::violation(od, x), 1e-9);
    EXPECT_NEAR(tvktest::objectiveat(od, x), orig.obj, 1e-9);
    if (HasFailure()) return;
  }
  // Guards against a presolve that keeps the optima only because it reduces nothing: more than 50
  // of the 80 programs must lose a row or column, or be solved outright.
  EXPECT_GT(reduced, 50);
  EXPECT_LT(decided, 40);
}

TEST_F(WholeRun, WithoutDualReductionsEveryOptimumCrushesFeasiblyAndBack) {
  for (unsigned seed = 1; seed <= 80; seed++) {
    SCOPED_TRACE(seed);
    Program p = randomprogram(seed);
    TVKmodel *h = loadprogram(p);
    tvktest::ModelData od = tvktest::modeldata(h);
    tvktest::Enumerated orig = tvktest::enumerate(od);
    if (!orig.feasible) continue;
    // With dual reductions on, presolve may cut off some optima as long as one survives, and the
    // point found by enumeration could be among those lost. Switched off, that point must have an
    // image in the presolved model.
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "DualReductions", 0), 0);
    int status = -1;
    ASSERT_EQ(presolve(h, &status), 0);
    ASSERT_EQ(status, 0);
    Model *m = M(h);
    std::vector<double> back(p.n);
    if (m->presolved) {
      tvktest::ModelData d = presolved(h);
      // The extra element keeps the buffer non-empty even for a model without columns; it is
      // trimmed before y is checked.
      std::vector<double> y(static_cast<size_t>(d.n) + 1);
      int incomplete = -1;
      ASSERT_EQ(crushsol(E(h), m->presolverec, nullptr, m->presolved, orig.x.data(), y.data(), &incomplete, -4,
                         nullptr),
                0);
      EXPECT_EQ(incomplete, 0);
      y.resize(d.n);
      EXPECT_LE(tvktest::violation(d, y), 1e-9);
      EXPECT_NEAR(tvktest::objectiveat(d, y), orig.obj, 1e-9);
      ASSERT_EQ(uncrushsol(m, y.data(), back.data(), p.n), 0);
    } else {
      ASSERT_EQ(uncrushsol(m, nullptr, back.data(), p.n), 0);
    }
    // Comparing column by column is stricter than comparing objectives: another optimum with the
    // same value would fail.
    for (int j = 0; j < p.n; j++) EXPECT_NEAR(back[j], orig.x[j], 1e-9) << j;
    if (HasFailure()) return;
  }
}

}  // namespace
