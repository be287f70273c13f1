// Queueing changes of the objectives of a multi-objective model: the
// pending multi-objective record (solve/multiobj.h) is made on the first
// such change and lives in the model's pending-change record until the
// next update. The ObjN setters (chgobjn and its kin, declared in
// solve/multiobj.h) are defined with these routines.
#pragma once

namespace tvk {

struct Env;
struct Model;
struct PendingMultiObj;

// Makes the pending multi-objective record exist with at least count
// objective slots (-1: the number of objectives the model holds), its
// rows covering every variable the model has or has queued. 0 or 10001
// (or what opening the pending-change record gave).
int openmultiobjpending(Model *model, int count);
// Frees the record with its arrays; the pointer becomes null.
void freemultiobjpending(Env *env, PendingMultiObj **p);

// Queues the number of objectives. A negative number, or one above
// 2000000000, is ignored with a log line and 0. Shrinking forgets the
// queued changes of the objectives cut off. 0 or 10001; a failure drops
// every queued change of the model.
int setnumobj(Model *model, int number);

// When ObjNumber lies below the queued number of objectives, replaces the
// queued coefficients of that objective by zeros at every position where
// the objective holds a coefficient now (every column for a model on a
// server), so that the coefficients queued next replace the whole row.
// 0 or 10001; a failure drops every queued change of the model.
int clearobjncoefs(Model *model);

}  // namespace tvk
