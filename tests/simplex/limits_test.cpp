// The limits through the real simplex loops: the iteration, time and work
// limits and a terminate request stop the primal and the dual simplex with
// their statuses, and a work limit stops both at the same iteration on
// every run.
#include <functional>

#include "dualfixture.h"
#include "model/callback.h"

using namespace tvktest;

namespace {

struct Outcome {
  int code, status;
  double iters, work;
};

Outcome solve(tvk::Model *model, int method) {
  tvk::WorkCounter work;
  tvk::workcounterinit(&work, 1);
  int rc = tvk::runsimplex(model, method, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &work);
  return {rc, model->status, model->solquality ? model->solquality->itercount : -1, work.work};
}

// Asks for termination at the given call of the simplex callback.
struct Stopper {
  int calls = 0, at = 0;
};
int stopat(TVKmodel *m, void *, int where, void *usrdata) {
  auto *s = static_cast<Stopper *>(usrdata);
  if (where == 2 && ++s->calls == s->at) TVKterminate(m);
  return 0;
}

}  // namespace

TEST_F(DualTest, LimitsStopBothSimplexLoops) {
  if (shareddata().empty()) GTEST_SKIP();
  std::string path = shareddata() + "/netlib/scagr25.mps.gz";
  for (int method : {0, 1}) {
    SCOPED_TRACE(method == 0 ? "primal" : "dual");
    // A fresh model of the file, set up by the caller, solved.
    auto limited = [&](const std::function<void(tvk::Model *)> &set) {
      tvk::Model *model = read(path);
      model->env->OutputFlag = 0;
      set(model);
      Outcome r = solve(model, method);
      TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
      return r;
    };
    Outcome full = limited([](tvk::Model *) {});
    ASSERT_EQ(full.status, 2);
    ASSERT_GT(full.iters, 100);

    Outcome r = limited([](tvk::Model *m) { m->env->IterationLimit = 25; });
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.iters, 25);

    r = limited([](tvk::Model *m) { m->env->TimeLimit = 0; });
    EXPECT_EQ(r.status, 9);
    EXPECT_LT(r.iters, full.iters);

    // Half the work of the whole solve, twice: the same stop each time.
    Outcome twice[2];
    for (Outcome &w : twice) {
      w = limited([&](tvk::Model *m) { m->env->WorkLimit = full.work / 2 / tvk::WORK_UNIT; });
      EXPECT_EQ(w.status, 16);
      EXPECT_GT(w.iters, 0);
      EXPECT_LT(w.iters, full.iters);
    }
    EXPECT_EQ(twice[0].iters, twice[1].iters);
    EXPECT_EQ(twice[0].work, twice[1].work);

    Stopper s;
    s.at = 17;
    r = limited([&](tvk::Model *m) {
      ASSERT_EQ(tvk::installcb(m->env, m, stopat, nullptr, &s, 0, tvk::CB_MASK_ALL), 0);
    });
    EXPECT_EQ(r.status, 11);
    EXPECT_GE(s.calls, 17);
    EXPECT_LT(r.iters, full.iters);
  }
}
