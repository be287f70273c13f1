// Machine information and GPU answers as a host sees them.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>

#include "torvek_c.h"

namespace {

TEST(SysInfoApi, PlatformAndBuild) {
#if defined(__aarch64__)
  // The expected platform text is chosen at compile time, so a build for another architecture
  // needs its own branch here.
  EXPECT_STREQ(TVKplatform(), "armlinux64");
#else
  EXPECT_STREQ(TVKplatform(), "linux64");
#endif
  EXPECT_STREQ(TVKplatformext(), "");
  EXPECT_EQ(TVKgetBuildDate(), 20260819);
}

TEST(SysInfoApi, NoGpu) {
  EXPECT_EQ(TVKisgpubuild(), 0);
  EXPECT_EQ(TVKisgpusupported(), 0);
  // The extension must be an empty string and not a null pointer, so a host can print or compare
  // it unchecked. The assertion stops the test before the string comparison.
  ASSERT_NE(TVKgetgpuext(), nullptr);
  EXPECT_STREQ(TVKgetgpuext(), "");
}

TEST(SysInfoApi, MachineCounts) {
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  int cores = TVKgetcores();
  EXPECT_GE(cores, 1);
  EXPECT_LE(cores, online);
  EXPECT_GE(TVKgetsockets(), 1);
  EXPECT_LE(TVKgetsockets(), cores);
}

TEST(SysInfoApi, TextsFitTheirBuffers) {
  char buf[513];
  void (*calls[])(char *) = {TVKgetusername, TVKgethostname, TVKgetcpu, TVKgetdistro};
  for (auto call : calls) {
    // Filling with 'Q' before each call removes zero bytes left by the previous one, so a
    // terminator found afterwards was written by this call.
    std::memset(buf, 'Q', sizeof buf);
    call(buf);
    EXPECT_LT(std::strlen(buf), sizeof buf);
    EXPECT_EQ(std::strchr(buf, '\n'), nullptr);
  }
  char host[256] = {0};
  // The last byte is held back and stays zero, so a truncated name still ends inside the array.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  TVKgethostname(buf);
  if (!std::strchr(host, ' ')) {
    EXPECT_STREQ(buf, host);
  }
  TVKgetcpu(buf);
  EXPECT_GT(std::strlen(buf), 0u);
}

}  // namespace
