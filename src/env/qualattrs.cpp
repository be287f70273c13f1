// The solution-quality and coefficient-statistics functions of the
// attribute table, the violation summaries of pool solutions, and the
// readers of pool solution values.
#include "env/qualattrs.h"

#include <cmath>
#include <initializer_list>

#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/solattrs.h"
#include "env/quality.h"
#include "env/qualityreport.h"
#include "lp/lpbasis.h"
#include "lp/lpquality.h"
#include "lp/scale.h"
#include "mip/poolsol.h"
#include "model/get.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/wsquery.h"
#include "runtime/arrayset.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Computes coefficient statistics and solution violations on demand and publishes most of them by
// pointing attribute entries at results stored with the model. Results are bound only after their
// computation succeeded, so a failure binds nothing new. solviolations serves the incumbent and
// pool solutions alike: it reads the values as an attribute and hands them to printviolations. The
// pool getters bind nothing, because their answer depends on the environment's SolutionNumber;
// they copy one field out of a summary that the MipResult keeps for the last number evaluated.
void bind(Model *model, int row, void *value) {
  AttrEntry *e = attrentry(model, row);
  // A row without an entry in this model's table is skipped silently, so callers can bind whole
  // groups without checking each row.
  if (!e) return;
  e->value = value;
  e->length = nullptr;
}

// Output is silenced for the duration of a computation and restored on
// every exit.
struct QuietOutput {
  // The environment may be null, in which case both constructor and destructor do nothing.
  Env *env;
  int saved;
  explicit QuietOutput(Env *e) : env(e), saved(e ? e->OutputFlag : 0) {
    if (env) env->OutputFlag = -1;
  }
  ~QuietOutput() {
    if (env) env->OutputFlag = saved;
  }
  // A copy would write the saved flag back a second time, possibly while output should still be
  // silent.
  QuietOutput(const QuietOutput &) = delete;
  QuietOutput &operator=(const QuietOutput &) = delete;
};

// ---- Coefficient statistics ---------------------------------------------

// The largest and smallest magnitude of a group of values.
struct Extent {
  double max = 0.0;
  // The start value lies above ordinary magnitudes so that the first value replaces it; store
  // writes 0 instead when nothing was added.
  double min = 1e100;
  bool any = false;
  void add(double v) {
    v = std::fabs(v);
    if (v > max) max = v;
    if (v < min) min = v;
    any = true;
  }
  // Used where a zero means no entry. add itself accepts zeros, and one zero makes the minimum 0.
  void addnonzero(double v) {
    if (v != 0.0) add(v);
  }
  // Each minimum slot must directly follow its maximum slot in the CS_ numbering. Values 3 and -7
  // store 7 at maxslot and 3 at maxslot + 1.
  void store(double *stats, int maxslot) const {
    stats[maxslot] = any ? max : 0.0;
    stats[maxslot + 1] = any ? min : 0.0;
  }
};

// Nonzero magnitudes of the stored entries of rows 0 .. rows-1 of a set.
int addsetrows(Env *env, ArraySet *set, int rows, Extent *e) {
  // A null set adds nothing and counts as success, and the row count is capped by the rows the set
  // really has.
  for (int r = 0; set && r < rows && r < set->nrows; r++) {
    int count = 0;
    double *val = nullptr;
    if (int rc = arraysetgetrow(env, set, r, &count, nullptr, &val)) return rc;
    for (int k = 0; k < count; k++) e->addnonzero(val[k]);
  }
  return 0;
}

// With two or more objectives the magnitudes come from objn and the single obj vector is not read.
// Scenario objectives are added in both cases.
int objectivestats(Env *env, ProblemData *pd, Extent *e) {
  if (pd->numobj < 2) {
    for (int j = 0; pd->obj && j < pd->numvars; j++) e->addnonzero(pd->obj[j]);
  } else if (int rc = addsetrows(env, pd->objn, pd->numobj, e)) {
    return rc;
  }
  return addsetrows(env, pd->scenobj, pd->numscen, e);
}

