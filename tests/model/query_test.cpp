// Model queries against problem data that carry internal transformations
// (scale factors, flipped columns), the guards of the public calls that a
// host cannot provoke, and the general-constraint reads, names, type
// helpers and copy.
#include "model/query.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "env/env.h"
#include "io/io.h"
#include "lp/scale.h"
#include "model/gcget.h"
#include "model/gcquery.h"
#include "model/genconstr.h"
#include "model/genconstrnames.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace {

using namespace tvk;

// Starts a quiet environment and frees the model before the environment it was made in. hm stays
// null until a test loads a model, and a test that frees its model early must set hm back to null,
// because teardown passes it to TVKfreemodel again. model() and pd() expose the internals that the
// tests alter by hand.
struct Loaded : ::testing::Test {
  TVKenv *henv = nullptr;
  TVKmodel *hm = nullptr;

  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    // Output is switched off between creating and starting the environment, so that the start is
    // silent as well.
    ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
  }
  void TearDown() override {
    TVKfreemodel(hm);
    TVKfreeenv(henv);
  }
  Model *model() const { return reinterpret_cast<Model *>(hm); }
  ProblemData *pd() const { return model()->pdata; }
  std::string msg() const { return TVKgetmerrormsg(hm); }

  // r0: 2 x0 + 3 x1 >= 4;  r1: 5 x0 - x1 <= 1; objective 3 x0^2 + 2 x0 x1;
  // points on x1.
  void loadsmall(int sense) {
    // The matrix is stored by column: entries 0 and 1 are x0 in r0 and r1, entries 2 and 3 are x1.
    // Entry 2 is therefore the 3 that the transformation test looks at.
    const int vbeg[] = {0, 2}, vlen[] = {2, 2}, vind[] = {0, 1, 0, 1};
    const double vval[] = {2, 5, 3, -1}, rhs[] = {4, 1};
    ASSERT_EQ(TVKloadmodel(henv, &hm, "s", 2, 2, sense, 0, nullptr, "><", rhs, vbeg, vlen, vind, vval, nullptr,
                           nullptr, nullptr, nullptr, nullptr),
              0);
    const int qr[] = {0, 0}, qc[] = {0, 1};
    const double qv[] = {3, 2}, x[] = {-2, 1, 4}, y[] = {1, 0, 6};
    ASSERT_EQ(TVKaddqpterms(hm, 2, qr, qc, qv), 0);
    ASSERT_EQ(TVKsetpwlobj(hm, 1, 3, x, y), 0);
    // The quadratic terms and the points are only queued until this call. Without it the problem
    // data that the tests change would not contain them.
    ASSERT_EQ(TVKupdatemodel(hm), 0);
  }
};

// The data a scaling leaves: entries times the row and column factors, the
// quadratic terms times both column factors and the objective factor, the
// points' x divided by the column factor and y times the objective factor;
// column 1 is then flipped.
void scalebyhand(Env *env, ProblemData *pd) {
  // The factors are powers of two, so multiplying and dividing by them is exact and the tests can
  // compare the values read back with plain equality.
  const double rs[] = {2, 0.5}, cs[] = {4, 0.25}, os = 2;
  // The arrays come from the environment's allocator and belong to the problem data from here on;
  // the test does not free them.
  pd->rowscale = envalloc<double>(env, 2);
  pd->colscale = envalloc<double>(env, 2);
  std::memcpy(pd->rowscale, rs, sizeof rs);
  std::memcpy(pd->colscale, cs, sizeof cs);
  pd->objscale = os;
  pd->scaled = 1;
  for (int j = 0; j < 2; j++)
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) pd->vval[e] *= rs[pd->vind[e]] * cs[j];
  // The square of x0 is multiplied by 4 x 4 x 2 = 32, and x0 x1 by 4 x 0.25 x 2 = 2.
  for (int t = 0; t < pd->numqnz; t++) pd->qval[t] *= cs[pd->qrow[t]] * cs[pd->qcol[t]] * os;
  for (int k = pd->pwlbeg[1]; k < pd->pwlbeg[1] + pd->pwlcount[1]; k++) {
    // Dividing by 0.25 moves the x values -2, 1, 4 to -8, 4, 16, and the y values 1, 0, 6 double
    // to 2, 0, 12.
    pd->pwlx[k] /= cs[1];
    pd->pwly[k] *= os;
  }
  // Column 1 is treated as bounded only above, and stored negated.
  pd->boundstate[1] = 1;
  pd->colflipped = 1;
  flipcolumn(pd, 1);
}

