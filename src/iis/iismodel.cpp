// The IIS of a model as a model of its own: a copy that keeps only the
// constraints and bounds in the IIS, and no objective. Everything is done
// through the ordinary model-building calls on the copy.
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

// Stores the message on the model and returns the same code, so a caller can write "return
// noiis(model)".
int noiis(Model *model) {
  setmodelerror(model, TVK_ERROR_DATA_NOT_AVAILABLE, 1, "%s", NO_IIS);
  return TVK_ERROR_DATA_NOT_AVAILABLE;
}

// Serves both entry points: iismodel calls it directly, TVKiismodel hands it to runderived. A
// result with a null member array still passes when nmembers is 0, since there is then nothing to
// read.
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
int dropobjective(Env *env, TVKmodel *h, const int32_t *members, int n) {
  int rc = TVKdelq(h);
  if (!rc) rc = TVKupdatemodel(h);
  if (!rc) rc = TVKsetdblattr(h, "ObjCon", 0.0);
  int numobj = 0;
  if (!rc) rc = TVKgetintattr(h, "NumObj", &numobj);
  if (!rc && numobj > 0) rc = TVKsetintattr(h, "NumObj", 0);
  // Without columns there are no bounds to relax, so the pending changes are applied here.
  // Otherwise they wait for the update at the end.
  if (rc || n == 0) return rc ? rc : TVKupdatemodel(h);
  IisArray<double> values;
  IisArray<char> type;
  // One block holds three runs of n doubles: zero, lb and ub. Nothing below writes the first run,
  // so the zero objective depends on alloc handing out cleared memory.
  if (!values.alloc(env, 3 * static_cast<size_t>(n)) || !type.alloc(env, static_cast<size_t>(n)))
    return TVK_ERROR_OUT_OF_MEMORY;
  double *zero = values.data(), *lb = zero + n, *ub = lb + n;
  if ((rc = TVKgetdblattrarray(h, "LB", 0, n, lb)) || (rc = TVKgetdblattrarray(h, "UB", 0, n, ub)) ||
      (rc = TVKgetcharattrarray(h, "VType", 0, n, type.data())))
    return rc;
  for (int j = 0; j < n; j++) {
    // Bit 1 of an entry keeps the lower bound, bit 2 the upper. An integer column with bounds [3,
    // 8] and entry 1 becomes [3, 1e100]; a binary fixed at 1 with entry 2 becomes [0, 1].
    bool bin = type[j] == 'B';
    if (!(members[j] & 1)) lb[j] = bin ? 0.0 : -1e100;
    if (!(members[j] & 2)) ub[j] = bin ? 1.0 : 1e100;
  }
  if ((rc = TVKsetdblattrarray(h, "Obj", 0, n, zero)) || (rc = TVKsetdblattrarray(h, "LB", 0, n, lb)) ||
      (rc = TVKsetdblattrarray(h, "UB", 0, n, ub)))
    return rc;
  return TVKupdatemodel(h);
}

// Element counts in the order of the membership array's sections. buildiismodel fills them by
// position, so the field order matters.
struct Counts {
  int n, m, s, q, g;
};

// Deletes the elements of one kind whose membership entry is 0.
int dropkind(Env *env, TVKmodel *h, const int32_t *members, int64_t base, int count,
             int (*del)(TVKmodel *, int, const int *)) {
  IisArray<int> list;
  if (!list.alloc(env, static_cast<size_t>(count))) return TVK_ERROR_OUT_OF_MEMORY;
  int k = 0;
  // Indices are relative to the kind, not to the array: with base 5 and entries 1, 0, 1 from there
  // on, the list is just {1}.
  for (int i = 0; i < count; i++)
    if (!members[base + i]) list[k++] = i;
  return k > 0 ? del(h, k, list.data()) : 0;
}

// Membership entries lie in sections: columns, linear constraints, SOS, quadratic, general. With n
// = 3, m = 2 and s = 1 the quadratic ones start at 6. The base advances by the source's counts,
// however many elements were deleted. The closing update matters because countuses reads the
// copy's problem data directly.
int dropconstraints(Env *env, TVKmodel *h, const int32_t *members, const Counts &c) {
  int64_t base = c.n;
  int rc = dropkind(env, h, members, base, c.m, TVKdelconstrs);
  base += c.m;
  if (!rc) rc = dropkind(env, h, members, base, c.s, TVKdelsos);
  base += c.s;
  if (!rc) rc = dropkind(env, h, members, base, c.q, TVKdelqconstrs);
  base += c.q;
  if (!rc) rc = dropkind(env, h, members, base, c.g, TVKdelgenconstrs);
  return rc ? rc : TVKupdatemodel(h);
}

