// The flat presolve record: writing a presolve record into one byte block
// and building a record from such a block again. The reader trusts
// nothing: every count is checked against the bytes left before anything
// is allocated or read for it, and every index against the counts of the
// record it is for, so that a block cut short or altered is refused
// instead of being read past its end or giving a record whose postsolve
// would write out of bounds.
#include "mipsets/flatpresolve.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "env/errors.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"
#include "runtime/malloc.h"
#include "torvek_c.h"

namespace tvk {

namespace {

// The block is little-endian; fields are copied as the host holds them.
static_assert(std::endian::native == std::endian::little);

// Reading functions do not clean up after themselves on failure. They hand one of these codes
// upward, and readpresolverec releases the half-built record in one place.
constexpr int OOM = TVK_ERROR_OUT_OF_MEMORY;
constexpr int BAD = TVK_ERROR_INVALID_ARGUMENT;
// The length field and 26 int32 fields: 8 + 26 * 4 = 112.
constexpr uint64_t HEADERBYTES = 112;

// Rounds up to a multiple of 8, for example 12 to 16, while 16 stays 16.
constexpr uint64_t al8(uint64_t n) { return (n + 7) & ~static_cast<uint64_t>(7); }
// Room for n items of T within an arena block. Three int32 take 16 bytes instead of 12, so a
// double array placed behind them starts at a multiple of 8 from the start of the block. The byte
// block itself is packed and has no such padding.
template <class T> uint64_t arr(int64_t n) { return n > 0 ? al8(static_cast<uint64_t>(n) * sizeof(T)) : 0; }

// Turns a negative count into 0 before it enters unsigned arithmetic, where -1 would become a huge
// byte count.
uint64_t u(int64_t n) { return n > 0 ? static_cast<uint64_t>(n) : 0; }

// The entry count of a type-24 record, held only as its last block start.
int derivedentries(const RedDerived &p) { return p.nblocks > 0 ? p.beg[p.nblocks] : 0; }
// The last block start is the number of entries. With no blocks the result is 0 and beg is not
// looked at.
int xorentries(const RedXor &p) { return p.k > 0 ? p.beg[p.k] : 0; }

// Bytes of one reduction in the block, its type code included.
uint64_t flatbytes(const ReductionRec *r) {
  const void *q = r->payload;
  // The sizes are the sums of what writered puts for the same types, so the two switches must
  // change together. Otherwise the stored length would differ from the bytes written.
  switch (r->type) {
    case RED_FIXCOL: return 16;
    // Type, count and column take 4 bytes each and the constant 8, which makes 20. An entry adds
    // an int32 and a double, so 3 entries give 20 + 36 = 56 bytes.
    case RED_SUBST: return 20 + 12 * u(static_cast<const RedSubst *>(q)->cnt);
    case RED_EQSLACK: return 20 + 12 * u(static_cast<const RedEqSlack *>(q)->cnt);
    case RED_COLDEF: return 20 + 12 * u(static_cast<const RedColDef *>(q)->cnt);
    case RED_COLBYROWS:
    case RED_DEFVAR: {
      auto *p = static_cast<const RedRows *>(q);
      // Type, four int32 and a double make 28. There is one start more than there are blocks, so a
      // record with no blocks and no entries still takes 28 + 4 = 32 bytes.
      return 28 + 12 * u(p->nblocks) + 4 * (u(p->nblocks) + 1) + 12 * u(p->nentries);
    }
    case RED_MERGECOLS: return 56;
    case RED_COLXFORM: return 24;
    case RED_COLXFORM2: return 36;
    case RED_SLACKCOL: return 20;
    case RED_SEMIIND:
    case RED_COMPLPAIR:
    case RED_COMPLBLOCK: return 12;
    case RED_PARROW: return 44 + 12 * u(static_cast<const RedParRow *>(q)->cnt);
    case RED_QUADDEF: {
      auto *p = static_cast<const RedQuadDef *>(q);
      return 24 + 12 * u(p->nlin) + 16 * u(p->nquad);
    }
    case RED_SYMMAGG: return 12 + 4 * u(static_cast<const RedSymmAgg *>(q)->cnt);
    case RED_ROWFILL: {
      auto *p = static_cast<const RedRowFill *>(q);
      // Columns and coefficients exist for nstart + cnt items, the two bound arrays just for cnt.
      // With nstart 2 and cnt 3 this is 20 + 60 + 48 = 128 bytes.
      return 20 + 12 * (u(p->nstart) + u(p->cnt)) + 16 * u(p->cnt);
    }
    case RED_DERIVED: {
      auto *p = static_cast<const RedDerived *>(q);
      uint64_t n = u(p->nblocks);
      // The 33 is the type, three int32, two doubles and one char. Besides its start, a block adds
      // a sense and a side, 9 bytes.
      return 33 + 4 * (n + 1) + 9 * n + 12 * u(derivedentries(*p));
    }
    case RED_XOR: {
      auto *p = static_cast<const RedXor *>(q);
      uint64_t a = u(p->k);
      // With m 2, k 1 and 3 entries the sum is 24 + 8 + 4 + 8 + 36 + 8 = 88 bytes.
      return 24 + 4 * u(p->m) + 4 * a + 4 * (a + 1) + 12 * u(xorentries(*p)) + 8 * a;
    }
    // A type without a case above is written as its bare code. Reading accepts a bare code just
    // for the types in lponly, so a new type that needs its payload must get a case here, in
    // writered and in Builder::one.
    default: return 4;
  }
}

// ---- Writing ------------------------------------------------------------------

struct Out {
  // The next byte to write. No end is kept, so the destination must hold the full presolverecsize
  // bytes. Fields land without padding and p can be unaligned, which is why values go through
  // memcpy and not through a typed store.
  char *p;
  void i32(int32_t v) { put(&v, 4); }
  void f64(double v) { put(&v, 8); }
  void byte(char v) { put(&v, 1); }
  void put(const void *src, uint64_t n) {
    // An empty array may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (n) std::memcpy(p, src, n);
    p += n;
  }
  void ints(const int32_t *a, int64_t n) { put(a, 4 * u(n)); }
  void dbls(const double *a, int64_t n) { put(a, 8 * u(n)); }
};

// Writes the type code, then the counts and scalars, then the arrays. The order of the puts is the
// format: the Builder method for the type must read in the same order.
void writered(Out &o, const ReductionRec *r) {
  o.i32(r->type);
  const void *q = r->payload;
  switch (r->type) {
    case RED_FIXCOL: {
      auto *p = static_cast<const RedFixCol *>(q);
      o.i32(p->col);
      o.f64(p->val);
      break;
    }
    case RED_SUBST: {
      auto *p = static_cast<const RedSubst *>(q);
      o.i32(p->cnt);
      o.i32(p->col);
      o.f64(p->constant);
      o.ints(p->cols, p->cnt);
      o.dbls(p->vals, p->cnt);
      break;
    }
    case RED_COLDEF: {
      // In the layout of a substitution.
      auto *p = static_cast<const RedColDef *>(q);
      o.i32(p->cnt);
      o.i32(p->col);
      o.f64(p->constant);
      o.ints(p->cols, p->cnt);
      o.dbls(p->vals, p->cnt);
      break;
    }
    case RED_EQSLACK: {
      auto *p = static_cast<const RedEqSlack *>(q);
      o.i32(p->cnt);
      o.i32(p->prescol);
      o.f64(p->side);
      o.ints(p->cols, p->cnt);
      o.dbls(p->vals, p->cnt);
      break;
    }
    case RED_COLBYROWS:
    case RED_DEFVAR: {
      auto *p = static_cast<const RedRows *>(q);
      o.i32(p->nblocks);
      o.i32(p->nentries);
      o.i32(p->col);
      o.i32(p->kind);
      o.f64(p->val);
      o.ints(p->rows, p->nblocks);
      o.dbls(p->consts, p->nblocks);
      // One start is written even for nblocks 0, so beg must then still hold its leading 0.
      o.ints(p->beg, p->nblocks + 1);
      o.ints(p->cols, p->nentries);
      o.dbls(p->coefs, p->nentries);
      break;
    }
    case RED_MERGECOLS: {
      auto *p = static_cast<const RedMergeCols *>(q);
      o.i32(p->keep);
      o.i32(p->gone);
      // The order of this list is part of the format; Builder::merge reads the five doubles back
      // in it.
      for (double v : {p->lbkeep, p->lbgone, p->ubkeep, p->ubgone, p->alpha}) o.f64(v);
      o.i32(p->intmode);
      break;
    }
    case RED_COLXFORM: {
      auto *p = static_cast<const RedColXform *>(q);
      o.i32(p->col);
      o.f64(p->shift);
      o.f64(p->scale);
      break;
    }
    case RED_COLXFORM2: {
      auto *p = static_cast<const RedColXform2 *>(q);
      o.i32(p->col);
      o.i32(p->partner);
      o.f64(p->a);
      o.f64(p->b);
      o.f64(p->c);
      break;
    }
    case RED_SLACKCOL: {
      auto *p = static_cast<const RedSlackCol *>(q);
      o.i32(p->row);
      o.i32(p->col);
      o.f64(p->factor);
      break;
    }
    case RED_SEMIIND: {
      auto *p = static_cast<const RedSemiInd *>(q);
      o.i32(p->col);
      o.i32(p->prescol);
      break;
    }
    case RED_COMPLPAIR: {
      auto *p = static_cast<const RedComplPair *>(q);
      o.i32(p->a);
      o.i32(p->b);
      break;
    }
    case RED_COMPLBLOCK: {
      auto *p = static_cast<const RedComplBlock *>(q);
      o.i32(p->start);
      o.i32(p->end);
      break;
    }
    case RED_PARROW: {
      auto *p = static_cast<const RedParRow *>(q);
      o.i32(p->cnt);
      o.i32(p->row);
      o.i32(p->other);
      o.i32(p->slack);
      o.f64(p->side);
      o.f64(p->rho);
      o.f64(p->scaledside);
      o.ints(p->cols, p->cnt);
      o.dbls(p->vals, p->cnt);
      break;
    }
    case RED_QUADDEF: {
      auto *p = static_cast<const RedQuadDef *>(q);
      o.i32(p->nlin);
      o.i32(p->nquad);
      o.i32(p->col);
      o.f64(p->constant);
      o.ints(p->lincols, p->nlin);
      o.dbls(p->linvals, p->nlin);
      o.ints(p->qrow, p->nquad);
      o.ints(p->qcol, p->nquad);
      o.dbls(p->qval, p->nquad);
      break;
    }
    case RED_SYMMAGG: {
      auto *p = static_cast<const RedSymmAgg *>(q);
      o.i32(p->col);
      o.i32(p->cnt);
      o.ints(p->cols, p->cnt);
      break;
    }
    case RED_ROWFILL: {
      auto *p = static_cast<const RedRowFill *>(q);
      int all = p->nstart + p->cnt;
      o.i32(p->nstart);
      o.i32(p->cnt);
      o.f64(p->target);
      o.ints(p->cols, all);
      o.dbls(p->coefs, all);
      o.dbls(p->lbs, p->cnt);
      o.dbls(p->ubs, p->cnt);
      break;
    }
    case RED_DERIVED: {
      auto *p = static_cast<const RedDerived *>(q);
      int z = derivedentries(*p);
      o.i32(p->nblocks);
      o.i32(z);
      o.i32(p->col);
      o.f64(p->lb);
      o.f64(p->ub);
      // This single byte shifts the arrays behind it off their natural alignment, which the
      // byte-wise copies on both sides allow for.
      o.byte(p->type);
      o.ints(p->beg, p->nblocks + 1);
      o.put(p->senses, u(p->nblocks));
      o.dbls(p->sides, p->nblocks);
      o.ints(p->cols, z);
      o.dbls(p->coefs, z);
      break;
    }
    case RED_XOR: {
      auto *p = static_cast<const RedXor *>(q);
      int z = xorentries(*p);
      o.i32(p->parity);
      o.i32(p->mode);
      o.i32(p->m);
      o.i32(p->k);
      o.i32(z);
      o.ints(p->list, p->m);
      o.ints(p->rows, p->k);
      o.ints(p->beg, p->k + 1);
      o.ints(p->cols, z);
      o.dbls(p->coefs, z);
      o.dbls(p->sides, p->k);
      break;
    }
    // Nothing follows the type code, which matches the 4 bytes flatbytes counts.
    default: break;
  }
}

// ---- Reading ------------------------------------------------------------------

// A bounded cursor over the block: a read past the end fails and sets ok
// to false, and nothing is read after a failure.
struct In {
  const char *p;
  // The bytes from p to the end of the block. It moves together with p and starts at L - 8, behind
  // the length field.
  uint64_t left;
  bool ok = true;
  bool has(uint64_t n) {
    // A failed cursor refuses even a request for 0 bytes, so one failure lasts for the rest of the
    // read. Comparing n with left avoids forming p + n, which could run out of range for a large
    // n.
    if (ok && n <= left) return true;
    ok = false;
    return false;
  }
  void get(void *dst, uint64_t n) {
    if (!has(n)) return;
    if (n) std::memcpy(dst, p, n);
    p += n;
    left -= n;
  }
  // Gives 0 once the cursor has failed. Callers can therefore read several fields in a row and
  // test ok once before using them.
  int32_t i32() {
    int32_t v = 0;
    get(&v, 4);
    return v;
  }
  double f64() {
    double v = 0.0;
    get(&v, 8);
    return v;
  }
  char byte() {
    char v = 0;
    get(&v, 1);
    return v;
  }
  // A count of items of unit bytes each that must still lie in the block.
  int32_t count(uint64_t unit) {
    int32_t n = i32();
    // This bounds n before any memory is sized by it: with 100 bytes left and a unit of 12, 8
    // passes and 9 does not. INT32_MAX is refused so that n + 1 block starts still fit an int32.
    if (ok && (n < 0 || n == INT32_MAX || u(n) * unit > left)) ok = false;
    return ok ? n : 0;
  }
  void ints(int32_t *a, int64_t n) { get(a, 4 * u(n)); }
  void dbls(double *a, int64_t n) { get(a, 8 * u(n)); }
};

// The counts the indices of the reductions are checked against.
struct Limits {
  int32_t cols;      // mapped columns
  int32_t rows;      // mapped rows
  int32_t kept;      // kept columns, first in the presolved model
  int32_t total;     // presolved columns the crush writes
};

// lo is allowed and hi is not. The int64 arguments let callers pass sums and limits that need more
// than 32 bits.
bool inrange(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v < hi; }
// An empty array passes without a being touched, so the null that take returns for n = 0 may be
// given here.
bool allin(const int32_t *a, int64_t n, int64_t lo, int64_t hi) {
  for (int64_t k = 0; k < n; k++)
    if (!inrange(a[k], lo, hi)) return false;
  return true;
}
// Block starts: 0 first, never decreasing, the last one end.
bool starts(const int32_t *beg, int n, int end) {
  // beg must hold n + 1 entries. The two ends and the order together keep the starts within
  // 0..end: 0, 2, 2, 5 passes for n 3 and end 5, its second block being empty. For n 0 the one
  // entry must equal both 0 and end, so a record without blocks cannot have entries.
  if (beg[0] != 0 || beg[n] != end) return false;
  for (int b = 0; b < n; b++)
    if (beg[b + 1] < beg[b]) return false;
  return true;
}

// Turns the payloads into a linked list of reductions in the arena. A method reads and checks the
// scalars, carves memory, fills and checks any arrays, and calls append last, so a reduction
// refused halfway is not in the list. Its memory stays with the arena, which belongs to the
// record.
struct Builder {
  Env *env;
  Arena *arena;
  Limits lim;
  // append adds at the tail, so the list keeps the order of the block. The writer walks from head,
  // so a round trip leaves the order as it was.
  ReductionRec *head = nullptr, *tail = nullptr;
  int32_t complblock = 0;  // a complemented block was read

