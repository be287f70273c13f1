// The optimality system of a model with a quadratic objective, on which
// the QP simplex works, and the installation of a basis into its working
// record. With n columns and m rows (N = n + m) the system has N rows and
// N columns:
//   column j < n (x_j): -Q_jk in stationarity row k for every term of Q
//     (the diagonal once, an off-diagonal term in both rows), and a_ij in
//     row n + i;
//   column n + i (y_i): a_ij in stationarity row j;
//   rows 0..n-1: sense '=', right-hand side c_j; rows n..N-1: the model's
//     rows ('>' rows are held negated, so they are '<' here);
//   bounds of x the model's, of y [-inf, inf] for '=' rows, else [-inf, 0].
// The slack z_j of stationarity row j is the reduced cost of x_j; the slack
// s_i of model row i is its row slack.
#pragma once

#include "model/pdata.h"

namespace tvk {

struct Env;
struct Model;

// The record is a problem data of its own, held by the model as its
// working problem data until its scaling changes or the model is freed.
using KktProblem = ProblemData;

// Builds the optimality system of the model's (scaled) problem data into
// *out. 0 or 10001.
int buildkktproblem(Model *model, KktProblem **out);

// Fills the statuses of the model's working record over the optimality
// system from VBasis codes (n) and CBasis codes (m), one member of each
// pair basic, and asks for a fresh factorisation of the installed basis.
void installvcbasis(Model *model, const int *vbasis, const int *cbasis);

}  // namespace tvk
