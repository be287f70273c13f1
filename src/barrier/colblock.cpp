// Column blocks of the A*Theta*A' assembly: columns of A that share one row
// pattern from a threshold row on are found once per run, and each panel
// then receives their contribution as dense products instead of scalar
// pair loops.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "barrier/barfactor.h"
#include "barrier/barwork.h"
#include "barrier/denseblas.h"
#include "barrier/numeric.h"
#include "barrier/numkern.h"
#include "barrier/symbolic.h"
#include "env/rowmatrix.h"
#include "model/model.h"
#include "model/pdata.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"

namespace tvk {

namespace {

// First entry of column j at or after row b (columns are sorted by row).
int64_t firstfrom(const ProblemData *pd, int j, int b) {
  // Without an entry at or after b the result is the end of the column, so callers can take end
  // minus result as the number of remaining rows and get zero.
  int64_t q = pd->vbeg[j], end = pd->vbeg[j] + pd->vlen[j];
  while (q < end && pd->vind[q] < b) q++;
  return q;
}

// Only rows from b on are compared; the columns may differ above b, since those rows are still
// assembled by the scalar loops.
bool samerows(const ProblemData *pd, int j, int k, int b) {
  int64_t qj = firstfrom(pd, j, b), qk = firstfrom(pd, k, b);
  int64_t ej = pd->vbeg[j] + pd->vlen[j], ek = pd->vbeg[k] + pd->vlen[k];
  if (ej - qj != ek - qk) return false;
  for (; qj < ej; qj++, qk++)
    if (pd->vind[qj] != pd->vind[qk]) return false;
  return true;
}

void freeblocks(Env *env, BarrierFactor *f) {
  envfreep(env, &f->blockarr1);
  envfreep(env, &f->blockarr2);
  envfreep(env, &f->blockarr3);
  envfreep(env, &f->blockarr4);
  envfreep(env, &f->blockarr5);
  envfreep(env, &f->blockarr6);
  f->nblocks = 0;
  f->blocksize = 0;
  f->blockformfrac = 0.0;
}

}  // namespace

int setupcolumnblocks(Model *model, BarrierWork *work, BarrierFactor *f) {
  Env *env = model->env;
  ProblemData *pd = model->pdata;
  RowMatrix *rm = pd->rowmatrix;
  int m = work->rows, n = work->cols, ncones = work->ncones;
  int b = m;
  for (int i = 0; i < m; i++)
    if (rm->rowend[i] - rm->rowbeg[i] > 4) {
      b = i;
      break;
    }
  // A block needs a pattern of at least 20 rows from b on, so a threshold this close to the last
  // row is not worth searching. If no row has more than 4 entries, b stays at m and also ends
  // here.
  if (b >= m - 20) return 0;
  double *key = envalloc<double>(env, n + 1);
  int *cols = envalloc<int>(env, n + 1);
  if (!key || !cols) {
    envfreearray(env, key);
    envfreearray(env, cols);
    return 10001;
  }
  // Cones take part in the formation work but are not blocked here: their
  // terms are added per row by the cone assembly.
  int count = 0;
  double T = 0.0;
  for (int j = 0; j < n; j++) {
    if (work->densecol && work->densecol[j] >= 0) continue;
    double len = pd->vlen[j];
    T += len * len;
    int64_t q = firstfrom(pd, j, b), end = pd->vbeg[j] + pd->vlen[j];
    // The key condenses the row pattern from b on. Equal patterns add the same terms in the same
    // order and so give bitwise equal sums, which permits the exact comparison below. Rows 4 and 9
    // give 1/3.414 + 1/5 + 1/10, about 0.593.
    double s = 1.0 / (static_cast<double>(end - q) + std::sqrt(2.0));
    for (; q < end; q++) s += 1.0 / (pd->vind[q] + 1.0);
    key[count] = s;
    cols[count++] = j;
  }
  sortdblintdesc(count, key, cols);
  int *member = envzalloc<int>(env, n + 1);  // block number + 1 of each column
  // A block takes a run of at least 10 columns, so there can be no more than count / 10 of them.
  int *sizes = envzalloc<int>(env, count / 10 + 1);
  if (!member || !sizes) {
    envfreearray(env, key);
    envfreearray(env, cols);
    envfreearray(env, member);
    envfreearray(env, sizes);
    return 10001;
  }
  int nblocks = 0, blocksize = 0;
  double S = 0.0;
  for (int s = 0; s < count;) {
    int len = 1;
    while (s + len < count && len < 64 && key[s + len] == key[s]) len++;
    int j0 = cols[s];
    int N = static_cast<int>(pd->vbeg[j0] + pd->vlen[j0] - firstfrom(pd, j0, b));
    if (len >= 10 && N >= 20) {
      member[j0] = nblocks + 1;
      int size = 1;
      // Different patterns can share a key, so every candidate is checked against the first one. A
      // column that fails keeps member 0 and is assembled as usual.
      for (int k = s + 1; k < s + len; k++)
        if (samerows(pd, j0, cols[k], b)) {
          member[cols[k]] = nblocks + 1;
          size++;
        }
      sizes[nblocks++] = size;
      S += static_cast<double>(len) * N * N;
      blocksize = std::max(blocksize, N);
    }
    s += len;
  }
  envfreearray(env, key);
  envfreearray(env, cols);
  // Blocks are kept if they cover a tenth of the pair work and at least 1e6 in total. A lone block
  // of 50 columns with 100 rows counts 500000 and is dropped.
  if (nblocks == 0 || S < std::max(0.1 * T, 1e6)) {
    envfreearray(env, member);
    envfreearray(env, sizes);
    return 0;
  }
  freeblocks(env, f);
  int total = 0;
  for (int k = 0; k < nblocks; k++) total += sizes[k];
  // blockarr1 gives the row from which a column is left to its block, blockarr2 lists members
  // block by block, blockarr3 holds where each list starts and blockarr4 its length. blockarr5 and
  // blockarr6 do the same for the blocks that meet each panel.
  f->blockarr1 = envalloc<int>(env, n + ncones + 1);
  f->blockarr2 = envalloc<int>(env, total + 1);
  f->blockarr3 = envalloc<int>(env, nblocks + 1);
  f->blockarr4 = envalloc<int>(env, nblocks + 1);
  f->blockarr5 = envzalloc<int>(env, f->n + 1);
  if (!f->blockarr1 || !f->blockarr2 || !f->blockarr3 || !f->blockarr4 || !f->blockarr5) {
    envfreearray(env, member);
    envfreearray(env, sizes);
    return 10001;
  }
  f->nblocks = nblocks;
  f->blocksize = blocksize;
  f->blockformfrac = T > 0.0 ? S / T : 0.0;
  for (int k = 0; k < nblocks; k++) f->blockarr4[k] = sizes[k];
  f->blockarr3[0] = 0;
  for (int k = 0; k < nblocks; k++) f->blockarr3[k + 1] = f->blockarr3[k] + sizes[k];
  for (int k = 0; k < nblocks; k++) sizes[k] = f->blockarr3[k];  // fill cursors
  // Filling in ascending j puts neighbouring columns side by side in a block's list, which is what
  // the in-place test during assembly looks for.
  for (int j = 0; j < n; j++) {
    f->blockarr1[j] = member[j] ? b : m;
    if (member[j]) f->blockarr2[sizes[member[j] - 1]++] = j;
  }
  for (int c = 0; c < ncones; c++) f->blockarr1[n + c] = m;
  envfreearray(env, member);
  envfreearray(env, sizes);
  estimatefactorcost(model, work, f);
  // Per-panel lists: each block once for every distinct panel its rows meet.
  for (int pass = 0; pass < 2; pass++) {
    for (int k = 0; k < nblocks; k++) {
      int j0 = f->blockarr2[f->blockarr3[k]];
      int last = -1;
      for (int64_t q = firstfrom(pd, j0, b); q < pd->vbeg[j0] + pd->vlen[j0]; q++) {
        int p = panelfirst(f, pd->vind[q]);
        // Rows ascend, so rows of one panel follow each other and remembering the last panel is
        // enough to avoid duplicates.
        if (p == last) continue;
        last = p;
        if (pass == 0)
          f->blockarr5[p + 1]++;
        else
          f->blockarr6[f->blockarr5[p]++] = k;
      }
    }
    if (pass == 0) {
      for (int c = 0; c < f->n; c++) f->blockarr5[c + 1] += f->blockarr5[c];
      f->blockarr6 = envalloc<int>(env, f->blockarr5[f->n] + 1);
      if (!f->blockarr6) return 10001;
    } else {
      // Filling used the starts as cursors and left each at the start of the next panel, so they
      // are shifted back by one. Starts 0, 2, 3 become 2, 3, 3 after filling and 0, 2, 3 again
      // here.
      for (int c = f->n; c > 0; c--) f->blockarr5[c] = f->blockarr5[c - 1];
      f->blockarr5[0] = 0;
    }
  }
  return 0;
}

namespace {

template <class T>
void assembleblocksT(BarrierWork *work, BarrierFactor *f, const ProblemData *pd, int p, const int *relmap,
                     int *positions, T *B, double *C, double *scratch) {
  int w = f->panel[p];
  T *rect = panelvalues<T>(f, p) + rectoffset(w);
  for (int e = f->blockarr5[p]; e < f->blockarr5[p + 1]; e++) {
    int k = f->blockarr6[e];
    const int *mem = f->blockarr2 + f->blockarr3[k];
    int nb = f->blockarr4[k];
    int j0 = mem[0];
    // Rows before p were served by earlier panels and rows before the threshold by assemblenormal.
    // Starting at the larger of the two makes each pair arrive exactly once.
    int from = std::max(p, f->blockarr1[j0]);
    int64_t q0 = firstfrom(pd, j0, from), end0 = pd->vbeg[j0] + pd->vlen[j0];
    int L = static_cast<int>(end0 - q0);
    if (L == 0) continue;
    int q = 0;
    for (int i = 0; i < L; i++) {
      int row = pd->vind[q0 + i];
      positions[i] = relmap[row];
      if (row < p + w) q++;
    }
    if (q == 0) continue;
    // Members side by side with equal lengths are used in place.
    bool inplace = true;
    for (int t = 1; t < nb && inplace; t++)
      inplace = pd->vlen[mem[t]] == pd->vlen[j0] && pd->vbeg[mem[t]] == pd->vbeg[mem[t - 1]] + pd->vlen[mem[t - 1]];
    const double *Bop;
    int ldb;
    double *S = scratch;
    if (inplace) {
      Bop = pd->vval + q0;
      ldb = pd->vlen[j0];
    } else {
      double *copy = scratch;
      for (int t = 0; t < nb; t++) {
        // Members share the pattern only from the threshold on and may have different lengths, so
        // the common part is taken as the last L values of each column.
        const double *src = pd->vval + pd->vbeg[mem[t]] + pd->vlen[mem[t]] - L;
        for (int i = 0; i < L; i++) copy[static_cast<long>(t) * L + i] = src[i];
      }
      Bop = copy;
      ldb = L;
      S = scratch + static_cast<long>(nb) * L;
    }
    double *W = C;
    for (int t = 0; t < nb; t++) {
      double th = work->diaginv[mem[t]];
      for (int i = 0; i < q; i++) W[static_cast<long>(t) * q + i] = th * Bop[static_cast<long>(t) * ldb + i];
    }
    blasgemm('N', 'T', q, q, nb, 1.0, W, q, Bop, ldb, 0.0, S, q);
    // The product goes through S because the rows may be scattered in the panel and B may be
    // float. S is symmetric, so its lower half is enough.
    for (int i = 0; i < q; i++)
      for (int j = 0; j <= i; j++) {
        T &d = B[static_cast<long>(positions[i]) * w + positions[j]];
        d = static_cast<T>(static_cast<double>(d) + S[j + static_cast<long>(i) * q]);
      }
    if (L > q) {
      // Positions are distinct and ascending, so a last position of L - 1 means they are 0 to L -
      // 1. Then q equals w and the product matches the start of the rectangle exactly.
      if (std::is_same_v<T, double> && positions[L - 1] == L - 1) {
        blasgemm('N', 'T', q, L - q, nb, 1.0, W, q, Bop + q, ldb, 1.0, reinterpret_cast<double *>(rect), w);
      } else {
        double *P = S + static_cast<long>(q) * q;
        blasgemm('N', 'T', q, L - q, nb, 1.0, W, q, Bop + q, ldb, 0.0, P, q);
        for (int i = q; i < L; i++)
          for (int j = 0; j < q; j++) {
            T &d = rect[static_cast<long>(positions[i] - w) * w + positions[j]];
            d = static_cast<T>(static_cast<double>(d) + P[j + static_cast<long>(i - q) * q]);
          }
      }
    }
    // W borrowed the accumulator C, which assemblenormal expects to find zero for the next panel.
    for (long i = 0; i < static_cast<long>(nb) * q; i++) W[i] = 0.0;
  }
}

}  // namespace

void assemblecolumnblocks(Model *model, BarrierWork *work, BarrierFactor *factor, int panel, const int *relmap,
                          int *positions, double *denseblock, double *C) {
  // Scratch begins behind the accumulator, which spans the larger of the factor order and the
  // block length. It must have room for the copied values, the q by q product and the part below
  // it, one after the other.
  int clen = std::max(factor->n, PANEL_BLOCK_LEN);
  double *scratch = denseblock + PANEL_C_OFFSET + clen;
  if (factor->single)
    assembleblocksT(work, factor, model->pdata, panel, relmap, positions, reinterpret_cast<float *>(denseblock), C,
                    scratch);
  else
    assembleblocksT(work, factor, model->pdata, panel, relmap, positions, denseblock, C, scratch);
}

}  // namespace tvk
