/*
 * Encodes the arguments of a call as 20-byte headers followed by data, and decodes such blocks
 * into the reply slots of a FrameCodec. Outgoing TCP messages pass through sendarg into a shared
 * send buffer, while HTTP requests are first copied into an UploadMsg that a libcurl callback then
 * drains. Incoming blocks, from the connection or from an accumulated HTTP body, have their
 * headers checked before their data is used, are inflated if needed and then go into the slots.
 * The slots are shared by both input paths and cleared before a new message is read into them, so
 * a caller must take its data out before that. Compression works only between initcompression and
 * freecompression, which create and release both zlib streams together.
 */
#include "remote/callargs.h"

#include <zlib.h>

#include <bit>
#include <climits>
#include <cstring>

#include "env/errors.h"
#include "remote/callqueue.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// zlib takes at most this much input and output per step.
constexpr uint64_t ZSTEP = 1000000000;
// deflate never shrinks data by more than about 1032:1, so a compressed
// block that claims to expand further is malformed; checking this keeps a
// forged count from making us allocate what the bytes cannot fill.
constexpr uint64_t MAXINFLATERATIO = 1032;
// Data of a TCP block is taken in pieces of this size as it arrives, so
// that a forged length cannot make us allocate what was never sent.
constexpr uint64_t RECVPIECE = 1 << 20;

// On a big-endian host, host order already equals big-endian wire order, so swapelems does nothing
// there and sendarg needs no converted copy.
constexpr bool hostlittle = std::endian::native == std::endian::little;

// Element width for byte-order conversion: 4, 8 or 0 for none.
int swapwidth(int32_t type) {
  // Character data, string pointers and handles fall to the default and travel as raw bytes. So do
  // codes with ARGCOMPRESSED added, which is why elements are swapped before deflating and after
  // inflating.
  switch (type) {
    case ARG_INT:
    case ARG_INTS: return 4;
    case ARG_DOUBLE:
    case ARG_INT64:
    case ARG_SIZE:
    case ARG_DOUBLES:
    case ARG_INT64S:
    case ARG_SIZES: return 8;
    default: return 0;
  }
}

// Converts the elements between host order and big-endian (one operation
// both ways).
void swapelems(int32_t type, void *data, uint64_t size) {
  if (!hostlittle || !data) return;
  int w = swapwidth(type);
  // The element loops stop at the last whole element, and the swap helpers go through memcpy, so
  // data needs no particular alignment.
  unsigned char *p = static_cast<unsigned char *>(data);
  if (w == 4)
    for (uint64_t i = 0; i + 4 <= size; i += 4) byteswap32(p + i);
  else if (w == 8)
    for (uint64_t i = 0; i + 8 <= size; i += 8) byteswap64(p + i);
}

// Size values travel under the int64 codes, as both are 8 bytes wide: 5 becomes 4 and 11 becomes
// 10. Other codes pass unchanged.
int32_t wirecode(int32_t type) {
  if (type == ARG_SIZE) return ARG_INT64;
  if (type == ARG_SIZES) return ARG_INT64S;
  return type;
}

// Stores the lowest byte last, independent of host order: 12 becomes seven zero bytes followed by
// 0x0C.
void putbe64(unsigned char *p, uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}
void putbe32(unsigned char *p, uint32_t v) {
  for (int i = 3; i >= 0; --i, v >>= 8) p[i] = static_cast<unsigned char>(v);
}
// Inverse of putbe64. It reads byte by byte, so p may point anywhere inside a reply body.
uint64_t getbe64(const unsigned char *p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}
uint32_t getbe32(const unsigned char *p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | p[i];
  return v;
}

// The 20-byte header of a message or argument block.
void putheader(unsigned char *h, uint64_t length, int32_t code, uint64_t biased, bool bigendian) {
  // The length counts what follows its own 8 bytes: 4 of code, 8 of count, then the data. A block
  // without data therefore has length 12, and three int32 values give 24.
  if (bigendian) {
    putbe64(h, length);
    putbe32(h + 8, static_cast<uint32_t>(code));
    putbe64(h + 12, biased);
  } else {
    // The count sits at offset 12, which is not a multiple of 8, so the fields are copied instead
    // of stored through typed pointers.
    std::memcpy(h, &length, 8);
    std::memcpy(h + 8, &code, 4);
    std::memcpy(h + 12, &biased, 8);
  }
}

// The message header's count is a 32-bit sum, sign-extended.
uint64_t biasedargcount(int32_t n) {
  // Adding as unsigned avoids signed overflow. Three arguments give 0x7FFFFFDF; the sum would turn
  // negative from 36 on, beyond the MAXCALLARGS of 30 that the callers enforce.
  int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(n) + static_cast<uint32_t>(COUNTBIAS));
  return static_cast<uint64_t>(static_cast<int64_t>(sum));
}

