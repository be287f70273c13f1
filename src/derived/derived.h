// Model copies and the models derived from a model: relaxed, fixed, dual,
// feasibility, single-scenario, feasibility relaxation, piecewise-linear
// expansion, linearized and result models. Every derived model starts as a
// copy made by copymodelcore (or, for copies side by side, by the loader),
// followed by ordinary model-building calls on it; the source is left as
// it was found on every path.
#pragma once

#include <cstdint>

#include "env/locale.h"

namespace tvk {

struct Env;
struct Model;
struct ProblemData;
struct WorkCounter;

// Derivation codes shared with the remote service and the API recording.
enum DerivationCode : int {
  DERIVED_COPY = 0,
  DERIVED_FIXED = 1,
  DERIVED_RELAXED = 2,
  DERIVED_PRESOLVED = 3,
  DERIVED_FEASIBILITY = 4,
  DERIVED_LINEARIZED = 5,
  DERIVED_IIS = 6,
  DERIVED_SCENARIO = 7,
  DERIVED_DUAL = 8,
};

// ---- The copy (copy.cpp, copyparts.cpp) ---------------------------------

// Builds a new model from src in a private clone of target (src's own
// environment when null). relax: every variable continuous, no SOS, Lazy,
// general, nonlinear constraints, multiple objectives or scenarios;
// dropobjsense nonzero: no objective, that sense; constrform: bilinear
// constraints as quadratic ones and nonlinear records as general
// constraints; extras: the user attribute arrays and MIP starts; names:
// the name "%s_copy" and every element name. On failure *out is null and
// nothing of the copy is left. src reads back exactly as before on every
// path; its error text is set to the result.
int copymodelcore(Model *src, Env *target, Model **out, int relax, int dropobjsense, int constrform, int extras,
                  int names);
// Private working copies for the solvers (no frame, no warnings).
int dupmodel(Model *model, Env *env, Model **out);
int dupmodelnoobj(Model *model, Model **out);
int dupmodelnonames(Model *model, Env *env, Model **out);
int dupmodelextras(Model *model, Model **out);
// which 0: the model; 1: its presolved model; 2: the model the MIP search
// of the presolved model works on (10005 when missing). Other values give
// 0 and no model.
int dupmodelforworker(Model *model, Env *env, Model **out, int which);

// ---- The frame of the public derived-model calls (frame.cpp) ------------

// The "C" numeric locale for one call, switched once per environment: the
// environment's busy flag tells nested calls that it is already done.
class CallLocale {
 public:
  CallLocale() = default;
  CallLocale(const CallLocale &) = delete;
  CallLocale &operator=(const CallLocale &) = delete;
  ~CallLocale() { end(nullptr); }
  int begin(Env *env);
  // Restores the locale and clears the flag, also on the environment of a
  // model made meanwhile (cloned while the flag was set).
  void end(Model *made);

 private:
  Env *env_ = nullptr;
  SavedLocale saved_{};
};

// The local work of one derived-model call.
using DerivedWork = int (*)(Model *src, Env *target, Model **out, void *arg);
struct DerivedCall {
  int code;              // derivation code
  const char *changes;   // the second pending-change warning line
  Env *target;           // environment of the new model; null: the source's
  // Checked before the remote hand-off (may be null); a nonzero result
  // ends the call.
  int (*refuse)(Model *src);
  DerivedWork work;
  void *arg;
};
// Runs call on src around the common frame: out checked and cleared, model
// check, "C" locale, pending-change warnings, remote hand-off, recording,
// locale restored, the new model freed on failure.
int runderived(Model *src, Model **out, const DerivedCall &call);

// ---- Relaxed and fixed models (relaxfix.cpp, fixvars.cpp) ---------------

int relaxmodelinternal(Model *model, Model **out);
// Flags (fix[j] nonzero) the variables that fixing at the solution x
// freezes. select (or null for all) picks the general constraints whose
// variables are flagged. 0 or 10005.
int markfixvars(Env *env, Model *model, const double *x, int allrows, int skipnl, const int32_t *select,
                int32_t *fix);
// Marks on src and fixes the flagged variables of target at x (src and
// target may be the same model), then applies target's changes.
int fixmarkedvars(Env *env, Model *src, Model *target, const double *x, int allrows, int skipnl,
                  const int32_t *select);
// Adds the indicator constraints that x switches on to target as linear
// rows; *select (allocated, one per general constraint) gets 0 for every
// indicator and 1 for the others.
int addactiveindicators(Model *src, const double *x, Model *target, int32_t **select);
int buildfixedmodel(Model *model, const double *x, int allrows, int skipnl, int keepnl, Model **out);

// ---- Dual problems (dualproblem.cpp, dualize.cpp) -----------------------

// The LP dual of pd (stored form) with bounds +-bound for the dual's own
// infinite bounds and threshold as the infinity of pd's bounds; null when
// memory runs out.
ProblemData *builddualproblem(Env *env, const ProblemData *pd, double bound, double threshold);
// The dual of a convex QP, and of a second-order-cone problem; infinity
// is both the bound value and the threshold.
ProblemData *buildqpdual(Env *env, const ProblemData *pd, double infinity);
ProblemData *buildconedual(Env *env, const ProblemData *pd, double infinity);

// 0 keep the primal, 1 dualize, 2 (no presolved dual given) undecided.
int shoulddualize(Env *env, Model *model, const ProblemData *primal, const ProblemData *dual, double *factor);

// ---- Dual, feasibility and single-scenario models (dualmodel.cpp) -------

// The dual model of model without the frame: the refusals for quadratic,
// piecewise-linear and MIP models (10024, no message), then the build.
int builddualmodel(Model *model, Model **out);
int buildscenariocopy(Model *model, Model **out);

// ---- Presolved model (presolved.cpp) ---------------------------------------

// The presolved model of model as a new, ordinary model (the presolve an
// optimisation would run; the model's presolved model when it has one);
// *out is null when presolve proved the model infeasible or unbounded.
// untranslated: use the untranslated copy of a presolved model with
// nonlinear parts when there is one.
int derivepresolvedmodel(Model *model, Model **out, int untranslated);

// ---- Piecewise-linear expansion and linearization -----------------------

int expandpwlobj(Model *model, Model **out);
// mode 1 strong, 2 compact, -1 automatic, -2 automatic after a failed
// convexity adjustment, 0 off. psd and psdcount (may be null) receive the
// convexity test's result when automatic mode ran it (1 convex, 0 not, -1
// not run) and the count it reported. *out is null when nothing is
// linearized.
int linearizeqobj(Model *model, Model **out, int *psd, int *psdcount, int mode, WorkCounter *counter);

// ---- Result models (resultmodel.cpp) -------------------------------------

// Turns the model's objective into the row (objective in minimisation
// form) - t <= -(constant) over a new continuous column t in [-1e30, bound]
// that becomes the whole objective: the model then minimises t over the
// same feasible set, with the former objective at most bound. The changes
// are applied. 10024 for a piecewise-linear or multiple objective.
int objtoconstr(Model *model, double bound);

// ---- Shared pieces (copyutil.cpp) ---------------------------------------

// Keeps zeros positive: stored data never hold -0.
inline void negatestored(double &x) {
  if (x != 0.0) x = -x;
}

}  // namespace tvk
