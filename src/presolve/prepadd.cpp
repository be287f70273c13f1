// The LP start crush: primal and dual start values of the model carried
// into the presolved LP, walking the full-form records of the LP presolve
// oldest first.
#include <algorithm>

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
      default:
        break;
    }
  }
  for (int i = 0; i < M; i++)
    if (rec->colmap[i] >= 0) out[rec->colmap[i]] = w[i];
  return 0;
}

int crushdualvals(Env *env, PresolveRec *rec, const double *pi, double *out) {
  if (!rec) return TVK_ERROR_DATA_NOT_AVAILABLE;
  if (int rc = buildpresolvearrays(env, rec)) return rc;
  int R = rec->maprows;
  double *u = mappedcopy(env, pi, rec->origrows, R);
  if (!u) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard g(env, u);
  for (int i = 0; i < rec->nred; i++) {
    const void *p = rec->redpayload[i];
    switch (rec->redtype[i]) {
      case RED_SUBST: {
        auto *s = static_cast<const RedSubst *>(p);
        if (!s->full) break;
        if ((s->nside == -1 && s->pivot < 0) || (s->nside == -2 && s->pivot > 0)) u[s->row] = -u[s->row];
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
    if (rec->rowmap[i] >= 0) out[rec->rowmap[i]] = u[i];
  return 0;
}

}  // namespace tvk
