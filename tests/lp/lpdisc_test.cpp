// Disconnected models against stand-ins of the simplex loops: when a model
// is split, how its pieces are numbered, solved and logged, how their bases
// come together in the model's order, and how a piece that is not optimal,
// an iteration limit and the pieces' iterations reach the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lpfixture.h"
#include "env/limits.h"
#include "lp/lpdisc.h"
#include "lp/lpopt.h"
#include "lp/solrec.h"
#include "runtime/vtime.h"

using namespace tvk;

namespace {

// What the stand-in loops did: the row count and iteration limit of each
// run's model, and the statuses the final run on the whole model started
// from.
struct Piece {
  int rows;
  double iterlimit;
  int method;
};

struct Record {
  std::vector<Piece> runs;
  std::vector<int32_t> combined;
  double iters = 60;   // iterations each piece takes
  int failat = -1;     // the run that ends with failstatus
  int failstatus = STATUS_INFEASIBLE;
};
Record *record = nullptr;

// A piece ends optimal with its slacks basic and its columns nonbasic, at
// the upper bound for every third column of the piece; the whole model is
// only finished from the basis it is given.
int standin(Model *m, int method) {
  LpWork *lp = m->lpwork;
  int run = static_cast<int>(record->runs.size());
  record->runs.push_back({lp->m, m->env->IterationLimit, method});
  lp->flags = LPW_BASIS | LPW_PRIMAL;
  lp->status = STATUS_OPTIMAL;
  if (run == record->failat) lp->status = record->failstatus;
  // The slacks basic at the right-hand sides, for the quality checks.
  for (int i = 0; i < lp->m; i++) lp->dv.xbasic[i] = lp->rhs[i];
  bool whole = lp->n >= 1000;
  if (whole) record->combined.assign(lp->vstat, lp->vstat + lp->n + lp->m);
  // The results are read from the statuses the run leaves.
  for (int j = 0; j < lp->n; j++) lp->vstat[j] = j % 3 == 0 ? -2 : -1;
  for (int i = 0; i < lp->m; i++) lp->vstat[lp->n + i] = i;
  if (whole) return 0;
  lp->runiters += std::min(record->iters, m->env->IterationLimit - lp->itercount);
  if (lp->runiters < record->iters) lp->status = STATUS_ITERATION_LIMIT;
  lp->objval = -1;
  return 0;
}
int standprimal(Model *m, WorkCounter *) { return standin(m, 0); }
int standdual(Model *m, WorkCounter *) { return standin(m, 1); }

// blocks chains of the given sizes with rows and columns interleaved: row
// i and column j belong to block i % blocks and j % blocks; in a block,
// column k joins rows k and k + 1 (the last one only its own row).
// Rows x_k + x_k+1 <= 1, objective -sum x, 0 <= x <= 1.
LpData interleaved(int blocks, int size, int extrarows = 0) {
  LpData d;
  int total = blocks * size;
  for (int i = 0; i < total + extrarows; i++) d.row('<', 1);
  for (int j = 0; j < total; j++) {
    int b = j % blocks, k = j / blocks;
    std::vector<std::pair<int, double>> e = {{k * blocks + b, 1.0}};
    if (k + 1 < size) e.push_back({(k + 1) * blocks + b, 1.0});
    d.col(-1, 0, 1, e);
  }
  return d;
}

struct Disconnected : LpFixture {
  Record r;
  WorkCounter wc{};
  void SetUp() override {
    LpFixture::SetUp();
    record = &r;
    hooks.primalsimplex = standprimal;
    hooks.dualsimplex = standdual;
    workcounterinit(&wc, 1);
  }
  void TearDown() override {
    record = nullptr;
    LpFixture::TearDown();
  }
  // The pieces are those of the model itself: presolve, which would hand
  // them a presolved model to split, stays out of these runs.
  void loadsplit(const LpData &d) {
    load(d);
    env()->Disconnected = 1;
    env()->Presolve = 0;
  }
  int solve() { return optimizelp(model, &wc); }
  std::vector<std::string> piecelines() const {
    std::vector<std::string> out;
    for (const auto &l : lines)
      if (l.find("piece") != std::string::npos || l.find("Combining") != std::string::npos) out.push_back(l);
    return out;
  }
};

TEST_F(Disconnected, TwoBlocksAreSolvedAsPiecesAndCombined) {
  loadsplit(interleaved(2, 600));
  ASSERT_EQ(solve(), 0);
  EXPECT_EQ(piecelines(), (std::vector<std::string>{"Disconnected model - solving 2 pieces independently\n",
                                                     "Solving piece 1 of 2 (600 rows, 600 columns)\n",
                                                     "Solving piece 2 of 2 (600 rows, 600 columns)\n",
                                                     "Combining solutions from pieces...\n"}));
  // The log hands text on line by line: the empty lines come apart.
  auto at = [&](const std::string &l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  size_t piece = at("Solving piece 1 of 2 (600 rows, 600 columns)\n");
  size_t combining = at("Combining solutions from pieces...\n");
  ASSERT_LT(combining + 1, lines.size());
  EXPECT_EQ(lines[piece - 1], "\n");
  EXPECT_EQ(lines[piece + 1], "\n");
  EXPECT_EQ(lines[combining - 2], "\n");
  EXPECT_EQ(lines[combining - 1], "\n");
  EXPECT_EQ(lines[combining + 1], "\n");
  ASSERT_EQ(r.runs.size(), 3u);
  EXPECT_EQ(r.runs[0].rows, 600);
  EXPECT_EQ(r.runs[1].rows, 600);
  // The whole model is finished by the primal simplex from the pieces'
  // bases, each variable taking the status of its place in its piece.
  EXPECT_EQ(r.runs[2].rows, 1200);
  EXPECT_EQ(r.runs[2].method, 0);
  ASSERT_EQ(r.combined.size(), 2400u);
  for (int j = 0; j < 1200; j++) ASSERT_EQ(r.combined[j], (j / 2) % 3 == 0 ? -2 : -1) << j;
  for (int i = 0; i < 1200; i++) ASSERT_GE(r.combined[1200 + i], 0) << i;
  EXPECT_EQ(model->status, STATUS_OPTIMAL);
  EXPECT_EQ(model->solquality->itercount, 120);
  EXPECT_EQ(lp()->itercount, 120);
}

TEST_F(Disconnected, ModelsTooSmallOrTooConnectedAreNotSplit) {
  struct Case {
    const char *name;
    LpData d;
  } cases[] = {
      // 1000 rows, 999 columns.
      {"999 columns", interleaved(1, 999, 1)},
      // Blocks of 1080 and 120 rows: 0.9 of the rows in one piece.
      {"one large block", [] {
         LpData d = interleaved(1, 1080);
         LpData e = interleaved(1, 120);
         for (int i = 0; i < e.m; i++) d.row('<', 1);
         for (int j = 0; j < e.n; j++) {
           std::vector<std::pair<int, double>> en;
           for (int t = 0; t < e.len[j]; t++) en.push_back({1080 + e.ind[e.beg[j] + t], 1.0});
           d.col(-1, 0, 1, en);
         }
         return d;
       }()},
      {"Disconnected 0", interleaved(2, 600)},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    r = Record{};
    lines.clear();
    loadsplit(c.d);
    if (std::string(c.name) == "Disconnected 0") env()->Disconnected = 0;
    ASSERT_EQ(solve(), 0);
    EXPECT_TRUE(piecelines().empty());
    EXPECT_EQ(r.runs.size(), 1u);
  }
}

TEST_F(Disconnected, EmptyColumnsArePiecesOfTheirOwn) {
  LpData d = interleaved(2, 600);
  for (int k = 0; k < 3; k++) d.col(1, 0, 1);
  loadsplit(d);
  ASSERT_EQ(solve(), 0);
  std::vector<std::string> p = piecelines();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(p[0], "Disconnected model - solving 5 pieces independently\n");
  EXPECT_EQ(count("Solving piece 3 of 5 (0 rows, 1 columns)\n"), 1);
  EXPECT_EQ(r.runs.size(), 6u);
}

TEST_F(Disconnected, APieceThatIsNotOptimalDecidesTheModel) {
  loadsplit(interleaved(2, 600));
  r.failat = 0;
  ASSERT_EQ(solve(), 0);
  EXPECT_EQ(model->status, STATUS_INFEASIBLE);
  EXPECT_EQ(r.runs.size(), 1u);
  EXPECT_EQ(piecelines().size(), 2u);
  EXPECT_EQ(model->solquality->itercount, 60);
  EXPECT_EQ(lines.back(), "Infeasible model\n");
}

TEST_F(Disconnected, AnIterationLimitCarriesOverToTheNextPiece) {
  loadsplit(interleaved(2, 600));
  env()->IterationLimit = 100;
  ASSERT_EQ(solve(), 0);
  ASSERT_EQ(r.runs.size(), 2u);
  EXPECT_EQ(r.runs[0].iterlimit, 100);
  EXPECT_EQ(r.runs[1].iterlimit, 40);
  EXPECT_EQ(model->status, STATUS_ITERATION_LIMIT);
  EXPECT_EQ(model->solquality->itercount, 100);
  EXPECT_EQ(env()->IterationLimit, 100);
}

TEST_F(Disconnected, AProofOfInfeasibilityIsLeftToTheWholeModel) {
  loadsplit(interleaved(2, 600));
  env()->InfUnbdInfo = 1;
  r.failat = 1;
  ASSERT_EQ(solve(), 0);
  // Two pieces, then the whole model on its own.
  ASSERT_EQ(r.runs.size(), 3u);
  EXPECT_EQ(r.runs[2].rows, 1200);
  EXPECT_EQ(r.runs[2].method, 1);
}

}  // namespace
