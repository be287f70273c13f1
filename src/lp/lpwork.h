// The LP working record of a model: the simplex state of one LP. It links
// the problem arrays of the model's current problem data (internal form:
// scaled by powers of two, columns bounded only above flipped, '>' rows
// negated, objective in minimisation form) and owns the basis statuses, the
// work vectors, the row-wise copy of the matrix and the factor and pricing
// sub-records. Columns come first, then one slack per row (index n + i).
//
// Every numeric sub-record exists in a double and a binary128 layout; at
// most one of each pair is in use, chosen by `precision`. Kernels reach the
// members of their own precision through the accessors at the end.
#pragma once

#include <cmath>
#include <cstdint>

#include "lp/lp.h"
#include "runtime/quad.h"

namespace tvk {

struct Env;
struct Model;
struct NonbasicRowMatrix;
template <class T> struct LuFactorT;
template <class T> struct DualPricingT;
template <class T> struct PrimalPricingT;
template <class T> struct QpWorkT;

// Bits of LpWork::flags.
enum LpWorkFlag : int32_t { LPW_BASIS = 1, LPW_PRIMAL = 2, LPW_DUAL = 4 };

// Internal LP statuses beyond the optimisation status codes.
enum LpInternalStatus : int32_t {
  LPS_REFACTORQUIT = -1000,  // stopped at a refactorisation
  LPS_INTBASISSTOP = -1001,  // primal stopped early by the integer-basis watch
  LPS_RECOVER = -1002,       // restore the saved basis and restart
  LPS_TOSIFTING = -1003,     // hand back to sifting
  LPS_SWITCH = -1004,        // switch between primal and dual simplex
  LPS_TOQUAD = -1005,        // switch the record to binary128
  LPS_QUITEARLY = -1006,     // concurrent instance that quit for another
};

// Return codes of the LP driver beyond the public error codes.
constexpr int LP_WARMBASIS_REFUSED = 100001;  // a required warm basis could not be used
constexpr int LP_RESTART_SLACK = 100002;      // restart from the slack basis
constexpr int LP_OVERFLOW = 10034;            // floating-point overflow in a simplex loop

// One measure of the LP statistics: minimum, maximum, sum, last, count.
struct LpStat {
  double min;
  double max;
  double sum;
  double last;
  int32_t count;
};

// The eleven measures kept per record and merged into the model's, in
// their fixed order. The driver records the kappa of the final basis and
// the restarts; the other measures are the simplex loops'.
enum LpStatKind : int32_t {
  LPST_KAPPA,         // condition number of the final basis ("kappa")
  LPST_FACTORKAPPA,   // condition estimates after factorisations
  LPST_DROPS,         // columns dropped by singular factorisations
  LPST_SWITCHES,      // restarts by a primal/dual switch or a release of temporary fixes
  LPST_NUMRESTARTS,   // numerical restarts and switches to binary128
  LPST_OBJERR,        // "Objective error"
  LPST_FACTORPREC,    // precision flag at each factorisation
  LPST_PIVOTERR,      // relative pivot errors
  LPST_PRIMALRES,     // "primal residual"
  LPST_DUALRES,       // "dual residual"
  LPST_FEASLOSS,      // "feasibility loss"
  LPST_COUNT
};

struct LpStats {
  LpStat stat[LPST_COUNT];
};

// The work vectors of one precision. dj holds reduced costs (n + m; the
// slack part minus the row duals; negated for variables at their upper
// bound while the dual simplex runs), xbasic the basic values by basis
// position (m + 1), tinyfill n + m entries of 1e-200 that sparse
// accumulations restore after use, zerofill n + m zeros kept zero between
// uses, scratch n + m of free work space. pivotrow has n + m + 1 entries,
// the other sparse vectors m + 1.
template <class T> struct SimplexVecs {
  T *dj;
  T *xbasic;
  T *tinyfill;
  T *zerofill;
  T *scratch;
  SparseVecT<T> *pivotrow;  // pivot row over the nonbasic variables
  SparseVecT<T> *pivotcol;  // FTRANned entering column
  SparseVecT<T> *rho;       // BTRAN of the leaving row's unit vector
  SparseVecT<T> *workvec1;
  SparseVecT<T> *workvec2;
};

// The piecewise-linear objective work of a record: per column its number
// of pieces (0 without a piecewise-linear cost), the piece it is on and the
// piece saved with the good basis; piecemode -1 asks for a fresh placement.
// While the record works on pieces, its bound and cost arrays are the
// owned working arrays wlb, wub, wcost (a column on piece k has the cost
// of that piece and its two ends as bounds); piecemode is then the state of
// the placement: 0 nothing installed, -1 the problem data's bounds and
// costs installed (pieces to be put back), -2 nonbasic columns placed,
// basic ones still to place, 1 every column on a piece.
struct PwlWork {
  int32_t *npieces;
  int32_t *piece;
  int32_t *savedpiece;
  int32_t piecemode;
  // Added with the piecewise-linear simplex.
  int32_t errcode;        // error left by a failed step of the dual's ratio test over pieces (10001)
  int32_t rowsteps;       // dual: piece steps of basic columns since the last basis change
  int32_t badrowsteps;    // those that did not reduce the infeasibility
  int32_t npieced;        // columns with two or more pieces
  double objcon;          // sum of the intercepts of the current pieces
  int32_t steppiece;      // piece at which the last stopping column ends; -2 none, -1 its first lower end
  double steplen;         // distance covered by a column that stopped on its own breakpoint
  const int32_t *piecebeg;  // views of the problem data's pieces (not owned)
  const double *pieceslope;
  const double *pieceicpt;
  const double *pieceend;
  const double *origlb;   // the problem data's lower bounds: left end of each first piece
  const double *origub;   // the problem data's upper bounds
  const double *origobj;  // the problem data's costs
  double *wlb;            // n + m working lower bounds, upper bounds and costs
  double *wub;
  double *wcost;
  int32_t inround;        // a run of the simplex on the pieces is under way (1 primal, 2 dual)
  int32_t rounds;         // runs of the simplex on the pieces in the last solve
  // Added with the long-step ratio test of the primal.
  int32_t longsteps;      // primal ratio tests of the last solve whose step crossed breakpoints
  int32_t maxcrossed;     // most breakpoints crossed by one of them
  int32_t dualverdict;    // dual: its ratio test over every breakpoint found the model infeasible
};

// One integral LP solution met during a solve; newest first.
struct IntSolNode {
  double *x;  // n values
  IntSolNode *next;
};

struct LpWork {
  // Log state.
  double loginterval;   // seconds between two log lines (DisplayInterval)
  double lastlogtime;   // elapsed seconds at the last log line; -1 forces the next
  double lastlogiter;   // iterations plus flips at the last log line; -1 at set-up
  double iterlimit;     // IterationLimit
  double itercount;     // iterations of this model before the current run
  int32_t precision;    // 0 double, 1 binary128
  int32_t outputflag;   // below 0 suppresses the simplex log
  int32_t rootlog;      // nonzero while the environment solves a MIP relaxation
  int32_t headerdone;   // the iteration header was printed
  int32_t lastlogkind;  // kind of the last crossover log line
  double sdisplast;     // statistics display: last time
  double sdispinterval; // statistics display interval (TORV_PAR_SDISPINTERVAL)
  int32_t allocs;       // factor store multiplier (TORV_PAR_SIMPLEXALLOCS)
  int32_t lugrowths;    // factor store enlargements of earlier runs on this problem
  int32_t boundscheckdue;  // 1 until checkbadbounds ran
  int32_t kindflag;     // problem kind 2: feasibility sub-problem, primal stops after phase 1
  int32_t objsense;     // 1 minimise, -1 maximise
  int32_t m;            // rows
  int32_t n;            // columns

