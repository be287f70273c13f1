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
#include "env/rowmatrix.h"
#include "mip/adaptrows.h"
#include "mip/restart.h"
#include "model/callback.h"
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
    tvk::MipWork *r = record(api(m));
    // m lives in the environment of the first record's model: it goes
    // after the copy the new record runs on and before every other model.
    TVKmodel *copy = owned.back();
    owned.pop_back();
    owned.insert(owned.begin(), {copy, api(m)});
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
      int rc = TVKoptimize(copy), st = 0;
      double zopt = 0;
      TVKgetintattr(copy, "Status", &st);
      TVKgetdblattr(copy, "ObjVal", &zopt);
      TVKfreemodel(copy);
      ASSERT_EQ(rc, 0);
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

// F facilities with loose switching rows over three customers, as above:
// facility f has pairwise rows of cap 20 - 2 f and a fixed cost.
RcModel facilities(int F) {
  RcModel g;
  const int per = 4;  // the binary and three flows
  g.n = F * per;
  for (int f = 0; f < F; f++) {
    g.vtype += "BCCC";
    for (int k = 0; k < per; k++) g.lb.push_back(0.0);
    g.ub.insert(g.ub.end(), {1, 1000, 1000, 1000});
    g.c.push_back(60 - 7 * f);
    for (int k = 0; k < 3; k++) g.c.push_back(1 + (3 * f + 2 * k) % 5);
  }
  auto row = [&](std::vector<std::pair<int, double>> e, double b) {
    std::vector<double> a(static_cast<size_t>(g.n), 0.0);
    for (auto [j, v] : e) a[j] = v;
    g.a.insert(g.a.end(), a.begin(), a.end());
    g.b.push_back(b);
    g.sense.push_back('<');
    g.m++;
  };
  for (int f = 0; f < F; f++) {
    int y = per * f, x = y + 1;
    double cap = 20 - 2 * f;
    row({{x, 1}, {x + 1, 1}, {x + 2, 1}, {y, -1000}}, 0);
    row({{x, 1}, {x + 1, 1}}, cap);
    row({{x + 1, 1}, {x + 2, 1}}, cap);
    row({{x, 1}, {x + 2, 1}}, cap);
  }
  const double d[3] = {11, 12, 13};
  for (int k = 0; k < 3; k++) {
    std::vector<std::pair<int, double>> e;
    for (int f = 0; f < F; f++) e.push_back({per * f + 1 + k, -1});
    row(e, -d[k]);
  }
  return g;
}

// Bound tightening's rewrite of the record's loose switching rows, made by
// hand: with the row's binary held open, an LP over the record's model
// maximises the rest of the row, and the row is kept whole with the new
// big-M w - (max + 0.01). The count of rows rewritten.
int rewriteloose(tvk::MipWork *M) {
  tvk::Env *e = tvk::mipenv(M);
  tvk::ProblemData *pd = M->model->pdata;
  const tvk::RowMatrix *rm = nullptr;
  if (tvk::getrowmatrix(e, pd, &rm) || !rm) return -1;
  TVKmodel *lp = nullptr;
  if (TVKrelaxmodel(api(M->model), &lp)) return -1;
  const int n = pd->numvars;
  std::vector<double> zero(static_cast<size_t>(n), 0.0);
  TVKsetdblattrarray(lp, "Obj", 0, n, zero.data());
  TVKsetdblattr(lp, "ObjCon", 0.0);
  TVKsetintparam(TVKgetenv(lp), "OutputFlag", 0);
  int rows = 0;
  for (int i = 0; i < pd->numconstrs; i++) {
    if (pd->sense[i] != '<') continue;
    int bin = -1, bins = 0;
    double K = 0;
    for (int64_t q = rm->rowbeg[i]; q < rm->rowend[i]; q++)
      if (M->vtype[rm->rowind[q]] == 'B') bins++, bin = rm->rowind[q], K = rm->rowval[q];
    if (bins != 1 || K >= 0 || rm->rowend[i] - rm->rowbeg[i] < 3) continue;
    for (int64_t q = rm->rowbeg[i]; q < rm->rowend[i]; q++)
      if (rm->rowind[q] != bin) TVKsetdblattrelement(lp, "Obj", rm->rowind[q], -rm->rowval[q]);
    double lb = 0;
    TVKgetdblattrelement(lp, "LB", bin, &lb);
    TVKsetdblattrelement(lp, "LB", bin, 1.0);
    int st = 0;
    double z = 0;
    if (TVKoptimize(lp) == 0 && TVKgetintattr(lp, "Status", &st) == 0 && st == TVK_OPTIMAL &&
        TVKgetdblattr(lp, "ObjVal", &z) == 0) {
      double w = pd->rhs[i], N = -z + 0.01, nk = w - N;
      if (nk > K + 1) {
        if (!M->adaptcons && tvk::newadaptflags(e, &M->adaptcons, 1)) break;
        tvk::addadaptcoef(e, M->adaptcons, i, bin, nk);
        tvk::addadaptrhs(e, M->adaptcons, i, w);
        for (int64_t q = rm->rowbeg[i]; q < rm->rowend[i]; q++)
          if (rm->rowind[q] != bin) tvk::addadaptcoef(e, M->adaptcons, i, rm->rowind[q], rm->rowval[q]);
        rows++;
      }
    }
    TVKsetdblattrelement(lp, "LB", bin, lb);
    for (int64_t q = rm->rowbeg[i]; q < rm->rowend[i]; q++) TVKsetdblattrelement(lp, "Obj", rm->rowind[q], 0.0);
  }
  TVKfreemodel(lp);
  return rows;
}

