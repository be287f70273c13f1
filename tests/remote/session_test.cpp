// The session of a remote environment against the loopback server:
// connect with its handshake and parameter copy, the queue wait, the
// keep-alive, the disconnect statistics, failed handshakes and credential
// checks, the worker's error texts, shared servers, and the record of an
// asynchronous optimisation on a server.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "env/env.h"
#include "env/envstart.h"
#include "loopfixture.h"
#include "model/model.h"
#include "remote/async.h"
#include "remote/client.h"
#include "remote/remote.h"
#include "remote/remoteattr.h"
#include "remote/session.h"
#include "remote/terminate.h"
#include "torvek_c.h"

namespace {

// Linux lists one entry per thread of the process in this directory, so the count shows a thread
// that was left running. Names that begin with a dot are skipped, which keeps "." and ".." out of
// the count. If the directory cannot be opened the result is 0.
int taskcount() {
  int n = 0;
  if (DIR *d = opendir("/proc/self/task")) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') n++;
    closedir(d);
  }
  return n;
}

// The data pointer is the string given when the callback was registered. Messages are appended, so
// one text holds the whole course of a session until a test clears it.
int logsink(char *msg, void *data) {
  static_cast<std::string *>(data)->append(msg);
  return 0;
}

// Both pointers are borrowed: the strings behind them must live until start() has returned.
struct Param {
  const char *name;
  const char *value;
};

// Fixture for sessions: a test opens an environment with start(), then compares the client's
// record, reached through rec(), with what the loopback server noted about its jobs and requests.
class Session : public LoopServer {
 protected:
  // An environment that reaches the server through ComputeServer (or the
  // given parameters instead), its log collected in log.
  int start(TVKenv **out, const std::vector<Param> &params = {}, bool computeserver = true) {
    // Once the environment exists it belongs to the caller, also when a later step fails: the
    // tests read its error text after a failed start and free it themselves.
    int rc = TVKemptyenv(out);
    if (rc) return rc;
    // The sink is set before the parameters and the start, so that the messages of the connect are
    // caught too. It writes into a member of the fixture, so the environment has to be freed
    // before the fixture goes.
    TVKsetlogcallbackfuncenv(*out, logsink, &log);
    if (computeserver) TVKsetstrparam(*out, "ComputeServer", server().address().c_str());
    // The parameters are set in the order given, and the first one refused ends the function with
    // its code, before any connect is tried.
    for (const Param &p : params)
      if ((rc = TVKsetparam(*out, p.name, p.value))) return rc;
    return TVKstartenv(*out);
  }
  // The public handle and the internal record are the same address, so this cast is enough to
  // reach fields such as client and remoterole.
  static tvk::Env *rec(TVKenv *env) { return reinterpret_cast<tvk::Env *>(env); }
  // Looks at the last job in the server's list only. A test with several sessions that needs an
  // earlier one must keep that job's id and ask jobcommands itself.
  std::vector<int> commands() {
    auto ids = server().jobids();
    return ids.empty() ? std::vector<int>{} : server().jobcommands(ids.back());
  }
  // Plain substring search in the request target: "cmd=16" would also count a target with
  // "cmd=160".
  int requestsmatching(const std::string &part) {
    int n = 0;
    for (const auto &r : server().requests())
      if (r.target.find(part) != std::string::npos) n++;
    return n;
  }
  std::string log;
};

