// The distributed phase of distributed MIP: every job gets a copy of the
// model the chosen instance searches, its root cuts, pseudo-costs,
// counters and a share of its open nodes, and then the jobs search in
// rounds. Each round runs every job up to a budget; between rounds the
// master rebalances the open nodes, passes improved cutoffs on, adapts the
// budget and logs the progress. Values are kept in the internal sense.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/param.h"
#include "env/quality.h"
#include "lp/solrec.h"
#include "mip/miplog.h"
#include "mip/mipwork.h"
#include "mip/restart.h"
#include "mipsets/mipsets.h"
#include "mipsets/nodeset.h"
#include "model/callback.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/pcost.h"
#include "presolve/crush.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "remote/async.h"
#include "runtime/lock.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/vtime.h"
#include "solve/distmip.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;

TVKmodel *h(Model *m) { return reinterpret_cast<TVKmodel *>(m); }
// Factor between a model's own objective sense and the internal one, in which smaller is better.
// It is its own inverse, so the same factor converts both ways: a maximisation value of 50 is held
// as -50, and -1 x -50 gives 50 back.
double sense(const Model *m) { return m->pdata && m->pdata->modelsense == -1 ? -1.0 : 1.0; }
// The endings a job can have when its round budget ran out with nodes left. roundplan counts a job
// with another status as starved, and runround takes a status that is neither this nor treedone as
// a reason to end the run.
bool limitstatus(int s) { return s == TVK_NODE_LIMIT || s == TVK_TIME_LIMIT || s == TVK_WORK_LIMIT; }
// A job's search that ended because no open node of its share is left:
// proved (optimal, infeasible, cutoff) or ended with a node dropped
// unsolved (the numeric and suboptimal endings of a search).
bool treedone(int s) {
  return s == TVK_OPTIMAL || s == TVK_INFEASIBLE || s == TVK_CUTOFF || s == TVK_NUMERIC || s == TVK_SUBOPTIMAL;
}
// A run ended for a reason other than a finished tree keeps that reason.
bool stopstatus(int s) {
  return s == TVK_NODE_LIMIT || s == TVK_TIME_LIMIT || s == TVK_WORK_LIMIT || s == TVK_INTERRUPTED ||
         s == TVK_ITERATION_LIMIT || s == TVK_SOLUTION_LIMIT || s == TVK_USER_OBJ_LIMIT || s == TVK_MEM_LIMIT;
}

int workercb(TVKmodel *worker, void *cbdata, int where, void *record) {
  return workercallback(reinterpret_cast<Model *>(worker), cbdata, where, record);
}

// The title must bring its own newline, since the second row of stars follows it directly. The
// flush makes the heading visible in the log while the job is still running.
void starline(FILE *f, const char *title) {
  std::fprintf(f, "\n");
  for (int k = 0; k < 23; k++) std::fputc('*', f);
  std::fprintf(f, "\n%s", title);
  for (int k = 0; k < 23; k++) std::fputc('*', f);
  std::fprintf(f, "\n\n");
  std::fflush(f);
}

// State of one distributed phase. The first five members are filled by position in
// distributedphase, so their order matters. jobs is the caller's own worker array: givejobs
// replaces the models in it, and the caller sees the replacements. The arrays allocated here
// belong to the phase and go in release, while the job models are left to the caller.
struct Phase {
  DistPhaseArgs *a;
  Model *model;
  Env *env;
  int n;
  Model **jobs;
  // The chosen instance's search.
  Model *searched = nullptr;
  int varbranch = -1;
  double stnodes = 0, strestart = 0, stiters = 0;
  double work[23] = {};
  int pcn = 0, pcrel = 0;
  double pctotal = 0;
  int32_t *pccounts = nullptr;
  double *pcsums = nullptr;
  int ncuts = 0;
  int32_t *cbeg = nullptr, *cind = nullptr, *ctype = nullptr, *corig = nullptr;
  double *cval = nullptr, *crhs = nullptr;
  char *csen = nullptr;
  int cutcounts[NUM_CUT_METERS] = {};
  int nrecs = 0;
  PresolveRec **recs = nullptr;
  double *startsol = nullptr;  // a saved solution in the searched space, or null
  // Per job.
  double *nodes = nullptr, *open = nullptr, *iters = nullptr, *runvtime = nullptr, *boundc = nullptr;
  // finish holds the wall clock at which a job ended in the current round, 1e100 while it runs.
  // roundnodes and roundwork are the readings at the round's start, from which roundplan takes
  // differences.
  double *finish = nullptr, *roundnodes = nullptr, *roundwork = nullptr, *lastseen = nullptr, *jobnodes = nullptr;
  int *status = nullptr;
  int64_t *openc = nullptr, *goodc = nullptr, *need = nullptr;
  int *order = nullptr;
  NodeMove *moves = nullptr;
  WorkerCbRec *recsof = nullptr;
  // Run-wide.
  RoundBudget budget{};
  // The cutoff the jobs should work with, in the internal sense, 1e100 when there is none.
  // improved marks that it was lowered since it was last passed on; roundplan sends it out and
  // clears the mark.
  double cutoff = 1e100;
  int improved = 0;
  // Wall seconds for the final breakdown: comm is the time the master spends on setup and between
  // rounds, sync the idle time of finished jobs averaged over the n jobs.
  double comm = 0, sync = 0;
  double lastline = 0, linesync = 0, linecomm = 0;
  // Values shown on the last progress line, compared by progressline to decide whether there is
  // news.
  double linenodes = -1, lineopen = -1, lineobj = 1e100, lineboundc = -1e100;
  double lastcb = 0;
  double lastround = 0;  // wall seconds of the last round
  double nodetotal = 0, itertotal = 0, opentotal = 0;

