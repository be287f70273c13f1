// Maps between DAG node kinds, expression opcodes and function-constraint
// types; the small tests and bound readers of nodes; the double hash and
// the hash and equality callbacks of the DAG's sharing tables.
#include <cmath>

#include "env/modelstats.h"
#include "model/genconstr.h"
#include "nonlinear/nldag.h"
#include "nonlinear/nlexpr.h"
#include "presolve/prepmodel.h"

namespace tvk {

namespace {

// Indexed by kind, so the entries must keep the order of the kind constants. POW, EXPA and POWVV
// share OP_POW; there the operands alone tell a constant exponent from a constant base. The -1
// belongs to LOGA, whose opcode depends on its base and is chosen in nldagkindtoopcode.
constexpr int dagtoopcode[NLDAG_NKINDS] = {OP_PLUS,    OP_MULTIPLY, OP_DIVIDE, OP_SIN, OP_COS,
                                           OP_TAN,     OP_POW,      OP_EXP,    OP_LOG, OP_LOGISTIC,
                                           OP_POW,     -1,          OP_SIGNPOW, OP_POW};

// The -1 entries are sums, products, quotients and powers of two expressions, which no single
// function constraint expresses.
constexpr int dagtogc[NLDAG_NKINDS] = {-1,     -1,     -1,     GC_SIN,  GC_COS,      GC_TAN,           GC_POW,
                                       GC_EXP, GC_LOG, GC_LOGISTIC, GC_EXPA, GC_LOGA, GENCONSTR_SIGNPOW, -1};

// Reverses dagtogc, indexed by constraint type; types 0 to 9 have no DAG kind. The entries rest on
// the numeric values of the type constants, so renumbering those means reordering this table.
constexpr int gctodag[GENCONSTR_SIGNPOW + 1] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
    NLDAG_EXP, NLDAG_EXPA, NLDAG_LOG, NLDAG_LOGA, NLDAG_POW, NLDAG_SIN, NLDAG_COS, NLDAG_TAN, NLDAG_LOGISTIC,
    NLDAG_SIGNPOW};

// Sizes both opcode tables and bounds their lookups, which requires OP_SIGNPOW to stay the highest
// opcode.
constexpr int NOPCODES = OP_SIGNPOW + 1;

// Not an exact inverse of dagtoopcode: OP_POW always gives NLDAG_POW here, although EXPA and POWVV
// nodes are written with that opcode too.
constexpr int opcodetodag[NOPCODES] = {
    NLDAG_CONSTANT, NLDAG_VARIABLE, NLDAG_PLUS, NLDAG_MINUS, NLDAG_MULTIPLY, NLDAG_DIVIDE, NLDAG_UMINUS,
    NLDAG_SQUARE,   NLDAG_SQRT,     NLDAG_SIN,  NLDAG_COS,   NLDAG_TAN,      NLDAG_POW,    NLDAG_EXP,
    NLDAG_LOG,      NLDAG_LOG2,     NLDAG_LOG10, NLDAG_LOGISTIC, NLDAG_TANH, NLDAG_SIGNPOW};

// Base 2 and base 10 logarithms both become GC_LOGA, so the base is lost in this lookup and a
// caller that needs it must take it from the opcode.
constexpr int opcodetogctable[NOPCODES] = {-1,     -1,     -1,      -1,     -1,      -1,          -1,
                                           -1,     -1,     GC_SIN,  GC_COS, GC_TAN,  GC_POW,      GC_EXP,
                                           GC_LOG, GC_LOGA, GC_LOGA, GC_LOGISTIC, -1, GENCONSTR_SIGNPOW};

constexpr const char *dagnodename[NLDAG_NKINDS] = {"PLUS", "MULTIPLY", "DIVIDE",   "SIN",  "COS",
                                                   "TAN",  "POW",      "EXP",      "LOG",  "LOGISTIC",
                                                   "EXPA", "LOGA",     "SIGNPOW", "POWVV"};

bool iskind(int kind) { return kind >= 0 && kind < NLDAG_NKINDS; }

}  // namespace

int nldagkindtoopcode(int kind, double param) {
  if (!iskind(kind)) return -1;
  // Every base other than 2 yields OP_LOG10. A caller must therefore deal with bases other than 2
  // and 10 beforehand, as the write-back does by emitting a scaled natural logarithm.
  if (kind == NLDAG_LOGA) return param == 2 ? OP_LOG2 : OP_LOG10;
  return dagtoopcode[kind];
}

