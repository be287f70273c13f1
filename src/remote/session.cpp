// The session of a remote master environment with its worker job: connect
// (job request, queue wait, keep-alive, handshake, parameter copy), the
// fetch of the worker's error texts and the disconnect with its traffic
// statistics.
#include "remote/replies.h"
#include "remote/session.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/param.h"
#include "env/paramfile.h"
#include "remote/async.h"
#include "remote/callargs.h"
#include "remote/cloud.h"
#include "remote/commands.h"
#include "remote/client.h"
#include "remote/exchange.h"
#include "remote/http.h"
#include "remote/remote.h"
#include "remote/rest.h"
#include "remote/sockets.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/osutil.h"
#include "runtime/signal.h"
#include "runtime/thread.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double KEEPALIVE_SECONDS = 10.0;
constexpr int ADDRESS_SHOWN = 269;  // characters of an address in URLs and logs

double monoseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

bool hasscheme(const char *url) { return strncasecmp(url, "http://", 7) == 0 || strncasecmp(url, "https://", 8) == 0; }

const char *textor(const char *s, const char *fallback) { return s && s[0] ? s : fallback; }

void copytext(char *dst, const char *src) { std::snprintf(dst, CLIENT_TEXT, "%s", src ? src : ""); }

// A comma-separated server list, blanks trimmed; an empty text is no list.
struct ServerList {
  Env *env;
  int count;
  char **names;
  ~ServerList() {
    for (int k = 0; k < count; k++) envfree(env, names[k]);
    envfree(env, names);
  }
};

int splitservers(Env *env, const char *text, ServerList *list) {
  list->env = env;
  list->count = 0;
  list->names = nullptr;
  if (!text || !text[0]) return 0;
  return splitcommalist(env, text, &list->count, &list->names);
}

void fillcredentials(Env *env, ClientRec *c) {
  const char *router = textor(env->CSRouter, "");
  if (!router[0])
    c->routerurl[0] = '\0';
  else if (hasscheme(router))
    copytext(c->routerurl, router);
  else
    std::snprintf(c->routerurl, CLIENT_TEXT, "http://%s", router);
  copytext(c->managerurl, env->CSManager);
  copytext(c->accessid, env->CSAPIAccessID);
  copytext(c->secret, env->CSAPISecret);
  copytext(c->authtoken, env->CSAuthToken);
  copytext(c->username, textor(env->Username, "torvek"));
  copytext(c->password, env->ServerPassword);
}

int authenticate(ClientRec *c, Env *logenv) {
  Env *env = c->env;
  if (c->accessid[0] && !c->secret[0]) {
    seterror(env, TVK_ERROR_ENV_NOT_STARTED, 1, "API secret key not specified");
    return TVK_ERROR_ENV_NOT_STARTED;
  }
  if (!c->accessid[0] && c->secret[0]) {
    seterror(env, TVK_ERROR_ENV_NOT_STARTED, 1, "API access ID not specified");
    return TVK_ERROR_ENV_NOT_STARTED;
  }
  if (c->accessid[0]) {
    clientlog(logenv, CLOG_INFO, "Manager authentication will use API key %.36s", c->accessid);
    return 0;
  }
  if (c->authtoken[0]) {
    clientlog(logenv, CLOG_INFO, "Manager authentication will use JWT token");
    return 0;
  }
  clientlog(logenv, CLOG_INFO, "Manager authentication will use username/password");
  int rc = managerlogin(c);
  if (rc) copytext(c->errortext, c->curlerror);
  return rc;
}

