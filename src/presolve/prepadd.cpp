// The LP start crush: primal and dual start values of the model carried
// into the presolved LP, walking the full-form records of the LP presolve
// oldest first.
#include <algorithm>
#include <cmath>

#include "env/qualitywork.h"
#include "model/pdata.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// The working copy of a vector in the mapped space: the given values for
// the original indices, 0 for indices presolve added.
double *mappedcopy(Env *env, const double *v, int given, int mapped) {
  double *w = envzalloc<double>(env, static_cast<size_t>(std::max(mapped, 1)));
  if (!w) return nullptr;
  for (int i = 0; i < std::min(given, mapped); i++) w[i] = v[i];
  return w;
}

}  // namespace

int crushprimalvals(Env *env, PresolveRec *rec, const double *x, double *out) {
  if (!rec) return TVK_ERROR_DATA_NOT_AVAILABLE;
  if (int rc = buildpresolvearrays(env, rec)) return rc;
  int M = rec->mapcols, K = rec->keptcols;
  double *w = mappedcopy(env, x, rec->origcols, M);
  if (!w) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard g(env, w);
  for (int c = 0; c < rec->precols; c++) out[c] = 0.0;
  for (int i = 0; i < rec->nred; i++) {
    const void *p = rec->redpayload[i];
    switch (rec->redtype[i]) {
      case RED_SLACKCOL: {
        // The substitution written just before names the slack's row terms.
        if (i == 0 || rec->redtype[i - 1] != RED_SUBST) break;
        auto *s = static_cast<const RedSubst *>(rec->redpayload[i - 1]);
        int j = s->col;
        double own = 0.0, rest = w[j] - s->constant;
        for (int k = 0; k < s->cnt; k++) {
          if (s->cols[k] == j) own += s->vals[k];
          else rest -= s->vals[k] * w[s->cols[k]];
        }
        if (own != 0.0) w[j] = rest / own;
        break;
      }
      case RED_PARROW: {
        auto *r = static_cast<const RedParRow *>(p);
        double v = r->side;
        for (int k = 0; k < r->cnt; k++) v -= r->vals[k] * w[r->cols[k]];
        if (K + r->slack < rec->precols) out[K + r->slack] = v;
        break;
      }
      case RED_MERGECOLS: {
        auto *r = static_cast<const RedMergeCols *>(p);
        w[r->keep] += r->alpha * w[r->gone];
        break;
      }
      case RED_COLDEF: {
        auto *r = static_cast<const RedColDef *>(p);
        double v = r->constant;
        for (int k = 0; k < r->cnt; k++) v += r->vals[k] * w[r->cols[k]];
        w[r->col] = v;
        break;
      }
      default:
        break;
    }
  }
  for (int i = 0; i < M; i++)
    if (rec->colmap[i] >= 0) out[rec->colmap[i]] = w[i];
  return 0;
}

namespace {

// A substituted column keeps no bound in the presolved model, so its
// reduced cost must be zero there. When the start gives it one, it rests
// on a bound that another row implied: moving the reduced cost onto that
// row's dual keeps every column of the row on the right side (the row is
// tight and its other columns sit at the bounds that imply the bound).
// Left alone, the reduced cost would go to the pivot row's columns.
void movesubstcost(const RedSubst &s, double *u) {
  double d = s.obj - s.pivot * u[s.row];
  for (int k = 0; k < s.nsidestored; k++) d -= s.sidevals[k] * u[s.siderows[k]];
  if (std::fabs(d) <= 1e-12 * std::max(1.0, std::fabs(s.obj))) return;
  int r = s.bndrow[d > 0 ? 0 : 1];
  if (r < 0 || r == s.row) return;
  for (int k = 0; k < s.nsidestored; k++)
    if (s.siderows[k] == r && s.sidevals[k] != 0.0) {
      u[r] += d / s.sidevals[k];
      return;
    }
}

}  // namespace

int crushdualvals(Env *env, PresolveRec *rec, const ProblemData *pd, const double *pi, double *out) {
  if (!rec) return TVK_ERROR_DATA_NOT_AVAILABLE;
  if (int rc = buildpresolvearrays(env, rec)) return rc;
  int R = rec->maprows;
  double *u = mappedcopy(env, pi, rec->origrows, R);
  if (!u) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard g(env, u);
  // The walk works on the duals of the rows as presolve holds them: in
  // minimisation form, '>' rows negated.
  double sense = pd && pd->modelsense == -1 ? -1.0 : 1.0;
  if (pd)
    for (int i = 0; i < std::min(R, pd->numconstrs); i++)
      u[i] *= negatedrow(pd, i) ? -sense : sense;
  for (int i = 0; i < rec->nred; i++) {
    const void *p = rec->redpayload[i];
    switch (rec->redtype[i]) {
      case RED_SUBST: {
        auto *s = static_cast<const RedSubst *>(p);
        if (!s->full) break;
        if ((s->nside == -1 && s->pivot < 0) || (s->nside == -2 && s->pivot > 0)) u[s->row] = -u[s->row];
        else if (s->nside >= 0) movesubstcost(*s, u);
        break;
      }
      case RED_PARINEQ: {
        auto *r = static_cast<const RedParIneq *>(p);
        u[r->r0] += u[r->r1] / r->factor;
        break;
      }
      case RED_PARROW: {
        auto *r = static_cast<const RedParRow *>(p);
        u[r->row] += u[r->other] / r->rho;
        break;
      }
      default:
        break;
    }
  }
  for (int c = 0; c < rec->prerows; c++) out[c] = 0.0;
  for (int i = 0; i < R; i++)
    if (rec->rowmap[i] >= 0) out[rec->rowmap[i]] = sense * u[i];
  return 0;
}

}  // namespace tvk
