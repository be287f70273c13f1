// The QP simplex: complementary pivoting on the optimality system of a
// convex quadratic program, held as a square LP of N = n + m rows and
// columns (see crossover/kkt.h). Variables of the working record: x_j
// (column j < n), y_i (column n + i), z_j (slack of stationarity row j,
// variable N + j) and s_i (slack of model row i, variable N + n + i). The
// pairs (v, v + N) are complementary: a basis keeps exactly one member of
// each pair basic, except inside a major cycle, where one pair (the
// distinguished one) has both members basic and one (the driving one) none.
//
// Mode P keeps the primal side (x, s) within its bounds and removes sign
// violations of the dual side (z, y); mode D keeps the dual side feasible
// and removes bound violations of the primal side. The primal flavour
// starts primal feasible from an LP feasibility solve and runs mode P; the
// dual flavour starts from a crash basis and alternates the modes, shifting
// bounds (mode P) or costs (mode D) to keep its side feasible and removing
// the shifts when a mode runs out of candidates.
#pragma once

#include <cstdint>

#include "lp/lpwork.h"
#include "runtime/quad.h"

namespace tvk {

struct LpWork;
struct Model;
struct WorkCounter;

template <class T> struct QpWorkT {
  int32_t m;              // model rows
  int32_t n;              // model columns
  int32_t distinguished;  // basic variable whose partner is basic too; -1 complementary
  int32_t distatstart;    // copy of distinguished when a pivot's pricing starts
  int32_t restartmark;    // -1; the major-cycle restart path is not taken
  int32_t restartcount;
  int32_t stepdir;        // direction of the partner of the last leaving variable: 0 up, 1 down, -1 none
  int32_t accthreshold;   // factor updates at which the accuracy test runs
  int32_t target;         // shift-list variable being moved to its target; -1 none
  double boundshifts;     // bound shifts in force
  double costshifts;      // cost shifts in force
  int32_t pivotsince;     // pivots since the last refactorisation
  int32_t phase;          // 1 or 2
  int32_t histcap;        // 2N, or 100 when 2N is below 99
  int32_t histlen;
  int32_t *histenter;
  int32_t *histleave;     // -1 for a move without basis change
  int32_t *histcode;
  int32_t *shiftmap;      // 2N: position of a variable in the shift list, -1 absent
  T *weights;             // N pricing weights by basis position
  int32_t *candlist;      // N
  T *candval;             // N: infeasibility over the pricing weight, by basis position
  int32_t ncand;
  T threshold;
  int32_t newcands;
  double coldensity;
  T pairvals[2];          // primal-side and dual-side value of the distinguished pair
  double targetvalue;     // value the target variable must reach (1e-50 for 0)
  double errest;          // estimated absolute error of the basic values
  double residratio;      // relative residual of the last recomputation, >= 1e-12
  double choseninf;       // infeasibility of the candidate of this major cycle
  int32_t nexcl;          // exclusion list: partners of these never become candidates
  int32_t exclcap;
  int32_t *excl;
  // Fields of this implementation, kept behind the table's fields.
  int32_t mode;           // 0 mode P, 1 mode D
  int32_t nshift;         // shift list: nonbasic variables held at a value off their bound
  int32_t *shiftvar;      // N
  double *shiftval;       // N
  double *xn;             // 2N scratch: values of the nonbasic variables
  T *rhs;                 // N scratch right-hand side
  T *colval;              // N: entering column by basis position
  int32_t *posvar;        // N: positions where colval is nonzero
  double *origobj;        // n: the unshifted stationarity right-hand sides
  double *origlb;         // 2N: the unshifted bounds
  double *origub;         // 2N
  int32_t reentry;        // 1 while a solve continues in binary128
  int32_t phaseswitches;
  int32_t stalls;
  double bestobj;
  int32_t keepbasis;      // the record holds the model's previous optimal basis
  int32_t driver;         // variable to enter next inside a major cycle; -1 none
  int32_t singular;       // singular refactorisations met in this run
  int32_t flavour;        // 0 primal, 1 dual
  int32_t relaxed;        // the working tolerances were widened
  int32_t ntouched;       // positions of the entering column's nonzeros (in posvar)
  double startiters;      // run iterations when this start was made
  int32_t *savedstat;     // 2N: statuses before the last refactorisation (the rollback start)
  int8_t *posflag;        // N by position: bit 0 in the candidate list, bit 1 barred
  int32_t handover;       // 1 when a double run stopped with -1005 for binary128 to go on
  int32_t lastenter;      // variable that entered last, for the accuracy test; -1 none
  int32_t histphase;      // first history entry of the current phase
  int32_t attempts;       // choices of the entering variable left in this pivot step
};

// The work record of the record's precision.
template <class T> QpWorkT<T> *&lpqpwork(LpWork *lp);
template <> inline QpWorkT<double> *&lpqpwork<double>(LpWork *lp) { return lp->qpwork; }
template <> inline QpWorkT<quad> *&lpqpwork<quad>(LpWork *lp) { return lp->qpworkquad; }

// The variable counts of a working record over the optimality system.
struct QpDims {
  int n;   // model columns
  int m;   // model rows
  int N;   // n + m
};

// Partner of variable v in the optimality system of N rows.
inline int qppartner(int v, int N) { return v < N ? v + N : v - N; }
// True for x_j and s_i (the primal side).
inline bool qpprimalside(int v, int n, int N) { return v < n || v >= N + n; }

// The start of the QP simplex: QpWork reset, start basis (installed
// statuses, the crash, or an LP feasibility solve of a copy), basis header.
// 0 or 10001; *basic receives the number of basic variables.
template <class T> int qpstart(Model *model, const int *statuses, int reentry, WorkCounter *work, int *basic);
// Crash start from the diagonal of Q; may set status 3.
void qpcrashbasis(Model *model);
// Objective of the current point in the model's terms (internal sign).
template <class T> double qpobjvalue(LpWork *lp);
// 1 unless the distinguished pair is out of complementarity.
template <class T> int qpcomplementok(LpWork *lp);
// Primal-side and dual-side value of variable v and its basic partner.
template <class T> void qppairvalues(int v, int n, int N, const int *vstat, const T *xbasic, T *primal, T *dual);
// Removes bound (mode P) or cost (mode D) shifts, fills the shift list
// and switches the mode.
template <class T> void qpremoveshifts(LpWork *lp);
template <class T> void qplogline(LpWork *lp, WorkCounter *work);
// One pivot step: pricing, entering column, ratio test, bookkeeping.
// 0, or 12 when the ratio test gives up.
template <class T> int qppivotstep(LpWork *lp, WorkCounter *work);
// The ratio test of the pivot step for entering variable e over the column
// in colval (sigma +1 up, -1 down; reach how far e may move by itself, a
// negative value for no limit; either: e may move both ways), with the
// second test at a pivot tolerance relative to the largest column entry.
// *pos: the leaving position, -2 a move of e without basis change, -1
// none (refactorisation reason 6 set when a fresh factor must decide);
// *step the signed step of e. 1 when the test gives up, else 0.
template <class T>
int qpratiotest(LpWork *lp, int e, int sigma, double reach, int either, int *pos, double *step, double *maxalpha);
// The basis change of a record with a QP work record: refactorisation
// (a singular basis rolls back along the history) or the update.
template <class T> int qpbasisupdate(LpWork *lp, WorkCounter *work);
// Returns the basis to an earlier point of the pivot history after a
// singular refactorisation: 1 when a basis of N basic variables was
// restored, 0 when no rollback was possible.
template <class T> int qprollback(LpWork *lp);
// The accuracy test of the factor between refactorisations, on the
// variable that entered last, when the updates reached the threshold:
// a refactorisation request lowers the threshold to 20, else it grows by
// the updates the test allows.
template <class T> void qpaccuracytest(LpWork *lp, WorkCounter *work);
// The stall check after a recomputation of the basic values: progress of
// the objective, degenerate steps and the cycle detector since the last
// check; a stall perturbs the bounds (mode P) or costs (mode D) of the
// basic variables. Ends with status 12 after too many stalls.
template <class T> void qpstallcheck(LpWork *lp);
// Takes over the double record of a run that stopped with -1005 into the
// binary128 one (history, cycle state, shift list) and frees the double
// record; 0, 1 when there was nothing to take over, or 10001.
int qptakeover(LpWork *lp);

// Shared steps of the loop (qpsimplex.cpp), used by the pivot step.
// Value of nonbasic variable v (its bound, 0, or its shift-list value).
template <class T> double qpnbvalue(LpWork *lp, int v);
// Sign infeasibility of dual-side basic variable v (0 when its partner is
// basic or it has no sign restriction).
template <class T> double qpdualinf(LpWork *lp, int v, double value);
// Bound infeasibility of a primal-side value.
double qpprimalinf(const LpWork *lp, int v, double value);
// Removes variable v from the shift list.
template <class T> void qpdropshift(LpWork *lp, int v);
// The status an optimal end may report: optimal, unless the working
// tolerances were widened to finish and the point violates the user's
// feasibility or optimality tolerance, which makes it sub-optimal.
template <class T> int qpsettledstatus(LpWork *lp);
// Classifies the basic variable at position p (candidate value, shifts).
template <class T> void qpclassifyat(LpWork *lp, int p);

#define TVK_QP_EXTERN(T)                                                                  \
  extern template int qpstart<T>(Model *, const int *, int, WorkCounter *, int *);       \
  extern template double qpobjvalue<T>(LpWork *);                                        \
  extern template int qpcomplementok<T>(LpWork *);                                       \
  extern template void qppairvalues<T>(int, int, int, const int *, const T *, T *, T *); \
  extern template void qpremoveshifts<T>(LpWork *);                                      \
  extern template void qplogline<T>(LpWork *, WorkCounter *);                            \
  extern template int qppivotstep<T>(LpWork *, WorkCounter *);                           \
  extern template int qpratiotest<T>(LpWork *, int, int, double, int, int *, double *, double *); \
  extern template int qpbasisupdate<T>(LpWork *, WorkCounter *);                         \
  extern template double qpnbvalue<T>(LpWork *, int);                                    \
  extern template double qpdualinf<T>(LpWork *, int, double);                            \
  extern template void qpdropshift<T>(LpWork *, int);                                    \
  extern template void qpclassifyat<T>(LpWork *, int);                                   \
  extern template int qprollback<T>(LpWork *);                                           \
  extern template void qpaccuracytest<T>(LpWork *, WorkCounter *);                       \
  extern template void qpstallcheck<T>(LpWork *);                                        \
  extern template int qpsettledstatus<T>(LpWork *);
TVK_QP_EXTERN(double)
TVK_QP_EXTERN(quad)
#undef TVK_QP_EXTERN

}  // namespace tvk
