#include "remote/rest.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/env.h"
#include "env/envstart.h"
#include "env/errors.h"
#include "remote/client.h"
#include "remote/http.h"
#include "remote/json.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int CURL_TIMEOUT = 28;  // libcurl's "operation timed out"

bool hasscheme(const char *url) {
  return strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0;
}

bool hascontrol(const char *text) {
  for (; *text; ++text)
    if (static_cast<unsigned char>(*text) < 0x20 || *text == 0x7f) return true;
  return false;
}

bool empty(const char *s) { return !s || !s[0]; }

// Body and header buffers of one request, freed on every return path.
struct Capture {
  Env *env;
  char *body = nullptr;
  char *header = nullptr;
  explicit Capture(Env *e) : env(e) {}
  ~Capture() {
    envfree(env, body);
    envfree(env, header);
  }
  int make(bool withheader) {
    body = static_cast<char *>(envmalloc(env, CAPTURE_MAX));
    if (withheader) header = static_cast<char *>(envmalloc(env, CAPTURE_MAX));
    if (!body || (withheader && !header)) return TVK_ERROR_OUT_OF_MEMORY;
    body[0] = '\0';
    if (header) header[0] = '\0';
    return 0;
  }
};

struct HeaderList {
  curl_slist *list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
};

// Headers of a request: the JSON and standard headers, the target server
// when a router or manager forwards it, then the credentials.
int restheaders(HeaderList *h, const char *server, bool forwarded, const char *password, const char *authtoken,
                const char *accessid, const char *secret, const char *generator, const char *sessionid,
                char *errbuf) {
  int rc = addstdheaders(&h->list, 1, 1);
  if (rc) return rc;
  if (forwarded && (rc = addheader(&h->list, "X-TORVEK-SERVER", server, errbuf))) return rc;
  if (!empty(accessid)) {
    if ((rc = addheader(&h->list, "X-TORVEK-ACCESS-ID", accessid, errbuf))) return rc;
    if ((rc = addheader(&h->list, "X-TORVEK-SECRET-KEY", secret, errbuf))) return rc;
    if (!empty(generator) && (rc = addheader(&h->list, "X-TORVEK-GENERATOR", generator, errbuf))) return rc;
  } else if (!empty(authtoken)) {
    if ((rc = addheader(&h->list, "X-TORVEK-JWT", authtoken, errbuf))) return rc;
  } else if ((rc = addheader(&h->list, "X-TORVEK-CSPASSWORD", password, errbuf))) {
    return rc;
  }
  return addheader(&h->list, "X-TORVEK-CSSESSIONID", sessionid, errbuf);
}

// A request with the credentials and session of the client.
int clientrequest(ClientRec *c, const char *server, const char *path, const char *postbody, int del, CURL *handle,
                  int tries, char *body, char *header, long *status, char *errbuf, int quiet) {
  return restrequest(c->env, server, c->routerurl, c->managerurl, c->password, c->authtoken, c->accessid,
                     c->secret, nullptr, c->sessionid, path, postbody, del, handle, tries, body, header, status,
                     errbuf, quiet);
}

// Reads a string of a reply into a CLIENT_TEXT buffer; an overlong value
// is an error of the server (10030).
int replystring(const char *body, const char *key, char *out, char *errbuf) {
  int rc = jsongetstr(body, key, out);
  if (rc == TVK_ERROR_CSWORKER) std::snprintf(errbuf, HTTP_ERRTEXT, "Value of \"%s\" in reply too long", key);
  return rc;
}

// "%s/%s" with the job id of the client, checked for length.
int jobpath(char *path, const char *fmt, const char *jobid, char *errbuf) {
  path[0] = '\0';
  return appendf(path, REST_URL_MAX + 1, errbuf, "URL too long", fmt, jobid);
}

}  // namespace

