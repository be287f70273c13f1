// Symmetry reductions of the MIP and LP presolve: the aggregation of
// interchangeable columns and rows found by the class refinement, and the
// complementing and splitting of binary columns that turns symmetries
// hidden by x versus 1 - x into plain ones.
#pragma once

namespace tvk {

struct Env;
struct PresolveModel;

// Refines the live columns and rows of pm into classes of interchangeable
// items (maxiters, ratio and budget go to the refinement; *outcome its
// outcome, 0 at entry). With aggregate set and a verified partition
// (outcome 1 or 2), every column class is merged into its smallest member
// (a type-19 record per class, the others substituted by it) and every row
// class keeps its first row. Aggregation needs the linked form; in the
// compressed form the step only reports. 0, 10001, or the error of the
// refinement, the record or the substitution.
int prepsymmaggregate(Env *env, PresolveModel *pm, int maxiters, int aggregate, int *outcome, double ratio,
                      double budget);

// Complements binary columns whose complemented literal matches another
// column's literal, and splits a zero-cost binary whose literal matches its
// own complement into x and a new binary x' with x + x' = 1 (the new
// column takes the negative coefficients). Models with quadratic terms are
// left alone. 0, 10001, or the error of the hash table, the growth or the
// record calls.
int prepsymmtrans(Env *env, PresolveModel *pm);

}  // namespace tvk
