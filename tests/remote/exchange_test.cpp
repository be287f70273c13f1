// The remote call exchange against the loopback server's worker endpoint
// (whose message codec is written apart from the library's) and over a
// local TCP connection.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "env/env.h"
#include "framecodec.h"
#include "loopfixture.h"
#include "loopworker.h"
#include "remote/callqueue.h"
#include "remote/client.h"
#include "remote/commands.h"
#include "remote/exchange.h"
#include "remote/http.h"
#include "remote/sockets.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

using namespace tvk;

namespace {

int32_t intreply(const ClientRec *c, int slot) {
  EXPECT_EQ(c->codec.replytype[slot], ARG_INT);
  int32_t v = 0;
  if (c->codec.replydata[slot]) std::memcpy(&v, c->codec.replydata[slot], sizeof v);
  return v;
}

double dblreply(const ClientRec *c, int slot) {
  EXPECT_EQ(c->codec.replytype[slot], ARG_DOUBLE);
  double v = 0;
  if (c->codec.replydata[slot]) std::memcpy(&v, c->codec.replydata[slot], sizeof v);
  return v;
}

// A client record on a started environment, pointed at one job of the
// loopback server.
class Exchange : public LoopServer {
 protected:
  void SetUp() override {
    LoopServer::SetUp();
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
    env = reinterpret_cast<Env *>(henv);
    client = static_cast<ClientRec *>(envcalloc(env, 1, sizeof(ClientRec)));
    ASSERT_NE(client, nullptr);
    client->env = env;
    ASSERT_EQ(initcurl(client), 0);
    ASSERT_EQ(initexchange(client), 0);
    std::snprintf(client->workerurl, sizeof client->workerurl, "%s", server().baseurl().c_str());
    job = server().addjob();
    std::snprintf(client->jobid, sizeof client->jobid, "%s", job.c_str());
  }
  void TearDown() override {
    if (client) {
      freeexchange(client);
      freecurl(client);
      envfree(env, client);
    }
    TVKfreeenv(henv);
    LoopServer::TearDown();
  }

  // Opens the worker environment (command 66); the worker's env id.
  int32_t handshake() {
    CallArgs a{};
    addcallarg(&a, ARG_STRING, 10, "127.0.0.1");
    EXPECT_EQ(remotecall(client, CMD_OPENENV, nullptr, commandinfo(CMD_OPENENV)->replies, &a), 0);
    EXPECT_EQ(intreply(client, 0), 0);
    return intreply(client, 1);
  }

  // Builds a model of n variables and one constraint through command 3
  // and the update 7, 8; its model id.
  int32_t newmodel(int32_t envid, int n) {
    obj.resize(n);
    lb.assign(n, 0.0);
    ub.assign(n, 10.0);
    vbeg.resize(n);
    vlen.assign(n, 1);
    vind.assign(n, 0);
    vval.resize(n);
    vtype.assign(n, 'C');
    names.clear();
    for (int j = 0; j < n; ++j) {
      obj[j] = 0.25 * j - 3.0;
      vbeg[j] = j;
      vval[j] = 1.0 + j;
      names.push_back("x" + std::to_string(j));
    }
    std::vector<const char *> np;
    for (auto &s : names) np.push_back(s.c_str());
    char *packed = nullptr;
    uint64_t packedsize = 0;
    EXPECT_EQ(packstrings(env, n, np.data(), &packedsize, &packed), 0);
    char sense = '<';
    double rhs = 4.0;
    NewModelData d{};
    d.envid = envid;
    d.name = "m";
    d.numvars = n;
    d.numconstrs = 1;
    d.objsense = 1;
    d.obj = obj.data();
    d.sense = &sense;
    d.rhs = &rhs;
    d.vbeg = vbeg.data();
    d.vlen = vlen.data();
    d.vind = vind.data();
    d.vval = vval.data();
    d.lb = lb.data();
    d.ub = ub.data();
    d.vtype = vtype.data();
    d.varnames = packed;
    d.varnamesize = packedsize;
    CallArgs a{};
    EXPECT_EQ(newmodelargs(&d, &a), 0);
    EXPECT_EQ(remotecall(client, CMD_NEWMODEL, nullptr, commandinfo(CMD_NEWMODEL)->replies, &a), 0);
    envfree(env, packed);
    EXPECT_EQ(intreply(client, 0), 0);
    int32_t id = intreply(client, 1);
    CallArgs m{};
    addcallarg(&m, ARG_INT, 1, &id);
    EXPECT_EQ(remotesendoneway(client, TRANSPORT_HTTP, CMD_BEGINUPDATE, nullptr, &m), 0);
    EXPECT_EQ(remotesendoneway(client, TRANSPORT_HTTP, CMD_ENDUPDATE, nullptr, &m), 0);
    EXPECT_EQ(remoterecvreplies(client, TRANSPORT_HTTP, commandinfo(CMD_ENDUPDATE)->receive, FETCHDEFAULT), 0);
    return id;
  }

