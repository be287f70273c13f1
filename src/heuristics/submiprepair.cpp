#include "heuristics/submiprepair.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/evalobj.h"
#include "env/quality.h"
#include "env/qualitywork.h"
#include "env/rowmatrix.h"
#include "heuristics/submip.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "mipsets/solpool.h"
#include "model/model.h"
#include "model/pdata.h"
#include "nonlinear/nlquery.h"
#include "runtime/signal.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double NOREPAIR = 1e101;
constexpr double ROWTOL = 1e-6;     // a row is broken beyond this
constexpr double ZEROTOL = 1e-10;   // an SOS member counts as nonzero beyond this
constexpr double ACCEPTTOL = 1e-6;  // bounds, rows and lazy rows of the repaired point
constexpr double INTTOL = 1e-5;     // integrality of the repaired point

// The box of the repair: every column at its value, then the columns of
// each broken constraint opened toward the global bounds.
struct RepairBox {
  double *lb, *ub;
  const double *glb, *gub;
  // The row reads sense (as stored) over its entries: '<' rows move down,
  // '>' rows up, '=' rows either way.
  void open(int j, double coef, char sense) {
    if (sense == '=' || (sense == '<') == (coef > 0)) lb[j] = glb[j];
    if (sense == '=' || (sense == '<') != (coef > 0)) ub[j] = gub[j];
  }
  void openboth(int j) {
    lb[j] = glb[j];
    ub[j] = gub[j];
  }
};

bool broken(char sense, double slack) {
  if (sense == '=') return std::fabs(slack) > ROWTOL;
  if (sense == '<') return slack < -ROWTOL;
  return slack > ROWTOL;
}

// Opens the box for every broken linear row, SOS and bilinear row of x;
// *any tells whether anything was broken.
int openbroken(MipWork *mip, const double *x, RepairBox &box, bool *any) {
  Model *model = mip->model;
  Env *env = mipenv(mip);
  ProblemData *pd = model->pdata;
  const int m = pd->numconstrs;
  *any = false;
  if (m > 0) {
    MipBuf<double> slack(env);
    if (!slack.alloc(static_cast<size_t>(m), 0.0)) return OOM;
    if (int rc = computeslack(model, x, slack.p, 0)) return rc;
    const RowMatrix *rm = nullptr;
    for (int i = 0; i < m; i++) {
      char sense = negatedrow(pd, i) ? '<' : pd->sense[i];
      if (!broken(sense, slack[i])) continue;
      if (!rm)
        if (int rc = getrowmatrix(env, pd, &rm)) return rc;
      *any = true;
      for (int64_t e = rm->rowbeg[i]; e < rm->rowend[i]; e++) box.open(rm->rowind[e], rm->rowval[e], sense);
    }
  }
  for (int k = 0; k < pd->numsos; k++) {
    double v = 0.0;
    if (int rc = sosvio(model, x, nullptr, nullptr, k, &v)) return rc;
    if (!(v > env->IntFeasTol)) continue;
    *any = true;
    // Every member that is nonzero may go to zero where the global bounds
    // allow it.
    for (int t = pd->sosbeg[k]; t < pd->sosbeg[k + 1]; t++) {
      int j = pd->sosind[t];
      if (box.lb[j] > ZEROTOL && box.glb[j] <= ZEROTOL) box.lb[j] = box.glb[j];
      if (box.ub[j] < -ZEROTOL && box.gub[j] >= -ZEROTOL) box.ub[j] = box.gub[j];
    }
  }
  for (int k = 0; k < pd->numbilinear; k++) {
    double v = 0.0;
    if (int rc = bilinearvio(model, x, k, &v, nullptr)) return rc;
    if (!(v > env->FeasibilityTol)) continue;
    *any = true;
    for (int e = pd->bilinbeg[k]; e < pd->bilinbeg[k + 1]; e++)
      box.open(pd->bilinind[e], pd->bilinval[e], pd->bilinsense[k]);
    box.openboth(pd->bilinvar1[k]);
    box.openboth(pd->bilinvar2[k]);
  }
  return 0;
}

