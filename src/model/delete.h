// Deleting variables, constraints, SOS, quadratic and general constraints
// and the quadratic objective, and changing matrix coefficients. The calls
// only mark or queue in the model's pending-change record; the model update
// removes, renumbers and writes.
#pragma once

namespace tvk {

struct Env;
struct Model;
struct PendingChanges;

// Ends a change call that failed after the handle check: records text
// unless this call recorded a message already, then the standard text of
// the code (10001 always reads "Out of memory"), and drops every change
// queued since the last update. A handle that cannot be used is left
// alone. Returns rc.
int failchange(Model *model, int rc, const char *text);

// The handle check of the change calls: the strict model check, then
// 10017 while the model is being optimised. A usable handle gets its error
// text cleared first, so that a failure records this call's messages.
int checkchangecall(Model *model);

// Makes the record's variable marks (zeroed, at its variable capacity)
// when absent; 0 or 10001. Calls that mark variables free the array when
// they fail, so that it is all zero between calls.
int ensurevarmarks(Env *env, PendingChanges *pc);

// Marks SOS for deletion: count -1 marks every SOS, else each index must
// lie in [0, NumSOS) (10006; earlier ones stay marked). 0, 10001 or 10006;
// the caller discards on failure.
int delsosinternal(Model *model, int count, const int *ind);

// Marks general constraints for deletion (count -1: all) in the
// general-constraint change record; 0, 10001 or 10006. Provided by the
// general-constraint store.
int delgenconstrsinternal(Model *model, int count, const int *list);

}  // namespace tvk
