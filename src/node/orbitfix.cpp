// Root strengthening with symmetry: orbit-sum strengthening of lower bounds
// and the fixing of an objective orbit one step below the incumbent.
#include "node/orbitfix.h"

#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/limits.h"
#include "env/miprows.h"
#include "mip/mipwork.h"
#include "mip/relaxext.h"
#include "mip/root.h"
#include "mipsets/mipsets.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/domain.h"
#include "node/node.h"
#include "node/prop.h"
#include "runtime/idxstack.h"
#include "runtime/malloc.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "symmetry/symmdetect.h"
#include "symmetry/symmrec.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

// The private state of one strengthening run.
struct OrbitRun {
  Env *env;
  MipWork *mip;
  WorkCounter *counter;
  PropCtx c{};
  int n = 0, m = 0;
  double *lb = nullptr, *ub = nullptr;  // private copies of the global bounds
  double *e = nullptr, *f = nullptr;    // per orbit: minimising activity and coefficient sum
  int32_t *orbit = nullptr;             // orbit id per column
  int32_t *cache = nullptr;
  double start = 0.0, limit = 1e100;
  bool infeasible = false, moved = false;

  explicit OrbitRun(Env *en) : env(en) {}
  ~OrbitRun() {
    stackfree(env, &c.rowq);
    freepropctx(&c);
    envfree(env, lb);
    envfree(env, e);
    envfree(env, orbit);
    envfree(env, cache);
  }
  double work() const { return workof(counter) - start; }
  bool limited() { return checklimitspoll(mip, nullptr, counter) != 0; }
};

int setuprun(OrbitRun &R, MipWork *mip, WorkCounter *counter) {
  R.mip = mip;
  R.counter = counter;
  R.start = workof(counter);
  if (int rc = initpropctx(&R.c, mip)) return rc;
  // Consequences through cliques, implications and stored rows are left
  // out: the copies move by the model rows alone.
  R.c.mip = nullptr;
  R.n = R.c.n;
  R.m = R.c.m;
  size_t sn = static_cast<size_t>(R.n) + 1;
  R.lb = envalloc<double>(R.env, 2 * sn);
  R.e = envzalloc<double>(R.env, 2 * sn);
  R.orbit = envalloc<int32_t>(R.env, sn);
  R.cache = envzalloc<int32_t>(R.env, 2 * static_cast<size_t>(R.m) + 1);
  if (!R.lb || !R.e || !R.orbit || !R.cache) return OOM;
  R.ub = R.lb + sn;
  R.f = R.e + sn;
  R.c.cache = R.cache;
  if (int rc = newrowqueue(&R.c, &R.c.rowq)) return rc;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  std::copy(glb, glb + R.n, R.lb);
  std::copy(gub, gub + R.n, R.ub);
  return 0;
}

// A record whose orbits strengthening may use: over the model's columns,
// with node fixing on upper bounds (orbits fixed toward 0).
bool usable(const SymmetryRec *rec, int n) { return rec && rec->ngens >= 1 && rec->ncols == n && rec->lbmode == 0; }

bool fixedcol(const OrbitRun &R, int j) { return R.ub[j] - R.lb[j] <= 1e-13; }

