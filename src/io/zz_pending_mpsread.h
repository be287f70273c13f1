// TEMPORARY: declarations of the model-building calls the MPS reader uses
// that are still being written on other branches. Delete this header (and
// zz_pending_mpsread.cpp) once torvek_c.h and the owning areas' headers
// declare them; the include in mpsmodel.cpp and mpsgencons.cpp then points
// at those headers instead.
#pragma once

#include "torvek_c.h"

extern "C" {
int TVKaddsos(TVKmodel *model, int numsos, int nummembers, const int *types, const int *beg, const int *ind,
              const double *weight);
int TVKaddqconstr(TVKmodel *model, int numlnz, const int *lind, const double *lval, int numqnz, const int *qrow,
                  const int *qcol, const double *qval, char sense, double rhs, const char *constrname);
int TVKaddgenconstrMax(TVKmodel *model, const char *name, int resvar, int nvars, const int *vars, double constant);
int TVKaddgenconstrMin(TVKmodel *model, const char *name, int resvar, int nvars, const int *vars, double constant);
int TVKaddgenconstrAbs(TVKmodel *model, const char *name, int resvar, int argvar);
int TVKaddgenconstrAnd(TVKmodel *model, const char *name, int resvar, int nvars, const int *vars);
int TVKaddgenconstrOr(TVKmodel *model, const char *name, int resvar, int nvars, const int *vars);
int TVKaddgenconstrNorm(TVKmodel *model, const char *name, int resvar, int nvars, const int *vars, double which);
int TVKaddgenconstrNL(TVKmodel *model, const char *name, int resvar, int nnodes, const int *opcode,
                      const double *data, const int *parent);
int TVKaddgenconstrIndicator(TVKmodel *model, const char *name, int binvar, int binval, int nvars, const int *ind,
                             const double *val, char sense, double rhs);
int TVKaddgenconstrPWL(TVKmodel *model, const char *name, int xvar, int yvar, int npts, const double *xpts,
                       const double *ypts);
int TVKsetpwlobj(TVKmodel *model, int var, int npoints, const double *x, const double *y);
int TVKupdatemodel(TVKmodel *model);
}

namespace tvk {

struct Env;
struct Model;

// Model building (bilinear rows, function constraints with option values).
int addconstrinternal(Env *env, Model *model, int numlnz, const int *lind, const double *lval, int var1, int var2,
                      char sense, double coef, double rhs, const char *name, int flip);
int addgenconstrfunc(Model *model, const char *name, int xvar, int yvar, int type, int ncoef, const double *coef,
                     int funcpieces, double a, double funcpiecelength, double funcpieceerror, double funcpieceratio,
                     int funcnonlinear);
// Nonlinear-constraint records: for an expression (type 6, argument -1)
// count nodes with intdata = the opcodes then the parents and dbldata the
// node data; for a function type count coefficients in dbldata and param a.
int addnlconstr(Model *model, const char *name, int type, char sense, int resvar, int argvar, int count,
                const int *intdata, const double *dbldata, double param);
// Name lookups of the general-constraint kinds (0..18, 19 SIGNPOW) and of
// the expression opcodes (0..19); -1 when unknown.
int genconstrtypefromname(const char *name);
int opcodefromname(const char *name);

}  // namespace tvk