int appendjsonstr(char *buf, size_t capacity, char *errbuf, const char *message, const char *text) {
  char piece[8];
  for (const char *p = text; *p; ++p) {
    auto u = static_cast<unsigned char>(*p);
    const char *add = piece;
    switch (u) {
      case '"': add = "\\\""; break;
      case '\\': add = "\\\\"; break;
      case '\b': add = "\\b"; break;
      case '\f': add = "\\f"; break;
      case '\n': add = "\\n"; break;
      case '\r': add = "\\r"; break;
      case '\t': add = "\\t"; break;
      default:
        if (u < 0x20) std::snprintf(piece, sizeof piece, "\\u%04x", u);
        else {
          piece[0] = static_cast<char>(u);
          piece[1] = '\0';
        }
    }
    int rc = appendf(buf, capacity, errbuf, message, "%s", add);
    if (rc) {
      // The length in the message counts the whole text as if it fitted.
      if (errbuf)
        std::snprintf(errbuf, HTTP_ERRTEXT, "%s (%d)", message,
                      static_cast<int>(std::strlen(buf) + std::strlen(add) + std::strlen(p + 1)));
      return rc;
    }
  }
  return 0;
}

int findheader(const char *block, const char *name, char *out) {
  out[0] = '\0';
  if (!block) return 0;
  size_t n = std::strlen(name);
  for (const char *p = block; *p; ++p) {
    if (strncasecmp(p, name, n) != 0) continue;
    const char *v = p + n;
    size_t full = std::strcspn(v, "\r\n"), len = full;
    if (len > static_cast<size_t>(CLIENT_TEXT - 1)) len = CLIENT_TEXT - 1;
    std::memcpy(out, v, len);
    out[len] = '\0';
    return static_cast<int>(full);
  }
  return 0;
}

int restrequest(Env *env, const char *server, const char *routerurl, const char *managerurl, const char *password,
                const char *authtoken, const char *accessid, const char *secret, const char *generator,
                const char *sessionid, const char *path, const char *postbody, int del, CURL *handle, int tries,
                char *body, char *header, long *status, char *errbuf, int quiet) {
  if (body) body[0] = '\0';
  *status = 0;
  curl_easy_reset(handle);
  const char *target = !empty(managerurl) ? managerurl : !empty(routerurl) ? routerurl : server;
  bool forwarded = target != server;
  char url[REST_URL_MAX + 2] = "";
  int rc = appendf(url, sizeof url - 1, errbuf, "Command URL too long", "%s%s%s", hasscheme(target) ? "" : "http://",
                   target, path);
  if (rc) return rc;
  // A line break in the URL would let a server or job name add request lines.
  if (hascontrol(url)) {
    std::snprintf(errbuf, HTTP_ERRTEXT, "Command URL holds a control character");
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  HeaderList h;
  rc = restheaders(&h, server, forwarded, password, authtoken, accessid, secret, generator, sessionid, errbuf);
  if (rc) return rc;
  seturl(handle, url);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, h.list);
  const char *method = setjsonmethod(handle, postbody, del);
  if (tries < 1) tries = 1;
  char curltext[HTTP_ERRTEXT];
  CURLcode res = CURLE_OK;
  for (int t = 0; t < tries; ++t) {
    curltext[0] = '\0';
    res = performcapture(env, handle, method, url, body, header, quiet, curltext);
    if (res != CURL_TIMEOUT) break;
  }
  // The handle outlives this call's header list, body and method: later
  // transfers on it must not meet them.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
  if (res != CURLE_OK) {
    networkerrortext(errbuf, res, forwarded ? server : nullptr, method, url, curltext[0] ? curltext : nullptr);
    return TVK_ERROR_NETWORK;
  }
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, status);
  if (*status < 200 || *status > 299) return httpstatuserror(body, *status, method, url, errbuf);
  return 0;
}

