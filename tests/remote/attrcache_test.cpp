// Attribute reads of models that live on the loopback worker: what one read
// costs in requests, what marked attributes add to a fetch, what the cache
// answers, and how it copes with replies that do not fit.
//
// The tests that need a solution optimise the client's model, through the
// worker's event relay. One test solves the worker's copy directly
// (TVKoptimize(workermodel(1)) while no request is in flight), so that the
// client's cache knows nothing of that solve, which is what it shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "env/attributes.h"
#include "env/env.h"
#include "framecodec.h"
#include "model/model.h"
#include "remote/client.h"
#include "remote/remoteattr.h"
#include "remotefixture.h"

namespace {

// Published optimum of afiro.
constexpr double AFIRO_OPT = -464.7531428571;

class AttrCacheTest : public RemoteModels {
 protected:
  void TearDown() override {
    if (local_) TVKfreemodel(local_);
    if (localenv_) TVKfreeenv(localenv_);
    local_ = nullptr;
    localenv_ = nullptr;
    RemoteModels::TearDown();
  }

  // afiro on the worker; solved there directly when asked.
  TVKmodel *remote(bool solve) {
    if (connect() != 0) return nullptr;
    TVKmodel *m = nullptr;
    if (TVKreadmodel(env, shareddata("netlib/afiro.mps.gz").c_str(), &m) != 0) return nullptr;
    keep(m);
    if (solve && TVKoptimize(m) != 0) return nullptr;
    return m;
  }
  // afiro solved in a local environment, the reference of every answer.
  TVKmodel *local() {
    if (local_) return local_;
    if (TVKemptyenv(&localenv_) || TVKsetintparam(localenv_, "OutputFlag", 0) || TVKstartenv(localenv_)) return nullptr;
    if (TVKreadmodel(localenv_, shareddata("netlib/afiro.mps.gz").c_str(), &local_) || TVKoptimize(local_))
      return nullptr;
    return local_;
  }
  // The attribute requests the worker served so far.
  std::vector<std::vector<std::string>> attrrequests() {
    auto ids = server().jobids();
    return ids.empty() ? std::vector<std::vector<std::string>>{} : server().jobattrrequests(ids.back());
  }
  size_t nrequests() { return attrrequests().size(); }
  static tvk::ClientRec *client(TVKmodel *m) {
    tvk::Env *e = reinterpret_cast<tvk::Model *>(m)->env;
    return (e->master ? e->master : e)->client;
  }
  static std::vector<double> dbls(TVKmodel *m, const char *name, int n, int *rc) {
    std::vector<double> v(n, -7.0);
    *rc = TVKgetdblattrarray(m, name, 0, n, v.data());
    return v;
  }
  // A worker reply of the given values, as the server's body would carry it.
  static std::string replybody(int cmd, std::vector<loopsrv::WireArg> args) {
    loopsrv::WireMsg m;
    m.cmd = cmd;
    m.args = std::move(args);
    std::vector<uint8_t> out;
    loopsrv::encodemsg(m, loopsrv::EncodeOptions{true, false, false}, &out);
    return std::string(out.begin(), out.end());
  }

  void prefetchmisfit(bool wrongtype);

