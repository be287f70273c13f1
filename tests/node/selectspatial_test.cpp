// The choice of the column to split at a node whose LP point violates
// products of columns: the factor whose split shrinks the envelope gap of
// the product most, the fallback column when the best one has no room to
// split, the restraint beside integer candidates, and the trial solves of
// reliability branching, which learn from child LPs and prove a node
// infeasible when neither split has a point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "../mip/mipfixture.h"
#include "env/env.h"
#include "env/rowmatrix.h"
#include "lp/sopt.h"
#include "mip/root.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/branch.h"
#include "node/pcost.h"

using namespace tvk;

namespace {

// Columns x0..x7 in [0, 4]; one linear row and
//   p0: x0 x1  = 1
//   p1: x2 x3 >= 1
//   p2: x4 x5 <= 9
//   p3: x6 x7  = 1
const char *PRODUCTS =
    "NAME spatial\n"
    "ROWS\n"
    " N obj\n"
    " L lin\n"
    " E p0\n"
    " G p1\n"
    " L p2\n"
    " E p3\n"
    "COLUMNS\n"
    "    x0 lin 1\n"
    "    x1 lin 1\n"
    "    x2 lin 1\n"
    "    x3 lin 1\n"
    "    x4 lin 1\n"
    "    x5 lin 1\n"
    "    x6 lin 1\n"
    "    x7 lin 1\n"
    "RHS\n"
    "    rhs lin 100 p0 1\n"
    "    rhs p1 1 p2 9\n"
    "    rhs p3 1\n"
    "BOUNDS\n"
    " UP bnd x0 4\n"
    " UP bnd x1 4\n"
    " UP bnd x2 4\n"
    " UP bnd x3 4\n"
    " UP bnd x4 4\n"
    " UP bnd x5 4\n"
    " UP bnd x6 4\n"
    " UP bnd x7 4\n"
    "BILINEAR p0\n"
    "    x0 x1 1\n"
    "BILINEAR p1\n"
    "    x2 x3 1\n"
    "BILINEAR p2\n"
    "    x4 x5 1\n"
    "BILINEAR p3\n"
    "    x6 x7 1\n"
    "ENDATA\n";

// Columns x0..x3 in [0, 4] and y in [-10, 10] at cost -3;
//   p0: x0 x1      = 1
//   p1: x2 x3 + y  = 1
const char *REPAIR =
    "NAME repair\n"
    "ROWS\n"
    " N obj\n"
    " L lin\n"
    " E p0\n"
    " E p1\n"
    "COLUMNS\n"
    "    x0 lin 1\n"
    "    x1 lin 1\n"
    "    x2 lin 1\n"
    "    x3 lin 1\n"
    "    y obj -3 p1 1\n"
    "RHS\n"
    "    rhs lin 100 p0 1\n"
    "    rhs p1 1\n"
    "BOUNDS\n"
    " UP bnd x0 4\n"
    " UP bnd x1 4\n"
    " UP bnd x2 4\n"
    " UP bnd x3 4\n"
    " LO bnd y -10\n"
    " UP bnd y 10\n"
    "BILINEAR p0\n"
    "    x0 x1 1\n"
    "BILINEAR p1\n"
    "    x2 x3 1\n"
    "ENDATA\n";

// x0 integer in [0, 3] held in [1.2, 1.8] by two rows, x1 in [0, 4];
// min x1 subject to the product x0 x1 = 4.
const char *NOINTEGER =
    "NAME nointeger\n"
    "ROWS\n"
    " N obj\n"
    " G lo\n"
    " L hi\n"
    " E p\n"
    "COLUMNS\n"
    "    MARKER 'MARKER' 'INTORG'\n"
    "    x0 lo 1 hi 1\n"
    "    MARKER 'MARKER' 'INTEND'\n"
    "    x1 obj 1\n"
    "RHS\n"
    "    rhs lo 1.2 hi 1.8\n"
    "    rhs p 4\n"
    "BOUNDS\n"
    " UP bnd x0 3\n"
    " UP bnd x1 4\n"
    "BILINEAR p\n"
    "    x0 x1 1\n"
    "ENDATA\n";

}  // namespace

struct SpatialTest : MipTest {
  MipWork *w = nullptr;
  NodeHandle *root = nullptr;
  int n = 0, m = 0;

