// The undercover heuristic's cover of product terms: the order in which
// columns are listed, that fixing the listed columns in turn (skipping a
// column whose partners are all fixed) leaves every product with a fixed
// factor, the fixing on a search record's domain store, and the
// heuristic's early return on a model without product terms.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "../mip/mipfixture.h"
#include "heuristics/productcover.h"
#include "heuristics/undercover.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "node/domain.h"
#include "node/node.h"
#include "runtime/numeric.h"
#include "runtime/vtime.h"

namespace {

using Terms = std::vector<std::pair<int, int>>;

struct Cover : MipTest {
  tvk::WorkCounter counter{};
  void SetUp() override {
    MipTest::SetUp();
    tvk::workcounterinit(&counter, 0);
  }
  tvk::Env *env0() { return reinterpret_cast<tvk::Env *>(env); }

  // The cover order of the terms over n columns in [lb, ub]; marks as given.
  std::vector<int> order(int n, const Terms &t, const std::vector<double> &lb, const std::vector<double> &ub,
                         std::vector<int32_t> *marks = nullptr, uint64_t seed = 7) {
    std::vector<int32_t> a, b, list(static_cast<size_t>(n), -1);
    for (auto [p, q] : t) a.push_back(p), b.push_back(q);
    tvk::RandState rand{seed};
    int count = 0;
    EXPECT_EQ(tvk::orderproductcover(env0(), &rand, n, lb.data(), ub.data(), static_cast<int>(t.size()), a.data(),
                                     b.data(), marks ? marks->data() : nullptr, &count, list.data(), &counter),
              0);
    list.resize(static_cast<size_t>(count));
    return list;
  }
  std::vector<int> order(int n, const Terms &t) {
    return order(n, t, std::vector<double>(n, 0.0), std::vector<double>(n, 4.0));
  }
};

// Walks the list as the fixing does: a column is fixed while some partner
// of it is still free.
std::set<int> fixedby(const std::vector<int> &list, const Terms &t) {
  std::set<int> fixed;
  for (int j : list) {
    bool needed = false;
    for (auto [p, q] : t)
      if ((p == j && !fixed.count(q)) || (q == j && !fixed.count(p))) needed = true;
    if (needed) fixed.insert(j);
  }
  return fixed;
}

struct CoverCase {
  const char *name;
  int n;
  Terms terms;
  int firstcol;   // the column listed first
  int coversize;  // columns the walk fixes (a least cover in each case)
};

TEST_F(Cover, ListsEveryProductColumnAndCoversEveryTerm) {
  const CoverCase cases[] = {
      {"star", 5, {{0, 1}, {0, 2}, {0, 3}, {0, 4}}, 0, 1},
      {"path", 5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, -1, 2},
      {"triangle with tail", 4, {{0, 1}, {1, 2}, {2, 0}, {2, 3}}, 2, 2},
      {"square term", 3, {{0, 0}, {0, 1}, {1, 2}}, 0, 2},
  };
  for (const CoverCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> list = order(c.n, c.terms);
    std::set<int> seen(list.begin(), list.end());
    EXPECT_EQ(seen.size(), list.size());
    EXPECT_EQ(static_cast<int>(list.size()), c.n);
    if (c.firstcol >= 0) {
      EXPECT_EQ(list[0], c.firstcol);
    }
    std::set<int> fixed = fixedby(list, c.terms);
    EXPECT_EQ(static_cast<int>(fixed.size()), c.coversize);
    for (auto [p, q] : c.terms) EXPECT_TRUE(fixed.count(p) || fixed.count(q)) << p << "*" << q;
  }
}

// On a path the smaller colour class {1, 3} is a cover: it comes first.
TEST_F(Cover, SmallerSideOfTwoColouredComponentComesFirst) {
  for (uint64_t seed : {1u, 2u, 3u}) {
    std::vector<int> list = order(5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}, std::vector<double>(5, 0.0),
                                  std::vector<double>(5, 4.0), nullptr, seed);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(std::set<int>(list.begin(), list.begin() + 2), (std::set<int>{1, 3}));
  }
}

