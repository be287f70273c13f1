// The expression DAG of presolve: the kind maps, the double hash, sharing
// of equal nodes, result variables and links, parent edits with their
// cross positions, the end-of-pass deletion, the auxiliary columns, growth
// and out-of-memory behaviour. A checker verifies every structural
// invariant of the DAG after each operation.
#include "nonlinear/nldag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "../derived/failingalloc.h"
#include "../presolve/prepfixture.h"
#include "../quietenv.h"
#include "model/genconstr.h"
#include "nonlinear/nldagprep.h"
#include "nonlinear/nlexpr.h"
#include "presolve/prepmodel.h"
#include "runtime/hash.h"

namespace {

using namespace tvk;
using ::testing::AssertionFailure;
using ::testing::AssertionResult;
using ::testing::AssertionSuccess;

// Children share one integer range: values from 0 up are node ids, -1 is a placeholder, and column
// j is -(j + 2), so column 0 is -2 and column 3 is -5. checkdag undoes this with -c - 2.
int col(int j) { return -(j + 2); }

bool validsense(int s) { return s == '<' || s == '>' || s == '='; }

// Every invariant the operations keep.
AssertionResult checkdag(const NlDag *d) {
  if (d->nnodes < 0 || d->nnodes > d->nodecap) return AssertionFailure() << "node count " << d->nnodes;
  if (d->nroots < 0 || d->nroots > d->rootcap) return AssertionFailure() << "root count";
  if (d->nlinks < 0 || d->nlinks > d->linkcap) return AssertionFailure() << "link count";
  if (d->norder < 0 || d->norder > d->nodecap) return AssertionFailure() << "order count";
  // place[id] is the node's position in the order, or -1 when it is outside. It serves to refuse
  // duplicates here and later to prove that children come before their parents.
  std::vector<int> place(d->nnodes, -1);
  for (int i = 0; i < d->norder; i++) {
    int id = d->order[i];
    if (id < 0 || id >= d->nnodes || place[id] >= 0) return AssertionFailure() << "order entry " << i;
    if (d->nodes[id]->state == NLDAG_DELETED) return AssertionFailure() << "deleted node " << id << " in order";
    place[id] = i;
  }
  int without = 0, deleted = 0;
  int kinds[NLDAG_NKINDS] = {};
  for (int i = 0; i < d->nnodes; i++) {
    const NlDagNode *n = d->nodes[i];
    if (!n || n->id != i) return AssertionFailure() << "node slot " << i;
    if (n->kind < 0 || n->kind >= NLDAG_NKINDS) return AssertionFailure() << "kind of " << i;
    if (n->state < 0 || n->state > 2) return AssertionFailure() << "state of " << i;
    if (n->nchildren > n->childcap || n->nparents > n->parentcap || n->nout > n->outcap)
      return AssertionFailure() << "capacity of " << i;
    deleted += n->state == NLDAG_DELETED;
    // kindcount covers live nodes, in the order or not, and also a fixed node for as long as it is
    // still in the order.
    if (n->state == NLDAG_LIVE || place[i] >= 0) kinds[n->kind]++;
    for (int k = 0; k < n->nout; k++) {
      if (!validsense(n->outsense[k]) || n->outvars[k] < 0 || n->outvars[k] >= d->nvars)
        return AssertionFailure() << "result variable " << k << " of " << i;
      if (n->outsense[k] == '=' && n->nout != 1) return AssertionFailure() << "equation among others at " << i;
    }
    if (n->nout > 0) {
      // This counts the nodes that do have result variables. As each of them must own the root
      // slot that names it, equality with nroots below proves that the root list holds exactly
      // these nodes, once each.
      without++;
      if (n->rootpos < 0 || n->rootpos >= d->nroots || d->roots[n->rootpos] != i)
        return AssertionFailure() << "root position of " << i;
    }
    // The children array of a deleted node may still hold old entries, so the slot checks below do
    // not apply to it; only its parents and result variables must be gone.
    if (n->state == NLDAG_DELETED) {
      if (n->nparents > 0 || n->nout > 0) return AssertionFailure() << "deleted node " << i << " still used";
      continue;  // its children no longer list it
    }
    for (int k = 0; k < n->nchildren; k++) {
      int c = n->children[k];
      if (c == -1) return AssertionFailure() << "placeholder child at " << i;
      if (c < 0) {
        if (-c - 2 >= d->nvars) return AssertionFailure() << "column child beyond nvars at " << i;
        continue;
      }
      if (c >= d->nnodes || c == i) return AssertionFailure() << "child " << c << " of " << i;
      const NlDagNode *cn = d->nodes[c];
      // Each edge is stored at both ends: slot k of the parent keeps the index e of its entry in
      // the child, and that entry keeps the parent's id and k. An edit that updates only one end
      // is caught here.
      int e = n->childpos[k];
      if (e < 0 || e >= cn->nparents || cn->parents[e] != i || cn->parentpos[e] != k)
        return AssertionFailure() << "cross position of slot " << k << " of " << i;
      if (place[i] >= 0 && place[c] >= 0 && place[c] > place[i])
        return AssertionFailure() << "child " << c << " after parent " << i << " in order";
    }
    // The reverse walk finds parent entries left over after a slot was changed, which the walk
    // over the children cannot see.
    for (int e = 0; e < n->nparents; e++) {
      int p = n->parents[e];
      if (p < 0 || p >= d->nnodes) return AssertionFailure() << "parent entry " << e << " of " << i;
      const NlDagNode *pn = d->nodes[p];
      int slot = n->parentpos[e];
      if (pn->state == NLDAG_DELETED || slot < 0 || slot >= pn->nchildren || pn->children[slot] != i ||
          pn->childpos[slot] != e)
        return AssertionFailure() << "parent entry " << e << " of " << i << " does not match";
    }
  }
  if (without != d->nroots) return AssertionFailure() << without << " nodes with result variables, roots " << d->nroots;
  for (int r = 0; r < d->nroots; r++)
    if (d->roots[r] < 0 || d->roots[r] >= d->nnodes || d->nodes[d->roots[r]]->rootpos != r)
      return AssertionFailure() << "root " << r;
  for (int k = 0; k < NLDAG_NKINDS; k++)
    if (kinds[k] != d->kindcount[k]) return AssertionFailure() << "kindcount of kind " << k;
  if (deleted != d->ndeleted) return AssertionFailure() << "deleted count";
  // The counters, one for each node slot and each column, are scratch space for comparing child
  // multisets. A nonzero one left behind would spoil the next comparison. The sum is taken in 64
  // bits so that it cannot overflow an int.
  for (int64_t c = 0; c < int64_t{d->nodecap} + d->nvars; c++)
    if (d->counter[c] != 0) return AssertionFailure() << "counter " << c << " not zero";
  for (int l = 0; l < d->nlinks; l++)
    if (!validsense(d->linksense[l]) || d->linkvar[l] < 0 || d->linkvar[l] >= d->nvars || d->linkvar2[l] < 0 ||
        d->linkvar2[l] >= d->nvars)
      return AssertionFailure() << "link " << l;
  for (const HashTable *t : {d->unarytable, d->paramtable, d->binarytable, d->narytable})
    if (t)
      for (int e = 0; e < t->count; e++)
        if (t->entries[e].item < 0 || t->entries[e].item >= d->nnodes) return AssertionFailure() << "table entry";
  return AssertionSuccess();
}

// A link relates two columns and is read from left to right: {1, 5, '<'} relates x1 to x5 and
// prints as 1<5 in a failed comparison.
struct Link {
  int a, b;
  char s;
  bool operator==(const Link &o) const { return a == o.a && b == o.b && s == o.s; }
};
std::ostream &operator<<(std::ostream &os, const Link &l) { return os << l.a << l.s << l.b; }

std::vector<Link> linksof(const NlDag *d) {
  std::vector<Link> out;
  for (int l = 0; l < d->nlinks; l++) out.push_back({d->linkvar[l], d->linkvar2[l], d->linksense[l]});
  return out;
}

using Out = std::vector<std::pair<int, char>>;
Out outsof(const NlDagNode *n) {
  Out o;
  for (int k = 0; k < n->nout; k++) o.emplace_back(n->outvars[k], static_cast<char>(n->outsense[k]));
  return o;
}

bool withparam(int kind) {
  return kind == NLDAG_PLUS || kind == NLDAG_MULTIPLY || kind == NLDAG_POW || kind == NLDAG_EXPA ||
         kind == NLDAG_LOGA || kind == NLDAG_SIGNPOW;
}

// A DAG over 8 columns with tiny capacities, so that every list grows.
struct NlDagFixture : tvktest::QuietInternalEnv {
  NlDag *dag = nullptr;
  double work = 0;
  void SetUp() override {
    QuietInternalEnv::SetUp();
    ASSERT_EQ(newnldag(env, &dag, 1, 1, 8), 0);
  }
  // The DAG was created with env, so it is freed before the base class runs its own teardown.
  void TearDown() override {
    freenldag(env, &dag);
    EXPECT_EQ(dag, nullptr);
    QuietInternalEnv::TearDown();
  }
  NlDagNode *node(int id) { return dag->nodes[id]; }
  // id starts at -2, which is neither a node nor the -1 of a failed call, so an output left
  // unwritten shows up. The default column -1 asks for no result variable.
  int un(int kind, int child, double param = 0, int column = -1, char sense = '=') {
    int id = -2;
    EXPECT_EQ(nldagunary(env, nullptr, dag, kind, sense, column, child, withparam(kind), param, 0, &id, &work), 0);
    EXPECT_TRUE(checkdag(dag));
    return id;
  }
  int bin(int kind, int a, int b, int column = -1, char sense = '=') {
    int id = -2;
    EXPECT_EQ(nldagbinary(env, nullptr, dag, kind, sense, column, a, b, &id, &work), 0);
    EXPECT_TRUE(checkdag(dag));
    return id;
  }
  int nary(int kind, std::vector<int32_t> kids, int column = -1, char sense = '=') {
    int id = -2;
    EXPECT_EQ(nldagnary(env, nullptr, dag, kind, sense, column, kids.data(), static_cast<int>(kids.size()), &id, &work),
              0);
    EXPECT_TRUE(checkdag(dag));
    return id;
  }
  // The ids are written straight into dag->order, which has room for nodecap entries. Callers must
  // list children before parents, or checkdag fails.
  void setorder(std::vector<int32_t> ids) {
    std::copy(ids.begin(), ids.end(), dag->order);
    dag->norder = static_cast<int>(ids.size());
  }
  std::vector<int32_t> order() const { return {dag->order, dag->order + dag->norder}; }
};

// ---- Maps ---------------------------------------------------------------------

TEST(NlDagMaps, KindsOpcodesAndTypesMapIntoEachOther) {
  for (int k = 0; k < NLDAG_NKINDS; k++) {
    ASSERT_NE(nldagkindname(k), nullptr);
    // Going from kind to opcode and back must return the same kind, except where several kinds
    // share an opcode. LOGA is left out because its opcode depends on the base, tested below.
    int op = nldagkindtoopcode(k, 0);
    if (k == NLDAG_LOGA) continue;
    // EXPA and POWVV are written as POW.
    int back = k == NLDAG_EXPA || k == NLDAG_POWVV ? NLDAG_POW : k;
    EXPECT_EQ(opcodetonldagkind(op), back) << nldagkindname(k);
    EXPECT_STREQ(opcodename(op), nldagkindname(back)) << nldagkindname(k);
  }
  for (int k = 0; k < NLDAG_NKINDS; k++) {
    int type = nldagkindtogc(k);
    EXPECT_EQ(nldagisfunckind(k), type >= 0) << nldagkindname(k);
    if (type >= 0) {
      EXPECT_EQ(gctonldagkind(type), k) << nldagkindname(k);
    }
  }
  for (int type = 0; type < GC_EXP; type++) EXPECT_EQ(gctonldagkind(type), -1);
  EXPECT_EQ(gctonldagkind(20), -1);
  EXPECT_EQ(gctonldagkind(-1), -1);
  // Of the bases tried only 2 gives OP_LOG2; both 10 and 3 give OP_LOG10, so the opcode does not
  // preserve an arbitrary base.
  EXPECT_EQ(nldagkindtoopcode(NLDAG_LOGA, 2), OP_LOG2);
  EXPECT_EQ(nldagkindtoopcode(NLDAG_LOGA, 10), OP_LOG10);
  EXPECT_EQ(nldagkindtoopcode(NLDAG_LOGA, 3), OP_LOG10);
  EXPECT_EQ(nldagkindtoopcode(14, 0), -1);
  EXPECT_EQ(nldagkindname(14), nullptr);
  EXPECT_EQ(nldagkindtogc(NLDAG_EXPA), GC_EXPA);
  EXPECT_EQ(nldagkindtogc(NLDAG_SIGNPOW), 19);
}

TEST(NlDagMaps, BuildCodesAndDisaggregationTypesOfOpcodes) {
  const std::pair<int, int> codes[] = {
      {OP_CONSTANT, NLDAG_CONSTANT}, {OP_VARIABLE, NLDAG_VARIABLE}, {OP_MINUS, NLDAG_MINUS},
      {OP_UMINUS, NLDAG_UMINUS},     {OP_SQUARE, NLDAG_SQUARE},     {OP_SQRT, NLDAG_SQRT},
      {OP_LOG2, NLDAG_LOG2},         {OP_LOG10, NLDAG_LOG10},       {OP_TANH, NLDAG_TANH}};
  for (auto [op, code] : codes) EXPECT_EQ(opcodetonldagkind(op), code) << opcodename(op);
  EXPECT_EQ(opcodetonldagkind(20), -1);
  // The function type of an opcode is the one of its kind; both logarithms
  // to a base are LOGA, and TANH has none.
  for (int op = 0; op < 20; op++) {
    int k = opcodetonldagkind(op);
    int expect = k >= 0 && k < NLDAG_NKINDS ? nldagkindtogc(k) : -1;
    if (op == OP_LOG2 || op == OP_LOG10) expect = GC_LOGA;
    EXPECT_EQ(opcodetogc(op), expect) << opcodename(op);
  }
}

TEST(NlDagMaps, ParametersAndTables) {
  struct Case {
    int kind, nchildren;
    bool param;
  } cases[] = {{NLDAG_PLUS, 1, true}, {NLDAG_PLUS, 2, false},  {NLDAG_MULTIPLY, 1, true}, {NLDAG_MULTIPLY, 3, false},
               {NLDAG_POW, 1, true},  {NLDAG_EXPA, 1, true},   {NLDAG_LOGA, 1, true},     {NLDAG_SIGNPOW, 1, false},
               {NLDAG_EXP, 1, false}, {NLDAG_DIVIDE, 2, false}};
  // PLUS and MULTIPLY carry a parameter only with a single child, as an added constant or a
  // factor. SIGNPOW reports none here, although its nodes belong to the parameter table below.
  for (const Case &c : cases) EXPECT_EQ(nldaghasparam(c.kind, c.nchildren), c.param) << nldagkindname(c.kind);

  NlDag d{};
  HashTable u{}, p{}, b{}, n{};
  d.unarytable = &u;
  d.paramtable = &p;
  d.binarytable = &b;
  d.narytable = &n;
  struct TableCase {
    int kind, nchildren;
    HashTable *table;
  } tables[] = {{NLDAG_PLUS, 1, &p},  {NLDAG_PLUS, 2, &n}, {NLDAG_MULTIPLY, 0, &n}, {NLDAG_DIVIDE, 2, &b},
                {NLDAG_POWVV, 2, &b}, {NLDAG_SIN, 1, &u},  {NLDAG_LOGISTIC, 1, &u}, {NLDAG_POW, 1, &p},
                {NLDAG_EXPA, 1, &p},  {NLDAG_LOGA, 1, &p}, {NLDAG_SIGNPOW, 1, &p}};
  for (const TableCase &c : tables) {
    HashTable *t = nullptr;
    nldagtablefor(&d, &t, c.kind, c.nchildren);
    EXPECT_EQ(t, c.table) << nldagkindname(c.kind);
  }
  // t starts at a known table because an unknown kind must leave the output as it was, not set it
  // to null.
  HashTable *t = &u;
  nldagtablefor(&d, &t, 14, 1);
  EXPECT_EQ(t, &u);
}

// ---- Hash of doubles ----------------------------------------------------------

TEST(NlDagHash, HandComputedValues) {
  // For x = m * 2^e with 1 <= m < 2, the cases of ordinary size follow m * 2^30 + e * 0x7fff
  // modulo 2^32. So 3.0 = 1.5 * 2 gives 0x60000000 + 0x7fff = 0x60007fff, and 0.5 gives 0x40000000
  // - 0x7fff = 0x3fff8001. A negative value adds 0x7fffffff. The tiny values 1e-14 and -1e-13
  // share the hash of zero.
  const std::pair<double, uint32_t> cases[] = {
      {0.0, 0x19f63ac9u},
      {1e-14, 0x19f63ac9u},
      {-1e-13, 0x19f63ac9u},
      {1.0, 0x40000000u},
      {2.0, 0x40007fffu},
      {0.5, 0x3fff8001u},  // exponent -1 wraps
      {1.5, 0x60000000u},
      {3.0, 0x60007fffu},
      {-1.0, 0xbfffffffu},
      {1.0 + 1e-12, 0x40000000u},               // 31 mantissa bits
      {std::nextafter(2.0, 0.0), 0x40007fffu},  // the mantissa rounds up to the next binade
  };
  for (auto [x, h] : cases) EXPECT_EQ(hashdouble(x), h) << x;
  // Scaled by 2^30, 1e-9 is about 1.07 and changes the last mantissa bit, while the 1e-12 above is
  // about 0.001 and rounds away.
  EXPECT_NE(hashdouble(1.0), hashdouble(1.0 + 1e-9));
}

TEST(NlDagHash, NegativeValuesDifferBySignOffset) {
  // 1e-12 must already hash by its sign; if it fell into the class of zero, the difference would
  // be 0.
  for (double x : {1e-12, 0.3, 1.0, 7.25, 1e5, 3e100})
    EXPECT_EQ(static_cast<uint32_t>(hashdouble(-x) - hashdouble(x)), 0x7fffffffu) << x;
  // Non-finite values hash without undefined conversions.
  double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(hashdouble(nan), hashdouble(nan));
  EXPECT_EQ(hashdouble(inf), hashdouble(inf));
  EXPECT_NE(hashdouble(-inf), hashdouble(inf));
}

// ---- Sharing ------------------------------------------------------------------

using NlDagShare = NlDagFixture;

TEST_F(NlDagShare, PowerExponentsWithinTheToleranceShareOneNode) {
  int p = un(NLDAG_POW, col(0), 2.0);
  // Relative to 2 the mantissa moves by 2.5e-10 * 2^30, about 0.27, and rounds back, so the hash
  // stays the same and the lookup can reach p. At 2 + 2e-9 the exponents are too far apart and a
  // new node is made.
  EXPECT_EQ(un(NLDAG_POW, col(0), 2 + 5e-10), p);
  EXPECT_EQ(un(NLDAG_POW, col(0), 2 - 2e-10), p);  // its mantissa rounds up into the binade of 2
  int q = un(NLDAG_POW, col(0), 2 + 2e-9);
  EXPECT_NE(q, p);
  EXPECT_NE(un(NLDAG_POW, col(1), 2.0), p);
  EXPECT_NE(un(NLDAG_SIGNPOW, col(0), 2.0), p);
  // The nodes are p, q, the power over column 1 and the SIGNPOW one. The shared node keeps the
  // exponent of its first caller, 2.0.
  EXPECT_EQ(dag->nnodes, 4);
  EXPECT_EQ(dag->kindcount[NLDAG_POW], 3);
  EXPECT_EQ(node(p)->param, 2.0);
}

TEST_F(NlDagShare, SumsIgnoreChildOrderQuotientsDoNot) {
  int s = un(NLDAG_SIN, col(0));
  int sum = nary(NLDAG_PLUS, {col(0), col(1)});
  EXPECT_EQ(nary(NLDAG_PLUS, {col(1), col(0)}), sum);
  int mixed = nary(NLDAG_PLUS, {s, col(2), col(1)});
  EXPECT_EQ(nary(NLDAG_PLUS, {col(1), s, col(2)}), mixed);
  EXPECT_NE(nary(NLDAG_MULTIPLY, {col(0), col(1)}), sum);
  EXPECT_NE(nary(NLDAG_PLUS, {col(0), col(1), col(2)}), sum);

  // Both products have three slots over the same two columns and differ only in how often each
  // occurs, so comparing the sets of distinct children would wrongly merge them.
  int xxy = nary(NLDAG_MULTIPLY, {col(0), col(0), col(1)});
  int xyy = nary(NLDAG_MULTIPLY, {col(0), col(1), col(1)});
  EXPECT_NE(xxy, xyy);
  EXPECT_EQ(nary(NLDAG_MULTIPLY, {col(1), col(0), col(0)}), xxy);
  int ss = nary(NLDAG_MULTIPLY, {s, s, col(1)});
  EXPECT_EQ(nary(NLDAG_MULTIPLY, {s, col(1), s}), ss);
  EXPECT_NE(nary(NLDAG_MULTIPLY, {s, col(1), col(1)}), ss);

  int d = bin(NLDAG_DIVIDE, col(0), col(1));
  EXPECT_NE(bin(NLDAG_DIVIDE, col(1), col(0)), d);
  EXPECT_EQ(bin(NLDAG_DIVIDE, col(0), col(1)), d);
  EXPECT_NE(bin(NLDAG_POWVV, col(0), col(1)), d);
  // s holds one parent entry per slot that holds it.
  EXPECT_EQ(node(s)->nparents, 1 + 2 + 1);
}

// Two multisets whose sums hash alike reach the counting test; it tells
// them apart and leaves every counter at zero (the checker looks).
TEST_F(NlDagShare, CollidingSumsAreToldApartByTheirChildren) {
  // The fixture's DAG has only 8 columns, so it is replaced by one with J + 2, the fewest that
  // make column J + 1 valid.
  freenldag(env, &dag);
  const int J = 200000;
  ASSERT_EQ(newnldag(env, &dag, 4, 4, J + 2), 0);
  std::vector<int32_t> same{col(J), col(J)}, spread{col(J - 1), col(J + 1)};
  int a = nary(NLDAG_MULTIPLY, same);
  int b = nary(NLDAG_MULTIPLY, spread);
  // This assertion guards the purpose of the test: if a change to the hash removed the collision,
  // the counting test would no longer be reached and the rest would prove nothing about it.
  ASSERT_EQ(nldaghashnary(dag, a, nullptr), nldaghashnary(dag, b, nullptr)) << "no collision at this J";
  EXPECT_NE(a, b);
  EXPECT_EQ(nary(NLDAG_MULTIPLY, {col(J + 1), col(J - 1)}), b);
  EXPECT_EQ(nary(NLDAG_MULTIPLY, same), a);
}

TEST_F(NlDagShare, ARepeatedChildHoldsOneParentEntryPerSlot) {
  int a = un(NLDAG_SIN, col(0));
  for (int k = 0; k < 7; k++) un(NLDAG_POW, a, 2.0 + k);
  ASSERT_EQ(node(a)->nparents, 7);
  // One call adds 12 entries to a's parent list, which holds 7, so room is needed for all the
  // slots and not just for one more: 7 + 12 = 19.
  int p = nary(NLDAG_PLUS, std::vector<int32_t>(12, a));
  EXPECT_EQ(node(a)->nparents, 19);
  EXPECT_EQ(node(p)->nchildren, 12);
}

TEST_F(NlDagShare, OneChildNodesOfEachTable) {
  int s = un(NLDAG_SIN, col(0));
  EXPECT_EQ(un(NLDAG_SIN, col(0)), s);
  EXPECT_NE(un(NLDAG_COS, col(0)), s);
  EXPECT_NE(un(NLDAG_SIN, col(1)), s);
  int e = un(NLDAG_EXP, s);
  EXPECT_EQ(un(NLDAG_EXP, s), e);
  EXPECT_NE(un(NLDAG_EXPA, s, std::exp(1.0)), e);
  int two = un(NLDAG_EXPA, s, 2.0);
  EXPECT_NE(un(NLDAG_EXPA, s, 3.0), two);
  EXPECT_NE(un(NLDAG_LOGA, s, 2.0), two);
  // A sum or product over one child is the one-child node with the identity.
  int plus0 = un(NLDAG_PLUS, col(3), 0.0);
  EXPECT_EQ(nary(NLDAG_PLUS, {col(3)}), plus0);
  // The identity depends on the kind: 0 for a sum, 1 for a product. Scaling by 1.0 therefore lands
  // on the very node that the one-child product made.
  int one = nary(NLDAG_MULTIPLY, {col(4)});
  EXPECT_EQ(node(one)->param, 1.0);
  int scaled = -1;
  ASSERT_EQ(nldagscale(env, nullptr, dag, col(4), &scaled, nullptr, 1.0), 0);
  EXPECT_EQ(scaled, one);
  ASSERT_EQ(nldagscale(env, nullptr, dag, col(4), &scaled, nullptr, 3.0), 0);
  EXPECT_NE(scaled, one);
  EXPECT_EQ(node(scaled)->param, 3.0);
  EXPECT_EQ(node(scaled)->nout, 0);
}

TEST_F(NlDagShare, NewNodesStartUnboundedAndOutsideTheOrder) {
  work = 0;
  int s = un(NLDAG_SIN, col(0));
  EXPECT_EQ(work, 0);  // a column child links nothing
  int e = un(NLDAG_EXP, s);
  EXPECT_EQ(work, 4);
  // The 3 is the number of children, charged for the lookup; the 7 is charged only when the node
  // is created and linked. Asking again with the children in another order brings the total from
  // 14 to 17.
  int p = nary(NLDAG_PLUS, {s, e, col(1)});
  EXPECT_EQ(work, 4 + 3 + 7);
  nary(NLDAG_PLUS, {e, s, col(1)});
  EXPECT_EQ(work, 4 + 3 + 7 + 3);  // found: only the child count
  const NlDagNode *n = node(p);
  EXPECT_EQ(n->lb, -1e30);
  EXPECT_EQ(n->ub, 1e30);
  EXPECT_EQ(n->state, NLDAG_LIVE);
  EXPECT_EQ(n->rootpos, -1);
  EXPECT_EQ(n->fromfunc, 0);
  EXPECT_EQ(dag->norder, 0);
  int f = -1;
  // This call bypasses un() because un() passes 0 for the flag that ends up in fromfunc. Its
  // result column 5 makes the node the first root.
  ASSERT_EQ(nldagunary(env, nullptr, dag, NLDAG_LOG, '<', 5, col(2), 0, 0.0, 1, &f, nullptr), 0);
  EXPECT_EQ(node(f)->fromfunc, 1);
  EXPECT_EQ(node(f)->rootpos, 0);
  EXPECT_EQ(dag->kindcount[NLDAG_SIN], 1);
  EXPECT_EQ(dag->kindcount[NLDAG_PLUS], 1);
  EXPECT_TRUE(checkdag(dag));
}

TEST_F(NlDagShare, ExponentialOfABaseThatIsNotPositiveIsInfeasible) {
  // NaN is in the list because it fails every ordered comparison, so a test such as base <= 0
  // alone would let it through. The call must refuse before it adds a node or a root, although it
  // also asks for result column 3.
  for (double base : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
    int id = 7;
    EXPECT_EQ(nldagunary(env, nullptr, dag, NLDAG_EXPA, '=', 3, col(0), 1, base, 0, &id, &work), 3) << base;
    EXPECT_EQ(id, -1);
  }
  EXPECT_EQ(dag->nnodes, 0);
  EXPECT_EQ(dag->nroots, 0);
  EXPECT_GE(un(NLDAG_EXPA, col(0), 0.5, 3), 0);
}

TEST_F(NlDagShare, ASecondConstraintAddsAResultVariable) {
  int e = un(NLDAG_EXP, col(0), 0, 3, '<');
  EXPECT_EQ(un(NLDAG_EXP, col(0), 0, 4, '>'), e);
  int p = nary(NLDAG_PLUS, {e, col(1)}, 5, '<');
  EXPECT_EQ(nary(NLDAG_PLUS, {col(1), e}, 6, '<'), p);
  EXPECT_EQ(dag->nnodes, 2);
  EXPECT_EQ(outsof(node(e)), (Out{{3, '<'}, {4, '>'}}));
  EXPECT_EQ(outsof(node(p)), (Out{{5, '<'}, {6, '<'}}));  // equal pairs are not merged
  EXPECT_EQ(dag->nroots, 2);
  EXPECT_EQ(node(e)->nparents, 1);
}

// ---- Result variables and links -------------------------------------------------

using NlDagOutVars = NlDagFixture;

TEST_F(NlDagOutVars, AnEquationTurnsInequalitiesIntoLinks) {
  int n = un(NLDAG_SIN, col(0), 0, 1, '<');
  ASSERT_EQ(nldagaddoutvar(env, dag, node(n), 2, '>'), 0);
  ASSERT_EQ(nldagaddoutvar(env, dag, node(n), 5, '='), 0);
  EXPECT_EQ(outsof(node(n)), (Out{{5, '='}}));
  EXPECT_EQ(linksof(dag), (std::vector<Link>{{1, 5, '<'}, {2, 5, '>'}}));
  // Further constraints over the pinned node become links to its column;
  // a smaller column of an equation takes its place.
  ASSERT_EQ(nldagaddoutvar(env, dag, node(n), 6, '<'), 0);
  ASSERT_EQ(nldagaddoutvar(env, dag, node(n), 7, '='), 0);
  EXPECT_EQ(outsof(node(n)), (Out{{5, '='}}));
  ASSERT_EQ(nldagaddoutvar(env, dag, node(n), 3, '='), 0);
  EXPECT_EQ(outsof(node(n)), (Out{{3, '='}}));
  // Links made earlier keep naming column 5 after column 3 has replaced it; they stay valid
  // because the last link ties 3 to 5.
  EXPECT_EQ(linksof(dag), (std::vector<Link>{{1, 5, '<'}, {2, 5, '>'}, {6, 5, '<'}, {7, 5, '='}, {3, 5, '='}}));
  EXPECT_EQ(dag->nroots, 1);
  EXPECT_TRUE(checkdag(dag));
}

TEST_F(NlDagOutVars, LinksBetweenEqualColumnsAreNotCounted) {
  int n = un(NLDAG_COS, col(0), 0, 4, '=');
  ASSERT_EQ(nldagaddoutvar(env, dag, node(n), 4, '='), 0);
  EXPECT_EQ(dag->nlinks, 0);
  int m = un(NLDAG_TAN, col(0), 0, 2, '<');
  ASSERT_EQ(nldagaddoutvar(env, dag, node(m), 3, '>'), 0);
  // The equation on column 2 would turn {2, '<'} and {3, '>'} into links to column 2. The first
  // relates column 2 to itself and is dropped, the second stays.
  ASSERT_EQ(nldagaddoutvar(env, dag, node(m), 2, '='), 0);
  EXPECT_EQ(linksof(dag), (std::vector<Link>{{3, 2, '>'}}));
  EXPECT_EQ(outsof(node(m)), (Out{{2, '='}}));
  EXPECT_TRUE(checkdag(dag));
}

TEST_F(NlDagOutVars, MovingResultVariablesToANodeOrAColumn) {
  int a = un(NLDAG_SIN, col(0), 0, 1, '<');
  ASSERT_EQ(nldagaddoutvar(env, dag, node(a), 2, '>'), 0);
  int b = un(NLDAG_COS, col(0), 0, 3, '=');
  int c = un(NLDAG_EXP, col(0), 0, 4, '<');
  work = 0;
  // b is already pinned to column 3, so both inequalities of a become links to it instead of
  // result variables. The charge is 7 per entry, times two entries and the weight 2.0, which makes
  // 28.
  ASSERT_EQ(nldagmoveout(env, dag, node(a), b, &work, 2.0), 0);
  EXPECT_EQ(work, 2 * 7 * 2);
  EXPECT_EQ(node(a)->nout, 0);
  EXPECT_EQ(outsof(node(b)), (Out{{3, '='}}));
  EXPECT_EQ(linksof(dag), (std::vector<Link>{{1, 3, '<'}, {2, 3, '>'}}));
  EXPECT_TRUE(checkdag(dag));
  // To a column every entry is a counted link, its own column included.
  ASSERT_EQ(nldagaddoutvar(env, dag, node(c), 6, '>'), 0);
  work = 0;
  ASSERT_EQ(nldagmoveout(env, dag, node(c), col(4), &work, 1.0), 0);
  EXPECT_EQ(work, 10);
  EXPECT_EQ(linksof(dag), (std::vector<Link>{{1, 3, '<'}, {2, 3, '>'}, {4, 4, '<'}, {6, 4, '>'}}));
  EXPECT_EQ(dag->nroots, 1);
  EXPECT_EQ(dag->roots[0], b);
  EXPECT_TRUE(checkdag(dag));
}

TEST_F(NlDagOutVars, DroppingResultVariablesAndRoots) {
  int a = un(NLDAG_SIN, col(0), 0, 1, '<');
  int b = un(NLDAG_COS, col(0), 0, 2, '<');
  int c = un(NLDAG_TAN, col(0), 0, 3, '<');
  ASSERT_EQ(nldagaddoutvar(env, dag, node(b), 4, '>'), 0);
  ASSERT_EQ(nldagaddoutvar(env, dag, node(b), 5, '<'), 0);
  work = 0;
  // Removal fills the gap with the last entry: columns {2, 4, 5} without position 0 become {5, 4}.
  // A position noted before a drop may therefore name another entry afterwards.
  nldagdropout(dag, b, 0, &work, 1.0);
  EXPECT_EQ(outsof(node(b)), (Out{{5, '<'}, {4, '>'}}));
  nldagdropout(dag, b, 1, &work, 1.0);
  EXPECT_EQ(work, 4);
  nldagdropout(dag, b, 0, &work, 1.0);
  EXPECT_EQ(node(b)->nout, 0);
  EXPECT_TRUE(checkdag(dag));
  // checkdag can pass afterwards only if a has lost its result variable as well, so unrooting
  // clears both. The last root, c, moves into a's place.
  nldagunroot(dag, node(a));
  EXPECT_EQ(dag->nroots, 1);
  EXPECT_EQ(dag->roots[0], c);
  EXPECT_TRUE(checkdag(dag));
  // A node off the list stays off; a result variable brings it back.
  nldagunroot(dag, node(a));
  EXPECT_EQ(dag->nroots, 1);
  ASSERT_EQ(nldagaddoutvar(env, dag, node(a), 6, '='), 0);
  EXPECT_EQ(dag->nroots, 2);
  EXPECT_TRUE(checkdag(dag));
}

// ---- Parents and children -------------------------------------------------------

struct NlDagParents : NlDagFixture {
  int a = -1, b = -1, p = -1, q = -1;
  // a = sin x0, b = exp x0, p = a + a + b, q = a * p (result 7)
  void SetUp() override {
    // Only q has a result variable, so it alone keeps the other nodes in use at the end of a pass.
    NlDagFixture::SetUp();
    a = un(NLDAG_SIN, col(0));
    b = un(NLDAG_EXP, col(0));
    p = nary(NLDAG_PLUS, {a, a, b});
    q = nary(NLDAG_MULTIPLY, {a, p}, 7, '=');
  }
};

TEST_F(NlDagParents, SettingAndDroppingChildren) {
  ASSERT_EQ(node(a)->nparents, 3);
  // An edge is changed in two steps: drop the old child's entry, then set the slot. In between,
  // the slot still names a child that no longer lists it, so checkdag is run only after both.
  nldagdropparent(dag, node(p), a, 0, &work, 1.0);
  ASSERT_EQ(nldagsetchild(env, dag, p, b, 0), 0);
  EXPECT_TRUE(checkdag(dag));
  EXPECT_EQ(node(a)->nparents, 2);
  EXPECT_EQ(node(b)->nparents, 2);
  nldagdropparent(dag, node(p), a, 1, &work, 1.0);
  ASSERT_EQ(nldagsetchild(env, dag, p, col(3), 1), 0);
  EXPECT_TRUE(checkdag(dag));
  EXPECT_EQ(std::vector<int32_t>(node(p)->children, node(p)->children + 3), (std::vector<int32_t>{b, col(3), b}));
  EXPECT_EQ(node(a)->nparents, 1);
  // A column child has no parent entry to drop.
  nldagdropparent(dag, node(p), col(3), 1, &work, 1.0);
  EXPECT_TRUE(checkdag(dag));
}

TEST_F(NlDagParents, DroppingAMiddleEntryMovesTheLastOne) {
  // a's entries: p slot 0, p slot 1, q slot 0; dropping p's slot 0 moves
  // q's entry into its place.
  work = 0;
  nldagdropparent(dag, node(p), a, 0, &work, 3.0);
  EXPECT_EQ(work, 21);
  EXPECT_EQ(node(a)->nparents, 2);
  // q's entry was at index 2 of a's list and now sits at 0, so q's cross position must follow.
  // With weight 3.0 the charge of 21 stands for 7 units.
  EXPECT_EQ(node(q)->childpos[0], 0);
  ASSERT_EQ(nldagsetchild(env, dag, p, col(1), 0), 0);
  EXPECT_TRUE(checkdag(dag));
}

TEST_F(NlDagParents, SwappingParentEntries) {
  work = 0;
  nldagswapparents(dag, node(a), 0, 2, &work, 1.0);
  EXPECT_EQ(work, 12);
  EXPECT_EQ(node(a)->parents[0], q);
  EXPECT_EQ(node(a)->parents[2], p);
  EXPECT_TRUE(checkdag(dag));
  nldagswapparents(dag, node(a), 0, 1, &work, 1.0);
  EXPECT_TRUE(checkdag(dag));
  // Position -1 and equal positions are accepted and do nothing: the total stays at the two real
  // swaps, 2 * 12 = 24.
  nldagswapparents(dag, node(a), 1, -1, &work, 1.0);
  nldagswapparents(dag, node(a), 1, 1, &work, 1.0);
  EXPECT_EQ(work, 24);
  EXPECT_TRUE(checkdag(dag));
}

TEST_F(NlDagParents, MovingParentsKeepsTheTargetsOwnEntry) {
  int r = un(NLDAG_LOG, a);
  work = 0;
  // r is itself a parent of a. Were its entry moved too, r would become its own child, so that
  // entry must stay behind. All four entries are still charged, 4 each.
  ASSERT_EQ(nldagmoveparents(env, dag, a, r, &work, 1.0), 0);
  EXPECT_EQ(work, 4 * 4);
  EXPECT_TRUE(checkdag(dag));
  ASSERT_EQ(node(a)->nparents, 1);
  EXPECT_EQ(node(a)->parents[0], r);
  EXPECT_EQ(std::vector<int32_t>(node(p)->children, node(p)->children + 3), (std::vector<int32_t>{r, r, b}));
  EXPECT_EQ(node(q)->children[0], r);
  EXPECT_EQ(node(r)->nparents, 3);
  ASSERT_EQ(nldagmoveparents(env, dag, b, b, &work, 1.0), 0);
  EXPECT_TRUE(checkdag(dag));
}

TEST_F(NlDagParents, ReplacingANodeHandsOverEverything) {
  int t = un(NLDAG_COS, col(1), 0, 5, '<');
  // t is created without bounds of its own and must end with the ones set on p here, as it takes
  // p's slot in q.
  node(p)->lb = -3;
  node(p)->ub = 4;
  ASSERT_EQ(nldagaddoutvar(env, dag, node(p), 6, '>'), 0);
  ASSERT_EQ(nldagreplacenode(env, dag, node(p), t, &work, 1.0), 0);
  EXPECT_TRUE(checkdag(dag));
  EXPECT_EQ(node(p)->nparents, 0);
  EXPECT_EQ(node(p)->nout, 0);
  EXPECT_EQ(node(q)->children[1], t);
  EXPECT_EQ(outsof(node(t)), (Out{{5, '<'}, {6, '>'}}));
  EXPECT_EQ(node(t)->lb, -3);
  EXPECT_EQ(node(t)->ub, 4);
  // The replaced node and what only it used go at the end of the pass.
  setorder({a, b, t, p, q});
  ASSERT_EQ(nldagendpass(env, dag, nullptr, 0, 1, "replace", nullptr, 1.0), 0);
  EXPECT_TRUE(checkdag(dag));
  EXPECT_EQ(node(p)->state, NLDAG_DELETED);
  EXPECT_EQ(node(b)->state, NLDAG_DELETED);
  EXPECT_EQ(node(a)->state, NLDAG_LIVE);  // still q's child
  EXPECT_EQ(order(), (std::vector<int32_t>{a, t, q}));
  EXPECT_EQ(dag->ndeleted, 2);
}

TEST_F(NlDagParents, ListsGrowPastTheirFirstCapacity) {
  std::vector<int> made;
  for (int k = 0; k < 20; k++) made.push_back(un(NLDAG_POW, a, 1.5 + k));
  EXPECT_EQ(node(a)->nparents, 23);
  for (int k = 0; k < 20; k++) EXPECT_EQ(un(NLDAG_POW, a, 1.5 + k), made[k]);
  std::vector<int32_t> kids(made.begin(), made.end());
  kids.insert(kids.end(), made.begin(), made.end());
  int s = nary(NLDAG_PLUS, kids);
  EXPECT_EQ(node(s)->nchildren, 40);
  for (int k = 0; k < 6; k++) ASSERT_EQ(nldagaddoutvar(env, dag, node(s), k, '<'), 0);
  EXPECT_EQ(node(s)->nout, 6);
  NlDagNode *n = nullptr;
  // This node is never put into the DAG, so the parent numbers 0 to 9 need not name real nodes,
  // and the test must free it itself.
  ASSERT_EQ(nldagnewnode(env, &n, NLDAG_DIVIDE, '=', -1, 0, 0, 0.0), 0);
  for (int k = 0; k < 3; k++) ASSERT_EQ(nldagaddchild(env, n, col(k)), 0);
  for (int k = 0; k < 10; k++) ASSERT_EQ(nldagaddparent(env, n, k), 0);
  EXPECT_EQ(n->nchildren, 3);
  EXPECT_EQ(n->nparents, 10);
  EXPECT_EQ(n->nout, 0);
  freenldagnode(env, &n);
  EXPECT_EQ(n, nullptr);
  EXPECT_TRUE(checkdag(dag));
}

// ---- End of a pass ----------------------------------------------------------------

using NlDagEndPass = NlDagFixture;

TEST_F(NlDagEndPass, AChainWithoutUsersGoesInOneWalk) {
  int r = un(NLDAG_EXP, col(0));
  int qq = un(NLDAG_LOG, r);
  int pp = un(NLDAG_SIN, qq);
  int k = un(NLDAG_COS, col(1), 0, 3, '=');
  std::vector<int32_t> neworder{r, qq, pp, k};
  // No changes: nothing happens, not even the new order.
  ASSERT_EQ(nldagendpass(env, dag, neworder.data(), 4, 0, "none", &work, 1.0), 0);
  EXPECT_EQ(dag->norder, 0);
  EXPECT_EQ(dag->ndeleted, 0);
  work = 0;
  // Handling parents before children lets one walk suffice: deleting pp leaves qq without a
  // parent, and deleting qq does the same to r. k survives because of its result variable 3.
  ASSERT_EQ(nldagendpass(env, dag, neworder.data(), 4, 2, "chain", &work, 1.0), 0);
  EXPECT_TRUE(checkdag(dag));
  for (int id : {r, qq, pp}) EXPECT_EQ(node(id)->state, NLDAG_DELETED);
  EXPECT_EQ(dag->ndeleted, 3);
  EXPECT_EQ(order(), (std::vector<int32_t>{k}));
  EXPECT_EQ(dag->kindcount[NLDAG_EXP] + dag->kindcount[NLDAG_LOG] + dag->kindcount[NLDAG_SIN], 0);
  EXPECT_EQ(dag->kindcount[NLDAG_COS], 1);
  // copy 0.5 * 4, walk 2 * 5, one child per deleted node, compaction 2 * 4 + 1
  EXPECT_EQ(work, 2 + 10 + 3 + 9);
}

TEST_F(NlDagEndPass, AChildWithAnotherParentStays) {
  int r = un(NLDAG_EXP, col(0));
  int pp = un(NLDAG_SIN, r);
  int k = nary(NLDAG_PLUS, {r, col(1)}, 3, '<');
  setorder({r, pp, k});
  // The DAG's own order array is passed as the new order, so the call must cope with source and
  // destination being the same.
  ASSERT_EQ(nldagendpass(env, dag, dag->order, 3, 1, "own", nullptr, 1.0), 0);
  EXPECT_TRUE(checkdag(dag));
  EXPECT_EQ(node(pp)->state, NLDAG_DELETED);
  EXPECT_EQ(node(r)->state, NLDAG_LIVE);
  EXPECT_EQ(order(), (std::vector<int32_t>{r, k}));
}

TEST_F(NlDagEndPass, AFixedNodeLeavesTheOrderButNotItsParents) {
  int f = un(NLDAG_EXP, col(0));
  int g = nary(NLDAG_PLUS, {f, col(1)}, 3, '=');
  setorder({f, g});
  // Fixing is done by hand here: the state changes and param takes a value. f keeps its slot in g
  // and its parent entry, so it must not be counted as deleted.
  node(f)->state = NLDAG_FIXED;
  node(f)->param = 2.5;
  ASSERT_EQ(nldagendpass(env, dag, nullptr, 0, 1, "fix", nullptr, 1.0), 0);
  EXPECT_TRUE(checkdag(dag));
  EXPECT_EQ(order(), (std::vector<int32_t>{g}));
  EXPECT_EQ(node(f)->state, NLDAG_FIXED);
  EXPECT_EQ(node(g)->children[0], f);
  EXPECT_EQ(node(f)->nparents, 1);
  EXPECT_EQ(dag->kindcount[NLDAG_EXP], 0);
  EXPECT_EQ(dag->ndeleted, 0);
  // A second pass does not count the fixed node down again.
  ASSERT_EQ(nldagendpass(env, dag, nullptr, 0, 1, "again", nullptr, 1.0), 0);
  EXPECT_TRUE(checkdag(dag));
}

// ---- Sharing tables ---------------------------------------------------------------

using NlDagTables = NlDagFixture;

TEST_F(NlDagTables, WithoutTablesEveryCallMakesANode) {
  int s = un(NLDAG_SIN, col(0), 0, 3, '<');
  int t = nary(NLDAG_PLUS, {s, col(1)});
  nldagfreetables(env, dag);
  EXPECT_EQ(dag->unarytable, nullptr);
  EXPECT_EQ(dag->narytable, nullptr);
  // s still exists and still matches, but without a table it is not found. The constraint on
  // column 4 goes to s2 alone, and s keeps only column 3.
  int s2 = un(NLDAG_SIN, col(0), 0, 4, '<');
  EXPECT_NE(s2, s);
  EXPECT_NE(un(NLDAG_SIN, col(0)), s2);
  EXPECT_NE(nary(NLDAG_PLUS, {s, col(1)}), t);
  EXPECT_NE(un(NLDAG_POW, s, 2.0), un(NLDAG_POW, s, 2.0));
  EXPECT_NE(bin(NLDAG_DIVIDE, s, t), bin(NLDAG_DIVIDE, s, t));
  EXPECT_EQ(outsof(node(s)), (Out{{3, '<'}}));
  EXPECT_EQ(outsof(node(s2)), (Out{{4, '<'}}));
}

TEST_F(NlDagTables, ResetTablesStartEmpty) {
  int s = un(NLDAG_SIN, col(0));
  // The reset does not enter the existing nodes into the new tables, so s can no longer be shared
  // although it stays a valid node.
  ASSERT_EQ(nldagresettables(env, dag), 0);
  ASSERT_NE(dag->unarytable, nullptr);
  EXPECT_EQ(hashtablesize(dag->unarytable), 0);
  EXPECT_EQ(dag->unarytable->capacity, 16);  // at least 16 entries
  int s2 = un(NLDAG_SIN, col(0));
  EXPECT_NE(s2, s);
  EXPECT_EQ(un(NLDAG_SIN, col(0)), s2);
}

TEST_F(NlDagTables, TablesOfAnEmptyDagStillShare) {
  ASSERT_EQ(nldagresettables(env, dag), 0);
  int s = un(NLDAG_SIN, col(0));
  EXPECT_EQ(un(NLDAG_SIN, col(0)), s);
  int p = nary(NLDAG_PLUS, {s, col(1)});
  EXPECT_EQ(nary(NLDAG_PLUS, {col(1), s}), p);
}

TEST_F(NlDagTables, ADeletedNodeIsNotHandedOutAgain) {
  int s = un(NLDAG_SIN, col(0));
  setorder({s});
  ASSERT_EQ(nldagendpass(env, dag, nullptr, 0, 1, "drop", nullptr, 1.0), 0);
  ASSERT_EQ(node(s)->state, NLDAG_DELETED);
  // If the lookup returned the deleted s, result variable 2 would be attached to a node that is
  // out of use; checkdag refuses deleted nodes with result variables.
  int again = un(NLDAG_SIN, col(0), 0, 2, '=');
  EXPECT_NE(again, s);
  EXPECT_EQ(node(s)->nout, 0);
  EXPECT_EQ(un(NLDAG_SIN, col(0)), again);
}

// ---- Growth -------------------------------------------------------------------------

using NlDagGrowth = NlDagFixture;

TEST_F(NlDagGrowth, ManyNodesRootsAndLinks) {
  std::vector<int32_t> made;
  // Column k % 8 and exponent 1 + k / 8 (integer division) form a different pair for each k, so no
  // two calls share a node: k = 1 and k = 9 both use column 1, with exponents 1 and 2.
  for (int k = 0; k < 60; k++) made.push_back(un(NLDAG_POW, col(k % 8), 1.0 + k / 8, k % 8, '<'));
  EXPECT_EQ(dag->nnodes, 60);
  EXPECT_GE(dag->nodecap, 60);
  EXPECT_EQ(dag->nroots, 60);
  // The counters cover the grown node slots and the columns.
  int s = nary(NLDAG_MULTIPLY, made);
  std::vector<int32_t> reversed(made.rbegin(), made.rend());
  EXPECT_EQ(nary(NLDAG_MULTIPLY, reversed), s);
  // Each equation turns the node's one inequality into a link, which gives 30. For k = 7 the link
  // runs from column 7 to column 0, as (k + 1) % 8 wraps.
  for (int k = 0; k < 30; k++) ASSERT_EQ(nldagaddoutvar(env, dag, node(made[k]), (k + 1) % 8, '='), 0);
  EXPECT_EQ(dag->nlinks, 30);  // each from the old result column to the new one
  EXPECT_TRUE(checkdag(dag));
  std::vector<int32_t> ord(made);
  ord.push_back(s);
  setorder(ord);
  ASSERT_EQ(nldagendpass(env, dag, nullptr, 0, 1, "product unused", nullptr, 1.0), 0);
  EXPECT_EQ(node(s)->state, NLDAG_DELETED);
  EXPECT_EQ(order(), made);
  for (int id : made) EXPECT_EQ(node(id)->nparents, 0);
  EXPECT_TRUE(checkdag(dag));
}

TEST(NlDagGrowthLimit, CountsAtTheLimitAreTooBig) {
  // The limit is inclusive. The argument is a double, so a planned size can be tested before it is
  // converted to an int, whose 32-bit maximum is 2147483647.
  EXPECT_FALSE(nldagtoobig(1999999999.0));
  EXPECT_TRUE(nldagtoobig(2e9));
}

// ---- Columns of the working model --------------------------------------------------

struct NlDagColumns : PrepTest {};

TEST_F(NlDagColumns, AuxiliaryColumnsAreMadeOnce) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {4}, {}, {-1, -2}, {3, 5});
  PresolveModel *pm = build(h, 1);
  ASSERT_NE(pm, nullptr);
  Env *e = E(h);
  NlDag *dag = nullptr;
  ASSERT_EQ(newnldag(e, &dag, 4, 4, pm->ncols), 0);
  int z = -1, z2 = -1, pc = -1;
  // The DAG was made for the model's 2 columns. Each new auxiliary column must raise both
  // pm->ncols and dag->nvars, since column children and counters are bounded by the latter.
  ASSERT_EQ(nldagzerocol(e, pm, dag, &z), 0);
  EXPECT_EQ(z, 2);
  EXPECT_EQ(pm->ncols, 3);
  EXPECT_EQ(pm->lb[z], 0.0);
  EXPECT_EQ(pm->ub[z], 0.0);
  ASSERT_EQ(nldagzerocol(e, pm, dag, &z2), 0);
  EXPECT_EQ(z2, z);
  ASSERT_EQ(nldagposcol(e, pm, dag, &pc), 0);
  EXPECT_EQ(pc, 3);
  EXPECT_EQ(pm->lb[pc], 1e-10);
  EXPECT_EQ(pm->ub[pc], e->TORV_PAR_INFBOUND);
  EXPECT_EQ(dag->nvars, 4);
  EXPECT_EQ(dag->zerocol, z);
  EXPECT_EQ(dag->poscol, pc);
  // Sums over the new columns use their counters.
  const int32_t kids[] = {col(z), col(pc), col(pc)}, other[] = {col(pc), col(z), col(z)};
  int s = -1, t = -1;
  // kids and other use the same two columns and differ only in how often each occurs, which is
  // what the counters are there to tell apart.
  ASSERT_EQ(nldagnary(e, pm, dag, NLDAG_PLUS, '=', 1, kids, 3, &s, nullptr), 0);
  ASSERT_EQ(nldagnary(e, pm, dag, NLDAG_PLUS, '=', 0, other, 3, &t, nullptr), 0);
  EXPECT_NE(s, t);
  EXPECT_TRUE(checkdag(dag));
  EXPECT_EQ(nldagchildlb(pm, dag, col(1)), -2);
  EXPECT_EQ(nldagchildub(pm, dag, col(1)), 5);
  dag->nodes[s]->lb = 7;
  dag->nodes[s]->ub = 8;
  EXPECT_EQ(nldagchildlb(pm, dag, s), 7);
  EXPECT_EQ(nldagchildub(pm, dag, s), 8);
  freenldag(e, &dag);
}

