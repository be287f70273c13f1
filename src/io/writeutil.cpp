// What the model file writers share.
#include "io/writeutil.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "io/io.h"
#include "model/genconstr.h"
#include "model/genconstrnames.h"
#include "model/model.h"
#include "model/names.h"
#include "model/pdata.h"
#include "nonlinear/nlnames.h"
#include "runtime/arrayset.h"
#include "runtime/gfile.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

// Lets a writer work with default names for one call and gathers the output, operand and scenario
// data it needs. The name arrays are saved as pointers, detached from the problem data while the
// write runs and put back afterwards, so the problem data is altered in between and the restore
// has to follow on error paths too. The other functions open and close the output, size name
// buffers, match file endings and fetch constraint operands or scenario changes.
WriterNames keepwriternames(const ProblemData *pd) {
  return {pd->varnames, pd->constrnames, pd->qconstrnames, pd->bilinnames, false, false};
}

int dropwriternames(Model *model, WriterNames *names) {
  ProblemData *pd = model->pdata;
  // Only the pointers are cleared, so names must already hold them from keepwriternames, or the
  // arrays could not be put back.
  pd->varnames = pd->constrnames = pd->qconstrnames = pd->bilinnames = nullptr;
  int rc = 0;
  if (pd->numgenconstrs > 0) {
    // Set before the call, so that restorewriternames also undoes a hiding that failed partway.
    names->hidgeneral = true;
    rc = cleargenconstrnames(model);
  }
  if (!rc && pd->numnlconstrs > 0) {
    names->hidnl = true;
    rc = clearnlconstrnames(model);
  }
  return rc;
}

void restorewriternames(Model *model, const WriterNames &names) {
  ProblemData *pd = model->pdata;
  pd->varnames = names.vars;
  pd->constrnames = names.constrs;
  pd->qconstrnames = names.qconstrs;
  pd->bilinnames = names.bilin;
  if (names.hidgeneral) restoregenconstrnames(model);
  if (names.hidnl) restorenlconstrnames(model);
}

int checkvarnames(Model *model, WriterNames *names, const char *what) {
  *names = keepwriternames(model->pdata);
  // The arrays are saved before this check, so the caller can restore them even when it fails.
  int rc = checknames(model, 1, 0, 0, 0, 0);
  if (rc) return rc;
  // An array that was there before the check and is null now was set aside by it.
  if (names->vars && !model->pdata->varnames)
    logprintf(model->env, "Warning: default variable names used to write %s file\n", what);
  return 0;
}

int closewriteroutput(Model *model, GFile *f, int rc) {
  int crc = gfileclose(model->env, f);
  return !rc && crc ? TVK_ERROR_FILE_WRITE : rc;
}

size_t longestname(char *const *names, int n) {
  size_t m = 0;
  for (int i = 0; names && i < n; i++)
    if (names[i]) m = std::max(m, std::strlen(names[i]));
  return m;
}

char *allocnamebuffer(Env *env, const ProblemData *pd) {
  size_t m = std::max(longestname(pd->constrnames, pd->numconstrs), longestname(pd->qconstrnames, pd->numqconstrs));
  return envalloc<char>(env, std::max<size_t>(m, VARNAME_MAX) + 64);
}

bool pathends(const char *path, const char *text) {
  static const char *const zips[] = {".gz", ".bz2", ".zip", ".7z", ".rar", ".xz"};
  size_t len = std::strlen(path), tl = std::strlen(text);
  for (const char *z : zips) {
    size_t n = std::strlen(z);
    // At most one suffix is dropped: "a.mps.gz" shrinks from 8 to 5 characters, and ".mps" is then
    // compared from offset 1.
    if (len >= n && strcasecmp(path + len - n, z) == 0) {
      len -= n;
      break;
    }
  }
  return len >= tl && strncasecmp(path + len - tl, text, tl) == 0;
}

GFile *openwriteroutput(Model *model, const char *path, int *opened) {
  GFile *file = gfileopen(nullptr, model, path);
  if (!file) {
    setmodelerror(model, TVK_ERROR_FILE_WRITE, 0, "Unable to write to file '%s'", path);
    logprintf(model->env, "Unable to write to file '%s'\n", path);
    return nullptr;
  }
  if (opened) *opened = 1;
  return file;
}

int openfailure(Model *model, int code, int overwrite, const char *fmt, const char *path) {
  // A null file does not tell why the open failed, so the error code kept in the environment is
  // looked at first.
  if (model->env->errorcode == TVK_ERROR_OUT_OF_MEMORY) return TVK_ERROR_OUT_OF_MEMORY;
  setmodelerror(model, code, overwrite, fmt, path);
  return code;
}

namespace {

int getoperands(TVKmodel *h, int g, int type, int *res, int *n, int *vars, double *con) {
  switch (type) {
    case GC_MAX: return TVKgetgenconstrMax(h, g, res, n, vars, con);
    case GC_MIN: return TVKgetgenconstrMin(h, g, res, n, vars, con);
    case GC_AND: return TVKgetgenconstrAnd(h, g, res, n, vars);
    case GC_OR: return TVKgetgenconstrOr(h, g, res, n, vars);
    default: return TVKgetgenconstrNorm(h, g, res, n, vars, con);
  }
}

}  // namespace

int fetchoperands(Model *model, int g, int type, int *res, int *n, int **vars, double *con) {
  TVKmodel *h = reinterpret_cast<TVKmodel *>(model);
  if (type == GC_ABS) {
    *n = 1;
    *vars = envalloc<int>(model->env, 1);
    return *vars ? TVKgetgenconstrAbs(h, g, res, *vars) : TVK_ERROR_OUT_OF_MEMORY;
  }
  // The first call passes no array and yields the count; the second fills an array of that size.
  // If the second fails, the array stays in *vars for the caller to free.
  int rc = getoperands(h, g, type, res, n, nullptr, con);
  if (rc) return rc;
  *vars = envalloc<int>(model->env, *n > 0 ? static_cast<size_t>(*n) : 1);
  return *vars ? getoperands(h, g, type, res, n, *vars, con) : TVK_ERROR_OUT_OF_MEMORY;
}

int scenchanges(Env *env, ArraySet *set, int s, ScenChanges *c) {
  *c = ScenChanges{};
  // The cleared record has count 0, so the loops over changes do not run.
  if (!set) return 0;
  c->def = arraysetdefault(set);
  return arraysetgetrow(env, set, s, &c->count, &c->ind, &c->val);
}

}  // namespace tvk
