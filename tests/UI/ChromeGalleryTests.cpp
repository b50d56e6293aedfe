// Renders every chrome surface, tone and control state offscreen, writes the pictures under the
// build folder (tests/chrome-gallery/*.png) and checks colours at chosen points against the
// palette, in light and dark appearance and with the accessibility settings.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPalette>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "Platform/System/Bundle.h"
#include "Support/ApplicationFont.h"
#include "UI/DesignSystem/Chrome.h"
#include "UI/Galleries/TrendCutSymbols.h"
#include "UI/Inspector/InspectorTransitionGlyph.h"
#include "UI/Settings/MCPSettingsView.h"

using namespace tamrin;

namespace {

// Qt allows one application object per process, so one that already exists is reused. A new one
// keeps references to argc and argv for its whole life, hence the statics, and it is never
// deleted, so it outlasts every test.
QApplication& application() {
  static int argc = 1;
  static char name[] = "test_ui";
  static char* argv[] = {name, nullptr};
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static auto* app = new QApplication(argc, argv);
  return *app;
}

// The controls and the gallery's pictures are drawn in DejaVu Sans 10, whatever ran before.
class ChromeControls : public ::testing::Test {
 protected:
  // Declared before font_, so that the application exists by the time the font is set up.
  QApplication& app_ = application();
  test::ApplicationFont font_{test::ApplicationFont::dejaVuSans(10)};
};

// The two appearances differ strongly from each other, yet the expected colours in the test never
// depend on `dark`. Chrome that picked up a colour from the application palette would therefore
// fail in at least one of them.
QPalette appearancePalette(bool dark) {
  QPalette palette;
  const QColor window = dark ? QColor(40, 40, 40) : QColor(240, 240, 240);
  const QColor text = dark ? QColor(240, 240, 240) : QColor(10, 10, 10);
  palette.setColor(QPalette::Window, window);
  palette.setColor(QPalette::Base, window);
  palette.setColor(QPalette::Button, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::ButtonText, text);
  return palette;
}

// One byte channel of `top` at `opacity` over an opaque `bottom`.
int over(double bottom, double top, double opacity) { return static_cast<int>(std::lround(bottom * (1 - opacity) + top * opacity)); }

// Kept as the fraction 21.93 so that over() rounds only once: a border at 0.12 is 21.93 * 0.88 +
// 255 * 0.12 = 49.9, which gives 50.
constexpr double kSurfaceGrey = 0.086 * 255;
// The backdrop is not a pure grey, so it is compared by its exact rgb value and not through
// expectColor().
const QColor kPanel = toQColor(Theme::panelBG);

// `root` owns the widgets through Qt's parent links. The raw pointers are views into that tree and
// are valid only as long as `root` lives.
struct Gallery {
  std::unique_ptr<QWidget> root;
  ChromeSurface* panel = nullptr;
  ChromeSurface* island = nullptr;
  ChromePill* pill = nullptr;
  ChromeChoiceButton* on = nullptr;
  ChromeChoiceButton* off = nullptr;
  QLabel* tones[3] = {};
  QLabel* chip = nullptr;
  int presses = 0;
};

// Builds the scene at fixed positions. The tests sample single pixels at offsets from these
// geometries, so moving or shrinking a widget can shift a sample onto a border, a glyph or another
// widget.
std::unique_ptr<Gallery> makeGallery() {
  auto gallery = std::make_unique<Gallery>();
  gallery->root = std::make_unique<QWidget>();
  QWidget* root = gallery->root.get();
  root->resize(420, 220);
  QPalette backdrop = root->palette();
  backdrop.setColor(QPalette::Window, kPanel);
  root->setPalette(backdrop);
  // Without the automatic fill the root would paint no backdrop, and the pixels outside the
  // surfaces would not have the panel colour that the corner checks expect.
  root->setAutoFillBackground(true);

  gallery->panel = new ChromeSurface(ChromeSurfaceShape::roundedRect, root);
  gallery->panel->setGeometry(10, 10, 400, 120);
  gallery->pill = new ChromePill(QStringLiteral("film"), QStringLiteral("23.976 fps"), gallery->panel);
  gallery->pill->move(12, 12);
  gallery->pill->resize(gallery->pill->sizeHint());
  // The callback keeps a plain pointer to the Gallery. That holds because the object is on the
  // heap: returning the unique_ptr moves the pointer, not the counter.
  gallery->on = new ChromeChoiceButton(QStringLiteral("Snap"), true, [g = gallery.get()] { ++g->presses; },
                                       gallery->panel);
  gallery->on->setGeometry(150, 12, 80, 24);
  gallery->off = new ChromeChoiceButton(QStringLiteral("Ripple"), false, nullptr, gallery->panel);
  gallery->off->setGeometry(250, 12, 80, 24);
  // Any widget made a selected control chip.
  gallery->chip = new QLabel(QStringLiteral("Look"), gallery->panel);
  gallery->chip->setAlignment(Qt::AlignCenter);
  gallery->chip->setGeometry(340, 12, 50, 24);
  // The chip takes two calls: this one gives the label the colours of an active control, the next
  // adds the corner cue as a child widget.
  chromeControl(*gallery->chip, true);
  chromeSelectionState(*gallery->chip, true);
  const ChromeTone tones[] = {ChromeTone::supportingText, ChromeTone::icon, ChromeTone::hairline};
  for (int i = 0; i < 3; ++i) {
    // U+2588 is a full block. Four of them at 28 px cover the middle of the label with solid ink,
    // so its centre pixel shows the tone itself and not a gap between letters.
    auto* swatch = new QLabel(QString(4, QChar(0x2588)), gallery->panel);
    QFont font = swatch->font();
    font.setPixelSize(28);
    swatch->setFont(font);
    swatch->setGeometry(12 + i * 110, 56, 100, 40);
    chromeForeground(*swatch, tones[i]);
    gallery->tones[i] = swatch;
  }
  gallery->island = chromeIsland(root);
  gallery->island->setGeometry(10, 150, 400, 50);
  return gallery;
}

// The image starts out transparent, so a pixel the widget leaves unpainted keeps alpha 0. The
// check of a surface's bare corner relies on this.
QImage render(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  widget.render(&image);
  return image;
}

// Falls back to the current folder when the variable is not set. A folder that cannot be made is
// not reported here; it shows up when saving the picture fails.
QString galleryFolder() {
  const char* build = std::getenv("TAMRIN_BUILD_DIR");
  const QString folder = QString::fromUtf8(build ? build : ".") + QStringLiteral("/tests/chrome-gallery");
  QDir().mkpath(folder);
  return folder;
}

// Compares one pixel with a grey, allowing each channel to be 2 off for rounding in the blending.
// It suits only colours whose three channels are equal.
void expectColor(const QImage& image, QPoint point, int expectedGrey, const char* what) {
  const QColor actual = image.pixelColor(point);
  SCOPED_TRACE(what);
  EXPECT_NEAR(actual.red(), expectedGrey, 2) << "at " << point.x() << "," << point.y();
  EXPECT_NEAR(actual.green(), expectedGrey, 2) << "at " << point.x() << "," << point.y();
  EXPECT_NEAR(actual.blue(), expectedGrey, 2) << "at " << point.x() << "," << point.y();
}

struct Variant {
  const char* name;
  bool dark;
  // The flags stand in the order reduced transparency, increased contrast, differentiate without
  // colour, as the table of variants below fills them by position.
  ChromeAccessibility settings;
};

// GoogleTest finds this by argument lookup when it describes a parameter. Otherwise it would print
// the struct's raw bytes, which include a pointer.
void PrintTo(const Variant& variant, std::ostream* out) { *out << variant.name; }

// Each appearance is the application's palette while its test runs; the one before comes back.
class ChromeGallery : public ChromeControls, public ::testing::WithParamInterface<Variant> {
 protected:
  // The settings and the palette belong to the whole process, so a test that left them changed
  // would alter the colours of those that run after it.
  void TearDown() override {
    ChromeEnvironment::shared().setSettings({});
    QApplication::setPalette(palette_);
  }

