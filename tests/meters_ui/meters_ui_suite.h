// What every meters window test needs around it: one application, the
// language tables, and no IndexMap left behind by a form that was activated.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include "common/client/language_texts.h"
#include "common/shared_maps.h"
#include "platform/shared_memory.h"

namespace zym {

class MetersUiSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char arg0[] = "test_meters_ui";
    static char* argv[] = {arg0, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
    InitLanguageTexts();
  }
  static void TearDownTestSuite() {
    CloseAllMaps();
    platform::RemoveSharedMemory(kIndexMapName);
  }
};

}  // namespace zym
