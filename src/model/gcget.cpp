// Reads of general constraints: the typed read and its public calls, the
// pointer reads of the file writers, type names and counts, and the copy of
// records into another model.
#include "model/gcget.h"

#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/modelstats.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "remote/remotequery.h"
#include "runtime/export.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Null stands for a missing model, problem data or list as well as for an index outside it.
// Callers need one test and pick their own code: getgenconstrdata and getgenconstrptr report an
// index out of range, the pointer reads report data not available.
GenConstr *recordat(const Model *model, int index) {
  const ProblemData *pd = model ? model->pdata : nullptr;
  if (!pd || !pd->genconstrs || index < 0 || index >= pd->numgenconstrs) return nullptr;
  return pd->genconstrs[index];
}

template <class T> void put(T *out, T value) {
  if (out) *out = value;
}

// The count test comes before the cast to size_t, where a negative n would turn into a huge
// length. memmove allows the caller's array to overlap the record's, and identical pointers need
// no copy. No capacity is passed, so the caller's array must have room for n elements.
template <class T> void putarray(T *out, const T *src, int n) {
  if (out && src && n > 0 && out != src) std::memmove(out, src, sizeof(T) * static_cast<size_t>(n));
}

// Writes the outputs of the record's kind in the order of GenConstrOut.
void writeoutputs(const GenConstr *r, const GenConstrOut *o) {
  switch (r->type) {
    case GC_MAX:
    case GC_MIN:
    case GC_AND:
    case GC_OR:
    case GC_NORM:
      put(o->resvar, r->resvar);
      put(o->nvars, r->nvars);
      putarray(o->vars, r->vars, r->nvars);
      if (r->type == GC_MAX || r->type == GC_MIN) put(o->constant, r->constant);
      if (r->type == GC_NORM) put(o->which, r->which);
      break;
    case GC_ABS:
      put(o->resvar, r->resvar);
      put(o->argvar, r->argvar);
      break;
    case GC_NL:
      put(o->resvar, r->resvar);
      put(o->nnodes, r->nnodes);
      putarray(o->opcode, r->opcode, r->nnodes);
      putarray(o->data, r->data, r->nnodes);
      putarray(o->parent, r->parent, r->nnodes);
      break;
    case GC_INDICATOR:
      put(o->binvar, r->binvar);
      put(o->binval, r->binval);
      put(o->nvars, r->nvars);
      putarray(o->ind, r->ind, r->nvars);
      putarray(o->val, r->val, r->nvars);
      put(o->sense, r->sense);
      put(o->rhs, r->rhs);
      break;
    case GC_PWL:
      put(o->xvar, r->xvar);
      put(o->yvar, r->yvar);
      put(o->npts, r->npts);
      putarray(o->xpts, r->xpts, r->npts);
      putarray(o->ypts, r->ypts, r->npts);
      break;
    // Every function kind lands here, with or without a parameter or coefficients. Which of these
    // outputs a kind exposes is decided by the public call, which leaves the others null.
    default:
      put(o->xvar, r->xvar);
      put(o->yvar, r->yvar);
      put(o->a, r->a);
      put(o->ncoeffs, r->ncoeffs);
      putarray(o->coeffs, r->coeffs, r->ncoeffs);
      break;
  }
}

// Shared by the local read and the server's reply. The kind is compared before anything is
// written, so a mismatch leaves all outputs untouched. Kinds with the same layout are still kept
// apart: a MAX record read as MIN is refused.
int readrecord(Model *model, const GenConstr *r, int type, const GenConstrOut *out) {
  if (r->type != type) {
    setmodelerror(model, TVK_ERROR_INVALID_ARGUMENT, 0,
                  "General constraint has type %d, but called get method for type %d", r->type, type);
    return TVK_ERROR_INVALID_ARGUMENT;
  }
  writeoutputs(r, out);
  return 0;
}

