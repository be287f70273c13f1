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

// Crossover: from the model's PStart and DStart (flag 1) or from its
// interior solution (flag 0); dispatchcrossover picks the concurrent form
// for Crossover 5 on several threads. 0 or an error code.
int runcrossover(Model *model, int flag, WorkCounter *timer);
int dispatchcrossover(Model *model, int threads, WorkCounter *timer, double timeleft);
// Crossover is in the library: a warm basis crushed onto a presolved model
// into both start vectors drives crossover.
inline constexpr bool CROSSOVER_BUILT = true;
// The network simplex on a pure network LP: *outcome 1 not attempted,
// 2 optimal with *basis (columns then rows, allocated on the model's
// environment, freed by the caller) to be finished by the simplex, else a
// final status. values may be null. 0 or an error code.
int networksimplex(Model *model, WorkCounter *timer, int *outcome, int **basis, double **values);
// True with the network simplex in the library: the automatic NetworkAlg
// tries it on a network LP before the primal simplex.
inline constexpr bool NETWORK_SIMPLEX_BUILT = true;
// Sifting is in the library: the automatic choice of the dual simplex
// picks it for wide LPs.
inline constexpr bool SIFTING_BUILT = true;
// Installs the given basis (else the warm-start basis, else none) in a
// fresh working record and re-solves warm, with the QP simplex for a
// quadratic objective. 0 or an error code.
int resolvefrombasis(Model *model, int flag, const int *cbasis, const int *rbasis, WorkCounter *timer);

// The QP work record in the layout of the record's precision; 0 or 10001.
int allocqpwork(LpWork *lp);
// Frees both precisions of it and clears the slots.
void freeqpwork(LpWork *lp);

}  // namespace tvk
