// Getters of the attributes that describe the model itself: counts, flags,
// objective sense and constant, memory counters, the fingerprint and the
// per-element data of variables and of linear, SOS, quadratic and general
// constraints. Each follows the getter contract of env/attributes.h.
#pragma once

#include <cstdint>

namespace tvk {

struct Model;

#define TVK_MODEL_ATTR_GETTER(fn) int fn(Model *model, int reserved, int first, int count, const int *list, void *out);
TVK_MODEL_ATTR_GETTER(getnumnzsattr)
TVK_MODEL_ATTR_GETTER(getdnumnzsattr)
TVK_MODEL_ATTR_GETTER(getmodelsenseattr)
TVK_MODEL_ATTR_GETTER(getobjconattr)
TVK_MODEL_ATTR_GETTER(getismipattr)
TVK_MODEL_ATTR_GETTER(getisqcpattr)
TVK_MODEL_ATTR_GETTER(getisqpattr)
TVK_MODEL_ATTR_GETTER(getismultiobjattr)
TVK_MODEL_ATTR_GETTER(getnumtaggedattr)
TVK_MODEL_ATTR_GETTER(getnumstartattr)
TVK_MODEL_ATTR_GETTER(getnumobjattr)
TVK_MODEL_ATTR_GETTER(getnumscenariosattr)
TVK_MODEL_ATTR_GETTER(getfingerprintattr)
TVK_MODEL_ATTR_GETTER(getmemusedattr)
TVK_MODEL_ATTR_GETTER(getmaxmemusedattr)
TVK_MODEL_ATTR_GETTER(getlbattr)
TVK_MODEL_ATTR_GETTER(getubattr)
TVK_MODEL_ATTR_GETTER(getobjattr)
TVK_MODEL_ATTR_GETTER(getstartattr)
TVK_MODEL_ATTR_GETTER(getpstartattr)
TVK_MODEL_ATTR_GETTER(getbranchpriorityattr)
TVK_MODEL_ATTR_GETTER(getvtagattr)
TVK_MODEL_ATTR_GETTER(getpwlobjcvxattr)
TVK_MODEL_ATTR_GETTER(getvarhintvalattr)
TVK_MODEL_ATTR_GETTER(getvarhintpriattr)
TVK_MODEL_ATTR_GETTER(getpartitionattr)
TVK_MODEL_ATTR_GETTER(getpoolignoreattr)
TVK_MODEL_ATTR_GETTER(getiislbforceattr)
TVK_MODEL_ATTR_GETTER(getiisubforceattr)
TVK_MODEL_ATTR_GETTER(getctagattr)
TVK_MODEL_ATTR_GETTER(getrhsattr)
TVK_MODEL_ATTR_GETTER(getdstartattr)
TVK_MODEL_ATTR_GETTER(getlazyattr)
TVK_MODEL_ATTR_GETTER(getiisconstrforceattr)
TVK_MODEL_ATTR_GETTER(getiissosforceattr)
TVK_MODEL_ATTR_GETTER(getqctagattr)
TVK_MODEL_ATTR_GETTER(getiisqconstrforceattr)
TVK_MODEL_ATTR_GETTER(getgenconstrtypeattr)
TVK_MODEL_ATTR_GETTER(getgenconstrnameattr)
TVK_MODEL_ATTR_GETTER(getfuncpiecesattr)
TVK_MODEL_ATTR_GETTER(getfuncpieceerrorattr)
TVK_MODEL_ATTR_GETTER(getfuncpiecelengthattr)
TVK_MODEL_ATTR_GETTER(getfuncpieceratioattr)
TVK_MODEL_ATTR_GETTER(getfuncnonlinearattr)
TVK_MODEL_ATTR_GETTER(getiisgenconstrforceattr)
#undef TVK_MODEL_ATTR_GETTER

// The model's fingerprint, computed on unscaled data (a scaled model is
// unscaled for it and scaled again) and cached in the model. 0 or an error.
int modelfingerprint(Model *model, uint32_t *out);

// The kept per-element arrays of the model, copied by range or list
// (negative count: all elements); an absent array reads as its default.
// The bit is the attribute's per-variable change flag: 8 BranchPriority,
// 256 VarHintPri, 32 Partition, 1024 PoolIgnore, 2048 IISLBForce,
// 4096 IISUBForce; 128 VarHintVal.
int getvarintarray(Model *model, int bit, int first, int count, const int *list, int32_t *out);
int getvardblarray(Model *model, int bit, int first, int count, const int *list, double *out);
int getiisconstrforce(Model *model, int first, int count, const int *list, int32_t *out);
int getiissosforce(Model *model, int first, int count, const int *list, int32_t *out);
int getiisqconstrforce(Model *model, int first, int count, const int *list, int32_t *out);

}  // namespace tvk
