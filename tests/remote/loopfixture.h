// GoogleTest fixture around the loopback server (loopserver.h).
//
// SetUp clears the proxy variables and starts one server (options from
// serveroptions(), which a derived fixture may override); TearDown stops
// every server it started. Further servers stand for further hosts:
//
//   class Connect : public LoopServer {};
//   TEST_F(Connect, Handshake) {
//     std::string cs = server().address();          // "127.0.0.1:port"
//     loopsrv::Server &other = startserver({});     // a second host
//     server().addfault(loopsrv::answerwith("/cluster/jobs", 503, "", 1));
//     ... run the client ...
//     auto log = server().requests();               // what arrived, in order
//     TVKenv *w = server().jobenv(server().jobids()[0]);  // the worker's environment
//   }
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <list>

#include "loopserver.h"

class LoopServer : public ::testing::Test {
 protected:
  virtual loopsrv::ServerOptions serveroptions() const { return {}; }

  void SetUp() override {
    for (const char *v : {"HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy"}) unsetenv(v);
    startserver(serveroptions());
  }
  void TearDown() override {
    for (auto &s : servers_) s.stop();
    servers_.clear();
  }

  // Starts one more server on a port of its own.
  loopsrv::Server &startserver(const loopsrv::ServerOptions &opt) {
    servers_.emplace_back();
    loopsrv::Server &s = servers_.back();
    EXPECT_TRUE(s.start(opt)) << s.error();
    return s;
  }
  // The server SetUp started.
  loopsrv::Server &server() { return servers_.front(); }

 private:
  std::list<loopsrv::Server> servers_;
};
