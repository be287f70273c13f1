#include "remote/http.h"

#include <pthread.h>
#include <strings.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/env.h"
#include "env/log.h"
#include "remote/json.h"
#include "runtime/malloc.h"
#include "runtime/osutil.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Process-wide libcurl state, guarded by curlmutex. The client-log level is
// read by every log line on any thread, so it is atomic.
pthread_mutex_t curlmutex = PTHREAD_MUTEX_INITIALIZER;
int curl_init = 0;
char certificate_path[513] = "";
std::atomic<int> clientLog{0};

const char *const path_list[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/pki/tls/cacert.pem",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/certs/ca-bundle.crt",
    "/var/lib/ca-certificates/ca-bundle.pem",
    "/usr/share/ssl/certs/ca-bundle.crt",
};

// Header names whose values never appear in a verbose trace.
const char *const secret_headers[] = {"X-TORVEK-CSPASSWORD", "X-TORVEK-SECRET-KEY", "X-TORVEK-JWT"};

// An environment flag: "1" or "true", letters in any case.
bool envflag(const char *name) {
  const char *v = std::getenv(name);
  return v && (std::strcmp(v, "1") == 0 || strcasecmp(v, "true") == 0);
}

void findcertificates() {
  certificate_path[0] = '\0';
  for (const char *path : path_list) {
    FILE *f = std::fopen(path, "r");
    if (!f) continue;
    std::fclose(f);
    std::snprintf(certificate_path, sizeof certificate_path, "%s", path);
    return;
  }
}

void readclientlog() {
  int level = 0;
  if (envflag("TVK_PERFVERBOSE")) level = CLOG_INFO;
  if (const char *v = std::getenv("TVK_CLIENT_LOG")) level = std::atoi(v);
  clientLog.store(level);
}

bool ishttps(const char *url) { return url && strncasecmp(url, "https://", 8) == 0; }

// Writes a header block to stderr with the values of credential headers
// replaced by asterisks.
void tracemasked(const char *prefix, const char *data, size_t size) {
  size_t pos = 0;
  while (pos < size) {
    const char *line = data + pos;
    const char *nl = static_cast<const char *>(std::memchr(line, '\n', size - pos));
    size_t len = nl ? static_cast<size_t>(nl - line) + 1 : size - pos;
    size_t keep = len;
    for (const char *name : secret_headers) {
      size_t n = std::strlen(name);
      if (len > n && strncasecmp(line, name, n) == 0 && line[n] == ':') keep = n + 1;
    }
    std::fprintf(stderr, "%s%.*s%s", prefix, static_cast<int>(keep), line, keep < len ? " ****\n" : "");
    pos += len;
  }
}

int curltrace(CURL *, curl_infotype type, char *data, size_t size, void *) {
  switch (type) {
    case CURLINFO_TEXT: std::fprintf(stderr, "* %.*s", static_cast<int>(size), data); break;
    case CURLINFO_HEADER_IN: tracemasked("< ", data, size); break;
    case CURLINFO_HEADER_OUT: tracemasked("> ", data, size); break;
    default: break;
  }
  return 0;
}

struct CaptureSink {
  Env *env;
  char *buf;
  size_t length;
};

}  // namespace

const char *curlcertpath() { return certificate_path; }
int clientloglevel() { return clientLog.load(); }

void curlsetup(Env *env) {
  pthread_mutex_lock(&curlmutex);
  if (curl_init == 0) {
    findcertificates();
    curl_global_init(CURL_GLOBAL_ALL);
    readclientlog();
    clientlog(env, CLOG_INFO, "Using %s", curl_version());
    clientlog(env, CLOG_INFO, "Default certificate path is %s", certificate_path);
    const char *p = getproxy(1);
    if (p) clientlog(env, CLOG_INFO, "HTTPS proxy is %s", p);
    else clientlog(env, CLOG_INFO, "No HTTPS proxy");
    p = getproxy(0);
    if (p) clientlog(env, CLOG_INFO, "HTTP proxy is %s", p);
    else clientlog(env, CLOG_INFO, "No HTTP proxy");
    if (envflag("TVK_NO_REVOKE")) clientlog(env, CLOG_INFO, "Certificate revocation will be disabled");
  }
  curl_init++;
  pthread_mutex_unlock(&curlmutex);
}

