// Solution, summary and hint files: a solution's values with the objective,
// key=value lines on the last optimisation, and per-variable hints.
#include "io/sol.h"

#include <cstdio>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/param.h"
#include "io/attrfile.h"
#include "io/io.h"
#include "io/writeutil.h"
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

// Views the internal model as the public handle type, so the writers below can query attributes
// through the C interface. No copy is made and ownership stays with the caller.
TVKmodel *handle(Model *model) { return reinterpret_cast<TVKmodel *>(model); }

// A model without problem data counts as having no variables, which lets callers size their arrays
// before any attribute is queried.
int numvars(const Model *model) { return model->pdata ? model->pdata->numvars : 0; }

// SolutionNumber set for the duration of one call.
struct SolutionNumberScope {
  Env *env;
  int old;
  // Stays false until a change succeeds, so the destructor never writes the parameter back when it
  // was not altered.
  bool set = false;
  // The old value is taken at construction, so the scope must be created before the parameter is
  // changed.
  SolutionNumberScope(Env *e) : env(e), old(e->SolutionNumber) {}
  int change(int value) {
    int rc = setintparamenv(env, "SolutionNumber", value, 1, 0);
    set = rc == 0;
    return rc;
  }
  ~SolutionNumberScope() {
    // Runs on every way out of the owning function, so a failed query cannot leave the caller's
    // SolutionNumber altered.
    if (set) setintparamenv(env, "SolutionNumber", old, 1, 0);
  }
};

}  // namespace

// Needs problem data and an x of at least numvars entries. Writes two comment lines at most, then
// one "name value" line per variable in index order, and stops at the first name that cannot be
// fetched.
int writesolfile(Model *model, const double *x, GFile *f, double objval) {
  const ProblemData *pd = model->pdata;
  char name[VARNAME_MAX + 1], num[32];
  if (pd->modelname && pd->modelname[0]) gfileprintf(f, "# Solution for model %s\n", pd->modelname);
  dbltostr(num, objval);
  gfileprintf(f, "# Objective value = %s\n", num);
  bool sparse = model->env->TORV_PAR_SPARSESOLFILE != 0;
  for (int j = 0; j < pd->numvars; j++) {
    // The test is exact: 0.0 and -0.0 are skipped, while a value such as 1e-12 is still written.
    if (sparse && x[j] == 0.0) continue;
    int rc = getvarname(model, j, name);
    if (rc) return rc;
    dbltostr(num, x[j]);
    gfileprintf(f, "%s %s\n", name, num);
  }
  return 0;
}

// A positive solnum selects a pool solution: SolutionNumber is set first because the PoolN
// attributes depend on it. With solnum 0 or below the parameter is left alone and X and ObjVal are
// read.
int writesolnumber(Model *model, GFile *f, int solnum) {
  int n = numvars(model);
  // At least one element is requested, so a null result means a lack of memory and not an empty
  // model.
  double *x = envalloc<double>(model->env, n > 0 ? static_cast<size_t>(n) : 1);
  EnvGuard gx(model->env, x);
  if (!x) return TVK_ERROR_OUT_OF_MEMORY;
  SolutionNumberScope scope(model->env);
  double obj = 0;
  int rc = 0;
  if (solnum > 0 && (rc = scope.change(solnum))) return rc;
  const char *xattr = solnum > 0 ? "PoolNX" : "X", *objattr = solnum > 0 ? "PoolNObjVal" : "ObjVal";
  if (n > 0) rc = TVKgetdblattrarray(handle(model), xattr, 0, n, x);
  if (!rc) rc = TVKgetdblattr(handle(model), objattr, &obj);
  if (!rc) rc = writesolfile(model, x, f, obj);
  return rc;
}

int writesol(Model *model, const char *filename, int solnum, int *opened) {
  int count = 0;
  int rc = TVKgetintattr(handle(model), "SolCount", &count);
  if (rc) return rc;
  // Tested before the file is opened, so a model without a solution leaves an existing file of
  // that name untouched.
  if (count == 0) {
    setmodelerror(model, TVK_ERROR_DATA_NOT_AVAILABLE, 1, "No solution available");
    return TVK_ERROR_DATA_NOT_AVAILABLE;
  }
  GFile *f = gfileopen(nullptr, model, filename);
  if (!f) return openfailure(model, TVK_ERROR_FILE_WRITE, 1, "Unable to write to file '%s'", filename);
  *opened = 1;
  return writevarfile(model, f, "solution", [&] { return writesolnumber(model, f, solnum); });
}