  // The arguments of command 13 for an int attribute of the model.
  CallArgs attrargs(const int32_t *id, const char *name) {
    CallArgs a{};
    EXPECT_EQ(getattrargs(id, &inttype, name, &a), 0);
    return a;
  }

  std::vector<loopsrv::LoggedRequest> workerrequests() {
    std::vector<loopsrv::LoggedRequest> out;
    for (auto &r : server().requests())
      if (r.path.find("/worker") != std::string::npos) out.push_back(r);
    return out;
  }
  int count(const std::string &method, const std::string &query) {
    int n = 0;
    for (auto &r : workerrequests())
      if (r.method == method && r.query.find(query) != std::string::npos) ++n;
    return n;
  }
  std::string envmessage() { return TVKgeterrormsg(henv); }

  TVKenv *henv = nullptr;
  Env *env = nullptr;
  ClientRec *client = nullptr;
  std::string job;
  const int32_t inttype = ATTRV_INT;
  std::vector<double> obj, lb, ub, vval;
  std::vector<int64_t> vbeg;
  std::vector<int> vlen, vind;
  std::vector<char> vtype;
  std::vector<std::string> names;
};

// The model travels with compressed arrays in host order, the replies come
// back big-endian and compressed; the values the worker read and sends back
// must be those sent.
TEST_F(Exchange, WaitingCallRoundTripsThroughTheWorkersCodec) {
  int32_t envid = handshake();
  EXPECT_GT(envid, 0);
  EXPECT_EQ(client->codec.command, CMD_OPENENV);
  ASSERT_EQ(client->codec.numreplies, 6);
  EXPECT_EQ(client->codec.replytype[3], ARG_DOUBLE);

  const int n = 60;
  int32_t id = newmodel(envid, n);
  ASSERT_GT(id, 0);
  // The end of the update answers the counts: constraints, then variables.
  ASSERT_EQ(client->codec.numreplies, 19);
  EXPECT_EQ(intreply(client, 1), 1);
  EXPECT_EQ(intreply(client, 2), n);

  int32_t dbl = ATTRV_DOUBLE, first = 0, cnt = n;
  CallArgs a{};
  ASSERT_EQ(getattrelemargs(&id, &dbl, "Obj", &first, &cnt, nullptr, &a), 0);
  ASSERT_EQ(remotecall(client, CMD_GETATTRELEMS, nullptr, commandinfo(CMD_GETATTRELEMS)->replies, &a), 0);
  EXPECT_EQ(intreply(client, 0), 0);
  ASSERT_EQ(client->codec.replytype[1], ARG_DOUBLES);
  ASSERT_EQ(client->codec.replycount[1], n);
  const double *got = static_cast<const double *>(client->codec.replydata[1]);
  for (int j = 0; j < n; ++j) EXPECT_EQ(got[j], 0.25 * j - 3.0) << j;

  int32_t str = ATTRV_STRING;
  int32_t list[3] = {0, 7, 59};
  int32_t three = 3;
  CallArgs b{};
  ASSERT_EQ(getattrelemargs(&id, &str, "VarName", &first, &three, list, &b), 0);
  ASSERT_EQ(remotecall(client, CMD_GETATTRELEMS, nullptr, 2, &b), 0);
  ASSERT_EQ(client->codec.replytype[1], ARG_CHARS);
  std::string packed(static_cast<const char *>(client->codec.replydata[1]), client->codec.replycount[1]);
  EXPECT_EQ(packed, std::string("x0\0x7\0x59\0", 10));

  // The worker's own model holds what was sent.
  TVKenv *w = server().jobenv(job);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(server().jobcommands(job), (std::vector<int>{66, 3, 7, 8, 14, 14}));
  for (auto &r : workerrequests()) {
    EXPECT_EQ(r.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(r.header("Accept"), "application/octet-stream");
    EXPECT_FALSE(r.hasheader("X-TORVEK-SERVER")) << "the worker is addressed directly";
  }
}

TEST_F(Exchange, RequestsThroughAManagerNameTheWorker) {
  std::snprintf(client->managerurl, sizeof client->managerurl, "%s", server().baseurl().c_str());
  std::snprintf(client->workerurl, sizeof client->workerurl, "http://worker.invalid:61000");
  handshake();
  auto reqs = workerrequests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].header("X-TORVEK-SERVER"), "http://worker.invalid:61000");
  EXPECT_EQ(reqs[0].target, "/api/v1/jobs/" + job + "/worker?sync=true&cmd=66");
}

