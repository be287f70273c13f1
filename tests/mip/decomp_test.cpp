// Independent components: the finder over every kind of constraint, the
// labelling of the MIP working model under its global bounds, the fixing of
// columns outside the components and of solved components, and the solve
// of a model made of disjoint blocks, checked against the blocks' own
// optima.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "env/env.h"
#include "mip/decomp.h"
#include "mip/mipwork.h"
#include "model/callback.h"
#include "mipfixture.h"
#include "mipgen.h"
#include "mipsets/consset.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "env/rowmatrix.h"

using namespace tvk;

namespace {

// B knapsack blocks of w columns and two rows each; bridge joins the first
// column of block 0 to the rows of block 1; isolated columns at the end.
tvktest::GenMip blockmodel(int B, int w, bool bridge, int isolated, uint64_t seed) {
  tvktest::GenMip g;
  g.name = "blocks";
  g.sense = -1;
  tvktest::GenRand r(seed);
  for (int b = 0; b < B; b++)
    for (int j = 0; j < w; j++) g.addcol(r.in(10, 60), 0, 1, 'B');
  for (int b = 0; b < B; b++)
    for (int k = 0; k < 2; k++) {
      std::vector<int> ind;
      std::vector<double> val;
      double sum = 0;
      for (int j = 0; j < w; j++) {
        ind.push_back(b * w + j);
        val.push_back(r.in(10, 60));
        sum += val.back();
      }
      if (bridge && b == 1) {
        ind.push_back(0);
        val.push_back(25);
        sum += 25;
      }
      g.addrow(ind, val, '<', std::floor(sum / 3));
    }
  for (int t = 0; t < isolated; t++) g.addcol(1, 0, 1, 'B');
  return g;
}

struct DecompTest : RelaxTest {
  // The working record of g, its search running, with bounds and a root.
  MipWork *runningrecord(const tvktest::GenMip &g) {
    TVKmodel *h = tvktest::loadgen(env, g);
    if (!h) return nullptr;
    owned.push_back(h);
    MipWork *mip = record(h);
    if (!mip) return nullptr;
    setmipstatus(mip, 1);
    if (newboundset(mip, &counter)) return nullptr;
    rootof(mip);
    return mip;
  }
  // Element -> block of a blockmodel (rows follow the columns).
  static int blockof(int e, int B, int w, int n) { return e < n ? (e < B * w ? e / w : -1 - e) : (e - n) / 2; }
};

}  // namespace

struct FindCase {
  const char *what;
  int B;
  bool bridge;
  int isolated;
  int maskblockcols;  // block whose columns the column mask leaves out (-1 none)
  int maskblockrows;  // block whose rows the constraint mask leaves out
  int maskbridge;     // 1: the bridge column is left out
  int expected;
};

