// Canonical forms of sparse vectors and triplets, the quadratic-term merger
// and pair de-duplication on hand-made inputs; and what TVKsetobjectiven
// leaves in the pending multi-objective record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "env/env.h"
#include "env/modelutil.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "runtime/arrayset.h"
#include "solve/multiobj.h"
#include "torvek_c.h"
#include "../quietenv.h"

using namespace tvk;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
// 3 - 2^-51, the largest double below 3: 3 plus its negative is 2^-51,
// below 2.220446049250313e-15 x 3.
const double JUST_BELOW_3 = 2.9999999999999996;

using Entries = std::vector<std::pair<int, double>>;

// Here dropped counts indices whose sum was discarded, not input entries: in the first row three
// entries give one result and one dropped index.
struct SparseCase {
  const char *what;
  Entries in;
  // Nonzero keeps a sum that is tiny next to its summands. It does not switch off the tolerance: a
  // value of 0.5 at tolerance 0.5 is dropped with force set.
  int force;
  // A sum whose size is at most this is dropped, so 0 removes exact zeros and a negative value
  // keeps even those. The relative noise test bites in the rows with a positive tolerance; at 0
  // the sum 2^-51 stays.
  double tol;
  Entries out;
  int dropped;
};

TEST(SortMergeSparse, KeepsOrDropsRunsByTheirSums) {
  // The row with 1e6 shows that noise is judged against the largest summand: the sum is about
  // 1e-9, far above the tolerance 1e-30, yet below 2.22e-15 x 1e6 = 2.2e-9, so it goes.
  const std::vector<SparseCase> cases = {
      {"duplicates cancel", {{3, 1.0}, {1, 2.0}, {3, -1.0}}, 0, 0.0, {{1, 2.0}}, 1},
      {"several runs", {{7, 1}, {2, 1}, {7, 2}, {2, -1}, {0, 4}}, 0, 0.0, {{0, 4}, {7, 3}}, 1},
      {"noise dropped without force", {{2, 3.0}, {2, -JUST_BELOW_3}}, 0, 1e-30, {}, 1},
      {"noise kept with force", {{2, 3.0}, {2, -JUST_BELOW_3}}, 1, 1e-30, {{2, std::ldexp(1.0, -51)}}, 0},
      {"noise kept at tolerance 0", {{2, 3.0}, {2, -JUST_BELOW_3}}, 0, 0.0, {{2, std::ldexp(1.0, -51)}}, 0},
      {"noise relative to the largest summand", {{1, 1e6}, {1, -1e6 + 1e-9}}, 0, 1e-30, {}, 1},
      {"at the tolerance dropped", {{1, 0.5}, {4, -0.6}}, 1, 0.5, {{4, -0.6}}, 1},
      {"negative tolerance keeps a zero sum", {{5, 1.0}, {5, -1.0}, {0, 0.0}}, 0, -1.0, {{0, 0.0}, {5, 0.0}}, 0},
      {"NaN sum dropped", {{4, NaN}, {1, 1.0}}, 0, 0.0, {{1, 1.0}}, 1},
      {"empty", {}, 0, 0.0, {}, 0},
  };
  for (const SparseCase &c : cases) {
    SCOPED_TRACE(c.what);
    int n = static_cast<int>(c.in.size());
    // The spare slot keeps data() usable for the empty case, because an empty vector may return a
    // null pointer.
    std::vector<int> ind(n + 1);
    std::vector<double> val(n + 1);
    for (int k = 0; k < n; k++) std::tie(ind[k], val[k]) = c.in[k];
    int dropped = -1;
    sortmergesparse(&n, ind.data(), val.data(), &dropped, c.force, c.tol);
    Entries out;
    for (int k = 0; k < n; k++) out.emplace_back(ind[k], val[k]);
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(dropped, c.dropped);
  }
}

TEST(SortMergeSparse, CountsBelowOneChangeNothing) {
  int n = -2, ind[] = {9}, dropped = 5;
  double val[] = {0.0};
  sortmergesparse(&n, ind, val, &dropped, 0, 0.0);
  EXPECT_EQ(n, -2);
  EXPECT_EQ(dropped, 0);
  // With a count of 1 there is nothing to merge, yet the entry still meets the tolerance test: its
  // value 0.0 goes and n becomes 0.
  n = 1;
  sortmergesparse(&n, ind, val, nullptr, 0, 0.0);  // no dropped count wanted
  EXPECT_EQ(n, 0);
}