TEST_F(Exchange, ReplyCountsOtherThanExpectedFail) {
  int32_t id = newmodel(handshake(), 3);
  struct Case {
    const char *what;
    loopsrv::FrameFault fault;
    int command;
    int expected;
  } cases[] = {
      {"no reply values where one is expected", loopsrv::FrameFault::None, CMD_FREEMODEL, 1},
      {"a value missing", loopsrv::FrameFault::DropLastArg, CMD_GETATTR, 2},
      {"a value too many", loopsrv::FrameFault::ExtraArg, CMD_GETATTR, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    server().clearfaults();
    if (c.fault != loopsrv::FrameFault::None) server().addfault(loopsrv::damageframes("sync=true", c.fault));
    CallArgs a = attrargs(&id, "NumVars");
    if (c.command == CMD_FREEMODEL) {
      a = CallArgs{};
      addcallarg(&a, ARG_INT, 1, &id);
    }
    EXPECT_EQ(remotecall(client, c.command, nullptr, c.expected, &a), TVK_ERROR_NETWORK);
    EXPECT_STREQ(client->errortext, "Unrecognized response (200)");
    EXPECT_EQ(envmessage(), "Unrecognized response (200)");
  }
}

TEST_F(Exchange, MalformedRepliesAreNetworkErrors) {
  int32_t id = newmodel(handshake(), 3);
  for (auto fault : {loopsrv::FrameFault::Truncate, loopsrv::FrameFault::Oversize}) {
    server().clearfaults();
    server().addfault(loopsrv::damageframes("sync=true", fault, 1));
    CallArgs a = attrargs(&id, "NumVars");
    EXPECT_EQ(remotecall(client, CMD_GETATTR, nullptr, 2, &a), TVK_ERROR_NETWORK);
    EXPECT_FALSE(envmessage().empty());
    EXPECT_EQ(client->codec.reply.bytes, nullptr) << "a malformed body is dropped";
    // The next call is not disturbed by what was left of the broken one.
    ASSERT_EQ(remotecall(client, CMD_GETATTR, nullptr, 2, &a), 0);
    EXPECT_EQ(intreply(client, 1), 3);
  }
}

TEST_F(Exchange, HttpStatusFailuresKeepTheirCodes) {
  int32_t id = newmodel(handshake(), 3);
  struct Case {
    const char *match;
    int status;
    const char *body;
    int code;
    const char *text;
  } cases[] = {
      {"sync=true", 403, "{\"message\": \"Job belongs to another user\"}", TVK_ERROR_ENV_NOT_STARTED,
       "Job belongs to another user"},
      {"sync=true", 403, "", TVK_ERROR_ENV_NOT_STARTED, nullptr},
      {"sync=true", 500, "{\"message\": \"Worker crashed\"}", TVK_ERROR_CSWORKER, "Worker crashed"},
      {"cmd=13", 403, "{\"message\": \"No access\"}", TVK_ERROR_ENV_NOT_STARTED, "No access"},
      {"all=true", 403, "{\"message\": \"No access\"}", TVK_ERROR_ENV_NOT_STARTED, "No access"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.match) + " " + std::to_string(c.status) + " " + c.body);
    server().clearfaults();
    server().addfault(loopsrv::answerwith(c.match, c.status, c.body));
    CallArgs a = attrargs(&id, "NumVars");
    int rc;
    if (std::string(c.match) == "sync=true") rc = remotecall(client, CMD_GETATTR, nullptr, 2, &a);
    else if (std::string(c.match) == "cmd=13") rc = remotesendoneway(client, TRANSPORT_HTTP, CMD_GETATTR, nullptr, &a);
    else rc = remoterecvreplies(client, TRANSPORT_HTTP, 2, 0);
    EXPECT_EQ(rc, c.code);
    if (c.text) EXPECT_EQ(envmessage(), c.text);
    else EXPECT_NE(envmessage().find("status 403"), std::string::npos) << envmessage();
  }
}

