/*
 * A recording bar with three faces stacked in one layout: idle (the Start pill and the last
 * error), recording (level meter, elapsed time, error, system-audio mark, Pause/Resume, Stop) and
 * writing (a spinner while a summary is generated). Its buttons do nothing to the recording
 * themselves; they call the Intents they were given. Signals from the RecordingController and the
 * MeetingSummarizer all lead to refresh, which picks the face, keeps the keyboard in the bar,
 * announces changes and updates the captions and the pause button. Elapsed time is counted by a
 * chain of scheduled ticks that a generation number cuts off when a recording starts or stops.
 */
#include "ui/window/RecordingControlView.h"

#include "format/TimeText.h"
#include "recording/RecordingController.h"
#include "summary/MeetingSummarizer.h"
#include "ui/design/Announcement.h"
#include "ui/design/PillButton.h"
#include "ui/design/Quillet.h"
#include "ui/design/Spinner.h"
#include "ui/design/Symbols.h"
#include "ui/design/ToneLabel.h"
#include "ui/window/WaveformIndicator.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedLayout>

namespace {

// A one-line caption that gives up its width first and cuts its text at the tail.
class ElidedCaption final : public ToneLabel
{
public:
    ElidedCaption()
        : ToneLabel({}, Quillet::caption(), Quillet::Tone::accent)
    {
        // What it says is an error, read as such where it is (the bar says it as it comes).
        Announcement::marks(*this, QAccessible::AlertMessage);
        // Ignored lets the layout give the caption any width, down to none, and paintEvent fits
        // the text to whatever width it gets.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

    // No minimum width, one line of height, so the caption never holds the row wider.
    QSize minimumSizeHint() const override { return { 0, fontMetrics().height() }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        // The text is painted here rather than by the label so it stays on one line, cut at the
        // tail with an ellipsis to the current width.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
        painter.drawText(rect(), int(alignment()) | Qt::TextSingleLine, shown);
    }
};

// A symbol in a tone of the window text, at a given opacity.
class SymbolMark final : public QWidget
{
public:
    SymbolMark(const QString& symbol, qreal fontPixels, qreal opacity)
        : m_symbol(symbol)
        , m_side(Symbols::sideFor(fontPixels))
        , m_opacity(opacity)
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    // Square, with a side taken from the symbol's font size, for example 11 pixels for the
    // system-audio mark.
    QSize sizeHint() const override { return QSizeF(m_side, m_side).toSize(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The palette's secondary colour made fainter by the opacity; the system-audio mark uses
        // 0.6.
        const QColor color = Quillet::withOpacity(Quillet::secondary(palette()), m_opacity);
        Symbols::paint(painter, m_symbol, QRectF(rect()), color);
    }

private:
    QString m_symbol;
    qreal m_side;
    qreal m_opacity;
};

QHBoxLayout* faceLayout(QWidget* face, int spacing)
{
    auto* layout = new QHBoxLayout(face);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Used for the pause button in both of its states, pause.fill and play.fill, so the two marks have
// the same size and spacing.
PillButton::Mark symbolMark(const QString& symbol)
{
    PillButton::Mark mark;
    mark.shape = PillButton::Mark::Shape::symbol;
    mark.size = 10;
    mark.symbol = symbol;
    mark.spacing = 6;
    return mark;
}

} // namespace

RecordingControlView::RecordingControlView(RecordingController& recordings, const MeetingSummarizer& summaries,
    Intents intents, const Options& options, QWidget* parent)
    : QWidget(parent)
    , m_recordings(recordings)
    , m_summaries(summaries)
    , m_intents(std::move(intents))
    , m_scheduler(options.scheduler ? *options.scheduler : Scheduler::system())
    , m_tick(options.tick)
    , m_faces(new QStackedLayout)
    , m_start(new PillButton(QStringLiteral("Start recording"), true))
    , m_idleCaption(new ElidedCaption)
    , m_meter(new WaveformIndicator)
    , m_time(new ToneLabel(
          formatElapsed(0), Quillet::font(13, QFont::Medium, Quillet::Design::monospaced), Quillet::Tone::primary))
    , m_recordingCaption(new ElidedCaption)
    , m_systemAudio(new SymbolMark(QStringLiteral("speaker.wave.2"), 11, 0.6))
    , m_pause(new PillButton(QStringLiteral("Pause"), false))
    , m_stop(new PillButton(QStringLiteral("Stop"), false))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The faces must be added in the numeric order of Face, because refresh shows a face with
    // setCurrentIndex(int(m_face)).
    m_faces->addWidget(buildIdleFace());
    m_faces->addWidget(buildRecordingFace());
    m_faces->addWidget(buildWritingFace());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 12, 20, 12);
    outer->addLayout(m_faces);

