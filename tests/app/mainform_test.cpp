/*
 * Drives the main window as a user would, with clicks, keys, wheel events and scripted dialogs,
 * and checks its layout, preview, sort runs and messages. The ShownWindow fixture shows a window,
 * lets it settle and then counts the paint events of the preview box. Input drawings are written
 * into a temporary folder, sorted through the button or directly through SortDXF, and judged by
 * the ranks in polys, the picture or the recorded messages. Paint events come partly at once and
 * partly from the event loop, so the places where events are processed matter to the counts.
 */
#include "dialogseam.h"
#include "dxffiledialog.h"
#include "glyphs.h"
#include "mainform.h"
#include "paintbox.h"
#include "previewrenderer.h"
#include "spinedit.h"
#include "testutil.h"
#include "windowtestsupport.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPaintEvent>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QWheelEvent>
#include <QtGui/QCursor>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

// Reads the inner line edit, so it gives the text as it stands, also when it is out of range or
// not yet rounded.
QString textOf(SpinEdit *edit)
{
    return edit->findChild<QLineEdit *>()->text();
}

// The keys go to the spin edit one by one, so its handlers see every stage on the way: typing
// 20000 passes through 2, 20, 200 and 2000.
void typeOver(SpinEdit *edit, const QString &text)
{
    edit->findChild<QLineEdit *>()->clear();
    QTest::keyClicks(edit, text);
}

// Sends the event directly instead of moving the focus, so that the field settles its text without
// needing an active window or a second widget.
void leave(SpinEdit *edit)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &out);
}

// Expected texts are put together with this separator, so the tests hold whatever number format
// the user's environment sets.
QString point()
{
    return SpinEdit::userDecimalPoint();
}

// Counts the paint events of one widget and keeps their exposed rectangles.
class PaintCounter : public QObject {
public:
    // The filter is not owned by the widget; Qt drops it when the counter is destroyed.
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;
    QRect lastExposed;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            // The cast is sound because the type was checked just before. The rectangle encloses
            // the whole exposed region.
            lastExposed = static_cast<QPaintEvent *>(event)->rect();
        }
        // Returning false passes the event on, so the widget still paints.
        return false;
    }
};

// One notch of a wheel is a delta of 120, and a negative delta turns towards the user, which
// scrolls down. The delta is vertical even with Ctrl held, so a sideways move comes from the
// window's own handling of the modifier. The event is delivered before the function returns.
void sendWheel(QWidget *target, int delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF at(5, 5);
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

// A window already on screen, with the paints of its preview box counted and its dialogs answered
// by script. The members are destroyed in reverse order, so the counter goes before the window
// that it watches.
class ShownWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
        // Installed after the pending events ran, so the paints from showing the window do not
        // count.
        paints = std::make_unique<PaintCounter>(window.PaintBox1);
    }

    // Runs the sort button with the two paths typed into the dialogs.
    void sortThroughDialogs(const QString &input, const QString &output)
    {
        // The answers must be in place before the click, which runs the handler with both dialogs
        // before it returns.
        dialogs.choose(input).choose(output);
        window.SortBtn->click();
    }

    // What the paint box shows; grabbing paints it once more, which is not counted.
    QImage preview()
    {
        // Only the count is put back; lastExposed keeps the rectangle of the grab, so a test must
        // read it before it calls this.
        const int counted = paints->count;
        QImage image = window.PaintBox1->grab().toImage();
        paints->count = counted;
        return image;
    }

    TMainForm window;
    std::unique_ptr<PaintCounter> paints;
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
};

// Three lines whose ranks differ under each criterion from the start point (0, 0).
const std::vector<std::array<double, 4>> threeLines = {
    {10, 0, 100, 0},  // a
    {101, 0, 102, 0}, // b
    {0, 50, 0, 60},   // c
};

// The ranks in the order of the file, counted from 0: {1, 2, 0} means that the third line comes
// first.
std::vector<int> ranks(const TMainForm &window)
{
    std::vector<int> out;
    for (int i = 0; i < window.anzpoly; ++i)
        out.push_back(window.polys[i].nr);
    return out;
}

} // namespace

