// What probing on binaries makes of a probe on a fractional binary x whose
// two sides are both feasible, besides bounds and implications: pool cuts
// lifted in the coefficient of x by the slack each side leaves in them,
// and probing cuts, the model rows the probe touched projected with the
// bounds of both sides.
#pragma once

#include <cstdint>

namespace tvk {

struct DomainStore;
struct Env;
struct MipWork;
struct NodeHandle;
struct WorkCounter;

// The working copy of the pool's '<' cuts that one probing call may lift.
struct LiftRowSet {
  int32_t level;      // 1: cuts holding a candidate, indexed by column; 2: every cut, 5 spare slots each
  int32_t n;          // copied cuts
  int32_t poolcount;  // cuts of the pool's list at copy time
  int32_t *src;       // per copy: its pool index, + poolcount once lifted
  int64_t *beg, *end; // per copy: its entries
  double *rhs;
  int32_t *ind;
  double *val;
  int64_t nnz;        // entry slots
  int32_t *colstart;  // level 1: per column + 1, the slice of collist
  int32_t *collist;   // level 1: copies holding each candidate column
  int32_t lifts;
  int32_t noroom;     // level 2: lifts refused for want of a spare slot
};

// The lifting copy of the record's pool at the given level (1 or 2);
// cand marks the candidate columns (level 1). *out stays null when there
// is nothing to lift. 0 or 10001.
int buildliftrowset(Env *env, MipWork *mip, int level, const char *cand, LiftRowSet **out);
void freeliftrowset(Env *env, LiftRowSet **set);
// Lifts the copies in the coefficient of x with the down (x = 0) and up
// (x = 1) stores of a probe whose two sides are feasible; xs is the
// relaxation value of x.
void liftwithprobe(LiftRowSet *set, int x, double xs, const DomainStore *down, const DomainStore *up,
                   WorkCounter *counter);
// Queues the lifted copies that the point violates with an efficacy above
// about 0.003 as separator cuts of the node, with the type and rank of
// their pool cut. 0 or the status of addsepcut.
int addliftedcuts(LiftRowSet *set, MipWork *mip, NodeHandle *node, const double *xs, WorkCounter *counter);
// Probing cuts of a probe on x: every model row that two changed columns
// of the stores reach, one of them not binary, is projected with the
// bounds of both sides, and the cuts violated at xs are queued (type 1).
// 0, 10001 or the status of addsepcut.
int addprobingcuts(NodeHandle *node, MipWork *mip, int x, const double *xs, const DomainStore *down,
                   const DomainStore *up, WorkCounter *counter);
// Whether probing cuts are made at the node (TORV_PAR_PROBECUTS, the
// node's probing flag, a column that is not binary).
bool probingcutson(NodeHandle *node, MipWork *mip);

}  // namespace tvk