// The least value the largest member of some orbit must take on side s of
// row i (s = -1 the at-least side of an equality row, +1 the at-most
// side): *col the first column whose lower bound that raises far enough,
// -1 when none.
void scanside(OrbitRun &R, int i, int s, int *col, double *value) {
  *col = -1;
  const MipRows *rows = R.c.rows;
  int64_t b = rows->beg[i], t = rows->end[i];
  double P = -s * R.c.rhs[i];
  bool usable = true;
  for (int64_t k = b; k < t; k++) {
    int j = rows->ind[k];
    double U = s * rows->val[k];
    if (fixedcol(R, j)) {
      P += U * R.lb[j];
      continue;
    }
    int o = R.orbit[j];
    R.f[o] += U;
    double bound = U > 0 ? R.lb[j] : R.ub[j];
    if (U > 0 ? bound <= -1e30 : bound >= 1e30) {
      usable = false;
      continue;
    }
    R.e[o] += U * bound;
    P += U * bound;
  }
  double feastol = R.env->FeasibilityTol, inttol = R.env->IntFeasTol;
  for (int64_t k = b; k < t && usable && *col < 0; k++) {
    int j = rows->ind[k];
    int o = R.orbit[j];
    double V = R.f[o];
    // A fixed column is no member of the orbit's free part the share is
    // about.
    if (!(V < 0) || fixedcol(R, j)) continue;
    double W = -(P - R.e[o]) / V;
    if (R.c.types[j] != 'C') W = std::ceil(W - inttol);
    if (W > R.lb[j] + feastol && W - R.lb[j] >= 0.2 * (R.ub[j] - R.lb[j])) {
      *col = j;
      *value = W;
    }
  }
  for (int64_t k = b; k < t; k++) {
    int o = R.orbit[rows->ind[k]];
    R.e[o] = R.f[o] = 0.0;
  }
  if (R.counter) R.counter->work += 6.0 * static_cast<double>(t - b);
}

// One sweep over the rows; *changed when a bound moved.
int sweep(OrbitRun &R, bool *changed) {
  *changed = false;
  int count = 0;
  for (int i = 0; i < R.m; i++) {
    if (R.c.rows->end[i] <= R.c.rows->beg[i]) continue;
    bool again = true;
    while (again) {
      again = false;
      for (int s : {-1, 1}) {
        if (s < 0 && R.c.rowsense[i] != '=') continue;
        int j;
        double W;
        scanside(R, i, s, &j, &W);
        if (j < 0) continue;
        int inf = 0;
        if (int rc = tightenlb(&R.c, R.lb, R.ub, j, -1, W, 1, 1, 0, &inf, R.counter)) return rc;
        if (!inf)
          if (int rc = propagaterows(nullptr, nullptr, &R.c, R.lb, R.ub, nullptr, nullptr, &inf, nullptr, R.counter))
            return rc;
        R.moved = *changed = true;
        if (inf) {
          R.infeasible = true;
          return 0;
        }
        const SymmetryRec *rec = R.mip->symmetry;
        if (int rc = symmstabilizerorbits(R.env, rec, R.n, R.orbit, R.lb, rec->orbitstart, rec->orbitcols, &count,
                                          R.counter))
          return rc;
        if (R.work() > 5 * R.limit || R.limited()) return 0;
        again = true;
        break;
      }
    }
  }
  return 0;
}

int sweeps(OrbitRun &R, NodeHandle *root, int detect, int passes) {
  MipWork *mip = R.mip;
  for (int pass = 0; pass < passes; pass++) {
    DomainStore *g = mip->bounds->global;
    if (isdomaininfeas(g)) return 0;
    std::copy(mip->symmetry->orbitstart, mip->symmetry->orbitstart + R.n, R.orbit);
    bool changed = false;
    if (int rc = sweep(R, &changed)) return rc;
    if (R.infeasible) return 0;
    if (R.work() > R.limit || R.limited() || !changed) return 0;
    // Detected again under the bounds found, the symmetry may allow more.
    freesymmetry(R.env, &mip->symmetry);
    int status = 0;
    if (int rc = detectsymmetry(mip, root, R.lb, R.ub, detect, &status, nullptr, nullptr, nullptr, nullptr, 1, 0,
                                R.counter))
      return rc;
    if (!usable(mip->symmetry, R.n)) return 0;
    if (R.work() > R.limit || R.limited()) return 0;
  }
  return 0;
}

// The private bounds into the global domain.
void applybounds(OrbitRun &R) {
  MipWork *mip = R.mip;
  DomainStore *g = mip->bounds->global;
  freesymmetry(R.env, &mip->symmetry);
  if (isdomaininfeas(g)) return;
  for (int j = 0; j < R.n; j++) {
    const double *glb = getdomainlb(g), *gub = getdomainub(g);
    if (R.lb[j] > glb[j] + 1e-6) {
      mip->symmchanges++;
      if (domainchgbound(g, j, '>', R.counter, R.lb[j])) return;
    }
    if (R.ub[j] < gub[j] - 1e-6) {
      mip->symmchanges++;
      if (domainchgbound(g, j, '<', R.counter, R.ub[j])) return;
    }
  }
  // Detection from now on reads the global bounds, which these choices of
  // one member per orbit break the symmetry of.
  if (R.moved) mip->symmfixrounds++;
  if (!domainpropagate(g, R.counter)) mip->levels[LVL_SYMMETRY] = -2;
}

}  // namespace

