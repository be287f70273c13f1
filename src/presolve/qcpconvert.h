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
