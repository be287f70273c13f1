/*
 * Answers yes-or-no questions about a model from the counters, arrays and parameters it already
 * holds. Every predicate reaches the problem data through problem(), directly or by way of another
 * predicate, so a null model or missing data ends in 0. Plain counters are tested first where
 * possible, and genkinds() scans the general constraints for the rest. Broad answers are built
 * from narrow ones: a change to isqcp() or hasfuncnonlinear() also moves isnonlinear(). The only
 * model state written here is the cached objbounded.
 */
#include "runtime/modelkind.h"

#include <cmath>

#include "env/env.h"
#include "lp/pwlobj.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

ProblemData *problem(Model *model) { return model ? model->pdata : nullptr; }

// Parameters of the model's environment; a model without one reads 0.
int forceqp(const Model *m) { return m->env && m->env->TORV_PAR_FORCEQP; }
int forcesocp(const Model *m) { return m->env && m->env->TORV_PAR_FORCESOCP; }
int funcnonlinear(const Model *m) { return m->env && m->env->FuncNonlinear; }

// The counts start at zero, so a model without general constraints gets all zeros and skips the
// scan. Nothing is cached: each call scans again.
GenConstrKinds genkinds(Model *m, const ProblemData *pd) {
  GenConstrKinds k{};
  if (pd->numgenconstrs > 0) getgenconstrkinds(m->env, pd, &k);
  return k;
}

// Function constraints that follow the FuncNonlinear parameter count as
// nonlinear only while the parameter is set.
bool defaultnonlinear(const Model *m, const GenConstrKinds &k) { return k.funcnldefault > 0 && funcnonlinear(m); }

// No nonlinear records, no NL constraints and no function constraint
// treated as nonlinear.
bool nononlinear(const Model *m, const ProblemData *pd, const GenConstrKinds &k) {
  // The exact opposite of hasnlconstr(), tested on the same four counts; a new nonlinear source
  // has to be added to both.
  return pd->numnlconstrs == 0 && k.funcnl1 == 0 && k.nl == 0 && !defaultnonlinear(m, k);
}

int nonconvexpwl(Model *m, const ProblemData *pd) {
  int count = 0;
  if (pd->numpwl > 0) countnonconvexpwl(m->env, pd, &count);
  return count;
}

bool isbinary(const ProblemData *pd, int j) { return pd->vtype && pd->vtype[j] == 'B'; }

// True for a model without variables, and false as soon as the type array is missing, since
// isbinary() then denies every variable.
bool allbinary(const ProblemData *pd) {
  for (int j = 0; j < pd->numvars; j++)
    if (!isbinary(pd, j)) return false;
  return true;
}

// Slope of the first (last) piece of variable j's piecewise-linear
// objective: the first (last) pair of points with distinct abscissae.
double pwlendslope(const ProblemData *pd, int j, bool last) {
  int n = pd->pwlcount[j];
  const double *x = pd->pwlx + pd->pwlbeg[j];
  const double *y = pd->pwly + pd->pwlbeg[j];
  for (int i = 0; i + 1 < n; i++) {
    // Walks the pairs from the wanted end inwards. For points (0,0), (0,5), (2,9) the first slope
    // skips the vertical jump at 0 and gives (9 - 5) / 2 = 2. With fewer than two distinct
    // abscissae the result is 0.
    int k = last ? n - 2 - i : i;
    if (x[k + 1] > x[k]) return (y[k + 1] - y[k]) / (x[k + 1] - x[k]);
  }
  return 0.0;
}

bool linearunbounded(const ProblemData *pd, double v) {
  for (int j = 0; j < pd->numvars; j++) {
    // A binary takes only 0 or 1, so its term is bounded whatever the bound arrays hold.
    if (isbinary(pd, j)) continue;
    double c = pd->obj ? pd->obj[j] : 0.0;
    if ((c > 0 && pd->lb[j] <= -v) || (c < 0 && pd->ub[j] >= v)) return true;
  }
  return false;
}

// Deliberately coarse: one infinite bound on either variable of an entry is enough, and neither
// the sign of qval nor convexity is looked at. A free x in x * x therefore already counts as
// unbounded.
bool quadunbounded(const ProblemData *pd, double v) {
  for (int k = 0; k < pd->numqnz; k++) {
    for (int j : {pd->qrow[k], pd->qcol[k]})
      if (!isbinary(pd, j) && (pd->lb[j] <= -v || pd->ub[j] >= v)) return true;
  }
  return false;
}

