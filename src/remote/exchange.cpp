#include "remote/exchange.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "remote/callqueue.h"
#include "remote/http.h"
#include "remote/sockets.h"
#include "runtime/gfile.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double NOFAILURE = 1e100;
constexpr double NETLOGEVERY = 39.0;   // seconds between "timed out" log lines
constexpr double RETRYSLEEP = 0.5;     // seconds between fetches after a failure
constexpr long FETCHCONNECT = 40;      // connect time-out of a fetch, seconds
constexpr long FETCHTRANSFER = 600;    // transfer time-out of a fetch, seconds
constexpr int DEFAULTEMPTIES = 5;      // empty answers a fetch accepts by default
constexpr double EMPTIESMAX = 2e9;
constexpr int FETCHATTEMPTS = 3;       // fetches a reply reception tries
constexpr int BATCHREPLYARGS = 10;
constexpr uint64_t STREAMBLOCKMAX = uint64_t{1} << 31;  // largest streamed block

// Records the client's text of a failure on the record and its
// environment; the exchange's failures also empty the TCP send buffer.
int failwith(ClientRec *c, int code, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int failwith(ClientRec *c, int code, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(c->errortext, sizeof c->errortext, fmt, ap);
  va_end(ap);
  seterror(c->env, code, 1, "%s", c->errortext);
  c->codec.sendfill = 0;
  return code;
}

// A failure whose text the HTTP helpers already put in errortext.
int failtext(ClientRec *c, int code) {
  seterror(c->env, code, 1, "%s", c->errortext);
  c->codec.sendfill = 0;
  return code;
}

// The error of an HTTP status outside 200-299.
int statusfailure(ClientRec *c, const char *body, long status, const char *method, const char *url) {
  char err[HTTP_ERRTEXT];
  int code = httpstatuserror(body, status, method, url, err);
  std::snprintf(c->errortext, sizeof c->errortext, "%s", err);
  return failtext(c, code);
}

bool isworkerbase(const ClientRec *c) { return !c->managerurl[0] && !c->routerurl[0]; }

const char *baseurl(const ClientRec *c) {
  if (c->managerurl[0]) return c->managerurl;
  if (c->routerurl[0]) return c->routerurl;
  return c->workerurl;
}

void freeheaders(curl_slist **list) {
  if (*list) curl_slist_free_all(*list);
  *list = nullptr;
}

// The credential headers and, when the request goes through a manager or
// a router, the worker it is meant for.
int addworkerheaders(ClientRec *c, curl_slist **list) {
  int rc = addauthheaders(c, list);
  if (!rc && !isworkerbase(c)) rc = addheader(list, "X-TORVEK-SERVER", c->workerurl, c->curlerror);
  if (rc == TVK_ERROR_INVALID_ARGUMENT) std::snprintf(c->errortext, sizeof c->errortext, "%s", c->curlerror);
  return rc;
}

int requestheaders(ClientRec *c, curl_slist **list) {
  int rc = addstdheaders(list, 0, 0);
  if (!rc) rc = addworkerheaders(c, list);
  if (rc) {
    freeheaders(list);
    if (rc == TVK_ERROR_OUT_OF_MEMORY) return failwith(c, rc, "Out of memory");
    return failtext(c, rc);
  }
  return 0;
}

// The sink of the reply-collecting write callback.
struct ReplySink {
  ClientRec *client;
  CURL *handle;
  const char *method;
  const char *url;
  int error;  // the code of a refused body
};

long responsestatus(CURL *h) {
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// Turns a refused (non-2xx) body into the error of its status.
void refusebody(ReplySink *s, long status, const char *data, size_t n) {
  ClientRec *c = s->client;
  size_t keep = n < CAPTURE_MAX - 1 ? n : CAPTURE_MAX - 1;
  char *text = static_cast<char *>(envmalloc(c->env, keep + 1));
  if (!text) {
    s->error = TVK_ERROR_OUT_OF_MEMORY;
    std::snprintf(c->errortext, sizeof c->errortext, "Out of memory");
    return;
  }
  std::memcpy(text, data, keep);
  text[keep] = '\0';
  char err[HTTP_ERRTEXT];
  s->error = httpstatuserror(text, status, s->method, s->url, err);
  std::snprintf(c->errortext, sizeof c->errortext, "%s", err);
  envfree(c->env, text);
}

// Write callback of the waiting call and of the fetch: message bodies of a
// 200 or 204 answer go to the reply body, any other body becomes the error
// of its status and ends the transfer.
size_t collectreply(char *data, size_t size, size_t count, void *userdata) {
  auto *s = static_cast<ReplySink *>(userdata);
  size_t n = size * count;
  long status = responsestatus(s->handle);
  if (status == 200 || status == 204) {
    if (appendreplybody(&s->client->codec, data, n) == 0) return n;
    s->error = TVK_ERROR_OUT_OF_MEMORY;
    std::snprintf(s->client->errortext, sizeof s->client->errortext, "Out of memory");
    return 0;
  }
  refusebody(s, status, data, n);
  return 0;
}

int routecallstatus(void *owner, int command, const char *label, const CallArgs *args) {
  return remotecallstatus(static_cast<ClientRec *>(owner), command, label, args);
}

int routeoneway(void *owner, int transport, int command, const char *label, const CallArgs *args) {
  return remotesendoneway(static_cast<ClientRec *>(owner), transport, command, label, args);
}

// The socket as the codec's byte connection.
int socksendio(void *conn, const void *buf, size_t n) {
  return socksend(static_cast<SockConn *>(conn), buf, static_cast<int64_t>(n));
}

int sockrecvio(void *conn, void *buf, size_t n, double seconds, size_t *got) {
  auto *s = static_cast<SockConn *>(conn);
  int64_t r = sockrecv(s, buf, static_cast<int64_t>(n), seconds);
  *got = r > 0 ? static_cast<size_t>(r) : 0;
  if (*got == n) return 0;
  return sockalive(s) ? 1 : TVK_ERROR_NETWORK;
}

int sockaliveio(void *conn) { return sockalive(static_cast<SockConn *>(conn)); }

int flushfirst(ClientRec *c, int transport) {
  int rc = flushdeferred(&c->codec, transport);
  if (rc) c->codec.sendfill = 0;
  return rc;
}

int bufferingon(const ClientRec *c) { return c->env && c->env->TORV_PAR_BUFFERRPC > 0; }

// Number of empty answers a fetch accepts; -1 for a poll.
int64_t emptylimit(const Env *env, int fetchlimit) {
  if (fetchlimit == FETCHPOLL) return -1;
  double base = fetchlimit >= 0 ? fetchlimit : DEFAULTEMPTIES;
  double mult = env ? env->TORV_PAR_CSGETRETRYMULT : 1.0;
  double n = std::nearbyint(base * mult);
  if (!(n <= EMPTIESMAX)) n = EMPTIESMAX;
  return static_cast<int64_t>(n);
}

void nothingreceived(FrameCodec *codec, long *status) {
  clearreplies(codec);
  codec->command = NOTHINGRECEIVED;
  codec->numreplies = 0;
  *status = 200;
}

int argsmismatch(ClientRec *c, long status, int expected) {
  FrameCodec &k = c->codec;
  clientlog(c->env, CLOG_ERROR, "Unrecognized response (%ld) for routine %d, expecting %d args but got %d", status,
            k.command, expected, k.numreplies);
  return failwith(c, TVK_ERROR_NETWORK, "Unrecognized response, args mismatch");
}

// The count check of a received reply: a batch must have its ten
// arguments, any other reply the expected count when one is given.
int checkreceived(ClientRec *c, long status, int expected) {
  FrameCodec &k = c->codec;
  if (k.command == BATCHCOMMAND) expected = BATCHREPLYARGS;
  if (expected >= 0 && k.numreplies != expected) return argsmismatch(c, status, expected);
  return 0;
}

int fetchwithretry(ClientRec *c, int expected, int fetchlimit, long *status) {
  int poll = expected == POLLREPLIES;
  int rc = 0;
  for (int attempt = 0; attempt < FETCHATTEMPTS; ++attempt) {
    *status = 0;
    rc = httpfetchreply(c, status, poll ? FETCHPOLL : fetchlimit);
    if (rc != TVK_ERROR_NETWORK) break;
  }
  if (rc) return rc;
  if (*status == 204) {
    clientlog(c->env, CLOG_ERROR, "Timeout while waiting for response for routine %d, expecting %d args but got %d",
              c->codec.command, expected, c->codec.numreplies);
    return failwith(c, TVK_ERROR_NETWORK, "Timeout while waiting for response");
  }
  return 0;
}

int recvtcp(ClientRec *c, int expected) {
  int rc = recvreplymessage(&c->codec, expected == POLLREPLIES);
  if (rc) {
    c->codec.sendfill = 0;
    return rc;
  }
  if (c->codec.command == NOTHINGRECEIVED && c->codec.numreplies == 0) return 0;
  return checkreceived(c, 0, expected);
}

// The one-way PUT: the reply is a short text, kept only to explain a
// failure.
int putoneway(ClientRec *c, int command, const char *label, const CallArgs *args) {
  char url[WORKERURLMAX + 2], query[64];
  std::snprintf(query, sizeof query, "cmd=%d", command);
  if (int rc = workerurl(c, query, label, url, c->errortext)) return failtext(c, rc);
  UploadMsg msg;
  int rc = uploadinit(&c->codec, command, args, &msg);
  if (rc == 1) return failwith(c, TVK_ERROR_INVALID_ARGUMENT, "Invalid argument of remote call %d", command);
  if (rc) return rc;
  char *body = static_cast<char *>(envmalloc(c->env, CAPTURE_MAX));
  curl_slist *headers = nullptr;
  if (!body) rc = failwith(c, TVK_ERROR_OUT_OF_MEMORY, "Out of memory");
  if (!rc) rc = requestheaders(c, &headers);
  if (!rc) {
    CURL *h = c->mainhandle;
    curl_easy_reset(h);
    seturl(h, url);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, frameupload);
    curl_easy_setopt(h, CURLOPT_READDATA, &msg);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(uploadsize(&msg)));
    CURLcode res = performcapture(c->env, h, "PUT", url, body, nullptr, 0, c->curlerror);
    long status = responsestatus(h);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    if (res != CURLE_OK) {
      networkerrortext(c->errortext, res, nullptr, "PUT", url, c->curlerror);
      rc = failtext(c, TVK_ERROR_NETWORK);
    } else if (status < 200 || status > 299) {
      rc = statusfailure(c, body, status, "PUT", url);
    }
  }
  freeheaders(&headers);
  envfree(c->env, body);
  uploadfree(&msg);
  return rc;
}

