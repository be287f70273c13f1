// libFuzzer target of the frame and reply parsers. The first byte picks
// the path: even, the bytes are an HTTP reply body (big-endian messages,
// several in a row, a command-67 reply unpacked and handed out reply by
// reply); odd, they arrive over a TCP connection (host order) and are read
// message by message. Malformed input must come back as an error code,
// never as a crash, a leak or a read outside the input. Built and run by
// scripts/fuzz-frames, not by the test suite.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "remote/callargs.h"
#include "remote/callqueue.h"

namespace {

struct Input {
  const uint8_t *data;
  size_t size, pos;
};

int memrecv(void *c, void *buf, size_t n, double, size_t *got) {
  Input *in = static_cast<Input *>(c);
  size_t take = n < in->size - in->pos ? n : in->size - in->pos;
  std::memcpy(buf, in->data + in->pos, take);
  in->pos += take;
  *got = take;
  return take == n ? 0 : 10022;  // a connection that closed after the input
}
int memsend(void *, const void *, size_t) { return 0; }
int closed(void *) { return 0; }

void check(int rc) {
  if (rc != 0 && rc != 10001 && rc != 10003 && rc != 10006 && rc != 10022) std::abort();
}

void replies(tvk::FrameCodec *c) {
  int got = 0, rc;
  while ((rc = tvk::parsereplyframe(c, &got)) == 0 && got) {
    if (c->command != tvk::BATCHCOMMAND) continue;
    tvk::CallQueue *q = nullptr;
    if (tvk::newcallqueue(nullptr, &q)) std::abort();
    rc = tvk::unpackreplybatch(c, q);
    check(rc);
    while (!rc && !tvk::callqueueempty(q)) check(rc = tvk::nextqueuedreply(q, c));
    tvk::freecallqueue(nullptr, &q);
  }
  check(rc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  tvk::FrameCodec *c = nullptr;
  if (tvk::newframecodec(nullptr, &c) || tvk::initcompression(c)) std::abort();
  Input in{data + 1, size - 1, 0};
  if (data[0] % 2 == 0) {
    if (tvk::appendreplybody(c, in.data, in.size)) std::abort();
    replies(c);
  } else {
    c->io = tvk::FrameIo{&in, memsend, memrecv, closed};
    int rc = 0;
    while (in.pos < in.size && (rc = tvk::recvreplymessage(c, 0)) == 0) {
    }
    check(rc);
  }
  tvk::freeframecodec(&c);
  return 0;
}
