// The working record of one linearization of a quadratic objective.
// Private to the derived-model folder.
#pragma once

#include <cstdint>

#include "derived/envarray.h"

namespace tvk {

struct Env;
struct Model;
struct WorkCounter;

// Marks per variable.
enum : int32_t { LIN_UNSEEN = 0, LIN_FIXED = -1, LIN_CHOSEN = -2, LIN_KEPT = -3 };

struct Linearize {
  Model *model;
  Env *env;
  int n;
  int nq;                     // quadratic objective terms
  EnvArray<int32_t> mark;     // per variable
  EnvArray<double> coef;      // per term: its coefficient, half the stored value
  // Products to linearize (term indices), sorted by their linearization
  // variable b, and the other factor of each.
  int64_t count = 0;
  EnvArray<int32_t> term, b, x;
  int64_t kept = 0;           // products of two non-binary variables
  EnvArray<int32_t> keep;     // their term indices
  int64_t touched = 0;        // variables met by the classification

  Linearize(Model *m, Env *e)
      : model(m), env(e), n(0), nq(0), mark(e), coef(e), term(e), b(e), x(e), keep(e) {}
};

// Steps of linearizeqobj. Classification: 0 and *stop set when the model
// cannot be linearized in this mode.
int linclassify(Linearize &L, int mode, bool *stop);
// The auxiliary MIP that picks the linearization variables; no solution
// leaves the classification as it is.
int linauxmip(Linearize &L, WorkCounter *counter);
// The products to linearize with their linearization variables, sorted.
int linproducts(Linearize &L);
// The automatic choice between modes 1 and 2; 0 when the routine stops.
int linautomode(Linearize &L, int mode, int *psd, int *psdcount, WorkCounter *counter, int *chosen);
// The copy with its auxiliary variables, rows and corrected objective.
int linbuild(Linearize &L, int mode, Model **out);

}  // namespace tvk
