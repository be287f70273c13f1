// Pseudo-cost sets: per column (and row slack) and branching direction, the
// observed rise of the objective bound per unit of bound change, so that
// branching can predict the gain of a branch without solving it. A MIP
// record owns three sets (objective gains, secondary gains, inference
// counts); workers of the parallel search work on copies whose increments
// are merged back in worker order.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct NodeHandle;
struct WorkerContext;

struct PseudoCostSet {
  // Positions: the n columns, then the m rows of the owner's model.
  int32_t *downcount;
  int32_t *upcount;
  double *downsum;  // while the count is 0 it may hold an inherited start
  double *upsum;
  // Strong-branch cache over the n columns, made on first use.
  int32_t *sbmark;  // worker node stamp when stored, -1 none
  double *sbiter;   // worker iteration stamp when stored
  double *sbvalue;  // the column's relaxation value
  double *sbdown;   // per-unit gains of the two children
  double *sbup;
  // Positions changed since the list was last emptied; absent until made.
  int32_t ntouched;
  int32_t *touchlist;
  int32_t *touchpos;  // index in touchlist, -1 when not listed
  int32_t reliability;  // observations per direction to count as reliable; -k adaptive up to k
  int32_t sbiterlimit;  // iteration limit of one strong-branch child (1 estimates only, -1 none)
  double sbtotal;       // strong-branch iterations charged to the set
  MipWork *owner;
  int32_t iscopy;
  int32_t npos;  // n + m
  int32_t ncols;  // n
};

// A new set over the columns and rows of the record's model; with a source
// and a map (new column i from source column map[i], the walk stops at the
// first negative entry) the averages of the source seed the sums.
int createpcostset(MipWork *mip, PseudoCostSet *source, const int32_t *map, PseudoCostSet **out);
// Counts, sums, reliability, iteration limit, total and owner; no cache and
// no touched list.
int copypcostset(MipWork *mip, const PseudoCostSet *set, PseudoCostSet **copy);
void freepcostset(Env *env, PseudoCostSet **set);
int resetpcosttouched(MipWork *mip, PseudoCostSet *set);
void freepcosttouched(Env *env, PseudoCostSet *set);
// Counts and sums of the source's touched positions, and its total.
void copypcosttouched(PseudoCostSet *dst, const PseudoCostSet *src);
// Adds to dst what src observed beyond base.
int mergepcostdelta(PseudoCostSet *dst, const PseudoCostSet *base, const PseudoCostSet *src);
void setpcostreliability(PseudoCostSet *set, int n);
// Every column of an orbit of the record's symmetry takes, per direction,
// the count and sum of the member with the largest average gain. 0 or
// 10001.
int sharepcostorbits(Env *env, MipWork *mip, PseudoCostSet *set);
void setsbiterlimit(MipWork *mip, PseudoCostSet *set, int a, int b, int c);
// One observation: a bound change of d (sign gives the direction) that
// raised the objective bound by gain.
void addpcostobs(PseudoCostSet *set, int col, double change, double gain);
// Weakens the branching directions of the node's ancestors that its result
// argues against.
void decayancestorpcosts(NodeHandle *node, PseudoCostSet *set);
int storesbcache(Env *env, WorkerContext *worker, PseudoCostSet *set, int col, double x, double downchg,
                 double downgain, double upchg, double upgain);
int hassbcache(const WorkerContext *worker, const PseudoCostSet *set, int col, double x);
int pcostinitialized(const PseudoCostSet *set, int col);
int ispcostunreliable(const WorkerContext *worker, NodeHandle *node, const PseudoCostSet *set, int col);
// dir 0 down, 1 up; second may be null.
double pcostunitgain(const WorkerContext *worker, const PseudoCostSet *set, const PseudoCostSet *second, int col,
                     int dir, double x);
void pcostscore(const WorkerContext *worker, const PseudoCostSet *set, const PseudoCostSet *second, int col,
                double *down, double *up, double x);
// The parallel rounds: base copies of the record's three sets, the
// workers' copies brought up to date from the record's touched positions,
// all touched lists emptied; after the round, every worker's increments
// added to the record's sets in worker-index order and the bases freed.
int startpcostround(MipWork *mip, PseudoCostSet *base[3]);
int mergepcostround(MipWork *mip, PseudoCostSet *base[3]);

// The objective pseudo-costs of the model's MIP search, for another search
// on the same space: n positions, the reliability rule and the strong-branch
// total; counts and sums, down then up (2n each), in new blocks of the
// model's environment owned by the caller. 10005 without a search. A model
// on a server forwards the call.
int getpseudocosts(Model *model, int *n, int *reliability, double *total, int32_t **counts, double **sums);
// Installs such statistics in the model's search; 10003 when n is not its
// number of positions.
int setpseudocosts(Model *model, int n, int reliability, double total, const int32_t *counts, const double *sums);

// The unit gain of one observation: max(gain, 1e-10) / (|change| + 0.001).
inline double pcostunit(double change, double gain) {
  double g = gain > 1e-10 ? gain : 1e-10;
  return g / ((change < 0 ? -change : change) + 0.001);
}

}  // namespace tvk
