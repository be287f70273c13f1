// The NLP heuristic: when it runs (its budget from the run statistics,
// the models it applies to and the switch-off of the others), the
// reference point it starts from, the fixings it hands to the rounding
// core (rounded discrete columns, SOS members settled), the bookkeeping of
// its runs, and the scheduler's root call on a model with a product of
// continuous columns. (The search itself refuses such models as yet.)
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../mip/mipfixture.h"
#include "heuristics/heurstats.h"
#include "heuristics/nlpheur.h"
#include "heuristics/schedule.h"
#include "lp/lpopt.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "model/qconstr.h"
#include "node/node.h"
#include "runtime/vtime.h"

namespace {

struct Product {
  int a, b;
  char sense;
  double coef, rhs;
};

struct NlpHeur : RelaxTest {
  tvk::MipWork *w = nullptr;
  tvk::NodeHandle *root = nullptr;
  std::vector<double> stats = std::vector<double>(300, 0.0);

  // Queues product rows coef * x_a * x_b (sense) rhs on h.
  void products(TVKmodel *h, const std::vector<Product> &rows) {
    for (const Product &p : rows)
      ASSERT_EQ(tvk::addconstrinternal(M(h)->env, M(h), 0, nullptr, nullptr, p.a, p.b, p.sense, p.coef, p.rhs,
                                       nullptr, 0),
                0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
  }
  // The record over h with a root node; x, when given, is the root's
  // relaxation solution.
  void open(TVKmodel *h, const std::vector<double> &x = {}) {
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::mipworksets(w, 0, &counter), 0);
    root = rootof(w);
    ASSERT_NE(root, nullptr);
    nodes.push_back(root);
    if (x.empty()) return;
    ASSERT_EQ(tvk::newnodelpresult(root), 0);
    tvk::NodeLpResult *r = root->data->lpresult;
    r->x = tvk::envalloc<double>(E(w), x.size() + 1);
    ASSERT_NE(r->x, nullptr);
    std::copy(x.begin(), x.end(), r->x);
  }
  int ncols() const { return w->model->pdata->numvars; }
};

TEST(NlpBudget, GrowsWithTroubledRunsAndEndsAfterManyFailures) {
  const double W = 5e8;
  struct Case {
    const char *name;
    double runs, clean;
    int code;
    double want;
  } cases[] = {
      {"first run", 0, 0, tvk::HEUR_NLP1, 1e100},
      {"first run, deep node variant", 0, 0, tvk::HEUR_NLP4, 5e98 + 1e9},
      {"all clean", 10, 10, tvk::HEUR_NLP2, 1.5e9},
      {"three troubled", 10, 7, tvk::HEUR_NLP3, 4.5e9},
      {"three troubled, deep node variant", 10, 7, tvk::HEUR_NLP4, 0.05 * 4.5e9 + 1e9},
      {"500 runs never clean still run", 500, 0, tvk::HEUR_NLP3, 7.5e11},
      {"600 runs, 12 clean (2%)", 600, 12, tvk::HEUR_NLP2, 588 * 1.5e9},
      {"600 runs, 11 clean", 600, 11, tvk::HEUR_NLP2, -1},
      {"switched off", 2e9, 0, tvk::HEUR_NLP1, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> stats(300, 0.0);
    stats[tvk::STAT_NLPRUNS] = c.runs;
    stats[tvk::STAT_NLPCLEAN] = c.clean;
    EXPECT_DOUBLE_EQ(tvk::nlpheurbudget(stats.data(), c.code, W), c.want);
  }
}

// Models over x0, x1 (continuous or not by the case) and a binary x2.
TEST_F(NlpHeur, RunsOnlyWithAProductOfContinuousColumns) {
  struct Case {
    const char *name;
    const char *types;
    std::vector<Product> rows;
    int applies;
  } cases[] = {
      {"continuous product", "CCB", {{0, 1, '<', 1.0, 4.0}}, 1},
      {"product with an integer factor", "CIB", {{0, 1, '<', 1.0, 4.0}}, 0},
      {"one continuous product among others", "CCB", {{1, 2, '<', 1.0, 4.0}, {0, 1, '>', 1.0, 1.0}}, 1},
      {"no product", "CCB", {}, 0},
      {"a product row with a zero coefficient", "CCB", {{0, 1, '<', 0.0, 4.0}}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TVKmodel *h = load(1, 3, {1, 1, 1}, "<", {6}, {-1, -1, -1}, {0, 0, 0}, {4, 4, 1}, c.types);
    products(h, c.rows);
    open(h, {1.5, 1.5, 0.5});
    EXPECT_EQ(tvk::nlpheurapplies(w), c.applies);
    if (c.applies) continue;
    // A model it does not apply to switches it off for the search, at once
    // and without a reference point or a fixing.
    std::vector<double> st(300, 0.0);
    double obj = 0;
    const double before = counter.work;
    EXPECT_EQ(tvk::runnlpheur(tvk::HEUR_NLP1, root, nullptr, nullptr, st.data(), &obj, &counter), 0);
    EXPECT_EQ(obj, 1e100);
    EXPECT_EQ(st[tvk::STAT_NLPRUNS], 2e9);
    EXPECT_EQ(st[tvk::STAT_NLPSKIPPED], 0);
    EXPECT_EQ(counter.work, before);
    EXPECT_EQ(tvk::nlpheurbudget(st.data(), tvk::HEUR_NLP3, 0), -1);
  }
}

TEST_F(NlpHeur, ReferencePointTakesTheRelaxationElseTheBoundNearestZero) {
  // x0 in [2, 5], x1 integer in [-3, 4], x2 in [-6, -1].
  TVKmodel *h = load(1, 3, {1, 1, 1}, "<", {10}, {1, 1, 1}, {2, -3, -6}, {5, 4, -1}, "CIC");
  open(h);
  std::vector<double> x(3, 9.0);
  int fromlp = -1, found = -1;
  const double before = counter.work;
  ASSERT_EQ(tvk::nlpreference(root, nullptr, x.data(), &fromlp, &found, &counter), 0);
  EXPECT_EQ(x, (std::vector<double>{2, 0, -1}));
  EXPECT_EQ(fromlp, 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(counter.work - before, 9.0);

  // A start point for nonlinear models fills its defined entries.
  std::vector<double> start{1e101, 3.0, 1e101};
  w->nlstart = start.data();
  ASSERT_EQ(tvk::nlpreference(root, nullptr, x.data(), &fromlp, &found, &counter), 0);
  w->nlstart = nullptr;
  EXPECT_EQ(x, (std::vector<double>{2, 3, -1}));

  // The node's relaxation solution comes first.
  ASSERT_EQ(tvk::newnodelpresult(root), 0);
  root->data->lpresult->x = tvk::envalloc<double>(E(w), 4);
  ASSERT_NE(root->data->lpresult->x, nullptr);
  const double lpx[] = {4.5, 1.25, -2};
  std::copy(lpx, lpx + 3, root->data->lpresult->x);
  ASSERT_EQ(tvk::nlpreference(root, nullptr, x.data(), &fromlp, &found, &counter), 0);
  EXPECT_EQ(x, (std::vector<double>(lpx, lpx + 3)));
}

// min -x0 - x1 with x0 - x1 <= 1, x1 - x0 <= 2 and both unbounded above:
// the relaxation is unbounded. With a function constraint the model is no
// pure QCP and the point comes from a copy without objective, which holds
// the rows and bounds; a model with products alone keeps the relaxation's.
TEST_F(NlpHeur, UnboundedRelaxationOfANonQcpTakesTheObjectiveFreeCopy) {
  for (bool function : {true, false}) {
    SCOPED_TRACE(function);
    TVKmodel *h = load(2, 4, {1, -1, 0, 0, -1, 1, 0, 0}, "<<", {1, 2}, {-1, -1, 0, 0}, {0, 3, 0, -1},
                       {1e30, 1e30, 1, 1}, "CCBC");
    products(h, {{0, 1, '>', 1.0, 1.0}});
    if (function) {
      ASSERT_EQ(TVKaddgenconstrSin(h, "s", 2, 3, "FuncNonlinear=1"), 0);
      ASSERT_EQ(TVKupdatemodel(h), 0);
    }
    const std::vector<double> rel{7, 7, 0.5, 0.5};
    open(h, rel);
    tvk::MipRelax *relax = relaxof(w);
    ASSERT_NE(relax, nullptr);
    tvk::Model *lp = relax->lpmodel;
    ASSERT_EQ(TVKsetintparam(TVKgetenv(reinterpret_cast<TVKmodel *>(lp)), "Presolve", 0), 0);
    ASSERT_EQ(tvk::optimizelp(lp, &counter), 0);
    ASSERT_EQ(lp->status, TVK_UNBOUNDED);
    std::vector<double> x(4, 9.0);
    int fromlp = -1, found = -1;
    ASSERT_EQ(tvk::nlpreference(root, relax, x.data(), &fromlp, &found, &counter), 0);
    ASSERT_EQ(found, 1);
    EXPECT_EQ(fromlp, function ? 1 : 0);
    if (!function) {
      EXPECT_EQ(x, rel);
      continue;
    }
    EXPECT_GE(x[0], -1e-9);
    EXPECT_GE(x[1], 3 - 1e-9);
    EXPECT_LE(x[0] - x[1], 1 + 1e-9);
    EXPECT_LE(x[1] - x[0], 2 + 1e-9);
    for (int j : {2, 3}) {
      EXPECT_GE(x[static_cast<size_t>(j)], -1 - 1e-9);
      EXPECT_LE(x[static_cast<size_t>(j)], 1 + 1e-9);
    }
  }
}

// An integer x0 in [0, 10] at 3.6, then SOS members x1.. over the case's
// bounds at the case's reference values, and a product x0 * x1 that makes
// the model nonlinear.
TEST_F(NlpHeur, FixesRoundedDiscreteColumnsAndAllButTheKeptSosMembers) {
  struct Case {
    const char *name;
    int type;
    std::vector<double> ref, lb, ub;
    std::set<int> zeroed;  // members listed with target 0
  } cases[] = {
      {"type 1: the largest stays", 1, {0.2, 0.7, 0.1}, {0, 0, 0}, {1, 1, 1}, {0, 2}},
      {"type 1: ties keep the first", 1, {0.5, 0.5, 0.1}, {0, 0, 0}, {1, 1, 1}, {1, 2}},
      {"type 2: the heaviest adjacent pair", 2, {0.3, 0.1, 0.5, 0.4}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 1}},
      {"type 2: first pair on ties", 2, {0.4, 0.1, 0.3, 0.2}, {0, 0, 0, 0}, {1, 1, 1, 1}, {2, 3}},
      {"a member that cannot be 0 is left", 1, {0.2, 0.7, 0.1}, {0.5, 0, 0}, {1, 1, 1}, {2}},
      {"a member fixed at 0 weighs nothing", 1, {0.9, 0.2, 0.1}, {0, 0, 0}, {0, 1, 1}, {2}},
      {"a satisfied set is left", 1, {0.4, 0.6, 0}, {0, 0, 0}, {0, 1, 0}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const int k = static_cast<int>(c.ref.size()), n = k + 1;
    std::vector<double> lb{0}, ub{10}, a(static_cast<size_t>(n), 1.0);
    lb.insert(lb.end(), c.lb.begin(), c.lb.end());
    ub.insert(ub.end(), c.ub.begin(), c.ub.end());
    std::string types(static_cast<size_t>(n), 'C');
    types[0] = 'I';
    TVKmodel *h = load(1, n, a, "<", {20}, {}, lb, ub, types.c_str());
    std::vector<int> members, beg{0}, type{c.type};
    std::vector<double> weights;
    for (int i = 0; i < k; i++) members.push_back(i + 1), weights.push_back(i + 1);
    ASSERT_EQ(TVKaddsos(h, 1, k, type.data(), beg.data(), members.data(), weights.data()), 0);
    products(h, {{0, 1, '<', 1.0, 30.0}});
    open(h);
    std::vector<double> x{3.6};
    x.insert(x.end(), c.ref.begin(), c.ref.end());
    std::vector<double> l = lb, u = ub, targets(static_cast<size_t>(n), -7);
    std::vector<int32_t> cols(static_cast<size_t>(n), -1);
    int len = -1;
    const double before = counter.work;
    ASSERT_EQ(tvk::nlpfixlist(w, x.data(), l.data(), u.data(), cols.data(), targets.data(), &len, &counter), 0);
    ASSERT_EQ(len, 1 + static_cast<int>(c.zeroed.size()));
    EXPECT_EQ(cols[0], 0);
    EXPECT_EQ(targets[0], 4);
    EXPECT_EQ(l[0], 4);
    EXPECT_EQ(u[0], 4);
    std::set<int> zeroed;
    for (int i = 1; i < len; i++) {
      EXPECT_EQ(targets[static_cast<size_t>(i)], 0);
      int j = cols[static_cast<size_t>(i)];
      EXPECT_EQ(l[static_cast<size_t>(j)], 0);
      EXPECT_EQ(u[static_cast<size_t>(j)], 0);
      zeroed.insert(j - 1);
    }
    EXPECT_EQ(zeroed, c.zeroed);
    // Members not listed keep their bounds.
    for (int i = 0; i < k; i++)
      if (!c.zeroed.count(i)) {
        EXPECT_EQ(l[static_cast<size_t>(i + 1)], c.lb[static_cast<size_t>(i)]);
        EXPECT_EQ(u[static_cast<size_t>(i + 1)], c.ub[static_cast<size_t>(i)]);
      }
    // 2 per column, and for an unsatisfied set 3 per member and 4 per fixing.
    const bool settled = c.zeroed.empty();
    EXPECT_EQ(counter.work - before, 2.0 * n + (settled ? 0 : 3.0 * k + 4.0 * static_cast<double>(c.zeroed.size())));
  }
}

TEST(NlpRuns, CountsEachOutcomeAndSlowsTroubledOnes) {
  struct Case {
    const char *name;
    int counted, status;
    double obj;
    double runs, clean, found, skipped, factor;
  } cases[] = {
      {"solved with a point", 1, 2, 5.0, 1, 1, 1, 0, 1.1},
      {"solved, nothing better", 1, 2, 1e100, 1, 1, 0, 0, 1.1},
      {"iteration limit", 1, 7, 1e100, 1, 0, 0, 0, 1.32},
      {"time limit with a point", 1, 9, 3.0, 1, 0, 1, 0, 1.32},
      {"numeric trouble", 1, 12, 1e100, 1, 0, 0, 0, 1.32},
      {"work limit", 1, 16, 1e100, 1, 0, 0, 0, 1.32},
      {"locally infeasible", 1, 19, 1e100, 1, 1, 0, 0, 1.32},
      {"not counted, nothing ran", 0, 0, 1e100, 0, 0, 0, 1, 1.1},
      {"not counted, fixings infeasible", 0, 3, 1e100, 0, 0, 0, 1, 1.32},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> stats(300, 0.0);
    tvk::WorkerContext worker{};
    worker.nlpfactor = 1.1;
    tvk::countnlprun(stats.data(), &worker, c.counted, c.status, c.obj);
    EXPECT_EQ(stats[tvk::STAT_NLPRUNS], c.runs);
    EXPECT_EQ(stats[tvk::STAT_NLPCLEAN], c.clean);
    EXPECT_EQ(stats[tvk::STAT_NLPFOUND], c.found);
    EXPECT_EQ(stats[tvk::STAT_NLPSKIPPED], c.skipped);
    EXPECT_DOUBLE_EQ(worker.nlpfactor, c.factor);
    tvk::countnlprun(stats.data(), nullptr, c.counted, c.status, c.obj);  // no worker: statistics only
    EXPECT_EQ(stats[tvk::STAT_NLPRUNS], 2 * c.runs);
  }
  std::vector<double> stats(300, 0.0);
  tvk::WorkerContext worker{};
  worker.nlpfactor = 9e5;
  tvk::countnlprun(stats.data(), &worker, 1, 9, 1e100);
  EXPECT_EQ(worker.nlpfactor, 1e6);
}

// A run at a root with a relaxation point on a model it applies to ends
// without an error, also in the environment's error record (the sub-solve
// that completes the point may be one this build refuses), records exactly
// one run, and a point it reports is a solution of the model.
TEST_F(NlpHeur, ARunEndsCleanlyAndRecordsOneRun) {
  // min -x0 - 2 x1 + 1.5 x2 with x0 <= 3 x2, x1 <= 1 + x2, x0 x1 <= 2.
  TVKmodel *h = load(2, 3, {1, 0, -3, 0, 1, -1}, "<<", {0, 1}, {-1, -2, 1.5}, {0, 0, 0}, {3, 2, 1}, "CCB");
  products(h, {{0, 1, '<', 1.0, 2.0}});
  open(h, {1.4, 1.43, 0.6});
  for (int code : {tvk::HEUR_NLP1, tvk::HEUR_NLP4}) {
    SCOPED_TRACE(code);
    std::vector<double> st(300, 0.0);
    double obj = 0;
    EXPECT_EQ(tvk::runnlpheur(code, root, nullptr, nullptr, st.data(), &obj, &counter), 0);
    EXPECT_EQ(st[tvk::STAT_NLPRUNS] + st[tvk::STAT_NLPSKIPPED], 1);
    EXPECT_EQ(TVKgeterrormsg(TVKgetenv(reinterpret_cast<TVKmodel *>(w->model))), std::string());
    if (obj < 1e100) {
      const double *x = tvk::getincumbentx(w);
      ASSERT_NE(x, nullptr);
      EXPECT_LE(x[0] * x[1], 2 + 1e-6);
      EXPECT_NEAR(obj, -x[0] - 2 * x[1] + 1.5 * x[2], 1e-6);
    }
  }
}

// With an incumbent and function constraints, the rounding core refuses
// the fixings (10024, a check this build lacks): the run ends with 0 and
// nothing found, counts as skipped, and the error record stays clear. The
// product x0 x1 and the function constraint are laid over the record's
// data after the incumbent is in (the record cannot take either with a
// solution yet).
TEST_F(NlpHeur, AnUnsupportedCompletionEndsTheRunQuietly) {
  TVKmodel *h = load(2, 3, {1, 0, -3, 0, 1, -1}, "<<", {0, 1}, {-1, -2, 1.5}, {0, 0, 0}, {3, 2, 1}, "CCB");
  open(h, {1.4, 1.43, 0.6});
  const double inc[] = {0, 1, 0};
  int out = 0;
  ASSERT_EQ(tvk::addmipsol(w, nullptr, inc, 0, 5, 1, &out, nullptr), 0);
  ASSERT_NE(tvk::getincumbentx(w), nullptr);
  tvk::ProblemData *pd = w->model->pdata;
  int32_t v1[] = {0}, v2[] = {1};
  double coef[] = {1};
  tvk::NlConstr *records[1] = {nullptr};
  struct Lay {
    tvk::ProblemData *pd, saved;
    ~Lay() {
      pd->numbilinear = saved.numbilinear, pd->bilinvar1 = saved.bilinvar1, pd->bilinvar2 = saved.bilinvar2;
      pd->bilincoef = saved.bilincoef, pd->numnlconstrs = saved.numnlconstrs, pd->nlconstrs = saved.nlconstrs;
    }
  } lay{pd, *pd};
  pd->numbilinear = 1, pd->bilinvar1 = v1, pd->bilinvar2 = v2, pd->bilincoef = coef;
  pd->numnlconstrs = 1, pd->nlconstrs = records;
  tvk::WorkerContext worker{};
  worker.nlpfactor = 1.1;
  double obj = 0;
  EXPECT_EQ(tvk::runnlpheur(tvk::HEUR_NLP2, root, &worker, nullptr, stats.data(), &obj, &counter), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(stats[tvk::STAT_NLPRUNS], 0);
  EXPECT_EQ(stats[tvk::STAT_NLPSKIPPED], 1);
  EXPECT_EQ(worker.nlpfactor, 1.1);
  EXPECT_EQ(TVKgeterrormsg(TVKgetenv(reinterpret_cast<TVKmodel *>(w->model))), std::string());
  EXPECT_EQ(tvk::getincumbentobj(w), -2);
}

// The scheduler's first call at the root of that model runs the first-use
// variant with the default settings, and the search goes on without an
// error; NLPHeur 0 keeps it from running.
TEST_F(NlpHeur, SchedulerRunsTheFirstUseVariantAtTheRoot) {
  for (int setting : {-1, 0}) {
    SCOPED_TRACE(setting);
    TVKmodel *h = load(2, 3, {1, 0, -3, 0, 1, -1}, "<<", {0, 1}, {-1, -2, 1.5}, {0, 0, 0}, {3, 2, 1}, "CCB");
    products(h, {{0, 1, '<', 1.0, 2.0}});
    open(h, {1.4, 1.43, 0.6});
    root->data->status = tvk::NODE_BRANCH;
    TVKenv *e = TVKgetenv(reinterpret_cast<TVKmodel *>(w->model));
    ASSERT_EQ(TVKsetintparam(e, "NLPHeur", setting), 0);
    int32_t adjust = 0, bruns = 0, allow[4] = {1, 1, 1, 1};
    double logsum = 0;
    EXPECT_EQ(tvk::runheuristics(root, nullptr, nullptr, 0, &adjust, allow, &bruns, &logsum, 0, 0, w->meters,
                                 w->heurmeters, w->stats, &counter),
              0);
    const double ran = setting == 0 ? 0 : 1;
    EXPECT_EQ(w->stats[tvk::heurrunstat(tvk::HEUR_NLP1)], ran);
    EXPECT_EQ(w->stats[tvk::STAT_NLPRUNS] + w->stats[tvk::STAT_NLPSKIPPED], ran);
    EXPECT_FALSE(w->heurmeters[tvk::HEUR_NLP1].running);
    EXPECT_EQ(TVKgeterrormsg(e), std::string());
  }
}

}  // namespace