// The job request and, when the job is not assigned at once, the queue
// wait. *address stays empty when no worker was assigned.
int requestjob(ClientRec *c, Env *parent, int quiet, const ServerList &servers, char *address) {
  Env *env = c->env;
  bool distributed = parent != nullptr;
  char host[CLIENT_TEXT], user[CLIENT_TEXT];
  gethostnametext(host);
  const char *group = env->CSGroup;
  if (distributed) {
    const char *jobuser = std::getenv("TVK_JOB_USER");
    if (jobuser)
      std::snprintf(user, sizeof user, "%.512s", jobuser);
    else
      getusername(user);
    group = textor(env->TORV_PAR_CSSUBGROUP, std::getenv("TVK_GROUP"));
  } else {
    copytext(user, c->username);
  }
  // A distributed worker that must start at once asks for no queue place.
  bool nowait = distributed && env->CSQueueTimeout == 0.0;
  int queueindex = -1;
  int rc = submitclusterjob(servers.count, servers.names, c, parent, env->CSPriority, env->ServerTimeout,
                            env->CSIdleTimeout, host, user, textor(env->CSAppName, ""), "",
                            static_cast<int>(getpid()), textor(group, ""), textor(env->TORV_PAR_CSWORKERBUILD, ""),
                            distributed ? -1 : env->ClientKind, env->ThreadLimit, distributed ? 1 : 0, quiet,
                            nowait ? nullptr : &queueindex, address, c->errortext);
  if (rc) return rc;
  if (!distributed && c->jobid[0]) logprintf(env, "Vazuvoz Arurid job ID: %s\n", c->jobid);
  if (!address[0] && !nowait)
    rc = waitinqueue(env, c, servers.count, servers.names, address, c->errortext, queueindex, distributed ? 1 : quiet);
  if (!rc && distributed && address[0] && !quiet) logprintf(parent, "Started distributed worker on %s\n", address);
  return rc;
}

void logconnection(ClientRec *c, const char *address) {
  Env *env = c->env;
  if (env->CloudPool && env->CloudPool[0])
    logprintf(env, "Capacity available on '%s' cloud pool - connecting...\n", env->CloudPool);
  else
    logprintf(env, "Capacity available on '%s' - connecting...\n", address);
  const char *judged = c->managerurl[0] ? c->managerurl : c->routerurl[0] ? c->routerurl : address;
  if (strncasecmp(judged, "https:", 6) == 0)
    logprintf(env, "Established HTTPS encrypted connection\n");
  else
    logprintf(env, "Established HTTP unencrypted connection\n");
}

int unrecognized(ClientRec *c) {
  copytext(c->errortext, "Unrecognized response from worker");
  return TVK_ERROR_NETWORK;
}

// Command 66: the worker opens its environment and reports its env id and
// the limits it runs with, which become the local values.
int openworkerenv(ClientRec *c, const char *address) {
  Env *env = c->env;
  CallArgs args{};
  addcallarg(&args, ARG_STRING, std::strlen(address) + 1, address);
  lockclient(c);
  int rc = remotecall(c, CMD_OPENENV, nullptr, 6, &args);
  int status = -1, envid = 0, threads = 0;
  double timelimit = 0.0, memlimit = 0.0, softmemlimit = 0.0;
  bool ok = !rc && replyint(c, 0, &status) && status == 0 && replyint(c, 1, &envid) && replyint(c, 2, &threads) &&
            replydbl(c, 3, &timelimit) && replydbl(c, 4, &memlimit) && replydbl(c, 5, &softmemlimit) && envid > 0;
  unlockclient(c);
  if (!ok) return unrecognized(c);
  // Set while the environment is not yet marked remote, so nothing of it
  // goes back to the worker. A limit the user set before the start is kept:
  // it differs from its default, so it goes to the worker with the other
  // changed parameters next, instead of being lost to the worker's value.
  auto userset = [env](const char *name) {
    int e = findparam(env, name);
    if (e < 0) return false;
    const ParamEntry &pe = env->paramindex->entries[e];
    return pe.type == PARAM_INT ? *intslot(env, e) != static_cast<int32_t>(pe.def) : *dblslot(env, e) != pe.def;
  };
  if ((!userset("Threads") && (rc = setintparamenv(env, "Threads", threads, 1, 0))) ||
      (!userset("TimeLimit") && (rc = setdblparamenv(env, "TimeLimit", 1, 0, timelimit))) ||
      (!userset("MemLimit") && (rc = setdblparamenv(env, "MemLimit", 1, 0, memlimit))) ||
      (!userset("SoftMemLimit") && (rc = setdblparamenv(env, "SoftMemLimit", 1, 0, softmemlimit))))
    return rc;
  env->remoterole = envid;
  return 0;
}

