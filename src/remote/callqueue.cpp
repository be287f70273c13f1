/*
 * Keeps calls as parallel arrays of commands and argument counts, argument records of type and
 * element count, and five pools that pack the values by type. Outgoing calls pass through
 * defercall, which queues the deferrable ones and lets flushdeferred send them as one batch call.
 * In the other direction unpackreplybatch appends a received batch to a queue and nextqueuedreply
 * hands out its replies one at a time. Records and pools store no offsets per call, so values can
 * be found again only by reading in the order they were appended. The acknowledgement functions
 * then empty the reply queue for the next batch.
 */
#include "remote/callqueue.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "env/errors.h"
#include "remote/remote.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// Returns the code it sets, so that a caller can report and leave in one statement.
int nomemory(Env *env) {
  seterror(env, TVK_ERROR_OUT_OF_MEMORY, 1, "Out of memory");
  return TVK_ERROR_OUT_OF_MEMORY;
}

// The pool that holds the data of a type code and its element width, or
// null for codes that cannot be queued.
CallPool *poolof(CallQueue *q, int32_t type, uint64_t *width) {
  switch (type) {
    case ARG_CHAR:
    case ARG_STRING:
    case ARG_CHARS: *width = 1; return &q->bytepool;
    case ARG_INT:
    case ARG_INTS: *width = 4; return &q->intpool;
    case ARG_DOUBLE:
    case ARG_DOUBLES: *width = 8; return &q->doublepool;
    case ARG_INT64:
    case ARG_INT64S: *width = 8; return &q->int64pool;
    case ARG_SIZE:
    case ARG_SIZES: *width = 8; return &q->sizepool;
    // The width is 0 when the pool is null, so callers must test the pool before they divide by
    // the width.
    default: *width = 0; return nullptr;
  }
}

// Grows a block to hold need elements: the larger of twice the capacity
// and need. The contents are kept; on failure nothing changes.
bool growarray(Env *env, void **block, int32_t *cap, int64_t need, size_t width) {
  if (need <= *cap) return true;
  // need is 64-bit so that a sum of two int32 counts reaches this test without wrapping.
  if (need > INT32_MAX) return false;
  // With capacity 8, a need of 9 gives 16 and a need of 40 gives 40. The result is clipped because
  // capacities are stored as int32.
  int64_t n = 2 * static_cast<int64_t>(*cap);
  if (n < need) n = need;
  if (n > INT32_MAX) n = INT32_MAX;
  void *p = envrealloc(env, *block, static_cast<size_t>(n) * width);
  if (!p) return false;
  *block = p;
  *cap = static_cast<int32_t>(n);
  return true;
}

bool growpool(Env *env, CallPool *p, uint64_t extra) {
  // Written as a subtraction because used + extra could wrap and then look small enough.
  if (extra > UINT64_MAX - p->used) return false;
  uint64_t need = p->used + extra;
  if (need <= p->capacity) return true;
  // Doubles when that covers the need, else takes the need itself: capacity 100 becomes 200 for a
  // need of 120, and 300 for a need of 300. Comparing with half the need avoids doubling first.
  uint64_t n = p->capacity > need / 2 ? 2 * p->capacity : need;
  unsigned char *b = static_cast<unsigned char *>(envrealloc(env, p->bytes, n));
  if (!b) return false;
  p->bytes = b;
  p->capacity = n;
  return true;
}

bool growcalls(Env *env, CallQueue *q, int64_t need) {
  // Both arrays share one capacity, so the second grows to the first's.
  int32_t cap = q->callcap;
  if (!growarray(env, reinterpret_cast<void **>(&q->command), &cap, need, sizeof(int32_t))) return false;
  int32_t cap2 = q->callcap;
  // Asks for cap, the size the first array got, rather than need. If this growth fails, callcap
  // keeps its old value, which both arrays still satisfy even though command may already be
  // larger.
  if (!growarray(env, reinterpret_cast<void **>(&q->argcount), &cap2, cap, sizeof(int32_t))) return false;
  q->callcap = cap;
  return true;
}

