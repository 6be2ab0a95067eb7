/*
 * Drives a SpinEdit with synthetic Qt events and checks the text it shows, the value it reads and
 * how often it emits changed. The tests share two fields: an integer one from 1 to 10000 in steps
 * of 10, and a float one with a chosen decimal separator. The helpers reach into the inner
 * QLineEdit, so the shown text is checked apart from value(). Typed text may lie outside the range
 * until a step or a loss of focus corrects it.
 */
#include "spinedit.h"

#include <QtGui/QFocusEvent>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOptionSpinBox>
#include <gtest/gtest.h>

namespace {

NumberField zoomField()
{
    return NumberField(NumberField::Kind::Integer, 1, 10000, 10);
}
// Both bounds are 0, which sets no limit: the cases below expect 1e3 to show as 1000.00 and -0,125
// as -0,13.
NumberField startField(const char *point)
{
    return NumberField(NumberField::Kind::Float, 0, 0, 10, point);
}

QString textOf(SpinEdit &edit)
{
    return edit.findChild<QLineEdit *>()->text();
}

void typeOver(SpinEdit &edit, const QString &text)
{
    // Clearing existing text is a change of its own; the keys then arrive one by one, so the
    // filter sees each character.
    edit.findChild<QLineEdit *>()->clear();
    QTest::keyClicks(&edit, text);
}

void leave(SpinEdit &edit, Qt::FocusReason reason = Qt::TabFocusReason)
{
    // Sent by hand, the event needs no active window, and the caller picks the reason, on which
    // reformatting depends.
    QFocusEvent out(QEvent::FocusOut, reason);
    QApplication::sendEvent(&edit, &out);
}

QPoint buttonCentre(SpinEdit &edit, QStyle::SubControl button)
{
    QStyleOptionSpinBox option;
    // Takes over the widget's present size, so resize the edit before asking for a button.
    option.initFrom(&edit);
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame |
                         QStyle::SC_SpinBoxEditField;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    return edit.style()->subControlRect(QStyle::CC_SpinBox, &option, button, &edit).center();
}

} // namespace

TEST(SpinEdit, StartsAtZeroInItsFormat)
{
    SpinEdit zoom(zoomField());
    SpinEdit start(startField(","));
    EXPECT_EQ(textOf(zoom), "1"); // 0 brought into the range
    EXPECT_EQ(textOf(start), "0,00");
}

struct StepCase {
    const char *from;
    int key;
    const char *to;
    int changes;
};

TEST(SpinEdit, ArrowKeysStepByIncrementWithinTheRange)
{
    // Down from 5 gives -5, raised to 1; up from 9995 gives 10005, cut to 10000. Up from 20000
    // lowers the text to 10000 and counts as a change, while a step at a bound changes nothing and
    // emits nothing.
    const StepCase cases[] = {
        {"100", Qt::Key_Up, "110", 1},     {"5", Qt::Key_Down, "1", 1},
        {"10000", Qt::Key_Up, "10000", 0}, {"1", Qt::Key_Down, "1", 0},
        {"20000", Qt::Key_Up, "10000", 1}, {"9995", Qt::Key_Up, "10000", 1},
        {"x", Qt::Key_Up, "11", 1}, // unreadable text reads as MinValue
    };
    for (const StepCase &c : cases) {
        SpinEdit edit(zoomField());
        // Set before the spy exists, so this change is not counted; setText also gets "x" past the
        // typing filter.
        edit.findChild<QLineEdit *>()->setText(c.from);
        QSignalSpy changed(&edit, &SpinEdit::changed);
        QTest::keyClick(&edit, static_cast<Qt::Key>(c.key));
        EXPECT_EQ(textOf(edit), c.to) << c.from;
        EXPECT_EQ(changed.count(), c.changes) << c.from;
    }
}

