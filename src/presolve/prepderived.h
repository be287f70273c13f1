// Derived column elimination in the MIP presolve: a column whose value can
// always be chosen afterwards from the values of its few neighbours (the
// other columns of its rows) goes together with its rows, and a type-24
// reduction record keeps the rows so that postsolve can pick its value.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveModel;
struct WorkCounter;

constexpr int DERIVED_MAXROWS = 19;  // rows of a candidate column
constexpr int DERIVED_MAXNBRS = 8;   // distinct neighbours of a candidate

// The bounds that the rows of a column j put on x_j, as affine functions
// of its enumerated neighbours: row t bounds x_j from above ('<'), from
// below ('>') or both ('=') by d[t] + sum over the enumerated neighbours p
// of coef * x_p, the entries of neighbour p being [beg[p], beg[p + 1]).
// Held neighbours are folded into d at their worst bound (+-1e100 when
// that bound is infinite).
struct DerivedSystem {
  int nrows;
  int32_t row[DERIVED_MAXROWS];
  char sense[DERIVED_MAXROWS];
  double d[DERIVED_MAXROWS];
  int nenum;
  int beg[DERIVED_MAXNBRS + 1];
  int32_t erow[DERIVED_MAXROWS * DERIVED_MAXNBRS];  // position t of the row
  double ecoef[DERIVED_MAXROWS * DERIVED_MAXNBRS];
};

// Removes every candidate column for which each value of its neighbours
// leaves room for a value of its own, with all its rows. 0, 10001, or the
// error of the reduction-log writer.
int prepderived(PresolveModel *pm, Env *env);
// Columns whose neighbours are all binary: the neighbour assignments that
// leave no value are merged into cubes and j's rows are replaced by one
// no-good row per cube when that adds no row. 0, 10001, or the error of
// the reduction-log writer or of adding a nonzero.
int prepderivednogood(PresolveModel *pm, Env *env);

// Builds the row system of column j over its nnbr neighbours nbrs, the
// first nenum of them enumerated. pos maps each neighbour column to its
// place in nbrs and is reset to -1 on return. With lock counts (down, up
// per neighbour) a held neighbour sits at its upper bound when it has only
// up-locks, else at its lower bound; without them every neighbour must be
// enumerated. Work is charged to counter (scaled).
void prepderivedsystem(PresolveModel *pm, int j, int nenum, int nnbr, const int32_t *nbrs, int32_t *pos,
                       const int *down, const int *up, DerivedSystem *sys, WorkCounter *counter);
// Moves the cost of column j into the objective through the equality row
// r: c_k += R a_rk for every column of r with R = -c_j / a_rj, c_j = 0,
// and the objective constant less R rhs_r.
void prepobjshiftrow(PresolveModel *pm, int r, int j, WorkCounter *counter);

}  // namespace tvk
