// Set-packing and set-partitioning rows over binary literals found, also
// when written with scaled coefficients, rewritten in canonical form and
// strengthened by a conflict analysis that tests 32 literals at a time with
// bit masks. Literals here are column j at 1 (index j) and column j at 0
// (index n + j).
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveModel;
struct PresolveNz;

// Links a new nonzero (row, col, value) into both lists: at *collink
// (*rowlink) with no successor, or at the head when the link is null; the
// address of a list's last link appends at its end. When no node can be
// had *failed is 1 and nothing changes. Returns 0.
int prepappendnz(Env *env, PresolveModel *pm, int col, int row, PresolveNz **collink, PresolveNz **rowlink,
                 int *failed, double value);
// Rewrites row r, whose live coefficients all have one magnitude equal to
// its slack, as a canonical clique row: coefficients +-1, side 1 - (number
// of -1 entries), minimum activity -1 and maximum (length - 1) relative to
// the side. *maxrel and *side (either may be null) receive the new values.
void prepnormclique(PresolveModel *pm, int r, double *maxrel, double *side);
// ORs into the conflict mask of each literal of row r's binary prefix (the
// row sorted with its binaries first by decreasing magnitude) the bits of
// the chunk literals it conflicts with under direction dir (+1 the '<'
// side, -1 the '>' side of an equality) and the given slack. With ncand a
// literal seen for the first time joins cand; without, only literals whose
// mask is already non-zero are updated.
void prepcliqueconflicts(PresolveModel *pm, int r, const int32_t *litbit, int32_t *mask, int32_t *cand,
                         int *ncand, int dir, double slack);

}  // namespace tvk
