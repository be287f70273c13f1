// Column elimination through an equation on the linked form: column j is
// solved from row r and substituted into the objective and every other row
// of j, with the sides, the activities and the counts kept exact; and the
// small list and activity services the aggregator phases share.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/aggregate.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/redlog.h"
#include "torvek_c.h"

namespace tvk {

void prepactterm(PresolveModel *pm, int r, double a, double l, double u, double inf, int add) {
  bool up = a > 0;
  double hi = up ? u : l, lo = up ? l : u;
  bool hifin = up ? u < inf : l > -inf;
  bool lofin = up ? l > -inf : u < inf;
  if (hifin)
    prepaddoutward(&pm->maxrel[r], 1, add * a * hi);
  else
    pm->maxinf[r] += add;
  if (lofin)
    prepaddoutward(&pm->minrel[r], 0, add * a * lo);
  else
    pm->mininf[r] += add;
}

void prepactshift(PresolveModel *pm, int r, double d) {
  prepaddoutward(&pm->maxrel[r], 1, d);
  prepaddoutward(&pm->minrel[r], 0, d);
}

int64_t prepunlinkdeadrow(PresolveModel *pm, int r) {
  int64_t walked = 0;
  PresolveNz **link = &pm->rowhead[r];
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    walked++;
    if (z->col < 0) continue;
    *link = z;
    link = &z->nextinrow;
  }
  *link = nullptr;
  return walked;
}

int64_t prepunlinkdeadcol(PresolveModel *pm, int j) {
  int64_t walked = 0;
  PresolveNz **link = &pm->colhead[j];
  while (PresolveNz *z = *link) {
    walked++;
    if (z->col < 0) {
      // The node may still stand in its row's list: that row must be
      // compacted before the pool hands the node out again.
      if (z->row >= 0 && pm->rowcnt[z->row] >= 0) preppushrowmarked(pm->stacks, z->row);
      *link = z->nextincol;
      z->nextincol = pm->deadlist;
      pm->deadlist = z;
      pm->deadcount++;
      pm->nnz--;
    } else {
      link = &z->nextincol;
    }
  }
  return walked;
}

int64_t prepclearrow(PresolveModel *pm, int r) {
  int64_t walked = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    walked++;
    z->col = -1;
  }
  pm->rowhead[r] = nullptr;
  return walked;
}

void prepdeletecolnzs(PresolveModel *pm, int j) {
  int64_t moved = 0;
  PresolveNz *z = pm->colhead[j];
  while (z) {
    PresolveNz *next = z->nextincol;
    if (z->col >= 0) {
      z->col = -1;
      pm->rowcnt[z->row]--;
      z->nextincol = pm->deadlist;
      pm->deadlist = z;
      pm->deadcount++;
      moved++;
    }
    z = next;
  }
  pm->nnz -= moved;
  prepcharge(pm, 3.0 * static_cast<double>(moved));
}

namespace {

void zerocaches(double *c1, double *c2, double *c3, int r) {
  if (c1) c1[r] = 0.0;
  if (c2) c2[r] = 0.0;
  if (c3) c3[r] = 0.0;
}

// The fill of one elimination: a_ik += delta for row i of column j (entry t
// of j's copied list) and column k of the pivot row.
struct Fill {
  Env *env;
  PresolveModel *pm;
  double inf, eps;
  PresolveNz **slot;   // row- or column-indexed scratch
  PresolveNz **nodes;  // j's nodes, null once reused

  // existing: k's node in row i, or null; slotat: its scratch entry.
  int apply(int i, int k, double delta, PresolveNz *existing, PresolveNz **slotat, int t) {
    const double l = pm->lb[k], u = pm->ub[k];
    if (existing) {
      double a = existing->value;
      prepactterm(pm, i, a, l, u, inf, -1);
      double na = a + delta;
      if (std::fabs(na) <= eps * std::max(1.0, 10.0 * std::fabs(delta))) {
        existing->col = -1;
        pm->rowcnt[i]--;
        pm->colcnt[k]--;
        *slotat = nullptr;
      } else {
        existing->value = na;
        prepactterm(pm, i, na, l, u, inf, 1);
      }
      return 0;
    }
    if (std::fabs(delta) < eps) return 0;
    PresolveNz *z = nodes[t];
    if (z) {
      // j's own node of row i already stands in row i's list.
      nodes[t] = nullptr;
      z->col = k;
      z->value = delta;
      z->nextincol = pm->colhead[k];
      pm->colhead[k] = z;
      pm->colcnt[k]++;
    } else {
      if (!prephasfreenode(pm)) {
        if (int rc = prepgrownzpool(env, pm, std::max(pm->nrows, 3000))) return rc;
      }
      if (int rc = prepaddnz(env, pm, i, k, &z, delta)) return rc;
    }
    prepactterm(pm, i, delta, l, u, inf, 1);
    return 0;
  }
};

}  // namespace

