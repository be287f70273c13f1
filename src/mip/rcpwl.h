// Reduced-cost fixing through piecewise-linear rows: rows that tie one main
// column to segment columns standing in no other row,
//   a_m x_m + sum a_k y_k (= or <=) b,  so  x_m = beta + sum r_k y_k.
// In the relaxation x_m moves only by moving segments, each at its own
// reduced cost; with the gap to the cutoff that limits how far it can move.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct NodeHandle;
struct BoundChangeList;
struct MipRelax;
struct WorkCounter;

struct PwlRc {
  int32_t nrows;
  int32_t nentries;
  int32_t maxlen;
  // The model's size at set-up: a model that changed since has other rows.
  int32_t modelrows;
  int32_t modelcols;
  int64_t modelnz;
  int64_t *beg;  // nrows + 1
  // Per entry: the row's first entry holds the main column and beta; every
  // other a segment column (-1 for the slack of a '<' row) and its ratio
  // r_k, in ascending order of the cost per unit of x_m.
  double *val;
  int32_t *col;
  double *unitcost;
  int32_t *row;  // the model row of each record row
};

// Builds the record of the MIP model into mip->pwlrc (freeing an old one).
// 0 or 10001.
int setuppwlrc(MipWork *mip, WorkCounter *counter);
// Tightens the bounds of main columns at the node: pending node changes
// with a list, global changes without. *count receives the changes made.
int rcfixpwl(MipWork *mip, NodeHandle *node, BoundChangeList **list, MipRelax *relax, int *count,
             WorkCounter *counter);
void freepwlrc(Env *env, PwlRc **rec);

}  // namespace tvk
