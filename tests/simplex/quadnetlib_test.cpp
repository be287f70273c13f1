// The binary128 instance through the simplex driver with Quad 1: Netlib
// instances solved by the dual and by the primal simplex to their published
// optima on a record whose precision flag is 1, with the optimality
// conditions checked on the unscaled model and the objective compared with
// the double solve; the work weight of the instance and the repeatability of
// its work. The sweep runs every instance that binary128 solves within a
// second by both methods and prints a line per solve; TVK_NETLIB_ALL=1 runs
// every instance (the rest take over ten minutes together), TVK_NETLIB_ONLY
// =name one of them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "../runtime/misalignedhost.h"
#include "../undersanitizer.h"
#include "dualfixture.h"
#include "env/limits.h"
#include "lp/quaddbl.h"

using namespace tvktest;

namespace {

struct QuadRun {
  Solution s;
  int precision = -1;
  double secs = 0;
};

// Solves the file with the given method (0 primal, 1 dual) and Quad value.
QuadRun solvefile(DualTest &t, const std::string &name, int method, int quad, tvk::Model **keep = nullptr) {
  QuadRun r;
  std::string path = shareddata() + "/netlib/" + name + ".mps.gz";
  tvk::Model *model = t.read(path);
  if (!model) return r;
  model->env->OutputFlag = 0;
  model->env->Quad = quad;
  model->env->TORV_PAR_PRIMDUALSWITCH = 0;
  tvk::WorkCounter work;
  tvk::workcounterinit(&work, 0);
  auto t0 = std::chrono::steady_clock::now();
  int rc = tvk::runsimplex(model, method, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &work);
  r.secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.s = extract(model);
  r.s.code = rc;
  r.s.work = work.work;
  r.precision = model->lpwork ? model->lpwork->precision : -1;
  if (keep)
    *keep = model;
  else
    TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
  return r;
}

double relerr(double a, double b) { return std::fabs(a - b) / std::max(1.0, std::fabs(b)); }

// One instance in binary128 by one method: optimal on the binary128 record,
// the published optimum, and for the dual the optimality conditions.
void checkquad(DualTest &t, const std::string &name, double optimum, int method) {
  const char *how = method == 1 ? " (dual)" : " (primal)";
  tvk::Model *model = nullptr;
  QuadRun q = solvefile(t, name, method, 1, &model);
  ASSERT_NE(model, nullptr) << name;
  EXPECT_EQ(q.s.code, 0) << name << how;
  EXPECT_EQ(q.s.status, 2) << name << how;
  EXPECT_EQ(q.precision, 1) << name << how;
  EXPECT_LE(relerr(q.s.obj, optimum), 1e-9) << name << how << " objective " << q.s.obj << " optimum " << optimum;
  if (method == 1 && !q.s.x.empty()) {
    tvk::Model *fresh = t.read(shareddata() + "/netlib/" + name + ".mps.gz");
    ASSERT_NE(fresh, nullptr);
    Kkt k = checkkkt(fresh->pdata, q.s);
    EXPECT_LE(k.primal, model->env->FeasibilityTol) << name;
    EXPECT_LE(k.dual, model->env->OptimalityTol) << name;
    EXPECT_LE(k.compl_, 1e-6 * (1 + std::fabs(optimum))) << name;
    TVKfreemodel(reinterpret_cast<TVKmodel *>(fresh));
  }
  TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
}

class QuadNetlib : public DualTest, public ::testing::WithParamInterface<std::string> {};

}  // namespace

TEST_P(QuadNetlib, DualAndPrimalReachThePublishedOptimum) {
  auto opt = netliboptima();
  if (opt.empty()) GTEST_SKIP() << "Netlib data not found";
  ASSERT_TRUE(opt.count(GetParam()));
  checkquad(*this, GetParam(), opt[GetParam()], 1);
  checkquad(*this, GetParam(), opt[GetParam()], 0);
}

