/*
 * Drives branching by hand, without the solver's own tree search, and compares the result with
 * enumeration. For each setting the fixture builds a MIP record and a continuous LP copy, then
 * pops nodes from a stack. Each node's LP solution is written into its node data, which branchnode
 * then reads to make the children. The preparation has to come first, since it sets the record,
 * the LP and the dimensions that the search uses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../mip/mipgen.h"
#include "mip/mipwork.h"
#include "node/branch.h"
#include "nodefixture.h"
#include "runtime/malloc.h"

using namespace tvk;
using namespace tvktest;

// A plain depth-first search over the children that branchnode makes,
// each node's relaxation solved by the LP simplex on a continuous copy of
// the record's model with the node's local bounds. Whatever branching
// rule chooses, the children must keep every integer point, so the search
// ends at the optimum that enumeration finds.
struct BranchSearch : NodeTest {
  // One LP serves every node; each solve overwrites all column bounds, so nothing from the
  // previously visited node carries over.
  TVKmodel *lp = nullptr;
  int n = 0, m = 0;

  void prepare(const GenMip &g) {
    TVKmodel *h = loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    mip = record(h);
    ASSERT_NE(mip, nullptr);
    n = g.cols();
    m = static_cast<int>(g.rows.size());
    lp = TVKcopymodel(reinterpret_cast<TVKmodel *>(mip->model));
    ASSERT_NE(lp, nullptr);
    owned.push_back(lp);
    // Making every column continuous turns the copy into an LP, so X can come out fractional and
    // RC and Pi can be queried.
    std::string cont(static_cast<size_t>(n), 'C');
    ASSERT_EQ(TVKsetcharattrarray(lp, "VType", 0, n, cont.c_str()), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0), 0);
    ASSERT_EQ(TVKupdatemodel(lp), 0);
  }

  // Solves the node's relaxation; fills its LP result. Returns 1 when it
  // is feasible (objective in min form in *z).
  bool solve(NodeHandle *node, double *z, int *nfrac) {
    NodeData *d = node->data;
    EXPECT_EQ(buildnodebounds(node, nullptr, nullptr), 0);
    // Works on copies, so the node's own bounds stay as they were. Values at or beyond 1e30 in
    // size are widened to 1e100 for the API; a bound of 5 passes unchanged.
    std::vector<double> lb(d->lb, d->lb + n), ub(d->ub, d->ub + n);
    for (double &u : ub)
      if (u >= 1e30) u = 1e100;
    for (double &l : lb)
      if (l <= -1e30) l = -1e100;
    EXPECT_EQ(TVKsetdblattrarray(lp, "LB", 0, n, lb.data()), 0);
    EXPECT_EQ(TVKsetdblattrarray(lp, "UB", 0, n, ub.data()), 0);
    EXPECT_EQ(TVKoptimize(lp), 0);
    int st = 0;
    EXPECT_EQ(TVKgetintattr(lp, "Status", &st), 0);
    // Leaves before an LP result exists and before the outputs are set, so the caller must test
    // the return value first.
    if (st != TVK_OPTIMAL) return false;
    EXPECT_EQ(newnodelpresult(node), 0);
    NodeLpResult *r = d->lpresult;
    size_t nm = static_cast<size_t>(n + m);
    // One block holds all four arrays in the order x, slack, rc, pi. With n = 5 and m = 4 it has
    // 18 entries, and slack starts at 5, rc at 9 and pi at 14.
    r->x = envalloc<double>(E(mip), 2 * nm);
    r->slack = r->x + n;
    r->rc = r->slack + m;
    r->pi = r->rc + n;
    EXPECT_EQ(TVKgetdblattrarray(lp, "X", 0, n, r->x), 0);
    EXPECT_EQ(TVKgetdblattrarray(lp, "Slack", 0, m, r->slack), 0);
    EXPECT_EQ(TVKgetdblattrarray(lp, "RC", 0, n, r->rc), 0);
    EXPECT_EQ(TVKgetdblattrarray(lp, "Pi", 0, m, r->pi), 0);
    double obj = 0;
    EXPECT_EQ(TVKgetdblattr(lp, "ObjVal", &obj), 0);
    // Multiplying by the sense puts both directions in min form: a maximum of 7 with sense -1
    // becomes -7.
    int sense = 1;
    EXPECT_EQ(TVKgetintattr(lp, "ModelSense", &sense), 0);
    *z = sense * obj;
    r->lpstatus = st;
    r->fraclist = envalloc<int32_t>(E(mip), static_cast<size_t>(n) + 1);
    r->nfrac = 0;
    r->nsosviol = r->nbilinviol = r->nnlviol = 0;
    // Integrality comes from the record's types, as the LP copy has only continuous columns. A
    // value of 2.9999999 counts as integral, being 1e-7 from 3.
    for (int j = 0; j < n; j++)
      if (mip->vtype[j] != 'C' && std::fabs(r->x[j] - std::round(r->x[j])) > 1e-6) r->fraclist[r->nfrac++] = j;
    *nfrac = r->nfrac;
    d->lpobj = *z;
    // The bound never drops: an earlier -3 stays when this LP gives -5.
    d->bound = std::max(d->bound, *z);
    d->status = r->nfrac > 0 ? NODE_BRANCH : NODE_INTFEAS;
    return true;
  }

  // Optimum in min form (1e100: none) and the node count.
  double search(int branchdir, int *nodes) {
    NodeHandle *root = nullptr;
    EXPECT_EQ(createnode(nullptr, mip, &root), 0);
    mip->root = root;
    std::vector<NodeHandle *> stack{root};
    double best = 1e100;
    *nodes = 0;
    while (!stack.empty() && *nodes < 20000) {
      NodeHandle *node = stack.back();
      stack.pop_back();
      ++*nodes;
      double z = 0;
      int nfrac = 0;
      bool feasible = solve(node, &z, &nfrac);
      if (feasible && nfrac == 0 && z < best) best = z;
      // A node that cannot beat the incumbent is dropped, ties included: with best at 12, a z of
      // 12 is pruned. The incumbent is updated just before, so an integral node counts before it
      // is released.
      if (!feasible || nfrac == 0 || z >= best - 1e-9) {
        releasenode(E(mip), node, nullptr, 0);
        continue;
      }
      NodeHandle *kids[2] = {nullptr, nullptr};
      EXPECT_EQ(branchnode(&node, nullptr, nullptr, kids, 1, nullptr, 1e100), 0);
      EXPECT_TRUE(kids[0] || kids[1]);
      if (!kids[0] && !kids[1]) {
        releasenode(E(mip), node, nullptr, 0);
        continue;
      }
      // Nodes are taken from the back: the preferred side goes last.
      int first = branchdir == 1 ? 0 : 1;
      // With branchdir 1, kids[0] is pushed first and kids[1] is popped next; with -1 or 0,
      // kids[0] is popped next.
      for (int s : {first, 1 - first})
        if (kids[s]) stack.push_back(kids[s]);
    }
    // Nodes remain only when the 20000 limit ended the loop; they are released below.
    EXPECT_TRUE(stack.empty());
    for (NodeHandle *left : stack) releasenode(E(mip), left, nullptr, 0);
    return best;
  }
};

TEST_F(BranchSearch, EveryVarBranchAndBranchDirFindsTheEnumeratedOptimum) {
  std::vector<GenMip> set;
  for (uint64_t s = 1; s <= 2; s++) {
    set.push_back(genknapsack(10, 2, s));
    set.push_back(gensetcover(8, 12, false, s));
    set.push_back(gensetcover(8, 14, true, s));
    set.push_back(gengeneral(5, 4, 3, s));
    set.push_back(genfacility(3, 5, s));
    set.push_back(genbinpacking(4, 3, s));
    set.push_back(genlotsizing(6, s));
    set.push_back(geninfeasible(6, s));
  }
  for (const GenMip &g : set) {
    Oracle want = bruteforce(env, g);
    ASSERT_NE(want.status, 0) << g.name;
    for (int vb = -1; vb <= 3; vb++)
      for (int bd = -1; bd <= 1; bd++) {
        SCOPED_TRACE(g.name + " VarBranch " + std::to_string(vb) + " BranchDir " + std::to_string(bd));
        prepare(g);
        // Must follow prepare, which replaces mip for every setting.
        mip->levels[LVL_VARBRANCH] = vb;
        E(mip)->BranchDir = bd;
        int nodes = 0;
        double best = search(bd, &nodes);
        EXPECT_LT(nodes, 20000);
        if (want.status == 3) {
          // Exact equality works because best keeps its starting value until an integral node is
          // found.
          EXPECT_EQ(best, 1e100);
        } else {
          ASSERT_LT(best, 1e100);
          // The sense turns min form back into the model's own objective: -7 with sense -1 is
          // compared as 7.
          EXPECT_NEAR(g.sense * best, want.obj, 1e-6 * std::max(1.0, std::fabs(want.obj)));
        }
      }
  }
}
