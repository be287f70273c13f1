// Helpers shared by the numeric kernels of the barrier factor: panel
// geometry, the published panel states and the value blocks viewed in
// either precision.
#pragma once

#include <atomic>

#include "barrier/barfactor.h"

namespace tvk {

// First column of the panel holding column c.
inline int panelfirst(const BarrierFactor *f, int c) { return f->panel[c] < 0 ? c + f->panel[c] : c; }
// First column of the supernode holding column c.
inline int supernodefirst(const BarrierFactor *f, int c) {
  return f->supernode[c] < 0 ? c + f->supernode[c] : c;
}

// Panel states are published with release stores and read with acquire
// loads, so a reader that sees -1 sees the finished panel.
inline int loadstate(const BarrierFactor *f, int p) {
  return std::atomic_ref<int>(f->colstate[p]).load(std::memory_order_acquire);
}
inline void storestate(BarrierFactor *f, int p, int v) {
  std::atomic_ref<int>(f->colstate[p]).store(v, std::memory_order_release);
}

// A limit seen by any factor thread, or by the calling thread while it waits
// for the others, ends the factorisation: every thread leaves at its next
// source update or panel, so one busy with a long task does not run on past
// the limit. The factor is then incomplete, and the model's status says why.
inline bool isstopped(const BarrierFactor *f) {
  return std::atomic_ref<int>(const_cast<int &>(f->stopped)).load(std::memory_order_acquire) != 0;
}
inline void setstopped(BarrierFactor *f) { std::atomic_ref<int>(f->stopped).store(1, std::memory_order_release); }

// The value block of the panel at column p, in the factor's precision.
template <class T> inline T *panelvalues(const BarrierFactor *f, int p) {
  return reinterpret_cast<T *>(f->colvals[p]);
}

// Offset of the rectangle in a value block of width w.
inline long rectoffset(int w) { return static_cast<long>(w) * (w + 1) / 2; }

// Bunch-Kaufman kernel of one precision (bkpanel.cpp).
template <class T>
void bkfactorpanel(BarrierFactor *f, int p, double *minratio, int *tiny, int *twobytwo, T *B);
template <class T> void swappanelT(BarrierFactor *f, T *B, int p, int i, int j);

}  // namespace tvk
