// The HTTP layer against a tiny responder thread on a local port: status
// mapping, headers, client-log lines, traffic statistics, body capture and
// proxies.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "env/env.h"
#include "remote/client.h"
#include "remote/http.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace {

void clearproxies() {
  for (const char *v : {"HTTP_PROXY", "HTTPS_PROXY", "http_proxy", "https_proxy", "REQUEST_METHOD"}) unsetenv(v);
}

// Answers every request on 127.0.0.1 with the canned reply set last, one
// request per connection, and keeps what it received.
class Responder {
 public:
  Responder() {
    lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    listen(lfd, 8);
    socklen_t len = sizeof a;
    getsockname(lfd, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    if (pipe(stop) != 0) stop[0] = stop[1] = -1;
    th = std::thread([this] { serve(); });
  }
  ~Responder() {
    char c = 'x';
    if (write(stop[1], &c, 1) != 1) {}
    th.join();
    close(lfd);
    close(stop[0]);
    close(stop[1]);
  }
  void setreply(int status, std::string body) {
    std::lock_guard<std::mutex> g(mu);
    replystatus = status;
    replybody = std::move(body);
  }
  std::string lastrequest() {
    std::lock_guard<std::mutex> g(mu);
    return requests.empty() ? std::string() : requests.back();
  }
  int lastpeerport() {
    std::lock_guard<std::mutex> g(mu);
    return peerport;
  }
  std::string url(const char *path = "/x") const { return "http://127.0.0.1:" + std::to_string(port) + path; }

  int port = 0;

 private:
  void serve() {
    for (;;) {
      pollfd p[2] = {{lfd, POLLIN, 0}, {stop[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      if (p[1].revents) return;
      sockaddr_in a{};
      socklen_t len = sizeof a;
      int fd = accept(lfd, reinterpret_cast<sockaddr *>(&a), &len);
      if (fd < 0) continue;
      answer(fd, ntohs(a.sin_port));
      close(fd);
    }
  }
  void answer(int fd, int peer) {
    std::string req;
    char buf[65536];
    size_t head = std::string::npos;
    size_t bodylen = 0;
    bool continued = false;
    for (;;) {
      if (head != std::string::npos && req.size() >= head + 4 + bodylen) break;
      if (head != std::string::npos && !continued && strcasestr(req.c_str(), "Expect: 100-continue")) {
        const char *cont = "HTTP/1.1 100 Continue\r\n\r\n";
        if (send(fd, cont, std::strlen(cont), MSG_NOSIGNAL) < 0) return;
        continued = true;
      }
      ssize_t r = recv(fd, buf, sizeof buf, 0);
      if (r <= 0) return;
      req.append(buf, static_cast<size_t>(r));
      if (head == std::string::npos && (head = req.find("\r\n\r\n")) != std::string::npos) {
        const char *cl = strcasestr(req.c_str(), "Content-Length:");
        if (cl && cl < req.c_str() + head) bodylen = std::strtoul(cl + 15, nullptr, 10);
      }
    }
    std::string out;
    {
      std::lock_guard<std::mutex> g(mu);
      requests.push_back(req);
      peerport = peer;
      out = "HTTP/1.1 " + std::to_string(replystatus) + " Canned\r\nContent-Length: " +
            std::to_string(replybody.size()) + "\r\nConnection: close\r\n\r\n" + replybody;
    }
    for (size_t sent = 0; sent < out.size();) {
      ssize_t r = send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (r <= 0) return;
      sent += static_cast<size_t>(r);
    }
  }

  int lfd = -1;
  int stop[2] = {-1, -1};
  std::thread th;
  std::mutex mu;
  int replystatus = 200;
  std::string replybody;
  std::vector<std::string> requests;
  int peerport = 0;
};

// A started environment whose log lines are kept, with a client record
// holding a use of the libcurl set-up.
class HttpThread : public ::testing::Test {
 protected:
  void SetUp() override {
    clearproxies();
    unsetenv("TVK_CLIENT_LOG");
    unsetenv("TVK_PERFVERBOSE");
    ASSERT_EQ(TVKemptyenv(&henv), 0);
    ASSERT_EQ(TVKsetintparam(henv, "LogToConsole", 0), 0);
    ASSERT_EQ(TVKstartenv(henv), 0);
    env = reinterpret_cast<tvk::Env *>(henv);
    env->logcb = capture;
    env->logcbdata = this;
    client = static_cast<tvk::ClientRec *>(tvk::envcalloc(env, 1, sizeof(tvk::ClientRec)));
    ASSERT_NE(client, nullptr);
    client->env = env;
    ASSERT_EQ(tvk::initcurl(client), 0);
    ASSERT_NE(client->mainhandle, nullptr);
    ASSERT_NE(client->keepalivehandle, nullptr);
  }
  void TearDown() override {
    if (client) {
      tvk::freecurl(client);
      EXPECT_EQ(client->mainhandle, nullptr);
      env->client = nullptr;
      tvk::envfree(env, client);
    }
    TVKfreeenv(henv);
  }
  static int capture(char *msg, void *data) {
    static_cast<HttpThread *>(data)->lines.emplace_back(msg);
    return 0;
  }
  // A GET through the main handle; the reply body lands in body.
  CURLcode get(const std::string &url, long *status) {
    CURL *h = client->mainhandle;
    curl_easy_reset(h);
    tvk::seturl(h, url.c_str());
    CURLcode res = tvk::performcapture(env, h, "GET", url.c_str(), body.data(), nullptr, 0, err);
    *status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, status);
    return res;
  }
  bool logged(const std::string &line) {
    for (const std::string &l : lines)
      if (l == line + "\n") return true;
    return false;
  }

  TVKenv *henv = nullptr;
  tvk::Env *env = nullptr;
  tvk::ClientRec *client = nullptr;
  Responder responder;
  std::vector<std::string> lines;
  std::vector<char> body = std::vector<char>(tvk::CAPTURE_MAX);
  char err[tvk::HTTP_ERRTEXT] = "";
};

TEST_F(HttpThread, StatusesMapToErrorCodes) {
  std::string url = responder.url();
  std::string longbody(80, 'q');
  struct Case {
    int status;
    std::string reply;
    int code;
    std::string text;
  } cases[] = {
      {403, "", 10032, "Unexpected response (status 403, command GET " + url + ")"},
      {401, R"({"message": "token expired"})", 10032, "token expired"},
      {503, "", 10022, "Unexpected response (status 503, command GET " + url + ")"},
      {502, "Bad gateway", 10022, "Unrecognized response (status 502, GET " + url + ", 'Bad gateway')"},
      {504, longbody, 10022, "Unrecognized response (status 504, GET " + url + ", '" + longbody.substr(0, 50) + "')"},
      {500, R"({"code": 7, "message": "disk full"})", 10030, "disk full"},
      {404, R"({"error": "nothing here"})", 10030, "Unexpected response (status 404, command GET " + url + ")"},
      {409, R"({"message": 12})", 10030, "Unexpected response (status 409, command GET " + url + ")"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    responder.setreply(c.status, c.reply);
    long status = -1;
    ASSERT_EQ(get(url, &status), CURLE_OK);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(std::string(body.data()), c.reply);
    EXPECT_EQ(tvk::httpstatuserror(body.data(), status, "GET", url.c_str(), err), c.code);
    EXPECT_EQ(std::string(err), c.text);
  }

  // No reply at all: status 0 is a network error.
  int closed = responder.port;
  {
    Responder gone;
    closed = gone.port;
  }
  std::string deadurl = "http://127.0.0.1:" + std::to_string(closed) + "/x";
  long status = -1;
  CURLcode res = get(deadurl, &status);
  EXPECT_EQ(res, CURLE_COULDNT_CONNECT);
  EXPECT_EQ(status, 0);
  EXPECT_GT(std::strlen(err), 0u);
  EXPECT_EQ(tvk::httpstatuserror(nullptr, status, "GET", deadurl.c_str(), err), 10022);
}

TEST_F(HttpThread, ClientLogLinesFollowTheLevel) {
  for (int level = 0; level <= 3; level++) {
    SCOPED_TRACE(level);
    ASSERT_EQ(TVKsetintparam(henv, "CSClientLog", level), 0);
    lines.clear();
    tvk::clientlog(env, tvk::CLOG_ERROR, "lost %d", 1);
    tvk::clientlog(env, tvk::CLOG_INFO, "told\n");
    tvk::clientlog(env, tvk::CLOG_VERBOSE, "chatty");
    std::vector<std::string> want;
    if (level >= 1) want.push_back("[client] error : lost 1\n");
    if (level >= 2) want.push_back("[client] info  : told\n");
    if (level >= 3) want.push_back("[client] verb  : chatty\n");
    EXPECT_EQ(lines, want);
  }

  // A transfer at the verbose level: the request line, then the summary
  // with the status, the byte counts and the port the responder saw.
  std::string url = responder.url("/log");
  responder.setreply(200, "hello");
  lines.clear();
  long status;
  ASSERT_EQ(get(url, &status), CURLE_OK);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[client] verb  : GET " + url + " -->\n");
  std::smatch m;
  std::regex summary(R"(\[client\] info  : GET (\S+) 200 0 [0-9]+\.[0-9]{2}ms 0 5 ([0-9]+)\n)");
  ASSERT_TRUE(std::regex_match(lines[1], m, summary)) << lines[1];
  EXPECT_EQ(m[1].str(), url);
  EXPECT_EQ(std::stoi(m[2].str()), responder.lastpeerport());

  // A failing status is reported at the error level.
  ASSERT_EQ(TVKsetintparam(henv, "CSClientLog", 1), 0);
  responder.setreply(404, "");
  lines.clear();
  ASSERT_EQ(get(url, &status), CURLE_OK);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[client] error : HTTP status code=404\n");
  EXPECT_EQ(lines[1].rfind("[client] error : GET " + url + " 404 0 ", 0), 0u) << lines[1];

  // Quiet transfers write nothing.
  ASSERT_EQ(TVKsetintparam(henv, "CSClientLog", 3), 0);
  lines.clear();
  CURL *h = client->mainhandle;
  tvk::seturl(h, url.c_str());
  EXPECT_EQ(tvk::performcapture(env, h, "GET", url.c_str(), body.data(), nullptr, 1, err), CURLE_OK);
  EXPECT_TRUE(lines.empty());
}

TEST_F(HttpThread, ProcessLevelComesFromTheEnvironmentVariables) {
  // Only this test's client holds the set-up; give it back so that the
  // next use is a first one again.
  tvk::freecurl(client);
  ASSERT_EQ(TVKsetintparam(henv, "CSClientLog", 0), 0);
  struct Case {
    const char *perfverbose;
    const char *clientlog;
    int level;
  } cases[] = {{nullptr, nullptr, 0}, {"TRUE", nullptr, 2}, {"0", nullptr, 0}, {"1", "3", 3}, {nullptr, "1", 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.level));
    if (c.perfverbose) setenv("TVK_PERFVERBOSE", c.perfverbose, 1);
    else unsetenv("TVK_PERFVERBOSE");
    if (c.clientlog) setenv("TVK_CLIENT_LOG", c.clientlog, 1);
    else unsetenv("TVK_CLIENT_LOG");
    lines.clear();
    tvk::curlsetup(env);
    EXPECT_EQ(tvk::clientloglevel(), c.level);
    // The set-up lines are at the info level.
    EXPECT_EQ(logged("[client] info  : No HTTPS proxy"), c.level >= 2);
    EXPECT_EQ(logged("[client] info  : No HTTP proxy"), c.level >= 2);
    // A second use reads nothing again.
    setenv("TVK_CLIENT_LOG", "0", 1);
    tvk::curlsetup(env);
    EXPECT_EQ(tvk::clientloglevel(), c.level);
    // The environment's own level still reaches its lines.
    lines.clear();
    ASSERT_EQ(TVKsetintparam(henv, "CSClientLog", 3), 0);
    tvk::clientlog(env, tvk::CLOG_VERBOSE, "v");
    EXPECT_TRUE(logged("[client] verb  : v"));
    ASSERT_EQ(TVKsetintparam(henv, "CSClientLog", 0), 0);
    tvk::curlrelease();
    tvk::curlrelease();
  }
  unsetenv("TVK_PERFVERBOSE");
  unsetenv("TVK_CLIENT_LOG");
}

TEST_F(HttpThread, TrafficStatisticsSplitByDirection) {
  env->client = client;
  std::string url = responder.url("/t");
  // A download: nothing sent, 3000 bytes received.
  responder.setreply(200, std::string(3000, 'd'));
  long status;
  ASSERT_EQ(get(url, &status), CURLE_OK);
  // An upload: 5000 bytes sent, 20 received.
  responder.setreply(200, std::string(20, 'u'));
  std::string payload(5000, 'p');
  CURL *h = client->mainhandle;
  curl_easy_reset(h);
  tvk::seturl(h, url.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, payload.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
  ASSERT_EQ(tvk::performcapture(env, h, "POST", url.c_str(), body.data(), nullptr, 0, err), CURLE_OK);
  EXPECT_EQ(responder.lastrequest().substr(responder.lastrequest().size() - 5000), payload);

  const tvk::TrafficStats &t = client->traffic;
  EXPECT_EQ(t.recvcount, 1.0);
  EXPECT_EQ(t.recvbytes, 3000.0);
  EXPECT_EQ(t.sendcount, 1.0);
  EXPECT_EQ(t.sendbytes, 5020.0);
  EXPECT_GT(t.recvseconds, 0.0);
  EXPECT_GT(t.sendseconds, 0.0);

  // A failed transfer counts nowhere.
  int closed;
  {
    Responder gone;
    closed = gone.port;
  }
  ASSERT_NE(get("http://127.0.0.1:" + std::to_string(closed) + "/", &status), CURLE_OK);
  EXPECT_EQ(t.recvcount + t.sendcount, 2.0);
}

TEST_F(HttpThread, CaptureRefusesBodiesOverTheLimit) {
  ASSERT_EQ(TVKsetintparam(henv, "CSClientLog", 1), 0);
  std::string url = responder.url();
  // The largest body that fits with its terminator, then one byte more.
  responder.setreply(200, std::string(tvk::CAPTURE_MAX - 1, 'b'));
  long status;
  EXPECT_EQ(get(url, &status), CURLE_OK);
  EXPECT_EQ(std::strlen(body.data()), tvk::CAPTURE_MAX - 1);
  EXPECT_FALSE(logged("[client] error : Message too long"));

  responder.setreply(200, std::string(tvk::CAPTURE_MAX, 'b'));
  EXPECT_EQ(get(url, &status), CURLE_WRITE_ERROR);
  EXPECT_LT(std::strlen(body.data()), tvk::CAPTURE_MAX);
  EXPECT_TRUE(logged("[client] error : Message too long"));

  // Header lines go to their own buffer.
  responder.setreply(200, "abc");
  std::vector<char> header(tvk::CAPTURE_MAX);
  CURL *h = client->mainhandle;
  tvk::seturl(h, url.c_str());
  ASSERT_EQ(tvk::performcapture(env, h, "GET", url.c_str(), body.data(), header.data(), 1, err), CURLE_OK);
  EXPECT_STREQ(body.data(), "abc");
  EXPECT_NE(std::strstr(header.data(), "HTTP/1.1 200 Canned\r\n"), nullptr);
  EXPECT_NE(std::strstr(header.data(), "Content-Length: 3\r\n"), nullptr);
}

TEST_F(HttpThread, RequestsCarryTheStandardAndCredentialHeaders) {
  std::snprintf(client->authtoken, sizeof client->authtoken, "tok123");
  std::snprintf(client->sessionid, sizeof client->sessionid, "sess9");
  curl_slist *list = nullptr;
  ASSERT_EQ(tvk::addstdheaders(&list, 0, 1), 0);
  ASSERT_EQ(tvk::addauthheaders(client, &list), 0);
  std::string url = responder.url("/h");
  responder.setreply(200, "");
  CURL *h = client->mainhandle;
  tvk::seturl(h, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  ASSERT_EQ(tvk::performcapture(env, h, "GET", url.c_str(), body.data(), nullptr, 1, err), CURLE_OK);
  curl_slist_free_all(list);
  std::string req = responder.lastrequest();
  std::string agent = std::string("User-Agent: Torvek/13.0.3 (") + TVKplatform() + ")\r\n";
  for (std::string want : {std::string("Content-Type: application/octet-stream\r\n"),
                           std::string("Accept: application/json\r\n"),
                           std::string("X-TORVEK-CLIENT-VERSION: 13.0.3\r\n"), agent,
                           std::string("X-TORVEK-JWT: tok123\r\n"), std::string("X-TORVEK-CSSESSIONID: sess9\r\n")})
    EXPECT_NE(req.find(want), std::string::npos) << want << " in\n" << req;
}

TEST_F(HttpThread, ProxyFromTheEnvironmentCarriesTheRequest) {
  // The responder stands in for the proxy: it sees the full target URL.
  setenv("HTTP_PROXY", ("http://127.0.0.1:" + std::to_string(responder.port)).c_str(), 1);
  responder.setreply(200, "via proxy");
  CURL *h = client->mainhandle;
  const char *target = "http://compute.example.invalid:61000/api/v1/ping";
  tvk::seturl(h, target);
  ASSERT_EQ(tvk::performcapture(env, h, "GET", target, body.data(), nullptr, 1, err), CURLE_OK) << err;
  clearproxies();
  EXPECT_STREQ(body.data(), "via proxy");
  EXPECT_EQ(responder.lastrequest().rfind(std::string("GET ") + target + " HTTP/1.1\r\n", 0), 0u);
}

TEST(HttpProxy, ChoiceFollowsTheVariables) {
  struct Case {
    const char *HTTPS_PROXY, *https_proxy, *HTTP_PROXY, *http_proxy, *REQUEST_METHOD;
    const char *forhttps, *forhttp;
  } cases[] = {
      {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
      {"S", "s", "H", "h", nullptr, "S", "H"},
      {nullptr, "s", "H", "h", nullptr, "s", "H"},
      {nullptr, nullptr, "H", "h", nullptr, "H", "H"},
      {nullptr, nullptr, "H", "h", "GET", "h", "h"},
      {nullptr, nullptr, "H", nullptr, "GET", nullptr, nullptr},
      {"S", nullptr, nullptr, nullptr, nullptr, "S", nullptr},
  };
  for (const Case &c : cases) {
    clearproxies();
    const char *names[] = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "REQUEST_METHOD"};
    const char *values[] = {c.HTTPS_PROXY, c.https_proxy, c.HTTP_PROXY, c.http_proxy, c.REQUEST_METHOD};
    for (int i = 0; i < 5; i++)
      if (values[i]) setenv(names[i], values[i], 1);
    auto str = [](const char *p) { return std::string(p ? p : "(none)"); };
    EXPECT_EQ(str(tvk::getproxy(1)), str(c.forhttps));
    EXPECT_EQ(str(tvk::getproxy(0)), str(c.forhttp));
  }
  clearproxies();
}

TEST(HttpHeaders, LineBreaksAndLongLinesAreRefused) {
  char err[tvk::HTTP_ERRTEXT];
  curl_slist *list = nullptr;
  struct Case {
    const char *name;
    std::string value;
    const char *text;  // null: accepted
  } cases[] = {
      {"X-TORVEK-CSSESSIONID", "a\r\nX-Injected: 1", "Header X-TORVEK-CSSESSIONID holds a line break"},
      {"X-Test", "a\nb", "Header X-Test holds a line break"},
      {"X-Test", "a\rb", "Header X-Test holds a line break"},
      {"X-Te\nst", "v", "Header X-Te\nst holds a line break"},
      {"X-Test", std::string(995, 'v'), "Header too long (1003)"},
      {"X-Test", std::string(992, 'v'), "Header too long (1000)"},
      {"X-Test", std::string(991, 'v'), nullptr},  // exactly 999 characters
      {"X-Empty", "", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text ? c.text : c.name);
    curl_slist *before = list;
    std::snprintf(err, sizeof err, "untouched");
    int rc = tvk::addheader(&list, c.name, c.value.c_str(), err);
    if (c.text) {
      EXPECT_EQ(rc, TVK_ERROR_INVALID_ARGUMENT);
      EXPECT_STREQ(err, c.text);
      EXPECT_EQ(list, before);
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_STREQ(err, "untouched");
    }
  }
  // Only the accepted 999-character line made it; the empty value adds none.
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(std::strlen(list->data), 999u);
  EXPECT_EQ(list->next, nullptr);
  curl_slist_free_all(list);
}

TEST(HttpHeaders, CredentialsFirstMatchWins) {
  struct Case {
    const char *accessid, *secret, *token, *password, *session;
    std::vector<std::string> lines;
  } cases[] = {
      {"id", "key", "tok", "pw", "", {"X-TORVEK-ACCESS-ID: id", "X-TORVEK-SECRET-KEY: key"}},
      {"id", "", "tok", "pw", "s1", {"X-TORVEK-ACCESS-ID: id", "X-TORVEK-CSSESSIONID: s1"}},
      {"", "key", "tok", "pw", "", {"X-TORVEK-JWT: tok"}},
      {"", "", "", "pw", "s2", {"X-TORVEK-CSPASSWORD: pw", "X-TORVEK-CSSESSIONID: s2"}},
      {"", "", "", "", "", {}},
  };
  tvk::ClientRec rec{};
  for (const Case &c : cases) {
    std::snprintf(rec.accessid, sizeof rec.accessid, "%s", c.accessid);
    std::snprintf(rec.secret, sizeof rec.secret, "%s", c.secret);
    std::snprintf(rec.authtoken, sizeof rec.authtoken, "%s", c.token);
    std::snprintf(rec.password, sizeof rec.password, "%s", c.password);
    std::snprintf(rec.sessionid, sizeof rec.sessionid, "%s", c.session);
    curl_slist *list = nullptr;
    ASSERT_EQ(tvk::addauthheaders(&rec, &list), 0);
    std::vector<std::string> got;
    for (curl_slist *l = list; l; l = l->next) got.emplace_back(l->data);
    EXPECT_EQ(got, c.lines);
    curl_slist_free_all(list);
  }
  // A session id with a line break is refused with the record's error text.
  std::snprintf(rec.sessionid, sizeof rec.sessionid, "s\r\nX-TORVEK-JWT: forged");
  curl_slist *list = nullptr;
  EXPECT_EQ(tvk::addauthheaders(&rec, &list), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(rec.curlerror, "Header X-TORVEK-CSSESSIONID holds a line break");
  curl_slist_free_all(list);
}

TEST(HttpErrors, ReplyAndNetworkTexts) {
  char err[tvk::HTTP_ERRTEXT];
  struct Case {
    const char *body;
    long status;
    const char *text;
  } cases[] = {
      {R"({"message": "queue full"})", 500, "queue full"},
      {"<html>oops</html>", 500, "Unrecognized response body '<html>oops</html>'"},
      {"<html>oops</html>", 0, "Unexpected response code (0)"},
      {R"({"status": 3})", 404, "Unexpected response code (404)"},
      {"", 502, "Unexpected response code (502)"},
      {nullptr, 401, "Unexpected response code (401)"},
  };
  for (const Case &c : cases) {
    tvk::replyerrortext(c.body, c.status, err);
    EXPECT_STREQ(err, c.text) << (c.body ? c.body : "(null)");
  }
  tvk::networkerrortext(err, 7, nullptr, "POST", "http://h/a", "Couldn't connect");
  EXPECT_STREQ(err, "Couldn't connect (code 7, command POST http://h/a)");
  tvk::networkerrortext(err, 28, "node3", "GET", "http://h/b", nullptr);
  EXPECT_STREQ(err, "Network error (code 28, node node3, command GET http://h/b)");
  tvk::nodeerrortext(err, CURLE_OPERATION_TIMEDOUT, "node3", "GET", "http://h/b");
  EXPECT_EQ(std::string(err), std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) +
                                  " (code 28, node node3, command GET http://h/b)");
}

TEST(HttpErrors, BoundedAppendKeepsTheTextOnOverflow) {
  char buf[16] = "ab";
  char err[tvk::HTTP_ERRTEXT] = "";
  EXPECT_EQ(tvk::appendf(buf, sizeof buf, err, "Body too long", "%s-%d", "cd", 12), 0);
  EXPECT_STREQ(buf, "abcd-12");
  // 7 characters and 9 more need 16 plus the terminator.
  EXPECT_EQ(tvk::appendf(buf, sizeof buf, err, "Body too long", "%s", "123456789"), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_STREQ(buf, "abcd-12");
  EXPECT_STREQ(err, "Body too long (16)");
  EXPECT_EQ(tvk::appendf(buf, sizeof buf, nullptr, "x", "%s", "12345678"), 0);
  EXPECT_STREQ(buf, "abcd-1212345678");
}

}  // namespace
