// Degenerate moves: other optimal solutions of a dual-degenerate
// relaxation. At the root, moves along the feasible directions at the
// relaxation point give other optimal bases for reduced-cost fixing (and,
// when a move is impossible, columns and rows that can never leave their
// bound); in relaxation solves, moves over the optimal face look for a
// solution with fewer fractional integer columns and adopt its basis.
#pragma once

namespace tvk {

struct MipRelax;
struct Model;
struct NodeHandle;
struct NodeLpResult;
struct WorkCounter;
struct WorkerContext;

// Root: a moves along the directions of the optimal root relaxation
// (a = -1: DegenMoves, itself -1 meaning 3, with two unproductive moves
// ending the loop; otherwise a unproductive moves end it). Each feasible
// move re-solves a copy of the relaxation into another optimal basis whose
// reduced costs go to rcfixroot; an infeasible one turns its proof into
// global bounds. The node's relaxation values are the relaxation's own
// again at the end. 0 or an error code.
int degenmoves(NodeHandle *node, MipRelax *relax, int a, WorkCounter *counter);

// Relaxation solves: up to a moves over the optimal face of the solved
// relaxation, each with an objective that pushes integer columns toward
// integral values, adopting the basis of a face solution with fewer
// fractional integer columns (a > 0 needs at least 10 of them). a < 0 asks
// for |a| moves under random objectives whose optimal face basis is adopted
// whatever its integrality. Between moves a rounded point is repaired into
// a heuristic solution. 0 or an error code.
int rundegenmoves(NodeHandle *node, WorkerContext *worker, MipRelax *relax, int a, WorkCounter *counter);

// Moves fractional integer columns whose rows are all slack inequalities
// with zero dual to a bound the slacks allow, adjusts the basis and
// re-solves briefly from it. 0 or an error code.
int pushfraccols(NodeHandle *node, MipRelax *relax, WorkCounter *counter);

}  // namespace tvk