TEST_F(Session, ConnectOpensTheWorkerAndCopiesNonDefaultParameters) {
  // Longer than the 512 characters of a parameter text: it must arrive whole.
  std::string longvalue(700, 'g');
  // The text is 699 times g and one z, so the comparison at the worker also shows that the true
  // end arrived.
  longvalue.back() = 'z';
  std::string logfile = ::testing::TempDir() + "session_local.log";
  TVKenv *env = nullptr;
  ASSERT_EQ(start(&env, {{"Method", "2"}, {"MIPGap", "0.25"}, {"TORV_PAR_CSSUBGROUP", longvalue.c_str()},
                         {"LogFile", logfile.c_str()}, {"ServerTimeout", "30"}, {"TimeLimit", "60"},
                         {"Threads", "1"}}),
            0)
      << TVKgeterrormsg(env);
  EXPECT_GT(rec(env)->remoterole, 0);
  ASSERT_NE(rec(env)->client, nullptr);
  EXPECT_EQ(std::string(rec(env)->client->workerurl), server().baseurl());

  auto ids = server().jobids();
  ASSERT_EQ(ids.size(), 1u);
  char jobid[513];
  ASSERT_EQ(TVKgetstrparam(env, "JobID", jobid), 0);
  EXPECT_EQ(ids[0], jobid);

  // 66 first; then, held back while parameters are copied, the copies
  // leave in one batch together with the confirmation 65.
  std::vector<int> cmds = commands();
  // Four is the least that can be right: 66, 67, at least one 16 and the closing 65. With exactly
  // four the loop below checks position 2 alone.
  ASSERT_GE(cmds.size(), 4u);
  EXPECT_EQ(cmds[0], 66);
  EXPECT_EQ(cmds[1], 67);
  EXPECT_EQ(cmds.back(), 65);
  for (size_t k = 2; k + 1 < cmds.size(); k++) EXPECT_EQ(cmds[k], 16) << "position " << k;
  // The server did carry out 16, as checked above, yet no request names it in its target: the
  // copies travelled inside a batch. 67 went out as a request of its own.
  EXPECT_EQ(requestsmatching("cmd=16"), 0);
  EXPECT_EQ(requestsmatching("cmd=67"), 1);
  int buffer = 0;
  // Holding back commands must not outlast the start, so the user's setting has to read -1 once
  // the session is open.
  ASSERT_EQ(TVKgetintparam(env, "TORV_PAR_BUFFERRPC", &buffer), 0);
  EXPECT_EQ(buffer, -1);

  // The server hands out the worker's own environment, so the test reads what arrived there
  // directly instead of asking through the client. It is only looked at here, not freed.
  TVKenv *worker = server().jobenv(ids[0]);
  ASSERT_NE(worker, nullptr);
  int method = 0;
  double gap = 0;
  EXPECT_EQ(TVKgetintparam(worker, "Method", &method), 0);
  EXPECT_EQ(method, 2);
  EXPECT_EQ(TVKgetdblparam(worker, "MIPGap", &gap), 0);
  EXPECT_EQ(gap, 0.25);
  // The limits the worker reports at the handshake do not replace the
  // ones the user set before the start: those reach the worker.
  int threads = 0;
  double timelimit = 0;
  // Both ends are checked, because a limit could be right at the worker and still have been
  // overwritten in the user's environment, or the other way round.
  for (TVKenv *e : {env, worker}) {
    EXPECT_EQ(TVKgetintparam(e, "Threads", &threads), 0);
    EXPECT_EQ(threads, 1);
    EXPECT_EQ(TVKgetdblparam(e, "TimeLimit", &timelimit), 0);
    EXPECT_EQ(timelimit, 60);
  }
  std::vector<char> got(1024, '\0');
  int len = 0;
  EXPECT_EQ(TVKgetlongstrparam(worker, "TORV_PAR_CSSUBGROUP", got.data(), 1024, &len), 0);
  EXPECT_EQ(std::string(got.data()), longvalue);
  // A setting taken only before a start stays here: the worker has started.
  int timeout = 0;
  EXPECT_EQ(rec(env)->client->servertimeout, 30);
  EXPECT_EQ(TVKgetintparam(worker, "ServerTimeout", &timeout), 0);
  EXPECT_EQ(timeout, 60);
  // A local-only parameter stays here.
  char workerlog[513] = "unset";
  // The buffer starts as "unset" so that an empty answer can be told from a call that wrote
  // nothing.
  EXPECT_EQ(TVKgetstrparam(worker, "LogFile", workerlog), 0);
  EXPECT_STREQ(workerlog, "");
  TVKfreeenv(env);
  std::remove(logfile.c_str());
}

