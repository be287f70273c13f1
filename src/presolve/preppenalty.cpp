// Penalty columns: fixing the least attractive ones of a row, fixing an
// integer column whose rows penalty columns relax more cheaply, and the
// residue class of a penalty column in an all-integer row.
#include "presolve/preppenalty.h"

#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "mip/mipbuf.h"
#include "presolve/prepcoef.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"

namespace tvk {

namespace {

constexpr double NOCOST = 1e100;  // a row no column can relax
constexpr double HUGE_ROOM = 1e10;

bool dualoff(const PresolveModel *pm, const Env *env) { return env->DualReductions == 0 || pm->precrush != 0; }
bool isunit(double a) { return std::fabs(std::fabs(a) - 1.0) <= 1e-10; }
bool nearint(double v) { return std::fabs(v - std::round(v)) <= 1e-10; }

// ---- Fixing the least attractive penalty columns of a row ------------------------

struct PenaltyRow {
  PresolveModel *pm;
  Env *env;
  double inf;
  MipBuf<int32_t> col, order;
  MipBuf<double> coef, key;
  PenaltyRow(PresolveModel *p, Env *e) : pm(p), env(e), inf(e->TORV_PAR_INFBOUND), col(e), order(e), coef(e), key(e) {}

  // Row r read as sum h a_k x_k <= h rhs.
  int side(int r, double h) {
    int npen = 0, nother = 0, live = 0;
    bool allcont = true, allint = true, intcoefs = true;
    double E = h * pm->rhs[r], S = 0.0;
    for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
      if (z->col < 0) continue;
      live++;
      int j = z->col;
      double ha = h * z->value, l = pm->lb[j], u = pm->ub[j];
      bool cont = pm->coltype[j] == 'C';
      if (pm->colcnt[j] == 1 && pm->colflags[j] == 0 && (cont || isunit(ha))) {
        double top = ha > 0 ? u : l;
        S = std::fabs(top) >= inf ? 1e100 : S + ha * top;
        allcont = allcont && cont;
        allint = allint && !cont;
        col[npen] = j;
        coef[npen] = ha;
        key[npen] = -pm->obj[j] / ha;
        order[npen] = npen;
        npen++;
      } else {
        double bottom = ha > 0 ? l : u;
        E = std::fabs(bottom) >= inf ? 1e100 : E - ha * bottom;
        if (!cont && !nearint(ha)) intcoefs = false;
        nother++;
      }
    }
    prepcharge(pm, 5.0 * live + 10.0 * npen);
    if (npen < 2 || nother < 1 || !(E < HUGE_ROOM) || !(S < HUGE_ROOM) || S < E + 1e-6) return 0;
    if (!allcont && !(allint && nearint(h * pm->rhs[r]) && intcoefs)) return 0;
    sortdblint(npen, key.p, order.p);
    for (int t = 0; t < npen; t++) {
      int k = order[t], j = col[k];
      double ha = coef[k], span = std::fabs((pm->ub[j] - pm->lb[j]) * ha);
      prepcharge(pm, 4.0);
      if (span > HUGE_ROOM || S - span < E - 1e-10) break;
      S -= span;
      prepcharge(pm, 3.0);
      if (int rc = prepfixcol(env, pm, j, 1, ha > 0 ? pm->lb[j] : pm->ub[j], inf)) return rc;
    }
    return 0;
  }
};

// ---- Fixing a column whose rows penalty columns relax more cheaply ---------------

// The two cheapest ways, by different columns, to relax a row completely.
struct RelaxCost {
  double cost[2];
  int32_t col[2];
};

void addrelaxcost(RelaxCost *e, double cost, int j) {
  if (cost < e->cost[0]) {
    e->cost[1] = e->cost[0];
    e->col[1] = e->col[0];
    e->cost[0] = cost;
    e->col[0] = j;
  } else if (cost < e->cost[1]) {
    e->cost[1] = cost;
    e->col[1] = j;
  }
}

// The cheapest way to relax the row that neither uses column i nor a column
// this pass fixed: a fixed column no longer moves, and a column cannot pay
// for leaving its own bound.
double relaxcost(const RelaxCost &e, int i, const char *fixed) {
  for (int k = 0; k < 2; k++)
    if (e.col[k] >= 0 && e.col[k] != i && !fixed[e.col[k]]) return e.cost[k];
  return NOCOST;
}

// Column j has live entries all of one sign and no equality row: *sign is
// that sign.
bool onesided(const PresolveModel *pm, int j, int *sign, int *walked) {
  int s = 0;
  for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
    if (z->col < 0) continue;
    ++*walked;
    if (pm->sense[z->row] == '=') return false;
    int t = z->value > 0 ? 1 : -1;
    if (s != 0 && t != s) return false;
    s = t;
  }
  *sign = s;
  return s != 0;
}

// ---- Residue class of a penalty column ------------------------------------------

// The bound column j's cost prefers.
double preferred(const PresolveModel *pm, int j) { return pm->obj[j] > 0 ? pm->lb[j] : pm->ub[j]; }

