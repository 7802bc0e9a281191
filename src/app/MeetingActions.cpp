/*
 * Gathers the commands a view offers for one meeting: copying its summary or transcript,
 * regenerating the summary, sharing it, linking it to a calendar event and deleting it, each with
 * a query that says whether it can be chosen. The constructor ties the meeting's summary and
 * segment signals to availabilityChanged, and its link-related signals, plus the event links'
 * changed signal, to updateLinkOffer. Regeneration and sharing finish in callbacks; while they
 * run, m_isRegenerating and m_isSharing block a second start and feed the queries. Every instance
 * action returns early when m_meeting holds no meeting.
 */
#include "app/MeetingActions.h"

#include "account/AccountService.h"
#include "account/QuilletCloud.h"
#include "platform/Log.h"
#include "platform/UrlOpener.h"
#include "recording/RecordingController.h"
#include "storage/Meeting.h"
#include "storage/ModelContext.h"
#include "summary/MeetingSummarizer.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {

void putOnClipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

// Two absent offers match and one absent offer never matches a present one; present offers are
// compared only by event id and title, so a change in any other field is not announced.
bool sameOffer(const std::optional<EventLinks::Offer>& a, const std::optional<EventLinks::Offer>& b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    return a->eventId == b->eventId && a->title == b->title;
}

} // namespace

MeetingActions::MeetingActions(Meeting& meeting, const Services& services, QObject* parent)
    : QObject(parent)
    , m_meeting(&meeting)
    , m_services(services)
{
    // Summary and segments decide every can* query, so any change to them re-announces
    // availability.
    for (const auto signal : { &Meeting::summaryChanged, &Meeting::segmentsChanged })
        connect(&meeting, signal, this, &MeetingActions::availabilityChanged);
    for (const auto signal : { &Meeting::calendarEventIdChanged, &Meeting::linkBannerDismissedChanged,
             &Meeting::sourceChanged, &Meeting::dateChanged }) {
        connect(&meeting, signal, this, &MeetingActions::updateLinkOffer);
    }
    connect(&services.eventLinks, &EventLinks::changed, this, &MeetingActions::updateLinkOffer);
    // Seeded directly, without emitting linkOfferChanged.
    m_linkOffer = services.eventLinks.candidate(meeting);
}

MeetingActions::~MeetingActions() = default;

bool MeetingActions::canCopySummary() const
{
    return m_meeting && m_meeting->summary().has_value();
}

bool MeetingActions::canCopyTranscript() const
{
    return m_meeting && !m_meeting->segments().isEmpty();
}

// Stricter than canCopySummary: an empty summary cannot be shared, and nothing can while a share
// is under way.
bool MeetingActions::canShare() const
{
    if (!m_meeting || m_isSharing)
        return false;
    const std::optional<QString> summary = m_meeting->summary();
    return summary && !summary->isEmpty();
}

bool MeetingActions::canRegenerate() const
{
    return canCopyTranscript() && !m_isRegenerating;
}

QString MeetingActions::linkPrompt() const
{
    if (!m_linkOffer)
        return QString();
    return QStringLiteral("Link to “") + m_linkOffer->title + QStringLiteral("”?");
}

// Both signals fire because canRegenerate reads m_isRegenerating.
void MeetingActions::setRegenerating(bool regenerating)
{
    if (m_isRegenerating == regenerating)
        return;
    m_isRegenerating = regenerating;
    emit isRegeneratingChanged();
    emit availabilityChanged();
}

void MeetingActions::setRegenerateError(const std::optional<QString>& error)
{
    if (m_regenerateError == error)
        return;
    m_regenerateError = error;
    emit regenerateErrorChanged();
}

void MeetingActions::setSharing(bool sharing)
{
    if (m_isSharing == sharing)
        return;
    m_isSharing = sharing;
    emit isSharingChanged();
    emit availabilityChanged();
}

// Signals only when sameOffer sees a difference, so repeated change notices that yield the same
// candidate stay silent.
void MeetingActions::updateLinkOffer()
{
    if (!m_meeting)
        return;
    std::optional<EventLinks::Offer> offer = m_services.eventLinks.candidate(*m_meeting);
    if (sameOffer(offer, m_linkOffer))
        return;
    m_linkOffer = std::move(offer);
    emit linkOfferChanged();
}

