// Stand-ins of the detection graph until it is built.
#include "env/errors.h"
#include "symmetry/symmgraph.h"

namespace tvk {

int buildsymmgraph(MipWork *, const double *, const double *, const SymmetryRec *, int, int, WorkTimer *, SymmGraph *g,
                   SymmPart *, SymmPart *, int *status, WorkCounter *) {
  *status = 1;
  return unbuilt(g->env, "the symmetry detection graph");
}
void freesymmgraph(SymmGraph *, SymmPart *, SymmPart *) {}

}  // namespace tvk
