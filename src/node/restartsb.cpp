// Strong-branch fixing before a restart: on the relaxation at its optimal
// basis, columns and inequality rows that no point of the LP region moves
// off their bound are found with an auxiliary LP and fixed (or turned into
// equalities), and nonbasic integer columns are tried one unit away from
// their bound in order of |reduced cost|. A trial whose LP objective
// reaches the cutoff fixes the column at its bound; any other trial leaves
// a bound that holds once the cutoff falls below the trial's objective.
// The findings go into the caller's bound arrays only: the model keeps the
// bounds installed at the start. A template over the scalar of the model's
// record; the binary128 instance keeps its solves in binary128 through the
// Quad parameter.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "lp/lpres.h"
#include "lp/lpview.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "lp/scale.h"
#include "lp/sopt.h"
#include "mip/adaptrows.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"
#include "model/load.h"
#include "model/lpchg.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/update.h"
#include "model/wsquery.h"
#include "node/strongbranch.h"
#include "runtime/malloc.h"
#include "runtime/signal.h"
#include "runtime/sort.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr double CUTOFFNONE = 5e99;

// The settings a run changes, restored on every exit.
struct FixParams {
  Env *env;
  int quad, primdualswitch, endfac, rcfix;
  double vtimelimit;
  void restore() const {
    env->Quad = quad;
    env->TORV_PAR_PRIMDUALSWITCH = primdualswitch;
    env->TORV_PAR_SIMPLEXENDFAC = endfac;
    env->TORV_PAR_RCFIX = rcfix;
    env->TORV_PAR_VTIMELIMIT = vtimelimit;
  }
};

template <class U> struct Buf {
  Env *env;
  U *p = nullptr;
  explicit Buf(Env *e) : env(e) {}
  ~Buf() { envfreep(env, &p); }
  bool alloc(size_t n) { return n == 0 || (p = envalloc<U>(env, n)) != nullptr; }
  U &operator[](size_t i) { return p[i]; }
};

// The relaxation solved from scratch by the dual simplex until it is
// optimal with a dual pricing record and a factor without updates: at most
// five solves. *ready false when that does not happen.
int freshsolve(Model *model, WorkCounter *counter, bool *ready) {
  *ready = false;
  for (int solves = 0; solves < 5; solves++) {
    if (int rc = runsimplex(model, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, counter)) return rc;
    if (model->status != TVK_OPTIMAL) return 0;
    const LpWork *lp = model->lpwork;
    if (lp && lphasdualpricing(lp) && getfactorupdates(lp) == 0) {
      *ready = true;
      return 0;
    }
  }
  return 0;
}

// The auxiliary LP of the implied-equality step: the relaxation's rows and
// columns with objective 0, one added slack column per tight row (which
// becomes an equality), and the listed items allowed to move at most 0.001
// off their bound, each move rewarded. Its optimum equals S exactly when
// no listed item can leave its bound anywhere in the LP region.
struct EqualityStep {
  Model *model;
  MipWork *mip;
  Env *env;
  int n, m;
  double *lb, *ub;
  const double *x;
  const int *vbasis;
  int *nfixed;
  WorkCounter *counter;
  WorkTimer *timer;
  Model *aux = nullptr;

  // Items: columns k < n, slack columns n + t of tight row rows[t].
  int ncols = 0, ntight = 0;
  int *cols = nullptr, *rows = nullptr;
  int *items = nullptr, nitems = 0;
  char *atlower = nullptr;  // per aux column: at-lower (1) or at-upper (0) item

  ~EqualityStep() {
    if (aux) freemodelinternal(&aux);
    envfreep(env, &cols);
    envfreep(env, &rows);
    envfreep(env, &items);
    envfreep(env, &atlower);
  }

