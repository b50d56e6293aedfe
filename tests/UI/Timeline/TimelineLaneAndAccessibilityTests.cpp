// The lane headers' items and presses, and the clips' screen-reader elements and their events.

#include "UI/Timeline/TimelineViewFixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include "UI/Timeline/ClipAXView.h"
#include "UI/Timeline/TimelineLaneControls.h"
#include "UI/Timeline/TimelinePalette.h"

using namespace tamrin;
using namespace tamrin::test;
using Kind = VideoTrack::Kind;
using Role = TimelineLaneControls::Role;

namespace {

// Keeps only the roles, so one comparison checks which items a header has and in what order.
std::vector<Role> roles(const std::vector<TimelineLaneControls::Item>& items) {
  std::vector<Role> out;
  for (const auto& item : items) out.push_back(item.role);
  return out;
}

}  // namespace

class LaneHeaders : public TimelineViewFixture {};

TEST_F(LaneHeaders, OfferWhatTheLaneAllows) {
  // Returns the frame by value, so it stays usable after the project or the view changes.
  const auto frameOf = [&](VideoProject project) {
    show(std::move(project));
    return view->layoutFrame();
  };
  // No video track: "VIDEO" with only the add button.
  auto frame = frameOf(projectWith({}));
  EXPECT_EQ(frame.rows[0].controls[0].text, "VIDEO");
  EXPECT_EQ(frame.rows[0].controls[0].color, TimelinePalette::white(0.4));
  EXPECT_EQ(roles(frame.rows[0].controls), (std::vector<Role>{Role::heading, Role::add}));
  EXPECT_EQ(frame.rows[0].controls[1].text, "Add Video Lane");

  // An empty overlay lane over a muted base lane with clips, and two audio lanes.
  auto base = trackOf(Kind::video, {clipAt(sec(0), sec(2))});
  base.isMuted = true;
  // The base track is index 0 and the overlay index 1, yet row 0 shows the overlay, because video
  // lanes run in reverse. The audio rows keep the track order.
  frame = frameOf(projectWith({base, trackOf(Kind::video, {}, true), trackOf(Kind::audio, {}),
                               trackOf(Kind::audio, {clipAt(sec(0), sec(1))})}));
  // These references point into frame, so it must not be assigned again while they are in use.
  const auto& overlay = frame.rows[0].controls;
  // An empty lane can be removed but has nothing to mute or hide; a lane with clips is the other
  // way round. The add button sits on the bottom lane of its kind.
  EXPECT_EQ(roles(overlay), (std::vector<Role>{Role::heading, Role::remove}));
  EXPECT_EQ(overlay[0].text, "VIDEO 2");
  EXPECT_EQ(overlay[0].color, TimelinePalette::withOpacity(TimelinePalette::orange, 0.75));
  const auto& muted = frame.rows[1].controls;
  EXPECT_EQ(roles(muted), (std::vector<Role>{Role::heading, Role::mute, Role::hide, Role::add}));
  EXPECT_EQ(muted[1].symbol, "speaker.slash.fill");
  EXPECT_EQ(muted[1].color, TimelinePalette::accent);
  // The label names what a press will do, so a muted lane reads "Unmute", while the symbol shows
  // the present state.
  EXPECT_EQ(muted[1].text, "Unmute this video lane's audio — VIDEO");
  EXPECT_EQ(frame.rows[2].controls[0].text, "AUDIO");
  EXPECT_EQ(roles(frame.rows[2].controls), (std::vector<Role>{Role::heading, Role::remove}));
  EXPECT_EQ(frame.rows[3].controls[0].text, "AUDIO 2");
  EXPECT_EQ(roles(frame.rows[3].controls), (std::vector<Role>{Role::heading, Role::mute, Role::solo, Role::add}));
}

