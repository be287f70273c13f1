// The double and binary128 dispatch: every operation on the factor, the
// pricing records or the simplex vectors of an LP working record that code
// outside the kernels needs goes through one of these, which picks the
// instance by the record's precision flag. This is the only place that
// switches on that flag.
#pragma once

#include <cstdint>

namespace tvk {

struct LpWork;
struct Model;
struct WorkCounter;

// Factor readers. They pick by the filled factor slot, the double one first,
// and answer the fixed value given when the record is null or has no factor.
const int32_t *getbasishead(const LpWork *lp);  // null
int getfactorupdates(const LpWork *lp);         // -1
int getfactorstate(const LpWork *lp);           // 0; 2 asks the simplex to stop at the next refactorisation
int getfactorfresh(const LpWork *lp);           // -1

// The slack-start mark of the active factor (the one of the record's
// precision): 1 makes the next factorisation start from the slack basis,
// 0 factorises the statuses as they stand. Nothing without a factor.
void setslackstart(LpWork *lp, int mark);

// The simplex runs on the model's LP working record, which must exist; they
// return what the run returns.
int runprimalsimplex(Model *model, WorkCounter *work);
int rundualsimplex(Model *model, WorkCounter *work);
int runsifting(Model *model, WorkCounter *work);
int runpwlsimplex(Model *model, WorkCounter *work);
int runqpsimplex(Model *model, WorkCounter *work);
int setupdualstart(Model *model, const int32_t *basisstatus, WorkCounter *work);

// Record-level operations.
int initlufactor(LpWork *lp);
void setupdatelimit(LpWork *lp);
// Writes reduced costs (n) and row duals (m) in the user's scale into the
// record's reduced costs, in its scale and precision.
void setlpduals(LpWork *lp, const double *rc, const double *pi);

// Condition estimate of the factored basis; 10005 without a model, its
// problem data, an LP working record without bad index, or a factor.
int computekappa(Model *model, double *kappa, WorkCounter *work);

// Stand-ins for instances behind the dispatchers, for the tests of the
// driver and the services: every non-null member replaces its instance in
// both precisions. Installed for the whole process (not thread-safe);
// null restores the instances. Library code never installs any.
struct LpInstanceHooks {
  int (*primalsimplex)(Model *model, WorkCounter *work);
  int (*dualsimplex)(Model *model, WorkCounter *work);
  int (*sifting)(Model *model, WorkCounter *work);
  int (*setuplufactor)(LpWork *lp);
  int (*computekappa)(Model *model, double *kappa, WorkCounter *work);
};
void setlpinstancehooks(const LpInstanceHooks *hooks);

}  // namespace tvk
