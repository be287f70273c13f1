// TEMPORARY: stand-ins for update steps that other areas of the model-change
// work build (SOS, quadratic, bilinear and cone steps, deletions, the
// refresh with name and tag storage, dynamic rows, general and nonlinear
// constraints), so that this branch links on its own. Each answers
// "Unsupported operation"; void routines do nothing, and the dynamic-row
// queries report that no set exists, since only that area makes one.
// This file goes away when those areas are merged.
#include "env/errors.h"
#include "model/model.h"
#include "model/update.h"

namespace tvk {

int checksosweights(Model *model) { return unbuilt(model->env, "ordering SOS members by weight"); }
int applysoschanges(Model *model) { return unbuilt(model->env, "applying queued SOS changes"); }
int applyqconstrchanges(Model *model) { return unbuilt(model->env, "applying quadratic-constraint changes"); }
int appendqueuedbilinear(Model *model) { return unbuilt(model->env, "appending bilinear constraints"); }
int applyconechanges(Model *model) { return unbuilt(model->env, "applying cone changes"); }
int deletequeuedconstrs(Model *model) { return unbuilt(model->env, "deleting constraints"); }
int deletequeuedvars(Model *model) { return unbuilt(model->env, "deleting variables"); }
int finishupdate(Model *model, int, int, int) { return unbuilt(model->env, "refreshing the model after an update"); }
int compactnames(Model *model) { return unbuilt(model->env, "compacting name storage"); }
int compacttags(Model *model) { return unbuilt(model->env, "compacting tag storage"); }
int checktags(Env *env, Model *) { return unbuilt(env, "checking tags"); }

int hasdynrows(const ProblemData *) { return 0; }
int32_t *getdynrows(Model *, int *count) {
  *count = 0;
  return nullptr;
}
void updatedynrows(Model *) {}
void markdynrowsstale(ProblemData *) {}
void dynrowlengthsfull(ProblemData *) {}
void dynrowlengthshidden(ProblemData *) {}
int resizedynrows(Env *env, DynamicRowSet *, int, int, int) { return unbuilt(env, "resizing dynamic rows"); }

void countpendinggenconstrs(PendingGenConstrs *, int *, int *) {}
void applygenconstrattrs(Model *, PendingGenConstrs *) {}
int applypendinggenconstrs(Model *model, PendingGenConstrs *) {
  return unbuilt(model->env, "applying general constraints");
}
void freependinggenconstrs(Env *, PendingGenConstrs **) {}

int applypendingnlconstrs(Model *model) { return unbuilt(model->env, "applying nonlinear constraints"); }
void freependingnlconstrs(Env *, PendingNlConstrs **) {}

}  // namespace tvk