TEST(MainForm, InitialState)
{
    // The window is not shown until the end of the test, because the first paint already changes
    // the size of the preview box.
    TMainForm window;
    EXPECT_EQ(window.windowTitle(), "Kelmora Strivane 1.0");
    EXPECT_EQ(window.size(), QSize(661, 353));
    EXPECT_EQ(window.font().pixelSize(), 11);
    EXPECT_EQ(window.font().family(), previewFont().family());
    EXPECT_EQ(window.palette().color(QPalette::Window), window.palette().color(QPalette::Button));

    EXPECT_EQ(window.SortBtn->text(), "DXF Polylines sortieren...");
    EXPECT_EQ(textOf(window.ZoomEd), "100");
    for (SpinEdit *start : {window.StartX, window.StartY, window.StartZ})
        EXPECT_EQ(textOf(start), "0" + point() + "00");
    // The mask leaves out the vertical part of the alignment, which is not tested here.
    EXPECT_EQ(window.ZoomEd->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(window.StartX->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_TRUE(window.RadioButton1->isChecked());
    EXPECT_FALSE(window.RadioButton2->isChecked());
    EXPECT_FALSE(window.RadioButton3->isChecked());
    EXPECT_FALSE(window.OldReiheCheck->isChecked());
    EXPECT_FALSE(window.DotShowReiheCheck->isChecked());
    EXPECT_EQ(window.anzpoly, 0);
    EXPECT_EQ(window.PaintBox1->size(), QSize(1000, 1000));
    // The box starts two pixels left of the visible area, which also takes two pixels off the
    // horizontal scroll range.
    EXPECT_EQ(window.PaintBox1->mapTo(window.ScrollBox1->viewport(), QPoint(0, 0)), QPoint(-2, 0));
    // Without options from the command line there is no line below the radio buttons.
    window.setSortOptions(PlanOptions{}, false, false);
    EXPECT_EQ(window.PlanLabel, nullptr);
    // These five are Label1 to Label4 and Label6, so a plan label made by mistake would show up as
    // a sixth.
    EXPECT_EQ(window.Panel1->findChildren<QLabel *>().size(), 5);

    window.show();
    // Waits for the active window and not just the exposed one, since Qt reports a focus widget
    // only for an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(QApplication::focusWidget(), window.SortBtn);
    EXPECT_EQ(window.windowHandle()->title(), "Kelmora Strivane 1.0");
}

TEST(MainForm, ControlsSitWhereTheLayoutPutsThem)
{
    TMainForm window;
    struct Place {
        QWidget *widget;
        QRect geometry;
        QString caption;
    };
    // The geometries are relative to the parent. Panel and scroll box share the height of 353 as
    // 137 + 216.
    const Place places[] = {
        {window.Panel1, {0, 0, 661, 137}, {}},
        {window.ScrollBox1, {0, 137, 661, 216}, {}},
        {window.SortBtn, {12, 10, 201, 25}, "DXF Polylines sortieren..."},
        {window.ZoomEd, {311, 14, 73, 21}, {}},
        {window.StartX, {55, 41, 73, 21}, {}},
        {window.StartY, {183, 41, 73, 21}, {}},
        {window.StartZ, {311, 41, 73, 21}, {}},
        {window.OldReiheCheck, {12, 63, 201, 17}, "Zeige ursprüngliche Reihenfolge"},
        {window.DotShowReiheCheck, {400, 64, 225, 17}, "Reihenfolge nicht zeigen"},
        {window.RadioButton1, {12, 84, 229, 17}, "Kürzeste Entfernung zum letzten Teil"},
        {window.RadioButton2, {12, 99, 193, 17}, "Kürzeste Entfernung zum Nullpunkt"},
        {window.RadioButton3, {367, 87, 234, 17}, "Kürzeste Entfernung zum linken Rand"},
    };
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const Place &p : places) {
        EXPECT_EQ(p.widget->geometry(), p.geometry) << p.widget->metaObject()->className();
        // Captions are compared for buttons only; the other rows leave theirs empty.
        if (auto *button = qobject_cast<QAbstractButton *>(p.widget)) {
            EXPECT_EQ(button->text(), p.caption);
        }
    }
    for (QWidget *w : std::initializer_list<QWidget *>{window.SortBtn, window.ZoomEd, window.Label1,
                                                       window.Label6})
        EXPECT_EQ(w->parentWidget(), window.Panel1);

    // Labels size themselves to their caption, at least to its size in Tahoma.
    struct LabelPlace {
        QLabel *label;
        QRect geometry;
        QString caption;
    };
    const LabelPlace labels[] = {
        {window.Label1, {268, 15, 30, 13}, "Zoom:"},
        {window.Label2, {12, 44, 37, 13}, "Start X:"},
        {window.Label3, {140, 44, 37, 13}, "Start Y:"},
        {window.Label4, {268, 44, 37, 13}, "Start Z:"},
        {window.Label6, {400, 45, 245, 13}, "Startpunkt VOR dem Öffnen der DXF Datei wählen!"},
    };
    for (const LabelPlace &l : labels) {
        EXPECT_EQ(l.label->text(), l.caption);
        EXPECT_EQ(l.label->pos(), l.geometry.topLeft()) << l.caption.toStdString();
        // The height and width come from the font in use, with the listed size as the least. The
        // next check allows four pixels more in width, for a font that runs slightly wider.
        EXPECT_EQ(l.label->size(), l.label->sizeHint().expandedTo(l.geometry.size()))
            << l.caption.toStdString();
        EXPECT_LE(l.label->width(), l.geometry.width() + 4) << l.caption.toStdString();
        EXPECT_EQ(l.label->height(), 13) << l.caption.toStdString();
    }

    // The panel keeps its height and spans the width; the scroll box takes the rest.
    window.resize(800, 500);
    // The layout follows the new size when its events are processed. Of the 500 pixels the panel
    // keeps 137, which leaves 363 for the scroll box.
    QApplication::processEvents();
    EXPECT_EQ(window.Panel1->geometry(), QRect(0, 0, 800, 137));
    EXPECT_EQ(window.ScrollBox1->geometry(), QRect(0, 137, 800, 363));
}

TEST(MainForm, SortButtonCarriesEnabledAndDisabledGlyphs)
{
    const QImage enabled = sortGlyph(true).toImage();
    const QImage disabled = sortGlyph(false).toImage();
    // Counts pixels that are more than half opaque and whose green exceeds both red and blue by
    // more than 60, so grey and faint edge pixels do not count.
    auto greenPixels = [](const QImage &image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 128 && c.green() > c.red() + 60 && c.green() > c.blue() + 60) ++n;
            }
        return n;
    };
    EXPECT_GT(greenPixels(enabled), 20);
    EXPECT_EQ(greenPixels(disabled), 0);
    EXPECT_NE(enabled, disabled);

    TMainForm window;
    const QIcon icon = window.SortBtn->icon();
    // Asks for 18 x 18, so that the icon hands back the glyph itself and the images can be
    // compared pixel by pixel.
    EXPECT_EQ(icon.pixmap(18, 18, QIcon::Normal).toImage(), enabled);
    EXPECT_EQ(icon.pixmap(18, 18, QIcon::Disabled).toImage(), disabled);
}

