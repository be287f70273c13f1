/*
 * Walks the general constraint records to mark or list the variables they use, to add up a size
 * measure and to find coefficient ranges. The marking and listing functions share eachrecvar,
 * which knows where each kind keeps its variables, and they communicate through the caller's flag
 * words, so marks from one call affect the next. The size and range functions read the record
 * fields directly. A new constraint kind has to fit the default branches or get its own.
 */
#include "model/gcstats.h"

#include <algorithm>
#include <cmath>

#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlexpr.h"

namespace tvk {

namespace {

// Calls f(v) for every variable of the record, in the order of the kind's
// fields, repeated uses included; negative indices are skipped.
template <class F> void eachrecvar(const GenConstr *r, F f) {
  // The callbacks use v directly as an index into the flag array, so a negative one must not reach
  // them.
  auto visit = [&](int v) {
    if (v >= 0) f(v);
  };
  switch (r->type) {
    case GC_MAX:
    case GC_MIN:
    case GC_AND:
    case GC_OR:
    case GC_NORM:
      visit(r->resvar);
      for (int i = 0; i < r->nvars; i++) visit(r->vars[i]);
      break;
    case GC_ABS:
      visit(r->resvar);
      visit(r->argvar);
      break;
    case GC_NL:
      visit(r->resvar);
      // Node data is stored as doubles and holds a column index only for variable nodes; 3.0
      // becomes column 3.
      for (int j = 0; j < r->nnodes; j++)
        if (r->opcode[j] == OP_VARIABLE) visit(static_cast<int>(std::trunc(r->data[j])));
      break;
    case GC_INDICATOR:
      visit(r->binvar);
      for (int i = 0; i < r->nvars; i++) visit(r->ind[i]);
      break;
    default:
      visit(r->xvar);
      visit(r->yvar);
      break;
  }
}

int numgen(const Model *model) { return model->pdata ? model->pdata->numgenconstrs : 0; }

// A running largest and smallest absolute value.
struct AbsRange {
  double *top;
  double *bottom;
  // The targets must start at 0 and 1e100 for the first value to replace both: adding -3 then
  // gives 3 and 3.
  void add(double v) {
    double a = std::fabs(v);
    *top = std::max(*top, a);
    *bottom = std::min(*bottom, a);
  }
  void addnonzero(double v) {
    if (v != 0) add(v);
  }
};

void pwlstats(const GenConstr *r, AbsRange &xs, AbsRange &ys) {
  // Both end points are left out, so with four points only 1 and 2 count and with two or fewer
  // none do. Zeros count here, unlike in the other ranges.
  for (int j = 1; j < r->npts - 1; j++) {
    xs.add(r->xpts[j]);
    ys.add(r->ypts[j]);
  }
}

}  // namespace

void markgenconstrrecvars(const GenConstr *rec, int32_t *flags) {
  eachrecvar(rec, [&](int v) {
    if (flags[v] & GCV_USED) flags[v] |= GCV_AGAIN;
    flags[v] |= GCV_USED;
  });
}

void markgenconstrvars(Model *model, const int32_t *select, int32_t *flags) {
  for (int i = 0; i < numgen(model); i++)
    if (!select || select[i]) markgenconstrrecvars(model->pdata->genconstrs[i], flags);
}

void collectgenconstrvars(Model *model, int32_t *flags, int index, int *count, int *list) {
  *count = 0;
  // Marking during the walk keeps a repeated variable from being listed twice. For variables 5, 7,
  // 5 with 7 already marked, the list is {5}, flags[7] gains GCV_AGAIN and flags[5] ends at 0.
  eachrecvar(model->pdata->genconstrs[index], [&](int v) {
    if (flags[v] & GCV_USED)
      flags[v] |= GCV_AGAIN;
    else if (list)
      list[(*count)++] = v;
    flags[v] |= GCV_USED;
  });
  for (int i = 0; list && i < *count; i++) flags[list[i]] = 0;
}

int64_t countgenconstrnonzeros(const ProblemData *pd) {
  int64_t total = 0;
  for (int i = 0; pd && i < pd->numgenconstrs; i++) {
    const GenConstr *r = pd->genconstrs[i];
    switch (r->type) {
      case GC_MAX:
      case GC_MIN:
      case GC_AND:
      case GC_OR:
      case GC_NORM:
      // The extra 1 stands for the resultant or the binary variable, so an AND over three operands
      // adds 4. Widening comes first so that the sum cannot overflow an int.
      case GC_INDICATOR: total += static_cast<int64_t>(r->nvars) + 1; break;
      case GC_NL: total += static_cast<int64_t>(r->nnodes) + 1; break;
      case GC_POLY: total += r->ncoeffs; break;
      default: total += 2; break;
    }
  }
  return total;
}

void genconstrcoefstats(Model *model, double out[12]) {
  // Even entries hold the largest value and odd ones the smallest. A model without problem data
  // keeps these starting values.
  for (int k = 0; k < 12; k++) out[k] = k % 2 == 0 ? 0.0 : 1e100;
  AbsRange px{&out[0], &out[1]}, py{&out[2], &out[3]}, maxc{&out[4], &out[5]}, minc{&out[6], &out[7]};
  AbsRange ival{&out[8], &out[9]}, irhs{&out[10], &out[11]};
  for (int i = 0; i < numgen(model); i++) {
    const GenConstr *r = model->pdata->genconstrs[i];
    if (r->type == GC_PWL) pwlstats(r, px, py);
    if (r->type == GC_MAX && r->constant > -1e30) maxc.addnonzero(r->constant);
    if (r->type == GC_MIN && r->constant < 1e30) minc.addnonzero(r->constant);
    if (r->type != GC_INDICATOR) continue;
    for (int j = 0; j < r->nvars; j++) ival.addnonzero(r->val[j]);
    irhs.addnonzero(r->rhs);
  }
}

}  // namespace tvk
