// Merging of symmetric columns at a restart: folding the pairs of a
// row-separable involution keeps the optimum, an item that cannot fold every
// pair leaves the model (bounds included) untouched, and the generators of
// continuous columns join their pairs into sets substituted by one column;
// running out of memory is reported and leaves nothing behind; and the
// presolve of a restart merges the generators that detection found on the
// search's model without changing the optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "../derived/failingalloc.h"
#include "../mip/mipfixture.h"
#include "integerpoints.h"
#include "presolve/presolve.h"
#include "presolve/prepsymmsubst.h"
#include "symmetry/symmdetect.h"
#include "symmetry/symmrec.h"

using namespace tvk;
using tvktest::Dense;

namespace {

using Pairs = std::vector<std::pair<int, int>>;

struct SymmSubst : tvktest::IntegerPoints {
  SymmetryRec *rec = nullptr;
  void TearDown() override {
    if (rec) freesymmetry(wenv(), &rec);
    IntegerPoints::TearDown();
  }
  // A record of the given generators (kind, pairs) over n columns.
  void record(int n, const std::vector<std::pair<int, Pairs>> &gens) {
    int64_t entries = 0;
    for (auto &g : gens) entries += 2 * static_cast<int64_t>(g.second.size());
    rec = newsymmetryrec(wenv(), static_cast<int>(gens.size()), 0, 0, entries, 0, n);
    ASSERT_NE(rec, nullptr);
    int64_t e = 0;
    for (size_t g = 0; g < gens.size(); g++) {
      rec->kinds[g] = gens[g].first;
      rec->genbeg[g] = static_cast<int32_t>(e);
      for (auto [a, b] : gens[g].second) rec->entries[e++] = a, rec->entries[e++] = b;
    }
    rec->genbeg[gens.size()] = static_cast<int32_t>(e);
    rec->nentries = e;
  }
  int run(int *count) { return prepsymmsubstrec(pm, wenv(), rec, 1, count); }
};

// Two copies of one block of general integers, each with its own rows: the
// fold keeps the copies' common optimum.
TEST_F(SymmSubst, FoldingIdenticalBlocksKeepsTheOptimum) {
  Dense d;
  d.n = 6;
  // block A on columns 0..2, block B the same on 3..5
  d.a = {3, 2, 2, 0, 0, 0,  //
         1, 1, 0, 0, 0, 0,  //
         0, 0, 0, 3, 2, 2,  //
         0, 0, 0, 1, 1, 0};
  d.sense = "<<<<";
  d.rhs = {7, 2, 7, 2};
  d.lb.assign(6, 0);
  d.ub.assign(6, 3);
  d.obj = {-4, -3, -2, -4, -3, -2};
  double best = tvktest::bruteoptimum(d);
  ASSERT_NE(make(d), nullptr);
  record(6, {{SYMM_SEPARABLE, {{0, 3}, {1, 4}, {2, 5}}}});
  int count = -1;
  ASSERT_EQ(run(&count), 0);
  EXPECT_EQ(count, 0);  // folds are not counted
  for (int j = 3; j < 6; j++) EXPECT_EQ(pm->colcnt[j], -3) << j;
  EXPECT_TRUE(live(0) && live(1));
  EXPECT_FALSE(live(2) || live(3));
  EXPECT_EQ(pm->obj[0], -8);
  EXPECT_EQ(pm->obj[3], 0);
  EXPECT_DOUBLE_EQ(reducedoptimum(d), best);
}

// An item whose pairs cannot all be folded changes nothing: the bounds of
// pairs that overlapped before the failing one are not narrowed, so two
// unmerged columns do not restrict each other.
TEST_F(SymmSubst, AbandonedItemLeavesBoundsAndRows) {
  struct Case {
    Pairs pairs;
    const char *what;
  };
  // Columns 0, 1 in [0, 2] and [1, 3]; 2 in [0, 1]; 3 in [2, 3].
  std::vector<Case> cases = {
      {{{0, 1}, {2, 3}}, "disjoint pair last"},
      {{{2, 3}, {0, 1}}, "disjoint pair first"},
      {{{0, 1}, {1, 2}}, "second column taken twice"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Dense d;
    d.n = 4;
    d.a = {1, 0, 1, 0,  //
           0, 1, 0, 1};
    d.sense = "<<";
    d.rhs = {3, 5};
    d.lb = {0, 1, 0, 2};
    d.ub = {2, 3, 1, 3};
    d.obj = {-1, -1, -1, -1};
    ASSERT_NE(make(d), nullptr);
    record(4, {{SYMM_SEPARABLE, c.pairs}});
    int count = -1;
    ASSERT_EQ(run(&count), 0);
    for (int j = 0; j < 4; j++) {
      EXPECT_GE(pm->colcnt[j], 0) << j;
      EXPECT_EQ(pm->lb[j], d.lb[j]) << j;
      EXPECT_EQ(pm->ub[j], d.ub[j]) << j;
    }
    EXPECT_TRUE(live(0) && live(1));
    EXPECT_EQ(pm->nrowsdel, 0);
    freesymmetry(wenv(), &rec);
  }
}

// Continuous generators (a, b) and (b, c) put a, b, c into one set: two of
// them are replaced by the root, which carries the bounds of all three.
TEST_F(SymmSubst, ContinuousPairsJoinIntoOneSet) {
  Dense d;
  d.n = 4;
  d.a = {1, 1, 1, 1};
  d.sense = "<";
  d.rhs = {10};
  d.lb = {0, 1, 0.5, 0};
  d.ub = {4, 5, 3, 9};
  d.obj = {-1, -1, -1, -1};
  d.vtype = "CCCC";
  ASSERT_NE(make(d), nullptr);
  record(4, {{SYMM_CONTOTHER, {{0, 1}}}, {SYMM_CONTOTHER, {{1, 2}}}});
  int count = -1;
  ASSERT_EQ(run(&count), 0);
  EXPECT_EQ(count, 2);
  int kept = -1, gone = 0;
  for (int j = 0; j < 3; j++) {
    if (pm->colcnt[j] == -3) gone++;
    else kept = j;
  }
  EXPECT_EQ(gone, 2);
  ASSERT_GE(kept, 0);
  EXPECT_EQ(pm->lb[kept], 1);
  EXPECT_EQ(pm->ub[kept], 3);
  EXPECT_GE(pm->colcnt[3], 0);
  // sum x <= 10 with x_a = x_b = x_c in [1, 3], x_3 in [0, 9]: 3 x + x_3 <= 10.
  const PresolveNz *z = pm->rowhead[0];
  double onkept = 0;
  for (; z; z = z->nextinrow)
    if (z->col == kept) onkept = z->value;
  EXPECT_EQ(onkept, 3);
}

// A continuous generator that moves a column a general constraint uses is
// left alone.
TEST_F(SymmSubst, GeneralConstraintColumnBlocksJoin) {
  Dense d;
  d.n = 2;
  d.a = {1, 1};
  d.sense = "<";
  d.rhs = {10};
  d.lb = {0, 0};
  d.ub = {4, 4};
  d.obj = {-1, -1};
  d.vtype = "CC";
  ASSERT_NE(make(d), nullptr);
  pm->ngenconstrs = 1;
  pm->colflags[0] |= PCF_GENCON;
  record(2, {{SYMM_CONTOTHER, {{0, 1}}}});
  int count = -1;
  ASSERT_EQ(run(&count), 0);
  pm->ngenconstrs = 0;
  EXPECT_EQ(count, 0);
  EXPECT_EQ(rec->kinds[0], 0);
  EXPECT_GE(pm->colcnt[0], 0);
  EXPECT_GE(pm->colcnt[1], 0);
}

// An SOS with a member folded away is dropped; one over the kept columns
// stays.
TEST_F(SymmSubst, FoldedSosMemberDropsItsSet) {
  Dense d;
  d.n = 4;
  d.a = {1, 1, 0, 0,  //
         0, 0, 1, 1};
  d.sense = "<<";
  d.rhs = {1, 1};
  d.lb.assign(4, 0);
  d.ub.assign(4, 1);
  d.obj = {-1, -2, -1, -2};
  h = loaddense(d);
  int types[] = {1, 1}, beg[] = {0, 2}, ind[] = {0, 1, 1, 3};
  double w[] = {1, 2, 1, 2};
  ASSERT_EQ(TVKaddsos(h, 2, 4, types, beg, ind, w), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  pm = build(h, 1, &counter);
  ASSERT_NE(pm, nullptr);
  ASSERT_EQ(pm->nsos, 2);
  prepcomputeactivity(pm, wenv(), 0, nullptr);
  record(4, {{SYMM_SEPARABLE, {{0, 2}, {1, 3}}}});
  int count = -1;
  ASSERT_EQ(run(&count), 0);
  EXPECT_EQ(pm->colcnt[3], -3);
  EXPECT_EQ(pm->sostype[0], 1);
  EXPECT_EQ(pm->sostype[1], 0);
  EXPECT_EQ(pm->colflags[1] & PCF_SOS1, PCF_SOS1);
  EXPECT_EQ(pm->colflags[3] & PCF_SOS1, 0);
}

// Folding generators (0 1) and (2 3), then (1 2), which meets a second
// column of each: the third would chain the first two onto one column and
// is switched off before anything folds.
TEST_F(SymmSubst, FoldingGeneratorMeetingBothSidesIsSwitchedOff) {
  Dense d;
  d.n = 4;
  d.a = {1, 0, 0, 0,  //
         0, 1, 0, 0,  //
         0, 0, 1, 0,  //
         0, 0, 0, 1};
  d.sense = "<<<<";
  d.rhs = {2, 2, 2, 2};
  d.lb.assign(4, 0);
  d.ub.assign(4, 3);
  d.obj = {-1, -1, -1, -1};
  ASSERT_NE(make(d), nullptr);
  record(4, {{SYMM_SEPARABLE, {{0, 1}}}, {SYMM_SEPARABLE, {{2, 3}}}, {SYMM_SEPARABLE, {{1, 2}}}});
  int count = -1;
  ASSERT_EQ(run(&count), 0);
  EXPECT_EQ(rec->kinds[0], SYMM_SEPARABLE);
  EXPECT_EQ(rec->kinds[1], SYMM_SEPARABLE);
  EXPECT_EQ(rec->kinds[2], 0);
  EXPECT_GE(pm->colcnt[0], 0);
  EXPECT_EQ(pm->colcnt[1], -3);
  EXPECT_GE(pm->colcnt[2], 0);
  EXPECT_EQ(pm->colcnt[3], -3);
  EXPECT_EQ(pm->obj[0], -2);
  EXPECT_EQ(pm->obj[2], -2);
}

// Sets joined by different generators may have no common value although
// every pair overlaps when it is met: a = b in [0, 3], then b = c narrows b
// and c to [2, 3], then a = d narrows a and d to [0, 1]. Such a set is not
// merged and keeps its bounds; with d in [0, 3] all four become one column
// in [2, 3].
TEST_F(SymmSubst, ContinuousSetWithoutCommonValueStaysApart) {
  struct Case {
    double ubd;
    int count;
    const char *what;
  } cases[] = {{1, 0, "no common value"}, {3, 3, "common range [2, 3]"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Dense d;
    d.n = 4;
    d.a = {1, 1, 1, 1};
    d.sense = "<";
    d.rhs = {10};
    d.lb = {0, 0, 2, 0};
    d.ub = {3, 3, 3, c.ubd};
    d.obj = {-1, -1, -1, -1};
    d.vtype = "CCCC";
    ASSERT_NE(make(d), nullptr);
    record(4, {{SYMM_CONTOTHER, {{0, 1}}}, {SYMM_CONTOTHER, {{1, 2}}}, {SYMM_CONTOTHER, {{0, 3}}}});
    int count = -1;
    ASSERT_EQ(run(&count), 0);
    EXPECT_EQ(count, c.count);
    for (int j = 0; j < 4; j++) {
      if (c.count == 0) {
        EXPECT_GE(pm->colcnt[j], 0) << j;
        EXPECT_EQ(pm->lb[j], d.lb[j]) << j;
        EXPECT_EQ(pm->ub[j], d.ub[j]) << j;
      } else if (pm->colcnt[j] >= 0) {
        EXPECT_EQ(pm->lb[j], 2) << j;
        EXPECT_EQ(pm->ub[j], 3) << j;
      }
    }
    freesymmetry(wenv(), &rec);
  }
}

// Every allocation of the merging failing in turn: the call reports 10001
// and what it took is given back; a failure before the first change
// leaves the working model and the record as they were.
struct SymmSubstAlloc : SymmSubst {
  void SetUp() override {
    SymmSubst::SetUp();
    TVKfreeenv(env);
    env = nullptr;
    ASSERT_EQ(failingalloc::newenv(&env), 0);
  }
  void TearDown() override {
    failingalloc::disarm();
    SymmSubst::TearDown();
  }
};

TEST_F(SymmSubstAlloc, FailedAllocationReportsAndLeavesNothingBehind) {
  // Two copies of a block of integers (a fold) and two continuous columns
  // of one row (a join).
  Dense d;
  d.n = 6;
  d.a = {2, 3, 0, 0, 0, 0,  //
         0, 0, 2, 3, 0, 0,  //
         0, 0, 0, 0, 1, 1};
  d.sense = "<<<";
  d.rhs = {6, 6, 4};
  d.lb.assign(6, 0);
  d.ub = {3, 3, 3, 3, 2.5, 2.5};
  d.obj = {-1, -2, -1, -2, -1, -1};
  d.vtype = "IIIICC";
  h = loaddense(d);
  int unchanged = 0, changed = 0;
  bool prefix = true;
  for (long k = 0;; k++) {
    ASSERT_LT(k, 10000);
    long base = failingalloc::live.load();
    pm = build(h, 1, &counter);
    ASSERT_NE(pm, nullptr);
    built.pop_back();
    prepcomputeactivity(pm, wenv(), 0, nullptr);
    record(6, {{SYMM_SEPARABLE, {{0, 2}, {1, 3}}}, {SYMM_CONTOTHER, {{4, 5}}}});
    std::vector<double> lb(pm->lb, pm->lb + 6), ub(pm->ub, pm->ub + 6), obj(pm->obj, pm->obj + 6);
    std::vector<int> cnt(pm->colcnt, pm->colcnt + 6), rcnt(pm->rowcnt, pm->rowcnt + 3);
    Env *e = wenv();
    int count = -1;
    failingalloc::countdown = k;
    int rc = run(&count);
    bool reached = failingalloc::disarm();
    bool same = lb == std::vector<double>(pm->lb, pm->lb + 6) && ub == std::vector<double>(pm->ub, pm->ub + 6) &&
                obj == std::vector<double>(pm->obj, pm->obj + 6) &&
                cnt == std::vector<int>(pm->colcnt, pm->colcnt + 6) &&
                rcnt == std::vector<int>(pm->rowcnt, pm->rowcnt + 3) && rec->kinds[0] == SYMM_SEPARABLE &&
                rec->kinds[1] == SYMM_CONTOTHER;
    if (!reached) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(count, 1);
      EXPECT_FALSE(same);
    } else {
      EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY) << "allocation " << k;
      // The step's own scratch comes first; only the services it calls
      // later may fail with part of the merging done.
      if (same) {
        EXPECT_TRUE(prefix) << "allocation " << k;
        unchanged++;
      } else {
        prefix = false;
        changed++;
      }
    }
    freepresolvemodel(e, &pm);
    freesymmetry(e, &rec);
    EXPECT_EQ(failingalloc::live.load(), base) << "allocation " << k;
    if (!reached) break;
  }
  EXPECT_GT(unchanged, 0);
  RecordProperty("unchanged", unchanged);
  RecordProperty("changed", changed);
}

// ---- The merging inside the presolve of a restart ---------------------------------

// Columns: two copies A, B of a block of two general integers and one
// continuous column (exchanging them moves integers, row by row), two
// copies C, D of a block of two continuous columns (exchanging them moves
// only continuous columns, row by row), a ring of three continuous columns
// whose exchanges meet in common rows, and the integer u all blocks share.
struct Restart {
  static constexpr int N = 14;
  enum { X0 = 0, X1, Y0, X2, X3, Y1, W0, W1, W2, W3, Z0, Z1, Z2, U };
  std::vector<double> a, rhs;
  std::vector<double> obj = {-3, -2, -1, -3, -2, -1, -1, -2, -1, -2, -1, -1, -1, 3};
  std::vector<double> lb = std::vector<double>(N, 0.0);
  std::vector<double> ub = {3, 3, 4, 3, 3, 4, 3, 3, 3, 3, 2, 2, 2, 2};
  std::string sense, vtype = "IICIICCCCCCCCI";
  int m = 0;
  void row(std::vector<std::pair<int, double>> t, char s, double r) {
    a.resize(a.size() + N, 0.0);
    for (auto [j, v] : t) a[static_cast<size_t>(m) * N + j] = v;
    sense += s;
    rhs.push_back(r);
    m++;
  }
  Restart() {
    for (int x : {X0, X2}) {
      int y = x == X0 ? Y0 : Y1;
      row({{x, 3}, {x + 1, 2}, {y, 1}, {U, -1}}, '<', 8);
      row({{x, 1}, {x + 1, -1}, {y, 2}}, '<', 3);
    }
    for (int w : {W0, W2}) {
      row({{w, 1}, {w + 1, 2}, {U, -1}}, '<', 3);
      row({{w, 2}, {w + 1, 1}}, '<', 4);
    }
    row({{Z0, 1}, {Z1, 1}, {U, -1}}, '<', 1);
    row({{Z1, 1}, {Z2, 1}, {U, -1}}, '<', 1);
    row({{Z2, 1}, {Z0, 1}, {U, -1}}, '<', 1);
  }
};

struct RestartMerge : MipTest {
  Restart g;
  WorkCounter counter{};
  void SetUp() override {
    MipTest::SetUp();
    workcounterinit(&counter, 0);
  }
  TVKmodel *model() { return load(g.m, Restart::N, g.a, g.sense.c_str(), g.rhs, g.obj, g.lb, g.ub, g.vtype.c_str()); }
  // The optimum by enumeration: every integer point of the box, the
  // continuous columns by an LP with the integers fixed.
  double enumerated() {
    std::string cont(Restart::N, 'C');
    TVKmodel *lp = load(g.m, Restart::N, g.a, g.sense.c_str(), g.rhs, g.obj, g.lb, g.ub, cont.c_str());
    TVKsetintparam(TVKgetenv(lp), "Presolve", 0);
    std::vector<int> ints;
    for (int j = 0; j < Restart::N; j++)
      if (g.vtype[j] == 'I') ints.push_back(j);
    std::vector<int> v(ints.size(), 0);
    double best = INFINITY;
    for (;;) {
      for (size_t t = 0; t < ints.size(); t++) {
        EXPECT_EQ(TVKsetdblattrelement(lp, "LB", ints[t], v[t]), 0);
        EXPECT_EQ(TVKsetdblattrelement(lp, "UB", ints[t], v[t]), 0);
      }
      EXPECT_EQ(TVKoptimize(lp), 0);
      int status = 0;
      TVKgetintattr(lp, "Status", &status);
      double z = 0;
      if (status == TVK_OPTIMAL && TVKgetdblattr(lp, "ObjVal", &z) == 0) best = std::min(best, z);
      size_t t = 0;
      while (t < ints.size() && v[t] >= g.ub[ints[t]]) v[t] = 0, t++;
      if (t == ints.size()) return best;
      v[t]++;
    }
  }
  // A MIP record on the model with the symmetry record detection builds.
  MipWork *detected(TVKmodel *h) {
    MipWork *w = record(h);
    if (!w) return nullptr;
    int status = -1;
    EXPECT_EQ(detectsymmetry(w, nullptr, nullptr, nullptr, 0, &status, nullptr, nullptr, nullptr, nullptr, 1, 0,
                             &counter),
              0);
    return w;
  }
  static void release(MipWork *w) {
    freesymmetry(mipenv(w), &w->symmetry);
    freesymmchain(mipenv(w), &w->symmchain);
  }
  void TearDown() override {
    for (MipWork *w : records) release(w);
    MipTest::TearDown();
  }
  int columns(TVKmodel *q) {
    int n = -1;
    EXPECT_EQ(TVKgetintattr(reinterpret_cast<TVKmodel *>(M(q)->presolved), "NumVars", &n), 0);
    return n;
  }
};

TEST_F(RestartMerge, DetectedGeneratorsAreMergedAndTheOptimumStays) {
  TVKmodel *h = model();
  MipWork *w = detected(h);
  ASSERT_NE(w, nullptr);
  const SymmetryRec *rec = w->symmetry;
  ASSERT_NE(rec, nullptr);
  std::vector<int> kinds(6, 0);
  for (int q = 0; q < rec->ngens; q++) kinds[rec->kinds[q]]++;
  EXPECT_GT(kinds[SYMM_SEPARABLE], 0);
  EXPECT_GT(kinds[SYMM_CONTSEP], 0);
  EXPECT_GT(kinds[SYMM_CONTOTHER], 0);
  const double want = enumerated();
  ASSERT_TRUE(std::isfinite(want));
  int cols[2] = {-1, -1};
  for (int withrecord : {0, 1}) {
    SCOPED_TRACE(withrecord ? "restart with the symmetry record" : "no record");
    TVKmodel *q = TVKcopymodel(h);
    ASSERT_NE(q, nullptr);
    owned.push_back(q);
    int status = -1;
    ASSERT_EQ(presolvemip(M(q), 1, withrecord ? w : nullptr, &counter, &status), 0);
    ASSERT_EQ(status, 0);
    ASSERT_NE(M(q)->presolved, nullptr);
    cols[withrecord] = columns(q);
    TVKmodel *pre = reinterpret_cast<TVKmodel *>(M(q)->presolved);
    ASSERT_EQ(TVKoptimize(pre), 0);
    double got = NAN;
    ASSERT_EQ(TVKgetdblattr(pre, "ObjVal", &got), 0);
    EXPECT_NEAR(got, want, 1e-6);
  }
  // B folds onto A, D onto C and the ring into one column.
  EXPECT_LE(cols[1], cols[0] - 3);
  // The whole solve, symmetry handling on and off, finds the same optimum.
  for (int symmetry : {-1, 0}) {
    SCOPED_TRACE(symmetry);
    TVKmodel *s = model();
    ASSERT_EQ(TVKsetintparam(TVKgetenv(s), "Symmetry", symmetry), 0);
    ASSERT_EQ(TVKoptimize(s), 0);
    double got = NAN;
    ASSERT_EQ(TVKgetdblattr(s, "ObjVal", &got), 0);
    EXPECT_NEAR(got, want, 1e-6);
  }
}

// Every allocation of a restart's presolve failing in turn: the run
// reports 10001 and leaves no presolved model, no presolve record and no
// memory on the model; the search's symmetry record stays.
struct RestartMergeAlloc : RestartMerge {
  void SetUp() override {
    RestartMerge::SetUp();
    TVKfreeenv(env);
    env = nullptr;
    ASSERT_EQ(failingalloc::newenv(&env), 0);
  }
  void TearDown() override {
    failingalloc::disarm();
    RestartMerge::TearDown();
  }
};

TEST_F(RestartMergeAlloc, FailedAllocationLeavesTheModelAsItWas) {
  TVKmodel *h = model();
  MipWork *w = detected(h);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->symmetry, nullptr);
  TVKmodel *q = TVKcopymodel(h);
  ASSERT_NE(q, nullptr);
  owned.push_back(q);
  const SymmetryRec *rec = w->symmetry;
  const int ngens = rec->ngens;
  // A first run drops what the model caches from earlier solves.
  int status = -1;
  ASSERT_EQ(presolvemip(M(q), 1, w, &counter, &status), 0);
  freemodelinternal(&M(q)->presolved);
  freepresolverec(M(q)->env, &M(q)->presolverec);
  const long base = failingalloc::live.load();
  int failures = 0, passes = 0;
  for (long k = 0;; k++) {
    ASSERT_LT(k, 100000);
    failingalloc::countdown = k;
    int rc = presolvemip(M(q), 1, w, &counter, &status);
    bool reached = failingalloc::disarm();
    EXPECT_EQ(w->symmetry, rec);
    EXPECT_EQ(rec->ngens, ngens);
    if (!reached) {
      EXPECT_EQ(rc, 0);
      EXPECT_NE(M(q)->presolved, nullptr);
      break;
    }
    if (rc == 0) {
      // A step that can do without the memory gives up only its own work.
      passes++;
      freemodelinternal(&M(q)->presolved);
      freepresolverec(M(q)->env, &M(q)->presolverec);
      EXPECT_EQ(failingalloc::live.load(), base) << "allocation " << k;
      continue;
    }
    failures++;
    EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY) << "allocation " << k;
    EXPECT_EQ(M(q)->presolved, nullptr) << "allocation " << k;
    EXPECT_EQ(M(q)->presolverec, nullptr) << "allocation " << k;
    EXPECT_EQ(failingalloc::live.load(), base) << "allocation " << k;
  }
  EXPECT_GT(failures, 0);
  RecordProperty("failures", failures);
  RecordProperty("passes", passes);
}

}  // namespace

