// Helper threads beside the root: the feasibility helper on a model without
// objective, the start rules of the search helpers, what a helper may
// publish, and what the main thread takes from a helper's buffers (rounding
// of integer bounds, the results it reports).
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "env/env.h"
#include "mip/mipwork.h"
#include "mip/root.h"
#include "mip/roothelper.h"
#include "mipfixture.h"
#include "mipsets/mipsets.h"
#include "mipsets/nodeset.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"

namespace {

using tvk::MipWork;
using tvk::SearchHelper;

struct RootHelper : MipTest {
  tvk::WorkCounter counter{};

  void SetUp() override {
    MipTest::SetUp();
    tvk::workcounterinit(&counter, 0);
  }
  // A record set up as the MIP set-up does before its root is processed.
  MipWork *setup(TVKmodel *h) {
    TVKmodel *p = TVKcopymodel(h);
    EXPECT_NE(p, nullptr);
    owned.push_back(p);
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
    return w;
  }
  // 20 items, each in exactly one of two bins of capacity 12; no
  // objective. x(i, b) is column 2i + b.
  TVKmodel *binsnoobj() {
    const int items = 20, n = 2 * items, m = items + 2;
    std::vector<double> a(static_cast<size_t>(m) * n, 0.0), rhs;
    std::string sense;
    for (int i = 0; i < items; i++) {
      a[static_cast<size_t>(i) * n + 2 * i] = a[static_cast<size_t>(i) * n + 2 * i + 1] = 1;
      sense += '=';
      rhs.push_back(1);
    }
    for (int b = 0; b < 2; b++) {
      for (int i = 0; i < items; i++) a[static_cast<size_t>(items + b) * n + 2 * i + b] = 1;
      sense += '<';
      rhs.push_back(12);
    }
    TVKmodel *h = load(m, n, a, sense.c_str(), rhs, std::vector<double>(n, 0.0), {}, std::vector<double>(n, 1.0),
                       std::string(n, 'B').c_str());
    return h;
  }
  // Five columns fixed by singleton rows and two knapsack rows over the other
  // five: presolve keeps about half of the model.
  TVKmodel *shrinkable() {
    const int n = 10, m = 7;
    std::vector<double> a(static_cast<size_t>(m) * n, 0.0);
    for (int i = 0; i < 5; i++) a[static_cast<size_t>(i) * n + i] = 1;
    const double w[2][5] = {{3, 5, 7, 4, 6}, {6, 2, 5, 7, 3}};
    for (int r = 0; r < 2; r++)
      for (int j = 0; j < 5; j++) a[static_cast<size_t>(5 + r) * n + 5 + j] = w[r][j];
    return load(m, n, a, ">>>>><<", {1, 1, 1, 1, 1, 12, 11}, {-1, -2, -3, -4, -5, -5, -4, -6, -7, -3}, {},
                std::vector<double>(n, 1.0), std::string(n, 'B').c_str());
  }
  // A helper record in slot 0 of w as a helper thread leaves it once its
  // search has ended: done, no task, its buffers allocated.
  SearchHelper *donehelper(MipWork *w, int type, int result) {
    tvk::Env *e = tvk::mipenv(w);
    auto *h = tvk::envzalloc<SearchHelper>(e, 1);
    h->owner = w;
    h->type = type;
    h->bdsharing = 1;
    h->phase = -1;
    h->solthreshold = 1e100;
    h->bdcap = 8;
    h->bdcol = tvk::envalloc<int32_t>(e, 8);
    h->bdval = tvk::envalloc<double>(e, 16);
    h->bdstamp = h->bdval + 8;
    h->result = result;
    h->done.store(1);
    w->shelpers[0] = h;
    w->searchhelpers.store(1);
    return h;
  }
};

bool rowsfeasible(const tvk::ProblemData *pd, const double *x) {
  std::vector<double> act(static_cast<size_t>(pd->numconstrs), 0.0);
  for (int j = 0; j < pd->numvars; j++) {
    if (std::fabs(x[j] - std::round(x[j])) > 1e-6 || x[j] < pd->lb[j] - 1e-6 || x[j] > pd->ub[j] + 1e-6)
      return false;
    for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++) act[pd->vind[k]] += pd->vval[k] * x[j];
  }
  for (int i = 0; i < pd->numconstrs; i++) {
    double d = act[static_cast<size_t>(i)] - pd->rhs[i];
    if ((pd->sense[i] == '<' && d > 1e-6) || (pd->sense[i] == '>' && d < -1e-6) ||
        (pd->sense[i] == '=' && std::fabs(d) > 1e-6))
      return false;
  }
  return true;
}