// Equality-heavy, boxed, degenerate, ranged and badly scaled instances.
INSTANTIATE_TEST_SUITE_P(Subset, QuadNetlib,
                         ::testing::Values("afiro", "sc105", "kb2", "boeing2", "recipe", "israel", "bore3d", "degen2",
                                           "e226", "capri", "brandy", "scfxm1", "stocfor1", "grow7", "vtpbase"));

// The double and the binary128 solve of one model agree on the optimum far
// below the tolerances, and the binary128 run reports the same work each
// time it is repeated.
TEST_F(DualTest, QuadAgreesWithDoubleAndRepeatsItsWork) {
  auto opt = netliboptima();
  if (opt.empty()) GTEST_SKIP() << "Netlib data not found";
  for (const char *name : {"adlittle", "share2b"}) {
    QuadRun d = solvefile(*this, name, 1, 0);
    QuadRun q1 = solvefile(*this, name, 1, 1), q2 = solvefile(*this, name, 1, 1);
    ASSERT_EQ(d.s.status, 2) << name;
    ASSERT_EQ(q1.s.status, 2) << name;
    EXPECT_EQ(d.precision, 0);
    EXPECT_EQ(q1.precision, 1);
    EXPECT_LE(relerr(q1.s.obj, d.s.obj), 1e-9) << name;
    EXPECT_GT(q1.s.work, 0.0);
    EXPECT_EQ(q1.s.work, q2.s.work) << name;
    EXPECT_EQ(q1.s.iters, q2.s.iters) << name;
  }
}

// Work per counted operation: 1.3 in double, 1.3 x 1.5 in binary128, both
// times sqrt(log10(m / 1000)) above 10000 rows.
TEST(QuadWorkWeight, IsOneAndAHalfTimesTheDoubleWeight) {
  struct Case {
    int m, precision;
    double want;
  };
  const Case cases[] = {{100, 0, 1.3},
                        {100, 1, 1.95},
                        {10000, 1, 1.95},
                        {40000, 0, 1.3 * std::sqrt(std::log10(40.0))},
                        {40000, 1, 1.95 * std::sqrt(std::log10(40.0))}};
  for (const Case &c : cases) {
    tvk::LpWork lp{};
    lp.m = c.m;
    lp.precision = c.precision;
    EXPECT_DOUBLE_EQ(tvk::primalworkfactor(&lp), c.want) << c.m << " " << c.precision;
  }
}

