// Symmetry aggregation: the live part of the working model is refined into
// classes of interchangeable columns and rows; with aggregation every
// column class is merged into its smallest member and every row class,
// which the merge turns into copies of one row, keeps its first row.
#include <cstdint>

#include "env/errors.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/prepmodel.h"
#include "presolve/prepsubst.h"
#include "presolve/prepsymm.h"
#include "presolve/redlog.h"
#include "runtime/envbuf.h"
#include "runtime/malloc.h"
#include "symmetry/refine.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// A gap-free column-wise copy of the live entries (removed rows and
// columns left out).
struct LiveColumns {
  EnvBuf<int64_t> beg;
  EnvBuf<int32_t> ind;
  EnvBuf<double> val;
};

bool liveentry(const PresolveModel *pm, int r) { return r >= 0 && pm->rowcnt[r] >= 0; }

int copylivecolumns(Env *env, PresolveModel *pm, LiveColumns *out) {
  int n = pm->ncols;
  if (!out->beg.make(env, int64_t{n} + 1)) return OOM;
  int64_t total = 0, inspected = 0;
  for (int j = 0; j < n; j++) {
    out->beg[j] = total;
    if (pm->colcnt[j] < 0) continue;
    if (pm->compressed) {
      for (int64_t e = pm->colbeg[j]; e < pm->colbeg[j] + pm->collen[j]; e++, inspected++)
        total += liveentry(pm, pm->colind[e]) && pm->colval[e] != 0.0;
    } else {
      for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol, inspected++)
        total += z->col >= 0 && liveentry(pm, z->row);
    }
  }
  out->beg[n] = total;
  if (!out->ind.make(env, total) || !out->val.make(env, total)) return OOM;
  int64_t k = 0;
  for (int j = 0; j < n; j++) {
    if (pm->colcnt[j] < 0) continue;
    if (pm->compressed) {
      for (int64_t e = pm->colbeg[j]; e < pm->colbeg[j] + pm->collen[j]; e++)
        if (liveentry(pm, pm->colind[e]) && pm->colval[e] != 0.0) {
          out->ind[k] = pm->colind[e];
          out->val[k++] = pm->colval[e];
        }
    } else {
      for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol)
        if (z->col >= 0 && liveentry(pm, z->row)) {
          out->ind[k] = z->row;
          out->val[k++] = z->value;
        }
    }
  }
  prepcharge(pm, 4.0 * static_cast<double>(inspected) + 3.0 * n);
  return 0;
}

// The end of the class that starts at position p of the order.
int classend(const int *cls, const int *order, int count, int p) {
  int q = p + 1;
  while (q < count && cls[order[q]] == cls[order[p]]) q++;
  return q;
}

// Every column class of two or more columns into its first member: a
// type-19 record per class, then one substitution pass over the map.
int mergecolumns(Env *env, PresolveModel *pm, const int *colclass, const int *colorder) {
  int n = pm->ncols;
  EnvBuf<int32_t> map;
  if (!map.make(env, n)) return OOM;
  for (int j = 0; j < n; j++) map[j] = -1;
  bool any = false;
  for (int p = 0, q; p < n; p = q) {
    q = classend(colclass, colorder, n, p);
    if (q - p < 2) continue;
    int first = colorder[p];
    for (int t = p + 1; t < q; t++) map[colorder[t]] = first;
    if (int rc = redlogsymmagg(env, pm, first, q - p, colorder + p)) return rc;
    any = true;
  }
  prepcharge(pm, 2.0 * n);
  int count = 0;
  return any ? prepsubstcols(pm, env, map.get(), nullptr, nullptr, 1, &count) : 0;
}

void droprepeatedrows(PresolveModel *pm, const int *rowclass, const int *roworder) {
  int m = pm->nrows;
  for (int p = 0, q; p < m; p = q) {
    q = classend(rowclass, roworder, m, p);
    for (int t = p + 1; t < q; t++) prepremoverow(pm, roworder[t]);
  }
  prepcharge(pm, 2.0 * m);
}

