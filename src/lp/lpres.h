// What the attribute layer reads of a model's LP result beyond the basis
// (lp/lpbasis.h): values of the working record or of the stored solution in
// the host's terms, the basis head, certificates of infeasibility and
// unboundedness, condition measures and sensitivity ranges.
//
// A range or list argument is (first, count, list or null, out): with a
// list, out[i] belongs to index list[i]; without, to first + i.
#pragma once

#include <cstdint>

namespace tvk {

struct Model;
template <class T> struct SparseVecT;
using SparseVec = SparseVecT<double>;
struct WorkCounter;

// Whole X and Slack vectors (either may be null); 10005 without a solution.
int getlpxslack(Model *model, double *x, double *slack);
// Gives a model without InteriorSol one holding a snapshot of the LP
// solution of its working record. 0 or an error code.
int savelpsolution(Model *model);
// Slacks and reduced costs of the LP working record.
int getlpslack(Model *model, int first, int count, const int *list, double *out);
int getlprc(Model *model, int first, int count, const int *list, double *out);
// Values of the stored (barrier, PDHG or snapshot) solution: the interior
// record's, else those kept after crossover; 10005 when neither exists.
// The offset of the slack and dual readers is 0 for linear constraints and
// the number of linear constraints for quadratic ones.
int getstoredx(Model *model, int first, int count, const int *list, double *out);
int getstoredslack(Model *model, int offset, int first, int count, const int *list, double *out);
int getstoredrc(Model *model, int first, int count, const int *list, double *out, WorkCounter *work);
// Without a work counter no quadratic-constraint duals are derived.
int getstoredpi(Model *model, int offset, int first, int count, const int *list, double *out, WorkCounter *work);

// The basic variable of each row position of the working record's factor.
int getbasishead(Model *model, const int32_t **head);

// Farkas certificate of an infeasible LP: the dual (a negative count in it
// means dense values, one per constraint; null when not wanted) and the
// proof value.
int getfarkas(Model *model, int *kind, SparseVec *dual, double *proof, WorkCounter *work);
// Unbounded ray over the columns; the vector has room for max(n, m) entries.
int getunbdray(Model *model, SparseVec *ray, WorkCounter *work);

// Condition measures of the working basis; 10005 without a factored basis.
// The condition estimate itself is dispatched by computekappa
// (lp/quaddbl.h); basiskappa is its instance of one precision.
template <class T> int basiskappa(Model *model, double *out, WorkCounter *work);
extern template int basiskappa<double>(Model *model, double *out, WorkCounter *work);
extern template int basiskappa<__float128>(Model *model, double *out, WorkCounter *work);
int getkappaexact(Model *model, double *out, WorkCounter *work);
int getn2kappa(Model *model, double *out);

// Sensitivity ranges of the optimal basis; each output may be null.
int getsaobj(Model *model, int first, int count, const int *list, double *low, double *up, WorkCounter *work);
int getsabounds(Model *model, int first, int count, const int *list, double *lblow, double *lbup, double *ublow,
                double *ubup, WorkCounter *work);
int getsarhs(Model *model, int first, int count, const int *list, double *low, double *up, WorkCounter *work);

}  // namespace tvk