// The sync PUT: the reply messages land in the reply body; *status is the
// HTTP status.
int putwaiting(ClientRec *c, int command, const char *label, const CallArgs *args, long *status) {
  *status = 0;
  char url[WORKERURLMAX + 2], query[64];
  std::snprintf(query, sizeof query, "sync=true&cmd=%d", command);
  if (int rc = workerurl(c, query, label, url, c->errortext)) return failtext(c, rc);
  UploadMsg msg;
  int rc = uploadinit(&c->codec, command, args, &msg);
  if (rc == 1) return failwith(c, TVK_ERROR_INVALID_ARGUMENT, "Invalid argument of remote call %d", command);
  if (rc) return rc;
  curl_slist *headers = nullptr;
  rc = requestheaders(c, &headers);
  if (!rc) {
    CURL *h = c->mainhandle;
    curl_easy_reset(h);
    seturl(h, url);
    ReplySink sink{c, h, "PUT", url, 0};
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, frameupload);
    curl_easy_setopt(h, CURLOPT_READDATA, &msg);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(uploadsize(&msg)));
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectreply);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    CURLcode res = performlogged(c->env, h, "PUT", url, 0, c->curlerror);
    *status = responsestatus(h);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
    if (res == CURLE_WRITE_ERROR && sink.error) {
      // A refused body keeps the code of its status: an authorisation
      // failure must not pass for a network error that callers retry.
      rc = failtext(c, sink.error);
    } else if (res != CURLE_OK) {
      networkerrortext(c->errortext, res, nullptr, "PUT", url, c->curlerror);
      rc = failtext(c, TVK_ERROR_NETWORK);
    } else if (*status < 200 || *status > 299) {
      rc = statusfailure(c, "", *status, "PUT", url);
    }
  }
  freeheaders(&headers);
  uploadfree(&msg);
  return rc;
}

}  // namespace

