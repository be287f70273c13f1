#include "nonlinear/nlhesspat.h"

#include <algorithm>

#include "nonlinear/nlautodiff.h"
#include "nonlinear/nlconstrrec.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlrecord.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "torvek_c.h"

namespace tvk {

namespace {

int column(double d) { return static_cast<int>(d); }

// Operators whose second derivatives couple every pair of columns below
// them: everything nonlinear except products and quotients.
bool iscouplingop(int code) { return code >= OP_SQUARE && code <= OP_POWCONSTBASE; }

void setadd(NlColSet *s, int j) {
  if (s->marker[j]) return;
  s->marker[j] = 1;
  s->list[s->count++] = j;
}

void setclear(NlColSet *s) {
  for (int e = 0; e < s->count; e++) s->marker[s->list[e]] = 0;
  s->count = 0;
}

// The distinct columns of a node's list, appended to s in list order.
void collectcolumns(const NlHessScratch *h, int node, NlColSet *s) {
  int c = h->first[node];
  if (c < 0) return;
  for (;;) {
    setadd(s, h->cellcol[c]);
    if (c == h->last[node]) break;
    c = h->cellnext[c];
  }
}

void emitpair(int a, int b, int64_t *count, int32_t *rows, int32_t *cols) {
  rows[*count] = std::max(a, b);
  cols[*count] = std::min(a, b);
  ++*count;
}

void cover(NlHessScratch *h, int node) { h->first[node] = h->last[node] = -1; }

// Every node gets its column list (children before parents: a node's list
// is complete when it is reached, and is then put in front of what its
// later siblings gave the parent, which keeps argument order) and its
// subtree size.
void buildcolumnlists(int n, const int32_t *opcode, const double *data, const int32_t *parent, NlHessScratch *h) {
  for (int i = 0; i < n; i++) h->span[i] = 1;
  for (int i = n - 1; i >= 0; i--) {
    if (opcode[i] == OP_VARIABLE) {
      int c = h->ncells++;
      h->cellcol[c] = column(data[i]);
      h->cellnext[c] = -1;
      h->first[i] = h->last[i] = c;
    }
    if (i == 0) break;
    int p = parent[i];
    h->span[p] += h->span[i];
    if (h->first[i] < 0) continue;
    if (h->first[p] < 0) {
      h->last[p] = h->last[i];
    } else {
      h->cellnext[h->last[i]] = h->first[p];
    }
    h->first[p] = h->first[i];
  }
}

// The argument nodes of node i into h->argnodes; their number.
int gatherargs(int i, NlHessScratch *h) {
  int k = 0;
  for (int c = i + 1; c < i + h->span[i]; c += h->span[c]) h->argnodes[k++] = c;
  return k;
}

void coverargs(int i, NlHessScratch *h) {
  for (int c = i + 1; c < i + h->span[i]; c += h->span[c]) cover(h, c);
}

// Parents before children; a covered node passes its cover on, so pairs
// that an ancestor emitted for the whole subtree are not emitted again.
void emitnodepairs(int n, const int32_t *opcode, NlHessScratch *h, int64_t *count, int32_t *rows, int32_t *cols) {
  for (int i = 0; i < n; i++) {
    int code = opcode[i];
    if (h->first[i] < 0) {
      coverargs(i, h);
    } else if (code == OP_MULTIPLY) {
      int k = gatherargs(i, h);
      if (k >= 1) hessprodpairs(h, k, h->argnodes, count, rows, cols);
    } else if (code == OP_DIVIDE && gatherargs(i, h) == 2) {
      hessallpairs(h, h->argnodes[1], count, rows, cols);
      hessprodpairs(h, 2, h->argnodes, count, rows, cols);
      cover(h, h->argnodes[1]);
    } else if (iscouplingop(code)) {
      hessallpairs(h, i, count, rows, cols);
      coverargs(i, h);
    }
    cover(h, i);
  }
}

}  // namespace

int newnlhessscratch(Env *env, int maxnodes, int maxvarnodes, int maxdistinct, int ncols, NlHessScratch **out) {
  *out = nullptr;
  NlHessScratch *h = envzalloc<NlHessScratch>(env, 1);
  if (!h) return TVK_ERROR_OUT_OF_MEMORY;
  size_t nn = static_cast<size_t>(std::max(maxnodes, 1)), nv = static_cast<size_t>(std::max(maxvarnodes, 1));
  size_t nd = static_cast<size_t>(std::max(maxdistinct, 1)), nc = static_cast<size_t>(std::max(ncols, 1));
  h->cellcol = envalloc<int32_t>(env, nv);
  h->cellnext = envalloc<int32_t>(env, nv);
  h->first = envalloc<int32_t>(env, nn);
  h->last = envalloc<int32_t>(env, nn);
  h->span = envalloc<int32_t>(env, nn);
  h->argnodes = envalloc<int32_t>(env, nn);
  h->acc.list = envalloc<int32_t>(env, nd);
  h->arg.list = envalloc<int32_t>(env, nd);
  h->acc.marker = envzalloc<int32_t>(env, nc);
  h->arg.marker = envzalloc<int32_t>(env, nc);
  if (!h->cellcol || !h->cellnext || !h->first || !h->last || !h->span || !h->argnodes || !h->acc.list ||
      !h->arg.list || !h->acc.marker || !h->arg.marker) {
    freenlhessscratch(env, &h);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  std::fill(h->first, h->first + nn, -1);
  std::fill(h->last, h->last + nn, -1);
  *out = h;
  return 0;
}

void freenlhessscratch(Env *env, NlHessScratch **scratch) {
  if (!scratch || !*scratch) return;
  NlHessScratch *h = *scratch;
  envfreearray(env, h->cellcol);
  envfreearray(env, h->cellnext);
  envfreearray(env, h->first);
  envfreearray(env, h->last);
  envfreearray(env, h->span);
  envfreearray(env, h->argnodes);
  envfreearray(env, h->acc.list);
  envfreearray(env, h->arg.list);
  envfreearray(env, h->acc.marker);
  envfreearray(env, h->arg.marker);
  envfreearray(env, h);
  *scratch = nullptr;
}

int64_t hessallpairs(NlHessScratch *h, int node, int64_t *count, int32_t *rows, int32_t *cols) {
  NlColSet *s = &h->acc;
  collectcolumns(h, node, s);
  int64_t m = s->count, written = 0;
  if (!rows || !cols) {
    *count += m * (m + 1) / 2;
  } else {
    for (int64_t a = 0; a < m; a++)
      for (int64_t b = a; b < m; b++) emitpair(s->list[a], s->list[b], count, rows, cols);
    written = m * (m + 1) / 2;
  }
  setclear(s);
  return written;
}

int64_t hessprodpairs(NlHessScratch *h, int k, const int32_t *argnodes, int64_t *count, int32_t *rows,
                      int32_t *cols) {
  NlColSet *s = &h->acc, *t = &h->arg;
  bool writing = rows && cols;
  int64_t written = 0;
  collectcolumns(h, argnodes[0], s);
  for (int a = 1; a < k; a++) {
    collectcolumns(h, argnodes[a], t);
    int64_t pairs = static_cast<int64_t>(s->count) * t->count;
    if (writing) {
      for (int e = 0; e < s->count; e++)
        for (int f = 0; f < t->count; f++) emitpair(s->list[e], t->list[f], count, rows, cols);
      written += pairs;
    } else {
      *count += pairs;
    }
    for (int f = 0; f < t->count; f++) setadd(s, t->list[f]);
    setclear(t);
  }
  setclear(s);
  return written;
}

int64_t exprhesspattern(int n, const int32_t *opcode, const double *data, const int32_t *parent,
                        NlHessScratch *h, int64_t *count, int32_t *rows, int32_t *cols) {
  bool writing = rows && cols;
  if (writing) *count = 0;
  if (n < 1) return 0;
  buildcolumnlists(n, opcode, data, parent, h);
  emitnodepairs(n, opcode, h, count, writing ? rows : nullptr, writing ? cols : nullptr);
  h->ncells = 0;
  if (!writing) return 0;
  *count = sortpairsunique(*count, cols, rows, nullptr, nullptr);
  return *count;
}

int64_t nlexprhesspattern(const NlConstr *rec, NlHessScratch *scratch, int64_t *count, int32_t *rows,
                          int32_t *cols) {
  int n = 0, *opcode = nullptr, *parent = nullptr;
  double *data = nullptr;
  NlExpr *expr = nlconstrexpr(rec);
  if (expr) getexprarrays(expr, &n, &opcode, &data, &parent);
  if (!expr || n < 1) {
    if (rows && cols) *count = 0;
    return 0;
  }
  return exprhesspattern(n, opcode, data, parent, scratch, count, rows, cols);
}

namespace {

// Working arrays of the colouring over the p columns of one pattern,
// carved from one block.
struct ColorWork {
  int32_t p;
  int32_t *colof;     // local index -> model column
  int32_t *start;     // p + 1: adjacency list offsets
  int32_t *adj;       // local neighbours (a column with a diagonal entry lists itself)
  int32_t *degree;
  int32_t *order;     // columns by decreasing degree
  int32_t *sortbuf;
  int32_t *colour;    // -1 while uncoloured
  int32_t *marked;
  int32_t *counter;   // degree, lowered in every sweep in which the column was marked
  int32_t *coloured;  // colouring order
  int32_t *rank;      // position in the colouring order
  int32_t *marklist;
};

// Local numbers 1 .. p in the markers, in order of first occurrence with
// the column before the row of each entry.
int32_t numbercolumns(int32_t *marker, int64_t c, const int32_t *rows, const int32_t *cols) {
  int32_t p = 0;
  for (int64_t e = 0; e < c; e++) {
    if (!marker[cols[e]]) marker[cols[e]] = ++p;
    if (!marker[rows[e]]) marker[rows[e]] = ++p;
  }
  return p;
}

void clearmarkers(int32_t *marker, int64_t c, const int32_t *rows, const int32_t *cols) {
  for (int64_t e = 0; e < c; e++) marker[cols[e]] = marker[rows[e]] = 0;
}

void colourdense(int64_t c, const int32_t *cols, int32_t *colours) {
  int32_t u = 0;
  for (int64_t e = 0; e < c; e++) {
    if (e > 0 && cols[e] != cols[e - 1]) u++;
    colours[e] = u;
  }
}

bool carvework(Env *env, int32_t p, int64_t c, ColorWork *w, int32_t **block) {
  size_t sp = static_cast<size_t>(p), total = 11 * sp + 1 + 2 * static_cast<size_t>(c);
  int32_t *b = envalloc<int32_t>(env, total);
  *block = b;
  if (!b) return false;
  w->p = p;
  int32_t **parts[] = {&w->colof, &w->degree, &w->order, &w->sortbuf, &w->colour, &w->marked,
                       &w->counter, &w->coloured, &w->rank, &w->marklist};
  for (int32_t **q : parts) {
    *q = b;
    b += sp;
  }
  w->start = b;
  b += sp + 1;
  w->adj = b;
  return true;
}

void buildadjacency(const int32_t *marker, int64_t c, const int32_t *rows, const int32_t *cols, ColorWork *w) {
  int32_t p = w->p;
  std::fill(w->degree, w->degree + p, 0);
  for (int64_t e = 0; e < c; e++) {
    int32_t q = marker[cols[e]] - 1, r = marker[rows[e]] - 1;
    w->colof[q] = cols[e];
    w->colof[r] = rows[e];
    w->degree[q]++;
    if (r != q) w->degree[r]++;
  }
  w->start[0] = 0;
  for (int32_t v = 0; v < p; v++) w->start[v + 1] = w->start[v] + w->degree[v];
  std::copy(w->start, w->start + p, w->counter);  // fill positions
  for (int64_t e = 0; e < c; e++) {
    int32_t q = marker[cols[e]] - 1, r = marker[rows[e]] - 1;
    w->adj[w->counter[q]++] = r;
    if (r != q) w->adj[w->counter[r]++] = q;
  }
}

bool hasmarkedneighbour(const ColorWork *w, int32_t v) {
  for (int32_t a = w->start[v]; a < w->start[v + 1]; a++)
    if (w->marked[w->adj[a]]) return true;
  return false;
}

// One sweep: colour u for every column that can take it, in degree order
// from position u on. A column takes it unless a column of its list is
// marked; taking it marks the still uncoloured columns of its list (itself
// with a diagonal entry), so that no row gets entries in two columns of
// one colour.
void colouringsweep(ColorWork *w, int32_t u, int32_t *ncoloured) {
  int32_t p = w->p, nmarked = 0;
  for (int32_t pos = u; pos < p; pos++) {
    int32_t v = w->order[pos];
    if (w->colour[v] >= 0) continue;
    // More list entries than unmarked columns: one of them is marked.
    if (w->counter[v] > p - nmarked) continue;
    if (hasmarkedneighbour(w, v)) continue;
    w->colour[v] = u;
    w->rank[v] = *ncoloured;
    w->coloured[(*ncoloured)++] = v;
    for (int32_t a = w->start[v]; a < w->start[v + 1]; a++) {
      int32_t x = w->adj[a];
      if ((w->colour[x] < 0 || x == v) && !w->marked[x]) {
        w->marked[x] = 1;
        w->marklist[nmarked++] = x;
      }
    }
  }
  for (int32_t m = 0; m < nmarked; m++) {
    w->marked[w->marklist[m]] = 0;
    w->counter[w->marklist[m]]--;
  }
}

// Each pair is read from the product of the column coloured first.
void rewriteentries(const ColorWork *w, int32_t *rows, int32_t *cols, int32_t *colours) {
  int64_t e = 0;
  for (int32_t q = 0; q < w->p; q++) {
    int32_t v = w->coloured[q];
    for (int32_t a = w->start[v]; a < w->start[v + 1]; a++) {
      int32_t x = w->adj[a];
      if (w->rank[x] < q) continue;
      rows[e] = w->colof[x];
      cols[e] = w->colof[v];
      colours[e] = w->colour[v];
      e++;
    }
  }
}

void colourgreedy(ColorWork *w) {
  int32_t p = w->p, ncoloured = 0;
  for (int32_t v = 0; v < p; v++) {
    w->order[v] = v;
    w->colour[v] = -1;
    w->marked[v] = 0;
  }
  sortidxintdescbuf(p, w->degree, w->order, w->sortbuf);
  std::copy(w->degree, w->degree + p, w->counter);
  for (int32_t u = 0; ncoloured < p; u++) colouringsweep(w, u, &ncoloured);
}

}  // namespace

int colorhesspattern(Env *env, int32_t *marker, int64_t c, int32_t *rows, int32_t *cols, int32_t *colours) {
  if (c <= 0) return 0;
  int32_t p = numbercolumns(marker, c, rows, cols);
  if (static_cast<double>(c) >= 0.45 * static_cast<double>(p) * p) {
    colourdense(c, cols, colours);
    clearmarkers(marker, c, rows, cols);
    return 0;
  }
  ColorWork w;
  int32_t *block;
  if (!carvework(env, p, c, &w, &block)) {
    clearmarkers(marker, c, rows, cols);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  buildadjacency(marker, c, rows, cols, &w);
  clearmarkers(marker, c, rows, cols);
  colourgreedy(&w);
  rewriteentries(&w, rows, cols, colours);
  envfreearray(env, block);
  return 0;
}

}  // namespace tvk
