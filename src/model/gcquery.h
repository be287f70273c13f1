// Reads of general-constraint data that the attribute layer and the
// fingerprint make. Each reader takes (model, first, count, list or null,
// out); a negative count means every general constraint.
#pragma once

#include <cstdint>

namespace tvk {

struct Model;

int getgenconstrtypes(Model *model, int first, int count, const int *list, int32_t *out);
// Name pointers stay owned by the model.
int getgenconstrnames(Model *model, int first, int count, const int *list, char **out);
// One option of function constraints: 0 FuncPieces (int32), 1 FuncPieceError,
// 2 FuncPieceLength, 3 FuncPieceRatio (double), 4 FuncNonlinear (int32).
int getfuncopt(Model *model, int first, int count, const int *list, void *out, int option);
// IISGenConstrForce values kept on the model; -1 when it keeps none. The
// bit names the change flag of the attribute.
int getiisgenconstrforce(Model *model, int bit, int first, int count, const int *list, int32_t *out);
// Folds every general constraint into the running fingerprint state.
int hashgenconstrs(Model *model, uint64_t *state);

}  // namespace tvk
