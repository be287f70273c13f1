// Where nonlinear-constraint records live and how they move: queued on a
// model, committed by its update, copied into the presolve working model,
// renumbered after columns are deleted, with names suppressed for file
// writes, column marks and the column-to-record index maps.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct NlConstr;
struct NlConstrArgs;
struct NlConstrList;
struct PresolveModel;
struct ProblemData;

// Creates a record and queues a copy of it on the model.
int queuenewnlconstr(Model *model, const char *name, int type, char sense, int resvar, int argvar,
                     const NlConstrArgs &args);
// Moves every record of the list into the working model; the list ends empty.
int prepaddnlconstrs(Env *env, NlConstrList *list, PresolveModel *pm);
// Frees the committed records of the problem data.
void freemodelnlconstrs(Env *env, ProblemData *pd);
// A size measure of the committed records.
int64_t nlconstrsize(const ProblemData *pd);
// Set or clear bit 0x400 in flags for every column the records use.
void marknlconstrcols(int n, NlConstr *const *records, int32_t *flags);
void unmarknlconstrcols(int n, NlConstr *const *records, int32_t *flags);
void unmarkmodelnlconstrcols(Model *model, int32_t *flags);

}  // namespace tvk