  void TearDown() override {
    if (root) releasenode(E(w), root, nullptr, 0);
    MipTest::TearDown();
  }
  // The record is made on the model's linear part (the search's set-up of
  // product rows comes with the search for such models); the products are
  // handed back afterwards.
  void build(const char *mps) {
    std::string path = ::testing::TempDir() + std::to_string(getpid()) + "spatial.mps";
    std::ofstream(path) << mps;
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKreadmodel(env, path.c_str(), &h), 0);
    std::remove(path.c_str());
    owned.push_back(h);
    TVKmodel *p = TVKcopymodel(h);
    ASSERT_NE(p, nullptr);
    owned.push_back(p);
    ProblemData *pd = M(p)->pdata;
    int b = pd->numbilinear;
    ASSERT_GT(b, 0);
    pd->numbilinear = 0;
    M(h)->presolved = M(p);
    M(h)->presolverec = nullptr;
    linked.push_back(M(h));
    int rc = mipworkinit(M(h), nullptr, 0, &w, nullptr);
    pd->numbilinear = b;
    freerowmatrix(M(p)->env, &pd->rowmatrix);
    ASSERT_EQ(rc, 0);
    records.push_back(w);
    n = pd->numvars;
    m = pd->numconstrs;
  }
  // The root at LP point x with the products it violates counted, local
  // bounds changed where given.
  void prepare(std::vector<double> x, int nviol, std::vector<std::pair<int, std::pair<double, double>>> box = {},
               bool duals = false) {
    ASSERT_EQ(createnode(nullptr, w, &root), 0);
    w->root = root;
    ASSERT_EQ(buildnodebounds(root, nullptr, nullptr), 0);
    for (auto &b : box) {
      root->data->lb[b.first] = b.second.first;
      root->data->ub[b.first] = b.second.second;
    }
    NodeData *d = root->data;
    d->status = NODE_BRANCH;
    d->lpobj = d->bound = d->estimate = 0.0;
    ASSERT_EQ(newnodelpresult(root), 0);
    NodeLpResult *r = d->lpresult;
    size_t nm = static_cast<size_t>(n + m);
    r->x = envalloc<double>(E(w), 2 * nm);
    for (size_t k = 0; k < 2 * nm; k++) r->x[k] = 0.0;
    r->slack = r->x + n;
    r->rc = r->slack + m;
    r->pi = duals ? r->rc + n : nullptr;
    for (int j = 0; j < n; j++) r->x[j] = x[static_cast<size_t>(j)];
    r->lpstatus = TVK_OPTIMAL;
    r->nfrac = 0;
    r->nsosviol = r->nnlviol = 0;
    r->nbilinviol = nviol;
  }
  int select(int count, MipRelax *relax = nullptr, int *countout = nullptr) {
    int c = -1;
    EXPECT_EQ(selectspatialvar(&root, nullptr, relax, &count, &c, nullptr), 0);
    if (countout) *countout = count;
    return c;
  }
  void release() {
    releasenode(E(w), root, nullptr, 0);
    w->root = root = nullptr;
  }
};

