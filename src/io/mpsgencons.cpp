// The GENCONS and SCENARIOS sections of the MPS parser.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "env/errors.h"
#include "env/log.h"
#include "io/mpsparse.h"
#include "model/gcget.h"
#include "model/genconstr.h"
#include "nonlinear/nlexpr.h"
#include "runtime/malloc.h"

namespace tvk {

namespace {

using ull = unsigned long long;

bool isblank(char c) { return c == ' ' || c == '\t'; }
// Widened to match the %llu of the message formats.
ull lineof(const MpsReader *r) { return static_cast<ull>(r->lineno); }

// The block being read: its type, keyword and line (for messages).
struct GcBlock {
  int type;
  char keyword[16];
  uint64_t lineno;
  // A copy, since r->line moves on while the block is read and blockerror still has to show the
  // opening line.
  char line[MPS_LINELEN];
  int len;
  int64_t start;  // data start s
};

// Growable work lists of one block.
struct GcWork {
  // Both arrays share one length and one capacity, so an entry occupies a slot in each even if
  // just one of them is used. A zeroed struct is an empty list.
  int *ints;
  double *dbls;
  int64_t cap;
  int64_t n;
};

// The type of a block line (column 2 not blank, keyword of at most 9
// characters up to the next blank), -1 for any other line.
int blocktype(const MpsReader *r, char *keyword) {
  // Column 2 decides: " MAX gc0" can open a block, while a line with a blank there belongs to the
  // block being read.
  if (!mpsdataline(r) || r->len < 2 || isblank(r->line[1])) return -1;
  char word[16];
  int n = 0;
  for (int p = 1; p < r->len && !isblank(r->line[p]); p++) {
    // Stops long names before they can overrun word; such a line is plain data.
    if (n >= 9) return -1;
    word[n++] = r->line[p];
  }
  word[n] = '\0';
  mpsupper(word);
  int t = genconstrtypefromname(word);
  // Left untouched for an unknown type; callers that merely test the line pass null.
  if (t >= 0 && keyword) std::memcpy(keyword, word, static_cast<size_t>(n) + 1);
  return t;
}

// False at the next block's opening line as well as at a section line, which is how the reading
// loops find their end.
bool inblock(const MpsReader *r) { return mpsdataline(r) && blocktype(r, nullptr) < 0; }

// The message shows the current line; the record names it too.
int gcerror(MpsReader *r, const char *fmt) { return mpserror(r, nullptr, fmt, lineof(r), r->line); }

// As gcerror for the block's own line.
int blockerror(MpsReader *r, const GcBlock *b, const char *fmt) {
  // Used once the whole block has been read, when the current line already lies past it and would
  // mislead in a message.
  logprintf(r->env, fmt, static_cast<ull>(b->lineno), b->line);
  seterror(r->env, TVK_ERROR_FILE_READ, 1, "MPS read error at line %llu:\n%s", static_cast<ull>(b->lineno), b->line);
  return TVK_ERROR_FILE_READ;
}

// An unknown name: the record shows the name.
int nameerror(MpsReader *r, const char *fmt, const char *name) { return mpserror(r, name, fmt, lineof(r), r->line); }

// "Error around line" messages: printed with the line, recorded as well so
// that the failure carries a text.
int aroundline(MpsReader *r, const char *fmt) { return mpserror(r, nullptr, fmt, lineof(r), r->line); }

// need is a total length, not an increment. The loop repeats because one growth step may fall
// short of it; gcint and gcdbl grow together under one capacity.
int gcdataroom(MpsReader *r, int64_t need) {
  MpsData *d = r->d;
  while (r->gcdatacap < need)
    if (growintdblarrays(r->env, &d->gcint, &d->gcdbl, &r->gcdatacap, r->gcdatacap)) return mpsnomem(r);
  return 0;
}

int workroom(MpsReader *r, GcWork *w, int64_t need) {
  // Each array gets its own copy of the capacity, as a growth step updates the one it is given.
  int64_t c1 = w->cap, c2 = w->cap;
  int rc = mpsgrowt(r->env, &w->ints, &c1, need, INT64_MAX / 16);
  if (!rc) rc = mpsgrowt(r->env, &w->dbls, &c2, need, INT64_MAX / 16);
  // The smaller value holds for both arrays, even when the second growth failed after the first
  // succeeded.
  w->cap = c1 < c2 ? c1 : c2;
  return rc ? mpsnomem(r) : 0;
}

void freework(Env *env, GcWork *w) {
  envfreep(env, &w->ints);
  envfreep(env, &w->dbls);
}

// The rest of the line from pos, leading blanks dropped, as an item or a
// name of at most MPS_NAMELEN - 1 characters.
int resttext(MpsReader *r, int pos, char *out) {
  while (pos < r->len && isblank(r->line[pos])) pos++;
  // At most 499 characters pass, which leaves room for the terminator in a buffer of 500. Blanks
  // inside the text are kept.
  if (r->len - pos >= MPS_NAMELEN)
    return mpserror(r, nullptr, "Error at line %llu, text longer than %d characters:\n%s\n", lineof(r),
                    MPS_NAMELEN - 1, r->line);
  std::memcpy(out, r->line + pos, static_cast<size_t>(r->len - pos) + 1);
  return 0;
}

// ---- MAX, MIN, ABS, AND, OR, NORM -------------------------------------------------

int normorder(MpsReader *r, int *pos, double *order) {
  char tok[MPS_NAMELEN];
  int rc = mpstoken(r, pos, tok);
  if (rc) return rc;
  char c = tok[0];
  // Only the first three letters count, in either case, so "Infinity" gives 1e100; another word
  // gives order 0.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
    mpsupper(tok);
    *order = std::strncmp(tok, "INF", 3) == 0 ? 1e100 : 0.0;
    return 0;
  }
  char *end = nullptr;
  // Run just to see whether the token starts with a number; the value itself comes from
  // mpsparsenum.
  std::strtod(tok, &end);
  if (!tok[0] || end == tok || mpsparsenum(r, tok, order) || std::isnan(*order)) return mpslineerror(r, "");
  return 0;
}

int itemline(MpsReader *r, const GcBlock *b, int64_t *n, double *constant) {
  MpsData *d = r->d;
  char text[MPS_NAMELEN];
  int rc = resttext(r, 0, text);
  if (rc) return rc;
  // The column lookup comes before the number test, so a column named "3" is taken as that column
  // and not as a constant.
  int col = mpscollookup(r, text);
  if (col >= 0) {
    if ((rc = gcdataroom(r, b->start + *n + 1))) return rc;
    // Entries go straight behind the finished blocks; they count as part of the data once
    // simpleblock moves gcdatalen.
    d->gcint[b->start + (*n)++] = col;
    return 0;
  }
  char *end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text) return gcerror(r, "Error at line %llu, unknown variable name:\n%s\n");
  if (b->type != GC_MAX && b->type != GC_MIN)
    return mpserror(r, nullptr, "Error at line %llu, general constraint of type %s does not support constants:\n%s\n",
                    lineof(r), b->keyword, r->line);
  // The first entry is the resultant, so a constant cannot open the list.
  if (*n == 0)
    return gcerror(r, "Error at line %llu, general constraint has to start with known resultant variable, not "
                      "with a constant:\n%s\n");
  // Constants fold into a single one: MAX starts at -1e30, so 2 followed by 5 leaves 5, and MIN
  // keeps the smallest in the same way.
  if (std::isnan(v)) return mpslineerror(r, "");
  *constant = b->type == GC_MAX ? (v > *constant ? v : *constant) : (v < *constant ? v : *constant);
  return 0;
}