TEST_F(ShownWindow, TabOrderEndsAtTheCheckedRadioButton)
{
    // Without an active window focusWidget() would be null, and the keys below would have no
    // receiver.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto tabChain = [&] {
        std::vector<QWidget *> chain;
        window.SortBtn->setFocus(Qt::OtherFocusReason);
        // Nine stops are the seven fixed controls, one radio button and the return to the sort
        // button, which shows that the chain closes.
        for (int i = 0; i < 9; ++i) {
            chain.push_back(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        return chain;
    };
    const std::vector<QWidget *> head = {
        window.SortBtn, window.ZoomEd,        window.StartX,           window.StartY,
        window.StartZ,  window.OldReiheCheck, window.DotShowReiheCheck};
    std::vector<QWidget *> expected = head;
    expected.push_back(window.RadioButton1);
    expected.push_back(window.SortBtn);
    EXPECT_EQ(tabChain(), expected);

    // Checking another button moves the group's single tab stop to it, and the rest of the chain
    // stays as it was.
    window.RadioButton3->setChecked(true);
    expected = head;
    expected.push_back(window.RadioButton3);
    expected.push_back(window.SortBtn);
    EXPECT_EQ(tabChain(), expected);
}

TEST_F(ShownWindow, FirstPaintFitsTheBoxThenTheNextDrawsIt)
{
    // The empty table at zoom 100 is 30 x 30; the first paint only resized it.
    EXPECT_EQ(window.PaintBox1->size(), QSize(30, 30));
    // The box has its final size now, so this grab draws the picture instead of resizing once
    // more.
    EXPECT_EQ(preview().pixelColor(15, 15), QColor(Qt::white));

    // A zoom change resizes and draws nothing; the paint event that follows draws.
    window.ZoomEd->setValue(10);
    // The sizes follow from an extent of 20 units: 20 * 10 / 100 + 10 = 12.
    EXPECT_EQ(window.PaintBox1->size(), QSize(12, 12));
    EXPECT_EQ(paints->count, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints->count == 1; }));

    // Once the size fits, a redraw paints at once, and only what the scroll box shows.
    window.ZoomEd->setValue(10000);
    // Here 20 * 10000 / 100 + 10 = 2010, larger than the visible part of the scroll box.
    EXPECT_EQ(window.PaintBox1->size(), QSize(2010, 2010));
    // One paint was counted before the zoom change, so two in all means that the new size has been
    // painted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints->count >= 2; }));
    paints->count = 0;
    window.PaintBox1Paint();
    // Checked without processing events: the call must paint before it returns.
    EXPECT_EQ(paints->count, 1);
    const QSize visible = window.ScrollBox1->viewport()->size();
    EXPECT_LE(paints->lastExposed.width(), visible.width() + 2);
    EXPECT_LE(paints->lastExposed.height(), visible.height());
    // The scroll range is 2010 less the two pixels by which the box sits to the left, less the
    // visible width.
    EXPECT_EQ(window.ScrollBox1->horizontalScrollBar()->maximum(), 2008 - visible.width());
}

