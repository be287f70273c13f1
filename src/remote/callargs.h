// The arguments of one remote or recorded call, the binary frames that
// carry calls and replies (over a TCP connection and in HTTP bodies), the
// per-argument zlib compression and the reply slots.
//
// Byte order is fixed per direction: everything written to a TCP
// connection is big-endian, what is read from one is taken in host order;
// HTTP request bodies are in host order and HTTP reply bodies big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvk {

struct Env;
struct CallQueue;

// Argument type codes. Scalar codes take an element count of 0 or 1.
enum ArgType : int32_t {
  ARG_CHAR = 0,      // one character
  ARG_INT = 1,       // one int32
  ARG_DOUBLE = 2,    // one double
  ARG_STRING = 3,    // NUL-terminated; count = bytes including the NUL
  ARG_INT64 = 4,     // one int64
  ARG_SIZE = 5,      // one 64-bit size value, sent as ARG_INT64
  ARG_CHARS = 6,     // character array
  ARG_INTS = 7,      // int32 array
  ARG_DOUBLES = 8,   // double array
  ARG_STRPTRS = 9,   // array of string pointers; raw bytes on the wire
  ARG_INT64S = 10,   // int64 array
  ARG_SIZES = 11,    // array of 64-bit size values, sent as ARG_INT64S
  ARG_HANDLE = 12,   // one opaque 8-byte handle
  ARG_HANDLES = 13,  // array of handles
};

constexpr int32_t ARGCOMPRESSED = 100;      // added to the code of a deflated argument
constexpr int MAXCALLARGS = 30;
constexpr int MAXREPLYARGS = 25;
constexpr int64_t COUNTBIAS = 0x7FFFFFDC;   // added to every count on the wire
constexpr int32_t NOREPLYREAD = -2000000000;  // reply count before any reply is read
constexpr int32_t NOTHINGRECEIVED = 9999;   // code of a poll that found nothing
constexpr size_t FRAMEHEADER = 20;          // length, code and biased count
constexpr size_t SENDBUFSIZE = 65536;

struct CallSlot {
  int32_t type;
  uint64_t count;
  const void *data;  // the caller's data; null means no elements
};

// Built by the caller on its own stack after zeroing it; owns nothing.
struct CallArgs {
  int32_t numargs;
  CallSlot arg[MAXCALLARGS];
};

// Appends one argument; 10003 when all slots are taken.
int addcallarg(CallArgs *args, int32_t type, uint64_t count, const void *data);

uint64_t argbytesize(int32_t type, uint64_t count);
int argtypeinvalid(int32_t type, uint64_t count);
// The byte size of an argument, 0 when it does not fit in 64 bits or in
// memory (overflow is reported, never wrapped): answers whether it fits.
bool argbytesizechecked(int32_t type, uint64_t count, uint64_t *size);
void byteswap32(void *p);
void byteswap64(void *p);

// Received HTTP reply bodies, which may hold several messages.
struct ReplyBody {
  unsigned char *bytes;
  uint64_t capacity;
  uint64_t length;
  uint64_t pos;
  char header[280];  // scratch of the exchange's header callback
};

// The byte connection of the TCP path, bound by the connection layer to
// its socket (and by tests to memory). `send` delivers all n bytes or
// fails; `recv` answers 0 when all n bytes arrived, 1 when the time limit
// (seconds) passed first and 10022 when the connection closed or failed,
// with *got the number of bytes it placed in buf either way.
struct FrameIo {
  void *conn;
  int (*send)(void *conn, const void *buf, size_t n);
  int (*recv)(void *conn, void *buf, size_t n, double seconds, size_t *got);
  int (*alive)(void *conn);
};

// How a command-67 batch and the acknowledgements after a reply batch
// leave: the call exchange installs its waiting status call and its
// one-way call here. Without them a flush answers 10024.
struct CallRoute {
  void *owner;
  int (*callstatus)(void *owner, int command, const char *label, const CallArgs *args);
  int (*sendoneway)(void *owner, int transport, int command, const char *label, const CallArgs *args);
};

// The client-side state of the frames: compression streams, the TCP send
// buffer, the reply body and reply slots, and the two call queues. The
// client record of a remote session embeds one of these; a process that
// serves a client over TCP uses one on its own.
struct FrameCodec {
  Env *env;
  FrameIo io;
  CallRoute route;
  int32_t compress;  // 1 only when both streams exist
  void *deflater;    // z_stream, level 1
  void *inflater;    // z_stream
  unsigned char sendbuf[SENDBUFSIZE];
  int64_t sendfill;
  ReplyBody reply;
  int32_t numreplies;  // NOREPLYREAD when cleared, -1 while a fetch runs
  int32_t command;     // call in progress, then the command of the reply
  int32_t replytype[MAXREPLYARGS + 1];
  int64_t replycount[MAXREPLYARGS];
  void *replydata[MAXREPLYARGS];  // owned, freed by clearreplies
  CallQueue *deferred;            // calls held back for the next batch
  CallQueue *received;            // replies of a batch still to hand out
};

int newframecodec(Env *env, FrameCodec **out);
void freeframecodec(FrameCodec **codec);

int initcompression(FrameCodec *codec);
void freecompression(FrameCodec *codec);
void clearreplies(FrameCodec *codec);

// Compression of one argument's data (in place of *data when it pays off;
// with freeold the replaced buffer is freed) and its inverse, which must
// produce exactly argbytesize(type, count) bytes.
int deflatearg(FrameCodec *codec, int32_t *type, uint64_t *size, void **data, int freeold);
int inflatearg(FrameCodec *codec, int32_t *type, uint64_t count, uint64_t *size, void **data, int freeold);

// TCP output through the send buffer.
int sendarg(FrameCodec *codec, int32_t type, uint64_t count, const void *data);
int sendmessage(FrameCodec *codec, int32_t command, const CallArgs *args);
void sendendmarker(FrameCodec *codec);
void sendffmarker(FrameCodec *codec);
void flushsendbuffer(FrameCodec *codec);

// TCP input: one 20-byte header and its data (decompressed, host order).
int recvframeitem(FrameCodec *codec, int32_t *code, int64_t *count, uint64_t *len, void **data, int poll);
// TCP input of one whole message into the reply slots: the header, then
// its arguments. A poll that finds nothing leaves command 9999 and no
// reply arguments. Checking the count against what the call expects is
// left to the caller.
int recvreplymessage(FrameCodec *codec, int poll);

// Takes the next message of the reply body into the reply slots.
int parsereplyframe(FrameCodec *codec, int *gotone);
// Appends received bytes to the reply body (10001 when it cannot grow).
int appendreplybody(FrameCodec *codec, const void *bytes, size_t n);

// An HTTP request body being produced: the arguments as they go (codes 5
// and 11 turned into 4 and 10, possibly compressed), in host order.
struct UploadMsg {
  Env *env;
  int32_t command;
  int32_t numargs;
  int32_t type[MAXCALLARGS];
  uint64_t count[MAXCALLARGS];
  uint64_t length[MAXCALLARGS];
  void *data[MAXCALLARGS];  // owned copies
  int32_t index;            // -1 for the message header
  uint64_t pos;             // inside the current header and data block
};

int uploadinit(FrameCodec *codec, int32_t command, const CallArgs *args, UploadMsg *msg);
void uploadfree(UploadMsg *msg);
uint64_t uploadsize(const UploadMsg *msg);
// libcurl read callback; userdata is an UploadMsg.
size_t frameupload(char *buf, size_t size, size_t nitems, void *userdata);

int packstrings(Env *env, int count, const char *const *strings, uint64_t *size, char **buffer);

}  // namespace tvk
