// Getters of the solution, basis and certificate attributes: status and
// counts, primal and dual vectors, dual-norm availability, infeasibility
// and unboundedness certificates, condition measures, sensitivity ranges,
// IIS membership and presolve information. Each follows the getter
// contract of env/attributes.h; a read the model cannot answer fails with
// 10005 "Requested data not available".
#pragma once

#include <cstdint>

namespace tvk {

struct Model;
struct IisResult;

#define TVK_SOL_ATTR_GETTER(fn) int fn(Model *model, int reserved, int first, int count, const int *list, void *out);
TVK_SOL_ATTR_GETTER(getstatusattr)
TVK_SOL_ATTR_GETTER(getsolcountattr)
TVK_SOL_ATTR_GETTER(getbarstatusattr)
TVK_SOL_ATTR_GETTER(getconcurrentwinmethodattr)
TVK_SOL_ATTR_GETTER(getconcurrentwinnerattr)
TVK_SOL_ATTR_GETTER(getfirstsolnodeattr)
TVK_SOL_ATTR_GETTER(getxattr)
TVK_SOL_ATTR_GETTER(getslackattr)
TVK_SOL_ATTR_GETTER(getrcattr)
TVK_SOL_ATTR_GETTER(getpiattr)
TVK_SOL_ATTR_GETTER(getqcslackattr)
TVK_SOL_ATTR_GETTER(getqcpiattr)
TVK_SOL_ATTR_GETTER(getbarxattr)
TVK_SOL_ATTR_GETTER(getbarpiattr)
TVK_SOL_ATTR_GETTER(gethasdualnormattr)
TVK_SOL_ATTR_GETTER(getunbdrayattr)
TVK_SOL_ATTR_GETTER(getfarkasdualattr)
TVK_SOL_ATTR_GETTER(getfarkasproofattr)
TVK_SOL_ATTR_GETTER(getunbdvarattr)
TVK_SOL_ATTR_GETTER(getinfeasvarattr)
TVK_SOL_ATTR_GETTER(getkappaattr)
TVK_SOL_ATTR_GETTER(getkappaexactattr)
TVK_SOL_ATTR_GETTER(getn2kappaattr)
TVK_SOL_ATTR_GETTER(getsaobjlowattr)
TVK_SOL_ATTR_GETTER(getsaobjupattr)
TVK_SOL_ATTR_GETTER(getsalblowattr)
TVK_SOL_ATTR_GETTER(getsalbupattr)
TVK_SOL_ATTR_GETTER(getsaublowattr)
TVK_SOL_ATTR_GETTER(getsaubupattr)
TVK_SOL_ATTR_GETTER(getsarhslowattr)
TVK_SOL_ATTR_GETTER(getsarhsupattr)
TVK_SOL_ATTR_GETTER(getiisminimalattr)
TVK_SOL_ATTR_GETTER(getiislbattr)
TVK_SOL_ATTR_GETTER(getiisubattr)
TVK_SOL_ATTR_GETTER(getiisconstrattr)
TVK_SOL_ATTR_GETTER(getiissosattr)
TVK_SOL_ATTR_GETTER(getiisqconstrattr)
TVK_SOL_ATTR_GETTER(getiisgenconstrattr)
TVK_SOL_ATTR_GETTER(getvarprestatattr)
TVK_SOL_ATTR_GETTER(getprefixvalattr)
#undef TVK_SOL_ATTR_GETTER

// Membership of the elements of one kind (ATTR_VAR ... ATTR_GENCONSTR) in
// an IIS result, by range or list (negative count: every element of the
// kind). For variables the bit (1 lower, 2 upper bound) is tested; other
// kinds read 1 for a nonzero entry. An index outside the kind fails with
// 10006 after the elements before it were written.
int readiismembers(Model *model, const IisResult *iis, int kind, int bit, int first, int count, const int *list,
                   int32_t *out);

}  // namespace tvk
