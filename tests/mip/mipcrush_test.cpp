// Solutions and indices across the chain of MIP records: a point of the
// user's model crushed through a real presolve (and a child record below)
// and uncrushed again, column indices mapped back, rounding to bounds, and
// the failure path of the set-up.
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include "mipfixture.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "presolve/crush.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"

namespace {

using tvk::MipWork;

struct Crush : MipTest {
  TVKmodel *h = nullptr;
  MipWork *top = nullptr;
  // x0 + 2 x1 <= 4, 3 x0 + x1 <= 6, x2 = 3: presolve fixes x2 and keeps the
  // two-column core.
  void build() {
    h = load(3, 3, {1, 2, 0, 3, 1, 0, 0, 0, 1}, "<<=", {4, 6, 3}, {-1, -1, 0}, {}, {10, 10, 10}, "CCC");
    int status = -1;
    ASSERT_EQ(tvk::presolvelp(M(h), nullptr, &status, 0), 0);
    ASSERT_NE(M(h)->presolved, nullptr);
    ASSERT_NE(M(h)->presolverec, nullptr);
    ASSERT_EQ(tvk::mipworkinit(M(h), nullptr, 0, &top, nullptr), 0);
    records.push_back(top);
  }
};

TEST_F(Crush, APointCrushedToTheRecordsAndBackIsTheSamePoint) {
  build();
  int pre = top->model->pdata->numvars;
  ASSERT_EQ(pre, 2);
  // A child record searching the same model again (a presolve that kept
  // everything).
  TVKmodel *again = TVKcopymodel(reinterpret_cast<TVKmodel *>(top->model));
  owned.push_back(again);
  top->model->presolved = M(again);
  linked.push_back(top->model);
  MipWork *c = nullptr;
  ASSERT_EQ(tvk::mipworkinit(top->model, top, 0, &c, nullptr), 0);
  top->children = static_cast<MipWork **>(tvk::envmalloc(E(top), sizeof(MipWork *)));
  top->children[0] = c;
  top->childcount = 1;
  c->childindex = 0;
  for (auto x : {std::vector<double>{1.6, 1.2, 3.0}, std::vector<double>{0.5, 0.25, 3.0}}) {
    std::vector<double> topx(pre, -7), recx(pre, -7), back(pre, -7), user(3, -7);
    int partial = -1;
    ASSERT_EQ(tvk::crushmipsol(c, x.data(), topx.data(), recx.data(), &partial, nullptr), 0);
    EXPECT_EQ(partial, 0);
    ASSERT_EQ(tvk::uncrushmipsol(c, recx.data(), back.data()), 0);
    for (int j = 0; j < pre; j++) EXPECT_DOUBLE_EQ(back[j], topx[j]);
    ASSERT_EQ(tvk::uncrushsol(M(h), back.data(), user.data(), 3), 0);
    for (int j = 0; j < 3; j++) EXPECT_NEAR(user[j], x[j], 1e-12) << j;
    // The top record itself takes the same crush.
    std::vector<double> own(pre, -7);
    ASSERT_EQ(tvk::crushmipsol(top, x.data(), nullptr, own.data(), &partial, nullptr), 0);
    for (int j = 0; j < pre; j++) EXPECT_DOUBLE_EQ(own[j], topx[j]);
  }
  // Column indices: the kept columns map back to theirs, the fixed one has
  // no counterpart, nor has an index beyond the presolved columns.
  int out = 0;
  std::vector<int> seen;
  for (int j = 0; j < pre; j++) {
    ASSERT_EQ(tvk::uncrushvarindex(c, j, &out), 0);
    ASSERT_GE(out, 0);
    EXPECT_NE(out, 2);
    seen.push_back(out);
  }
  EXPECT_NE(seen[0], seen[1]);
  ASSERT_EQ(tvk::uncrushvarindex(c, pre, &out), 0);
  EXPECT_EQ(out, -1);
  ASSERT_EQ(tvk::uncrushvarindex(nullptr, 5, &out), 0);
  EXPECT_EQ(out, 5);
  // Bounds go up the chain intersected with the parent's.
  std::vector<double> lb = {0.5, -20}, ub = {30, 1}, tl(pre), tu(pre);
  ASSERT_EQ(tvk::uncrushmipbounds(c, lb.data(), ub.data(), tl.data(), tu.data()), 0);
  for (int j = 0; j < pre; j++) {
    EXPECT_EQ(tl[j], std::max(lb[j], top->model->pdata->lb[j]));
    EXPECT_EQ(tu[j], std::min(ub[j], top->model->pdata->ub[j]));
  }
}

// Buffers along the chain hold the longest vector any step needs: the
// largest column count of the records' models and presolves, and the
// evaluation stack of a presolve's function-defined columns.
TEST_F(Crush, ChainBuffersCoverTheColumnsAndTheLongestExpression) {
  build();
  EXPECT_EQ(tvk::prepchainmaxcols(top), 3);
  top->presolve->maxexprlen = 40;
  EXPECT_EQ(tvk::prepchainmaxcols(top), 40);
}

// The top record's pool tells solutions apart in the user's model: a
// presolved vector is mapped back through the presolve to meet a solution
// stored in the original space only, and a stored presolved vector is
// mapped back to meet an original one.
TEST_F(Crush, ThePoolComparesPresolvedAndOriginalSolutionsInTheOriginalSpace) {
  build();
  E(top)->TORV_PAR_NOSOLCUTOFF = 1;
  ASSERT_EQ(tvk::newcutpool(top, &top->cutpool), 0);
  ASSERT_EQ(tvk::newsolpool(top), 0);
  std::vector<double> x{1.6, 1.2, 3.0}, other{1.5, 1.3, 3.0};
  std::vector<double> y(static_cast<size_t>(top->model->pdata->numvars) + 1, 0.0);
  int partial = -1;
  ASSERT_EQ(tvk::crushmipsol(top, x.data(), nullptr, y.data(), &partial, nullptr), 0);
  ASSERT_EQ(partial, 0);
  double z = -2.8;
  tvk::SolutionPool *P = top->solpool;
  // Original first, then the same point presolved.
  ASSERT_EQ(tvk::addpoolsol(top, nullptr, x.data(), 3, 5, nullptr, z), 0);
  ASSERT_EQ(tvk::addpoolsol(top, y.data(), nullptr, -1, 5, nullptr, z), 0);
  EXPECT_EQ(P->count, 1);
  // Another point of the same objective and fingerprint is another solution.
  ASSERT_EQ(tvk::addpoolsol(top, nullptr, other.data(), 3, 5, nullptr, z), 0);
  EXPECT_EQ(P->count, 2);
  // Presolved first, then the same point in the original space.
  tvk::freesolpool(E(top), &top->solpool);
  ASSERT_EQ(tvk::newsolpool(top), 0);
  P = top->solpool;
  ASSERT_EQ(tvk::addpoolsol(top, y.data(), nullptr, -1, 5, nullptr, z), 0);
  ASSERT_EQ(tvk::addpoolsol(top, nullptr, x.data(), 3, 5, nullptr, z), 0);
  EXPECT_EQ(P->count, 1);
  EXPECT_EQ(P->inserted, 1);
  EXPECT_NE(P->entries[0].ofp, 0.0);
}

TEST_F(MipTest, RoundingToBoundsAndTypes) {
  MipWork *w = record(load(1, 4, {1, 1, 1, 1}, "<", {30}, {}, {2, -3, 0, 0}, {5, -1, 10, 10}, "CIIC"));
  ASSERT_NE(w, nullptr);
  const double *lb = w->model->pdata->lb, *ub = w->model->pdata->ub;
  // Undefined entries: 0 when inside, else the bound nearer to 0.
  std::vector<double> x = {1e101, 1e101, 1e101, 1e101};
  int changes = 0;
  tvk::roundtobounds(w, x.data(), lb, ub, &changes);
  EXPECT_EQ(x, (std::vector<double>{2, -1, 0, 0}));
  EXPECT_EQ(changes, 4);
  // Values outside their bounds are clipped, fractional integers rounded.
  x = {5.0000005, -3.2, 4.4, 10.0000001};
  tvk::roundtobounds(w, x.data(), lb, ub, &changes);
  EXPECT_EQ(x, (std::vector<double>{5.0000005, -3, 4, 10.0000001}));
  EXPECT_EQ(changes, 2);
  x = {6, 0.7, 4.000001, 11};
  tvk::roundtobounds(w, x.data(), lb, ub, &changes);
  EXPECT_EQ(x, (std::vector<double>{5, -1, 4.000001, 10}));
  EXPECT_EQ(changes, 3);
}

TEST_F(MipTest, SetUpQueuesTheRootAndAFailedSetUpLeavesNothingBehind) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {3}, {1, 1}, {}, {5, 5}, "II");
  TVKmodel *p = TVKcopymodel(h);
  owned.push_back(p);
  M(h)->presolved = M(p);
  linked.push_back(M(h));
  MipWork *w = nullptr;
  ASSERT_EQ(tvk::createmipwork(M(h), nullptr, 0, 0, &w, nullptr), 0);
  ASSERT_NE(w, nullptr);
  records.push_back(w);
  ASSERT_NE(w->root, nullptr);
  tvk::NodeSetView nv{};
  ASSERT_EQ(tvk::viewnodeset(E(w), w->nodeset, &nv), 0);
  EXPECT_EQ(nv.heapcount, 1);
  // A quadratic row needs the analyses of quadratic rows, which are not
  // built: set-up fails and hands back no record.
  TVKmodel *qh = load(1, 2, {1, 1}, "<", {3}, {1, 1}, {}, {5, 5}, "II");
  int qi[1] = {0};
  double qv[1] = {1};
  ASSERT_EQ(TVKaddqconstr(qh, 0, nullptr, nullptr, 1, qi, qi, qv, '<', 4, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(qh), 0);
  TVKmodel *qp = TVKcopymodel(qh);
  owned.push_back(qp);
  M(qh)->presolved = M(qp);
  linked.push_back(M(qh));
  MipWork *q = reinterpret_cast<MipWork *>(&qh);
  EXPECT_EQ(tvk::createmipwork(M(qh), nullptr, 0, 0, &q, nullptr), 10024);
  EXPECT_EQ(q, nullptr);
  // The caller's model keeps its presolved model.
  EXPECT_EQ(M(qh)->presolved, M(qp));
  // Without a presolved model there is nothing to search.
  M(qh)->presolved = nullptr;
  EXPECT_EQ(tvk::createmipwork(M(qh), nullptr, 0, 0, &q, nullptr), TVK_ERROR_DATA_NOT_AVAILABLE);
  // Through the API a MIP that presolve settles needs no search: the
  // optimum of min -x - y over x + y <= 3 is -3.
  TVKmodel *s = load(1, 2, {1, 1}, "<", {3}, {-1, -1}, {}, {5, 5}, "II");
  EXPECT_EQ(TVKoptimize(s), 0);
  int status = 0;
  double obj = 0;
  EXPECT_EQ(TVKgetintattr(s, "Status", &status), 0);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(TVKgetdblattr(s, "ObjVal", &obj), 0);
  EXPECT_DOUBLE_EQ(obj, -3);
}

