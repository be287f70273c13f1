// REST requests of the remote client (manager login, jobs, queue, keep-alive,
// ping) and cloud pools, against the loopback server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "env/env.h"
#include "loopfixture.h"
#include "remote/client.h"
#include "remote/cloud.h"
#include "remote/http.h"
#include "remote/rest.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace {

using Members = std::map<std::string, std::string>;

// A strict reader of one flat JSON object whose values are strings, numbers
// or literals: raw control characters in strings are refused, escapes
// (\uXXXX included) are decoded. Numbers and literals keep their text.
bool readflatjson(const std::string &s, Members *out) {
  // The position is shared by the lambdas below: each starts at p and leaves it just past what it
  // consumed, so the order of the calls is the grammar.
  size_t p = 0;
  auto skip = [&] {
    while (p < s.size() && (s[p] == ' ' || s[p] == '\n' || s[p] == '\t' || s[p] == '\r')) ++p;
  };
  // Reads one quoted string at p, appends its decoded text to *v and leaves p after the closing
  // quote. It does not clear *v first, so callers pass a fresh string.
  auto str = [&](std::string *v) {
    if (p >= s.size() || s[p] != '"') return false;
    for (++p; p < s.size(); ++p) {
      // Without the unsigned type, bytes from 0x80 up would be negative where char is signed, and
      // the control character test below would refuse them.
      unsigned char c = static_cast<unsigned char>(s[p]);
      if (c == '"') {
        ++p;
        return true;
      }
      if (c < 0x20) return false;
      if (c != '\\') {
        v->push_back(static_cast<char>(c));
        continue;
      }
      // A backslash as the last character has nothing to escape, so the text is refused before
      // s[p] is read.
      if (++p >= s.size()) return false;
      switch (s[p]) {
        case '"': v->push_back('"'); break;
        case '\\': v->push_back('\\'); break;
        case '/': v->push_back('/'); break;
        case 'b': v->push_back('\b'); break;
        case 'f': v->push_back('\f'); break;
        case 'n': v->push_back('\n'); break;
        case 'r': v->push_back('\r'); break;
        case 't': v->push_back('\t'); break;
        case 'u': {
          // p is on the 'u' and the four digits occupy p + 1 to p + 4, so p + 4 must still be a
          // valid index.
          if (p + 4 >= s.size()) return false;
          unsigned code = static_cast<unsigned>(std::stoul(s.substr(p + 1, 4), nullptr, 16));
          if (code > 0x7f) return false;
          v->push_back(static_cast<char>(code));
          // This stops on the last hex digit, and the loop's own ++p then moves past it.
          p += 4;
          break;
        }
        default: return false;
      }
    }
    // The text ended before a closing quote.
    return false;
  };
  skip();
  if (p >= s.size() || s[p++] != '{') return false;
  skip();
  if (p < s.size() && s[p] == '}') return true;
  // Each pass reads one key, colon and value. The strings are new in every pass because str()
  // appends, and a repeated key keeps its last value.
  for (;;) {
    std::string key, value;
    skip();
    if (!str(&key)) return false;
    skip();
    if (p >= s.size() || s[p++] != ':') return false;
    skip();
    // A value without an opening quote is taken as raw text up to a comma, closing brace or blank,
    // so {"pid": 7} gives "7" with no check that it is a number.
    if (p < s.size() && s[p] == '"') {
      if (!str(&value)) return false;
    } else {
      while (p < s.size() && s[p] != ',' && s[p] != '}' && s[p] != ' ') value.push_back(s[p++]);
      // This catches a missing value, as in {"a":,}.
      if (value.empty()) return false;
    }
    (*out)[key] = value;
    skip();
    if (p >= s.size()) return false;
    // The comma operators step over the brace and trailing white space, then succeed only at the
    // end of the text, so anything after the object makes the whole body invalid.
    if (s[p] == '}') return ++p, skip(), p == s.size();
    if (s[p++] != ',') return false;
  }
}

// A local environment with a client record, the way a session holds one.
class Rest : public LoopServer {
 protected:
  // Builds on the running server of the base class. TVK_JOBID is removed first because a
  // submission can take its parentID from it, and a value inherited from the shell would change
  // the request bodies.
  void SetUp() override {
    LoopServer::SetUp();
    unsetenv("TVK_JOBID");
    ASSERT_EQ(TVKemptyenv(&h_), 0);
    ASSERT_EQ(TVKsetintparam(h_, "OutputFlag", 0), 0);
    ASSERT_EQ(TVKstartenv(h_), 0);
    // The C handle and the internal environment are the same object seen through two types. The
    // tests need both: the handle for API calls, the internal type for functions in tvk.
    env_ = reinterpret_cast<tvk::Env *>(h_);
    // The record is allocated through the environment, so it has to go back through envfree with
    // that same environment while it still exists.
    client_ = static_cast<tvk::ClientRec *>(tvk::envcalloc(env_, 1, sizeof(tvk::ClientRec)));
    ASSERT_NE(client_, nullptr);
    client_->env = env_;
    ASSERT_EQ(tvk::initcurl(client_), 0);
  }
  // GoogleTest runs this even after a failed assertion in SetUp, hence the null checks. The order
  // is the reverse of the set-up: curl's handles, the record that holds them, the environment that
  // allocated the record, and the server last.
  void TearDown() override {
    if (client_) {
      tvk::freecurl(client_);
      tvk::envfree(env_, client_);
    }
    if (h_) TVKfreeenv(h_);
    LoopServer::TearDown();
  }
  // The field must be an array of CLIENT_TEXT bytes, as the size is not taken from the argument.
  // Longer values are cut to CLIENT_TEXT - 1 characters and are still terminated.
  void settext(char *field, const std::string &value) { std::snprintf(field, tvk::CLIENT_TEXT, "%s", value.c_str()); }