bool pwlunbounded(const ProblemData *pd, double v) {
  if (pd->numpwl <= 0 || !pd->pwlcount) return false;
  for (int j = 0; j < pd->numvars; j++) {
    if (pd->pwlcount[j] <= 0 || isbinary(pd, j)) continue;
    // Going left without limit lowers the objective when the first slope is positive, going right
    // when the last slope is negative; a zero end slope is harmless.
    if ((pd->lb[j] <= -v && pwlendslope(pd, j, false) > 0) || (pd->ub[j] >= v && pwlendslope(pd, j, true) < 0))
      return true;
  }
  return false;
}

}  // namespace

int hasmipparts(Model *model) {
  ProblemData *pd = problem(model);
  if (!pd) return 0;
  // The piecewise-linear scan stands last, so it runs only when no counter has settled the answer.
  return pd->numint > 0 || pd->numsos > 0 || pd->numbilinear > 0 || pd->numgenconstrs > 0 ||
         pd->numnlconstrs > 0 || pd->numobj > 0 || pd->numscen > 0 || model->nlexprs ||
         nonconvexpwl(model, pd) > 0;
}

int ismip(Model *model) {
  if (!problem(model)) return 0;
  return model->solveasmip || hasmipparts(model);
}

int isqp(Model *model) {
  ProblemData *pd = problem(model);
  if (!pd) return 0;
  // The parameter wins over every structural test below, even for a model without quadratic terms.
  if (forceqp(model)) return 1;
  if (pd->numqnz <= 0 || pd->numqconstrs != 0 || pd->numbilinear != 0) return 0;
  GenConstrKinds k = genkinds(model, pd);
  return k.norm2 == 0 && nononlinear(model, pd, k);
}

int hasqobj(Model *model) {
  ProblemData *pd = problem(model);
  if (!pd) return 0;
  return pd->numqnz > 0 || forceqp(model);
}

int isqcp(Model *model) {
  ProblemData *pd = problem(model);
  if (!pd) return 0;
  // Norm constraints count as quadratic too, but finding them takes a scan, so the stored counters
  // are tried first.
  if (forcesocp(model) || pd->numcones > 0 || pd->numqconstrs > 0 || pd->numbilinear > 0) return 1;
  return genkinds(model, pd).norm2 > 0;
}

int ispureqcp(Model *model) {
  if (!isqcp(model)) return 0;
  // A true isqcp() has already proved that the model and its problem data exist.
  ProblemData *pd = model->pdata;
  return nononlinear(model, pd, genkinds(model, pd));
}

int isquadratic(Model *model) {
  ProblemData *pd = problem(model);
  if (!pd) return 0;
  return pd->numqnz > 0 || forceqp(model) || isqcp(model);
}

int hasfuncconstr(Model *model) {
  ProblemData *pd = problem(model);
  return pd && genkinds(model, pd).func > 0;
}

int hasnorm2constr(Model *model) {
  ProblemData *pd = problem(model);
  return pd && genkinds(model, pd).norm2 > 0;
}

int hasnlexprconstr(Model *model) {
  ProblemData *pd = problem(model);
  return pd && genkinds(model, pd).nl > 0;
}

// Narrower than hasfuncconstr(), which counts function constraints whatever FuncNonlinear says; NL
// general constraints are included here.
int hasfuncnonlinear(Model *model) {
  ProblemData *pd = problem(model);
  if (!pd) return 0;
  GenConstrKinds k = genkinds(model, pd);
  return k.funcnl1 > 0 || defaultnonlinear(model, k) || k.nl > 0;
}

int hasnlconstr(Model *model) {
  ProblemData *pd = problem(model);
  if (!pd) return 0;
  return pd->numnlconstrs > 0 || hasfuncnonlinear(model);
}

int hasqcornl(Model *model) { return isqcp(model) || hasnlconstr(model); }

int isnonlinear(Model *model) { return hasqobj(model) || hasqcornl(model); }

int ismultiscenario(Model *model) {
  ProblemData *pd = problem(model);
  if (!pd) return 0;
  // A scenario model has no scenarios of its own: its indicator block (the
  // marked column range) makes it one.
  return pd->numscen > 0 || pd->marklen > 0 || model->numscenresults > 0;
}