TEST_F(Exchange, OneWayCallThenItsReply) {
  int32_t id = newmodel(handshake(), 4);
  server().clearlog();
  CallArgs a = attrargs(&id, "NumVars");
  ASSERT_EQ(remotesendoneway(client, TRANSPORT_HTTP, CMD_GETATTR, nullptr, &a), 0);
  ASSERT_EQ(remoterecvreplies(client, TRANSPORT_HTTP, 2, FETCHDEFAULT), 0);
  EXPECT_EQ(client->codec.command, CMD_GETATTR);
  EXPECT_EQ(intreply(client, 0), 0);
  EXPECT_EQ(intreply(client, 1), 4);
  auto reqs = workerrequests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "PUT");
  EXPECT_EQ(reqs[0].query, "cmd=13");
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].query, "all=true");
}

// Two pending replies leave in one body: the second is handed out from
// what is held, without a request.
TEST_F(Exchange, SecondMessageOfABodyNeedsNoRequest) {
  int32_t id = newmodel(handshake(), 4);
  CallArgs a = attrargs(&id, "NumVars");
  CallArgs b = attrargs(&id, "NumConstrs");
  ASSERT_EQ(remotesendoneway(client, TRANSPORT_HTTP, CMD_GETATTR, nullptr, &a), 0);
  ASSERT_EQ(remotesendoneway(client, TRANSPORT_HTTP, CMD_GETATTR, nullptr, &b), 0);
  server().clearlog();
  long status = 0;
  ASSERT_EQ(httpfetchreply(client, &status, FETCHDEFAULT), 0);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(intreply(client, 1), 4);
  ASSERT_EQ(httpfetchreply(client, &status, FETCHDEFAULT), 0);
  EXPECT_EQ(status, 202);
  EXPECT_EQ(intreply(client, 1), 1);
  EXPECT_EQ(count("GET", "all=true"), 1);
}

TEST_F(Exchange, ReplyBatchIsHandedOutOneByOne) {
  int32_t id = newmodel(handshake(), 5);
  auto opt = server().options();
  opt.batchreplies = true;
  server().setoptions(opt);
  int32_t dbl = ATTRV_DOUBLE;
  CallArgs a = attrargs(&id, "NumVars");
  CallArgs b = attrargs(&id, "NumConstrs");
  CallArgs c{};
  getattrargs(&id, &dbl, "ObjCon", &c);
  for (CallArgs *x : {&a, &b, &c}) ASSERT_EQ(remotesendoneway(client, TRANSPORT_HTTP, CMD_GETATTR, nullptr, x), 0);
  server().clearlog();
  ASSERT_EQ(remoterecvreplies(client, TRANSPORT_HTTP, 2, FETCHDEFAULT), 0);
  EXPECT_EQ(client->codec.command, CMD_GETATTR);
  EXPECT_EQ(intreply(client, 1), 5);
  ASSERT_EQ(remoterecvreplies(client, TRANSPORT_HTTP, 2, FETCHDEFAULT), 0);
  EXPECT_EQ(intreply(client, 1), 1);
  ASSERT_EQ(remoterecvreplies(client, TRANSPORT_HTTP, 2, FETCHDEFAULT), 0);
  EXPECT_EQ(dblreply(client, 1), 0.0);
  EXPECT_EQ(count("GET", "all=true"), 1) << "the three replies came in one batch";
  // The batch is used up: the next reception asks the worker again.
  EXPECT_EQ(remoterecvreplies(client, TRANSPORT_HTTP, POLLREPLIES, 0), 0);
  EXPECT_EQ(client->codec.command, NOTHINGRECEIVED);
  EXPECT_EQ(count("GET", "all=true"), 2);
}

