/*
 * Shows a meeting's title as an editable field and, below it, a row with the date, the duration,
 * the recording status and an auto-start checkbox. Edits in the title field and the checkbox are
 * written into the Meeting. The Meeting's change signals and the recording controller's pause
 * signal come back through updateTitle() and updateMeta(). Three guards keep these paths from
 * feeding each other: TitleField::isLoading() hides loads from the textChanged handler,
 * m_titleFromField keeps the field's own write from reloading it, and a signal blocker silences
 * the checkbox while updateMeta() sets it.
 */
#include "ui/workspace/MeetingHeader.h"

#include "format/TimeText.h"
#include "platform/Clock.h"
#include "recording/RecordingController.h"
#include "storage/Meeting.h"
#include "storage/ModelContext.h"
#include "ui/design/EditorialLabel.h"
#include "ui/design/FocusUnderlined.h"
#include "ui/design/Quillet.h"
#include "ui/design/RecordingDot.h"
#include "ui/workspace/MeetingPageParts.h"

#include <QAbstractTextDocumentLayout>
#include <QBoxLayout>
#include <QCheckBox>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <cmath>

using MeetingPageParts::PausedDot;

// The title: a borderless field that grows with its lines. Return ends the editing. Reached
// by the keyboard, it is underlined in the accent: a caret alone is easily missed.
class MeetingHeader::TitleField final : public FocusUnderlined<QTextEdit>
{
public:
    explicit TitleField(QWidget* parent)
        : FocusUnderlined<QTextEdit>(parent)
    {
        setAcceptRichText(false);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Tab moves focus to the next widget instead of inserting a tab into the title.
        setTabChangesFocus(true);
        setFont(Quillet::font(30, QFont::DemiBold, Quillet::Design::serif));
        setPlaceholderText(QStringLiteral("Untitled"));
        // "Untitled" is what it holds while empty, not what it is.
        setAccessibleName(QStringLiteral("Title"));
        viewport()->setAutoFillBackground(false);
        // No margin around the text, so the field's height is the text's own height plus the
        // underline.
        document()->setDocumentMargin(0);
        applyColors();
        // The height follows the laid-out document, so the field grows and shrinks as the title
        // wraps onto more or fewer lines.
        connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
        fitHeight();
    }

    void load(const QString& text)
    {
        // While set, the header's textChanged handler ignores the change, so loading a title
        // neither writes it back to the meeting nor marks it as the user's.
        m_loading = true;
        setPlainText(text);
        QTextCursor all(document());
        all.select(QTextCursor::Document);
        QTextBlockFormat spacing;
        // Three pixels of extra line distance, set on every block after the text is in, since the
        // new text replaces the blocks and their formats.
        spacing.setLineHeight(3, QTextBlockFormat::LineDistanceHeight);
        all.mergeBlockFormat(spacing);
        m_loading = false;
    }

    bool isLoading() const { return m_loading; }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Both Return and the keypad's Enter end the editing by dropping focus and are not passed
        // on, so typing never puts a line break in the title.
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            clearFocus();
            return;
        }
        QTextEdit::keyPressEvent(event);
    }

    // A title is one paragraph, whatever was pasted.
    void insertFromMimeData(const QMimeData* source) override
    {
        // Only the plain text of the pasted data is taken, and its line ends become spaces.
        QString text = source->text();
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // Inserts at the caret, replacing any selection.
        textCursor().insertText(text);
    }

    void resizeEvent(QResizeEvent* event) override
    {
        QTextEdit::resizeEvent(event);
        fitHeight();
    }

    void changeEvent(QEvent* event) override
    {
        QTextEdit::changeEvent(event);
        if (event->type() == QEvent::PaletteChange)
            applyColors();
    }

private:
    // The placeholder's tone follows the theme; setting the palette sends a palette change of
    // its own, so only a difference is set.
    void applyColors()
    {
        QPalette colors = palette();
        const QColor placeholder = Quillet::tertiary(colors);
        if (colors.color(QPalette::PlaceholderText) == placeholder && colors.color(QPalette::Base).alpha() == 0)
            return;
        colors.setColor(QPalette::Base, Qt::transparent);
        colors.setColor(QPalette::PlaceholderText, placeholder);
        setPalette(colors);
    }

    void fitHeight()
    {
        // One line's height is the least, so an empty title keeps its room. For example, a
        // document 76.4 high is rounded up to 77, which beats a 40-pixel font line; the
        // underline's room is then added.
        const int height = std::max(int(std::ceil(document()->size().height())), QFontMetrics(font()).height())
            + FocusRing::kUnderline;
        // Only a real difference is set: setFixedHeight resizes the field, which runs fitHeight
        // again through resizeEvent.
        if (height != this->height())
            setFixedHeight(height);
    }

    bool m_loading = false;
};