// Violation weighted by the envelope gap: the gap of x y over a box shrinks
// most when the factor nearer the middle of its domain is split (with
// d and u the distances to the bounds, by (W'^2/6)·2du of the other
// factor's width W'). A factor at its bound gains nothing and carries only
// a mark, which decides only when no other product scores. Scores here are
// the violations alone (most-fractional branching).
TEST_F(SpatialTest, TheFactorWhoseSplitShrinksTheEnvelopeGapMostIsChosen) {
  build(PRODUCTS);
  w->levels[LVL_VARBRANCH] = 2;
  // Points satisfying all four products unless a case says otherwise.
  const std::vector<double> ok = {0.5, 2, 1, 1, 1, 1, 0.5, 2};
  struct Case {
    const char *what;
    std::vector<std::pair<int, double>> at;
    int want;
  } cases[] = {
      // x0 x1 = 2: x1 at 2 halves its domain, x0 at 1 does not.
      {"x1 central", {{0, 1}, {1, 2}}, 1},
      {"x0 central", {{0, 2}, {1, 1}}, 0},
      // x4 x5 = 10.5 > 9 with x5 at 3 nearer its middle than x4 at 3.5
      // (d u = 3 against 1.75).
      {"the less-than product", {{4, 3.5}, {5, 3}}, 5},
      // x0 at its bound 0 marks its product's columns only; the smaller
      // violation of x2 x3 = 0.5 < 1 with x3 at its middle wins.
      {"a factor at its bound", {{0, 0}, {1, 2}, {2, 0.25}, {3, 2}}, 3},
      // Nothing else violated: the marked product's first column.
      {"only the marked product", {{0, 0}, {1, 2}}, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<double> x = ok;
    for (auto &a : k.at) x[static_cast<size_t>(a.first)] = a.second;
    prepare(x, 1);
    EXPECT_EQ(select(0), k.want);
    release();
  }
}

// Estimate branching adds the cost of repairing a product's residual
// through its linear entries: x2 x3 = 2 leaves p1 short by 1, which y
// repairs by moving down one unit, at the objective cost 3 (row duals of
// the node are zero). Both products carry the same violations at the
// same points, so the violations alone take the first product's x1, the
// estimates the second product's x3.
TEST_F(SpatialTest, EstimatesWeighTheCostOfRepairingTheResidual) {
  build(REPAIR);
  for (int mode : {2, 1}) {
    SCOPED_TRACE(mode);
    w->levels[LVL_VARBRANCH] = mode;
    prepare({1, 2, 1, 2, 0}, 2, {}, true);
    EXPECT_EQ(select(0), mode == 2 ? 1 : 3);
    release();
  }
}

// The best column's domain, tightened at the node to a width of 1e-9 while
// the LP point lies outside it, leaves no room for a split: the product's
// other column (the fallback of the widest domain) is taken. With both
// domains that narrow nothing is chosen.
TEST_F(SpatialTest, ATinyDomainGivesWayToTheFallbackColumn) {
  build(PRODUCTS);
  w->levels[LVL_VARBRANCH] = 2;
  std::vector<double> x = {0.5, 2, 1, 1, 1, 1, 2, 2};
  prepare(x, 1, {{6, {1, 1 + 1e-9}}});
  EXPECT_EQ(select(0), 7);
  release();
  prepare(x, 1, {{6, {1, 1 + 1e-9}}, {7, {3, 3 + 1e-9}}});
  EXPECT_EQ(select(0), -1);
}

// Beside integer candidates spatial branching keeps back before the first
// restart (the default setting); after a restart it takes over only when
// the integer candidate's scores are unknown or its own estimate beats
// them by a margin, which a score from violations alone never does.
TEST_F(SpatialTest, IntegerCandidatesComeFirstUnlessTheSettingLetsSpatialBranchingCompete) {
  build(PRODUCTS);
  w->levels[LVL_VARBRANCH] = 2;
  std::vector<double> x = {1, 2, 1, 1, 1, 1, 0.5, 2};
  struct Case {
    int restarts, count, estvalid, want;
  } cases[] = {
      {0, 0, 0, 1}, {0, 1, 0, -1}, {1, 1, 0, 1}, {1, 1, 1, -1}, {1, 0, 1, 1},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << "restarts " << k.restarts << " count " << k.count << " valid " << k.estvalid);
    w->top->restarts = k.restarts;
    prepare(x, 1);
    NodeLpResult *r = root->data->lpresult;
    r->downest = envalloc<double>(E(w), 1);
    r->upest = envalloc<double>(E(w), 1);
    r->downest[0] = r->upest[0] = 0.0;
    r->estvalid = k.estvalid;
    EXPECT_EQ(select(k.count), k.want);
    release();
  }
  w->top->restarts = 0;
}

// Reliability branching on a record of two columns: pseudo-cost sets as the
// root tunes them, and the relaxation LP over the record's rows (the
// products left out), solved; the root takes its point and basis.
struct SpatialTrialTest : SpatialTest {
  TVKmodel *lp = nullptr;
  MipRelax rel{};