int workerurl(const ClientRec *client, const char *query, const char *label, char *url, char *errbuf) {
  char full[2 * CLIENT_TEXT + 128];
  int len = std::snprintf(full, sizeof full, "%s/api/v1/jobs/%s/worker?%s", baseurl(client), client->jobid, query);
  if (len > WORKERURLMAX) {
    std::snprintf(errbuf, HTTP_ERRTEXT, "URL too long (%d)", len);
    url[0] = '\0';
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  if (label && label[0] && len < WORKERURLMAX - 3) {
    int n = std::snprintf(full + len, sizeof full - static_cast<size_t>(len), "-%s", label);
    size_t total = static_cast<size_t>(len) + static_cast<size_t>(n);
    if (n < 0 || total > static_cast<size_t>(WORKERURLMAX)) {
      full[WORKERURLMAX - 1] = '\0';
      std::memcpy(full + WORKERURLMAX - 4, "...", 3);
    }
  }
  size_t n = strnlen(full, WORKERURLMAX);
  std::memcpy(url, full, n);
  url[n] = '\0';
  return 0;
}

int initexchange(ClientRec *c) {
  FrameCodec &k = c->codec;
  k.env = c->env;
  k.numreplies = NOREPLYREAD;
  k.route.owner = c;
  k.route.callstatus = routecallstatus;
  k.route.sendoneway = routeoneway;
  c->lastreply = NOFAILURE;
  if (c->servertimeout <= 0) c->servertimeout = c->env ? c->env->ServerTimeout : 60;
  if (int rc = newmutex(c->env, &c->mutex)) return rc;
  return initcompression(&k);
}

void freeexchange(ClientRec *c) {
  FrameCodec &k = c->codec;
  clearreplies(&k);
  envfree(c->env, k.reply.bytes);
  k.reply.bytes = nullptr;
  k.reply.capacity = k.reply.length = k.reply.pos = 0;
  freecallqueue(c->env, &k.deferred);
  freecallqueue(c->env, &k.received);
  freecompression(&k);
  if (c->mutex) freemutex(c->env, c->mutex);
  c->mutex = nullptr;
  c->mutexheld = 0;
  attachconnection(c, nullptr);
}

void attachconnection(ClientRec *c, SockConn *conn) {
  c->conn = conn;
  FrameIo &io = c->codec.io;
  io.conn = conn;
  io.send = conn ? socksendio : nullptr;
  io.recv = conn ? sockrecvio : nullptr;
  io.alive = conn ? sockaliveio : nullptr;
}

void lockclient(ClientRec *c) {
  lockmutex(c->mutex);
  c->mutexheld = 1;
}

void unlockclient(ClientRec *c) {
  clearreplies(&c->codec);
  if (c->mutexheld) {
    c->mutexheld = 0;
    unlockmutex(c->mutex);
  }
}

void flushsendbuffer(ClientRec *c) { flushsendbuffer(&c->codec); }

int remotecall(ClientRec *c, int command, const char *label, int expected, const CallArgs *args) {
  FrameCodec &k = c->codec;
  if (int rc = flushfirst(c, TRANSPORT_HTTP)) return rc;
  clearreplies(&k);
  if (command == -1) command = k.command;
  else k.command = command;
  long status = 0;
  if (int rc = putwaiting(c, command, label, args, &status)) {
    k.sendfill = 0;
    return rc;
  }
  int got = 0;
  if (int rc = parsereplyframe(&k, &got)) {
    k.sendfill = 0;
    return rc;
  }
  if (status == 204) {
    clientlog(c->env, CLOG_VERBOSE, "Timeout in receiving response (cmd=%d), retrying...", command);
    if (int rc = httpfetchreply(c, &status, FETCHDEFAULT)) {
      k.sendfill = 0;
      return rc;
    }
  } else if (status != 200) {
    std::snprintf(c->errortext, sizeof c->errortext, "Unexpected response code (%ld)", status);
  }
  if (expected >= 0 && expected != k.numreplies) {
    clientlog(c->env, CLOG_ERROR, "Unrecognized response (%ld) for routine %d, expecting %d args but got %d", status,
              command, expected, k.numreplies);
    return failwith(c, TVK_ERROR_NETWORK, "Unrecognized response (%ld)", status);
  }
  return 0;
}

int remotecallstatus(ClientRec *c, int command, const char *label, const CallArgs *args) {
  if (bufferingon(c) && command >= 0) {
    int queued = 0;
    int rc = defercall(&c->codec, TRANSPORT_HTTP, command, args, &queued);
    if (queued || rc) return rc;
  }
  if (int rc = remotecall(c, command, label, 1, args)) return rc;
  FrameCodec &k = c->codec;
  if (k.replytype[0] != ARG_INT || k.replycount[0] != 1 || !k.replydata[0])
    return failwith(c, TVK_ERROR_NETWORK, "Unrecognized response to routine %d: no status", k.command);
  int32_t status;
  std::memcpy(&status, k.replydata[0], sizeof status);
  return status;
}

int remotesendoneway(ClientRec *c, int transport, int command, const char *label, const CallArgs *args) {
  FrameCodec &k = c->codec;
  if (bufferingon(c) && command >= 0) {
    int queued = 0;
    int rc = defercall(&k, transport, command, args, &queued);
    if (queued || rc) return rc;
  }
  if (int rc = flushfirst(c, transport)) return rc;
  if (command == -1) command = k.command;
  else k.command = command;
  if (transport == TRANSPORT_HTTP) return putoneway(c, command, label, args);
  if (int rc = sendmessage(&k, command, args)) {
    k.sendfill = 0;
    return rc;
  }
  // Socket failures show when the next reply is read.
  flushsendbuffer(&k);
  return 0;
}

int remoterecvreplies(ClientRec *c, int transport, int expected, int fetchlimit) {
  FrameCodec &k = c->codec;
  if (int rc = flushfirst(c, transport)) return rc;
  for (;;) {
    if (!callqueueempty(k.received)) {
      if (int rc = nextqueuedreply(k.received, &k)) return rc;
      if (expected >= 0 && k.numreplies != expected) return argsmismatch(c, 200, expected);
      return 0;
    }
    long status = 0;
    int rc = transport == TRANSPORT_HTTP ? fetchwithretry(c, expected, fetchlimit, &status) : recvtcp(c, expected);
    if (rc) return rc;
    if (transport == TRANSPORT_HTTP && (k.command == BATCHCOMMAND || expected >= 0))
      if ((rc = checkreceived(c, status, expected))) return rc;
    if (k.command != BATCHCOMMAND) return 0;
    if (!k.received && (rc = newcallqueue(c->env, &k.received))) return rc;
    if ((rc = unpackreplybatch(&k, k.received))) return rc;
  }
}

int httpfetchreply(ClientRec *c, long *status, int fetchlimit) {
  FrameCodec &k = c->codec;
  int64_t limit = emptylimit(c->env, fetchlimit);
  bool poll = limit < 0;
  CURL *h = c->mainhandle;
  curl_easy_reset(h);
  clearreplies(&k);
  k.numreplies = -1;
  k.command = -1;
  int got = 0;
  if (k.reply.bytes && k.reply.pos < k.reply.length) {
    *status = 202;
    return parsereplyframe(&k, &got);
  }
  char url[WORKERURLMAX + 2];
  if (int rc = workerurl(c, "all=true", nullptr, url, c->errortext)) return failtext(c, rc);
  curl_slist *headers = nullptr;
  if (int rc = requestheaders(c, &headers)) return rc;
  seturl(h, url);
  ReplySink sink{c, h, "GET", url, 0};
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collectreply);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, FETCHCONNECT);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, FETCHTRANSFER);
  double start = getwalltime(), lastlog = start;
  int64_t empties = 0;
  int rc = 0;
  bool done = false;
  while (!done) {
    sink.error = 0;
    CURLcode res = performlogged(c->env, h, "GET", url, 0, c->curlerror);
    *status = responsestatus(h);
    if (res == CURLE_WRITE_ERROR && sink.error) {
      rc = failtext(c, sink.error);
      break;
    }
    if (res != CURLE_OK) {
      double now = getwalltime();
      if (now < c->lastreply) c->lastreply = now;
      if (now - c->lastreply > c->servertimeout) {
        clientlog(c->env, CLOG_ERROR, "Retry timeout reached");
        networkerrortext(c->errortext, res, nullptr, "GET", url, c->curlerror);
        rc = failtext(c, TVK_ERROR_NETWORK);
        break;
      }
      if (now - start > NETLOGEVERY && now - lastlog > NETLOGEVERY) {
        logprintf(c->env, "Network connection timed out (code %d) - retrying...\n", static_cast<int>(res));
        lastlog = now;
      }
      if (poll) {
        nothingreceived(&k, status);
        break;
      }
      sleepusec(RETRYSLEEP * 1e6);
      continue;
    }
    c->lastreply = NOFAILURE;
    bool ok = *status >= 200 && *status <= 299;
    if (*status == 204) {
      if (poll) {
        nothingreceived(&k, status);
        break;
      }
      if (++empties < limit) continue;
    }
    if (!ok) {
      rc = statusfailure(c, "", *status, "GET", url);
      break;
    }
    done = true;
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  freeheaders(&headers);
  if (rc || !done) return rc;
  return parsereplyframe(&k, &got);
}

