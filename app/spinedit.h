#pragma once

#include "numberfield.h"

#include <QtWidgets/QAbstractSpinBox>

class QFocusEvent;
class QKeyEvent;
class QWheelEvent;

// A one-line numeric field with an up/down button. Its text is the value:
// reading, range, format and the characters that may be typed follow NumberField,
// and every change of the text emits changed().
class SpinEdit : public QAbstractSpinBox {
    Q_OBJECT

public:
    SpinEdit(NumberField::Kind kind, long double minValue, long double maxValue,
             long double increment, QWidget *parent = nullptr);
    // For a given decimal separator instead of the user's.
    SpinEdit(const NumberField &field, QWidget *parent = nullptr);

    const NumberField &field() const { return field_; }

    // The text read as a number, without the range; MinValue when it does not read.
    long double value() const;
    // The range first, then the format; changed() fires only if the text changes.
    void setValue(long double v);

    // One step is value() plus or minus Increment, set through setValue().
    void stepBy(int steps) override;

    // The decimal separator of the user's regional number format.
    static QString userDecimalPoint();

signals:
    void changed();

protected:
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QString textFor(long double v) const;

    NumberField field_;
};
