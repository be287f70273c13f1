// Infeasibility proofs of LPs found infeasible by the dual simplex: the
// proof's row multipliers, applied to the model's own rows, must give its
// column part and right-hand side, have the signs that make the column
// part follow from the rows, and give a row that no point within the
// column bounds satisfies.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "iis/infproof.h"
#include "lp/sopt.h"
#include "model/model.h"
#include "../quietenv.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

struct Lp {
  int m, n;
  std::vector<double> a;  // dense rows
  std::string sense;
  std::vector<double> rhs, obj, lb, ub;
};

struct InfProof : tvktest::QuietEnv {
  std::vector<TVKmodel *> models;
  void TearDown() override {
    for (TVKmodel *m : models) TVKfreemodel(m);
    QuietEnv::TearDown();
  }
  TVKmodel *load(const Lp &p) {
    std::vector<int> beg, len, ind;
    std::vector<double> val;
    for (int j = 0; j < p.n; j++) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int i = 0; i < p.m; i++)
        if (p.a[static_cast<size_t>(i) * p.n + j] != 0) {
          ind.push_back(i);
          val.push_back(p.a[static_cast<size_t>(i) * p.n + j]);
        }
      len.push_back(static_cast<int>(ind.size()) - beg.back());
    }
    std::vector<double> obj = p.obj.empty() ? std::vector<double>(p.n, 0.0) : p.obj;
    TVKmodel *h = nullptr;
    EXPECT_EQ(TVKloadmodel(env, &h, "lp", p.n, p.m, 1, 0.0, obj.data(), p.sense.c_str(), p.rhs.data(), beg.data(),
                           len.data(), ind.data(), val.data(), p.lb.data(), p.ub.data(), nullptr, nullptr, nullptr),
              0);
    models.push_back(h);
    return h;
  }
  // Solved by the dual simplex without presolve, so that the LP keeps its
  // working record.
  TVKmodel *solved(const Lp &p) {
    TVKmodel *h = load(p);
    TVKenv *me = TVKgetenv(h);
    EXPECT_EQ(TVKsetintparam(me, "Presolve", 0), 0);
    EXPECT_EQ(TVKsetintparam(me, "Method", 1), 0);
    EXPECT_EQ(TVKoptimize(h), 0);
    return h;
  }
  static tvk::Model *M(TVKmodel *h) { return reinterpret_cast<tvk::Model *>(h); }

  struct Proof {
    int rc = -1, status = -1, basic = -2, dir = 0, rank = -1;
    double rhs = 0, viol = 0;
    std::vector<double> p, bounds;
  };
  Proof prove(TVKmodel *h, int n, int m, int maxruns = 2, double tol = 1e-10) {
    Proof r;
    r.p.assign(static_cast<size_t>(n + m), 7.0);
    r.bounds.assign(static_cast<size_t>(n + m), 7.0);
    tvk::WorkCounter c{};
    tvk::workcounterinit(&c, 0);
    r.rc = tvk::getinfeasproof(M(h), nullptr, nullptr, nullptr, &r.basic, &r.dir, &r.rhs, &r.rank, tol, &r.viol,
                               r.p.data(), r.bounds.data(), maxruns, &r.status, &c);
    return r;
  }
};

