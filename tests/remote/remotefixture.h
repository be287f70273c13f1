// A fixture for tests of models that live on the loopback worker: an
// environment connected through ComputeServer, its log, and what the
// worker ran.
//
//   class Queries : public RemoteModels {};
//   TEST_F(Queries, Coefficient) {
//     ASSERT_EQ(connect(), 0);
//     TVKmodel *m = nullptr;
//     ASSERT_EQ(TVKreadmodel(env, shareddata("netlib/afiro.mps.gz").c_str(), &m), 0);
//     TVKmodel *w = workermodel(1);   // the worker's copy
//     ...
//   }
#pragma once

#include <string>
#include <vector>

#include "loopfixture.h"
#include "torvek_c.h"

class RemoteModels : public LoopServer {
 protected:
  void TearDown() override {
    for (TVKmodel *m : models_) TVKfreemodel(m);
    models_.clear();
    if (env) TVKfreeenv(env);
    env = nullptr;
    LoopServer::TearDown();
  }

  // Starts env on the server with the given parameters set first.
  int connect(const std::vector<std::pair<const char *, const char *>> &params = {}) {
    int rc = TVKemptyenv(&env);
    if (rc) return rc;
    TVKsetlogcallbackfuncenv(env, logsink, &log);
    TVKsetstrparam(env, "ComputeServer", server().address().c_str());
    for (const auto &p : params)
      if ((rc = TVKsetparam(env, p.first, p.second))) return rc;
    return TVKstartenv(env);
  }
  // A model freed at the end of the test.
  TVKmodel *keep(TVKmodel *m) {
    if (m) models_.push_back(m);
    return m;
  }
  static std::string shareddata(const std::string &file) { return std::string(TVK_SHARED_DATA) + "/" + file; }
  // The commands the (last) job's worker ran, batched ones unpacked.
  std::vector<int> commands() {
    auto ids = server().jobids();
    return ids.empty() ? std::vector<int>{} : server().jobcommands(ids.back());
  }
  // The worker's model of the given id (the last job's), for comparisons;
  // only while no request is in flight.
  TVKmodel *workermodel(int id) {
    auto ids = server().jobids();
    return ids.empty() ? nullptr : server().jobmodel(ids.back(), id);
  }
  static int logsink(char *msg, void *data) {
    static_cast<std::string *>(data)->append(msg);
    return 0;
  }

  TVKenv *env = nullptr;
  std::string log;

 private:
  std::vector<TVKmodel *> models_;
};
