// An environment that books its allocations, so a tiny MemLimit makes the
// next allocation fail.
#pragma once

#include <gtest/gtest.h>

#include "env/env.h"
#include "runtime/lock.h"
#include "runtime/malloc.h"
#include "runtime/thread.h"

class CountingEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(tvk::envrecordnew(&env, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tvk::newmutex(env, &env->memmutex), 0);
  }
  void TearDown() override { tvk::envrecordfree(&env); }
  void refuseallocations() { env->MemLimit = 0; }
  void allowallocations() { env->MemLimit = 1e100; }
  // Lets the next allocations take about `bytes` more than is held now.
  void allowonly(int64_t bytes) { env->MemLimit = static_cast<double>(booked() + bytes) / 1e9; }
  // Bytes the environment holds right now.
  int64_t booked() {
    tvk::flushmemdelta(env, tvk::getthreaddata(env));
    return env->memused.load();
  }
  tvk::Env *env = nullptr;
};
