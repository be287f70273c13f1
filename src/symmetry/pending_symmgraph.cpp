// Stand-ins of the detection graph and its refinement until they are built.
#include "env/errors.h"
#include "runtime/malloc.h"
#include "symmetry/symmgraph.h"

namespace tvk {

int buildsymmgraph(MipWork *, const double *, const double *, const SymmetryRec *, int, SymmGraph *g, SymmPart *,
                   SymmPart *, int *status, WorkCounter *) {
  *status = 1;
  return unbuilt(g->env, "the symmetry detection graph");
}
void freesymmgraph(SymmGraph *, SymmPart *, SymmPart *) {}
int newsymmpart(Env *env, int, bool, SymmPart *) { return unbuilt(env, "symmetry partitions"); }
void freesymmpart(Env *, SymmPart *) {}
void copysymmpart(const SymmPart *, SymmPart *) {}
int newsymmscratch(Env *env, int, SymmScratch *) { return unbuilt(env, "symmetry partitions"); }
void freesymmscratch(Env *, SymmScratch *) {}
int symmrefineside(SymmPart *, const int32_t *, int, const int32_t *, const int64_t *, const int32_t *,
                   const int32_t *, const int32_t *, SymmScratch *, WorkCounter *) {
  return 0;
}
int symmrefine(const SymmGraph *g, int, const int32_t *, int, SymmPart *, SymmPart *, SymmScratch *, WorkTimer *,
               int *, int *, WorkCounter *) {
  return unbuilt(g->env, "the refinement of symmetry partitions");
}
void symmmarksingletons(SymmPart *, SymmPart *, WorkCounter *) {}
int symmfirstrefine(const SymmGraph *g, SymmPart *, SymmPart *, SymmScratch *, WorkTimer *, int *, WorkCounter *) {
  return unbuilt(g->env, "the refinement of symmetry partitions");
}
uint32_t symmedgehash(int32_t, int32_t) { return 0; }

}  // namespace tvk