 private:
  // Set while the fixture is constructed, which is after the base class has made the application
  // and before the test body installs its own palette.
  const QPalette palette_ = QApplication::palette();
};

TEST_P(ChromeGallery, PaintsThePaletteWhateverTheAppearance) {
  const Variant& variant = GetParam();
  // The palette and the settings go in before the gallery is built, so that they hold both when
  // the widgets are constructed and when they paint.
  QApplication::setPalette(appearancePalette(variant.dark));
  ChromeEnvironment::shared().setSettings(variant.settings);
  auto gallery = makeGallery();
  const QImage image = render(*gallery->root);
  // Saved before the colours are checked, so a run that fails there still leaves its picture to
  // look at.
  ASSERT_TRUE(image.save(galleryFolder() + QStringLiteral("/") + QString::fromLatin1(variant.name) + ".png"));

  const bool contrast = variant.settings.increasedContrast;
  const int surface = static_cast<int>(std::lround(kSurfaceGrey));
  // Samples are in root coordinates, while the children's geometries are relative to the panel.
  // The panel's own corner, (10, 10), therefore has to be added to each of them.
  const QPoint panel = gallery->panel->geometry().topLeft();

  // Surface fill, its border inside the outline, and the rounded corner left to the backdrop.
  expectColor(image, panel + QPoint(200, 110), surface, "surface fill");
  // With increased contrast the border is 21.93 * 0.55 + 255 * 0.45 = 126.8, so 127 instead of 50.
  expectColor(image, panel + QPoint(200, 0), over(kSurfaceGrey, 255, contrast ? 0.45 : 0.12), "surface top border");
  expectColor(image, panel + QPoint(0, 60), over(kSurfaceGrey, 255, contrast ? 0.45 : 0.12), "surface left border");
  EXPECT_EQ(image.pixelColor(panel).rgb(), kPanel.rgb()) << "corner outside the outline";
  EXPECT_EQ(image.pixelColor(panel - QPoint(1, 1)).rgb(), kPanel.rgb()) << "nothing drawn outside the surface";

  // Controls: inactive chips are faint, the active one almost white.
  const double inactive = contrast ? 0.24 : 0.08;
  const QPoint pill = panel + gallery->pill->geometry().topLeft();
  // Two pixels in from the left is chip only, as the symbol starts at 8. The expected grey is 41
  // at opacity 0.08 and 78 at 0.24.
  expectColor(image, pill + QPoint(2, gallery->pill->height() / 2), over(kSurfaceGrey, 255, inactive), "pill chip");
  // The pill's symbol is a white glyph (the bundled one when the desktop theme has none).
  if (!QIcon::hasThemeIcon(desktopIconName(QStringLiteral("film")))) {
    // The symbol is a square as high as a line of the caption font and starts 8 pixels in, so its
    // centre is at 8 + side / 2. A desktop theme's icon may have another shape, which is why the
    // check is skipped for it.
    const int side = static_cast<int>(QFontMetricsF(ChromePainting::captionFont(gallery->pill->font())).height());
    expectColor(image, pill + QPoint(8 + side / 2, gallery->pill->height() / 2), 255, "pill symbol");
  }
  const QPoint off = panel + gallery->off->geometry().topLeft();
  expectColor(image, off + QPoint(2, 12), over(kSurfaceGrey, 255, inactive), "unselected choice");
  const QPoint on = panel + gallery->on->geometry().topLeft();
  // 21.93 * 0.08 + 255 * 0.92 = 236.4, so 236. Contrast plays no part: an active chip looks the
  // same in every variant.
  const int activeChip = over(kSurfaceGrey, 255, 0.92);
  expectColor(image, on + QPoint(2, 12), activeChip, "selected choice");

  // The selection cue: a dark check mark at the top-trailing corner, only without colour cues.
  const QPoint cue = on + QPoint(gallery->on->width() - 6, 3);
  expectColor(image, cue, variant.settings.differentiateWithoutColor ? over(activeChip, 0, 0.85) : activeChip,
              "selection cue");
  expectColor(image, off + QPoint(gallery->off->width() - 6, 3), over(kSurfaceGrey, 255, inactive),
              "no cue on an unselected choice");
  const QPoint chip = panel + gallery->chip->geometry().topLeft();
  expectColor(image, chip + QPoint(2, 12), activeChip, "selected chip on a plain widget");
  expectColor(image, chip + QPoint(gallery->chip->width() - 6, 3),
              variant.settings.differentiateWithoutColor ? over(activeChip, 0, 0.85) : activeChip, "plain widget cue");
  // An active control's ink is black at 0.85 in every variant, whatever text colour the
  // application palette has.
  EXPECT_EQ(gallery->chip->palette().color(QPalette::WindowText), QColor::fromRgbF(0, 0, 0, 0.85f));

  // Tones: white at the tone's opacity over the surface.
  const ChromeTone tones[] = {ChromeTone::supportingText, ChromeTone::icon, ChromeTone::hairline};
  for (int i = 0; i < 3; ++i) {
    const QRect swatch = gallery->tones[i]->geometry().translated(panel);
    // Supporting text at its normal 0.48, for example, is 21.93 * 0.52 + 255 * 0.48 = 133.8, so
    // 134.
    expectColor(image, swatch.center(), over(kSurfaceGrey, 255, ChromeTones::opacity(tones[i], contrast)), "tone");
  }

  // The island is a capsule: its ends are round, its middle carries the border.
  const QPoint island = gallery->island->geometry().topLeft();
  expectColor(image, island + QPoint(200, 25), surface, "island fill");
  expectColor(image, island + QPoint(200, 0), over(kSurfaceGrey, 255, contrast ? 0.45 : 0.12), "island border");
  // The island is 50 high, so its ends have a radius of 25. The point (3, 3) is about 31 from the
  // centre of that arc at (25, 25), well outside it.
  EXPECT_EQ(image.pixelColor(island + QPoint(3, 3)).rgb(), kPanel.rgb()) << "capsule end";
}

INSTANTIATE_TEST_SUITE_P(
    Appearances, ChromeGallery,
    ::testing::Values(Variant{"light", false, {}}, Variant{"dark", true, {}},
                      Variant{"light-increased-contrast", false, {false, true, false}},
                      Variant{"dark-increased-contrast", true, {false, true, false}},
                      Variant{"dark-reduce-transparency", true, {true, false, false}},
                      Variant{"light-differentiate-without-colour", false, {false, false, true}},
                      Variant{"dark-contrast-and-differentiate", true, {true, true, true}}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so
      // "dark-reduce-transparency" becomes "dark_reduce_transparency". The picture files keep the
      // hyphens.
      std::string name = info.param.name;
      for (auto& c : name) if (c == '-') c = '_';
      return name;
    });

TEST_F(ChromeControls, IslandDrawsWhatACapsuleSurfaceDraws) {
  ChromeSurface capsule(ChromeSurfaceShape::capsule);
  // Made without a parent, the island has no owner in Qt, so the test holds and deletes it.
  std::unique_ptr<ChromeSurface> island(chromeIsland());
  capsule.resize(300, 44);
  island->resize(300, 44);
  EXPECT_EQ(render(capsule), render(*island));
  // A surface is never grown by its border: nothing is drawn outside its bounds.
  ChromeSurface rounded(ChromeSurfaceShape::roundedRect);
  rounded.resize(100, 60);
  const QImage image = render(rounded);
  EXPECT_EQ(image.size(), QSize(100, 60));
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

TEST_F(ChromeControls, ChoiceButtonReportsSelectionAndLeavesItsStateToTheCaller) {
  int presses = 0;
  ChromeChoiceButton button(QStringLiteral("Blade"), true, [&] { ++presses; });
  ChromePill pill(QStringLiteral("film"), QStringLiteral("25 fps"));

  // Qt owns the interface, so it is not deleted here. It reads the button's state at the time of
  // asking, which lets the same pointer see the later setOn(false).
  QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&button);
  ASSERT_NE(access, nullptr);
  EXPECT_EQ(access->role(), QAccessible::Button);
  EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Blade"));
  EXPECT_TRUE(access->state().selected);
  ASSERT_NE(access->actionInterface(), nullptr);
  // A press through accessibility has to run the same callback as a click, and must not toggle the
  // button by itself.
  access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(button.isOn());  // the caller owns the state
  button.setOn(false);
  EXPECT_FALSE(access->state().selected);

  QAccessibleInterface* label = QAccessible::queryAccessibleInterface(&pill);
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->role(), QAccessible::StaticText);
  // A screen reader gets the text only; the symbol's name is not part of it.
  EXPECT_EQ(label->text(QAccessible::Name), QStringLiteral("25 fps"));

