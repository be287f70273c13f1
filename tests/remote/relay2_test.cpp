// More of the remote optimize paths: the feasibility relaxation of a
// remote model, the solution-file preparation before an optimize, and a
// parameter change handed to an optimize that ends before taking it. Each
// answer is checked against a hand derivation or the same call on a local
// model, and each request against what the worker received.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "env/env.h"
#include "model/model.h"
#include "remote/async.h"
#include "remotefixture.h"

namespace {

// The command number of a worker request's query ("cmd=N" or
// "sync=true&cmd=N"), -1 for other requests.
int commandof(const loopsrv::LoggedRequest &r) {
  if (r.path.find("/worker") == std::string::npos) return -1;
  size_t at = r.query.find("cmd=");
  return at == std::string::npos ? -1 : std::atoi(r.query.c_str() + at + 4);
}

// A request body as the worker reads it (host order).
std::vector<loopsrv::WireArg> argsof(const loopsrv::LoggedRequest &r) {
  std::vector<loopsrv::WireMsg> msgs;
  std::string why;
  if (!loopsrv::decodemsgs(reinterpret_cast<const uint8_t *>(r.body.data()), r.body.size(), false, &msgs, &why) ||
      msgs.size() != 1)
    return {};
  return msgs[0].args;
}

int intarg(const std::vector<loopsrv::WireArg> &a, size_t k) {
  int32_t v = -999;
  if (k < a.size()) loopsrv::getint(a[k], &v);
  return v;
}

// Two variables in [0, 1] with x + y >= 4: infeasible by 2 whichever way
// it is relaxed. Objective x + y, minimised.
TVKmodel *infeasiblelp(TVKenv *env) {
  double obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {1, 1}, rhs[1] = {4}, val[2] = {1, 1};
  char sense[1] = {'>'};
  int beg[2] = {0, 1}, len[2] = {1, 1}, ind[2] = {0, 0};
  TVKmodel *m = nullptr;
  if (TVKloadmodel(env, &m, "short", 2, 1, 1, 0.0, obj, sense, rhs, beg, len, ind, val, lb, ub, nullptr, nullptr,
                   nullptr))
    return nullptr;
  return m;
}

class Relay2 : public RemoteModels {
 protected:
  void TearDown() override {
    if (localenv_) {
      for (TVKmodel *m : local_) TVKfreemodel(m);
      TVKfreeenv(localenv_);
    }
    RemoteModels::TearDown();
  }
  // A local environment with the given parameters, for reference solves.
  TVKenv *localenv(const std::vector<std::pair<const char *, const char *>> &params = {}) {
    if (localenv_) {
      for (TVKmodel *m : local_) TVKfreemodel(m);
      local_.clear();
      TVKfreeenv(localenv_);
    }
    localenv_ = nullptr;
    EXPECT_EQ(TVKemptyenv(&localenv_), 0);
    TVKsetintparam(localenv_, "OutputFlag", 0);
    for (const auto &p : params) EXPECT_EQ(TVKsetparam(localenv_, p.first, p.second), 0) << p.first;
    EXPECT_EQ(TVKstartenv(localenv_), 0);
    return localenv_;
  }
  TVKmodel *keeplocal(TVKmodel *m) {
    if (m) local_.push_back(m);
    return m;
  }

  // The worker requests of the given command, in arrival order.
  std::vector<loopsrv::LoggedRequest> requestsof(int command) {
    std::vector<loopsrv::LoggedRequest> out;
    for (const loopsrv::LoggedRequest &r : server().requests())
      if (commandof(r) == command) out.push_back(r);
    return out;
  }
  // The position of the first worker request of the command, -1 for none.
  long firstindex(int command) {
    auto log = server().requests();
    for (size_t k = 0; k < log.size(); ++k)
      if (commandof(log[k]) == command) return static_cast<long>(k);
    return -1;
  }
  size_t attrrequests() {
    auto ids = server().jobids();
    return ids.empty() ? 0 : server().jobattrrequests(ids.back()).size();
  }


