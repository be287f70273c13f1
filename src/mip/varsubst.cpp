#include "mip/varsubst.h"

#include <algorithm>

#include "env/errors.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// The record's arrays, made on first use over the model's columns.
int ensuresubst(MipWork *mip) {
  if (mip->substmap) return 0;
  Env *env = mipenv(mip);
  size_t n = static_cast<size_t>(mip->model->pdata->numvars);
  int32_t *map = envalloc<int32_t>(env, n + 1);
  double *vals = envzalloc<double>(env, 2 * n + 1);
  if (!map || !vals) {
    envfree(env, map);
    envfree(env, vals);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  std::fill(map, map + n, -1);
  mip->substmap = map;
  mip->substscale = vals;
  mip->substoffset = vals + n;
  return 0;
}

bool isbinarycol(const MipWork *mip, int j) {
  const ProblemData *pd = mip->model->pdata;
  return mip->vtype[j] != 'C' && pd->lb[j] >= 0 && pd->ub[j] <= 1;
}

// Whether a presolve can apply the substitution of column j with this
// offset: a member of an SOS keeps its zero only under a zero offset, and
// an SOS of type 2 depends on its members' order and values.
bool sosallows(const ProblemData *pd, int j, double offset) {
  bool member = false, type2 = false;
  for (int s = 0; s < pd->numsos; s++)
    for (int t = pd->sosbeg[s]; t < pd->sosbeg[s + 1]; t++)
      if (pd->sosind[t] == j) {
        member = true;
        type2 |= pd->sostype[s] == 2;
      }
  return !member || (offset == 0 && !type2);
}

}  // namespace

int addvarsubst(MipWork *mip, int column, double scale, int master, double offset, int *recorded) {
  if (recorded) *recorded = 0;
  const ProblemData *pd = mip->model->pdata;
  if (column < 0 || master < 0 || column >= pd->numvars || master >= pd->numvars || column == master) return 0;
  if (int rc = ensuresubst(mip)) return rc;
  int32_t *map = mip->substmap;
  if (map[column] >= 0) {
    if (map[column] == master || !isbinarycol(mip, column) || !isbinarycol(mip, master) || map[master] >= 0)
      return 0;
    std::swap(column, master);
  }
  int usable = pd->auxcol >= 0 ? pd->auxcol : pd->numvars;
  if (std::max(column, master) < usable && sosallows(pd, column, offset)) mip->substcount++;
  map[column] = master;
  mip->substscale[column] = scale;
  mip->substoffset[column] = offset;
  if (recorded) *recorded = 1;
  return 0;
}

int getvarsubst(const MipWork *mip, int column, double *scale, double *offset) {
  if (!mip->substmap || column < 0 || column >= mip->model->pdata->numvars || mip->substmap[column] < 0) {
    *scale = 0;
    *offset = 0;
    return -1;
  }
  *scale = mip->substscale[column];
  *offset = mip->substoffset[column];
  return mip->substmap[column];
}

}  // namespace tvk