int nldagkindtogc(int kind) { return iskind(kind) ? dagtogc[kind] : -1; }

int gctonldagkind(int type) { return type >= 0 && type <= GENCONSTR_SIGNPOW ? gctodag[type] : -1; }

int opcodetonldagkind(int opcode) { return opcode >= 0 && opcode < NOPCODES ? opcodetodag[opcode] : -1; }

int opcodetogc(int opcode) { return opcode >= 0 && opcode < NOPCODES ? opcodetogctable[opcode] : -1; }

const char *nldagkindname(int kind) { return iskind(kind) ? dagnodename[kind] : nullptr; }

// Depends on the function kinds being numbered without a gap from SIN to SIGNPOW; PLUS, MULTIPLY
// and DIVIDE lie below that range and POWVV above it.
bool nldagisfunckind(int kind) { return kind >= NLDAG_SIN && kind <= NLDAG_SIGNPOW; }

bool nldaghasparam(int kind, int nchildren) {
  // With one child these mean child + param and param * child. With more children they are plain
  // sums and products without a parameter.
  if (kind == NLDAG_PLUS || kind == NLDAG_MULTIPLY) return nchildren == 1;
  return kind == NLDAG_POW || kind == NLDAG_EXPA || kind == NLDAG_LOGA;
}

// Picks the sharing table by the shape of the node, so that each table needs just one pair of hash
// and equality callbacks. PLUS and MULTIPLY move between two tables with their child count.
void nldagtablefor(NlDag *dag, HashTable **out, int kind, int nchildren) {
  switch (kind) {
    case NLDAG_PLUS:
    case NLDAG_MULTIPLY:
      *out = nchildren == 1 ? dag->paramtable : dag->narytable;
      break;
    case NLDAG_DIVIDE:
    case NLDAG_POWVV:
      *out = dag->binarytable;
      break;
    case NLDAG_POW:
    case NLDAG_EXPA:
    case NLDAG_LOGA:
    case NLDAG_SIGNPOW:
      *out = dag->paramtable;
      break;
    case NLDAG_SIN:
    case NLDAG_COS:
    case NLDAG_TAN:
    case NLDAG_EXP:
    case NLDAG_LOG:
    case NLDAG_LOGISTIC:
      *out = dag->unarytable;
      break;
    // An unknown kind leaves *out as the caller set it, so the caller has to initialise it.
    default:
      break;
  }
}

// A negative id encodes column -id - 2: -2 is column 0 and -5 is column 3. The id -1 is no column
// and must not get here, as it would index lb[-1].
double nldagchildlb(const PresolveModel *model, const NlDag *dag, int id) {
  return id < 0 ? model->lb[-id - 2] : dag->nodes[id]->lb;
}

double nldagchildub(const PresolveModel *model, const NlDag *dag, int id) {
  return id < 0 ? model->ub[-id - 2] : dag->nodes[id]->ub;
}

uint32_t hashdouble(double x) {
  bool negative = x < 0;
  double a = std::fabs(x);
  // Tiny values of either sign share one hash, so rounding noise around zero does not separate
  // them.
  if (a <= 1e-13) return 0x19f63ac9u;
  // The mantissa rounding below needs a finite value; NaN and the
  // infinities all land on one hash of their sign.
  if (!std::isfinite(a)) return negative ? 0xfffffffeu : 0x7fffffffu;
  int b = std::ilogb(a);
  // Scales a into [2^30, 2^31) and rounds, which keeps about 31 leading bits and mostly absorbs
  // differences in the last bits of a double. For 3, b is 1 and m is 3 * 2^29.
  double m = std::round(std::ldexp(a, 30 - b));
  // Rounding can carry up to 2^31. Halving m and raising b restores the range, so a value just
  // below 2 gets m = 2^30 and b = 1, exactly as 2 itself does.
  if (m >= 2147483648.0) {
    b += 1;
    m = std::round(m * 0.5);
  }
  uint32_t h = static_cast<uint32_t>(m) + static_cast<uint32_t>(b) * 0x7fffu;
  return negative ? h + 0x7fffffffu : h;
}

// ---- Sharing-table callbacks ------------------------------------------------------