int checklimitspoll(MipWork *mip, SearchCtx *cb, WorkCounter *counter) {
  Env *env = mipenv(mip);
  if (cb) pollcallback(env, cb);
  return checklimits(env, counter) != 0 ? 1 : 0;
}

int rootorbitstrengthen(NodeHandle *root, int detect, WorkCounter *counter) {
  MipWork *mip = root->data->mip;
  Env *env = mipenv(mip);
  DomainStore *g = mip->bounds ? mip->bounds->global : nullptr;
  if (!g || isdomaininfeas(g) || !usable(mip->symmetry, mip->model->pdata->numvars)) return 0;
  if (mip->model->pdata->numconstrs < 3) return 0;
  int passes = env->TORV_PAR_SYMMFIXPASSES;
  if (passes == 0) return 0;
  OrbitRun R(env);
  if (passes < 0) {
    passes = 20;
    R.limit = 0.1 * summipwork(mip) + 1e8;
  }
  if (int rc = setuprun(R, mip, counter)) return rc;
  if (int rc = sweeps(R, root, detect, passes)) return rc;
  if (R.moved && !R.infeasible) applybounds(R);
  if (R.infeasible || isdomaininfeas(g)) setnodestatus(env, root, NODE_INFEASIBLE);
  return 0;
}

int objorbitfix(NodeHandle *root, WorkCounter *counter) {
  MipWork *mip = root->data->mip;
  Env *env = mipenv(mip);
  DomainStore *g = mip->bounds ? mip->bounds->global : nullptr;
  const SymmetryRec *sym = mip->symmetry;
  const ProblemData *pd = mip->model->pdata;
  double s = mip->objgran, z = getincumbentobj(mip), b = getbestbound(mip, 0), c0 = pd->objcon;
  int k = mip->objintcount;
  if (k < 0 || !g || isdomaininfeas(g) || !sym || sym->ncols != pd->numvars || !(s > 0.001) ||
      !(std::fabs(z - b - s) < 1e-8))
    return 0;
  double d = z - c0;
  bool allzero = std::fabs(d) < 1e-8;
  if (!allzero && !(std::fabs(d - k * s) < 1e-8)) return 0;
  int n = pd->numvars;
  const double *glb = getdomainlb(g), *gub = getdomainub(g);
  int j0 = 0;
  while (j0 < n && pd->obj[j0] == 0.0) j0++;
  if (j0 == n || mip->vtype[j0] != 'B' || glb[j0] != 0.0 || gub[j0] != 1.0) return 0;
  if (!allzero && !(std::fabs(z - k * pd->obj[j0] - c0) < 1e-8)) return 0;
  int count = 1;
  for (int j = j0 + 1; j < n; j++) {
    if (pd->obj[j] == 0.0) continue;
    if (mip->vtype[j] != 'B' || sym->orbitstart[j] != sym->orbitstart[j0]) return 0;
    count++;
  }
  if (counter) counter->work += 3.0 * n;
  if (count != k) return 0;
  freesymmetry(env, &mip->symmetry);
  mip->symmfixrounds++;
  // All at one: the improving solution has one of them at zero, j0 by
  // symmetry; all at zero: one of them at one.
  for (int j = j0; j < n; j++) {
    if (pd->obj[j] == 0.0) continue;
    bool first = j == j0;
    char sense = first == allzero ? '>' : '<';
    double v = first == allzero ? 1.0 : 0.0;
    mip->symmchanges++;
    if (domainchgboundprop(g, j, sense, counter, v)) {
      setnodestatus(env, root, NODE_INFEASIBLE);
      break;
    }
  }
  if (env->Cuts == -1) {
    env->Cuts = 1;
    requestrestart(mip, 1);
  }
  return 0;
}

}  // namespace tvk
