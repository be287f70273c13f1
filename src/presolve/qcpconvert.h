// Conversion of quadratic constraints for the mixed-integer search: the
// tests that decide whether a quadratic form can be linearised through
// product columns, and what that would cost.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;

// The big-M limit of product linearisation: PreSOS1BigM, or 1000 when
// that parameter is negative.
double qlinbigm(const Env *env);

// 1 when every term (rows[k], cols[k], coefs[k]) has a binary-like factor
// (type not 'C', bounds within [0, 1]), else 0. The estimated new columns
// and rows (either pointer may be null) are counted over all terms.
int qlinearizable(int n, const int *rows, const int *cols, const double *coefs, const char *types, const double *lb,
                  const double *ub, char sense, double bigm, int64_t *newcols, int64_t *newrows);

// 1 for a quadratic equality that linearisation cannot remove (always,
// with PreQLinearize 0), else 0; inequalities and empty forms give 0.
int isnonlinearizableeq(const Env *env, int n, const int *rows, const int *cols, const double *coefs,
                        const char *types, const double *lb, const double *ub, char sense);

}  // namespace tvk

namespace tvk {

struct Model;
struct WorkCounter;

// For every column that occurs only in products of the n terms, appends the
// square (column, column, 0) and increases n. mark is zero over the columns
// on entry and on return; the arrays must have room for 2n terms.
void addzerodiagterms(int *n, int *rows, int *cols, double *vals, int *mark);

// The size test of the conversion, on the entries (new columns and rows and
// the model's own) the converted model would hold. Up to 2000000000 *stop
// is 0 and so is the result; beyond, *stop is 1 and the conversion ends
// there with the result: 10025 when PreQLinearize is 1 or more, else 0
// (the quadratic parts not yet converted stay as they are).
int qcsizecheck(const Env *env, int64_t entries, int *stop);

// Rewrites the quadratic objective and constraints of a presolved model for
// the mixed-integer search: linearisable products become product columns,
// one-product rows bilinear constraints, convex and cone constraints stay
// quadratic (cones on new columns), and with NonConvex 2 or -1 the
// non-convex ones are split into product columns. effort selects the size
// limits. objmoved: the objective was not convex and was moved into a
// constraint; qcadded: quadratic constraints were added that need
// converting. 0, 3 (infeasible), a model status 9, 11, 16 or 17, 10001,
// 10020, 10021, 10025 or a model-change error.
int convertqconstrs(Model *model, int effort, int *objmoved, int *qcadded, WorkCounter *work);

}  // namespace tvk