// The parameter is the objective sense handed to loadsmall, so each check runs for a minimisation
// and a maximisation.
class Transformed : public Loaded, public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(Sense, Transformed, ::testing::Values(1, -1),
                         [](const ::testing::TestParamInfo<int> &p) { return p.param > 0 ? "Min" : "Max"; });

TEST_P(Transformed, ScaledAndFlippedDataReadAsGiven) {
  loadsmall(GetParam());
  scalebyhand(model()->env, pd());
  // Guards the test itself: if the scaling had changed nothing, the reads below would pass without
  // undoing anything.
  ASSERT_NE(pd()->vval[2], 3.0);  // the stored data did change
  double v = 0;
  const double want[2][2] = {{2, 3}, {5, -1}};
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 2; j++) {
      ASSERT_EQ(TVKgetcoeff(hm, i, j, &v), 0);
      EXPECT_EQ(v, want[i][j]) << i << "," << j;
    }
  int nz = 0, beg[2], ind[4];
  double val[4];
  ASSERT_EQ(TVKgetconstrs(hm, &nz, beg, ind, val, 0, 2), 0);
  // Rows come back one after the other although the data are stored by column, so the same four
  // numbers appear in a different order than in loadsmall.
  EXPECT_EQ(std::vector<double>(val, val + 4), (std::vector<double>{2, 3, 5, -1}));
  ASSERT_EQ(TVKgetvars(hm, &nz, beg, ind, val, 1, 1), 0);
  EXPECT_EQ(std::vector<double>(val, val + 2), (std::vector<double>{3, -1}));

  int n = 0, qr[2], qc[2];
  double qv[2];
  ASSERT_EQ(TVKgetq(hm, &n, qr, qc, qv), 0);
  // Terms are summed by variable pair, so the check depends neither on their order nor on whether
  // a product is returned in one piece. A pair returned with its indices swapped would still fail.
  std::map<std::pair<int, int>, double> terms;
  for (int t = 0; t < n; t++) terms[{qr[t], qc[t]}] += qv[t];
  EXPECT_EQ(terms, (std::map<std::pair<int, int>, double>{{{0, 0}, 3}, {{0, 1}, 2}}));

  double x[3], y[3];
  ASSERT_EQ(TVKgetpwlobj(hm, 1, &n, x, y), 0);
  // The points must come back with the sign and order in which they were given, although the
  // column is stored negated.
  EXPECT_EQ(std::vector<double>(x, x + 3), (std::vector<double>{-2, 1, 4}));
  EXPECT_EQ(std::vector<double>(y, y + 3), (std::vector<double>{1, 0, 6}));
}

TEST_F(Loaded, StoredQuadraticValuesAreHalvedAndSigned) {
  // Overwriting the first stored value with 6 pins down the internal form: twice the user's
  // coefficient, with the sign turned for a maximisation. A read gives 6 / 2 = 3 or -3.
  const double stored = 6;
  for (int sense : {1, -1}) {
    loadsmall(sense);
    pd()->qval[0] = stored;
    int n = 0, qr[2], qc[2];
    double qv[2];
    ASSERT_EQ(TVKgetq(hm, &n, qr, qc, qv), 0);
    EXPECT_EQ(qv[0], sense > 0 ? 3 : -3);
    TVKfreemodel(hm);
    // loadsmall stores a new model in hm on the next round, and after the last one teardown must
    // not free this one again.
    hm = nullptr;
  }
}

