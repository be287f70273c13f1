// The HTTP(S) layer of the remote services over libcurl's easy interface:
// the process-wide libcurl set-up and its CA bundle, the URL, TLS and proxy
// settings of a request, the standard and credential headers, transfers
// with client-log lines, error texts and traffic statistics, the mapping of
// HTTP statuses to error codes, and the client log.
#pragma once

#include <curl/curl.h>

#include <cstddef>

#include "remote/client.h"

namespace tvk {

struct Env;

// Longest header line, and the size of a collected body or header text
// including its NUL.
constexpr int HEADER_LINE_MAX = 999;
constexpr size_t CAPTURE_MAX = 100000;

// Client-log levels.
enum ClientLogLevel : int { CLOG_ERROR = 1, CLOG_INFO = 2, CLOG_VERBOSE = 3 };

void curlsetup(Env *env);
void curlrelease();
int initcurl(ClientRec *client);
void freecurl(ClientRec *client);

// The CA bundle found at set-up ("" when none).
const char *curlcertpath();
// The process-wide client-log level.
int clientloglevel();

int seturl(CURL *handle, const char *url);
// Makes the request a POST of postbody, else a DELETE (del), else a GET,
// with the JSON requests' time-outs (10 s to connect, 20 s in all); the
// method's name, for logs and error texts.
const char *setjsonmethod(CURL *handle, const char *postbody, int del);
int setproxy(CURL *handle, const char *url);
// The proxy for HTTPS or plain HTTP requests, null when none.
const char *getproxy(int https);

// Error buffers hold HTTP_ERRTEXT bytes. A value with CR or LF is refused,
// so that no text can add header lines of its own.
int addheader(curl_slist **list, const char *name, const char *value, char *errbuf);
int addstdheaders(curl_slist **list, int jsonbody, int jsonaccept);
int addauthheaders(ClientRec *client, curl_slist **list);

CURLcode performlogged(Env *env, CURL *handle, const char *method, const char *url, int quiet, char *errbuf);
// body and header, when given, receive the reply's body and header lines,
// NUL-terminated, in CAPTURE_MAX bytes each.
CURLcode performcapture(Env *env, CURL *handle, const char *method, const char *url, char *body, char *header,
                        int quiet, char *errbuf);
size_t collectbody(char *data, size_t size, size_t count, void *sink);

int httpstatuserror(const char *body, long status, const char *method, const char *url, char *errbuf);
void replyerrortext(const char *body, long status, char *errbuf);
void networkerrortext(char *errbuf, int code, const char *node, const char *method, const char *url,
                      const char *curltext);
// The form for callers that always name the node.
void nodeerrortext(char *errbuf, int code, const char *node, const char *method, const char *url);

void clientlog(Env *env, int level, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int appendf(char *buf, size_t capacity, char *errbuf, const char *message, const char *fmt, ...)
    __attribute__((format(printf, 5, 6)));

}  // namespace tvk
