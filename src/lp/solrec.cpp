// Creation, reset and release of a model's result records.
#include "lp/solrec.h"

#include "env/attributes.h"
#include "mip/savedsols.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

// Zero would read as a perfect result, hence -1. level is not touched, so a caller that
// invalidates the measures has to reset it as well, as resetsolquality does.
void resetmeasures(SolQuality *q) {
  q->boundvio = q->boundsvio = -1.0;
  q->constrvio = q->constrsvio = -1.0;
  q->constrresidual = q->constrsresidual = -1.0;
  q->dualvio = q->dualsvio = -1.0;
  q->dualresidual = -1.0;
  q->constrviosum = q->constrsviosum = -1.0;
  q->constrresidualsum = q->constrsresidualsum = -1.0;
  q->dualviosum = q->dualsviosum = -1.0;
  q->dualresidualsum = q->dualsresidualsum = -1.0;
  q->boundvioindex = q->boundsvioindex = -1;
  q->constrvioindex = q->constrsvioindex = -1;
  q->constrresidualindex = q->constrsresidualindex = -1;
  q->dualvioindex = q->dualsvioindex = -1;
  q->dualresidualindex = q->dualsresidualindex = -1;
}

namespace {

void freesolqualityarrays(Env *env, SolQuality *q) {
  envfreep(env, &q->farkasdual);
  envfreep(env, &q->unbdray);
  envfreep(env, &q->barx);
  envfreep(env, &q->barpi);
}

void freeinteriorarrays(Env *env, InteriorSol *s) {
  envfreep(env, &s->x);
  envfreep(env, &s->slack);
  envfreep(env, &s->pi);
  envfreep(env, &s->rc);
  envfreep(env, &s->auxvec);
  // Both are views into slack and pi, which were just released: they are cleared and must never be
  // freed themselves.
  s->qcslack = nullptr;
  s->qcpi = nullptr;
}

void freepassresults(Env *env, MipResult *r) {
  PassResults &p = r->passresults;
  // numpasses is left alone here, so a caller that keeps the record must zero it, or it would
  // promise entries in arrays that are gone.
  envfreep(env, &r->objpass);
  envfreep(env, &p.itercount);
  envfreep(env, &p.mipgap);
  envfreep(env, &p.nodecount);
  envfreep(env, &p.objbound);
  envfreep(env, &p.objval);
  envfreep(env, &p.opennodecount);
  envfreep(env, &p.runtime);
  envfreep(env, &p.status);
  envfreep(env, &p.work);
}

void freemipvectors(Env *env, MipResult *r) {
  envfreep(env, &r->x);
  envfreep(env, &r->slack);
  // Views into slack, dropped together with it.
  r->qcslack = nullptr;
  r->bilinslack = nullptr;
}

void resetviolations(MipViolations *v) {
  v->maxvio = v->boundvio = v->constrvio = v->intvio = -1.0;
  v->boundviosum = v->constrviosum = v->intviosum = -1.0;
  v->boundvioindex = v->constrvioindex = v->intvioindex = -1;
}

// Drops the links a copied record shares with its source.
void detachmipresult(MipResult *r) {
  // Nothing is freed here: after a plain struct copy these pointers still belong to the source,
  // and releasing them through the copy would take them from it. The record's own arrays must be
  // gone before the copy is made.
  r->x = r->slack = r->qcslack = r->bilinslack = nullptr;
  r->saved = SavedSols{};
  r->numpasses = 0;
  r->objpass = nullptr;
  r->passresults = PassResults{};
}

}  // namespace

int newsolquality(Env *env, SolQuality **out) {
  *out = envzalloc<SolQuality>(env, 1);
  // The record must come zeroed, since the reset that follows frees whatever its array pointers
  // hold. Fields that the reset keeps, such as headerdone, thus start at 0.
  if (!*out) return TVK_ERROR_OUT_OF_MEMORY;
  resetsolquality(env, *out);
  return 0;
}

int newinteriorsol(Env *env, InteriorSol **out) {
  *out = envzalloc<InteriorSol>(env, 1);
  if (!*out) return TVK_ERROR_OUT_OF_MEMORY;
  resetinteriorsol(env, *out);
  return 0;
}

int newmipresult(Model *model) {
  // The old record goes first, so when the allocation fails the model is left with no MIP result
  // at all.
  freemipresult(model);
  model->mipresult = envzalloc<MipResult>(model->env, 1);
  if (!model->mipresult) return TVK_ERROR_OUT_OF_MEMORY;
  resetmipresult(model);
  return 0;
}

