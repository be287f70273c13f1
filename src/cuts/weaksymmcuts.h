// Weak symmetry cuts: cuts of the model in which every class of like
// columns (and of like rows) is merged into one, mapped back to the
// members.
#pragma once

namespace tvk {

struct Env;
struct MipWork;
struct Model;
struct NodeHandle;
struct WorkCounter;

// Classes of like columns and rows of a MIP model. Classes are numbered in
// the order in which their first member stands in colorder (roworder); the
// members of column class k are colorder[colstart[k] .. colstart[k + 1]).
struct WeakSymmClasses {
  Env *env = nullptr;
  int ncol = 0, nrow = 0;
  int *colclass = nullptr, *colorder = nullptr, *rowclass = nullptr, *roworder = nullptr;
  int *colstart = nullptr;  // ncol + 1
  explicit WeakSymmClasses(Env *e) : env(e) {}
  ~WeakSymmClasses();
  WeakSymmClasses(const WeakSymmClasses &) = delete;
  WeakSymmClasses &operator=(const WeakSymmClasses &) = delete;
};

// Refines the MIP model into classes of like columns and rows. *found is 1
// when a partition coarser than the trivial one came out, else 0 (also
// when the refinement stopped on a limit, which is no error). 0 or an
// error of the refinement.
int weaksymmclasses(MipWork *mip, WeakSymmClasses *C, int *found, WorkCounter *counter);

// The aggregated model of the classes: one row per row class (the sum of
// its rows, as '<' or '='), one column per column class (the sum of its
// members), minimising, with the name, objective constant and user-model
// link of the MIP model. Its aggregated start record holds, per column
// class, the sum of the members' values in x and, per row class, minus the
// average of its rows' duals in the node's relaxation result (0 without
// one). 0 or an error of the model interface; *agg is null on error.
int buildweaksymmmodel(NodeHandle *node, MipWork *mip, const double *x, const WeakSymmClasses &C, Model **agg,
                       WorkCounter *counter);

// Refines the MIP model into classes of like columns and rows, solves the
// root of the aggregated model and queues its relaxation cuts with every
// class column spread over its members, unless a cut is nearly parallel to
// the objective (cosine 0.9 or more). *ncuts grows by the cuts queued. 0,
// 10001 or an error of the model interface or of the sub-solve; a
// refinement stopped by a limit is no error.
int sepweaksymmcuts(NodeHandle *node, MipWork *mip, const double *x, int *ncuts, WorkCounter *counter);

// 1 when a cut a is queued against the objective c: ||a|| ||c|| tiny, or
// |a.c| / (||a|| ||c||) below 0.9.
int weaksymmcutkept(double dot, double anorm2, double cnorm2);

}  // namespace tvk
