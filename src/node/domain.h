// The domain store: one set of bounds over the columns and the slacks of
// the model rows of a MIP working record, with the outward-rounded minimal
// and maximal activity of every row, a trail of the changes since the last
// commit, and a queue of row sides waiting to be propagated.
//
// Positions: 0..n-1 are the columns, n..n+r-1 the slacks (rhs - activity)
// of the r rows: the m model rows, then, in a store made with cuts, one row
// per cut of the relaxation list's column copy. Queue entries: k asks for the at-most side of row k, ~k
// for its at-least side. Activities hold the finite part minus the rhs;
// the infinity counts the contributions from infinite bounds.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct MipRows;
struct IndexStack;
struct WorkCounter;

struct DomainStore {
  MipWork *mip;
  double budget;       // work of one propagation run (1e100: none)
  int32_t dive;        // 1: changes stay in the trail until commit or undo
  int32_t mode;        // 0 activities only, 1 slacks tightened, 2 full, 3 long runs too
  int32_t withcuts;
  double reltol;       // changes below this share of the width queue nothing
  int32_t submiplevel;
  int32_t keepgoing;
  double intfeastol;
  double feastol;
  int32_t cutstamp;
  int32_t n, m, r, q, p, g, s;
  Model *model;
  const char *types;
  const double *obj;   // null when objective propagation is off
  const char *rowsense;
  const double *rhs;
  MipRows *rows;
  int32_t ownsrows;
  int32_t capentry, capcons, caprows;
  double *lb, *ub;
  double *minact, *maxact;
  int32_t *mininf, *maxinf;
  double *maxrange;
  int32_t *watchmin, *watchmax;
  double *savedlb, *savedub;
  // The reduced-cost row rcconst + sum rcvec[e] x[e] over columns and row
  // slacks, a lower bound on the objective (rcconst -1e100: none). Only the
  // columns and model-row slacks are summed: the saved vector is known to
  // cover no more, and a cut's term (a nonnegative dual on a nonnegative
  // slack) can only raise the sum.
  double rcconst;
  const double *rcvec;
  double objconst;
  double cutoff, objfloor;
  double rcmin, objmin, objmax;
  int32_t rcmininf, objmininf, objmaxinf;
  int32_t infeasible, nfixed, stopped;
  int32_t nchglb, nchgub;
  int32_t *chglb, *chgub, *poslb, *posub;
  // The activity fields of the rows changed since the last commit as they
  // were at that commit, so that an undo restores them exactly.
  int32_t nchgrow;
  int32_t *chgrow, *rowpos;
  double *savedminact, *savedmaxact;
  int32_t *savedmininf, *savedmaxinf;
  double savedobjmin, savedobjmax, savedrcmin;
  int32_t savedobjmininf, savedobjmaxinf, savedrcmininf;
  IndexStack *queue;
  IndexStack *touched;
  // Reduced-cost fixing: the binary columns of the reduced-cost row by
  // decreasing |rcvec| (a view of the record's order, like rcvec).
  const int32_t *rcorder;
  int32_t rccount;
  // Per column the SOS constraints that hold it (sosstart over n + 1,
  // owned; null when s is 0). Queue entry N + g + j asks for SOS j, with N
  // the constraint count r + q + p.
  int32_t *sosstart, *soslist;
};

// ---- Store operations ------------------------------------------------------

// A store over the record's model loaded from lb, ub (n + m entries); null
// when memory runs out.
DomainStore *createdomain(Env *env, MipWork *mip, Model *model, const double *lb, const double *ub, int dive,
                          int mode, int withcuts, double budget, int altsense, int withtouched,
                          WorkCounter *counter);
// A store loaded from the record's global bounds, the global store of its
// bound set as source store.
DomainStore *createdomainglobal(Env *env, MipWork *mip, int dive, int mode, int withcuts, int altsense,
                                int withtouched, double budget, WorkCounter *counter);
int domainload(Env *env, DomainStore *d, DomainStore *src, const double *lb, const double *ub,
               WorkCounter *counter);
int domainrebuild(Env *env, DomainStore *d, DomainStore *src, WorkCounter *counter);
int domainsync(Env *env, DomainStore *d, WorkCounter *counter);
int domainchgbound(DomainStore *d, int entry, char sense, WorkCounter *counter, double value);
int domainpropagate(DomainStore *d, WorkCounter *counter);
int domainchgboundprop(DomainStore *d, int entry, char sense, WorkCounter *counter, double value);
void domaincommit(DomainStore *d);
void domainundo(DomainStore *d, WorkCounter *counter);
void domaincopy(DomainStore *dst, const DomainStore *src, WorkCounter *counter);
// Brings two children of the same shape back to the state of a parent
// made with a touched stack: the rows the parent touched, the rows and
// positions each child changed, and the parent's uncommitted changes.
void domaincopytochildren(DomainStore *parent, DomainStore *const children[2], WorkCounter *counter);
void freedomainstore(Env *env, DomainStore **d);

