/*
 * Tests whether a model's warm start can be used; the dual-norm test builds on the basis test and
 * frees norms that fail it, so asking can change the warm start.
 */
#include "model/wsquery.h"

#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "runtime/malloc.h"

namespace tvk {

int haswarmbasis(Model *model) {
  const WarmStart *ws = model->warmstart;
  if (!ws || !ws->basis || ws->count <= 0) return 0;
  return ws->basisstate == 2 || ws->basisstate == 3 ? 1 : 0;
}

int hasvaliddualnorms(Model *model) {
  WarmStart *ws = model->warmstart;
  if (!haswarmbasis(model)) return 0;
  const ProblemData *pd = model->pdata;
  // Summed in 64 bits so that columns plus rows cannot overflow an int.
  int64_t total = pd ? static_cast<int64_t>(pd->numvars) + pd->numconstrs : 0;
  // A record shorter than the model cannot vouch for every basic entry.
  bool valid = ws->dualnorms && ws->count >= total;
  for (int64_t i = 0; valid && i < total; i++)
    if (ws->basis[i] >= 0 && !(ws->dualnorms[i] > 0)) valid = false;
  if (!valid) envfreep(model->env, &ws->dualnorms);
  return valid ? 1 : 0;
}

}  // namespace tvk