  // The cue on a plain widget is decoration: it takes no clicks and is hidden from accessibility.
  QLabel plain(QStringLiteral("Look"));
  plain.resize(60, 24);
  chromeSelectionState(plain, true);
  const auto children = plain.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  // An assertion that stops the test, because the lines below take front() of this list.
  ASSERT_EQ(children.size(), 1);
  EXPECT_TRUE(children.front()->testAttribute(Qt::WA_TransparentForMouseEvents));
  // The cue is 12 pixels square in the top-right corner: 60 - 12 = 48. After the resize to 100 it
  // has to move to 88.
  EXPECT_EQ(children.front()->geometry(), QRect(48, 0, 12, 12));
  QAccessibleInterface* cue = QAccessible::queryAccessibleInterface(children.front());
  ASSERT_NE(cue, nullptr);
  EXPECT_TRUE(cue->state().invisible);
  chromeSelectionState(plain, false);  // updating reuses the one cue
  EXPECT_EQ(plain.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
  plain.show();  // a hidden widget is told of its new size when shown
  plain.resize(100, 24);
  EXPECT_EQ(children.front()->geometry(), QRect(88, 0, 12, 12));

  // A long text keeps the pill on one line.
  ChromePill longPill(QStringLiteral("film"), QString(200, QLatin1Char('w')));
  EXPECT_EQ(longPill.sizeHint().height(), pill.sizeHint().height());
}

}  // namespace

