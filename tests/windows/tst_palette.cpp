#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <QTextCharFormat>

#include "Contrast.h"
#include "FakeCueSound.h"
#include "MainWindow.h"
#include "TestTimer.h"

// The windows paint their own backgrounds, so whatever palette and style the desktop sets, every
// text on them has to keep its contrast: the windows are built under light and dark desktops and
// each text is measured against what lies beneath it, by its colours and by its pixels.
class TestPalette : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void textKeepsItsContrast_data();
    void textKeepsItsContrast();
    void coloursDoNotFollowTheDesktop_data();
    void coloursDoNotFollowTheDesktop();
    void answerInkStandsOut_data();
    void answerInkStandsOut();
    void drawnTextStandsOut_data();
    void drawnTextStandsOut();

private:
    // The main window under the given desktop, with the about window open or the timer's error
    // box up when window names them.
    void build(int desktop, const QString& window);
    QWidget* top(const QString& window) const;
    QWidget* find(const QString& window, const QString& name) const;
    // "objectName:Role" is a colour of that widget's palette; a bare objectName is the colour
    // of that picture (the solid tiles beneath the buttons).
    QColor colourOf(const QString& window, const QString& what, QPalette::ColorGroup group) const;

    QString platformStyle;
    QPalette platformPalette;
    FakeCueSound sound;
    MainWindow* form = nullptr;
};

namespace {

// Palettes in QPalette::ColorRole order: WindowText, Button, Light, Midlight, Dark, Mid, Text,
// BrightText, ButtonText, Base, Window, Shadow, Highlight, HighlightedText, Link, LinkVisited,
// AlternateBase, NoRole, ToolTipBase, ToolTipText, PlaceholderText.
using Colours = QRgb[21];

// The dark palette programs and desktops commonly give Fusion.
const Colours DarkFusion = {
    0xffffffff, 0xff353535, 0xff505050, 0xff424242, 0xff232323, 0xff2d2d2d, 0xffffffff,
    0xffff0000, 0xffffffff, 0xff2a2a2a, 0xff353535, 0xff141414, 0xff2a82da, 0xffffffff,
    0xff2a82da, 0xff8250da, 0xff424242, 0xff000000, 0xff353535, 0xffffffff, 0xff7f7f7f,
};

// qt6ct's "darker" scheme; its shadow is light.
const Colours Qt6ctDarker = {
    0xffffffff, 0xff424245, 0xff979797, 0xff5e5c5b, 0xff302f2e, 0xff4a4947, 0xffffffff,
    0xffffffff, 0xffffffff, 0xff3d3d3d, 0xff222020, 0xffe7e4e0, 0xff12608a, 0xfff9f9f9,
    0xff0986d3, 0xffa70b06, 0xff5c5b5a, 0xffffffff, 0xff3f3f36, 0xffffffff, 0x80ffffff,
};

QPalette PaletteOf(const Colours& colours)
{
    QPalette palette;
    for (int role = 0; role < int(std::size(colours)); ++role)
        palette.setColor(QPalette::ColorRole(role), QColor::fromRgba(colours[role]));
    return palette;
}

struct Desktop
{
    const char* name;
    // Null for the platform's own style or palette.
    const char* style;
    const Colours* palette;
};

const Desktop Desktops[] = {
    {"light", nullptr, nullptr},
    {"dark", nullptr, &DarkFusion},
    {"dark Fusion", "Fusion", &DarkFusion},
    {"dark Windows", "Windows", &DarkFusion},
    {"qt6ct darker Fusion", "Fusion", &Qt6ctDarker},
};

constexpr double Readable = 4.5;
// A highlight against the box it marks carries no text; it only has to show.
constexpr double Visible = 3.0;
// The captions' red over the cyan tiles and the tag line's green on silver are the windows' own
// colours and stand a little below 4.5 by themselves; no desktop may take them lower.
const double RedOnCyan = Contrast(QColor(255, 0, 0), QColor(0, 255, 255));
const double GreenOnSilver = Contrast(QColor(0, 128, 0), QColor(192, 192, 192));

QString Describe(const QColor& text, const QColor& background, double contrast)
{
    return QStringLiteral("%1 on %2: %3 : 1")
        .arg(text.name(), background.name())
        .arg(contrast, 0, 'f', 2);
}

// Every widget of a window, not those of the windows it owns, with its palette.
QList<std::pair<QString, QPalette>> Palettes(QWidget* window)
{
    QList<std::pair<QString, QPalette>> palettes{{window->objectName(), window->palette()}};
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->window() == window)
            palettes.append({widget->objectName().isEmpty()
                                 ? QString::fromUtf8(widget->metaObject()->className())
                                 : widget->objectName(),
                             widget->palette()});
    }
    return palettes;
}

} // namespace