int boundstats(Env *env, ProblemData *pd, Extent *e) {
  for (int j = 0; j < pd->numvars; j++) {
    // A missing bound array is read as 0.0, which addnonzero drops. Magnitudes of 1e30 and more
    // are left out as well, so bounds -5 and 1e100 contribute only 5.
    for (double v : {pd->lb ? pd->lb[j] : 0.0, pd->ub ? pd->ub[j] : 0.0})
      if (std::fabs(v) < 1e30) e->addnonzero(v);
  }
  int rc = addsetrows(env, pd->scenlb, pd->numscen, e);
  return rc ? rc : addsetrows(env, pd->scenub, pd->numscen, e);
}

// Base and scenario right-hand sides share one extent, so the reported range covers both.
int rhsstats(Env *env, ProblemData *pd, Extent *e) {
  for (int i = 0; pd->rhs && i < pd->numconstrs; i++) e->addnonzero(pd->rhs[i]);
  return addsetrows(env, pd->scenrhs, pd->numscen, e);
}

// Columns are walked by start and length, because a column need not end where the next one begins.
// Stored zeros count here, unlike in the objective and bound statistics.
void matrixstats(const ProblemData *pd, Extent *e) {
  for (int j = 0; pd->vbeg && pd->vlen && j < pd->numvars; j++) {
    int64_t end = pd->vbeg[j] + pd->vlen[j];
    for (int64_t k = pd->vbeg[j]; k < end; k++) e->add(pd->vval[k]);
  }
}

// The begin arrays hold nq + 1 offsets and the constraints lie back to back, so one loop from the
// first to the last offset covers all of them. An absent array leaves its extent empty.
void qcstats(const ProblemData *pd, Extent *quad, Extent *lin, Extent *rhs) {
  int nq = pd->numqconstrs;
  if (nq <= 0) return;
  for (int k = pd->qcqbeg ? pd->qcqbeg[0] : 0; pd->qcqbeg && k < pd->qcqbeg[nq]; k++) quad->add(pd->qcqval[k]);
  for (int k = pd->qclbeg ? pd->qclbeg[0] : 0; pd->qclbeg && k < pd->qclbeg[nq]; k++) lin->add(pd->qclval[k]);
  for (int i = 0; pd->qcrhs && i < nq; i++) rhs->addnonzero(pd->qcrhs[i]);
}

int measure(Model *model, ProblemData *pd, double *stats) {
  Env *env = model->env;
  Extent obj, qobj, bound, rhs, matrix, qc, qcl, qcrhs;
  // Once a step fails, the following fallible steps are skipped and stats is left untouched, since
  // storing starts only after all of them succeeded.
  int rc = objectivestats(env, pd, &obj);
  for (int k = 0; !rc && k < pd->numqnz; k++) qobj.addnonzero(pd->qval[k]);
  if (!rc) rc = boundstats(env, pd, &bound);
  if (!rc) rc = rhsstats(env, pd, &rhs);
  if (rc) return rc;
  matrixstats(pd, &matrix);
  qcstats(pd, &qc, &qcl, &qcrhs);
  obj.store(stats, CS_MAXOBJ);
  qobj.store(stats, CS_MAXQOBJ);
  bound.store(stats, CS_MAXBOUND);
  rhs.store(stats, CS_MAXRHS);
  matrix.store(stats, CS_MAXCOEFF);
  qc.store(stats, CS_MAXQC);
  qcl.store(stats, CS_MAXQCL);
  qcrhs.store(stats, CS_MAXQCRHS);
  return 0;
}