TEST_F(Exchange, DeferredParameterChangesLeaveAsOneBatch) {
  int32_t envid = handshake();
  env->TORV_PAR_BUFFERRPC = 1;
  server().clearlog();
  const char *values[5] = {"1", "2", "3", "4", "5"};
  int32_t flags[2] = {0, 0};
  for (const char *v : values) {
    CallArgs a{};
    ASSERT_EQ(setparamargs(&envid, "TimeLimit", v, flags, &a), 0);
    EXPECT_EQ(remotecallstatus(client, CMD_SETPARAM, nullptr, &a), 0);
  }
  EXPECT_TRUE(workerrequests().empty()) << "deferred calls wait for the next one that is not";
  CallArgs bad{};
  ASSERT_EQ(setparamargs(&envid, "NoSuchParameter", "1", flags, &bad), 0);
  EXPECT_EQ(remotecallstatus(client, CMD_SETPARAM, nullptr, &bad), 0);
  // The confirmation is deferrable too but sends the batch at once; the
  // failed change surfaces as the batch's status.
  CallArgs confirm{};
  addcallarg(&confirm, ARG_INT, 1, &envid);
  EXPECT_EQ(remotecallstatus(client, CMD_CONFIRMENV, nullptr, &confirm), TVK_ERROR_UNKNOWN_PARAMETER);
  auto reqs = workerrequests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "PUT");
  EXPECT_EQ(reqs[0].query, "sync=true&cmd=67-6x16,65");
  EXPECT_EQ(server().jobcommands(job), (std::vector<int>{66, 67, 16, 16, 16, 16, 16, 16, 65}));
  double tl = 0;
  ASSERT_EQ(TVKgetdblparam(server().jobenv(job), "TimeLimit", &tl), 0);
  EXPECT_EQ(tl, 5.0);
}