  // Links into the current problem data.
  const int64_t *colbeg;
  const int32_t *collen;
  const int32_t *rowind;
  const double *val;
  const char *sense;
  double *obj;   // n + m
  double *rhs;
  double *lb;    // n + m
  double *ub;    // n + m
  const char *vtype;  // kept only when intbasis > 0
  int32_t firstcutrow;  // rows from here on are cuts; 2000000000 when unused
  char *adaptflags;     // adaptive-row flags of [adaptfirst, adaptend)
  int32_t adaptfirst;
  int32_t adaptend;
  double objscale;        // 1 when unscaled
  const double *colscale; // null when unscaled
  const double *rowscale; // null when unscaled

  // Run state.
  int32_t status;       // LP status (statusstr numbering, or LpInternalStatus)
  int32_t badindex;     // column behind status 3 or 5 found by the bounds check; -1 none
  double pivottiny;
  double objval;        // objective of the current basis (internal sign and scale)
  double primalinf;     // primal infeasibility as the loops measure it; <= 0 feasible
  double objconst;
  double objbound;      // best proven objective bound (internal sign); -1e100 at set-up
  double workfactor;    // work units per counted simplex operation
  int32_t warmbasis;    // TORV_PAR_WARMBASIS
  int32_t *vstat;       // n + m: basis position, or -1 lower, -2 upper, -3 superbasic,
                        // -4 fixed at lower, -5 fixed at upper, -6 set aside, -7/-8 marks
  int32_t troublescore; // numerical-trouble score since creation
  int32_t savedby;      // which simplex saved savedvstat: 0 primal, 1 dual
  int32_t recheck;      // one-shot request to recompute and recheck the basic solution
  int32_t troublecount; // basis repairs since creation
  int32_t savedrank;    // rank of the saved basis: 0 none, 1 infeasible, 2 feasible, 3 installed optimal
  int32_t *savedvstat;  // n + m

