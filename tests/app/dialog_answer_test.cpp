/*
 * Checks is_confirmed over a table of answers against the confirm label "Restart now": a Custom
 * answer confirms only on an exact match, with case and trailing space counting; Ok and Yes always
 * confirm; Dismissed never does, whatever label it carries.
 */
#include <gtest/gtest.h>

#include "shell/app/dialog_service.h"

namespace shell {
namespace {

TEST(DialogAnswer, ConfirmedOnlyByOkYesOrTheConfirmLabel) {
  using Kind = DialogAnswer::Kind;
  struct Case {
    const char* name;
    DialogAnswer answer;
    bool confirmed;
  };
  const Case cases[] = {
      {"confirm label", {Kind::Custom, "Restart now"}, true},
      {"cancel label", {Kind::Custom, "Later"}, false},
      {"label differing in case", {Kind::Custom, "restart now"}, false},
      {"label with trailing space", {Kind::Custom, "Restart now "}, false},
      {"empty custom label", {Kind::Custom, ""}, false},
      {"plain OK", {Kind::Ok, ""}, true},
      {"plain Yes", {Kind::Yes, ""}, true},
      {"closed or not shown", {Kind::Dismissed, ""}, false},
      {"dismissed carrying the confirm label", {Kind::Dismissed, "Restart now"}, false},
  };
  for (const Case& c : cases) {
    // Streaming the case name tags each failure with its row.
    EXPECT_EQ(is_confirmed(c.answer, "Restart now"), c.confirmed) << c.name;
  }
}

}  // namespace
}  // namespace shell
