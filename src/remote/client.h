// The client record of a remote master environment: everything a session
// with a compute-server worker keeps between calls.
#pragma once

#include <curl/curl.h>

#include <cstdint>

namespace tvk {

struct Env;

constexpr int CLIENT_TEXT = 513;  // text fields: 512 characters and a NUL
constexpr int HTTP_ERRTEXT = 512; // error buffers of the HTTP helpers

// The bodies of HTTP replies as they arrive, read by the reply parser.
struct ReplyBody {
  char *data;
  int64_t capacity;
  int64_t length;
  int64_t readpos;
  char header[280];  // scratch for the header of one reply value
};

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
  // transfer, the traffic statistics and the reply bodies.
  CURL *mainhandle;
  CURL *keepalivehandle;
  int32_t curlready;  // 1 while the record holds a use of the libcurl set-up
  char curlerror[HTTP_ERRTEXT];
  TrafficStats traffic;
  ReplyBody reply;

  // REST requests (rest.cpp): the base URLs of the worker job, the router
  // and the cluster manager, the user name of the manager login and the id
  // of the job the cluster runs for this client.
  char workerurl[CLIENT_TEXT];
  char routerurl[CLIENT_TEXT];
  char managerurl[CLIENT_TEXT];
  char username[CLIENT_TEXT];
  char jobid[CLIENT_TEXT];
};

}  // namespace tvk
