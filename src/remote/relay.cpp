// The relay of a long remote operation: while the worker optimises, the
// client sends the host's requests, prints the worker's log lines, keeps
// the progress values of its events for callback queries and calls the
// host's callback as a local solve would, until the final reply arrives.
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "remote/async.h"
#include "remote/client.h"
#include "remote/commands.h"
#include "remote/exchange.h"
#include "remote/forward.h"
#include "remote/remoteopt.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/vtime.h"

namespace tvk {

namespace {

// How a value of an event is kept.
enum SlotKind : char {
  SK_SKIP = 0,  // not kept (the work value of events that carry it first)
  SK_D8,        // an 8-byte value, kept as received
  SK_INT,       // a 32-bit int
  SK_VEC,       // the solution vector
  SK_BLOCK,     // the 24-byte status block
};

struct Slot {
  int32_t what;
  SlotKind kind;
};

constexpr int EVENTSLOTS = 19;

struct EventLayout {
  int32_t event;
  int32_t where;
  int32_t workpos;  // value holding the worker's work, -1 for none
  Slot slot[EVENTSLOTS];
};

constexpr SlotKind D = SK_D8, I = SK_INT;

// One row per event, 1002 to 1011 in order; 6004 and 6005 are the worker's
// memory values.
const EventLayout layouts[10] = {
    {EVT_MIPPROGRESS, CB_MIP, 3, {{3000, D}, {3001, D}, {3507, D}, {3500, D}, {6004, D}, {6005, D}, {3002, D},
                                  {3003, I}, {3004, I}, {3005, D}, {3502, D}, {3006, D}, {3501, D}, {3503, I},
                                  {3504, D}, {3505, I}, {3506, I}, {3008, I}, {3007, I}}},
    {EVT_SIMPLEXPROGRESS, CB_SIMPLEX, 0,
     {{0, SK_SKIP}, {6004, D}, {6005, D}, {2000, D}, {2001, D}, {2002, D}, {2003, D}, {2004, I}}},
    {EVT_BARRIERPROGRESS, CB_BARRIER, 0,
     {{0, SK_SKIP}, {6004, D}, {6005, D}, {7001, I}, {7002, D}, {7003, D}, {7004, D}, {7005, D}, {7006, D}}},
    {EVT_NEWSOLUTION, CB_MIPSOL, 4,
     {{4002, D}, {4003, D}, {4004, D}, {4502, D}, {4501, D}, {6004, D}, {6005, D}, {4005, D}, {4006, I}, {4008, I},
      {4007, I}, {4500, I}, {4001, SK_VEC}}},
    {EVT_POLLTICK, CB_POLLING, -1, {}},
    {EVT_MIPNODE, CB_MULTIOBJ, 0,
     {{0, SK_SKIP}, {6004, D}, {6005, D}, {8001, I}, {8002, I}, {8004, D}, {8005, D}, {8006, D}, {8007, I},
      {8008, D}, {8009, D}, {8010, D}, {8011, D}, {8012, D}, {8003, SK_VEC}}},
    {EVT_STATUSBLOCK, CB_IIS, 0, {{0, SK_SKIP}, {6004, D}, {6005, D}, {0, SK_BLOCK}}},
    {EVT_PHASE10PROGRESS, CB_PDHG, 0,
     {{0, SK_SKIP}, {6004, D}, {6005, D}, {10001, D}, {10002, D}, {10003, D}, {10004, D}, {10005, D}, {10006, D}}},
    {EVT_PHASE11PROGRESS, CB_NLBARRIER, 0,
     {{0, SK_SKIP}, {6004, D}, {6005, D}, {11001, I}, {11002, D}, {11003, D}, {11004, D}, {11005, D}}},
    {EVT_PRESOLVEPROGRESS, CB_PRESOLVE, 0,
     {{0, SK_SKIP}, {6004, D}, {6005, D}, {1000, I}, {1001, I}, {1002, I}, {1003, I}, {1004, I}}},
};

// Status-block positions of the what codes 9001 .. 9006.
const int blockpos[6] = {0, 2, 4, 1, 3, 5};

constexpr int NEWSOLUTIONVALUES = 13;

const EventLayout *layoutofwhere(int where) {
  for (const EventLayout &l : layouts)
    if (l.where == where) return &l;
  return nullptr;
}

int sendints(ClientRec *c, int command, int n, const int32_t *v) {
  CallArgs args{};
  for (int k = 0; k < n; ++k) addcallarg(&args, ARG_INT, 1, &v[k]);
  return remotesendoneway(c, TRANSPORT_HTTP, command, nullptr, &args);
}

// Command 64 with the buffered lazy constraints; the buffer is emptied.
int sendlazy(ClientRec *c, Env *master, RemoteAsync *ra, int32_t id) {
  int32_t count = ra->lazycount;
  int64_t zero = 0;
  const int64_t *beg = ra->lazybeg ? ra->lazybeg : &zero;
  int64_t nz = beg[count];
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &id);
  addcallarg(&args, ARG_INT, 1, &count);
  addcallarg(&args, ARG_INT64, 1, &nz);
  addcallarg(&args, ARG_INT64S, static_cast<uint64_t>(count) + 1, beg);
  addcallarg(&args, ARG_INTS, static_cast<uint64_t>(nz), ra->lazyind);
  addcallarg(&args, ARG_DOUBLES, static_cast<uint64_t>(nz), ra->lazyval);
  addcallarg(&args, ARG_CHARS, static_cast<uint64_t>(count), ra->lazysense);
  addcallarg(&args, ARG_DOUBLES, static_cast<uint64_t>(count), ra->lazyrhs);
  int rc = remotesendoneway(c, TRANSPORT_HTTP, CMD_CBLAZY, nullptr, &args);
  envfreep(master, &ra->lazybeg);
  envfreep(master, &ra->lazyind);
  envfreep(master, &ra->lazyval);
  envfreep(master, &ra->lazysense);
  envfreep(master, &ra->lazyrhs);
  ra->lazycount = ra->lazycap = 0;
  ra->lazynzcap = 0;
  ra->lazypending = 0;
  return rc;
}

// Command 31 with the parameter change the host handed over.
int sendparam(ClientRec *c, Env *env, RemoteAsync *ra) {
  Env *master = forwardmaster(env);
  lockmutex(ra->progress.mutex);
  char *name = ra->pendingname, *value = ra->pendingvalue;
  int32_t envid = ra->pendingenvid;
  ra->pendingname = ra->pendingvalue = nullptr;
  ra->pendingticket = 0;
  unlockmutex(ra->progress.mutex);
  if (!name) return 0;
  const char *v = value ? value : "";
  CallArgs args{};
  addcallarg(&args, ARG_INT, 1, &envid);
  addcallarg(&args, ARG_STRING, std::strlen(name) + 1, name);
  addcallarg(&args, ARG_STRING, std::strlen(v) + 1, v);
  int rc = remotesendoneway(c, TRANSPORT_HTTP, CMD_CBSETPARAM, nullptr, &args);
  envfree(master, name);
  envfree(master, value);
  return rc;
}

// The requests of the host since the last receive (steps a and b).
int sendrequests(ClientRec *c, Model *model, RemoteAsync *ra, bool *termsent) {
  Env *env = model->env;
  int32_t id = model->remote;
  int rc = 0;
  if (ra->terminatereq.load() || checkterminate(env) || (ra->cbresult != 0 && !*termsent)) {
    rc = sendints(c, CMD_TERMINATE, 1, &id);
    ra->terminatereq = 0;
    *termsent = true;
  }
  if (!rc && ra->proceedreq.exchange(0)) rc = sendints(c, CMD_CBPROCEED, 1, &id);
  if (!rc) {
    int32_t obj = ra->stopobjreq.exchange(-1);
    if (obj >= 0) {
      int32_t v[2] = {id, obj};
      rc = sendints(c, CMD_STOPONEMULTIOBJ, 2, v);
    }
  }
  if (!rc && ra->lazypending.load()) rc = sendlazy(c, forwardmaster(env), ra, id);
  if (!rc) rc = sendparam(c, env, ra);
  return rc;
}

// A reply value as a double (8 bytes) or int (4 bytes); false when the
// value is absent or of another width.
bool valuebytes(const FrameCodec &f, int k, size_t width, void *out) {
  if (k >= f.numreplies || f.replycount[k] != 1 || !f.replydata[k]) return false;
  if (argbytesize(f.replytype[k], 1) != width) return false;
  std::memcpy(out, f.replydata[k], width);
  return true;
}

double valuedbl(const FrameCodec &f, int k) {
  double v = 0.0;
  if (!valuebytes(f, k, 8, &v)) {
    int32_t i = 0;
    if (valuebytes(f, k, 4, &i)) v = i;
  }
  return v;
}

// The progress values the asynchronous attribute queries serve, taken
// from the kept values of the event just stored.
void storeprogress(RemoteAsync *ra, int where, int numvars) {
  AsyncProgress &p = ra->progress;
  struct Take {
    int what;
    double *into;
  };
  auto take = [&](const Take *t, int n) {
    for (int k = 0; k < n; ++k) relayvalue(ra, where, t[k].what, t[k].into, numvars);
  };
  switch (where) {
    case CB_SIMPLEX: {
      const Take t[] = {{2000, &p.itercount}, {2001, &p.simplexobj}};
      take(t, 2);
      break;
    }
    case CB_MIP: {
      const Take t[] = {{3000, &p.objval},   {3001, &p.objbound},  {3507, &p.objboundc},
                        {3500, &p.runvtime}, {3002, &p.nodecount}, {3005, &p.opennodecount},
                        {3502, &p.topen},    {3006, &p.itercount}, {3501, &p.itercount0}};
      take(t, 9);
      break;
    }
    case CB_MIPSOL: {
      const Take t[] = {{4003, &p.objval}, {4004, &p.objbound}, {4502, &p.objboundc}, {4501, &p.runvtime},
                        {4005, &p.nodecount}};
      take(t, 5);
      break;
    }
    case CB_BARRIER: relayvalue(ra, where, 7001, &p.bariter, numvars); break;
    case CB_PDHG: relayvalue(ra, where, 10001, &p.pdhgiter, numvars); break;
    case CB_NLBARRIER: relayvalue(ra, where, 11001, &p.nlbariter, numvars); break;
    default: break;
  }
}

// Keeps the values of an event; its solution vector, when it has one,
// is copied into *solution (freed by the caller).
int storeevent(Model *model, RemoteAsync *ra, const EventLayout &l, const FrameCodec &f, double **solution) {
  Env *master = forwardmaster(model->env);
  int idx = l.event - EVT_MIPPROGRESS;
  int numvars = model->pdata ? model->pdata->numvars : 0;
  int rc = 0;
  lockmutex(ra->progress.mutex);
  for (int k = 0; k < EVENTSLOTS && k < f.numreplies; ++k) {
    const Slot &s = l.slot[k];
    uint64_t raw = 0;
    switch (s.kind) {
      case SK_D8:
        if (!valuebytes(f, k, 8, &raw)) break;
        if (s.what == 6004 || s.what == 6005)
          std::memcpy(&ra->workermem[s.what - 6004], &raw, 8);
        else
          ra->eventvals[idx][k] = raw;
        break;
      case SK_INT: {
        int32_t v = 0;
        if (valuebytes(f, k, 4, &v)) std::memcpy(&ra->eventvals[idx][k], &v, 4);
        break;
      }
      case SK_BLOCK:
        if (f.replydata[k] && argbytesize(f.replytype[k], f.replycount[k]) == sizeof ra->statusblock)
          std::memcpy(ra->statusblock, f.replydata[k], sizeof ra->statusblock);
        break;
      case SK_VEC: {
        const void *data = f.replydata[k];
        uint64_t bytes = argbytesize(f.replytype[k], f.replycount[k]);
        // A vector of another length than the model's is no solution of it;
        // the callback queries copy numvars values out of it.
        if (!data || f.replytype[k] != ARG_DOUBLES || bytes == 0 || f.replycount[k] != numvars) break;
        // The callback may send before it reads the vector: the reply
        // slots do not survive that, the copy does.
        double *x = static_cast<double *>(envmalloc(master, static_cast<size_t>(bytes)));
        if (!x) {
          rc = TVK_ERROR_OUT_OF_MEMORY;
          break;
        }
        std::memcpy(x, data, static_cast<size_t>(bytes));
        *solution = x;
        break;
      }
      default: break;
    }
  }
  if (l.event == EVT_MIPPROGRESS) ra->mipevents += 1.0;
  storeprogress(ra, l.where, numvars);
  unlockmutex(ra->progress.mutex);
  return rc;
}

// One progress event: keep its values and call the host's callback.
int dispatchevent(Model *model, RemoteAsync *ra, ClientRec *c, WorkCounter *counter) {
  Env *env = model->env;
  const FrameCodec &f = c->codec;
  const EventLayout &l = layouts[f.command - EVT_MIPPROGRESS];
  if (l.event == EVT_NEWSOLUTION && f.numreplies != NEWSOLUTIONVALUES) return 0;
  double *solution = nullptr;
  int rc = storeevent(model, ra, l, f, &solution);
  if (rc) return rc;
  if (l.workpos >= 0) workcounterraise(counter, valuedbl(f, l.workpos) * WORK_UNIT);
  int32_t flag = 0;
  if (l.event == EVT_NEWSOLUTION) valuebytes(f, 11, 4, &flag);
  lockmutex(ra->progress.mutex);
  ra->solution = solution;
  unlockmutex(ra->progress.mutex);
  // The worker paced its polling ticks already; the local pause between
  // polls would drop every tick that follows a relayed log line.
  if (l.event == EVT_POLLTICK && env->cbdata) env->cbdata->lastcalltime = -1e100;
  if (l.event == EVT_NEWSOLUTION)
    rc = invokecbmipsol(env, nullptr, nullptr, solution, flag, 0, &counter->work);
  else
    rc = invokecb(env, nullptr, l.where, nullptr, 0, &counter->work);
  lockmutex(ra->progress.mutex);
  ra->solution = nullptr;
  unlockmutex(ra->progress.mutex);
  envfree(forwardmaster(env), solution);
  if (l.event == EVT_NEWSOLUTION && env->LazyConstraints != 0) ra->lazypending = 1;
  return rc;
}

// A log line of the worker: its work and memory values, then the text.
void logline(Model *model, RemoteAsync *ra, const FrameCodec &f, WorkCounter *counter) {
  Env *env = model->env;
  workcounterraise(counter, valuedbl(f, 0) * WORK_UNIT);
  lockmutex(ra->progress.mutex);
  double m = 0.0;
  if (valuebytes(f, 1, 8, &m)) ra->workermem[0] = m;
  if (valuebytes(f, 2, 8, &m)) ra->workermem[1] = m;
  unlockmutex(ra->progress.mutex);
  if (env->cbdata) cbupdatework(env->cbdata, counter->work);
  if (f.numreplies > 3 && f.replytype[3] == ARG_STRING && f.replydata[3] && f.replycount[3] > 0) {
    int n = static_cast<int>(f.replycount[3]);
    const char *text = static_cast<const char *>(f.replydata[3]);
    if (text[n - 1] == '\0') --n;
    logprintf(env, "%.*s", n, text);
  }
}

// A transport failure or a failed event: the code goes to the model and
// the record, which ends.
void failrelay(Model *model, RemoteAsync *ra, ClientRec *c, int rc) {
  setmodelerror(model, rc, 0, "%s", c->errortext[0] ? c->errortext : errorcodetext(rc));
  ra->cbresult = rc;
  std::atomic_thread_fence(std::memory_order_seq_cst);
  endremoteasync(model, rc);
}

bool isfinalreply(int number) {
  switch (number) {
    case CMD_RESET: case CMD_DERIVEDMODEL: case CMD_OPTIMIZE: case CMD_COMPUTEIIS: case CMD_FEASRELAX:
    case CMD_TUNE: case CMD_PRESOLVEMODEL: return true;
    default: return false;
  }
}

// Body of the record's thread in an asynchronous optimize. The lock waits
// until the starting call has left its locked section, and is then kept
// for the relay: the host's thread only stores requests meanwhile, and an
// exchange it makes anyway waits instead of mixing into the relay's.
void relaythread(void *arg) {
  Model *model = static_cast<Model *>(arg);
  ClientRec *c = forwardclient(model->env);
  lockclient(c);
  remoteeventloop(model);
  unlockclient(c);
}

}  // namespace