int isqubo(Model *model) {
  ProblemData *pd = problem(model);
  if (!pd || !model->env || !model->env->TORV_PAR_QUBO || pd->numqnz <= 0) return 0;
  if (pd->numconstrs || pd->numsos || pd->numqconstrs || pd->numbilinear || pd->numnlconstrs || pd->numgenconstrs)
    return 0;
  for (int j = 0; j < pd->numvars; j++) {
    char t = pd->vtype ? pd->vtype[j] : 'C';
    if (t != 'B' && t != 'I') return 0;
    // An integer variable passes when its bounds lie within [0, 1], since it can then only be 0 or
    // 1. Binaries are not checked against their bounds.
    if (t != 'B' && (pd->lb[j] < 0.0 || pd->ub[j] > 1.0)) return 0;
  }
  return 1;
}

int islocaltarget(Model *model) {
  if (!problem(model)) return 0;
  return model->env && model->env->OptimalityTarget == 1;
}

int isboundonly(Model *model) {
  ProblemData *pd = problem(model);
  if (!pd) return 0;
  if (pd->numconstrs || pd->numcones || pd->numqconstrs || pd->numbilinear || forcesocp(model)) return 0;
  GenConstrKinds k = genkinds(model, pd);
  if (k.norm2 || !nononlinear(model, pd, k)) return 0;
  // Bounds may cross by up to 1e-10 and still pass; a wider gap means no value fits the variable.
  for (int j = 0; j < pd->numvars; j++)
    if (pd->ub[j] < pd->lb[j] - 1e-10) return 0;
  return 1;
}

int isobjbounded(Model *model, double infinity) {
  ProblemData *pd = problem(model);
  if (!pd) return 0;
  // Values other than 0 and 1 mean not yet known. Once an answer is stored, the infinity argument
  // is no longer looked at, so code that changes bounds or the objective must reset the field.
  if (pd->objbounded == 0 || pd->objbounded == 1) return pd->objbounded;
  if (allbinary(pd)) return 1;
  // The stored value is kept equal to the answer at each return: 0 before the linear and quadratic
  // tests, 1 once they pass, and 0 again if a piecewise-linear term is unbounded.
  pd->objbounded = 0;
  if (linearunbounded(pd, infinity) || quadunbounded(pd, infinity)) return 0;
  pd->objbounded = 1;
  if (pwlunbounded(pd, infinity)) {
    pd->objbounded = 0;
    return 0;
  }
  return 1;
}

int isflipsymmetric(Model *model, int *flag) {
  *flag = 0;
  if (!isqubo(model)) return 0;
  ProblemData *pd = model->pdata;
  int n = pd->numvars;
  // Replacing x by 1 - x must map each range onto itself, so a variable fixed at 0 or 1 rules
  // symmetry out.
  for (int j = 0; j < n; j++)
    if (pd->lb[j] != 0.0 || pd->ub[j] != 1.0) return 0;
  // f(1 - x) - f(x) = s + b'x; the objective is flip-symmetric when both vanish.
  double *b = envzalloc<double>(model->env, static_cast<size_t>(n));
  if (!b) return TVK_ERROR_OUT_OF_MEMORY;
  double s = 0.0;
  for (int j = 0; pd->obj && j < n; j++) {
    b[j] -= 2.0 * pd->obj[j];
    s += pd->obj[j];
  }
  // Each entry changes the sums as a term 0.5 * q * x_i * x_j does. With q = 4 on one pair and
  // linear coefficients -1 and -1, s = -2 + 2 = 0 and both b are 2 - 2 = 0, so the objective is
  // symmetric.
  for (int k = 0; k < pd->numqnz; k++) {
    double q = pd->qval[k];
    b[pd->qrow[k]] -= 0.5 * q;
    b[pd->qcol[k]] -= 0.5 * q;
    s += 0.5 * q;
  }
  bool symmetric = std::fabs(s) <= 1e-6;
  for (int j = 0; symmetric && j < n; j++) symmetric = std::fabs(b[j]) <= 1e-6;
  envfree(model->env, b);
  *flag = symmetric ? 1 : 0;
  return 0;
}

}  // namespace tvk
