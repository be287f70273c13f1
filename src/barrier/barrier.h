// The barrier method as the solve dispatch calls it.
#pragma once

namespace tvk {

struct Model;
struct WorkCounter;
struct InteriorSol;

// Solves the model by the interior-point method; the result is the
// model's InteriorSol. 0 or an error code.
int solvebarrier(Model *model, WorkCounter *counter);
// 1 when crossover applies to the model: no quadratic objective, no
// quadratic constraints and Crossover not 0.
int cancrossover(Model *model);
// Crossover on a model that holds an interior solution (of the barrier or
// of PDHG); leaves a basic solution in the model's LP working record.
// startwork is the counter's work when the calling solve began; without
// it the counter's current work is taken. 0 or an error code.
int barriercrossover(Model *model, WorkCounter *counter, double startwork);
int barriercrossover(Model *model, WorkCounter *counter);
// A copy of the model's interior solution with its own primal values,
// reduced costs, slacks and duals (the other vector slots null); null when
// the model has none. 0 or 10001 (then nothing is left allocated).
int copyinteriorsol(Model *model, InteriorSol **copy);
// Builds the symmetry-reduced LP of the model into its symmodel with the
// two orbit maps; *outcome is the code kept in symstate. 0 or an error code
// (9, 11, 16 and 17 for the time, interrupt, work and memory limits).
int reducelpsymmetry(Model *model, int *outcome, WorkCounter *counter);
// Maps the solution of the symmetry-reduced LP back to the model and
// prepares crossover. 0 or an error code.
int mapsymmetrysol(Model *model, int flag, WorkCounter *counter);
// Tests the quadratic part of the model's objective for positive
// semi-definiteness: 0 when it is, 10020 when it is not, another error code
// otherwise. binflag exempts binary columns from the diagonal test. When
// any of maxadj (diagonal shift that would make Q PSD), binsum or bincount
// (variables the factorisation kept) is given, the call only measures;
// otherwise a non-PSD Q is reported as an error. work and factor, when
// given, hand a factorisation from one call to the next; adjusted is set
// when the model's Q was changed. Every pointer may be null.
int checkobjqpsd(Model *model, int binflag, double *maxadj, double *binsum, int *bincount, void **work,
                 void **factor, int *adjusted, WorkCounter *counter);

// Whether solvebarrier can run; the automatic concurrent choices race only
// the simplex methods while it cannot.
inline constexpr bool BARRIER_AVAILABLE = true;

}  // namespace tvk
