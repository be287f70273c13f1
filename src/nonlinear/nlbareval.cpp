/*
 * Evaluates the NLP at a barrier point and translates the results into barrier numbering, sign and
 * scale. The point is expanded into NLP columns in ws->point, which the evaluations after it read;
 * raw results land in scratch arrays in NLP order and are then moved through the maps of NlpData.
 * Those scratch arrays are reused between evaluations, so a result must be moved out before the
 * next call. Trial values have slots of their own until nlpdataaccepttrial copies them over the
 * current ones.
 */
#include <algorithm>

#include "env/limits.h"
#include "model/model.h"
#include "nonlinear/nlbardata.h"
#include "nonlinear/nlpform.h"

namespace tvk {

namespace {

// Takes a barrier row number, unlike rowsign, which is indexed by NLP row.
double rowfactor(const NlpData *d, int32_t b) { return d->rowscale ? d->rowscale[b] : 1.0; }

// merged[|a| - 1] += sign(a) v[e] over the NLP entries e that were kept.
void accumulate(int64_t total, const int64_t *map, const double *v, int64_t mergedcount, double *merged) {
  // Several NLP entries may share one merged entry, so the sums have to start from 0.
  std::fill(merged, merged + mergedcount, 0.0);
  for (int64_t e = 0; e < total; e++) {
    // A map value of -3 subtracts v[e] from merged[2]; 0 marks an entry that is skipped.
    int64_t a = map[e];
    if (a > 0) merged[a - 1] += v[e];
    else if (a < 0) merged[-a - 1] -= v[e];
  }
}

void evalpoint(const NlpData *d, const double *xt, NlpEvalWork *ws) { nlpdatatoorig(d, xt, ws->point); }

double evalobjective(Model *model, const NlpData *d, NlpEvalWork *ws, WorkCounter *work) {
  return d->objscale * nlpobjval(model, d->ncols, ws->point, work);
}

void evalgradient(Model *model, const NlpData *d, NlpEvalWork *ws, WorkCounter *work) {
  nlpobjgrad(model, d->ncols, ws->point, ws->scratch, work);
  for (int k = 0; k < d->nvars; k++) {
    int j = d->varmap[k];
    // The sign is the chain rule for a negated column. Fixed columns do not appear in varmap, so
    // their derivatives are dropped.
    ws->grad[k] = d->objscale * d->colsign[j] * ws->scratch[j];
  }
}

void evalrows(Model *model, const NlpData *d, NlpEvalWork *ws, double *rowvals, WorkCounter *work) {
  if (d->nrows == 0) return;
  nlpconstrvals(model, d->nrows, d->ncols, ws->point, ws->scratch, work);
  // Signs go by NLP row and scales by barrier row, so scaling waits until the values are in
  // barrier order.
  for (int i = 0; i < d->nrows; i++) rowvals[d->rowmap[i]] = d->rowsign[i] * ws->scratch[i];
  if (d->rowscale)
    for (int b = 0; b < d->nrows; b++) rowvals[b] *= d->rowscale[b];
}

void evalderivatives(Model *model, const NlpData *d, const double *yt, NlpEvalWork *ws, WorkCounter *work,
                     double sigma) {
  // Both calls use entryscratch; the Jacobian is merged into jacvals before the Hessian overwrites
  // it.
  nlpdatajacvals(model, d, ws->point, ws->jacrows, ws->entryscratch, ws->jaccount, ws->jacvals, work);
  nlpdatahessvals(model, d, ws->point, yt, ws->scratch, ws->entryscratch, ws->hesscount, ws->hessvals, sigma, work);
}

}  // namespace

void nlpdatatoorig(const NlpData *data, const double *xt, double *x) {
  for (int j = 0; j < data->ncols; j++) {
    int32_t k = data->colmap[j];
    // A fixed column stores ~k, which is negative even for k = 0: a map value of -3 reads
    // fixedval[2].
    x[j] = k >= 0 ? data->colsign[j] * xt[k] : data->fixedval[~k];
  }
}

void nlpdatafromorig(const NlpData *data, const double *v, double *vt) {
  for (int k = 0; k < data->nvars; k++) {
    int j = data->varmap[k];
    vt[k] = data->colsign[j] * v[j];
  }
}

void nlpdatajacvals(Model *model, const NlpData *data, const double *x, const int32_t *mergedrows,
                    double *entryscratch, int64_t mergedcount, double *mergedvals, WorkCounter *work) {
  if (data->jacnnz > 0) nlpjacobian(model, data->ncols, x, nullptr, nullptr, entryscratch, work);
  accumulate(data->jacnnz, data->jacmap, entryscratch, mergedcount, mergedvals);
  if (data->rowscale)
    for (int64_t p = 0; p < mergedcount; p++) mergedvals[p] *= data->rowscale[mergedrows[p]];
}

void nlpdatahessvals(Model *model, const NlpData *data, const double *x, const double *yt, double *multscratch,
                     double *entryscratch, int64_t mergedcount, double *mergedvals, double sigma, WorkCounter *work) {
  for (int i = 0; i < data->nrows; i++) {
    int32_t b = data->rowmap[i];
    // The barrier row is scale times sign times g_i, so that factor moves onto the multiplier: 2
    // with sign -1 and scale 0.5 becomes -1.
    multscratch[i] = yt[b] * data->rowsign[i] * rowfactor(data, b);
  }
  if (data->hessnnz > 0)
    nlphessian(model, x, multscratch, data->hessnnz, nullptr, nullptr, sigma * data->objscale, entryscratch, work);
  // Leaving before accumulate matters, since it would clear the previous merged values first.
  if (model->status != STATUS_LOADED) return;
  accumulate(data->hessnnz, data->hessmap, entryscratch, mergedcount, mergedvals);
}

void nlpdataevalall(Model *model, const NlpData *data, const double *xt, const double *yt, NlpEvalWork *ws,
                    WorkCounter *work, double sigma) {
  evalpoint(data, xt, ws);
  ws->objective = evalobjective(model, data, ws, work);
  evalgradient(model, data, ws, work);
  evalrows(model, data, ws, ws->rowvals, work);
  evalderivatives(model, data, yt, ws, work, sigma);
}

void nlpdataevalderivs(Model *model, const NlpData *data, const double *xt, const double *yt, NlpEvalWork *ws,
                       WorkCounter *work, double sigma) {
  evalpoint(data, xt, ws);
  evalgradient(model, data, ws, work);
  evalderivatives(model, data, yt, ws, work, sigma);
}

void nlpdataevaltrial(Model *model, const NlpData *data, const double *xt, NlpEvalWork *ws, WorkCounter *work) {
  // This replaces ws->point even if the trial is later rejected.
  evalpoint(data, xt, ws);
  ws->trialobjective = evalobjective(model, data, ws, work);
  evalrows(model, data, ws, ws->trialrowvals, work);
}

void nlpdataaccepttrial(const NlpData *data, NlpEvalWork *ws) {
  // Gradient and derivatives still belong to the earlier point until nlpdataevalderivs runs.
  ws->objective = ws->trialobjective;
  std::copy(ws->trialrowvals, ws->trialrowvals + data->nrows, ws->rowvals);
}

}  // namespace tvk
