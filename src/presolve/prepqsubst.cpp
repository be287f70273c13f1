// Two-entry substitution before the working model is compressed: a column
// that a zero-side equation with two entries makes a scaled copy of
// another column is replaced by that copy, so that the quadratic
// constraints carry one column less. A substitution is recorded only when
// the bounds of the kept column already imply those of the replaced one,
// so that no bound has to move, and, for an integer column, only when the
// kept column is integer and the map takes integers to integers.
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/errors.h"
#include "presolve/prepmodel.h"
#include "presolve/prepquad.h"
#include "presolve/prepsubst.h"
#include "runtime/envbuf.h"

namespace tvk {

namespace {

constexpr double SIDETOL = 1e-10;
constexpr double INTTOL = 1e-10;
constexpr double BOUNDTOL = 1e-6;
constexpr double MINRATIO = 0.001;
constexpr double MAXRATIO = 1000.0;
constexpr double INF = 1e30;

bool integral(double v) { return std::fabs(v - std::round(v)) <= INTTOL; }

// Whether x_p = h x_o + d may be recorded: p and o are not already each
// other's image, the integrality of p survives, and the range of the right
// side over o's bounds lies within p's bounds.
bool substitutable(const PresolveModel *pm, const int32_t *target, int p, int o, double h, double d) {
  if (target[p] >= 0 || target[o] == p) return false;
  if (pm->coltype && pm->coltype[p] != 'C') {
    if (pm->coltype[o] == 'C' || !integral(h) || !integral(d)) return false;
  }
  double lo = pm->lb[o], up = pm->ub[o];
  bool loinf = lo <= -INF, upinf = up >= INF;
  double rlo = h > 0 ? h * lo + d : h * up + d;
  double rhi = h > 0 ? h * up + d : h * lo + d;
  bool rloinf = h > 0 ? loinf : upinf;
  bool rhiinf = h > 0 ? upinf : loinf;
  double plo = pm->lb[p], pup = pm->ub[p];
  bool lowok = plo <= -INF || (!rloinf && rlo >= plo - BOUNDTOL);
  bool highok = pup >= INF || (!rhiinf && rhi <= pup + BOUNDTOL);
  return lowok && highok;
}

// The first two live entries of row r.
void twoentries(const PresolveModel *pm, int r, const PresolveNz **first, const PresolveNz **second) {
  *first = *second = nullptr;
  for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    if (z->col < 0) continue;
    if (!*first) {
      *first = z;
    } else {
      *second = z;
      return;
    }
  }
}

}  // namespace

int prepqsubstpairs(Env *env, PresolveModel *pm) {
  int n = pm->ncols, m = pm->nrows;
  if (n <= 0 || m <= 0) return 0;
  EnvBuf<int32_t> target, rows;
  EnvBuf<double> scale, shift;
  if (!target.make(env, n) || !scale.make(env, n) || !shift.make(env, n) || !rows.make(env, m))
    return TVK_ERROR_OUT_OF_MEMORY;
  for (int j = 0; j < n; j++) {
    target[j] = -1;
    scale[j] = 1.0;
    shift[j] = 0.0;
  }
  int nrows = 0;
  double walked = 0;
  for (int r = 0; r < m; r++) {
    walked++;
    if (pm->rowcnt[r] != 2 || pm->sense[r] != '=' || std::fabs(pm->rhs[r]) >= SIDETOL) continue;
    const PresolveNz *a, *b;
    twoentries(pm, r, &a, &b);
    walked += 2;
    if (!a || !b || a->value == 0.0 || b->value == 0.0) continue;
    int p = a->col, o = b->col;
    double g = a->value, f = b->value;
    double h = -f / g, d = pm->rhs[r] / g;
    if (std::fabs(h) < MINRATIO || std::fabs(h) > MAXRATIO) continue;
    if (substitutable(pm, target.get(), p, o, h, d)) {
      target[p] = o;
      scale[p] = h;
      shift[p] = d;
    } else if (target[o] < 0 && substitutable(pm, target.get(), o, p, 1.0 / h, -d / h)) {
      target[o] = p;
      scale[o] = 1.0 / h;
      shift[o] = -d / h;
    } else {
      continue;
    }
    rows[nrows++] = r;
  }
  prepcharge(pm, 3.0 * walked + n);
  if (nrows == 0) return 0;
  int count = 0;
  if (int rc = prepsubstcols(pm, env, target.get(), scale.get(), shift.get(), 1, &count)) return rc;
  // A row whose substitution went through is left without entries and with
  // a zero side: it says nothing any more.
  for (int q = 0; q < nrows; q++) {
    int r = rows[q];
    if (pm->rowcnt[r] == 0 && std::fabs(pm->rhs[r]) < SIDETOL) {
      pm->rowcnt[r] = -1;
      pm->nrowsdel++;
    }
  }
  prepcharge(pm, 2.0 * nrows);
  return 0;
}

}  // namespace tvk
