// Model copies: names, pending changes, every kind of data in the user's
// terms, the source read back unchanged, copies into other environments,
// the extras, and copies that run out of memory at any allocation.
#include <gtest/gtest.h>

#include <cstring>

#include "../io/samemodel.h"
#include "derived/derived.h"
#include "derivedfixture.h"
#include "failingalloc.h"
#include "env/env.h"
#include "lp/pwapi.h"
#include "model/qconstr.h"
#include "model/update.h"
#include "model/updatework.h"

namespace {

using tvktest::modeldifferences;

// Each entry ends up on a line of its own. An empty list gives "", so a failed comparison with ""
// prints the differences themselves.
std::string joined(const std::vector<std::string> &v) {
  std::string s;
  for (const auto &l : v) s += l + "\n";
  return s;
}

//   maximise x0 + 2 x1 + 3 x2 + 4 x3 + 2.5 + x0^2 + 2 x0 x1
//   r0: x0 + 2 x1 <= 4 (Lazy 1);  r1: x1 + x2 >= 1;  r2: x0 + x3 = 1;
//   r3: 3 x2 - x3 >= -2
//   x0, x1 in [0, 10] continuous, x2 integer in [0, 10], x3 binary
//   SOS1 {x1, x2}; x2 = max(x0, x1, 0); qc0: x0 + x1 + x0 x1 <= 5;
//   bilinear b0: x2 + 2 x0 x3 >= 1; cone (x2, x0); tags; two scenarios
void buildrich(TVKenv *env, TVKmodel **out) {
  // The matrix is given by columns: column j has vlen[j] entries from vbeg[j] on, with the row in
  // vind and the coefficient in vval. Column 2 starts at 4 and holds rows 1 and 3 with 1 and 3,
  // the x2 terms of r1 and r3.
  const int vbeg[] = {0, 2, 4, 6}, vlen[] = {2, 2, 2, 2}, vind[] = {0, 2, 0, 1, 1, 3, 2, 3};
  const double vval[] = {1, 1, 2, 1, 1, 3, 1, -1}, obj[] = {1, 2, 3, 4}, lb[] = {0, 0, 0, 0};
  const double ub[] = {10, 10, 10, 1}, rhs[] = {4, 1, 1, -2};
  const char *vn[] = {"x0", "x1", "x2", "x3"}, *cn[] = {"r0", "r1", "r2", "r3"};
  TVKmodel *m = nullptr;
  // A failed ASSERT returns from this void function alone, here with *out not yet set, so a caller
  // has to look at HasFatalFailure() itself. The arguments -1 and 2.5 are the maximisation sense
  // and the objective constant.
  ASSERT_EQ(TVKloadmodel(env, &m, "m", 4, 4, -1, 2.5, obj, "<>=>", rhs, vbeg, vlen, vind, vval, lb, ub, "CCIB",
                         const_cast<char **>(vn), const_cast<char **>(cn)),
            0);
  *out = m;
  // Parallel arrays: the pairs (q0[k], q1[k]) with qv[k] spell x0 * x0 with 1 and x0 * x1 with 2.
  // ops names the operands x0 and x1 of the maximum; its third operand, the constant 0, is passed
  // in the call.
  const int q0[] = {0, 0}, q1[] = {0, 1}, sostype[] = {1}, sosbeg[] = {0}, sosind[] = {1, 2}, ops[] = {0, 1};
  const double qv[] = {1, 2}, sosw[] = {1, 2}, one[] = {1, 1};
  const int lind[] = {0, 1}, qr[] = {0}, qc[] = {1}, cone[] = {2, 0};
  const double qcv[] = {1};
  ASSERT_EQ(TVKaddqpterms(m, 2, q0, q1, qv), 0);
  ASSERT_EQ(TVKaddsos(m, 1, 2, sostype, sosbeg, sosind, sosw), 0);
  ASSERT_EQ(TVKaddgenconstrMax(m, "mx", 2, 2, ops, 0), 0);
  ASSERT_EQ(TVKaddqconstr(m, 2, lind, one, 1, qr, qc, qcv, '<', 5, "qc0"), 0);
  ASSERT_EQ(TVKaddcone(m, 2, cone), 0);
  ASSERT_EQ(TVKsetstrattrelement(m, "VTag", 1, "t1"), 0);
  ASSERT_EQ(TVKsetstrattrelement(m, "CTag", 3, "c3"), 0);
  ASSERT_EQ(TVKsetintattrelement(m, "Lazy", 0, 1), 0);
  ASSERT_EQ(TVKsetintattr(m, "NumScenarios", 2), 0);
  // The ScenN attributes act on the scenario that ScenarioNumber selects, so it must be 1 before
  // they are set. Scenario 1 then holds x3 at 0 by its upper bound and raises the right-hand side
  // of r0 from 4 to 7. The selection goes back to 0 afterwards.
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "ScenarioNumber", 1), 0);
  ASSERT_EQ(TVKsetdblattrelement(m, "ScenNUB", 3, 0), 0);
  ASSERT_EQ(TVKsetdblattrelement(m, "ScenNRHS", 0, 7), 0);
  ASSERT_EQ(TVKsetstrattr(m, "ScenNName", "high"), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "ScenarioNumber", 0), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0) << TVKgetmerrormsg(m);
  tvk::Model *mm = reinterpret_cast<tvk::Model *>(m);
  const int bl[] = {2};
  const double bv[] = {1};
  // b0 has the linear part x2 with coefficient 1, the product of columns 0 and 3 with coefficient
  // 2, and right-hand side 1. It is added after the first update and needs the second one to enter
  // the model.
  ASSERT_EQ(tvk::addconstrinternal(mm->env, mm, 1, bl, bv, 0, 3, '>', 2, 1, "b0", 0), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0) << TVKgetmerrormsg(m);
}