// Records the reason and returns the code, so that a caller can refuse input in a single return
// statement.
int malformed(Env *env, const char *what) {
  seterror(env, TVK_ERROR_NETWORK, 1, "Malformed message from server: %s", what);
  return TVK_ERROR_NETWORK;
}

int nomemory(Env *env) {
  seterror(env, TVK_ERROR_OUT_OF_MEMORY, 1, "Out of memory");
  return TVK_ERROR_OUT_OF_MEMORY;
}

// These two let zlib allocate its internal state through the Env, which arrives as the opaque
// pointer set in newstream.
void *zalloc(void *opaque, uInt items, uInt size) { return envcalloc(static_cast<Env *>(opaque), items, size); }
void zfree(void *opaque, void *p) { envfree(static_cast<Env *>(opaque), p); }

z_stream *newstream(Env *env) {
  z_stream *s = static_cast<z_stream *>(envcalloc(env, 1, sizeof(z_stream)));
  if (s) {
    // zlib reads these three fields during deflateInit and inflateInit, so they must be in place
    // before either runs.
    s->zalloc = zalloc;
    s->zfree = zfree;
    s->opaque = env;
  }
  return s;
}

// Checks one received argument header and answers the data length it
// announces; the message of a refusal is recorded.
int checkarghead(Env *env, uint64_t length, int32_t code, int64_t count, uint64_t *datalen) {
  // Must come before the subtraction, which would otherwise wrap to a huge data length.
  if (length < 12) return malformed(env, "block length below 12");
  *datalen = length - 12;
  // Compressed codes are the plain code plus 100, so 107 is a deflated int32 array. The count
  // describes the elements after inflation in either case.
  int32_t type = code >= ARGCOMPRESSED ? code - ARGCOMPRESSED : code;
  if (count < 0 || argtypeinvalid(type, static_cast<uint64_t>(count)) || code >= 2 * ARGCOMPRESSED ||
      (code >= 14 && code < ARGCOMPRESSED))
    return malformed(env, "bad argument type or count");
  // Computed with the overflow check because the count comes from the wire; a wrapped product
  // could match a short data length.
  uint64_t expected = 0;
  if (!argbytesizechecked(type, static_cast<uint64_t>(count), &expected))
    return malformed(env, "argument size overflows");
  // Plain data must match exactly: an int32 array with count 3 needs 12 bytes of data, hence a
  // block length of 24.
  if (code < ARGCOMPRESSED) {
    if (*datalen != expected) return malformed(env, "argument length disagrees with its count");
  } else {
    // Compressed data may not exceed its plain size, as deflatearg sends it only when it is
    // smaller. The 64 is slack for small blocks: for 1032000 expected bytes the quotient is 1000,
    // so 936 compressed bytes pass and 935 are refused.
    if (*datalen > expected || expected / MAXINFLATERATIO > *datalen + 64)
      return malformed(env, "compressed length disagrees with its count");
  }
  return 0;
}

// Stores one decoded argument in the next reply slot; takes the buffer.
void storereply(FrameCodec *c, int slot, int32_t type, int64_t count, void *data, uint64_t len) {
  // An empty argument is represented by a null pointer, so a buffer that came with zero length,
  // such as the one spare byte inflatearg allocates, is released here.
  if (len == 0 && data) {
    envfree(c->env, data);
    data = nullptr;
  }
  c->replytype[slot] = type;
  c->replycount[slot] = count;
  c->replydata[slot] = data;
}

// Zeroing the capacity along with the pointer makes the next appendreplybody start a fresh
// allocation at offset 0.
void freereplybody(FrameCodec *c) {
  envfree(c->env, c->reply.bytes);
  c->reply.bytes = nullptr;
  c->reply.capacity = c->reply.length = c->reply.pos = 0;
}

}  // namespace

int addcallarg(CallArgs *args, int32_t type, uint64_t count, const void *data) {
  // Returns the error code without recording a message, since no Env is at hand. The slot keeps
  // only the pointer, so the data must outlive the send or the copy made by uploadinit.
  if (args->numargs < 0 || args->numargs >= MAXCALLARGS) return TVK_ERROR_INVALID_ARGUMENT;
  args->arg[args->numargs++] = CallSlot{type, count, data};
  return 0;
}

// Scalars give their fixed width whatever the count, so an ARG_INT with count 0 still yields 4.
// Callers without data must use size 0 themselves, as sendarg and uploadinit do. Array products
// can wrap here; counts from outside go through argbytesizechecked. Unknown codes give 0.
uint64_t argbytesize(int32_t type, uint64_t count) {
  switch (type) {
    case ARG_CHAR: return 1;
    case ARG_INT: return 4;
    case ARG_DOUBLE:
    case ARG_INT64:
    case ARG_SIZE:
    case ARG_HANDLE: return 8;
    case ARG_STRING:
    case ARG_CHARS: return count;
    case ARG_INTS: return 4 * count;
    case ARG_DOUBLES:
    case ARG_STRPTRS:
    case ARG_INT64S:
    case ARG_SIZES:
    case ARG_HANDLES: return 8 * count;
    default: return 0;
  }
}

