// Call queues: deferral of one-way calls into command-67 batches, their
// labels, reply batches handed out one reply at a time, and malformed
// reply batches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framebytes.h"
#include "remote/callqueue.h"

namespace {

using framebytes::Bytes;
using framebytes::CodecTest;
using namespace tvk;

CallArgs noargs() {
  CallArgs a;
  std::memset(&a, 0, sizeof a);
  return a;
}

// One call as the exchange received it, its arguments copied.
struct SentCall {
  bool waiting;
  int transport;
  int command;
  std::string label;
  std::vector<std::string> args;
  bool deferredattached;  // the codec's deferred queue during the call
};

class QueueTest : public CodecTest {
 protected:
  void SetUp() override {
    CodecTest::SetUp();
    codec->route = CallRoute{this, callstatus, sendoneway};
  }
  static void record(QueueTest *t, bool waiting, int transport, int command, const char *label,
                     const CallArgs *a) {
    SentCall s{waiting, transport, command, label ? label : "", {}, t->codec->deferred != nullptr};
    for (int k = 0; k < a->numargs; ++k) {
      uint64_t n = a->arg[k].data ? argbytesize(a->arg[k].type, a->arg[k].count) : 0;
      s.args.emplace_back(static_cast<const char *>(a->arg[k].data), n);
    }
    t->sent.push_back(s);
  }
  static int callstatus(void *o, int command, const char *label, const CallArgs *a) {
    record(static_cast<QueueTest *>(o), true, 0, command, label, a);
    return 0;
  }
  static int sendoneway(void *o, int transport, int command, const char *label, const CallArgs *a) {
    record(static_cast<QueueTest *>(o), false, transport, command, label, a);
    return 0;
  }
  int defer(int command, const CallArgs &a, int transport = 0) {
    int queued = -1;
    int rc = defercall(codec, transport, command, &a, &queued);
    EXPECT_EQ(rc, 0);
    return queued;
  }
  std::vector<SentCall> sent;
};

template <class T> std::string bytesof(std::initializer_list<T> v) {
  return std::string(reinterpret_cast<const char *>(std::data(v)), v.size() * sizeof(T));
}

TEST(CallFlags, ByCommand) {
  struct Case {
    int command, flags;
  } cases[] = {{7, 5}, {8, 9}, {16, 3}, {65, 11}, {100, 1}, {150, 1}, {151, 0}, {99, 0}, {9, 0}, {67, 0}};
  for (const Case &c : cases) EXPECT_EQ(callflags(c.command), c.flags) << c.command;
}

TEST_F(QueueTest, QueuedArgumentsLandInTheirPools) {
  CallQueue *q = nullptr;
  ASSERT_EQ(newcallqueue(env, &q), 0);
  const int32_t ints[2] = {5, 6};
  const double d = 2.5;
  const int64_t big[1] = {1LL << 40};
  const uint64_t sz = 9;
  CallArgs a = noargs();
  addcallarg(&a, ARG_INTS, 2, ints);
  addcallarg(&a, ARG_DOUBLE, 1, &d);
  addcallarg(&a, ARG_STRING, 3, "hi");
  addcallarg(&a, ARG_INT64S, 1, big);
  addcallarg(&a, ARG_SIZE, 1, &sz);
  addcallarg(&a, ARG_DOUBLES, 4, nullptr);  // no data: no elements
  ASSERT_EQ(queuecall(env, q, 1, 104, &a), 0);
  CallArgs b = noargs();
  addcallarg(&b, ARG_CHAR, 1, "x");
  ASSERT_EQ(queuecall(env, q, 1, 16, &b), 0);
  EXPECT_EQ(q->waiting, 0) << "only the HTTP transport waits for a 16";

  CallArgs batch;
  batchargs(q, &batch);
  ASSERT_EQ(batch.numargs, 10);
  auto arg = [&](int k) {
    return std::string(static_cast<const char *>(batch.arg[k].data),
                       argbytesize(batch.arg[k].type, batch.arg[k].count));
  };
  EXPECT_EQ(arg(1), bytesof<int32_t>({104, 16}));
  EXPECT_EQ(arg(2), bytesof<int32_t>({6, 1}));
  EXPECT_EQ(arg(3), bytesof<int32_t>({ARG_INTS, ARG_DOUBLE, ARG_STRING, ARG_INT64S, ARG_SIZE, ARG_DOUBLES, ARG_CHAR}));
  EXPECT_EQ(arg(4), bytesof<int64_t>({2, 1, 3, 1, 1, 0, 1}));
  EXPECT_EQ(arg(5), std::string("hi\0x", 4));
  EXPECT_EQ(arg(6), bytesof<int32_t>({5, 6}));
  EXPECT_EQ(arg(7), bytesof<double>({2.5}));
  EXPECT_EQ(arg(8), bytesof<int64_t>({1LL << 40}));
  EXPECT_EQ(arg(9), bytesof<uint64_t>({9}));
  EXPECT_EQ(batch.arg[9].type, ARG_SIZES);

  resetcallqueue(q);
  EXPECT_TRUE(callqueueempty(q));
  EXPECT_EQ(q->bytepool.used, 0u);
  EXPECT_NE(q->command, nullptr) << "reset keeps the arrays";
  freecallqueue(env, &q);
  EXPECT_EQ(q, nullptr);
}

TEST_F(QueueTest, UnqueueableArgumentsLeaveTheQueueAsItWas) {
  CallQueue *q = nullptr;
  ASSERT_EQ(newcallqueue(env, &q), 0);
  const int32_t one = 1;
  const void *h[1] = {nullptr};
  for (int32_t type : {int32_t(ARG_STRPTRS), int32_t(ARG_HANDLE), int32_t(ARG_HANDLES), int32_t(14)}) {
    CallArgs a = noargs();
    addcallarg(&a, ARG_INT, 1, &one);
    addcallarg(&a, type, 1, h);
    EXPECT_EQ(queuecall(env, q, 0, 16, &a), TVK_ERROR_INVALID_ARGUMENT) << type;
    EXPECT_EQ(q->numcalls, 0);
    EXPECT_EQ(q->numargs, 0);
    EXPECT_EQ(q->intpool.used, 0u);
    EXPECT_EQ(q->waiting, 0);
  }
  EXPECT_FALSE(msg().empty());
  freecallqueue(env, &q);
}

TEST_F(QueueTest, LabelRunsAndTheLimit) {
  CallQueue *q = nullptr;
  ASSERT_EQ(newcallqueue(env, &q), 0);
  CallArgs a = noargs();
  for (int c : {7, 104, 104, 104, 8}) ASSERT_EQ(queuecall(env, q, 0, c, &a), 0);
  char label[BATCHLABELMAX + 1];
  batchlabel(q, label);
  EXPECT_STREQ(label, "7,3x104,8");

  // 64 runs of seven-digit commands take exactly 7 + 63 * 8 = 511 characters;
  // a longer run after them is left out and so is the short one after it.
  resetcallqueue(q);
  std::string want;
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(queuecall(env, q, 0, 1000000 + i, &a), 0);
    want += (i ? "," : "") + std::to_string(1000000 + i);
  }
  ASSERT_EQ(want.size(), 511u);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(queuecall(env, q, 0, 42, &a), 0);
  ASSERT_EQ(queuecall(env, q, 0, 5, &a), 0);
  batchlabel(q, label);
  EXPECT_EQ(std::string(label), want);

