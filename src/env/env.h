// The environment record: parameters, error record, log routing, the worker
// pool, the host's allocator and thread callbacks, remote settings and the
// links between a master environment and its copies.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstddef>

#include "runtime/lock.h"
#include "runtime/thread.h"

namespace tvk {

constexpr uint32_t ENV_TAG = 0x129e2d82u;

enum EnvState : int32_t { ENV_CREATED = 0, ENV_STARTING = 1, ENV_STARTED = 2 };

enum ConnMode : int32_t {
  CONN_LOCAL = 0,
  CONN_COMPUTESERVER = 3,
  CONN_CLOUD = 4,
  CONN_CSMANAGER = 5,
  CONN_DISTRIBUTED_SUB = 11,
  CONN_CSWORKER = 12,
  CONN_AUTO = 13,
};

// Host allocator callbacks; the last argument is the environment's
// callback data pointer.
using HostMalloc = void *(*)(size_t size, void *data);
using HostCalloc = void *(*)(size_t count, size_t size, void *data);
using HostRealloc = void *(*)(void *ptr, size_t size, void *data);
using HostFree = void (*)(void *ptr, void *data);
// Host thread callbacks: create stores its opaque handle through the first
// argument and returns 0 on success; join waits for that thread to end.
using HostThreadCreate = int (*)(void **handle, void *(*start)(void *), void *arg, void *data);
using HostThreadJoin = void (*)(void *handle, void *data);

using LogCallback = int (*)(char *msg, void *data);

struct ClientRec;
struct WorkCounter;
struct CallbackData;
struct UploadStream;
struct ParamIndex;
struct StrMap;

constexpr int ENV_TEXT = 513;   // fixed text buffers: 512 characters and a NUL
constexpr int MAX_CORES = 1024;

struct Env {
  uint32_t tag;      // ENV_TAG while alive, 0 once freed
  int32_t state;     // EnvState
  int32_t mode;      // ConnMode
  int32_t remoterole;  // >0 client side of a remote session, <0 server-side worker
  Env *self;

  void *recording;   // open API recording; null when not recording
  ClientRec *client; // remote session of a remote environment

  Env **tuneenvs;
  int32_t numtuneenvs;
  Env **tuneignoreenvs;
  int32_t numtuneignoreenvs;

  // Memory accounting, on the master (see runtime/malloc.h).
  std::atomic<int64_t> memused;
  std::atomic<int64_t> mempeak;
  Mutex startmutex;
  Mutex memmutex;  // present: memory counting is on

  char cpumodel[ENV_TEXT];
  char cpuisa[ENV_TEXT];
  char distro[ENV_TEXT];
  int32_t logicalcores;
  int32_t physicalcores;
  int32_t coremap[MAX_CORES];
  int32_t corecap;  // 2000000000 at creation, lowered at start
  int32_t allowedcores;  // processors the process may run on at start; 0 unknown
  int32_t blasworkaround;

  // GPU description of this CPU-only build; always cleared.
  char gpuname[ENV_TEXT];
  char gpuext[ENV_TEXT];
  int32_t gpucount;
  int64_t gpumem;
  int64_t gpumemfree;

  int32_t ClientKind;  // -1 C, 0 Python, 1 C++, 2 Java, 3 .NET, 4 Matlab, 5 R, 6 command line, 7 tuning tool, 8 batch worker
  int32_t version;     // technical + 32 * minor + 1024 * major of the caller's header
  int32_t settingsused;

  Env *master;       // the master; the record itself for a master
  int32_t references;  // master only: live environments naming it, itself included
  Mutex refmutex;
  // Master only: the host has freed it, so it goes as soon as only the
  // tuning families it owns still name it; and the free of the master
  // has begun, so that releasing those families does not start it again.
  int32_t hostreleased;
  int32_t releasing;
  int32_t warned;

  // Error record (errors.h). The buffer belongs to the master and is
  // shared by its copies; it may be detached (null) for a step.
  char *message;
  int32_t errorcode;
  int32_t msglock;

  ParamIndex *paramindex;
  StrMap *attrmaps[2];
  int32_t *flagwords;

