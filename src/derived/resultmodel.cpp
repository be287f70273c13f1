// One entry to every derived model by a type word; the model of N copies
// of an LP or MIP side by side; and a model's objective turned into a
// constraint over an epigraph variable.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "derived/copyparts.h"
#include "derived/derived.h"
#include "derived/envarray.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/pending.h"
#include "model/update.h"
#include "runtime/export.h"
#include "runtime/modelkind.h"
#include "runtime/vtime.h"
#include "solve/scenarios.h"
#include "torvek_c.h"

namespace tvk {

namespace {

TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }

const char *const TYPE_ERROR = "Error in TVKresultmodel: type isn't correct";

// ---- Type words ----------------------------------------------------------

enum class ResultType {
  COPY,
  COPIES,
  CONVERTPW,
  PRESOLVE,
  TRANSPRESOLVE,
  RELAX,
  FEASIBILITY,
  LINEARIZE,
  FIXED,
  DUAL,
  SCENARIOMODEL,
  SCENARIO,
  UNREADABLE,  // a prefix word followed by no integer
  UNKNOWN,
};

// The integer after a prefix word: leading blanks and a sign allowed,
// nothing after the digits.
bool readnumber(const char *text, int *n) {
  char *end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *n = static_cast<int>(v);
  return true;
}

// Matched in the order of the table: "copy" and "scenario" as prefixes,
// the others as whole words.
ResultType parsetype(const char *type, int *n) {
  struct Word {
    const char *word;
    ResultType kind;
  };
  static const Word words[] = {
      {"convertpw", ResultType::CONVERTPW}, {"presolve", ResultType::PRESOLVE},
      {"transpresolve", ResultType::TRANSPRESOLVE}, {"relax", ResultType::RELAX},
      {"feasibility", ResultType::FEASIBILITY}, {"linearize", ResultType::LINEARIZE},
      {"fixed", ResultType::FIXED}, {"dual", ResultType::DUAL},
  };
  if (std::strcmp(type, "copy") == 0) return ResultType::COPY;
  if (std::strncmp(type, "copy", 4) == 0)
    return readnumber(type + 4, n) ? ResultType::COPIES : ResultType::UNREADABLE;
  for (const Word &w : words)
    if (std::strcmp(type, w.word) == 0) return w.kind;
  if (std::strcmp(type, "scenario") == 0) return ResultType::SCENARIOMODEL;
  if (std::strncmp(type, "scenario", 8) == 0)
    return readnumber(type + 8, n) ? ResultType::SCENARIO : ResultType::UNREADABLE;
  return ResultType::UNKNOWN;
}

// ---- N copies side by side ----------------------------------------------

// What copies side by side cannot carry; null when the model is an LP or
// a MIP of rows, bounds and types only.
const char *refusedcopies(Model *model) {
  const ProblemData *pd = model->pdata;
  if (hasqobj(model)) return "a quadratic objective";
  if (hasqcornl(model)) return "quadratic or nonlinear constraints";
  if (pd->numsos > 0) return "SOS constraints";
  if (pd->numgenconstrs > 0) return "general constraints";
  if (pd->numpwl > 0 || pd->pwlnpieced > 0) return "a piecewise-linear objective";
  if (pd->numobj > 0) return "multiple objectives";
  if (pd->numscen > 0) return "multiple scenarios";
  return nullptr;
}

int refusecopies(Model *model, int copies) {
  const ProblemData *pd = model->pdata;
  if (const char *what = refusedcopies(model)) {
    setmodelerror(model, TVK_ERROR_NOT_SUPPORTED, 1, "Error: TVKresultmodel copy%d not supported for models with %s",
                  copies, what);
    return TVK_ERROR_NOT_SUPPORTED;
  }
  if (static_cast<int64_t>(copies) * pd->numvars > 2000000000 ||
      static_cast<int64_t>(copies) * pd->numconstrs > 2000000000) {
    setmodelerror(model, TVK_ERROR_NOT_SUPPORTED, 1,
                  "Error: TVKresultmodel copy%d exceeds 2e9 variables or constraints", copies);
    return TVK_ERROR_NOT_SUPPORTED;
  }
  return 0;
}

// The arrays of the side-by-side model, filled from the source in the
// user's signs.
struct Blocks {
  explicit Blocks(Env *env)
      : obj(env), lb(env), ub(env), vtype(env), vbeg(env), vlen(env), vind(env), vval(env), sense(env), rhs(env) {}
  EnvArray<double> obj, lb, ub;
  EnvArray<char> vtype;
  EnvArray<int64_t> vbeg;
  EnvArray<int32_t> vlen, vind;
  EnvArray<double> vval;
  EnvArray<char> sense;
  EnvArray<double> rhs;
};

int64_t columnnonzeros(const ProblemData *pd) {
  int64_t nnz = 0;
  for (int j = 0; j < pd->numvars; j++) nnz += pd->vlen[j];
  return nnz;
}

int makeblocks(const ProblemData *pd, int copies, bool types, Blocks *b) {
  int64_t n = pd->numvars, m = pd->numconstrs, nnz = columnnonzeros(pd);
  int64_t cols = copies * n, rows = copies * m, nz = copies * nnz;
  if (!b->obj.make(cols) || !b->lb.make(cols) || !b->ub.make(cols) || (types && !b->vtype.make(cols)) ||
      !b->vbeg.make(cols + 1) || !b->vlen.make(cols) || !b->vind.make(nz) || !b->vval.make(nz) ||
      !b->sense.make(rows) || !b->rhs.make(rows))
    return TVK_ERROR_OUT_OF_MEMORY;
  int64_t pos = 0;
  for (int64_t k = 0; k < copies; k++) {
    for (int64_t j = 0; j < n; j++) {
      int64_t c = k * n + j;
      b->obj[c] = pd->obj ? pd->obj[j] : 0.0;
      b->lb[c] = pd->lb[j];
      b->ub[c] = pd->ub[j];
      if (types) b->vtype[c] = pd->vtype[j];
      b->vbeg[c] = pos;
      b->vlen[c] = pd->vlen[j];
      for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++, pos++) {
        b->vind[pos] = static_cast<int32_t>(pd->vind[e] + k * m);
        b->vval[pos] = pd->vval[e];
      }
    }
    for (int64_t i = 0; i < m; i++) {
      b->sense[k * m + i] = pd->sense[i];
      b->rhs[k * m + i] = pd->rhs[i];
    }
  }
  b->vbeg[cols] = pos;
  return 0;
}