void curlrelease() {
  pthread_mutex_lock(&curlmutex);
  if (curl_init > 0 && --curl_init == 0) curl_global_cleanup();
  pthread_mutex_unlock(&curlmutex);
}

int initcurl(ClientRec *client) {
  curlsetup(client->env);
  client->curlready = 1;
  client->mainhandle = curl_easy_init();
  client->keepalivehandle = curl_easy_init();
  if (!client->mainhandle || !client->keepalivehandle) {
    freecurl(client);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

void freecurl(ClientRec *client) {
  if (client->mainhandle) curl_easy_cleanup(client->mainhandle);
  if (client->keepalivehandle) curl_easy_cleanup(client->keepalivehandle);
  client->mainhandle = nullptr;
  client->keepalivehandle = nullptr;
  ReplyBody &b = client->codec.reply;
  envfree(client->env, b.bytes);
  b.bytes = nullptr;
  b.capacity = b.length = b.pos = 0;
  if (client->curlready) curlrelease();
  client->curlready = 0;
}

const char *getproxy(int https) {
  if (https) {
    for (const char *name : {"HTTPS_PROXY", "https_proxy"})
      if (const char *v = std::getenv(name)) return v;
  }
  // A CGI request sets HTTP_PROXY from its own "Proxy:" header, so the
  // variable cannot be trusted while REQUEST_METHOD is set.
  if (!std::getenv("REQUEST_METHOD"))
    if (const char *v = std::getenv("HTTP_PROXY")) return v;
  return std::getenv("http_proxy");
}

int setproxy(CURL *handle, const char *url) {
  const char *proxy = getproxy(ishttps(url));
  long sslopts;
  if (proxy) {
    curl_easy_setopt(handle, CURLOPT_PROXY, proxy);
    sslopts = CURLSSLOPT_NO_REVOKE;
  } else {
    // An empty proxy keeps libcurl from choosing one of its own.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    sslopts = envflag("TVK_NO_REVOKE") ? CURLSSLOPT_NO_REVOKE : CURLSSLOPT_REVOKE_BEST_EFFORT;
  }
  curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, sslopts);
  return 0;
}

int seturl(CURL *handle, const char *url) {
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  const char *cafile = std::getenv("TVK_CAFILE");
  if (cafile) curl_easy_setopt(handle, CURLOPT_CAINFO, cafile);
  else if (certificate_path[0]) curl_easy_setopt(handle, CURLOPT_CAINFO, certificate_path);
  if (envflag("TVK_CURLVERBOSE")) {
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, curltrace);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);
  }
  setproxy(handle, url);
  curl_easy_setopt(handle, CURLOPT_URL, url);
  return 0;
}

const char *setjsonmethod(CURL *handle, const char *postbody, int del) {
  const char *method = "GET";
  if (postbody) {
    method = "POST";
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, postbody);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(std::strlen(postbody)));
  } else if (del) {
    method = "DELETE";
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
  } else {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 20L);
  return method;
}

