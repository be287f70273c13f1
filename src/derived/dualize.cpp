// Whether solving the dual pays, judged from the sizes and structure of the
// presolved primal and, when there is one, the presolved dual.
#include <algorithm>

#include "derived/derived.h"
#include "env/env.h"
#include "lp/lp.h"
#include "model/model.h"
#include "model/pdata.h"

namespace tvk {

namespace {

constexpr double DUAL_INF = 1e30;
constexpr double COST_ZERO = 1e-10;
constexpr int LARGE = 100000;

// The dual has a column along which its objective falls without bound.
bool hasunboundedcolumn(const ProblemData *d) {
  for (int j = 0; j < d->numvars; j++) {
    double l = d->lb[j], u = d->ub[j], c = d->obj[j];
    if ((l <= -DUAL_INF && u >= DUAL_INF) || (l <= -DUAL_INF && c > COST_ZERO) || (u >= DUAL_INF && c < -COST_ZERO))
      return true;
  }
  return false;
}

// Columns of length 1 that presolve can take out with their row: an
// infinite bound, or both bounds finite and the one entry in an equality.
int singletoncolumns(const ProblemData *p) {
  int k = 0;
  for (int j = 0; j < p->numvars; j++) {
    if (p->vlen[j] != 1) continue;
    bool infinite = p->lb[j] <= -DUAL_INF || p->ub[j] >= DUAL_INF;
    if (infinite || p->sense[p->vind[p->vbeg[j]]] == '=') k++;
  }
  return k;
}

// The large-model rule: a huge square-ish model whose objective has few
// distinct values and whose right-hand side has many leans to the dual.
bool largerule(const Model *model, const ProblemData *primal) {
  const ProblemData *own = model->pdata;
  int nP = primal->numvars, mP = primal->numconstrs;
  if (own->numvars <= LARGE || own->numconstrs <= LARGE || nP <= LARGE || mP <= LARGE) return false;
  if (!(2.0 * mP > nP && mP < 10.0 * nP)) return false;
  int objvalues = countdistinctvalues(own->numvars, own->obj);
  return objvalues >= 1 && objvalues <= 6 && countdistinctvalues(own->numconstrs, own->rhs) == 8;
}

}  // namespace

int shoulddualize(Env *env, Model *model, const ProblemData *primal, const ProblemData *dual, double *factor) {
  double f = std::max(*factor, 1.0);
  double f1 = 2000, f2 = 5000;
  if (env->TORV_PAR_INTBASIS > 0) {
    f1 = 10000;
    f2 = 25000;
  } else if (*factor == 0.0 && largerule(model, primal)) {
    f = 1.5;
  }
  *factor = f;
  double mP = primal->numconstrs;
  if (dual) {
    if (hasunboundedcolumn(dual)) {
      f = 1.0;
    } else {
      int values = countdistinctvalues(dual->numvars, dual->obj);
      f = values >= 1 && values <= 6 ? 1.0 : 1.5 * f;
    }
    *factor = f;
    return mP > 2.5 * dual->numconstrs / f + f2 ? 1 : 0;
  }
  double e = primal->numvars <= f1 ? 0.0 : primal->numvars - singletoncolumns(primal);
  if (mP > 2.5 * e / f + f2) return 1;
  return 1.5 * e / f + f1 < mP ? 2 : 0;
}

}  // namespace tvk
