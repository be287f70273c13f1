// The numeric side of the barrier factorisation: the left-looking
// supernodal L*D*L' of a factor whose structure the symbolic factorisation
// fixed, its threads and triangular solves, the single-precision instance,
// the column blocks of the A*Theta*A' assembly, the Bunch-Kaufman panel
// kernel of indefinite factors and the KKT factor service.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct WorkCounter;
struct BarrierWork;
struct BarrierFactor;
struct FactorThread;

// Offsets (in doubles) of the regions of a thread's panel buffer.
constexpr int PANEL_BLOCK_LEN = 57600;       // dense diagonal block, at most 240 x 240
constexpr int PANEL_W_OFFSET = 57600;        // update operand W
constexpr int PANEL_C_OFFSET = 115200;       // zeroed accumulator C

// ---- numeric factorisation (cholesky.cpp) ----

// One factorisation with the fall-back from single to double precision.
// work is null in modes 1 and 2; workmeter may be null. 0 or an error code.
int numericfactor(Model *model, BarrierWork *work, BarrierFactor *factor, WorkCounter *workmeter);
// One factorisation at the factor's current precision.
int numericfactorpass(Model *model, BarrierWork *work, BarrierFactor *factor, WorkCounter *workmeter);
// Factors panel p, or takes it up again at source panel resume (-3: fresh).
// rec, when given, is the running thread's record: its limits are tested
// between the source updates (see factorlimitpoint).
void factorpanel(Model *model, BarrierWork *work, BarrierFactor *factor, int panel, int resume,
                 double *minratio, int *tinycount, int *twobytwocount, int *relmap, double *workarea,
                 FactorThread *rec = nullptr);
// Adds the update of finished source panel `source` (position: where the
// target's first column sits in its row list) to target panel `target`.
void applypanelupdate(BarrierFactor *factor, int source, int position, int target, const int *relmap,
                      double *targetblock, double *W, double *C);
// Column c of L: rows and values (the diagonal entry (c, 1) first, then the
// entries above 1e-10 in magnitude); returns and stores the count.
int getfactorcolumn(BarrierFactor *factor, int column, int *count, int *rows, double *values);

// ---- Bunch-Kaufman panel kernel (bkpanel.cpp) ----

// Factors the dense block of an indefinite panel with 1x1 and 2x2 pivots
// and solves and scales the panel's rectangle in storage.
void bkfactorblock(BarrierFactor *factor, int panel, double *minratio, int *tinycount, int *twobytwocount,
                   double *block);
// Symmetric interchange of positions i < j of the panel (block, rectangle,
// pivotmark).
void swappanelpivots(BarrierFactor *factor, double *block, int panel, int i, int j);

// ---- threads and triangular solves (parfactor.cpp) ----

int parallelfactor(Model *model, BarrierFactor *factor);
// Adds ops estimated operations to the thread's count and, once about 1e7
// have passed since its last test, tests the time, work, memory and
// interrupt limits (thread 0 also polls the host); a limit reached marks
// the factorisation stopped. One dense trailing block can hold nearly all
// of a factorisation's work, so testing only between tasks or panels
// lets a solve overrun its time limit by whole factorisations.
void factorlimitpoint(FactorThread *rec, double ops);
void factorworker(void *threadrec);
// L*y = x in place, and L'*z = x in place (interchanges of indefinite
// panels applied). 0 always; the int keeps the solve interfaces alike.
int parallelforwardsolve(Model *model, BarrierFactor *factor, double *x);
int parallelbackwardsolve(Model *model, BarrierFactor *factor, double *x);
void forwardsolveworker(void *threadrec);
void backwardsolveworker(void *threadrec);
// The substitutions over the panels of the column range [first, end); each
// waits for the panels it needs and marks its own as solved.
void forwardsolverange(BarrierFactor *factor, int first, int end, double *maximum, double *x);
void backwardsolverange(BarrierFactor *factor, int first, int end, double *x);
// Multiplies x by D^-1 (2x2 blocks inverted as blocks; 0 at dropped pivots).
void applyinversepivots(const BarrierFactor *factor, double *x);
// in -> out = (L*D*L')^-1 * in; out may be in.
int solvefactor(Model *model, BarrierFactor *factor, const double *in, double *out);
// Counts positive, negative and zero pivots into npos, nneg and nzero.
void countinertia(BarrierFactor *factor);

// ---- single precision and GPU entries (singlefactor.cpp) ----

// The automatic choice of single precision before the first numeric
// factorisation: 1 when the factor should run in single precision.
// quickstart is TORV_PAR_BARQUICKSTART; pureqcp, dense and gpu the
// exclusions; nz the nonzeros of A.
int choosesingleprecision(const BarrierFactor *factor, int quickstart, int pureqcp, int dense, int gpu,
                          double nz);
int gpusymbolicstep1(Model *model, BarrierWork *work);
int gpusymbolicstep2(Model *model, BarrierWork *work);
int gpusymbolic(Model *model, BarrierWork *work);
int gpufactor(Model *model, BarrierWork *work, BarrierFactor *factor, WorkCounter *workmeter);
int gpusolve(Model *model, BarrierWork *work, double *dx, double *dy, const double *rx, const double *ry);
int gpuiterativesolve(Model *model, BarrierWork *work, BarrierFactor *factor, double *dx, double *dy,
                      const double *rx, const double *ry, WorkCounter *counter);
int gpufreebarrier(Model *model, BarrierWork *work);
int gpufreecontext(Model *model);
void *gpufreeiterative();

// ---- column blocks of the normal-matrix assembly (colblock.cpp) ----

int setupcolumnblocks(Model *model, BarrierWork *work, BarrierFactor *factor);
void assemblecolumnblocks(Model *model, BarrierWork *work, BarrierFactor *factor, int panel, const int *relmap,
                          int *positions, double *denseblock, double *C);

// ---- KKT factor service (kktfactor.cpp) ----

int newkktfactor(Env *env, int n, BarrierFactor **factor);
void freekktfactor(BarrierFactor *factor, Env *env);
int kktsymbolic(BarrierFactor *factor, Model *model, int n, int64_t *begins, int *indices, double *diagonal,
                double *values, WorkCounter *worktimer);
int kktfactor(BarrierFactor *factor, Model *model, int n, int64_t *begins, int *indices, double *diagonal,
              double *values, WorkCounter *worktimer);
int kktsolve(BarrierFactor *factor, Model *model, const double *rhs, double *x);
void getkktstats(const BarrierFactor *factor, double *nz, double *ops, int *npos, int *nneg, int *nzero,
                 int *tiny, int *threads);
int setupkktfactor(BarrierFactor **factor, Model *model, int n, int64_t *begins, int *indices,
                   double *diagonal, double *values, WorkCounter *worktimer);
int barkktfactor(Model *model, BarrierWork *work, BarrierFactor *factor, WorkCounter *worktimer);
int barkktsolve(Model *model, BarrierFactor *factor, double *dx, double *dy, const double *rx,
                const double *ry);
void kktcolumnpattern(const BarrierFactor *factor, int position, const int *perm, const int *invperm,
                      int *marks, int *out, int *count);

}  // namespace tvk
