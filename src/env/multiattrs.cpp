// Getters and setters of the multi-objective and multi-scenario
// attributes: each checks the selecting parameter against the model's
// objectives, optimisation passes or scenarios, then reads the problem
// data or the MIP result, or queues the change through the solve layer.
#include "env/multiattrs.h"

#include "env/env.h"
#include "env/errors.h"
#include "env/solattrs.h"
#include "lp/solrec.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/arrayset.h"
#include "solve/multiobj.h"
#include "solve/objnchg.h"
#include "solve/objnparams.h"
#include "solve/scenarios.h"

namespace tvk {

namespace {

// Serves attributes whose element is picked by Env parameters instead of an argument. A
// per-element call first passes a selector that bounds the parameter, then copies out of pdata or
// mipresult or hands the change to a chg function. Getters are bounded by what is already applied
// or solved, because they index those arrays; setters are bounded by the queued count when a
// change of the count is pending. A failing selector has already stored its message on the model,
// so its callers return the code unchanged.
const char *const NOT_MULTIOBJ = "It isn't a multi-objective model";
const char *const OBJNUMBER_LARGE = "Value of parameter ObjNumber is larger than the number of objectives";
const char *const OBJ_NOT_PROCESSED = "Requested objective function was not processed";
const char *const PASS_NOT_PROCESSED = "Requested optimization pass was not processed";
const char *const NOT_MULTISCEN = "It isn't a multi-scenario model";
const char *const SCENNUMBER_LARGE = "Value of parameter ScenarioNumber is larger than the number of scenarios";

// Stores the message and gives the code back, so a check can fail in one return statement. The
// text goes through "%s", so a percent sign in it would not be taken as a format.
int fail(Model *model, int code, const char *text) {
  setmodelerror(model, code, 1, "%s", text);
  return code;
}

// The output pointer is untyped, so the caller's buffer must match the type of the attribute:
// int32_t here, double for putdbl and char pointer for putstr.
int putint(void *out, int32_t v) {
  *static_cast<int32_t *>(out) = v;
  return 0;
}

int putdbl(void *out, double v) {
  *static_cast<double *>(out) = v;
  return 0;
}

// Hands out the pointer itself, not a copy. The text stays with the model data, or is a literal
// when there is none, so the receiver must neither write to it nor free it.
int putstr(void *out, const char *text) {
  *static_cast<char **>(out) = const_cast<char *>(text ? text : "");
  return 0;
}

// A model without problem data counts as having no objectives. The read selectors then refuse
// every index, which is why the getters may use model->pdata unchecked once a read selector has
// returned 0.
int numobjs(const Model *m) { return m->pdata ? m->pdata->numobj : 0; }
int numscens(const Model *m) { return m->pdata ? m->pdata->numscen : 0; }
bool ignorenames(const Model *m) { return m->env->IgnoreNames == 1; }

// A negative count asks for the whole vector: first 3, count -1 and total 5 become first 0, count
// 5 and no list. A count of 0 or more is left as given.
void allof(int total, int &first, int &count, const int *&list) {
  if (count >= 0) return;
  first = 0;
  count = total;
  list = nullptr;
}

// ---- Selectors ----------------------------------------------------------

// Reads address an objective the problem data holds.
int objnread(Model *model, int *o) {
  // With three objectives the numbers 0 to 2 pass. Number 3 gets the "larger than" message, while
  // a model with none is told that it is not multi-objective.
  int k = numobjs(model);
  *o = model->env->ObjNumber;
  if (*o >= 0 && *o < k) return 0;
  return fail(model, TVK_ERROR_VALUE_OUT_OF_RANGE, k == 0 ? NOT_MULTIOBJ : OBJNUMBER_LARGE);
}

// Writes may address the objectives a queued change of their number adds.
int objnwrite(Model *model) {
  int k = 0;
  // A queued count replaces the applied one in both directions. With 2 objectives applied and 4
  // queued, ObjNumber 3 can be written although objnread still refuses it; with 1 queued,
  // ObjNumber 1 is refused already.
  if (!queuednumobj(model, &k)) k = numobjs(model);
  int o = model->env->ObjNumber;
  if (o >= 0 && o < k) return 0;
  return fail(model, TVK_ERROR_VALUE_OUT_OF_RANGE, OBJNUMBER_LARGE);
}

// Reads address an applied scenario; the message counts the queued ones.
int scenread(Model *model, int *s) {
  int k = numscens(model);
  *s = model->env->ScenarioNumber;
  if (*s >= 0 && *s < k) return 0;
  // Only the wording depends on the queue here. With no scenario applied and 3 queued,
  // ScenarioNumber 0 still fails, but with the "larger than" text, since the model is about to
  // become multi-scenario.
  int shown = k;
  queuednumscen(model, &shown);
  return fail(model, TVK_ERROR_VALUE_OUT_OF_RANGE, shown == 0 ? NOT_MULTISCEN : SCENNUMBER_LARGE);
}

int scenwrite(Model *model) {
  int k = 0;
  // Same bound as for objective writes, but a count of 0 has a message of its own.
  if (!queuednumscen(model, &k)) k = numscens(model);
  int s = model->env->ScenarioNumber;
  if (s >= 0 && s < k) return 0;
  return fail(model, TVK_ERROR_VALUE_OUT_OF_RANGE, k == 0 ? NOT_MULTISCEN : SCENNUMBER_LARGE);
}

// The optimisation pass a per-pass attribute reads: ObjPassNumber, or with
// -1 the pass that optimised objective ObjNumber.
int passselect(Model *model, int *pass) {
  const Env *env = model->env;
  const MipResult *r = model->mipresult;
  int asked = env->ObjPassNumber, o = env->ObjNumber;
  int p = asked;
  // The lookup needs a result that holds a pass for this objective; otherwise p stays -1 and fails
  // the range test below. With objpass {0, 0, 1}, ObjPassNumber -1 and ObjNumber 2 select pass 1,
  // which is then accepted if numpasses is at least 2.
  if (p == -1 && r && r->objpass && o < r->numobjs && r->numpasses >= 1) p = r->objpass[o];
  // Tested before the pass is accepted, so a model without objectives gets this message even if a
  // result with passes is at hand.
  if (!getnumobj(model)) return fail(model, TVK_ERROR_DATA_NOT_AVAILABLE, NOT_MULTIOBJ);
  if (r && p >= 0 && p < r->numpasses) {
    *pass = p;
    return 0;
  }
  // The message blames the parameter that made the choice. ObjPassNumber 7 out of range names the
  // pass; with -1 the objective is named, as not processed if the result knows it and as too large
  // if ObjNumber is 5 and the result holds 2.
  const char *text;
  if (!r)
    text = asked < 0 ? OBJ_NOT_PROCESSED : PASS_NOT_PROCESSED;
  else if (asked >= 0)
    text = PASS_NOT_PROCESSED;
  else
    text = o < r->numobjs ? OBJ_NOT_PROCESSED : OBJNUMBER_LARGE;
  return fail(model, TVK_ERROR_DATA_NOT_AVAILABLE, text);
}

// The member pointer picks one of the per-pass arrays, so the getters of double values share one
// selection and one set of errors. Once passselect returns 0, mipresult is known to be non-null
// and p to be below numpasses.
int passvalue(Model *model, double *PassResults::*field, void *out) {
  int p = 0;
  int rc = passselect(model, &p);
  if (rc) return rc;
  const double *values = model->mipresult->passresults.*field;
  if (!values) return fail(model, TVK_ERROR_DATA_NOT_AVAILABLE, PASS_NOT_PROCESSED);
  return putdbl(out, values[p]);
}

// ---- Per-objective data -------------------------------------------------

int objnparam(Model *model, ObjNParams *p) {
  // Fetches the whole parameter record of the selected objective; the five scalar getters below
  // then each take one field from it. The record is only read after a zero return.
  int o = 0;
  int rc = objnread(model, &o);
  return rc ? rc : getobjnparams(model, o, p);
}

}  // namespace

int getobjnattr(Model *model, int, int first, int count, const int *list, void *out) {
  int o = 0;
  int rc = objnread(model, &o);
  if (rc) return rc;
  ProblemData *pd = model->pdata;
  ArraySet *rows = pd->objn;
  // The row set is bounded separately from numobj, so an objective that is counted but has no row
  // reports missing data instead of reading past the set.
  if (!rows || o >= rows->nrows) return datanotavailable(model);
  allof(pd->numvars, first, count, list);
  double *dense = nullptr;
  // From here on the row is open and must be closed again. The loop has no early exit, and one
  // added later would have to call arraysetcloserow first.
  if ((rc = arraysetopenrow(model->env, rows, o, 0, &dense))) return rc;
  auto *values = static_cast<double *>(out);
  for (int i = 0; i < count; i++) {
    int j = list ? list[i] : first + i;
    // An index outside the row gets the set's default instead of a stored value. If rows->n is 5
    // and the model has 7 variables, entries 5 and 6 are filled with the default.
    values[i] = j >= 0 && j < rows->n ? dense[j] : arraysetdefault(rows);
  }
  arraysetcloserow(rows, &dense);
  return 0;
}

int getobjnconattr(Model *model, int, int, int, const int *, void *out) {
  ObjNParams p{};
  int rc = objnparam(model, &p);
  return rc ? rc : putdbl(out, p.con);
}

int getobjnweightattr(Model *model, int, int, int, const int *, void *out) {
  ObjNParams p{};
  int rc = objnparam(model, &p);
  return rc ? rc : putdbl(out, p.weight);
}

int getobjnpriorityattr(Model *model, int, int, int, const int *, void *out) {
  ObjNParams p{};
  int rc = objnparam(model, &p);
  return rc ? rc : putint(out, p.priority);
}

int getobjnreltolattr(Model *model, int, int, int, const int *, void *out) {
  ObjNParams p{};
  int rc = objnparam(model, &p);
  return rc ? rc : putdbl(out, p.reltol);
}

int getobjnabstolattr(Model *model, int, int, int, const int *, void *out) {
  ObjNParams p{};
  int rc = objnparam(model, &p);
  return rc ? rc : putdbl(out, p.abstol);
}

int getobjnnameattr(Model *model, int, int, int, const int *, void *out) {
  int o = 0;
  int rc = objnread(model, &o);
  if (rc) return rc;
  // The name array may be absent altogether; putstr turns that, and a null entry, into an empty
  // text.
  char *const *names = model->pdata->objnames;
  return putstr(out, names ? names[o] : nullptr);
}

int setobjnattr(Model *model, int first, int count, const int *list, const void *values) {
  // The selector only validates ObjNumber and does not pass it on; chgobjn receives just the
  // model, the range and the values.
  int rc = objnwrite(model);
  return rc ? rc : chgobjn(model, first, count, list, static_cast<const double *>(values));
}

int setobjnconattr(Model *model, int, int, const int *, const void *values) {
  int rc = objnwrite(model);
  return rc ? rc : chgobjncon(model, *static_cast<const double *>(values));
}

int setobjnweightattr(Model *model, int, int, const int *, const void *values) {
  int rc = objnwrite(model);
  return rc ? rc : chgobjnweight(model, *static_cast<const double *>(values));
}

int setobjnpriorityattr(Model *model, int, int, const int *, const void *values) {
  int rc = objnwrite(model);
  return rc ? rc : chgobjnpriority(model, *static_cast<const int *>(values));
}

int setobjnreltolattr(Model *model, int, int, const int *, const void *values) {
  int rc = objnwrite(model);
  return rc ? rc : chgobjnreltol(model, *static_cast<const double *>(values));
}

int setobjnabstolattr(Model *model, int, int, const int *, const void *values) {
  int rc = objnwrite(model);
  return rc ? rc : chgobjnabstol(model, *static_cast<const double *>(values));
}

int setobjnnameattr(Model *model, int, int, const int *, const void *values) {
  // Comes before the selector, so with names ignored the call succeeds even when ObjNumber is out
  // of range, and the value is not looked at.
  if (ignorenames(model)) return 0;
  int rc = objnwrite(model);
  return rc ? rc : chgobjnname(model, *static_cast<const char *const *>(values));
}

// ---- Optimisation passes ------------------------------------------------

int getnumobjpassesattr(Model *model, int, int, int, const int *, void *out) {
  if (!getnumobj(model)) return fail(model, TVK_ERROR_DATA_NOT_AVAILABLE, NOT_MULTIOBJ);
  // Before there is a MIP result a multi-objective model reports 0 passes, not an error.
  return putint(out, model->mipresult ? model->mipresult->numpasses : 0);
}

int getobjnpassattr(Model *model, int, int, int, const int *, void *out) {
  if (!getnumobj(model)) return fail(model, TVK_ERROR_DATA_NOT_AVAILABLE, NOT_MULTIOBJ);
  int o = model->env->ObjNumber;
  if (o < 0 || o >= numobjs(model)) return fail(model, TVK_ERROR_VALUE_OUT_OF_RANGE, OBJNUMBER_LARGE);
  const MipResult *r = model->mipresult;
  // An objective without a known pass is answered with -1 instead of an error. The second bound is
  // needed because the result carries its own objective count, which need not equal the model's.
  return putint(out, r && r->objpass && o < r->numobjs ? r->objpass[o] : -1);
}

int getobjpassnitercountattr(Model *model, int, int, int, const int *, void *out) {
  return passvalue(model, &PassResults::itercount, out);
}
int getobjpassnmipgapattr(Model *model, int, int, int, const int *, void *out) {
  return passvalue(model, &PassResults::mipgap, out);
}
int getobjpassnnodecountattr(Model *model, int, int, int, const int *, void *out) {
  return passvalue(model, &PassResults::nodecount, out);
}
int getobjpassnobjboundattr(Model *model, int, int, int, const int *, void *out) {
  return passvalue(model, &PassResults::objbound, out);
}
int getobjpassnobjvalattr(Model *model, int, int, int, const int *, void *out) {
  return passvalue(model, &PassResults::objval, out);
}
int getobjpassnopennodecountattr(Model *model, int, int, int, const int *, void *out) {
  return passvalue(model, &PassResults::opennodecount, out);
}
int getobjpassnruntimeattr(Model *model, int, int, int, const int *, void *out) {
  return passvalue(model, &PassResults::runtime, out);
}
int getobjpassnworkattr(Model *model, int, int, int, const int *, void *out) {
  return passvalue(model, &PassResults::work, out);
}

int getobjpassnstatusattr(Model *model, int, int, int, const int *, void *out) {
  int p = 0;
  int rc = passselect(model, &p);
  if (rc) return rc;
  // The status array holds int32_t, so it can't go through passvalue, which handles double fields
  // only; the checks are the same.
  const int32_t *status = model->mipresult->passresults.status;
  if (!status) return fail(model, TVK_ERROR_DATA_NOT_AVAILABLE, PASS_NOT_PROCESSED);
  return putint(out, status[p]);
}

// ---- Pool objective values ----------------------------------------------

int getobjnvalattr(Model *model, int, int, int, const int *, void *out) {
  // No selector runs here; choosing the solution and reporting errors are left to getobjnval.
  return getobjnval(model, static_cast<double *>(out));
}

int getpoolobjvalattr(Model *model, int, int, int, const int *, void *out) {
  return getpoolobjval(model, static_cast<double *>(out));
}

// ---- Scenarios ----------------------------------------------------------

namespace {

using ScenRead = int (*)(Model *, int, int, const int *, double *);
using ScenWrite = int (*)(Model *, int, int, const int *, const double *);

// Checks ScenarioNumber but drops the index, since the ScenRead functions take no scenario
// argument. A negative count is passed on as it is.
int scenvalues(Model *model, ScenRead read, int first, int count, const int *list, void *out) {
  int s = 0;
  int rc = scenread(model, &s);
  return rc ? rc : read(model, first, count, list, static_cast<double *>(out));
}

int queuescen(Model *model, ScenWrite write, int first, int count, const int *list, const void *values) {
  int rc = scenwrite(model);
  return rc ? rc : write(model, first, count, list, static_cast<const double *>(values));
}

// Scenario objectives are kept for minimisation.
int scenobjective(Model *model, int (*read)(Model *, int, double *), void *out) {
  int s = 0;
  int rc = scenread(model, &s);
  double v = 0.0;
  if (!rc) rc = read(model, s, &v);
  if (rc) return rc;
  // Turns the stored value back to the model's own sense: with modelsense -1 a stored -12 is
  // returned as 12. The exact value 1e101 is left out of this and keeps its sign in both senses.
  double sense = model->pdata->modelsense == -1 ? -1.0 : 1.0;
  return putdbl(out, v == 1e101 ? v : sense * v);
}

}  // namespace

int getscennlbattr(Model *model, int, int first, int count, const int *list, void *out) {
  return scenvalues(model, getscenlb, first, count, list, out);
}
int getscennubattr(Model *model, int, int first, int count, const int *list, void *out) {
  return scenvalues(model, getscenub, first, count, list, out);
}
int getscennobjattr(Model *model, int, int first, int count, const int *list, void *out) {
  return scenvalues(model, getscenobj, first, count, list, out);
}
int getscennrhsattr(Model *model, int, int first, int count, const int *list, void *out) {
  return scenvalues(model, getscenrhs, first, count, list, out);
}

int getscennnameattr(Model *model, int, int, int, const int *, void *out) {
  int s = 0;
  int rc = scenread(model, &s);
  if (rc) return rc;
  char *const *names = model->pdata->scennames;
  return putstr(out, names ? names[s] : nullptr);
}

int getscennxattr(Model *model, int, int first, int count, const int *list, void *out) {
  int s = 0;
  int rc = scenread(model, &s);
  if (rc) return rc;
  // getscenx is given an explicit scenario and range, so a request for the whole vector is
  // resolved here, after scenread has shown that pdata exists.
  allof(model->pdata->numvars, first, count, list);
  return getscenx(model, s, first, count, list, static_cast<double *>(out));
}

int getscennobjboundattr(Model *model, int, int, int, const int *, void *out) {
  return scenobjective(model, getscenobjbound, out);
}

int getscennobjvalattr(Model *model, int, int, int, const int *, void *out) {
  return scenobjective(model, getscenobjval, out);
}

int setnumobjattr(Model *model, int, int, const int *, const void *values) {
  // Setting the count needs no selector, as it addresses no single objective. The null test must
  // stay ahead of the dereference in the next statement.
  if (!values) return TVK_ERROR_NULL_ARGUMENT;
  return setnumobj(model, *static_cast<const int *>(values));
}
int setnumscenariosattr(Model *model, int, int, const int *, const void *values) {
  if (!values) return TVK_ERROR_NULL_ARGUMENT;
  return setnumscenarios(model, *static_cast<const int *>(values));
}
int setscennlbattr(Model *model, int first, int count, const int *list, const void *values) {
  return queuescen(model, chgscenlb, first, count, list, values);
}
int setscennubattr(Model *model, int first, int count, const int *list, const void *values) {
  return queuescen(model, chgscenub, first, count, list, values);
}
int setscennobjattr(Model *model, int first, int count, const int *list, const void *values) {
  return queuescen(model, chgscenobj, first, count, list, values);
}
int setscennrhsattr(Model *model, int first, int count, const int *list, const void *values) {
  return queuescen(model, chgscenrhs, first, count, list, values);
}

int setscennnameattr(Model *model, int, int, const int *, const void *values) {
  // As with objective names, ignored names succeed before ScenarioNumber is checked.
  if (ignorenames(model)) return 0;
  int rc = scenwrite(model);
  return rc ? rc : chgscenname(model, *static_cast<const char *const *>(values));
}

}  // namespace tvk
