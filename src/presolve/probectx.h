// The probing context of the MIP presolve: a compact copy of the working
// model on which the probes, their propagation and the parallel probing
// tasks run, with its row activities and the objective bound of a box.
//
// Index spaces. Columns 0 .. ncols-1 are the working model's columns, then
// one GUB variable per GUB row up to ncolsall. Rows 0 .. nrows-1 are the kept
// linear rows (densely renumbered), then the GUB rows up to nrowsall: GUB row
// g is row nrows + g with variable ncols + g. Queue items are rows (item r
// the <= side of row r, ~r the >= side of an equality row r), then the SOS
// constraints at nrowsall + s and the quadratic constraints at
// nrowsall + nsos + q; quadratic constraint q keeps its activities at slot
// nrows + q. A literal is a column j (x_j = 1) or ~j (x_j = 0).
//
// Activities hold minimum and maximum activity minus the right-hand side.
// With k >= 1 infinite contributions minact holds -(k + 1) 2^400 and maxact
// +(k + 1) 2^400 and the finite part is not kept. Every inexact addition is
// rounded outward (down for minimum, up for maximum activities).
//
// Linear row entries: non-binary entries first by decreasing activity
// range, then binaries by decreasing |coefficient|; rowbin points at the
// first binary. A GUB row holds its variable y (coefficient -1) first, then
// its literals by ascending signed contribution s_i (c_i for a plain, -c_i
// for a complemented literal): -y + sum c_i x_i = 0, y = gubconst when every
// literal is false and gubconst + s_i when literal i alone is true.
#pragma once

#include <atomic>
#include <cstdint>

#include "runtime/vtime.h"

namespace tvk {

struct Env;
struct Model;
struct PresolveModel;
struct IndexStack;

// 2^400 and its multiples: the encoding unit of infinite contributions.
constexpr double PROBE_INFUNIT = 0x1p400;
// maxrange of a row with an infinite single-entry range.
constexpr double PROBE_INFRANGE = 5 * 0x1p399;

struct ProbeContext {
  Model *model;        // not owned
  PresolveModel *pm;   // not owned
  Env *env;            // not owned
  double workscale;    // multiplier of every charge made through the record
  int nrowsall;        // nrows + GUB rows
  int nrows;           // kept linear rows
  int ncolsall;        // ncols + GUB rows
  int ncols;           // columns of the working model
  int nqc;             // quadratic constraints taken in
  int nsos;            // SOS constraints of the working model (queue items only)

  // Column-wise copy of rows 0 .. nrowsall-1 (ncolsall + 1 starts).
  int *colbeg;
  int *colrow;
  double *colval;
  // Row-wise copy (nrowsall + 1 starts); rowbin: first binary entry.
  int *rowbeg;
  int *rowbin;
  int *rowcol;
  double *rowval;
  // Per GUB-row entry, indexed by entry position - rowbeg[nrows]: 1 for a
  // complemented literal; the GUB variable's slot holds the sense '<' or '='.
  char *gubflag;
  double *gubconst;    // per GUB row: sum of the complemented literals' coefficients
  double *rhs;         // nrowsall; 0 for GUB rows
  double *maxrange;    // nrows + nqc: largest single-entry activity range
  int *qcshared;       // nqc: 1 when no column occurs in two terms
  char *vtype;         // ncolsall: 'B', 'I', 'C' ('C' for GUB variables)
  int *sosbeg;         // ncols + 1: per column its SOS constraints
  int *soslist;
  int *qcbeg;          // ncols + 1: per column its quadratic-constraint terms
  int *qccon;
  int *qcpartner;      // -1 linear term, the column itself for a square
  double *qccoef;

  double intfeastol;
  double worklimit;    // base work budget of the probing
  double workfactor;   // success factor applied to worklimit; starts at 1
  int stopped;         // the budget ended the probing early
  int tasknum;         // 0 sequential, 1 .. n parallel tasks
  int keeporder;       // keep the candidate order
  const double *probeprio;  // ncols: probing priority per column from the driver, null for none (not owned)
  int nbdchg;          // bound changes on working-model columns
  int nbinfix;         // of which on binaries
  int nroweq;          // rows turned into equalities

