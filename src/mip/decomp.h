// Independent components of a model. findcomponents splits any model into
// groups of columns and constraints joined through shared columns (the IIS
// computation uses it). The root decomposition of the MIP search labels
// the components of the working model under the current global bounds and
// relaxation point, solves each one as a MIP of its own through the public
// model calls, assembles a point of the whole model from the component
// solutions, and fixes the components solved to optimality.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct MipRelax;
struct MipWork;
struct Model;
struct WorkCounter;

// Elements are the columns (0..n-1), then the linear rows, SOS, quadratic,
// general, nonlinear, bilinear constraints and cones, in that order.
// colmask (per column) and consmask (per constraint, element minus n)
// leave out entries that are 0; either may be null. Only elements joined to
// another are listed: component k holds members[begin[k] .. begin[k+1]).
// begin (count + 1 ints) and members (one int per element) may be null.
// 0, 10025 above 2147483647 elements, 10001, or the row-copy build's error.
int findcomponents(Env *env, Model *model, const int *colmask, const int *consmask, int *count, int *begin,
                   int *members, WorkCounter *counter);

// The assembled point of the whole model during one decomposition phase.
struct CombinedSolution {
  double workmark;  // work at the last submission
  double *x;        // per column
  int32_t feasible;
  int32_t news;     // x changed since the last submission
  double *wlb, *wub;  // working bounds over columns and rows, narrowed by fixing
  int32_t *fixed;     // columns fixed so far
  int32_t nfixed;
};

// One component solved as a stand-alone model.
struct ComponentModel {
  Model *sub;
  int32_t *elems;  // component columns (MIP indices), then its rows
  double *buf;     // per sub-model column
  int32_t ncols, nrows, nextra;
  int32_t infcount;
  int32_t status;
  int32_t improved, hassol;
  double obj;
  double bound, cbound;
  double refobj;
  double iters, nodes, opennodes;
};

// 1 when the root decomposition may run on the record.
int candecompose(MipWork *mip);
// Labels of columns, rows and SOS (n + m + s ints, zeroed by the caller):
// k >= 1 for component k, 0 for none. 0 or 10001.
int labelcomponents(MipWork *mip, const double *x, int *count, int *labels);
// Renumbers the components by their count of free columns, smallest first;
// components without one dissolve. sizes (K ints, zeroed) gets the counts.
int sortcomponents(MipWork *mip, int *count, int *labels, int *sizes, WorkCounter *counter);
// Members of one kind grouped by label: label k occupies
// members[begin[k-1] .. begin[k]); begin (K + 1 ints) starts zeroed.
void groupbycomponent(int count, const int *labels, int nelem, int *begin, int *members, WorkCounter *counter);

int newcombinedsol(MipWork *mip, const int *labels, CombinedSolution **out, WorkCounter *counter);
void freecombinedsol(Env *env, CombinedSolution **sol);
// Fixes every column in no component at the value its cost prefers. false
// when one of them would go to an infinite bound: the decomposition must
// not go on then, since no finite point of the whole model can be built.
bool fixoutsidecols(MipWork *mip, const int *labels, CombinedSolution *sol, WorkCounter *counter);

// Builds the sub-model of component k from its columns, rows and SOS;
// map (per MIP column, all -1) and extra (per MIP column) are scratch.
int buildcomponentmodel(MipWork *mip, ComponentModel **out, const int *labels, int k, CombinedSolution *sol,
                        int32_t *map, int32_t *extra, int ncols, const int *cols, int nrows, const int *rows,
                        int nsos, const int *sos, WorkCounter *counter);
int readcomponentresult(ComponentModel *cm, WorkCounter *counter);
void freecomponentmodel(Env *env, ComponentModel **cm);

// Submits the combined point when worthwhile and runs the limit checks;
// a component proven infeasible (or out of memory) sets the status word.
int submitcombinedsol(MipWork *mip, ComponentModel *cm, CombinedSolution *sol, WorkCounter *counter,
                      double objective);
// Fixes the columns of a solved component in the working bounds. A row of
// the component left with all columns fixed may miss its side only by
// FeasibilityTol; its side then moves to the activity. Farther off, the
// component is not fixed at all (*fixedok 0) and the model keeps its rows.
// 0 or 10001.
int fixsolvedcomponent(Model *model, ComponentModel *cm, CombinedSolution *sol, double *full, int *changed,
                       int *fixedok, WorkCounter *counter);
int applycomponentfixings(MipWork *mip, CombinedSolution *sol, int *changed, WorkCounter *counter);

// Progress of the rotation over all components, linked from the top MIP
// record while it runs: the search's callback queries and node log report
// the whole model's progress as these sums plus the running component's
// own values.
struct DecompProgress {
  MipWork *mip;
  WorkCounter *counter;
  void *cbdata;         // callback data of the running sub-solve, during its callback
  double *buf;          // running component: per sub-model column
  const int32_t *cols;  // its columns (MIP indices)
  int32_t ncols;
  int32_t refreshed;    // a query wrote its node values into full
  int32_t cbrc;         // first error of the host's callback
  double *full;         // per MIP column
  // Finished parts: objective constant, columns outside the components and
  // the components solved to optimality; nodes and iterations of the
  // record and of finished components; open nodes of the record.
  double fixedobj, nodebase, iterbase, openbase;
  // Over the other live components, with the finished parts.
  double objsum, boundsum, cboundsum, refsum, nodesum, itersum, opensum;
  int32_t infsum;
  // The running component's own values.
  int32_t nodestatus, depth, count2, count3;
  double opennodes, refobj, iters, bound, cbound, nodes;
};

// The callback installed on each component sub-model during the rotation
// (MIP and MIPNODE calls): reads the sub-search's progress into usrdata
// (a DecompProgress), reports it through the host's callback and keeps
// the sub-search within the whole search's limits. Always 0.
int componentcallback(Model *sub, void *cbdata, int where, DecompProgress *dp);

// The phases of the root decomposition for the Disconnected setting, with
// or without an incumbent and a soft work limit.
void decompphases(bool incumbent, int disconnected, bool softlimit, bool *sequential, bool *rotation);

// Solves the independent components of the record's model at the root.
// When components were fixed, *relax is rebuilt. 0 or an error.
int solvecomponents(MipWork *mip, MipRelax **relax, WorkCounter *counter);

}  // namespace tvk