bool argbytesizechecked(int32_t type, uint64_t count, uint64_t *size) {
  uint64_t width = 1;
  if (type == ARG_INTS) width = 4;
  else if (type == ARG_DOUBLES || type == ARG_STRPTRS || type == ARG_INT64S || type == ARG_SIZES ||
           type == ARG_HANDLES)
    width = 8;
  *size = 0;
  // Dividing first keeps the test itself from overflowing. On refusal the size stays 0.
  if (count > SIZE_MAX / width) return false;
  *size = argbytesize(type, count);
  return true;
}

int argtypeinvalid(int32_t type, uint64_t count) {
  // Answers 1 for a code outside 0 to 13, which includes codes with ARGCOMPRESSED added, so
  // callers strip that first.
  if (type < 0 || type > ARG_HANDLES) return 1;
  bool scalar = type == ARG_CHAR || type == ARG_INT || type == ARG_DOUBLE || type == ARG_INT64 ||
                type == ARG_SIZE || type == ARG_HANDLE;
  return scalar && count > 1 ? 1 : 0;
}

void byteswap32(void *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}

void byteswap64(void *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

int newframecodec(Env *env, FrameCodec **out) {
  *out = static_cast<FrameCodec *>(envcalloc(env, 1, sizeof(FrameCodec)));
  // On failure the caller's pointer is null, which freeframecodec accepts.
  if (!*out) return nomemory(env);
  (*out)->env = env;
  (*out)->numreplies = NOREPLYREAD;
  return 0;
}

void freeframecodec(FrameCodec **codec) {
  // Accepts a null codec and nulls the caller's pointer at the end. The record itself goes last,
  // because each step before it still reads the Env from it.
  FrameCodec *c = *codec;
  if (!c) return;
  clearreplies(c);
  freereplybody(c);
  freecallqueue(c->env, &c->deferred);
  freecallqueue(c->env, &c->received);
  freecompression(c);
  envfree(c->env, c);
  *codec = nullptr;
}

// Sets up both streams or neither, so a nonzero compress flag guarantees that both pointers are
// usable. The codec must not hold streams already, as the pointers are overwritten.
int initcompression(FrameCodec *c) {
  z_stream *d = newstream(c->env);
  z_stream *i = newstream(c->env);
  bool dok = d && deflateInit(d, 1) == Z_OK;
  bool iok = i && inflateInit(i) == Z_OK;
  if (!dok || !iok) {
    // Only a stream whose init succeeded may be ended, and it must be ended before its z_stream is
    // freed, since zlib finds its internal state and the free callback through it.
    if (dok) deflateEnd(d);
    if (iok) inflateEnd(i);
    envfree(c->env, d);
    envfree(c->env, i);
    return nomemory(c->env);
  }
  c->deflater = d;
  c->inflater = i;
  c->compress = 1;
  return 0;
}

// May be called when no streams exist or more than once, because the pointers are cleared
// afterwards.
void freecompression(FrameCodec *c) {
  if (c->deflater) {
    deflateEnd(static_cast<z_stream *>(c->deflater));
    envfree(c->env, c->deflater);
  }
  if (c->inflater) {
    inflateEnd(static_cast<z_stream *>(c->inflater));
    envfree(c->env, c->inflater);
  }
  c->deflater = c->inflater = nullptr;
  c->compress = 0;
}

void clearreplies(FrameCodec *c) {
  // Walks every slot instead of numreplies of them: recvreplymessage sets that count only after
  // its last argument, so a message that fails halfway leaves filled slots the count does not
  // show.
  for (int k = 0; k < MAXREPLYARGS; ++k) {
    envfree(c->env, c->replydata[k]);
    c->replydata[k] = nullptr;
    c->replycount[k] = 0;
    c->replytype[k] = 0;
  }
  c->numreplies = NOREPLYREAD;
}

int deflatearg(FrameCodec *c, int32_t *type, uint64_t *size, void **data, int freeold) {
  // Tiny or absent data goes out as it is. Returning 0 with type, size and data untouched means
  // "send plain", which is also the outcome when compression does not pay off.
  if (!c->compress || *size <= 16 || !*data) return 0;
  // The output gets no more room than the input had, so running out of room already proves that
  // there is no gain.
  unsigned char *out = static_cast<unsigned char *>(envmalloc(c->env, *size));
  if (!out) return nomemory(c->env);
  z_stream *s = static_cast<z_stream *>(c->deflater);
  // The stream is reused for each argument; the reset starts an independent zlib stream, so the
  // receiver can inflate each argument alone.
  deflateReset(s);
  s->avail_in = 0;
  s->avail_out = 0;
  const unsigned char *in = static_cast<const unsigned char *>(*data);
  uint64_t inleft = *size, outleft = *size;
  s->next_in = const_cast<unsigned char *>(in);
  s->next_out = out;
  int rc = Z_OK;
  while (rc == Z_OK) {
    // avail_in and avail_out are 32-bit in zlib, so larger data is fed in steps: 2500000000 bytes
    // go in as 1000000000, 1000000000 and 500000000.
    if (s->avail_in == 0) {
      s->avail_in = static_cast<uInt>(inleft < ZSTEP ? inleft : ZSTEP);
      inleft -= s->avail_in;
    }
    if (s->avail_out == 0) {
      if (outleft == 0) break;  // no room: no gain
      s->avail_out = static_cast<uInt>(outleft < ZSTEP ? outleft : ZSTEP);
      outleft -= s->avail_out;
    }
    // Z_FINISH may be given only once the last piece of input has been handed over, which is when
    // inleft has reached 0.
    rc = deflate(s, inleft == 0 ? Z_FINISH : Z_NO_FLUSH);
    if (rc == Z_BUF_ERROR) rc = Z_OK;  // needs the next step of room or input
    if (rc == Z_OK && s->avail_out != 0 && s->avail_in != 0) break;  // stalled
  }
  uint64_t produced = static_cast<uint64_t>(s->next_out - out);
  // Covers both running out of room and a result that is not smaller. The original buffer is still
  // intact and stays with the caller.
  if (rc != Z_STREAM_END || produced >= *size) {
    envfree(c->env, out);
    return 0;
  }
  // The old buffer is freed only on success, so after an error or a plain result the caller still
  // owns what it passed in.
  if (freeold) envfree(c->env, *data);
  *data = out;
  *size = produced;
  *type += ARGCOMPRESSED;
  return 0;
}

int inflatearg(FrameCodec *c, int32_t *type, uint64_t count, uint64_t *size, void **data, int freeold) {
  // A plain argument passes through untouched, so callers can run each received block through
  // here.
  if (*type < ARGCOMPRESSED) return 0;
  int32_t plain = *type - ARGCOMPRESSED;
  uint64_t expected = 0;
  // SIZE_MAX is excluded because one byte is added to the size below and would wrap it to 0.
  if (argtypeinvalid(plain, count) || !argbytesizechecked(plain, count, &expected) || expected == SIZE_MAX)
    return malformed(c->env, "bad compressed argument");
  if (!c->inflater) return malformed(c->env, "compressed argument without compression");
  // The spare byte exposes a stream that is too long: if 12 bytes are expected and 13 or more come
  // out, the produced count differs from 12 and the data is refused.
  unsigned char *out = static_cast<unsigned char *>(envmalloc(c->env, expected + 1));
  if (!out) return nomemory(c->env);
  z_stream *s = static_cast<z_stream *>(c->inflater);
  inflateReset(s);
  uint64_t inleft = *size, outleft = expected + 1;
  s->next_in = static_cast<unsigned char *>(*data);
  s->avail_in = 0;
  s->next_out = out;
  s->avail_out = 0;
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (s->avail_out == 0) {
      // Leaving with rc still Z_OK makes the check after the loop refuse the data.
      if (outleft == 0) break;  // more than expected
      s->avail_out = static_cast<uInt>(outleft < ZSTEP ? outleft : ZSTEP);
      outleft -= s->avail_out;
    }
    if (s->avail_in == 0 && inleft > 0) {
      s->avail_in = static_cast<uInt>(inleft < ZSTEP ? inleft : ZSTEP);
      inleft -= s->avail_in;
    }
    rc = inflate(s, Z_NO_FLUSH);
    // No progress without more input: the data ended before the stream.
    if (rc == Z_BUF_ERROR) rc = s->avail_in == 0 && inleft == 0 ? Z_DATA_ERROR : Z_OK;
  }
  uint64_t produced = static_cast<uint64_t>(s->next_out - out);
  // Both conditions matter: the stream must have reached its end, checksum included, and must have
  // filled exactly the size its count implies. The input buffer is left to the caller on failure.
  if (rc != Z_STREAM_END || produced != expected) {
    envfree(c->env, out);
    return malformed(c->env, "compressed argument does not inflate to its size");
  }
  if (freeold) envfree(c->env, *data);
  *data = out;
  *size = expected;
  *type = plain;
  // The result still has the sender's byte order; parsereplyargs swaps it afterwards for HTTP
  // replies.
  return 0;
}