TEST_F(NlDagColumns, MarkingFlagsTheColumnsOfOrderedNodes) {
  TVKmodel *h = load(1, 6, {1, 1, 1, 1, 1, 1}, "<", {4});
  PresolveModel *pm = build(h, 1);
  ASSERT_NE(pm, nullptr);
  Env *e = E(h);
  NlDag *dag = nullptr;
  ASSERT_EQ(newnldag(e, &dag, 4, 4, pm->ncols), 0);
  int a = -1, b = -1, c = -1;
  ASSERT_EQ(nldagunary(e, pm, dag, NLDAG_EXP, '<', 1, col(0), 0, 0.0, 0, &a, nullptr), 0);
  const int32_t kids[] = {a, col(2)};
  ASSERT_EQ(nldagnary(e, pm, dag, NLDAG_PLUS, '=', 3, kids, 2, &b, nullptr), 0);
  ASSERT_EQ(nldagunary(e, pm, dag, NLDAG_SIN, '=', 5, col(4), 0, 0.0, 0, &c, nullptr), 0);
  dag->order[0] = a;
  dag->order[1] = b;
  dag->norder = 2;  // c is not in order
  // Another flag is set beforehand to show that marking adds PCF_NONLINEAR and unmarking removes
  // it without disturbing other bits.
  for (int j = 0; j < 6; j++) pm->colflags[j] = PCF_SOS1;
  double work = 0;
  nldagmarkcols(dag, pm->colflags, &work, 0.5);
  EXPECT_EQ(work, 0.5 * (2 + 2 + 2 + 2 + 2 + 2));  // two nodes, col 0 and 2, results 1 and 3
  // Columns 4 and 5 belong only to c, which is not in the order, so they stay unmarked.
  for (int j = 0; j < 6; j++) EXPECT_EQ(pm->colflags[j], j <= 3 ? PCF_SOS1 | PCF_NONLINEAR : PCF_SOS1) << j;
  nldagunmarkcols(dag, pm->colflags, nullptr, 1.0);
  for (int j = 0; j < 6; j++) EXPECT_EQ(pm->colflags[j], PCF_SOS1) << j;
  freenldag(e, &dag);
}