void TestPalette::initTestCase()
{
    platformStyle = QApplication::style()->name();
    platformPalette = QApplication::palette();
    // A caret that does not blink is there whenever a picture is taken.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void TestPalette::cleanup()
{
    delete form;
    form = nullptr;
    QApplication::setStyle(platformStyle);
    QApplication::setPalette(platformPalette);
}

void TestPalette::build(int index, const QString& window)
{
    const Desktop& desktop = Desktops[index];
    if (desktop.style)
        QApplication::setStyle(QString::fromUtf8(desktop.style));
    if (desktop.palette)
        QApplication::setPalette(PaletteOf(*desktop.palette));
    // Never ticked, so the windows stay as built; refusing every interval puts up the error box.
    auto* timer = new TestTimer;
    timer->refusesEvery = window == QStringLiteral("TimerError");
    form = new MainWindow(sound, timer);
    timer->setParent(form);
    form->show();
    QVERIFY(QTest::qWaitForWindowActive(form));
    if (window == QStringLiteral("Form2")) {
        form->openAbout();
        QVERIFY(QTest::qWaitForWindowActive(top(window)));
    }
    QVERIFY(top(window));
}

QWidget* TestPalette::top(const QString& window) const
{
    if (window == form->objectName())
        return form;
    // The about window stands on its own; the timer's error box belongs to the main window.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == window)
            return top;
    return form->findChild<QWidget*>(window);
}

QWidget* TestPalette::find(const QString& window, const QString& name) const
{
    QWidget* topLevel = top(window);
    return topLevel->objectName() == name ? topLevel : topLevel->findChild<QWidget*>(name);
}

QColor TestPalette::colourOf(const QString& window, const QString& what,
                             QPalette::ColorGroup group) const
{
    const QStringList parts = what.split(QLatin1Char(':'));
    const QWidget* widget = find(window, parts[0]);
    if (!widget)
        return {};
    if (parts.size() == 1)
        return static_cast<const QLabel*>(widget)->pixmap().toImage().pixelColor(0, 0);
    bool known = false;
    const int role = QMetaEnum::fromType<QPalette::ColorRole>().keyToValue(
        parts[1].toLatin1().constData(), &known);
    return known ? widget->palette().color(group, QPalette::ColorRole(role)) : QColor();
}

// Each text's colour against its background's, in the active and the inactive window.
void TestPalette::textKeepsItsContrast_data()
{
    QTest::addColumn<int>("desktop");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("background");
    QTest::addColumn<double>("minimum");
    const struct
    {
        const char* name;
        const char* window;
        const char* text;
        const char* background;
        double minimum;
    } texts[] = {
        {"question", "Form1", "Label2:WindowText", "Label2:Window", Readable},
        // The caret is drawn in the text colour too.
        {"answer", "Form1", "Edit1:Text", "Edit1:Base", Readable},
        {"selected answer", "Form1", "Edit1:HighlightedText", "Edit1:Highlight", Readable},
        {"selection", "Form1", "Edit1:Highlight", "Edit1:Base", Visible},
        {"score frame title", "Form1", "GroupBox1:WindowText", "Form1:Window", Readable},
        // Some styles draw a frame's title in the text colour (the common style's default).
        {"score frame title, text colour", "Form1", "GroupBox1:Text", "Form1:Window", Readable},
        {"score", "Form1", "Label4:WindowText", "Form1:Window", Readable},
        {"start caption", "Form1", "SpeedButton1:ButtonText", "Image1", Readable},
        {"seconds caption", "Form1", "SpeedButton2:ButtonText", "Image2", RedOnCyan},
        {"count caption", "Form1", "SpeedButton3:ButtonText", "Image3", RedOnCyan},
        {"kind caption", "Form1", "SpeedButton4:ButtonText", "Image4", RedOnCyan},
        {"cue caption", "Form1", "SpeedButton5:ButtonText", "Image5", RedOnCyan},
        {"about name", "Form2", "Label1:WindowText", "Form2:Window", Readable},
        {"about tag line", "Form2", "Label2:WindowText", "Form2:Window", GreenOnSilver},
        {"about author", "Form2", "Label3:WindowText", "Form2:Window", Readable},
        {"about web page", "Form2", "Label4:WindowText", "Panel1:Window", Readable},
        {"about mail", "Form2", "Label5:WindowText", "Panel1:Window", Readable},
        {"about OK", "Form2", "BitBtn1:ButtonText", "BitBtn1:Button", Readable},
        // The error box is the desktop's own and keeps the desktop's colours.
        {"timer error", "TimerError", "qt_msgbox_label:WindowText", "TimerError:Window", Readable},
        {"timer error OK", "TimerError", "qt_msgbox_buttonbox:ButtonText",
         "qt_msgbox_buttonbox:Button", Readable},
    };
    for (int desktop = 0; desktop < int(std::size(Desktops)); ++desktop)
        for (const auto& t : texts)
            QTest::addRow("%s, %s", Desktops[desktop].name, t.name)
                << desktop << QString::fromUtf8(t.window) << QString::fromUtf8(t.text)
                << QString::fromUtf8(t.background) << t.minimum;
}

void TestPalette::textKeepsItsContrast()
{
    QFETCH(int, desktop);
    QFETCH(QString, window);
    QFETCH(QString, text);
    QFETCH(QString, background);
    QFETCH(double, minimum);
    build(desktop, window);
    if (QTest::currentTestFailed())
        return;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor ink = colourOf(window, text, group);
        const QColor behind = colourOf(window, background, group);
        QVERIFY2(ink.isValid() && behind.isValid(), "no such widget or colour role");
        const double contrast = Contrast(ink, behind);
        QVERIFY2(contrast >= minimum - 1e-9, qPrintable(Describe(ink, behind, contrast)));
    }
}