int addheader(curl_slist **list, const char *name, const char *value, char *errbuf) {
  if (!value || !value[0]) return 0;
  if (std::strpbrk(name, "\r\n") || std::strpbrk(value, "\r\n")) {
    std::snprintf(errbuf, HTTP_ERRTEXT, "Header %.100s holds a line break", name);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  char line[HEADER_LINE_MAX + 1];
  int len = std::snprintf(line, sizeof line, "%s: %s", name, value);
  if (len > HEADER_LINE_MAX) {
    std::snprintf(errbuf, HTTP_ERRTEXT, "Header too long (%d)", len);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  curl_slist *grown = curl_slist_append(*list, line);
  if (!grown) return TVK_ERROR_OUT_OF_MEMORY;
  *list = grown;
  return 0;
}

int addstdheaders(curl_slist **list, int jsonbody, int jsonaccept) {
  char version[32], agent[128];
  std::snprintf(version, sizeof version, "%d.%d.%d", TVK_VERSION_MAJOR, TVK_VERSION_MINOR, TVK_VERSION_TECHNICAL);
  std::snprintf(agent, sizeof agent, "Torvek/%s (%s)", version, platformname());
  char errbuf[HTTP_ERRTEXT];
  int rc = addheader(list, "Content-Type", jsonbody ? "application/json" : "application/octet-stream", errbuf);
  if (!rc) rc = addheader(list, "Accept", jsonaccept ? "application/json" : "application/octet-stream", errbuf);
  if (!rc) rc = addheader(list, "X-TORVEK-CLIENT-VERSION", version, errbuf);
  if (!rc) rc = addheader(list, "User-Agent", agent, errbuf);
  return rc;
}

int addauthheaders(ClientRec *client, curl_slist **list) {
  char *err = client->curlerror;
  int rc = 0;
  if (client->accessid[0]) {
    rc = addheader(list, "X-TORVEK-ACCESS-ID", client->accessid, err);
    if (!rc) rc = addheader(list, "X-TORVEK-SECRET-KEY", client->secret, err);
  } else if (client->authtoken[0]) {
    rc = addheader(list, "X-TORVEK-JWT", client->authtoken, err);
  } else if (client->password[0]) {
    rc = addheader(list, "X-TORVEK-CSPASSWORD", client->password, err);
  }
  if (!rc) rc = addheader(list, "X-TORVEK-CSSESSIONID", client->sessionid, err);
  return rc;
}

CURLcode performlogged(Env *env, CURL *handle, const char *method, const char *url, int quiet, char *errbuf) {
  double start = getwalltime();
  if (!quiet) clientlog(env, CLOG_VERBOSE, "%s %s -->", method, url);
  char local[CURL_ERROR_SIZE];
  local[0] = '\0';
  if (errbuf) curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, local);
  CURLcode res = curl_easy_perform(handle);
  if (errbuf) {
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    if (res != CURLE_OK) {
      size_t n = std::strlen(local);
      if (n && local[n - 1] == '\n') local[n - 1] = '\0';
      std::snprintf(errbuf, HTTP_ERRTEXT, "%s", local[0] ? local : curl_easy_strerror(res));
      if (!quiet) clientlog(env, CLOG_ERROR, "CURL error %d: %s", res, errbuf);
    }
  }
  if (quiet) return res;
  double ms = (getwalltime() - start) * 1000.0;
  long status = 0, port = 0;
  curl_off_t up = 0, down = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &up);
  curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &down);
  curl_easy_getinfo(handle, CURLINFO_LOCAL_PORT, &port);
  int level = CLOG_INFO;
  if (res != CURLE_OK) {
    clientlog(env, CLOG_ERROR, "CURL file transfer returned res=%d", res);
    level = CLOG_ERROR;
  } else if (status > 399) {
    clientlog(env, CLOG_ERROR, "HTTP status code=%ld", status);
    level = CLOG_ERROR;
  }
  clientlog(env, level, "%s %s %ld %d %.2fms %ld %ld %ld", method, url, status, res, ms, static_cast<long>(up),
            static_cast<long>(down), port);
  if (res == CURLE_OK && env && env->client) {
    TrafficStats &t = env->client->traffic;
    double seconds = ms / 1000.0, bytes = static_cast<double>(up + down);
    if (up > down) {
      t.sendseconds += seconds;
      t.sendbytes += bytes;
      t.sendcount += 1.0;
    } else {
      t.recvseconds += seconds;
      t.recvbytes += bytes;
      t.recvcount += 1.0;
    }
  }
  return res;
}

size_t collectbody(char *data, size_t size, size_t count, void *sink) {
  size_t n = size * count;
  auto *s = static_cast<CaptureSink *>(sink);
  if (!s) return n;  // a handle whose capture has ended drops what arrives
  if (s->length + n + 1 > CAPTURE_MAX) {
    clientlog(s->env, CLOG_ERROR, "Message too long");
    return 0;
  }
  std::memcpy(s->buf + s->length, data, n);
  s->length += n;
  s->buf[s->length] = '\0';
  return n;
}

CURLcode performcapture(Env *env, CURL *handle, const char *method, const char *url, char *body, char *header,
                        int quiet, char *errbuf) {
  CaptureSink bodysink{env, body, 0}, headersink{env, header, 0};
  if (body) body[0] = '\0';
  if (header) header[0] = '\0';
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collectbody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, body ? &bodysink : nullptr);
  if (header) {
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collectbody);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &headersink);
  }
  CURLcode res = performlogged(env, handle, method, url, quiet, errbuf);
  // The sinks live on this stack frame; later transfers must not reach them.
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
  if (header) {
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, nullptr);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, nullptr);
  }
  return res;
}

