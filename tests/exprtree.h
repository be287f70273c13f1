// Expression trees written as nested calls, flattened into the three
// arrays of an expression (opcode, data, parent) in pre-order.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "nonlinear/nlexpr.h"

namespace tvktest {

struct T {
  int op;
  double d;
  std::vector<T> kids;
};
inline T V(int j) { return {tvk::OP_VARIABLE, static_cast<double>(j), {}}; }
inline T C(double v) { return {tvk::OP_CONSTANT, v, {}}; }
inline T N(int op, std::vector<T> k) { return {op, 0, std::move(k)}; }
// An operator node with a data entry of its own (a node id).
inline T N(int op, int id, std::vector<T> k) { return {op, static_cast<double>(id), std::move(k)}; }

struct Arrays {
  std::vector<int32_t> op, parent;
  std::vector<double> data;
  void put(const T &t, int p) {
    int me = static_cast<int>(op.size());
    op.push_back(t.op);
    parent.push_back(p);
    data.push_back(t.d);
    for (const T &k : t.kids) put(k, me);
  }
};

inline Arrays arrays(const T &t) {
  Arrays a;
  a.put(t, -1);
  return a;
}

}  // namespace tvktest
