// The LP path of multi-objective solving: one LP per priority level, the
// optimal face of earlier levels kept by fixing columns with a clearly
// nonzero reduced cost at their bound and by turning rows with a clearly
// nonzero dual into equations, the basis of one pass starting the next,
// and, after passes on a presolved model, a final re-solve of the working
// copy from the mapped-back basis so that solution and basis belong to the
// model itself.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/limits.h"
#include "env/log.h"
#include "env/quality.h"
#include "io/io.h"
#include "lp/lpres.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "lp/sopt.h"
#include "lp/userdata.h"
#include "mip/savedsols.h"
#include "model/attrset.h"
#include "model/callback.h"
#include "model/lpchg.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/wsquery.h"
#include "presolve/crush.h"
#include "presolve/lppost.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "runtime/malloc.h"
#include "solve/multiobjrun.h"
#include "solve/solve.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// A bound fixing or a row made an equation, recorded on the working
// model's indices.
struct Fixing {
  // A column fixing keeps the bound value and the side to change: '<' lowers the upper bound to
  // value, '>' raises the lower bound to it. A row entry has sense '=' and an unused value of 0.
  int index;
  double value;
  char sense;
};

// Owns its block and frees it on destruction through the environment it came from, so every early
// return releases it. Pass it by reference: two copies would free the same p.
template <class T> struct Buffer {
  Env *env = nullptr;
  T *p = nullptr;
  int len = 0;
  ~Buffer() { envfree(env, p); }
  // Entries start at zero. At least one is requested even for n = 0, so a null p means that memory
  // ran out and not that the model is empty. An earlier block is not freed, so call this once per
  // buffer.
  bool alloc(Env *e, int n) {
    env = e;
    len = n;
    p = envzalloc<T>(env, static_cast<size_t>(n > 0 ? n : 1));
    return p != nullptr;
  }
  // Room for one more entry beyond count.
  bool room(int count) {
    // Doubles with a margin: a full buffer of 16 grows to 16 * 2 + 16 = 48. The block can move, so
    // pointers into p do not survive this call.
    if (count < len) return true;
    int want = len * 2 + 16;
    if (!envresize(env, &p, static_cast<size_t>(want))) return false;
    len = want;
    return true;
  }
  T &operator[](int i) { return p[i]; }
};

struct LpPasses {
  LpPasses(Model *m, MultiObjRun *r, WorkCounter *c) : model(m), menv(m->env), run(r), counter(c) {}
  Model *model;
  Env *menv;
  MultiObjRun *run;
  WorkCounter *counter;
  Model *copy = nullptr;
  // The model the passes solve: the copy itself, or its presolved model; null when presolve
  // settled the outcome or removed everything.
  Model *working = nullptr;
  PassEnv pe{};
  double sense = 1.0;
  int k = 0, l = 0, n = 0, m = 0;
  int wn = 0, wm = 0;          // size of the working model
  int mode = 0;
  bool allremoved = false;
  int passesrun = 0;            // passes stored for NumObjPasses
  bool reachedlast = false;
  double fixtol = 1e-10;
  // Smallest reduced cost or dual that counts as clearly nonzero; set anew after each optimal
  // pass.
  double theta = 0.0;
  // Saved parameters, restored on return.
  Env *cenv = nullptr;
  int concurrentmode = -1, presolve = -1, dualreductions = 1, precrush = 0, unscaledvio = -2;
  // The LP solution list (model columns) with fingerprints.
  double **list = nullptr;
  double *listfp = nullptr;
  int listcount = 0;
  // Per column and row of the working model (or of the model after a
  // mapping back): statuses, the saved basis, primal values and slacks,
  // reduced costs and duals.
  Buffer<int32_t> stat, savedbasis;
  bool hassaved = false;
  Buffer<double> xs, dy, lb, ub, x;
  Buffer<Fixing> fixes, rows;
  // nfix and nrows count what is recorded, fixapplied and rowsapplied what the working model
  // already has; applyfixings sends just the difference.
  int nfix = 0, nrows = 0, fixapplied = 0, rowsapplied = 0;
  // The current level's objective in the model's columns.
  Buffer<double> dense;
  double con = 0.0;
  int32_t prevprio = 2000000001;
  char name[24] = "";
  double runtime0 = 0.0, work0 = 0.0;
  PresolveRec *detachedrec = nullptr;
  Model *detachedpre = nullptr;

