/*
 * Logs a model's size as text lines, reading the counts from its problem data and changing nothing
 * in the model. printmodelstats goes through objective, quadratic, SOS and piecewise-linear
 * counts, and hands over to genconstrlines when general constraints exist. That helper has them
 * tallied by type code into two arrays, approximated and nonlinear, then reports ranges of codes
 * as a total followed by a breakdown. printvartypes is independent of it and also copes with a
 * model that has no problem data.
 */
#include "env/modelstats.h"

#include <cmath>
#include <cstring>

#include "env/log.h"
#include "env/modelattrs.h"
#include "model/gcget.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/misc.h"

namespace tvk {

int isgennltype(int type) { return type == GC_NL ? 1 : 0; }

// An ordinary type name such as "MAX" also gives -1, as does null, so -1 means only "not SIGNPOW",
// not "unknown type".
int genconstrtypecodeext(const char *name) {
  return name && std::strcmp(name, "SIGNPOW") == 0 ? GENCONSTR_SIGNPOW : -1;
}

const char *genconstrtypenameext(int type) {
  if (type == GENCONSTR_SIGNPOW) return "SIGNPOW";
  return genconstrtypename(type);
}

namespace {

// "Model has 1 <one>" or "Model has %d <many>", nothing for a zero count.
void countline(Env *env, int64_t n, const char *one, const char *many) {
  if (n == 1)
    logprintf(env, "Model has 1 %s\n", one);
  else if (n > 1)
    logprintf(env, "Model has %lld %s\n", static_cast<long long>(n), many);
}

// The nonzero counts of codes first..last, at most five to a line.
void typelist(Env *env, const int *counts, int first, int last) {
  // Entries on the current line. With seven nonzero types, the sixth finds 5 here, ends the line
  // with a comma and starts the next with the two-space indent. The closing newline is logged even
  // when nothing was listed, so callers first check that their sum is positive.
  int online = 0;
  for (int t = first; t <= last; t++) {
    if (counts[t] == 0) continue;
    if (online == 5) {
      logprintf(env, ",\n");
      online = 0;
    }
    logprintf(env, "%s%d %s", online == 0 ? "  " : ", ", counts[t], genconstrtypename(t));
    online++;
  }
  logprintf(env, "\n");
}

// The general nonlinear code is left out because genconstrlines reports it on a line of its own,
// with the term count.
int sumcounts(const int *counts, int first, int last) {
  int s = 0;
  for (int t = first; t <= last; t++)
    if (t != GC_NL) s += counts[t];
  return s;
}

void genconstrlines(Model *model) {
  Env *env = model->env;
  int approx[NUM_GENCONSTR_TYPES], nonlin[NUM_GENCONSTR_TYPES];
  // Both arrays start uninitialised; the sums below rely on this call to fill them.
  countgenconstrtypes(model, approx, nonlin);
  int simple = sumcounts(approx, GC_MAX, GC_PWL);
  if (simple > 0) {
    countline(env, simple, "simple general constraint", "simple general constraints");
    typelist(env, approx, GC_MAX, GC_PWL);
  }
  int pieced = sumcounts(approx, GC_POLY, GC_LOGISTIC);
  if (pieced > 0) {
    countline(env, pieced, "function constraint approximated by PWL", "function constraints approximated by PWL");
    typelist(env, approx, GC_POLY, GC_LOGISTIC);
  }
  int func = sumcounts(nonlin, GC_POLY, GC_LOGISTIC);
  if (func > 0) {
    countline(env, func, "function constraint treated as nonlinear", "function constraints treated as nonlinear");
    typelist(env, nonlin, GC_POLY, GC_LOGISTIC);
  }
  // Dereferences the problem data unchecked: printmodelstats has already returned if it is null.
  long long terms = static_cast<long long>(model->pdata->numnlgenterms);
  int general = nonlin[GC_NL];
  if (general == 1)
    logprintf(env, "Model has 1 general nonlinear constraint (%lld nonlinear terms)\n", terms);
  else if (general > 1)
    logprintf(env, "Model has %d general nonlinear constraints (%lld nonlinear terms)\n", general, terms);
}

}  // namespace

int printmodelstats(Model *model) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  if (!pd) return 0;
  int k = 0;
  // An absent objective array counts as no coefficients. Magnitudes up to 1e-13 are treated as
  // zero, so 1e-14 is skipped while -2 counts.
  for (int j = 0; pd->obj && j < pd->numvars; j++)
    if (std::fabs(pd->obj[j]) > 1e-13) k++;
  double objcon = 0.0;
  getobjconattr(model, 0, 0, -1, nullptr, &objcon);
  if (std::fabs(objcon) > 1e-13) {
    char text[32];
    dbltostr(text, objcon);
    logprintf(env, "Model has %d linear objective coefficients and an objective constant of %s\n", k, text);
  } else {
    logprintf(env, "Model has %d linear objective coefficients\n", k);
  }
  if (pd->numqnz == 1)
    logprintf(env, "Model has 1 quadratic objective term\n");
  else if (pd->numqnz > 1 && pd->scaleword != PDKIND_QCPDUAL)
    logprintf(env, "Model has %d quadratic objective terms\n", pd->numqnz);
  countline(env, pd->numqconstrs, "quadratic constraint", "quadratic constraints");
  countline(env, pd->numbilinear, "bilinear constraint", "bilinear constraints");
  countline(env, pd->numsos, "SOS constraint", "SOS constraints");
  countline(env, pd->numpwl, "piecewise-linear objective term", "piecewise-linear objective terms");
  if (pd->numgenconstrs > 0) genconstrlines(model);
  return 0;
}

void printvartypes(Model *model) {
  Env *env = model->env;
  const ProblemData *pd = model->pdata;
  int n = pd ? pd->numvars : 0;
  // Without type codes each variable is reported as continuous.
  if (!pd || !pd->vtype || n <= 0) {
    logprintf(env, "Variable types: %d continuous, %d integer (%d binary)\n", n > 0 ? n : 0, 0, 0);
    return;
  }
  int cont = 0, bin = 0, integer = 0, semicont = 0, semiint = 0;
  for (int j = 0; j < n; j++) {
    switch (pd->vtype[j]) {
      case 'C': cont++; break;
      case 'B': bin++; break;
      case 'I': integer++; break;
      case 'S': semicont++; break;
      default: semiint++; break;
    }
  }
  // Binaries are part of the integer figure: three 'I' and two 'B' print as "5 integer (2
  // binary)".
  logprintf(env, "Variable types: %d continuous, %d integer (%d binary)\n", cont, integer + bin, bin);
  if (semicont + semiint > 0) logprintf(env, "Semi-Variable types: %d continuous, %d integer\n", semicont, semiint);
}

}  // namespace tvk