void resetrelay(RemoteAsync *ra) {
  lockmutex(ra->progress.mutex);
  ra->terminatereq = 0;
  ra->proceedreq = 0;
  ra->stopobjreq = -1;
  ra->cbresult = 0;
  ra->workerstatus = 0;
  ra->mipevents = 0.0;
  std::memset(ra->statusblock, 0, sizeof ra->statusblock);
  std::memset(ra->eventvals, 0, sizeof ra->eventvals);
  ra->workermem[0] = ra->workermem[1] = 0.0;
  ra->solution = nullptr;
  unlockmutex(ra->progress.mutex);
}

int relayoutcome(const RemoteAsync *ra) {
  if (ra->result.load()) return ra->result.load();
  if (ra->workerstatus) return ra->workerstatus;
  return ra->cbresult;
}

int relayvalue(RemoteAsync *ra, int where, int what, void *result, int numvars) {
  if (where == CB_IIS) {
    if (what < 9001 || what > 9006) return TVK_ERROR_CALLBACK;
    *static_cast<int32_t *>(result) = ra->statusblock[blockpos[what - 9001]];
    return 0;
  }
  const EventLayout *l = layoutofwhere(where);
  if (!l) return TVK_ERROR_CALLBACK;
  int idx = l->event - EVT_MIPPROGRESS;
  for (int k = 0; k < EVENTSLOTS; ++k) {
    const Slot &s = l->slot[k];
    if (s.kind == SK_SKIP || s.what != what) continue;
    switch (s.kind) {
      case SK_D8: std::memcpy(result, &ra->eventvals[idx][k], 8); return 0;
      case SK_INT: std::memcpy(result, &ra->eventvals[idx][k], 4); return 0;
      case SK_VEC:
        if (what == 4001) {
          if (!ra->solution) return TVK_ERROR_CALLBACK;
          if (!result) return numvars == 0 ? 0 : TVK_ERROR_CALLBACK;
        } else if (!ra->solution || !result) {
          return 0;
        }
        if (numvars > 0) std::memcpy(result, ra->solution, static_cast<size_t>(numvars) * sizeof(double));
        return 0;
      default: return TVK_ERROR_CALLBACK;
    }
  }
  return TVK_ERROR_CALLBACK;
}