  // Entries handed to the solution pool are null by now, so this releases just the solutions still
  // owned here.
  ~LpPasses() {
    for (int i = 0; i < listcount; i++) envfree(menv, list[i]);
    envfree(menv, list);
    envfree(menv, listfp);
  }
  int run_();
  void resolvemode();
  int opening(bool *done);
  int buffers();
  int passes();
  int onepass(int p, bool *more);
  void methodrule(int p);
  int solvepass(int p);
  int retry(int p);
  int statuses();
  void recordfixings();
  int passsolution();
  int listsolution(const double *sol, int *index);
  int applyfixings();
  int finalresolve();
  int translatefixings();
  int resimplex();
  int results();
  void restore();
};

// Chooses the presolve mode for the whole run. A solve by method 2 or 6 without crossover may
// leave no basis, which the mapping back from a presolved model takes as input, so such a setting
// forces 0. With MultiObjPre at 2, 11 levels reduce the mode to 1 and a single level gives 0.
void LpPasses::resolvemode() {
  int cross = cenv->Crossover, method = menv->Method;
  bool interior = cross == 0 && (method == 2 || method == 6);
  mode = cenv->MultiObjPre;
  if (mode == -1) mode = cenv->Presolve == 0 ? 0 : 1;
  if (interior) mode = 0;
  // The passes share one working model, so a single pass environment with such a setting switches
  // the initial presolve off for all of them.
  for (int i = 0; mode != 0 && i < model->nummultiobjenvs; i++) {
    const Env *e = model->multiobjenvs[i];
    if (e && e->Crossover == 0 && (e->Method == 2 || e->Method == 6)) mode = 0;
  }
  if (mode == 2 && l >= 11) mode = 1;
  if (l < 2) mode = 0;
}

// Leaves one of three states: a working model to solve; allremoved with working null, where
// finalresolve still has to map a solution back; or done set, where presolve found a final status
// and just results follows.
int LpPasses::opening(bool *done) {
  *done = false;
  resolvemode();
  int rc = model->mipresult ? 0 : newmipresult(model);
  if (rc) return rc;
  resetmipresult(model);
  logmultiobjstart(model, k, l);
  working = copy;
  if (mode < 1) return 0;
  PresolveOutcome out{};
  if ((rc = multiobjpresolve(model, copy, mode, 1, counter, &out))) return rc;
  if (out.allremoved) {
    allremoved = true;
    // Status 2 is what lets run_ go on to finalresolve although no pass is run.
    model->status = model->mipresult->status = 2;
    working = nullptr;
    return 0;
  }
  if (out.status != 0) {
    model->status = model->mipresult->status = out.status;
    working = nullptr;
    *done = true;
    return 0;
  }
  if (Model *pre = copy->presolved) {
    working = pre;
    run->presolved = pre;
    // The presolved model has an environment of its own, so termination links and callbacks must
    // be brought over for stop requests and host calls to work during the passes.
    inheritterminate(pre->env, menv);
    if ((rc = copycallbacks(cenv, pre->env, pre))) return rc;
    return allocmultiobjcrush(run, copy, pre);
  }
  return 0;
}

// Sized for the larger of the two models, since the same arrays hold working-model indices during
// a pass and model indices after a mapping back. With 100 columns and 50 rows against a presolved
// 60 and 55, cols is 100 and all is 155. Needs working from opening.
int LpPasses::buffers() {
  int cols = std::max(n, working ? working->pdata->numvars : 0);
  int all = cols + std::max(m, working ? working->pdata->numconstrs : 0);
  // Each pass adds at most one solution and the final re-solve one more, so listsolution needs no
  // growth check.
  list = envzalloc<double *>(menv, static_cast<size_t>(l + 1));
  listfp = envzalloc<double>(menv, static_cast<size_t>(l + 1));
  if (!list || !listfp || !stat.alloc(menv, all) || !savedbasis.alloc(menv, all) || !xs.alloc(menv, all) ||
      !dy.alloc(menv, all) || !lb.alloc(menv, cols) || !ub.alloc(menv, cols) || !x.alloc(menv, cols) ||
      !fixes.alloc(menv, 16) || !rows.alloc(menv, 16) || !dense.alloc(menv, n))
    return TVK_ERROR_OUT_OF_MEMORY;
  // A negative parameter selects 1e-10; otherwise the feasibility tolerance is the cap, so 1e-4
  // with a tolerance of 1e-6 gives 1e-6.
  double ft = menv->TORV_PAR_FIXTOL;
  fixtol = ft >= 0 ? std::min(ft, menv->FeasibilityTol) : 1e-10;
  return 0;
}