int confirmworkerenv(ClientRec *c) {
  int32_t envid = c->env->remoterole;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &envid);
  lockclient(c);
  int rc = remotecallstatus(c, CMD_CONFIRMENV, nullptr, &args);
  unlockclient(c);
  return rc ? unrecognized(c) : 0;
}

// Frees what connect made; the record is detached from the environment.
void dropclient(Env *env, ClientRec *c) {
  stopkeepalive(env, c);
  freecurl(c);
  attachconnection(c, nullptr);
  closesocketconn(&c->conn);
  freeexchange(c);
  envfreep(env, &c->kepttext);
  clientlog(env, CLOG_INFO, "Environment closed");
  env->client = nullptr;
  envfree(env, c);
}

int failconnect(Env *env, ClientRec *c, int savedbuffer, int rc) {
  env->TORV_PAR_BUFFERRPC = savedbuffer;
  clearreplies(&c->codec);
  if (c->errortext[0]) seterror(env, rc, 1, "%s", c->errortext);
  dropclient(env, c);
  env->remoterole = 0;
  return rc;
}

int connectsteps(ClientRec *c, Env *parent, int quiet, int savedbuffer) {
  Env *env = c->env;
  Env *logenv = parent ? parent : env;
  int rc = initexchange(c);
  if (rc) return rc;
  fillcredentials(env, c);
  rc = initcurl(c);
  if (rc == TVK_ERROR_NOT_SUPPORTED) {
    copytext(c->errortext, "Remote Services are not supported with light library");
    return rc;
  }
  if (rc) return rc;

  ServerList servers;
  bool manager = env->CSManager && env->CSManager[0];
  if ((rc = splitservers(env, manager ? env->CSManager : env->ComputeServer, &servers))) return rc;
  if (manager) {
    clientlog(logenv, CLOG_INFO, "Using cluster manager %s", env->CSManager);
    if ((rc = authenticate(c, logenv))) return rc;
  }
  if (env->CSBatchMode == 1) return 0;

  char address[CLIENT_TEXT] = "";
  if ((rc = requestjob(c, parent, quiet, servers, address))) return rc;
  if (!address[0]) {
    int interrupted = startinterrupted(env);
    char ignored[CLIENT_TEXT];
    endclusterjob(servers.count, servers.names, c, ignored);
    copytext(c->errortext, interrupted ? "Request interrupted" : "Request timed out");
    return TVK_ERROR_JOB_REJECTED;
  }
  if (!parent) logconnection(c, address);

  // JobID is fixed for the host: only the session writes it.
  if ((rc = setstrcopy(env, strslot(env, findparam(env, "JobID")), c->jobid))) return rc;
  std::snprintf(env->serveraddress, sizeof env->serveraddress, "%s", address);
  clientlog(env, CLOG_INFO, "Job %s started on %.*s", c->jobid, ADDRESS_SHOWN, address);
  if (hasscheme(address))
    copytext(c->workerurl, address);
  else
    std::snprintf(c->workerurl, CLIENT_TEXT, "http://%.*s", ADDRESS_SHOWN, address);
  clearreplies(&c->codec);

  c->keepalivestop = 0;
  if ((rc = threadcreate(env, keepalivethread, c, &c->keepalive, 0))) return rc;
  clientlog(env, CLOG_INFO, "Keep-alive started");

  if ((rc = openworkerenv(c, address))) return rc;
  bool switched = env->TORV_PAR_BUFFERRPC == -1;
  if (switched) env->TORV_PAR_BUFFERRPC = 1;
  if ((rc = sendparamstoserver(env, switched ? 1 : 0))) return rc;
  if ((rc = confirmworkerenv(c))) return rc;
  int workers = 0;
  if (!parent && env->CloudPool && env->CloudPool[0] && (workers = env->cloudworkers) > 0) {
    // Local values: the drivers that start the distributed jobs read them
    // here, so they are set without going to the worker.
    int32_t envid = env->remoterole;
    env->remoterole = 0;
    rc = setintparamenv(env, "DistributedMIPJobs", workers + 1, 1, 0);
    if (!rc) rc = setintparamenv(env, "TuneJobs", workers, 1, 0);
    env->remoterole = envid;
    if (rc) return rc;
  }
  env->TORV_PAR_BUFFERRPC = savedbuffer;
  return 0;
}