// Reads the arguments of a serialised record into the constructor's form;
// the options array receives the five function options.
struct ReplyReader {
  const void *const *args;
  // Reading starts at 2 because readgenconstrdata takes the name from args[0] and the type from
  // args[1] itself.
  int k = 2;
  // Each read consumes one element, so the order of the calls is the order of the serialised form.
  // Nothing here checks the element's type or how many elements there are.
  int i() { return *static_cast<const int32_t *>(args[k++]); }
  double d() { return *static_cast<const double *>(args[k++]); }
  // Hands out the address inside the reply without copying, so the reply must stay alive as long
  // as the pointer is used.
  template <class T> const T *p() { return static_cast<const T *>(args[k++]); }
};

// The statements must not be reordered, since each one advances the reader. For MAX, resvar is
// args[2], nvars args[3], vars args[4] and constant args[5]; for NORM args[5] is which, and AND
// and OR end at args[4].
void readreply(int type, ReplyReader &rd, GenConstrArgs *a) {
  switch (type) {
    case GC_MAX:
    case GC_MIN:
    case GC_AND:
    case GC_OR:
    case GC_NORM:
      a->resvar = rd.i();
      a->nvars = rd.i();
      a->vars = rd.p<int>();
      if (type == GC_MAX || type == GC_MIN) a->constant = rd.d();
      if (type == GC_NORM) a->which = rd.d();
      break;
    case GC_ABS:
      a->resvar = rd.i();
      a->argvar = rd.i();
      break;
    case GC_NL:
      a->resvar = rd.i();
      a->nnodes = rd.i();
      a->opcode = rd.p<int>();
      a->data = rd.p<double>();
      a->parent = rd.p<int>();
      break;
    case GC_INDICATOR:
      a->binvar = rd.i();
      a->binval = rd.i();
      a->nvars = rd.i();
      a->ind = rd.p<int>();
      a->val = rd.p<double>();
      // The sense is a single character, so it is read through the pointer form and dereferenced
      // at once.
      a->sense = *rd.p<char>();
      a->rhs = rd.d();
      break;
    case GC_PWL:
      a->xvar = rd.i();
      a->yvar = rd.i();
      a->npts = rd.i();
      a->xpts = rd.p<double>();
      a->ypts = rd.p<double>();
      break;
    default:
      a->xvar = rd.i();
      a->yvar = rd.i();
      a->a = rd.d();
      a->ncoeffs = rd.i();
      a->coeffs = rd.p<double>();
      // The options follow coeffs as args[7] to args[11]. The first and last are 32-bit integers
      // and the three between are doubles; reading one with the other's width would give a wrong
      // value without any error.
      a->options[FO_PIECES] = rd.i();
      a->options[FO_PIECELENGTH] = rd.d();
      a->options[FO_PIECEERROR] = rd.d();
      a->options[FO_PIECERATIO] = rd.d();
      a->options[FO_NONLINEAR] = rd.i();
      break;
  }
}

TVKmodel *handle(Model *model) { return reinterpret_cast<TVKmodel *>(model); }

