// Infeasibility proofs of search nodes and what the search makes of them:
// the proof kept in the result of an infeasible node, the push that makes
// it lean on shallower bound changes, and the cuts separated from it. Every
// proof and cut must hold at every feasible integer point of the model
// (enumerated) and cut off the node.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "cuts/infproofcuts.h"
#include "mipsets/consset.h"
#include "cuts/cuts.h"
#include "env/env.h"
#include "mip/workerctx.h"
#include "mip/relaxlp.h"
#include "mip/relaxproof.h"
#include "mipfixture.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/node.h"
#include "runtime/vtime.h"

namespace {

using tvk::MipRelax;
using tvk::MipWork;
using tvk::NodeHandle;

struct Model {
  int m, n;
  std::vector<double> a;  // dense rows
  const char *sense;
  std::vector<double> rhs, lb, ub;
  std::string vtype = "";  // all integer when empty
};

// Calls f at every integer point within the bounds that satisfies the rows.
void eachfeasible(const Model &p, const std::function<void(const std::vector<double> &)> &f) {
  std::vector<double> x(p.lb);
  for (;;) {
    bool ok = true;
    for (int i = 0; i < p.m && ok; i++) {
      double act = 0;
      for (int j = 0; j < p.n; j++) act += p.a[static_cast<size_t>(i) * p.n + j] * x[j];
      char s = p.sense[i];
      ok = s == '<' ? act <= p.rhs[i] + 1e-9 : s == '>' ? act >= p.rhs[i] - 1e-9 : std::fabs(act - p.rhs[i]) <= 1e-9;
    }
    if (ok) f(x);
    int j = 0;
    while (j < p.n && x[j] >= p.ub[j]) {
      x[j] = p.lb[j];
      j++;
    }
    if (j == p.n) return;
    x[j] += 1;
  }
}

struct Proofs : RelaxTest {
  MipWork *recordof(const Model &p) {
    std::string vtype = p.vtype.empty() ? std::string(static_cast<size_t>(p.n), 'I') : p.vtype;
    MipWork *w = record(load(p.m, p.n, p.a, p.sense, p.rhs, {}, p.lb, p.ub, vtype.c_str()));
    if (w) {
      EXPECT_EQ(tvk::newboundset(w, &counter), 0);
    }
    return w;
  }
  // A child of parent whose bounds take the given changes. Leaves are
  // released at the end, which frees the ancestors no child needs.
  NodeHandle *childof(NodeHandle *parent, MipWork *w, MipRelax *r, const std::vector<int32_t> &cols,
                      const std::vector<double> &values, const std::string &senses, bool leaf = true) {
    NodeHandle *c = nullptr;
    EXPECT_EQ(tvk::createnode(parent, w, &c), 0);
    int n = w->model->pdata->numvars;
    tvk::NodeData *d = c->data;
    if (!d->lb) {
      d->lb = tvk::envalloc<double>(E(w), 2 * static_cast<size_t>(n));
      d->ub = d->lb + n;
      const double *plb = parent->data->lb ? parent->data->lb : tvk::getgloballb(w);
      const double *pub = parent->data->lb ? parent->data->ub : tvk::getglobalub(w);
      for (int j = 0; j < n; j++) {
        d->lb[j] = plb[j];
        d->ub[j] = pub[j];
      }
    }
    EXPECT_EQ(tvk::addbranchchgs(&c, r, static_cast<int>(cols.size()), cols.data(), values.data(), senses.c_str(), 1,
                                 &counter),
              0);
    if (leaf) nodes.push_back(c);
    return c;
  }
  int solve(NodeHandle **node, MipRelax *r) {
    return tvk::solverelax(node, nullptr, r, 0, -1, 0, 0, 0, nullptr, nullptr, nullptr, &counter);
  }
  // Solves the node with its bounds loaded; true when it is infeasible.
  bool solveinfeasible(NodeHandle **c, MipRelax *r) {
    EXPECT_EQ(tvk::relaxsetnodebounds(*c, r, &counter), 0);
    EXPECT_EQ(solve(c, r), 0);
    return (*c)->data->lpresult->lpstatus == TVK_INFEASIBLE;
  }
};

// The row sum c_j x_j <= rhs holds at every feasible integer point.
void expectvalid(const Model &p, const std::vector<double> &c, double rhs, const std::string &what) {
  int points = 0;
  eachfeasible(p, [&](const std::vector<double> &x) {
    double act = 0;
    for (int j = 0; j < p.n; j++) act += c[j] * x[j];
    EXPECT_LE(act, rhs + 1e-9) << what << " at point " << points;
    points++;
  });
  EXPECT_GT(points, 0) << "the model has no feasible point";
}

// Its least activity over the node's box exceeds rhs: no point of the node
// satisfies it.
double leastoverbox(const std::vector<double> &c, const double *lb, const double *ub) {
  double least = 0;
  for (size_t j = 0; j < c.size(); j++)
    if (c[j] != 0) least += c[j] * (c[j] > 0 ? lb[j] : ub[j]);
  return least;
}

// The column part of the node's proof as direction * proof <= direction * rhs.
void proofrow(const tvk::NodeLpResult *r, int n, std::vector<double> *c, double *rhs) {
  double s = r->proofsense < 0 ? -1.0 : 1.0;
  c->assign(static_cast<size_t>(n), 0.0);
  for (int j = 0; j < n; j++) (*c)[j] = s * r->proofvals[j];
  *rhs = s * r->proofrhs;
}

struct NodeCase {
  const char *what;
  Model model;
  std::vector<int32_t> cols;
  std::vector<double> values;
  std::string senses;
};

std::vector<NodeCase> nodecases() {
  return {
      {"knapsack, x >= 3, y >= 2", {2, 2, {6, 4, 1, 2}, "<<", {24, 6}, {0, 0}, {10, 10}}, {0, 1}, {3, 2}, ">>"},
      {"knapsack, x >= 4, y >= 1", {2, 2, {6, 4, 1, 2}, "<<", {24, 6}, {0, 0}, {10, 10}}, {0, 1}, {4, 1}, ">>"},
      {"cover rows, x = y = 0", {3, 3, {1, 1, 0, 0, 1, 1, 1, 0, 1}, ">>>", {1, 1, 1}, {0, 0, 0}, {1, 1, 1}},
       {0, 1}, {0, 0}, "<<"},
      {"equation out of reach", {1, 3, {1, 2, 3}, "=", {7}, {0, 0, 0}, {3, 3, 3}}, {0, 1, 2}, {1, 1, 1}, "<<<"},
      {"two rows, x = y = 1", {2, 2, {2, 2, 1, 1}, "<>", {3, 1}, {0, 0}, {1, 1}}, {0, 1}, {1, 1}, ">>"},
      {"binary knapsack, x = y = 1", {1, 3, {3, 3, 3}, "<", {5}, {0, 0, 0}, {1, 1, 1}}, {0, 1}, {1, 1}, ">>"},
      {"cover, x = y = 1", {1, 3, {5, 3, 1}, "<", {7}, {0, 0, 0}, {1, 1, 1}}, {0, 1}, {1, 1}, ">>"},
      {"chain, x <= 2, z >= 1", {2, 3, {1, -1, 0, 0, 1, -1}, ">>", {1, 1}, {0, 0, 0}, {4, 4, 4}}, {0, 2}, {2, 1},
       "<>"},
  };
}

// Every infeasible node gets a proof: its column part holds at every
// feasible integer point and no point of the node's box satisfies it, by
// the violation the proof reports; its multipliers are normalised.
TEST_F(Proofs, NodeProofsHoldAndCutOffTheNode) {
  for (const NodeCase &k : nodecases()) {
    SCOPED_TRACE(k.what);
    MipWork *w = recordof(k.model);
    ASSERT_NE(w, nullptr);
    MipRelax *r = relaxof(w);
    NodeHandle *root = rootof(w);
    ASSERT_EQ(solve(&root, r), 0);
    ASSERT_EQ(root->data->lpresult->lpstatus, TVK_OPTIMAL);
    NodeHandle *c = childof(root, w, r, k.cols, k.values, k.senses);
    ASSERT_TRUE(solveinfeasible(&c, r));
    const tvk::NodeLpResult *res = c->data->lpresult;
    ASSERT_GE(res->proofrow, 0);
    ASSERT_NE(res->proofvals, nullptr);
    EXPECT_EQ(res->prooflen, k.model.n + k.model.m);
    std::vector<double> row;
    double rhs = 0, q = 0;
    proofrow(res, k.model.n, &row, &rhs);
    for (double v : row) q += v * v;
    EXPECT_NEAR(q, 1.0, 1e-9);
    expectvalid(k.model, row, rhs, "proof");
    double viol = leastoverbox(row, c->data->lb, c->data->ub) - rhs;
    EXPECT_GT(viol, 1e-6);
    EXPECT_NEAR(res->proofnorm, viol, 1e-9);
    EXPECT_EQ(res->proofrank, 0);  // model rows only
  }
}

// With the proof mode off, or at the record's root, no proof is kept.
TEST_F(Proofs, NoProofWhenOffOrAtTheRoot) {
  Model p{2, 2, {6, 4, 1, 2}, "<<", {24, 6}, {5, 0}, {10, 10}};  // x >= 5 globally
  MipWork *w = recordof(p);
  ASSERT_NE(w, nullptr);
  MipRelax *r = relaxof(w);
  NodeHandle *root = rootof(w);
  ASSERT_EQ(solve(&root, r), 0);
  ASSERT_EQ(root->data->lpresult->lpstatus, TVK_INFEASIBLE);
  EXPECT_LT(root->data->lpresult->proofrow, 0);

  Model q{2, 2, {6, 4, 1, 2}, "<<", {24, 6}, {0, 0}, {10, 10}};
  w = recordof(q);
  w->levels[tvk::LVL_INFPROOFMODE] = 0;
  r = relaxof(w);
  root = rootof(w);
  ASSERT_EQ(solve(&root, r), 0);
  NodeHandle *c = childof(root, w, r, {0}, {5}, ">");
  ASSERT_TRUE(solveinfeasible(&c, r));
  EXPECT_LT(c->data->lpresult->proofrow, 0);
  EXPECT_EQ(c->data->lpresult->proofvals, nullptr);
}

// Binaries x, w and a continuous y with x + w + y <= 2, y >= 0.5 and
// x - w <= 0, on the node path x >= 1 (depth 1), w >= 1 (depth 2). The
// proof x + w <= 1.5 (the first two rows) leans on both changes; adding
// x - w <= 0 makes it 2x <= 1.5, which leans on the change one level up
// only and holds below the first child already. Neither row can then
// cancel x: the first would make the proof lean on the upper bound of the
// continuous y, the third on the changed lower bound of w.
TEST_F(Proofs, PushLeansOnShallowerChanges) {
  Model p{3, 3, {1, 1, 1, 0, 0, 1, 1, -1, 0}, "<><", {2, 0.5, 0}, {0, 0, 0}, {1, 1, 1}, "IIC"};
  MipWork *w = recordof(p);
  ASSERT_NE(w, nullptr);
  MipRelax *r = relaxof(w);
  NodeHandle *root = rootof(w);
  ASSERT_EQ(solve(&root, r), 0);
  ASSERT_EQ(root->data->lpresult->lpstatus, TVK_OPTIMAL);
  NodeHandle *c1 = childof(root, w, r, {0}, {1}, ">", false);
  NodeHandle *c2 = childof(c1, w, r, {1}, {1}, ">");
  ASSERT_EQ(c2->data->depth, 2);
  ASSERT_TRUE(solveinfeasible(&c2, r));
  tvk::NodeLpResult *res = c2->data->lpresult;
  ASSERT_GE(res->proofrow, 0);
  // The proof that leans on w, normalised: (x, w, y; the three rows).
  const double h = 1 / std::sqrt(2.0);
  const double start[6] = {h, h, 0, h, -h, 0};
  for (int k = 0; k < 6; k++) res->proofvals[k] = start[k];
  res->proofsense = 1;
  res->proofrhs = 1.5 * h;
  res->proofnorm = 0.5 * h;
  res->proofrank = 0;
  ASSERT_EQ(tvk::pushinfproof(r, c2, &counter), 0);
  std::vector<double> row;
  double rhs = 0;
  proofrow(res, 3, &row, &rhs);
  EXPECT_NEAR(row[0], 1.0, 1e-12);
  EXPECT_NEAR(row[1], 0.0, 1e-12);
  EXPECT_NEAR(row[2], 0.0, 1e-12);
  EXPECT_NEAR(rhs, 0.75, 1e-12);
  EXPECT_NEAR(res->proofvals[5], 0.5, 1e-12);  // the multiplier of x - w <= 0
  expectvalid(p, row, rhs, "pushed proof");
  // It cuts off the first child already.
  EXPECT_NEAR(leastoverbox(row, c1->data->lb, c1->data->ub) - rhs, 0.25, 1e-12);
  EXPECT_NEAR(res->proofnorm, 0.25, 1e-12);

  // Pushed again, the proof stays: x leans on the change at depth 1, and
  // the only row with x would need a multiplier below zero.
  std::vector<double> before(res->proofvals, res->proofvals + 6);
  ASSERT_EQ(tvk::pushinfproof(r, c2, &counter), 0);
  for (int k = 0; k < 6; k++) EXPECT_EQ(res->proofvals[k], before[k]) << k;
}

// Cuts from node proofs hold at every feasible integer point, cut off the
// corner of the node's box that the proof misses by most, and carry type
// 13 with the proof's rank plus one.
TEST_F(Proofs, InfeasibilityCutsHoldAndCutOffTheNode) {
  int withcuts = 0;
  for (const NodeCase &k : nodecases()) {
    SCOPED_TRACE(k.what);
    MipWork *w = recordof(k.model);
    ASSERT_NE(w, nullptr);
    MipRelax *r = relaxof(w);
    NodeHandle *root = rootof(w);
    ASSERT_EQ(solve(&root, r), 0);
    NodeHandle *c = childof(root, w, r, k.cols, k.values, k.senses);
    ASSERT_TRUE(solveinfeasible(&c, r));
    ASSERT_EQ(tvk::newsideeffects(c), 0);
    ASSERT_EQ(tvk::infeascutnode(c, r, &counter), 0);
    const tvk::NodeLpResult *res = c->data->lpresult;
    std::vector<double> row;
    double rhs = 0;
    proofrow(res, k.model.n, &row, &rhs);
    std::vector<double> corner(static_cast<size_t>(k.model.n));
    for (int j = 0; j < k.model.n; j++) corner[j] = row[j] > 0 ? c->data->lb[j] : c->data->ub[j];
    const tvk::CutList &cuts = c->data->sideeffects->cuts;
    for (int t = 0; t < cuts.count; t++) {
      const tvk::CutRec *cut = cuts.cuts[t];
      EXPECT_EQ(cut->type, 13);
      EXPECT_EQ(cut->origin, res->proofrank + 1);
      EXPECT_EQ(cut->sense, '<');
      std::vector<double> dense(static_cast<size_t>(k.model.n), 0.0);
      for (int e = 0; e < cut->nnz; e++) dense[cut->indices[e]] = cut->coefs[e];
      expectvalid(k.model, dense, cut->rhs, "cut " + std::to_string(t));
      double act = 0;
      for (int j = 0; j < k.model.n; j++) act += dense[j] * corner[j];
      EXPECT_GT(act, cut->rhs + 1e-6) << "cut " << t;
    }
    withcuts += cuts.count > 0;
  }
  // The binary knapsacks give one at least (x + y + z <= 1, x + y <= 1).
  EXPECT_GE(withcuts, 2);
}

// The cut's rank is bounded by what GomoryPasses allows, and the
// separation stops once more than 30 calls in a row found nothing.
TEST_F(Proofs, InfeasibilityCutLimits) {
  EXPECT_EQ(tvk::maxinfcutrank(-1), 2);
  EXPECT_EQ(tvk::maxinfcutrank(-2), 2);
  EXPECT_EQ(tvk::maxinfcutrank(-3), 5);
  EXPECT_EQ(tvk::maxinfcutrank(3), 3);
  EXPECT_EQ(tvk::maxinfcutrank(6), 5);
  EXPECT_EQ(tvk::maxinfcutrank(9), 7);
  const NodeCase k = nodecases()[5];
  struct Setting {
    int gomory, infproof, rank, idle;
    bool cuts;
  } settings[] = {
      {-1, -1, 0, 0, true},   // rank 1 allowed
      {-1, -1, 2, 0, false},  // a rank-2 proof would give a rank-3 cut
      {-1, 0, 0, 0, false},   // infeasibility-proof cuts off
      {0, -1, 0, 0, false},   // GomoryPasses 0
      {-1, -1, 0, 31, false}, // too many fruitless calls
  };
  for (const Setting &s : settings) {
    SCOPED_TRACE(std::to_string(s.gomory) + " " + std::to_string(s.infproof) + " " + std::to_string(s.rank));
    MipWork *w = recordof(k.model);
    ASSERT_NE(w, nullptr);
    w->levels[tvk::LVL_GOMORYPASSES] = s.gomory;
    w->levels[tvk::LVL_INFPROOF] = s.infproof;
    MipRelax *r = relaxof(w);
    r->infcutidle = s.idle;
    NodeHandle *root = rootof(w);
    ASSERT_EQ(solve(&root, r), 0);
    NodeHandle *c = childof(root, w, r, k.cols, k.values, k.senses);
    ASSERT_TRUE(solveinfeasible(&c, r));
    c->data->lpresult->proofrank = s.rank;
    ASSERT_EQ(tvk::newsideeffects(c), 0);
    ASSERT_EQ(tvk::infeascutnode(c, r, &counter), 0);
    EXPECT_EQ(c->data->sideeffects->cuts.count > 0, s.cuts);
  }
}

}  // namespace


