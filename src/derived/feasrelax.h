// The working record of one feasibility relaxation and its steps. Private
// to the derived-model folder.
#pragma once

#include <cstdint>

#include "derived/envarray.h"

namespace tvk {

struct Env;
struct Model;

// Penalties at or above this make an item not relaxable.
constexpr double FEAS_NOT_RELAXABLE = 1e15;
constexpr double FEAS_NONE = 1e30;

// The four kinds of artificial, in their order per variable and per row.
enum ArtKind : int { ART_LB = 0, ART_UB = 1, ART_UP = 2, ART_DOWN = 3 };

struct FeasRelax {
  Model *model;
  Env *env;
  int type;      // 0 magnitude, 1 squares, 2 count
  int minrelax;
  int n, m;      // the model's variables and constraints before
  // The model as read before the relaxation, in the user's terms.
  EnvArray<double> obj, lb, ub, rhs;
  EnvArray<char> sense;
  // Normalised penalties, FEAS_NONE where nothing is relaxed: lower and
  // upper bounds per variable, upward and downward per row.
  EnvArray<double> wl, wu, wp, wn;
  // The artificials in order: kind, the variable or row, the weight.
  int64_t count = 0;
  EnvArray<int32_t> kind, index;
  EnvArray<double> weight;
  // What phase II puts back.
  int savedsense = 1;
  double savedcon = 0.0;
  int numq = 0;
  EnvArray<int32_t> qrow, qcol;
  EnvArray<double> qval;
  EnvArray<int32_t> pwlbeg, pwlcnt;  // per variable into the points
  EnvArray<double> pwlx, pwly;

  FeasRelax(Model *mo, Env *e)
      : model(mo), env(e), obj(e), lb(e), ub(e), rhs(e), sense(e), wl(e), wu(e), wp(e), wn(e), kind(e), index(e),
        weight(e), qrow(e), qcol(e), qval(e), pwlbeg(e), pwlcnt(e), pwlx(e), pwly(e) {}
  // Columns the relaxation adds: the artificials and, for type 2, as many
  // binaries.
  int64_t added() const { return type == 2 ? 2 * count : count; }
};

// Reads the model and normalises the penalties; the refusals of semi
// variables. Nothing of the model changes. 0 or an error code.
int feasrelaxprepare(FeasRelax &r, const double *lbpen, const double *ubpen, const double *rhspen);
// Saves the objective phase II restores.
int feasrelaxsave(FeasRelax &r);
// The penalty model: objective, bounds, artificials, binaries, rows and
// coefficients.
int feasrelaxbuild(FeasRelax &r);
// Phase II: the model's own objective back and the "feasobj" row holding
// the penalty at value; x (or null) the phase-I solution of a MIP.
int feasrelaxrestore(FeasRelax &r, double value, const double *x);

}  // namespace tvk