TEST_F(MipTest, TheGlobalModelIsWrittenWithItsGlobalBoundsAndTypesRestored) {
  TVKmodel *h = load(1, 3, {1, 2, 3}, "<", {7}, {1, 1, 1}, {0, 1, 0}, {4, 5, 1}, "ICB");
  MipWork *w = record(h);
  ASSERT_NE(w, nullptr);
  std::string path = ::testing::TempDir() + std::to_string(getpid()) + "mipglobal.lp";
  for (int relaxed : {0, 1}) {
    SCOPED_TRACE(relaxed);
    ASSERT_EQ(tvk::writeglobalmodel(w, path.c_str(), relaxed), 0);
    TVKmodel *r = nullptr;
    ASSERT_EQ(TVKreadmodel(env, path.c_str(), &r), 0);
    owned.push_back(r);
    int ints = -1;
    ASSERT_EQ(TVKgetintattr(r, "NumIntVars", &ints), 0);
    EXPECT_EQ(ints, relaxed ? 0 : 2);
    double ub[3];
    ASSERT_EQ(TVKgetdblattrarray(r, "UB", 0, 3, ub), 0);
    EXPECT_EQ(ub[0], 4);
    EXPECT_EQ(ub[1], 5);
    // The record's model keeps its own types.
    EXPECT_EQ(std::string(w->model->pdata->vtype, 3), "ICB");
    EXPECT_EQ(w->model->pdata->numint, 2);
  }
  std::remove(path.c_str());
}