  // Submits a job with plain settings to the given servers.
  int submit(std::vector<std::string> servers, int *queueindex, char *workeraddr) {
    // The pointers refer into the strings of servers, which is a by-value parameter and so lives
    // until the call below has returned.
    std::vector<const char *> list;
    for (auto &s : servers) list.push_back(s.c_str());
    // With 60 for the keep-alive and -1 for the idle timeout neither item appears in the request,
    // as JobRequestItems checks. The error text goes to err_, not to the client record.
    return tvk::submitclusterjob(static_cast<int>(list.size()), list.data(), client_, env_, 0, 60, -1, "host", "user",
                                 "app", "", 42, "", "", -1, 0, 0, 1, queueindex, workeraddr, err_);
  }
  // The requests the server logged with this method and path.
  std::vector<loopsrv::LoggedRequest> logged(const std::string &method, const std::string &path) {
    // The entries are copied, so a result can still be read after clearlog(). Paths must match
    // exactly; the query string is a separate member and plays no part in the match.
    std::vector<loopsrv::LoggedRequest> out;
    for (auto &r : server().requests())
      if (r.method == method && r.path == path) out.push_back(r);
    return out;
  }

  // Owned by the fixture and freed in TearDown; env_ below is only another view of it.
  TVKenv *h_ = nullptr;
  tvk::Env *env_ = nullptr;
  tvk::ClientRec *client_ = nullptr;
  // Receives the error text of the functions that take a buffer. managerlogin and pingserver
  // report through client_->curlerror instead.
  char err_[tvk::HTTP_ERRTEXT] = "";
};

// The server demands credentials here, so a request that succeeds shows that the client sent
// acceptable ones.
class RestWithPassword : public Rest {
 protected:
  loopsrv::ServerOptions serveroptions() const override {
    loopsrv::ServerOptions o;
    o.password = "s3cret";
    o.username = "alice";
    return o;
  }
};

TEST_F(RestWithPassword, LoginTokenThenAuthorisesWithoutThePassword) {
  settext(client_->managerurl, server().address());
  settext(client_->username, "alice");
  settext(client_->password, "s3cret");
  ASSERT_EQ(tvk::managerlogin(client_), 0) << client_->curlerror;
  EXPECT_STRNE(client_->authtoken, "");

  auto login = logged("POST", "/api/v1/auth/login");
  ASSERT_EQ(login.size(), 1u);
  // The credentials of a login travel in the JSON body alone, so neither of the credential headers
  // may be present.
  EXPECT_FALSE(login[0].hasheader("X-TORVEK-CSPASSWORD"));
  EXPECT_FALSE(login[0].hasheader("X-TORVEK-JWT"));
  Members body;
  ASSERT_TRUE(readflatjson(login[0].body, &body)) << login[0].body;
  EXPECT_EQ(body["username"], "alice");
  EXPECT_EQ(body["password"], "s3cret");

  // Without the password only the token can open the server's routes.
  client_->password[0] = '\0';
  // With a manager set, requests would go to that address; clearing it makes the submission go
  // straight to the listed server.
  client_->managerurl[0] = '\0';
  int queueindex = 0;
  char worker[tvk::CLIENT_TEXT] = "";
  ASSERT_EQ(submit({server().address()}, &queueindex, worker), 0) << err_;
  auto jobs = logged("POST", "/api/v1/cluster/jobs");
  ASSERT_EQ(jobs.size(), 1u);
  // The token from the login reply must have been stored in the record and sent again unchanged.
  EXPECT_EQ(jobs[0].header("X-TORVEK-JWT"), client_->authtoken);
  EXPECT_FALSE(jobs[0].hasheader("X-TORVEK-CSPASSWORD"));
}

TEST_F(RestWithPassword, WrongPasswordIsRefusedAndPasswordHeaderWorks) {
  settext(client_->managerurl, server().address());
  settext(client_->username, "alice");
  settext(client_->password, "wrong");
  // A refused login gives the same code as any 401 or 403 answer, and the message in the reply
  // becomes curlerror.
  EXPECT_EQ(tvk::managerlogin(client_), TVK_ERROR_ENV_NOT_STARTED);
  EXPECT_STREQ(client_->authtoken, "");
  EXPECT_STREQ(client_->curlerror, "Invalid credentials");

  // The refused login left no token, and a token would have been preferred to the password, so the
  // pings below have to rely on the password header.
  client_->managerurl[0] = '\0';
  settext(client_->password, "s3cret");
  double seconds = 0;
  ASSERT_EQ(tvk::pingserver(client_, server().address().c_str(), 3, &seconds), 0) << client_->curlerror;
  auto pings = logged("GET", "/api/v1/ping");
  ASSERT_EQ(pings.size(), 3u);
  // Looking at the last of the three pings shows that the header is sent on repeated requests and
  // not just on the first.
  EXPECT_EQ(pings[2].header("X-TORVEK-CSPASSWORD"), "s3cret");
  EXPECT_GT(seconds, 0.0);
}

class RestNoToken : public Rest {
 protected:
  loopsrv::ServerOptions serveroptions() const override {
    loopsrv::ServerOptions o;
    o.password = "pw";
    // The login is accepted but its reply carries no token header.
    o.sendtoken = false;
    return o;
  }
};

TEST_F(RestNoToken, LoginWithoutTokenHeaderSucceedsWithEmptyToken) {
  settext(client_->managerurl, server().address());
  settext(client_->password, "pw");
  // The old token must be wiped by the login. If it stayed, later requests would send it in
  // preference to the password.
  settext(client_->authtoken, "stale");
  ASSERT_EQ(tvk::managerlogin(client_), 0) << client_->curlerror;
  EXPECT_STREQ(client_->authtoken, "");
}

class RestQueue : public Rest {
 protected:
  loopsrv::ServerOptions serveroptions() const override {
    loopsrv::ServerOptions o;
    // Two polls find the job still queued and the third finds it running.
    o.queuepolls = 2;
    return o;
  }
};

