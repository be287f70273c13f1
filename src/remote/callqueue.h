// Queues of calls with their typed arguments: one-way calls held back and
// sent together as one command-67 batch, the replies of a command-67 reply
// handed out one by one, and plain buffers of calls that model-building
// code collects and sends as one batch.
#pragma once

#include <cstdint>

#include "remote/callargs.h"

namespace tvk {

struct Env;

constexpr int32_t BATCHCOMMAND = 67;
constexpr int BATCHLABELMAX = 511;

// Data of the arguments of one type family, packed one after another.
struct CallPool {
  uint64_t capacity;  // bytes
  uint64_t used;
  uint64_t pos;       // read position
  unsigned char *bytes;
};

struct CallQueue {
  int32_t waiting;  // a queued 16 or 65 on HTTP makes the batch a waiting call
  int32_t callcap, numcalls, callread;
  int32_t *command;
  int32_t *argcount;
  int32_t argcap, numargs, argread;
  int32_t *argtype;
  int64_t *elemcount;
  CallPool bytepool;    // codes 0, 3 and 6
  CallPool intpool;     // codes 1 and 7
  CallPool doublepool;  // codes 2 and 8
  CallPool int64pool;   // codes 4 and 10
  CallPool sizepool;    // codes 5 and 11
};

// Per-command flags: 1 deferrable, 2 makes an HTTP batch wait for its
// status, 4 flush before queuing, 8 flush right after queuing.
enum CallFlag : int { CALL_DEFER = 1, CALL_WAITS = 2, CALL_FLUSHBEFORE = 4, CALL_FLUSHAFTER = 8 };
int callflags(int command);

int newcallqueue(Env *env, CallQueue **queue);
void freecallqueue(Env *env, CallQueue **queue);
void resetcallqueue(CallQueue *queue);
int callqueueempty(const CallQueue *queue);

// Appends n calls without arguments of their own in the queue's argument
// records (their arguments are appended separately).
int queuecalls(Env *env, CallQueue *queue, int n, const int32_t *commands, const int32_t *argcounts);
// transport: 0 HTTP, else TCP. Leaves the queue unchanged on failure.
int queuecall(Env *env, CallQueue *queue, int transport, int command, const CallArgs *args);

// The label of a batch: runs of equal commands, "7,3x104,8", at most 511
// characters, cut at a run boundary.
void batchlabel(const CallQueue *queue, char *label);
// The ten arguments of a batch, pointing into the queue.
void batchargs(const CallQueue *queue, CallArgs *args);
int flushcallqueue(FrameCodec *codec, int transport, CallQueue *queue);
// The deferral step run before a call is sent; *queued says whether the
// call was taken into the deferred queue.
int defercall(FrameCodec *codec, int transport, int command, const CallArgs *args, int *queued);
// Sends the deferred calls, if any, as one batch.
int flushdeferred(FrameCodec *codec, int transport);

// The ten reply arguments of a command-67 reply into the reply queue.
int unpackreplybatch(FrameCodec *codec, CallQueue *replies);
// The next reply of the queue into the reply slots.
int nextqueuedreply(CallQueue *replies, FrameCodec *codec);

// Acknowledgements after a reply batch. The first sends command with the
// one int32 value (not when replies remain and the value is 0) and empties
// the reply queue; the second, for a reply queue read to its end, sends
// command with 0 when the batch was a waiting one and empties the queue.
int ackreplybatch(FrameCodec *codec, int transport, int command, int32_t value);
int ackdrainedbatch(FrameCodec *codec, int transport, int command);

// A one-way call through the codec's exchange when there is one, else
// into the given queue, else into the recording.
int sendorqueuecall(Env *env, FrameCodec *codec, CallQueue *queue, int transport, int command,
                    const CallArgs *args);

}  // namespace tvk