namespace tamrin {
namespace {

// The ink of a symbol painted black into a 32 px square.
int inkedPixels(const QString& symbol) {
  // Counts pixels with alpha above 64, about a quarter covered, so faint antialiased edges add
  // nothing. The result runs from 0 for a blank symbol to 1024 for a full square.
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixels are read.
    QPainter painter(&image);
    paintChromeSymbol(painter, QRectF(0, 0, 32, 32), symbol, Qt::black);
  }
  int inked = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) inked += qAlpha(image.pixel(x, y)) > 64;
  return inked;
}

TEST(ChromeSymbols, EveryBundledSymbolPaintsAndEveryTransitionKindAndTrendCategoryHasOne) {
  // These tests have no fixture, so they make sure of the application themselves before any icon
  // is loaded or painted.
  application();
  const auto folder = platform::Bundle::main().pathForResource("Symbols", "");
  ASSERT_TRUE(folder.has_value());
  const QStringList files = QDir(QString::fromStdString(folder->string())).entryList({QStringLiteral("*.svg")});
  // Guards against an empty or wrong folder, with which the loop below would pass without checking
  // a single symbol.
  EXPECT_GT(files.size(), 40);
  for (const QString& file : files) {
    // Cuts off only ".svg", so the dots within a name stay: "play.fill.svg" gives "play.fill".
    const QString symbol = file.chopped(4);
    // A file the SVG renderer cannot draw loads as an icon that paints nothing.
    EXPECT_GT(inkedPixels(symbol), 12) << symbol.toStdString();
  }
  for (const auto kind : allTransitionKinds()) {
    const auto glyph = inspectorGlyph(kind);
    // Built from pointer and length, so the glyph's text need not end in a null character.
    EXPECT_GT(inkedPixels(QString::fromLatin1(glyph.data(), static_cast<int>(glyph.size()))), 12) << displayName(kind);
  }
  for (const char* category : {"trend", "travel", "lifestyle", "sport", "food", "fashion", "unknown"}) {
    const auto symbol = TrendCutSymbols::symbol(TrendCutCategory(category));
    EXPECT_GT(inkedPixels(QString::fromStdString(symbol)), 12) << category;
  }
}