// The proof checked against the model data alone.
void checkproof(const Lp &p, const InfProof::Proof &r) {
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.status, 0);
  ASSERT_TRUE(r.dir == 1 || r.dir == -1);
  ASSERT_GE(r.basic, 0);
  double q = 0;
  for (int j = 0; j < p.n; j++) {
    // The column part is the rows weighted by their multipliers.
    double agg = 0;
    for (int i = 0; i < p.m; i++) agg += r.p[p.n + i] * p.a[static_cast<size_t>(i) * p.n + j];
    EXPECT_NEAR(r.p[j], agg, 1e-9) << "column " << j;
    q += r.p[j] * r.p[j];
  }
  EXPECT_NEAR(q, 1.0, 1e-9);  // normalised
  double b = 0;
  for (int i = 0; i < p.m; i++) {
    double y = r.p[p.n + i] * r.dir;
    b += r.p[p.n + i] * p.rhs[i];
    // The slack terms y_i (b_i - a_i x) are >= 0 at every feasible point.
    if (p.sense[i] == '<') {
      EXPECT_GE(y, 0) << "row " << i;
    } else if (p.sense[i] == '>') {
      EXPECT_LE(y, 0) << "row " << i;
    }
  }
  EXPECT_NEAR(r.rhs, b, 1e-9);
  // dir * (p . x) <= dir * rhs: its least left side over the box exceeds
  // the right side by the violation.
  double least = 0;
  for (int j = 0; j < p.n; j++) {
    double c = r.dir * r.p[j];
    if (c == 0) continue;
    double bound = c > 0 ? p.lb[j] : p.ub[j];
    ASSERT_LT(std::fabs(bound), 1e30) << "the proof leans on an infinite bound of column " << j;
    least += c * bound;
  }
  double viol = least - r.dir * r.rhs;
  EXPECT_GT(viol, 1e-6);
  EXPECT_NEAR(r.viol, viol, 1e-9);
}

// Infeasible LPs of every row sense, with bounded, half-bounded (flipped)
// and free columns and rows of very different scales.
TEST_F(InfProof, ProofsOfInfeasibleLps) {
  const double inf = 1e30;
  std::vector<Lp> cases = {
      // x + y >= 3 over the unit box.
      {1, 2, {1, 1}, ">", {3}, {}, {0, 0}, {1, 1}},
      // x + y <= -1 over x, y >= 0.
      {1, 2, {1, 1}, "<", {-1}, {1, 1}, {0, 0}, {inf, inf}},
      // x + 2y = 10 with x <= 2, y <= 3.
      {1, 2, {1, 2}, "=", {10}, {}, {0, 0}, {2, 3}},
      // Columns bounded only above: x <= 1, y <= 2, x + y >= 5.
      {1, 2, {1, 1}, ">", {5}, {}, {-inf, -inf}, {1, 2}},
      // A free column that only the sum of the rows cancels: x - z >= 2,
      // x + z >= 1 give 2x >= 3, out of reach for x <= 1/2.
      {2, 2, {1, -1, 1, 1}, ">>", {2, 1}, {}, {0, -inf}, {0.5, inf}},
      // Rows of very different scales: 1000x + 1000y >= 3000 and
      // 0.001x - 0.001z <= -0.002 over the unit box.
      {2, 3, {1000, 1000, 0, 0.001, 0, -0.001}, "><", {3000, -0.002}, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}},
      // A chain of rows: x - y >= 0.5, y - z >= 0.5 give x >= 1 + z, out
      // of reach for x <= 0.8 and z >= 0.
      {2, 3, {1, -1, 0, 0, 1, -1}, ">>", {0.5, 0.5}, {1, 2, 3}, {0, 0, 0}, {0.8, 10, 10}},
  };
  for (size_t k = 0; k < cases.size(); k++) {
    SCOPED_TRACE("case " + std::to_string(k));
    const Lp &p = cases[k];
    TVKmodel *h = solved(p);
    int st = 0;
    ASSERT_EQ(TVKgetintattr(h, "Status", &st), 0);
    ASSERT_EQ(st, TVK_INFEASIBLE);
    Proof r = prove(h, p.n, p.m);
    checkproof(p, r);
  }
}

