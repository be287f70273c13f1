// Mixing cuts of the MIR aggregation (cut type 30): the aggregated '<' rows
// of one aggregation sequence are kept in a MixingSet; genmixingcuts turns
// them into '>=' rows over the distances of the columns from their nearer
// bounds, keeps those whose right-hand side increases, and mixes them into
// one mixed-integer rounding inequality per kept row from the second on.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;
struct MirAggWork;

// Cut type of the family in the cut statistics ("Mixing").
constexpr int MIXING_CUT_TYPE = 30;

// Rows held with their entries; the first set of a pair also owns the
// per-column state over the extended space of the aggregation (columns,
// model-row slacks and, when asked, the cut-row slacks) and the second set
// of the pair, which genmixingcuts uses for its transformed rows.
struct MixingSet {
  int32_t nrows, rowcap;
  int64_t entcap;
  int64_t *beg;  // rowcap + 1
  int32_t *cnt, *rank;
  double *rhs;
  int32_t *ind;
  double *val;
  // First set of a pair only (null in the work set).
  int32_t ncolspace;
  int32_t *cols;      // classified columns in order
  int32_t nclassified, lastclassified;
  int32_t *mark;      // 1 while classified
  int8_t *kind;       // 1 ordinary, 2 continuous replaced through its VUB
  int8_t *side;       // < 0 from the lower bound, > 0 from the upper bound
  int8_t *isint;      // integer column (kind 1)
  int8_t *seen;       // recorded by the mixing pass
  double *dist, *phi, *psi, *rho;
  double *acc;        // dense row of the transformation (0 when empty)
  MixingSet *work;
};

// A pair of sets: rowcap rows and entcap entries each, the column state
// over the columns and model-row slacks of mip (plus its relaxation cut
// rows when withcuts). 0 or 10001 (*out null).
int newmixsets(Env *env, MipWork *mip, MixingSet **out, int rowcap, int64_t entcap, int withcuts);
// Empties the set (rows 0, columns classified 0).
void resetmixset(MixingSet *set);
// Frees the set and the second set of its pair; *set becomes null.
void freemixset(Env *env, MixingSet **set);

// Appends the row sum dense[ind[t]] x <= rhs (count entries) with its
// rank. A row that would take the entries beyond 2e9 is not stored
// (*stored 0, result 0); stored may be null. 0 or 10001.
int addmixrow(Env *env, MixingSet *set, int count, int rank, const int32_t *ind, const double *dense, int *stored,
              WorkCounter *counter, double rhs);

// The mixing cuts of the rows in set over the point x (extended space of
// agg), queued through submitaggcut; rowrhs the right-hand sides of the
// rows of agg, types and vub its column types and variable-upper-bound
// partners. *ncuts is the number queued. 0, 10001 or the status of the
// finishing step.
int genmixingcuts(NodeHandle *node, WorkerContext *worker, const double *x, const double *rowrhs,
                  const MirAggWork *agg, const char *types, const int32_t *vub, MixingSet *set, int *ncuts,
                  WorkCounter *counter);

}  // namespace tvk