  void relaxation(const char *vtype, double ub0, double rhs0, double rhs1) {
    for (PseudoCostSet *&s : w->pcosts) ASSERT_EQ(createpcostset(w, nullptr, nullptr, &s), 0);
    ASSERT_EQ(tunepcostreliability(w, w->pcosts[0], 0, 0, 0), 0);
    w->levels[LVL_VARBRANCH] = 0;
    ASSERT_EQ(std::string(w->vtype, 2), vtype);
    double obj[2] = {0, 1}, lb[2] = {0, 0}, ub[2] = {ub0, 4}, rhs[2] = {rhs0, rhs1}, val[2] = {1, 1};
    int beg[2] = {0, 2}, len[2] = {2, 0}, ind[2] = {0, 1};
    ASSERT_EQ(TVKloadmodel(env, &lp, "relax", 2, 2, 1, 0.0, obj, "><", rhs, beg, len, ind, val, lb, ub, "CC",
                           nullptr, nullptr),
              0);
    owned.push_back(lp);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0), 0);
    ASSERT_EQ(TVKoptimize(lp), 0);
    double x[2];
    ASSERT_EQ(TVKgetdblattrarray(lp, "X", 0, 2, x), 0);
    ASSERT_NEAR(x[1], 0.0, 1e-12);
    ASSERT_GE(x[0], rhs0 - 1e-9);
    ASSERT_LE(x[0], rhs1 + 1e-9);
    prepare({x[0], x[1]}, 1);
    NodeData *d = root->data;
    d->colstat = envalloc<int32_t>(E(w), 4);
    d->rowstat = d->colstat + 2;
    d->basisrows = 2;
    ASSERT_EQ(TVKgetintattrarray(lp, "VBasis", 0, 2, d->colstat), 0);
    ASSERT_EQ(TVKgetintattrarray(lp, "CBasis", 0, 2, d->rowstat), 0);
    rel.mip = w;
    rel.lpmodel = M(lp);
    rel.loadednode = root->number;
  }
};

// x0 integer held in [1.2, 1.8] by the rows: the LP relaxation puts x0
// there and x1 at its bound 0, so the product x0 x1 = 4 is violated and
// both factors carry marks. Splitting x0 at its integers 1 and 2 leaves no
// point in either child, so the trials prove the node infeasible; after
// them the solver settings and the LP's bounds are back, and the
// infeasible sides teach nothing without a cutoff.
TEST_F(SpatialTrialTest, TrialsProveANodeWithoutIntegerPointInfeasible) {
  build(NOINTEGER);
  relaxation("IC", 3, 1.2, 1.8);
  Env *lenv = M(lp)->env;
  double iterlimit = lenv->IterationLimit;
  int endfac = lenv->TORV_PAR_SIMPLEXENDFAC, pds = lenv->TORV_PAR_PRIMDUALSWITCH, warm = lenv->TORV_PAR_WARMBASIS;
  int count = 0;
  EXPECT_EQ(select(0, &rel, &count), -1);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(lenv->IterationLimit, iterlimit);
  EXPECT_EQ(lenv->TORV_PAR_SIMPLEXENDFAC, endfac);
  EXPECT_EQ(lenv->TORV_PAR_PRIMDUALSWITCH, pds);
  EXPECT_EQ(lenv->TORV_PAR_WARMBASIS, warm);
  double b[4];
  ASSERT_EQ(TVKgetdblattrarray(lp, "LB", 0, 2, b), 0);
  ASSERT_EQ(TVKgetdblattrarray(lp, "UB", 0, 2, b + 2), 0);
  EXPECT_EQ(std::vector<double>(b, b + 4), (std::vector<double>{0, 0, 3, 4}));
  EXPECT_EQ(w->pcosts[0]->downcount[0] + w->pcosts[0]->upcount[0], 0);
}

// When the relaxation's memory runs out during the trials, selection
// fails with 10001, and the solver settings and the pseudo-cost set's
// threshold and iteration limit are as before.
TEST_F(SpatialTrialTest, AnAllocationFailureInTheTrialsRestoresTheSettings) {
  build(NOINTEGER);
  relaxation("IC", 3, 1.2, 1.8);
  Env *lenv = M(lp)->env;
  double iterlimit = lenv->IterationLimit, memlimit = lenv->MemLimit;
  int endfac = lenv->TORV_PAR_SIMPLEXENDFAC, pds = lenv->TORV_PAR_PRIMDUALSWITCH, warm = lenv->TORV_PAR_WARMBASIS;
  const PseudoCostSet *P = w->pcosts[0];
  int rel0 = P->reliability, lim0 = P->sbiterlimit;
  lenv->MemLimit = (static_cast<double>(lenv->master->memused.load()) + 512) / 1e9;
  int count = 0, c = -1;
  int rc = selectspatialvar(&root, nullptr, &rel, &count, &c, nullptr);
  lenv->MemLimit = memlimit;
  EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY);
  EXPECT_EQ(lenv->IterationLimit, iterlimit);
  EXPECT_EQ(lenv->TORV_PAR_SIMPLEXENDFAC, endfac);
  EXPECT_EQ(lenv->TORV_PAR_PRIMDUALSWITCH, pds);
  EXPECT_EQ(lenv->TORV_PAR_WARMBASIS, warm);
  EXPECT_EQ(P->reliability, rel0);
  EXPECT_EQ(P->sbiterlimit, lim0);
  EXPECT_EQ(root->data->lb[0], 0.0);
  EXPECT_EQ(root->data->ub[0], 3.0);
}

