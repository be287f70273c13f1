/*
 * Wraps TCP sockets in SockConn records and carries length-prefixed texts over them. Connecting,
 * accepting and receiving wait in pollfor against a wall-clock deadline, while sending blocks with
 * no limit of its own. Connected, listening and accepted descriptors all pass through newconn,
 * which makes the record that closesocketconn later closes and frees. There are two text framings,
 * one with a fixed-width prefix and one with a prefix ended by a comma, and a text must be read by
 * the routine of the framing it was sent with.
 */
#include "remote/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double CONNECT_WAIT_MAX = 86400.0;     // one day
constexpr double ACCEPT_LIMIT_MAX = 6220800.0;   // 72 days
// Keeps one poll time-out within an int of milliseconds: a week is 604,800,000 ms, whereas the 72
// days allowed for accepting would be 6,220,800,000, above the int maximum of 2,147,483,647.
// pollfor covers longer limits with repeated waits.
constexpr double SINGLE_WAIT_MAX = 604800.0;     // one week
constexpr int CSTR_PREFIX_MAX = 20;

void setflag(int fd, int level, int option) {
  int one = 1;
  setsockopt(fd, level, option, &one, sizeof one);
}

// Past deadlines must become 0, because poll takes a negative time-out as a wait without end.
// Positive times round to the nearest millisecond: 0.0016 s gives 2, 0.0004 s gives 0.
int waitms(double seconds) {
  if (seconds <= 0.0) return 0;
  return static_cast<int>(seconds * 1000.0 + 0.5);
}

void addrtext(const sockaddr_in *a, char *out) {
  out[0] = '\0';
  if (!inet_ntop(AF_INET, &a->sin_addr, out, 32)) out[0] = '\0';
}

// Fills the local port and address and, when known, the peer's address.
void recordends(SockConn *c) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(c->fd, reinterpret_cast<sockaddr *>(&a), &len) == 0) {
    c->localport = ntohs(a.sin_port);
    addrtext(&a, c->localaddr);
  }
  len = sizeof a;
  // A listening socket has no peer, so getpeername fails and peeraddr keeps the empty text of the
  // zeroed record.
  if (getpeername(c->fd, reinterpret_cast<sockaddr *>(&a), &len) == 0) addrtext(&a, c->peeraddr);
}

// Takes over fd: a failure closes it here, so callers can return the code with nothing left to
// release.
int newconn(int fd, SockConn **out) {
  auto *c = static_cast<SockConn *>(envcalloc(nullptr, 1, sizeof(SockConn)));
  if (!c) {
    close(fd);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  c->fd = fd;
  recordends(c);
  *out = c;
  return 0;
}

// Waits for the events on fd until `deadline` (wall seconds), each wait at
// most SINGLE_WAIT_MAX; an interrupted wait is repeated. Returns poll's
// last result (0 on time-out, -1 on failure).
int pollfor(int fd, short events, double deadline, short *revents) {
  for (;;) {
    // The remainder is computed anew in each round, so interruptions do not lengthen the total
    // wait. A deadline already passed still gets one poll with time-out 0, which finds data that
    // has arrived.
    double left = deadline - getwalltime();
    if (left > SINGLE_WAIT_MAX) left = SINGLE_WAIT_MAX;
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, waitms(left));
    if (r < 0 && errno == EINTR) continue;
    // The half millisecond matches the rounding in waitms: a smaller remainder would become a wait
    // of 0 ms and the loop would spin.
    if (r == 0 && deadline - getwalltime() > 0.0005) continue;  // a capped single wait
    *revents = p.revents;
    return r;
  }
}