TEST_F(Session, FreeEndsTheWorkerAndPrintsTheTrafficItCounted) {
  TVKenv *env = nullptr;
  ASSERT_EQ(start(&env), 0) << TVKgeterrormsg(env);
  // The id is taken while the session is open, because the job's commands are read after the free.
  // Clearing the log leaves only what the free itself prints.
  std::string id = server().jobids().at(0);
  log.clear();
  TVKfreeenv(env);

  std::vector<int> cmds = server().jobcommands(id);
  // Guards the index below: with fewer than two commands, size() - 2 would wrap round to a huge
  // unsigned number.
  ASSERT_GE(cmds.size(), 2u);
  EXPECT_EQ(cmds[cmds.size() - 2], 2);
  EXPECT_EQ(cmds.back(), 30);

  std::smatch m;
  // Groups 1 and 3 are the megabytes, groups 2 and 4 the message counts. Times and rates differ
  // from run to run, so only their form is matched.
  std::regex lines(
      "\nVazuvoz Arurid communication statistics:\n"
      "  Sent: ([0-9.]+) MB in ([0-9]+) msgs and [0-9.]+s \\([0-9.]+ MB/s\\)\n"
      "  Received: ([0-9.]+) MB in ([0-9]+) msgs and [0-9.]+s \\([0-9.]+ MB/s\\)\n\n");
  ASSERT_TRUE(std::regex_search(log, m, lines)) << log;
  // Every request the session made, and only those, was counted once (the
  // keep-alive thread made none in this short session).
  int requests = static_cast<int>(server().requests().size());
  // A request counts in either the sent or the received line, not in both: 7 sent and 3 received,
  // for example, must match 10 requests seen by the server.
  EXPECT_EQ(std::stoi(m[2].str()) + std::stoi(m[4].str()), requests);
  EXPECT_GT(std::stod(m[1].str()) + std::stod(m[3].str()), 0.0);
}

struct HandshakeFault {
  const char *name;
  loopsrv::Fault fault;
};

TEST_F(Session, FailedHandshakeLeavesNoClientAndNoThread) {
  const HandshakeFault cases[] = {
      {"first step answered 500", loopsrv::answerwith("cmd=66", 500, "{\"message\": \"broken\"}")},
      {"first step short of a value", loopsrv::damageframes("cmd=66", loopsrv::FrameFault::DropLastArg)},
      {"first step dropped", loopsrv::dropon("cmd=66")},
      {"confirmation refused", loopsrv::answerwith("cmd=67", 503)},
  };
  // Taken once, before any start. Each failed start must be back at this number when it returns,
  // so a thread left behind by one case shows up in that same case.
  int before = taskcount();
  for (const HandshakeFault &c : cases) {
    SCOPED_TRACE(c.name);
    // Faults stay with the server between cases; without this a case would also meet the fault of
    // the one before it.
    server().clearfaults();
    server().addfault(c.fault);
    TVKenv *env = nullptr;
    // Four different causes must all end in the same code and text, and with the record as it was
    // before the connect: no client and no remote role.
    EXPECT_EQ(start(&env), TVK_ERROR_NETWORK);
    EXPECT_STREQ(TVKgeterrormsg(env), "Unrecognized response from worker");
    EXPECT_EQ(rec(env)->client, nullptr);
    EXPECT_EQ(rec(env)->remoterole, 0);
    EXPECT_EQ(taskcount(), before);
    TVKfreeenv(env);
  }
}