int managerlogin(ClientRec *c) {
  char *errbuf = c->curlerror;
  char login[REST_BODY_MAX] = "";
  const char *msg = "Manager login data too long";
  int rc = appendf(login, sizeof login, errbuf, msg, "{\"username\": \"");
  if (!rc) rc = appendjsonstr(login, sizeof login, errbuf, msg, c->username);
  if (!rc) rc = appendf(login, sizeof login, errbuf, msg, "\", \"password\": \"");
  if (!rc) rc = appendjsonstr(login, sizeof login, errbuf, msg, c->password);
  if (!rc) rc = appendf(login, sizeof login, errbuf, msg, "\"}");
  if (rc) return rc;
  char url[REST_URL_MAX + 2] = "";
  rc = appendf(url, sizeof url - 1, errbuf, "Manager login URL too long", "%s%s/api/v1/auth/login",
               hasscheme(c->managerurl) ? "" : "http://", c->managerurl);
  if (rc) return rc;
  if (hascontrol(url)) {
    std::snprintf(errbuf, HTTP_ERRTEXT, "Manager login URL holds a control character");
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  Capture cap(c->env);
  if ((rc = cap.make(true))) return rc;
  HeaderList h;
  if ((rc = addstdheaders(&h.list, 1, 1))) return rc;
  CURL *handle = c->mainhandle;
  curl_easy_reset(handle);
  seturl(handle, url);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, h.list);
  curl_easy_setopt(handle, CURLOPT_POST, 1L);
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, login);
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(std::strlen(login)));
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 20L);
  char curltext[HTTP_ERRTEXT] = "";
  CURLcode res = performcapture(c->env, handle, "POST", url, cap.body, cap.header, 0, curltext);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
  // The body holds the password: nothing may point at it after this call.
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
  if (res != CURLE_OK) {
    networkerrortext(errbuf, res, nullptr, "POST", url, curltext[0] ? curltext : nullptr);
    return TVK_ERROR_NETWORK;
  }
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return httpstatuserror(cap.body, status, "POST", url, errbuf);
  // A cut token would fail every later request with a misleading refusal.
  if (findheader(cap.header, "X-Torvek-Jwt: ", c->authtoken) > CLIENT_TEXT - 1) {
    c->authtoken[0] = '\0';
    std::snprintf(errbuf, HTTP_ERRTEXT, "Auth token in login reply too long");
    return TVK_ERROR_CSWORKER;
  }
  return 0;
}

namespace {

// The JSON body of a job request (submitclusterjob).
int jobspec(char *spec, char *errbuf, int priority, int keepalivetimeout, int idletimeout, const char *hostname,
            const char *username, const char *appname, const char *appsignature, int pid, const char *group,
            const char *build, int apikind, int threadlimit, int parent, bool workerqueue) {
  const size_t cap = REST_BODY_MAX;
  const char *msg = "Job request too long";
  spec[0] = '\0';
  int rc = appendf(spec, cap, errbuf, msg, "{\"capacity\": 0");
  if (!rc) rc = appendf(spec, cap, errbuf, msg, ", \"%s\": %d", "priority", priority);
  auto text = [&](const char *key, const char *value) {
    if (rc || empty(value)) return;
    rc = appendf(spec, cap, errbuf, msg, ", \"%s\": \"", key);
    if (!rc) rc = appendjsonstr(spec, cap, errbuf, msg, value);
    if (!rc) rc = appendf(spec, cap, errbuf, msg, "\"");
  };
  text("hostname", hostname);
  text("username", username);
  if (!rc) rc = appendf(spec, cap, errbuf, msg, ", \"%s\": %d", "pid", pid);
  text("appName", appname);
  text("appSignature", appsignature);
  text("group", group);
  text("build", build);
  if (!rc && keepalivetimeout != 60)
    rc = appendf(spec, cap, errbuf, msg, ", \"%s\": %d", "keepAliveTimeout", keepalivetimeout);
  if (!rc && idletimeout >= 0) rc = appendf(spec, cap, errbuf, msg, ", \"%s\": %d", "idleTimeout", idletimeout);
  if (apikind != -1) text("apitype", getapiname(apikind));
  if (!rc && parent) {
    const char *jobid = std::getenv("TVK_JOBID");
    if (jobid) {
      text("parentID", jobid);
    } else {
      rc = appendf(spec, cap, errbuf, msg, ", \"parentID\": \"");
      if (!rc) rc = appendjsonstr(spec, cap, errbuf, msg, empty(hostname) ? "" : hostname);
      if (!rc) rc = appendf(spec, cap, errbuf, msg, "-");
      if (!rc) rc = appendjsonstr(spec, cap, errbuf, msg, empty(username) ? "" : username);
      if (!rc) rc = appendf(spec, cap, errbuf, msg, "-%d\"", pid);
    }
    if (!rc && workerqueue) rc = appendf(spec, cap, errbuf, msg, ", \"%s\": %s", "workerQueue", "true");
  }
  if (!rc && threadlimit >= 1) rc = appendf(spec, cap, errbuf, msg, ", \"%s\": %d", "threadlimit", threadlimit);
  if (!rc) rc = appendf(spec, cap, errbuf, msg, "}");
  return rc;
}

}  // namespace