int simpleblock(MpsReader *r, GcBlock *b, double *constant, const char *name) {
  int64_t n = 0;
  int rc;
  // On leaving the loop the line after the block is current, where mpsreadgencons expects it.
  for (rc = mpsreadline(r); !rc && inblock(r); rc = mpsreadline(r))
    if ((rc = itemline(r, b, &n, constant))) return rc;
  if (rc) return rc;
  // n counts the resultant too, hence ABS needs exactly two entries.
  if (n == 0) return blockerror(r, b, "Error at line %llu, no variables nor constants read:\n%s\n");
  if (b->type == GC_ABS && n == 1) return blockerror(r, b, "Error at line %llu, ABS constraint without argument variable:\n%s\n");
  if (b->type == GC_ABS && n > 2)
    return blockerror(r, b, "Error at line %llu, ABS constraint with multiple argument variables:\n%s\n");
  if (n == 1) {
    // A MAX or MIN with neither operand nor finite constant has no value to take and is refused;
    // the other cases with a lone resultant pass with a warning.
    if ((b->type == GC_MAX && *constant <= -1e30) || (b->type == GC_MIN && *constant >= 1e30)) {
      logprintf(r->env, "Error, read general MIN or MAX constraint with no operands and no finite constant\n");
      return mpsfail(r, nullptr, "MPS read error at line %llu:\n%s", static_cast<ull>(b->lineno), b->line);
    }
    const char *shown = name ? name : "";
    if (std::fabs(*constant) >= 1e30)
      logprintf(r->env, "Warning: general constraint <%s> has nothing but a resultant variable\n", shown);
    else
      logprintf(r->env, "Warning: resultant variable of general constraint <%s> depends only on constants\n", shown);
  }
  // Moved only on success; the next block takes its start from here.
  r->gcdatalen = b->start + n;
  return 0;
}

// ---- NL --------------------------------------------------------------------------------

int nlnode(MpsReader *r, GcWork *ops, GcWork *nodes) {
  // Opcodes go to ops, and parents with their values to nodes, so entry k of both lists describes
  // node k.
  char op[MPS_NAMELEN], data[MPS_NAMELEN];
  int pos = 0;
  int rc = mpstoken(r, &pos, op);
  if (!rc) rc = mpstoken(r, &pos, data);
  if (rc) return rc;
  const char *rest = r->line + pos;
  int parent = 0;
  // The parent index is scanned from where the two tokens ended, so all three items must stand on
  // one line.
  if (!op[0] || !data[0] || !mpsscanint(&rest, &parent))
    return gcerror(r, "Error at line %llu, expecting a triple of values:\n%s\n");
  int code = opcodefromname(op);
  if (code < 0) return gcerror(r, "Error at line %llu, unknown opcode:\n%s\n");
  double value;
  // Opcode 1 names a column, whose index is stored as a double. The other opcodes need a number
  // here, even where it serves only as a filler.
  if (code == 1) {
    int col = mpscollookup(r, data);
    if (col < 0) return nameerror(r, "Error at line %llu, unknown variable name:\n%s\n", data);
    value = col;
  } else {
    const char *p = data;
    if (!mpsscandbl(&p, &value)) return gcerror(r, "Error at line %llu, unknown opcode:\n%s\n");
    if (std::isnan(value)) return mpslineerror(r, "");
  }
  if ((rc = workroom(r, ops, ops->n + 1)) || (rc = workroom(r, nodes, nodes->n + 1))) return rc;
  ops->ints[ops->n++] = code;
  nodes->ints[nodes->n] = parent;
  nodes->dbls[nodes->n++] = value;
  return 0;
}

