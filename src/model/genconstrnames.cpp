/*
 * Hides the names of general constraints and produces the form of a single name that goes into
 * files. Both functions work on the name pointer of the records: once cleargenconstrnames has
 * nulled it, formatgenconstrname falls back to the index.
 */
#include "model/genconstrnames.h"

#include <cstdio>

#include "env/errors.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"

namespace tvk {

int cleargenconstrnames(Model *model) {
  ProblemData *pd = model->pdata;
  for (int i = 0; pd && i < pd->numgenconstrs; i++) pd->genconstrs[i]->name = nullptr;
  return 0;
}

int formatgenconstrname(Model *model, int index, char *buffer) {
  const ProblemData *pd = model->pdata;
  int rc = 0;
  if (!buffer)
    rc = TVK_ERROR_NULL_ARGUMENT;
  else if (!pd || index < 0 || index >= pd->numgenconstrs)
    rc = TVK_ERROR_INDEX_OUT_OF_RANGE;
  if (rc) {
    setmodelerror(model, rc, 0, "Failed to retrieve name for general constraint %d", index);
    return rc;
  }
  const char *name = pd->genconstrs[index]->name;
  if (!name) {
    std::snprintf(buffer, GENCONSTR_NAME_MAX + 1, "gen%d", index);
    return 0;
  }
  int k = 0;
  // Stops at GENCONSTR_NAME_MAX characters, so a longer name is cut and the terminator still fits.
  // The name "x 1:a" comes out as x_1_a.
  for (; name[k] && k < GENCONSTR_NAME_MAX; k++) buffer[k] = name[k] == ' ' || name[k] == ':' ? '_' : name[k];
  buffer[k] = '\0';
  return 0;
}

}  // namespace tvk
