// Progress callbacks: the callback record of an environment, registration,
// the invoker every solver reports through, and the progress queries a
// host makes from inside its callback.
#pragma once

#include <cstdint>

#include "runtime/lock.h"
#include "torvek_c.h"

namespace tvk {

struct Env;
struct Model;
struct MipWork;

constexpr uint32_t CBDATA_TAG = 0x28bf7dc5u;
constexpr int CB_MASK_ALL = 0xfff;  // one bit per where code 0 .. 11

enum CallbackWhere {
  CB_POLLING = 0,
  CB_PRESOLVE = 1,
  CB_SIMPLEX = 2,
  CB_MIP = 3,
  CB_MIPSOL = 4,
  CB_MIPNODE = 5,
  CB_MESSAGE = 6,
  CB_BARRIER = 7,
  CB_MULTIOBJ = 8,
  CB_IIS = 9,
  CB_PDHG = 10,
  CB_NLBARRIER = 11,
  CB_WORKSYNC_FIRST = -924,  // work synchronisation of a server-side model
  CB_WORKSYNC_NEXT = -923,
};

// The host's callback as the public header types it.
using UserCallback = TVKcallback;

// Progress of a distributed MIP, stored by its driver and answered by the
// MIP queries in place of a MIP working record.
struct CbStoredProgress {
  double objbst;
  double objbnd;
  double objbndc;  // unrounded best bound
  double nodcnt;
  double opennodes;
  double extra1;   // answered for what 3501
  double itrcnt;
  double extra2;   // answered for what 3502
  int32_t solcnt;
  int32_t cutcnt;
};

// Where data of a MIPSOL call.
struct CbMipSol {
  const double *presolved;  // solution in the presolved space, or null
  const double *original;   // solution in the original space, or null
  int32_t flag;
};

// Where data of an IIS call, in the order of the IIS progress columns.
struct CbIisProgress {
  int32_t constrmin;
  int32_t boundmin;
  int32_t constrmax;
  int32_t boundmax;
  int32_t constrguess;
  int32_t boundguess;
};

// The callback record of an environment; the handle the host's callback
// receives.
struct CallbackData {
  int32_t where;       // where code of the call in progress
  int32_t wheremask;   // bit w set: called at where code w
  uint32_t tag;        // CBDATA_TAG while the record is alive
  Mutex mutex;         // guards work
  CallbackData *parent;  // the record this one reports its work to
  double starttime;
  double lastcalltime;   // the polling throttle reads it
  double lastsyncwork;   // 1e101: no work synchronisation made yet
  double work;           // highest work seen here or below, in raw counts
  Env *env;
  Model *model;          // host model handed to the callback, or null
  UserCallback capture;  // asynchronous layer: progress is stored while it is the active callback
  Model *curmodel;       // model being solved when not the host model
  MipWork *solver;       // MIP working record of the call in progress
  void *wheredata;
  int32_t rowsadded;     // cuts and lazy constraints added during the call
  void *usrdata;
  void *multiobj;        // multi-objective driver context
  void *presolve;        // presolve record whose counts where 1 reports
  char message[513];     // the log line of a message call
  double *workptr;       // the caller's work counter
  double **solutions;    // queued by the host for the next MIPNODE call
  int32_t numsolutions;
  int32_t solutioncap;
  int32_t stored;        // 1: MIP queries answer from progress
  CbStoredProgress progress;
  double nodebound;
  int32_t nodestatus;
  int32_t nodeval2;
  int32_t nodeval3;
  int32_t thread;        // worker of the MIP call in progress
  double calls;          // host callback calls
  double seconds;        // time spent in the host callback
  int32_t internal;      // 1: the library's own callback, not counted
};

// Registration.
int installcb(Env *env, Model *model, UserCallback cb, UserCallback intcb, void *usrdata, int internal, int wheremask);
int setenvcallback(Env *env, Model *model, UserCallback cb, void *unused1, void *usrdata, void *unused2,
                   int wheremask);
int copycallbacks(Env *source, Env *target, Model *curmodel);
// Lets the presolved model's own environment (a copy of env made while
// presolve ran) solve as the host asks now: env's current parameters, its
// termination requests, its log and the callbacks installed now, reported
// on host. Nothing to do when pre shares env.
int linkpresolvedenv(Env *env, Model *pre, Model *host);
void freecbdata(Env *env, CallbackData **cb);
void freecbsolutions(Env *env, CallbackData *cb);
void cbupdatework(CallbackData *cb, double work);
void resetcbdata(CallbackData *cb);
void resetcbworksync(Env *env);
int incallback(Env *env);
// The callback the invoker calls and the one the getters report.
UserCallback activecallback(const Env *env);
UserCallback registeredcallback(const Env *env);
void setactivecallback(Env *env, UserCallback cb);
// A user callback is active and has its record: log lines become message calls.
int hasactivecallback(const Env *env);
// The library's polling callback, tried when no active callback is set.
void setinternalcallback(Env *env, UserCallback cb, Model *model, void *usrdata);

// Invocation.
int invokecb(Env *env, MipWork *solver, int where, void *wheredata, int reserved, double *work);
int invokecbmipsol(Env *env, MipWork *solver, const double *presolved, const double *original, int flag,
                   int reserved, double *work);
int cbdispatch(Env *env, MipWork *solver, int where, void *wheredata, double *work);
int writesolfiles(CallbackData *cb);

// Queries.
int cbgetcore(CallbackData *cb, int what, void *result);
// The objective sense of the record's host model (1 without one).
int cbsense(const CallbackData *cb);
// The value type (1 int, 2 double, 3 string) and size (0 scalar, 1 array)
// of a what code; 10011 for an unknown code.
int cbwhatinfo(int what, int *type, int *size);

}  // namespace tvk