 private:
  TVKenv *localenv_ = nullptr;
  std::vector<TVKmodel *> local_;
};

std::vector<double> dblarray(TVKmodel *m, const char *name, int n, int *rc) {
  std::vector<double> v(static_cast<size_t>(n), -7.0);
  *rc = TVKgetdblattrarray(m, name, 0, n, v.data());
  return v;
}

int intattr(TVKmodel *m, const char *name) {
  int v = -1;
  return TVKgetintattr(m, name, &v) ? -1 : v;
}

double dblattr(TVKmodel *m, const char *name) {
  double v = -1e300;
  return TVKgetdblattr(m, name, &v) ? -1e300 : v;
}

// The relaxation of a remote infeasible LP gives the hand-derived least
// violation, and the remote model ends with the local relaxation's shape;
// what was cached before is asked for again afterwards.
TEST_F(Relay2, FeasibilityRelaxationMatchesTheLocalOne) {
  struct Case {
    const char *name;
    int type, minrelax;
    bool bounds, rows;
    double violation;  // -1: not computed by a relaxation without its solve
  } cases[] = {
      {"rows, least sum", 0, 1, false, true, 2.0},
      {"bounds, least sum", 0, 1, true, false, 2.0},
      // Least squares of two unit bound moves beats one move of 2.
      {"bounds, least squares", 1, 1, true, false, 2.0},
      {"both, least count", 2, 1, true, true, 1.0},
      {"rows, no solve", 0, 0, false, true, -1},
  };
  ASSERT_EQ(connect(), 0);
  TVKenv *le = localenv();
  double pen[2] = {1, 1};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TVKmodel *m = keep(infeasiblelp(env));
    TVKmodel *l = keeplocal(infeasiblelp(le));
    ASSERT_NE(m, nullptr) << TVKgeterrormsg(env);
    ASSERT_NE(l, nullptr);
    int rc = 0;
    // Cached before the relaxation: the second read asks nobody.
    std::vector<double> ub = dblarray(m, "UB", 2, &rc);
    ASSERT_EQ(rc, 0) << TVKgeterrormsg(env);
    EXPECT_EQ(ub, (std::vector<double>{1, 1}));
    size_t before = attrrequests();
    dblarray(m, "UB", 2, &rc);
    ASSERT_EQ(attrrequests(), before);

    const double *bpen = c.bounds ? pen : nullptr, *rpen = c.rows ? pen : nullptr;
    double robj = -5, lobj = -5;
    ASSERT_EQ(TVKfeasrelax(m, c.type, c.minrelax, nullptr, bpen, rpen, &robj), 0) << TVKgeterrormsg(env);
    ASSERT_EQ(TVKfeasrelax(l, c.type, c.minrelax, nullptr, bpen, rpen, &lobj), 0) << TVKgeterrormsg(le);
    EXPECT_DOUBLE_EQ(robj, lobj);
    if (c.violation >= 0) {
      EXPECT_NEAR(robj, c.violation, 1e-6);
    }
    for (const char *count : {"NumVars", "NumConstrs", "NumNZs"}) EXPECT_EQ(intattr(m, count), intattr(l, count)) << count;
    int n = intattr(l, "NumVars");
    ASSERT_GT(n, 2);
    // The cache went with the relaxation: the bounds come from the worker
    // again, now for the relaxed model's columns.
    before = attrrequests();
    int lrc = 0;
    std::vector<double> rub = dblarray(m, "UB", n, &rc), lub = dblarray(l, "UB", n, &lrc);
    ASSERT_EQ(rc, 0) << TVKgeterrormsg(env);
    ASSERT_EQ(lrc, 0);
    EXPECT_EQ(attrrequests(), before + 1);
    EXPECT_EQ(rub, lub);
  }
  EXPECT_EQ(static_cast<int>(requestsof(12).size()), static_cast<int>(sizeof cases / sizeof cases[0]));
}

