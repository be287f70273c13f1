// The state of one LP read: the token window over the file, the lists the
// sections fill, and the routines the reader's files share (lptoken.cpp,
// lpread.cpp, lpgencons.cpp, lpbuild.cpp). Private to the LP reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "io/blockin.h"
#include "io/lp.h"
#include "runtime/malloc.h"

namespace tvk {

struct Env;
struct Arena;
struct StrMap;

constexpr int LP_WINDOW = 10;
// Counts of elements stop growing here.
constexpr int64_t LP_ITEMLIMIT = 2000000000;
constexpr int64_t LP_TERMLIMIT = int64_t{1} << 50;

// Codes the reading routines return besides 0.
constexpr int LP_FORMAT = 10012;  // TVK_ERROR_FILE_READ: a format error, text in the message buffer
constexpr int LP_NOMEM = 10001;   // TVK_ERROR_OUT_OF_MEMORY

// One token of the window: its text, length and keyword index (-1 none).
struct LpToken {
  char text[LP_TOKENMAX + 1];
  int len;
  int keyword;
};

// The token window: up to LP_WINDOW tokens in reading order, held in a
// ring; a line end is the one-character token "\n".
struct LpWindow {
  LpToken slot[LP_WINDOW];
  int head;   // ring position of the first token
  int count;  // tokens held, consumed ones included
  int cur;    // tokens consumed from the front

  BlockInput in;
  uint64_t line;  // line ends read so far
  char msg[640];  // text of the last format error
  int dblwarned;  // the "==" warning was logged
  uint64_t consumed;  // tokens consumed so far
};

// A growing array; n entries used of cap.
template <class T> struct LpVec {
  T *p = nullptr;
  int64_t n = 0;
  int64_t cap = 0;
  T &operator[](int64_t i) { return p[i]; }
  const T &operator[](int64_t i) const { return p[i]; }
};

// General-constraint type code of SIGNPOW among the function kinds, and of
// the logarithm whose base follows "LOG_".
constexpr int LP_GC_SIGNPOW = 19;

// Scenario change lists, in this order.
enum : int { LP_SCENOBJ = 0, LP_SCENRHS = 1, LP_SCENLB = 2, LP_SCENUB = 3, LP_NUMSCEN = 4 };

struct LpReader {
  Env *env;
  const char *path;
  LpWindow w;
  double zero;  // TORV_PAR_ZERO

  // Columns, in the order the file first names them.
  LpVec<double> obj, lb, ub;
  LpVec<char> vtype;
  LpVec<char *> colname;

  // Linear rows: terms as read (a repeated column stays repeated).
  LpVec<int64_t> rowbeg;
  LpVec<int> rowind;
  LpVec<double> rowval;
  LpVec<char> rowsense;
  LpVec<double> rowrhs;
  LpVec<char *> rowname;
  LpVec<int> rowlazy;  // created by the first lazy section
  bool haslazy;

  // Objective quadratic terms (stored values: twice the coefficient).
  LpVec<int> qobjrow, qobjcol;
  LpVec<double> qobjval;
  double qobjmag;  // the sum of the magnitudes of qobjval

  // Quadratic constraints.
  LpVec<int64_t> qclinbeg, qcquadbeg;
  LpVec<int> qclind, qcqrow, qcqcol;
  LpVec<double> qclval, qcqval;
  LpVec<char> qcsense;
  LpVec<double> qcrhs;
  LpVec<char *> qcname;

  // SOS, cones and piecewise-linear objectives.
  LpVec<int> sosbeg, sostype, sosind;
  LpVec<double> soswt;
  LpVec<int> conebeg, coneind;
  LpVec<int> pwlvar;
  LpVec<int64_t> pwlbeg;
  LpVec<double> pwlx, pwly;

  // Several objectives.
  LpVec<int64_t> mobeg;
  LpVec<char *> moname;
  LpVec<int> mopri;
  LpVec<double> moweight, moabstol, moreltol;
  LpVec<int> moind;
  LpVec<double> moval;

  // General constraints (indicators among them) in file order; integer
  // and double data from the begin offsets (one past the last is the
  // current length).
  LpVec<char *> gcname;
  LpVec<int> gctype;
  LpVec<int64_t> gcintbeg, gcdblbeg;
  LpVec<int> gcint;
  LpVec<double> gcdbl;
  LpVec<double> gcconst;
  LpVec<char> gcsense;

  // Scenarios: names and, per change list, one begin offset per scenario.
  LpVec<char *> scenname;
  LpVec<int64_t> scenbeg[LP_NUMSCEN];
  LpVec<int> scenind[LP_NUMSCEN];
  LpVec<double> scenval[LP_NUMSCEN];

  // The statement being parsed.
  LpVec<int> tind;
  LpVec<double> tval;
  LpVec<int> tqrow, tqcol;
  LpVec<double> tqval;
  LpVec<int> colpos;  // per column: -1, or its place in the statement's terms
  bool tquad;     // the statement held a quadratic block
  int64_t tdropq;  // small quadratic objective values dropped

  Arena *names;
  StrMap *varmap;
  StrMap *rowmap;
  char modelname[LP_TOKENMAX + 1];

