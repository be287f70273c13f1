// Callback actions as a host sees them through the public header: records
// that are not callback records, and a callback of an environment, which
// has no model to act on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "torvek_c.h"

namespace {

// The answers of every action for one record.
std::vector<int> allactions(void *cbdata, double *obj) {
  const int ind[] = {0};
  const double val[] = {1}, x[] = {1};
  return {
      TVKcbsetintparam(cbdata, "BarIterLimit", 5),
      TVKcbsetdblparam(cbdata, "TimeLimit", 5),
      TVKcbsetstrparam(cbdata, "TimeLimit", "5"),
      TVKcbsetparam(cbdata, "TimeLimit", "5"),
      TVKcbsolution(cbdata, x, obj),
      TVKcbcut(cbdata, 1, ind, val, '<', 1),
      TVKcblazy(cbdata, 1, ind, val, '<', 1),
  };
}

const std::vector<int> REFUSED(7, TVK_ERROR_CALLBACK);

TEST(CbActionApi, RecordsThatAreNotCallbackRecords) {
  double obj = 0;
  EXPECT_EQ(allactions(nullptr, &obj), REFUSED);
  EXPECT_EQ(obj, 1e100);
  alignas(16) unsigned char foreign[2048] = {};
  obj = 0;
  EXPECT_EQ(allactions(foreign, &obj), REFUSED);
  EXPECT_EQ(obj, 1e100);
}

struct Seen {
  int calls = 0;
  std::vector<int> answers;
  double obj = 0;
};

int messagecb(TVKmodel *, void *cbdata, int where, void *usr) {
  auto *s = static_cast<Seen *>(usr);
  if (where != TVK_CB_MESSAGE) return 0;
  s->calls++;
  s->answers = allactions(cbdata, &s->obj);
  return 0;
}

TEST(CbActionApi, EnvironmentCallbackHasNoModelToActOn) {
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "LogToConsole", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  Seen seen;
  ASSERT_EQ(TVKsetcallbackfuncenvadv(env, messagecb, &seen, 1 << TVK_CB_MESSAGE), 0);
  TVKmsg(env, "a line for the callback\n");
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.answers, REFUSED);
  EXPECT_EQ(seen.obj, 1e100);
  double limit = 0;
  ASSERT_EQ(TVKgetdblparam(env, "TimeLimit", &limit), 0);
  EXPECT_EQ(limit, 1e100);
  TVKfreeenv(env);
}

}  // namespace
