// Asynchronous optimisation of a local model: the solve runs on a thread
// of its own, the host may read a few progress attributes meanwhile and
// waits for the end with TVKsync.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/lock.h"

namespace tvk {

struct CallbackData;
struct Env;
struct Model;
struct SysThread;

// The last progress values of a running solve. The solving side writes
// them (the callback hook of a local solve, the event relay of a remote
// one), the host thread reads them; both under the record's mutex.
struct AsyncProgress {
  Mutex mutex;
  double objval;
  double objbound;
  double objboundc;
  double runvtime;
  double nodecount;
  double opennodecount;
  double topen;
  double itercount;
  double itercount0;
  double pdhgiter;
  double simplexobj;  // stored, not served
  int32_t bariter;
  int32_t nlbariter;
};

// The starting values: no objective yet, no bound, nothing counted.
void initasyncprogress(Model *model, AsyncProgress *p);

// The master environment's record of an optimisation that runs on a server
// while the host keeps its thread. The progress record's mutex is the
// environment's asynchronous mutex: it guards the progress values and the
// fields below that both threads touch. The request flags are set by the
// host's thread and taken by the relay.
struct RemoteAsync {
  SysThread *thread;
  Model *model;
  std::atomic<int32_t> running;
  std::atomic<int32_t> result;
  AsyncProgress progress;

  // Requests of the host, sent by the relay.
  std::atomic<int32_t> terminatereq;
  std::atomic<int32_t> proceedreq;
  std::atomic<int32_t> stopobjreq;  // objective number, -1 for none
  std::atomic<int32_t> lazypending;
  char *pendingname;   // parameter change handed over, owned
  char *pendingvalue;
  int32_t pendingenvid;  // the worker's id of the environment it was made on
  int64_t pendingticket; // number of the hand-over pending, 0 once the relay took it
  int64_t ticketseq;     // hand-overs so far
  int32_t cbresult;      // first non-zero callback result of the relay
  int32_t workerstatus;  // value 0 of the worker's final reply
  double mipevents;      // progress events of the MIP search received
  int32_t statusblock[6];
  double *solution;      // solution of the event whose callback runs, else null
  // The values of the last event of each kind (1002 .. 1011) by value
  // position, answering callback queries: 8-byte values as received, ints
  // in the first four bytes; and the worker's memory in use and peak.
  uint64_t eventvals[10][20];
  double workermem[2];

  // Lazy constraints given in callbacks since the last hand-over.
  int32_t lazycount;
  int32_t lazycap;
  int64_t lazynzcap;
  int64_t *lazybeg;
  int32_t *lazyind;
  double *lazyval;
  char *lazysense;
  double *lazyrhs;

  // The values the distributed MIP log shows.
  int32_t dmipint;
  double dmipobj;
  int32_t dmipint1;
  int32_t dmipint2;
  double dmipdbl;
  char *dmipbuf;  // owned
};

// Prepares the master's record for an optimisation of the model (joining a
// previous thread first): running 1, result 0, fresh progress values.
int startremoteasync(Model *model);
// Runs func(model) on the record's thread; on success the model's state
// becomes 2, else the start error becomes the record's result.
int startremoteasyncthread(void (*func)(void *), Model *model);
// The end of the optimisation: a non-zero result is kept, running 0, the
// model's start flag 0 and a non-zero state 1.
void endremoteasync(Model *model, int result);
void freeremoteasync(Env *env);
// The distributed MIP values; -1, -1e100, -1, -1, -1 without a record.
void getremoteasyncinfo(Env *env, int *i0, double *obj, int *i1, int *i2, double *d);
// The master's record, null when none was made.
RemoteAsync *remoteasyncof(Env *env);

// Starts the optimize of the model (asynchronous state 1) on a new thread
// and returns once the thread runs. 0, 10001 or the thread start error.
int startasyncoptimize(Model *model);
// Waits until the model's asynchronous optimize has ended; its result
// code. The state becomes 0.
int waitasync(Model *model);
// Joins the model's solve thread (waiting for it to end) and frees its
// progress record; nothing when called on that thread itself. Every free
// or reset of the model runs this before it frees what the solve uses.
void endasync(Model *model);
// 1 on the thread that runs the model's asynchronous solve.
int onsolvethread(const Model *model);
// Copies the progress values of a callback call into the model's record.
int storeasyncprogress(Model *model, CallbackData *cb, int where);
// A scalar read during the solve, answered from the progress record: the
// element counts, Status (14) and the progress values; 10017 for any other
// attribute, 10004 for an unknown name or the wrong type.
int getasyncattr(Model *model, const char *name, int type, void *value);

}  // namespace tvk
