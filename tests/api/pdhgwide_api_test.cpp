// PDHG (Method 6, all else as a user leaves it) on the widely scaled LPs of
// the shared regression folder: random sparse rows whose coefficients
// spread from 1e-7 to 1e7, each with an optimum known by construction. PDHG
// must end by its own stop test near that optimum, and the answer that
// crossover makes of its point is checked against the model's own data,
// read back through the query calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "hostmodel.h"
#include "modelcheck.h"
#include "torvek_c.h"

namespace {

struct PdhgWide : ModelHost {
  // The objective PDHG reports for its own point, from its closing lines;
  // NAN when the run did not end by its stop test.
  double pdhgobjective() const {
    for (size_t k = 0; k + 1 < lines.size(); k++)
      if (lines[k].rfind("PDHG solved model in ", 0) == 0 && lines[k + 1].rfind("Optimal objective ", 0) == 0)
        return std::strtod(lines[k + 1].c_str() + 18, nullptr);
    return NAN;
  }
};

TEST_F(PdhgWide, ReachesTheOptimumOfWidelyScaledLps) {
  // The primal weight, moved at each restart toward the ratio of the dual
  // to the primal distance travelled, fed on itself on these models: one
  // side ran off to norms some 1e5 times those of the solution (a primal
  // objective near 7e12) and PDHG never ended. The settings are those of
  // the runs that hung.
  struct Case {
    const char *file;
    int presolve;
    double optimum;
    bool slow;  // a million iterations
  } cases[] = {{"wide-bounds.mps.gz", -1, 1.657438587e9, false}, {"wide-dual-hang.mps.gz", 0, 9.428195964e9, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    if (c.slow && UNDER_SANITIZER) continue;
    const std::string file = shareddatafile("lp-regressions", c.file);
    if (file.empty()) GTEST_SKIP() << "no regression data";
    TVKfreemodel(model);
    model = nullptr;
    lines.clear();
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKreadmodel(env, file.c_str(), &m), 0);
    adopt(m);
    TVKenv *e = TVKgetenv(model);
    ASSERT_EQ(TVKsetintparam(e, "Method", 6), 0);
    ASSERT_EQ(TVKsetintparam(e, "Presolve", c.presolve), 0);
    // A guard only: the runs that hung end at it with status 9.
    ASSERT_EQ(TVKsetdblparam(e, "TimeLimit", 60), 0);
    ASSERT_EQ(TVKoptimize(model), 0) << msg();
    ASSERT_EQ(intattr("Status"), 2);
    // PDHG itself converged, in bounded work (the hung runs did 3.5
    // million iterations in 20 seconds and went on), to within its
    // relative gap tolerance of the optimum.
    EXPECT_LT(dblattr("PDHGIterCount"), 2e6);
    EXPECT_NEAR(pdhgobjective(), c.optimum, 1e-5 * c.optimum);
    const tvktest::ModelData d = tvktest::readmodeldata(model);
    const std::vector<double> x = dbls("X");
    const tvktest::Violations k = tvktest::kktviolations(d, x, dbls("Pi"));
    EXPECT_NEAR(tvktest::objectivevalue(d, x), c.optimum, 1e-9 * c.optimum);
    EXPECT_NEAR(dblattr("ObjVal"), c.optimum, 1e-9 * c.optimum);
    EXPECT_LE(k.primal, 1e-6);
    EXPECT_LE(k.dualsign, 1e-6);
    // A product of two quantities that each meet their tolerance.
    EXPECT_LE(k.compl_, 1e-5);
  }
}

}  // namespace
