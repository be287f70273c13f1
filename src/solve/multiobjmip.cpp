// The MIP path of multi-objective solving: one full solve per priority
// level on the working model, each level's result kept by an objective
// constraint (and by fixings where the level sits at its bound-implied
// minimum), the solutions of earlier levels offered as MIP starts, and the
// final pool formed from the kept solutions.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/evalobj.h"
#include "env/log.h"
#include "env/quality.h"
#include "io/io.h"
#include "lp/lpres.h"
#include "lp/solrec.h"
#include "lp/userdata.h"
#include "mip/poolsol.h"
#include "mip/savedsols.h"
#include "model/callback.h"
#include "model/lpchg.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/warmstart.h"
#include "presolve/crush.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "solve/multiobjrun.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double NO_VALUE = 1e100;

// Kept solutions: a circular store of distinct vectors in the working
// model's columns. Slots 0 .. room-1; next is the slot written next, count
// the slots in use.
struct KeptStore {
  Env *env = nullptr;
  int n = 0;
  int cap = 0;
  int room = 0;
  int count = 0;
  int next = 0;
  int best = -1;  // slot holding the best solution of the latest pass
  double **sols = nullptr;
  double *fp = nullptr;

  ~KeptStore() {
    if (sols)
      for (int i = 0; i < room; i++) envfree(env, sols[i]);
    envfree(env, sols);
    envfree(env, fp);
  }
  int init(Env *e, int columns, int capacity, int numobjs);
  int grow(int want);
  int put(const double *x, int *slot);
  // Slot of the i-th most recently written solution.
  int recent(int i) const { return ((next - 1 - i) % room + room) % room; }
};

// Opens the store with room for max(numobjs, 1000) solutions, or for cap if that is smaller: with
// 3 objectives, cap 10 gives room 10 and cap 5000 gives 1000. opening() passes 0 columns because
// presolve has not run yet; keeppool sets n with the first solutions and grows the store when
// needed.
int KeptStore::init(Env *e, int columns, int capacity, int numobjs) {
  env = e;
  n = columns;
  cap = capacity;
  int start = std::min(std::max(numobjs, 1000), cap);
  sols = envzalloc<double *>(env, static_cast<size_t>(start > 0 ? start : 1));
  fp = envzalloc<double>(env, static_cast<size_t>(start > 0 ? start : 1));
  if (!sols || !fp) return TVK_ERROR_OUT_OF_MEMORY;
  room = start;
  return 0;
}