bool on16(const void *p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

// The binary128 arrays of the record, its factor and its pricing records.
void expectaligned(const tvk::LpWork *lp, const char *what) {
  const tvk::SimplexVecs<tvk::quad> &v = lp->qv;
  for (const void *p : {static_cast<const void *>(v.dj), static_cast<const void *>(v.xbasic),
                        static_cast<const void *>(v.pivotrow->val), static_cast<const void *>(v.pivotcol->val),
                        static_cast<const void *>(v.rho->val), static_cast<const void *>(v.workvec1->val)})
    EXPECT_TRUE(on16(p)) << what;
  const tvk::LuFactorT<tvk::quad> *f = lp->lufactorquad;
  ASSERT_NE(f, nullptr) << what;
  const void *fa[] = {f->storeval, f->udiag, f->workval, f->workval2, f->spike->val, f->urow->val, f->workblock->base};
  for (int k = 0; k < 7; k++) EXPECT_TRUE(on16(fa[k])) << what << " factor array " << k;
  if (lp->dualpricingquad) {
    EXPECT_TRUE(on16(lp->dualpricingquad->weight)) << what;
    EXPECT_TRUE(on16(lp->dualpricingquad->ratio)) << what;
  }
}

// Host allocator callbacks that return blocks 8 bytes off a multiple of 16:
// the binary128 solves still find the published optima, on arrays that are
// all 16-byte aligned, and every block goes back to the host.
TEST(QuadAlignment, MisalignedHostBlocksStillGiveAlignedBinary128Arrays) {
  auto opt = netliboptima();
  if (opt.empty()) GTEST_SKIP() << "Netlib data not found";
  tvktest::MisalignedHost host;
  TVKenv *henv = nullptr;
  ASSERT_EQ(TVKemptyenvadvnocheck(&henv, tvktest::mismalloc, tvktest::miscalloc, tvktest::misrealloc,
                                  tvktest::misfree, nullptr, nullptr, &host),
            0);
  ASSERT_EQ(TVKsetintparam(henv, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(henv), 0);
  for (const char *name : {"afiro", "kb2", "adlittle"}) {
    for (int method : {1, 0}) {
      SCOPED_TRACE(std::string(name) + (method ? " dual" : " primal"));
      TVKmodel *hm = nullptr;
      ASSERT_EQ(TVKreadmodel(henv, (shareddata() + "/netlib/" + name + ".mps.gz").c_str(), &hm), 0);
      auto *model = reinterpret_cast<tvk::Model *>(hm);
      model->env->Quad = 1;
      model->env->TORV_PAR_PRIMDUALSWITCH = 0;
      tvk::WorkCounter work;
      tvk::workcounterinit(&work, 0);
      EXPECT_EQ(tvk::runsimplex(model, method, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &work), 0);
      EXPECT_EQ(model->status, 2);
      ASSERT_NE(model->lpwork, nullptr);
      EXPECT_EQ(model->lpwork->precision, 1);
      expectaligned(model->lpwork, name);
      ASSERT_NE(model->solquality, nullptr);
      EXPECT_LE(relerr(model->solquality->objval, opt[name]), 1e-9);
      TVKfreemodel(hm);
    }
  }
  EXPECT_EQ(host.on16.load(), 0);  // the host never gave an aligned block
  EXPECT_GT(host.blocks.load(), 0);
  TVKfreeenv(henv);
  EXPECT_EQ(host.live.load(), 0);
}

// The instances that binary128 takes more than a second to solve by the
// dual and the primal simplex together, left to the run over every
// instance.
const char *QUADSLOW[] = {"25fv47",  "80bau3b", "bnl2",     "d2q06c", "d6cube",   "degen3", "dfl001", "fit1p",
                          "fit2d",   "fit2p",   "greenbea", "greenbeb", "grow15", "grow22", "maros-r7", "nesm",
                          "perold",  "pilot",   "pilot4",   "pilot87",  "pilotnov", "stocfor2", "wood1p", "woodw"};

TEST_F(DualTest, QuadNetlibSweep) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "the sweep is too slow under a sanitizer";
  auto opt = netliboptima();
  if (opt.empty()) GTEST_SKIP() << "Netlib data not found";
  const char *every = std::getenv("TVK_NETLIB_ALL");
  bool all = every && *every && std::string(every) != "0";
  const char *only = std::getenv("TVK_NETLIB_ONLY");
  int solved[2] = {0, 0}, count = 0;
  double secs[2] = {0, 0};
  for (auto &kv : opt) {
    if (only && kv.first != only) continue;
    if (!all && !only && std::find(std::begin(QUADSLOW), std::end(QUADSLOW), kv.first) != std::end(QUADSLOW)) continue;
    count++;
    for (int method : {1, 0}) {
      QuadRun q = solvefile(*this, kv.first, method, 1);
      bool ok = q.s.code == 0 && q.s.status == 2 && q.precision == 1 && relerr(q.s.obj, kv.second) <= 1e-9;
      solved[method] += ok;
      secs[method] += q.secs;
      std::printf("%-10s %-6s status %2d rel %8.1e iters %8.0f secs %8.2f %s\n", kv.first.c_str(),
                  method ? "dual" : "primal", q.s.status, relerr(q.s.obj, kv.second), q.s.iters, q.secs,
                  ok ? "ok" : "FAIL");
      std::fflush(stdout);
      EXPECT_TRUE(ok) << kv.first << (method ? " dual" : " primal");
    }
  }
  std::printf("binary128: dual %d / %d in %.1f s, primal %d / %d in %.1f s\n", solved[1], count, secs[1], solved[0],
              count, secs[0]);
  if (!only) {
    EXPECT_EQ(count, all ? 91 : 91 - static_cast<int>(std::size(QUADSLOW)));
  }
}

namespace {

// A double run stopped part way that asks for binary128 as numerical
// trouble would; the driver switches the record and runs the binary128
// instance, which solves the LP to the end.
// The dual through the driver with the given instance hook in place.
Solution solvedualhooked(tvk::Model *model, int (*dual)(tvk::Model *, tvk::WorkCounter *)) {
  model->env->TORV_PAR_PRIMDUALSWITCH = 0;
  tvk::LpInstanceHooks hooks{};
  hooks.dualsimplex = dual;
  tvk::setlpinstancehooks(&hooks);
  Solution s = solvedual(model);
  tvk::setlpinstancehooks(nullptr);
  return s;
}

struct SwitchProbe {
  int quadruns = 0;
  double doubleiters = 0, quaditers = 0;
};
SwitchProbe probe;

int probedual(tvk::Model *model, tvk::WorkCounter *work) {
  tvk::LpWork *lp = model->lpwork;
  if (lp->precision == 0) {
    lp->iterlimit = 30;
    int rc = tvk::dualsimplex<double>(model, work);
    lp->iterlimit = 1e100;
    probe.doubleiters = lp->runiters;
    if (rc == 0 && lp->status == tvk::STATUS_ITERATION_LIMIT) lp->status = tvk::LPS_TOQUAD;
    return rc;
  }
  probe.quadruns++;
  int rc = tvk::dualsimplex<tvk::quad>(model, work);
  probe.quaditers = lp->runiters - probe.doubleiters;
  return rc;
}

}  // namespace

TEST_F(DualTest, SwitchToQuadFinishesTheSolveInBinary128) {
  auto opt = netliboptima();
  if (opt.empty()) GTEST_SKIP() << "Netlib data not found";
  tvk::Model *model = read(shareddata() + "/netlib/adlittle.mps.gz");
  ASSERT_NE(model, nullptr);
  probe = SwitchProbe{};
  Solution s = solvedualhooked(model, probedual);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(s.status, 2);
  EXPECT_EQ(model->lpwork->precision, 1);
  EXPECT_EQ(count("Warning: switch to quad precision\n"), 1);
  EXPECT_EQ(probe.doubleiters, 30);
  EXPECT_EQ(probe.quadruns, 1);
  EXPECT_GT(probe.quaditers, 0);
  EXPECT_EQ(s.iters, probe.doubleiters + probe.quaditers);
  EXPECT_LE(relerr(s.obj, opt["adlittle"]), 1e-9);
  tvk::Model *fresh = read(shareddata() + "/netlib/adlittle.mps.gz");
  ASSERT_NE(fresh, nullptr);
  Kkt k = checkkkt(fresh->pdata, s);
  EXPECT_LE(k.primal, 1e-6);
  EXPECT_LE(k.dual, 1e-6);
  TVKfreemodel(reinterpret_cast<TVKmodel *>(fresh));
  TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
}

namespace {

// The double run as it is, with what it leaves for the switch: its status,
// its iterations and the statuses of the variables, which the binary128 run
// must start from.
struct NaturalProbe {
  int doublestatus = 0, quadruns = 0;
  double doubleiters = 0, quaditers = 0;
  std::vector<int> atswitch, atquadstart;
};
NaturalProbe natural;

int naturaldual(tvk::Model *model, tvk::WorkCounter *work) {
  tvk::LpWork *lp = model->lpwork;
  int nm = lp->n + lp->m;
  if (lp->precision == 0) {
    int rc = tvk::dualsimplex<double>(model, work);
    natural.doublestatus = lp->status;
    natural.doubleiters = lp->runiters;
    natural.atswitch.assign(lp->vstat, lp->vstat + nm);
    return rc;
  }
  if (natural.quadruns++ == 0) natural.atquadstart.assign(lp->vstat, lp->vstat + nm);
  double before = lp->runiters;
  int rc = tvk::dualsimplex<tvk::quad>(model, work);
  natural.quaditers += lp->runiters - before;
  return rc;
}

// Five columns, nine rows, coefficients from 1e-8 to 3e8, scaling off. Rows
// 8 and 4 with the bounds prove it infeasible: row 8 needs x3 >= 40.23, which
// puts row 4's activity above 2.25e7 against its right-hand side 1.69e7.
Lp badlyscaled() {
  Lp d;
  const char sense[] = {'=', '>', '<', '<', '=', '=', '>', '<', '='};
  const double rhs[] = {45272.770899140873,  -101198464.43775754, 357055703.77934879,
                        562.27583331480218,  16941709.614762105,  119277178.85321543,
                        -0.00029301248243151476, -1.4021225609099126, 12611178216.897684};
  for (int i = 0; i < 9; i++) d.row(sense[i], rhs[i]);
  d.col(-583.15341221603433, 0, 0.010654659910143539,
        {{0, 11309703.400195448}, {3, -6.2208759501779297e-05}, {4, -35.313655596177547}, {5, 2914935.4956597593}});
  d.col(-366.4038909517181, 0, 1248.2377626141922,
        {{1, -134947.42605181626},
         {2, 403011.50471403508},
         {3, -1.9382939690816228e-06},
         {4, 0.00014569860072774355},
         {5, 166735.52250990985},
         {7, 0.00016574366488709941}});
  d.col(476.40685344688956, 0, 55.251831855648234,
        {{0, 12.483163218947213},
         {1, 1315.7158853723624},
         {5, -5.5956642814015237e-09},
         {7, 0.00011777867673199695},
         {8, 0.012148107341186602}});
  d.col(0.0017166555748238162, 0, 57.454682792259227,
        {{0, -0.00028820325661861894},
         {1, 0.093460687314163737},
         {3, 13.212320800601196},
         {4, 560900.74394565285},
         {6, -1.0404389360693346e-05},
         {7, -0.055086924795827788},
         {8, 313427988.80773354}});
  d.col(2.0957499911165058, 0, 216.8596323318248,
        {{0, -1.073443562168661e-08},
         {1, 3.9209030582498179e-08},
         {3, -9.2543996387699505e-05},
         {4, 271.71603507004335},
         {6, 9.1275852047895407e-08},
         {7, 1.7435012259586372e-09}});
  return d;
}

}  // namespace

// With Quad -1 the double dual simplex meets pivots on which row and column
// disagree and asks for binary128 itself; the driver switches the record,
// warns once, and the binary128 run goes on from the basis the double run
// left and proves the LP infeasible.
TEST_F(DualTest, BadlyScaledLpSwitchesToQuadOnItsOwn) {
  Lp d = badlyscaled();
  // The infeasibility the rows show, in the data itself.
  double x3min = (d.rhs[8] - 0.012148107341186602 * d.ub[2]) / 313427988.80773354;
  EXPECT_GT(560900.74394565285 * x3min - 35.313655596177547 * d.ub[0], 1.3 * d.rhs[4]);
  tvk::Model *model = load(d);
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->env->Quad, -1);
  model->env->ScaleFlag = 0;
  natural = NaturalProbe{};
  Solution s = solvedualhooked(model, naturaldual);
  EXPECT_EQ(s.code, 0);
  EXPECT_EQ(natural.doublestatus, tvk::LPS_TOQUAD);
  EXPECT_GT(natural.doubleiters, 0);
  EXPECT_GE(natural.quadruns, 1);
  EXPECT_EQ(natural.atquadstart, natural.atswitch);
  EXPECT_GT(natural.quaditers, 0);
  EXPECT_EQ(count("Warning: switch to quad precision\n"), 1);
  EXPECT_EQ(model->lpwork->precision, 1);
  EXPECT_EQ(s.status, 3);
  EXPECT_EQ(s.iters, natural.doubleiters + natural.quaditers);
  TVKfreemodel(reinterpret_cast<TVKmodel *>(model));
}
