// Fixed-charge network structure of a MIP model and the cycle dominance it
// allows at search nodes. An arc is a flow column x >= 0 with one entry of
// +-1 in each of two balance rows and a switch row x - U z <= 0 over a
// binary z that has no other entry. With nonnegative flow and fixed costs,
// and arcs whose capacity cannot bind, some optimal solution opens no cycle
// of such arcs: a node whose forced-open arcs hold a cycle is pruned, and
// arcs that would close one are switched off.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct MipRelax;
struct NodeHandle;
struct WorkCounter;

// Column marks.
enum FlowColMark : int32_t {
  FLOWCOL_REJECTED = -1,  // a candidate arc whose entries do not fit one orientation
  FLOWCOL_OTHER = 0,
  FLOWCOL_SWITCH = 1,     // switch binary of an arc
  FLOWCOL_ARC = 2,        // arc whose capacity may bind
  FLOWCOL_UNCAPARC = 3,   // arc whose capacity is redundant
  FLOWCOL_CANDIDATE = 4,  // during detection only
};

// Row tags below 0 (a tag >= 0 names the switch binary of a switch row).
enum FlowRowTag : int32_t {
  FLOWROW_OTHER = -1,
  FLOWROW_PLUS = -2,   // balance row in which a coefficient > 0 agrees with the orientation
  FLOWROW_MINUS = -3,  // balance row in which a coefficient < 0 agrees
};

struct FlowNetwork {
  int32_t arccount;   // arcs of mark 2 or 3
  int32_t n, m;
  int32_t *colmark;   // FlowColMark per column
  int32_t *arcbin;    // per arc its switch binary, per switch binary its arc, else -1
  int32_t *rowtag;    // per row: switch binary, or a FlowRowTag
  int32_t *tail;      // per arc: the balance row where its entry agrees with the orientation (-1 otherwise)
  int32_t *head;      // per arc: its other balance row
  double *flowbound;  // per arc of mark 3: a bound on its flow implied by the rows and bounds
  int32_t *rowbeg;    // m + 1: the arcs of each balance row, in column order
  int32_t *rowarcs;
};

// Looks for the network in the record's model; leaves mip->flownet set only
// when one is found. 0 or 10001.
int detectflownetwork(MipWork *mip, WorkCounter *counter);
// Cycle dominance at a node of a record that holds a network: may set the
// node's status to infeasible or switch arcs off through bound changes.
// The handle may move. 0 or an error of the bound-change routines.
int cycledominance(NodeHandle **node, MipRelax *relax, WorkCounter *counter);
void freeflownetwork(Env *env, FlowNetwork **net);

}  // namespace tvk