TEST_F(ShownWindow, CheckBoxesAndFieldsRedrawAtOnceRadioButtonsNot)
{
    writeBytes(dir.filePath("in.dxf"), dxfWithLines(threeLines));
    window.RadioButton2->setChecked(true); // ranks that differ from the file order
    window.SortDXF(dir.filePath("in.dxf"), dir.filePath("out.dxf"), false);
    // Lets the resize after the sort and the paint that follows it finish, so that they do not
    // fall into the count below.
    QApplication::processEvents();
    const QImage sorted = preview();

    paints->count = 0;
    window.OldReiheCheck->click();
    // No events are processed between click and check, so a paint that was merely posted would
    // fail here.
    EXPECT_EQ(paints->count, 1);
    const QImage oldNumbers = preview();
    EXPECT_NE(oldNumbers, sorted);
    window.DotShowReiheCheck->click();
    EXPECT_EQ(paints->count, 2);
    const QImage noNumbers = preview();
    EXPECT_NE(noNumbers, oldNumbers);

    QTest::keyClick(window.StartX, Qt::Key_7); // "0.00" becomes "0.007"
    EXPECT_EQ(paints->count, 3);
    // The value changes from 0.007 to 7, so this is one further redraw.
    window.StartX->setValue(7);
    EXPECT_EQ(paints->count, 4);
    EXPECT_EQ(preview(), noNumbers); // the start point is not drawn

    window.RadioButton3->click();
    window.RadioButton1->click();
    // Gives a posted paint the chance to arrive; the count must still be 4, as a criterion takes
    // effect with the next sort and not in the picture.
    QApplication::processEvents();
    EXPECT_EQ(paints->count, 4);
}

TEST_F(ShownWindow, PreviewInBandsShowsWhatDrawingDirectlyShows)
{
    // Lines that cross the view's edges and each other, labels over lines, old and new order.
    std::vector<std::array<double, 4>> lines;
    // A fixed seed gives the same drawing in each run, so a difference between the pictures can be
    // repeated.
    std::uint32_t seed = 99;
    auto next = [&](double lo, double hi) {
        // The unsigned product wraps at 2^32 by definition. The upper 24 bits divided by 2^24 give
        // a fraction from 0 to just below 1, so the result stays below hi.
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * (seed >> 8) / double(1 << 24);
    };
    for (int k = 0; k < 4000; ++k) {
        const double x = next(0, 2500), y = next(0, 1800);
        lines.push_back({x, y, x + next(-200, 200), y + next(-150, 150)});
    }
    writeBytes(dir.filePath("in.dxf"), dxfWithLines(lines));
    window.SortDXF(dir.filePath("in.dxf"), dir.filePath("out.dxf"), false);
    QApplication::processEvents();
    // Scrolled into the drawing on both axes, so that lines cross the left and top edges of the
    // view too.
    window.ScrollBox1->horizontalScrollBar()->setValue(613);
    window.ScrollBox1->verticalScrollBar()->setValue(457);
    QApplication::processEvents();

    // What the window's backing store holds after a paint.
    auto onScreen = [&] {
        // repaint() draws before it returns, so the grab below cannot catch an older picture.
        window.PaintBox1->repaint();
        return window.screen()->grabWindow(window.winId()).toImage();
    };
    const QImage banded = onScreen();
    window.OldReiheCheck->click();
    const QImage bandedOld = onScreen();
    // Were the two orders to look the same, the comparisons at the end would say nothing about the
    // numbers.
    EXPECT_NE(banded, bandedOld);

    // Without the handler the box draws directly. The old order is still switched on here, so the
    // first direct picture belongs to bandedOld, and the click after it returns to the sorted
    // order.
    window.PaintBox1->setImagePaintHandler(nullptr);
    const QImage directOld = onScreen();
    window.OldReiheCheck->click();
    const QImage direct = onScreen();
    // Two null images compare equal, so a failed grab would otherwise pass as a match.
    ASSERT_FALSE(direct.isNull());
    EXPECT_TRUE(banded == direct);
    EXPECT_TRUE(bandedOld == directOld);
}

TEST_F(ShownWindow, TypedZoomOutsideTheRangeDrawsAtThatZoomUntilLeft)
{
    // Typed text takes effect at once, without being pulled into the field's range, so the box
    // must match previewSize for the number as typed.
    typeOver(window.ZoomEd, "0");
    EXPECT_EQ(window.PaintBox1->size(), previewSize(window.table, 0));
    typeOver(window.ZoomEd, "20000");
    EXPECT_EQ(window.PaintBox1->size(), previewSize(window.table, 20000));
    // Leaving the field pulls 20000 down to the upper limit of 10000, and the preview follows with
    // 20 * 100 + 10 = 2010 pixels.
    leave(window.ZoomEd);
    EXPECT_EQ(textOf(window.ZoomEd), "10000");
    EXPECT_EQ(window.PaintBox1->size(), QSize(2010, 2010));
}

