// The binary128 instance of the Gomory separator and its scores, built
// from the templates shared with the double instance (gomorycore.h).
#include "cuts/gomory.h"
#include "cuts/gomorycore.h"

namespace tvk {

quad gmiintcoefquad(quad a, quad f0) { return gomorycore::gmiint<quad>(a, f0); }
quad gmistrongcoefquad(quad a, quad f0) { return gomorycore::gmistrong<quad>(a, f0); }

namespace gomorycore {
template int gomorycutst<quad>(const GomoryInput *, int, const int *, int, int, int *, int *, int *, double *);
template int gomoryscorest<quad>(const GomoryInput *, int, const int *, double *, int *, double *);
}  // namespace gomorycore

int gomorycutsquad(const GomoryInput *in, int ncand, const int *cand, int maxrank, int usecutoff, int *leftcount,
                   int *leftlist, int *ncuts, double *work) {
  return gomorycore::gomorycutst<quad>(in, ncand, cand, maxrank, usecutoff, leftcount, leftlist, ncuts, work);
}

int gomoryrowscoresquad(const GomoryInput *in, int ncand, const int *cand, double *scores, int *done,
                        double *work) {
  return gomorycore::gomoryscorest<quad>(in, ncand, cand, scores, done, work);
}

}  // namespace tvk