// Fixture for the copy tests. rich() returns a model even when buildrich stopped at a failed
// ASSERT, possibly a null one, which is why tests check HasFatalFailure() after calling it.
struct Copy : DerivedTest {
  TVKmodel *rich() {
    TVKmodel *m = nullptr;
    buildrich(env, &m);
    return watch(keep(m));
  }
};

// The twin is built by the same calls as the source but is not copied. Comparing source and twin
// after the copy therefore shows whether copying changed the source.
TEST_F(Copy, CarriesEveryKindOfDataAndLeavesTheSourceAsItWas) {
  TVKmodel *src = rich(), *twin = rich();
  ASSERT_FALSE(HasFatalFailure());
  TVKmodel *copy = keep(TVKcopymodel(src));
  ASSERT_NE(copy, nullptr) << TVKgetmerrormsg(src);
  EXPECT_EQ(strattr(copy, "ModelName"), "m_copy");
  // The copy has its own environment, with ScenarioNumber back at 0.
  EXPECT_NE(TVKgetenv(copy), TVKgetenv(src));
  // Starts at a value the parameter should not have, so a query that stores nothing cannot pass
  // for a 0.
  int scen = -1;
  EXPECT_EQ(TVKgetintparam(TVKgetenv(copy), "ScenarioNumber", &scen), 0);
  EXPECT_EQ(scen, 0);
  // The copy is called m_copy at this point. It takes the source's name, and the update applies
  // it, so that the comparison below is left with differences in the data alone.
  ASSERT_EQ(TVKsetstrattr(copy, "ModelName", "m"), 0);
  ASSERT_EQ(TVKupdatemodel(copy), 0);
  EXPECT_EQ(joined(modeldifferences(src, copy, true)), "");
  EXPECT_EQ(joined(modeldifferences(src, twin, true)), "");
  // The user's view: a maximisation with its '>' rows as given.
  EXPECT_EQ(intattr(copy, "ModelSense"), -1);
  EXPECT_EQ(chars(copy, "Sense", 4), "<>=>");
  EXPECT_EQ(dbls(copy, "RHS", 4), (std::vector<double>{4, 1, 1, -2}));
  EXPECT_EQ(dbls(copy, "Obj", 4), (std::vector<double>{1, 2, 3, 4}));
  // r3 is 3 x2 - x3 >= -2, a '>' row and so stored negated. Reading 3 and -1 here shows that the
  // copy negated it exactly once and that the query turns it back.
  EXPECT_EQ(coeff(copy, 3, 2), 3);
  EXPECT_EQ(coeff(copy, 3, 3), -1);
  EXPECT_EQ(dblattr(copy, "ObjCon"), 2.5);
  EXPECT_EQ(intattr(copy, "Fingerprint"), intattr(src, "Fingerprint"));
}

