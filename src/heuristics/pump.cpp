#include "heuristics/pump.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "derived/derived.h"
#include "env/env.h"
#include "env/log.h"
#include "heuristics/heurstats.h"
#include "heuristics/submipsolve.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "node/node.h"
#include "runtime/modelkind.h"
#include "runtime/numeric.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"
// The rounded point is repaired by the Lagrangian repair where the build
// has it; without it the pump pursues the plain rounding.
#include "heuristics/lagrange.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double INTTOL = 1e-5;       // a value this close to an integer is integral
constexpr double MOVED = 1e100;       // reference entry of a column whose value moved
constexpr int STALLITERS = 71;        // iterations without progress before perturbing
constexpr double FLIPMINFRAC = 0.02;  // the flip stops before columns nearer an integer
constexpr int REPAIRSWEEPS = 50;

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

inline bool isintcol(char t) { return t == 'B' || t == 'I'; }


// Distance of v to its nearest integer.
inline double fracof(double v) { return std::fabs(v - std::floor(v + 0.5)); }

// The pump LP, freed on every way out.
struct PumpLp {
  Model *model = nullptr;
  ~PumpLp() {
    if (model) freemodelinternal(&model);
  }
};

// Everything one run of the pump works with.
struct Pump {
  NodeHandle *node;
  MipWork *mip;
  Env *env;
  Model *relaxlp;
  WorkCounter *counter;
  const char *vtype;
  const double *glb, *gub;
  int n = 0;      // columns of the record
  int nlp = 0;    // columns of the relaxation LP (auxiliary columns follow)
  int ntot = 0;   // columns of the pump LP
  int nint = 0;   // integer columns
  PumpLp lp;
  MipBuf<int32_t> aux;      // per column its auxiliary column, -1 none
  MipBuf<int32_t> ints;     // the integer columns
  MipBuf<double> x;         // the LP point over the pump LP's columns
  MipBuf<double> round;     // the rounded point (n)
  MipBuf<double> ref;       // reference point of the stall test (n)
  MipBuf<double> obj, ub;   // objective and upper bounds of the pump LP
  MipBuf<double> key;       // sort keys of the flip
  MipBuf<int> order;        // sort companions of the flip
  MipBuf<double> sublb, subub;
  RandState rand{};
  int iter = 1, stage = 1, lastprogress = 0;
  double prevhash = 1e100, leastinf = 1e100, best = 1e100, lastlog = 0;
  explicit Pump(Env *e)
      : env(e), aux(e), ints(e), x(e), round(e), ref(e), obj(e), ub(e), key(e), order(e), sublb(e), subub(e) {}
};

double elapsed(const WorkCounter *counter) {
  if (!counter || counter->start < 0) return 0.0;
  return std::max(0.0, getwalltime() - counter->start);
}

// The node's basis as column and row statuses of the relaxation LP; rows
// the basis does not cover are basic.
int nodebasis(Pump &p, int32_t *cbasis, int32_t *rbasis, int m) {
  const NodeData *d = p.node->data;
  const int m0 = d->basisrows, keep = std::min(m0, m);
  if (d->colstat) {
    std::copy(d->colstat, d->colstat + p.nlp, cbasis);
    std::copy(d->rowstat, d->rowstat + keep, rbasis);
  } else {
    MipBuf<int32_t> all(p.env);
    if (!all.alloc(static_cast<size_t>(p.nlp) + m0, 0)) return OOM;
    unpackbasisbits(p.nlp, m0, d->packedbasis, all.p, all.p + p.nlp);
    std::copy(all.p, all.p + p.nlp, cbasis);
    std::copy(all.p + p.nlp, all.p + p.nlp + keep, rbasis);
  }
  std::fill(rbasis + keep, rbasis + m, 0);
  return 0;
}

