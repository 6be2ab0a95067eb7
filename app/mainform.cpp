/*
 * Builds the window, runs a sort from its controls and draws the result in a scrollable preview.
 * The sort fills the member table, and the paint handlers read the same table together with the
 * current state of the controls, so a changed control needs just a redraw. Before anything is
 * drawn, the paint box is fitted to the drawing; if its size had to change, that round draws
 * nothing and the paint event of the new size does the work. Wheel events from the window's
 * controls are caught by one event filter and turned into scroll steps.
 */
#include "mainform.h"

#include "dialogseam.h"
#include "dxffiledialog.h"
#include "glyphs.h"
#include "messages.h"
#include "paintbox.h"
#include "previewrenderer.h"
#include "sortrun.h"
#include "spinedit.h"
#include "travel.h"

#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtGui/QFont>
#include <QtGui/QScreen>
#include <QtGui/QShowEvent>
#include <QtGui/QTransform>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>
#include <cstdio>

#include <algorithm>
#include <initializer_list>

namespace {

constexpr int wheelNotch = 120;
constexpr int wheelStep = 20;
// PaintBox1's left edge lies this far left of the scroll box's client area.
constexpr int paintBoxLeft = -2;

// A label sized to its caption, and at least to the size the caption takes in
// Tahoma, whose accents rise above the ascent that the font file gives.
QLabel *makeLabel(QWidget *parent, const QString &caption, const QRect &tahomaGeometry)
{
    auto *label = new QLabel(caption, parent);
    label->setGeometry(
        QRect(tahomaGeometry.topLeft(), label->sizeHint().expandedTo(tahomaGeometry.size())));
    return label;
}

SpinEdit *makeStartField(QWidget *parent, const QRect &geometry)
{
    auto *edit = new SpinEdit(NumberField::Kind::Float, 0, 0, 10, parent);
    edit->setGeometry(geometry);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return edit;
}

// Of a group of radio buttons only the checked one is a tab stop; the arrow keys
// still move between all of them.
void tabStopFollowsCheck(std::initializer_list<QRadioButton *> group)
{
    for (QRadioButton *button : group) {
        auto follow = [button](bool checked) {
            button->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
        };
        // Applied once by hand, because toggled reports later changes but not the present state.
        follow(button->isChecked());
        QObject::connect(button, &QRadioButton::toggled, button, follow);
    }
}

// The busy cursor over every window while a sort runs.
struct BusyCursor {
    // Override cursors form a stack, so each set needs exactly one restore. The destructor gives
    // it on every way out of the block, and the deleted copies keep it from happening twice.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

} // namespace

// polys and anzpoly are references into table, so they show what the latest sort left there. The
// layout comes before the wiring, which connects the widgets and installs the filter on those that
// exist by then.
TMainForm::TMainForm(QWidget *parent) : QWidget(parent), polys(table.polys), anzpoly(table.anzpoly)
{
    buildLayout();
    wireEvents();
}

TMainForm::~TMainForm() = default;

void TMainForm::buildLayout()
{
    setWindowTitle(QStringLiteral("Kelmora Strivane 1.0"));
    resize(661, 353);
    QFont controls = previewFont();
    // Whole-pixel hinting widens this Tahoma by a tenth and would clip the captions.
    controls.setHintingPreference(QFont::PreferDefaultHinting);
    // Set before the children exist, since makeLabel measures each caption in the font inherited
    // from here.
    setFont(controls);
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);

    auto *areas = new QVBoxLayout(this);
    areas->setContentsMargins(0, 0, 0, 0);
    areas->setSpacing(0);

    Panel1 = new QWidget(this);
    Panel1->setFixedHeight(137);
    areas->addWidget(Panel1);

    SortBtn = new QPushButton(QStringLiteral("DXF Polylines sortieren..."), Panel1);
    SortBtn->setGeometry(12, 10, 201, 25);
    SortBtn->setIcon(sortButtonIcon());
    SortBtn->setIconSize(QSize(18, 18));

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setFocusPolicy(Qt::NoFocus);
    ScrollBox1->setWidgetResizable(false);
    areas->addWidget(ScrollBox1, 1);
    // Created without a parent; setWidget below hands it to the scroll area, which then owns it.
    previewHost_ = new QWidget;
    PaintBox1 = new PaintBox(previewHost_);
    PaintBox1->setGeometry(paintBoxLeft, 0, 1000, 1000);
    // The host ends where the paint box ends: 1000 wide from -2 makes 998, so no empty strip shows
    // at the right.
    previewHost_->resize(1000 + paintBoxLeft, 1000);
    ScrollBox1->setWidget(previewHost_);

