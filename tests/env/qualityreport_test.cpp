// The coefficient-statistics block with its warnings, the warning about
// very large bounds in product terms, constraint names in the combined
// index space, the violation report of a point and TVKprintquality.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "env/attributes.h"
#include "env/qualityreport.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "reportfixture.h"
#include "runtime/malloc.h"

using namespace tvk;

namespace {

using Lines = std::vector<std::string>;

// The lines of a text that begin with the given prefix, without newline.
Lines linesstarting(const std::string &text, const std::string &prefix) {
  Lines out;
  std::istringstream in(text);
  std::string line;
  // The prefix is tested at position 0 alone, so rfind does not search the rest of the line.
  // Indented continuation lines such as those of HINT are dropped when the prefix is "Warning",
  // which is why the tests look for HINT separately.
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

const char *const HINT =
    "         Consider reformulating model or setting NumericFocus parameter\n"
    "         to avoid numerical issues.\n";

// Builds a model through make(), row() and qconstr(), then reads the report as text. Every test
// here calls update() between the last building step and report().
struct CoefStats : ReportModel {
  std::string report(int mode = 1) {
    // Without the clear, log lines from building the model or from an earlier report would be
    // compared as well.
    text.clear();
    EXPECT_EQ(printcoefstats(model(), mode), 0);
    return take();
  }
  // ind and val must have the same length, because only the length of ind is passed on. The
  // function returns void since the fatal ASSERT macros need that; a failure leaves this helper
  // but not the calling test.
  void row(std::vector<int> ind, std::vector<double> val, char sense, double rhs) {
    ASSERT_EQ(TVKaddconstr(hm, static_cast<int>(ind.size()), ind.data(), val.data(), sense, rhs, nullptr), 0);
  }
  // The sense is always '<'. The linear part may be empty; qrow, qcol and qval must have equal
  // lengths, as only that of qrow is passed on.
  void qconstr(std::vector<int> lind, std::vector<double> lval, std::vector<int> qrow, std::vector<int> qcol,
               std::vector<double> qval, double rhs) {
    ASSERT_EQ(TVKaddqconstr(hm, static_cast<int>(lind.size()), lind.data(), lval.data(), static_cast<int>(qrow.size()),
                            qrow.data(), qcol.data(), qval.data(), '<', rhs, nullptr),
              0);
  }
};

// In user terms:
//   minimise x0 + 20 x5 + 1.5 x3^2 + pwl(x4)
//   0.5 x0 + 3 x1 <= 7
//   x0 + 4 x2 + 0.2 x1^2 + 8 x1 x2 <= 9
//   x6 = 1 -> 2 x0 + 0.1 x1 <= 50
//   x2 = max(x0, x1, 7), x3 = min(x0, x1, 300), x2 = pwl(x1)
//   bounds [0, 1], [0, 2], ..., [0, 6]; x6 binary
TEST_F(CoefStats, RangesOfEveryKind) {
  // Arguments are the count, objective, lower bounds, upper bounds and types. The nonzero
  // objective entries 1 and 20 give [1e+00, 2e+01]; the upper bounds 1 to 6 give the bounds range,
  // so zero entries do not pull a minimum down to 0.
  make(7, {1, 0, 0, 0, 0, 20, 0}, {}, {1, 2, 3, 4, 5, 6, 1}, "CCCCCCB");
  row({0, 1}, {0.5, 3}, '<', 7);
  // One call feeds three groups: 0.2 and 8 go to QMatrix, 1 and 4 to QLMatrix and 9 to QRHS. None
  // of them widens the range of the linear matrix, which stays at 0.5 to 3.
  qconstr({0, 2}, {1, 4}, {1, 1}, {1, 2}, {0.2, 8}, 9);
  const int q3[] = {3};
  const double q15[] = {1.5};
  ASSERT_EQ(TVKaddqpterms(hm, 1, q3, q3, q15), 0);
  // Only the middle points (1, 2) and (3, 4) count, giving x in [1, 3] and obj in [2, 4]. The last
  // point (5, 10) would show as 5e+00 and 1e+01 if end points were included.
  const double ox[] = {0, 1, 3, 5}, oy[] = {0, 2, 4, 10};
  ASSERT_EQ(TVKsetpwlobj(hm, 4, 4, ox, oy), 0);
  const int i01[] = {0, 1};
  const double iv[] = {2, 0.1};
  // The indicator has its own two groups: the right-hand side 50 and the coefficients 0.1 to 2.
  // Neither appears in the matrix or RHS range.
  ASSERT_EQ(TVKaddgenconstrIndicator(hm, nullptr, 6, 1, 2, i01, iv, '<', 50), 0);
  // The constants of MAX and MIN share one group, so 7 here and 300 in the next call become the
  // range [7e+00, 3e+02].
  ASSERT_EQ(TVKaddgenconstrMax(hm, nullptr, 2, 2, i01, 7), 0);
  ASSERT_EQ(TVKaddgenconstrMin(hm, nullptr, 3, 2, i01, 300), 0);
  // With three points there is one middle point, (5, 0.03), so both ends of each PWLCon range are
  // equal.
  const double cx[] = {0, 5, 6}, cy[] = {0, 0.03, 1};
  ASSERT_EQ(TVKaddgenconstrPWL(hm, nullptr, 1, 2, 3, cx, cy), 0);
  update();
  // The quadratic objective is stored at twice the user coefficient.
  EXPECT_EQ(report(),
            "Coefficient statistics:\n"
            "  Matrix range     [5e-01, 3e+00]\n"
            "  QMatrix range    [2e-01, 8e+00]\n"
            "  QLMatrix range   [1e+00, 4e+00]\n"
            "  Objective range  [1e+00, 2e+01]\n"
            "  QObjective range [3e+00, 3e+00]\n"
            "  Bounds range     [1e+00, 6e+00]\n"
            "  RHS range        [7e+00, 7e+00]\n"
            "  QRHS range       [9e+00, 9e+00]\n"
            "  PWLObj x range   [1e+00, 3e+00]\n"
            "  PWLObj obj range [2e+00, 4e+00]\n"
            "  PWLCon x range   [5e+00, 5e+00]\n"
            "  PWLCon y range   [3e-02, 3e-02]\n"
            "  GenCon rhs range [5e+01, 5e+01]\n"
            "  GenCon coe range [1e-01, 2e+00]\n"
            "  GenCon const rng [7e+00, 3e+02]\n");
}

// The mode selects the title: 1 and 3 print the plain one, 2 the one for scaled data, and 0 prints
// nothing. An asynchronous model prints nothing either, yet the call still returns 0, which
// report() checks.
TEST_F(CoefStats, ModesAndAsynchronousModels) {
  make(2, {1, 4}, {}, {10, 10});
  row({0, 1}, {1, 2}, '>', 3);
  update();
  // These four groups are printed for every model, while the quadratic, piecewise-linear and
  // general groups are missing here because the model has no such data.
  const char *block =
      "  Matrix range     [1e+00, 2e+00]\n"
      "  Objective range  [1e+00, 4e+00]\n"
      "  Bounds range     [1e+01, 1e+01]\n"
      "  RHS range        [3e+00, 3e+00]\n";
  EXPECT_EQ(report(1), std::string("Coefficient statistics:\n") + block);
  EXPECT_EQ(report(3), std::string("Coefficient statistics:\n") + block);
  EXPECT_EQ(report(2), std::string("Coefficient statistics after scaling:\n") + block);
  EXPECT_EQ(report(0), "");
  model()->async = 1;
  EXPECT_EQ(report(1), "");
  // The flag is set by hand in the model, so it is put back before the model is freed.
  model()->async = 0;
  // Groups without values read 0; piecewise-linear functions without middle
  // points have no range (the single piece becomes the coefficient 1).
  TVKfreemodel(hm);
  // The fixture must not keep a pointer to the freed model while make() builds the next one.
  hm = nullptr;
  make(1);
  // Two points leave no middle point, so the expected text has no PWLObj lines. The slope (1 - 0)
  // / (1 - 0) = 1 shows up as the objective range instead.
  const double px[] = {0, 1}, py[] = {0, 1};
  ASSERT_EQ(TVKsetpwlobj(hm, 0, 2, px, py), 0);
  update();
  EXPECT_EQ(report(),
            "Coefficient statistics:\n"
            "  Matrix range     [0e+00, 0e+00]\n"
            "  Objective range  [1e+00, 1e+00]\n"
            "  Bounds range     [0e+00, 0e+00]\n"
            "  RHS range        [0e+00, 0e+00]\n");
}

// Each case sets the matrix row, objective, right-hand side and upper bound, and lists the exact
// warnings in order. Cases come in pairs on both sides of a limit, for example 1e8 without and
// 1.1e8 with a warning for matrix coefficients.
TEST_F(CoefStats, LinearWarnings) {
  struct Case {
    std::vector<double> row;
    double obj, rhs, ub;
    Lines warnings;
  };
  const std::string range = "Warning: Model contains large matrix coefficient range";
  const std::string large = "Warning: Model contains large matrix coefficients";
  // A range warning takes the place of the one about large coefficients: 1e-4 and 1e9 are thirteen
  // orders apart and give only the range line, although 1e9 alone is above the coefficient limit.
  const Case cases[] = {
      // log10(1e9 + 1e-10) - log10(1e-3 + 1e-10) is just below 12.
      {{1e-3, 1e9}, 1, 1, 1, {large}},
      {{1e-4, 1e9}, 1, 1, 1, {range}},
      {{1e-6, 1e7}, 1, 1, 1, {range}},
      {{1e-5, 1e7}, 1, 1, 1, {}},  // twelve orders less the 1e-10 shift
      {{1, 1e8}, 1, 1, 1, {}},
      {{1, 1.1e8}, 1, 1, 1, {large}},
      {{1}, 1e9, 1e9, 1e9, {}},
      {{1}, 1.1e9, 1, 1, {"Warning: Model contains large objective coefficients"}},
      {{1}, 1, 1.1e9, 1, {"Warning: Model contains large rhs"}},
      {{1}, 1, 1, 1.1e9, {"Warning: Model contains large bounds"}},
      {{1e-4, 1e9},
       2e9,
       2e9,
       2e9,
       {range, "Warning: Model contains large objective coefficients", "Warning: Model contains large rhs",
        "Warning: Model contains large bounds"}},
  };
  for (const Case &c : cases) {
    TVKfreemodel(hm);
    hm = nullptr;
    int n = static_cast<int>(c.row.size());
    // All variables share one objective coefficient and one upper bound, so these groups have a
    // single value and cannot add a range of their own.
    make(n, std::vector<double>(n, c.obj), {}, std::vector<double>(n, c.ub));
    std::vector<int> ind;
    for (int j = 0; j < n; j++) ind.push_back(j);
    row(ind, c.row, '<', c.rhs);
    update();
    std::string out = report();
    // The whole list is compared, so an additional, missing or reordered warning fails the case
    // too.
    EXPECT_EQ(linesstarting(out, "Warning"), c.warnings) << c.row.back() << " " << c.obj;
    bool hinted = out.find(HINT) != std::string::npos;
    // The hint must appear exactly when there is at least one warning, however many there are.
    EXPECT_EQ(hinted, !c.warnings.empty()) << out;
    if (hinted) {
      // The hint must also be the last text of the report. The subtraction cannot wrap around,
      // since the hint was found and the text is therefore at least as long.
      EXPECT_EQ(out.substr(out.size() - std::string(HINT).size()), HINT);
    }
  }
}

// A nonzero NumericFocus removes the advice to set that parameter but not the warning itself. The
// same model is reported twice, so the parameter is the only difference.
TEST_F(CoefStats, HintOnlyWithoutNumericFocus) {
  make(1, {2e9});
  update();
  EXPECT_NE(report().find(HINT), std::string::npos);
  setint("NumericFocus", 1);
  std::string out = report();
  EXPECT_EQ(linesstarting(out, "Warning"), Lines{"Warning: Model contains large objective coefficients"});
  EXPECT_EQ(out.find(HINT), std::string::npos);
}

TEST_F(CoefStats, QuadraticPiecewiseAndGeneralWarnings) {
  struct Case {
    const char *what;
    // The fixture comes in as a parameter, so the lambdas capture nothing and can use its helpers
    // and the current hm. They return void, which the ASSERT macros inside them require.
    std::function<void(CoefStats *)> build;
    Lines warnings;
  };
  // The range limit is lower for quadratic terms than for the matrix: 1e-6 to 1e5 spans eleven
  // orders and warns, while 1e-5 to 1e7 passes in LinearWarnings. The last case, 1e-4 to 1e5,
  // spans nine orders and stays silent.
  const Case cases[] = {
      {"quadratic range", [](CoefStats *t) { t->qconstr({}, {}, {0, 1}, {0, 1}, {1e-6, 1e5}, 1); },
       {"Warning: Quadratic constraint contains large coefficient range"}},
      {"quadratic coefficients",
       [](CoefStats *t) {
         t->qconstr({}, {}, {0}, {0}, {2e8}, 1);
         // With the coefficient 2e8 above, this makes the range 1 to 2e8, less than nine orders,
         // so the size is reported and not the range.
         t->qconstr({}, {}, {1}, {1}, {1}, 1);
       },
       {"Warning: Quadratic constraints contain large coefficients"}},
      {"linear part range", [](CoefStats *t) { t->qconstr({0, 1}, {1e-7, 1e6}, {0}, {0}, {1}, 1); },
       {"Warning: Quadratic constraint contains large coefficient range on linear part"}},
      {"linear part coefficients", [](CoefStats *t) { t->qconstr({0}, {2e8}, {0}, {0}, {1}, 1); },
       {"Warning: Quadratic constraint contains large coefficients on linear part"}},
      {"quadratic rhs", [](CoefStats *t) { t->qconstr({}, {}, {0}, {0}, {1}, 2e9); },
       {"Warning: Model contains large rhs on quadratic constraints"}},
      {"quadratic objective range",
       [](CoefStats *t) {
         const int r[] = {0, 1};
         // Both squares are doubled in storage, which leaves their ratio of 1e11 unchanged.
         const double v[] = {1e-6, 1e5};
         ASSERT_EQ(TVKaddqpterms(t->hm, 2, r, r, v), 0);
       },
       {"Warning: Model contains large quadratic objective coefficient range"}},
      {"quadratic objective coefficients",
       [](CoefStats *t) {
         const int r[] = {0};
         // Stored doubled as 2e9. A single term has no spread, so only the warning about size can
         // appear.
         const double v[] = {1e9};
         ASSERT_EQ(TVKaddqpterms(t->hm, 1, r, r, v), 0);
       },
       {"Warning: Model contains large quadratic objective coefficients"}},
      {"pwl objective x and y",
       [](CoefStats *t) {
         // The middle point (2e7, 2e7) is large in both coordinates, which gives one combined
         // warning instead of two.
         const double x[] = {0, 2e7, 3e7}, y[] = {0, 2e7, 0};
         ASSERT_EQ(TVKsetpwlobj(t->hm, 0, 3, x, y), 0);
       },
       {"Warning: Model contains large x and y values for middle points of PWL objective"}},
      {"pwl objective x",
       [](CoefStats *t) {
         // The middle y value is 1e7 here and is not reported, so the limit lies at or above 1e7
         // and below the 2e7 used for x. The end point 3e7 plays no part.
         const double x[] = {0, 2e7, 3e7}, y[] = {0, 1e7, 0};
         ASSERT_EQ(TVKsetpwlobj(t->hm, 0, 3, x, y), 0);
       },
       {"Warning: Model contains large x values for middle points of PWL objective"}},
      {"pwl objective y",
       [](CoefStats *t) {
         // The magnitude counts: -2e7 is reported like 2e7.
         const double x[] = {0, 1, 2}, y[] = {0, -2e7, 0};
         ASSERT_EQ(TVKsetpwlobj(t->hm, 0, 3, x, y), 0);
       },
       {"Warning: Model contains large y values for middle points of PWL objective"}},
      {"pwl constraint x and y",
       [](CoefStats *t) {
         const double x[] = {0, 2e7, 3e7}, y[] = {0, 2e7, 0};
         ASSERT_EQ(TVKaddgenconstrPWL(t->hm, nullptr, 0, 1, 3, x, y), 0);
       },
       {"Warning: Model contains large x and y values for middle points of PWL constraints"}},
      {"pwl constraint y",
       [](CoefStats *t) {
         // Four points give two middle points, (1, 3e7) and (2, 0). One large value among them is
         // enough.
         const double x[] = {0, 1, 2, 3}, y[] = {0, 3e7, 0, 0};
         ASSERT_EQ(TVKaddgenconstrPWL(t->hm, nullptr, 0, 1, 4, x, y), 0);
       },
       {"Warning: Model contains large y values for middle points of PWL constraints"}},
      {"indicator rhs",
       [](CoefStats *t) {
         const int i[] = {0};
         const double v[] = {1};
         // Variable 2 is the indicator, which is why the models of this test make it binary. The
         // limit lies in the range of the ordinary right-hand side, but the message is a separate
         // one.
         ASSERT_EQ(TVKaddgenconstrIndicator(t->hm, nullptr, 2, 1, 1, i, v, '<', 2e9), 0);
       },
       {"Warning: Model contains large rhs on indicator constraints"}},
      {"indicator coefficient range",
       [](CoefStats *t) {
         const int i[] = {0, 1};
         const double v[] = {1e-7, 1e6};
         ASSERT_EQ(TVKaddgenconstrIndicator(t->hm, nullptr, 2, 1, 2, i, v, '<', 1), 0);
       },
       {"Warning: Model contains large coefficient range on indicator constraints"}},
      {"max and min constants",
       [](CoefStats *t) {
         const int v[] = {0};
         // MIN is added before MAX, yet the MAX warning is expected first: the order of the report
         // is fixed and does not follow the order of creation. The -2e9 below again counts by
         // magnitude.
         ASSERT_EQ(TVKaddgenconstrMin(t->hm, nullptr, 1, 1, v, 3e9), 0);
         ASSERT_EQ(TVKaddgenconstrMax(t->hm, nullptr, 1, 1, v, -2e9), 0);
       },
       {"Warning: Model contains large constants on general MAX constraints",
        "Warning: Model contains large constants on general MIN constraints"}},
      {"moderate values", [](CoefStats *t) { t->qconstr({0}, {1e5}, {0, 1}, {0, 1}, {1e-4, 1e5}, 1e9); }, {}},
  };
  for (const Case &c : cases) {
    // Every case starts from an empty model, so no warning can come from the data of the case
    // before.
    TVKfreemodel(hm);
    hm = nullptr;
    // Variables 0 and 1 are continuous for the terms, and variable 2 is binary for the indicator
    // cases.
    make(3, {}, {}, {}, "CCB");
    c.build(this);
    update();
    std::string out = report();
    EXPECT_EQ(linesstarting(out, "Warning"), c.warnings) << c.what << "\n" << out;
    EXPECT_EQ(out.find(HINT) != std::string::npos, !c.warnings.empty()) << c.what;
  }
}

// ---- Large bounds -------------------------------------------------------

struct LargeBounds : ReportModel {
  // Points into the presolved model set up by attach(), so a test can change single bounds between
  // two runs. It is null until attach() has been called.
  ProblemData *pre = nullptr;
  void SetUp() override {
    ReportModel::SetUp();
    make(1);
  }
  // Copies the values into memory from the environment's allocator, because the problem data keeps
  // the pointers after attach() has returned and its initializer lists are gone.
  template <class T> T *arr(std::initializer_list<T> values) {
    T *a = envalloc<T>(model()->env, values.size());
    int i = 0;
    for (T v : values) a[i++] = v;
    return a;
  }
  // A presolved model over three variables with the given bounds and the
  // bilinear products x0 x1 and x1 x2.
  void attach(std::initializer_list<double> lb, std::initializer_list<double> ub) {
    Model *p = allocmodel(model()->env, 0, 0);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(newproblemdata(model()->env, &p->pdata), 0);
    pre = p->pdata;
    pre->numvars = 3;
    pre->lb = arr<double>(lb);
    pre->ub = arr<double>(ub);
    pre->numbilinear = 2;
    pre->bilinvar1 = arr<int32_t>({0, 1});
    pre->bilinvar2 = arr<int32_t>({1, 2});
    // Linked last, so the model never points to a presolved model that is only partly filled when
    // an assertion above fails.
    model()->presolved = p;
  }
  std::string run() {
    text.clear();
    EXPECT_EQ(warnlargebounds(model()), 0);
    return take();
  }
};

TEST_F(LargeBounds, ProductTermsWithHugeBounds) {
  EXPECT_EQ(run(), "");  // no presolved model
  // Nothing is reported just below 1e9. The interval of x1 from -5e8 to 5e8 is 1e9 wide and also
  // passes, so each bound is judged alone and not the width.
  attach({0, -5e8, 0}, {1, 5e8, 999999999});
  EXPECT_EQ(run(), "");
  // Raising the bound by 1, from 999999999 to 1e9, is enough: the limit itself already counts as
  // very large.
  pre->ub[2] = 1e9;
  const char *warning =
      "Warning: Model contains variables with very large bounds participating\n"
      "         in product terms.\n";
  const char *tail = "         Consider bounding these variables or reformulating the model.\n\n";
  EXPECT_EQ(run(), std::string(warning) +
                       "         Presolve was not able to compute smaller bounds for these variables.\n" + tail);
  // With presolve off the sentence about presolve goes away, although the presolved model is still
  // attached; the rest of the warning stays.
  setint("Presolve", 0);
  EXPECT_EQ(run(), std::string(warning) + tail);
  // An infinite lower bound counts as well.
  pre->ub[2] = 1;
  // The upper bound of x2 was made small first, so x0 is now the only variable that can cause the
  // warning.
  pre->lb[0] = -1e30;
  EXPECT_EQ(run(), std::string(warning) + tail);
}

// ---- Constraint names ---------------------------------------------------

struct ConstrNames : ReportModel {
  // Room for names that have to be generated. Each call reuses it, so name() copies the result
  // into a string at once.
  char buf[CONSTRNAME_BUF];
  std::string name(int index) {
    const char *n = constrnamebyindex(model(), index, buf);
    // A string must not be built from a null pointer, so null is shown as a marker that the
    // expected lists can hold.
    return n ? n : "<null>";
  }
};

TEST_F(ConstrNames, CombinedIndexSpace) {
  make(4);
  const int ind[] = {0, 1};
  const double val[] = {1, 1};
  ASSERT_EQ(TVKaddconstr(hm, 2, ind, val, '<', 1, "first"), 0);
  ASSERT_EQ(TVKaddconstr(hm, 2, ind, val, '<', 1, nullptr), 0);
  // Used as both row and column index, so each quadratic constraint is simply x0^2 <= 1.
  const int q[] = {0};
  const double qv[] = {1};
  ASSERT_EQ(TVKaddqconstr(hm, 0, nullptr, nullptr, 1, q, q, qv, '<', 1, nullptr), 0);
  ASSERT_EQ(TVKaddqconstr(hm, 0, nullptr, nullptr, 1, q, q, qv, '<', 1, "quad"), 0);
  // The start positions 0, 2, 4 cut the six members into the sets {0, 1}, {1, 2} and {2, 3}.
  const int types[] = {1, 1, 1}, beg[] = {0, 2, 4}, sind[] = {0, 1, 1, 2, 2, 3};
  const double wt[] = {1, 2, 1, 2, 1, 2};
  ASSERT_EQ(TVKaddsos(hm, 3, 6, types, beg, sind, wt), 0);
  ASSERT_EQ(TVKaddgenconstrAbs(hm, "g0", 3, 0), 0);
  ASSERT_EQ(TVKaddgenconstrAbs(hm, nullptr, 2, 0), 0);
  update();
  // The store names unnamed rows itself; general constraints keep no name.
  const Lines expected = {"first", "R1", "QC0", "quad", "SOS0", "SOS1", "SOS2", "g0", "GC1", "<null>"};
  // The order is rows 0 and 1, quadratic 2 and 3, SOS 4 to 6, general 7 and 8; index 9 is past the
  // end and gives null. Generated numbers count within the kind, so index 8 is GC1.
  for (int i = 0; i < static_cast<int>(expected.size()); i++) EXPECT_EQ(name(i), expected[i]) << i;
  EXPECT_EQ(name(-1), "<null>");
  // Missing and empty stored names read as no name.
  char empty[] = "";
  // From here the stored names are changed directly. A linear row without a name is called C0 by
  // the lookup, unlike the R1 that the store gave it when it was added.
  pd()->constrnames[0] = nullptr;
  pd()->constrnames[1] = empty;
  pd()->qconstrnames[1] = nullptr;
  EXPECT_EQ(name(0), "C0");
  EXPECT_EQ(name(1), "C1");
  EXPECT_EQ(name(3), "QC1");
  // The array empty lives on the stack of this test, so no pointer to it may remain in the model
  // when the fixture is taken down.
  pd()->constrnames[0] = pd()->constrnames[1] = nullptr;  // the arena keeps the texts
  // Bilinear constraints follow the quadratic ones, as in the violation
  // measures.
  pd()->numbilinear = 2;
  // Only the count and the names of the bilinear constraints are filled in, which is enough for
  // the name lookup.
  pd()->bilinnames = envalloc<char *>(model()->env, 2);
  pd()->bilinnames[0] = const_cast<char *>("b0");
  pd()->bilinnames[1] = nullptr;
  const Lines shifted = {"QC0", "QC1", "b0", "bilin1", "SOS0", "SOS1", "SOS2", "g0", "GC1", "<null>"};
  // The two rows are skipped, so i = 2 asks for index 4, now b0 instead of SOS0. Everything behind
  // the quadratic constraints has moved up by two, and null is reached at index 11.
  for (int i = 0; i < static_cast<int>(shifted.size()); i++) EXPECT_EQ(name(2 + i), shifted[i]) << i;
  // The count goes back to 0 because no other bilinear data exists for code that would loop over
  // it, such as the teardown.
  pd()->numbilinear = 0;

}

// ---- Violations of a point ----------------------------------------------

struct Violations : ReportModel {
  // Holds the summary of the last run() for expectsummary() and for single checks. Each run passes
  // it in again, so it must be read before the next one.
  ViolationSummary v{};
  // With warn at 0 the call prints the one-line summary, with 1 only the warnings. The point is
  // taken by value, so printviolations gets a buffer that belongs to this call.
  std::string run(std::vector<double> x, int warn = 0) {
    text.clear();
    EXPECT_EQ(printviolations(model(), x.data(), &v, warn), 0);
    return take();
  }
  void row(std::vector<int> ind, std::vector<double> val, char sense, double rhs) {
    ASSERT_EQ(TVKaddconstr(hm, static_cast<int>(ind.size()), ind.data(), val.data(), sense, rhs, nullptr), 0);
  }
  // Doubles are compared exactly, which works because the points were picked so that results such
  // as 0.375 or 2.25 have exact binary forms. An index of -1 means that no violation of that kind
  // exists.
  void expectsummary(double maxvio, double bound, double constr, double integ, double boundsum, double constrsum,
                     double intsum, int boundindex, int constrindex, int intindex) {
    EXPECT_EQ(v.maxvio, maxvio);
    EXPECT_EQ(v.boundvio, bound);
    EXPECT_EQ(v.constrvio, constr);
    EXPECT_EQ(v.intvio, integ);
    EXPECT_EQ(v.boundviosum, boundsum);
    EXPECT_EQ(v.constrviosum, constrsum);
    EXPECT_EQ(v.intviosum, intsum);
    EXPECT_EQ(v.boundvioindex, boundindex);
    EXPECT_EQ(v.constrvioindex, constrindex);
    EXPECT_EQ(v.intvioindex, intindex);
  }
  // Integer x0 in [0, 10], binary x1, semi-continuous x2 in [2, 5],
  // semi-integer x3 in [3, 6], continuous x4 in [0, 10] and x5 >= 0;
  //   x4 + x5 <= 10, SOS1 over x4 and x5, x5 = max(x4, 1).
  void makemip() {
    const char *names[] = {"x0", "x1", "x2", "x3", "x4", "x5"};
    const double lb[] = {0, 0, 2, 3, 0, 0}, ub[] = {10, 1, 5, 6, 10, 1e30};
    ASSERT_EQ(TVKnewmodel(henv, &hm, "mip", 6, nullptr, lb, ub, "IBSNCC", const_cast<char **>(names)), 0);
    TVKenv *me = TVKgetenv(hm);
    // Console output is turned off and the callback set before OutputFlag is turned on, so the log
    // goes to the text of the fixture. The settings are made in the environment of the model, not
    // in henv.
    ASSERT_EQ(TVKsetintparam(me, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(hm, capture, this), 0);
    ASSERT_EQ(TVKsetintparam(me, "OutputFlag", 1), 0);
    row({4, 5}, {1, 1}, '<', 10);
    // The index array serves twice: the SOS uses both members, while the maximum below is given a
    // length of 1 and reads only x4.
    const int type[] = {1}, beg[] = {0}, ind[] = {4, 5};
    const double wt[] = {1, 2};
    ASSERT_EQ(TVKaddsos(hm, 1, 2, type, beg, ind, wt), 0);
    ASSERT_EQ(TVKaddgenconstrMax(hm, nullptr, 5, 1, ind, 1), 0);
    update();
  }
  // The row x4 + x5 holds; x2 is 0.5 off zero and below its lower bound
  // 2 (0.5 counts); x0 and x3 are 0.25 and 0.375 from an integer; the SOS
  // has the second largest member 3; max(3, 1) misses x5 = 4 by 1.
  const std::vector<double> mippoint = {2.25, 1, 0.5, 4.625, 3, 4};
};

TEST_F(Violations, LinearRowsAndBounds) {
  make(3, {}, {0, 0, -1}, {5, 10, 1});
  row({0, 1}, {1, 1}, '<', 4);
  row({0, 2}, {1, -1}, '>', 1);
  row({1, 2}, {1, 1}, '=', 2);
  update();
  // Rows: 5 <= 4 by 1, 3 - 2 >= 1 holds, 4 = 2 by 2; x2 = 2 above 1.
  EXPECT_EQ(run({3, 2, 2}), "Violations: const 2.0000e+00, bound 1.0000e+00, int 0.0000e+00\n");
  // Sums add up each violation, so the rows give 1 + 2 = 3 while the maximum is 2. The index 2
  // stands for the variable x2 in one place and for the third row in the other.
  expectsummary(2, 1, 2, 0, 1, 3, 0, 2, 2, -1);
  // A '>' row 2 below its right-hand side; bounds hold.
  EXPECT_EQ(run({0, 1, 1}), "Violations: const 2.0000e+00, bound 0.0000e+00, int 0.0000e+00\n");
  expectsummary(2, 0, 2, 0, 0, 2, 0, -1, 1, -1);
  // A feasible point has no index anywhere.
  EXPECT_EQ(run({2, 1, 1}), "Violations: const 0.0000e+00, bound 0.0000e+00, int 0.0000e+00\n");
  expectsummary(0, 0, 0, 0, 0, 0, 0, -1, -1, -1);
  // The summary is optional.
  text.clear();
  std::vector<double> x = {3, 2, 2};
  // Called directly, because run() always passes a summary.
  EXPECT_EQ(printviolations(model(), x.data(), nullptr, 0), 0);
  EXPECT_EQ(take(), "Violations: const 2.0000e+00, bound 1.0000e+00, int 0.0000e+00\n");
}

TEST_F(Violations, QuadraticConstraintsShowTheirOwnMaximum) {
  make(2, {}, {}, {10, 10});
  row({0}, {1}, '<', 1);
  const int q[] = {0, 1};
  const double qv[] = {1, 1};
  ASSERT_EQ(TVKaddqconstr(hm, 0, nullptr, nullptr, 2, q, q, qv, '<', 4, nullptr), 0);
  update();
  // 1.5^2 + 2^2 = 6.25 exceeds 4 by 2.25; the row by 0.5.
  EXPECT_EQ(run({1.5, 2}), "Violations: const 2.2500e+00 (qconstr = 2.2500e+00), bound 0.0000e+00, int 0.0000e+00\n");
  // The constraint sum is 0.5: it holds the row only, while the maximum 2.25 and its index 1 come
  // from the quadratic constraint, which follows row 0 in the combined index.
  expectsummary(2.25, 0, 2.25, 0, 0, 0.5, 0, -1, 1, -1);
  // 1.5^2 + 1^2 = 3.25 stays below 4, so the quadratic part is printed as 0 and the row with 0.5
  // becomes the worst again.
  EXPECT_EQ(run({1.5, 1}), "Violations: const 5.0000e-01 (qconstr = 0.0000e+00), bound 0.0000e+00, int 0.0000e+00\n");
  EXPECT_EQ(v.constrvioindex, 0);
}

TEST_F(Violations, IntegralitySemiVariablesSosAndGeneralConstraints) {
  makemip();
  EXPECT_EQ(run(mippoint),
            "Violations: const 3.0000e+00, bound 5.0000e-01, int 3.7500e-01, sos 3.0000e+00, genconstr 1.0000e+00\n");
  // The SOS comes after the row in the constraint index space; its
  // violation is not part of the row sum.
  expectsummary(3, 0.5, 3, 0.375, 0.5, 0, 0.625, 2, 1, 3);
  // Without the SOS the general constraint is the worst.
  std::vector<double> x = mippoint;
  // With x4 at 0 the SOS has one nonzero member and holds. max(0, 1) = 1 misses x5 = 1.5 by 0.5,
  // and the general constraint has index 2, after the row and the SOS.
  x[4] = 0;
  x[5] = 1.5;
  EXPECT_EQ(run(x),
            "Violations: const 5.0000e-01, bound 5.0000e-01, int 3.7500e-01, sos 0.0000e+00, genconstr 5.0000e-01\n");
  EXPECT_EQ(v.constrvioindex, 2);
  // A semi-variable at zero and a semi-integer above its bound count only
  // up to their magnitude.
  x = {0, 0, 0, 0.25, 0, 1};
  // x3 = 0.25 lies between zero and its lower bound 3. Zero is closer, so it counts 0.25 as a
  // bound violation and not 2.75; the distance to the nearest integer is 0.25 too.
  EXPECT_EQ(run(x),
            "Violations: const 0.0000e+00, bound 2.5000e-01, int 2.5000e-01, sos 0.0000e+00, genconstr 0.0000e+00\n");
  EXPECT_EQ(v.boundvioindex, 3);
}

// The hint for a large violation for which the model data shows no likely cause.
const char *const NOCAUSE = "         (model may be infeasible or unbounded - try turning presolve off)\n";

TEST_F(Violations, WarningsAndHint) {
  makemip();
  // The SOS and general constraint violations have lines of their own but also enter the first
  // one, whose maximum of 3 comes from the SOS.
  EXPECT_EQ(run(mippoint, 1),
            std::string("Warning: max constraint violation (3.0000e+00) exceeds tolerance\n"
                        "Warning: max bound violation (5.0000e-01) exceeds tolerance\n"
                        "Warning: max integrality violation (3.7500e-01) exceeds tolerance\n"
                        "Warning: max SOS violation (3.0000e+00) exceeds tolerance\n"
                        "Warning: max general constraint violation (1.0000e+00) exceeds tolerance\n") +
                NOCAUSE);
  expectsummary(3, 0.5, 3, 0.375, 0.5, 0, 0.625, 2, 1, 3);
  // Tolerances decide each warning; the hint needs a thousand times more.
  setdbl("FeasibilityTol", 0.01);
  setdbl("IntFeasTol", 0.1);
  std::vector<double> x = {2.0625, 1, 2, 3, 0, 1.005};
  // Everything stays within the tolerances: x0 is 0.0625 from an integer with 0.1 allowed, and x5
  // = 1.005 misses the maximum 1 by 0.005 with 0.01 allowed.
  EXPECT_EQ(run(x, 1), "");
  x[5] = 1.5;  // max(0, 1) misses 1.5 by 0.5
  // 0.5 exceeds 0.01, so both lines appear, but it is below 1000 * 0.01 = 10 and the hint is left
  // out.
  EXPECT_EQ(run(x, 1),
            "Warning: max constraint violation (5.0000e-01) exceeds tolerance\n"
            "Warning: max general constraint violation (5.0000e-01) exceeds tolerance\n");
  setint("Presolve", 0);
  setdbl("FeasibilityTol", 1e-6);
  // The violation of 3 is now far above the limit for the hint, so its absence is due to presolve
  // being off. The search text is the start shared by all the hints in parentheses.
  EXPECT_EQ(run(mippoint, 1).find("         ("), std::string::npos);
  model()->async = 1;
  setint("Presolve", 1);
  // Presolve is on again, so this time the asynchronous flag alone keeps the hint away.
  EXPECT_EQ(run(mippoint, 1).find("         ("), std::string::npos);
  model()->async = 0;
}

TEST_F(Violations, HintNamesTheLikelyCause) {
  struct Case {
    double a0, a1, ub, rhs;
    const char *hint;
  };
  // Each of the first four cases makes one kind of data large and names it. In the second, 1e7 is
  // not large enough by itself, but 1e7 and 1e-3 are ten orders apart.
  const Case cases[] = {
      {2e7, 1, 1, -1, "         (possibly due to large matrix coefficients)\n"},
      {1e7, 1e-3, 1, -1, "         (possibly due to large matrix coefficient range)\n"},
      {1, 1, 2e7, -1, "         (possibly due to large variable bounds)\n"},
      {1, 1, 1, -2e7, "         (possibly due to large right hand sides)\n"},
      {1, 1, 1, -1, NOCAUSE},
      {1, 1, 1, -5e-4, ""},  // below a thousand times FeasibilityTol
  };
  for (const Case &c : cases) {
    TVKfreemodel(hm);
    hm = nullptr;
    make(2, {}, {}, {c.ub, c.ub});
    row({0, 1}, {c.a0, c.a1}, '<', c.rhs);
    update();
    char warning[96];
    std::snprintf(warning, sizeof warning, "Warning: max constraint violation (%.4e) exceeds tolerance\n", -c.rhs);
    // At the point (0, 0) the row has the value 0, so with a negative right-hand side the
    // violation is exactly -rhs, whatever the coefficients and bounds are.
    EXPECT_EQ(run({0, 0}, 1), std::string(warning) + c.hint) << c.a0 << " " << c.ub << " " << c.rhs;
  }
}

// The same violation of 0.01 is printed twice, first with the hint and then without it, once the
// model has a quadratic constraint. That constraint, x1^2 <= 1, holds at the point, so its
// presence alone raises the limit.
TEST_F(Violations, QuadraticModelsNeedLargerViolationsForTheHint) {
  make(2, {}, {}, {10, 10});
  row({0}, {1}, '<', -0.01);
  update();
  const char *warning = "Warning: max constraint violation (1.0000e-02) exceeds tolerance\n";
  EXPECT_EQ(run({0, 0}, 1), std::string(warning) + NOCAUSE);
  const int q[] = {1};
  const double qv[] = {1};
  ASSERT_EQ(TVKaddqconstr(hm, 0, nullptr, nullptr, 1, q, q, qv, '<', 1, nullptr), 0);
  update();
  EXPECT_EQ(run({0, 0}, 1), warning);
}

TEST_F(Violations, IntegerMagnitudeAndFunctionConstraints) {
  make(3, {}, {}, {}, "ICC");
  update();
  EXPECT_EQ(run({3e9, 0, 0}, 1), "Warning: max integer variable value (3.0000e+09) is larger than 2000000000\n");
  // The limit is exclusive: exactly 2000000000 gives no warning.
  EXPECT_EQ(run({2e9, 0, 0}, 1), "");
  // The point (1, 7) lies 4 / sqrt(5) from the line y = 2 x + 1.
  const double poly[] = {2, 1};
  // The coefficients start with the highest power, so 2, 1 means x2 = 2 x1 + 1. At x1 = 1 the line
  // gives 3 and the point has 7; the difference 4 divided by sqrt(1 + 2^2) is 1.7889.
  ASSERT_EQ(TVKaddgenconstrPoly(hm, nullptr, 1, 2, 2, poly, nullptr), 0);
  update();
  const char *warning =
      "Warning: max general constraint violation (1.7889e+00) exceeds tolerance\n"
      "  Piecewise linearization of function constraints often causes big violation.\n";
  // A function constraint as the worst one replaces the hint.
  EXPECT_EQ(run({0, 1, 7}, 1),
            std::string("Warning: max constraint violation (1.7889e+00) exceeds tolerance\n") + warning +
                "  Try to adjust the settings of the related parameters, such as FuncPieces.\n");
  // With presolve off the advice changes from the settings for the pieces to turning presolve on.
  setint("Presolve", 0);
  EXPECT_EQ(run({0, 1, 7}, 1),
            std::string("Warning: max constraint violation (1.7889e+00) exceeds tolerance\n") + warning +
                "  Try turning presolve on to tighten the bounds of the functional variables.\n");
  EXPECT_EQ(run({0, 1, 7}),
            "Violations: const 1.7889e+00, bound 0.0000e+00, int 0.0000e+00, genconstr 1.7889e+00\n");
  EXPECT_EQ(v.constrvioindex, 0);
}

// ---- TVKprintquality ----------------------------------------------------

struct PrintQuality : ReportModel {
  // run() returns the text, so the return code is kept here for the test to check afterwards.
  int rc = 0;
  std::string run() {
    text.clear();
    rc = TVKprintquality(hm);
    return take();
  }
};

// A continuous model without a solution prints the note and also fails with an error code and
// message. The MIP in the next test prints the same text but returns 0.
TEST_F(PrintQuality, ModelWithoutSolution) {
  make(2);
  update();
  EXPECT_EQ(run(), "Solution quality statistics for model 'report' :\nNo solution information available.\n");
  EXPECT_EQ(rc, TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_STRNE(TVKgetmerrormsg(hm), "");
  // An empty name changes the wording of the title and leaves no empty quotes behind.
  ASSERT_EQ(TVKsetstrattr(hm, "ModelName", ""), 0);
  update();
  EXPECT_EQ(run(), "Solution quality statistics for unnamed model:\nNo solution information available.\n");
  EXPECT_EQ(TVKprintquality(nullptr), TVK_ERROR_NULL_ARGUMENT);
}

TEST_F(PrintQuality, MipWithoutSolutions) {
  make(2, {}, {}, {}, "IC");
  update();
  EXPECT_EQ(run(), "Solution quality statistics for model 'report' :\nNo solution information available.\n");
  EXPECT_EQ(rc, 0);
}

// A continuous solution whose measures are in the model's quality record.
struct LpPrintQuality : PrintQuality {
  // Refers to the quality record of the model itself, so a test can change single measures before
  // run().
  SolQuality *q = nullptr;
  void SetUp() override {
    PrintQuality::SetUp();
    const char *names[] = {"x0", "x1", "x2"};
    ASSERT_EQ(TVKnewmodel(henv, &hm, "lp", 3, nullptr, nullptr, nullptr, nullptr, const_cast<char **>(names)), 0);
    TVKenv *me = TVKgetenv(hm);
    ASSERT_EQ(TVKsetintparam(me, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKsetlogcallbackfunc(hm, capture, this), 0);
    ASSERT_EQ(TVKsetintparam(me, "OutputFlag", 1), 0);
    const int ind[] = {0, 1, 2};
    const double val[] = {1, 1, 1};
    ASSERT_EQ(TVKaddconstr(hm, 3, ind, val, '<', 4, "cap"), 0);
    ASSERT_EQ(TVKaddconstr(hm, 3, ind, val, '>', 1, "floor"), 0);
    // The names and rows must be in the model before the solution state is written into it by hand
    // below; no optimisation is run.
    update();
    Model *m = model();
    m->status = 2;
    m->lpwork = envzalloc<LpWork>(m->env, 1);
    m->lpwork->flags = LPW_BASIS | LPW_PRIMAL | LPW_DUAL;
    q = m->solquality;
    // The figures that get printed all differ from one another, so a mix-up of scaled and unscaled
    // values would show in the text. The indices 2 and 1 lead to the names x2 and floor.
    q->level = 2;
    q->maxvio = 0.5;
    q->boundvio = 0.25;
    q->boundsvio = 0.125;
    q->boundvioindex = 2;
    q->constrvio = 0.5;
    q->constrsvio = 0.75;
    q->constrvioindex = 1;
    q->dualvio = 1e-3;
    q->dualsvio = 2e-3;
    q->complvio = 1e-7;
  }
};

TEST_F(LpPrintQuality, WorstVariableAndConstraintNames) {
  EXPECT_EQ(run(),
            "Solution quality statistics for model 'lp' :\n"
            "  Maximum violation (unscaled/scaled):\n"
            "    Bound           : 2.50000000e-01 / 1.25000000e-01 (x2)\n"
            "    Constraint      : 5.00000000e-01 / 7.50000000e-01 (floor)\n"
            "    Dual            : 1.00000000e-03 / 2.00000000e-03\n"
            "    Complementarity : 1.00000000e-07\n");
  EXPECT_EQ(rc, 0);
  EXPECT_STREQ(TVKgetmerrormsg(hm), "");
}

TEST_F(LpPrintQuality, NoViolationNoNameAndNoDualSide) {
  // The indices and the scaled values stay set. An unscaled violation of 0 is enough to drop the
  // name, so no stale index is shown.
  q->boundvio = 0;
  q->constrvio = 0;
  // The negative value removes the complementarity line as well, although complvio still holds
  // 1e-7.
  q->dualvio = -1;  // the dual side was not measured
  EXPECT_EQ(run(),
            "Solution quality statistics for model 'lp' :\n"
            "  Maximum violation (unscaled/scaled):\n"
            "    Bound           : 0.00000000e+00 / 1.25000000e-01\n"
            "    Constraint      : 0.00000000e+00 / 7.50000000e-01\n");
  EXPECT_EQ(rc, 0);
}

// A MIP incumbent, measured through the violation summary.
struct MipPrintQuality : Violations {
  // Puts an incumbent in place by hand. The MIP result has to exist before its fields are filled,
  // and the attributes are bound last, when the count and the point are there.
  void SetUp() override {
    Violations::SetUp();
    makemip();
    Model *m = model();
    m->status = 2;
    ASSERT_EQ(newmipresult(m), 0);
    m->mipresult->solcount = 1;
    m->mipresult->x = envalloc<double>(m->env, mippoint.size());
    for (size_t j = 0; j < mippoint.size(); j++) m->mipresult->x[j] = mippoint[j];
    bindmipresultattrs(m);
  }
  // The incumbent was changed: its measures are taken anew, as after a new
  // optimisation.
  void changed() {
    // The old results are released from the attributes before the changed incumbent is bound
    // again; a test calls this after each change to x and before print().
    resetresultattrs(model());
    bindmipresultattrs(model());
  }
  std::string print(int expected = 0) {
    text.clear();
    EXPECT_EQ(TVKprintquality(hm), expected);
    return take();
  }
};

TEST_F(MipPrintQuality, WorstVariableAndConstraintNames) {
  EXPECT_EQ(print(),
            "Solution quality statistics for model 'mip' :\n"
            "  Maximum violation:\n"
            "    Bound       : 5.00000000e-01 (x2)\n"
            "    Constraint  : 3.00000000e+00 (SOS0)\n"
            "    Integrality : 3.75000000e-01 (x3)\n");
  // Only x5 = max(x4, 1) is violated, by 1; then the incumbent is feasible
  // and nothing is named.
  double *x = model()->mipresult->x;
  // x2 and x3 sit on their lower bounds 2 and 3 and the rest is 0, so bounds, row, SOS and
  // integrality hold. max(0, 1) = 1 against x5 = 0 leaves the violation of 1.
  for (int j = 0; j < 6; j++) x[j] = j == 2 ? 2 : j == 3 ? 3 : 0;
  changed();
  const char *head = "Solution quality statistics for model 'mip' :\n  Maximum violation:\n";
  EXPECT_EQ(print(), std::string(head) +
                         "    Bound       : 0.00000000e+00\n"
                         "    Constraint  : 1.00000000e+00 (GC0)\n"
                         "    Integrality : 0.00000000e+00\n");
  // x5 now equals max(0, 1), and as the only nonzero member it keeps the SOS satisfied.
  x[5] = 1;
  changed();
  EXPECT_EQ(print(), std::string(head) +
                         "    Bound       : 0.00000000e+00\n"
                         "    Constraint  : 0.00000000e+00\n"
                         "    Integrality : 0.00000000e+00\n");
}

TEST_F(MipPrintQuality, NoIncumbentYet) {
  // The point is still stored, so the count of solutions decides whether there is anything to
  // report. The call returns 0, the default that print() expects.
  model()->mipresult->solcount = 0;
  EXPECT_EQ(print(), "Solution quality statistics for model 'mip' :\nNo solution information available.\n");
}

}  // namespace