// --- TCP output -------------------------------------------------------

namespace {

// Copies into the send buffer and passes it on each time it is full. With 65530 bytes buffered, a
// 20-byte header puts 6 bytes in, sends 65536 and leaves 14 buffered.
void sendbytes(FrameCodec *c, const void *bytes, uint64_t n) {
  const unsigned char *p = static_cast<const unsigned char *>(bytes);
  while (n > 0) {
    uint64_t room = SENDBUFSIZE - static_cast<uint64_t>(c->sendfill);
    uint64_t take = n < room ? n : room;
    std::memcpy(c->sendbuf + c->sendfill, p, take);
    c->sendfill += static_cast<int64_t>(take);
    p += take;
    n -= take;
    if (c->sendfill == static_cast<int64_t>(SENDBUFSIZE)) {
      // Send failures show when the next reply is read.
      if (c->io.send) c->io.send(c->io.conn, c->sendbuf, SENDBUFSIZE);
      c->sendfill = 0;
    }
  }
}

// Eight equal bytes followed by a flush, so everything buffered before the marker leaves with it.
void sendmarker(FrameCodec *c, unsigned char byte) {
  unsigned char m[8];
  std::memset(m, byte, sizeof m);
  sendbytes(c, m, sizeof m);
  flushsendbuffer(c);
}

}  // namespace

