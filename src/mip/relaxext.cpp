#include "mip/relaxext.h"

#include "env/errors.h"
#include "mip/mipwork.h"

namespace tvk {

int classifyqrows(MipWork *mip, WorkCounter *) { return unbuilt(mipenv(mip), "types of quadratic rows"); }

int findpairvars(MipWork *mip, int *infeasible, WorkCounter *) {
  *infeasible = 0;
  return unbuilt(mipenv(mip), "pair variables");
}

void freepairvars(Env *env, MipWork *mip) {
  if (mip->pairvars) unbuilt(env, "pair variables");
}

int newconsset(MipWork *mip, int, int, ConsSet **out) {
  *out = nullptr;
  return unbuilt(mipenv(mip), "extra-row stores");
}

void freeconsset(Env *env, ConsSet **set) {
  if (*set) unbuilt(env, "extra-row stores");
}

int conssetsize(Env *env, const ConsSet *, int *rows, int64_t *nnz) {
  *rows = 0;
  *nnz = 0;
  return unbuilt(env, "extra-row stores");
}

int conssetdrop(Env *env, ConsSet *, const char *) { return unbuilt(env, "extra-row stores"); }

int addconssetrow(Env *env, ConsSet *, int, const int32_t *, const double *, char, double) {
  return unbuilt(env, "extra-row stores");
}

int getconssetrow(Env *env, const ConsSet *, int, double *, int *len, const int32_t **, const double **, int *) {
  if (len) *len = 0;
  return unbuilt(env, "extra-row stores");
}

int getconssetcol(Env *env, const ConsSet *, int, int *count, const int32_t **, const double **) {
  *count = 0;
  return unbuilt(env, "extra-row stores");
}

void freeproducts(Env *env, MipWork *mip) {
  if (mip->products) unbuilt(env, "product-term records");
}

void freeadaptcons(Env *env, MipWork *mip) {
  if (mip->adaptmap || mip->adaptcons) unbuilt(env, "adaptive rows");
}

int cycledominance(MipWork *mip, WorkCounter *) { return unbuilt(mipenv(mip), "the cycle-dominance analysis"); }

void freesymmetry(Env *env, MipWork *mip) {
  if (mip->symmetry || mip->symmchain) unbuilt(env, "symmetry records");
}

int getmccormickviols(MipWork *mip, WorkerContext *, NodeData *, WorkCounter *) {
  return unbuilt(mipenv(mip), "McCormick statistics of bilinear rows");
}

}  // namespace tvk