// The windows fix their backgrounds, so every colour drawn on them is fixed with them: bevels,
// edges and selections included, every widget looks the same under a dark desktop as under a
// light one.
void TestPalette::coloursDoNotFollowTheDesktop_data()
{
    QTest::addColumn<int>("desktop");
    QTest::addColumn<QString>("window");
    for (int desktop = 1; desktop < int(std::size(Desktops)); ++desktop)
        for (const char* window : {"Form1", "Form2"})
            QTest::addRow("%s, %s", Desktops[desktop].name, window)
                << desktop << QString::fromUtf8(window);
}

void TestPalette::coloursDoNotFollowTheDesktop()
{
    QFETCH(int, desktop);
    QFETCH(QString, window);
    build(0, window);
    if (QTest::currentTestFailed())
        return;
    const auto light = Palettes(top(window));
    cleanup();
    build(desktop, window);
    if (QTest::currentTestFailed())
        return;
    const auto dark = Palettes(top(window));
    QCOMPARE(dark.size(), light.size());
    const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    for (qsizetype i = 0; i < light.size(); ++i) {
        QCOMPARE(dark[i].first, light[i].first);
        for (const QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            for (int role = 0; role < QPalette::NColorRoles; ++role) {
                if (role == QPalette::NoRole)
                    continue;
                const QColor want = light[i].second.color(group, QPalette::ColorRole(role));
                const QColor got = dark[i].second.color(group, QPalette::ColorRole(role));
                QVERIFY2(
                    got == want,
                    qPrintable(QStringLiteral("%1 %2 (group %3): %4, not %5")
                                   .arg(light[i].first, QString::fromLatin1(roles.key(role)))
                                   .arg(int(group))
                                   .arg(got.name(QColor::HexArgb), want.name(QColor::HexArgb))));
            }
        }
    }
}

// The answer box as drawn: typed text, an open composition, a selection and the caret, measured
// by their pixels against the box.
void TestPalette::answerInkStandsOut_data()
{
    QTest::addColumn<int>("desktop");
    QTest::addColumn<QString>("state");
    for (int desktop = 0; desktop < int(std::size(Desktops)); ++desktop)
        for (const char* state : {"typed", "composing", "selected", "caret"})
            QTest::addRow("%s, %s", Desktops[desktop].name, state)
                << desktop << QString::fromUtf8(state);
}

