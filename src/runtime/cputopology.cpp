/*
 * Answers questions about the machine's processors by reading the kernel's text files under /proc
 * and /sys. Model name, core count and socket count come from cpuinfo and fall back to a usable
 * answer when it cannot be read. The topology map is strict instead: it takes the online range,
 * folds in the sibling list of each processor in it, then closes the result, and any unexpected
 * text ends it with an error code. Nothing is cached, so each call reads the files again.
 */
#include <sched.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "runtime/export.h"
#include "runtime/osutil.h"
#include "torvek_c.h"

namespace tvk {

namespace {

constexpr int TEXT_MAX = 511;
constexpr int LINE_LEN = 512;    // /proc/cpuinfo is read 511 characters at a time
constexpr int MAX_SOCKETS = 100;
constexpr int MAX_CPUS = 1024;   // largest processor map
// Checked after every digit, so the next step of at most 10 * 2^20 + 9 still fits an int.
constexpr int NUM_LIMIT = 1 << 20;  // larger processor numbers are refused

const char *cpufallback() {
#if defined(__aarch64__)
  return "ARM64";
#else
  return "x86_64";
#endif
}

FILE *opencpuinfo() {
  char path[1024];
  if (!procpath(path, sizeof path, "/cpuinfo")) return nullptr;
  return std::fopen(path, "r");
}

FILE *opensys(const char *rest) {
  char path[1024];
  if (!syspath(path, sizeof path, rest)) return nullptr;
  return std::fopen(path, "r");
}

// The number after the first ':' of a cpuinfo line.
bool linevalue(const char *line, int *value) {
  const char *p = std::strchr(line, ':');
  if (!p) return false;
  long v = std::strtol(p + 1, nullptr, 10);
  if (v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

// Adds one list item to the total. Without a range only one processor counts and lo is ignored;
// "8-11" adds 4, and a descending range is refused.
bool addrange(int lo, int hi, bool range, int *total) {
  if (range && hi < lo) return false;
  *total += range ? hi - lo + 1 : 1;
  return true;
}

// Number of processors in the online list ("0-3,8-11"); 0 when the list
// cannot be read. This is the list the C library counts for sysconf.
int countonline() {
  // cur is -1 while no digit of the current number has been seen, which is how empty items are
  // refused. For "0-3,8-11" the comma adds 4 and the code after the loop adds the last 4, giving
  // 8.
  FILE *f = opensys("/devices/system/cpu/online");
  if (!f) return 0;
  int total = 0, lo = 0, cur = -1;
  bool range = false, ok = true;
  for (int c; ok && (c = std::fgetc(f)) != EOF && c != '\n';) {
    if (c >= '0' && c <= '9') {
      cur = (cur < 0 ? 0 : cur) * 10 + (c - '0');
      ok = cur <= NUM_LIMIT;
    } else if (c == '-' && cur >= 0 && !range) {
      lo = cur, cur = -1, range = true;
    } else if (c == ',' && cur >= 0) {
      ok = addrange(lo, cur, range, &total);
      cur = -1, range = false;
    } else {
      ok = false;
    }
  }
  std::fclose(f);
  if (!ok || cur < 0 || !addrange(lo, cur, range, &total)) return 0;
  return total;
}

// Falls back to sysconf when the list gives no count, and returns at least 1, so callers can
// divide and report it without a check.
int onlineprocessors() {
  int n = countonline();
  if (n > 0) return n;
  long s = sysconf(_SC_NPROCESSORS_ONLN);
  if (s < 1) return 1;
  return s > INT_MAX ? INT_MAX : static_cast<int>(s);
}

// The online list must be one range lo-hi within the map.
int readonline(int *lo, int *hi) {
  FILE *f = opensys("/devices/system/cpu/online");
  if (!f) return TVK_ERROR_FILE_READ;
  int nums[3], count, dash, comma;
  int r = readcpulist(f, nums, &count, &dash, &comma);
  std::fclose(f);
  if (r) return r;
  if (count != 2 || !dash || comma) return TVK_ERROR_FILE_READ;
  // The upper bound keeps every later index inside the MAX_CPUS work array. A lone processor ("0")
  // has already failed the count test above.
  if (nums[0] < 0 || nums[0] >= nums[1] || nums[1] > MAX_CPUS - 1) return TVK_ERROR_FILE_READ;
  *lo = nums[0];
  *hi = nums[1];
  return 0;
}

// Lowers the entries of a sibling range to its first number: "4-5" makes entries 4 and 5 at most
// 4. Entries already lower are kept.
int mergerange(const int *nums, int count, int lo, int hi, int *map) {
  if (count != 2) return TVK_ERROR_FILE_READ;
  int a = nums[0], b = nums[1];
  if (a < lo || a >= b || b > hi) return TVK_ERROR_FILE_READ;
  for (int j = a; j <= b; j++)
    if (a < map[j]) map[j] = a;
  return 0;
}

int mergelist(const int *nums, int count, int lo, int hi, int *map) {
  if (count < 2) return TVK_ERROR_FILE_READ;
  int m = nums[0];
  for (int k = 0; k < count; k++) {
    // Each number is checked before any entry is written, since it becomes an index into the map.
    if (nums[k] < lo || nums[k] > hi) return TVK_ERROR_FILE_READ;
    if (nums[k] < m) m = nums[k];
  }
  for (int k = 0; k < count; k++) map[nums[k]] = m;
  return 0;
}

// Folds processor i's sibling list into the map.
int applysiblings(int i, int lo, int hi, int *map) {
  char base[1024], path[1200];
  if (!syspath(base, sizeof base, "/devices/system/cpu/")) return TVK_ERROR_FILE_READ;
  std::snprintf(path, sizeof path, "%scpu%d%s%s", base, i, "/topology/", "thread_siblings_list");
  FILE *f = std::fopen(path, "r");
  if (!f) return TVK_ERROR_FILE_READ;
  int nums[3], count, dash, comma;
  int r = readcpulist(f, nums, &count, &dash, &comma);
  std::fclose(f);
  if (r) return r;
  if (dash && comma) return TVK_ERROR_FILE_READ;
  if (dash) return mergerange(nums, count, lo, hi, map);
  if (comma) return mergelist(nums, count, lo, hi, map);
  // A single number is a core with one thread; its entry keeps naming itself.
  return count == 1 ? 0 : TVK_ERROR_FILE_READ;
}

// Until nothing changes, each entry takes the entry of the processor it
// names when that is lower, so every thread of a core names its lowest.
int closemap(int lo, int hi, int *map) {
  for (bool changed = true; changed;) {
    changed = false;
    for (int j = lo; j <= hi; j++) {
      int m = map[j];
      // Keeps the index below in range. Entries start as their own number and only go down, so hi
      // needs no test.
      if (m < lo) return TVK_ERROR_FILE_READ;
      // With map[5] = 3 and map[3] = 1, entry 5 becomes 1. Each change strictly lowers an entry,
      // so the loop ends.
      if (map[m] < m) {
        map[j] = map[m];
        changed = true;
      }
    }
  }
  return 0;
}

}  // namespace

// out must hold TEXT_MAX + 1 bytes. It is left empty when cpuinfo cannot be opened, and gets the
// architecture name when no model line is found.
void getcpumodel(char *out) {
  out[0] = '\0';
  FILE *f = opencpuinfo();
  if (!f) return;
  const char *model = cpufallback();
  char line[LINE_LEN];
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "model name", 10) != 0) continue;
    const char *p = std::strchr(line, ':');
    if (!p) continue;
    model = p + 1;
    while (*model == ' ' || *model == '\t') model++;
    break;
  }
  size_t n = std::strcspn(model, "\n");
  if (n > TEXT_MAX) n = TEXT_MAX;
  std::memcpy(out, model, n);
  out[n] = '\0';
  std::fclose(f);
}

