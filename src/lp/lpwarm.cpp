// LP warm starts: the warm-start mode and its discards, crushing a start onto
// a presolved model, aggregating it onto a symmetry-reduced one, and the
// installation of basis statuses.
#include "lp/lpwarm.h"

#include <cmath>
#include <cstdlib>

#include "env/attributes.h"
#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "factor/factor.h"
#include "lp/lpbasis.h"
#include "lp/lpres.h"
#include "lp/lpwork.h"
#include "lp/simplexlog.h"
#include "lp/solrec.h"
#include "lp/sopt.h"
#include "lp/userdata.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "presolve/presolve.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"
#include "torvek_c.h"

namespace tvk {

namespace {

TVKmodel *handle(Model *model) { return reinterpret_cast<TVKmodel *>(model); }

int startkind(const Model *model) { return model->warmstart ? model->warmstart->startkind : 0; }

// A start vector was given but does not form a usable start.
bool incompletestart(const Model *model) {
  // A record whose vectors restorestartvectors has put back looks exactly like this: the array is
  // present, the count positive and the kind 0. discardall therefore counts used-up vectors as
  // start vectors in its log line.
  const WarmStart *ws = model->warmstart;
  return ws && ws->start && ws->count > 0 && ws->startkind == 0;
}

// LPWarmStart -1 stands for 2 under PDHG and for 1 otherwise.
int warmstartparam(const Env *env) {
  int l = env->LPWarmStart;
  return l == -1 ? (env->Method == 6 ? 2 : 1) : l;
}

// The line and the discard of mode 0: the record goes whatever it holds.
void discardall(Model *model) {
  Env *env = model->env;
  bool basis = haswarmbasis(model);
  bool vectors = haswarmstartvec(model) || incompletestart(model);
  if (basis && vectors)
    logprintf(env, "LP warm-start: discard basis and start vectors\n");
  else if (basis)
    logprintf(env, "LP warm-start: discard basis\n");
  else if (vectors)
    logprintf(env, "LP warm-start: discard start vectors\n");
  freewarmstart(model);
}

// A simplex reads only the start vector of its own kind.
void narrowvectors(Model *model, int method) {
  // The kind is overwritten whether or not a vector is dropped; only kind 2, which holds both
  // vectors, gets a log line. Afterwards crushstartvectors and aggregatestartvectors pass on
  // DStart alone for kind 4 and PStart alone for kind 3. Other methods leave the record as it is.
  WarmStart *ws = model->warmstart;
  if (!ws) return;
  if (method == 1) {
    if (ws->startkind == 2) logprintf(model->env, "Dual warm-start: use dual start, discard primal start\n");
    ws->startkind = 4;
  } else if (method == 0) {
    if (ws->startkind == 2) logprintf(model->env, "Primal warm-start: use primal start, discard dual start\n");
    ws->startkind = 3;
  }
}

// Values mapped through one crush of the presolve record and set as a
// per-element attribute of the presolved model.
int crushandset(Model *model, Model *presolved, bool dual, const double *values) {
  Env *env = model->env;
  int count = dual ? presolved->pdata->numconstrs : presolved->pdata->numvars;
  // The extra entry keeps the request above zero for a model without constraints or variables, so
  // a null result here can only mean a failed allocation.
  double *out = envalloc<double>(env, static_cast<size_t>(count) + 1);
  if (!out) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard g(env, out);
  int rc = dual ? crushdualvals(env, model->presolverec, model->pdata, values, out)
                : crushprimalvals(env, model->presolverec, values, out);
  if (rc) return rc;
  // Both callers build the attribute index of the presolved model beforehand and call
  // applypendingchanges once at the end, after one or both vectors have been set.
  return TVKsetdblattrarray(handle(presolved), dual ? "DStart" : "PStart", 0, count, out);
}

// The closing line of a stored basis found optimal without an iteration.
void optimalbasisline(Model *model, WorkCounter *timer) {
  LpWork *lp = model->lpwork;
  if (!lp) return;
  // The record may still carry the -1 that crushbasisstart had put into OutputFlag for its silent
  // run. The restored value has to be copied in first, or the closing line would be logged under
  // the silent setting.
  lp->outputflag = model->env->OutputFlag;
  logclosingline(lp, timer, model->solquality ? model->solquality->objval : 0.0);
}

}  // namespace

int lpwarmstartmode(Env *env, Model *model) {
  int l = warmstartparam(env), method = env->Method, use = env->TORV_PAR_SPXSTARTUSE;
  if (l == 0) return WSM_NONE;
  bool qp = isqp(model) != 0;
  bool pwl = model->pdata && model->pdata->numpwl > 0;
  // A working record counts as a basis even when the warm-start record has none, which is why
  // applywarmstartmode must free it when only vectors are to be used.
  bool basis = haswarmbasis(model) || model->lpwork;
  if (method == 2 && basis) basis = l == 2 && !qp && !pwl;
  // A quadratic model returns before any start vector is looked at, so its mode is never more than
  // the basis.
  if (qp) return basis ? WSM_BASIS : WSM_NONE;
  int base = basis ? WSM_BASIS | WSM_VECTORS : WSM_VECTORS;
  int fallback = basis ? WSM_BASIS : WSM_NONE;
  if (pwl) return fallback;
  int kind = startkind(model);
  // A single vector counts only if it matches the simplex method: kind 3 for method 0, kind 4 for
  // method 1, and only with TORV_PAR_SPXSTARTUSE above 0. A pair of vectors needs neither
  // condition.
  bool own = (method == 0 && kind == 3) || (method == 1 && kind == 4);
  bool vectors = hasprimaldualstart(model) || (haswarmstartvec(model) && use > 0 && own);
  if (!vectors) return fallback;
  // From here on vectors exist, and the remaining tests settle the conflict with a basis. With
  // LPWarmStart 1, method 1, a basis and both vectors, TORV_PAR_SPXSTARTUSE 0 or 1 gives WSM_BASIS
  // and 2 gives both bits; LPWarmStart 2 gives WSM_VECTORS in either case.
  if (base == WSM_VECTORS) return WSM_VECTORS;
  if (l == 2 || method == 6) return WSM_VECTORS;
  if (method == 2 || use == 2) return WSM_BASIS | WSM_VECTORS;
  return WSM_BASIS;
}

int applywarmstartmode(Model *model, int mode) {
  Env *env = model->env;
  bool basis = haswarmbasis(model) != 0;
  bool vectors = haswarmstartvec(model) != 0;
  switch (mode) {
    case WSM_BASIS:
      if (vectors) {
        logprintf(env, "LP warm-start: discard start vectors, use basis\n");
        // Clearing the kind retires the vectors without freeing their array, which stays owned by
        // the record.
        model->warmstart->startkind = 0;
      } else if (basis) {
        logprintf(env, "LP warm-start: use basis\n");
      }
      break;
    case WSM_VECTORS:
      if (basis) {
        logprintf(env, "LP warm-start: discard basis, use start vectors\n");
        model->warmstart->basisstate = 0;
      } else {
        logprintf(env, "LP warm-start: use start vectors\n");
      }
      // lpwarmstartmode takes an existing working record for a basis, so leaving it in place would
      // keep a basis alive next to the vectors just chosen.
      freelpwork(env, &model->lpwork);
      break;
    case WSM_BASIS | WSM_VECTORS: break;
    default: discardall(model); return 0;
  }
  if ((mode & WSM_VECTORS) && env->TORV_PAR_SPXSTARTUSE > 0) narrowvectors(model, env->Method);
  // This writes to the environment itself and is not undone here, so PreCrush stays 1 after the
  // call. Mode 0 returns earlier and leaves the parameter alone.
  if (warmstartparam(env) == 2) env->PreCrush = 1;
  // The test comes after narrowvectors and so sees the narrowed kind, not the one the model came
  // with.
  return (mode & WSM_VECTORS) && hasprimaldualstart(model) && env->Method != 6 ? 1 : 0;
}

int crushstartvectors(Model *model, Model *presolved) {
  if (!haswarmstartvec(model)) return 0;
  Env *env = model->env;
  logprintf(env, "LP warm-start: crush start vectors\n");
  int rc = buildattrindex(presolved);
  if (rc) return rc;
  const WarmStart *ws = model->warmstart;
  int kind = ws->startkind;
  if ((kind == 2 || kind == 3) && (rc = crushandset(model, presolved, false, ws->start))) return rc;
  // The start array holds the columns first and the rows behind them. With 3 variables and 2
  // constraints, entries 0 to 2 are primal values and the dual ones begin at entry 3.
  if ((kind == 2 || kind == 4) && (rc = crushandset(model, presolved, true, ws->start + model->pdata->numvars)))
    return rc;
  return applypendingchanges(presolved);
}

void holdstartvectors(Model *model, HeldStart *held) {
  WarmStart *ws = model->warmstart;
  held->start = nullptr;
  if (!ws || !ws->start) return;
  // Ownership moves to the holder, which has no destructor. Every path after this call has to
  // reach restorestartvectors, or the array is lost.
  held->start = ws->start;
  ws->start = nullptr;
  ws->startkind = 0;
}

void restorestartvectors(Model *model, HeldStart *held) {
  if (!held->start) return;
  WarmStart *ws = model->warmstart;
  int64_t total = static_cast<int64_t>(model->pdata->numvars) + model->pdata->numconstrs;
  // The count may be negative for a stale record, so its size is what is compared. With 3
  // variables and 2 constraints the total is 5: a count of 5 or -5 takes the vectors back, a count
  // of 4 has them freed.
  if (!ws || ws->start || std::abs(ws->count) < total) {
    envfreep(model->env, &held->start);
    return;
  }
  ws->start = held->start;
  held->start = nullptr;
  ws->startkind = 0;
  // A record the run made stale keeps no basis (its kind is 0), so giving
  // its count back only makes the vectors readable.
  if (ws->count < 0 && ws->basisstate == 0) ws->count = -ws->count;
}

int crushbasisstart(Model *model, Model *presolved, int method, int *solved, WorkCounter *timer) {
  Env *env = model->env;
  logprintf(env, "LP warm-start: get start vectors from basis, then crush them\n");
  *solved = 0;
  // A run without iterations on the model itself installs the basis and
  // computes its solution, silently.
  double iterlimit = env->IterationLimit;
  int output = env->OutputFlag;
  PresolveRec *rec = model->presolverec;
  Model *pre = model->presolved;
  env->IterationLimit = 0;
  env->OutputFlag = -1;
  // The model's own presolve record and presolved model are detached for the run. Whatever the run
  // leaves in these two fields can then be freed below without touching the saved ones.
  model->presolverec = nullptr;
  model->presolved = nullptr;
  HeldStart held;
  holdstartvectors(model, &held);
  int rc = runsimplex(model, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, timer);
  // Vectors, presolve data and both parameters are put back before the return code is looked at,
  // so a failed run leaves the model and environment with their earlier settings.
  restorestartvectors(model, &held);
  freemodelinternal(&model->presolved);
  freepresolverec(env, &model->presolverec);
  model->presolverec = rec;
  model->presolved = pre;
  env->IterationLimit = iterlimit;
  env->OutputFlag = output;
  if (rc) return rc;
  if (model->status == STATUS_OPTIMAL && method != 6) {
    // This releases the presolved model just put back. When *solved comes back as 1, a caller must
    // no longer use a pointer to it.
    freemodelinternal(&model->presolved);
    freepresolverec(env, &model->presolverec);
    optimalbasisline(model, timer);
    *solved = 1;
    return 0;
  }
  if ((rc = buildattrindex(presolved))) return rc;
  int use = env->TORV_PAR_SPXSTARTUSE;
  // Methods 0 and 1 need just the vector of their own kind, unless TORV_PAR_SPXSTARTUSE is 0.
  // Method 1 with a value of 1 crushes only the dual values; with 0 it crushes both.
  bool both = method == 2 || method == 6 || use == 0;
  bool primal = both || method == 0, dual = both || method == 1;
  int n = model->pdata->numvars, m = model->pdata->numconstrs;
  // One buffer serves the primal values and then the dual ones, so it has the size of the longer
  // vector. The primal values must be crushed before the dual ones overwrite them.
  double *values = envalloc<double>(env, static_cast<size_t>(n > m ? n : m) + 1);
  if (!values) return TVK_ERROR_OUT_OF_MEMORY;
  EnvGuard g(env, values);
  if (primal) {
    if ((rc = getlpxslack(model, values, nullptr))) return rc;
    if ((rc = crushandset(model, presolved, false, values))) return rc;
  }
  if (dual) {
    if ((rc = getlppi(model, 0, m, nullptr, values))) return rc;
    if ((rc = crushandset(model, presolved, true, values))) return rc;
  }
  return applypendingchanges(presolved);
}

int aggregatestartvectors(Model *model, Model *reduced) {
  if (!haswarmstartvec(model) || !model->symcolmap || !model->symrowmap) return 0;
  Env *env = model->env;
  logprintf(env, "LP warm-start: symmetry aggregate start vectors\n");
  int rc = buildattrindex(reduced);
  if (rc) return rc;
  const WarmStart *ws = model->warmstart;
  int n = model->pdata->numvars, m = model->pdata->numconstrs;
  int rn = reduced->pdata->numvars, rm = reduced->pdata->numconstrs;
  int len = (rn > rm ? rn : rm) + 1;
  double *sum = envzalloc<double>(env, static_cast<size_t>(len));
  int *members = envzalloc<int>(env, static_cast<size_t>(len));
  // The guards are set up before the null check, so if only one of the two allocations succeeded
  // it is still released on the return below.
  EnvGuard g1(env, sum), g2(env, members);
  if (!sum || !members) return TVK_ERROR_OUT_OF_MEMORY;
  int kind = ws->startkind;
  if (kind == 2 || kind == 3) {
    for (int j = 0; j < n; j++) {
      sum[model->symcolmap[j]] += ws->start[j];
      members[model->symcolmap[j]]++;
    }
    // If columns 0 and 1 both map to reduced column 0 with values 2 and 4, the entry becomes 6 / 2
    // = 3. A reduced column that nothing maps to gets 0 instead of a division by zero.
    for (int k = 0; k < rn; k++) sum[k] = members[k] > 0 ? sum[k] / members[k] : 0.0;
    if ((rc = TVKsetdblattrarray(handle(reduced), "PStart", 0, rn, sum))) return rc;
  }
  if (kind == 2 || kind == 4) {
    // The buffer still holds the primal means when both vectors are present, so it is cleared
    // before the row sums. Rows are not averaged: two rows with dual values 1 and 1 give 2.
    for (int k = 0; k < rm; k++) sum[k] = 0.0;
    for (int i = 0; i < m; i++) sum[model->symrowmap[i]] += ws->start[n + i];
    if ((rc = TVKsetdblattrarray(handle(reduced), "DStart", 0, rm, sum))) return rc;
  }
  return applypendingchanges(reduced);
}

int installbasisstatus(LpWork *lp, const int32_t *status, int32_t *head, int *nfree) {
  int n = lp->n, m = lp->m, basic = 0, free = 0;
  bool rows = lp->nbrows && isnonbasicmatvalid(lp->nbrows);
  for (int i = 0; i < n + m; i++) {
    int c = status[i], s;
    double lb = lp->lb[i], ub = lp->ub[i], inf = lp->infbound;
    bool empty = i < n && lp->collen[i] == 0;
    bool unpriced = empty && std::fabs(lp->obj[i]) <= lp->opttol;
    // Only the basic entries are taken over as given. A nonbasic status is chosen again from the
    // bounds, so one that does not fit them, such as at-upper on a column without an upper bound,
    // cannot enter the record.
    if (c >= 0) {
      s = c;
      basic++;
    } else if (lpfixedrange(lp, i)) {
      s = -4;
    } else if (lb <= -inf && ub >= inf) {
      s = unpriced ? -6 : -3;
      free++;
    } else if (lb <= -inf) {
      s = unpriced ? -6 : -2;
      if (unpriced) free++;
    } else if (ub >= inf) {
      s = -1;
    } else {
      // With two finite bounds, -2 and -5 go to the upper bound and all other nonbasic inputs to
      // the lower one. For bounds 0 and 10, an input of -3 becomes -1.
      s = c == -2 || c == -5 ? -2 : -1;
    }
    int old = lp->vstat[i];
    lp->vstat[i] = s;
    // The row-wise matrix holds columns with status -3 or above, negated while the status is -2;
    // -4 and -6 are left out. Going from -4 to -2 adds the column with sign -1, from -1 to -2
    // flips it, and from -1 to -3 needs no change. Row variables have no column there.
    if (!rows || i >= n || old == s) continue;
    if (s >= -3 && old < -3)
      addnonbasicmatcol(lp->nbrows, lp, i, s == -2 ? -1.0 : 1.0);
    else if (s >= -3 && old >= -3 && (s == -2 || old == -2))
      negatenonbasicmatcol(lp->nbrows, lp, i);
    else if (s < -3 && old >= -3)
      delnonbasicmatcol(lp->nbrows, lp, i);
  }
  for (int t = 0; t < lp->nsuper; t++) lp->vstat[lp->superidx[t]] = -3;
  if (head && basic == m) {
    int pos = 0;
    for (int i = 0; i < n + m; i++)
      if (lp->vstat[i] >= 0) {
        // Afterwards head[vstat[i]] == i holds for each basic variable. With m = 2 and basic
        // entries at variables 0 and 2, they get positions 0 and 1 and head becomes 0, 2. With any
        // other number of basic entries head is left untouched, which the caller can tell from the
        // return value.
        lp->vstat[i] = pos;
        head[pos++] = i;
      }
  }
  if (nfree) *nfree = free;
  lp->ntmpfix = 0;
  return basic;
}

}  // namespace tvk
