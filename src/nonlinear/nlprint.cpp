// Expressions printed as infix text: the file writers' expressions and the
// debug listing of an expression object. The text is built from short pieces
// linked in chains, so that a finished subexpression can be put in
// parentheses without copying; the chain of the root is joined at the end.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/errors.h"
#include "env/log.h"
#include "model/model.h"
#include "model/names.h"
#include "nonlinear/nlexpr.h"
#include "nonlinear/nlexprobj.h"
#include "runtime/malloc.h"
#include "runtime/misc.h"

namespace tvk {

namespace {

constexpr int PIECE_MAX = 255;
constexpr int64_t PIECES_MAX = 2000000000;

struct Span {
  int32_t first, last;
};

// Every piece as a NUL-terminated string in one buffer, with its offset and
// the next piece of its chain (-1 at the end).
struct Pieces {
  Env *env;
  char *buf = nullptr;
  size_t used = 0, cap = 0;
  int64_t *off = nullptr;
  int32_t *next = nullptr;
  int64_t count = 0, pcap = 0;

  ~Pieces() {
    envfreearray(env, buf);
    envfreearray(env, off);
    envfreearray(env, next);
  }
  const char *text(int32_t k) const { return buf + off[k]; }

  // A new piece; its index in *k. 0, 10001 or 10025.
  int add(const char *s, int32_t *k) {
    size_t m = std::strlen(s);
    if (m > PIECE_MAX) m = PIECE_MAX;
    if (count >= PIECES_MAX) return TVK_ERROR_EXCEED_2B_NONZEROS;
    if (count >= pcap) {
      int64_t c = static_cast<int64_t>(1.2 * static_cast<double>(count + 1)) + 1;
      if (c > PIECES_MAX) c = PIECES_MAX;
      if (!envresize(env, &off, static_cast<size_t>(c)) || !envresize(env, &next, static_cast<size_t>(c)))
        return TVK_ERROR_OUT_OF_MEMORY;
      pcap = c;
    }
    if (used + m + 1 > cap) {
      size_t c = static_cast<size_t>(1.2 * static_cast<double>(used + m + 1)) + 1;
      if (!envresize(env, &buf, c)) return TVK_ERROR_OUT_OF_MEMORY;
      cap = c;
    }
    std::memcpy(buf + used, s, m);
    buf[used + m] = '\0';
    off[count] = static_cast<int64_t>(used);
    next[count] = -1;
    used += m + 1;
    *k = static_cast<int32_t>(count++);
    return 0;
  }
};

// The span of a subexpression grown piece by piece.
struct Builder {
  Pieces &p;
  Span s{-1, -1};
  int rc = 0;

