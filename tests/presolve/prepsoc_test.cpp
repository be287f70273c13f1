// Conversion of a presolved model's quadratic parts into second-order
// cones for the barrier. The presolved model here is a copy of the model
// with an identity column map, so that the tests see the conversion alone;
// the converted model is solved by the barrier without presolve and its
// optimum, mapped back through the column map, is compared with the
// hand-solved optimum of the quadratic model.
#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "../quietenv.h"
#include "derived/derived.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/prepsoc.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"

namespace {

constexpr double INF = 1e100;

struct Qc {
  std::vector<std::pair<int, double>> lin;
  std::vector<std::tuple<int, int, double>> quad;
  char sense;
  double rhs;
};

struct QcpModel {
  int sense = 1;
  std::vector<double> obj, lb, ub;
  std::vector<std::tuple<int, int, double>> qobj;  // user coefficients
  std::vector<std::pair<std::vector<std::pair<int, double>>, std::pair<char, double>>> rows;
  std::vector<Qc> qcs;
};

struct SocConvert : tvktest::QuietInternalEnv {
  TVKmodel *m = nullptr;
  void TearDown() override {
    TVKfreemodel(m);
    QuietInternalEnv::TearDown();
  }
  tvk::Model *model() { return reinterpret_cast<tvk::Model *>(m); }

  void load(const QcpModel &q) {
    int n = static_cast<int>(q.obj.size());
    ASSERT_EQ(TVKnewmodel(h, &m, "qcp", n, q.obj.data(), q.lb.data(), q.ub.data(), nullptr, nullptr), 0);
    ASSERT_EQ(TVKsetintattr(m, "ModelSense", q.sense), 0);
    for (auto &[terms, sr] : q.rows) {
      std::vector<int> ind;
      std::vector<double> val;
      for (auto [j, v] : terms) ind.push_back(j), val.push_back(v);
      ASSERT_EQ(TVKaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), sr.first, sr.second, nullptr),
                0);
    }
    for (auto [r, c, v] : q.qobj) ASSERT_EQ(TVKaddqpterms(m, 1, &r, &c, &v), 0);
    for (const Qc &c : q.qcs) {
      std::vector<int> li, qr, qc;
      std::vector<double> lv, qv;
      for (auto [j, v] : c.lin) li.push_back(j), lv.push_back(v);
      for (auto [a, b, v] : c.quad) qr.push_back(a), qc.push_back(b), qv.push_back(v);
      ASSERT_EQ(TVKaddqconstr(m, static_cast<int>(li.size()), li.data(), lv.data(), static_cast<int>(qr.size()),
                              qr.data(), qc.data(), qv.data(), c.sense, c.rhs, nullptr),
                0);
    }
    ASSERT_EQ(TVKupdatemodel(m), 0);
  }

  // The model as its own presolved model, with an identity column map.
  void presolveidentity() {
    tvk::Model *mod = model();
    ASSERT_EQ(tvk::dupmodel(mod, nullptr, &mod->presolved), 0);
    auto *rec = tvk::envzalloc<tvk::PresolveRec>(mod->env, 1);
    ASSERT_NE(rec, nullptr);
    int n = mod->pdata->numvars;
    rec->mapcols = n;
    rec->origcols = n;
    rec->precols = n;
    rec->nred = -1;
    rec->arena = tvk::arenanew(mod->env, 4096);
    ASSERT_NE(rec->arena, nullptr);
    rec->colmap = tvk::envalloc<int32_t>(mod->env, static_cast<size_t>(n));
    ASSERT_NE(rec->colmap, nullptr);
    for (int j = 0; j < n; j++) rec->colmap[j] = j;
    mod->presolverec = rec;
  }

  int convert() { return tvk::convertqcptosoc(model(), tvk::SOC_BARRIER, nullptr); }

  // Solves the converted model by the barrier; x of the original columns.
  std::vector<double> solve(double *objval) {
    tvk::Model *mod = model();
    TVKmodel *p = reinterpret_cast<TVKmodel *>(mod->presolved);
    TVKenv *pe = TVKgetenv(p);
    EXPECT_EQ(TVKsetintparam(pe, "Method", 2), 0);
    EXPECT_EQ(TVKsetintparam(pe, "Presolve", 0), 0);
    EXPECT_EQ(TVKsetintparam(pe, "OutputFlag", 0), 0);
    EXPECT_EQ(TVKoptimize(p), 0);
    int status = 0;
    EXPECT_EQ(TVKgetintattr(p, "Status", &status), 0);
    EXPECT_EQ(status, TVK_OPTIMAL);
    int pn = mod->presolved->pdata->numvars;
    std::vector<double> px(pn);
    EXPECT_EQ(TVKgetdblattrarray(p, "X", 0, pn, px.data()), 0);
    EXPECT_EQ(TVKgetdblattr(p, "ObjVal", objval), 0);
    // The primal walk of postsolve: column map and column scalings.
    int n = mod->pdata->numvars;
    std::vector<double> x(n);
    EXPECT_EQ(tvk::uncrushsolrec(mod->env, mod->presolverec, px.data(), x.data(), n), 0);
    return x;
  }
};