  struct Block {
    ReductionRec *rec;
    char *rest;
    template <class T> T *take(int64_t n) {
      // An empty array takes no room, just as arr counts 0 bytes for it, and its field becomes
      // null. The takes of a method must not exceed the extra it passed to carve.
      if (n <= 0) return nullptr;
      T *r = reinterpret_cast<T *>(rest);
      rest += arr<T>(n);
      return r;
    }
  };

  // Header, zeroed payload P and extra bytes of arrays in one arena block.
  template <class P> P *carve(int type, uint64_t extra, Block *b) {
    // One allocation holds the header at offset 0, the payload at hb and the arrays from hb +
    // body. Rounding the first two sizes to 8 keeps the following part aligned relative to the
    // block.
    uint64_t hb = al8(sizeof(ReductionRec)), body = al8(sizeof(P));
    char *blk = static_cast<char *>(arenaalloc(env, arena, hb + body + extra));
    if (!blk) return nullptr;
    b->rec = reinterpret_cast<ReductionRec *>(blk);
    P *p = reinterpret_cast<P *>(blk + hb);
    // Payload fields the block does not carry stay zero or null unless the caller sets them. The
    // array bytes behind the payload are not cleared.
    std::memset(static_cast<void *>(p), 0, sizeof(P));
    b->rec->type = type;
    b->rec->payload = p;
    b->rec->next = nullptr;
    b->rest = blk + hb + body;
    return p;
  }
  void append(ReductionRec *r) {
    if (tail) tail->next = r;
    else head = r;
    tail = r;
  }
  bool col(int64_t j) const { return inrange(j, 0, lim.cols); }
  bool row(int64_t r) const { return inrange(r, 0, lim.rows); }
  bool cols(const int32_t *a, int64_t n) const { return allin(a, n, 0, lim.cols); }

