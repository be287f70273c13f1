#include "remote/batchrest.h"

#include <curl/curl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "env/envstart.h"
#include "remote/client.h"
#include "remote/http.h"
#include "remote/json.h"
#include "remote/rest.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

bool empty(const char *s) { return !s || !s[0]; }

struct HeaderList {
  curl_slist *list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
};

// The reply body of one request, freed on every return path.
struct ReplyText {
  Env *env;
  char *text = nullptr;
  explicit ReplyText(Env *e) : env(e) {}
  ~ReplyText() { envfree(env, text); }
  int make() {
    text = static_cast<char *>(envmalloc(env, CAPTURE_MAX));
    if (!text) return TVK_ERROR_OUT_OF_MEMORY;
    text[0] = '\0';
    return 0;
  }
};

// Starts a request: clears the error buffer and checks that there is a
// manager to send it to.
int begin(ClientRec *c) {
  c->curlerror[0] = '\0';
  if (empty(c->managerurl)) {
    std::snprintf(c->curlerror, HTTP_ERRTEXT, "No cluster manager connection");
    return TVK_ERROR_NETWORK;
  }
  return 0;
}

// A text that goes into a path: no control character, blank or character
// that would end the path segment, so that it cannot reach another route
// or add request lines.
int checkpathpart(ClientRec *c, const char *what, const char *text) {
  if (empty(text)) {
    std::snprintf(c->curlerror, HTTP_ERRTEXT, "Empty %s", what);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  for (const char *p = text; *p; ++p) {
    auto u = static_cast<unsigned char>(*p);
    if (u <= 0x20 || u == 0x7f || *p == '/' || *p == '?' || *p == '#' || *p == '%') {
      std::snprintf(c->curlerror, HTTP_ERRTEXT, "Invalid character in %s", what);
      return TVK_ERROR_INVALID_ARGUMENT;
    }
  }
  return 0;
}

// The URL of a request: the manager address, unchanged, then the path.
int makeurl(ClientRec *c, char *url, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int makeurl(ClientRec *c, char *url, const char *fmt, ...) {
  char path[2 * CLIENT_TEXT];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(path, sizeof path, fmt, ap);
  va_end(ap);
  int len = static_cast<int>(std::strlen(c->managerurl)) + (n < 0 ? 0 : n);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path || len > REST_URL_MAX) {
    std::snprintf(c->curlerror, HTTP_ERRTEXT, "URL too long (%d)", len);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  size_t base = std::strlen(c->managerurl);
  std::memcpy(url, c->managerurl, base);
  std::memcpy(url + base, path, static_cast<size_t>(n) + 1);
  for (const char *p = c->managerurl; *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) {
      std::snprintf(c->curlerror, HTTP_ERRTEXT, "Manager URL holds a control character");
      return TVK_ERROR_INVALID_ARGUMENT;
    }
  return 0;
}

// Clears what a transfer left on the handle that points at this call's
// stack frame.
void unhook(CURL *h) {
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, nullptr);
  curl_easy_setopt(h, CURLOPT_READDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, nullptr);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
}

// The headers of a request: content type and accept, the client's
// version, then the credentials of the client.
int headers(ClientRec *c, HeaderList *h, int jsonbody) {
  int rc = addstdheaders(&h->list, jsonbody, 1);
  if (rc) return rc;
  return addauthheaders(c, &h->list);
}

// One JSON request: POST with body, else DELETE when del, else GET. The
// reply body goes to reply (CAPTURE_MAX bytes), the status to *status.
int jsonrequest(ClientRec *c, const char *url, const char *body, int del, char *reply, long *status) {
  *status = 0;
  CURL *h = c->mainhandle;
  if (!h) {
    std::snprintf(c->curlerror, HTTP_ERRTEXT, "No cluster manager connection");
    return TVK_ERROR_NETWORK;
  }
  curl_easy_reset(h);
  HeaderList hl;
  int rc = headers(c, &hl, 1);
  if (rc) return rc;
  seturl(h, url);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, hl.list);
  const char *method = setjsonmethod(h, body, del);
  char curltext[HTTP_ERRTEXT] = "";
  CURLcode res = performcapture(c->env, h, method, url, reply, nullptr, 0, curltext);
  unhook(h);
  if (res != CURLE_OK) {
    networkerrortext(c->curlerror, res, nullptr, method, url, curltext[0] ? curltext : nullptr);
    return TVK_ERROR_NETWORK;
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, status);
  return 0;
}

