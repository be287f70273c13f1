// Facts about the general constraints of a model as a whole: the variables
// they use, their size and the ranges of their coefficients. Their part of
// the model fingerprint is hashgenconstrs (model/gcquery.h). Records are
// only read; flag arrays and outputs belong to the caller.
#pragma once

#include <cstdint>

namespace tvk {

struct GenConstr;
struct Model;
struct ProblemData;

// Bits of a caller's per-column flag words.
enum : int32_t {
  GCV_USED = 0x100,   // used by a general constraint
  GCV_AGAIN = 0x200,  // used more than once, counting every appearance
};

// Marks the variables of one record: GCV_AGAIN where GCV_USED is already
// set, then GCV_USED. Other bits are kept.
void markgenconstrrecvars(const GenConstr *rec, int32_t *flags);
// The same for every general constraint of the model, or for those whose
// select entry is nonzero.
void markgenconstrvars(Model *model, const int32_t *select, int32_t *flags);
// Lists the variables of general constraint index that are not yet marked,
// each once, and marks them. With a list, the flag word of every listed
// variable is cleared at the end, so that only the caller's own marks
// remain; without one nothing is listed (*count stays 0) and the marks stay.
void collectgenconstrvars(Model *model, int32_t *flags, int index, int *count, int *list);
// A size measure of the general constraints for work limits.
int64_t countgenconstrnonzeros(const ProblemData *pd);
// Coefficient ranges, largest then smallest, 0 and 1e100 when nothing
// counts: |x| and |y| of the interior PWL points, the nonzero MAX
// constants above -1e30, the nonzero MIN constants below 1e30, the nonzero
// INDICATOR coefficients and right-hand sides.
void genconstrcoefstats(Model *model, double out[12]);

}  // namespace tvk