void printstatistics(Env *env, const TrafficStats &t) {
  auto rate = [](double bytes, double seconds) { return seconds > 0.005 ? bytes / seconds : 0.0; };
  logprintf(env, "\n");
  logprintf(env, "Vazuvoz Arurid communication statistics:\n");
  logprintf(env, "  Sent: %.3f %s in %.0f msgs and %.2fs (%.2f %s/s)\n", t.sendbytes / 1e6, "MB", t.sendcount,
            t.sendseconds, rate(t.sendbytes, t.sendseconds) / 1e6, "MB");
  logprintf(env, "  Received: %.3f %s in %.0f msgs and %.2fs (%.2f %s/s)\n", t.recvbytes / 1e6, "MB", t.recvcount,
            t.recvseconds, rate(t.recvbytes, t.recvseconds) / 1e6, "MB");
  logprintf(env, "\n");
}

}  // namespace

void keepalivethread(void *arg) { keepaliveloop(static_cast<ClientRec *>(arg)); }

int keepaliveloop(ClientRec *c) {
  double start = monoseconds();
  double last = start;
  while (!c->keepalivestop.load()) {
    double now = monoseconds();
    if (now - last > KEEPALIVE_SECONDS) {
      sendkeepalive(c);
      last = monoseconds();
    }
    sleepusec(now - start < 0.1 ? 1000.0 : 10000.0);
  }
  return c->keepalivestop.load();
}

void stopkeepalive(Env *env, ClientRec *c) {
  if (!c || !c->keepalive) return;
  c->keepalivestop = 1;
  threadjoin(env, &c->keepalive, 0);
  clientlog(env, CLOG_INFO, "Keep-alive stopped");
}

int remoteconnect(Env *env, Env *parent, int quiet) {
  int savedbuffer = env->TORV_PAR_BUFFERRPC;
  auto *c = envzalloc<ClientRec>(env, 1);
  if (!c) return TVK_ERROR_OUT_OF_MEMORY;
  env->client = c;
  c->env = env;
  c->codec.env = env;
  c->servertimeout = env->ServerTimeout;
  c->lastreply = 1e100;
  clientlog(parent ? parent : env, CLOG_INFO, "Server timeout is %ds", c->servertimeout);
  int rc = connectsteps(c, parent, quiet, savedbuffer);
  if (rc) return failconnect(env, c, savedbuffer, rc);
  clearreplies(&c->codec);
  return 0;
}

void remotedisconnect(Env *env) {
  ClientRec *c = env->client;
  if (!c || isasyncbusy(env)) return;
  lockclient(c);
  envfreep(env, &c->kepttext);
  clearreplies(&c->codec);
  bool show = true;
  int32_t envid = env->remoterole;
  if (envid >= 1) {
    CallArgs args{};
    addcallarg(&args, ARG_INT, 1, &envid);
    CallArgs none{};
    show = remotecall(c, CMD_FREEENV, nullptr, 0, &args) == 0 &&
           remotesendoneway(c, TRANSPORT_HTTP, CMD_TERMINATE, nullptr, &none) == 0;
  }
  if (show) printstatistics(env, c->traffic);
  stopkeepalive(env, c);
  freecurl(c);
  unlockclient(c);
  attachconnection(c, nullptr);
  closesocketconn(&c->conn);
  freeexchange(c);
  clientlog(env, CLOG_INFO, "Environment closed");
  env->client = nullptr;
  envfree(env, c);
}