TEST_F(LaneHeaders, PressesActOnTheTrackButNotInBladeMode) {
  show(projectWith({trackOf(Kind::video, {clipAt(sec(0), sec(2))}), trackOf(Kind::video, {clipAt(sec(0), sec(2))}, true)}));
  const auto frame = view->layoutFrame();
  const auto& row = frame.rows[0];  // the overlay track, index 1
  const auto& label = row.controls[1].text;
  EXPECT_EQ(label, "Mute this video lane's audio — VIDEO 2");
  // controlX runs parallel to controls. The point is 6 into the mute item and 10 above the lane's
  // top, where the header lies.
  const double x = row.controlX[1] + 6;
  const double y = row.top - 10;
  click(x, y);
  EXPECT_TRUE(state->project().tracks[1].isMuted);
  // The frame taken earlier is a snapshot, so the new label has to be read from a fresh layout.
  EXPECT_EQ(view->layoutFrame().rows[0].controls[1].text, "Unmute this video lane's audio — VIDEO 2");
  state->setBladeMode(true);
  click(x, y);
  // A press that got through would have toggled the track back to unmuted, so staying muted shows
  // that it was ignored.
  EXPECT_TRUE(state->project().tracks[1].isMuted);
  state->setBladeMode(false);

  // The add button on the bottom video lane adds an overlay track.
  const auto bottom = view->layoutFrame().rows[1];
  // The add item comes last in its header, hence back(). The project had two video tracks and now
  // has three.
  click(bottom.controlX.back() + 6, bottom.top - 10);
  EXPECT_EQ(state->videoTrackCount(), 3);
}

namespace {

// Counts name and value events while it exists. The counters are static because Qt takes a plain
// function as handler, which cannot carry an object; two counters at a time would therefore share
// their numbers.
struct EventCounter {
  static inline int names = 0;
  static inline int values = 0;
  static void handler(QAccessibleEvent* event) {
    if (event->type() == QAccessible::NameChanged) ++names;
    if (event->type() == QAccessible::ValueChanged) ++values;
  }
  EventCounter() {
    // Static counts outlast an instance, so each new one starts them again at zero.
    names = 0;
    values = 0;
    // Qt sends accessibility events only while a client listens: switch the platform's
    // accessibility on, as Qt's own tests do.
    if (auto* platform = QGuiApplicationPrivate::platformIntegration()->accessibility()) platform->setActive(true);
    QAccessible::installUpdateHandler(&EventCounter::handler);
  }
  ~EventCounter() {
    QAccessible::installUpdateHandler(nullptr);
    if (auto* platform = QGuiApplicationPrivate::platformIntegration()->accessibility()) platform->setActive(false);
  }
};

}  // namespace

class ClipAccessibility : public TimelineViewFixture {};