// Picks the method of later passes; the first keeps its own. The previous solution satisfies the
// new fixings and equations up to tolerance, so its basis is a good start for a simplex when just
// the objective changes. Must run after enterpassenv, which puts the pass's settings in force.
void LpPasses::methodrule(int p) {
  if (p == 0) return;
  Env *objenv = p < model->nummultiobjenvs ? model->multiobjenvs[p] : nullptr;
  // A pass environment that sets either parameter takes precedence over the general rule.
  if (objenv && (objenv->MultiObjMethod != -1 || objenv->Method != -1)) return;
  Env *we = working->env;
  switch (cenv->MultiObjMethod) {
    case -1:
      if (haswarmbasis(working)) we->Method = 0;
      break;
    // Value 2 resets the model and leaves Method as the pass environment has it.
    case 2: resetmodel(working, 0); break;
    default: we->Method = cenv->MultiObjMethod; break;
  }
}

int LpPasses::solvepass(int p) {
  Env *we = working->env;
  if (menv->TORV_PAR_DUMP) {
    char base[32];
    std::snprintf(base, sizeof base, "mobj%d", p);
    if (int rc = dumpmodel(working, base)) return rc;
  }
  // The link is redirected for this pass alone, the retry included, and the old one is put back
  // even when the solve fails.
  std::atomic<int> *link = we->termlinks[2].load();
  we->termlinks[2].store(&run->stop);
  run->stop.store(0);
  double cutoff = we->Cutoff, vtime = we->TORV_PAR_VTIMELIMIT, time = we->TimeLimit, work = we->WorkLimit;
  // Replaces just the default; a concurrent mode chosen by the user stays.
  if (p > 0 && concurrentmode == -1) we->TORV_PAR_CONCURRENTMODE = 1;
  int rc = solvemodel(working, counter);
  // Every fixing and equation holds at the previous pass's solution up to tolerance, so the
  // feasible set cannot really have become empty.
  if (!rc && p > 0 && (working->status == 3 || working->status == 4)) rc = retry(p);
  we->termlinks[2].store(link);
  run->stop.store(0);
  we->Cutoff = cutoff;
  we->TORV_PAR_VTIMELIMIT = vtime;
  we->TimeLimit = time;
  we->WorkLimit = work;
  return rc;
}

// An infeasible answer after the first pass comes from numerical trouble:
// solved once more with the other simplex, unscaled, without presolve, from
// the previous pass's basis.
int LpPasses::retry(int p) {
  Env *we = working->env;
  int savedpresolve = we->Presolve, savedscale = we->ScaleFlag;
  // Method 0 becomes 1 and anything else, such as -1 or 2, becomes 0. The exception is 0 with
  // presolve on and MultiObjMethod 2, which stays at 0.
  if (we->Method == 0 && (we->Presolve == 0 || cenv->MultiObjMethod != 2))
    we->Method = 1;
  else
    we->Method = 0;
  if (we->ScaleFlag != 0) we->ScaleFlag = 0;
  we->Presolve = 0;
  // The reset comes before the basis is set, so that the solve starts from the statuses given
  // here. They are in working-model indices, columns first and rows from wn on.
  int rc = resetmodel(working, 0);
  TVKmodel *h = reinterpret_cast<TVKmodel *>(working);
  if (!rc && hassaved && wn > 0) rc = TVKsetintattrarray(h, "VBasis", 0, wn, savedbasis.p);
  if (!rc && hassaved && wm > 0) rc = TVKsetintattrarray(h, "CBasis", 0, wm, savedbasis.p + wn);
  if (!rc) {
    logprintf(menv, "\nWarning: wrong answer due to numeric issues, resolve LP for objective %d ...\n\n", p + 1);
    rc = solvemodel(working, counter);
  }
  we->Presolve = savedpresolve;
  we->ScaleFlag = savedscale;
  return rc;
}

