#include "heuristics/partrelaxfix.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "heuristics/fixprop.h"
#include "heuristics/heurstats.h"
#include "heuristics/submip.h"
#include "heuristics/submipsolve.h"
#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/node.h"
#include "runtime/malloc.h"
#include "runtime/signal.h"
#include "runtime/vtime.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr double FIXGAP = 1e-10;  // a column with a box this narrow is fixed

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

// Types whose values are integral; a semi-continuous column is not.
bool integral(char t) { return t == 'B' || t == 'I' || t == 'N'; }

// One call's state; the sub-model and the arrays go on every way out.
struct RelaxFix {
  MipWork *mip;
  Env *env;
  WorkCounter *counter;
  int n;
  const int32_t *part;
  const char *own;
  MipBuf<int32_t> parts, colmap;
  MipBuf<double> l, u, x;
  MipBuf<char> type;
  Model *sub = nullptr;
  int K = 0;

  RelaxFix(MipWork *m, WorkCounter *c)
      : mip(m), env(mipenv(m)), counter(c), n(m->model->pdata->numvars), part(m->partition), own(m->vtype),
        parts(env), colmap(env), l(env), u(env), x(env), type(env) {}
  ~RelaxFix() {
    if (sub) freemodelinternal(&sub);
  }

  int processed();
  int build(NodeHandle *node, WorkerContext *worker);
  void loadsub();
  void logstep(int p);
  int solvestep(int p, bool *failed);
  void logfailure(int p, int status, double nodelimit);
  int complete(NodeHandle *node, WorkerContext *worker, int last, double *found);
};

// The distinct positive partitions that hold an integer column, ascending.
// Partition numbers may be large and sparse: they are sorted, not counted.
int RelaxFix::processed() {
  if (!parts.alloc(static_cast<size_t>(n), 0)) return OOM;
  int c = 0;
  for (int j = 0; j < n; j++)
    if (part[j] > 0 && integral(own[j])) parts[static_cast<size_t>(c++)] = part[j];
  std::sort(parts.p, parts.p + c);
  K = static_cast<int>(std::unique(parts.p, parts.p + c) - parts.p);
  workcounteradd(counter, 2.0 * n + c * std::log2(c + 1.0));
  return 0;
}

// The working box and types, the sub-model over them with the pool's cuts,
// and its environment.
int RelaxFix::build(NodeHandle *node, WorkerContext *worker) {
  const size_t sn = static_cast<size_t>(n);
  if (!l.alloc(sn, 0.0) || !u.alloc(sn, 0.0) || !type.alloc(sn, 'C') || !colmap.alloc(sn, -1)) return OOM;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  for (int j = 0; j < n; j++) {
    l[j] = glb[j];
    u[j] = gub[j];
    type[j] = part[j] > 0 ? 'C' : own[j];
  }
  workcounteradd(counter, 3.0 * n);
  if (int rc = buildsubmip(env, mip->model, type.p, nullptr, mip->cutpool, nullptr, &sub, colmap.p, l.p, u.p,
                           counter))
    return rc;
  if (!sub) return 0;
  if (!x.alloc(static_cast<size_t>(sub->pdata->numvars), 0.0)) return OOM;
  Env *senv = sub->env;
  setsubmipparams(senv, env, 0, counter, env->SubMIPNodes, 1e100, getcutoff(mip));
  setsubmipthreads(senv, mip);
  // An interruption of the search reaches the sub-MIP at once.
  inheritterminate(senv, env);
  // The host's callback is reached only from the search's own thread.
  if (node->data->worker0 || onmainthread(mip, worker))
    if (int rc = forwardcallback(mip->model, sub)) return rc;
  return 0;
}

// Writes the working types and box of the mapped columns into the
// sub-model's data; the counts of integer and binary columns follow.
void RelaxFix::loadsub() {
  ProblemData *sp = sub->pdata;
  for (int j = 0; j < n; j++) {
    const int s = colmap[j];
    if (s < 0) continue;
    sp->lb[s] = l[j];
    sp->ub[s] = u[j];
    sp->vtype[s] = type[j];
  }
  sp->numint = sp->numbin = 0;
  for (int s = 0; s < sp->numvars; s++) {
    sp->numint += sp->vtype[s] != 'C';
    sp->numbin += sp->vtype[s] == 'B';
  }
  workcounteradd(counter, 4.0 * n + sp->numvars);
}

void RelaxFix::logstep(int p) {
  int intvars = 0, fixedvars = 0, relaxedvars = 0;
  for (int j = 0; j < n; j++) {
    const bool open = u[j] - l[j] > FIXGAP;
    intvars += open && type[j] != 'C';
    fixedvars += !open;
    relaxedvars += type[j] != own[j];
  }
  workcounteradd(counter, 2.0 * n);
  logprintf(env, "Relax-and-fix partition %d: intvars %d, fixedvars %d, relaxedvars %d\n", p, intvars, fixedvars,
            relaxedvars);
}