inline const double *getdomainlb(const DomainStore *d) { return d->lb; }
inline const double *getdomainub(const DomainStore *d) { return d->ub; }
inline int getdomainchgcount(const DomainStore *d) { return d->nfixed; }
inline int isdomaininfeas(const DomainStore *d) { return d->infeasible; }
inline int isdomainstopped(const DomainStore *d) { return d->stopped; }
inline void cleardomainstop(DomainStore *d) { d->stopped = 0; }
inline void setdomaintol(DomainStore *d, double v) { d->reltol = v; }
inline void setdomainbudget(DomainStore *d, double v) { d->budget = v; }
double domainobjbound(const DomainStore *d);
double domainobjmax(const DomainStore *d);

// The least value of factor times the model's objective over the box lb,
// ub (-1e100 when a needed bound is infinite). With types, semi-continuous
// and semi-integer columns may also sit at 0.
double minobjoverbox(Model *model, const double *lb, const double *ub, const char *types, double factor);

// ---- Activities and single bound changes -------------------------------------

// Minimal (and maximal) activity of constant + sum c[j] x[j] over count
// entries, outward rounded; infinite contributions counted apart.
void linactivitybounds(const double *c, const double *lb, const double *ub, int count, double *min, int *mininf,
                       double *max, int *maxinf, double constant);
// Rounding of one sum downward and upward by one unit of 2^-52.
double rounddown(double v);
double roundup(double v);
// Activities of row k from the current bounds, its watch positions reset
// and its slack bounds derived.
void domaincomputerow(DomainStore *d, int k, WorkCounter *counter);
// The same for cut row k (m <= k < r) from its cut record.
void domaincomputecut(DomainStore *d, int k, WorkCounter *counter);

// The bound changes: 1 when the change proves infeasibility, else 0.
int domainraiselb(DomainStore *d, int e, int mode, int depth, WorkCounter *counter, double x);
int domainlowerub(DomainStore *d, int e, int mode, int depth, WorkCounter *counter, double x);
int domainsetbound(DomainStore *d, int e, char sense, int mode, int depth, WorkCounter *counter, double x);
int domainupdateact(DomainStore *d, int e, char sense, int mode, WorkCounter *counter, double oldv, double newv);
int domainpropcliques(DomainStore *d, int j, int side, int mode, int depth, WorkCounter *counter);
int domainpropimpl(DomainStore *d, int j, int side, int mode, int depth, WorkCounter *counter);

// ---- Propagation run -----------------------------------------------------------

void domainfillqueue(DomainStore *d, const DomainStore *src);
void domainrunqueue(DomainStore *d, WorkCounter *counter);
int domainproprow(DomainStore *d, int k, int sigma, WorkCounter *counter);
int domainpropcut(DomainStore *d, int k, int sigma, WorkCounter *counter);
int domainpropsingleinf(DomainStore *d, int k, int count, const int32_t *cols, const double *vals,
                        WorkCounter *counter, int sigma);

// ---- Nonlinear, SOS and objective propagation ------------------------------

// The queue entry of SOS constraint j, and the first SOS entry.
inline int domainsosentry(const DomainStore *d, int j) { return d->r + d->q + d->p + d->g + j; }
// One side sigma of quadratic or single-product constraint k (r <= k <
// r + q + p): 1 when it cannot hold.
int domainpropquad(DomainStore *d, int k, int sigma, WorkCounter *counter);
// Function constraint i (queue entry N + i): 1 when it cannot hold.
int domainpropfunc(DomainStore *d, int i, WorkCounter *counter);
// SOS constraint j (queue entry N + g + j): members outside the window
// around the surely nonzero ones are fixed to 0; 1 when infeasible.
int domainpropsos(DomainStore *d, int j, WorkCounter *counter);
// Reduced-cost fixing of the binaries in the reduced-cost row; sets
// infeasible when a fixing fails.
void domainrcfix(DomainStore *d, WorkCounter *counter);
// Tightening from objective <= cutoff, then a run; returns infeasible.
int domaincutoffprop(DomainStore *d, WorkCounter *counter);
// Tightening from objective >= best bound, then a run; returns infeasible.
int domainobjlbprop(DomainStore *d, WorkCounter *counter);

}  // namespace tvk
