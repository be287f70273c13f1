// Probing cuts: a model row that a probe on a fractional binary x reaches
// through two changed columns, one of them not binary, is projected onto
// the disjunction x = 0 / x = 1 with the bounds of the two probe sides;
// both sides are built on the global bounds, so the cut holds for the
// whole search.
#include <algorithm>

#include "cuts/implbd.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "node/probecut.h"
#include "runtime/vtime.h"

namespace tvk {

bool probingcutson(NodeHandle *node, MipWork *mip) {
  int level = mipenv(mip)->TORV_PAR_PROBECUTS;
  if (level <= 0 || !node->data->probeflag) return false;
  if (level == 1) {
    MipWork *first = mip->top ? mip->top : mip;
    if (!(isrecordroot(node) && node->data->depth == 0) || first->treerestarts <= 0) return false;
  }
  const ProblemData *pd = mip->model->pdata;
  for (int j = 0; j < pd->numvars; j++)
    if (mip->vtype[j] != 'B') return true;
  return false;
}

int addprobingcuts(NodeHandle *node, MipWork *mip, int x, const double *xs, const DomainStore *down,
                   const DomainStore *up, WorkCounter *counter) {
  Env *env = mipenv(mip);
  ProblemData *pd = mip->model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  if (m <= 0) return 0;
  MipBuf<uint8_t> mark(env);
  MipBuf<int32_t> rows(env);
  if (!mark.alloc(static_cast<size_t>(m), 0) || !rows.alloc(static_cast<size_t>(m), 0)) return TVK_ERROR_OUT_OF_MEMORY;
  int nrows = 0;
  // Rows reached by a changed column: 1 from a binary, 2 from another
  // column, 4 once a second changed column reaches the row.
  for (const DomainStore *d : {down, up}) {
    for (int side = 0; side < 2; side++) {
      int cnt = side == 0 ? d->nchglb : d->nchgub;
      const int32_t *list = side == 0 ? d->chglb : d->chgub;
      for (int k = 0; k < cnt; k++) {
        int c = list[k];
        if (c >= n) continue;
        uint8_t v = mip->vtype[c] == 'B' ? 1 : 2;
        for (int64_t t = pd->vbeg[c]; t < pd->vbeg[c] + pd->vlen[c]; t++) {
          int r = pd->vind[t];
          if (mark[r] == 0) rows[nrows++] = r;
          mark[r] |= mark[r] ? static_cast<uint8_t>(v | 4) : v;
        }
        workcounteradd(counter, 2.0 * pd->vlen[c]);
      }
    }
  }
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  MipBuf<int32_t> cutind(env);
  MipBuf<double> cutval(env);
  int64_t longest = 0;
  for (int q = 0; q < nrows; q++) longest = std::max(longest, rm->rowend[rows[q]] - rm->rowbeg[rows[q]]);
  if (!cutind.alloc(static_cast<size_t>(longest) + 1, 0) || !cutval.alloc(static_cast<size_t>(longest) + 1, 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  const double *lb[2] = {getdomainlb(down), getdomainlb(up)}, *ub[2] = {getdomainub(down), getdomainub(up)};
  for (int q = 0; q < nrows; q++) {
    int r = rows[q];
    uint8_t mk = mark[r];
    mark[r] = 0;
    if ((mk & 6) != 6) continue;
    int len = static_cast<int>(rm->rowend[r] - rm->rowbeg[r]);
    const int32_t *ind = rm->rowind + rm->rowbeg[r];
    const double *val = rm->rowval + rm->rowbeg[r];
    workcounteradd(counter, 4.0 * len);
    for (int sign = 1; sign >= -1; sign -= 2) {
      if (sign < 0 && pd->sense[r] != '=') break;
      int cnt = 0;
      double crhs = 0;
      if (int rc = projimplbdcut(mip, x, xs, lb, ub, len, ind, val, pd->rhs[r], sign, &cnt, cutind.p, cutval.p, &crhs))
        return rc;
      if (cnt <= 0) continue;
      if (int rc = addsepcut(node, cnt, cutind.p, cutval.p, '<', CUT_PROBING, 1, 0, crhs, 1.0, 0, counter))
        return rc;
      break;
    }
  }
  return 0;
}

}  // namespace tvk