TEST_F(RestQueue, QueuedJobWaitsTwiceThenRunsAndEnds) {
  std::string addr = server().address();
  int queueindex = 0;
  char worker[tvk::CLIENT_TEXT] = "unset";
  ASSERT_EQ(submit({addr}, &queueindex, worker), 0) << err_;
  ASSERT_EQ(server().jobids().size(), 1u);
  std::string id = server().jobids()[0];
  // The submission already reports the place in the queue, before any poll has been made.
  EXPECT_EQ(queueindex, 2);
  EXPECT_EQ(std::string(client_->jobid), id);
  EXPECT_STRNE(client_->sessionid, "");

  const char *list[] = {addr.c_str()};
  std::vector<int> positions;
  std::string running;
  // Three rounds are expected: the first two give positions 2 and 1, the third fills in the
  // address and ends the loop. The limit of five keeps a job that never starts from hanging the
  // test.
  for (int round = 0; round < 5 && running.empty(); ++round) {
    char where[tvk::CLIENT_TEXT] = "";
    int index = 0;
    // The first poll passes a timeout of 0 and the later ones 1. The logged queries below show the
    // effect: 0 leaves the parameter out, 1 is sent as "timeout=1".
    ASSERT_EQ(tvk::pollclusterqueue(1, list, client_, where, &index, err_, round == 0 ? 0 : 1, 0), 0) << err_;
    if (where[0]) running = where;
    else positions.push_back(index);
  }
  EXPECT_EQ(positions, (std::vector<int>{2, 1}));
  EXPECT_EQ(running, addr);

  auto polls = logged("GET", "/api/v1/cluster/jobs/" + id + "/queue");
  ASSERT_EQ(polls.size(), 3u);
  EXPECT_EQ(polls[0].query, "");
  EXPECT_EQ(polls[1].query, "timeout=1");
  // The session id was received with the submission and has to accompany the later requests for
  // that job.
  EXPECT_EQ(polls[2].header("X-TORVEK-CSSESSIONID"), client_->sessionid);
  // The status tells the two outcomes apart: 202 while the job waits, 200 once it runs.
  EXPECT_EQ(polls[0].status, 202);
  EXPECT_EQ(polls[2].status, 200);

  // This request goes to the address the poll returned and uses the path under /jobs/ rather than
  // /cluster/jobs/. It does not end the job; only endclusterjob below does.
  ASSERT_EQ(tvk::postjobqueue(running.c_str(), client_, err_, 0), 0) << err_;
  EXPECT_EQ(logged("POST", "/api/v1/jobs/" + id + "/queue").size(), 1u);
  EXPECT_FALSE(server().jobended(id));
  ASSERT_EQ(tvk::endclusterjob(1, list, client_, err_), 0) << err_;
  EXPECT_TRUE(server().jobended(id));
}

TEST_F(Rest, JobRunningAtOnceGivesAddressAndKeepsAlive) {
  int queueindex = 0;
  char worker[tvk::CLIENT_TEXT] = "";
  ASSERT_EQ(submit({server().address()}, &queueindex, worker), 0) << err_;
  // A job that starts at once has no place in the queue, which is reported as -1, and the worker's
  // address arrives with the submission, so no polling is needed.
  EXPECT_EQ(queueindex, -1);
  EXPECT_EQ(std::string(worker), server().address());

  // A copy is needed because client_->jobid is overwritten further down.
  std::string id = client_->jobid;
  // Keep-alives go to workerurl, which the submission helper does not set here, so the test fills
  // it in before the first one.
  settext(client_->workerurl, "http://" + server().address());
  ASSERT_EQ(tvk::sendkeepalive(client_), 0);
  ASSERT_EQ(tvk::sendkeepalive(client_), 0);
  EXPECT_EQ(server().keepalives(id), 2);
  auto kept = logged("POST", "/api/v1/jobs/" + id + "/keepalive");
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].body, "");

  // A job that is gone makes the keep-alive fail.
  const std::string addr = server().address();
  // The list holds a bare pointer into addr, so addr has to be a named string that outlives the
  // call.
  const char *list[] = {addr.c_str()};
  ASSERT_EQ(tvk::endclusterjob(1, list, client_, err_), 0);
  settext(client_->jobid, "no-such-job");
  EXPECT_EQ(tvk::sendkeepalive(client_), TVK_ERROR_CSWORKER);
}

TEST_F(Rest, SubmissionFallsThroughToTheNextServer) {
  loopsrv::Server &second = startserver({});
  // The fault stays in force for the whole test. That is why the second half only has to add one
  // to the other server to make both refuse.
  server().addfault(loopsrv::answerwith("/api/v1/cluster/jobs", 503, "{\"message\": \"busy\"}"));
  int queueindex = 0;
  char worker[tvk::CLIENT_TEXT] = "";
  ASSERT_EQ(submit({server().address(), second.address()}, &queueindex, worker), 0) << err_;
  EXPECT_EQ(std::string(worker), second.address());
  // The refusing server must not have kept a job, or it would be left there with no client.
  EXPECT_TRUE(server().jobids().empty());
  EXPECT_EQ(second.jobids().size(), 1u);

  // Both refusing: the last server's error is the result.
  second.addfault(loopsrv::answerwith("/api/v1/cluster/jobs", 403, "{\"message\": \"no entry\"}"));
  // The code shows whose error is returned: the first server's 503 would give TVK_ERROR_NETWORK,
  // while the second server's 403 gives TVK_ERROR_ENV_NOT_STARTED.
  EXPECT_EQ(submit({server().address(), second.address()}, &queueindex, worker), TVK_ERROR_ENV_NOT_STARTED);
  EXPECT_STREQ(err_, "no entry");
}