  // Worker pool (master only). The counts and the idle list are guarded
  // by the pool mutex; the key is made once, under it, before keymade is
  // set (release), and lives as long as the pool, so that any thread may
  // read it without the lock after reading keymade (acquire).
  int32_t busycount;
  int32_t idlecount;
  ThreadData *idlelist;
  Mutex poolmutex;
  ThreadKey threadkey;
  std::atomic<int32_t> keymade;
  ThreadData mainthread;

  // Busy flag of an enclosing operation (locale already switched, ...).
  int32_t busy;

  FILE *logfile;
  CallbackData *cbdata;
  LogCallback logcb;
  void *logcbdata;

  HostMalloc hostmalloc;
  HostCalloc hostcalloc;
  HostRealloc hostrealloc;
  HostFree hostfree;
  HostThreadCreate hostthreadcreate;
  HostThreadJoin hostthreadjoin;
  void *cbuserdata;

  // Log routing (log.cpp).
  int32_t logguard;   // 1 while logprintf runs on the API thread
  char *logfilename;  // kept name of the log file
  char linebuf[1026]; // pending text, a terminator, and the routing set it was made for



  void *asyncrec;

  // Candidate values read from tuning parameter files.
  void *tunespecs;
  int32_t numtunespecs;
  int32_t *tunespecmap;

  // Fields of output handles (gfile.cpp).
  UploadStream *uploadstream;  // the active compressed upload stream, if any

  // Fields of the attribute table (attributes.cpp).
  int32_t numattrs;        // rows of the attribute table before "End"
  int32_t numtuneresults;  // tuning results held; written by the tuning driver

  // Fields of limits, termination and signals (limits.cpp, signal.cpp).
  // Requests are flags behind links, so that a driver can make a child
  // environment obey its parent; initlimitfields points every link at the
  // environment's own flag.
  std::atomic<int> termflag;          // own termination request
  // The links themselves are atomic too: a request from another thread reads
  // link 0 while the solving thread may be relinking it.
  std::atomic<std::atomic<int> *> termlinks[3];  // requests obeyed; link 0 is the one set
  std::atomic<int> interruptflag;     // master: what interruptlink names at creation
  std::atomic<int> *interruptlink;    // master: read by every check of its family
  std::atomic<int> memlimitflag;      // own memory-limit mark
  std::atomic<int> *memlimitlink;     // the mark set and read; null: the own one
  double *workbound;                  // a parent's work budget (raw work), or null
  double savedcutoff;                 // the user's Cutoff while a solve runs loosened
  // Marks of nested solves, set by the driver that makes the environment.
  int32_t relaxlog;        // nonzero while it solves a MIP relaxation; negative: objectives logged negated
  double relaxcutoff;      // cutoff of that relaxation; 1e100 unless the MIP search lowers it
  int32_t subsolve;        // 0 a user's environment, 1 or more an internal sub-model's, 2 a sub-MIP's
  int32_t concurrentinst;  // 1 the first instance of a concurrent race, 2 the others, else 0
  // Quiet marks of nested LP solves: either keeps the LP entry's closing
  // lines and status report out of the log; quietsolve also its presolve
  // statistics.
  int32_t quietsolve;
  int32_t quietreport;
  // Signal watches: a watch fires once the process-wide count of its signal
  // has moved past the count it recorded when it began.
  std::atomic<int> envsighandler;     // 0 none, 1 SIGINT of the start, 2 SIGTERM
  std::atomic<uint32_t> envsigbase;   // count of that signal at its installation
  std::atomic<int> intsections;       // master: optimisations holding the SIGINT handler
  std::atomic<uint32_t> intbase;      // master: SIGINT count their watch compares with
  struct Model *sigsections;          // master: those models, linked through signext
  // Callback saved for polls from sub-solves (setpollcallback).

  // Fields of parameter and settings files (paramfile.cpp).
  int32_t paramfilereserved;

  // Fields of the callbacks (callback.cpp). Callback functions are kept in
  // a generic function-pointer form; callback.h converts them back.
  using CbSlot = void (*)();
  CbSlot callback;       // active: the invoker calls it
  CbSlot regcallback;    // registered: the getters report it, an optimisation activates it
  CbSlot intcallback;    // the library's polling callback, with its model and data
  struct Model *intcbmodel;
  void *intcbdata;
  int32_t proceed;       // an early end of the current search phase was asked