// Statistics of scaled data are taken in the host's terms: the data is
// unscaled for the computation and scaled back the same way afterwards.
int measureunscaled(Model *model, double *stats) {
  ProblemData *pd = model->pdata;
  if (!pd) {
    for (int k = 0; k < CS_COUNT; k++) stats[k] = 0.0;
    return 0;
  }
  // This remembers how to restore the model: 1 when column scales exist, 0 when columns are only
  // flipped, and -1 when the data is already in the host's terms and nothing has to be undone.
  int rescale = -1;
  if (pd->colscale)
    rescale = 1;
  else if (pd->colflipped == 1)
    rescale = 0;
  if (rescale >= 0) {
    if (int rc = unscalemodel(model, 1)) return rc;
  }
  // The results go to a local array first, so stats keeps its old content if either the
  // measurement or the scaling back fails.
  double fresh[CS_COUNT];
  int rc = measure(model, model->pdata, fresh);
  // Scaling back runs even after a failed measurement, as the model would otherwise stay unscaled.
  // The measurement's error takes precedence over one from here.
  int back = rescale >= 0 ? scalemodel(model, rescale) : 0;
  if (!rc) rc = back;
  if (!rc)
    for (int k = 0; k < CS_COUNT; k++) stats[k] = fresh[k];
  return rc;
}

// Position k must name the attribute whose value sits in slot k of the model's coefstats, because
// coefstats and dropcoefstats pair the two by index alone.
const int coefstatrows[CS_COUNT] = {AR_MaxObjCoeff, AR_MinObjCoeff, AR_MaxQObjCoeff, AR_MinQObjCoeff,
                                    AR_MaxBound,    AR_MinBound,    AR_MaxRHS,       AR_MinRHS,
                                    AR_MaxCoeff,    AR_MinCoeff,    AR_MaxQCCoeff,   AR_MinQCCoeff,
                                    AR_MaxQCLCoeff, AR_MinQCLCoeff, AR_MaxQCRHS,     AR_MinQCRHS};

// The statistics are bound together and unbound together (by the model
// update through dropcoefstats and whenever result bindings are reset), so a bound entry means
// the stored values describe the current data.
bool coefstatscurrent(Model *model) {
  // Testing one entry is enough because the rows are bound as a group. The address is compared, so
  // no separate validity flag has to be kept in step.
  const AttrEntry *e = attrentry(model, AR_MaxObjCoeff);
  return e && e->value == &model->coefstats[CS_MAXOBJ];
}

}  // namespace

int hascoefstats(Model *model) { return coefstatscurrent(model) ? 1 : 0; }

// Only the bindings go; the numbers stay in the model but are no longer taken as current, so the
// next request measures again.
void dropcoefstats(Model *model) {
  for (int k = 0; k < CS_COUNT; k++) bind(model, coefstatrows[k], nullptr);
}

