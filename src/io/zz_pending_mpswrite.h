// TEMPORARY (delete with zz_pending_mpswrite.cpp when the owners' versions
// are merged): declarations of the nonlinear-record services
// the MPS writer calls, which are being written in their own folders. Their
// stand-in definitions answer "Unsupported operation".
#pragma once

#include "io/io.h"
#include "nonlinear/nlexpr.h"
#include "torvek_c.h"

namespace tvk {

struct Model;
struct NlConstr;
struct NlExpr;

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
