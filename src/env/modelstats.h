// The statistics lines the model header prints before a solve (objective
// terms, quadratic, bilinear, SOS, piecewise-linear and general constraints
// by kind, variable types) and the classification of general-constraint
// type codes, including the extra function name SIGNPOW of the model files.
#pragma once

#include <cstdint>

namespace tvk {

struct Model;

// Type code of the SIGNPOW function, known only to the name routines below.
constexpr int GENCONSTR_SIGNPOW = 19;
// ProblemData::scaleword of the auxiliary model that the QCP dual
// computation solves; its quadratic objective is a proximal term, not the
// user's, so its count is not reported.
constexpr int32_t PDKIND_QCPDUAL = 7;

// 1 for the general nonlinear constraint (NL), else 0. The function kinds
// are told by isgenfunctype (model/genconstr.h).
int isgennltype(int type);
// 19 for exactly "SIGNPOW", else -1.
int genconstrtypecodeext(const char *name);
// The type name of codes 0..18, "SIGNPOW" for 19, null otherwise.
const char *genconstrtypenameext(int type);

// Logs the "Model has ..." lines of the model's problem data; returns 0.
int printmodelstats(Model *model);
// Logs the variable-type counts.
void printvartypes(Model *model);

}  // namespace tvk
