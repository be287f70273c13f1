// A loopback stand-in for a compute server, cluster manager and cloud pool.
//
// One thread accepts and serves HTTP/1.1 on 127.0.0.1 (optionally over TLS
// with a self-signed certificate made at start): kept-alive connections,
// "Expect: 100-continue", chunked uploads, Content-Length answers. It serves
//   POST   /api/v1/auth/login                   manager login (X-Torvek-Jwt)
//   POST   /api/v1/cluster/jobs                 job submission
//   GET    /api/v1/cluster/jobs/{id}/queue      queue state (202 while queued)
//   POST   /api/v1/jobs/{id}/queue              confirmation after the queue
//   DELETE /api/v1/cluster/jobs/{id}/processing end of the job
//   POST   /api/v1/jobs/{id}/keepalive          keep-alive
//   GET    /api/v1/ping                         ping
//   POST   /api/v2/pools/{pool}/machines        cloud pool launch
//   PUT    /api/v1/jobs/{id}/worker?cmd=N       one-way call
//   PUT    /api/v1/jobs/{id}/worker?sync=true&cmd=N   waiting call
//   GET    /api/v1/jobs/{id}/worker?all=true    pending replies (204: none)
// The worker runs the calls through the public C API on one environment per
// job (see loopworker.h). Every request is logged, and fault switches bend
// the answers.
//
// Typical use (the LoopServer fixture in loopfixture.h does this):
//   loopsrv::Server s;  s.start({});  ... s.baseurl() ...;  s.stop();
// Accessors may be called from any thread while the server runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framecodec.h"
#include "torvek_c.h"

namespace loopsrv {

struct Job;

// A parameter change the client sent (16) or handed to a running call (31).
struct ParamCall {
  int cmd = 0;
  int env = 0;  // the worker's id of the environment it names
  std::string name, value;
};

struct LoggedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;    // before '?'
  std::string query;   // after '?'
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;    // decoded body (chunks joined)
  bool chunked = false;
  bool expectcontinue = false;
  int conn = 0;        // connection number: equal numbers mean one kept-alive connection
  int status = 0;      // status answered, 0 when the connection was dropped instead
  // Value of a header (name in any case), empty when absent.
  std::string header(const std::string &name) const;
  bool hasheader(const std::string &name) const;
};

// What a worker's reply messages may suffer.
enum class FrameFault {
  None,
  Truncate,     // the body loses its last byte
  Oversize,     // the last argument block claims 1000 bytes more than it holds
  DropLastArg,  // each reply message loses its last argument
  ExtraArg,     // each reply message gains an int argument
};

// A fault switch. The first switch whose method and target match a request,
// and whose count is not used up, applies to it.
struct Fault {
  std::string match;           // substring of the target, empty for every request
  std::string method;          // empty for any method
  int status = 0;              // answer this status with body instead of serving
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // extra answer headers
  int delayms = 0;             // wait this long before answering (the whole server waits)
  bool drop = false;           // close the connection without an answer
  FrameFault frame = FrameFault::None;
  size_t padbody = 0;          // append this many blanks to the served body
  int times = -1;              // number of requests it applies to, -1 for all
};

// Shorthands for the common switches (designated initialisers of Fault
// draw -Wmissing-field-initializers).
inline Fault answerwith(const std::string &match, int status, const std::string &body = "", int times = -1) {
  Fault f;
  f.match = match;
  f.status = status;
  f.body = body;
  f.times = times;
  return f;
}
inline Fault delayby(const std::string &match, int ms, int times = -1) {
  Fault f;
  f.match = match;
  f.delayms = ms;
  f.times = times;
  return f;
}
inline Fault dropon(const std::string &match, int times = -1) {
  Fault f;
  f.match = match;
  f.drop = true;
  f.times = times;
  return f;
}
inline Fault damageframes(const std::string &match, FrameFault frame, int times = -1) {
  Fault f;
  f.match = match;
  f.frame = frame;
  f.times = times;
  return f;
}
inline Fault padby(const std::string &match, size_t bytes, int times = -1) {
  Fault f;
  f.match = match;
  f.padbody = bytes;
  f.times = times;
  return f;
}

