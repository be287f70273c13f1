// The double and binary128 dispatch: every operation on the factor, the
// pricing records or the simplex vectors of an LP working record that code
// outside the kernels needs goes through one of these, which picks the
// instance by the record's precision flag. This is the only place that
// switches on that flag.
#pragma once

#include <cstdint>

namespace tvk {

struct LpWork;
struct Model;
struct WorkCounter;
template <class T> struct SparseVecT;
using SparseVec = SparseVecT<double>;

// Factor readers. They pick by the filled factor slot, the double one first,
// and answer the fixed value given when the record is null or has no factor.
const int32_t *getbasishead(const LpWork *lp);  // null
int getfactorupdates(const LpWork *lp);         // -1
int getfactorstate(const LpWork *lp);           // 0; 2 asks the simplex to stop at the next refactorisation
int getfactorfresh(const LpWork *lp);           // -1

// The slack-start mark of the active factor (the one of the record's
// precision): 1 makes the next factorisation start from the slack basis,
// 0 factorises the statuses as they stand. Nothing without a factor.
void setslackstart(LpWork *lp, int mark);

// The simplex runs on the model's LP working record, which must exist; they
// return what the run returns.
int runprimalsimplex(Model *model, WorkCounter *work);
int rundualsimplex(Model *model, WorkCounter *work);
int runsifting(Model *model, WorkCounter *work);
int runpwlsimplex(Model *model, WorkCounter *work);
int runqpsimplex(Model *model, WorkCounter *work);
int setupdualstart(Model *model, const int32_t *basisstatus, WorkCounter *work);

// Record-level operations.
int initlufactor(LpWork *lp);
void setupdatelimit(LpWork *lp);
// Writes reduced costs (n) and row duals (m) in the user's scale into the
// record's reduced costs, in its scale and precision.
void setlpduals(LpWork *lp, const double *rc, const double *pi);

// ---- Results of the working record, in the host's terms ----
// A range or list argument is (first, count, list or null, out): out[i]
// belongs to list[i], or to first + i. The guarded readers return 10005
// (recorded on the model) when the state they name is missing.

// Primal values (n) and slacks (m) of the record, unscaled; no flip or
// sense restored. Either output may be null.
int copylpxslack(LpWork *lp, double *x, double *slack);
// The same for a record in the QP layout, in the columns and rows of the
// record's model; 10005 while the record holds no basis (a run that ended
// before it had one).
int copyqplpxslack(LpWork *lp, double *x, double *slack);
// X and Slack entries; the model must have a working record.
int getlpx(Model *model, int first, int count, const int *list, double *out);
int getlpslack(Model *model, int first, int count, const int *list, double *out);
// Every reduced cost (n) and row dual (m) in minimisation form (internal
// users; either may be null, both null gives 0 at once); from the interior
// solution without a working record. Needs the problem data.
int getlprcpi(Model *model, double *rc, double *pi);
// RC and Pi entries, the objective sense applied; need the record and the
// problem data.
int getlprc(Model *model, int first, int count, const int *list, double *out);
int getlppi(Model *model, int first, int count, const int *list, double *out);
// VBasis entries (0 basic, -1 lower, -2 upper, -3 superbasic) from a checked
// warm-start basis, else the working record; needs the problem data.
int getlpvbasis(Model *model, int first, int count, const int *list, int *out);
// Dual norms of variables (isconstr 0) or constraints (1): mode 2 the kept
// pricing weights, else squared norms of rows of the inverse basis; 0 for
// nonbasic ones. Nothing without a working record; returns 0.
int getlpdualnorm(Model *model, int first, int count, const int *list, double *out, int isconstr, int mode);
// Condition measures of the factored basis (0 without rows, 1 for an
// all-slack basis). Kappa needs the problem data, a record without bad
// index and a factor; KappaExact the data, record and factor; N2Kappa also
// a dual pricing record with pricing mode 1.
int computekappa(Model *model, double *kappa, WorkCounter *work);
int getkappaexact(Model *model, double *out, WorkCounter *work);
int getn2kappa(Model *model, double *out);

// ---- Solves with the basis (user terms; results always sparse) ----
// B is the basis matrix of the user's columns and slack unit columns.
// Output vectors need room for m entries (n + m for computebinvarow).
int lpfsolve(Model *model, const SparseVec *b, SparseVec *x, WorkCounter *work);  // x = B^-1 b
int lpbsolve(Model *model, const SparseVec *b, SparseVec *x, WorkCounter *work);  // x = B^-T b
int computebinvcol(Model *model, int j, SparseVec *x, WorkCounter *work);   // B^-1 a_j, j a variable
int computebinvj(Model *model, int j, SparseVec *x, WorkCounter *work);     // column j of B^-1
int computebinvrow(Model *model, int i, SparseVec *x, WorkCounter *work);   // row i of B^-1
int computebinvarow(Model *model, int i, SparseVec *x, WorkCounter *work);  // row i of B^-1 [A I]

// ---- Certificates ----
// Farkas certificate of an infeasible LP: kind >= 0 the column with
// crossed bounds (empty dual, proof the gap), -1 from the dual simplex, -2
// from primal phase one; dual (null when not wanted) over the rows, proof
// the infeasibility. Needs status 3 and the state of one form.
int getfarkas(Model *model, int *kind, SparseVec *dual, double *proof, WorkCounter *work);
// Whether the dual simplex's proof row of an infeasible LP holds as a
// Farkas proof once its multipliers are refined and mended: 0 it does, 1
// it does not (or there is no such row), else an error.
int dualproofsound(Model *model, WorkCounter *work);
// Unbounded ray over the columns (room for max(n, m) entries); status 5.
int getunbdray(Model *model, SparseVec *ray, WorkCounter *work);

// Estimated objective increases of forcing basic column j, now at the
// value x, down to lo and up to hi (user terms, internal objective sense):
// one dual pivot with bound flips along its tableau row; 1e100 when the
// row proves the move impossible, 0 for both when no estimate can be made
// (no record, j not basic, x not its value, a target not beyond it).
void pivotobjdelta(Model *model, int j, double *down, double *up, WorkCounter *work, double x, double lo, double hi);
// The same plus the record's current objective value.
void pivotobjbounds(Model *model, int j, double *down, double *up, WorkCounter *work, double x, double lo, double hi);

// ---- Sensitivity ranges of an optimal basis (each output may be null;
// count negative: every column or row) ----
int getsaobj(Model *model, int first, int count, const int *list, double *low, double *up, WorkCounter *work);
int getsabounds(Model *model, int first, int count, const int *list, double *lblow, double *lbup, double *ublow,
                double *ubup, WorkCounter *work);
int getsarhs(Model *model, int first, int count, const int *list, double *low, double *up, WorkCounter *work);

// Stand-ins for instances behind the dispatchers, for the tests of the
// driver and the services: every non-null member replaces its instance in
// both precisions. Installed for the whole process (not thread-safe);
// null restores the instances. Library code never installs any.
struct LpInstanceHooks {
  int (*primalsimplex)(Model *model, WorkCounter *work);
  int (*dualsimplex)(Model *model, WorkCounter *work);
  int (*sifting)(Model *model, WorkCounter *work);
  int (*setuplufactor)(LpWork *lp);
  int (*computekappa)(Model *model, double *kappa, WorkCounter *work);
};
void setlpinstancehooks(const LpInstanceHooks *hooks);

}  // namespace tvk
