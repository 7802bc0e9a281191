#include "recording/RecordingController.h"

#include "account/AccountService.h"
#include "audio/DualStreamMixer.h"
#include "audio/MicRecorder.h"
#include "calendar/JoinCall.h"
#include "platform/MicrophonePermission.h"
#include "storage/Meeting.h"
#include "storage/ModelContext.h"
#include "summary/MeetingSummarizer.h"

#include <QPointer>

namespace {

const QString kMicrophoneOff
    = QStringLiteral("No microphone found. Connect one or turn it on in the sound settings, then try again.");
const QString kSignInFirst
    = QStringLiteral("Sign in to start transcribing \u2014 or add your own Tessra key in Settings");
const QString kAllowanceUsed = QStringLiteral("You've used your free minutes this month \u2014 they reset on the 1st");

QString switchQuestion(const Meeting* recording)
{
    const QString title = recording ? recording->title() : QStringLiteral("current meeting");
    return QStringLiteral("Stop recording \u201C") + title + QStringLiteral("\u201D and start a new one?");
}

} // namespace

RecordingController::ModelAccess RecordingController::ModelAccess::of(const AccountService& account)
{
    return { [&account] { return account.modelCredentials(); }, [&account] { return account.allowanceExhausted(); } };
}

RecordingController::RecordingController(const Services& services, QObject* parent)
    : QObject(parent)
    , m_services(services)
    , m_session(services.settings, services.mixer, services.sounds, services.summarizer, services.clock, reports(),
          services.drainLimit)
{
    connect(&services.summarizer, &MeetingSummarizer::summaryFailed, this,
        [this](const QUuid&, const QString& why) { setError(QStringLiteral("Summary failed: ") + why); });
    // A microphone plugged in since the refusal: the record button no longer tells to connect one.
    connect(&services.microphone, &MicrophonePermission::statusChanged, this, [this] {
        if (m_error == kMicrophoneOff && m_services.microphone.status() == MicrophonePermission::Status::Authorized)
            setError(QString());
    });
}

RecordingController::~RecordingController() = default;

TranscriptionSession::Reports RecordingController::reports()
{
    return {
        [this](const QString& text) { setLiveDraft(text); },
        [this](const QUuid& meetingId, const QString& description, bool fromMicrophone) {
            setTranscriptionFailure(meetingId, description);
            if (fromMicrophone)
                setError(description);
        },
        // The microphone's text flows again: its failure is history, kept for the finished meeting.
        [this](const QString& description) {
            if (m_error == description)
                setError(QString());
        },
    };
}

// --- What the views show ---------------------------------------------------------------------

void RecordingController::setError(const QString& error)
{
    if (m_error == error && m_error.isNull() == error.isNull())
        return;
    m_error = error;
    emit errorChanged();
}

void RecordingController::setIsPaused(bool value)
{
    if (std::exchange(m_isPaused, value) != value)
        emit isPausedChanged();
}

void RecordingController::setSystemAudioActive(bool value)
{
    if (std::exchange(m_systemAudioActive, value) != value)
        emit systemAudioActiveChanged();
}

void RecordingController::setLiveDraft(const QString& text)
{
    if (m_liveDraft == text)
        return;
    m_liveDraft = text;
    emit liveDraftChanged();
}

void RecordingController::setTranscriptionFailure(const QUuid& meetingId, const QString& description)
{
    if (m_transcriptionFailures.value(meetingId) == description)
        return;
    if (description.isEmpty())
        m_transcriptionFailures.remove(meetingId);
    else
        m_transcriptionFailures.insert(meetingId, description);
    emit transcriptionFailureChanged(meetingId);
}

float RecordingController::microphoneLevel() const
{
    return m_services.mixer.micRecorder().audioLevel();
}

Meeting* RecordingController::meeting() const
{
    return isRecording() ? m_services.store.meetingById(m_recordingInto) : nullptr;
}

Meeting* RecordingController::recordingMeeting() const
{
    return m_services.store
        .fetchMeetings({ [](const Meeting& m) { return m.isRecording(); }, MeetingSort::DateDescending, 1 })
        .value(0);
}

// --- Asking before a start -------------------------------------------------------------------

void RecordingController::startAdHocRecording()
{
    start(nullptr);
}

void RecordingController::startRecording(Meeting* into)
{
    if (!into) {
        startAdHocRecording();
        return;
    }
    recordOrAsk(*into, std::nullopt);
}

void RecordingController::quickNote()
{
    if (!isRecording()) {
        startAdHocRecording();
        return;
    }
    if (m_asking == Ask::quickNote)
        return;
    ask(Ask::quickNote, QStringLiteral("Stop the current recording and start a new note?"), Pending {});
}

void RecordingController::openAndRecord(Meeting* meeting, const std::optional<QUrl>& callLink)
{
    if (!meeting) {
        if (!isRecording())
            startAdHocRecording();
        return;
    }
    emit showMeeting(meeting);
    recordOrAsk(*meeting, callLink);
}

