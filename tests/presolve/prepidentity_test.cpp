// The presolve machinery without a reduction is the identity: small Netlib
// LPs go through the working model (both forms), the presolved model, its
// solve and postsolve, and come back at their published optimum with
// values, duals and reduced costs that satisfy the optimality conditions of
// the original LP and a basis that re-solves it without an iteration.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../io/netlibsolve.h"
#include "../undersanitizer.h"
#include "lp/lpres.h"
#include "postfixture.h"
#include "presolve/lppost.h"
#include "presolve/prepmodel.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"

namespace {

using tvktest::handle;
using tvktest::HandLp;
using tvktest::internal;
using tvktest::LpSol;

// The LP of a model in the user's terms (dense), as the checks read it.
HandLp userlp(const tvk::ProblemData *pd) {
  HandLp lp;
  lp.m = pd->numconstrs;
  lp.n = pd->numvars;
  lp.a.assign(static_cast<size_t>(lp.m) * lp.n, 0.0);
  lp.objcon = tvk::userobjcon(pd);
  for (int i = 0; i < lp.m; i++) {
    bool neg = pd->gtmarker != 0 && pd->sense[i] == '>';
    lp.rhs.push_back(neg ? -pd->rhs[i] : pd->rhs[i]);
    lp.sense += pd->sense[i];
  }
  for (int j = 0; j < lp.n; j++) {
    lp.lb.push_back(pd->lb[j]);
    lp.ub.push_back(pd->ub[j]);
    lp.obj.push_back(pd->obj[j]);
    for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++) {
      int i = pd->vind[k];
      bool neg = pd->gtmarker != 0 && pd->sense[i] == '>';
      lp.a[static_cast<size_t>(i) * lp.n + j] = neg ? -pd->vval[k] : pd->vval[k];
    }
  }
  return lp;
}

int basiscode(int s) {
  if (s >= 0) return 0;
  if (s == -4) return -1;
  if (s == -5) return -2;
  return s < -3 ? -3 : s;
}

struct PrepIdentity : tvktest::PostFixture {
  // One instance through working model (mode 0 compressed, 1 linked),
  // presolved model, solve, postsolve and the mapped basis; the dense
  // optimality check runs on instances of up to a million matrix slots.
  void identity(const std::string &name, int mode, double want) {
    SCOPED_TRACE(name + (mode ? " linked" : " compressed"));
    TVKmodel *m = nullptr;
    ASSERT_EQ(TVKreadmodel(h, tvktest::netlibfile(name).c_str(), &m), 0);
    models.push_back(m);
    tvk::Model *M = internal(m);
    int n = M->pdata->numvars, rows = M->pdata->numconstrs, sense = M->pdata->modelsense;
    tvk::PresolveModel *pm = nullptr;
    tvk::WorkCounter wc{};
    ASSERT_EQ(tvk::buildpresolvemodel(M, nullptr, mode, &wc, &pm), 0);
    ASSERT_EQ(tvk::buildpresolvedmodel(M, pm, nullptr), 0);
    tvk::freepresolvemodel(M->env, &pm);
    tvk::Model *pre = M->presolved;
    ASSERT_NE(pre, nullptr);
    ASSERT_EQ(pre->pdata->numvars, n);
    ASSERT_EQ(pre->pdata->numconstrs, rows);
    ASSERT_EQ(pre->pdata->numnz, M->pdata->numnz);
    // One thread: with more, the default method races the barrier by the
    // clock, and the basis the winner leaves differs from run to run.
    ASSERT_EQ(TVKsetintparam(TVKgetenv(handle(pre)), "Threads", 1), 0);
    ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "Threads", 1), 0);
    ASSERT_EQ(TVKoptimize(handle(pre)), 0);
    ASSERT_EQ(pre->status, 2);
    ASSERT_EQ(tvk::savelpsolution(pre), 0);
    const tvk::PresolveRec *rec = M->presolverec;
    std::vector<int32_t> basis(n + rows);
    std::vector<double> xs(n + rows), dy(n + rows);
    ASSERT_EQ(tvk::uncrushlpbasis(M, M->pdata, pre->lpwork, rec->maprows, rec->mapcols, rec, basis.data(),
                                  xs.data(), dy.data(), pre->pdata),
              0);
    ASSERT_EQ(tvk::postsolvelp(M, 1, nullptr), 0);
    ASSERT_EQ(M->status, 2);
    if (static_cast<double>(n) * rows <= 1e6) {
      HandLp lp = userlp(M->pdata);
      LpSol got = read(m, n, rows, false);
      tvktest::expectoptimal(lp, sense, got, want, 1e-6);
    }
    std::vector<int> vb(n), cb(rows);
    for (int j = 0; j < n; j++) vb[j] = basiscode(basis[j]);
    for (int i = 0; i < rows; i++) cb[i] = basiscode(basis[n + i]);
    ASSERT_EQ(TVKsetintattrarray(m, "VBasis", 0, n, vb.data()), 0);
    ASSERT_EQ(TVKsetintattrarray(m, "CBasis", 0, rows, cb.data()), 0);
    // Without presolve, whose reductions would take the basis elsewhere.
    ASSERT_EQ(TVKsetintparam(TVKgetenv(m), "Presolve", 0), 0);
    LpSol again = solve(m, n, rows);
    double iters = -1;
    ASSERT_EQ(TVKgetdblattr(m, "IterCount", &iters), 0);
    EXPECT_EQ(iters, 0.0);
    EXPECT_LE(tvktest::relerror(again.obj, want), 1e-6) << again.obj << " against " << want;
  }
};

TEST_F(PrepIdentity, SmallNetlibLpsComeBackUnchanged) {
  std::string folder = tvktest::netlibfolder();
  if (folder.empty()) GTEST_SKIP() << "no Netlib folder";
  std::map<std::string, double> optima = tvktest::publishedoptima(folder);
  for (const char *name : {"afiro", "sc50b", "adlittle", "blend", "share2b", "kb2"})
    for (int mode : {0, 1}) identity(name, mode, optima[name]);
}

TEST_F(PrepIdentity, EveryNetlibInstance) {
  if (UNDER_SANITIZER) GTEST_SKIP() << "every instance is too slow under a sanitizer";
  std::string folder = tvktest::netlibfolder();
  if (folder.empty()) GTEST_SKIP() << "the shared Netlib files are not here";
  std::map<std::string, double> optima = tvktest::publishedoptima(folder);
  for (const std::string &name : tvktest::netlibnames(folder))
    for (int mode : {0, 1}) identity(name, mode, optima[name]);
}

}  // namespace
