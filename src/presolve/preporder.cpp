// Row ordering utilities: the MIP machinery walks the entries of a row
// non-binary first (widest activity range leading), then binary by
// coefficient size; and the removal of a row from the linked form.
#include <cmath>
#include <utility>

#include "env/rowmatrix.h"
#include "model/model.h"
#include "model/pdata.h"
#include "presolve/prepmodel.h"
#include "presolve/prepstack.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"

namespace tvk {

namespace {

// Entries are reordered in place, with index, value and parallel arrays swapped together.
// sortmodelrows runs sortrowentries over each row of the model's matrix and then records where the
// binaries begin, while sortbinentries makes the same split on separate arrays but orders only the
// binary part. prepremoverow works on the linked presolve rows instead. Without a type array no
// column counts as binary.
bool isbinary(const char *types, int j) { return types && types[j] == 'B'; }

}  // namespace

void sortrowentries(int k, int32_t *ind, double *val, const char *types, const double *lb, const double *ub,
                    double *keys, WorkCounter *counter) {
  int p = 0;
  for (int i = 0; i < k; i++) {
    if (isbinary(types, ind[i])) continue;
    std::swap(ind[i], ind[p]);
    std::swap(val[i], val[p]);
    p++;
  }
  chargecounter(counter, 3.0 * k);
  int nb = k - p;
  if (nb > 0) {
    // Sorting by the signed value with negative entries flipped orders by
    // magnitude; the complemented index remembers which to flip back.
    for (int i = p; i < k; i++)
      if (val[i] < 0) {
        val[i] = -val[i];
        // The complement also marks column 0, which negation could not: -5 on column 0 sorts as 5
        // with index -1.
        ind[i] = ~ind[i];
      }
    chargecounter(counter, 2.0 * nb);
    sortdblintdesc(nb, val + p, ind + p);
    chargecounter(counter, 5.0 * nb);
    for (int i = p; i < k; i++)
      if (ind[i] < 0) {
        ind[i] = ~ind[i];
        val[i] = -val[i];
      }
    chargecounter(counter, 2.0 * nb);
  }
  if (p > 0) {
    for (int i = 0; i < p; i++) {
      int j = ind[i];
      // Bounds [0, 4] with coefficient -3 give 12; an infinite bound gives 1e100, which puts the
      // entry ahead of ordinary ranges.
      keys[i] = lb[j] <= -1e30 || ub[j] >= 1e30 ? 1e100 : (ub[j] - lb[j]) * std::fabs(val[i]);
    }
    chargecounter(counter, 5.0 * p);
    sortdbldblintdesc(p, keys, val, ind);
  }
}

int sortmodelrows(Model *model, const char *types, WorkCounter *counter) {
  ProblemData *pd = model->pdata;
  RowMatrix *rm = pd ? pd->rowmatrix : nullptr;
  if (!rm || !rm->rowbeg) return 0;
  Env *env = model->env;
  int m = pd->numconstrs, n = pd->numvars;
  double *keys = envalloc<double>(env, n > 0 ? static_cast<size_t>(n) : 1);
  if (!keys) return 10001;
  if (!rm->rowfirstbin && !(rm->rowfirstbin = envalloc<int64_t>(env, m > 0 ? static_cast<size_t>(m) : 1))) {
    envfree(env, keys);
    return 10001;
  }
  for (int r = 0; r < m; r++) {
    int64_t b = rm->rowbeg[r], e = rm->rowend[r];
    sortrowentries(static_cast<int>(e - b), rm->rowind + b, rm->rowval + b, types, pd->lb, pd->ub, keys, counter);
    int64_t p = b;
    while (p < e && !isbinary(types, rm->rowind[p])) p++;
    // An absolute position in rowind, not an offset within the row; it equals rowend when the row
    // has no binary entry.
    rm->rowfirstbin[r] = p;
    chargecounter(counter, 2.0 * static_cast<double>(p - b));
  }
  chargecounter(counter, 3.0 * m);
  envfree(env, keys);
  return 0;
}

void sortbinentries(int k, int32_t *ind, double *keys, char *flags, const char *types, WorkCounter *counter) {
  int p = 0;
  for (int i = 0; i < k; i++) {
    if (isbinary(types, ind[i])) continue;
    std::swap(ind[i], ind[p]);
    std::swap(keys[i], keys[p]);
    std::swap(flags[i], flags[p]);
    p++;
  }
  chargecounter(counter, 4.0 * k);
  int nb = k - p;
  if (nb <= 0) return;
  // Negation makes flag 0 entries ascend by original key while the others descend: keys 2 and 5
  // with flag 0 and 3 with flag 1 come out as 3, 2, 5.
  for (int i = p; i < k; i++)
    if (flags[i] == 0) keys[i] = -keys[i];
  chargecounter(counter, 2.0 * nb);
  sortdblintchardesc(nb, keys + p, ind + p, flags + p);
  for (int i = p; i < k; i++)
    if (flags[i] == 0) keys[i] = -keys[i];
  chargecounter(counter, 2.0 * nb);
}

void prepremoverow(PresolveModel *pm, int row) {
  // A negative count marks a row already removed, so a repeated call does not lower the column
  // counts or count the row twice.
  if (pm->rowcnt[row] < 0) return;
  int64_t walked = 0;
  for (PresolveNz *z = pm->rowhead[row]; z; z = z->nextinrow) {
    walked++;
    if (z->col == -1) continue;
    preppushcol(pm->stacks, z->col);
    pm->colcnt[z->col]--;
    // The entry stays linked with column -1, so walks over the row must skip it.
    z->col = -1;
  }
  prepcharge(pm, 7.0 * static_cast<double>(walked));
  pm->rowcnt[row] = -1;
  pm->nrowsdel++;
}

}  // namespace tvk
