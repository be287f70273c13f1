// The relaxation of a MIP record as the record's queries read it: views
// of the last solution of its LP, held in one buffer of the relaxation
// record until the LP is freed or solved again.
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "lp/lpres.h"
#include "mip/adaptrows.h"
#include "mip/mip.h"
#include "mip/mipwork.h"
#include "mip/relax.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// The buffer behind the views: x, reduced costs (n), duals, slacks (m),
// the row basis (m ints) and the adaptive marks (m chars).
struct ViewBlock {
  double *x, *rc, *pi, *slack;
  int32_t *cbasis;
  char *marks;
};

size_t viewbytes(int n, int m) {
  return sizeof(double) * (2 * static_cast<size_t>(n) + 2 * static_cast<size_t>(m)) + sizeof(int32_t) * m + m + 8;
}

ViewBlock layout(void *buf, int n, int m) {
  ViewBlock b{};
  b.x = static_cast<double *>(buf);
  b.rc = b.x + n;
  b.pi = b.rc + n;
  b.slack = b.pi + m;
  b.cbasis = reinterpret_cast<int32_t *>(b.slack + m);
  b.marks = reinterpret_cast<char *>(b.cbasis + m);
  return b;
}

int fillviews(Env *env, MipRelax *relax, ViewBlock *out) {
  Model *lp = relax->lpmodel;
  int n = lp->pdata->numvars, m = lp->pdata->numconstrs;
  envfreep(env, &relax->viewbuf);
  relax->viewbuf = envmalloc(env, viewbytes(n, m));
  if (!relax->viewbuf) return TVK_ERROR_OUT_OF_MEMORY;
  *out = layout(relax->viewbuf, n, m);
  if (int rc = getlpxslack(lp, out->x, out->slack)) return rc;
  if (int rc = getlprcpi(lp, out->rc, out->pi)) return rc;
  const AdaptRowMap *map = static_cast<const AdaptRowMap *>(relax->mip->adaptmap);
  for (int i = 0; i < m; i++) out->marks[i] = static_cast<char>(isadaptrow(map, i));
  if (getlpbasis(lp, nullptr, out->cbasis)) out->cbasis = nullptr;
  return 0;
}

}  // namespace

int viewrelaxsolution(Env *env, MipRelax *relax, RelaxView *out) {
  *out = RelaxView{};
  if (!relax || !relax->lpmodel) return 0;
  Model *lp = relax->lpmodel;
  int st = 0;
  if (TVKgetintattr(reinterpret_cast<TVKmodel *>(lp), "Status", &st) || st != TVK_OPTIMAL) return 0;
  ViewBlock b{};
  if (int rc = fillviews(env, relax, &b)) return rc;
  out->cols = lp->pdata->numvars;
  out->rows = lp->pdata->numconstrs;
  if (int rc = TVKgetdblattr(reinterpret_cast<TVKmodel *>(lp), "ObjVal", &out->objval)) return rc;
  out->x = b.x;
  out->redcost = b.rc;
  out->dual = b.pi;
  out->slack = b.slack;
  out->sense = lp->pdata->sense;
  out->adaptmark = relax->mip->adaptmap ? b.marks : nullptr;
  return 0;
}

int setrelaxopttol(Env *, MipRelax *relax, double tol) {
  if (relax && relax->lpmodel) relax->lpmodel->env->OptimalityTol = tol;
  return 0;
}

int relaxrowbasis(Env *env, MipWork *mip, const int **status, const double **values) {
  *status = nullptr;
  *values = nullptr;
  RelaxView v{};
  if (int rc = viewrelaxsolution(env, mip->relax, &v)) return rc;
  if (!v.slack) return 0;
  ViewBlock b = layout(mip->relax->viewbuf, v.cols, v.rows);
  if (!b.cbasis) return 0;
  if (getlpbasis(mip->relax->lpmodel, nullptr, b.cbasis)) return 0;
  *status = b.cbasis;
  *values = b.slack;
  return 0;
}

}  // namespace tvk