  // Objective and bounds of the listed items; S the objective when none moves.
  int setitems(double *S) {
    *S = 0;
    TVKmodel *h = reinterpret_cast<TVKmodel *>(aux);
    Buf<double> obj(env), lo(env), hi(env);
    Buf<int> idx(env);
    size_t c = static_cast<size_t>(nitems);
    if (!obj.alloc(c) || !lo.alloc(c) || !hi.alloc(c) || !idx.alloc(c)) return TVK_ERROR_OUT_OF_MEMORY;
    for (int i = 0; i < nitems; i++) {
      int k = items[i];
      idx[i] = k;
      if (k >= n) {
        obj[i] = -1;
        lo[i] = 0;
        hi[i] = 0.001;
      } else if (atlower[k]) {
        obj[i] = -1;
        *S -= lb[k];
        lo[i] = lb[k];
        hi[i] = std::min(ub[k], lb[k] + 0.001);
      } else {
        obj[i] = 1;
        *S += ub[k];
        lo[i] = std::max(lb[k], ub[k] - 0.001);
        hi[i] = ub[k];
      }
    }
    if (nitems == 0) return 0;
    if (int rc = TVKsetdblattrlist(h, "Obj", nitems, idx.p, obj.p)) return rc;
    if (int rc = TVKsetdblattrlist(h, "LB", nitems, idx.p, lo.p)) return rc;
    if (int rc = TVKsetdblattrlist(h, "UB", nitems, idx.p, hi.p)) return rc;
    return applypendingchanges(aux);
  }

  // The listed items back to objective 0 and their full bounds.
  int resetitems() {
    TVKmodel *h = reinterpret_cast<TVKmodel *>(aux);
    Buf<double> obj(env), lo(env), hi(env);
    size_t c = static_cast<size_t>(nitems);
    if (!obj.alloc(c) || !lo.alloc(c) || !hi.alloc(c)) return TVK_ERROR_OUT_OF_MEMORY;
    for (int i = 0; i < nitems; i++) {
      int k = items[i];
      obj[i] = 0;
      lo[i] = k < n ? lb[k] : 0;
      hi[i] = k < n ? ub[k] : 1e100;
    }
    if (nitems == 0) return 0;
    if (int rc = TVKsetdblattrlist(h, "Obj", nitems, items, obj.p)) return rc;
    if (int rc = TVKsetdblattrlist(h, "LB", nitems, items, lo.p)) return rc;
    if (int rc = TVKsetdblattrlist(h, "UB", nitems, items, hi.p)) return rc;
    return applypendingchanges(aux);
  }

  // The tight rows and the at-bound columns; false when there is nothing.
  int listitems(const double *slack, const char *sense, bool *any) {
    *any = false;
    const AdaptRowMap *adapt = static_cast<const AdaptRowMap *>(mip->adaptmap);
    int mm = std::min(m, mip->model->pdata->numconstrs);
    cols = envalloc<int>(env, static_cast<size_t>(std::max(n, 1)));
    rows = envalloc<int>(env, static_cast<size_t>(std::max(m, 1)));
    items = envalloc<int>(env, static_cast<size_t>(n) + static_cast<size_t>(m) + 1);
    atlower = envalloc<char>(env, static_cast<size_t>(n) + static_cast<size_t>(m) + 1);
    if (!cols || !rows || !items || !atlower) return TVK_ERROR_OUT_OF_MEMORY;
    // The slack of a '>' row reads as rhs - activity, not above 0; its
    // distance from the bound is the negated value.
    for (int i = 0; i < mm; i++) {
      if (sense[i] == '=' || isadaptrow(adapt, i)) continue;
      double s = sense[i] == '>' ? -slack[i] : slack[i];
      if (s < 1e-10) rows[ntight++] = i;
    }
    for (int k = 0; k < n; k++) {
      if (!(ub[k] - lb[k] > 1e-10)) continue;
      if (x[k] > lb[k] + 1e-10 && x[k] < ub[k] - 1e-10) continue;
      cols[ncols++] = k;
      atlower[k] = x[k] <= lb[k] + 1e-10 ? 1 : 0;
    }
    for (int i = 0; i < ncols; i++) items[nitems++] = cols[i];
    for (int t = 0; t < ntight; t++) {
      items[nitems++] = n + t;
      atlower[n + t] = 1;
    }
    *any = nitems > 0;
    return 0;
  }

