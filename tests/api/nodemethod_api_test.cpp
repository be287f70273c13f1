// The node relaxations of the MIP search solved by every NodeMethod
// (automatic, primal simplex, dual simplex, barrier) lead to the same
// optimum, with a bound that never passes it: a small equality model on
// which the primal simplex at the nodes once cut the optimum away, a table
// of generated equality MIPs checked by enumeration, and two public
// instances against their published optima.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../mip/mipgen.h"
#include "../presolve/mipdata.h"
#include "hostmodel.h"
#include "torvek_c.h"

namespace {

constexpr int NODEMETHODS[] = {-1, 0, 1, 2};

struct Outcome {
  int rc = 0, status = 0;
  double obj = 0, bound = 0;
  std::vector<double> x;
};

struct NodeMethodApi : ModelHost {
  // Solves a copy of h with NodeMethod nm (and Threads when threads > 0),
  // every other parameter at its default.
  static Outcome solve(TVKmodel *h, int nm, int threads) {
    Outcome o;
    TVKmodel *c = TVKcopymodel(h);
    if (!c) {
      o.rc = -1;
      return o;
    }
    TVKenv *e = TVKgetenv(c);
    TVKsetintparam(e, "OutputFlag", 0);
    TVKsetintparam(e, "NodeMethod", nm);
    if (threads > 0) TVKsetintparam(e, "Threads", threads);
    o.rc = TVKoptimize(c);
    int n = 0, count = 0;
    TVKgetintattr(c, "Status", &o.status);
    TVKgetintattr(c, "NumVars", &n);
    TVKgetintattr(c, "SolCount", &count);
    TVKgetdblattr(c, "ObjBound", &o.bound);
    if (count > 0) {
      TVKgetdblattr(c, "ObjVal", &o.obj);
      o.x.resize(static_cast<size_t>(n));
      TVKgetdblattrarray(c, "X", 0, n, o.x.data());
    }
    TVKfreemodel(c);
    return o;
  }

  // An optimal end whose incumbent is a point of the model within the
  // default MIPGap of the known optimum and whose bound does not pass that
  // optimum (both read in the model's sense).
  static void expectoptimum(TVKmodel *h, const Outcome &o, double optimum) {
    ASSERT_EQ(o.rc, 0) << TVKgetmerrormsg(h);
    ASSERT_EQ(o.status, TVK_OPTIMAL);
    ASSERT_FALSE(o.x.empty());
    tvktest::ModelData d = tvktest::modeldata(h);
    double s = d.sense, tol = 1e-6 * (1 + std::fabs(optimum));
    EXPECT_GE(s * o.obj, s * optimum - tol) << o.obj;
    EXPECT_LE(s * o.obj, s * optimum + 1e-4 * std::fabs(optimum) + tol) << o.obj;
    EXPECT_LE(s * o.bound, s * optimum + tol) << o.bound;
    EXPECT_LE(tvktest::violation(d, o.x), 1e-6);
    EXPECT_NEAR(tvktest::objectiveat(d, o.x), o.obj, tol);
  }
};

// The model's own data as a generated MIP, for the enumeration oracle.
tvktest::GenMip asgenmip(TVKmodel *h) {
  tvktest::ModelData d = tvktest::modeldata(h);
  tvktest::GenMip g;
  g.sense = d.sense;
  for (int j = 0; j < d.n; j++) g.addcol(d.obj[j], d.lb[j], d.ub[j], d.vtype[j]);
  g.rows.resize(static_cast<size_t>(d.m));
  for (int i = 0; i < d.m; i++) {
    g.rows[i].sense = d.rsense[i];
    g.rows[i].rhs = d.rhs[i];
  }
  for (int j = 0; j < d.n; j++)
    for (int e = d.beg[j]; e < d.beg[j + 1]; e++) {
      g.rows[d.ind[e]].ind.push_back(j);
      g.rows[d.ind[e]].val.push_back(d.val[e]);
    }
  return g;
}

// The published optimum of an instance of the shared MIP set; NaN when it
// is not listed.
double publishedoptimum(const std::string &name) {
  std::ifstream in(tvktest::shareddatafolder("mip") + "/optima.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream cols(line);
    std::string first, value;
    if (std::getline(cols, first, '\t') && first == name && std::getline(cols, value, '\t')) return std::stod(value);
  }
  return std::nan("");
}

TEST_F(NodeMethodApi, EqualityModelReachesItsEnumeratedOptimumUnderEveryNodeMethod) {
  std::string file = shareddatafile("mip-regressions", "nodemethod0_eq.mps");
  if (file.empty()) GTEST_SKIP() << "no mip-regressions folder";
  TVKmodel *h = nullptr;
  ASSERT_EQ(TVKreadmodel(env, file.c_str(), &h), 0);
  adopt(h);
  tvktest::Oracle best = tvktest::bruteforce(env, asgenmip(h));
  ASSERT_EQ(best.status, TVK_OPTIMAL);
  EXPECT_EQ(best.obj, -3);
  for (int threads : {0, 1})
    for (int nm : NODEMETHODS) {
      SCOPED_TRACE("Threads " + std::to_string(threads) + " NodeMethod " + std::to_string(nm));
      expectoptimum(h, solve(h, nm, threads), best.obj);
    }
}

TEST_F(NodeMethodApi, GeneratedEqualityMipsReachTheEnumeratedOptimumUnderEveryNodeMethod) {
  for (uint64_t seed = 130; seed < 186; seed++) {
    tvktest::GenMip g = tvktest::genequality(8, 2, 6, seed);
    SCOPED_TRACE(g.name);
    tvktest::Oracle best = tvktest::bruteforce(env, g);
    ASSERT_EQ(best.status, TVK_OPTIMAL);
    TVKmodel *h = tvktest::loadgen(env, g);
    ASSERT_NE(h, nullptr);
    for (int nm : NODEMETHODS) {
      SCOPED_TRACE("NodeMethod " + std::to_string(nm));
      expectoptimum(h, solve(h, nm, 1), best.obj);
    }
    TVKfreemodel(h);
  }
}

TEST_F(NodeMethodApi, PublicInstancesReachTheirPublishedOptimaUnderEveryNodeMethod) {
  for (const char *name : {"atm_5_10_1", "issue-2446"}) {
    SCOPED_TRACE(name);
    double optimum = publishedoptimum(name);
    TVKmodel *h = tvktest::readmipinstance(env, name);
    if (!h || std::isnan(optimum)) GTEST_SKIP() << "instance " << name << " missing";
    for (int nm : NODEMETHODS) {
      SCOPED_TRACE("NodeMethod " + std::to_string(nm));
      expectoptimum(h, solve(h, nm, 1), optimum);
    }
    TVKfreemodel(h);
  }
}

}  // namespace