TEST_F(MipTest, AFailedChildLeavesTheChainAsItWas) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {3}, {1, 1}, {}, {5, 5}, "II");
  MipWork *top = record(h);
  ASSERT_NE(top, nullptr);
  // The child's model has a quadratic row, whose analyses are not built:
  // its set-up fails after it was linked into the chain.
  TVKmodel *again = TVKcopymodel(reinterpret_cast<TVKmodel *>(top->model));
  owned.push_back(again);
  int qi[1] = {0};
  double qv[1] = {1};
  ASSERT_EQ(TVKaddqconstr(again, 0, nullptr, nullptr, 1, qi, qi, qv, '<', 4, nullptr), 0);
  ASSERT_EQ(TVKupdatemodel(again), 0);
  top->model->presolved = M(again);
  linked.push_back(top->model);
  MipWork *c = top;
  EXPECT_EQ(tvk::createmipwork(top->model, top, 1, 0, &c, nullptr), 10024);
  EXPECT_EQ(c, nullptr);
  EXPECT_EQ(top->childcount, 0);
  EXPECT_EQ(top->current, top);
  EXPECT_EQ(top->model->presolved, M(again));
}

// Cuts of a pool over the user's columns carried into a record searching
// the presolved model: each inherited cut is the same inequality at every
// point, so the valid cuts stay valid. Integers x0..x3 in [0, 3],
// x0 + x1 + x2 + x3 <= 6, 2 x0 + x1 <= 5, x3 = 2 (presolve fixes x3); the
// cuts below hold at every feasible integer point.
TEST_F(MipTest, InheritedPoolCutsAreTheSameInequalitiesInThePresolvedSpace) {
  std::vector<double> a = {1, 1, 1, 1, 2, 1, 0, 0, 0, 0, 0, 1};
  std::vector<double> rhs = {6, 5, 2};
  TVKmodel *h = load(3, 4, a, "<<=", rhs, {-1, -1, -1, 0}, {}, {3, 3, 3, 3}, "IIII");
  TVKmodel *h2 = load(3, 4, a, "<<=", rhs, {-1, -1, -1, 0}, {}, {3, 3, 3, 3}, "IIII");
  // The parent: a record over the user's columns with a pool of cuts.
  MipWork *parent = record(h2);
  ASSERT_NE(parent, nullptr);
  ASSERT_EQ(tvk::newboundset(parent, nullptr), 0);
  ASSERT_EQ(tvk::newcutpool(parent, &parent->cutpool), 0);
  struct Cut {
    std::vector<double> a;
    double rhs;
    int origin, keep;
  } cuts[] = {
      {{1, 1, 0, 1}, 6, 0, 0},   // x0 + x1 <= 4
      {{2, 1, 1, 1}, 8, 1, 0},   // at most 6 + 2
      {{0, 1, 1, -1}, 2, 0, 1},  // x1 + x2 <= 4
  };
  for (const Cut &c : cuts) {
    std::vector<int32_t> ind;
    std::vector<double> val;
    for (int j = 0; j < 4; j++)
      if (c.a[j] != 0) {
        ind.push_back(j);
        val.push_back(c.a[j]);
      }
    ASSERT_EQ(tvk::addpoolcut(parent, static_cast<int>(ind.size()), ind.data(), val.data(), '<', 7, c.origin, 0,
                              c.rhs, 0, c.keep, 0, nullptr, nullptr),
              0);
  }
  ASSERT_EQ(parent->cutpool->poollist.count, 3);
  // The new search: a record over the presolved model of h.
  int status = -1;
  ASSERT_EQ(tvk::presolvelp(M(h), nullptr, &status, 0), 0);
  ASSERT_NE(M(h)->presolved, nullptr);
  tvk::PresolveRec *rec = M(h)->presolverec;
  ASSERT_NE(rec, nullptr);
  MipWork *w = nullptr;
  ASSERT_EQ(tvk::mipworkinit(M(h), nullptr, 0, &w, nullptr), 0);
  records.push_back(w);
  ASSERT_EQ(tvk::newboundset(w, nullptr), 0);
  ASSERT_EQ(tvk::newcutpool(w, &w->cutpool), 0);
  int n = w->model->pdata->numvars;
  ASSERT_LT(n, 4);
  ASSERT_EQ(tvk::inheritpoolcuts(w, parent->cutpool, nullptr), 0);
  int count = 0;
  ASSERT_EQ(tvk::cutpoolcount(E(w), w->cutpool, &count), 0);
  ASSERT_EQ(count, 3);
  // Every feasible integer point of the user's model, crushed.
  std::vector<std::vector<double>> xs, ys;
  for (int k = 0; k < 256; k++) {
    std::vector<double> x = {double(k & 3), double((k >> 2) & 3), double((k >> 4) & 3), double((k >> 6) & 3)};
    bool ok = true;
    for (int i = 0; i < 3 && ok; i++) {
      double act = 0;
      for (int j = 0; j < 4; j++) act += a[i * 4 + j] * x[j];
      ok = i == 2 ? act == rhs[i] : act <= rhs[i];
    }
    if (!ok) continue;
    std::vector<double> y(static_cast<size_t>(n));
    ASSERT_EQ(tvk::crushprimalvals(E(w), rec, x.data(), y.data()), 0);
    xs.push_back(x);
    ys.push_back(y);
  }
  ASSERT_GT(xs.size(), 10u);
  // Each inherited cut: its slack at every crushed point is a fixed
  // positive multiple of one user cut's slack at the point itself, and
  // never negative. Each user cut is matched once.
  std::vector<int> matched(3, 0);
  for (int k = 0; k < count; k++) {
    tvk::CutView v{};
    ASSERT_EQ(tvk::getpoolcut(E(w), w->cutpool, k, &v), 0);
    EXPECT_EQ(v.sense, '<');
    int found = -1;
    for (int c = 0; c < 3 && found < 0; c++) {
      double ratio = 0;
      bool same = true;
      for (size_t p = 0; p < xs.size() && same; p++) {
        double s0 = cuts[c].rhs, s1 = v.rhs;
        for (int j = 0; j < 4; j++) s0 -= cuts[c].a[j] * xs[p][j];
        for (int t = 0; t < v.count; t++) s1 -= v.values[t] * ys[p][v.indices[t]];
        EXPECT_GE(s1, -1e-9) << "cut " << k << " point " << p;
        if (std::fabs(s0) < 1e-12) {
          same = std::fabs(s1) < 1e-9;
        } else if (ratio == 0) {
          ratio = s1 / s0;
          same = ratio > 0;
        } else {
          same = std::fabs(s1 - ratio * s0) < 1e-9 * (1 + std::fabs(s1));
        }
      }
      if (same && ratio > 0) found = c;
    }
    ASSERT_GE(found, 0) << "cut " << k;
    matched[found]++;
    const tvk::CutRec *rec = w->cutpool->poollist.cuts[k];
    EXPECT_EQ(rec->origin, cuts[found].origin) << k;
    EXPECT_EQ(rec->keep, cuts[found].keep) << k;
    EXPECT_EQ(rec->type, 7);
  }
  EXPECT_EQ(matched, (std::vector<int>{1, 1, 1}));
  // Without a presolve there is nothing to carry.
  MipWork *plain = record(load(3, 4, a, "<<=", rhs, {}, {}, {3, 3, 3, 3}, "IIII"));
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(tvk::newboundset(plain, nullptr), 0);
  ASSERT_EQ(tvk::newcutpool(plain, &plain->cutpool), 0);
  ASSERT_EQ(tvk::inheritpoolcuts(plain, parent->cutpool, nullptr), 0);
  ASSERT_EQ(tvk::cutpoolcount(E(plain), plain->cutpool, &count), 0);
  EXPECT_EQ(count, 0);
}

}  // namespace
