// Solution, basis and certificate attributes read through the getters of
// the attribute index, on the sample model with result records filled by
// hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/errors.h"
#include "env/solattrs.h"
#include "iis/iisresult.h"
#include "factor/factor.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "modelfixture.h"

using namespace tvk;

namespace {

struct SolAttrs : DataModel {
  void SetUp() override {
    DataModel::SetUp();
    loadsample();
    index();
  }
  std::string msg() const { return model->env->message ? model->env->message : ""; }
  int intattr(const char *name) {
    int v = -12345;
    EXPECT_EQ(getscalar(name, &v), 0) << name << ": " << msg();
    return v;
  }
  double dblattr(const char *name) {
    double v = -12345;
    EXPECT_EQ(getscalar(name, &v), 0) << name << ": " << msg();
    return v;
  }
  LpWork *lpwork(int flags) {
    model->lpwork = envzalloc<LpWork>(model->env, 1);
    LpWork *lp = model->lpwork;
    lp->flags = flags;
    lp->n = pd->numvars;
    lp->m = pd->numconstrs;
    lp->infeasvar = lp->unbdvar = lp->leavingrow = -1;
    return lp;
  }
  InteriorSol *interior(bool withx) {
    EXPECT_EQ(newinteriorsol(model->env, &model->interiorsol), 0);
    if (withx) model->interiorsol->x = arr<double>({1, 2, 3});
    return model->interiorsol;
  }
  // Primal values and duals of the rows, as kept after crossover.
  void kept() {
    model->solquality->barx = arr<double>({1, 2, 3});
    model->solquality->barpi = arr<double>({0, 0, 0, 4, 5});
  }
  MipResult *mip() {
    EXPECT_EQ(newmipresult(model), 0);
    return model->mipresult;
  }
};

TEST_F(SolAttrs, StatusAndCountersOfAModelWithoutResults) {
  EXPECT_EQ(intattr("Status"), 1);
  EXPECT_EQ(intattr("SolCount"), 0);
  EXPECT_EQ(intattr("BarStatus"), 1);
  EXPECT_EQ(intattr("ConcurrentWinMethod"), -1);
  EXPECT_EQ(dblattr("FirstSolNode"), 1e100);
  int v = 0;
  EXPECT_EQ(getscalar("ConcurrentWinner", &v), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(msg(), "Requested data not available");
  freesolquality(model);
  EXPECT_EQ(intattr("ConcurrentWinMethod"), -1);
}

TEST_F(SolAttrs, MipResultDecidesStatusCountsAndWinner) {
  model->status = 2;
  MipResult *r = mip();
  r->status = 9;
  r->solcount = 3;
  r->concurrentwinner = 1;
  r->firstsolnode = 7;
  EXPECT_EQ(intattr("Status"), 9);
  EXPECT_EQ(intattr("SolCount"), 3);
  EXPECT_EQ(intattr("ConcurrentWinner"), 1);
  EXPECT_EQ(dblattr("FirstSolNode"), 7.0);
  r->concurrentwinner = -1;
  int v = 0;
  EXPECT_EQ(getscalar("ConcurrentWinner", &v), TVK_ERROR_DATA_NOT_AVAILABLE);
  // Without problem data nothing counts, whatever the record says.
  ProblemData *kept = model->pdata;
  model->pdata = nullptr;
  EXPECT_EQ(intattr("SolCount"), 0);
  EXPECT_EQ(dblattr("FirstSolNode"), 1e100);
  model->pdata = kept;
}

TEST_F(SolAttrs, SolutionCountOfContinuousResults) {
  struct Case {
    int status;
    bool lp, interiorrec, x;
    int count;
  } cases[] = {
      {2, true, false, false, 1},    // LP ending Optimal
      {2, false, true, true, 1},     // barrier without crossover
      {2, false, true, false, 0},    // stored record without values
      {13, false, true, true, 1},    // Sub-Optimal barrier with a primal vector
      {13, true, false, false, 0},   // Sub-Optimal simplex
      {3, true, true, true, 0},      // Infeasible
  };
  for (const Case &c : cases) {
    model->status = c.status;
    if (c.lp) lpwork(LPW_BASIS | LPW_PRIMAL);
    if (c.interiorrec) interior(c.x);
    EXPECT_EQ(intattr("SolCount"), c.count) << c.status << c.lp << c.interiorrec << c.x;
    freelpwork(model->env, &model->lpwork);
    freeinteriorsol(model);
  }
}

TEST_F(SolAttrs, BarrierStatusPrefersTheKeptStatus) {
  model->solquality->barstatus = 5;
  interior(false)->status = 13;
  EXPECT_EQ(intattr("BarStatus"), 5);
  model->solquality->barstatus = 0;
  EXPECT_EQ(intattr("BarStatus"), 13);
  model->interiorsol->status = 0;
  EXPECT_EQ(intattr("BarStatus"), 1);
}

TEST_F(SolAttrs, VectorsOfAnUnsolvedModelAreNotAvailable) {
  std::vector<double> v(3, -7);
  for (const char *name : {"X", "Slack", "RC", "Pi", "QCSlack", "QCPi", "BarX", "BarPi"}) {
    model->env->message[0] = '\0';
    EXPECT_EQ(get(name, 0, 1, nullptr, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE) << name;
    EXPECT_EQ(msg(), "Requested data not available") << name;
  }
  EXPECT_EQ(v, std::vector<double>(3, -7));
}

TEST_F(SolAttrs, AvailabilityFollowsTheSolutionMask) {
  model->status = 2;
  lpwork(LPW_BASIS | LPW_PRIMAL);
  std::vector<double> v(3);
  EXPECT_NE(get("X", 0, 3, nullptr, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_NE(get("Slack", 0, 2, nullptr, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(get("RC", 0, 3, nullptr, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(get("Pi", 0, 2, nullptr, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(get("QCSlack", 0, 1, nullptr, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE);  // no stored record
  model->lpwork->flags |= LPW_DUAL;
  EXPECT_NE(get("RC", 0, 3, nullptr, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_NE(get("QCPi", 0, 1, nullptr, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
  // A MIP's X is its incumbent; the getter refuses whenever a MIP result
  // exists, also one without solutions.
  mip();
  EXPECT_EQ(get("X", 0, 3, nullptr, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(get("Slack", 0, 2, nullptr, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
  // Loaded status means no solution information at all.
  freemipresult(model);
  model->status = 1;
  EXPECT_EQ(get("X", 0, 3, nullptr, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
}

// The getters hand each request to the reader that owns the values; which
// one answered shows in the text of the reader that is not built yet.
TEST_F(SolAttrs, RequestsGoToTheReaderOfTheirKind) {
  struct Case {
    const char *name;
    int count;  // -1: all elements
    bool lp;
    const char *reader;
  } cases[] = {
      {"X", -1, true, "primal values and slacks of an LP result"},
      {"X", 2, true, "primal values of the LP working record"},
      {"X", 2, false, "primal values of the stored solution"},
      {"Slack", -1, false, "primal values and slacks of an LP result"},
      {"Slack", 1, true, "slacks of the LP working record"},
      {"Slack", 1, false, "slacks of the stored solution"},
      {"RC", -1, true, "reduced costs of the LP working record"},
      {"RC", 2, false, "reduced costs of the stored solution"},
      {"Pi", 1, true, "duals of the LP working record"},
      {"Pi", 1, false, "duals of the stored solution"},
      {"QCSlack", 1, false, "slacks of the stored solution"},
      {"QCPi", 1, true, "duals of the stored solution"},
      {"BarX", 2, true, "primal values of the stored solution"},
      {"BarPi", 2, false, "duals of the stored solution"},
  };
  model->status = 2;
  std::vector<double> v(3);
  for (const Case &c : cases) {
    if (c.lp)
      lpwork(LPW_BASIS | LPW_PRIMAL | LPW_DUAL);
    interior(true)->pi = arr<double>({4, 5});
    EXPECT_EQ(get(c.name, 0, c.count, nullptr, v.data()), TVK_ERROR_NOT_SUPPORTED) << c.name;
    EXPECT_EQ(msg(), std::string("Unsupported operation: ") + c.reader) << c.name << " " << c.count << c.lp;
    freelpwork(model->env, &model->lpwork);
    freeinteriorsol(model);
  }
}

// The stored-solution vectors are there once a record holds them: the
// interior record's, or those kept after crossover.
TEST_F(SolAttrs, StoredVectorsNeedKeptValues) {
  std::vector<double> v(3, -7);
  interior(false);
  for (const char *name : {"BarX", "BarPi"}) {
    EXPECT_EQ(get(name, 0, 2, nullptr, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE) << name;
    EXPECT_EQ(msg(), "Requested data not available") << name;
  }
  EXPECT_EQ(v, std::vector<double>(3, -7));
  freeinteriorsol(model);
  kept();
  EXPECT_EQ(get("BarX", 0, 2, nullptr, v.data()), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(msg(), "Unsupported operation: primal values of the stored solution");
  EXPECT_EQ(get("BarPi", 0, 2, nullptr, v.data()), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(msg(), "Unsupported operation: duals of the stored solution");
}

// Condition numbers measure the factor of the working basis; N2Kappa also
// needs the dual pricing weights.
TEST_F(SolAttrs, ConditionNumbersNeedAFactoredBasis) {
  const char *names[] = {"Kappa", "KappaExact", "N2Kappa"};
  auto expect = [&](const char *name, int rc, const std::string &text) {
    double k = -7;
    model->env->message[0] = '\0';
    EXPECT_EQ(getscalar(name, &k), rc) << name;
    EXPECT_EQ(msg(), text) << name;
    EXPECT_EQ(k, -7) << name;
  };
  for (const char *name : names) expect(name, TVK_ERROR_DATA_NOT_AVAILABLE, "Requested data not available");
  model->status = 2;
  kept();
  LpWork *lp = lpwork(LPW_BASIS | LPW_PRIMAL | LPW_DUAL);
  for (const char *name : names) expect(name, TVK_ERROR_DATA_NOT_AVAILABLE, "Requested data not available");
  lp->badindex = -1;
  ASSERT_EQ(alloclufactor(lp), 0);
  expect("Kappa", TVK_ERROR_NOT_SUPPORTED, "Unsupported operation: condition estimate of the basis");
  expect("KappaExact", TVK_ERROR_NOT_SUPPORTED, "Unsupported operation: exact condition number of the basis");
  expect("N2Kappa", TVK_ERROR_DATA_NOT_AVAILABLE, "Requested data not available");
}

TEST_F(SolAttrs, HasDualNormFollowsFactorAndPricing) {
  EXPECT_EQ(intattr("HasDualNorm"), 0);  // no working record
  LpWork *lp = lpwork(LPW_BASIS);
  lp->hasdualpricing = 1;
  lp->hasdualnorms = 1;
  EXPECT_EQ(intattr("HasDualNorm"), 0);  // no factor
  lp->hasfactor = 1;
  EXPECT_EQ(intattr("HasDualNorm"), 2);
  lp->hasdualnorms = 0;
  EXPECT_EQ(intattr("HasDualNorm"), 1);
  lp->hasdualpricing = 0;
  EXPECT_EQ(intattr("HasDualNorm"), 0);
  lp->hasprimalpricing = 1;
  EXPECT_EQ(intattr("HasDualNorm"), 1);
}

struct Certificates : SolAttrs {
  void SetUp() override {
    SolAttrs::SetUp();
    pd->numqnz = 0;  // a plain LP: certificates refuse QPs
    pd->numqconstrs = 0;
    pd->numint = pd->numbin = pd->numsos = 0;
  }
};

TEST_F(Certificates, UnboundedRayComesFromTheCache) {
  model->status = 5;
  lpwork(LPW_BASIS | LPW_PRIMAL);
  model->solquality->unbdray = arr<double>({0.5, 0, -2});
  std::vector<double> v(3, 9);
  ASSERT_EQ(get("UnbdRay", 0, -1, nullptr, v.data()), 0);
  EXPECT_EQ(v, (std::vector<double>{0.5, 0, -2}));
  int list[] = {2, 0};
  ASSERT_EQ(get("UnbdRay", 0, 2, list, v.data()), 0);
  EXPECT_EQ(v[0], -2);
  EXPECT_EQ(v[1], 0.5);
  ASSERT_EQ(get("UnbdRay", 1, 2, nullptr, v.data()), 0);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], -2);
  ASSERT_NE(model->solquality->unbdray, nullptr);  // kept for the next read
}

TEST_F(Certificates, FailedRayReadsDropTheCache) {
  model->status = 5;
  LpWork *lp = lpwork(LPW_BASIS | LPW_PRIMAL);
  SolQuality *q = model->solquality;
  // An index past the variables fails after the earlier elements.
  q->unbdray = arr<double>({1, 2, 3});
  int list[] = {1, 3};
  std::vector<double> v(2, 9);
  EXPECT_EQ(get("UnbdRay", 0, 2, list, v.data()), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(v[0], 2);
  EXPECT_EQ(v[1], 9);
  EXPECT_EQ(q->unbdray, nullptr);
  // Refusals drop it too: an infeasible variable recorded, a QP, another status.
  struct Refusal {
    int status, infeasvar, numqnz;
  } refusals[] = {{5, 1, 0}, {5, -1, 1}, {2, -1, 0}};
  for (const Refusal &r : refusals) {
    model->status = r.status;
    lp->infeasvar = r.infeasvar;
    pd->numqnz = r.numqnz;
    q->unbdray = arr<double>({1, 2, 3});
    EXPECT_EQ(get("UnbdRay", 0, 1, nullptr, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE) << r.status;
    EXPECT_EQ(q->unbdray, nullptr) << r.status;
  }
  // Without a cache the ray is asked of the LP layer.
  model->status = 5;
  lp->infeasvar = -1;
  pd->numqnz = 0;
  EXPECT_EQ(get("UnbdRay", 0, 1, nullptr, v.data()), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(q->unbdray, nullptr);
}

TEST_F(Certificates, FarkasDualAndProof) {
  model->status = 3;
  lpwork(LPW_BASIS);
  SolQuality *q = model->solquality;
  q->farkasdual = arr<double>({-1, 0.25});
  q->farkasproof = 2.5;
  std::vector<double> v(2);
  ASSERT_EQ(get("FarkasDual", 0, -1, nullptr, v.data()), 0);
  EXPECT_EQ(v, (std::vector<double>{-1, 0.25}));
  EXPECT_EQ(dblattr("FarkasProof"), 2.5);
  EXPECT_EQ(get("FarkasDual", 2, 1, nullptr, v.data()), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(q->farkasdual, nullptr);
  EXPECT_EQ(q->farkasproof, 0.0);
  // Without a stored proof the proof is asked of the LP layer.
  double p = -1;
  EXPECT_EQ(getscalar("FarkasProof", &p), TVK_ERROR_NOT_SUPPORTED);
  freelpwork(model->env, &model->lpwork);
  EXPECT_EQ(getscalar("FarkasProof", &p), TVK_ERROR_DATA_NOT_AVAILABLE);
  model->lpwork = nullptr;
  lpwork(LPW_BASIS);
  q->farkasdual = arr<double>({1, 1});
  model->status = 5;
  EXPECT_EQ(get("FarkasDual", 0, 1, nullptr, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(q->farkasdual, nullptr);
}

TEST_F(Certificates, UnboundedAndInfeasibleVariables) {
  int v = 0;
  model->status = 5;
  LpWork *lp = lpwork(LPW_BASIS);
  EXPECT_EQ(getscalar("UnbdVar", &v), TVK_ERROR_DATA_NOT_AVAILABLE);
  lp->unbdvar = 2;
  EXPECT_EQ(intattr("UnbdVar"), 2);
  EXPECT_EQ(getscalar("InfeasVar", &v), TVK_ERROR_DATA_NOT_AVAILABLE);  // not infeasible
  model->status = 3;
  EXPECT_EQ(getscalar("UnbdVar", &v), TVK_ERROR_DATA_NOT_AVAILABLE);
  lp->infeasvar = 1;
  EXPECT_EQ(intattr("InfeasVar"), 1);
  lp->infeasvar = -1;
  EXPECT_EQ(getscalar("InfeasVar", &v), TVK_ERROR_DATA_NOT_AVAILABLE);  // no dual pricing
  lp->hasdualpricing = 1;
  lp->leavingrow = 0;
  EXPECT_EQ(getscalar("InfeasVar", &v), TVK_ERROR_NOT_SUPPORTED);  // the basis head is asked for
  lp->infeasvar = 1;
  pd->numqnz = 1;
  EXPECT_EQ(getscalar("InfeasVar", &v), TVK_ERROR_DATA_NOT_AVAILABLE);  // a QP
}

TEST_F(SolAttrs, IisReadsNeedAnInfeasibleModel) {
  std::vector<int> v(3, -7);
  int minimal = -7;
  EXPECT_EQ(getscalar("IISMinimal", &minimal), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(minimal, 0);
  for (const char *name : {"IISLB", "IISUB", "IISConstr", "IISSOS", "IISQConstr"})
    EXPECT_EQ(get(name, 0, 1, nullptr, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE) << name;
  model->status = 3;
  EXPECT_EQ(get("IISConstr", 0, 1, nullptr, v.data()), TVK_ERROR_NOT_SUPPORTED);  // asks the IIS layer
  // Kinds the model is not: refused before any IIS result is looked at.
  pd->numint = pd->numbin = pd->numsos = 0;
  pd->numqconstrs = 0;
  EXPECT_EQ(get("IISSOS", 0, 0, nullptr, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(get("IISGenConstr", 0, 0, nullptr, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(get("IISQConstr", 0, 0, nullptr, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
}

TEST_F(SolAttrs, IisMembershipByKind) {
  // Three variables, two linear, one SOS and one quadratic constraint.
  IisResult iis{arr<int32_t>({1, 2, 3, 0, 5, 1, 0}), 1};
  std::vector<int32_t> v(3, -7);
  ASSERT_EQ(readiismembers(model, &iis, ATTR_VAR, 1, 0, -1, nullptr, v.data()), 0);
  EXPECT_EQ(v, (std::vector<int32_t>{1, 0, 1}));
  ASSERT_EQ(readiismembers(model, &iis, ATTR_VAR, 2, 0, -1, nullptr, v.data()), 0);
  EXPECT_EQ(v, (std::vector<int32_t>{0, 1, 1}));
  ASSERT_EQ(readiismembers(model, &iis, ATTR_CONSTR, 0, 0, -1, nullptr, v.data()), 0);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 1);
  ASSERT_EQ(readiismembers(model, &iis, ATTR_SOS, 0, 0, 1, nullptr, v.data()), 0);
  EXPECT_EQ(v[0], 1);
  ASSERT_EQ(readiismembers(model, &iis, ATTR_QCONSTR, 0, 0, 1, nullptr, v.data()), 0);
  EXPECT_EQ(v[0], 0);
  // An index outside the kind fails after the elements before it.
  int list[] = {1, 2};
  v.assign(3, -7);
  EXPECT_EQ(readiismembers(model, &iis, ATTR_CONSTR, 0, 0, 2, list, v.data()), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], -7);
  envfree(model->env, iis.members);
}

}  // namespace
