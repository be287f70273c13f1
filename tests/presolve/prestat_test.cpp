// VarPreStat and PreFixVal over a short-form log of the MIP presolve, built
// by hand on a model: a substituted column x0 = 4 + 2 x1, a kept column,
// and two merged columns, which no crushed vector can trace.
#include <gtest/gtest.h>

#include <vector>

#include "prepfixture.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/prestat.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"

namespace {

using namespace tvk;

struct PreStatLog : PrepTest {};

TEST_F(PreStatLog, ASubstitutedColumnTakesItsConstantAndMergedOnesAreLost) {
  TVKmodel *h = load(1, 4, {1, 1, 1, 1}, "<", {10});
  Model *m = M(h);
  Env *env = m->env;
  RedSubst subst{};
  int32_t substcol = 1;
  double substval = 2.0;
  subst.col = 0;
  subst.constant = 4.0;
  subst.cnt = 1;
  subst.cols = &substcol;
  subst.vals = &substval;
  RedMergeCols merge{3, 2, 0, 0, 5, 5, 1.0, 0};
  auto *rec = envzalloc<PresolveRec>(env, 1);
  ASSERT_NE(rec, nullptr);
  rec->origcols = rec->mapcols = 4;
  rec->origrows = rec->maprows = 1;
  rec->keptcols = rec->precols = rec->totalcols = 2;
  rec->prerows = 1;
  rec->infinity = 1e30;
  rec->colmap = envalloc<int32_t>(env, 4);
  rec->rowmap = envalloc<int32_t>(env, 1);
  const int32_t map[] = {-3, 0, -1, 1};
  std::copy(map, map + 4, rec->colmap);
  rec->rowmap[0] = 0;
  rec->nred = 2;
  rec->redtype = envalloc<int32_t>(env, 2);
  rec->redpayload = envalloc<void *>(env, 2);
  rec->redtype[0] = RED_SUBST;
  rec->redpayload[0] = &subst;
  rec->redtype[1] = RED_MERGECOLS;
  rec->redpayload[1] = &merge;
  // The log itself, newest first, for the walk back to the model.
  ReductionRec older{RED_SUBST, &subst, nullptr}, newer{RED_MERGECOLS, &merge, &older};
  rec->head = &newer;
  m->presolverec = rec;

  std::vector<int32_t> st(4, 7);
  ASSERT_EQ(getvarprestat(m, 0, 4, nullptr, st.data()), 0);
  // x0 has the map code -3 of a column substituted away: it cannot be
  // traced although its value follows from x1.
  EXPECT_EQ(st, (std::vector<int32_t>{-2, 0, -2, -2}));
  // With the code of a removed column its value is the constant.
  rec->colmap[0] = -2;
  envfreep(env, &rec->crushcolstat);
  ASSERT_EQ(getvarprestat(m, 0, 4, nullptr, st.data()), 0);
  EXPECT_EQ(st, (std::vector<int32_t>{-1, 0, -2, -2}));
  std::vector<double> fix(4, 7);
  ASSERT_EQ(getprefixval(m, 0, 4, nullptr, fix.data()), 0);
  EXPECT_EQ(fix, (std::vector<double>{4.0, 1e101, 1e101, 1e101}));
  int list[] = {3, 0};
  ASSERT_EQ(getprefixval(m, 0, 2, list, fix.data()), 0);
  EXPECT_EQ(fix[0], 1e101);
  EXPECT_EQ(fix[1], 4.0);
  freepresolverec(env, &m->presolverec);
}

}  // namespace