// Statuses of the working model's columns and rows: its basis, or, after
// an interior solve without basis, read off the reduced costs and slacks.
int LpPasses::statuses() {
  // Fills dy and stat with columns first and rows from wn on, the layout recordfixings reads.
  int rc = getlprcpi(working, dy.p, dy.p + wn);
  if (rc) return rc;
  if (working->lpwork) {
    if ((rc = getlpbasis(working, stat.p, stat.p + wn))) return rc;
    // A separate copy is needed because passsolution overwrites stat with statuses of the model's
    // own columns, while a retry in the next pass needs those of the working model.
    std::memcpy(savedbasis.p, stat.p, sizeof(int32_t) * static_cast<size_t>(wn + wm));
    hassaved = true;
    return 0;
  }
  double *rc_ = dy.p, *pi = dy.p + wn;
  if ((rc = getstoredx(working, 0, wn, nullptr, xs.p))) return rc;
  if ((rc = getstoredslack(working, 0, 0, wm, nullptr, xs.p + wn))) return rc;
  if ((rc = getstoredpi(working, 0, 0, wm, nullptr, pi, counter))) return rc;
  if ((rc = getstoredrc(working, 0, wn, nullptr, rc_, counter))) return rc;
  // Brings the stored values to one sign convention for both senses. When minimising, a '<' row
  // with dual -2 gets 2; when maximising, a reduced cost of -3 becomes 3.
  for (int i = 0; i < wm; i++) pi[i] = -sense * pi[i];
  for (int j = 0; j < wn; j++) rc_[j] = sense * rc_[j];
  for (int j = 0; j < wn; j++) {
    double r = rc_[j], v = xs[j];
    // Without a basis, a column counts as at its bound when its reduced cost exceeds both theta
    // and its distance to that bound. With theta 1e-6, a reduced cost of 0.5 at distance 1e-7
    // gives -1, while 1e-5 at distance 0.01 gives 0.
    stat[j] = r > theta && r > v - lb[j] ? -1 : (r < -theta && -r > ub[j] - v ? -2 : 0);
  }
  const char *senses = working->pdata->sense;
  for (int i = 0; i < wm; i++) {
    // After the flip for '>' rows, a positive d means a binding row for either inequality.
    double d = senses[i] == '>' ? -pi[i] : pi[i];
    stat[wn + i] = d > theta && d > xs[wn + i] ? -1 : 0;
  }
  return 0;
}

// Keeps later passes on this level's optimal face. Moving a column off a bound where its reduced
// cost is 0.5 costs 0.5 per unit, so every optimal point has it at the bound. For bounds 0 to 10
// and status -1 this records {j, 0, '<'} and sets ub to 0.
void LpPasses::recordfixings() {
  for (int j = 0; j < wn; j++) {
    // lb and ub follow the recorded fixings, so a column fixed in an earlier pass has no range
    // left and is not recorded twice.
    if (!(ub[j] - lb[j] > fixtol)) continue;
    double r = dy[j];
    char s = 0;
    double v = 0.0;
    // Both tests are needed: a column at its bound with a reduced cost near zero can still move
    // without loss, and must stay free for later levels.
    if (stat[j] == -1 && r > theta) {
      s = '<';
      v = lb[j];
      ub[j] = v;
    } else if (stat[j] == -2 && r < -theta) {
      s = '>';
      v = ub[j];
      lb[j] = v;
    }
    if (!s || !fixes.room(nfix)) continue;
    fixes[nfix++] = Fixing{j, v, s};
  }
  const char *senses = working->pdata->sense;
  for (int i = 0; i < wm; i++) {
    double d = senses[i] == '>' ? -dy[wn + i] : dy[wn + i];
    // Rows turned into equations by earlier passes already read '=' here, because applyfixings has
    // updated the working model.
    if (d > theta && senses[i] != '=' && rows.room(nrows)) rows[nrows++] = Fixing{i, 0.0, '='};
  }
}

// Enters sol into the LP solution list unless it is there; *index is its
// place.
int LpPasses::listsolution(const double *sol, int *index) {
  double f = solfingerprint(sol, n);
  // A repeated solution keeps its old place, so the last entry need not be the latest one; results
  // corrects that.
  for (int i = 0; i < listcount; i++)
    if (samesolution(list[i], listfp[i], sol, f, n)) {
      *index = i;
      return 0;
    }
  double *c = envalloc<double>(menv, static_cast<size_t>(n > 0 ? n : 1));
  if (!c) return TVK_ERROR_OUT_OF_MEMORY;
  if (n > 0) std::memcpy(c, sol, sizeof(double) * static_cast<size_t>(n));
  list[listcount] = c;
  listfp[listcount] = f;
  *index = listcount++;
  return 0;
}

// Works in the model's own columns and adds the constant: coefficients 2 and -1, constant 3 and x
// = (4, 5) give 3 + 8 - 5 = 6.
double levelvalue(const double *dense, double con, const double *x, int n) {
  double v = con;
  for (int j = 0; j < n; j++) v += dense[j] * x[j];
  return v;
}

