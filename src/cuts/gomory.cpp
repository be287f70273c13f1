// Gomory mixed-integer cuts from rows of the optimal tableau of the
// relaxation. The tableau rows are formed in the model's own terms: the
// tableau row rho [A I] of the basis in the model's terms (computebinvarow),
// with the rows taken from the MIP record, so that neither scaling, flipped
// columns nor negated '>' rows of the LP record show in the cuts. For a
// quadratic objective the row rho of the basis inverse over the optimality
// system serves when it rests on model rows only. This file holds the
// double instance of the code shared with binary128 (gomorycore.h).
#include "cuts/gomory.h"
#include "cuts/gomorycore.h"

namespace tvk {

double gmiintcoef(double a, double f0) { return gomorycore::gmiint<double>(a, f0); }
double gmistrongcoef(double a, double f0) { return gomorycore::gmistrong<double>(a, f0); }

namespace gomorycore {
template int gomorycutst<double>(const GomoryInput *, int, const int *, int, int, int *, int *, int *, double *);
template int gomoryscorest<double>(const GomoryInput *, int, const int *, double *, int *, double *);
}  // namespace gomorycore

int gomorycuts(const GomoryInput *in, int ncand, const int *cand, int maxrank, int usecutoff, int *leftcount,
               int *leftlist, int *ncuts, double *work) {
  return gomorycore::gomorycutst<double>(in, ncand, cand, maxrank, usecutoff, leftcount, leftlist, ncuts, work);
}

int gomoryrowscores(const GomoryInput *in, int ncand, const int *cand, double *scores, int *done, double *work) {
  return gomorycore::gomoryscorest<double>(in, ncand, cand, scores, done, work);
}

namespace {

int queuecut(void *data, int n, const int32_t *ind, const double *val, double rhs, int rank) {
  return addsepcut(static_cast<NodeHandle *>(data), n, ind, val, '<', 2, rank, 0, rhs, 1.0, 0, nullptr);
}

}  // namespace

GomoryInput gomoryrelaxinput(NodeHandle *node, MipRelax *relax, const double *x) {
  GomoryInput in{};
  in.mip = relax->mip;
  in.lp = relax->lpmodel;
  in.node = node;
  in.nodebound = node && node->data ? node->data->bound : -1e100;
  in.x = x;
  in.cutranks = nullptr;
  in.sink = queuecut;
  in.sinkdata = node;
  return in;
}

int sepgomorydbl(NodeHandle *node, MipRelax *relax, const double *x, int ncand, const int *cand, int maxrank,
                 int usecutoff, int *leftcount, int *leftlist, int *ncuts, double *work) {
  GomoryInput in = gomoryrelaxinput(node, relax, x);
  return gomorycuts(&in, ncand, cand, maxrank, usecutoff, leftcount, leftlist, ncuts, work);
}

int gomoryscoresdbl(NodeHandle *node, MipRelax *relax, const double *x, int ncand, const int *cand, double *scores,
                    int *done, double *work) {
  GomoryInput in = gomoryrelaxinput(node, relax, x);
  return gomoryrowscores(&in, ncand, cand, scores, done, work);
}

}  // namespace tvk