// The statuses that say why there is no proof.
TEST_F(InfProof, NoProof) {
  // An optimal LP: status 1 without a simplex run.
  Lp opt{1, 2, {1, 1}, ">", {1}, {1, 1}, {0, 0}, {1, 1}};
  TVKmodel *h = solved(opt);
  double iters = 0;
  ASSERT_EQ(TVKgetdblattr(h, "IterCount", &iters), 0);
  Proof r = prove(h, 2, 1);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.status, tvk::PROOF_NOTINFEASIBLE);
  EXPECT_EQ(r.basic, -1);
  EXPECT_EQ(r.dir, 0);
  EXPECT_EQ(r.rhs, 0);
  EXPECT_EQ(r.viol, 0);
  double after = -1;
  ASSERT_EQ(TVKgetdblattr(h, "IterCount", &after), 0);
  EXPECT_EQ(after, iters);
  EXPECT_EQ(M(h)->status, TVK_OPTIMAL);

  // Crossed bounds of one column: the LP is infeasible from its bounds
  // alone, there is no tableau row to read.
  Lp crossed{1, 2, {1, 1}, "<", {10}, {1, 1}, {2, 0}, {1, 1}};
  h = solved(crossed);
  int st = 0;
  ASSERT_EQ(TVKgetintattr(h, "Status", &st), 0);
  ASSERT_EQ(st, TVK_INFEASIBLE);
  r = prove(h, 2, 1);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.status, tvk::PROOF_UNUSABLE);
  EXPECT_EQ(r.basic, -1);

  // No runs allowed.
  Lp infeas{1, 2, {1, 1}, ">", {3}, {}, {0, 0}, {1, 1}};
  h = solved(infeas);
  r = prove(h, 2, 1, 0);
  EXPECT_EQ(r.status, tvk::PROOF_UNUSABLE);

  // A model never solved, one run allowed: the run is made, and the proof
  // is refused whatever it found.
  h = load(infeas);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Presolve", 0), 0);
  r = prove(h, 2, 1, 1);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.status, tvk::PROOF_UNUSABLE);
  EXPECT_EQ(M(h)->status, TVK_INFEASIBLE);
  // With two runs the same model gets its proof from the first.
  h = load(infeas);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "Presolve", 0), 0);
  r = prove(h, 2, 1, 2);
  checkproof(infeas, r);
}

// 0.0005 x >= 1 with x in [0, 1]. Minimising -x puts x at its upper bound
// from the start and the slack stays basic: the proof's column part is
// 0.0005, too small to normalise. With x made basic by a starting basis,
// x = 2000 - 2000 s is the tableau row, whose row multiplier 2000 is
// refused.
TEST_F(InfProof, SmallColumnPartAndBigMultiplier) {
  Lp p{1, 1, {0.0005}, ">", {1}, {-1}, {0}, {1}};
  TVKmodel *h = solved(p);
  Proof r = prove(h, 1, 1);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.status, tvk::PROOF_SMALL);
  EXPECT_EQ(r.basic, -1);

  // Minimising x keeps the start dual feasible.
  p.obj = {1};
  h = load(p);
  ASSERT_EQ(TVKupdatemodel(h), 0);
  int vb = 0, cb = -1;
  ASSERT_EQ(TVKsetintattrelement(h, "VBasis", 0, vb), 0);
  ASSERT_EQ(TVKsetintattrelement(h, "CBasis", 0, cb), 0);
  TVKenv *me = TVKgetenv(h);
  ASSERT_EQ(TVKsetintparam(me, "Presolve", 0), 0);
  ASSERT_EQ(TVKsetintparam(me, "Method", 1), 0);
  ASSERT_EQ(TVKoptimize(h), 0);
  int vbasis = -9;
  ASSERT_EQ(TVKgetintattrelement(h, "VBasis", 0, &vbasis), 0);
  ASSERT_EQ(vbasis, 0);
  r = prove(h, 1, 1);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.status, tvk::PROOF_BIGMULT);
}

// The proof is read in the model's own terms, also when the LP was solved
// on scaled data with flipped columns: the same proof comes out with
// scaling on and off.
TEST_F(InfProof, ScalingDoesNotChangeTheProof) {
  const double inf = 1e30;
  Lp p{2, 2, {1024, 3, 0.25, 0.001}, "><", {5000, 100}, {1, 1}, {-inf, 0}, {2, 100}};
  std::vector<double> first;
  for (int scale : {0, 1}) {
    TVKmodel *h = load(p);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(h), "ScaleFlag", scale), 0);
    ASSERT_EQ(TVKupdatemodel(h), 0);
    TVKenv *me = TVKgetenv(h);
    ASSERT_EQ(TVKsetintparam(me, "Presolve", 0), 0);
    ASSERT_EQ(TVKsetintparam(me, "Method", 1), 0);
    ASSERT_EQ(TVKoptimize(h), 0);
    Proof r = prove(h, 2, 2);
    SCOPED_TRACE("ScaleFlag " + std::to_string(scale));
    checkproof(p, r);
  }
}

}  // namespace
