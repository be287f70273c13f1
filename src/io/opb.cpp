// The OPB reader: pseudo-Boolean models of binary variables, whose
// products of literals become extra variables with the rows that tie them
// to their literals. The file is read in blocks, so lines may be of any
// length, while every token is bounded.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "io/blockin.h"
#include "io/io.h"
#include "io/opb.h"
#include "lp/lp.h"
#include "model/load.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/sort.h"
#include "runtime/stringmap.h"
#include "torvek_c.h"

namespace tvk {

namespace {

using ull = unsigned long long;

// How many tokens can be looked at ahead. A constraint needs its relation, an optional sign, the
// number and the ';' held at once, with line ends possibly between them.
constexpr int WINDOW = 10;
constexpr int TOKENMAX = 310;
constexpr int PRODUCT_CHAINS = 131071;
// Cap on the elements of one Vec. It lies below the largest 32-bit int (2147483647), so the casts
// of column, row and product counts to int keep their value.
constexpr int64_t LIMIT = 2000000000;
// Initial capacities the header may ask for.
constexpr double HINT_MAX = 1e6;
// Goes with a text in Reader::msg, which opbreadmodel reports with the line and tokens. OPB_NOMEM
// carries no text.
constexpr int OPB_FORMAT = TVK_ERROR_FILE_READ;
constexpr int OPB_NOMEM = TVK_ERROR_OUT_OF_MEMORY;

// One word of the input, NUL-terminated, with len not counting the NUL. A line end is held as the
// token "\n".
struct Token {
  char text[TOKENMAX + 1];
  int len;
};

// Growable array without a destructor: push grows it and release frees it. Setting n to 0 empties
// it but keeps the memory for the next statement. Growth may move the elements, so a pointer into
// p does not outlive a push.
template <class T> struct Vec {
  T *p = nullptr;
  int64_t n = 0, cap = 0;
  T &operator[](int64_t i) { return p[i]; }
};

// Allocated zeroed, so each array starts empty and freereader can run after a failure at any
// stage.
struct Reader {
  Env *env;
  const char *path;
  BlockInput in;
  uint64_t line;
  Token slot[WINDOW];
  // The window is a ring: head is the slot of the oldest token, count the tokens held, cur those
  // of them already consumed. With head 8 and cur 1, tok(r, 2) is slot 11 % 10 = 1.
  int head, count, cur;
  char msg[640];