// A JSON request that succeeds with one status only.
int simplerequest(ClientRec *c, const char *url, const char *body, int del, long expect) {
  ReplyText reply(c->env);
  int rc = reply.make();
  long status = 0;
  if (!rc) rc = jsonrequest(c, url, body, del, reply.text, &status);
  if (rc) return rc;
  if (status != expect)
    return httpstatuserror(reply.text, status, body ? "POST" : del ? "DELETE" : "GET", url, c->curlerror);
  return 0;
}

// The "id" of a creation reply; a reply without one is the manager's fault.
int replyid(ClientRec *c, const char *reply, const char *method, const char *url, char *out) {
  int rc = jsongetstr(reply, "id", out);
  if (rc == TVK_ERROR_CSWORKER) std::snprintf(c->curlerror, HTTP_ERRTEXT, "Value of \"id\" in reply too long");
  if (!rc && !out[0]) {
    std::snprintf(c->curlerror, HTTP_ERRTEXT, "No \"id\" in reply (command %s %s, '%.50s')", method, url, reply);
    rc = TVK_ERROR_CSWORKER;
  }
  if (rc) out[0] = '\0';
  return rc;
}

// Hands the body of a successful download to the caller's callback and
// drops that of any other status (it is no content of the object).
struct DownloadSink {
  CURL *handle;
  BatchWriteFn write;
  void *state;
  long status;
  int aborted;
};

size_t downloadchunk(char *data, size_t size, size_t count, void *arg) {
  auto *s = static_cast<DownloadSink *>(arg);
  size_t n = size * count;
  if (s->status == 0) curl_easy_getinfo(s->handle, CURLINFO_RESPONSE_CODE, &s->status);
  if (s->status != 200) return n;
  size_t taken = s->write(data, size, count, s->state);
  if (taken != n) s->aborted = 1;
  return taken;
}

}  // namespace

int batchspec(char *spec, size_t cap, char *errbuf, int priority, const char *hostname, const char *appname,
              const char *appsignature, int pid, const char *group, int apikind, int threadlimit,
              int numresultfiles, const char *const *resultfiles) {
  const char *msg = "Batch request too long";
  spec[0] = '\0';
  int rc = appendf(spec, cap, errbuf, msg, "{");
  if (!rc) rc = appendf(spec, cap, errbuf, msg, "%s\"%s\": %d", "", "priority", priority);
  auto text = [&](const char *key, const char *value) {
    if (rc || empty(value)) return;
    rc = appendf(spec, cap, errbuf, msg, ", \"%s\": \"", key);
    if (!rc) rc = appendjsonstr(spec, cap, errbuf, msg, value);
    if (!rc) rc = appendf(spec, cap, errbuf, msg, "\"");
  };
  text("hostname", hostname);
  if (!rc) rc = appendf(spec, cap, errbuf, msg, "%s\"%s\": %d", ", ", "pid", pid);
  if (!rc) rc = appendf(spec, cap, errbuf, msg, ", \"runtime\": \"%d.%d.%d\"", 13, 0, 3);
  text("appName", appname);
  text("appSignature", appsignature);
  text("group", group);
  if (apikind != -1) text("apitype", getapiname(apikind));
  if (!rc && threadlimit > 0) rc = appendf(spec, cap, errbuf, msg, "%s\"%s\": %d", ", ", "threadlimit", threadlimit);
  if (!rc && numresultfiles > 0) {
    rc = appendf(spec, cap, errbuf, msg, ", \"resultFiles\": [");
    for (int k = 0; k < numresultfiles && !rc; k++) {
      rc = appendf(spec, cap, errbuf, msg, "%s\"", k ? ", " : "");
      if (!rc) rc = appendjsonstr(spec, cap, errbuf, msg, resultfiles[k] ? resultfiles[k] : "");
      if (!rc) rc = appendf(spec, cap, errbuf, msg, "\"");
    }
    if (!rc) rc = appendf(spec, cap, errbuf, msg, "]");
  }
  if (!rc) rc = appendf(spec, cap, errbuf, msg, "}");
  return rc;
}