int nlblock(MpsReader *r, GcBlock *b) {
  const char *empty = "Error around line %llu, NL expression is empty or missing white space\n%s\n";
  int rc = mpsreadline(r);
  if (rc) return rc;
  if (!mpsdataline(r)) return aroundline(r, empty);
  char res[MPS_NAMELEN], rel[MPS_NAMELEN];
  int pos = 0;
  if ((rc = mpstoken(r, &pos, res)) || (rc = mpstoken(r, &pos, rel))) return rc;
  // The first letter decides, upper case only: E, L and G give -2, -3 and -4. No relation, or
  // another letter, gives -1.
  int relation = rel[0] == 'E' ? -2 : rel[0] == 'L' ? -3 : rel[0] == 'G' ? -4 : -1;
  int col = mpscollookup(r, res);
  if (col < 0) return nameerror(r, "Error at line %llu, unknown variable name:\n%s\n", res);
  GcWork ops{}, nodes{};
  // Errors break out instead of returning, so that both work lists are freed below.
  for (rc = mpsreadline(r); !rc && inblock(r); rc = mpsreadline(r))
    if ((rc = nlnode(r, &ops, &nodes))) break;
  if (!rc && ops.n == 0) rc = aroundline(r, empty);
  int64_t n = ops.n, s = b->start;
  // Layout in gcint: resultant, relation, count, then n opcodes and n parents; the values lie in
  // gcdbl from s. With s = 10 and n = 2, opcodes are at 13-14, parents at 15-16, values at 10-11,
  // and the next block starts at 17.
  if (!rc) rc = gcdataroom(r, s + 3 + 2 * n);
  if (!rc) {
    MpsData *d = r->d;
    d->gcint[s] = col;
    d->gcint[s + 1] = relation;
    d->gcint[s + 2] = static_cast<int>(n);
    for (int64_t k = 0; k < n; k++) {
      d->gcint[s + 3 + k] = ops.ints[k];
      d->gcint[s + 3 + n + k] = nodes.ints[k];
      d->gcdbl[s + k] = nodes.dbls[k];
    }
    r->gcdatalen = s + 3 + 2 * n;
  }
  freework(r->env, &ops);
  freework(r->env, &nodes);
  return rc;
}

// ---- PWL -----------------------------------------------------------------------------------

// Two column names on the current line into cols; the messages by case.
int twocolumns(MpsReader *r, int *cols, const char *expect, const char *unknown) {
  char t[2][MPS_NAMELEN];
  int pos = 0, rc = 0;
  for (int k = 0; !rc && k < 2; k++) rc = mpstoken(r, &pos, t[k]);
  if (rc) return rc;
  // An empty second token means that the line holds fewer than two names.
  if (!mpsdataline(r) || !t[1][0]) return gcerror(r, expect);
  for (int k = 0; k < 2; k++)
    if ((cols[k] = mpscollookup(r, t[k])) < 0) return nameerror(r, unknown, t[k]);
  return 0;
}

int pwlblock(MpsReader *r, GcBlock *b) {
  int rc = mpsreadline(r);
  if (rc) return rc;
  int cols[2];
  if ((rc = twocolumns(r, cols, "Error at line %llu, expecting two variable:\n%s\n",
                       "Error at line %llu, unknown variable name:\n%s\n")))
    return rc;
  // Collects x and y alternately in dbls, because the number of points is not known until the
  // block ends.
  GcWork pts{};
  for (rc = mpsreadline(r); !rc && inblock(r); rc = mpsreadline(r)) {
    const char *p = r->line;
    double x, y;
    if (!mpsscandbl(&p, &x) || !mpsscandbl(&p, &y)) {
      rc = gcerror(r, "Error at line %llu, expecting a pair of values:\n%s\n");
      break;
    }
    if (std::isnan(x) || std::isnan(y)) {
      rc = mpslineerror(r, "");
      break;
    }
    if ((rc = workroom(r, &pts, pts.n + 1))) break;
    pts.dbls[pts.n] = x;
    // The ints entry keeps pace with dbls, as both are indexed by n; the copy below goes by
    // position alone.
    pts.ints[pts.n++] = 0;
    if ((rc = workroom(r, &pts, pts.n + 1))) break;
    pts.dbls[pts.n] = y;
    pts.ints[pts.n++] = 1;
  }
  // Two list entries make one point: 0, 1, 2, 5 are the points (0, 1) and (2, 5), so p = 2.
  int64_t p = pts.n / 2, s = b->start;
  if (!rc && p < 2)
    rc = aroundline(r, "Error around line %llu, less than 2 points in PWL constraint or missing white space\n%s\n");
  // The x values start at gcdbl[s + 3] and the y values follow them as a second run. With s = 0
  // and p = 2 these are 3-4 and 5-6, and the next block starts at 7.
  if (!rc) rc = gcdataroom(r, s + 3 + 2 * p);
  if (!rc) {
    MpsData *d = r->d;
    d->gcint[s] = cols[0];
    d->gcint[s + 1] = cols[1];
    d->gcint[s + 2] = static_cast<int>(p);
    for (int64_t k = 0; k < p; k++) {
      d->gcdbl[s + 3 + k] = pts.dbls[2 * k];
      d->gcdbl[s + 3 + p + k] = pts.dbls[2 * k + 1];
    }
    r->gcdatalen = s + 3 + 2 * p;
  }
  freework(r->env, &pts);
  return rc;
}