TEST_F(Loaded, IntCountsAboveTwoBillionAreRefused) {
  loadsmall(1);
  // Only the lengths are read when no arrays are given.
  int32_t saved[2] = {pd()->vlen[0], pd()->vlen[1]};
  // Two lengths of 1.5 billion each fit an int, but their sum of 3 billion does not. The arrays
  // behind them stay tiny, so the reads must be given null outputs until the lengths are restored.
  pd()->vlen[0] = pd()->vlen[1] = 1500000000;
  size_t xnz = 0;
  EXPECT_EQ(TVKXgetvars(hm, &xnz, nullptr, nullptr, nullptr, 0, 2), 0);
  EXPECT_EQ(xnz, 3000000000u);
  int nz = 7;
  EXPECT_EQ(TVKgetvars(hm, &nz, nullptr, nullptr, nullptr, 0, 2), TVK_ERROR_EXCEED_2B_NONZEROS);
  // The refused call leaves the caller's count alone, so 7 is still there instead of a truncated
  // number.
  EXPECT_EQ(nz, 7);
  EXPECT_EQ(TVKgetvars(hm, &nz, nullptr, nullptr, nullptr, 0, 1), 0);
  EXPECT_EQ(nz, 1500000000);
  // The real lengths go back before teardown frees the model.
  pd()->vlen[0] = saved[0];
  pd()->vlen[1] = saved[1];
}

