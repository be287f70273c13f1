// Variable-bound rows implied by SOS1 pairs, and big-M rows rewritten with
// an SOS1.
#include "presolve/prepsos1rows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double ZEROTOL = 1e-10;
constexpr double TINY = 1e-13;

void charge(const PresolveModel *pm, WorkCounter *counter, double k) { chargecounter(counter, k * pm->workscale); }

void pushcol(PresolveModel *pm, int j) {
  if (pm->stacks) preppushcol(pm->stacks, j);
}
void pushrow(PresolveModel *pm, int r) {
  if (pm->stacks) preppushrow(pm->stacks, r);
}

bool isbinary(const PresolveModel *pm, int j) {
  if (!pm->coltype) return false;
  if (pm->coltype[j] == 'B') return true;
  auto zeroone = [](double v) { return v == 0.0 || v == 1.0; };
  return pm->coltype[j] == 'I' && zeroone(pm->lb[j]) && zeroone(pm->ub[j]);
}

// The coefficient of column j in row r (0 when absent) and the number of
// entries walked.
double coefinrow(const PresolveModel *pm, int r, int j, int64_t *walked) {
  for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    ++*walked;
    if (z->col == j) return z->value;
  }
  return 0.0;
}

// Row r, scaled by s, reads b x + C z + sum D y <= s rhs; it implies
// b x + o z <= r when C >= o (z >= 0) and no other entry can go negative.
bool rowimplies(const PresolveModel *pm, int row, int x, int z, double s, double o, int64_t *walked) {
  double c = s * coefinrow(pm, row, z, walked);
  if (c == 0.0 || c < o - 1e-6) return false;
  for (const PresolveNz *e = pm->rowhead[row]; e; e = e->nextinrow) {
    ++*walked;
    if (e->col < 0 || e->col == x || e->col == z) continue;
    double d = s * e->value;
    if ((d > 0 && pm->lb[e->col] < -ZEROTOL) || (d < 0 && pm->ub[e->col] > ZEROTOL)) return false;
  }
  return true;
}

int newbinary(Env *env, PresolveModel *pm, int *out) {
  if (int rc = prepgrowcols(env, pm, 1)) return rc;
  int j = pm->ncols - 1;
  pm->lb[j] = 0.0;
  pm->ub[j] = 1.0;
  pm->coltype[j] = 'B';
  pm->nbincols++;
  pm->nintcols++;
  *out = j;
  return 0;
}

int addsos1(Env *env, PresolveModel *pm, int a, int b) {
  const int32_t type = 1, begins[2] = {0, 2}, members[2] = {a, b};
  return prepaddsos(env, pm, 1, &type, begins, members);
}

// Moves node e of row e->row from its column's list to column j's.
void movenode(PresolveModel *pm, PresolveNz *e, int j, double value) {
  PresolveNz **link = &pm->colhead[e->col];
  while (*link != e) link = &(*link)->nextincol;
  *link = e->nextincol;
  pm->colcnt[e->col]--;
  e->col = j;
  e->value = value;
  e->nextincol = pm->colhead[j];
  pm->colhead[j] = e;
  pm->colcnt[j]++;
}

void setbounds(Env *env, PresolveModel *pm, int j, double lb, double ub) {
  double oldlb = pm->lb[j], oldub = pm->ub[j];
  pm->lb[j] = lb;
  pm->ub[j] = ub;
  prepupdateactivity(pm, j, oldlb, oldub, lb, ub, env->TORV_PAR_INFBOUND);
}

struct BigMRow {
  int row;
  PresolveNz *big;    // f z
  PresolveNz *other;  // e x, the second largest
};

// Row e x + f z <= 0 (z = 0 forces x = 0): x's bound moves to -f/e, and
// the row becomes z + z' = 1 with the SOS1 {x, z'}.
int complementform(Env *env, PresolveModel *pm, const BigMRow &b) {
  int x = b.other->col;
  double w = -b.big->value / b.other->value;
  if (w > 0) setbounds(env, pm, x, pm->lb[x], std::min(pm->ub[x], w));
  else setbounds(env, pm, x, std::max(pm->lb[x], w), pm->ub[x]);
  int zc;
  if (int rc = newbinary(env, pm, &zc)) return rc;
  movenode(pm, b.other, zc, 1.0);
  b.big->value = 1.0;
  pm->sense[b.row] = '=';
  pm->rhs[b.row] = 1.0;
  pushcol(pm, x);
  pushcol(pm, zc);
  return addsos1(env, pm, x, zc);
}

// z leaves the row for y in [0, |f|] with coefficient -1, y tied to z (or
// to its complement when f < 0) by an SOS1.
int generalform(Env *env, PresolveModel *pm, const BigMRow &b) {
  int z = b.big->col;
  double f = b.big->value;
  if (int rc = prepgrowcols(env, pm, 1)) return rc;
  int y = pm->ncols - 1;
  pm->lb[y] = 0.0;
  pm->ub[y] = std::fabs(f);
  movenode(pm, b.big, y, -1.0);
  pushcol(pm, z);
  pushcol(pm, y);
  if (f > 0) {
    pm->rhs[b.row] -= f;
    return addsos1(env, pm, y, z);
  }
  int zc;
  if (int rc = newbinary(env, pm, &zc)) return rc;
  if (int rc = prepgrowrows(env, pm, 1)) return rc;
  int link = pm->nrows - 1;
  pm->sense[link] = '=';
  pm->rhs[link] = 1.0;
  if (int rc = prepaddnz(env, pm, link, z, nullptr, 1.0)) return rc;
  if (int rc = prepaddnz(env, pm, link, zc, nullptr, 1.0)) return rc;
  prepcomputeactivity(pm, env, 1, &link);
  pushrow(pm, link);
  pushcol(pm, zc);
  return addsos1(env, pm, y, zc);
}

