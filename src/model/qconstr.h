// Quadratic, bilinear and cone constraints: queueing them in the model's
// pending-change record, and the setters of the quadratic-constraint
// attributes. The model update appends and applies what is queued.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct PendingQConstrs;

// Per-quadratic-constraint change bits of the queue.
enum : int32_t {
  QF_DELETE = 0x1,
  QF_SENSE = 0x2,
  QF_RHS = 0x4,
  QF_NAME = 0x8,
  QF_TAG = 0x20,
  QF_IISFORCE = 0x800,
};

// Magnitude below which a merged coefficient counts as cancelled,
// relative to the largest of its summands and partial sums: 5 x 2^-51.
constexpr double QC_CANCEL = 5.0 / 2251799813685248.0;

// Appends one quadratic constraint to the queue, normalised: linear terms
// sorted by variable and merged, quadratic terms stored with first <=
// second, sorted by pair and merged; a merged value at most TORV_PAR_ZERO,
// or at most QC_CANCEL times the largest magnitude that went into it, is
// dropped (with a warning once per queue). The sense may be a letter
// (L, G, E in either case). Indices and values are trusted; the name slot
// is left empty. 0, 10001, 10003 (bad sense) or 10025 (over 2 billion
// constraints or entries), with the message recorded; discarding is the
// caller's.
int queueqconstr(Env *env, Model *model, PendingQConstrs *queue, int numlnz, const int *lind, const double *lval,
                 int numqnz, const int *qrow, double rhs, const int *qcol, const double *qval, char sense);

// Queues a bilinear constraint (a linear part and one product of two
// variables) for internal model builders. With flip, a '>' row is stored
// as '<' with every value negated; the sense is otherwise stored as given.
// Linear entries at most TORV_PAR_ZERO in magnitude are left out, in the
// given order. A name goes into the model's name store (at most 255
// characters, else 10003). 0, 10001 or 10003; no message for 10001 and no
// discarding: the caller handles the code.
int addconstrinternal(Env *env, Model *model, int numlnz, const int *lind, const double *lval, int var1, int var2,
                      char sense, double coef, double rhs, const char *name, int flip);

// Opens the model's record, makes its quadratic-constraint sub-record and
// the per-constraint change flags (one per quadratic constraint of the
// model) when absent; 0 or 10001.
int openqconstrchanges(Model *model, PendingQConstrs **out);

// Attribute setters of existing quadratic constraints: (model, first,
// count, list or null, values); a count below zero selects every
// quadratic constraint as of the last update. Indices must lie below
// NumQConstrs (10006). Every failure drops all queued changes.
int chgqcrhs(Model *model, int first, int count, const int *list, const double *values);
int chgqcsense(Model *model, int first, int count, const int *list, const char *values);
// An empty or null name queues "QC%d" with the constraint's index.
int chgqcname(Model *model, int first, int count, const int *list, const char *const *values);
// Quadratic constraints added without a name get theirs when it is first
// read: "QC%d" with the constraint's index, kept in the name store. The
// selection is first..first+count-1 or the listed constraints, already
// range-checked; a negative count selects every constraint. Nothing for a
// model that keeps no names. 0 or 10001.
int makeqcdefaultnames(Model *model, int first, int count, const int *list);
// An empty or null tag queues the removal of the tag.
int chgqctag(Model *model, int first, int count, const int *list, const char *const *values);
// bit must be QF_IISFORCE, else 10003.
int chgiisqconstrforce(Model *model, int bit, int first, int count, const int *list, const int *values);

// The setters in the attribute table's contract.
int setqcrhsattr(Model *model, int first, int count, const int *list, const void *values);
int setqcsenseattr(Model *model, int first, int count, const int *list, const void *values);
int setqcnameattr(Model *model, int first, int count, const int *list, const void *values);
int setqctagattr(Model *model, int first, int count, const int *list, const void *values);
int setiisqconstrforceattr(Model *model, int first, int count, const int *list, const void *values);

}  // namespace tvk
