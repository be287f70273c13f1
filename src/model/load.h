// Building a model with its problem data from arrays: the loaders that the
// exported calls, the file readers and the solver components use.
//
// A load takes a column-wise linear model (the entries of column j are
// vind/vval[vbeg[j] .. vbeg[j] + vlen[j] - 1]) and optionally a quadratic
// objective in stored form (one term per pair, row <= column, twice the
// coefficient). The loaders trust their arrays: the exported calls check a
// host's arrays before they get here. Any array but sense/rhs with rows and
// the matrix arrays with entries may be null (objective 0, bounds [0, 1e30],
// type 'C', default names). The result is a model with status 1 whose data
// keep every convention of model/pdata.h; on failure *modelP is null and
// nothing is left allocated.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;

// ownenv: the model gets a private copy of env (text parameters duplicated
// with copystrings). copynames 1 copies every name into one block of the
// name arena, with "C%d"/"R%d" for missing or empty ones; 0 keeps the given
// pointers, which must outlive the model. warn 1 logs the small-coefficient
// warnings.
int loadmodelcore(Env *env, Model **modelP, int ownenv, int copystrings, const char *name, int numvars,
                  int numconstrs, int objsense, double objcon, const double *obj, const char *sense,
                  const double *rhs, const int64_t *vbeg, const int *vlen, const int *vind, const double *vval,
                  const double *lb, const double *ub, const char *vtype, int numqnz, const int *qrow,
                  const int *qcol, const double *qval, char **varnames, char **constrnames, int copynames, int warn);

// loadmodelcore without the warnings, for models the solver components build.
int loadmodelinternal(Env *env, Model **modelP, int ownenv, int copystrings, const char *name, int numvars,
                      int numconstrs, int objsense, double objcon, const double *obj, const char *sense,
                      const double *rhs, const int64_t *vbeg, const int *vlen, const int *vind, const double *vval,
                      const double *lb, const double *ub, const char *vtype, int numqnz, const int *qrow,
                      const int *qcol, const double *qval, char **varnames, char **constrnames, int copynames);

// loadmodelcore with the warnings, for the file readers.
int loadmodelwarn(Env *env, Model **modelP, int ownenv, int copystrings, const char *name, int numvars,
                  int numconstrs, int objsense, double objcon, const double *obj, const char *sense,
                  const double *rhs, const int64_t *vbeg, const int *vlen, const int *vind, const double *vval,
                  const double *lb, const double *ub, const char *vtype, int numqnz, const int *qrow,
                  const int *qcol, const double *qval, char **varnames, char **constrnames, int copynames);

// A model of numvars variables and no constraints, with a private
// environment and copied names, and no warnings.
int newmodelinternal(Env *env, Model **modelP, int copystrings, const char *name, int numvars, const double *obj,
                     const double *lb, const double *ub, const char *vtype, char **varnames);

// An empty model (no variables, no constraints) with a private environment
// whose text parameters are duplicated: the local shell of a model held by
// a server.
int newemptymodel(Env *env, Model **modelP);

}  // namespace tvk
