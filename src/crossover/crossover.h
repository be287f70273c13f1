// Crossover: from a primal-dual pair that is not basic (an interior
// solution, or the model's PStart and DStart) to an optimal basis. The
// driver classifies the pair, chooses a start basis among the candidate
// variables with the dependent-row LU, runs the primal and the dual push on
// it and finishes with a simplex run from the basis reached.
//
// Values are in the internal space of the LpWork: scaled rows and columns,
// columns bounded only above sign-flipped, '>' rows negated, the objective
// in minimisation form. Variables are the n columns, then the m row slacks
// (slack n + i is the unit column e_i, so A x + s = rhs). Reduced costs d
// are c - A^T y in natural sign; the slack of row i has d = -y_i.
#pragma once

#include <cstdint>

#include "presolve/prepstruct.h"
#include "runtime/quad.h"

namespace tvk {

struct LpWork;
struct Model;
struct WorkCounter;
struct WorkTimer;

// The record by which crossover hands its basis candidates to the start-basis
// mode of finddeprows: the problem data, the LpWork whose basis is replaced,
// the candidate count and list, the numerics flag (augment: a large dense
// remainder may be factorised with appended unit columns) and the selection
// mode (lumode -1, 0 or 1). The dependent-row LU installs the chosen
// candidates, then the slacks of the rows they leave uncovered, as the
// basis of the LpWork.
using CrossoverBasisRec = InitBasisRequest;

// The phase timers handed to the pushes, in this order.
enum CrossoverTimer : int {
  XT_BASIS = 0,    // initial-basis build
  XT_REFACTOR,     // refactorisation at the start of a push
  XT_DUALPUSH,
  XT_PRIMALPUSH,
  XT_UPDATE,       // basis updates inside the pushes
  XT_CLEANUP,      // cleanup simplex
  XT_COUNT
};

// y = B^-T (c_B - a), where a holds at the position of each listed basic
// variable its given reduced cost (dcol for a column, drow for a slack),
// then d_j = c_j - a_j^T y over columns and d_{n+i} = -y_i: the listed
// variables keep their given reduced costs, every other basic variable gets
// 0. d has n + m entries. 0 or 10001.
template <class T>
int computereducedcosts(LpWork *lp, T *d, int count, const int32_t *list, const double *dcol, const double *drow,
                        WorkCounter *work);

// Six measures of reduced costs over variables 0 .. count-1 (natural sign):
// for basic variables the maximum and the sum of |d|; for superbasic (-3)
// the maximum and sum of |d|; for variables at a bound the dual
// infeasibility (max(0, -d) at the lower bound, max(0, d) at the upper
// bound, none when fixed), its maximum and its sum over the variables where
// it is at least tol. out: basicmax, basicsum, supermax, supersum, infmax,
// infsum.
template <class T> void dualinfeasmeasures(int count, const T *d, const int32_t *status, double tol, double out[6]);

// How a push ended, for the driver and the tests.
struct PushResult {
  double kappa = 0;   // condition estimate of the final basis
  int restart = 0;    // 1: the basis is numerically poor, start again
  int remaining = 0;  // primal push: signed count of superbasic variables left
  int pushes = 0;     // variables pushed (moved to a bound, into or out of the basis)
  int pivots = 0;     // basis changes made
  int batched = 0;    // column solves made by a batch of worker tasks
  int deferred = 0;   // basis changes whose factor update waited (mark mode)
  int aside = 0;      // items set aside for a later sweep by the rows of the sweep's pivots
  // With the factor check on: the largest deviation of the factor from
  // the basis matrix when the push ended (-1 not measured).
  double factordev = -1;
};

// For the tests: with on set, each push measures at its end how far the
// factor it leaves is from its basis (checklufactor), into factordev of
// its result. Off by default: the check costs a pass over the basis.
void setcrossoverfactorcheck(int on);

// The primal push: every superbasic variable is moved to a bound or into
// the basis. x holds the n + m values (columns, then slacks) and receives
// the pushed point. tol is the primal tolerance. 0, 10001 or an error of the
// basis update; limits end it with the status on the LpWork.
template <class T>
int primalpush(LpWork *lp, int initstatus, int norestart, double *x, int first, double tol, PushResult *res,
               WorkTimer *timers, WorkCounter *work);
// The dual push: every basic variable with a reduced cost is moved out of
// the basis. d (n + m) holds the reduced costs and is kept up to date; x
// the values the leaving variables are judged by. tol is the dual
// tolerance. Same results as primalpush.
template <class T>
int dualpush(LpWork *lp, int initstatus, int norestart, double *d, const double *x, int first, double tol,
             PushResult *res, WorkTimer *timers, WorkCounter *work);

// The binary128 instances: the same pushes, taking their candidates in the
// order they were collected instead of sorting them.
int primalpushquad(LpWork *lp, int initstatus, int norestart, double *x, int first, double tol, PushResult *res,
                   WorkTimer *timers, WorkCounter *work);
int dualpushquad(LpWork *lp, int initstatus, int norestart, double *d, const double *x, int first, double tol,
                 PushResult *res, WorkTimer *timers, WorkCounter *work);

// What the last runcrossover of a model did, for the tests: the restarts
// made, whether the slack basis started the pushes (no candidate), whether
// the slack-basis fallback ran, the simplex that cleaned up (0 primal,
// 1 dual, -1 none) and whether the dual simplex ran from scratch instead
// of crossover, or declined it in favour of a concurrent sibling's
// simplex; whether the dual push ran first.
struct CrossoverTrace {
  int dualfirst;
  int restarts;
  int slackstart;
  int fallback;
  int cleanup;
  int fromscratch;
  int declined;    // left the work to a concurrent sibling (status -1006)
  int candidates;
  PushResult primal;
  PushResult dual;
};
// The trace of the calling thread's last crossover.
const CrossoverTrace *lastcrossovertrace();

extern template int computereducedcosts<double>(LpWork *, double *, int, const int32_t *, const double *,
                                                const double *, WorkCounter *);
extern template int computereducedcosts<quad>(LpWork *, quad *, int, const int32_t *, const double *, const double *,
                                              WorkCounter *);
extern template void dualinfeasmeasures<double>(int, const double *, const int32_t *, double, double[6]);
extern template void dualinfeasmeasures<quad>(int, const quad *, const int32_t *, double, double[6]);
extern template int primalpush<double>(LpWork *, int, int, double *, int, double, PushResult *, WorkTimer *,
                                       WorkCounter *);
extern template int primalpush<quad>(LpWork *, int, int, double *, int, double, PushResult *, WorkTimer *,
                                     WorkCounter *);
extern template int dualpush<double>(LpWork *, int, int, double *, const double *, int, double, PushResult *,
                                     WorkTimer *, WorkCounter *);
extern template int dualpush<quad>(LpWork *, int, int, double *, const double *, int, double, PushResult *,
                                   WorkTimer *, WorkCounter *);

}  // namespace tvk