  double elapsed() const { return getwalltime() - a->starttime; }
  int alloc();
  int fromchosen();
  int pickstartsol();
  int givejobs();
  int rounds();
  int roundplan(double roundstart);
  int runround();
  void totals();
  void progressline(double now);
  int usercallback();
  int end(int rc);
  void release();
  // Both the bound and the objective must be known before the gap test means anything, as -1e100
  // and 1e100 stand for "none yet".
  bool gapclosed(double bound) const {
    return bound > -1e100 && *a->bestobj < 1e100 && isgapclosed(env, *a->bestobj, bound);
  }
  bool stopped(int s) const { return s != TVK_INPROGRESS; }
};

// On failure the arrays obtained so far stay in their members, and release frees them.
int Phase::alloc() {
  size_t k = static_cast<size_t>(n);
  nodes = envzalloc<double>(env, k);
  open = envzalloc<double>(env, k);
  iters = envzalloc<double>(env, k);
  runvtime = envzalloc<double>(env, k);
  boundc = envzalloc<double>(env, k);
  finish = envzalloc<double>(env, k);
  roundnodes = envzalloc<double>(env, k);
  roundwork = envzalloc<double>(env, k);
  lastseen = envzalloc<double>(env, k);
  jobnodes = envzalloc<double>(env, k);
  status = envzalloc<int>(env, k);
  openc = envzalloc<int64_t>(env, k);
  goodc = envzalloc<int64_t>(env, k);
  need = envzalloc<int64_t>(env, k);
  order = envzalloc<int>(env, k);
  moves = envzalloc<NodeMove>(env, k);
  recsof = envzalloc<WorkerCbRec>(env, k);
  if (!nodes || !open || !iters || !runvtime || !boundc || !finish || !roundnodes || !roundwork || !lastseen ||
      !jobnodes || !status || !openc || !goodc || !need || !order || !moves || !recsof)
    return OOM;
  for (int j = 0; j < n; j++) {
    boundc[j] = -1e100;
    finish[j] = 1e100;
    lastseen[j] = -1;
    // A limit status makes the first roundplan count no job as starved, although no round has run
    // yet.
    status[j] = TVK_TIME_LIMIT;
  }
  return 0;
}

// Takes from the chosen instance what the jobs will need: counters, pseudo-costs, a copy of the
// searched model, pool cuts and the presolve records. It has to run before givejobs, which frees
// the chosen model along with the other workers. What was fetched before a failure is freed by
// release.
int Phase::fromchosen() {
  Model *c = jobs[a->chosen];
  int rc = getmipprogress(c, nullptr, nullptr, nullptr, nullptr, nullptr, &stnodes, nullptr, nullptr, &strestart,
                          &stiters, nullptr, &varbranch, nullptr, nullptr, work);
  if (!rc) rc = getpseudocosts(c, &pcn, &pcrel, &pctotal, &pccounts, &pcsums);
  // The copy is made in the master's environment, so it outlives the worker models and can serve
  // as the source for all n jobs.
  if (!rc) rc = dupmodelforworker(c, env, &searched, 2);
  if (!rc && !searched) rc = TVK_ERROR_DATA_NOT_AVAILABLE;
  if (!rc) {
    rc = getpoolcuts(env, c, nullptr, 0, &ncuts, &cbeg, &cind, &cval, &csen, &crhs, &ctype, &corig);
    if (rc == TVK_ERROR_DATA_NOT_AVAILABLE) rc = 0;  // no pool: no root cuts to hand on
  }
  for (int k = 0; k < ncuts; k++)
    if (ctype[k] >= 0 && ctype[k] < NUM_CUT_METERS) cutcounts[ctype[k]]++;
  if (!rc) rc = copypresolvechain(c, &nrecs, &recs);
  return rc;
}