  int fixcol(In &in);
  int subst(In &in, int type);
  int rowset(In &in, int type);
  int merge(In &in);
  int xform(In &in);
  int xform2(In &in);
  int slackcol(In &in);
  int pair(In &in, int type);
  int parrow(In &in);
  int quaddef(In &in);
  int symmagg(In &in);
  int rowfill(In &in);
  int derived(In &in);
  int parity(In &in);
  int one(In &in, int type);
};

int Builder::fixcol(In &in) {
  int32_t j = in.i32();
  double v = in.f64();
  if (!in.ok || !col(j)) return BAD;
  Block b;
  RedFixCol *p = carve<RedFixCol>(RED_FIXCOL, 0, &b);
  if (!p) return OOM;
  p->col = j;
  p->val = v;
  append(b.rec);
  return 0;
}

// Types 2 and 15: column j (type 15: presolved column) = c + sum vals x_cols.
int Builder::subst(In &in, int type) {
  int32_t n = in.count(12);
  int32_t j = in.i32();
  double c = in.f64();
  // count compared n with the bytes left before the column and the constant were read, which take
  // another 12. With n 3 and 36 bytes left count passes, but 24 remain here, and the record is
  // refused before memory is carved for it.
  if (!in.ok || !in.has(12 * u(n))) return BAD;
  // RED_EQSLACK names a column of the presolved model, so lim.total bounds it instead of the
  // mapped columns.
  if (type != RED_EQSLACK ? !col(j) : !inrange(j, 0, lim.total)) return BAD;
  Block b;
  uint64_t extra = arr<int32_t>(n) + arr<double>(n);
  int32_t *cols;
  double *vals;
  if (type == RED_SUBST) {
    RedSubst *p = carve<RedSubst>(type, extra, &b);
    if (!p) return OOM;
    p->col = j;
    p->constant = c;
    p->cnt = n;
    // The block has no bytes for these rows. They are set to -1, since the zero left by carve
    // would name row 0.
    p->row = -1;
    p->bndrow[0] = p->bndrow[1] = -1;
    cols = p->cols = b.take<int32_t>(n);
    vals = p->vals = b.take<double>(n);
  } else if (type == RED_COLDEF) {
    RedColDef *p = carve<RedColDef>(type, extra, &b);
    if (!p) return OOM;
    p->col = j;
    p->constant = c;
    p->cnt = n;
    cols = p->cols = b.take<int32_t>(n);
    vals = p->vals = b.take<double>(n);
  } else {
    RedEqSlack *p = carve<RedEqSlack>(type, extra, &b);
    if (!p) return OOM;
    p->prescol = j;
    p->side = c;
    p->cnt = n;
    cols = p->cols = b.take<int32_t>(n);
    vals = p->vals = b.take<double>(n);
  }
  in.ints(cols, n);
  in.dbls(vals, n);
  // The local cols hides the method of that name, hence the this->.
  if (!in.ok || !this->cols(cols, n)) return BAD;
  append(b.rec);
  return 0;
}

// Types 3 and 18: blocks of a column set from its rows or defined by a function.
int Builder::rowset(In &in, int type) {
  // A block needs a row, a constant and a start, 16 bytes. The one start beyond that is the 4 in
  // the check below.
  int32_t n = in.count(16);
  int32_t z = in.count(12);
  int32_t j = in.i32();
  int32_t kind = in.i32();
  double v = in.f64();
  if (!in.ok || !in.has(16 * u(n) + 4 + 12 * u(z))) return BAD;
  // The low three bits select the function: kind 14 is 8 + 6, so fn is 6. A negative kind is
  // refused by the next check before fn is used.
  int fn = kind & 7;
  if (!col(j) || kind < 0 || (type == RED_COLBYROWS ? kind > 1 : kind >= 64)) return BAD;
  // An expression holds opcodes and parent links where the other kinds hold
  // columns and block starts; no check of those is built.
  if (type == RED_DEFVAR && fn == 6)
    return unbuilt(env, "expressions of function-defined columns in flat presolve records");
  if (type == RED_DEFVAR && fn == 7) return BAD;
  Block b;
  uint64_t extra = arr<int32_t>(n + 1) + arr<int32_t>(n) + arr<int32_t>(z) + arr<double>(z) + arr<double>(n);
  RedRows *p = carve<RedRows>(type, extra, &b);
  if (!p) return OOM;
  p->col = j;
  p->kind = kind;
  p->val = v;
  p->nblocks = n;
  p->nentries = z;
  // The arrays lie in memory in another order than in the block. It is the reads below that must
  // follow the order of writered.
  p->beg = b.take<int32_t>(n + 1);
  p->rows = b.take<int32_t>(n);
  p->cols = b.take<int32_t>(z);
  p->coefs = b.take<double>(z);
  p->consts = b.take<double>(n);
  in.ints(p->rows, n);
  in.dbls(p->consts, n);
  in.ints(p->beg, n + 1);
  in.ints(p->cols, z);
  in.dbls(p->coefs, z);
  // A row of -1 passes here, unlike in parity, where rows begin at 0.
  if (!in.ok || !starts(p->beg, n, z) || !allin(p->rows, n, -1, lim.rows) || !cols(p->cols, z)) return BAD;
  append(b.rec);
  return 0;
}

int Builder::merge(In &in) {
  // The payload has a fixed size, so it is read into a local, checked, and then copied. A refused
  // one takes no arena memory.
  RedMergeCols m;
  m.keep = in.i32();
  m.gone = in.i32();
  m.lbkeep = in.f64();
  m.lbgone = in.f64();
  m.ubkeep = in.f64();
  m.ubgone = in.f64();
  m.alpha = in.f64();
  m.intmode = in.i32();
  if (!in.ok || !col(m.keep) || !col(m.gone) || !inrange(m.intmode, 0, 3)) return BAD;
  Block b;
  RedMergeCols *p = carve<RedMergeCols>(RED_MERGECOLS, 0, &b);
  if (!p) return OOM;
  *p = m;
  append(b.rec);
  return 0;
}

int Builder::xform(In &in) {
  RedColXform x;
  x.col = in.i32();
  x.shift = in.f64();
  x.scale = in.f64();
  if (!in.ok || !col(x.col)) return BAD;
  Block b;
  RedColXform *p = carve<RedColXform>(RED_COLXFORM, 0, &b);
  if (!p) return OOM;
  *p = x;
  append(b.rec);
  return 0;
}

int Builder::xform2(In &in) {
  RedColXform2 x;
  x.col = in.i32();
  x.partner = in.i32();
  x.a = in.f64();
  x.b = in.f64();
  x.c = in.f64();
  if (!in.ok || !col(x.col) || !col(x.partner)) return BAD;
  Block b;
  RedColXform2 *p = carve<RedColXform2>(RED_COLXFORM2, 0, &b);
  if (!p) return OOM;
  *p = x;
  append(b.rec);
  return 0;
}

int Builder::slackcol(In &in) {
  RedSlackCol s;
  s.row = in.i32();
  s.col = in.i32();
  s.factor = in.f64();
  if (!in.ok || !row(s.row) || !col(s.col)) return BAD;
  Block b;
  RedSlackCol *p = carve<RedSlackCol>(RED_SLACKCOL, 0, &b);
  if (!p) return OOM;
  *p = s;
  append(b.rec);
  return 0;
}

// Types 13, 17 and 23: two int32.
int Builder::pair(In &in, int type) {
  // The two initialisers run left to right, so a is the value written first. As arguments of one
  // call the two reads would have no fixed order.
  int32_t a = in.i32(), c = in.i32();
  if (!in.ok) return BAD;
  Block b;
  if (type == RED_SEMIIND) {
    // The first number is a mapped column, the second a presolved one, hence the two different
    // limits.
    if (!col(a) || !inrange(c, 0, lim.total)) return BAD;
    RedSemiInd *p = carve<RedSemiInd>(type, 0, &b);
    if (!p) return OOM;
    p->col = a;
    p->prescol = c;
  } else if (type == RED_COMPLPAIR) {
    if (!col(a) || !col(c)) return BAD;
    RedComplPair *p = carve<RedComplPair>(type, 0, &b);
    if (!p) return OOM;
    p->a = a;
    p->b = c;
  } else {
    // The block's first column and its end within the column map.
    if (!col(a) || c < 0 || c > lim.cols) return BAD;
    RedComplBlock *p = carve<RedComplBlock>(type, 0, &b);
    if (!p) return OOM;
    p->start = a;
    p->end = c;
    complblock = 1;
  }
  append(b.rec);
  return 0;
}

// slack is an offset behind the kept columns. With 10 kept and 12 total columns, 0 and 1 pass,
// while 2 gives 12 and is refused. That sum is taken in 64 bits so that a large offset cannot
// wrap.
int Builder::parrow(In &in) {
  int32_t n = in.count(12);
  int32_t r = in.i32(), k = in.i32(), slack = in.i32();
  double side = in.f64(), rho = in.f64(), scaled = in.f64();
  if (!in.ok || !in.has(12 * u(n))) return BAD;
  // The crush writes the split-row slack at kept columns + slack.
  if (!row(r) || !row(k) || slack < 0 || static_cast<int64_t>(lim.kept) + slack >= lim.total) return BAD;
  Block b;
  RedParRow *p = carve<RedParRow>(RED_PARROW, arr<int32_t>(n) + arr<double>(n), &b);
  if (!p) return OOM;
  p->row = r;
  p->other = k;
  p->slack = slack;
  p->cnt = n;
  p->side = side;
  p->rho = rho;
  p->scaledside = scaled;
  p->cols = b.take<int32_t>(n);
  p->vals = b.take<double>(n);
  in.ints(p->cols, n);
  in.dbls(p->vals, n);
  if (!in.ok || !cols(p->cols, n)) return BAD;
  append(b.rec);
  return 0;
}

int Builder::quaddef(In &in) {
  int32_t n = in.count(12);
  // A quadratic term is two int32 columns and a double, 16 bytes. n and m may pass one by one and
  // still be too many together, which the joint check below catches.
  int32_t m = in.count(16);
  int32_t j = in.i32();
  double c = in.f64();
  if (!in.ok || !in.has(12 * u(n) + 16 * u(m)) || !col(j)) return BAD;
  Block b;
  // The two column arrays are padded separately, so the factor 2 stands outside arr: for m 3 they
  // need 2 * 16 = 32 bytes, while arr of 6 would give 24.
  uint64_t extra = arr<int32_t>(n) + arr<double>(n) + 2 * arr<int32_t>(m) + arr<double>(m);
  RedQuadDef *p = carve<RedQuadDef>(RED_QUADDEF, extra, &b);
  if (!p) return OOM;
  p->col = j;
  p->nlin = n;
  p->nquad = m;
  p->constant = c;
  p->lincols = b.take<int32_t>(n);
  p->linvals = b.take<double>(n);
  p->qrow = b.take<int32_t>(m);
  p->qcol = b.take<int32_t>(m);
  p->qval = b.take<double>(m);
  in.ints(p->lincols, n);
  in.dbls(p->linvals, n);
  in.ints(p->qrow, m);
  in.ints(p->qcol, m);
  in.dbls(p->qval, m);
  if (!in.ok || !cols(p->lincols, n) || !cols(p->qrow, m) || !cols(p->qcol, m)) return BAD;
  append(b.rec);
  return 0;
}

int Builder::symmagg(In &in) {
  int32_t j = in.i32();
  // The count is the last field before the array, so its own check already covers the 4 * n bytes
  // and no second has is needed.
  int32_t n = in.count(4);
  if (!in.ok || !col(j)) return BAD;
  Block b;
  RedSymmAgg *p = carve<RedSymmAgg>(RED_SYMMAGG, arr<int32_t>(n), &b);
  if (!p) return OOM;
  p->col = j;
  p->cnt = n;
  p->cols = b.take<int32_t>(n);
  in.ints(p->cols, n);
  if (!in.ok || !cols(p->cols, n)) return BAD;
  append(b.rec);
  return 0;
}

int Builder::rowfill(In &in) {
  int32_t k = in.count(12);
  // An item of this group has a column, a coefficient and two bounds, 28 bytes; one of the first
  // group has a column and a coefficient, 12 bytes.
  int32_t m = in.count(28);
  double w = in.f64();
  // The sum is formed in 64 bits and kept below INT32_MAX, so that k + m can be held in an int
  // afterwards.
  if (!in.ok || static_cast<int64_t>(k) + m >= INT32_MAX || !in.has(12 * (u(k) + u(m)) + 16 * u(m))) return BAD;
  int all = k + m;
  Block b;
  uint64_t extra = arr<int32_t>(all) + arr<double>(all) + 2 * arr<double>(m);
  RedRowFill *p = carve<RedRowFill>(RED_ROWFILL, extra, &b);
  if (!p) return OOM;
  p->nstart = k;
  p->cnt = m;
  p->target = w;
  p->cols = b.take<int32_t>(all);
  p->coefs = b.take<double>(all);
  p->lbs = b.take<double>(m);
  p->ubs = b.take<double>(m);
  in.ints(p->cols, all);
  in.dbls(p->coefs, all);
  in.dbls(p->lbs, m);
  in.dbls(p->ubs, m);
  if (!in.ok) return BAD;
  // A negative number names no column.
  for (int i = 0; i < all; i++)
    if (p->cols[i] >= lim.cols) return BAD;
  append(b.rec);
  return 0;
}

bool issense(char s) { return s == '<' || s == '>' || s == '='; }
bool iscoltype(char t) { return t == 'C' || t == 'B' || t == 'I' || t == 'S' || t == 'N'; }

int Builder::derived(In &in) {
  // A block takes a start, a sense and a side: 4 + 1 + 8 = 13 bytes.
  int32_t n = in.count(13);
  int32_t z = in.count(12);
  int32_t j = in.i32();
  double lb = in.f64(), ub = in.f64();
  char type = in.byte();
  if (!in.ok || !in.has(4 * (u(n) + 1) + 13 * u(n) + 12 * u(z)) || !col(j) || !iscoltype(type)) return BAD;
  Block b;
  // The rows array gets room although the block has no bytes for it; the loop at the end fills it
  // with -1.
  uint64_t extra = arr<int32_t>(n + 1) + arr<int32_t>(n) + arr<char>(n) + arr<double>(n) + arr<int32_t>(z) +
                   arr<double>(z);
  RedDerived *p = carve<RedDerived>(RED_DERIVED, extra, &b);
  if (!p) return OOM;
  p->col = j;
  p->lb = lb;
  p->ub = ub;
  p->type = type;
  // The block rows and a moved cost only serve the dual postsolve: the
  // flat form keeps neither.
  p->objrow = -1;
  p->mult = 0.0;
  p->nblocks = n;
  p->beg = b.take<int32_t>(n + 1);
  p->rows = b.take<int32_t>(n);
  p->senses = b.take<char>(n);
  p->sides = b.take<double>(n);
  p->cols = b.take<int32_t>(z);
  p->coefs = b.take<double>(z);
  in.ints(p->beg, n + 1);
  in.get(p->senses, u(n));
  in.dbls(p->sides, n);
  in.ints(p->cols, z);
  in.dbls(p->coefs, z);
  if (!in.ok || !starts(p->beg, n, z) || !cols(p->cols, z)) return BAD;
  for (int k = 0; k < n; k++) {
    if (!issense(p->senses[k])) return BAD;
    p->rows[k] = -1;
  }
  append(b.rec);
  return 0;
}

int Builder::parity(In &in) {
  int32_t par = in.i32(), mode = in.i32();
  int32_t l = in.count(4);
  // An item is a row, a start and a side, 16 bytes. The one additional start is the 4 in the check
  // below.
  int32_t a = in.count(16);
  int32_t z = in.count(12);
  // The first listed column is the one the reduction sets.
  if (!in.ok || l < 1 || !inrange(par, 0, 2) || !in.has(4 * u(l) + 16 * u(a) + 4 + 12 * u(z))) return BAD;
  Block b;
  uint64_t extra = arr<int32_t>(l) + arr<int32_t>(a) + arr<int32_t>(a + 1) + arr<int32_t>(z) + arr<double>(z) +
                   arr<double>(a);
  RedXor *p = carve<RedXor>(RED_XOR, extra, &b);
  if (!p) return OOM;
  p->parity = par;
  p->mode = mode;
  p->m = l;
  p->k = a;
  p->list = b.take<int32_t>(l);
  p->rows = b.take<int32_t>(a);
  p->beg = b.take<int32_t>(a + 1);
  p->cols = b.take<int32_t>(z);
  p->coefs = b.take<double>(z);
  p->sides = b.take<double>(a);
  in.ints(p->list, l);
  in.ints(p->rows, a);
  in.ints(p->beg, a + 1);
  in.ints(p->cols, z);
  in.dbls(p->coefs, z);
  in.dbls(p->sides, a);
  if (!in.ok || !cols(p->list, l) || !allin(p->rows, a, 0, lim.rows) || !starts(p->beg, a, z) || !cols(p->cols, z))
    return BAD;
  append(b.rec);
  return 0;
}

// Types kept only as their code in the flat form: they serve the LP
// postsolve alone.
bool lponly(int type) {
  // These codes come without a payload. Builder::one answers them with 0 and appends nothing, so
  // the rebuilt list does not contain them.
  switch (type) {
    case RED_PARINEQ:
    case RED_BOUNDMOVE:
    case RED_SINGLETON:
    case RED_FORCING:
    case RED_QTERMS:
    case RED_PAIRSUBST:
    case RED_ROWCOMBINE: return true;
    default: return false;
  }
}

// The cursor stands just behind the type code. A method that succeeds must have used up exactly
// the payload, because the next four bytes are taken as the next type code.
int Builder::one(In &in, int type) {
  switch (type) {
    case RED_FIXCOL: return fixcol(in);
    case RED_SUBST:
    case RED_COLDEF:
    case RED_EQSLACK: return subst(in, type);
    case RED_COLBYROWS:
    case RED_DEFVAR: return rowset(in, type);
    case RED_MERGECOLS: return merge(in);
    case RED_COLXFORM: return xform(in);
    case RED_COLXFORM2: return xform2(in);
    case RED_SLACKCOL: return slackcol(in);
    case RED_SEMIIND:
    case RED_COMPLPAIR:
    case RED_COMPLBLOCK: return pair(in, type);
    case RED_PARROW: return parrow(in);
    case RED_QUADDEF: return quaddef(in);
    case RED_SYMMAGG: return symmagg(in);
    case RED_ROWFILL: return rowfill(in);
    case RED_DERIVED: return derived(in);
    case RED_XOR: return parity(in);
    // The length of an unknown type is not known either, so the start of the next reduction could
    // not be found and the block is refused.
    default: return lponly(type) ? 0 : BAD;
  }
}

// The header fields in block order, with the places they go.
void headerfields(PresolveRec *rec, int32_t *out[30]) {
  // Reader and writer both walk this one list, so the field order is stated once. It gives 7 + 5 +
  // 8 + 4 + 1 + 1 = 26 pointers; the array has room for 30.
  int32_t *lead[] = {&rec->presolvestatus, &rec->origcols, &rec->origrows, &rec->mapcols,
                     &rec->maprows,        &rec->precols,  &rec->prerows};
  int k = 0;
  for (int32_t *f : lead) out[k++] = f;
  for (int i = 0; i < 5; i++) out[k++] = &rec->counters[i];
  int32_t *mid[] = {&rec->keptcols,    &rec->totalcols, &rec->nsemi,  &rec->reserved[0],
                    &rec->reserved[1], &rec->nsplit,    &rec->nexpand, &rec->neqslack};
  for (int32_t *f : mid) out[k++] = f;
  for (int i = 0; i < 4; i++) out[k++] = &rec->crushcounts[i];
  out[k++] = &rec->restarthint;
  out[k++] = &rec->crushcounts[4];
}
// The number of pointers headerfields fills. A field added there must also change HEADERBYTES and
// the 116 in presolverecsize.
constexpr int NHEADER = 26;

// The counts of the header that size the rest: none negative, the kept
// columns among the presolved ones.
bool headersound(const PresolveRec *r) {
  for (int32_t v : {r->origcols, r->origrows, r->mapcols, r->maprows, r->precols, r->prerows, r->keptcols,
                    r->totalcols, r->nsemi, r->nsplit, r->nexpand, r->neqslack})
    if (v < 0) return false;
  // With the signs checked this gives 0 <= keptcols <= totalcols <= precols, so an index checked
  // against totalcols is also a column of the presolved model.
  return r->keptcols <= r->totalcols && r->totalcols <= r->precols;
}

// Arrays are stored in rec as soon as they are allocated, so after an early return the caller's
// freepresolverec finds them there.
int readmaps(Env *env, In &in, PresolveRec *rec) {
  int C = rec->mapcols, R = rec->maprows, P = rec->precols;
  if (!in.has(4 * (u(R) + u(C)))) return BAD;
  // An empty map stays null; the read and the range check below do nothing for length 0.
  if (R > 0 && !(rec->rowmap = envalloc<int32_t>(env, u(R)))) return OOM;
  if (C > 0 && !(rec->colmap = envalloc<int32_t>(env, u(C)))) return OOM;
  in.ints(rec->rowmap, R);
  in.ints(rec->colmap, C);
  // Kept items map into the presolved model; removed ones hold negative codes.
  if (!allin(rec->rowmap, R, INT32_MIN, rec->prerows) || !allin(rec->colmap, C, INT32_MIN, P)) return BAD;
  int32_t flag = in.i32();
  if (!in.ok || !inrange(flag, 0, 2)) return BAD;
  if (flag == 1) {
    if (!in.has(4 * u(P))) return BAD;
    // The inverse map is read for P entries into room for at least C and
    // for every presolved column the crush may look up.
    int64_t room = std::max<int64_t>({C, P, static_cast<int64_t>(rec->totalcols) + rec->nexpand, 1});
    if (!(rec->invcolmap = envalloc<int32_t>(env, u(room)))) return OOM;
    // Slots from P on keep -1. With C 5, P 3, totalcols 3 and nexpand 4 the room is 7: three
    // entries are read and four stay -1.
    std::fill(rec->invcolmap, rec->invcolmap + room, -1);
    in.ints(rec->invcolmap, P);
    if (!allin(rec->invcolmap, P, -1, C)) return BAD;
  }
  flag = in.i32();
  if (!in.ok || !inrange(flag, 0, 2)) return BAD;
  if (flag == 1) {
    if (!in.has(4 * u(C))) return BAD;
    // Room for at least one entry is requested even for C 0, because writepresolverec takes a
    // non-null pointer as the sign that the array is present.
    if (!(rec->crushcolstat = envalloc<int32_t>(env, u(std::max(C, 1))))) return OOM;
    in.ints(rec->crushcolstat, C);
    if (!allin(rec->crushcolstat, C, -2, P)) return BAD;
  }
  return 0;
}

int readrec(Env *env, In &in, PresolveRec *rec) {
  int32_t *fields[30];
  headerfields(rec, fields);
  // The header comes first because its counts size the maps and make up the limits of the builder.
  for (int k = 0; k < NHEADER; k++) *fields[k] = in.i32();
  if (!in.ok || !headersound(rec)) return BAD;
  if (int rc = readmaps(env, in, rec)) return rc;
  int32_t index = in.i32();
  rec->objconst = in.f64();
  rec->infinity = in.f64();
  // The negated range test also refuses a NaN infinity, for which both comparisons are false.
  if (!in.ok || index < -1 || !std::isfinite(rec->objconst) || !(rec->infinity >= 1e6 && rec->infinity <= 1e100))
    return BAD;
  // The stored index count is not taken over. Its sign just decides at the end whether
  // buildpresolvearrays runs; until then the record has no index.
  rec->nred = -1;
  if (!(rec->arena = arenanew(env, std::max<uint64_t>(in.left, 64)))) return OOM;
  Builder b{env, rec->arena, {rec->mapcols, rec->maprows, rec->keptcols, rec->totalcols}};
  // The record owns what is built so far, whatever happens next.
  while (in.left > 0) {
    // No number of reductions is stored: the log ends where the block ends. A pass uses at least
    // the 4 bytes of a code, so the loop comes to an end, and 1 to 3 stray bytes fail here.
    int32_t type = in.i32();
    if (!in.ok) return BAD;
    int rc = b.one(in, type);
    // Set before rc is looked at, so the record knows the finished part of the list on failure
    // too.
    rec->head = b.head;
    if (rc) return rc;
    if (!in.ok) return BAD;
  }
  // The record's complemented-block flag is set with its type-23 reduction.
  rec->complblock = b.complblock;
  if (index >= 0) return buildpresolvearrays(env, rec);
  return 0;
}

}  // namespace

// The result is both the size of the caller's buffer and the stored length, so it must match what
// writepresolverec puts byte for byte.
uint64_t presolverecsize(const PresolveRec *rec) {
  uint64_t C = u(rec->mapcols), R = u(rec->maprows), P = u(rec->precols);
  // 116 is the length field, 8, the header fields, 104, and the flag of the inverse map, 4.
  uint64_t L = 116 + 4 * C + 4 * R;
  if (rec->invcolmap) L += 4 * P;
  L += rec->crushcolstat ? 4 * C + 4 : 4;
  // The index count, 4, and two doubles, 16.
  L += 20;
  for (const ReductionRec *r = rec->head; r; r = r->next) L += flatbytes(r);
  return L;
}

int writepresolverec(const PresolveRec *rec, void *dst) {
  Out o{static_cast<char *>(dst)};
  // The length is found by walking the reductions again, so rec must not change between the
  // caller's size query and this call.
  uint64_t L = presolverecsize(rec);
  o.put(&L, 8);
  int32_t *fields[30];
  // headerfields gives out writable pointers for the reader's sake. They are just read from here,
  // so the const_cast leaves rec unchanged.
  headerfields(const_cast<PresolveRec *>(rec), fields);
  for (int k = 0; k < NHEADER; k++) o.i32(*fields[k]);
  o.ints(rec->rowmap, rec->maprows);
  o.ints(rec->colmap, rec->mapcols);
  o.i32(rec->invcolmap ? 1 : 0);
  if (rec->invcolmap) o.ints(rec->invcolmap, rec->precols);
  o.i32(rec->crushcolstat ? 1 : 0);
  if (rec->crushcolstat) o.ints(rec->crushcolstat, rec->mapcols);
  // A negative count of whatever size becomes -1, the one negative value readrec accepts.
  o.i32(rec->nred >= 0 ? rec->nred : -1);
  o.f64(rec->objconst);
  o.f64(rec->infinity);
  for (const ReductionRec *r = rec->head; r; r = r->next) writered(o, r);
  return 0;
}

int readpresolverec(Env *env, const void *src, uint64_t len, PresolveRec **out) {
  *out = nullptr;
  if (!src || len < HEADERBYTES) return BAD;
  uint64_t L;
  std::memcpy(&L, src, 8);
  // L may be smaller than len; bytes behind L are not looked at. The lower bound also keeps L - 8
  // from wrapping.
  if (L < HEADERBYTES || L > len) return BAD;
  In in{static_cast<const char *>(src) + 8, L - 8};
  // Zeroed, so that pointers not yet reached are null when freepresolverec gets a half-built
  // record.
  PresolveRec *rec = envzalloc<PresolveRec>(env, 1);
  if (!rec) return OOM;
  int rc = readrec(env, in, rec);
  if (rc) {
    freepresolverec(env, &rec);
    return rc;
  }
  *out = rec;
  return 0;
}

}  // namespace tvk