// Per variable, its uses in the constraints that are left.
int countuses(Model *copy, int *uses) {
  TVKmodel *h = reinterpret_cast<TVKmodel *>(copy);
  Env *env = copy->env;
  const ProblemData *pd = copy->pdata;
  int n = pd->numvars;
  // The column lengths give the uses in linear constraints; the other kinds are added on top.
  for (int j = 0; j < n; j++) uses[j] = pd->vlen[j];
  int rc = 0;
  if (pd->numsos > 0) {
    int nz = 0;
    // The first call, with null arrays, fetches the entry count that sizes the buffers for the
    // second.
    if ((rc = TVKgetsos(h, &nz, nullptr, nullptr, nullptr, nullptr, 0, pd->numsos))) return rc;
    IisArray<int> ints;
    IisArray<double> wt;
    size_t s = static_cast<size_t>(pd->numsos);
    if (!ints.alloc(env, 2 * s + static_cast<size_t>(nz)) || !wt.alloc(env, static_cast<size_t>(nz)))
      return TVK_ERROR_OUT_OF_MEMORY;
    int *type = ints.data(), *beg = type + s, *ind = beg + s;
    if ((rc = TVKgetsos(h, &nz, type, beg, ind, wt.data(), 0, pd->numsos))) return rc;
    for (int k = 0; k < nz; k++) uses[ind[k]]++;
  }
  for (int i = 0; i < pd->numqconstrs; i++) {
    int nl = 0, nq = 0;
    if ((rc = TVKgetqconstr(h, i, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr))) return rc;
    IisArray<int> ints;
    IisArray<double> vals;
    size_t l = static_cast<size_t>(nl), q = static_cast<size_t>(nq);
    if (!ints.alloc(env, l + 2 * q) || !vals.alloc(env, l + q)) return TVK_ERROR_OUT_OF_MEMORY;
    int *li = ints.data(), *qr = li + l, *qc = qr + q;
    if ((rc = TVKgetqconstr(h, i, &nl, li, vals.data(), &nq, qr, qc, vals.data() + l))) return rc;
    for (int k = 0; k < nl; k++) uses[li[k]]++;
    // Both factors count, so a square term adds 2 to its variable. That does no harm, as
    // dropvariables only compares the total with 0.
    for (int k = 0; k < nq; k++) uses[qr[k]]++, uses[qc[k]]++;
  }
  if (pd->numgenconstrs > 0) {
    IisArray<int32_t> flags;
    if (!flags.alloc(env, static_cast<size_t>(n))) return TVK_ERROR_OUT_OF_MEMORY;
    markgenconstrvars(copy, nullptr, flags.data());
    // Adds at most 1 per variable, however many general constraints use it.
    for (int j = 0; j < n; j++) uses[j] += flags[j] != 0;
  }
  return 0;
}

// Has to run after dropconstraints, whose deletions can bring a variable's uses down to 0. No
// column has been deleted before this, so members[j] still belongs to column j.
int dropvariables(Model *copy, const int32_t *members) {
  Env *env = copy->env;
  int n = copy->pdata->numvars;
  IisArray<int> uses, del;
  if (!uses.alloc(env, static_cast<size_t>(n)) || !del.alloc(env, static_cast<size_t>(n)))
    return TVK_ERROR_OUT_OF_MEMORY;
  if (int rc = countuses(copy, uses.data())) return rc;
  int k = 0;
  // A variable with a bound in the IIS stays even if no constraint uses it: entry 2 with 0 uses is
  // kept, entry 0 with 0 uses goes.
  for (int j = 0; j < n; j++)
    if (!(members[j] & 3) && uses[j] == 0) del[k++] = j;
  if (k == 0) return 0;
  TVKmodel *h = reinterpret_cast<TVKmodel *>(copy);
  int rc = TVKdelvars(h, k, del.data());
  return rc ? rc : TVKupdatemodel(h);
}

// The counts and members come from src, while each deletion is made on the copy. If a step fails
// after copying, the copy is freed and the error returned.
int buildiismodel(Model *src, Model **out) {
  const ProblemData *pd = src->pdata;
  Counts c{pd->numvars, pd->numconstrs, pd->numsos, pd->numqconstrs, pd->numgenconstrs};
  const int32_t *members = src->iisresult->members;
  int rc = copymodelcore(src, nullptr, out, 0, 0, 0, 0, 1);
  if (rc) return rc;
  TVKmodel *h = reinterpret_cast<TVKmodel *>(*out);
  Env *env = (*out)->env;
  if (!(rc = dropobjective(env, h, members, c.n)) && !(rc = dropconstraints(env, h, members, c)))
    rc = dropvariables(*out, members);
  if (rc) freemodelinternal(out);
  return rc;
}

// Adapts buildiismodel to the signature DerivedCall expects; the environment and the last pointer
// are not needed.
int iiswork(Model *src, Env *, Model **out, void *) { return buildiismodel(src, out); }

}  // namespace

// The internal way in: it builds directly, without runderived and its pending-change message. On a
// refusal *submodel stays null.
int iismodel(Model *model, Model **submodel) {
  *submodel = nullptr;
  if (model->status != TVK_INFEASIBLE) return noiis(model);
  if (int rc = refuseiismodel(model)) return rc;
  return buildiismodel(model, submodel);
}

}  // namespace tvk

using namespace tvk;

// *outP is cleared before the model is checked, so a caller passing a bad handle gets null back
// and not a stale pointer.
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