// Column indices are passed on unchanged, so the receiving model must number its columns as the
// record's model does.
int copyrecord(Model *model, const GenConstr *r) {
  TVKmodel *h = handle(model);
  const char *n = r->name;
  switch (r->type) {
    case GC_MAX:
      return TVKaddgenconstrMax(h, n, r->resvar, r->nvars, r->vars, r->constant);
    case GC_MIN:
      return TVKaddgenconstrMin(h, n, r->resvar, r->nvars, r->vars, r->constant);
    case GC_ABS:
      return TVKaddgenconstrAbs(h, n, r->resvar, r->argvar);
    case GC_AND:
      return TVKaddgenconstrAnd(h, n, r->resvar, r->nvars, r->vars);
    case GC_OR:
      return TVKaddgenconstrOr(h, n, r->resvar, r->nvars, r->vars);
    case GC_NORM:
      return TVKaddgenconstrNorm(h, n, r->resvar, r->nvars, r->vars, r->which);
    case GC_NL:
      return TVKaddgenconstrNL(h, n, r->resvar, r->nnodes, r->opcode, r->data, r->parent);
    case GC_INDICATOR:
      return TVKaddgenconstrIndicator(h, n, r->binvar, r->binval, r->nvars, r->ind, r->val, r->sense, r->rhs);
    case GC_PWL:
      return TVKaddgenconstrPWL(h, n, r->xvar, r->yvar, r->npts, r->xpts, r->ypts);
    default:
      // The default branch also catches codes that are no kind at all, so the code is tested
      // before it is handed on as a function type.
      if (!isgenfunctype(r->type)) return TVK_ERROR_INVALID_ARGUMENT;
      // The argument order differs from the serialised form: ncoeffs, coeffs and FuncPieces come
      // before a here, while a reply gives a before ncoeffs.
      return addgenconstrfunc(model, n, r->xvar, r->yvar, r->type, r->ncoeffs, r->coeffs, r->FuncPieces, r->a,
                              r->FuncPieceLength, r->FuncPieceError, r->FuncPieceRatio, r->FuncNonlinear);
  }
}

}  // namespace

int getgenconstrdata(Model *model, int index, int type, const GenConstrOut *out) {
  const GenConstr *r = recordat(model, index);
  if (!r) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  return readrecord(model, r, type, out);
}

int readgenconstrdata(Model *model, const void *const *args, int type, const GenConstrOut *out) {
  int rtype = *static_cast<const int32_t *>(args[1]);
  // Without this test an unknown code would reach the default branch of readreply, which reads as
  // far as args[11], and the reply may hold fewer elements.
  if (rtype < 0 || rtype >= NUM_GENCONSTR_TYPES) return TVK_ERROR_INVALID_ARGUMENT;
  GenConstrArgs a{};
  ReplyReader rd{args};
  // The arrays in a now point into args; no copy has been made yet when the constructor runs.
  readreply(rtype, rd, &a);
  GenConstr *r = nullptr;
  int rc = newgenconstr(model, &r, static_cast<const char *>(args[0]), rtype, &a);
  if (!rc) rc = readrecord(model, r, type, out);
  // Runs after success and failure alike. The outputs hold copied values and array contents, so
  // nothing the caller received points into the record released here.
  freegenconstr(model->env, &r);
  return rc;
}

int querygenconstr(Model *model, int index, int type, const GenConstrOut *out) {
  int rc = TVKcheckmodel(handle(model));
  if (rc) {
    // Only a model that passed the handle test has an environment for the text.
    if (model && model->tag == MODEL_TAG && model->env && model->env->tag == ENV_TAG)
      setmodelerror(model, rc, 0, "Failed to retrieve general constraint");
    return rc;
  }
  // The index is checked against the local count even for a remote model, so an index outside the
  // list is refused without asking the server.
  const ProblemData *pd = model->pdata;
  if (!pd) {
    rc = TVK_ERROR_INVALID_ARGUMENT;
  } else if (index < 0 || index >= pd->numgenconstrs) {
    rc = TVK_ERROR_INDEX_OUT_OF_RANGE;
    setmodelerror(model, rc, 0, "Invalid index range for general constraint query: %d", index);
  } else if (model->remote > 0) {
    rc = remotegetgenconstr(model, index, type, out);
  } else {
    rc = getgenconstrdata(model, index, type, out);
  }
  // Reached by every failure after the handle test, including those that already recorded a more
  // specific text. It relies on setmodelerror keeping that earlier text; missing problem data, for
  // one, has only this message.
  if (rc) setmodelerror(model, rc, 0, "Failed to retrieve general constraint");
  return rc;
}