TEST_F(Exchange, FetchesAreRetried) {
  int32_t id = newmodel(handshake(), 2);
  struct Case {
    const char *what;
    loopsrv::Fault fault;
    int code;
    int gets;
  } cases[] = {
      {"two 503 answers", loopsrv::answerwith("all=true", 503, "", 2), 0, 3},
      {"three 503 answers", loopsrv::answerwith("all=true", 503, "", 3), TVK_ERROR_NETWORK, 3},
      {"two dropped connections", loopsrv::dropon("all=true", 2), 0, 3},
      // More than the three fetches could take: the fetch itself retries.
      {"five dropped connections", loopsrv::dropon("all=true", 5), 0, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    server().clearfaults();
    CallArgs a = attrargs(&id, "NumVars");
    ASSERT_EQ(remotesendoneway(client, TRANSPORT_HTTP, CMD_GETATTR, nullptr, &a), 0);
    server().addfault(c.fault);
    server().clearlog();
    EXPECT_EQ(remoterecvreplies(client, TRANSPORT_HTTP, 2, FETCHDEFAULT), c.code);
    EXPECT_EQ(count("GET", "all=true"), c.gets);
    if (c.code == 0) EXPECT_EQ(intreply(client, 1), 2);
    else {
      EXPECT_NE(envmessage().find("503"), std::string::npos) << envmessage();
      // The reply is still pending on the worker.
      server().clearfaults();
      ASSERT_EQ(remoterecvreplies(client, TRANSPORT_HTTP, 2, FETCHDEFAULT), 0);
    }
  }
}

TEST_F(Exchange, FailingFetchesStopAfterTheServerTimeout) {
  handshake();
  client->servertimeout = 1;
  server().addfault(loopsrv::dropon("all=true"));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(remoterecvreplies(client, TRANSPORT_HTTP, 2, FETCHDEFAULT), TVK_ERROR_NETWORK);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(secs, 1.0);
  EXPECT_LT(secs, 10.0);
  EXPECT_NE(envmessage().find("all=true"), std::string::npos) << envmessage();
  // Failures 0.5 s apart until more than a second has passed since the first.
  EXPECT_GE(count("GET", "all=true"), 3);
}

TEST_F(Exchange, EmptyAnswersAreCountedAgainstTheRetryMultiplier) {
  int32_t id = newmodel(handshake(), 2);
  env->TORV_PAR_CSGETRETRYMULT = 2;
  server().clearlog();
  server().addfault(loopsrv::answerwith("sync=true", 204, "", 1));
  CallArgs a = attrargs(&id, "NumVars");
  EXPECT_EQ(remotecall(client, CMD_GETATTR, nullptr, 2, &a), TVK_ERROR_NETWORK);
  EXPECT_EQ(envmessage(), "Unrecognized response (204)");
  EXPECT_EQ(count("GET", "all=true"), 10) << "5 empty answers times 2";

  // A poll takes one empty answer as nothing received.
  server().clearlog();
  EXPECT_EQ(remoterecvreplies(client, TRANSPORT_HTTP, POLLREPLIES, 0), 0);
  EXPECT_EQ(client->codec.command, NOTHINGRECEIVED);
  EXPECT_EQ(client->codec.numreplies, 0);
  EXPECT_EQ(count("GET", "all=true"), 1);
}

TEST_F(Exchange, WorkerUrlsAndLabels) {
  char url[WORKERURLMAX + 2], err[HTTP_ERRTEXT] = "";
  std::string base = std::string(client->workerurl) + "/api/v1/jobs/" + job + "/worker?sync=true&cmd=67";
  ASSERT_EQ(workerurl(client, "sync=true&cmd=67", "7,3x104,8", url, err), 0);
  EXPECT_EQ(std::string(url), base + "-7,3x104,8");

  std::string longlabel(600, '1');
  ASSERT_EQ(workerurl(client, "sync=true&cmd=67", longlabel.c_str(), url, err), 0);
  EXPECT_EQ(std::strlen(url), 510u);
  EXPECT_EQ(std::string(url).substr(0, base.size() + 1), base + "-");
  EXPECT_EQ(std::string(url).substr(507), "...");

  // A base just long enough to leave no room for a label drops it.
  std::string jobid(509 - (base.size() - job.size()), 'j');
  std::snprintf(client->jobid, sizeof client->jobid, "%s", jobid.c_str());
  ASSERT_EQ(workerurl(client, "sync=true&cmd=67", "5x16", url, err), 0);
  EXPECT_EQ(std::strlen(url), 509u);
  EXPECT_EQ(std::string(url).find("5x16"), std::string::npos);

  jobid.append(3, 'j');
  std::snprintf(client->jobid, sizeof client->jobid, "%s", jobid.c_str());
  EXPECT_EQ(workerurl(client, "sync=true&cmd=67", nullptr, url, err), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(err, "URL too long (512)");
  // Ten more characters, and a query one shorter ("cmd=2").
  jobid.append(10, 'j');
  std::snprintf(client->jobid, sizeof client->jobid, "%s", jobid.c_str());
  CallArgs none{};
  EXPECT_EQ(remotecall(client, CMD_FREEENV, nullptr, 0, &none), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(envmessage(), "URL too long (521)");
  EXPECT_TRUE(workerrequests().empty());
}

// The job's file arrives as text blocks, one deflated, split wherever the
// transfer splits them.
TEST_F(Exchange, JobOutputIsStreamedToAFile) {
  std::string longtext;
  for (int k = 0; k < 200; ++k) longtext += "line " + std::to_string(k % 7) + "\n";
  loopsrv::WireMsg m;
  m.cmd = 10;
  m.args = {loopsrv::argstr("first\n"), loopsrv::argstr(longtext)};
  loopsrv::EncodeOptions opt;
  opt.compress = true;
  std::vector<uint8_t> body;
  loopsrv::encodemsg(m, opt, &body);
  ASSERT_LT(body.size(), longtext.size()) << "the long block is deflated";
  server().addfault(loopsrv::answerwith("stream=true", 200, std::string(body.begin(), body.end()), 1));
  std::string path = ::testing::TempDir() + "exchange_stream.txt";
  ASSERT_EQ(streamjoboutput(client, path.c_str()), 0) << envmessage();
  FILE *f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::string got;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) got.append(buf, n);
  std::fclose(f);
  EXPECT_EQ(got, "first\n" + longtext);

  server().addfault(loopsrv::answerwith("stream=true", 200, std::string(body.begin(), body.end() - 5), 1));
  EXPECT_EQ(streamjoboutput(client, path.c_str()), TVK_ERROR_NETWORK) << "a cut stream";
  server().addfault(loopsrv::answerwith("stream=true", 404, "{\"message\": \"No such file\"}", 1));
  EXPECT_EQ(streamjoboutput(client, path.c_str()), TVK_ERROR_CSWORKER);
  EXPECT_EQ(envmessage(), "No such file");
  std::remove(path.c_str());
}

TEST_F(Exchange, LockingClearsTheReplies) {
  lockclient(client);
  EXPECT_EQ(client->mutexheld, 1);
  handshake();
  EXPECT_EQ(client->codec.numreplies, 6);
  unlockclient(client);
  EXPECT_EQ(client->mutexheld, 0);
  EXPECT_EQ(client->codec.numreplies, NOREPLYREAD);
  for (void *d : client->codec.replydata) EXPECT_EQ(d, nullptr);
  // The mutex is free again.
  lockclient(client);
  unlockclient(client);
}

// --- TCP ---------------------------------------------------------------

class TcpExchange : public Exchange {
 protected:
  void SetUp() override {
    Exchange::SetUp();
    int port = 0;
    ASSERT_EQ(socklisten(&port, &listener), 0);
    ASSERT_EQ(sockconnect("127.0.0.1", port, 5.0, &mine), 0);
    ASSERT_EQ(sockaccept(listener, 5.0, &peer), 0);
    ASSERT_NE(peer, nullptr);
    attachconnection(client, mine);
  }
  void TearDown() override {
    attachconnection(client, nullptr);
    closesocketconn(&mine);
    closesocketconn(&peer);
    closesocketconn(&listener);
    Exchange::TearDown();
  }
  // What the peer reads within a short wait.
  std::vector<uint8_t> peerbytes(size_t n) {
    std::vector<uint8_t> buf(n);
    int64_t got = sockrecv(peer, buf.data(), static_cast<int64_t>(n), 0.3);
    buf.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return buf;
  }
  void peersend(const loopsrv::WireMsg &m) {
    std::vector<uint8_t> out;
    loopsrv::EncodeOptions opt;
    opt.bigendian = false;  // a client reads its connection in host order
    opt.compress = true;
    loopsrv::encodemsg(m, opt, &out);
    ASSERT_EQ(socksend(peer, out.data(), static_cast<int64_t>(out.size())), 0);
  }

  SockConn *listener = nullptr, *mine = nullptr, *peer = nullptr;
};

TEST_F(TcpExchange, OneWayCallIsOneBigEndianMessageWithEndMarker) {
  std::vector<double> vals(40);
  for (int j = 0; j < 40; ++j) vals[j] = j % 3;
  int32_t id = 9;
  CallArgs a{};
  addcallarg(&a, ARG_INT, 1, &id);
  addcallarg(&a, ARG_DOUBLES, vals.size(), vals.data());
  ASSERT_EQ(remotesendoneway(client, TRANSPORT_TCP, CMD_ADDPOOLSOL, nullptr, &a), 0);
  EXPECT_EQ(client->codec.sendfill, 0);
  // The size of the library's compressed bytes is not known here: decode
  // what arrived and compare values, then the end marker.
  std::vector<uint8_t> got = peerbytes(65536);
  ASSERT_GT(got.size(), 8u);
  EXPECT_EQ(std::vector<uint8_t>(got.end() - 8, got.end()), std::vector<uint8_t>(8, 0));
  std::vector<loopsrv::WireMsg> msgs;
  std::string why;
  ASSERT_TRUE(loopsrv::decodemsgs(got.data(), got.size() - 8, true, &msgs, &why)) << why;
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].cmd, CMD_ADDPOOLSOL);
  ASSERT_EQ(msgs[0].args.size(), 2u);
  EXPECT_EQ(loopsrv::getdbls(msgs[0].args[1]), vals);
}