// Empties the buffer whether or not a send function is bound, and ignores the result of the send.
void flushsendbuffer(FrameCodec *c) {
  if (c->sendfill > 0 && c->io.send) c->io.send(c->io.conn, c->sendbuf, static_cast<size_t>(c->sendfill));
  c->sendfill = 0;
}

void sendendmarker(FrameCodec *c) { sendmarker(c, 0); }
void sendffmarker(FrameCodec *c) { sendmarker(c, 0xFF); }

int sendarg(FrameCodec *c, int32_t type, uint64_t count, const void *data) {
  // Answers 1 without recording a message, unlike the out-of-memory path.
  if (argtypeinvalid(type, count)) return 1;
  // Null data means no elements, so count and size both become 0 and only the 20-byte header goes
  // out, with length 12.
  if (!data) count = 0;
  int32_t code = wirecode(type);
  uint64_t size = data ? argbytesize(type, count) : 0;
  void *copy = nullptr;
  const void *payload = data;
  // Swapping happens in a copy because the data belongs to the caller. One ARG_SIZE value thus
  // goes out under code 4 with 8 swapped bytes and a block length of 20.
  if (size > 0 && (swapwidth(code) != 0 && hostlittle)) {
    copy = envmalloc(c->env, size);
    if (!copy) return nomemory(c->env);
    std::memcpy(copy, data, size);
    swapelems(code, copy, size);
    payload = copy;
  }
  if (size > 16 && c->compress) {
    void *work = const_cast<void *>(payload);
    // The last argument lets deflatearg free its input only if that is the copy made above; the
    // caller's own data must not be freed.
    int rc = deflatearg(c, &code, &size, &work, copy != nullptr);
    if (rc) {
      envfree(c->env, copy);
      return rc;
    }
    // deflatearg has replaced the buffer and already freed any earlier copy, so the compressed
    // buffer becomes the one to free at the end.
    if (work != payload) copy = work;
    payload = work;
  }
  unsigned char h[FRAMEHEADER];
  putheader(h, size + 12, code, count + static_cast<uint64_t>(COUNTBIAS), true);
  sendbytes(c, h, sizeof h);
  if (size > 0) sendbytes(c, payload, size);
  envfree(c->env, copy);
  return 0;
}

// Sends a header with the command in place of a type code, then the arguments, then eight zero
// bytes that also flush the buffer.
int sendmessage(FrameCodec *c, int32_t command, const CallArgs *args) {
  if (args->numargs < 0 || args->numargs > MAXCALLARGS) return 1;
  unsigned char h[FRAMEHEADER];
  putheader(h, 12, command, biasedargcount(args->numargs), true);
  sendbytes(c, h, sizeof h);
  for (int k = 0; k < args->numargs; ++k) {
    const CallSlot &a = args->arg[k];
    int rc = sendarg(c, a.type, a.count, a.data);
    if (rc) {
      c->sendfill = 0;
      return rc;
    }
  }
  sendendmarker(c);
  return 0;
}

// --- TCP input --------------------------------------------------------