// Sets up one resolved address: returns the connected descriptor, -1 to try
// the next address, -2 when the connection failed for good.
int tryconnect(const addrinfo *ai, double limit) {
  int fd = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
  if (fd < 0) return -1;
  int flags = fcntl(fd, F_GETFL, 0);
  // In non-blocking mode connect returns at once with EINPROGRESS, so the wait is bounded by the
  // limit below and not by the system's own connect time-out.
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  setflag(fd, IPPROTO_TCP, TCP_NODELAY);
  setflag(fd, SOL_SOCKET, SO_KEEPALIVE);
  setflag(fd, SOL_SOCKET, SO_REUSEADDR);
  // A negative limit means the longest wait, not none; 0 checks the socket once.
  if (limit < 0.0 || limit > CONNECT_WAIT_MAX) limit = CONNECT_WAIT_MAX;
  short rev = 0;
  int ready = pollfor(fd, POLLOUT, getwalltime() + limit, &rev);
  int err = 0;
  socklen_t len = sizeof err;
  // A writable socket only shows that the attempt has ended. SO_ERROR tells whether it succeeded,
  // for example ECONNREFUSED when nobody listens on the port.
  if (ready != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
    socklogerror(LOG_ERR, 0, "Connection failed: %s", ready == 0 ? "timed out" : std::strerror(err ? err : errno));
    close(fd);
    return -2;
  }
  // Blocking mode has to come back: socksend treats every error but EINTR as final, so a full send
  // buffer would otherwise end a transfer with EAGAIN.
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

int sockconnect(const char *host, int port, double limit, SockConn **out) {
  *out = nullptr;
  if (port < 0 || port >= 65536 || !host) return TVK_ERROR_NETWORK;
  char service[16];
  std::snprintf(service, sizeof service, "%d", port);
  addrinfo hints{};
  // IPv4 only, since recordends reads the addresses as sockaddr_in.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *list = nullptr;
  int g = getaddrinfo(host, service, &hints, &list);
  if (g != 0) {
    socklogerror(LOG_ERR, 0, "Unable to resolve host %s: %s", host, gai_strerror(g));
    return TVK_ERROR_NETWORK;
  }
  int fd = -1;
  // Only addresses that fail at once (-1) lead to the next one. A time-out or a late refusal (-2)
  // ends the search, so the limit is spent at most once however many addresses the host has.
  for (const addrinfo *ai = list; ai && fd < 0; ai = ai->ai_next) {
    fd = tryconnect(ai, limit);
    if (fd == -2) break;
  }
  freeaddrinfo(list);
  if (fd < 0) {
    socklogerror(LOG_ERR, 0, "Unable to connect to %s:%d", host, port);
    return TVK_ERROR_NETWORK;
  }
  return newconn(fd, out);
}

int socklisten(int *port, SockConn **out) {
  *out = nullptr;
  if (*port < 0 || *port >= 65536) return TVK_ERROR_NETWORK;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    socklogerror(LOG_ERR, 0, "Unable to create socket: %s", std::strerror(errno));
    return TVK_ERROR_NETWORK;
  }
  setflag(fd, IPPROTO_TCP, TCP_NODELAY);
  setflag(fd, SOL_SOCKET, SO_KEEPALIVE);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(*port));
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd, 99) != 0) {
    socklogerror(LOG_ERR, 0, "Unable to listen on port %d: %s", *port, std::strerror(errno));
    close(fd);
    return TVK_ERROR_NETWORK;
  }
  int rc = newconn(fd, out);
  // With *port 0 the system has chosen the port at bind, and recordends has read it back through
  // getsockname.
  if (rc == 0) *port = (*out)->localport;
  return rc;
}

int sockaccept(SockConn *listener, double limit, SockConn **out) {
  *out = nullptr;
  if (!listener || listener->fd < 0) return TVK_ERROR_NETWORK;
  // Here a negative limit means a single check without waiting, the opposite of tryconnect.
  if (limit < 0.0) limit = 0.0;
  if (limit > ACCEPT_LIMIT_MAX) limit = ACCEPT_LIMIT_MAX;
  short rev = 0;
  // A time-out is not logged and returns the same code as a failed poll, so callers cannot tell
  // the two apart.
  if (pollfor(listener->fd, POLLIN, getwalltime() + limit, &rev) != 1) return TVK_ERROR_NETWORK;
  int fd;
  do {
    fd = accept(listener->fd, nullptr, nullptr);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    socklogerror(LOG_ERR, 0, "Accept failed: %s", std::strerror(errno));
    return TVK_ERROR_NETWORK;
  }
  setflag(fd, IPPROTO_TCP, TCP_NODELAY);
  setflag(fd, SOL_SOCKET, SO_KEEPALIVE);
  return newconn(fd, out);
}

