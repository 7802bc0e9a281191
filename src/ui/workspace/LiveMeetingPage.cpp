/*
 * Builds the page shown while a meeting records: a header, a status row over the notes editor, a
 * drag grip, and a transcript pane whose height is kept in the settings, with the chat panel added
 * at the bottom of the page's column once it is placed. The recording controller's signals drive
 * the status line, the feed's paused state, its draft and its problem text, and any write of the
 * stored pane height restates the collapse toggle and the feed's visibility. Every height the pane
 * shows goes through shownPaneHeight, which clamps the stored value to the room left by the
 * header, the separator, the grip, the notes minimum and the chat. Resizes and chat toggles rerun
 * fitPanels, so the chat and the pane refit together.
 */
#include "ui/workspace/LiveMeetingPage.h"

#include "platform/Settings.h"
#include "recording/RecordingController.h"
#include "storage/Meeting.h"
#include "ui/design/Announcement.h"
#include "ui/design/EditorialLabel.h"
#include "ui/design/Quillet.h"
#include "ui/design/RecordingDot.h"
#include "ui/design/Rule.h"
#include "ui/design/SymbolButton.h"
#include "ui/design/SymbolView.h"
#include "ui/workspace/MeetingChatPanel.h"
#include "ui/workspace/MeetingHeader.h"
#include "ui/workspace/MeetingPageParts.h"
#include "ui/workspace/NotesEditor.h"
#include "ui/workspace/TranscriptFeedView.h"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <cmath>
#include <functional>

using namespace MeetingPageParts;

// The grip between the notes and the live transcript: dragging it up makes the pane taller.
class LiveMeetingPage::ResizeHandle final : public QWidget
{
public:
    // The three callbacks read the stored height, write a new one and give the current ceiling;
    // the handle keeps no height of its own, so the page's settings stay the single source.
    ResizeHandle(std::function<double()> height, std::function<void(double)> setHeight, std::function<double()> maximum,
        QWidget* parent)
        : QWidget(parent)
        , m_height(std::move(height))
        , m_setHeight(std::move(setHeight))
        , m_maximum(std::move(maximum))
    {
        // Ten pixels tall; the paint places the rule and the grip at its middle.
        setFixedHeight(10);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::SizeVerCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal middle = height() / 2.0;
        // Flooring keeps the one-pixel rule on a whole pixel: at height 10 the middle is 5, so the
        // rule fills y 5 to 6.
        painter.fillRect(QRectF(0, std::floor(middle), width(), 1), Rule::separator(palette()));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Quillet::withOpacity(Quillet::secondary(palette()), 0.25));
        // A 28 by 3 pill centred on the rule, from x = width/2 − 14.
        painter.drawRoundedRect(QRectF(width() / 2.0 - 14, middle - 1.5, 28, 3), 1.5, 1.5);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        // Global coordinates, because the handle itself moves as the pane resizes and a local y
        // would drift under the pointer.
        m_pressY = event->globalPosition().y();
        event->accept();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton))
            return;
        const double translation = event->globalPosition().y() - m_pressY;
        // The drag starts only after a movement of at least one pixel, and the start height is
        // read then, so a plain click writes nothing.
        if (!m_dragStartHeight) {
            if (std::abs(translation) < 1)
                return;
            m_dragStartHeight = m_height();
        }
        // Moving up gives a negative translation, so the pane grows: start 200, 30 px up gives
        // 230, then clamped between the minimum pane height and the current ceiling.
        m_setHeight(std::clamp(*m_dragStartHeight - translation, kMinimumPaneHeight, m_maximum()));
    }

    // The next drag starts again from the height stored at that point.
    void mouseReleaseEvent(QMouseEvent*) override { m_dragStartHeight.reset(); }

private:
    std::function<double()> m_height;
    std::function<void(double)> m_setHeight;
    std::function<double()> m_maximum;
    double m_pressY = 0;
    std::optional<double> m_dragStartHeight;
};

