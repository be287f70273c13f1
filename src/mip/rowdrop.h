// Whether a row may leave a node's LP because no point that improves on
// the incumbent can violate it.
#pragma once

#include <cstdint>

namespace tvk {

struct WorkCounter;

// The at-most row sum coefs[k] x[cols[k]] <= rhs over n entries, with the
// node's bounds lb, ub, the reduced costs rc of its optimal LP
// (minimisation form) and gap = cutoff - LP objective >= 0. A point whose
// objective is within the gap keeps every column j with rc[j] > 0 below
// lb[j] + gap / rc[j] and every column with rc[j] < 0 above ub[j] + gap /
// rc[j] (rounded inward for integer types); 1 when the row's largest
// activity over those bounds is at most rhs, else 0.
int rowdroppable(int n, const int32_t *cols, const double *coefs, const char *types, const double *lb,
                 const double *ub, const double *rc, WorkCounter *counter, double rhs, double gap);

}  // namespace tvk