  void append(Span t) {
    if (s.first < 0)
      s = t;
    else {
      p.next[s.last] = t.first;
      s.last = t.last;
    }
  }
  void lit(const char *text) {
    int32_t k;
    if (rc || (rc = p.add(text, &k))) return;
    append(Span{k, k});
  }
};

bool enclosed(const Pieces &p, Span t) {
  const char *a = p.text(t.first), *b = p.text(t.last);
  size_t m = std::strlen(b);
  return a[0] == '(' && m > 0 && m < PIECE_MAX && b[m - 1] == ')';
}

// t itself when it is already in parentheses, else "(" t ")".
void paren(Builder &b, Span t) {
  if (enclosed(b.p, t)) {
    b.append(t);
    return;
  }
  b.lit("(");
  b.append(t);
  b.lit(")");
}

void constanttext(char *buf, double v) {
  if (std::isnan(v) || std::fabs(v) > DBL_MAX)
    std::snprintf(buf, 32, "%g", v);
  else
    dbltostr(buf, v);
}

// The span of node j from its children's spans c[0..k-1]. 0 or an error.
int nodespan(Model *model, Pieces &p, int op, double data, bool hasparent, const Span *c, int k, Span *out) {
  Builder b{p};
  char buf[VARNAME_MAX + 64];
  switch (op) {
    case OP_CONSTANT:
      constanttext(buf, data);
      b.lit(buf);
      break;
    case OP_VARIABLE:
      if (model) {
        int rc = getvarname(model, static_cast<int>(data), buf);
        if (rc) return rc;
      } else {
        std::snprintf(buf, sizeof buf, "x%d", static_cast<int>(data));
      }
      b.lit(buf);
      break;
    case OP_PLUS:
    case OP_MULTIPLY:
    case OP_MINUS:
    case OP_DIVIDE:
    case OP_POW:
      if ((op == OP_PLUS || op == OP_MULTIPLY) && k < 2) {
        b.lit(op == OP_PLUS ? "+" : "*");
        if (k == 0)
          b.lit("()");
        else if (!b.rc)
          paren(b, c[0]);
        break;
      }
      if (k == 0) return TVK_ERROR_INVALID_ARGUMENT;
      if (hasparent) b.lit("(");
      for (int i = 0; i < k && !b.rc; ++i) {
        if (i > 0) b.lit(op == OP_PLUS ? " + " : op == OP_MULTIPLY ? " * " : op == OP_MINUS ? " - " : op == OP_DIVIDE ? " / " : " ^ ");
        if (!b.rc) b.append(c[i]);
      }
      if (hasparent) b.lit(")");
      break;
    case OP_SIGNPOW:
      if (k != 2) return TVK_ERROR_INVALID_ARGUMENT;
      b.lit("signpow");
      b.lit("(");
      if (!b.rc) b.append(c[0]);
      b.lit(",");
      if (!b.rc) b.append(c[1]);
      b.lit(")");
      break;
    default:
      if (op < OP_UMINUS || op > OP_TANH || k != 1) return TVK_ERROR_INVALID_ARGUMENT;
      b.lit(opcodelookup[op].print);
      if (!b.rc) paren(b, c[0]);
      break;
  }
  *out = b.s;
  return b.rc;
}

// The chain from span s as one string, lines broken between pieces when
// width >= 0, every line started with the prefix.
int jointext(Env *env, const Pieces &p, Span s, const char *prefix, int width, char **out) {
  size_t plen = std::strlen(prefix);
  size_t W = static_cast<size_t>(width > 4 ? width : 4);
  double size = static_cast<double>(p.cap) - static_cast<double>(p.count) + 1;
  size += width < 0 ? static_cast<double>(plen) : 1.1 * size / static_cast<double>(W) * static_cast<double>(plen + 1);
  size_t cap = static_cast<size_t>(size) + 2, n = 0;
  char *t = envalloc<char>(env, cap);
  if (!t) return TVK_ERROR_OUT_OF_MEMORY;
  auto put = [&](const char *a, size_t m) {
    if (n + m + 1 > cap) {
      size_t c = static_cast<size_t>(1.2 * static_cast<double>(n + m + 1)) + 1;
      if (!envresize(env, &t, c)) return false;
      cap = c;
    }
    std::memcpy(t + n, a, m);
    n += m;
    return true;
  };
  size_t L = 0;
  bool ok = true;
  for (int32_t k = s.first; k >= 0 && ok; k = p.next[k]) {
    const char *a = p.text(k);
    size_t m = std::strlen(a);
    if (width >= 0 && L > 0) {
      if (L + m <= W) {
        ok = put(a, m);
        L += m;
      } else {
        ok = put("\n", 1) && put(prefix, plen) && put(a, m);
        L = plen + m;
      }
    } else {
      if (L == 0) {
        ok = put(prefix, plen);
        L = plen;
      }
      ok = ok && put(a, m);
      L += m;
    }
  }
  if (!ok) {
    envfreearray(env, t);
    return TVK_ERROR_OUT_OF_MEMORY;
  }
  t[n] = '\0';
  *out = t;
  return 0;
}

}  // namespace

int exprtostring(Env *env, Model *model, const char *prefix, int width, int n, const int32_t *opcode,
                 const double *data, const int32_t *parent, char **out) {
  if (!env && model) env = model->env;
  if (n <= 0 || !opcode || !data || !parent) return TVK_ERROR_INVALID_ARGUMENT;
  if (2.0 * n > 2e9) return TVK_ERROR_EXCEED_2B_NONZEROS;
  if (!prefix || std::strlen(prefix) >= PIECE_MAX) prefix = "";
  Pieces p{env};
  p.buf = envalloc<char>(env, 10 * static_cast<size_t>(n));
  p.off = envalloc<int64_t>(env, 2 * static_cast<size_t>(n));
  p.next = envalloc<int32_t>(env, 2 * static_cast<size_t>(n));
  Span *stack = envalloc<Span>(env, 2 * static_cast<size_t>(n));
  int32_t *children = envzalloc<int32_t>(env, static_cast<size_t>(n));
  EnvGuard g1(env, stack), g2(env, children);
  if (!p.buf || !p.off || !p.next || !stack || !children) return TVK_ERROR_OUT_OF_MEMORY;
  p.cap = 10 * static_cast<size_t>(n);
  p.pcap = 2 * static_cast<int64_t>(n);
  // Children come after their parent, so a sweep from the last node finds
  // every child's span finished, the first child's on top.
  int top = 0;
  for (int j = n - 1; j >= 0; --j) {
    int op = opcode[j];
    if (op < 0 || op >= 20) return TVK_ERROR_INVALID_ARGUMENT;
    int k = children[j];
    if (k > top) return TVK_ERROR_INVALID_ARGUMENT;
    int q = j > 0 ? parent[j] : -1;
    if (j > 0 && (q < 0 || q >= j)) return TVK_ERROR_INVALID_ARGUMENT;
    Span s;
    const Span *kids = stack + top - k;
    // The stack holds the last child deepest; read them first child first.
    Span *ordered = stack + top;  // free space past the top
    for (int i = 0; i < k; ++i) ordered[i] = kids[k - 1 - i];
    // A product inside a sum needs no parentheses: the product binds
    // tighter, and sums of products read as written.
    bool hasparent = j > 0 && !(op == OP_MULTIPLY && opcode[q] == OP_PLUS);
    int rc = nodespan(model, p, op, data[j], hasparent, ordered, k, &s);
    if (rc) return rc;
    top -= k;
    stack[top++] = s;
    if (j > 0) children[q]++;
  }
  if (top != 1) return TVK_ERROR_INVALID_ARGUMENT;
  return jointext(env, p, stack[0], prefix, width, out);
}

int printnlexpr(Env *env, const NlExpr *expr, int withtable) {
  char *text = nullptr;
  int rc = exprtostring(env, nullptr, "", -1, expr->nnodes, expr->opcode, expr->data, expr->parent, &text);
  if (rc) return rc;
  // Lines end at the first blank after more than 84 characters.
  char *line = text;
  for (char *q = text; *q;) {
    if (*q == ' ' && q - line > 84) {
      *q++ = '\0';
      logprintf(env, "   %s\n", line);
      while (*q == ' ') ++q;
      line = q;
    } else {
      ++q;
    }
  }
  if (*line) logprintf(env, "   %s\n", line);
  logprintf(env, "\n");
  if (withtable) {
    logprintf(env, "%10s %10s %10s %10s\n", "node", "opcode", "data", "parent");
    for (int j = 0; j < expr->nnodes; ++j)
      logprintf(env, "%10i, %10i %10g %10i\n", j, expr->opcode[j], expr->data[j], expr->parent[j]);
  }
  envfreearray(env, text);
  return 0;
}

}  // namespace tvk
