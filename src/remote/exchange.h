// The exchange of numbered remote calls with a worker: waiting calls,
// status calls, one-way calls and the reception of replies, over HTTP
// requests to the job's worker endpoint or over a TCP connection, with the
// deferral of one-way calls into command-67 batches, the hand-out of
// command-67 reply batches, and the polling, time-out and retry rules of
// the worker endpoint.
//
// Every routine answers 0 or an error code with its text recorded on the
// client's environment; the exchange's own texts (transfer, status and
// count failures) are also kept in ClientRec::errortext.
// Replies land in the reply slots of client->codec until the next
// exchange or unlockclient.
#pragma once

#include <cstdint>

#include "remote/callargs.h"
#include "remote/client.h"

namespace tvk {

struct SockConn;

// Transports of remotesendoneway and remoterecvreplies.
enum Transport : int { TRANSPORT_HTTP = 0, TRANSPORT_TCP = 1 };

// Expected reply count of remoterecvreplies that asks for a poll which
// does not wait; a poll that finds nothing leaves command 9999 and no
// reply arguments.
constexpr int POLLREPLIES = -9993;
// Fetch limits of httpfetchreply: the default number of empty answers
// accepted, and a poll.
constexpr int FETCHDEFAULT = -1;
constexpr int FETCHPOLL = -2;
// Longest worker URL, label included.
constexpr int WORKERURLMAX = 511;

// Sets up the exchange part of a zeroed client record whose env is set:
// the codec, the mutex, the last-reply mark and the route through which
// batches leave. freeexchange releases what it holds (not the HTTP
// handles, which freecurl releases).
int initexchange(ClientRec *client);
void freeexchange(ClientRec *client);
// Binds the TCP transport to a connection (null unbinds it). The record
// does not own it beyond this binding; the session closes it.
void attachconnection(ClientRec *client, SockConn *conn);

void lockclient(ClientRec *client);
// Clears the reply slots and, when lockclient holds the mutex, unlocks it.
void unlockclient(ClientRec *client);

// Waiting call over HTTP. command -1 repeats the current command; label
// may be null; expected < 0 accepts any number of reply arguments.
int remotecall(ClientRec *client, int command, const char *label, int expected, const CallArgs *args);
// An error, else the int32 of reply slot 0 (the server's status of the
// call), or 0 when the call was deferred.
int remotecallstatus(ClientRec *client, int command, const char *label, const CallArgs *args);
int remotesendoneway(ClientRec *client, int transport, int command, const char *label, const CallArgs *args);
// The next reply: from a command-67 batch still held, else from the
// transport. fetchlimit is that of httpfetchreply.
int remoterecvreplies(ClientRec *client, int transport, int expected, int fetchlimit);
// Takes the next reply from the reply body, or fetches pending replies
// with the "?all=true" request; *status receives the HTTP status (202 when
// the reply came from a body already held).
int httpfetchreply(ClientRec *client, long *status, int fetchlimit);
// Downloads a file written by the job into the local path.
int streamjoboutput(ClientRec *client, const char *path);
// Sends what the TCP send buffer holds.
void flushsendbuffer(ClientRec *client);

// The URL of a worker request: base, job ID, the given query and, for the
// PUTs, the label. 10003 with "URL too long (%d)" in errbuf when the URL
// before the label exceeds WORKERURLMAX characters; a label that does not
// fit leaves a 510-character URL ending in "...". Exposed for tests.
int workerurl(const ClientRec *client, const char *query, const char *label, char *url, char *errbuf);

}  // namespace tvk