    ZoomEd = new SpinEdit(NumberField::Kind::Integer, 1, 10000, 10, Panel1);
    ZoomEd->setGeometry(311, 14, 73, 21);
    ZoomEd->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // No handler is connected yet, so this starts no redraw.
    ZoomEd->setValue(100);
    Label1 = makeLabel(Panel1, QStringLiteral("Zoom:"), {268, 15, 30, 13});

    Label2 = makeLabel(Panel1, QStringLiteral("Start X:"), {12, 44, 37, 13});
    StartX = makeStartField(Panel1, QRect(55, 41, 73, 21));
    Label3 = makeLabel(Panel1, QStringLiteral("Start Y:"), {140, 44, 37, 13});
    StartY = makeStartField(Panel1, QRect(183, 41, 73, 21));
    Label4 = makeLabel(Panel1, QStringLiteral("Start Z:"), {268, 44, 37, 13});
    StartZ = makeStartField(Panel1, QRect(311, 41, 73, 21));

    OldReiheCheck = new QCheckBox(QStringLiteral("Zeige ursprüngliche Reihenfolge"), Panel1);
    OldReiheCheck->setGeometry(12, 63, 201, 17);

    OpenDialog1 = new DxfFileDialog(QFileDialog::AcceptOpen, this);
    SaveDialog1 = new DxfFileDialog(QFileDialog::AcceptSave, this);

    Label6 = makeLabel(Panel1, QStringLiteral("Startpunkt VOR dem Öffnen der DXF Datei wählen!"),
                       {400, 45, 245, 13});

    DotShowReiheCheck = new QCheckBox(QStringLiteral("Reihenfolge nicht zeigen"), Panel1);
    DotShowReiheCheck->setGeometry(400, 64, 225, 17);

    // The three buttons share Panel1 as parent, which makes them exclusive: checking one unchecks
    // the others.
    RadioButton1 = new QRadioButton(QStringLiteral("Kürzeste Entfernung zum letzten Teil"), Panel1);
    RadioButton1->setGeometry(12, 84, 229, 17);
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton(QStringLiteral("Kürzeste Entfernung zum Nullpunkt"), Panel1);
    RadioButton2->setGeometry(12, 99, 193, 17);
    RadioButton3 = new QRadioButton(QStringLiteral("Kürzeste Entfernung zum linken Rand"), Panel1);
    RadioButton3->setGeometry(367, 87, 234, 17);
    tabStopFollowsCheck({RadioButton1, RadioButton2, RadioButton3});

    // Each call places its second widget right behind its first, so the chain has to be built from
    // front to back.
    setTabOrder(SortBtn, ZoomEd);
    setTabOrder(ZoomEd, StartX);
    setTabOrder(StartX, StartY);
    setTabOrder(StartY, StartZ);
    setTabOrder(StartZ, OldReiheCheck);
    setTabOrder(OldReiheCheck, DotShowReiheCheck);
    setTabOrder(DotShowReiheCheck, RadioButton1);
    setTabOrder(RadioButton1, RadioButton2);
    setTabOrder(RadioButton2, RadioButton3);
    SortBtn->setFocus();
}