// Block k holds the variables k·n ... (k+1)·n − 1 and the constraints
// k·m ... (k+1)·m − 1; the blocks share no constraint.
int loadcopies(Model *model, int copies, Model **out) {
  ProblemData *pd = model->pdata;
  Env *env = model->env;
  bool types = ismip(model) && pd->vtype;
  SourceTurn turn(model);
  int rc = turn.unscale();
  if (rc) return rc;
  double objcon = userobjcon(pd);
  turn.turnsigns(true);
  Blocks b(env);
  rc = makeblocks(pd, copies, types, &b);
  // The arrays are the copy's own: the source goes back before the load.
  int rrc = turn.restore();
  if (rc || rrc) return rc ? rc : rrc;
  return loadmodelinternal(env, out, 1, 1, pd->modelname, copies * pd->numvars, copies * pd->numconstrs,
                           pd->modelsense, copies * objcon, b.obj.get(), b.sense.get(), b.rhs.get(), b.vbeg.get(),
                           b.vlen.get(), b.vind.get(), b.vval.get(), b.lb.get(), b.ub.get(),
                           types ? b.vtype.get() : nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
}

int buildcopies(Model *model, int copies, Model **out) {
  *out = nullptr;
  int rc = refusecopies(model, copies);
  return rc ? rc : loadcopies(model, copies, out);
}

// ---- The other types ----------------------------------------------------

int scenariomodel(Model *model, Model **out) {
  WorkCounter counter;
  workcounterinit(&counter, 1);
  return buildscenariomodel(model, out, &counter);
}

// Scenario n as an ordinary model; ScenarioNumber is the caller's again
// afterwards.
int singlescenario(Model *model, int n, Model **out) {
  Env *env = model->env;
  int saved = env->ScenarioNumber;
  env->ScenarioNumber = n;
  int rc = TVKsinglescenariomodel(handle(model), reinterpret_cast<TVKmodel **>(out));
  env->ScenarioNumber = saved;
  return rc;
}

int typeerror(Model *model) {
  logprintf(model->env, "%s\n", TYPE_ERROR);
  setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 1, "%s", TYPE_ERROR);
  return TVK_ERROR_INVALID_ARGUMENT;
}

// The entries called for the other types log the pending-change warning
// themselves.
void warnpending(Model *model, ResultType kind) {
  bool here = kind == ResultType::COPY || kind == ResultType::COPIES || kind == ResultType::CONVERTPW ||
              kind == ResultType::SCENARIOMODEL;
  if (!here || !haspendingchanges(model)) return;
  logprintf(model->env, "Warning: model has pending changes.\n");
  logprintf(model->env, "New model does not contain these changes.\n");
}

int resultwork(Model *model, const char *type, Model **out) {
  int n = 0;
  ResultType kind = type ? parsetype(type, &n) : ResultType::UNKNOWN;
  // No copies at all is no model to build either.
  if (kind == ResultType::COPIES && n < 1) kind = ResultType::UNREADABLE;
  if (kind == ResultType::UNREADABLE || kind == ResultType::UNKNOWN) return typeerror(model);
  warnpending(model, kind);
  TVKmodel *h = handle(model), **hout = reinterpret_cast<TVKmodel **>(out);
  switch (kind) {
    case ResultType::COPY: return copymodelcore(model, nullptr, out, 0, 0, 0, 0, 1);
    case ResultType::COPIES: return buildcopies(model, n, out);
    case ResultType::CONVERTPW: return expandpwlobj(model, out);
    case ResultType::PRESOLVE: return TVKpresolvemodel(h, hout);
    case ResultType::TRANSPRESOLVE: return derivepresolvedmodel(model, out, 0);
    case ResultType::RELAX: return TVKrelaxmodel(h, hout);
    case ResultType::FEASIBILITY: return TVKfeasibility(h, hout);
    case ResultType::LINEARIZE: return TVKlinearizemodel(h, hout);
    case ResultType::FIXED: return TVKfixmodel(h, hout);
    case ResultType::DUAL: return TVKdualmodel(h, hout);
    case ResultType::SCENARIOMODEL: return scenariomodel(model, out);
    case ResultType::SCENARIO: return singlescenario(model, n, out);
    default: return typeerror(model);
  }
}

