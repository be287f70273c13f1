#include "loopserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "loopworker.h"

namespace loopsrv {

namespace {

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const char *reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
  }
}

// The value of "key" in a flat JSON object when it is a string, else empty.
std::string jsonstring(const std::string &text, const std::string &key) {
  size_t p = text.find("\"" + key + "\"");
  if (p == std::string::npos) return "";
  p = text.find(':', p + key.size() + 2);
  if (p == std::string::npos) return "";
  p = text.find('"', p);
  if (p == std::string::npos) return "";
  std::string out;
  for (++p; p < text.size() && text[p] != '"'; ++p) {
    if (text[p] == '\\' && p + 1 < text.size()) ++p;
    out.push_back(text[p]);
  }
  return out;
}

std::string queryvalue(const std::string &query, const std::string &key) {
  size_t p = 0;
  while (p <= query.size()) {
    size_t amp = query.find('&', p);
    std::string item = query.substr(p, amp == std::string::npos ? std::string::npos : amp - p);
    if (item.compare(0, key.size() + 1, key + "=") == 0) return item.substr(key.size() + 1);
    if (amp == std::string::npos) break;
    p = amp + 1;
  }
  return "";
}

// Walks big-endian messages to the header of the last argument block.
size_t lastargheader(const std::vector<uint8_t> &b) {
  auto be = [&](size_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | b[at + i];
    return v;
  };
  size_t pos = 0, last = std::string::npos;
  while (pos + 20 <= b.size()) {
    uint64_t n = be(pos + 12, 8) - kCountBias;
    pos += 20;
    for (uint64_t i = 0; i < n && pos + 20 <= b.size(); ++i) {
      last = pos;
      pos += 20 + (be(pos, 8) - 12);
    }
  }
  return last;
}

// A self-signed certificate for 127.0.0.1 that also serves as its own CA.
bool makecertificate(SSL_CTX *ctx, std::string *cafile, std::string *err) {
  EVP_PKEY *key = EVP_EC_gen("P-256");
  X509 *x = X509_new();
  bool ok = key && x;
  if (ok) {
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), static_cast<long>(std::time(nullptr)));
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400L * 30);
    X509_set_pubkey(x, key);
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, x, x, nullptr, nullptr, 0);
    const char *exts[][2] = {{"basicConstraints", "critical,CA:TRUE"},
                             {"keyUsage", "critical,digitalSignature,keyCertSign"},
                             {"subjectKeyIdentifier", "hash"},
                             {"subjectAltName", "IP:127.0.0.1,DNS:localhost"}};
    for (auto &e : exts) {
      X509_EXTENSION *ext = X509V3_EXT_conf(nullptr, &v3, e[0], e[1]);
      ok = ok && ext && X509_add_ext(x, ext, -1);
      X509_EXTENSION_free(ext);
    }
    ok = ok && X509_sign(x, key, EVP_sha256()) > 0;
    ok = ok && SSL_CTX_use_certificate(ctx, x) == 1 && SSL_CTX_use_PrivateKey(ctx, key) == 1;
  }
  if (ok) {
    char path[] = "/tmp/loopsrv-ca-XXXXXX";
    int fd = mkstemp(path);
    FILE *f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    ok = f && PEM_write_X509(f, x) == 1;
    if (f) fclose(f);
    if (ok) *cafile = path;
  }
  if (!ok) *err = "certificate set-up failed";
  X509_free(x);
  EVP_PKEY_free(key);
  return ok;
}

}  // namespace

std::string LoggedRequest::header(const std::string &name) const {
  std::string n = lower(name);
  for (auto &h : headers)
    if (h.first == n) return h.second;
  return "";
}

bool LoggedRequest::hasheader(const std::string &name) const {
  std::string n = lower(name);
  for (auto &h : headers)
    if (h.first == n) return true;
  return false;
}

struct Server::Conn {
  int fd = -1;
  SSL *ssl = nullptr;
  int id = 0;
  std::string in;