    // Pause or resume is decided from the controller's state at the moment of the click, not from
    // the button's label.
    connect(m_start, &QAbstractButton::clicked, this, [this] { m_intents.start(); });
    connect(m_pause, &QAbstractButton::clicked, this, [this] {
        if (m_recordings.isPaused())
            m_intents.resume();
        else
            m_intents.pause();
    });
    connect(m_stop, &QAbstractButton::clicked, this, [this] { m_intents.stop(); });
    // Called last because refresh touches every widget made above.
    followRecording();
}

// The prominent start pill, then the last error at the trailing end.
QWidget* RecordingControlView::buildIdleFace()
{
    auto* idle = new QWidget;
    PillButton::Mark dot;
    dot.shape = PillButton::Mark::Shape::circle;
    dot.size = 7;
    dot.color = QColor(Qt::white);
    dot.spacing = 8;
    m_start->setMark(dot);
    m_idleCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QHBoxLayout* row = faceLayout(idle, 12);
    row->addWidget(m_start);
    row->addStretch();
    // The stretch and the caption's stretch factor push the right-aligned error to the trailing
    // end and give it all the remaining width.
    row->addWidget(m_idleCaption, 1);
    return idle;
}

// Meter and time, the error, the system-audio mark, Pause/Resume and Stop.
QWidget* RecordingControlView::buildRecordingFace()
{
    auto* recording = new QWidget;
    auto* meterAndTime = new QHBoxLayout;
    meterAndTime->setSpacing(10);
    meterAndTime->addWidget(m_meter);
    meterAndTime->addWidget(m_time);
    m_systemAudio->setToolTip(QStringLiteral("Capturing system audio"));
    m_pause->setMark(symbolMark(QStringLiteral("pause.fill")));
    PillButton::Mark square;
    square.shape = PillButton::Mark::Shape::roundedSquare;
    square.size = 9;
    square.color = Quillet::accent();
    square.spacing = 6;
    m_stop->setMark(square);
    QHBoxLayout* row = faceLayout(recording, 16);
    row->addLayout(meterAndTime);
    row->addWidget(m_recordingCaption, 1);
    row->addWidget(m_systemAudio);
    row->addWidget(m_pause);
    row->addWidget(m_stop);
    return recording;
}

// A spinner and what is happening.
QWidget* RecordingControlView::buildWritingFace()
{
    auto* writing = new QWidget;
    auto* spinnerBox = new QWidget;
    spinnerBox->setFixedSize(16, 16);
    auto* spinner = new Spinner(11, spinnerBox);
    spinner->move(2, 2);
    QHBoxLayout* row = faceLayout(writing, 12);
    row->addWidget(spinnerBox);
    m_writingLine = new ToneLabel(
        QStringLiteral("Writing your notes\u2026"), Quillet::font(13, QFont::Medium), Quillet::Tone::secondary);
    row->addWidget(m_writingLine);
    row->addStretch();
    return writing;
}

void RecordingControlView::followRecording()
{
    connect(&m_recordings, &RecordingController::isRecordingChanged, this, [this] {
        if (m_recordings.isRecording())
            startTimer();
        else
            stopTimer();
        // The timer is restarted or stopped before refresh, so the new face shows a time of zero
        // at once.
        refresh();
    });
    for (auto change : { &RecordingController::isPausedChanged, &RecordingController::errorChanged,
             &RecordingController::systemAudioActiveChanged })
        connect(&m_recordings, change, this, &RecordingControlView::refresh);
    connect(&m_summaries, &MeetingSummarizer::isGeneratingSummaryChanged, this, &RecordingControlView::refresh);

    // A recording that is already running when the bar is made gets its ticks from here, since no
    // isRecordingChanged will come for it.
    if (m_recordings.isRecording())
        startTimer();
    // The told flags are seeded with the current state, so the first refresh announces nothing
    // about a recording that was already under way.
    m_toldRecording = m_recordings.isRecording();
    m_toldPaused = m_recordings.isPaused();
    refresh();
}

QLabel* RecordingControlView::timeLabel() const
{
    return m_time;
}

QString RecordingControlView::caption() const
{
    switch (m_face) {
    case Face::idle:
        return m_idleCaption->text();
    case Face::recording:
        return m_recordingCaption->text();
    case Face::writing:
        // The writing face has no caption.
        return {};
    }
    return {};
}

void RecordingControlView::refresh()
{
    // A new recording may start while the previous one's summary is still being written.
    const Face before = m_face;
    // Recording wins over writing: a new recording may start while the last summary is still being
    // written.
    if (m_recordings.isRecording())
        m_face = Face::recording;
    else if (m_summaries.isGeneratingSummary())
        m_face = Face::writing;
    else
        m_face = Face::idle;
    // The button pressed goes with its face: the keyboard stays in the bar, on the face's first
    // button, rather than falling to whatever follows the bar.
    QWidget* focused = QApplication::focusWidget();
    // Read before the face changes, because hiding the old face takes the focus out of it.
    const bool focusInBar = focused && isAncestorOf(focused);
    m_faces->setCurrentIndex(int(m_face));
    // Focus is moved only when the face really changed and the keyboard is not already inside the
    // new face.
    if (focusInBar && before != m_face && !m_faces->currentWidget()->isAncestorOf(QApplication::focusWidget())) {
        if (m_face == Face::idle)
            m_start->setFocus(Qt::OtherFocusReason);
        else if (m_face == Face::recording)
            m_pause->setFocus(Qt::OtherFocusReason);
        else
            m_writingLine->setFocus(Qt::OtherFocusReason);
    }
    tellRecordingState();

    // An empty error hides both captions. The error is said only when its text differs from what
    // the idle caption showed, so an errorChanged with the same text is not said again.
    const QString error = m_recordings.error();
    m_idleCaption->setVisible(!error.isEmpty());
    m_recordingCaption->setVisible(!error.isEmpty());
    // Both faces show it; it is said once.
    if (error != m_idleCaption->text() && !error.isEmpty())
        Announcement::say(*window(), error);
    m_idleCaption->setText(error);
    m_recordingCaption->setText(error);
    // The captions give up their width first; the whole sentence stays within reach.
    m_idleCaption->setToolTip(error);
    m_recordingCaption->setToolTip(error);

    const bool paused = m_recordings.isPaused();
    // The system-audio mark is hidden while paused, even if system audio capture is still active.
    m_systemAudio->setVisible(m_recordings.systemAudioActive() && !paused);
    m_pause->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    m_pause->setMark(symbolMark(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill")));
    // The label switches between "Pause" and "Resume", whose widths differ, so the layout is asked
    // to measure the button again.
    m_pause->updateGeometry();
    m_time->setTone(paused ? Quillet::Tone::secondary : Quillet::Tone::primary);
    updateTime();
}

// Said from the window: a recording started or stopped from a page that shows no bar (Settings,
// by its key or the tray) is news all the same.
void RecordingControlView::tellRecordingState()
{
    const bool recording = m_recordings.isRecording();
    // Paused counts only while recording. Stopping a paused recording therefore says "Recording
    // stopped.", stores paused as false, and no "resumed" follows later.
    const bool paused = recording && m_recordings.isPaused();
    const bool wasRecording = std::exchange(m_toldRecording, recording);
    const bool wasPaused = std::exchange(m_toldPaused, paused);
    QString news;
    if (recording && !wasRecording)
        news = QStringLiteral("Recording started.");
    else if (!recording && wasRecording)
        news = QStringLiteral("Recording stopped.");
    else if (paused && !wasPaused)
        news = QStringLiteral("Recording paused.");
    else if (!paused && wasPaused)
        news = QStringLiteral("Recording resumed.");
    Announcement::say(*window(), news);
}

void RecordingControlView::updateTime()
{
    m_time->setText(formatElapsed(m_elapsed));
    // The level is read only when the bar is redrawn anyway: at each tick and each change of
    // the session.
    const bool paused = m_recordings.isPaused();
    // While paused the meter is given zero, and the microphone is not read.
    m_meter->setLevel(paused ? 0.0f : m_recordings.microphoneLevel(), paused);
}

void RecordingControlView::startTimer()
{
    // The new generation makes any tick still pending from an earlier run return without counting.
    // For example, after a stop and a start within one tick interval, only the new chain advances
    // the time.
    ++m_generation;
    m_elapsed = 0;
    updateTime();
    scheduleTick(m_generation);
}

void RecordingControlView::stopTimer()
{
    ++m_generation;
    m_elapsed = 0;
    updateTime();
}

// Each tick schedules the next one, m_tick later with this as the context, until the generation it
// carries is out of date.
void RecordingControlView::scheduleTick(quint64 generation)
{
    m_scheduler.schedule(m_tick, this, [this, generation] {
        if (generation != m_generation)
            return;
        // Paused ticks keep the chain alive but do not add time, so resuming continues from the
        // same count.
        if (!m_recordings.isPaused())
            m_elapsed += 1;
        updateTime();
        scheduleTick(generation);
    });
}

void RecordingControlView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Only the background is painted here; the child widgets draw themselves over it.
    painter.fillRect(rect(), Quillet::barMaterial(palette()));
}