// The pump LP: the relaxation with the node's basis, one auxiliary column
// for every general-integer column (it carries the part of the column's
// value above the rounded value in stage 2), solved by primal simplex
// without cutoff under an iteration limit.
int buildpumplp(Pump &p) {
  if (int rc = dupmodel(p.relaxlp, nullptr, &p.lp.model)) return rc;
  Model *lp = p.lp.model;
  const ProblemData *pd = lp->pdata;
  const int m = pd->numconstrs;
  MipBuf<int32_t> basis(p.env);
  if (!basis.alloc(static_cast<size_t>(p.nlp) + m, 0)) return OOM;
  if (int rc = nodebasis(p, basis.p, basis.p + p.nlp, m)) return rc;
  if (int rc = TVKsetintattrarray(handle(lp), "VBasis", 0, p.nlp, basis.p)) return rc;
  if (int rc = TVKsetintattrarray(handle(lp), "CBasis", 0, m, basis.p + p.nlp)) return rc;
  if (int rc = TVKsetintattr(handle(lp), "ModelSense", 1)) return rc;
  if (!p.aux.alloc(static_cast<size_t>(p.n), -1)) return OOM;
  // Columns are read through the model calls: the problem data keep '>'
  // rows negated.
  MipBuf<int> ind(p.env);
  MipBuf<double> val(p.env);
  if (!ind.alloc(static_cast<size_t>(m), 0) || !val.alloc(static_cast<size_t>(m), 0.0)) return OOM;
  int next = p.nlp;
  for (int j = 0; j < p.n; j++) {
    if (p.vtype[j] != 'I' || !(p.gub[j] > p.glb[j] + 1)) continue;
    int len = 0, beg = 0;
    if (int rc = TVKgetvars(handle(lp), &len, &beg, ind.p, val.p, j, 1)) return rc;
    if (int rc = TVKaddvar(handle(lp), len, ind.p, val.p, 0.0, 0.0, 0.0, 'C', nullptr)) return rc;
    workcounteradd(p.counter, 2.0 * len);
    p.aux[j] = next++;
  }
  if (int rc = applypendingchanges(lp)) return rc;
  p.ntot = next;
  if (!p.ub.alloc(static_cast<size_t>(p.ntot), 0.0)) return OOM;
  if (int rc = TVKgetdblattrarray(handle(lp), "UB", 0, p.ntot, p.ub.p)) return rc;
  Env *L = lp->env;
  L->Method = 0;
  L->OutputFlag = 0;
  L->Cutoff = 1e100;
  L->IterationLimit = static_cast<double>(p.relaxlp->pdata->numconstrs) + 100;
  workcounteradd(p.counter, 3.0 * pd->numnz + 2.0 * p.ntot);
  return 0;
}

// Rounds the integer columns of the LP point; the hash is taken before the
// clamp into the global bounds.
double roundpoint(Pump &p) {
  double h = 0;
  for (int j = 0; j < p.n; j++) {
    double v = p.x[j];
    if (isintcol(p.vtype[j])) {
      v = std::floor(v + 0.5);
      h += (v + 0.5) * (j + 1);
    }
    p.round[j] = clampto(v, p.glb[j], p.gub[j]);
  }
  workcounteradd(p.counter, 3.0 * p.n);
  return h;
}

// The rounded point repeats the last one: move the 10 to 29 most
// fractional integer columns one unit toward their LP values.
void flip(Pump &p) {
  for (int k = 0; k < p.nint; k++) {
    const int j = p.ints[k];
    p.order[k] = j;
    p.key[k] = fracof(p.x[j]);
  }
  sortdblintdesc(p.nint, p.key.p, p.order.p);
  const int t = std::min(static_cast<int>(std::floor((randdbl(&p.rand) + 0.5) * 20)), p.nint);
  for (int k = 0; k < t; k++) {
    if (k > 0 && p.key[k] < FLIPMINFRAC) break;
    const int j = p.order[k];
    const double step = p.round[j] < p.x[j] ? 1.0 : -1.0;
    p.round[j] = clampto(p.round[j] + step, p.glb[j], p.gub[j]);
  }
  workcounteradd(p.counter, 4.0 * p.nint);
}

// Stagnation: binary-like columns move inside their range with a chance
// that grows with their fractionality.
void perturb(Pump &p) {
  for (int k = 0; k < p.nint; k++) {
    const int j = p.ints[k];
    if (p.gub[j] - p.glb[j] != 1) continue;
    const double d = p.x[j] - std::floor(p.x[j] + 0.5);
    if (randdbl(&p.rand) < std::min(d, 1 - d) + FLIPMINFRAC)
      p.round[j] = p.round[j] < p.gub[j] ? p.round[j] + 1 : p.round[j] - 1;
  }
  workcounteradd(p.counter, 3.0 * p.nint);
}

// Repairs the rounded point toward feasibility of the rows.
int repair(Pump &p) {
  MipBuf<double> bestpt(p.env);
  if (!bestpt.alloc(static_cast<size_t>(p.n), 0.0)) return OOM;
  std::copy(p.round.p, p.round.p + p.n, bestpt.p);
  static_assert(sizeof(RandState) == sizeof(p.relaxlp->randstate), "random state layout");
  RandState *r = reinterpret_cast<RandState *>(&p.relaxlp->randstate);
  if (int rc = lagrangerepair(p.mip->model, r, p.round.p, p.vtype, p.glb, p.gub, bestpt.p, nullptr, 1e100,
                              REPAIRSWEEPS, nullptr, p.counter))
    return rc;
  std::copy(bestpt.p, bestpt.p + p.n, p.round.p);
  return 0;
}

