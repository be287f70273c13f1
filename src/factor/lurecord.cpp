// The factor record: allocation, set-up with the estimate of the factor
// store (FactSpace), the per-dimension arrays, and freeing.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "env/env.h"
#include "env/log.h"
#include "factor/factor.h"
#include "torvek_c.h"
#include "lp/lpwork.h"
#include "model/model.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

// Two to the 63rd, exact as a double, whereas INT64_MAX is not. Values are compared with it before
// a cast to int64_t, which is undefined beyond that range.
constexpr double TWO63 = 9223372036854775808.0;

// The list has to match allocdimarrays and the pointers cleared in allocluarrays; an array added
// to one belongs in all three.
template <class T> void freedimarrays(Env *env, LuFactorT<T> *f) {
  envfreep(env, &f->rowperm);
  envfreep(env, &f->colperm);
  envfreep(env, &f->rowperminv);
  envfreep(env, &f->colperminv);
  envfreep(env, &f->udiag);
  envfreep(env, &f->lcolstart);
  envfreep(env, &f->lrowstart);
  envfreep(env, &f->ucolstart);
  envfreep(env, &f->ucolend);
  envfreep(env, &f->ucolmid);
  envfreep(env, &f->urowstart);
  envfreep(env, &f->urowend);
  envfreep(env, &f->urowcap);
  envfreep(env, &f->deplist);
  envfreep(env, &f->idxclass);
  envfreep(env, &f->llevel);
  envfreep(env, &f->llevelstart);
  envfreep(env, &f->ltlevel);
  envfreep(env, &f->ltlevelstart);
  // These two are aliases of colperm and colperminv, so they are cleared but not freed a second
  // time.
  f->idxpos = f->posidx = nullptr;
}