int prepeliminatecol(Env *env, PresolveModel *pm, double *c1, double *c2, double *c3, int32_t *rows,
                     double *coefs, PresolveNz **nodes, double p, int r, int j) {
  const double inf = env->TORV_PAR_INFBOUND;
  const double side = pm->rhs[r];
  PresolveStacks *s = pm->stacks;
  if (redlogsubst(env, pm, 0, j, r, pm->rowhead[r], pm->rowcnt[r] - 1, side / p, p))
    return TVK_ERROR_OUT_OF_MEMORY;
  if (pm->ncolsdel % 10000 == 0) {
    if (int rc = presolveprogress(env, pm)) return rc;
  }
  zerocaches(c1, c2, c3, r);

  // Objective and the counts of the pivot row's columns.
  const double cj = pm->obj[j];
  pm->objconst += side / p * cj;
  int64_t sr = 0, walked = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    walked++;
    if (z->col < 0) continue;
    int k = z->col;
    pm->obj[k] -= cj * z->value / p;
    pm->colcnt[k]--;
    sr += pm->colcnt[k];
  }
  prepcharge(pm, 4.0 * static_cast<double>(walked));
  preppushrowcolsmarked(s, pm, r);
  preppushcolrowsmarked(s, pm, j);

  // Sides and activities of j's other rows.
  int64_t sj = 0;
  walked = 0;
  for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
    walked++;
    if (z->col < 0) continue;
    int i = z->row;
    double d = z->value * side / p;
    pm->rhs[i] -= d;
    zerocaches(c1, c2, c3, i);
    prepactterm(pm, i, z->value, pm->lb[j], pm->ub[j], inf, -1);
    prepactshift(pm, i, d);
    sj += pm->rowcnt[i];
  }
  prepcharge(pm, 5.0 * static_cast<double>(walked));

  pm->obj[j] = 0.0;
  pm->rowcnt[r] = -3;
  pm->colcnt[j] = -(r + 3);
  int nj = 0;
  walked = 0;
  for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
    walked++;
    if (z->col < 0) continue;
    rows[nj] = z->row;
    coefs[nj] = z->value;
    nodes[nj++] = z;
  }
  pm->colhead[j] = nullptr;
  prepcharge(pm, 6.0 * static_cast<double>(walked));

  Fill f{env, pm, inf, env->TORV_PAR_ZERO, reinterpret_cast<PresolveNz **>(pm->zero8), nodes};
  PresolveNz **slot = f.slot;
  if (nj > 0 && sj >= sr) {
    // By the columns of the pivot row.
    int64_t entries = 0;
    for (PresolveNz *zr = pm->rowhead[r]; zr; zr = zr->nextinrow) {
      if (zr->col < 0) continue;
      entries++;
      int k = zr->col;
      double ark = zr->value;
      if (prepcolneedscompact(s, k)) prepcharge(pm, 2.0 * static_cast<double>(prepunlinkdeadcol(pm, k)));
      int64_t placed = 0;
      for (PresolveNz *z = pm->colhead[k]; z; z = z->nextincol) {
        placed++;
        if (z->col >= 0) slot[z->row] = z;
      }
      prepcharge(pm, 2.0 * static_cast<double>(placed));
      for (int t = 0; t < nj; t++) {
        int i = rows[t];
        if (int rc = f.apply(i, k, -coefs[t] * ark / p, slot[i], &slot[i], t)) return rc;
      }
      int64_t cleared = 0;
      for (PresolveNz *z = pm->colhead[k]; z; z = z->nextincol) {
        cleared++;
        if (z->row >= 0) slot[z->row] = nullptr;
      }
      prepcharge(pm, 2.0 * static_cast<double>(cleared) + 16.0 * static_cast<double>(placed));
    }
    prepcharge(pm, 5.0 * static_cast<double>(entries));
  } else if (nj > 0) {
    // By the rows of the eliminated column.
    for (int t = 0; t < nj; t++) {
      int i = rows[t];
      if (preprowneedscompact(s, i)) prepcharge(pm, 2.0 * static_cast<double>(prepunlinkdeadrow(pm, i)));
      int64_t placed = 0;
      for (PresolveNz *z = pm->rowhead[i]; z; z = z->nextinrow) {
        placed++;
        if (z->col >= 0) slot[z->col] = z;
      }
      prepcharge(pm, 2.0 * static_cast<double>(placed));
      int64_t entries = 0;
      for (PresolveNz *zr = pm->rowhead[r]; zr; zr = zr->nextinrow) {
        if (zr->col < 0) continue;
        entries++;
        int k = zr->col;
        if (int rc = f.apply(i, k, -coefs[t] * zr->value / p, slot[k], &slot[k], t)) return rc;
      }
      int64_t cleared = 0;
      for (PresolveNz *z = pm->rowhead[i]; z; z = z->nextinrow) {
        cleared++;
        if (z->col >= 0) slot[z->col] = nullptr;
      }
      slot[j] = nullptr;
      prepcharge(pm, 2.0 * static_cast<double>(cleared) + 16.0 * static_cast<double>(entries));
    }
    prepcharge(pm, 5.0 * nj);
  }

  // The nodes of j that took no fill leave their rows.
  for (int t = 0; t < nj; t++) {
    PresolveNz *z = nodes[t];
    if (!z) continue;
    z->col = -1;
    pm->rowcnt[rows[t]]--;
    z->nextincol = pm->deadlist;
    pm->deadlist = z;
    pm->deadcount++;
    pm->nnz--;
  }
  prepcharge(pm, 3.0 * std::max(nj, 1));
  return 0;
}

}  // namespace tvk