  // Row-wise copy of the matrix, scaled like the problem data.
  int64_t *rowbeg;  // m + 1
  int32_t *rowlen;  // m
  int32_t *rowcol;
  double *rowval;
  NonbasicRowMatrix *nbrows;

  int32_t flags;  // LpWorkFlag bits

  SimplexVecs<double> dv;  // present only while precision is 0
  SimplexVecs<quad> qv;    // present only while precision is 1

  char *rowmark;        // m
  int32_t *superlist;   // n + m, zeroed
  double runiters;      // iterations of the current run
  double dualinf;       // dual infeasibility as the loops measure it; <= 0 feasible
  double perturbvalue;  // PerturbValue
  double perturbation;  // perturbation in use
  double perturbscale;
  int32_t method;       // -1 automatic, 0 primal, 1 dual, 2 crossover
  int32_t primdualswitch;  // primal/dual switch counter
  int32_t overflowcount;
  int32_t unprovedinf;  // infeasibilities without a proof (primal phase 1, the dual), this solve
  int32_t perturbmark;
  int32_t perturbiter;  // TORV_PAR_PERTURBITER, -1 when PerturbValue is 0
  double infbound;
  double feastol;
  double opttol;
  double markowitztol;
  double pivottol;
  double bigtol;
  double zerotol;
  double fixtol;
  double cutoff;
  double cutoffbound;
  int32_t luinterval;   // basis updates between refactorisations
  int64_t nnz;
  int32_t nobjnz;
  int32_t objindex;     // the only nonzero cost's column; -2 all equal; -1 otherwise
  double minabsobj;
  int32_t pricing;      // SimplexPricing (-2 after an automatic switch to steepest edge)
  int32_t pricemode;    // rule in force: 0 none, 1 steepest edge exact, 2 devex, 3 steepest edge unit
  int32_t exactnorm;
  int32_t normreset;
  int32_t endfac;
  int32_t nondegenflip;
  char *colmark;        // n + m
  int32_t *rowtmp;      // m
  int32_t *superidx;    // superbasic variables installed with a start
  double *superval;
  int32_t nsuper;
  int32_t ntmpfix;
  int32_t stmpfixes;    // capacity of stmpfixlist
  int32_t *stmpfixlist;
  int32_t pwratio;
  int32_t partialsize;  // (int) m^0.45