// The first saved solution that maps into the searched space and violates
// it by at most 10 FeasibilityTol.
int Phase::pickstartsol() {
  const MipResult *r = model->mipresult;
  if (!r || r->saved.count == 0) return 0;
  // x and y swap roles at each presolve record, so both must hold the widest vector met on the way
  // from the model's space to the searched one.
  int width = std::max(model->pdata->numvars, searched->pdata->numvars);
  for (int k = 0; k < nrecs; k++) width = std::max({width, recs[k]->origcols, recs[k]->totalcols, recs[k]->mapcols});
  double *x = envalloc<double>(env, static_cast<size_t>(width) + 1);
  double *y = envalloc<double>(env, static_cast<size_t>(width) + 1);
  if (!x || !y) {
    envfree(env, x);
    envfree(env, y);
    return OOM;
  }
  int rc = 0;
  for (int s = 0; s < r->saved.count && !rc && !startsol; s++) {
    if (!r->saved.sols[s]) continue;
    std::memcpy(x, r->saved.sols[s], sizeof(double) * static_cast<size_t>(model->pdata->numvars));
    bool mapped = true;
    // The records are stored innermost first, so walking down from the last one maps from the
    // model's space inwards. After each swap x holds the newest vector. Only running out of memory
    // ends the search for a start; another crush failure or an incomplete mapping just moves on to
    // the next saved solution.
    for (int k = nrecs - 1; k >= 0 && mapped; k--) {
      int incomplete = 0;
      int cr = crushsol(env, recs[k], nullptr, nullptr, x, y, &incomplete, 0, nullptr);
      if (cr == OOM) rc = cr;
      mapped = cr == 0 && !incomplete;
      std::swap(x, y);
    }
    if (rc || !mapped) continue;
    double viol = 0, intviol = 0;
    if ((rc = maxsolvio(searched, x, 1, &viol, &intviol, 0))) break;
    if (viol <= 10 * env->FeasibilityTol) {
      // Ownership passes to startsol. Clearing x keeps the free below from releasing it, and the
      // set startsol ends the loop.
      startsol = x;
      x = nullptr;
    }
  }
  envfree(env, x);
  envfree(env, y);
  return rc;
}