// The job request as the server received it, for a set of settings.
TEST_F(Rest, JobRequestItems) {
  // One submission and what its body must hold. Items in present are compared by value; items in
  // absent must be missing altogether, not merely empty.
  struct Case {
    int keepalive, idle, threads, parent;
    const char *jobidvar;  // TVK_JOBID, null unset
    Members present;
    std::vector<std::string> absent;
  };
  // Values that are left out are 60 for the keep-alive, -1 for the idle timeout and 0 for the
  // threads; an idle timeout of 0 is sent. With parent set, parentID is TVK_JOBID when that holds
  // text, host-user-pid ("h-u-7") when it is unset, and missing when it is set but empty.
  const Case cases[] = {
      {60, -1, 0, 0, nullptr, {{"capacity", "0"}, {"priority", "5"}, {"pid", "7"}},
       {"keepAliveTimeout", "idleTimeout", "threadlimit", "parentID", "workerQueue", "apitype", "group"}},
      {30, 0, 4, 1, nullptr,
       {{"keepAliveTimeout", "30"}, {"idleTimeout", "0"}, {"threadlimit", "4"}, {"parentID", "h-u-7"},
        {"workerQueue", "true"}},
       {}},
      {60, 5, 0, 1, "parent-9", {{"parentID", "parent-9"}, {"idleTimeout", "5"}}, {"keepAliveTimeout"}},
      {60, -1, 0, 1, "", {{"workerQueue", "true"}}, {"parentID"}},
  };
  std::string addr = server().address();
  const char *list[] = {addr.c_str()};
  for (const Case &c : cases) {
    // Null and "" are different cases: the first removes the variable, the second sets it to an
    // empty text.
    if (c.jobidvar) setenv("TVK_JOBID", c.jobidvar, 1);
    else unsetenv("TVK_JOBID");
    // Clearing the log lets every case expect exactly one job request.
    server().clearlog();
    int queueindex = 0;
    char worker[tvk::CLIENT_TEXT] = "";
    ASSERT_EQ(tvk::submitclusterjob(1, list, client_, env_, 5, c.keepalive, c.idle, "h", "u", "", "", 7, "", "", -1,
                                    c.threads, c.parent, 1, &queueindex, worker, err_),
              0)
        << err_;
    auto jobs = logged("POST", "/api/v1/cluster/jobs");
    ASSERT_EQ(jobs.size(), 1u);
    Members spec;
    ASSERT_TRUE(readflatjson(jobs[0].body, &spec)) << jobs[0].body;
    // Indexing inserts an empty entry for a missing key, so the comparison then fails with a
    // readable message. The absent items are tested with count() for that reason, as indexing
    // would create them.
    for (auto &kv : c.present) EXPECT_EQ(spec[kv.first], kv.second) << kv.first << " in " << jobs[0].body;
    for (auto &k : c.absent) EXPECT_EQ(spec.count(k), 0u) << k << " in " << jobs[0].body;
    EXPECT_EQ(spec["hostname"], "h");
    EXPECT_EQ(spec["username"], "u");
  }
  // The last case leaves the variable set to an empty text, which would otherwise remain in the
  // process after this test.
  unsetenv("TVK_JOBID");
}

// Every text of a JSON body arrives intact, whatever characters it holds.
TEST_F(Rest, NamesAreEscapedInJsonBodies) {
  // The texts mix quotes, backslashes, control characters and 0x7f. In build the backslash is a
  // real character followed by u0041: sent without escaping, it would be read back as "bA".
  const std::string host = "ho\"st\\name", user = "u\\\"ser", app = "app\x01\x1f\t\nend", sig = "sig\"}",
                    group = "g\r\x7f\"", build = "b\\u0041";
  std::string addr = server().address();
  const char *list[] = {addr.c_str()};
  char worker[tvk::CLIENT_TEXT] = "";
  // The null queue index is deliberate: with parent set, workerQueue appears only when the caller
  // asks for an index, as the last check on spec shows.
  ASSERT_EQ(tvk::submitclusterjob(1, list, client_, env_, 0, 60, -1, host.c_str(), user.c_str(), app.c_str(),
                                  sig.c_str(), 3, group.c_str(), build.c_str(), 1, 0, 1, 1, nullptr, worker, err_),
            0)
      << err_;
  auto jobs = logged("POST", "/api/v1/cluster/jobs");
  ASSERT_EQ(jobs.size(), 1u);
  Members spec;
  ASSERT_TRUE(readflatjson(jobs[0].body, &spec)) << jobs[0].body;
  EXPECT_EQ(spec["hostname"], host);
  EXPECT_EQ(spec["username"], user);
  EXPECT_EQ(spec["appName"], app);
  EXPECT_EQ(spec["appSignature"], sig);
  EXPECT_EQ(spec["group"], group);
  EXPECT_EQ(spec["build"], build);
  // The interface number 1 is sent as this name, whereas the -1 used in JobRequestItems leaves the
  // item out.
  EXPECT_EQ(spec["apitype"], "C++");
  // The parent id is put together from the raw names and process id 3, so it too has to arrive
  // with every special character intact.
  EXPECT_EQ(spec["parentID"], host + "-" + user + "-3");
  EXPECT_EQ(spec.count("workerQueue"), 0u);  // no queue index asked for

  // From here the same is checked for the login body, which is built from the fields of the client
  // record.
  server().clearlog();
  settext(client_->managerurl, addr);
  settext(client_->username, "a\"b\\c\x02");
  settext(client_->password, "p\"w");
  tvk::managerlogin(client_);  // the server has no password: any answer will do
  auto login = logged("POST", "/api/v1/auth/login");
  ASSERT_EQ(login.size(), 1u);
  Members body;
  ASSERT_TRUE(readflatjson(login[0].body, &body)) << login[0].body;
  EXPECT_EQ(body["username"], "a\"b\\c\x02");
  EXPECT_EQ(body["password"], "p\"w");
}

TEST_F(Rest, LineBreaksInHeaderValuesAndUrlsAreRefused) {
  // Each case places a line break in one input only; what names that input in failure messages.
  struct Case {
    const char *what;
    std::string password, token, session, server;
  };
  std::string addr = server().address();
  // CR LF, a lone LF and a lone CR are all covered. Inside a header value or URL such a break
  // could end the line early and turn the rest, here "X-Extra: 1", into a header of its own.
  const Case cases[] = {
      {"password", "pw\r\nX-Extra: 1", "", "", addr},
      {"token", "", "tok\nX-Extra: 1", "", addr},
      {"session", "", "", "s\r", addr},
      {"server", "", "", "", addr + "/\r\nX-Extra: 1"},
  };
  for (const Case &c : cases) {
    server().clearlog();
    char body[tvk::CAPTURE_MAX];
    // Starting from -1 shows that the call itself sets the status to 0 when it refuses.
    long status = -1;
    int rc = tvk::restrequest(env_, c.server.c_str(), nullptr, nullptr, c.password.c_str(), c.token.c_str(), nullptr,
                              nullptr, nullptr, c.session.c_str(), "/api/v1/ping", nullptr, 0, client_->mainhandle, 1,
                              body, nullptr, &status, err_, 1);
    EXPECT_EQ(rc, TVK_ERROR_INVALID_ARGUMENT) << c.what;
    EXPECT_EQ(status, 0) << c.what;
    // The refusal has to come before any network traffic, so the server must have seen nothing.
    EXPECT_TRUE(server().requests().empty()) << c.what;
  }
}

