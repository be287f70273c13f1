// GPU entry points of this CPU-only build: no device exists, so every
// query answers no and every device operation does nothing.
#include "env/env.h"
#include "runtime/export.h"
#include "runtime/osutil.h"

namespace tvk {

int isgpubuild() { return 0; }

int isgpusupported() { return 0; }

const char *getgpuext() { return ""; }

void initgpuinfo(Env *env) {
  env->gpuname[0] = '\0';
  env->gpuext[0] = '\0';
  env->gpucount = 0;
  env->gpumem = 0;
  env->gpumemfree = 0;
}

void gpusync() {}

void gpuupload(void *, const void *, size_t) {}

void gpudownload(void *, const void *, size_t) {}

void gpucopy(void *, const void *, size_t) {}

void gpuvecop(int, void *, const void *, size_t) {}

}  // namespace tvk

TVK_API int TVKisgpubuild(void) { return tvk::isgpubuild(); }

TVK_API int TVKisgpusupported(void) { return tvk::isgpusupported(); }

TVK_API const char *TVKgetgpuext(void) { return tvk::getgpuext(); }
