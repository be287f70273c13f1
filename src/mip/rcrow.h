// Whether a row may leave a node's LP because raising its activity to a
// violation costs more, by the reduced costs of the node's relaxation, than
// the gap to the cutoff allows.
#pragma once

#include <cstdint>

namespace tvk {

struct WorkCounter;

// The at-most row sum coefs[k] x[cols[k]] <= b over n entries, with the
// node's bounds lb, ub, the reduced costs rc of its optimal LP
// (minimisation form) and c = cutoff - node bound. 1 when every point
// whose objective stays within c keeps the row's activity below its
// violation target (b, or floor(b) + 1 for a row over integer columns with
// integral coefficients), else 0. A column of a type other than 'C', 'B'
// and 'I' (semi-continuous, semi-integer) may sit at 0 outside its bounds:
// such a row always gives 0.
int rcrowredundant(int n, const int32_t *cols, const double *coefs, const char *types, const double *lb,
                   const double *ub, const double *rc, WorkCounter *counter, double b, double c);

// The same test for a row as stored (sense '<' or '>'; '=' rows always
// give 0): a '>' row is negated into scratch (n entries) first.
int rcrowredundantsense(int n, const int32_t *cols, const double *coefs, char sense, const char *types,
                        const double *lb, const double *ub, const double *rc, WorkCounter *counter, double b,
                        double c, double *scratch);

}  // namespace tvk