// The same product over continuous columns, x0 in [1.2, 3.8]: both splits
// of x0 keep the optimum 0; of x1 the down child keeps it and the up child
// x1 >= u has the optimum u, the split value. The trials teach these gains
// (per unit of the half-unit change) and choose x1, whose split raises the
// bound.
TEST_F(SpatialTrialTest, TrialsLearnTheChildOptimaAndChooseTheSplitThatRaisesTheBound) {
  std::string mps = NOINTEGER;
  for (const char *marker : {"    MARKER 'MARKER' 'INTORG'\n", "    MARKER 'MARKER' 'INTEND'\n"})
    mps.erase(mps.find(marker), std::string(marker).size());
  mps.replace(mps.find("hi 1.8"), 6, "hi 3.8");
  mps.replace(mps.find("x0 3"), 4, "x0 4");
  build(mps.c_str());
  relaxation("CC", 4, 1.2, 3.8);
  int count = 0;
  EXPECT_EQ(select(0, &rel, &count), 1);
  EXPECT_EQ(count, 0);
  const PseudoCostSet *P = w->pcosts[0];
  double v = 0, dv = 0, uv = 0;
  ASSERT_EQ(spatialsplit(w, root->data, 1, 1, &v, &dv, &uv, nullptr), 0);
  ASSERT_GT(uv, 0.0);
  ASSERT_LT(uv, 4.0);
  for (int j = 0; j < 2; j++) {
    SCOPED_TRACE(j);
    EXPECT_EQ(P->downcount[j], 1);
    EXPECT_EQ(P->upcount[j], 1);
    EXPECT_NEAR(P->downsum[j], pcostunit(-0.5, 0.0), 1e-12);
    EXPECT_NEAR(P->upsum[j], pcostunit(0.5, j == 1 ? uv : 0.0), 1e-9);
  }
}

