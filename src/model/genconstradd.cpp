// The general-constraint add calls: one exported call per kind, the common
// add routine behind them and the reader of function-constraint option
// text.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/locale.h"
#include "model/genconstr.h"
#include "model/lpchg.h"
#include "model/model.h"
#include "model/pending.h"
#include "runtime/export.h"
#include "runtime/misc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// Option keys in the order of an option array and of their matching.
const char *const optionkeys[NUM_FUNC_OPTIONS] = {"FUNCPIECES", "FUNCPIECELENGTH", "FUNCPIECEERROR", "FUNCPIECERATIO",
                                                  "FUNCNONLINEAR"};
// Indexed by the FO_ constants, so the order has to match optionkeys. The -1 for FUNCNONLINEAR
// leaves the choice to the parameter.
const double optiondefaults[NUM_FUNC_OPTIONS] = {0, 0.01, 0.001, -1, -1};
// parsefuncoptions stops after this many items and does not look at text behind them.
constexpr int MAX_ITEMS = 5;
// Longest run of non-blank characters taken as one item; what follows in a longer run is read as
// the next item.
constexpr int MAX_ITEM_LEN = 50;

// The cast matters because isspace is undefined for a negative char, which a byte above 127 is
// where char is signed.
bool blankchar(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The first option whose key begins with the given text; -1 for none.
int matchkey(const char *key) {
  // Only the length of the given key is compared, so a shortened key works and the table order
  // settles ties: FUNCPIECE fits four names and gives FUNCPIECES, while FUNCPIECEL gives
  // FUNCPIECELENGTH. A key longer than the name fails at the name's terminator.
  size_t len = std::strlen(key);
  for (int i = 0; i < NUM_FUNC_OPTIONS; i++)
    if (std::strncmp(optionkeys[i], key, len) == 0) return i;
  return -1;
}

// Reads one KEY=VALUE item into its slot of options. The item is cut and upper-cased in place, so
// it must be a writable copy and not the caller's text. A false return leaves options untouched.
bool readitem(char *item, double *options) {
  char *eq = std::strchr(item, '=');
  if (!eq) return false;
  *eq = '\0';
  // Only a to z are changed, by arithmetic, so matching ignores case without depending on the
  // locale.
  for (char *c = item; *c; c++)
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  int opt = matchkey(item);
  if (opt < 0) return false;
  char *end = nullptr;
  double v = std::strtod(eq + 1, &end);
  // strtod leaves end at its start when it converts nothing, which refuses an item such as
  // FUNCPIECES= with no number.
  if (end == eq + 1) return false;
  if (opt == FO_PIECES || opt == FO_NONLINEAR) {
    // These two options end up in int32 fields, so the value must be whole up to 1e-10:
    // 3.00000000001 becomes 3 and 2.5 is refused. The negated test also refuses infinity and NaN,
    // because their difference from t is NaN and compares false.
    double t = std::trunc(v);
    if (!(std::fabs(v - t) <= 1e-10)) return false;
    v = t;
  }
  // A key given twice keeps its last value.
  options[opt] = v;
  return true;
}

// The public handle and the internal Model are the same pointer under two types; nothing is
// converted or checked here.
TVKmodel *handle(Model *model) { return reinterpret_cast<TVKmodel *>(model); }

Model *modelof(TVKmodel *h) { return reinterpret_cast<Model *>(h); }

// Shared by the function kinds without a coefficient list. Kinds that have no parameter pass 0 for
// a.
int addfunction(TVKmodel *h, const char *name, int xvar, int yvar, int type, double a, const char *options) {
  return addgenconstropts(modelof(h), name, xvar, yvar, type, 0, nullptr, options, a);
}

}  // namespace

// Works on blank-separated items. For example, "FuncPieces=-2 FuncPieceError=0.005" gives {-2,
// 0.01, 0.005, -1, -1} in FO_ order. When an item is refused, the values of the items before it
// are already in options, so the caller has to discard the array.
int parsefuncoptions(const char *text, double *options) {
  for (int i = 0; i < NUM_FUNC_OPTIONS; i++) options[i] = optiondefaults[i];
  if (!text) return 0;
  const char *p = text;
  for (int items = 0; items < MAX_ITEMS; items++) {
    while (*p && blankchar(*p)) p++;
    // Reached after skipping blanks, so empty text and trailing blanks end the loop without an
    // error.
    if (!*p) break;
    char item[MAX_ITEM_LEN + 1];
    int len = 0;
    while (*p && !blankchar(*p) && len < MAX_ITEM_LEN) item[len++] = *p++;
    item[len] = '\0';
    if (!readitem(item, options)) return TVK_ERROR_INVALID_ARGUMENT;
  }
  return 0;
}