// ---- The objective as a constraint --------------------------------------

// The objective in minimisation form: its nonzero linear coefficients
// (ind, val, count), its quadratic terms and its constant.
struct MinObjective {
  explicit MinObjective(Env *env) : ind(env), val(env), qrow(env), qcol(env), qval(env) {}
  EnvArray<int> ind;
  EnvArray<double> val;
  int count = 0;
  EnvArray<int> qrow, qcol;
  EnvArray<double> qval;
  int numq = 0;
  double constant = 0.0;
};

// Read through the user's view, which undoes scaling and stored signs.
int readobjective(Model *model, MinObjective *o) {
  TVKmodel *h = handle(model);
  int n = model->pdata->numvars;
  double sense = model->pdata->modelsense == -1 ? -1.0 : 1.0;
  // One more slot for the epigraph variable.
  if (!o->ind.make(n + 1) || !o->val.make(n + 1)) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = TVKgetdblattrarray(h, "Obj", 0, n, o->val.get());
  if (!rc) rc = TVKgetdblattr(h, "ObjCon", &o->constant);
  if (!rc) rc = TVKgetq(h, &o->numq, nullptr, nullptr, nullptr);
  if (rc) return rc;
  if (!o->qrow.make(o->numq) || !o->qcol.make(o->numq) || !o->qval.make(o->numq)) return TVK_ERROR_OUT_OF_MEMORY;
  if (o->numq > 0 && (rc = TVKgetq(h, &o->numq, o->qrow.get(), o->qcol.get(), o->qval.get()))) return rc;
  for (int j = 0; j < n; j++)
    if (o->val[j] != 0.0) {
      o->ind[o->count] = j;
      o->val[o->count++] = sense * o->val[j];
    }
  for (int t = 0; t < o->numq; t++) o->qval[t] *= sense;
  o->constant *= sense;
  return 0;
}

int clearobjective(Model *model, int numq) {
  TVKmodel *h = handle(model);
  int n = model->pdata->numvars;
  EnvArray<double> zeros(model->env);
  if (!zeros.make(n)) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = TVKsetdblattrarray(h, "Obj", 0, n, zeros.get());
  if (!rc) rc = TVKsetintattr(h, "ModelSense", 1);
  if (!rc) rc = TVKsetdblattr(h, "ObjCon", 0.0);
  if (!rc && numq > 0) rc = TVKdelq(h);
  return rc;
}

}  // namespace

int objtoconstr(Model *model, double bound) {
  TVKmodel *h = handle(model);
  int rc = applypendingchanges(model);
  if (rc) return rc;
  const ProblemData *pd = model->pdata;
  // Such objectives have parts that no row over the columns can carry.
  if (pd->numpwl > 0 || pd->pwlnpieced > 0 || pd->numobj > 0) {
    setmodelerror(model, TVK_ERROR_NOT_SUPPORTED, 1,
                  "Error: a piecewise-linear or multiple objective cannot be moved into a constraint");
    return TVK_ERROR_NOT_SUPPORTED;
  }
  MinObjective o(model->env);
  int t = pd->numvars;
  if ((rc = readobjective(model, &o)) || (rc = clearobjective(model, o.numq))) return rc;
  if ((rc = TVKaddvar(h, 0, nullptr, nullptr, 1.0, -1e30, bound, 'C', nullptr)) || (rc = applypendingchanges(model)))
    return rc;
  o.ind[o.count] = t;
  o.val[o.count++] = -1.0;
  if (o.numq > 0)
    rc = TVKaddqconstr(h, o.count, o.ind.get(), o.val.get(), o.numq, o.qrow.get(), o.qcol.get(), o.qval.get(), '<',
                       -o.constant, nullptr);
  else
    rc = TVKaddconstr(h, o.count, o.ind.get(), o.val.get(), '<', -o.constant, nullptr);
  return rc ? rc : applypendingchanges(model);
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKresultmodel(TVKmodel *h, const char *type, TVKmodel **outP) {
  if (!outP) return TVK_ERROR_INVALID_ARGUMENT;
  *outP = nullptr;
  int rc = TVKcheckmodel(h);
  if (rc) return rc;
  Model *model = reinterpret_cast<Model *>(h);
  CallLocale locale;
  if ((rc = locale.begin(model->env))) {
    setmodelerrortext(model, rc);
    return rc;
  }
  Model *made = nullptr;
  rc = resultwork(model, type, &made);
  locale.end(made);
  if (rc) freemodelinternal(&made);
  setmodelerrortext(model, rc);
  *outP = reinterpret_cast<TVKmodel *>(made);
  return rc;
}