  ~Conn() {
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    if (fd >= 0) close(fd);
  }
  bool pending() const { return !in.empty() || (ssl && SSL_pending(ssl) > 0); }
  // Reads more bytes, waiting at most ms; false on end, error or time-out.
  bool fill(int ms) {
    if (!(ssl && SSL_pending(ssl) > 0)) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, ms) <= 0) return false;
    }
    char buf[16384];
    int n = ssl ? SSL_read(ssl, buf, sizeof buf) : static_cast<int>(recv(fd, buf, sizeof buf, 0));
    if (n <= 0) return false;
    in.append(buf, static_cast<size_t>(n));
    return true;
  }
  bool sendall(const std::string &s) {
    size_t off = 0;
    while (off < s.size()) {
      int n = ssl ? SSL_write(ssl, s.data() + off, static_cast<int>(s.size() - off))
                  : static_cast<int>(send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL));
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }
  // Takes one line ended by CRLF from the input.
  bool line(std::string *out) {
    size_t e;
    while ((e = in.find("\r\n")) == std::string::npos)
      if (!fill(5000)) return false;
    *out = in.substr(0, e);
    in.erase(0, e + 2);
    return true;
  }
  bool take(size_t n, std::string *out) {
    while (in.size() < n)
      if (!fill(5000)) return false;
    out->append(in, 0, n);
    in.erase(0, n);
    return true;
  }
};

Server::Server() = default;

Server::~Server() { stop(); }

bool Server::start(const ServerOptions &opt) {
  opt_ = opt;
  tls_ = opt.tls;
  if (opt.tls) {
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    sslctx_ = ctx;
    if (!ctx || !makecertificate(ctx, &cafile_, &error_)) return false;
  }
  listenfd_ = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listenfd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t alen = sizeof a;
  if (listenfd_ < 0 || bind(listenfd_, reinterpret_cast<sockaddr *>(&a), sizeof a) ||
      listen(listenfd_, 99) || getsockname(listenfd_, reinterpret_cast<sockaddr *>(&a), &alen) ||
      pipe(stoppipe_)) {
    error_ = std::string("socket set-up failed: ") + std::strerror(errno);
    return false;
  }
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { serve(); });
  return true;
}