int recvframeitem(FrameCodec *c, int32_t *code, int64_t *count, uint64_t *len, void **data, int poll) {
  *code = NOTHINGRECEIVED;
  *count = 0;
  *len = 0;
  *data = nullptr;
  if (!c->io.recv) return malformed(c->env, "no connection");
  unsigned char h[FRAMEHEADER];
  size_t got = 0;
  // A poll waits a tenth of a second for the header; otherwise the limit is effectively endless.
  int rc = c->io.recv(c->io.conn, h, sizeof h, poll ? 0.1 : 1e100, &got);
  if (rc == 1 && got == 0 && poll) {
    // Silence on a live connection is no error: the outputs still say NOTHINGRECEIVED with no
    // data.
    if (c->io.alive && c->io.alive(c->io.conn)) return 0;
    return malformed(c->env, "connection closed");
  }
  while (rc == 1 && got < sizeof h) {  // a header begun inside the poll wait is read whole
    size_t more = 0;
    rc = c->io.recv(c->io.conn, h + got, sizeof h - got, 1e100, &more);
    got += more;
  }
  if (rc != 0) return malformed(c->env, "short header");
  uint64_t length;
  int32_t wire;
  uint64_t biased;
  // Taken in host order without swapping, unlike the headers of HTTP replies, which readheader
  // converts from big-endian.
  std::memcpy(&length, h, 8);
  std::memcpy(&wire, h + 8, 4);
  std::memcpy(&biased, h + 12, 8);
  int64_t n = static_cast<int64_t>(biased - static_cast<uint64_t>(COUNTBIAS));
  *code = wire;
  *count = n;
  if (length < 12) return malformed(c->env, "block length below 12");
  // Returns before the argument checks because a message header, whose code is a command and not
  // an argument type, also has length 12. recvreplymessage checks empty arguments itself.
  if (length == 12) return 0;
  uint64_t datalen = 0;
  if ((rc = checkarghead(c->env, length, wire, n, &datalen))) return rc;
  unsigned char *buf = nullptr;
  uint64_t have = 0;
  while (have < datalen) {
    // The buffer grows only after the previous piece has arrived: 2.5 MiB announced means
    // allocations of 1, 2 and 2.5 MiB in turn.
    uint64_t piece = datalen - have < RECVPIECE ? datalen - have : RECVPIECE;
    unsigned char *grown = static_cast<unsigned char *>(envrealloc(c->env, buf, have + piece));
    if (!grown) {
      envfree(c->env, buf);
      return nomemory(c->env);
    }
    buf = grown;
    size_t part = 0;
    rc = c->io.recv(c->io.conn, buf + have, piece, 1e100, &part);
    have += part;
    if (rc != 0) {
      envfree(c->env, buf);
      return malformed(c->env, "short data");
    }
  }
  void *out = buf;
  int32_t type = wire;
  // On success the received buffer has been replaced and freed if it was compressed; on failure it
  // is still ours to free.
  if ((rc = inflatearg(c, &type, static_cast<uint64_t>(n), &datalen, &out, 1))) {
    envfree(c->env, buf);
    return rc;
  }
  *code = type;
  *len = datalen;
  *data = out;
  return 0;
}

int recvreplymessage(FrameCodec *c, int poll) {
  // Done before reading, so a failure leaves no data of the previous reply and numreplies at
  // NOREPLYREAD.
  clearreplies(c);
  int32_t code;
  int64_t count;
  uint64_t len;
  void *data;
  int rc = recvframeitem(c, &code, &count, &len, &data, poll);
  if (rc) return rc;
  c->command = code;
  // Zero replies, as opposed to NOREPLYREAD, lets the caller tell an idle poll from a failed read.
  if (code == NOTHINGRECEIVED && count == 0 && len == 0) {
    c->numreplies = 0;
    return 0;
  }
  if (len != 0) {
    envfree(c->env, data);
    return malformed(c->env, "message header with data");
  }
  // The count indexes the reply slots below, so it must be within their number before the loop
  // starts.
  if (count < 0 || count > MAXREPLYARGS) return malformed(c->env, "too many reply arguments");
  for (int k = 0; k < count; ++k) {
    int32_t type;
    int64_t n;
    // Once a message header has arrived its arguments must follow, so these reads wait even when
    // the header was polled for.
    if ((rc = recvframeitem(c, &type, &n, &len, &data, 0))) {
      clearreplies(c);
      return rc;
    }
    // recvframeitem lets a block of length 12 through unchecked. An int32 array with count 3 and
    // no data is refused here, because 12 bytes were expected.
    uint64_t none;
    // A block without data must be an argument that has none.
    if (len == 0 && (rc = checkarghead(c->env, 12, type, n, &none))) {
      clearreplies(c);
      return rc;
    }
    storereply(c, k, type, n, data, len);
  }
  c->numreplies = static_cast<int32_t>(count);
  return 0;
}

// --- HTTP reply bodies ------------------------------------------------

int appendreplybody(FrameCodec *c, const void *bytes, size_t n) {
  ReplyBody &b = c->reply;
  if (n > UINT64_MAX - b.length) return nomemory(c->env);
  uint64_t need = b.length + n;
  if (need > b.capacity) {
    // Doubles the capacity where that suffices, so many small appends cost few reallocations, and
    // otherwise takes the exact need: from 100 bytes, a need of 101 gives 200 and a need of 500
    // gives 500.
    uint64_t cap = b.capacity > need / 2 ? 2 * b.capacity : need;
    unsigned char *grown = static_cast<unsigned char *>(envrealloc(c->env, b.bytes, cap));
    // The body keeps its old buffer and length here, so what was received earlier remains owned
    // and is freed with the codec.
    if (!grown) return nomemory(c->env);
    b.bytes = grown;
    b.capacity = cap;
  }
  if (n) std::memcpy(b.bytes + b.length, bytes, n);
  b.length = need;
  return 0;
}