namespace {

// The proof rows a worker keeps come back as type-13 cuts where a point
// violates them: the proof of the node x >= 3, y >= 2 of the knapsack,
// stored as the worker's row, is violated at the node's corner (3, 2) and
// holds at (2, 2). The cut carries the row's code (the reason type it was
// stored with); a point on the row, or past it by 1e-5 of its largest
// coefficient, gives no cut.
TEST_F(Proofs, StoredProofRowsBecomeCuts) {
  const NodeCase k = nodecases()[0];
  MipWork *w = recordof(k.model);
  ASSERT_NE(w, nullptr);
  w->levels[tvk::LVL_INFPROOFMODE] = 1;
  MipRelax *r = relaxof(w);
  NodeHandle *root = rootof(w);
  ASSERT_EQ(solve(&root, r), 0);
  NodeHandle *c = childof(root, w, r, k.cols, k.values, k.senses);
  ASSERT_TRUE(solveinfeasible(&c, r));
  const tvk::NodeLpResult *res = c->data->lpresult;
  ASSERT_GE(res->proofrow, 0);
  tvk::WorkerContext *wk = nullptr;
  ASSERT_EQ(tvk::createworkerctx(w, 0, &wk, nullptr), 0);
  double sign = res->proofsense < 0 ? -1.0 : 1.0;
  int added = 0;
  ASSERT_EQ(tvk::addproofrow(wk, c, res->proofvals, 2, nullptr, '<', 3, &added, nullptr, res->proofrhs, sign,
                             &counter),
            0);
  ASSERT_EQ(added, 1);
  ASSERT_EQ(tvk::newsideeffects(c), 0);
  int ncuts = 0;
  const double inside[2] = {2, 2}, corner[2] = {3, 2};
  {
    // Points on the segment from inside to corner with the activity at
    // rhs + excess.
    double rhs = 0;
    int len = 0;
    const int32_t *ind = nullptr;
    const double *val = nullptr;
    ASSERT_EQ(tvk::getconssetrow(wk->proofcache.rows, 0, &rhs, &len, &ind, &val, nullptr, nullptr), 0);
    double a[2] = {0, 0}, amax = 0;
    for (int t = 0; t < len; t++) a[ind[t]] = val[t], amax = std::max(amax, std::fabs(val[t]));
    double act0 = a[0] * inside[0] + a[1] * inside[1], act1 = a[0] * corner[0] + a[1] * corner[1];
    ASSERT_LE(act0, rhs);
    ASSERT_GT(act1, rhs);
    for (double excess : {0.0, 1e-5 * amax}) {
      double t = (rhs + excess - act0) / (act1 - act0);
      const double p[2] = {inside[0] + t * (corner[0] - inside[0]), inside[1] + t * (corner[1] - inside[1])};
      ASSERT_EQ(tvk::sepinfproofcuts(c, wk, p, &ncuts, &counter), 0);
      EXPECT_EQ(ncuts, 0) << "excess " << excess;
    }
  }
  ASSERT_EQ(tvk::sepinfproofcuts(c, wk, inside, &ncuts, &counter), 0);
  EXPECT_EQ(ncuts, 0);
  ASSERT_EQ(tvk::sepinfproofcuts(c, wk, corner, &ncuts, &counter), 0);
  ASSERT_EQ(ncuts, 1);
  const tvk::CutList &cuts = c->data->sideeffects->cuts;
  ASSERT_EQ(cuts.count, 1);
  const tvk::CutRec *cut = cuts.cuts[0];
  EXPECT_EQ(cut->type, 13);
  EXPECT_EQ(cut->origin, 3);
  std::vector<double> dense(2, 0.0);
  for (int e = 0; e < cut->nnz; e++) dense[cut->indices[e]] = cut->coefs[e];
  expectvalid(k.model, dense, cut->rhs, "stored proof cut");
  EXPECT_GT(dense[0] * 3 + dense[1] * 2, cut->rhs);
  // A worker whose rows belong to another record gives nothing.
  MipWork *other = recordof(k.model);
  wk->proofcache.owner = other;
  ncuts = 0;
  ASSERT_EQ(tvk::sepinfproofcuts(c, wk, corner, &ncuts, &counter), 0);
  EXPECT_EQ(ncuts, 0);
  wk->proofcache.owner = w;
  tvk::freeworkerctx(&wk);
}

}  // namespace
