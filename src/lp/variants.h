// What the simplex driver uses of the simplex variants: sifting, the
// piecewise-linear and the QP simplex (in both precisions, with the return
// codes of the simplex loops), the start installation and piece placement of
// a piecewise-linear objective, and the QP work record.
#pragma once

#include "runtime/quad.h"

namespace tvk {

struct LpWork;
struct Model;
struct WorkCounter;

template <class T> int siftingsolve(Model *model, WorkCounter *work);
template <class T> int pwlsimplex(Model *model, WorkCounter *work);
template <class T> int qpsimplex(Model *model, WorkCounter *work);
extern template int siftingsolve<double>(Model *, WorkCounter *);
extern template int siftingsolve<quad>(Model *, WorkCounter *);
extern template int pwlsimplex<double>(Model *, WorkCounter *);
extern template int pwlsimplex<quad>(Model *, WorkCounter *);
extern template int qpsimplex<double>(Model *, WorkCounter *);
extern template int qpsimplex<quad>(Model *, WorkCounter *);

// The start installation of a model with a piecewise-linear objective:
// statuses, column values and row duals (any may be null). 0 or an error.
int installpwlstart(Model *model, const int *cstat, const int *rstat, double *x, const double *pi);
// Puts a column of a piecewise-linear objective on one of its pieces.
void setpwlpiece(LpWork *lp, int column, int piece);

// The QP work record in the layout of the record's precision; 0 or 10001.
int allocqpwork(LpWork *lp);
// Frees both precisions of it and clears the slots.
void freeqpwork(LpWork *lp);

}  // namespace tvk
