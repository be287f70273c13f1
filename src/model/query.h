// Model data queries in the host's terms. The exported calls (TVKgetcoeff,
// TVKgetvars, TVKgetconstrs, TVKgetsos, TVKgetq, TVKgetqconstr,
// TVKgetpwlobj and their X forms) are declared in torvek_c.h; this header
// holds what other parts of the library share with them.
#pragma once

namespace tvk {

struct ProblemData;

// A stored matrix value of (row, col) in the host's terms: scale factors
// divided out, the negation of '>' rows and of flipped columns undone.
double usercoef(const ProblemData *pd, int row, int col, double v);
// The piecewise-linear objective points of column var in the host's terms
// into x and y (when both are given); their count.
int userpwlpoints(const ProblemData *pd, int var, double *x, double *y);

}  // namespace tvk
