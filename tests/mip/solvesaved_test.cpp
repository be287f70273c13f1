// The saved-solution store of a model's MIP result: order, duplicates, the
// PoolSolutions limit, the pool gap and the best objective; and the start
// processing that saves a feasible start and does nothing without one.
#include <vector>

#include "lp/solrec.h"
#include "mip/mip.h"
#include "mip/savedsols.h"
#include "mipfixture.h"

namespace {

using tvk::addsavedsol;

struct SavedSols : MipTest {
  // Two continuous columns in [0, 10] with the given objective.
  tvk::Model *model(std::vector<double> obj, int sense = 1) {
    TVKmodel *h = load(1, 2, {1, 1}, "<", {100}, obj, {0, 0}, {10, 10}, "CC");
    if (sense == -1) {
      EXPECT_EQ(TVKsetintattr(h, "ModelSense", -1), 0);
      EXPECT_EQ(TVKupdatemodel(h), 0);
    }
    EXPECT_EQ(tvk::newmipresult(M(h)), 0);
    return M(h);
  }
  static std::vector<double> entry(const tvk::Model *m, int k) {
    const tvk::SavedSols &s = m->mipresult->saved;
    return {s.sols[k][0], s.sols[k][1]};
  }
  static std::vector<double> objs(const tvk::Model *m) {
    const tvk::SavedSols &s = m->mipresult->saved;
    return std::vector<double>(s.objvals, s.objvals + s.count);
  }
};

TEST_F(SavedSols, DuplicatesAreStoredOnceAndTiesOrderByFingerprintThenElements) {
  tvk::Model *m = model({0, 0});
  int added = -1;
  double a[2] = {1, 0}, b[2] = {0, 2};
  ASSERT_EQ(addsavedsol(m, a, &added), 0);
  EXPECT_EQ(added, 1);
  ASSERT_EQ(addsavedsol(m, a, &added), 0);
  EXPECT_EQ(added, 0);
  // Same objective and fingerprint (1/1 + 0 = 0 + 2/2): the first
  // differing element puts (0, 2) first.
  ASSERT_EQ(addsavedsol(m, b, &added), 0);
  EXPECT_EQ(added, 1);
  ASSERT_EQ(m->mipresult->saved.count, 2);
  EXPECT_EQ(entry(m, 0), (std::vector<double>{0, 2}));
  EXPECT_EQ(entry(m, 1), (std::vector<double>{1, 0}));
  EXPECT_EQ(m->mipresult->solcount, 2);
  EXPECT_EQ(m->mipresult->saved.capacity, 100);
}

TEST_F(SavedSols, ObjectiveOrderAndTheBestObjectiveInTheModelsSense) {
  for (int sense : {1, -1}) {
    tvk::Model *m = model({1, 2}, sense);
    for (std::vector<double> x : {std::vector<double>{3, 0}, {1, 0}, {0, 1}}) ASSERT_EQ(addsavedsol(m, x.data()), 0);
    // Objectives 3, 1, 2 in the model's sense; stored in minimisation form.
    if (sense == 1) {
      EXPECT_EQ(objs(m), (std::vector<double>{1, 2, 3}));
      EXPECT_EQ(m->mipresult->objval, 1);
    } else {
      EXPECT_EQ(objs(m), (std::vector<double>{-3, -2, -1}));
      EXPECT_EQ(m->mipresult->objval, 3);
    }
  }
}

TEST_F(SavedSols, PoolSolutionsLimitDropsTheWorstButReportsItTaken) {
  tvk::Model *m = model({1, 0});
  ASSERT_EQ(TVKsetintparam(reinterpret_cast<TVKenv *>(m->env), "PoolSolutions", 10), 0);
  for (int k = 0; k < 10; k++) {
    double x[2] = {static_cast<double>(k) / 2, 0};
    ASSERT_EQ(addsavedsol(m, x), 0);
  }
  int added = 0;
  double worse[2] = {9, 0};
  ASSERT_EQ(addsavedsol(m, worse, &added), 0);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(m->mipresult->saved.count, 10);
  EXPECT_EQ(objs(m).back(), 4.5);
  double best[2] = {0, 0.5};
  ASSERT_EQ(addsavedsol(m, best, &added), 0);
  EXPECT_EQ(m->mipresult->saved.count, 10);
  EXPECT_EQ(objs(m).back(), 4.0);
}

TEST_F(SavedSols, PoolGapDropsEntriesBeyondItWhenABestOrLastEntryArrives) {
  // Objective 10 x1: values 100, 110, 111 against a gap of 10%.
  tvk::Model *m = model({10, 0});
  TVKenv *e = reinterpret_cast<TVKenv *>(m->env);
  ASSERT_EQ(TVKsetdblparam(e, "PoolGap", 0.1), 0);
  for (double v : {11.1, 11.0}) {
    double x[2] = {v, 0};
    ASSERT_EQ(addsavedsol(m, x), 0);
  }
  EXPECT_EQ(m->mipresult->saved.count, 2);
  double best[2] = {10, 0};
  ASSERT_EQ(addsavedsol(m, best), 0);
  std::vector<double> kept = objs(m);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], 100);
  EXPECT_NEAR(kept[1], 110, 1e-9);
  // An absolute gap of 5 drops the 110 at the next last entry.
  ASSERT_EQ(TVKsetdblparam(e, "PoolGapAbs", 5), 0);
  double last[2] = {11.05, 0};
  ASSERT_EQ(addsavedsol(m, last), 0);
  EXPECT_EQ(objs(m), (std::vector<double>{100}));
}

TEST_F(SavedSols, StartProcessingSavesAFeasibleStartAndNothingWithout) {
  tvk::Model *m = model({1, 1});
  EXPECT_EQ(tvk::processmipstarts(m, 0, nullptr), 0);
  double start[2] = {1, 1};
  ASSERT_EQ(TVKsetdblattrarray(reinterpret_cast<TVKmodel *>(m), "Start", 0, 2, start), 0);
  ASSERT_EQ(TVKupdatemodel(reinterpret_cast<TVKmodel *>(m)), 0);
  // The change dropped the results; the solve path makes a new record first.
  ASSERT_EQ(tvk::newmipresult(m), 0);
  EXPECT_EQ(tvk::processmipstarts(m, 0, nullptr), 0);
  EXPECT_EQ(objs(m), (std::vector<double>{2}));
  EXPECT_EQ(entry(m, 0), (std::vector<double>{1, 1}));
}

}  // namespace
