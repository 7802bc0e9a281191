/*
 * Builds the bar under a finished meeting: a separator over a tinted row holding the transcript
 * and chat toggles at the left and the copy, share and regenerate controls at the right. Clicks go
 * straight to MeetingActions or out through the bar's transcriptToggled and chatToggled signals;
 * the bar keeps no state of its own. Its owner calls showState to restate every control from
 * MeetingActions and the two panel flags, and showState finds each control by the object name set
 * in the constructor, so those names and the lookups have to stay in step.
 */
#include "ui/workspace/MeetingActionBar.h"

#include "app/MeetingActions.h"
#include "ui/design/Availability.h"
#include "ui/design/CopyActionButton.h"
#include "ui/design/Quillet.h"
#include "ui/design/Rule.h"
#include "ui/design/Spinner.h"
#include "ui/design/SymbolButton.h"

#include <QBoxLayout>
#include <QPainter>

namespace {

// A widget painted with a tint over what is behind it: the panes and the bars.
class Tinted final : public QWidget
{
public:
    // Takes a plain function from palette to colour, read at every paint, so a palette change
    // repaints with the matching tint.
    explicit Tinted(QColor (*tint)(const QPalette&), QWidget* parent = nullptr)
        : QWidget(parent)
        , m_tint(tint)
    { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        Quillet::fillRect(painter, rect(), m_tint(palette()));
    }

private:
    QColor (*m_tint)(const QPalette&);
};

} // namespace