// ---- Function constraints ---------------------------------------------------------------------

const char NOSPACE[] = "Error at line %llu, space at beginning of line in general function constraint section missing.\n%s\n";

// Filled by funcoptions in the order in which the fields stand on the line.
struct FuncOptions {
  int pieces;
  double length;
  double error;
  double ratio;
  int nonlinear;
};

int funcoptions(MpsReader *r, FuncOptions *o) {
  int rc = mpsreadline(r);
  if (rc) return rc;
  if (!mpsdataline(r)) return gcerror(r, NOSPACE);
  char key[MPS_NAMELEN];
  int pos = 0;
  if ((rc = mpstoken(r, &pos, key))) return rc;
  char head[8];
  size_t keylen = std::strlen(key);
  // Keeps at most 7 characters: a short key is copied with its terminator, a longer one is cut and
  // closed by the next line. Together with the upper-casing this accepts "options" too.
  std::memcpy(head, key, keylen < 7 ? keylen + 1 : 7);
  head[7] = '\0';
  mpsupper(head);
  const char *p = r->line + pos;
  // The scans share p and stop at the first failure, so the four numbers must be present and in
  // this order.
  bool four = mpsscanint(&p, &o->pieces) && mpsscandbl(&p, &o->length) && mpsscandbl(&p, &o->error) &&
              mpsscandbl(&p, &o->ratio);
  if (!four || std::strcmp(head, "OPTIONS") != 0)
    return gcerror(r, "Error at line %llu, expecting general function options:\n%s\n");
  if (std::isnan(o->length) || std::isnan(o->error) || std::isnan(o->ratio)) return mpslineerror(r, "");
  // The fifth number is optional; -1 stands for its absence, and the LP writer leaves the option
  // out for that value.
  if (!mpsscanint(&p, &o->nonlinear)) o->nonlinear = -1;
  return 0;
}

// Early returns may leave memory in coef; funcblock owns the list and frees it on each path that
// follows this call.
int polyterms(MpsReader *r, GcWork *coef) {
  int degree = -1, rc;
  for (rc = mpsreadline(r); !rc && inblock(r); rc = mpsreadline(r)) {
    const char *p = r->line;
    int power;
    double c;
    if (!mpsscanint(&p, &power) || !mpsscandbl(&p, &c))
      return gcerror(r, "Error at line %llu, expecting a pair of integer and float for polynom in general function "
                        "constraint section:\n%s\n");
    // A negative power closes the list, and the line after it becomes current, as at the ordinary
    // end of a block.
    if (power < 0) return mpsreadline(r);
    if (!std::isfinite(c)) return mpslineerror(r, "");
    // The first term fixes the degree and with it the size of the coefficient list, so it must
    // carry the highest power.
    if (degree < 0) {
      // The budget lives in the reader and is shared by its polynomials. Each spends degree + 1,
      // so a huge power on a short line cannot force a huge allocation; the test keeps the budget
      // from going below zero.
      if (power >= r->polybudget)
        return gcerror(r, "Error at line %llu, degree of polynomial function too large:\n%s\n");
      r->polybudget -= power + 1;
      degree = power;
      if ((rc = workroom(r, coef, int64_t{degree} + 1))) return rc;
      // Powers without a line of their own keep the coefficient 0.
      for (int k = 0; k <= degree; k++) coef->dbls[k] = 0.0;
      coef->n = degree + 1;
    } else if (power >= degree) {
      return gcerror(r, "Error at line %llu, wrong term order for polynomial function:\n%s\n");
    }
    // Highest power first, as the LP writer expects: with degree 3, powers 3 and 1 fill entries 0
    // and 2. A repeated lower power replaces the earlier value.
    coef->dbls[degree - power] = c;
  }
  return rc;
}