using Triplets = std::vector<std::tuple<int, int, double>>;

Triplets mergetriplets(Triplets in, double tol, int *dropped) {
  int n = static_cast<int>(in.size());
  std::vector<int> r(n + 1), c(n + 1);
  std::vector<double> v(n + 1);
  for (int k = 0; k < n; k++) std::tie(r[k], c[k], v[k]) = in[k];
  sortmergetriplets(&n, r.data(), c.data(), v.data(), dropped, tol);
  Triplets out;
  for (int k = 0; k < n; k++) out.emplace_back(r[k], c[k], v[k]);
  return out;
}

TEST(SortMergeTriplets, SortsByRowAndColumnAndJudgesEachPosition) {
  int dropped = -1;
  // Six triplets fall on four positions: (0, 3) collects 2 + 1 = 3, (2, 1) cancels to 0, (0, 1)
  // and (2, 0) stand alone. The cancelled position counts once in dropped although two triplets
  // fed it.
  EXPECT_EQ(mergetriplets({{2, 1, 1.0}, {0, 3, 2.0}, {2, 1, -1.0}, {0, 1, 5.0}, {2, 0, 1.5}, {0, 3, 1.0}}, 0.0,
                          &dropped),
            (Triplets{{0, 1, 5.0}, {0, 3, 3.0}, {2, 0, 1.5}}));
  EXPECT_EQ(dropped, 1);
  // Without a force flag, cancellation noise goes even at a tiny tolerance.
  EXPECT_EQ(mergetriplets({{1, 1, 3.0}, {0, 0, 1.0}, {1, 1, -JUST_BELOW_3}}, 1e-30, &dropped),
            (Triplets{{0, 0, 1.0}}));
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(mergetriplets({{4, 4, 1.0}, {4, 4, -1.0}}, 0.0, &dropped), Triplets{});
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(mergetriplets({}, 0.0, &dropped), Triplets{});
  EXPECT_EQ(dropped, 0);
}

