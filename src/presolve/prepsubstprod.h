// Eliminating columns that a quadratic constraint defines: substitution of
// product-defined columns for the local target, aggregation of columns
// through quadratic equalities, the column-flag refresh both rely on, the
// edit of the objective's quadratic part they share and the cheap
// semi-definiteness test of a quadratic form.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct PresolveModel;
struct WorkCounter;

// Columns x with a x + q y z (sense) r as their defining quadratic
// constraint are replaced by r/a - (q/a) y z in every linear row (which
// turns into a quadratic constraint) and in the objective; each gets a
// type-16 reduction record. Meant for a working model in the linked form
// that is solved to local optimality. 0, 3 (a rewritten row cannot hold)
// or 10001.
int substprodcols(Env *env, PresolveModel *pm, WorkCounter *counter);

// Recomputes PCF_QCQUAD and PCF_QCLIN from the live quadratic constraints,
// and PCF_QOBJ from the objective's quadratic part when the model has one.
void updateqcolflags(PresolveModel *pm, WorkCounter *counter);

// Adds terms to the objective's quadratic part (created when absent):
// term t adds coef[t] x_i x_j, i = rows[t], j = cols[t] (a square when
// i = j). Afterwards every column's off-diagonal list is sorted with
// repeated columns summed, entries within 1e-13 dropped, the lists laid out
// contiguously and PCF_QOBJ set exactly on the columns with terms. 0 or
// 10001 (the part is then unchanged).
int prepqobjaddterms(Env *env, PresolveModel *pm, int count, const int32_t *rows, const int32_t *cols,
                     const double *coef);

// Whether s Q is positive semi-definite for the form Q = sum vals x_i x_j
// over n terms: a diagonal-dominance test first and, with fullcheck, a
// factorisation of the form over the model's variables when that test
// fails. densework holds 2 ncols doubles, zero on entry and on return.
// 0 or 10001.
int isqformpsd(Model *model, int s, int n, int ncols, double *densework, const int32_t *rows, const int32_t *cols,
               const double *vals, int fullcheck, int *ispsd, WorkCounter *counter);

}  // namespace tvk
