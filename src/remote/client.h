// The client record of a remote master environment: everything a session
// with a compute-server worker keeps between calls.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>

#include "remote/callargs.h"
#include "runtime/lock.h"

namespace tvk {

struct Env;
struct SockConn;
struct SysThread;

constexpr int CLIENT_TEXT = 513;  // text fields: 512 characters and a NUL
constexpr int HTTP_ERRTEXT = 512; // error buffers of the HTTP helpers
constexpr int CLIENT_ERRTEXT = 1025;

// Traffic of the HTTP transfers, in two groups: those that uploaded more
// than they downloaded (sent) and the others (received).
struct TrafficStats {
  double recvseconds;
  double recvbytes;
  double recvcount;
  double sendseconds;
  double sendbytes;
  double sendcount;
};

struct ClientRec {
  Env *env;  // the master environment that owns the record

  // Credentials and session, sent as request headers.
  char authtoken[CLIENT_TEXT];
  char accessid[CLIENT_TEXT];
  char secret[CLIENT_TEXT];
  char password[CLIENT_TEXT];
  char sessionid[CLIENT_TEXT];

  // HTTP transport: the handle of every request but the keep-alive, the
  // keep-alive thread's own handle, the error text of the last failed
  // transfer and the traffic statistics.
  CURL *mainhandle;
  CURL *keepalivehandle;
  int32_t curlready;  // 1 while the record holds a use of the libcurl set-up
  char curlerror[HTTP_ERRTEXT];
  TrafficStats traffic;

  // Call exchange with the worker (remote/exchange.h). Worker requests go
  // to the manager URL when set, else the router URL, else the worker URL.
  // The codec holds the send buffer, the reply body and slots, both call
  // queues and the compression streams; its route leads back here.
  SockConn *conn;  // TCP transport, null when none
  char workerurl[CLIENT_TEXT];
  char routerurl[CLIENT_TEXT];
  char managerurl[CLIENT_TEXT];
  char jobid[CLIENT_TEXT];
  int32_t servertimeout;  // seconds
  double lastreply;       // time of the first failed fetch of a run, 1e100 when none
  Mutex mutex;
  int32_t mutexheld;
  FrameCodec codec;
  char errortext[CLIENT_ERRTEXT];  // the exchange's own text of its last failure

  // Session with the worker job (remote/session.h). The keep-alive thread
  // reads the job id, the URLs and the credentials and sends on its own
  // handle; it runs until the stop flag is set and the thread joined.
  char username[CLIENT_TEXT];  // Username, "torvek" when unset
  SysThread *keepalive;        // null while no thread runs
  std::atomic<int32_t> keepalivestop;
  char *kepttext;              // the last string value handed to a caller, owned
};

}  // namespace tvk
