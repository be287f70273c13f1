// The sparse row system the zero-half and mod-k separators eliminate on:
// entries linked by row and by column and drawn from a chunked pool, the
// cache of integral rows derived per source row, and per system row the
// list of source rows it combines. E is the entry type of the system (its
// coefficient type differs); every list entry of the source lists takes
// width ints (1: the source row; 2: the source row and its multiplier).
#pragma once

#include <algorithm>
#include <cstdint>

#include "env/env.h"
#include "runtime/malloc.h"
#include "runtime/vtime.h"

namespace tvk {

template <class E> struct ModRows {
  Env *env;
  WorkCounter *counter;
  double work;  // work charged since the call began
  int m, n, nsrc;
  // Derived-row cache by source row.
  int64_t *dstart;
  int32_t *dlen;
  double *drhs, *dslack;
  int32_t *dind;
  double *dval;
  int64_t dused, dcap;
  int32_t *tmpind;  // n-entry derivation scratch
  double *tmpval;
  // System rows.
  int nrows;
  E **rowhead;
  E **rowtail;  // entries are appended: a row lists its columns in the order they came
  int32_t *rowcnt;
  double *slack;
  int64_t *srcstart;
  int32_t *srccnt;
  int32_t *srcbuf;
  int64_t srcused, srccap;
  // Columns.
  E **colhead;
  int32_t *colcnt;
  int32_t *pos;
  // Entries.
  E *chunks;  // chain through the first entry's nextrow
  E *freelist;
  int64_t chunksize, chunkleft;
  E *chunkcur;
  int64_t created, removed;
};

template <class E> void modcharge(ModRows<E> *s, double w) {
  s->work += w;
  workcounteradd(s->counter, w);
}

// *p gets n entries (at least one) set to fill.
template <class T> bool modtake(Env *env, T **p, size_t n, T fill) {
  *p = envalloc<T>(env, n > 0 ? n : 1);
  if (!*p) return false;
  for (size_t k = 0; k < n; k++) (*p)[k] = fill;
  return true;
}

// The arrays of the derived-row cache over S source rows and n columns.
template <class E> bool modtakecache(ModRows<E> *s, size_t S, size_t N) {
  Env *env = s->env;
  s->dcap = 65536;
  return modtake(env, &s->dstart, S, int64_t{0}) && modtake(env, &s->dlen, S, -1) && modtake(env, &s->drhs, S, 0.0) &&
         modtake(env, &s->dslack, S, 0.0) && modtake(env, &s->dind, static_cast<size_t>(s->dcap), 0) &&
         modtake(env, &s->dval, static_cast<size_t>(s->dcap), 0.0) && modtake(env, &s->tmpind, N, 0) &&
         modtake(env, &s->tmpval, N, 0.0);
}

// Frees what the shared part holds; the caller frees the rest and s.
template <class E> void modfreerows(Env *env, ModRows<E> *s) {
  envfreearray(env, s->dstart);
  envfreearray(env, s->dlen);
  envfreearray(env, s->drhs);
  envfreearray(env, s->dslack);
  envfreearray(env, s->dind);
  envfreearray(env, s->dval);
  envfreearray(env, s->tmpind);
  envfreearray(env, s->tmpval);
  envfreearray(env, s->rowhead);
  envfreearray(env, s->rowtail);
  envfreearray(env, s->rowcnt);
  envfreearray(env, s->slack);
  envfreearray(env, s->srcstart);
  envfreearray(env, s->srccnt);
  envfreearray(env, s->srcbuf);
  envfreearray(env, s->colhead);
  envfreearray(env, s->colcnt);
  envfreearray(env, s->pos);
  while (s->chunks) {
    E *next = s->chunks[0].nextrow;
    envfreearray(env, s->chunks);
    s->chunks = next;
  }
}

template <class E> E *modnewentry(ModRows<E> *s) {
  if (s->freelist) {
    E *e = s->freelist;
    s->freelist = e->nextrow;
    return e;
  }
  if (s->chunkleft == 0) {
    E *c = envalloc<E>(s->env, static_cast<size_t>(s->chunksize + 1));
    if (!c) return nullptr;
    c[0].nextrow = s->chunks;
    s->chunks = c;
    s->chunkcur = c + 1;
    s->chunkleft = s->chunksize;
  }
  s->chunkleft--;
  return s->chunkcur++;
}

// Appends an entry of coefficient c to row r and puts it at the head of
// column j. 0 or 10001.
template <class E, class C> int modlinkentry(ModRows<E> *s, int r, int j, C c) {
  E *e = modnewentry(s);
  if (!e) return 10001;
  e->coef = c;
  e->row = r;
  e->col = j;
  e->nextrow = nullptr;
  if (s->rowtail[r]) s->rowtail[r]->nextrow = e;
  else s->rowhead[r] = e;
  s->rowtail[r] = e;
  e->nextcol = s->colhead[j];
  s->colhead[j] = e;
  s->rowcnt[r]++;
  s->colcnt[j]++;
  s->created++;
  return 0;
}

template <class E> void modunlinkentry(ModRows<E> *s, E *e) {
  s->colcnt[e->col]--;
  if (s->rowcnt[e->row] > 0) s->rowcnt[e->row]--;
  e->col = -1;
  s->removed++;
}

// Drops removed entries from the row and column lists into the free list.
template <class E> void modcompact(ModRows<E> *s) {
  for (int j = 0; j < s->n; j++) {
    modcharge(s, 2);
    E **link = &s->colhead[j];
    while (*link) {
      modcharge(s, 22);
      if ((*link)->col < 0) *link = (*link)->nextcol;
      else link = &(*link)->nextcol;
    }
  }
  for (int r = 0; r < s->nrows; r++) {
    modcharge(s, 2);
    E **link = &s->rowhead[r];
    s->rowtail[r] = nullptr;
    while (*link) {
      E *e = *link;
      modcharge(s, 22);
      if (e->col < 0) {
        *link = e->nextrow;
        e->nextrow = s->freelist;
        s->freelist = e;
      } else {
        s->rowtail[r] = e;
        link = &e->nextrow;
      }
    }
  }
  s->created -= s->removed;
  s->removed = 0;
}

// Room for k source entries of the given width at the end of the list
// buffer; the buffer is rebuilt compactly, without the removed rows, when
// they do not fit. Null when that fails.
template <class E> int32_t *modallocrowlist(ModRows<E> *s, Env *env, int64_t k, int width) {
  int64_t need = width * k;
  if (s->srcused + need > s->srccap) {
    int64_t live = 0;
    for (int r = 0; r < s->nrows; r++)
      if (s->rowcnt[r] >= 0) live += static_cast<int64_t>(width) * s->srccnt[r];
    double grow = 1.2 * static_cast<double>(s->srccap);
    double want = static_cast<double>(width) * static_cast<double>(need + 2 * live);
    double cap = grow < 1e8 ? std::max(grow, want) : std::max(1e8, want);
    int64_t nc = static_cast<int64_t>(cap) + width;
    int32_t *nb = envalloc<int32_t>(env, static_cast<size_t>(nc));
    if (!nb) return nullptr;
    int64_t at = 0;
    for (int r = 0; r < s->nrows; r++) {
      if (s->rowcnt[r] < 0) {
        s->srccnt[r] = 0;
        s->srcstart[r] = 0;
        continue;
      }
      int64_t len = static_cast<int64_t>(width) * s->srccnt[r];
      std::copy(s->srcbuf + s->srcstart[r], s->srcbuf + s->srcstart[r] + len, nb + at);
      s->srcstart[r] = at;
      at += len;
    }
    envfreearray(env, s->srcbuf);
    s->srcbuf = nb;
    s->srccap = nc;
    s->srcused = at;
  }
  int32_t *p = s->srcbuf + s->srcused;
  s->srcused += need;
  return p;
}

// Stores the derived row of source src in the cache (growing the store as
// needed). 0 or 10001.
template <class E>
int modcacherow(ModRows<E> *s, int src, int cnt, const int32_t *ind, const double *val, double rhs, double slack) {
  if (s->dused + cnt > s->dcap) {
    int64_t nc = std::max(2 * s->dcap, s->dused + cnt);
    if (!envresize(s->env, &s->dind, static_cast<size_t>(nc)) || !envresize(s->env, &s->dval, static_cast<size_t>(nc)))
      return 10001;
    s->dcap = nc;
  }
  s->dstart[src] = s->dused;
  s->dlen[src] = cnt;
  std::copy(ind, ind + cnt, s->dind + s->dused);
  std::copy(val, val + cnt, s->dval + s->dused);
  s->dused += cnt;
  s->drhs[src] = rhs;
  s->dslack[src] = slack;
  return 0;
}

// The cached row of source src.
template <class E>
void modcachedrow(const ModRows<E> *s, int src, int *count, const int32_t **ind, const double **val, double *rhs,
                  double *slack) {
  *count = s->dlen[src];
  *ind = s->dind + s->dstart[src];
  *val = s->dval + s->dstart[src];
  *rhs = s->drhs[src];
  *slack = s->dslack[src];
}

}  // namespace tvk
