// The piecewise-linear simplex: an LP whose objective has piecewise-linear
// terms of two or more pieces is solved by the ordinary simplex machinery
// on a moving linear model. Every such column sits on one piece at a time:
// its working cost is the piece's slope, its working bounds are the piece's
// two ends, and PwlWork::objcon carries the sum of the current intercepts.
// The primal runs once on the pieces: every pricing routine steps
// nonbasic columns over breakpoints, and the ratio test steps over the
// breakpoints of basic columns and of the entering column while the
// objective keeps falling (pwlratio.cpp); its optimum is confirmed on
// duals formed anew (pwlprimalrun).
// The dual simplex handles the pieces in its own run: the columns go on
// pieces before its start (pwldualbegin) and are normalised after it,
// every recomputation of its reduced costs moves nonbasic columns to the
// pieces on which their reduced costs are dual feasible (pwldualfixdj),
// and its ratio test runs over the breakpoints of the candidates and of
// the leaving column (pwldualrt.cpp); its end confirms the pieces on duals
// formed anew (pwldualfinish).
// Inside the primal's run the ordinary loop calls the piecewise-linear
// rules at its own points: after every recomputation of the basic values
// the basic columns with pieces go on the pieces holding their values, the
// perturbations of the basic values are those of pwlpullinside and
// pwlperturbbasics, an optimum on perturbed values ends the perturbation
// and the run goes on (pwlremoveperturbation), and the log step's
// objective counts the intercepts (objcon) and the constant in one
// narrowing, with an infeasibility sum narrowed after every term. The loop
// itself (refactorisation, phases, limits, the stall test) is the same
// for both, so neither method needs a loop of its own.
// The solve ends when no column moves. For a convex function both end at
// its optimum (the duals then lie in the subdifferential of every term);
// for a non-convex one at a point where no single breakpoint step helps.
//
// Routes: an LP with such terms is solved by these methods unless
// TORV_PAR_PWLMETHOD is 1 (or the method is the barrier or PDHG, or the
// model is otherwise curved), where LP presolve expands the terms into an
// LP instead (derived/pwlexpand.cpp). Non-convex terms make the model a
// MIP, whose presolve always expands them.
//
// The record lives on the LpWork (LpWork::pwlwork, lp/lpwork.h). Every
// routine that works on the vectors of a record is a template over the
// record's scalar, instantiated for double and quad.
#pragma once

#include <cstdint>

#include "runtime/quad.h"

