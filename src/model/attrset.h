// Setters of the settable model, variable and linear-constraint attributes.
// They leave the problem data alone and queue the new values in the model's
// pending-change record, where the model update finds them.
//
// Array setters take (model, first, count, list or null, values): with a
// list, element list[k] receives values[k]; without one element first + k
// does. A count below zero selects every element of the model as of the
// last update, from index 0. Indices must lie below the record's element
// counts (10006 otherwise). Every failure of an array setter drops all
// changes queued since the last update.
#pragma once

namespace tvk {

struct Model;

// Model setters; their failures keep what is queued.
// More than 255 characters: 10003. Null queues the empty name.
int chgmodelname(Model *model, const char *name);
// Queues 1 (minimise) for a value above 0, else -1 (maximise).
int chgmodelsense(Model *model, int sense);
// NaN or infinity: 10003 "Double value is Nan or Inf.".
int chgobjcon(Model *model, double value);

// Variables.
int chgobj(Model *model, int first, int count, const int *list, const double *values);
int chgvtype(Model *model, int first, int count, const int *list, const char *values);
int chgvarname(Model *model, int first, int count, const int *list, const char *const *values);
// A count below zero does nothing.
int chgvtag(Model *model, int first, int count, const int *list, const char *const *values);
// bit selects the attribute: only 0x80 (VarHintVal).
int chgvardblarray(Model *model, int bit, int first, int count, const int *list, const double *values);
// bit selects the attribute: 0x8 BranchPriority, 0x20 Partition,
// 0x100 VarHintPri, 0x400 PoolIgnore, 0x800 IISLBForce, 0x1000 IISUBForce.
int chgvarintarray(Model *model, int bit, int first, int count, const int *list, const int *values);

// Linear constraints.
int chgrhs(Model *model, int first, int count, const int *list, const double *values);
int chgsense(Model *model, int first, int count, const int *list, const char *values);
int chgconstrname(Model *model, int first, int count, const int *list, const char *const *values);
int chgctag(Model *model, int first, int count, const int *list, const char *const *values);
int chglazy(Model *model, int first, int count, const int *list, const int *values);
// bit must be 0x800 (IISConstrForce).
int chgiisconstrforce(Model *model, int bit, int first, int count, const int *list, const int *values);

// A tag is valid when null, or of at most 10240 printable ASCII characters.
int istagtext(const char *tag);

// The setters in the attribute table's contract (a scalar write passes the
// address of its one value). The name setters do nothing while IgnoreNames
// is on.
int setmodelnameattr(Model *model, int first, int count, const int *list, const void *values);
int setmodelsenseattr(Model *model, int first, int count, const int *list, const void *values);
int setobjconattr(Model *model, int first, int count, const int *list, const void *values);
int setobjattr(Model *model, int first, int count, const int *list, const void *values);
// LB and UB: bound changes with the sense '>' (lower) or '<' (upper).
int setlbattr(Model *model, int first, int count, const int *list, const void *values);
int setubattr(Model *model, int first, int count, const int *list, const void *values);
int setvtypeattr(Model *model, int first, int count, const int *list, const void *values);
int setvarnameattr(Model *model, int first, int count, const int *list, const void *values);
int setvtagattr(Model *model, int first, int count, const int *list, const void *values);
int setvarhintvalattr(Model *model, int first, int count, const int *list, const void *values);
int setbranchpriorityattr(Model *model, int first, int count, const int *list, const void *values);
int setpartitionattr(Model *model, int first, int count, const int *list, const void *values);
int setvarhintpriattr(Model *model, int first, int count, const int *list, const void *values);
int setpoolignoreattr(Model *model, int first, int count, const int *list, const void *values);
int setiislbforceattr(Model *model, int first, int count, const int *list, const void *values);
int setiisubforceattr(Model *model, int first, int count, const int *list, const void *values);
int setrhsattr(Model *model, int first, int count, const int *list, const void *values);
int setsenseattr(Model *model, int first, int count, const int *list, const void *values);
int setconstrnameattr(Model *model, int first, int count, const int *list, const void *values);
int setctagattr(Model *model, int first, int count, const int *list, const void *values);
int setlazyattr(Model *model, int first, int count, const int *list, const void *values);
int setiisconstrforceattr(Model *model, int first, int count, const int *list, const void *values);

}  // namespace tvk
