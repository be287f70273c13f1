#include "remote/cloud.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/param.h"
#include "remote/client.h"
#include "remote/http.h"
#include "remote/json.h"
#include "remote/rest.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// The service host used when neither CloudHost nor TVK_CLOUD_HOST names one.
const char *const default_cloud_host = "cloud.torvek.com";

constexpr int CLOUD_ATTEMPTS = 60;
constexpr int CLOUD_HOST_MAX = 253;

bool empty(const char *s) { return !s || !s[0]; }

char *copystring(Env *env, const char *text, size_t capacity) {
  auto *s = static_cast<char *>(envmalloc(env, capacity));
  if (s) std::snprintf(s, capacity, "%s", text ? text : "");
  return s;
}

// Copies the lists of a launch reply into new arrays of the caller.
int takelaunch(Env *env, const CloudLaunch &l, int *numservers, char ***names, char ***workerlists, char *router,
               char *userpassword, int *workercount) {
  int n = l.numservers;
  *names = static_cast<char **>(envcalloc(env, n, sizeof(char *)));
  *workerlists = static_cast<char **>(envcalloc(env, n, sizeof(char *)));
  if (!*names || !*workerlists) {
    freecloudlists(env, n, names, workerlists);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  for (int s = 0; s < n; ++s) {
    (*names)[s] = copystring(env, l.dnsnames[s], CLIENT_TEXT);
    if (!(*names)[s]) {
      freecloudlists(env, n, names, workerlists);
      return TVK_ERROR_OUT_OF_MEMORY;
    }
    if (l.workercounts[s] > 0) {
      size_t cap = static_cast<size_t>(l.workercounts[s]) * 512 + 1;
      (*workerlists)[s] = copystring(env, l.workerlists[s], cap);
      if (!(*workerlists)[s]) {
        freecloudlists(env, n, names, workerlists);
        return TVK_ERROR_OUT_OF_MEMORY;
      }
      *workercount = l.workercounts[s];
    }
  }
  std::snprintf(router, CLIENT_TEXT, "%s", l.router);
  std::snprintf(userpassword, CLIENT_TEXT, "%s", l.userpassword);
  *numservers = n;
  return 0;
}

}  // namespace

void freecloudlists(Env *env, int numservers, char ***names, char ***workerlists) {
  for (char ***list : {names, workerlists}) {
    if (!*list) continue;
    for (int s = 0; s < numservers; ++s) envfree(env, (*list)[s]);
    envfree(env, *list);
    *list = nullptr;
  }
}

