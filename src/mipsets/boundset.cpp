#include "env/errors.h"
#include "mip/mipwork.h"
#include "mipsets/mipsets.h"

namespace tvk {

int newboundset(MipWork *mip, WorkCounter *) { return unbuilt(mipenv(mip), "the global bound set of the MIP search"); }

void freeboundset(Env *env, BoundSet **set) {
  if (*set) unbuilt(env, "the global bound set of the MIP search");
}

int viewdomain(Env *env, const BoundSet *, DomainView *out) {
  *out = DomainView{};
  return unbuilt(env, "the domain store of the MIP search");
}

int setcutoffbd(MipWork *mip, int, char, double, double) {
  return unbuilt(mipenv(mip), "cutoff-dependent bounds");
}

int applycutoffbds(MipWork *mip, WorkCounter *) { return unbuilt(mipenv(mip), "cutoff-dependent bounds"); }

int fixbyimplbds(MipWork *mip, WorkCounter *) { return unbuilt(mipenv(mip), "fixings by implied bounds"); }

int setupobjcutoffbds(MipWork *mip, WorkCounter *) { return unbuilt(mipenv(mip), "objective-cutoff bounds"); }

int objcutoffbounds(MipWork *mip, double, WorkCounter *) {
  return unbuilt(mipenv(mip), "bounds from the objective cutoff");
}

int setdomainrclinks(MipWork *mip, const double *, const int32_t *, int, double) {
  return unbuilt(mipenv(mip), "the domain store of the MIP search");
}

int domainsync(MipWork *mip, WorkCounter *) { return unbuilt(mipenv(mip), "the domain store of the MIP search"); }

}  // namespace tvk
