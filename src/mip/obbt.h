// Optimization-based bound tightening at the root: global column bounds
// are tightened by minimising and maximising single columns over a
// private copy of the root relaxation with an objective-cutoff row.
#pragma once

#include <cstdint>

#include "runtime/vtime.h"

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct MipRelax;
struct NodeHandle;
struct WorkCounter;

// Working record of one run; freed on return.
struct ObbtWork {
  Env *env;
  MipWork *mip;
  NodeHandle *root;
  MipRelax *rootrelax;
  MipRelax *relax;  // the private copy whose LP is solved
  Model *lp;
  int32_t ncols;  // columns of the MIP model (the first LP columns)
  int32_t lpcols;
  int32_t lprows;

  // Objective-cutoff row sum c_j x_j <= cutoff - objective constant.
  int32_t cutrow;  // its LP row, -1 when there is none
  int32_t cutlen;
  int32_t *cutind;
  double *cutval;
  double cutrhs;
  double cutoff;

  // Row-wise copy of the LP in its unscaled form, senses as the LP states
  // them ('<', '>' or '=').
  int64_t *rowbeg;
  int64_t *rowend;
  int32_t *rowind;
  double *rowval;
  double *rhs;
  char *sense;
  int64_t rowcap;  // entry slots of rowind/rowval
  int32_t rowslots;

  // Scratch of the column loop: dense accumulator (1e-200 untouched),
  // touched list, compressed row, dual buffer and LP point.
  double *acc;
  int32_t *touched;
  int32_t ntouched;
  int32_t *cmpind;
  double *cmpval;
  double *pi;
  double *x;
  double aggs;  // aggregated right-hand side
  double aggu;  // multiplier of the cutoff row, 0 when it did not enter

  double f;        // filter fraction
  int32_t cutflag; // derived rows are kept
  int32_t level;   // run level
  int32_t warm;    // next solve starts with the warm-basis setting 3

  WorkTimer timer;  // phase timer
  double mark10;    // 0.1 x the phase budget

  // Recent improvement ratios of the column solves (window colwin).
  double *colring;
  int32_t colwin;
  int32_t colpos;
  int32_t colfill;
};

void freeobbtwork(Env *env, ObbtWork **work);
// Copies the rows of the OBBT LP, unscaled, into the record.
int obbttakerows(Model *lp, ObbtWork *work);
// Bound tightening at the root; *restart 1 when the root should restart
// the search.
int runobbt(NodeHandle **root, MipRelax *relax, int *restart, WorkCounter *counter);

}  // namespace tvk