// The common end of the add calls. A handle that fails the first check returns at once, since the
// failure path below needs model->env and model->pending.
int addgenconstrcommon(Model *model, const char *name, int type, const GenConstrArgs *args) {
  int rc = TVKcheckmodel(handle(model));
  if (rc) return rc;
  rc = checkmodelbusy(model);
  if (!rc) rc = addgenconstr(model, name, type, args);
  if (rc) {
    setmodelerror(model, rc, 0, "Problem adding general constraint");
    clearpendingchanges(model->env, model->pending);
  }
  // Also runs after a successful add, with code 0.
  setmodelerrortext(model, rc);
  return rc;
}

// Repeats the checks of addgenconstrcommon because it uses model->env before getting there. Its
// own early returns leave the changes queued so far in place, unlike a failure inside
// addgenconstrcommon.
int addgenconstropts(Model *model, const char *name, int xvar, int yvar, int type, int ncoeffs, const double *coeffs,
                     const char *options, double a) {
  int rc = TVKcheckmodel(handle(model));
  if (rc) return rc;
  if ((rc = checkmodelbusy(model))) return rc;
  GenConstrArgs args{};
  SavedLocale saved{};
  // strtod follows the locale's decimal point, so under a locale with a decimal comma 0.01 would
  // be read as 0. The C locale makes the option text mean the same everywhere.
  if ((rc = setclocale(model->env, &saved))) return rc;
  rc = parsefuncoptions(options, args.options);
  // Restored before rc is tested, so that a refused text does not leave the caller in the C
  // locale.
  restorelocale(&saved);
  if (rc) {
    seterror(model->env, rc, 1, "invalid options '%s' for function constraint", options);
    return rc;
  }
  args.xvar = xvar;
  args.yvar = yvar;
  args.ncoeffs = ncoeffs;
  args.coeffs = coeffs;
  args.a = a;
  return addgenconstrcommon(model, name, type, &args);
}

// The parameters are not in option-array order: a stands between funcpieces and the piece length.
// The assignments below go by FO_ index for that reason.
int addgenconstrfunc(Model *model, const char *name, int xvar, int yvar, int type, int ncoeffs, const double *coeffs,
                     int funcpieces, double a, double funcpiecelength, double funcpieceerror, double funcpieceratio,
                     int funcnonlinear) {
  GenConstrArgs args{};
  args.xvar = xvar;
  args.yvar = yvar;
  args.ncoeffs = ncoeffs;
  args.coeffs = coeffs;
  args.a = a;
  // The option array holds doubles only; an int fits in one exactly.
  args.options[FO_PIECES] = funcpieces;
  args.options[FO_PIECELENGTH] = funcpiecelength;
  args.options[FO_PIECEERROR] = funcpieceerror;
  args.options[FO_PIECERATIO] = funcpieceratio;
  args.options[FO_NONLINEAR] = funcnonlinear;
  // Only the function kinds take options; anything else is no function.
  if (!isgenfunctype(type)) type = -1;
  return addgenconstrcommon(model, name, type, &args);
}

}  // namespace tvk

using namespace tvk;

// Value initialisation leaves the fields this kind does not use at zero or null; the other add
// calls build their arguments the same way.
TVK_API int TVKaddgenconstrMax(TVKmodel *model, const char *name, int resvar, int nvars, const int *vars,
                               double constant) {
  GenConstrArgs a{};
  a.resvar = resvar;
  a.nvars = nvars;
  a.vars = vars;
  a.constant = constant;
  return addgenconstrcommon(modelof(model), name, GC_MAX, &a);
}

TVK_API int TVKaddgenconstrMin(TVKmodel *model, const char *name, int resvar, int nvars, const int *vars,
                               double constant) {
  GenConstrArgs a{};
  a.resvar = resvar;
  a.nvars = nvars;
  a.vars = vars;
  a.constant = constant;
  return addgenconstrcommon(modelof(model), name, GC_MIN, &a);
}

// ABS has a single operand, passed in argvar, so nvars and vars stay empty.
TVK_API int TVKaddgenconstrAbs(TVKmodel *model, const char *name, int resvar, int argvar) {
  GenConstrArgs a{};
  a.resvar = resvar;
  a.argvar = argvar;
  return addgenconstrcommon(modelof(model), name, GC_ABS, &a);
}

TVK_API int TVKaddgenconstrAnd(TVKmodel *model, const char *name, int resvar, int nvars, const int *vars) {
  GenConstrArgs a{};
  a.resvar = resvar;
  a.nvars = nvars;
  a.vars = vars;
  return addgenconstrcommon(modelof(model), name, GC_AND, &a);
}

TVK_API int TVKaddgenconstrOr(TVKmodel *model, const char *name, int resvar, int nvars, const int *vars) {
  GenConstrArgs a{};
  a.resvar = resvar;
  a.nvars = nvars;
  a.vars = vars;
  return addgenconstrcommon(modelof(model), name, GC_OR, &a);
}

