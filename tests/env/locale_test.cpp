// Switching the calling thread to the "C" locale and back.
#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "env/env.h"
#include "env/locale.h"

// The C library's newlocale keeps the search path it builds from LOCPATH
// (used for the locally compiled locale below); that block is not ours.
extern "C" const char *__lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace {

// %g prints the decimal separator of the locale in force on the calling thread, so "1,5" or "1.5"
// tells the tests which one that is.
std::string fmt(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

// Asks the locale object itself, so a candidate can be tested without switching the thread to it.
bool hascomma(locale_t loc) { return std::strcmp(nl_langinfo_l(RADIXCHAR, loc), ",") == 0; }

// Returns the first listed locale that exists and has a decimal comma; the caller must free it.
// Candidates with another separator are freed here, and a null result means none was suitable.
locale_t tryinstalled() {
  const char *names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "es_ES.UTF-8",
                         "it_IT.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8", "pt_BR.UTF-8"};
  for (const char *n : names) {
    locale_t loc = newlocale(LC_ALL_MASK, n, static_cast<locale_t>(0));
    if (loc && hascomma(loc)) return loc;
    if (loc) freelocale(loc);
  }
  return static_cast<locale_t>(0);
}

// A thread locale with a decimal comma: an installed one, else one compiled
// from the local locale sources into a temporary directory (no network);
// null when neither works.
class CommaLocale : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(tvk::envrecordnew(&env_, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    comma_ = tryinstalled();
    if (!comma_) comma_ = compilelocal();
  }
  void TearDown() override {
    // The thread must leave the comma locale before it is freed, also when a test returned early
    // with it still in use.
    uselocale(LC_GLOBAL_LOCALE);
    if (comma_) freelocale(comma_);
    if (!dir_.empty()) {
      unsetenv("LOCPATH");
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
    tvk::envrecordfree(&env_);
  }
  locale_t compilelocal() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/tvklocXXXXXX";
    if (!mkdtemp(tmpl)) return static_cast<locale_t>(0);
    // Stored before compiling, so that TearDown removes the directory even if the steps below
    // fail.
    dir_ = tmpl;
    std::string cmd = "localedef -i de_DE -f UTF-8 " + dir_ + "/de_DE.UTF-8 >/dev/null 2>&1";
    int st = std::system(cmd.c_str());
    // localedef exits with 1 when it gave warnings but still wrote the locale; only higher codes
    // count as failure.
    if (st == -1 || !WIFEXITED(st) || WEXITSTATUS(st) > 1) return static_cast<locale_t>(0);
    // glibc looks for locales under LOCPATH, where the directory name de_DE.UTF-8 matches the name
    // asked for next.
    setenv("LOCPATH", dir_.c_str(), 1);
    locale_t loc = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(0));
    if (loc && !hascomma(loc)) {
      freelocale(loc);
      loc = static_cast<locale_t>(0);
    }
    return loc;
  }
  // Makes the comma locale this thread's locale.
  void usecomma() {
    uselocale(comma_);
    ASSERT_EQ(fmt(1.5), "1,5");
  }

  tvk::Env *env_ = nullptr;
  locale_t comma_ = static_cast<locale_t>(0);
  // Empty unless compilelocal made a directory; TearDown takes that as the sign whether LOCPATH
  // and files need undoing.
  std::string dir_;
};

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper. It has to come before usecomma, since uselocale with a null locale
// changes nothing.
#define NEED_COMMA()                                                                   \
  if (!comma_) GTEST_SKIP() << "no locale with a decimal comma is installed or can be " \
                               "compiled locally"

TEST_F(CommaLocale, SwitchesToCAndBack) {
  NEED_COMMA();
  usecomma();
  tvk::SavedLocale saved;
  ASSERT_EQ(tvk::setclocale(env_, &saved), 0);
  EXPECT_EQ(fmt(1.5), "1.5");
  EXPECT_EQ(std::strtod("2.25", nullptr), 2.25);
  EXPECT_NE(saved.clocale, static_cast<locale_t>(0));
  EXPECT_EQ(saved.previous, comma_);
  tvk::restorelocale(&saved);
  EXPECT_EQ(fmt(1.5), "1,5");
  EXPECT_EQ(uselocale(static_cast<locale_t>(0)), comma_);
  // Both handles are cleared by the restore, which is what makes a second one harmless.
  EXPECT_EQ(saved.previous, static_cast<locale_t>(0));
  EXPECT_EQ(saved.clocale, static_cast<locale_t>(0));
  tvk::restorelocale(&saved);  // a second restore changes nothing
  EXPECT_EQ(fmt(1.5), "1,5");
}

// Without an environment there is no keep-locale or busy flag to consult, so the switch takes
// place.
TEST_F(CommaLocale, NullEnvironmentSwitchesToo) {
  NEED_COMMA();
  usecomma();
  tvk::SavedLocale saved;
  ASSERT_EQ(tvk::setclocale(nullptr, &saved), 0);
  EXPECT_EQ(fmt(0.125), "0.125");
  tvk::restorelocale(&saved);
  EXPECT_EQ(fmt(0.125), "0,125");
}

