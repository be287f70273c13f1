// The infeasibility proof of an LP that the dual simplex found infeasible:
// the row of B^-1 [A I] of the basic variable that lies outside its bounds,
// checked to be a clean certificate and normalised. In the model's own
// terms the row reads
//
//   sum_j p_j x_j + sum_i p_{n+i} s_i = sum_i p_{n+i} b_i   (s = b - A x),
//
// and every multiplier of a row has the sign that makes its slack term
// push the same way, so that direction * (sum_j p_j x_j) <= direction * rhs
// holds at every point that satisfies the rows, while no point within the
// column bounds meets it (the violation says by how much).
#pragma once

#include <cstdint>

namespace tvk {

struct AdaptRowMap;
struct CutRec;
struct MipRelax;
struct MipWork;
struct Model;
struct WorkCounter;

// Proof statuses.
enum ProofStatus : int {
  PROOF_OK = 0,
  PROOF_NOTINFEASIBLE = 1,  // not infeasible, or the basic variable is within its bounds
  PROOF_UNCLEAN = 2,        // the tableau row is not a clean certificate
  PROOF_UNUSABLE = 3,       // runs used up, crossed bounds, cutoff, scale factors out of range
  PROOF_ADAPTPENDING = 4,   // the row uses an adaptive row whose update is pending
  PROOF_SMALL = 5,          // the column part is too small to normalise
  PROOF_BIGMULT = 6,        // a row multiplier above 1000 in absolute value
};

// Builds the proof of the LP model into proof (n + m entries: columns,
// then rows) and, when bounds is given, the value of every nonbasic column
// at its bound and of the infeasible basic variable at its own place (0
// elsewhere), which the consistency test uses. An LP that is not known to
// be infeasible is solved by the dual simplex, at most maxruns times in
// all. *status is meaningful when 0 is returned; for any status but 0 the
// outputs read basic variable -1, direction 0, rhs 0, rank 0, violation 0.
// mip (for the rank of the cut rows) and relax (for pending adaptive rows)
// may be null; rank and violation may be null.
int getinfeasproof(Model *model, MipWork *mip, MipRelax *relax, const AdaptRowMap *adapt, int *basicvar,
                   int *direction, double *rhs, int *rank, double tol, double *violation, double *proof,
                   double *bounds, int maxruns, int *status, WorkCounter *counter);

// Divides a proof over the model's n + m entries and its rhs by the norm of
// its column part, and gives its violation over the column bounds and the
// largest rank of the cut rows it uses (needs mip). Status 0, or 5 when the
// squared norm is below 1e-4 (nothing changed then).
int normalizeproof(Model *model, MipWork *mip, int direction, double *rhs, int *rank, double *violation,
                   double *proof, int *status, WorkCounter *counter);

// The test of one tableau entry a of element k: 0 (proof entry set), 2
// (a significant entry on another basic variable, on a superbasic or
// set-aside one, or the basic variable's own entry off sigma), 3 (an
// entry above 1e7 in magnitude) or 4 (a pending adaptive row). maxdev
// collects the largest deviation of the basic variable's own entry.
int classifyproofentry(MipRelax *relax, const AdaptRowMap *adapt, int n, const int32_t *vstat, int basic,
                       double *proof, int k, double *maxdev, double sigma, double a, double tol,
                       const double *colscale, const double *rowscale);

// The cut type of cuts made from infeasibility proofs.
constexpr int CUT_TYPE_INFPROOF = 13;

// The rank a cut row of the relaxation lends a proof that uses it.
int cutrank(const CutRec *cut);

}  // namespace tvk
