// Reductions of the quadratic sweep that are not written yet. Each of these
// changes nothing and returns 0, so that the sweep and presolve go on
// without it; the quadratic constraints stay as they are for the later
// steps and the conversions.
#include "presolve/presolvequad.h"

namespace tvk {

int prepqcconerewrite(Env *, PresolveModel *) { return 0; }
int aggregateqceqcols(Env *, PresolveModel *, int) { return 0; }
int prepqcbinsquares(Env *, PresolveModel *) { return 0; }
int prepqclinrows(Env *, PresolveModel *) { return 0; }
int prepqcroundrhs(Env *, PresolveModel *) { return 0; }
int prepqccomplsos(Env *, PresolveModel *) { return 0; }
int prepqcsquarepair(Env *, PresolveModel *) { return 0; }
int prepqcdiffsquares(Env *, PresolveModel *) { return 0; }
int prepqcbinsplit(Env *, PresolveModel *) { return 0; }
int prepqobjtransfer(Env *, PresolveModel *) { return 0; }

}  // namespace tvk
