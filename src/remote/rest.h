// JSON REST requests to compute servers, routers and cluster managers: the
// general request, the manager login, job submission, the queue of a job,
// the end of its processing and the keep-alive.
#pragma once

#include <curl/curl.h>

#include <cstddef>

namespace tvk {

struct Env;
struct ClientRec;

// Paths, URLs and header values: 512 characters at most.
constexpr int REST_URL_MAX = 511;
// Job request and login bodies, including the NUL.
constexpr int REST_BODY_MAX = 10240;

// One request. The target is managerurl when set, else routerurl when set,
// else server ("http://" is put in front of a target without a scheme).
// Credentials: accessid with secret (and generator) take precedence over
// authtoken, which takes precedence over password; empty values send no
// header. A POST when postbody is given, else DELETE when del is set, else
// GET. The reply body (at most CAPTURE_MAX bytes with its NUL) goes to
// body, the header lines to header when given; *status receives the HTTP
// status (0 when no answer came). A status outside 200-299 returns the
// error of httpstatuserror. errbuf holds HTTP_ERRTEXT bytes.
int restrequest(Env *env, const char *server, const char *routerurl, const char *managerurl, const char *password,
                const char *authtoken, const char *accessid, const char *secret, const char *generator,
                const char *sessionid, const char *path, const char *postbody, int del, CURL *handle, int tries,
                char *body, char *header, long *status, char *errbuf, int quiet);

// Logs in to the client's manager with its user name and password; on
// success the token the manager answered becomes the client's auth token.
int managerlogin(ClientRec *client);

// Submits a job to the first server of the list that accepts it. The job
// id and session id go to the client; *queueindex (when given) receives
// the position in the queue or -1 when the job runs at once, in which case
// workeraddr (CLIENT_TEXT bytes) receives the worker's address.
int submitclusterjob(int numservers, const char *const *servers, ClientRec *client, Env *logenv, int priority,
                     int keepalivetimeout, int idletimeout, const char *hostname, const char *username,
                     const char *appname, const char *appsignature, int pid, const char *group, const char *build,
                     int apikind, int threadlimit, int parent, int quiet, int *queueindex, char *workeraddr,
                     char *errbuf);
// Asks where the client's job stands: running (workeraddr set) or queued
// (*queueindex set). wait > 0 lets the server hold the answer that long.
int pollclusterqueue(int numservers, const char *const *servers, ClientRec *client, char *workeraddr,
                     int *queueindex, char *errbuf, int wait, int quiet);
// Confirms to the worker that the job has left the queue.
int postjobqueue(const char *server, ClientRec *client, char *errbuf, int quiet);
// Ends the processing of the client's job on the first server that agrees.
int endclusterjob(int numservers, const char *const *servers, ClientRec *client, char *errbuf);
// One keep-alive request to the worker on the client's keep-alive handle.
int sendkeepalive(ClientRec *client);

// The value of the first header line whose name (given with its ": ")
// matches in any case; out (513 bytes) is empty when there is none.
// Returns the length of the whole value, which is cut to 512 characters
// in out.
int findheader(const char *block, const char *name, char *out);

// Appends text to buf as the inside of a JSON string: quotes, backslashes
// and every control character escaped. Fails like appendf.
int appendjsonstr(char *buf, size_t capacity, char *errbuf, const char *message, const char *text);

// The ping loop of TVKpingserver: `count` ping requests to server with the
// client's credentials; *seconds receives the mean time of one.
int pingserver(ClientRec *client, const char *server, int count, double *seconds);

}  // namespace tvk
