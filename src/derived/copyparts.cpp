// The parts of a model copy after the load. Each reads the source's
// problem data (in the user's terms where the public calls want them) and
// adds it to the copy through the public model-building calls, then
// applies the copy's changes.
#include <algorithm>
#include <cstring>

#include "derived/copyparts.h"
#include "derived/derived.h"
#include "env/env.h"
#include "env/errors.h"
#include "lp/pwapi.h"
#include "model/gcget.h"
#include "model/model.h"
#include "model/pdata.h"
#include "model/qconstr.h"
#include "model/query.h"
#include "nonlinear/nlcopy.h"
#include "runtime/arrayset.h"
#include "runtime/malloc.h"
#include "solve/objnparams.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Only the pointer type changes: the same object is passed to the public calls, which take the
// opaque type. Nothing is allocated or owned here.
TVKmodel *handle(Model *m) { return reinterpret_cast<TVKmodel *>(m); }
TVKenv *handle(Env *e) { return reinterpret_cast<TVKenv *>(e); }

// Multiple objectives are applied whenever this many coefficients have been
// set since the last update.
constexpr int64_t OBJN_APPLY_EVERY = 1000000;

// The relax rule's tolerance around 0 for semi-continuous bounds.
constexpr double SEMI_ZERO = 1e-10;

// Null when the source keeps no name array, and otherwise entry i as stored, which the callers
// hand on unchanged.
const char *nameof(char **names, int i) { return names ? names[i] : nullptr; }

}  // namespace

// Writes straight into the copy's loaded record, so unlike the other parts it queues no change and
// needs no applycopy. The types are read from the source and the bounds changed are the copy's, so
// the source stays as it is.
void relaxcopytypes(const Model *src, Model *copy) {
  const ProblemData *sp = src->pdata;
  ProblemData *pd = copy->pdata;
  for (int j = 0; j < pd->numvars; j++) {
    // A source without a type array counts as all continuous.
    char t = sp->vtype ? sp->vtype[j] : 'C';
    if (t == 'S' || t == 'N') {
      // The value 0 must stay feasible once the type is gone, so the range is widened to reach it.
      // A column 'S' with bounds [2, 10] becomes continuous on [0, 10], and one with [-10, -2]
      // ends up on [-10, 0] through the next line. A range such as [-3, 5] already contains 0 and
      // keeps both bounds.
      if (pd->lb[j] > -SEMI_ZERO) pd->lb[j] = 0.0;
      if (pd->ub[j] < SEMI_ZERO) pd->ub[j] = 0.0;
    }
    if (pd->vtype) pd->vtype[j] = 'C';
  }
  // The counts have to agree with the types just overwritten.
  pd->numint = 0;
  pd->numbin = 0;
}

int copysos(Model *src, Model *copy) {
  const ProblemData *pd = src->pdata;
  if (pd->numsos <= 0) return 0;
  // sosbeg has one entry more than there are sets, and the last one is the total number of
  // members.
  int rc = TVKaddsos(handle(copy), pd->numsos, pd->sosbeg[pd->numsos], pd->sostype, pd->sosbeg, pd->sosind,
                     pd->soswt);
  return rc ? rc : applycopy(copy);
}

int copylazy(Model *src, Model *copy) {
  int m = src->pdata->numconstrs;
  if (!src->lazy || m <= 0) return 0;
  int rc = TVKsetintattrarray(handle(copy), "Lazy", 0, m, src->lazy);
  return rc ? rc : applycopy(copy);
}

// Constraints are added one at a time in source order, so index q means the same constraint in
// both models. The changes are applied once, after the loop.
int copyqconstrs(Model *src, Model *copy, int names) {
  const ProblemData *pd = src->pdata;
  if (pd->numqconstrs <= 0) return 0;
  for (int q = 0; q < pd->numqconstrs; q++) {
    // Both start arrays have numqconstrs + 1 entries, and a length is the difference of
    // neighbours. With qclbeg = {0, 2, 5}, constraint 1 has 3 linear terms starting at position 2.
    int lb = pd->qclbeg[q], qb = pd->qcqbeg[q];
    int rc = TVKaddqconstr(handle(copy), pd->qclbeg[q + 1] - lb, pd->qclind + lb, pd->qclval + lb,
                           pd->qcqbeg[q + 1] - qb, pd->qcqrow + qb, pd->qcqcol + qb, pd->qcqval + qb, pd->qcsense[q],
                           pd->qcrhs[q], names ? nameof(pd->qconstrnames, q) : nullptr);
    if (rc) return rc;
  }
  return applycopy(copy);
}

