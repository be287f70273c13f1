// Gomory mixed-integer cuts from rows of the optimal simplex tableau of the
// relaxation, and the efficacy scores of those cuts for branching
// candidates.
#pragma once

#include <cstdint>

#include "runtime/quad.h"

namespace tvk {

struct Env;
struct Model;
struct MipWork;
struct MipRelax;
struct NodeHandle;

// The GMI coefficient of an integer entry a of a row with fractional rhs
// part f0 (0 < f0 < 1), plain and strengthened.
double gmiintcoef(double a, double f0);
double gmistrongcoef(double a, double f0);
// The same functions on binary128 values, every step in binary128.
quad gmiintcoefquad(quad a, quad f0);
quad gmistrongcoefquad(quad a, quad f0);

// Receives one cut sum(val x) <= rhs over column indices (ascending) with
// its rank; a nonzero result ends the separator with it.
using GomorySink = int (*)(void *data, int n, const int32_t *ind, const double *val, double rhs, int rank);

// What the separator reads besides the relaxation LP: the MIP record
// (types of columns and model-row slacks, row coefficient magnitudes,
// global bounds, cutoff, objective step), the node (its bound, for the
// branching estimates; may be null) and the ranks of the relaxation's cut
// rows R .. m-1 (cutranks, may be null: the ranks the cuts keep as their
// origin).
struct GomoryInput {
  MipWork *mip;
  Model *lp;            // solved relaxation with its working record
  NodeHandle *node;     // may be null
  double nodebound;     // the relaxation's objective value
  const double *x;      // n + m values: columns, then row slacks b - a x
  const int32_t *cutranks;
  GomorySink sink;
  void *sinkdata;
};

// The separator on explicit inputs: see sepgomorydbl.
int gomorycuts(const GomoryInput *in, int ncand, const int *cand, int maxrank, int usecutoff, int *leftcount,
               int *leftlist, int *ncuts, double *work);
// The efficacy of the plain GMI cut of each candidate's tableau row
// (0 when it has none); *done 1 when computed.
int gomoryrowscores(const GomoryInput *in, int ncand, const int *cand, double *scores, int *done, double *work);
// Their binary128 instances, for a relaxation whose working record is
// binary128: the tableau rows, source rows and cuts are formed in
// binary128 from the binary128 factor (nothing without one), the cuts and
// scores handed out in double; no bounds are propagated from source rows.
int gomorycutsquad(const GomoryInput *in, int ncand, const int *cand, int maxrank, int usecutoff, int *leftcount,
                   int *leftlist, int *ncuts, double *work);
int gomoryrowscoresquad(const GomoryInput *in, int ncand, const int *cand, double *scores, int *done,
                        double *work);

// The inputs of the relaxation's separator and scores (both arithmetics):
// the cuts go to addsepcut at the node.
GomoryInput gomoryrelaxinput(NodeHandle *node, MipRelax *relax, const double *x);

// The separator of the cut loop: cuts of type 2 from the tableau rows of
// at most 200 of the fractional integer columns cand, queued with
// addsepcut; global bounds fixed against the cutoff when usecutoff is set;
// leftlist (capacity ncand, may be null) receives the sources that gave no
// cut (*leftcount its length); *ncuts grows by the cuts queued. 0, 10001
// or the result of a callee.
int sepgomorydbl(NodeHandle *node, MipRelax *relax, const double *x, int ncand, const int *cand, int maxrank,
                 int usecutoff, int *leftcount, int *leftlist, int *ncuts, double *work);
int gomoryscoresdbl(NodeHandle *node, MipRelax *relax, const double *x, int ncand, const int *cand, double *scores,
                    int *done, double *work);
// The binary128 instances, for a relaxation solved in binary128.
int sepgomoryquad(NodeHandle *node, MipRelax *relax, const double *x, int ncand, const int *cand, int maxrank,
                  int usecutoff, int *leftcount, int *leftlist, int *ncuts, double *work);
int gomoryscoresquad(NodeHandle *node, MipRelax *relax, const double *x, int ncand, const int *cand, double *scores,
                     int *done, double *work);
// Dispatchers by the precision of the relaxation's working record; nothing
// (result 0) without one.
int sepgomory(NodeHandle *node, MipRelax *relax, const double *x, int ncand, const int *cand, int maxrank,
              int usecutoff, int *leftcount, int *leftlist, int *ncuts, double *work);
int gomoryscores(NodeHandle *node, MipRelax *relax, const double *x, int ncand, const int *cand, double *scores,
                 int *done, double *work);

}  // namespace tvk
