// TEMPORARY (delete with zz_pending_mpswrite.cpp when the owners' versions
// are merged): declarations of the general-constraint, nonlinear-record and
// row-matrix services the MPS writer calls, which are being written in
// their own folders. Their stand-in definitions answer "Unsupported
// operation".
#pragma once

#include "io/io.h"
#include "nonlinear/nlexpr.h"
#include "torvek_c.h"

namespace tvk {

struct Model;
struct NlConstr;
struct NlExpr;

// model/: general constraints and the row-wise copy.
const char *genconstrtypename(int type);
int formatgenconstrname(Model *model, int index, char *buffer);
// Arrays are owned by the model.
int getgenconstrnl(Model *model, int index, int *resvar, int *nnodes, int **opcode, double **data, int **parent);
int getgenconstrpwl(Model *model, int index, int *xvar, int *yvar, int *npts, double **x, double **y);
int getgenconstrfunc(Model *model, int index, int *xvar, int *yvar, double *a, int *ncoef, double **coef,
                     int *funcpieces, double *funcpiecelength, double *funcpieceerror, double *funcpieceratio,
                     int *funcnonlinear);
int buildrowmatrix(Model *model);

// nonlinear/: expression opcodes and nonlinear-constraint records.
const char *nlfunctypename(int type);
int nlconstrisexpr(const NlConstr *rec);
NlExpr *nlconstrexpr(const NlConstr *rec);
int nlconstrresvar(const NlConstr *rec);
char nlconstrsense(const NlConstr *rec);
void formatnlconstrname(const NlConstr *rec, char *buffer);
int getnlconstrdata(const NlConstr *rec, int *type, char *sense, int *resvar, int *argvar, double *a, int *ncoef,
                    double **coef);
int getexprarrays(const NlExpr *expr, int *nnodes, int **opcode, double **data, int **parent);

}  // namespace tvk

// Exported getters of general constraints (torvek_c.h gets them with their
// implementation).
extern "C" {
int TVKgetgenconstrMax(TVKmodel *model, int genconstr, int *resvarP, int *nvarsP, int *vars, double *constantP);
int TVKgetgenconstrMin(TVKmodel *model, int genconstr, int *resvarP, int *nvarsP, int *vars, double *constantP);
int TVKgetgenconstrAbs(TVKmodel *model, int genconstr, int *resvarP, int *argvarP);
int TVKgetgenconstrAnd(TVKmodel *model, int genconstr, int *resvarP, int *nvarsP, int *vars);
int TVKgetgenconstrOr(TVKmodel *model, int genconstr, int *resvarP, int *nvarsP, int *vars);
int TVKgetgenconstrNorm(TVKmodel *model, int genconstr, int *resvarP, int *nvarsP, int *vars, double *whichP);
int TVKgetgenconstrIndicator(TVKmodel *model, int genconstr, int *binvarP, int *binvalP, int *nvarsP, int *vars,
                             double *vals, char *senseP, double *rhsP);
}
