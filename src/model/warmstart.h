// A model's LP warm start: basis statuses, primal and dual start values,
// dual norms and the row-activity changes of the bound-only update; and the
// MIP starts a host queues for the update.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
template <class T> struct SparseVecT;
using SparseVec = SparseVecT<double>;

struct WarmStart {
  int32_t warned;     // the update-mode-1 warning was printed
  int32_t count;      // variables then constraints; negated while stale
  int32_t rowlen;     // length of the row-activity vector; negated while stale
  int32_t basisstate; // 0 none, 1 given, 2 checked, 3 carried over by the update
  int32_t basistouched;
  int32_t startkind;  // 0 none, 1 given, 2 primal and dual, 3 primal, 4 dual
  int32_t *basis;     // 0 basic, -1 lower, -2 upper, -3 superbasic, -10 not given
  double *start;      // PStart then DStart; 1e101 not given
  double *dualnorms;  // VDualNorm then CDualNorm
  SparseVec *rowact;  // count -1: dense
};

// Basis codes of the record.
constexpr int32_t WS_NOT_GIVEN = -10;
// Start values: not given; a queued MIP-start entry that changes nothing.
constexpr double WS_UNDEFINED = 1e101;
constexpr double MIPSTART_NOCHANGE = 1.11e101;

// Frees the record with its arrays; the pointer becomes null.
void freewarmstartrecord(Env *env, WarmStart **ws);
// Frees the model's warm start and forgets the cached fingerprint.
void freewarmstart(Model *model);
// Makes the record stale: start kind and basis state 0, start vector
// freed, positive counts negated.
void invalidatewarmstart(Env *env, WarmStart *ws);

// Makes the record when missing (sized for the model's counts, stale until
// given), or frees the parts sized for a smaller model; 0 or 10001.
int preparewarmstart(Model *model);
// 1 when a warm start may be set or read: UpdateMode 0, no queue, or no
// variables or constraints queued beyond n and m. Otherwise 0, after
// printing text once per record (null prints nothing).
int warmstartallowed(Model *model, int n, int m, const char *text);

// Basis: both halves (either may be null; both null forgets the basis), a
// range or list of the variable half, or of the constraint half.
int chgbasis(Model *model, const int *vbasis, const int *cbasis);
int chgvbasis(Model *model, int first, int count, const int *list, const int *values);
int chgcbasis(Model *model, int first, int count, const int *list, const int *values);
// Start values: kind 1 PStart, 2 DStart; a negative count with no values
// forgets the start, a negative count with values sets the whole half.
int chglpstart(Model *model, int kind, int first, int count, const int *list, const double *values);
// Dual norms of the variables (isconstr 0) or constraints (1); 10003 unless
// a basis covering the model is held.
int chgdualnorms(Model *model, int first, int count, const int *list, const double *values, int isconstr);

// MIP starts, queued for the update.
int setnumstart(Model *model, int number);
// The index of the start a write of Start with StartNumber -1 appends:
// the number of applied or queued starts, whichever is larger.
int nextmipstart(const Model *model);
// Makes the queued starts cover max(NumStart, number (1 for -1), queued)
// vectors of the queued variable count; 0 or 10001 (the queue dropped).
int preparemipstarts(Model *model, int number);
// Writes values into the start StartNumber selects (-1: a new one); clear
// first sets the whole vector undefined. 0, 10001, 10005 or 10006.
int chgmipstart(Model *model, int first, int count, const int *list, const double *values, int clear);
// Reallocates the first count vectors from oldlen to newlen entries (new
// entries "no change"; length 0 frees them); *length becomes newlen.
int extendpendingstarts(Env *env, double **starts, int32_t *length, int count, int oldlen, int newlen);

// Attribute adapters (getter and setter contract of the attribute table).
int getvbasisattr(Model *model, int reserved, int first, int count, const int *list, void *out);
int getcbasisattr(Model *model, int reserved, int first, int count, const int *list, void *out);
int getvdualnormattr(Model *model, int reserved, int first, int count, const int *list, void *out);
int getcdualnormattr(Model *model, int reserved, int first, int count, const int *list, void *out);
int setvbasisattr(Model *model, int first, int count, const int *list, const void *values);
int setcbasisattr(Model *model, int first, int count, const int *list, const void *values);
int setpstartattr(Model *model, int first, int count, const int *list, const void *values);
int setdstartattr(Model *model, int first, int count, const int *list, const void *values);
int setvdualnormattr(Model *model, int first, int count, const int *list, const void *values);
int setcdualnormattr(Model *model, int first, int count, const int *list, const void *values);
int setstartattr(Model *model, int first, int count, const int *list, const void *values);
int setnumstartattr(Model *model, int first, int count, const int *list, const void *values);

}  // namespace tvk
