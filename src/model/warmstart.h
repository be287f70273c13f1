// A model's LP warm start: basis statuses, primal and dual start values,
// dual norms and the row-activity changes of the bound-only update.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;
struct SparseVec;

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

// Frees the record with its arrays; the pointer becomes null.
void freewarmstartrecord(Env *env, WarmStart **ws);
// Frees the model's warm start and forgets the cached fingerprint.
void freewarmstart(Model *model);

}  // namespace tvk
