// MIP start and priority files: the reader of start values (MIP start and
// solution files) and the writer of one MIP start.
#include "mip/startfile.h"

#include <cstdio>

#include "env/env.h"
#include "env/errors.h"
#include "io/attrfile.h"
#include "io/io.h"
#include "model/model.h"
#include "model/names.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "runtime/gfile.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "torvek_c.h"

namespace tvk {

int readstartfile(Model *model, const char *filename) {
  auto read = [](Model *m, FILE *f, AttrLine *line) {
    return readattrdbls(m, f, line, "Start", 1, "[var_name] [float_value]", 0);
  };
  return readattrlinesfile(model, filename, read, "Problem reading MIP start");
}

int readpriorityfile(Model *model, const char *) { return unbuilt(model->env, "reading priority files"); }

int writestartfile(Model *model, const char *, int *) { return unbuilt(model->env, "writing MIP start files"); }

int writepriorityfile(Model *model, const char *, int *) { return unbuilt(model->env, "writing priority files"); }

int writemipstart(Model *model, GFile *f, int) {
  int s = model->env->StartNumber;
  if (s < 0 || s >= model->nmipstarts || !model->mipstarts || !model->mipstarts[s]) {
    setmodelerror(model, TVK_ERROR_DATA_NOT_AVAILABLE, 1, "No MIP start available");
    return TVK_ERROR_DATA_NOT_AVAILABLE;
  }
  const double *start = model->mipstarts[s];
  int n = model->pdata ? model->pdata->numvars : 0;
  char name[VARNAME_MAX + 1], num[32];
  gfileprintf(f, "# MIP start\n");
  for (int j = 0; j < n; j++) {
    if (start[j] == WS_UNDEFINED) continue;
    int rc = getvarname(model, j, name);
    if (rc) return rc;
    dbltostr(num, start[j]);
    gfileprintf(f, "%s %s\n", name, num);
  }
  return 0;
}

}  // namespace tvk
