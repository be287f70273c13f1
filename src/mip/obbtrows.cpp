/*
 * Keeps derived rows in two forms that share mip->obbtmult and mip->obbtcutoff. obbtaddrow reduces
 * a row and puts the usable form in consset1, while obbtaddcutoffrow takes the cutoff term out of
 * the right-hand side and puts the rest in consset2, with its multiplier at the same index in
 * obbtmult. refreshobbtrows later joins the two again under a lower cutoff and sends the result
 * back through obbtaddrow.
 */
#include "mip/obbtrows.h"

#include <algorithm>
#include <cstdint>

#include "mip/mipbuf.h"
#include "mip/mipwork.h"
#include "mip/rowstrength.h"
#include "mipsets/consset.h"
#include "model/model.h"
#include "model/pdata.h"
#include "node/cleanrow.h"
#include "presolve/prepmodel.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
// Cleaning tolerance of a derived row after scaling.
constexpr double CLEANTOL = 1e-4;

// Flushes a set and charges its work to the counter.
int flushcharged(Env *env, ConsSet *set, WorkCounter *counter) {
  double work = 0.0;
  // The work is charged before rc is returned, so a failed flush is counted too.
  int rc = flushconsset(env, set, &work);
  workcounteradd(counter, work);
  return rc;
}

// One multiplier slot per row of consset2, grown with the set: the set
// holds however many cutoff-dependent rows the runs derive.
int reservemult(Env *env, MipWork *mip, int rows) {
  if (rows <= mip->obbtmultcap) return 0;
  // Doubling keeps resizes rare: with 16 slots, a request for 17 gives 32. The capacity is raised
  // only once the resize has succeeded.
  int cap = std::max({rows, 2 * mip->obbtmultcap, 16});
  if (!envresize(env, &mip->obbtmult, static_cast<size_t>(cap))) return OOM;
  mip->obbtmultcap = cap;
  return 0;
}

}  // namespace

int obbtaddrow(Env *env, MipWork *mip, int len, int32_t *ind, double *val, int code, int flush, int col, double rhs,
               double *scratch, WorkCounter *counter) {
  const double *lb = getgloballb(mip), *ub = getglobalub(mip);
  int n = len, changed = 0;
  double work = 0.0;
  int rc = strengthenrow(env, &n, ind, val, &rhs, lb, ub, mip->vtype, 0, 1, &changed, &work);
  workcounteradd(counter, work);
  if (rc) return rc;
  if (n < 2) return 0;
  if ((rc = scaleandcleanrow(env, ind, val, &n, &rhs, lb, ub, counter, CLEANTOL))) return rc;
  if (n < 2) return 0;
  // Looks for col after cleaning, because either reduction may have removed it. A hit at index 2
  // of 5 entries is charged 3, a miss 5.
  int at = 0;
  while (at < n && ind[at] != col) at++;
  workcounteradd(counter, std::min(at + 1, n));
  if (at == n) return 0;
  sortrowentries(n, ind, val, mip->vtype, lb, ub, scratch, counter);
  if ((rc = addconssetrow(env, mip->consset1, n, ind, val, code, col, rhs, nullptr))) return rc;
  workcounteradd(counter, n);
  // A caller passing flush 0 has to flush consset1 itself, as refreshobbtrows does once after its
  // loop.
  return flush ? flushcharged(env, mip->consset1, counter) : 0;
}

int obbtaddcutoffrow(Env *env, MipWork *mip, int len, const int32_t *ind, const double *val, int col, double rhs,
                     double mult, double cutoff, WorkCounter *counter) {
  ConsSet *set = mip->consset2;
  // The slot is reserved before the row is added, so running out of memory here cannot leave a row
  // without a multiplier.
  if (int rc = reservemult(env, mip, getconssetnrows(set) + 1)) return rc;
  // With rhs 10, mult 2 and cutoff 3 the stored side is 4; a later cutoff of 2.5 rebuilds it as 4
  // + 2 * 2.5 = 9.
  if (int rc = addconssetrow(env, set, len, ind, val, 1, col, rhs - mult * cutoff, nullptr)) return rc;
  if (int rc = flushcharged(env, set, counter)) return rc;
  workcounteradd(counter, len);
  int last = getconssetnrows(set) - 1;
  if (last >= 0) mip->obbtmult[last] = mult;
  mip->obbtcutoff = cutoff;
  return 0;
}

int refreshobbtrows(Env *env, MipWork *mip, WorkCounter *counter) {
  ConsSet *from = mip->consset2, *to = mip->consset1;
  int rows = getconssetnrows(from);
  double c = getcutoff(mip);
  // An equal or higher cutoff leaves the rows alone, since they still hold under it.
  if (rows == 0 || !(c < mip->obbtcutoff)) return 0;
  const int32_t *codes = nullptr;
  getconssetrows(to, nullptr, nullptr, nullptr, nullptr, &codes, nullptr);
  int stored = getconssetnrows(to);
  for (int i = 0; i < stored; i++)
    if (codes[i] != 0)
      if (int rc = delconssetrow(env, to, i)) return rc;
  workcounteradd(counter, stored);
  int n = mip->model->pdata->numvars;
  MipBuf<int32_t> ind(env);
  MipBuf<double> val(env), keys(env);
  if (!ind.alloc(static_cast<size_t>(n), 0) || !val.alloc(static_cast<size_t>(n), 0.0) ||
      !keys.alloc(static_cast<size_t>(n), 0.0))
    return OOM;
  for (int j = 0; j < rows; j++) {
    double r = 0.0;
    int len = 0, tag = -1;
    const int32_t *ri = nullptr;
    const double *rv = nullptr;
    if (int rc = getconssetrow(from, j, &r, &len, &ri, &rv, nullptr, &tag)) return rc;
    // Copied because obbtaddrow changes its arrays in place, and the consset2 row must stay intact
    // for later refreshes.
    std::copy(ri, ri + len, ind.p);
    std::copy(rv, rv + len, val.p);
    double mult = j < mip->obbtmultcap ? mip->obbtmult[j] : 0.0;
    if (int rc = obbtaddrow(env, mip, len, ind.p, val.p, 1, 0, tag, r + c * mult, keys.p, counter)) return rc;
    workcounteradd(counter, 1.0);
  }
  if (int rc = flushcharged(env, to, counter)) return rc;
  // Set last, so that after an error the next call still sees a lower cutoff and tries again.
  mip->obbtcutoff = c;
  return 0;
}

}  // namespace tvk