int restcreatebatch(ClientRec *c, int priority, const char *hostname, const char *appname, const char *appsignature,
                    int pid, const char *group, int apikind, int threadlimit, int numresultfiles,
                    const char *const *resultfiles, char *batchid) {
  batchid[0] = '\0';
  int rc = begin(c);
  if (rc) return rc;
  char url[REST_URL_MAX + 1];
  if ((rc = makeurl(c, url, "/api/v1/batches"))) return rc;
  char *spec = static_cast<char *>(envmalloc(c->env, REST_BODY_MAX));
  if (!spec) return TVK_ERROR_OUT_OF_MEMORY;
  rc = batchspec(spec, REST_BODY_MAX, c->curlerror, priority, hostname, appname, appsignature, pid, group, apikind,
                 threadlimit, numresultfiles, resultfiles);
  ReplyText reply(c->env);
  if (!rc) rc = reply.make();
  long status = 0;
  if (!rc) {
    clientlog(c->env, CLOG_INFO, "Batch spec %s", spec);
    rc = jsonrequest(c, url, spec, 0, reply.text, &status);
  }
  envfree(c->env, spec);
  if (rc) return rc;
  if (status != 201) return httpstatuserror(reply.text, status, "POST", url, c->curlerror);
  return replyid(c, reply.text, "POST", url, batchid);
}

int restgetbatch(ClientRec *c, const char *given, BatchReply *out) {
  // The ID may live in the reply area that is about to be filled.
  char batchid[CLIENT_TEXT];
  std::snprintf(batchid, sizeof batchid, "%s", given ? given : "");
  std::memset(out, 0, sizeof *out);
  int rc = begin(c);
  if (!rc) rc = checkpathpart(c, "batch ID", batchid);
  if (rc) return rc;
  char url[REST_URL_MAX + 1];
  if ((rc = makeurl(c, url, "/api/v1/batches/%s", batchid))) return rc;
  ReplyText reply(c->env);
  long status = 0;
  if ((rc = reply.make()) || (rc = jsonrequest(c, url, nullptr, 0, reply.text, &status))) return rc;
  if (status == 404) {
    std::snprintf(out->batchid, sizeof out->batchid, "%s", batchid);
    out->status = 0;
    return 0;
  }
  if (status != 200) return httpstatuserror(reply.text, status, "GET", url, c->curlerror);
  rc = readbatchjson(reply.text, out, c->curlerror);
  if (rc) std::memset(out, 0, sizeof *out);
  return rc;
}

int restcreateobject(ClientRec *c, const char *container, const char *name, char *objectid) {
  objectid[0] = '\0';
  int rc = begin(c);
  if (rc) return rc;
  char url[REST_URL_MAX + 1];
  if ((rc = makeurl(c, url, "/api/v1/storage/objects"))) return rc;
  char body[4 * CLIENT_TEXT + 128] = "";
  const char *msg = "Storage object request too long";
  size_t cap = sizeof body;
  char *err = c->curlerror;
  rc = appendf(body, cap, err, msg, "{\"container\": \"");
  if (!rc) rc = appendjsonstr(body, cap, err, msg, container ? container : "");
  if (!rc) rc = appendf(body, cap, err, msg, "\", \"name\": \"");
  if (!rc) rc = appendjsonstr(body, cap, err, msg, name ? name : "");
  if (!rc) rc = appendf(body, cap, err, msg, "\", \"shared\": false, \"system\": true}");
  if (rc) return rc;
  ReplyText reply(c->env);
  long status = 0;
  if ((rc = reply.make()) || (rc = jsonrequest(c, url, body, 0, reply.text, &status))) return rc;
  if (status != 201) return httpstatuserror(reply.text, status, "POST", url, c->curlerror);
  return replyid(c, reply.text, "POST", url, objectid);
}

int restuploadobject(ClientRec *c, const char *objectid, void *state, BatchReadFn read) {
  int rc = begin(c);
  if (!rc) rc = checkpathpart(c, "object ID", objectid);
  if (rc) return rc;
  char url[REST_URL_MAX + 1];
  if ((rc = makeurl(c, url, "/api/v1/storage/objects/%s/content", objectid))) return rc;
  CURL *h = c->mainhandle;
  if (!h) {
    std::snprintf(c->curlerror, HTTP_ERRTEXT, "No cluster manager connection");
    return TVK_ERROR_NETWORK;
  }
  ReplyText reply(c->env);
  if ((rc = reply.make())) return rc;
  curl_easy_reset(h);
  HeaderList hl;
  if ((rc = headers(c, &hl, 0)) || (rc = addheader(&hl.list, "Transfer-Encoding", "chunked", c->curlerror)))
    return rc;
  seturl(h, url);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, hl.list);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_READFUNCTION, read);
  curl_easy_setopt(h, CURLOPT_READDATA, state);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
  char curltext[HTTP_ERRTEXT] = "";
  CURLcode res = performcapture(c->env, h, "PUT", url, reply.text, nullptr, 0, curltext);
  unhook(h);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
  if (res != CURLE_OK) {
    networkerrortext(c->curlerror, res, nullptr, "PUT", url, curltext[0] ? curltext : nullptr);
    return TVK_ERROR_NETWORK;
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status != 204) return httpstatuserror(reply.text, status, "PUT", url, c->curlerror);
  return 0;
}

