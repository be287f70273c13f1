#include "nonlinear/nlconstreval.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlfuncs.h"
#include "nonlinear/nlpoly.h"
#include "nonlinear/nlpropagate.h"
#include "nonlinear/nlquery.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double INF = 1e30;

// The function of a record as the univariate routines take it.
struct Func {
  int type;
  int n;
  const double *c;
  double a;
};

Func funcof(const NlConstr *rec) {
  Func f{rec->type, 0, nullptr, 0.0};
  if (rec->type == FT_POLY && rec->poly) {
    f.n = rec->poly->ncoefs;
    f.c = rec->poly->coefs;
  }
  if (rec->type == FT_EXPA || rec->type == FT_LOGA || rec->type == FT_POW || rec->type == FT_SIGNPOW)
    f.a = rec->param;
  return f;
}

inline void addwork(double *work, double w) {
  if (work) *work += w;
}

inline bool isexpr(const NlConstr *rec) { return rec->type == NLTYPE_EXPR; }

double exprviolation(char sense, double y, double g) {
  if (std::isnan(g)) return NL_UNDEFINED_RESIDUAL;
  if (sense == '=') return std::fabs(y - g);
  if (sense == '<') return std::max(y - g, 0.0);
  return std::max(g - y, 0.0);
}

// y (sense) f(x) only bounds y from one side, so the function's image
// bounds y from that side alone and x is cut back to the preimage of the
// side of y that constrains it: for y <= f(x) the image's top caps y and x
// needs f(x) >= ylb; for y >= f(x) the image's bottom lifts y and x needs
// f(x) <= yub. Equality uses both sides.
void propagatesense(Env *env, const NlConstr *rec, double *ly, double *uy, double *lx, double *ux,
                    int32_t *infeasible) {
  const Func f = funcof(rec);
  double yl = rec->sense == '>' ? -INF : *ly;
  double yu = rec->sense == '<' ? INF : *uy;
  double xl = *lx, xu = *ux;
  propagatefunc(env, f.type, f.n, f.c, &xl, &xu, &yl, &yu, f.a, infeasible, 1, 1);
  if (*infeasible) return;
  *lx = xl;
  *ux = xu;
  if (rec->sense != '<') *ly = std::max(*ly, yl);
  if (rec->sense != '>') *uy = std::min(*uy, yu);
}

// Rounds the bounds of an integral column inward.
void roundintbounds(const Env *env, char type, double *lb, double *ub, int *infeasible) {
  if (type == 'C' || type == 'S') return;
  *lb = std::ceil(*lb - env->IntFeasTol);
  *ub = std::floor(*ub + env->IntFeasTol);
  if (*ub - *lb < -env->FeasibilityTol) *infeasible = 1;
}

// The image of [xlb, xub] under the record's function: its lower end in
// *lo and upper end in *hi (+-1e100 when unbounded); 0 when the box has no
// point in the function's domain.
int funcimage(Env *env, const NlConstr *rec, double xlb, double xub, double *lo, double *hi) {
  const Func f = funcof(rec);
  double yl = -INF, yu = INF;
  int32_t infeasible = 0;
  propagatefunc(env, f.type, f.n, f.c, &xlb, &xub, &yl, &yu, f.a, &infeasible, 1, 1);
  if (infeasible) return 0;
  // An analysed polynomial has a closer range than the interval bound.
  if (const NlPoly *p = nlconstrpoly(rec)) nlpolybounds(p, &yl, &yu, nullptr, xlb, xub);
  *lo = yl <= -INF ? -1e100 : yl;
  *hi = yu >= INF ? 1e100 : yu;
  return 1;
}

const NlConstr *recordof(Model *model, int k) {
  const ProblemData *pd = model->pdata;
  if (!pd || k < 0 || k >= pd->numnlconstrs) return nullptr;
  return pd->nlconstrs[k];
}

// The records the solution checks read: the working copy when there is one.
const ProblemData *checkedpdata(const Model *model) {
  return model->workpdata ? model->workpdata : model->pdata;
}

}  // namespace

int nlconstrdomainok(const NlConstr *rec, double x) {
  const double a = rec->param;
  switch (rec->type) {
    case FT_LOG:
    case FT_LOGA: return x > -1e-10;
    case FT_POW:
      if (isintegralexp(a)) return 1;
      return a < 0 ? x >= -1e-10 : x >= -1e-6;
    case FT_SIGNPOW: return a >= 1;
    default: return 1;
  }
}