TEST_F(Copy, RowsAddedToAModelBuiltWithoutThemCopyInTheirSigns) {
  // A model created without rows and given its '>' rows afterwards, and one
  // loaded without '>' rows that gets one later: both store those rows
  // negated like a load with '>' rows, and the copies read back the same.
  const double lb[] = {0, 0}, ub[] = {3, 4}, obj[] = {1, -1};
  // The model starts with two columns and no rows, so its first row, the '>' row g, arrives
  // through an update and not through a load.
  TVKmodel *built = newmodel("b", 2, obj, lb, ub);
  const int ind[] = {0, 1};
  const double val[] = {1, -2};
  ASSERT_EQ(TVKaddconstr(built, 2, ind, val, '>', -1, "g"), 0);
  ASSERT_EQ(TVKaddconstr(built, 2, ind, val, '<', 2, "l"), 0);
  ASSERT_EQ(TVKsetintattr(built, "ModelSense", -1), 0);
  ASSERT_EQ(TVKupdatemodel(built), 0);
  const int vbeg[] = {0, 1}, vlen[] = {1, 1}, vind[] = {0, 0};
  const double vval[] = {1, 1}, rhs[] = {5};
  TVKmodel *loaded = nullptr;
  // Here the load brings one '<' row, x0 + x1 <= 5, and g is added behind it as row 1.
  ASSERT_EQ(TVKloadmodel(env, &loaded, "l", 2, 1, 1, 0, obj, "<", rhs, vbeg, vlen, vind, vval, lb, ub, nullptr,
                         nullptr, nullptr),
            0);
  watch(keep(loaded));
  ASSERT_EQ(TVKaddconstr(loaded, 2, ind, val, '>', -1, "g"), 0);
  ASSERT_EQ(TVKupdatemodel(loaded), 0);
  for (TVKmodel *src : {built, loaded}) {
    int rows = intattr(src, "NumConstrs");
    TVKmodel *copy = keep(TVKcopymodel(src));
    ASSERT_NE(copy, nullptr) << TVKgetmerrormsg(src);
    EXPECT_EQ(chars(copy, "Sense", rows), chars(src, "Sense", rows));
    EXPECT_EQ(dbls(copy, "RHS", rows), dbls(src, "RHS", rows));
    for (int i = 0; i < rows; i++) EXPECT_EQ(row(copy, i), row(src, i)) << "row " << i;
    // g is row 0 in the built model and row 1 in the loaded one. Its second coefficient must read
    // -2 as the user gave it, not the stored 2.
    EXPECT_EQ(coeff(copy, src == built ? 0 : 1, 1), -2);
    ASSERT_EQ(TVKsetstrattr(copy, "ModelName", strattr(src, "ModelName").c_str()), 0);
    ASSERT_EQ(TVKupdatemodel(copy), 0);
    EXPECT_EQ(joined(modeldifferences(src, copy, true)), "");
    EXPECT_EQ(intattr(copy, "Fingerprint"), intattr(src, "Fingerprint"));
  }
  // The feasibility model takes the same path.
  TVKmodel *f = nullptr;
  // built holds g with right-hand side -1 and l with 2, in that order. Both values and the -2 of g
  // must come back in the user's signs here too.
  ASSERT_EQ(TVKfeasibility(built, &f), 0);
  keep(f);
  EXPECT_EQ(dbls(f, "RHS", 2), (std::vector<double>{-1, 2}));
  EXPECT_EQ(coeff(f, 0, 1), -2);
}