namespace {

int coefstats(Model *model) {
  if (coefstatscurrent(model)) return 0;
  int rc = measureunscaled(model, model->coefstats);
  if (rc) return rc;
  for (int k = 0; k < CS_COUNT; k++) bind(model, coefstatrows[k], &model->coefstats[k]);
  return 0;
}

// ---- Solution quality ---------------------------------------------------

void bindprimalquality(Model *model, SolQuality *q) {
  // Several of these rows, such as AR_MaxVio, are also bound by bindmipquality, so the latest
  // binding decides which record an attribute reads.
  bind(model, AR_MaxVio, &q->maxvio);
  bind(model, AR_BoundVio, &q->boundvio);
  bind(model, AR_BoundSVio, &q->boundsvio);
  bind(model, AR_ConstrVio, &q->constrvio);
  bind(model, AR_ConstrSVio, &q->constrsvio);
  bind(model, AR_ConstrResidual, &q->constrresidual);
  bind(model, AR_ConstrSResidual, &q->constrsresidual);
  bind(model, AR_BoundVioSum, &q->boundviosum);
  bind(model, AR_BoundSVioSum, &q->boundsviosum);
  bind(model, AR_ConstrVioSum, &q->constrviosum);
  bind(model, AR_ConstrSVioSum, &q->constrsviosum);
  bind(model, AR_ConstrResidualSum, &q->constrresidualsum);
  bind(model, AR_ConstrSResidualSum, &q->constrsresidualsum);
  bind(model, AR_BoundVioIndex, &q->boundvioindex);
  bind(model, AR_BoundSVioIndex, &q->boundsvioindex);
  bind(model, AR_ConstrVioIndex, &q->constrvioindex);
  bind(model, AR_ConstrSVioIndex, &q->constrsvioindex);
  bind(model, AR_ConstrResidualIndex, &q->constrresidualindex);
  bind(model, AR_ConstrSResidualIndex, &q->constrsresidualindex);
}

// These entries point into the SolQuality record, which therefore has to outlive the bindings.
void binddualquality(Model *model, SolQuality *q) {
  bind(model, AR_DualVio, &q->dualvio);
  bind(model, AR_DualSVio, &q->dualsvio);
  bind(model, AR_DualResidual, &q->dualresidual);
  bind(model, AR_DualSResidual, &q->dualsresidual);
  bind(model, AR_ComplVio, &q->complvio);
  bind(model, AR_DualVioSum, &q->dualviosum);
  bind(model, AR_DualSVioSum, &q->dualsviosum);
  bind(model, AR_DualResidualSum, &q->dualresidualsum);
  bind(model, AR_DualSResidualSum, &q->dualsresidualsum);
  bind(model, AR_ComplVioSum, &q->complviosum);
  bind(model, AR_DualVioIndex, &q->dualvioindex);
  bind(model, AR_DualSVioIndex, &q->dualsvioindex);
  bind(model, AR_DualResidualIndex, &q->dualresidualindex);
  bind(model, AR_DualSResidualIndex, &q->dualsresidualindex);
  bind(model, AR_ComplVioIndex, &q->complvioindex);
}

// Only the rows listed here are rebound. The scaled, residual and dual rows keep whatever binding
// they had.
void bindmipquality(Model *model, MipViolations *v) {
  bind(model, AR_MaxVio, &v->maxvio);
  bind(model, AR_BoundVio, &v->boundvio);
  bind(model, AR_ConstrVio, &v->constrvio);
  bind(model, AR_IntVio, &v->intvio);
  bind(model, AR_BoundVioSum, &v->boundviosum);
  bind(model, AR_ConstrVioSum, &v->constrviosum);
  bind(model, AR_IntVioSum, &v->intviosum);
  bind(model, AR_BoundVioIndex, &v->boundvioindex);
  bind(model, AR_ConstrVioIndex, &v->constrvioindex);
  bind(model, AR_IntVioIndex, &v->intvioindex);
}

// The measures of a continuous solution, computed once per solution.
int continuousquality(Model *model) {
  if (!model->solquality && newsolquality(model->env, &model->solquality)) return TVK_ERROR_OUT_OF_MEMORY;
  SolQuality *q = model->solquality;
  // A positive level marks measures that are already there, so repeated requests only bind again.
  if (q->level <= 0) {
    QuietOutput quiet(model->env);
    const InteriorSol *s = model->interiorsol;
    // The interior solution's vectors are evaluated directly only when there is no LP work data;
    // otherwise computesolquality finds the solution itself.
    int rc = model->lpwork || !s ? computesolquality(model, nullptr, nullptr)
                                 : evalsolquality(model, s->x, s->pi, s->slack, s->rc, q);
    if (rc) return rc;
  }
  bindprimalquality(model, q);
  // A dualvio of -1 or less means there are no dual measures to show, and the dual rows are left
  // as they are.
  if (q->dualvio > -1.0) binddualquality(model, q);
  return 0;
}

// ---- Violation summaries ------------------------------------------------

// Offsets of the constraint groups in the index space of a summary: linear,
// quadratic, bilinear, SOS, general and nonlinear constraints.
constexpr int NGROUPS = 6;

// Both models must be counted in the same group order, as clearworkindices compares the two arrays
// position by position.
void groupcounts(const ProblemData *pd, int64_t *counts) {
  counts[0] = pd->numconstrs;
  counts[1] = pd->numqconstrs;
  counts[2] = pd->numbilinear;
  counts[3] = pd->numsos;
  counts[4] = pd->numgenconstrs;
  counts[5] = pd->numnlconstrs;
}

}  // namespace