TEST_F(TcpExchange, RefusedArgumentSendsNothing) {
  int32_t id = 9;
  CallArgs a{};
  addcallarg(&a, ARG_INT, 1, &id);
  a.arg[1] = CallSlot{77, 1, &id};  // no such type code
  a.numargs = 2;
  EXPECT_EQ(remotesendoneway(client, TRANSPORT_TCP, CMD_ADDPOOLSOL, nullptr, &a), 1);
  EXPECT_EQ(client->codec.sendfill, 0);
  EXPECT_TRUE(peerbytes(20).empty()) << "the header written before the refusal stays unsent";
}

TEST_F(TcpExchange, RepliesAndReplyBatches) {
  loopsrv::WireMsg r;
  r.cmd = CMD_GETATTR;
  r.args = {loopsrv::argint(0), loopsrv::argint(42)};
  peersend(r);
  ASSERT_EQ(remoterecvreplies(client, TRANSPORT_TCP, 2, FETCHDEFAULT), 0);
  EXPECT_EQ(client->codec.command, CMD_GETATTR);
  EXPECT_EQ(intreply(client, 1), 42);

  // A count other than the expected one.
  peersend(r);
  EXPECT_EQ(remoterecvreplies(client, TRANSPORT_TCP, 3, FETCHDEFAULT), TVK_ERROR_NETWORK);

  std::deque<loopsrv::WireMsg> three;
  for (int k = 0; k < 3; ++k) {
    loopsrv::WireMsg m;
    m.cmd = 13;
    m.args = {loopsrv::argint(0), loopsrv::argdbl(1.5 * k)};
    three.push_back(m);
  }
  peersend(loopsrv::packreplies(three));
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(remoterecvreplies(client, TRANSPORT_TCP, 2, FETCHDEFAULT), 0) << k;
    EXPECT_EQ(dblreply(client, 1), 1.5 * k);
  }
  // Nothing more is waiting: a poll answers 9999 at once.
  ASSERT_EQ(remoterecvreplies(client, TRANSPORT_TCP, POLLREPLIES, FETCHDEFAULT), 0);
  EXPECT_EQ(client->codec.command, NOTHINGRECEIVED);
  EXPECT_EQ(client->codec.numreplies, 0);
}

