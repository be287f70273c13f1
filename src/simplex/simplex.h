// What the LP layer uses of the primal and dual simplex: the two loops and
// the dual start in both precisions, the pricing records of an LP working
// record with their allocation and free routines.
#pragma once

#include <cstdint>

#include "runtime/quad.h"

namespace tvk {

struct LpWork;
struct Model;
struct WorkCounter;
template <class T> struct DualPricingT;
template <class T> struct PrimalPricingT;

// One run of the loop on the model's LP working record: 0 or 1 when the run
// ended (its outcome is the record's status), 100001 (warm basis refused),
// 100002 (restart from the slack basis), 10034 (floating-point overflow) or
// another error code.
template <class T> int dualsimplex(Model *model, WorkCounter *work);
template <class T> int primalsimplex(Model *model, WorkCounter *work);
extern template int dualsimplex<double>(Model *model, WorkCounter *work);
extern template int dualsimplex<quad>(Model *model, WorkCounter *work);
extern template int primalsimplex<double>(Model *model, WorkCounter *work);
extern template int primalsimplex<quad>(Model *model, WorkCounter *work);

// Starts of a run: warm from the given basis statuses (the record's own), or
// from a start basis they build when basisstatus is null. 0 or an error code;
// the record's status is 1 when the loop is to run.
template <class T> int dualstart(Model *model, const int32_t *basisstatus, WorkCounter *work);
template <class T> int primalstart(Model *model, const int32_t *basisstatus, WorkCounter *work);
extern template int dualstart<double>(Model *, const int32_t *, WorkCounter *);
extern template int dualstart<quad>(Model *, const int32_t *, WorkCounter *);
extern template int primalstart<double>(Model *, const int32_t *, WorkCounter *);
extern template int primalstart<quad>(Model *, const int32_t *, WorkCounter *);

// The pricing records, in the layout of the record's precision: allocated
// zeroed into the slot of that precision (the other slot is left alone),
// 0 or 10001; the free routines release both precisions and clear the slots.
int allocdualpricing(LpWork *lp);
int allocprimalpricing(LpWork *lp);
void freedualpricing(LpWork *lp);
void freeprimalpricing(LpWork *lp);

}  // namespace tvk