// Same scheme as growcalls: argcap changes only once both arrays have grown, and elemcount has
// 8-byte elements.
bool growargs(Env *env, CallQueue *q, int64_t need) {
  int32_t cap = q->argcap;
  if (!growarray(env, reinterpret_cast<void **>(&q->argtype), &cap, need, sizeof(int32_t))) return false;
  int32_t cap2 = q->argcap;
  if (!growarray(env, reinterpret_cast<void **>(&q->elemcount), &cap2, cap, sizeof(int64_t))) return false;
  q->argcap = cap;
  return true;
}

// Does not check the capacity, so growpool must have made room for n bytes beforehand.
void appendpool(CallPool *p, const void *data, uint64_t n) {
  // An empty argument may come with null data, which memcpy must not be given even for zero bytes.
  if (n) std::memcpy(p->bytes + p->used, data, n);
  p->used += n;
}

// Clearing the whole record leaves a pool with no block and capacity 0, which growpool can start
// from again.
void freepool(Env *env, CallPool *p) {
  envfree(env, p->bytes);
  *p = CallPool{};
}

// The block and its capacity stay, so a reused queue need not allocate again.
void resetpool(CallPool *p) { p->used = p->pos = 0; }

// The elements a queued argument takes from its pool.
uint64_t queuedelems(const CallSlot &a) { return a.data ? a.count : 0; }

// A waiting call goes to callstatus, which is not told the transport; other calls go to
// sendoneway. If the chosen handler is not set, the result of unbuilt is returned.
int route(FrameCodec *c, int transport, int command, const char *label, const CallArgs *args, bool waiting) {
  if (waiting) {
    if (!c->route.callstatus) return unbuilt(c->env, "the remote call exchange");
    return c->route.callstatus(c->route.owner, command, label, args);
  }
  if (!c->route.sendoneway) return unbuilt(c->env, "the remote call exchange");
  return c->route.sendoneway(c->route.owner, transport, command, label, args);
}

int malformed(Env *env, const char *what) {
  seterror(env, TVK_ERROR_NETWORK, 1, "Malformed reply batch: %s", what);
  return TVK_ERROR_NETWORK;
}

}  // namespace

// A result of 0 makes defercall leave the call to its caller. BATCHCOMMAND itself falls in that
// group, since it lies outside 100 to 150.
int callflags(int command) {
  switch (command) {
    // 7 flushes what is already queued and so begins a new batch, while 8 joins the queue and then
    // closes it. The calls 7, 104, 104, 104, 8 thus leave as one batch.
    case 7: return CALL_DEFER | CALL_FLUSHBEFORE;
    case 8: return CALL_DEFER | CALL_FLUSHAFTER;
    case 16: return CALL_DEFER | CALL_WAITS;
    case 65: return CALL_DEFER | CALL_WAITS | CALL_FLUSHAFTER;
    default: return command >= 100 && command <= 150 ? CALL_DEFER : 0;
  }
}

// The zeroed record is already a valid empty queue: null arrays, zero capacities and zero
// counters, which the grow functions extend on first use.
int newcallqueue(Env *env, CallQueue **queue) {
  *queue = static_cast<CallQueue *>(envcalloc(env, 1, sizeof(CallQueue)));
  return *queue ? 0 : nomemory(env);
}

// Accepts a null queue and nulls the caller's pointer, so a second call does nothing.
void freecallqueue(Env *env, CallQueue **queue) {
  CallQueue *q = *queue;
  if (!q) return;
  envfree(env, q->command);
  envfree(env, q->argcount);
  envfree(env, q->argtype);
  envfree(env, q->elemcount);
  for (CallPool *p : {&q->bytepool, &q->intpool, &q->doublepool, &q->int64pool, &q->sizepool}) freepool(env, p);
  envfree(env, q);
  *queue = nullptr;
}

