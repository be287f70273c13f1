// Services of the structural MIP presolve that the presolve framework
// calls. Each works on the linked form of the working model and returns 0
// or a status that ends the presolve run.
#pragma once

namespace tvk {

struct Env;
struct MipWork;
struct PresolveModel;
struct WorkCounter;
struct WorkTimer;

// The parallel rows and columns engine: mode 0 rows, 1 and 3 columns, 2
// rows for the range split that keeps split-row slack columns. 0 or a
// status that ends presolve.
int prepparallel(PresolveModel *pm, Env *env, WorkTimer *timer, int mode, int variant, int restarts);

// Knapsack-row reduction within the two work budgets.
int prepknapsack(Env *env, PresolveModel *pm, double budget, double budget2);
// The restart step on the MIP record for models of 3 to 7 rows.
int markbred(MipWork *mipwork, PresolveModel *pm, WorkCounter *counter);
int prepdualslack(PresolveModel *pm, Env *env);
int prepdominated(PresolveModel *pm, Env *env, WorkTimer *timer);
int prepsubsume(PresolveModel *pm, Env *env, WorkTimer *timer);
int prepcliquesubsume(PresolveModel *pm, Env *env, WorkTimer *timer);
int prepcovers(PresolveModel *pm, Env *env, WorkTimer *timer);
// Nonzero cancellation between rows and over columns in the given variant.
int prepcancel(PresolveModel *pm, Env *env, int variant, WorkTimer *timer);
int prepcancelcols(PresolveModel *pm, Env *env, int variant, WorkTimer *timer);
// The lock-based dual reduction.
int preplockreduce(PresolveModel *pm, Env *env);
// Two-row reductions on the linked form in the given variant.
int preptworows(PresolveModel *pm, Env *env, WorkTimer *timer, int variant);

}  // namespace tvk