// With the cutoff at 0.5 the up child of x1 (optimum u > 0.5) is cut off:
// every point with x1 >= u is worse than the incumbent, so the node keeps
// only x1 <= u, and the side teaches the gain up to the cutoff.
TEST_F(SpatialTrialTest, ACutOffSideTightensTheNode) {
  std::string mps = NOINTEGER;
  for (const char *marker : {"    MARKER 'MARKER' 'INTORG'\n", "    MARKER 'MARKER' 'INTEND'\n"})
    mps.erase(mps.find(marker), std::string(marker).size());
  mps.replace(mps.find("hi 1.8"), 6, "hi 3.8");
  mps.replace(mps.find("x0 3"), 4, "x0 4");
  build(mps.c_str());
  ASSERT_EQ(newsolpool(w), 0);
  ASSERT_EQ(setpoolcutoff(E(w), w->solpool, 0.5), 0);
  // A fixing at the record's root is global.
  ASSERT_EQ(newboundset(w, nullptr), 0);
  relaxation("CC", 4, 1.2, 3.8);
  double v = 0, dv = 0, uv = 0;
  ASSERT_EQ(spatialsplit(w, root->data, 1, 1, &v, &dv, &uv, nullptr), 0);
  ASSERT_GT(uv, 0.5);
  int count = 0;
  select(0, &rel, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(root->data->ub[1], dv);
  EXPECT_EQ(root->data->lb[1], 0.0);
  EXPECT_EQ(getglobalub(w)[1], dv);
  const PseudoCostSet *P = w->pcosts[0];
  EXPECT_EQ(P->upcount[1], 1);
  EXPECT_NEAR(P->upsum[1], pcostunit(0.5, 0.5), 1e-9);
}

// Through the branching of the node: the chosen column is split into two
// children that meet at the split value; once the cutoff lies below the
// node's LP bound, both trial sides are cut off and the node is closed as
// infeasible without children.
TEST_F(SpatialTrialTest, BranchingSplitsTheChosenColumnOrClosesANodeBeyondTheCutoff) {
  std::string mps = NOINTEGER;
  for (const char *marker : {"    MARKER 'MARKER' 'INTORG'\n", "    MARKER 'MARKER' 'INTEND'\n"})
    mps.erase(mps.find(marker), std::string(marker).size());
  mps.replace(mps.find("hi 1.8"), 6, "hi 3.8");
  mps.replace(mps.find("x0 3"), 4, "x0 4");
  build(mps.c_str());
  for (int cut = 0; cut < 2; cut++) {
    SCOPED_TRACE(cut ? "cutoff below the bound" : "no cutoff");
    if (cut) {
      if (!w->solpool) {
        ASSERT_EQ(newsolpool(w), 0);
      }
      ASSERT_EQ(setpoolcutoff(E(w), w->solpool, -1.0), 0);
    }
    relaxation("CC", 4, 1.2, 3.8);
    NodeHandle *kids[2] = {nullptr, nullptr};
    ASSERT_EQ(branchnode(&root, nullptr, &rel, kids, 1, nullptr, 1e100), 0);
    if (cut) {
      EXPECT_EQ(root->data->status, NODE_INFEASIBLE);
      EXPECT_EQ(kids[0], nullptr);
      EXPECT_EQ(kids[1], nullptr);
    } else {
      ASSERT_NE(kids[0], nullptr);
      ASSERT_NE(kids[1], nullptr);
      double lo[2], hi[2];
      for (int s = 0; s < 2; s++) {
        EXPECT_EQ(kids[s]->data->branchcol, 1);
        std::vector<double> l(root->data->lb, root->data->lb + 2), u(root->data->ub, root->data->ub + 2);
        applynodeboundchgs(kids[s], l.data(), u.data(), nullptr);
        lo[s] = l[1];
        hi[s] = u[1];
      }
      EXPECT_EQ(lo[0], 0.0);
      EXPECT_EQ(hi[1], 4.0);
      EXPECT_GT(hi[0], 0.0);
      EXPECT_EQ(hi[0], lo[1]);
    }
    for (NodeHandle *k : kids)
      if (k) releasenode(E(w), k, nullptr, 0);
    // A node closed without children is nobody's parent: it goes itself.
    if (!kids[0] && !kids[1]) releasenode(E(w), root, nullptr, 0);
    w->root = root = nullptr;
    for (PseudoCostSet *&p : w->pcosts) freepcostset(E(w), &p);
  }
}

// A trial stopped by its iteration limit bounds its child only through the
// dual simplex: the primal objective of a basis on its way to the optimum
// lies above the child's optimum and must neither prune nor fix. Twelve
// columns each want their own pivot in min -sum x_j, x_j <= 1, rows
// x_j + x_{j+1} <= 1.5.
TEST_F(SpatialTest, OnlyADualSimplexObjectiveBoundsAnUnfinishedTrial) {
  const int k = 12;
  std::vector<double> a(static_cast<size_t>(k - 1) * k, 0.0);
  for (int i = 0; i + 1 < k; i++) {
    a[static_cast<size_t>(i) * k + i] = 1;
    a[static_cast<size_t>(i) * k + i + 1] = 1;
  }
  std::string sense(static_cast<size_t>(k - 1), '<');
  TVKmodel *h = load(k - 1, k, a, sense.c_str(), std::vector<double>(k - 1, 1.5), std::vector<double>(k, -1.0),
                     std::vector<double>(k, 0.0), std::vector<double>(k, 1.0), nullptr);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "OutputFlag", 0), 0);
  ASSERT_EQ(TVKoptimize(h), 0);
  double opt = 0;
  ASSERT_EQ(TVKgetdblattr(h, "ObjVal", &opt), 0);
  // Alternating 1 and 0.5 is optimal: -(6 + 3).
  ASSERT_NEAR(opt, -9.0, 1e-9);
  for (int method = 0; method < 2; method++) {
    SCOPED_TRACE(method == 0 ? "primal" : "dual");
    TVKmodel *c = TVKcopymodel(h);
    ASSERT_NE(c, nullptr);
    owned.push_back(c);
    ASSERT_EQ(TVKsetdblparam(TVKgetenv(c), "IterationLimit", 3), 0);
    int rc = runsimplex(M(c), method, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(M(c)->status, TVK_ITERATION_LIMIT);
    double value = 0, iters = 0;
    ASSERT_EQ(spatialtrialvalue(M(c), rc, &value, &iters), 0);
    EXPECT_GT(iters, 0.0);
    if (method == 0) {
      double obj = 0;
      ASSERT_EQ(TVKgetdblattr(c, "ObjVal", &obj), 0);
      EXPECT_GT(obj, opt + 1e-6);  // not a bound
      EXPECT_EQ(value, -1e100);
    } else {
      EXPECT_GT(value, -1e100);
      EXPECT_LE(value, opt + 1e-9);
    }
  }
}
