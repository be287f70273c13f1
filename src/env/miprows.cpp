/*
 * Turns the column copy of the matrix into rows by counting, placing and then sorting the entries
 * of each row. buildmiprows does all three steps, while sortmiprows repeats the last one on the
 * same arrays when column types change. The caller owns the record and releases it with
 * freemiprows.
 */
#include "env/miprows.h"

#include <cmath>

#include "model/pdata.h"
#include "presolve/prepmodel.h"
#include "runtime/malloc.h"

namespace tvk {

void freemiprows(Env *env, MipRows **rows) {
  MipRows *r = *rows;
  if (!r) return;
  envfreep(env, &r->beg);
  envfreep(env, &r->bin);
  envfreep(env, &r->end);
  envfreep(env, &r->ind);
  envfreep(env, &r->val);
  envfreep(env, &r->colmaxabs);
  envfree(env, r);
  *rows = nullptr;
}

namespace {

// Orders every row (non-binary entries first, then the binaries by |a|)
// and records where its binary run starts.
void sortrows(MipRows *r, const ProblemData *pd, const char *types, double *keys, WorkCounter *counter) {
  for (int i = 0; i < r->m; i++) {
    int64_t b = r->beg[i], e = r->end[i];
    sortrowentries(static_cast<int>(e - b), r->ind + b, r->val + b, types, pd->lb, pd->ub, keys, counter);
    // Finds the first binary; without one, or with null types, bin equals end and the run is
    // empty.
    int64_t q = b;
    while (q < e && !(types && types[r->ind[q]] == 'B')) q++;
    r->bin[i] = q;
  }
}

}  // namespace

int buildmiprows(Env *env, const ProblemData *pd, const char *types, MipRows **out, WorkCounter *counter) {
  *out = nullptr;
  MipRows *r = envzalloc<MipRows>(env, 1);
  if (!r) return 10001;
  int m = pd->numconstrs, n = pd->numvars;
  int64_t nz = 0;
  for (int j = 0; j < n; j++) nz += pd->vlen[j];
  r->m = m;
  // One extra element keeps the requests above zero for an empty model.
  size_t ms = static_cast<size_t>(m) + 1, nzs = static_cast<size_t>(nz) + 1, ns = static_cast<size_t>(n) + 1;
  r->beg = envzalloc<int64_t>(env, ms);
  r->bin = envzalloc<int64_t>(env, ms);
  r->end = envzalloc<int64_t>(env, ms);
  r->ind = envalloc<int32_t>(env, nzs);
  r->val = envalloc<double>(env, nzs);
  r->colmaxabs = envzalloc<double>(env, ns);
  double *keys = envalloc<double>(env, ns);
  // The record was zeroed, so freemiprows can take it half built.
  if (!r->beg || !r->bin || !r->end || !r->ind || !r->val || !r->colmaxabs || !keys) {
    envfree(env, keys);
    freemiprows(env, &r);
    return 10001;
  }
  for (int j = 0; j < n; j++)
    for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++) {
      r->end[pd->vind[k]]++;
      r->colmaxabs[j] = std::fmax(r->colmaxabs[j], std::fabs(pd->vval[k]));
    }
  int64_t p = 0;
  // end holds the row counts at first and becomes the fill position: counts 2, 0, 3 give beg 0, 2,
  // 2.
  for (int i = 0; i < m; i++) {
    r->beg[i] = p;
    p += r->end[i];
    r->end[i] = r->beg[i];
  }
  for (int j = 0; j < n; j++)
    for (int64_t k = pd->vbeg[j]; k < pd->vbeg[j] + pd->vlen[j]; k++) {
      // After the last column each end has moved one past its row's last entry.
      int64_t q = r->end[pd->vind[k]]++;
      r->ind[q] = j;
      r->val[q] = pd->vval[k];
    }
  chargecounter(counter, 2.0 * static_cast<double>(nz));
  sortrows(r, pd, types, keys, counter);
  envfree(env, keys);
  *out = r;
  return 0;
}

// On failure the rows keep their old order. colmaxabs does not depend on types and stays.
int sortmiprows(Env *env, MipRows *r, const ProblemData *pd, const char *types, WorkCounter *counter) {
  if (!r) return 0;
  double *keys = envalloc<double>(env, static_cast<size_t>(pd->numvars) + 1);
  if (!keys) return 10001;
  sortrows(r, pd, types, keys, counter);
  envfree(env, keys);
  return 0;
}

}  // namespace tvk
