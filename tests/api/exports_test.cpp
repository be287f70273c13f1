// The shared library exports TVK functions and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "torvek_c.h"

namespace {

// Lists the library's exported symbols by running nm through a shell pipe, checks that each name
// starts with TVK, then calls two version functions directly. A failed popen and an nm without
// output both give an empty list, so the test asserts that names exist before it looks at them.
std::vector<std::string> definedDynamicSymbols() {
  std::string cmd = std::string("nm -D --defined-only ") + TVK_LIBRARY_PATH;
  std::vector<std::string> names;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return names;
  char line[4096];
  while (fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // The name is the last column: "00001a20 T TVKversion" gives "TVKversion". A line without a
    // space is skipped.
    size_t sp = s.rfind(' ');
    if (sp == std::string::npos) continue;
    names.push_back(s.substr(sp + 1));
  }
  pclose(p);
  return names;
}

TEST(Exports, OnlyTvkFunctionsAreExported) {
  std::vector<std::string> names = definedDynamicSymbols();
  ASSERT_FALSE(names.empty()) << "nm gave no symbols for " << TVK_LIBRARY_PATH;
  bool sawVersion = false;
  for (const std::string &n : names) {
    // Searching backwards from position 0 can match only at the front, so this is a prefix test.
    EXPECT_EQ(n.rfind("TVK", 0), 0u) << "unexpected exported symbol " << n;
    if (n == "TVKversion") sawVersion = true;
  }
  EXPECT_TRUE(sawVersion);
}

TEST(Exports, VersionCallsAnswer) {
  int major = 0, minor = 7, technical = 0;
  TVKversion(&major, nullptr, &technical);
  EXPECT_EQ(major, 13);
  EXPECT_EQ(minor, 7);  // a null pointer leaves the caller's variable alone
  EXPECT_EQ(technical, 3);
  EXPECT_STREQ(TVKgitrevision(), "v13.0.3rc0");
}

}  // namespace
