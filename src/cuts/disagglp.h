// Disaggregation LP cuts: two-column implication rows read from model rows
// in which one binary can take up all the slack, and the separator that
// re-solves the node LP with them to keep the ones the optimum binds.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipRelax;
struct MipWork;
struct NodeHandle;
struct WorkCounter;

// Implication rows a x_j + b x_k <= rhs (sense '<'), two entries each.
struct DisaggRows {
  int64_t count = 0, cap = 0;
  int64_t *beg = nullptr;  // count + 1 starts (2 apart)
  int32_t *ind = nullptr;  // 2 per row: the implied column, then the binary
  double *val = nullptr;
  double *rhs = nullptr;
  int8_t *type = nullptr;  // cut type of the row: clique or implied bound
};

void freedisaggrows(Env *env, DisaggRows *rows);
// Appends the implication rows of the model rows of mip with more than two
// entries under the global bounds lb, ub. 0 or 10001.
int collectdisaggrows(MipWork *mip, const double *lb, const double *ub, DisaggRows *rows, WorkCounter *counter);
// Re-solves the node LP of relax with the implication rows of the model
// and hands over those with a non-zero dual (added to *ncuts); clears the
// record's flag when the re-solve does not pay. 0, 10001 or the error of a
// model, attribute or solve call.
int sepdisagglpcuts(NodeHandle *node, MipRelax *relax, int *ncuts, WorkCounter *counter);

}  // namespace tvk
