// The LP reader: the sweep over the file with its section state machine,
// the expression parser, and the statements of every section but the
// general constraints and the scenarios (lpgencons.cpp). The model is
// built from the lists at the end (lpbuild.cpp).
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/env.h"
#include "env/errors.h"
#include "env/log.h"
#include "env/modelutil.h"
#include "io/io.h"
#include "io/lp.h"
#include "io/lpread.h"
#include "model/genconstr.h"
#include "model/model.h"
#include "runtime/malloc.h"
#include "runtime/stringmap.h"
#include "lp/lp.h"

namespace tvk {

namespace {

using ull = unsigned long long;

// Ceiling for the buckets of each name map, and the size taken when the length of the file can't
// be told.
constexpr int MAP_BUCKETS = 100000;
// Infinity for bounds: lpvar gives it to new columns as upper bound, and lpboundvalue cuts larger
// magnitudes down to it, so 1e40 is kept as 1e30.
constexpr double INFBOUND = 1e30;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only text is folded, so the prefix must be passed in lower case. A text shorter than the prefix
// fails at its closing zero, which matches no prefix character.
bool foldedprefix(const char *text, const char *lowerprefix) {
  for (; *lowerprefix; text++, lowerprefix++)
    if (lower(*text) != *lowerprefix) return false;
  return true;
}

bool issensechar(char c) { return c == '<' || c == '=' || c == '>'; }
// True for a sign standing alone as a token. A sign glued to a number or name, as in "-3", is
// found by signfirst instead, and gather has to handle both.
bool issign(const LpToken *t) { return t && t->len == 1 && (t->text[0] == '+' || t->text[0] == '-'); }
bool signfirst(const char *s) { return s[0] == '+' || s[0] == '-'; }
// The length test keeps a lone ":" from passing as a label with an empty name.
bool endscolon(const LpToken *t) { return t && t->len > 1 && t->text[t->len - 1] == ':'; }
bool is(const LpToken *t, const char *text) { return t && std::strcmp(t->text, text) == 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Shared routines.

void lpfreevec(Env *env, void *p) { envfree(env, p); }

// The copy lives in the names arena, so it outlasts the token it came from and is never freed
// singly; lpfreereader drops the whole arena. Longer names are cut at maxlen, and nullptr means
// out of memory.
char *lpcopyname(LpReader *r, const char *name, size_t maxlen) {
  size_t n = std::strlen(name);
  if (n > maxlen) n = maxlen;
  char *p = static_cast<char *>(arenaalloc(r->env, r->names, n + 1));
  if (!p) return nullptr;
  std::memcpy(p, name, n);
  p[n] = '\0';
  return p;
}

int lpfindvar(const LpReader *r, const char *name) { return strmapfind(r->varmap, name); }

// Finds the column of a name or creates it, so columns are numbered in the order the file first
// mentions them. A new column is continuous with bounds 0 and infinity and objective coefficient
// 0. isnew may be null; callers that expect a known variable use it to warn.
int lpvar(LpReader *r, const char *name, int *col, bool *isnew) {
  int j = strmapfind(r->varmap, name);
  if (isnew) *isnew = j < 0;
  if (j >= 0) {
    *col = j;
    return 0;
  }
  char *copy = lpcopyname(r, name, LP_TOKENMAX);
  if (!copy) return LP_NOMEM;
  // These vectors are all indexed by column and must grow together. A push that fails halfway
  // leaves them at different lengths, so callers have to pass the error up and stop reading.
  int rc = lppush(r, r->obj, 0.0, 50);
  if (!rc) rc = lppush(r, r->lb, 0.0, 50);
  if (!rc) rc = lppush(r, r->ub, INFBOUND, 50);
  if (!rc) rc = lppush(r, r->vtype, 'C', 50);
  if (!rc) rc = lppush(r, r->colname, copy, 50);
  // The -1 is the "not met" mark that lpgroupterms expects to find for every column and puts back
  // when it is done.
  if (!rc) rc = lppush(r, r->colpos, -1, 50);
  if (rc) return rc;
  j = static_cast<int>(r->colname.n - 1);
  if (strmapadd(r->env, r->varmap, copy, j)) return LP_NOMEM;
  *col = j;
  return 0;
}

// Accepts a number at the start of the text and ignores what follows it, so "12abc" reads as 12.
// NaN is refused but infinity passes, which is why the callers that store coefficients test for
// finite values themselves.
bool lpreadnum(const char *text, double *value) {
  const char *end = nullptr;
  double v = lpstrtod(text, &end);
  if (end == text || std::isnan(v)) return false;
  *value = v;
  return true;
}

// Stricter than lpreadnum about the text, as the number must fill the whole token: "12abc" fails
// here. It has no test for NaN.
bool lpwholenum(const char *text, double *value) {
  const char *end = nullptr;
  double v = lpstrtod(text, &end);
  if (end == text || *end != '\0') return false;
  *value = v;
  return true;
}

// Takes an optional label, written either as one token "c1:" or as two, "c1" and ":". Without a
// label nothing is consumed and out is the empty string, which callers read as unnamed. out needs
// room for a full token and its closing zero.
int lpreadlabel(LpReader *r, char *out) {
  out[0] = '\0';
  const LpToken *t = lptok(r, 0);
  if (endscolon(t)) {
    // The name is copied before the token is consumed, since consuming gives up the window
    // position it is read from.
    std::memcpy(out, t->text, static_cast<size_t>(t->len - 1));
    out[t->len - 1] = '\0';
    lpconsume(r, 1);
  } else if (t && !lpisnl(t) && is(lptok(r, 1), ":")) {
    std::memcpy(out, t->text, static_cast<size_t>(t->len) + 1);
    lpconsume(r, 2);
  } else {
    return 0;
  }
  return lprefill(r);
}

// Reads the end of a constraint: sense, value and the line end that must follow. For ">=", "-",
// "3" and a line end, pos ends at 2, the result is '>' and -3, and pos + 2 = 4 tokens are
// consumed.
int lpsenserhs(LpReader *r, char *sense, double *rhs) {
  const LpToken *t = lptok(r, 0);
  // The count is tested first because t may be null with an empty window. Of two-character senses
  // only those ending in "=" pass, and just the first character is kept, so "<=" and "<" are the
  // same.
  if (lpavail(r) < 3 || !issensechar(t->text[0]) || t->len > 2 || (t->len == 2 && t->text[1] != '='))
    return lpfail(r, "Unrecognized constraint RHS or sense");
  if (t->len == 2 && t->text[0] == '=' && !r->w.dblwarned) {
    r->w.dblwarned = 1;
    logprintf(r->env, "Warning: At least one constraint uses '==' instead of '=' as sense.\n");
  }
  *sense = t->text[0];
  int pos = 1;
  while (lpisnl(lptok(r, pos))) pos++;
  const LpToken *v = lptok(r, pos);
  double sign = 1.0;
  // A sign may be a token of its own. One glued to the number, as in "-3", is left to lpreadnum.
  if (issign(v)) {
    sign = v->text[0] == '-' ? -1.0 : 1.0;
    v = lptok(r, ++pos);
  }
  double value = 0.0;
  // Without a line end right after the value the statement is refused, so stray text behind a
  // right-hand side is an error and not the start of the next constraint.
  if (!v || lpisnl(v) || !lpreadnum(v->text, &value) || !lpisnl(lptok(r, pos + 1)))
    return lpfail(r, "Unrecognized constraint RHS or sense");
  *rhs = sign * value;
  lpconsume(r, pos + 2);
  return lprefill(r);
}

// Folds the text to lower case in place, so callers must pass a copy and not the token itself. The
// words for infinity are compared before the number is parsed.
bool lpboundvalue(char *text, double *value) {
  for (char *c = text; *c; c++) *c = lower(*c);
  if (!std::strcmp(text, "inf") || !std::strcmp(text, "infinity") || !std::strcmp(text, "+inf") ||
      !std::strcmp(text, "+infinity")) {
    *value = INFBOUND;
    return true;
  }
  if (!std::strcmp(text, "-inf") || !std::strcmp(text, "-infinity")) {
    *value = -INFBOUND;
    return true;
  }
  const char *end = nullptr;
  double v = lpstrtod(text, &end);
  // Not a number is no bound, never an infinite one.
  if (end == text || std::isnan(v)) return false;
  // Values at or beyond 1e30 either way become exactly plus or minus 1e30, so a bound written as a
  // huge number equals one written as a word.
  if (v >= INFBOUND) v = INFBOUND;
  if (v <= -INFBOUND) v = -INFBOUND;
  *value = v;
  return true;
}

// Counts the tokens left on the current line as far as the window reaches. The count stops at a
// line end or at the end of the tokens, so it also works on a last line without a line end.
int lpboundtokens(const LpReader *r) {
  int n = 0;
  while (lptok(r, n) && !lpisnl(lptok(r, n))) n++;
  return n;
}

// Works out from the token count which tokens are the variable and its bounds, without consuming
// or converting anything. The pointers set in b lead into the window's tokens and must be used
// before those are consumed.
int lpclassifybound(const LpReader *r, int ntok, LpBound *b) {
  *b = LpBound{};
  const LpToken *t0 = lptok(r, 0), *t1 = lptok(r, 1), *t2 = lptok(r, 2);
  if (ntok == 2) {
    if (!is(t1, "free") && !is(t1, "Free") && !is(t1, "FREE")) return LP_FORMAT;
    b->var = t0->text;
    b->free = true;
    return 0;
  }
  // The form "0 <= x <= 5": tokens 0, 2 and 4 are lower bound, variable and upper bound.
  if (ntok == 5) {
    b->lower = t0->text;
    b->var = t2->text;
    b->upper = lptok(r, 4)->text;
    return 0;
  }
  if (ntok != 3 || !issensechar(t1->text[0])) return LP_FORMAT;
  char s = t1->text[0];
  // Either side may hold the variable. A known name on the left decides at once; otherwise the
  // left is the variable only if the right is unknown and looks like a number. So "4 <= x" with x
  // known has its variable on the right, and "y >= 2" with y new has it on the left.
  bool first = lpfindvar(r, t0->text) >= 0 ||
               (lpfindvar(r, t2->text) < 0 && lpnumberlike(t2->text));
  if (first) {
    b->var = t0->text;
    // An "=" passes both tests and sets both bounds. With the variable on the right the roles
    // swap, so "4 <= x" gives x the lower bound 4.
    if (s != '>') b->upper = t2->text;
    if (s != '<') b->lower = t2->text;
  } else {
    b->var = t2->text;
    if (s != '>') b->lower = t0->text;
    if (s != '<') b->upper = t0->text;
  }
  return 0;
}

int lppoint(LpReader *r, double *x, double *y) {
  *x = *y = 1e101;
  // The point may be split into tokens in many ways, such as "(1," and "2)" or five separate ones.
  // Joining them with blanks into one text lets a single parse handle every split.
  char text[LP_WINDOW * (LP_TOKENMAX + 2)];
  size_t n = 0;
  int used = 0;
  bool closed = false;
  while (used < 5 && !closed) {
    const LpToken *t = lptok(r, used);
    if (!t || lpisnl(t)) break;
    if (used > 0) text[n++] = ' ';
    std::memcpy(text + n, t->text, static_cast<size_t>(t->len));
    n += static_cast<size_t>(t->len);
    // Gathering stops at the token with the closing parenthesis. If five tokens or the line pass
    // without one, closed stays false and the point is refused.
    closed = std::strchr(t->text, ')') != nullptr;
    used++;
  }
  text[n] = '\0';
  const char *p = text;
  const char *end = nullptr;
  bool ok = closed && *p++ == '(';
  if (ok) {
    *x = lpstrtod(p, &end);
    ok = end != p && !std::isnan(*x);
    p = end;
  }
  while (ok && *p == ' ') p++;
  ok = ok && *p++ == ',';
  if (ok) {
    *y = lpstrtod(p, &end);
    ok = end != p && !std::isnan(*y);
    p = end;
  }
  while (ok && *p == ' ') p++;
  // Nothing may follow the parenthesis within its token, so "(1,2)x" is malformed.
  ok = ok && p[0] == ')' && p[1] == '\0';
  if (!ok) return lpfail(r, "Malformed PWL term");
  lpconsume(r, used);
  return lprefill(r);
}

namespace {

// ---------------------------------------------------------------------------
// Expressions.

enum ExprMode : int { EM_CONSTR = 0, EM_OBJ = 1, EM_MULTI = 2 };
// Tells the caller of expr why reading ended. The token that ended it is still in the window, so
// the caller can read the sense, keyword or header next.
enum ExprStop : int { ES_END, ES_KEYWORD, ES_SENSE, ES_BLOCK, ES_HEADER };

// A priority item at window position i: "Priority=..." or "Priority"
// followed by a token beginning with "=".
bool prioritytoken(const LpReader *r, int i) {
  // "Priority=2" has its "=" at index 8, right after the eight letters. "Priority1" has another
  // character there and stays an ordinary name.
  const LpToken *t = lptok(r, i);
  if (!t || t->len < 8 || !foldedprefix(t->text, "priority")) return false;
  if (t->len > 8) return t->text[8] == '=';
  const LpToken *u = lptok(r, i + 1);
  return u && u->text[0] == '=';
}

// The head of the next objective of the multi-objective section.
bool objheader(const LpReader *r, int i) {
  return prioritytoken(r, i) || (endscolon(lptok(r, i)) && prioritytoken(r, i + 1));
}

// The text pointers lead into the window, so names needed later are copied before consumethrough
// is called.
struct Entry {
  int pos;           // window position, -1 for the implied sign
  const char *text;  // the entry (the second one without a sign taken off)
};

// Gathers the entries of a term: its sign and the following tokens that
// are not line ends, at most max entries; a sign in front of the second
// entry is combined with the first. *sign is +1 or -1.
int gather(const LpReader *r, Entry *e, int max, double *sign) {
  // Entry 0 is always the sign, read or implied, so the coefficient or name is always entry 1.
  // Line ends are skipped but still count in pos. For "- 3 x" the entries are "-", "3", "x"; for
  // "-3 x" they are an implied "+", "3", "x" with *sign at -1.
  int n = 0, pos = 0;
  const LpToken *t = lptok(r, 0);
  *sign = 1.0;
  if (issign(t)) {
    *sign = t->text[0] == '-' ? -1.0 : 1.0;
    e[n++] = {0, t->text};
    pos = 1;
  } else {
    e[n++] = {-1, "+"};
  }
  for (; n < max; pos++) {
    const LpToken *u = lptok(r, pos);
    if (!u) break;
    if (!lpisnl(u)) e[n++] = {pos, u->text};
  }
  // Handles a sign glued to the second entry: "- -3 x" flips twice and gives +1. Only the entry's
  // pointer moves past the sign, the token stays unchanged.
  if (n >= 2 && signfirst(e[1].text)) {
    if (e[1].text[0] == '-') *sign = -*sign;
    e[1].text++;
  }
  return n;
}

// Where a linear term ends: before the first entry from the third on that
// begins a new term, a sense, or a keyword.
int termend(const LpReader *r, const Entry *e, int n, int mode) {
  // Entry 0 is the sign and entry 1 belongs to the term in any case, so the search starts at 2. In
  // "3 x + 4 y" the entries are "+", "3", "x", "+", "4", "y"; the second "+" ends the term with
  // three entries.
  for (int k = 2; k < n; k++) {
    const LpToken *t = lptok(r, e[k].pos);
    if (signfirst(e[k].text) || issensechar(e[k].text[0]) || t->keyword >= 0) return k;
    // In the multi-objective section the next objective follows without a separating keyword, so
    // its header has to end the term before it.
    if (mode == EM_MULTI && objheader(r, e[k].pos)) return k;
  }
  return n;
}

int consumethrough(LpReader *r, const Entry &last) {
  // Window positions count the line ends that gather skipped, so this drops those too. The last
  // entry must be a real token; an implied sign at -1 would consume nothing.
  lpconsume(r, last.pos + 1);
  return lprefill(r);
}

// A "__pwl(x)" marker in an objective: creates x, adds nothing.
int pwlmarker(LpReader *r, const char *name, int mode) {
  if (mode == EM_CONSTR) return lpfail(r, "Invalid variable name \"__pwl(\" found outside of objective section");
  // The marker has 7 characters besides the name: the prefix of 6 and the closing parenthesis.
  // "__pwl(x)" has length 8 and yields the one character "x"; "__pwl()" has length 7 and is
  // refused.
  size_t n = std::strlen(name);
  if (n <= 7 || name[n - 1] != ')')
    return lpfail(r, "\"__pwl(\" has no closing parenthesis or is missing a variable name");
  char inner[LP_TOKENMAX + 1];
  std::memcpy(inner, name + 6, n - 7);
  inner[n - 7] = '\0';
  int col;
  return lpvar(r, inner, &col, nullptr);
}

// Reads one term, a name with an optional coefficient, onto tind and tval. More entries are
// gathered than a term can have, so that termend sees where the next one begins.
int linearterm(LpReader *r, int mode) {
  Entry e[6];
  double sign;
  int n = gather(r, e, 6, &sign);
  n = termend(r, e, n, mode);
  // After the cut a term has two entries, sign and name, or three with a coefficient. More than
  // that means tokens in a row with no sign between them, as in "3 x y".
  if (n < 2 || n > 3) return lpfail(r, "Malformed term in expression");
  double coef = 1.0;
  if (n == 3 && !lpreadnum(e[1].text, &coef)) return lpfail(r, "Malformed term in expression");
  // The model takes finite coefficients only (infinity written as a word or
  // as a number beyond the range of a double).
  if (!std::isfinite(coef)) return lpfail(r, "Infinite coefficient in expression");
  const char *name = e[n - 1].text;
  char copy[LP_TOKENMAX + 1];
  lpcopytext(copy, name);
  int rc = consumethrough(r, e[n - 1]);
  if (rc) return rc;
  if (std::strncmp(copy, "__pwl(", 6) == 0) return pwlmarker(r, copy, mode);
  int col;
  if ((rc = lpvar(r, copy, &col, nullptr))) return rc;
  double v = sign * coef;
  // A term with coefficient 0 stores nothing, but its variable has been created by now and keeps
  // its column.
  if (v == 0.0) return 0;
  if ((rc = lppush(r, r->tind, col, 1000, LP_TERMLIMIT))) return rc;
  return lppush(r, r->tval, v, 1000, LP_TERMLIMIT);
}

// Reads one product, "x * y" or "x ^ 2", with an optional coefficient, inside a bracket block.
// blocksign is the sign in front of the bracket and multiplies into each term.
int quadterm(LpReader *r, int mode, double blocksign) {
  Entry e[5];
  double sign;
  int n = gather(r, e, 5, &sign);
  int used;
  const char *coeftext = nullptr;
  // The fifth entry tells whether there is a coefficient. "3 x * y" fills all five with the sign;
  // in "x * y + z * w" or "x ^ 2 ]" the fifth entry is a sign or the bracket, so the term has
  // four.
  if (n >= 5 && e[4].text[0] != ']' && !signfirst(e[4].text)) {
    used = 5;
    coeftext = e[1].text;
  } else if (n >= 4) {
    used = 4;
  } else {
    return lpfail(r, "Malformed quadratic term in expression");
  }
  // A sign or closing bracket within the term means it is cut short. It has to be caught here, or
  // the bracket could be taken for a variable name.
  for (int k = 2; k < used; k++)
    if (e[k].text[0] == ']' || signfirst(e[k].text)) return lpfail(r, "Malformed quadratic term in expression");
  const char *n1 = e[used - 3].text, *op = e[used - 2].text, *n2 = e[used - 1].text;
  double coef = 1.0;
  if (coeftext && !lpreadnum(coeftext, &coef)) return lpfail(r, "Malformed quadratic term in expression");
  if (!std::isfinite(coef)) return lpfail(r, "Infinite coefficient in quadratic expression");
  bool square = std::strcmp(op, "^") == 0;
  if (!square && std::strcmp(op, "*") != 0) return lpfail(r, "Malformed quadratic term in expression");
  if (square && std::strcmp(n2, "2") != 0) return lpfail(r, "Malformed quadratic term in expression");
  char a[LP_TOKENMAX + 1], b[LP_TOKENMAX + 1];
  lpcopytext(a, n1);
  // A square is stored as the pair of the variable with itself, and only the exponent 2 is
  // accepted.
  lpcopytext(b, square ? n1 : n2);
  int rc = consumethrough(r, e[used - 1]);
  int c1 = -1, c2 = -1;
  if (!rc) rc = lpvar(r, a, &c1, nullptr);
  if (!rc) rc = lpvar(r, b, &c2, nullptr);
  if (rc) return rc;
  double v = sign * coef * blocksign;
  if (v == 0.0) return 0;
  // Only the single objective drops small quadratic terms while parsing; expr reports their number
  // in one warning. Both variables exist by this point, so dropping the term does not lose their
  // columns.
  if (mode == EM_OBJ && std::fabs(v) < r->zero) {
    r->tdropq++;
    return 0;
  }
  if ((rc = lppush(r, r->tqrow, c1, 1000, LP_TERMLIMIT)) || (rc = lppush(r, r->tqcol, c2, 1000, LP_TERMLIMIT)))
    return rc;
  return lppush(r, r->tqval, v, 1000, LP_TERMLIMIT);
}

int early(LpReader *r) { return lpfail(r, "Quadratic expression terminated too early"); }
int unrecognized(LpReader *r) { return lpfail(r, "Unrecognized token in quadratic expression"); }

// After a "/" of the divisor: the next token must be "2".
int divisortwo(LpReader *r) {
  int rc = lprefill(r);
  if (rc) return rc;
  const LpToken *t = lptok(r, 0);
  if (!t) return early(r);
  if (!is(t, "2")) return unrecognized(r);
  lpconsume(r, 1);
  return 0;
}

// The end of a block at its "]": the optional "/ 2" in its forms.
int blockend(LpReader *r, bool *halve) {
  // Accepts "]", "]/2", "]/ 2", "] /2" and "] / 2". The divisor may be glued to the bracket or
  // split off in any of these ways, and 2 is the only one allowed.
  const LpToken *t = lptok(r, 0);
  *halve = false;
  int rc = 0;
  if (is(t, "]/2")) {
    *halve = true;
    lpconsume(r, 1);
  } else if (is(t, "]/")) {
    lpconsume(r, 1);
    *halve = true;
    rc = divisortwo(r);
  } else if (is(t, "]")) {
    lpconsume(r, 1);
  } else {
    return unrecognized(r);
  }
  if (rc || (rc = lprefill(r))) return rc;
  t = lptok(r, 0);
  // A block can't be the last thing in the file, so running out of tokens here is an error even
  // after a complete "] / 2".
  if (!t) return early(r);
  if (!*halve && t->text[0] == '/') {
    *halve = true;
    if (is(t, "/2")) {
      lpconsume(r, 1);
    } else if (is(t, "/")) {
      lpconsume(r, 1);
      rc = divisortwo(r);
    } else {
      return unrecognized(r);
    }
    if (rc || (rc = lprefill(r))) return rc;
    if (!lptok(r, 0)) return early(r);
  }
  return 0;
}

int quadblock(LpReader *r, int mode, double blocksign) {
  // Marks where this block's terms begin. A constraint may hold several blocks, and a "/ 2" must
  // halve the terms of its own block and leave earlier ones alone.
  int64_t start = r->tqval.n;
  for (;;) {
    int rc = lprefill(r);
    if (rc) return rc;
    const LpToken *t = lptok(r, 0);
    if (!t) return early(r);
    if (t->text[0] == ']') break;
    if ((rc = quadterm(r, mode, blocksign))) return rc;
  }
  bool halve = false;
  int rc = blockend(r, &halve);
  if (rc) return rc;
  if (halve)
    for (int64_t k = start; k < r->tqval.n; k++) r->tqval[k] *= 0.5;
  return 0;
}

// An expression into the statement's term lists. With cont (constraints)
// the expression goes on after a quadratic block.
int expr(LpReader *r, int mode, bool cont, int *stop) {
  // The term lists belong to the reader and are reused by each expression, so a caller has to
  // store or copy the terms before the next call of expr.
  r->tind.n = r->tval.n = r->tqrow.n = r->tqcol.n = r->tqval.n = 0;
  r->tquad = false;
  r->tdropq = 0;
  int rc = 0;
  for (;;) {
    if ((rc = lprefill(r))) return rc;
    const LpToken *t = lptok(r, 0);
    // The end of the file is not an error here. Callers that need a sense afterwards find no token
    // and report an incomplete constraint.
    if (!t) {
      *stop = ES_END;
      break;
    }
    if (t->keyword >= 0) {
      *stop = ES_KEYWORD;
      break;
    }
    if (issensechar(t->text[0])) {
      *stop = ES_SENSE;
      break;
    }
    if (mode == EM_MULTI && objheader(r, 0)) {
      *stop = ES_HEADER;
      break;
    }
    // Looks past a sign and any line ends for an opening bracket without consuming anything. If
    // there is none, linearterm still finds the sign at the front.
    int at = 0;
    double blocksign = 1.0;
    if (issign(t)) {
      at = 1;
      while (lpisnl(lptok(r, at))) at++;
      blocksign = t->text[0] == '-' ? -1.0 : 1.0;
    }
    const LpToken *b = lptok(r, at);
    if (b && b->text[0] == '[') {
      if (b->len > 1) return lpfail(r, "Missing space after opening bracket in quadratic expression");
      if (mode == EM_MULTI)
        return lpfail(r, "Multi-objective supports only linear objectives not quadratic (or piecewise-linear)");
      lpconsume(r, at + 1);
      // Set even if the block turns out empty, so a constraint with brackets counts as quadratic
      // whatever terms it has.
      r->tquad = true;
      if ((rc = quadblock(r, mode, blocksign))) return rc;
      // An objective returns after each block. What follows is read by a further call of
      // objective, which adds its terms to those already stored.
      if (!cont) {
        *stop = ES_BLOCK;
        break;
      }
      if ((rc = lprefill(r))) return rc;
      const LpToken *s = lptok(r, 0);
      if (s && issensechar(s->text[0])) {
        *stop = ES_SENSE;
        break;
      }
      continue;
    }
    if ((rc = linearterm(r, mode))) return rc;
  }
  if (mode == EM_OBJ && r->tdropq > 0)
    logprintf(r->env, "Warning: lp file contains small (< %g) quadratic objective coefficients, ignored\n", r->zero);
  return 0;
}

// ---------------------------------------------------------------------------
// Statements.

// Repeated columns (and repeated pairs of a quadratic part) are added up
// when the model is built; a sum that overflows is refused here, at the
// statement, like an infinite coefficient written out. The sum of the
// magnitudes bounds every such sum, so only a statement whose magnitudes
// overflow is added up term by term, in the order the build adds them.
int lpchecklinearsums(LpReader *r) {
  int64_t n = r->tind.n;
  double total = 0.0;
  for (int64_t k = 0; k < n; k++) total += std::fabs(r->tval[k]);
  if (std::isfinite(total)) return 0;
  // Works on copies because lpgroupterms rewrites its arrays, while the caller still stores the
  // statement's terms ungrouped. With 1e308 x + 1e308 x the grouped sum is infinite and is
  // refused; with 1e308 x + 1e308 y the total overflows too, but each column stays finite and
  // passes.
  int *ind = envalloc<int>(r->env, static_cast<size_t>(n));
  double *val = envalloc<double>(r->env, static_cast<size_t>(n));
  EnvGuard gi(r->env, ind), gv(r->env, val);
  if (!ind || !val) return LP_NOMEM;
  std::memcpy(ind, r->tind.p, sizeof(int) * static_cast<size_t>(n));
  std::memcpy(val, r->tval.p, sizeof(double) * static_cast<size_t>(n));
  lpgroupterms(r, ind, val, &n);
  for (int64_t k = 0; k < n; k++)
    if (!std::isfinite(val[k])) return lpfail(r, "Infinite coefficient in expression");
  return 0;
}

// The same for quadratic terms as stored (the objective's doubled, as its
// terms are halved); mag is the sum of their magnitudes.
int lpcheckquadsums(LpReader *r, const int *qrow, const int *qcol, const double *qval, int64_t n, double mag) {
  if (std::isfinite(mag)) return 0;
  int *rows = envalloc<int>(r->env, static_cast<size_t>(n));
  int *cols = envalloc<int>(r->env, static_cast<size_t>(n));
  double *val = envalloc<double>(r->env, static_cast<size_t>(n));
  EnvGuard gr(r->env, rows), gc(r->env, cols), gv(r->env, val);
  if (!rows || !cols || !val) return LP_NOMEM;
  // mergeqterms changes its arrays, and for the objective these lists go on growing with later
  // statements, so the merge runs on copies.
  std::memcpy(rows, qrow, sizeof(int) * static_cast<size_t>(n));
  std::memcpy(cols, qcol, sizeof(int) * static_cast<size_t>(n));
  std::memcpy(val, qval, sizeof(double) * static_cast<size_t>(n));
  if (mergeqterms(r->env, &n, rows, cols, val)) return LP_NOMEM;
  for (int64_t k = 0; k < n; k++)
    if (!std::isfinite(val[k])) return lpfail(r, "Infinite coefficient in quadratic expression");
  return 0;
}

// A quadratic constraint's terms, which are its statement's.
int lpcheckrowquadsums(LpReader *r) {
  double mag = 0.0;
  for (int64_t k = 0; k < r->tqval.n; k++) mag += std::fabs(r->tqval[k]);
  return lpcheckquadsums(r, r->tqrow.p, r->tqcol.p, r->tqval.p, r->tqval.n, mag);
}

int objective(LpReader *r) {
  int rc = lpreadlabel(r, r->modelname);
  int stop;
  if (!rc) rc = expr(r, EM_OBJ, false, &stop);
  if (rc) return rc;
  const LpToken *t = lptok(r, 0);
  // expr stops at a sense character without complaint, so the objective has to refuse it here.
  if (t && issensechar(t->text[0])) return lpfail(r, "Objective function contains sense '%c'\n", t->text[0]);
  for (int64_t k = 0; k < r->tind.n; k++) {
    double &c = r->obj[r->tind[k]];
    // Adds and does not assign, since a column may repeat within the statement or come back in a
    // later one. Testing after each addition catches a sum that overflows though every coefficient
    // is finite.
    c += r->tval[k];
    if (!std::isfinite(c)) return lpfail(r, "Infinite coefficient in expression");
  }
  for (int64_t k = 0; k < r->tqval.n; k++) {
    // The doubled value is what gets stored: "[ 3 x ^ 2 ] / 2" arrives as 1.5 and is kept as 3. A
    // finite coefficient such as 1e308 overflows when doubled, hence the test on the product.
    if (!std::isfinite(2.0 * r->tqval[k])) return lpfail(r, "Infinite coefficient in quadratic expression");
    if ((rc = lppush(r, r->qobjrow, r->tqrow[k], 1000, LP_TERMLIMIT)) ||
        (rc = lppush(r, r->qobjcol, r->tqcol[k], 1000, LP_TERMLIMIT)) ||
        (rc = lppush(r, r->qobjval, 2.0 * r->tqval[k], 1000, LP_TERMLIMIT)))
      return rc;
    r->qobjmag += std::fabs(2.0 * r->tqval[k]);
  }
  // The objective's statements add up to one objective: its terms so far.
  if (r->tqval.n > 0) return lpcheckquadsums(r, r->qobjrow.p, r->qobjcol.p, r->qobjval.p, r->qobjval.n, r->qobjmag);
  return 0;
}

// One of the Priority, Weight, AbsTol and RelTol items.
int objoption(LpReader *r, const char *key, bool integer, double *out) {
  // Accepts "Key=2", "Key= 2", "Key =2" and "Key = 2", in any letter case. For Priority kl is 8,
  // so in "Priority=2" the value starts at index 9. The key must fit lowkey with its closing zero,
  // at most 15 characters.
  const char *kind = integer ? "integer" : "double";
  size_t kl = std::strlen(key);
  char lowkey[16];
  for (size_t i = 0; i <= kl; i++) lowkey[i] = lower(key[i]);
  const LpToken *t = lptok(r, 0);
  if (!t || lpisnl(t) || !foldedprefix(t->text, lowkey)) return lpfail(r, "Missing '%s' keyword", key);
  const char *value = nullptr;
  int used = 0;
  if (static_cast<size_t>(t->len) > kl + 1 && t->text[kl] == '=') {
    value = t->text + kl + 1;
    used = 1;
  } else if (static_cast<size_t>(t->len) == kl + 1 && t->text[kl] == '=') {
    const LpToken *v = lptok(r, 1);
    if (!v || lpisnl(v)) return lpfail(r, "Missing %s value after '%s' keyword", kind, key);
    value = v->text;
    used = 2;
  } else if (static_cast<size_t>(t->len) == kl) {
    const LpToken *eq = lptok(r, 1);
    if (!eq || eq->text[0] != '=') return lpfail(r, "Missing '=' after '%s' keyword", key);
    if (eq->len > 1) {
      value = eq->text + 1;
      used = 2;
    } else {
      const LpToken *v = lptok(r, 2);
      if (!v || lpisnl(v)) return lpfail(r, "Missing '=' after '%s' keyword", key);
      value = v->text;
      used = 3;
    }
  } else {
    return lpfail(r, "Missing '=' after '%s' keyword", key);
  }
  double v;
  if (!lpreadnum(value, &v)) return lpfail(r, "Invalid %s value after '%s' keyword", kind, key);
  // Truncates toward zero, so 2.7 gives 2, and limits the value to 2e9 either way. That keeps it
  // in range for the cast to int in multiobjective, also for an infinite value.
  if (integer) v = v >= 2e9 ? 2e9 : v <= -2e9 ? -2e9 : std::trunc(v);
  *out = v;
  lpconsume(r, used);
  return lprefill(r);
}

int multiobjective(LpReader *r) {
  const LpToken *t = lptok(r, 0);
  char name[LP_TOKENMAX + 1] = "";
  // The name is optional: a first token that begins with "priority" is already the first item, and
  // the objective is stored with an empty name.
  if (!(t->len > 7 && foldedprefix(t->text, "priority"))) {
    if (t->text[t->len - 1] != ':') return lpfail(r, "Missing ':' after objective name");
    std::snprintf(name, sizeof name, "%.*s", t->len - 1 > 254 ? 254 : t->len - 1, t->text);
    lpconsume(r, 1);
  }
  int rc = lprefill(r);
  double pri = 0, weight = 1, abstol = 0, reltol = 0;
  // All four items are required, in this order; objoption fails if the next keyword is not the one
  // asked for.
  if (!rc) rc = objoption(r, "Priority", true, &pri);
  if (!rc) rc = objoption(r, "Weight", false, &weight);
  if (!rc) rc = objoption(r, "AbsTol", false, &abstol);
  if (!rc) rc = objoption(r, "RelTol", false, &reltol);
  if (rc) return rc;
  char *copy = lpcopyname(r, name, LP_TOKENMAX);
  if (!copy) return LP_NOMEM;
  // The start index is pushed before the terms are, so an objective's terms run from its start to
  // the next one's.
  if ((rc = lppush(r, r->mobeg, r->moind.n, 5)) || (rc = lppush(r, r->moname, copy, 5)) ||
      (rc = lppush(r, r->mopri, static_cast<int>(pri), 5)) || (rc = lppush(r, r->moweight, weight, 5)) ||
      (rc = lppush(r, r->moabstol, abstol, 5)) || (rc = lppush(r, r->moreltol, reltol, 5)))
    return rc;
  int stop;
  if ((rc = expr(r, EM_MULTI, false, &stop)) || (rc = lpchecklinearsums(r))) return rc;
  for (int64_t k = 0; k < r->tind.n; k++) {
    if ((rc = lppush(r, r->moind, r->tind[k], 1000, LP_TERMLIMIT)) ||
        (rc = lppush(r, r->moval, r->tval[k], 1000, LP_TERMLIMIT)))
      return rc;
  }
  return 0;
}

int addlinearterms(LpReader *r, LpVec<int> &ind, LpVec<double> &val) {
  if (r->tind.n == 0) return 0;
  // Room is made in both lists before either is changed, so a failure leaves their lengths equal.
  // The empty case returned earlier, so the copies never see a null source.
  int rc = lpreserve(r, ind, ind.n + r->tind.n, 1000, LP_TERMLIMIT);
  if (!rc) rc = lpreserve(r, val, val.n + r->tind.n, 1000, LP_TERMLIMIT);
  if (rc) return rc;
  std::memcpy(ind.p + ind.n, r->tind.p, sizeof(int) * static_cast<size_t>(r->tind.n));
  std::memcpy(val.p + val.n, r->tval.p, sizeof(double) * static_cast<size_t>(r->tind.n));
  ind.n += r->tind.n;
  val.n += r->tind.n;
  return 0;
}

int addqconstr(LpReader *r, char sense, double rhs, const char *label) {
  char *name = nullptr;
  if (label[0] && !(name = lpcopyname(r, label, LP_TOKENMAX))) return LP_NOMEM;
  // Both start positions are recorded before any term is appended; that is what ties the terms to
  // this constraint. An empty label is stored as a null name.
  int rc = lppush(r, r->qclinbeg, r->qclind.n, 50);
  if (!rc) rc = lppush(r, r->qcquadbeg, r->qcqval.n, 50);
  if (!rc) rc = lppush(r, r->qcsense, sense, 50);
  if (!rc) rc = lppush(r, r->qcrhs, rhs, 50);
  if (!rc) rc = lppush(r, r->qcname, name, 50);
  if (!rc) rc = addlinearterms(r, r->qclind, r->qclval);
  for (int64_t k = 0; !rc && k < r->tqval.n; k++) {
    if (!(rc = lppush(r, r->qcqrow, r->tqrow[k], 1000, LP_TERMLIMIT)) &&
        !(rc = lppush(r, r->qcqcol, r->tqcol[k], 1000, LP_TERMLIMIT)))
      rc = lppush(r, r->qcqval, r->tqval[k], 1000, LP_TERMLIMIT);
  }
  return rc;
}

int addrow(LpReader *r, char sense, double rhs, const char *label, int lazylevel) {
  char *name = nullptr;
  if (label[0] && !(name = lpcopyname(r, label, LP_TOKENMAX))) return LP_NOMEM;
  // The row's index is taken before the pushes lengthen rowsense, and is then what rowmap returns
  // for the name.
  int row = static_cast<int>(r->rowsense.n);
  int rc = lppush(r, r->rowbeg, r->rowind.n, 50);
  if (!rc) rc = lppush(r, r->rowsense, sense, 50);
  if (!rc) rc = lppush(r, r->rowrhs, rhs, 50);
  if (!rc) rc = lppush(r, r->rowname, name, 50);
  // rowlazy exists only once a lazy section has been opened. From then on every row needs an
  // entry, 0 for an ordinary one, or the list would no longer line up with the rows.
  if (!rc && r->haslazy) rc = lppush(r, r->rowlazy, lazylevel, 50);
  if (!rc) rc = addlinearterms(r, r->rowind, r->rowval);
  if (!rc && name && strmapadd(r->env, r->rowmap, name, row)) rc = LP_NOMEM;
  return rc;
}

}  // namespace

// Adds up repeated columns in place, in order of first appearance, and drops sums that are zero or
// small. *count becomes the new length. It borrows r->colpos as scratch space, which must be -1
// throughout on entry and is again on return.
LpGrouped lpgroupterms(LpReader *r, int *ind, double *val, int64_t *count) {
  LpGrouped g;
  int64_t n = *count;
  // pos[j]: -1 not met; k >= 0 first met at k; -(k + 2) met again.
  int *pos = r->colpos.p;
  for (int64_t k = 0; k < n; k++) {
    int j = ind[k];
    int p = pos[j];
    if (p == -1) {
      pos[j] = static_cast<int>(k);
      continue;
    }
    // For columns 0, 1, 0 with values 2, 3, -2 the third term finds p = 0, so val[0] becomes 0 and
    // pos[0] becomes -2. The offset of 2 keeps a first position of 0 apart from the "not met" mark
    // -1.
    int first = p >= 0 ? p : -(p + 2);
    val[first] += val[k];
    ind[k] = -1;
    pos[j] = -(first + 2);
    g.repeated++;
  }
  // Each column is met once here, as its repeats were set to -1, so this pass also resets every
  // colpos entry used. out never gets ahead of k, which makes writing in place work. In the
  // example the sum 0 counts as cancelled and only column 1 with value 3 is left.
  int64_t out = 0;
  for (int64_t k = 0; k < n; k++) {
    int j = ind[k];
    if (j < 0) continue;
    bool grouped = pos[j] <= -2;
    pos[j] = -1;
    double v = val[k];
    if (grouped && v == 0.0) {
      g.cancelled++;
      continue;
    }
    // Infinite sums stay in the list, and so does a NaN from adding opposite infinities, as it
    // fails this comparison. The callers' tests for finite values depend on seeing them.
    if (std::fabs(v) <= r->zero) {
      if (v != 0.0) g.small++;
      continue;
    }
    ind[out] = j;
    val[out++] = v;
  }
  *count = out;
  return g;
}

namespace {

int indicator(LpReader *r, const char *label) {
  // constraint has found "->" as the fourth token, so these two tokens exist and the head "b = 1
  // ->" is exactly the four tokens consumed below.
  const LpToken *t1 = lptok(r, 1), *t2 = lptok(r, 2);
  if (t1->text[0] != '=') return lpfail(r, "Invalid sense in indicator expression (expected '=')");
  double value = -1;
  if (!lpreadnum(t2->text, &value) || (value != 0.0 && value != 1.0))
    return lpfail(r, "Invalid binary value in indicator expression (expected '1' or '0')");
  char binname[LP_TOKENMAX + 1];
  lpcopytext(binname, lptok(r, 0)->text);
  int bin;
  bool isnew;
  int rc = lpvar(r, binname, &bin, &isnew);
  if (rc) return rc;
  if (isnew && lpnumberlike(binname))
    logprintf(r->env, "Warning: read number '%s' as indicator variable name\n", binname);
  lpconsume(r, 4);
  int stop;
  if ((rc = expr(r, EM_CONSTR, false, &stop))) return rc;
  const LpToken *t = lptok(r, 0);
  if (!t || !issensechar(t->text[0])) return lpfail(r, "Incomplete constraint");
  char sense;
  double rhs;
  if ((rc = lpsenserhs(r, &sense, &rhs))) return rc;
  if (r->tquad) return lpfail(r, "Indicator constraint has to be linear");
  int64_t n = r->tind.n;
  // The terms are grouped now because they go straight into the general constraint's data and not
  // into the row lists. Both list lengths must follow the new count.
  LpGrouped g = lpgroupterms(r, r->tind.p, r->tval.p, &n);
  r->tind.n = r->tval.n = n;
  for (int64_t k = 0; k < n; k++)
    if (!std::isfinite(r->tval[k])) return lpfail(r, "Infinite coefficient in expression");
  if (g.repeated > 0)
    logprintf(r->env, "Warning: indicator constraint %s contains %d repeated variable(s), grouped them, %d cancellation\n",
              label, g.repeated, g.cancelled);
  if (g.small > 0)
    logprintf(r->env, "Warning: indicator constraint %s contains %d small (<= %g) coefficient(s), ignored\n", label,
              g.small, r->zero);
  // The integers are the binary's column and then the term columns; the doubles are its value and
  // then the coefficients. For "b = 1 -> x + 2 y <= 5" that is b, x, y and 1, 1, 2, with 5 and '<'
  // set on the entry just started.
  if ((rc = lpstartgenconstr(r, label, GC_INDICATOR)) || (rc = lppushint(r, bin)) || (rc = lppushdbl(r, value)))
    return rc;
  for (int64_t k = 0; k < n; k++)
    if ((rc = lppushint(r, r->tind[k])) || (rc = lppushdbl(r, r->tval[k]))) return rc;
  r->gcconst[r->gcconst.n - 1] = rhs;
  r->gcsense[r->gcsense.n - 1] = sense;
  return 0;
}

int constraint(LpReader *r, int lazylevel) {
  char label[LP_TOKENMAX + 1];
  int rc = lpreadlabel(r, label);
  if (rc) return rc;
  // An indicator is known by "->" as the fourth token after the label. Lazy sections don't look
  // for one, so "->" there goes to the expression parser.
  if (lazylevel == 0 && lpavail(r) > 3 && is(lptok(r, 3), "->")) return indicator(r, label);
  int stop;
  if ((rc = expr(r, EM_CONSTR, true, &stop))) return rc;
  const LpToken *t = lptok(r, 0);
  if (!t || !issensechar(t->text[0])) return lpfail(r, "Incomplete constraint");
  char sense;
  double rhs;
  if ((rc = lpsenserhs(r, &sense, &rhs))) return rc;
  // Sums are tested before anything is stored, so a refused statement adds no row.
  if ((rc = lpchecklinearsums(r)) || (r->tquad && (rc = lpcheckrowquadsums(r)))) return rc;
  if (r->tquad) {
    // The quadratic constraint is still added, as an ordinary one; only its lazy level is lost.
    if (lazylevel != 0) logprintf(r->env, "Lazy constraints and user cuts must be linear - ignoring lazy designation\n");
    return addqconstr(r, sense, rhs, label);
  }
  return addrow(r, sense, rhs, label, lazylevel);
}

int cone(LpReader *r) {
  char label[LP_TOKENMAX + 1];
  int rc = lpreadlabel(r, label);
  if (rc) return rc;
  // Remembers where the members start. The start is pushed only after they are read, when it is
  // known that there are any.
  int64_t first = r->coneind.n;
  for (;;) {
    if ((rc = lprefill(r))) return rc;
    const LpToken *t = lptok(r, 0);
    // Members run on over line ends until a keyword or the label of the next cone.
    if (!t || t->keyword >= 0 || endscolon(t)) break;
    int col;
    bool isnew;
    if ((rc = lpvar(r, t->text, &col, &isnew))) return rc;
    if (isnew) logprintf(r->env, "Warning: unknown variable '%s' in cone section\n", t->text);
    if ((rc = lppush(r, r->coneind, col, 101))) return rc;
    lpconsume(r, 1);
  }
  // A label without members adds no cone.
  if (r->coneind.n == first) return 0;
  return lppush(r, r->conebeg, static_cast<int>(first), 51);
}

int bound(LpReader *r) {
  int ntok = lpboundtokens(r);
  LpBound b;
  // The counts listed match no form of bound; lpclassifybound refuses the rest, an empty line
  // included.
  if (ntok == 1 || ntok == 4 || ntok > 5 || lpclassifybound(r, ntok, &b))
    return lpfail(r, "Unrecognized variable bound");
  int col;
  bool isnew;
  int rc = lpvar(r, b.var, &col, &isnew);
  if (rc) return rc;
  if (isnew)
    logprintf(r->env, "Warning: unknown variable '%s' in bounds section (line %llu)\n", b.var,
              static_cast<ull>(r->w.line > 0 ? r->w.line - 1 : 0));
  char text[LP_TOKENMAX + 1];
  double v;
  if (b.free) r->lb[col] = -INFBOUND;
  if (b.lower) {
    // Works on a copy, since lpboundvalue folds its text to lower case. A bound given on one side
    // leaves the other as it was.
    lpcopytext(text, b.lower);
    if (!lpboundvalue(text, &v)) return lpfail(r, "Unrecognized variable bound");
    r->lb[col] = v;
  }
  if (b.upper) {
    lpcopytext(text, b.upper);
    if (!lpboundvalue(text, &v)) return lpfail(r, "Unrecognized variable bound");
    r->ub[col] = v;
  }
  // Consumed last because b points into these tokens. The line end is taken along if there is one;
  // a last line may lack it.
  lpconsume(r, lptok(r, ntok) ? ntok + 1 : ntok);
  return 0;
}

int typelist(LpReader *r, char type) {
  static const char *const words[] = {"binary", "integer", "semi-continuous"};
  const char *word = words[type == 'B' ? 0 : type == 'I' ? 1 : 2];
  // One call reads the whole list up to the next keyword, over as many lines as it takes.
  for (;;) {
    int rc = lprefill(r);
    if (rc) return rc;
    const LpToken *t = lptok(r, 0);
    if (!t || t->keyword >= 0) return 0;
    int col;
    bool isnew;
    if ((rc = lpvar(r, t->text, &col, &isnew))) return rc;
    if (isnew) logprintf(r->env, "Warning: unknown variable '%s' in %s section\n", t->text, word);
    char &vt = r->vtype[col];
    if (type == 'S') {
      // A column still continuous becomes 'S', while one the generals section has made 'I' becomes
      // 'N', which keeps both properties in one letter.
      vt = vt == 'C' ? 'S' : 'N';
    } else {
      vt = type;
      // A binary's upper bound is lowered to 1 but never raised: the default of 1e30 becomes 1,
      // and a bound of 0 set earlier stays.
      if (type == 'B' && r->ub[col] > 1.0) r->ub[col] = 1.0;
    }
    lpconsume(r, 1);
  }
}

int sosentry(LpReader *r) {
  const LpToken *t0 = lptok(r, 0), *t1 = lptok(r, 1), *t2 = lptok(r, 2);
  if (t0->text[0] == ':') return lpfail(r, "Malformed SOS term");
  char name[LP_TOKENMAX + 1];
  const LpToken *wt;
  int used;
  // An entry is a name and its weight, either "x:" and "3" or "x", ":" and "3"; used counts the
  // tokens of the form found.
  if (t0->text[t0->len - 1] == ':') {
    std::snprintf(name, sizeof name, "%.*s", t0->len - 1, t0->text);
    wt = t1;
    used = 2;
  } else if (t1 && t1->text[0] == ':' && t2) {
    lpcopytext(name, t0->text);
    wt = t2;
    used = 3;
  } else {
    return lpfail(r, "Malformed SOS term");
  }
  double w;
  if ((used == 3 && t1->len > 1) || !wt || lpisnl(wt) || !lpreadnum(wt->text, &w))
    return lpfail(r, "Malformed SOS term");
  int col;
  int rc = lpvar(r, name, &col, nullptr);
  if (!rc) rc = lppush(r, r->sosind, col, 101);
  if (!rc) rc = lppush(r, r->soswt, w, 101);
  if (rc) return rc;
  lpconsume(r, used);
  return lprefill(r);
}

int sos(LpReader *r) {
  char label[LP_TOKENMAX + 1];
  int rc = lpreadlabel(r, label);
  if (rc) return rc;
  int type = 0;
  const LpToken *t = lptok(r, 0);
  // The type follows the optional label as "S1" or "S2", with a separate "::" after it if present.
  // The digit itself becomes the type.
  if (t && t->text[0] == 'S' && (t->text[1] == '1' || t->text[1] == '2')) {
    type = t->text[1] - '0';
    lpconsume(r, is(lptok(r, 1), "::") ? 2 : 1);
    if ((rc = lprefill(r))) return rc;
  }
  if (type == 0) return lpfail(r, "Missing type for SOS constraint");
  if ((rc = lppush(r, r->sosbeg, static_cast<int>(r->sosind.n), 51)) || (rc = lppush(r, r->sostype, type, 51)))
    return rc;
  for (;;) {
    t = lptok(r, 0);
    if (!t || t->keyword >= 0) return 0;
    // No keyword separates two sets, so the "::" has to show where the next begins: as second
    // token in "S2 ::", as third in "s2: S2 ::". Otherwise the head would be read as an entry.
    if (is(lptok(r, 1), "::")) return 0;
    if (endscolon(t) && is(lptok(r, 2), "::")) return 0;
    if ((rc = sosentry(r))) return rc;
  }
}

int pwlobj(LpReader *r) {
  char label[LP_TOKENMAX + 1];
  int rc = lpreadlabel(r, label);
  if (rc) return rc;
  // The label names the variable whose objective is piecewise linear, so here it is required.
  if (!label[0]) return lpfail(r, "Malformed PWL term");
  int col;
  if ((rc = lpvar(r, label, &col, nullptr))) return rc;
  if ((rc = lppush(r, r->pwlvar, col, 51)) || (rc = lppush(r, r->pwlbeg, r->pwlx.n, 51))) return rc;
  for (;;) {
    const LpToken *t = lptok(r, 0);
    // Points go on until a keyword or the next "x:" label, so one statement covers all points of
    // one variable.
    if (!t || t->keyword >= 0 || endscolon(t)) return 0;
    double x, y;
    if ((rc = lppoint(r, &x, &y))) return rc;
    if ((rc = lppush(r, r->pwlx, x, 101)) || (rc = lppush(r, r->pwly, y, 101))) return rc;
  }
}

int statement(LpReader *r) {
  switch (r->section) {
    case LS_NONE: return lpfail(r, "LP format file must begin with a keyword");
    case LS_MULTIOBJ: return multiobjective(r);
    case LS_OBJECTIVE: return objective(r);
    case LS_CONSTRAINTS: return constraint(r, 0);
    case LS_LAZY: return constraint(r, r->lazylevel);
    case LS_CONES: return cone(r);
    case LS_BOUNDS: return bound(r);
    case LS_BINARIES: return typelist(r, 'B');
    case LS_GENERALS: return typelist(r, 'I');
    case LS_SEMIS: return typelist(r, 'S');
    case LS_SOS: return sos(r);
    case LS_PWLOBJ: return pwlobj(r);
    case LS_GENCONS: return lpreadgenconstr(r);
    case LS_SCENOBJ: return lpreadscenobj(r);
    case LS_SCENCONSTR: return lpreadscenrows(r);
    case LS_SCENBOUNDS: return lpreadscenbounds(r);
    default: return lpfail(r, "Unexpected symbol");
  }
}

// ---------------------------------------------------------------------------
// Sections.

const char *const TWICE = "Scenario section appears twice or in wrong order (Objective -> Constraints -> Bounds)\n";
// Given when a scenario's objective keyword has the other sense than the model's.
const char *const SENSE =
    "Objective sense of scenario needs to match with the objective sense of the original model\n";

int unexpected(LpReader *r) { return lpfail(r, "Unexpected symbol"); }
int inscenario(LpReader *r) { return lpfail(r, "Unexpected section in scenario"); }

// The section an objective keyword of the sense opens from section s; 0
// with a statement of the general constraints section read instead.
int objectivetarget(LpReader *r, int sense, int s, int *target, int *used) {
  // "Minimize multi-objectives" takes two tokens, so *used is raised to 2 for switchsection to
  // consume both.
  const LpToken *next = lptok(r, 1);
  if (next && next->len >= 16 && foldedprefix(next->text, "multi-objectives")) {
    if (s == LS_SCENARIO) return inscenario(r);
    *target = LS_MULTIOBJ;
    *used = 2;
    return 0;
  }
  if (s < LS_SCENARIO) {
    if (s == LS_MULTIOBJ) return unexpected(r);
    if (s == LS_GENCONS) {
      // In the general constraints section "min" and "max" are functions too; an opening
      // parenthesis after the word tells them from the objective keyword. The target -1 tells
      // switchsection that the statement has been read and the section stays.
      if (is(next, "(")) {
        *target = -1;
        return lpreadgenconstr(r);
      }
      return unexpected(r);
    }
    *target = LS_OBJECTIVE;
    return 0;
  }
  if (sense != r->objsense) return lpfail(r, "%s", SENSE);
  // The objective must be the first part of a scenario, so it is accepted only straight after the
  // scenario's own header.
  if (s != LS_SCENARIO) return lpfail(r, "%s", TWICE);
  *target = LS_SCENOBJ;
  return 0;
}

int othertarget(LpReader *r, const LpKeyword &k, int s, int *target) {
  switch (k.kind) {
    case LK_CONSTRAINTS:
      // The same keyword opens the model's section before the first scenario and the scenario's
      // counterpart after it. The comparisons rely on the numeric order of the section constants,
      // which puts a scenario's parts as objective, constraints, bounds.
      if (s < LS_SCENARIO) *target = LS_CONSTRAINTS;
      else if (s <= LS_SCENOBJ) *target = LS_SCENCONSTR;
      else return lpfail(r, "%s", TWICE);
      return 0;
    case LK_BOUNDS:
      if (s < LS_SCENARIO) *target = LS_BOUNDS;
      else if (s <= LS_SCENCONSTR) *target = LS_SCENBOUNDS;
      else return lpfail(r, "%s", TWICE);
      return 0;
    case LK_SCENARIO:
      *target = LS_SCENARIO;
      return 0;
    case LK_END:
      if (s == LS_END) return lpfail(r, "%s", TWICE);
      *target = LS_END;
      return 0;
    default:
      break;
  }
  // Indexed by the keyword's kind, so its order has to follow that enum. The min, max,
  // constraints, bounds, scenario and end kinds have been dealt with before and never look up an
  // entry.
  static const int sections[] = {0, 0, 0, LS_LAZY, LS_CONES, 0, LS_BINARIES, LS_GENERALS, LS_SEMIS,
                                 LS_SOS, LS_PWLOBJ, LS_GENCONS};
  if (s == LS_SCENARIO) return inscenario(r);
  if (s == LS_END) return unexpected(r);
  *target = sections[k.kind];
  return 0;
}

void duplicate(LpReader *r, const char *keyword) {
  // Ten warnings are given for all sections together, the tenth with a note that more are left
  // out; after that duplicates are only counted.
  if (++r->dupwarnings > 10) return;
  logprintf(r->env, "Warning: Duplicate section found (read '%s') - Is a variable name equal to an LP file format keyword?\n",
            keyword);
  if (r->dupwarnings == 10) logprintf(r->env, "Warning: Further warnings of this type will be omitted.\n");
}

int openlazy(LpReader *r, int level) {
  // The level is set before the early return, because a later lazy section may carry a different
  // level than the first.
  r->lazylevel = level;
  if (r->haslazy) return 0;
  int rc = lpreserve(r, r->rowlazy, r->rowsense.n + 1, 50, LP_ITEMLIMIT);
  if (rc) return rc;
  // Rows read before the first lazy section get level 0, so that rowlazy[i] belongs to row i from
  // here on; addrow keeps it so.
  for (int64_t i = 0; i < r->rowsense.n; i++) r->rowlazy[i] = 0;
  r->rowlazy.n = r->rowsense.n;
  r->haslazy = true;
  return 0;
}

int switchsection(LpReader *r, const LpToken *t) {
  const LpKeyword &k = SEPARATORS[t->keyword];
  int s = r->section, target = -1, used = 1, rc = 0;
  bool objkw = k.kind == LK_MIN || k.kind == LK_MAX;
  int sense = k.kind == LK_MAX ? -1 : 1;
  if (objkw) {
    if (s == LS_END) return lpfail(r, "%s", sense == r->objsense ? TWICE : SENSE);
    rc = objectivetarget(r, sense, s, &target, &used);
  } else {
    rc = othertarget(r, k, s, &target);
  }
  // A negative target means a general constraint was read in place of a section change, so nothing
  // may be consumed or switched here.
  if (rc || target < 0) return rc;
  if (target >= LS_MULTIOBJ && target <= LS_GENCONS) {
    char keyword[LP_TOKENMAX + 1];
    lpcopytext(keyword, t->text);
    if (r->seen[target]) duplicate(r, keyword);
    r->seen[target] = true;
    // Sections may only move forward, except that binaries and generals may come back after
    // generals or semi-continuous. Opening the same section again is allowed too, since target
    // equals s, and only draws the duplicate warning.
    bool reopen = (target == LS_BINARIES || target == LS_GENERALS) && (s == LS_GENERALS || s == LS_SEMIS);
    if (target < s && !reopen) return unexpected(r);
  }
  // objsense starts at 1, so only a maximizing objective changes it. A scenario's objective never
  // does, as objectivetarget has required it to match.
  if (objkw && target <= LS_OBJECTIVE && sense == -1) r->objsense = -1;
  if (target == LS_LAZY && (rc = openlazy(r, k.lazylevel))) return rc;
  if (target == LS_SCENARIO) r->wantscenname = true;
  r->section = target;
  lpconsume(r, used);
  return 0;
}

int parse(LpReader *r) {
  for (;;) {
    int rc = lprefill(r);
    if (rc) return rc;
    const LpToken *t = lptok(r, 0);
    if (!t) return 0;
    // The name comes before the keyword test, so a scenario may be called by a word that is also a
    // keyword.
    if (r->section == LS_SCENARIO && r->wantscenname) {
      rc = lpreadscenname(r);
    } else if (t->keyword >= 0) {
      rc = switchsection(r, t);
    } else if (r->section == LS_END) {
      // After the end keyword the first other token finishes the parse with success, and the text
      // from there on is not interpreted.
      return 0;
    } else if (r->section == LS_SCENARIO) {
      return lpfail(r,
                    "Wrong line in scenario section, expected next scenario or objective, constraints, or bounds "
                    "scenario section\n");
    } else {
      // Guards the loop: a statement that returned 0 without consuming would be called again on
      // the same token forever.
      uint64_t before = r->w.consumed;
      rc = statement(r);
      // Every statement takes at least one token.
      if (!rc && r->w.consumed == before) rc = unexpected(r);
    }
    if (rc) return rc;
  }
}

// ---------------------------------------------------------------------------
// Start, report and end.

// Buckets of the name maps: for 100000 names, or fewer for a small plain
// file (the maps grow with the names anyway).
int mapbuckets(const char *path) {
  struct stat st;
  if (ispipename(path) || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nextprime(MAP_BUCKETS);
  // One bucket for every 4 bytes, between 1000 and 100000, then raised to a prime: a file of 40000
  // bytes asks for 10000, one of 2000 bytes for 1000 and not 500.
  int64_t want = static_cast<int64_t>(st.st_size) / 4;
  return nextprime(static_cast<int>(want < 1000 ? 1000 : want > MAP_BUCKETS ? MAP_BUCKETS : want));
}

int start(LpReader *r) {
  Env *env = r->env;
  char why[FILE_ERRTEXT];
  why[0] = '\0';
  // A failure at any step here may leave the rest unset. lpreadmodel closes the file and
  // lpfreereader releases whatever was made.
  r->w.in.file = openfile(r->path, "r", &r->w.in.kind, why);
  if (!r->w.in.file) return lpfail(r, "%s", why);
  r->w.in.buf = static_cast<char *>(envmalloc(env, INPUT_BLOCK));
  r->names = arenanew(env, 1000);
  if (!r->w.in.buf || !r->names) return LP_NOMEM;
  int buckets = mapbuckets(r->path);
  if (strmapnew(env, buckets, 1, 1, &r->varmap)) return LP_NOMEM;
  if (strmapnew(env, buckets, 1, 1, &r->rowmap)) return LP_NOMEM;
  return 0;
}

// The statements are read: a compressed file must also have been whole and
// sound, which its tool tells only once it has seen the rest, the part
// after "end" included.
int finishread(LpReader *r) {
  // finishinput takes the file over, so the reader's pointer is cleared first; otherwise
  // lpreadmodel would close it a second time.
  FILE *f = r->w.in.file;
  r->w.in.file = nullptr;
  if (finishinput(f, r->w.in.kind) == 0) return 0;
  return lpfail(r, "Unable to read file %s", r->path);
}

void report(LpReader *r) {
  const LpWindow &w = r->w;
  const char *tokens[LP_WINDOW];
  // The window is a ring, so its tokens are listed from head on, wrapping to slot 0 after the last
  // slot. That gives them in file order for the message.
  for (int i = 0; i < w.count; i++) tokens[i] = w.slot[(w.head + i) % LP_WINDOW].text;
  logformaterror(r->env, "LP", r->path, static_cast<ull>(w.line), w.msg, tokens, w.count);
}

}  // namespace

// Releases everything the reader owns, also after a read that stopped early, as the reader starts
// out zeroed. A vector added to LpReader has to be added to one of these lists too, or its memory
// is lost.
void lpfreereader(LpReader *r) {
  Env *env = r->env;
  LpVec<double> *dv[] = {&r->obj,     &r->lb,      &r->ub,      &r->rowval,   &r->rowrhs,   &r->qobjval,
                         &r->qclval,  &r->qcqval,  &r->qcrhs,   &r->soswt,    &r->pwlx,     &r->pwly,
                         &r->moweight, &r->moabstol, &r->moreltol, &r->moval, &r->gcdbl,    &r->gcconst,
                         &r->tval,    &r->tqval};
  for (auto *v : dv) lpfree(env, *v);
  LpVec<int> *iv[] = {&r->rowind, &r->rowlazy, &r->qobjrow, &r->qobjcol, &r->qclind, &r->qcqrow, &r->qcqcol,
                      &r->sosbeg, &r->sostype, &r->sosind,  &r->conebeg, &r->coneind, &r->pwlvar, &r->mopri,
                      &r->moind,  &r->gctype,  &r->gcint,   &r->tind,    &r->tqrow,   &r->tqcol,  &r->colpos,
                      &r->markobj, &r->markrhs, &r->marklb, &r->markub};
  for (auto *v : iv) lpfree(env, *v);
  LpVec<int64_t> *lv[] = {&r->rowbeg, &r->qclinbeg, &r->qcquadbeg, &r->pwlbeg, &r->mobeg, &r->gcintbeg,
                          &r->gcdblbeg};
  for (auto *v : lv) lpfree(env, *v);
  LpVec<char> *cv[] = {&r->vtype, &r->rowsense, &r->qcsense, &r->gcsense};
  for (auto *v : cv) lpfree(env, *v);
  // Only the arrays of pointers are freed here; names copied by lpcopyname go with the arena
  // below.
  LpVec<char *> *nv[] = {&r->colname, &r->rowname, &r->qcname, &r->moname, &r->gcname, &r->scenname};
  for (auto *v : nv) lpfree(env, *v);
  for (int l = 0; l < LP_NUMSCEN; l++) {
    lpfree(env, r->scenbeg[l]);
    lpfree(env, r->scenind[l]);
    lpfree(env, r->scenval[l]);
  }
  strmapfree(env, &r->varmap);
  strmapfree(env, &r->rowmap);
  arenafree(env, &r->names);
  envfree(env, r->w.in.buf);
  envfree(env, r);
}

int lpreadmodel(Env *env, const char *path, Model **modelP) {
  *modelP = nullptr;
  // Zeroed memory is the starting state the parser counts on: empty vectors, flags off, warning
  // counters at 0.
  auto *r = envzalloc<LpReader>(env, 1);
  int rc = r ? 0 : LP_NOMEM;
  if (r) {
    r->env = env;
    r->path = path;
    r->zero = env->TORV_PAR_ZERO;
    r->objsense = 1;
    rc = start(r);
    if (!rc) rc = parse(r);
    if (!rc) rc = finishread(r);
    // Comes before the build, so the message with line and tokens is given only for errors met
    // while reading the file.
    if (rc == LP_FORMAT) report(r);
    if (!rc) rc = lpbuildmodel(r, modelP);
    // Still open only if reading failed, because finishread clears the pointer.
    if (r->w.in.file) closefile(r->w.in.file, r->w.in.kind);
    r->w.in.file = nullptr;
  }
  if (rc == LP_NOMEM) {
    logprintf(env, "Out of memory in LP reader\n");
    seterror(env, LP_NOMEM, 1, "Out of memory in LP reader");
  }
  if (r) lpfreereader(r);
  // Discards what a failed build may have left, so the caller doesn't receive a half-built model.
  if (rc) freemodelinternal(modelP);
  return rc;
}

Model *readlp(Env *env, const char *filename) {
  Model *model = nullptr;
  // The return code is dropped; this caller learns of a failure only through the model pointer and
  // the logged messages.
  lpreadmodel(env, filename, &model);
  return model;
}

}  // namespace tvk