TEST_F(ShownWindow, WheelScrollsThePreviewByTwentyAndCtrlSideways)
{
    QScrollBar *vertical = window.ScrollBox1->verticalScrollBar();
    QScrollBar *horizontal = window.ScrollBox1->horizontalScrollBar();

    // While the whole preview fits, nothing moves.
    sendWheel(window.PaintBox1, -120);
    EXPECT_EQ(vertical->value(), 0);

    window.ZoomEd->setValue(10000);
    QApplication::processEvents();
    // The steps below go down to 80, and with too short a range they would stop at the end and
    // blur the result.
    ASSERT_GT(vertical->maximum(), 40);
    sendWheel(window.PaintBox1, 120); // up at the top
    EXPECT_EQ(vertical->value(), 0);
    sendWheel(window.PaintBox1, -120);
    EXPECT_EQ(vertical->value(), 20);
    // Two notches add 40 to the 20 already scrolled. The zoom field must not take the wheel for
    // itself, which the unchanged text shows.
    sendWheel(window.ZoomEd, -240); // anywhere over the window, two notches
    EXPECT_EQ(vertical->value(), 60);
    EXPECT_EQ(textOf(window.ZoomEd), "10000");
    // Half notches are added up: -60 alone moves nothing, and the second -60 completes one notch
    // of 20.
    sendWheel(window.PaintBox1, -60); // half a notch waits for the other half
    EXPECT_EQ(vertical->value(), 60);
    sendWheel(window.PaintBox1, -60);
    EXPECT_EQ(vertical->value(), 80);
    sendWheel(window.Panel1, 120);
    EXPECT_EQ(vertical->value(), 60);

    sendWheel(window.PaintBox1, -120, Qt::ControlModifier);
    // Only the horizontal bar moves with Ctrl; the vertical one stays at 60.
    EXPECT_EQ(horizontal->value(), 20);
    EXPECT_EQ(vertical->value(), 60);

    vertical->setValue(vertical->maximum());
    // Calls the handlers directly. The argument chooses the sideways direction, and neither bar
    // may leave its range: down at the lower end stays there, and up takes the horizontal bar from
    // 20 back to 0.
    window.FormMouseWheelDown(false);
    EXPECT_EQ(vertical->value(), vertical->maximum());
    window.FormMouseWheelUp(true);
    EXPECT_EQ(horizontal->value(), 0);
}

TEST_F(ShownWindow, SortRunUsesTheCheckedCriterionAndTheStartFields)
{
    const QString input = dir.filePath("in.dxf");
    writeBytes(input, dxfWithLines(threeLines));
    struct Case {
        QRadioButton *radio;
        std::vector<int> ranks; // of a, b, c
    };
    // From (0, 0) the nearest line is a, 10 away. After it, criterion 1 goes on from its end at
    // (100, 0), where b is 1 away and c about 112. Criterion 2 keeps measuring from the start
    // point, where c is 50 away and b 101. Criterion 3 goes by the left edge: c at 0, a at 10, b
    // at 101.
    const Case cases[] = {
        {window.RadioButton1, {0, 1, 2}},
        {window.RadioButton2, {0, 2, 1}},
        {window.RadioButton3, {1, 2, 0}},
    };
    for (const Case &c : cases) {
        c.radio->click();
        // The first run makes out.dxf, so only the later ones are asked about replacing it. An
        // answer is scripted just for those.
        if (QFile::exists(dir.filePath("out.dxf"))) dialogs.answer(QMessageBox::Yes);
        sortThroughDialogs(input, dir.filePath("out.dxf"));
        EXPECT_EQ(ranks(window), c.ranks) << c.radio->text().toStdString();
        EXPECT_TRUE(QFile::exists(dir.filePath("out.dxf")));
    }
    EXPECT_EQ(dialogs.messages.size(), 2u); // the second and third save asked to replace
    // Each run opens two dialogs, so index 2 is the second run's open dialog and index 3 its save
    // dialog. Both start from the file chosen last time.
    EXPECT_EQ(dialogs.fileDialogsStartedFrom[2], input);
    EXPECT_EQ(dialogs.fileDialogsStartedFrom[3], dir.filePath("out.dxf"));

    // 0.125 and the field's 0.13 lie on either side of the midpoint of a and b.
    writeBytes(input, dxfWithLines({{0.1255, 0, 0.1255, 1}, {0.134, 0, 0.134, 1}}));
    window.RadioButton2->click();
    typeOver(window.StartX, "0" + point() + "125");
    window.SortDXF(input, dir.filePath("out2.dxf"), false);
    // SortDXF takes 0.125 as typed, before the field rounds it. The first line is then 0.0005 away
    // and the second 0.009, so the first one wins.
    EXPECT_EQ(ranks(window), (std::vector<int>{0, 1}));
    leave(window.StartX);
    EXPECT_EQ(textOf(window.StartX), "0" + point() + "13");
    // With 0.13 the distances are 0.0045 and 0.004, and the order turns round.
    window.SortDXF(input, dir.filePath("out2.dxf"), false);
    EXPECT_EQ(ranks(window), (std::vector<int>{1, 0}));
}

