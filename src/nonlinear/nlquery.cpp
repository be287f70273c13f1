#include "nonlinear/nlquery.h"

#include "env/errors.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"

namespace tvk {

int hasnlpsol(Model *model) {
  const WarmStart *ws = model->warmstart;
  const ProblemData *pd = model->pdata;
  if (!ws || !ws->start || !pd) return 0;
  int64_t need = static_cast<int64_t>(pd->numvars) + pd->numconstrs;
  return ws->count >= need ? 1 : 0;
}

int hashnlconstrs(Model *model, uint64_t *) {
  return unbuilt(model->env, "fingerprint of nonlinear constraints");
}

}  // namespace tvk