int funcblock(MpsReader *r, GcBlock *b) {
  FuncOptions o{};
  int rc = funcoptions(r, &o);
  if (rc || (rc = mpsreadline(r))) return rc;
  // Tells the end of the input from a line that merely lacks its leading blank.
  if (!r->haveline) return gcerror(r, "Error at line %llu, expecting two variable:\n%s\n");
  if (!mpsdataline(r)) return gcerror(r, NOSPACE);
  int cols[2];
  if ((rc = twocolumns(r, cols, "Error at line %llu, expecting two variable in general function constraint section:\n%s\n",
                       "Error at line %llu, unknown variable names in general function constraint section:\n%s\n")))
    return rc;
  double a = 0.0;
  int t = b->type;
  // These four types have one more line, with the number a: the base for EXPA and LOGA, the
  // exponent for the two powers. Elsewhere a stays 0.
  if (t == GC_EXPA || t == GC_LOGA || t == GC_POW || t == MPS_GC_SIGNPOW) {
    if ((rc = mpsreadline(r))) return rc;
    const char *p = r->line;
    if (!mpsdataline(r) || !mpsscandbl(&p, &a))
      return gcerror(r, "Error at line %llu, expecting function base a:\n%s\n");
    if (!std::isfinite(a)) return mpslineerror(r, "");
  }
  GcWork coef{};
  // Either way the line after the block becomes current: polyterms reads up to it, and the other
  // types have nothing left but to step over their last line.
  rc = t == GC_POLY ? polyterms(r, &coef) : mpsreadline(r);
  int64_t s = b->start, nc = coef.n;
  // Five entries at equal offsets in both arrays, the last double being a filler, then the
  // coefficients in gcdbl. With s = 20 and three coefficients these take 25-27, and the next block
  // starts at 28.
  if (!rc) rc = gcdataroom(r, s + 5 + nc);
  if (!rc) {
    MpsData *d = r->d;
    int ints[5] = {cols[0], cols[1], o.pieces, static_cast<int>(nc), o.nonlinear};
    double dbls[5] = {a, o.length, o.error, o.ratio, 0.0};
    for (int k = 0; k < 5; k++) {
      d->gcint[s + k] = ints[k];
      d->gcdbl[s + k] = dbls[k];
    }
    for (int64_t k = 0; k < nc; k++) d->gcdbl[s + 5 + k] = coef.dbls[k];
    r->gcdatalen = s + 5 + nc;
  }
  freework(r->env, &coef);
  return rc;
}

// ---- Blocks -------------------------------------------------------------------------------------

int startblock(MpsReader *r, GcBlock *b, double *constant, char **name) {
  MpsData *d = r->d;
  b->type = blocktype(r, b->keyword);
  b->lineno = r->lineno;
  b->len = r->len;
  std::memcpy(b->line, r->line, static_cast<size_t>(r->len) + 1);
  b->start = r->gcdatalen;
  // A known keyword that has no reader; refused here because the default branch of readblock would
  // take it for a function constraint.
  if (b->type == GC_INDICATOR)
    return gcerror(r, "Error at line %llu, parsing general constraint type not implemented:\n%s\n");
  int pos = 1;
  while (pos < r->len && !isblank(r->line[pos])) pos++;
  *constant = b->type == GC_MAX ? -1e30 : 1e30;
  // For NORM the constant slot carries the order, read before the name: "NORM 2 gc1" gives order 2
  // and name gc1. Other types keep the start value set above, which for MAX and MIN is the neutral
  // element of the folding.
  int rc = b->type == GC_NORM ? normorder(r, &pos, constant) : 0;
  char text[MPS_NAMELEN];
  if (rc || (rc = resttext(r, pos, text))) return rc;
  *name = nullptr;
  // A block without a name keeps a null pointer, which simpleblock allows for in its warnings.
  if (text[0] && !(*name = mpscopyname(r, text))) return mpsnomem(r);
  // Makes room for the entry that readblock fills after the block's data has been read.
  if (growgenconstrarrays(r->env, &d->gcname, &d->gctype, &d->gcbeg, &d->gcconst, &r->gccap, d->numgencons))
    return mpsnomem(r);
  return 0;
}

int readblock(MpsReader *r, GcBlock *b) {
  double constant;
  char *name;
  int rc = startblock(r, b, &constant, &name);
  if (rc) return rc;
  switch (b->type) {
    case GC_MAX: case GC_MIN: case GC_ABS: case GC_AND: case GC_OR: case GC_NORM:
      rc = simpleblock(r, b, &constant, name);
      break;
    case GC_NL:
      rc = nlblock(r, b);
      break;
    case GC_PWL:
      rc = pwlblock(r, b);
      break;
    // The remaining types are function constraints and share one block layout.
    default:
      rc = funcblock(r, b);
      break;
  }
  if (rc) return rc;
  MpsData *d = r->d;
  // Counted after the data has been read without error, so numgencons covers complete blocks.
  int k = d->numgencons++;
  d->gcname[k] = name;
  d->gctype[k] = b->type;
  d->gcconst[k] = constant;
  d->gcbeg[k] = b->start;
  // The end of block k is also the start of block k + 1, so gcbeg needs one entry more than there
  // are blocks.
  d->gcbeg[k + 1] = r->gcdatalen;
  return 0;
}