struct ServerOptions {
  bool tls = false;            // fixed at start
  std::string password;        // when set, requests must carry it, the issued token or an access id
  std::string username;        // when set, the login checks it
  bool sendtoken = true;       // the login answer carries X-Torvek-Jwt
  int queuepolls = 0;          // a new job answers 202 to this many queue requests first
  int cloudnotready = 0;       // the pool answers 503 this many times before it lists servers
  std::vector<std::string> cloudservers;  // DNS names the pool lists (empty: this server)
  std::string cloudrouter;
  bool batchreplies = false;   // pending replies leave as one command-67 message
  bool compress = true;        // deflate reply arguments when it pays
  int batchpolls = 0;          // a batch being processed answers status 2 to this many reads first
};

class Server {
 public:
  Server();
  ~Server();
  Server(const Server &) = delete;
  Server &operator=(const Server &) = delete;

  // Binds 127.0.0.1 port 0 and starts the serving thread; false with a
  // reason in error() when that fails.
  bool start(const ServerOptions &opt);
  // Stops the thread through the stop pipe and joins it; frees every job.
  void stop();
  bool running() const { return thread_.joinable(); }
  const std::string &error() const { return error_; }

  int port() const { return port_; }
  std::string address() const;   // "127.0.0.1:port"
  std::string baseurl() const;   // "http://127.0.0.1:port" or "https://..."
  std::string jobaddress() const;  // the address a job is given: baseurl() with TLS, else address()
  std::string cafile() const { return cafile_; }  // PEM of the certificate (TLS only)

  ServerOptions options() const;
  void setoptions(const ServerOptions &opt);  // tls is kept as started

  std::vector<LoggedRequest> requests() const;
  void clearlog();
  void addfault(const Fault &f);
  void clearfaults();

  // A running job made without REST, for tests of the worker endpoint.
  std::string addjob();
  std::vector<std::string> jobids() const;
  // Command numbers the job's worker has run, batched calls unpacked.
  std::vector<int> jobcommands(const std::string &id) const;
  // The parameter changes (16, 31) the job's worker received, batched ones
  // unpacked.
  std::vector<ParamCall> jobparams(const std::string &id) const;
  // The change records of the job's last model update, as they arrived.
  std::vector<WireMsg> jobchangerecords(const std::string &id) const;
  int keepalives(const std::string &id) const;
  // The attribute names of each attribute request the job's worker served.
  std::vector<std::vector<std::string>> jobattrrequests(const std::string &id) const;
  bool jobended(const std::string &id) const;
  // The job's worker environment (null before command 66 or after 2). Only
  // use it while no request is in flight.
  TVKenv *jobenv(const std::string &id) const;
  // Queues replies for the job's next poll, as a worker would stream them.
  void pushreplies(const std::string &id, const std::vector<WireMsg> &msgs);
  // One of the job's models by its id (null when none); same caveat.
  TVKmodel *jobmodel(const std::string &id, int model) const;
  // The stored result object of a processed batch (gzip bytes), empty
  // when there is none.
  std::string batchresult(const std::string &batchid) const;

 private:
  struct Conn;
  struct Reply {
    int status = 200;
    std::string type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::vector<WireMsg> frames;  // worker replies, encoded after faults apply
  };
  void serve();
  bool serveconn(Conn *c);
  void route(LoggedRequest &req, Reply *rep);
  void routeworker(LoggedRequest &req, Job *job, Reply *rep);
  // The batch and storage routes of the cluster manager (loopbatch.cpp);
  // false for a request that is none of them. Called with mu_ held.
  bool routebatch(LoggedRequest &req, Reply *rep);
  struct BatchStore;  // uploads and batches (loopbatch.cpp)
  BatchStore &batchstore();
  bool authorised(const LoggedRequest &req) const;
  Job *findjob(const std::string &id) const;
  Job *newjob();
  bool sleepunlessstopped(int ms);

  mutable std::mutex mu_;
  ServerOptions opt_;
  std::vector<LoggedRequest> log_;
  std::vector<Fault> faults_;
  std::map<std::string, std::unique_ptr<Job>> jobs_;
  int jobseq_ = 0;
  int envseq_ = 0;
  int tokenseq_ = 0;
  std::vector<std::string> tokens_;
  std::shared_ptr<BatchStore> batchstore_;

  int listenfd_ = -1;
  int stoppipe_[2] = {-1, -1};
  int port_ = 0;
  bool tls_ = false;  // fixed at start, read without the mutex
  int connseq_ = 0;
  std::string error_;
  std::string cafile_;
  void *sslctx_ = nullptr;  // SSL_CTX
  std::thread thread_;
};

}  // namespace loopsrv