// --- Command table ------------------------------------------------------

TEST(CommandTable, DeferralCoversExactlyTheUpdateAndParameterCommands) {
  for (int cmd = -1; cmd <= 10000; ++cmd) {
    bool want = cmd == 7 || cmd == 8 || cmd == 16 || cmd == 65 || (cmd >= 100 && cmd <= 150);
    EXPECT_EQ(isdeferrable(cmd), want) << cmd;
    EXPECT_EQ((callflags(cmd) & CALL_DEFER) != 0, want) << "the call queue disagrees on " << cmd;
  }
  EXPECT_EQ(commandinfo(75), nullptr) << "75 comes from the worker";
  EXPECT_TRUE(isworkerevent(75));
  EXPECT_TRUE(isworkerevent(9999));
  EXPECT_FALSE(isworkerevent(1012));
  EXPECT_FALSE(isworkerevent(9));
}

TEST(CommandTable, ArgumentLayouts) {
  EXPECT_EQ(optimizeeventmask(0, 0, 0), 0);
  EXPECT_EQ(optimizeeventmask(0x3, 1, 0), 0x13);
  EXPECT_EQ(optimizeeventmask(0x1, 0, 1), 0xC8D);
  int64_t beg[3] = {0, 2, 2};
  int len[3] = {2, 0, 5};
  EXPECT_EQ(matrixnonzeros(3, beg, len), 7);
  EXPECT_EQ(matrixnonzeros(0, nullptr, nullptr), 0);

  NewModelData d{};
  d.numvars = 3;
  d.vbeg = beg;
  d.vlen = len;
  d.name = "abc";
  CallArgs a{};
  ASSERT_EQ(newmodelargs(&d, &a), 0);
  ASSERT_EQ(a.numargs, 22);
  EXPECT_EQ(a.arg[1].type, ARG_STRING);
  EXPECT_EQ(a.arg[1].count, 4u);
  EXPECT_EQ(a.arg[9].type, ARG_SIZES);
  EXPECT_EQ(a.arg[11].count, 7u) << "row indices of all nonzeros";
  d.numvars = -1;
  CallArgs b{};
  EXPECT_EQ(newmodelargs(&d, &b), TVK_ERROR_INVALID_ARGUMENT);
}

}  // namespace