void remotecheckerror(Env *env, int code) {
  if (code == 0 || code == TVK_ERROR_OUT_OF_MEMORY) return;
  ClientRec *c = (env->master ? env->master : env)->client;
  if (!c) return;
  if (code == TVK_ERROR_NETWORK) {
    if (c->errortext[0]) seterror(env, TVK_ERROR_NETWORK, 1, "%s", c->errortext);
    return;
  }
  if (isasyncbusy(env)) {
    logprintf(env, "Optimization still in progress - waiting\n");
    while (isasyncbusy(env)) spinyield();
  }
  lockclient(c);
  c->errortext[0] = '\0';
  int32_t envid = env->remoterole;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &envid);
  int rc = remotesendoneway(c, TRANSPORT_HTTP, CMD_GETERROR, nullptr, &args);
  if (rc) {
    if (!env->errorcode) seterror(env, code, 0, "%s", c->errortext);
  } else {
    rc = remoterecvreplies(c, TRANSPORT_HTTP, 1, FETCHDEFAULT);
    FrameCodec &f = c->codec;
    bool text = !rc && f.numreplies >= 1 && f.replytype[0] == ARG_STRING && f.replydata[0];
    if (text)
      seterror(env, code, 1, "%.*s", static_cast<int>(f.replycount[0]), static_cast<const char *>(f.replydata[0]));
    else if (rc && c->errortext[0])
      seterror(env, rc, 0, "%s", c->errortext);
  }
  unlockclient(c);
}

const char *findsharedserver(int count, Env **envs) {
  const char *found = nullptr;
  for (int i = 1; i < count; i++) {
    const ClientRec *a = envs[i] ? envs[i]->client : nullptr;
    if (!a) continue;
    for (int j = 0; j < i; j++) {
      const ClientRec *b = envs[j] ? envs[j]->client : nullptr;
      if (b && std::strcmp(a->workerurl, b->workerurl) == 0) found = a->workerurl;
    }
  }
  return found;
}

int waitinqueue(Env *env, ClientRec *c, int count, char **servers, char *address, char *errtext, int queueindex,
                int quiet) {
  double start = monoseconds();
  address[0] = '\0';
  for (;;) {
    if (!quiet)
      logprintf(env, "Waiting in queue, elapsed wait time %.0fs, index %d...\n", monoseconds() - start, queueindex);
    int rc = pollclusterqueue(count, servers, c, address, &queueindex, errtext, 5, quiet);
    if (rc) return rc;
    if (address[0]) break;
    if (env->CSQueueTimeout >= 0.0 && monoseconds() - start > env->CSQueueTimeout) return 0;
    if (startinterrupted(env)) return 0;
  }
  return postjobqueue(address, c, errtext, quiet);
}

int remotepushparam(Env *env, const char *name, const char *value) {
  ClientRec *c = env->client;
  if (!c) return 0;
  int32_t envid = env->remoterole, zero = 0;
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &envid);
  addcallarg(&args, ARG_STRING, std::strlen(name) + 1, name);
  addcallarg(&args, ARG_STRING, std::strlen(value) + 1, value);
  addcallarg(&args, ARG_INT, 1, &zero);
  addcallarg(&args, ARG_INT, 1, &zero);
  lockclient(c);
  int rc = remotecallstatus(c, CMD_SETPARAM, nullptr, &args);
  unlockclient(c);
  // The worker refuses some values (those it takes only before its own
  // start, such as the server list itself); that ends neither the copy nor
  // the connect. A broken connection shows in the confirmation that follows.
  return rc == TVK_ERROR_OUT_OF_MEMORY ? rc : 0;
}

}  // namespace tvk