  // Sub-records, one slot per precision.
  LuFactorT<double> *lufactor;
  DualPricingT<double> *dualpricing;
  PrimalPricingT<double> *primalpricing;
  QpWorkT<double> *qpwork;
  PwlWork *pwlwork;
  LuFactorT<quad> *lufactorquad;
  DualPricingT<quad> *dualpricingquad;
  PrimalPricingT<quad> *primalpricingquad;
  QpWorkT<quad> *qpworkquad;

  Model *model;
  int32_t crossphase;
  int32_t diagqp;       // n when the quadratic objective is diagonal and dense enough; else 0
  int32_t lu2x2;        // 2x2 block phase: -1 off, 2000000000 always, else adaptive count
  int32_t intbasis;
  int32_t *intbasisarr; // n + m: VBasis then CBasis codes of the best integral basis
  int32_t rcfixmode;
  double *rcfixlb;
  double *rcfixub;
  int32_t sifting;      // -1 never, 0 no, 1 sifting, 2 considered for concurrent
  int32_t ndualsuper;
  int32_t ncarry;
  int32_t *carrylist;
  LpStats lpstats;

  // State of the simplex loops, reset to zero at every set-up.
  double dualerr;        // largest residual of the last reduced-cost recomputation
  double objerracc;
  double maxobjjump;
  int32_t objvalid;
  double dualobj;
  double shiftobj;
  double perturbrefobj;
  double factorworkmark;
  double factorwork;
  int32_t pinftrouble;
  int32_t dualerrcount;
  int32_t numtrouble;
  int32_t shiftpending;
  int32_t recoverycount;
  double *startvalues;   // values of nonbasics given by a warm start; null when none
  int32_t dualflags;     // bit 0 started, bit 1 priced, bit 2 recomputed at current tolerances
  int32_t *markwork;     // n + m, zeroed
  char *rowstate;        // m: dual pricing state, or primal bound-state letter
  int32_t restartflag;
  int32_t refactorreason;
  int32_t accuracyrefactors;  // refactorisations asked for by the FTRAN accuracy test
  int32_t weightinit;
  int32_t degenrun;
  double iterflips;
  double perturbcheckiter;
  double cutoffiter;
  int32_t refactorcount;
  int32_t pricecursor;
  int32_t guardinf;
  int32_t ndualinf;
  int32_t nfreenonbasic;
  int32_t leaverow;
  int32_t entercol;
  double colpivot;
  double maxval;         // pivot element from the pivot row
  double rhonorm2;
  double entervalue;
  int32_t enterstatus;
  int32_t rownstruct;
  int32_t leavevar;
  int32_t degencount;
  int32_t degenatcheck;
  int32_t shiftlevel;    // 0 none, 1 small shifts, 2 large shifts, 3 perturbation
  double costscale;
  int32_t perturbrounds;
  double rcfixcutoff;
  double devexerr;
  double devexratio;
  int32_t devexcount;
  int32_t devexresets;
  char *refframe;        // n + m
  int32_t nrejected;
  int32_t *rejectedrows; // m
  int32_t bestrejected;
  double bestrejectedval;
  double cycleiter;
  int32_t cyclecol;
  int32_t cycleperiod;
  int32_t cyclecount;
  int32_t infretries;
  int32_t rcfixcount;
  int32_t siftstate;
  int32_t pushcount;
  int32_t *pushlist;
  int32_t normscarried;
  int32_t repairmode;
  int32_t fraccount;
  int32_t bestfrac;
  double bestfraciter;
  IntSolNode *intsols;
  double maxbasiccost;
  double basicdjerr;
  double maxdualinf;
  int32_t bestrejectedcol;
  int32_t lowmemory;
  int32_t blockruns;
  int32_t ninf;
  int32_t nparked;
  int32_t enterdown;
  int32_t proofrow;      // leaving row with which the dual ended; -1 none
  int32_t auxstart;      // bits of the auxiliary LPs that gave a start basis this run (simplex/auxlp.h)
  double logmark;        // iterations plus flips at the last dual log line
  int32_t siftprimal;    // set by sifting: the driver finishes with the primal simplex
};

// The members of one precision.
template <class T> SimplexVecs<T> &lpvecs(LpWork *lp);
template <> inline SimplexVecs<double> &lpvecs<double>(LpWork *lp) { return lp->dv; }
template <> inline SimplexVecs<quad> &lpvecs<quad>(LpWork *lp) { return lp->qv; }

template <class T> LuFactorT<T> *&lpfactor(LpWork *lp);
template <> inline LuFactorT<double> *&lpfactor<double>(LpWork *lp) { return lp->lufactor; }
template <> inline LuFactorT<quad> *&lpfactor<quad>(LpWork *lp) { return lp->lufactorquad; }

template <class T> DualPricingT<T> *&lpdualpricing(LpWork *lp);
template <> inline DualPricingT<double> *&lpdualpricing<double>(LpWork *lp) { return lp->dualpricing; }
template <> inline DualPricingT<quad> *&lpdualpricing<quad>(LpWork *lp) { return lp->dualpricingquad; }

template <class T> PrimalPricingT<T> *&lpprimalpricing(LpWork *lp);
template <> inline PrimalPricingT<double> *&lpprimalpricing<double>(LpWork *lp) { return lp->primalpricing; }
template <> inline PrimalPricingT<quad> *&lpprimalpricing<quad>(LpWork *lp) { return lp->primalpricingquad; }

// Variable v (a column, or the slack n + i of row i) is held fixed when
// its working range lies within the fixing tolerance and so does the change
// of its cost over that range: a column of tiny entries scales to a tiny
// working range and a large working cost, and holding it at a bound would
// give up all the objective it can still make.
inline bool lpfixedrange(double range, double cost, double fixtol) {
  return range <= fixtol && range * std::fabs(cost) <= fixtol;
}
inline bool lpfixedrange(const LpWork *lp, int v) {
  return lpfixedrange(lp->ub[v] - lp->lb[v], lp->obj[v], lp->fixtol);
}

// The environment of the record's model; null without a record or model.
Env *lpenv(const LpWork *lp);

// Creates the model's record on its first simplex call, or refreshes it
// (parameters, tolerances, log state, run counters) keeping the basis,
// factor and vectors. method: -1 automatic, 0 primal, 1 dual, 2 crossover.
// work (raw work units, may be null) grows by the cost. 0, 10001, or the
// error of the precision switch, the scaling or the factor set-up. Bad
// bounds are no error: the record's status is then 3 or 5.
int setuplpwork(Model *model, int method, double *work);
// Work units per elementary simplex operation.
double primalworkfactor(const LpWork *lp);
// Moves a running record to binary128 after numerical trouble.
int switchtoquad(LpWork *lp);
// 0, or the status 3 or 5 that the bounds of a column decide (stored with
// badindex, and warned about).
int checkbadbounds(LpWork *lp);
// Free the vector sets of the other precision and allocate those of this
// one; 0 or 10001.
int allocdoublevectors(LpWork *lp);
int allocquadvectors(LpWork *lp);
// Resets the run state: status 1, no bad index, the pivot tolerance, no
// superbasic pending and every counter of the simplex loops zero. The
// objective bound and the bounds-check mark are left to the caller.
void resetlprun(LpWork *lp);

// Frees the record with every array and sub-record it owns; the pointer is
// cleared first.
void freelpwork(Env *env, LpWork **lp);
// Frees what only the iterations use (the factor, the row-wise nonbasic
// matrix, the dual pricing record) and keeps the basis, the values and the
// duals that the result queries and the basis mapping read.
void freeiterationarrays(LpWork *lp);
// Objective of the current primal vector in the model's terms:
// sense x (sum of obj_j x_j / objscale + objconst), the scale applied only
// to scaled data.
double lpworkobjval(const LpWork *lp);

}  // namespace tvk
