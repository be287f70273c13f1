#include "env/errors.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"

namespace tvk {

int newsolpool(MipWork *mip) { return unbuilt(mipenv(mip), "the MIP solution pool"); }

void freesolpool(Env *env, SolutionPool **pool) {
  if (*pool) unbuilt(env, "the MIP solution pool");
}

int viewsolpool(Env *env, const SolutionPool *, PoolView *out) {
  *out = PoolView{};
  out->incumbent = -1;
  out->incumbentsrc = -1;
  out->bestobj = out->cutoff = out->firstnode = 1e100;
  return unbuilt(env, "the MIP solution pool");
}

int setpoolcutoff(Env *env, SolutionPool *, double) { return unbuilt(env, "the cutoff of the MIP solution pool"); }

int setpoolbestobj(Env *env, SolutionPool *, double) { return unbuilt(env, "the MIP solution pool"); }

double cutofffromvalue(MipWork *mip, double) {
  unbuilt(mipenv(mip), "the cutoff of the MIP solution pool");
  return 1e100;
}

double poolgaplimit(MipWork *mip) {
  unbuilt(mipenv(mip), "the pool-gap limit of the MIP solution pool");
  return 1e100;
}

int addpoolsol(MipWork *mip, const double *, const double *, int, int, WorkCounter *, double) {
  return unbuilt(mipenv(mip), "storing solutions in the MIP solution pool");
}

int addmipsol(MipWork *mip, NodeHandle *, const double *, int, int, int, int *out, WorkCounter *) {
  if (out) *out = 0;
  return unbuilt(mipenv(mip), "checking solutions for the MIP solution pool");
}

int isviolsmall(Env *env, double, double) {
  unbuilt(env, "the violation test of the MIP solution pool");
  return 0;
}

}  // namespace tvk