int submitclusterjob(int numservers, const char *const *servers, ClientRec *c, Env *logenv, int priority,
                     int keepalivetimeout, int idletimeout, const char *hostname, const char *username,
                     const char *appname, const char *appsignature, int pid, const char *group, const char *build,
                     int apikind, int threadlimit, int parent, int quiet, int *queueindex, char *workeraddr,
                     char *errbuf) {
  int index = -1;
  if (queueindex) *queueindex = -1;
  char *spec = static_cast<char *>(envmalloc(c->env, REST_BODY_MAX));
  if (!spec) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = jobspec(spec, errbuf, priority, keepalivetimeout, idletimeout, hostname, username, appname, appsignature,
                   pid, group, build, apikind, threadlimit, parent, queueindex != nullptr);
  Capture cap(c->env);
  if (!rc) rc = cap.make(true);
  if (rc) {
    envfree(c->env, spec);
    return rc;
  }
  clientlog(logenv, CLOG_INFO, "Job spec %s", spec);
  rc = TVK_ERROR_NETWORK;
  if (numservers < 1) std::snprintf(errbuf, HTTP_ERRTEXT, "No server to submit the job to");
  for (int s = 0; s < numservers; ++s) {
    long status = 0;
    rc = restrequest(c->env, servers[s], c->routerurl, c->managerurl, c->password, c->authtoken, c->accessid,
                     c->secret, nullptr, nullptr, "/api/v1/cluster/jobs", spec, 0, c->mainhandle, 1, cap.body,
                     cap.header, &status, errbuf, quiet);
    if (!rc && status != 200 && status != 201) {
      std::snprintf(errbuf, HTTP_ERRTEXT, "Unexpected response (status %ld, command POST /api/v1/cluster/jobs)",
                    status);
      rc = TVK_ERROR_CSWORKER;
    }
    if (rc) continue;
    rc = jsongetint(cap.body, "queueIndex", &index);
    if (!rc) rc = replystring(cap.body, "jobId", c->jobid, errbuf);
    if (!rc && findheader(cap.header, "X-Torvek-Cssessionid: ", c->sessionid) > CLIENT_TEXT - 1) {
      c->sessionid[0] = '\0';
      std::snprintf(errbuf, HTTP_ERRTEXT, "Session id in job reply too long");
      rc = TVK_ERROR_CSWORKER;
    }
    if (!rc && index == -1) rc = replystring(cap.body, "address", workeraddr, errbuf);
    break;
  }
  if (queueindex) *queueindex = index;
  envfree(c->env, spec);
  return rc;
}

int pollclusterqueue(int numservers, const char *const *servers, ClientRec *c, char *workeraddr, int *queueindex,
                     char *errbuf, int wait, int quiet) {
  *queueindex = -1;
  char path[REST_URL_MAX + 1];
  int rc = jobpath(path, "/api/v1/cluster/jobs/%s/queue", c->jobid, errbuf);
  if (!rc && wait > 0) rc = appendf(path, sizeof path, errbuf, "URL too long", "?timeout=%d", wait);
  if (rc) return rc;
  Capture cap(c->env);
  if ((rc = cap.make(false))) return rc;
  rc = TVK_ERROR_NETWORK;
  if (numservers < 1) std::snprintf(errbuf, HTTP_ERRTEXT, "No server to ask for the job queue");
  for (int s = 0; s < numservers; ++s) {
    long status = 0;
    rc = clientrequest(c, servers[s], path, nullptr, 0, c->mainhandle, 2, cap.body, nullptr, &status, errbuf, quiet);
    if (rc) continue;
    if (status == 200 || status == 201) return replystring(cap.body, "address", workeraddr, errbuf);
    if (status == 202) return jsongetint(cap.body, "queueIndex", queueindex);
    std::snprintf(errbuf, HTTP_ERRTEXT, "Unexpected response (status %ld, command GET %s)", status, path);
    rc = TVK_ERROR_CSWORKER;
  }
  return rc;
}

