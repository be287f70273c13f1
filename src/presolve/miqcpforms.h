// Small quadratic constraints (at most two quadratic and two linear
// terms) in shapes that the mixed-integer search handles with special cuts
// or cone forms: each recognised constraint is normalised and gets a form
// code; switched squares y >= q*x^2 are rewritten in perspective form
// q*x^2 <= b*y.
#pragma once

#include <cstdint>

namespace tvk {

struct Model;
struct WorkCounter;

// Form codes of quadratic constraints.
enum MiqcpForm : int32_t {
  QCFORM_NONE = 0,
  QCFORM_HYPERBOLIC = 1,        // x + d*z - d*x*z <= 0
  QCFORM_SWITCHEDHYPER = 2,     // code 1 whose first linear column is switched
  QCFORM_PRODUCTBOUND = 4,      // -x*y <= -r, r > 0
  QCFORM_SQUAREBOUND = 5,       // q*x^2 - y <= 0, q > 0
  QCFORM_SWITCHEDSQUARE = 6,    // code 5 with x switched by a binary
  QCFORM_PERSPECTIVE = 7,       // q*x^2 - b*y <= 0
  QCFORM_BINARYPRODUCT = 8,     // -x*y + f*z^2 <= 0, z binary
};

// Constraints per form code (index 0 and 3 stay 0).
struct MiqcpFormStats {
  int32_t count[9];
};

// Writes the form code of every quadratic constraint into codes and counts
// them. With switches (per column the binary that switches it, or -1) no
// switch detection runs and no constraint is rewritten. 0, 10001 or an
// error of the row-matrix build.
int classifymiqcpforms(Model *model, int32_t *codes, MiqcpFormStats *stats, const int *switches, WorkCounter *work);

}  // namespace tvk