TEST_F(Session, QueueWaitLogsEachPollUntilAWorkerIsFree) {
  loopsrv::ServerOptions opt;
  opt.queuepolls = 2;
  server().setoptions(opt);
  TVKenv *env = nullptr;
  ASSERT_EQ(start(&env), 0) << TVKgeterrormsg(env);
  // The submission answers place 2, the two polls places 2 and 1, the
  // third poll the address.
  std::regex wait("Waiting in queue, elapsed wait time [0-9]+s, index ([0-9-]+)\\.\\.\\.\n");
  std::vector<std::string> indices;
  // The iterator walks the log from front to back, so comparing the vectors checks the order of
  // the places as well as the number of lines.
  for (std::sregex_iterator it(log.begin(), log.end(), wait), end; it != end; ++it) indices.push_back((*it)[1]);
  EXPECT_EQ(indices, (std::vector<std::string>{"2", "2", "1"}));
  EXPECT_EQ(requestsmatching("/queue"), 4);  // three polls and the confirmation
  EXPECT_NE(log.find("Capacity available on '" + server().address() + "' - connecting...\n"), std::string::npos);
  EXPECT_NE(log.find("Established HTTP unencrypted connection\n"), std::string::npos);
  TVKfreeenv(env);
}

TEST_F(Session, QueueTimeoutEndsTheJob) {
  loopsrv::ServerOptions opt;
  // Far more polls than fit into 0.2 seconds, so the time-out and not a free worker ends the wait.
  opt.queuepolls = 1000000;
  server().setoptions(opt);
  TVKenv *env = nullptr;
  EXPECT_EQ(start(&env, {{"CSQueueTimeout", "0.2"}}), TVK_ERROR_JOB_REJECTED);
  EXPECT_STREQ(TVKgeterrormsg(env), "Request timed out");
  EXPECT_EQ(rec(env)->client, nullptr);
  auto ids = server().jobids();
  ASSERT_EQ(ids.size(), 1u);
  // Giving up must also end the job at the server, or it would keep its place in the queue with
  // nobody waiting for it.
  EXPECT_TRUE(server().jobended(ids[0]));
  TVKfreeenv(env);
}

TEST_F(Session, KeepAliveRunsEveryTenSecondsUntilTheEnd) {
  TVKenv *env = nullptr;
  ASSERT_EQ(start(&env, {{"CSClientLog", "2"}}), 0) << TVKgeterrormsg(env);
  std::string id = server().jobids().at(0);
  EXPECT_NE(log.find("[client] info  : Keep-alive started\n"), std::string::npos);
  EXPECT_EQ(server().keepalives(id), 0);
  // 11.5 seconds hold one period of ten seconds but not two, which leaves 1.5 seconds for a late
  // thread and still allows exactly one keep-alive.
  std::this_thread::sleep_for(std::chrono::milliseconds(11500));
  EXPECT_EQ(server().keepalives(id), 1);
  TVKfreeenv(env);
  // These lines can only be looked for after the free, which is what stops the thread and closes
  // the environment.
  EXPECT_NE(log.find("[client] info  : Keep-alive stopped\n"), std::string::npos);
  EXPECT_NE(log.find("[client] info  : Environment closed\n"), std::string::npos);
}

TEST_F(Session, BatchModeHasAClientButNoWorker) {
  std::string manager = server().address();
  struct Router {
    const char *given;
    std::string expected;
  } routers[] = {
      {"127.0.0.1:9", "http://127.0.0.1:9"},
      {"HTTPS://router.example:443", "HTTPS://router.example:443"},
      {"http://r:1", "http://r:1"},
  };
  for (const Router &r : routers) {
    SCOPED_TRACE(r.given);
    log.clear();
    TVKenv *env = nullptr;
    // The last argument leaves ComputeServer unset, so the manager is the only server this
    // environment knows.
    ASSERT_EQ(start(&env, {{"CSManager", manager.c_str()}, {"CSBatchMode", "1"}, {"CSRouter", r.given},
                           {"CSAuthToken", "tok"}},
                    false),
              0)
        << TVKgeterrormsg(env);
    ASSERT_NE(rec(env)->client, nullptr);
    EXPECT_EQ(rec(env)->remoterole, 0);
    EXPECT_EQ(std::string(rec(env)->client->routerurl), r.expected);
    TVKfreeenv(env);
    EXPECT_NE(log.find("Vazuvoz Arurid communication statistics:\n"), std::string::npos);
  }
  // Checked after the loop, so it holds for all three routers: none of the sessions opened a job
  // or asked for a worker.
  EXPECT_TRUE(server().jobids().empty());
  EXPECT_EQ(requestsmatching("/worker"), 0);
}