// The distance objective to the rounded point, and the bounds that split a
// general-integer column at its rounded value in stage 2.
void distanceobj(Pump &p) {
  std::fill(p.obj.p, p.obj.p + p.ntot, 0.0);
  for (int j = 0; j < p.n; j++) {
    if (p.vtype[j] == 'I') p.ub[j] = p.gub[j];
    if (p.aux[j] >= 0) p.ub[p.aux[j]] = 0;
  }
  for (int k = 0; k < p.nint; k++) {
    const int j = p.ints[k];
    const double l = p.glb[j], u = p.gub[j], r = p.round[j];
    if (u == l + 1 || (u > l + 1 && p.stage == 2)) {
      if (r == l) p.obj[j] = 1 + randdbl(&p.rand) * 1e-5;
      else if (r == u) p.obj[j] = -1 - randdbl(&p.rand) * 1e-5;
      else if (u > l + 1 && p.aux[j] >= 0) {
        const double U = randdbl(&p.rand);
        p.ub[j] = r;
        p.ub[p.aux[j]] = u - r;
        p.obj[j] = -1 - U * 0.1;
        p.obj[p.aux[j]] = 1 + U * 0.1;
      }
    }
  }
  workcounteradd(p.counter, 4.0 * p.ntot);
}

// One LP solve of the distance objective; *ok 0 when it gave no point.
int solvedistance(Pump &p, int *ok) {
  *ok = 0;
  Model *lp = p.lp.model;
  distanceobj(p);
  if (int rc = TVKsetdblattrarray(handle(lp), "Obj", 0, p.ntot, p.obj.p)) return rc;
  if (int rc = TVKsetdblattrarray(handle(lp), "UB", 0, p.ntot, p.ub.p)) return rc;
  if (int rc = applypendingchanges(lp)) return rc;
  // A solve that fails ends the pump quietly; only a lack of memory is
  // passed on.
  if (int rc = solvemodel(lp, p.counter)) return rc == OOM ? rc : 0;
  int status = 0;
  if (TVKgetintattr(handle(lp), "Status", &status) ||
      (status != TVK_OPTIMAL && status != TVK_ITERATION_LIMIT))
    return 0;
  if (TVKgetdblattrarray(handle(lp), "X", 0, p.ntot, p.x.p)) return 0;
  for (int j = 0; j < p.n; j++)
    if (p.aux[j] >= 0) p.x[j] += p.x[p.aux[j]];
  *ok = 1;
  return 0;
}

bool integral(const Pump &p) {
  for (int k = 0; k < p.nint; k++)
    if (fracof(p.x[p.ints[k]]) > INTTOL) return false;
  return true;
}

// Solves the box lb, ub as a sub-MIP; the pump keeps its best objective.
int submip(Pump &p, const double *lb, const double *ub) {
  double found = 1e100;
  int rc = solvesubmip(HEUR_FEASPUMP, p.node, nullptr, lb, ub, 1, 1, &found, 1e100, nullptr, nullptr, nullptr,
                       p.counter);
  p.best = std::min(p.best, found);
  return rc;
}

// Every tenth iteration: the integer columns that did not move since the
// reference was taken are fixed and, when enough are, the rest is left to
// a sub-MIP. *done 1 once the pump has a solution.
int fixstalled(Pump &p, int *done) {
  *done = 0;
  int k = 0;
  for (int j = 0; j < p.n; j++) {
    p.sublb[j] = p.glb[j];
    p.subub[j] = p.gub[j];
    if (!isintcol(p.vtype[j]) || p.ref[j] == MOVED) continue;
    p.sublb[j] = p.subub[j] = clampto(std::floor(p.ref[j] + 0.5), p.glb[j], p.gub[j]);
    k++;
  }
  workcounteradd(p.counter, 3.0 * p.n);
  const double N = p.nint;
  const int it = p.iter;
  if (k > 0.95 * N || (it % 100 == 0 && k > 0.8 * N) || (it % 500 == 0 && k > 0.5 * N)) {
    if (int rc = submip(p, p.sublb.p, p.subub.p)) return rc;
    if (p.best < 1e100) {
      *done = 1;
      return 0;
    }
  }
  std::copy(p.x.p, p.x.p + p.n, p.ref.p);
  return 0;
}

