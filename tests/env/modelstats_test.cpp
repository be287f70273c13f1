// The "Model has ..." lines and the variable-type lines of models of
// several shapes, and the type-code routines with the extra SIGNPOW name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "env/modelstats.h"
#include "model/gcget.h"
#include "nonlinear/nlexpr.h"
#include "reportfixture.h"

using namespace tvk;

namespace {

// Both helpers empty the collected text first, so a test sees the lines of one report and nothing
// that building the model may have printed.
struct ModelStats : ReportModel {
  std::string stats() {
    text.clear();
    EXPECT_EQ(printmodelstats(model()), 0);
    return take();
  }
  std::string vartypes() {
    text.clear();
    printvartypes(model());
    return take();
  }
};

TEST_F(ModelStats, LinearObjectiveCountsCoefficientsAbove1e13) {
  // The test is strict and on the absolute value: 1, 1.1e-13 and -2 count, while 0, 1e-13 and
  // -1e-13 do not.
  make(6, {1, 0, 1e-13, 1.1e-13, -2, -1e-13});
  EXPECT_EQ(stats(), "Model has 3 linear objective coefficients\n");
  EXPECT_EQ(vartypes(), "Variable types: 6 continuous, 0 integer (0 binary)\n");
}

TEST_F(ModelStats, AllZeroObjectiveAndEmptyModel) {
  make(2);
  EXPECT_EQ(stats(), "Model has 0 linear objective coefficients\n");
  TVKfreemodel(hm);
  // The handle is cleared right after the free so that the dead model cannot be used or freed
  // through it.
  hm = nullptr;
  make(0);
  EXPECT_EQ(stats(), "Model has 0 linear objective coefficients\n");
  EXPECT_EQ(vartypes(), "Variable types: 0 continuous, 0 integer (0 binary)\n");
}

TEST_F(ModelStats, ObjectiveConstantAsTheAttributeReportsIt) {
  struct Case {
    int sense;
    double objcon;
    const char *line;
  };
  // The constant appears with the user's sign, also when maximising, and only if its absolute
  // value is above 1e-13. Large values such as 3000000000 are written out in digits, without an
  // exponent.
  const Case cases[] = {
      {-1, 5, "Model has 1 linear objective coefficients and an objective constant of 5\n"},
      {1, -0.1, "Model has 1 linear objective coefficients and an objective constant of -0.1\n"},
      {1, 3e9, "Model has 1 linear objective coefficients and an objective constant of 3000000000\n"},
      {1, 1e-13, "Model has 1 linear objective coefficients\n"},
      {1, 1.5e-13, "Model has 1 linear objective coefficients and an objective constant of 1.5e-13\n"},
  };
  for (const Case &c : cases) {
    TVKfreemodel(hm);
    hm = nullptr;
    // Each case gets a fresh model, so no sense or constant carries over. Of the coefficients 0
    // and 4 one counts, and the wording stays plural even for 1.
    make(2, {0, 4});
    ASSERT_EQ(TVKsetintattr(hm, "ModelSense", c.sense), 0);
    ASSERT_EQ(TVKsetdblattr(hm, "ObjCon", c.objcon), 0);
    update();
    EXPECT_EQ(stats(), c.line) << c.objcon;
  }
}

TEST_F(ModelStats, VariableTypesOfAMip) {
  make(7, {}, {}, {}, "BBICSNI");
  update();
  // A semi-integer variable is in neither total of the first line.
  EXPECT_EQ(vartypes(),
            "Variable types: 1 continuous, 4 integer (2 binary)\n"
            "Semi-Variable types: 1 continuous, 1 integer\n");
  TVKfreemodel(hm);
  hm = nullptr;
  make(3, {}, {}, {}, "CCI");
  // Without semi-variables the second line is left out.
  EXPECT_EQ(vartypes(), "Variable types: 2 continuous, 1 integer (0 binary)\n");
}

TEST_F(ModelStats, QuadraticObjectiveAndConstraints) {
  make(3, {1, 1, 1});
  const int r1[] = {0}, c1[] = {0};
  const double q1[] = {2};
  // One square of x0 for now; the report distinguishes the singular "term" from the plural, so
  // both counts are tried in turn.
  ASSERT_EQ(TVKaddqpterms(hm, 1, r1, c1, q1), 0);
  const int li[] = {0}, qr[] = {1}, qc[] = {2};
  const double lv[] = {1}, qv[] = {1};
  ASSERT_EQ(TVKaddqconstr(hm, 1, li, lv, 1, qr, qc, qv, '<', 4, "q0"), 0);
  update();
  EXPECT_EQ(stats(),
            "Model has 3 linear objective coefficients\n"
            "Model has 1 quadratic objective term\n"
            "Model has 1 quadratic constraint\n");
  // Adds the products x1 x2 and x0 x1, which meet no existing term, so the count goes from 1 to 3.
  const int r2[] = {1, 0}, c2[] = {2, 1};
  const double q2[] = {1, 1};
  ASSERT_EQ(TVKaddqpterms(hm, 2, r2, c2, q2), 0);
  // The same index array serves as row and column, which makes the term x1 squared, in a
  // constraint with no linear part.
  ASSERT_EQ(TVKaddqconstr(hm, 0, nullptr, nullptr, 1, qr, qr, qv, '<', 1, "q1"), 0);
  update();
  EXPECT_EQ(stats(),
            "Model has 3 linear objective coefficients\n"
            "Model has 3 quadratic objective terms\n"
            "Model has 2 quadratic constraints\n");
  // The auxiliary model of the QCP dual computation keeps its proximal
  // terms out of the report.
  pd()->scaleword = PDKIND_QCPDUAL;
  // The three quadratic terms are still stored; only their line is missing, and the quadratic
  // constraints are still reported.
  EXPECT_EQ(stats(), "Model has 3 linear objective coefficients\nModel has 2 quadratic constraints\n");
  // With a count of 1 the line is printed even for this kind of model, so the kind alone does not
  // suppress it.
  pd()->numqnz = 1;
  EXPECT_EQ(stats(),
            "Model has 3 linear objective coefficients\nModel has 1 quadratic objective term\n"
            "Model has 2 quadratic constraints\n");
  // The count is set back to match the terms that are really stored before the model is torn down.
  pd()->numqnz = 3;
}

TEST_F(ModelStats, SosAndPiecewiseLinearObjectives) {
  make(4);
  // The offsets 0 and 2 split the five members into the sets {0, 1} and {1, 2, 3}; the weights
  // start again at 1 in the second set.
  const int types[] = {1, 2}, beg[] = {0, 2}, ind[] = {0, 1, 1, 2, 3};
  const double wt[] = {1, 2, 1, 2, 3};
  ASSERT_EQ(TVKaddsos(hm, 2, 5, types, beg, ind, wt), 0);
  const double px[] = {0, 1, 2}, py[] = {0, 1, 3};
  // The points (0, 0), (1, 1) and (2, 3) become the objective of variable 3. Such a term does not
  // add to the linear coefficients, which stay at 0.
  ASSERT_EQ(TVKsetpwlobj(hm, 3, 3, px, py), 0);
  update();
  EXPECT_EQ(stats(),
            "Model has 0 linear objective coefficients\n"
            "Model has 2 SOS constraints\n"
            "Model has 1 piecewise-linear objective term\n");
  ASSERT_EQ(TVKsetpwlobj(hm, 0, 3, px, py), 0);
  // Only the first entry of ind is read here, so set 0 is deleted and one remains.
  ASSERT_EQ(TVKdelsos(hm, 1, ind), 0);
  update();
  EXPECT_EQ(stats(),
            "Model has 0 linear objective coefficients\n"
            "Model has 1 SOS constraint\n"
            "Model has 2 piecewise-linear objective terms\n");
}

struct GenConstrStats : ModelStats {
  void SetUp() override {
    ModelStats::SetUp();
    // All ten variables range from 0.5 to 2, which keeps the arguments of function constraints
    // such as LOG positive.
    make(10, {}, std::vector<double>(10, 0.5), std::vector<double>(10, 2.0));
  }
  const int v12[2] = {1, 2};
  void addmax() { ASSERT_EQ(TVKaddgenconstrMax(hm, nullptr, 0, 2, v12, 0), 0); }
  void addmin() { ASSERT_EQ(TVKaddgenconstrMin(hm, nullptr, 0, 2, v12, 0), 0); }
  void addabs() { ASSERT_EQ(TVKaddgenconstrAbs(hm, nullptr, 0, 1), 0); }
  void addand() { ASSERT_EQ(TVKaddgenconstrAnd(hm, nullptr, 0, 2, v12), 0); }
  void addor() { ASSERT_EQ(TVKaddgenconstrOr(hm, nullptr, 0, 2, v12), 0); }
  void addnorm() { ASSERT_EQ(TVKaddgenconstrNorm(hm, nullptr, 0, 2, v12, 1), 0); }
  void addindicator() {
    const double val[] = {1, 1};
    ASSERT_EQ(TVKaddgenconstrIndicator(hm, nullptr, 3, 1, 2, v12, val, '<', 1), 0);
  }
  void addpwl() {
    const double px[] = {0, 1, 2}, py[] = {0, 1, 0};
    ASSERT_EQ(TVKaddgenconstrPWL(hm, nullptr, 1, 2, 3, px, py), 0);
  }
  // x0 = sin(x1) * x2: two nonlinear terms.
  void addnl() {
    // The tree is given by parent positions: the product is the root with parent -1, the sine and
    // x2 hang under it, and x1 hangs under the sine. The data entries matter for the variables
    // only, where they hold the index. The product and the sine are the two terms counted.
    const int op[] = {OP_MULTIPLY, OP_SIN, OP_VARIABLE, OP_VARIABLE}, parent[] = {-1, 0, 1, 0};
    const double data[] = {0, 0, 1, 2};
    ASSERT_EQ(TVKaddgenconstrNL(hm, nullptr, 0, 4, op, data, parent), 0);
  }
};

// Six constraints but only five types: the line break depends on the number of types listed, not
// on the number of constraints.
TEST_F(GenConstrStats, FiveTypesFitOnOneLine) {
  addmax();
  addmax();
  addmin();
  addabs();
  addand();
  addpwl();
  update();
  EXPECT_EQ(stats(),
            "Model has 0 linear objective coefficients\n"
            "Model has 6 simple general constraints\n"
            "  2 MAX, 1 MIN, 1 ABS, 1 AND, 1 PWL\n");
}

TEST_F(GenConstrStats, SixthTypeStartsANewLine) {
  addmax();
  addmin();
  addabs();
  addand();
  addor();
  addnorm();
  // The second indicator raises the count of its type and the total to 8, but adds no entry to the
  // list. The first list line ends in a comma because another follows.
  addindicator();
  addindicator();
  update();
  EXPECT_EQ(stats(),
            "Model has 0 linear objective coefficients\n"
            "Model has 8 simple general constraints\n"
            "  1 MAX, 1 MIN, 1 ABS, 1 AND, 1 OR,\n"
            "  1 NORM, 2 INDICATOR\n");
}

TEST_F(GenConstrStats, SingleSimpleConstraint) {
  addor();
  update();
  EXPECT_EQ(stats(), "Model has 0 linear objective coefficients\nModel has 1 simple general constraint\n  1 OR\n");
}

TEST_F(GenConstrStats, FunctionConstraintsByTreatment) {
  // With the parameter at 0, constraints without an option of their own are approximated by PWL.
  setint("FuncNonlinear", 0);
  const double poly[] = {1, 0, 2};
  ASSERT_EQ(TVKaddgenconstrPoly(hm, nullptr, 1, 2, 3, poly, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrExp(hm, nullptr, 1, 3, nullptr), 0);
  // An option given with the constraint outranks the parameter, so this one stays with PWL in both
  // reports, and the LOG and SIN constraints below stay nonlinear.
  ASSERT_EQ(TVKaddgenconstrExp(hm, nullptr, 4, 5, "FuncNonlinear=0"), 0);
  ASSERT_EQ(TVKaddgenconstrLog(hm, nullptr, 4, 6, "FuncNonlinear=1"), 0);
  ASSERT_EQ(TVKaddgenconstrLogistic(hm, nullptr, 4, 7, nullptr), 0);
  ASSERT_EQ(TVKaddgenconstrSin(hm, nullptr, 4, 8, "FuncNonlinear=1"), 0);
  addmax();
  update();
  // The approximated ones are POLY, two EXP and LOGISTIC, four in all. Simple constraints such as
  // MAX are not touched by this choice.
  EXPECT_EQ(stats(),
            "Model has 0 linear objective coefficients\n"
            "Model has 1 simple general constraint\n"
            "  1 MAX\n"
            "Model has 4 function constraints approximated by PWL\n"
            "  1 POLY, 2 EXP, 1 LOGISTIC\n"
            "Model has 2 function constraints treated as nonlinear\n"
            "  1 LOG, 1 SIN\n");
  // With the parameter (its default) every function constraint of default
  // treatment is nonlinear.
  setint("FuncNonlinear", 1);
  // Only the EXP constraint with its own 0 is still approximated; the other five are nonlinear.
  // The list follows the type codes and not the order of adding, since SIN was added after
  // LOGISTIC but is printed before it.
  EXPECT_EQ(stats(),
            "Model has 0 linear objective coefficients\n"
            "Model has 1 simple general constraint\n"
            "  1 MAX\n"
            "Model has 1 function constraint approximated by PWL\n"
            "  1 EXP\n"
            "Model has 5 function constraints treated as nonlinear\n"
            "  1 POLY, 1 EXP, 1 LOG, 1 SIN, 1 LOGISTIC\n");
}

// With no simple or function constraints their headings are left out. The terms are summed over
// all constraints, 2 for one and 4 for two, and no list of types follows.
TEST_F(GenConstrStats, GeneralNonlinearConstraintsOnly) {
  addnl();
  update();
  EXPECT_EQ(stats(),
            "Model has 0 linear objective coefficients\n"
            "Model has 1 general nonlinear constraint (2 nonlinear terms)\n");
  addnl();
  update();
  EXPECT_EQ(stats(),
            "Model has 0 linear objective coefficients\n"
            "Model has 2 general nonlinear constraints (4 nonlinear terms)\n");
}

TEST(GenConstrTypeCodes, ExtraSignpowName) {
  EXPECT_EQ(isgennltype(6), 1);
  // The neighbours of 6, both ends of the code range and the extra code 19 must all be refused.
  for (int t : {0, 5, 7, 9, 18, 19}) EXPECT_EQ(isgennltype(t), 0) << t;
  EXPECT_EQ(genconstrtypecodeext("SIGNPOW"), 19);
  // The name has to match exactly: lower case, a trailing blank, an empty name and null all give
  // -1, and so does MAX, which is not the extra name. The cast gives the list a single element
  // type, which a bare nullptr would prevent.
  for (const char *name : {"signpow", "SIGNPOW ", "MAX", "", static_cast<const char *>(nullptr)})
    EXPECT_EQ(genconstrtypecodeext(name), -1) << (name ? name : "null");
  EXPECT_STREQ(genconstrtypenameext(19), "SIGNPOW");
  EXPECT_STREQ(genconstrtypenameext(0), "MAX");
  EXPECT_STREQ(genconstrtypenameext(6), "NL");
  EXPECT_STREQ(genconstrtypenameext(18), "LOGISTIC");
  // Codes just outside 0 to 19 give a null pointer, so callers must check before they print the
  // name.
  EXPECT_EQ(genconstrtypenameext(20), nullptr);
  EXPECT_EQ(genconstrtypenameext(-1), nullptr);
  // The name-to-code lookup falls back on the extra name.
  EXPECT_EQ(genconstrtypefromname("SIGNPOW"), 19);
  // SIGNPOW contains POW but has its own code, so the lookup must compare whole names.
  EXPECT_EQ(genconstrtypefromname("POW"), 14);
  EXPECT_EQ(genconstrtypefromname("Signpow"), -1);
}

}  // namespace