// The pass solution in the model's columns, kept when it is feasible
// enough (or the last pass's), else the previous pass's stands.
int LpPasses::passsolution() {
  int rc;
  if (working == copy) {
    rc = getlpxslack(working, x.p, nullptr);
  } else {
    const PresolveRec *rec = copy->presolverec;
    // From here on stat, xs and dy describe the copy's columns and rows, no longer the working
    // model's.
    rc = uncrushlpbasis(copy, copy->pdata, working->lpwork, rec->maprows, rec->mapcols, rec, stat.p, xs.p, dy.p,
                        working->pdata);
    if (!rc) std::memcpy(x.p, xs.p, sizeof(double) * static_cast<size_t>(n));
  }
  if (rc) return rc;
  double vio = 0.0;
  if ((rc = maxsolvio(model, x.p, 1, &vio, nullptr, 0))) return rc;
  int p = run->pass;
  PassResults e = passarrays(run);
  // With a feasibility tolerance of 1e-6, a violation of 5e-6 is accepted and 2e-5 is not. The
  // last pass takes its solution regardless, since no later pass can supply one.
  if (vio < 10.0 * menv->FeasibilityTol || p == l - 1) {
    int at = 0;
    if ((rc = listsolution(x.p, &at))) return rc;
    if (!run->passsol && !(run->passsol = envalloc<double>(menv, static_cast<size_t>(n > 0 ? n : 1))))
      return TVK_ERROR_OUT_OF_MEMORY;
    if (n > 0) std::memcpy(run->passsol, x.p, sizeof(double) * static_cast<size_t>(n));
    // The pass is optimal when this is reached, so bound and value coincide.
    e.objval[p] = e.objbound[p] = levelvalue(dense.p, con, x.p, n);
  } else if (p > 0 && run->passsol) {
    e.objval[p] = e.objval[p - 1];
    e.objbound[p] = e.objbound[p - 1];
  }
  e.itercount[p] = working->solquality ? working->solquality->itercount : 0.0;
  e.status[p] = working->status;
  run->keptcount = listcount;
  run->concurrent = nullptr;
  return 0;
}

// Sends the entries recorded since the last call to whatever working points to; translatefixings
// relies on this to reach the copy.
int LpPasses::applyfixings() {
  int cnt = nfix - fixapplied;
  int rc = 0;
  if (cnt > 0) {
    Buffer<int> ind;
    Buffer<double> val;
    Buffer<char> sen;
    if (!ind.alloc(menv, cnt) || !val.alloc(menv, cnt) || !sen.alloc(menv, cnt)) return TVK_ERROR_OUT_OF_MEMORY;
    for (int i = 0; i < cnt; i++) {
      const Fixing &f = fixes[fixapplied + i];
      ind[i] = f.index;
      val[i] = f.value;
      sen[i] = f.sense;
    }
    rc = chgbounds(working, cnt, ind.p, val.p, sen.p);
  }
  int rcnt = nrows - rowsapplied;
  if (!rc && rcnt > 0) {
    Buffer<int> ind;
    Buffer<char> sen;
    if (!ind.alloc(menv, rcnt) || !sen.alloc(menv, rcnt)) return TVK_ERROR_OUT_OF_MEMORY;
    for (int i = 0; i < rcnt; i++) {
      ind[i] = rows[rowsapplied + i].index;
      sen[i] = '=';
    }
    rc = chgsense(working, 0, rcnt, ind.p, sen.p);
  }
  // The next solve and the next recordfixings both need the new bounds and senses in the model
  // data.
  if (!rc) rc = applypendingchanges(working);
  fixapplied = nfix;
  rowsapplied = nrows;
  return rc;
}

int LpPasses::onepass(int p, bool *more) {
  *more = false;
  run->pass = p;
  initpassentries(run, p);
  // The working model's totals run on across passes, so a pass's own share is a difference: 3.0
  // before and 4.5 after give 1.5.
  runtime0 = working->Runtime;
  work0 = working->Work;
  int rc = buildpassobjective(model, run->objpass, p, &prevprio, dense.p, &con, name);
  if (!rc) rc = setpassobjective(model, working, run, dense.p, con);
  if (rc) return rc;
  logpassheader(menv, p, name);
  if ((rc = enterpassenv(model, &pe, p, runtime0, work0, counter, 0))) return rc;
  methodrule(p);
  if ((rc = solvepass(p))) return rc;
  MipResult *r = model->mipresult;
  if (const SolQuality *q = working->solquality) {
    r->itercount += q->itercount;
    r->bariter += q->bariter;
    r->pdhgiter += q->pdhgiter;
  }
  model->status = r->status = working->status;
  // Without an optimum there is no face to keep, so more stays false and the passes end without an
  // error; what earlier passes stored remains.
  if (working->status != 2) return 0;
  passesrun = p + 1;
  if (p == l - 1) reachedlast = true;
  // No fixings are needed after the last level, and on a presolved model finalresolve takes the
  // solution and fills in this pass's entries.
  if (working != copy && p == l - 1) return 0;
  double abstol = 0.0, reltol = 0.0;
  passtolerances(model, run, p, &abstol, &reltol);
  // A larger absolute tolerance leaves more columns free: with OptimalityTol 1e-6 and abstol 0.01,
  // a reduced cost of 0.005 no longer fixes its column.
  theta = std::max(menv->OptimalityTol, abstol);
  if ((rc = statuses())) return rc;
  // Must come before passsolution, which can overwrite stat and dy with values in other indices.
  recordfixings();
  if ((rc = passsolution())) return rc;
  PassResults e = passarrays(run);
  e.runtime[p] = working->Runtime - runtime0;
  e.work[p] = working->Work - work0;
  if ((rc = multiobjpassdone(model, counter))) return rc;
  *more = p + 1 < l;
  return *more ? applyfixings() : 0;
}

