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
#include "simplex/simplex.h"
#include "modelfixture.h"

using namespace tvk;

namespace {

struct SolAttrs : DataModel {
  std::vector<double> bounds;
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
    lp->badindex = lp->entercol = lp->proofrow = -1;
    // Every variable nonbasic at a zero lower bound, zero reduced costs.
    int nm = lp->n + lp->m;
    lp->vstat = envalloc<int32_t>(model->env, nm);
    for (int k = 0; k < nm; k++) lp->vstat[k] = -1;
    lp->dv.xbasic = envzalloc<double>(model->env, lp->m + 1);
    lp->dv.dj = envzalloc<double>(model->env, nm);
    bounds.assign(nm, 0.0);
    lp->lb = lp->ub = bounds.data();
    lp->method = 1;
    lp->objscale = 1;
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
  // QCPi passes the mask and is read from the stored record's duals.
  interior(false)->pi = arr<double>({4, 5, 6});
  EXPECT_EQ(get("QCPi", 0, 1, nullptr, v.data()), 0);
  freeinteriorsol(model);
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

// The getters hand each request to the reader that owns the values; the
// working record and the stored solution hold different values.
TEST_F(SolAttrs, RequestsGoToTheReaderOfTheirKind) {
  struct Case {
    const char *name;
    int count;  // -1: all elements
    bool lp;
    double first;  // value of the first element read
  } cases[] = {
      {"X", -1, true, 10},     {"X", 2, true, 10},      {"X", 2, false, 1},    {"Slack", -1, false, 1},
      {"Slack", 1, true, -7},  // row 0 is '>': its slack is negated
      {"Slack", 1, false, 1},  {"RC", -1, true, -1},    // maximisation: minus the record's reduced cost
      {"Pi", 1, true, 0},      {"Pi", 1, false, 4},     {"QCSlack", 1, false, 3}, {"QCPi", 1, true, 6},
      {"BarX", 2, true, 1},    {"BarPi", 2, false, 4},
  };
  model->status = 2;
  std::vector<double> v(3);
  double lb[5] = {10, 20, 30, 0, 0}, ub[5] = {1e30, 1e30, 1e30, 1e30, 1e30};
  for (const Case &c : cases) {
    if (c.lp) {
      // Columns at their lower bounds, both slacks basic.
      LpWork *lp = lpwork(LPW_BASIS | LPW_PRIMAL | LPW_DUAL);
      lp->lb = lb;
      lp->ub = ub;
      lp->sense = pd->sense;
      lp->vstat[3] = 0;
      lp->vstat[4] = 1;
      lp->dv.xbasic[0] = 7;
      lp->dv.xbasic[1] = 8;
      for (int j = 0; j < 3; j++) lp->dv.dj[j] = j + 1;
    }
    InteriorSol *s = interior(true);
    s->pi = arr<double>({4, 5, 6});
    s->slack = arr<double>({1, 2, 3});
    v.assign(3, -99);
    EXPECT_EQ(get(c.name, 0, c.count, nullptr, v.data()), 0) << c.name << " " << c.count << c.lp << ": " << msg();
    EXPECT_EQ(v[0], c.first) << c.name << " " << c.count << c.lp;
    freelpwork(model->env, &model->lpwork);
    freeinteriorsol(model);
  }
  // Reduced costs of a stored solution without them are derived from the
  // quadratic-constraint duals first.
  // The attempt leaves its mark on the record (the QCPDual hint printed,
  // or the attempt recorded as failed); no reduced costs come of it here.
  InteriorSol *s = interior(true);
  EXPECT_EQ(get("RC", 0, 2, nullptr, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_TRUE(s->qcpdualwarned == 1 || s->qcpdualdone == 1);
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
  ASSERT_EQ(get("BarX", 0, 2, nullptr, v.data()), 0);
  EXPECT_EQ(v[1], 2);
  ASSERT_EQ(get("BarPi", 0, 2, nullptr, v.data()), 0);
  EXPECT_EQ(v[1], 5);  // the row part, the sense (maximisation) applied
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
  // A factor of the all-slack basis: condition 1.
  lp->lufactor->identity = 1;
  for (const char *name : {"Kappa", "KappaExact"}) {
    double k = -7;
    EXPECT_EQ(getscalar(name, &k), 0) << name;
    EXPECT_EQ(k, 1) << name;
  }
  expect("N2Kappa", TVK_ERROR_DATA_NOT_AVAILABLE, "Requested data not available");
}

TEST_F(SolAttrs, HasDualNormFollowsFactorAndPricing) {
  EXPECT_EQ(intattr("HasDualNorm"), 0);  // no working record
  LpWork *lp = lpwork(LPW_BASIS);
  DualPricingT<double> dual{};
  PrimalPricingT<double> *primal = reinterpret_cast<PrimalPricingT<double> *>(&dual);
  lp->dualpricing = &dual;
  lp->pricemode = 1;
  EXPECT_EQ(intattr("HasDualNorm"), 0);  // no factor
  ASSERT_EQ(alloclufactor(lp), 0);
  EXPECT_EQ(intattr("HasDualNorm"), 2);  // steepest-edge weights are kept
  lp->pricemode = 2;
  EXPECT_EQ(intattr("HasDualNorm"), 1);  // devex: norms from the factor
  lp->exactnorm = 1;
  EXPECT_EQ(intattr("HasDualNorm"), 2);
  lp->exactnorm = 0;
  lp->dualpricing = nullptr;
  EXPECT_EQ(intattr("HasDualNorm"), 0);  // no pricing record
  lp->primalpricing = primal;            // only its presence is read
  EXPECT_EQ(intattr("HasDualNorm"), 1);
  lp->primalpricing = nullptr;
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
  // Refusals drop it too: a column with bad bounds, a QP, another status.
  struct Refusal {
    int status, badindex, numqnz;
  } refusals[] = {{5, 1, 0}, {5, -1, 1}, {2, -1, 0}};
  for (const Refusal &r : refusals) {
    model->status = r.status;
    lp->badindex = r.badindex;
    pd->numqnz = r.numqnz;
    q->unbdray = arr<double>({1, 2, 3});
    EXPECT_EQ(get("UnbdRay", 0, 1, nullptr, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE) << r.status;
    EXPECT_EQ(q->unbdray, nullptr) << r.status;
  }
  // Without a cache the ray is asked of the LP layer, which needs the
  // record's own status 5.
  model->status = 5;
  lp->badindex = -1;
  pd->numqnz = 0;
  EXPECT_EQ(get("UnbdRay", 0, 1, nullptr, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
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
  // Without a stored proof the proof is asked of the LP layer: crossed
  // bounds of a column give their gap.
  double p = -1;
  EXPECT_EQ(getscalar("FarkasProof", &p), TVK_ERROR_DATA_NOT_AVAILABLE);  // record not infeasible
  LpWork *lp = model->lpwork;
  double lb[3] = {0, 5, 0}, ub[3] = {1, 4, 1};
  lp->lb = lb;
  lp->ub = ub;
  lp->status = 3;
  lp->badindex = 1;
  EXPECT_EQ(dblattr("FarkasProof"), 1);
  q->farkasproof = 0;
  lp->badindex = -1;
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
  lp->entercol = 2;  // the variable that proved unboundedness
  EXPECT_EQ(intattr("UnbdVar"), 2);
  lp->badindex = 1;  // a column whose bounds and cost decided it
  EXPECT_EQ(intattr("UnbdVar"), 1);
  lp->badindex = -1;
  EXPECT_EQ(getscalar("InfeasVar", &v), TVK_ERROR_DATA_NOT_AVAILABLE);  // not infeasible
  model->status = 3;
  EXPECT_EQ(getscalar("UnbdVar", &v), TVK_ERROR_DATA_NOT_AVAILABLE);
  lp->badindex = 1;
  EXPECT_EQ(intattr("InfeasVar"), 1);
  lp->badindex = -1;
  lp->proofrow = 1;
  EXPECT_EQ(getscalar("InfeasVar", &v), TVK_ERROR_DATA_NOT_AVAILABLE);  // no dual pricing
  DualPricingT<double> dual{};
  lp->dualpricing = &dual;
  EXPECT_EQ(getscalar("InfeasVar", &v), TVK_ERROR_DATA_NOT_AVAILABLE);  // no basis head
  ASSERT_EQ(alloclufactor(lp), 0);
  int32_t head[2] = {4, 0};
  int32_t *own = lp->lufactor->basishead;
  lp->lufactor->basishead = head;
  EXPECT_EQ(intattr("InfeasVar"), 0);  // the basic variable of the proof row
  lp->lufactor->basishead = own;
  lp->dualpricing = nullptr;
  lp->badindex = 1;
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
  // Infeasible, but no IIS has been computed.
  EXPECT_EQ(get("IISConstr", 0, 1, nullptr, v.data()), TVK_ERROR_DATA_NOT_AVAILABLE);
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
