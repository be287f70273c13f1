// The MIP presolve: its driver with the entries and their retry, the set-up,
// the four loop levels with their stopping rules, the work budgets and the
// exit (mipprep.cpp); the ordered pass sequence with its gates and the
// reductions the driver performs itself (mippass.cpp); and the MIP
// reductions the sequence calls on the linked form: the column pass with
// its dual fixing, the making of equations (mipcolpass.cpp) and the dual
// conversion of a column to a binary (dualbin.cpp).
#pragma once

#include <cstdint>

#include "presolve/prepred.h"
#include "runtime/vtime.h"

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct PresolveModel;
struct WorkCounter;

// ---- The driver ------------------------------------------------------------

// The driver shared by presolvemip (mode 1) and presolvemipmodel (mode 0).
// *nonpsd and *numerics tell the entries to run once more under
// conservative settings. 0 or an error code; *status as for presolvemip.
int presolvemipmain(Model *model, int probing, MipWork *mipwork, int mode, WorkCounter *counter, int *status,
                    int *nonpsd, int *numerics);

// Internal results of a driver step besides 0 and the codes that end
// presolve.
constexpr int MP_FINAL = -2101;  // the step limit was reached: to the final steps
constexpr int MP_LEAVE = -2102;  // leave all loops (a restart hint, or nothing left)
constexpr int MP_ENDED = -2103;  // a loop level's stopping rule fired

constexpr int MP_TIMERS = 28;

// The state of one driver run.
struct MipPresolve {
  Model *model = nullptr;
  Env *env = nullptr;
  MipWork *mipwork = nullptr;
  WorkCounter *counter = nullptr;
  int mode = 1;
  PresolveModel *pm = nullptr;

  WorkTimer timer{};                // the whole presolve, with wall time
  WorkTimer timers[MP_TIMERS]{};    // the reductions' timers
  double entrywork = 0.0;
  int64_t steps = 0;
  int maxpasses = 0;
  int totalpasses = 0, stagepasses = 0, stages = 0, majors = 0;
  int stage = 0;                    // heavy stage of the current major cycle
  int major = 0;
  PresolveSnapshot quick{}, passsnap{}, heavy{}, gub{};
  int probing = 0;
  int restarts = 0, followups = 0, hinted = 0;
  int qcpvalue = 0;
  int hint = 0;                     // restart hint of presolvecheck
  int numcheck = 0;                 // equality aggregation asked for the coefficient check
  int qsubstrisk = 0;
  int savednonconvex = 0;
  int substfrommip = -1;            // count reported by the substitution from the MIP record
  int symcount = 0;                 // aggregations of the symmetric aggregation
  int symmsubstcount = 0;           // substitutions of the symmetric merging at a restart
  int binmodeleq = 0;               // flag for binary models with equalities
  bool skipcleanup = false;         // no reduction runs in the final steps

  // ---- Driver (mipprep.cpp) ----
  int run(int *status, int *nonpsd, int *numerics);
  int setup();
  int symmsubsts();
  int restartsubsts();
  int integralbounds();
  void binaryequalities();
  void probinglevel();
  void setpresolvebudgets();
  int loops();
  int writebacknldag();
  int finalsteps();
  int qubocomplement();
  int perspectivesplit();
  void qsubstrisktest();
  int quadraticform();
  int cleanup();
  int expandpwl();
  int disaggregatenl();
  int envelopenl();
  int exit(int result, int *status, int *numerics);

  // Step bookkeeping: a step that returned 0 counts one and is followed by
  // the step-limit test (MP_FINAL) and the progress report.
  int counted(int rc);
  template <class F> int timed(int t, F call) {
    WorkTimer *w = &timers[t];
    worktimerstart(w, counter);
    int rc = call(w);
    worktimerstop(w, counter);
    return counted(rc);
  }
  bool budgetleft(int t);
  int check(bool withhint);
  int progress();

  // ---- Pass sequence (mippass.cpp) ----
  int setupsteps();
  int binaryencoding();
  int quickcycle();
  int translation();
  int passsteps();
  int heavysteps();
  int gubprobing(bool *ran);
  int closingsteps();
  void inttobinary();
  int partialobjective();
  int dualimpliedbounds();
  int dualconversion();
  void binarymodelcheck();
};

// The binary-encoding reformulation that restarts ask for: rows that encode
// an integer through the binaries of two set-partitioning rows get their
// coefficients 1..k rewritten as powers of two. 0 or 10001.
int prepbinaryencoding(Env *env, PresolveModel *pm);

// ---- Reductions on the linked form ------------------------------------------

// The column pass over prepdirtycols: crossed bounds (3), nearly fixed
// columns, and with DualReductions empty columns (5 when unbounded),
// column singletons and dual fixing. 0, 3, 5 or 10001.
int prepcolpass(PresolveModel *pm, Env *env);
// Dual fixing of column j: at the bound its cost and its rows prefer, or,
// without such a bound, removed with every row it lies in. 0, 5 or 10001.
int prepdualfixcol(Env *env, PresolveModel *pm, int j, double inf, double tol);
// Makes an inequality an equation where a column's cost and its other
// rows guarantee the inequality is tight at some optimal solution.
void prepmakeequations(PresolveModel *pm, Env *env);
// Replaces column j on [l, u] by a binary y: x = l + (u - l) y for
// direction 0, x = u + (l - u) y for direction 1. 0 or 10001.
int prepdualconvtobin(Env *env, PresolveModel *pm, int j, int direction, WorkCounter *counter);

}  // namespace tvk
