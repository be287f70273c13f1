// The record of conflict analysis of propagation: the history of the
// reasons of bound changes (one entry per change, chained per bound slot:
// column for an upper bound, n + column for a lower bound), the start of a
// conflict, and the aggregation row sum d_j x_j <= rhs into which the
// reasons of an infeasible propagation are resolved to form a conflict
// row. One record per worker.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct WorkCounter;
struct IndexHeap;
struct PropCtx;
struct NodeHandle;
struct WorkerContext;

struct ConflictRec {
  MipWork *mip;
  int32_t n;
  int32_t *heads;   // per slot (2n) its newest entry, -1 none
  int32_t count, cap;
  int32_t *slot;    // per entry
  int32_t *reason;  // per entry: 2 reason + 1 when the multiplier is negative
  double *old;      // per entry: the bound it replaced
  int32_t *prev;    // per entry: the slot's previous entry
  int32_t start;    // reason of the conflict, -1 none
  int32_t startmult;
  // Aggregation row: dense coefficients (0 absent, 1e-100 listed but
  // cancelled), the listed columns, the count of nonzeros (beyond 1e-10),
  // rhs, the highest reason type added and the minimum activity over the
  // working bounds (-1e100 when infinite).
  double *coef;
  int32_t *listed;
  int32_t nlisted;
  int32_t nnz;
  double rhs;
  int32_t hightype;
  double act;
  // The slots whose bound enters the activity and that have history,
  // keyed by their newest entry.
  IndexHeap *heap;
  double *slb, *sub;     // snapshot bounds of the walk
  int32_t *scol;         // scratch over n
  double *sval;
  // Rollback of one resolution step: saved coefficient per column (0 not
  // saved), the saved columns, and the saved scalars (nnz -1, rhs and
  // activity 1e101 when none; savedtype >= 0 switches saving on).
  double *saved;
  int32_t *savedlist;
  int32_t nsaved;
  int32_t savednnz;
  double savedrhs;
  int32_t savedtype;
  double savedact;
  // 1 when the last analysis kept at least one resolution: the
  // aggregation then holds its conflict row.
  int32_t resolved;
};

int newconflictrec(Env *env, ConflictRec **rec, MipWork *mip);
void freeconflictrec(Env *env, ConflictRec **rec);
void resetconflicthist(ConflictRec *rec, WorkCounter *counter);
// The newest entry of a column's bound (sense '<' upper, '>' lower), -1 none.
int conflicthistentry(const ConflictRec *rec, int col, char sense);

// ---- Aggregation ------------------------------------------------------------------

// Empties the aggregation row and the candidate heap.
void aggrclear(ConflictRec *rec, WorkCounter *counter);
// Adds delta to the coefficient of col, keeping the list, the nonzero
// count, the activity over lb, ub, the candidate heap and the rollback.
void aggraddcoef(ConflictRec *rec, const double *lb, const double *ub, int col, double delta);
// Adds mult times the at-most form of a reason (a reason index of
// node/prop.h) to the aggregation, reading rows through the context.
int aggraddreason(ConflictRec *rec, const PropCtx *c, const double *lb, const double *ub, int reason,
                  WorkCounter *counter, double mult);
// Divides the row by divisor, rounds it (mixed-integer rounding over the
// global bounds of mip) and adds it to the aggregation when the rounded
// row is at least as violated, relative to its norm, at the snapshot
// bounds as the unrounded one; with tracked >= 0 the added row is scaled
// so that the tracked column's coefficient has magnitude target. lb, ub
// are the bounds of the aggregation's activity. *added 1 when it was
// added. 0 or an error of row strengthening.
int aggrroundrow(ConflictRec *rec, MipWork *mip, const double *lb, const double *ub, int len, const int32_t *cols,
                 const double *vals, int type, double rhs, double divisor, double target, int tracked, int *added,
                 WorkCounter *counter);
// The type of a reason: 0 model rows, implications and cliques, 1 derived
// bound rows, the stored type for conflict rows.
int reasontype(const PropCtx *c, int reason);

}  // namespace tvk
