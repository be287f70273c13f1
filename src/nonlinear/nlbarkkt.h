// The KKT matrix of the nonlinear barrier and its inertia correction.
//
// Every Newton system of the barrier goes through one symmetric indefinite
// matrix of dimension n + m:
//
//   [ H + Sigma + dw I (+ zeta diag(proxweight))   J^T           ]
//   [ J                                            -(Dc + dc I)  ]
//
// H the Hessian of the Lagrangian, J the Jacobian, Sigma the bound terms,
// Dc the row terms, dw and dc the primal and dual regularisations. The
// off-diagonal part is held in both triangles, row by row; the diagonal
// lives in diag only. A factorisation is accepted when it has at least n
// positive pivots and, when singular, only with dc > 0.
#pragma once

#include <cstdint>

#include "nonlinear/nlbarstate.h"
#include "runtime/vtime.h"

namespace tvk {

struct Env;
struct Model;
struct NlpData;
struct BarrierFactor;

// Returned by nlbarkktfactor for a strengthen request while the inertia
// correction is switched off.
constexpr int NLBARKKT_NO_STRENGTHEN = 11000;

struct NlBarKkt {
  int nx;                // n, the x rows
  int nc;                // m, the constraint rows
  int64_t capacity;      // room for off-diagonal entries
  int64_t *begins;       // [nx + nc + 1] start of each row's off-diagonal entries
  int *indices;          // [capacity] column of each off-diagonal entry
  double *values;        // [capacity]
  double *hdiag;         // [nx] Hessian diagonal, proximal weights added
  double *diag;          // [nx + nc] the diagonal handed to the factorisation
  BarrierFactor *factor; // dimension nx + nc
  double dw, dc;         // regularisations contained in diag
  int alwaysdc;          // 1 once dc is applied from the first attempt on
  int nsucc;             // accepted factorisations since the last reset
  int ndc;               // how many of them used dc > 0
  double dwinit;         // first primal regularisation
  double dcbase;         // dc = dcbase * mu^0.25
  double dwmin;          // smallest dw after a decrease
  double dwmax;          // largest dw
  double dwdecrease;     // applied to lastdw for the next first try
  double dwincrease;     // applied to dw after a rejected factorisation
  double lastdw;         // dw of the last accepted factorisation (0: none)
};

// 0, 10001 or the error of newkktfactor; nothing is left allocated on
// failure.
int newnlbarkkt(Model *model, int nx, int nc, int64_t capacity, NlBarKkt **out);
// Frees the arrays, the factor and the record; null is accepted.
void freenlbarkkt(Env *env, NlBarKkt **kkt);
// Clears the regularisation history (alwaysdc, nsucc, ndc, lastdw).
void nlbarkktreset(NlBarKkt *kkt);

// Rebuilds begins, indices, values, hdiag and diag from the Jacobian
// triplets (row i, column j) and the Hessian triplets of one triangle.
// Diagonal Hessian triplets on the same position add. zeta != 0 adds
// zeta * proxweight[j] to hdiag[j].
void nlbarkktassemble(NlBarKkt *kkt, int64_t jaccount, const int32_t *jacrows, const int32_t *jaccols,
                      const double *jacvals, int64_t hesscount, const int32_t *hessrows, const int32_t *hesscols,
                      double zeta, const double *hessvals, const double *proxweight, WorkCounter *work);

// Solves with the current factor; 0 or the error of the solve (10001).
int nlbarkktsolve(Model *model, NlBarKkt *kkt, const double *rhs, double *sol, WorkCounter *work);

// Builds the diagonal from the iterate and factorises with inertia
// correction (mode 0 normal, 1 restoration); with strengthen set, raises
// the regularisation already in the diagonal instead. *gaveup is set when
// the correction finds no acceptable factor. 0, the error of the
// factorisation, or NLBARKKT_NO_STRENGTHEN when the correction is off; 0
// also when the model's status stops being 1 during a factorisation.
int nlbarkktfactor(Model *model, const NlpData *data, NlBarKkt *kkt, const NlBarLayout *layout, int mode,
                   int strengthen, const double *primal, const double *dual, double mu, double rho, int *gaveup,
                   WorkCounter *work);

}  // namespace tvk
