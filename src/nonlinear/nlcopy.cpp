// Nonlinear-constraint records turned back into general constraints of a
// model built from their model (the copy of a presolved model): an
// expression becomes an NL constraint, a function record a function
// constraint that stays nonlinear.
#include "nonlinear/nlcopy.h"

#include "env/errors.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlfuncs.h"
#include "torvek_c.h"

namespace tvk {

namespace {

TVKmodel *handleof(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

bool hasparam(int type) { return type == FT_EXPA || type == FT_LOGA || type == FT_POW || type == FT_SIGNPOW; }

// y = f(x) for the record's function or expression, with y the column
// given (the record's resultant, or a helper column for an inequality).
int addequality(Model *model, const NlConstr *rec, int y) {
  const char *name = rec->name;
  if (rec->type == NLTYPE_EXPR) {
    const NlExpr *e = rec->expr;
    return TVKaddgenconstrNL(handleof(model), name, y, e->nnodes, e->opcode, e->data, e->parent);
  }
  if (rec->type == FT_SIGNPOW) {
    // No general-constraint kind holds a signed power: it goes as the
    // expression signpow(x, a).
    const int op[] = {OP_SIGNPOW, OP_VARIABLE, OP_CONSTANT};
    const int parent[] = {-1, 0, 0};
    const double data[] = {0.0, static_cast<double>(rec->argvar), rec->param};
    return TVKaddgenconstrNL(handleof(model), name, y, 3, op, data, parent);
  }
  int n = 0;
  const double *c = nullptr;
  if (rec->type == FT_POLY && rec->poly) {
    n = rec->poly->ncoefs;
    c = rec->poly->coefs;
  }
  double a = hasparam(rec->type) ? rec->param : 0.0;
  return addgenconstrfunc(model, name, rec->argvar, y, rec->type, n, c, 0, a, 0.01, 0.001, -1.0, 1);
}

// y <= f(x) or y >= f(x): a general constraint states an equation only,
// so f(x) goes into a new free column z and the row y - z (sense) 0 keeps
// the one-sided relation.
int addinequality(Model *model, const NlConstr *rec) {
  TVKmodel *h = handleof(model);
  int rc = TVKupdatemodel(h);
  if (rc) return rc;
  int z = model->pdata->numvars;
  if ((rc = TVKaddvar(h, 0, nullptr, nullptr, 0.0, -1e100, 1e100, 'C', nullptr)) ||
      (rc = addequality(model, rec, z)))
    return rc;
  const int cols[] = {rec->resvar, z};
  const double vals[] = {1.0, -1.0};
  return TVKaddconstr(h, 2, cols, vals, rec->sense, 0.0, rec->name);
}

}  // namespace

int addnlasgenconstrs(Model *model, int count, NlConstr *const *records) {
  for (int k = 0; k < count; k++) {
    const NlConstr *rec = records[k];
    int rc = rec->sense == '<' || rec->sense == '>' ? addinequality(model, rec) : addequality(model, rec, rec->resvar);
    if (rc) return rc;
  }
  return 0;
}

}  // namespace tvk