  TVKenv *localenv_ = nullptr;
  TVKmodel *local_ = nullptr;
};

TEST_F(AttrCacheTest, TwoReadsOfXMakeOneRequest) {
  TVKmodel *m = remote(true);
  ASSERT_NE(m, nullptr) << TVKgeterrormsg(env);
  size_t before = nrequests();
  int rc1 = 0, rc2 = 0;
  std::vector<double> x1 = dbls(m, "X", 32, &rc1);
  std::vector<double> x2 = dbls(m, "X", 32, &rc2);
  ASSERT_EQ(rc1, 0) << TVKgeterrormsg(env);
  ASSERT_EQ(rc2, 0);
  double x5 = 0;
  EXPECT_EQ(TVKgetdblattrelement(m, "X", 5, &x5), 0);
  auto reqs = attrrequests();
  ASSERT_EQ(reqs.size(), before + 1);
  EXPECT_EQ(reqs.back(), std::vector<std::string>{"X"});
  EXPECT_EQ(x1, x2);
  EXPECT_EQ(x5, x1[5]);
  // The values are the solution: the objective they give is afiro's optimum.
  int rc = 0;
  std::vector<double> obj = dbls(m, "Obj", 32, &rc);
  ASSERT_EQ(rc, 0);
  double z = 0;
  for (int j = 0; j < 32; ++j) z += obj[j] * x1[j];
  EXPECT_NEAR(z, AFIRO_OPT, 1e-6);
}

TEST_F(AttrCacheTest, MarkedAttributesTravelWithTheNextFetch) {
  TVKmodel *m = remote(true);
  ASSERT_NE(m, nullptr) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKprefetchattr(m, "X"), 0);
  ASSERT_EQ(TVKprefetchattr(m, "Slack"), 0);
  // A model-level string is never marked: it would not fit the cache.
  ASSERT_EQ(TVKprefetchattr(m, "ModelName"), 0);
  size_t before = nrequests();
  int rc = 0;
  std::vector<double> rcost = dbls(m, "RC", 32, &rc);
  ASSERT_EQ(rc, 0) << TVKgeterrormsg(env);
  auto reqs = attrrequests();
  ASSERT_EQ(reqs.size(), before + 1);
  std::vector<std::string> carried = reqs.back();
  std::sort(carried.begin(), carried.end());
  EXPECT_EQ(carried, (std::vector<std::string>{"RC", "Slack", "X"}));
  // The marked ones are answered from the cache now, and correctly.
  TVKmodel *l = local();
  ASSERT_NE(l, nullptr);
  int rcx = 0, rcs = 0, lrc = 0;
  std::vector<double> x = dbls(m, "X", 32, &rcx), slack = dbls(m, "Slack", 27, &rcs);
  EXPECT_EQ(rcx, 0);
  EXPECT_EQ(rcs, 0);
  EXPECT_EQ(nrequests(), before + 1);
  EXPECT_EQ(x, dbls(l, "X", 32, &lrc));
  EXPECT_EQ(slack, dbls(l, "Slack", 27, &lrc));
  EXPECT_EQ(rcost, dbls(l, "RC", 32, &lrc));
  // The marks went with that fetch: the next attribute travels alone.
  ASSERT_EQ(TVKgetdblattrarray(m, "Pi", 0, 1, x.data()), 0);
  EXPECT_EQ(attrrequests().back(), std::vector<std::string>{"Pi"});
}