// Status, SolCount and NodeCount decide the return code. The other values are optional: if a query
// fails, its line is left out and the summary goes on.
int writesummaryfile(Model *model, const char *filename, int *opened) {
  GFile *f = gfileopen(nullptr, model, filename);
  if (!f) return openfailure(model, TVK_ERROR_FILE_WRITE, 1, "Unable to write to file '%s'", filename);
  *opened = 1;
  TVKmodel *h = handle(model);
  int status = 0, count = 0;
  double v = 0;
  char num[32];
  int rc = TVKgetintattr(h, "Status", &status);
  if (!rc) gfileprintf(f, "STATUS=%d\n", status);
  if (!rc && !(rc = TVKgetintattr(h, "SolCount", &count))) gfileprintf(f, "SOLCOUNT=%d\n", count);
  if (!rc) {
    // With no solution the objective line is dropped, but the bound and the counters below are
    // still tried.
    if (count > 0 && TVKgetdblattr(h, "ObjVal", &v) == 0) {
      dbltostr(num, v);
      gfileprintf(f, "OBJVAL=%s\n", num);
    }
    if (TVKgetdblattr(h, "ObjBound", &v) == 0) {
      dbltostr(num, v);
      gfileprintf(f, "OBJBOUND=%s\n", num);
    }
    if (TVKgetdblattr(h, "Runtime", &v) == 0) gfileprintf(f, "RUNTIME=%.2f\n", v);
    if (TVKgetdblattr(h, "Work", &v) == 0) gfileprintf(f, "WORK=%.2f\n", v);
    if (TVKgetdblattr(h, "IterCount", &v) == 0) gfileprintf(f, "ITERCOUNT=%.0f\n", v);
    if (!(rc = TVKgetdblattr(h, "NodeCount", &v))) gfileprintf(f, "NODECOUNT=%.0f\n", v);
  }
  // The file is closed even after a failed query. That query's code wins; a close error is
  // reported only when rc is 0.
  int crc = gfileclose(model->env, f);
  return !rc && crc ? TVK_ERROR_FILE_WRITE : rc;
}

// ===========================================================================
// Hints.

int writehints(Model *model, GFile *f) {
  int n = numvars(model);
  Env *env = model->env;
  double *val = envalloc<double>(env, n > 0 ? static_cast<size_t>(n) : 1);
  int *pri = envalloc<int>(env, n > 0 ? static_cast<size_t>(n) : 1);
  EnvGuard gv(env, val), gp(env, pri);
  if (!val || !pri) return TVK_ERROR_OUT_OF_MEMORY;
  // Both arrays are fetched before anything is written, so a failure here adds no partial hint
  // list to the file.
  int rc = n > 0 ? TVKgetdblattrarray(handle(model), "VarHintVal", 0, n, val) : 0;
  if (!rc && n > 0) rc = TVKgetintattrarray(handle(model), "VarHintPri", 0, n, pri);
  if (rc) {
    setmodelerror(model, rc, 1, "No MIP hints available");
    return rc;
  }
  gfileprintf(f, "# MIP variable hints\n");
  char name[VARNAME_MAX + 1], num[32];
  for (int j = 0; j < n; j++) {
    // Variables without a hint are left out. A hint of 0 is a real value and is written.
    if (val[j] == WS_UNDEFINED) continue;
    if ((rc = getvarname(model, j, name))) return rc;
    dbltostr(num, val[j]);
    gfileprintf(f, "%s %s %d\n", name, num, pri[j]);
  }
  return 0;
}

int writehintfile(Model *model, const char *filename, int *opened) {
  if (!model->varhintval) {
    setmodelerror(model, TVK_ERROR_DATA_NOT_AVAILABLE, 1, "No MIP hints available");
    return TVK_ERROR_DATA_NOT_AVAILABLE;
  }
  // Missing priorities only cause a warning; missing values, tested above, end the call before the
  // file is opened.
  if (!model->varhintpri)
    logprintf(model->env, "%s%s", "Warning: MIP hint values specified with no priorities specified;",
              " defaulting to all 0.\n");
  GFile *f = gfileopen(nullptr, model, filename);
  // An open failure passes the invalid argument code here, where the solution and summary writers
  // pass the file write code.
  if (!f) return openfailure(model, TVK_ERROR_INVALID_ARGUMENT, 0, "Unable to open file '%s' for output", filename);
  *opened = 1;
  return writevarfile(model, f, "MIP hint", [&] { return writehints(model, f); });
}

int readhintfile(Model *model, const char *filename) {
  const AttrLinesFile what{ATTRFILE_HINTS, "VarHintVal", nullptr, false};
  return readattrlinesfile(model, filename, what, "Problem reading MIP hints");
}

}  // namespace tvk
