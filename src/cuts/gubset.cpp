// The GUB rows of a separation round: every row of the model classified,
// the GUB rows with their members and, per column, the GUBs it belongs to.
#include <cmath>

#include "cuts/gub.h"
#include "cuts/cuts.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// Sorts the rows of a model into GUB rows, knapsack rows and the rest, then indexes the GUB rows
// both ways. The first pass of buildgubset classifies each row and sizes the arrays; the second
// writes the members row by row and counts them per column. Prefix sums turn those counts into
// offsets, and a last sweep over the members fills the column-to-GUB lists. The finished set
// belongs to the caller and is released with freegubset.
bool hasvarbound(const VbChoice *vb, int j) {
  return vb && ((vb->lb && vb->lb[j] >= 0) || (vb->ub && vb->ub[j] >= 0));
}

// The class of one row from its non-fixed entries; fixed columns move
// into the right-hand side.
int classifyrow(const VbChoice *vb, const char *ctype, const double *lb, const double *ub, int64_t beg,
                int64_t end, const int32_t *ind, const double *val, double rhs) {
  int plus = 0, minus = 0, others = 0, unbounded = 0;
  for (int64_t e = beg; e < end; e++) {
    int j = ind[e];
    double a = val[e];
    if (ub[j] < lb[j] - 1e-10) return GUB_OTHER;
    if (ub[j] - lb[j] <= 1e-10) {
      // With 2x in the row, x fixed at 1 and rhs 3, the remaining entries face a rhs of 1.
      rhs -= a * lb[j];
      continue;
    }
    if (ctype[j] == 'B') {
      if (std::fabs(a - 1.0) <= 1e-10) plus++;
      else if (std::fabs(a + 1.0) <= 1e-10) minus++;
      else others++;
    } else if (hasvarbound(vb, j)) {
      others++;
    } else {
      unbounded++;
    }
  }
  if (plus + minus + others + unbounded == 0) return GUB_OTHER;
  // A -1 entry counts as the complement of its binary, which adds 1 to the rhs. So x1 + x2 - x3
  // with rhs 0 has minus = 1 and becomes x1 + x2 + (1 - x3) with rhs 1, a GUB row.
  if (others == 0 && unbounded == 0 && plus + minus >= 2)
    return std::fabs(rhs + minus - 1.0) <= 1e-10 ? GUB_ROW : GUB_OTHER;
  if (others == 0 || plus + minus + others == 1) return GUB_OTHER;
  return unbounded > 0 ? GUB_KNAPSACKU : GUB_KNAPSACK;
}

}  // namespace

// Also cleans up a half-built set, whose unfilled pointers are still null from envzalloc.
void freegubset(Env *env, GubSet **gub) {
  if (!gub || !*gub) return;
  GubSet *g = *gub;
  envfreearray(env, g->rowclass);
  envfreearray(env, g->begin);
  envfreearray(env, g->members);
  envfreearray(env, g->colbegin);
  envfreearray(env, g->colgubs);
  envfreearray(env, g);
  *gub = nullptr;
}

int buildgubset(Model *model, const VbChoice *vb, const char *ctype, const double *lb, const double *ub,
                const double *rhs, GubSet **out) {
  *out = nullptr;
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  if (m <= 0) return 0;
  const RowMatrix *rm = nullptr;
  if (int rc = getrowmatrix(env, pd, &rm)) return rc;
  if (!rm || !rm->rowbeg) return 0;
  const int32_t *ind = rm->rowind;
  const double *val = rm->rowval;

  int32_t *rowclass = envalloc<int32_t>(env, static_cast<size_t>(m));
  if (!rowclass) return TVK_ERROR_OUT_OF_MEMORY;
  EnvArrayGuard<int32_t> classguard(env, rowclass);
  int gubs = 0, knapsacks = 0;
  int64_t nmembers = 0;
  for (int i = 0; i < m; i++) {
    rowclass[i] = classifyrow(vb, ctype, lb, ub, rm->rowbeg[i], rm->rowend[i], ind, val, rhs[i]);
    if (rowclass[i] == GUB_ROW) {
      gubs++;
      nmembers += rm->rowend[i] - rm->rowbeg[i];
    } else if (rowclass[i] != GUB_OTHER) {
      knapsacks++;
    }
  }
  // Success with *out left null, so a return of 0 does not promise a set.
  if (gubs == 0 || knapsacks == 0) return 0;

  GubSet *g = envzalloc<GubSet>(env, 1);
  if (!g) return TVK_ERROR_OUT_OF_MEMORY;
  g->count = gubs;
  g->n = n;
  g->m = m;
  size_t npos = static_cast<size_t>(n) + static_cast<size_t>(m);
  g->begin = envalloc<int32_t>(env, static_cast<size_t>(gubs) + 1);
  // nmembers includes fixed entries, which are skipped later, so it is an upper bound.
  g->members = envalloc<int32_t>(env, static_cast<size_t>(nmembers));
  g->colbegin = envzalloc<int32_t>(env, npos + 2);
  if (!g->begin || !g->members || !g->colbegin) {
    freegubset(env, &g);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  // Members in row order, then the count of GUBs per column.
  int h = 0;
  int32_t at = 0;
  for (int i = 0; i < m; i++) {
    if (rowclass[i] != GUB_ROW) continue;
    g->begin[h++] = at;
    for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i]; e++) {
      int j = ind[e];
      if (ub[j] - lb[j] <= 1e-10) continue;
      // The complement marks a -1 entry; plain negation could not mark column 0, while ~0 is -1.
      g->members[at++] = val[e] < 0 ? ~j : j;
      // Counting one slot ahead lets the prefix sums yield starts: counts 2, 0, 1 give 0, 2, 2, 3.
      g->colbegin[j + 1]++;
    }
  }
  g->begin[h] = at;
  for (size_t c = 0; c < npos + 1; c++) g->colbegin[c + 1] += g->colbegin[c];
  g->colgubs = envalloc<int32_t>(env, static_cast<size_t>(at));
  int32_t *fill = envalloc<int32_t>(env, static_cast<size_t>(n));
  EnvArrayGuard<int32_t> fillguard(env, fill);
  if (!g->colgubs || (n > 0 && !fill)) {
    freegubset(env, &g);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  // Separate write cursors keep the starts in colbegin intact.
  for (int j = 0; j < n; j++) fill[j] = g->colbegin[j];
  for (int k = 0; k < h; k++)
    for (int32_t t = g->begin[k]; t < g->begin[k + 1]; t++) {
      int j = g->members[t] < 0 ? ~g->members[t] : g->members[t];
      g->colgubs[fill[j]++] = k;
    }
  // Handed over only after the last failure exit, so the guard and freegubset never both own
  // rowclass.
  g->rowclass = rowclass;
  classguard.block = nullptr;
  *out = g;
  return 0;
}

}  // namespace tvk
