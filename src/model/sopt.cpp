// Model creation from arrays: the exported load calls and the loaders that
// file readers and solver components share.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "model/inputcheck.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "remote/remote.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"

namespace tvk {

namespace {

constexpr double HOST_INFINITY = 1e20;  // bounds at or beyond are infinite
constexpr double STORED_INFINITY = 1e30;
constexpr double VALUE_CLIP = 1e100;    // objective and right-hand side range
constexpr double INT_ROUNDING = 1e-5;

// The arguments of one load, as loadmodelcore received them (names already
// dropped under IgnoreNames).
struct LoadArgs {
  const char *name;
  int numvars;
  int numconstrs;
  int objsense;
  double objcon;
  const double *obj;
  const char *sense;
  const double *rhs;
  const int64_t *vbeg;
  const int *vlen;
  const int *vind;
  const double *vval;
  const double *lb;
  const double *ub;
  const char *vtype;
  int numqnz;
  const int *qrow;
  const int *qcol;
  const double *qval;
  char **varnames;
  char **constrnames;
};

// Frees a half-built model on every failure path.
struct ModelGuard {
  Model *model;
  explicit ModelGuard(Model *m) : model(m) {}
  ~ModelGuard() { freemodelinternal(&model); }
  Model *release() {
    Model *m = model;
    model = nullptr;
    return m;
  }
  ModelGuard(const ModelGuard &) = delete;
  ModelGuard &operator=(const ModelGuard &) = delete;
};

double clip(double x, double bound) { return x > bound ? bound : (x < -bound ? -bound : x); }

// Both directions, so that no infinity reaches the stored bounds.
double hostbound(double b) {
  if (b >= HOST_INFINITY) return STORED_INFINITY;
  if (b <= -HOST_INFINITY) return -STORED_INFINITY;
  return b;
}

// Keeps zeros positive: stored data never hold -0.
void negate(double &x) {
  if (x != 0.0) x = -x;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

template <class T> bool allocarray(Env *env, T **p, int64_t n) {
  *p = nullptr;
  if (n <= 0) return true;
  *p = envzalloc<T>(env, static_cast<size_t>(n));
  return *p != nullptr;
}

int64_t sumlengths(int count, const int *len) {
  int64_t total = 0;
  for (int j = 0; len && j < count; j++)
    if (len[j] > 0) total += len[j];
  return total;
}

// The record's arrays with room for one slack column per row.
int allocarrays(Env *env, ProblemData *pd, int64_t nz, int nq) {
  int rows = pd->numconstrs;
  int cols = pd->numvars + rows;
  bool ok = allocarray(env, &pd->obj, cols) && allocarray(env, &pd->vbeg, int64_t{cols} + 1) &&
            allocarray(env, &pd->vlen, cols) && allocarray(env, &pd->vind, nz) && allocarray(env, &pd->vval, nz) &&
            allocarray(env, &pd->rhs, rows) && allocarray(env, &pd->sense, rows) && allocarray(env, &pd->lb, cols) &&
            allocarray(env, &pd->ub, cols) && allocarray(env, &pd->boundstate, cols) &&
            allocarray(env, &pd->vtype, cols) && allocarray(env, &pd->varnames, cols) &&
            allocarray(env, &pd->constrnames, rows) && allocarray(env, &pd->qrow, nq) &&
            allocarray(env, &pd->qcol, nq) && allocarray(env, &pd->qval, nq);
  if (!ok) return TVK_ERROR_OUT_OF_MEMORY;
  pd->colcap = cols;
  pd->rowcap = rows;
  pd->nzcap = nz;
  pd->qcap = nq;
  return 0;
}

void copycolumns(ProblemData *pd, const LoadArgs &a) {
  for (int j = 0; j < a.numvars; j++) {
    pd->obj[j] = a.obj ? clip(a.obj[j], VALUE_CLIP) : 0.0;
    pd->lb[j] = hostbound(a.lb ? a.lb[j] : 0.0);
    pd->ub[j] = hostbound(a.ub ? a.ub[j] : STORED_INFINITY);
  }
}

void copyrows(ProblemData *pd, const LoadArgs &a) {
  for (int i = 0; i < a.numconstrs; i++) {
    pd->rhs[i] = clip(a.rhs[i], VALUE_CLIP);
    pd->sense[i] = a.sense[i];
  }
}

// Packs the matrix, dropping entries below the zero tolerance; returns the
// number dropped.
int64_t copymatrix(ProblemData *pd, const LoadArgs &a, double zero) {
  int64_t k = 0;
  int cols = pd->numvars + pd->numconstrs;
  for (int j = 0; j < a.numvars; j++) {
    pd->vbeg[j] = k;
    int64_t first = a.vbeg ? a.vbeg[j] : 0;
    int len = a.vlen ? a.vlen[j] : 0;
    for (int64_t e = first; e < first + len; e++) {
      if (!(std::fabs(a.vval[e]) >= zero)) continue;
      pd->vind[k] = a.vind[e];
      pd->vval[k] = a.vval[e];
      k++;
    }
    pd->vlen[j] = static_cast<int32_t>(k - pd->vbeg[j]);
  }
  for (int j = a.numvars; j <= cols; j++) pd->vbeg[j] = k;
  int64_t dropped = pd->numnz - k;
  pd->numnz = k;
  return dropped;
}

int normalizesenses(Model *m, ProblemData *pd) {
  for (int i = 0; i < pd->numconstrs; i++) {
    int rc = normalizesense(m, &pd->sense[i]);
    if (rc) return rc;
  }
  return 0;
}

void roundintbounds(char type, double &lb, double &ub) {
  if (lb == ub) return;
  if (lb != 0.0) lb = std::ceil(lb - INT_ROUNDING);
  if (ub != 0.0) ub = std::floor(ub + INT_ROUNDING);
  if (type != 'B') return;
  if (lb <= 0.0) lb = 0.0;
  if (ub >= 1.0) ub = 1.0;
}

int settypes(Model *m, ProblemData *pd, const char *vtype) {
  int n = pd->numvars;
  pd->numint = pd->numbin = 0;
  if (!vtype) {
    if (n > 0) std::memset(pd->vtype, 'C', static_cast<size_t>(n));
    return 0;
  }
  int rc = checkvtypes(m, n, vtype);
  if (rc) return rc;
  for (int j = 0; j < n; j++) {
    char t = upper(vtype[j]);
    pd->vtype[j] = t;
    if (t != 'C') pd->numint++;
    if (t == 'B') pd->numbin++;
    if (t == 'B' || t == 'I' || t == 'N') roundintbounds(t, pd->lb[j], pd->ub[j]);
  }
  return 0;
}

const char *givenname(char **names, int i) {
  const char *s = names ? names[i] : nullptr;
  return s && s[0] ? s : nullptr;
}

// Bytes of a name with its terminator; prefix letter and index for a
// default name.
uint64_t namebytes(const char *given, char prefix, int i) {
  if (given) return std::strlen(given) + 1;
  char buf[16];
  return static_cast<uint64_t>(std::snprintf(buf, sizeof buf, "%c%d", prefix, i)) + 1;
}

char *putname(char *p, const char *given, char prefix, int i) {
  if (given) {
    size_t len = std::strlen(given);
    std::memcpy(p, given, len + 1);
    return p + len + 1;
  }
  return p + std::snprintf(p, 16, "%c%d", prefix, i) + 1;
}

int copynamesintoarena(Env *env, ProblemData *pd, char **vn, char **cn) {
  uint64_t total = 0;
  for (int j = 0; j < pd->numvars; j++) total += namebytes(givenname(vn, j), 'C', j);
  for (int i = 0; i < pd->numconstrs; i++) total += namebytes(givenname(cn, i), 'R', i);
  if (total == 0) total = 1;
  pd->namearena = arenanew(env, total);
  char *p = pd->namearena ? static_cast<char *>(arenaalloc(env, pd->namearena, total)) : nullptr;
  if (!p) return TVK_ERROR_OUT_OF_MEMORY;
  for (int j = 0; j < pd->numvars; j++) {
    pd->varnames[j] = p;
    p = putname(p, givenname(vn, j), 'C', j);
  }
  for (int i = 0; i < pd->numconstrs; i++) {
    pd->constrnames[i] = p;
    p = putname(p, givenname(cn, i), 'R', i);
  }
  return 0;
}

int setnames(Env *env, ProblemData *pd, const LoadArgs &a, int copynames) {
  pd->nextvarname = pd->numvars;
  pd->nextconstrname = pd->numconstrs;
  if (copynames) return copynamesintoarena(env, pd, a.varnames, a.constrnames);
  for (int j = 0; a.varnames && j < pd->numvars; j++) pd->varnames[j] = a.varnames[j];
  for (int i = 0; a.constrnames && i < pd->numconstrs; i++) pd->constrnames[i] = a.constrnames[i];
  return 0;
}

// Keeps the quadratic terms at or above the zero tolerance; returns the
// number dropped.
int copyquadratic(Env *env, ProblemData *pd, const LoadArgs &a, double zero) {
  int k = 0;
  for (int t = 0; t < a.numqnz; t++) {
    if (!(std::fabs(a.qval[t]) >= zero)) continue;
    pd->qrow[k] = a.qrow[t];
    pd->qcol[k] = a.qcol[t];
    pd->qval[k] = a.qval[t];
    k++;
  }
  pd->numqnz = k;
  if (k == 0) {
    envfreep(env, &pd->qrow);
    envfreep(env, &pd->qcol);
    envfreep(env, &pd->qval);
    pd->qcap = 0;
  }
  return a.numqnz - k;
}

// Minimisation storage, infinite-bound flags and '>' rows stored negated.
void orient(ProblemData *pd, double infbound) {
  if (pd->modelsense == -1) {
    for (int j = 0; j < pd->numvars; j++) negate(pd->obj[j]);
    for (int t = 0; t < pd->numqnz; t++) negate(pd->qval[t]);
    negate(pd->objcon);
  }
  for (int j = 0; j < pd->numvars; j++)
    pd->boundstate[j] = static_cast<char>((pd->lb[j] <= -infbound ? 1 : 0) | (pd->ub[j] >= infbound ? 2 : 0));
  bool greater = false;
  for (int i = 0; i < pd->numconstrs; i++)
    if (pd->sense[i] == '>') {
      greater = true;
      negate(pd->rhs[i]);
    }
  pd->gtmarker = greater ? 1 : -1;
  if (!greater) return;
  for (int64_t e = 0; e < pd->numnz; e++)
    if (pd->sense[pd->vind[e]] == '>') negate(pd->vval[e]);
}

int filldata(Model *m, const LoadArgs &a, int copynames, int warn) {
  Env *env = m->env;
  ProblemData *pd = m->pdata;
  if (a.name && setstrcopy(env, &pd->modelname, a.name)) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = allocarrays(env, pd, pd->numnz, a.numqnz > 0 ? a.numqnz : 0);
  if (rc) return rc;
  copycolumns(pd, a);
  copyrows(pd, a);
  // The warning names the default tolerance whatever the parameter says.
  if (copymatrix(pd, a, env->TORV_PAR_ZERO) > 0 && warn)
    logprintf(env, "Warning: loading a model with small (< 1e-13) coefficients, ignored\n");
  if ((rc = normalizesenses(m, pd)) || (rc = settypes(m, pd, a.vtype)) || (rc = setnames(env, pd, a, copynames)))
    return rc;
  if (copyquadratic(env, pd, a, env->TORV_PAR_ZERO) > 0 && warn)
    logprintf(env, "Warning: loading a model with small (< 1e-13) quadratic coefficients, ignored\n");
  orient(pd, env->TORV_PAR_INFBOUND);
  return 0;
}

int forwardnewmodel(Model *m, Env *env, const LoadArgs &a, bool remote) {
  auto call = remote ? remotenewmodel : recordnewmodel;
  return call(m, env, a.name, a.numvars, a.numconstrs, a.objsense, a.objcon, a.obj, a.sense, a.rhs, a.vbeg,
              a.vlen, a.vind, a.vval, a.lb, a.ub, a.vtype, a.numqnz, a.qrow, a.qcol, a.qval, a.varnames,
              a.constrnames);
}

// The model with its data; the remote and recording hand-offs included.
int buildmodel(Env *env, Model *m, const LoadArgs &a, int copynames, int warn) {
  int rc = newproblemdata(m->env, &m->pdata);
  if (rc) return rc;
  ProblemData *pd = m->pdata;
  pd->modelsense = a.objsense;
  pd->numconstrs = a.numconstrs;
  pd->numvars = a.numvars;
  pd->numnz = sumlengths(a.numvars, a.vlen);
  pd->objbounded = -1;
  pd->objoffset = 0.0;
  pd->objcon = a.objcon;
  if (env->remoterole > 0) {
    // The data live on the server; the local record keeps the sizes.
    if ((rc = forwardnewmodel(m, env, a, true))) return rc;
    if (a.objsense == -1) negate(pd->objcon);
    // Names of later changes wait here until the update sends them.
    if (copynames && !env->IgnoreNames && !(pd->namearena = arenanew(env, 1024))) return TVK_ERROR_OUT_OF_MEMORY;
  } else if ((rc = filldata(m, a, copynames, warn))) {
    return rc;
  }
  if ((rc = buildattrindex(m))) return rc;
  if (env->recording && env->master == env) rc = forwardnewmodel(m, env, a, false);
  return rc;
}

int notstarted(Env *env) {
  seterror(env, TVK_ERROR_ENV_NOT_STARTED, 1, "Environment not started");
  return TVK_ERROR_ENV_NOT_STARTED;
}

}  // namespace

int loadmodelcore(Env *env, Model **modelP, int ownenv, int copystrings, const char *name, int numvars,
                  int numconstrs, int objsense, double objcon, const double *obj, const char *sense,
                  const double *rhs, const int64_t *vbeg, const int *vlen, const int *vind, const double *vval,
                  const double *lb, const double *ub, const char *vtype, int numqnz, const int *qrow,
                  const int *qcol, const double *qval, char **varnames, char **constrnames, int copynames,
                  int warn) {
  *modelP = nullptr;
  if (env->IgnoreNames) name = nullptr, varnames = constrnames = nullptr;
  // Every column slot, slacks included, must be addressable as an int32.
  if (int64_t{numvars} + numconstrs > INT32_MAX) {
    seterror(env, TVK_ERROR_INVALID_ARGUMENT, 1, "Too many variables and constraints");
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  LoadArgs a{name, numvars, numconstrs, objsense, objcon, obj,  sense, rhs,  vbeg,     vlen,       vind,
             vval, lb,      ub,         vtype,    numqnz, qrow, qcol,  qval, varnames, constrnames};
  ModelGuard guard(allocmodel(env, ownenv, copystrings));
  if (!guard.model) return TVK_ERROR_OUT_OF_MEMORY;
  guard.model->status = 1;
  int rc = buildmodel(env, guard.model, a, copynames, warn);
  if (rc) return rc;
  *modelP = guard.release();
  return 0;
}

int loadmodelinternal(Env *env, Model **modelP, int ownenv, int copystrings, const char *name, int numvars,
                      int numconstrs, int objsense, double objcon, const double *obj, const char *sense,
                      const double *rhs, const int64_t *vbeg, const int *vlen, const int *vind, const double *vval,
                      const double *lb, const double *ub, const char *vtype, int numqnz, const int *qrow,
                      const int *qcol, const double *qval, char **varnames, char **constrnames, int copynames) {
  return loadmodelcore(env, modelP, ownenv, copystrings, name, numvars, numconstrs, objsense, objcon, obj, sense,
                       rhs, vbeg, vlen, vind, vval, lb, ub, vtype, numqnz, qrow, qcol, qval, varnames,
                       constrnames, copynames, 0);
}

int loadmodelwarn(Env *env, Model **modelP, int ownenv, int copystrings, const char *name, int numvars,
                  int numconstrs, int objsense, double objcon, const double *obj, const char *sense,
                  const double *rhs, const int64_t *vbeg, const int *vlen, const int *vind, const double *vval,
                  const double *lb, const double *ub, const char *vtype, int numqnz, const int *qrow,
                  const int *qcol, const double *qval, char **varnames, char **constrnames, int copynames) {
  return loadmodelcore(env, modelP, ownenv, copystrings, name, numvars, numconstrs, objsense, objcon, obj, sense,
                       rhs, vbeg, vlen, vind, vval, lb, ub, vtype, numqnz, qrow, qcol, qval, varnames,
                       constrnames, copynames, 1);
}

int newmodelinternal(Env *env, Model **modelP, int copystrings, const char *name, int numvars, const double *obj,
                     const double *lb, const double *ub, const char *vtype, char **varnames) {
  *modelP = nullptr;
  int64_t *vbeg = nullptr;
  int *vlen = nullptr;
  if (numvars > 0) {
    vbeg = envzalloc<int64_t>(env, static_cast<size_t>(numvars));
    vlen = envzalloc<int>(env, static_cast<size_t>(numvars));
  }
  EnvGuard gb(env, vbeg), gl(env, vlen);
  if (numvars > 0 && (!vbeg || !vlen)) return TVK_ERROR_OUT_OF_MEMORY;
  return loadmodelcore(env, modelP, 1, copystrings, name, numvars, 0, 1, 0.0, obj, nullptr, nullptr, vbeg, vlen,
                       nullptr, nullptr, lb, ub, vtype, 0, nullptr, nullptr, nullptr, varnames, nullptr, 1, 0);
}

int newemptymodel(Env *env, Model **modelP) {
  *modelP = nullptr;
  ModelGuard guard(allocmodel(env, 1, 1));
  if (!guard.model) return TVK_ERROR_OUT_OF_MEMORY;
  guard.model->status = 1;
  int rc = newproblemdata(guard.model->env, &guard.model->pdata);
  if (!rc) rc = buildattrindex(guard.model);
  if (rc) return rc;
  *modelP = guard.release();
  return 0;
}

}  // namespace tvk

using namespace tvk;

namespace {

// Column checks of a host's matrix: the begins and lengths first, so that
// nothing outside the host's arrays is read, then the values, then the row
// indices with one mark per row, cleared after each column.
template <class B>
int checkrowindices(Env *env, int numvars, int numconstrs, const B *vbeg, const int *vlen, const int *vind) {
  int *mark = envzalloc<int>(env, static_cast<size_t>(numconstrs > 0 ? numconstrs : 1));
  if (!mark) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard guard(env, mark);
  for (int j = 0; j < numvars; j++) {
    const int *ind = vind + vbeg[j];
    for (int e = 0; e < vlen[j]; e++) {
      int r = ind[e];
      if (r < 0 || r >= numconstrs) return TVK_ERROR_INDEX_OUT_OF_RANGE;
      if (mark[r]) return TVK_ERROR_DUPLICATES;
      mark[r] = 1;
    }
    for (int e = 0; e < vlen[j]; e++) mark[ind[e]] = 0;
  }
  return 0;
}

template <class B>
int checkcolumns(Env *env, int numvars, int numconstrs, const B *vbeg, const int *vlen, const int *vind,
                 const double *vval) {
  if (numvars == 0) return 0;
  int rc = checkbegins(env, "Column", numvars, vbeg, vlen, sumlengths(numvars, vlen));
  for (int j = 0; !rc && j < numvars; j++) rc = checkdblarray(env, vlen[j], vval + vbeg[j]);
  if (rc) return rc;
  return checkrowindices(env, numvars, numconstrs, vbeg, vlen, vind);
}

template <class B>
int checkloadargs(Env *env, TVKmodel **modelP, int numvars, int numconstrs, double objcon, const double *obj,
                  const char *sense, const double *rhs, const B *vbeg, const int *vlen, const int *vind,
                  const double *vval, const double *lb, const double *ub) {
  if (env->state == ENV_CREATED) return notstarted(env);
  if (!modelP) return TVK_ERROR_NULL_ARGUMENT;
  if (numvars < 0 || numconstrs < 0) return TVK_ERROR_INVALID_ARGUMENT;
  if (numvars > 0 && (!vbeg || !vlen || !vind || !vval)) return TVK_ERROR_NULL_ARGUMENT;
  if (numconstrs > 0 && (!sense || !rhs)) return TVK_ERROR_NULL_ARGUMENT;
  int rc = checkfinitevalue(env, objcon);
  if (!rc) rc = checknanarray(env, numvars, obj);
  if (!rc) rc = checknanarray(env, numvars, lb);
  if (!rc) rc = checknanarray(env, numvars, ub);
  if (!rc) rc = checknanarray(env, numconstrs, rhs);
  if (rc) return rc;
  return checkcolumns(env, numvars, numconstrs, vbeg, vlen, vind, vval);
}

int finishload(Env *env, TVKmodel **modelP, Model *m, int rc, const char *logname) {
  *modelP = reinterpret_cast<TVKmodel *>(m);
  if (!rc && logname && env->TORV_PAR_LOGMODELS == 1)
    logprintf(env, "MODEL LOG: %s %p\n", logname, static_cast<void *>(m));
  seterrortext(env, rc);
  return rc;
}

}  // namespace

TVK_API int TVKnewmodel(TVKenv *h, TVKmodel **modelP, const char *name, int numvars, const double *obj,
                        const double *lb, const double *ub, const char *vtype, char **varnames) {
  Env *env = reinterpret_cast<Env *>(h);
  int rc = validateenv(env);
  if (rc) return rc;
  clearerror(env);
  if (env->state == ENV_CREATED) rc = notstarted(env);
  else if (numvars < 0) rc = TVK_ERROR_INVALID_ARGUMENT;
  else if (!modelP) rc = TVK_ERROR_NULL_ARGUMENT;
  else if (!(rc = checknanarray(env, numvars, obj)) && !(rc = checknanarray(env, numvars, lb)))
    rc = checknanarray(env, numvars, ub);
  if (rc) {
    seterrortext(env, rc);
    return rc;
  }
  Model *m = nullptr;
  rc = newmodelinternal(env, &m, 1, name, numvars, obj, lb, ub, vtype, varnames);
  return finishload(env, modelP, m, rc, "TVKnewmodel");
}

TVK_API int TVKXloadmodel(TVKenv *h, TVKmodel **modelP, const char *name, int numvars, int numconstrs,
                          int objsense, double objcon, const double *obj, const char *sense, const double *rhs,
                          const int64_t *vbeg, const int *vlen, const int *vind, const double *vval,
                          const double *lb, const double *ub, const char *vtype, char **varnames,
                          char **constrnames) {
  Env *env = reinterpret_cast<Env *>(h);
  int rc = validateenv(env);
  if (rc) return rc;
  clearerror(env);
  rc = checkloadargs(env, modelP, numvars, numconstrs, objcon, obj, sense, rhs, vbeg, vlen, vind, vval, lb, ub);
  if (rc) {
    seterrortext(env, rc);
    return rc;
  }
  Model *m = nullptr;
  rc = loadmodelcore(env, &m, 1, 1, name, numvars, numconstrs, objsense, objcon, obj, sense, rhs, vbeg, vlen, vind,
                     vval, lb, ub, vtype, 0, nullptr, nullptr, nullptr, varnames, constrnames, 1, 1);
  return finishload(env, modelP, m, rc, nullptr);
}

TVK_API int TVKloadmodel(TVKenv *h, TVKmodel **modelP, const char *name, int numvars, int numconstrs, int objsense,
                         double objcon, const double *obj, const char *sense, const double *rhs, const int *vbeg,
                         const int *vlen, const int *vind, const double *vval, const double *lb, const double *ub,
                         const char *vtype, char **varnames, char **constrnames) {
  Env *env = reinterpret_cast<Env *>(h);
  int rc = validateenv(env);
  if (rc) return rc;
  clearerror(env);
  rc = checkloadargs(env, modelP, numvars, numconstrs, objcon, obj, sense, rhs, vbeg, vlen, vind, vval, lb, ub);
  if (rc) {
    seterrortext(env, rc);
    return rc;
  }
  int64_t *wide = numvars > 0 ? envalloc<int64_t>(env, static_cast<size_t>(numvars)) : nullptr;
  EnvGuard guard(env, wide);
  if (numvars > 0 && !wide) return finishload(env, modelP, nullptr, TVK_ERROR_OUT_OF_MEMORY, nullptr);
  for (int j = 0; j < numvars; j++) wide[j] = vbeg[j];
  Model *m = nullptr;
  rc = loadmodelcore(env, &m, 1, 1, name, numvars, numconstrs, objsense, objcon, obj, sense, rhs, wide, vlen, vind,
                     vval, lb, ub, vtype, 0, nullptr, nullptr, nullptr, varnames, constrnames, 1, 1);
  return finishload(env, modelP, m, rc, "TVKloadmodel");
}