// Every symbol a view names, from the calls and tables of the views and panels; those a view
// works out (transition kinds, trend categories, connection states) are asked of their own
// functions. One that neither the desktop theme nor a bundled file has leaves its place blank.
TEST(ChromeSymbols, EveryNameTheViewsAskForDraws) {
  application();
  // The list is kept by hand. A symbol that a view newly asks for by a literal name is checked
  // here only once it has been added.
  const char* const named[] = {
      "airplane", "apple.logo", "arrow.left.and.right.square", "arrow.up.right.square", "aspectratio",
      "backward.frame", "bolt.fill", "captions.bubble", "chart.bar.fill", "checkmark.circle.fill", "chevron.down",
      "chevron.left", "chevron.up", "circle", "clock.arrow.circlepath", "doc.badge.clock", "doc.badge.plus",
      "doc.on.doc", "dot.radiowaves.left.and.right", "exclamationmark.triangle", "exclamationmark.triangle.fill",
      "eye.fill", "eye.slash.fill", "figure.run", "film.stack", "flame", "folder", "fork.knife", "forward.frame",
      "headphones", "link", "metronome", "minus", "minus.circle", "minus.magnifyingglass", "moon.zzz",
      "music.note", "paintbrush", "paintbrush.pointed", "paintpalette", "pause.fill", "photo", "photo.badge.plus",
      "play.fill", "plus", "plus.circle", "plus.magnifyingglass", "rectangle.dashed", "rectangle.inset.filled",
      "rectangle.stack", "scissors", "slider.horizontal.3", "sparkles", "speaker.slash.fill",
      "speaker.wave.2.fill", "speedometer", "square.and.arrow.down", "square.and.arrow.up", "square.grid.2x2",
      "square.on.square.dashed", "textformat", "textformat.alt", "trash", "tshirt", "wand.and.stars", "waveform",
      "waveform.badge.plus", "xmark.circle"};
  QStringList symbols;
  for (const char* name : named) symbols << QString::fromLatin1(name);
  for (const auto kind : allTransitionKinds()) {
    const auto glyph = inspectorGlyph(kind);
    symbols << QString::fromLatin1(glyph.data(), static_cast<int>(glyph.size()));
  }
  for (const char* category : {"trend", "travel", "lifestyle", "sport", "food", "fashion", "unknown"})
    symbols << QString::fromStdString(TrendCutSymbols::symbol(TrendCutCategory(category)));
  using Connection = velka::ConsentState::Connection;
  // Only the kind varies; the tool name is the same filler for all four states.
  for (const auto kind : {Connection::Kind::idle, Connection::Kind::listening, Connection::Kind::connected,
                          Connection::Kind::acting})
    symbols << QString::fromLatin1(MCPSettingsView::statusSymbol(Connection{kind, "split_clip"}));
  for (const QString& symbol : symbols) EXPECT_GT(inkedPixels(symbol), 12) << symbol.toStdString();
}

}  // namespace
}  // namespace tamrin