TEST_F(Copy, AModelWithPendingChangesCopiesWithoutThem) {
  TVKmodel *src = rich();
  ASSERT_FALSE(HasFatalFailure());
  // Neither this bound nor the new variable is followed by an update before the copy, so both are
  // still queued when TVKcopymodel runs. The copy must show the old state, 4 variables and an
  // upper bound of 10 on x0.
  ASSERT_EQ(TVKsetdblattrelement(src, "UB", 0, 3), 0);
  ASSERT_EQ(TVKaddvar(src, 0, nullptr, nullptr, 1, 0, 1, 'C', "late"), 0);
  TVKmodel *copy = keep(TVKcopymodel(src));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(logged("Warning: model has pending changes.\n"), 1);
  EXPECT_EQ(logged("New model does not contain these changes.\n"), 1);
  EXPECT_EQ(intattr(copy, "NumVars"), 4);
  EXPECT_EQ(dbls(copy, "UB", 1)[0], 10);
  // The source keeps its queue.
  ASSERT_EQ(TVKupdatemodel(src), 0);
  // The queued changes survived the copy: the update now brings the fifth variable and lowers the
  // bound of x0 from 10 to 3.
  EXPECT_EQ(intattr(src, "NumVars"), 5);
  EXPECT_EQ(dbls(src, "UB", 1)[0], 3);
}

TEST_F(Copy, NamesFollowTheNamesOption) {
  const char *names[] = {"a", "b"};
  TVKmodel *src = newmodel("m", 2, nullptr, nullptr, nullptr, nullptr, names);
  tvk::Model *copy = nullptr;
  // Copies without names: the model name is empty and the variables fall back to default names.
  // Column 1 then reads C1, counted from 0, where dupmodel below keeps b.
  ASSERT_EQ(tvk::dupmodelnonames(M(src), nullptr, &copy), 0);
  TVKmodel *h = keep(reinterpret_cast<TVKmodel *>(copy));
  EXPECT_EQ(strattr(h, "ModelName"), "");
  EXPECT_EQ(strelem(h, "VarName", 1), "C1");
  ASSERT_EQ(tvk::dupmodel(M(src), nullptr, &copy), 0);
  h = keep(reinterpret_cast<TVKmodel *>(copy));
  EXPECT_EQ(strattr(h, "ModelName"), "m_copy");
  EXPECT_EQ(strelem(h, "VarName", 1), "b");
  // A source without a name gives a copy without one.
  TVKmodel *unnamed = newmodel(nullptr, 1);
  TVKmodel *c = keep(TVKcopymodel(unnamed));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(strattr(c, "ModelName"), "");
}

TEST_F(Copy, IntoAnotherEnvironmentTakesThatEnvironmentsParameters) {
  TVKmodel *src = rich();
  ASSERT_FALSE(HasFatalFailure());
  TVKenv *other = nullptr;
  ASSERT_EQ(TVKemptyenv(&other), 0);
  // The parameters are set between TVKemptyenv and TVKstartenv. Threads gets a value that can be
  // recognised in the copy's environment later.
  ASSERT_EQ(TVKsetintparam(other, "LogToConsole", 0), 0);
  ASSERT_EQ(TVKsetintparam(other, "Threads", 3), 0);
  ASSERT_EQ(TVKstartenv(other), 0);
  TVKmodel *copy = nullptr;
  ASSERT_EQ(TVKcopymodeltoenv(src, other, &copy), 0) << TVKgetmerrormsg(src);
  int threads = 0;
  EXPECT_EQ(TVKgetintparam(TVKgetenv(copy), "Threads", &threads), 0);
  EXPECT_EQ(threads, 3);
  // The copy does not share the environment it was given: it has one of its own that took over the
  // setting Threads = 3.
  EXPECT_NE(TVKgetenv(copy), other);
  EXPECT_EQ(intattr(copy, "NumGenConstrs"), 1);
  // This copy is not handed to keep(). It is freed here, ahead of the environment it was made for,
  // which the test also owns.
  TVKfreemodel(copy);
  TVKfreeenv(other);
}

