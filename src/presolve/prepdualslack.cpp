// Dual fixing on equality rows: continuous columns that sit in one equality
// row only and move freely in a direction act as slacks of that row; an
// integer column of the row that is free to move towards one of its bounds
// is fixed there when the slacks can absorb the change of the row's
// activity that the move causes.
#include <cmath>

#include "env/env.h"
#include "presolve/prepdom.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstruct.h"
#include "runtime/envbuf.h"

namespace tvk {

namespace {

constexpr int32_t FREE_DOWN = 1;  // lowering never worsens the objective nor tightens a '<' row
constexpr int32_t FREE_UP = 2;    // the mirror case

// Direction bits of every column that has a live entry in exactly one
// equality row and no flags.
void slackdirections(const PresolveModel *pm, int32_t *eqcount, int32_t *dirs) {
  for (int j = 0; j < pm->ncols; j++) {
    if (pm->colcnt[j] <= 0) continue;
    for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol)
      if (z->col >= 0 && pm->sense[z->row] == '=') eqcount[j]++;
  }
  for (int j = 0; j < pm->ncols; j++) {
    if (eqcount[j] != 1 || pm->colflags[j] != 0) continue;
    bool neg = false, pos = false;
    for (const PresolveNz *z = pm->colhead[j]; z; z = z->nextincol) {
      if (z->col < 0 || pm->sense[z->row] != '<') continue;
      neg |= z->value < -1e-10;
      pos |= z->value > 1e-10;
    }
    int32_t d = 0;
    if (pm->obj[j] > -1e-10 && !neg) d |= FREE_DOWN;
    if (pm->obj[j] < 1e-10 && !pos) d |= FREE_UP;
    dirs[j] = d;
  }
}

// The fixings of one equality row r.
int slackfixrow(Env *env, PresolveModel *pm, int r, const int32_t *dirs) {
  double inf = env->TORV_PAR_INFBOUND;
  double S = 0, T = 0;  // raising and lowering capacity of the slacks
  for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    int j = z->col;
    if (j < 0 || pm->coltype[j] != 'C' || !dirs[j]) continue;
    double range = pm->ub[j] - pm->lb[j];
    if (!(range > 1e-6)) continue;
    double a = z->value, w = std::fabs(a) * range;
    if (dirs[j] & FREE_DOWN) (a > 0 ? T : S) += w;
    if (dirs[j] & FREE_UP) (a > 0 ? S : T) += w;
  }
  if (!(S > 0) && !(T > 0)) return 0;
  for (const PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow) {
    int j = z->col;
    if (j < 0 || pm->coltype[j] == 'C') continue;
    double range = pm->ub[j] - pm->lb[j];
    if (!(range > 1e-6)) continue;
    double u = z->value, v = std::fabs(u) * range;
    int32_t d = dirs[j];
    double lower = 0, raise = 0;  // the bound of the lowering and the raising move
    bool canlower = false, canraise = false;
    if ((d & FREE_DOWN) && u > 0) canlower = true, lower = pm->lb[j];
    else if ((d & FREE_UP) && u < 0) canlower = true, lower = pm->ub[j];
    if ((d & FREE_DOWN) && u < 0) canraise = true, raise = pm->lb[j];
    else if ((d & FREE_UP) && u > 0) canraise = true, raise = pm->ub[j];
    if (canlower && pm->mininf[r] == 0 && S > 0 && pm->minrel[r] + S > -1e-6) {
      if (int rc = prepfixcol(env, pm, j, 1, lower, inf)) return rc;
      S -= v;
      T = 0;
    } else if (canraise && pm->maxinf[r] == 0 && T > 0 && pm->maxrel[r] - T < 1e-6) {
      if (int rc = prepfixcol(env, pm, j, 1, raise, inf)) return rc;
      T -= v;
      S = 0;
    }
  }
  return 0;
}

}  // namespace

int prepdualslack(PresolveModel *pm, Env *env) {
  EnvBuf<int32_t> eqcount, dirs;
  if (!eqcount.make(env, pm->ncols) || !dirs.make(env, pm->ncols)) return 10001;
  slackdirections(pm, eqcount.get(), dirs.get());
  eqcount.adopt(env, nullptr);
  for (int r = 0; r < pm->nrows; r++) {
    if (pm->rowcnt[r] <= 0 || pm->sense[r] != '=') continue;
    if (int rc = slackfixrow(env, pm, r, dirs.get())) return rc;
  }
  return 0;
}

}  // namespace tvk