TEST_F(Loaded, BusyRemoteAndEmptyModelsAnswerWithTheirCodes) {
  loadsmall(1);
  double v = 0;
  // While optimising, only the model's own callbacks may query.
  model()->optimizing = 1;
  EXPECT_EQ(TVKgetcoeff(hm, 0, 0, &v), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(msg(), "Failed to retrieve coefficient");
  model()->incallback = 1;
  EXPECT_EQ(TVKgetcoeff(hm, 0, 0, &v), 0);
  EXPECT_EQ(v, 2);
  model()->optimizing = model()->incallback = 0;
  // A remote model asks its server; the most specific text stays.
  model()->remote = 1;
  EXPECT_EQ(TVKgetcoeff(hm, 0, 0, &v), TVK_ERROR_NETWORK);
  // The network text was recorded first, so the general text about the coefficient, seen above,
  // does not replace it.
  EXPECT_EQ(msg(), "No connection to the compute server");
  // The small model has no general constraints, so index 0 is already out of range. That is found
  // before the server is asked, otherwise the network code would come back.
  EXPECT_EQ(TVKgetgenconstrMax(hm, 0, nullptr, nullptr, nullptr, nullptr), TVK_ERROR_INDEX_OUT_OF_RANGE);
  model()->remote = 0;
  // Without problem data.
  ProblemData *keep = pd();
  model()->pdata = nullptr;
  EXPECT_EQ(TVKgetcoeff(hm, 0, 0, &v), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Failed to retrieve coefficient");
  int n = 0;
  EXPECT_EQ(TVKgetq(hm, &n, nullptr, nullptr, nullptr), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(TVKgetgenconstrAbs(hm, 0, nullptr, nullptr), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Failed to retrieve general constraint");
  model()->pdata = keep;
}

// ---------------------------------------------------------------------------
// General constraints.

void addallkinds(TVKmodel *m) {
  const int v12[] = {1, 2}, ind[] = {3, 0};
  // The points with x = 1 appear twice, with y = 1 and y = 2, which makes a jump in the function.
  const double val[] = {2, -1}, px[] = {0, 1, 1, 2}, py[] = {0, 1, 2, 2}, poly[] = {1, 0, -2};
  const int op[] = {TVK_OPCODE_MULTIPLY, TVK_OPCODE_VARIABLE, TVK_OPCODE_CONSTANT};
  const double data[] = {0, 1, 4};
  // The node with parent -1 is the root. The other two hang below it, so the expression is
  // variable 1 times the constant 4.
  const int parent[] = {-1, 0, 0};
  ASSERT_EQ(TVKaddgenconstrMax(m, "a b:c", 0, 2, v12, 1), 0);
  ASSERT_EQ(TVKaddgenconstrMin(m, "min", 0, 2, v12, -3), 0);
  ASSERT_EQ(TVKaddgenconstrAbs(m, "abs", 0, 1), 0);
  ASSERT_EQ(TVKaddgenconstrAnd(m, "and", 3, 2, ind), 0);
  ASSERT_EQ(TVKaddgenconstrOr(m, "or", 3, 1, ind + 1), 0);
  ASSERT_EQ(TVKaddgenconstrNorm(m, "norm", 0, 2, v12, 2), 0);
  ASSERT_EQ(TVKaddgenconstrNL(m, "nl", 0, 3, op, data, parent), 0);
  // Reads: if x3 is 1, then 2 x3 - x0 = 1. Variable 3 is also the result of the AND and OR
  // constraints, which is why the model makes it binary.
  ASSERT_EQ(TVKaddgenconstrIndicator(m, "ind", 3, 1, 2, ind, val, '=', 1), 0);
  ASSERT_EQ(TVKaddgenconstrPWL(m, "pwl", 0, 1, 4, px, py), 0);
  // The options are mixed on purpose across the function kinds: some are set here and some are
  // left out, so that later tests can tell set values from defaults.
  ASSERT_EQ(TVKaddgenconstrPoly(m, "poly", 0, 1, 3, poly, "FuncPieces=-2 FuncPieceError=0.5"), 0);
  ASSERT_EQ(TVKaddgenconstrExp(m, "exp", 0, 1, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrExpA(m, "expa", 0, 1, 2, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrLog(m, "log", 0, 1, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrLogA(m, "loga", 0, 1, 3, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrPow(m, "pow", 0, 1, 1.5, "FuncPieces=1 FuncPieceLength=0.2"), 0);
  ASSERT_EQ(TVKaddgenconstrSin(m, "sin", 0, 1, "FuncNonlinear=1"), 0);
  ASSERT_EQ(TVKaddgenconstrCos(m, "cos", 0, 1, "FuncNonlinear=0"), 0);
  ASSERT_EQ(TVKaddgenconstrTan(m, "tan", 0, 1, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrLogistic(m, "logistic", 0, 1, "FuncPieceRatio=0.25"), 0);
}

// Holds a model with all 19 kinds already applied, over three continuous variables in [-5, 5] and
// the binary x3. The environment must be started first, so the base SetUp runs before the model is
// made. rec() lends the model's own record, which the tests must not free.
struct GenLoaded : Loaded {
  void SetUp() override {
    Loaded::SetUp();
    const double lb[] = {-5, -5, -5, 0}, ub[] = {5, 5, 5, 1};
    ASSERT_EQ(TVKnewmodel(henv, &hm, "g", 4, nullptr, lb, ub, "CCCB", nullptr), 0);
    addallkinds(hm);
    ASSERT_EQ(TVKupdatemodel(hm), 0);
  }
  GenConstr *rec(int i) const { return pd()->genconstrs[i]; }
};

TEST_F(GenLoaded, FileNamesReplaceBlanksAndColonsOrUseTheIndex) {
  char buf[GENCONSTR_NAME_MAX + 1];
  ASSERT_EQ(formatgenconstrname(model(), 0, buf), 0);
  EXPECT_STREQ(buf, "a_b_c");
  EXPECT_STREQ(rec(0)->name, "a b:c");  // the record keeps its name
  // Clearing hides the names without losing them: constraint 3 falls back to its index, and the
  // restore below brings back its own name.
  ASSERT_EQ(cleargenconstrnames(model()), 0);
  ASSERT_EQ(formatgenconstrname(model(), 3, buf), 0);
  EXPECT_STREQ(buf, "gen3");
  char *names[2];
  ASSERT_EQ(getgenconstrnames(model(), 0, 2, nullptr, names), 0);
  EXPECT_EQ(names[0], nullptr);
  ASSERT_EQ(restoregenconstrnames(model()), 0);
  ASSERT_EQ(formatgenconstrname(model(), 3, buf), 0);
  EXPECT_STREQ(buf, "and");

  EXPECT_EQ(formatgenconstrname(model(), 0, nullptr), TVK_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(msg(), "Failed to retrieve name for general constraint 0");
  // A recorded message would otherwise stay and hide the text of the next failure, which has to
  // name index 19.
  ASSERT_EQ(TVKcheckmodel(hm), 0);  // clears the message
  EXPECT_EQ(formatgenconstrname(model(), 19, buf), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(msg(), "Failed to retrieve name for general constraint 19");
}

TEST(GenConstrTypes, NamesAndCodesConvertBothWays) {
  for (int t = 0; t < NUM_GENCONSTR_TYPES; t++) EXPECT_EQ(genconstrtypefromname(genconstrtypename(t)), t);
  EXPECT_STREQ(genconstrtypename(7), "INDICATOR");
  EXPECT_STREQ(genconstrtypename(18), "LOGISTIC");
  EXPECT_EQ(genconstrtypename(19), nullptr);
  EXPECT_EQ(genconstrtypename(-1), nullptr);
  // This conversion works in one direction only: SIGNPOW gives 19, while code 19 has no name
  // above, being past the range the loop covers.
  EXPECT_EQ(genconstrtypefromname("SIGNPOW"), 19);
  // The match is case-sensitive and needs the whole word, so neither a lower-case name nor one
  // with an extra letter is accepted.
  EXPECT_EQ(genconstrtypefromname("max"), -1);
  EXPECT_EQ(genconstrtypefromname("MAXI"), -1);
}

TEST_F(GenLoaded, CountsSeparateNonlinearTreatment) {
  int counts[19], nl[19];
  model()->env->FuncNonlinear = 0;
  countgenconstrtypes(model(), counts, nl);
  for (int t = 0; t < 19; t++) {
    // NL and SIN (FuncNonlinear 1) are nonlinear; the others by default not.
    bool nonlin = t == GC_NL || t == GC_SIN;
    EXPECT_EQ(counts[t], nonlin ? 0 : 1) << t;
    EXPECT_EQ(nl[t], nonlin ? 1 : 0) << t;
  }
  // Leaving out the second array does not fold the nonlinear constraints back into the first: NL
  // and SIN still count 0 there.
  countgenconstrtypes(model(), counts, nullptr);
  EXPECT_EQ(counts[GC_NL], 0);
  EXPECT_EQ(counts[GC_SIN], 0);
  EXPECT_EQ(counts[GC_COS], 1);
  // With the parameter set, every function left to it is nonlinear; COS
  // asked for pieces.
  model()->env->FuncNonlinear = 1;
  countgenconstrtypes(model(), counts, nl);
  EXPECT_EQ(nl[GC_TAN], 1);
  EXPECT_EQ(nl[GC_COS], 0);
  EXPECT_EQ(counts[GC_COS], 1);
  EXPECT_EQ(counts[GC_MAX], 1);
  EXPECT_EQ(isnonlineargenconstr(model()->env, rec(GC_NL)), 1);
  // The two questions differ for NL: it is nonlinear by its kind, but it is not a function
  // constraint whose treatment the option decides.
  EXPECT_EQ(isfuncnonlinear(model()->env, rec(GC_NL)), 0);
  EXPECT_EQ(isnorm2genconstr(rec(GC_NORM)), 1);
  EXPECT_EQ(isnorm2genconstr(rec(GC_MAX)), 0);
}

TEST_F(GenLoaded, PointerReadsGiveTheRecordsOwnArrays) {
  int res = -1, n = -1, *opc = nullptr, *par = nullptr;
  double *dat = nullptr;
  ASSERT_EQ(getgenconstrnl(model(), GC_NL, &res, &n, &opc, &dat, &par), 0);
  EXPECT_EQ(res, 0);
  EXPECT_EQ(n, 3);
  // The addresses are the same, so nothing is copied: the arrays remain the record's property, and
  // the caller must neither free them nor use them after the record is gone.
  EXPECT_EQ(opc, rec(GC_NL)->opcode);
  EXPECT_EQ(dat[2], 4);
  EXPECT_EQ(getgenconstrnl(model(), GC_PWL, &res, &n, &opc, &dat, &par), TVK_ERROR_DATA_NOT_AVAILABLE);
  // An index past the end gives the same code here as a constraint of another kind, whereas
  // getgenconstrptr below reports the index itself.
  EXPECT_EQ(getgenconstrnl(model(), 19, nullptr, nullptr, nullptr, nullptr, nullptr), TVK_ERROR_DATA_NOT_AVAILABLE);

  int xv = -1, yv = -1;
  double *x = nullptr, *y = nullptr;
  ASSERT_EQ(getgenconstrpwl(model(), GC_PWL, &xv, &yv, &n, &x, &y), 0);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(y[2], 2);
  EXPECT_EQ(getgenconstrpwl(model(), GC_POLY, &xv, &yv, &n, &x, &y), TVK_ERROR_DATA_NOT_AVAILABLE);

  struct Options {
    int index, pieces, nonlinear;
    // Options not named in a constraint's string are expected as 0 pieces, length 0.01, error
    // 0.001, ratio -1 and nonlinear -1. POLY, for instance, sets only pieces and error and so
    // keeps the length of 0.01.
    double length, error, ratio;
  } opts[] = {{GC_POLY, -2, -1, 0.01, 0.5, -1}, {GC_POW, 1, -1, 0.2, 0.001, -1},
              {GC_SIN, 0, 1, 0.01, 0.001, -1}, {GC_LOGISTIC, 0, -1, 0.01, 0.001, 0.25}};
  for (const Options &o : opts) {
    // The starting values differ from every expected one, so an output that the call fails to
    // write shows up.
    int pieces = 9, nonlin = 9, nc = -1;
    double a = -1, len = 0, err = 0, ratio = 0, *coef = nullptr;
    ASSERT_EQ(getgenconstrfunc(model(), o.index, &xv, &yv, &a, &nc, &coef, &pieces, &len, &err, &ratio, &nonlin), 0);
    EXPECT_EQ(pieces, o.pieces) << o.index;
    EXPECT_EQ(len, o.length) << o.index;
    EXPECT_EQ(err, o.error) << o.index;
    EXPECT_EQ(ratio, o.ratio) << o.index;
    EXPECT_EQ(nonlin, o.nonlinear) << o.index;
  }
  double a = 0, *coef = nullptr;
  int nc = 0;
  // Each output may be null when the caller does not want it; here only the parameter and the
  // coefficients are asked for.
  ASSERT_EQ(getgenconstrfunc(model(), GC_POLY, nullptr, nullptr, &a, &nc, &coef, nullptr, nullptr, nullptr, nullptr,
                             nullptr),
            0);
  EXPECT_EQ(nc, 3);
  EXPECT_EQ(coef, rec(GC_POLY)->coeffs);
  ASSERT_EQ(getgenconstrfunc(model(), GC_POW, nullptr, nullptr, &a, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            0);
  EXPECT_EQ(a, 1.5);
  EXPECT_EQ(getgenconstrfunc(model(), GC_PWL, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            TVK_ERROR_DATA_NOT_AVAILABLE);

  // r starts with a valid record so that the null after the refused call can only have come from
  // the call.
  GenConstr *r = rec(0);
  EXPECT_EQ(getgenconstrptr(model(), 19, &r), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(r, nullptr);
  ASSERT_EQ(getgenconstrptr(model(), 5, &r), 0);
  EXPECT_EQ(r, rec(5));
}

TEST_F(GenLoaded, TypedReadsGiveTheKindsOutputs) {
  int res = -1, n = -1, vars[2] = {-1, -1};
  double c = 0;
  // Zero-initialising leaves the outputs that are not asked for null. The vars buffer is the
  // caller's and must hold as many entries as the constraint has, here 2.
  GenConstrOut o{};
  o.resvar = &res;
  o.nvars = &n;
  o.vars = vars;
  o.constant = &c;
  ASSERT_EQ(getgenconstrdata(model(), GC_MIN, GC_MIN, &o), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(vars[1], 2);
  EXPECT_EQ(c, -3);
  // This refusal records no text, or the message of the next one could not appear, since the first
  // message is the one kept.
  EXPECT_EQ(getgenconstrdata(model(), 19, GC_MIN, &o), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(getgenconstrdata(model(), GC_INDICATOR, GC_MAX, &o), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "General constraint has type 7, but called get method for type 0");
  // A message already recorded is kept.
  EXPECT_EQ(getgenconstrdata(model(), GC_ABS, GC_MAX, &o), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "General constraint has type 7, but called get method for type 0");
}

TEST_F(GenLoaded, ServerRepliesAreRebuiltAndChecked) {
  // A MAX reply: name, type, resvar, nvars, vars, constant.
  const char *name = "far";
  const int32_t type = GC_MAX, resvar = 2, nvars = 2, vars[] = {0, 3};
  const double constant = -1e25;
  // Each argument is passed by address, scalars included, and is told apart only by its position,
  // so the order must be that of the reply exactly.
  const void *maxargs[] = {name, &type, &resvar, &nvars, vars, &constant};
  int res = -1, n = -1, got[2];
  double c = 0;
  GenConstrOut o{};
  o.resvar = &res;
  o.nvars = &n;
  o.vars = got;
  o.constant = &c;
  ASSERT_EQ(readgenconstrdata(model(), maxargs, GC_MAX, &o), 0);
  EXPECT_EQ(res, 2);
  EXPECT_EQ(std::vector<int>(got, got + 2), (std::vector<int>{0, 3}));
  // The reply's -1e25 comes back as -1e30: the rebuild treats so large a constant as infinite, as
  // it would for a constraint added by the user.
  EXPECT_EQ(c, -1e30);
  EXPECT_EQ(readgenconstrdata(model(), maxargs, GC_MIN, &o), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "General constraint has type 0, but called get method for type 1");
  // The rebuild checks the indices against this model.
  const int32_t badvars[] = {0, 4};
  const void *badargs[] = {name, &type, &resvar, &nvars, badvars, &constant};
  EXPECT_EQ(readgenconstrdata(model(), badargs, GC_MAX, &o), TVK_ERROR_INDEX_OUT_OF_RANGE);

  // A POLY reply: xvar, yvar, a, ncoeffs, coeffs and the five options.
  const int32_t ptype = GC_POLY, xv = 1, yv = 2, nc = 2, pieces = 0, nonlin = -1;
  const double a = 0, coeffs[] = {4, 5}, len = 0.01, err = 0.001, ratio = -1;
  // The name may be null in a reply. The option values are still needed at their places, although
  // p asks for none of them.
  const void *polyargs[] = {nullptr, &ptype, &xv, &yv, &a, &nc, coeffs, &pieces, &len, &err, &ratio, &nonlin};
  int gx = -1, gy = -1, gn = -1;
  double gc[2] = {0, 0};
  GenConstrOut p{};
  p.xvar = &gx;
  p.yvar = &gy;
  p.ncoeffs = &gn;
  p.coeffs = gc;
  ASSERT_EQ(readgenconstrdata(model(), polyargs, GC_POLY, &p), 0);
  EXPECT_EQ(gx, 1);
  EXPECT_EQ(gy, 2);
  EXPECT_EQ(gn, 2);
  EXPECT_EQ(gc[1], 5);
  // The rebuilt constraints serve only to answer the read, so the model keeps the 19 it had.
  EXPECT_EQ(pd()->numgenconstrs, 19);  // nothing was added
}

TEST_F(GenLoaded, CopiedRecordsMatchTheirSources) {
  TVKmodel *copy = nullptr;
  const double lb[] = {-5, -5, -5, 0}, ub[] = {5, 5, 5, 1};
  // The target has the same four variables as the source, because the copied constraints refer to
  // variables by index.
  ASSERT_EQ(TVKnewmodel(henv, &copy, "c", 4, nullptr, lb, ub, "CCCB", nullptr), 0);
  Model *cm = reinterpret_cast<Model *>(copy);
  ASSERT_EQ(readdgenconstrs(cm, pd()->numgenconstrs, pd()->genconstrs), 0);
  ASSERT_EQ(TVKupdatemodel(copy), 0);
  ASSERT_EQ(cm->pdata->numgenconstrs, 19);
  // The fingerprint covers every kind field and option, but no name.
  uint64_t a = 7, b = 7;
  ASSERT_EQ(hashgenconstrs(model(), &a), 0);
  ASSERT_EQ(hashgenconstrs(cm, &b), 0);
  EXPECT_EQ(a, b);
  for (int i = 0; i < 19; i++) {
    EXPECT_EQ(cm->pdata->genconstrs[i]->type, i);
    EXPECT_STREQ(cm->pdata->genconstrs[i]->name, rec(i)->name) << i;
  }
  EXPECT_EQ(cm->pdata->genconstrs[GC_SIN]->FuncNonlinear, 1);
  EXPECT_EQ(cm->pdata->genconstrs[GC_LOGISTIC]->FuncPieceRatio, 0.25);
  // Suppressed names give default ones; an unknown type stops the copy.
  ASSERT_EQ(cleargenconstrnames(model()), 0);
  ASSERT_EQ(readdgenconstrs(cm, 1, pd()->genconstrs), 0);
  ASSERT_NE(cm->pending, nullptr);
  // The copy already holds 19 constraints, so the next one gets index 19 and the default name
  // GC19. It is looked up in the pending queue because no update has been made since.
  EXPECT_STREQ(cm->pending->genconstrs->queued[0]->savedname, "GC19");
  GenConstr odd{};
  odd.type = 42;
  GenConstr *oddp = &odd;
  EXPECT_EQ(readdgenconstrs(cm, 1, &oddp), TVK_ERROR_INVALID_ARGUMENT);
  // The source gets its names back before the fixture frees it.
  restoregenconstrnames(model());
  // The fixture knows only hm, so the copy is freed here, before teardown frees the environment
  // they share.
  TVKfreemodel(copy);
}

}  // namespace
