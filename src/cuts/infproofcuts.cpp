#include "cuts/infproofcuts.h"

#include "cuts/cutcoefs.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/consset.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "node/node.h"

namespace tvk {

// The proof rows the worker keeps are at-most rows valid for the whole
// search; a violated one goes to the pool as it is.
int sepinfproofcuts(NodeHandle *node, WorkerContext *worker, const double *x, int *ncuts, WorkCounter *counter) {
  MipWork *mip = node->data->mip;
  if (!worker || worker->proofcache.owner != mip) return 0;
  const ConsSet *set = worker->proofcache.rows;
  int rows = getconssetnrows(set);
  if (rows == 0) return 0;
  const double *rhs = nullptr, *val = nullptr;
  const int64_t *beg = nullptr;
  const int32_t *ind = nullptr, *codes = nullptr;
  getconssetrows(set, &rhs, &beg, &ind, &val, &codes, nullptr);
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  for (int q = 0; q < rows; q++) {
    int len = static_cast<int>(beg[q + 1] - beg[q]);
    const int32_t *ri = ind + beg[q];
    const double *rv = val + beg[q];
    if (len <= 0 || !iscutviolated(len, ri, rv, '<', lb, ub, x, rhs[q], 1e-4, 1e-6)) continue;
    if (int rc = addsepcut(node, len, ri, rv, '<', 13, codes[q], 0, rhs[q], 1.0, 0, counter)) return rc;
    if (ncuts) (*ncuts)++;
  }
  return 0;
}

}  // namespace tvk
