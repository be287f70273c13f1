// The split of a constraint on a binary column into its two cases: for
// b = 0 it reads as one linear form, for b = 1 as another. The split keeps
// the constraint's meaning in linear rows and bounds on b, and tells the
// caller whether the original constraint may go.
#pragma once

#include <cstdint>

namespace tvk {

struct Env;
struct PresolveModel;
struct WorkCounter;

// One case: sum val[t] x_ind[t] (sense) side, sense '<' or '='. The columns
// are distinct and none of them is the binary.
struct LinCase {
  int count;
  const int32_t *ind;
  const double *val;
  char sense;
  double side;
};

// The forms the split may use, by mode (TORV_PAR_PROBEQUAD, -1 read as 4):
//   0    nothing is split;
//   1    only bounds: a case that always holds is dropped, a case that can
//        never hold fixes b to the other value;
//   2    also the plain linear row of the remaining case when b is fixed;
//   3    also big-M rows for '<' cases (M from the finite activity bound of
//        the form), with |M| at most 1e6;
//   4    also big-M rows for '=' cases, with the same limit;
//   5    as 4 with no limit on |M|.
// The rows added are, for a case of b = 0:  form - M b <= side  (and for
// '=' also  -form - M' b <= -side), and for b = 1:  form + M b <= side + M
// (and  -form + M' b <= -side + M'). *done is 1 when the model now holds
// the constraint exactly; with *done 0 nothing was changed. Works on the
// linked form only (nothing is done in the compressed form). 0, 3 when
// neither case can hold (verdict[0] is b), or 10001.
int preplinbinsplit(Env *env, PresolveModel *pm, int b, const LinCase &when0, const LinCase &when1, int mode,
                    int *done, WorkCounter *counter);

}  // namespace tvk
