// Outer approximation of quadratic rows: tangent cuts of a row at a point,
// cuts of the row forms that the quadratic-row classification recognises,
// the root linearisation on the rows' boundaries, and tangents of the
// convex square terms of bilinear rows. Every cut has cut type 17 and
// sense '<'.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct NodeHandle;
struct WorkCounter;

// One quadratic row read as linear part + quadratic part <= b: term t is
// qv[t] x_qi[t] x_qj[t] (a square when qi[t] == qj[t]).
struct QRowView {
  int nlin;
  const int32_t *lind;
  const double *lval;
  int nq;
  const int32_t *qi, *qj;
  const double *qv;
  double b;
};

// The mark of an empty entry of the dense accumulator.
constexpr double QC_EMPTY = 1e-200;

// The row's left-hand side at x.
double qrowvalue(const QRowView &row, const double *x);
// Adds the gradient at x of the linear entries and the quadratic terms
// into acc (n entries, QC_EMPTY where empty); a position touched first is
// appended to touched, *ntouched its length.
void qrowgradient(int nlin, const int32_t *lind, const double *lval, int nq, const int32_t *qi, const int32_t *qj,
                  const double *qv, const double *x, double *acc, int32_t *touched, int *ntouched);

// A cut a x <= rhs; its arrays have room for two entries per column (the
// tangent keeps a trial cut in the second half).
struct QcCut {
  int cnt;
  int32_t *ind;
  double *val;
  double rhs;
  double relviol;  // (a x - rhs) / max(1e-10, max |a|) at the point
};

// The tangent cut of a row violated at xbar by at least tau, refined by
// at most five steps onto the row's boundary: 1 when a cut was made. wpt
// and acc are scratch of n entries (acc QC_EMPTY everywhere, left so),
// touched n ints.
int qctangentcut(Env *env, const double *lb, const double *ub, const QRowView &row, double tau, const double *xbar,
                 double *wpt, double *acc, int32_t *touched, QcCut *cut);

// Row forms of the classification (code): 1, 2 the saturation
// y <= h w / (1 + h w) (2 with the column z linked to y); 4 the hyperbola
// x y >= r with an integer column; 5, 6 the parabola m x^2 - y <= 0 (6
// with the column linked to x); 8 -x y + u z^2 <= 0 with z binary. 1 when
// a cut of two or three entries was made.
int qcspecialcut(const double *lb, const char *types, const int32_t *linked, const QRowView &row, const double *x,
                 int code, int root, QcCut *cut);

// Separates the quadratic rows of the record at x: mode 2 the tangents of
// the rows violated by tau, kept when their relative violation reaches rho
// and cnt * nu; mode 3 the linearisation of every row at a point moved
// onto its boundary. Cuts go to the node's queue (node null: straight to
// the cut pool, *ncuts then growing by what the pool took when flag is
// set). 0, 10001 or the error of the hand-over.
int sepqcouter(NodeHandle *node, MipWork *mip, const double *x, int mode, int flag, int *ncuts, double *work,
               double tau, double rho, double nu, WorkCounter *counter);

// The tangent at x of the bilinear square row c x_k^2 + linear part
// (sense) r on its convex side, when x violates the row by more than 0.1
// and the cut's coefficients span at most five orders: 1 when made.
int squarebilincut(double c, char sense, int nlin, const int32_t *lind, const double *lval, int xk, double r,
                   const double *x, double *work, QcCut *cut);

// Tangents at x of the convex square terms c x_k^2 of bilinear rows
// violated by more than 0.1. 0 or the error of addsepcut.
int sepsquarebilincuts(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, double *work,
                       WorkCounter *counter);

}  // namespace tvk
