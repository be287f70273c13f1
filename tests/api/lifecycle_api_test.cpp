// Models and their environments: deferred release, reset, freeing, all
// through the public interface with a counting host allocator.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "torvek_c.h"

namespace {

std::atomic<long> live{0};

void *cmalloc(size_t n, void *) {
  live++;
  return std::malloc(n);
}
void *ccalloc(size_t c, size_t n, void *) {
  live++;
  return std::calloc(c, n);
}
void *crealloc(void *p, size_t n, void *) {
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