// The cone section: cones cover the leading columns in order, heads >= 0.
void expectleadingcones(const tvk::ProblemData *pd) {
  ASSERT_GT(pd->numcones, 0);
  int K = pd->conebeg[pd->numcones];
  for (int e = 0; e < K; e++) EXPECT_EQ(pd->coneind[e], e);
  for (int c = 0; c < pd->numcones; c++) EXPECT_GE(pd->lb[pd->coneind[pd->conebeg[c]]], 0.0);
  EXPECT_EQ(pd->numqconstrs, 0);
  EXPECT_EQ(pd->numqnz, 0);
}

TEST_F(SocConvert, DiskMaximisesALinearObjective) {
  // max x + y s.t. x^2 + y^2 <= 4, x, y >= 0: x = y = sqrt(2).
  QcpModel q;
  q.sense = -1;
  q.obj = {1, 1};
  q.lb = {0, 0};
  q.ub = {INF, INF};
  q.qcs = {{{}, {{0, 0, 1}, {1, 1, 1}}, '<', 4}};
  load(q);
  presolveidentity();
  ASSERT_EQ(convert(), 0);
  expectleadingcones(model()->presolved->pdata);
  double obj = 0;
  std::vector<double> x = solve(&obj);
  EXPECT_NEAR(obj, 2 * std::sqrt(2.0), 1e-5);
  EXPECT_NEAR(x[0], std::sqrt(2.0), 1e-4);
  EXPECT_NEAR(x[1], std::sqrt(2.0), 1e-4);
}

TEST_F(SocConvert, ColumnsServeAsConeEntriesOnce) {
  // max x + y s.t. 2x^2 + y^2 <= 4 and x^2 + y^2 <= 3, x, y >= 0. The first
  // cone takes x (scaled by sqrt 2) and y themselves, keeping their lower
  // bound 0; the second needs new members. Both constraints hold with
  // equality at the optimum x = 1, y = sqrt(2) (multipliers 0.146, 0.207).
  QcpModel q;
  q.sense = -1;
  q.obj = {1, 1};
  q.lb = {0, 0};
  q.ub = {INF, INF};
  q.qcs = {{{}, {{0, 0, 2}, {1, 1, 1}}, '<', 4}, {{}, {{0, 0, 1}, {1, 1, 1}}, '<', 3}};
  load(q);
  presolveidentity();
  ASSERT_EQ(convert(), 0);
  const tvk::ProblemData *pd = model()->presolved->pdata;
  expectleadingcones(pd);
  ASSERT_EQ(pd->numcones, 2);
  ASSERT_EQ(pd->conebeg[1], 3);
  const int32_t *map = model()->presolverec->colmap;
  EXPECT_EQ(std::min(map[0], map[1]), 1);
  EXPECT_EQ(std::max(map[0], map[1]), 2);
  EXPECT_EQ(pd->lb[1], 0);
  EXPECT_EQ(pd->lb[2], 0);
  for (int e = pd->conebeg[1]; e < pd->conebeg[2]; e++) EXPECT_GE(pd->coneind[e], 3);
  double obj = 0;
  std::vector<double> x = solve(&obj);
  EXPECT_NEAR(obj, 1 + std::sqrt(2.0), 1e-5);
  EXPECT_NEAR(x[0], 1, 1e-4);
  EXPECT_NEAR(x[1], std::sqrt(2.0), 1e-4);
}

