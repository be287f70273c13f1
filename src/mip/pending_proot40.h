// The root relaxation solve and the root cut rounds as root processing
// calls them, until their own header is in place.
#pragma once

namespace tvk {

struct MipWork;
struct MipRelax;
struct NodeData;
struct NodeHandle;
struct WorkCounter;

int rootcutloop(NodeHandle **node, MipRelax *relax, int degenmoves, int round, int final, int helpertype,
                int dropflag, WorkCounter *counter);
int rootnodecallback(MipWork *mip, int alsonode, WorkCounter *counter);
void updaterootbound(NodeData **data, int keepfirst, int *updated, WorkCounter *counter);
struct RootRounds {
  int maxrounds;
  int minrounds;
  double growthweight;
  double progresstol;
  int postcheck;
  double target;
};
int readrootrounds(MipWork *mip, RootRounds *out);
int rootcutrounds(NodeHandle **root, MipRelax *relax, const RootRounds *rr, WorkCounter *counter);

}  // namespace tvk
