// Incumbent, cutoff, bound and gap queries of the MIP record: the rules
// that tie the record chain, the solution pool, pool search, scenarios and
// the objective granularity together.
#include <algorithm>
#include <cmath>

#include "env/env.h"
#include "env/errors.h"
#include "runtime/malloc.h"
#include "lp/solrec.h"
#include "mip/mipwork.h"
#include "mip/workerctx.h"
#include "mipsets/mipsets.h"
#include "node/domain.h"
#include "model/model.h"
#include "io/io.h"
#include "mip/mipbuf.h"
#include "mip/relax.h"
#include "model/pdata.h"
#include "node/node.h"
#include "solve/scenariosearch.h"

namespace tvk {

namespace {

// The pool of a record as the queries read it; an empty view without one.
PoolView poolof(const MipWork *mip) {
  PoolView v{};
  v.incumbent = -1;
  v.incumbentsrc = -1;
  v.bestobj = v.cutoff = v.firstnode = 1e100;
  if (mip && mip->solpool && viewsolpool(mipenv(mip), mip->solpool, &v)) {
    v = PoolView{};
    v.incumbent = -1;
    v.incumbentsrc = -1;
    v.bestobj = v.cutoff = v.firstnode = 1e100;
  }
  return v;
}

// Without a node set, or when it cannot be viewed, the open bound is -1e100, so callers see a
// search that has proven nothing yet.
NodeSetView nodesetof(const MipWork *t) {
  NodeSetView v{};
  v.openbound = -1e100;
  if (t->nodeset && viewnodeset(mipenv(t), t->nodeset, &v)) {
    v = NodeSetView{};
    v.openbound = -1e100;
  }
  return v;
}

// Lifts r to the next value k + i*g with i an integer, and never lowers it. With g = 1 and k =
// 0.5, r = 10.3 becomes 10.5. The tolerance keeps r = 10.5000001 from jumping to 11.5: the ceiling
// still gives 10.5, and the larger r is returned.
double roundstep(double r, double g, double k, Env *env) {
  double d = r - k;
  double tol = std::max({env->OptimalityTol, g * env->IntFeasTol, (std::fabs(d) + 1) * 1e-6});
  return std::max(r, g * std::ceil((d - tol) / g) + k);
}

}  // namespace

// The flag lives on the top record; the acquire load makes what a thread wrote before a matching
// release store visible here.
int isparallelsearch(const MipWork *mip) { return mip->top->parallel.load(std::memory_order_acquire); }

// The bound set's domain store holds the global bounds; before set-up has
// built it, the model's own bounds are the global ones.
const double *getgloballb(MipWork *mip) {
  DomainView v{};
  if (mip->bounds && !viewdomain(mipenv(mip), mip->bounds, &v)) return v.lb;
  return mip->model->pdata->lb;
}

const double *getglobalub(MipWork *mip) {
  DomainView v{};
  if (mip->bounds && !viewdomain(mipenv(mip), mip->bounds, &v)) return v.ub;
  return mip->model->pdata->ub;
}

// Looks in the pool of the record passed in, whereas getincumbentobj and getcutoff go to the top
// record, so the answers can differ for a record further down the chain.
int hasincumbent(MipWork *mip) { return poolof(mip).incumbent >= 0 ? 1 : 0; }

int hasincumbentorguide(MipWork *mip) { return hasincumbent(mip) || mip->guide ? 1 : 0; }

const double *getincumbentx(MipWork *mip) {
  PoolView v = poolof(mip);
  return v.incumbent >= 0 ? v.incumbentx : nullptr;
}

int getincumbentsrc(MipWork *mip) {
  PoolView v = poolof(mip);
  return v.incumbent >= 0 ? v.incumbentsrc : -1;
}

double getincumbentnode(MipWork *mip) {
  PoolView v = poolof(mip);
  return v.count > 0 && v.entrynode ? v.entrynode[0] : -1.0;
}

// An empty pool gives 1e100 here but -1 in getincumbentnode.
double getbestsolnode(MipWork *mip) {
  if (!mip) return 1e100;
  PoolView v = poolof(mip);
  return v.count > 0 && v.entrynode ? v.entrynode[0] : 1e100;
}

int getsolcount(MipWork *mip) { return mip ? poolof(mip).count : 0; }

int getsolfoundcount(MipWork *mip) { return mip ? poolof(mip).found : 0; }

double getfirstsolnode(MipWork *mip) { return mip ? poolof(mip).firstnode : 1e100; }

double getcutoff(MipWork *mip) {
  MipWork *t = mip->top;
  return t->solpool ? poolof(t).cutoff : 1e100;
}

double getincumbentobj(MipWork *mip) {
  PoolView v = poolof(mip->top);
  return v.count > 0 && v.entryobj ? v.entryobj[0] : 1e100;
}

// When pooling, nothing may be pruned until PoolSolutions entries are stored, and then the last of
// these sets the limit. Scenarios raise the result to their worst objective; withscen leaves out
// those whose bound has reached their objective. With r = 10, scenario objectives 12 and 15 and
// bounds 12 and 14, the result is 15; if the second bound is 15 too, it is 10.
double getpruneobj(MipWork *mip, int withscen) {
  MipWork *t = mip->top;
  Env *env = mipenv(mip);
  if (!t->solpool || env->TORV_PAR_NOSOLCUTOFF) return 1e100;
  PoolView v = poolof(t);
  double r;
  if (mip->pooling <= 0) {
    r = v.bestobj;
  } else {
    if (v.count < env->PoolSolutions || !v.entryobj) return 1e100;
    r = v.entryobj[env->PoolSolutions - 1];
  }
  if (r >= 1e100 || v.scencount <= 0) return r;
  NodeSetView nv = nodesetof(t);
  for (int s = 0; s < v.scencount; s++) {
    double o = v.scenobj[s];
    if (withscen && nv.scenbounds) {
      if (o > nv.scenbounds[s] + 1e-10) r = std::max(r, o);
    } else {
      r = std::max(r, o);
    }
  }
  return r;
}

double getmodelpruneobj(Model *model) {
  Env *env = model->env;
  if (env->TORV_PAR_NOSOLCUTOFF) return 1e100;
  // A record left on the model by its search answers first; the solve
  // entry keeps none on the model yet, so the stored results decide.
  const MipResult *res = model->mipresult;
  const ProblemData *pd = model->pdata;
  int K = scenindicators(pd);
  // Results stored for a different number of scenarios say nothing about this model, so there is
  // no limit. The stored values are in the model's own sense and are multiplied by -1 for
  // maximization.
  if (!res || res->saved.numscen != K) return 1e100;
  double sense = pd->modelsense == -1 ? -1.0 : 1.0;
  double r;
  if (env->PoolSearchMode < 1) {
    r = sense * res->objval;
  } else {
    if (res->saved.count < env->PoolSolutions) return 1e100;
    r = sense * res->saved.objvals[env->PoolSolutions - 1];
  }
  if (K > 0 && r < 1e100)
    for (int s = 0; s < res->saved.numscen; s++) r = std::max(r, sense * res->saved.scenobjvals[s]);
  return r;
}

double getpoolcutoff(MipWork *mip) {
  Env *env = mipenv(mip);
  MipWork *t = mip->top;
  PoolView v = poolof(t);
  if (env->TORV_PAR_NOSOLCUTOFF != 0 || v.count <= 0) return 1e100;
  double r = 1e100;
  // Without pooling the first entry sets the cutoff. With pooling the last stored entry does, and
  // only once the pool is full; the pool gap can lower either result.
  if (mip->pooling <= 0) {
    r = cutofffromvalue(mip, v.entryobj ? v.entryobj[0] : 1e100);
  } else if (v.count >= env->PoolSolutions && v.entryobj) {
    r = cutofffromvalue(mip, v.entryobj[v.count - 1]);
  }
  if (env->PoolGap < 1e100 || env->PoolGapAbs < 1e100) r = std::min(r, poolgaplimit(mip));
  return r;
}

int updatecutoff(MipWork *mip, WorkCounter *counter) {
  MipWork *t = mip->top, *C = mip->current ? mip->current : mip;
  Env *env = mipenv(C);
  double a = getpoolcutoff(C);
  PoolView cv = poolof(C);
  // The cutoff must not remove solutions that a scenario still needs, so it rises to the largest
  // cutoff among the scenarios in play. A scenario whose indicator column has a global upper bound
  // of at most 0.5 is out. One without a cutoff yields 1e100 and ends the loop.
  if (a < 1e100 && cv.scencount > 0) {
    const ProblemData *pd = C->model->pdata;
    const double *ub = getglobalub(C);
    int first = 0;
    scenindicators(pd, &first);
    for (int i = 0; i < cv.scencount && a < 1e100; i++) {
      if (ub[first + i] <= 0.5) continue;
      double tc = 0.0, own = 0.0;
      getscenariocutoff(C, i, &tc, &own);
      a = std::max(a, tc);
    }
  }
  // The cutoff only moves down; a value that is no improvement leaves the pool, the nodes and the
  // bounds untouched.
  if (!(a < getcutoff(t))) return 0;
  // The new cutoff is stored before nodes are pruned and bounds tightened. A failure further on
  // does not take it back.
  if (int rc = setpoolcutoff(env, t->solpool, a)) return rc;
  if (int rc = prunenodeset(t, a)) return rc;
  int rc = applycutoffbds(C, counter);
  if (!rc) {
    if ((rc = fixbyimplbds(C, counter))) return rc;
    // The objective as a row against the new cutoff tightens the global
    // domain; an empty domain is left for the node tests to find.
    if (C->bounds && C->bounds->global) {
      DomainStore *g = C->bounds->global;
      g->cutoff = std::min(g->cutoff, a);
      (void)domaincutoffprop(g, counter);
    }
  }
  return rc;
}

int lowerbestobj(MipWork *mip, double x) {
  MipWork *t = mip->top;
  PoolView v = poolof(t);
  if (t->solpool && x < v.bestobj) setpoolbestobj(mipenv(t), t->solpool, x);
  return 0;
}

double roundupbound(Env *env, double b, double gran, double constant) {
  if (!(gran > 0) || std::fabs(b) >= 1e100) return b;
  return roundstep(b, gran, constant, env);
}

// Level 0 caps b at the pruning objective, level 1 also applies the root bounds, and level 2 also
// rounds up to the objective grid of this record and, where it differs, of the current one. With b
// = 10.2, root bounds below that, a grid of whole numbers and a pruning objective of 10.6,
// rounding gives 11 and the cap returns 10.6.
double getboundat(MipWork *mip, int level, double b) {
  MipWork *t = mip->top, *C = mip->current ? mip->current : mip;
  double P = getpruneobj(mip, 0);
  double r = std::min(b, P);
  if (level <= 0) return r;
  if (std::fabs(r) < 1e100) r = std::min(P, std::max({r, t->rootbound, C->rootbound}));
  if (t->decompprogress || level <= 1 || std::fabs(r) >= 1e100) return r;
  double g = mip->objgran, k = mip->model->pdata->objcon;
  if (g > 0) r = roundstep(r, g, k, mipenv(mip));
  double g2 = C->objgran, k2 = C->model->pdata->objcon;
  if (g2 > 0 && (g2 != g || k2 != k)) r = roundstep(r, g2, k2, mipenv(C));
  return std::min(P, r);
}

double getbestbound(MipWork *mip, int level) { return getboundat(mip, level, nodesetof(mip->top).openbound); }

double getscenariobound(MipWork *mip, int scenario, int level) {
  MipWork *t = mip->top;
  NodeSetView nv = nodesetof(t);
  double b = nv.openbound;
  // The caller's scenario index belongs to this record; the map translates it into the top
  // record's numbering, which the node set uses.
  int s = mip->scenariomap ? mip->scenariomap[scenario] : scenario;
  if (nv.scenbounds) b = std::max(b, nv.scenbounds[s]);
  return getboundat(mip, level, b);
}

double cutofftolerance(Env *env, double x, double gran) {
  return std::max({env->OptimalityTol, gran * env->IntFeasTol, (std::fabs(x) + 1) * 1e-6});
}

double gettargetobj(MipWork *mip) {
  Env *env = mipenv(mip);
  if (env->TORV_PAR_TARGETMIPGAP >= 1e100) return 1e100;
  double d = getbestbound(mip, 2);
  if (d <= -1e100) return 1e100;
  // Adding 1 to |d| keeps the margin positive at a bound of 0. A bound of 99 and a gap of 0.01
  // give 100.
  return d + env->TORV_PAR_TARGETMIPGAP * (std::fabs(d) + 1);
}

double getscenarioobj(MipWork *mip, int scenario) {
  PoolView v = poolof(mip->top);
  int s = mip->scenariomap ? mip->scenariomap[scenario] : scenario;
  return s >= 0 && s < v.scencount && v.scenobj ? v.scenobj[s] : 1e100;
}

// The top pool is read at the mapped index and this record's pool at the unmapped one, and the
// tighter value wins. own may be null; otherwise it gets this record's value alone.
void getscenariocutoff(MipWork *mip, int scenario, double *cutoff, double *own) {
  PoolView tv = poolof(mip->top), mv = poolof(mip);
  int s = mip->scenariomap ? mip->scenariomap[scenario] : scenario;
  double t = s >= 0 && s < tv.scencount && tv.scencutoff ? tv.scencutoff[s] : 1e100;
  double o = scenario < mv.scencount && mv.scencutoff ? mv.scencutoff[scenario] : 1e100;
  *cutoff = std::min(t, o);
  if (own) *own = o;
}

void raisescenariobound(MipWork *mip, int scenario, double x) {
  MipWork *t = mip->top;
  int s = mip->scenariomap ? mip->scenariomap[scenario] : scenario;
  if (t->nodeset) raisenodesetboundto(mipenv(t), t->nodeset, s, x);
}

void raisenodesetbound(MipWork *mip, double x) {
  MipWork *t = mip->top;
  if (t->nodeset) raisenodesetboundto(mipenv(t), t->nodeset, -1, x);
}

double getunexplorednodes(MipWork *mip) {
  MipWork *t = mip->top;
  NodeSetView nv = nodesetof(t);
  double n = nv.heapcount + nv.secondcount;
  for (int k = 0; k < t->workercount && t->workers; k++)
    if (WorkerContext *w = t->workers[k]) n += static_cast<double>(w->divecount) + w->heapcount;
  return n;
}

double getopennodecount(MipWork *mip) {
  MipWork *t = mip->top;
  double n = getunexplorednodes(mip);
  for (int k = 0; k < t->workercount && t->workers; k++)
    if (WorkerContext *w = t->workers[k]) n += w->newcount;
  double A = t->nodeallowance, N = mipnodes(t), N0 = t->incnodemark;
  // The allowance shrinks by one for every three nodes processed since incnodemark: with A = 100
  // and 30 nodes since then, 90 are added to the count. It is used up at 300 nodes, where the
  // condition 3 * A > N - N0 fails.
  if (A > 0 && N > t->nodemark && N >= N0 && 3 * A > N - N0) {
    double a = A - std::floor(std::floor(N - N0) / 3);
    return std::floor(n + a);
  }
  return n;
}

void countopenoutsidegap(MipWork *mip, int *count) {
  MipWork *t = mip->top;
  Env *env = mipenv(t);
  NodeSetView nv = nodesetof(t);
  double P = getpruneobj(t, 1);
  int c = 0;
  for (int k = 0; k < nv.filecount; k++) {
    double f = nv.filebounds[k];
    // A node file counts as closed when either gap test passes; a gap parameter of 0 turns its
    // test off. With P = 100 and MIPGap = 0.01, a file bound of 99.5 is closed, while 98 is
    // counted unless MIPGapAbs closes it. The floor of 1e-6 avoids division by zero.
    bool closed = (env->MIPGap > 0 && P < 1e100 && env->MIPGap > (P - f) / std::max(std::fabs(P), 1e-6)) ||
                  (env->MIPGapAbs > 0 && env->MIPGapAbs > P - f);
    if (!closed) c++;
  }
  *count = c;
}

double getnodecount(const MipWork *mip) { return mip ? mipnodes(mip->top) : 0.0; }

double getitercount(const MipWork *mip) {
  const MipWork *t = mip->top;
  double s = t->simplexiters;
  for (int k = 0; k < t->childcount; k++) s += t->children[k]->simplexiters;
  return s;
}

double getiter2count(const MipWork *mip) {
  const MipWork *t = mip->top;
  double s = t->iters2;
  for (int k = 0; k < t->childcount; k++) s += t->children[k]->iters2;
  return s;
}

double getiter3count(const MipWork *mip) {
  const MipWork *t = mip->top;
  double s = t->iters3;
  for (int k = 0; k < t->childcount; k++) s += t->children[k]->iters3;
  return s;
}

double getstatsum(const MipWork *mip, int k) {
  if (k < 0 || k >= NUM_MIP_STATS) return 0.0;
  return chainsum(mip, [k](const MipWork *r) { return r->stats[k]; });
}

void sampleopennodes(MipWork *mip) {
  NodeSetView nv = nodesetof(mip->top);
  // A new sample is drawn only when the heap holds more nodes than the last sample had. Stopping
  // early leaves samplecount as it was, though some entries may already be overwritten.
  if (nv.heapcount <= mip->samplecount) return;
  Env *env = mipenv(mip);
  for (int k = 0; k < NUM_MIP_SAMPLES; k++) {
    NodeHandle *node = pickrandomnode(mip);
    NodeFacts f{};
    if (!node || getnodefacts(env, node, &f)) return;
    mip->samplevalues[k] = f.depth + (f.mip ? f.mip->depthoffset : 0);
    mip->samplebounds[k] = f.bound;
  }
  mip->samplecount = NUM_MIP_SAMPLES;
}

int hasstructuredrows(const MipWork *mip) {
  for (int k : {0, 2, 3, 6, 8, 9, 11, 12, 13, 14})
    if (mip->rowclasscounts[k] > 0) return 1;
  return 0;
}

namespace {

// a - b rounded toward minus infinity: an inexact difference is moved one
// relative ulp downward.
double subdown(double a, double b) {
  // err is the exact rounding error of t, found by the two-sum method, so an exact difference is
  // returned unchanged. The scaling moves t downward for either sign. This relies on strict IEEE
  // evaluation; a compiler allowed to reorder the terms could reduce err to 0.
  double t = a - b;
  double bb = t - a, err = (a - (t - bb)) + (-b - bb);
  if (err == 0.0) return t;
  const double u = std::ldexp(1.0, -52);
  return t < 0 ? t * (1 + u) : t * (1 - u);
}

void droprootredcosts(MipWork *mip) {
  Env *env = mipenv(mip);
  envfreep(env, &mip->rcvalues);
  envfreep(env, &mip->rccols);
  mip->rccount = 0;
  mip->rcstamp = -1;
  mip->rcobj = -1e100;
  // The domain stores must not keep links to the arrays just freed.
  setdomainrclinks(mip, nullptr, nullptr, 0, -1e100);
}

}  // namespace

int saverootredcosts(MipWork *mip, MipRelax *relax, WorkCounter *counter) {
  Env *env = mipenv(mip);
  if (env->DualReductions == 0 || env->TORV_PAR_RCFIX == 0) return 0;
  RelaxView rv{};
  if (int rc = viewrelaxsolution(env, relax, &rv)) return rc;
  if (rv.rows == 0) return 0;
  int n = rv.cols, m = rv.rows;
  double v = rv.objval;
  // v becomes the constant term of the reduced-cost row: the relaxation value less the sum of d_j
  // * x_j. The subtractions never round it upward, which would overstate the bound.
  for (int j = 0; j < n; j++) v = subdown(v, rv.redcost[j] * rv.x[j]);
  double *vals = envalloc<double>(env, static_cast<size_t>(n + m) + 1);
  if (!vals) return TVK_ERROR_OUT_OF_MEMORY;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  for (int j = 0; j < n; j++) {
    double d = rv.redcost[j];
    // A reduced cost is kept only where the column sits at the matching global bound. With d = 2
    // and global bounds [0,5], x = 0 keeps 2 while x = 3 stores 0.
    if ((d > 0 && rv.x[j] > glb[j] + 1e-6) || (d < 0 && rv.x[j] < gub[j] - 1e-6)) d = 0.0;
    vals[j] = d;
  }
  for (int i = 0; i < m; i++) {
    double y = rv.dual[i];
    bool marked = rv.adaptmark && rv.adaptmark[i];
    // A dual of the wrong sign makes the row unusable, so the previous row is discarded as well
    // and the call still succeeds. Smaller deviations on unmarked rows are tolerated.
    if ((y < -1e-6 && rv.sense[i] != '=') || (marked && y < -1e-10)) {
      envfree(env, vals);
      droprootredcosts(mip);
      return 0;
    }
    if ((y > 0 && rv.slack[i] > 1e-6) || marked) y = 0.0;
    vals[n + i] = y;
  }
  MipBuf<int32_t> cols(env);
  if (!cols.alloc(static_cast<size_t>(n), 0)) {
    envfree(env, vals);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  int k = 0;
  for (int j = 0; j < n; j++)
    if (mip->vtype[j] == 'B' && std::fabs(vals[j]) > 1e-4) cols[k++] = j;
  // Largest magnitude first; the stable sort leaves ties in column order, so the result is
  // reproducible.
  std::stable_sort(cols.p, cols.p + k, [&](int a, int b) { return std::fabs(vals[a]) > std::fabs(vals[b]); });
  // The old row is released only after both allocations have succeeded, so running out of memory
  // leaves it in place.
  envfreep(env, &mip->rcvalues);
  envfreep(env, &mip->rccols);
  mip->rcvalues = vals;
  mip->rccols = cols.p;
  // Ownership has passed to the record, so the buffer must let go of the pointer.
  cols.p = nullptr;
  mip->rccount = k;
  // The stamp the domain stores compare with the relaxation list's change
  // counter: the row belongs to the relaxation rows of this solve.
  mip->rcstamp = mip->cutpool ? mip->cutpool->relaxlist.changes : 0;
  mip->rcobj = v;
  if (int rc = setdomainrclinks(mip, mip->rcvalues, mip->rccols, k, v)) return rc;
  return domainsync(mip, counter);
}

int writeglobalmodel(MipWork *mip, const char *path, int relaxed) {
  Env *env = mipenv(mip);
  ProblemData *pd = mip->model->pdata;
  size_t n = static_cast<size_t>(pd->numvars), m = static_cast<size_t>(pd->numconstrs);
  // The model's own bounds, senses and types come back after the write.
  MipBuf<double> lb(env), ub(env);
  MipBuf<char> sense(env), types(env);
  // All copies are allocated before the model is touched, so a failure here leaves it unchanged.
  if (!lb.alloc(n, 0.0) || !ub.alloc(n, 0.0) || !sense.alloc(m, '<') || !types.alloc(n, 'C')) return TVK_ERROR_OUT_OF_MEMORY;
  const double *glb = getgloballb(mip), *gub = getglobalub(mip);
  DomainView dv{};
  // Beyond the n column bounds, the domain's upper bounds continue with one slack bound per row,
  // read below at n + i.
  bool rows = mip->bounds && !viewdomain(env, mip->bounds, &dv) && dv.ub;
  for (size_t j = 0; j < n; j++) {
    lb[j] = pd->lb[j];
    ub[j] = pd->ub[j];
    if (pd->vtype) types[j] = pd->vtype[j];
  }
  for (size_t i = 0; i < m; i++) sense[i] = pd->sense[i];
  // The model's own arrays are overwritten for the duration of the write, so nothing else may read
  // them until they are restored.
  for (size_t j = 0; j < n; j++) {
    pd->lb[j] = glb[j];
    pd->ub[j] = gub[j];
    if (relaxed && pd->vtype) pd->vtype[j] = 'C';
  }
  // A row whose slack cannot move is written as the equality it is.
  if (rows)
    for (size_t i = 0; i < m; i++)
      if (pd->sense[i] != '=' && dv.ub[n + i] < 1e-10) pd->sense[i] = '=';
  int32_t numint = pd->numint, numbin = pd->numbin;
  if (relaxed) pd->numint = pd->numbin = 0;
  // A failed write must not return at once: the bounds, types, senses and counts below have to be
  // put back first.
  int rc = writefile(mip->model, path);
  for (size_t j = 0; j < n; j++) {
    pd->lb[j] = lb[j];
    pd->ub[j] = ub[j];
    if (pd->vtype) pd->vtype[j] = types[j];
  }
  for (size_t i = 0; i < m; i++) pd->sense[i] = sense[i];
  pd->numint = numint;
  pd->numbin = numbin;
  return rc;
}

}  // namespace tvk