// Replaces each worker's ramp-up model by a copy of the searched one and prepares it for the
// rounds. The order is fixed: the root is built under NodeLimit 1, the nodes that run left open
// are discarded, the ramp-up's nodes are dealt out, counters and pseudo-costs are set, and then
// the node limit is lifted.
int Phase::givejobs() {
  // The tighter of the user's cutoff and the best objective, both in the internal sense.
  cutoff = std::min(sense(model) * env->Cutoff, a->bestobj->load());
  for (int j = 0; j < n; j++) {
    TVKfreemodel(h(jobs[j]));
    jobs[j] = nullptr;
    if (int rc = dupmodel(searched, a->envs[j], &jobs[j])) return rc;
    jobs[j]->usermodel = nullptr;
    Model *m = jobs[j];
    // The copy has its own environment: settings go there.
    Env *w = m->env;
    int rc = ncuts > 0 ? setpoolcuts(m, ncuts, cbeg, cind, cval, csen, crhs, ctype, corig, 0) : 0;
    const double js = sense(m);
    if (!rc) rc = setdblparamenv(w, "NodeLimit", 1, 0, 1);
    // Converted to the job's own sense. Without a cutoff the value has to be the one that excludes
    // nothing: 1e100 when minimising, -1e100 when maximising.
    if (!rc) rc = setdblparamenv(w, "Cutoff", 1, 0, cutoff < 1e100 ? js * cutoff : (js > 0 ? 1e100 : -1e100));
    // With a gap of 0 a job does not stop early on its own share of the tree. Whether the run's
    // gap is closed is judged by the master in gapclosed, from the bounds of all jobs.
    if (!rc) rc = setdblparamenv(w, "MIPGap", 1, 0, 0);
    if (!rc) rc = setdblparamenv(w, "MIPGapAbs", 1, 0, 0);
    if (!rc) rc = setintparamenv(w, "OutputFlag", 0, 1, 0);
    if (!rc) rc = setintparamenv(w, "Cuts", 0, 1, 0);
    if (!rc) rc = setintparamenv(w, "Seed", env->Seed, 1, 0);
    if (!rc) rc = setintparamenv(w, "VarBranch", varbranch, 1, 0);
    if (!rc) rc = setdblparamenv(w, "TORV_PAR_MIPLIM", 1, 0, 1e100);
    if (!rc) rc = setdblparamenv(w, "TORV_PAR_VTIMELIMIT", 1, 0, 1e100);
    if (!rc) rc = setintparamenv(w, "TORV_PAR_DISTRIBUTED", 2, 1, 0);
    if (rc) return rc;
  }
  for (int j = 0; j < n; j++) {
    WorkerCbRec &r = recsof[j];
    r = WorkerCbRec{};
    r.master = model;
    r.counter = a->counter;
    r.numvars = model->pdata->numvars;
    r.numrecs = nrecs;
    r.recs = recs;
    r.digits = a->digits;
    r.mutex = a->mutex;
    r.job = j;
    r.jobcount = n;
    r.basenodes = a->nodecount;
    r.jobnodes = jobnodes;
    r.bestbound = a->bestbound;
    r.bestobj = a->bestobj;
    r.start = a->starttime;
    // A log left open by the ramp-up is continued. Otherwise the file is opened for appending, and
    // if that fails the job runs without a log.
    FILE *f = a->logs ? static_cast<FILE *>(a->logs[j]) : nullptr;
    if (env->TORV_PAR_WORKERLOG && !f) {
      char name[32];
      std::snprintf(name, sizeof name, "worker%d.log", j);
      f = std::fopen(name, "a");
      if (a->logs) a->logs[j] = f;
    }
    if (f) starline(f, "Setup distributed phase\n");
    r.logfile = f;
    // The job keeps a pointer to its record, so recsof must stay allocated until end has stopped
    // the jobs. The mask limits the callback to new solutions and messages.
    if (int rc = installcb(jobs[j]->env, jobs[j], workercb, nullptr, &r, 0, (1 << CB_MIPSOL) | (1 << CB_MESSAGE)))
      return rc;
  }
  // Every job builds its root only (NodeLimit 1).
  for (int j = 0; j < n; j++)
    if (int rc = optimizemodelasync(jobs[j])) return rc;
  // All jobs are waited for even after one has failed, so none is still running when the first
  // error is returned.
  int first = 0;
  for (int j = 0; j < n; j++)
    if (int rc = waitasync(jobs[j]); rc && !first) first = rc;
  if (first) return first;
  for (int j = 0; j < n; j++)
    if (int rc = collectworkerstats(jobs[j], &nodes[j], &runvtime[j], &open[j], &iters[j], &boundc[j], a->bestobj,
                                    &cutoff, &improved))
      return rc;
  // The root run may have left open nodes of its own. They would cover the same tree as the nodes
  // dealt out next, so they go first and each open node ends up on one job.
  for (int j = 0; j < n; j++) {
    if (int rc = discardopennodes(jobs[j])) return rc;
    openc[j] = 0;
  }
  // Nodes are dealt in turn: with 4 jobs, nodes 0, 4 and 8 go to job 0 and node 5 to job 1. A
  // buffer is freed and its entry cleared once its node is on a job; after an error the entries
  // not yet dealt are still set.
  for (int64_t i = 0; i < a->nodes.count; i++) {
    int j = dealjob(i, n);
    if (int rc = addflatnodes(jobs[j], a->nodes.sizes[i], a->nodes.buffers[i])) return rc;
    openc[j]++;
    envfree(env, a->nodes.buffers[i]);
    a->nodes.buffers[i] = nullptr;
  }
  for (int j = 0; j < n; j++) {
    open[j] = static_cast<double>(openc[j]);
    if (pcn > 0)
      if (int rc = setpseudocosts(jobs[j], pcn, pcrel, pctotal, pccounts, pcsums)) return rc;
    if (startsol)
      if (int rc = addpoolsoldist(jobs[j], startsol)) return rc;
    // Each job continues counting from the chosen instance's counters, which is why totals
    // subtracts stnodes and stiters from every job's reading.
    if (int rc = setmipprogress(jobs[j], work, stnodes, strestart, stiters)) return rc;
  }
  for (int j = 0; j < n; j++) {
    // Lifts the limit that held the setup run to the root.
    if (int rc = setdblparamenv(jobs[j]->env, "NodeLimit", 1, 0, 1e100)) return rc;
    if (FILE *f = static_cast<FILE *>(recsof[j].logfile)) starline(f, "Begin distributed phase\n");
    // Equal to the current readings, so the first roundplan sees no nodes processed and no work
    // spent.
    roundnodes[j] = nodes[j];
    roundwork[j] = runvtime[j];
    lockmutex(a->mutex);
    jobnodes[j] = nodes[j];
    unlockmutex(a->mutex);
  }
  return 0;
}