int startgencons(MpsReader *r) {
  MpsData *d = r->d;
  // The arrays exist already when an earlier section was read; further blocks are then appended.
  if (d->gcname) return 0;
  // First guesses from the size of the model: 5000 rows give room for 500 constraints, fewer than
  // 100 give 10. Later growth corrects them.
  r->gccap = d->numrows < 100 ? 10 : d->numrows / 10;
  int64_t data = r->numnz / 100;
  r->gcdatacap = data > 100 ? data : 100;
  size_t n = static_cast<size_t>(r->gccap);
  d->gcname = envzalloc<char *>(r->env, n);
  d->gctype = envalloc<int>(r->env, n);
  d->gcbeg = envzalloc<int64_t>(r->env, n + 1);
  d->gcconst = envalloc<double>(r->env, n);
  d->gcint = envalloc<int>(r->env, static_cast<size_t>(r->gcdatacap));
  d->gcdbl = envalloc<double>(r->env, static_cast<size_t>(r->gcdatacap));
  if (!d->gcname || !d->gctype || !d->gcbeg || !d->gcconst || !d->gcint || !d->gcdbl) return mpsnomem(r);
  return 0;
}

// ---- SCENARIOS ------------------------------------------------------------------------------------

struct ScenState {
  int count;          // announced scenarios
  int current;        // -1 before the first NAME line
  int parts[3];       // COLUMNS, RHS, BOUNDS seen in the current scenario
  // Stamps spare clearing the arrays for each scenario: an entry counts only if it equals current
  // + 1, and the initial 0 matches none.
  int *lbstamp;       // per column: 1 + the scenario that changed its lower bound
  int *ubstamp;
};

int scenlist(MpsReader *r, int list, int index, double value) {
  MpsData *d = r->d;
  // A reference, so that growth updates the capacity kept in the reader.
  int64_t &cap = r->scenlistcap[list];
  int64_t n = d->scenbeg[list][r->d->numscen];
  if (n >= cap && growintdblarrays(r->env, &d->scenind[list], &d->scenval[list], &cap, n)) return mpsnomem(r);
  d->scenind[list][n] = index;
  d->scenval[list][n] = value;
  d->scenbeg[list][r->d->numscen] = n + 1;
  return 0;
}

// Scenario k (numscen - 1 while reading) appends at scenbeg[l][numscen],
// which always holds the list's current length.
int newscenario(MpsReader *r, ScenState *st) {
  MpsData *d = r->d;
  // Refuses a NAME line beyond the announced count; with a count of 2, the third one fails.
  if (st->current + 1 >= st->count)
    return gcerror(r, "Error at line %llu, scenario section should have finished:\n%s\n");
  char tok[MPS_NAMELEN], name[MPS_NAMELEN];
  int pos = 0;
  int rc = mpstoken(r, &pos, tok);
  if (!rc) rc = mpstoken(r, &pos, name);
  if (rc) return rc;
  int k = ++st->current;
  // The offsets need one entry more than the names, so the scenbeg arrays are resized to nc + 1.
  int64_t nc = mpsnewcap(r->scencap, int64_t{k} + 2, MPS_INT_LIMIT);
  if (nc != r->scencap) {
    if (!envresize(r->env, &d->scenname, static_cast<size_t>(nc))) return mpsnomem(r);
    for (int l = 0; l < MPS_NUMSCENLISTS; l++)
      if (!envresize(r->env, &d->scenbeg[l], static_cast<size_t>(nc) + 1)) return mpsnomem(r);
    // Recorded after all arrays have been resized, so that the capacity does not overstate any of
    // them.
    r->scencap = nc;
  }
  d->scenname[k] = mpscopyname(r, name);
  if (!d->scenname[k]) return mpsnomem(r);
  for (int l = 0; l < MPS_NUMSCENLISTS; l++) {
    if (k == 0) d->scenbeg[l][0] = 0;
    // The new scenario starts empty: offsets {0, 4} become {0, 4, 4}, and scenlist then raises the
    // last one.
    d->scenbeg[l][k + 1] = d->scenbeg[l][k];
  }
  // Must follow the offsets, since scenlist finds its append position through numscen.
  d->numscen = k + 1;
  st->parts[0] = st->parts[1] = st->parts[2] = 0;
  return 0;
}

// A part ends at a section line or at a line whose first token is a word
// of its list. RHS lines may begin with the set name RHS, so RHS does not
// end an RHS part; bound lines begin with a bound type, so RHS may end a
// BOUNDS part.
bool partends(const MpsReader *r, int part) {
  if (!mpsdataline(r)) return true;
  // Empty strings pad the shorter rows; the test of e[0] keeps them from matching a line without a
  // word.
  static const char *const ends[3][5] = {{"RHS", "BOUNDS", "NAME", "ENDATA", ""},
                                         {"COLUMNS", "BOUNDS", "NAME", "ENDATA", ""},
                                         {"COLUMNS", "RHS", "BOUNDS", "NAME", "ENDATA"}};
  char w[MPS_NAMELEN];
  mpsword(r, 0, w);
  for (const char *e : ends[part])
    if (e[0] && std::strcmp(w, e) == 0) return true;
  return false;
}

int scencolumn(MpsReader *r) {
  int kind = mpscolumnline(r);
  // Passed on without a message of its own, unlike the malformed lines below.
  if (kind == 1) return TVK_ERROR_FILE_READ;
  if (kind != 0 || r->npairs != 1)
    return gcerror(r, "Error at line %llu, expected line with VarName OBJNAME Value in scenario section:\n%s\n");
  int col = mpscollookup(r, r->colname);
  if (col < 0) return gcerror(r, "Error at line %llu, unknown column in scenario section:\n%s\n");
  // Row 0 is the objective, and the line must name it; changes of matrix coefficients are not
  // accepted.
  if (r->d->numobj < 1 || std::strcmp(r->name[0], r->d->rownames[0]) != 0)
    return gcerror(r, "Error at line %llu, unexpected row in column scenario section:\n%s\n");
  return scenlist(r, MPS_SCENOBJ, col, r->value[0]);
}