// Only counters, read positions and the waiting flag are cleared; arrays and pool blocks are kept
// for the next batch.
void resetcallqueue(CallQueue *q) {
  q->waiting = 0;
  q->numcalls = q->callread = 0;
  q->numargs = q->argread = 0;
  for (CallPool *p : {&q->bytepool, &q->intpool, &q->doublepool, &q->int64pool, &q->sizepool}) resetpool(p);
}

// Empty means that no call is left unread. In a queue that is only written, callread stays 0, so
// the test becomes numcalls being 0.
int callqueueempty(const CallQueue *q) { return !q || q->callread == q->numcalls ? 1 : 0; }

int queuecalls(Env *env, CallQueue *q, int n, const int32_t *commands, const int32_t *argcounts) {
  if (n <= 0) return 0;
  // The cast comes before the addition so that the sum cannot overflow an int. The caller still
  // has to append as many argument records as argcounts adds up to, or reading falls out of step.
  if (!growcalls(env, q, static_cast<int64_t>(q->numcalls) + n)) return nomemory(env);
  std::memcpy(q->command + q->numcalls, commands, sizeof(int32_t) * static_cast<size_t>(n));
  std::memcpy(q->argcount + q->numcalls, argcounts, sizeof(int32_t) * static_cast<size_t>(n));
  q->numcalls += n;
  return 0;
}