// Processors the calling thread may run on, which can be fewer than are online; 0 when the mask
// cannot be read.
int getallowedcpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return CPU_COUNT(&set);
}

// Physical cores: logical / (siblings / cores) from the first positive
// "cpu cores" and "siblings" values, when that ratio is whole.
void getcpucounts(int *logical, int *physical) {
  int n = onlineprocessors();
  int phys = n, cores = 0, siblings = 0;
  FILE *f = opencpuinfo();
  char line[LINE_LEN];
  while (f && (cores <= 0 || siblings <= 0) && std::fgets(line, sizeof line, f)) {
    int v;
    if (cores <= 0 && std::strncmp(line, "cpu cores", 9) == 0 && linevalue(line, &v)) cores = v;
    if (siblings <= 0 && std::strncmp(line, "siblings", 8) == 0 && linevalue(line, &v)) siblings = v;
  }
  if (f) std::fclose(f);
  // 16 siblings on 8 cores give 2 threads per core, so 32 logical processors become 16 physical.
  // Fewer siblings than cores leave a remainder, so the inner quotient is never 0 here.
  if (cores > 0 && siblings > 0 && siblings % cores == 0) phys = n / (siblings / cores);
  if (logical) *logical = n;
  // One online processor with 2 threads per core would give 1 / 2 = 0.
  if (physical) *physical = phys < 1 ? 1 : phys;
}