TEST_F(SocConvert, StandardConeWithLinearHead) {
  // min t s.t. x^2 + y^2 - t^2 <= 0, x + y = 2, t >= 0: x = y = 1, t = sqrt(2).
  QcpModel q;
  q.obj = {0, 0, 1};
  q.lb = {-INF, -INF, 0};
  q.ub = {INF, INF, INF};
  q.rows = {{{{0, 1}, {1, 1}}, {'=', 2}}};
  q.qcs = {{{}, {{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, '<', 0}};
  load(q);
  presolveidentity();
  ASSERT_EQ(convert(), 0);
  expectleadingcones(model()->presolved->pdata);
  double obj = 0;
  std::vector<double> x = solve(&obj);
  EXPECT_NEAR(obj, std::sqrt(2.0), 1e-5);
  EXPECT_NEAR(x[2], std::sqrt(2.0), 1e-4);
}

TEST_F(SocConvert, RotatedConeAndShiftedSquare) {
  // min t + u s.t. (x - 1)^2 <= t u written x^2 - 2x - t u <= -1, x = 3:
  // t u >= 4, so t = u = 2 and the objective is 4.
  QcpModel q;
  q.obj = {0, 1, 1};
  q.lb = {3, 0, 0};
  q.ub = {3, INF, INF};
  q.qcs = {{{{0, -2}}, {{0, 0, 1}, {1, 2, -1}}, '<', -1}};
  load(q);
  presolveidentity();
  ASSERT_EQ(convert(), 0);
  expectleadingcones(model()->presolved->pdata);
  double obj = 0;
  std::vector<double> x = solve(&obj);
  EXPECT_NEAR(obj, 4, 1e-5);
  EXPECT_NEAR(x[1], 2, 1e-3);
  EXPECT_NEAR(x[2], 2, 1e-3);
}

TEST_F(SocConvert, QuadraticObjectiveOverADisk) {
  // min (x - 1)^2 + (y - 2)^2 = x^2 - 2x + y^2 - 4y + 5 s.t. x^2 + y^2 <= 1:
  // the projection (1, 2)/sqrt(5), objective (sqrt(5) - 1)^2.
  QcpModel q;
  q.obj = {-2, -4};
  q.lb = {-INF, -INF};
  q.ub = {INF, INF};
  q.qobj = {{0, 0, 1}, {1, 1, 1}};
  q.qcs = {{{}, {{0, 0, 1}, {1, 1, 1}}, '<', 1}};
  load(q);
  ASSERT_EQ(TVKsetdblattr(m, "ObjCon", 5), 0);
  ASSERT_EQ(TVKupdatemodel(m), 0);
  presolveidentity();
  ASSERT_EQ(convert(), 0);
  expectleadingcones(model()->presolved->pdata);
  double obj = 0;
  std::vector<double> x = solve(&obj);
  double s5 = std::sqrt(5.0);
  EXPECT_NEAR(obj, (s5 - 1) * (s5 - 1), 1e-5);
  // The objective grows with the square of the distance to the optimum.
  EXPECT_NEAR(x[0], 1 / s5, 1e-3);
  EXPECT_NEAR(x[1], 2 / s5, 1e-3);
}

TEST_F(SocConvert, CorrelatedFrontPartGoesThroughItsFactor) {
  // max y s.t. x^2 + 2xy + 2y^2 <= 1, i.e. (x + y)^2 + y^2 <= 1: y = 1, x = -1.
  QcpModel q;
  q.sense = -1;
  q.obj = {0, 1};
  q.lb = {-INF, -INF};
  q.ub = {INF, INF};
  q.qcs = {{{}, {{0, 0, 1}, {0, 1, 2}, {1, 1, 2}}, '<', 1}};
  load(q);
  presolveidentity();
  ASSERT_EQ(convert(), 0);
  double obj = 0;
  std::vector<double> x = solve(&obj);
  EXPECT_NEAR(obj, 1, 1e-5);
  EXPECT_NEAR(x[0], -1, 1e-4);
}

TEST_F(SocConvert, HomogenisedFrontPart) {
  // min t s.t. x^2 + 2xy + 2y^2 + 2y - t^2 <= -1, x + y = 1, t >= 0: the form
  // is (x + y)^2 + (y + 1)^2 <= t^2, so t = 1 at y = -1, x = 2.
  QcpModel q;
  q.obj = {0, 0, 1};
  q.lb = {-INF, -INF, 0};
  q.ub = {INF, INF, INF};
  q.rows = {{{{0, 1}, {1, 1}}, {'=', 1}}};
  q.qcs = {{{{1, 2}}, {{0, 0, 1}, {0, 1, 2}, {1, 1, 2}, {2, 2, -1}}, '<', -1}};
  load(q);
  presolveidentity();
  ASSERT_EQ(convert(), 0);
  expectleadingcones(model()->presolved->pdata);
  double obj = 0;
  std::vector<double> x = solve(&obj);
  EXPECT_NEAR(obj, 1, 1e-5);
  EXPECT_NEAR(x[1], -1, 1e-3);
  // Not convex once the linear term breaks the square: (x + y)^2 + x + 1.
  QcpModel r = q;
  r.rows.clear();
  r.qcs = {{{{0, 1}}, {{0, 0, 1}, {0, 1, 2}, {1, 1, 1}, {2, 2, -1}}, '<', -1}};
  TVKfreemodel(m);
  m = nullptr;
  load(r);
  presolveidentity();
  EXPECT_EQ(convert(), TVK_ERROR_Q_NOT_PSD);
}

TEST_F(SocConvert, LinearPartOfAGeneralForm) {
  // min x s.t. x^2 + y^2 - 2y + x <= 0, i.e. (x + 1/2)^2 + (y - 1)^2 <= 5/4:
  // x = -1/2 - sqrt(5)/2.
  QcpModel q;
  q.obj = {1, 0};
  q.lb = {-INF, -INF};
  q.ub = {INF, INF};
  q.qcs = {{{{0, 1}, {1, -2}}, {{0, 0, 1}, {1, 1, 1}}, '<', 0}};
  load(q);
  presolveidentity();
  ASSERT_EQ(convert(), 0);
  double obj = 0;
  std::vector<double> x = solve(&obj);
  EXPECT_NEAR(obj, -0.5 - std::sqrt(5.0) / 2, 1e-5);
  // y is weakly determined at the optimum; the point must satisfy the form.
  EXPECT_LE(x[0] * x[0] + x[1] * x[1] - 2 * x[1] + x[0], 1e-6);
}

TEST_F(SocConvert, RefusalsAndInfeasibility) {
  struct Case {
    const char *what;
    Qc qc;
    std::vector<double> lb, ub;
    int rc;
  };
  std::vector<Case> cases = {
      {"negative side", {{}, {{0, 0, 1}, {1, 1, 1}}, '<', -1}, {-INF, -INF, -INF}, {INF, INF, INF}, 3},
      {"head of both signs", {{}, {{0, 0, 1}, {1, 1, 1}, {2, 2, -1}}, '<', 0}, {-INF, -INF, -1}, {INF, INF, 1},
       TVK_ERROR_Q_NOT_PSD},
      {"equality", {{}, {{0, 0, 1}, {1, 1, 1}}, '=', 1}, {-INF, -INF, -INF}, {INF, INF, INF},
       TVK_ERROR_QCP_EQUALITY_CONSTRAINT},
      {"indefinite", {{}, {{0, 0, 1}, {1, 1, -1}, {2, 2, -1}}, '<', 0}, {-INF, -INF, -INF}, {INF, INF, INF},
       TVK_ERROR_Q_NOT_PSD},
      {"no terms, negative side", {{}, {}, '<', -0.5}, {0, 0, 0}, {1, 1, 1}, 3},
      {"no terms, positive side", {{}, {}, '<', 0.5}, {0, 0, 0}, {1, 1, 1}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    QcpModel q;
    q.obj = {0, 0, 1};
    q.lb = c.lb;
    q.ub = c.ub;
    q.qcs = {c.qc};
    TVKfreemodel(m);
    m = nullptr;
    load(q);
    presolveidentity();
    EXPECT_EQ(convert(), c.rc);
    if (c.rc) EXPECT_EQ(model()->presolved, nullptr);
    else EXPECT_EQ(model()->presolved->pdata->numqconstrs + model()->presolved->pdata->numconstrs, 0);
  }
}

TEST_F(SocConvert, TriangleOfProducts) {
  // y x + y z - x z <= 0 over y (0), x (1), z (2) is y <= x z / (x + z):
  // with x = 1 and z in [0, 1], max y = 1/2.
  QcpModel q;
  q.sense = -1;
  q.obj = {1, 0, 0};
  q.lb = {0, 1, 0};
  q.ub = {INF, 1, 1};
  q.qcs = {{{}, {{0, 1, 1}, {0, 2, 1}, {1, 2, -1}}, '<', 0}};
  load(q);
  presolveidentity();
  ASSERT_EQ(convert(), 0);
  expectleadingcones(model()->presolved->pdata);
  double obj = 0;
  std::vector<double> x = solve(&obj);
  EXPECT_NEAR(obj, 0.5, 1e-5);
  EXPECT_NEAR(x[2], 1, 1e-3);
}

TEST_F(SocConvert, StarAndTwoVariableForms) {
  struct Case {
    const char *what;
    QcpModel q;
    double obj;
  };
  // Star: x^2 <= g (y1 + y2) with x = 2; min g + y1 + y2 is 4 at g = 2.
  QcpModel star;
  star.obj = {1, 1, 1, 0};
  star.lb = {0, 0, 0, 2};
  star.ub = {INF, INF, INF, 2};
  star.qcs = {{{}, {{0, 1, -1}, {0, 2, -1}, {3, 3, 1}}, '<', 0}};
  // Two-variable: x (3y - x) <= -1 with x in [1, 2] is y <= (x - 1/x) / 3;
  // max y is 1/2 at x = 2.
  QcpModel two;
  two.sense = -1;
  two.obj = {0, 1};
  two.lb = {1, 0};
  two.ub = {2, INF};
  two.qcs = {{{}, {{0, 0, -1}, {0, 1, 3}}, '<', -1}};
  std::vector<Case> cases = {{"star", star, 4}, {"two-variable product", two, 0.5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TVKfreemodel(m);
    m = nullptr;
    load(c.q);
    presolveidentity();
    ASSERT_EQ(convert(), 0);
    expectleadingcones(model()->presolved->pdata);
    double obj = 0;
    solve(&obj);
    EXPECT_NEAR(obj, c.obj, 1e-5);
  }
}

// The MIP path keeps each cone as a quadratic constraint; converting that
// model again for the barrier must give the same optimum.
TEST_F(SocConvert, MipModeKeepsConesAsQuadraticConstraints) {
  struct Case {
    const char *what;
    QcpModel q;
    double obj;
  };
  QcpModel disk;
  disk.sense = -1;
  disk.obj = {1, 1};
  disk.lb = {0, 0};
  disk.ub = {INF, INF};
  disk.qcs = {{{}, {{0, 0, 1}, {1, 1, 1}}, '<', 4}};
  QcpModel rotated;
  rotated.obj = {0, 1, 1};
  rotated.lb = {3, 0, 0};
  rotated.ub = {3, INF, INF};
  rotated.qcs = {{{{0, -2}}, {{0, 0, 1}, {1, 2, -1}}, '<', -1}};
  std::vector<Case> cases = {{"disk", disk, 2 * std::sqrt(2.0)}, {"shifted rotated cone", rotated, 4}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TVKfreemodel(m);
    m = nullptr;
    load(c.q);
    presolveidentity();
    int n = model()->pdata->numvars;
    ASSERT_EQ(tvk::convertqcptosoc(model(), tvk::SOC_MIP, nullptr), 0);
    const tvk::ProblemData *pd = model()->presolved->pdata;
    EXPECT_EQ(pd->numcones, 0);
    EXPECT_EQ(pd->qcascones, 1);  // marked as cones for the search
    ASSERT_EQ(pd->numqconstrs, 1);
    EXPECT_EQ(pd->qclbeg[1] - pd->qclbeg[0], 0);
    int b = pd->qcqbeg[0], e = pd->qcqbeg[1];
    ASSERT_GE(e - b, 2);
    EXPECT_EQ(pd->qcqval[b], -1.0);
    for (int k = b; k < e; k++) {
      EXPECT_EQ(pd->qcqrow[k], pd->qcqcol[k]);
      EXPECT_GE(pd->qcqrow[k], n);  // every cone entry is a new column
    }
    for (int j = 0; j < n; j++) EXPECT_EQ(model()->presolverec->colmap[j], j);
    // The cone model as the presolved model of its own.
    tvk::Model *mid = model()->presolved;
    model()->presolved = nullptr;
    tvk::PresolveRec *rec = model()->presolverec;
    model()->presolverec = nullptr;
    TVKmodel *outer = m;
    m = reinterpret_cast<TVKmodel *>(mid);
    presolveidentity();
    ASSERT_EQ(convert(), 0);
    double obj = 0;
    solve(&obj);
    EXPECT_NEAR(obj, c.obj, 1e-5);
    tvk::freepresolverec(reinterpret_cast<tvk::Model *>(outer)->env, &rec);
    TVKfreemodel(outer);
  }
}

TEST_F(SocConvert, HyperbolicShape) {
  // x + 2z - 2xz <= 0 with z <= 0, i.e. x (1 + w) <= w for w = -2z >= 0:
  // max x with z >= -1 gives w = 2 and x = 2/3.
  QcpModel q;
  q.sense = -1;
  q.obj = {1, 0};
  q.lb = {0, -1};
  q.ub = {INF, 0};
  q.qcs = {{{{0, 1}, {1, 2}}, {{0, 1, -2}}, '<', 0}};
  load(q);
  presolveidentity();
  ASSERT_EQ(convert(), 0);
  double obj = 0;
  std::vector<double> x = solve(&obj);
  EXPECT_NEAR(obj, 2.0 / 3, 1e-5);
  EXPECT_NEAR(x[1], -1, 1e-4);
}

}  // namespace
