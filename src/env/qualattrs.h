// Attributes computed on demand: the solution-quality measures of the
// current solution, the violation summaries of pool solutions and their
// values, and the coefficient statistics of the problem data. The two
// statistics functions of the attribute table (coeffstatsfunc,
// qualitystatsfunc, declared in env/attributes.h) live here.
#pragma once

#include "lp/solrec.h"

namespace tvk {

struct Env;
struct Model;
struct ProblemData;

// Slots of Model::coefstats.
enum CoefStatSlot : int {
  CS_MAXOBJ, CS_MINOBJ, CS_MAXQOBJ, CS_MINQOBJ, CS_MAXBOUND, CS_MINBOUND, CS_MAXRHS, CS_MINRHS,
  CS_MAXCOEFF, CS_MINCOEFF, CS_MAXQC, CS_MINQC, CS_MAXQCL, CS_MINQCL, CS_MAXQCRHS, CS_MINQCRHS,
  CS_COUNT
};

// The coefficient statistics (computed when not bound), in the order
// MaxObjCoeff, MinObjCoeff, MaxQObjCoeff, MinQObjCoeff, MaxRHS, MinRHS,
// MaxBound, MinBound, MaxCoeff, MinCoeff, MaxQCCoeff, MinQCCoeff,
// MaxQCLCoeff, MinQCLCoeff, MaxQCRHS, MinQCRHS. 0 or an error code.
int computecoeffstats(Model *model, double *out);
// Unbinds the cached statistics, so that the next read measures the data.
void dropcoefstats(Model *model);
// 1 when the statistics in Model::coefstats describe the current data.
int hascoefstats(Model *model);

// The violations of the incumbent (number -1) or of pool solution n, read
// from the model's working model when it was solved through one. Nothing
// is logged. 0 or an error code.
int solviolations(Env *env, Model *model, ViolationSummary *summary, int n);

// Clears the indices of a summary measured on a working model that name an
// element this model does not have: bound and integrality indices from its
// number of variables on, and a constraint index that falls on a linear,
// quadratic, bilinear, SOS, general or nonlinear constraint beyond this
// model's count of that group. Kept indices stay in the working numbering.
void clearworkindices(const ProblemData *own, const ProblemData *work, ViolationSummary *summary);

#define TVK_QUAL_ATTR_GETTER(fn) int fn(Model *model, int reserved, int first, int count, const int *list, void *out);
TVK_QUAL_ATTR_GETTER(getxnattr)
TVK_QUAL_ATTR_GETTER(getpoolnmaxvioattr)
TVK_QUAL_ATTR_GETTER(getpoolnboundvioattr)
TVK_QUAL_ATTR_GETTER(getpoolnboundvioindexattr)
TVK_QUAL_ATTR_GETTER(getpoolnboundviosumattr)
TVK_QUAL_ATTR_GETTER(getpoolnconstrvioattr)
TVK_QUAL_ATTR_GETTER(getpoolnconstrvioindexattr)
TVK_QUAL_ATTR_GETTER(getpoolnconstrviosumattr)
TVK_QUAL_ATTR_GETTER(getpoolnintvioattr)
TVK_QUAL_ATTR_GETTER(getpoolnintvioindexattr)
TVK_QUAL_ATTR_GETTER(getpoolnintviosumattr)
#undef TVK_QUAL_ATTR_GETTER

}  // namespace tvk