TEST(SpinEdit, UpDownButtonStepsOncePerClickAndNotAtABound)
{
    SpinEdit edit(zoomField());
    edit.resize(73, 21);
    edit.setValue(100);
    QSignalSpy changed(&edit, &SpinEdit::changed);
    QTest::mouseClick(&edit, Qt::LeftButton, {}, buttonCentre(edit, QStyle::SC_SpinBoxUp));
    EXPECT_EQ(textOf(edit), "110");
    QTest::mouseClick(&edit, Qt::LeftButton, {}, buttonCentre(edit, QStyle::SC_SpinBoxDown));
    EXPECT_EQ(textOf(edit), "100");
    EXPECT_EQ(changed.count(), 2);

    edit.setValue(10000);
    // Drops what setValue emitted, so the count below belongs to the click alone.
    changed.clear();
    QTest::mouseClick(&edit, Qt::LeftButton, {}, buttonCentre(edit, QStyle::SC_SpinBoxUp));
    EXPECT_EQ(textOf(edit), "10000");
    EXPECT_EQ(changed.count(), 0);
}

TEST(SpinEdit, PageKeysAndTheWheelDoNotStep)
{
    SpinEdit edit(zoomField());
    // Well inside the range, so a step in either direction would show.
    edit.setValue(100);
    QTest::keyClick(&edit, Qt::Key_PageUp);
    // An angle delta of 120 is one notch of an ordinary wheel.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&edit, &wheel);
    EXPECT_EQ(textOf(edit), "100");
}

TEST(SpinEdit, EveryChangeOfTheTextFiresAndReadingAppliesNoRange)
{
    SpinEdit edit(zoomField());
    edit.setValue(100);
    QSignalSpy changed(&edit, &SpinEdit::changed);
    typeOver(edit, "20000");
    EXPECT_EQ(changed.count(), 6); // the clear and five keystrokes
    EXPECT_EQ(edit.value(), 20000);
    typeOver(edit, "-5");
    EXPECT_EQ(edit.value(), -5);
}

struct LeaveCase {
    const char *point;
    const char *typed;
    const char *shown;
};

TEST(SpinEdit, LeavingTheFieldSetsTheValueReadAgain)
{
    // 0.125 is exact in binary, so it is a true tie and rounds away from zero, as its negative
    // does. -0.004 rounds to zero and loses its sign, and a lone minus reads as 0.
    const LeaveCase floats[] = {
        {".", "5", "5.00"},       {".", "0.125", "0.13"},  {".", "-", "0.00"},
        {".", "-0.004", "0.00"},  {".", "1e3", "1000.00"}, {",", "0,125", "0,13"},
        {",", "1.5", "15,00"}, // the point is not the separator here and cannot be typed
        {",", "-0,125", "-0,13"},
    };
    for (const LeaveCase &c : floats) {
        SpinEdit edit(startField(c.point));
        typeOver(edit, c.typed);
        leave(edit);
        EXPECT_EQ(textOf(edit), c.shown) << c.typed;
    }
    // The integer field takes no separator, so point stays empty. Empty text ends up at the
    // minimum, 1.
    const LeaveCase zooms[] = {
        {"", "0", "1"}, {"", "20000", "10000"}, {"", "", "1"}, {"", "250", "250"}};
    for (const LeaveCase &c : zooms) {
        SpinEdit edit(zoomField());
        typeOver(edit, c.typed);
        leave(edit);
        EXPECT_EQ(textOf(edit), c.shown) << c.typed;
    }
}

TEST(SpinEdit, SwitchingWindowsDoesNotReformat)
{
    SpinEdit edit(zoomField());
    typeOver(edit, "0");
    // The same "0" left with Tab becomes 1 in the test above; here it must survive so the user can
    // come back and go on typing.
    leave(edit, Qt::ActiveWindowFocusReason);
    EXPECT_EQ(textOf(edit), "0");
}

TEST(SpinEdit, TypingIsFilteredByKind)
{
    SpinEdit zoom(zoomField());
    // The integer kind drops a, the point and e but takes a minus even at the end.
    typeOver(zoom, "1a2.5e-");
    EXPECT_EQ(textOf(zoom), "125-");
    SpinEdit start(startField(","));
    typeOver(start, "1a2,5e-3x");
    EXPECT_EQ(textOf(start), "12,5e-3");
    EXPECT_DOUBLE_EQ(static_cast<double>(start.value()), 0.0125);
}

TEST(SpinEdit, ValueKeepsExtendedPrecisionOfTheText)
{
    SpinEdit edit(startField("."));
    typeOver(edit, "0.1");
    // Holds where long double is wider than double: a value that passed through double on the way
    // would equal the second constant instead.
    EXPECT_EQ(edit.value(), 0.1L);
    EXPECT_NE(edit.value(), static_cast<long double>(0.1));
}
