#pragma once

#include "account/ModelCredentials.h"
#include "calendar/AutoStartScheduler.h"
#include "recording/TranscriptionSession.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <functional>
#include <optional>

class AccountService;
class Clock;
class DualStreamMixer;
class Meeting;
class MeetingSummarizer;
class MicrophonePermission;
class ModelContext;
class Settings;
class SoundFeedback;
class UrlOpener;

// The one face of recording. Whoever asks (the recording bar, the quick note, a meeting's record
// action, the tray menu, a reminder's "Open & record" and the automatic start) sends its command
// here, and every view reads here what it shows of the recording: whether one runs or is paused,
// into which meeting, whether the computer's sound is captured, the live draft, the level of the
// microphone, the last error and what was not transcribed. It holds the whole policy of a start
// and owns the engine that records, a TranscriptionSession. It holds no widget: the window shows
// its question and the meeting it wants shown, and answers. Main thread only.
//
// A start asks first before it interrupts a recording: `question` holds the sentence to put to
// the user until answer() is called (a later request replaces the one waiting). Meetings are held
// by identifier across turns of the event loop, so a meeting deleted meanwhile starts nothing.
// Then the microphone permission (asked for when the user has not said), the model credentials
// and the monthly allowance are checked; a refusal, like a microphone that does not start, is
// told in error() and changes nothing else.
class RecordingController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordingController)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)
    Q_PROPERTY(QString error READ error WRITE setError NOTIFY errorChanged)
    Q_PROPERTY(bool systemAudioActive READ systemAudioActive NOTIFY systemAudioActiveChanged)
    Q_PROPERTY(QString liveDraft READ liveDraft NOTIFY liveDraftChanged)
    Q_PROPERTY(QString question READ question NOTIFY questionChanged)

public:
    // What the question is about; the window words its buttons by it.
    enum class Ask { nothing, switchRecording, quickNote };
    Q_ENUM(Ask)

    // What a start asks of the account: the credentials of every model call (none when the user
    // has no way to reach the service) and whether the cloud account's monthly minutes are used up.
    struct ModelAccess
    {
        std::function<std::optional<ModelCredentials>()> modelCredentials;
        std::function<bool()> allowanceExhausted;

        // Both read from the application's account service, which must outlive the controller.
        static ModelAccess of(const AccountService& account);
    };

    struct Services
    {
        ModelContext& store;
        Settings& settings;
        ModelAccess modelAccess;
        DualStreamMixer& mixer;
        MicrophonePermission& microphone;
        SoundFeedback& sounds;
        MeetingSummarizer& summarizer;
        UrlOpener& urlOpener; // call links
        const Clock& clock;
        std::chrono::milliseconds drainLimit = TranscriptionSession::kDrainLimit;
    };

    explicit RecordingController(const Services& services, QObject* parent = nullptr);
    ~RecordingController() override;

    // --- What the views show --------------------------------------------------------------
    bool isRecording() const { return !m_recordingInto.isNull(); }
    bool isPaused() const { return m_isPaused; }
    bool systemAudioActive() const { return m_systemAudioActive; }
    // The on-device draft of the phrase being spoken; empty when there is none.
    QString liveDraft() const { return m_liveDraft; }
    // The user's words for the last failure (a start refused or failed, the microphone stream's
    // transcription, a summary); empty when there is none.
    QString error() const { return m_error; }
    void setError(const QString& error);
    // Why audio of the meeting's last recording in this run was not transcribed (the user's
    // text of its last failed upload, of either stream); empty when all of it was.
    QString transcriptionFailure(const QUuid& meetingId) const { return m_transcriptionFailures.value(meetingId); }
    // The microphone's level, 0 to 1.
    float microphoneLevel() const;
    // The meeting being recorded; null while nothing records (or its meeting is gone).
    Meeting* meeting() const;
    // The newest meeting flagged as recording.
    Meeting* recordingMeeting() const;

    Ask asking() const { return m_asking; }
    // The sentence put to the user; empty when nothing is asked.
    QString question() const { return m_question; }
    // The user's answer to the question: stop the recording and start the one asked for, or
    // leave everything as it is.
    void answer(bool stopAndStart);

    // The engine, read-only: what goes on after a stop (the recordings still finishing, and
    // each one's finalisation).
    const TranscriptionSession& session() const { return m_session; }

    // --- Commands -------------------------------------------------------------------------
    // A recording into a new meeting; the window turns to it as it turns to any recording.
    void startAdHocRecording();
    // A meeting's record action: into the meeting (a new one when null); asks first when
    // another meeting records.
    void startRecording(Meeting* into);
    // The quick note: a new recording, asking first when one runs.
    void quickNote();
    // A reminder's request: shows the event's meeting and records it, asking first when another
    // meeting records, and opens the event's call link; an event no longer current (no meeting)
    // starts a new recording when none runs.
    void openAndRecord(Meeting* meeting, const std::optional<QUrl>& callLink);
    // Returns at once; the recording's last uploads, its finalisation and summary go on.
    void stopRecording();
    void pauseRecording();
    void resumeRecording();
    // Before a meeting is deleted: its recording stops, so the microphone and its uploads do
    // not run on for a record that is gone.
    void releaseMeeting(const Meeting& meeting);

    // What the automatic start records through: it never interrupts a recording, and a meeting
    // that records already is left alone.
    AutoStartScheduler::Recorder autoStartRecorder();

signals:
    void isRecordingChanged();
    void isPausedChanged();
    void errorChanged();
    void systemAudioActiveChanged();
    void liveDraftChanged();
    void transcriptionFailureChanged(const QUuid& meetingId);
    void questionChanged();
    // An event's call link was not opened; `why` says so in words for the person.
    void joinFailed(const QString& why);
    // The window should show this meeting.
    void showMeeting(Meeting* meeting);

private:
    struct Pending
    {
        QUuid meetingId; // null: a new meeting
        std::optional<QUrl> callLink;
    };

    // Records into the meeting unless it records already; asks first when another one does.
    void recordOrAsk(Meeting& meeting, const std::optional<QUrl>& callLink);
    void ask(Ask kind, const QString& question, const Pending& pending);
    void record(Meeting* meeting, const std::optional<QUrl>& callLink);
    void start(Meeting* into);
    bool microphoneAllowed(Meeting* into);
    std::optional<ModelCredentials> usableCredentials();

    TranscriptionSession::Reports reports();
    void setIsPaused(bool value);
    void setSystemAudioActive(bool value);
    void setLiveDraft(const QString& text);
    void setTranscriptionFailure(const QUuid& meetingId, const QString& description);

    Services m_services;
    // The meeting being recorded; null while nothing records.
    QUuid m_recordingInto;
    bool m_isPaused = false;
    bool m_systemAudioActive = false;
    QString m_liveDraft;
    QString m_error;
    QHash<QUuid, QString> m_transcriptionFailures;
    Ask m_asking = Ask::nothing;
    QString m_question;
    std::optional<Pending> m_pending;
    // Last: it reports to the members above until it is gone.
    TranscriptionSession m_session;
};