MeetingHeader::MeetingHeader(
    Meeting& meeting, RecordingController& recordings, const Clock& clock, int spacing, QWidget* parent)
    : QWidget(parent)
    , m_meeting(&meeting)
    , m_recordings(recordings)
    , m_clock(clock)
{
    auto* into = new QVBoxLayout(this);
    into->setContentsMargins(0, 0, 0, 0);
    into->setSpacing(spacing);

    // Made without a parent; adding it to the layout puts it in this widget.
    m_title = new TitleField(nullptr);
    m_title->setObjectName(QStringLiteral("titleField"));
    connect(m_title, &QTextEdit::textChanged, this, [this] {
        if (m_title->isLoading() || !m_meeting)
            return;
        // Only typing marks the title as the user's; titles written by the summary or the
        // calendar arrive through the meeting and leave the mark alone.
        m_titleFromField = true;
        if (m_title->hasFocus())
            m_meeting->setTitleIsUserEdited(true);
        m_meeting->setTitle(m_title->toPlainText());
        m_titleFromField = false;
    });
    into->addWidget(m_title);

    auto* meta = new QHBoxLayout;
    meta->setSpacing(14);
    m_dateLabel = new EditorialLabel(QString(), Quillet::Tone::secondary);
    m_durationLabel = new EditorialLabel(QString(), Quillet::Tone::secondary);
    m_dateLabel->setObjectName(QStringLiteral("dateLabel"));
    m_durationLabel->setObjectName(QStringLiteral("durationLabel"));
    m_recordingStatus = new QWidget;
    auto* status = new QHBoxLayout(m_recordingStatus);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(6);
    m_recordingDot = new RecordingDot(7);
    m_pausedDot = new PausedDot;
    m_recordingLabel = new EditorialLabel(QString(), Quillet::Tone::accent);
    status->addWidget(m_recordingDot);
    status->addWidget(m_pausedDot);
    status->addWidget(m_recordingLabel);
    m_autoStart = new QCheckBox;
    m_autoStart->setObjectName(QStringLiteral("autoStartBox"));
    m_autoStart->setFont(Quillet::caption());
    connect(m_autoStart, &QCheckBox::toggled, this, [this](bool checked) {
        // A checkbox already in the meeting's state writes nothing.
        if (!m_meeting || checked == m_meeting->autoStartEnabled())
            return;
        m_meeting->setAutoStartEnabled(checked);
    });
    meta->addWidget(m_dateLabel);
    meta->addWidget(m_durationLabel);
    meta->addWidget(m_recordingStatus);
    meta->addWidget(m_autoStart);
    meta->addStretch(1);
    auto* metaRow = new QWidget;
    metaRow->setLayout(meta);
    meta->setContentsMargins(0, 0, 0, 0);
    into->addWidget(metaRow);

    connect(&meeting, &Meeting::titleChanged, this, [this] {
        if (!m_titleFromField)
            updateTitle();
    });
    // Each of these changes runs the whole of updateMeta, which sets every label from the meeting
    // again.
    for (const auto signal : { &Meeting::dateChanged, &Meeting::durationChanged, &Meeting::scheduledStartChanged,
             &Meeting::autoStartEnabledChanged }) {
        connect(&meeting, signal, this, &MeetingHeader::updateMeta);
    }
    // A pause or resume swaps the recording dot for the paused one.
    connect(&recordings, &RecordingController::isPausedChanged, this, &MeetingHeader::updateMeta);
    updateTitle();
    updateMeta();
}

MeetingHeader::~MeetingHeader() = default;

void MeetingHeader::updateTitle()
{
    // An equal title is not reloaded, so the field the text came from keeps its caret.
    if (m_title && m_meeting && m_title->toPlainText() != m_meeting->title())
        m_title->load(m_meeting->title());
}

void MeetingHeader::updateMeta()
{
    if (!m_meeting || !m_dateLabel)
        return;
    m_dateLabel->setText(formatAbbreviatedDateTime(m_meeting->date()));
    const double duration = m_meeting->duration();
    // A duration of zero or less hides the label and leaves its old text.
    m_durationLabel->setVisible(duration > 0);
    if (duration > 0)
        m_durationLabel->setText(formatDuration(duration));

    const bool recording = m_meeting->isRecording();
    const bool paused = m_recordings.isPaused();
    m_recordingStatus->setVisible(recording);
    m_recordingDot->setVisible(recording && !paused);
    m_pausedDot->setVisible(recording && paused);
    // The label's text and tone are set even while the status is hidden, so they are right when it
    // shows.
    m_recordingLabel->setText(paused ? QStringLiteral("Paused") : QStringLiteral("Recording"));
    m_recordingLabel->setTone(paused ? Quillet::Tone::secondary : Quillet::Tone::accent);

    const std::optional<QDateTime> start = m_meeting->scheduledStart();
    // Offered only for a scheduled start still ahead by the clock, and not during a recording. For
    // example, a start at 10:00 checked at 9:55 shows the box; once the time has passed, the next
    // updateMeta hides it.
    const bool offerAutoStart = start && *start > m_clock.now() && !recording;
    m_autoStart->setVisible(offerAutoStart);
    if (start) {
        // The time is shown in local time, and the text is set whenever a start exists, shown or
        // not.
        m_autoStart->setText(QStringLiteral("Auto-start at ") + formatShortTime(start->toLocalTime().time()));
    }
    // Blocks the toggled signal until the end of the method, so setting the box here is not taken
    // as the user's choice.
    const QSignalBlocker quiet(m_autoStart);
    m_autoStart->setChecked(m_meeting->autoStartEnabled());
}
