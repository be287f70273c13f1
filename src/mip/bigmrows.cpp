#include "mip/bigmrows.h"

#include <cstdint>

#include "env/env.h"
#include "env/rowmatrix.h"
#include "mip/adaptrows.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "model/attrset.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// The buffered coefficients grouped by row: order[start[i] .. start[i+1])
// are the buffer positions of row i, in buffer order (a later change of
// the same coefficient wins).
bool groupbyrow(const AdaptCons *rec, int m, MipBuf<int64_t> *start, MipBuf<int64_t> *order) {
  if (!start->alloc(static_cast<size_t>(m) + 2, 0) || !order->alloc(static_cast<size_t>(rec->ncoef) + 1, 0))
    return false;
  for (int64_t k = 0; k < rec->ncoef; k++) {
    int r = rec->coefrow[k];
    if (r >= 0 && r < m) (*start)[r + 2]++;
  }
  for (int i = 0; i < m; i++) (*start)[i + 2] += (*start)[i + 1];
  for (int64_t k = 0; k < rec->ncoef; k++) {
    int r = rec->coefrow[k];
    if (r >= 0 && r < m) (*order)[(*start)[r + 1]++] = k;
  }
  return true;
}

}  // namespace

int carrybigmrows(MipWork *M, Model *model, int release, WorkCounter *counter) {
  AdaptCons *rec = M->adaptcons;
  if (!rec) return 0;
  Env *env = mipenv(M);
  ProblemData *pd = M->model->pdata;
  const int m = pd->numconstrs, n = pd->numvars;
  int rc = 0;
  if (m > 0 && rec->nrhs > 0 && rec->ncoef > 0) {
    const RowMatrix *rm = nullptr;
    if ((rc = getrowmatrix(env, pd, &rm))) return rc;
    if (!rm) return OOM;
    MipBuf<double> rhs(env), val(env);
    MipBuf<char> hasrhs(env), mark(env);
    MipBuf<int64_t> start(env), order(env);
    MipBuf<int32_t> crow(env), ccol(env), rrow(env);
    MipBuf<double> cval(env), rval(env);
    const size_t nc = static_cast<size_t>(rec->ncoef) + 1, nr = static_cast<size_t>(rec->nrhs) + 1;
    if (!rhs.alloc(static_cast<size_t>(m), 0.0) || !hasrhs.alloc(static_cast<size_t>(m), 0) ||
        !val.alloc(static_cast<size_t>(n) + 1, 0.0) || !mark.alloc(static_cast<size_t>(n) + 1, 0) ||
        !crow.alloc(nc, 0) || !ccol.alloc(nc, 0) || !cval.alloc(nc, 0.0) || !rrow.alloc(nr, 0) ||
        !rval.alloc(nr, 0.0) || !groupbyrow(rec, m, &start, &order))
      return OOM;
    for (int k = 0; k < rec->nrhs; k++) {
      int r = rec->rhsrow[k];
      if (r < 0 || r >= m) continue;
      hasrhs[r] = 1;
      rhs[r] = rec->rhsval[k];
    }
    int64_t ncoef = 0;
    int nrhs = 0;
    double work = 2.0 * static_cast<double>(rec->ncoef + rec->nrhs) + m;
    for (int i = 0; i < m; i++) {
      const int64_t b = start[i], e = start[i + 1];
      if (!hasrhs[i] || b == e) continue;
      // Only a '<' row is rewritten: one the search has made an equality
      // holds with its own coefficients only.
      if (pd->sense[i] != '<' || (M->rowsense && M->rowsense[i] != '<')) continue;
      bool ok = true;
      for (int64_t p = b; p < e && ok; p++) {
        int j = rec->coefcol[order[p]];
        ok = j >= 0 && j < n;
        if (ok) {
          mark[j] = 1;
          val[j] = rec->coefval[order[p]];
        }
      }
      // The buffer must hold the whole row: a column of the row without a
      // buffered coefficient would keep a coefficient the new right-hand
      // side was not derived with.
      for (int64_t q = rm->rowbeg[i]; q < rm->rowend[i] && ok; q++) ok = mark[rm->rowind[q]] != 0;
      work += static_cast<double>(e - b) + static_cast<double>(rm->rowend[i] - rm->rowbeg[i]);
      for (int64_t p = b; p < e; p++) {
        int j = rec->coefcol[order[p]];
        if (j < 0 || j >= n || !mark[j]) continue;
        mark[j] = 0;
        if (!ok) continue;
        crow[ncoef] = i;
        ccol[ncoef] = j;
        cval[ncoef++] = val[j];
      }
      if (!ok) continue;
      rrow[nrhs] = i;
      rval[nrhs++] = rhs[i];
    }
    workcounteradd(counter, work);
    TVKmodel *h = reinterpret_cast<TVKmodel *>(model);
    if (ncoef > 0 && (rc = TVKXchgcoeffs(h, ncoef, crow.p, ccol.p, cval.p))) return rc;
    if (nrhs > 0 && (rc = chgrhs(model, 0, nrhs, rrow.p, rval.p))) return rc;
  }
  if (release) freeadaptcons(env, &M->adaptcons);
  return 0;
}

}  // namespace tvk