// The helper dives on a copy of a model without objective, solves what is
// left on its own thread, and its point becomes the search's incumbent.
TEST_F(RootHelper, FeasibilityHelperGivesModelWithoutObjectiveAPoint) {
  MipWork *w = setup(binsnoobj());
  ASSERT_NE(w, nullptr);
  ASSERT_LT(w->objgran, 0);
  ASSERT_FALSE(tvk::hasincumbent(w));
  ASSERT_EQ(tvk::startfeashelper(w, nullptr, &counter), 0);
  ASSERT_EQ(w->feashelper.load(), 1);
  EXPECT_EQ(tvk::numhelperthreads(w), 1);
  // The main search has done more work than the helper needs: its point,
  // found below the main thread's work, is taken.
  counter.work = 1e13;
  ASSERT_EQ(tvk::syncroothelper(w, nullptr, 1, nullptr, &counter), 0);
  EXPECT_EQ(w->feasrec, nullptr);
  EXPECT_EQ(w->feashelper.load(), 0);
  // The stop marks of the main environment are left unset.
  EXPECT_EQ(tvk::mipenv(w)->stoplink.load(), nullptr);
  EXPECT_EQ(tvk::mipenv(w)->stopmark.load(), 1e100);
  ASSERT_TRUE(tvk::hasincumbent(w));
  EXPECT_TRUE(rowsfeasible(w->model->pdata, tvk::getincumbentx(w)));
}

// With SolutionLimit 1 the helper's point stops the main search at the
// helper's final work count through the limit test; the relaxation solve
// asks feashelperstop whether a stop it met was that one. It is not at or
// below the helper's work, nor without a helper.
TEST_F(RootHelper, FeasibilityHelperStopIsTheHelpersOnly) {
  MipWork *w = setup(binsnoobj());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(tvk::feashelperstop(w, 1e300), 0);
  TVKenv *e = TVKgetenv(reinterpret_cast<TVKmodel *>(w->model));
  ASSERT_EQ(TVKsetintparam(e, "SolutionLimit", 1), 0);
  ASSERT_EQ(tvk::startfeashelper(w, nullptr, &counter), 0);
  ASSERT_NE(w->feasrec, nullptr);
  tvk::FeasHelper *h = w->feasrec;
  while (h->state.load(std::memory_order_acquire) == 0) std::this_thread::yield();
  ASSERT_EQ(h->kind, 2) << "the helper found no point";
  const double mark = tvk::mipenv(w)->stopmark.load(std::memory_order_acquire);
  EXPECT_EQ(mark, h->finalwork);
  EXPECT_EQ(tvk::feashelperstop(w, mark), 0);
  EXPECT_EQ(tvk::feashelperstop(w, mark + 1), 1);
  tvk::freefeashelper(w);
  EXPECT_EQ(tvk::feashelperstop(w, mark + 1), 0);
}

// The presolve helper presolves a copy beside the root. Let finish, a
// clearly smaller result is handed to the record and asks for a restart;
// stopped at a work count it had not reached, its result is discarded;
// with Presolve and AggFill both set no helper starts.
TEST_F(RootHelper, PresolveHelperResultAndItsMark) {
  struct Case {
    int mode;
    double work;
    bool fixedsettings, kept;
  };
  for (Case c : {Case{2, 0, false, true}, Case{1, 0, false, false}, Case{2, 0, true, false}}) {
    SCOPED_TRACE(c.mode);
    MipWork *w = setup(shrinkable());
    ASSERT_NE(w, nullptr);
    w->restartlevel = 0;
    if (c.fixedsettings) {
      tvk::mipenv(w)->Presolve = 1;
      tvk::mipenv(w)->AggFill = 5;
    }
    counter.work = c.work;
    ASSERT_EQ(tvk::startpresolvehelper(w, &counter), 0);
    EXPECT_EQ(w->presolvehelper.load(), c.fixedsettings ? 0 : 1);
    ASSERT_EQ(tvk::collectpresolvehelper(w, c.mode, &counter), 0);
    EXPECT_EQ(w->prehelper, nullptr);
    EXPECT_EQ(w->presolvehelper.load(), 0);
    ASSERT_EQ(w->helpermodel != nullptr, c.kept);
    if (c.kept) {
      EXPECT_LE(w->helpermodel->pdata->numvars, 8);
      EXPECT_NE(w->helperpresolve, nullptr);
      EXPECT_EQ(w->restartlevel, 1);
    }
  }
}