TEST_F(Session, ManagerLoginGivesTheTokenOrEndsTheConnect) {
  loopsrv::ServerOptions opt;
  opt.username = "ann";
  opt.password = "pw";
  server().setoptions(opt);
  std::string manager = server().address();
  const struct {
    const char *password;
    int rc;
  } cases[] = {{"pw", 0}, {"wrong", TVK_ERROR_ENV_NOT_STARTED}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.password);
    TVKenv *env = nullptr;
    int rc = start(&env, {{"CSManager", manager.c_str()}, {"CSBatchMode", "1"}, {"Username", "ann"},
                          {"ServerPassword", c.password}},
                   false);
    EXPECT_EQ(rc, c.rc) << TVKgeterrormsg(env);
    if (c.rc == 0) {
      ASSERT_NE(rec(env)->client, nullptr);
      EXPECT_STRNE(rec(env)->client->authtoken, "");
    } else {
      EXPECT_EQ(rec(env)->client, nullptr);
      EXPECT_STRNE(TVKgeterrormsg(env), "");
    }
    TVKfreeenv(env);
  }
  // One login for each of the two starts: a refused password is not tried a second time.
  EXPECT_EQ(requestsmatching("/api/v1/auth/login"), 2);
}

// A distributed worker with no queue time-out must start at once: it asks
// for no queue place and never polls.
TEST_F(Session, DistributedWorkerWithoutQueueTimeDoesNotWait) {
  // With 0 polls a worker is free at once and the start succeeds. With 2 the job would have to
  // wait, and since no waiting is allowed it is rejected.
  const struct {
    int queuepolls;
    int rc;
  } cases[] = {{0, 0}, {2, TVK_ERROR_JOB_REJECTED}};
  TVKenv *parent = nullptr;
  ASSERT_EQ(TVKemptyenv(&parent), 0);
  // Only the parent has a log callback, so the line about the started worker, looked for below,
  // has to come through the parent.
  TVKsetlogcallbackfuncenv(parent, logsink, &log);
  ASSERT_EQ(TVKstartenv(parent), 0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.queuepolls);
    loopsrv::ServerOptions opt;
    opt.queuepolls = c.queuepolls;
    server().setoptions(opt);
    // Clears the server's request record, so that reqs[0] is the first request of this round and
    // the queue count does not include the round before.
    server().clearlog();
    log.clear();
    TVKenv *h = nullptr;
    ASSERT_EQ(TVKemptyenv(&h), 0);
    TVKsetstrparam(h, "ComputeServer", server().address().c_str());
    TVKsetdblparam(h, "CSQueueTimeout", 0.0);
    tvk::Env *worker = rec(h);
    // The mode has to be set before the start, which is made through the internal function because
    // the public one takes no parent.
    worker->mode = tvk::CONN_CSWORKER;
    int rc = tvk::startenvinternal(worker, rec(parent), 0, 0);
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(requestsmatching("/queue"), 0);
    auto reqs = server().requests();
    ASSERT_FALSE(reqs.empty());
    EXPECT_NE(reqs[0].body.find("\"parentID\""), std::string::npos) << reqs[0].body;
    EXPECT_EQ(reqs[0].body.find("workerQueue"), std::string::npos) << reqs[0].body;
    bool started = log.find("Started distributed worker on " + server().address() + "\n") != std::string::npos;
    // One comparison for both cases: the line must be there after a success and must be missing
    // after a rejection.
    EXPECT_EQ(started, c.rc == 0);
    if (c.rc) {
      EXPECT_STREQ(TVKgeterrormsg(reinterpret_cast<TVKenv *>(worker)), "Request timed out");
      EXPECT_TRUE(server().jobended(server().jobids().back()));
    }
    // The worker is the same object as h and is freed once, in both cases, before the parent it
    // was started under.
    TVKfreeenv(reinterpret_cast<TVKenv *>(worker));
  }
  TVKfreeenv(parent);
}