// More room, keeping the solutions in the order they were written.
int KeptStore::grow(int want) {
  if (want <= room) return 0;
  size_t len = static_cast<size_t>(want);
  double **s = envzalloc<double *>(env, len);
  double *f = envzalloc<double>(env, len);
  if (!s || !f) {
    envfree(env, s);
    envfree(env, f);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  int newbest = -1;
  // Walks from the oldest solution to the newest, so the oldest lands in slot 0. With room 4,
  // count 4 and next 1 the old slots are read in the order 1, 2, 3, 0; they become slots 0 to 3
  // and next becomes 4.
  for (int i = count - 1, k = 0; i >= 0; i--, k++) {
    int from = recent(i);
    s[k] = sols[from];
    f[k] = fp[from];
    sols[from] = nullptr;
    if (from == best) newbest = k;
  }
  // Moved vectors were set to null above, so this frees only buffers that an earlier refill left
  // in slots beyond count.
  for (int i = 0; i < room; i++) envfree(env, sols[i]);
  envfree(env, sols);
  envfree(env, fp);
  sols = s;
  fp = f;
  next = count % want;
  room = want;
  best = newbest;
  return 0;
}

// Stores x unless it is there already; *slot is where it is kept.
int KeptStore::put(const double *x, int *slot) {
  // A vector already in the store keeps its old slot and its place in the order, so after put() it
  // is not necessarily recent(0), and the caller must use *slot. When the store is full, next
  // points at the oldest solution, which is overwritten.
  double h = solfingerprint(x, n);
  for (int i = 0; i < count; i++) {
    int s = recent(i);
    if (samesolution(sols[s], fp[s], x, h, n)) {
      *slot = s;
      return 0;
    }
  }
  int s = next;
  if (!sols[s]) {
    sols[s] = envalloc<double>(env, static_cast<size_t>(n > 0 ? n : 1));
    if (!sols[s]) return TVK_ERROR_OUT_OF_MEMORY;
  }
  if (n > 0) std::memcpy(sols[s], x, sizeof(double) * static_cast<size_t>(n));
  fp[s] = h;
  next = (next + 1) % room;
  count = std::min(count + 1, room);
  *slot = s;
  return 0;
}

// State of one run. working is the copy itself or its presolved model. The kept solutions are in
// working's columns, while dense and run->passsol are in the model's columns; passsolution and
// finalpool translate between the two. sense is -1 for a maximisation and turns objective values
// into minimisation form.
struct MipPasses {
  MipPasses(Model *m, MultiObjRun *r, WorkCounter *c) : model(m), menv(m->env), run(r), counter(c) {}
  Model *model;
  Env *menv;
  MultiObjRun *run;
  WorkCounter *counter;
  Model *copy = nullptr;
  Model *working = nullptr;  // null when presolve decided the model
  PassEnv pe{};
  KeptStore kept;
  double sense = 1.0;
  int k = 0, l = 0, n = 0;
  int started = 0;           // passes started
  // A pass with status 2 leaves this alone, so a 13 set by an earlier pass survives.
  int status = 2;            // the run status
  int concurrentmode = -1;   // the copy environment's TORV_PAR_CONCURRENTMODE
  bool allremoved = false;
  double nodes = 0.0, iters = 0.0, bariters = 0.0, pdhgiters = 0.0;
  double firstsolnode = 1e100;
  double *dense = nullptr;   // the pass objective in the model's columns
  double con = 0.0;
  int32_t prevprio = 2000000001;
  char name[24] = "";
  double runtime0 = 0.0, work0 = 0.0;

  ~MipPasses() { envfree(menv, dense); }
  int run_();
  int opening();
  int presolve();
  int passes();
  int onepass(int p, bool *more);
  int setstarts(int p);
  int solvepass(int p);
  void counters(int *newsols, int *passstatus);
  void storeentries(int p, int passstatus, const double *x);
  int keeppool(int newsols);
  int passsolution(double *x);
  int objconstraint(int p, int newsols);
  int finish();
  int finalpool();
  void cleanup();
};

int MipPasses::opening() {
  Env *cenv = copy->env;
  int cap = ismip(copy) ? std::max(k, menv->PoolSolutions) : k;
  int rc = kept.init(menv, 0, cap, k);
  if (rc) return rc;
  logmultiobjstart(model, k, l);
  bool warned = false;
  if (model->nmipstarts > 1) {
    logdashline(menv);
    logprintf(menv, "Warning: Multi-objective MIP, ignoring all but the first of %d MIP starts.\n",
              model->nmipstarts);
    warned = true;
  }
  int envs = model->nummultiobjenvs;
  if (envs > l) {
    if (!warned) logdashline(menv);
    logprintf(menv, "Warning: Ignoring the last %d of %d multiobjective environments.\n", envs - l, envs);
  }
  concurrentmode = cenv->TORV_PAR_CONCURRENTMODE;
  return 0;
}

int MipPasses::presolve() {
  int mode = copy->env->MultiObjPre;
  if (mode == -1) mode = copy->env->Presolve != 0 ? 1 : 0;
  // Mode 2 weights the levels in steps of 1e6. With 11 levels the first weight would already be
  // 1e60, so the run falls back to mode 1.
  if (mode == 2 && l >= 11) mode = 1;
  working = copy;
  if (mode < 1 || !ismip(copy) || l < 2) return 0;
  PresolveOutcome out{};
  int rc = multiobjpresolve(model, copy, mode, 0, counter, &out);
  if (rc) return rc;
  // Presolve settled the model. The null working makes run_ skip the passes and tells finish() to
  // build the result from the presolve outcome.
  if (out.status != 0) {
    status = out.status;
    allremoved = out.allremoved != 0;
    working = nullptr;
    return 0;
  }
  if (copy->presolved) {
    Model *pre = copy->presolved;
    working = pre;
    run->presolved = pre;
    inheritterminate(pre->env, menv);
    if ((rc = copycallbacks(copy->env, pre->env, pre))) return rc;
    return allocmultiobjcrush(run, copy, pre);
  }
  return 0;
}

// The first pass takes the user's first MIP start, crushed when the passes run on the presolved
// model. Later passes take the best kept solution, which is already in working's columns and needs
// no crushing.
int MipPasses::setstarts(int p) {
  if (p == 0) {
    if (model->nmipstarts < 1 || !model->mipstarts || !model->mipstarts[0]) return 0;
    const double *start = model->mipstarts[0];
    if (working == copy) return chgmipstart(working, 0, n, nullptr, start, 0);
    int wn = working->pdata->numvars;
    double *y = envalloc<double>(menv, static_cast<size_t>(std::max(wn, copy->presolverec->totalcols) + 1));
    if (!y) return TVK_ERROR_OUT_OF_MEMORY;
    EnvGuard g(menv, y);
    int rc = crushsol(menv, copy->presolverec, nullptr, working, start, y, nullptr, -4, counter);
    return rc ? rc : chgmipstart(working, 0, wn, nullptr, y, 0);
  }
  if (kept.count == 0 || kept.best < 0) return 0;
  int rc = chgmipstart(working, 0, kept.n, nullptr, kept.sols[kept.best], 0);
  if (!rc) working->env->TORV_PAR_FORCESTART = 1;
  return rc;
}

// Solves the pass with run->stop hooked into the environment's third termination link. The flag is
// cleared before and after, so a stop raised in one pass does not carry into the next. The link,
// the limits and TORV_PAR_FORCESTART are put back after a failed solve too, which is why rc is
// returned only at the end.
int MipPasses::solvepass(int p) {
  Env *we = working->env;
  std::atomic<int> *link = we->termlinks[2].load();
  double cutoff = we->Cutoff, vtime = we->TORV_PAR_VTIMELIMIT, time = we->TimeLimit, work = we->WorkLimit;
  we->termlinks[2].store(&run->stop);
  run->stop.store(0);
  if (p > 0 && concurrentmode == -1) we->TORV_PAR_CONCURRENTMODE = 1;
  int rc = 0;
  if (menv->TORV_PAR_DUMP) {
    char base[32];
    std::snprintf(base, sizeof base, "mobj%d", p);
    rc = dumpmodel(working, base);
  }
  if (!rc) rc = solvemodel(working, counter);
  we->termlinks[2].store(link);
  we->TORV_PAR_FORCESTART = run->savedforcestart;
  we->Cutoff = cutoff;
  we->TORV_PAR_VTIMELIMIT = vtime;
  we->TimeLimit = time;
  we->WorkLimit = work;
  run->stop.store(0);
  return rc;
}

// Adds the pass to the run totals. A MIP result brings its own solution count; a continuous solve
// counts as one solution with status 2 and as none otherwise.
void MipPasses::counters(int *newsols, int *passstatus) {
  if (const MipResult *r = working->mipresult) {
    nodes += r->nodecount;
    bariters += r->bariter;
    iters += r->itercount;
    *newsols = r->solcount;
    *passstatus = r->status;
    return;
  }
  if (const SolQuality *q = working->solquality) {
    iters += q->itercount;
    bariters += q->bariter;
    pdhgiters += q->pdhgiter;
  }
  *passstatus = working->status;
  *newsols = working->status == 2 ? 1 : 0;
}

// The pass's values; x is the pass solution in the model's columns, or
// null without one.
void MipPasses::storeentries(int p, int passstatus, const double *x) {
  PassResults e = passarrays(run);
  const MipResult *r = working->mipresult;
  e.itercount[p] = r ? r->itercount : (working->solquality ? working->solquality->itercount : 0.0);
  e.status[p] = passstatus;
  e.objval[p] = sense * 1e100;
  e.objbound[p] = -sense * 1e100;
  if (x) {
    double v = con;
    // The value is computed from the pass objective in the model's columns, so it also holds when
    // the pass found nothing new and x is the best solution of an earlier pass.
    for (int j = 0; j < n; j++) v += dense[j] * x[j];
    e.objval[p] = v;
    e.objbound[p] = r ? r->objbound : v;
  }
  e.mipgap[p] = r && r->solcount > 0 ? computemipgap(static_cast<int>(sense), r->objbound, r->objval) : 1e101;
  e.nodecount[p] = r ? r->nodecount : 0.0;
  e.opennodecount[p] = r ? r->opennodecount : 0.0;
  e.runtime[p] = working->Runtime - runtime0;
  e.work[p] = working->Work - work0;
}

// The pass's solutions into the kept store, worst first, so that the best
// is the most recent; with as many as the store holds it is refilled with
// the best ones.
int MipPasses::keeppool(int newsols) {
  // Room is added in steps of at least 1000, up to cap. With room 1000, cap 5000, 990 kept and 20
  // new solutions, want is 1010 and the store grows to 2000.
  int want = std::min(kept.count + newsols, kept.cap);
  if (want > kept.room) {
    int rc = kept.grow(std::min(kept.cap, kept.room + std::max(newsols, 1000)));
    if (rc) return rc;
  }
  if (newsols <= 0) return 0;
  int wn = working->pdata->numvars;
  if (kept.n == 0) kept.n = wn;
  double *x = envalloc<double>(menv, static_cast<size_t>(wn > 0 ? wn : 1));
  if (!x) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard g(menv, x);
  int take = newsols;
  if (newsols >= kept.room) {
    // Refilled with the best `room` solutions, the best written last.
    kept.count = kept.next = 0;
    take = kept.room;
  }
  Env *we = working->env;
  int savedsol = we->SolutionNumber;
  int rc = 0;
  for (int s = take - 1; s >= 0 && !rc; s--) {
    if (working->mipresult) {
      we->SolutionNumber = s;
      rc = getxnvalues(working, 0, wn, nullptr, x);
    } else {
      rc = getlpxslack(working, x, nullptr);
    }
    int slot = -1;
    if (!rc) rc = kept.put(x, &slot);
    // Solution 0 comes last in the loop. Its slot is taken from put() because a duplicate may sit
    // in an older slot.
    if (!rc && s == 0) kept.best = slot;
  }
  we->SolutionNumber = savedsol;
  return rc;
}

// The pass solution in the model's columns: the kept solution holding the
// pass's best.
int MipPasses::passsolution(double *x) {
  const double *best = kept.sols[kept.best];
  if (working == copy) {
    std::memcpy(x, best, sizeof(double) * static_cast<size_t>(n));
    return 0;
  }
  return uncrushsol(copy, best, x, n);
}

// Keeps the quality of pass p in the passes that follow: a row that the
// pass objective stays within its allowed degradation, and fixings where
// the objective sits at its bound-implied minimum.
int MipPasses::objconstraint(int p, int newsols) {
  // A pass environment brings its own gaps; the other passes use the
  // model's.
  const Env *ge = pe.aside ? working->env : menv;
  int wn = working->pdata->numvars;
  // b is the proven bound in minimisation form. It stays at -1e100 when the pass gave no new
  // solution, so that ref below falls back to z alone.
  double z = 0.0, b = -NO_VALUE;
  if (newsols == 0) {
    evalobj(working, kept.sols[kept.best], &z);
  } else if (const MipResult *r = working->mipresult) {
    z = sense * r->objval;
    b = sense * r->objbound;
  } else {
    double v = working->interiorsol ? working->interiorsol->objval
                                    : (working->solquality ? working->solquality->objval : 0.0);
    z = b = sense * v;
  }
  // With TORV_PAR_OBJNRHSBASE at 0 the reference may lie above z, as far as the gap allowance
  // reaches from the bound: z 100, b 95, MIPGap 0.1 and a small MIPGapAbs give max(100, 95 + 10) =
  // 105.
  double ref = ge->TORV_PAR_OBJNRHSBASE == 0 ? std::max(z, b + std::max(ge->MIPGap * std::fabs(z), ge->MIPGapAbs))
                                             : z;
  double abstol = 0.0, reltol = 0.0;
  passtolerances(model, run, p, &abstol, &reltol);
  double delta = std::max(menv->TORV_PAR_OBJNABSTOL, std::max(reltol * std::fabs(ref), abstol));
  double objcon = 0.0;
  TVKmodel *h = reinterpret_cast<TVKmodel *>(working);
  int rc = TVKgetdblattr(h, "ObjCon", &objcon);
  if (rc) return rc;
  objcon *= sense;
  // The row holds only linear terms, so the constant moves to the right-hand side: ref 105, delta
  // 2.1 and a constant of 5 leave 102.1.
  double rho = ref + delta - objcon;
  size_t len = static_cast<size_t>(wn > 0 ? wn : 1);
  double *a = envalloc<double>(menv, len), *lb = envalloc<double>(menv, len), *ub = envalloc<double>(menv, len);
  int *ind = envalloc<int>(menv, len), *fixind = envalloc<int>(menv, len);
  double *fixval = envalloc<double>(menv, len);
  char *fixsense = envalloc<char>(menv, len);
  EnvGuard g1(menv, a), g2(menv, lb), g3(menv, ub), g4(menv, ind), g5(menv, fixind), g6(menv, fixval),
      g7(menv, fixsense);
  if (!a || !lb || !ub || !ind || !fixind || !fixval || !fixsense) return TVK_ERROR_OUT_OF_MEMORY;
  // The working model still carries the objective of pass p here. The next setpassobjective
  // replaces it, and also applies the row and bound changes made below.
  if (wn > 0 && (rc = TVKgetdblattrarray(h, "Obj", 0, wn, a))) return rc;
  getvarlbs(working, 0, wn, nullptr, lb);
  getvarubs(working, 0, wn, nullptr, ub);
  int cnt = 0;
  for (int j = 0; j < wn; j++) {
    double v = sense * a[j];
    if (std::fabs(v) <= 1e-10) continue;
    ind[cnt] = j;
    a[cnt++] = v;
  }
  int nfix = 0;
  if (ismip(working) && z - b < 1e-4 * (1.0 + std::fabs(z))) {
    double mu = 0.0;
    // The lowest value the linear terms can take within the bounds. For 2x - 3y with x in [0, 4]
    // and y in [1, 5] it is 0 - 15 = -15. Only when the reference lies at this floor are fixings
    // considered.
    for (int i = 0; i < cnt; i++) mu += a[i] * (a[i] > 0 ? lb[ind[i]] : ub[ind[i]]);
    if (ref - mu - objcon < 1e-4 * (1.0 + std::fabs(ref))) {
      double rho0 = rho;
      int keep = 0;
      for (int i = 0; i < cnt; i++) {
        int j = ind[i];
        double aj = a[i], aa = std::fabs(aj);
        // A column is fixed when its bounds already meet, or when the slack of the row, rho0 - mu,
        // would let it move by less than 1e-8. rho0 is the right-hand side from before the loop,
        // so terms already taken out do not change the test.
        if (ub[j] - lb[j] < 1e-10 || (rho0 - mu < 1e-8 * aa && rho0 - delta - mu < 1e-10 * aa)) {
          double value = aj > 0 ? lb[j] : ub[j];
          // A positive coefficient is cheapest at the lower bound, so '<' brings the upper bound
          // down to it; a negative one is the mirror case. The fixed term leaves the row and its
          // value leaves rho.
          fixind[nfix] = j;
          fixval[nfix] = value;
          fixsense[nfix++] = aj > 0 ? '<' : '>';
          rho -= aj * value;
          continue;
        }
        ind[keep] = j;
        a[keep++] = aj;
      }
      cnt = keep;
    }
  }
  if (nfix > 0 && (rc = chgbounds(working, nfix, fixind, fixval, fixsense))) return rc;
  if (cnt > 0) rc = TVKaddconstr(h, cnt, ind, a, '<', rho, nullptr);
  return rc;
}

// One pass; *more is cleared when the passes end here.
int MipPasses::onepass(int p, bool *more) {
  *more = false;
  run->pass = p;
  started = p + 1;
  initpassentries(run, p);
  runtime0 = working->Runtime;
  work0 = working->Work;
  // A call moves prevprio down one level and records in run->objpass which objectives the pass
  // covers, so the passes must run in order.
  int rc = buildpassobjective(model, run->objpass, p, &prevprio, dense, &con, name);
  if (!rc) rc = setpassobjective(model, working, run, dense, con);
  if (rc) return rc;
  logpassheader(menv, p, name);
  if ((rc = resetmodel(working, 0))) return rc;
  // Must come before setstarts and solvepass, which write to working->env: a pass environment
  // takes its place here.
  if ((rc = enterpassenv(model, &pe, p, runtime0, work0, counter, 1))) return rc;
  if ((rc = setstarts(p))) return rc;
  rc = solvepass(p);
  // Comes before the check of rc, so that negated limits are put back after a failed solve as
  // well.
  restorepasslimits(&pe);
  if (rc) return rc;
  int newsols = 0, ps = 1;
  counters(&newsols, &ps);
  if (p == 0) firstsolnode = working->mipresult ? working->mipresult->firstsolnode : 1e100;
  // Neither this pass nor an earlier one gave a solution, so there is no level to hold and the run
  // ends with this pass's status.
  if (kept.count + newsols == 0) {
    storeentries(p, ps, nullptr);
    run->keptcount = 0;
    envfreep(menv, &run->passsol);
    status = ps;
    return multiobjpassdone(model, counter);
  }
  // A pass that stopped early but has a solution to go on from is accepted, and its status and the
  // run's become 13. Status 11 counts here only when model->multiobjstop holds the number of this
  // pass.
  bool tolerated = ps == 10 || ps == 15 || ps == 6 || ps == 7 || ps == 8 || ps == 12 || ps == 13 ||
                   (ps == 11 && atomicget(model->multiobjstop) == p);
  if (tolerated) {
    ps = 13;
    status = 13;
  }
  if ((rc = keeppool(newsols))) return rc;
  run->keptcount = kept.count;
  if (!run->passsol && !(run->passsol = envalloc<double>(menv, static_cast<size_t>(n > 0 ? n : 1))))
    return TVK_ERROR_OUT_OF_MEMORY;
  if ((rc = passsolution(run->passsol))) return rc;
  storeentries(p, ps, run->passsol);
  if ((rc = multiobjpassdone(model, counter))) return rc;
  if (ps == 9 || ps == 16) {
    // Tells a limit of the pass environment from the model's own. With a model TimeLimit of 100, a
    // pass that stopped 12 seconds into the run lets the next one start and sets status 13; past
    // 100 seconds the run ends with status 9.
    bool spent = ps == 9 ? menv->TimeLimit < NO_VALUE && runseconds(counter) > menv->TimeLimit
                         : menv->WorkLimit < NO_VALUE && runwork(counter) > menv->WorkLimit;
    if (spent) {
      status = ps;
      return 0;
    }
    status = 13;
  } else if (ps != 2 && ps != 13) {
    status = ps;
    return 0;
  }
  *more = p + 1 < l;
  return *more ? objconstraint(p, newsols) : 0;
}

int MipPasses::passes() {
  dense = envalloc<double>(menv, static_cast<size_t>(n > 0 ? n : 1));
  if (!dense) return TVK_ERROR_OUT_OF_MEMORY;
  pe.working = working;
  run->savedforcestart = working->env->TORV_PAR_FORCESTART;
  bool more = true;
  for (int p = 0; p < l && more; p++)
    if (int rc = onepass(p, &more)) return rc;
  return 0;
}

// The final pool: the last pass's best first, then the other kept
// solutions from the most recent back, each within the violation of the
// first (or the tolerance) and up to PoolSolutions.
int MipPasses::finalpool() {
  MipResult *r = model->mipresult;
  bool mip = ismip(copy);
  // For a MIP this is the larger of the two tolerances, otherwise ten times FeasibilityTol. The
  // first solution is taken whatever its violation and may raise the limit: with a tolerance of
  // 1e-5 and a first violation of 3e-5, a later solution at 2e-5 stays and one at 4e-5 is left
  // out.
  double tol = mip ? std::max(menv->FeasibilityTol, menv->IntFeasTol) : 10.0 * menv->FeasibilityTol;
  int limit = std::min(menv->PoolSolutions, kept.count);
  SavedSols &s = r->saved;
  size_t len = static_cast<size_t>(limit > 0 ? limit : 1);
  s.sols = envzalloc<double *>(menv, len);
  s.fingerprints = envzalloc<double>(menv, len);
  s.objvals = envzalloc<double>(menv, len);
  if (!s.sols || !s.fingerprints || !s.objvals) return TVK_ERROR_OUT_OF_MEMORY;
  s.capacity = limit;
  double *x = envalloc<double>(menv, static_cast<size_t>(n > 0 ? n : 1));
  if (!x) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard g(menv, x);
  for (int i = -1; i < kept.count && s.count < limit; i++) {
    int slot = i < 0 ? kept.best : kept.recent(i);
    if (i >= 0 && slot == kept.best) continue;
    int rc = working == copy ? 0 : uncrushsol(copy, kept.sols[slot], x, n);
    if (!rc && working == copy) std::memcpy(x, kept.sols[slot], sizeof(double) * static_cast<size_t>(n));
    double vio = 0.0, intvio = 0.0;
    if (!rc) rc = maxsolvio(model, x, 1, &vio, mip ? &intvio : nullptr, 0);
    if (rc) return rc;
    vio = std::max(vio, intvio);
    if (s.count == 0) {
      tol = std::max(tol, vio);
    } else if (vio > tol) {
      continue;
    }
    // The pool gets a vector of its own, because x is overwritten in the next round.
    double *copyx = envalloc<double>(menv, static_cast<size_t>(n > 0 ? n : 1));
    if (!copyx) return TVK_ERROR_OUT_OF_MEMORY;
    if (n > 0) std::memcpy(copyx, x, sizeof(double) * static_cast<size_t>(n));
    double obj = 0.0;
    evalobj(model, copyx, &obj);
    s.sols[s.count] = copyx;
    s.objvals[s.count] = obj;
    s.fingerprints[s.count++] = solfingerprint(copyx, n);
  }
  r->solcount = s.count;
  if (s.count == 0) return 0;
  r->x = envalloc<double>(menv, static_cast<size_t>(n > 0 ? n : 1));
  if (!r->x) return TVK_ERROR_OUT_OF_MEMORY;
  if (n > 0) std::memcpy(r->x, s.sols[0], sizeof(double) * static_cast<size_t>(n));
  return 0;
}

int MipPasses::finish() {
  MipResult *r = model->mipresult;
  if (!r) {
    if (int rc = newmipresult(model)) return rc;
    r = model->mipresult;
  } else {
    resetmipresult(model);
  }
  // Records the passes that were started, not the number of levels; the count is 0 when presolve
  // decided the model.
  if (int rc = storemultiobjpasses(model, run, started)) return rc;
  r->status = status;
  r->nodecount = nodes;
  r->itercount = iters;
  r->bariter = static_cast<int32_t>(bariters);
  r->pdhgiter = pdhgiters;
  r->firstsolnode = firstsolnode;
  // Without allremoved only the status and counters are stored. Otherwise the solution is
  // recovered from the presolve record alone, with no presolved vector to start from, and becomes
  // a pool of one.
  if (!working) {
    if (!allremoved) return 0;
    r->x = envalloc<double>(menv, static_cast<size_t>(n > 0 ? n : 1));
    if (!r->x) return TVK_ERROR_OUT_OF_MEMORY;
    if (int rc = uncrushsol(copy, nullptr, r->x, n)) return rc;
    r->objval = r->objbound = r->objboundc = 1e101;
    if (int rc = initsavedsols(model)) return rc;
    SavedSols &s = r->saved;
    s.sols[0] = envalloc<double>(menv, static_cast<size_t>(n > 0 ? n : 1));
    if (!s.sols[0]) return TVK_ERROR_OUT_OF_MEMORY;
    if (n > 0) std::memcpy(s.sols[0], r->x, sizeof(double) * static_cast<size_t>(n));
    evalobj(model, r->x, &s.objvals[0]);
    s.fingerprints[0] = solfingerprint(r->x, n);
    s.count = 1;
    r->solcount = 1;
    return 0;
  }
  if (const MipResult *w = working->mipresult) {
    r->opennodecount = w->opennodecount;
    r->topen = w->topen;
    r->itercount0 = w->itercount0;
    r->threads = w->threads;
  } else {
    r->threads = 1;
    if (const InteriorSol *sol = working->interiorsol) {
      r->bariter = sol->bariter;
      r->threads = sol->threads;
    } else if (const SolQuality *q = working->solquality) {
      r->itercount = q->itercount;
    }
  }
  if (kept.count > 0) {
    if (int rc = finalpool()) return rc;
    if (r->status == 4) r->status = 5;
    if (r->status == 3) r->status = 12;
  }
  return 0;
}

// Runs after errors too. leavepassenv does nothing when no pass environment is in place.
// run->presolved is only dropped, since the copy still refers to that model.
void MipPasses::cleanup() {
  if (copy) copy->env->TORV_PAR_CONCURRENTMODE = concurrentmode;
  if (working) {
    working->env->TORV_PAR_CONCURRENTMODE = concurrentmode;
    leavepassenv(&pe);
  }
  run->presolved = nullptr;
}

int MipPasses::run_() {
  int rc = opening();
  if (!rc) rc = presolve();
  if (!rc && working) rc = passes();
  if (!rc) rc = finish();
  cleanup();
  return rc;
}

}  // namespace

// Needs model->multiobjmodel to be set and run to come from newmultiobjrun for the same model. The
// destructors release the pass objective and the kept solutions.
int optimizemultiobjmip(Model *model, MultiObjRun *run, WorkCounter *counter) {
  MipPasses mp(model, run, counter);
  mp.copy = model->multiobjmodel;
  mp.sense = model->pdata->modelsense == -1 ? -1.0 : 1.0;
  mp.k = run->numobj;
  mp.l = run->numpasses;
  mp.n = model->pdata->numvars;
  return mp.run_();
}

}  // namespace tvk