  resetcallqueue(q);
  for (int i = 0; i < 63; ++i) ASSERT_EQ(queuecall(env, q, 0, 1000000 + i, &a), 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(queuecall(env, q, 0, 1234567, &a), 0);  // ",100x1234567": 12
  ASSERT_EQ(queuecall(env, q, 0, 5, &a), 0);                                        // ",5" would fit
  batchlabel(q, label);
  EXPECT_EQ(std::string(label), want.substr(0, 503));
  freecallqueue(env, &q);
}

TEST_F(QueueTest, ModelUpdateGoesAsOneBatchAfterEarlierCalls) {
  const int32_t v = 3;
  CallArgs p = noargs();
  addcallarg(&p, ARG_STRING, 8, "Threads");
  EXPECT_EQ(defer(16, p), 1);
  EXPECT_TRUE(sent.empty());
  CallArgs none = noargs();
  EXPECT_EQ(defer(7, none), 1);  // flushes the parameter change first
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].waiting) << "a 16 on HTTP makes the batch wait for its status";
  EXPECT_EQ(sent[0].command, BATCHCOMMAND);
  EXPECT_EQ(sent[0].label, "16");
  EXPECT_FALSE(sent[0].deferredattached) << "the batch itself is not deferred";
  EXPECT_EQ(sent[0].args[1], bytesof<int32_t>({16}));

  CallArgs change = noargs();
  addcallarg(&change, ARG_INT, 1, &v);
  EXPECT_EQ(defer(104, change), 1);
  EXPECT_EQ(defer(104, change), 1);
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(defer(8, none), 1);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[1].waiting);
  EXPECT_EQ(sent[1].label, "7,2x104,8");
  EXPECT_EQ(sent[1].args[0], bytesof<int32_t>({0}));
  EXPECT_EQ(sent[1].args[1], bytesof<int32_t>({7, 104, 104, 8}));
  EXPECT_EQ(sent[1].args[2], bytesof<int32_t>({0, 1, 1, 0}));
  EXPECT_EQ(sent[1].args[6], bytesof<int32_t>({3, 3}));
  EXPECT_TRUE(callqueueempty(codec->deferred));
  EXPECT_EQ(codec->deferred->waiting, 0);
}

