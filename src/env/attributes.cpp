// Each model's attribute index, lookup by name, and the bindings of
// attributes to the model's problem data and result records.
#include "env/attributes.h"

#include <cmath>

#include "env/env.h"
#include "lp/lpwork.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"
#include "remote/remoteattr.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/modelkind.h"
#include "runtime/stringmap.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Iteration counters that are always zero for some kinds of run; never
// written, so every model may point at them.
int32_t zeroIters = 0;

// Overwrites address and count together, so leaving out the length also clears the count of an
// earlier binding. A row of -1 from findattr, or a model without an index, is silently ignored.
void bind(Model *model, int row, void *value, int32_t *length = nullptr) {
  AttrEntry *e = attrentry(model, row);
  if (!e) return;
  e->value = value;
  e->length = length;
}

void unbind(Model *model, int row) { bind(model, row, nullptr); }

// Arrays are bound through the address of their pointer field, so replacing an array inside the
// record needs no new binding. Replacing the ProblemData record itself would leave these addresses
// stale.
void bindpdata(Model *model) {
  ProblemData *pd = model->pdata;
  if (!pd) return;
  bind(model, AR_NumConstrs, &pd->numconstrs);
  bind(model, AR_NumVars, &pd->numvars);
  bind(model, AR_NumSOS, &pd->numsos);
  bind(model, AR_NumQConstrs, &pd->numqconstrs);
  bind(model, AR_NumGenConstrs, &pd->numgenconstrs);
  bind(model, AR_NumQNZs, &pd->numqnz);
  bind(model, AR_NumQCNZs, &pd->qcnumnz);
  bind(model, AR_NumIntVars, &pd->numint);
  bind(model, AR_NumBinVars, &pd->numbin);
  bind(model, AR_NumPWLObjVars, &pd->numpwl);
  bind(model, AR_ModelName, &pd->modelname);
  bind(model, AR_ModelSense, &pd->modelsense);
  bind(model, AR_VType, &pd->vtype, &pd->numvars);
  bind(model, AR_Sense, &pd->sense, &pd->numconstrs);
  bind(model, AR_QCSense, &pd->qcsense, &pd->numqconstrs);
  bind(model, AR_QCRHS, &pd->qcrhs, &pd->numqconstrs);
  bind(model, AR_VTag, &pd->vartags, &pd->numvars);
  bind(model, AR_VarName, &pd->varnames, &pd->numvars);
  bind(model, AR_CTag, &pd->constrtags, &pd->numconstrs);
  bind(model, AR_ConstrName, &pd->constrnames, &pd->numconstrs);
  bind(model, AR_QCTag, &pd->qconstrtags, &pd->numqconstrs);
  bind(model, AR_QCName, &pd->qconstrnames, &pd->numqconstrs);
}

// A missing record, or a sense other than -1, counts as minimization; a stored 0 gives 1.
int objsense(const Model *model) { return model->pdata && model->pdata->modelsense == -1 ? -1 : 1; }

// True for 1, 3, 4 and 5. Statuses such as 2 and 6 give false and go on to the ordinary objective
// bindings.
bool loadedorproof(int status) { return status == 1 || (status >= 3 && status <= 5); }

// An infeasible or unbounded simplex result whose working record still
// describes the final point (asked for by InfUnbdInfo) offers an objective.
bool lpkeepsinfunbdobj(Model *model) {
  const LpWork *lp = model->lpwork;
  if (model->status != 3 && model->status != 5) return false;
  if (!model->env->InfUnbdInfo || model->workpdata || !lp) return false;
  bool pricing = lp->dualpricing || lp->dualpricingquad || lp->primalpricing || lp->primalpricingquad;
  if (lp->badindex >= 0 || !pricing) return false;
  return isqp(model) == 0;
}

// The addresses are those of the result record's pointer fields, while the lengths come from the
// problem data. Both records must stay in place as long as the bindings are used.
void bindsolprimal(Model *model, double **x, double **slack, double **qcslack) {
  ProblemData *pd = model->pdata;
  if (!pd) return;
  bind(model, AR_X, x, &pd->numvars);
  bind(model, AR_Slack, slack, &pd->numconstrs);
  if (pd->numqconstrs > 0) bind(model, AR_QCSlack, qcslack, &pd->numqconstrs);
}

}  // namespace