namespace {

// The string "message" of a JSON body: 1 found, 0 a JSON text without
// one, -1 a body that is not JSON.
int jsonmessage(const char *body, char *out) {
  out[0] = '\0';
  int rc = getjsonstring(body ? body : "", "message", out, HTTP_ERRTEXT);
  if (rc == TVK_ERROR_DATA_NOT_AVAILABLE) return -1;
  return rc == 0 && out[0] ? 1 : 0;
}

}  // namespace

int httpstatuserror(const char *body, long status, const char *method, const char *url, char *errbuf) {
  std::snprintf(errbuf, HTTP_ERRTEXT, "Unexpected response (status %ld, command %s %s)", status, method, url);
  if (status >= 400 && body && body[0]) {
    char msg[HTTP_ERRTEXT];
    int found = jsonmessage(body, msg);
    if (found > 0) std::snprintf(errbuf, HTTP_ERRTEXT, "%s", msg);
    else if (found < 0)
      std::snprintf(errbuf, HTTP_ERRTEXT, "Unrecognized response (status %ld, %s %s, '%.50s')", status, method, url,
                    body);
  }
  if (status == 0 || (status >= 502 && status <= 504)) return TVK_ERROR_NETWORK;
  if (status == 401 || status == 403) return TVK_ERROR_ENV_NOT_STARTED;
  return TVK_ERROR_CSWORKER;
}

void replyerrortext(const char *body, long status, char *errbuf) {
  char msg[HTTP_ERRTEXT];
  int found = jsonmessage(body, msg);
  errbuf[0] = '\0';
  if (found > 0) std::snprintf(errbuf, HTTP_ERRTEXT, "%s", msg);
  else if (found < 0 && status != 0) std::snprintf(errbuf, HTTP_ERRTEXT, "Unrecognized response body '%.100s'", body);
  else if (found < 0) std::snprintf(errbuf, HTTP_ERRTEXT, "Unexpected response code (%d)", 0);
  if (!errbuf[0]) std::snprintf(errbuf, HTTP_ERRTEXT, "Unexpected response code (%ld)", status);
}

void networkerrortext(char *errbuf, int code, const char *node, const char *method, const char *url,
                      const char *curltext) {
  char nodepart[300] = "";
  if (node) std::snprintf(nodepart, sizeof nodepart, " node %.250s,", node);
  if (curltext)
    std::snprintf(errbuf, HTTP_ERRTEXT, "%s (code %d,%s command %s %s)", curltext, code, nodepart, method, url);
  else
    std::snprintf(errbuf, HTTP_ERRTEXT, "Network error (code %d,%s command %s %s)", code, nodepart, method, url);
}

void nodeerrortext(char *errbuf, int code, const char *node, const char *method, const char *url) {
  const char *text = curl_easy_strerror(static_cast<CURLcode>(code));
  if (text && text[0])
    std::snprintf(errbuf, HTTP_ERRTEXT, "%s (code %d, node %s, command %s %s)", text, code, node, method, url);
  else
    std::snprintf(errbuf, HTTP_ERRTEXT, "Network error (code %d, node %s, command %s %s)", code, node, method, url);
}

void clientlog(Env *env, int level, const char *fmt, ...) {
  bool wanted = clientLog.load() >= level || (env && env->CSClientLog >= level);
  if (!wanted) return;
  char msg[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  int len = static_cast<int>(std::strlen(msg));
  if (len && msg[len - 1] == '\n') len--;
  const char *word = level <= CLOG_ERROR ? "error" : level == CLOG_INFO ? "info " : "verb ";
  if (env) {
    logprintf(env, "[client] %.5s : %.*s\n", word, len, msg);
  } else {
    std::printf(">> [client] %.5s : %.*s\n", word, len, msg);
    std::fflush(stdout);
  }
}

int appendf(char *buf, size_t capacity, char *errbuf, const char *message, const char *fmt, ...) {
  size_t have = std::strlen(buf);
  va_list ap;
  va_start(ap, fmt);
  int added = have < capacity ? std::vsnprintf(buf + have, capacity - have, fmt, ap) : -1;
  va_end(ap);
  if (added >= 0 && have + static_cast<size_t>(added) < capacity) return 0;
  if (have < capacity) buf[have] = '\0';
  if (added < 0) added = 0;
  if (errbuf) std::snprintf(errbuf, HTTP_ERRTEXT, "%s (%d)", message, static_cast<int>(have) + added);
  return TVK_ERROR_INVALID_ARGUMENT;
}

}  // namespace tvk
