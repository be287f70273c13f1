// TCP connections for remote-call messages and for the text lines a serving
// process exchanges with its parent: connecting with a time limit,
// listening and accepting, exact receives within a time limit, whole sends,
// and strings and integers with a decimal length prefix.
//
// Routines that open or send return 0, TVK_ERROR_NETWORK when the socket
// layer fails or the peer does not deliver, or TVK_ERROR_OUT_OF_MEMORY.
// Records and received texts are taken without an environment and given
// back with closesocketconn and envfree(nullptr, text).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvk {

struct SockConn {
  int32_t localport;   // port of the local end (host order)
  int32_t fd;          // descriptor, -1 when none
  char peeraddr[32];   // dotted IPv4 text of the other end, "" when unknown
  char localaddr[32];  // dotted IPv4 text of the local end
};

// Lengths of at most this many bytes go with a four-character prefix.
constexpr int SHORT_STR_MAX = 9999;
// The four-character mark of a long text, followed by its length in 12.
constexpr int LONG_STR_MARK = -327;

int sockconnect(const char *host, int port, double limit, SockConn **out);
// Listens on every local address; *port 0 asks the system for a free port,
// which is written back.
int socklisten(int *port, SockConn **out);
// Waits up to limit seconds for a connection; none on time-out.
int sockaccept(SockConn *listener, double limit, SockConn **out);
void closesocketconn(SockConn **conn);

// Receives exactly n bytes unless the limit (seconds from the call) passes,
// the peer closes or the socket fails; returns the bytes received.
int64_t sockrecv(SockConn *conn, void *buf, int64_t n, double limit);
int socksend(SockConn *conn, const void *data, int64_t n);

// Texts behind a "%4d" prefix ("%4d%12d" with LONG_STR_MARK when long).
int socksendstr(SockConn *conn, const char *text);
// Reads such a text into buf, NUL-terminated; the text must leave room for
// the NUL within capacity.
int sockrecvstrbuf(SockConn *conn, char *buf, int64_t capacity, double limit);
int sockrecvstr(SockConn *conn, double limit, char **out);

// Texts behind a "%d," prefix, and integers sent as such a text.
int socksendcstr(SockConn *conn, const char *text);
int sockrecvcstr(SockConn *conn, double limit, char **out);
int socksendint(SockConn *conn, int value);

// 1 while open with nothing or something waiting; 0 once hung up with
// nothing left to read, or when the check fails.
int sockalive(SockConn *conn);
// Nonzero when bytes are waiting or the peer hung up.
int sockreadable(SockConn *conn);

// Writes to syslog as "tvk" (LOG_PID, LOG_USER); echo also prints the text
// and a newline on standard output.
void socklogerror(int level, int echo, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

}  // namespace tvk