void clearworkindices(const ProblemData *own, const ProblemData *work, ViolationSummary *v) {
  // Variables at or beyond the model's own count exist only in the work model, so an index there
  // would mean nothing to the host and becomes -1.
  if (v->boundvioindex >= own->numvars) v->boundvioindex = -1;
  if (v->intvioindex >= own->numvars) v->intvioindex = -1;
  if (v->constrvioindex < 0) return;
  int64_t mine[NGROUPS], theirs[NGROUPS];
  groupcounts(own, mine);
  groupcounts(work, theirs);
  int64_t base = 0;
  for (int g = 0; g < NGROUPS; g++) {
    int64_t k = v->constrvioindex - base;
    if (k < theirs[g]) {
      if (k >= mine[g]) v->constrvioindex = -1;
      return;
    }
    base += theirs[g];
  }
}

namespace {

// The values of the incumbent (n -1) or of pool solution n.
int readsolution(Model *model, int n, double *x) {
  int nv = model->pdata->numvars;
  if (n < 0) return getattrvalues(model, "X", ATTR_DBL, 0, nv, nullptr, x);
  Env *env = model->env;
  int saved = env->SolutionNumber;
  // The PoolNX attribute picks its solution through this parameter, so it is set just for the read
  // and restored before the result code is returned, also on failure.
  env->SolutionNumber = n;
  int rc = getattrvalues(model, "PoolNX", ATTR_DBL, 0, nv, nullptr, x);
  env->SolutionNumber = saved;
  return rc;
}

// ---- Pool violations ----------------------------------------------------

// Which field of a summary a pool getter reads, and the incumbent attribute
// of the same meaning.
struct PoolField {
  const char *incumbent;
  double MipViolations::*dbl;
  int32_t MipViolations::*index;
};

// Exactly one of the two member pointers in f is non-null, and it also decides the type written
// through out: double for dbl, a 32-bit integer for index.
int poolviolation(Model *model, const PoolField &f, void *out) {
  Env *env = model->env;
  int n = env->SolutionNumber;
  auto *handle = reinterpret_cast<TVKmodel *>(model);
  // Numbers below 1 mean the incumbent, whose own attributes already hold these measures.
  if (n < 1)
    return f.dbl ? TVKgetdblattr(handle, f.incumbent, static_cast<double *>(out))
                 : TVKgetintattr(handle, f.incumbent, static_cast<int *>(out));
  MipResult *r = model->mipresult;
  if (!model->pdata || !r) return datanotavailable(model);
  // One summary is kept for the last pool solution evaluated, so reading several attributes of the
  // same solution computes once. Its number is stored only after success, so a failed evaluation
  // is not mistaken for a finished one.
  if (r->poolsolnumber != n) {
    if (int rc = solviolations(env, model, &r->poolviolations, n)) return rc;
    r->poolsolnumber = n;
  }
  if (f.dbl)
    *static_cast<double *>(out) = r->poolviolations.*f.dbl;
  else
    *static_cast<int32_t *>(out) = r->poolviolations.*f.index;
  return 0;
}

}  // namespace

int coeffstatsfunc(Model *model, int, int, const int *, void *) { return coefstats(model); }

int computecoeffstats(Model *model, double *out) {
  int rc = coefstats(model);
  if (rc) return rc;
  const double *s = model->coefstats;
  // Callers get an order of their own, with right-hand sides before bounds: out[4] and out[5] hold
  // the RHS extremes and out[6] and out[7] the bound extremes. out needs room for CS_COUNT values.
  const int order[CS_COUNT] = {CS_MAXOBJ,   CS_MINOBJ,   CS_MAXQOBJ, CS_MINQOBJ, CS_MAXRHS,   CS_MINRHS,
                               CS_MAXBOUND, CS_MINBOUND, CS_MAXCOEFF, CS_MINCOEFF, CS_MAXQC,   CS_MINQC,
                               CS_MAXQCL,   CS_MINQCL,   CS_MAXQCRHS, CS_MINQCRHS};
  for (int k = 0; k < CS_COUNT; k++) out[k] = s[order[k]];
  return 0;
}

