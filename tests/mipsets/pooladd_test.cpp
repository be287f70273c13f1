// The door into the cut pool and cut selection: where each kind of cut is
// filed, duplicates and redundant rows refused, the overfull pool, bound
// propagation from a cut, sparsification by an equality row; and the
// selection of violated cuts with its thresholds, violation counts,
// reversed equations, incumbent bonus, parallelism test and force flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "node/node.h"
#include "solfixture.h"

using namespace tvk;

namespace {

struct PoolAddTest : SolTest {
  std::vector<NodeHandle *> nodes;
  void TearDown() override {
    for (NodeHandle *h : nodes) releasenode(E(w), h, nullptr, 0);
    SolTest::TearDown();
  }
  // x0 integer in [0, 3], x1, x2 continuous in [0, 5], x3 binary; the
  // equation x1 + x2 + x3 = 2 and the row x0 + x1 <= 6.
  void make() {
    build(2, 4, {0, 1, 1, 1, 1, 1, 0, 0}, "=<", {2, 6}, {1, 1, 1, 1}, {0, 0, 0, 0}, {3, 5, 5, 1}, "ICCB");
    ASSERT_EQ(newboundset(w, nullptr), 0);
    ASSERT_EQ(classifymiprows(w, nullptr), 0);
    ASSERT_EQ(computelocks(w), 0);
  }
  int add(std::vector<int32_t> ind, std::vector<double> val, char sense, double rhs, int type = 7, int force = 0,
          int *bd = nullptr) {
    return addpoolcut(w, static_cast<int>(ind.size()), ind.data(), val.data(), sense, type, 0, force, rhs, 0, 0, 0,
                      bd, nullptr);
  }
  CutList &poollist() { return w->cutpool->poollist; }
  // A node whose relaxation point is x (columns then rows), at depth d.
  NodeHandle *node(std::vector<double> x, int depth) {
    NodeHandle *h = nullptr;
    EXPECT_EQ(createnode(nullptr, w, &h), 0);
    nodes.push_back(h);
    EXPECT_EQ(newnodelpresult(h), 0);
    NodeLpResult *r = h->data->lpresult;
    r->x = static_cast<double *>(envmalloc(E(w), sizeof(double) * x.size()));
    for (size_t k = 0; k < x.size(); k++) r->x[k] = x[k];
    h->data->depth = depth;
    return h;
  }
};

TEST_F(PoolAddTest, EachKindOfCutGoesToItsListAndDuplicatesAreRefused) {
  make();
  ASSERT_EQ(add({1, 2}, {1, 2}, '<', 2.5), 0);
  ASSERT_EQ(poollist().count, 1);
  // The same row scaled, and once more as a '>' row, is a duplicate.
  ASSERT_EQ(add({2, 1}, {4, 2}, '<', 5), 0);
  ASSERT_EQ(add({1, 2}, {-1, -2}, '>', -2.5), 0);
  EXPECT_EQ(poollist().count, 1);
  // A forced duplicate marks the stored cut, which is outside the relaxation.
  ASSERT_EQ(add({1, 2}, {1, 2}, '<', 2.5, 7, 1), 0);
  EXPECT_EQ(poollist().count, 1);
  EXPECT_EQ(poollist().cuts[0]->force, 1);
  // A '>' row is stored as the '<' row of its negation.
  ASSERT_EQ(add({0, 1}, {1, 1}, '>', 1), 0);
  ASSERT_EQ(poollist().count, 2);
  const CutRec *c = poollist().cuts[1];
  EXPECT_EQ(c->sense, '<');
  EXPECT_LT(c->coefs[0], 0);
  EXPECT_LT(c->rhs, 0);
  // An all-integer row with a common divisor is divided and rounded:
  // 2 x0 + 2 x3 <= 3 becomes x0 + x3 <= 1.
  ASSERT_EQ(add({0, 3}, {2, 2}, '<', 3), 0);
  ASSERT_EQ(poollist().count, 3);
  c = poollist().cuts[2];
  EXPECT_NEAR(c->rhs / c->coefs[0], 1.0, 1e-12);
  // Lazy constraints and model-lazy rows have lists of their own (x1 + x2
  // <= 3 is not redundant over the bounds the cuts above tightened).
  ASSERT_EQ(add({1, 2}, {1, 1}, '<', 3, CUT_LAZY), 0);
  ASSERT_EQ(add({1, 2}, {1, 1}, '<', 3, CUT_MODELLAZY), 0);
  EXPECT_EQ(w->cutpool->lazylist.count, 1);
  EXPECT_EQ(w->cutpool->lazylist.cuts[0]->lazy, 1);
  EXPECT_EQ(w->cutpool->modellazy.count, 1);
  EXPECT_EQ(poollist().count, 3);
}

TEST_F(PoolAddTest, EmptyRowsAreRefusedWhenRedundantAndKeptWhenInfeasible) {
  make();
  ASSERT_EQ(add({}, {}, '<', 1), 0);
  EXPECT_EQ(poollist().count, 0);
  ASSERT_EQ(add({}, {}, '<', -1), 0);
  ASSERT_EQ(poollist().count, 1);
  EXPECT_EQ(poollist().cuts[0]->nnz, 0);
}

TEST_F(PoolAddTest, AnOverfullPoolRefusesOrdinaryCutsButNotLazyOnes) {
  make();
  // A limit of -9999 cuts: the pool is overfull once it holds 8 cuts. The
  // cuts tighten no bound (x1, x2 <= 2 by the equation), so none of them
  // turns redundant.
  w->cutpool->cutlimit = -9999;
  for (int k = 0; k < 9; k++) ASSERT_EQ(add({1, 2}, {1.0 + k, 1}, '<', 2.0 * (1 + k) + 1), 0);
  EXPECT_EQ(poollist().count, 8);
  EXPECT_TRUE(cutpoolneedsshrink(w->cutpool));
  ASSERT_EQ(add({1, 2}, {1, 1}, '<', 3, CUT_LAZY), 0);
  EXPECT_EQ(w->cutpool->lazylist.count, 1);
}

TEST_F(PoolAddTest, ACutTightensGlobalBoundsButALazyOneDoesNot) {
  make();
  int bd = -1;
  // 2 x0 + x3 <= 3 gives x0 <= 1 (x0 integer).
  ASSERT_EQ(add({0, 3}, {2, 1}, '<', 3, 7, 0, &bd), 0);
  EXPECT_EQ(bd, 1);
  EXPECT_EQ(getglobalub(w)[0], 1.0);
  bd = -1;
  double before = getglobalub(w)[1];
  ASSERT_GT(before, 1.0);
  ASSERT_EQ(addpoolcut(w, 1, std::vector<int32_t>{1}.data(), std::vector<double>{1}.data(), '<', CUT_LAZY, 0, 0, 1,
                       0, 0, 0, &bd, nullptr),
            0);
  EXPECT_EQ(bd, 0);
  EXPECT_EQ(getglobalub(w)[1], before);
}

TEST_F(PoolAddTest, SparsificationSubtractsAnEquationThatRemovesMoreThanItAdds) {
  make();
  // x0 + x1 + x2 + x3 <= 3 minus the equation x1 + x2 + x3 = 2 is x0 <= 1.
  ASSERT_EQ(add({0, 1, 2, 3}, {1, 1, 1, 1}, '<', 3), 0);
  ASSERT_EQ(poollist().count, 1);
  const CutRec *c = poollist().cuts[0];
  ASSERT_EQ(c->nnz, 1);
  EXPECT_EQ(c->indices[0], 0);
  EXPECT_NEAR(c->rhs / c->coefs[0], 1.0, 1e-12);
  // Switched off, the cut stays as it is.
  make();
  E(w)->TORV_PAR_CUTSPARSIFY = 0;
  ASSERT_EQ(add({0, 1, 2, 3}, {1, 1, 1, 1}, '<', 3), 0);
  EXPECT_EQ(poollist().cuts[0]->nnz, 4);
}

TEST_F(PoolAddTest, PoolCutsReenterTheRelaxationWhenViolated) {
  make();
  E(w)->TORV_PAR_CUTSPARSIFY = 0;
  // At x = (2.5, 2, 1.5, 0.5): x0 + x1 <= 4 and x1 + x2 <= 3 are violated,
  // x0 - x1 <= 2 is not; none tightens a bound (x1, x2 <= 2 by the
  // equation), so none turns redundant.
  ASSERT_EQ(add({0, 1}, {1, 1}, '<', 4), 0);
  ASSERT_EQ(add({1, 2}, {1, 1}, '<', 3), 0);
  ASSERT_EQ(add({0, 1}, {1, -1}, '<', 2), 0);
  ASSERT_EQ(poollist().count, 3);
  NodeHandle *root = node({2.5, 2, 1.5, 0.5, 0, 0}, 0);
  int added = 0;
  ASSERT_EQ(sepcutpool(root, 0, nullptr, &added, nullptr), 0);
  EXPECT_EQ(added, 2);
  CutList &relax = w->cutpool->relaxlist;
  ASSERT_EQ(relax.count, 2);
  for (int k = 0; k < relax.count; k++) EXPECT_EQ(relax.cuts[k]->relpos, k);
  EXPECT_GE(poollist().cuts[0]->relpos, 0);
  EXPECT_GE(poollist().cuts[1]->relpos, 0);
  EXPECT_EQ(poollist().cuts[2]->relpos, -1);
  // Cuts already in the relaxation are not taken twice.
  ASSERT_EQ(sepcutpool(root, 0, nullptr, &added, nullptr), 0);
  EXPECT_EQ(added, 0);
  // A cut that holds with equality below a cutoff becomes an equation once
  // the cutoff falls below it; the other keeps its sense.
  relax.cuts[0]->eqcutoff = 5.0;
  ASSERT_EQ(applycutoffbdsat(w, 6.0, nullptr), 0);
  EXPECT_EQ(relax.cuts[0]->sense, '<');
  ASSERT_EQ(applycutoffbdsat(w, 4.0, nullptr), 0);
  EXPECT_EQ(relax.cuts[0]->sense, '=');
  EXPECT_EQ(relax.cuts[1]->sense, '<');
}

TEST_F(PoolAddTest, OfTwoParallelCutsOnlyTheBetterIsSelected) {
  make();
  CutList src{}, dst{};
  initcutlist(&src);
  initcutlist(&dst);
  const int32_t ind[2] = {1, 2};
  const double same[2] = {1, 1}, other[2] = {1, -1};
  // Two identical rows and one at right angles to them, all violated.
  ASSERT_EQ(createlistcut(w, 2, ind, same, '<', 7, 0, 0, 0.5, 1.0, 0, &src, nullptr), 0);
  ASSERT_EQ(createlistcut(w, 2, ind, same, '<', 7, 0, 0, 0.5, 1.0, 0, &src, nullptr), 0);
  ASSERT_EQ(createlistcut(w, 2, ind, other, '<', 7, 0, 0, -0.5, 1.0, 0, &src, nullptr), 0);
  NodeHandle *root = node({0, 0.5, 0.5, 0, 0, 0}, 0);
  std::vector<double> x = {0, 0.5, 0.5, 0, 0, 0};
  int added = 0;
  ASSERT_EQ(selectviolcuts(root, &src, &dst, x.data(), nullptr, 0, -1, -1, 0, 0, -1, -1, -1, 0, nullptr, &added,
                           nullptr, nullptr),
            0);
  EXPECT_EQ(added, 2);
  ASSERT_EQ(dst.count, 2);
  EXPECT_NE(dst.cuts[0]->coefs[1] > 0, dst.cuts[1]->coefs[1] > 0);
  freecutlist(E(w), &dst);
  clearcutlist(E(w), &src);
  freecutlist(E(w), &src);
}

TEST_F(PoolAddTest, AtANodeACutMustBeViolatedTwiceAndForcedCutsAreAlwaysTaken) {
  make();
  E(w)->TORV_PAR_CUTSPARSIFY = 0;
  ASSERT_EQ(add({0, 1}, {1, 1}, '<', 4), 0);
  NodeHandle *deep = node({2.5, 2, 0.5, 0.5, 0, 0}, 3);
  int added = 0;
  ASSERT_EQ(sepcutpool(deep, 0, nullptr, &added, nullptr), 0);
  EXPECT_EQ(added, 0);
  ASSERT_EQ(sepcutpool(deep, 0, nullptr, &added, nullptr), 0);
  EXPECT_EQ(added, 1);
  // A forced cut enters though the point satisfies it.
  ASSERT_EQ(add({1, 2}, {1, 1}, '<', 3, 7, 1), 0);
  ASSERT_EQ(sepcutpool(deep, 0, nullptr, &added, nullptr), 0);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(poollist().cuts[1]->force, 0);
  EXPECT_GE(poollist().cuts[1]->relpos, 0);
}

TEST_F(PoolAddTest, AnEquationViolatedFromBelowIsScoredAsItsReverse) {
  make();
  E(w)->TORV_PAR_CUTSPARSIFY = 0;
  ASSERT_EQ(add({0, 1}, {1, 1}, '=', 3), 0);
  NodeHandle *root = node({1, 1, 0, 0, 0, 0}, 0);
  int added = 0;
  ASSERT_EQ(sepcutpool(root, 0, nullptr, &added, nullptr), 0);
  EXPECT_EQ(added, 1);
}

TEST_F(PoolAddTest, AnOverfullPoolShrinksToItsLimitKeepingCutsOfTheRelaxation) {
  make();
  E(w)->TORV_PAR_CUTSPARSIFY = 0;
  w->cutpool->cutlimit = 3;
  for (int k = 0; k < 6; k++) ASSERT_EQ(add({1, 2}, {1.0 + k, 1}, '<', 2.0 * (1 + k) + 1), 0);
  ASSERT_EQ(poollist().count, 6);
  // Two cuts rows of the relaxation, one often found violated.
  ASSERT_EQ(appendlpcuts(E(w), w->cutpool, 4), 0);
  ASSERT_EQ(w->cutpool->relaxlist.count, 2);
  poollist().cuts[1]->violcount = 5;
  const CutRec *often = poollist().cuts[1], *inlp = poollist().cuts[5];
  ASSERT_EQ(shrinkcutpool(E(w), w, nullptr), 0);
  EXPECT_EQ(poollist().count, 6);  // 2 x the limit: left alone
  ASSERT_EQ(add({1, 2}, {9, 1}, '<', 19), 0);
  ASSERT_EQ(poollist().count, 7);
  ASSERT_EQ(shrinkcutpool(E(w), w, nullptr), 0);
  EXPECT_EQ(poollist().count, 3);
  std::vector<const CutRec *> left(poollist().cuts, poollist().cuts + poollist().count);
  EXPECT_NE(std::find(left.begin(), left.end(), often), left.end());
  EXPECT_NE(std::find(left.begin(), left.end(), inlp), left.end());
  for (const CutRec *c : left) EXPECT_TRUE(c == often || c->relpos >= 0);
  int64_t nz = 0;
  for (const CutRec *c : left) nz += c->nnz;
  EXPECT_EQ(poollist().nonzeros, nz);
}

TEST_F(PoolAddTest, LazyCutsArePromotedOnceAndOuterApproximationCutsDropped) {
  make();
  ASSERT_EQ(add({0, 3}, {1, 1}, '<', 3, CUT_LAZY), 0);
  int promoted = 0;
  ASSERT_EQ(promotepoolcuts(w, &promoted, nullptr), 0);
  EXPECT_EQ(promoted, 1);
  ASSERT_EQ(promotepoolcuts(w, &promoted, nullptr), 0);
  EXPECT_EQ(promoted, 0);
  ASSERT_EQ(w->cutpool->relaxlist.count, 1);
  // An outer-approximation cut in the relaxation and one in the pool only
  // (neither redundant over x1, x2 <= 2).
  ASSERT_EQ(add({1, 2}, {1, 1}, '<', 3, CUT_QCOUTER), 0);
  ASSERT_EQ(add({1, 2}, {1, 2}, '<', 4, CUT_QCOUTER), 0);
  ASSERT_EQ(add({0, 1}, {1, 1}, '<', 4), 0);
  ASSERT_EQ(appendlpcuts(E(w), w->cutpool, 0), 0);
  ASSERT_EQ(w->cutpool->relaxlist.count, 4);
  ASSERT_EQ(dropqcoutercuts(w, nullptr), 0);
  for (const CutList *l : {&poollist(), &w->cutpool->relaxlist, &w->cutpool->lazylist})
    for (int k = 0; k < l->count; k++) EXPECT_NE(l->cuts[k]->type, CUT_QCOUTER);
  EXPECT_EQ(poollist().count, 1);
  ASSERT_EQ(w->cutpool->relaxlist.count, 2);
  for (int k = 0; k < 2; k++) EXPECT_EQ(w->cutpool->relaxlist.cuts[k]->relpos, k);
}

TEST_F(PoolAddTest, PoolQuestions) {
  make();
  E(w)->TORV_PAR_CUTSPARSIFY = 0;
  ASSERT_EQ(add({1, 2}, {1, 1}, '<', 1), 0);
  std::vector<double> lb = {0, 0, 0, 0}, ub = {3, 5, 5, 1};
  EXPECT_EQ(poolcutsinfeasible(w, lb.data(), ub.data(), nullptr), 0);
  lb[1] = lb[2] = 0.6;
  EXPECT_EQ(poolcutsinfeasible(w, lb.data(), ub.data(), nullptr), 1);
  std::vector<double> x = {0, 0.5, 0.6, 0};
  EXPECT_EQ(cutsviolated(&poollist(), 0, x.data(), 1e-6), 1);
  x[2] = 0.4;
  EXPECT_EQ(cutsviolated(&poollist(), 0, x.data(), 1e-6), 0);
  EXPECT_EQ(getrelaxgrowth(w, nullptr), 0.0);
}

TEST_F(PoolAddTest, ASparsifiedCutListsAColumnOnceThoughAnEquationBringsItBack) {
  // x1 + x2 = 1 takes x1 and x2 out of x0 + x1 + x2 + x3 + x4 <= 4; then
  // x1 + x3 + x4 = 1 takes x3 and x4 out and brings x1 back: x0 - x1 <= 2.
  build(2, 5, {0, 1, 1, 0, 0, 0, 1, 0, 1, 1}, "==", {1, 1}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}, {5, 5, 5, 5, 5},
        "ICCCC");
  ASSERT_EQ(newboundset(w, nullptr), 0);
  ASSERT_EQ(classifymiprows(w, nullptr), 0);
  ASSERT_EQ(computelocks(w), 0);
  ASSERT_EQ(add({0, 1, 2, 3, 4}, {1, 1, 1, 1, 1}, '<', 4), 0);
  ASSERT_EQ(poollist().count, 1);
  const CutRec *c = poollist().cuts[0];
  ASSERT_EQ(c->nnz, 2);
  EXPECT_EQ(c->indices[0], 0);
  EXPECT_EQ(c->indices[1], 1);
  EXPECT_NEAR(c->coefs[1] / c->coefs[0], -1.0, 1e-12);
  EXPECT_NEAR(c->rhs / c->coefs[0], 2.0, 1e-12);
}

}  // namespace