TEST_F(QueueTest, OnlyDeferrableCommandsAreQueued) {
  CallArgs none = noargs();
  EXPECT_EQ(defer(9, none), 0);
  EXPECT_EQ(defer(67, none), 0);
  EXPECT_TRUE(callqueueempty(codec->deferred));
  EXPECT_EQ(defer(65, none), 1);  // the handshake goes at once, as a waiting batch
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].waiting);
  EXPECT_EQ(sent[0].label, "65");
  EXPECT_EQ(defer(16, none, 1), 1);  // over TCP nothing waits
  EXPECT_EQ(flushdeferred(codec, 1), 0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[1].waiting);
  EXPECT_EQ(sent[1].transport, 1);
}

TEST_F(QueueTest, WithoutAnExchangeAFlushIsUnsupported) {
  codec->route = CallRoute{};
  CallArgs none = noargs();
  int queued = 0;
  EXPECT_EQ(defercall(codec, 0, 8, &none, &queued), TVK_ERROR_NOT_SUPPORTED);
  EXPECT_TRUE(callqueueempty(codec->deferred)) << "the queue is consistent after a failed flush";
}

// A command-67 reply written out by hand (big-endian HTTP body): replies
// to a parameter change (status 0), an attribute read (a double) and a
// name query (a string and an int32 array).
Bytes replybatch(uint64_t arraycount = 2) {
  Bytes b;
  b.message(BATCHCOMMAND, 10);
  b.head(16, ARG_INT, 1).u32(1);                                                       // waiting
  b.head(24, ARG_INTS, 3).u32(16).u32(13).u32(20);                                     // commands
  b.head(24, ARG_INTS, 3).u32(1).u32(1).u32(2);                                        // argument counts
  b.head(28, ARG_INTS, 4).u32(ARG_INT).u32(ARG_DOUBLE).u32(ARG_STRING).u32(ARG_INTS);  // types
  b.head(44, ARG_INT64S, 4).u64(1).u64(1).u64(3).u64(arraycount);                     // element counts
  b.head(15, ARG_CHARS, 3).raw("ok", 3);
  b.head(24, ARG_INTS, 3).u32(0).u32(4).u32(0xFFFFFFFF);
  b.head(20, ARG_DOUBLES, 1).f64(2.5);
  b.head(12, ARG_INT64S, 0);
  b.head(12, ARG_INT64S, 0);
  return b;
}

