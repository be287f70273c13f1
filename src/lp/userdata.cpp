#include "lp/userdata.h"

#include <cmath>

#include "env/env.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"

namespace tvk {

namespace {

// Calls f(position, index) for every requested element; a negative count
// asks for all `total` indices of the kind.
template <class F> void eachindex(int first, int count, const int *list, int total, F f) {
  if (count < 0) {
    first = 0;
    count = total;
    list = nullptr;
  }
  for (int i = 0; i < count; i++) f(i, list ? list[i] : first + i);
}

double infbound(const Model *model) { return model->env->TORV_PAR_INFBOUND; }

// A column stored negated because its only finite bound was the upper one.
bool flipped(const ProblemData *pd, int j) { return pd->colflipped == 1 && pd->boundstate && pd->boundstate[j] == 1; }

double colscale(const ProblemData *pd, int j) { return pd->colscale ? pd->colscale[j] : 1.0; }

void gettags(char *const *tags, int total, int first, int count, const int *list, char **out) {
  eachindex(first, count, list, total, [&](int i, int idx) { out[i] = tags ? tags[idx] : nullptr; });
}

}  // namespace

void getvarlbs(Model *model, int first, int count, const int *list, double *out) {
  const ProblemData *pd = model->pdata;
  if (!pd) return;
  double inf = infbound(model);
  eachindex(first, count, list, pd->numvars, [&](int i, int j) {
    double lb = pd->lb[j];
    out[i] = (flipped(pd, j) || lb <= -inf) ? -1e100 : lb * colscale(pd, j);
  });
}

void getvarubs(Model *model, int first, int count, const int *list, double *out) {
  const ProblemData *pd = model->pdata;
  if (!pd) return;
  double inf = infbound(model);
  eachindex(first, count, list, pd->numvars, [&](int i, int j) {
    // The stored lower bound of a flipped column is the negated user upper bound.
    if (flipped(pd, j))
      out[i] = -pd->lb[j] * colscale(pd, j);
    else
      out[i] = pd->ub[j] >= inf ? 1e100 : pd->ub[j] * colscale(pd, j);
  });
}

void getobjcoeffs(Model *model, int first, int count, const int *list, double *out) {
  const ProblemData *pd = model->pdata;
  if (!pd) return;
  eachindex(first, count, list, pd->numvars, [&](int i, int j) {
    // A piecewise-linear objective has no linear coefficient.
    if (pd->pwlcount && pd->pwlcount[j] > 0) {
      out[i] = 0.0;
      return;
    }
    double c = pd->modelsense * pd->obj[j];
    if (flipped(pd, j)) c = -c;
    if (pd->colscale) c /= pd->objscale * pd->colscale[j];
    // A zero of a maximisation model reads as 0, not -0.
    out[i] = c + 0.0;
  });
}

void getrhs(Model *model, int first, int count, const int *list, double *out) {
  const ProblemData *pd = model->pdata;
  if (!pd) return;
  double inf = infbound(model);
  eachindex(first, count, list, pd->numconstrs, [&](int i, int r) {
    double v = pd->rhs[r];
    if (pd->sense[r] == '>') v = -v;
    // An infinite side is kept as stored: scaling never touched it.
    if (pd->rowscale && std::fabs(v) < inf) v /= pd->rowscale[r];
    out[i] = v;
  });
}

void getvtags(Model *model, int first, int count, const int *list, char **out) {
  const ProblemData *pd = model->pdata;
  if (pd) gettags(pd->vartags, pd->numvars, first, count, list, out);
}

void getctags(Model *model, int first, int count, const int *list, char **out) {
  const ProblemData *pd = model->pdata;
  if (pd) gettags(pd->constrtags, pd->numconstrs, first, count, list, out);
}

void getqctags(Model *model, int first, int count, const int *list, char **out) {
  const ProblemData *pd = model->pdata;
  if (pd) gettags(pd->qconstrtags, pd->numqconstrs, first, count, list, out);
}

int haswarmstartvec(Model *model) {
  const WarmStart *ws = model->warmstart;
  if (!ws || !ws->start || ws->count <= 0) return 0;
  return ws->startkind >= 2 && ws->startkind <= 4 ? 1 : 0;
}

int hasprimaldualstart(Model *model) {
  const WarmStart *ws = model->warmstart;
  return ws && ws->start && ws->count > 0 && ws->startkind == 2 ? 1 : 0;
}

int hasstoredbasis(Model *model) {
  if (!model) return 0;
  if (model->lpwork) return 1;
  const WarmStart *ws = model->warmstart;
  return ws && ws->basis && ws->count > 0 ? 1 : 0;
}

}  // namespace tvk
