// Solution, summary and hint files.
#include "env/errors.h"
#include "io/io.h"
#include "model/model.h"

namespace tvk {

int writesol(Model *model, const char *, int, int *) { return unbuilt(model->env, "writing solution files"); }

int writesummaryfile(Model *model, const char *, int *) { return unbuilt(model->env, "writing summary files"); }

int readhintfile(Model *model, const char *) { return unbuilt(model->env, "reading hint files"); }

int writehintfile(Model *model, const char *, int *) { return unbuilt(model->env, "writing hint files"); }

}  // namespace tvk