TEST_F(ShownWindow, CancellingADialogChangesNothing)
{
    const QString input = dir.filePath("in.dxf");
    writeBytes(input, dxfWithLines(threeLines));
    window.SortDXF(input, dir.filePath("first.dxf"), false);
    ASSERT_EQ(window.anzpoly, 3);
    // The picture to compare with at the end, when nothing may have changed.
    const QImage before = preview();

    dialogs.cancel();
    window.SortBtn->click();
    EXPECT_EQ(dialogs.fileDialogsStartedFrom.size(), 1u); // no save dialog followed

    dialogs.choose(input).cancel();
    window.SortBtn->click();
    // One dialog from the first attempt and two from this one, as the save dialog did open before
    // it was cancelled.
    EXPECT_EQ(dialogs.fileDialogsStartedFrom.size(), 3u);

    // The file now holds a single line, so a sort that ran in spite of the refusal would set
    // anzpoly to 1 instead of leaving it at 3.
    writeBytes(input, dxfWithLines({{1, 1, 2, 2}}));
    dialogs.choose(input).choose(dir.filePath("missing/out.dxf")); // the folder check refuses
    window.SortBtn->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Warning);

    EXPECT_EQ(window.anzpoly, 3);
    EXPECT_EQ(preview(), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // in.dxf, first.dxf
}

TEST_F(ShownWindow, FileMessagesAreTitlelessErrorBoxes)
{
    const QString input = dir.filePath("in.dxf");
    writeBytes(input, dxfWithLines(threeLines));
    struct Case {
        QString input, output, message;
    };
    // The last row names the same file twice. It must be refused before the output is opened for
    // writing, or the input would be emptied; the size check at the end covers that.
    const Case cases[] = {
        {dir.filePath("nope.dxf"), dir.filePath("out.dxf"),
         "Konnte folgende Datei nicht öffnen: " + dir.filePath("nope.dxf")},
        {input, dir.filePath("nofolder/out.dxf"),
         "Konnte folgende Datei nicht erstellen: " + dir.filePath("nofolder/out.dxf")},
        {input, input, "Konnte folgende Datei nicht erstellen: " + input},
    };
    for (const Case &c : cases) {
        // Cleared for each row, so that index 0 is the message of this run.
        dialogs.messages.clear();
        window.SortDXF(c.input, c.output, false);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].text, c.message);
        EXPECT_EQ(dialogs.messages[0].title, QString());
        EXPECT_EQ(dialogs.messages[0].icon, QMessageBox::Critical);
        EXPECT_EQ(dialogs.messages[0].buttons, QMessageBox::Ok);
        // No drawing was loaded in this window before, so a refused run must leave the table
        // empty.
        EXPECT_EQ(window.anzpoly, 0);
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("out.dxf")));
    EXPECT_EQ(QFile(input).size(), dxfWithLines(threeLines).size());
}

TEST(MainForm, DialogsAreForDxfFilesInExistingFolders)
{
    TMainForm window;
    // The casts give both dialogs one common type, which the braced list needs.
    for (QFileDialog *d : {static_cast<QFileDialog *>(window.OpenDialog1),
                           static_cast<QFileDialog *>(window.SaveDialog1)}) {
        EXPECT_EQ(d->nameFilters(), QStringList{"DXF Dateien (*.dxf)"});
        EXPECT_EQ(d->defaultSuffix(), "dxf");
        EXPECT_EQ(d->fileMode(), QFileDialog::AnyFile);
        EXPECT_TRUE(d->isSizeGripEnabled());
    }
    EXPECT_EQ(window.OpenDialog1->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(window.SaveDialog1->acceptMode(), QFileDialog::AcceptSave);

    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    dialogs.choose(dir.filePath("drawing")); // the suffix is added
    // The file does not exist: the dialog hands back the completed path, and a missing file is
    // reported by the sort.
    EXPECT_EQ(window.OpenDialog1->choose(), dir.filePath("drawing.dxf"));

    writeBytes(dir.filePath("old.dxf"), "x");
    dialogs.choose(dir.filePath("old.dxf")).answer(QMessageBox::No);
    // Refusing to replace the file gives an empty path, the same result as a cancelled dialog.
    EXPECT_EQ(window.SaveDialog1->choose(), QString());
    dialogs.choose(dir.filePath("old.dxf")).answer(QMessageBox::Yes);
    EXPECT_EQ(window.SaveDialog1->choose(), dir.filePath("old.dxf"));
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
    // The open dialog never asks about replacing.
    dialogs.choose(dir.filePath("old.dxf"));
    EXPECT_EQ(window.OpenDialog1->choose(), dir.filePath("old.dxf"));
    EXPECT_EQ(dialogs.messages.size(), 2u);

    // A file given on the command line: the open dialog starts from it, made absolute.
    TMainForm opened;
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    // The folder is changed only around this call, so the path must be made absolute here;
    // resolved later, in choose(), it would point into another folder.
    opened.OpenDialog1->startFrom("plate.dxf");
    QDir::setCurrent(cwd);
    dialogs.cancel();
    EXPECT_EQ(opened.OpenDialog1->choose(), QString());
    EXPECT_EQ(dialogs.fileDialogsStartedFrom.back(), dir.filePath("plate.dxf"));
}

// Options from the command line reach every sort of the window: the plan, and the
// travel moves in red; --improve with another criterion is refused in a box.
TEST_F(ShownWindow, CommandLineOptionsApplyToItsSorts)
{
    const QString input = dir.filePath("in.dxf");
    writeBytes(input, dxfWithLines(threeLines));
    PlanOptions plan;
    plan.improve = true;
    // The last argument switches the travel moves on, which are looked for in the picture below.
    window.setSortOptions(plan, false, true);
    window.SortDXF(input, dir.filePath("out.dxf"), false);
    ASSERT_TRUE(dialogs.messages.empty());
    // Improving may settle on another order, so the test asks only that the ranks are a
    // permutation of 0 to 2, with none lost or given twice.
    std::vector<int> sorted = ranks(window);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2}));
    QApplication::processEvents();
    const QImage picture = preview();
    bool red = false;
    for (int y = 0; y < picture.height() && !red; ++y)
        for (int x = 0; x < picture.width() && !red; ++x) {
            // The thresholds leave room for smoothed edges; the loops stop at the first pixel that
            // is red enough.
            const QColor c = picture.pixelColor(x, y);
            red = c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    EXPECT_TRUE(red) << "no travel move drawn";
}