// The caller receives the record's own arrays, not copies, so writing through them changes the
// constraint, and they are valid only while the record exists.
int getgenconstrnl(Model *model, int index, int *resvar, int *nnodes, int **opcode, double **data, int **parent) {
  GenConstr *r = recordat(model, index);
  if (!r || r->type != GC_NL) return TVK_ERROR_DATA_NOT_AVAILABLE;
  put(resvar, static_cast<int>(r->resvar));
  put(nnodes, static_cast<int>(r->nnodes));
  put(opcode, r->opcode);
  put(data, r->data);
  put(parent, r->parent);
  return 0;
}

int getgenconstrpwl(Model *model, int index, int *xvar, int *yvar, int *npts, double **x, double **y) {
  GenConstr *r = recordat(model, index);
  if (!r || r->type != GC_PWL) return TVK_ERROR_DATA_NOT_AVAILABLE;
  *xvar = r->xvar;
  *yvar = r->yvar;
  *npts = r->npts;
  *x = r->xpts;
  *y = r->ypts;
  return 0;
}

// The kind is not among the outputs, so a caller must learn it elsewhere, for instance from the
// record given by getgenconstrptr. FuncNonlinear is handed out as stored: a -1 stays -1 and is
// resolved only by isfuncnonlinear.
int getgenconstrfunc(Model *model, int index, int *xvar, int *yvar, double *a, int *ncoef, double **coef,
                     int *funcpieces, double *funcpiecelength, double *funcpieceerror, double *funcpieceratio,
                     int *funcnonlinear) {
  GenConstr *r = recordat(model, index);
  if (!r || !isgenfunctype(r->type)) return TVK_ERROR_DATA_NOT_AVAILABLE;
  put(xvar, static_cast<int>(r->xvar));
  put(yvar, static_cast<int>(r->yvar));
  put(a, r->a);
  put(ncoef, static_cast<int>(r->ncoeffs));
  put(coef, r->coeffs);
  put(funcpieces, static_cast<int>(r->FuncPieces));
  put(funcpiecelength, r->FuncPieceLength);
  put(funcpieceerror, r->FuncPieceError);
  put(funcpieceratio, r->FuncPieceRatio);
  put(funcnonlinear, static_cast<int>(r->FuncNonlinear));
  return 0;
}

// rec itself must not be null, since it is written on both paths.
int getgenconstrptr(Model *model, int index, GenConstr **rec) {
  *rec = recordat(model, index);
  return *rec ? 0 : TVK_ERROR_INDEX_OUT_OF_RANGE;
}

const char *genconstrtypename(int type) {
  return type >= 0 && type < NUM_GENCONSTR_TYPES ? genconsnames[type] : nullptr;
}

int genconstrtypefromname(const char *name) {
  if (!name) return -1;
  for (int t = 0; t < NUM_GENCONSTR_TYPES; t++)
    if (std::strcmp(name, genconsnames[t]) == 0) return t;
  // The extra code 19 lies just past the table, so genconstrtypename(19) gives null, and arrays
  // sized by NUM_GENCONSTR_TYPES must not be indexed with it.
  return genconstrtypecodeext(name);
}

void countgenconstrtypes(Model *model, int *counts, int *nlcounts) {
  for (int t = 0; t < NUM_GENCONSTR_TYPES; t++) {
    counts[t] = 0;
    if (nlcounts) nlcounts[t] = 0;
  }
  const ProblemData *pd = model->pdata;
  // With no problem data the loop does not run and the arrays keep their zeros.
  for (int i = 0; pd && i < pd->numgenconstrs; i++) {
    const GenConstr *r = pd->genconstrs[i];
    // The type is used as an array index below, so a code outside the table is skipped.
    if (r->type < 0 || r->type >= NUM_GENCONSTR_TYPES) continue;
    // A SIN record with FuncNonlinear 1 adds to nlcounts[GC_SIN] and not to counts[GC_SIN], so
    // counts alone may sum to less than the number of records.
    if (!isnonlineargenconstr(model->env, r))
      counts[r->type]++;
    else if (nlcounts)
      nlcounts[r->type]++;
  }
}

