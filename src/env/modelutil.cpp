// Canonical forms of sparse vectors and triplet lists, the merger of
// quadratic terms read from files, the de-duplication of index pairs, and
// the exported clean-up calls TVKclean2 and TVKclean3.
#include "env/modelutil.h"

#include <cmath>
#include <utility>

#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// 5 x 2^-51: a sum this small relative to its summands is rounding noise.
constexpr double CANCEL_RATIO = 2.220446049250313e-15;

// One run of equal positions being summed.
struct Run {
  double sum = 0.0;
  double largest = 0.0;  // among the values and the partial sums
  void add(double v) {
    sum += v;
    largest = std::fmax(largest, std::fmax(std::fabs(v), std::fabs(sum)));
  }
  bool kept(int force, double tol) const {
    double a = std::fabs(sum);
    return a > tol && (force || tol <= 0.0 || a > CANCEL_RATIO * largest);
  }
};

// Merges the sorted entries [0, n) in place: same(a, b) tells whether
// entries a and b share a position, put(out, k, sum) writes the run that
// starts at entry k into slot out. Returns the kept count.
template <class Same, class Put>
int mergesorted(int n, const double *val, int force, double tol, int *dropped, Same same, Put put) {
  int out = 0, gone = 0;
  for (int k = 0; k < n;) {
    Run run;
    int e = k;
    for (; e < n && same(k, e); e++) run.add(val[e]);
    if (run.kept(force, tol))
      put(out++, k, run.sum);
    else
      gone++;
    k = e;
  }
  if (dropped) *dropped = gone;
  return out;
}

bool hasnan(int n, const double *val) {
  for (int i = 0; i < n; i++)
    if (std::isnan(val[i])) return true;
  return false;
}

}  // namespace

void sortmergesparse(int *count, int *ind, double *val, int *dropped, int force, double tol) {
  int n = *count;
  if (dropped) *dropped = 0;
  if (n < 1) return;
  sortintdbl(n, ind, val);
  *count = mergesorted(
      n, val, force, tol, dropped, [ind](int a, int b) { return ind[a] == ind[b]; },
      [ind, val](int out, int k, double sum) {
        ind[out] = ind[k];
        val[out] = sum;
      });
}

void sortmergetriplets(int *count, int *rows, int *cols, double *val, int *dropped, double tol) {
  int n = *count;
  if (dropped) *dropped = 0;
  if (n < 1) return;
  sortintintdbl(n, rows, cols, val);
  for (int s = 0; s < n;) {
    int e = s + 1;
    while (e < n && rows[e] == rows[s]) e++;
    sortintdbl(e - s, cols + s, val + s);
    s = e;
  }
  *count = mergesorted(
      n, val, 0, tol, dropped, [rows, cols](int a, int b) { return rows[a] == rows[b] && cols[a] == cols[b]; },
      [rows, cols, val](int out, int k, double sum) {
        rows[out] = rows[k];
        cols[out] = cols[k];
        val[out] = sum;
      });
}

int mergeqterms(Env *env, int64_t *count, int *rows, int *cols, double *vals) {
  int64_t n = *count;
  if (n < 1) {
    *count = 0;
    return 0;
  }
  int largest = 0;
  for (int64_t k = 0; k < n; k++) {
    if (cols[k] < rows[k]) std::swap(rows[k], cols[k]);
    if (cols[k] > largest) largest = cols[k];
  }
  sortintintdbl(n, rows, cols, vals);
  // first[c]: where column c first occurred; a slot below the start of the
  // current run belongs to an earlier row. Positions are 64-bit, as the
  // count is.
  int64_t slots = static_cast<int64_t>(largest) + 1;
  int64_t *first = envalloc<int64_t>(env, static_cast<size_t>(slots));
  if (!first) return TVK_ERROR_OUT_OF_MEMORY;
  for (int64_t c = 0; c < slots; c++) first[c] = -1;
  for (int64_t s = 0; s < n;) {
    int64_t e = s;
    for (; e < n && rows[e] == rows[s]; e++) {
      int64_t at = first[cols[e]];
      if (at >= s) {
        vals[at] += vals[e];
        vals[e] = 0.0;
      } else {
        first[cols[e]] = e;
      }
    }
    s = e;
  }
  envfree(env, first);
  int64_t out = 0;
  for (int64_t k = 0; k < n; k++) {
    if (vals[k] == 0.0) continue;
    rows[out] = rows[k];
    cols[out] = cols[k];
    vals[out] = vals[k];
    out++;
  }
  *count = out;
  return 0;
}

int64_t uniquepairs(int64_t count, int *first, int *second, int64_t *positions, int64_t *map) {
  if (count < 1) return 0;
  if (positions)
    sortintintlong(count, first, second, positions);
  else
    sortintint(count, first, second);
  for (int64_t s = 0; s < count;) {
    int64_t e = s + 1;
    while (e < count && first[e] == first[s]) e++;
    if (positions)
      sortintlong(e - s, second + s, positions + s);
    else
      sortint(e - s, second + s);
    s = e;
  }
  bool mapped = positions && map;
  int64_t kept = 1;
  if (mapped) map[positions[0]] = 1;
  for (int64_t j = 1; j < count; j++) {
    if (first[j] != first[kept - 1] || second[j] != second[kept - 1]) {
      first[kept] = first[j];
      second[kept] = second[j];
      kept++;
    }
    if (mapped) map[positions[j]] = kept;
  }
  return kept;
}

}  // namespace tvk

using namespace tvk;

// A null count, or arrays missing for a positive count, leave everything
// as it is (the checking forms answer 10002).

TVK_API void TVKclean2(int *lenP, int *ind, double *val) {
  if (!lenP || (*lenP > 0 && (!ind || !val))) return;
  sortmergesparse(lenP, ind, val, nullptr, 0, 0.0);
}

TVK_API int TVKclean2checknan(int *lenP, int *ind, double *val) {
  if (!lenP || (*lenP > 0 && (!ind || !val))) return TVK_ERROR_NULL_ARGUMENT;
  if (hasnan(*lenP, val)) return TVK_ERROR_INVALID_ARGUMENT;
  TVKclean2(lenP, ind, val);
  return 0;
}

TVK_API void TVKclean3(int *lenP, int *ind0, int *ind1, double *val) {
  if (!lenP || (*lenP > 0 && (!ind0 || !ind1 || !val))) return;
  sortmergetriplets(lenP, ind0, ind1, val, nullptr, 0.0);
}

TVK_API int TVKclean3checknan(int *lenP, int *ind0, int *ind1, double *val) {
  if (!lenP || (*lenP > 0 && (!ind0 || !ind1 || !val))) return TVK_ERROR_NULL_ARGUMENT;
  if (hasnan(*lenP, val)) return TVK_ERROR_INVALID_ARGUMENT;
  TVKclean3(lenP, ind0, ind1, val);
  return 0;
}