int scenrhs(MpsReader *r) {
  if (mpsvalueline(r, 1)) return TVK_ERROR_FILE_READ;
  mpsrefixed(r, 0, mpsrowlookup);
  for (int p = 0; p < r->npairs; p++) {
    int row = mpsrowlookup(r, r->name[p]);
    if (row < 0) return gcerror(r, "Error at line %llu, unknown row in scenario section:\n%s\n");
    if (r->d->rowsense[row] == 'N')
      return gcerror(r, "Error at line %llu, objective row in scenario section not supported:\n%s\n");
    int rc = scenlist(r, MPS_SCENRHS, row, r->value[p]);
    if (rc) return rc;
  }
  return 0;
}

int scenbound(MpsReader *r, ScenState *st, int col, int code, double v) {
  // MPS_NOCHANGE marks a side that the bound type does not touch, so UP leaves the lower bound
  // alone and FX sets both.
  double inf = r->infbound, lo = MPS_NOCHANGE, up = MPS_NOCHANGE;
  switch (code) {
    case MPS_BND_LO: lo = v; break;
    case MPS_BND_UP: up = v; break;
    case MPS_BND_FX: lo = up = v; break;
    case MPS_BND_FR: lo = -inf; up = inf; break;
    case MPS_BND_MI: lo = -inf; break;
    default: up = inf; break;  // PL
  }
  int stamp = st->current + 1;
  bool changelo = lo != MPS_NOCHANGE, changeup = up != MPS_NOCHANGE;
  // Both sides are checked before either is stored, so a refused line changes nothing. LO and UP
  // for one column go together, but FX after UP in the same scenario is refused.
  if ((changelo && st->lbstamp[col] == stamp) || (changeup && st->ubstamp[col] == stamp))
    return gcerror(r, "Error at line %llu, column appears multiple times in scenario BOUNDS section:\n%s\n");
  int rc = 0;
  if (changelo) {
    st->lbstamp[col] = stamp;
    rc = scenlist(r, MPS_SCENLB, col, lo);
  }
  if (!rc && changeup) {
    st->ubstamp[col] = stamp;
    rc = scenlist(r, MPS_SCENUB, col, up);
  }
  return rc;
}

int scenboundline(MpsReader *r, ScenState *st) {
  char type[MPS_NAMELEN];
  int pos = 0;
  int rc = mpstoken(r, &pos, type);
  if (rc) return rc;
  // Cut to two characters and upper-cased because mpsboundcode compares exactly; "upper" is thus
  // read as UP.
  if (std::strlen(type) > 2) type[2] = '\0';
  mpsupper(type);
  int code = mpsboundcode(type);
  if (code < 0) return gcerror(r, "Error at line %llu, expected BOUND keyword in scenario section:\n%s\n");
  // A scenario stores bounds but no variable types. These codes must stop here, as scenbound would
  // treat them as PL in its default branch.
  if (code == MPS_BND_BV || code == MPS_BND_LI || code == MPS_BND_UI || code == MPS_BND_SC || code == MPS_BND_SI)
    return gcerror(r, "Error at line %llu, invalid BOUND keyword in scenario section:\n%s\n");
  // These types take a column but no value; the 0.0 handed on is not read.
  if (code == MPS_BND_FR || code == MPS_BND_MI || code == MPS_BND_PL) {
    int col;
    if ((rc = mpsboundname(r, &col))) return rc;
    if (col < 0) return gcerror(r, "Error at line %llu, unknown column in scenario section:\n%s\n");
    return scenbound(r, st, col, code, 0.0);
  }
  if (mpsvalueline(r, 3)) return TVK_ERROR_FILE_READ;
  mpsrefixed(r, 0, mpscollookup);
  for (int p = 0; !rc && p < r->npairs; p++) {
    int col = mpscollookup(r, r->name[p]);
    if (col < 0) return gcerror(r, "Error at line %llu, unknown column in scenario section:\n%s\n");
    rc = scenbound(r, st, col, code, r->value[p]);
  }
  return rc;
}

// The lines of one part; the line that ends it stays current.
int scenpart(MpsReader *r, ScenState *st, int part) {
  static const char *const names[3] = {"COLUMNS", "RHS", "BOUNDS"};
  // A part needs a scenario opened by NAME and may occur once in it; newscenario clears the flags.
  if (st->current < 0 || st->parts[part]) {
    logprintf(r->env, "Error at line %llu, scenario has multiple %s sections or missing NAME section:\n%s\n",
              lineof(r), names[part], r->line);
    return mpsfail(r, nullptr, "MPS read error at line %llu:\n%s", lineof(r), r->line);
  }
  st->parts[part] = 1;
  int rc;
  // The ending line is not consumed, so scenarioline can take it as the start of the next part,
  // scenario or end.
  for (rc = mpsreadline(r); !rc && !partends(r, part); rc = mpsreadline(r)) {
    rc = part == 0 ? scencolumn(r) : part == 1 ? scenrhs(r) : scenboundline(r, st);
    if (rc) return rc;
  }
  return rc;
}

