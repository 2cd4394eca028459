/*
 * Sets a non-empty data span and checks that even a failed read empties it.
 */
#include <gtest/gtest.h>

#include <string>

#include "client/model/config_read_hook.h"
#include "client/model/trend_tables.h"
#include "common/config_reader.h"

using namespace zym;

TEST(ConfigReadHook, ReadingAConfigurationEmptiesTheDataSpan) {
  DataStart = 45000;
  DataEnd = 45001;
  InstallConfigReadHooks();
  EXPECT_FALSE(ReadConfigCsv("/nonexistent/Config.csv"));  // the span resets even so
  EXPECT_EQ(DataStart, kEmptyDataStart);
  EXPECT_EQ(DataEnd, kEmptyDataEnd);
  // The hook is global and would otherwise act in later tests.
  SetConfigReadStartHook(nullptr);
}