// The line that says why the step for partition p found no point, chosen
// by the status its solve ended with.
void RelaxFix::logfailure(int p, int status, double nodelimit) {
  if (status == TVK_NODE_LIMIT)
    logprintf(env, "Relax-and-fix partition %d: no extended solution found in %.0f nodes\n", p, nodelimit);
  else if (status == TVK_CUTOFF)
    logprintf(env, "Relax-and-fix partition %d: extended solution objective would exceed cutoff\n", p);
  else if (status == TVK_INFEASIBLE || status == TVK_INF_OR_UNBD)
    logprintf(env, "Relax-and-fix partition %d: extended solution infeasible\n", p);
  else
    logprintf(env, "Relax-and-fix partition %d: unable to extend solution\n", p);
}

// Solves the sub-model for partition p and fixes p's columns at the values
// found; *failed when no solution came back.
int RelaxFix::solvestep(int p, bool *failed) {
  if (int rc = solvemodel(sub, counter)) return rc;
  int status = 0, solcount = 0;
  if (int rc = TVKgetintattr(handle(sub), "Status", &status)) return rc;
  if (int rc = TVKgetintattr(handle(sub), "SolCount", &solcount)) return rc;
  if (solcount <= 0) {
    logfailure(p, status, sub->env->NodeLimit);
    *failed = true;
    return 0;
  }
  double bound = -1e100, obj = 1e100;
  const int ns = sub->pdata->numvars;
  if (int rc = TVKgetdblattr(handle(sub), "ObjBound", &bound)) return rc;
  if (int rc = TVKgetdblattr(handle(sub), "ObjVal", &obj)) return rc;
  if (ns > 0)
    if (int rc = TVKgetdblattrarray(handle(sub), "X", 0, ns, x.p)) return rc;
  for (int j = 0; j < n; j++) {
    if (part[j] != p || colmap[j] < 0) continue;
    double v = x[static_cast<size_t>(colmap[j])];
    if (integral(own[j])) v = std::floor(v + 0.5);
    // The sub-MIP's tolerance may leave a value just outside the box.
    v = std::min(std::max(v, l[j]), u[j]);
    l[j] = u[j] = v;
  }
  workcounteradd(counter, 2.0 * n + ns);
  logprintf(env, "Relax-and-fix partition %d: obj %g, bound %g\n", p, obj, bound);
  return 0;
}

// Fixes every partition solved so far at its values by fix-and-propagate,
// which completes the point (partition last included) and submits it.
int RelaxFix::complete(NodeHandle *node, WorkerContext *worker, int last, double *found) {
  MipBuf<int32_t> cols(env);
  MipBuf<double> targets(env);
  if (!cols.alloc(static_cast<size_t>(n), 0) || !targets.alloc(static_cast<size_t>(n), 0.0)) return OOM;
  int len = 0;
  for (int j = 0; j < n; j++) {
    const int p = part[j];
    if (p <= 0 || p == last || !std::binary_search(parts.p, parts.p + K, p)) continue;
    cols[static_cast<size_t>(len)] = j;
    targets[static_cast<size_t>(len++)] = l[j];
  }
  workcounteradd(counter, 2.0 * n + len * std::log2(K + 1.0));
  const double nodelimit = sub->env->NodeLimit;
  // The sub-model is done with; the completion builds its own.
  freemodelinternal(&sub);
  int status = 0;
  double nodes = -1;
  if (int rc = fixandpropagate(HEUR_PARTRELAXFIX, node, worker, len, cols.p, nullptr, targets.p, len, 0.0, 1e100, -1,
                               0, found, &status, &nodes, 1, counter))
    return rc;
  if (*found < 1e100)
    logprintf(env, "Relax-and-fix partition %d: found solution at objective %g\n", last, *found);
  else
    logfailure(last, status, nodelimit);
  return 0;
}

}  // namespace

int partrelaxfixheur(NodeHandle *node, WorkerContext *worker, int direction, double *objout, WorkCounter *counter) {
  if (objout) *objout = 1e100;
  MipWork *mip = node->data->mip;
  if (!mip->partition || !mip->vtype || mip->model->pdata->numvars < 1) return 0;
  RelaxFix r(mip, counter);
  if (int rc = r.processed()) return rc;
  if (r.K < 2) return 0;
  if (int rc = r.build(node, worker)) return rc;
  // A box the global bounds already leave empty has no point to build.
  if (!r.sub) return 0;
  logprintf(r.env, "Relax-and-fix started: explore %d nodes per partition (%d partitions)...\n", r.env->SubMIPNodes,
            r.K);

  const int K = r.K;
  for (int s = 1; s <= K; s++) {
    const int p = r.parts[static_cast<size_t>(direction == 1 ? s - 1 : K - s)];
    for (int j = 0; j < r.n; j++)
      if (r.part[j] == p) r.type[j] = r.own[j];
    if (int rc = resetmodel(r.sub, 1)) return rc;
    r.loadsub();
    r.logstep(p);
    if (s == K) {
      double found = 1e100;
      if (int rc = r.complete(node, worker, p, &found)) return rc;
      if (objout) *objout = found;
      return 0;
    }
    bool failed = false;
    if (int rc = r.solvestep(p, &failed)) return rc;
    if (failed) return 0;
  }
  return 0;
}

}  // namespace tvk
