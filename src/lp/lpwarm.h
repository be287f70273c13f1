// LP warm starts: which of a model's stored basis and start vectors the next
// LP solve uses (the warm-start mode), the discards that follow from it, the
// carrying of a start onto a presolved or symmetry-reduced model, and the
// installation of a basis status vector into an LP working record.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct LpWork;
struct Model;
struct WorkCounter;

// Bits of the warm-start mode.
enum WarmStartMode : int {
  WSM_NONE = 0,
  WSM_BASIS = 1,    // the stored basis (or the working record's) is used
  WSM_VECTORS = 2,  // the start vectors are used
};

// The warm-start mode (0 to 3) the parameters and the model give; changes
// nothing.
int lpwarmstartmode(Env *env, Model *model);

// Drops what the mode leaves unused, each with its log line, and narrows
// the start vectors to the kind of the simplex method. Returns 1 when the
// model is to be solved by crossover from both start vectors.
int applywarmstartmode(Model *model, int mode);

// PStart and DStart of the presolved model from the model's start vectors,
// through the model's presolve record. 0 or an error code.
int crushstartvectors(Model *model, Model *presolved);

// Evaluates the stored basis on the model itself. When it is optimal,
// *solved is 1 and the model is finished; otherwise the presolved model gets
// PStart and/or DStart from the basic solution. 0 or an error code.
int crushbasisstart(Model *model, Model *presolved, int method, int *solved, WorkCounter *timer);

// The host's start vectors, held off the model's warm-start record while a
// run on the model installs a basis of its own (which frees the record's
// start vectors): the evaluation of a stored basis before a crush, and the
// re-solve from the basis postsolve brings back.
struct HeldStart {
  double *start = nullptr;
};
void holdstartvectors(Model *model, HeldStart *held);
// Puts held vectors back, used up (start kind 0: no later solve starts from
// them again) but readable as PStart, as after a solve without presolve;
// they are freed instead when the record is gone or holds new vectors.
void restorestartvectors(Model *model, HeldStart *held);

// PStart and DStart of the symmetry-reduced model: the mean over each
// column orbit, the sum over each row orbit. 0 or an error code.
int aggregatestartvectors(Model *model, Model *reduced);

// Writes the record's statuses from an input status vector (columns, then
// rows), keeping the row-wise nonbasic matrix current; with head, the basic
// entries are numbered 0, 1, ... in variable order when there are exactly m
// of them. *nfree (may be null) receives the free and one-sided nonbasic
// variables set to -3 or -6. Returns the number of basic entries.
int installbasisstatus(LpWork *lp, const int32_t *status, int32_t *head, int *nfree);

}  // namespace tvk