void resetsolquality(Env *env, SolQuality *q) {
  if (!q) return;
  freesolqualityarrays(env, q);
  q->runtime = 0.0;
  q->farkasproof = 0.0;
  q->objval = 0.0;
  q->objbound = 0.0;
  q->itercount = 0.0;
  q->bariter = 0;
  q->pdhgiter = 0.0;
  q->logcarry = 0;
  q->presolvedstart = 0;
  q->method = -1;
  q->level = 0;
  resetmeasures(q);
}

void freesolquality(Model *model) {
  if (!model || !model->solquality) return;
  // Attributes point into the record, so they are unbound while it still exists; then its arrays
  // are released, and the record last.
  resetresultattrs(model);
  freesolqualityarrays(model->env, model->solquality);
  envfreep(model->env, &model->solquality);
}

void resetinteriorsol(Env *env, InteriorSol *sol) {
  if (!sol) return;
  freeinteriorarrays(env, sol);
  // 1 is also the status from which the simplex driver starts, before any outcome is known.
  sol->status = 1;
  sol->objval = 0.0;
  sol->dualobj = 0.0;
  sol->objbound = 1e101;
  sol->maxvio = 0.0;
  sol->maxintvio = 0.0;
  sol->bariter = 0;
  sol->pdhgiter = 0.0;
  // A new solution may have its quadratic-constraint duals derived again.
  sol->qcpdualdone = 0;
  sol->qcpdualwarned = 0;
  sol->method = -1;
}

void freeinteriorsol(Model *model) {
  if (!model || !model->interiorsol) return;
  resetresultattrs(model);
  freeinteriorarrays(model->env, model->interiorsol);
  envfreep(model->env, &model->interiorsol);
}

void resetmipresult(Model *model) {
  if (!model || !model->mipresult) return;
  model->numscenresults = 0;
  MipResult *r = model->mipresult;
  // Objective and bound start at the worst values for the sense: minimising gives 1e100 and
  // -1e100, maximising gives -1e100 and 1e100. A model without problem data counts as minimising.
  double sense = model->pdata && model->pdata->modelsense == -1 ? -1.0 : 1.0;
  freemipvectors(model->env, r);
  r->status = 1;
  r->objval = sense * 1e100;
  r->objbound = r->objboundc = -sense * 1e100;
  r->nodecount = r->opennodecount = r->topen = 0.0;
  r->firstsolnode = 1e100;
  r->solcount = 0;
  r->itercount = r->itercount0 = 0.0;
  r->bariter = 0;
  r->threads = 1;
  r->concurrentjobs = -1;
  r->concurrentwinner = -1;
  r->distributedjobs = -1;
  r->numobjs = 0;
  r->numpasses = 0;
  freepassresults(model->env, r);
  resetviolations(&r->violations);
  // The saved solutions are reached through the model, so the record has to be still attached to
  // it.
  clearsavedsols(model);
}

int setmipresult(Model *model, const MipResult *source) {
  if (!model->mipresult) {
    model->mipresult = envzalloc<MipResult>(model->env, 1);
    if (!model->mipresult) return TVK_ERROR_OUT_OF_MEMORY;
  }
  // The reset releases this record's own vectors, pass arrays and saved solutions; the struct copy
  // below would otherwise overwrite the only pointers to them.
  resetmipresult(model);
  // Only scalars survive the copy, as the detach clears the pointers and the pass count. A null
  // source leaves a reset record, and so does passing the model's own record, which the reset has
  // already emptied.
  if (source && source != model->mipresult) *model->mipresult = *source;
  detachmipresult(model->mipresult);
  return 0;
}

void freemipresult(Model *model) {
  if (!model || !model->mipresult) return;
  model->numscenresults = 0;
  resetresultattrs(model);
  freemipvectors(model->env, model->mipresult);
  // This has to come before the record is released, because the saved solutions live inside it.
  clearsavedsols(model);
  freepassresults(model->env, model->mipresult);
  envfreep(model->env, &model->mipresult);
}

// Vectors, their views, maxvio, maxintvio and the qcpdual flags of the target stay as they are, so
// each record keeps its own arrays and the caller must see that they match the copied scalars.
void copyinteriorresult(InteriorSol *to, const InteriorSol *from) {
  to->status = from->status;
  to->objval = from->objval;
  to->dualobj = from->dualobj;
  to->objbound = from->objbound;
  to->primalinf = from->primalinf;
  to->dualinf = from->dualinf;
  to->bariter = from->bariter;
  to->pdhgiter = from->pdhgiter;
  to->inaccurate = from->inaccurate;
  to->method = from->method;
  to->threads = from->threads;
}

}  // namespace tvk