namespace {

// Reads one big-endian header at the read position.
bool readheader(const ReplyBody &b, uint64_t *length, int32_t *code, uint64_t *biased) {
  // The subtraction cannot wrap because pos stays at or below length: it advances only over
  // headers and data already checked to lie inside the body.
  if (b.length - b.pos < FRAMEHEADER) return false;
  const unsigned char *p = b.bytes + b.pos;
  *length = getbe64(p);
  *code = static_cast<int32_t>(getbe32(p + 8));
  *biased = getbe64(p + 12);
  return true;
}

int parsereplyargs(FrameCodec *c, int32_t numargs) {
  ReplyBody &b = c->reply;
  for (int k = 0; k < numargs; ++k) {
    uint64_t length, biased, datalen = 0;
    int32_t code;
    if (!readheader(b, &length, &code, &biased)) return malformed(c->env, "truncated argument header");
    b.pos += FRAMEHEADER;
    int64_t count = static_cast<int64_t>(biased - static_cast<uint64_t>(COUNTBIAS));
    int rc = checkarghead(c->env, length, code, count, &datalen);
    if (rc) return rc;
    // Compared with what remains instead of adding to pos, since a large announced length could
    // overflow the sum.
    if (datalen > b.length - b.pos) return malformed(c->env, "argument data beyond the body");
    void *data = nullptr;
    if (datalen > 0) {
      // The argument gets its own buffer because the slots outlive the body, which is freed once
      // its last message is parsed.
      data = envmalloc(c->env, datalen);
      if (!data) return nomemory(c->env);
      std::memcpy(data, b.bytes + b.pos, datalen);
    }
    b.pos += datalen;
    int32_t type = code;
    if ((rc = inflatearg(c, &type, static_cast<uint64_t>(count), &datalen, &data, 1))) {
      envfree(c->env, data);
      return rc;
    }
    // Swapped only now: the bytes inside a compressed block are big-endian too, and type holds the
    // plain code only after inflation.
    swapelems(type, data, datalen);
    storereply(c, k, type, count, data, datalen);
    c->numreplies = k + 1;
  }
  return 0;
}

}  // namespace

int parsereplyframe(FrameCodec *c, int *gotone) {
  *gotone = 0;
  ReplyBody &b = c->reply;
  // Having no further message is not an error: the result is 0 with gotone 0, and the slots keep
  // the previous reply.
  if (!b.bytes || b.pos >= b.length) return 0;
  clearreplies(c);
  uint64_t length = 0, biased = 0;
  int32_t command = 0;
  int rc = 0;
  if (!readheader(b, &length, &command, &biased)) rc = malformed(c->env, "truncated message header");
  else if (length != 12) rc = malformed(c->env, "message header with data");
  int64_t numargs = static_cast<int64_t>(biased - static_cast<uint64_t>(COUNTBIAS));
  if (!rc && (numargs < 0 || numargs > MAXREPLYARGS)) rc = malformed(c->env, "too many reply arguments");
  if (!rc) {
    // Only the message header is skipped here; parsereplyargs moves the position over the
    // arguments, leaving it at the next message if the body holds several.
    b.pos += FRAMEHEADER;
    c->command = command;
    c->numreplies = 0;
    rc = parsereplyargs(c, static_cast<int32_t>(numargs));
  }
  if (rc) {
    // What follows a malformed message cannot be found again: drop it all.
    clearreplies(c);
    freereplybody(c);
    return rc;
  }
  c->numreplies = static_cast<int32_t>(numargs);
  *gotone = 1;
  // Freed as soon as the last message is taken, so the next exchange appends to an empty body.
  if (b.pos >= b.length) freereplybody(c);
  return 0;
}

// --- HTTP request bodies ----------------------------------------------

