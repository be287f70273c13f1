// The NLP entry: a continuous model with nonlinear parts solved to local
// optimality. The presolved model is what gets solved; a warm start of the
// user's model is carried over to it, the result is stored on its result
// record and postsolve maps it back.
#include <algorithm>
#include <cmath>

#include "env/attributes.h"
#include "env/env.h"
#include "env/limits.h"
#include "env/log.h"
#include "lp/solrec.h"
#include "model/callback.h"
#include "model/gcget.h"
#include "model/gcquery.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/warmstart.h"
#include "nonlinear/nlautodiff.h"
#include "nonlinear/nlbarsolve.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlderiv.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlexprobj.h"
#include "nonlinear/nlpform.h"
#include "nonlinear/nlquery.h"
#include "nonlinear/nlrecord.h"
#include "nonlinear/nlsolve.h"
#include "presolve/crush.h"
#include "runtime/malloc.h"
#include "runtime/numeric.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Stands for "no objective": solvenlp starts from it, and runnlp stores a point only when the
// value has changed. It also serves as the infinite bound in objbound.
constexpr double NONE = 1e100;
constexpr double UNDEFINED = WS_UNDEFINED;
constexpr int64_t SEED_OFFSET = 101;

// The POW nodes given a derivative-friendly code for one solve; every way
// out of the solve gives them back the general code.
struct PowRewrite {
  Env *env;
  ProblemData *pd;
  // The slots point into the records' own opcode arrays, so those arrays must stay in place while
  // this object lives.
  int32_t **nodes = nullptr;  // per rewritten node: the opcode slot
  int64_t count = 0;

  PowRewrite(Env *e, ProblemData *p) : env(e), pd(p) {}
  // Runs on each return from solvenlp once the object exists. The derivative data is built while
  // the rewritten codes are in place, so it is dropped together with them.
  ~PowRewrite() {
    for (int64_t k = 0; k < count; k++) *nodes[k] = OP_POW;
    envfree(env, nodes);
    freenlderivdata(env, &pd->nlderiv);
  }
  // The exponent is a node's second child: the first node after the
  // base's subtree whose parent is the POW node.
  static int secondchild(const NlExpr *e, int k) {
    // Node k + 1 is the base, so the search starts at k + 2. For (x + y)^2 stored as POW 0, sum 1,
    // x 2, y 3, constant 4, nodes 2 and 3 have parent 1 and node 4 is returned.
    for (int c = k + 2; c < e->nnodes; c++)
      if (e->parent[c] == k) return c;
    return -1;
  }
  // An upper bound on the rewrites, since a POW with neither child constant keeps its code; apply
  // can therefore size the array once.
  int64_t countpow() const {
    int64_t n = 0;
    for (int r = 0; r < pd->numnlconstrs; r++) {
      const NlConstr *rec = pd->nlconstrs[r];
      if (!nlconstrisexpr(rec)) continue;
      const NlExpr *e = nlconstrexpr(rec);
      for (int k = 0; k < e->nnodes; k++) n += e->opcode[k] == OP_POW;
    }
    return n;
  }
  int apply() {
    int64_t n = countpow();
    if (n == 0) return 0;
    nodes = envalloc<int32_t *>(env, static_cast<size_t>(n));
    if (!nodes) return TVK_ERROR_OUT_OF_MEMORY;
    for (int r = 0; r < pd->numnlconstrs; r++) {
      NlConstr *rec = pd->nlconstrs[r];
      if (!nlconstrisexpr(rec)) continue;
      NlExpr *e = nlconstrexpr(rec);
      for (int k = 0; k < e->nnodes; k++) {
        if (e->opcode[k] != OP_POW) continue;
        int exponent = secondchild(e, k);
        // A constant exponent is tested first, so it wins when both children are constants. The
        // base is the node right after the POW.
        int code = exponent >= 0 && e->opcode[exponent] == OP_CONSTANT ? OP_POWCONSTEXP
                   : k + 1 < e->nnodes && e->opcode[k + 1] == OP_CONSTANT ? OP_POWCONSTBASE
                                                                          : OP_POW;
        if (code == OP_POW) continue;
        e->opcode[k] = code;
        // Saved only for nodes that held OP_POW before, which lets the destructor write that one
        // code back everywhere.
        nodes[count++] = &e->opcode[k];
      }
    }
    return 0;
  }
};