int queuecall(Env *env, CallQueue *q, int transport, int command, const CallArgs *args) {
  if (args->numargs < 0 || args->numargs > MAXCALLARGS) {
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Too many arguments (%d) for a queued call", args->numargs);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  // Check every argument and size every pool first, so that a refusal or a
  // failed growth leaves the queue as it was.
  uint64_t extra[5] = {0, 0, 0, 0, 0};
  CallPool *pools[5] = {&q->bytepool, &q->intpool, &q->doublepool, &q->int64pool, &q->sizepool};
  for (int k = 0; k < args->numargs; ++k) {
    const CallSlot &a = args->arg[k];
    uint64_t width;
    CallPool *p = poolof(q, a.type, &width);
    // The pool is tested first because a null pool comes with width 0, and the division below
    // needs a nonzero width.
    if (!p || argtypeinvalid(a.type, a.count)) {
      seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Argument of type %d cannot be queued", a.type);
      return TVK_ERROR_INVALID_ARGUMENT;
    }
    // An argument with null data is queued with 0 elements, whatever count it carries.
    uint64_t n = queuedelems(a);
    if (n > UINT64_MAX / width) return nomemory(env);
    uint64_t bytes = n * width;
    // Turns the pool's address into an index 0 to 4. This relies on the five pools being adjacent
    // in CallQueue and in the same order as the pools array above.
    int i = static_cast<int>(p - &q->bytepool);
    if (bytes > UINT64_MAX - extra[i]) return nomemory(env);
    extra[i] += bytes;
  }
  // All growth happens before the first write. A failure here may leave larger capacities, but no
  // counter and no stored value has changed.
  if (!growcalls(env, q, static_cast<int64_t>(q->numcalls) + 1) ||
      !growargs(env, q, static_cast<int64_t>(q->numargs) + args->numargs))
    return nomemory(env);
  for (int i = 0; i < 5; ++i)
    if (!growpool(env, pools[i], extra[i])) return nomemory(env);
  q->command[q->numcalls] = command;
  q->argcount[q->numcalls] = args->numargs;
  ++q->numcalls;
  // Nothing in this pass can fail, since types were checked and room was made above. It must
  // compute the same sizes as the first pass.
  for (int k = 0; k < args->numargs; ++k) {
    const CallSlot &a = args->arg[k];
    uint64_t width;
    CallPool *p = poolof(q, a.type, &width);
    uint64_t n = queuedelems(a);
    q->argtype[q->numargs] = a.type;
    q->elemcount[q->numargs] = static_cast<int64_t>(n);
    ++q->numargs;
    appendpool(p, a.data, n * width);
  }
  // The flag then holds for the whole batch until resetcallqueue clears it. Over TCP the same
  // commands leave it alone.
  if (transport == 0 && (command == 16 || command == 65)) q->waiting = 1;
  return 0;
}

void batchlabel(const CallQueue *q, char *label) {
  int len = 0;
  label[0] = '\0';
  // i jumps to the end of each run: 7, 104, 104, 104, 8 gives the pieces "7", ",3x104" and ",8".
  for (int i = 0; i < q->numcalls;) {
    int j = i;
    while (j < q->numcalls && q->command[j] == q->command[i]) ++j;
    char run[40];
    const char *sep = len > 0 ? "," : "";
    int n = j - i == 1 ? std::snprintf(run, sizeof run, "%s%d", sep, q->command[i])
                       : std::snprintf(run, sizeof run, "%s%dx%d", sep, j - i, q->command[i]);
    // Stops at the first run that does not fit instead of cutting it, so label needs room for
    // BATCHLABELMAX characters and the terminator.
    if (len + n > BATCHLABELMAX) break;
    std::memcpy(label + len, run, static_cast<size_t>(n) + 1);
    len += n;
    i = j;
  }
}

// The order of the ten arguments is the one unpackreplybatch expects. They point into the queue,
// so it must not grow or be reset until the call has returned.
void batchargs(const CallQueue *q, CallArgs *args) {
  std::memset(args, 0, sizeof *args);
  addcallarg(args, ARG_INT, 1, &q->waiting);
  addcallarg(args, ARG_INTS, static_cast<uint64_t>(q->numcalls), q->command);
  addcallarg(args, ARG_INTS, static_cast<uint64_t>(q->numcalls), q->argcount);
  addcallarg(args, ARG_INTS, static_cast<uint64_t>(q->numargs), q->argtype);
  addcallarg(args, ARG_INT64S, static_cast<uint64_t>(q->numargs), q->elemcount);
  addcallarg(args, ARG_CHARS, q->bytepool.used, q->bytepool.bytes);
  // Pools count bytes, while arguments count elements: 12 bytes in use are 3 ints.
  addcallarg(args, ARG_INTS, q->intpool.used / 4, q->intpool.bytes);
  addcallarg(args, ARG_DOUBLES, q->doublepool.used / 8, q->doublepool.bytes);
  addcallarg(args, ARG_INT64S, q->int64pool.used / 8, q->int64pool.bytes);
  addcallarg(args, ARG_SIZES, q->sizepool.used / 8, q->sizepool.bytes);
}

// Sends whatever the queue holds without resetting it; testing for empty and resetting are left to
// the caller, as in flushdeferred.
int flushcallqueue(FrameCodec *c, int transport, CallQueue *q) {
  char label[BATCHLABELMAX + 1];
  CallArgs args;
  batchlabel(q, label);
  batchargs(q, &args);
  return route(c, transport, BATCHCOMMAND, label, &args, q->waiting != 0);
}

int flushdeferred(FrameCodec *c, int transport) {
  CallQueue *q = c->deferred;
  if (callqueueempty(q)) return 0;
  c->deferred = nullptr;  // the batch call itself must not be deferred
  int rc = flushcallqueue(c, transport, q);
  c->deferred = q;
  // The queue is emptied even when sending failed, so the calls of a failed batch are not sent
  // again by the next flush.
  resetcallqueue(q);
  return rc;
}

int defercall(FrameCodec *c, int transport, int command, const CallArgs *args, int *queued) {
  *queued = 0;
  int flags = callflags(command);
  if (!(flags & CALL_DEFER)) return 0;
  // The queue is created by the first deferrable call and reused afterwards.
  if (!c->deferred) {
    if (int rc = newcallqueue(c->env, &c->deferred)) return rc;
  }
  // If this flush fails, the new call is not queued and *queued stays 0.
  if (flags & CALL_FLUSHBEFORE) {
    if (int rc = flushdeferred(c, transport)) return rc;
  }
  if (int rc = queuecall(c->env, c->deferred, transport, command, args)) return rc;
  *queued = 1;
  // *queued is already 1 here, so a failed flush reports an error for a call that was taken.
  if (flags & CALL_FLUSHAFTER) return flushdeferred(c, transport);
  return 0;
}

int unpackreplybatch(FrameCodec *c, CallQueue *r) {
  // Reply types: the waiting flag, three int32 arrays, the element counts,
  // then the byte, int32, double, int64 and size pools.
  static const int32_t want[10] = {ARG_INT, ARG_INTS, ARG_INTS, ARG_INTS, ARG_INT64S,
                                   ARG_CHARS, ARG_INTS, ARG_DOUBLES, ARG_INT64S, ARG_INT64S};
  if (c->numreplies != 10) return malformed(c->env, "not ten arguments");
  for (int k = 0; k < 10; ++k) {
    int32_t t = c->replytype[k];
    // Size types count as int64 types, which lets ARG_SIZES fill the last slot, where ARG_INT64S
    // is wanted.
    if (t == ARG_SIZE) t = ARG_INT64;
    if (t == ARG_SIZES) t = ARG_INT64S;
    if (t != want[k]) return malformed(c->env, "argument of the wrong type");
  }
  int64_t numcalls = c->replycount[1], numargs = c->replycount[3];
  // Commands and argument counts must pair up, and so must argument types and element counts.
  if (c->replycount[2] != numcalls || c->replycount[4] != numargs) return malformed(c->env, "counts disagree");
  if (numcalls > INT32_MAX - r->numcalls || numargs > INT32_MAX - r->numargs) return nomemory(c->env);
  const int32_t *argcounts = static_cast<const int32_t *>(c->replydata[2]);
  int64_t total = 0;
  for (int64_t i = 0; i < numcalls; ++i) {
    if (argcounts[i] < 0) return malformed(c->env, "negative argument count");
    total += argcounts[i];
  }
  // Argument counts 2, 0 and 1 need exactly three records; otherwise later replies would read each
  // other's arguments.
  if (total != numargs) return malformed(c->env, "argument counts disagree with the argument records");
  const int64_t *elems = static_cast<const int64_t *>(c->replydata[4]);
  for (int64_t i = 0; i < numargs; ++i)
    if (elems[i] < 0) return malformed(c->env, "negative element count");

  CallPool *pools[5] = {&r->bytepool, &r->intpool, &r->doublepool, &r->int64pool, &r->sizepool};
  const uint64_t width[5] = {1, 4, 8, 8, 8};
  // Room for everything is made before anything is appended, so replies already in the queue
  // survive a failure.
  if (!growcalls(c->env, r, r->numcalls + numcalls) || !growargs(c->env, r, r->numargs + numargs))
    return nomemory(c->env);
  for (int i = 0; i < 5; ++i)
    if (!growpool(c->env, pools[i], static_cast<uint64_t>(c->replycount[5 + i]) * width[i]))
      return nomemory(c->env);
  if (c->replycount[0] == 1 && c->replydata[0]) std::memcpy(&r->waiting, c->replydata[0], 4);
  // The result can be ignored because growcalls has already reserved the room.
  queuecalls(c->env, r, static_cast<int>(numcalls), static_cast<const int32_t *>(c->replydata[1]), argcounts);
  if (numargs > 0) {
    std::memcpy(r->argtype + r->numargs, c->replydata[3], sizeof(int32_t) * static_cast<size_t>(numargs));
    std::memcpy(r->elemcount + r->numargs, elems, sizeof(int64_t) * static_cast<size_t>(numargs));
    r->numargs += static_cast<int32_t>(numargs);
  }
  for (int i = 0; i < 5; ++i)
    appendpool(pools[i], c->replydata[5 + i], static_cast<uint64_t>(c->replycount[5 + i]) * width[i]);
  // Reached only after everything was copied into the queue; the error returns above leave the
  // reply slots as they were.
  clearreplies(c);
  return 0;
}

int nextqueuedreply(CallQueue *r, FrameCodec *c) {
  clearreplies(c);
  // These stay -1 when no reply is left, which tells that case from a reply without arguments, as
  // both return 0.
  c->numreplies = -1;
  c->command = -1;
  if (!r || r->callread >= r->numcalls) return 0;
  int32_t command = r->command[r->callread];
  int32_t n = r->argcount[r->callread];
  // Advanced before the checks, so a reply that fails them is not offered again.
  ++r->callread;
  if (n < 0 || n > MAXREPLYARGS) return malformed(c->env, "too many reply arguments");
  if (n > r->numargs - r->argread) return malformed(c->env, "argument records missing");
  for (int k = 0; k < n; ++k) {
    int32_t type = r->argtype[r->argread];
    int64_t count = r->elemcount[r->argread];
    ++r->argread;
    uint64_t width;
    CallPool *p = poolof(r, type, &width);
    if (!p || count < 0 || argtypeinvalid(type, static_cast<uint64_t>(count))) {
      clearreplies(c);
      seterror(c->env, TVK_ERROR_INVALID_ARGUMENT, 1, "Queued reply argument of type %d", type);
      return TVK_ERROR_INVALID_ARGUMENT;
    }
    // Elements left to read in this pool: 24 bytes used, position 8 and width 8 leave 2.
    uint64_t have = (p->used - p->pos) / width;
    if (static_cast<uint64_t>(count) > have) {
      clearreplies(c);
      seterror(c->env, TVK_ERROR_INDEX_OUT_OF_RANGE, 1, "Reply batch holds fewer values than its counts");
      return TVK_ERROR_INDEX_OUT_OF_RANGE;
    }
    uint64_t bytes = static_cast<uint64_t>(count) * width;
    void *data = nullptr;
    // The slot gets its own copy, so the queue can be reset while the reply is in use. With 0
    // elements the data pointer stays null.
    if (bytes > 0) {
      data = envmalloc(c->env, bytes);
      if (!data) {
        clearreplies(c);
        return nomemory(c->env);
      }
      std::memcpy(data, p->bytes + p->pos, bytes);
      p->pos += bytes;
    }
    c->replytype[k] = type;
    c->replycount[k] = count;
    c->replydata[k] = data;
  }
  c->numreplies = n;
  c->command = command;
  return 0;
}

int ackreplybatch(FrameCodec *c, int transport, int command, int32_t value) {
  int rc = 0;
  // With value 0 and two replies unread nothing is sent; with value 5 the call goes out
  // regardless.
  if (value != 0 || callqueueempty(c->received)) {
    CallArgs args;
    std::memset(&args, 0, sizeof args);
    addcallarg(&args, ARG_INT, 1, &value);
    rc = route(c, transport, command, nullptr, &args, false);
  }
  // Unread replies are dropped here, whether or not the call was sent and whether or not it
  // succeeded.
  if (c->received) resetcallqueue(c->received);
  return rc;
}

int ackdrainedbatch(FrameCodec *c, int transport, int command) {
  CallQueue *r = c->received;
  // Replies still unread mean it is too early to acknowledge, which is not an error.
  if (!r || !callqueueempty(r)) return 0;
  int rc = 0;
  if (r->waiting) {
    int32_t zero = 0;
    CallArgs args;
    std::memset(&args, 0, sizeof args);
    addcallarg(&args, ARG_INT, 1, &zero);
    rc = route(c, transport, command, nullptr, &args, false);
  }
  // This also clears the waiting flag, so a repeated call sends nothing.
  resetcallqueue(r);
  return rc;
}

int sendorqueuecall(Env *env, FrameCodec *codec, CallQueue *queue, int transport, int command,
                    const CallArgs *args) {
  // The codec wins even when a queue is given as well. The recording is not told the transport.
  if (codec) return route(codec, transport, command, nullptr, args, false);
  if (queue) return queuecall(env, queue, transport, command, args);
  return recordcall(env, command, args);
}

}  // namespace tvk
