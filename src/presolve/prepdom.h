// Dual reductions of the MIP presolve on the linked working model:
// dominated columns, dual slack fixing on equality rows and indicator
// substitution. The driver's entries (prepdominated, prepdualslack,
// preplockreduce) are declared with the other structural steps in
// presolve/prepstruct.h.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveModel;
struct WorkCounter;

// A compressed column-wise copy of the candidate columns of the dominance
// test: pos maps a column to its candidate index (-1 for others); the
// entries of candidate c are [beg[c], beg[c] + len[c]) of ind (rows) and
// val.
struct DomColumns {
  const int32_t *pos;
  const int32_t *beg;
  const int32_t *len;
  const int32_t *ind;
  const double *val;
};

// Per candidate: a bit (row mod 31) for every equality row, for every '<'
// row with a positive coefficient and for every '<' row with a negative
// coefficient.
struct DomSignatures {
  const uint32_t *eq;
  const uint32_t *pos;
  const uint32_t *neg;
};

// 1 when candidate column j dominates candidate column k under the sign
// factors sj, sk (+1 or -1): sj c_j <= sk c_k, sj a_ij <= sk a_ik in every
// '<' row and equal in every '=' row (within 1e-10), and k is not
// continuous when j is integer; else 0. Uses and clears pm->accum; charges
// counter.
int prepdomtest(const PresolveModel *pm, const DomColumns *copy, const DomSignatures *sigs, int j, int k, int sj,
                int sk, WorkCounter *counter);

// Substitutes columns that a binary switches through a '<' row, when the
// substitutions allowed make up at least a fiftieth of the live columns.
// 0, 10001 or the error of the substitution.
int prepindicatorsubst(PresolveModel *pm, Env *env);

}  // namespace tvk
