// What the basis change does for the pricing records of the simplex: the
// dual and primal pricing weights, lists and counters kept in step with
// the basis at refactorisations, repairs and updates. The factor's basis
// change calls these only when a pricing (or QP) record exists.
#pragma once

namespace tvk {

struct LpWork;
struct WorkCounter;

// The branches for the primal pricing record (basispricingprimal.cpp).
// Refactorisation begins: primal iteration counters and dual state reset.
template <class T> int pricingrefactorstart(LpWork *lp);
// The primal pricing record's part of pricingrenumber.
template <class T> int primalpricingrenumber(LpWork *lp, int reason, int hadupdates, WorkCounter *work);
// The branches for the dual pricing record (basispricing.cpp).
// After a successful factorisation: the scan limit, the weight update of
// the pending pivot, the renumbering of everything kept per basis position
// (the pricing record's data, rowstate, the head, varstatus, leaverow),
// and the row-density estimates. hadupdates: the factor had updates.
template <class T> int pricingrenumber(LpWork *lp, int reason, int hadupdates, WorkCounter *work);
// Numerical trouble in the basis change: the primal ratio parameter reset.
template <class T> int pricingnumtrouble(LpWork *lp);
// A temporary fix of position q for row i: basic range and weights.
template <class T> int pricingtmpfix(LpWork *lp, int q, int i);
// After all temporary fixes of one repair: refactor reason or reference framework.
template <class T> int pricingtmpfixdone(LpWork *lp);
// After a completed update of position p: the row-density estimates.
template <class T> int pricingafterupdate(LpWork *lp, int p);
// Returns every rejected row to pricing.
int releaserejected(LpWork *lp);
// The basis change of the QP simplex.
template <class T> int qpbasischange(LpWork *lp, WorkCounter *work);

}  // namespace tvk