struct WithEnv : tvktest::QuietInternalEnv {
  // Merges the terms and returns them sorted (the merger leaves columns
  // unsorted within a row), after checking that rows come grouped.
  Triplets merge(Triplets in, int64_t *count) {
    int64_t n = static_cast<int64_t>(in.size());
    std::vector<int> r(n + 1), c(n + 1);
    std::vector<double> v(n + 1);
    for (int64_t k = 0; k < n; k++) std::tie(r[k], c[k], v[k]) = in[k];
    *count = n;
    EXPECT_EQ(mergeqterms(env, count, r.data(), c.data(), v.data()), 0);
    Triplets out;
    for (int64_t k = 0; k < *count; k++) {
      // Each pair is folded to row <= column, so (2, 1) and (1, 2) meet in one position.
      EXPECT_LE(r[k], c[k]);
      if (k > 0) {
        EXPECT_LE(r[k - 1], r[k]);
      }
      out.emplace_back(r[k], c[k], v[k]);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(WithEnv, MergeQTermsFoldsBothOrientationsOfAPair) {
  int64_t n = 0;
  EXPECT_EQ(merge({{2, 1, 1.5}, {1, 2, 0.5}}, &n), (Triplets{{1, 2, 2.0}}));
  EXPECT_EQ(n, 1);
  // (1, 3) cancels; (0, 1) collects 4 + 1; the given zero (4, 4) goes.
  EXPECT_EQ(merge({{0, 0, 1}, {3, 1, 2}, {1, 3, -2}, {1, 0, 4}, {4, 4, 0}, {0, 1, 1}, {2, 5, -3}}, &n),
            (Triplets{{0, 0, 1.0}, {0, 1, 5.0}, {2, 5, -3.0}}));
  EXPECT_EQ(n, 3);
  // Equal columns in different rows stay apart.
  EXPECT_EQ(merge({{0, 2, 1}, {1, 2, 1}, {2, 0, 1}}, &n), (Triplets{{0, 2, 2.0}, {1, 2, 1.0}}));
}

TEST_F(WithEnv, MergeQTermsOfNothingOrOfCancellingTerms) {
  int64_t n = 0;
  EXPECT_EQ(merge({}, &n), Triplets{});
  EXPECT_EQ(n, 0);
  // The first two terms cancel only once (2, 1) is folded onto (1, 2). Having nothing left is
  // success with a count of 0.
  EXPECT_EQ(merge({{1, 2, 1.0}, {2, 1, -1.0}, {3, 3, 2.5}, {3, 3, -2.5}}, &n), Triplets{});
  EXPECT_EQ(n, 0);
  n = -4;
  // A negative count is set to 0 here, whereas sortmergesparse leaves it alone. The arrays may be
  // null since there is no term to read.
  EXPECT_EQ(mergeqterms(env, &n, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(n, 0);
}

TEST_F(WithEnv, MergeQTermsReportsAMissingWorkArray) {
  // A work slot per index up to 1e9 passes a memory limit of 10 MB.
  ASSERT_EQ(TVKsetdblparam(h, "MemLimit", 0.01), 0);
  int r[] = {0, 1000000000}, c[] = {1000000000, 0};
  double v[] = {1.0, 2.0};
  int64_t n = 2;
  EXPECT_EQ(mergeqterms(env, &n, r, c, v), TVK_ERROR_OUT_OF_MEMORY);
  // On failure the count keeps its input value.
  EXPECT_EQ(n, 2);
}

struct PairsCase {
  const char *what;
  std::vector<std::pair<int, int>> in;
  std::vector<std::pair<int, int>> distinct;
  // One-based: map[k] = m says that in[k] equals distinct[m - 1]. In the first row (1, 2) ends up
  // second, so positions 0 and 2 both map to 2.
  std::vector<int64_t> map;  // by original position
};

TEST(UniquePairs, KeepsTheDistinctPairsSortedAndMapsEveryPosition) {
  const std::vector<PairsCase> cases = {
      {"example", {{1, 2}, {0, 5}, {1, 2}}, {{0, 5}, {1, 2}}, {2, 1, 2}},
      {"second breaks ties", {{3, 1}, {0, 0}, {3, 1}, {3, 0}}, {{0, 0}, {3, 0}, {3, 1}}, {3, 1, 3, 2}},
      {"swapped pairs differ", {{2, 1}, {1, 2}}, {{1, 2}, {2, 1}}, {2, 1}},
      {"all equal", {{4, 4}, {4, 4}, {4, 4}}, {{4, 4}}, {1, 1, 1}},
      {"one pair", {{-3, 7}}, {{-3, 7}}, {1}},
  };
  for (const PairsCase &c : cases) {
    SCOPED_TRACE(c.what);
    auto n = static_cast<int64_t>(c.in.size());
    for (bool withpositions : {false, true}) {
      std::vector<int> a(n), b(n);
      std::vector<int64_t> pos(n), map(n, -1);
      for (int64_t k = 0; k < n; k++) {
        std::tie(a[k], b[k]) = c.in[k];
        // Each pair starts with its own index; the sort moves these along with the pairs, which is
        // how the map can be written by original position.
        pos[k] = k;
      }
      int64_t kept = uniquepairs(n, a.data(), b.data(), withpositions ? pos.data() : nullptr, map.data());
      ASSERT_EQ(kept, static_cast<int64_t>(c.distinct.size()));
      std::vector<std::pair<int, int>> front;
      for (int64_t k = 0; k < kept; k++) front.emplace_back(a[k], b[k]);
      EXPECT_EQ(front, c.distinct);
      // The map is written only when the positions travel along.
      EXPECT_EQ(map, withpositions ? c.map : std::vector<int64_t>(n, -1));
    }
  }
}

TEST(UniquePairs, NothingToDo) {
  int a[] = {5}, b[] = {6};
  int64_t pos[] = {0}, map[] = {-1};
  EXPECT_EQ(uniquepairs(0, a, b, pos, map), 0);
  EXPECT_EQ(uniquepairs(-1, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(map[0], -1);
  // Positions without a map move along and nothing is mapped.
  int c[] = {2, 1, 2}, d[] = {0, 0, 0};
  // Numbers other than 0 to 2 show that positions are carried and not recomputed. The pairs are
  // (2, 0), (1, 0), (2, 0), so (1, 0) with position 11 sorts to the front and two distinct pairs
  // remain.
  int64_t p[] = {10, 11, 12};
  EXPECT_EQ(uniquepairs(3, c, d, p, nullptr), 2);
  EXPECT_EQ(p[0], 11);
}

// ---- The pending record TVKsetobjectiven fills ----------------------------

struct ObjectiveN : WithEnv {
  TVKmodel *h2 = nullptr;
  // The same object as h2 in its internal type, so it is not freed on its own.
  Model *model = nullptr;

  //   min x0 + 2 x1 + 3 x2 + 5 + 3 x0 x1;  r0: x0 + x1 + x2 <= 10
  void SetUp() override {
    WithEnv::SetUp();
    int vbeg[] = {0, 1, 2}, vlen[] = {1, 1, 1}, vind[] = {0, 0, 0};
    double vval[] = {1, 1, 1}, obj[] = {1, 2, 3}, rhs[] = {10};
    char sense[] = {'<'};
    ASSERT_EQ(TVKloadmodel(h, &h2, "objn", 3, 1, 1, 5.0, obj, sense, rhs, vbeg, vlen, vind, vval, nullptr, nullptr,
                           nullptr, nullptr, nullptr),
              0);
    int qr[] = {0}, qc[] = {1};
    double qv[] = {3};
    ASSERT_EQ(TVKaddqpterms(h2, 1, qr, qc, qv), 0);
    // Applies the queued Q term, so what a test later finds in the pending record comes from that
    // test.
    ASSERT_EQ(TVKupdatemodel(h2), 0);
    model = reinterpret_cast<Model *>(h2);
    // An index that none of the tests passes to TVKsetobjectiven. Finding 6 again afterwards shows
    // that the call, which takes its own index, leaves the selected objective as it was.
    model->env->ObjNumber = 6;
  }
  void TearDown() override {
    TVKfreemodel(h2);
    WithEnv::TearDown();
  }
  PendingMultiObj *pending() const { return model->pending ? model->pending->multiobj : nullptr; }
  // Row o of the queued coefficients as (index, value) pairs.
  Entries row(int o) {
    int count = 0, *ind = nullptr;
    double *val = nullptr;
    // Reads through pending() without a check, so a multi-objective record must already be queued.
    EXPECT_EQ(arraysetgetrow(model->env, pending()->rows, o, &count, &ind, &val), 0);
    Entries out;
    for (int k = 0; k < count; k++) out.emplace_back(ind[k], val[k]);
    return out;
  }
  std::string msg() const { return TVKgetmerrormsg(h2); }
};

TEST_F(ObjectiveN, ANewObjectiveIsQueuedWithItsScalarsAndTheSummedCoefficients) {
  // x2 named twice (1 + 1); the zero for x1 is not queued on a new objective.
  int li[] = {2, 0, 2, 1};
  double lv[] = {1, 3, 1, 0};
  ASSERT_EQ(TVKsetobjectiven(h2, 1, 2, "second", 4, li, lv, 0.5, 0.01, 0.1, 4.0), 0) << msg();
  EXPECT_EQ(model->env->ObjNumber, 6);
  PendingMultiObj *p = pending();
  ASSERT_NE(p, nullptr);
  // Naming objective 1 makes the queued count 2, the index plus one, although objective 0 has no
  // changes.
  EXPECT_EQ(p->count, 2);
  EXPECT_EQ(row(1), (Entries{{0, 3.0}, {2, 2.0}}));
  EXPECT_EQ(p->changed[1], 1);
  EXPECT_EQ(p->con[1], 4.0);
  EXPECT_EQ(p->weight[1], 0.5);
  EXPECT_EQ(p->abstol[1], 0.01);
  EXPECT_EQ(p->reltol[1], 0.1);
  EXPECT_EQ(p->priority[1], 2);
  EXPECT_STREQ(p->names[1], "second");
  // Objective 0 is not touched, and neither is the model's objective.
  EXPECT_EQ(p->changed[0], 0);
  EXPECT_EQ(row(0), Entries{});
  EXPECT_EQ(model->pending->dropq, 0);
  // 1e100 means that no new constant is queued; the test for objective 0 finds 0.0 here instead.
  EXPECT_EQ(model->pending->newobjcon, 1e100);
}

TEST_F(ObjectiveN, ObjectiveZeroFirstClearsTheModelObjectiveAndDropsAZeroSum) {
  ASSERT_EQ(TVKsetintattr(h2, "ModelSense", -1), 0);
  // x1: 2 - 2 = 0 leaves the list; without a name none is queued.
  int li[] = {1, 2, 1};
  double lv[] = {2, 5, -2};
  ASSERT_EQ(TVKsetobjectiven(h2, 0, 0, nullptr, 3, li, lv, 1.0, 1e-6, 0.0, 0.0), 0) << msg();
  PendingChanges *pc = model->pending;
  // The primary objective: every coefficient 0, constant 0, no Q, and the
  // queued sense kept.
  EXPECT_EQ(pc->dropq, 1);
  EXPECT_EQ(pc->newobjcon, 0.0);
  EXPECT_EQ(pc->newsense, -1);
  // All three coefficients are queued as 0, also that of x0, which the call does not list.
  for (int j = 0; j < 3; j++) {
    EXPECT_TRUE(pc->varflags[j] & VF_OBJ) << j;
    EXPECT_EQ(pc->obj[j], 0.0) << j;
  }
  PendingMultiObj *p = pending();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->count, 1);
  EXPECT_EQ(row(0), (Entries{{2, 5.0}}));
  EXPECT_EQ(p->names[0], nullptr);
}

TEST_F(ObjectiveN, AnExistingObjectiveIsReplacedWhole) {
  // Two objectives as the update would leave them: 4 x1, and -x0 + 2 x2.
  ProblemData *pd = model->pdata;
  ASSERT_EQ(arraysetnew(model->env, &pd->objn, 3, 2, 0.0), 0);
  int i0[] = {1}, i1[] = {0, 2};
  double v0[] = {4}, v1[] = {-1, 2};
  ASSERT_EQ(arraysetsetrow(model->env, pd->objn, 0, 1, i0, v0), 0);
  ASSERT_EQ(arraysetsetrow(model->env, pd->objn, 1, 2, i1, v1), 0);
  pd->numobj = 2;
  int li[] = {2, 1};
  double lv[] = {7, 0};
  ASSERT_EQ(TVKsetobjectiven(h2, 1, 0, nullptr, 2, li, lv, 1.0, 1e-6, 0.0, 0.0), 0) << msg();
  // x0's old coefficient becomes 0; x1's given 0 is summed away; x2 is 7.
  EXPECT_EQ(pending()->count, 2);
  // x0 is in the old row and gets an explicit 0; x1 is not in the old row, so its 0 is left out.
  // x2 takes 7, not 2 + 7.
  EXPECT_EQ(row(1), (Entries{{0, 0.0}, {2, 7.0}}));
}

TEST_F(ObjectiveN, AFailingSetterDropsEverythingTheCallQueued) {
  // Queued before the failing call, so the checks at the end show that earlier changes are dropped
  // too.
  ASSERT_EQ(TVKsetdblattrelement(h2, "UB", 0, 4.0), 0);
  // One character over the limit of 255.
  std::string longname(256, 'n');
  int li[] = {0};
  double lv[] = {1};
  EXPECT_EQ(TVKsetobjectiven(h2, 2, 0, longname.c_str(), 1, li, lv, 1.0, 1e-6, 0.0, 0.0),
            TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(msg(), "Name too long (maximum name length is 255 characters)");
  EXPECT_EQ(model->env->ObjNumber, 6);
  EXPECT_EQ(pending(), nullptr);
  EXPECT_EQ(haspendingchanges(model), 0);
}

TEST_F(ObjectiveN, CallsFromACallbackDuringOptimisationAreRefusedAndKeepTheQueue) {
  ASSERT_EQ(TVKsetdblattrelement(h2, "UB", 0, 4.0), 0);
  // Set by hand to look like a callback during a solve; both flags are cleared again before the
  // queue is checked and the model freed.
  model->optimizing = 1;
  model->incallback = 1;
  int li[] = {0};
  double lv[] = {1};
  EXPECT_EQ(TVKsetobjective(h2, 1, 1, li, lv, 0, nullptr, nullptr, nullptr, 0.0), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
  EXPECT_EQ(TVKsetobjectiven(h2, 1, 0, nullptr, 1, li, lv, 1.0, 0.0, 0.0, 0.0), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);
  model->optimizing = 0;
  model->incallback = 0;
  // The bound change survives: a refused call leaves the queue alone, while the failing setter in
  // the test before empties it.
  EXPECT_EQ(haspendingchanges(model), 1);
  EXPECT_EQ(pending(), nullptr);
}

}  // namespace