  // Builds the auxiliary model in an environment of its own.
  int build(int scalemode) {
    const ProblemData *pd = model->pdata;
    // The problem data hold '>' rows negated: as given they read '<'.
    Buf<char> sense(env);
    if (!sense.alloc(static_cast<size_t>(m))) return TVK_ERROR_OUT_OF_MEMORY;
    for (int i = 0; i < m; i++) sense[i] = pd->sense[i] == '=' ? '=' : '<';
    int rc = loadmodelinternal(env, &aux, 1, 1, nullptr, n, m, 1, 0.0, nullptr, sense.p, pd->rhs, pd->vbeg, pd->vlen,
                               pd->vind, pd->vval, lb, ub, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    if (rc) return rc;
    if (scalemode >= 0 && (rc = scalemodel(aux, scalemode))) return rc;
    aux->env->Cutoff = 1e100;
    aux->env->TORV_PAR_DUMP = 0;
    if (ntight > 0) {
      Buf<int> beg(env), ind(env);
      Buf<double> val(env);
      Buf<char> eq(env);
      size_t t = static_cast<size_t>(ntight);
      if (!beg.alloc(t) || !ind.alloc(t) || !val.alloc(t) || !eq.alloc(t)) return TVK_ERROR_OUT_OF_MEMORY;
      for (int r = 0; r < ntight; r++) {
        beg[r] = r;
        ind[r] = rows[r];
        val[r] = 1.0;
        eq[r] = '=';
      }
      TVKmodel *h = reinterpret_cast<TVKmodel *>(aux);
      if ((rc = TVKaddvars(h, ntight, ntight, beg.p, ind.p, val.p, nullptr, nullptr, nullptr, nullptr, nullptr)))
        return rc;
      if ((rc = applypendingchanges(aux))) return rc;
      if ((rc = TVKsetcharattrlist(h, "Sense", ntight, rows, eq.p))) return rc;
    }
    return applypendingchanges(aux);
  }

  // The start basis of the auxiliary LP: the columns' statuses, the slack
  // columns, then the rows; a tight row whose slack is basic hands that
  // status to its slack column. false when the row statuses are missing.
  int startbasis(Buf<int> &cstat, Buf<int> &rstat, bool *ok) {
    *ok = false;
    if (!cstat.alloc(static_cast<size_t>(n) + ntight) || !rstat.alloc(static_cast<size_t>(std::max(m, 1))))
      return TVK_ERROR_OUT_OF_MEMORY;
    int rc = TVKgetintattrarray(reinterpret_cast<TVKmodel *>(model), "CBasis", 0, m, rstat.p);
    if (rc == TVK_ERROR_DATA_NOT_AVAILABLE) return 0;
    if (rc) return rc;
    for (int k = 0; k < n; k++) cstat[k] = vbasis[k];
    for (int t = 0; t < ntight; t++) {
      int i = rows[t];
      if (rstat[i] == 0) {
        cstat[n + t] = 0;
        rstat[i] = -1;
      } else {
        cstat[n + t] = -1;
      }
    }
    *ok = true;
    return 0;
  }

  // Keeps the items the auxiliary solution y left at their bound.
  void keepunmoved(const double *y) {
    int kept = 0;
    for (int i = 0; i < nitems; i++) {
      int k = items[i];
      bool stays = k >= n ? y[k] < 1e-10 : atlower[k] ? y[k] <= lb[k] + 1e-10 : y[k] >= ub[k] - 1e-10;
      if (stays) items[kept++] = k;
    }
    nitems = kept;
  }

  // Every listed item is fixed at its bound: columns in lb and ub, rows by
  // a slack upper bound of 0.
  void fixall(const double *y) {
    for (int i = 0; i < nitems; i++) {
      int k = items[i];
      if (k >= n) {
        ub[n + rows[k - n]] = 0;
      } else if (y[k] < lb[k] + 1e-8) {
        ub[k] = lb[k];
      } else {
        lb[k] = ub[k];
      }
    }
    *nfixed += nitems;
  }

  int run() {
    const ProblemData *pd = model->pdata;
    Buf<double> slack(env);
    if (!slack.alloc(static_cast<size_t>(m))) return TVK_ERROR_OUT_OF_MEMORY;
    if (int rc = getlpxslack(model, nullptr, slack.p)) return rc;
    bool any = false;
    if (int rc = listitems(slack.p, pd->sense, &any)) return rc;
    if (!any) return 0;
    Buf<int> cstat(env), rstat(env);
    bool ok = false;
    if (int rc = startbasis(cstat, rstat, &ok)) return rc;
    if (!ok) return 0;
    int scalemode = -1;
    if (pd->colscale || pd->colflipped == 1) {
      scalemode = pd->colscale ? 1 : 0;
      if (int rc = unscalemodel(model, 1)) return rc;
      pd = model->pdata;
    }
    if (int rc = build(scalemode)) return rc;
    double S = 0;
    if (int rc = setitems(&S)) return rc;
    Env *ae = aux->env;
    ae->FeasibilityTol = std::min(ae->FeasibilityTol, 1e-7);
    ae->OptimalityTol = std::min(ae->OptimalityTol, 1e-7);
    int implicit = env->TORV_PAR_IMPLICITEQ;
    int rounds = implicit <= 0 ? 10 : 2 * implicit + 10;
    Buf<double> y(env);
    if (!y.alloc(static_cast<size_t>(n) + ntight)) return TVK_ERROR_OUT_OF_MEMORY;
    for (int round = 1;; round++) {
      int rc = runsimplex(aux, -1, cstat.p, rstat.p, nullptr, nullptr, nullptr, nullptr, counter);
      // A start the simplex cannot use leaves the step without effect.
      if (rc == 100001) return 0;
      if (rc) return rc;
      if (aux->status != TVK_OPTIMAL) return 0;
      double c = 0;
      if ((rc = TVKgetdblattr(reinterpret_cast<TVKmodel *>(aux), "ObjVal", &c))) return rc;
      if ((rc = getlpxslack(aux, y.p, nullptr))) return rc;
      if (c > S - 1e-8) {
        fixall(y.p);
        return 0;
      }
      if (implicit <= 0) {
        if (worktimerbudgetspent(timer, counter)) return 0;
      } else if (c > S - 1e-6) {
        ae->FeasibilityTol = std::max(ae->FeasibilityTol * 0.01, 1e-9);
        ae->OptimalityTol = std::max(ae->OptimalityTol * 0.01, 1e-9);
      }
      pollcallback(mipenv(mip), nullptr);
      if ((rc = resetitems())) return rc;
      keepunmoved(y.p);
      if (nitems == 0) return 0;
      if ((rc = setitems(&S))) return rc;
      if (round >= rounds) return 0;
    }
  }
};

// The checks of the caller's arguments; nothing is touched before them.
int checkfixargs(MipWork *mip, Model *model, const char *types, const double *lb, const double *ub, int *nfixed,
                 WorkCounter *counter, double cutoff, double budget) {
  if (!mip || !model || !types || !lb || !ub || !nfixed || !counter) return TVK_ERROR_NULL_ARGUMENT;
  if (!mip->model || !mip->model->pdata || !model->pdata || !model->env) return TVK_ERROR_DATA_NOT_AVAILABLE;
  const ProblemData *pd = model->pdata;
  if (mip->model->pdata->numconstrs > pd->numconstrs || mip->model->pdata->numvars != pd->numvars)
    return TVK_ERROR_INVALID_ARGUMENT;
  if (std::isnan(cutoff) || std::isnan(budget) || budget < 0) return TVK_ERROR_INVALID_ARGUMENT;
  int n = pd->numvars, m = pd->numconstrs;
  for (int j = 0; j < n + m; j++)
    if (std::isnan(lb[j]) || std::isnan(ub[j])) return TVK_ERROR_INVALID_ARGUMENT;
  return 0;
}

}  // namespace

