// The constant range of a model's nonlinear parts, for the coefficient
// statistics: the committed nonlinear-constraint records and the NL and
// function general constraints.
#include "nonlinear/nlstats.h"

#include <cmath>
#include <cstdint>

#include "env/errors.h"
#include "model/gcget.h"
#include "model/gcquery.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlfuncs.h"
#include "runtime/envbuf.h"

namespace tvk {

namespace {

// NaN fails both comparisons and leaves the range as it was, while a zero pulls *minval down to 0.
// From the start values 0 and 1e100, the value -3 gives 3 and 3.
void take(double v, double *maxval, double *minval) {
  double m = std::fabs(v);
  if (m > *maxval) *maxval = m;
  if (m < *minval) *minval = m;
}

// Operators whose constant operands scale or shift the expression.
bool arithmetic(int32_t op) {
  return op == OP_PLUS || op == OP_MINUS || op == OP_MULTIPLY || op == OP_DIVIDE || op == OP_UMINUS;
}

void takepoly(int n, const double *c, double *maxval, double *minval) {
  for (int k = 0; k < n; k++) take(c[k], maxval, minval);
}

// Widens the range by one general constraint. Types below GC_POLY other than GC_NL add nothing,
// and neither does a query that failed; its code goes back to the caller.
int gcrange(Model *model, int k, int type, double *maxval, double *minval) {
  if (type == GC_NL) {
    int n = 0;
    int *op = nullptr, *parent = nullptr;
    double *data = nullptr;
    int rc = getgenconstrnl(model, k, nullptr, &n, &op, &data, &parent);
    if (!rc) nlexprcoefrange(n, op, data, parent, maxval, minval);
    return rc;
  }
  if (type == GC_POLY) {
    int n = 0;
    double *c = nullptr;
    int rc = getgenconstrfunc(model, k, nullptr, nullptr, nullptr, &n, &c, nullptr, nullptr, nullptr, nullptr,
                              nullptr);
    if (!rc) takepoly(n, c, maxval, minval);
    return rc;
  }
  if (type > GC_POLY && type < NUM_GENCONSTR_TYPES) take(1.0, maxval, minval);
  return 0;
}

}  // namespace

void nlexprcoefrange(int n, const int32_t *opcode, const double *data, const int32_t *parent, double *maxval,
                     double *minval) {
  for (int j = 0; j < n; j++) {
    if (opcode[j] != OP_CONSTANT) continue;
    int p = parent[j];
    // The root has a negative parent. For 3 * x^2, stored as MULTIPLY, 3, POW, x, 2, the 3 counts
    // through its parent MULTIPLY and the exponent 2 under POW does not. The test p < n keeps
    // opcode from being read past its end.
    if (p < 0 || (p < n && arithmetic(opcode[p]))) take(data[j], maxval, minval);
  }
}

int nlconstantrange(Model *model, double *maxval, double *minval) {
  *maxval = 0.0;
  *minval = 1e100;
  ProblemData *pd = model->pdata;
  if (!pd) return 0;
  for (int k = 0; k < pd->numnlconstrs; k++) {
    const NlConstr *rec = pd->nlconstrs[k];
    if (rec->type == NLTYPE_EXPR && rec->expr) {
      const NlExpr *e = rec->expr;
      nlexprcoefrange(e->nnodes, e->opcode, e->data, e->parent, maxval, minval);
    } else if (rec->type == FT_POLY && rec->poly) {
      takepoly(rec->poly->ncoefs, rec->poly->coefs, maxval, minval);
    } else {
      // Also reached by an expression record without expr and a polynomial record without poly.
      take(1.0, maxval, minval);
    }
  }
  int ng = pd->numgenconstrs;
  if (ng <= 0) return 0;
  EnvBuf<int32_t> types;
  if (!types.make(model->env, ng)) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = getgenconstrtypes(model, 0, ng, nullptr, types.get());
  // The first failing query ends the loop; what was taken before it stays in the range.
  for (int k = 0; !rc && k < ng; k++) rc = gcrange(model, k, types[k], maxval, minval);
  return rc;
}

}  // namespace tvk