// A second call returns 0 and keeps the existing index with its bindings. buildattrnamemap must
// have run on the environment before, since the map and the row count are taken from there.
int buildattrindex(Model *model) {
  if (model->attrindex) return 0;
  Env *env = model->env;
  auto *idx = envzalloc<AttrIndex>(env, 1);
  if (!idx) return TVK_ERROR_OUT_OF_MEMORY;
  idx->map = env->attrmaps[0];
  idx->count = env->numattrs;
  idx->entries = envzalloc<AttrEntry>(env, static_cast<size_t>(idx->count > 0 ? idx->count : 0));
  // A null array is a failure only when rows were requested; with a count of 0 it is accepted.
  if (!idx->entries && idx->count > 0) {
    envfree(env, idx);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  for (int i = 0; i < idx->count; i++) {
    const AttrRow &row = attrinit[i];
    AttrEntry &e = idx->entries[i];
    e.name = row.name;
    e.row = i;
    e.type = row.type;
    e.kind = row.kind;
    e.settable = row.settable;
    e.result = row.result;
    e.stat = row.stat;
    e.getter = row.getter;
    e.setter = row.setter;
  }
  // The index must be attached before the binding calls: bind finds entries through
  // model->attrindex and would otherwise do nothing.
  model->attrindex = idx;
  bindpdata(model);
  bind(model, AR_Runtime, &model->Runtime);
  bind(model, AR_Work, &model->Work);
  bind(model, AR_RunVTime, &model->RunVTime);
  return 0;
}

// The cache goes first, while the model still has the index that holds it. The map is borrowed
// from the environment and is left alone.
void freeattrindex(Model *model) {
  if (!model || !model->attrindex) return;
  clearattrcache(model);
  envfree(model->env, model->attrindex->entries);
  envfreep(model->env, &model->attrindex);
}

int findattr(Model *model, const char *name) {
  if (!model || !model->attrindex || !model->attrindex->map || !name) return -1;
  // The map's keys went through the same normalization in buildattrnamemap; changing it on one
  // side only would break lookups.
  char norm[NAME_BUF];
  normalizename(name, norm);
  return strmapfind(model->attrindex->map, norm);
}

AttrEntry *attrentry(Model *model, int row) {
  if (!model || !model->attrindex || row < 0 || row >= model->attrindex->count) return nullptr;
  return &model->attrindex->entries[row];
}

void bindattr(Model *model, const char *name, void *address) { bind(model, findattr(model, name), address); }

// Clears the addresses that point into result records, so that they do not outlive those records.
// It has to run before the result binding functions below, whose bindings it would otherwise wipe.
void resetresultattrs(Model *model) {
  if (!model || !model->attrindex) return;
  AttrIndex *idx = model->attrindex;
  for (int i = 0; i < idx->count; i++) {
    if (idx->entries[i].result != 1) continue;
    idx->entries[i].value = nullptr;
    idx->entries[i].length = nullptr;
  }
}

void bindlpresultattrs(Model *model) {
  SolQuality *q = model->solquality;
  if (!model->attrindex || !q) return;
  bind(model, AR_IterCount, &q->itercount);
  bind(model, AR_BarIterCount, &q->bariter);
  bind(model, AR_PDHGIterCount, &q->pdhgiter);
  bind(model, AR_NLBarIterCount, &zeroIters);
  bind(model, AR_NodeCount, &model->zeroconst);
  bind(model, AR_OpenNodeCount, &model->zeroconst);
  bind(model, AR_TOpen, &model->zeroconst);
  unbind(model, AR_SolCount);
  unbind(model, AR_FirstSolNode);
  // model->status must be set before this call. Normally the objective rows end up unbound here;
  // when lpkeepsinfunbdobj agrees, the objective is computed from the working record and control
  // falls through to bind it.
  if (loadedorproof(model->status)) {
    unbind(model, AR_ObjVal);
    unbind(model, AR_ObjBound);
    unbind(model, AR_ObjBoundC);
    if (!lpkeepsinfunbdobj(model)) return;
    q->objval = lpworkobjval(model->lpwork);
  }
  bind(model, AR_ObjVal, &q->objval);
  bind(model, AR_ObjBound, &q->objbound);
  bind(model, AR_ObjBoundC, &q->objbound);
}

void bindbarresultattrs(Model *model) {
  InteriorSol *s = model->interiorsol;
  if (!model->attrindex || !s) return;
  // The method decides which of the two counters is real; the other is bound to a zero, so it
  // still reads as a number.
  if (s->method == 6) {
    bind(model, AR_PDHGIterCount, &s->pdhgiter);
    bind(model, AR_BarIterCount, &zeroIters);
  } else {
    bind(model, AR_BarIterCount, &s->bariter);
    bind(model, AR_PDHGIterCount, &model->zeroconst);
  }
  bind(model, AR_IterCount, &model->zeroconst);
  bind(model, AR_NodeCount, &model->zeroconst);
  bind(model, AR_OpenNodeCount, &model->zeroconst);
  bind(model, AR_TOpen, &model->zeroconst);
  bind(model, AR_NLBarIterCount, &zeroIters);
  unbind(model, AR_SolCount);
  unbind(model, AR_FirstSolNode);
  // Done ahead of the status test, so the solution arrays are bound even when the objective rows
  // are not.
  bindsolprimal(model, &s->x, &s->slack, &s->qcslack);
  if (loadedorproof(model->status)) {
    unbind(model, AR_ObjVal);
    unbind(model, AR_ObjBound);
    unbind(model, AR_ObjBoundC);
    return;
  }
  bind(model, AR_ObjBound, &s->objbound);
  bind(model, AR_ObjBoundC, &s->objbound);
  // With status 6 the objective reads the bound's field, so ObjVal and ObjBound give the same
  // number.
  bind(model, AR_ObjVal, model->status == 6 ? &s->objbound : &s->objval);
}

void bindmipresultattrs(Model *model) {
  MipResult *r = model->mipresult;
  if (!model->attrindex || !r) return;
  bind(model, AR_IterCount, &r->itercount);
  bind(model, AR_IterCount0, &r->itercount0);
  bind(model, AR_BarIterCount, &r->bariter);
  bind(model, AR_NLBarIterCount, &r->nlbariter);
  bind(model, AR_PDHGIterCount, &r->pdhgiter);
  bind(model, AR_NodeCount, &r->nodecount);
  bind(model, AR_OpenNodeCount, &r->opennodecount);
  bind(model, AR_TOpen, &r->topen);
  unbind(model, AR_SolCount);
  unbind(model, AR_FirstSolNode);
  bindsolprimal(model, &r->x, &r->slack, &r->qcslack);
  int sense = objsense(model);
  // The branches here follow the record's own status, not model->status. The infinite bound takes
  // the sign of the sense: 1e100 when minimizing, -1e100 when maximizing.
  if (r->status == 3) {
    r->objbound = r->objboundc = r->poolobjbound = sense * 1e100;
    unbind(model, AR_ObjVal);
    bind(model, AR_ObjBound, &r->objbound);
    bind(model, AR_ObjBoundC, &r->objboundc);
    bind(model, AR_PoolObjBound, &r->poolobjbound);
    bind(model, AR_MIPGap, &model->objsentinel);
  } else if (loadedorproof(r->status)) {
    if (r->solcount > 0) {
      bind(model, AR_ObjVal, &r->objval);
    } else {
      unbind(model, AR_ObjVal);
    }
    bind(model, AR_ObjBound, &model->objsentinel);
    bind(model, AR_ObjBoundC, &model->objsentinel);
    bind(model, AR_PoolObjBound, &model->objsentinel);
  } else {
    // The gap is a snapshot taken at binding time. If objbound or objval changes later, it stays
    // old until this function runs again.
    r->mipgap = computemipgap(sense, r->objbound, r->objval);
    bind(model, AR_ObjVal, &r->objval);
    bind(model, AR_ObjBound, &r->objbound);
    bind(model, AR_ObjBoundC, &r->objboundc);
    bind(model, AR_PoolObjBound, &r->poolobjbound);
    bind(model, AR_MIPGap, &r->mipgap);
  }
}

void bindtuneresultattrs(Model *model) {
  if (!model->attrindex) return;
  // The count lives in the environment, so models sharing one environment read the same number.
  bind(model, AR_TuneResultCount, &model->env->numtuneresults);
}

double computemipgap(int sense, double bound, double objective) {
  // Must precede the next test, which would also catch 1e101 and return 1e100 instead.
  if (bound == 1e101) return 1e101;
  if (std::fabs(objective) >= 1e100 || std::fabs(bound) >= 1e100) return 1e100;
  // Multiplying by the sense lets one comparison serve both directions. Maximizing with objective
  // 10 and bound 12 compares -12 with about -10, so the gap stays open; a bound of 9 would close
  // it.
  if (sense * bound > sense * objective - 1e-10) return 0.0;
  // Avoids dividing by a value near zero. Since the closed test comes first, bound 0 with
  // objective 0 still gives 0.
  if (std::fabs(objective) < 1e-6) return 1e100;
  // Objective 100 with bound 95 gives 5 / 100 = 0.05.
  return std::fabs(objective - bound) / std::fabs(objective);
}

}  // namespace tvk
