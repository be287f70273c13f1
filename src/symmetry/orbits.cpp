// The symmetry record: orbit ids, runs and member lists, and the split of
// orbits whose members no longer share their lower bounds.
#include "symmetry/orbits.h"

#include <algorithm>
#include <numeric>

#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

inline void addwork(WorkCounter *c, double w) {
  if (c) c->work += w;
}

// Columns in orbit order: by id, then by column.
void orbitorder(int n, const int32_t *orbitof, int32_t *order) {
  std::iota(order, order + n, 0);
  // Stability keeps the ascending columns from iota within each id, so the first entry of a run is
  // its smallest column.
  std::stable_sort(order, order + n, [&](int32_t a, int32_t b) { return orbitof[a] < orbitof[b]; });
}

}  // namespace

int setsymmetryorbits(Env *env, SymmetryRec *rec, const int32_t *orbitof) {
  int n = rec->n;
  size_t sn = static_cast<size_t>(n) + 1;
  int32_t *orbit = envalloc<int32_t>(env, sn), *run = envalloc<int32_t>(env, sn), *mem = envalloc<int32_t>(env, sn);
  int32_t *order = envalloc<int32_t>(env, sn);
  EnvGuard go(env, order);
  if (!orbit || !run || !mem || !order) {
    envfree(env, orbit);
    envfree(env, run);
    envfree(env, mem);
    return OOM;
  }
  orbitorder(n, orbitof, order);
  int norbits = 0, nmem = 0;
  // For orbitof 7 3 7 3 5 the order is 1 3 4 0 2. The ids become 0 1 0 1 4, members 1 3 0 2, and
  // runstart 2 0 2 0 5, where 5 (n) marks the lone column 4.
  for (int a = 0; a < n;) {
    int b = a;
    while (b < n && orbitof[order[b]] == orbitof[order[a]]) b++;
    int first = order[a];
    for (int k = a; k < b; k++) orbit[order[k]] = first;
    if (b - a >= 2) {
      for (int k = a; k < b; k++) {
        run[order[k]] = nmem;
        mem[nmem + k - a] = order[k];
      }
      nmem += b - a;
      norbits++;
    } else {
      run[first] = n;
    }
    a = b;
  }
  // Nothing can fail from here on, so the old arrays are given up only once their replacements are
  // complete.
  envfree(env, rec->orbit);
  envfree(env, rec->runstart);
  envfree(env, rec->members);
  rec->orbit = orbit;
  rec->runstart = run;
  rec->members = mem;
  rec->nmembers = nmem;
  rec->norbits = norbits;
  return 0;
}

int newsymmetryrec(Env *env, int n, const int32_t *orbitof, SymmetryRec **out) {
  *out = nullptr;
  // Zeroed because setsymmetryorbits passes the old array pointers to envfree before it replaces
  // them.
  SymmetryRec *rec = envzalloc<SymmetryRec>(env, 1);
  if (!rec) return OOM;
  rec->n = n;
  if (int rc = setsymmetryorbits(env, rec, orbitof)) {
    envfree(env, rec);
    return rc;
  }
  *out = rec;
  return 0;
}

void freesymmetryrec(Env *env, SymmetryRec **rec) {
  if (!rec || !*rec) return;
  envfree(env, (*rec)->orbit);
  envfree(env, (*rec)->runstart);
  envfree(env, (*rec)->members);
  envfree(env, *rec);
  *rec = nullptr;
}

int refineorbits(Env *env, SymmetryRec *rec, int n, int32_t *orbit, const double *lb, int *count,
                 WorkCounter *counter) {
  int32_t *order = envalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  int32_t *next = envalloc<int32_t>(env, static_cast<size_t>(n) + 1);
  EnvGuard go(env, order), gn(env, next);
  if (!order || !next) return OOM;
  std::iota(order, order + n, 0);
  std::stable_sort(order, order + n, [&](int32_t a, int32_t b) {
    if (orbit[a] != orbit[b]) return orbit[a] < orbit[b];
    return lb[a] < lb[b];
  });
  int orbits = 0;
  for (int a = 0; a < n;) {
    int b = a, first = order[a];
    // Bounds are compared exactly, without a tolerance. Orbit ids 0 0 0 0 with bounds 0 1 0 1 give
    // new ids 0 1 0 1 and a count of 2.
    while (b < n && orbit[order[b]] == orbit[order[a]] && lb[order[b]] == lb[order[a]]) {
      first = std::min(first, order[b]);
      b++;
    }
    for (int k = a; k < b; k++) next[order[k]] = first;
    orbits += b - a >= 2;
    a = b;
  }
  addwork(counter, 8.0 * n);
  // A record over another number of columns is left alone, while the caller's map is still
  // refined.
  if (rec && rec->n == n)
    if (int rc = setsymmetryorbits(env, rec, next)) return rc;
  // Written last, so a failed rebuild leaves the map as it was. The map must not be rec's own
  // orbit array, which setsymmetryorbits has freed by now.
  std::copy(next, next + n, orbit);
  *count = orbits;
  return 0;
}

}  // namespace tvk