MeetingActionBar::MeetingActionBar(MeetingActions& actions, Scheduler& scheduler, QWidget* parent)
    : QWidget(parent)
    , m_actions(actions)
{
    setObjectName(QStringLiteral("actionBar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new Rule(&Rule::separator));
    // The row is laid out inside the tinted widget, so the tint covers the whole bar under the
    // separator.
    auto* bar = new Tinted(&Quillet::barMaterial);
    column->addWidget(bar);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(24, 7, 24, 7);
    row->setSpacing(18);

    SymbolButton::Look transcript;
    transcript.symbol = QStringLiteral("chevron.up");
    transcript.symbolSize = 9;
    transcript.text = QStringLiteral("Transcript");
    auto* transcriptToggle = new SymbolButton(transcript);
    transcriptToggle->setObjectName(QStringLiteral("transcriptToggle"));
    // Checked while its panel is open, which a screen reader says.
    transcriptToggle->setCheckable(true);
    // The bar only reports the click; which panel is open comes back through showState.
    connect(transcriptToggle, &QAbstractButton::clicked, this, &MeetingActionBar::transcriptToggled);
    row->addWidget(transcriptToggle);

    SymbolButton::Look ask;
    ask.symbol = QStringLiteral("bubble.left.and.text.bubble.right");
    ask.symbolSize = 10;
    ask.text = QStringLiteral("Ask");
    auto* chatToggle = new SymbolButton(ask);
    chatToggle->setObjectName(QStringLiteral("chatToggle"));
    chatToggle->setToolTip(QStringLiteral("Ask about this meeting"));
    chatToggle->setCheckable(true);
    connect(chatToggle, &QAbstractButton::clicked, this, &MeetingActionBar::chatToggled);
    row->addWidget(chatToggle);
    row->addStretch(1);

    // The lambdas hold the MeetingActions by reference, so it must outlive the bar.
    auto* copySummaryButton = new CopyActionButton(
        QStringLiteral("Copy summary"), QStringLiteral("doc.on.clipboard"), [&actions] { actions.copySummary(); },
        scheduler);
    copySummaryButton->setObjectName(QStringLiteral("copySummaryButton"));
    row->addWidget(copySummaryButton);
    auto* copyTranscriptButton = new CopyActionButton(
        QStringLiteral("Copy transcript"), QStringLiteral("doc.plaintext"), [&actions] { actions.copyTranscript(); },
        scheduler);
    copyTranscriptButton->setObjectName(QStringLiteral("copyTranscriptButton"));
    row->addWidget(copyTranscriptButton);

    // The share button turns into a small spinner while the link is made.
    auto* share = new QWidget;
    // One fixed 24 by 20 box holds both the share button and the spinner in the same place, so
    // swapping them never moves the row.
    share->setFixedSize(24, 20);
    SymbolButton::Look shareLook;
    shareLook.symbol = QStringLiteral("square.and.arrow.up");
    shareLook.symbolSize = 12;
    shareLook.frame = QSize(24, 20);
    auto* shareButton = new SymbolButton(shareLook, share);
    shareButton->setObjectName(QStringLiteral("shareButton"));
    shareButton->setToolTip(QStringLiteral("Share summary — copies a public link"));
    // The click goes straight to MeetingActions::share; whether a link is being made is read back
    // in showState.
    connect(shareButton, &QAbstractButton::clicked, &actions, &MeetingActions::share);
    auto* spinner = new Spinner(11, share);
    spinner->setObjectName(QStringLiteral("shareSpinner"));
    // It holds the keyboard while the link is made, when the share button had it.
    spinner->setAccessibleName(QStringLiteral("Sharing summary"));
    // Centres the 11 px spinner in the box with integer division: (13/2, 9/2) gives (6, 4).
    spinner->move((24 - 11) / 2, (20 - 11) / 2);
    // Hidden until showState sees a share in progress.
    spinner->hide();
    row->addWidget(share);

    SymbolButton::Look regenerateLook;
    regenerateLook.symbol = QStringLiteral("arrow.clockwise");
    regenerateLook.symbolSize = 12;
    regenerateLook.frame = QSize(24, 20);
    auto* regenerateButton = new SymbolButton(regenerateLook);
    regenerateButton->setObjectName(QStringLiteral("regenerateButton"));
    regenerateButton->setToolTip(QStringLiteral("Regenerate title & summary"));
    connect(regenerateButton, &QAbstractButton::clicked, &actions, &MeetingActions::regenerate);
    row->addWidget(regenerateButton);
}

void MeetingActionBar::showState(bool transcriptShown, bool chatShown)
{
    const MeetingActions& actions = m_actions;
    // The whole bar hides when neither copy is possible.
    setVisible(actions.canCopySummary() || actions.canCopyTranscript());
    findChild<QWidget*>(QStringLiteral("copySummaryButton"))->setEnabled(actions.canCopySummary());
    findChild<QWidget*>(QStringLiteral("copyTranscriptButton"))->setEnabled(actions.canCopyTranscript());
    // The share button and its spinner hand the keyboard to each other, shown first: Qt would
    // give the focus of the one that goes to the next control of the bar.
    auto* share = findChild<SymbolButton*>(QStringLiteral("shareButton"));
    auto* spinner = findChild<QWidget*>(QStringLiteral("shareSpinner"));
    const QWidget* focused = window()->focusWidget();
    // Checked before either widget changes, since hiding the focused one moves the keyboard
    // elsewhere.
    const bool keyboardOnShare = focused && (focused == share || focused == spinner);
    const bool sharing = actions.isSharing();
    QWidget* shown = sharing ? static_cast<QWidget*>(spinner) : share;
    QWidget* hidden = sharing ? static_cast<QWidget*>(share) : spinner;
    // Set while the button is hidden or about to show; while sharing it is hidden, and only its
    // enabled state is kept up, after the spinner has taken the keyboard.
    if (!sharing)
        Availability::set(*share, actions.canShare());
    shown->setVisible(true);
    // The shown widget takes the keyboard before the other is hidden.
    if (keyboardOnShare && shown->isEnabled())
        shown->setFocus(Qt::OtherFocusReason);
    hidden->setVisible(false);
    if (sharing)
        share->setEnabled(actions.canShare());
    Availability::set(*findChild<SymbolButton*>(QStringLiteral("regenerateButton")), actions.canRegenerate());
    auto* transcriptToggle = findChild<SymbolButton*>(QStringLiteral("transcriptToggle"));
    transcriptToggle->setTone(transcriptShown ? Quillet::Tone::primary : Quillet::Tone::secondary);
    // The chevron turns 180 degrees to point down while the transcript is open.
    transcriptToggle->setSymbolRotation(transcriptShown ? 180 : 0);
    transcriptToggle->setChecked(transcriptShown);
    auto* chatToggle = findChild<SymbolButton*>(QStringLiteral("chatToggle"));
    chatToggle->setTone(chatShown ? Quillet::Tone::primary : Quillet::Tone::secondary);
    chatToggle->setChecked(chatShown);
}
