#pragma once

#include "entitytable.h"
#include "planoptions.h"
#include "criterion.h"

#include <QtWidgets/QWidget>

#include <cstdint>

class DxfFileDialog;
class PaintBox;
class QCheckBox;
class QEvent;
class QLabel;
class QPainter;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QShowEvent;
class QWheelEvent;
class SpinEdit;
struct PreviewOptions;

// The program's one window: the sort button, the zoom, the start point, the
// criterion, the numbering of the preview and the scrollable preview itself.
class TMainForm : public QWidget {
    Q_OBJECT

public:
    explicit TMainForm(QWidget *parent = nullptr);
    ~TMainForm() override;

    // Options from the command line for every sort started here: the cut plan, the
    // travel line on stdout after each sort, the travel moves in the preview. With any
    // of them, PlanLabel shows each sort's travel or error.
    void setSortOptions(const PlanOptions &plan, bool stats, bool travel);

    QWidget *Panel1;
    QPushButton *SortBtn;
    QScrollArea *ScrollBox1;
    PaintBox *PaintBox1;
    SpinEdit *ZoomEd;
    QLabel *Label1;
    QLabel *Label2;
    SpinEdit *StartX;
    QLabel *Label3;
    SpinEdit *StartY;
    QLabel *Label4;
    SpinEdit *StartZ;
    QCheckBox *OldReiheCheck;
    DxfFileDialog *OpenDialog1;
    DxfFileDialog *SaveDialog1;
    QLabel *Label6;
    QCheckBox *DotShowReiheCheck;
    QRadioButton *RadioButton1;
    QRadioButton *RadioButton2;
    QRadioButton *RadioButton3;
    // Below the radio buttons, only with options from the command line.
    QLabel *PlanLabel = nullptr;

    void SortBtnClick();
    // The preview's redraw: fits the paint box to the drawing, and draws at once
    // when it already fits; otherwise the paint event of the new size draws.
    void PaintBox1Paint();
    void ZoomEdChange();
    void OldReiheCheckClick();
    void FormMouseWheelDown(bool ctrlHeld);
    void FormMouseWheelUp(bool ctrlHeld);
    void DotShowReiheCheckClick();
    // One sort run; with askfornames the paths come from the two dialogs.
    void SortDXF(const QString &fname_, const QString &fname2_, bool askfornames);

    PlanOptions plan_;
    bool stats_ = false, travel_ = false;
    StartPoint sortedFrom_; // the start point of the last sort, where its travel begins

    // The entity table that the sort run fills and the preview draws.
    EntityTable table;
    ChunkedVector<tpoly> &polys;
    std::int32_t &anzpoly;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    void wireEvents();
    void scrollPreview(bool horizontal, int delta);
    void paintPreview(QPainter &painter, const QRect &exposed);
    bool fitPaintBox();
    PreviewOptions previewOptions() const;
    SortCriterion checkedCriterion() const;
    void showPlanLine(const QString &text);

    QWidget *previewHost_; // scrolled content; holds PaintBox1 at (-2, 0)
    int wheelDelta_ = 0;
    bool shown_ = false;
};
