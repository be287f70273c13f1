// Model loading: argument checks of the exported calls, the stored problem
// data of a load, names, quadratic terms, the remote and recording
// hand-offs, allocation failures, and the shared begin/length check.
#include "model/load.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "../runtime/failalloc.h"
#include "env/env.h"
#include "model/inputcheck.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

const double INF = std::numeric_limits<double>::infinity();

// Holds an environment record made ready by hand for loading, with its log lines collected in a
// vector so that tests can count warnings. Models must be freed inside the test, before TearDown
// releases the environment.
struct LoadEnv : ::testing::Test {
  Env *env = nullptr;
  std::vector<std::string> lines;

  // Static because the log callback is a plain function pointer; the fixture comes back through
  // the data pointer set in SetUp.
  static int capture(char *msg, void *data) {
    static_cast<LoadEnv *>(data)->lines.emplace_back(msg);
    return 0;
  }
  void SetUp() override {
    ASSERT_EQ(envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(newmutex(env, &env->memmutex), 0);
    env->state = ENV_STARTED;
    env->LogToConsole = 0;
    env->logcb = capture;
    env->logcbdata = this;
  }
  void TearDown() override { envrecordfree(&env); }
  TVKenv *handle() { return reinterpret_cast<TVKenv *>(env); }
  std::string msg() const { return env->message; }
  // The calling thread's memory delta is flushed into the shared total first, so two readings can
  // be compared to show that a load left nothing booked.
  int64_t booked() {
    flushmemdelta(env, getthreaddata(env));
    return env->memused.load();
  }
  // Compares whole lines, including the final newline, so a text with any other wording counts as
  // zero.
  int warnings(const char *text) const {
    int n = 0;
    for (const auto &l : lines) n += l == text;
    return n;
  }
};

const char *const SMALL_WARNING = "Warning: loading a model with small (< 1e-13) coefficients, ignored\n";
const char *const SMALL_Q_WARNING = "Warning: loading a model with small (< 1e-13) quadratic coefficients, ignored\n";

// max x0 - 2 x1 + 3 x2 + 7 subject to
//   r0:  x0 + 2 x1          <= 4
//   r1: 3x0        + 1e-14 x2 >= 1   (sense given as 'g')
//   r2:        x1 -     x2   =  0   (sense given as 'E')
// x0 in [0, 1e20] continuous, x1 in [-1e25, 5] binary ('b'),
// x2 in [0.2, 3.7] integer ('i').
struct Sample {
  // The matrix is stored by column: column j owns the entries from vbeg[j] up to vbeg[j] +
  // vlen[j]. Column 1 starts at entry 2 with length 2, which gives row 0 value 2 and row 2 value
  // 1. The members are not const, so a test can spoil one value and load the rest unchanged.
  int vbeg[3] = {0, 2, 4};
  int vlen[3] = {2, 2, 2};
  int vind[6] = {0, 1, 0, 2, 1, 2};
  double vval[6] = {1, 3, 2, 1, 1e-14, -1};
  double obj[3] = {1, -2, 3};
  double lb[3] = {0, -1e25, 0.2};
  double ub[3] = {1e20, 5, 3.7};
  char vtype[3] = {'C', 'b', 'i'};
  char sense[3] = {'<', 'g', 'E'};
  double rhs[3] = {4, 1, 0};
};

// Loads as a maximisation unless told otherwise, with constant 7 and no variable or constraint
// names, so names in the result are generated ones.
int loadsample(TVKenv *h, TVKmodel **m, Sample &s, int objsense = -1) {
  return TVKloadmodel(h, m, "sample", 3, 3, objsense, 7.0, s.obj, s.sense, s.rhs, s.vbeg, s.vlen, s.vind, s.vval,
                      s.lb, s.ub, s.vtype, nullptr, nullptr);
}

// The public handle is the model pointer itself under another type, which lets tests look at the
// stored data directly.
Model *asmodel(TVKmodel *m) { return reinterpret_cast<Model *>(m); }

TEST_F(LoadEnv, StoresTheSampleInMinimisationForm) {
  Sample s;
  TVKmodel *h = nullptr;
  ASSERT_EQ(loadsample(handle(), &h, s), 0);
  Model *m = asmodel(h);
  ProblemData *pd = m->pdata;
  ASSERT_NE(pd, nullptr);
  EXPECT_EQ(m->status, 1);
  EXPECT_EQ(m->privateenv, 1);
  // The exported call gives the model an environment of its own, so it must differ from the one
  // passed in.
  EXPECT_NE(m->env, env);
  EXPECT_NE(m->attrindex, nullptr);
  EXPECT_EQ(m->pending, nullptr);
  EXPECT_EQ(m->lpwork, nullptr);
  EXPECT_STREQ(pd->modelname, "sample");

  EXPECT_EQ(pd->modelsense, -1);
  EXPECT_EQ(pd->numvars, 3);
  EXPECT_EQ(pd->numconstrs, 3);
  // A maximisation is stored as the minimisation of its negative: the constant 7 becomes -7 and
  // the costs 1, -2, 3 become -1, 2, -3. modelsense keeps -1 so the flip can be undone.
  EXPECT_EQ(pd->objcon, -7.0);
  EXPECT_EQ(pd->objoffset, 0.0);
  EXPECT_EQ(pd->objbounded, -1);
  EXPECT_EQ(std::vector<double>(pd->obj, pd->obj + 3), (std::vector<double>{-1, 2, -3}));

  // The 1e-14 entry is dropped; r1 is stored negated.
  EXPECT_EQ(pd->numnz, 5);
  // Room is taken for the 6 entries given, before the small one is dropped, so capacity and count
  // differ here.
  EXPECT_EQ(pd->nzcap, 6);
  // There is one column slot for each variable and one for each constraint: 3 + 3 = 6. The begin
  // array has one more, 7, and the slots after the variables are empty, with their begins at 5.
  EXPECT_EQ(pd->colcap, 6);
  EXPECT_EQ(pd->rowcap, 3);
  EXPECT_EQ(std::vector<int64_t>(pd->vbeg, pd->vbeg + 7), (std::vector<int64_t>{0, 2, 4, 5, 5, 5, 5}));
  EXPECT_EQ(std::vector<int>(pd->vlen, pd->vlen + 3), (std::vector<int>{2, 2, 1}));
  EXPECT_EQ(std::vector<int>(pd->vind, pd->vind + 5), (std::vector<int>{0, 1, 0, 2, 2}));
  EXPECT_EQ(std::vector<double>(pd->vval, pd->vval + 5), (std::vector<double>{1, -3, 2, 1, -1}));
  // The letter of r1 stays '>' although its numbers are stored negated as -3 x0 <= -1. Code that
  // reads this row must take the letter and the flipped signs together.
  EXPECT_EQ(std::string(pd->sense, 3), "<>=");
  EXPECT_EQ(std::vector<double>(pd->rhs, pd->rhs + 3), (std::vector<double>{4, -1, 0}));
  // Not a row index: it is 1 here with the '>' row at index 1, and also 1 in RowsWithoutColumns,
  // where that row is at index 0. Without such rows a load gives -1.
  EXPECT_EQ(pd->gtmarker, 1);

  // 1e20 is infinite; the binary is clipped to [0, 1]; the integer rounded in.
  EXPECT_EQ(std::vector<double>(pd->lb, pd->lb + 3), (std::vector<double>{0, 0, 1}));
  EXPECT_EQ(std::vector<double>(pd->ub, pd->ub + 3), (std::vector<double>{1e30, 1, 3}));
  // Bit 1 marks an infinite lower bound and bit 2 an infinite upper one. Variable 0, in [0, 1e30],
  // therefore gets 2, and the two bounded variables get 0.
  EXPECT_EQ(std::vector<int>(pd->boundstate, pd->boundstate + 3), (std::vector<int>{2, 0, 0}));
  EXPECT_EQ(std::string(pd->vtype, 3), "CBI");
  // The integer count includes the binary variable, so numbin is a part of numint and not an
  // addition to it.
  EXPECT_EQ(pd->numint, 2);
  EXPECT_EQ(pd->numbin, 1);

  EXPECT_STREQ(pd->varnames[2], "C2");
  EXPECT_STREQ(pd->constrnames[0], "R0");
  EXPECT_EQ(pd->nextvarname, 3);
  EXPECT_EQ(pd->nextconstrname, 3);

  EXPECT_EQ(warnings(SMALL_WARNING), 1);
  EXPECT_EQ(lines.size(), 1u);
  TVKfreemodel(h);
}

TEST_F(LoadEnv, MinimisationKeepsSignsAndLessRowsMarkNone) {
  Sample s;
  // Turning the only '>' row into a '<' row means no row is negated: the 3 of r1 and its
  // right-hand side 1 keep their signs.
  s.sense[1] = 'L';
  TVKmodel *h = nullptr;
  ASSERT_EQ(loadsample(handle(), &h, s, 1), 0);
  ProblemData *pd = asmodel(h)->pdata;
  EXPECT_EQ(std::vector<double>(pd->obj, pd->obj + 3), (std::vector<double>{1, -2, 3}));
  EXPECT_EQ(pd->objcon, 7.0);
  EXPECT_EQ(pd->gtmarker, -1);
  EXPECT_EQ(std::vector<double>(pd->vval, pd->vval + 5), (std::vector<double>{1, 3, 2, 1, -1}));
  EXPECT_EQ(pd->rhs[1], 1.0);
  TVKfreemodel(h);

  // Any sense other than -1 loads a minimisation model, stored as given.
  ASSERT_EQ(loadsample(handle(), &h, s, 0), 0);
  EXPECT_EQ(asmodel(h)->pdata->modelsense, 0);
  EXPECT_EQ(asmodel(h)->pdata->obj[1], -2.0);
  TVKfreemodel(h);
}

TEST_F(LoadEnv, ZeroToleranceDecidesWhatIsDropped) {
  Sample s;
  // With the tolerance below 1e-14 the tiny entry counts as a real coefficient, so all six entries
  // stay and no warning is logged.
  env->TORV_PAR_ZERO = 1e-16;
  TVKmodel *h = nullptr;
  ASSERT_EQ(loadsample(handle(), &h, s), 0);
  EXPECT_EQ(asmodel(h)->pdata->numnz, 6);
  EXPECT_EQ(asmodel(h)->pdata->vval[4], -1e-14);  // kept, in the negated '>' row
  EXPECT_TRUE(lines.empty());
  TVKfreemodel(h);

  // The text keeps the default tolerance whatever the parameter says.
  env->TORV_PAR_ZERO = 1e-10;
  s.vval[0] = 1e-11;
  ASSERT_EQ(loadsample(handle(), &h, s), 0);
  // Both 1e-11 and 1e-14 fall under 1e-10, which leaves 4 of 6 entries. Two drops still give a
  // single warning.
  EXPECT_EQ(asmodel(h)->pdata->numnz, 4);
  EXPECT_EQ(warnings(SMALL_WARNING), 1);
  TVKfreemodel(h);
}

TEST_F(LoadEnv, InfiniteValuesAreStoredAtTheirMarkers) {
  // Costs are cut off at 1e100 in either direction: 1e101 is finite but is stored as 1e100, just
  // as INF is.
  double obj[4] = {INF, -INF, 1e101, 2};
  // Bounds of magnitude 1e20 or more are stored as 1e30 with their sign, while -1e19 stays as it
  // is. The sign matters more than the side, so a lower bound of 1e20 becomes +1e30.
  double lb[4] = {-INF, 1e20, -1e19, 0};
  double ub[4] = {INF, INF, -1e20, 2e6};
  double rhs[1] = {-INF};
  char sense[1] = {'<'};
  int vbeg[4] = {0, 0, 0, 0}, vlen[4] = {0, 0, 0, 0}, vind[1] = {0};
  double vval[1] = {0};
  // The lowered parameter affects how bounds are classified, not which values are replaced: -1e19
  // and 2e6 are beyond 1e6 and still keep their numbers.
  env->TORV_PAR_INFBOUND = 1e6;
  TVKmodel *h = nullptr;
  ASSERT_EQ(TVKloadmodel(handle(), &h, nullptr, 4, 1, 1, 0, obj, sense, rhs, vbeg, vlen, vind, vval, lb, ub, nullptr,
                         nullptr, nullptr),
            0);
  ProblemData *pd = asmodel(h)->pdata;
  EXPECT_EQ(std::vector<double>(pd->obj, pd->obj + 4), (std::vector<double>{1e100, -1e100, 1e100, 2}));
  EXPECT_EQ(std::vector<double>(pd->lb, pd->lb + 4), (std::vector<double>{-1e30, 1e30, -1e19, 0}));
  EXPECT_EQ(std::vector<double>(pd->ub, pd->ub + 4), (std::vector<double>{1e30, 1e30, -1e30, 2e6}));
  // An infinite right-hand side uses the 1e100 marker of the costs, not the 1e30 of the bounds.
  EXPECT_EQ(pd->rhs[0], -1e100);
  // Against the lowered infinity: 2e6 stays as given but counts as infinite.
  EXPECT_EQ(std::vector<int>(pd->boundstate, pd->boundstate + 4), (std::vector<int>{3, 2, 1, 2}));
  EXPECT_EQ(pd->numnz, 0);
  EXPECT_EQ(pd->vind, nullptr);
  TVKfreemodel(h);
}

TEST_F(LoadEnv, IntegerBoundsAreRoundedByType) {
  // Integer bounds are rounded inward, so [-2.5, -0.5] becomes [-2, -1]. The equal pair 2.000001
  // is kept as given, where rounding inward would give 3 and 2 and cross the bounds. Binaries are
  // clipped to [0, 1] as well, so [0, 0.5] ends as [0, 0]. Type 'S' keeps fractional bounds, and
  // infinite integer bounds stay infinite.
  struct Case {
    char type;
    double lb, ub, wantlb, wantub;
  } cases[] = {
      {'I', 0.2, 3.7, 1, 3},           {'i', -2.5, -0.5, -2, -1},     {'I', 2.000001, 2.000001, 2.000001, 2.000001},
      {'I', 0.99999, 3.000004, 1, 3}, {'B', -3, 5, 0, 1},            {'B', 0, 0.5, 0, 0},
      {'n', 0.5, 7.5, 1, 7},           {'S', 0.5, 2.5, 0.5, 2.5},     {'C', 0.2, 3.7, 0.2, 3.7},
      {'B', -1e30, 1e30, 0, 1},        {'I', -1e30, 1e30, -1e30, 1e30},
  };
  for (const Case &c : cases) {
    TVKmodel *h = nullptr;
    // The addresses of single fields serve as arrays of length one, which fits a model with one
    // variable.
    ASSERT_EQ(TVKnewmodel(handle(), &h, nullptr, 1, nullptr, &c.lb, &c.ub, &c.type, nullptr), 0) << c.type;
    ProblemData *pd = asmodel(h)->pdata;
    EXPECT_EQ(pd->lb[0], c.wantlb) << c.type << " [" << c.lb << ", " << c.ub << "]";
    EXPECT_EQ(pd->ub[0], c.wantub) << c.type << " [" << c.lb << ", " << c.ub << "]";
    char upper = c.type >= 'a' ? static_cast<char>(c.type - 'a' + 'A') : c.type;
    EXPECT_EQ(pd->vtype[0], upper);
    // Every type in the table other than 'C' adds to the integer count, including 'S', whose
    // bounds are not rounded.
    EXPECT_EQ(pd->numint, upper == 'C' ? 0 : 1);
    EXPECT_EQ(pd->numbin, upper == 'B' ? 1 : 0);
    TVKfreemodel(h);
  }
}

TEST_F(LoadEnv, NewModelIsEmptyOrDefaulted) {
  TVKmodel *h = nullptr;
  ASSERT_EQ(TVKnewmodel(handle(), &h, "none", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  Model *m = asmodel(h);
  ProblemData *pd = m->pdata;
  EXPECT_EQ(m->status, 1);
  EXPECT_EQ(m->privateenv, 1);
  EXPECT_EQ(pd->numvars, 0);
  EXPECT_EQ(pd->numconstrs, 0);
  // Even without columns there is a begin array with its closing zero, so code that reads
  // vbeg[numvars] needs no special case.
  ASSERT_NE(pd->vbeg, nullptr);
  EXPECT_EQ(pd->vbeg[0], 0);
  // The casts give pointers of different types one common type, as a braced list in a range loop
  // requires.
  for (const void *a : {static_cast<const void *>(pd->obj), static_cast<const void *>(pd->vlen),
                        static_cast<const void *>(pd->vind), static_cast<const void *>(pd->lb),
                        static_cast<const void *>(pd->sense), static_cast<const void *>(pd->vtype),
                        static_cast<const void *>(pd->varnames), static_cast<const void *>(pd->qrow)})
    EXPECT_EQ(a, nullptr);
  EXPECT_EQ(pd->gtmarker, -1);
  TVKfreemodel(h);

  // Missing arrays mean zero cost, bounds from 0 to infinity and continuous type. The defaults are
  // written out in full, so later code finds real arrays and not nulls.
  ASSERT_EQ(TVKnewmodel(handle(), &h, nullptr, 2, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  pd = asmodel(h)->pdata;
  EXPECT_EQ(pd->modelsense, 1);
  EXPECT_EQ(pd->numnz, 0);
  EXPECT_EQ(std::vector<double>(pd->obj, pd->obj + 2), (std::vector<double>{0, 0}));
  EXPECT_EQ(std::vector<double>(pd->lb, pd->lb + 2), (std::vector<double>{0, 0}));
  EXPECT_EQ(std::vector<double>(pd->ub, pd->ub + 2), (std::vector<double>{1e30, 1e30}));
  EXPECT_EQ(std::string(pd->vtype, 2), "CC");
  EXPECT_EQ(std::vector<int>(pd->boundstate, pd->boundstate + 2), (std::vector<int>{2, 2}));
  EXPECT_STREQ(pd->varnames[0], "C0");
  EXPECT_STREQ(pd->varnames[1], "C1");
  EXPECT_EQ(pd->modelname, nullptr);
  EXPECT_TRUE(lines.empty());
  TVKfreemodel(h);
}

TEST_F(LoadEnv, RowsWithoutColumns) {
  char sense[2] = {'>', '='};
  double rhs[2] = {2, 3};
  TVKmodel *h = nullptr;
  // With zero variables every column argument may be null, the begins included; the rows alone
  // make the model.
  ASSERT_EQ(TVKloadmodel(handle(), &h, nullptr, 0, 2, 1, 0, nullptr, sense, rhs, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  ProblemData *pd = asmodel(h)->pdata;
  EXPECT_EQ(pd->numconstrs, 2);
  // Zero variables plus two row slots plus the closing entry make three begins, all zero because
  // there are no entries.
  EXPECT_EQ(std::vector<int64_t>(pd->vbeg, pd->vbeg + 3), (std::vector<int64_t>{0, 0, 0}));
  EXPECT_EQ(std::vector<double>(pd->rhs, pd->rhs + 2), (std::vector<double>{-2, 3}));
  EXPECT_EQ(pd->gtmarker, 1);
  EXPECT_STREQ(pd->constrnames[1], "R1");
  TVKfreemodel(h);
}

TEST_F(LoadEnv, NamesGoIntoOneExactBlock) {
  // One real name, one empty and one null: the last two both count as missing and get the default
  // for their position.
  const char *vn[3] = {"ab", "", nullptr};
  const char *cn[1] = {"row"};
  char sense[1] = {'<'};
  double rhs[1] = {0};
  int64_t vbeg[3] = {0, 0, 0};
  int vlen[3] = {0, 0, 0};
  Model *m = nullptr;
  ASSERT_EQ(loadmodelinternal(env, &m, 1, 1, "model", 3, 1, 1, 0, nullptr, sense, rhs, vbeg, vlen, nullptr, nullptr,
                              nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, const_cast<char **>(vn),
                              const_cast<char **>(cn), 1),
            0);
  ProblemData *pd = m->pdata;
  EXPECT_STREQ(pd->varnames[0], "ab");
  // The stored pointer must differ from the host's, because the model holds its own copy and the
  // host may reuse its string.
  EXPECT_NE(pd->varnames[0], vn[0]);
  EXPECT_STREQ(pd->varnames[1], "C1");
  EXPECT_STREQ(pd->varnames[2], "C2");
  EXPECT_STREQ(pd->constrnames[0], "row");
  EXPECT_EQ(pd->varnames[3], nullptr);  // the slack slot
  // "ab", "C1", "C2" and "row", each with its terminator.
  EXPECT_EQ(arenasize(pd->namearena), 3u + 3u + 3u + 4u);
  freemodelinternal(&m);

  // Without copying, the host's pointers are kept and no arena is made.
  ASSERT_EQ(loadmodelinternal(env, &m, 0, 0, nullptr, 3, 1, 1, 0, nullptr, sense, rhs, vbeg, vlen, nullptr, nullptr,
                              nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, const_cast<char **>(vn),
                              nullptr, 0),
            0);
  EXPECT_EQ(m->privateenv, 0);
  EXPECT_EQ(m->env, env);
  EXPECT_EQ(m->pdata->varnames[0], vn[0]);
  // In this mode no defaults are made: the empty name stays the host's empty string, and missing
  // names stay null. The host's strings must therefore outlive the model.
  EXPECT_EQ(m->pdata->varnames[1], vn[1]);
  EXPECT_EQ(m->pdata->varnames[2], nullptr);
  EXPECT_EQ(m->pdata->constrnames[0], nullptr);
  EXPECT_EQ(m->pdata->namearena, nullptr);
  // It is 3 although no default name was generated, so it follows the number of variables and not
  // the number of names made up.
  EXPECT_EQ(m->pdata->nextvarname, 3);
  freemodelinternal(&m);
}

TEST_F(LoadEnv, IgnoreNamesGivesDefaultsOnly) {
  Sample s;
  const char *vn[3] = {"a", "b", "c"};
  const char *cn[3] = {"p", "q", "r"};
  // The setting wins over names that are given: the model name is dropped, and variables and
  // constraints get generated names.
  env->IgnoreNames = 1;
  TVKmodel *h = nullptr;
  ASSERT_EQ(TVKloadmodel(handle(), &h, "named", 3, 3, 1, 0, s.obj, s.sense, s.rhs, s.vbeg, s.vlen, s.vind, s.vval,
                         s.lb, s.ub, s.vtype, const_cast<char **>(vn), const_cast<char **>(cn)),
            0);
  ProblemData *pd = asmodel(h)->pdata;
  EXPECT_EQ(pd->modelname, nullptr);
  for (int j = 0; j < 3; j++) {
    EXPECT_EQ(std::string(pd->varnames[j]), "C" + std::to_string(j));
    EXPECT_EQ(std::string(pd->constrnames[j]), "R" + std::to_string(j));
  }
  TVKfreemodel(h);
}

TEST_F(LoadEnv, QuadraticTermsDropSmallOnesAndFollowTheSense) {
  int64_t vbeg[2] = {0, 0};
  int vlen[2] = {0, 0};
  int qrow[3] = {0, 0, 1}, qcol[3] = {0, 1, 1};
  // The middle term is below the tolerance and goes. The others move together with their row and
  // column, and maximisation flips them: 2 becomes -2 and -4 becomes 4.
  double qval[3] = {2, 1e-15, -4};
  Model *m = nullptr;
  ASSERT_EQ(loadmodelwarn(env, &m, 1, 0, nullptr, 2, 0, -1, 0, nullptr, nullptr, nullptr, vbeg, vlen, nullptr,
                          nullptr, nullptr, nullptr, nullptr, 3, qrow, qcol, qval, nullptr, nullptr, 1),
            0);
  ProblemData *pd = m->pdata;
  EXPECT_EQ(pd->numqnz, 2);
  // As with the matrix, the room is that of the 3 terms given, not of the 2 kept.
  EXPECT_EQ(pd->qcap, 3);
  EXPECT_EQ(std::vector<int>(pd->qrow, pd->qrow + 2), (std::vector<int>{0, 1}));
  EXPECT_EQ(std::vector<int>(pd->qcol, pd->qcol + 2), (std::vector<int>{0, 1}));
  EXPECT_EQ(std::vector<double>(pd->qval, pd->qval + 2), (std::vector<double>{-2, 4}));
  EXPECT_EQ(warnings(SMALL_Q_WARNING), 1);
  EXPECT_EQ(lines.size(), 1u);
  freemodelinternal(&m);

  // Nothing left: the arrays go; the internal loader stays silent.
  lines.clear();
  // An exact zero is dropped like the tiny values of either sign, so no term is left.
  double tiny[3] = {1e-14, -1e-14, 0};
  ASSERT_EQ(loadmodelinternal(env, &m, 1, 0, nullptr, 2, 0, 1, 0, nullptr, nullptr, nullptr, vbeg, vlen, nullptr,
                              nullptr, nullptr, nullptr, nullptr, 3, qrow, qcol, tiny, nullptr, nullptr, 1),
            0);
  EXPECT_EQ(m->pdata->numqnz, 0);
  EXPECT_EQ(m->pdata->qrow, nullptr);
  EXPECT_EQ(m->pdata->qval, nullptr);
  EXPECT_TRUE(lines.empty());
  freemodelinternal(&m);
}

TEST_F(LoadEnv, InvalidSenseOrTypeFreesTheModel) {
  Sample s;
  int64_t before = booked();
  // A non-null start value proves that the load itself writes the null, so a caller is not left
  // with a stale handle after a failure.
  TVKmodel *h = reinterpret_cast<TVKmodel *>(&s);  // overwritten with NULL
  s.sense[2] = 'X';
  EXPECT_EQ(loadsample(handle(), &h, s), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(msg(), "Invalid constraint sense: 'X'");
  // The warning of the matrix copy comes before the sense check.
  EXPECT_EQ(warnings(SMALL_WARNING), 1);
  EXPECT_EQ(booked(), before);

  s.sense[2] = '=';
  s.vtype[0] = 'Q';
  h = reinterpret_cast<TVKmodel *>(&s);
  EXPECT_EQ(loadsample(handle(), &h, s), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(msg(), "Invalid variable type 'Q'");
  EXPECT_EQ(booked(), before);
  // The count is back to 1, so the freed model's private environment no longer holds a reference
  // to this one.
  EXPECT_EQ(env->references, 1);
}

TEST_F(LoadEnv, ArgumentErrorsLeaveTheOutputAlone) {
  Sample s;
  // Errors found in the arguments return before the output is written, so the caller's old value
  // survives. This differs from a bad sense or type, which is found during the load and sets the
  // output to null.
  TVKmodel *sentinel = reinterpret_cast<TVKmodel *>(&s);
  auto load = [&](int nv, int nc, double objcon, const int *vbeg, const int *vlen, const int *vind,
                  const double *vval) {
    TVKmodel *h = sentinel;
    int rc = TVKloadmodel(handle(), &h, nullptr, nv, nc, 1, objcon, s.obj, s.sense, s.rhs, vbeg, vlen, vind, vval,
                          s.lb, s.ub, nullptr, nullptr, nullptr);
    EXPECT_EQ(h, sentinel);
    return rc;
  };
  EXPECT_EQ(load(3, 3, INF, s.vbeg, s.vlen, s.vind, s.vval), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Double value is Nan or Inf.");
  // Row 3 is one past the last of the three rows, the smallest index that must be refused.
  int vind[6] = {0, 1, 0, 2, 3, 2};
  EXPECT_EQ(load(3, 3, 0, s.vbeg, s.vlen, vind, s.vval), TVK_ERROR_INDEX_OUT_OF_RANGE);
  // Column 2 owns entries 4 and 5, which both name row 2 here.
  int dup[6] = {0, 1, 0, 2, 2, 2};
  EXPECT_EQ(load(3, 3, 0, s.vbeg, s.vlen, dup, s.vval), TVK_ERROR_DUPLICATES);
  EXPECT_EQ(msg(), "Duplicates present and not allowed");
  // Repeats are found per column: marks do not survive into the next one.
  int percol[6] = {0, 1, 0, 1, 0, 1};
  TVKmodel *h = nullptr;
  ASSERT_EQ(TVKloadmodel(handle(), &h, nullptr, 3, 3, 1, 0, s.obj, s.sense, s.rhs, s.vbeg, s.vlen, percol, s.vval,
                         s.lb, s.ub, nullptr, nullptr, nullptr),
            0);
  TVKfreemodel(h);
  // The duplicate text of the failed call before is gone, so a good load does not leave an old
  // error to be read.
  EXPECT_EQ(msg(), "");
}

TEST_F(LoadEnv, RemoteEnvironmentHandsTheLoadToItsSession) {
  Sample s;
  int64_t vbeg[3] = {0, 2, 4};
  Model *m = reinterpret_cast<Model *>(&s);
  // The role alone sends the load to the remote path. No connection exists, so the network error
  // shows that the path was taken, and the output is null as after any failure inside the load.
  env->remoterole = 1;
  EXPECT_EQ(loadmodelinternal(env, &m, 1, 1, nullptr, 3, 3, 1, 0, s.obj, s.sense, s.rhs, vbeg, s.vlen, s.vind, s.vval,
                              s.lb, s.ub, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 1),
            TVK_ERROR_NETWORK);
  EXPECT_EQ(m, nullptr);
  EXPECT_NE(msg().find("No connection to the compute server"), std::string::npos) << msg();
  // Set back so that TearDown frees an ordinary local environment.
  env->remoterole = 0;

  // (A recorded load writes its record: the recording suite covers it.)
  EXPECT_EQ(env->references, 1);
}

TEST_F(LoadEnv, ColumnSlotsMustFitInt32) {
  Model *m = reinterpret_cast<Model *>(env);
  // INT32_MAX variables and 1 constraint need one slot more than a 32-bit int can count. All
  // arrays are null, so the size must be refused before any of them is read.
  EXPECT_EQ(loadmodelinternal(env, &m, 1, 1, nullptr, INT32_MAX, 1, 1, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                              nullptr, 1),
            TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(msg(), "Too many variables and constraints");
}

TEST_F(LoadEnv, EmptyShellModel) {
  Model *m = nullptr;
  ASSERT_EQ(newemptymodel(env, &m), 0);
  EXPECT_EQ(m->status, 1);
  EXPECT_EQ(m->privateenv, 1);
  ASSERT_NE(m->pdata, nullptr);
  EXPECT_EQ(m->pdata->numvars, 0);
  // The shell has 0 here and no begin array, while a loaded model without '>' rows has -1. The two
  // kinds of empty model are thus not interchangeable.
  EXPECT_EQ(m->pdata->gtmarker, 0);
  EXPECT_EQ(m->pdata->vbeg, nullptr);
  EXPECT_NE(m->attrindex, nullptr);
  freemodelinternal(&m);
}

TEST_F(LoadEnv, FreeingGivesBackEverything) {
  Sample s;
  const char *vn[3] = {"x", "y", "z"};
  int64_t before = booked();
  TVKmodel *h = nullptr;
  ASSERT_EQ(TVKloadmodel(handle(), &h, "sample", 3, 3, -1, 0, s.obj, s.sense, s.rhs, s.vbeg, s.vlen, s.vind, s.vval,
                         s.lb, s.ub, s.vtype, const_cast<char **>(vn), nullptr),
            0);
  // Shows that the total does move with a load; without this the equality after the free could
  // hold for no reason.
  EXPECT_GT(booked(), before);
  EXPECT_EQ(TVKfreemodel(h), 0);
  EXPECT_EQ(booked(), before);
}

// Every allocation of a load refused in turn: each failure gives 10001,
// no model and nothing left allocated.
TEST(LoadAllocation, EveryFailurePathFreesAll) {
  tvktest::FailEnv fe;
  ASSERT_NE(fe.env, nullptr);
  Sample s;
  int64_t vbeg[3] = {0, 2, 4};
  // Mixes given and missing names so that both the copied and the generated ones take part in the
  // failures.
  const char *vn[3] = {"x", nullptr, "z"};
  int qrow[1] = {0}, qcol[1] = {1};
  double qval[1] = {2};
  int baseline = fe.alloc.live;
  bool succeeded = false;
  int failures = 0;
  // Each pass grants one more allocation than the last, so the refusal moves through the load step
  // by step until it succeeds. The limit of 200 keeps a load that never succeeds from looping
  // forever.
  for (int n = 0; n < 200 && !succeeded; n++) {
    fe.alloc.remaining = n;
    Model *m = reinterpret_cast<Model *>(&s);
    int rc = loadmodelinternal(fe.env, &m, 1, 1, "name", 3, 3, 1, 0, s.obj, s.sense, s.rhs, vbeg, s.vlen, s.vind,
                               s.vval, s.lb, s.ub, s.vtype, 1, qrow, qcol, qval, const_cast<char **>(vn), nullptr, 1);
    // The limit is lifted before the result is examined and freed, so it bears on the load alone.
    fe.alloc.remaining = -1;
    if (rc == 0) {
      succeeded = true;
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(m->pdata->numnz, 5);
      freemodelinternal(&m);
    } else {
      EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY) << "after " << n << " allocations";
      EXPECT_EQ(m, nullptr);
      failures++;
    }
    // Checked after success too, once the model is freed, so both outcomes must return to the same
    // number of live blocks.
    EXPECT_EQ(fe.alloc.live, baseline) << "after " << n << " allocations";
  }
  EXPECT_TRUE(succeeded);
  // The private copy, the record, its arrays, the names and the index each
  // have their own failure point.
  EXPECT_GT(failures, 15);
}

// One row of the table: begins, lengths and total as input, then the expected code and the exact
// text, which is empty on success.
struct BeginCase {
  const char *label;
  std::vector<int64_t> beg;
  std::vector<int> len;  // empty: no lengths
  int64_t total;
  int code;
  const char *message;
};

TEST(BeginChecks, RangesOfBeginsAndLengths) {
  const int64_t MAX = std::numeric_limits<int64_t>::max();
  // With lengths given, begin plus length may not pass the next begin, or the total for the last
  // column; gaps are fine, as 0 + 2 <= 5 shows. An empty column must keep the order too. In the
  // huge case, MAX - 1 plus 5 does not fit in 64 bits, so a check that formed the sum would
  // overflow. Without lengths a column ends where the next begins, so the begins may not decrease.
  const BeginCase cases[] = {
      {"packed", {0, 2, 2}, {2, 0, 1}, 3, 0, ""},
      {"gaps within the total", {0, 5}, {2, 1}, 6, 0, ""},
      {"empty last column at the end", {0, 3}, {3, 0}, 3, 0, ""},
      {"negative begin", {0, -1}, {1, 1}, 2, 10006, "Column 1 begins at negative offset -1"},
      {"negative length", {0, 1}, {-2, 1}, 2, 10006, "Column 0 has negative length -2"},
      {"overlaps the next", {0, 2}, {3, 1}, 4, 10006,
       "Column 0 (begin 0, length 3) runs past the begin 2 of the next one"},
      {"empty column after the next begin", {0, 5, 2}, {2, 0, 1}, 3, 10006,
       "Column 1 (begin 5, length 0) runs past the begin 2 of the next one"},
      {"last past the total", {0, 2}, {2, 3}, 4, 10006,
       "Column 1 (begin 2, length 3) runs past the end of the 4 entries given"},
      {"huge begin", {MAX - 1}, {5}, MAX, 10006,
       "Column 0 (begin 9223372036854775806, length 5) runs past the end of the 9223372036854775807 entries given"},
      {"negative total", {0}, {0}, -1, 10006, "Column 0 (begin 0, length 0) runs past the end of the -1 entries given"},
      {"implied lengths", {0, 0, 5}, {}, 5, 0, ""},
      {"implied, decreasing", {0, 3, 2}, {}, 5, 10006, "Column 1 begins at 3, after the begin 2 of the next one"},
      {"implied, past the total", {0, 6}, {}, 5, 10006, "Column 1 begins at 6, past the end of the 5 entries given"},
      {"implied, negative", {-3, 0}, {}, 5, 10006, "Column 0 begins at negative offset -3"},
  };
  Env *env = nullptr;
  ASSERT_EQ(envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  for (const BeginCase &c : cases) {
    // Emptied for each case, since a text left by the case before would spoil the comparison.
    env->message[0] = '\0';
    int count = static_cast<int>(c.beg.size());
    const int *len = c.len.empty() ? nullptr : c.len.data();
    EXPECT_EQ(checkbegins(env, "Column", count, c.beg.data(), len, c.total), c.code) << c.label;
    EXPECT_EQ(std::string(env->message), c.message) << c.label;
    // The 32-bit form agrees wherever the values fit.
    if (c.total > INT32_MAX) continue;
    // Only the begins change width; the lengths are int in both forms and are passed again as they
    // are.
    std::vector<int32_t> narrow(c.beg.begin(), c.beg.end());
    env->message[0] = '\0';
    EXPECT_EQ(checkbegins(env, "Column", count, narrow.data(), len, c.total), c.code) << c.label;
    EXPECT_EQ(std::string(env->message), c.message) << c.label;
  }
  env->message[0] = '\0';
  // A count of zero reads nothing, so null begins are fine; the cast is there to choose the 32-bit
  // form, which a bare nullptr could not.
  EXPECT_EQ(checkbegins(env, "Constraint", 0, static_cast<const int *>(nullptr), nullptr, 0), 0);
  int32_t beg[2] = {0, 4};
  EXPECT_EQ(checkbegins(env, "Constraint", 2, beg, nullptr, 3), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(std::string(env->message), "Constraint 1 begins at 4, past the end of the 3 entries given");
  envrecordfree(&env);
}

}  // namespace
