// The hail-mary heuristic: a point that presolve alone decides, the
// repaired and completed point of a model presolve leaves, the working
// model left exactly as it was, and the early return on SOS models; every
// point is checked on the model's own data.
#include "heuristics/hailmary.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "listedoptimum.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "roundfixture.h"
#include "runtime/numeric.h"

namespace {

struct HailMary : RoundTest {
  int heur(double *obj) {
    tvk::RandState rand{11};
    return tvk::hailmaryheur(root, nullptr, &rand, obj, &counter);
  }
  // The working model's objective as the search stores it.
  std::vector<double> storedobj() {
    const tvk::ProblemData *pd = w->model->pdata;
    return std::vector<double>(pd->obj, pd->obj + pd->numvars);
  }
};

// x + y <= 2.5 and x - y <= 1, integers in [0, 5], max x + 2y: presolve
// on its own leaves nothing to solve, its point is submitted as it is.
TEST_F(HailMary, APointThatPresolveDecidesIsSubmitted) {
  setup(load(2, 2, {1, 1, 1, -1}, "<<", {2.5, 1}, {-1, -2}, {0, 0}, {5, 5}, "II"));
  const std::vector<double> before = storedobj();
  double obj = 0;
  ASSERT_EQ(heur(&obj), 0);
  ASSERT_LT(obj, 1e100);
  std::vector<double> x = submitted(obj);
  ASSERT_EQ(x.size(), 2u);
  EXPECT_LE(x[0] + x[1], 2.5 + 1e-9);
  EXPECT_EQ(storedobj(), before);
}

TEST_F(HailMary, SosModelsReturnAtOnce) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {1.5}, {-1, -1}, {0, 0}, {1, 1}, "CC");
  int beg = 0, ind[2] = {0, 1}, type = 1;
  double wt[2] = {1, 2};
  ASSERT_EQ(TVKaddsos(h, 1, 2, &type, &beg, ind, wt), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  setup(h);
  const double work = counter.work;
  double obj = 0;
  EXPECT_EQ(heur(&obj), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(counter.work, work);
  EXPECT_FALSE(tvk::hasincumbent(w));
}

// Shared models at their solved root: a feasible point no better than the
// listed optimum, the same in two runs, and the working model keeps its
// objective and holds no presolve of the heuristic's afterwards.
TEST_F(HailMary, SharedModelsGiveTheSameFeasiblePointTwiceAndKeepTheModel) {
  for (const std::string name : {"sudoku", "jssp_ft06"}) {
    SCOPED_TRACE(name);
    std::vector<double> first;
    for (int run = 0; run < 2; run++) {
      fresh();
      openshared(name);
      if (IsSkipped()) return;
      const std::vector<double> before = storedobj();
      tvk::Model *pres = w->model->presolved;
      auto *rec = w->model->presolverec;
      double obj = 1e100;
      ASSERT_EQ(heur(&obj), 0);
      EXPECT_EQ(storedobj(), before);
      EXPECT_EQ(w->model->presolved, pres);
      EXPECT_EQ(w->model->presolverec, rec);
      ASSERT_LT(obj, 1e100);
      std::vector<double> x = submitted(obj);
      const double opt = listedoptimum(name);
      if (!std::isnan(opt)) {
        EXPECT_GE(obj, opt - 1e-6 * (1 + std::fabs(opt)));
      }
      if (run == 0) first = x;
      else EXPECT_EQ(x, first);
    }
  }
}

// Other workers read the working model's objective while the heuristic
// runs, so it must never be written, not even for a moment: the test puts
// it in read-only memory, where any write ends the test.
TEST_F(HailMary, TheObjectiveIsNeverWrittenWhileTheHeuristicRuns) {
  openshared("jssp_ft06");
  if (IsSkipped()) return;
  tvk::ProblemData *pd = w->model->pdata;
  const std::vector<double> before = storedobj();
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t size = (before.size() * sizeof(double) + page - 1) / page * page;
  void *mem = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  std::copy(before.begin(), before.end(), static_cast<double *>(mem));
  ASSERT_EQ(mprotect(mem, size, PROT_READ), 0);
  double *own = pd->obj;
  pd->obj = static_cast<double *>(mem);
  double out = 1e100;
  const int rc = heur(&out);
  pd->obj = own;
  munmap(mem, size);
  EXPECT_EQ(rc, 0);
  EXPECT_LT(out, 1e100);
  EXPECT_EQ(storedobj(), before);
}

}  // namespace
