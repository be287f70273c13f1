// Bound tightening of big-M rows. A switching row sum a_j x_j + K b <= w
// with one binary b is only as strong as K: with b held at the value that
// relaxes the row, an LP over the bound-tightening copy of the root
// relaxation maximises the row's continuous part, and when its proven
// maximum N lies well below what the bounds allow, the row is rewritten so
// that it reads sum a_j x_j <= N in the relaxed case and keeps its meaning
// in the other. When holding b makes the LP provably infeasible, b is fixed
// at the other value.
#pragma once

#include <cstdint>

namespace tvk {

struct AdaptCons;
struct MipRelax;
struct MipWork;
struct Model;
struct WorkCounter;
struct NodeHandle;
struct WorkTimer;

// What the big-M phase reads and keeps of one bound-tightening run.
struct BigmPhase {
  NodeHandle *node;  // the root node, for the bound submission
  MipWork *mip;
  Model *lp;  // the bound-tightening LP
  // Its rows unscaled, in stored form ('>' rows negated): begins, ends,
  // column indices, values and right-hand sides.
  const int64_t *rowbeg, *rowend;
  const int32_t *rowind;
  const double *rowval, *rhs;
  int32_t nrows;  // rows of the copy
  int32_t ncand;  // rows in the candidate list
  double frac;    // the run's filter fraction
  int32_t level;  // the run level
  double mark;    // a tenth of the phase budget
  WorkTimer *timer;  // the phase timer, with its budget
  int32_t warmbasis;  // the next solve warm-starts from the basis at hand once
  // Improvement ratios of the latest rows, cyclic over window slots.
  int32_t window;
  double *ratios;
  int32_t ringpos, ringfill, ringzeros;
};

// Candidate big-M rows of the LP, best first: rows classed as switching
// rows with one free binary whose big-M amount R - T (R the right-hand
// side with the row relaxed, T with it tight) is worth an LP. *rows and
// *scores (the caller frees them with envfreearray) are null with *count 0
// when fewer than 11 rows qualify, fewer than 1 % of the inequality rows
// do, or OBBT is 1. root, when it holds a solution, rules out rows tight there
// with their binary at the tight value. 0, 10001 or an error of a callee.
int selectbigmrows(MipWork *mip, MipRelax *root, Model *lp, int32_t **rows, double **scores, int *count,
                   WorkCounter *counter);

// Works through the candidate list rows[0 .. ncand) from its first row not
// yet processed (*remaining rows are left). A tightened row goes as its new
// binary coefficient and right-hand side into phase (the change applied to
// the LP) and, whole, into the MIP record's adaptcons (made when missing).
// *tightened, *cutoff (rows whose new form cuts off the root point by more
// than 0.01, or whose binary was fixed) and *processed count this call (a
// row whose binary is fixed by now is passed over uncounted); only an
// optimal solve changes a row and only a Farkas-proven infeasible one fixes
// a binary; *status 0 list done, 2 budget spent, 3 poor progress, 4 a limit
// was reached (the counts are then not written). An error code is returned
// at once without writing the counts.
int obbtbigmrows(MipRelax *root, BigmPhase *w, int *remaining, const int32_t *rows, int *tightened, int *cutoff,
                 int *processed, int *status, AdaptCons *phase, WorkCounter *counter);

}  // namespace tvk