void closesocketconn(SockConn **conn) {
  if (!*conn) return;
  if ((*conn)->fd >= 0) close((*conn)->fd);
  envfree(nullptr, *conn);
  *conn = nullptr;
}

int64_t sockrecv(SockConn *conn, void *buf, int64_t n, double limit) {
  if (n <= 0 || !conn || conn->fd < 0) return 0;
  // One deadline covers all n bytes, however many pieces they arrive in; the limit does not start
  // again after each piece.
  double deadline = getwalltime() + (limit > SINGLE_WAIT_MAX ? SINGLE_WAIT_MAX : limit);
  auto *p = static_cast<char *>(buf);
  int64_t got = 0;
  while (got < n) {
    short rev = 0;
    if (pollfor(conn->fd, POLLIN, deadline, &rev) < 1) break;
    ssize_t r = recv(conn->fd, p + got, static_cast<size_t>(n - got), 0);
    if (r < 0 && errno == EINTR) continue;
    // A result of 0 means that the peer closed its side. The bytes received so far stay in buf and
    // the short count tells the caller.
    if (r < 1) break;
    got += r;
  }
  return got;
}

int socksend(SockConn *conn, const void *data, int64_t n) {
  if (!conn || conn->fd < 0 || n < 0) return TVK_ERROR_NETWORK;
  const auto *p = static_cast<const char *>(data);
  while (n > 0) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
    // ends the process by default. A partial send is continued from where it stopped.
    ssize_t r = send(conn->fd, p, static_cast<size_t>(n), MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r < 1) {
      socklogerror(LOG_ERR, 0, "Send failed: %s", r < 0 ? std::strerror(errno) : "nothing sent");
      return TVK_ERROR_NETWORK;
    }
    p += r;
    n -= r;
  }
  return 0;
}

namespace {

// Reads `width` characters and scans them as one decimal integer.
int recvnumber(SockConn *conn, int width, double limit, long long *value) {
  char text[16] = {};
  if (sockrecv(conn, text, width, limit) != width) return TVK_ERROR_NETWORK;
  char *end = nullptr;
  errno = 0;
  *value = std::strtoll(text, &end, 10);
  if (end == text || errno) return TVK_ERROR_NETWORK;
  return 0;
}

// The length behind a "%4d" or "%4d%12d" prefix.
int recvstrlength(SockConn *conn, double limit, int64_t *len) {
  long long v;
  int rc = recvnumber(conn, 4, limit, &v);
  // The mark fills exactly four characters and is negative, so it cannot be mistaken for a length.
  // A text of 12000 bytes comes behind "-327" and "       12000". Other negative values are
  // refused below.
  if (rc == 0 && v == LONG_STR_MARK) rc = recvnumber(conn, 12, limit, &v);
  if (rc == 0 && (v < 0 || v > INT_MAX)) rc = TVK_ERROR_NETWORK;
  *len = rc ? -1 : v;
  return rc;
}

// The caller owns the text on success; on failure it is freed here and *out is left alone. A
// length of 0 yields an allocated empty string.
int recvnewtext(SockConn *conn, int64_t len, double limit, char **out) {
  auto *text = static_cast<char *>(envmalloc(nullptr, static_cast<size_t>(len) + 1));
  if (!text) return TVK_ERROR_OUT_OF_MEMORY;
  if (sockrecv(conn, text, len, limit) != len) {
    envfree(nullptr, text);
    return TVK_ERROR_NETWORK;
  }
  text[len] = '\0';
  *out = text;
  return 0;
}

}  // namespace

int socksendstr(SockConn *conn, const char *text) {
  size_t len = std::strlen(text);
  if (len > INT_MAX) return TVK_ERROR_NETWORK;
  char prefix[32];
  // 9999 is the largest length that fits four characters; a fifth digit would shift everything the
  // receiver reads after it. "hello" goes out as "   5hello", an empty text as its prefix alone.
  int plen = len <= SHORT_STR_MAX
                 ? std::snprintf(prefix, sizeof prefix, "%4d", static_cast<int>(len))
                 : std::snprintf(prefix, sizeof prefix, "%4d%12d", LONG_STR_MARK, static_cast<int>(len));
  int rc = socksend(conn, prefix, plen);
  if (rc == 0 && len) rc = socksend(conn, text, static_cast<int64_t>(len));
  return rc;
}