TEST_F(Cover, SkipsFixedAndListedColumnsAndRepeats) {
  const Terms path{{0, 1}, {1, 2}, {2, 3}, {3, 4}};
  // A fixed column and the terms that touch it drop out.
  std::vector<double> lb(5, 0.0), ub(5, 4.0);
  lb[2] = ub[2] = 1.0;
  std::vector<int> list = order(5, path, lb, ub);
  EXPECT_EQ(std::set<int>(list.begin(), list.end()), (std::set<int>{0, 1, 3, 4}));
  // A column already listed is neither listed again nor joined by a term.
  std::vector<int32_t> marks(5, 0);
  marks[1] = 1;
  list = order(5, path, std::vector<double>(5, 0.0), std::vector<double>(5, 4.0), &marks);
  EXPECT_EQ(std::set<int>(list.begin(), list.end()), (std::set<int>{2, 3, 4}));
  EXPECT_EQ(marks, (std::vector<int32_t>{0, 1, 1, 1, 1}));
  // The same seed gives the same order.
  const Terms grid{{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
  EXPECT_EQ(order(8, grid), order(8, grid));
}

// A search record over x0 + x1 + x2 <= 10, x0 + x1 <= 3 with the products
// x0*x1 and x1*x2 laid over its working data (a record cannot hold product
// rows yet): the cover fixes x1 alone, at its rounded relaxation value,
// and the store propagates that fixing through the linear rows.
struct CoverStore : RelaxTest {
  tvk::MipWork *w = nullptr;
  tvk::NodeHandle *root = nullptr;
  void open(TVKmodel *h, const std::vector<double> &x) {
    w = record(h);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(tvk::mipworksets(w, 0, &counter), 0);
    root = rootof(w);
    ASSERT_NE(root, nullptr);
    nodes.push_back(root);
    ASSERT_EQ(tvk::newnodelpresult(root), 0);
    tvk::NodeLpResult *r = root->data->lpresult;
    r->x = tvk::envalloc<double>(E(w), x.size() + 1);
    ASSERT_NE(r->x, nullptr);
    std::copy(x.begin(), x.end(), r->x);
  }
};

TEST_F(CoverStore, FixesTheCoverAtRelaxationValues) {
  TVKmodel *h = load(2, 3, {1, 1, 1, 1, 1, 0}, "<<", {10, 3}, {-1, -1, -1}, {0, 0, 0}, {4, 4, 4}, "CIC");
  open(h, {0.5, 1.6, 2.5});
  tvk::DomainStore *d = tvk::createdomainglobal(E(w), w, 1, 2, 0, 0, 0, 1e100, &counter);
  ASSERT_NE(d, nullptr);
  tvk::ProblemData *pd = w->model->pdata;
  int32_t v1[] = {0, 1}, v2[] = {1, 2};
  struct Lay {
    tvk::ProblemData *pd;
    int32_t *a, *b;
    int k;
    ~Lay() { pd->numbilinear = k, pd->bilinvar1 = a, pd->bilinvar2 = b; }
  } lay{pd, pd->bilinvar1, pd->bilinvar2, pd->numbilinear};
  pd->numbilinear = 2, pd->bilinvar1 = v1, pd->bilinvar2 = v2;
  tvk::RandState rand{1};
  int changes = 0;
  EXPECT_EQ(tvk::diveruleproducts(root, d, &rand, 2, v1, v2, 3, &changes, &counter), 0);
  EXPECT_FALSE(tvk::isdomaininfeas(d));
  EXPECT_GE(changes, 1);
  EXPECT_EQ(d->lb[1], 2.0);
  EXPECT_EQ(d->ub[1], 2.0);
  EXPECT_LE(d->ub[0], 1.0 + 1e-9);  // from x0 + x1 <= 3
  EXPECT_LT(d->lb[0], d->ub[0]);
  EXPECT_LT(d->lb[2], d->ub[2]);
  // With x1 fixed no product has two free factors: a second pass fixes nothing.
  int fixed = -1;
  const int32_t again[] = {0, 2, 1};
  EXPECT_EQ(tvk::fixnlcolumns(root->data, d, 3, again, 3, &fixed, &counter), 0);
  EXPECT_EQ(fixed, 0);
  tvk::freedomainstore(E(w), &d);
}

// Without product terms or function constraints the heuristic returns at
// once: nothing found, no work charged, nothing submitted.
TEST_F(CoverStore, LinearModelReturnsAtOnce) {
  TVKmodel *h = load(1, 3, {1, 1, 1}, "<", {10}, {-1, -1, -1}, {0, 0, 0}, {4, 4, 4}, "CIC");
  const int qi[] = {0};
  const double qv[] = {1};
  ASSERT_EQ(TVKaddqpterms(h, 1, qi, qi, qv), 0);  // a quadratic objective alone adds no product to cover
  ASSERT_EQ(TVKupdatemodel(h), 0);
  open(h, {1.5, 1.5, 1.5});
  double obj = 0;
  const double before = counter.work;
  EXPECT_EQ(tvk::undercoverheur(root, nullptr, nullptr, &obj, &counter, 1e9), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(counter.work, before);
  EXPECT_EQ(tvk::getsolcount(w), 0);
}

}  // namespace
