// The translation of general constraints into MIP structure: the state one
// translation shares between its families, the bound and buffer helpers
// every family uses, and the per-kind translators.
//
// New objects are gathered in pending buffers and moved into the working
// model once the sweep over the constraints is done. The k-th column put
// into the column buffer becomes column ncols0 + k of the working model, so
// a translator refers to a new column by that index in the rows, SOS sets
// and quadratic constraints it buffers.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct PresolveModel;
struct GenConstr;
struct PendingVars;
struct PendingConstrs;
struct PendingSos;
struct PendingQConstrs;
struct NlConstrList;

// Column locks: lowering (raising) the column's value can hurt the
// objective or a constraint.
enum : uint8_t { GC_DOWNLOCK = 1, GC_UPLOCK = 2, GC_BOTHLOCKS = 3 };

struct GcTranslate {
  Env *env;
  Model *model;
  PresolveModel *wm;
  int32_t ncols0;    // columns of the working model at entry
  uint8_t *locks;    // per column at entry; every column 3 without dual reductions
  int32_t *nlcount;  // per column at entry: occurrences in NL constraints
  PendingVars *vars;
  PendingConstrs *cons;
  PendingSos *sos;
  PendingQConstrs *qcs;
  NlConstrList *nl;
  // Scratch A (rows of a relation; the breakpoints of an approximated
  // function from double offset maxpieces + 1 on) and scratch B (operands).
  int32_t *ia;
  double *da;
  int64_t ialen, dalen;
  int32_t *ib;
  double *db;
  int64_t blen;
  int32_t infeasible;  // set by a bound change that cannot hold
  int32_t norm0warn;   // a 0-norm had to bound its resultant by the nonzeros
};

// ---- Life of one translation ----------------------------------------------

// Sets t up over the working model: the column locks, the occurrence
// counts and empty buffers. 0 or 10001; gcclose frees in every case.
int gcopen(GcTranslate &t, Env *env, Model *model, PresolveModel *wm);
// Replaces the scratch arrays by new ones of the given lengths. 0 or 10001.
int gcscratch(GcTranslate &t, int64_t ialen, int64_t dalen, int64_t blen);
// Moves the buffered columns, rows, SOS sets, quadratic constraints and
// nonlinear records into the working model. 0 or 10001.
int gctransfer(GcTranslate &t);
void gcclose(GcTranslate &t);

// ---- Helpers shared by the families -------------------------------------

// Raises the lower bound of column j of the working model to value (with
// tol FeasibilityTol: above ub + tol sets *infeasible and the model's
// infeasible column, changing nothing); integer columns round up. Row
// activities, the bound counter and the work stacks follow. Returns 0.
int gcraiselb(Env *env, PresolveModel *wm, int j, int *infeasible, double value);
// The mirror image for the upper bound.
int gclowerub(Env *env, PresolveModel *wm, int j, int *infeasible, double value);
// Makes column j binary and clips its bounds to [0, 1].
int gcmakebinary(Env *env, PresolveModel *wm, int j, int *infeasible);
// Changes the type of column j of the working model, keeping the counts of
// integer and binary columns and the type-change counter.
void gcsettype(PresolveModel *wm, int j, char type);

// Appends one row sum val[k] x[ind[k]] (sense '<' or '=') rhs to the row
// buffer; values below TORV_PAR_ZERO in magnitude are dropped. 0 or 10001.
int gcaddrow(GcTranslate &t, int count, const int *ind, const double *val, char sense, double rhs);
// Appends count new columns of one type ('B', 'C' or 'I'); null bounds
// default to 0 and 1e30 (1 for 'B'). *first receives the working-model
// index of the first. 0 or 10001.
int gcaddcols(GcTranslate &t, int count, char type, const double *lb, const double *ub, int *first);
// One new column with the given bounds; its working-model index, or -1
// when memory runs out.
int gcaddcol(GcTranslate &t, char type, double lb, double ub);
// One SOS set (type 1 or 2, no weights) over count columns. 0 or 10001.
int gcaddsos(GcTranslate &t, int type, int count, const int *members);
// One quadratic constraint: linear part, quadratic triplets, sense, rhs.
int gcaddqconstr(GcTranslate &t, int nlin, const int *lind, const double *lval, int nquad, const int *qrow,
                 const int *qcol, const double *qval, char sense, double rhs);

// Bounds of column j: the working model's for an existing column, the
// buffered ones for a new column.
double gclb(const GcTranslate &t, int j);
double gcub(const GcTranslate &t, int j);
// Type of column j ('C', 'B' or 'I'), buffered ones included.
char gctype(const GcTranslate &t, int j);

// Whether a function constraint (POLY to LOGISTIC) is approximated
// piecewise-linearly rather than kept nonlinear.
bool gcapproximated(const Env *env, const GenConstr *g);

// ---- Per-kind translators -------------------------------------------------

// y = max(c_j x_j, b) (sign +1) or min (sign -1); coefs null means all +1;
// b = -1e100 (+1e100 for a minimum) means no constant. name is the
// constraint's name or null. 0, 10003 or a buffer's code; infeasibility
// sets t.infeasible and returns 0.
int gctranslatemaxmin(GcTranslate &t, int y, int n, const int *cols, const double *coefs, double b, int sign,
                      const char *name);
// A NORM constraint after the driver's preparation (the resultant raised
// to 0, made integer for the 0-norm): merges duplicate operands into
// multiplicities and writes the 0-, 1-, 2- or infinity-norm form.
int gctranslatenorm(GcTranslate &t, const GenConstr *g);
// The 1-norm and infinity-norm forms over distinct columns with
// multiplicities.
int gctranslatenorm1(GcTranslate &t, int y, int n, const int *cols, const double *mult);
int gctranslatenorminf(GcTranslate &t, int y, int n, const int *cols, const double *mult);
// (binvar = binval) -> linear part (sense) rhs.
int gctranslateindicator(GcTranslate &t, const GenConstr *g);
// y = f(x) given by n breakpoints with non-decreasing x, modelled over x in
// [lb, ub].
int gctranslatepwl(GcTranslate &t, int x, int y, int n, const double *xs, const double *ys, double lb, double ub);
// One approximated function constraint.
int gctranslatefunc(GcTranslate &t, const GenConstr *g);
// The next point of [lo, hi] where the curvature of f changes or a pole
// lies; *code 0 a change of curvature, 1 none before hi, 2 a pole follows,
// -1 not locatable.
double gcnextsplit(int kind, int n, const double *c, double a, double lo, double hi, int *code);
// Error-driven breakpoints of f on [lo, hi]; with null x and y only counts.
// *report (when given) is set to 0. 0 or the code of the presolve limit
// check.
int gcfuncbreakpoints(Env *env, PresolveModel *wm, int kind, int n, const double *c, int relative, double *x, double *y,
                      double a, double rho, double eps, double lo, double hi, double ylo, double yhi, int *report,
                      int64_t *count);
// Sweep A: bounds of the approximated function constraints; *counted
// receives how many there are. 0, 3 (infeasible) or an error.
int gcfuncbounds(GcTranslate &t, int *counted);
// Sweep B: the piece budget; sets the working model's piece length in use
// and largest piece count. 0, 10003 or the code of a counting run.
int gcpiecebudget(GcTranslate &t);

}  // namespace tvk