// A continuous model without SOS or nonlinear parts gets no feasibility
// helper; so does a model whose integer columns all have one coefficient
// sign and sit in no equality row.
TEST_F(RootHelper, FeasibilityHelperNeedsStructure) {
  struct Case {
    const char *types, *sense;
    std::vector<double> a;
  };
  const std::vector<Case> cases = {
      {"CC", "<", {1, 1}},
      {"II", "<", {1, 1}},
  };
  for (const Case &c : cases) {
    TVKmodel *h = load(1, 2, c.a, c.sense, {3}, {-1, -1}, {}, {5, 5}, c.types);
    MipWork *w = setup(h);
    ASSERT_NE(w, nullptr);
    // An all-integer model is always worth a helper: make one column
    // continuous in the record's types for the sign test.
    if (c.types[0] == 'I') w->vtype[1] = 'C';
    EXPECT_EQ(tvk::startfeashelper(w, nullptr, &counter), 0);
    EXPECT_EQ(w->feasrec, nullptr) << c.types;
  }
}

// LazyConstraints keeps every search helper from starting; type 0 counts
// slots without starting anything, and the array holds at most ten.
TEST_F(RootHelper, SearchHelperStartRules) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {3}, {-1, -1}, {}, {5, 5}, "II");
  MipWork *w = setup(h);
  ASSERT_NE(w, nullptr);
  tvk::mipenv(w)->LazyConstraints = 1;
  EXPECT_EQ(tvk::startsearchhelpers(w, 2, 3, &counter), 0);
  EXPECT_EQ(w->searchhelpers.load(), 0);
  tvk::mipenv(w)->LazyConstraints = 0;
  w->searchhelpers.store(8);
  EXPECT_EQ(tvk::startsearchhelpers(w, 0, 5, &counter), 0);
  EXPECT_EQ(w->searchhelpers.load(), 10);
  for (int k = 0; k < 10; k++) EXPECT_EQ(w->shelpers[k], nullptr);
  tvk::stopsearchhelpers(w, 0);
  EXPECT_EQ(w->searchhelpers.load(), 0);
}

// Helpers that fix columns of their own (types 8 and 9) prove bounds that
// do not hold for the owner: neither their search nor their presolve may
// publish bound changes; other types publish column codes with stamps.
TEST_F(RootHelper, OwnFixingsPublishNoBounds) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {3}, {-1, -1}, {}, {5, 5}, "II");
  MipWork *w = setup(h);
  ASSERT_NE(w, nullptr);
  for (int type : {8, 9, 2}) {
    SearchHelper *s = donehelper(w, type, 0);
    s->counter.work = 7;
    tvk::sharepresolvebdchg(s, 1, '<', &counter, 2);
    tvk::sharepresolvebdchg(s, 0, '>', &counter, 1);
    if (type == 2) {
      ASSERT_EQ(s->bdpublished.load(), 2);
      EXPECT_EQ(s->bdcol[0], ~1);
      EXPECT_EQ(s->bdcol[1], 0);
      EXPECT_EQ(s->bdstamp[1], 7);
    } else {
      EXPECT_EQ(s->bdpublished.load(), 0) << type;
    }
    tvk::stopsearchhelpers(w, 0);
  }
}

