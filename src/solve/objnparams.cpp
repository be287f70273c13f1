/*
 * Copies the five scalars of one objective out of the problem data's per-objective arrays; when it
 * returns an error, no field of out has been written.
 */
#include "solve/objnparams.h"

#include "env/errors.h"
#include "model/model.h"
#include "model/pdata.h"

namespace tvk {

int getobjnparams(Model *model, int objective, ObjNParams *out) {
  const ProblemData *pd = model->pdata;
  if (!pd || objective < 0 || objective >= pd->numobj || !pd->objncon) return TVK_ERROR_DATA_NOT_AVAILABLE;
  out->con = pd->objncon[objective];
  out->weight = pd->objnweight[objective];
  out->priority = pd->objnpriority[objective];
  out->reltol = pd->objnreltol[objective];
  out->abstol = pd->objnabstol[objective];
  return 0;
}

}  // namespace tvk