// Solves the sub-MIP of the box and, when it gives a point that holds in
// the record's model, writes it to x with its objective.
int solverepair(MipWork *mip, Model *sub, const int32_t *colmap, const double *lb, double *x, double *objective,
                WorkCounter *counter) {
  Model *model = mip->model;
  Env *env = mipenv(mip);
  const ProblemData *pd = model->pdata;
  const int n = pd->numvars;
  TVKmodel *h = reinterpret_cast<TVKmodel *>(sub);
  double budget = std::min(1e4 * static_cast<double>(pd->numnz), 1e8);
  setsubmipparams(sub->env, env, 1, counter, env->SubMIPNodes, budget, 1e100);
  if (int rc = forwardcallback(model, sub)) return rc;
  if (int rc = solvemodel(sub, counter)) return rc;
  int solcount = 0;
  if (int rc = TVKgetintattr(h, "SolCount", &solcount)) return rc;
  if (solcount <= 0) return 0;
  const int kept = sub->pdata->numvars;
  MipBuf<double> subx(env), full(env);
  if (!subx.alloc(static_cast<size_t>(kept), 0.0) || !full.alloc(static_cast<size_t>(n), 0.0)) return OOM;
  if (kept > 0)
    if (int rc = TVKgetdblattrarray(h, "X", 0, kept, subx.p)) return rc;
  for (int j = 0; j < n; j++) full[j] = colmap[j] >= 0 ? subx[colmap[j]] : lb[j];
  double v = 0.0, iv = 0.0;
  if (int rc = maxconstrvio(model, full.p, 0, &v, 0, 1e100)) return rc;
  if (!(v <= ACCEPTTOL)) return 0;
  int lazyviolated = 0;
  if (int rc = lazylistviolated(mip, full.p, nullptr, 0, ACCEPTTOL, &lazyviolated, counter)) return rc;
  if (lazyviolated) return 0;
  if (int rc = maxintviotol(model, full.p, &iv, nullptr, 1e100)) return rc;
  if (!(iv <= INTTOL)) return 0;
  double z = 0.0;
  if (int rc = evalobj(model, full.p, &z)) return rc;
  std::memcpy(x, full.p, sizeof(double) * static_cast<size_t>(n));
  *objective = z;
  return 0;
}

}  // namespace

int repairsolsubmip(MipWork *mip, double *x, double *objective, WorkCounter *counter) {
  *objective = NOREPAIR;
  Model *model = mip->model;
  Env *env = mipenv(mip);
  const ProblemData *pd = model->pdata;
  const int n = pd->numvars;
  MipBuf<double> lb(env), ub(env);
  MipBuf<int32_t> colmap(env);
  if (!lb.alloc(static_cast<size_t>(n), 0.0) || !ub.alloc(static_cast<size_t>(n), 0.0) ||
      !colmap.alloc(static_cast<size_t>(n), -1))
    return OOM;
  std::memcpy(lb.p, x, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(ub.p, x, sizeof(double) * static_cast<size_t>(n));
  RepairBox box{lb.p, ub.p, getgloballb(mip), getglobalub(mip)};
  bool any = false;
  if (int rc = openbroken(mip, x, box, &any)) return rc;
  if (pd->numnlconstrs > 0) {
    double v = 0.0;
    if (int rc = maxnlconstrviol(model, x, &v, nullptr)) return rc;
    if (any || v > env->FeasibilityTol) return unbuilt(env, "repairing points of models with function constraints");
  }
  if (!any) return 0;
  Model *sub = nullptr;
  if (int rc = buildsubmip(env, model, mip->vtype, nullptr, nullptr, nullptr, &sub, colmap.p, lb.p, ub.p, counter))
    return rc;
  if (!sub) return 0;
  int rc = solverepair(mip, sub, colmap.p, lb.p, x, objective, counter);
  freemodelinternal(&sub);
  return rc;
}

}  // namespace tvk
