// Bound strengthening through quadratic and single-product constraints in
// the propagation loop: a bound change queues the constraints of its
// column, the loop tightens their columns by the rule the constraint's
// flag word picks, propagates the sides its sense asks for, and proves
// infeasibility when no point of the bounds satisfies one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "../mip/mipfixture.h"
#include "env/rowmatrix.h"
#include "node/prop.h"
#include "runtime/idxstack.h"

using namespace tvk;

namespace {

// Columns x0 (integer, [-10, 10]), x1 ([0, 10]), x2, x3 ([0, 3]), x4, x5
// ([1, 10]); one linear row, and
//   quadratic constraint 0:       x0^2 + x1 <= 4
//   single-product constraint 0:  x2 x3 - x1 >= 2  (nonlinear entry 1)
//   single-product constraint 1:  x4 x5      = 4   (nonlinear entry 2)
const char *MODEL =
    "NAME nlprop\n"
    "ROWS\n"
    " N obj\n"
    " L lin\n"
    " L q\n"
    " G p\n"
    " E e\n"
    "COLUMNS\n"
    "    MARKER 'MARKER' 'INTORG'\n"
    "    x0 obj 1 lin 1\n"
    "    MARKER 'MARKER' 'INTEND'\n"
    "    x1 lin 1 q 1\n"
    "    x1 p -1\n"
    "    x2 lin 1\n"
    "    x3 lin 1\n"
    "    x4 lin 1\n"
    "    x5 lin 1\n"
    "RHS\n"
    "    rhs lin 100 q 4\n"
    "    rhs p 2 e 4\n"
    "BOUNDS\n"
    " LO bnd x0 -10\n"
    " UP bnd x0 10\n"
    " UP bnd x1 10\n"
    " UP bnd x2 3\n"
    " UP bnd x3 3\n"
    " LO bnd x4 1\n"
    " UP bnd x4 10\n"
    " LO bnd x5 1\n"
    " UP bnd x5 10\n"
    "QCMATRIX q\n"
    "    x0 x0 1\n"
    "BILINEAR p\n"
    "    x2 x3 1\n"
    "BILINEAR e\n"
    "    x4 x5 1\n"
    "ENDATA\n";

}  // namespace

struct PropQuad : MipTest {
  MipWork *w = nullptr;
  PropCtx c{};
  std::string senses;
  std::vector<int32_t> flags = {0, 0, 0};
  std::vector<double> lb, ub;
  const std::vector<double> L0 = {-10, 0, 0, 0, 1, 1}, U0 = {10, 10, 3, 3, 10, 10};

