// The aggregator family of presolve: columns substituted out through the
// rows they lie in, on the linked form of the working model. The aggregator
// prepaggregate runs, in one call, the substitution of free and implied-free
// columns through equations, the slack substitution of free columns through
// inequalities, the pair aggregation of four-entry equations and the
// doubleton equations; prepeqaggregate eliminates continuous columns
// through short equations and keeps their bounds as new rows. The LP
// presolve reaches them through prepaggregatearr (compressed form in and
// out) and collapses homogeneous chains of free columns with prepchainelim;
// both are declared with the other LP reductions (presolve/prepstubs.h).
//
// Statuses: 0 done or nothing to do, 3 infeasible (the row or column in the
// working model's verdict markers), 10001 out of memory, a limit code of
// checklimits or the nonzero result of the progress callback. Every
// elimination is in the reduction log before its call returns, and every
// row and column it changed is on the work stacks with the compaction and
// the aggregation mark set.
#pragma once

#include <cmath>
#include <cstdint>

namespace tvk {

struct Env;
struct PresolveModel;
struct PresolveNz;
struct WorkCounter;

// Per-row pivot statistics of one aggregator call. himult 0 means "not yet
// computed"; whoever changes a row sets its himult (and divisor, rowmax) to
// 0. divisor is absent without a type array, qcount unless the model has
// quadratic constraints in an LP build with Presolve at most 1.
struct PrepPivotStats {
  double *himult;   // largest multhi over the row's columns (2M: outside the limit)
  double *lomult;   // smallest multlo (1/(2M): outside the limit)
  double *maxabs;   // largest coefficient magnitude
  double *minabs;   // smallest coefficient magnitude
  double *divisor;  // integer divisor of the row, -1 none, 0 not computed
  int32_t *qcount;  // columns of the row in quadratic constraints
  double *rowmax;   // largest magnitude for the pivot choice, 0 not computed
  double *block;    // the one allocation behind the double arrays
};

// Allocates (zeroed) and frees the statistics for rows rows. 0 or 10001.
int prepallocpivotstats(Env *env, PresolveModel *pm, int rows, PrepPivotStats *st);
void prepfreepivotstats(Env *env, PrepPivotStats *st);

// The aggregator. 0, 3, 10001 or a limit code.
int prepaggregate(PresolveModel *pm, Env *env);
// Continuous columns eliminated through equations of at most 1000 entries,
// their finite bounds added as '<' rows; *eliminated is 1 when a column
// went. 0, 10001, a limit code or the error of a called step.
int prepeqaggregate(PresolveModel *pm, Env *env, int *eliminated);

// Column j solved from equality row r (pivot p = a_rj, already dead and
// unlinked from r's and j's lists) and substituted into the objective and
// every other row of j. The three row caches (the first may be null) are
// zeroed for every row whose coefficients change; rows, coefs and nodes are
// scratch of at least the row count. 0, 10001 or the progress callback's
// code.
int prepeliminatecol(Env *env, PresolveModel *pm, double *cache1, double *cache2, double *cache3, int32_t *rows,
                     double *coefs, PresolveNz **nodes, double p, int r, int j);

// Called at place q of a walk over the n columns cols: fetches the first
// nodes of the columns a few places ahead. A walk over many column lists
// otherwise waits on each node in turn, the lists being scattered over
// the pool; each of three levels is fetched from the one fetched earlier,
// and only live heads and their current successors are read.
void prepprefetchcols(const PresolveModel *pm, const int32_t *cols, int q, int n);
// 1 when a row of column j implies its lower (side 1) or upper (side 0)
// bound through a coefficient of magnitude at least floor; *row (when
// given) gets the first such row plus one, 0 when none.
int prepcolboundimplied(PresolveModel *pm, Env *env, int j, int side, WorkCounter *counter, double floor,
                        int32_t *row = nullptr);
void preprowpivotstats(PresolveModel *pm, Env *env, int r, PrepPivotStats *st);
// 0 reject, 1 accept, 2 accept under the integer partner rule.
int preppivotacceptable(PresolveModel *pm, Env *env, const PresolveNz *pivot, int integer, PrepPivotStats *st);
// The infinite contributions of each row to its minimum (kinf) and
// maximum (ninf) activity with the bound copies of an implied-bound walk.
struct PrepInfCounts {
  int32_t *kinf;
  int32_t *ninf;
  int64_t allowance = 0;  // entries the upkeep may still walk
  bool live = false;      // false once the counts are left behind
};
// Bounds implied by the listed rows, tightened in the copies lo and hi;
// *count the number of tightenings. 0, 3 or the quadratic propagation's
// status. With counts (exact for the copies on entry), a row with two or
// more infinite contributions on each usable side is passed over without
// its walk, and the counts follow every copy that turns finite. Copies
// only tighten, so the counts stay at or above the true ones once their
// upkeep stops: a side of a row they show without infinite contributions
// sums without finiteness tests.
int prepimpliedfreebounds(PresolveModel *pm, Env *env, const int32_t *rows, int nrows, double *lo, double *hi,
                          int *count, PrepInfCounts *counts = nullptr);
// Every live entry of column j dead and on the deleted-node list; the
// caller empties j's list.
void prepdeletecolnzs(PresolveModel *pm, int j);
// 1 when lowering columns a and b together never hurts.
int preppaircompatible(PresolveModel *pm, int a, int b);

// Piecewise-linear pieces of column j below l (above u) removed; they live
// with the LP presolve driver.
void preppwltrimbelow(PresolveModel *pm, int j, double l);
void preppwltrimabove(PresolveModel *pm, int j, double u);

// ---- Shared by the phases of one aggregator call ---------------------------

// Tolerances, limits and per-call arrays of one aggregator call.
struct AggrCall {
  PresolveModel *pm;
  Env *env;
  double inf;      // TORV_PAR_INFBOUND
  double eps;      // TORV_PAR_ZERO: cancellation and creation threshold of the fill
  double feastol;
  double M;        // multiplier limit, at least 1
  double rho;      // pivot ratio from NumericFocus
  double pivmin;   // smallest usable pivot magnitude
  double impmin;   // smallest coefficient the implied-bound test looks at
  int aggfill;
  int structcount; // tiny-pivot structures seen and eliminations made under them
  int ncls;        // the classification list: the columns examined
  int32_t *cls;
  PrepPivotStats st;
};

// The set-up of a call (parameters, tiny-pivot structure, implied-free
// classification, row pivot statistics) and its release; then the phases
// in their order: the equality substitution, the slack substitution, the
// pair aggregation and the doubleton equations. 0, 3, 10001 or a limit
// code; after a failed set-up only prepaggrend may follow.
int prepaggrbegin(PresolveModel *pm, Env *env, AggrCall *c);
void prepaggrend(AggrCall *c);
int prepaggrsubstitute(AggrCall *c);
int prepaggrslacks(AggrCall *c);
int prepaggrpairs(AggrCall *c);
int prepaggrdoubletons(AggrCall *c);

// Column x of the two-entry equation r when r heads the tiny-pivot
// structure (big: the magnitude every other entry of y's first row must
// exceed), else -1; charges to the working model's counter.
int preptinypivotcol(PresolveModel *pm, Env *env, int r, double big);

// Term of coefficient a over bounds [l, u] added to (add 1) or taken out
// of (add -1) row r's activity record, rounded outward.
void prepactterm(PresolveModel *pm, int r, double a, double l, double u, double inf, int add);
// The same shift added to both activities of row r, rounded outward.
void prepactshift(PresolveModel *pm, int r, double d);
// Unlinks the dead nodes of row r's list; returns the nodes walked.
int64_t prepunlinkdeadrow(PresolveModel *pm, int r);
// Unlinks the dead nodes of column j's list onto the deleted-node list,
// lowering the nonzero count; returns the nodes walked.
int64_t prepunlinkdeadcol(PresolveModel *pm, int j);
// Marks every node of row r dead and empties its list; returns the nodes.
int64_t prepclearrow(PresolveModel *pm, int r);
// The integrality test of row divisors.
inline bool prepisintegral(double v) { return v - std::floor(v + 1e-10) <= 1e-10; }

}  // namespace tvk
