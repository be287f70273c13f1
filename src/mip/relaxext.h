// Relaxation extensions and symmetry records that the set-up of the MIP
// working record calls for models with those parts.
#pragma once

#include <cstdint>

namespace tvk {

// The extra-row stores, pair variables and the cycle-dominance analysis are
// not built yet; until they are, set-up takes their nothing-found path
// (no stores, no pair variables, nothing dominated) behind this mark.
constexpr bool RELAX_EXTENSIONS_BUILT = false;

struct Env;
struct MipWork;
struct ConsSet;
struct WorkCounter;
struct WorkerContext;
struct NodeData;
struct NodeHandle;
struct BoundChangeList;
struct MipRelax;

// Types of the quadratic rows of the record's model.
int classifyqrows(MipWork *mip, WorkCounter *counter);
// Pair variables; *infeasible when the analysis proves the model so.
int findpairvars(MipWork *mip, int *infeasible, WorkCounter *counter);
void freepairvars(Env *env, MipWork *mip);
// Extra-row stores (with the column coefficients of the column index when
// extra is set); built in mipsets/consset.cpp. Rows are at-most rows, and
// every change leaves the store settled.
constexpr bool CONSSET_BUILT = true;
int newconsset(MipWork *mip, int columns, int extra, ConsSet **out);
void freeconsset(Env *env, ConsSet **set);
// Rows and nonzeros of a store.
int conssetsize(Env *env, const ConsSet *set, int *rows, int64_t *nnz);
// Deletes the rows marked in drop and compacts the store in row order.
int conssetdrop(Env *env, ConsSet *set, const char *drop);
// Appends a row (and tidies the store).
int addconssetrow(Env *env, ConsSet *set, int n, const int32_t *ind, const double *val, char sense, double rhs);
// Row k of a store (rhs, length, columns, coefficients and its associated
// column; outputs may be null) and the rows of one column.
int getconssetrow(Env *env, const ConsSet *set, int k, double *rhs, int *len, const int32_t **ind,
                  const double **val, int *column);
int getconssetcol(Env *env, const ConsSet *set, int col, int *count, const int32_t **rows, const double **val);
void freeproducts(Env *env, MipWork *mip);
void freeadaptcons(Env *env, MipWork *mip);
// Cycle dominance and the symmetry records.
int cycledominance(MipWork *mip, WorkCounter *counter);
void freesymmetry(Env *env, MipWork *mip);
// Violations of the McCormick rows of the bilinear rows at the node's
// relaxation point, into the worker's record (null: the MIP record's).
int getmccormickviols(MipWork *mip, WorkerContext *worker, NodeData *node, WorkCounter *counter);
// Reduced-cost fixing of the columns of piecewise-linear objective terms:
// global changes at the root (list null), pending node changes otherwise;
// *count receives the number of changes.
int rcfixpwl(MipWork *mip, NodeHandle *node, BoundChangeList **list, MipRelax *relax, int *count,
             WorkCounter *counter);

}  // namespace tvk