// Every read of a remote model answers what the same model answers locally.
TEST_F(AttrCacheTest, RemoteReadsAnswerWhatTheLocalModelAnswers) {
  TVKmodel *m = remote(true);
  ASSERT_NE(m, nullptr) << TVKgeterrormsg(env);
  TVKmodel *l = local();
  ASSERT_NE(l, nullptr);
  struct Case {
    const char *name;
    int type;  // 0 char, 1 int, 2 double, 3 string
    int count; // 0 for a model attribute
  } cases[] = {
      {"X", 2, 32},        {"RC", 2, 32},         {"Pi", 2, 27},    {"Slack", 2, 27}, {"LB", 2, 32},
      {"UB", 2, 32},       {"Obj", 2, 32},        {"RHS", 2, 27},   {"VType", 0, 32}, {"Sense", 0, 27},
      {"VarName", 3, 32},  {"ConstrName", 3, 27}, {"VBasis", 1, 32}, {"CBasis", 1, 27}, {"NumVars", 1, 0},
      {"NumConstrs", 1, 0}, {"NumNZs", 1, 0},     {"Status", 1, 0}, {"ModelSense", 1, 0}, {"ObjVal", 2, 0},
      {"IterCount", 2, 0}, {"ModelName", 3, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int n = c.count ? c.count : 1;
    if (c.type == 2) {
      std::vector<double> r(n, -1), w(n, -2);
      int rr = c.count ? TVKgetdblattrarray(m, c.name, 0, n, r.data()) : TVKgetdblattr(m, c.name, r.data());
      int lr = c.count ? TVKgetdblattrarray(l, c.name, 0, n, w.data()) : TVKgetdblattr(l, c.name, w.data());
      ASSERT_EQ(rr, 0) << TVKgeterrormsg(env);
      ASSERT_EQ(lr, 0);
      EXPECT_EQ(r, w);
    } else if (c.type == 1) {
      std::vector<int> r(n, -1), w(n, -2);
      int rr = c.count ? TVKgetintattrarray(m, c.name, 0, n, r.data()) : TVKgetintattr(m, c.name, r.data());
      int lr = c.count ? TVKgetintattrarray(l, c.name, 0, n, w.data()) : TVKgetintattr(l, c.name, w.data());
      ASSERT_EQ(rr, 0) << TVKgeterrormsg(env);
      ASSERT_EQ(lr, 0);
      EXPECT_EQ(r, w);
    } else if (c.type == 0) {
      std::vector<char> r(n, 'r'), w(n, 'w');
      ASSERT_EQ(TVKgetcharattrarray(m, c.name, 0, n, r.data()), 0) << TVKgeterrormsg(env);
      ASSERT_EQ(TVKgetcharattrarray(l, c.name, 0, n, w.data()), 0);
      EXPECT_EQ(r, w);
    } else {
      std::vector<char *> r(n, nullptr), w(n, nullptr);
      int rr = c.count ? TVKgetstrattrarray(m, c.name, 0, n, r.data()) : TVKgetstrattr(m, c.name, r.data());
      int lr = c.count ? TVKgetstrattrarray(l, c.name, 0, n, w.data()) : TVKgetstrattr(l, c.name, w.data());
      ASSERT_EQ(rr, 0) << TVKgeterrormsg(env);
      ASSERT_EQ(lr, 0);
      for (int i = 0; i < n; ++i) EXPECT_STREQ(r[i] ? r[i] : "", w[i] ? w[i] : "") << i;
    }
  }
  double objval = 0;
  ASSERT_EQ(TVKgetdblattr(m, "ObjVal", &objval), 0);
  EXPECT_NEAR(objval, AFIRO_OPT, 1e-6);
}

TEST_F(AttrCacheTest, ElementRangeAndListReadsAndTheirChecks) {
  TVKmodel *m = remote(true);
  ASSERT_NE(m, nullptr) << TVKgeterrormsg(env);
  TVKmodel *l = local();
  ASSERT_NE(l, nullptr);
  int rc = 0;
  std::vector<double> all = dbls(l, "X", 32, &rc);
  double e = 0;
  ASSERT_EQ(TVKgetdblattrelement(m, "X", 31, &e), 0) << TVKgeterrormsg(env);
  EXPECT_EQ(e, all[31]);
  std::vector<double> range(7);
  ASSERT_EQ(TVKgetdblattrarray(m, "X", 10, 7, range.data()), 0);
  EXPECT_EQ(range, std::vector<double>(all.begin() + 10, all.begin() + 17));
  int list[4] = {31, 0, 17, 17};
  double got[4];
  ASSERT_EQ(TVKgetdblattrlist(m, "X", 4, list, got), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(got[i], all[list[i]]) << i;
  char *names[2] = {nullptr, nullptr};
  int nl[2] = {26, 3};
  ASSERT_EQ(TVKgetstrattrlist(m, "ConstrName", 2, nl, names), 0);
  char *ln[2] = {nullptr, nullptr};
  ASSERT_EQ(TVKgetstrattrlist(l, "ConstrName", 2, nl, ln), 0);
  EXPECT_STREQ(names[0], ln[0]);
  EXPECT_STREQ(names[1], ln[1]);
  size_t after = nrequests();
  // Refused before any exchange.
  int bad[2] = {3, 32};
  int ival = 0;
  EXPECT_EQ(TVKgetdblattrelement(m, "X", 32, &e), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(TVKgetdblattrarray(m, "X", -1, 2, range.data()), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(TVKgetdblattrarray(m, "X", 30, 3, range.data()), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(TVKgetdblattrlist(m, "X", 2, bad, got), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(TVKgetintattrelement(m, "X", 0, &ival), TVK_ERROR_UNKNOWN_ATTRIBUTE);
  EXPECT_EQ(TVKgetdblattr(m, "X", &e), TVK_ERROR_UNKNOWN_ATTRIBUTE);
  EXPECT_EQ(TVKgetintattrarray(m, "NumVars", 0, 1, &ival), TVK_ERROR_UNKNOWN_ATTRIBUTE);
  EXPECT_EQ(TVKgetdblattrarray(m, "NoSuchAttr", 0, 1, &e), TVK_ERROR_UNKNOWN_ATTRIBUTE);
  EXPECT_EQ(nrequests(), after);
}

TEST_F(AttrCacheTest, StringResultsStayUntilTheNextString) {
  TVKmodel *m = remote(false);
  ASSERT_NE(m, nullptr) << TVKgeterrormsg(env);
  TVKmodel *l = local();
  ASSERT_NE(l, nullptr);
  std::vector<char *> vn(32, nullptr), lvn(32, nullptr);
  ASSERT_EQ(TVKgetstrattrarray(m, "VarName", 0, 32, vn.data()), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKgetstrattrarray(l, "VarName", 0, 32, lvn.data()), 0);
  char *first = nullptr, *second = nullptr;
  ASSERT_EQ(TVKgetstrattr(m, "ModelName", &first), 0);
  EXPECT_EQ(client(m)->kepttext, first);
  std::string text = first;
  ASSERT_EQ(TVKgetstrattr(m, "ModelName", &second), 0);
  // Each string read asks the server; the new text replaced the old one,
  // which the client freed (the sanitizer build sees a leak otherwise).
  EXPECT_EQ(client(m)->kepttext, second);
  EXPECT_NE(first, second);
  EXPECT_EQ(text, second);
  char *lname = nullptr;
  ASSERT_EQ(TVKgetstrattr(l, "ModelName", &lname), 0);
  EXPECT_STREQ(second, lname);
  // The cached names are the cache's own copy: the string results after
  // them leave them intact, and reading them again asks nothing.
  size_t before = nrequests();
  std::vector<char *> again(32, nullptr);
  ASSERT_EQ(TVKgetstrattrarray(m, "VarName", 0, 32, again.data()), 0);
  EXPECT_EQ(nrequests(), before);
  for (int j = 0; j < 32; ++j) {
    EXPECT_EQ(again[j], vn[j]);
    EXPECT_STREQ(vn[j], lvn[j]) << j;
  }
}

TEST_F(AttrCacheTest, AFailedSingleFetchIsNotRemembered) {
  TVKmodel *m = remote(false);
  ASSERT_NE(m, nullptr) << TVKgeterrormsg(env);
  double x = 0;
  size_t before = nrequests();
  EXPECT_EQ(TVKgetdblattrelement(m, "X", 0, &x), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(TVKgetdblattrelement(m, "X", 0, &x), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(nrequests(), before + 2);
  // Once the worker has a solution the next read gets it.
  ASSERT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(env);
  TVKmodel *l = local();
  ASSERT_NE(l, nullptr);
  double lx = 0;
  ASSERT_EQ(TVKgetdblattrelement(m, "X", 0, &x), 0);
  ASSERT_EQ(TVKgetdblattrelement(l, "X", 0, &lx), 0);
  EXPECT_EQ(x, lx);
}

TEST_F(AttrCacheTest, PrefetchStoresErrorsPerAttribute) {
  TVKmodel *m = remote(false);
  ASSERT_NE(m, nullptr) << TVKgeterrormsg(env);
  // Before any solve the solution attributes are not available.
  ASSERT_EQ(TVKprefetchattr(m, "X"), 0);
  ASSERT_EQ(TVKprefetchattr(m, "Pi"), 0);
  size_t before = nrequests();
  std::vector<double> lb(32, -1);
  ASSERT_EQ(TVKgetdblattrarray(m, "LB", 0, 32, lb.data()), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(nrequests(), before + 1);
  EXPECT_EQ(attrrequests().back().size(), 3u);
  // The errors stay with their attributes: no further request, even after
  // the worker has solved, until the cache is dropped.
  ASSERT_EQ(TVKoptimize(workermodel(1)), 0);
  double v = 0;
  EXPECT_EQ(TVKgetdblattrelement(m, "X", 0, &v), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(TVKgetdblattrelement(m, "Pi", 0, &v), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(TVKgetdblattrelement(m, "X", 1, &v), TVK_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(nrequests(), before + 1);
  TVKmodel *l = local();
  ASSERT_NE(l, nullptr);
  int rc = 0;
  EXPECT_EQ(lb, dbls(l, "LB", 32, &rc));
  tvk::clearattrcache(reinterpret_cast<tvk::Model *>(m));
  double lpi = 0;
  ASSERT_EQ(TVKgetdblattrelement(m, "Pi", 0, &v), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKgetdblattrelement(l, "Pi", 0, &lpi), 0);
  EXPECT_EQ(v, lpi);
  EXPECT_EQ(nrequests(), before + 2);
}

// Parameter changes of a remote environment travel to the server through a
// forwarder this tree does not have yet, so the selectors are set on the
// client's environment record directly: the cache reads them from there.
TEST_F(AttrCacheTest, ASelectorChangeDropsOnlyItsAttributes) {
  struct Case {
    const char *what;
    int32_t tvk::Env::*selector;
    int objpass;  // ObjPassNumber while the attributes are fetched
    const char *attr;
    bool dropped;
  } cases[] = {
      {"SolutionNumber drops PoolNX", &tvk::Env::SolutionNumber, -1, "PoolNX", true},
      {"SolutionNumber drops ObjNVal", &tvk::Env::SolutionNumber, -1, "ObjNVal", true},
      {"StartNumber drops Start", &tvk::Env::StartNumber, -1, "Start", true},
      {"ObjNumber drops ObjNVal", &tvk::Env::ObjNumber, -1, "ObjNVal", true},
      {"ObjNumber drops the pass values without a pass", &tvk::Env::ObjNumber, -1, "ObjPassNObjVal", true},
      {"ObjNumber keeps the pass values of a pass", &tvk::Env::ObjNumber, 0, "ObjPassNObjVal", false},
      {"ObjPassNumber drops ObjPassNObjVal", &tvk::Env::ObjPassNumber, 0, "ObjPassNObjVal", true},
      {"ScenarioNumber keeps PoolNX", &tvk::Env::ScenarioNumber, -1, "PoolNX", false},
      {"SolutionNumber keeps Start", &tvk::Env::SolutionNumber, -1, "Start", false},
      {"ObjPassNumber keeps PoolNX", &tvk::Env::ObjPassNumber, 0, "PoolNX", false},
  };
  TVKmodel *m = remote(true);
  ASSERT_NE(m, nullptr) << TVKgeterrormsg(env);
  tvk::Env *e = reinterpret_cast<tvk::Model *>(m)->env;
  int32_t tvk::Env::*const selectors[] = {&tvk::Env::SolutionNumber, &tvk::Env::StartNumber, &tvk::Env::ObjNumber,
                                          &tvk::Env::ScenarioNumber, &tvk::Env::ObjPassNumber};
  int32_t saved[5];
  for (int k = 0; k < 5; ++k) saved[k] = e->*selectors[k];
  std::vector<double> buf(32);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    tvk::clearattrcache(reinterpret_cast<tvk::Model *>(m));
    for (int k = 0; k < 4; ++k) e->*selectors[k] = saved[k];
    e->ObjPassNumber = c.objpass;
    // Prefetched, so that the worker's answer is kept whether it is a value
    // or "not available".
    ASSERT_EQ(TVKprefetchattr(m, c.attr), 0);
    ASSERT_EQ(TVKprefetchattr(m, "X"), 0);
    ASSERT_EQ(TVKgetdblattrarray(m, "Slack", 0, 27, buf.data()), 0) << TVKgeterrormsg(env);
    size_t before = nrequests();
    auto readattr = [&] {
      int info = 0;
      ASSERT_EQ(TVKgetattrinfo(m, c.attr, nullptr, &info, nullptr), 0);
      if (info == 0) TVKgetdblattr(m, c.attr, buf.data());
      else TVKgetdblattrelement(m, c.attr, 0, buf.data());
    };
    readattr();
    ASSERT_EQ(nrequests(), before) << "the worker's answer was not kept";
    e->*c.selector += 1;
    readattr();
    ASSERT_EQ(TVKgetdblattrelement(m, "X", 0, buf.data()), 0);
    EXPECT_EQ(nrequests(), before + (c.dropped ? 1 : 0));
  }
  for (int k = 0; k < 5; ++k) e->*selectors[k] = saved[k];
}

TEST_F(AttrCacheTest, DroppingTheCacheMakesTheNextReadFetch) {
  TVKmodel *m = remote(true);
  ASSERT_NE(m, nullptr) << TVKgeterrormsg(env);
  double v = 0;
  ASSERT_EQ(TVKgetdblattrelement(m, "X", 0, &v), 0);
  ASSERT_EQ(TVKprefetchattr(m, "RC"), 0);
  size_t before = nrequests();
  // What the update of a remote model does once its changes are sent.
  tvk::clearattrcache(reinterpret_cast<tvk::Model *>(m));
  ASSERT_EQ(TVKgetdblattrelement(m, "X", 0, &v), 0);
  // The marks went with the cache.
  EXPECT_EQ(attrrequests().size(), before + 1);
  EXPECT_EQ(attrrequests().back(), std::vector<std::string>{"X"});
}

// The update and the optimize of a remote model drop the cache on their
// way; both need the server's model update, which comes with its own change.
TEST_F(AttrCacheTest, UpdateAndOptimizeDropTheCache) {
  TVKmodel *m = remote(true);
  ASSERT_NE(m, nullptr) << TVKgeterrormsg(env);
  double v = 0;
  ASSERT_EQ(TVKgetdblattrelement(m, "Obj", 0, &v), 0);
  size_t before = nrequests();
  int rc = TVKupdatemodel(m);
  if (rc == TVK_ERROR_NOT_SUPPORTED) GTEST_SKIP() << "model updates on a server are not in this tree";
  ASSERT_EQ(rc, 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKgetdblattrelement(m, "Obj", 0, &v), 0);
  EXPECT_EQ(nrequests(), before + 1);
  rc = TVKoptimize(m);
  if (rc == TVK_ERROR_NOT_SUPPORTED) GTEST_SKIP() << "optimizing on a server is not in this tree";
  ASSERT_EQ(rc, 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKgetdblattrelement(m, "Obj", 0, &v), 0);
  EXPECT_EQ(nrequests(), before + 2);
}

TEST_F(AttrCacheTest, PrefetchOnALocalModelOrOfAnUnknownName) {
  TVKmodel *l = local();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(TVKprefetchattr(l, "X"), 0);
  EXPECT_EQ(reinterpret_cast<tvk::Model *>(l)->attrindex->cache, nullptr);
  EXPECT_EQ(TVKprefetchattr(l, "NoSuchAttr"), TVK_ERROR_UNKNOWN_ATTRIBUTE);
  EXPECT_STREQ(TVKgeterrormsg(localenv_), "Unknown attribute 'NoSuchAttr'");
  TVKmodel *m = remote(false);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(TVKprefetchattr(m, "NoSuchAttr"), TVK_ERROR_UNKNOWN_ATTRIBUTE);
  EXPECT_STREQ(TVKgeterrormsg(TVKgetenv(m)), "Unknown attribute 'NoSuchAttr'");
  EXPECT_EQ(TVKprefetchattr(nullptr, "X"), TVK_ERROR_NULL_ARGUMENT);
}

TEST_F(AttrCacheTest, AvailabilityComesFromTheWorker) {
  TVKmodel *m = remote(false);
  ASSERT_NE(m, nullptr) << TVKgeterrormsg(env);
  EXPECT_EQ(TVKisattravailable(m, "X"), 0);
  EXPECT_EQ(TVKisattravailable(m, "LB"), 1);
  EXPECT_EQ(TVKisattravailable(m, nullptr), 0);
  ASSERT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(env);
  EXPECT_EQ(TVKisattravailable(m, "X"), 1);
  EXPECT_EQ(TVKisattravailable(m, "NoSuchAttr"), 0);
  EXPECT_EQ(attrrequests().back(), std::vector<std::string>{"NoSuchAttr"});
}

// Replies that do not fit what was asked are refused; nothing is cached
// from them and the next read fetches again.
TEST_F(AttrCacheTest, RepliesOfTheWrongTypeOrCountAreRefused) {
  TVKmodel *m = remote(true);
  ASSERT_NE(m, nullptr) << TVKgeterrormsg(env);
  using loopsrv::argchars;
  using loopsrv::argdbl;
  using loopsrv::argdbls;
  using loopsrv::argint;
  using loopsrv::argints;
  struct Case {
    const char *what;
    const char *attr;
    int type;
    int count;
    std::string body;  // empty: the worker's own reply, damaged
    loopsrv::FrameFault fault;
  } cases[] = {
      {"ints for doubles", "X", 2, 32, replybody(14, {argint(0), argints(std::vector<int32_t>(32, 1))}),
       loopsrv::FrameFault::None},
      {"too few doubles", "X", 2, 32, replybody(14, {argint(0), argdbls(std::vector<double>(31, 1.0))}),
       loopsrv::FrameFault::None},
      {"too many doubles", "X", 2, 32, replybody(14, {argint(0), argdbls(std::vector<double>(33, 1.0))}),
       loopsrv::FrameFault::None},
      {"a scalar for an array", "X", 2, 32, replybody(14, {argint(0), argdbl(1.0)}), loopsrv::FrameFault::None},
      {"too few names", "VarName", 3, 32, replybody(14, {argint(0), argchars({'a', 0, 'b', 0})}),
       loopsrv::FrameFault::None},
      {"names without their end", "VarName", 3, 32,
       replybody(14, {argint(0), argchars(std::vector<char>(200, 'n'))}), loopsrv::FrameFault::None},
      {"a double for an int", "NumVars", 1, 0, replybody(13, {argint(0), argdbl(32)}), loopsrv::FrameFault::None},
      {"a string for a double", "ObjVal", 2, 0, replybody(13, {argint(0), loopsrv::argstr("x")}),
       loopsrv::FrameFault::None},
      {"no value", "Slack", 2, 27, "", loopsrv::FrameFault::DropLastArg},
      {"a value too many", "Pi", 2, 27, "", loopsrv::FrameFault::ExtraArg},
      {"no status", "NumNZs", 1, 0, replybody(13, {}), loopsrv::FrameFault::None},
  };
  TVKmodel *l = local();
  ASSERT_NE(l, nullptr);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const char *match = c.count ? "cmd=14" : "cmd=13";
    tvk::clearattrcache(reinterpret_cast<tvk::Model *>(m));
    server().clearfaults();
    if (c.body.empty())
      server().addfault(loopsrv::damageframes(match, c.fault, 1));
    else
      server().addfault(loopsrv::answerwith(match, 200, c.body, 1));
    int n = c.count ? c.count : 1;
    std::vector<double> d(n);
    std::vector<int> i(n);
    std::vector<char *> s(n);
    auto read = [&](TVKmodel *mod) {
      if (c.type == 3) return TVKgetstrattrarray(mod, c.attr, 0, n, s.data());
      if (c.type == 1) return c.count ? TVKgetintattrarray(mod, c.attr, 0, n, i.data()) : TVKgetintattr(mod, c.attr, i.data());
      return c.count ? TVKgetdblattrarray(mod, c.attr, 0, n, d.data()) : TVKgetdblattr(mod, c.attr, d.data());
    };
    EXPECT_EQ(read(m), TVK_ERROR_NETWORK);
    // The fault is used up: the next read fetches and answers correctly.
    ASSERT_EQ(read(m), 0) << TVKgeterrormsg(env);
    std::vector<double> d0 = d;
    std::vector<int> i0 = i;
    std::vector<std::string> s0;
    for (char *p : s) s0.push_back(p ? p : "");
    ASSERT_EQ(read(l), 0);
    EXPECT_EQ(d0, d);
    EXPECT_EQ(i0, i);
    for (int k = 0; k < (c.type == 3 ? n : 0); ++k) EXPECT_EQ(s0[k], s[k] ? s[k] : "");
  }
}

void AttrCacheTest::prefetchmisfit(bool wrongtype) {
  TVKmodel *m = remote(true);
  ASSERT_NE(m, nullptr) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKprefetchattr(m, "X"), 0);
  if (wrongtype) {
    // In place of the worker's replies, whose first one carries ints.
    std::string body = replybody(73, {loopsrv::argint(0), loopsrv::argints(std::vector<int32_t>(32, 0))}) +
                       replybody(73, {loopsrv::argint(0), loopsrv::argdbls(std::vector<double>(32, 0.0))});
    server().addfault(loopsrv::answerwith("all=true", 200, body, 1));
  } else {
    server().addfault(loopsrv::damageframes("all=true", loopsrv::FrameFault::DropLastArg, 1));
  }
  std::vector<double> rcost(32), x(32);
  EXPECT_EQ(TVKgetdblattrarray(m, "RC", 0, 32, rcost.data()), TVK_ERROR_NETWORK);
  // Nothing of that reply was kept: both attributes are fetched on their
  // own now and answer the solution.
  size_t before = nrequests();
  ASSERT_EQ(TVKgetdblattrarray(m, "X", 0, 32, x.data()), 0) << TVKgeterrormsg(env);
  ASSERT_EQ(TVKgetdblattrarray(m, "RC", 0, 32, rcost.data()), 0) << TVKgeterrormsg(env);
  EXPECT_EQ(nrequests(), before + 2);
  TVKmodel *l = local();
  ASSERT_NE(l, nullptr);
  int rc = 0;
  EXPECT_EQ(x, dbls(l, "X", 32, &rc));
  EXPECT_EQ(rcost, dbls(l, "RC", 32, &rc));
}

// A prefetch reply that does not fit is refused, and the replies after it
// are still taken in: they must not answer the calls that follow.
TEST_F(AttrCacheTest, APrefetchReplyOfTheWrongTypeIsRefused) { prefetchmisfit(true); }

TEST_F(AttrCacheTest, APrefetchReplyWithoutItsValueIsRefused) { prefetchmisfit(false); }

}  // namespace