// The first record of the model's search, or null.
tvk::MipWork *searchof(tvk::Model *um) {
  tvk::Model *c = um->presolved ? um->presolved : um;
  tvk::MipWork *w = c->mipwork ? c->mipwork : um->mipwork;
  return w ? (w->top ? w->top : w) : nullptr;
}

struct FillState {
  int calls = 0, rows = -2;
  tvk::MipWork *filled = nullptr;  // the record that got the rows
};

// At the first node of the search the record gets the rewritten rows and
// a restart is asked for, as a bound-tightening run does at the root.
int fillcb(TVKmodel *model, void *cbdata, int where, void *usrdata) {
  auto *s = static_cast<FillState *>(usrdata);
  if (where != TVK_CB_MIPNODE || s->filled) return 0;
  s->calls++;
  (void)model;
  tvk::MipWork *R = static_cast<tvk::CallbackData *>(cbdata)->solver;
  if (!R) return 0;
  R = R->top ? R->top : R;
  s->filled = R->current ? R->current : R;
  s->rows = rewriteloose(s->filled);
  return TVKcbsetintparam(cbdata, "TORV_PAR_TRIGGERRESTART", 1);
}

// A search whose record holds rewritten rows restarts with them and ends at
// the optimum found by enumerating the facilities.
TEST_F(BigmRows, SearchRestartedWithRewrittenRowsKeepsTheOptimum) {
  g = facilities(4);
  double opt = 1e100;
  for (int mask = 0; mask < 16; mask++) {
    RcModel f = g;
    for (int k = 0; k < 4; k++) f.lb[4 * k] = f.ub[4 * k] = (mask >> k) & 1;
    TVKmodel *h = load(f.m, f.n, f.a, f.sense.c_str(), f.b, f.c, f.lb, f.ub, nullptr);
    int st = 0;
    double z = 0;
    ASSERT_EQ(TVKoptimize(h), 0);
    TVKgetintattr(h, "Status", &st);
    if (st == TVK_OPTIMAL && TVKgetdblattr(h, "ObjVal", &z) == 0) opt = std::min(opt, z);
  }
  ASSERT_LT(opt, 1e100);
  TVKmodel *m = load(g.m, g.n, g.a, g.sense.c_str(), g.b, g.c, g.lb, g.ub, g.vtype.c_str());
  ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "Threads", 1), 0);
  FillState s;
  ASSERT_EQ(TVKsetcallbackfunc(m, fillcb, &s), 0);
  ASSERT_EQ(TVKoptimize(m), 0);
  ASSERT_GT(s.rows, 0) << "no loose row was rewritten; calls " << s.calls;
  int st = 0;
  double z = 0;
  TVKgetintattr(m, "Status", &st);
  TVKgetdblattr(m, "ObjVal", &z);
  EXPECT_EQ(st, TVK_OPTIMAL);
  EXPECT_NEAR(z, opt, 1e-6);
  tvk::MipWork *R = searchof(M(m));
  ASSERT_NE(R, nullptr);
  EXPECT_GE(R->restarts, 1);
  // The restart model took the rows and freed the buffer; the record is
  // kept with the chain until the model goes.
  EXPECT_EQ(s.filled->adaptcons, nullptr);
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
