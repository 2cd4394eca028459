// What other windows ask of the trend panel: the areas-full notice and the
// refresh after a curve was added.
#include "client/trend/panel_requests.h"

#include <gtest/gtest.h>

#include <vector>

#include "client/model/trend_tables.h"
#include "client/trend/redraw_request.h"
#include "common/client/language_texts.h"

namespace zym {
namespace {

// Handlers that write into local variables stand in for the panel and the message box, so each
// request can be counted. The notice is set with its owner, handed to the message sink on the
// first show and then no longer pending, so a second show does nothing. The handlers capture those
// locals by reference, which is why every one is set back to nullptr before its test ends.
TEST(PanelRequests, AreasFullNoticeIsShownOnceOwnedByItsWindow) {
  InitLanguageTexts();
  LangIndex = 0;
  std::vector<MessageBoxRequest> boxes;
  SetMessageSink([&](const MessageBoxRequest& r) { boxes.push_back(r); });
  ShowAreasFullNotice();  // nothing pending
  EXPECT_TRUE(boxes.empty());
  SetAreasFullNotice(42);
  EXPECT_TRUE(AreasFullNoticePending());
  ShowAreasFullNotice();
  ShowAreasFullNotice();
  SetMessageSink(nullptr);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].owner, 42u);
  EXPECT_EQ(boxes[0].caption, "System information");
  EXPECT_EQ(boxes[0].text, "The max of area is 32 !");
  EXPECT_FALSE(AreasFullNoticePending());
}

TEST(PanelRequests, RefreshRunsThePanelPartClearsBusyAndAsksForARedraw) {
  int panel = 0;
  int redraws = 0;
  SetCurveAddedHandler([&] { ++panel; });
  SetRedrawHandler([&] {
    ConsumeRedrawRequest();
    ++redraws;
  });
  // Starts from a value other than 0, so the 0 checked below has to come from the refresh.
  CurvesBusy.store(-1);
  RefreshAfterCurveAdded();
  SetCurveAddedHandler(nullptr);
  SetRedrawHandler(nullptr);
  EXPECT_EQ(panel, 1);
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(CurvesBusy.load(), 0);

  std::vector<int> placed;
  PlaceAreaButtons(32);  // no handler: nothing
  SetPlaceAreaButtonsHandler([&](int n) { placed.push_back(n); });
  PlaceAreaButtons(32);
  SetPlaceAreaButtonsHandler(nullptr);
  EXPECT_EQ(placed, std::vector<int>{32});
}

}  // namespace
}  // namespace zym