TEST_F(Rest, HttpStatusesMapToErrorCodes) {
  // One answer of the server with the code and, if text is given, the message the client must
  // derive from it.
  struct Case {
    int status;
    const char *body;
    int rc;
    const char *text;  // expected error text, null: not checked
  };
  // Refused credentials (401, 403) and an unreachable backend (502 to 504) have codes of their
  // own; 404 and 500 count as a worker's error. When the body holds a message, that becomes the
  // error text.
  const Case cases[] = {
      {401, "", TVK_ERROR_ENV_NOT_STARTED, nullptr},
      {403, "{\"message\": \"forbidden\"}", TVK_ERROR_ENV_NOT_STARTED, "forbidden"},
      {500, "{\"message\": \"worker broke\"}", TVK_ERROR_CSWORKER, "worker broke"},
      {404, "", TVK_ERROR_CSWORKER, nullptr},
      {502, "", TVK_ERROR_NETWORK, nullptr},
      {503, "", TVK_ERROR_NETWORK, nullptr},
      {504, "", TVK_ERROR_NETWORK, nullptr},
  };
  std::string addr = server().address();
  for (const Case &c : cases) {
    // The fault of the previous case has to go first, so that only this case's status can be the
    // answer.
    server().clearfaults();
    server().addfault(loopsrv::answerwith("/api/v1/ping", c.status, c.body));
    double seconds = 0;
    EXPECT_EQ(tvk::pingserver(client_, addr.c_str(), 1, &seconds), c.rc) << c.status;
    if (c.text) {
      EXPECT_STREQ(client_->curlerror, c.text) << c.status;
    }
  }
  // A dropped connection is a network error; a 2xx other than 200 passes.
  server().clearfaults();
  server().addfault(loopsrv::dropon("/api/v1/ping"));
  double seconds = 0;
  EXPECT_EQ(tvk::pingserver(client_, addr.c_str(), 1, &seconds), TVK_ERROR_NETWORK);
  server().clearfaults();
  // 204 has no body, so success must not depend on there being one.
  server().addfault(loopsrv::answerwith("/api/v1/ping", 204));
  EXPECT_EQ(tvk::pingserver(client_, addr.c_str(), 1, &seconds), 0) << client_->curlerror;
}

TEST_F(Rest, TargetsAndSchemes) {
  std::string addr = server().address();
  char body[tvk::CAPTURE_MAX];
  long status = 0;
  // Pings srv with no credentials, through an optional router or manager. The status and error
  // text land in the captured variables, so they describe the latest call only.
  auto ping = [&](const std::string &srv, const char *router, const char *manager) {
    return tvk::restrequest(env_, srv.c_str(), router, manager, "", "", nullptr, nullptr, nullptr, "",
                            "/api/v1/ping", nullptr, 0, client_->mainhandle, 1, body, nullptr, &status, err_, 1);
  };
  // A scheme in any case is kept; "http://" in front of it would not resolve.
  EXPECT_EQ(ping("HTTP://" + addr, nullptr, nullptr), 0) << err_;
  EXPECT_EQ(status, 200);
  // A router forwards: the request names the server it is meant for.
  server().clearlog();
  // The name worker-7 is never looked up: the connection goes to the router's address, and the
  // intended server travels in the header checked below.
  EXPECT_EQ(ping("worker-7:61000", addr.c_str(), nullptr), 0) << err_;
  auto pings = logged("GET", "/api/v1/ping");
  ASSERT_EQ(pings.size(), 1u);
  EXPECT_EQ(pings[0].header("X-TORVEK-SERVER"), "worker-7:61000");
  // A manager takes precedence over the router.
  server().clearlog();
  // The router given here is a port with no listener, so success proves that the manager's address
  // was used and the router was not contacted.
  EXPECT_EQ(ping("worker-7:61000", "127.0.0.1:1", addr.c_str()), 0) << err_;
  EXPECT_EQ(logged("GET", "/api/v1/ping").size(), 1u);
  // Without router or manager no server header is sent.
  server().clearlog();
  // Empty strings must behave like the null pointers used above.
  EXPECT_EQ(ping(addr, "", ""), 0) << err_;
  EXPECT_FALSE(logged("GET", "/api/v1/ping")[0].hasheader("X-TORVEK-SERVER"));
}

TEST_F(Rest, CredentialHeadersByPrecedence) {
  // The credentials handed to one request, with the headers that must be sent and those that must
  // not.
  struct Case {
    const char *accessid, *secret, *generator, *token, *password;
    std::vector<std::pair<std::string, std::string>> sent;
    std::vector<std::string> notsent;
  };
  // The access id with its secret comes first, then the token, then the password, and only the
  // first kind available is sent. The generator belongs to the access id: the second case supplies
  // one, but it must not appear.
  const Case cases[] = {
      {"id", "sec", "gen", "tok", "pw",
       {{"X-TORVEK-ACCESS-ID", "id"}, {"X-TORVEK-SECRET-KEY", "sec"}, {"X-TORVEK-GENERATOR", "gen"}},
       {"X-TORVEK-JWT", "X-TORVEK-CSPASSWORD"}},
      {"", "", "gen", "tok", "pw", {{"X-TORVEK-JWT", "tok"}}, {"X-TORVEK-CSPASSWORD", "X-TORVEK-GENERATOR"}},
      {"", "", nullptr, "", "pw", {{"X-TORVEK-CSPASSWORD", "pw"}}, {"X-TORVEK-JWT", "X-TORVEK-ACCESS-ID"}},
  };
  std::string addr = server().address();
  for (const Case &c : cases) {
    server().clearlog();
    char body[tvk::CAPTURE_MAX];
    long status = 0;
    ASSERT_EQ(tvk::restrequest(env_, addr.c_str(), nullptr, nullptr, c.password, c.token, c.accessid, c.secret,
                               c.generator, "sess", "/api/v1/ping", nullptr, 0, client_->mainhandle, 1, body, nullptr,
                               &status, err_, 1),
              0)
        << err_;
    auto pings = logged("GET", "/api/v1/ping");
    ASSERT_EQ(pings.size(), 1u);
    for (auto &kv : c.sent) EXPECT_EQ(pings[0].header(kv.first), kv.second) << kv.first;
    for (auto &k : c.notsent) EXPECT_FALSE(pings[0].hasheader(k)) << k;
    // The session id is not part of the choice between credentials and is sent in every case.
    EXPECT_EQ(pings[0].header("X-TORVEK-CSSESSIONID"), "sess");
    EXPECT_EQ(pings[0].header("Accept"), "application/json");
  }
}