TEST_F(QueueTest, ThreeReplyBatchHandedOutAsThreeReplies) {
  body(replybatch());
  int got = 0;
  ASSERT_EQ(parsereplyframe(codec, &got), 0);
  ASSERT_EQ(codec->command, BATCHCOMMAND);
  ASSERT_EQ(newcallqueue(env, &codec->received), 0);
  ASSERT_EQ(unpackreplybatch(codec, codec->received), 0);
  EXPECT_EQ(codec->numreplies, NOREPLYREAD) << "the batch's own slots are cleared";
  EXPECT_EQ(codec->received->waiting, 1);

  ASSERT_EQ(nextqueuedreply(codec->received, codec), 0);
  EXPECT_EQ(codec->command, 16);
  ASSERT_EQ(codec->numreplies, 1);
  EXPECT_EQ(*static_cast<int32_t *>(codec->replydata[0]), 0);

  ASSERT_EQ(nextqueuedreply(codec->received, codec), 0);
  EXPECT_EQ(codec->command, 13);
  ASSERT_EQ(codec->numreplies, 1);
  EXPECT_EQ(codec->replytype[0], ARG_DOUBLE);
  EXPECT_EQ(*static_cast<double *>(codec->replydata[0]), 2.5);

  ASSERT_EQ(nextqueuedreply(codec->received, codec), 0);
  EXPECT_EQ(codec->command, 20);
  ASSERT_EQ(codec->numreplies, 2);
  EXPECT_STREQ(static_cast<char *>(codec->replydata[0]), "ok");
  EXPECT_EQ(codec->replycount[1], 2);
  EXPECT_EQ(static_cast<int32_t *>(codec->replydata[1])[0], 4);
  EXPECT_EQ(static_cast<int32_t *>(codec->replydata[1])[1], -1);
  EXPECT_TRUE(callqueueempty(codec->received));

  ASSERT_EQ(nextqueuedreply(codec->received, codec), 0);
  EXPECT_EQ(codec->numreplies, -1) << "nothing left to hand out";
  EXPECT_EQ(codec->command, -1);

  // The batch was a waiting one: once drained it is acknowledged with 0.
  ASSERT_EQ(ackdrainedbatch(codec, 0, 68), 0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, 68);
  EXPECT_EQ(sent[0].args, std::vector<std::string>{bytesof<int32_t>({0})});
  EXPECT_EQ(codec->received->numcalls, 0);
}

TEST_F(QueueTest, ShortPoolGivesIndexErrorWhenItsReplyIsTaken) {
  body(replybatch(3));  // the last reply claims three int32 values, two are left
  int got = 0;
  ASSERT_EQ(parsereplyframe(codec, &got), 0);
  ASSERT_EQ(newcallqueue(env, &codec->received), 0);
  ASSERT_EQ(unpackreplybatch(codec, codec->received), 0);
  EXPECT_EQ(nextqueuedreply(codec->received, codec), 0);
  EXPECT_EQ(nextqueuedreply(codec->received, codec), 0);
  EXPECT_EQ(nextqueuedreply(codec->received, codec), TVK_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_FALSE(msg().empty());
  for (void *d : codec->replydata) EXPECT_EQ(d, nullptr);
}

TEST_F(QueueTest, AcknowledgementSkipsZeroWhileRepliesRemain) {
  body(replybatch());
  int got = 0;
  ASSERT_EQ(parsereplyframe(codec, &got), 0);
  ASSERT_EQ(newcallqueue(env, &codec->received), 0);
  ASSERT_EQ(unpackreplybatch(codec, codec->received), 0);
  ASSERT_EQ(ackreplybatch(codec, 0, 69, 0), 0);
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(callqueueempty(codec->received)) << "emptied all the same";
  ASSERT_EQ(ackreplybatch(codec, 0, 69, 0), 0);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(ackreplybatch(codec, 0, 69, 5), 0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].args[0], bytesof<int32_t>({5}));
}