// Sets tags over the source's index ranges, so the copy must already hold its quadratic
// constraints. addconstraints therefore calls copyqconstrs, which applies its changes, before
// this.
int copytags(Model *src, Model *copy) {
  const ProblemData *pd = src->pdata;
  struct Tags {
    const char *attr;
    char **tags;
    int count;
  } kinds[] = {{"VTag", pd->vartags, pd->numvars},
               {"CTag", pd->constrtags, pd->numconstrs},
               {"QCTag", pd->qconstrtags, pd->numqconstrs}};
  bool any = false;
  for (const Tags &k : kinds) {
    if (!k.tags || k.count <= 0) continue;
    int rc = TVKsetstrattrarray(handle(copy), k.attr, 0, k.count, k.tags);
    if (rc) return rc;
    any = true;
  }
  // Without any tag array nothing is pending from here, and the update is skipped.
  return any ? applycopy(copy) : 0;
}

// With constrform set, each record becomes an ordinary quadratic constraint with a single product
// term, passed as arrays of length 1 that point into the source. Otherwise it is added through the
// internal call in its bilinear form. Running after copyqconstrs and copytags, it leaves the
// indices the tags were set for untouched.
int copybilinear(Model *src, Model *copy, int constrform, int names) {
  const ProblemData *pd = src->pdata;
  if (pd->numbilinear <= 0) return 0;
  for (int k = 0; k < pd->numbilinear; k++) {
    int b = pd->bilinbeg[k], n = pd->bilinbeg[k + 1] - b;
    const char *name = names ? nameof(pd->bilinnames, k) : nullptr;
    int rc = constrform ? TVKaddqconstr(handle(copy), n, pd->bilinind + b, pd->bilinval + b, 1, pd->bilinvar1 + k,
                                        pd->bilinvar2 + k, pd->bilincoef + k, pd->bilinsense[k], pd->bilinrhs[k], name)
                        : addconstrinternal(copy->env, copy, n, pd->bilinind + b, pd->bilinval + b, pd->bilinvar1[k],
                                            pd->bilinvar2[k], pd->bilinsense[k], pd->bilincoef[k], pd->bilinrhs[k],
                                            name, 0);
    if (rc) return rc;
  }
  return applycopy(copy);
}

int copycones(Model *src, Model *copy) {
  const ProblemData *pd = src->pdata;
  if (pd->numcones <= 0) return 0;
  for (int c = 0; c < pd->numcones; c++) {
    int rc = TVKaddcone(handle(copy), pd->conebeg[c + 1] - pd->conebeg[c], pd->coneind + pd->conebeg[c]);
    if (rc) return rc;
  }
  return applycopy(copy);
}

// General constraints are added and applied before the nonlinear ones. With constrform set the
// latter are added as general constraints too, and so come behind the source's own.
int copygenconstrs(Model *src, Model *copy, int constrform) {
  const ProblemData *pd = src->pdata;
  int rc = 0;
  if (pd->numgenconstrs > 0) {
    if ((rc = readdgenconstrs(copy, pd->numgenconstrs, pd->genconstrs)) || (rc = applycopy(copy))) return rc;
  }
  if (pd->numnlconstrs <= 0) return 0;
  rc = constrform ? addnlasgenconstrs(copy, pd->numnlconstrs, pd->nlconstrs)
                  : addnlconstrcopies(copy, pd->numnlconstrs, pd->nlconstrs, nullptr);
  return rc ? rc : applycopy(copy);
}

// ---- Piecewise-linear objective -----------------------------------------