// The main thread rounds a helper's integer bounds with IntFeasTol, takes
// only entries stamped at or below its work, frees a helper that finished
// before its mark, and reports a helper's error unless it is 10020 or an
// interruption.
TEST_F(RootHelper, SyncTakesStampedBoundsAndReportsErrors) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {30}, {-1, -1}, {}, {5, 5}, "II");
  MipWork *w = setup(h);
  ASSERT_NE(w, nullptr);
  SearchHelper *s = donehelper(w, 2, 0);
  s->bdcol[0] = ~0;  // upper bound of column 0
  s->bdval[0] = 2.0000001;
  s->bdstamp[0] = 5;
  s->bdcol[1] = 1;  // lower bound of column 1, published after the mark
  s->bdval[1] = 3;
  s->bdstamp[1] = 50;
  s->bdpublished.store(2);
  s->work.store(100);
  counter.work = 10;
  ASSERT_EQ(tvk::syncsearchhelpers(w, &counter), 0);
  EXPECT_EQ(tvk::getglobalub(w)[0], 2);
  EXPECT_EQ(tvk::getgloballb(w)[1], 0);
  // Its work passed the mark: it stays for the next exchange.
  EXPECT_EQ(w->shelpers[0], s);
  counter.work = 200;
  ASSERT_EQ(tvk::syncsearchhelpers(w, &counter), 0);
  EXPECT_EQ(tvk::getgloballb(w)[1], 3);
  EXPECT_EQ(w->shelpers[0], nullptr);
  tvk::stopsearchhelpers(w, 0);

  struct Case {
    int result, reported;
  };
  for (Case c : {Case{0, 0}, Case{10020, 0}, Case{11, 0}, Case{10001, 10001}, Case{10024, 10024}}) {
    donehelper(w, 4, c.result);
    EXPECT_EQ(tvk::syncsearchhelpers(w, &counter), c.reported) << c.result;
    tvk::stopsearchhelpers(w, 0);
  }
}

// The bounds a helper proves on the whole problem raise the open-node
// set's bound; the node set also keeps them by the kind of helper that
// proved them: the one without cuts as its helper bound, the one with its
// own handling of hints as its secondary bound, which the root rounds read.
// Entries stamped after the caller's work wait for a later exchange.
TEST_F(RootHelper, HelperBoundsReachTheNodeSetByType) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {30}, {-1, -1}, {}, {5, 5}, "II");
  MipWork *w = setup(h);
  ASSERT_NE(w, nullptr);
  tvk::NodeSet *set = w->nodeset;
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->helperbound, -1e100);
  EXPECT_EQ(set->secondarybound, -1e100);
  struct Case {
    int type;
    double helper, secondary;
  } cases[] = {{2, -7, -1e100}, {8, -7, -6}, {4, -7, -6}};
  double bound = -8;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    SearchHelper *s = donehelper(w, c.type, 0);
    s->bounds[0] = tvk::HelperBound{bound + 1, 5, -1};
    s->bounds[1] = tvk::HelperBound{bound + 3, 50, -1};
    s->boundspublished.store(2);
    s->work.store(100);
    counter.work = 10;
    ASSERT_EQ(tvk::syncsearchhelpers(w, &counter), 0);
    EXPECT_EQ(set->bestbound, bound + 1);
    EXPECT_EQ(set->helperbound, c.helper);
    EXPECT_EQ(set->secondarybound, c.secondary);
    tvk::stopsearchhelpers(w, 0);
    bound += 1;
  }
}

// Once the search has ended, a sync with the feasibility helper frees it at
// once and takes nothing, even a point it found below the caller's work.
TEST_F(RootHelper, EndedSearchFreesTheFeasibilityHelper) {
  MipWork *w = setup(binsnoobj());
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(tvk::startfeashelper(w, nullptr, &counter), 0);
  ASSERT_NE(w->feasrec, nullptr);
  w->endmark = 1;
  counter.work = 1e13;
  std::vector<double> x(static_cast<size_t>(w->model->pdata->numvars), -1.0);
  int found = -1;
  ASSERT_EQ(tvk::syncroothelper(w, x.data(), 1, &found, &counter), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(w->feasrec, nullptr);
  EXPECT_EQ(w->feashelper.load(), 0);
  EXPECT_FALSE(tvk::hasincumbent(w));
  EXPECT_EQ(x[0], -1.0);
}

}  // namespace
