// MIP start and priority files: the readers of start values (MIP start and
// solution files) and of branch priorities, their writers, and the writer
// of one MIP start that attribute files share.
#include "mip/startfile.h"

#include <cstdio>

#include "env/env.h"
#include "env/errors.h"
#include "io/attrfile.h"
#include "io/io.h"
#include "io/writeutil.h"
#include "model/discrete.h"
#include "model/model.h"
#include "model/names.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "runtime/gfile.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

TVKmodel *handle(Model *model) { return reinterpret_cast<TVKmodel *>(model); }

// A model without pdata counts as having no columns, so loops over the result do nothing.
int numvars(const Model *model) { return model->pdata ? model->pdata->numvars : 0; }

// Records the message on the model and returns the same code, so that a caller can fail in one
// statement.
int notavailable(Model *model, const char *what) {
  setmodelerror(model, TVK_ERROR_DATA_NOT_AVAILABLE, 1, "%s", what);
  return TVK_ERROR_DATA_NOT_AVAILABLE;
}

// One "name value" line per entry of values that keep marks (all when
// marks is null) and holds a value.
int writevaluelines(Model *model, GFile *f, const double *values, const char *marks) {
  char name[VARNAME_MAX + 1], num[32];
  gfileprintf(f, "# MIP start\n");
  for (int j = 0; j < numvars(model); j++) {
    // Marks alone decide when given: marks {1, 0, 1} with values {3, 5, 0} write columns 0 and 2,
    // the zero included. The unset test applies only without marks.
    if (marks ? !marks[j] : values[j] == WS_UNDEFINED) continue;
    if (int rc = getvarname(model, j, name)) return rc;
    dbltostr(num, values[j]);
    gfileprintf(f, "%s %s\n", name, num);
  }
  return 0;
}

// The discrete part of the model's solution, when it has one: false when X
// cannot be read, so that the caller writes a MIP start instead.
bool writesolutionpart(Model *model, GFile *f, int *rc) {
  Env *env = model->env;
  int n = numvars(model);
  // At least one entry is requested, so a model without columns makes no zero-length request.
  size_t len = n > 0 ? static_cast<size_t>(n) : 1;
  double *x = envalloc<double>(env, len);
  char *marks = envalloc<char>(env, len);
  EnvGuard gx(env, x), gm(env, marks);
  // True means the outcome is settled, errors included: the caller returns *rc and does not fall
  // back to a MIP start.
  if (!x || !marks) {
    *rc = TVK_ERROR_OUT_OF_MEMORY;
    return true;
  }
  int solcount = 0;
  // Both false returns come before any output to f and leave *rc alone, so the fallback still
  // writes its own header first.
  if (n == 0 || TVKgetintattr(handle(model), "SolCount", &solcount) != 0 || solcount <= 0) return false;
  if (TVKgetdblattrarray(handle(model), "X", 0, n, x) != 0) return false;
  *rc = markdiscretecols(env, model, x, marks);
  if (*rc == TVK_ERROR_DATA_NOT_AVAILABLE)
    setmodelerror(model, *rc, 1, "Solution does not satisfy its SOS constraints");
  // The marks must be complete before the header goes out; a failure in markdiscretecols therefore
  // writes no lines.
  if (!*rc) *rc = writevaluelines(model, f, x, marks);
  return true;
}

}  // namespace

int readstartfile(Model *model, const char *filename) {
  const AttrLinesFile what{ATTRFILE_DBLS, "Start", "[var_name] [float_value]", true};
  return readattrlinesfile(model, filename, what, "Problem reading MIP start");
}

int readpriorityfile(Model *model, const char *filename) {
  const AttrLinesFile what{ATTRFILE_INTS, "BranchPriority", "[var_name] [integer_value]", false};
  return readattrlinesfile(model, filename, what, "Problem reading priority file");
}

int writestartfile(Model *model, const char *filename, int *opened) {
  int solcount = 0;
  int rc = TVKgetintattr(handle(model), "SolCount", &solcount);
  if (rc) return rc;
  // Tested before the open, so a model with neither solution nor start leaves the named file
  // untouched. StartNumber is checked later, in writemipstart, when *opened is already 1.
  if (solcount == 0 && model->nmipstarts == 0) return notavailable(model, "No MIP starts available");
  GFile *f = gfileopen(nullptr, model, filename);
  if (!f) return openfailure(model, TVK_ERROR_INVALID_ARGUMENT, 1, "Unable to open file '%s' for output", filename);
  *opened = 1;
  return writevarfile(model, f, "MIP start", [&] { return writemipstart(model, f, 1); });
}

int writepriorityfile(Model *model, const char *filename, int *opened) {
  Env *env = model->env;
  int n = numvars(model);
  int *pri = envalloc<int>(env, n > 0 ? static_cast<size_t>(n) : 1);
  // The guard holds pri to the end of the function, because the lambda below reads it by
  // reference.
  EnvGuard gp(env, pri);
  if (!pri) return TVK_ERROR_OUT_OF_MEMORY;
  bool any = false;
  // Stops at the first non-zero entry: {0, 4, 0} ends after column 1. A failed attribute read
  // leaves any false and ends in the same error as all zeros.
  if (n > 0 && TVKgetintattrarray(handle(model), "BranchPriority", 0, n, pri) == 0)
    for (int j = 0; j < n && !any; j++) any = pri[j] != 0;
  if (!any) return notavailable(model, "No priorities available");
  GFile *f = gfileopen(nullptr, model, filename);
  if (!f) return openfailure(model, TVK_ERROR_INVALID_ARGUMENT, 1, "Unable to open file '%s' for output", filename);
  *opened = 1;
  return writevarfile(model, f, "MIP branching priority", [&] {
    char name[VARNAME_MAX + 1];
    gfileprintf(f, "# MIP branch priorities\n");
    for (int j = 0; j < n; j++) {
      // Negative priorities are written too: {0, 5, -2} gives lines for columns 1 and 2.
      if (pri[j] == 0) continue;
      if (int rc = getvarname(model, j, name)) return rc;
      gfileprintf(f, "%s %d\n", name, pri[j]);
    }
    return 0;
  });
}

int writemipstart(Model *model, GFile *f, int usesolution) {
  int rc = 0;
  if (usesolution && writesolutionpart(model, f, &rc)) return rc;
  int s = model->env->StartNumber;
  // With two starts, StartNumber 0 and 1 pass while -1 and 2 are refused; a slot in range may
  // still be null.
  if (s < 0 || s >= model->nmipstarts || !model->mipstarts || !model->mipstarts[s])
    return notavailable(model, "No MIP start available");
  return writevaluelines(model, f, model->mipstarts[s], nullptr);
}

}  // namespace tvk
