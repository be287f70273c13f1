// The move state of a point on a MIP record, computed from the record's
// model data, for the tests of the move kernel, the repair search and the
// improvement heuristic.
#pragma once

#include <cmath>
#include <vector>

#include "mip/mipwork.h"
#include "model/model.h"
#include "model/pdata.h"

struct MoveState {
  std::vector<double> x, slack, qslack;
  std::vector<int32_t> counts, firsts;
};

// Row slacks (rhs minus activity of the stored rows), quadratic-row slacks
// and SOS counts of x; firsts all unknown (-1).
inline MoveState movestateof(tvk::MipWork *w, const std::vector<double> &x) {
  const tvk::ProblemData *pd = w->model->pdata;
  MoveState s;
  s.x = x;
  s.slack.assign(pd->rhs, pd->rhs + pd->numconstrs);
  for (int j = 0; j < pd->numvars; j++)
    for (int64_t e = pd->vbeg[j]; e < pd->vbeg[j] + pd->vlen[j]; e++) s.slack[pd->vind[e]] -= pd->vval[e] * x[j];
  for (int c = 0; c < pd->numqconstrs; c++) {
    double a = pd->qcrhs[c];
    for (int t = pd->qclbeg[c]; t < pd->qclbeg[c + 1]; t++) a -= pd->qclval[t] * x[pd->qclind[t]];
    for (int t = pd->qcqbeg[c]; t < pd->qcqbeg[c + 1]; t++) a -= pd->qcqval[t] * x[pd->qcqrow[t]] * x[pd->qcqcol[t]];
    s.qslack.push_back(a);
  }
  for (int k = 0; k < pd->numsos; k++) {
    int c = 0;
    for (int t = pd->sosbeg[k]; t < pd->sosbeg[k + 1]; t++) c += std::fabs(x[pd->sosind[t]]) > 1e-5;
    s.counts.push_back(c);
  }
  s.firsts.assign(pd->numsos, -1);
  s.slack.push_back(0);  // never empty
  s.qslack.push_back(0);
  s.counts.push_back(0);
  s.firsts.push_back(-1);
  return s;
}
