// What the LP layer uses of the primal and dual simplex: the two loops and
// the dual start in both precisions, the pricing records of an LP working
// record with their allocation and free routines; and the routines of the
// dual simplex that the basis change, crossover and the tests call.
#pragma once

#include <cstdint>

#include "lp/lp.h"
#include "runtime/quad.h"

namespace tvk {

struct Env;
struct LpWork;
struct Model;
struct WorkCounter;
template <class T> struct DualPricingT;
template <class T> struct PrimalPricingT;

// One run of the loop on the model's LP working record: 0 or 1 when the run
// ended (its outcome is the record's status), 100001 (warm basis refused),
// 100002 (restart from the slack basis), 10034 (floating-point overflow) or
// another error code.
template <class T> int dualsimplex(Model *model, WorkCounter *work);
template <class T> int primalsimplex(Model *model, WorkCounter *work);
extern template int dualsimplex<double>(Model *model, WorkCounter *work);
extern template int dualsimplex<quad>(Model *model, WorkCounter *work);
extern template int primalsimplex<double>(Model *model, WorkCounter *work);
extern template int primalsimplex<quad>(Model *model, WorkCounter *work);

// Starts of a run: warm from the given basis statuses (the record's own), or
// from a start basis they build when basisstatus is null. 0 or an error code;
// the record's status is 1 when the loop is to run.
template <class T> int dualstart(Model *model, const int32_t *basisstatus, WorkCounter *work);
template <class T> int primalstart(Model *model, const int32_t *basisstatus, WorkCounter *work);
extern template int dualstart<double>(Model *, const int32_t *, WorkCounter *);
extern template int dualstart<quad>(Model *, const int32_t *, WorkCounter *);
extern template int primalstart<double>(Model *, const int32_t *, WorkCounter *);
extern template int primalstart<quad>(Model *, const int32_t *, WorkCounter *);

// The pricing records, in the layout of the record's precision: allocated
// zeroed into the slot of that precision (the other slot is left alone),
// 0 or 10001; the free routines release both precisions and clear the slots.
int allocdualpricing(LpWork *lp);
int allocprimalpricing(LpWork *lp);
void freedualpricing(LpWork *lp);
void freeprimalpricing(LpWork *lp);

// What the LP results read of the primal pricing record (only called
// while one exists): its row duals written, as -y, into the slack part of
// the reduced costs (fixed slacks included); the parked dual steepest-edge
// weight of a basis position (10005 when none is parked); and the
// phase-one Farkas right-hand side (per basis position +1 / t' below the
// lower bound, -1 / t' above the upper bound, 0 otherwise; t' the column
// scale, or 1 / (row scale x row sign), of the basic variable) with the
// total phase-one infeasibility. 0 or an error code.
template <class T> int primalsyncduals(LpWork *lp);
template <class T> int primalweight(LpWork *lp, int position, double *weight);
template <class T> int primalphase1proof(LpWork *lp, double *rhs, double *proof);
extern template int primalsyncduals<double>(LpWork *);
extern template int primalsyncduals<quad>(LpWork *);
extern template int primalweight<double>(LpWork *, int, double *);
extern template int primalweight<quad>(LpWork *, int, double *);
extern template int primalphase1proof<double>(LpWork *, double *, double *);
extern template int primalphase1proof<quad>(LpWork *, double *, double *);

// The Farkas certificate of the record's current basis as a proof of
// infeasibility: y (m, working rows) solves B_w^T y = target (per basis
// position, nonzero at the positions whose infeasibility it proves: +1 or
// more below the lower bound, -1 or less above the upper bound), refined
// and corrected until every variable with an infinite bound has the entry
// y^T a_v of the sign that keeps its bound term finite (zero for a free
// one, up to the rounding of y to double), checked with exact products as
// it will be reported (the user's entries differ by powers of two); entries
// within the refinement's error are zero in exact terms and set to zero,
// and those of basic slacks are their targets. *gap: min over the
// bounds of y^T [A_w I] z less y^T rhs. 0 when y is such a proof, 1 when
// none was found, else an error code.
template <class T> int soundfarkas(LpWork *lp, const double *target, double *y, double *gap, WorkCounter *work);
extern template int soundfarkas<double>(LpWork *, const double *, double *, double *, WorkCounter *);
extern template int soundfarkas<quad>(LpWork *, const double *, double *, double *, WorkCounter *);

// ---- The dual pricing record ----
// Row states in LpWork::rowstate while the dual runs.
enum DualRowState : char {
  DRS_OPEN = 0,      // infeasible, not listed
  DRS_LISTED = 1,    // infeasible and listed
  DRS_FEASIBLE = 2,  // feasible
  DRS_STALE = 3,     // feasible but still listed (dropped when met)
  DRS_REJECTED = 5,  // rejected for numerical reasons
};

template <class T> struct DualPricingT {
  T *shift;           // n + m: cost shift of each variable
  T *weight;          // m: pricing weight of each basis row
  int32_t *candlist;  // m: candidate rows (full mode) or sorted infeasible rows (partial)
  T *score;           // m: score of each basis row
  T *ratio;           // n + m: breakpoint ratios of the ratio test
  int32_t ncand;      // full mode: entries of candlist; partial mode: change budget
  double threshold;   // full mode: minimum score for candlist
  int32_t refreshbudget;  // partial mode: list refreshes left before a refactorisation
  int32_t ninfeas;    // partial: entries of the sorted list; full: infeasible rows of the last scan
  int32_t fullmode;   // -1 full pricing forced, 0 partial, 1 full
  int32_t scoremode;  // -1 to choose, 0 plain, 1 x colweight / rowdensity, 2 / rowdensity
  double avglen;      // running mean of twice the entering-column length
  double rownum;      // work spent forming pivot rows
  double normnum;     // work spent on the extra FTRAN of steepest edge
  double lastrholen;  // entries of rho at the last iteration
  double *rowdensity; // m: estimated entries of each row of the basis inverse
  double *colweight;  // n + m: column length plus mean column length; 2 per slack
  int32_t *breakidx;  // 2 (n + m + 1): breakpoints and their heap; the start's free columns
  T *slope;           // n + m: slope change of each breakpoint
  int32_t *order;     // n + m + 1: breakpoints in the order passed
  int32_t *picked;    // n + m + 1: candidate and flip lists of the ratio test
  int32_t keepse;     // the start keeps steepest edge whatever the basis
  double *popcharge;  // n + m + 1: work of a ratio-test pop that leaves k breakpoints
  int32_t npopcharge; // entries of popcharge filled
  // Partial mode: the rows that became listed (state 1) since the sorted
  // list was last made, so that its refresh rescores those rows only; -1
  // when that is not known and the refresh scans every row. Rows the list
  // holds keep their scores meanwhile: every change of a row's value or
  // weight restates it.
  int32_t *newlisted;   // m + 1
  int32_t nnewlisted;
  double listedtol;     // the feasibility tolerance and guard the list was
  int32_t listedguard;  // scored with
};

// Records that row i became listed in partial mode (state 1 from another).
template <class T> inline void notelisted(DualPricingT<T> *p, int i, int m) {
  if (p->nnewlisted < 0) return;
  if (p->nnewlisted < m) p->newlisted[p->nnewlisted++] = i;
  else p->nnewlisted = -1;
}

// ---- Dual end tests and reduced-cost fixing (dualend.cpp) ----
// The dual's end test; the ray checks it may make count into work.
template <class T> void dualcheckoptimal(LpWork *lp, WorkCounter *work);
// On a primal feasible basis: whether a nonbasic variable whose true
// reduced cost lowers the objective can move without end, the basic
// variables following within their bounds (the nhint variables of hint
// are tried first). Then the LP is unbounded: status 5, entercol the
// ray's variable.
template <class T> bool dualfeasibleray(LpWork *lp, const int32_t *hint, int nhint, WorkCounter *work);
void checkdualcutoff(LpWork *lp, double dualobj);
int ismarkowitzlow(const LpWork *lp);
template <class T> void rcfixcolumns(LpWork *lp, int count, const int32_t *list, WorkCounter *work);
void rcfixuncomplement(LpWork *lp, int column, double bound);

// ---- Refactorisation check (dualrefactor.cpp) ----
void checkrefactor(int updates, int limit, int64_t usize, int64_t lsize, int m, int64_t spikennzsum, int64_t etannz,
                   int minupdates, LpWork *lp, WorkCounter *work);
// The same with the counts of the record's factor.
template <class T> void checkrefactorlp(LpWork *lp, WorkCounter *work);

// ---- Dual pricing (dualpricing.cpp) ----
template <class T> int dualprice(LpWork *lp, WorkCounter *work);
template <class T> int updatecandidates(LpWork *lp, int *fullsolve, WorkCounter *work);
// Score of basis row i, 0 when feasible (state set through *infeasible).
template <class T> T dualrowscore(LpWork *lp, int i, bool *infeasible);
template <class T> void scorerows(LpWork *lp, WorkCounter *work);
template <class T> void rescorecandidates(LpWork *lp, WorkCounter *work);
template <class T>
void updatedseweights(LpWork *lp, int row, const SparseVecT<T> *pivotcol, const SparseVecT<T> *tau, T *weight,
                      WorkCounter *work, double pivot, double rhonorm2);
template <class T> void updatedevexweights(LpWork *lp, WorkCounter *work);
template <class T> void collectframerow(LpWork *lp, int leavingtoupper, SparseVecT<T> *out);
// Picks the leaving row from the candidate list (partial or full mode);
// -1 when none.
template <class T> int pickcandidate(LpWork *lp, WorkCounter *work);
// Reset of the devex framework: refframe and unit weights.
template <class T> void resetdualframework(LpWork *lp);
// Primal-infeasible basis rows re-examined for pricing (after flips or releases).
template <class T> void repricerow(LpWork *lp, int i, bool list);
// Basis row i whose value changed: its state and score as after a pivot
// (listed rows stay listed).
template <class T> void restatedualrow(LpWork *lp, int i);
// The basic values less a step vector y (dense with count -1: its entries
// above the zero tolerance), each changed row restated as by
// restatedualrow; returns the number of rows changed.
template <class T> int stepbasicvalues(LpWork *lp, const SparseVecT<T> *y);
// The same for the leaving row of a dual step that kept its variable basic
// on another piece: its score is the violation narrowed to double and
// squared there, over the weight, narrowed, and scaled in double.
template <class T> void restatesteppedrow(LpWork *lp, int i);
// That score of row i with violation v (> 0).
template <class T> T steppedrowscore(LpWork *lp, int i, T v);

// ---- Dual pivot safeguards (dualsafe.cpp) ----
template <class T> int shiftcost(LpWork *lp, int j);
template <class T>
int harrispass(LpWork *lp, int count, const int32_t *entries, int32_t *retained, T *maxratio, T *bound, T *smallratio,
               WorkCounter *work, T pivotbound);
template <class T> void rejectleavingrow(LpWork *lp);
template <class T> void releaserejectedrows(LpWork *lp, int count);
// The pivot consistency ladder: 0 go on, 12 end the solve.
template <class T> int pivotladder(LpWork *lp, int toupper);
// A random shift that removes the dual infeasibility -d of variable j at a
// bound (small or large as the size decides); returns the shift.
template <class T> T randomshift(LpWork *lp, int j);

// ---- Dual pivot row and ratio test (dualratio.cpp) ----
template <class T> int dualratiotest(LpWork *lp, int *rejected, WorkCounter *work);
template <class T> void selectleavingrow(LpWork *lp, WorkCounter *work);
template <class T> int formdualpivotrow(LpWork *lp, int leavingtoupper, int *nstruct, WorkCounter *work);
template <class T> void applyboundflips(LpWork *lp, int count, const int32_t *flipped, WorkCounter *work);
template <class T> int dualpivotcolumn(LpWork *lp, WorkCounter *work);
void formtableaurow(int all, LpWork *lp, const int64_t *rowbeg, const int32_t *rowlen, const int32_t *colind,
                    const double *val, const SparseVec *rho, SparseVec *out, double droptol, double *work);

// ---- Reduced costs (dualcost.cpp) ----
template <class T> void updatereducedcosts(LpWork *lp, WorkCounter *work);
// Removal of cost shifts, perturbation and cost scale.
template <class T> void removecostmods(LpWork *lp);
// Divides the costs and reduced costs by the cost scale in force.
template <class T> void undocostscale(LpWork *lp);
// The cost scale applied before a perturbation, given the largest dual
// infeasibility q: the largest power of two up to 128 that keeps q times
// it below the tolerance, 1 when none does.
double perturbcostscale(double q, double tol);

// ---- Dual start basis and start (dualstartbasis.cpp, dualstart.cpp) ----
// The start basis is installed by the LP layer's installbasisstatus
// (lp/lpwarm.h).
template <class T>
int dualstartbasis(Env *env, LpWork *lp, int m, int n, const int32_t *givenstatus, int32_t *varstatus,
                   int32_t *basishead, int32_t *fresh, double infbound, const double *lb, const double *ub, T *redcost,
                   const int64_t *rowbeg, const int32_t *rowlen, const int32_t *colind, const double *rowval,
                   int *auxsolved, WorkCounter *work);

// ---- Dual loop (dualloop.cpp) ----
template <class T> void duallogline(LpWork *lp, WorkCounter *work);
// The pricing-rule switch after a refactorisation; true when it also
// updated the reduced costs.
template <class T> bool dualruleswitch(LpWork *lp, WorkCounter *work);
// The end of a run by its status (objective, hand-over to the primal,
// rejected rows, cost scale); handing is set when the loop already chose
// the hand-over or ended with the result rc. Returns the run's result.
template <class T> int dualendrun(LpWork *lp, int handing, int rc);

#define TVK_SIMPLEX_EXTERN(T)                                                                                      \
  extern template void dualcheckoptimal<T>(LpWork *, WorkCounter *);                                               \
  extern template bool dualfeasibleray<T>(LpWork *, const int32_t *, int, WorkCounter *);                         \
  extern template void rcfixcolumns<T>(LpWork *, int, const int32_t *, WorkCounter *);                             \
  extern template void checkrefactorlp<T>(LpWork *, WorkCounter *);                                                \
  extern template int dualprice<T>(LpWork *, WorkCounter *);                                                       \
  extern template int updatecandidates<T>(LpWork *, int *, WorkCounter *);                                         \
  extern template T dualrowscore<T>(LpWork *, int, bool *);                                                        \
  extern template void scorerows<T>(LpWork *, WorkCounter *);                                                      \
  extern template void rescorecandidates<T>(LpWork *, WorkCounter *);                                              \
  extern template void updatedseweights<T>(LpWork *, int, const SparseVecT<T> *, const SparseVecT<T> *, T *,      \
                                           WorkCounter *, double, double);                                         \
  extern template void updatedevexweights<T>(LpWork *, WorkCounter *);                                             \
  extern template void collectframerow<T>(LpWork *, int, SparseVecT<T> *);                                         \
  extern template int pickcandidate<T>(LpWork *, WorkCounter *);                                                   \
  extern template void resetdualframework<T>(LpWork *);                                                            \
  extern template void repricerow<T>(LpWork *, int, bool);                                                         \
  extern template void restatedualrow<T>(LpWork *, int);                                                           \
  extern template int stepbasicvalues<T>(LpWork *, const SparseVecT<T> *);                                          \
  extern template void restatesteppedrow<T>(LpWork *, int);                                                        \
  extern template T steppedrowscore<T>(LpWork *, int, T);                                                          \
  extern template int shiftcost<T>(LpWork *, int);                                                                 \
  extern template int harrispass<T>(LpWork *, int, const int32_t *, int32_t *, T *, T *, T *, WorkCounter *, T);     \
  extern template void rejectleavingrow<T>(LpWork *);                                                              \
  extern template void releaserejectedrows<T>(LpWork *, int);                                                      \
  extern template int pivotladder<T>(LpWork *, int);                                                                    \
  extern template T randomshift<T>(LpWork *, int);                                                                 \
  extern template int dualratiotest<T>(LpWork *, int *, WorkCounter *);                                            \
  extern template void selectleavingrow<T>(LpWork *, WorkCounter *);                                               \
  extern template int formdualpivotrow<T>(LpWork *, int, int *, WorkCounter *);                                    \
  extern template void applyboundflips<T>(LpWork *, int, const int32_t *, WorkCounter *);                          \
  extern template int dualpivotcolumn<T>(LpWork *, WorkCounter *);                                                 \
  extern template void updatereducedcosts<T>(LpWork *, WorkCounter *);                                             \
  extern template void removecostmods<T>(LpWork *);                                                                \
  extern template void undocostscale<T>(LpWork *);                                                                 \
  extern template int dualstartbasis<T>(Env *, LpWork *, int, int, const int32_t *, int32_t *, int32_t *,          \
                                        int32_t *, double, const double *, const double *, T *, const int64_t *,   \
                                        const int32_t *, const int32_t *, const double *, int *, WorkCounter *);   \
  extern template void duallogline<T>(LpWork *, WorkCounter *);                                                    \
  extern template bool dualruleswitch<T>(LpWork *, WorkCounter *);                                                 \
  extern template int dualendrun<T>(LpWork *, int, int);
TVK_SIMPLEX_EXTERN(double)
TVK_SIMPLEX_EXTERN(quad)
#undef TVK_SIMPLEX_EXTERN

}  // namespace tvk
