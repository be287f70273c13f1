// Runs a call under memory limits that grow from what the environment uses
// now, until one run succeeds (0): every refused run must answer 10001 and
// give back all it took. A run may also answer -1: a failure a callee
// absorbed, which must give back its memory too but is no refusal.
// before() runs ahead of each try (to reset state), refused() after each
// refusal (to check that nothing changed).
#pragma once

#include <gtest/gtest.h>

#include "env/env.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvktest {

// The number of refused runs.
template <class Run, class Before, class Refused>
int memorysweep(tvk::Env *e, Run run, Before before, Refused refused) {
  int refusals = 0;
  for (double room = 0;; room = room * 1.3 + 64) {
    SCOPED_TRACE(room);
    before();
    tvk::flushmemdelta(e, tvk::getthreaddata(e));
    const double used = static_cast<double>(e->master->memused.load());
    const double limit = e->MemLimit;
    e->MemLimit = (used + room) / 1e9;
    const int rc = run();
    e->MemLimit = limit;
    if (rc == 0) break;
    if (rc != -1) {
      EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
      if (rc != TVK_ERROR_OUT_OF_MEMORY) break;
      refusals++;
    }
    tvk::flushmemdelta(e, tvk::getthreaddata(e));
    EXPECT_EQ(static_cast<double>(e->master->memused.load()), used);
    if (rc != -1) refused();
    if (room >= 1e9) {
      ADD_FAILURE() << "no run succeeded";
      break;
    }
  }
  return refusals;
}

}  // namespace tvktest