void remoteeventloop(Model *model) {
  Env *env = model->env;
  ClientRec *c = forwardclient(env);
  RemoteAsync *ra = remoteasyncof(env);
  WorkCounter counter;
  workcounterinit(&counter, 0);
  bool termsent = false;
  for (;;) {
    int rc = sendrequests(c, model, ra, &termsent);
    if (!rc) rc = remoterecvreplies(c, TRANSPORT_HTTP, POLLREPLIES, FETCHDEFAULT);
    if (rc) {
      failrelay(model, ra, c, rc);
      return;
    }
    FrameCodec &f = c->codec;
    int number = f.command, result = 0;
    if (number == EVT_NONE) {
      // A poll over HTTP answers at once; a short pause keeps the loop
      // from flooding the server while the worker has nothing to say.
      sleepusec(1000.0);
    } else if (number == EVT_REQUEST) {
      int32_t id = model->remote;
      result = sendints(c, CMD_ANSWERREQUEST, 1, &id);
      if (result) {
        failrelay(model, ra, c, result);
        return;
      }
    } else if (number == EVT_LOG) {
      logline(model, ra, f, &counter);
    } else if (number >= EVT_MIPPROGRESS && number <= EVT_PRESOLVEPROGRESS) {
      result = dispatchevent(model, ra, c, &counter);
    } else if (isfinalreply(number)) {
      int32_t status = 0;
      if (!valuebytes(f, 0, 4, &status)) status = TVK_ERROR_NETWORK;
      lockmutex(ra->progress.mutex);
      ra->workerstatus = status;
      unlockmutex(ra->progress.mutex);
      // The record's result is what TVKsync hands an asynchronous caller.
      endremoteasync(model, status ? status : ra->cbresult);
      return;
    } else {
      clearreplies(&c->codec);
      setmodelerror(model, TVK_ERROR_NETWORK, 0, "Unexpected message %d from the compute server", number);
      endremoteasync(model, TVK_ERROR_NETWORK);
      return;
    }
    clearreplies(&c->codec);
    if (result == TVK_ERROR_OUT_OF_MEMORY) {
      failrelay(model, ra, c, result);
      return;
    }
    if (ra->cbresult == 0 && result) {
      lockmutex(ra->progress.mutex);
      ra->cbresult = result;
      unlockmutex(ra->progress.mutex);
    }
  }
}

int startrelayed(Model *model, int command, const CallArgs *args, int async) {
  Env *env = model->env;
  ClientRec *c = forwardclient(env);
  int rc = startremoteasync(model);
  if (rc) return rc;
  RemoteAsync *ra = remoteasyncof(env);
  resetrelay(ra);
  rc = remotesendoneway(c, TRANSPORT_HTTP, command, nullptr, args);
  env->TORV_PAR_TRIGGERRESTART = 0;
  if (rc) {
    endremoteasync(model, rc);
    return rc;
  }
  // A thread that cannot start leaves its error as the result of the
  // operation, which TVKsync returns.
  if (async)
    startremoteasyncthread(relaythread, model);
  else
    remoteeventloop(model);
  return 0;
}

}  // namespace tvk
