// Opening and closing files through the file layer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "io/io.h"

namespace {

// Exercises the file layer's open and close calls and the suffix lookup that sorts file names by
// compression type. Opening yields a stream and a kind character, which the tests hand back to the
// close call, and fills a text buffer that is empty unless the name is refused. Tests that touch
// the disk share a fixture that gives each its own temporary folder and deletes it afterwards.
class FileLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tvkioXXXXXX";
    // mkdtemp replaces the X's in place, so the template must be a writable array and is copied to
    // dir_ only afterwards.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const char *name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// Only the part after the last dot counts, and it must match whole: "a.tar.gz" gives 1, but
// "a.gz.mps", "a.xgz" and the dotless "gz" give 0.
TEST(ZipCode, LastSuffixWithoutLetterCase) {
  struct Case {
    const char *name;
    int code;
  } cases[] = {{"a.gz", 1},     {"a.GZ", 1},    {"a.bz2", 2},  {"a.Zip", 3},     {"a.7z", 4},
               {"a.rar", 5},    {"a.xz", 6},    {"a.mps", 0},  {"a.tar.gz", 1},  {"a.gz.mps", 0},
               {"gz", 0},       {"a.xgz", 0},   {"", 0},       {"model.LP.Xz", 6}};
  for (const Case &c : cases) EXPECT_EQ(tvk::getzipcode(c.name), c.code) << c.name;
  EXPECT_EQ(tvk::getzipcode(nullptr), 0);
}

TEST_F(FileLayer, PlainFileWrittenAndReadBack) {
  std::string p = path("plain.txt");
  // Preset junk shows that a successful open overwrites both outputs.
  char kind = 'x', why[tvk::FILE_ERRTEXT] = "stale";
  FILE *f = tvk::openfile(p.c_str(), "w", &kind, why);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(kind, 'f');
  EXPECT_STREQ(why, "");
  std::fputs("hello\n", f);
  EXPECT_EQ(tvk::closefile(f, kind), 0);

  f = tvk::openfile(p.c_str(), "r", &kind, why);
  ASSERT_NE(f, nullptr);
  char line[32] = {};
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "hello\n");
  EXPECT_EQ(tvk::closefile(f, kind), 0);
}

TEST_F(FileLayer, MissingFileFailsWithoutExplanation) {
  char kind = 'x', why[tvk::FILE_ERRTEXT] = "stale";
  EXPECT_EQ(tvk::openfile(path("none.txt").c_str(), "r", &kind, why), nullptr);
  EXPECT_STREQ(why, "");
  // The text buffer is optional: null is accepted even when the open fails.
  EXPECT_EQ(tvk::openfile(path("no/such/dir.txt").c_str(), "w", &kind, nullptr), nullptr);
}

TEST_F(FileLayer, CompressedNamesAreRefusedAndNothingIsCreated) {
  for (const char *name : {"m.mps.gz", "m.lp.bz2", "m.zip", "m.7z", "m.xz", "m.RAR"}) {
    std::string p = path(name);
    for (const char *mode : {"r", "w"}) {
      char kind = 'x', why[tvk::FILE_ERRTEXT] = "";
      EXPECT_EQ(tvk::openfile(p.c_str(), mode, &kind, why), nullptr) << name;
      EXPECT_EQ(std::string(why), "Compressed files are not supported yet: " + p);
    }
    // Checked after the "w" attempt, which would have left an empty file had the refusal come
    // after opening.
    EXPECT_FALSE(std::filesystem::exists(p)) << name;
  }
}

TEST_F(FileLayer, CloseOfNothingIsNoFailure) {
  EXPECT_EQ(tvk::closefile(nullptr, 'f'), 0);
  EXPECT_EQ(tvk::closefile(nullptr, 'p'), 0);
}

}  // namespace