namespace {

// Gives 0 when the source has no point counts at all, which copypwlobj takes as nothing to do.
int largestpointcount(const ProblemData *pd) {
  int most = 0;
  for (int j = 0; pd->pwlcount && j < pd->numvars; j++) most = std::max(most, static_cast<int>(pd->pwlcount[j]));
  return most;
}

// The copy's pieces replaced by the source's, so that pieces a presolve
// installed without points come over exactly: allocated first, then
// swapped in.
int copypieces(Model *src, Model *copy) {
  const ProblemData *sp = src->pdata;
  ProblemData *pd = copy->pdata;
  Env *env = copy->env;
  // The work arrays have a slot for each column and each row, and are copied whole. This relies on
  // the copy having the source's dimensions.
  size_t slots = static_cast<size_t>(sp->numvars) + static_cast<size_t>(sp->numconstrs);
  if (slots == 0) slots = 1;
  // The end of the furthest piece range, not the sum of the counts, so gaps or another column
  // order do no harm. Ranges starting at 0 and 3 with 3 and 2 pieces give 5.
  int64_t total = 0;
  for (int j = 0; j < sp->numvars; j++)
    total = std::max<int64_t>(total, int64_t{sp->pwlwork[PWL_PIECEBEG][j]} + sp->pwlwork[PWL_PIECECNT][j]);
  size_t pieces = total > 0 ? static_cast<size_t>(total) : 1;
  int32_t *work[3] = {envalloc<int32_t>(env, slots), envalloc<int32_t>(env, slots), envalloc<int32_t>(env, slots)};
  double *arrays[3] = {envalloc<double>(env, pieces), envalloc<double>(env, pieces), envalloc<double>(env, pieces)};
  bool ok = true;
  for (int k = 0; k < 3; k++) ok = ok && work[k] && arrays[k];
  // Nothing of the copy has been touched yet, so a failure here leaves its own pieces intact.
  if (!ok) {
    for (int k = 0; k < 3; k++) envfree(env, work[k]), envfree(env, arrays[k]);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  for (int k = 0; k < 3; k++) {
    std::memcpy(work[k], sp->pwlwork[k], sizeof(int32_t) * slots);
    envfree(env, pd->pwlwork[k]);
    pd->pwlwork[k] = work[k];
  }
  const double *from[3] = {sp->pieceslope, sp->pieceicpt, sp->pieceend};
  double **to[3] = {&pd->pieceslope, &pd->pieceicpt, &pd->pieceend};
  for (int k = 0; k < 3; k++) {
    if (total > 0) std::memcpy(arrays[k], from[k], sizeof(double) * pieces);
    envfree(env, *to[k]);
    *to[k] = arrays[k];
  }
  // The constants are taken from the same record as the intercepts, so that together they give the
  // source's objective values.
  pd->objcon = sp->objcon;
  pd->objoffset = sp->objoffset;
  pd->pwlnpieced = sp->pwlnpieced;
  // The caller gets here only when the source's count is 0.
  pd->pwlnnonconvex = 0;
  return 0;
}

}  // namespace

// Sets the points through the public call first, then, for a convex objective, overwrites the
// pieces derived from them with the source's own.
int copypwlobj(Model *src, Model *copy) {
  const ProblemData *sp = src->pdata;
  int most = largestpointcount(sp);
  if (most <= 0) return 0;
  // The points in the user's terms, also while the source is held scaled.
  double *x = envalloc<double>(copy->env, static_cast<size_t>(most));
  // One pair of buffers, sized for the column with the most points, serves every column.
  double *y = envalloc<double>(copy->env, static_cast<size_t>(most));
  EnvGuard gx(copy->env, x), gy(copy->env, y);
  if (!x || !y) return TVK_ERROR_OUT_OF_MEMORY;
  int rc = 0;
  for (int j = 0; j < sp->numvars && !rc; j++) {
    if (sp->pwlcount[j] <= 0) continue;
    int npts = userpwlpoints(sp, j, x, y);
    rc = TVKsetpwlobj(handle(copy), j, npts, x, y);
  }
  if (rc || (rc = applycopy(copy))) return rc;
  // Pieces are copied raw, so a source held scaled is excluded: its numbers would not fit the
  // unscaled copy. In that case the copy keeps the pieces made from the points.
  bool convexpieces = sp->pwlstate > 0 && sp->pwlnnonconvex == 0 && sp->pwlwork[PWL_CONVEX] && !sp->colscale;
  if (!convexpieces || copy->pdata->pwlstate <= 0) return 0;
  return copypieces(src, copy);
}

// ---- Multiple objectives and scenarios ----------------------------------

namespace {

// ObjNumber in the copy's environment selects which objective the ObjN attributes refer to, so it
// is set before any of them. It is left at o, and copymultiobj puts it back.
int setobjective(Model *src, Model *copy, int o, int names) {
  const ProblemData *pd = src->pdata;
  TVKmodel *h = handle(copy);
  int rc = TVKsetintparam(handle(copy->env), "ObjNumber", o);
  double *row = nullptr;
  if (!rc && pd->numvars > 0 && !(rc = arraysetopenrow(src->env, pd->objn, o, 0, &row))) {
    rc = TVKsetdblattrarray(h, "ObjN", 0, pd->numvars, row);
    // Closed whether or not setting the attribute worked. A row that failed to open never gets
    // here.
    arraysetcloserow(pd->objn, &row);
  }
  ObjNParams p{};
  if (!rc) rc = getobjnparams(src, o, &p);
  if (!rc) rc = TVKsetdblattr(h, "ObjNCon", p.con);
  if (!rc && names && pd->objnames && pd->objnames[o]) rc = TVKsetstrattr(h, "ObjNName", pd->objnames[o]);
  if (!rc) rc = TVKsetintattr(h, "ObjNPriority", p.priority);
  if (!rc) rc = TVKsetdblattr(h, "ObjNWeight", p.weight);
  if (!rc) rc = TVKsetdblattr(h, "ObjNAbsTol", p.abstol);
  if (!rc) rc = TVKsetdblattr(h, "ObjNRelTol", p.reltol);
  return rc;
}

}  // namespace

int copymultiobj(Model *src, Model *copy, int names) {
  const ProblemData *pd = src->pdata;
  if (pd->numobj <= 0 || !pd->objn) return 0;
  int rc = TVKsetintattr(handle(copy), "NumObj", pd->numobj);
  int64_t sincelast = 0;
  for (int o = 0; o < pd->numobj && !rc; o++) {
    rc = setobjective(src, copy, o, names);
    sincelast += pd->numvars;
    // Limits how much pending data piles up. With 400000 columns the sum is 1200000 after the
    // third objective, which triggers an update and restarts the count.
    if (!rc && sincelast > OBJN_APPLY_EVERY) {
      rc = applycopy(copy);
      sincelast = 0;
    }
  }
  // Reset after a failure as well, since the parameter outlives this call in the environment. The
  // first error is the one returned.
  int prc = TVKsetintparam(handle(copy->env), "ObjNumber", 0);
  if (!rc) rc = prc;
  return rc ? rc : applycopy(copy);
}

// Works like copymultiobj, with ScenarioNumber as the selector, but a scenario's values come as
// index and value lists, so only the listed entries are set.
int copyscenarios(Model *src, Model *copy) {
  const ProblemData *pd = src->pdata;
  if (pd->numscen <= 0) return 0;
  TVKmodel *h = handle(copy);
  struct Values {
    const char *attr;
    ArraySet *set;
  } kinds[] = {{"ScenNLB", pd->scenlb}, {"ScenNUB", pd->scenub}, {"ScenNObj", pd->scenobj}, {"ScenNRHS", pd->scenrhs}};
  // The number of scenarios comes first, so that the copy has them before one is selected.
  int rc = TVKsetintattr(h, "NumScenarios", pd->numscen);
  for (int s = 0; s < pd->numscen && !rc; s++) {
    rc = TVKsetintparam(handle(copy->env), "ScenarioNumber", s);
    for (const Values &k : kinds) {
      int count = 0, *ind = nullptr;
      double *val = nullptr;
      // After an error the remaining kinds are passed over, and the outer loop then ends on rc.
      if (rc || !k.set) continue;
      if (!(rc = arraysetgetrow(src->env, k.set, s, &count, &ind, &val)) && count > 0)
        rc = TVKsetdblattrlist(h, k.attr, count, ind, val);
    }
    if (!rc && pd->scennames && pd->scennames[s]) rc = TVKsetstrattr(h, "ScenNName", pd->scennames[s]);
  }
  // Put back to 0 on failure too, without hiding an earlier error.
  int prc = TVKsetintparam(handle(copy->env), "ScenarioNumber", 0);
  if (!rc) rc = prc;
  return rc ? rc : applycopy(copy);
}

}  // namespace tvk