// Whether the refinement's input from the working model is exactly the
// model's own data in the state the model holds it: nothing removed, each
// column's live entries those of the model's column in the same order, the
// same costs, bounds, right-hand sides and kinds of rows, and no quadratic
// diagonal, integer or flagged column (which the model's refinement passes
// as absent).
bool sameasmodel(const PresolveModel *pm, const LiveColumns &a, const ProblemData *pd) {
  int n = pm->ncols, m = pm->nrows;
  if (!pd || n != pd->numvars || m != pd->numconstrs || pd->numqnz > 0 || pm->qdiag || pd->colscale ||
      pd->colflipped != 0 || !pd->vbeg || !pd->vind || !pd->vval || !pd->lb || !pd->ub || !pd->rhs || !pd->sense)
    return false;
  for (int j = 0; j < n; j++) {
    if (pm->colcnt[j] < 0 || (pm->colflags && pm->colflags[j]) || (pm->coltype && pm->coltype[j] != 'C'))
      return false;
    int64_t len = pd->vlen ? pd->vlen[j] : pd->vbeg[j + 1] - pd->vbeg[j];
    if (a.beg[j + 1] - a.beg[j] != len) return false;
    for (int64_t t = 0; t < len; t++)
      if (a.ind[a.beg[j] + t] != pd->vind[pd->vbeg[j] + t] || a.val[a.beg[j] + t] != pd->vval[pd->vbeg[j] + t])
        return false;
    double c = pm->obj ? pm->obj[j] : 0.0, d = pd->obj ? pd->obj[j] : 0.0;
    if (c != d || pm->lb[j] != pd->lb[j] || pm->ub[j] != pd->ub[j]) return false;
  }
  for (int i = 0; i < m; i++)
    if (pm->rowcnt[i] < 0 || pm->rhs[i] != pd->rhs[i] || (pm->sense[i] == '=') != (pd->sense[i] == '='))
      return false;
  return true;
}

}  // namespace

int prepsymmaggregate(Env *env, PresolveModel *pm, int maxiters, int aggregate, int *outcome, double ratio,
                      double budget) {
  *outcome = SYMM_NONE;
  int n = pm->ncols, m = pm->nrows;
  if (n <= 0 || m <= 0) return 0;
  // The merge substitutes through the node lists.
  bool merge = aggregate && !pm->compressed;
  LiveColumns a;
  if (int rc = copylivecolumns(env, pm, &a)) return rc;
  // A report on the model's own data is kept for the model's symmetry
  // reduction, which refines the same data again.
  RefineMemo *memo = nullptr;
  if (!aggregate && pm->model && pm->model->symmemo) {
    memo = pm->model->symmemo;
    memo->identified = 0;
    const ProblemData *pd = pm->model->pdata;
    if (pd && sameasmodel(pm, a, pd)) {
      refinememoidentity(memo, pd);
      memo->identified = 1;
    } else {
      memo = nullptr;
    }
  }
  int ncc = 0, nrc = 0, *cc = nullptr, *co = nullptr, *rcl = nullptr, *ro = nullptr;
  // The live copy is the refinement's own matrix: handed over, not copied
  // once more.
  RefineColumns taken{a.beg.release(), a.ind.release(), a.val.release()};
  int rc = refinesymmclassesmemo(env, pm, n, m, taken.beg, nullptr, taken.ind, taken.val, ratio, budget,
                                 pm->obj, pm->qdiag, pm->lb, pm->ub, pm->rhs, pm->sense, pm->colcnt, pm->rowcnt,
                                 pm->coltype, reinterpret_cast<const uint32_t *>(pm->colflags), 0, maxiters, 0, &ncc,
                                 merge ? &cc : nullptr, merge ? &co : nullptr, &nrc, merge ? &rcl : nullptr,
                                 merge ? &ro : nullptr, outcome, pm->workcounter, memo, 1, nullptr, &taken);
  EnvBuf<int> colclass, colorder, rowclass, roworder;
  colclass.adopt(env, cc);
  colorder.adopt(env, co);
  rowclass.adopt(env, rcl);
  roworder.adopt(env, ro);
  if (rc || !merge || *outcome < SYMM_VERIFIED || !cc || !co || !rcl || !ro) return rc;
  if ((rc = mergecolumns(env, pm, cc, co))) return rc;
  droprepeatedrows(pm, rcl, ro);
  return 0;
}

}  // namespace tvk
