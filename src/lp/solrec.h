// The result records of a model's last optimisation: the LP-type run
// summary with its quality measures, the stored interior solution, and the
// MIP result. Result attributes are bound into these records, so every free
// routine clears those bindings first.
//
// Conventions: values at or beyond 1e100 are infinite, 1e101 is undefined,
// -1 marks a measure or index that is not computed.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;

struct SolQuality {
  double runtime;       // seconds of the last LP run; also the log time carried on
  double *farkasdual;   // per row; computed on the first request
  double farkasproof;
  double *unbdray;      // per column; computed on the first request
  double objval;
  double objbound;      // also ObjBoundC
  double itercount;     // simplex iterations
  int32_t bariter;
  double pdhgiter;
  int32_t logcarry;     // the next LP working record continues this log
  int32_t headerdone;   // simplex log header printed (kept by a reset)
  int32_t presolvedstart;  // the installed start comes from an optimal presolved solve
  int32_t method;       // Method code of the producing algorithm; -1 none
  int32_t barstatus;    // status of the interior solution kept after crossover (kept)
  double *barx;         // interior primal values kept after crossover
  double *barpi;        // reduced costs of the columns, then the row duals
  int32_t level;        // 0 not computed, 1 primal measures, 2 primal and dual

  // Quality measures (-1 not computed), absolute and scaled.
  double maxvio;
  double boundvio, boundsvio;
  double constrvio, constrsvio;
  double constrresidual, constrsresidual;
  double dualvio, dualsvio;
  double dualresidual;
  double dualsresidual;
  double complvio;
  double boundviosum, boundsviosum;
  double constrviosum, constrsviosum;
  double constrresidualsum, constrsresidualsum;
  double dualviosum, dualsviosum;
  double dualresidualsum, dualsresidualsum;
  double complviosum;
  int32_t boundvioindex, boundsvioindex;
  int32_t constrvioindex, constrsvioindex;
  int32_t constrresidualindex, constrsresidualindex;
  int32_t dualvioindex, dualsvioindex;
  int32_t dualresidualindex, dualsresidualindex;
  int32_t complvioindex;
};

// Values are in the scaled, sign-flipped internal form until unscaled.
struct InteriorSol {
  int32_t status;   // optimisation status of the stored solution
  double *x;        // per column
  double *slack;    // linear rows, then quadratic constraints
  double *pi;       // row duals, opposite sign to the user's
  double *rc;       // per column
  double *qcslack;  // view into slack: the quadratic-constraint part
  double *qcpi;     // view into pi: the quadratic-constraint part, once derived
  double *auxvec;   // a further owned vector of the stored solution
  double objval;
  double dualobj;
  double objbound;  // 1e101 while undefined
  double primalinf; // of the final iterate (kept)
  double dualinf;   // of the final iterate (kept)
  double maxvio;    // largest bound and constraint violation of x; 0 or less until computed
  double maxintvio; // largest integrality violation of x, recorded with maxvio
  int32_t bariter;
  double pdhgiter;
  int32_t qcpdualdone;    // quadratic-constraint duals attempted (kept)
  int32_t qcpdualwarned;  // QCPDual hint printed (kept)
  int32_t inaccurate;     // dual objective below the bound (kept)
  int32_t method;         // 2 barrier, 6 PDHG, -1 none
  int32_t threads;        // kept
};

// Violations of one primal vector of a MIP.
struct MipViolations {
  double maxvio;
  double boundvio;
  double constrvio;
  double intvio;
  double boundviosum;
  double constrviosum;
  double intviosum;
  int32_t boundvioindex;
  int32_t constrvioindex;
  int32_t intvioindex;
};
using ViolationSummary = MipViolations;

// The solutions a MIP keeps for the user, owned by the saved-solution
// store (mip/savedsols.h); emptied with clearsavedsols.
struct SavedSols {
  int32_t count;
  int32_t capacity;
  double **sols;          // capacity vectors of n doubles
  double *fingerprints;
  double *objvals;
  int32_t numscen;        // per-scenario best solutions
  double **scensols;
  double *scenobjvals;
  double *scenobjbounds;  // per scenario, what its search proved (1e100: none needed)
};

// Results of each optimisation pass of a multi-objective run.
struct PassResults {
  double *itercount;
  double *mipgap;
  double *nodecount;
  double *objbound;
  double *objval;
  double *opennodecount;
  double *runtime;
  int32_t *status;
  double *work;
};

struct MipResult {
  int32_t status;
  double *x;           // incumbent
  double *slack;       // linear rows, quadratic constraints, bilinear rows
  double *qcslack;     // view into slack after the linear rows
  double *bilinslack;  // view into slack after the quadratic constraints
  double objval;
  double objbound;
  double objboundc;    // best bound before rounding
  double poolobjbound; // kept
  double mipgap;       // kept; computed when the attributes are bound
  double nodecount;
  double opennodecount;
  double topen;
  double firstsolnode;
  int32_t solcount;
  double itercount;
  double itercount0;
  int32_t bariter;
  int32_t nlbariter;   // kept
  double pdhgiter;     // kept
  int32_t threads;
  int32_t concurrentjobs;
  int32_t concurrentwinner;  // -1: not available
  int32_t distributedjobs;
  SavedSols saved;
  int32_t numobjs;
  int32_t numpasses;
  int32_t *objpass;    // per objective: the pass that optimised it
  PassResults passresults;
  MipViolations violations;      // of the incumbent
  int32_t poolsolnumber;         // kept; 0 none
  MipViolations poolviolations;  // kept
};

// Creation: a zeroed record, then reset. 0 or 10001 (null stored).
int newsolquality(Env *env, SolQuality **out);
int newinteriorsol(Env *env, InteriorSol **out);
// Gives the model a fresh MipResult (the previous one freed first).
int newmipresult(Model *model);

void resetsolquality(Env *env, SolQuality *q);
// Marks the violation and residual measures as not computed (-1).
void resetmeasures(SolQuality *q);
void freesolquality(Model *model);
void resetinteriorsol(Env *env, InteriorSol *sol);
// Copies the status and the scalar results (objectives, residuals,
// iteration counts, method and threads) of one interior record to another.
void copyinteriorresult(InteriorSol *to, const InteriorSol *from);
void freeinteriorsol(Model *model);
void resetmipresult(Model *model);
int setmipresult(Model *model, const MipResult *source);
void freemipresult(Model *model);

}  // namespace tvk
