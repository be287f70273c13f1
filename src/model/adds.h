// Adding variables, linear and range constraints and quadratic objective
// terms: the common routines behind the exported add calls, which internal
// model builders call as well, and the pieces the add calls share.
//
// Every add call validates its arguments, queues the new elements in the
// model's pending-change record and leaves the problem data alone until the
// model update. A failed add drops every change queued since the last
// update, not only its own.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct PendingConstrs;

// The common routine of every constraint add. Constraint i takes the
// entries beg[i] .. beg[i+1]-1 (the last one up to numnz-1); numnz <= 0
// means no entries (beg, ind and val are then not read). Without senses
// every row is '<'; without lower every row is ordinary; without rhs every
// right-hand side (or upper value) is 0. Default names "R%d". 0 or an error
// code with the error text recorded.
int addconstrsinternal(Model *model, int numconstrs, int64_t numnz, const int64_t *beg, const int *ind,
                       const double *val, const char *senses, const double *lower, const double *rhs,
                       const char *const *names);

// One constraint: addconstrsinternal with a single begin 0 and the name
// array holding name; sense null for the range form (no sense), lower null
// for an ordinary row; rhs is the right-hand side or the upper value.
int addconstrsingle(Model *model, int numnz, const int *ind, const double *val, const char *sense, double rhs,
                    const double *lower, const char *name);

// Appends count constraints to the queue: entries of magnitude below
// TORV_PAR_ZERO (numsmall of them) left out with a one-time warning,
// senses normalised, right-hand sides clipped to +-1e100, range rows
// resolved from lower. The names of the new rows are left null. 0, 10001
// or 10003 (a bad sense letter, its message recorded on the model).
int queueconstrs(Env *env, Model *model, PendingConstrs *queue, int count, int64_t numnz, int64_t numsmall,
                 const int64_t *beg, const int *ind, const double *val, const char *senses, const double *rhs,
                 const double *lower);

// The body of TVKXaddvars: numvars variables with the column entries
// vind/vval[vbeg[j] .. vbeg[j+1]-1], default names "C%d". 0 or an error
// code with the error text recorded.
int addvarsinternal(Model *model, int numvars, int64_t numnz, const int64_t *vbeg, const int *vind,
                    const double *vval, const double *obj, const double *lb, const double *ub, const char *vtype,
                    const char *const *varnames);

// Pieces the add calls share.

// The handle check every add begins with: the model's environment must be
// started and the model not being optimised (from a callback neither). On
// success the model's error text is cleared. On failure summary is
// recorded and the queued changes are dropped when the model's
// environment can take it; a model being optimised keeps its queue, which
// the running optimisation may be reading.
int checkaddcall(Model *model, const char *summary);

// Ends a failed add on a model that passed checkaddcall: records summary
// unless this call already recorded a more specific text ("Out of memory"
// replaces either for 10001), frees the mark array the call used (marks
// may be null) and drops every queued change. Returns rc.
int failaddcall(Model *model, int rc, const char *summary, int32_t **marks);

// Makes the record's mark array (all zero) at cap entries when missing.
int makemarks(Env *env, int32_t **marks, int cap);

// Checks the segments of count begins over numnz entries, from the last to
// the first: every index in [0, limit) (10006) and none twice in one
// segment (10018, found through marks, which are zero again after each
// segment that passes). Adds the entries of magnitude below zero to
// *numsmall. The begins must have passed checkbegins.
int scansegments(int count, int64_t numnz, const int64_t *beg, const int *ind, const double *val, int limit,
                 int32_t *marks, double zero, int64_t *numsmall);

// Copies the names of count new elements into one block of the model's
// name store and points slots[j] at them; a null or empty name (or every
// name when names is null) becomes prefix followed by first + j. A name
// of more than 255 characters: 10003. 0, 10001 or 10003.
int queuenames(Model *model, char **slots, int count, const char *const *names, char prefix, int64_t first);

// A 64-bit copy of count begins (null when count <= 0 or beg is null, or
// when memory runs out: *rc says which).
int64_t *widenbegins(Env *env, int count, const int *beg, int *rc);

}  // namespace tvk