void TestPalette::answerInkStandsOut()
{
    QFETCH(int, desktop);
    QFETCH(QString, state);
    build(desktop, QStringLiteral("Form1"));
    if (QTest::currentTestFailed())
        return;
    auto* answer = form->findChild<QLineEdit*>(QStringLiteral("Edit1"));
    QVERIFY(answer->hasFocus());
    if (state == QStringLiteral("composing")) {
        // As an input method shows its composition: underlined, the cursor at its end.
        QTextCharFormat underlined;
        underlined.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        QInputMethodEvent preedit(QStringLiteral("ねこ"),
                                  {{QInputMethodEvent::TextFormat, 0, 2, underlined},
                                   {QInputMethodEvent::Cursor, 2, 1, {}}});
        QApplication::sendEvent(answer, &preedit);
    } else {
        QTest::keyClicks(answer, QStringLiteral("apple"));
        if (state == QStringLiteral("selected"))
            answer->selectAll();
    }
    const QImage shot = answer->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const double scale = shot.devicePixelRatio();
    // Inside the frame and the focus ring; the text stands at the left, the box's end is empty.
    const QRect inside =
        shot.rect().adjusted(int(3 * scale), int(3 * scale), -int(3 * scale), -int(3 * scale));
    const QColor box = shot.pixelColor(inside.right(), inside.center().y());
    QCOMPARE(box, QColor(255, 255, 205));
    // The caret stands in the middle of the cursor's rectangle. It inverts what lies beneath
    // it, whatever the colours, so the text is measured left of it.
    const int caret =
        int(answer->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x() * scale);
    QVERIFY(caret > 10 * scale);
    QRect text = inside;
    text.setRight(caret - int(2 * scale));

    QRect area = text;
    QColor background = box;
    if (state == QStringLiteral("caret")) {
        area = QRect(caret - int(scale), inside.top(), int(3 * scale), inside.height());
    } else if (state == QStringLiteral("selected")) {
        // The selection is the block of another colour around the text.
        QRect marked;
        for (int y = text.top(); y <= text.bottom(); ++y)
            for (int x = text.left(); x <= text.right(); ++x)
                if (shot.pixelColor(x, y) != box)
                    marked |= QRect(x, y, 1, 1);
        QVERIFY(!marked.isEmpty());
        area = marked;
        background = CommonestColour(shot, marked);
        const double shows = Contrast(background, box);
        QVERIFY2(shows >= Visible, qPrintable(Describe(background, box, shows)));
    }
    const Ink ink = InkOver(shot, area, background);
    QVERIFY2(ink.pixels > 10, "nothing drawn");
    QVERIFY2(ink.strongest >= Readable,
             qPrintable(Describe(ink.colour, background, ink.strongest)));
}

// The other texts as drawn, whichever roles the style draws them with: the strongest ink against
// the commonest colour where each stands. (The tag line's green stays below 4.5 by design; its
// colour is checked above.)
void TestPalette::drawnTextStandsOut_data()
{
    QTest::addColumn<int>("desktop");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("ticks");
    const struct
    {
        const char* name;
        const char* window;
        const char* widget;
        // Ticks of a started run before the text shows: "(3秒前)" after one, the score after
        // a whole run of ten items.
        int ticks;
    } texts[] = {
        {"question", "Form1", "Label2", 1},
        {"score", "Form1", "Label4", 14},
        {"score frame title", "Form1", "GroupBox1", 0},
        {"about name", "Form2", "Label1", 0},
        {"about author", "Form2", "Label3", 0},
        {"about web page", "Form2", "Label4", 0},
        {"about mail", "Form2", "Label5", 0},
        {"about OK", "Form2", "BitBtn1", 0},
    };
    for (int desktop = 0; desktop < int(std::size(Desktops)); ++desktop)
        for (const auto& t : texts)
            QTest::addRow("%s, %s", Desktops[desktop].name, t.name)
                << desktop << QString::fromUtf8(t.window) << QString::fromUtf8(t.widget) << t.ticks;
}

void TestPalette::drawnTextStandsOut()
{
    QFETCH(int, desktop);
    QFETCH(QString, window);
    QFETCH(QString, name);
    QFETCH(int, ticks);
    build(desktop, window);
    if (QTest::currentTestFailed())
        return;
    if (ticks > 0) {
        form->startOrStop();
        for (int i = 0; i < ticks; ++i)
            form->tick();
    }
    QWidget* widget = find(window, name);
    QVERIFY(widget);
    QRect area = widget->rect();
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        QVERIFY2(!label->text().isEmpty(), "the label shows nothing");
        // Inside the panel's bevel, where the label lies on one.
        if (auto* panel = qobject_cast<QFrame*>(label->parentWidget()))
            area &= QRect(label->mapFrom(panel, panel->contentsRect().topLeft()),
                          panel->contentsRect().size());
    } else if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
        QStyleOptionGroupBox option;
        option.initFrom(frame);
        option.text = frame->title();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        area = frame->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                              QStyle::SC_GroupBoxLabel, frame);
    } else {
        // The caption, right of the tick, inside the button's bevel.
        area = QRect(area.width() / 2, 3, area.width() / 2 - 3, area.height() - 6);
    }
    QWidget* topLevel = top(window);
    const QImage shot = topLevel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const double scale = shot.devicePixelRatio();
    const QRect placed(widget->mapTo(topLevel, area.topLeft()), area.size());
    const QRect pixels = QRect(QPoint(int(placed.left() * scale), int(placed.top() * scale)),
                               placed.size() * scale) &
                         shot.rect();
    const QColor background = CommonestColour(shot, pixels);
    const Ink ink = InkOver(shot, pixels, background);
    QVERIFY2(ink.pixels > 10, "no text drawn");
    QVERIFY2(ink.strongest >= Readable,
             qPrintable(Describe(ink.colour, background, ink.strongest)));
}

QTEST_MAIN(TestPalette)
#include "tst_palette.moc"
