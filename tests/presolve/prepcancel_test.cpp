// Nonzero cancellation on the linked working model: hand-made rows and
// columns whose multiplier choice, acceptance rules and results are known;
// the sign pattern and the entry update helpers; generated integer models
// checked by enumeration (the working model keeps exactly the feasible
// points, mapped through the column shifts it logged), with every live
// row's stored activity equal to a recomputation after each call, also
// when a tiny work limit ends the call early; and whole MIPs solved through
// the reduction and with presolve on and off.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "prepfixture.h"
#include "model/model.h"
#include "presolve/prepcancel.h"
#include "presolve/presolve.h"
#include "presolve/presolverec.h"
#include "presolve/redlog.h"

namespace {

// A small model: dense rows, senses '<', '>' or '='.
struct Gen {
  int n = 0, m = 0;
  std::vector<double> a, rhs, lb, ub, obj;
  std::string sense, vtype;
  double at(int i, int j) const { return a[static_cast<size_t>(i) * n + j]; }
  void addrow(const std::vector<double> &row, char s, double r) {
    a.insert(a.end(), row.begin(), row.end());
    sense += s;
    rhs.push_back(r);
    m++;
  }
};

// The working model as plain data: rows over the columns with sides and
// senses, bounds and types; used to compare before and after a call.
struct Snapshot {
  int n = 0;
  std::vector<std::vector<std::pair<int, double>>> rows;  // live rows only
  std::vector<double> rhs;
  std::string sense;
  std::vector<double> lb, ub;
  std::string type;
};

Snapshot snapshot(const tvk::PresolveModel *pm) {
  Snapshot s;
  s.n = pm->ncols;
  for (int r = 0; r < pm->nrows; r++) {
    if (pm->rowcnt[r] < 0) continue;
    std::vector<std::pair<int, double>> row;
    for (const tvk::PresolveNz *z = pm->rowhead[r]; z; z = z->nextinrow)
      if (z->col >= 0) row.emplace_back(z->col, z->value);
    s.rows.push_back(row);
    s.rhs.push_back(pm->rhs[r]);
    s.sense += pm->sense[r];
  }
  for (int j = 0; j < pm->ncols; j++) {
    s.lb.push_back(pm->lb[j]);
    s.ub.push_back(pm->ub[j]);
    s.type += pm->coltype ? pm->coltype[j] : 'C';
  }
  return s;
}

bool feasible(const Snapshot &s, const std::vector<double> &x) {
  for (int j = 0; j < s.n; j++) {
    if (x[j] < s.lb[j] - 1e-9 || x[j] > s.ub[j] + 1e-9) return false;
    if (s.type[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-9) return false;
  }
  for (size_t i = 0; i < s.rows.size(); i++) {
    double act = 0;
    for (auto [j, v] : s.rows[i]) act += v * x[j];
    if (act > s.rhs[i] + 1e-7) return false;
    if (s.sense[i] == '=' && act < s.rhs[i] - 1e-7) return false;
  }
  return true;
}

// Calls visit on every integer point of the box (false when it is larger
// than the limit or not finite).
bool eachpoint(const std::vector<double> &lb, const std::vector<double> &ub,
               const std::function<void(const std::vector<double> &)> &visit, double limit = 4e5) {
  double size = 1;
  for (size_t j = 0; j < lb.size(); j++) {
    if (std::fabs(lb[j]) >= 1e29 || std::fabs(ub[j]) >= 1e29) return false;
    size *= std::floor(ub[j]) - std::ceil(lb[j]) + 1;
  }
  if (size > limit) return false;
  std::vector<double> x(lb.size());
  for (size_t j = 0; j < lb.size(); j++) x[j] = std::ceil(lb[j]);
  while (true) {
    visit(x);
    size_t j = 0;
    while (j < x.size() && ++x[j] > std::floor(ub[j])) {
      x[j] = std::ceil(lb[j]);
      j++;
    }
    if (j == x.size()) return true;
  }
}

// The column shifts logged after `since`, oldest first.
std::vector<tvk::RedColXform2> shifts(const tvk::PresolveModel *pm, const tvk::ReductionRec *since) {
  std::vector<tvk::RedColXform2> out;
  for (const tvk::ReductionRec *r = pm->loghead; r && r != since; r = r->next) {
    EXPECT_EQ(r->type, tvk::RED_COLXFORM2);
    if (r->type == tvk::RED_COLXFORM2) out.insert(out.begin(), *static_cast<const tvk::RedColXform2 *>(r->payload));
  }
  return out;
}

std::vector<double> forward(std::vector<double> x, const std::vector<tvk::RedColXform2> &sh) {
  for (const auto &s : sh) x[s.col] = (x[s.col] - s.b * x[s.partner] - s.c) / s.a;
  return x;
}

std::vector<double> backward(std::vector<double> x, const std::vector<tvk::RedColXform2> &sh) {
  for (auto it = sh.rbegin(); it != sh.rend(); ++it) x[it->col] = it->a * x[it->col] + it->b * x[it->partner] + it->c;
  return x;
}

// Every live row's stored activity against a recomputation from scratch.
void expectactivitiescurrent(tvk::PresolveModel *pm, tvk::Env *env) {
  double inf = env->TORV_PAR_INFBOUND;
  for (int r = 0; r < pm->nrows; r++) {
    if (pm->rowcnt[r] < 0) continue;
    int cn, cx;
    double mn, mx;
    tvk::preprowactivity(pm, r, &cn, &mn, &cx, &mx, nullptr, inf);
    mn -= pm->rhs[r];
    mx -= pm->rhs[r];
    EXPECT_EQ(pm->mininf[r], cn) << "row " << r;
    EXPECT_EQ(pm->maxinf[r], cx) << "row " << r;
    EXPECT_NEAR(pm->minrel[r], mn, 1e-9 * std::max(1.0, std::fabs(mn))) << "row " << r;
    EXPECT_NEAR(pm->maxrel[r], mx, 1e-9 * std::max(1.0, std::fabs(mx))) << "row " << r;
  }
}

TVKmodel *loadgen(TVKenv *env, const Gen &p) {
  std::vector<int> beg, len, ind;
  std::vector<double> val;
  for (int j = 0; j < p.n; j++) {
    beg.push_back(static_cast<int>(ind.size()));
    for (int i = 0; i < p.m; i++)
      if (p.at(i, j) != 0) {
        ind.push_back(i);
        val.push_back(p.at(i, j));
      }
    len.push_back(static_cast<int>(ind.size()) - beg.back());
  }
  TVKmodel *h = nullptr;
  EXPECT_EQ(TVKloadmodel(env, &h, "cancel", p.n, p.m, 1, 0.0, p.obj.data(), p.sense.c_str(), p.rhs.data(),
                         beg.data(), len.data(), ind.data(), val.data(), p.lb.data(), p.ub.data(),
                         p.vtype.empty() ? nullptr : p.vtype.c_str(), nullptr, nullptr),
            0);
  EXPECT_EQ(TVKupdatemodel(h), 0);
  TVKsetintparam(TVKgetenv(h), "OutputFlag", 0);
  return h;
}

struct Cancel : PrepTest {
  TVKmodel *h = nullptr;
  tvk::PresolveModel *pm = nullptr;
  tvk::WorkCounter counter{};

  tvk::PresolveModel *make(const Gen &g) {
    h = loadgen(env, g);
    owned.push_back(h);
    pm = build(h, 1, &counter);
    if (pm) tvk::prepcomputeactivity(pm, E(h), 0, nullptr);
    return pm;
  }
  tvk::Env *e() { return E(h); }
  int run(int colmode, int mode) { return tvk::prepcancelnz(pm, e(), colmode, mode, nullptr, &counter); }
  Line row(int r) const { return linkedrow(pm, r); }
  Line col(int j) const { return linkedcol(pm, j); }
};

// ---- Row mode on hand-made rows -----------------------------------------------

struct RowCase {
  const char *name;
  int n;
  std::vector<double> a;  // dense rows; row 0 is the pivot equality
  std::string sense;
  std::vector<double> rhs;
  std::string vtype;
  int mode;
  std::vector<double> row1;  // row 1 afterwards (dense)
  double rhs1;
};

TEST_F(Cancel, AnEqualityRowCancelsWhatItCanInTheRowsThatShareItsColumns) {
  const RowCase cases[] = {
      {"both shared entries cancel", 3, {1, 1, 0, 2, 2, 1}, "=<", {1, 5}, "BBI", 0, {0, 0, 1}, 3},
      {"a ratio just off the others poisons the slot", 3, {1, 1, 0, 2, 2.00000002, 1}, "=<", {1, 5}, "BBI", 3,
       {2, 2.00000002, 1}, 5},
      {"a multiplier of 5000 is not used", 3, {1, 1, 0, 5000, 5000, 1}, "=<", {1, 5005}, "BBI", 3,
       {5000, 5000, 1}, 5005},
      {"a multiplier of 0.0005 is not used", 3, {1, 1, 0, 0.0005, 0.0005, 1}, "=<", {1, 1}, "BBI", 3,
       {0.0005, 0.0005, 1}, 1},
      {"mode 0 creates no fill-in", 4, {1, 1, 1, 0, 2, 2, 0, 1}, "=<", {1, 3}, "BBBB", 0, {2, 2, 0, 1}, 3},
      {"mode 3 fills the missing column", 4, {1, 1, 1, 0, 2, 2, 0, 1}, "=<", {1, 3}, "BBBB", 3, {0, 0, -2, 1}, 1},
      {"mode 1 fills a row left with two entries", 4, {1, 1, 1, 0, 2, 2, 0, 1}, "=<", {1, 3}, "BBBB", 1,
       {0, 0, -2, 1}, 1},
      {"a two-entry pivot allows no fill-in", 3, {1, 1, 0, 2, 0, 1}, "=<", {1, 3}, "BBB", 3, {2, 0, 1}, 3},
      {"a negative fill into an all-positive row is refused", 6,
       {1, 1, 1, 1, 0, 0, 2, 2, 3, 0, 1, 1}, "=<", {1, 4}, "BBBBBB", 3, {2, 2, 3, 0, 1, 1}, 4},
      {"a mixed-sign row takes the fill", 6, {1, 1, 1, 1, 0, 0, 2, 2, 3, 0, 1, -1}, "=<", {1, 4}, "BBBBBB", 3,
       {0, 0, 1, -2, 1, -1}, 2},
      {"the fill column must be binary", 6, {1, 1, 1, 1, 0, 0, 2, 2, 3, 0, 1, -1}, "=<", {1, 4}, "BBBIBB", 3,
       {2, 2, 3, 0, 1, -1}, 4},
      {"a row of the other sign takes a multiple of 1/2", 3, {2, 2, 0, -1, -1, 1}, "=<", {2, 1}, "BBI", 0,
       {0, 0, 1}, 2},
  };
  for (const RowCase &c : cases) {
    SCOPED_TRACE(c.name);
    Gen g;
    g.n = c.n;
    g.a = c.a;
    g.m = static_cast<int>(c.sense.size());
    g.sense = c.sense;
    g.rhs = c.rhs;
    g.lb.assign(c.n, 0.0);
    g.ub.assign(c.n, 1.0);
    for (int j = 0; j < c.n; j++)
      if (c.vtype[j] == 'I') g.ub[j] = 5.0;
    g.obj.assign(c.n, 0.0);
    g.vtype = c.vtype;
    ASSERT_NE(make(g), nullptr);
    Line pivot = row(0);
    ASSERT_EQ(run(0, c.mode), 0);
    Line want;
    for (int j = 0; j < c.n; j++)
      if (c.row1[j] != 0) want.emplace_back(j, c.row1[j]);
    Line got = row(1);
    ASSERT_EQ(got.size(), want.size());
    for (size_t t = 0; t < want.size(); t++) {
      EXPECT_EQ(got[t].first, want[t].first);
      EXPECT_NEAR(got[t].second, want[t].second, 1e-12);
    }
    EXPECT_NEAR(pm->rhs[1], c.rhs1, 1e-12);
    EXPECT_EQ(row(0), pivot);
    EXPECT_EQ(pm->loghead, nullptr);  // rows combine without a record
    expectactivitiescurrent(pm, e());
  }
}

// A pivot whose shortest column is too long is passed over.
TEST_F(Cancel, APivotWhoseShortestColumnHasMoreThan200EntriesIsSkipped) {
  for (int others : {199, 200}) {
    SCOPED_TRACE(others);
    Gen g;
    g.n = 2 + others;
    std::vector<double> p(g.n, 0.0);
    p[0] = p[1] = 1;
    g.addrow(p, '=', 1);
    for (int i = 0; i < others; i++) {
      std::vector<double> r(g.n, 0.0);
      r[0] = r[1] = 2;
      r[2 + i] = 1;
      g.addrow(r, '<', 5);
    }
    g.lb.assign(g.n, 0.0);
    g.ub.assign(g.n, 1.0);
    for (int j = 2; j < g.n; j++) g.ub[j] = 5.0;
    g.obj.assign(g.n, 0.0);
    g.vtype = std::string(2, 'B') + std::string(others, 'I');
    ASSERT_NE(make(g), nullptr);
    ASSERT_EQ(run(0, 3), 0);
    int cancelled = 0;
    for (int i = 1; i <= others; i++) cancelled += pm->rowcnt[i] == 1;
    EXPECT_EQ(cancelled, others == 199 ? others : 0);
  }
}

// ---- Column mode on hand-made columns -------------------------------------------

// Columns h (the pivot, implied free by row 0), a, k1, k2 over four rows;
// k1 and k2 are multiples of h on those rows.
struct ColCase {
  const char *name;
  double l1, l2;     // k1 = l1 * h, k2 = l2 * h on the pivot's rows
  std::string vtype;  // h, a, k1, k2
  int k1left, k2left;  // live entries of k1 and k2 afterwards
  double lbh, ubh;     // bounds of h afterwards
};

TEST_F(Cancel, AnImpliedFreeColumnShiftsTheColumnsThatRepeatIt) {
  const double hc[4] = {1, 2, 1, -1};
  const ColCase cases[] = {
      {"two multiples cancel whole columns", 2, -1, "IIII", 0, 0, -12, 14},
      {"a refused 1.5 leaves a saving of 4, too little", 1.5, -1, "IIII", 4, 4, -10, 10},
      {"a multiplier of 2.00000000001 is applied as 2", 2.00000000001, -1, "IIII", 0, 0, -12, 14},
      {"an integer pivot refuses a continuous candidate", 2, -1, "IICI", 4, 4, -10, 10},
      {"a continuous pivot takes a multiplier of 1.5", 1.5, -1, "CICI", 0, 0, -12, 13},
  };
  for (const ColCase &c : cases) {
    SCOPED_TRACE(c.name);
    Gen g;
    g.n = 4;
    for (int i = 0; i < 4; i++) {
      std::vector<double> r = {hc[i], i == 0 ? -1.0 : 0.0, c.l1 * hc[i], c.l2 * hc[i]};
      if (i == 0) g.addrow(r, '=', 0);
      else g.addrow(r, '<', 40);
    }
    g.lb = {-10, 0, 0, 0};
    g.ub = {10, 3, 2, 2};
    g.obj = {1, 1, 1, 1};
    g.vtype = c.vtype;
    ASSERT_NE(make(g), nullptr);
    const tvk::ReductionRec *since = pm->loghead;
    ASSERT_EQ(run(1, 3), 0);
    EXPECT_EQ(pm->colcnt[2], c.k1left);
    EXPECT_EQ(pm->colcnt[3], c.k2left);
    EXPECT_DOUBLE_EQ(pm->lb[0], c.lbh);
    EXPECT_DOUBLE_EQ(pm->ub[0], c.ubh);
    bool applied = c.k1left == 0;
    EXPECT_EQ(shifts(pm, since).size(), applied ? 2u : 0u);
    // The objective follows the shift x_h = x_h' + m x_k: obj(k) += m obj(h).
    double m1 = c.vtype[0] == 'C' ? -c.l1 : -std::round(c.l1);
    EXPECT_NEAR(pm->obj[2], applied ? 1 + m1 : 1, 1e-12);
    EXPECT_NEAR(pm->obj[3], applied ? 1 - c.l2 : 1, 1e-12);
    EXPECT_EQ(pm->coltype[0], c.vtype[0]);
    expectactivitiescurrent(pm, e());
  }
}

// ---- Helpers ----------------------------------------------------------------------

TEST_F(Cancel, TheSignPatternOfARowIsCachedAfterOneWalk) {
  Gen g;
  g.n = 3;
  g.addrow({1, 2, 0}, '<', 3);
  g.addrow({-1, -2, -1}, '<', 0);
  g.addrow({1, -2, 0}, '<', 3);
  g.addrow({0, 0, 0}, '<', 3);
  g.lb.assign(3, 0.0);
  g.ub.assign(3, 1.0);
  g.obj.assign(3, 0.0);
  ASSERT_NE(make(g), nullptr);
  const int want[4] = {3, 5, 1, 7};
  std::vector<int32_t> cache(4, 0);
  for (int r = 0; r < 4; r++) {
    if (pm->rowcnt[r] < 0) continue;
    tvk::WorkCounter w{};
    EXPECT_EQ(tvk::preprowsignflags(pm->rowhead, 1.0, cache.data(), r, &w), want[r]) << r;
    double walked = w.work;
    EXPECT_EQ(tvk::preprowsignflags(pm->rowhead, 1.0, cache.data(), r, &w), want[r]) << r;
    EXPECT_EQ(w.work, walked) << r;  // the second answer comes from the cache
  }
}

TEST_F(Cancel, AnEntryUpdatedBelowTheThresholdLeavesBothChainsAndTheActivity) {
  struct Upd {
    const char *name;
    double delta;
    bool gone;
  };
  const Upd cases[] = {{"to 5e-11", -1 + 5e-11, true}, {"to exactly zero", -1, true}, {"to 3", 2, false}};
  for (const Upd &c : cases) {
    SCOPED_TRACE(c.name);
    Gen g;
    g.n = 2;
    g.addrow({1, 1}, '<', 4);
    g.lb = {0, 0};
    g.ub = {1e30, 2};  // column 0 unbounded above: an infinite contribution
    g.obj = {0, 0};
    ASSERT_NE(make(g), nullptr);
    tvk::PresolveNz *z = pm->colhead[0];
    while (z->col < 0) z = z->nextincol;
    int deleted = -1;
    tvk::prepcancelupdnz(e(), pm, 1, z, &deleted, c.delta);
    EXPECT_EQ(deleted, c.gone ? 1 : 0);
    EXPECT_EQ(pm->rowcnt[0], c.gone ? 1 : 2);
    EXPECT_EQ(pm->colcnt[0], c.gone ? 0 : 1);
    EXPECT_EQ(static_cast<int>(row(0).size()), c.gone ? 1 : 2);
    EXPECT_EQ(static_cast<int>(col(0).size()), c.gone ? 0 : 1);
    expectactivitiescurrent(pm, e());
  }
}

// ---- Generated models --------------------------------------------------------------

// An equality over a few columns and rows that repeat a multiple of it,
// some with one coefficient changed or one column missing, plus noise.
Gen rowmodel(unsigned seed) {
  std::mt19937 r(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(r); };
  Gen g;
  g.n = 6;
  for (int j = 0; j < g.n; j++) {
    int kind = pick(0, 2);
    g.lb.push_back(kind == 2 ? -1 : 0);
    g.ub.push_back(kind == 0 ? 1 : kind == 1 ? 2 : 1);
    g.vtype += kind == 0 ? 'B' : 'I';
    g.obj.push_back(pick(-4, 4));
  }
  std::vector<double> x0(g.n);
  for (int j = 0; j < g.n; j++) x0[j] = pick(static_cast<int>(g.lb[j]), static_cast<int>(g.ub[j]));
  auto act = [&](const std::vector<double> &row) {
    double s = 0;
    for (int j = 0; j < g.n; j++) s += row[j] * x0[j];
    return s;
  };
  std::vector<int> cols(g.n);
  for (int j = 0; j < g.n; j++) cols[j] = j;
  std::shuffle(cols.begin(), cols.end(), r);
  int s = pick(2, 4);
  std::vector<double> piv(g.n, 0.0);
  const double coefs[] = {1, 2, 3, -1, -2};
  for (int t = 0; t < s; t++) piv[cols[t]] = coefs[pick(0, 4)];
  g.addrow(piv, '=', act(piv));
  const double lambdas[] = {1, -1, 2, -2, 0.5, 3};
  for (int k = pick(2, 4); k > 0; k--) {
    double l = lambdas[pick(0, 5)];
    std::vector<double> row(g.n, 0.0);
    for (int t = 0; t < s; t++) row[cols[t]] = l * piv[cols[t]];
    int twist = pick(0, 3);
    if (twist == 1) row[cols[pick(0, s - 1)]] = 0;
    if (twist == 2) row[cols[pick(0, s - 1)]] += pick(0, 1) ? 1 : -1;
    for (int e = pick(0, 2); e > 0; e--) row[cols[pick(s, g.n - 1)]] = coefs[pick(0, 4)];
    int kind = pick(0, 4);
    if (kind == 0) g.addrow(row, '=', act(row));
    else if (kind == 1) g.addrow(row, '>', act(row) - pick(0, 2));
    else g.addrow(row, '<', act(row) + pick(0, 2));
  }
  std::vector<double> noise(g.n, 0.0);
  for (int j = 0; j < g.n; j++) noise[j] = pick(0, 1) ? coefs[pick(0, 4)] : 0;
  g.addrow(noise, '<', act(noise) + pick(0, 1));
  return g;
}

// An integer column h fixed by equality row 0 to a + b - sum l_k x_k (so
// its bounds, at most one wider than that range, are implied) and candidate columns that repeat h on its
// rows, some with a coefficient changed or a row missing.
Gen colmodel(unsigned seed) {
  std::mt19937 r(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(r); };
  Gen g;
  const int nk = 3, m = 4;
  g.n = 3 + nk;  // h, a, b, candidates
  std::vector<double> hc(m);
  hc[0] = 1;
  const double coefs[] = {1, 2, -1, -2, 3};
  for (int i = 1; i < m; i++) hc[i] = coefs[pick(0, 4)];
  const double lambdas[] = {1, -1, 2, -2};
  std::vector<std::vector<double>> rows(m, std::vector<double>(g.n, 0.0));
  for (int i = 0; i < m; i++) rows[i][0] = hc[i];
  rows[0][1] = rows[0][2] = -1;
  for (int k = 0; k < nk; k++) {
    double l = lambdas[pick(0, 3)];
    int twist = pick(0, 3), at = pick(1, m - 1);
    for (int i = 0; i < m; i++) rows[i][3 + k] = l * hc[i];
    if (twist == 1) rows[at][3 + k] = 0;
    if (twist == 2) rows[at][3 + k] += 1;
  }
  g.lb = {-30, 0, 0};
  g.ub = {30, 2, 2};
  g.vtype = "III";
  for (int k = 0; k < nk; k++) {
    g.lb.push_back(0);
    g.ub.push_back(2);
    g.vtype += pick(0, 2) ? 'I' : 'B';
    if (g.vtype.back() == 'B') g.ub.back() = 1;
  }
  for (int j = 0; j < g.n; j++) g.obj.push_back(pick(-3, 3));
  // The bounds of h: what row 0 implies, or one more.
  double lo = 0, hi = 0;
  for (int j = 1; j < g.n; j++) {
    lo += std::min(-rows[0][j] * g.lb[j], -rows[0][j] * g.ub[j]);
    hi += std::max(-rows[0][j] * g.lb[j], -rows[0][j] * g.ub[j]);
  }
  g.lb[0] = lo - pick(0, 1);
  g.ub[0] = hi + pick(0, 1);
  std::vector<double> x0(g.n);
  for (int j = 1; j < g.n; j++) x0[j] = pick(static_cast<int>(g.lb[j]), static_cast<int>(g.ub[j]));
  x0[0] = 0;
  for (int j = 1; j < g.n; j++) x0[0] -= rows[0][j] * x0[j];
  for (int i = 0; i < m; i++) {
    double s = 0;
    for (int j = 0; j < g.n; j++) s += rows[i][j] * x0[j];
    if (i == 0) g.addrow(rows[i], '=', s);
    else g.addrow(rows[i], pick(0, 1) ? '<' : '>', s + (pick(0, 1) ? 1 : -1) * pick(0, 3));
  }
  // Keep x0 feasible: a '>' row got a side below its activity.
  for (int i = 1; i < m; i++) {
    double s = 0;
    for (int j = 0; j < g.n; j++) s += rows[i][j] * x0[j];
    if (g.sense[i] == '>') g.rhs[i] = std::min(g.rhs[i], s);
    else g.rhs[i] = std::max(g.rhs[i], s);
  }
  return g;
}

// The working model keeps exactly its integer points: each point of the
// model before the call maps to one after it and back.
void expectsamepoints(const Snapshot &before, const Snapshot &after, const std::vector<tvk::RedColXform2> &sh,
                      int *checked) {
  bool done = eachpoint(before.lb, before.ub, [&](const std::vector<double> &x) {
    if (feasible(before, x)) {
      ASSERT_TRUE(feasible(after, forward(x, sh)));
    }
  });
  if (!done) return;
  done = eachpoint(after.lb, after.ub, [&](const std::vector<double> &y) {
    if (feasible(after, y)) {
      ASSERT_TRUE(feasible(before, backward(y, sh)));
    }
  });
  *checked += done;
}

struct GenRun {
  int colmode;
  bool starved;  // a tiny presolve work limit ends every call after one pivot
};

TEST_F(Cancel, GeneratedModelsKeepTheirPointsAndCurrentActivities) {
  const GenRun runs[] = {{0, false}, {0, true}, {1, false}, {1, true}};
  for (const GenRun &gr : runs) {
    int changed = 0, checked = 0;
    for (unsigned seed = 1; seed <= 60; seed++) {
      for (int mode = 0; mode <= 3; mode++) {
        SCOPED_TRACE(testing::Message() << "colmode " << gr.colmode << " starved " << gr.starved << " seed "
                                        << seed << " mode " << mode);
        Gen g = gr.colmode ? colmodel(seed) : rowmodel(seed);
        if (!make(g)) continue;
        if (gr.starved) {
          pm->workscale = 1e8;
          pm->worklimit = 1.0;
        }
        Snapshot before = snapshot(pm);
        const tvk::ReductionRec *since = pm->loghead;
        int calls = gr.starved ? 3 : 1;
        for (int t = 0; t < calls; t++) {
          ASSERT_EQ(run(gr.colmode, mode), 0);
          expectactivitiescurrent(pm, e());
        }
        if (gr.starved) {
          EXPECT_LT(pm->steplimit, 0);
        }
        changed += pm->ncoefmod > 0;
        if (HasFatalFailure()) return;
        expectsamepoints(before, snapshot(pm), shifts(pm, since), &checked);
        if (HasFatalFailure()) return;
      }
    }
    // A set in which nothing is cancelled, or nothing can be enumerated,
    // would test little.
    EXPECT_GT(changed, 150) << gr.colmode << gr.starved;
    EXPECT_GT(checked, 200) << gr.colmode << gr.starved;
  }
}

// ---- Whole MIPs ----------------------------------------------------------------------

// The model's value at x, or NaN when x violates it.
double value(const Gen &g, const std::vector<double> &x) {
  double obj = 0;
  for (int j = 0; j < g.n; j++) {
    if (x[j] < g.lb[j] - 1e-6 || x[j] > g.ub[j] + 1e-6) return NAN;
    obj += g.obj[j] * x[j];
  }
  for (int i = 0; i < g.m; i++) {
    double act = 0;
    for (int j = 0; j < g.n; j++) act += g.at(i, j) * x[j];
    if ((g.sense[i] != '>' && act > g.rhs[i] + 1e-6) || (g.sense[i] != '<' && act < g.rhs[i] - 1e-6)) return NAN;
  }
  return obj;
}

double bruteforce(const Gen &g) {
  double best = INFINITY;
  eachpoint(g.lb, g.ub, [&](const std::vector<double> &x) {
    double v = value(g, x);
    if (!std::isnan(v)) best = std::min(best, v);
  });
  return best;
}

double solve(TVKenv *env, const Gen &g, int presolve) {
  TVKmodel *h = loadgen(env, g);
  TVKsetintparam(TVKgetenv(h), "Presolve", presolve);
  EXPECT_EQ(TVKoptimize(h), 0);
  int status = 0;
  TVKgetintattr(h, "Status", &status);
  double obj = INFINITY;
  if (status == TVK_OPTIMAL) {
    std::vector<double> x(static_cast<size_t>(g.n));
    TVKgetdblattrarray(h, "X", 0, g.n, x.data());
    obj = value(g, x);
    EXPECT_FALSE(std::isnan(obj));
  }
  TVKfreemodel(h);
  return obj;
}

// The optimum through cancellation alone: the working model after both
// modes, its presolved model solved without presolve and mapped back.
double solvecancelled(TVKenv *env, const Gen &g, bool *changed) {
  TVKmodel *h = loadgen(env, g);
  tvk::Model *M = reinterpret_cast<tvk::Model *>(h);
  tvk::PresolveModel *pm = nullptr;
  double obj = NAN;
  EXPECT_EQ(tvk::buildpresolvemodel(M, nullptr, 1, nullptr, &pm), 0);
  if (pm) {
    tvk::prepcomputeactivity(pm, M->env, 0, nullptr);
    EXPECT_EQ(tvk::prepcancelnz(pm, M->env, 0, 3, nullptr, nullptr), 0);
    EXPECT_EQ(tvk::prepcancelnz(pm, M->env, 1, 3, nullptr, nullptr), 0);
    *changed = pm->ncoefmod > 0;
    EXPECT_EQ(tvk::buildpresolvedmodel(M, pm, nullptr), 0);
    tvk::freepresolvemodel(M->env, &pm);
  }
  if (M->presolved) {
    TVKmodel *ph = reinterpret_cast<TVKmodel *>(M->presolved);
    TVKsetintparam(TVKgetenv(ph), "Presolve", 0);
    TVKsetintparam(TVKgetenv(ph), "OutputFlag", 0);
    EXPECT_EQ(TVKoptimize(ph), 0);
    int status = 0;
    TVKgetintattr(ph, "Status", &status);
    obj = INFINITY;
    if (status == TVK_OPTIMAL) {
      std::vector<double> px(static_cast<size_t>(M->presolved->pdata->numvars)), x(static_cast<size_t>(g.n));
      TVKgetdblattrarray(ph, "X", 0, static_cast<int>(px.size()), px.data());
      EXPECT_EQ(tvk::uncrushsol(M, px.data(), x.data(), g.n), 0);
      obj = value(g, x);
      EXPECT_FALSE(std::isnan(obj));
    }
  }
  TVKfreemodel(h);
  return obj;
}

TEST_F(Cancel, MipsKeepTheirOptimumThroughCancellationAndUnderPresolve) {
  int changed = 0, solved = 0;
  for (unsigned seed = 1; seed <= 60; seed++) {
    for (int kind = 0; kind < 2; kind++) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " kind " << kind);
      Gen g = kind ? colmodel(seed) : rowmodel(seed);
      double best = bruteforce(g);
      bool ch = false;
      double off = solve(env, g, 0), on = solve(env, g, -1), cut = solvecancelled(env, g, &ch);
      changed += ch;
      solved += std::isfinite(best);
      if (std::isinf(best)) {
        EXPECT_TRUE(std::isinf(off) && std::isinf(on) && std::isinf(cut)) << off << " " << on << " " << cut;
        continue;
      }
      EXPECT_NEAR(off, best, 1e-6);
      EXPECT_NEAR(on, best, 1e-6);
      EXPECT_NEAR(cut, best, 1e-6);
    }
  }
  EXPECT_GT(changed, 80);
  EXPECT_GT(solved, 100);
}

}  // namespace
