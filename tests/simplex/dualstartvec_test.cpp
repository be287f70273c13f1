// Starts from the host's data leave that data as it was given: the dual
// simplex brings DStart into the record's sense and scale for its reduced
// costs and push list without writing it back, and the primal start reads
// the host's basis and PStart without changing them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dualfixture.h"
#include "model/warmstart.h"

using namespace tvktest;

namespace {

// Captures the stored start vector when the dual start reports its push
// list: the conversion has been made by then, the vector not yet dropped.
struct Seen {
  tvk::Model *model = nullptr;
  std::vector<double> start;
  std::vector<std::string> lines;
};

int watch(char *msg, void *data) {
  auto *s = static_cast<Seen *>(data);
  s->lines.emplace_back(msg);
  const tvk::WarmStart *ws = s->model->warmstart;
  if (std::string(msg).rfind("Dual warm-start: ", 0) == 0 && ws && ws->start)
    s->start.assign(ws->start, ws->start + ws->count);
  return 0;
}

// min 2 x0 + 4 x1 + x2 (or the maximisation of its negation):
// x0 + x1 >= 2, x1 + x2 >= 1, x0 + x2 <= 4, 0 <= x <= 10.
// Optimum 5 at (2, 0, 1) with row duals 2, 1, 0.
Lp covering(int sense) {
  Lp d;
  d.sense = sense;
  d.row('>', 2);
  d.row('>', 1);
  d.row('<', 4);
  d.col(2 * sense, 0, 10, {{0, 1}, {2, 1}});
  d.col(4 * sense, 0, 10, {{0, 1}, {1, 1}});
  d.col(1 * sense, 0, 10, {{1, 1}, {2, 1}});
  return d;
}

TEST_F(DualTest, TheDualStartLeavesTheHostsValuesAsGiven) {
  struct Case {
    const char *name;
    int sense;
    std::vector<double> y;  // DStart in the host's terms
    int pushed;             // basic slacks of the slack basis with a nonzero dual
  } cases[] = {
      {"optimal duals", 1, {2, 1, 0}, 2},
      {"a '<' row only", 1, {0, 0, -3}, 1},
      {"maximisation", -1, {-2, -1, 0}, 2},
      {"all rows", 1, {1.5, 0.25, -0.125}, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    tvk::Model *model = load(covering(c.sense));
    ASSERT_NE(model, nullptr);
    Seen seen;
    seen.model = model;
    model->env->logcb = watch;
    model->env->logcbdata = &seen;
    // The slack basis: the push list holds exactly the rows given a dual.
    model->env->TORV_PAR_SIMPLEXCRASH = 0;
    int n = 3, m = 3;
    ASSERT_EQ(tvk::chglpstart(model, 2, 0, -m, nullptr, c.y.data()), 0);
    model->warmstart->startkind = 4;
    std::vector<double> given(model->warmstart->start, model->warmstart->start + n + m);
    Solution s = solvedual(model);
    ASSERT_EQ(s.code, 0);
    EXPECT_EQ(s.status, 2);
    EXPECT_NEAR(s.obj, 5.0 * c.sense, 1e-9);
    EXPECT_EQ(std::count(seen.lines.begin(), seen.lines.end(),
                         "Dual warm-start: " + std::to_string(c.pushed) + " superbasic variables.\n"),
              1);
    ASSERT_EQ(seen.start.size(), given.size());
    EXPECT_EQ(std::memcmp(seen.start.data(), given.data(), sizeof(double) * given.size()), 0);
    for (int i = 0; i < m; i++) EXPECT_EQ(seen.start[n + i], c.y[i]) << i;
    TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
  }
}

TEST_F(DualTest, ThePrimalStartLeavesTheHostsBasisAndPStartAsGiven) {
  for (bool withbasis : {false, true}) {
    SCOPED_TRACE(withbasis ? "basis and PStart" : "PStart");
    tvk::Model *model = load(covering(1));
    ASSERT_NE(model, nullptr);
    auto *h = reinterpret_cast<TVKmodel *>(model);
    // The optimal basis: x0 and x2 basic, x1 at its lower bound, the first
    // two rows tight; the start values are off the optimum (2, 0, 1).
    const int vbasis[] = {0, -1, 0}, cbasis[] = {-1, -1, 0};
    const double x[] = {1.5, 0.25, 2};
    if (withbasis) {
      ASSERT_EQ(TVKsetintattrarray(h, "VBasis", 0, 3, const_cast<int *>(vbasis)), 0);
      ASSERT_EQ(TVKsetintattrarray(h, "CBasis", 0, 3, const_cast<int *>(cbasis)), 0);
    }
    ASSERT_EQ(TVKsetdblattrarray(h, "PStart", 0, 3, const_cast<double *>(x)), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    tvk::WarmStart *ws = model->warmstart;
    ASSERT_NE(ws, nullptr);
    std::vector<int32_t> basis = withbasis ? std::vector<int32_t>(ws->basis, ws->basis + 6) : std::vector<int32_t>();
    tvk::WorkCounter work;
    tvk::workcounterinit(&work, 0);
    ASSERT_EQ(tvk::runsimplex(model, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &work), 0);
    Solution s = extract(model);
    EXPECT_EQ(s.status, 2);
    EXPECT_NEAR(s.obj, 5.0, 1e-9);
    ws = model->warmstart;
    if (withbasis) {
      ASSERT_NE(ws, nullptr);
      ASSERT_NE(ws->basis, nullptr);
      EXPECT_EQ(std::vector<int32_t>(ws->basis, ws->basis + 6), basis);
    }
    // PStart reads back as given while the record holds it.
    double back[3] = {-1, -1, -1};
    int rc = TVKgetdblattrarray(h, "PStart", 0, 3, back);
    if (rc == 0) {
      EXPECT_EQ(std::memcmp(back, x, sizeof x), 0);
    } else {
      EXPECT_EQ(rc, TVK_ERROR_DATA_NOT_AVAILABLE);
    }
    TVKfreemodel(h);
  }
}

}  // namespace
