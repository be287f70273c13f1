// The optimize entries and the solve dispatch: the bracket of a host's
// optimize call (start and end bookkeeping, objective limits, the result
// file), the internal optimize that every solve goes through, its core
// dispatch by problem type and method inside a parameter sandbox, and the
// MIP path with its end-of-solve report.
#pragma once

#include <cstdint>

#include "torvek_c.h"

namespace tvk {

struct Env;
struct Model;
struct SavedSols;
struct WorkCounter;

// The optimize of a model with its start and end bookkeeping; a model
// whose asynchronous state is 1 is started on a thread of its own. 0 or an
// error code.
int optimizemodel(Model *model);
// Marks the model asynchronous and starts its optimize without waiting.
int optimizemodelasync(Model *model);
// The start banner (worker 1: the compute-server worker form).
void printbanner(Env *env, int worker);
// A callback that does nothing; installed so that solution files get
// written when the host registered none.
int nullcallback(TVKmodel *model, void *cbdata, int where, void *usrdata);

// The warning about time spent in model updates, when their cost since the
// last solve exceeds what the model's size explains; the cost restarts.
void warnupdatecost(Model *model);
// The internal optimize. 0 or an error code; the outcome is the model's
// status and result records.
int solvemodel(Model *model, WorkCounter *counter);
// The core dispatch; logheader 1 prints the model header first.
int solvecore(Model *model, int logheader, WorkCounter *counter);
// Model header line, fingerprint and statistics; verb starts the header.
int logmodelheader(Model *model, const char *verb);

// The parameters a solve may change for itself, saved on entry of the
// core dispatch and written back on every exit.
constexpr int SANDBOX_INTS = 35;
constexpr int SANDBOX_DBLS = 7;
struct ParamSandbox {
  int32_t ints[SANDBOX_INTS];
  double dbls[SANDBOX_DBLS];
};
void savesandbox(const Env *env, ParamSandbox *box);
// Writes the saved values back and clears TORV_PAR_TRIGGERRESTART.
void restoresandbox(Env *env, const ParamSandbox *box);
// The saved value of TORV_PAR_FORCESTART.
int sandboxforcestart(const ParamSandbox *box);

// The method choice for a continuous model (the method m, the crossover
// wish, whether the automatic choice is remembered as the solving method,
// and a PSD test of a QP objective deferred until after the solve).
struct MethodChoice {
  int method;
  int crossover;
  int remembered;
  int deferpsd;
};
int choosemethod(Model *model, MethodChoice *choice, WorkCounter *counter);
// The PSD test that returns the diagonal adjustment: 10020 with the
// model's error text when it exceeds PSDTol, a warning when positive.
int checkadjustedpsd(Model *model, WorkCounter *counter, int deferred);

// The MIP path: its messages on the user's data (printed before any
// dispatch), and the rest of the path for a model that no concurrent or
// distributed driver takes. forcestart is the TORV_PAR_FORCESTART value
// the solve began with; saved is the saved-solution store of the previous
// MipResult, which the new record takes over (saved is left empty).
void logmipdata(Model *model);
int solvemippath(Model *model, int logheader, int forcestart, SavedSols *saved, WorkCounter *counter);
// Completes the MipResult after a solve. 0 or an error code.
int finishmipresult(Model *model, WorkCounter *counter);
// The end-of-solve report of the MIP path; result is the code the solve
// ended with. 0 or the error of the violation report.
int logmipreport(Model *model, int result);
// Whether the end-of-solve report goes to the log at all.
int mipreportwanted(Model *model);

}  // namespace tvk
