// The one copy routine every copy and derived model starts from, and the
// private working copies of the solvers.
//
// The loader takes data in the user's signs, while the problem data hold
// '>' rows and maximisation objectives negated, possibly scaled and with
// flipped columns. The copy turns the source back for the load and puts
// everything back afterwards; a guard does that on every path, failures
// included, so that the source always reads back exactly as before.
#include <cstdio>
#include <cstring>

#include "derived/copyparts.h"
#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "env/rowmatrix.h"
#include "lp/pwapi.h"
#include "lp/scale.h"
#include "mip/mipwork.h"
#include "model/load.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/update.h"
#include "model/wsquery.h"
#include "remote/remotederived.h"
#include "runtime/malloc.h"
#include "runtime/modelkind.h"

namespace tvk {

SourceTurn::SourceTurn(Model *src) : src_(src), pd_(src->pdata) {}

int SourceTurn::unscale() {
  hadrows_ = pd_->rowmatrix != nullptr;
  int mode = pd_->colscale ? 1 : (pd_->colflipped ? 0 : -1);
  if (mode < 0) return 0;
  int rc = unscalemodel(src_, 1);
  if (!rc) rescale_ = mode;
  return rc;
}

void SourceTurn::turnsigns(bool objective) {
  flipsigns(objective);
  turned_ = true;
  objturned_ = objective;
}

void SourceTurn::unturnsigns() {
  if (turned_) flipsigns(objturned_);
  turned_ = false;
}

int SourceTurn::restore() {
  unturnsigns();
  int rc = 0;
  if (rescale_ >= 0) rc = scalemodel(src_, rescale_);
  rescale_ = -1;
  if (hadrows_ && !pd_->rowmatrix) {
    int rrc = buildrowmatrix(src_->env, pd_);
    if (!rc) rc = rrc;
  }
  hadrows_ = false;
  return rc;
}

// '>' rows are stored negated whenever the record was loaded (marker 1 or
// -1): rows added after a load without '>' rows leave the marker at -1 and
// are negated all the same.
void SourceTurn::flipsigns(bool objective) {
  ProblemData *pd = pd_;
  if (pd->gtmarker != 0) {
    for (int i = 0; i < pd->numconstrs; i++)
      if (pd->sense[i] == '>') negatestored(pd->rhs[i]);
    for (int j = 0; j < pd->numvars; j++)
      for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++)
        if (pd->sense[pd->vind[e]] == '>') negatestored(pd->vval[e]);
  }
  if (!objective || pd->modelsense != -1) return;
  for (int j = 0; pd->obj && j < pd->numvars; j++) negatestored(pd->obj[j]);
  for (int t = 0; t < pd->numqnz; t++) negatestored(pd->qval[t]);
  negatestored(pd->objcon);
}

namespace {

// Pieces without points (a presolved model's) get points for the copy for
// the time of the copy only, so that the source keeps reading back none.
class PieceBreakpoints {
 public:
  explicit PieceBreakpoints(Model *src) : src_(src) {}
  ~PieceBreakpoints() {
    if (!built_) return;
    ProblemData *pd = src_->pdata;
    envfreep(src_->env, &pd->pwlbeg);
    envfreep(src_->env, &pd->pwlcount);
    envfreep(src_->env, &pd->pwlx);
    envfreep(src_->env, &pd->pwly);
    pd->numpwl = numpwl_;
  }
  PieceBreakpoints(const PieceBreakpoints &) = delete;
  PieceBreakpoints &operator=(const PieceBreakpoints &) = delete;
  int build() {
    ProblemData *pd = src_->pdata;
    if (pd->pwlstate <= 0 || pd->pwlnpieced <= 0 || pd->pwlcount) return 0;
    numpwl_ = pd->numpwl;
    int rc = buildpwlpoints(src_);
    built_ = rc == 0;
    return rc;
  }

