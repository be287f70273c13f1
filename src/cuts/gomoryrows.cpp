// The precision dispatch of the Gomory separator and its scores.
#include "cuts/gomory.h"

#include "lp/lpwork.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "node/node.h"

namespace tvk {

// Packs node, relaxation and point into one GomoryInput on the stack and lends it to the binary128
// kernel for the call. sepgomory gets here only after it has found relax and its LP work non-null.
int sepgomoryquad(NodeHandle *node, MipRelax *relax, const double *x, int ncand, const int *cand, int maxrank,
                  int usecutoff, int *leftcount, int *leftlist, int *ncuts, double *work) {
  GomoryInput in = gomoryrelaxinput(node, relax, x);
  return gomorycutsquad(&in, ncand, cand, maxrank, usecutoff, leftcount, leftlist, ncuts, work);
}

int gomoryscoresquad(NodeHandle *node, MipRelax *relax, const double *x, int ncand, const int *cand, double *scores,
                     int *done, double *work) {
  GomoryInput in = gomoryrelaxinput(node, relax, x);
  return gomoryrowscoresquad(&in, ncand, cand, scores, done, work);
}

int sepgomory(NodeHandle *node, MipRelax *relax, const double *x, int ncand, const int *cand, int maxrank,
              int usecutoff, int *leftcount, int *leftlist, int *ncuts, double *work) {
  // Cleared before the LP test, so the early return leaves 0 here rather than an old value;
  // leftcount may be null.
  if (leftcount) *leftcount = 0;
  const LpWork *lp = relax && relax->lpmodel ? relax->lpmodel->lpwork : nullptr;
  // Having no LP is not an error: the status is 0 and *ncuts keeps its value.
  if (!lp) return 0;
  // Exactly 1 selects binary128; any other value takes the double path.
  if (lp->precision == 1)
    return sepgomoryquad(node, relax, x, ncand, cand, maxrank, usecutoff, leftcount, leftlist, ncuts, work);
  return sepgomorydbl(node, relax, x, ncand, cand, maxrank, usecutoff, leftcount, leftlist, ncuts, work);
}

// Unlike leftcount in sepgomory, done must not be null. Without an LP it stays 0 and scores is not
// written, so the return status alone does not show that scores were computed.
int gomoryscores(NodeHandle *node, MipRelax *relax, const double *x, int ncand, const int *cand, double *scores,
                 int *done, double *work) {
  *done = 0;
  const LpWork *lp = relax && relax->lpmodel ? relax->lpmodel->lpwork : nullptr;
  if (!lp) return 0;
  if (lp->precision == 1) return gomoryscoresquad(node, relax, x, ncand, cand, scores, done, work);
  return gomoryscoresdbl(node, relax, x, ncand, cand, scores, done, work);
}

}  // namespace tvk