// Refreshes the run's totals, while jobs are running as well as after they stopped. A reading that
// fails leaves the job's last known value, and node and iteration counts do not fall.
void Phase::totals() {
  double nt = a->nodecount, it = a->itercount, ot = 0;
  for (int j = 0; j < n; j++) {
    Model *m = jobs[j];
    double v = 0;
    if (TVKgetdblattr(h(m), "NodeCount", &v) == 0) nodes[j] = std::max(nodes[j], v);
    if (TVKgetdblattr(h(m), "IterCount", &v) == 0) iters[j] = std::max(iters[j], v);
    if (TVKgetdblattr(h(m), "OpenNodeCount", &v) == 0 && v >= 0) open[j] = v;
    lockmutex(a->mutex);
    jobnodes[j] = nodes[j];
    unlockmutex(a->mutex);
    // Only what a job added since the phase began counts. With 1000 nodes before the phase,
    // stnodes 300 and two jobs at 340 and 320, the total is 1000 + 40 + 20 = 1060.
    nt += std::max(0.0, nodes[j] - stnodes);
    it += std::max(0.0, iters[j] - stiters);
    ot += open[j];
    // The objective and bound of a job come from its finished solve: the
    // readings of a running worker are progress values, and an event that
    // carries no objective leaves 0 there. New solutions of a running job
    // reach the run through the workers' callbacks.
    if (status[j] == TVK_INPROGRESS) continue;
    const double js = sense(m);
    if (TVKgetdblattr(h(m), "ObjVal", &v) == 0) {
      double val = js * v;
      lowerbest(a->bestobj, val, 1e-10);
      // Tested apart from lowerbest: when a worker's callback has already lowered bestobj to this
      // value, lowerbest returns false, but the cutoff still has to follow.
      if (val < cutoff) {
        cutoff = val;
        improved = 1;
      }
    }
    if (TVKgetdblattr(h(m), "ObjBoundC", &v) == 0 && js * v > boundc[j]) boundc[j] = js * v;
  }
  // The tree's bound is the weakest bound among the jobs, capped by the best objective and never
  // lowered. A single job at -1e100 holds the update back: its bound is unknown, for instance
  // after it received nodes.
  double least = 1e100;
  for (int j = 0; j < n; j++) least = std::min(least, boundc[j]);
  if (least > -1e100) *a->bestboundc = std::max(*a->bestboundc, std::min(least, a->bestobj->load()));
  nodetotal = nt;
  itertotal = it;
  opentotal = ot;
}

void Phase::progressline(double now) {
  const double tick = env->DisplayInterval > 0 ? env->DisplayInterval : 1;
  // At most one line per display interval. With an interval of 5 and the last line at 11 s,
  // nothing is printed at 14 s (both in slot 2), but a line may come at 15 s (slot 3).
  if (std::floor(now / tick) == std::floor(lastline / tick)) return;
  bool changed = now - lastline > 15 || nodetotal != linenodes || opentotal != lineopen || *a->bestobj != lineobj ||
                 std::fabs(*a->bestboundc - lineboundc) > 1e-6 * (std::fabs(*a->bestboundc) + 1);
  if (!changed) return;
  int report, second, third;
  double value;
  pickworkerreport(jobs, n, lastseen, &report, &value, &second, &third, nodetotal);
  // Without a fresh worker report the line waits until 30 seconds have passed, and is then printed
  // with report 0 and no value.
  if (report < 0 && now - lastline <= 30) return;
  double syncnow = sync;
  for (int j = 0; j < n; j++)
    if (finish[j] < 1e100) syncnow += (now - finish[j]) / n;
  double span = now - lastline;
  double busy = span > 0 ? 1 - (syncnow - linesync) / span - (comm - linecomm) / span : 1;
  lockmutex(a->mutex);
  logdistmipline(env, 0, report < 0 ? 0 : report, second, third, model->pdata->modelsense, nodetotal, opentotal,
                 report < 0 ? -1e100 : value, *a->bestobj, *a->bestboundc, std::max(0.0, busy), now);
  *a->digits = opentotal > 0 ? numdigits(opentotal) : 1;
  unlockmutex(a->mutex);
  lastline = now;
  linesync = syncnow;
  linecomm = comm;
  linenodes = nodetotal;
  lineopen = opentotal;
  lineobj = *a->bestobj;
  lineboundc = *a->bestboundc;
}

// Runs the user's callback on the master's behalf: about once a second as a MIP event with the
// run's totals, otherwise as a polling event. The mutex is the one in the workers' records and
// stays held throughout the call. A nonzero result ends the phase through runround.
int Phase::usercallback() {
  CallbackData *cb = env->cbdata;
  int rc;
  lockmutex(a->mutex);
  const double now = elapsed();
  if (cb && now - lastcb > 1.0) {
    lastcb = now;
    const double s = sense(model);
    // The progress is supplied from this record only during the call, with objective and bound
    // converted to the model's sense.
    cb->stored = 1;
    cb->progress = CbStoredProgress{};
    cb->progress.solcnt = model->mipresult ? model->mipresult->saved.count : 0;
    cb->progress.objbst = s * *a->bestobj;
    cb->progress.objbnd = s * *a->bestboundc;
    cb->progress.objbndc = s * *a->bestboundc;
    cb->progress.nodcnt = nodetotal;
    cb->progress.opennodes = opentotal;
    cb->progress.itrcnt = itertotal;
    rc = invokecb(env, nullptr, CB_MIP, nullptr, 0, nullptr);
    cb->stored = 0;
  } else {
    rc = invokecb(env, nullptr, CB_POLLING, nullptr, 0, nullptr);
  }
  unlockmutex(a->mutex);
  return rc;
}