// With options from the command line, the line below the radio buttons shows each
// sort's travel in the user's number format, or its error beside the message box.
TEST_F(ShownWindow, PlanLineShowsTheTravelOrTheError)
{
    // From the origin: in file order 100 + 100 + 48, sorted 1 + 48 + 49.
    const QString input = dir.filePath("in.dxf");
    writeBytes(input, dxfWithLines({{100, 0, 101, 0}, {1, 0, 2, 0}, {50, 0, 51, 0}}));
    PlanOptions plan;
    plan.neverWorse = true;
    window.setSortOptions(plan, false, false);
    // A plan that differs from the default is enough to create the label; both flags are off.
    ASSERT_NE(window.PlanLabel, nullptr);
    EXPECT_EQ(window.PlanLabel->parentWidget(), window.Panel1);
    // In the free space under the lowest radio button, inside the panel.
    EXPECT_GE(window.PlanLabel->y(), window.RadioButton2->geometry().bottom());
    EXPECT_LE(window.PlanLabel->geometry().bottom(), window.Panel1->height());
    EXPECT_EQ(window.PlanLabel->text(), QString());

    window.SortDXF(input, dir.filePath("out.dxf"), false);
    // The saving is 150 of 248, which is 60.48 % and shown as 60.5.
    EXPECT_EQ(window.PlanLabel->text(), "Leerweg vorher: 248" + point() + "00, nachher: 98" +
                                            point() + "00, Ersparnis: 60" + point() + "5 %");
    EXPECT_TRUE(dialogs.messages.empty());

    window.SortDXF(dir.filePath("nope.dxf"), dir.filePath("out.dxf"), false);
    const QString missing = "Konnte folgende Datei nicht öffnen: " + dir.filePath("nope.dxf");
    EXPECT_EQ(window.PlanLabel->text(), missing);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, missing);

    // --improve with another criterion: refused on the button, before any dialog.
    plan.improve = true;
    // Set a second time on the same window: the later options replace the earlier ones and apply
    // to the next sort.
    window.setSortOptions(plan, false, false);
    window.RadioButton2->setChecked(true);
    window.SortBtn->click();
    // The SortDXF calls above open no file dialogs, so an empty list shows that the click was
    // refused before the first one.
    EXPECT_TRUE(dialogs.fileDialogsStartedFrom.empty());
    const QString refusal = "Verbessern gilt nur für „Kürzeste Entfernung zum letzten Teil“";
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].text, refusal);
    EXPECT_EQ(dialogs.messages[1].icon, QMessageBox::Critical);
    EXPECT_EQ(window.PlanLabel->text(), refusal);
    window.RadioButton3->setChecked(true);
    // SortDXF checks the criterion as well, so the refusal does not depend on coming through the
    // button.
    window.SortDXF(input, dir.filePath("out2.dxf"), false);
    EXPECT_EQ(dialogs.messages.size(), 3u);
    EXPECT_FALSE(QFile::exists(dir.filePath("out2.dxf")));
}