// Two binaries, maximise x + y under x + y <= 2.
TVKmodel *twobinaries(TVKenv *env) {
  double obj[2] = {1, 1}, lb[2] = {0, 0}, ub[2] = {1, 1}, rhs[1] = {2}, val[2] = {1, 1};
  char vtype[2] = {'B', 'B'}, sense[1] = {'<'};
  int beg[2] = {0, 1}, len[2] = {1, 1}, ind[2] = {0, 0};
  const char *names[2] = {"left", "right"};
  TVKmodel *m = nullptr;
  if (TVKloadmodel(env, &m, "two", 2, 1, -1, 0.0, obj, sense, rhs, beg, len, ind, val, lb, ub, vtype,
                   const_cast<char **>(names), nullptr))
    return nullptr;
  return m;
}

TEST_F(Relay2, SolutionFilesFetchTheNamesFirstAndAskForNewSolutions) {
  ASSERT_EQ(connect(), 0);
  char dir[] = "/tmp/relay2XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string stem = std::string(dir) + "/sol";
  struct Case {
    const char *solfiles;
    bool names;  // the names are fetched before command 9
  } cases[] = {{"", false}, {stem.c_str(), true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.solfiles);
    ASSERT_EQ(TVKsetstrparam(env, "SolFiles", c.solfiles), 0) << TVKgeterrormsg(env);
    // A model takes the environment's settings when it is made.
    TVKmodel *m = keep(twobinaries(env));
    ASSERT_NE(m, nullptr) << TVKgeterrormsg(env);
    server().clearlog();
    auto ids = server().jobids();
    size_t before = server().jobattrrequests(ids.back()).size();
    ASSERT_EQ(TVKoptimize(m), 0) << TVKgeterrormsg(env);
    auto attrs = server().jobattrrequests(ids.back());
    auto nine = requestsof(9);
    ASSERT_EQ(nine.size(), 1u);
    int mask = intarg(argsof(nine[0]), 1);
    EXPECT_EQ((mask & 0x10) != 0, c.names) << mask;
    EXPECT_NEAR(dblattr(m, "ObjVal"), 2.0, 1e-9);
    if (!c.names) {
      EXPECT_EQ(attrs.size(), before);
      continue;
    }
    ASSERT_EQ(attrs.size(), before + 1);
    EXPECT_EQ(attrs.back(), std::vector<std::string>{"VarName"});
    // The fetch went out before the optimize.
    long nineat = firstindex(9), fetchat = std::min(firstindex(13) < 0 ? 1L << 30 : firstindex(13),
                                                    firstindex(14) < 0 ? 1L << 30 : firstindex(14));
    EXPECT_LT(fetchat, nineat);
    // The names are the model's.
    char *names[2] = {nullptr, nullptr};
    ASSERT_EQ(TVKgetstrattrarray(m, "VarName", 0, 2, names), 0);
    EXPECT_STREQ(names[0], "left");
    EXPECT_STREQ(names[1], "right");
  }
  std::string cmd = std::string("rm -rf ") + dir;
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(Relay2, ChangeHandedToAnEndingOptimizeIsStillMade) {
  ASSERT_EQ(connect(), 0);
  TVKmodel *h = keep(twobinaries(env));
  ASSERT_NE(h, nullptr) << TVKgeterrormsg(env);
  tvk::Model *m = reinterpret_cast<tvk::Model *>(h);
  // An asynchronous optimize whose relay never looks at the request: it
  // ends 50 ms later, while the setter waits.
  ASSERT_EQ(tvk::startremoteasync(m), 0);
  std::thread ender([m] {
    usleep(50000);
    tvk::endremoteasync(m, 0);
  });
  server().clearlog();
  EXPECT_EQ(TVKsetdblparam(env, "TimeLimit", 5.0), 0) << TVKgeterrormsg(env);
  ender.join();
  // The setter made the change itself once the optimize had ended.
  EXPECT_EQ(requestsof(31).size(), 0u);
  EXPECT_EQ(requestsof(16).size(), 1u);
  double tl = 0;
  ASSERT_EQ(TVKgetdblparam(server().jobenv(server().jobids().back()), "TimeLimit", &tl), 0);
  EXPECT_EQ(tl, 5.0);
  EXPECT_EQ(tvk::remoteasyncof(m->env)->pendingname, nullptr);
}

}  // namespace