int isfuncnonlinear(Env *env, const GenConstr *rec) {
  if (!isgenfunctype(rec->type)) return 0;
  // The record's own setting wins: 1 is nonlinear and 0 is not, whatever the environment says.
  // Only -1 consults the parameter, and with a null env it counts as not nonlinear.
  return rec->FuncNonlinear == 1 || (rec->FuncNonlinear == -1 && env && env->FuncNonlinear != 0);
}

int isnonlineargenconstr(Env *env, const GenConstr *rec) {
  return rec->type == GC_NL ? 1 : isfuncnonlinear(env, rec);
}

int isnorm2genconstr(const GenConstr *rec) { return rec->type == GC_NORM && rec->which == 2.0; }

// Records added before a failure are not removed again here.
int readdgenconstrs(Model *model, int count, GenConstr *const *records) {
  for (int i = 0; i < count; i++) {
    int rc = copyrecord(model, records[i]);
    if (rc) return rc;
  }
  return 0;
}

}  // namespace tvk

using namespace tvk;

namespace {

Model *modelof(TVKmodel *h) { return reinterpret_cast<Model *>(h); }

// The function kinds hand on xvar, yvar, a, ncoeffs and coeffs; each call
// passes null for what its kind does not expose.
int queryfunc(TVKmodel *h, int g, int type, int *xvar, int *yvar, double *a, int *plen, double *p) {
  GenConstrOut o{};
  o.xvar = xvar;
  o.yvar = yvar;
  o.a = a;
  o.ncoeffs = plen;
  o.coeffs = p;
  return querygenconstr(modelof(h), g, type, &o);
}

int queryoperands(TVKmodel *h, int g, int type, int *resvar, int *nvars, int *vars, double *constant,
                  double *which) {
  GenConstrOut o{};
  o.resvar = resvar;
  o.nvars = nvars;
  o.vars = vars;
  o.constant = constant;
  o.which = which;
  return querygenconstr(modelof(h), g, type, &o);
}

}  // namespace

TVK_API int TVKgetgenconstrMax(TVKmodel *h, int g, int *resvarP, int *nvarsP, int *vars, double *constantP) {
  return queryoperands(h, g, GC_MAX, resvarP, nvarsP, vars, constantP, nullptr);
}

TVK_API int TVKgetgenconstrMin(TVKmodel *h, int g, int *resvarP, int *nvarsP, int *vars, double *constantP) {
  return queryoperands(h, g, GC_MIN, resvarP, nvarsP, vars, constantP, nullptr);
}

TVK_API int TVKgetgenconstrAbs(TVKmodel *h, int g, int *resvarP, int *argvarP) {
  GenConstrOut o{};
  o.resvar = resvarP;
  o.argvar = argvarP;
  return querygenconstr(modelof(h), g, GC_ABS, &o);
}

TVK_API int TVKgetgenconstrAnd(TVKmodel *h, int g, int *resvarP, int *nvarsP, int *vars) {
  return queryoperands(h, g, GC_AND, resvarP, nvarsP, vars, nullptr, nullptr);
}

TVK_API int TVKgetgenconstrOr(TVKmodel *h, int g, int *resvarP, int *nvarsP, int *vars) {
  return queryoperands(h, g, GC_OR, resvarP, nvarsP, vars, nullptr, nullptr);
}

TVK_API int TVKgetgenconstrNorm(TVKmodel *h, int g, int *resvarP, int *nvarsP, int *vars, double *whichP) {
  return queryoperands(h, g, GC_NORM, resvarP, nvarsP, vars, nullptr, whichP);
}

TVK_API int TVKgetgenconstrNL(TVKmodel *h, int g, int *resvarP, int *nnodesP, int *opcode, double *data,
                              int *parent) {
  GenConstrOut o{};
  o.resvar = resvarP;
  o.nnodes = nnodesP;
  o.opcode = opcode;
  o.data = data;
  o.parent = parent;
  return querygenconstr(modelof(h), g, GC_NL, &o);
}