LiveMeetingPage::LiveMeetingPage(
    Meeting& meeting, const WorkspaceServices& services, MeetingPageState state, QWidget* parent)
    : MeetingPage(meeting, services, std::move(state), parent)
    , m_recordings(services.recordings)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setSpacing(14);
    header->addWidget(new MeetingHeader(meeting, m_recordings, services.clock, header->spacing()));
    m_header = readingColumn(header, QMargins(36, 26, 36, 14), false);
    m_layout->addWidget(m_header);
    // The separator is counted as one pixel in chatHeight and maximumPaneHeight.
    m_layout->addWidget(new Rule(&Rule::separator));

    auto* notesColumn = new QVBoxLayout;
    notesColumn->setSpacing(10);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    // Both dots are added; updateLiveStatus shows exactly one of them.
    m_statusDot = new RecordingDot(7);
    m_pausedDot = new PausedDot;
    m_statusLabel = new EditorialLabel(QString(), Quillet::Tone::accent);
    Announcement::marks(*m_statusLabel);
    statusRow->addWidget(m_statusDot);
    statusRow->addWidget(m_pausedDot);
    statusRow->addWidget(m_statusLabel);
    statusRow->addStretch(1);
    notesColumn->addLayout(statusRow);
    m_notes = makeNotesEditor();
    notesColumn->addWidget(m_notes, 1);
    // Stretch 1: the notes take whatever height the pane and the chat leave.
    m_layout->addWidget(readingColumn(notesColumn, QMargins(36, 16, 36, 8), false), 1);

    m_handle = new ResizeHandle([this] { return transcriptHeight(); },
        [this](double height) { setTranscriptHeight(height, false); }, [this] { return maximumPaneHeight(); }, this);
    m_handle->setObjectName(QStringLiteral("resizeHandle"));
    m_layout->addWidget(m_handle);
    // Built before the connections below, whose handlers use m_feed and m_systemAudioIcon.
    m_layout->addWidget(buildTranscriptPane());

    // Pausing changes both the status line and the feed.
    connect(&m_recordings, &RecordingController::isPausedChanged, this, [this] {
        updateLiveStatus();
        m_feed->setPaused(m_recordings.isPaused());
    });
    connect(&m_recordings, &RecordingController::systemAudioActiveChanged, this, &LiveMeetingPage::updateLiveStatus);
    connect(&m_recordings, &RecordingController::errorChanged, this, &LiveMeetingPage::updateProblem);
    connect(&m_recordings, &RecordingController::transcriptionFailureChanged, this, &LiveMeetingPage::updateProblem);
    connect(&m_recordings, &RecordingController::liveDraftChanged, this,
        [this] { m_feed->setDraft(m_recordings.liveDraft()); });
    // Catches every write of the key, including ones made outside this page.
    connect(&services.settings, &Settings::changed, this, [this](const QString& key) {
        if (SettingsKeys::transcriptPaneHeight.is(key))
            updatePaneHeight();
    });

    // Run once so the first state matches the controller before any signal arrives.
    updateLiveStatus();
    updateProblem();
    setShowChat(m_state.showChat);
}

LiveMeetingPage::~LiveMeetingPage() = default;

QWidget* LiveMeetingPage::buildTranscriptPane()
{
    // Made without a parent; the constructor adds it to the page's layout.
    m_pane = new Pane(nullptr);
    m_pane->setObjectName(QStringLiteral("transcriptPane"));
    auto* pane = new QVBoxLayout(m_pane);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new EditorialLabel(QStringLiteral("Transcript"), Quillet::Tone::secondary));
    header->addStretch(1);
    m_systemAudioIcon = new SymbolView(QStringLiteral("speaker.wave.2"), 10, Quillet::Tone::tertiary);
    m_systemAudioIcon->setToolTip(QStringLiteral("Capturing system audio"));
    header->addWidget(m_systemAudioIcon);

    SymbolButton::Look ask;
    ask.symbol = QStringLiteral("bubble.left.and.text.bubble.right");
    ask.symbolSize = 10;
    ask.text = QStringLiteral("Ask");
    ask.font = Quillet::font(11, QFont::Medium);
    m_chatToggle = new SymbolButton(ask);
    m_chatToggle->setObjectName(QStringLiteral("chatToggle"));
    m_chatToggle->setToolTip(QStringLiteral("Ask about what's being said"));
    // Checked while the chat is open, which a screen reader says.
    m_chatToggle->setCheckable(true);
    connect(m_chatToggle, &QAbstractButton::clicked, this, [this] { setShowChat(!showsChat()); });
    header->addWidget(m_chatToggle);

    SymbolButton::Look collapse;
    collapse.symbol = QStringLiteral("chevron.down");
    collapse.symbolSize = 10;
    m_collapseToggle = new SymbolButton(collapse);
    m_collapseToggle->setObjectName(QStringLiteral("collapseToggle"));
    // At or below the collapse threshold it opens to the expanded height, otherwise it shrinks to
    // the minimum; the choice is stored, so it persists.
    connect(m_collapseToggle, &QAbstractButton::clicked, this, [this] {
        setTranscriptHeight(transcriptHeight() <= kCollapseThreshold ? kExpandedPaneHeight : kMinimumPaneHeight, true);
    });
    header->addWidget(m_collapseToggle);
    pane->addWidget(readingColumn(header, QMargins(36, 10, 36, 4), false));

    // Starts from the controller's paused state and draft; later changes come through the
    // constructor's connections.
    m_feed = new TranscriptFeedView(
        m_meeting, true, m_recordings.isPaused(), m_recordings.liveDraft(), m_services.scheduler);
    m_feed->setObjectName(QStringLiteral("transcriptFeed"));
    pane->addWidget(m_feed, 1);
    updatePaneHeight();
    // No animation on first show; the stored height is clamped to the room there is.
    m_pane->setPaneHeight(shownPaneHeight(transcriptHeight()), false);
    return m_pane;
}