int restdownloadobject(ClientRec *c, const char *objectid, void *state, BatchWriteFn write) {
  int rc = begin(c);
  if (!rc) rc = checkpathpart(c, "object ID", objectid);
  if (rc) return rc;
  char url[REST_URL_MAX + 1];
  if ((rc = makeurl(c, url, "/api/v1/storage/objects/%s/content", objectid))) return rc;
  CURL *h = c->mainhandle;
  if (!h) {
    std::snprintf(c->curlerror, HTTP_ERRTEXT, "No cluster manager connection");
    return TVK_ERROR_NETWORK;
  }
  curl_easy_reset(h);
  HeaderList hl;
  if ((rc = headers(c, &hl, 0))) return rc;
  seturl(h, url);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, hl.list);
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
  DownloadSink sink{h, write, state, 0, 0};
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, downloadchunk);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  char curltext[HTTP_ERRTEXT] = "";
  CURLcode res = performlogged(c->env, h, "GET", url, 0, curltext);
  unhook(h);
  if (sink.aborted) {
    std::snprintf(c->curlerror, HTTP_ERRTEXT, "Download data refused (command GET %.400s)", url);
    return TVK_ERROR_NETWORK;
  }
  if (res != CURLE_OK) {
    networkerrortext(c->curlerror, res, nullptr, "GET", url, curltext[0] ? curltext : nullptr);
    return TVK_ERROR_NETWORK;
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return httpstatuserror("", status, "GET", url, c->curlerror);
  return 0;
}

int restaddbatchobject(ClientRec *c, const char *batchid, const char *name, const char *objectid) {
  int rc = begin(c);
  if (!rc) rc = checkpathpart(c, "batch ID", batchid);
  if (rc) return rc;
  char url[REST_URL_MAX + 1];
  if ((rc = makeurl(c, url, "/api/v1/batches/%s/objects", batchid))) return rc;
  char body[4 * CLIENT_TEXT + 64] = "";
  const char *msg = "Batch object request too long";
  size_t cap = sizeof body;
  char *err = c->curlerror;
  rc = appendf(body, cap, err, msg, "{\"storeId\": \"");
  if (!rc) rc = appendjsonstr(body, cap, err, msg, objectid ? objectid : "");
  if (!rc) rc = appendf(body, cap, err, msg, "\", \"name\": \"");
  if (!rc) rc = appendjsonstr(body, cap, err, msg, name ? name : "");
  if (!rc) rc = appendf(body, cap, err, msg, "\"}");
  if (rc) return rc;
  return simplerequest(c, url, body, 0, 204);
}

int restprocessbatch(ClientRec *c, const char *batchid, int retry) {
  int rc = begin(c);
  if (!rc) rc = checkpathpart(c, "batch ID", batchid);
  if (rc) return rc;
  char url[REST_URL_MAX + 1];
  if ((rc = makeurl(c, url, retry ? "/api/v1/batches/%s/processing?retry=true" : "/api/v1/batches/%s/processing",
                    batchid)))
    return rc;
  return simplerequest(c, url, "", 0, 204);
}

int restabortbatch(ClientRec *c, const char *batchid) {
  int rc = begin(c);
  if (!rc) rc = checkpathpart(c, "batch ID", batchid);
  if (rc) return rc;
  char url[REST_URL_MAX + 1];
  if ((rc = makeurl(c, url, "/api/v1/batches/%s/processing", batchid))) return rc;
  return simplerequest(c, url, nullptr, 1, 204);
}

int restdiscardbatch(ClientRec *c, const char *batchid) {
  int rc = begin(c);
  if (!rc) rc = checkpathpart(c, "batch ID", batchid);
  if (rc) return rc;
  char url[REST_URL_MAX + 1];
  if ((rc = makeurl(c, url, "/api/v1/batches/%s/content", batchid))) return rc;
  return simplerequest(c, url, nullptr, 1, 204);
}

int waitbatch(ClientRec *c, const char *batchid, BatchReply *reply, double timelimit) {
  double start = getwalltime();
  for (;;) {
    int rc = restgetbatch(c, batchid, reply);
    if (rc) return rc;
    int s = reply->status;
    if (s == 0 || s == 3 || s == 4 || s == 5) return 0;
    if (timelimit >= 1.0 && getwalltime() - start >= timelimit) return 0;
    sleepusec(500000.0);
  }
}

}  // namespace tvk