namespace {

const NlDagNode *itemnode(void *data, int item) { return static_cast<const NlDag *>(data)->nodes[item]; }

uint32_t u32(int v) { return static_cast<uint32_t>(v); }

// Unsigned arithmetic wraps, so the negative ids of columns hash without signed overflow.
uint32_t kindchildhash(const NlDagNode *n) { return u32(n->kind) * 0xffffffu + u32(n->children[0]) * 0xffffu; }

// A node that left the live state (deleted or fixed) is never handed out
// again: its parents or value no longer follow the DAG's invariants.
bool live(const NlDagNode *n) { return n->state == NLDAG_LIVE; }

// Nodes use the slots below nodecap and columns those after it: with nodecap 100, node 7 counts in
// slot 7 and child -5, column 3, in slot 103.
int counterindex(const NlDag *dag, int child) { return child >= 0 ? child : dag->nodecap + (-child - 2); }

// Same multiset of children, through the zeroed counters.
bool samemultiset(NlDag *dag, const NlDagNode *a, const NlDagNode *b) {
  // Both nodes must have equally many children, which nldagdiffnary checks first; otherwise a
  // smaller b contained in a would pass. For {4, 4, -2} against {4, -2, -2} the second -2 finds
  // its counter at 0 and the answer is no.
  int32_t *c = dag->counter;
  for (int k = 0; k < a->nchildren; k++) c[counterindex(dag, a->children[k])]++;
  bool same = true;
  for (int k = 0; k < b->nchildren && same; k++) {
    int32_t &v = c[counterindex(dag, b->children[k])];
    if (v == 0) same = false;
    else v--;
  }
  // Only slots raised for a were ever changed, so clearing those restores the all-zero state that
  // the next comparison needs, also after an early stop.
  for (int k = 0; k < a->nchildren; k++) c[counterindex(dag, a->children[k])] = 0;
  return same;
}

}  // namespace

int nldaghashunary(void *data, int item, const void *) {
  return static_cast<int>(kindchildhash(itemnode(data, item)));
}

int nldaghashparam(void *data, int item, const void *) {
  const NlDagNode *n = itemnode(data, item);
  return static_cast<int>(kindchildhash(n) + hashdouble(n->param));
}

int nldaghashbinary(void *data, int item, const void *) {
  const NlDagNode *n = itemnode(data, item);
  // The second child enters with another weight than the first, since x / y and y / x are
  // different nodes.
  return static_cast<int>(kindchildhash(n) + u32(n->children[1]));
}

int nldaghashnary(void *data, int item, const void *) {
  const NlDagNode *n = itemnode(data, item);
  double sum = 0;
  // A sum of reciprocals does not depend on the order of the children, apart from rounding that
  // hashdouble mostly removes. Ids are integers, so the denominator is never zero.
  for (int k = 0; k < n->nchildren; k++) sum += 1.0 / (n->children[k] + 1.3712);
  return static_cast<int>(u32(n->kind) * 0xffffffu + hashdouble(sum));
}

int nldagdiffunary(void *data, int stored, int item, const void *) {
  const NlDagNode *a = itemnode(data, stored), *b = itemnode(data, item);
  // The callbacks return 0 for equal and 1 for different. Just the stored node is tested for being
  // live, as it is the one that would be shared.
  return live(a) && a->kind == b->kind && a->children[0] == b->children[0] ? 0 : 1;
}

int nldagdiffparam(void *data, int stored, int item, const void *) {
  const NlDagNode *a = itemnode(data, stored), *b = itemnode(data, item);
  bool same = live(a) && a->kind == b->kind && a->children[0] == b->children[0] &&
              std::fabs(a->param - b->param) < 1e-9;
  return same ? 0 : 1;
}

int nldagdiffbinary(void *data, int stored, int item, const void *) {
  const NlDagNode *a = itemnode(data, stored), *b = itemnode(data, item);
  bool same = live(a) && a->kind == b->kind && a->children[0] == b->children[0] && a->children[1] == b->children[1];
  return same ? 0 : 1;
}

int nldagdiffnary(void *data, int stored, int item, const void *) {
  const NlDagNode *a = itemnode(data, stored), *b = itemnode(data, item);
  // The cheap tests come first; the child counts must agree before samemultiset may run.
  if (!live(a) || a->kind != b->kind || a->nchildren != b->nchildren) return 1;
  return samemultiset(static_cast<NlDag *>(data), a, b) ? 0 : 1;
}

}  // namespace tvk
