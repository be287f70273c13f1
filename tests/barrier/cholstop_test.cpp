// A limit reached while one task of the numeric factorisation runs stops
// that task at its next source update. One task can hold nearly all of a
// factorisation (a dense trailing block), and testing the limits only
// between tasks let a solve overrun its time limit by whole
// factorisations.
#include <atomic>

#include "barrier/numkern.h"
#include "cholfixture.h"
#include "env/limits.h"
#include "model/callback.h"

namespace tvktest {
namespace {

struct PollCount {
  tvk::Env *env;
  int calls = 0;
  int stopat;
};

// The host's polling: asks for termination on call stopat.
int poll(TVKmodel *, void *, int, void *usrdata) {
  PollCount *p = static_cast<PollCount *>(usrdata);
  if (++p->calls == p->stopat) tvk::requestterminate(p->env);
  return 0;
}

TEST_F(CholFixture, InterruptDuringOneLongTaskStopsItEarly) {
  // Dense 720 x 720 in panels of 24: about 1.2e8 operations, all in one
  // task (the fixture makes one task per panel; the factor's subtree tasks
  // put a dense block in one).
  const int n = 720;
  Dense M(n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < i; j++) M.setsym(i, j, 1.0 / (1 + i + j));
  for (int i = 0; i < n; i++) M(i, i) = n;
  makefactor(M, 1, 24, 1);
  factor->ntasks = 1;
  factor->taskstart[0] = 0;
  factor->taskend[0] = n;
  // The first poll comes before the task starts; the second can only come
  // from inside it.
  PollCount p{env, 0, 2};
  tvk::setinternalcallback(env, poll, model, &p);
  ASSERT_EQ(tvk::numericfactor(model, nullptr, factor, &counter), 0);
  tvk::setinternalcallback(env, nullptr, nullptr, nullptr);
  EXPECT_GE(p.calls, 2);
  EXPECT_EQ(model->status, tvk::STATUS_INTERRUPTED);
  // Stopped in the middle: the last panel was never finished.
  EXPECT_NE(tvk::loadstate(factor, tvk::panelfirst(factor, n - 1)), -1);
}

// Without a limit the same task runs to the end, with the factor complete.
TEST_F(CholFixture, OneLongTaskWithoutLimitFinishes) {
  const int n = 240;
  Dense M(n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < i; j++) M.setsym(i, j, 1.0 / (1 + i + j));
  for (int i = 0; i < n; i++) M(i, i) = n;
  makefactor(M, 1, 24, 1);
  factor->ntasks = 1;
  factor->taskstart[0] = 0;
  factor->taskend[0] = n;
  ASSERT_EQ(tvk::numericfactor(model, nullptr, factor, &counter), 0);
  EXPECT_EQ(model->status, 1);
  Dense P = rebuild();
  double err = 0.0;
  for (size_t k = 0; k < M.a.size(); k++) err = std::max(err, std::fabs(P.a[k] - M.a[k]));
  EXPECT_LE(err / M.maxabs(), 1e-12);
}

}  // namespace
}  // namespace tvktest