  double *lb, *ub;     // ncolsall: current global bounds
  double *lb0, *ub0;   // ncolsall: the bounds at build, never changed
  char *rowsense;      // nrowsall: '<' or '='
  double *minact;      // nrows + nqc
  double *maxact;
  int *gubends;        // 2 per GUB row: first and last literal column that can be true

  int nagg;
  int *aggto;          // ncolsall: column j = aggscale x_aggto + aggshift, -1 for none
  double *aggscale;
  double *aggshift;
  int *nchg0;          // ncolsall: per probed binary the columns changed in branch x = 0
  int *nchg1;          // and in branch x = 1

  // Quadratic propagation scratch over the columns (present only when
  // nqc > 0, zero between calls): five work arrays, marks, positions and
  // the touched list of the bound strengthening, and its result list of
  // columns with new lower and upper bounds.
  double *qcwork[5];
  int *qcmark;
  int *qcpos;
  int *qctouched;
  int *qclist;
  double *qcnewlb;
  double *qcnewub;

  int lifton;          // collect lifting data
  int liftcap;
  int nlift;
  int *lifthead;       // nrows: first lifting entry of the row, -1 for none
  int *liftnext;       // next entry of the same row
  int *liftlit;        // the probed literal that is false in the branch
  double *liftval;     // slack amount

  int implcaplimit;    // upper limit for implcap
  int implon;          // collect implications for the clique table
  int nimplgroups;     // probed candidates with a group
  int nimpl;           // stored implications
  int implcap;
  int *implbeg;        // 2 candidates + 1: group k spans implbeg[2k] .. implbeg[2k + 2]
  int *impllit;        // implcap implied conflict literals

  int *postponed;      // nsos + 2 nrowsall + nqc: items set aside by propagation
  int npostponed;
  IndexStack *tightq;  // items over [-nrowsall, nrowsall + nsos + nqc)
  IndexStack *rowq;
  IndexStack *litq;    // literals over [-ncols, ncols), only with implon

