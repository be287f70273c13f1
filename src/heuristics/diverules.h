// The dive rules of the fix-and-dive heuristic: each looks at the dive
// node's relaxation values (x, reduced costs, row duals) and at the dive's
// domain store, picks columns or rows by its own score and tightens bounds
// in the store, with propagation, until the store has made T bound
// changes, becomes infeasible or stops, or the candidates run out. None
// solves anything. Scores carry a tie-break of U * 1e-8, U drawn from the
// caller's random state in candidate order.
#pragma once

#include <cstdint>

namespace tvk {

struct DomainStore;
struct MipWork;
struct Model;
struct NodeHandle;
struct RandState;
struct WorkCounter;

// Direction codes of fixcandidatelist.
enum DiveDirection : int8_t {
  DIVE_ATLOWER = -2,  // fix at the lower bound
  DIVE_DOWN = -1,     // round down
  DIVE_NEAREST = 0,   // round to nearest
  DIVE_UP = 1,        // round up
  DIVE_ATUPPER = 2,   // fix at the upper bound
};

// Applies the listed columns in order (dirs null: all to nearest), each
// with propagation; a side that conflicts is undone and the other side
// taken. *conflict 1 when the last candidate conflicted both ways (the
// list then stops). 0 always (the store holds the outcome).
int fixcandidatelist(MipWork *mip, DomainStore *d, int count, const int32_t *cols, const int8_t *dirs, int T,
                     const double *x, int *conflict, WorkCounter *counter);

// The column rules and the row rules. Each returns 0 at once when the
// store's change count is already T or more; else 0 or 10001.
int diverulefractional(NodeHandle *node, DomainStore *d, RandState *rand, int T, WorkCounter *counter, double cap);
int diverulereducedcost(NodeHandle *node, DomainStore *d, RandState *rand, int T, WorkCounter *counter);
int diverulezerorc(NodeHandle *node, DomainStore *d, RandState *rand, int T, WorkCounter *counter);
int diveruleintegral(NodeHandle *node, DomainStore *d, RandState *rand, int T, WorkCounter *counter);
int diverulerowstep(NodeHandle *node, DomainStore *d, RandState *rand, int T, WorkCounter *counter);
int diverulerowcover(NodeHandle *node, DomainStore *d, RandState *rand, int T, WorkCounter *counter);
int diverulesos(NodeHandle *node, DomainStore *d, RandState *rand, int T, WorkCounter *counter);

// 1 when the model has quadratic constraints, single-product rows or
// function constraints: the parts whose columns the nonlinear rules fix.
int hasproductparts(const Model *model);

// The columns whose fixing makes the model's nonlinear parts linear, in
// the order to fix them (list: room for n entries; *count the number
// listed): first the argument columns of the function constraints, those
// that are the resultant of more constraints first; then a cover of the
// single-product rows' products, then one of the quadratic constraints'
// terms (orderproductcover). Only columns free in the store (ub - lb >
// 1e-10), each once. 0 or 10001.
int collectnlcolumns(MipWork *mip, DomainStore *d, RandState *rand, int *count, int32_t *list,
                     WorkCounter *counter);
// On a model with nonlinear parts (and a feasible store below its
// target), fixes the collected columns at their relaxation values
// (fixnlcolumns) until the store has made T changes. *changes: the bound
// changes made. 0 or 10001.
int diverulenonlinear(NodeHandle *node, DomainStore *d, RandState *rand, int T, int *changes, WorkCounter *counter);

}  // namespace tvk
