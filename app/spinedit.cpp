#include "spinedit.h"

#include <QtCore/QLocale>
#include <QtGui/QFocusEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QLineEdit>

SpinEdit::SpinEdit(NumberField::Kind kind, long double minValue, long double maxValue,
                   long double increment, QWidget *parent)
    : SpinEdit(NumberField(kind, minValue, maxValue, increment, userDecimalPoint().toStdString()),
               parent)
{
}

SpinEdit::SpinEdit(const NumberField &field, QWidget *parent)
    : QAbstractSpinBox(parent), field_(field)
{
    connect(lineEdit(), &QLineEdit::textChanged, this, &SpinEdit::changed);
    lineEdit()->setText(textFor(0));
}

QString SpinEdit::userDecimalPoint()
{
    return QLocale::system().decimalPoint();
}

QString SpinEdit::textFor(long double v) const
{
    return QString::fromStdString(field_.textFor(v));
}

long double SpinEdit::value() const
{
    return field_.read(lineEdit()->text().toStdString());
}

void SpinEdit::setValue(long double v)
{
    QString text = textFor(v);
    if (text != lineEdit()->text()) lineEdit()->setText(text);
}

void SpinEdit::stepBy(int steps)
{
    setValue(value() + steps * field_.increment());
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const
{
    // A step that would leave the text as it is (at a bound) is no step at all.
    StepEnabled enabled = StepNone;
    if (isReadOnly()) return enabled;
    const QString text = lineEdit()->text();
    if (textFor(value() + field_.increment()) != text) enabled |= StepUpEnabled;
    if (textFor(value() - field_.increment()) != text) enabled |= StepDownEnabled;
    return enabled;
}

QValidator::State SpinEdit::validate(QString &, int &) const
{
    // Any text may stand while typing; it is read, not validated.
    return QValidator::Acceptable;
}

void SpinEdit::fixup(QString &) const {}

void SpinEdit::focusOutEvent(QFocusEvent *event)
{
    QAbstractSpinBox::focusOutEvent(event);
    // Only leaving the field re-formats it, not a switch of window or a popup.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        setValue(value());
}

void SpinEdit::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Only the arrow keys step.
        event->ignore();
        return;
    default:
        break;
    }
    const QString typed = event->text();
    bool printable = !typed.isEmpty();
    for (QChar c : typed)
        if (!c.isPrint()) printable = false;
    if (printable && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        for (char32_t c : typed.toUcs4()) {
            if (!field_.acceptsChar(c)) {
                event->accept();
                return;
            }
        }
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void SpinEdit::wheelEvent(QWheelEvent *event)
{
    // The wheel belongs to the window, which scrolls the preview with it.
    event->ignore();
}