// Prepares the next round while all jobs are stopped: derives the new budget, moves open nodes
// between jobs and passes on an improved cutoff. Despite its name, roundstart is the length of the
// last round in wall seconds, 0 before the first.
int Phase::roundplan(double roundstart) {
  double processed = 0, cost = 0, minopen = 1e100, maxwork = 0;
  int starved = 0;
  for (int j = 0; j < n; j++) {
    processed += std::max(0.0, nodes[j] - roundnodes[j]);
    cost += std::max(0.0, runvtime[j] - roundwork[j]);
    minopen = std::min(minopen, open[j]);
    maxwork = std::max(maxwork, runvtime[j]);
    if (!limitstatus(status[j])) starved++;
  }
  // The jobs work side by side, so the counter is raised to the largest job's work, not to the
  // sum.
  if (maxwork > 0) workcounterraise(a->counter, maxwork);
  // In time mode the cost is job-seconds: a round of 5 s on 4 jobs costs 20.
  if (budget.timemode) cost = (roundstart > 0 ? roundstart : 0) * n;
  nextroundbudget(&budget, processed, cost, starved, n, minopen);
  for (int j = 0; j < n; j++) {
    openc[j] = static_cast<int64_t>(open[j]);
    goodc[j] = 0;
  }
  const double best = a->bestobj->load();
  if (best < 1e100) {
    // Good nodes lie below a tenth of the way from the bound to the best objective: bound 100 and
    // best 120 give the threshold 102. Without a bound the threshold is the best objective itself.
    const double b = *a->bestboundc > -1e100 ? *a->bestboundc : best;
    const double threshold = b + 0.1 * (best - b);
    for (int j = 0; j < n; j++) {
      uint64_t g = 0;
      if (int rc = countopennodesbelow(jobs[j], &g, threshold)) return rc;
      goodc[j] = static_cast<int64_t>(g);
    }
  }
  int usegood = 0;
  int nm = balancenodes(n, openc, *a->bestobj < 1e100 ? goodc : nullptr, budget.R, need, order, moves, &usegood);
  for (int k = 0; k < nm; k++) {
    const NodeMove &mv = moves[k];
    // The count is passed as an int, hence the cap. It returns the number of nodes actually taken,
    // and the bookkeeping below uses that number.
    int count = static_cast<int>(std::min<int64_t>(mv.count, 2000000000));
    uint64_t len = 0;
    void *buf = nullptr;
    double bd = -1e100;
    if (int rc = takeopennodes(jobs[mv.from], &count, &len, &buf, &bd)) return rc;
    if (count == 0) continue;
    int rc = addflatnodes(jobs[mv.to], len, buf);
    // Freed through the giver's environment, where the buffer came from, and before the result is
    // checked so that a failed hand-over does not keep it.
    envfree(jobs[mv.from]->env, buf);
    if (rc) return rc;
    open[mv.from] = std::max(0.0, open[mv.from] - count);
    open[mv.to] += count;
    // The receiver's old bound says nothing about the nodes it just got, so it is unknown until
    // the job reports again.
    boundc[mv.to] = -1e100;
  }
  if (improved) {
    for (int j = 0; j < n; j++) {
      const double js = sense(jobs[j]);
      if (int rc = setdblparamenv(jobs[j]->env, "Cutoff", 1, 0, js * cutoff)) return rc;
    }
    improved = 0;
  }
  return 0;
}