TEST_F(Copy, RefusesABadOutPointerAndAnInvalidEnvironment) {
  TVKmodel *src = newmodel("m", 1);
  EXPECT_EQ(TVKcopymodeltoenv(src, nullptr, nullptr), TVK_ERROR_INVALID_ARGUMENT);
  // A record that is not an environment.
  alignas(8) unsigned char fake[sizeof(tvk::Env)] = {};
  // The out pointer starts non-null on purpose: the check for nullptr below then proves that the
  // failing call cleared it.
  TVKmodel *copy = reinterpret_cast<TVKmodel *>(&fake);
  EXPECT_EQ(TVKcopymodeltoenv(src, reinterpret_cast<TVKenv *>(&fake), &copy), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(TVKcopymodel(nullptr), nullptr);
}

TEST_F(Copy, ExtrasFillTheCopysCapacityWithDefaults) {
  // 3 variables and 2 rows: the copy has room for 5 columns.
  const int vbeg[] = {0, 1, 2}, vlen[] = {1, 1, 0}, vind[] = {0, 1};
  const double vval[] = {1, 1}, rhs[] = {1, 1};
  TVKmodel *src = nullptr;
  ASSERT_EQ(TVKloadmodel(env, &src, "x", 3, 2, 1, 0, nullptr, "<<", rhs, vbeg, vlen, vind, vval, nullptr, nullptr,
                         nullptr, nullptr, nullptr),
            0);
  keep(src);
  const int part[] = {4, 5, 6};
  ASSERT_EQ(TVKsetintattrarray(src, "Partition", 0, 3, part), 0);
  ASSERT_EQ(TVKsetintattr(src, "NumStart", 1), 0);
  // Only variable 1 gets a start value. The other entries must read 1e101, the mark for an
  // undefined value, both for variable 0 and for index 4, which lies beyond the 3 variables.
  ASSERT_EQ(TVKsetdblattrelement(src, "Start", 1, 0.5), 0);
  ASSERT_EQ(TVKupdatemodel(src), 0);
  tvk::Model *copy = nullptr;
  ASSERT_EQ(tvk::dupmodelextras(M(src), &copy), 0);
  TVKmodel *h = keep(reinterpret_cast<TVKmodel *>(copy));
  // Has to hold before the raw arrays are read: the checks below go up to index 4, past the
  // source's own 3 entries.
  ASSERT_EQ(tvk::varcapacity(copy->pdata), 5);
  ASSERT_NE(copy->partition, nullptr);
  EXPECT_EQ(std::vector<int>(copy->partition, copy->partition + 5), (std::vector<int>{4, 5, 6, -1, -1}));
  EXPECT_EQ(copy->nmipstarts, 1);
  EXPECT_EQ(copy->mipstarts[0][1], 0.5);
  EXPECT_EQ(copy->mipstarts[0][0], 1e101);
  EXPECT_EQ(copy->mipstarts[0][4], 1e101);
  // The source has no branching priorities, so the copy gets no array filled with defaults for
  // them.
  EXPECT_EQ(copy->branchpriority, nullptr);
  EXPECT_EQ(intattr(h, "Fingerprint"), intattr(src, "Fingerprint"));
  // Without extras none of them come.
  TVKmodel *plain = keep(TVKcopymodel(src));
  EXPECT_EQ(M(plain)->partition, nullptr);
  EXPECT_EQ(intattr(plain, "NumStart"), 0);
}

TEST_F(Copy, MultipleObjectivesCopyOneByOne) {
  TVKmodel *src = newmodel("mo", 3);
  const int ind[] = {0, 1, 2};
  const double c0[] = {1, 2, 3}, c1[] = {0, -1, 4};
  ASSERT_EQ(TVKsetobjectiven(src, 0, 2, "first", 3, ind, c0, 1, 0, 0, 1.5), 0);
  // The second objective differs from the first in priority, name, coefficients, constant and the
  // remaining settings, so values taken from the wrong objective show up in the comparison.
  ASSERT_EQ(TVKsetobjectiven(src, 1, 1, "second", 3, ind, c1, 0.5, 0.1, 0.2, -1), 0);
  ASSERT_EQ(TVKupdatemodel(src), 0) << TVKgetmerrormsg(src);
  TVKmodel *copy = keep(TVKcopymodel(src));
  ASSERT_NE(copy, nullptr) << TVKgetmerrormsg(src);
  EXPECT_EQ(intattr(copy, "NumObj"), 2);
  int objnumber = -1;
  // ObjNumber selects the objective that attribute calls work on. It must be 0 in the copy's
  // environment, not left at the last objective copied.
  EXPECT_EQ(TVKgetintparam(TVKgetenv(copy), "ObjNumber", &objnumber), 0);
  EXPECT_EQ(objnumber, 0);
  ASSERT_EQ(TVKsetstrattr(copy, "ModelName", "mo"), 0);
  ASSERT_EQ(TVKupdatemodel(copy), 0);
  EXPECT_EQ(joined(modeldifferences(src, copy, true)), "");
}

TEST_F(Copy, APiecewiseLinearObjectiveCopiesWithItsPoints) {
  const double ub[] = {3, 4};
  TVKmodel *src = newmodel("pw", 2, nullptr, nullptr, ub);
  // The slopes are 1 and 2 for the first variable and 1.5 and -1 for the second: two pieces each,
  // hence the four slopes compared below. The last points lie at the upper bounds 3 and 4.
  const double x[] = {0, 1, 3}, y[] = {0, 1, 5}, x2[] = {0, 2, 4}, y2[] = {0, 3, 1};
  ASSERT_EQ(TVKsetpwlobj(src, 0, 3, x, y), 0);
  ASSERT_EQ(TVKsetpwlobj(src, 1, 3, x2, y2), 0);
  ASSERT_EQ(TVKsetintattr(src, "ModelSense", -1), 0);
  ASSERT_EQ(TVKupdatemodel(src), 0) << TVKgetmerrormsg(src);
  TVKmodel *copy = keep(TVKcopymodel(src));
  ASSERT_NE(copy, nullptr) << TVKgetmerrormsg(src);
  ASSERT_EQ(TVKsetstrattr(copy, "ModelName", "pw"), 0);
  ASSERT_EQ(TVKupdatemodel(copy), 0);
  EXPECT_EQ(joined(modeldifferences(src, copy, true)), "");
  const tvk::ProblemData *a = P(src), *b = P(copy);
  // The count of variables with pieces is asserted first because the loop below reads the slope
  // arrays of both models by index.
  ASSERT_EQ(b->pwlnpieced, a->pwlnpieced);
  for (int k = 0; k < 4; k++) EXPECT_EQ(b->pieceslope[k], a->pieceslope[k]) << k;
  EXPECT_EQ(b->objcon, a->objcon);
}

TEST_F(Copy, PiecesWithoutPointsComeOverExactly) {
  // Pieces installed as a presolve does, without points: x in [0, 3] with
  // slopes 1 and 2 and the break at 1.
  const double ub[] = {3};
  TVKmodel *src = newmodel("pc", 1, nullptr, nullptr, ub);
  const int beg[] = {0}, cnt[] = {2};
  // The pieces are y = x up to 1 and y = 2x - 1 up to 3. They meet at x = 1, where both give 1.
  const double slope[] = {1, 2}, icpt[] = {0, -1}, end[] = {1, 3};
  ASSERT_EQ(tvk::loadpwlobj(M(src), beg, cnt, slope, icpt, end, 0), 0);
  // Confirms the starting state the test depends on: the source has pieces but no list of points.
  ASSERT_EQ(P(src)->pwlcount, nullptr);
  TVKmodel *copy = keep(TVKcopymodel(src));
  ASSERT_NE(copy, nullptr) << TVKgetmerrormsg(src);
  const tvk::ProblemData *b = P(copy);
  ASSERT_EQ(b->pwlnpieced, 1);
  EXPECT_EQ(std::vector<double>(b->pieceslope, b->pieceslope + 2), (std::vector<double>{1, 2}));
  EXPECT_EQ(std::vector<double>(b->pieceend, b->pieceend + 2), (std::vector<double>{1, 3}));
  int npts = 0;
  double x[4], y[4];
  // Asked for points, the copy answers with three, the start, the break and the end. The last one
  // lies at x = 3, where the second piece gives 2 * 3 - 1 = 5.
  ASSERT_EQ(TVKgetpwlobj(copy, 0, &npts, x, y), 0);
  EXPECT_EQ(npts, 3);
  EXPECT_EQ(y[2], 5);
  // The source still has its pieces and no points.
  EXPECT_EQ(P(src)->pwlcount, nullptr);
  EXPECT_EQ(P(src)->numpwl, 0);
  EXPECT_EQ(P(src)->pwlnpieced, 1);
}

TEST_F(Copy, RelaxedCopiesDropTheDiscreteParts) {
  TVKmodel *src = rich();
  ASSERT_FALSE(HasFatalFailure());
  tvk::Model *copy = nullptr;
  ASSERT_EQ(tvk::relaxmodelinternal(M(src), &copy), 0) << TVKgetmerrormsg(src);
  TVKmodel *h = keep(reinterpret_cast<TVKmodel *>(copy));
  // x2 was integer and x3 binary. Both become continuous, while x3 keeps its upper bound of 1 and
  // so stays within [0, 1].
  EXPECT_EQ(chars(h, "VType", 4), "CCCC");
  EXPECT_EQ(intattr(h, "NumIntVars"), 0);
  EXPECT_EQ(intattr(h, "NumSOS"), 0);
  EXPECT_EQ(intattr(h, "NumGenConstrs"), 0);
  EXPECT_EQ(intattr(h, "NumScenarios"), 0);
  EXPECT_EQ(copy->lazy, nullptr);
  // Kept: bounds, objective, quadratic, bilinear and cone constraints, tags.
  EXPECT_EQ(dbls(h, "UB", 4), (std::vector<double>{10, 10, 10, 1}));
  EXPECT_EQ(intattr(h, "NumQConstrs"), 1);
  EXPECT_EQ(copy->pdata->numbilinear, 1);
  EXPECT_EQ(copy->pdata->numcones, 1);
  // The two quadratic objective terms, x0^2 and x0 x1, are still there.
  EXPECT_EQ(intattr(h, "NumQNZs"), 2);
  EXPECT_EQ(strelem(h, "VTag", 1), "t1");
  EXPECT_EQ(intattr(h, "ModelSense"), -1);
}

TEST_F(Copy, TheConstraintFormTurnsBilinearIntoQuadraticConstraints) {
  TVKmodel *src = rich();
  ASSERT_FALSE(HasFatalFailure());
  tvk::Model *copy = nullptr;
  ASSERT_EQ(tvk::copymodelcore(M(src), nullptr, &copy, 0, 0, 1, 0, 1), 0) << TVKgetmerrormsg(src);
  TVKmodel *h = keep(reinterpret_cast<TVKmodel *>(copy));
  EXPECT_EQ(copy->pdata->numbilinear, 0);
  // qc0 comes first, and b0 becomes quadratic constraint 1.
  ASSERT_EQ(intattr(h, "NumQConstrs"), 2);
  // The converted constraint follows the source's quadratic constraints.
  int nl = 0, nq = 0, li[2], qr[2], qc[2];
  double lv[2], qv[2];
  ASSERT_EQ(TVKgetqconstr(h, 1, &nl, li, lv, &nq, qr, qc, qv), 0);
  ASSERT_EQ(nl, 1);
  ASSERT_EQ(nq, 1);
  EXPECT_EQ(li[0], 2);
  // The product is x0 x3, and the sum 0 + 3 accepts its two columns in either order.
  EXPECT_EQ(qr[0] + qc[0], 3);
  EXPECT_EQ(qv[0], 2);
  EXPECT_EQ(strelem(h, "QCName", 1), "b0");
  char sense = 0;
  EXPECT_EQ(TVKgetcharattrelement(h, "QCSense", 1, &sense), 0);
  EXPECT_EQ(sense, '>');
}

TEST_F(Copy, DroppingTheObjectiveGivesAMinimisationWithoutOne) {
  TVKmodel *src = rich();
  const double x[] = {0, 1}, y[] = {0, 2};
  // With this the source has a piecewise-linear part next to its linear, constant and quadratic
  // ones, so the copy has each of these kinds to drop.
  ASSERT_EQ(TVKsetpwlobj(src, 0, 2, x, y), 0);
  ASSERT_EQ(TVKupdatemodel(src), 0);
  tvk::Model *copy = nullptr;
  ASSERT_EQ(tvk::dupmodelnoobj(M(src), &copy), 0) << TVKgetmerrormsg(src);
  TVKmodel *h = keep(reinterpret_cast<TVKmodel *>(copy));
  EXPECT_EQ(intattr(h, "ModelSense"), 1);
  EXPECT_EQ(dbls(h, "Obj", 4), (std::vector<double>(4, 0.0)));
  EXPECT_EQ(dblattr(h, "ObjCon"), 0);
  EXPECT_EQ(intattr(h, "NumQNZs"), 0);
  EXPECT_EQ(intattr(h, "NumPWLObjVars"), 0);
  // An objective that is zero everywhere is bounded whatever the constraints are.
  EXPECT_EQ(copy->pdata->objbounded, 1);
  // The constraints, with their '>' rows, are all there.
  EXPECT_EQ(chars(h, "Sense", 4), "<>=>");
  EXPECT_EQ(coeff(h, 3, 3), -1);
  // Unlike the relaxed copy, this one keeps the discrete parts and the scenarios.
  EXPECT_EQ(intattr(h, "NumSOS"), 1);
  EXPECT_EQ(intattr(h, "NumScenarios"), 2);
}

// ---- Running out of memory ------------------------------------------------

using namespace failingalloc;

// Repeats the copy with the failure set one allocation later each round, until a copy succeeds
// without reaching it. Each round must give back all the memory it took, and a failing one must
// report out of memory and leave the out pointer null. There is no fixture here, so the test frees
// everything itself.
TEST(CopyOutOfMemory, LeavesNothingBehindAndTheSourceUnchanged) {
  TVKenv *env = nullptr;
  ASSERT_EQ(newenv(&env), 0);
  TVKmodel *src = nullptr, *twin = nullptr;
  buildrich(env, &src);
  buildrich(env, &twin);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  const double x[] = {0, 1, 2}, y[] = {0, 1, 3};
  const int ind[] = {0, 1};
  const double c1[] = {1, -1};
  // Source and twin get the same changes, which keeps them comparable. The second objective and
  // the partition give the copy more data to allocate for.
  for (TVKmodel *m : {src, twin}) {
    ASSERT_EQ(TVKsetobjectiven(m, 1, 0, "o1", 2, ind, c1, 1, 0, 0, 0), 0);
    ASSERT_EQ(TVKsetintattrelement(m, "Partition", 0, 2), 0);
    ASSERT_EQ(TVKupdatemodel(m), 0) << TVKgetmerrormsg(m);
  }
  // A second source with a piecewise-linear objective, which the rich model lacks.
  TVKmodel *pw = nullptr;
  ASSERT_EQ(TVKnewmodel(env, &pw, "pw", 1, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(TVKsetpwlobj(pw, 0, 3, x, y), 0);
  ASSERT_EQ(TVKupdatemodel(pw), 0);
  int failures = 0;
  for (TVKmodel *from : {src, pw}) {
    for (long n = 0;; n++) {
      SCOPED_TRACE("allocation " + std::to_string(n));
      long before = live.load();
      countdown = n;
      tvk::Model *copy = nullptr;
      int rc = tvk::dupmodelextras(reinterpret_cast<tvk::Model *>(from), &copy);
      // Disarmed before anything else runs, so that the frees and comparisons below are not hit by
      // the failure. The result tells whether the chosen allocation was reached at all.
      bool reached = disarm();
      if (rc == 0) {
        ASSERT_NE(copy, nullptr);
        tvk::freemodelinternal(&copy);
        EXPECT_EQ(live.load(), before);
        // Success without reaching the failure means n has passed the last allocation of the copy,
        // which ends the loop. Success despite a failed allocation is accepted, and the next one
        // is tried.
        if (!reached) break;
        continue;
      }
      failures++;
      EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
      EXPECT_EQ(copy, nullptr);
      EXPECT_EQ(live.load(), before);
      // Only the rich source has a twin to be compared with.
      if (from == src) {
        EXPECT_EQ(joined(modeldifferences(src, twin, true)), "");
      }
      // Stops at the first round that fails a check; later rounds would mostly repeat the same
      // report.
      if (::testing::Test::HasFailure()) break;
    }
  }
  // Guards against a loop that ends early because the failures did not take effect.
  EXPECT_GT(failures, 40);
  // The public call answers NULL.
  countdown = 5;
  EXPECT_EQ(TVKcopymodel(src), nullptr);
  // disarm() is not called for this copy, so the countdown is switched off by hand before the
  // models and the environment are freed.
  countdown = -1;
  TVKfreemodel(pw);
  TVKfreemodel(src);
  TVKfreemodel(twin);
  TVKfreeenv(env);
}

}  // namespace
