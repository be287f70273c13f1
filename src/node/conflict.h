// The record of conflict analysis of propagation: the history of the
// reasons of bound changes (one entry per change, chained per bound slot:
// column for an upper bound, n + column for a lower bound) and the start
// of a conflict. The aggregation of reasons into a conflict row is not
// built yet.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct WorkCounter;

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
};

int newconflictrec(Env *env, ConflictRec **rec, MipWork *mip);
void freeconflictrec(Env *env, ConflictRec **rec);
void resetconflicthist(ConflictRec *rec, WorkCounter *counter);
// The newest entry of a column's bound (sense '<' upper, '>' lower), -1 none.
int conflicthistentry(const ConflictRec *rec, int col, char sense);

}  // namespace tvk
