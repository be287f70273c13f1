// Nonlinear-constraint records as the file formats reach them: queueing a
// record read from a file, and the accessors a writer uses to print one.
#pragma once

#include "nonlinear/nlexpr.h"

namespace tvk {

struct Model;
struct NlConstr;
struct NlExpr;

// Queues a nonlinear-constraint record stating that the resultant relates
// to the function by sense ('=', '<', '>'). For an expression (type 6,
// argument -1) count is the node count, intdata the opcodes followed by the
// parent positions and dbldata the node data; for a function type (9..19)
// count and dbldata are the coefficients and param the parameter a.
int addnlconstr(Model *model, const char *name, int type, char sense, int resvar, int argvar, int count,
                const int *intdata, const double *dbldata, double param);

// The keyword of a function type, null for an unknown type.
const char *nlfunctypename(int type);
int nlconstrisexpr(const NlConstr *rec);
NlExpr *nlconstrexpr(const NlConstr *rec);
int nlconstrresvar(const NlConstr *rec);
char nlconstrsense(const NlConstr *rec);
// The record's name, or its default name, into a buffer of 256 bytes.
void formatnlconstrname(const NlConstr *rec, char *buffer);
int getnlconstrdata(const NlConstr *rec, int *type, char *sense, int *resvar, int *argvar, double *a, int *ncoef,
                    double **coef);
int getexprarrays(const NlExpr *expr, int *nnodes, int **opcode, double **data, int **parent);

}  // namespace tvk
