// The work record of one model update, shared by the driver (update.cpp)
// and its value and append steps (updatevalues.cpp, append.cpp): what the
// queue holds, the basis decision with its source, and every buffer the
// steps need. The buffers are made before anything in the model changes,
// so that running out of memory leaves the model as it was.
#pragma once

#include <cstdint>

#include "model/sos.h"
#include "model/updatesteps.h"

namespace tvk {

struct AttrIndex;
struct Env;
struct Model;
struct ProblemData;
struct PendingChanges;
struct WarmStart;

// Counts of what the queue holds, taken once before anything is applied.
struct UpdateCounts {
  // Per-constraint flag bits.
  int cdel, csense, crhs, cname, clazy, ctag, ciis, cexcl, cincl;
  // Per-variable flag bits.
  int vdel, vtype, vobj, vbranch, vname, vpart, vpwl, vhintval, vhintpri, vtag, vpool, viislb, viisub;
  // Quadratic constraints: additions and change flags.
  int qcadd, qcdel, qcsense, qcrhs, qcname, qctag, qciis;
  // Additions, coefficient and quadratic-term changes, bounds.
  int addvars, addconstrs, ranged;
  int64_t addvarnz, addconstrnz;
  int64_t coefs, qterms;
  int nlb, nub;
  // Other sub-records.
  int sos, bilinear, cones, gcstruct, gcattr, nl, pwl, multiobj, scen, starts;
  // Model-level changes that take effect.
  int sensechg, objconchg, dropq;
  int vtypenonc;  // a queued type other than 'C'
  int addnonc;    // a queued variable of a type other than 'C'
  int mode1adds;  // additions appended first (update mode 1)
};

// A basis the update reads: the LP working record's statuses (raw codes,
// columns in stored orientation) or a warm-start basis (basis codes).
struct BasisSource {
  int kind;  // 0 none, 1 LP working record, 2 warm-start basis
  const int32_t *vars;
  const int32_t *rows;
  int n, m;  // its counts
};

struct UpdateWork {
  UpdateCounts c;
  int n0, m0;            // counts when the update began
  int nfinal, mfinal;    // counts after every addition (before deletions)
  int64_t nzfinal;       // room the matrix needs after every addition
  int isqp, ismip;
  int decision;          // 0 discard every basis, 1 carry over, 2 keep the LP record
  int keepscaled;        // decision 2 without other changes
  int boundsdone;        // the bound-only update wrote the bounds
  int touchmark;         // set the basis-touched mark after the carry-over
  BasisSource src;

  // Appending rows: per-column counts, and the name block of range variables.
  int64_t *colcount;
  int64_t colcountlen;
  char *rangenames;
  uint64_t rangenamebytes;
  // A warm-start record for the update to install, and the basis of the
  // additions of update mode 1.
  WarmStart *spare;
  int32_t *addbasis;
  // Basis carry-over: new arrays, and room to read the record's dual norms.
  int32_t *cobasis;
  double *conorms;
  double *costart;
  double *normbuf;
  double *startbuf;
  int64_t colen;
  // Bound-only update: a row-activity vector.
  double *rowact;
  // Sense changes: rows whose stored sign flips.
  char *flipmarks;
  // Coefficient changes: order of the changes, row positions, a new matrix.
  int64_t *corder;
  int64_t ckept;
  int64_t *rowpos;
  int32_t *newind;
  double *newval;
  int64_t newcap;
  // Quadratic objective terms: the sorted queue, the accumulator and the
  // merged result.
  int32_t *qbegin;  // two bucket arrays of numvars + 1
  int32_t *qperm;   // queued terms then stored entries, in row order
  double *qacc;
  int32_t *qfirst;
  int32_t *qrowout;
  int32_t *qcolout;
  double *qvalout;
  int64_t qcap;
  // MIP starts: the new pointer array with the new vectors.
  double **starts;
  int nstarts;
  // Attribute indexes for the refreshes after rows change, made before
  // anything changes; used from the last one down.
  AttrIndex *spareindex[2];
  int nspare;
  // The structural steps: buffers of the SOS weight check and the index
  // maps of the deletions (their own arrays grow in the reservation).
  SosRoom sosroom;
  DeleteRoom rowroom, colroom;
  // Per-element arrays the invalidation takes from the model: freed when
  // the update succeeds, put back when it fails.
  struct Taken {
    void **slot;
    void *block;
  } taken[11];
  int ntaken;
  // Arrays absent before the update that its reservation may make (values
  // and names that read like their absence): dropped again when the update
  // fails before its structural steps.
  void **made[5];
  int nmade;
  int structbegun;
};

// Steps of the driver (update.cpp): counting the queue, the warm-start
// check every update makes, every reservation, the basis decision, the
// discarding of start vectors and the basis handling.
void countqueue(Model *model, UpdateWork *w);
void freeupdatework(Env *env, UpdateWork *w);
void revalidatewarmstart(Model *model);
int reserveupdate(Model *model, UpdateWork *w);
void decidebasis(Model *model, UpdateWork *w);
void discardstartvectors(Model *model, const UpdateCounts &c);
void handlebasis(Model *model, UpdateWork *w);

// Reservations (append.cpp, updatevalues.cpp); 0 or 10001.
int reserveadditions(Model *model, UpdateWork *w);
int reservevalues(Model *model, UpdateWork *w);
int reservebasis(Model *model, UpdateWork *w);

// Steps with their buffers (append.cpp).
int additionswith(Model *model, UpdateWork *w);
void appendvarswith(Model *model);
// setbasis: range variables get their statuses in a carried or checked
// basis (the update builds those itself).
void appendconstrswith(Model *model, UpdateWork *w, bool setbasis);

// In-place steps (updatevalues.cpp), in the order the driver runs them.
void applyrhs(Model *model);
void applysenses(Model *model, UpdateWork *w);
void applymodelsense(Model *model);
int applyobj(Model *model);
int applyobjcon(Model *model);
void applydropq(Model *model);
void applytypes(Model *model);
void applybounds(Model *model);
void applycoefs(Model *model, UpdateWork *w);
void applyqterms(Model *model, UpdateWork *w);
void applyattrarrays(Model *model, UpdateWork *w, int part);
void applymipstarts(Model *model, UpdateWork *w);
void boundonlyupdate(Model *model, UpdateWork *w);
int carryoverbasis(Model *model, UpdateWork *w);

// Helpers the steps share.
// Room of the per-variable (per-constraint, per-quadratic-constraint)
// arrays: the recorded capacity, at least the count (a record filled field
// by field may leave its capacities at 0).
int varcapacity(const ProblemData *pd);
int constrcapacity(const ProblemData *pd);
int qconstrcapacity(const ProblemData *pd);
bool flippedcolumn(const ProblemData *pd, int j);
// A user objective coefficient of column j in storage form: times the
// objective sense, negated for a flipped column, scaled with the column.
double storedobjcoef(const ProblemData *pd, int j, double user);
// Stores a user objective constant, in the LP working record as well.
void setobjconstant(Model *model, double user);
// Basis code of a queued or appended variable from its bounds.
int32_t newvarstatus(double lb, double ub, double inf);
// The row's stored sign: -1 for '>' rows.
inline double rowsign(char sense) { return sense == '>' ? -1.0 : 1.0; }

}  // namespace tvk
