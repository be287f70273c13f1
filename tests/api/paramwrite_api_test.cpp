// Writing a parameter file replaces an existing one only when complete.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "torvek_c.h"

namespace {

std::string slurp(const std::string &p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int entries(const std::string &dir) {
  int n = 0;
  DIR *d = opendir(dir.c_str());
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.' || (e->d_name[1] && e->d_name[1] != '.')) n++;
  closedir(d);
  return n;
}

TEST(ParamWrite, ReplacesTheOldFileAndLeavesNoTemporaryBehind) {
  char tmpl[] = "/tmp/tvkprmwXXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string file = dir + "/set.prm";
  std::ofstream(file) << "old content that must go\n";
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  ASSERT_EQ(TVKsetintparam(env, "Threads", 3), 0);
  ASSERT_EQ(TVKwriteparams(env, file.c_str()), 0);
  std::string text = slurp(file);
  EXPECT_EQ(text.find("old content"), std::string::npos);
  EXPECT_NE(text.find("Threads  3"), std::string::npos) << text;
  EXPECT_EQ(entries(dir), 1);  // only the file itself
  // A file in a folder that does not exist cannot be written, and nothing appears.
  std::string missing = dir + "/missing/x.prm";
  EXPECT_EQ(TVKwriteparams(env, missing.c_str()), TVK_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(std::string(TVKgeterrormsg(env)), "Unable to write to parameter file " + missing);
  EXPECT_EQ(entries(dir), 1);
  TVKfreeenv(env);
  unlink(file.c_str());
  rmdir(dir.c_str());
}

// A name that names no file (the empty name, a folder, a name ending in a
// slash) is refused as a file that cannot be opened, and no temporary file
// appears in the folder the name points into or in the current one.
TEST(ParamWrite, ANameWithoutAFileIsRefusedAndLeavesNothingBehind) {
  char tmpl[] = "/tmp/tvkprmeXXXXXX";
  std::string dir = mkdtemp(tmpl);
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  TVKenv *env = nullptr;
  ASSERT_EQ(TVKemptyenv(&env), 0);
  ASSERT_EQ(TVKsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(TVKstartenv(env), 0);
  ASSERT_EQ(TVKsetintparam(env, "Threads", 3), 0);
  const std::string names[] = {"", dir, dir + "/", "sub/"};
  for (const std::string &name : names) {
    SCOPED_TRACE("name '" + name + "'");
    EXPECT_EQ(TVKwriteparams(env, name.c_str()), TVK_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(std::string(TVKgeterrormsg(env)), "Unable to write to parameter file " + name);
    EXPECT_EQ(entries(dir), 0);
  }
  TVKfreeenv(env);
  EXPECT_EQ(chdir(here), 0);
  rmdir(dir.c_str());
}

}  // namespace