// While a sort runs the busy cursor shows, and the window is drawn again after the save
// dialog closed and before the sort's own redraw of the preview; afterwards the cursor
// is the user's again, also before a message box.
TEST_F(ShownWindow, SortShowsTheBusyCursorAfterRepaintingTheWindow)
{
    // Records which widget is painted, and whether the wait cursor is set at that moment, once the
    // second file dialog of the run has been started.
    struct Watch : QObject {
        const ScriptedDialogs *dialogs;
        QWidget *panel, *box;
        std::vector<std::string> seen;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() != QEvent::Paint || dialogs->fileDialogsStartedFrom.size() < 2)
                return false;
            // The override cursor is null when none is set, hence the test before its shape is
            // read.
            const QCursor *cursor = QApplication::overrideCursor();
            const bool busy = cursor && cursor->shape() == Qt::WaitCursor;
            seen.push_back(std::string(watched == panel ? "panel" : "box") +
                           (busy ? " busy" : " idle"));
            return false;
        }
    } watch;
    watch.dialogs = &dialogs;
    watch.panel = window.Panel1;
    watch.box = window.PaintBox1;
    const QString input = dir.filePath("in.dxf");
    writeBytes(input, dxfWithLines(threeLines));
    // The paint box fitted to the drawing, so that the sort's redraw draws at once.
    window.SortDXF(input, dir.filePath("first.dxf"), false);
    QApplication::processEvents();
    // Installed after the preparing sort. That one went through SortDXF without dialogs, so the
    // list of started dialogs is still empty and the threshold of two fits the run below.
    window.Panel1->installEventFilter(&watch);
    window.PaintBox1->installEventFilter(&watch);

    sortThroughDialogs(input, dir.filePath("out.dxf"));
    ASSERT_EQ(window.anzpoly, 3);
    ASSERT_GE(watch.seen.size(), 2u);
    // The first paint after the save dialog must be the panel's, with the cursor already busy, so
    // that the rest of the dialog does not stay on screen during the sort.
    EXPECT_EQ(watch.seen.front(), "panel busy");
    EXPECT_NE(std::find(watch.seen.begin(), watch.seen.end(), "box busy"), watch.seen.end());
    // The busy cursor was taken back, and no second one was left beneath it.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    struct CursorAtMessage {
        // Starts as true, so the test also fails if no message box reaches the runner.
        bool busy = true;
    } atMessage;
    setDialogRunner([&](QDialog &) {
        atMessage.busy = QApplication::overrideCursor() != nullptr;
        return 0;
    });
    window.SortDXF(dir.filePath("nope.dxf"), dir.filePath("out.dxf"), false);
    // The runner refers to a local variable and is taken out before that goes away.
    setDialogRunner({});
    EXPECT_FALSE(atMessage.busy);
}

// Regression: the window's sort run left its input open, two descriptors a sort and a
// third on a failed output, so its 510th sort failed. Good runs, missing inputs and
// outputs that cannot be made, 200 of each, under a low limit.
TEST_F(ShownWindow, SortRunsGiveBackEveryDescriptor)
{
    const QString input = dir.filePath("in.dxf");
    writeBytes(input, dxfWithLines(threeLines));
    // One good run followed by three refused ones: a missing input, an output in a missing folder,
    // and an output that is the input itself.
    auto round = [&] {
        window.SortDXF(input, dir.filePath("out.dxf"), false);
        window.SortDXF(dir.filePath("missing.dxf"), dir.filePath("out.dxf"), false);
        window.SortDXF(input, dir.filePath("no/folder/out.dxf"), false);
        window.SortDXF(input, input, false);
    };
    round(); // fonts and the like, loaded once
    QApplication::processEvents();
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    struct rlimit low = old;
    // The limit leaves about 16 descriptors free, but is at least 64 and never above the old one:
    // with 20 open it is 64, with 60 open 76. A leak of one a round would use that up long before
    // round 200.
    low.rlim_cur = std::min<rlim_t>(old.rlim_cur, std::max<std::size_t>(64, openDescriptors() + 16));
    // Only the soft limit is lowered. The hard one stays, so the old value can be set again
    // without special rights.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);

    const std::size_t before = openDescriptors();
    // The warming-up round left its three messages, which would spoil the count.
    dialogs.messages.clear();
    for (int i = 0; i < 200; ++i)
        round();
    QApplication::processEvents();
    const std::size_t after = openDescriptors();
    // Put back before the first assertion, since a failing ASSERT leaves the test at once and the
    // low limit would then stay for the tests that follow.
    setrlimit(RLIMIT_NOFILE, &old);
    // Qt may close one of its own meanwhile; a leak would add hundreds.
    EXPECT_LE(after, before);
    // Three refusals a round, never a fourth: the good run never ran out.
    ASSERT_EQ(dialogs.messages.size(), 600u);
    // Each group of three begins with the missing input. One extra message from a good run would
    // shift the groups and show up here.
    for (std::size_t i = 0; i < dialogs.messages.size(); i += 3)
        EXPECT_TRUE(dialogs.messages[i].text.startsWith("Konnte folgende Datei nicht öffnen"))
            << i;
    // The refused runs at the end of the last round leave the table of the last good sort in
    // place.
    EXPECT_EQ(window.anzpoly, 3);
}
