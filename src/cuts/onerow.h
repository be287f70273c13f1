// Cut generators on one base inequality sum(a_j x_j) <= beta over bounded
// columns: the mixed-integer rounding (MIR) cut and the lifted flow cover
// cut. Both are pure functions of the arrays they are given and allocate
// nothing.
//
// Conventions shared with the callers:
// - dense arrays are indexed by column number and hold 1e-200 in every empty
//   position; a row is a list of column numbers plus a dense coefficient
//   array, and so is a returned cut;
// - a bound at or beyond +-inf (the infinity value passed in) is infinite;
// - a variable upper bound (VUB) of column j is x_j <= ub_j * x_k with k a
//   binary column; the partner array holds k for j, or -1 when j has none;
// - column types are 'C' (continuous), 'B' (binary) and 'I' (integer);
//   every type other than 'C' counts as integer;
// - a work counter may be null; when given it grows by fixed multiples of
//   the entries touched.
#pragma once

namespace tvk {

// Adds a to the dense coefficient of column j, listing j in idx (at *len)
// the first time it gets a value.
inline void adddense(int j, double a, int *idx, double *coef, int *len) {
  if (coef[j] == 1e-200) {
    idx[(*len)++] = j;
    coef[j] = a;
  } else {
    coef[j] += a;
  }
}

// The divisor factors of the MIR divisor candidates: {1, 2, 3, 4, 5, 8}.
extern const double fact[6];

// Bound-type codes of a transformed MIR entry: negative measured from the
// lower bound (x' = x - lb), positive from the upper bound (x' = ub - x).
constexpr int MIRBT_LB = -1;      // ordinary column at its lower bound
constexpr int MIRBT_UB = 1;       // ordinary column at its upper bound
constexpr int MIRBT_VUBLB = -2;   // VUB slack t_j = ub_j x_k - x_j, lower bound of j
constexpr int MIRBT_VUBUB = 2;    // VUB slack, upper bound of j
constexpr int MIRBT_BINLB = -3;   // binary entered only through a VUB (bound choice given)
constexpr int MIRBT_BINUB = 3;

// Results of genmircut besides a positive entry count.
constexpr int MIR_NOROW = -1;       // empty row, free column, no usable integer entry, bad range
constexpr int MIR_ZERORHS = -2;     // shifted right-hand side zero within 1e-10
constexpr int MIR_NODIVISOR = -3;   // no divisor beats the minimum efficacy
constexpr int MIR_WEAK = -4;        // cut built but not efficacious enough

// At most one MIR cut of the base row that is violated at xstar.
// Capacities: the per-entry work arrays and outidx need room for the row's
// entries plus the VUB partners that substitution may add (2 * n is always
// enough).
void genmircut(int n,                    // number of entries of the base row
               const int *idx,           // [n] column numbers of the base row
               const double *coef,       // dense base-row coefficients by column (read only)
               const double *lb,         // dense lower bounds
               const double *ub,         // dense upper bounds
               int *vbpartner,           // dense VUB partner or -1; marked during the call, restored on return
               const double *xstar,      // dense relaxation point
               double *dist,             // work per entry: distance x' of each transformed entry from its bound
               double beta,              // right-hand side of the base row
               double inf,               // infinity value
               double boundtol,          // an integer entry this close to its chosen bound counts as at it
               double minefficacy,       // a returned cut's efficacy must exceed this
               const char *vtype,        // dense column types
               const int *boundchoice,   // dense prescribed bound (-1 lower, -2 VUB, else upper) or null (automatic)
               int *btype,               // work per entry: bound-type code (MIRBT_*)
               int cap,                  // capacity of cand
               double *cand,             // work[cap]: divisor candidates
               int *eidx,                // work per entry: column of each transformed entry
               double *ecoef,            // work per entry: transformed coefficient a' of each entry
               int *out,                 // out: number of cut entries (> 0) or a negative MIR_* result
               double *outrhs,           // out: cut right-hand side (meaningful when *out > 0)
               int *outidx,              // out: column numbers of the cut
               double *outcoef,          // dense cut coefficients by column; all 1e-200 on entry
               double *work);            // work-unit counter or null

// Scores the candidate divisors on the nf front entries (integer entries
// off their bounds) and keeps the best one whose efficacy strictly exceeds
// *besteff; *delta is 0 when none does.
void mirbestdelta(int nf,                // number of front entries
                  const double *ecoef,   // [nf] transformed coefficients a'
                  const double *dist,    // [nf] distances x'
                  int ncand,             // number of candidates
                  const double *cand,    // [ncand] candidate divisors, in the order tried
                  double *besteff,       // in: threshold; out: best efficacy found
                  double *delta,         // out: chosen divisor, 0 when none
                  double *work,          // work-unit counter or null
                  double betap,          // shifted right-hand side beta'
                  double sumsqc,         // sum of a'^2 over the continuous entries kept
                  double actc);          // sum of a' x' over the continuous entries kept

// Greedy complementation of the front entries for the divisor delta: each
// entry with two finite bounds is flipped to its other bound when that
// strictly raises the efficacy; betap, ecoef, dist, btype and *besteff are
// updated in place.
void mircomplement(int nf,               // number of front entries
                   double *betap,        // in/out: shifted right-hand side beta'
                   const int *eidx,      // [nf] columns of the entries
                   double *ecoef,        // [nf] in/out: transformed coefficients a'
                   double *dist,         // [nf] in/out: distances x'
                   const double *lb,     // dense lower bounds
                   const double *ub,     // dense upper bounds
                   int *btype,           // [nf] in/out: bound-type codes
                   double sumsqc,        // sum of a'^2 over the continuous entries kept
                   double actc,          // sum of a' x' over the continuous entries kept
                   double delta,         // the chosen divisor
                   double inf,           // infinity value
                   double *besteff,      // in/out: best efficacy so far
                   double *work);        // work-unit counter or null

// Flow cover flags of an entry (one int per entry of the row).
constexpr int FC_BININ = 0x1;     // binary inflow, u = a
constexpr int FC_VUBIN = 0x2;     // VUB inflow, u = a * ub
constexpr int FC_BINOUT = 0x4;    // binary outflow, u = -a
constexpr int FC_VUBOUT = 0x8;    // VUB outflow, u = -a * ub
constexpr int FC_ATLB = 0x10;     // other column moved to its lower bound
constexpr int FC_ATUB = 0x20;     // other column moved to its upper bound
constexpr int FC_CAND = 0x40;     // candidate of the cover choice
constexpr int FC_BELOW = 0x80;    // inflow with flow below its variable bound
constexpr int FC_COVER = 0x100;   // in the cover (outflows after the flip: in C-)

// One lifted flow cover cut of the base row read as a single-node flow set;
// *outcnt 0 when there is none.
void genflowcovercut(int n,                  // number of entries of the base row
                     int *idx,               // [n] column numbers; reordered in place, flow arcs first
                     const double *coef,     // dense base-row coefficients by column
                     const double *lb,       // dense lower bounds
                     const double *ub,       // dense upper bounds
                     const double *xstar,    // dense relaxation point
                     double *yflow,          // work per entry: flow value y*
                     double *xbin,           // work per entry: value of the switching binary
                     double *key,            // work per entry: cover-choice key
                     double b,               // right-hand side of the base row
                     double inf,             // infinity value
                     double tau,             // integrality and cover tolerance
                     double eps,             // least violation and efficacy of a returned cut
                     const char *vtype,      // dense column types
                     const int *vbpartner,   // dense VUB partner or -1
                     int *flags,             // work per entry: FC_* flags
                     double *cap,            // work per entry: arc capacity u
                     double *rho,            // work per entry: lifted flow coefficient
                     double *sigma,          // work per entry: lifted binary coefficient
                     double *large,          // work per entry: the large capacities
                     int *outcnt,            // out: number of cut entries, 0 for no cut
                     double *outrhs,         // out: cut right-hand side
                     int *outidx,            // out: column numbers of the cut (room for 2 * n)
                     double *outcoef,        // dense cut coefficients; all 1e-200 on entry, reset on rejection
                     double *work);          // work-unit counter or null

// The superadditive lifting function phi(u) of a flow cover with m large
// capacities (prefix sums psum[0..m-1] of them sorted descending), bound s
// and cover excess lambda.
void flowcovlift(int m,                 // number of large capacities (>= 1)
                 const double *psum,    // [m] prefix sums of the large capacities
                 double *phi,           // out: the lifted value
                 double u,              // capacity to lift
                 double s,              // bound S of the lifting function
                 double lambda);        // cover excess

}  // namespace tvk