TEST_F(Rest, OverlongPathsAndReplyValues) {
  std::string addr = server().address();
  const char *list[] = {addr.c_str()};
  // The path is "/api/v1/cluster/jobs/" (21 characters), the id (500) and "/queue" (6), which
  // makes the 527 in the expected message.
  settext(client_->jobid, std::string(500, 'j'));
  char where[tvk::CLIENT_TEXT];
  int index = 0;
  EXPECT_EQ(tvk::pollclusterqueue(1, list, client_, where, &index, err_, 0, 1), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(err_, "URL too long (527)");
  // The length is checked before anything is sent.
  EXPECT_TRUE(server().requests().empty());

  // A job id over 512 characters in the reply is the server's fault, and
  // so is a login token that would not fit.
  server().addfault(loopsrv::answerwith("/api/v1/cluster/jobs", 201,
                                        "{\"queueIndex\": 1, \"jobId\": \"" + std::string(600, 'x') + "\"}"));
  char worker[tvk::CLIENT_TEXT] = "";
  // The status 201 alone would mean success; it is the id of 600 characters that turns the reply
  // into an error.
  EXPECT_EQ(submit({addr}, &index, worker), TVK_ERROR_CSWORKER);
  // The fault names only part of the path, yet it applies to the full login path
  // /api/v1/auth/login.
  loopsrv::Fault longtoken = loopsrv::answerwith("/auth/login", 200, "{}");
  // 513 is one character over the limit of 512, the shortest token that must be refused.
  longtoken.headers.emplace_back("X-Torvek-Jwt", std::string(513, 't'));
  server().addfault(longtoken);
  settext(client_->managerurl, addr);
  EXPECT_EQ(tvk::managerlogin(client_), TVK_ERROR_CSWORKER);
  // An overlong token is dropped whole: a cut one would be sent later and could not be valid.
  EXPECT_STREQ(client_->authtoken, "");
}

TEST(RestHeaders, FindHeaderValue) {
  struct Case {
    const char *block, *name, *value;
  };
  // The name is matched without regard to case and includes its colon and blank. The value runs to
  // the line end, CR LF or a bare LF, or to the end of the text. If a header occurs twice the
  // first counts; a missing header and an empty one both give length 0.
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\nX-Torvek-Jwt: abc.def\r\nContent-Length: 2\r\n\r\n", "X-Torvek-Jwt: ", "abc.def"},
      {"HTTP/1.1 200 OK\r\nx-torvek-jwt: lower\r\n", "X-Torvek-Jwt: ", "lower"},
      {"HTTP/1.1 200 OK\r\nX-Torvek-Jwt: last", "X-Torvek-Jwt: ", "last"},
      {"HTTP/1.1 200 OK\r\nX-Torvek-Jwt: \r\n", "X-Torvek-Jwt: ", ""},
      {"HTTP/1.1 200 OK\r\nX-Other: v\r\n", "X-Torvek-Jwt: ", ""},
      {"A: 1\nA: 2\n", "A: ", "1"},
  };
  for (const Case &c : cases) {
    // The initial text shows that the buffer is emptied even when the header is not found.
    char out[513] = "junk";
    EXPECT_EQ(tvk::findheader(c.block, c.name, out), static_cast<int>(std::strlen(c.value))) << c.block;
    EXPECT_STREQ(out, c.value) << c.block;
  }
  // A value over 512 characters is cut, and its length tells.
  std::string block = "H: " + std::string(600, 'v') + "\r\n";
  // 512 characters and the terminator: findheader is not told a size, so its buffer must hold at
  // least this much.
  char out[513];
  // The result is the full length of the value, not the number of characters stored, so anything
  // above 512 means that the text in out is incomplete.
  EXPECT_EQ(tvk::findheader(block.c_str(), "H: ", out), 600);
  EXPECT_EQ(std::strlen(out), 512u);
}

TEST(RestPing, LocalClientIsNotConfigured) {
  testing::internal::CaptureStdout();
  // With no server named there is nothing to ping. That is not an error: the call returns 0 and
  // prints a notice.
  int rc = TVKpingserver("", "");
  // Ending the capture before the checks lets their own failure messages reach the console.
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0);
  EXPECT_NE(out.find("\nClient not configured to use Vazuvoz Arurid\n"), std::string::npos) << out;
}

TEST_F(Rest, PingServerThroughTheApi) {
  int rc = TVKpingserver(server().address().c_str(), "");
  // A build without remote sessions cannot run this test, so it is skipped rather than failed.
  if (rc == TVK_ERROR_NOT_SUPPORTED) GTEST_SKIP() << "remote sessions are not in this build";
  ASSERT_EQ(rc, 0);
  // One call of the API function makes 1000 requests, unlike pingserver, where the caller gives
  // the number.
  EXPECT_EQ(logged("GET", "/api/v1/ping").size(), 1000u);

  // A port nobody listens on.
  std::string closed = "127.0.0.1:1";
  EXPECT_EQ(TVKpingserver(closed.c_str(), ""), TVK_ERROR_NETWORK);
}

// Cloud pools.

struct LogLines {
  std::vector<std::string> lines;
  // Has the signature of a log callback; data must point to a LogLines that lives as long as the
  // callback is in use. Each call adds one entry and copies the text.
  static int take(char *msg, void *data) {
    static_cast<LogLines *>(data)->lines.emplace_back(msg);
    return 0;
  }
};