// The arrays whose size follows m; the level arrays only when asked.
template <class T> int allocdimarrays(Env *env, int m, LuFactorT<T> *f, bool levels) {
  size_t mm = static_cast<size_t>(m);
  bool ok = true;
  auto get = [&](auto **p, size_t count) {
    using E = std::remove_reference_t<decltype(**p)>;
    *p = count ? envalloc<E>(env, count) : nullptr;
    // A failure is noted and the remaining requests still run, so the pointers requested end up
    // null or valid and the record can be freed as it stands. An empty request is not a failure.
    if (count && !*p) ok = false;
  };
  get(&f->udiag, mm + 1);
  get(&f->lcolstart, mm + 1);
  get(&f->lrowstart, mm + 1);
  get(&f->ucolstart, mm + 1);
  get(&f->urowstart, mm + 1);
  // Without levels these pointers are not written at all, so the record must come in with them
  // already null.
  if (levels) {
    get(&f->llevelstart, mm + 1);
    get(&f->ltlevelstart, mm + 1);
  }
  if (m > 0) {
    get(&f->rowperm, mm);
    get(&f->colperm, mm);
    get(&f->rowperminv, mm);
    get(&f->colperminv, mm);
    get(&f->ucolend, mm);
    get(&f->ucolmid, mm);
    get(&f->urowend, mm);
    get(&f->urowcap, mm);
    get(&f->deplist, mm);
    get(&f->idxclass, mm);
    if (levels) {
      get(&f->llevel, mm);
      get(&f->ltlevel, mm);
    }
  }
  // The position maps share storage with the column permutation, so a write through one name shows
  // under the other.
  f->idxpos = f->colperm;
  f->posidx = f->colperminv;
  if (ok && f->ucolstart) f->ucolstart[0] = 0;
  if (ok && f->urowstart) f->urowstart[0] = 0;
  return ok ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

// Gives both store arrays or neither, which lets setuplufactor retry with a smaller storecap
// without leaking the index array. A capacity of zero or less succeeds with no store.
template <class T> int allocstore(Env *env, LuFactorT<T> *f) {
  if (f->storecap <= 0) return 0;
  f->storeidx = envalloc<int32_t>(env, static_cast<size_t>(f->storecap));
  f->storeval = f->storeidx ? envalloc<T>(env, static_cast<size_t>(f->storecap)) : nullptr;
  if (!f->storeval) {
    envfreep(env, &f->storeidx);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

template <class T> void freefactor(Env *env, LuFactorT<T> **fp) {
  LuFactorT<T> *f = *fp;
  if (!f) return;
  // With needalloc set, the dimension arrays and the store are left alone; the work arrays below
  // are released in either case.
  if (!f->needalloc) {
    freedimarrays(env, f);
    envfreep(env, &f->storeidx);
    envfreep(env, &f->storeval);
  }
  envfreearray(env, f->basishead);
  envfreearray(env, f->workmark);
  envfreearray(env, f->workval);
  envfreearray(env, f->workval2);
  if (f->spike) {
    envfreearray(env, f->spike->ind);
    envfreearray(env, f->spike->val);
    envfreearray(env, f->spike);
  }
  envfree(env, f->urow);  // its arrays lie in the work block
  // The arrays placed by layoutupdatedata, such as etas, workidx and etafirst, lie inside base and
  // go with it, so they must not be freed singly.
  if (f->workblock) {
    envfreebytesfor<T>(env, f->workblock->base);
    envfree(env, f->workblock);
  }
  envfreep(env, fp);
}

// Entries of the factor store the set-up asks for before the 0.75 steps.
double storeestimate(const LpWork *lp) {
  double m = lp->m, n = lp->n, z = static_cast<double>(lp->nnz);
  double a = lp->allocs > 0 ? lp->allocs : 5;
  double b, w;
  if (m < n) {
    // Average entries per column, raised to a power that falls with size: an average of 3 becomes
    // 9 at m = 400, about 5.2 at m = 2000 and about 3.9 at m = 5000. Larger models use the plain
    // average.
    double d = z / n;
    if (m <= 499)
      d = d * d;
    else if (m <= 2999)
      d = d * std::sqrt(d);
    else if (m <= 9999 && 4 * d < m)
      d = std::min(d * std::pow(d, 0.25), m / 4);
    b = 6 * (std::floor(m * std::min(d, std::floor(m / 2) + 2)) + 1);
    // The second term stops growing at ten entries per column, where both forms equal 30 * a * m.
    // For m = 100, n = 200, z = 600 and a = 5, b is 6 * 901 = 5406 and w is 5406 + 4500 = 9906.
    w = z > 10 * n ? b + 30 * a * m : b + 3 * a * m * z / n;
  } else {
    // An empty model would divide by zero in z / m, so it gets a fixed size.
    if (lp->m == 0) {
      b = 606;
    } else {
      double d = z / m;
      if (n <= 499)
        d = d * d;
      else if (n <= 2999)
        d = d * std::sqrt(d);
      else if (n <= 9999)
        d = d * std::pow(d, 0.25);
      b = 6 * (std::floor(0.5 * z + n * std::min(d, std::floor(n / 2))) + 1);
    }
    w = z > 10 * n ? b + 30 * a * m : b + 3 * a * m * (m + z) / (m + n + 1);
  }
  // Earlier growths carry over to a new set-up by the same factor as in growstore; two of them
  // multiply the estimate by 2.25.
  for (int g = 0; g < lp->lugrowths; g++) w *= 1.5;
  return w;
}

// Lays out the update data in the work block: etas, workidx, etafirst, the
// urow indices, then the urow values at the next aligned offset.
template <class T> void layoutupdatedata(LuFactorT<T> *f, int n) {
  // Only sets pointers and the urow count; the bytes are not cleared. The order and sizes here
  // must stay within the total that setuplufactor computes for the block.
  unsigned char *p = f->workblock->base;
  int64_t m = f->dim;
  f->etas = reinterpret_cast<RowEtaT<T> *>(p);
  p += sizeof(RowEtaT<T>) * static_cast<size_t>(f->updatelimit);
  f->workidx = reinterpret_cast<int32_t *>(p);
  p += sizeof(int32_t) * 2 * static_cast<size_t>(m + n + 1);
  f->etafirst = reinterpret_cast<int32_t *>(p);
  p += sizeof(int32_t) * static_cast<size_t>(m);
  f->urow->ind = reinterpret_cast<int32_t *>(p);
  p += sizeof(int32_t) * static_cast<size_t>(m);
  size_t off = static_cast<size_t>(p - f->workblock->base);
  // The integer arrays can end at an offset unsuited to T, so it is rounded up: 100 becomes 104
  // for an alignment of 8 and 112 for 16.
  off = (off + alignof(T) - 1) / alignof(T) * alignof(T);
  f->urow->val = reinterpret_cast<T *>(f->workblock->base + off);
  f->urow->count = 0;
}

}  // namespace

Env *factorenv(const LpWork *lp) { return lp && lp->model ? lp->model->env : nullptr; }

int submiplevel(const Env *) { return 0; }

// The record comes back zeroed, so freefactor can run on it after a set-up that stopped halfway.
// The old pointer is overwritten, so a previous record has to be freed first.
int alloclufactor(LpWork *lp) {
  Env *env = factorenv(lp);
  if (lp->precision == 1) {
    lp->lufactorquad = envzalloc<LuFactorT<quad>>(env, 1);
    return lp->lufactorquad ? 0 : TVK_ERROR_OUT_OF_MEMORY;
  }
  lp->lufactor = envzalloc<LuFactorT<double>>(env, 1);
  return lp->lufactor ? 0 : TVK_ERROR_OUT_OF_MEMORY;
}

void freelufactor(LpWork *lp) {
  if (!lp) return;
  Env *env = factorenv(lp);
  freefactor(env, &lp->lufactor);
  freefactor(env, &lp->lufactorquad);
}

// The old pointers are dropped, not freed, so whatever they refer to needs another owner. Clearing
// needalloc makes the new arrays this record's own to free. With withstore, storecap must be set
// beforehand.
template <class T> int allocluarrays(Env *env, int m, LuFactorT<T> *f, int withstore) {
  f->needalloc = 0;
  f->rowperm = f->colperm = f->rowperminv = f->colperminv = nullptr;
  f->udiag = nullptr;
  f->lcolstart = f->lrowstart = f->ucolstart = f->urowstart = nullptr;
  f->ucolend = f->ucolmid = f->urowend = f->urowcap = nullptr;
  f->deplist = f->idxclass = f->llevel = f->ltlevel = nullptr;
  f->llevelstart = f->ltlevelstart = nullptr;
  int rc = allocdimarrays(env, m, f, true);
  if (rc) return rc;
  if (withstore) {
    f->storeidx = nullptr;
    f->storeval = nullptr;
    return allocstore(env, f);
  }
  return 0;
}

int growstore(Env *env, int64_t *cap) {
  if (*cap == INT64_MAX) return TVK_ERROR_OUT_OF_MEMORY;
  // Computed in double so that the product cannot overflow an integer; a result out of range is
  // held at INT64_MAX, and the next call then reports out of memory.
  double next = 1.5 * static_cast<double>(*cap);
  *cap = next >= TWO63 ? INT64_MAX : static_cast<int64_t>(next);
  (void)env;
  return 0;
}

// Frees before allocating, so the two stores never exist together and the old contents are lost.
// The size comes from storecap; storefree and storeend are left as they were.
template <class T> int reallocstore(Env *env, LuFactorT<T> *f) {
  envfreep(env, &f->storeidx);
  envfreep(env, &f->storeval);
  return allocstore(env, f);
}

// T must agree with lp->precision, by which alloclufactor chooses the record. On an error the
// partly built record stays attached to lp, where freelufactor can release it.
template <class T> int setuplufactor(LpWork *lp) {
  Env *env = factorenv(lp);
  int rc = alloclufactor(lp);
  if (rc) return rc;
  LuFactorT<T> *f = lpfactor<T>(lp);
  int m = lp->m, n = lp->n;
  f->lpwork = lp;
  f->dim = m;
  f->fresh = 1;
  f->droptol = lp->zerotol;
  f->updatelimit = lp->luinterval;
  f->updatecount = 0;
  f->spikennzsum = 0;
  f->urowpos = -1;
  f->lsize = f->usize = m;
  f->avgspike = 0;
  f->needalloc = 0;
  f->workweight = lp->workfactor;
  f->identity = 1;
  f->slackstart = 1;
  f->lheight = f->ltheight = -1;

  bool levels = !env || env->TORV_PAR_SPXLHEIGHT != 0;
  if ((rc = allocdimarrays(env, m, f, levels))) return rc;
  if (m > 0) {
    f->basishead = envalloc<int32_t>(env, m);
    // Marks and work values start at zero because the pair phase reads entries it has not set and
    // puts zeros back after use.
    f->workmark = envzalloc<int32_t>(env, m);
    f->workval = envzalloc<T>(env, m);
    f->workval2 = envzalloc<T>(env, 2 * static_cast<int64_t>(m));
    if (!f->basishead || !f->workmark || !f->workval || !f->workval2) return TVK_ERROR_OUT_OF_MEMORY;
  }
  f->spike = envzalloc<SparseVecT<T>>(env, 1);
  f->urow = envzalloc<SparseVecT<T>>(env, 1);
  if (!f->spike || !f->urow) return TVK_ERROR_OUT_OF_MEMORY;
  if (m > 0) {
    f->spike->ind = envalloc<int32_t>(env, m);
    f->spike->val = envzalloc<T>(env, m);
    if (!f->spike->ind || !f->spike->val) return TVK_ERROR_OUT_OF_MEMORY;
  }

  f->workblock = envzalloc<WorkBlock>(env, 1);
  if (!f->workblock) return TVK_ERROR_OUT_OF_MEMORY;
  int64_t mm = m, ul = f->updatelimit > 0 ? f->updatelimit : 0;
  // Covers the arrays of layoutupdatedata in their order, with spare bytes for the alignment of
  // the urow values.
  int64_t upd = ul * static_cast<int64_t>(sizeof(RowEtaT<T>)) + 4 * 2 * (mm + n + 1) + 4 * mm + 4 * mm +
                static_cast<int64_t>(sizeof(T)) * mm + 8 + static_cast<int64_t>(alignof(T));
  int64_t scratch = luscratchbytes<T>(m);
  // Sized for the larger of the two uses rather than their sum, so update data and scratch data
  // cannot both be held in full.
  f->workblock->size = upd > scratch ? upd : scratch;
  f->workblock->used = 0;
  f->workblock->base = static_cast<unsigned char *>(envbytesfor<T>(env, static_cast<size_t>(f->workblock->size)));
  if (!f->workblock->base) return TVK_ERROR_OUT_OF_MEMORY;
  layoutupdatedata(f, n);

  double w = storeestimate(lp);
  int attempt = 0;
  for (; attempt < 10; attempt++) {
    // The first request is already reduced: an estimate of 9906 asks for floor(7429.5) + 1 = 7430
    // entries. Each refusal cuts a further quarter, and a size beyond int64_t uses up an attempt
    // without a request.
    w *= 0.75;
    if (w >= TWO63) continue;
    f->storecap = static_cast<int64_t>(std::floor(w)) + 1;
    if (allocstore(env, f) == 0) break;
  }
  if (attempt == 10) {
    f->storecap = 0;
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  // Reaching this with attempt above 0 means the first size was not obtained, so the smaller store
  // is reported and noted in lp.
  if (attempt > 0) {
    lp->lowmemory = 1;
    logprintf(env, "Warning: insufficient memory, speed may be affected.\n");
  }
  debugprintf(env, "Column=%d, Row=%d, Nonzero=%d, FactSpace=%d\n", n, m, static_cast<int>(lp->nnz),
              static_cast<int>(f->storecap));
  // The whole store is free at first; with storecap 7430 the range runs from index 0 to 7429.
  f->storefree = 0;
  f->storeend = f->storecap - 1;
  return 0;
}

// Points the update arrays into the work block again and empties urow. The block and urow must
// exist, and without an lpwork the column count is taken as 0.
template <class T> void resetupdatedata(LuFactorT<T> *f) {
  layoutupdatedata(f, f->lpwork ? f->lpwork->n : 0);
}

// The template bodies live in this source file, so both scalar types are instantiated here for
// callers elsewhere to link against.
#define TVK_INSTANTIATE(T)                                                     \
  template int setuplufactor<T>(LpWork *);                                     \
  template int allocluarrays<T>(Env *, int, LuFactorT<T> *, int);              \
  template int reallocstore<T>(Env *, LuFactorT<T> *);                         \
  template void resetupdatedata<T>(LuFactorT<T> *);
TVK_INSTANTIATE(double)
TVK_INSTANTIATE(quad)
#undef TVK_INSTANTIATE

}  // namespace tvk