int sockrecvstrbuf(SockConn *conn, char *buf, int64_t capacity, double limit) {
  int64_t len;
  int rc = recvstrlength(conn, limit, &len);
  if (rc) return rc;
  // Equality is refused too, because the NUL needs a byte: a buffer of 10 takes at most 9
  // characters. The check comes before the text is read, so buf is not overrun.
  if (len >= capacity) return TVK_ERROR_NETWORK;
  if (sockrecv(conn, buf, len, limit) != len) return TVK_ERROR_NETWORK;
  buf[len] = '\0';
  return 0;
}

int sockrecvstr(SockConn *conn, double limit, char **out) {
  *out = nullptr;
  int64_t len;
  int rc = recvstrlength(conn, limit, &len);
  return rc ? rc : recvnewtext(conn, len, limit, out);
}

int socksendcstr(SockConn *conn, const char *text) {
  size_t len = std::strlen(text);
  if (len > INT_MAX) return TVK_ERROR_NETWORK;
  char prefix[16];
  int plen = std::snprintf(prefix, sizeof prefix, "%d,", static_cast<int>(len));
  int rc = socksend(conn, prefix, plen);
  if (rc == 0 && len) rc = socksend(conn, text, static_cast<int64_t>(len));
  return rc;
}

int sockrecvcstr(SockConn *conn, double limit, char **out) {
  *out = nullptr;
  char prefix[CSTR_PREFIX_MAX + 1] = {};
  int n = 0;
  for (;;) {
    // Ends the search for the comma after 20 characters, which leaves the last array element for
    // the NUL.
    if (n == CSTR_PREFIX_MAX) return TVK_ERROR_NETWORK;
    // Read byte by byte because the prefix has no fixed width; a larger read could swallow the
    // start of the text. The limit applies to each of these receives afresh.
    if (sockrecv(conn, prefix + n, 1, limit) != 1) return TVK_ERROR_NETWORK;
    if (prefix[n] == ',') break;
    n++;
  }
  prefix[n] = '\0';
  char *end = nullptr;
  errno = 0;
  long long len = std::strtoll(prefix, &end, 10);
  // The whole prefix must be a number: "5," is accepted, while "," and "5x," are refused.
  if (end == prefix || *end || errno || len < 0 || len > INT_MAX) return TVK_ERROR_NETWORK;
  return recvnewtext(conn, len, limit, out);
}

// Sends the decimal text behind its own length, sign included, so sockrecvcstr can read it: -45
// goes out as "3,-45".
int socksendint(SockConn *conn, int value) {
  char digits[16];
  int dlen = std::snprintf(digits, sizeof digits, "%d", value);
  char text[32];
  int tlen = std::snprintf(text, sizeof text, "%d,%d", dlen, value);
  return socksend(conn, text, tlen);
}

int sockalive(SockConn *conn) {
  if (!conn || conn->fd < 0) return 0;
  pollfd p{conn->fd, POLLIN, 0};
  int r = poll(&p, 1, 0);
  if (r < 0) return 0;
  if (r == 0) return 1;
  // Poll reports a closed connection as readable as well, so the count of waiting bytes decides: 0
  // bytes on a readable socket means the end of the stream.
  int waiting = 0;
  if (ioctl(conn->fd, FIONREAD, &waiting) != 0) return 0;
  return waiting > 0 ? 1 : 0;
}

int sockreadable(SockConn *conn) {
  if (!conn || conn->fd < 0) return 0;
  pollfd p{conn->fd, POLLIN, 0};
  if (poll(&p, 1, 0) < 1) return 0;
  // Hang-up and error count as readable, so that a caller goes on to receive and notices the end
  // there.
  return (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void socklogerror(int level, int echo, const char *fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  // Longer messages are cut to 1023 characters.
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  openlog("tvk", LOG_PID, LOG_USER);
  // The finished text goes through "%s" because a percent sign in it, say from a host name, would
  // otherwise be taken as a format.
  syslog(level, "%s", text);
  closelog();
  if (echo) {
    std::printf("%s\n", text);
    std::fflush(stdout);
  }
}

}  // namespace tvk
