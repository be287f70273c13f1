// The solution-quality measures of a model's current LP-type solution and
// the unscaled vectors of the LP working record they are computed from.
#pragma once

namespace tvk {

struct LpWork;
struct Model;

// Primal values (n) and slacks (m) of the working record, unscaled; no flip
// or sense is restored. Either output may be null. 0, or 10005 when the
// record holds no primal values.
int copylpxslack(const LpWork *lp, double *x, double *slack);
// The same for a working record in the QP layout (its own columns and rows
// beyond the model's), in the model's columns and rows.
int copyqplpxslack(Model *model, double *x, double *slack);
// Reduced costs (n) and row duals (m) of the working record in
// minimisation form; either may be null.
int getlprcpi(Model *model, double *rc, double *pi);

// Fills the model's SolQuality measures for the current LP solution (the
// working record, else the stored interior solution); unless asked for a
// maximum, current measures are kept. maxprimal (may be null) receives the
// largest |x_j| and |slack_i|, maxdual (may be null) the largest |rc_j| and
// |pi_i|. 0, 10005 without a quality record or a solution, or the error of
// the vector fetch or of the measures.
int computesolquality(Model *model, double *maxprimal, double *maxdual);

}  // namespace tvk