  // Bookkeeping of one core run (not part of the copied state).
  double probestart;   // counter work when the core began
  int iscopy;          // a task copy: only its private arrays are owned
};

// The state of one probe: its bounds, change marks and lists, activity
// copies and work counter. Row mark bits: 1 listed as changed, 2 <= side
// redundant, 4 >= side redundant, 8 a <= row whose maximum activity fell more
// than 0.001 below its right-hand side.
struct ProbeState {
  double *lb, *ub;     // ncolsall
  char *colmark;       // ncolsall, 1 when listed
  int *collist;
  int ncolchg;
  char *rowmark;       // nrows + nqc + GUB rows (activity slots, GUB rows after)
  int *rowlist;
  int nrowchg;
  double *minact;      // nrows + nqc
  double *maxact;
  int *gubends;        // 2 per GUB row
  WorkCounter *work;
};

// Sizes of a context to allocate: kept linear rows, GUB rows, entries (all
// rows), entries of the GUB rows, quadratic constraints taken in, their
// per-column terms, SOS memberships.
struct ProbeSizes {
  int nrows;
  int ngub;
  int64_t nentries;
  int64_t ngubentries;
  int nqc;
  int64_t nqcterms;
  int64_t nsosmembers;
};

// A zeroed context with every array sized from sz over the working model
// (ncols, nsos from pm), identity fields set, aggto -1, lifthead -1,
// workfactor 1, workscale and intfeastol from pm. The queues, the lifting
// and implication arrays are left null. 0 or 10001 (*out null).
int newprobecontext(Env *env, Model *model, PresolveModel *pm, const ProbeSizes *sz, ProbeContext **out);
// Frees what the context owns (a task copy only its private arrays) and
// clears the pointer; null is ignored.
void freeprobecontext(Env *env, ProbeContext **ctx);
// A task context: a field-by-field copy of src with private lb, ub,
// rowsense, minact, maxact, gubends, aggto (copied), aggscale, aggshift, the
// quadratic scratch and, with implon, implbeg (implbeglen entries), impllit
// (src->implcap entries) and postponed. Counters are reset; the lifting
// lists and queues are not copied. 0 or 10001.
int copyprobecontext(Env *env, const ProbeContext *src, int tasknum, int implbeglen, ProbeContext **out);

// The column term with signed coefficient a moved its activity-minimising
// (-maximising) bound from oldb to newb; updates the row's slot.
void probeupdminact(const ProbeContext *ctx, const double *lb, const double *ub, int row, double *slot,
                    WorkCounter *work, double a, double oldb, double newb);
void probeupdmaxact(const ProbeContext *ctx, const double *lb, const double *ub, int row, double *slot,
                    WorkCounter *work, double a, double oldb, double newb);
// Implied bounds of the GUB variable of row item (nrows <= item < nrowsall)
// over [lb, ub] and the positions of the first and last literal that can be
// true (-1 none, -2 the all-false case); ends (may be null) is the array of
// every GUB row's two end columns, whose pair for this row is written with
// the two literal columns (or -1/-2).
void probegubbounds(const ProbeContext *ctx, int item, const double *lb, const double *ub, int *ends,
                    double *lower, double *upper, int *first, int *last, WorkCounter *work);

// The lower bound of the working model's objective over the box [lb, ub],
// with obj its linear costs. *usable (may be null) is 1 when a cutoff test
// may use the bound: dual reductions are allowed, a cutoff exists, the
// objective is linear with a nonzero cost and the bound is finite.
double probeobjbound(const PresolveModel *pm, int dualreductions, const double *lb, const double *ub,
                     const double *obj, int *usable);

// ---- Propagation inside a probe ---------------------------------------------
// Each returns 1 when the probe is infeasible, else 0. The caller has stored
// the new bound before probefixprop: direction +1 when the upper bound moved
// from oldb to newb, -1 when the lower bound moved. depth 0 .. 999 follows
// clique-table conflicts, -1 collects them on litq, -2 skips them.
int probefixprop(ProbeContext *ctx, ProbeState *st, int depth, int push, int j, int direction, double oldb,
                 double newb);
// One side of linear row r: +1 the <= side, -1 the >= side of an equality.
int proberowprop(ProbeContext *ctx, ProbeState *st, int r, int collect, int side);
// The literals of GUB row item r against the bounds [ylo, yhi] of its variable.
int probegubprop(ProbeContext *ctx, ProbeState *st, int r, double ylo, double yhi);
// Makes the GUB literal on column j (complemented when comp) true or false.
int probefixgublit(ProbeContext *ctx, ProbeState *st, int j, int comp, int maketrue);
// Activity update of the quadratic constraints containing column j after
// its box moved from [oldlo, oldup] to [newlo, newup].
void probeqcupdate(ProbeContext *ctx, ProbeState *st, int push, int j, double oldlo, double oldup, double newlo,
                   double newup);
// Empties the queues (collect: binary fixings go to litq as literals).
int probepropagate(ProbeContext *ctx, ProbeState *st, int collect);
// Empties the queues and drops the postponed items; work (may be null) is
// charged for the items removed.
void probeclearqueues(ProbeContext *ctx, WorkCounter *work);

// ---- The probing core -------------------------------------------------------
// Probes the candidates (c < ncolsall: column c; else linear row
// c - ncolsall) on the context; the list is reordered in place by score and
// implication group k belongs to cands[k]. 0, 10001, or a code of the
// progress and stop checks. Both branches of a binary infeasible: the
// context holds lb = 1, ub = 0 for it and the core ends with 0.
int gubprobecore(PresolveModel *pm, ProbeContext *ctx, int *cands, int count, WorkCounter *work);

// One task of a parallel probing run.
struct ProbeTask {
  PresolveModel *pm;     // shared, read only during the run
  ProbeContext *context; // task 0 the main context, else its own copy
  int *cands;            // the task's slice of the shared list
  int ncands;
  WorkCounter counter;   // private copy of the presolve counter taken at set-up
  WorkCounter *work;     // the counter the task charges
  std::atomic<int> done; // 1 once the task has finished (release store)
  int result;            // the core's code; 10001 when starting failed
};

// Runs the core on the task's slice, stores its code, then sets done. 1.
int gubprobetask(void *task);

}  // namespace tvk
