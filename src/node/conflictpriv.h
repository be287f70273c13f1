// Internal helpers shared by the conflict-analysis sources.
#pragma once

#include <cstdint>

namespace tvk {

struct ConflictRec;
struct PropCtx;

enum ReasonKind { REASON_NONE = -1, REASON_MODELROW = 0, REASON_IMPL, REASON_CLIQUE, REASON_BOUNDROW, REASON_CONFROW };

// One reason in its at-most form: a row (model, derived bound, conflict
// row: entries, rhs with the margin of derived conflict rows, type), an
// implication (index) or a clique (its literals in ind).
struct ReasonView {
  int kind;
  int index;
  int len;
  const int32_t *ind;
  const double *val;
  double rhs;
  int type;
};

int reasoncounts(const PropCtx *c, int *nimpl, int *ncl, int *nbound);
int readreason(const PropCtx *c, int reason, ReasonView *out);
// Minimum activity of the aggregation over lb, ub (-1e100 when infinite).
double aggractivity(const ConflictRec *r, const double *lb, const double *ub);
// Rollback of one resolution step: save switches coefficient saving on,
// restore brings the saved state back, keep drops it; both switch off.
void aggrsave(ConflictRec *r);
void aggrrestore(ConflictRec *r);
void aggrkeep(ConflictRec *r);

}  // namespace tvk