void MeetingActions::regenerate()
{
    if (!m_meeting)
        return;
    const std::optional<ModelCredentials> credentials = m_services.account.modelCredentials();
    // Without credentials nothing runs; the message becomes the regenerate error.
    if (!credentials) {
        setRegenerateError(QStringLiteral("Sign in or add a Tessra key in Settings to generate summaries."));
        return;
    }
    const QString transcript = m_meeting->formattedTranscript();
    // An empty transcript returns without clearing an earlier error.
    if (transcript.isEmpty())
        return;
    // The earlier error is cleared before the flag rises, so a new run never shows a stale
    // failure.
    setRegenerateError(std::nullopt);
    setRegenerating(true);
    Log::line("[Quillet] Regenerating summary (transcript %d chars)", transcript.size());
    // The run stores its result on the meeting, if the meeting is still there, whether or not
    // these actions still are.
    m_services.summarizer.run(*m_meeting, m_services.store, *credentials,
        [actions = QPointer<MeetingActions>(this)](const MeetingSummarizer::Result& result) {
            if (result.ok())
                Log::line("[Quillet] Summary regenerated (%d chars)", result.value().summary.size());
            else
                Log::line("[Quillet] Regenerate failed: %@", result.error().description());
            // The QPointer is null once these actions were destroyed before the run ended; the
            // result is still logged above.
            if (!actions)
                return;
            // The error first, so that the end of the regeneration is never seen without it.
            if (!result.ok())
                actions->setRegenerateError(result.error().description());
            actions->setRegenerating(false);
        });
}

void MeetingActions::copySummary()
{
    if (!m_meeting)
        return;
    if (const std::optional<QString> summary = m_meeting->summary())
        putOnClipboard(*summary);
}

void MeetingActions::copyTranscript()
{
    if (!m_meeting)
        return;
    const QString transcript = m_meeting->formattedTranscript();
    if (!transcript.isEmpty())
        putOnClipboard(transcript);
}

void MeetingActions::share()
{
    // The same guards as canShare, checked again because share can be called without consulting
    // it.
    if (!m_meeting || m_isSharing)
        return;
    const std::optional<QString> summary = m_meeting->summary();
    if (!summary || summary->isEmpty())
        return;
    const std::optional<QuilletCloud::ShareAuthorization> authorization = m_services.account.shareAuthorization();
    if (!authorization) {
        tell({ false, QStringLiteral("Sign in (Settings → Account) to share notes.") });
        return;
    }
    setSharing(true);
    m_services.cloud.share(*authorization, m_meeting->title(), *summary, m_meeting->date(), m_meeting->duration(), this,
        [this](const Result<QuilletCloud::ShareResult, CloudError>& result) {
            // The flag drops before reporting, so canShare is true again when observers of shared
            // or shareFailed react.
            setSharing(false);
            if (!result.ok()) {
                const QString message = result.error().description();
                // An empty error description is replaced by a generic message.
                tell({ false, message.isEmpty() ? QStringLiteral("Something went wrong.") : message });
                return;
            }
            // Kept for openSharedLink and also placed on the clipboard.
            m_sharedUrl = result.value().url;
            putOnClipboard(*m_sharedUrl);
            tell({ true, *m_sharedUrl });
        });
}

void MeetingActions::tell(const ShareOutcome& outcome)
{
    // The last outcome is stored before the signal goes out.
    m_unshownShareOutcome = outcome;
    if (outcome.ok)
        emit shared(outcome.text);
    else
        emit shareFailed(outcome.text);
}

void MeetingActions::openSharedLink()
{
    // With no shared URL this is an empty QUrl, which opens only if isWebPage accepts it.
    const QUrl link(m_sharedUrl.value_or(QString()));
    if (UrlOpener::isWebPage(link))
        m_services.urlOpener.open(link);
}

void MeetingActions::linkToEvent()
{
    if (!m_meeting || !m_linkOffer)
        return;
    m_services.eventLinks.link(*m_meeting, *m_linkOffer);
    // Saved now rather than at the loop's next turn: a save asked for also writes the archive
    // at once, where the commits of typing wait for a pause.
    m_services.store.save();
    // Recomputed at once so the offer reflects the new link without waiting for a change signal.
    updateLinkOffer();
}

void MeetingActions::dismissLinkBanner()
{
    if (!m_meeting)
        return;
    m_meeting->setLinkBannerDismissed(true);
}

void MeetingActions::deleteMeeting(Meeting* meeting, ModelContext& store, RecordingController& recordings)
{
    // A null meeting, or one the store does not hold, is ignored; the recordings release it before
    // it is removed.
    if (!meeting || !store.contains(meeting))
        return;
    recordings.releaseMeeting(*meeting);
    // The archive drops its file once the store has committed the removal, so a commit that
    // fails leaves both the stored meeting and its file.
    store.remove(meeting);
}