// The ten argument blocks of an empty batch, to be spoiled one at a time.
std::vector<Bytes> emptybatch() {
  static const int32_t types[10] = {ARG_INT, ARG_INTS, ARG_INTS, ARG_INTS, ARG_INT64S,
                                    ARG_CHARS, ARG_INTS, ARG_DOUBLES, ARG_INT64S, ARG_INT64S};
  std::vector<Bytes> v(10);
  for (int k = 0; k < 10; ++k) v[k].head(12, types[k], 0);
  v[0] = Bytes{}.head(16, ARG_INT, 1).u32(0);
  return v;
}

Bytes assemble(const std::vector<Bytes> &args) {
  Bytes b;
  b.message(BATCHCOMMAND, args.size());
  for (const Bytes &a : args) b.b.insert(b.b.end(), a.b.begin(), a.b.end());
  return b;
}

// Reply batches whose arguments disagree with one another are refused
// when unpacked, before any reply is handed out.
TEST_F(QueueTest, InconsistentReplyBatchesAreRefused) {
  using Args = std::vector<Bytes>;
  struct Case {
    const char *what;
    void (*spoil)(Args &);
  } cases[] = {
      {"nine arguments", [](Args &v) { v.pop_back(); }},
      {"commands and argument counts disagree", [](Args &v) { v[1] = Bytes{}.head(20, ARG_INTS, 2).u32(1).u32(2); }},
      {"argument counts promise missing records",
       [](Args &v) {
         v[1] = Bytes{}.head(16, ARG_INTS, 1).u32(16);
         v[2] = Bytes{}.head(16, ARG_INTS, 1).u32(2);
       }},
      {"negative argument count",
       [](Args &v) {
         v[1] = Bytes{}.head(16, ARG_INTS, 1).u32(16);
         v[2] = Bytes{}.head(16, ARG_INTS, 1).u32(0xFFFFFFFF);
       }},
      {"types and element counts disagree", [](Args &v) { v[4] = Bytes{}.head(20, ARG_INT64S, 1).u64(0); }},
      {"pool of the wrong type", [](Args &v) { v[7] = Bytes{}.head(12, ARG_INTS, 0); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Args args = emptybatch();
    c.spoil(args);
    body(assemble(args));
    int got = 0;
    ASSERT_EQ(parsereplyframe(codec, &got), 0);
    CallQueue *r = nullptr;
    ASSERT_EQ(newcallqueue(env, &r), 0);
    EXPECT_EQ(unpackreplybatch(codec, r), TVK_ERROR_NETWORK);
    EXPECT_NE(msg().find("Malformed reply batch"), std::string::npos) << msg();
    EXPECT_EQ(r->numcalls, 0);
    freecallqueue(env, &r);
  }
  // The untouched empty batch is fine and hands out nothing.
  body(assemble(emptybatch()));
  int got = 0;
  ASSERT_EQ(parsereplyframe(codec, &got), 0);
  CallQueue *r = nullptr;
  ASSERT_EQ(newcallqueue(env, &r), 0);
  EXPECT_EQ(unpackreplybatch(codec, r), 0);
  EXPECT_EQ(nextqueuedreply(r, codec), 0);
  EXPECT_EQ(codec->numreplies, -1);
  freecallqueue(env, &r);
}

TEST_F(QueueTest, SendOrQueueTakesTheQueueWithoutAClient) {
  CallQueue *q = nullptr;
  ASSERT_EQ(newcallqueue(env, &q), 0);
  const double d = 1.5;
  CallArgs a = noargs();
  addcallarg(&a, ARG_DOUBLE, 1, &d);
  ASSERT_EQ(sendorqueuecall(env, nullptr, q, 0, 201, &a), 0);
  EXPECT_EQ(q->numcalls, 1);
  EXPECT_TRUE(sent.empty());
  ASSERT_EQ(sendorqueuecall(env, codec, q, 0, 201, &a), 0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, 201);
  EXPECT_EQ(q->numcalls, 1);
  freecallqueue(env, &q);
}

}  // namespace
