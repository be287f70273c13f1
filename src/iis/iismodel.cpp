// The IIS of a model as a model of its own: a copy that keeps only the
// constraints and bounds in the IIS, and no objective. Everything is done
// through the ordinary model-building calls on the copy.
#include <vector>

#include "derived/derived.h"
#include "env/errors.h"
#include "iis/iis.h"
#include "iis/iisresult.h"
#include "iis/iiswork.h"
#include "model/gcstats.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/export.h"
#include "runtime/modelkind.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr const char *NO_IIS = "No IIS available for current model";

int noiis(Model *model) {
  setmodelerror(model, TVK_ERROR_DATA_NOT_AVAILABLE, 1, "%s", NO_IIS);
  return TVK_ERROR_DATA_NOT_AVAILABLE;
}

int refuseiismodel(Model *model) {
  if (!model->iisresult || (!model->iisresult->members && model->iisresult->nmembers > 0)) return noiis(model);
  if (model->pdata->numbilinear > 0) {
    setmodelerror(model, TVK_ERROR_NOT_SUPPORTED, 1, "IIS for model with bilinear constraints not supported");
    return TVK_ERROR_NOT_SUPPORTED;
  }
  if (ismultiscenario(model)) {
    setmodelerror(model, TVK_ERROR_NOT_SUPPORTED, 1, "IIS for multi-scenario model not supported");
    return TVK_ERROR_NOT_SUPPORTED;
  }
  return 0;
}

// The objective goes, every one of a multi-objective model included: the
// copy is solved for feasibility alone. Bounds outside the IIS are relaxed
// to what the column's type implies.
int dropobjective(TVKmodel *h, const int32_t *members, int n) {
  int rc = TVKdelq(h);
  if (!rc) rc = TVKupdatemodel(h);
  if (!rc) rc = TVKsetdblattr(h, "ObjCon", 0.0);
  int numobj = 0;
  if (!rc) rc = TVKgetintattr(h, "NumObj", &numobj);
  if (!rc && numobj > 0) rc = TVKsetintattr(h, "NumObj", 0);
  if (rc || n == 0) return rc ? rc : TVKupdatemodel(h);
  std::vector<double> zero(static_cast<size_t>(n), 0.0), lb(zero), ub(zero);
  std::vector<char> type(static_cast<size_t>(n), 'C');
  if ((rc = TVKgetdblattrarray(h, "LB", 0, n, lb.data())) || (rc = TVKgetdblattrarray(h, "UB", 0, n, ub.data())) ||
      (rc = TVKgetcharattrarray(h, "VType", 0, n, type.data())))
    return rc;
  for (int j = 0; j < n; j++) {
    bool bin = type[j] == 'B';
    if (!(members[j] & 1)) lb[j] = bin ? 0.0 : -1e100;
    if (!(members[j] & 2)) ub[j] = bin ? 1.0 : 1e100;
  }
  if ((rc = TVKsetdblattrarray(h, "Obj", 0, n, zero.data())) || (rc = TVKsetdblattrarray(h, "LB", 0, n, lb.data())) ||
      (rc = TVKsetdblattrarray(h, "UB", 0, n, ub.data())))
    return rc;
  return TVKupdatemodel(h);
}

std::vector<int> nonmembers(const int32_t *members, int64_t base, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; i++)
    if (!members[base + i]) out.push_back(i);
  return out;
}

struct Counts {
  int n, m, s, q, g;
};

int dropconstraints(TVKmodel *h, const int32_t *members, const Counts &c) {
  int64_t base = c.n;
  std::vector<int> lin = nonmembers(members, base, c.m);
  base += c.m;
  std::vector<int> sos = nonmembers(members, base, c.s);
  base += c.s;
  std::vector<int> qc = nonmembers(members, base, c.q);
  base += c.q;
  std::vector<int> gc = nonmembers(members, base, c.g);
  int rc = 0;
  if (!lin.empty()) rc = TVKdelconstrs(h, static_cast<int>(lin.size()), lin.data());
  if (!rc && !sos.empty()) rc = TVKdelsos(h, static_cast<int>(sos.size()), sos.data());
  if (!rc && !qc.empty()) rc = TVKdelqconstrs(h, static_cast<int>(qc.size()), qc.data());
  if (!rc && !gc.empty()) rc = TVKdelgenconstrs(h, static_cast<int>(gc.size()), gc.data());
  return rc ? rc : TVKupdatemodel(h);
}

