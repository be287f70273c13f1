// What machine the library runs on: user, host, processor model, core
// counts and topology, distribution, platform texts, a few platform
// switches, and the GPU entry points of this CPU-only build.
#pragma once

#include <cstddef>
#include <cstdio>

namespace tvk {

struct Env;

// Text outputs below take buffers of at least 513 bytes.

// --- user, host, distribution, platform (osutil.cpp, username.cpp) ---
void getusername(char *out);  // normalised; empty when unknown
void gethostnametext(char *out);  // uname node name, blanks as '_'
void getdistro(char *out);   // os-release PRETTY_NAME or NAME; empty when missing
const char *platformname();  // the one platform text everything prints
const char *platformext();
int getbuilddate();          // yyyymmdd

int platformsupported();
void clearisatext(char *text);
int getvectorisa();
void writeunknown(char *text);

// Process-wide math-library workaround, counted under a static mutex.
int blasworkaroundacquire();
void blasworkaroundrelease();

void enabledivbyzerotrap();
void disabledivbyzerotrap();

// --- processor (cputopology.cpp) ---
void getcpumodel(char *out);
void getcpucounts(int *logical, int *physical);
// Processors the calling process may run on (its affinity mask, as set by
// taskset or a cpuset); 0 when the mask cannot be read.
int getallowedcpus();
int getsockets();
// Map of each logical processor to the lowest processor of its core.
// *capacity: in the map's size, out the entries written (0 on error).
// 0, TVK_ERROR_FILE_READ or TVK_ERROR_INDEX_OUT_OF_RANGE.
int getcputopology(int *capacity, int *map, int *extra0, int *extra1);
// Parses one line of a processor list ("0-7", "0,4", "3"): up to three
// numbers and whether a dash or a comma was seen. 0 or TVK_ERROR_FILE_READ.
int readcpulist(FILE *f, int nums[3], int *count, int *dash, int *comma);

// --- GPU entry points (gpu.cpp): no GPU exists in this build ---
int isgpubuild();
int isgpusupported();
const char *getgpuext();
void initgpuinfo(Env *env);
void gpusync();
void gpuupload(void *device, const void *host, size_t bytes);
void gpudownload(void *host, const void *device, size_t bytes);
void gpucopy(void *dst, const void *src, size_t bytes);
void gpuvecop(int op, void *dst, const void *src, size_t count);

// --- test hooks (not exported) ---
// Replaces the roots /proc, /sys and /etc; a null argument restores the
// real root of that tree.
void setsysroots(const char *proc, const char *sys, const char *etc);
// Builds "<root><rest>" into buf; false when it does not fit.
bool procpath(char *buf, size_t size, const char *rest);
bool syspath(char *buf, size_t size, const char *rest);
bool etcpath(char *buf, size_t size, const char *rest);
// Replaces the user-database lookup of getusername; the function returns
// the raw user name or null when unknown. Null restores the real lookup.
using UserNameLookup = const char *(*)();
void setusernamelookup(UserNameLookup fn);

}  // namespace tvk