// The two-entry forms that keep x at a bound of 0 when z says so; false
// when the row takes the general form.
int twoentryform(Env *env, PresolveModel *pm, const BigMRow &b, bool *done) {
  int x = b.other->col, z = b.big->col;
  double e = b.other->value, f = b.big->value, t = pm->rhs[b.row];
  *done = true;
  if (e > 0 && std::fabs(pm->lb[x]) <= TINY) {
    if (std::fabs(t) <= TINY && -f / e > 0) return complementform(env, pm, b);
    if (std::fabs(t - e) <= TINY && f / e >= 1) {
      // z = 1 forces x = 0; the row stays and keeps x within 1.
      setbounds(env, pm, x, pm->lb[x], std::min(pm->ub[x], 1.0));
      pushcol(pm, x);
      return addsos1(env, pm, x, z);
    }
  } else if (e < 0 && std::fabs(pm->ub[x]) <= TINY) {
    if (std::fabs(t) <= TINY && -f / e < 0) return complementform(env, pm, b);
  }
  *done = false;
  return 0;
}

}  // namespace

int addvubrowunlessimplied(Env *env, PresolveModel *pm, int x, int z, double b, double o, WorkCounter *counter,
                           double r) {
  if (pm->compressed) return 0;
  int64_t walked = 0;
  bool implied = false;
  for (const PresolveNz *e = pm->colhead[x]; e && !implied; e = e->nextincol) {
    walked++;
    if (e->col < 0 || pm->rowcnt[e->row] < 0) continue;
    double h = e->value;
    if (std::fabs(h) <= ZEROTOL) continue;
    bool eq = pm->sense[e->row] == '=';
    if (!eq && b * h <= 0) continue;
    double s = b / h;
    if (s * pm->rhs[e->row] > r + 1e-6) continue;
    implied = rowimplies(pm, e->row, x, z, s, o, &walked);
  }
  charge(pm, counter, 5.0 * static_cast<double>(walked));
  if (implied) return 0;
  if (int rc = prepgrowrows(env, pm, 1)) return rc;
  int row = pm->nrows - 1;
  pm->sense[row] = '<';
  pm->rhs[row] = r;
  if (int rc = prepaddnz(env, pm, row, x, nullptr, b)) return rc;
  if (int rc = prepaddnz(env, pm, row, z, nullptr, o)) return rc;
  prepcomputeactivity(pm, env, 1, &row);
  pushrow(pm, row);
  charge(pm, counter, 18.0);
  return 0;
}

int prepsos1vubrows(Env *env, PresolveModel *pm, WorkCounter *counter) {
  if (env->TORV_PAR_PRESOS1VUB != 1 || env->PreSOS1BigM >= 0 || env->NumericFocus != 0) return 0;
  if (pm->compressed || !pm->coltype) return 0;
  const double M = 1e6;
  for (int s = 0; s < pm->nsos; s++) {
    if (pm->sostype[s] != 1 || pm->sosend[s] - pm->sosbeg[s] != 2) continue;
    charge(pm, counter, 6.0);
    int a = pm->sosind[pm->sosbeg[s]], c = pm->sosind[pm->sosbeg[s] + 1];
    bool ba = pm->coltype[a] == 'B', bc = pm->coltype[c] == 'B';
    if (ba == bc) continue;
    int z = ba ? a : c, x = ba ? c : a;
    if (!(pm->lb[z] < 0.5 && pm->ub[z] > 0.5)) continue;
    double lx = pm->lb[x], ux = pm->ub[x];
    if (ux - lx <= 1e-5 || lx > ZEROTOL || ux < -ZEROTOL) continue;
    if (ux > 1e-5 && ux <= M)
      if (int rc = addvubrowunlessimplied(env, pm, x, z, 1.0, ux, counter, ux)) return rc;
    if (lx < -1e-5 && lx >= -M)
      if (int rc = addvubrowunlessimplied(env, pm, x, z, -1.0, -lx, counter, -lx)) return rc;
  }
  return 0;
}

int prepbigmtosos1(Env *env, PresolveModel *pm, WorkCounter *counter) {
  if (pm->compressed || !pm->coltype) return 0;
  double T = env->TORV_PAR_PREBIGMSOS1;
  if (env->PreSOS1BigM > 0) T = std::min(T, env->PreSOS1BigM);
  const int m = pm->nrows;
  int64_t walked = 0;
  for (int r = 0; r < m; r++) {
    if (pm->rowcnt[r] < 2 || pm->sense[r] == '=') continue;
    BigMRow b{r, nullptr, nullptr};
    for (PresolveNz *e = pm->rowhead[r]; e; e = e->nextinrow) {
      walked++;
      if (e->col < 0) continue;
      double v = std::fabs(e->value);
      if (!b.big || v > std::fabs(b.big->value)) {
        b.other = b.big;
        b.big = e;
      } else if (!b.other || v > std::fabs(b.other->value)) {
        b.other = e;
      }
    }
    if (!b.other || std::fabs(b.big->value) < T * std::fabs(b.other->value) || !isbinary(pm, b.big->col)) continue;
    int x = b.other->col, z = b.big->col;
    bool done = false;
    int rc = pm->rowcnt[r] == 2 ? twoentryform(env, pm, b, &done) : 0;
    if (!rc && !done) rc = generalform(env, pm, b);
    if (rc) return rc;
    prepcomputeactivity(pm, env, 1, &r);
    pushrow(pm, r);
    pushcol(pm, x);
    pushcol(pm, z);
  }
  charge(pm, counter, 3.0 * static_cast<double>(walked));
  return 0;
}

}  // namespace tvk
