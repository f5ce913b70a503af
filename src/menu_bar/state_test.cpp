/*
 * Drives MenuBarState with fixed times and an item that records its calls, to check which setters
 * a render reaches, in what order, and what is remembered afterwards. Each test first hands over a
 * list; the render tests then draw and compare the recorded calls. snapshot() returns a copy, so
 * looking at the state does not change it.
 */
#include "state.hpp"

#include <gtest/gtest.h>

namespace plumdial::menu_bar {
namespace {

// Records what drawing asked of the item; can be told to fail one kind of call.
struct RecordingItem : StatusItem {
  std::vector<std::string> calls;
  std::string title, tooltip, detail;
  bool icon_is_template = false;
  // Holds "icon", "title", "tooltip" or "detail"; while empty it matches none of them.
  std::string fail_on;

  // The call is recorded before the failure check, so a failing call appears in the list too.
  MenuBarResult result(const std::string &call) {
    calls.push_back(call);
    if (call == fail_on) return MenuBarError{"the panel went away"};
    return {};
  }
  MenuBarResult set_icon(const RgbaImage &, bool is_template) override {
    icon_is_template = is_template;
    return result("icon");
  }
  // The comma stores the text first and then returns the result, so the text is kept even when the
  // call fails.
  MenuBarResult set_title(const std::string &t) override { return title = t, result("title"); }
  MenuBarResult set_tooltip(const std::string &t) override { return tooltip = t, result("tooltip"); }
  MenuBarResult set_detail(const std::string &t) override { return detail = t, result("detail"); }
};

constexpr std::int64_t now = 1'781'604'000;

TEST(MenuBarRender, DrawsOnlyWhatChangedAndPrunesEndedEvents) {
  MenuBarState state;
  RecordingItem item;
  ASSERT_TRUE(state.replace_events({{"a", "Lunch", now + 5400, now + 9000, "#33B679"}}));
  ASSERT_TRUE(state.render(&item, now));
  EXPECT_EQ(item.calls, (std::vector<std::string>{"icon", "title", "tooltip", "detail"}));
  EXPECT_EQ(item.title, "Lunch · in 1 h 30 m");
  EXPECT_FALSE(item.icon_is_template);

  item.calls.clear();
  // 5390 seconds still round up to 90 minutes, so the new presentation equals the last one.
  ASSERT_TRUE(state.render(&item, now + 10)); // same minute: nothing visible changed
  EXPECT_TRUE(item.calls.empty());

  ASSERT_TRUE(state.render(&item, now + 120)); // countdown moved, colour did not: icon untouched
  EXPECT_EQ(item.calls, (std::vector<std::string>{"title", "tooltip", "detail"}));

  item.calls.clear();
  // An end equal to the clock counts as over. Losing the colour also changes the icon, which goes
  // back to the template plane.
  ASSERT_TRUE(state.render(&item, now + 9000)); // the event ended at now: pruned without a new list
  EXPECT_TRUE(state.snapshot().events.empty());
  EXPECT_EQ(item.calls.front(), "icon");
  EXPECT_TRUE(item.icon_is_template);
  EXPECT_EQ(item.title, "");
  EXPECT_EQ(item.detail, "No events in the next 12 hours");
}

TEST(MenuBarRender, AFailedDrawingIsRepeatedNextTime) {
  MenuBarState state;
  RecordingItem item;
  // The failure comes after icon and title have been set but before the presentation is
  // remembered.
  item.fail_on = "tooltip";
  ASSERT_TRUE(state.replace_events({{"a", "Review", now - 60, now + 600, "#1A73E8"}}));
  EXPECT_EQ(state.render(&item, now).error().message, "the panel went away");
  EXPECT_FALSE(state.snapshot().last);
  item.fail_on.clear();
  item.calls.clear();
  EXPECT_TRUE(state.render(&item, now));
  // With nothing remembered, the retry starts again from the icon rather than from the failed
  // call.
  EXPECT_EQ(item.calls, (std::vector<std::string>{"icon", "title", "tooltip", "detail"}));
  EXPECT_EQ(state.snapshot().last->title, "Review · 10 m left");
}

TEST(MenuBarRender, WithoutAnItemNothingIsDrawnOrRemembered) {
  MenuBarState state;
  ASSERT_TRUE(state.replace_events({{"a", "Focus", now - 60, now + 600, "#1A73E8"}}));
  EXPECT_TRUE(state.render(nullptr, now));
  // Were it remembered, an item supplied later would be taken as up to date and stay blank.
  EXPECT_FALSE(state.snapshot().last);
}

TEST(MenuBarSync, ReplacesTheWholeList) {
  MenuBarState state;
  ASSERT_TRUE(state.replace_events({{"a", "One", now, now + 60, ""}, {"b", "Two", now, now + 60, ""}}));
  ASSERT_TRUE(state.replace_events({{"c", "Three", now, now + 60, ""}}));
  ASSERT_EQ(state.snapshot().events.size(), 1u);
  EXPECT_EQ(state.snapshot().events[0].id, "c");
  // An empty list is valid input and clears the state.
  ASSERT_TRUE(state.replace_events({}));
  EXPECT_TRUE(state.snapshot().events.empty());
}

} // namespace
} // namespace plumdial::menu_bar