namespace {

// Decodes a streamed file: 20-byte big-endian headers, each followed by
// its data, blocks split anywhere across callbacks.
struct StreamSink {
  ClientRec *client;
  CURL *handle;
  const char *url;
  GFile *file;
  unsigned char header[FRAMEHEADER];
  size_t headerfill;
  int32_t code;
  int64_t count;
  unsigned char *data;
  uint64_t datalen, datafill;
  int error;
};

uint64_t getbe(const unsigned char *p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

int writeblock(StreamSink *s) {
  ClientRec *c = s->client;
  void *data = s->data;
  uint64_t size = s->datalen;
  int32_t type = s->code;
  if (type >= ARGCOMPRESSED) {
    if (s->count < 0) return failwith(c, TVK_ERROR_NETWORK, "Malformed stream block");
    if (int rc = inflatearg(&c->codec, &type, static_cast<uint64_t>(s->count), &size, &data, 1)) return rc;
    s->data = static_cast<unsigned char *>(data);
  }
  size_t n = strnlen(static_cast<const char *>(data), size);
  if (n > 0 && gfileprintf(s->file, "%.*s", static_cast<int>(n), static_cast<const char *>(data)) < 0)
    return failwith(c, TVK_ERROR_FILE_WRITE, "Unable to write to file");
  return 0;
}

int streambytes(StreamSink *s, const unsigned char *p, size_t n) {
  while (n > 0) {
    if (s->headerfill < FRAMEHEADER) {
      size_t take = FRAMEHEADER - s->headerfill < n ? FRAMEHEADER - s->headerfill : n;
      std::memcpy(s->header + s->headerfill, p, take);
      s->headerfill += take;
      p += take;
      n -= take;
      if (s->headerfill < FRAMEHEADER) return 0;
      uint64_t length = getbe(s->header, 8);
      s->code = static_cast<int32_t>(getbe(s->header + 8, 4));
      s->count = static_cast<int64_t>(getbe(s->header + 12, 8) - static_cast<uint64_t>(COUNTBIAS));
      if (length < 12 || length - 12 > STREAMBLOCKMAX)
        return failwith(s->client, TVK_ERROR_NETWORK, "Malformed stream block");
      s->datalen = length - 12;
      s->datafill = 0;
      envfree(s->client->env, s->data);
      s->data = nullptr;
      if (s->datalen > 0) {
        s->data = static_cast<unsigned char *>(envmalloc(s->client->env, s->datalen));
        if (!s->data) return failwith(s->client, TVK_ERROR_OUT_OF_MEMORY, "Out of memory");
      }
    }
    size_t take = s->datalen - s->datafill < n ? static_cast<size_t>(s->datalen - s->datafill) : n;
    if (take) std::memcpy(s->data + s->datafill, p, take);
    s->datafill += take;
    p += take;
    n -= take;
    if (s->datafill == s->datalen) {
      if (s->datalen > 0)
        if (int rc = writeblock(s)) return rc;
      s->headerfill = 0;
    }
  }
  return 0;
}

size_t streamreplytofile(char *data, size_t size, size_t count, void *userdata) {
  auto *s = static_cast<StreamSink *>(userdata);
  size_t n = size * count;
  long status = responsestatus(s->handle);
  if (status < 200 || status > 299) {
    ReplySink r{s->client, s->handle, "GET", s->url, 0};
    refusebody(&r, status, data, n);
    s->error = r.error;
    return 0;
  }
  s->error = streambytes(s, reinterpret_cast<const unsigned char *>(data), n);
  return s->error ? 0 : n;
}

}  // namespace

int streamjoboutput(ClientRec *c, const char *path) {
  GFile *file = gfileopen(c->env, nullptr, path);
  if (!file) {
    std::snprintf(c->errortext, sizeof c->errortext, "Unable to open file %s", path);
    seterror(c->env, TVK_ERROR_FILE_WRITE, 0, "%s", c->errortext);
    return TVK_ERROR_FILE_WRITE;
  }
  char url[WORKERURLMAX + 2];
  curl_slist *headers = nullptr;
  int rc = workerurl(c, "stream=true", nullptr, url, c->errortext);
  if (rc) rc = failtext(c, rc);
  char err[HTTP_ERRTEXT];
  if (!rc) rc = addheader(&headers, "Content-Type", "application/octet-stream", err);
  if (!rc) rc = addheader(&headers, "Accept", "application/octet-stream", err);
  if (!rc) rc = addworkerheaders(c, &headers);
  if (rc == TVK_ERROR_OUT_OF_MEMORY) rc = failwith(c, rc, "Out of memory");
  else if (rc == TVK_ERROR_INVALID_ARGUMENT) rc = failtext(c, rc);
  if (!rc) {
    CURL *h = c->mainhandle;
    curl_easy_reset(h);
    seturl(h, url);
    StreamSink sink{};
    sink.client = c;
    sink.handle = h;
    sink.url = url;
    sink.file = file;
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, streamreplytofile);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    CURLcode res = performlogged(c->env, h, "GET", url, 0, c->curlerror);
    long status = responsestatus(h);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
    envfree(c->env, sink.data);
    if (res == CURLE_WRITE_ERROR && sink.error) {
      rc = sink.error;
      seterror(c->env, rc, 1, "%s", c->errortext);
    } else if (res != CURLE_OK) {
      networkerrortext(c->errortext, res, nullptr, "GET", url, c->curlerror);
      rc = failtext(c, TVK_ERROR_NETWORK);
    } else if (status < 200 || status > 299) {
      rc = statusfailure(c, "", status, "GET", url);
    } else if (sink.headerfill != 0 || sink.datafill != sink.datalen) {
      rc = failwith(c, TVK_ERROR_NETWORK, "Truncated stream from %s", url);
    }
  }
  freeheaders(&headers);
  int closerc = gfileclose(c->env, file);
  if (!rc && closerc) rc = failwith(c, TVK_ERROR_FILE_WRITE, "Unable to write to file %s", path);
  return rc;
}

}  // namespace tvk