// Counts the distinct "physical id" values, at most MAX_SOCKETS of them; 1 when there are none or
// the file cannot be opened.
int getsockets() {
  FILE *f = opencpuinfo();
  if (!f) return 1;
  int ids[MAX_SOCKETS], n = 0;
  char line[LINE_LEN];
  while (n < MAX_SOCKETS && std::fgets(line, sizeof line, f)) {
    int v;
    if (std::strncmp(line, "physical id", 11) != 0 || !linevalue(line, &v)) continue;
    int k = 0;
    while (k < n && ids[k] != v) k++;
    if (k == n) ids[n++] = v;
  }
  std::fclose(f);
  return n > 0 ? n : 1;
}

// Reads at most three numbers and notes which separators occurred, which is enough for callers to
// tell a single number, a range and a list apart. "0-3" gives count 2 with dash set; an empty line
// gives count 0 and success.
int readcpulist(FILE *f, int nums[3], int *count, int *dash, int *comma) {
  *count = *dash = *comma = 0;
  int cur = 0;
  bool digits = false;
  for (;;) {
    int c = std::fgetc(f);
    if (c == EOF || c == '\n') {
      if (digits) nums[(*count)++] = cur;
      return 0;
    }
    if (c >= '0' && c <= '9') {
      cur = cur * 10 + (c - '0');
      if (cur > NUM_LIMIT) return TVK_ERROR_FILE_READ;
      digits = true;
      continue;
    }
    if (c != ',' && c != '-') return TVK_ERROR_FILE_READ;
    *(c == ',' ? comma : dash) = 1;
    if (!digits) continue;
    nums[(*count)++] = cur;
    cur = 0;
    digits = false;
    // nums is full, so the rest of the line stays unread.
    if (*count == 3) return 0;
  }
}

// On entry *capacity is the room in map, on success the number of entries written (hi + 1). On
// failure it is 0 and map is untouched, because the work is done in a local array.
int getcputopology(int *capacity, int *map, int *extra0, int *extra1) {
  if (extra0) *extra0 = 0;
  if (extra1) *extra1 = 0;
  int cap = *capacity;
  *capacity = 0;
  int lo, hi;
  int r = readonline(&lo, &hi);
  if (r) return r;
  int work[MAX_CPUS];
  // Processors below the online range are marked -1; the others start as their own core.
  for (int i = 0; i <= hi; i++) work[i] = i < lo ? -1 : i;
  for (int i = lo; i <= hi && !r; i++) r = applysiblings(i, lo, hi, work);
  if (!r) r = closemap(lo, hi, work);
  if (r) return r;
  if (cap < hi + 1) return TVK_ERROR_INDEX_OUT_OF_RANGE;
  std::memcpy(map, work, static_cast<size_t>(hi + 1) * sizeof(int));
  *capacity = hi + 1;
  return 0;
}

}  // namespace tvk

// The caller's buffer needs 512 bytes, the terminator included.
TVK_API void TVKgetcpu(char *cpu) {
  if (cpu) tvk::getcpumodel(cpu);
}

TVK_API int TVKgetcores(void) {
  int logical, physical;
  tvk::getcpucounts(&logical, &physical);
  return physical;
}

TVK_API int TVKgetsockets(void) { return tvk::getsockets(); }