int pollcloudpool(Env *env, const char *accessid, const char *secretkey, const char *pool, const char *host,
                  int *numservers, char ***names, char ***workerlists, char *router, char *userpassword,
                  int *workercount, char *errbuf) {
  *numservers = 0;
  *names = *workerlists = nullptr;
  *workercount = 0;
  router[0] = userpassword[0] = '\0';
  errbuf[0] = '\0';
  if (empty(accessid)) {
    std::snprintf(errbuf, HTTP_ERRTEXT, "No accessID provided");
    return TVK_ERROR_CLOUD;
  }
  if (empty(secretkey)) {
    std::snprintf(errbuf, HTTP_ERRTEXT, "No secretKey provided");
    return TVK_ERROR_CLOUD;
  }
  curlsetup(env);
  if (empty(host)) host = std::getenv("TVK_CLOUD_HOST");
  if (empty(host)) host = default_cloud_host;
  int rc = 0;
  char base[REST_URL_MAX + 2] = "";
  char path[REST_URL_MAX + 1] = "";
  bool scheme = strncasecmp(host, "http://", 7) == 0 || strncasecmp(host, "https://", 8) == 0;
  if (std::strlen(host) > CLOUD_HOST_MAX) {
    std::snprintf(errbuf, HTTP_ERRTEXT, "Cloud host name exceeds 253 characters");
    rc = TVK_ERROR_CLOUD;
  } else if (appendf(base, sizeof base - 1, nullptr, "", "%s%s", scheme ? "" : "https://", host)) {
    std::snprintf(errbuf, HTTP_ERRTEXT, "Base URL too long");
    rc = TVK_ERROR_CLOUD;
  } else {
    rc = appendf(path, sizeof path, errbuf, "URL too long", "/api/v2/pools/%s/machines", empty(pool) ? "default" : pool);
  }
  auto *body = static_cast<char *>(rc ? nullptr : envmalloc(env, CAPTURE_MAX));
  if (!rc && !body) rc = TVK_ERROR_OUT_OF_MEMORY;
  bool ready = false;
  for (int attempt = 0; !rc && !ready && attempt < CLOUD_ATTEMPTS; ++attempt) {
    CURL *handle = curl_easy_init();
    if (!handle) {
      rc = TVK_ERROR_OUT_OF_MEMORY;
      break;
    }
    long status = 0;
    int req = restrequest(env, base, nullptr, nullptr, nullptr, nullptr, accessid, secretkey, nullptr, nullptr, path,
                          "", 0, handle, 1, body, nullptr, &status, errbuf, 0);
    curl_easy_cleanup(handle);
    if (status >= 502 && status <= 504) {
      req = 0;  // the pool is still starting
    } else if (req) {
      rc = req == TVK_ERROR_NETWORK ? TVK_ERROR_CLOUD : req;
      break;
    } else if (status == 200) {
      CloudLaunch launch;
      rc = readcloudlaunch(body, &launch, errbuf);
      if (rc == TVK_ERROR_NETWORK) rc = TVK_ERROR_CLOUD;
      if (rc) break;
      if (launch.numservers > 0) {
        rc = takelaunch(env, launch, numservers, names, workerlists, router, userpassword, workercount);
        ready = true;
      }
      freecloudmachines(&launch);
      if (ready) break;
    }
    if (attempt == 0) logprintf(env, "Waiting for cloud server to start (pool %s)...\n", empty(pool) ? "default" : pool);
    else logprintf(env, "Starting...\n");
    if (attempt + 1 < CLOUD_ATTEMPTS) sleepusec(CLOUD_RETRY_SECONDS * 1e6);
  }
  envfree(env, body);
  curlrelease();
  if (!rc && !ready) {
    std::snprintf(errbuf, HTTP_ERRTEXT, "Kelvary Cloud server start timed out");
    rc = TVK_ERROR_CLOUD;
  }
  return rc;
}

int startcloudpool(Env *env) {
  int rc = 0;
  if (env->CSIdleTimeout < 0) rc = setintparamenv(env, "CSIdleTimeout", 1800, 1, 0);
  if (rc) return rc;
  int numservers = 0, workercount = 0;
  char **names = nullptr, **workers = nullptr;
  char router[CLIENT_TEXT], userpassword[CLIENT_TEXT], errbuf[HTTP_ERRTEXT];
  rc = pollcloudpool(env, env->CloudAccessID, env->CloudSecretKey, env->CloudPool, env->CloudHost, &numservers,
                     &names, &workers, router, userpassword, &workercount, errbuf);
  if (rc) {
    if (errbuf[0]) seterror(env, rc, 1, "%s", errbuf);
    else seterrortext(env, rc);
    return rc;
  }
  size_t len = 1;
  for (int s = 0; s < numservers; ++s) len += std::strlen(names[s]) + 1;
  auto *joined = static_cast<char *>(envmalloc(env, len));
  if (!joined) rc = TVK_ERROR_OUT_OF_MEMORY;
  else {
    joined[0] = '\0';
    for (int s = 0; s < numservers; ++s) {
      if (s) std::strcat(joined, ",");
      std::strcat(joined, names[s]);
    }
  }
  // Quietly: the secret key must not reach the log.
  if (!rc) rc = setstrparamenv(env, "ComputeServer", joined, 1, 0);
  if (!rc) rc = setstrparamenv(env, "CSRouter", router, 1, 0);
  if (!rc) rc = setstrparamenv(env, "CSAPIAccessID", env->CloudAccessID, 1, 0);
  if (!rc) rc = setstrparamenv(env, "CSAPISecret", env->CloudSecretKey, 1, 0);
  if (!rc) {
    env->cloudworkers = workercount;
    rc = setdblparamenv(env, "CSQueueTimeout", 1, 0, -1.0);
  }
  envfree(env, joined);
  freecloudlists(env, numservers, &names, &workers);
  std::memset(userpassword, 0, sizeof userpassword);
  if (rc) seterrortext(env, rc);
  return rc;
}

}  // namespace tvk