// Per variable, its uses in the constraints that are left.
int countuses(Model *copy, std::vector<int> &uses) {
  TVKmodel *h = reinterpret_cast<TVKmodel *>(copy);
  const ProblemData *pd = copy->pdata;
  int n = pd->numvars;
  uses.assign(static_cast<size_t>(n), 0);
  for (int j = 0; j < n; j++) uses[j] = pd->vlen[j];
  int rc = 0;
  if (pd->numsos > 0) {
    int nz = 0;
    if ((rc = TVKgetsos(h, &nz, nullptr, nullptr, nullptr, nullptr, 0, pd->numsos))) return rc;
    std::vector<int> type(static_cast<size_t>(pd->numsos)), beg(type), ind(static_cast<size_t>(nz) + 1);
    std::vector<double> wt(static_cast<size_t>(nz) + 1);
    if ((rc = TVKgetsos(h, &nz, type.data(), beg.data(), ind.data(), wt.data(), 0, pd->numsos))) return rc;
    for (int k = 0; k < nz; k++) uses[ind[k]]++;
  }
  for (int i = 0; i < pd->numqconstrs; i++) {
    int nl = 0, nq = 0;
    if ((rc = TVKgetqconstr(h, i, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr))) return rc;
    std::vector<int> li(static_cast<size_t>(nl) + 1), qr(static_cast<size_t>(nq) + 1), qcol(qr);
    std::vector<double> lv(li.size()), qv(qr.size());
    if ((rc = TVKgetqconstr(h, i, &nl, li.data(), lv.data(), &nq, qr.data(), qcol.data(), qv.data()))) return rc;
    for (int k = 0; k < nl; k++) uses[li[k]]++;
    for (int k = 0; k < nq; k++) uses[qr[k]]++, uses[qcol[k]]++;
  }
  if (pd->numgenconstrs > 0) {
    IisArray<int32_t> flags;
    if (!flags.alloc(copy->env, static_cast<size_t>(n))) return TVK_ERROR_OUT_OF_MEMORY;
    markgenconstrvars(copy, nullptr, flags.data());
    for (int j = 0; j < n; j++) uses[j] += flags[j] != 0;
  }
  return 0;
}

int dropvariables(Model *copy, const int32_t *members) {
  std::vector<int> uses;
  if (int rc = countuses(copy, uses)) return rc;
  std::vector<int> del;
  for (int j = 0; j < static_cast<int>(uses.size()); j++)
    if (!(members[j] & 3) && uses[j] == 0) del.push_back(j);
  if (del.empty()) return 0;
  TVKmodel *h = reinterpret_cast<TVKmodel *>(copy);
  int rc = TVKdelvars(h, static_cast<int>(del.size()), del.data());
  return rc ? rc : TVKupdatemodel(h);
}

int buildiismodel(Model *src, Model **out) {
  const ProblemData *pd = src->pdata;
  Counts c{pd->numvars, pd->numconstrs, pd->numsos, pd->numqconstrs, pd->numgenconstrs};
  const int32_t *members = src->iisresult->members;
  int rc = copymodelcore(src, nullptr, out, 0, 0, 0, 0, 1);
  if (rc) return rc;
  TVKmodel *h = reinterpret_cast<TVKmodel *>(*out);
  if (!(rc = dropobjective(h, members, c.n)) && !(rc = dropconstraints(h, members, c)))
    rc = dropvariables(*out, members);
  if (rc) freemodelinternal(out);
  return rc;
}

int iiswork(Model *src, Env *, Model **out, void *) { return buildiismodel(src, out); }

}  // namespace

int iismodel(Model *model, Model **submodel) {
  *submodel = nullptr;
  if (model->status != TVK_INFEASIBLE) return noiis(model);
  if (int rc = refuseiismodel(model)) return rc;
  return buildiismodel(model, submodel);
}

}  // namespace tvk

using namespace tvk;

TVK_API int TVKiismodel(TVKmodel *h, TVKmodel **outP) {
  if (!outP) return TVK_ERROR_INVALID_ARGUMENT;
  *outP = nullptr;
  int rc = TVKcheckmodel(h);
  if (rc) return rc;
  Model *model = reinterpret_cast<Model *>(h);
  // The status is read before the pending-change warning: an IIS belongs to
  // a model that was found infeasible.
  if (model->status != TVK_INFEASIBLE) return noiis(model);
  DerivedCall call{DERIVED_IIS, "Derived IIS does not consider these changes.\n", nullptr, refuseiismodel, iiswork,
                   nullptr};
  return runderived(model, reinterpret_cast<Model **>(outP), call);
}