TEST_F(NlDagColumns, TheWorkingModelFreesItsDag) {
  TVKmodel *h = load(1, 2, {1, 1}, "<", {4});
  PresolveModel *pm = build(h, 1);
  ASSERT_NE(pm, nullptr);
  Env *e = E(h);
  ASSERT_EQ(newnldag(e, &pm->nldag, 4, 4, pm->ncols), 0);
  int s = -1;
  ASSERT_EQ(nldagunary(e, pm, pm->nldag, NLDAG_SIN, '=', 1, col(0), 0, 0.0, 0, &s, nullptr), 0);
  freeprepnldag(e, pm);
  EXPECT_EQ(pm->nldag, nullptr);
  freeprepnldag(e, nullptr);
  freeprepnldag(e, pm);
}

// ---- Out of memory ------------------------------------------------------------------

// A run of operations that makes every list grow at least once; each step
// is checked, and a failing find-or-create must leave the DAG as it was.
int runscenario(Env *env, NlDag **out) {
  // The DAG is created directly in *out, so the caller can free a partly built one after any early
  // return.
  int rc = newnldag(env, out, 1, 1, 6);
  if (rc) return rc;
  NlDag *d = *out;
  auto step = [&](int status) {
    EXPECT_TRUE(checkdag(d));
    return status;
  };
  auto make = [&](auto call) {
    int before = d->nnodes, roots = d->nroots, links = d->nlinks, id = 5;
    int st = call(&id);
    if (st) {
      EXPECT_EQ(d->nnodes, before);
      EXPECT_EQ(d->nroots, roots);
      EXPECT_EQ(d->nlinks, links);
      EXPECT_EQ(id, -1);
    }
    return std::make_pair(step(st), id);
  };
  std::vector<int32_t> ids;
  for (int k = 0; k < 12; k++) {
    auto [st, id] = make([&](int *o) {
      return nldagunary(env, nullptr, d, NLDAG_POW, '<', k % 6, col(k % 3), 1, 2.0 + k, 0, o, nullptr);
    });
    if (st) return st;
    ids.push_back(id);
  }
  // These calls all find ids[0], which starts with {0, '<'}. Four '>' entries on columns 5 to 2
  // follow. The '=' on column 1 turns all five into links, and the '=' on column 0, the smaller
  // one, takes its place and adds a sixth link.
  for (int k = 0; k < 6; k++) {
    // Found nodes take further result variables, then equations and links.
    auto [st, id] = make([&](int *o) {
      return nldagunary(env, nullptr, d, NLDAG_POW, k < 4 ? '>' : '=', 5 - k, col(0), 1, 2.0, 0, o, nullptr);
    });
    if (st) return st;
  }
  std::vector<int32_t> kids{ids[0], ids[1], ids[0], col(4), ids[0], ids[2], ids[3], ids[4], ids[5], ids[6]};
  auto [s1, sum] =
      make([&](int *o) { return nldagnary(env, nullptr, d, NLDAG_PLUS, '=', 2, kids.data(), 10, o, nullptr); });
  if (s1) return s1;
  auto [s2, quo] =
      make([&](int *o) { return nldagbinary(env, nullptr, d, NLDAG_DIVIDE, '=', -1, sum, ids[0], o, nullptr); });
  if (s2) return s2;
  // Room first, so that the slot is never left without its parent entry.
  if ((rc = step(nldagnodegrow(env, d->nodes[ids[11]], 1, 0, 0)))) return rc;
  // No check runs between these two calls: until the slot is set it still names ids[0], which no
  // longer lists this entry.
  nldagdropparent(d, d->nodes[quo], ids[0], 1, nullptr, 1.0);
  if ((rc = step(nldagsetchild(env, d, quo, ids[11], 1)))) return rc;
  const int kinds[] = {NLDAG_SIN, NLDAG_COS, NLDAG_TAN, NLDAG_EXP, NLDAG_LOG, NLDAG_LOGISTIC};
  for (int k = 0; k < 9; k++) {
    auto [st, id] =
        make([&](int *o) { return nldagunary(env, nullptr, d, kinds[k % 6], '=', -1, ids[0], 0, 0.0, 0, o, nullptr); });
    if (st) return st;
  }
  if ((rc = step(nldagmoveparents(env, d, ids[0], ids[7], nullptr, 1.0)))) return rc;
  {
    // A failed replacement leaves both nodes as they were.
    Out before = outsof(d->nodes[ids[8]]), target = outsof(d->nodes[sum]);
    // Leaving both nodes unchanged on failure means that nldagreplacenode has to obtain its memory
    // before it edits either of them. ids[8] is not among sum's children, so the replacement
    // cannot create a cycle.
    int links = d->nlinks, parents = d->nodes[sum]->nparents;
    if ((rc = step(nldagreplacenode(env, d, d->nodes[ids[8]], sum, nullptr, 1.0)))) {
      EXPECT_EQ(outsof(d->nodes[ids[8]]), before);
      EXPECT_EQ(outsof(d->nodes[sum]), target);
      EXPECT_EQ(d->nlinks, links);
      EXPECT_EQ(d->nodes[sum]->nparents, parents);
      return rc;
    }
  }
  if ((rc = step(nldagmoveout(env, d, d->nodes[ids[9]], col(5), nullptr, 1.0)))) return rc;
  for (int k = 0; k < 4; k++)
    if ((rc = step(nldagaddoutvar(env, d, d->nodes[ids[10]], k, k == 3 ? '=' : '<')))) return rc;
  if ((rc = step(nldagresettables(env, d)))) return rc;
  // The tables are empty again, so this call creates the EXP node over sum, and the next one must
  // find it.
  auto [s3, again] =
      make([&](int *o) { return nldagunary(env, nullptr, d, NLDAG_EXP, '=', 1, sum, 0, 0.0, 0, o, nullptr); });
  if (s3) return s3;
  auto [s4, other] =
      make([&](int *o) { return nldagunary(env, nullptr, d, NLDAG_EXP, '<', 3, sum, 0, 0.0, 0, o, nullptr); });
  if (s4) return s4;
  EXPECT_EQ(again, other);
  // Creation order is a valid order here because each child, replaced ones included, has a smaller
  // id than its parent.
  for (int i = 0; i < d->nnodes; i++) d->order[i] = i;
  d->norder = d->nnodes;
  return step(nldagendpass(env, d, nullptr, 0, 1, "end", nullptr, 1.0));
}