  // Fields of the environment start (envstart.cpp).
  void *workerarg;  // handed to the connection of a compute-server worker
  char serveraddress[ENV_TEXT];  // address of the worker job of a remote session

  // Fields of the cloud pool start (remote/cloud.cpp): the number of
  // distributed workers the pool listed, used as the number of tuning jobs.
  int32_t cloudworkers;
  int32_t numbatchattrs;

  // Fields of the optimize entries and the solve dispatch (solve/).
  int32_t submiplevel;     // 0 in an environment the host made; 1 or 2 in those of inner solves
  int32_t concurrentrole;  // 0; 1 or 2 while a concurrent instance runs here (1: no end-of-solve report)
  int32_t searchrole;      // the copy of concurrentrole that the MIP search reads
  int32_t relaxrole;       // set by the MIP search while it solves a relaxation here (1 or 2), else 0
  // Written by the sibling instances of a concurrent race while this
  // environment's instance runs: another instance has finished, and the
  // work at which it did (1e100 none), beyond which the limit check ends
  // this instance with status 9.
  std::atomic<int> solvedelsewhere;
  std::atomic<double> concurrentbound;
  // Work stops of helper threads. stopmark is this environment's own mark
  // (1e100 unset) that other environments may link to; the limit check ends
  // a solve with status 9 once its work exceeds the mark behind stoplink
  // while that mark is below 1e100. With workpub set, every limit check on
  // the counter workpubsrc stores its work there (release), which is how
  // another thread follows the progress of a helper's solve.
  std::atomic<double> stopmark;
  std::atomic<std::atomic<double> *> stoplink;
  std::atomic<double> *workpub;
  const WorkCounter *workpubsrc;
  int32_t envoptimizing;   // 1 while TVKoptimize or TVKoptimizeasync runs on a model of this environment

  // Parameter value slots, one per row of the parameter table, in table
  // order. Solvers read them as plain fields.
#define TVK_PARAM_INT(name, flags, mn, mx, df) int32_t name;
#define TVK_PARAM_DBL(name, flags, mn, mx, df) double name;
#define TVK_PARAM_STR(name, flags) char *name;
#define TVK_PARAM_MARK(name, flags)
#include "env/paramlist.h"
#undef TVK_PARAM_INT
#undef TVK_PARAM_DBL
#undef TVK_PARAM_STR
#undef TVK_PARAM_MARK

  // Marks of the barrier crossover's nested basis-building solve
  // (barriercrossover): nestedbasisbuild is 1 while it runs, and
  // savedoutputflag holds the output flag it muted (-1 when none is saved),
  // so that the nested barrier can still show its progress line.
  int32_t nestedbasisbuild;
  int32_t savedoutputflag;
  // The output flag of the NLP heuristic's progress lines while a nonlinear
  // barrier runs inside that heuristic; -1 otherwise.
  int32_t nlpheuroutput;
};

int createenv(Env **out, int clientkind, int version, const ParamIndex *tmpl, HostMalloc m, HostCalloc c,
              HostRealloc r, HostFree f, HostThreadCreate tc, HostThreadJoin tj, void *userdata);
// Gives back one reference of the master and frees what can be freed now;
// the caller's pointer is cleared in every case.
int releaseenv(Env **env);
void freeenvrecord(Env **env);

// Copies and child environments.
int cloneenv(Env *parent, Env **out, Env *limits, int copystrings);
// Brings a copy made by cloneenv to its parent's numeric parameters as they
// are now (values and the host's marks), those a copy holds of its own
// aside.
void refreshenvcopy(Env *parent, Env *copy);
int copyparams(Env *source, Env *target);
int inheritsparams(Env *modelenv, Env *paramenv);
int makesubenv(Env *modelenv, Env *paramenv, Env **out);
Env *gettuneignoreenv(Env *env, int i);
void freetuneenvs(Env *env);
struct Model;
void freeconcurrentenvs(Model *model);
void freemultiobjenvs(Model *model);
int copyquietoutput(Env *env, Env *other, int quiet);
void copysolveparams(Env *target, Env *source);

// Convenience for internal tests and tools: a C-interface master with the
// given allocator callbacks (any may be null), and its release.
int envrecordnew(Env **out, HostMalloc m, HostCalloc c, HostRealloc r, HostFree f, void *userdata);
void envrecordfree(Env **env);

}  // namespace tvk
