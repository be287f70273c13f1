// The root relaxation solve of root processing (loading the root's bounds,
// solving, and applying what the solution allows until the relaxation
// settles), the root node's callback and log line, the root bound
// bookkeeping, and the root cut rounds that alternate settling solves with
// separation rounds.
//
// Root figures of a MipWork that these routines keep: rootpair[0] the
// first root relaxation bound, rootpair[1] the current root bound,
// rootlpobj the root objective record, large1 and large2 the fractional
// counts of the first and the latest root solve (MIP_LARGE while unset),
// rootiters the three root iteration totals, rootrounds the round count,
// rootdropcount the drop countdown the last rounds left, valmin, valmax and
// rowvalmin the ranges of the root relaxation values.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct MipRelax;
struct NodeData;
struct NodeHandle;
struct WorkCounter;

// Brings the root relaxation to a settled state: d degenerate moves for
// the settling solve, round p, final flag f (the driver's last root
// solve), helper type h for the search-helper start (0 none), drop flag k
// (nonzero lets basic cuts go). 0 or the first error of a service; a MIP
// limit or a reached optimum ends the call with 0 and the status word of
// the first record tells why.
int rootcutloop(NodeHandle **node, MipRelax *relax, int degenmoves, int round, int final, int helpertype,
                int dropflag, WorkCounter *counter);
// The root node's callback (and the node callback when alsonode is set
// outside a sub-MIP) and the MIP progress line.
int rootnodecallback(MipWork *mip, int alsonode, WorkCounter *counter);
// Carries the node's relaxation objective into the record's root bounds
// (the first root bound too unless keepfirst) and raises the open-node
// bound; *updated (may be null) is set when the root bounds moved.
void updaterootbound(NodeData **data, int keepfirst, int *updated, WorkCounter *counter);

// The aggregate of the equation rows whose non-fixed columns are all
// integer (at least two of them), each divided by the real gcd of those
// coefficients: the n columns of nonzero aggregated coefficient in ind and
// val (room for the column count), and its right-hand side less the fixed
// columns at their bounds. *n is 0 when no row qualifies. 0 or 10001.
int impliedinteq(MipWork *mip, int *n, int32_t *ind, double *val, double *rhs, WorkCounter *counter);

// The settings of the root cut rounds, read before the loop.
struct RootRounds {
  int maxrounds;        // P
  int minrounds;        // m
  double growthweight;  // w
  double progresstol;   // t
  int postcheck;        // r: the driver's restart-by-progress check after the loop
  double target;        // T
  double firstgain;     // Q1: the tree gain the first record keeps
};
int readrootrounds(MipWork *mip, RootRounds *out);
// The progress state of the rounds: round p, the node bound b0 the last
// round left, the relative improvement of the last round, the smallest
// fractional count, the stall count, the drop countdown c and the weighted
// relaxation growth G.
struct RoundProgress {
  int p;
  double b0 = -1e100;
  double rel = 1;
  int fracmin = 0;
  int stall = 0;
  int c = 3;
  double G = 0;
};
// The progress test of round s->p at node bound b with f fractional
// columns; 1 when the bound has stalled long enough to end the rounds.
int rootprogress(MipWork *mip, const RootRounds *rr, RoundProgress *s, double b, int f);
// The drop countdown after the progress test.
void rootdropcountdown(MipWork *mip, RoundProgress *s);
// The rounds; the round count stays in the record for a later call. A
// pending restart, a relaxation that is no longer fractional or a status
// word other than 1 ends them early (the record tells which). 0 or the
// first error of a service.
int rootcutrounds(NodeHandle **root, MipRelax *relax, const RootRounds *rr, WorkCounter *counter);

}  // namespace tvk