TEST_F(Session, HalfAnApiKeyIsRefusedBeforeAnyRequest) {
  std::string manager = server().address();
  const struct {
    std::vector<Param> params;
    const char *text;
  } cases[] = {
      {{{"CSAPIAccessID", "id"}}, "API secret key not specified"},
      {{{"CSAPISecret", "secret"}}, "API access ID not specified"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<Param> params = c.params;
    params.push_back({"CSManager", manager.c_str()});
    TVKenv *env = nullptr;
    EXPECT_EQ(start(&env, params, false), TVK_ERROR_ENV_NOT_STARTED);
    EXPECT_STREQ(TVKgeterrormsg(env), c.text);
    EXPECT_EQ(rec(env)->client, nullptr);
    TVKfreeenv(env);
  }
  // Covers both cases at once: the missing half is noticed locally, so the server sees no request
  // at all.
  EXPECT_TRUE(server().requests().empty());
}

TEST_F(Session, ApiKeyIsLoggedWithItsFirst36Characters) {
  // Ten digits and 26 small letters make 36 characters, and ABCD makes 40. The logged part must
  // therefore end at z, directly followed by the line break.
  std::string id40 = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
  TVKenv *env = nullptr;
  ASSERT_EQ(start(&env, {{"CSManager", server().address().c_str()}, {"CSBatchMode", "1"}, {"CSClientLog", "2"},
                         {"CSAPIAccessID", id40.c_str()}, {"CSAPISecret", "s"}},
                  false),
            0)
      << TVKgeterrormsg(env);
  EXPECT_NE(log.find("Manager authentication will use API key " + id40.substr(0, 36) + "\n"), std::string::npos);
  // Searches the whole log, so the full id may not appear in any other message either.
  EXPECT_EQ(log.find(id40), std::string::npos);
  TVKfreeenv(env);
}

TEST_F(Session, WorkerErrorTextReplacesTheLocalOne) {
  TVKenv *env = nullptr;
  ASSERT_EQ(start(&env), 0) << TVKgeterrormsg(env);
  // The worker refuses the unknown parameter and keeps its own text.
  ASSERT_EQ(tvk::remotepushparam(rec(env), "NoSuchParameter", "1"), 0);
  TVKenv *worker = server().jobenv(server().jobids().at(0));
  std::string workertext = TVKgeterrormsg(worker);
  // An empty text would make the comparison below pass without showing anything.
  ASSERT_FALSE(workertext.empty());
  // The push returned 0 although the worker refused the parameter, so the client learns the text
  // only here, by sending command 15.
  tvk::remotecheckerror(rec(env), TVK_ERROR_UNKNOWN_PARAMETER);
  EXPECT_EQ(std::string(TVKgeterrormsg(env)), workertext);
  EXPECT_EQ(commands().back(), 15);

  // A network error has no worker text to fetch: the client's own stands.
  size_t sent = commands().size();
  // Puts a text where the client keeps its own error, as a broken connection would. The number of
  // commands taken just before must stay the same, since nothing may be sent over a lost link.
  std::snprintf(rec(env)->client->errortext, tvk::CLIENT_ERRTEXT, "%s", "link lost");
  tvk::remotecheckerror(rec(env), TVK_ERROR_NETWORK);
  EXPECT_STREQ(TVKgeterrormsg(env), "link lost");
  EXPECT_EQ(commands().size(), sent);
  TVKfreeenv(env);
}

TEST_F(Session, SharedServerIsFoundAmongTheWorkers) {
  loopsrv::Server &other = startserver({});
  TVKenv *a = nullptr, *b = nullptr, *c = nullptr;
  ASSERT_EQ(start(&a), 0);
  ASSERT_EQ(TVKemptyenv(&b), 0);
  TVKsetstrparam(b, "ComputeServer", other.address().c_str());
  ASSERT_EQ(TVKstartenv(b), 0) << TVKgeterrormsg(b);
  ASSERT_EQ(start(&c), 0);
  tvk::Env *all[] = {rec(a), rec(b), rec(c)};
  // Environments a and c are on the fixture's server and b is on the other. Among all three there
  // is a shared one; the first two differ, and a single environment shares with nobody.
  const char *shared = tvk::findsharedserver(3, all);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(std::string(shared), server().baseurl());
  EXPECT_EQ(tvk::findsharedserver(2, all), nullptr);
  EXPECT_EQ(tvk::findsharedserver(1, all), nullptr);
  TVKfreeenv(a);
  TVKfreeenv(b);
  TVKfreeenv(c);
}

// ---- the record of an asynchronous optimisation on a server ----------------

class RemoteAsyncRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
    ASSERT_EQ(TVKnewmodel(henv, &hmodel, "m", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    model = reinterpret_cast<tvk::Model *>(hmodel);
    env = reinterpret_cast<tvk::Env *>(henv);
    // The record serves models of a server; this one stands for such a
    // model without one.
    model->remote = 1;
  }
  void TearDown() override {
    // Cleared before the free, so that the model is freed as the local one it really is: there is
    // no server behind it.
    model->remote = 0;
    TVKfreemodel(hmodel);
    TVKfreeenv(henv);
  }
  // The handles and the typed pointers below name the same two objects; only the handles are
  // freed.
  TVKenv *henv = nullptr;
  TVKmodel *hmodel = nullptr;
  tvk::Env *env = nullptr;
  tvk::Model *model = nullptr;
};

// Lets the test decide when the thread ends, so that the checks made while it runs do not depend
// on timing. It is shared by the tests and must be set to 0 before such a thread starts.
std::atomic<int> release{0};
// Runs on the started thread with the model as its argument. The 7 is the result that TVKsync must
// hand back.
void waitthenend(void *arg) {
  while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  tvk::endremoteasync(static_cast<tvk::Model *>(arg), 7);
}

TEST_F(RemoteAsyncRecord, ThreadRunsUntilItsEndAndTheWaitTakesItsResult) {
  EXPECT_EQ(tvk::isasyncbusy(env), 0);
  release = 0;
  // The record is made first and the thread second, because the thread ends by writing its result
  // into that record.
  ASSERT_EQ(tvk::startremoteasync(model), 0);
  ASSERT_EQ(tvk::startremoteasyncthread(waitthenend, model), 0);
  EXPECT_EQ(tvk::isasyncbusy(env), 1);
  EXPECT_EQ(tvk::isasyncrunning(model), 1);

  // Progress attributes come from the record while the model is busy.
  double obj = 0;
  int status = 0;
  EXPECT_EQ(TVKgetdblattr(hmodel, "ObjVal", &obj), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(TVKgetintattr(hmodel, "Status", &status), 0);
  EXPECT_EQ(status, TVK_INPROGRESS);
  double x = 0;
  // Runtime is not answered from the record, so it is refused while the optimisation runs instead
  // of giving a stale value.
  EXPECT_EQ(TVKgetdblattr(hmodel, "Runtime", &x), TVK_ERROR_OPTIMIZATION_IN_PROGRESS);

  // A terminate request goes to the record for the relay to send.
  EXPECT_EQ(tvk::remoteterminate(model), 0);
  EXPECT_EQ(tvk::remoteasyncof(env)->terminatereq.load(), 1);

  // Must come before TVKsync: the thread loops until it sees this value, and the wait would
  // otherwise never return.
  release = 1;
  EXPECT_EQ(TVKsync(hmodel), 7);
  EXPECT_EQ(tvk::isasyncbusy(env), 0);
  EXPECT_EQ(tvk::isasyncrunning(model), 0);
}

// Stands in for the host's thread creation and fails without calling the function it is given, so
// waitthenend never runs.
int refusethread(void **, void *(*)(void *), void *, void *) { return 10001; }

TEST_F(RemoteAsyncRecord, ThreadThatCannotStartLeavesItsErrorForTheWait) {
  ASSERT_EQ(tvk::startremoteasync(model), 0);
  env->hostthreadcreate = refusethread;
  int rc = tvk::startremoteasyncthread(waitthenend, model);
  // Put back before the assertions, because a failed ASSERT leaves the test at once and the hook
  // would still be set during TearDown.
  env->hostthreadcreate = nullptr;
  ASSERT_EQ(rc, 10001);
  EXPECT_EQ(tvk::isasyncbusy(env), 0);
  EXPECT_EQ(tvk::atomicget(model->async), 0);
  // The record is no longer busy, but it still holds 10001, so a caller that only waits learns of
  // the failure too.
  EXPECT_EQ(tvk::waitasync(model), rc);
}

TEST_F(RemoteAsyncRecord, InfoWithoutARecordHasItsStartingValues) {
  // Everything starts at 0, a value none of the results has, so each one checked must have been
  // written by the call.
  int i0 = 0, i1 = 0, i2 = 0;
  double obj = 0, d = 0;
  tvk::getremoteasyncinfo(env, &i0, &obj, &i1, &i2, &d);
  EXPECT_EQ(i0, -1);
  EXPECT_EQ(obj, -1e100);
  EXPECT_EQ(i1, -1);
  EXPECT_EQ(i2, -1);
  EXPECT_EQ(d, -1.0);
}

}  // namespace

namespace {

// A worker behind TLS with a certificate of its own: without its authority
// the connection fails with libcurl's reason, with it the session opens.
class SessionTls : public Session {
 protected:
  // Overrides the fixture's choice of options, so the server of each test in this class speaks
  // TLS.
  loopsrv::ServerOptions serveroptions() const override {
    loopsrv::ServerOptions opt;
    opt.tls = true;
    return opt;
  }
  // The variable belongs to the whole process and would change later tests. TearDown also runs
  // when an ASSERT ended the test early. The base version has to be called by hand, since this one
  // replaces it.
  void TearDown() override {
    unsetenv("TVK_CAFILE");
    Session::TearDown();
  }
};

TEST_F(SessionTls, CertificateAuthorityDecides) {
  ASSERT_EQ(server().baseurl().rfind("https://", 0), 0u);
  // The variable may already be set where the tests are run; the refusal below means something
  // only without it.
  unsetenv("TVK_CAFILE");
  TVKenv *env = nullptr;
  // The full base URL is passed, with start() told not to set ComputeServer itself, so that the
  // https scheme reaches the client.
  EXPECT_EQ(start(&env, {{"ComputeServer", server().baseurl().c_str()}}, false), TVK_ERROR_NETWORK);
  std::string msg = TVKgeterrormsg(env);
  EXPECT_NE(msg.find("certificate"), std::string::npos) << msg;
  EXPECT_EQ(rec(env)->client, nullptr);
  TVKfreeenv(env);

  // The last argument replaces a value that is already set. A new environment is then started in
  // the same process, which shows that the authority is looked up again for a later connect.
  setenv("TVK_CAFILE", server().cafile().c_str(), 1);
  env = nullptr;
  ASSERT_EQ(start(&env, {{"ComputeServer", server().baseurl().c_str()}}, false), 0) << TVKgeterrormsg(env);
  EXPECT_NE(rec(env)->client, nullptr);
  EXPECT_EQ(commands().front(), 66);
  TVKfreeenv(env);
}

}  // namespace
