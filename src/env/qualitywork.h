// Helpers shared by the evaluation routines of env/quality.h: the problem
// data a point is measured against, the storage conventions it keeps
// (negated '>' rows, flipped columns, scale factors) and the pieces of
// piecewise-linear objectives.
#pragma once

#include "model/pdata.h"

namespace tvk {

struct Model;

// The working problem data when attached, else the main one (null without
// either).
ProblemData *evalpdata(Model *model);

// A '>' row that the problem data keeps negated.
inline bool negatedrow(const ProblemData *pd, int i) { return pd->gtmarker != 0 && pd->sense[i] == '>'; }
inline bool flippedcol(const ProblemData *pd, int j) {
  return pd->colflipped == 1 && pd->boundstate && pd->boundstate[j] == 1;
}
inline double colfactor(const ProblemData *pd, int j) { return pd->colscale ? pd->colscale[j] : 1.0; }
inline double rowfactor(const ProblemData *pd, int i) { return pd->rowscale ? pd->rowscale[i] : 1.0; }
inline double objfactor(const ProblemData *pd) { return pd->objscale > 0 ? pd->objscale : 1.0; }

// The violation of a row by its slack (right-hand side minus activity); a
// slack that is no number stays one, so that the maxima can flag it.
inline double rowviolation(char sense, double slack) {
  if (slack != slack) return slack;
  if (sense == '=') return slack < 0 ? -slack : slack;
  if (sense == '>') return slack > 0 ? slack : 0.0;
  return slack < 0 ? -slack : 0.0;
}

// Piecewise-linear objective of column j, in the coordinates of the
// problem data (x_j over its column factor).
struct PwlColumn {
  int count;  // pieces; 0 when the column has none
  const double *slope;
  const double *icpt;
  const double *end;
};
PwlColumn pwlcolumn(const ProblemData *pd, int j);
// The piece holding u: the first whose right end is not below u, the last
// one beyond the last end.
int pwlpieceat(const PwlColumn &c, double u);
double pwlpieceval(const PwlColumn &c, int k, double u);

// Unscaled slack of row i at x in the stored row's sign.
double storedrowslack(const ProblemData *pd, int i, double activity);

}  // namespace tvk