int modrow(PresolveModel *pm, Env *env, int r) {
  const double inf = env->TORV_PAR_INFBOUND;
  int slot[2] = {-1, -1};  // [0]: c a < 0, [1]: c a > 0
  double rhs = pm->rhs[r], d = 1e100;
  int ordinary = 0, walked = 0;
  for (PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    if (z->col < 0) continue;
    walked++;
    int j = z->col;
    double c = pm->obj[j], a = z->value;
    // A penalty column whose preferred bound is infinite has no residue to
    // keep (an infinite bound is even in double), so it counts as ordinary.
    if (pm->colcnt[j] == 1 && std::fabs(c) > 1e-10 && isunit(a) && pm->colflags[j] == 0 &&
        std::fabs(preferred(pm, j)) < inf) {
      int k = c * a > 0 ? 1 : 0;
      if (slot[k] < 0) {
        slot[k] = j;
        rhs -= a * preferred(pm, j);
        continue;
      }
    }
    if (pm->coltype[j] == 'C') {
      prepcharge(pm, 2.0 * walked);
      return 0;
    }
    ordinary++;
    d = gcddbl(d, a);
  }
  prepcharge(pm, 2.0 * walked);
  if (ordinary == 0 || (slot[0] < 0 && slot[1] < 0)) return 0;
  if (std::fabs(rhs) > 1e-10) d = gcddbl(d, rhs);
  if (!(d >= 1.5 && d <= 1e6) || !nearint(d)) return 0;
  int m = static_cast<int>(std::lround(d));
  for (int j : slot) {
    if (j < 0 || pm->coltype[j] == 'C' || pm->colcnt[j] < 0) continue;
    int b = static_cast<int>(std::fmod(preferred(pm, j), static_cast<double>(m)));
    int done = 0;
    if (int rc = prepmodsubst(pm, env, j, 1, m, b, &done)) return rc;
  }
  return 0;
}

}  // namespace

int preppenaltyfix(PresolveModel *pm, Env *env) {
  if (pm->compressed || pm->nqc > 0 || dualoff(pm, env) || pm->npwlcols > 0) return 0;
  PenaltyRow pr(pm, env);
  size_t n = static_cast<size_t>(pm->ncols) + 1;
  if (!pr.col.alloc(n, 0) || !pr.order.alloc(n, 0) || !pr.coef.alloc(n, 0.0) || !pr.key.alloc(n, 0.0))
    return 10001;
  int count = 0;
  int32_t *rows = nullptr;
  prepdirtyrows(pm->stacks, pm, &count, &rows);
  for (int t = 0; t < count; t++) {
    int r = rows[t];
    prepcharge(pm, 5.0);
    if (pm->rowcnt[r] < 3) continue;
    if (pm->sense[r] == '=')
      if (int rc = pr.side(r, -1.0)) return rc;
    if (pm->rowcnt[r] >= 3)
      if (int rc = pr.side(r, 1.0)) return rc;
  }
  return 0;
}

int preppenaltydual(PresolveModel *pm, Env *env) {
  if (pm->compressed || dualoff(pm, env)) return 0;
  const double inf = env->TORV_PAR_INFBOUND, ftol = env->FeasibilityTol;
  const int n = pm->ncols, m = pm->nrows;
  MipBuf<RelaxCost> e(env);
  MipBuf<char> fixed(env);
  if (!e.alloc(static_cast<size_t>(m), RelaxCost{{NOCOST, NOCOST}, {-1, -1}}) ||
      !fixed.alloc(static_cast<size_t>(n), 0))
    return 10001;
  int walked = 0;
  for (int j = 0; j < n; j++) {
    double c = pm->obj[j];
    int sign = 0;
    if (pm->colcnt[j] <= 0 || std::fabs(c) < 1e-6 || pm->colflags[j] != 0) continue;
    if (!onesided(pm, j, &sign, &walked) || sign * c > 0) continue;
    double range = pm->ub[j] - pm->lb[j] + ftol;
    for (PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
      if (z->col < 0) continue;
      walked++;
      int r = z->row;
      if (pm->maxinf[r] != 0 || pm->maxrel[r] < ftol) continue;
      double t = pm->maxrel[r] / std::fabs(z->value);
      if (pm->coltype[j] != 'C') t = std::ceil(t - 1e-10);
      if (t <= range) addrelaxcost(&e[r], t * std::fabs(c), j);
    }
  }
  for (int i = 0; i < n; i++) {
    double c = pm->obj[i];
    if (pm->coltype[i] == 'C' || pm->colcnt[i] < 2 || std::fabs(c) < 1e-6 || pm->colflags[i] != 0) continue;
    double bound = c > 0 ? pm->lb[i] : pm->ub[i];
    if (std::fabs(bound) >= inf) continue;
    double sum = 0.0;
    for (PresolveNz *z = pm->colhead[i]; z && sum < NOCOST; z = z->nextincol) {
      if (z->col < 0) continue;
      walked++;
      if (pm->sense[z->row] == '=') sum = NOCOST;
      else if (z->value * c < 0) sum += relaxcost(e[z->row], i, fixed.p);
    }
    if (sum > std::fabs(c) + 1e-10) continue;
    fixed[i] = 1;
    if (int rc = prepfixcol(env, pm, i, 1, bound, inf)) return rc;
  }
  prepcharge(pm, 2.0 * walked + n + m);
  return 0;
}

int preppenaltymod(PresolveModel *pm, Env *env) {
  if (pm->compressed || dualoff(pm, env)) return 0;
  for (int r = 0; r < pm->nrows; r++) {
    if (pm->rowcnt[r] < 2) continue;
    if (int rc = modrow(pm, env, r)) return rc;
  }
  return 0;
}

}  // namespace tvk
