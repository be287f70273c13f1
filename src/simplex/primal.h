// The primal simplex: its pricing record, partial pricing with buckets or a
// sorted list, steepest-edge and devex pricing, the two-pass ratio tests,
// the iteration with its small-pivot handling, the basic values and their
// refresh with perturbations, the starts and the main loop, and the
// integer-basis watch. Every routine is a template over the scalar of the
// record's vectors (double, or quad in the binary128 instance).
//
// Basic values (xbasic) are kept relative to the basic variable's finite
// lower bound; rowstate holds one bound-state letter per basis position:
// 'B' below lower, 'A' above upper, 'N' between, 'L' at lower, 'U' at
// upper, 'X' fixed, 'F' without lower bound. Statuses: k >= 0 basic at
// position k, -1 lower, -2 upper, -3 free or superbasic, -4 fixed, -5 fixed
// at upper, -6 set aside; a rejected pivot subtracts 6 while a call lasts.
#pragma once

#include <cstdint>

#include "lp/lp.h"
#include "runtime/quad.h"

namespace tvk {

struct Env;
struct LpWork;
struct Model;
struct WorkCounter;

// Buckets of partial pricing variant 2: 0 is a sentinel, 100 holds free
// variables, 50..99 attractive ones.
constexpr int PRIMAL_NBUCKETS = 101;
constexpr int PRIMAL_NLEVELS = 60;

template <class T> struct PrimalPricingT {
  double bigm;              // weight of a unit of infeasibility in phase 1
  int32_t itersincefactor;  // iterations since the last refactorisation
  int32_t phase;            // 1 or 2
  int32_t dualstate;        // 0 stale, 1 current, 2 correction pending in rho
  int32_t candstate;        // 0 invalid, 1 valid, 2 updated after the last pivot
  int32_t composite;        // 1: phase 1 keeps the true costs
  int32_t normcols;         // partial pricing divides columns below this by their length
  int32_t ratioparam;       // long-column preference of the phase-2 ratio test (n or 0)
  T *weights;               // n + m
  T *rhsshift;              // m + 1
  T *duals;                 // m + 1
  int32_t *links;           // n + m: candidate list, sorted list or bucket links
  T *basicrange;            // m + 1
  int32_t candcount;
  int32_t scanlimit;
  int32_t liststart;
  int32_t listend;
  double *levels;           // PRIMAL_NLEVELS score thresholds
  int32_t chosen;
  int32_t level;
  T enterdj;
  int32_t carryperiod;
  int32_t listrebuilds;
  int32_t partialmode;      // 1 sorted list, 2 buckets
  int32_t buckethead[PRIMAL_NBUCKETS];
  int32_t buckettail[PRIMAL_NBUCKETS];
  double costfactor;
  T *dualnorms;             // dual steepest-edge weights parked during the primal
  double phase1tolfactor;
  int32_t scanned;
  int32_t *ratiowork1;      // 2m + 2 candidate entries of the ratio tests
  T *ratiowork2;            // 2m + 2 ratios
  // State of the loop that lives as long as the record.
  double devexwork;
  int32_t logcalls;         // log lines of this run
  int32_t logstalls;        // log lines that made no progress
  double lastpinf;          // infeasibility sum at the previous log line (-1 none)
  double lastobj;
  double stalliter;         // iteration at the previous stall test (-1 none)
  int32_t stallcount;
  int32_t lastreason;       // reason of the last refactorisation
  int32_t cleaned;          // the final pass under tightened tolerances began (2: given up)
  int32_t tightlosses;      // feasibility lost in the tightened pass
  double keptfeastol;       // the tolerances before that pass
  double keptopttol;
  int32_t *tightstart;      // n + m: the statuses the pass started from
  int32_t tightsaved;       // tightstart holds a basis optimal at the run's tolerances
};

// ---- Record (primalpricing.cpp) ----
// The record in the slot of the precision and its arrays.
template <class T> int newprimalpricing(LpWork *lp);
template <class T> int allocprimalarrays(LpWork *lp);
template <class T> void freeprimalrecord(LpWork *lp);

// ---- Ratio tests (primalratio.cpp) ----
// 1 when the test is to run again with the raised threshold *e.
template <class T> int checkpivotsize(const SparseVecT<T> *col, int m, T *pivot, double *e, int *retry);
template <class T>
int primalratiophase1(LpWork *lp, int m, const SparseVecT<T> *col, const T *x, const T *range, const char *letters,
                      int32_t *wi, T *wr, double a, double e, double c, double d, T *theta, T *pivot,
                      WorkCounter *work);
template <class T>
int primalratiophase2(LpWork *lp, int m, int s, const int32_t *collen, const int32_t *head, const SparseVecT<T> *col,
                      const T *x, const T *range, double a, double e, double c, double d, const char *letters,
                      int32_t *wi, T *wr, T *theta, T *pivot, WorkCounter *work);
template <class T>
int primalratiopiecewise(LpWork *lp, int m, const SparseVecT<T> *col, const T *x, const T *range,
                         const char *letters, T *theta, T *pivot, double a, double e, double c, double d, int32_t *wi,
                         T *wr, WorkCounter *work);

// ---- Integer fractionality counts (primalint.cpp) ----
// v - floor(v + 1e-5) > 1e-5.
bool isfractional(double v);
template <class T> int countfracbasics(LpWork *lp);
template <class T> int countfracpivotrows(LpWork *lp);
template <class T> int updatefraccount(LpWork *lp, int before);
// Frees the list of integral solutions.
void freeintsols(Env *env, LpWork *lp);
// At most this many integral solutions are kept (the best: the newest).
constexpr int PRIMAL_MAXINTSOLS = 10;

// ---- Partial pricing (primalpartial.cpp) ----
template <class T> void computeprimalduals(LpWork *lp, WorkCounter *work);
template <class T> void primalfullprice(LpWork *lp, WorkCounter *work);
template <class T> void sortpricinglist(LpWork *lp, double tol, WorkCounter *work);
template <class T> void primalpartialprice(LpWork *lp, T *dq, WorkCounter *work);
int pricingbucket(int var, int normcols, const int32_t *collen, double score, double sign);
// Sort key of the sorted list (0..100).
int pricingkey(int var, int normcols, const int32_t *collen, double score, double sign);
// The pricing tolerance of the current phase and whether costs enter.
template <class T> double primalpricetol(const LpWork *lp, int *costs);

// ---- Steepest edge and devex (primalpricing.cpp) ----
template <class T> void primalseprice(LpWork *lp, WorkCounter *work);
template <class T> void buildsecandidates(LpWork *lp, WorkCounter *work);
template <class T> void selectsecandidate(LpWork *lp, WorkCounter *work);
template <class T>
void computeprimaldj(LpWork *lp, int costs, const int32_t *vstat, T *dj, const T *y, int *ninf, double *suminf,
                     double *maxinf, double tol, WorkCounter *work);
template <class T> void computeprimaldualsse(LpWork *lp, WorkCounter *work);
template <class T> void formprimalpivotrow(LpWork *lp, SparseVecT<T> *rho, SparseVecT<T> *out, WorkCounter *work);
template <class T> int updateprimalweights(LpWork *lp, WorkCounter *work);
// The dual steepest-edge norms kept in dualnorms follow the pivot at
// leaverow (exactnorm on); haverho: rho already holds the BTRANned row.
template <class T> void updatekeptdualnorms(LpWork *lp, bool haverho, WorkCounter *work);
template <class T> void updateprimaldj(LpWork *lp, WorkCounter *work, T ratio);
// Applies a change of the basic costs (by basis position, in rho) to the
// reduced costs through the current factor, keeping the candidate list.
template <class T> void applybasiccostchange(LpWork *lp, WorkCounter *work);
template <class T> int primalpricingswitch(Env *env, LpWork *lp, WorkCounter *work);
// Weight 1 and framework 1 for nonbasic variables, 0 and 0 for basic ones.
template <class T> void initprimalweights(LpWork *lp, WorkCounter *work);
// Re-forms the nonbasic-row matrix from the statuses (primal sign +1).
template <class T> int syncnonbasicmat(LpWork *lp, WorkCounter *work);

// ---- Iteration (primaliter.cpp) ----
template <class T> int primaliterate(LpWork *lp, WorkCounter *work);
template <class T> int primalbasischange(LpWork *lp, WorkCounter *work);
template <class T> int primalrecomputeduals(LpWork *lp, WorkCounter *work);
template <class T> int primalnumericsfallback(LpWork *lp, int boundflip);
// Whether the multipliers of the phase-1 objective at the current basis
// prove the unperturbed LP infeasible (a Farkas certificate with a gap
// above its rounding, resting on no infinite bound).
// With tol > 0 the gap must also exceed what a point violating every
// finite bound by tol could close: the proof then holds at that tolerance.
template <class T> bool primalinfeasproven(LpWork *lp, WorkCounter *work, double tol = 0);
// The final pass under tightened tolerances gives up: the run's own
// tolerances come back and the basis is refreshed under them.
template <class T> void primalleavetightpass(LpWork *lp);
// The same, back at the basis the pass started from when it was saved
// (optimal under the run's own tolerances, to be confirmed once more); 0
// or the error of the nonbasic-row matrix rebuild.
template <class T> int primalbacktotightstart(LpWork *lp, WorkCounter *work);
template <class T> double maxbasicdj(LpWork *lp, WorkCounter *work);
template <class T> double maxbasicdjresidual(LpWork *lp, const T *y);

// ---- Basic values (primalvalues.cpp) ----
template <class T> int updateprimalvalues(LpWork *lp, WorkCounter *work);
template <class T> int updateprimalvaluesse(LpWork *lp, WorkCounter *work);
template <class T> void perturbinfeasiblebasics(LpWork *lp);
template <class T> void perturbboundbasics(LpWork *lp);
template <class T> void primallogline(LpWork *lp, WorkCounter *work);
// Bound-state letter of a relative value x with range r.
char primalletter(double x, double r, double f, double infbound);
// Objective of the current primal point in the model's terms (with shifts).
template <class T> double primalobjective(const LpWork *lp, int withsuper);

// ---- Start heuristics (primalheur.cpp) ----
template <class T> int penaltystart(Env *env, LpWork *lp, double *x, double *infeas, WorkCounter *work);
template <class T> int pivotingcrash(LpWork *lp, WorkCounter *work);
// The feasibility sub-problem after the crash of a start without primal
// start values: when its conditions hold, the basis and values of the
// presolved LP with a zero objective, solved until feasible, become the
// start (superbasic where they lie between bounds); its statuses of
// infeasibility and limits become the record's. The model's data are as
// before on every exit. 0 or an error code.
template <class T> int feasibilitystart(Model *model, LpWork *lp, WorkCounter *work);

// ---- Start and loop (primalstart.cpp, primalloop.cpp) ----
template <class T> int marksuperbasics(Env *env, LpWork *lp, const double *values, double tol);
// Triangular crash over the slack basis in place.
template <class T> int triangularcrash(LpWork *lp, WorkCounter *work);
// The slack-basis statuses of a start without basis.
template <class T> void slackbasisstatuses(LpWork *lp);

// Polls the callback and the limits; a limit becomes the status. 0 or the
// callback's error.
int primalpoll(LpWork *lp, WorkCounter *work);
// The stall test of partial pricing: five passes without an entering
// variable and without a new iteration hand the run to the dual (-1004).
template <class T> void primalstalltest(LpWork *lp);
// One iteration log line, and the basis saved for a recovery.
void primalprintline(LpWork *lp, WorkCounter *work, double iteration, double objective, double pinf, double dinf);

// ---- Debug checks of the simplex state (debugcheck.cpp) ----
// Each recomputes something kept incrementally and logs disagreements; no
// solve path calls them.
template <class T> void ckrdcupd(LpWork *lp);            // reduced costs (weighted rules); replaces them
template <class T> int cksol(LpWork *lp);                // solution, objective, infeasibility; 0, 1 or 10001
template <class T> void dckrdc(LpWork *lp);              // reduced costs from the row-wise matrix
template <class T> void ckdualeud(LpWork *lp);           // duals of partial pricing
template <class T> void dckrhs(LpWork *lp);              // basic values
template <class T> void simplexresidual(LpWork *lp, int q);  // the entering column
template <class T> void pwdcheck(LpWork *lp);            // piecewise-linear pieces

#define TVK_PRIMAL_EXTERN(T)                                                                                      \
  extern template int newprimalpricing<T>(LpWork *);                                                              \
  extern template int allocprimalarrays<T>(LpWork *);                                                             \
  extern template void freeprimalrecord<T>(LpWork *);                                                             \
  extern template int checkpivotsize<T>(const SparseVecT<T> *, int, T *, double *, int *);                       \
  extern template int primalratiophase1<T>(LpWork *, int, const SparseVecT<T> *, const T *, const T *,           \
                                           const char *, int32_t *, T *, double, double, double, double, T *, T *, \
                                           WorkCounter *);                                                        \
  extern template int primalratiophase2<T>(LpWork *, int, int, const int32_t *, const int32_t *,                 \
                                           const SparseVecT<T> *, const T *, const T *, double, double, double,   \
                                           double, const char *, int32_t *, T *, T *, T *, WorkCounter *);        \
  extern template int primalratiopiecewise<T>(LpWork *, int, const SparseVecT<T> *, const T *, const T *,        \
                                              const char *, T *, T *, double, double, double, double, int32_t *, \
                                              T *, WorkCounter *);                                                \
  extern template int countfracbasics<T>(LpWork *);                                                               \
  extern template int countfracpivotrows<T>(LpWork *);                                                            \
  extern template int updatefraccount<T>(LpWork *, int);                                                          \
  extern template void computeprimalduals<T>(LpWork *, WorkCounter *);                                            \
  extern template void primalfullprice<T>(LpWork *, WorkCounter *);                                              \
  extern template void sortpricinglist<T>(LpWork *, double, WorkCounter *);                                      \
  extern template void primalpartialprice<T>(LpWork *, T *, WorkCounter *);                                      \
  extern template double primalpricetol<T>(const LpWork *, int *);                                               \
  extern template void primalseprice<T>(LpWork *, WorkCounter *);                                                 \
  extern template void buildsecandidates<T>(LpWork *, WorkCounter *);                                            \
  extern template void selectsecandidate<T>(LpWork *, WorkCounter *);                                            \
  extern template void computeprimaldj<T>(LpWork *, int, const int32_t *, T *, const T *, int *, double *,        \
                                          double *, double, WorkCounter *);                                      \
  extern template void computeprimaldualsse<T>(LpWork *, WorkCounter *);                                         \
  extern template void formprimalpivotrow<T>(LpWork *, SparseVecT<T> *, SparseVecT<T> *, WorkCounter *);        \
  extern template int updateprimalweights<T>(LpWork *, WorkCounter *);                                           \
  extern template void updatekeptdualnorms<T>(LpWork *, bool, WorkCounter *);                                    \
  extern template void updateprimaldj<T>(LpWork *, WorkCounter *, T);                                             \
  extern template int primalpricingswitch<T>(Env *, LpWork *, WorkCounter *);                                    \
  extern template void initprimalweights<T>(LpWork *, WorkCounter *);                                            \
  extern template int syncnonbasicmat<T>(LpWork *, WorkCounter *);                                               \
  extern template int primaliterate<T>(LpWork *, WorkCounter *);                                                 \
  extern template int primalbasischange<T>(LpWork *, WorkCounter *);                                             \
  extern template int primalrecomputeduals<T>(LpWork *, WorkCounter *);                                         \
  extern template int primalnumericsfallback<T>(LpWork *, int);                                                  \
  extern template bool primalinfeasproven<T>(LpWork *, WorkCounter *, double);                                   \
  extern template void primalleavetightpass<T>(LpWork *);                                                        \
  extern template int primalbacktotightstart<T>(LpWork *, WorkCounter *);                                        \
  extern template double maxbasicdj<T>(LpWork *, WorkCounter *);                                                 \
  extern template double maxbasicdjresidual<T>(LpWork *, const T *);                                             \
  extern template int updateprimalvalues<T>(LpWork *, WorkCounter *);                                            \
  extern template int updateprimalvaluesse<T>(LpWork *, WorkCounter *);                                          \
  extern template void perturbinfeasiblebasics<T>(LpWork *);                                                     \
  extern template void perturbboundbasics<T>(LpWork *);                                                          \
  extern template void primallogline<T>(LpWork *, WorkCounter *);                                                \
  extern template double primalobjective<T>(const LpWork *, int);                                                \
  extern template int penaltystart<T>(Env *, LpWork *, double *, double *, WorkCounter *);                       \
  extern template int pivotingcrash<T>(LpWork *, WorkCounter *);                                                 \
  extern template int feasibilitystart<T>(Model *, LpWork *, WorkCounter *);                                     \
  extern template int marksuperbasics<T>(Env *, LpWork *, const double *, double);                               \
  extern template int triangularcrash<T>(LpWork *, WorkCounter *);                                               \
  extern template void slackbasisstatuses<T>(LpWork *);                                                          \
  extern template void ckrdcupd<T>(LpWork *);                                                                    \
  extern template int cksol<T>(LpWork *);                                                                        \
  extern template void dckrdc<T>(LpWork *);                                                                      \
  extern template void ckdualeud<T>(LpWork *);                                                                   \
  extern template void dckrhs<T>(LpWork *);                                                                      \
  extern template void simplexresidual<T>(LpWork *, int);                                                        \
  extern template void pwdcheck<T>(LpWork *);
TVK_PRIMAL_EXTERN(double)
TVK_PRIMAL_EXTERN(quad)
#undef TVK_PRIMAL_EXTERN

}  // namespace tvk
