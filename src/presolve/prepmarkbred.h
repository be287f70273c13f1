// The exact solve of a few long equality rows over binaries with integral
// nonnegative coefficients (prepmarkbred in presolve/prepstruct.h): a
// depth-first search over the binaries, pruned by reachability tables over
// the residual sides of groups of one, two or three rows.
//
// A reachability table of a group of g rows with sides b_1..b_g holds one
// signed byte per vector 0 <= s <= b (last row fastest): 127 when no subset
// of positions sums to s, -1 for the zero vector, else the first position i
// such that s is the sum of a subset of positions 0..i.
#pragma once

#include <cstdint>

namespace tvk {

struct MipWork;
struct WorkCounter;

constexpr int8_t MARKBRED_UNREACHED = 127;

// The rows of one group: up to three indices into the system's rows, the
// strides of their residuals in the table, the table and its size.
struct MarkbredGroup {
  int32_t g;
  int32_t rows[3];
  int64_t stride[3];
  int64_t size;
  int8_t *table;
};

// The tables of a one-row and of a two-row group over n positions with
// the given weights and sides; table has (b + 1) or (b1 + 1)(b2 + 1) bytes.
void markbredreach1(int n, const int32_t *w, int b, int8_t *table, WorkCounter *counter);
void markbredreach2(int n, const int32_t *w1, const int32_t *w2, int b1, int b2, int8_t *table,
                    WorkCounter *counter);

// The search for x in {0,1}^n with sum_i w[r][i] x_i = b_r - slack_r in
// every one of the nrows rows, pruned by the ngroups tables (which cover
// every row once). 0 with x in sol, 3 when there is none, 1 when the MIP
// status left the running state, 10001. The 3 form charges for three-row
// groups, the 2 form for two-row groups.
int markbredsearch3(MipWork *mip, int n, int nrows, const int32_t *const *w, const int32_t *b, const int32_t *slack,
                    int ngroups, const MarkbredGroup *groups, int8_t *sol, WorkCounter *counter);
int markbredsearch2(MipWork *mip, int n, int nrows, const int32_t *const *w, const int32_t *b, const int32_t *slack,
                    int ngroups, const MarkbredGroup *groups, int8_t *sol, WorkCounter *counter);

}  // namespace tvk