namespace tvk {

struct LpWork;
struct Model;
struct PwlWork;
struct RandState;
struct WorkCounter;
template <class T> struct SparseVecT;

// PwlWork::inround while a run of the dual simplex on pieces is under way
// (1: one of the primal).
constexpr int PWL_DUALROUND = 2;
// The simplex loops classify a basic variable without a finite lower bound
// as free (the LP set-up flips columns bounded only above, but not those
// of a piecewise-linear objective): a working range open below and closed
// above gets a finite lower end this far (relative) below its upper end.
constexpr double PWL_ARTIFICIAL = 1e7;
// Whether column j's working lower bound is such an artificial end.
bool pwlartificial(const LpWork *lp, int j);
// An optimum that holds a column at its artificial end with a reduced cost
// asking to go further (dj, n + m, true signs) shows a ray: status 5.

// ---- Record and piece placement (pwldriver.cpp) ----
// Creates the record of the model's LpWork with its owned arrays and views
// of the pieces of the record's problem data, fills the slack entries and
// makes the owned arrays the LpWork's bounds and costs. 0 or 10001.
int pwlsetupwork(Model *model);
// The owned arrays become the LpWork's bounds and costs again after a
// set-up of the record linked it to the problem data (the entries of the
// columns are rewritten from the current pieces). Nothing without a record.
void pwlrelink(LpWork *lp);
// By state: 0 every column gets the problem data's bounds and cost and
// piece -1, state -1; negative: every column with pieces goes on its
// current piece (clamped; -1 becomes 0), the others get the problem data,
// objcon is summed, state 1; 1 nothing.
void pwlapplypieces(LpWork *lp);
// Puts column var on piece k of its own pieces (bounds, cost, objcon);
// returns the new cost.
double pwlputonpiece(LpWork *lp, int var, int k);
// The same on the record's own arrays, for piece cur + delta.
void shiftpwlpiece(PwlWork *pw, int var, int cur, int delta);
// Bounds of piece k of column j: left end and right end.
double pwlpiecelow(const PwlWork *pw, int j, int k);
double pwlpiecehigh(const PwlWork *pw, int j, int k);
// Whether piece k of column j has a finite slope (an infinite piece may
// not be entered).
bool pwlfinitepiece(const PwlWork *pw, int j, int k);
// The first piece of column j whose right end is at least v (the last
// when none; a value on a piece of infinite slope goes to the nearest
// finite piece). The ends are widened to T for the comparisons.
template <class T> int pwlpieceof(const PwlWork *pw, int j, T v);
// Nonbasic columns with pieces placed by their statuses: at lower on the
// first piece, at upper on the last, free ones at the lower end of the
// piece right of the breakpoint of least magnitude; basic ones, and every
// column when bystatus is false (the statuses are not set yet: the run
// starts from a slack basis), where a slack basis would put them. State -2.
void pwlplacenonbasics(LpWork *lp, bool bystatus);
// The warm start of a model with a piecewise-linear objective: statuses
// (columns, then rows), and from x and pi (either may be null; user
// terms) the pieces of the columns. 0 or 10001.
int pwlwarmstart(Model *model, const int *vbasis, const int *cbasis, const double *x, const double *pi);
// Objective of the record's point in its own terms: sum of cost x value
// (basic values absolute) plus objcon, over the objective scale, plus the
// constant.
template <class T> double pwlobjective(LpWork *lp);
template <class T> void pwlcheckartificial(LpWork *lp, const T *dj);

// ---- Primal (pwlprimal.cpp) ----
// Reduced costs of the nonbasic variables with piece moves: a column at
// the lower end of piece k >= 1 whose reduced cost on piece k - 1 exceeds
// tol goes there at its upper end; one at the upper end of a piece below
// its last whose reduced cost on the next piece is below -tol goes there at
// its lower end. dj (n + m) receives the reduced costs of nonbasic
// variables (0 for basic ones) from the row duals y (m). Returns the
// number of moves; *ncand / *suminf count the candidates (the columns that
// moved among them, with their reduced costs on the new pieces) and the
// sum of the magnitudes of their reduced costs.
template <class T>
int pwlreducedcosts(LpWork *lp, const T *y, T *dj, double tol, int *ncand, double *suminf);
// The same move for one nonbasic variable j with reduced cost d, inside
// the primal pricing of a run on the pieces; returns its reduced cost after the move.
template <class T> T pwlpricestep(LpWork *lp, int j, T d, double tol);
// The move of the feasibility search (costs out of the pricing): a
// nonbasic column at the lower end of piece k >= 1 whose reduced cost asks
// to decrease (d > tol) goes to the upper end of piece k - 1, one at the
// upper end of a piece below its last that asks to increase (d < -tol) to
// the lower end of the next; its value and reduced cost stay.
template <class T> void pwlfeasstep(LpWork *lp, int j, T d, double tol);
// Row duals of the record's basis from its factor (m entries). 0 or an error.
template <class T> int pwlrowduals(LpWork *lp, T *y, WorkCounter *work);
// The perturbations of the primal's basic values while a run on the
// pieces runs, in place of the ordinary ones (basic values relative to
// their lower bounds; every move dx goes into the right-hand side shifts
// as dx times the column and into the objective correction as -cost dx,
// kept in T; the model's generator is seeded with the iteration count for
// the call; the perturbation level rises by 2):
// - pwlpullinside: positions above ('A') or below ('B') their bounds go
//   inside by (random mod m) / m times the smaller of the perturbation size
//   and half their range; letter 'X' for a range within the fixed
//   tolerance, else 'U' / 'L' when the shift is below the feasibility
//   tolerance, else 'N';
// - pwlperturbbasics: positions at a bound ('U', 'L') or between ('N') move
//   by (1 + (random mod m) / m) max(feasibility tolerance, size): 'U' down,
//   'L' up, 'N' towards the middle of its range; a move that ends within
//   the feasibility tolerance of a bound ('U', 'L'), or within the larger of
//   the two of either bound ('N'), is dropped; moved positions become 'N'.
//   The size is then tripled when below 0.01; returns it.
template <class T> void pwlpullinside(LpWork *lp);
template <class T> double pwlperturbbasics(LpWork *lp);
// The end of a perturbation once the run finds no dual infeasibility on
// its shifted values: the right-hand side shifts are cleared, the
// objective correction and the perturbation level go to 0, the
// infeasibility count becomes m + 1 and the infeasibility sum 1e100 (so
// that the next log step counts no stall), the size is divided by 10 but
// kept at least 1e-6, and the basic values are to be recomputed. The run
// goes on from there in the primal.
template <class T> void pwlremoveperturbation(LpWork *lp);
// The primal infeasibility of the basic values for the log step: each
// violation, formed in T, is subtracted from the double sum, which is
// narrowed after every term.
template <class T> double pwlprimalinfeasibility(LpWork *lp);
// The Markowitz threshold a recomputation of the basic values asks for,
// with every comparison in T on the infeasibility sum J, the right-hand
// side size m, the largest basic magnitude and the relative residual err
// (the threshold itself is double): 1e-4 before a feasible start or with
// J <= 1e-4, else 0.5 .. 0.03125 by J; then the size and residual ladder,
// which may add 50 to *trouble.
template <class T> double pwlmarkowitz(bool wasfeasible, T J, T m, T big, T err, int *trouble);
// The Harris tolerance of a primal step theta: the larger of 0.01 tol and
// (|theta| + 1) 1e-13, the latter formed in T and narrowed when it wins.
template <class T> double pwlharristol(double tol, T theta);
// Whether the largest reduced-cost magnitude md of the basic columns,
// held in T, fails the accuracy check: above both 1e-4 times the dual
// infeasibility sum and the dual tolerance, compared in T.
template <class T> bool pwldjcheckfails(T md, double dualinf, double opttol);
// The primal piecewise-linear simplex on the model's LpWork: one run of
// the primal simplex on pieces (pwlprimalrun), its optimum confirmed on
// duals formed anew (a column that would still step over a breakpoint
// moves, and the solve goes on in the dual); the outcome is the record's
// status. 0 or an error code.
template <class T> int pwlprimalrun(Model *model, WorkCounter *work);

// ---- Long-step ratio test of the primal (pwlratio.cpp) ----
// Where a column with pieces lands when its value x moves to x - theta *
// alpha: ends are the right ends of its pieces, cur the index of the right
// end of its current piece (moving up, alpha < 0) or of the piece below it
// (moving down; -1 on the first piece), limit the last end in the
// direction of travel, lb0 the lower end of its first piece. With the
// tolerance T = ((1 + |x|) + |theta alpha|) tol: the index of the end
// within T of the new value, -1 when that is lb0, -2 when no end is within
// T (beyond the last one, or between two), -3 when the value is still on
// the near side of its current piece. piece (may be null) receives the
// index of the first end at or above the value, or -1, -2, -3 for the
// early exits. The value and tolerance are formed in T and narrowed once.
template <class T>
int pwlfindbreak(int cur, int limit, const double *ends, int *piece, T theta, T x, T alpha, double lb0, double tol);
// A point of the ray of an entering variable at which the slope of the
// composite objective (weight x infeasibility + costs) changes.
template <class T> struct PwlStepCand {
  T ratio;     // step at which it is reached (may be negative: a value a rounding beyond its end)
  T rate;      // |alpha| of its entry (1 for the entering column)
  T dinf;      // change of the infeasibility slope when passed (|alpha| at a bound)
  T dcost;     // change of the cost slope when passed (at a breakpoint: |alpha| x the slope difference)
  T absx;      // |value| of its variable at step 0 (the tolerances scale with it)
  int32_t entry;  // entry of the pivot column, -1 the entering column
  int32_t piece;  // the piece at whose end its column stops there; -2 an ordinary bound
  int32_t kind;   // PWLC_*
};
constexpr int PWLC_BOUND = 0;   // an ordinary bound
constexpr int PWLC_BREAK = 1;   // a breakpoint between two pieces
constexpr int PWLC_END = 2;     // the outer end of a column's pieces (a bound)
constexpr int PWLC_ATONCE = 3;  // a bound left at step 0 (ratio 0; in the slope from the start, a candidate of the least-ratio choice only)

// Result of the bracket search: the step, and how it ended: 0 the slope
// stays negative up to the cap (the step is the cap, or there is none when
// it is infinite), 1 it turns nonnegative at a trial (the step is that
// trial), 2 the bracket narrowed below 1e-13 (the step is the smaller of
// its lower end and the cap). trials counts the trial steps.
template <class T> struct PwlBracket {
  T step;
  int how;
  int trials;
};

// The randomised bracket search for the step at which the directional
// derivative of the composite objective stops being negative. Beyond a
// set of passed candidates the infeasibility slope is S = s + the sum of
// their dinf and the derivative d0 + weight S + the sum of their dcost; it
// is negative while S < 1e-10 and the derivative < 0. The bracket starts
// at [-1e100, 1e100] capped by cap; each trial step is a random candidate
// (randint of rs modulo the candidate count), or, after a trial that moved
// neither end, the candidate nearest the middle of the bracket (one unit
// beyond its finite end when an end is beyond 1e10). Candidates below the
// trial less their band are passed, those within it are at the trial
// (band: max(1e-4 feastol, 1e-15 (1 + |trial|)) for bounds; for a
// breakpoint the value tolerance ((1 + |x|) + |trial alpha|) 1e-15 over
// |alpha|). When the slope stays negative past the trial, the trial becomes
// the lower end and the candidates up to it are folded into the slopes;
// when it turns only with those at the trial, the trial is the step;
// otherwise the trial becomes the upper end and the candidates from it up
// are dropped. c (n entries, none of kind PWLC_ATONCE) is reordered.
// *ops receives the work: 3 per candidate and trial.
template <class T>
PwlBracket<T> pwlbracketstep(PwlStepCand<T> *c, int n, T d0, T s, T weight, T cap, double feastol, RandState *rs,
                             double *ops);
extern template PwlBracket<double> pwlbracketstep<double>(PwlStepCand<double> *, int, double, double, double, double,
                                                          double, RandState *, double *);
extern template PwlBracket<quad> pwlbracketstep<quad>(PwlStepCand<quad> *, int, quad, quad, quad, quad, double,
                                                      RandState *, double *);
// The ratio test of the primal for entering variable q at a bound of its
// piece (dj: its reduced cost signed for its direction, < 0), in both
// phases: see pwlratio.cpp. e is the least |alpha| that takes part; range
// and value (in, out) are q's step bound and value, changed when q first
// moves over its own breakpoints. Returns the entry of the pivot column
// that leaves with *theta and *pivot, -1 for a move of q without basis
// change (*theta = *range) or an unbounded ray (*theta and *range
// infinite), -3 when the ordinary tests are to decide (no column with
// pieces takes part, no room for the work lists, or no position qualifies
// to leave).
template <class T>
int pwlprimalratio(LpWork *lp, int q, T dj, double e, double *range, double *value, T *theta, T *pivot,
                   WorkCounter *work);
// After the basic values moved along the pivot column: the basic columns
// with pieces whose values left their pieces (by any amount) go on the
// pieces holding them (the duals are then formed anew). Returns the
// number of moves.
template <class T> int pwlsettlecolumn(LpWork *lp);
// After a recomputation of the basic values, every basic column with
// pieces goes on the piece that holds its value (unless it lies within
// 0.1 of the feasibility tolerance of its present piece); the letters and
// the infeasibility count are the caller's to form. Returns the number of
// moves.
template <class T> int pwlsettlebasics(LpWork *lp);

// ---- Dual (pwldual.cpp) ----
// Start of the dual: with state 0 every column with pieces goes on its last
// piece when its problem-data upper bound is infinite, else on its first;
// then the pieces are installed (state 1).
void pwldualstart(LpWork *lp);
// Moves nonbasic columns with pieces to a piece on which their reduced
// cost (dj, n + m, true signs) is dual feasible within the optimality tolerance;
// a column that must go up (its reduced cost below -tol) goes to the first
// piece priced at tol or more, passing pieces priced within the tolerance.
// strict also counts |dj| < tol at an infinite end as infeasible. Returns
// the number of columns whose value changed (a change of side at a shared
// breakpoint is none); *count the dual infeasibilities left.
template <class T> int pwldualfixdj(LpWork *lp, T *dj, int strict, int *count);
// The same inside a run of the dual, on its stored reduced costs (negated
// at an upper end) and in its cost scale, after a recomputation of the
// reduced costs: a column at the upper end of a piece below its last is
// first taken at the lower end of the next; a column at a lower end with
// a reduced cost below -tol goes up to the first piece priced at tol or
// more (or the upper end of its last piece; when that end is infinite it
// waits at the lower end of the last piece), one at a finite lower end
// walks down while the piece below prices above tol; a column at the
// upper end of its last piece whose reduced cost asks to go down walks
// down the same way. A column held at an infinite end (reduced cost of
// the wrong side, at least -tol; with strict at least tol), one waiting
// below an open last piece and one whose walk ends on a first piece open
// below are counted in *count. Returns the number of columns moved; their
// columns in the row-wise matrix follow their sides.
template <class T> int pwldualfixdj(LpWork *lp, int strict, int *count);
// Walks the pieces of a column from cur towards limit (upward: cur ..
// limit - 1; downward: cur .. limit) and returns the first piece i on
// which r = dj - cost + slope[beg + i] satisfies r <= alpha theta + tol
// (alpha >= 0) or r >= alpha theta - tol (alpha < 0; -r on the downward
// walk); limit (upward) or limit - 1 (downward) when none does.
template <class T>
int pwlsearchpiece(int beg, int cur, int limit, const double *slopes, T theta, T alpha, T dj, double cost, double tol);
// Shifts the cost of nonbasic var whose reduced cost dj is negative by
// (1 + a random number in [0, 1)) times -dj, so that it becomes positive.
// dj is the stored reduced cost (negated at an upper bound), or with flag
// (at the lower end of a piece above its first, priced against the piece
// before) the negated reduced cost on that piece before. The shift level
// rises to 1 for a shift below 5e-4 of the optimality tolerance (or below
// 0.05 of it with a range times the shift below 0.1 of it), else to 2. The cost rises by the shift for a
// variable at its lower bound and falls for one at its upper bound or
// with flag, and the stored reduced cost follows the cost (with flag it
// falls); the objective offset of the shifts changes by the cost change
// times the bound the variable sits at (its lower one with flag). Returns
// the shift; 0 and nothing changed for dj >= 0.
template <class T> double pwlshiftcost(LpWork *lp, int var, int flag, T dj, T alpha);
// Results of the complete piecewise-linear dual ratio test.
enum {
  PWLRT_END = 0,        // the iteration ended without a pivot (another row, a refactorisation, a status)
  PWLRT_FAIL = 1,       // no entering column could be chosen: PwlWork::errcode, else 12
  PWLRT_STATUS = 2,     // a status or refactorisation reason was set
  PWLRT_PIVOT = 3,      // a pivot is chosen
  PWLRT_LASTBREAK = 4,  // (inside the test) stop at the last breakpoint after all
};
// The pivot the test chose: entry of the pivot row, the leaving row's
// infeasibility after the moves (in: before them), and, when the leaving
// column passed breakpoints of its own, the piece it leaves from and its
// reduced cost there before the step (true sign), which the basis change
// installs.
template <class T> struct PwlDualPick {
  int entry = -1;
  T delta = 0;
  int ownpiece = -1;
  T ownrebase = 0;
};
// The dual ratio test of a model with pieces over every breakpoint of the
// pivot row (pwldualrt.cpp; the row's entries oriented as for the ordinary
// test, candidates negative): the entering choice, the bound flips and
// piece moves of the passed breakpoints with their primal change (one
// FTRAN) and dual objective gain, or the step that keeps the leaving
// column basic on another piece (PwlWork::rowsteps counts such steps in a
// row, badrowsteps those that did not reduce the violation; more than 5
// bad ones ask for a refactorisation, or end with status 12 on a fresh
// factor, more than 500 for a refactorisation). side 1: the leaving column
// is above its upper bound. Slopes enter in the cost scale the dual holds
// while it runs (LpWork::costscale). Allocation failure leaves 10001 in
// PwlWork::errcode.
template <class T>
int pwldualratiotest(LpWork *lp, int side, SparseVecT<T> *row, PwlDualPick<T> *pick, WorkCounter *work);
// Puts column var on piece k with its cost in the scale the dual holds.
double pwlputdualpiece(LpWork *lp, int var, int k);
// A basic column with pieces leaving the dual's basis at the upper end of
// a piece below its last goes onto the next piece, where that end is its
// lower end; *gap receives the cost difference in the dual's scale. False
// (nothing changed) for a column without pieces or at its last finite piece.
bool pwlleavenext(LpWork *lp, int var, double *gap);
// Whether the dual's ratio test of the record is the complete test over
// the breakpoints (a run of the dual on pieces).
bool pwlfulltest(const LpWork *lp);
// Whether the dual simplex of the model's LpWork runs on pieces (pieces
// present, no run on them under way).
bool pwldualtakes(Model *model);
// The start of a run of the dual simplex on a model with pieces: the
// record made (or linked again), the columns put on pieces (pwldualstart)
// and the run marked as the dual on pieces, so that its ratio test is the
// one over every breakpoint and its recomputations of the reduced costs
// walk the columns (pwldualfixdj). 0 or 10001.
int pwldualbegin(Model *model);
// After the dual's own start: a nonbasic column at the upper end of a
// piece below its last goes to the lower end of the next (same value; its
// column in the row-wise matrix follows the side).
void pwldualnormalize(LpWork *lp);
// The end of such a run, after the dual's own end (rc its result): the
// infeasible verdict of the ratio test over every breakpoint stands, any
// other infeasible or unbounded verdict goes to the primal (decided on
// the current pieces only); an optimum is confirmed on duals formed anew,
// where a column that would still move hands the rest to the primal, and
// its objective counts the intercepts. The run's result or an error.
template <class T> int pwldualfinish(Model *model, int rc, WorkCounter *work);

#define TVK_PWL_EXTERN(T)                                                                                         \
  extern template int pwlpieceof<T>(const PwlWork *, int, T);                                                     \
  extern template double pwlobjective<T>(LpWork *);                                                               \
  extern template void pwlcheckartificial<T>(LpWork *, const T *);                                                \
  extern template int pwlreducedcosts<T>(LpWork *, const T *, T *, double, int *, double *);                      \
  extern template int pwlrowduals<T>(LpWork *, T *, WorkCounter *);                                               \
  extern template T pwlpricestep<T>(LpWork *, int, T, double);                                                    \
  extern template void pwlfeasstep<T>(LpWork *, int, T, double);                                                  \
  extern template int pwlprimalrun<T>(Model *, WorkCounter *);                                                    \
  extern template int pwldualfixdj<T>(LpWork *, T *, int, int *);                                                 \
  extern template int pwldualfixdj<T>(LpWork *, int, int *);                                                    \
  extern template int pwldualfinish<T>(Model *, int, WorkCounter *);                                             \
  extern template int pwldualratiotest<T>(LpWork *, int, SparseVecT<T> *, PwlDualPick<T> *, WorkCounter *);        \
  extern template int pwlsearchpiece<T>(int, int, int, const double *, T, T, T, double, double);                  \
  extern template double pwlshiftcost<T>(LpWork *, int, int, T, T);                                               \
  extern template int pwlfindbreak<T>(int, int, const double *, int *, T, T, T, double, double);                  \
  extern template int pwlsettlecolumn<T>(LpWork *);                                                               \
  extern template int pwlsettlebasics<T>(LpWork *);                                                               \
  extern template void pwlpullinside<T>(LpWork *);                                                                \
  extern template double pwlperturbbasics<T>(LpWork *);                                                           \
  extern template void pwlremoveperturbation<T>(LpWork *);                                                        \
  extern template double pwlprimalinfeasibility<T>(LpWork *);                                                     \
  extern template double pwlmarkowitz<T>(bool, T, T, T, T, int *);                                                \
  extern template double pwlharristol<T>(double, T);                                                              \
  extern template bool pwldjcheckfails<T>(T, double, double);                                                     \
  extern template int pwlprimalratio<T>(LpWork *, int, T, double, double *, double *, T *, T *, WorkCounter *);
TVK_PWL_EXTERN(double)
TVK_PWL_EXTERN(quad)
#undef TVK_PWL_EXTERN

}  // namespace tvk