void TMainForm::wireEvents()
{
    connect(SortBtn, &QPushButton::clicked, this, &TMainForm::SortBtnClick);
    for (SpinEdit *edit : {ZoomEd, StartX, StartY, StartZ})
        connect(edit, &SpinEdit::changed, this, &TMainForm::ZoomEdChange);
    connect(OldReiheCheck, &QCheckBox::toggled, this, &TMainForm::OldReiheCheckClick);
    connect(DotShowReiheCheck, &QCheckBox::toggled, this, &TMainForm::DotShowReiheCheckClick);
    PaintBox1->setPaintHandler(
        [this](QPainter &painter, const QRect &exposed) { paintPreview(painter, exposed); });
    // On every core where the backing store allows; the pixels are the same.
    PaintBox1->setImagePaintHandler([this](QImage &target, const QTransform &toTarget,
                                           const QRect &exposed) {
        // A false return reports that nothing was drawn, because the paint box has just been
        // resized.
        if (!fitPaintBox()) return false;
        drawPreviewInBands(target, toTarget, table, previewOptions(), PaintBox1->size(), exposed);
        return true;
    });

    // The wheel is the window's wherever the pointer is, so every control passes it here.
    installEventFilter(this);
    // findChildren also returns what belongs to the two file dialogs; the window() test leaves
    // those out, so their lists keep their own wheel scrolling.
    for (QWidget *child : findChildren<QWidget *>())
        if (child->window() == this) child->installEventFilter(this);
}

void TMainForm::SortBtnClick()
{
    // The empty names are placeholders: with true, both paths come from the dialogs.
    SortDXF(QString(), QString(), true);
}

void TMainForm::PaintBox1Paint()
{
    if (fitPaintBox()) PaintBox1->repaint();
}

void TMainForm::ZoomEdChange()
{
    PaintBox1Paint();
}

void TMainForm::OldReiheCheckClick()
{
    PaintBox1Paint();
}

void TMainForm::DotShowReiheCheckClick()
{
    PaintBox1Paint();
}

void TMainForm::FormMouseWheelDown(bool ctrlHeld)
{
    scrollPreview(ctrlHeld, wheelStep);
}

void TMainForm::FormMouseWheelUp(bool ctrlHeld)
{
    scrollPreview(ctrlHeld, -wheelStep);
}

void TMainForm::scrollPreview(bool horizontal, int delta)
{
    QScrollBar *bar =
        horizontal ? ScrollBox1->horizontalScrollBar() : ScrollBox1->verticalScrollBar();
    // QScrollBar clamps the value to its range, so scrolling past either end needs no check here.
    bar->setValue(bar->value() + delta);
}

SortCriterion TMainForm::checkedCriterion() const
{
    if (RadioButton2->isChecked()) return SortCriterion::Origin;
    if (RadioButton3->isChecked()) return SortCriterion::LeftEdge;
    // The first button needs no test: it is checked at the start and covers what the other two
    // leave.
    return SortCriterion::LastPart;
}

void TMainForm::SortDXF(const QString &fname_, const QString &fname2_, bool askfornames)
{
    // Read once, before the dialogs, so that the check against the plan and the sort itself use
    // the same criterion.
    const SortCriterion criterion = checkedCriterion();
    // Refused before the user picks any file, in the window's own words.
    if (!plan_.allowsCriterion(criterion)) {
        const QString text = QString::fromUtf8(
            "Verbessern gilt nur für „Kürzeste Entfernung zum letzten Teil“");
        showPlanLine(text);
        showErrorBox(this, text, QString());
        return;
    }
    QString input = fname_;
    QString output = fname2_;
    if (askfornames) {
        input = OpenDialog1->choose();
        // Cancelling either dialog ends the run before table, sortedFrom_ or the plan line has
        // changed.
        if (input.isEmpty()) return;
        output = SaveDialog1->choose();
        if (output.isEmpty()) return;
    }

    SortSettings settings;
    settings.criterion = criterion;
    settings.start = {StartX->value(), StartY->value(), StartZ->value()};
    settings.plan = plan_;
    // The plan line, too, measures the machine's whole way.
    settings.gatherCuts = stats_ || travel_ || PlanLabel;
    // Stored before the run, because afterOrdering redraws the preview from inside it and
    // previewOptions reads this point.
    sortedFrom_ = settings.start;
    settings.afterOrdering = [this] { PaintBox1Paint(); };

    SortResult result;
    {
        // The inner block ends the busy cursor before an error box can appear.
        const BusyCursor busy;
        if (PlanLabel) PlanLabel->clear();
        // Where the save dialog stood, the window is drawn again before a long sort.
        if (askfornames) repaint();
        // The paths go to the sort in the file system's encoding; the error branch decodes the
        // returned path the same way for display.
        result = sortDxf(QFile::encodeName(input).toStdString(),
                         QFile::encodeName(output).toStdString(), settings, table);
    }
    if (!result.ok()) {
        const QString path = QFile::decodeName(QByteArray::fromStdString(result.path));
        const QString text = QString::fromUtf8(sortErrorText(result.error)) + path;
        showPlanLine(text);
        showErrorBox(this, text, QString());
        return;
    }
    // Without a place to show the line, the travel is not computed.
    if (!stats_ && !PlanLabel) return;
    // The table keeps both orders after the sort, so the travel before and after it can be
    // measured from the same start point.
    const std::string line = travelStatsLine(travelInFileOrder(table, settings.start),
                                             travelInRankOrder(table, settings.start),
                                             QLocale::system().decimalPoint().toStdString());
    showPlanLine(QString::fromStdString(line));
    if (stats_) {
        std::printf("%s\n", line.c_str());
        // Into a pipe or file stdout is buffered in blocks, so without the flush a reader would
        // not see the line after each sort.
        std::fflush(stdout);
    }
}

