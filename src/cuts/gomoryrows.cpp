// The precision dispatch of the Gomory separator and its scores.
#include "cuts/gomory.h"

#include "env/errors.h"
#include "lp/lpwork.h"
#include "mip/mipwork.h"
#include "model/model.h"
#include "node/node.h"

namespace tvk {

int sepgomoryquad(NodeHandle *, MipRelax *relax, const double *, int, const int *, int, int, int *leftcount, int *,
                  int *, double *) {
  if (leftcount) *leftcount = 0;
  return unbuilt(mipenv(relax->mip), "Gomory cuts from binary128 tableau rows");
}

int gomoryscoresquad(NodeHandle *, MipRelax *relax, const double *, int, const int *, double *, int *, double *) {
  return unbuilt(mipenv(relax->mip), "Gomory scores from binary128 tableau rows");
}

int sepgomory(NodeHandle *node, MipRelax *relax, const double *x, int ncand, const int *cand, int maxrank,
              int usecutoff, int *leftcount, int *leftlist, int *ncuts, double *work) {
  if (leftcount) *leftcount = 0;
  const LpWork *lp = relax && relax->lpmodel ? relax->lpmodel->lpwork : nullptr;
  if (!lp) return 0;
  if (lp->precision == 1)
    return sepgomoryquad(node, relax, x, ncand, cand, maxrank, usecutoff, leftcount, leftlist, ncuts, work);
  return sepgomorydbl(node, relax, x, ncand, cand, maxrank, usecutoff, leftcount, leftlist, ncuts, work);
}

int gomoryscores(NodeHandle *node, MipRelax *relax, const double *x, int ncand, const int *cand, double *scores,
                 int *done, double *work) {
  *done = 0;
  const LpWork *lp = relax && relax->lpmodel ? relax->lpmodel->lpwork : nullptr;
  if (!lp) return 0;
  if (lp->precision == 1) return gomoryscoresquad(node, relax, x, ncand, cand, scores, done, work);
  return gomoryscoresdbl(node, relax, x, ncand, cand, scores, done, work);
}

}  // namespace tvk