class Cloud : public Rest {
 protected:
  loopsrv::ServerOptions serveroptions() const override {
    loopsrv::ServerOptions o;
    // The first three requests for the pool are answered with 503, and the fourth gets the list of
    // servers.
    o.cloudnotready = 3;
    o.cloudservers = {"cs1.example:61000", "cs2.example:61000"};
    o.cloudrouter = "router.example";
    return o;
  }
};

TEST_F(Cloud, PoolStartingThreeTimesThenListingTwoServers) {
  // The pool runs while an environment starts, before its connection
  // parameters are fixed: an environment that was never started stands in.
  TVKenv *h = nullptr;
  ASSERT_EQ(TVKemptyenv(&h), 0);
  // Frees the environment on every way out, including the early return of a failed ASSERT.
  struct Free {
    TVKenv *h;
    ~Free() { TVKfreeenv(h); }
  } freeit{h};
  LogLines log;
  ASSERT_EQ(TVKsetlogcallbackfuncenv(h, LogLines::take, &log), 0);
  ASSERT_EQ(TVKsetintparam(h, "LogToConsole", 0), 0);
  ASSERT_EQ(TVKsetstrparam(h, "CloudAccessID", "access-1"), 0);
  ASSERT_EQ(TVKsetstrparam(h, "CloudSecretKey", "very-secret"), 0);
  ASSERT_EQ(TVKsetstrparam(h, "CloudHost", server().baseurl().c_str()), 0);
  // Setting the parameters may have logged lines of its own; only those of the pool start are to
  // be examined.
  log.lines.clear();
  auto param = [&](const char *name) {
    char value[513] = "";
    EXPECT_EQ(TVKgetstrparam(h, name, value), 0) << name;
    return std::string(value);
  };

  // As during a start, the cloud settings may turn into those of a compute
  // server.
  tvk::Env *env = reinterpret_cast<tvk::Env *>(h);
  // The internal state is set by hand because startcloudpool is called outside a real start. It
  // goes back to ENV_CREATED straight after the call, before any assertion can leave the test, so
  // the environment is never freed in the starting state.
  env->state = tvk::ENV_STARTING;
  double start = tvk::getwalltime();
  int rc = tvk::startcloudpool(env);
  double waited = tvk::getwalltime() - start;
  env->state = tvk::ENV_CREATED;
  ASSERT_EQ(rc, 0) << TVKgeterrormsg(h);
  // Three refusals mean three waits between four requests. The lower bound allows half a second
  // for timer error, and the upper one shows that no further wait follows the successful answer.
  EXPECT_GE(waited, 3 * tvk::CLOUD_RETRY_SECONDS - 0.5);
  EXPECT_LT(waited, 4 * tvk::CLOUD_RETRY_SECONDS);

  // Three refusals give three lines: the first names the pool and the other two are short.
  std::vector<std::string> expected = {"Waiting for cloud server to start (pool default)...\n", "Starting...\n",
                                       "Starting...\n"};
  std::vector<std::string> waitlines;
  for (auto &l : log.lines)
    if (l.find("Waiting") != std::string::npos || l.find("Starting") != std::string::npos) waitlines.push_back(l);
  EXPECT_EQ(waitlines, expected);
  // The secret must not appear in any logged line, including those about the parameters that the
  // start changes.
  for (auto &l : log.lines) EXPECT_EQ(l.find("very-secret"), std::string::npos) << l;

  // The listed servers are joined with commas into one parameter, and the cloud credentials are
  // carried over to the parameters that a compute server connection uses.
  EXPECT_EQ(param("ComputeServer"), "cs1.example:61000,cs2.example:61000");
  EXPECT_EQ(param("CSRouter"), "router.example");
  EXPECT_EQ(param("CSAPIAccessID"), "access-1");
  EXPECT_EQ(param("CSAPISecret"), "very-secret");
  double qt = 0;
  int idle = 0;
  ASSERT_EQ(TVKgetdblparam(h, "CSQueueTimeout", &qt), 0);
  ASSERT_EQ(TVKgetintparam(h, "CSIdleTimeout", &idle), 0);
  EXPECT_EQ(qt, -1.0);
  // This test leaves CSIdleTimeout alone, so the start picks its own value; a value given by the
  // user is kept, as the last test shows.
  EXPECT_EQ(idle, 1800);

  auto pool = logged("POST", "/api/v2/pools/default/machines");
  // Three refused requests and the one that was answered.
  ASSERT_EQ(pool.size(), 4u);
  EXPECT_EQ(pool[3].header("X-TORVEK-ACCESS-ID"), "access-1");
  EXPECT_EQ(pool[3].header("X-TORVEK-SECRET-KEY"), "very-secret");
  EXPECT_EQ(pool[0].status, 503);
  EXPECT_EQ(pool[3].status, 200);
}