// The norm is checked before the model, so a bad value is reported without dropping queued
// changes.
TVK_API int TVKaddgenconstrNorm(TVKmodel *model, const char *name, int resvar, int nvars, const int *vars,
                                double which) {
  // Everything from 1e100 up, infinity included, becomes exactly 1e100, the one value the record
  // uses for the infinity norm. NaN fails this test and the equality tests below, so it is
  // refused.
  if (which >= 1e100) {
    which = 1e100;
  } else if (!(which == 0 || which == 1 || which == 2)) {
    // A handle that fails even the lenient check gets its own code: there
    // is no environment to carry the message.
    Model *m = modelof(model);
    int rc = validatemodel(m, 0);
    if (rc) return rc;
    seterror(m->env, TVK_ERROR_VALUE_OUT_OF_RANGE, 1, "Only 0, 1, 2, and INF norms supported");
    return TVK_ERROR_VALUE_OUT_OF_RANGE;
  }
  GenConstrArgs a{};
  a.resvar = resvar;
  a.nvars = nvars;
  a.vars = vars;
  a.which = which;
  return addgenconstrcommon(modelof(model), name, GC_NORM, &a);
}

// The three arrays run in parallel over nnodes nodes. For a variable node, data holds the column
// index as a double, which renumbering later rewrites.
TVK_API int TVKaddgenconstrNL(TVKmodel *model, const char *name, int resvar, int nnodes, const int *opcode,
                              const double *data, const int *parent) {
  GenConstrArgs a{};
  a.resvar = resvar;
  a.nnodes = nnodes;
  a.opcode = opcode;
  a.data = data;
  a.parent = parent;
  return addgenconstrcommon(modelof(model), name, GC_NL, &a);
}

// nvars counts the linear terms in ind and val; binvar is not among them.
TVK_API int TVKaddgenconstrIndicator(TVKmodel *model, const char *name, int binvar, int binval, int nvars,
                                     const int *ind, const double *val, char sense, double rhs) {
  GenConstrArgs a{};
  a.binvar = binvar;
  a.binval = binval;
  a.nvars = nvars;
  a.ind = ind;
  a.val = val;
  a.sense = sense;
  a.rhs = rhs;
  return addgenconstrcommon(modelof(model), name, GC_INDICATOR, &a);
}

// The points are checked against the bounds of xvar once more at the update, so an add that
// succeeded can still be refused there if those bounds change.
TVK_API int TVKaddgenconstrPWL(TVKmodel *model, const char *name, int xvar, int yvar, int npts, const double *xpts,
                               const double *ypts) {
  GenConstrArgs a{};
  a.xvar = xvar;
  a.yvar = yvar;
  a.npts = npts;
  a.xpts = xpts;
  a.ypts = ypts;
  return addgenconstrcommon(modelof(model), name, GC_PWL, &a);
}

// plen is the number of coefficients, one more than the degree: plen 3 with p = {2, 0, 1} is 2x^2
// + 1.
TVK_API int TVKaddgenconstrPoly(TVKmodel *model, const char *name, int xvar, int yvar, int plen, const double *p,
                                const char *options) {
  return addgenconstropts(modelof(model), name, xvar, yvar, GC_POLY, plen, p, options, 0.0);
}

TVK_API int TVKaddgenconstrExp(TVKmodel *model, const char *name, int xvar, int yvar, const char *options) {
  return addfunction(model, name, xvar, yvar, GC_EXP, 0.0, options);
}

// Here a is the base, with xvar in the exponent; TVKaddgenconstrPow passes its exponent through
// the same field.
TVK_API int TVKaddgenconstrExpA(TVKmodel *model, const char *name, int xvar, int yvar, double a,
                                const char *options) {
  return addfunction(model, name, xvar, yvar, GC_EXPA, a, options);
}

TVK_API int TVKaddgenconstrLog(TVKmodel *model, const char *name, int xvar, int yvar, const char *options) {
  return addfunction(model, name, xvar, yvar, GC_LOG, 0.0, options);
}

TVK_API int TVKaddgenconstrLogA(TVKmodel *model, const char *name, int xvar, int yvar, double a,
                                const char *options) {
  return addfunction(model, name, xvar, yvar, GC_LOGA, a, options);
}

TVK_API int TVKaddgenconstrPow(TVKmodel *model, const char *name, int xvar, int yvar, double a,
                               const char *options) {
  return addfunction(model, name, xvar, yvar, GC_POW, a, options);
}

TVK_API int TVKaddgenconstrSin(TVKmodel *model, const char *name, int xvar, int yvar, const char *options) {
  return addfunction(model, name, xvar, yvar, GC_SIN, 0.0, options);
}

TVK_API int TVKaddgenconstrCos(TVKmodel *model, const char *name, int xvar, int yvar, const char *options) {
  return addfunction(model, name, xvar, yvar, GC_COS, 0.0, options);
}

TVK_API int TVKaddgenconstrTan(TVKmodel *model, const char *name, int xvar, int yvar, const char *options) {
  return addfunction(model, name, xvar, yvar, GC_TAN, 0.0, options);
}

TVK_API int TVKaddgenconstrLogistic(TVKmodel *model, const char *name, int xvar, int yvar, const char *options) {
  return addfunction(model, name, xvar, yvar, GC_LOGISTIC, 0.0, options);
}