 private:
  Model *src_;
  bool built_ = false;
  int numpwl_ = 0;
};

// Frees a partial copy unless released.
struct CopyGuard {
  Model *model = nullptr;
  ~CopyGuard() { freemodelinternal(&model); }
};

// "%s_copy" of the source's name; null (no name) for an unnamed source.
int copyname(Env *env, const ProblemData *pd, char **name) {
  *name = nullptr;
  if (!pd->modelname) return 0;
  size_t size = std::strlen(pd->modelname) + sizeof "_copy";
  *name = envalloc<char>(env, size);
  if (!*name) return TVK_ERROR_OUT_OF_MEMORY;
  std::snprintf(*name, size, "%s_copy", pd->modelname);
  return 0;
}

// objcon: the user's objective constant, read before the signs turned.
int load(Model *src, Env *target, const CopyOptions &o, const char *name, double objcon, Model **out) {
  ProblemData *pd = src->pdata;
  bool keepobj = o.dropobjsense == 0;
  int sense = keepobj ? pd->modelsense : o.dropobjsense;
  const char *vtype = ismip(src) ? pd->vtype : nullptr;
  return loadmodelinternal(target, out, 1, 1, name, pd->numvars, pd->numconstrs, sense, objcon,
                           keepobj ? pd->obj : nullptr, pd->sense, pd->rhs, pd->vbeg, pd->vlen, pd->vind, pd->vval,
                           pd->lb, pd->ub, vtype, keepobj ? pd->numqnz : 0, pd->qrow, pd->qcol, pd->qval,
                           o.names ? pd->varnames : nullptr, o.names ? pd->constrnames : nullptr, 1);
}

// The linear part and the quadratic objective, loaded with
// the source in the user's signs.
int loadcopy(Model *src, Env *target, const CopyOptions &o, Model **out) {
  ProblemData *pd = src->pdata;
  int rc = 0;
  char *name = nullptr;
  if (o.names && (rc = copyname(src->env, pd, &name))) return rc;
  EnvGuard nameguard(src->env, name);
  SourceTurn turn(src);
  if ((rc = turn.unscale())) return rc;
  double objcon = o.dropobjsense ? 0.0 : userobjcon(pd);
  turn.turnsigns(o.dropobjsense == 0);
  rc = load(src, target, o, name, objcon, out);
  int rrc = turn.restore();
  return rc ? rc : rrc;
}

// Types, SOS, Lazy, quadratic, tags, bilinear, cones,
// general and nonlinear constraints.
int addconstraints(Model *src, Model *copy, const CopyOptions &o) {
  int rc = 0;
  if (o.relax) {
    if (ismip(src)) relaxcopytypes(src, copy);
  } else if ((rc = copysos(src, copy)) || (rc = copylazy(src, copy))) {
    return rc;
  }
  if ((rc = copyqconstrs(src, copy, o.names)) ||
      (rc = copytags(src, copy)) || (rc = copybilinear(src, copy, o.constrform, o.names)) ||
      (rc = copycones(src, copy)))
    return rc;
  return o.relax ? 0 : copygenconstrs(src, copy, o.constrform);
}

// Piecewise-linear objective, multiple objectives and
// scenarios.
int addobjectives(Model *src, Model *copy, const CopyOptions &o) {
  int rc = 0;
  if (o.dropobjsense == 0) {
    if ((rc = copypwlobj(src, copy))) return rc;
    if (o.relax) return 0;
    if ((rc = copymultiobj(src, copy, o.names))) return rc;
  }
  return o.relax ? 0 : copyscenarios(src, copy);
}

}  // namespace

int applycopy(Model *copy) { return applypendingchanges(copy); }

int copymodelcore(Model *src, Env *target, Model **out, int relax, int dropobjsense, int constrform, int extras,
                  int names) {
  *out = nullptr;
  if (!target) target = src->env;
  if (src->remote > 0) return fetchremotemodel(src, target, out, 0);
  CopyOptions o{relax, dropobjsense, constrform, extras, names};
  CopyGuard copy;
  PieceBreakpoints points(src);
  int rc = points.build();
  if (!rc) rc = loadcopy(src, target, o, &copy.model);
  if (!rc) rc = addconstraints(src, copy.model, o);
  if (!rc) rc = addobjectives(src, copy.model, o);
  // The extras come last, at the copy's final capacities, so that no later
  // update of the copy regrows them.
  if (!rc && o.extras) rc = copyextras(src, copy.model);
  // Set last: every update of the copy forgets the cached answer.
  if (!rc) copy.model->pdata->objbounded = dropobjsense ? 1 : src->pdata->objbounded;
  // A model solved as a MIP whatever its types stays one, unless relaxed.
  if (!rc && !relax) copy.model->solveasmip = src->solveasmip;
  setmodelerrortext(src, rc);
  if (rc) return rc;
  clearerror(src->env);
  *out = copy.model;
  copy.model = nullptr;
  return 0;
}

int dupmodel(Model *model, Env *env, Model **out) { return copymodelcore(model, env, out, 0, 0, 0, 0, 1); }

int dupmodelnoobj(Model *model, Model **out) {
  int rc = copymodelcore(model, nullptr, out, 0, 1, 0, 0, 1);
  if (!rc) (*out)->env->FuncNonlinear = model->env->FuncNonlinear;
  return rc;
}

int dupmodelnonames(Model *model, Env *env, Model **out) { return copymodelcore(model, env, out, 0, 0, 0, 0, 0); }

int dupmodelextras(Model *model, Model **out) { return copymodelcore(model, nullptr, out, 0, 0, 0, 1, 1); }

int dupmodelforworker(Model *model, Env *env, Model **out, int which) {
  *out = nullptr;
  if (model->remote > 0) return fetchremotemodel(model, env, out, which);
  Model *from = nullptr;
  if (which == 0) {
    from = model;
  } else if (which == 1 || which == 2) {
    from = model->presolved;
    // Kind 2: the model the current record of the kept search works on
    // (after restarts, the last presolve's model).
    if (which == 2) {
      Model *carrier = model->presolved ? model->presolved : model;
      MipWork *w = carrier->mipwork ? carrier->mipwork : model->mipwork;
      MipWork *top = w && w->top ? w->top : w;
      MipWork *cur = top && top->current ? top->current : top;
      from = cur ? cur->model : nullptr;
    }
    if (!from) return TVK_ERROR_DATA_NOT_AVAILABLE;
  } else {
    return 0;
  }
  return dupmodel(from, env ? env : from->env, out);
}

}  // namespace tvk