int LpPasses::passes() {
  pe.working = working;
  wn = working->pdata->numvars;
  wm = working->pdata->numconstrs;
  // Read once, before any fixing; recordfixings keeps the two arrays current from then on.
  getvarlbs(working, 0, wn, nullptr, lb.p);
  getvarubs(working, 0, wn, nullptr, ub.p);
  bool more = true;
  for (int p = 0; p < l && more; p++)
    if (int rc = onepass(p, &more)) return rc;
  leavepassenv(&pe);
  return 0;
}

// Fixings and equations recorded on the presolved model, on the working
// copy's own columns and rows: only columns that presolve carried over
// unchanged take a fixing.
int LpPasses::translatefixings() {
  // Inverts the presolve maps: if rowmap[7] is 3, rowof[3] becomes 7 and an equation on presolved
  // row 3 moves to row 7. Indices without an origin keep -1 and their entries are dropped.
  if (nfix == 0 && nrows == 0) return 0;
  PresolveRec *rec = detachedrec;
  Buffer<int32_t> kept, colof, rowof;
  int pn = detachedpre->pdata->numvars, pm = detachedpre->pdata->numconstrs;
  if (!kept.alloc(menv, rec->mapcols) || !colof.alloc(menv, pn) || !rowof.alloc(menv, pm))
    return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = buildkeptcolmap(menv, rec, kept.p)) return rc;
  std::fill(colof.p, colof.p + pn, -1);
  std::fill(rowof.p, rowof.p + pm, -1);
  for (int j = 0; j < rec->mapcols; j++)
    if (kept[j] >= 0 && kept[j] < pn) colof[kept[j]] = j;
  for (int i = 0; i < rec->maprows; i++)
    if (rec->rowmap[i] >= 0 && rec->rowmap[i] < pm) rowof[rec->rowmap[i]] = i;
  // The lists are compacted in place; the write position never passes the read position.
  int kf = 0, kr = 0;
  for (int i = 0; i < nfix; i++) {
    int j = colof[fixes[i].index];
    if (j >= 0) fixes[kf++] = Fixing{j, fixes[i].value, fixes[i].sense};
  }
  for (int i = 0; i < nrows; i++) {
    int r = rowof[rows[i].index];
    if (r >= 0) rows[kr++] = Fixing{r, 0.0, '='};
  }
  nfix = kf;
  nrows = kr;
  // The counters referred to the presolved model. At zero they make applyfixings send the whole
  // translated lists to the copy.
  fixapplied = rowsapplied = 0;
  Model *saved = working;
  working = copy;
  int rc = applyfixings();
  working = saved;
  return rc;
}

// The simplex on the working copy from the mapped-back statuses, after the
// fixed columns and equations were marked.
int LpPasses::resimplex() {
  for (int i = 0; i < nfix; i++) {
    const Fixing &f = fixes[i];
    // Compares the fixing with the copy's bound from before the fixings. A '<' entry with value 0
    // and lower bound 0 gets -4; with value 2, a bound the copy itself does not have, it gets -2.
    double side = f.sense == '<' ? lb[f.index] : ub[f.index];
    stat[f.index] = std::fabs(side - f.value) <= fixtol ? -4 : -2;
  }
  for (int i = 0; i < nrows; i++)
    if (stat[n + rows[i].index] < 0) stat[n + rows[i].index] = -4;
  SolQuality *q = copy->solquality;
  if (!q) {
    if (int rc = newsolquality(copy->env, &copy->solquality)) return rc;
    q = copy->solquality;
  }
  if (menv->OutputFlag >= 0) q->runtime = runseconds(counter);
  const LpWork *plp = detachedpre ? detachedpre->lpwork : copy->lpwork;
  if (plp && plp->headerdone) q->headerdone = 1;
  q->logcarry = 1;
  Env *ce = copy->env;
  double cutoff = ce->Cutoff, vtime = ce->TORV_PAR_VTIMELIMIT, time = ce->TimeLimit, work = ce->WorkLimit;
  // Just 0 and 1 name a simplex; any other Method is passed on as -1.
  int method = menv->Method == 0 || menv->Method == 1 ? menv->Method : -1;
  int rc = runsimplex(copy, method, stat.p, stat.p + n, xs.p, xs.p + n, nullptr, nullptr, counter);
  ce->Cutoff = cutoff;
  ce->TORV_PAR_VTIMELIMIT = vtime;
  ce->TimeLimit = time;
  ce->WorkLimit = work;
  if (rc) return rc;
  MipResult *r = model->mipresult;
  if (const LpWork *lp = copy->lpwork) r->itercount += lp->itercount + lp->runiters;
  model->status = r->status = copy->status;
  if (copy->status != 2) return 0;
  return getlpxslack(copy, x.p, nullptr);
}