void RecordingController::recordOrAsk(Meeting& meeting, const std::optional<QUrl>& callLink)
{
    if (!isRecording()) {
        record(&meeting, callLink);
        return;
    }
    const Meeting* recording = recordingMeeting();
    if (recording && recording->id() == meeting.id())
        return;
    ask(Ask::switchRecording, switchQuestion(recording), Pending { meeting.id(), callLink });
}

void RecordingController::ask(Ask kind, const QString& question, const Pending& pending)
{
    // A later request replaces the one waiting; the question stays up with its new words.
    m_pending = pending;
    m_asking = kind;
    if (question == m_question)
        return;
    m_question = question;
    emit questionChanged();
}

void RecordingController::answer(bool stopAndStart)
{
    if (m_asking == Ask::nothing)
        return;
    const Ask asked = std::exchange(m_asking, Ask::nothing);
    const std::optional<Pending> pending = std::exchange(m_pending, std::nullopt);
    m_question.clear();
    emit questionChanged();
    if (!stopAndStart || !pending)
        return;
    if (asked == Ask::quickNote) {
        stopRecording();
        startAdHocRecording();
        return;
    }
    // Deleted while the question was up: nothing to switch to.
    Meeting* meeting = m_services.store.meetingById(pending->meetingId);
    if (!meeting)
        return;
    stopRecording();
    record(meeting, pending->callLink);
}

AutoStartScheduler::Recorder RecordingController::autoStartRecorder()
{
    return {
        [this]() -> std::optional<const Meeting*> {
            if (!isRecording())
                return std::nullopt;
            return meeting();
        },
        [this](ModelContext&, Meeting& into) -> std::optional<QString> {
            start(&into);
            if (isRecording())
                return std::nullopt;
            return error();
        },
    };
}

// --- Starting ----------------------------------------------------------------------------------

// Records into the meeting and opens the call link at once, whatever the start gave. A link that
// is not opened leaves the recording running; the person is told to open the call another way.
void RecordingController::record(Meeting* meeting, const std::optional<QUrl>& callLink)
{
    start(meeting);
    if (callLink)
        joinCall(m_services.urlOpener, *callLink, this, [this](const QString& why) { emit joinFailed(why); });
}

// Records into the meeting (a new one when null) unless something records already, when the
// microphone, the credentials and the allowance let it; what stops it is told in error().
void RecordingController::start(Meeting* into)
{
    if (isRecording() || !microphoneAllowed(into))
        return;
    setError(QString());
    const std::optional<ModelCredentials> credentials = usableCredentials();
    if (!credentials)
        return;
    if (into)
        setTranscriptionFailure(into->id(), QString());
    const Result<Meeting*, MicRecorderError> started = m_session.start(m_services.store, into, *credentials);
    if (!started.ok()) {
        setError(started.error().description());
        return;
    }
    setSystemAudioActive(m_services.mixer.systemAudioAvailable());
    m_recordingInto = started.value()->id();
    emit isRecordingChanged();
}

// Whether the microphone may be recorded now. When the user has not said, they are asked, and a
// yes starts the recording asked for, unless its meeting went meanwhile.
bool RecordingController::microphoneAllowed(Meeting* into)
{
    switch (m_services.microphone.status()) {
    case MicrophonePermission::Status::Denied:
        setError(kMicrophoneOff);
        return false;
    case MicrophonePermission::Status::NotDetermined: {
        const QPointer<Meeting> target(into);
        m_services.microphone.requestAccess(this, [this, target, hadTarget = into != nullptr](bool granted) {
            if (!granted)
                setError(kMicrophoneOff);
            else if (!hadTarget || target)
                start(target);
        });
        return false;
    }
    case MicrophonePermission::Status::Authorized:
        break;
    }
    return true;
}

// The credentials a recording transcribes with; none, with the reason in error(), when the user
// has no way to reach the service or the cloud account's minutes are used up (an own key has no
// allowance).
std::optional<ModelCredentials> RecordingController::usableCredentials()
{
    const ModelAccess& access = m_services.modelAccess;
    const std::optional<ModelCredentials> credentials
        = access.modelCredentials ? access.modelCredentials() : std::nullopt;
    if (!credentials) {
        setError(kSignInFirst);
        return std::nullopt;
    }
    if (credentials->viaAccount() && access.allowanceExhausted && access.allowanceExhausted()) {
        setError(kAllowanceUsed);
        return std::nullopt;
    }
    return credentials;
}

// --- Stopping ----------------------------------------------------------------------------------

void RecordingController::stopRecording()
{
    if (!isRecording())
        return;
    m_session.stop();
    m_recordingInto = QUuid();
    emit isRecordingChanged();
    setIsPaused(false);
    setSystemAudioActive(false);
}

void RecordingController::pauseRecording()
{
    if (!isRecording() || m_isPaused)
        return;
    m_session.pause();
    setIsPaused(true);
}

void RecordingController::resumeRecording()
{
    if (!isRecording() || !m_isPaused)
        return;
    m_session.resume();
    setIsPaused(false);
}

void RecordingController::releaseMeeting(const Meeting& meeting)
{
    if (m_recordingInto == meeting.id())
        stopRecording();
}