void TMainForm::showPlanLine(const QString &text)
{
    if (PlanLabel) PlanLabel->setText(text);
}

void TMainForm::setSortOptions(const PlanOptions &plan, bool stats, bool travel)
{
    plan_ = plan;
    stats_ = stats;
    travel_ = travel;
    // Without options no label is made, and its absence is what showPlanLine and SortDXF test for.
    if (!plan.any() && !stats && !travel) return;
    // In the panel's free space below the radio buttons, across its width.
    if (!PlanLabel) {
        PlanLabel = makeLabel(Panel1, QString(), {12, 119, 637, 15});
        PlanLabel->installEventFilter(this); // the wheel is the window's here too
    }
    // A child added to a window already on screen stays hidden until it is shown.
    PlanLabel->show();
}

PreviewOptions TMainForm::previewOptions() const
{
    PreviewOptions options;
    options.zoom = ZoomEd->value();
    options.oldOrder = OldReiheCheck->isChecked();
    options.hideNumbers = DotShowReiheCheck->isChecked();
    options.travel = travel_;
    // The start point of the last sort, not the fields, which may have been edited since.
    options.startX = static_cast<double>(sortedFrom_.x);
    options.startY = static_cast<double>(sortedFrom_.y);
    return options;
}

bool TMainForm::fitPaintBox()
{
    // Returns true if the size already matched and the caller may draw now. Otherwise it resizes
    // both widgets and returns false. A drawing of 1500 by 800 gets a host of 1498 by 800; max
    // keeps a width of 0 from becoming -2.
    const QSize wanted = previewSize(table, ZoomEd->value());
    if (PaintBox1->size() == wanted) return true;
    PaintBox1->resize(wanted);
    previewHost_->resize(std::max(0, wanted.width() + paintBoxLeft), wanted.height());
    return false;
}

void TMainForm::paintPreview(QPainter &painter, const QRect &exposed)
{
    // The size passed to the drawing below must be the fitted one, so a paint that finds the old
    // size stops here.
    if (!fitPaintBox()) return;
    drawPreview(painter, table, previewOptions(), PaintBox1->size(), exposed);
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        const bool ctrl = wheel->modifiers() & Qt::ControlModifier;
        // Fine wheels and touchpads send less than a notch at a time, so the deltas add up and the
        // rest is kept. Three events of 50 make 150: one step up by 20 and 30 left over. A single
        // -240 gives two steps down.
        wheelDelta_ += wheel->angleDelta().y();
        for (; wheelDelta_ <= -wheelNotch; wheelDelta_ += wheelNotch)
            FormMouseWheelDown(ctrl);
        for (; wheelDelta_ >= wheelNotch; wheelDelta_ -= wheelNotch)
            FormMouseWheelUp(ctrl);
        // Consumed here, so the event neither changes a number field under the pointer nor travels
        // on to a parent, where it would be counted again.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance on restoring a minimized
    // window. Together with shown_ this centres the window just once and later leaves it where the
    // user put it.
    if (shown_ || event->spontaneous()) return;
    shown_ = true;
    if (const QScreen *screen = this->screen()) {
        const QRect work = screen->availableGeometry();
        // On a work area of 1920 by 1040 at the origin the centre is (959, 519); at 661 by 353 the
        // window moves to (629, 343).
        move(work.center() - QPoint(width() / 2, height() / 2));
    }
}
