// The model update: turns the queued changes of a model into its problem
// data in a fixed order and decides what of the previous solve survives.
//
// Every buffer the value, append and structural steps need is made before
// the first change is written, so that running out of memory leaves the
// model as it was (only capacities grow, and arrays that read like their
// absence are made); arrays the update drops are kept aside until it
// succeeds.
#include "model/update.h"

#include <cmath>
#include <cstdlib>

#include "env/attributes.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/rowmatrix.h"
#include "iis/iisresult.h"
#include "lp/lpbasis.h"
#include "lp/lpwork.h"
#include "lp/quaddbl.h"
#include "lp/scale.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"
#include "tune/tune.h"
#include "model/pending.h"
#include "model/updatework.h"
#include "model/warmstart.h"
#include "model/wsquery.h"
#include "remote/remoteupdate.h"
#include "runtime/export.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"
#include "runtime/modelkind.h"
#include "runtime/stringmap.h"
#include "solve/multiobjupdate.h"

namespace tvk {

namespace {

bool anyset(const int32_t *a, int64_t n, int32_t mask) {
  for (int64_t i = 0; a && i < n; i++)
    if (a[i] & mask) return true;
  return false;
}

void countconstrflags(const PendingChanges *pc, UpdateCounts &c) {
  if (!(pc->flags & PC_CONSTRFLAGS) || !pc->constrflags) return;
  for (int i = 0; i < pc->numconstrs; i++) {
    int32_t f = pc->constrflags[i];
    if (!f) continue;
    c.cdel += (f & CF_DELETE) != 0;
    c.csense += (f & CF_SENSE) != 0;
    c.crhs += (f & CF_RHS) != 0;
    c.cname += (f & CF_NAME) != 0;
    c.clazy += (f & CF_LAZY) != 0;
    c.ctag += (f & CF_TAG) != 0;
    c.ciis += (f & CF_IISFORCE) != 0;
    c.cexcl += (f & CF_EXCLUDE) != 0;
    c.cincl += (f & CF_INCLUDE) != 0;
  }
}

void countvarflags(const PendingChanges *pc, UpdateCounts &c) {
  if (!(pc->flags & PC_VARFLAGS) || !pc->varflags) return;
  for (int j = 0; j < pc->numvars; j++) {
    int32_t f = pc->varflags[j];
    if (!f) continue;
    c.vdel += (f & VF_DELETE) != 0;
    c.vtype += (f & VF_TYPE) != 0;
    c.vobj += (f & VF_OBJ) != 0;
    c.vbranch += (f & VF_BRANCHPRI) != 0;
    c.vname += (f & VF_NAME) != 0;
    c.vpart += (f & VF_PARTITION) != 0;
    c.vpwl += (f & VF_PWL) != 0;
    c.vhintval += (f & VF_HINTVAL) != 0;
    c.vhintpri += (f & VF_HINTPRI) != 0;
    c.vtag += (f & VF_TAG) != 0;
    c.vpool += (f & VF_POOLIGNORE) != 0;
    c.viislb += (f & VF_IISLBFORCE) != 0;
    c.viisub += (f & VF_IISUBFORCE) != 0;
    if ((f & VF_TYPE) && pc->vtype[j] != 'C') c.vtypenonc = 1;
  }
}

void countqconstrs(const PendingQConstrs *q, UpdateCounts &c) {
  if (!q) return;
  c.qcadd = q->count;
  for (int i = 0; q->chgflags && i < q->chglen; i++) {
    int32_t f = q->chgflags[i];
    c.qcdel += (f & 0x1) != 0;
    c.qcsense += (f & 0x2) != 0;
    c.qcrhs += (f & 0x4) != 0;
    c.qcname += (f & 0x8) != 0;
    c.qctag += (f & 0x20) != 0;
    c.qciis += (f & 0x800) != 0;
  }
}

void countadditions(const PendingChanges *pc, UpdateCounts &c) {
  if (const PendingVars *v = pc->vars) {
    c.addvars = v->count;
    c.addvarnz = v->nnz;
    for (int i = 0; i < v->count; i++)
      if (v->vtype[i] != 'C') c.addnonc = 1;
  }
  if (const PendingConstrs *r = pc->constrs) {
    c.addconstrs = r->count;
    c.ranged = r->rangedcount;
    c.addconstrnz = r->nnz;
  }
}

bool qcstructural(const UpdateCounts &c) { return c.qcadd || c.qcdel || c.qcsense || c.qcrhs || c.qciis; }

// Anything beyond names, tags, the model name and general-constraint
// attributes.
bool structural(const UpdateCounts &c) {
  return c.coefs || c.multiobj || c.scen || c.starts || c.cdel || c.vdel || c.addvars || c.addconstrs || c.ranged ||
         c.cexcl || c.cincl || c.vtype || c.nlb || c.nub || c.vobj || c.pwl || c.vpwl || c.vhintval || c.vhintpri ||
         c.vbranch || c.vpart || c.vpool || c.viislb || c.viisub || c.ciis || c.crhs || c.csense || c.clazy ||
         c.sos || c.qterms || qcstructural(c) || c.bilinear || c.cones || c.gcstruct || c.nl || c.sensechg ||
         c.objconchg || c.dropq;
}

}  // namespace

void countqueue(Model *model, UpdateWork *w) {
  const PendingChanges *pc = model->pending;
  const ProblemData *pd = model->pdata;
  UpdateCounts &c = w->c;
  c = UpdateCounts{};
  countconstrflags(pc, c);
  countvarflags(pc, c);
  countqconstrs(pc->qconstrs, c);
  countadditions(pc, c);
  c.coefs = pc->coefs ? pc->coefs->count : 0;
  c.qterms = pc->qterms ? pc->qterms->count : 0;
  if (pc->bounds) {
    c.nlb = pc->bounds->nlb;
    c.nub = pc->bounds->nub;
  }
  if (const PendingSos *s = pc->sos)
    c.sos = s->count > 0 || anyset(s->delmarks, pd->numsos, ~0) || anyset(s->flags, pd->numsos, ~0);
  c.bilinear = pc->bilinear && pc->bilinear->count > 0;
  if (const PendingCones *k = pc->cones) c.cones = k->count > 0 || anyset(k->delmarks, pd->numcones, ~0);
  if (pc->genconstrs) pendinggenconstrstate(pc->genconstrs, &c.gcstruct, &c.gcattr);
  c.nl = pc->nlconstrs != nullptr;
  c.pwl = pc->pwl != nullptr;
  c.multiobj = pc->multiobj != nullptr;
  c.scen = pc->scenarios != nullptr;
  c.starts = pc->starts != nullptr;
  c.sensechg = pc->newsense != 0 && pc->newsense != pd->modelsense;
  c.objconchg = pc->newobjcon != 1e100 && pc->newobjcon != userobjcon(pd);
  c.dropq = pc->dropq && pd->numqnz > 0;
  c.mode1adds = pc->numvars > pd->numvars || pc->numconstrs > pd->numconstrs;
  model->updatecost += static_cast<double>(pc->numvars) + pc->numconstrs;
}

void freeupdatework(Env *env, UpdateWork *w) {
  envfreep(env, &w->colcount);
  freewarmstartrecord(env, &w->spare);
  envfreep(env, &w->addbasis);
  envfreep(env, &w->cobasis);
  envfreep(env, &w->conorms);
  envfreep(env, &w->costart);
  envfreep(env, &w->normbuf);
  envfreep(env, &w->startbuf);
  envfreep(env, &w->rowact);
  envfreep(env, &w->flipmarks);
  envfreep(env, &w->corder);
  envfreep(env, &w->rowpos);
  envfreep(env, &w->newind);
  envfreep(env, &w->newval);
  envfreep(env, &w->qbegin);
  envfreep(env, &w->qperm);
  envfreep(env, &w->qacc);
  envfreep(env, &w->qfirst);
  envfreep(env, &w->qrowout);
  envfreep(env, &w->qcolout);
  envfreep(env, &w->qvalout);
  if (w->starts) {
    for (int i = 0; i < w->nstarts; i++) envfree(env, w->starts[i]);
    envfreep(env, &w->starts);
  }
  freesosroom(env, &w->sosroom);
  freedeleteroom(env, &w->rowroom);
  freedeleteroom(env, &w->colroom);
  while (w->ntaken > 0) envfree(env, w->taken[--w->ntaken].block);
  // Attribute indexes reserved for a refresh that did not come.
  while (w->nspare > 0) {
    AttrIndex *idx = w->spareindex[--w->nspare];
    envfree(env, idx->entries);
    envfree(env, idx);
  }
}

namespace {

// ---- Checking a given warm start ----------------------------------------

void classifystart(WarmStart *ws, int n, int m) {
  int cnt = ws->count;
  int f = 0;
  while (f < cnt && ws->start[f] < 1e100) f++;
  if (m >= 1 && f == n + m) {
    if (ws->startkind == 1) ws->startkind = 2;
  } else if (f == cnt) {
    ws->startkind = 0;
  } else if (f >= n) {
    ws->startkind = ws->startkind == 4 ? 0 : 3;
  } else {
    int g = n;
    while (g < cnt && ws->start[g] < 1e100) g++;
    ws->startkind = (g < n + m || m < 1 || ws->startkind == 3) ? 0 : 4;
  }
}

void checkbasis(Model *model, WarmStart *ws, int n, int m) {
  int p = 0, basic = 0;
  while (p < ws->count && ws->basis[p] != WS_NOT_GIVEN) basic += ws->basis[p++] >= 0;
  if (p == n + m && (basic == m || model->pdata->numqnz > 0))
    ws->basisstate = 2;
  else
    logprintf(model->env, "Warning, invalid warm-start basis discarded\n");
}

void revalidate(Model *model) {
  WarmStart *ws = model->warmstart;
  const ProblemData *pd = model->pdata;
  if (!ws) return;
  int n = pd->numvars, m = pd->numconstrs;
  if (ws->start && ws->count > 0 && ws->startkind >= 1 && ws->startkind <= 4) classifystart(ws, n, m);
  if (ws->basis && ws->count > 0 && (ws->basisstate == 1 || ws->basisstate == 2)) checkbasis(model, ws, n, m);
}

// ---- Reservations --------------------------------------------------------

template <class T> int makezeroed(Env *env, T **p, int64_t n) {
  if (*p) return 0;
  *p = envzalloc<T>(env, static_cast<size_t>(n > 0 ? n : 1));
  return *p ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

// Tag and name arrays that the name and tag step writes into, made when
// missing.
int reservenames(Model *model, const UpdateCounts &c) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  int rc = 0;
  if (!rc && c.ctag) rc = makezeroed(env, &pd->constrtags, constrcapacity(pd));
  if (!rc && c.vtag) rc = makezeroed(env, &pd->vartags, varcapacity(pd));
  if (!rc && c.qctag) rc = makezeroed(env, &pd->qconstrtags, qconstrcapacity(pd));
  if (!rc && c.cname) rc = makezeroed(env, &pd->constrnames, constrcapacity(pd));
  if (!rc && c.vname) rc = makezeroed(env, &pd->varnames, varcapacity(pd));
  if (!rc && c.qcname) rc = makezeroed(env, &pd->qconstrnames, qconstrcapacity(pd));
  return rc;
}

// A type array is made ('C' everywhere) before anything appends types.
int reservetypes(Model *model, const UpdateCounts &c) {
  ProblemData *pd = model->pdata;
  if (pd->vtype || pd->numvars == 0 || !(c.vtype || c.addvars || c.ranged)) return 0;
  int64_t cap = varcapacity(pd);
  pd->vtype = envalloc<char>(model->env, static_cast<size_t>(cap > 0 ? cap : 1));
  if (!pd->vtype) return TVK_ERROR_OUT_OF_MEMORY;
  for (int64_t j = 0; j < cap; j++) pd->vtype[j] = 'C';
  return 0;
}

// A refresh after rows change replaces the attribute index; the new ones
// are made here (the index binds the problem data by address, so it may be
// made before the data change): one for the additions appended first, one
// for the final refresh.
int reserveindexes(Model *model, UpdateWork *w) {
  const UpdateCounts &c = w->c;
  bool rows = c.addconstrs || c.cdel || c.cexcl || c.cincl;
  int need = (c.mode1adds ? 1 : 0) + (rows ? 1 : 0);
  AttrIndex *current = model->attrindex;
  int rc = 0;
  while (!rc && w->nspare < need) {
    model->attrindex = nullptr;
    rc = buildattrindex(model);
    if (!rc) w->spareindex[w->nspare++] = model->attrindex;
  }
  model->attrindex = current;
  return rc;
}

// finishupdate with a reserved index in place of the one it would build.
int finishwithindex(Model *model, UpdateWork *w, int rowschanged, int basisdecision, int typeschanged) {
  if (!rowschanged || w->nspare == 0) return finishupdate(model, rowschanged, basisdecision, typeschanged);
  int rc = finishupdate(model, 0, 2, typeschanged);  // the counts only
  if (rc) return rc;
  freeattrindex(model);
  model->attrindex = w->spareindex[--w->nspare];
  return 0;
}

// The room of the structural steps; the steps find it and allocate
// nothing.
template <class T> void notemade(UpdateWork *w, T **slot) {
  if (!*slot) w->made[w->nmade++] = reinterpret_cast<void **>(slot);
}

int reservestructural(Model *model, UpdateWork *w) {
  const UpdateCounts &c = w->c;
  PendingChanges *pc = model->pending;
  notemade(w, &model->iissosforce);
  notemade(w, &model->iisgenconstrforce);
  notemade(w, &model->iisqconstrforce);
  notemade(w, &model->pdata->qconstrnames);
  notemade(w, &model->pdata->bilinnames);
  int rc = 0;
  if (c.sos) rc = reservesoschanges(model, &w->sosroom);
  if (!rc && pc->genconstrs && c.gcstruct) rc = reservegenconstrs(model, pc->genconstrs);
  if (!rc && pc->qconstrs && qcstructural(c)) rc = reserveqconstrchanges(model);
  if (!rc && c.bilinear) rc = reservebilinear(model);
  if (!rc && c.cones) rc = reservecones(model);
  // The renumbered multi-objective and scenario stores are made now unless
  // an earlier step changes them; then the deletion makes them itself.
  const ProblemData *pd = model->pdata;
  bool scen = !c.scen;
  bool objn = scen && !c.multiobj && !(c.vobj && pd->numobj > 1);
  if (!rc && c.cdel) rc = reservedeletion(model, false, w->mfinal, scen, &w->rowroom);
  if (!rc && c.vdel) rc = reservedeletion(model, true, w->nfinal, objn, &w->colroom);
  return rc;
}

int reserveall(Model *model, UpdateWork *w) {
  w->isqp = isqp(model);
  int rc = reservetypes(model, w->c);
  if (!rc) rc = reserveadditions(model, w);
  if (!rc) rc = reservenames(model, w->c);
  if (!rc) rc = reservevalues(model, w);
  if (!rc) rc = reservebasis(model, w);
  if (!rc) rc = reserveindexes(model, w);
  if (!rc && structural(w->c)) rc = reservestructural(model, w);
  return rc;
}

// ---- Additions, names and tags -----------------------------------------

// Results and derived data that no longer describe the problem data.
void dropresults(Model *model, bool lpwork) {
  Env *env = model->env;
  freerowmatrix(env, &model->pdata->rowmatrix);
  freeproblemdata(env, &model->dualpdata);
  freeproblemdata(env, &model->workpdata);
  if (model->solquality) resetsolquality(env, model->solquality);
  freeinteriorsol(model);
  freemipresult(model);
  droptuneresult(model);
  if (lpwork) freelpwork(env, &model->lpwork);
  model->status = 1;
}

int additionsfirst(Model *model, UpdateWork *w) {
  int rc = additionswith(model, w);
  if (rc) return rc;
  dropresults(model, false);
  model->fingerprint = 0;
  return finishwithindex(model, w, 1, 0, w->c.addvars > 0 || w->c.ranged > 0);
}

void movetags(char **dst, char *const *src, const int32_t *flags, int count, int32_t bit, int32_t *cleared) {
  for (int i = 0; flags && i < count; i++) {
    if (!(flags[i] & bit)) continue;
    dst[i] = src[i];
    if (!src[i]) (*cleared)++;
  }
}

void movenames(char **dst, char *const *src, const int32_t *flags, int count, int32_t bit) {
  for (int i = 0; flags && i < count; i++)
    if (flags[i] & bit) dst[i] = src[i];
}

void applynamestags(Model *model, const UpdateCounts &c) {
  Env *env = model->env;
  PendingChanges *pc = model->pending;
  ProblemData *pd = model->pdata;
  if (pc->newname) {
    envfree(env, pd->modelname);
    pd->modelname = pc->newname;
    pc->newname = nullptr;
  }
  const int32_t *cf = (pc->flags & PC_CONSTRFLAGS) ? pc->constrflags : nullptr;
  const int32_t *vf = (pc->flags & PC_VARFLAGS) ? pc->varflags : nullptr;
  int m = pc->numconstrs < pd->numconstrs ? pc->numconstrs : pd->numconstrs;
  int n = pc->numvars < pd->numvars ? pc->numvars : pd->numvars;
  const PendingQConstrs *q = pc->qconstrs;
  int nq = q ? (q->chglen < pd->numqconstrs ? q->chglen : pd->numqconstrs) : 0;
  if (c.ctag) movetags(pd->constrtags, pc->constrtags, cf, m, CF_TAG, &model->tagclears);
  if (c.vtag) movetags(pd->vartags, pc->vartags, vf, n, VF_TAG, &model->tagclears);
  if (c.qctag && q) movetags(pd->qconstrtags, q->newtags, q->chgflags, nq, 0x20, &model->tagclears);
  if (c.cname) {
    strmapfree(env, &pd->constrnamemap);
    movenames(pd->constrnames, pc->constrnames, cf, m, CF_NAME);
  }
  if (c.vname) {
    strmapfree(env, &pd->varnamemap);
    movenames(pd->varnames, pc->varnames, vf, n, VF_NAME);
  }
  if (c.qcname && q) {
    strmapfree(env, &pd->qconstrnamemap);
    movenames(pd->qconstrnames, q->newnames, q->chgflags, nq, 0x8);
  }
  model->namechanges += c.cname + c.cdel + c.vname + c.vdel + c.qcname;
  model->fingerprint = 0;
}

bool tagschanged(const UpdateCounts &c) { return c.ctag || c.vtag || c.qctag; }

// The count of tagged elements. The tags are unique once the check before
// the changes passed, and deletions keep them so, so no check is repeated.
void counttags(ProblemData *pd) {
  int64_t n = 0;
  auto add = [&n](char *const *tags, int count) {
    for (int i = 0; tags && i < count; i++) n += tags[i] && tags[i][0];
  };
  add(pd->constrtags, pd->numconstrs);
  add(pd->vartags, pd->numvars);
  add(pd->qconstrtags, pd->numqconstrs);
  pd->numtagged = n;
}

// One kind's tags as moving the queued ones in will leave them: the stored
// tags of the first count elements with the queued ones of the first
// nqueued laid over them. Elements past the stored ones have none yet.
int checkmergedtaglist(Env *env, char *const *stored, int nstored, char *const *queued, const int32_t *flags,
                       int nqueued, int32_t bit, int count, const char *kind) {
  if (!flags || count <= 0) return 0;
  char **merged = envzalloc<char *>(env, static_cast<size_t>(count));
  if (!merged) return TVK_ERROR_OUT_OF_MEMORY;
  for (int i = 0; stored && i < nstored && i < count; i++) merged[i] = stored[i];
  for (int i = 0; i < nqueued && i < count; i++)
    if (flags[i] & bit) merged[i] = queued[i];
  int64_t tagged = 0;
  int rc = checktaglist(env, merged, count, kind, &tagged);
  envfree(env, merged);
  return rc;
}

// The tag check of the update made before anything changes, over the
// elements the model will have once the queued ones are appended.
int checkqueuedtags(Model *model, const UpdateCounts &c) {
  Env *env = model->env;
  const PendingChanges *pc = model->pending;
  const ProblemData *pd = model->pdata;
  const int32_t *cf = (pc->flags & PC_CONSTRFLAGS) ? pc->constrflags : nullptr;
  const int32_t *vf = (pc->flags & PC_VARFLAGS) ? pc->varflags : nullptr;
  int m = pc->numconstrs > pd->numconstrs ? pc->numconstrs : pd->numconstrs;
  int n = pc->numvars > pd->numvars ? pc->numvars : pd->numvars;
  int rc = 0;
  if (c.ctag)
    rc = checkmergedtaglist(env, pd->constrtags, pd->numconstrs, pc->constrtags, cf, pc->numconstrs, CF_TAG, m,
                            "Linear constraint");
  if (!rc && c.vtag)
    rc = checkmergedtaglist(env, pd->vartags, pd->numvars, pc->vartags, vf, pc->numvars, VF_TAG, n, "Variable");
  const PendingQConstrs *q = pc->qconstrs;
  if (!rc && c.qctag && q) {
    int nq = q->chglen < pd->numqconstrs ? q->chglen : pd->numqconstrs;
    rc = checkmergedtaglist(env, pd->qconstrtags, pd->numqconstrs, q->newtags, q->chgflags, nq, 0x20,
                            pd->numqconstrs, "Quadratic constraint");
  }
  return rc;
}

bool hastags(const ProblemData *pd) { return pd->constrtags || pd->vartags || pd->qconstrtags; }

// ---- The basis decision --------------------------------------------------

void basissource(Model *model, UpdateWork *w) {
  const ProblemData *pd = model->pdata;
  int n = pd->numvars, m = pd->numconstrs;
  w->src = BasisSource{0, nullptr, nullptr, n, m};
  w->decision = 0;
  if (haslpbasis(model)) {
    const LpWork *lp = model->lpwork;
    w->src = {1, lp->vstat, lprowstatus(lp, n, m, w->isqp), n, m};
    w->decision = 2;
  } else if (haswarmbasis(model) && model->warmstart->count >= n + m) {
    const WarmStart *ws = model->warmstart;
    w->src = {2, ws->basis, ws->basis + n, n, m};
    w->decision = model->lpwork ? 2 : 1;
  }
}

bool anydeletedrownonbasic(const PendingChanges *pc, const BasisSource &s) {
  for (int i = 0; i < pc->numconstrs && i < s.m; i++)
    if ((pc->constrflags[i] & (CF_DELETE | CF_EXCLUDE)) && s.rows[i] < 0) return true;
  return false;
}

bool anydeletedvarbasic(const PendingChanges *pc, const BasisSource &s) {
  for (int j = 0; j < pc->numvars && j < s.n; j++)
    if ((pc->varflags[j] & VF_DELETE) && s.vars[j] >= 0) return true;
  return false;
}

bool basic(const BasisSource &s, int j) { return j >= 0 && j < s.n && s.vars[j] >= 0; }

bool anycoefbasic(const PendingTriplets *t, const BasisSource &s) {
  for (int64_t x = 0; x < t->count; x++)
    if (basic(s, t->first[x])) return true;
  return false;
}

bool anyqtermbasic(const PendingTriplets *t, const BasisSource &s) {
  for (int64_t x = 0; x < t->count; x++)
    if (basic(s, t->first[x]) || basic(s, t->second[x])) return true;
  return false;
}

// Changes beyond bounds that keep a basis but not the LP working record.
bool beyondbounds(const UpdateCounts &c) {
  return c.cincl || c.csense || c.crhs || c.vobj || c.pwl || c.vpwl || c.addconstrs || c.ranged || c.addvars ||
         c.sos || c.sensechg || c.nl || c.gcstruct;
}

// True when a queued bound leaves a column that the scaling did not flip
// bounded only above, in data where such columns are held flipped, at the
// end or between the lower and the upper bounds, which the bound-only
// update applies in that order: the stored column would read as flipped
// without being so, and the kept working record cannot turn it over.
bool anyboundturnscolumn(const Model *model) {
  const ProblemData *pd = model->pdata;
  const PendingBounds *b = model->pending->bounds;
  if (!b || pd->colflipped != 1 || !pd->boundstate) return false;
  double inf = model->env->TORV_PAR_INFBOUND;
  auto turns = [&](int j) {
    if (flippedcolumn(pd, j)) return false;
    int s = pd->boundstate[j];
    if (b->newlb[j] > -1e101) s = (s & ~1) | (b->newlb[j] <= -inf ? 1 : 0);
    if (s == 1) return true;
    if (b->newub[j] < 1e101) s = (s & ~2) | (b->newub[j] >= inf ? 2 : 0);
    return s == 1;
  };
  for (int k = 0; k < b->nlb; k++)
    if (turns(b->lbind[k])) return true;
  for (int k = 0; k < b->nub; k++)
    if (turns(b->ubind[k])) return true;
  return false;
}

void decide(Model *model, UpdateWork *w) {
  w->ismip = ismip(model);
  const PendingChanges *pc = model->pending;
  const UpdateCounts &c = w->c;
  basissource(model, w);
  int &d = w->decision;
  const BasisSource &s = w->src;
  auto lower = [&d](int v) { d = v < d ? v : d; };
  if (d == 0) return;
  if (w->ismip || c.vtypenonc) {
    d = 0;
    return;
  }
  if (c.multiobj) lower(1);
  if (c.cdel || c.cexcl) lower(anydeletedrownonbasic(pc, s) ? 0 : 1);
  if (d && c.vdel) lower(anydeletedvarbasic(pc, s) ? 0 : 1);
  if (d && c.addnonc) d = 0;
  if (d && c.coefs) {
    const WarmStart *ws = model->warmstart;
    if (ws && ws->basistouched) {
      lower(1);
    } else if (anycoefbasic(pc->coefs, s)) {
      bool mark = model->env->TORV_PAR_WARMBASIS != 0;
      lower(mark ? 1 : 0);
      w->touchmark = mark;
    } else {
      lower(1);
    }
  }
  if (d && c.qterms) lower(anyqtermbasic(pc->qterms, s) ? 0 : 1);
  if (d && c.dropq) d = 0;
  if (d == 2 && beyondbounds(c)) d = 1;
  if (d == 2 && anyboundturnscolumn(model)) d = 1;
  // The working record of a quadratic model lives on its optimality
  // system, which the update drops: its basis is carried over instead.
  if (d == 2 && w->isqp) d = 1;
  w->keepscaled = d == 2;
}

// ---- Start vectors, basis handling, invalidation and scaling ------------

void discardstarts(Model *model, const UpdateCounts &c) {
  WarmStart *ws = model->warmstart;
  if (!ws) return;
  bool changed = c.cincl || c.cexcl || c.cdel || c.addconstrs || c.ranged || c.addvars || c.vdel || c.clazy ||
                 qcstructural(c) || c.bilinear || c.cones || c.nl || c.gcstruct;
  if (!changed) return;
  Env *env = model->env;
  switch (ws->startkind) {
    case 1:
    case 2: logprintf(env, "Warning: LP warm-starts, PStart/DStart, discarded due to model modification\n"); break;
    case 3: logprintf(env, "Warning: LP warm-start, PStart, discarded due to model modification\n"); break;
    case 4: logprintf(env, "Warning: LP warm-start, DStart, discarded due to model modification\n"); break;
    default: break;
  }
  invalidatewarmstart(env, ws);
}

bool pwlboundschange(const Model *model) {
  const ProblemData *pd = model->pdata;
  const PendingBounds *b = model->pending->bounds;
  for (int k = 0; b && pd->pwlcount && k < b->nlb; k++)
    if (pd->pwlcount[b->lbind[k]] > 0) return true;
  for (int k = 0; b && pd->pwlcount && k < b->nub; k++)
    if (pd->pwlcount[b->ubind[k]] > 0) return true;
  return false;
}

int pwlstep(Model *model, UpdateWork *w) {
  const ProblemData *pd = model->pdata;
  if (pd->numpwl <= 0) return 0;
  if (pd->pwlstate && w->decision == 2) w->decision = 1;
  if (!pwlboundschange(model) && !w->c.sensechg) return 0;
  if (w->decision == 2) w->decision = 1;
  w->keepscaled = w->decision == 2;
  return pd->pwlstate > 0 ? 0 : buildpwlpoints(model);
}

void basishandling(Model *model, UpdateWork *w) {
  const ProblemData *pd = model->pdata;
  const PendingChanges *pc = model->pending;
  int d = w->decision;
  if (d == 0) return;
  if (!model->warmstart && w->spare) {
    int addv = pc->vars ? pc->vars->count : 0;
    int addc = pc->constrs ? pc->constrs->count : 0;
    int ranged = pc->constrs ? pc->constrs->rangedcount : 0;
    int n = pd->numvars + addv + ranged - w->c.vdel;
    int m = pd->numconstrs + addc - w->c.cdel;
    WarmStart *ws = w->spare;
    w->spare = nullptr;
    ws->count = -(n + m);
    ws->rowlen = -m;
    model->warmstart = ws;
  }
  if (d == 2 && (w->c.nlb || w->c.nub) && !w->isqp && haslpbasis(model))
    boundonlyupdate(model, w);
  else if (d == 1)
    carryoverbasis(model, w);
}

template <class T> void take(UpdateWork *w, T **slot) {
  if (!*slot) return;
  w->taken[w->ntaken++] = {reinterpret_cast<void **>(slot), *slot};
  *slot = nullptr;
}

// Puts back what the invalidation took; what the update made in a slot
// since goes.
void putback(Env *env, UpdateWork *w) {
  while (w->ntaken > 0) {
    UpdateWork::Taken &t = w->taken[--w->ntaken];
    envfree(env, *t.slot);
    *t.slot = t.block;
  }
  while (w->nmade > 0) {
    void **slot = w->made[--w->nmade];
    if (w->structbegun) continue;
    envfree(env, *slot);
    *slot = nullptr;
  }
}

void invalidate(Model *model, UpdateWork *w) {
  const UpdateCounts &c = w->c;
  if (c.vdel) {
    take(w, &model->lastmipsol);
    take(w, &model->branchpriority);
    take(w, &model->varhintval);
    take(w, &model->varhintpri);
    take(w, &model->partition);
    take(w, &model->poolignore);
    take(w, &model->iislbforce);
    take(w, &model->iisubforce);
  }
  if (c.cdel || c.cexcl) {
    take(w, &model->lazy);
    take(w, &model->iisconstrforce);
  }
  dropresults(model, w->decision != 2);
}

// How undoing the scaling left the factors for their installation.
enum SavedFactors { SAVED_NONE = 0, SAVED_ALL = 1, SAVED_SURVIVING = 2 };

bool factorsreusable(const Model *model, const UpdateCounts &c) {
  const Env *env = model->env;
  if (env->Method != 1 || std::abs(env->SimplexPricing) != 1) return false;
  return !(c.coefs || c.vobj || c.vdel || c.vtype || c.pwl || c.vpwl || c.crhs || c.addvars || c.qterms || c.sos ||
           c.nl || c.gcstruct || c.dropq);
}

int scalingstep(Model *model, const UpdateWork *w, int *saved) {
  ProblemData *pd = model->pdata;
  const UpdateCounts &c = w->c;
  *saved = SAVED_NONE;
  if (w->keepscaled || !(pd->colscale || pd->colflipped == 1)) return 0;
  if (factorsreusable(model, c)) {
    bool added = c.addconstrs && !c.ranged && !c.cdel;
    bool removed = (c.cdel || c.cexcl) && !c.addconstrs && !c.cincl;
    if (!added && !c.cincl && !removed) return 0;  // the data stay scaled
    *saved = removed && !added && !c.cincl ? SAVED_SURVIVING : SAVED_ALL;
    return unscalemodel(model, 1);
  }
  int rc = unscalemodel(model, 0);
  envfreep(model->env, &pd->savedscale);
  pd->savedscalemark = 0;
  pd->savedscalelen = 0;
  pd->objscale = 1.0;
  return rc;
}

// ---- Value, structural, refresh and storage steps -----------------------

int inplacesteps(Model *model, UpdateWork *w) {
  const UpdateCounts &c = w->c;
  PendingChanges *pc = model->pending;
  ProblemData *pd = model->pdata;
  int rc;
  applyrhs(model);
  applysenses(model, w);
  applymodelsense(model);
  if ((rc = applyobj(model)) || (rc = applyobjcon(model))) return rc;
  applydropq(model);
  applytypes(model);
  if (!w->boundsdone) applybounds(model);
  if (c.pwl || c.vpwl || (c.vobj && pd->numpwl > 0)) {
    int rebuild = pwlboundschange(model) || c.sensechg || c.vobj;
    if ((rc = applypwlpending(model, rebuild))) return rc;
  }
  if (pc->multiobj && (rc = applypendingmultiobj(model))) return rc;
  if (pc->scenarios && (rc = applypendingscenarios(model))) return rc;
  applycoefs(model, w);
  applyqterms(model, w);
  appendvarswith(model);
  if (pc->constrs && pc->constrs->count > 0) appendconstrswith(model, w, false);
  applyattrarrays(model, w, 0);
  applymipstarts(model, w);
  applyattrarrays(model, w, 1);
  return 0;
}

int structuralsteps(Model *model, UpdateWork *w) {
  const UpdateCounts &c = w->c;
  Env *env = model->env;
  PendingChanges *pc = model->pending;
  int rc = 0;
  w->structbegun = 1;
  if (c.sos && (rc = applysoschanges(model, &w->sosroom))) return rc;
  if (pc->genconstrs && c.gcstruct) {
    rc = applypendinggenconstrs(model, pc->genconstrs, true);
    freependinggenconstrs(env, &pc->genconstrs);
    if (rc) return rc;
  }
  if (pc->nlconstrs) {
    rc = applypendingnlconstrs(model);
    freependingnlconstrs(env, &pc->nlconstrs);
    if (rc) return rc;
  }
  if (pc->qconstrs && qcstructural(c) && (rc = applyqconstrchanges(model))) return rc;
  if (c.bilinear && (rc = appendqueuedbilinear(model))) return rc;
  if (c.cones && (rc = applyconechanges(model))) return rc;
  if (c.cdel && (rc = deletequeuedconstrs(model, &w->rowroom))) return rc;
  if (c.vdel && (rc = deletequeuedvars(model, &w->colroom))) return rc;
  return 0;
}

int refresh(Model *model, UpdateWork *w) {
  const UpdateCounts &c = w->c;
  bool rows = c.addconstrs || c.cdel || c.cexcl || c.cincl;
  bool types = c.vtype || c.addvars || c.ranged || c.vdel;
  if (c.cdel || c.cexcl || w->decision < 2) return finishwithindex(model, w, rows, w->decision, types);
  resetresultattrs(model);
  return 0;
}

// Factors kept when the scaling was undone become the ones the next scaling
// re-uses.
int installfactors(Model *model, const UpdateWork *w, int saved) {
  if (saved == SAVED_NONE) return 0;
  ProblemData *pd = model->pdata;
  const PendingChanges *pc = model->pending;
  Env *env = model->env;
  int n = pd->numvars, m = pd->numconstrs;
  if (saved == SAVED_SURVIVING && (pc->flags & PC_CONSTRFLAGS) && pc->constrflags) {
    int k = n;
    for (int i = 0; i < w->m0 && n + i < pd->savedscalelen; i++)
      if (!(pc->constrflags[i] & CF_DELETE)) pd->savedscale[k++] = pd->savedscale[n + i];
  }
  pd->savedscalemark = 1;
  pd->savedscalelen = n + m;
  if (saved != SAVED_ALL || m <= w->m0) return 0;
  // Rows appended in this update get factors of their own.
  if (!envresize(env, &pd->savedscale, static_cast<size_t>(n) + m)) {
    envfreep(env, &pd->savedscale);
    pd->savedscalemark = 0;
    pd->savedscalelen = 0;
    return 0;
  }
  double minfactor = 1.0;
  return scalenewrows(model, pd, w->m0, &minfactor);
}

// A compaction that finds no memory leaves the storage as it was and is
// tried again by the next update: the model reads the same either way, and
// the changes written before it stand.
void storagesteps(Model *model) {
  if (model->namechanges > 100000) (void)compactnames(model);
  if (model->tagclears > 1024) (void)compacttags(model);
  if (hastags(model->pdata)) counttags(model->pdata);
}

int structuralpath(Model *model, UpdateWork *w) {
  ProblemData *pd = model->pdata;
  Env *env = model->env;
  int rc;
  pd->objbounded = -1;
  LpWork *lp = model->lpwork;
  // A record left by an infeasible or unbounded run whose factor is still
  // fresh (or absent) cannot be carried into the next solve.
  if (lp && (lp->status == 3 || lp->status == 5) && getfactorfresh(lp) != 0) freelpwork(env, &model->lpwork);
  decide(model, w);
  discardstarts(model, w->c);
  if ((rc = pwlstep(model, w))) return rc;
  basishandling(model, w);
  invalidate(model, w);
  int saved = SAVED_NONE;
  if ((rc = scalingstep(model, w, &saved))) return rc;
  if ((rc = inplacesteps(model, w))) return rc;
  if ((rc = structuralsteps(model, w))) return rc;
  if ((rc = refresh(model, w))) return rc;
  // A set that cannot be made is left out: the rows stay in the LP.
  if (w->c.cexcl || w->c.cincl) (void)applydynrowchanges(model);
  if ((rc = installfactors(model, w, saved))) return rc;
  storagesteps(model);
  return 0;
}

int failupdate(Model *model, UpdateWork *w, int rc) {
  Env *env = model->env;
  setmodelerror(model, rc, 0, "Problem updating model");
  setmodelerrortext(model, rc);
  model->status = 0;
  putback(env, w);
  freependingchanges(env, &model->pending);
  freeupdatework(env, w);
  return rc;
}

int finish(Model *model, UpdateWork *w) {
  Env *env = model->env;
  int rc = 0;
  if (model->pdata && model->pdata->numobj > 0 && (rc = countobjpriorities(model))) return failupdate(model, w, rc);
  setmodelerrortext(model, 0);
  clearpendingchanges(env, model->pending);
  freeupdatework(env, w);
  return 0;
}

}  // namespace

void revalidatewarmstart(Model *model) { revalidate(model); }
int reserveupdate(Model *model, UpdateWork *w) { return reserveall(model, w); }
void decidebasis(Model *model, UpdateWork *w) { decide(model, w); }
void discardstartvectors(Model *model, const UpdateCounts &c) { discardstarts(model, c); }
void handlebasis(Model *model, UpdateWork *w) { basishandling(model, w); }

int applypendingchanges(Model *model) {
  UpdateWork w{};
  if (model->remote > 0) {
    // A failed remote update keeps the queue: the worker did not confirm
    // it, so the next update sends it again.
    int rc = remoteupdatemodel(model);
    if (!rc) return finish(model, &w);
    setmodelerrortext(model, rc);
    return rc;
  }
  ProblemData *pd = model->pdata;
  PendingChanges *pc = model->pending;
  if (!pd) return finish(model, &w);
  int rc = 0;
  if (pd->numsos > 0 && !pd->sosweightschecked && (rc = checksosweights(model))) return failupdate(model, &w, rc);
  revalidate(model);
  if (!pc || !(pc->flags & PC_OPEN)) return finish(model, &w);
  // The IIS belongs to the model as it was solved, the scenario model to
  // the model as it was built from.
  dropiisresult(model);
  freemodelinternal(&model->scenariomodel);
  countqueue(model, &w);
  // The validations of the general-constraint, deletion and tag steps, which
  // run after other changes are written, are made before anything changes,
  // so that a refused queue leaves the model as it was.
  if ((rc = checkqueuedvardeletions(model)) || (rc = checkpendinggenconstrs(model)) ||
      (tagschanged(w.c) && (rc = checkqueuedtags(model, w.c))))
    return failupdate(model, &w, rc);
  if ((rc = reserveall(model, &w))) return failupdate(model, &w, rc);
  if (w.c.mode1adds && (rc = additionsfirst(model, &w))) return failupdate(model, &w, rc);
  applynamestags(model, w.c);
  if (pc->genconstrs && w.c.gcattr && !w.c.gcstruct) {
    applypendinggenconstrnames(model, pc->genconstrs);
    freependinggenconstrs(model->env, &pc->genconstrs);
  }
  if (tagschanged(w.c)) counttags(model->pdata);
  if (!structural(w.c)) return finish(model, &w);
  if ((rc = structuralpath(model, &w))) return failupdate(model, &w, rc);
  return finish(model, &w);
}

int resetdynrows(Model *model) {
  ProblemData *pd = model->pdata;
  if (!pd || !hasdynrows(pd)) return 0;
  int rc = applypendingchanges(model);
  if (rc) return rc;
  int count = 0;
  const int32_t *rows = getdynrows(model, &count);
  if (!rows || count <= 0) return 0;
  if (openpendingchanges(model) || initpendingconstrflags(model->env, model->pending)) return TVK_ERROR_OUT_OF_MEMORY;
  PendingChanges *pc = model->pending;
  for (int k = 0; k < count; k++) {
    int r = rows[k];
    if (r >= 0 && r < pc->numconstrs) pc->constrflags[r] = (pc->constrflags[r] | CF_INCLUDE) & ~CF_EXCLUDE;
  }
  return 0;
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKupdatemodel(TVKmodel *handle) {
  int rc = TVKcheckmodel(handle);
  if (rc) return rc;
  Model *model = reinterpret_cast<Model *>(handle);
  if (model->recording && (rc = recordmodelupdate(model))) {
    setmodelerrortext(model, rc);
    return rc;
  }
  rc = applypendingchanges(model);
  if (!rc && model->recording) rc = recordmodelsize(model);
  setmodelerrortext(model, rc);
  return rc;
}
