// Models and their environments: deferred release, reset, freeing, all
// through the public interface with a counting host allocator.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "torvek_c.h"

namespace {

std::atomic<long> live{0};
// Single requests above 1 GiB are refused and counted, so that a fault
// cannot take the machine's memory. While `budget` is not negative only
// that many more requests are granted.
constexpr size_t BIG = size_t{1} << 30;
std::atomic<long> bigasks{0};
std::atomic<long> budget{-1};

bool grant(size_t n) {
  if (n > BIG) {
    bigasks++;
    return false;
  }
  long b = budget;
  if (b == 0) return false;
  if (b > 0) budget--;
  return true;
}

void *cmalloc(size_t n, void *) {
  if (!grant(n)) return nullptr;
  live++;
  return std::malloc(n);
}
void *ccalloc(size_t c, size_t n, void *) {
  if (n && c > BIG / n) {
    bigasks++;
    return nullptr;
  }
  if (!grant(c * n)) return nullptr;
  live++;
  return std::calloc(c, n);
}
void *crealloc(void *p, size_t n, void *) {
  if (!grant(n)) return nullptr;
  if (!p) live++;
  return std::realloc(p, n);
}
void cfree(void *p, void *) {
  if (p) live--;
  std::free(p);
}

TVKmodel *smallmodel(TVKenv *env) {
  double obj[3] = {1, -1, 2}, lb[3] = {0, -1e30, 1}, ub[3] = {1e30, 5, 1e21};
  char vtype[3] = {'C', 'I', 'B'};
  double rhs[1] = {3};
  char sense[1] = {'<'};
  int vbeg[3] = {0, 1, 2}, vlen[3] = {1, 1, 1}, vind[3] = {0, 0, 0};
  double vval[3] = {1, 1, 1};
  TVKmodel *m = nullptr;
  EXPECT_EQ(TVKloadmodel(env, &m, "m", 3, 1, 1, 0.0, obj, sense, rhs, vbeg, vlen, vind, vval, lb, ub, vtype, nullptr,
                         nullptr),
            0);
  return m;
}

TEST(Lifecycle, MasterFreedWhileAModelUsesItGoesWithTheModel) {
  ASSERT_EQ(live.load(), 0);
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenvadvnocheck(&env, cmalloc, ccalloc, crealloc, cfree, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  TVKmodel *m = smallmodel(env);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(TVKfreeenv(env), 0);  // deferred: the model's copy still names it
  int n = 0;
  EXPECT_EQ(TVKgetintattr(m, "NumVars", &n), 0);
  EXPECT_EQ(n, 3);
  double ub[3];
  ASSERT_EQ(TVKgetdblattrarray(m, "UB", 0, 3, ub), 0);
  EXPECT_EQ(ub[2], 1.0);   // a binary is clipped to [0, 1]
  EXPECT_EQ(ub[1], 5.0);
  double lb[3];
  ASSERT_EQ(TVKgetdblattrarray(m, "LB", 0, 3, lb), 0);
  EXPECT_EQ(lb[1], -1e100);  // infinite bounds read as 1e100 in user terms
  EXPECT_EQ(TVKfreemodel(m), 0);
  EXPECT_EQ(live.load(), 0);
}

// A started master on the counting allocator.
TVKenv *countedenv() {
  TVKenv *env = nullptr;
  EXPECT_EQ(TVKemptyenvadvnocheck(&env, cmalloc, ccalloc, crealloc, cfree, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  EXPECT_EQ(TVKstartenv(env), 0);
  return env;
}

int threadsof(TVKenv *env) {
  int v = -1;
  EXPECT_EQ(TVKgetintparam(env, "Threads", &v), 0);
  return v;
}

// Tuning children of a model's environment, of the master, and of both,
// with the master freed before or after the model: a deferred free frees
// nothing, every child stays usable until the master really goes, and in
// the end nothing is left allocated (the sanitizer build also checks that
// nothing is used after it was freed).
TEST(Lifecycle, TuningChildrenAndADeferredMasterFree) {
  enum Child { NONE, OFMODELENV, READINTOMODELENV, OFMASTER, BOTH };
  const struct {
    const char *what;
    Child child;
    bool masterfirst;
  } cases[] = {
      {"plain, master first", NONE, true},
      {"plain, model first", NONE, false},
      {"child of the model's environment, master first", OFMODELENV, true},
      {"child of the model's environment, model first", OFMODELENV, false},
      {"tune base settings read into the model's environment, master first", READINTOMODELENV, true},
      {"tune base settings read into the model's environment, model first", READINTOMODELENV, false},
      {"child of the master, master first", OFMASTER, true},
      {"child of the master, model first", OFMASTER, false},
      {"children of both, master first", BOTH, true},
  };
  char tmpl[] = "/tmp/tvktuneXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string file = std::string(tmpl) + "/tune.prm";
  FILE *f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs("PARAMETERSET\nThreads 3\nPARAMETERSET\nThreads 5\n", f);
  std::fclose(f);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(live.load(), 0);
    TVKenv *env = countedenv();
    TVKmodel *m = smallmodel(env);
    ASSERT_NE(m, nullptr);
    TVKenv *menv = TVKgetenv(m);
    TVKenv *modelchild = nullptr, *masterchild = nullptr;
    if (c.child == OFMODELENV || c.child == BOTH) {
      modelchild = TVKgettuneenv(menv, 0);
      ASSERT_NE(modelchild, nullptr);
      ASSERT_EQ(TVKsetintparam(modelchild, "Threads", 2), 0);
    }
    if (c.child == READINTOMODELENV) {
      ASSERT_EQ(TVKreadtunebasesettings(menv, file.c_str()), 0);
      modelchild = TVKgettuneenv(menv, 1);
      ASSERT_NE(modelchild, nullptr);
      EXPECT_EQ(threadsof(modelchild), 5);
    }
    if (c.child == OFMASTER || c.child == BOTH) {
      masterchild = TVKgettuneenv(env, 0);
      ASSERT_NE(masterchild, nullptr);
      ASSERT_EQ(TVKsetintparam(masterchild, "Threads", 4), 0);
    }
    if (c.masterfirst) {
      EXPECT_EQ(TVKfreeenv(env), 0);  // deferred: the model's environment still names it
      // Children stay usable while the master waits.
      if (modelchild) {
        EXPECT_EQ(TVKsetintparam(modelchild, "Threads", 6), 0);
      }
      if (masterchild) {
        EXPECT_EQ(threadsof(masterchild), 4);
        EXPECT_EQ(TVKsetintparam(masterchild, "Threads", 7), 0);
        EXPECT_EQ(threadsof(masterchild), 7);
        EXPECT_EQ(TVKgettuneenv(env, 0), masterchild);
      }
      int n = 0;
      EXPECT_EQ(TVKgetintattr(m, "NumVars", &n), 0);
      EXPECT_EQ(n, 3);
      EXPECT_EQ(TVKfreemodel(m), 0);
    } else {
      EXPECT_EQ(TVKfreemodel(m), 0);
      if (masterchild) {
        EXPECT_EQ(threadsof(masterchild), 4);
      }
      EXPECT_EQ(TVKfreeenv(env), 0);
    }
    EXPECT_EQ(live.load(), 0);
  }
  std::remove(file.c_str());
  rmdir(tmpl);
}

// Child indices no family can hold give none without asking the host for
// an impossible block; the families stay as they were and keep working.
TEST(Lifecycle, ChildIndexBeyondAnyFamilyGivesNone) {
  TVKenv *env = countedenv();
  TVKmodel *m = smallmodel(env);
  ASSERT_NE(m, nullptr);
  TVKenv *t0 = TVKgettuneenv(env, 0);
  TVKenv *o0 = TVKgetmultiobjenv(m, 0);
  ASSERT_TRUE(t0 && o0);
  bigasks = 0;
  EXPECT_EQ(TVKgettuneenv(env, INT_MAX), nullptr);
  EXPECT_EQ(TVKgetmultiobjenv(m, INT_MAX), nullptr);
  EXPECT_EQ(TVKgettuneenv(TVKgetenv(m), INT_MAX), nullptr);
  EXPECT_EQ(bigasks.load(), 0);
  // A growth the host refuses leaves the family as it was too.
  budget = 0;
  EXPECT_EQ(TVKgettuneenv(env, 5), nullptr);
  EXPECT_EQ(TVKgetmultiobjenv(m, 5), nullptr);
  budget = -1;
  EXPECT_EQ(TVKgettuneenv(env, 0), t0);
  EXPECT_EQ(TVKgetmultiobjenv(m, 0), o0);
  EXPECT_EQ(TVKsetintparam(t0, "Threads", 2), 0);
  EXPECT_EQ(TVKsetintparam(o0, "Threads", 2), 0);
  EXPECT_NE(TVKgettuneenv(env, 3), nullptr);
  EXPECT_NE(TVKgetmultiobjenv(m, 2), nullptr);
  EXPECT_EQ(TVKfreemodel(m), 0);
  EXPECT_EQ(TVKfreeenv(env), 0);
  EXPECT_EQ(live.load(), 0);
}

// A start that runs out of memory at any allocation reports it with its
// text and leaves an environment that a later start brings up.
TEST(Lifecycle, StartOutOfMemoryAtEveryAllocation) {
  int rc = -1;
  for (long k = 0; rc != 0 && k < 100000; k++) {
    SCOPED_TRACE("allocations granted: " + std::to_string(k));
    TVKenv *env = nullptr;
    ASSERT_EQ(TVKemptyenvadvnocheck(&env, cmalloc, ccalloc, crealloc, cfree, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
    budget = k;
    rc = TVKstartenv(env);
    budget = -1;
    if (rc) {
      EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
      EXPECT_STREQ(TVKgeterrormsg(env), "Out of memory");
      int flag = -1;
      EXPECT_EQ(TVKgetintparam(env, "OutputFlag", &flag), 0);
      EXPECT_EQ(flag, 0);
      EXPECT_EQ(TVKstartenv(env), 0);
    }
    EXPECT_EQ(TVKfreeenv(env), 0);
    EXPECT_EQ(live.load(), 0);
    if (HasFailure()) break;
  }
  EXPECT_EQ(rc, 0);
}

TEST(Lifecycle, ResetAndBadHandles) {
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  TVKmodel *m = smallmodel(env);
  ASSERT_NE(m, nullptr);
  int status = 0;
  EXPECT_EQ(TVKgetintattr(m, "Status", &status), 0);
  EXPECT_EQ(status, 1);  // loaded
  EXPECT_EQ(TVKreset(m, 0), 0);
  EXPECT_EQ(TVKreset(m, 1), 0);
  EXPECT_EQ(TVKfreemodel(nullptr), 0);
  EXPECT_EQ(TVKfreemodel(reinterpret_cast<TVKmodel *>(env)), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(TVKfreemodel(m), 0);
  EXPECT_EQ(TVKfreeenv(env), 0);
}

}  // namespace
