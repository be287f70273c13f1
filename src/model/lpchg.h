// Routines the change calls share to make, grow and fill the sub-records of
// a model's pending-change record, to queue bound changes, and to grow the
// record's per-element arrays for queued variables and constraints.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct PendingBilinear;
struct PendingBounds;
struct PendingChanges;
struct PendingConstrs;
struct PendingQConstrs;
struct PendingSos;
struct PendingTriplets;
struct PendingVars;

// Largest capacity of the record's per-element arrays.
constexpr int32_t MAX_PENDING_CAP = 2000000000;

// 10017 while the model is being optimised, else 0.
int checkmodelbusy(Model *model);

// Constructors: zero counts, arrays at the given rooms (none for a room of
// 0; a begin array always exists with begin[0] = 0). Null when memory runs
// out; nothing stays allocated then.
PendingConstrs *newpendingconstrs(Env *env, int constrroom, int64_t entryroom);
PendingVars *newpendingvars(Env *env, int varroom, int64_t entryroom);
PendingTriplets *newpendingtriplets(Env *env, int64_t room);
// The name array is zero-filled.
PendingQConstrs *newpendingqconstrs(Env *env, int constrroom, int linroom, int quadroom);
PendingBilinear *newpendingbilinear(Env *env, int constrroom, int entryroom);
PendingSos *newpendingsos(Env *env, int setroom, int memberroom);
// New lower bounds all -1e101 and new upper bounds all 1e101 (unchanged)
// for numvars variables; index lists with the given room.
PendingBounds *newpendingbounds(Env *env, int numvars, int indexroom);

// Growth: arrays reach the given rooms when those are larger, contents
// kept, never shrunk; 0 or 10001 (the record stays usable at its old room).
int growpendingconstrs(Env *env, PendingConstrs *queue, int constrroom, int64_t entryroom);
int growpendingvars(Env *env, PendingVars *queue, int varroom, int64_t entryroom);
int growpendingbounds(Env *env, PendingBounds *queue, int indexroom);

// Appends count variables with numnz entries (numsmall of them below
// TORV_PAR_ZERO in magnitude, dropped with a one-time warning) to the
// queue. Any of beg, ind, val, obj, lb, ub and types may be null when
// absent; without types every variable gets deftype. 0 or 10001.
int queuevars(Env *env, PendingVars *queue, int count, int64_t numnz, int64_t numsmall, const int64_t *beg,
              const int *ind, const double *val, const double *obj, const double *lb, const double *ub,
              const char *types, char deftype);

// Queues bound changes of count variables: sense '>' or 0 a lower bound,
// '<' or 1 an upper bound, anything else (or no senses) both. Values at or
// beyond 1e20 become TORV_PAR_INFBOUND. An index outside the record's
// variable count gives 10006 before anything is queued. 0 or an error
// code; on failure every queued change is dropped.
int chgbounds(Model *model, int count, const int *ind, const double *values, const char *senses);

// Set the record's variable (constraint) count; past the capacity every
// existing per-variable (per-constraint) array grows to
// max(count, capacity x 1.2 + 10), at most MAX_PENDING_CAP. 0 or 10001.
int extendpendingvars(Env *env, PendingChanges *pc, int numvars);
int extendpendingconstrs(Env *env, PendingChanges *pc, int numconstrs);

}  // namespace tvk