TEST_F(Cloud, PoolFailures) {
  // This replaces the options from serveroptions(), including the three refusals, so no call below
  // has to wait.
  server().setoptions(loopsrv::ServerOptions{});  // the pool is ready at once
  int n = 0, workers = 0;
  char **names = nullptr, **lists = nullptr;
  char router[513], userpw[513], err[tvk::HTTP_ERRTEXT];
  std::string base = server().baseurl();
  // Makes one request and returns its code. The lists are freed on every call, failed ones
  // included, so names and lists cannot be examined afterwards; err, router and userpw can.
  auto poll = [&](const char *id, const char *key, const char *pool, const char *host) {
    int rc = tvk::pollcloudpool(env_, id, key, pool, host, &n, &names, &lists, router, userpw, &workers, err);
    tvk::freecloudlists(env_, n, &names, &lists);
    return rc;
  };
  EXPECT_EQ(poll("", "k", nullptr, base.c_str()), TVK_ERROR_CLOUD);
  EXPECT_STREQ(err, "No accessID provided");
  EXPECT_EQ(poll("i", "", nullptr, base.c_str()), TVK_ERROR_CLOUD);
  EXPECT_STREQ(err, "No secretKey provided");
  // One character more than the limit of 253.
  std::string longhost(254, 'h');
  EXPECT_EQ(poll("i", "k", nullptr, longhost.c_str()), TVK_ERROR_CLOUD);
  EXPECT_STREQ(err, "Cloud host name exceeds 253 characters");
  // All three bad arguments were refused locally, without contacting the host.
  EXPECT_TRUE(server().requests().empty());

  // A named pool, and the pool listing this server.
  EXPECT_EQ(poll("i", "k", "p7", base.c_str()), 0) << err;
  EXPECT_EQ(logged("POST", "/api/v2/pools/p7/machines").size(), 1u);

  // A network failure becomes a cloud error; a refusal keeps its own code.
  server().addfault(loopsrv::dropon("/machines", 1));
  EXPECT_EQ(poll("i", "k", nullptr, base.c_str()), TVK_ERROR_CLOUD);
  server().addfault(loopsrv::answerwith("/machines", 401, "{\"message\": \"bad key\"}", 1));
  // Unlike the network failure above, a 401 is not turned into TVK_ERROR_CLOUD, so the caller can
  // still tell that the credentials were refused.
  EXPECT_EQ(poll("i", "k", nullptr, base.c_str()), TVK_ERROR_ENV_NOT_STARTED);
  EXPECT_STREQ(err, "bad key");
  // Workers of the listed servers: the lists of the servers that have
  // them, and the count of the last such server.
  server().addfault(loopsrv::answerwith("/machines", 200,
                                        R"({"router": "r", "userPassword": "up", "computeServers": [
      {"machineId": "m1", "DNSName": "cs1", "distributedWorkers": [{"machineId": "w1", "DNSName": "a"}, {"machineId": "w2", "DNSName": "b"}]},
      {"machineId": "m2", "DNSName": "cs2"},
      {"machineId": "m3", "DNSName": "cs3", "distributedWorkers": [{"machineId": "w3", "DNSName": "c"}, {"machineId": "w4", "DNSName": "d"},
                                                                   {"machineId": "w5", "DNSName": "e"}]}]})",
                                        1));
  // Called directly because the poll helper would free the lists before they could be checked.
  ASSERT_EQ(tvk::pollcloudpool(env_, "i", "k", nullptr, base.c_str(), &n, &names, &lists, router, userpw, &workers,
                               err),
            0)
      << err;
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(names[0], "cs1");
  EXPECT_STREQ(names[2], "cs3");
  EXPECT_STREQ(lists[0], "a,b");
  // A server without workers still has its place, with a null list, so names[i] and lists[i]
  // describe the same server.
  EXPECT_EQ(lists[1], nullptr);
  EXPECT_STREQ(lists[2], "c,d,e");
  // The count is that of cs3 alone, not the total of 5 over cs1 and cs3.
  EXPECT_EQ(workers, 3);
  EXPECT_STREQ(router, "r");
  EXPECT_STREQ(userpw, "up");
  tvk::freecloudlists(env_, n, &names, &lists);
  // Freeing also resets the caller's pointer, which lets the variables be used again for the next
  // poll.
  EXPECT_EQ(names, nullptr);

  // An answer that is not a pool listing.
  server().addfault(loopsrv::answerwith("/machines", 200, "not json", 1));
  // The status is 200, so the error comes from the content of the reply.
  EXPECT_EQ(poll("i", "k", nullptr, base.c_str()), TVK_ERROR_CLOUD);
}

// A start on a pool that lists servers with workers at once; a start
// without an access id records its error on the environment.
TEST_F(Cloud, StartTakesWorkerCountAndKeepsAnIdleTimeoutGiven) {
  server().setoptions(loopsrv::ServerOptions{});
  server().addfault(loopsrv::answerwith("/machines", 200, R"({"router": "", "computeServers": [
      {"machineId": "m1", "DNSName": "cs1", "distributedWorkers": [{"machineId": "w1", "DNSName": "a"}]},
      {"machineId": "m2", "DNSName": "cs2", "distributedWorkers": [{"machineId": "w2", "DNSName": "b"},
                                                                   {"machineId": "w3", "DNSName": "c"}]}]})"));
  // The two runs differ only in the access id, so the failure of the second can be put down to its
  // absence.
  for (bool withid : {true, false}) {
    TVKenv *h = nullptr;
    ASSERT_EQ(TVKemptyenv(&h), 0);
    ASSERT_EQ(TVKsetintparam(h, "OutputFlag", 0), 0);
    if (withid) {
      ASSERT_EQ(TVKsetstrparam(h, "CloudAccessID", "id"), 0);
    }
    ASSERT_EQ(TVKsetstrparam(h, "CloudSecretKey", "key"), 0);
    ASSERT_EQ(TVKsetstrparam(h, "CloudHost", server().baseurl().c_str()), 0);
    // An explicit value set before the start; it has to survive in both runs, where the test above
    // ends with 1800.
    ASSERT_EQ(TVKsetintparam(h, "CSIdleTimeout", 600), 0);
    tvk::Env *env = reinterpret_cast<tvk::Env *>(h);
    env->state = tvk::ENV_STARTING;
    int rc = tvk::startcloudpool(env);
    env->state = tvk::ENV_CREATED;
    std::string message = TVKgeterrormsg(h);  // the next API call clears it
    char value[513] = "";
    int idle = 0;
    EXPECT_EQ(TVKgetstrparam(h, "ComputeServer", value), 0);
    EXPECT_EQ(TVKgetintparam(h, "CSIdleTimeout", &idle), 0);
    EXPECT_EQ(idle, 600);
    if (withid) {
      EXPECT_EQ(rc, 0) << message;
      EXPECT_STREQ(value, "cs1,cs2");
      // The last listed server, cs2, has two workers; the sum over both servers would be 3.
      EXPECT_EQ(env->cloudworkers, 2);
    } else {
      EXPECT_EQ(rc, TVK_ERROR_CLOUD);
      EXPECT_EQ(message, "No accessID provided");
      // A failed start must leave ComputeServer empty, so that no half-made connection settings
      // remain.
      EXPECT_STREQ(value, "");
    }
    TVKfreeenv(h);
  }
}

}  // namespace
