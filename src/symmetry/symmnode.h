// Symmetry handling at the nodes of the search tree: orbital fixing under
// the symmetries that keep the bounds branching fixed, whether a node runs
// detection again, and the symmetry state of the root.
#pragma once

#include <cstdint>

namespace tvk {

struct MipRelax;
struct MipWork;
struct NodeHandle;
struct WorkCounter;

// Node symmetry states (NodeData::symmode).
enum : uint8_t {
  SYMMNODE_OFF = 0,     // no symmetry handling at the node
  SYMMNODE_STORED = 1,  // orbits from the stored generators
  SYMMNODE_DETECT = 2,  // detection at the node under the automatic settings
};

// Inside every orbit of the symmetries that keep the node's lower bounds
// (upper bounds in the record's lower-bound mode), every non-continuous
// column gets the smallest upper bound (largest lower bound) of the
// orbit's non-continuous members; the changes go onto the node in one
// call. labels (one per column) receive the orbit labels; null: kept
// inside. *changes: -1 when no symmetry applies at the node (state 0, no
// record of use, no generator found or kept), else the bound changes
// made. 0, 10001 (changes -1) or an error of detection or of the
// bound-change call.
int symmfixnode(NodeHandle **node, MipRelax *relax, int32_t *labels, int *changes, WorkCounter *counter);
// 1 when the node runs detection instead of taking the stored generators.
int symmnoderedetect(const MipWork *mip, const NodeHandle *node);
// The root's state after detection: 2 when the record has generators of
// integer columns, norbitcols is at least a fifth of the columns and
// symmetry work stayed small against the search's, else 1.
void symmsetrootstate(MipWork *mip, NodeHandle *root, int norbitcols, WorkCounter *counter);
// The value (0 or 1) orbital probing tries for the orbit of a column: 1
// when the record works on lower bounds.
int symmorbitvalue(NodeHandle *node, int col, int *value);

}  // namespace tvk