void LiveMeetingPage::placeChatPanel(MeetingChatPanel& panel)
{
    // The chat goes last in the page's column, under the transcript pane.
    m_layout->addWidget(&panel);
}

void LiveMeetingPage::chatShownChanged()
{
    // The chat toggle's look follows, and the panels refit because an open chat takes height from
    // the pane.
    updatePaneHeight();
    fitPanels();
}

void LiveMeetingPage::resizeEvent(QResizeEvent* event)
{
    MeetingPage::resizeEvent(event);
    // A new page height changes both the chat's height and the pane's ceiling.
    fitPanels();
}

double LiveMeetingPage::transcriptHeight() const
{
    // The stored value may lie outside what fits; only the shown height is clamped, and the stored
    // one is kept for when room returns.
    return m_services.settings.get(SettingsKeys::transcriptPaneHeight);
}

void LiveMeetingPage::updateLiveStatus()
{
    const bool paused = m_recordings.isPaused();
    m_statusDot->setVisible(!paused);
    m_pausedDot->setVisible(paused);
    const QString status = paused ? QStringLiteral("Paused") : QStringLiteral("Listening — jot your notes");
    // The recording bar says the recording's changes; this line is read where it is.
    m_statusLabel->setText(status);
    m_statusLabel->setTone(paused ? Quillet::Tone::secondary : Quillet::Tone::accent);
    // The system audio icon is hidden while paused even if capture is active.
    m_systemAudioIcon->setVisible(m_recordings.systemAudioActive() && !paused);
}

void LiveMeetingPage::updateProblem()
{
    // With no meeting there is nothing to match a failure against, and the feed is left as it is.
    if (!m_meeting)
        return;
    // Only a failure that still holds: the session takes its error back once the microphone's
    // text flows again.
    const QString failure = m_recordings.transcriptionFailure(m_meeting->id());
    const QString error = m_recordings.error();
    // The controller's error is shown only while recording and only when it equals this meeting's
    // transcription failure; otherwise the problem is cleared.
    m_feed->setProblem(m_meeting->isRecording() && !error.isEmpty() && error == failure ? error : QString());
}

void LiveMeetingPage::updatePaneHeight()
{
    // Collapse is judged on the stored height, not the clamped one.
    const bool collapsed = transcriptHeight() <= kCollapseThreshold;
    // Collapsed, the pane is its header alone.
    m_feed->setVisible(!collapsed);
    m_collapseToggle->setSymbol(collapsed ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"));
    m_collapseToggle->setToolTip(
        collapsed ? QStringLiteral("Show the transcript") : QStringLiteral("Collapse the transcript"));
    m_chatToggle->setTone(showsChat() ? Quillet::Tone::primary : Quillet::Tone::secondary);
    m_chatToggle->setChecked(showsChat());
}

void LiveMeetingPage::setTranscriptHeight(double height, bool animated)
{
    // Stored first, so that the shown height and updatePaneHeight read the new value.
    m_services.settings.set(SettingsKeys::transcriptPaneHeight, height);
    m_pane->setPaneHeight(shownPaneHeight(height), animated);
    updatePaneHeight();
}

void LiveMeetingPage::fitPanels()
{
    if (MeetingChatPanel* chat = chatPanel())
        chat->setFixedHeight(chatHeight());
    // Skipped during an animation, which would otherwise be cut to its end height by any resize.
    if (!m_pane->isAnimating())
        m_pane->setPaneHeight(shownPaneHeight(transcriptHeight()), false);
}

int LiveMeetingPage::chatHeight() const
{
    // Everything but the pane and the chat: header hint, separator, grip and the notes' minimum.
    // With a page of 800, fixed 300 and a minimum pane of 100, the chat may take 400, capped at
    // kLiveChatHeight and never below 0.
    const int fixed = m_header->sizeHint().height() + 1 + m_handle->height() + kLiveNotesMinimum;
    return std::clamp(height() - fixed - int(kMinimumPaneHeight), 0, kLiveChatHeight);
}

double LiveMeetingPage::maximumPaneHeight() const
{
    const int chat = showsChat() && chatPanel() ? chatHeight() : 0;
    const int room = height() - m_header->sizeHint().height() - 1 - m_handle->height() - kLiveNotesMinimum - chat;
    // The room left once the chat has its height; the clamp gives the pane its minimum even when
    // the window is too short for it.
    return std::clamp(double(room), kMinimumPaneHeight, kMaximumPaneHeight);
}

double LiveMeetingPage::shownPaneHeight(double stored) const
{
    // The height actually shown for a stored value, which stays as stored.
    return std::clamp(stored, kMinimumPaneHeight, maximumPaneHeight());
}