// The first round sets only TORV_PAR_KEEPLOCALE, the second only busy. Either way setclocale
// reports success but leaves both handles null, and the restore then has nothing to undo.
TEST_F(CommaLocale, KeepLocaleAndBusyFlagLeaveTheThreadAlone) {
  NEED_COMMA();
  usecomma();
  for (int which = 0; which < 2; which++) {
    env_->TORV_PAR_KEEPLOCALE = which == 0;
    env_->busy = which == 1;
    tvk::SavedLocale saved;
    ASSERT_EQ(tvk::setclocale(env_, &saved), 0);
    EXPECT_EQ(fmt(1.5), "1,5") << (which ? "busy" : "keeplocale");
    EXPECT_EQ(saved.previous, static_cast<locale_t>(0));
    EXPECT_EQ(saved.clocale, static_cast<locale_t>(0));
    tvk::restorelocale(&saved);
    EXPECT_EQ(uselocale(static_cast<locale_t>(0)), comma_);
  }
}

TEST_F(CommaLocale, NestedSwitchRestoresOnlyItsOwn) {
  NEED_COMMA();
  usecomma();
  tvk::SavedLocale outer, inner;
  ASSERT_EQ(tvk::setclocale(env_, &outer), 0);
  // With busy set the inner call records nothing, so its restore cannot end the outer switch.
  env_->busy = 1;
  ASSERT_EQ(tvk::setclocale(env_, &inner), 0);
  tvk::restorelocale(&inner);
  EXPECT_EQ(fmt(1.5), "1.5");  // the outer switch still holds
  env_->busy = 0;
  tvk::restorelocale(&outer);
  EXPECT_EQ(fmt(1.5), "1,5");
}

TEST_F(CommaLocale, OnlyTheCallingThreadSwitches) {
  NEED_COMMA();
  const char *old = setlocale(LC_ALL, nullptr);
  // Copied because later setlocale calls may overwrite the returned string.
  std::string oldname = old ? old : "C";
  if (!setlocale(LC_ALL, nl_langinfo_l(_NL_LOCALE_NAME(LC_NUMERIC), comma_)))
    GTEST_SKIP() << "the comma locale cannot be made process-wide";
  tvk::SavedLocale saved;
  ASSERT_EQ(tvk::setclocale(env_, &saved), 0);
  // Results are gathered into strings first and compared only after the process-wide locale has
  // been put back.
  std::string here = fmt(1.5), there;
  // A new thread starts on the process-wide locale, so it prints the comma only if setclocale left
  // that alone.
  std::thread([&] { there = fmt(1.5); }).join();
  std::string global = setlocale(LC_ALL, nullptr);
  tvk::restorelocale(&saved);
  std::string after = fmt(1.5);
  setlocale(LC_ALL, oldname.c_str());
  EXPECT_EQ(here, "1.5");
  EXPECT_EQ(there, "1,5");
  EXPECT_NE(global, "C");
  EXPECT_EQ(after, "1,5");
}

TEST(CLocale, AlreadyCDoesNothing) {
  tvk::Env *env = nullptr;
  ASSERT_EQ(tvk::envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  ASSERT_STREQ(setlocale(LC_ALL, nullptr), "C");
  tvk::SavedLocale saved;
  ASSERT_EQ(tvk::setclocale(env, &saved), 0);  // process-wide "C"
  EXPECT_EQ(saved.clocale, static_cast<locale_t>(0));
  EXPECT_EQ(saved.previous, static_cast<locale_t>(0));
  EXPECT_EQ(uselocale(static_cast<locale_t>(0)), LC_GLOBAL_LOCALE);

  locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  ASSERT_NE(c, static_cast<locale_t>(0));
  uselocale(c);
  ASSERT_EQ(tvk::setclocale(env, &saved), 0);  // thread locale "C"
  EXPECT_EQ(saved.clocale, static_cast<locale_t>(0));
  EXPECT_EQ(uselocale(static_cast<locale_t>(0)), c);
  // Back to the global locale first: c must not be freed while the thread uses it.
  uselocale(LC_GLOBAL_LOCALE);
  freelocale(c);
  tvk::envrecordfree(&env);
}

TEST(CLocale, ThreadLocaleOtherThanCIsSwitched) {
  // C.UTF-8 is not "C": its character set differs, so the switch happens.
  locale_t u = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (!u) GTEST_SKIP() << "C.UTF-8 is not installed";
  uselocale(u);
  tvk::SavedLocale saved;
  ASSERT_EQ(tvk::setclocale(nullptr, &saved), 0);
  EXPECT_NE(saved.clocale, static_cast<locale_t>(0));
  // Both locales print a decimal point, so fmt could not tell them apart; the character set can,
  // this being glibc's name for the one of "C".
  EXPECT_STREQ(nl_langinfo(CODESET), "ANSI_X3.4-1968");
  tvk::restorelocale(&saved);
  EXPECT_EQ(uselocale(static_cast<locale_t>(0)), u);
  uselocale(LC_GLOBAL_LOCALE);
  freelocale(u);
}

}  // namespace