int scenarioline(MpsReader *r, ScenState *st, int *done) {
  char w[8];
  // A limit of 7 characters plus the terminator fills w, enough for the longest keyword, COLUMNS.
  mpsword(r, 7, w);
  // Tested ahead of the leading-blank rule, so ENDATA may stand in column 1.
  if (std::strcmp(w, "ENDATA") == 0) {
    *done = 1;
    // Too few scenarios are an error as well, so a successful read has exactly the announced
    // number.
    if (st->current + 1 < st->count) {
      logprintf(r->env, "Error at line %llu, missing scenarios, expected %d found %d:\n%s\n", lineof(r), st->count,
                st->current + 1, r->line);
      return mpsfail(r, nullptr, "MPS read error at line %llu:\n%s", lineof(r), r->line);
    }
    return 0;
  }
  if (r->line[0] != ' ')
    return gcerror(r, "Error at line %llu, space at beginning of line in scenario section missing:\n%s\n");
  if (std::strcmp(w, "NAME") == 0) {
    int rc = newscenario(r, st);
    // A NAME line is used up at once, so the next line is fetched here; scenpart has already moved
    // on when it returns.
    return rc ? rc : mpsreadline(r);
  }
  for (int part = 0; part < 3; part++)
    if (std::strcmp(w, part == 0 ? "COLUMNS" : part == 1 ? "RHS" : "BOUNDS") == 0) return scenpart(r, st, part);
  return gcerror(r, "Error at line %llu, unexpected line in scenario section:\n%s\n");
}

int readscenariolines(MpsReader *r, ScenState *st) {
  int rc = mpsreadline(r), done = 0;
  while (!rc && !done) {
    // The section has its own ENDATA, so running out of lines before it is an error.
    if (!r->haveline)
      return mpsfail(r, "Error: end of file inside the scenario section\n",
                     "MPS reader: end of file inside the scenario section after line %llu", lineof(r));
    rc = scenarioline(r, st, &done);
  }
  return rc;
}

}  // namespace

int mpsreadgencons(MpsReader *r) {
  // The column index has to be ready before the blocks, which look up their variables by name.
  int rc = mpscolindex(r);
  if (!rc) rc = startgencons(r);
  if (!rc) rc = mpsreadline(r);
  if (rc) return rc;
  // At least one block is required: a section line directly after the heading is an error.
  if (blocktype(r, nullptr) < 0) return gcerror(r, "Error at line %llu, expected general constraint:\n%s\n");
  // One record serves all blocks of the section; startblock overwrites it each time.
  auto *b = envalloc<GcBlock>(r->env, 1);
  if (!b) return mpsnomem(r);
  // No read in this loop, because each block reader leaves the line after its block current.
  while (!rc && mpsdataline(r)) {
    if (blocktype(r, nullptr) < 0) {
      rc = gcerror(r, "Error at line %llu, expected general constraint:\n%s\n");
      break;
    }
    rc = readblock(r, b);
  }
  envfree(r->env, b);
  return rc;
}

int mpsreadscenarios(MpsReader *r) {
  MpsData *d = r->d;
  // Scenario objective changes are tied to the single objective in row 0, so a second objective is
  // refused.
  if (d->numobj > 1)
    return mpsfail(r, "Error scenario feature is incompatible with multi-objective feature\n",
                   "MPS reader: scenario feature is incompatible with multi-objective feature");
  int pos = 0;
  while (pos < r->len && r->line[pos] != ' ' && r->line[pos] != '\t') pos++;
  // The count stands on the section line itself, behind the keyword, as in "SCENARIOS 3".
  const char *p = r->line + pos;
  ScenState st{};
  st.current = -1;
  if (!mpsscanint(&p, &st.count) || st.count <= 0) {
    logprintf(r->env, "Error reading number of scenarios at line %llu\n", lineof(r));
    return mpsfail(r, nullptr, "MPS reader: failed to read number of scenarios");
  }
  int rc = mpscolindex(r);
  if (rc) return rc;
  // At least one element, so that a model without columns does not ask for an empty allocation.
  size_t n = static_cast<size_t>(d->numcols > 0 ? d->numcols : 1);
  st.lbstamp = envzalloc<int>(r->env, n);
  st.ubstamp = envzalloc<int>(r->env, n);
  // Set up before the null test, so that if one allocation fails the other is still covered.
  EnvGuard g1(r->env, st.lbstamp), g2(r->env, st.ubstamp);
  if (!st.lbstamp || !st.ubstamp) return mpsnomem(r);
  for (int l = 0; l < MPS_NUMSCENLISTS; l++) {
    // Must equal the element count allocated below, since scenlist grows the arrays by this
    // number.
    r->scenlistcap[l] = 1000;
    d->scenind[l] = envalloc<int>(r->env, 1000);
    d->scenval[l] = envalloc<double>(r->env, 1000);
    if (!d->scenind[l] || !d->scenval[l]) return mpsnomem(r);
  }
  return readscenariolines(r, &st);
}

}  // namespace tvk
