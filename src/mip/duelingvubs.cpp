// Dueling variable upper bounds. Two fixed-charge columns duel when, away
// from their linking rows, every row holds them with coefficients that
// cancel and their costs sum to at least zero: lowering both by the same
// amount keeps every row activity and costs nothing, so some optimal point
// opens at most one of their binaries. Those binaries then form a clique in
// the record's second clique table.
#include <algorithm>
#include <cmath>

#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/root.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/modelkind.h"

namespace tvk {

namespace {

// The row through which binary z switches its column on: the one row of z
// with a negative coefficient (the fixed-charge search admits exactly one).
int linkingrow(const ProblemData *pd, int z) {
  for (int64_t k = pd->vbeg[z]; k < pd->vbeg[z] + pd->vlen[z]; k++)
    if (pd->vval[k] < 0) return pd->vind[k];
  return -1;
}

struct Controlled {
  int col, bin, link;
  double sig;
};

}  // namespace

int findduelingvubs(MipWork *mip, WorkCounter *counter) {
  Model *model = mip->model;
  const ProblemData *pd = model->pdata;
  if (!pd || hasqobj(model) || !mip->implcliques) return 0;
  Env *env = mipenv(mip);
  int n = pd->numvars, m = pd->numconstrs;
  if (n == 0) return 0;
  MipBuf<int32_t> ctl(env);
  if (!ctl.alloc(static_cast<size_t>(n), -1)) return 10001;
  if (int rc = findfixedcharges(mip, ctl.p, counter)) return rc;
  int nc = 0;
  for (int j = 0; j < n; j++) nc += ctl[j] >= 0;
  if (nc < 2) return 0;
  MipBuf<Controlled> list(env);
  MipBuf<double> dense(env);
  if (!list.alloc(static_cast<size_t>(nc), Controlled{}) || !dense.alloc(static_cast<size_t>(m) + 1, 0.0))
    return 10001;
  nc = 0;
  for (int j = 0; j < n; j++) {
    if (ctl[j] < 0) continue;
    Controlled c{j, ctl[j], linkingrow(pd, ctl[j]), 0.0};
    for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++)
      if (pd->vind[k] != c.link) c.sig += pd->vval[k] / (pd->vind[k] + 1.3712);
    list[nc++] = c;
  }
  std::sort(list.p, list.p + nc, [](const Controlled &a, const Controlled &b) {
    double ka = std::fabs(a.sig), kb = std::fabs(b.sig);
    return ka < kb || (ka == kb && a.col < b.col);
  });
  // Count of entries of q left without a cancelling entry of p (and of
  // entries of p that cancel nothing): zero when the columns are opposite.
  auto opposite = [&](const Controlled &p, const Controlled &q) {
    auto outside = [&](int r) { return r != p.link && r != q.link; };
    int count = 0;
    for (int64_t k = pd->vbeg[q.col]; k < pd->vbeg[q.col] + pd->vlen[q.col]; k++)
      if (outside(pd->vind[k])) {
        dense[pd->vind[k]] = pd->vval[k];
        count++;
      }
    for (int64_t k = pd->vbeg[p.col]; k < pd->vbeg[p.col] + pd->vlen[p.col]; k++) {
      int r = pd->vind[k];
      if (!outside(r)) continue;
      dense[r] += pd->vval[k];
      count += std::fabs(dense[r]) > 1e-10 ? 1 : -1;
    }
    for (int64_t k = pd->vbeg[q.col]; k < pd->vbeg[q.col] + pd->vlen[q.col]; k++) dense[pd->vind[k]] = 0.0;
    for (int64_t k = pd->vbeg[p.col]; k < pd->vbeg[p.col] + pd->vlen[p.col]; k++) dense[pd->vind[k]] = 0.0;
    return count == 0;
  };
  for (int g = 0; g < nc;) {
    double key = std::fabs(list[g].sig);
    int end = g + 1;
    while (end < nc && std::fabs(list[end].sig) - key <= 1e-13) end++;
    for (int a = g; a < end; a++)
      for (int b = a + 1; b < end; b++) {
        const Controlled &p = list[a], &q = list[b];
        if ((p.sig >= 0) == (q.sig >= 0)) continue;
        if (!(pd->obj[p.col] + pd->obj[q.col] >= -1e-10) || mip->vtype[p.col] != mip->vtype[q.col]) continue;
        if (!opposite(p, q)) continue;
        int32_t lits[2] = {p.bin, q.bin};
        if (int rc = addclique(env, mip->implcliques, mip, 2, lits, 0)) return rc;
      }
    g = end;
  }
  return 0;
}

}  // namespace tvk
