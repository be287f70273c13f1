// Reads of general-constraint data that the attribute layer and the
// fingerprint make, and the attribute setters that queue changes of
// existing general constraints. Each reader takes (model, first, count,
// list or null, out); a negative count means every general constraint.
// Reads see the general constraints of the last update.
#pragma once

#include <cstdint>

namespace tvk {

struct Model;

int getgenconstrtypes(Model *model, int first, int count, const int *list, int32_t *out);
// Name pointers stay owned by the model; null while names are suppressed.
int getgenconstrnames(Model *model, int first, int count, const int *list, char **out);
// One option of function constraints: 0 FuncPieces (int32), 1 FuncPieceError,
// 2 FuncPieceLength, 3 FuncPieceRatio (double), 4 FuncNonlinear (int32).
// 10005 "Not a general function constraint" for another kind, except on a
// remote model, which reads 0 or 1e101 there.
int getfuncopt(Model *model, int first, int count, const int *list, void *out, int option);
// IISGenConstrForce values kept on the model; -1 when it keeps none. The
// bit names the change flag of the attribute.
int getiisgenconstrforce(Model *model, int bit, int first, int count, const int *list, int32_t *out);
// Folds every general constraint into the running fingerprint state.
int hashgenconstrs(Model *model, uint64_t *state);

// Setters in the attribute table's contract.
int setfuncpiecesattr(Model *model, int first, int count, const int *list, const void *values);
int setfuncpieceerrorattr(Model *model, int first, int count, const int *list, const void *values);
int setfuncpiecelengthattr(Model *model, int first, int count, const int *list, const void *values);
int setfuncpieceratioattr(Model *model, int first, int count, const int *list, const void *values);
int setfuncnonlinearattr(Model *model, int first, int count, const int *list, const void *values);
int setgenconstrnameattr(Model *model, int first, int count, const int *list, const void *values);
int setiisgenconstrforceattr(Model *model, int first, int count, const int *list, const void *values);

}  // namespace tvk
