// The steps of a multi-objective optimisation that its MIP and LP paths
// share: pass objectives, the hierarchical blend, the initial presolve,
// pass environments, the per-pass results on the model, the log lines.
// The run record itself is declared with the callback layer.
//
// Values the driver compares are in minimisation form (user values times
// ModelSense); the per-pass values kept for the user are user values.
#pragma once

#include <cstdint>

#include "lp/solrec.h"
#include "solve/multiobjcb.h"

namespace tvk {

struct CallbackData;
struct Env;
struct Model;
struct WorkCounter;

// A view of the run's nine per-pass arrays.
PassResults passarrays(MultiObjRun *run);

// A zeroed run for the model's K objectives and L levels: map entries -1,
// current pass -1, ObjVal sense*1e100, ObjBound -sense*1e100, MIPGap 1e101,
// status 1. 0 or 10001.
int newmultiobjrun(Model *model, MultiObjRun **out);
// Frees every array of the run and the run; the pointer is cleared, null
// is ignored.
void freemultiobjrun(MultiObjRun **run);
// The crush buffers for passes on the presolved model pre of the working
// copy. 0 or 10001.
int allocmultiobjcrush(MultiObjRun *run, Model *copy, Model *pre);
// Resets the entries of pass p as a fresh run has them.
void initpassentries(MultiObjRun *run, int p);

// The next priority level below *prevprio: the dense weighted sum of its
// objectives' rows (n entries), their weighted constant and the display
// text (at least 21 bytes); map[i] becomes pass for each objective of the
// level and *prevprio the level's priority. Nothing changes when no level
// is left. 0 or an error code.
int buildpassobjective(Model *model, int32_t *map, int pass, int32_t *prevprio, double *dense, double *con,
                       char *name);
// Installs a dense objective (model columns) with its constant on the
// working model: directly on the working copy, else crushed into the
// presolved space. 0 or an error code.
int setpassobjective(Model *model, Model *working, MultiObjRun *run, const double *dense, double con);
// One objective for all levels at once, each level weighted 1e6 times the
// next; *failed is set when the weights would lose the order (a blended
// coefficient beyond 1e15 or a sign change), and then the copy is left as
// it was. 0 or an error code.
int blendhierarchical(Model *model, Model *copy, int *failed);

// The largest ObjNAbsTol and the largest ObjNRelTol among the objectives
// of pass p.
void passtolerances(Model *model, const MultiObjRun *run, int p, double *abstol, double *reltol);

// The initial presolve of the working copy in the resolved mode (1 or 2),
// with the MIP or the LP presolve. *outcome is 0 when passes follow (on
// the presolved model when one was built), 2 when presolve removed every
// row and column (*allremoved set), or the status that ends the run.
// The copy's Presolve, DualReductions and PreCrush come back; the MIP form
// restores Cutoff and the limits too, the LP form leaves them to the
// caller. 0 or an error code.
struct PresolveOutcome {
  int status;
  int allremoved;
};
int multiobjpresolve(Model *model, Model *copy, int mode, int lp, WorkCounter *counter, PresolveOutcome *out);

// The environment a pass runs in: while the model has a multi-objective
// environment for the pass, the working model runs in a sub-environment
// made from it and its own environment waits aside.
struct PassEnv {
  Model *working;
  Env *aside;      // the working model's own environment while a pass environment replaces it
  int negated;     // objective limits negated for a maximisation model
  double cutoff, bestobjstop, bestbdstop;
};
// Installs the pass environment of pass p (or gives the working model its
// own environment back); mip adds the improvement-start limits and the
// negated objective limits of a maximisation model. 0 or an error code.
int enterpassenv(Model *model, PassEnv *pe, int p, double runtime0, double work0, WorkCounter *counter, int mip);
// Puts back the objective limits negated for the pass.
void restorepasslimits(PassEnv *pe);
// Gives the working model its own environment back.
void leavepassenv(PassEnv *pe);

// Pass p's per-pass values into the model's MipResult: K, the passes
// started, the map and copies of the nine arrays. 0 or 10001.
int storemultiobjpasses(Model *model, MultiObjRun *run, int passes);
// The MULTIOBJ callback of the model's environment for the finished pass.
int multiobjpassdone(Model *model, WorkCounter *counter);

// Log lines: the dash line, the opening lines, the pass header.
void logdashline(Env *env);
void logmultiobjstart(Model *model, int k, int l);
void logpassheader(Env *env, int p, const char *name);

// Seconds and work units since the optimisation began (0 without a
// counter, seconds also 0 without a timed one).
double runseconds(const WorkCounter *counter);
double runwork(const WorkCounter *counter);

// Fingerprint of a solution: sum of x_j / (j + 1); two vectors are the
// same when fingerprints and every component agree within 1e-10.
double solfingerprint(const double *x, int n);
bool samesolution(const double *a, double fa, const double *b, double fb, int n);

// The LP path of the driver: one LP per level, earlier levels kept by
// fixings and equations, and the final re-solve on the working copy.
int optimizemultiobjlp(Model *model, MultiObjRun *run, WorkCounter *counter);
// The MIP path of the driver.
int optimizemultiobjmip(Model *model, MultiObjRun *run, WorkCounter *counter);

}  // namespace tvk
