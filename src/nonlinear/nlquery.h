// What other subsystems ask of the nonlinear layer about a model: its
// stored NLP start, the fold of nonlinear constraints into a fingerprint,
// the nonlinear-constraint violations of a point, and the column
// maps of the nonlinear constraints.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct NlConstr;

// 1 when the model's warm start holds a start vector covering every
// variable and every linear constraint, else 0.
int hasnlpsol(Model *model);
// That start vector under the same condition: 0 with *vector pointing into
// the warm start, else 10005 with *vector null.
int getnlpsol(Model *model, const double **vector);

// Folds the model's nonlinear-constraint records into the running
// fingerprint state; 0 or an error code.
int hashnlconstrs(Model *model, uint64_t *state);

// The largest violation at x over the nonlinear constraints of the
// model's problem data and the index of the first record reaching it
// (index may be null); 0 and -1 without such constraints. 0 or the error
// of an expression evaluation.
int maxnlconstrviol(Model *model, const double *x, double *violation, int *index);

// The violation at x of nonlinear constraint k of the model's problem
// data (0 when it holds). 0 or an error code.
int nlconstrviolation(Model *model, int k, const double *x, double *violation);

// Per column of ncols, the records of the n given ones that use it as
// resultant and as argument (also through the variable nodes of
// expressions), in compressed form: the starts have ncols + 1 entries. All
// four outputs are null when n is 0. 0 or 10001.
int mapnlconstrcols(Env *env, int ncols, int n, NlConstr *const *records, int32_t **resstart, int32_t **reslist,
                    int32_t **argstart, int32_t **arglist);

}  // namespace tvk