double evalnlconstrfunc(const NlConstr *rec, int mode, double x) {
  const Func f = funcof(rec);
  if (mode == 0) return funcvalue(f.type, f.n, f.c, x, f.a);
  if (mode == 1) return funcderiv(f.type, f.n, f.c, x, f.a);
  return funcderiv2(f.type, f.n, f.c, x, f.a);
}

double evalnlconstrfuncat(const NlConstr *rec, int mode, const double *point) {
  return evalnlconstrfunc(rec, mode, point[rec->argvar]);
}

int evalnlconstrfunc(Model *model, int k, int mode, double x, double *out) {
  *out = 0.0;
  const NlConstr *rec = recordof(model, k);
  if (!rec) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  if (isexpr(rec)) return TVK_ERROR_INVALID_ARGUMENT;
  *out = evalnlconstrfunc(rec, mode, x);
  return 0;
}

double nlconstrresidual(const NlConstr *rec, double y, double x) {
  if (!nlconstrdomainok(rec, x)) return NL_UNDEFINED_RESIDUAL;
  // The domain test lets logarithms and fractional powers take arguments a
  // hair below 0; they are read as 0, where the function has a value.
  const bool limited = rec->type == FT_LOG || rec->type == FT_LOGA || (rec->type == FT_POW && !isintegralexp(rec->param));
  if (limited && x < 0) x = 0;
  return evalnlconstrfunc(rec, 0, x) - y;
}

void nlconstrresiduals(Model *model, const double *point, double *residuals, double *work) {
  const ProblemData *pd = checkedpdata(model);
  if (!pd) return;
  for (int i = 0; i < pd->numnlconstrs; i++) {
    const NlConstr *rec = pd->nlconstrs[i];
    const double y = point[rec->resvar];
    addwork(work, 4.0);
    if (!isexpr(rec)) {
      residuals[i] = nlconstrresidual(rec, y, point[rec->argvar]);
      continue;
    }
    // An expression has no argument column: its residual is g - y, and an
    // evaluation that fails leaves it undefined like a NaN value.
    double g = 0.0;
    const bool ok = evalnlexprat(model->env, rec->expr, point, &g) == 0 && !std::isnan(g);
    residuals[i] = ok ? g - y : NL_UNDEFINED_RESIDUAL;
  }
}

double nlconstrviolation(const NlConstr *rec, const double *point) {
  const double y = point[rec->resvar], x = point[rec->argvar];
  if (y == FUNC_UNDEFINED || x == FUNC_UNDEFINED || !nlconstrdomainok(rec, x)) return NL_UNDEFINED_VIOLATION;
  const Func f = funcof(rec);
  return funcviolation(f.type, rec->sense, f.n, f.c, x, y, f.a);
}

double nlconstrviolationvert(const NlConstr *rec, const double *point) {
  const double y = point[rec->resvar], x = point[rec->argvar];
  if (y == FUNC_UNDEFINED || x == FUNC_UNDEFINED || !nlconstrdomainok(rec, x)) return NL_UNDEFINED_VIOLATION;
  const Func f = funcof(rec);
  return funcviolationvert(f.type, rec->sense, f.n, f.c, x, y, f.a);
}

int nlexprconstrviolation(Env *env, const NlConstr *rec, const double *point, double *violation) {
  *violation = 0.0;
  double g = 0.0;
  if (int rc = evalnlexprat(env, rec->expr, point, &g)) return rc;
  *violation = exprviolation(rec->sense, point[rec->resvar], g);
  return 0;
}

int nlconstrviolation(Model *model, int k, const double *x, double *violation) {
  *violation = 0.0;
  const NlConstr *rec = recordof(model, k);
  if (!rec) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  if (isexpr(rec)) return nlexprconstrviolation(model->env, rec, x, violation);
  *violation = nlconstrviolation(rec, x);
  return 0;
}

