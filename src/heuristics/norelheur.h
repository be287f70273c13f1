// The NoRel heuristic: a search for MIP solutions before (or without) the
// root relaxation. Rounds of neighbourhood tasks run on the environment's
// thread pool, each fixing part of a pool point and solving the rest as a
// sub-MIP; the driver keeps the pools, chooses the neighbourhood kinds by
// their record of success per unit of work, advances a rounding dive on
// the relaxation point while no solution is known, and moves from the
// violation phase to the objective phase once the MIP has an incumbent.
#pragma once

namespace tvk {

struct MipWork;
struct Model;
struct WorkCounter;

// Runs NoRel on the record's working model until one of the NoRel limits
// (NoRelHeurTime, NoRelHeurWork, NoRelHeurSolutions), a limit of the MIP,
// a proceed request or the status of relaxmodel (may be null) ends it.
// Every point found is submitted under heuristic code 27. 0, 10001 or the
// error of a worker or a callee.
int norelheur(MipWork *mip, Model *relaxmodel, WorkCounter *counter);

// Score of a neighbourhood kind with the given successes and work when
// the eligible kinds spent total work: successes per work plus the
// exploration term sqrt(2 ln(max(total, 1)) / work); 0 without work.
double norelkindscore(double successes, double work, double total);

}  // namespace tvk
