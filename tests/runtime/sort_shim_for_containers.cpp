// Temporary insertion sorts standing in for the library's key sorts so the
// container tests link; to be deleted once the sort routines are merged.
#include <cstdint>

namespace tvk {

template <class T> static void insertionsort(int64_t n, int *key, T *other) {
  for (int64_t i = 1; i < n; i++) {
    int k = key[i];
    T o = other[i];
    int64_t j = i;
    for (; j > 0 && key[j - 1] > k; j--) {
      key[j] = key[j - 1];
      other[j] = other[j - 1];
    }
    key[j] = k;
    other[j] = o;
  }
}

void sortintint(int64_t n, int *key, int *other) { insertionsort(n, key, other); }
void sortintdbl(int64_t n, int *key, double *vals) { insertionsort(n, key, vals); }

}  // namespace tvk
