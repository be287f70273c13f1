// What node processing makes of an infeasible relaxation, end to end: the
// proof read from the relaxation solve gives an infeasibility cut, which
// the node's side effects hand to the pool, and a conflict row in the
// worker's store. Both must hold at every feasible point of the model and
// cut off the node.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/relaxext.h"
#include "mip/relaxlp.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "nodefixture.h"
#include "node/pcost.h"
#include "node/process.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

// 3x + 3y + 3z <= 5 over binaries (at most one of them is 1), max x + y +
// z; the node x = y = 1 is infeasible.
struct PostsolveProof : NodeTest {
  MipRelax rel{};
  WorkerContext *w = nullptr;
  WorkCounter counter{};

  void TearDown() override {
    freeworkerctx(&w);
    NodeTest::TearDown();
  }
  void build() {
    TVKmodel *h = load(1, 3, {3, 3, 3}, "<", {5}, {-1, -1, -1}, {0, 0, 0}, {1, 1, 1}, "BBB");
    mip = record(h);
    ASSERT_NE(mip, nullptr);
    TVKmodel *lp = TVKcopymodel(reinterpret_cast<TVKmodel *>(mip->model));
    ASSERT_NE(lp, nullptr);
    owned.push_back(lp);
    ASSERT_EQ(TVKsetcharattrarray(lp, "VType", 0, 3, "CCC"), 0);
    ASSERT_EQ(TVKupdatemodel(lp), 0);
    rel.mip = mip;
    rel.lpmodel = M(lp);
    rel.loadednode = -1;
    rel.coldmethod = rel.warmmethod = 1;
    rel.coldconc = rel.warmconc = -1;
    workcounterinit(&counter, 0);
    ASSERT_EQ(createworkerctx(mip, 0, &w, &counter), 0);
    for (int k = 0; k < 3; k++) ASSERT_EQ(createpcostset(mip, nullptr, nullptr, &mip->pcosts[k]), 0);
    ASSERT_EQ(newcutpool(mip, &mip->cutpool), 0);
    ASSERT_EQ(newboundset(mip, &counter), 0);
    mip->valmin = envalloc<double>(E(mip), 7);
    mip->valmax = mip->valmin + 3;
    mip->rowvalmin = mip->valmax + 3;
    for (int j = 0; j < 3; j++) {
      mip->valmin[j] = 1e30;
      mip->valmax[j] = -1e30;
    }
    mip->rowvalmin[0] = 1e30;
    setmipstatus(mip, 1);
    E(mip)->TORV_PAR_NODEPRE = 0;  // the LP, not propagation, finds the node infeasible
    mip->levels[LVL_INFPROOFMODE] = 1;
  }
};

// The row sum a_j x_j <= rhs holds at every feasible point and no point of
// the box lb, ub meets it.
void expectvalidandcutting(const std::vector<double> &a, double rhs, const double *lb, const double *ub,
                           const std::string &what) {
  for (int p = 0; p < 8; p++) {
    double x[3] = {double(p & 1), double(p >> 1 & 1), double(p >> 2 & 1)};
    if (3 * (x[0] + x[1] + x[2]) > 5) continue;
    double act = 0;
    for (int j = 0; j < 3; j++) act += a[j] * x[j];
    EXPECT_LE(act, rhs + 1e-9) << what << " at point " << p;
  }
  double least = 0;
  for (int j = 0; j < 3; j++) least += a[j] * (a[j] > 0 ? lb[j] : ub[j]);
  EXPECT_GT(least, rhs + 1e-6) << what;
}

TEST_F(PostsolveProof, InfeasibleNodeGivesACutAndAConflictRow) {
  build();
  NodeHandle *root = makeroot();
  ASSERT_EQ(releasenode(E(mip), root, nullptr, 6), 0);
  ASSERT_EQ(processnode(&root, w, &rel), 0);
  NodeHandle *c = node(root);
  int cols[2] = {0, 1};
  double one[2] = {1, 1};
  ASSERT_EQ(addbranchchgs(&c, nullptr, 2, cols, one, ">>", 1, nullptr), 0);
  ASSERT_EQ(releasenode(E(mip), c, nullptr, 6), 0);
  int pooled = mip->cutpool->poollist.count;
  ASSERT_EQ(processnode(&c, w, &rel), 0);
  ASSERT_EQ(c->data->status, NODE_INFEASIBLE);
  const NodeLpResult *r = c->data->lpresult;
  ASSERT_GE(r->proofrow, 0);
  const double lb[3] = {1, 1, 0}, ub[3] = {1, 1, 1};
  // The cut of type 13 reached the pool (x + y + z <= 1 or a multiple).
  const CutList &pool = mip->cutpool->poollist;
  int found = 0;
  for (int k = pooled; k < pool.count; k++) {
    const CutRec *cut = pool.cuts[k];
    if (cut->type != 13) continue;
    found++;
    std::vector<double> a(3, 0.0);
    for (int e = 0; e < cut->nnz; e++) a[cut->indices[e]] = cut->coefs[e];
    expectvalidandcutting(a, cut->rhs, lb, ub, "cut");
  }
  EXPECT_GE(found, 1);
  // The conflict row in the worker's store.
  ASSERT_NE(w->proofcache.rows, nullptr);
  int rows = getconssetnrows(w->proofcache.rows);
  ASSERT_GE(rows, 1);
  double rhs = 0;
  int len = 0;
  const int32_t *ind = nullptr;
  const double *val = nullptr;
  ASSERT_EQ(getconssetrow(w->proofcache.rows, rows - 1, &rhs, &len, &ind, &val, nullptr, nullptr), 0);
  std::vector<double> a(3, 0.0);
  for (int t = 0; t < len; t++) a[ind[t]] = val[t];
  expectvalidandcutting(a, rhs, lb, ub, "conflict row");
  releasenode(E(mip), c, nullptr, 0);
}

}  // namespace
