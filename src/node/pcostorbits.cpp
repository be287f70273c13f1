// Pseudo-costs shared over the orbits of the symmetry record: columns of
// one orbit are interchangeable, so the best-informed member's history
// stands for all of them.
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "node/pcost.h"
#include "symmetry/symmrec.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// One direction: per orbit the member with the largest average gain
// (first on ties) among those with observations; every member of such an
// orbit takes its count and sum.
void shareside(const SymmetryRec *rec, int32_t *count, double *sum, int32_t *best, double *avg) {
  int n = rec->ncols;
  for (int s = 0; s < n; s++) best[s] = -1;
  for (int k = 0; k < n; k++) {
    int j = rec->orbitcols[k], s = rec->orbitstart[j];
    if (count[j] <= 0) continue;
    double a = sum[j] / count[j];
    if (best[s] < 0 || a > avg[s]) {
      best[s] = j;
      avg[s] = a;
    }
  }
  for (int j = 0; j < n; j++) {
    int b = best[rec->orbitstart[j]];
    if (b < 0 || b == j) continue;
    count[j] = count[b];
    sum[j] = sum[b];
  }
}

}  // namespace

int sharepcostorbits(Env *env, MipWork *mip, PseudoCostSet *set) {
  const SymmetryRec *rec = mip->symmetry;
  if (!rec || !set || rec->ngens < 1 || rec->ncols > set->ncols) return 0;
  MipBuf<int32_t> best(env);
  MipBuf<double> avg(env);
  if (!best.alloc(static_cast<size_t>(rec->ncols), -1) || !avg.alloc(static_cast<size_t>(rec->ncols), 0.0))
    return TVK_ERROR_OUT_OF_MEMORY;
  shareside(rec, set->downcount, set->downsum, best.p, avg.p);
  shareside(rec, set->upcount, set->upsum, best.p, avg.p);
  return 0;
}

}  // namespace tvk
