// Callbacks while a multi-objective model is solved pass by pass: the run
// record the driver and the callback layer share, the callback the driver
// installs on its working copy, the query and action handlers the callback
// layer calls for a host record linked to a run, and the pass-stop
// services of the concurrent and distributed solvers.
//
// The passes run on a working copy whose environment logs nothing and has
// no host callback of its own. multiobjcallback relays its calls to the
// host's callback with the host's model handle, so that the run looks like
// one optimisation of the host's model.
#pragma once

#include <atomic>
#include <cstdint>

#include "torvek_c.h"

namespace tvk {

struct CallbackData;
struct Env;
struct Model;

// One multi-objective run. Allocated zeroed by the driver; also the user
// data of multiobjcallback on the working copy's environment. The host
// environment's CallbackData links to it (its multiobj field) while the run
// lasts. The per-pass arrays have numpasses entries.
struct MultiObjRun {
  int32_t pass;        // index of the pass being solved; -1 before the first
  int32_t keptcount;   // kept solutions after the latest pass
  int32_t numobj;      // K
  int32_t numpasses;   // L, the number of priority levels
  int32_t *objpass;    // [K] pass in which objective i was optimised; -1 until then
  double *passitercount;
  double *passobjbound;  // starts at -sense*1e100
  double *passobjval;    // user value, constant included; starts at sense*1e100
  double *passopennodes;
  double *passmipgap;    // 1e101: not available
  double *passnodecount;
  double *passruntime;
  int32_t *passstatus;   // starts at 1
  double *passwork;
  int32_t savedforcestart;  // TORV_PAR_FORCESTART of the working model's environment before the passes
  // Set to end the current pass; a pass environment's third termination
  // link points here. Cleared before and after each pass.
  std::atomic<int> stop;
  double *passsol;       // n doubles in the model's column space; null when none
  Model *model;          // the host's model
  Model *presolved;      // the working model when it is the working copy's presolved model, else null
  void *concurrent;      // set by concurrent LP and MIP runs inside a pass (markmultiobjconcurrent)
  CallbackData *subcb;   // callback record of the running sub-solve, kept by multiobjcallback
  // Crush buffers, only while the passes run on a presolved model; each
  // holds crushroom entries, allocated in the model's environment:
  // crushroom is at least max(n, mapcols, origcols of the presolve record,
  // presolved column count) + 1. crushdense holds ROWCRUSH_EMPTY (1e-200)
  // in every slot between uses. The callback layer grows them (keeping
  // that fill) when a row needs more room; the run's release frees them.
  int32_t crushroom;
  int32_t *crushind;     // model space
  double *crushval;
  int32_t *crushpreind;  // presolved space
  double *crushpreval;
  double *crushdense;
};

// The callback of the working copy's environment (user data: the run).
// Relays messages to the host's log, polls, or forwards the call to the
// host's callback with the host's model; 0 or the host callback's error.
int multiobjcallback(TVKmodel *model, void *cbdata, int where, void *usrdata);

// Handlers the callback layer calls for a host record linked to a run.
// multiobjcbget answers where 8 from the run and every other where code
// (but MESSAGE) from the running sub-solve, with solution vectors in the
// model's column space: 0, 10005 or 10011.
int multiobjcbget(CallbackData *cb, int what, void *result);
// A solution for the running sub-solve's MIP search (1e101: unspecified);
// 10011 when it has none.
int multiobjcbsolution(CallbackData *cb, const double *x, double *objval);
// A user cut (flags 0) or lazy constraint (flags 16) for the running
// sub-solve.
int multiobjcbcut(CallbackData *cb, int flags, int len, const int *ind, const double *val, char sense, double rhs);
// A parameter of the running sub-solve (the working copy's at where 8).
int multiobjcbsetintparam(CallbackData *cb, const char *name, int value);
int multiobjcbsetdblparam(CallbackData *cb, const char *name, double value);
int multiobjcbsetparam(CallbackData *cb, const char *name, const char *value);
// An early end of the current search phase of the running sub-solve; 0 or
// 10003.
int multiobjcbproceed(CallbackData *cb);

// 1 when the run's current pass is at least 0 and the run's model has a
// stop request for exactly that pass.
int ismultiobjpassstopped(MultiObjRun *run);
// When env's callback is multiobjcallback with a run, stores the marker as
// the run's concurrent marker (null clears it).
void markmultiobjconcurrent(Env *env, void *marker);

}  // namespace tvk