TEST_F(DecompTest, FindComponentsCountsBlocks) {
  const FindCase cases[] = {
      {"plain blocks", 4, false, 0, -1, -1, 0, 4},
      {"isolated columns are listed nowhere", 3, false, 5, -1, -1, 0, 3},
      {"bridge merges two blocks", 4, true, 0, -1, -1, 0, 3},
      {"block without its columns drops out", 4, false, 0, 2, -1, 0, 3},
      {"block without its rows drops out", 4, false, 0, -1, 1, 0, 3},
      {"masked bridge keeps blocks apart", 4, true, 0, -1, -1, 1, 4},
      {"single block", 1, false, 2, -1, -1, 0, 1},
  };
  const int w = 6;
  for (const FindCase &c : cases) {
    SCOPED_TRACE(c.what);
    tvktest::GenMip g = blockmodel(c.B, w, c.bridge, c.isolated, 11);
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    Model *m = M(h);
    const int n = g.cols(), rows = static_cast<int>(g.rows.size());
    std::vector<int> colmask(n, 1), consmask(rows, 1);
    if (c.maskblockcols >= 0)
      for (int j = 0; j < w; j++) colmask[c.maskblockcols * w + j] = 0;
    if (c.maskblockrows >= 0) consmask[2 * c.maskblockrows] = consmask[2 * c.maskblockrows + 1] = 0;
    if (c.maskbridge) colmask[0] = 0;
    const bool masked = c.maskblockcols >= 0 || c.maskblockrows >= 0 || c.maskbridge;
    std::vector<int> begin(n + rows + 1), members(n + rows);
    int count = -1;
    ASSERT_EQ(findcomponents(m->env, m, masked ? colmask.data() : nullptr, masked ? consmask.data() : nullptr,
                             &count, begin.data(), members.data(), nullptr),
              0);
    EXPECT_EQ(count, c.expected);
    // Members of one component come from blocks that the bridge may join,
    // never an isolated column, never a masked element.
    std::set<int> seen;
    for (int k = 0; k < count; k++) {
      std::set<int> blocks;
      for (int t = begin[k]; t < begin[k + 1]; t++) {
        const int e = members[t];
        EXPECT_TRUE(seen.insert(e).second);
        ASSERT_LT(e, n + rows);
        if (e < n) {
          EXPECT_LT(e, c.B * w) << "isolated column listed";
          EXPECT_NE(colmask[e], 0);
        } else {
          EXPECT_NE(consmask[e - n], 0);
        }
        int b = e < n ? e / w : (e - n) / 2;
        blocks.insert(c.bridge && !c.maskbridge && b == 1 ? 0 : b);
      }
      EXPECT_EQ(blocks.size(), 1u);
    }
    // Without output arrays the count is the same, and the row copy built
    // for the call is gone again.
    EXPECT_EQ(m->pdata->rowmatrix, nullptr);
    int again = -1;
    ASSERT_EQ(findcomponents(m->env, m, masked ? colmask.data() : nullptr, masked ? consmask.data() : nullptr,
                             &again, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(again, c.expected);
  }
}

TEST_F(DecompTest, FindComponentsJoinsThroughOtherConstraints) {
  // Two rows on disjoint columns; a quadratic objective term between them
  // joins them; an SOS over columns 4 and 5 forms a component of its own;
  // a general constraint naming column 6 twice links it with column 7.
  const int n = 8;
  std::vector<double> lb(n, 0), ub(n, 1), obj(n, 1);
  TVKmodel *h = nullptr;
  ASSERT_EQ(TVKnewmodel(env, &h, "joins", n, obj.data(), lb.data(), ub.data(), nullptr, nullptr), 0);
  owned.push_back(h);
  int r0[] = {0, 1}, r1[] = {2, 3};
  double v[] = {1, 1};
  ASSERT_EQ(TVKaddconstr(h, 2, r0, v, '<', 1, nullptr), 0);
  ASSERT_EQ(TVKaddconstr(h, 2, r1, v, '<', 1, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  Model *m = M(h);
  int count = -1;
  ASSERT_EQ(findcomponents(m->env, m, nullptr, nullptr, &count, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(count, 2);

  int qi[] = {1, 5}, qj[] = {2, 5};
  double qv[] = {1, 1};
  ASSERT_EQ(TVKaddqpterms(h, 2, qi, qj, qv), 0);  // (5,5) joins nothing
  int sosind[] = {4, 5}, sostype[] = {1}, sosbeg[] = {0};
  double soswt[] = {1, 2};
  ASSERT_EQ(TVKaddsos(h, 1, 2, sostype, sosbeg, sosind, soswt), 0);
  int gvars[] = {6, 6};
  ASSERT_EQ(TVKaddgenconstrMax(h, nullptr, 7, 2, gvars, 0.0), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  // The row copy built before the call stays.
  ASSERT_EQ(buildrowmatrix(m), 0);
  std::vector<int> begin(16), members(16);
  ASSERT_EQ(findcomponents(m->env, m, nullptr, nullptr, &count, begin.data(), members.data(), nullptr), 0);
  EXPECT_NE(m->pdata->rowmatrix, nullptr);
  ASSERT_EQ(count, 3);
  std::vector<std::set<int>> comps;
  for (int k = 0; k < count; k++) comps.emplace_back(members.begin() + begin[k], members.begin() + begin[k + 1]);
  // Rows are elements n, n + 1; the SOS n + 2; the general constraint n + 3.
  EXPECT_EQ(comps[0], (std::set<int>{0, 1, 2, 3, n, n + 1}));
  EXPECT_EQ(comps[1], (std::set<int>{4, 5, n + 2}));
  EXPECT_EQ(comps[2], (std::set<int>{6, 7, n + 3}));
}

TEST_F(DecompTest, LabelsFollowBindingRowsAndFreeColumns) {
  // Rows: r0: x0 + x1 <= 4 (cannot bind over [0,1]^2), r1: x2 + x3 <= 1,
  // r2: x4 + x5 = 0 with x4, x5 fixed at 0, r3: x6 + x7 = 1 with x6, x7
  // in [0,1].
  tvktest::GenMip g;
  g.name = "labels";
  for (int j = 0; j < 8; j++) g.addcol(-1, 0, j == 4 || j == 5 ? 0 : 1, 'B');
  g.addrow({0, 1}, {1, 1}, '<', 4);
  g.addrow({2, 3}, {1, 1}, '<', 1);
  g.addrow({4, 5}, {1, 1}, '=', 0);
  g.addrow({6, 7}, {1, 1}, '=', 1);
  TVKmodel *h = tvktest::loadgen(env, g);
  ASSERT_NE(h, nullptr);
  owned.push_back(h);
  MipWork *mip = record(h);
  ASSERT_NE(mip, nullptr);
  ASSERT_EQ(newboundset(mip, &counter), 0);
  const int n = 8, m = 4;
  struct Case {
    const char *what;
    double x4;  // relaxation value of the fixed column x4
    int rowlabel2;
  } cases[] = {{"fixed column at its bound links nothing", 0.0, 0},
               {"fixed column with a relaxation value off its bound links", 1e-9, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> x(n, 0.5);
    x[4] = c.x4, x[5] = 0;
    std::vector<int> labels(n + m, 0);
    int K = -1;
    ASSERT_EQ(labelcomponents(mip, x.data(), &K, labels.data()), 0);
    EXPECT_EQ(labels[n + 0], 0) << "a row that cannot bind";
    EXPECT_EQ(labels[0], 0);
    EXPECT_GT(labels[n + 1], 0);
    EXPECT_EQ(labels[2], labels[n + 1]);
    EXPECT_EQ(labels[3], labels[n + 1]);
    EXPECT_GT(labels[n + 3], 0) << "an equality always counts";
    EXPECT_NE(labels[n + 3], labels[n + 1]);
    EXPECT_EQ(labels[n + 2] > 0, c.rowlabel2 > 0);
    EXPECT_EQ(K, 2 + c.rowlabel2);
    // The component of the fixed columns has no free column: it dissolves.
    std::vector<int> sizes(K, 0);
    ASSERT_EQ(sortcomponents(mip, &K, labels.data(), sizes.data(), &counter), 0);
    EXPECT_EQ(K, 2);
    EXPECT_EQ(labels[4], 0);
    EXPECT_EQ(labels[n + 2], 0);
    EXPECT_EQ(sizes[0], 2);
    EXPECT_EQ(sizes[1], 2);
  }
}

TEST_F(DecompTest, ColumnsOutsideComponentsTakeThePreferredValue) {
  struct Case {
    double c, l, u, value;
    bool finite;
  } cases[] = {
      {0, -3, 4, 0, true}, {0, 2, 5, 2, true},     {0, -5, -2, -2, true},
      {1, -3, 4, -3, true}, {-1, -3, 4, 4, true}, {0, -1e30, 1e30, 0, true},
      // A cost that pulls to an infinite bound: no finite point exists, the
      // decomposition must stop instead of writing an infinite value.
      {1, -1e30, 4, 0, false}, {-1, 0, 1e30, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "c=" << c.c << " [" << c.l << "," << c.u << "]");
    tvktest::GenMip g;
    g.name = "outside";
    g.addcol(c.c, c.l, c.u, 'C');
    g.addcol(0, 0, 1, 'C');
    g.addrow({1}, {1}, '<', 1);
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    MipWork *mip = record(h);
    ASSERT_NE(mip, nullptr);
    ASSERT_EQ(newboundset(mip, &counter), 0);
    std::vector<int> labels = {0, 1, 1};
    CombinedSolution *sol = nullptr;
    ASSERT_EQ(newcombinedsol(mip, labels.data(), &sol, &counter), 0);
    EXPECT_EQ(fixoutsidecols(mip, labels.data(), sol, &counter), c.finite);
    if (c.finite) {
      EXPECT_EQ(sol->x[0], c.value);
      EXPECT_EQ(sol->wlb[0], c.value);
      EXPECT_EQ(sol->wub[0], c.value);
    }
    freecombinedsol(E(mip), &sol);
    EXPECT_EQ(sol, nullptr);
  }
}

TEST_F(DecompTest, SolvedComponentMovesSideOnlyWithinTolerance) {
  // One component: columns 0, 1 and the row x0 + x1 <= 1 (or = 1).
  struct Case {
    const char *what;
    char sense;
    double x0, x1;
    int fixed;
    double rhs;
  } cases[] = {
      {"exact point", '<', 0.5, 0.5, 1, 1.0},
      {"excess 2e-10 raises the side", '<', 0.5, 0.5 + 2e-10, 1, 1.0 + 2e-10},
      {"excess beyond the tolerance fixes nothing", '<', 0.5, 0.5 + 1e-3, 0, 1.0},
      {"equality short by 1e-3 fixes nothing", '=', 0.5, 0.5 - 1e-3, 0, 1.0},
      {"equality short by 1e-8 takes the activity", '=', 0.5, 0.5 - 1e-8, 1, 1.0 - 1e-8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    tvktest::GenMip g;
    g.name = "fixrow";
    g.addcol(1, 0, 1, 'C');
    g.addcol(1, 0, 1, 'C');
    g.addrow({0, 1}, {1, 1}, c.sense, 1);
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    owned.push_back(h);
    MipWork *mip = record(h);
    ASSERT_NE(mip, nullptr);
    ASSERT_EQ(newboundset(mip, &counter), 0);
    ASSERT_EQ(buildrowmatrix(mip->model), 0);
    std::vector<int> labels = {1, 1, 1};
    CombinedSolution *sol = nullptr;
    ASSERT_EQ(newcombinedsol(mip, labels.data(), &sol, &counter), 0);
    sol->x[0] = c.x0, sol->x[1] = c.x1;
    int32_t elems[] = {0, 1, 0};
    ComponentModel cm{};
    cm.elems = elems;
    cm.ncols = 2, cm.nrows = 1;
    int changed = 0, ok = -1;
    ASSERT_EQ(fixsolvedcomponent(mip->model, &cm, sol, nullptr, &changed, &ok, &counter), 0);
    EXPECT_EQ(ok, c.fixed);
    EXPECT_EQ(sol->nfixed, c.fixed ? 2 : 0);
    EXPECT_NEAR(mip->model->pdata->rhs[0], c.rhs, 1e-15);
    EXPECT_EQ(changed, c.rhs != 1.0 ? 1 : 0);
    // An unfixed component keeps its columns free in the working bounds.
    EXPECT_EQ(sol->wub[1] - sol->wlb[1] > 0.5, !c.fixed);
    freecombinedsol(E(mip), &sol);
  }
}

TEST_F(DecompTest, InfeasibleComponentMakesModelInfeasible) {
  tvktest::GenMip g = blockmodel(2, 4, false, 0, 3);
  TVKmodel *h = tvktest::loadgen(env, g);
  ASSERT_NE(h, nullptr);
  owned.push_back(h);
  for (int status : {TVK_INFEASIBLE, TVK_INF_OR_UNBD, TVK_MEM_LIMIT}) {
    MipWork *mip = record(h);
    ASSERT_NE(mip, nullptr);
    setmipstatus(mip, 1);
    ASSERT_EQ(newboundset(mip, &counter), 0);
    std::vector<int> labels(g.cols() + g.rows.size(), 1);
    CombinedSolution *sol = nullptr;
    ASSERT_EQ(newcombinedsol(mip, labels.data(), &sol, &counter), 0);
    ComponentModel cm{};
    cm.status = status;
    ASSERT_EQ(submitcombinedsol(mip, &cm, sol, &counter, 0.0), 0);
    EXPECT_EQ(mipstatus(mip), status == TVK_MEM_LIMIT ? TVK_MEM_LIMIT : TVK_INFEASIBLE);
    freecombinedsol(E(mip), &sol);
  }
}

namespace {

double optimum(TVKenv *env, const tvktest::GenMip &g, int *status, double *bound, const char *param = nullptr) {
  TVKmodel *h = tvktest::loadgen(env, g);
  EXPECT_NE(h, nullptr);
  if (param) {
    EXPECT_EQ(TVKsetintparam(TVKgetenv(h), param, 1), 0);
  }
  EXPECT_EQ(TVKoptimize(h), 0);
  double obj = 1e100;
  EXPECT_EQ(TVKgetintattr(h, "Status", status), 0);
  if (*status == TVK_OPTIMAL) {
    EXPECT_EQ(TVKgetdblattr(h, "ObjVal", &obj), 0);
    EXPECT_EQ(TVKgetdblattr(h, "ObjBound", bound), 0);
  }
  TVKfreemodel(h);
  return obj;
}

// The blocks side by side in one model.
tvktest::GenMip sidebyside(const std::vector<tvktest::GenMip> &parts) {
  tvktest::GenMip all;
  all.name = "sidebyside";
  all.sense = parts[0].sense;
  for (const tvktest::GenMip &p : parts) {
    const int off = all.cols();
    for (int j = 0; j < p.cols(); j++) all.addcol(p.obj[j] * p.sense * all.sense, p.lb[j], p.ub[j], p.vtype[j]);
    for (const tvktest::GenRow &r : p.rows) {
      std::vector<int> ind = r.ind;
      for (int &i : ind) i += off;
      all.addrow(ind, r.val, r.sense, r.rhs);
    }
  }
  return all;
}

}  // namespace

TEST_F(DecompTest, DisjointBlocksSolveToTheSumOfTheirOptima) {
  // Knapsack blocks and a set-cover block. Presolve solves small
  // independent parts itself unless it has to keep its reductions crushable
  // (PreCrush), which leaves the blocks to the search.
  std::vector<tvktest::GenMip> parts = {tvktest::genknapsack(40, 4, 21), tvktest::genknapsack(40, 4, 22),
                                        tvktest::genknapsack(40, 4, 22), tvktest::gensetcover(20, 30, false, 5)};
  double sum = 0;
  for (tvktest::GenMip &p : parts) {
    int st = 0;
    double bd = 0;
    double v = optimum(env, p, &st, &bd);
    ASSERT_EQ(st, TVK_OPTIMAL) << p.name;
    sum += v * p.sense * parts[0].sense;
  }
  tvktest::GenMip all = sidebyside(parts);
  int st = 0;
  double bound = 0;
  const double obj = optimum(env, all, &st, &bound, "PreCrush");
  ASSERT_EQ(st, TVK_OPTIMAL);
  EXPECT_NEAR(obj, sum, 1e-6 * (1 + std::fabs(sum)));
  // Maximisation: the bound never falls below the objective.
  EXPECT_GE(bound, obj - 1e-6 * (1 + std::fabs(obj)));

  // One block with no integer point: the whole model is infeasible.
  tvktest::GenMip bad = tvktest::geninfeasible(12, 4);
  bad.sense = all.sense;
  std::vector<tvktest::GenMip> withbad = {parts[0], parts[1], bad};
  int sb = 0;
  double bb = 0;
  optimum(env, sidebyside(withbad), &sb, &bb, "PreCrush");
  EXPECT_TRUE(sb == TVK_INFEASIBLE || sb == TVK_INF_OR_UNBD) << sb;
}

TEST_F(DecompTest, ComponentModelTakesItsPartAndGivesMemoryBack) {
  // Two blocks; the row of block 1 also names column 0 of block 0, which
  // moves to the right-hand side at its assembled value. An SOS over
  // columns 2 and 5 brings column 2 in as a fixed extra column.
  tvktest::GenMip g;
  g.name = "part";
  for (int j = 0; j < 6; j++) g.addcol(j + 1, 0, 1, 'B');
  g.addrow({0, 1, 2}, {1, 1, 1}, '<', 2);
  g.addrow({3, 4, 5, 0}, {2, 3, 4, 5}, '<', 8);
  TVKmodel *h = tvktest::loadgen(env, g);
  ASSERT_NE(h, nullptr);
  owned.push_back(h);
  int sosind[] = {2, 5}, sostype[] = {1}, sosbeg[] = {0};
  double soswt[] = {1, 2};
  MipWork *mip = record(h);
  ASSERT_NE(mip, nullptr);
  ASSERT_EQ(TVKaddsos(reinterpret_cast<TVKmodel *>(mip->model), 1, 2, sostype, sosbeg, sosind, soswt), 0);
  ASSERT_EQ(TVKupdatemodel(reinterpret_cast<TVKmodel *>(mip->model)), 0);
  ASSERT_EQ(newboundset(mip, &counter), 0);
  std::vector<int> labels = {1, 1, 1, 2, 2, 2, 1, 2, 2};
  CombinedSolution *sol = nullptr;
  ASSERT_EQ(newcombinedsol(mip, labels.data(), &sol, &counter), 0);
  sol->x[0] = 1, sol->x[2] = 1;
  std::vector<int32_t> map(6, -1), extra(6, -1);
  int cols[] = {3, 4, 5}, rows[] = {1}, soss[] = {0};
  Env *e = E(mip);
  const int64_t before = e->master->memused.load();
  ComponentModel *cm = nullptr;
  ASSERT_EQ(buildcomponentmodel(mip, &cm, labels.data(), 2, sol, map.data(), extra.data(), 3, cols, 1, rows, 1, soss,
                                &counter),
            0);
  ASSERT_NE(cm, nullptr);
  const ProblemData *sp = cm->sub->pdata;
  EXPECT_EQ(sp->numvars, 4);
  EXPECT_EQ(cm->nextra, 1);
  EXPECT_EQ(extra[0], 2);
  EXPECT_EQ(sp->lb[3], 1.0);
  EXPECT_EQ(sp->ub[3], 1.0);
  ASSERT_EQ(sp->numconstrs, 1);
  EXPECT_DOUBLE_EQ(sp->rhs[0], 8 - 5);
  EXPECT_EQ(sp->numnz, 3);
  EXPECT_EQ(sp->numsos, 1);
  for (int32_t v : map) EXPECT_EQ(v, -1);
  EXPECT_EQ(cm->status, 1);
  EXPECT_EQ(cm->obj, 1e100);
  EXPECT_EQ(cm->sub->env->Disconnected, 1);
  EXPECT_EQ(cm->sub->env->MIPGap, 0.0);
  freecomponentmodel(e, &cm);
  EXPECT_EQ(cm, nullptr);
  EXPECT_EQ(e->master->memused.load(), before);
  freecombinedsol(e, &sol);
}

TEST_F(DecompTest, PublicModelsSideBySideSolveToTheSumOfTheirOptima) {
  struct Part {
    const char *file;
    double optimum;  // published
  } parts[] = {{"p01", 263}, {"sprt_e30_s60_sd42_uniform", 629}, {"sprt_e30_s60_sd42_uniform", 629},
               {"scp_e40_s60_sd137_sparse", 117}};
  std::vector<tvktest::GenMip> gens;
  double sum = 0;
  for (const Part &p : parts) {
    std::string file = std::string(TVK_SHARED_DATA) + "/mip/" + p.file + ".mps.gz";
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKreadmodel(env, file.c_str(), &m), 0) << file;
    gens.push_back(tvktest::fromapi(m));
    TVKfreemodel(m);
    sum += p.optimum * gens.back().sense * gens[0].sense;
  }
  int st = 0;
  double bound = 0;
  const double obj = optimum(env, sidebyside(gens), &st, &bound, "PreCrush");
  ASSERT_EQ(st, TVK_OPTIMAL);
  EXPECT_NEAR(obj, sum, 1e-6 * (1 + std::fabs(sum)));
  if (gens[0].sense > 0) EXPECT_LE(bound, obj + 1e-6 * (1 + std::fabs(obj)));
  else EXPECT_GE(bound, obj - 1e-6 * (1 + std::fabs(obj)));
}

TEST_F(DecompTest, FixedComponentsBecomeContinuousAtTheirValues) {
  tvktest::GenMip g = blockmodel(2, 4, false, 0, 9);
  MipWork *mip = runningrecord(g);
  ASSERT_NE(mip, nullptr);
  std::vector<int> labels(g.cols() + g.rows.size(), 1);
  CombinedSolution *sol = nullptr;
  ASSERT_EQ(newcombinedsol(mip, labels.data(), &sol, &counter), 0);
  // Block 0 solved: its columns at 0 (its other points are no matter here).
  for (int j = 0; j < 4; j++) {
    sol->x[j] = 0;
    sol->fixed[sol->nfixed++] = j;
  }
  // Implications: one from a column of the solved block, one within the
  // other block; only the second survives the fixing.
  ASSERT_EQ(addimplbd(mip, 1, 1, 5, '<', 0.0), 0);
  ASSERT_EQ(addimplbd(mip, 4, 1, 6, '<', 0.0), 0);
  const int ints = mip->model->pdata->numint;
  const std::vector<double> lb0(getgloballb(mip), getgloballb(mip) + g.cols()),
      ub0(getglobalub(mip), getglobalub(mip) + g.cols());
  int changed = 0;
  ASSERT_EQ(applycomponentfixings(mip, sol, &changed, &counter), 0);
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  for (int j = 0; j < g.cols(); j++) {
    SCOPED_TRACE(j);
    if (j < 4) {
      EXPECT_EQ(lb[j], sol->x[j]);
      EXPECT_EQ(ub[j], sol->x[j]);
      EXPECT_EQ(mip->vtype[j], 'C');
      EXPECT_EQ(mip->model->pdata->vtype[j], 'C');
    } else {
      // The other block keeps its bounds and types.
      EXPECT_EQ(lb[j], lb0[j]);
      EXPECT_EQ(ub[j], ub0[j]);
      EXPECT_EQ(mip->vtype[j], 'B');
    }
  }
  EXPECT_EQ(mip->model->pdata->numint, ints - 4);
  int kept = 0;
  for (int t = 0; t < mip->bounds->implcount; t++) {
    const Implication &im = mip->bounds->impls[t];
    if (im.bin < 0) continue;
    kept++;
    EXPECT_EQ(im.bin, 4);
    EXPECT_EQ(im.col, 6);
  }
  EXPECT_EQ(kept, 1);
  freecombinedsol(E(mip), &sol);
}

namespace {

// What a host callback saw while the root solved components in rotation.
struct RotationWatch {
  int calls = 0;       // MIP and MIPNODE calls during the rotation
  double maxbound = -1e100;
  double maxnodes = 0;
  double lastnodes = 0;
  bool nodesfell = false;
  int relvalues = 0;   // MIPNODE relaxation points read during the rotation
  int ncols = 0;
};

int watchrotation(TVKmodel *, void *cbdata, int where, void *usrdata) {
  auto *w = static_cast<RotationWatch *>(usrdata);
  if (where != TVK_CB_MIP && where != TVK_CB_MIPNODE) return 0;
  const auto *cb = static_cast<const CallbackData *>(cbdata);
  const MipWork *mip = cb->solver;
  if (!mip || !(mip->top ? mip->top : mip)->decompprogress) return 0;
  w->calls++;
  double bound = -1e100, nodes = 0;
  const bool node = where == TVK_CB_MIPNODE;
  EXPECT_EQ(TVKcbget(cbdata, where, node ? TVK_CB_MIPNODE_OBJBND : TVK_CB_MIP_OBJBND, &bound), 0);
  EXPECT_EQ(TVKcbget(cbdata, where, node ? TVK_CB_MIPNODE_NODCNT : TVK_CB_MIP_NODCNT, &nodes), 0);
  w->maxbound = std::max(w->maxbound, bound);
  w->maxnodes = std::max(w->maxnodes, nodes);
  if (nodes < w->lastnodes) w->nodesfell = true;
  w->lastnodes = nodes;
  if (node) {
    int status = 0;
    if (TVKcbget(cbdata, where, TVK_CB_MIPNODE_STATUS, &status) == 0 && status == TVK_OPTIMAL) {
      std::vector<double> x(w->ncols, 1e101);
      EXPECT_EQ(TVKcbget(cbdata, where, TVK_CB_MIPNODE_REL, x.data()), 0);
      bool finite = true;
      for (double v : x) finite = finite && std::fabs(v) < 1e30;
      EXPECT_TRUE(finite);
      w->relvalues++;
    }
  }
  return 0;
}

// Three knapsack blocks that each need some branching.
tvktest::GenMip hardblocks() {
  return sidebyside({tvktest::genknapsack(60, 3, 31), tvktest::genknapsack(60, 3, 32), tvktest::genknapsack(60, 3, 33)});
}

struct RotationRun {
  int status = 0;
  double obj = 1e100, bound = -1e100, nodes = 0;
  RotationWatch watch;
};

RotationRun solvewatched(TVKenv *env, const tvktest::GenMip &g, int disconnected, double nodelimit) {
  RotationRun r;
  TVKmodel *h = tvktest::loadgen(env, g);
  EXPECT_NE(h, nullptr);
  TVKenv *e = TVKgetenv(h);
  EXPECT_EQ(TVKsetintparam(e, "PreCrush", 1), 0);
  // No heuristic point: the root reaches the decomposition without an
  // incumbent.
  EXPECT_EQ(TVKsetdblparam(e, "Heuristics", 0), 0);
  EXPECT_EQ(TVKsetintparam(e, "Disconnected", disconnected), 0);
  if (nodelimit < 1e100) { EXPECT_EQ(TVKsetdblparam(e, "NodeLimit", nodelimit), 0); }
  r.watch.ncols = g.cols();
  EXPECT_EQ(TVKsetcallbackfunc(h, watchrotation, &r.watch), 0);
  EXPECT_EQ(TVKoptimize(h), 0);
  EXPECT_EQ(TVKgetintattr(h, "Status", &r.status), 0);
  TVKgetdblattr(h, "ObjVal", &r.obj);
  TVKgetdblattr(h, "ObjBound", &r.bound);
  TVKgetdblattr(h, "NodeCount", &r.nodes);
  TVKfreemodel(h);
  return r;
}

}  // namespace

TEST(DecompPhases, FollowTheSettingTheIncumbentAndTheSoftLimit) {
  struct Case {
    bool incumbent;
    int disconnected;
    bool soft;
    bool sequential, rotation;
  } cases[] = {
      {true, -1, false, true, true},   {true, -1, true, true, false},   {true, 1, false, true, false},
      {true, 2, true, true, true},     {false, 1, false, true, false},  {false, -1, false, false, true},
      {false, -1, true, false, false}, {false, 2, false, true, true},   {false, 2, true, true, true},
  };
  for (const Case &c : cases) {
    bool seq = !c.sequential, rot = !c.rotation;
    decompphases(c.incumbent, c.disconnected, c.soft, &seq, &rot);
    EXPECT_EQ(seq, c.sequential) << c.incumbent << " " << c.disconnected << " " << c.soft;
    EXPECT_EQ(rot, c.rotation) << c.incumbent << " " << c.disconnected << " " << c.soft;
  }
}

TEST_F(DecompTest, RotationRunsOnlyWhereTheSettingsAskForIt) {
  const tvktest::GenMip g = hardblocks();
  int st = 0;
  double bd = 0;
  const double best = optimum(env, g, &st, &bd);
  ASSERT_EQ(st, TVK_OPTIMAL);
  struct Case {
    int disconnected;
    bool rotates;
  } cases[] = {{-1, true}, {1, false}, {0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "Disconnected " << c.disconnected);
    RotationRun r = solvewatched(env, g, c.disconnected, 1e100);
    ASSERT_EQ(r.status, TVK_OPTIMAL);
    EXPECT_NEAR(r.obj, best, 1e-6 * (1 + std::fabs(best)));
    EXPECT_EQ(r.watch.calls > 0, c.rotates);
    if (!c.rotates) continue;
    // A maximisation: the bound reported during the rotation never
    // falls below the optimum, and the node count only grows.
    EXPECT_GE(r.watch.maxbound, best - 1e-6 * (1 + std::fabs(best)));
    EXPECT_FALSE(r.watch.nodesfell);
    EXPECT_GT(r.watch.relvalues, 0);
  }
}

TEST_F(DecompTest, RotationKeepsTheSearchWithinItsNodeLimit) {
  const tvktest::GenMip g = hardblocks();
  for (double limit : {5.0, 40.0}) {
    SCOPED_TRACE(limit);
    RotationRun r = solvewatched(env, g, -1, limit);
    EXPECT_GT(r.watch.calls, 0);
    EXPECT_LE(r.watch.maxnodes, limit + 1);
    EXPECT_LE(r.nodes, limit + 1);
    EXPECT_TRUE(r.status == TVK_NODE_LIMIT || r.status == TVK_OPTIMAL) << r.status;
  }
}

namespace {

int failinrotation(TVKmodel *, void *cbdata, int where, void *usrdata) {
  const auto *cb = static_cast<const CallbackData *>(cbdata);
  const MipWork *mip = cb->solver;
  if ((where != TVK_CB_MIP && where != TVK_CB_MIPNODE) || !mip || !(mip->top ? mip->top : mip)->decompprogress)
    return 0;
  ++*static_cast<int *>(usrdata);
  return TVK_ERROR_CALLBACK;
}

}  // namespace

TEST_F(DecompTest, CallbackErrorDuringTheRotationEndsTheSolveWithIt) {
  TVKmodel *h = tvktest::loadgen(env, hardblocks());
  ASSERT_NE(h, nullptr);
  owned.push_back(h);
  TVKenv *e = TVKgetenv(h);
  ASSERT_EQ(TVKsetintparam(e, "PreCrush", 1), 0);
  ASSERT_EQ(TVKsetdblparam(e, "Heuristics", 0), 0);
  int calls = 0;
  ASSERT_EQ(TVKsetcallbackfunc(h, failinrotation, &calls), 0);
  EXPECT_EQ(TVKoptimize(h), TVK_ERROR_CALLBACK);
  EXPECT_EQ(calls, 1);
}

TEST_F(DecompTest, DerivedRowsOnFixedColumnsMoveTheirSideToTheFixedActivity) {
  tvktest::GenMip g = blockmodel(2, 4, false, 0, 9);
  MipWork *mip = runningrecord(g);
  ASSERT_NE(mip, nullptr);
  Env *e = E(mip);
  if (!mip->consset1) { ASSERT_EQ(newconsset(e, &mip->consset1, g.cols(), 0, 0), 0); }
  const int base = getconssetnrows(mip->consset1);
  struct Row {
    std::vector<int32_t> ind;
    double rhs, expected;
  } rows[] = {
      {{0, 1}, 2 - 2e-10, 2},      // wholly fixed, 2e-10 over: moves to the activity
      {{0, 4}, 0.5, 0.5},          // a free column: stays
      {{2, 3}, 1, 1},              // fixed and slack: stays
  };
  for (const Row &r : rows) {
    std::vector<double> val(r.ind.size(), 1.0);
    ASSERT_EQ(addconssetrow(e, mip->consset1, static_cast<int>(r.ind.size()), r.ind.data(), val.data(), 0, 0,
                            r.rhs, nullptr),
              0);
  }
  std::vector<int> labels(g.cols() + g.rows.size(), 1);
  CombinedSolution *sol = nullptr;
  ASSERT_EQ(newcombinedsol(mip, labels.data(), &sol, &counter), 0);
  for (int j = 0; j < 4; j++) {
    sol->x[j] = sol->wlb[j] = sol->wub[j] = j < 2 ? 1 : 0;
    sol->fixed[sol->nfixed++] = j;
  }
  int changed = 0;
  ASSERT_EQ(applycomponentfixings(mip, sol, &changed, &counter), 0);
  for (int r = 0; r < 3; r++) {
    double rhs = 0;
    ASSERT_EQ(getconssetrow(mip->consset1, base + r, &rhs, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(rhs, rows[r].expected) << r;
  }
  freecombinedsol(e, &sol);
}
