// Random expressions over every opcode (the internal POW codes included)
// whose nodes stay inside their functions' smooth domains at a given
// point, for derivative checks against finite differences. Arguments that
// would leave a domain are shifted or scaled by constants, so the point
// stays at distance from every pole, clamp and kink.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "nonlinear/nlautodiff.h"
#include "nonlinear/nlexpr.h"

namespace nltest {

struct ExprArrays {
  std::vector<int32_t> op;
  std::vector<double> data;
  std::vector<int32_t> parent;
  int n() const { return static_cast<int>(op.size()); }
};

class RandomExpr {
 public:
  RandomExpr(uint64_t seed, int ncols) : rng_(seed), ncols_(ncols) {}

  // A new point (kept for the next expression) and an expression at it.
  ExprArrays next(int depth, std::vector<double> *x) {
    x_.assign(static_cast<size_t>(ncols_), 0.0);
    for (double &v : x_) v = uniform(-1.5, 1.5);
    *x = x_;
    Node root = gen(depth);
    ExprArrays e;
    emit(root, -1, &e);
    return e;
  }
  // A sum of k such expressions at one new point: sparser Hessians.
  ExprArrays nextsum(int k, int depth, std::vector<double> *x) {
    x_.assign(static_cast<size_t>(ncols_), 0.0);
    for (double &v : x_) v = uniform(-1.5, 1.5);
    *x = x_;
    Node root = make(tvk::OP_PLUS, gens(k, depth));
    ExprArrays e;
    emit(root, -1, &e);
    return e;
  }
  const int *opcodecounts() const { return used_; }

 private:
  struct Node {
    int op;
    double data;
    std::vector<Node> kids;
    double val;
  };

  std::mt19937_64 rng_;
  int ncols_;
  std::vector<double> x_;
  int used_[22] = {};

  double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng_); }
  int pick(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng_); }
  template <size_t N> double choose(const double (&v)[N]) { return v[pick(0, N - 1)]; }

  Node constant(double c) {
    used_[tvk::OP_CONSTANT]++;
    return {tvk::OP_CONSTANT, c, {}, c};
  }
  Node variable() {
    int j = pick(0, ncols_ - 1);
    used_[tvk::OP_VARIABLE]++;
    return {tvk::OP_VARIABLE, static_cast<double>(j), {}, x_[static_cast<size_t>(j)]};
  }
  Node leaf() { return pick(0, 3) == 0 ? constant(uniform(-2, 2)) : variable(); }

  Node make(int op, std::vector<Node> kids) {
    std::vector<double> args;
    for (const Node &k : kids) args.push_back(k.val);
    used_[op]++;
    double v = tvk::applyopcode(op, static_cast<int>(args.size()), args.data());
    return {op, 0.0, std::move(kids), v};
  }
  // g moved to at least m (a shift by a constant).
  Node atleast(Node g, double m) {
    if (g.val >= m) return g;
    double c = m + 0.5 - g.val;
    return make(tvk::OP_PLUS, {std::move(g), constant(c)});
  }
  // g scaled into [-b, b].
  Node within(Node g, double b) {
    if (std::fabs(g.val) <= b) return g;
    double c = 0.8 * b / std::fabs(g.val);
    return make(tvk::OP_MULTIPLY, {constant(c), std::move(g)});
  }
  // g moved at least m away from 0.
  Node awayfromzero(Node g, double m) {
    if (std::fabs(g.val) >= m) return g;
    double target = g.val < 0 ? -(m + 0.5) : m + 0.5;
    double c = target - g.val;
    return make(tvk::OP_PLUS, {std::move(g), constant(c)});
  }
  Node nonconstant(Node g) { return g.op == tvk::OP_CONSTANT ? variable() : g; }

  std::vector<Node> gens(int k, int depth) {
    std::vector<Node> v;
    for (int i = 0; i < k; i++) v.push_back(gen(depth));
    return v;
  }

  Node gen(int depth) {
    if (depth == 0 || pick(0, 9) == 0) return leaf();
    int d = depth - 1;
    int op = pick(tvk::OP_PLUS, tvk::OP_POWCONSTBASE);
    Node r = build(op, d);
    return within(std::move(r), 4.0);
  }

  Node build(int op, int d) {
    using namespace tvk;
    switch (op) {
      case OP_PLUS:
      case OP_MULTIPLY: return make(op, gens(pick(0, 3), d));
      case OP_MINUS: return make(op, gens(2, d));
      case OP_DIVIDE: return make(op, {gen(d), awayfromzero(gen(d), 0.5)});
      case OP_SQRT:
      case OP_LOG:
      case OP_LOG2:
      case OP_LOG10: return make(op, {atleast(gen(d), 0.3)});
      case OP_TAN: return make(op, {within(gen(d), 1.0)});
      case OP_EXP: return make(op, {within(gen(d), 2.0)});
      case OP_POW: return make(op, {atleast(gen(d), 0.5), within(gen(d), 2.0)});
      case OP_POWCONSTEXP: {
        static const double exps[] = {0, 1, 2, 3, -1, 0.5, 2.5};
        double a = choose(exps);
        Node base = within(gen(d), 2.0);
        if (a < 0 || a != std::floor(a)) base = atleast(std::move(base), 0.3);
        return make(op, {std::move(base), constant(a)});
      }
      case OP_POWCONSTBASE: {
        static const double bases[] = {0.5, 2, 3};
        return make(op, {constant(choose(bases)), nonconstant(within(gen(d), 2.0))});
      }
      case OP_SIGNPOW: {
        static const double exps[] = {1, 1.5, 2, 3};
        return make(op, {within(awayfromzero(gen(d), 0.3), 2.0), constant(choose(exps))});
      }
      default: return make(op, {within(gen(d), 3.0)});  // UMINUS, SQUARE, SIN, COS, LOGISTIC, TANH
    }
  }

  void emit(const Node &nd, int parent, ExprArrays *e) {
    int me = e->n();
    e->op.push_back(nd.op);
    e->data.push_back(nd.data);
    e->parent.push_back(parent);
    for (const Node &k : nd.kids) emit(k, me, e);
  }
};

}  // namespace nltest