int LpPasses::finalresolve() {
  // Record and presolved model are taken off the copy while its objective, bounds and senses
  // change, and put back before uncrushlpbasis, which reads them.
  detachedrec = copy->presolverec;
  detachedpre = copy->presolved;
  copy->presolverec = nullptr;
  copy->presolved = nullptr;
  int rc = 0;
  Model *timed = detachedpre ? detachedpre : copy;
  runtime0 = timed->Runtime;
  work0 = timed->Work;
  // The bounds the working copy had before the fixings, for the statuses
  // of fixed columns in a re-solve.
  getvarlbs(copy, 0, n, nullptr, lb.p);
  getvarubs(copy, 0, n, nullptr, ub.p);
  if (detachedpre) {
    // During the passes the objective went to the presolved model; the copy needs the last level's
    // objective and the translated fixings for a re-solve to mean the same problem.
    rc = setpassobjective(model, copy, run, dense.p, con);
    if (!rc) rc = translatefixings();
  }
  copy->presolverec = detachedrec;
  copy->presolved = detachedpre;
  detachedrec = nullptr;
  detachedpre = nullptr;
  if (rc) return rc;
  Model *pre = copy->presolved;
  const PresolveRec *rec = copy->presolverec;
  rc = uncrushlpbasis(copy, copy->pdata, pre ? pre->lpwork : nullptr, rec->maprows, rec->mapcols, rec, stat.p,
                      xs.p, dy.p, pre ? pre->pdata : nullptr);
  if (rc) return rc;
  std::memcpy(x.p, xs.p, sizeof(double) * static_cast<size_t>(n));
  double vio = 0.0;
  if ((rc = maxsolvio(model, x.p, 1, &vio, nullptr, 0))) return rc;
  MipResult *r = model->mipresult;
  // The simplex runs just when the mapped-back point violates the host's model too much, above
  // 1e-5 for a tolerance of 1e-6; otherwise the point is taken as it is.
  if (vio > 10.0 * menv->FeasibilityTol) {
    // Lasts until restore puts the saved value back.
    if (menv->TORV_PAR_UNSCALEDVIO == -2) menv->TORV_PAR_UNSCALEDVIO = -1;
    if ((rc = resimplex())) return rc;
    // x holds no optimal solution then, so nothing is listed and results works with the earlier
    // passes' solutions.
    if (copy->status != 2) return 0;
  } else {
    model->status = r->status = 2;
  }
  int at = 0;
  if ((rc = listsolution(x.p, &at))) return rc;
  int p = l - 1;
  run->pass = p;
  run->keptcount = listcount;
  // When presolve removed everything no pass was solved, and passesrun stays 0.
  if (reachedlast) passesrun = l;
  PassResults e = passarrays(run);
  e.itercount[p] = pre && pre->solquality ? pre->solquality->itercount : r->itercount;
  e.status[p] = pre ? pre->status : r->status;
  e.runtime[p] = timed->Runtime - runtime0;
  e.work[p] = timed->Work - work0;
  e.objval[p] = e.objbound[p] = levelvalue(dense.p, con, x.p, n);
  if (!run->passsol && !(run->passsol = envalloc<double>(menv, static_cast<size_t>(n > 0 ? n : 1))))
    return TVK_ERROR_OUT_OF_MEMORY;
  if (n > 0) std::memcpy(run->passsol, x.p, sizeof(double) * static_cast<size_t>(n));
  return multiobjpassdone(model, counter);
}

