// Conversion of a column that an optimal solution takes at one of its two
// bounds into a binary: x = d + s y, y = 0 giving one bound and y = 1 the
// other. The map is logged (a column transform), the rows, the objective
// and the quadratic objective take the new column, and the row activities
// follow.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "presolve/mipprep.h"
#include "presolve/prepmodel.h"
#include "presolve/prepred.h"
#include "presolve/prepstack.h"
#include "presolve/redlog.h"

namespace tvk {

int prepdualconvtobin(Env *env, PresolveModel *pm, int j, int direction, WorkCounter *counter) {
  double l = pm->lb[j], u = pm->ub[j];
  double d = direction == 0 ? l : u;
  double s = direction == 0 ? u - l : l - u;
  double inf = env->TORV_PAR_INFBOUND;
  if (std::fabs(d) > 1e-13 || std::fabs(s - 1.0) > 1e-13) {
    if (int rc = redlogcolxform(env, pm, j, d, s)) return rc;
    prepupdateactivity(pm, j, l, u, d, d, inf);
    int walked = 0;
    for (PresolveNz *nz = pm->colhead[j]; nz; nz = nz->nextincol) {
      walked++;
      if (nz->col < 0) continue;
      pm->rhs[nz->row] -= d * nz->value;
      nz->value *= s;
    }
    chargecounter(counter, 4.0 * walked * pm->workscale);
    pm->objconst += d * pm->obj[j];
    pm->obj[j] *= s;
    if (pm->qdiag && pm->qdiag[j] != 0.0) {
      double q = pm->qdiag[j];
      pm->objconst += 0.5 * q * d * d;
      pm->obj[j] += q * d * s;
      pm->qdiag[j] = q * s * s;
    }
    if (pm->qbeg && pm->qcnt) {
      for (int e = pm->qbeg[j]; e < pm->qbeg[j] + pm->qcnt[j]; e++) {
        int k = pm->qind[e];
        double q = pm->qval[e];
        pm->obj[k] += d * q;
        pm->qval[e] = q * s;
        for (int f = pm->qbeg[k]; f < pm->qbeg[k] + pm->qcnt[k]; f++)
          if (pm->qind[f] == j) {
            pm->qval[f] *= s;
            break;
          }
      }
    }
    prepupdateactivity(pm, j, 0.0, 0.0, 0.0, 1.0, inf);
    pm->ncoefmod += std::max(pm->colcnt[j], 0);
  }
  pm->lb[j] = 0.0;
  pm->ub[j] = 1.0;
  if (pm->coltype) {
    if (pm->coltype[j] == 'C') pm->nintcols++;
    if (pm->coltype[j] != 'B') pm->nbincols++;
    pm->coltype[j] = 'B';
  }
  pm->nbndtight += (u != 1.0) + (l != 0.0);
  pm->ntypechg++;
  preppushcolrows(pm->stacks, pm, j);
  preppushcol(pm->stacks, j);
  return 0;
}

}  // namespace tvk