// Starts every job with the round's budget, polls them until all have stopped, and keeps the run's
// status up to date meanwhile. A status of 1 means the run goes on; if it is still 1 at the end,
// rounds plans another one.
int Phase::runround() {
  const double starting = getwalltime();
  for (int j = 0; j < n; j++) {
    roundnodes[j] = nodes[j];
    roundwork[j] = runvtime[j];
    Env *w = jobs[j]->env;
    // The budget is a soft limit in seconds or in work units, depending on the mode.
    int rc = budget.timemode ? setdblparamenv(w, "TORV_PAR_TIMESOFTLIMIT", 1, 0, budget.W)
                             : setdblparamenv(w, "TORV_PAR_VTIMESOFTLIMIT", 1, 0, budget.W);
    if (!rc) rc = optimizemodelasync(jobs[j]);
    if (rc) return rc;
    // A new optimize counts its reports from the start again.
    lastseen[j] = -1;
    status[j] = TVK_INPROGRESS;
    finish[j] = 1e100;
  }
  for (;;) {
    bool all = true, done = true;
    int ownstop = 0;
    for (int j = 0; j < n; j++) {
      if (status[j] == TVK_INPROGRESS) {
        int s = 0;
        if (int rc = TVKgetintattr(h(jobs[j]), "Status", &s)) return rc;
        if (s != TVK_INPROGRESS) {
          // The solve is waited for once its status has changed, and its final readings are
          // collected after that.
          if (int rc = waitasync(jobs[j])) return rc;
          status[j] = s;
          finish[j] = getwalltime();
          if (int rc = collectworkerstats(jobs[j], &nodes[j], &runvtime[j], &open[j], &iters[j], &boundc[j],
                                          a->bestobj, &cutoff, &improved))
            return rc;
        }
      }
      all = all && status[j] != TVK_INPROGRESS;
      done = done && treedone(status[j]);
      if (!ownstop && status[j] != TVK_INPROGRESS && !treedone(status[j]) && !limitstatus(status[j]))
        ownstop = status[j];
    }
    // Only a round the master let run to its end can prove the tree done:
    // the jobs it stopped itself end interrupted with their nodes still
    // open. A job that stopped on its own for another reason (a limit of
    // its own, an interruption) leaves its nodes unsearched, and the run
    // ends with that reason.
    if (*a->status == 1 && all && done) *a->status = TVK_OPTIMAL;
    if (*a->status == 1 && ownstop) *a->status = ownstop;
    // The first reason found stands, since each test requires status 1. The user's time and node
    // limits are checked here against the whole run.
    if (*a->status == 1) {
      if (checkterminate(env)) *a->status = TVK_INTERRUPTED;
      else if (elapsed() > env->TimeLimit) *a->status = TVK_TIME_LIMIT;
    }
    totals();
    if (*a->status == 1 && gapclosed(*a->bestboundc)) *a->status = TVK_OPTIMAL;
    progressline(elapsed());
    if (*a->status == 1 && nodetotal > env->NodeLimit) *a->status = TVK_NODE_LIMIT;
    // The loop has no other normal exit, so the next roundplan finds all jobs idle. For example,
    // one job optimal and another out of budget ends the round with status 1, and the nodes are
    // rebalanced.
    if (all) break;
    // Once the run is decided, the stop request is repeated every 10 ms until the last job has
    // ended, and the user's callback is no longer polled.
    if (*a->status != 1) {
      for (int j = 0; j < n; j++)
        if (status[j] == TVK_INPROGRESS) TVKterminate(h(jobs[j]));
      sleepusec(10000.0);
      continue;
    }
    if (int rc = usercallback()) return rc;
    sleepusec(100000.0);
  }
  const double now = getwalltime();
  double least = 1e100;
  for (int j = 0; j < n; j++) {
    // Idle time averaged over the jobs: finishes at 8, 9, 10 and 10 s in a round ending at 10 s
    // add (2 + 1) / 4 = 0.75 s.
    if (finish[j] < 1e100) sync += (now - finish[j]) / n;
    finish[j] = 1e100;
    least = std::min(least, boundc[j]);
  }
  if (least > -1e100) *a->bestboundc = std::max(*a->bestboundc, std::min(a->bestobj->load(), least));
  lastround = now - starting;
  return 0;
}

int Phase::rounds() {
  initroundbudget(&budget, env->TORV_PAR_DISTRIBUTEDMODE == 1);
  // Planning also precedes the first round, to set its budget and even out the dealt nodes. Its
  // time counts as communication.
  while (*a->status == 1) {
    const double t0 = getwalltime();
    if (int rc = roundplan(lastround)) return rc;
    comm += getwalltime() - t0;
    if (int rc = runround()) return rc;
  }
  return 0;
}

// Closes the phase after success and failure alike: stops the jobs, takes their last readings,
// settles the final status and bounds, and logs the breakdown. The error code passed in is
// returned unchanged.
int Phase::end(int rc) {
  for (int j = 0; j < n; j++)
    if (jobs[j]) {
      TVKterminate(h(jobs[j]));
      TVKsync(h(jobs[j]));
      // Has to happen before totals, which skips the objective and bound of a job still marked as
      // in progress.
      if (status[j] == TVK_INPROGRESS) status[j] = TVK_INTERRUPTED;
    }
  double leastbound = 1e100, leastboundc = 1e100, maxwork = 0;
  for (int j = 0; j < n; j++) {
    if (!jobs[j]) continue;
    const double js = sense(jobs[j]);
    double v = 0;
    if (TVKgetdblattr(h(jobs[j]), "ObjBound", &v) == 0) leastbound = std::min(leastbound, js * v);
    if (TVKgetdblattr(h(jobs[j]), "ObjBoundC", &v) == 0) leastboundc = std::min(leastboundc, js * v);
    if (TVKgetdblattr(h(jobs[j]), "RunVTime", &v) == 0) maxwork = std::max(maxwork, v);
  }
  totals();
  if (maxwork > 0) workcounterraise(a->counter, maxwork);
  // Every job has stopped: no callback touches the shared values now.
  const double obj = a->bestobj->load();
  double &bc = *a->bestboundc, bd = a->bestbound->load();
  // The jobs' weakest bound may raise the run's bound but not lower it, and the result stays at or
  // below the best objective.
  if (leastboundc < 1e100) bc = std::min(obj, std::max(bc, leastboundc));
  if (leastbound < 1e100) bd = std::min(obj, std::max(bd, leastbound));
  int &st = *a->status;
  // An error during a running search is reported as an interruption. Other statuses that are not a
  // stop reason follow from the result: no solution gives cutoff when the user set a finite one,
  // else infeasible, and a solution gives optimal.
  if (rc && st == 1) {
    st = TVK_INTERRUPTED;
  } else if (!stopstatus(st)) {
    if (obj >= 1e100)
      st = env->Cutoff < 1e100 && env->Cutoff > -1e100 ? TVK_CUTOFF : TVK_INFEASIBLE;
    else
      st = TVK_OPTIMAL;
  }
  // A tree searched to its end proves the best objective.
  if (st == TVK_OPTIMAL && obj < 1e100) bd = bc = std::max(bc, obj);
  bd = std::max(bd, bc);
  a->bestbound->store(bd);
  if (MipResult *r = model->mipresult) {
    r->nodecount = nodetotal;
    r->itercount = itertotal;
    r->opennodecount = 0;
  }
  logcutstats(env, cutcounts);
  const double total = elapsed();
  // Active time is what remains after idle and communication time, floored at 0.
  const double active = std::max(0.0, total - sync - comm);
  auto pct = [total](double x) { return total > 0 ? 100.0 * x / total : 0.0; };
  logprintf(env, "\n");
  logprintf(env, "Runtime breakdown:\n");
  logprintf(env, "  Active: %6.2fs (%.0f%%)\n", active, pct(active));
  logprintf(env, "  Sync:   %6.2fs (%.0f%%)\n", sync, pct(sync));
  logprintf(env, "  Comm:   %6.2fs (%.0f%%)\n", comm, pct(comm));
  return rc;
}