// Undefined resultants of NL general constraints take the value of their
// expression at the start, and undefined fixed columns their bound, so
// that the mapped start is as complete as the user's values allow.
int completestart(Model *m, double *copy, WorkCounter *work) {
  const ProblemData *pd = m->pdata;
  // Fixed columns come first because the expressions evaluated below read these values.
  for (int j = 0; j < pd->numvars; j++)
    if (copy[j] == UNDEFINED && pd->ub[j] - pd->lb[j] <= 1e-10) copy[j] = pd->lb[j];
  workcounteradd(work, 3.0 * pd->numvars);
  // Constraints are taken in index order, so a resultant filled here can feed a later expression
  // but not an earlier one.
  for (int g = 0; g < pd->numgenconstrs; g++) {
    int32_t type = -1;
    if (int rc = getgenconstrtypes(m, g, 1, nullptr, &type)) return rc;
    workcounteradd(work, 1.0);
    if (type != GC_NL) continue;
    int res = -1, nn = 0, *op = nullptr, *parent = nullptr;
    double *data = nullptr;
    if (int rc = getgenconstrnl(m, g, &res, &nn, &op, &data, &parent)) return rc;
    workcounteradd(work, 5.0);
    // A value the user gave for the resultant is kept, even if the expression would give another.
    if (res < 0 || copy[res] != UNDEFINED) continue;
    double v = UNDEFINED;
    if (int rc = evalnlexpr(m->env, nn, op, data, parent, copy, &v, nullptr)) return rc;
    // An undefined or NaN result is not written; the column then stays open for the random fill in
    // carrywarmstart.
    if (v != UNDEFINED && !std::isnan(v)) copy[res] = v;
  }
  return 0;
}

// Carries M's warm start over to R as R's PStart: completed in M's
// numbering, mapped, and, when entries stay undefined after mapping,
// filled with random values inside M's bounds and mapped again.
int carrywarmstart(Model *m, Model *r, WorkCounter *work) {
  Env *env = m->env;
  const WarmStart *ws = m->warmstart;
  int nm = m->pdata->numvars, nr = r->pdata->numvars;
  if (int rc = buildattrindex(r)) return rc;
  int64_t len = std::max<int64_t>(ws->count, nm);
  // At least one element is requested, so a model without columns does not ask for an empty block.
  double *copy = envalloc<double>(env, static_cast<size_t>(std::max<int64_t>(len, 1)));
  double *mapped = envalloc<double>(env, static_cast<size_t>(std::max(nr, 1)));
  EnvGuard g1(env, copy), g2(env, mapped);
  if (!copy || !mapped) return TVK_ERROR_OUT_OF_MEMORY;
  std::copy(ws->start, ws->start + ws->count, copy);
  if (env->OptimalityTarget == 1 && env->TORV_PAR_NLBARDISAGG != 1)
    if (int rc = completestart(m, copy, work)) return rc;
  int incomplete = 0;
  if (int rc = crushsol(env, m->presolverec, nullptr, r, copy, mapped, &incomplete, -4, work)) return rc;
  if (!incomplete) {
    logprintf(env, "Loaded warm-start solution\n");
  } else {
    logprintf(env, "Warning, incomplete warm-start solution\n");
    // The fill works in M's numbering because it needs M's bounds. The random state is copied,
    // advanced by the draws and written back, so later draws on this model continue the sequence.
    // The second crushsol call then maps the completed copy.
    RandState rand{m->randstate};
    for (int j = 0; j < nm; j++)
      if (copy[j] == UNDEFINED) copy[j] = randstartvalue(&rand, m->pdata->lb[j], m->pdata->ub[j]);
    m->randstate = rand.state;
    workcounteradd(work, 3.0 * nm);
    if (int rc = crushsol(env, m->presolverec, nullptr, r, copy, mapped, nullptr, -4, work)) return rc;
  }
  auto *handle = reinterpret_cast<TVKmodel *>(r);
  if (nr > 0)
    if (int rc = TVKsetdblattrarray(handle, "PStart", 0, nr, mapped)) return rc;
  // Commits the queued PStart before runnlp goes on to solve R.
  if (int rc = applypendingchanges(r)) return rc;
  // Reached only after success, so on an earlier error M still has its start.
  freewarmstart(m);
  return 0;
}

// Without a counter all three figures are zero. A negative start time gives a zero Runtime but
// still reports the work, scaled by WORK_UNIT in Work and raw in RunVTime.
void timeresult(Model *r, const WorkCounter *work) {
  if (!work) {
    r->Runtime = r->Work = r->RunVTime = 0;
    return;
  }
  r->Runtime = work->start >= 0 ? getwalltime() - work->start : 0.0;
  r->Work = work->work / WORK_UNIT;
  r->RunVTime = work->work;
}

// Anything but a model sense of -1, including absent problem data, counts as 1.
int objsenseof(const Model *m) { return m->pdata && m->pdata->modelsense == -1 ? -1 : 1; }