TEST(NlDagOutOfMemory, EveryFailedAllocationLeavesAConsistentDagAndNoLeak) {
  TVKenv *fh = nullptr;
  ASSERT_EQ(failingalloc::newenv(&fh), 0);
  Env *env = reinterpret_cast<Env *>(fh);
  bool failed = true;
  int failures = 0;
  for (long k = 0; failed && k < 2000; k++) {
    long start = failingalloc::live.load();
    NlDag *d = nullptr;
    // The countdown selects which allocation of the run fails. k rises until a run gets through
    // without a failure, which ends the loop.
    failingalloc::countdown = k;
    int rc = runscenario(env, &d);
    // Disarming comes before the clean-up and reports whether a failure really took place, which
    // decides the status expected from the run.
    failed = failingalloc::disarm();
    if (failed) {
      EXPECT_EQ(rc, TVK_ERROR_OUT_OF_MEMORY) << "allocation " << k;
      failures++;
    } else {
      EXPECT_EQ(rc, 0);
      ASSERT_NE(d, nullptr);
      EXPECT_GT(d->ndeleted, 0);
    }
    freenldag(env, &d);
    // The count is compared with its value before the run, so memory that env already held is not
    // taken for a leak.
    EXPECT_EQ(failingalloc::live.load(), start) << "allocation " << k;
  }
  // failed would still be true if the limit of 2000 runs had ended the loop. The bound of 40 shows
  // that the scenario really allocates in many places.
  EXPECT_FALSE(failed);
  EXPECT_GT(failures, 40);
  TVKfreeenv(fh);
}

}  // namespace