// The columns and coefficients go to ind and val. Putting vars into o.vars would leave the
// caller's array unfilled, because the indicator branch of writeoutputs does not look at that
// field.
TVK_API int TVKgetgenconstrIndicator(TVKmodel *h, int g, int *binvarP, int *binvalP, int *nvarsP, int *vars,
                                     double *vals, char *senseP, double *rhsP) {
  GenConstrOut o{};
  o.binvar = binvarP;
  o.binval = binvalP;
  o.nvars = nvarsP;
  o.ind = vars;
  o.val = vals;
  o.sense = senseP;
  o.rhs = rhsP;
  return querygenconstr(modelof(h), g, GC_INDICATOR, &o);
}

TVK_API int TVKgetgenconstrPWL(TVKmodel *h, int g, int *xvarP, int *yvarP, int *nptsP, double *xpts,
                               double *ypts) {
  GenConstrOut o{};
  o.xvar = xvarP;
  o.yvar = yvarP;
  o.npts = nptsP;
  o.xpts = xpts;
  o.ypts = ypts;
  return querygenconstr(modelof(h), g, GC_PWL, &o);
}

// The only function call with coefficient outputs; plenP can be fetched first, with p null, to
// size the array.
TVK_API int TVKgetgenconstrPoly(TVKmodel *h, int g, int *xvarP, int *yvarP, int *plenP, double *p) {
  return queryfunc(h, g, GC_POLY, xvarP, yvarP, nullptr, plenP, p);
}

TVK_API int TVKgetgenconstrExp(TVKmodel *h, int g, int *xvarP, int *yvarP) {
  return queryfunc(h, g, GC_EXP, xvarP, yvarP, nullptr, nullptr, nullptr);
}

TVK_API int TVKgetgenconstrExpA(TVKmodel *h, int g, int *xvarP, int *yvarP, double *aP) {
  return queryfunc(h, g, GC_EXPA, xvarP, yvarP, aP, nullptr, nullptr);
}

TVK_API int TVKgetgenconstrLog(TVKmodel *h, int g, int *xvarP, int *yvarP) {
  return queryfunc(h, g, GC_LOG, xvarP, yvarP, nullptr, nullptr, nullptr);
}

// A LOG record is refused here even though it is stored with the same fields, because the kinds
// must match exactly.
TVK_API int TVKgetgenconstrLogA(TVKmodel *h, int g, int *xvarP, int *yvarP, double *aP) {
  return queryfunc(h, g, GC_LOGA, xvarP, yvarP, aP, nullptr, nullptr);
}

TVK_API int TVKgetgenconstrPow(TVKmodel *h, int g, int *xvarP, int *yvarP, double *aP) {
  return queryfunc(h, g, GC_POW, xvarP, yvarP, aP, nullptr, nullptr);
}

TVK_API int TVKgetgenconstrSin(TVKmodel *h, int g, int *xvarP, int *yvarP) {
  return queryfunc(h, g, GC_SIN, xvarP, yvarP, nullptr, nullptr, nullptr);
}

TVK_API int TVKgetgenconstrCos(TVKmodel *h, int g, int *xvarP, int *yvarP) {
  return queryfunc(h, g, GC_COS, xvarP, yvarP, nullptr, nullptr, nullptr);
}

TVK_API int TVKgetgenconstrTan(TVKmodel *h, int g, int *xvarP, int *yvarP) {
  return queryfunc(h, g, GC_TAN, xvarP, yvarP, nullptr, nullptr, nullptr);
}

// Only the two columns are returned. The five function options have no place in GenConstrOut and
// are read through getgenconstrfunc.
TVK_API int TVKgetgenconstrLogistic(TVKmodel *h, int g, int *xvarP, int *yvarP) {
  return queryfunc(h, g, GC_LOGISTIC, xvarP, yvarP, nullptr, nullptr, nullptr);
}