// Must follow end: until the jobs have stopped, their callbacks can still use recs, recsof and
// jobnodes.
void Phase::release() {
  for (int k = 0; k < nrecs; k++) freepresolverec(env, &recs[k]);
  envfree(env, recs);
  if (searched) TVKfreemodel(h(searched));
  for (int32_t *p : {pccounts, cbeg, cind, ctype, corig}) envfree(env, p);
  for (double *p : {pcsums, cval, crhs, startsol}) envfree(env, p);
  envfree(env, csen);
  for (double *p : {nodes, open, iters, runvtime, boundc, finish, roundnodes, roundwork, lastseen, jobnodes})
    envfree(env, p);
  envfree(env, status);
  envfree(env, openc);
  envfree(env, goodc);
  envfree(env, need);
  envfree(env, order);
  envfree(env, moves);
  envfree(env, recsof);
}

}  // namespace

int collectworkerstats(Model *job, double *nodes, double *runvtime, double *open, double *iters, double *boundc,
                       std::atomic<double> *bestobj, double *cutoff, int *improved) {
  TVKmodel *m = h(job);
  const double js = sense(job);
  double v = 0;
  int rc;
  // Node count, work, open nodes and iterations are required, and a failed reading is returned.
  // The bound is optional and keeps its old value when it cannot be read.
  if ((rc = TVKgetdblattr(m, "NodeCount", &v))) return rc;
  *nodes = std::max(*nodes, v);
  if ((rc = TVKgetdblattr(m, "RunVTime", runvtime))) return rc;
  if ((rc = TVKgetdblattr(m, "TOpen", &v))) return rc;
  *open = v;
  if ((rc = TVKgetdblattr(m, "IterCount", &v))) return rc;
  *iters = std::max(*iters, v);
  if (TVKgetdblattr(m, "ObjBoundC", &v) == 0) *boundc = js * v;
  rc = TVKgetdblattr(m, "ObjVal", &v);
  // A job without a solution is a normal case, not an error.
  if (rc == TVK_ERROR_DATA_NOT_AVAILABLE) return 0;
  if (rc) return rc;
  const double val = js * v;
  if (lowerbest(bestobj, val, 1e-10)) {
    if (val < *cutoff) {
      *cutoff = val;
      *improved = 1;
    }
  }
  return 0;
}

int distributedphase(DistPhaseArgs *a) {
  Phase p{a, a->model, a->model->env, a->n, a->workers};
  // A value of -1e100 means no line was printed yet.
  p.lastline = a->lastline > -1e100 ? a->lastline : 0;
  // The ramp-up's idle time is carried into the breakdown. linesync starts at the same value, so
  // the first progress line measures from here.
  p.sync = a->idletime;
  p.linesync = p.sync;
  p.linecomm = 0;
  const double t0 = getwalltime();
  int rc = p.alloc();
  if (!rc) rc = p.fromchosen();
  if (!rc) rc = p.pickstartsol();
  if (!rc) rc = p.givejobs();
  p.comm += getwalltime() - t0;
  if (!rc) rc = p.rounds();
  // Keeps the message of the original failure in place while end and release make further calls
  // that may fail themselves. end runs even after an error, because the jobs have to stop before
  // their records are freed.
  if (rc) lockerrormsg(a->model);
  rc = p.end(rc);
  p.release();
  if (rc) unlockerrormsg(a->model);
  return rc;
}

}  // namespace tvk