namespace tamrin {
namespace {

// A checked segment is a lit chip named in dark ink; an unchecked one a dark chip in white.
TEST_F(ChromeControls, ASegmentShowsWhetherItIsTheCheckedOne) {
  QWidget window;
  window.setPalette(QPalette(Qt::black));
  window.setAutoFillBackground(true);
  ChromeSegmentButton on(QStringLiteral("Audio"), &window);
  ChromeSegmentButton off(QStringLiteral("Frame"), &window);
  on.setGeometry(0, 0, 80, 22);
  off.setGeometry(90, 0, 80, 22);
  on.setChecked(true);
  window.resize(180, 22);
  // Returns the lightness of the chip, read in the middle of row 2 above the label, and the
  // darkest and lightest values of the interior. Two rows and three columns at the edges are left
  // out, so that the outline and the rounded corners do not count as ink.
  const auto looks = [](QWidget& segment) {
    const QImage image = segment.grab().toImage();
    const int chip = image.pixelColor(image.width() / 2, 2).lightness();
    int darkest = 255, lightest = 0;
    for (int y = 2; y < image.height() - 2; ++y)
      for (int x = 3; x < image.width() - 3; ++x) {
        darkest = std::min(darkest, image.pixelColor(x, y).lightness());
        lightest = std::max(lightest, image.pixelColor(x, y).lightness());
      }
    return std::tuple{chip, darkest, lightest};
  };
  const auto [onChip, onDarkest, onLightest] = looks(on);
  const auto [offChip, offDarkest, offLightest] = looks(off);
  // The limits leave a wide gap between the states: a lit chip is above 180 with ink below 100, an
  // unlit one below 90 with ink above 180.
  EXPECT_GT(onChip, 180);
  EXPECT_LT(onDarkest, 100);
  EXPECT_LT(offChip, 90);
  EXPECT_GT(offLightest, 180);
  // Disabled, the ink fades but the checked chip still shows.
  on.setEnabled(false);
  EXPECT_GT(std::get<0>(looks(on)), 180);
  // Faded dark ink moves towards the light chip, so the darkest pixel has to be lighter than it
  // was when enabled.
  EXPECT_GT(std::get<1>(looks(on)), onDarkest);
}

}  // namespace
}  // namespace tamrin
