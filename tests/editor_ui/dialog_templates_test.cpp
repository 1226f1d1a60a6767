// The template tables: every control inside its dialog, ids unique, visible controls apart.
#include "editor/ui/dialog_templates.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using editor::ui::ControlTemplate;
using editor::ui::DialogTemplate;

// The comparisons are strict, so controls that only touch do not overlap. For example, with a.x=0
// and a.cx=10, a control b at b.x=10 fails the test 10 < 10.
bool overlap(const ControlTemplate& a, const ControlTemplate& b) {
  return a.x < b.x + b.cx && b.x < a.x + a.cx && a.y < b.y + b.cy && b.y < a.y + a.cy;
}

TEST(DialogTemplates, ControlsFitTheirDialogWithUniqueIdsAndDoNotOverlap) {
  const DialogTemplate* all[] = {&editor::ui::kMenuTemplate, &editor::ui::kFirmwareTemplate,
                                 &editor::ui::kTargetListTemplate, &editor::ui::kTitleTemplate,
                                 &editor::ui::kSettingsTemplate};
  for (const DialogTemplate* t : all) {
    SCOPED_TRACE(t->id);
    std::set<int> ids;
    for (const ControlTemplate& c : t->controls) {
      EXPECT_GE(c.x, 0) << c.text;
      EXPECT_GE(c.y, 0) << c.text;
      EXPECT_GT(c.cx, 0) << c.text;
      EXPECT_GT(c.cy, 0) << c.text;
      EXPECT_LE(c.x + c.cx, t->cx) << c.text;
      EXPECT_LE(c.y + c.cy, t->cy) << c.text;
      // Controls with kNoId are exempt, so any number of them may share that id.
      if (c.id != editor::ui::kNoId) {
        EXPECT_TRUE(ids.insert(c.id).second) << c.id;
      }
      for (const ControlTemplate& d : t->controls) {
        // Comparing addresses visits each pair once and skips a control against itself; hidden
        // controls may overlap anything.
        if (&c < &d && !c.hidden && !d.hidden) {
          EXPECT_FALSE(overlap(c, d)) << c.text << " / " << d.text;
        }
      }
    }
  }
}

}  // namespace