void Server::stop() {
  if (thread_.joinable()) {
    char b = 1;
    if (write(stoppipe_[1], &b, 1) != 1) {
    }
    thread_.join();
  }
  for (int *fd : {&listenfd_, &stoppipe_[0], &stoppipe_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  std::lock_guard<std::mutex> g(mu_);
  for (auto &kv : jobs_) freejobenv(kv.second.get());
  jobs_.clear();
  if (sslctx_) SSL_CTX_free(static_cast<SSL_CTX *>(sslctx_));
  sslctx_ = nullptr;
  if (!cafile_.empty()) unlink(cafile_.c_str());
  cafile_.clear();
}

std::string Server::address() const { return "127.0.0.1:" + std::to_string(port_); }

std::string Server::baseurl() const { return (tls_ ? "https://" : "http://") + address(); }

// A server behind TLS names its jobs with the scheme, so that the client
// keeps to it; a plain one gives the bare address.
std::string Server::jobaddress() const { return tls_ ? baseurl() : address(); }

ServerOptions Server::options() const {
  std::lock_guard<std::mutex> g(mu_);
  return opt_;
}

void Server::setoptions(const ServerOptions &opt) {
  std::lock_guard<std::mutex> g(mu_);
  bool tls = opt_.tls;
  opt_ = opt;
  opt_.tls = tls;
}

std::vector<LoggedRequest> Server::requests() const {
  std::lock_guard<std::mutex> g(mu_);
  return log_;
}

void Server::clearlog() {
  std::lock_guard<std::mutex> g(mu_);
  log_.clear();
}

void Server::addfault(const Fault &f) {
  std::lock_guard<std::mutex> g(mu_);
  faults_.push_back(f);
}

void Server::clearfaults() {
  std::lock_guard<std::mutex> g(mu_);
  faults_.clear();
}

Job *Server::newjob() {
  auto j = std::make_unique<Job>();
  j->id = "job-" + std::to_string(++jobseq_);
  j->session = "session-" + std::to_string(jobseq_);
  j->queueleft = opt_.queuepolls;
  j->mu = &mu_;
  Job *p = j.get();
  jobs_[p->id] = std::move(j);
  return p;
}

std::string Server::addjob() {
  std::lock_guard<std::mutex> g(mu_);
  Job *j = newjob();
  j->queueleft = 0;
  return j->id;
}

std::vector<std::string> Server::jobids() const {
  std::lock_guard<std::mutex> g(mu_);
  std::vector<std::string> ids;
  for (auto &kv : jobs_) ids.push_back(kv.first);
  return ids;
}

Job *Server::findjob(const std::string &id) const {
  auto it = jobs_.find(id);
  return it == jobs_.end() ? nullptr : it->second.get();
}

std::vector<int> Server::jobcommands(const std::string &id) const {
  std::lock_guard<std::mutex> g(mu_);
  Job *j = findjob(id);
  return j ? j->commands : std::vector<int>{};
}

std::vector<ParamCall> Server::jobparams(const std::string &id) const {
  std::lock_guard<std::mutex> g(mu_);
  Job *j = findjob(id);
  return j ? j->paramcalls : std::vector<ParamCall>{};
}

std::vector<WireMsg> Server::jobchangerecords(const std::string &id) const {
  std::lock_guard<std::mutex> g(mu_);
  Job *j = findjob(id);
  return j ? j->changerecords : std::vector<WireMsg>{};
}

std::vector<std::vector<std::string>> Server::jobattrrequests(const std::string &id) const {
  std::lock_guard<std::mutex> g(mu_);
  Job *j = findjob(id);
  return j ? j->attrrequests : std::vector<std::vector<std::string>>{};
}

int Server::keepalives(const std::string &id) const {
  std::lock_guard<std::mutex> g(mu_);
  Job *j = findjob(id);
  return j ? j->keepalives : 0;
}

bool Server::jobended(const std::string &id) const {
  std::lock_guard<std::mutex> g(mu_);
  Job *j = findjob(id);
  return j && j->ended;
}

TVKenv *Server::jobenv(const std::string &id) const {
  std::lock_guard<std::mutex> g(mu_);
  Job *j = findjob(id);
  return j ? j->env : nullptr;
}

void Server::pushreplies(const std::string &id, const std::vector<WireMsg> &msgs) {
  std::lock_guard<std::mutex> g(mu_);
  Job *j = findjob(id);
  if (j) j->pending.insert(j->pending.end(), msgs.begin(), msgs.end());
}

TVKmodel *Server::jobmodel(const std::string &id, int model) const {
  std::lock_guard<std::mutex> g(mu_);
  Job *j = findjob(id);
  if (!j) return nullptr;
  auto it = j->models.find(model);
  return it == j->models.end() ? nullptr : it->second;
}

bool Server::sleepunlessstopped(int ms) {
  pollfd p{stoppipe_[0], POLLIN, 0};
  return poll(&p, 1, ms) == 0;
}

void Server::serve() {
  std::vector<std::unique_ptr<Conn>> conns;
  for (;;) {
    std::vector<pollfd> fds{{stoppipe_[0], POLLIN, 0}, {listenfd_, POLLIN, 0}};
    for (auto &c : conns) fds.push_back({c->fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents) break;
    std::vector<std::unique_ptr<Conn>> keep;
    for (size_t i = 0; i < conns.size(); ++i) {
      bool alive = true;
      if (fds[i + 2].revents) {
        do {
          alive = serveconn(conns[i].get());
        } while (alive && conns[i]->pending());
      }
      if (alive) keep.push_back(std::move(conns[i]));
    }
    conns.swap(keep);
    if (fds[1].revents & POLLIN) {
      int fd = accept(listenfd_, nullptr, nullptr);
      if (fd < 0) continue;
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto c = std::make_unique<Conn>();
      c->fd = fd;
      c->id = ++connseq_;
      if (sslctx_) {
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        c->ssl = SSL_new(static_cast<SSL_CTX *>(sslctx_));
        SSL_set_fd(c->ssl, fd);
        if (SSL_accept(c->ssl) != 1) {
          ERR_clear_error();
          continue;  // a client that does not trust the certificate ends here
        }
      }
      conns.push_back(std::move(c));
    }
  }
}

// Reads and answers one request; false when the connection is to close.
bool Server::serveconn(Conn *c) {
  LoggedRequest req;
  req.conn = c->id;
  std::string line;
  if (!c->line(&line)) return false;
  size_t s1 = line.find(' '), s2 = line.rfind(' ');
  if (s1 == std::string::npos || s2 == s1) return false;
  req.method = line.substr(0, s1);
  req.target = line.substr(s1 + 1, s2 - s1 - 1);
  size_t q = req.target.find('?');
  req.path = req.target.substr(0, q);
  req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
  for (;;) {
    if (!c->line(&line)) return false;
    if (line.empty()) break;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t v = line.find_first_not_of(' ', colon + 1);
    req.headers.emplace_back(lower(line.substr(0, colon)), v == std::string::npos ? "" : line.substr(v));
  }
  req.expectcontinue = lower(req.header("Expect")) == "100-continue";
  req.chunked = lower(req.header("Transfer-Encoding")).find("chunked") != std::string::npos;
  if (req.expectcontinue && !c->sendall("HTTP/1.1 100 Continue\r\n\r\n")) return false;
  if (req.chunked) {
    for (;;) {
      if (!c->line(&line)) return false;
      size_t n = std::strtoul(line.c_str(), nullptr, 16);
      if (n == 0) break;
      if (!c->take(n, &req.body) || !c->line(&line)) return false;
    }
    do {
      if (!c->line(&line)) return false;  // trailers up to the empty line
    } while (!line.empty());
  } else if (req.hasheader("Content-Length")) {
    if (!c->take(std::strtoull(req.header("Content-Length").c_str(), nullptr, 10), &req.body)) return false;
  }
  bool closeafter = lower(req.header("Connection")) == "close";

  Fault fault;
  {
    std::lock_guard<std::mutex> g(mu_);
    for (Fault &f : faults_) {
      if (f.times == 0) continue;
      if (!f.method.empty() && f.method != req.method) continue;
      if (req.target.find(f.match) == std::string::npos) continue;
      if (f.times > 0) --f.times;
      fault = f;
      break;
    }
  }
  if (fault.delayms > 0 && !sleepunlessstopped(fault.delayms)) return false;
  if (fault.drop) {
    std::lock_guard<std::mutex> g(mu_);
    log_.push_back(req);
    return false;
  }
  Reply rep;
  if (fault.status) {
    rep.status = fault.status;
    rep.body = fault.body;
  } else {
    std::lock_guard<std::mutex> g(mu_);
    route(req, &rep);
  }
  for (auto &h : fault.headers) rep.headers.push_back(h);

  std::vector<uint8_t> frames;
  if (!rep.frames.empty()) {
    bool compress;
    {
      std::lock_guard<std::mutex> g(mu_);
      compress = opt_.compress;
    }
    for (WireMsg &m : rep.frames) {
      if (fault.frame == FrameFault::DropLastArg && !m.args.empty()) m.args.pop_back();
      if (fault.frame == FrameFault::ExtraArg) m.args.push_back(argint(0));
      encodemsg(m, EncodeOptions{true, compress, false}, &frames);
    }
    if (fault.frame == FrameFault::Truncate && !frames.empty()) frames.pop_back();
    size_t at = lastargheader(frames);
    if (fault.frame == FrameFault::Oversize && at != std::string::npos) {
      uint64_t len = 0;
      for (int i = 0; i < 8; ++i) len = (len << 8) | frames[at + i];
      len += 1000;
      for (int i = 7; i >= 0; --i, len >>= 8) frames[at + i] = static_cast<uint8_t>(len);
    }
    rep.body.assign(frames.begin(), frames.end());
    rep.type = "application/octet-stream";
  }
  rep.body.append(fault.padbody, ' ');

  req.status = rep.status;
  {
    std::lock_guard<std::mutex> g(mu_);
    log_.push_back(req);
  }
  std::string out = "HTTP/1.1 " + std::to_string(rep.status) + " " + reason(rep.status) + "\r\n";
  if (rep.status != 204) {
    out += "Content-Type: " + rep.type + "\r\n";
    out += "Content-Length: " + std::to_string(rep.body.size()) + "\r\n";
  }
  for (auto &h : rep.headers) out += h.first + ": " + h.second + "\r\n";
  if (closeafter) out += "Connection: close\r\n";
  out += "\r\n";
  if (rep.status != 204) out += rep.body;
  return c->sendall(out) && !closeafter;
}

bool Server::authorised(const LoggedRequest &req) const {
  if (opt_.password.empty()) return true;
  if (req.header("X-TORVEK-CSPASSWORD") == opt_.password) return true;
  if (!req.header("X-TORVEK-ACCESS-ID").empty()) return true;
  std::string jwt = req.header("X-TORVEK-JWT");
  for (auto &t : tokens_)
    if (t == jwt) return true;
  return false;
}

// Answers one request; called with the mutex held.
void Server::route(LoggedRequest &req, Reply *rep) {
  const std::string &p = req.path;
  auto jobpart = [&](const std::string &prefix, const std::string &suffix, std::string *id) {
    if (p.compare(0, prefix.size(), prefix) != 0 || p.size() <= prefix.size() + suffix.size() ||
        p.compare(p.size() - suffix.size(), suffix.size(), suffix) != 0)
      return false;
    *id = p.substr(prefix.size(), p.size() - prefix.size() - suffix.size());
    return true;
  };
  auto fail = [&](int status, const std::string &msg) {
    rep->status = status;
    rep->body = "{\"message\": \"" + msg + "\"}";
  };
  std::string id;
  if (req.method == "POST" && p == "/api/v1/auth/login") {
    bool userok = opt_.username.empty() || jsonstring(req.body, "username") == opt_.username;
    if (!userok || jsonstring(req.body, "password") != opt_.password) return fail(401, "Invalid credentials");
    tokens_.push_back("token-" + std::to_string(++tokenseq_));
    if (opt_.sendtoken) rep->headers.emplace_back("X-Torvek-Jwt", tokens_.back());
    rep->body = "{}";
    return;
  }
  if (req.method == "POST" && p.compare(0, 14, "/api/v2/pools/") == 0 && jobpart("/api/v2/pools/", "/machines", &id)) {
    if (opt_.cloudnotready > 0) {
      --opt_.cloudnotready;
      return fail(503, "Pool starting");
    }
    std::vector<std::string> names = opt_.cloudservers;
    if (names.empty()) names.push_back(address());
    std::string body = "{\"router\": \"" + opt_.cloudrouter + "\", \"userPassword\": \"\", \"computeServers\": [";
    for (size_t i = 0; i < names.size(); ++i)
      body += std::string(i ? ", " : "") + "{\"machineId\": \"m" + std::to_string(i + 1) +
              "\", \"state\": \"idle\", \"DNSName\": \"" + names[i] + "\", \"distributedWorkers\": []}";
    rep->body = body + "]}";
    return;
  }
  if (!authorised(req)) return fail(401, "Not authorised");
  if (routebatch(req, rep)) return;
  if (req.method == "GET" && p == "/api/v1/ping") {
    rep->body = "{}";
    return;
  }
  if (req.method == "POST" && p == "/api/v1/cluster/jobs") {
    Job *j = newjob();
    rep->headers.emplace_back("X-Torvek-Cssessionid", j->session);
    if (j->queueleft > 0)
      rep->body = "{\"queueIndex\": " + std::to_string(j->queueleft) + ", \"jobId\": \"" + j->id + "\"}";
    else
      rep->body = "{\"queueIndex\": -1, \"jobId\": \"" + j->id + "\", \"address\": \"" + jobaddress() + "\"}";
    rep->status = 201;
    return;
  }
  if (req.method == "GET" && jobpart("/api/v1/cluster/jobs/", "/queue", &id)) {
    Job *j = findjob(id);
    if (!j) return fail(404, "No such job");
    if (j->queueleft > 0) {
      rep->status = 202;
      rep->body = "{\"queueIndex\": " + std::to_string(j->queueleft--) + "}";
    } else {
      rep->body = "{\"address\": \"" + jobaddress() + "\"}";
    }
    return;
  }
  if (req.method == "DELETE" && jobpart("/api/v1/cluster/jobs/", "/processing", &id)) {
    Job *j = findjob(id);
    if (!j) return fail(404, "No such job");
    j->ended = true;
    freejobenv(j);
    rep->body = "{}";
    return;
  }
  if (req.method == "POST" && (jobpart("/api/v1/jobs/", "/queue", &id) || jobpart("/api/v1/jobs/", "/keepalive", &id))) {
    Job *j = findjob(id);
    if (!j) return fail(404, "No such job");
    if (p.size() > 10 && p.compare(p.size() - 10, 10, "/keepalive") == 0) ++j->keepalives;
    rep->body = "{}";
    return;
  }
  if (jobpart("/api/v1/jobs/", "/worker", &id)) {
    Job *j = findjob(id);
    if (!j || j->ended) return fail(404, "No such job");
    return routeworker(req, j, rep);
  }
  fail(404, "No route for " + req.method + " " + p);
}

void Server::routeworker(LoggedRequest &req, Job *job, Reply *rep) {
  if (req.method == "GET") {
    if (queryvalue(req.query, "stream") == "true") {
      rep->frames.push_back(streamedoutput(job));
      return;
    }
    if (queryvalue(req.query, "all") != "true") {
      rep->status = 404;
      rep->body = "{\"message\": \"Unsupported worker request\"}";
      return;
    }
    if (job->pending.empty()) {
      rep->status = 204;
      return;
    }
    if (opt_.batchreplies)
      rep->frames.push_back(packreplies(job->pending));
    else
      rep->frames.assign(job->pending.begin(), job->pending.end());
    job->pending.clear();
    return;
  }
  std::vector<WireMsg> calls;
  std::string why;
  bool ok = req.method == "PUT" &&
            decodemsgs(reinterpret_cast<const uint8_t *>(req.body.data()), req.body.size(), false, &calls, &why);
  if (ok && calls.size() != 1) {
    why = "a worker request carries one message, got " + std::to_string(calls.size());
    ok = false;
  }
  // The command in the URL (before any label) must be the message's.
  std::string cmd = queryvalue(req.query, "cmd");
  if (ok && std::atoi(cmd.c_str()) != calls[0].cmd) {
    why = "command " + std::to_string(calls[0].cmd) + " sent as cmd=" + cmd;
    ok = false;
  }
  bool hasreply = false;
  WireMsg reply;
  if (ok) ok = runcall(job, calls[0], ++envseq_, &hasreply, &reply, &why);
  if (!ok) {
    rep->status = 400;
    rep->body = "{\"message\": \"Malformed call: " + why + "\"}";
    return;
  }
  bool sync = queryvalue(req.query, "sync") == "true";
  if (!sync) {
    if (hasreply) job->pending.push_back(std::move(reply));
    rep->body = "";
    rep->type = "text/plain";
    return;
  }
  if (!hasreply) reply.cmd = calls[0].cmd;
  rep->frames.push_back(std::move(reply));
}

}  // namespace loopsrv