int uploadinit(FrameCodec *c, int32_t command, const CallArgs *args, UploadMsg *msg) {
  // Zeroed before any check, so uploadfree can be called on the message after each kind of
  // failure.
  std::memset(msg, 0, sizeof *msg);
  msg->env = c->env;
  msg->command = command;
  msg->index = -1;
  if (args->numargs < 0 || args->numargs > MAXCALLARGS) return 1;
  for (int k = 0; k < args->numargs; ++k) {
    const CallSlot &a = args->arg[k];
    if (argtypeinvalid(a.type, a.count)) {
      uploadfree(msg);
      return 1;
    }
    uint64_t count = a.data ? a.count : 0;
    uint64_t size = a.data ? argbytesize(a.type, count) : 0;
    int32_t code = wirecode(a.type);
    void *copy = nullptr;
    if (size > 0) {
      // The data is copied because libcurl fetches the body later, through frameupload. No bytes
      // are swapped, as request bodies are in host order.
      copy = envmalloc(c->env, size);
      if (!copy) {
        uploadfree(msg);
        return nomemory(c->env);
      }
      std::memcpy(copy, a.data, size);
      // The copy is ours, so deflatearg may free it when it substitutes the compressed buffer. On
      // an error it is still in place and is freed here.
      if (int rc = deflatearg(c, &code, &size, &copy, 1)) {
        envfree(c->env, copy);
        uploadfree(msg);
        return rc;
      }
    }
    msg->type[k] = code;
    msg->count[k] = count;
    msg->length[k] = size;
    msg->data[k] = copy;
    // Raised only once the slot is complete, so that uploadfree releases exactly the copies made
    // so far.
    msg->numargs = k + 1;
  }
  return 0;
}

void uploadfree(UploadMsg *msg) {
  for (int k = 0; k < msg->numargs; ++k) {
    envfree(msg->env, msg->data[k]);
    msg->data[k] = nullptr;
  }
  msg->numargs = 0;
}

// The exact number of bytes frameupload will produce. One uncompressed array of three int32 values
// gives 20 + 20 + 12 = 52.
uint64_t uploadsize(const UploadMsg *msg) {
  uint64_t n = FRAMEHEADER;
  for (int k = 0; k < msg->numargs; ++k) n += FRAMEHEADER + msg->length[k];
  return n;
}

size_t frameupload(char *buf, size_t size, size_t nitems, void *userdata) {
  UploadMsg *m = static_cast<UploadMsg *>(userdata);
  // libcurl may offer any amount of room, so output can stop inside a header or data block; index
  // and pos remember where. With room for 30 bytes, the first call writes the 20-byte message
  // header and 10 bytes of the first argument's header, and the next resumes at pos 10.
  size_t room = size * nitems, written = 0;
  while (written < room && m->index < m->numargs) {
    // Block of the current index: its header, then (for an argument) its data.
    unsigned char h[FRAMEHEADER];
    uint64_t datalen = 0;
    const unsigned char *data = nullptr;
    if (m->index < 0) {
      // The header is rebuilt on each pass instead of being stored; it comes out the same each
      // time because the message does not change during the upload.
      putheader(h, 12, m->command, biasedargcount(m->numargs), false);
    } else {
      int k = m->index;
      datalen = m->length[k];
      data = static_cast<const unsigned char *>(m->data[k]);
      putheader(h, datalen + 12, m->type[k], m->count[k] + static_cast<uint64_t>(COUNTBIAS), false);
    }
    uint64_t total = FRAMEHEADER + datalen;
    uint64_t take = total - m->pos < room - written ? total - m->pos : room - written;
    for (uint64_t done = 0; done < take;) {
      uint64_t at = m->pos + done;
      uint64_t n;
      // Positions below 20 come from the header, later ones from the data at that position less
      // 20. A whole block of 32 bytes is copied in two rounds, 20 and then 12.
      if (at < FRAMEHEADER) {
        n = FRAMEHEADER - at < take - done ? FRAMEHEADER - at : take - done;
        std::memcpy(buf + written + done, h + at, n);
      } else {
        n = take - done;
        std::memcpy(buf + written + done, data + (at - FRAMEHEADER), n);
      }
      done += n;
    }
    written += take;
    m->pos += take;
    if (m->pos == total) {
      m->pos = 0;
      ++m->index;
    }
  }
  // Returns 0 once index has reached numargs, which libcurl takes as the end of the body.
  return written;
}

// Joins the strings into one buffer, each with its NUL, for the caller to free. A null entry
// counts as an empty string: "ab", null and "c" take 3 + 1 + 2 = 6 bytes. A count of 0 or less
// gives a null buffer and size 0.
int packstrings(Env *env, int count, const char *const *strings, uint64_t *size, char **buffer) {
  *size = 0;
  *buffer = nullptr;
  if (count <= 0) return 0;
  uint64_t total = 0;
  for (int k = 0; k < count; ++k) total += (strings[k] ? std::strlen(strings[k]) : 0) + 1;
  char *buf = static_cast<char *>(envmalloc(env, total));
  if (!buf) return nomemory(env);
  char *p = buf;
  for (int k = 0; k < count; ++k) {
    size_t n = strings[k] ? std::strlen(strings[k]) : 0;
    if (n) std::memcpy(p, strings[k], n);
    p[n] = '\0';
    p += n + 1;
  }
  *size = total;
  *buffer = buf;
  return 0;
}

}  // namespace tvk