int maxnlconstrviol(Model *model, const double *x, double *violation, int *index) {
  *violation = 0.0;
  if (index) *index = -1;
  const ProblemData *pd = checkedpdata(model);
  if (!pd) return 0;
  for (int i = 0; i < pd->numnlconstrs; i++) {
    const NlConstr *rec = pd->nlconstrs[i];
    double v = 0.0;
    if (isexpr(rec)) {
      if (int rc = nlexprconstrviolation(model->env, rec, x, &v)) return rc;
    } else {
      v = nlconstrviolation(rec, x);
    }
    // Strictly greater: the first record with the largest violation wins.
    if (v > *violation) {
      *violation = v;
      if (index) *index = i;
    }
  }
  return 0;
}

int propagatenlconstr(Env *env, const NlConstr *rec, const char *types, double *ly, double *uy, double *lx,
                      double *ux, int *infeasible, double *work) {
  if (isexpr(rec)) {
    *infeasible = 0;
    return 0;
  }
  propagatesense(env, rec, ly, uy, lx, ux, infeasible);
  if (types && !*infeasible) {
    roundintbounds(env, types[rec->resvar], ly, uy, infeasible);
    roundintbounds(env, types[rec->argvar], lx, ux, infeasible);
  }
  // An analysed polynomial bounds y by its range over the x box, on the
  // sides the sense lets it.
  const NlPoly *p = nlconstrpoly(rec);
  if (p && !*infeasible) {
    double flo = -1e100, fhi = 1e100;
    nlpolybounds(p, &flo, &fhi, work, *lx, *ux);
    if (rec->sense != '<') *ly = std::max(*ly, flo);
    if (rec->sense != '>') *uy = std::min(*uy, fhi);
    if (*uy - *ly < -env->FeasibilityTol) *infeasible = 1;
  }
  return 0;
}

int nlconstrfeasible(Env *env, const NlConstr *rec, const double *lb, const double *ub, double *work) {
  addwork(work, 4.0);
  if (isexpr(rec)) return 0;
  const double tol = env->FeasibilityTol;
  const double xlb = lb[rec->argvar], xub = ub[rec->argvar];
  const double ylb = lb[rec->resvar], yub = ub[rec->resvar];
  const char s = rec->sense;
  double lo, hi;
  if (xub - xlb <= 1e-10) {
    const double x = 0.5 * (xlb + xub);
    if (!nlconstrdomainok(rec, x)) return 0;
    lo = hi = evalnlconstrfunc(rec, 0, x);
  } else if (!nlconstrdomainok(rec, xlb) || !funcimage(env, rec, xlb, xub, &lo, &hi)) {
    // Arguments of the box outside the function's domain fail the record
    // (a box wholly outside it fails everywhere): it is not implied.
    return 0;
  }
  if (s != '>' && !(yub - lo <= tol)) return 0;
  if (s != '<' && !(ylb - hi >= -tol)) return 0;
  return 1;
}

int nlconstrfeasible(Model *model, int k, const double *lb, const double *ub, int *feasible) {
  *feasible = 0;
  const NlConstr *rec = recordof(model, k);
  if (!rec) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  *feasible = nlconstrfeasible(model->env, rec, lb, ub, nullptr);
  return 0;
}

int nlconstrcanhold(Env *env, const NlConstr *rec, const double *lb, const double *ub, double *work) {
  addwork(work, 4.0);
  // Domains are half-lines x >= limit: a box whose top lies below the limit
  // has no point where the function is defined.
  if (!nlconstrdomainok(rec, ub[rec->argvar])) return 0;
  double ly = lb[rec->resvar], uy = ub[rec->resvar], lx = lb[rec->argvar], ux = ub[rec->argvar];
  int32_t infeasible = 0;
  propagatesense(env, rec, &ly, &uy, &lx, &ux, &infeasible);
  return infeasible ? 0 : 1;
}

double nlconstrinvstep(const NlConstr *rec, int direction, int *found, char xtype, double target, double current) {
  *found = 0;
  if (rec->type < FT_EXP || rec->type > FT_SIGNPOW) return 0.0;
  const Func f = funcof(rec);
  const double xs = funcinverse(f.type, 0, nullptr, current, target, f.a);
  if (xs == FUNC_UNDEFINED) return 0.0;
  const double step = xs - current;
  const bool integral = xs - std::floor(xs + 1e-10) <= 1e-10;
  const bool allowed = direction == -1 ? step <= 0 : (direction == 1 ? step >= 0 : true);
  if (!(xtype == 'C' || integral) || !allowed) return 0.0;
  *found = 1;
  return step;
}

}  // namespace tvk
