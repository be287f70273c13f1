// The big-M rows bound tightening rewrote, kept by the MIP record, reach
// the next search: the restart model holds them in place of the loose rows
// (a trial model too, which leaves the record its rows), the relaxation of
// a record over that model is tighter yet keeps the optimum, and a record
// holding such rows may restart.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "env/env.h"
#include "mip/adaptrows.h"
#include "mip/restart.h"
#include "model/model.h"
#include "model/pdata.h"
#include "rcroot.h"
#include "runtime/vtime.h"
#include "solve/solve.h"

namespace {

// Two facilities y1, y2 serve three customers with flows x (from y1) and
// z (from y2), each in [0, 1000] under the loose switching rows
// x1 + x2 + x3 - 1000 y1 <= 0 and z1 + z2 + z3 - 1000 y2 <= 0. Pairwise
// rows x_a + x_b <= 20 and z_a + z_b <= 16 bound each facility's total at
// 30 and 24 (half the sum of its three pairwise rows), which no single row
// shows. Customer k needs d_k from the two together.
constexpr int Y1 = 0, Y2 = 1, X = 2, Z = 5, NCOL = 8;
constexpr double XMOST = 30, ZMOST = 24;

RcModel facility() {
  RcModel g;
  g.n = NCOL;
  g.vtype = "BBCCCCCC";
  g.lb.assign(NCOL, 0.0);
  g.ub = {1, 1, 1000, 1000, 1000, 1000, 1000, 1000};
  g.c = {50, 40, 1, 2, 3, 3, 1, 2};
  auto row = [&](std::vector<std::pair<int, double>> e, double b) {
    std::vector<double> a(NCOL, 0.0);
    for (auto [j, v] : e) a[j] = v;
    g.a.insert(g.a.end(), a.begin(), a.end());
    g.b.push_back(b);
    g.sense.push_back('<');
    g.m++;
  };
  row({{X, 1}, {X + 1, 1}, {X + 2, 1}, {Y1, -1000}}, 0);
  row({{Z, 1}, {Z + 1, 1}, {Z + 2, 1}, {Y2, -1000}}, 0);
  for (int f : {X, Z}) {
    double cap = f == X ? 20 : 16;
    row({{f, 1}, {f + 1, 1}}, cap);
    row({{f + 1, 1}, {f + 2, 1}}, cap);
    row({{f, 1}, {f + 2, 1}}, cap);
  }
  const double d[3] = {8, 9, 10};
  for (int k = 0; k < 3; k++) row({{X + k, -1}, {Z + k, -1}}, -d[k]);
  return g;
}

TVKmodel *api(tvk::Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// The row of the rewrite: the flows' coefficients and the new big-M of the
// facility's binary, -(most + 0.01) as bound tightening writes it.
struct Rewrite {
  int row, bin, first;
  double most;
  std::vector<double> dense() const {
    std::vector<double> a(NCOL, 0.0);
    for (int k = 0; k < 3; k++) a[first + k] = 1;
    a[bin] = -(most + 0.01);
    return a;
  }
};
const Rewrite REWRITES[2] = {{0, Y1, X, XMOST}, {1, Y2, Z, ZMOST}};

struct BigmRows : RcRootTest {
  RcModel g = facility();

  // A new environment for the next case of a table.
  void fresh() {
    RcRootTest::TearDown();
    relaxes.clear();
    nodes.clear();
    owned.clear();
    linked.clear();
    records.clear();
    w = nullptr;
    RcRootTest::SetUp();
  }

  // The buffer as the big-M phase leaves it: per row the new binary
  // coefficient, the right-hand side and every other coefficient.
  void keep(tvk::MipWork *r, const Rewrite &rw, bool withrhs = true, bool whole = true) {
    tvk::Env *e = E(r);
    if (!r->adaptcons) {
      ASSERT_EQ(tvk::newadaptflags(e, &r->adaptcons, 2), 0);
    }
    ASSERT_EQ(tvk::addadaptcoef(e, r->adaptcons, rw.row, rw.bin, -(rw.most + 0.01)), 0);
    if (withrhs) {
      ASSERT_EQ(tvk::addadaptrhs(e, r->adaptcons, rw.row, 0.0), 0);
    }
    for (int k = 0; k < (whole ? 3 : 2); k++) ASSERT_EQ(tvk::addadaptcoef(e, r->adaptcons, rw.row, rw.first + k, 1.0), 0);
  }
  static std::vector<double> rowof(tvk::Model *m, int i, double *rhs) {
    std::vector<double> a(NCOL, 0.0);
    for (int j = 0; j < NCOL; j++) EXPECT_EQ(TVKgetcoeff(api(m), i, j, &a[j]), 0);
    EXPECT_EQ(TVKgetdblattrelement(api(m), "RHS", i, rhs), 0);
    return a;
  }
  // The optimum over every value of the binaries, the flows solved by LP.
  double bruteforce() {
    double best = 1e100;
    for (int y1 = 0; y1 <= 1; y1++)
      for (int y2 = 0; y2 <= 1; y2++) {
        RcModel f = g;
        f.lb[Y1] = f.ub[Y1] = y1;
        f.lb[Y2] = f.ub[Y2] = y2;
        TVKmodel *h = load(f.m, f.n, f.a, f.sense.c_str(), f.b, f.c, f.lb, f.ub, nullptr);
        EXPECT_EQ(TVKoptimize(h), 0);
        int st = 0;
        double z = 0;
        TVKgetintattr(h, "Status", &st);
        if (st == TVK_OPTIMAL && TVKgetdblattr(h, "ObjVal", &z) == 0) best = std::min(best, z);
      }
    return best;
  }
  // The relaxation bound of a record over model m, and the relaxation.
  double relaxbound(tvk::Model *m, tvk::MipRelax **out) {
    owned.push_back(api(m));
    tvk::MipWork *r = record(api(m));
    *out = nullptr;
    if (!r) return -1e100;
    EXPECT_EQ(tvk::newboundset(r, nullptr), 0);
    EXPECT_EQ(tvk::newsolpool(r), 0);
    EXPECT_EQ(tvk::newcutpool(r, &r->cutpool), 0);
    tvk::MipRelax *rx = relaxof(r);
    *out = rx;
    if (!rx) return -1e100;
    EXPECT_EQ(tvk::solvemodel(rx->lpmodel, &counter), 0);
    int st = 0;
    double z = -1e100;
    EXPECT_EQ(TVKgetintattr(api(rx->lpmodel), "Status", &st), 0);
    EXPECT_EQ(st, TVK_OPTIMAL);
    TVKgetdblattr(api(rx->lpmodel), "ObjVal", &z);
    return z;
  }
};

// Restart mode frees the buffer once the rows are in the model; a trial
// model leaves it, since the search usually goes on after a trial.
TEST_F(BigmRows, RestartAndTrialModelsHoldTheRewrittenRows) {
  ASSERT_TRUE(solveroot(g));
  const double loose = z();
  // The rows as written without the buffer (a trial model: no row is
  // split or tightened by LP there).
  tvk::Model *plain = nullptr;
  ASSERT_EQ(tvk::buildrestartmodel(w, 1, 0, 0, &plain, &counter), 0);
  for (const Rewrite &rw : REWRITES) keep(w, rw);
  struct Mode {
    const char *name;
    int ownenv, restart;
    bool kept;
  };
  for (const Mode &mode : {Mode{"trial", 1, 0, true}, Mode{"restart", 0, 1, false}}) {
    SCOPED_TRACE(mode.name);
    tvk::Model *rm = nullptr;
    double before = counter.work;
    ASSERT_EQ(tvk::buildrestartmodel(w, mode.ownenv, mode.restart, 0, &rm, &counter), 0);
    EXPECT_GT(counter.work, before);
    EXPECT_EQ(w->adaptcons != nullptr, mode.kept);
    if (!mode.restart) {
      ASSERT_EQ(rm->pdata->numconstrs, plain->pdata->numconstrs);
      for (int i = 0; i < g.m; i++) {
        double b = 0, b0 = 0;
        std::vector<double> a = rowof(rm, i, &b), a0 = rowof(plain, i, &b0);
        if (i < 2) {
          EXPECT_EQ(a, REWRITES[i].dense()) << "row " << i;
          EXPECT_EQ(b, 0.0);
        } else {
          EXPECT_EQ(a, a0) << "row " << i;
          EXPECT_EQ(b, b0);
        }
      }
    } else {
      // Restart mode may split or tighten rows further, and renumbers
      // them: the rewritten rows are there and the loose ones are gone.
      for (const Rewrite &rw : REWRITES) {
        bool found = false;
        for (int i = 0; i < rm->pdata->numconstrs; i++) {
          double b = 0;
          std::vector<double> a = rowof(rm, i, &b);
          found = found || (a == rw.dense() && b == 0.0);
          EXPECT_NE(a[rw.bin], -1000.0) << "row " << i;
        }
        EXPECT_TRUE(found) << "row " << rw.row;
      }
    }
    if (mode.restart) {
      // The relaxation of the next search holds the rows: its bound rises
      // over the loose root and stays below the optimum, which the
      // search over the model still finds.
      const double opt = bruteforce();
      tvk::MipRelax *next = nullptr;
      double tight = relaxbound(rm, &next);
      ASSERT_NE(next, nullptr);
      EXPECT_GT(tight, loose + 1.0);
      EXPECT_LE(tight, opt + 1e-6);
      // Its relaxation LP carries them as they are in the model.
      int held = 0;
      for (int i = 0; i < next->lpmodel->pdata->numconstrs; i++) {
        double b = 0;
        held += rowof(next->lpmodel, i, &b) == REWRITES[0].dense();
      }
      EXPECT_EQ(held, 1);
      TVKmodel *copy = TVKcopymodel(api(rm));
      ASSERT_NE(copy, nullptr);
      owned.push_back(copy);
      ASSERT_EQ(TVKoptimize(copy), 0);
      int st = 0;
      double zopt = 0;
      TVKgetintattr(copy, "Status", &st);
      TVKgetdblattr(copy, "ObjVal", &zopt);
      EXPECT_EQ(st, TVK_OPTIMAL);
      EXPECT_NEAR(zopt, opt, 1e-6);
    } else {
      tvk::freemodelinternal(&rm);
    }
  }
  tvk::freemodelinternal(&plain);
}

// A row is rewritten only from a whole buffered row with its right-hand
// side, and only while the search reads it as a '<' row; a change of a
// row beyond the model's rows is dropped.
TEST_F(BigmRows, PartialOrStaleRowsStayAsWritten) {
  struct Case {
    const char *name;
    bool withrhs, whole, equality;
    int extrarow;  // a further buffered row index, or -1
    bool rewritten;
  };
  const Case cases[] = {
      {"whole", true, true, false, -1, true},
      {"without right-hand side", false, true, false, -1, false},
      {"a coefficient missing", true, false, false, -1, false},
      {"an equality of the search", true, true, true, -1, false},
      {"a row beyond the model", true, true, false, 99, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    ASSERT_TRUE(solveroot(g));
    tvk::Model *plain = nullptr;
    ASSERT_EQ(tvk::buildrestartmodel(w, 1, 0, 0, &plain, &counter), 0);
    keep(w, REWRITES[0], c.withrhs, c.whole);
    if (c.extrarow >= 0) {
      ASSERT_EQ(tvk::addadaptcoef(E(w), w->adaptcons, c.extrarow, Y1, 1.0), 0);
      ASSERT_EQ(tvk::addadaptrhs(E(w), w->adaptcons, c.extrarow, 1.0), 0);
    }
    char keptsense = w->rowsense[0];
    if (c.equality) w->rowsense[0] = '=';
    tvk::Model *rm = nullptr;
    ASSERT_EQ(tvk::buildrestartmodel(w, 1, 0, 0, &rm, &counter), 0);
    w->rowsense[0] = keptsense;
    ASSERT_EQ(rm->pdata->numconstrs, plain->pdata->numconstrs);
    double b = 0, b0 = 0;
    std::vector<double> a = rowof(rm, 0, &b), a0 = rowof(plain, 0, &b0);
    if (c.rewritten) {
      EXPECT_EQ(a, REWRITES[0].dense());
    } else if (!c.equality) {
      EXPECT_EQ(a, a0);
      EXPECT_EQ(b, b0);
    } else {
      EXPECT_EQ(a[Y1], -1000.0);
    }
    tvk::freemodelinternal(&rm);
    tvk::freemodelinternal(&plain);
  }
}

// A record whose bound tightening kept rewritten rows may restart: the
// rows go with the restart model.
TEST_F(BigmRows, ARecordWithRewrittenRowsMayRestart) {
  ASSERT_TRUE(solveroot(g));
  keep(w, REWRITES[0]);
  ASSERT_EQ(w->restartlevel, 0);
  ASSERT_EQ(tvk::requestrestart(w, 1), 0);
  EXPECT_EQ(w->restartlevel, 1);
}

}  // namespace