  // The record is made on the model's linear part (the search's set-up of
  // quadratic rows comes with the search for such models); the
  // propagation then gets the constraints back with the record's senses
  // (quadratic, then single-product) and the flag words the test chooses.
  void SetUp() override {
    MipTest::SetUp();
    std::string path = ::testing::TempDir() + std::to_string(getpid()) + "propquad.mps";
    std::ofstream(path) << MODEL;
    TVKmodel *h = nullptr;
    ASSERT_EQ(TVKreadmodel(env, path.c_str(), &h), 0);
    std::remove(path.c_str());
    owned.push_back(h);
    TVKmodel *p = TVKcopymodel(h);
    ASSERT_NE(p, nullptr);
    owned.push_back(p);
    ProblemData *pd = M(p)->pdata;
    ASSERT_EQ(pd->numqconstrs, 1);
    ASSERT_EQ(pd->numbilinear, 2);
    ASSERT_EQ(pd->qcqval[0], 1.0);
    int q = pd->numqconstrs, b = pd->numbilinear;
    senses = std::string(pd->qcsense, q) + std::string(pd->bilinsense, b);
    ASSERT_EQ(senses, "<>=");
    pd->numqconstrs = pd->numbilinear = 0;
    M(h)->presolved = M(p);
    M(h)->presolverec = nullptr;
    linked.push_back(M(h));
    int rc = mipworkinit(M(h), nullptr, 0, &w, nullptr);
    pd->numqconstrs = q;
    pd->numbilinear = b;
    freerowmatrix(M(p)->env, &pd->rowmatrix);
    ASSERT_EQ(rc, 0);
    records.push_back(w);
    ASSERT_EQ(w->model, M(p));
    ASSERT_EQ(std::string(w->vtype, 6), "ICCCCC");
  }
  void TearDown() override {
    if (w) {
      w->qcflags = nullptr;
      w->qcsense = nullptr;
      stackfree(E(w), &c.rowq);
      freepropctx(&c);
    }
    MipTest::TearDown();
  }
  void init() {
    w->qcsense = senses.data();
    w->qcflags = flags.data();
    ASSERT_EQ(initpropctx(&c, w), 0);
    ASSERT_EQ(newrowqueue(&c, &c.rowq), 0);
    ASSERT_NE(c.nlq, nullptr);
    lb = L0;
    ub = U0;
  }
  std::vector<int> queuednl() {
    std::vector<int> out;
    while (stacksize(c.nlq) > 0) out.push_back(stackpop(c.nlq));
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(PropQuad, ABoundChangeQueuesTheConstraintsOfItsColumnAndTheBudgetCountsThem) {
  init();
  struct Case {
    int col;
    char sense;
    double value;
    std::vector<int> queued;
  } cases[] = {
      {0, '<', 5, {0}},
      {1, '>', 1, {0, 1}},
      {3, '<', 2, {1}},
      {5, '>', 2, {2}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.col);
    int inf = -1;
    ASSERT_EQ(tightenbound(&c, lb.data(), ub.data(), k.col, k.sense, -1, k.value, 1, 1, 0, &inf, nullptr), 0);
    EXPECT_EQ(inf, 0);
    EXPECT_EQ(queuednl(), k.queued);
    stackclear(c.rowq, nullptr);
  }
  // Two list entries of the quadratic constraint, three and two of the
  // single-product ones, 1000 work units each; 6 nonzeros in the row.
  EXPECT_EQ(propbudget(&c, 0), 100000 + 100.0 * 6 + 1000.0 * 7);
}

TEST_F(PropQuad, EachConstraintTightensItsColumnsAndHandsTheMovesOnUnderEitherRule) {
  struct Case {
    const char *what;
    std::vector<int> entries;
    std::vector<double> lb0, ub0;  // working bounds before (the model's when empty)
    std::vector<double> lb1, ub1;
    int infeasible;
  } cases[] = {
      // x0^2 <= 4 - x1 <= 4 and x1 <= 4 - x0^2 <= 4; the move of x1 queues
      // the single-product constraint: x2 x3 >= 2 + x1 >= 2 with x2, x3 <= 3.
      {"quadratic", {0}, {}, {}, {-2, 0, 2.0 / 3, 2.0 / 3, 1, 1}, {2, 4, 3, 3, 10, 10}, 0},
      // x0^2 <= 3.5 leaves the integers -1 to 1; x2 x3 >= 2.5.
      {"quadratic, integral rounding", {0}, {-10, 0.5, 0, 0, 1, 1}, {}, {-1, 0.5, 2.5 / 3, 2.5 / 3, 1, 1},
       {1, 4, 3, 3, 10, 10}, 0},
      // Only the at-least side: x1 <= 9 - 2, which queues the quadratic
      // constraint; x2 x3 >= 2 + 3 and then x0^2 <= 4 - 3.
      {"single product '>'", {1}, {-10, 3, 0, 0, 1, 1}, {}, {-1, 3, 5.0 / 3, 5.0 / 3, 1, 1}, {1, 4, 3, 3, 10, 10},
       0},
      // x4 x5 = 4: the at-most side gives 4 / 1, the at-least side 4 / 10.
      {"single product '='", {2}, {}, {}, {-10, 0, 0, 0, 1, 1}, {10, 10, 3, 3, 4, 4}, 0},
      // With x5 <= 2 the at-least side needs x4 >= 2.
      {"single product '=' after x5 <= 2", {2}, {}, {10, 10, 3, 3, 10, 2}, {-10, 0, 0, 0, 2, 1}, {10, 10, 3, 3, 4, 2}, 0},
      // x2 x3 <= 1.5 cannot reach 2.
      {"single product infeasible", {1}, {}, {10, 10, 0.5, 3, 10, 10}, {}, {}, 1},
      // x0^2 + 5 <= 4 has no solution.
      {"quadratic infeasible", {0}, {-10, 5, 0, 0, 1, 1}, {}, {}, {}, 1},
  };
  for (int simple = 0; simple < 2; simple++) {
    flags.assign(3, simple);
    freepropctx(&c);
    stackfree(E(w), &c.rowq);
    init();
    for (const Case &k : cases) {
      SCOPED_TRACE(std::string(k.what) + (simple ? " (simple rule)" : " (accumulating rule)"));
      lb = k.lb0.empty() ? L0 : k.lb0;
      ub = k.ub0.empty() ? U0 : k.ub0;
      for (int e : k.entries) stackpush(c.nlq, e);
      int inf = -1;
      WorkCounter wc{};
      ASSERT_EQ(propagaterows(nullptr, nullptr, &c, lb.data(), ub.data(), nullptr, nullptr, &inf, nullptr, &wc), 0);
      EXPECT_EQ(inf, k.infeasible);
      EXPECT_GT(wc.work, 0);
      stackclear(c.rowq, nullptr);
      stackclear(c.nlq, nullptr);
      if (k.infeasible) continue;
      for (int j = 0; j < 6; j++) {
        EXPECT_NEAR(lb[j], k.lb1[j], 1e-9) << "lb " << j;
        EXPECT_NEAR(ub[j], k.ub1[j], 1e-9) << "ub " << j;
      }
    }
  }
}
