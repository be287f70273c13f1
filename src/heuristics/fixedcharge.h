// Fixed-charge network flows: continuous arc flows in [0, capacity], one
// flow-conservation equality per node, and per arc a binary that a
// two-entry row opens when the arc carries flow. The structure is found on
// the MIP record's model and a point on it is improved by network-simplex
// pivots whose cost counts the fixed charges of arcs that open or close.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipWork;
struct Model;
struct NodeHandle;
struct WorkerContext;
struct WorkCounter;

struct FixedChargeNet {
  int32_t numnodes;
  int32_t numarcs;
  double *cap;
  int32_t *negend, *posend;  // -1 when the arc is not a network arc
  int32_t *scratch;          // per node
  // Node rows over the arcs, row-wise and column-wise.
  int32_t *nodebeg, *nodeend, *nodearc;
  double *nodeval;
  int32_t *arcbeg, *arccnt, *arcnode;
  double *arcval;
  int32_t *indicator;  // per arc: its binary column, -1 none
  int32_t *state;      // per arc: -1 at 0, -2 at capacity, 0 basic
  double *noderhs;
  int32_t *arccol;  // per arc
  int32_t *colarc;  // per column, -1 for non-continuous columns
  const double *obj;
  int32_t *colind;  // per column: its indicator column, -1 none
  const double *lb, *ub;
  // Spanning tree: parent + 1 when the node is the connecting arc's
  // negative end, ~parent when it is the positive end; depth -1 when
  // unreached. The cycle lists arc + 1 for arcs changing in the sense of
  // the entering arc, ~arc for the others.
  int32_t *parent, *depth, *cycle;
  int32_t cyclelen;
  double *flow;
  double *x;  // full point, one entry per column
  int32_t numvars;
};

// found = 1 when the model has the structure; the record is returned (and
// must be freed) in every case. 0 or 10001.
int findfixedchargenet(MipWork *mip, int *found, FixedChargeNet **out);
void freefixedchargenet(Env *env, FixedChargeNet **net);
// Rebuilds the spanning tree from the basic arcs. 0.
int fcnettree(Env *env, FixedChargeNet *net);
// Builds the full point from the flows; its largest bound and row
// violation and its objective. 0 or a callee's error.
int fcnetsolution(Model *model, FixedChargeNet *net, double *violation, double *objective);
// Improves the full point held in the record; objective 1e100 when no
// point results. 0 or 10001.
int fcnetimprove(Model *model, FixedChargeNet *net, double *objective);
// Sets the record's fixed-charge flag to whether the structure is present.
int markfixedcharge(MipWork *mip);
// Code 33: the node's relaxation solution improved and submitted when it
// beats the incumbent and the worker's cutoff.
int fixedchargeheur(NodeHandle *node, WorkerContext *worker, WorkCounter *counter);
// Improves point in place when that lowers *objective (updated).
int fixedchargeimprove(MipWork *mip, double *point, double *objective);

}  // namespace tvk