int postjobqueue(const char *server, ClientRec *c, char *errbuf, int quiet) {
  char path[REST_URL_MAX + 1];
  int rc = jobpath(path, "/api/v1/jobs/%s/queue", c->jobid, errbuf);
  if (rc) return rc;
  Capture cap(c->env);
  if ((rc = cap.make(false))) return rc;
  long status = 0;
  return clientrequest(c, server, path, "", 0, c->mainhandle, 1, cap.body, nullptr, &status, errbuf, quiet);
}

int endclusterjob(int numservers, const char *const *servers, ClientRec *c, char *errbuf) {
  char path[REST_URL_MAX + 1];
  int rc = jobpath(path, "/api/v1/cluster/jobs/%s/processing", c->jobid, errbuf);
  if (rc) return rc;
  Capture cap(c->env);
  if ((rc = cap.make(false))) return rc;
  rc = TVK_ERROR_NETWORK;
  if (numservers < 1) std::snprintf(errbuf, HTTP_ERRTEXT, "No server to end the job on");
  for (int s = 0; s < numservers; ++s) {
    long status = 0;
    rc = clientrequest(c, servers[s], path, nullptr, 1, c->mainhandle, 1, cap.body, nullptr, &status, errbuf, 0);
    if (!rc) break;
  }
  return rc;
}

int sendkeepalive(ClientRec *c) {
  char errbuf[HTTP_ERRTEXT];
  char path[REST_URL_MAX + 1];
  int rc = jobpath(path, "/api/v1/jobs/%s/keepalive", c->jobid, errbuf);
  if (rc) return rc;
  // The keep-alive thread must not share the body buffers of the main
  // handle; the reply is not read.
  long status = 0;
  return clientrequest(c, c->workerurl, path, "", 0, c->keepalivehandle, 1, nullptr, nullptr, &status, errbuf, 1);
}

int pingserver(ClientRec *c, const char *server, int count, double *seconds) {
  *seconds = 0.0;
  Capture cap(c->env);
  int rc = cap.make(false);
  if (rc) return rc;
  double start = getwalltime();
  for (int i = 0; i < count; ++i) {
    long status = 0;
    rc = clientrequest(c, server, "/api/v1/ping", nullptr, 0, c->mainhandle, 1, cap.body, nullptr, &status,
                       c->curlerror, 0);
    if (rc) {
      seterror(c->env, rc, 1, "%s", c->curlerror);
      return rc;
    }
  }
  if (count > 0) *seconds = (getwalltime() - start) / count;
  return 0;
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKpingserver(const char *server, const char *password) {
  TVKenv *h = nullptr;
  int rc = TVKloadenvadv(&h, nullptr, -1, TVK_VERSION_MAJOR, TVK_VERSION_MINOR, TVK_VERSION_TECHNICAL, server,
                         nullptr, password, nullptr, 0, -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (rc == TVK_ERROR_NETWORK) {
    std::fputs("\nUnable to communicate with Vazuvoz Arurid\n", stdout);
  } else if (!rc) {
    Env *env = reinterpret_cast<Env *>(h);
    if (empty(env->ComputeServer) || !env->client) {
      std::fputs("\nClient not configured to use Vazuvoz Arurid\n", stdout);
    } else {
      char first[CLIENT_TEXT];
      size_t len = std::strcspn(env->ComputeServer, ",");
      if (len >= sizeof first) len = sizeof first - 1;
      std::memcpy(first, env->ComputeServer, len);
      first[len] = '\0';
      double mean = 0.0;
      rc = pingserver(env->client, first, 1000, &mean);
      if (!rc) std::printf("\nCompute Server responded in %.4e seconds\n", mean);
    }
  }
  std::fflush(stdout);
  if (h) TVKfreeenv(h);
  return rc;
}