  // Section state.
  int section;
  int objsense;      // 1 minimise, -1 maximise
  bool seen[13];     // sections 1 to 12 opened
  int lazylevel;
  int dupwarnings;
  bool wantscenname;  // the next token names a scenario
  // Per column or row: the scenario (plus one) whose section gave it.
  LpVec<int> markobj, markrhs, marklb, markub;
};

// ---- Token window (lptoken.cpp) -----------------------------------------
// Drops the consumed tokens and the line ends at the front, then reads
// tokens until the window is full or the input ends. 0 or LP_FORMAT.
int lprefill(LpReader *r);
// Token i counted from the first unconsumed one; null beyond the window
// (defined below the reader record).
inline const LpToken *lptok(const LpReader *r, int i);
LpToken *lptokmut(LpReader *r, int i);
// Cuts the first n characters off token i.
void lpcuttoken(LpReader *r, int i, int n);
// Tokens held beyond the consumed ones.
inline int lpavail(const LpReader *r) { return r->w.count - r->w.cur; }
inline void lpconsume(LpReader *r, int k) {
  r->w.cur += k;
  r->w.consumed += static_cast<uint64_t>(k);
}
inline bool lpisnl(const LpToken *t) { return t && t->text[0] == '\n'; }
// Records a format error (printf-style) in the message buffer; LP_FORMAT.
int lpfail(LpReader *r, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

inline const LpToken *lptok(const LpReader *r, int i) {
  const LpWindow &w = r->w;
  if (i < 0 || w.cur + i >= w.count) return nullptr;
  int at = w.head + w.cur + i;
  return &w.slot[at % LP_WINDOW];
}

// ---- Shared routines (lpread.cpp) ----------------------------------------
// Index of the named column, created with the defaults when new (its name
// copied). *isnew tells whether it was created (may be null).
int lpvar(LpReader *r, const char *name, int *col, bool *isnew);
// Index of a known column, -1 for an unknown name.
int lpfindvar(const LpReader *r, const char *name);
// A text of at most LP_TOKENMAX characters into out (LP_TOKENMAX + 1 bytes).
inline void lpcopytext(char *out, const char *text) {
  size_t n = std::strlen(text);
  if (n > static_cast<size_t>(LP_TOKENMAX)) n = LP_TOKENMAX;
  std::memcpy(out, text, n);
  out[n] = '\0';
}
// A name copied into the reader's arena; null when memory runs out.
char *lpcopyname(LpReader *r, const char *name, size_t maxlen);
// The statement label: the first token ending in its colon, or a token
// followed by ":". Its text into out (LP_TOKENMAX + 1 bytes; empty when
// none); the label's tokens are consumed and the window refilled.
int lpreadlabel(LpReader *r, char *out);
// A number from the beginning of the text (the rest ignored); false when
// nothing converts or the value is not a number.
bool lpreadnum(const char *text, double *value);
// A number that fills the whole text.
bool lpwholenum(const char *text, double *value);
// Sense and right-hand side at the front of the window, through the line
// end that must follow the number.
int lpsenserhs(LpReader *r, char *sense, double *rhs);
// Bound statement of up to five tokens classified: the column text and
// the lower and upper bound texts (null when not set), or free.
struct LpBound {
  const char *var;
  const char *lower;
  const char *upper;
  bool free;
};
int lpclassifybound(const LpReader *r, int ntok, LpBound *b);
// A bound value: the infinity words, else a number; ±1e30 beyond.
bool lpboundvalue(char *text, double *value);
// Number of tokens of a bound statement (up to the first line end).
int lpboundtokens(const LpReader *r);
// One point "(x, y)" on one line; its tokens are consumed.
int lppoint(LpReader *r, double *x, double *y);

// Room for need entries: 1.5 times (count plus the margin), at least need,
// at most limit. 0, LP_NOMEM, or LP_FORMAT when need passes the limit.
int lptoomany(LpReader *r);
template <class T> int lpreserve(LpReader *r, LpVec<T> &v, int64_t need, int64_t margin, int64_t limit) {
  if (need <= v.cap) return 0;
  if (need > limit) return lptoomany(r);
  int64_t cap = (v.n + margin) + (v.n + margin) / 2;
  if (cap < need) cap = need;
  if (cap > limit) cap = limit;
  T *q = static_cast<T *>(envrealloc(r->env, v.p, static_cast<size_t>(cap) * sizeof(T)));
  if (!q) return LP_NOMEM;
  v.p = q;
  v.cap = cap;
  return 0;
}
template <class T> int lppush(LpReader *r, LpVec<T> &v, const T &x, int64_t margin, int64_t limit = LP_ITEMLIMIT) {
  if (v.n >= v.cap) {
    int rc = lpreserve(r, v, v.n + 1, margin, limit);
    if (rc) return rc;
  }
  v.p[v.n++] = x;
  return 0;
}
void lpfreevec(Env *env, void *p);
template <class T> void lpfree(Env *env, LpVec<T> &v) {
  lpfreevec(env, v.p);
  v = LpVec<T>{};
}

// Adds up the coefficients of repeated columns into their first term and
// drops the terms at or below the zero threshold (colpos all -1 before and
// after). Counts the later occurrences, the grouped sums that cancel to 0
// and the small non-zero values dropped.
struct LpGrouped {
  int repeated = 0, cancelled = 0, small = 0;
};
LpGrouped lpgroupterms(LpReader *r, int *ind, double *val, int64_t *count);

// ---- Sections of lpgencons.cpp --------------------------------------------
int lpreadgenconstr(LpReader *r);
int lpreadscenname(LpReader *r);
int lpreadscenobj(LpReader *r);
int lpreadscenrows(LpReader *r);
int lpreadscenbounds(LpReader *r);
// Starts a general constraint of the type with its name; the begin
// offsets of its data are recorded.
int lpstartgenconstr(LpReader *r, const char *name, int type);
int lppushint(LpReader *r, int v);
int lppushdbl(LpReader *r, double v);

// ---- The model (lpbuild.cpp) -----------------------------------------------
// Builds the model from the lists; 0 or an error code (recorded on env).
int lpbuildmodel(LpReader *r, Model **modelP);
void lpfreereader(LpReader *r);

}  // namespace tvk
