// The probing context of the MIP presolve: a compact copy of the working
// model on which the probes, their propagation and the parallel probing
// tasks run, with its row activities and the objective bound of a box.
#pragma once

namespace tvk {

struct PresolveModel;

// The lower bound of the working model's objective over the box [lb, ub],
// with obj its linear costs. *usable (may be null) is 1 when a cutoff test
// may use the bound: dual reductions are allowed, a cutoff exists, the
// objective is linear with a nonzero cost and the bound is finite.
double probeobjbound(const PresolveModel *pm, int dualreductions, const double *lb, const double *ub,
                     const double *obj, int *usable);

}  // namespace tvk
