// Reductions of the MIP presolve pass sequence that belong to the presolve
// framework and the LP presolve but are not written yet: the parity
// reduction, the dual bound reduction on the linked form, and the
// aggregator family on the linked form. Each returns 0 or a status that
// ends the presolve run.
#pragma once

namespace tvk {

struct Env;
struct PresolveModel;

// Parity constraints over binaries.
int prepxorred(PresolveModel *pm, Env *env);
// Dual bounds propagated on the linked form.
int prepdualboundslinked(PresolveModel *pm, Env *env);
// The aggregator; and the aggregation of continuous columns through short
// equations, *eliminated 1 when a column went.
int prepaggregate(PresolveModel *pm, Env *env);
int prepeqaggregate(PresolveModel *pm, Env *env, int *eliminated);

}  // namespace tvk
