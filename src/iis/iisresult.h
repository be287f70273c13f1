// The IIS a driver leaves on its model, as the attribute layer reads it.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct Model;

struct IisResult {
  // One entry per element: variables (bit 0 lower bound, bit 1 upper bound
  // in the IIS), then linear, SOS, quadratic and general constraints
  // (nonzero: member). Null when the model has no elements.
  int32_t *members = nullptr;
  // 1 when the stored set is irreducible, 0 when the search stopped early.
  int32_t minimal = 0;
  int64_t nmembers = 0;
  // The force attributes in effect when the set was computed (null: all
  // -1); a later search may reuse the set only under the same flags.
  int32_t *lbforce = nullptr;
  int32_t *ubforce = nullptr;
  int32_t *constrforce = nullptr;
  int32_t *sosforce = nullptr;
  int32_t *qconstrforce = nullptr;
  int32_t *genconstrforce = nullptr;
  // While the general driver runs: the first error the host's callback
  // returned from a progress call; the run ends with it.
  int32_t cberror = 0;
};

// A new record with a zeroed membership array of count entries; null when
// memory runs out.
IisResult *newiisresult(Env *env, int64_t count);
// Frees *iis and clears it; null is accepted.
void freeiisresult(Env *env, IisResult **iis);
// Discards the model's IIS.
void dropiisresult(Model *model);
// Copies the model's six force arrays into iis; 10001 (nothing copied) when
// memory runs out.
int copyiisforces(Model *model, IisResult *iis);

// The model's IIS result; *out is null when it holds none.
int getiisresult(Model *model, const IisResult **out);

}  // namespace tvk