int qualitystatsfunc(Model *model, int, int, const int *, void *) {
  // Continuous measures are preferred when solution information exists; otherwise the incumbent of
  // the MIP result is evaluated, and with neither the data is reported as not available.
  if ((model->solquality || model->interiorsol) && hassolinfo(model, 0)) return continuousquality(model);
  MipResult *r = model->mipresult;
  if (!r) return datanotavailable(model);
  int rc = solviolations(model->env, model, &r->violations, -1);
  if (rc) return rc;
  bindmipquality(model, &r->violations);
  return 0;
}

// When a scenario model exists, the solution is read and checked there, and its indices are then
// reduced to what the model itself contains.
int solviolations(Env *env, Model *model, ViolationSummary *summary, int n) {
  Model *work = model->scenariomodel;
  Model *source = work ? work : model;
  if (!source->pdata || !model->pdata) return datanotavailable(model);
  QuietOutput quiet(model->env);
  // If both models share one environment, this guard saves the -1 set by the first. Destruction in
  // reverse order puts -1 back and then the host's value.
  QuietOutput quietwork(work ? work->env : nullptr);
  int nv = source->pdata->numvars;
  // At least one element is requested, so a model without variables can't be mistaken for a failed
  // allocation.
  auto *x = envalloc<double>(env, static_cast<size_t>(nv > 0 ? nv : 1));
  if (!x) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = readsolution(source, n, x);
  if (!rc) rc = printviolations(source, x, summary, 0);
  if (!rc && work) clearworkindices(model->pdata, work->pdata, summary);
  envfree(env, x);
  return rc;
}

int getxnattr(Model *model, int, int first, int count, const int *list, void *out) {
  if (!model->mipresult || !model->pdata) return datanotavailable(model);
  // A negative count asks for the whole vector, so first and list are overridden.
  if (count < 0) {
    first = 0;
    count = model->pdata->numvars;
    list = nullptr;
  }
  return getxnvalues(model, first, count, list, static_cast<double *>(out));
}

// Like the getters below, it ignores the range arguments because the attribute is a single value;
// the field descriptor alone tells them apart.
int getpoolnmaxvioattr(Model *model, int, int, int, const int *, void *out) {
  return poolviolation(model, {"MaxVio", &MipViolations::maxvio, nullptr}, out);
}
int getpoolnboundvioattr(Model *model, int, int, int, const int *, void *out) {
  return poolviolation(model, {"BoundVio", &MipViolations::boundvio, nullptr}, out);
}
// The index getters leave the double member null, which makes poolviolation write an integer, so
// out must point to one.
int getpoolnboundvioindexattr(Model *model, int, int, int, const int *, void *out) {
  return poolviolation(model, {"BoundVioIndex", nullptr, &MipViolations::boundvioindex}, out);
}
int getpoolnboundviosumattr(Model *model, int, int, int, const int *, void *out) {
  return poolviolation(model, {"BoundVioSum", &MipViolations::boundviosum, nullptr}, out);
}
int getpoolnconstrvioattr(Model *model, int, int, int, const int *, void *out) {
  return poolviolation(model, {"ConstrVio", &MipViolations::constrvio, nullptr}, out);
}
int getpoolnconstrvioindexattr(Model *model, int, int, int, const int *, void *out) {
  return poolviolation(model, {"ConstrVioIndex", nullptr, &MipViolations::constrvioindex}, out);
}
int getpoolnconstrviosumattr(Model *model, int, int, int, const int *, void *out) {
  return poolviolation(model, {"ConstrVioSum", &MipViolations::constrviosum, nullptr}, out);
}
int getpoolnintvioattr(Model *model, int, int, int, const int *, void *out) {
  return poolviolation(model, {"IntVio", &MipViolations::intvio, nullptr}, out);
}
int getpoolnintvioindexattr(Model *model, int, int, int, const int *, void *out) {
  return poolviolation(model, {"IntVioIndex", nullptr, &MipViolations::intvioindex}, out);
}
// If poolsolnumber already matches because another of these attributes was read before, this is a
// plain field copy.
int getpoolnintviosumattr(Model *model, int, int, int, const int *, void *out) {
  return poolviolation(model, {"IntVioSum", &MipViolations::intviosum, nullptr}, out);
}

}  // namespace tvk