template <class T>
int restartsbfixing(int findeq, MipWork *mip, Model *model, const char *types, double *lb, double *ub, int *nfixed,
                    WorkCounter *counter, double cutoff, double budget) {
  if (int rc = checkfixargs(mip, model, types, lb, ub, nfixed, counter, cutoff, budget)) return rc;
  Env *env = model->env;
  *nfixed = 0;
  FixParams saved{env, env->Quad, env->TORV_PAR_PRIMDUALSWITCH, env->TORV_PAR_SIMPLEXENDFAC, env->TORV_PAR_RCFIX,
                  env->TORV_PAR_VTIMELIMIT};
  ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  if (m == 0) return applypendingchanges(model);
  if (env->TORV_PAR_RCFIX > 0) env->TORV_PAR_RCFIX = 1;
  WorkTimer timer;
  worktimerinitstart(&timer, counter, 0);
  worktimersetbudget(&timer, budget);

  size_t nn = static_cast<size_t>(std::max(n, 1));
  Buf<double> x(env), rc(env);
  Buf<int> cand(env), vbasis(env);
  SavedLpStateT<T> *state = nullptr;
  FactorCoreCopyT<T> *fcopy = nullptr;
  // The column whose trial bound is in the model (-1 none) and the bound
  // to put back, so that an error inside a trial leaves the model's bounds
  // as they were installed.
  int trialcol = -1;
  char trialsense = '>';
  double trialbound = 0;
  // The bounds installed at the start; an error puts them back directly,
  // since the queue of changes may have lost a restore.
  Buf<double> lb0(env), ub0(env);
  bool installed = false;
  auto finish = [&](int code) {
    if (!code && trialcol >= 0) code = chgbounds(model, 1, &trialcol, &trialbound, &trialsense);
    if (!code) code = applypendingchanges(model);
    if (code && installed) {
      freependingchanges(env, &model->pending);
      replacebounds(model, lb0.p, ub0.p);
    }
    saved.restore();
    freesavedlpstate(env, &state);
    freefactorcopy(env, &fcopy);
    return code;
  };
  if (!x.alloc(nn) || !rc.alloc(nn) || !cand.alloc(nn) || !vbasis.alloc(nn) || !lb0.alloc(nn) || !ub0.alloc(nn))
    return finish(TVK_ERROR_OUT_OF_MEMORY);
  for (int j = 0; j < n; j++) lb0[j] = lb[j], ub0[j] = ub[j];

  if (model->workpdata) {
    freeproblemdata(env, &model->workpdata);
    freelpwork(env, &model->lpwork);
  }
  freependingchanges(env, &model->pending);
  if (int r = unscalemodel(model, 0)) return finish(r);
  pd = model->pdata;
  if (int r = replacebounds(model, lb, ub)) return finish(r);
  installed = true;
  if (int r = applypendingchanges(model)) return finish(r);

  env->Quad = std::is_same_v<T, quad> ? 1 : 0;
  env->TORV_PAR_SIMPLEXENDFAC = 1;
  capvtimelimit(env, counter, budget);
  bool ready = false;
  if (int r = freshsolve(model, counter, &ready)) return finish(r);
  if (!ready) return finish(0);
  if (saved.endfac <= 1) env->TORV_PAR_SIMPLEXENDFAC = 0;
  env->TORV_PAR_PRIMDUALSWITCH = 0;
  state = savelpstate<T>(model->lpwork, &fcopy);
  if (!state) return finish(TVK_ERROR_OUT_OF_MEMORY);

  TVKmodel *h = reinterpret_cast<TVKmodel *>(model);
  double z0 = 0;
  if (int r = getlpxslack(model, x.p, nullptr)) return finish(r);
  if (int r = TVKgetdblattr(h, "ObjVal", &z0)) return finish(r);
  if (int r = TVKgetintattrarray(h, "VBasis", 0, n, vbasis.p)) return finish(r);
  if (int r = TVKgetdblattrarray(h, "RC", 0, n, rc.p)) return finish(r);

  if (findeq) {
    EqualityStep eq{model, mip, env, n, m, lb, ub, x.p, vbasis.p, nfixed, counter, &timer};
    if (int r = eq.run()) return finish(r);
  }

  if (worktimerbudgetspent(&timer, counter) || cutoff >= CUTOFFNONE) return finish(0);
  int ncand = 0;
  for (int k = 0; k < n; k++) {
    if ((vbasis[k] != -1 && vbasis[k] != -2) || !(ub[k] - lb[k] >= 1) || types[k] == 'C') continue;
    cand[ncand] = k;
    x[ncand++] = std::fabs(rc[k]);
  }
  sortdblintdesc(ncand, x.p, cand.p);
  int misses = 0;
  for (int c = 0; c < ncand; c++) {
    int k = cand[c];
    bool atlower = vbasis[k] == -1;
    double b = atlower ? lb[k] : ub[k];
    double trial = atlower ? b + 1 : b - 1;
    char sense = atlower ? '>' : '<';
    trialcol = k;
    trialsense = sense;
    trialbound = b;
    if (int r = chgbounds(model, 1, &k, &trial, &sense)) return finish(r);
    if (int r = applypendingchanges(model)) return finish(r);
    if (int r = runsimplex(model, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, counter)) return finish(r);
    int st = model->status;
    double U = z0;
    if (st == TVK_OPTIMAL) {
      if (int r = TVKgetdblattr(h, "ObjVal", &U)) return finish(r);
    } else if (st == TVK_INFEASIBLE || st == TVK_CUTOFF) {
      U = 1e100;
    } else if (st == TVK_ITERATION_LIMIT || st == TVK_INTERRUPTED || st == LPS_REFACTORQUIT ||
               (model->lpwork && model->lpwork->status == LPS_REFACTORQUIT)) {
      U = sbstoppedbound(model, z0);
    } else {
      logprintf(env, "Strong branch result: %d\n", st);
    }
    if (cutoff <= U) {
      (*nfixed)++;
      if (atlower) ub[k] = lb[k];
      else lb[k] = ub[k];
      misses = 0;
    } else {
      if (mip->bounds)
        if (int r = setcutoffbd(mip, k, atlower ? '<' : '>', nullptr, U, b)) return finish(r);
      misses++;
    }
    if (int r = resetlpaftertrial<T>(model)) return finish(r);
    if (!model->lpwork) return finish(TVK_ERROR_DATA_NOT_AVAILABLE);
    if (int r = copylpstate<T>(state, model->lpwork, fcopy, &counter->work)) return finish(r);
    char back = atlower ? '>' : '<';
    if (int r = chgbounds(model, 1, &k, &b, &back)) return finish(r);
    trialcol = -1;
    if (misses > 4 || worktimerbudgetspent(&timer, counter) || checklimits(env, counter)) break;
    pollcallback(mipenv(mip), nullptr);
  }
  return finish(0);
}

int restartsbdispatch(int findeq, MipWork *mip, Model *model, const char *types, double *lb, double *ub, int *nfixed,
                      WorkCounter *counter, double cutoff, double budget) {
  if (!model || !model->env) return TVK_ERROR_NULL_ARGUMENT;
  if (model->env->Quad == 1 || (model->lpwork && model->lpwork->precision != 0))
    return restartsbfixing<quad>(findeq, mip, model, types, lb, ub, nfixed, counter, cutoff, budget);
  return restartsbfixing<double>(findeq, mip, model, types, lb, ub, nfixed, counter, cutoff, budget);
}

template int restartsbfixing<double>(int, MipWork *, Model *, const char *, double *, double *, int *, WorkCounter *,
                                     double, double);
template int restartsbfixing<quad>(int, MipWork *, Model *, const char *, double *, double *, int *, WorkCounter *,
                                   double, double);

}  // namespace tvk