int runnlp(Model *m, Model *r, WorkCounter *work) {
  Env *env = m->env;
  if (hasnlpsol(m))
    if (int rc = carrywarmstart(m, r, work)) return rc;
  if (!r->mipresult) {
    if (int rc = newmipresult(r)) return rc;
  }
  MipResult *res = r->mipresult;
  // R may already carry a finished result; it is kept as it is, and the iteration count is zeroed
  // because no solve runs here.
  if ((res->status == NLBAR_CONVERGED && res->x) || res->status == NLBAR_LOCALLYINFEASIBLE) {
    res->nlbariter = 0;
    return 0;
  }
  int nr = r->pdata->numvars;
  double *x = envalloc<double>(env, static_cast<size_t>(std::max(nr, 1)));
  EnvGuard gx(env, x);
  if (!x) return TVK_ERROR_OUT_OF_MEMORY;
  int status = STATUS_NUMERIC, iterations = 0;
  double objective = NONE;
  int rc = solvenlp(r, &status, x, &iterations, &objective, work);
  // Not an error for the caller: the result record gets the numeric status and the run ends
  // normally.
  if (rc == NLP_NOT_APPLICABLE)
    status = STATUS_NUMERIC;
  else if (rc)
    return rc;
  timeresult(r, work);
  res->status = status;
  res->nlbariter = iterations;
  if (objective != NONE) {
    int sense = objsenseof(r);
    envfreep(env, &res->x);
    // The buffer passes from the guard to the result record, so the guard must give it up or the
    // stored solution would be freed on return.
    res->x = static_cast<double *>(gx.release());
    res->solcount = 1;
    // The solver's objective is turned back into the model's sense: with sense -1, a value of 5 is
    // stored as -5 and the bound becomes 1e100; with sense 1 the bound is -1e100.
    res->objval = sense * objective;
    res->objbound = -sense * NONE;
    // A point is at hand, so a numeric stop is reported as suboptimal.
    if (res->status == STATUS_NUMERIC) res->status = STATUS_SUBOPTIMAL;
  }
  bindmipresultattrs(r);
  return 0;
}

}  // namespace

// Solves the presolved model under the environment of the outer one. Outside a subsolve its seed
// is shifted by SEED_OFFSET for the run and put back afterwards, whether runnlp succeeded or
// failed.
int optimizenlp(Model *m, WorkCounter *work) {
  Model *r = m->presolved;
  if (!r) return TVK_ERROR_INVALID_ARGUMENT;
  if (int rc = linkpresolvedenv(m->env, r, m->usermodel ? m->usermodel : m)) return rc;
  bool seeded = m->env->subsolve == 0;
  int64_t oldoffset = 0;
  if (seeded) setmodelseed(r, SEED_OFFSET, &oldoffset);
  int rc = runnlp(m, r, work);
  // A failed run must not leave the result in the loaded state.
  if (rc && r->mipresult && r->mipresult->status == STATUS_LOADED) r->mipresult->status = STATUS_INTERRUPTED;
  if (seeded) setmodelseed(r, oldoffset, nullptr);
  return rc;
}

// Reports that there is no external solver, which solvenlp turns into NLP_NOT_APPLICABLE.
int nlpexternalsolve(Model *, int *, double *, int *, double *, WorkCounter *) { return NLP_NO_EXTERNAL; }

int solvenlp(Model *r, int *status, double *x, int *iterations, double *objective, WorkCounter *work) {
  *iterations = 0;
  *objective = NONE;
  *status = STATUS_NUMERIC;
  ProblemData *pd = r->pdata;
  Env *env = r->env;
  if (pd->numint > 0 || pd->numsos > 0) {
    freenlderivdata(env, &pd->nlderiv);
    return NLP_NOT_APPLICABLE;
  }
  // Must precede newnlderivdata, which is to see the rewritten opcodes.
  PowRewrite pow(env, pd);
  if (int rc = pow.apply()) return rc;
  if (int rc = newnlderivdata(env, pd->numvars, pd->numnlconstrs, pd->nlconstrs, 1, &pd->nlderiv)) return rc;
  int rc = NLP_NOT_APPLICABLE;
  // With any value other than 1 or 2, rc keeps NLP_NOT_APPLICABLE.
  if (env->TORV_PAR_NLPALG == 1) {
    rc = nlbarsolve(r, status, x, iterations, objective, work);
  } else if (env->TORV_PAR_NLPALG == 2) {
    rc = nlpexternalsolve(r, status, x, iterations, objective, work);
    if (rc == NLP_NO_EXTERNAL) rc = NLP_NOT_APPLICABLE;
  }
  if (rc) return rc;
  // With a cutoff of 10, an objective of 12 becomes STATUS_CUTOFF and is reset to NONE, so runnlp
  // stores no point. An interrupted status is kept.
  if (*objective < NONE && *objective > env->Cutoff && *status != STATUS_INTERRUPTED) {
    *status = STATUS_CUTOFF;
    *objective = NONE;
  }
  return 0;
}

}  // namespace tvk