TEST_F(ClipAccessibility, EveryBuiltClipIsAButtonNamedWithItsLane) {
  auto named = [](double start, const char* name) {
    // The start is cut to whole seconds, so a fraction passed here would be lost.
    auto clip = clipAt(sec(static_cast<std::int64_t>(start)), sec(1));
    clip.source = MediaReference({}, std::string("/media/") + name);
    return clip;
  };
  auto a = named(0, "a.mov");
  auto b = named(1, "b.mov");
  auto c = named(2, "c.mov");
  auto s = named(0, "s.wav");
  // Markup and an entity in a file name must reach the screen reader as written, neither
  // interpreted nor escaped again.
  auto s2 = named(1, "<b>t&amp;.wav");
  show(projectWith({trackOf(Kind::video, {a}), trackOf(Kind::video, {b}, true), trackOf(Kind::video, {c}, true),
                    trackOf(Kind::audio, {s}), trackOf(Kind::audio, {s2})}));
  QAccessibleInterface* timeline = QAccessible::queryAccessibleInterface(view.get());
  ASSERT_TRUE(timeline);
  std::vector<std::string> names;
  QAccessibleInterface* first = nullptr;
  for (int i = 0; i < timeline->childCount(); ++i) {
    auto* child = timeline->child(i);
    // The header buttons are children as well. They are told apart from clips by having no value
    // text.
    if (child->role() != QAccessible::Button || child->text(QAccessible::Value).isEmpty()) continue;
    if (!first) first = child;
    names.push_back(child->text(QAccessible::Name).toStdString());
  }
  // The order is that of the lanes on screen: video from the top lane down, which is the reverse
  // of the tracks, then audio.
  EXPECT_EQ(names, (std::vector<std::string>{"c.mov, clip, Video 3 lane", "b.mov, clip, Video 2 lane",
                                             "a.mov, clip, Video lane", "s.wav, clip, Audio lane",
                                             "<b>t&amp;.wav, clip, Audio 2 lane"}));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text(QAccessible::Value).toStdString(), "from 2 seconds to 3 seconds, duration 1 second");

  // A press selects, and the element says so once the view has refreshed.
  first->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // The project holds a copy of c with the same id, so the local variable can still be compared.
  EXPECT_EQ(state->selectedClipID(), c.id);
  settle();
  // The child is fetched again after the refresh instead of reusing the earlier pointer.
  EXPECT_TRUE(timeline->child(0)->state().selected);
  EXPECT_TRUE(timeline->child(0)->text(QAccessible::Value).endsWith("Primary clip"));
  const auto actions = timeline->child(0)->actionInterface()->actionNames();
  ASSERT_EQ(actions.size(), 5);
  EXPECT_EQ(actions[3], "Duplicate Clip");
  // A named action runs on that clip; a copy of an overlay clip goes to the first overlay track.
  advance(1);
  timeline->child(0)->actionInterface()->doAction(QStringLiteral("Duplicate Clip"));
  // c lies on track 2, but its copy joins b on track 1, the first overlay track, which makes two
  // clips there.
  EXPECT_EQ(state->project().tracks[1].clips.size(), 2u);

  // The header buttons are children too, named by their labels.
  bool foundAdd = false;
  for (int i = 0; i < timeline->childCount(); ++i) foundAdd |= timeline->child(i)->text(QAccessible::Name) == "Add Audio Lane";
  EXPECT_TRUE(foundAdd);
}

TEST_F(ClipAccessibility, UpdatesPostOnlyTheEventsOfWhatChanged) {
  ClipAXConfig config;
  config.label = "a.mov, clip, Video lane";
  config.value = "from 0 seconds to 1 second";
  int pressed = 0;
  config.activate = [&] { ++pressed; };
  QWidget owner;
  auto* element = new ClipAXView(&owner, config);
  // Registering hands the element to Qt's registry. It is released through its id at the end and
  // must not be deleted directly.
  const auto id = QAccessible::registerAccessibleInterface(element);
  // Created after the element is registered, so only events from the calls below are counted.
  EventCounter events;

  element->apply(config);
  // Applying an unchanged config posts nothing, so a refresh that changes nothing stays silent for
  // a screen reader.
  EXPECT_EQ(events.names + events.values, 0);
  config.isSelected = true;
  element->apply(config);
  EXPECT_EQ(events.names, 0);
  // The selection alone changed, and that is reported as a value event, not a name event.
  EXPECT_EQ(events.values, 1);
  config.label = "renamed";
  config.value = "from 1 second";
  element->apply(config);
  // Both texts changed in one call, which posts one event of each kind: names go from 0 to 1 and
  // values from 1 to 2.
  EXPECT_EQ(events.names, 1);
  EXPECT_EQ(events.values, 2);

  EXPECT_TRUE(element->accessibilityPerformPress());
  EXPECT_EQ(pressed, 1);
  element->invalidate();
  // Invalidating posts one more name event. The object itself lives on, so a client still holding
  // it gets refusals and no role instead of a dangling pointer.
  EXPECT_EQ(events.names, 2);
  EXPECT_FALSE(element->accessibilityPerformPress());
  EXPECT_FALSE(element->perform(TimelineA11y::ClipAction::rippleDelete));
  EXPECT_EQ(element->role(), QAccessible::NoRole);
  element->invalidate();
  // A second invalidate() does nothing, so the count stays at 2.
  EXPECT_EQ(events.names, 2);
  QAccessible::deleteAccessibleInterface(id);
}
