// Column values filled in from expressions: the resultant columns of a
// candidate solution, and the auxiliary columns presolve added when a point
// is carried into the presolved space.
#include <algorithm>

#include "env/errors.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlexprobj.h"
#include "runtime/malloc.h"

namespace tvk {

int completenlresvars(Model *model, double *x) {
  const ProblemData *pd = model->pdata;
  if (!pd) return 0;
  // In list order, so that a later expression reading an earlier resultant
  // sees the value just written.
  for (int k = 0; k < pd->numnlconstrs; ++k) {
    const NlConstr *r = pd->nlconstrs[k];
    if (!r || !r->expr) continue;
    double v;
    int rc = evalnlexprat(model->env, r->expr, x, &v);
    if (rc) return rc;
    x[r->resvar] = v;
  }
  return 0;
}

namespace {

// Every operator node of every expression names through map the presolved
// column that holds its value.
int completefromnodes(Env *env, const ProblemData *pd, double *x, const int32_t *map) {
  int longest = 0;
  for (int k = 0; k < pd->numnlconstrs; ++k)
    if (pd->nlconstrs[k] && pd->nlconstrs[k]->expr) longest = std::max(longest, pd->nlconstrs[k]->expr->nnodes);
  if (longest == 0) return 0;
  double *nodes = envalloc<double>(env, static_cast<size_t>(longest));
  if (!nodes) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard g(env, nodes);
  for (int k = 0; k < pd->numnlconstrs; ++k) {
    const NlConstr *r = pd->nlconstrs[k];
    if (!r || !r->expr) continue;
    const NlExpr *e = r->expr;
    double v;
    int rc = evalnlexpr(env, e->nnodes, e->opcode, e->data, e->parent, x, &v, nodes);
    if (rc) return rc;
    if (v == NL_UNDEFINED) continue;
    for (int j = 0; j < e->nnodes; ++j) {
      if (e->opcode[j] < OP_PLUS) continue;
      int c = map[static_cast<int>(e->data[j])];
      if (c >= 0 && x[c] == NL_UNDEFINED) x[c] = nodes[j];
    }
  }
  return 0;
}

// A quadratic equation with one linear entry a x_c defines x_c from the
// other columns: x_c = (rhs - sum q x_i x_j) / a.
void completefromquadratics(const ProblemData *pd, double *x) {
  for (int q = 0; q < pd->numqconstrs; ++q) {
    int lb = pd->qclbeg[q], le = pd->qclbeg[q + 1];
    if (pd->qcsense[q] != '=' || le - lb != 1) continue;
    int c = pd->qclind[lb];
    if (x[c] != NL_UNDEFINED) continue;
    double h = pd->qcrhs[q];
    bool known = true;
    for (int t = pd->qcqbeg[q]; t < pd->qcqbeg[q + 1] && known; ++t) {
      double a = x[pd->qcqrow[t]], b = x[pd->qcqcol[t]];
      if (a == NL_UNDEFINED || b == NL_UNDEFINED)
        known = false;
      else
        h -= pd->qcqval[t] * a * b;
    }
    if (known) x[c] = h / pd->qclval[lb];
  }
}

}  // namespace

int completeauxvalues(Env *env, const Model *source, const Model *presolved, double *x, const int32_t *map) {
  if (source && source->pdata && map) {
    int rc = completefromnodes(env, source->pdata, x, map);
    if (rc) return rc;
  }
  if (presolved && presolved->pdata) completefromquadratics(presolved->pdata, x);
  return 0;
}

}  // namespace tvk