// Stores the pass records and then hands the listed solutions to the model's result, latest first.
// With an empty list the status is left as it is.
int LpPasses::results() {
  MipResult *r = model->mipresult;
  int rc = storemultiobjpasses(model, run, passesrun);
  if (rc || listcount == 0) return rc;
  // The final solution goes last: it is the latest.
  double f = solfingerprint(x.p, n);
  // Moves the final solution to the end and keeps the order of the others: A, B, C with x equal to
  // A becomes B, C, A. Fingerprints must rotate alike to stay paired. The last entry needs no
  // test, being in place already.
  for (int i = 0; i < listcount - 1; i++) {
    if (!samesolution(list[i], listfp[i], x.p, f, n)) continue;
    std::rotate(list + i, list + i + 1, list + listcount);
    std::rotate(listfp + i, listfp + i + 1, listfp + listcount);
    break;
  }
  const double *last = list[listcount - 1];
  // A copy of its own, because the list entry itself goes to the pool.
  r->x = envalloc<double>(menv, static_cast<size_t>(n > 0 ? n : 1));
  if (!r->x) return TVK_ERROR_OUT_OF_MEMORY;
  if (n > 0) std::memcpy(r->x, last, sizeof(double) * static_cast<size_t>(n));
  // Several objectives have no single value or bound, so these are marked as not available.
  r->objval = r->objbound = r->objboundc = 1e101;
  int count = std::min(listcount, menv->PoolSolutions);
  SavedSols &s = r->saved;
  size_t len = static_cast<size_t>(count > 0 ? count : 1);
  s.sols = envzalloc<double *>(menv, len);
  s.fingerprints = envzalloc<double>(menv, len);
  s.objvals = envzalloc<double>(menv, len);
  if (!s.sols || !s.fingerprints || !s.objvals) return TVK_ERROR_OUT_OF_MEMORY;
  s.capacity = count;
  for (int i = 0; i < count; i++) {
    // Counts back from the latest: four solutions with PoolSolutions 2 give the pool entries 3 and
    // 2.
    int from = listcount - 1 - i;
    s.sols[i] = list[from];
    // The pool owns the array now; the null keeps the destructor from freeing it.
    list[from] = nullptr;
    s.fingerprints[i] = listfp[from];
    double obj = 0.0;
    evalobj(model, s.sols[i], &obj);
    s.objvals[i] = obj;
    s.count = i + 1;
  }
  r->solcount = s.count;
  // A solution is at hand here, so an answer of infeasibility cannot stand as it is.
  if (r->status == 4) r->status = 5;
  if (r->status == 3) r->status = 12;
  model->status = r->status;
  return 0;
}

// Runs after success and failure alike, so an error in the middle of a pass still leaves its pass
// environment.
void LpPasses::restore() {
  if (detachedrec || detachedpre) {
    copy->presolverec = detachedrec;
    copy->presolved = detachedpre;
  }
  leavepassenv(&pe);
  cenv->TORV_PAR_CONCURRENTMODE = concurrentmode;
  cenv->Presolve = presolve;
  cenv->DualReductions = dualreductions;
  cenv->PreCrush = precrush;
  menv->TORV_PAR_UNSCALEDVIO = unscaledvio;
  // The run record outlives this object, and its callback handlers must no longer see the
  // presolved model.
  run->presolved = nullptr;
}

int LpPasses::run_() {
  cenv = copy->env;
  // Saved before opening, so that restore has the caller's values whichever step fails.
  concurrentmode = cenv->TORV_PAR_CONCURRENTMODE;
  presolve = cenv->Presolve;
  dualreductions = cenv->DualReductions;
  precrush = cenv->PreCrush;
  unscaledvio = menv->TORV_PAR_UNSCALEDVIO;
  bool done = false;
  int rc = opening(&done);
  if (!rc && !done) rc = buffers();
  if (!rc && !done && working) rc = passes();
  // Only passes on the initial presolve's model need the re-solve; a solve
  // of the copy itself leaves a presolved model of its own behind.
  bool presolved = allremoved || (working && working != copy);
  if (!rc && !done && presolved && model->mipresult->status == 2) rc = finalresolve();
  // Also runs when a pass ended without an optimum or presolve settled the status, so that
  // completed passes and their solutions are still reported.
  if (!rc) rc = results();
  restore();
  return rc;
}

}  // namespace

// The constructor takes just the three pointers; the copy, the sense and the sizes must be set
// before run_, which reads them from its first steps on.
int optimizemultiobjlp(Model *model, MultiObjRun *run, WorkCounter *counter) {
  LpPasses lp(model, run, counter);
  lp.copy = model->multiobjmodel;
  lp.sense = model->pdata->modelsense == -1 ? -1.0 : 1.0;
  lp.k = run->numobj;
  lp.l = run->numpasses;
  lp.n = model->pdata->numvars;
  lp.m = model->pdata->numconstrs;
  return lp.run_();
}

}  // namespace tvk
