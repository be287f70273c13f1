// Fill-reducing orderings of the barrier's factor: the normal-equations
// graph, minimum degree on the quotient graph with constraint classes,
// nested dissection by multilevel vertex separators, exact column counts of
// an ordering, and the driver that runs randomised trial orderings on
// several threads and keeps the cheapest.
//
// A pattern is given as n vertices with 64-bit begins (n + 1) and int
// adjacency; every off-diagonal entry appears in both vertices' lists and
// no list holds its own vertex.
#pragma once

#include <cstdint>

#include "runtime/numeric.h"
#include "runtime/vtime.h"

namespace tvk {

struct Env;
struct Model;
struct BarrierWork;
struct BarrierFactor;

// Vertex classes handed to mindegreeorder: lower classes are eliminated
// before higher ones.
constexpr int ORDER_CLASS_NORMAL = -1;     // ordinary vertex
constexpr int ORDER_CLASS_SEPARATOR = -2;  // dense row vertex or separator vertex
constexpr int ORDER_CLASS_SETASIDE = -3;   // dense column or cone block set aside

// The state of one trial ordering thread.
struct OrderTrial {
  Model *model;
  BarrierWork *work;      // null for the Q and KKT orderings
  BarrierFactor *factor;
  RandState rand;         // seed of this trial
  int *order;             // the trial's vertex positions (n), owned by the trial
  int n;
  int64_t nz;             // factor nonzeros with the diagonal
  double ops;             // factor operations
  WorkCounter counter;    // private copy of the caller's counter
  int thread;             // index within its batch
  int batch;              // 0 ... 4
  int method;             // dissection method: 1, or 2 for the augmented-graph trial
  double oplimit;
  WorkTimer *timer;       // the ordering timer for trial 0, else null
  double lastreport;      // time of the last progress line; 1e100 never reports
  int result;             // -1 while running, then the code of dissectorder
};

// Minimum-degree order of the pattern. order holds -c for a vertex of
// class c on entry and its position on return. scratch is n ints of the
// caller (null: allocated here). model (or null) supplies Seed, the status
// and the limit checks; rand (or null) the random insertion order when Seed
// is nonzero. nz counts the strictly lower entries of L (plus n - 1 per
// deferred vertex); ops is -1 when it exceeded oplimit. thread 0 prints the
// progress line. A limit stores its status in the model and returns 0 with
// order incomplete. 0 or 10001.
int mindegreeorder(Env *env, Model *model, int n, const int64_t *begins, const int *adjacency, int *scratch,
                   int *order, int64_t *nz, double oplimit, double *ops, RandState *rand, int thread,
                   WorkTimer *timer, double *lastreport, WorkCounter *counter);

// Multilevel vertex separator: labels[v] = 0 or 1 for the two sides, 2 for
// the separator. batch 3 matches each vertex with its first unmatched
// neighbour, any other value with its lightest one. With a counter, a limit
// reached between levels ends the search with every vertex on side 0.
// 0 or 10001.
int findseparator(Env *env, int n, const int64_t *begins, const int *adjacency, int *labels, int batch,
                  RandState *rand, WorkCounter *counter);

// One complete ordering of the factor's graph (the normal-equations graph
// of work, else the factor's matbeg / matind). method 3: one level of
// dissection; 1: dissection until every normal component is small; 2: the
// augmented graph with one level (only nz and ops are meaningful); 0: no
// dissection. nz includes the diagonal. A limit stores its status in the
// model and returns 0 early. 0 or 10001.
int dissectorder(Model *model, BarrierWork *work, BarrierFactor *factor, int method, RandState *rand, int *order,
                 int64_t *nz, double *ops, double oplimit, WorkCounter *counter, int thread, int batch,
                 WorkTimer *timer, double *lastreport);

// The same on an explicit pattern: vertices below rowvertices are labelled
// by degree, the others are set aside into the last class. env is used when
// model is null.
int dissectpattern(Env *env, Model *model, int n, int rowvertices, const int64_t *begins, const int *adjacency,
                   int method, RandState *rand, int *order, int64_t *nz, double *ops, double oplimit,
                   WorkCounter *counter, int thread, int batch, WorkTimer *timer, double *lastreport);

// The labelling steps of dissectpattern alone: classes by degree, then the
// separators of large normal components (method as there) labelled
// ORDER_CLASS_SEPARATOR. 0 or 10001.
int labelpattern(Env *env, Model *model, int n, int rowvertices, const int64_t *begins, const int *adjacency,
                 int method, RandState *rand, int *labels, WorkCounter *counter, int thread, int batch,
                 WorkTimer *timer, double *lastreport);

// Exact nonzeros of L (diagonal included) and operations (sum of squared
// column counts) of the elimination order pos (pos[v] = position of v).
// 0 or 10001.
int factorcolcounts(Env *env, int n, const int64_t *begins, const int *indices, const int *pos, int64_t *nz,
                    double *ops);

// Elimination tree of a pattern already in elimination order (parent -1 at
// roots); post (or null) receives a postorder: post[k] = the k-th node.
// 0 or 10001.
int elimtree(Env *env, int n, const int64_t *begins, const int *indices, int *parent, int *post);

// Logs "Elapsed ordering time" every DisplayInterval seconds of the timer
// and polls the host callback.
void orderprogress(Env *env, WorkTimer *timer, double *lastreport, WorkCounter *counter);

// Fills work's nepbegins / nepindices / nepnz / nepdim with the pattern of
// A*A' (rows, then one vertex per dense item). A limit stores its status in
// the model and returns 0. 0 or 10001.
int buildnormalgraph(Model *model, BarrierWork *work, WorkCounter *counter);
void freenormalgraph(Env *env, BarrierWork *work);

// Orders the factor: factor->perm receives the position of every vertex.
// work null orders the factor's own matbeg / matind pattern. nz (with the
// diagonal) and ops are the chosen order's estimates. With checkmemory the
// factor size is tested against the memory limits (status 17 on the soft
// ones). 0 or an error code; the model's status may carry a limit.
int computeordering(Model *model, BarrierWork *work, BarrierFactor *factor, int checkmemory, int64_t *nz,
                    double *ops, WorkTimer *timer, WorkCounter *counter);

// The model's status as the trial threads read and store it: atomic
// accesses, since several trials may meet a limit at once.
int orderstatus(const Model *model);
void setorderstatus(Model *model, int status);

// Thread body of one trial ordering (argument an OrderTrial).
void ordertrialworker(void *trial);

}  // namespace tvk
