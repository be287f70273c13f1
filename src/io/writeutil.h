// What the model file writers share: the names detached for one call and
// put back at its end, the output handle, the operands of general
// constraints and the changes of a scenario.
#pragma once

#include <cstddef>
#include <cstdint>

#include "env/locale.h"

namespace tvk {

struct Env;
struct GFile;
struct Model;
struct ProblemData;
struct ArraySet;

// Name arrays of the problem data as a call found them, and whether the
// general- and nonlinear-constraint names are hidden (or may have been by
// a name check).
struct WriterNames {
  char **vars;
  char **constrs;
  char **qconstrs;
  char **bilin;
  bool hidgeneral;
  bool hidnl;
};

// The arrays as they are now; nothing hidden.
WriterNames keepwriternames(const ProblemData *pd);
// Every name detached or hidden: the file gets default names throughout.
int dropwriternames(Model *model, WriterNames *names);
// The arrays put back and hidden names shown again.
void restorewriternames(Model *model, const WriterNames &names);

// The variable names checked for a write (a kind with missing, blank,
// colon or repeated names set aside); the warning "default variable names
// used to write <what> file" when names existed and were set aside. 0 or
// the check's error.
int checkvarnames(Model *model, WriterNames *names, const char *what);
// The body of a file of variable lines on the open output f: the names
// checked, the body run, the names put back and f closed. The body's
// result, or 10013 when only the close failed.
int closewriteroutput(Model *model, GFile *f, int rc);
template <class Body> int writevarfile(Model *model, GFile *f, const char *what, Body body) {
  WriterNames names;
  int rc = checkvarnames(model, &names, what);
  if (!rc) rc = body();
  restorewriternames(model, names);
  return closewriteroutput(model, f, rc);
}

// The length of the longest of the n names (null entries count 0).
size_t longestname(char *const *names, int n);
// A buffer for output names of the model: every variable name (cut as
// getvarname cuts it), every stored constraint and quadratic-constraint
// name whole, and every default name. Free with envfree; null when memory
// runs out.
char *allocnamebuffer(Env *env, const ProblemData *pd);

// Whether the path, less a compression suffix, ends in the text (both
// compared without letter case): the file types of default names.
bool pathends(const char *path, const char *text);

// The writer's output; on failure null, with "Unable to write to file
// '%s'" recorded on the model and logged. *opened becomes 1 once it is
// open.
GFile *openwriteroutput(Model *model, const char *path, int *opened);

// The result of a writer whose gfileopen failed: the lack of memory as
// such, else code with the message "<fmt with path>" (replacing the
// opener's message only with overwrite).
int openfailure(Model *model, int code, int overwrite, const char *fmt, const char *path);

// Resultant, operands (a new array; free with envfree) and constant or
// norm type of a MAX, MIN, ABS, AND, OR or NORM constraint.
int fetchoperands(Model *model, int g, int type, int *res, int *n, int **vars, double *con);

// The changes of scenario s in one of the scenario sets (none without the
// set); entries equal to def change nothing.
struct ScenChanges {
  int count = 0;
  int *ind = nullptr;
  double *val = nullptr;
  double def = 0.0;
};
int scenchanges(Env *env, ArraySet *set, int s, ScenChanges *c);

// The entries scenario s changes in one set, in the set's order:
// visit(first, index, value), first true for the first one. 0, the error
// of the set, or the first nonzero return of visit.
template <class Visit> int scenvaluechanges(Env *env, ArraySet *set, int s, Visit visit) {
  ScenChanges c;
  int rc = scenchanges(env, set, s, &c);
  bool first = true;
  for (int k = 0; !rc && k < c.count; k++) {
    if (c.val[k] == c.def) continue;
    rc = visit(first, c.ind[k], c.val[k]);
    first = false;
  }
  return rc;
}

// The columns whose bounds scenario s changes, in increasing order:
// visit(j, hasl, l, hasu, u), a bound not changed being its set's default.
// 0 or the error of the sets.
template <class Visit> int scenboundchanges(Env *env, ArraySet *lbset, ArraySet *ubset, int s, Visit visit) {
  ScenChanges lo, up;
  int rc = scenchanges(env, lbset, s, &lo);
  if (!rc) rc = scenchanges(env, ubset, s, &up);
  int a = 0, b = 0;
  while (!rc && (a < lo.count || b < up.count)) {
    int ja = a < lo.count ? lo.ind[a] : INT32_MAX, jb = b < up.count ? up.ind[b] : INT32_MAX;
    int j = ja < jb ? ja : jb;
    double l = ja == j ? lo.val[a++] : lo.def;
    double u = jb == j ? up.val[b++] : up.def;
    bool hasl = ja == j && l != lo.def, hasu = jb == j && u != up.def;
    if (hasl || hasu) rc = visit(j, hasl, l, hasu, u);
  }
  return rc;
}

// The write under the "C" numeric locale, so that numbers go out with '.'
// whatever the host's locale: the body's result, or the locale's error.
template <class Body> int inclocale(Env *env, Body body) {
  SavedLocale locale{};
  int rc = setclocale(env, &locale);
  if (rc) return rc;
  rc = body();
  restorelocale(&locale);
  return rc;
}

}  // namespace tvk
