// The optimality proof of a four-colour edge colouring: the part of the
// reduction that picks the rows of the small relaxation it solves.
// prepedgecolor itself is declared with the other clique reductions in
// presolve/prepcliqs.h.
#pragma once

namespace tvk {

struct Env;
struct PresolveModel;

// Reads the working model as an edge-colouring model of a graph with
// nodes of degree three at most, looks for a five-cycle with its spokes and
// spoke-end edges in the first colour and, when one fits, sets keep[i] = 1
// for every row of the relaxation that holds that part of the graph (keep
// has one entry per row of the model, all zero on entry). *found is 1 when
// such a part was found, else 0 with keep all zero. 0 or 10001.
int edgecolorrows(Env *env, PresolveModel *pm, char *keep, int *found);

}  // namespace tvk