  // Variables.
  Vec<char *> name;
  // Objective coefficient per variable, parallel to name.
  Vec<double> obj;
  // Owns the strings that name and map refer to, so it has to live until build has loaded the
  // model.
  Arena *names;
  StrMap *map;
  // Rows: start per row, entries, senses and right-hand sides.
  Vec<int64_t> rowbeg;
  // Entries of row i run from rowbeg[i] to rowbeg[i + 1]. The closing element of rowbeg is added
  // only in build, once all rows are there.
  Vec<int> ind;
  Vec<double> val;
  Vec<char> sense;
  Vec<double> rhs;
  // The terms of one weighted sum: variable, negation, coefficient.
  Vec<int> tvar;
  Vec<signed char> tneg;
  Vec<double> tcoef;
  // Products: variable, end offset into the literals; the literals.
  Vec<int> pvar;
  // Literals of product p run from pend[p - 1], or 0 for the first, up to pend[p].
  Vec<int64_t> pend;
  Vec<int> lvar;
  Vec<signed char> lneg;
  // Chains of the product table: head per chain, next per product.
  int *chain;
  Vec<int> pnext;
  // Sum of the constants that negated literals leave in the objective. When it is not zero, build
  // turns it into a variable fixed at 1.
  double objconst;
  // Scratch of one product's literals.
  Vec<int> svar, sneg;
};

// Only stores the text, cut to the size of msg, and returns the code to pass on. The attribute
// lets the compiler check the arguments against the format.
int fail(Reader *r, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int fail(Reader *r, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(r->msg, sizeof r->msg, fmt, ap);
  va_end(ap);
  return OPB_FORMAT;
}

template <class T> int push(Reader *r, Vec<T> &v, const T &x) {
  if (v.n >= v.cap) {
    if (v.n >= LIMIT) return fail(r, "Too many elements in OPB file");
    // Grows by about half plus a fixed step: capacities go 0, 75, 187 and so on. If the allocation
    // fails, v still owns its old array and release frees it later.
    int64_t cap = v.n + (v.n + 50) / 2 + 50;
    if (cap > LIMIT) cap = LIMIT;
    T *q = static_cast<T *>(envrealloc(r->env, v.p, static_cast<size_t>(cap) * sizeof(T)));
    if (!q) return OPB_NOMEM;
    v.p = q;
    v.cap = cap;
  }
  v.p[v.n++] = x;
  return 0;
}

template <class T> void release(Env *env, Vec<T> &v) {
  envfree(env, v.p);
  v = Vec<T>{};
}

// ---------------------------------------------------------------------------
// Tokens.

int peek(Reader *r) { return inputpeek(r->in); }

// The caller must know that fewer than WINDOW tokens are held, otherwise the oldest one would be
// overwritten. The loop in refill ensures this.
Token &newslot(Reader *r) {
  Token &t = r->slot[(r->head + r->count) % WINDOW];
  r->count++;
  return t;
}

// Null means only that the window holds no such token. Whether the input has ended is known after
// a refill.
const Token *tok(const Reader *r, int i) {
  if (r->cur + i >= r->count) return nullptr;
  return &r->slot[(r->head + r->cur + i) % WINDOW];
}

bool isnl(const Token *t) { return t && t->text[0] == '\n'; }

// Only blanks, line ends and ';' separate tokens; relations and signs do not. "x1 >= 2;" gives x1,
// >=, 2 and ;, while "x1>=2" stays one word.
int readtoken(Reader *r) {
  Token &t = newslot(r);
  t.len = 0;
  int c = peek(r);
  if (c == ';') {
    r->in.pos++;
    t.text[t.len++] = ';';
  } else {
    while ((c = peek(r)) >= 0 && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ';') {
      // A NUL inside the text would cut the token short for the string functions used on it later.
      if (c == 0) return fail(r, "Unexpected NUL character");
      if (t.len == TOKENMAX) return fail(r, "Token contains more than %d characters", TOKENMAX);
      t.text[t.len++] = static_cast<char>(c);
      r->in.pos++;
    }
  }
  t.text[t.len] = '\0';
  return 0;
}

// Drops the consumed tokens and the line ends at the front, then reads
// until ten tokens are held. A '*' where a token would begin starts a
// comment to the line end.
int refill(Reader *r) {
  // Tokens stay in their slots and only head moves. A pointer from tok therefore remains good for
  // a token not yet consumed, while the slot of a consumed one may be refilled below.
  r->head = (r->head + r->cur) % WINDOW;
  r->count -= r->cur;
  r->cur = 0;
  while (r->count > 0 && r->slot[r->head].text[0] == '\n') {
    r->head = (r->head + 1) % WINDOW;
    r->count--;
  }
  while (r->count < WINDOW) {
    int c = peek(r);
    if (c < 0) break;
    if (c == ' ' || c == '\t' || c == '\r') {
      r->in.pos++;
    } else if (c == '*') {
      while ((c = peek(r)) >= 0 && c != '\n') r->in.pos++;
    } else if (c == '\n') {
      r->in.pos++;
      // Counts the line ends read into the window, which can be ahead of the token being parsed.
      r->line++;
      // A line end is kept only behind another kind of token, so runs of blank and comment lines
      // take at most one slot: "a", three line ends and "b" become a, one line end, b.
      if (r->count > 0 && r->slot[(r->head + r->count - 1) % WINDOW].text[0] != '\n') {
        Token &t = newslot(r);
        std::memcpy(t.text, "\n", 2);
        t.len = 1;
      }
    } else {
      int rc = readtoken(r);
      if (rc) return rc;
    }
  }
  // The loop stops on any negative peek, so a failed read has to be told apart from the end of the
  // file here.
  if (r->in.readerror) return fail(r, "Unable to read file %s", r->path);
  return 0;
}

void consume(Reader *r, int k) { r->cur += k; }

// ---------------------------------------------------------------------------
// The header comment: capacity hints only.

struct Hints {
  // The defaults stand for each key the header does not give.
  double vars = 100, rows = 100, products = 0, sizeproduct = 0;
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The key must be in lower case and the '=' must follow it directly. A text that ends early
// differs from the key at its NUL, so the scan stays inside it.
bool keyat(const char *p, const char *key) {
  for (; *key; p++, key++)
    if (lower(*p) != *key) return false;
  return *p == '=';
}

// The pairs "#variable= n", "#constraint= m", "#product= p" and
// "sizeproduct= s" of a first line beginning with '*', in this order.
void readheader(Reader *r, Hints *h) {
  BlockInput &in = r->in;
  // Looks into the buffer without moving in.pos, so refill meets the same line again and skips it
  // as a comment. Only the first 4096 bytes are examined.
  inputensure(in, 4096);
  if (in.pos >= in.len || in.buf[in.pos] != '*') return;
  size_t end = in.pos;
  while (end < in.len && end - in.pos < 4096 && in.buf[end] != '\n') end++;
  char line[4097];
  size_t n = end - in.pos;
  std::memcpy(line, in.buf + in.pos, n);
  line[n] = '\0';
  static const char *const keys[] = {"#variable", "#constraint", "#product", "sizeproduct"};
  double *slots[] = {&h->vars, &h->rows, &h->products, &h->sizeproduct};
  const char *p = line + 1;
  // Each key only if present, in this order.
  for (int k = 0; k < 4; k++) {
    while (*p == ' ' || *p == '\t') p++;
    // A missing key leaves p in place for the next one. In "* #constraint= 5 #variable= 3" the
    // second pair is not found, as the search is already past that key, and vars keeps its
    // default.
    if (!keyat(p, keys[k])) continue;
    p += std::strlen(keys[k]) + 1;
    while (*p == ' ' || *p == '\t') p++;
    char *stop = nullptr;
    double v = std::strtod(p, &stop);
    // Written as a negation so that NaN is refused together with negative numbers.
    if (stop == p || !(v >= 0)) {
      logprintf(r->env, "Warning: skipping invalid initial commit line\n");
      *slots[k] = 0;
    } else {
      *slots[k] = v;
    }
    while (*p && *p != ' ' && *p != '\t' && *p != '#') p++;
  }
}

// ---------------------------------------------------------------------------
// Variables and products.

int var(Reader *r, const char *name, int *col) {
  // Finds the column of a name or appends a new one with objective coefficient 0. Columns are
  // numbered by first appearance, and name and obj must grow together.
  int j = strmapfind(r->map, name);
  if (j >= 0) {
    *col = j;
    return 0;
  }
  if (name[0] >= '0' && name[0] <= '9') logprintf(r->env, "Warning: variable name <%s> starts with a number\n", name);
  size_t len = std::strlen(name) + 1;
  char *copy = static_cast<char *>(arenaalloc(r->env, r->names, len));
  if (!copy) return OPB_NOMEM;
  // The caller's text is a local buffer, so the name is copied into the arena before the list and
  // the map refer to it.
  std::memcpy(copy, name, len);
  int rc = push(r, r->name, copy);
  if (!rc) rc = push(r, r->obj, 0.0);
  if (rc) return rc;
  *col = static_cast<int>(r->name.n - 1);
  return strmapadd(r->env, r->map, copy, *col) ? OPB_NOMEM : 0;
}

// Depends on the order of the literals, so they must be sorted first. A negated literal enters as
// 2000000000 - v, which keeps x and ~x apart: column 3 counts as 3 or as 1999999997. The unsigned
// arithmetic wraps by design of the type.
uint32_t producthash(const int *v, const int *neg, int64_t k) {
  uint32_t h = 0;
  for (int64_t i = 0; i < k; i++)
    h = h * 1001003u + static_cast<uint32_t>(neg[i] ? 2000000000 - v[i] : v[i]);
  h += static_cast<uint32_t>(k) * (1u << 29);
  return h % PRODUCT_CHAINS;
}

// Compares literal by literal, since different products can share a chain.
bool sameproduct(const Reader *r, int p, const int *v, const int *neg, int64_t k) {
  int64_t b = p == 0 ? 0 : r->pend.p[p - 1], e = r->pend.p[p];
  if (e - b != k) return false;
  for (int64_t i = 0; i < k; i++)
    if (r->lvar.p[b + i] != v[i] || (r->lneg.p[b + i] != 0) != (neg[i] != 0)) return false;
  return true;
}

// The variable of the product of the sorted literals, created when new.
int product(Reader *r, int *col) {
  int64_t k = r->svar.n;
  int *v = r->svar.p, *neg = r->sneg.p;
  // Sorted in place with the negations carried along, so that x1 x2 and x2 x1 find the same
  // product. A repeated literal is kept: x x gives y - 2x >= -1 and y - x <= 0, which still force
  // y = x.
  sortintpair(k, v, neg);
  uint32_t h = producthash(v, neg, k);
  for (int p = r->chain[h]; p >= 0; p = r->pnext[p]) {
    if (sameproduct(r, p, v, neg, k)) {
      *col = r->pvar[p];
      return 0;
    }
  }
  char pname[32];
  std::snprintf(pname, sizeof pname, "r%d", static_cast<int>(r->pvar.n));
  size_t len = std::strlen(pname) + 1;
  char *copy = static_cast<char *>(arenaalloc(r->env, r->names, len));
  if (!copy) return OPB_NOMEM;
  std::memcpy(copy, pname, len);
  int rc = push(r, r->name, copy);
  if (!rc) rc = push(r, r->obj, 0.0);
  if (rc) return rc;
  *col = static_cast<int>(r->name.n - 1);
  // The product's variable enters the map like a named one, so r0 in later text refers to the
  // first product.
  if (strmapadd(r->env, r->map, copy, *col)) return OPB_NOMEM;
  for (int64_t i = 0; !rc && i < k; i++) {
    rc = push(r, r->lvar, v[i]);
    if (!rc) rc = push(r, r->lneg, static_cast<signed char>(neg[i] ? 1 : 0));
  }
  if (!rc) rc = push(r, r->pvar, *col);
  // The end offset is right only after the literals above have been pushed.
  if (!rc) rc = push(r, r->pend, r->lvar.n);
  if (!rc) rc = push(r, r->pnext, r->chain[h]);
  if (rc) return rc;
  // Linked last, so a chain refers only to products whose lists are all filled in.
  r->chain[h] = static_cast<int>(r->pvar.n - 1);
  return 0;
}

// ---------------------------------------------------------------------------
// Weighted sums.

bool wholenumber(const char *text, double *v) {
  // True if the entire text is a number, not necessarily an integer. strtod also takes "1e3" and
  // "inf", so these are never names, whereas "nan" is refused here. *v is left alone on false,
  // which lets term keep its coefficient of 1 for "+x1".
  char *end = nullptr;
  double x = std::strtod(text, &end);
  if (end == text || *end != '\0' || std::isnan(x)) return false;
  *v = x;
  return true;
}

// Looks at the first character only, so ">=3" ends a sum as well as ">=" does. Null, the end of
// the input, counts as an end too.
bool endofsum(const Token *t) { return !t || std::strchr(";<=>", t->text[0]); }

// The next token that is not a line end, refilling as needed; its
// position in *at.
int nexttoken(Reader *r, const Token **t) {
  // Consumes the line ends it passes. At the end of the input it returns 0 with *t null, so
  // callers have to test the pointer as well as the code.
  int rc = 0;
  for (;;) {
    *t = tok(r, 0);
    if (*t && !isnl(*t)) return 0;
    if (*t) {
      consume(r, 1);
      continue;
    }
    if ((rc = refill(r))) return rc;
    *t = tok(r, 0);
    if (!*t) return 0;
    if (!isnl(*t)) return 0;
  }
}

int malformed(Reader *r, const char *where) { return fail(r, "Malformed term in expression in %s", where); }

// One literal: x or ~x.
int literal(Reader *r, const char *text, const char *where, int *col, int *neg) {
  *neg = text[0] == '~';
  if (*neg) text++;
  if (!text[0]) return malformed(r, where);
  char name[TOKENMAX + 1];
  std::snprintf(name, sizeof name, "%s", text);
  return var(r, name, col);
}

// Reads an optional sign, an optional number and one or more literals: "-3 x1 ~x2" is sign -1,
// coefficient 3 and a product of two literals. The caller has already made sure that a token other
// than the sum's end comes next.
int term(Reader *r, const char *where) {
  const Token *t = nullptr;
  int rc = nexttoken(r, &t);
  if (rc) return rc;
  double sign = 1.0, coef = 1.0;
  bool element = false;  // the term holds something after its sign
  char first[TOKENMAX + 1] = "";
  if (t->text[0] == '+' || t->text[0] == '-') {
    sign = t->text[0] == '-' ? -1.0 : 1.0;
    if (t->len > 1) {
      if (wholenumber(t->text + 1, &coef))
        element = true;
      else
        std::snprintf(first, sizeof first, "%s", t->text + 1);
    }
    consume(r, 1);
  }
  r->svar.n = r->sneg.n = 0;
  if (first[0]) {
    int col, neg;
    if ((rc = literal(r, first, where, &col, &neg)) || (rc = push(r, r->svar, col)) || (rc = push(r, r->sneg, neg)))
      return rc;
    element = true;
  } else if (!element) {
    // Reached with a lone sign or with no sign at all. What follows must be a number or a literal;
    // a second sign is refused.
    if ((rc = nexttoken(r, &t))) return rc;
    if (endofsum(t) || t->text[0] == '+' || t->text[0] == '-') return malformed(r, where);
    if (wholenumber(t->text, &coef)) {
      element = true;
      consume(r, 1);
    }
  }
  for (;;) {
    if ((rc = nexttoken(r, &t))) return rc;
    if (endofsum(t) || t->text[0] == '+' || t->text[0] == '-') break;
    double v;
    // A number after the first element starts the next term, so "2 x1 3 x2" is read as two terms
    // without a sign between them.
    if (element && wholenumber(t->text, &v)) break;
    int col, neg;
    if ((rc = literal(r, t->text, where, &col, &neg)) || (rc = push(r, r->svar, col)) || (rc = push(r, r->sneg, neg)))
      return rc;
    element = true;
    consume(r, 1);
  }
  // A number alone is not a term: constants are not accepted on the left side.
  if (r->svar.n == 0) return malformed(r, where);
  // The model takes finite coefficients only.
  if (!std::isfinite(coef)) return fail(r, "Infinite coefficient in expression in %s", where);
  coef *= sign;
  // A zero term is dropped before its product would be created, but its literals have already
  // become variables of the model.
  if (coef == 0.0) return 0;
  int col = r->svar[0], neg = r->sneg[0];
  if (r->svar.n > 1) {
    if ((rc = product(r, &col))) return rc;
    // The negations are part of the product already; its variable is used as it stands.
    neg = 0;
  }
  if ((rc = push(r, r->tvar, col)) || (rc = push(r, r->tneg, static_cast<signed char>(neg)))) return rc;
  return push(r, r->tcoef, coef);
}

// The terms up to the sum's end into the term lists.
int weightedsum(Reader *r, const char *where) {
  // The three lists run in parallel. A variable may occur in them several times; such terms are
  // merged later, in objective or build.
  r->tvar.n = r->tneg.n = r->tcoef.n = 0;
  for (;;) {
    const Token *t = nullptr;
    int rc = nexttoken(r, &t);
    if (rc) return rc;
    // The ending token is left for the caller, which must check that it is there and of the right
    // kind.
    if (endofsum(t)) return 0;
    if ((rc = term(r, where))) return rc;
  }
}

// ---------------------------------------------------------------------------
// Statements.

int objective(Reader *r) {
  int rc = weightedsum(r, "the objective");
  if (rc) return rc;
  const Token *t = tok(r, 0);
  if (!t || t->text[0] != ';') return fail(r, "missing end character ';' of objective");
  consume(r, 1);
  for (int64_t k = 0; k < r->tvar.n; k++) {
    double a = r->tcoef[k];
    // Since ~x is 1 - x, the term 3 ~x adds -3 to the coefficient of x and 3 to the constant.
    if (r->tneg[k]) {
      r->obj[r->tvar[k]] -= a;
      r->objconst += a;
    } else {
      r->obj[r->tvar[k]] += a;
    }
    // Each coefficient is finite, but their sums can overflow, so this is tested after every
    // addition.
    if (!std::isfinite(r->obj[r->tvar[k]]) || !std::isfinite(r->objconst))
      return fail(r, "Infinite coefficient in expression in %s", "the objective");
  }
  return 0;
}

// The right-hand side: in the relation token after its sense, or the next
// token, with an optional sign token before it.
int righthandside(Reader *r, double *rhs, int *used) {
  // Expects the relation as the current token with the window just refilled, and consumes nothing.
  // For ">= - 3" *used becomes 3 and *rhs -3; for ">=3" *used is 1.
  const Token *rel = tok(r, 0);
  const char *rest = rel->text + 1;
  if (*rest == '=') rest++;
  *used = 1;
  double sign = 1.0;
  const char *text = rest;
  if (!*rest) {
    int at = 1;
    while (isnl(tok(r, at))) at++;
    const Token *t = tok(r, at);
    if (t && (std::strcmp(t->text, "+") == 0 || std::strcmp(t->text, "-") == 0)) {
      sign = t->text[0] == '-' ? -1.0 : 1.0;
      t = tok(r, ++at);
    }
    if (!t || isnl(t)) return fail(r, "Unrecognized constraint RHS");
    text = t->text;
    *used = at + 1;
  }
  double v;
  // "inf" passes as a number here; build limits right-hand sides to 1e100 in size.
  if (!wholenumber(text, &v)) return fail(r, "Unrecognized constraint RHS");
  *rhs = sign * v;
  return 0;
}

// The build adds the entries of one variable in a row into the first of
// them; a sum that overflows is refused at its constraint, like an
// infinite coefficient written out. The sum of the magnitudes bounds every
// such sum, so only a row whose magnitudes overflow is added up variable
// by variable, in the order the build adds them.
int rowsumsfinite(Reader *r) {
  int64_t n = r->tvar.n;
  double total = 0.0;
  for (int64_t k = 0; k < n; k++) total += std::fabs(r->tcoef[k]);
  if (std::isfinite(total)) return 0;
  Env *env = r->env;
  int64_t nvars = r->name.n;
  // first[j] is the index of variable j's first term, or -1, and sum is filled only at such
  // indexes. 1e308 x + 1e308 y passes although the magnitudes overflow, while 1e308 x + 1e308 x is
  // refused.
  int64_t *first = envalloc<int64_t>(env, static_cast<size_t>(nvars));
  double *sum = envalloc<double>(env, static_cast<size_t>(n));
  EnvGuard gf(env, first), gs(env, sum);
  if (!first || !sum) return OPB_NOMEM;
  for (int64_t j = 0; j < nvars; j++) first[j] = -1;
  for (int64_t k = 0; k < n; k++) {
    double a = r->tneg[k] ? -r->tcoef[k] : r->tcoef[k];
    int64_t &at = first[r->tvar[k]];
    if (at < 0) {
      at = k;
      sum[k] = a;
    } else {
      sum[at] += a;
    }
  }
  for (int64_t k = 0; k < n; k++)
    if (first[r->tvar[k]] == k && !std::isfinite(sum[k]))
      return fail(r, "Infinite coefficient in expression in %s", "one constraint");
  return 0;
}

// Nothing goes into the row lists until the entire statement has been checked, so a refused
// constraint leaves no partial row.
int constraint(Reader *r) {
  int rc = weightedsum(r, "one constraint");
  if (rc) return rc;
  const Token *t = tok(r, 0);
  // Also taken when all terms had coefficient zero. With a relation present, such a constraint
  // goes on and becomes a row without entries.
  if (r->tvar.n == 0 && t && t->text[0] == ';') {
    logprintf(r->env, "Warning: skipping empty constraint in inputfile\n");
    consume(r, 1);
    return 0;
  }
  if (!t || !std::strchr("<=>", t->text[0])) return fail(r, "Incomplete constraint");
  // Makes the relation the first token of the window, so that as many tokens as possible are held
  // behind it.
  if ((rc = refill(r))) return rc;
  // The shortest valid ending is two tokens, as in ">=3" and ";".
  if (r->count - r->cur < 2) return fail(r, "Unrecognized constraint RHS");
  char sense = tok(r, 0)->text[0];
  double rhs = 0.0;
  int used = 0;
  if ((rc = righthandside(r, &rhs, &used))) return rc;
  const Token *end = tok(r, used);
  if (!end || end->text[0] != ';') return fail(r, "missing end character ';' of constraint");
  if ((rc = rowsumsfinite(r))) return rc;
  consume(r, used + 1);
  if ((rc = push(r, r->rowbeg, r->ind.n)) || (rc = push(r, r->sense, sense))) return rc;
  for (int64_t k = 0; k < r->tvar.n; k++) {
    double a = r->tcoef[k];
    // The constant of a negated literal moves to the right: 2 ~x >= 1 is stored as -2 x >= -1.
    if (r->tneg[k]) {
      rhs -= a;
      a = -a;
    }
    if ((rc = push(r, r->ind, r->tvar[k])) || (rc = push(r, r->val, a))) return rc;
  }
  return push(r, r->rhs, rhs);
}

int parse(Reader *r) {
  int state = 0;
  for (;;) {
    int rc = refill(r);
    if (rc) return rc;
    const Token *t = tok(r, 0);
    if (!t) return 0;
    // Recognized only in the first statement, in any case of letters, and only with the colon in
    // the same token.
    if (state == 0 && t->len >= 4 && lower(t->text[0]) == 'm' && lower(t->text[1]) == 'i' &&
        lower(t->text[2]) == 'n' && t->text[3] == ':') {
      // Text after "min:" in the same token begins the objective.
      Token *m = const_cast<Token *>(t);
      // The length includes the NUL. The ranges overlap, hence memmove.
      std::memmove(m->text, m->text + 4, static_cast<size_t>(m->len - 4) + 1);
      m->len -= 4;
      // An emptied token has to go, because endofsum would take it for the sum's end: strchr also
      // finds the terminating NUL.
      if (m->len == 0) consume(r, 1);
      rc = objective(r);
    } else {
      rc = constraint(r);
    }
    state = 2;
    if (rc) return rc;
  }
}

// ---------------------------------------------------------------------------
// The model.

// Products behind the ordinary variables, in product order; the first n
// variables.
void renumber(Reader *r, int *perm, int64_t n) {
  // Fills perm with the new index of each old column. Columns x1, r0, x2 with one product become
  // 0, 2, 1. The -2 marks product variables so that the first pass leaves them out.
  int64_t np = r->pvar.n;
  int64_t next = 0;
  for (int64_t j = 0; j < n; j++) perm[j] = -1;
  for (int64_t p = 0; p < np; p++) perm[r->pvar[p]] = -2;
  for (int64_t j = 0; j < n; j++)
    if (perm[j] == -1) perm[j] = static_cast<int>(next++);
  for (int64_t p = 0; p < np; p++) perm[r->pvar[p]] = static_cast<int>(next++);
}

// y - (positive literals) + (negated literals) >= 1 - k + negated, and
// y - x <= 0 or y + x <= 1 per literal.
int productrows(Reader *r) {
  // For y = x1 ~x2 this gives y - x1 + x2 >= 0, y - x1 <= 0 and y + x2 <= 1, which leave y = 1
  // exactly when x1 = 1 and x2 = 0. The rows go behind those of the file, one plus one per literal
  // for each product.
  int rc = 0;
  for (int64_t p = 0; !rc && p < r->pvar.n; p++) {
    int64_t b = p == 0 ? 0 : r->pend[p - 1], e = r->pend[p];
    int y = r->pvar[p];
    int negs = 0;
    if ((rc = push(r, r->rowbeg, r->ind.n)) || (rc = push(r, r->sense, '>'))) return rc;
    if ((rc = push(r, r->ind, y)) || (rc = push(r, r->val, 1.0))) return rc;
    for (int64_t i = b; !rc && i < e; i++) {
      negs += r->lneg[i] ? 1 : 0;
      if (!(rc = push(r, r->ind, r->lvar[i]))) rc = push(r, r->val, r->lneg[i] ? 1.0 : -1.0);
    }
    if (!rc) rc = push(r, r->rhs, 1.0 - static_cast<double>(e - b) + negs);
    for (int64_t i = b; !rc && i < e; i++) {
      if ((rc = push(r, r->rowbeg, r->ind.n)) || (rc = push(r, r->sense, '<'))) return rc;
      if ((rc = push(r, r->ind, y)) || (rc = push(r, r->val, 1.0))) return rc;
      if ((rc = push(r, r->ind, r->lvar[i])) || (rc = push(r, r->val, r->lneg[i] ? 1.0 : -1.0))) return rc;
      rc = push(r, r->rhs, r->lneg[i] ? 1.0 : 0.0);
    }
  }
  return rc;
}

int build(Reader *r, Model **modelP) {
  Env *env = r->env;
  int rc = productrows(r);
  // Appended after all other variables, so it has the last index and can be kept out of renumber.
  if (!rc && r->objconst != 0.0) {
    char *copy = static_cast<char *>(arenaalloc(env, r->names, 12));
    if (!copy) return OPB_NOMEM;
    std::memcpy(copy, "objconstant", 12);
    if (!(rc = push(r, r->name, copy))) rc = push(r, r->obj, r->objconst);
  }
  // Closes the last row; it must follow the product rows, because the loops below read rowbeg[i +
  // 1].
  if (!rc) rc = push(r, r->rowbeg, r->ind.n);
  if (rc) return rc;
  int64_t n = r->name.n, m = r->sense.n;
  // The extra element avoids requests of size zero and gives cbeg its closing offset.
  int *perm = envalloc<int>(env, static_cast<size_t>(n) + 1);
  int *pos = envalloc<int>(env, static_cast<size_t>(n) + 1);
  int64_t *cbeg = envzalloc<int64_t>(env, static_cast<size_t>(n) + 1);
  int *clen = envzalloc<int>(env, static_cast<size_t>(n) + 1);
  int *cind = envalloc<int>(env, static_cast<size_t>(r->ind.n) + 1);
  double *cval = envalloc<double>(env, static_cast<size_t>(r->ind.n) + 1);
  double *obj = envalloc<double>(env, static_cast<size_t>(n) + 1);
  double *lb = envalloc<double>(env, static_cast<size_t>(n) + 1);
  double *ub = envalloc<double>(env, static_cast<size_t>(n) + 1);
  char *vtype = envalloc<char>(env, static_cast<size_t>(n) + 1);
  char **names = envalloc<char *>(env, static_cast<size_t>(n) + 1);
  // Frees the work arrays on every return. The name strings themselves belong to the arena.
  EnvGuard g[] = {{env, perm}, {env, pos}, {env, cbeg}, {env, clen}, {env, cind}, {env, cval},
                  {env, obj},  {env, lb},  {env, ub},   {env, vtype}, {env, names}};
  if (!perm || !pos || !cbeg || !clen || !cind || !cval || !obj || !lb || !ub || !vtype || !names) return OPB_NOMEM;
  bool hasconst = r->objconst != 0.0;
  renumber(r, perm, hasconst ? n - 1 : n);
  if (hasconst) perm[n - 1] = static_cast<int>(n - 1);
  for (int64_t j = 0; j < n; j++) {
    int t = perm[j];
    obj[t] = r->obj[j];
    names[t] = r->name[j];
    lb[t] = 0.0;
    ub[t] = 1.0;
    vtype[t] = 'B';
    pos[t] = -1;
  }
  // With its upper bound of 1 this fixes the variable, so its objective coefficient acts as the
  // constant.
  if (hasconst) lb[n - 1] = 1.0;
  // Each row's entries of one variable into the first, tiny ones out.
  int64_t out = 0;
  for (int64_t i = 0; i < m; i++) {
    // The rows are compacted in place. This works because out never passes the entry being read,
    // and rowbeg[i] is overwritten only after it has been read, with rowbeg[i + 1] still holding
    // the old offset.
    int64_t from = r->rowbeg[i], to = r->rowbeg[i + 1], start = out;
    for (int64_t k = from; k < to; k++) {
      int j = perm[r->ind[k]];
      // pos holds the place of a variable's entry in the current row, or -1 if it has none yet.
      if (pos[j] >= 0) {
        r->val[pos[j]] += r->val[k];
        continue;
      }
      pos[j] = static_cast<int>(out);
      r->ind[out] = j;
      r->val[out++] = r->val[k];
    }
    int64_t keep = start;
    for (int64_t k = start; k < out; k++) {
      // Reset for dropped entries too, otherwise the next row would add to an entry of this one.
      pos[r->ind[k]] = -1;
      // Terms can cancel: 2 x + 2 ~x leaves coefficient 0 and no entry.
      if (std::fabs(r->val[k]) <= 1e-10) continue;
      r->ind[keep] = r->ind[k];
      r->val[keep++] = r->val[k];
    }
    out = keep;
    r->rowbeg[i] = start;
    r->rhs[i] = std::fmax(-1e100, std::fmin(1e100, r->rhs[i]));
  }
  r->rowbeg[m] = out;
  // Turns the rows into columns by counting: lengths 2 and 1 give offsets 0, 2, 3. clen is then
  // cleared and serves as the fill position, ending as the column lengths again. Rows are visited
  // in order, so the row indexes ascend within each column.
  for (int64_t k = 0; k < out; k++) clen[r->ind[k]]++;
  for (int64_t j = 0; j < n; j++) cbeg[j + 1] = cbeg[j] + clen[j];
  for (int64_t j = 0; j < n; j++) clen[j] = 0;
  for (int64_t i = 0; i < m; i++)
    for (int64_t k = r->rowbeg[i]; k < r->rowbeg[i + 1]; k++) {
      int j = r->ind[k];
      int64_t at = cbeg[j] + clen[j]++;
      cind[at] = static_cast<int>(i);
      cval[at] = r->val[k];
    }
  rc = loadmodelwarn(env, modelP, 1, 1, nullptr, static_cast<int>(n), static_cast<int>(m), 1, 0.0, obj, r->sense.p,
                     r->rhs.p, cbeg, clen, cind, cval, lb, ub, vtype, 0, nullptr, nullptr, nullptr, names, nullptr, 1);
  if (rc == TVK_ERROR_OUT_OF_MEMORY) return OPB_NOMEM;
  return rc ? takemodelerror(env, nullptr, rc) : 0;
}

// Lists the whole window, including tokens consumed since the last refill, so the context of the
// error is visible.
void report(Reader *r) {
  const char *tokens[WINDOW];
  for (int i = 0; i < r->count; i++) tokens[i] = r->slot[(r->head + i) % WINDOW].text;
  logformaterror(r->env, "OPB", r->path, static_cast<ull>(r->line), r->msg, tokens, r->count);
}

// Everything is read: a compressed file must also have been whole and
// sound, which its tool tells only once it has seen the rest.
int finishread(Reader *r) {
  FILE *f = r->in.file;
  // Cleared before the file is finished, so that opbreadmodel does not close it a second time.
  r->in.file = nullptr;
  if (finishinput(f, r->in.kind) == 0) return 0;
  return fail(r, "Unable to read file %s", r->path);
}

int start(Reader *r) {
  Env *env = r->env;
  char why[FILE_ERRTEXT];
  why[0] = '\0';
  r->in.file = openfile(r->path, "r", &r->in.kind, why);
  if (!r->in.file) return fail(r, "%s", why);
  r->in.buf = static_cast<char *>(envmalloc(env, INPUT_BLOCK));
  r->names = arenanew(env, 1000);
  r->chain = envalloc<int>(env, PRODUCT_CHAINS);
  if (!r->in.buf || !r->names || !r->chain) return OPB_NOMEM;
  // Product indexes start at 0, so -1 marks the end of a chain.
  for (int h = 0; h < PRODUCT_CHAINS; h++) r->chain[h] = -1;
  Hints hints;
  readheader(r, &hints);
  // The hints size the name map, within bounds whatever the header says.
  double vars = std::fmin(std::fmax(hints.vars + hints.products, 1.0), HINT_MAX);
  // Bounded as a double before the cast, so a huge or infinite header value cannot leave the range
  // of int. The default of 100 variables asks for a prime near 500.
  if (strmapnew(env, nextprime(static_cast<int>(std::fmin(5 * vars, HINT_MAX))), 1, 0, &r->map)) return OPB_NOMEM;
  return 0;
}

void freereader(Reader *r) {
  // Kept in a local because r itself is freed last.
  Env *env = r->env;
  release(env, r->name);
  release(env, r->obj);
  release(env, r->rowbeg);
  release(env, r->ind);
  release(env, r->val);
  release(env, r->sense);
  release(env, r->rhs);
  release(env, r->tvar);
  release(env, r->tneg);
  release(env, r->tcoef);
  release(env, r->pvar);
  release(env, r->pend);
  release(env, r->lvar);
  release(env, r->lneg);
  release(env, r->pnext);
  release(env, r->svar);
  release(env, r->sneg);
  strmapfree(env, &r->map);
  arenafree(env, &r->names);
  envfree(env, r->chain);
  envfree(env, r->in.buf);
  envfree(env, r);
}

}  // namespace

int opbreadmodel(Env *env, const char *path, Model **modelP) {
  *modelP = nullptr;
  auto *r = envzalloc<Reader>(env, 1);
  int rc = r ? 0 : OPB_NOMEM;
  if (r) {
    r->env = env;
    r->path = path;
    rc = start(r);
    if (!rc) rc = parse(r);
    if (!rc) rc = finishread(r);
    if (rc == OPB_FORMAT) report(r);
    // Runs only once the input has been read to its end and found whole. Its errors come after
    // report, which covers reading alone.
    if (!rc) rc = build(r, modelP);
    // Only a failure before finishread leaves the file open here.
    if (r->in.file) closefile(r->in.file, r->in.kind);
  }
  // Covers a reader that could not be allocated as well as any later allocation failure.
  if (rc == OPB_NOMEM) {
    logprintf(env, "Out of memory in OPB reader\n");
    seterror(env, OPB_NOMEM, 1, "Out of memory in OPB reader");
  }
  if (r) freereader(r);
  // A load that failed may have left a model behind, so it is released here.
  if (rc) freemodelinternal(modelP);
  return rc;
}

// Drops the return code; the caller gets just the model pointer, with the error recorded in env.
Model *readopb(Env *env, const char *filename) {
  Model *model = nullptr;
  opbreadmodel(env, filename, &model);
  return model;
}

}  // namespace tvk