// The iterations of the pump; returns at the end test.
int iterate(Pump &p) {
  const int passes = p.env->PumpPasses;
  for (p.iter = 1;; p.iter++) {
    randdbl(&p.rand);
    const double h = roundpoint(p);
    if (h == p.prevhash && p.prevhash < 1e100) {
      flip(p);
      p.prevhash = 1e100;
    } else {
      if (p.iter - p.lastprogress < STALLITERS) {
        if (int rc = repair(p)) return rc;
      } else {
        perturb(p);
        p.lastprogress = p.iter;
      }
      p.prevhash = h;
    }
    int ok = 0;
    if (int rc = solvedistance(p, &ok)) return rc;
    if (ok) {
      if (integral(p)) return 0;
      double sb = 0, s = 0;
      for (int k = 0; k < p.nint; k++) {
        const int j = p.ints[k];
        const double f = fracof(p.x[j]);
        s += f;
        if (p.vtype[j] == 'B') sb += f;
      }
      if (s < p.leastinf) p.lastprogress = p.iter;
      if (p.stage == 1 && sb < INTTOL) p.stage = 2;
      for (int k = 0; k < p.nint; k++) {
        const int j = p.ints[k];
        if (std::fabs(p.x[j] - p.ref[j]) > INTTOL) p.ref[j] = MOVED;
      }
      workcounteradd(p.counter, 6.0 * p.nint);
      if (p.iter % 10 == 0) {
        int done = 0;
        if (int rc = fixstalled(p, &done)) return rc;
        if (done) return 0;
      }
      p.leastinf = std::min(p.leastinf, s);
      const double t = elapsed(p.counter), every = p.env->DisplayInterval;
      if (p.iter == 1 || std::floor(t / every) > std::floor(p.lastlog / every)) {
        logprintf(p.env, "Feasibility pump: pass %d, min int violation %.3f, total elapsed time %.0fs\n", p.iter,
                  p.leastinf, t);
        p.lastlog = t;
      }
    }
    if (!ok || checkmiplimits(p.mip, p.counter) != 1 || p.iter + 1 == passes) return 0;
  }
}

// The end test: an integral LP point is handed over as a fixed box.
int endtest(Pump &p) {
  if (integral(p)) {
    for (int j = 0; j < p.n; j++) p.sublb[j] = p.subub[j] = clampto(p.x[j], p.glb[j], p.gub[j]);
    if (int rc = submip(p, p.sublb.p, p.subub.p)) return rc;
  }
  if (p.best < 1e100) logprintf(p.env, "Feasibility pump: pass %d, found feasible solution\n", p.iter);
  else logprintf(p.env, "Feasibility pump: no solution found in %d passes\n", p.iter);
  return 0;
}

// Why the pump cannot run on this node; null when it can.
const char *skipreason(NodeHandle *node, Model *model) {
  if (!node->data->colstat && !node->data->packedbasis) return "Feasibility pump skipped - no warm start basis\n";
  if (model->pdata->numsos > 0) return "Feasibility pump skipped - SOS constraints in model\n";
  if (hasnlconstr(model)) return "Feasibility pump skipped - nonlinear constraints in model\n";
  if (ispureqcp(model)) return "Feasibility pump skipped - quadratic constraints in model\n";
  return nullptr;
}

}  // namespace

int feaspumpheur(NodeHandle *node, MipRelax *relax, WorkCounter *counter) {
  NodeData *d = node->data;
  MipWork *mip = d->mip;
  Env *env = mipenv(mip);
  Model *model = mip->model;
  const int n = model->pdata->numvars;
  if (env->PumpPasses <= 0 || 2.0 * n > 2e9) return 0;
  if (const char *why = skipreason(node, model)) {
    logprintf(env, "%s", why);
    return 0;
  }
  const NodeLpResult *r = d->lpresult;
  if (!r || !r->x || !relax || !relax->lpmodel) return 0;

  Pump p(env);
  p.node = node;
  p.mip = mip;
  p.relaxlp = relax->lpmodel;
  p.counter = counter;
  p.vtype = mip->vtype;
  p.glb = getgloballb(mip);
  p.gub = getglobalub(mip);
  p.n = n;
  p.nlp = std::max(n, p.relaxlp->pdata->numvars);
  p.rand.state = static_cast<uint64_t>(env->Seed) + 123;
  p.lastlog = elapsed(counter);
  if (!p.ints.alloc(static_cast<size_t>(n), 0)) return OOM;
  for (int j = 0; j < n; j++)
    if (isintcol(p.vtype[j])) p.ints[p.nint++] = j;
  if (int rc = buildpumplp(p)) return rc;
  const size_t sn = static_cast<size_t>(n), st = static_cast<size_t>(p.ntot);
  if (!p.x.alloc(st, 0.0) || !p.round.alloc(sn, 0.0) || !p.ref.alloc(sn, 0.0) || !p.obj.alloc(st, 0.0) || !p.key.alloc(sn, 0.0) || !p.order.alloc(sn, 0) || !p.sublb.alloc(sn, 0.0) ||
      !p.subub.alloc(sn, 0.0))
    return OOM;
  std::copy(r->x, r->x + n, p.x.p);
  if (env->PumpPasses != 1)
    if (int rc = iterate(p)) return rc;
  return endtest(p);
}

}  // namespace tvk
