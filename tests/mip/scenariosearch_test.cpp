// The scenario hooks of the MIP search on a scenario model built by hand
// (six binaries under three covering rows; scenarios that forbid a
// column, raise a right-hand side, or force one column and forbid
// another): branching on indicators, removing scenarios at a node,
// closing scenarios with their log lines, moving solutions between
// scenarios, fitting starts, scenario numbers along the chain, and the
// single-scenario sub-models. Scenario optima come from enumeration.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../scenmodel.h"
#include "mipfixture.h"
#include "lp/solrec.h"
#include "mip/mip.h"
#include "mip/roothelper.h"
#include "mip/savedsols.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "node/branch.h"
#include "node/node.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "solve/scenarios.h"
#include "runtime/vtime.h"
#include "solve/scenariosearch.h"

namespace {

using tvk::MipWork;
using tvk::NodeHandle;

constexpr int N = 6;  // base columns; the indicators follow

struct ScenarioHooks : RelaxTest {
  ScenBase base = coverbase();
  std::vector<std::vector<ScenChange>> scen = coverscenarios;

  // The search record of a scenario model: the record's model is a copy
  // standing for a presolve that removed nothing, with the same block.
  MipWork *scenrecord(TVKmodel *h) {
    TVKmodel *p = TVKcopymodel(h);
    EXPECT_NE(p, nullptr);
    owned.push_back(p);
    M(p)->pdata->markbeg = M(h)->pdata->markbeg;
    M(p)->pdata->marklen = M(h)->pdata->marklen;
    M(h)->presolved = M(p);
    M(h)->presolverec = nullptr;
    linked.push_back(M(h));
    MipWork *w = nullptr;
    EXPECT_EQ(tvk::mipworkinit(M(h), nullptr, 0, &w, nullptr), 0);
    if (!w) return nullptr;
    records.push_back(w);
    EXPECT_EQ(tvk::mipworksets(w, 0, nullptr), 0);
    EXPECT_EQ(tvk::mipworkanalyses(w, nullptr), 0);
    EXPECT_EQ(tvk::createnode(nullptr, w, &w->root), 0);
    w->current = w;
    EXPECT_EQ(tvk::newscensearch(w), 0);
    return w;
  }
  MipWork *cover(int K = 4) {
    scen.resize(static_cast<size_t>(K));
    TVKmodel *h = handscenariomodel(env, base, scen);
    owned.push_back(h);
    return scenrecord(h);
  }
  // The optimum of scenario s as a point of the scenario model.
  std::vector<double> optimum(int s, double *z = nullptr) {
    std::vector<double> x;
    double v = enumerate(applyscenario(base, scen[static_cast<size_t>(s)]), &x);
    if (z) *z = v;
    x.resize(N + scen.size(), 0.0);
    x[static_cast<size_t>(N + s)] = 1.0;
    return x;
  }
  // A solution of scenario s of objective z in the pool.
  void give(MipWork *w, const std::vector<double> &x, double z) {
    ASSERT_EQ(tvk::addpoolsol(w, x.data(), nullptr, -1, 0, &counter, z), 0);
  }
  void giveoptimum(MipWork *w, int s) {
    double z = 0;
    std::vector<double> x = optimum(s, &z);
    give(w, x, z);
  }
  // Local bounds on the root node: the global ones with the given
  // indicator bounds.
  NodeHandle *localroot(MipWork *w, const std::vector<double> &zlb, const std::vector<double> &zub) {
    NodeHandle *node = w->root;
    int n = w->model->pdata->numvars;
    tvk::NodeData *d = node->data;
    d->lb = static_cast<double *>(tvk::envmalloc(E(w), sizeof(double) * 2 * static_cast<size_t>(n)));
    d->ub = d->lb + n;
    for (int j = 0; j < n; j++) {
      d->lb[j] = tvk::getgloballb(w)[j];
      d->ub[j] = tvk::getglobalub(w)[j];
    }
    for (size_t s = 0; s < zlb.size(); s++) d->lb[N + s] = zlb[s];
    for (size_t s = 0; s < zub.size(); s++) d->ub[N + s] = zub[s];
    return node;
  }
  // A zero relaxation point on the node's result (one block: x, slack, rc,
  // pi).
  void pointof(MipWork *w, NodeHandle *node) {
    const tvk::ProblemData *pd = w->model->pdata;
    size_t n = static_cast<size_t>(pd->numvars), m = static_cast<size_t>(pd->numconstrs);
    tvk::NodeLpResult *r = node->data->lpresult;
    r->x = tvk::envzalloc<double>(E(w), 2 * (n + m));
    r->slack = r->x + n;
    r->rc = r->slack + m;
    r->pi = r->rc + n;
  }
  // The columns a node's own changes fix to 0 (which 0) or to 1 (which 1).
  static std::vector<int> fixes(NodeHandle *c, int which) {
    std::vector<int> cols;
    const int32_t *f = which == 0 ? tvk::nodefix0(c) : tvk::nodefix1(c);
    for (int k = 0; k < (which == 0 ? c->nfix0 : c->nfix1); k++) cols.push_back(f[k]);
    for (int k = 0; k < c->nchg; k++) {
      const tvk::BoundChange &b = tvk::nodechgs(c)[k];
      if ((which == 0 && b.sense == '<' && b.value == 0.0) || (which == 1 && b.sense == '>' && b.value == 1.0))
        cols.push_back(b.col);
    }
    return cols;
  }
  double cutoffof(MipWork *w, int s) {
    double c = 0;
    tvk::getscenariocutoff(w, s, &c, nullptr);
    return c;
  }
};

TEST_F(ScenarioHooks, IndicatorBlockIsTheMarkedRange) {
  MipWork *w = cover();
  EXPECT_EQ(tvk::scenindicatorcount(w->model->pdata), 4);
  EXPECT_EQ(tvk::scenindicatorfirst(w->model->pdata), N);
  EXPECT_EQ(tvk::countopenscen(w), 4);
  std::vector<double> x = optimum(2);
  EXPECT_EQ(tvk::solscenario(w, x.data()), 2);
  x[N + 2] = 0.4;
  EXPECT_EQ(tvk::solscenario(w, x.data()), -1);
}

// Which node still has a scenario to choose, and which indicator the
// branching step splits on: none once one is fixed to 1, else the open
// scenario with the worst incumbent, where no incumbent is worst of all and
// ties go to the lower index.
TEST_F(ScenarioHooks, BranchingPicksTheOpenScenarioWithTheWorstIncumbent) {
  MipWork *w = cover();
  giveoptimum(w, 0);  // 7
  giveoptimum(w, 2);  // 10
  giveoptimum(w, 3);  // 12
  struct Case {
    std::vector<double> zlb, zub;
    int open, pick;
  } cases[] = {
      {{0, 0, 0, 0}, {1, 1, 1, 1}, 1, 1},  // scenario 1 has no incumbent
      {{0, 0, 0, 0}, {1, 0, 1, 1}, 1, 3},  // then 12 is the worst
      {{0, 0, 0, 0}, {1, 0, 1, 0}, 1, 2},
      {{0, 0, 0, 0}, {0, 0, 0, 0}, 0, -1},  // nothing open
      {{0, 0, 1, 0}, {1, 1, 1, 1}, 0, -1},  // a scenario is chosen
  };
  for (const Case &c : cases) {
    NodeHandle *node = localroot(w, c.zlb, c.zub);
    EXPECT_EQ(tvk::nodehasopenscen(node), c.open);
    EXPECT_EQ(tvk::pickscenbranch(node), c.pick);
    tvk::envfree(E(w), node->data->lb);
    node->data->lb = node->data->ub = nullptr;
  }
  // Two scenarios without incumbent: the lower index.
  MipWork *w2 = cover();
  giveoptimum(w2, 0);
  giveoptimum(w2, 2);
  EXPECT_EQ(tvk::pickscenbranch(localroot(w2, {0, 0, 0, 0}, {1, 1, 1, 1})), 1);
}

// An integral node whose scenarios are not all decided is branched on the
// indicator of the open scenario with the worst incumbent.
TEST_F(ScenarioHooks, IntegralNodeWithOpenScenariosIsBranchedOnTheIndicator) {
  MipWork *w = cover();
  giveoptimum(w, 0);
  giveoptimum(w, 1);  // 16, the worst
  giveoptimum(w, 2);
  giveoptimum(w, 3);
  tvk::MipRelax *relax = relaxof(w);
  ASSERT_NE(relax, nullptr);
  NodeHandle *node = localroot(w, {0, 0, 0, 0}, {1, 1, 1, 1});
  ASSERT_EQ(tvk::newnodelpresult(node), 0);
  node->data->status = tvk::NODE_INTFEAS;
  EXPECT_EQ(tvk::nodeneedsbranch(node), 1);
  NodeHandle *children[2] = {nullptr, nullptr};
  ASSERT_EQ(tvk::branchnode(&w->root, nullptr, relax, children, 1, &counter, 1e100), 0);
  ASSERT_NE(children[0], nullptr);
  ASSERT_NE(children[1], nullptr);
  nodes.push_back(children[0]);
  nodes.push_back(children[1]);
  // The children fix the indicator: to 0 below, to 1 above.
  EXPECT_EQ(fixes(children[0], 0), std::vector<int>{N + 1});
  EXPECT_EQ(fixes(children[1], 1), std::vector<int>{N + 1});
  EXPECT_TRUE(fixes(children[0], 1).empty());
  EXPECT_TRUE(fixes(children[1], 0).empty());
  // Below a chosen scenario an integral node is finished.
  node->data->lb[N + 2] = 1.0;
  EXPECT_EQ(tvk::nodeneedsbranch(node), 0);
}

// A node whose bound reaches the solution cutoff is not discarded while a
// scenario can still improve there: exactly the scenarios whose cutoff
// the bound reaches are removed at the node.
TEST_F(ScenarioHooks, NodeAtAScenarioCutoffRemovesOnlyThatScenario) {
  for (int level = 0; level < 2; level++) {
    SCOPED_TRACE(level);
    MipWork *w = cover(3);
    giveoptimum(w, 0);  // 7
    giveoptimum(w, 2);  // 10; scenario 1 has none
    tvk::MipRelax *relax = relaxof(w);
    NodeHandle *node = localroot(w, {0, 0, 0}, {1, 1, 1});
    ASSERT_EQ(tvk::newnodelpresult(node), 0);
    pointof(w, node);
    node->data->status = tvk::NODE_BRANCH;
    node->data->lpresult->x[N + 0] = 0.5;
    node->data->lpresult->x[N + 2] = 0.0;
    node->data->bound = level == 0 ? cutoffof(w, 0) : cutoffof(w, 2);
    int count = -1, cut = -1;
    ASSERT_EQ(tvk::prunenodescens(&w->root, relax, &count, &cut, &counter), 0);
    node = w->root;
    EXPECT_EQ(count, level + 1);
    EXPECT_EQ(cut, 1);  // the removed scenario 0 was at 0.5 in the point
    EXPECT_EQ(node->data->ub[N + 0], 0.0);
    EXPECT_EQ(node->data->ub[N + 1], 1.0);
    EXPECT_EQ(node->data->ub[N + 2], level == 0 ? 1.0 : 0.0);
    // The removals are the node's own changes.
    std::vector<int> want = {N + 0};
    if (level == 1) want.push_back(N + 2);
    EXPECT_EQ(fixes(node, 0), want);
  }
  // Below the solution cutoff nothing happens.
  MipWork *w = cover(3);
  giveoptimum(w, 0);
  tvk::MipRelax *relax = relaxof(w);
  NodeHandle *node = localroot(w, {0, 0, 0}, {1, 1, 1});
  ASSERT_EQ(tvk::newnodelpresult(node), 0);
  node->data->status = tvk::NODE_BRANCH;
  node->data->bound = cutoffof(w, 0) - 0.5;
  int count = -1, cut = -1;
  ASSERT_EQ(tvk::prunenodescens(&w->root, relax, &count, &cut, &counter), 0);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(fixes(w->root, 0).empty());
}

// Closing scenarios: the line after the first of three open scenarios is
// solved ends with 2/3; a bound at the cutoff prints no gap, a gap closed
// by MIPGap prints it in percent; closing the last open one ends the count.
TEST_F(ScenarioHooks, SolvedScenariosAreClosedWithTheirLogLines) {
  MipWork *w = cover(3);
  capture(w);
  giveoptimum(w, 0);  // 7
  giveoptimum(w, 1);  // 16
  giveoptimum(w, 2);  // 10
  tvk::raisescenariobound(w, 1, 16.0);
  int count = -1;
  ASSERT_EQ(tvk::checkscensolved(w, &count, &counter), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(log, "Scenario 1 has been solved. 2/3 scenarios left.\n");
  EXPECT_LT(tvk::getglobalub(w)[N + 1], 0.5);
  EXPECT_EQ(tvk::countopenscen(w), 2);
  EXPECT_GE(tvk::getscenariobound(w, 1, 0), 16.0);
  // Nothing more without new bounds.
  log.clear();
  ASSERT_EQ(tvk::checkscensolved(w, &count, &counter), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(log, "");
  // Bound 9 below scenario 2's incumbent 10: a gap of 10% is closed under
  // MIPGap 0.2 and printed; scenario 0 (7 over a bound of 0) stays open.
  E(w)->MIPGap = 0.2;
  tvk::raisescenariobound(w, 2, 9.0);
  ASSERT_EQ(tvk::checkscensolved(w, &count, &counter), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(log, "Scenario 2 has been solved (gap 10.0000%). 1/3 scenarios left.\n");
  EXPECT_EQ(tvk::countopenscen(w), 1);
  // The last one, checked after the search status became optimal (the
  // check at the search's last node): the count still comes from the
  // indicators.
  log.clear();
  tvk::raisescenariobound(w, 0, 7.0);
  tvk::setmipstatus(w, TVK_OPTIMAL);
  ASSERT_EQ(tvk::checkscensolved(w, &count, &counter), 0);
  EXPECT_EQ(log, "Scenario 0 has been solved. 0/3 scenarios left.\n");
  EXPECT_EQ(tvk::countopenscen(w), 0);
  ASSERT_NE(w->scensearch, nullptr);
  EXPECT_EQ(w->scensearch->allsolved, 1);
}

// A new solution is tried in every other open scenario: the indicators are
// swapped and the point kept when it stays feasible, here in scenarios 0
// and 2 for scenario 1's optimum, not in scenario 3 which forbids x2.
TEST_F(ScenarioHooks, NewSolutionIsMovedToTheScenariosItFits) {
  MipWork *w = cover();
  double z = 0;
  std::vector<double> x = optimum(1, &z);  // (0 1 1 0 0 1), 16
  ASSERT_EQ(z, 16.0);
  ASSERT_EQ(tvk::transferscensol(w, nullptr, x.data(), 0, &counter, z), 0);
  EXPECT_EQ(tvk::getscenarioobj(w, 0), 16.0);
  EXPECT_EQ(tvk::getscenarioobj(w, 2), 16.0);
  EXPECT_EQ(tvk::getscenarioobj(w, 3), 1e100);
  // The moved point of scenario 2 is x with the indicators swapped.
  const tvk::SolutionPool *P = w->solpool;
  ASSERT_NE(P->scen[2].sol, nullptr);
  const double *y = nullptr;
  double *tofree = nullptr;
  ASSERT_EQ(tvk::densesol(E(w), &P->scen[2], &y, &tofree, w->model->pdata->numvars), 0);
  ASSERT_NE(y, nullptr);
  for (int j = 0; j < N; j++) EXPECT_EQ(y[j], x[static_cast<size_t>(j)]);
  EXPECT_EQ(y[N + 1], 0.0);
  EXPECT_EQ(y[N + 2], 1.0);
  tvk::envfree(E(w), tofree);
  EXPECT_NE(P->scen[2].sol->source & tvk::SCEN_TRANSFERRED, 0);
  // A scenario whose cutoff the point cannot beat is not tried.
  MipWork *w2 = cover();
  giveoptimum(w2, 0);  // 7 < 16
  ASSERT_EQ(tvk::transferscensol(w2, nullptr, x.data(), 0, &counter, z), 0);
  EXPECT_EQ(tvk::getscenarioobj(w2, 0), 7.0);
  EXPECT_EQ(tvk::getscenarioobj(w2, 2), 16.0);
}

// Turning the source scenario's indicator off must not break the rows
// that only it touches: a point of a scenario that lowers a right-hand
// side does not fit the base scenario.
TEST_F(ScenarioHooks, MovedSolutionKeepsTheRowsOfItsOwnIndicator) {
  scen = {{}, {{'r', 2, 1.0}}};
  TVKmodel *h = handscenariomodel(env, base, scen);
  owned.push_back(h);
  MipWork *w = scenrecord(h);
  double z = 0;
  std::vector<double> x = optimum(1, &z);
  double act = x[1] + x[4] + x[5];
  ASSERT_EQ(act, 1.0);  // feasible for scenario 1 only
  ASSERT_EQ(tvk::transferscensol(w, nullptr, x.data(), 0, &counter, z), 0);
  EXPECT_EQ(tvk::getscenarioobj(w, 0), 1e100);
}

// Fitting a start: the scenario's indicator 1, the others 0, and each
// column tied to the indicator by a row of two entries moved to what the
// row allows (x2 <= 0 and x5 >= 1 for scenario 3); other columns stay.
TEST_F(ScenarioHooks, StartIsFittedThroughTheTwoEntryRows) {
  MipWork *w = cover();
  std::vector<double> x = {0, 1, 1, 0, 1, 0, 1, 0, 0, 0};
  tvk::fitstarttoscen(w->model, x.data(), 3);
  std::vector<double> want = {0, 1, 0, 0, 1, 1, 0, 0, 0, 1};
  EXPECT_EQ(x, want);
  x = {0, 1, 1, 0, 1, 0, 1, 0, 0, 0};
  tvk::fitstarttoscen(w->model, x.data(), 1);
  want = {0, 1, 1, 0, 0, 0, 0, 1, 0, 0};
  EXPECT_EQ(x, want);
}

// Scenario numbers through a child record whose presolve removed column 0
// and the indicator of scenario 1.
TEST_F(ScenarioHooks, ScenarioNumbersFollowTheIndicatorsThroughPresolve) {
  MipWork *T = cover();
  TVKmodel *h2 = handscenariomodel(env, base, scen);
  owned.push_back(h2);
  TVKmodel *p = TVKcopymodel(h2);
  owned.push_back(p);
  int del[] = {0, N + 1};
  ASSERT_EQ(TVKdelvars(p, 2, del), 0);
  ASSERT_EQ(TVKupdatemodel(p), 0);
  M(p)->pdata->markbeg = N - 1;
  M(p)->pdata->marklen = 3;
  MipWork *C = tvk::envzalloc<MipWork>(E(T), 1);
  ASSERT_NE(C, nullptr);
  C->model = M(p);
  C->parent = T;
  C->top = T;
  auto *rec = tvk::envzalloc<tvk::PresolveRec>(E(T), 1);
  ASSERT_NE(rec, nullptr);
  int32_t colmap[] = {-1, 0, 1, 2, 3, 4, 5, -1, 6, 7};
  rec->origcols = rec->mapcols = 10;
  rec->precols = 8;
  rec->colmap = colmap;
  C->presolve = rec;
  int out = -2;
  for (auto [s, want] : {std::pair{0, 0}, {1, 2}, {2, 3}}) {
    ASSERT_EQ(tvk::uncrushscenindex(C, s, &out), 0);
    EXPECT_EQ(out, want) << s;
  }
  for (auto [s, want] : {std::pair{0, 0}, {1, -1}, {2, 1}, {3, 2}}) {
    ASSERT_EQ(tvk::mapscenarioindex(C, s, &out), 0);
    EXPECT_EQ(out, want) << s;
  }
  tvk::envfree(tvk::mipenv(C), rec->invcolmap);
  tvk::envfree(E(T), rec);
  tvk::envfree(E(T), C);
}

// Single-scenario sub-models run only with more than one scenario open
// after the root and TORV_PAR_SINGLESCENARIO not 0; a scenario whose
// sub-model ended three times without closing it is not assigned again.
TEST_F(ScenarioHooks, SubModelsAreAssignedOnlyWhereTheyMayRun) {
  struct Case {
    double param;
    int open;
    int runs1;
    int assigned;  // scenario of slot 0, -1 none
  } cases[] = {
      {-1, 4, 0, 0},
      {0, 4, 0, -1},
      {-1, 1, 0, -1},
      {0.5, 4, 0, 0},
  };
  for (const Case &c : cases) {
    MipWork *w = cover();
    E(w)->TORV_PAR_SINGLESCENARIO = c.param;
    w->scensearch->openafterroot = c.open;
    ASSERT_EQ(tvk::assignscensubmips(w, &counter), 0);
    EXPECT_EQ(tvk::slotscenario(w, 0), c.assigned) << c.param << " " << c.open;
    EXPECT_EQ(w->scensearch->slots[0].model != nullptr, c.assigned >= 0);
    if (c.param == 0) {
      EXPECT_EQ(w->scensearch->share, 0.0);
    } else if (c.param > 0) {
      EXPECT_EQ(w->scensearch->share, c.param);
    }
    if (c.assigned < 0) continue;
    // The copy is an ordinary MIP with the scenario's indicator fixed.
    const tvk::ProblemData *sp = w->scensearch->slots[0].model->pdata;
    EXPECT_EQ(sp->marklen, 0);
    EXPECT_EQ(sp->lb[N + c.assigned], 1.0);
  }
  // One slot per thread, in round-robin order, skipping scenario 0.
  ASSERT_EQ(TVKsetintparam(env, "Threads", 2), 0);
  MipWork *w = cover();
  w->scensearch->openafterroot = 4;
  w->scensearch->runs[0] = 3;
  w->scensearch->runs[1] = 2;
  ASSERT_EQ(tvk::assignscensubmips(w, &counter), 0);
  EXPECT_EQ(tvk::slotscenario(w, 0), 1);
  EXPECT_EQ(tvk::slotscenario(w, 1), 2);
}

// One sub-model run with enough work: it solves its scenario, the
// solution reaches the pool in collection, the sub-model's bound closes the
// scenario's gap, and the scenario is counted as closed by sub-models.
TEST_F(ScenarioHooks, SubModelRunSolvesAndClosesItsScenario) {
  ASSERT_EQ(TVKsetintparam(env, "Threads", 1), 0);
  MipWork *w = cover();
  w->scensearch->openafterroot = 4;
  E(w)->TORV_PAR_SINGLESCENARIO = 0.9;
  ASSERT_EQ(tvk::assignscensubmips(w, &counter), 0);
  ASSERT_EQ(tvk::slotscenario(w, 0), 0);
  // The search has done 1e9 work units of its own; the share allows 9e8.
  tvk::worktimeradd(&w->meters[0], 0.0, 1e9);
  tvk::summipwork(w);
  ASSERT_EQ(tvk::runscensubmip(E(w), w, nullptr, nullptr, 0, w->meters, &counter), 0);
  ASSERT_NE(w->scensearch->slots[0].saved, nullptr);
  double z = 0;
  optimum(0, &z);
  EXPECT_EQ(w->scensearch->slots[0].savedobj, z);
  EXPECT_GT(tvk::getmipwork(w, tvk::METER_SCENSUBMIP), 0.0);
  ASSERT_EQ(tvk::collectscensubmips(w, &counter), 0);
  EXPECT_EQ(w->scensearch->slots[0].saved, nullptr);
  EXPECT_EQ(tvk::getscenarioobj(w, 0), z);
  EXPECT_EQ(w->stats[tvk::STAT_SCENCLOSED], 1.0);
  EXPECT_EQ(tvk::slotscenario(w, 0), -1);  // released
  EXPECT_EQ(w->scensearch->runs[0], 1);
  capture(w);
  int count = 0;
  ASSERT_EQ(tvk::checkscensolved(w, &count, &counter), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(log, "Scenario 0 has been solved. 3/4 scenarios left.\n");
  // The next scenario goes to the kept sub-model; once the sub-models have
  // used their share of the work, it does not run.
  ASSERT_EQ(tvk::assignscensubmips(w, &counter), 0);
  EXPECT_EQ(tvk::slotscenario(w, 0), 1);
  // 0.9 (1e9 + 9e9) - 9e9 is below the run minimum of 1e8.
  tvk::worktimeradd(&w->meters[tvk::METER_SCENSUBMIP], 0.0, 9e9);
  tvk::summipwork(w);
  ASSERT_EQ(tvk::runscensubmip(E(w), w, nullptr, nullptr, 0, w->meters, &counter), 0);
  int st = 0;
  ASSERT_EQ(TVKgetintattr(reinterpret_cast<TVKmodel *>(w->scensearch->slots[0].model), "Status", &st), 0);
  EXPECT_EQ(st, TVK_LOADED);
  EXPECT_EQ(w->scensearch->slots[0].saved, nullptr);
}

// The saved solutions of a scenario model keep, per scenario, the best
// solution whose indicator is set, whether or not it stays among the
// PoolSolutions best of the store.
TEST_F(ScenarioHooks, SavedSolutionsKeepTheBestOfEachScenario) {
  TVKmodel *h = handscenariomodel(env, base, scen);
  owned.push_back(h);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "PoolSolutions", 1), 0);
  tvk::Model *m = M(h);
  ASSERT_EQ(tvk::newmipresult(m), 0);
  ASSERT_EQ(tvk::initsavedsols(m), 0);
  struct Point {
    int s;
    std::vector<double> x;  // a point of scenario s
  } points[] = {
      {2, {1, 1, 0, 0, 1, 1}},  // 17
      {2, {1, 1, 0, 0, 1, 0}},  // 10
      {0, {0, 1, 0, 0, 1, 0}},  // 7: the best of all
      {2, {1, 0, 1, 0, 1, 1}},  // 16, worse than the kept 10
      {3, {1, 0, 0, 0, 1, 1}},  // 12
  };
  for (Point &p : points) {
    p.x.resize(N + 4, 0.0);
    p.x[static_cast<size_t>(N + p.s)] = 1.0;
    ASSERT_EQ(tvk::addsavedsol(m, p.x.data(), nullptr), 0);
  }
  const tvk::SavedSols &sv = m->mipresult->saved;
  ASSERT_EQ(sv.numscen, 4);
  EXPECT_EQ(sv.count, 1);
  EXPECT_EQ(sv.scenobjvals[0], 7.0);
  EXPECT_EQ(sv.scenobjvals[1], 1e100);
  EXPECT_EQ(sv.scensols[1], nullptr);
  EXPECT_EQ(sv.scenobjvals[2], 10.0);
  EXPECT_EQ(sv.scenobjvals[3], 12.0);
  ASSERT_NE(sv.scensols[2], nullptr);
  EXPECT_EQ(std::vector<double>(sv.scensols[2], sv.scensols[2] + N + 4), points[1].x);
}

// The starts of a sub-model: the scenario's incumbent and the first user
// MIP start fitted to the scenario, the one of smaller objective first.
TEST_F(ScenarioHooks, SubModelStartsAreTheBestKnownPointsOfTheScenario) {
  TVKmodel *h = handscenariomodel(env, base, scen);
  owned.push_back(h);
  std::vector<double> user = optimum(0);  // 7, a point of scenario 0
  ASSERT_EQ(TVKsetdblattrarray(h, "Start", 0, N + 4, user.data()), 0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  MipWork *w = scenrecord(h);
  giveoptimum(w, 2);  // 10
  TVKmodel *sub = owned.emplace_back(TVKcopymodel(h));
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(tvk::setscenstarts(w, M(sub), 2, &counter), 0);
  int count = 0;
  ASSERT_EQ(TVKgetintattr(sub, "NumStart", &count), 0);
  ASSERT_EQ(count, 2);
  std::vector<double> fitted = user;
  fitted[N + 0] = 0.0;
  fitted[N + 2] = 1.0;
  std::vector<double> starts[2] = {std::vector<double>(N + 4), std::vector<double>(N + 4)};
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(TVKsetintparam(TVKgetenv(sub), "StartNumber", i), 0);
    ASSERT_EQ(TVKgetdblattrarray(sub, "Start", 0, N + 4, starts[i].data()), 0);
  }
  EXPECT_EQ(starts[0], fitted);       // 7 before
  EXPECT_EQ(starts[1], optimum(2));  // 10
  // Without the user start, the incumbent alone; for a scenario without
  // one, the search's best solution fitted to it.
  MipWork *w2 = cover();
  giveoptimum(w2, 2);
  TVKmodel *sub2 = owned.emplace_back(TVKcopymodel(h));
  ASSERT_NE(sub2, nullptr);
  ASSERT_EQ(tvk::setscenstarts(w2, M(sub2), 3, &counter), 0);
  ASSERT_EQ(TVKgetintattr(sub2, "NumStart", &count), 0);
  ASSERT_EQ(count, 1);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(sub2), "StartNumber", 0), 0);
  ASSERT_EQ(TVKgetdblattrarray(sub2, "Start", 0, N + 4, starts[0].data()), 0);
  std::vector<double> best = optimum(2);
  tvk::fitstarttoscen(w2->model, best.data(), 3);
  EXPECT_EQ(starts[0], best);
  EXPECT_EQ(best[2], 0.0);  // scenario 3 forbids x2, forces x5
  EXPECT_EQ(best[5], 1.0);
}

std::string scpfile() {
  for (const char *rel : {"/mip", "/../../../shared/data/mip"}) {
    // The second form serves a build in a worktree beside the main one.
    auto p = std::filesystem::path(std::string(TVK_SHARED_DATA) + rel + "/scp_e40_s60_sd137_sparse.mps.gz")
                 .lexically_normal();
    if (std::filesystem::exists(p)) return p.string();
  }
  return "";
}

// Search helpers over one scenario at a time, on the public set cover with
// scenarios {base, ub x_8 = 0, rhs COVER_0 = 2, ub x_20 = ub x_22 = 0} of
// optima 117, 128, 127 and 141: two helpers share the open scenarios, and
// what each solve proves and finds is its own scenario's (bounds raised
// but never above the scenario's optimum, points of that scenario no
// better than it). The closed scenario 3 is not visited.
TEST_F(ScenarioHooks, ScenarioHelpersWorkOnOneScenarioAtATime) {
  std::string path = scpfile();
  if (path.empty()) GTEST_SKIP() << "public instances not found";
  const double OPT[4] = {117, 128, 127, 141};
  TVKmodel *h = nullptr;
  ASSERT_EQ(TVKreadmodel(env, path.c_str(), &h), 0);
  owned.push_back(h);
  int x8 = -1, x20 = -1, x22 = -1, c0 = -1;
  ASSERT_EQ(TVKgetvarbyname(h, "x_8", &x8), 0);
  ASSERT_EQ(TVKgetvarbyname(h, "x_20", &x20), 0);
  ASSERT_EQ(TVKgetvarbyname(h, "x_22", &x22), 0);
  ASSERT_EQ(TVKgetconstrbyname(h, "COVER_0", &c0), 0);
  ASSERT_EQ(TVKsetintattr(h, "NumScenarios", 4), 0);
  TVKenv *e = TVKgetenv(h);
  auto set = [&](int s, const char *attr, int at, double v) {
    ASSERT_EQ(TVKsetintparam(e, "ScenarioNumber", s), 0);
    ASSERT_EQ(TVKsetdblattrelement(h, attr, at, v), 0);
  };
  set(1, "ScenNUB", x8, 0.0);
  set(2, "ScenNRHS", c0, 2.0);
  set(3, "ScenNUB", x20, 0.0);
  set(3, "ScenNUB", x22, 0.0);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  tvk::Model *sm = nullptr;
  ASSERT_EQ(tvk::buildscenariomodel(M(h), &M(h)->scenariomodel, nullptr), 0);
  sm = M(h)->scenariomodel;
  ASSERT_NE(sm, nullptr);
  MipWork *w = scenrecord(reinterpret_cast<TVKmodel *>(sm));
  ASSERT_NE(w, nullptr);
  int first = tvk::scenindicatorfirst(w->model->pdata);
  ASSERT_EQ(tvk::scenindicatorcount(w->model->pdata), 4);
  ASSERT_EQ(tvk::addglobalbdchg(w, first + 3, '<', &counter, 0.0), 0);
  ASSERT_EQ(tvk::flushglobalbdchgs(w, &counter), 0);
  double trivial = tvk::getscenariobound(w, 3, 0);
  ASSERT_EQ(tvk::startsearchhelpers(w, 9, 2, &counter), 0);
  ASSERT_EQ(w->searchhelpers.load(), 2);
  // A mark beyond any work they can do: the exchange waits for both to end
  // and takes everything they published.
  counter.work = 1e18;
  ASSERT_EQ(tvk::syncsearchhelpers(w, &counter), 0);
  EXPECT_EQ(w->shelpers[0], nullptr);
  EXPECT_EQ(w->shelpers[1], nullptr);
  int raised = 0;
  for (int s = 0; s < 3; s++) {
    double b = tvk::getscenariobound(w, s, 0);
    EXPECT_LE(b, OPT[s] + 1e-6) << s;
    raised += b > trivial;
    // The points the helpers found went to the search; each scenario's
    // best is one of its own points, so no better than its optimum.
    double z = tvk::getscenarioobj(w, s);
    EXPECT_LT(z, 1e100) << s;
    EXPECT_GE(z, OPT[s] - 1e-6) << s;
  }
  EXPECT_GT(raised, 0);
  EXPECT_EQ(tvk::getscenariobound(w, 3, 0), trivial);
  EXPECT_EQ(tvk::getscenarioobj(w, 3), 1e100);
}

}  // namespace
