// What the model layer reads of the LP working record: whether a solution
// is held, the basis in the model's terms, and the dual norms.
#pragma once

#include <cstdint>

namespace tvk {

struct LpWork;
struct Model;

// 0 without problem data or with status Loaded; with an LP working record
// whose mask is nonzero, 1 when it holds every bit of mask (1 basis,
// 2 primal values, 4 dual values); else 1 when the model keeps an interior
// solution and the basis bit is not asked for.
int hassolinfo(Model *model, int mask);

// The record's basis statuses of the constraints: after the columns, or,
// for a QP, after numconstrs + 2 x numvars entries.
const int32_t *lprowstatus(const LpWork *lp, int numvars, int numconstrs, int isqp);
// A status of the record (0 or more basic, -1/-4 lower, -2/-5 upper, -3/-6
// free) as a basis code: 0, -1, -2 or -3; flipped swaps lower and upper.
int32_t lpbasiscode(int32_t status, bool flipped);
// 1 when the record's basis belongs to the model's current counts.
int haslpbasis(Model *model);

// Basis codes in the model's terms (0 basic, -1 at lower, -2 at upper,
// -3 superbasic), from the warm-start basis when the record holds a
// checked or carried one, else from the LP working record. Either output
// may be null; 10005 when neither holds a basis.
int getlpbasis(Model *model, int *vbasis, int *cbasis);
// The same for a range (first, count) or a list of variables (constraints).
int getlpvbasis(Model *model, int first, int count, const int *list, int *out);
int getstoredcbasis(Model *model, int first, int count, const int *list, int *out);

// What the LP working record can say about dual norms: 0 nothing, 1 norms
// computed from the factor, 2 stored pricing weights.
int lpdualnormkind(Model *model);
// Dual norms of variables (isconstr 0) or constraints (1): mode 2 the
// stored pricing weights, mode 1 computed from the factor.
int getlpdualnorm(Model *model, int first, int count, const int *list, double *out, int isconstr, int mode);
// Primal values and constraint duals of the LP working record in the
// model's terms.
int getlpx(Model *model, int first, int count, const int *list, double *out);
int getlppi(Model *model, int first, int count, const int *list, double *out);

// Marks the record's row-wise nonbasic matrix out of date after a bound of
// a nonbasic column moved to or from infinity.
void marknonbasicrowsstale(LpWork *lp);

}  // namespace tvk
