#pragma once

#include "format/Result.h"
#include "storage/Speaker.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <chrono>
#include <functional>
#include <list>
#include <memory>

class Clock;
class DualStreamMixer;
class LiveDraftRecognizer;
class Meeting;
class MeetingSummarizer;
class MicRecorderError;
class ModelContext;
class Mailbox;
class Settings;
class SoundFeedback;
struct ModelCredentials;

// The engine of the recordings, driven by RecordingController, which decides whether to record
// and keeps what the views are shown. It records into a meeting through one transcriber per
// stream ("me" for the microphone, "them" for the system audio), runs the on-device live draft,
// stores what the transcribers return, and after a stop waits for the last uploads, finalises
// the meeting, archives it and hands it to the summarizer for its summary and title. What the
// views are to be shown of a recording it reports to its face as it goes. Main thread only;
// nothing here waits on the network.
//
// A new recording may start while the previous one is still draining: each recording keeps
// its own meeting, context, transcribers and error flag until it is completely done.
class TranscriptionSession final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TranscriptionSession)

public:
    // What the views are to be shown of the recordings, as it happens.
    struct Reports
    {
        // The on-device draft of the phrase being spoken; empty once it is stored or the
        // recording stops.
        std::function<void(const QString& text)> draft;
        // Audio of the meeting's recording was not transcribed: the user's text of the failure.
        std::function<void(const QUuid& meetingId, const QString& description, bool fromMicrophone)> failed;
        // The microphone's text flows again after it failed with `description`.
        std::function<void(const QString& description)> recovered;
    };

    static constexpr std::chrono::milliseconds kDrainLimit { 35'000 };

    // The wait for the last uploads after a stop ends at `drainLimit` (tests shorten it).
    TranscriptionSession(Settings& settings, DualStreamMixer& mixer, SoundFeedback& sounds,
        MeetingSummarizer& summarizer, const Clock& clock, Reports reports,
        std::chrono::milliseconds drainLimit = kDrainLimit, QObject* parent = nullptr);
    ~TranscriptionSession() override;

    // Records into `into`, or into a new "New Meeting" when it is null, with transcribers that
    // use the credentials. Returns the meeting, or why the microphone did not start: then no
    // meeting is left flagged as recording, and none is left behind that was made for it. Only
    // while nothing records.
    Result<Meeting*, MicRecorderError> start(ModelContext& context, Meeting* into, const ModelCredentials& credentials);
    // Returns at once; the wait for the last transcripts, the finalisation, the archive and
    // the summary go on afterwards.
    void stop();
    void pause();
    void resume();

    // Recordings whose meeting is not finished yet, or whose uploads still run.
    int drainingRecordings() const;
    // True from the stop of the recording into this meeting until its last upload has ended:
    // the meeting may still be flagged as recording, or still be waiting for its text.
    bool isFinishing(const QUuid& meetingId) const;

signals:
    // The stop of a recording is complete: its meeting was finalised (or deleted as empty).
    void recordingFinalized(const QUuid& meetingId);

private:
    struct Recording;

    std::shared_ptr<Recording> open(
        ModelContext& context, const Meeting& meeting, const ModelCredentials& credentials, const QDateTime& startDate);
    void playStartCue();
    void playStopCue();

    void startLiveDraft();
    void stopLiveDraft();
    void installTranscriber(const std::shared_ptr<Recording>& recording, const Speaker& speaker);
    void drain(const std::shared_ptr<Recording>& recording);
    void endWait(const std::shared_ptr<Recording>& recording, bool reachedLimit);
    void chainEnded(const std::shared_ptr<Recording>& recording, const Speaker& speaker);
    void finalizeRecording(const std::shared_ptr<Recording>& recording);
    bool isEmpty(const Meeting& meeting, const Recording& recording) const;
    void deleteEmptyMeeting(Meeting* meeting, Recording& recording);
    void retire(const std::shared_ptr<Recording>& recording);
    void append(
        const QString& text, const Speaker& speaker, const std::shared_ptr<Recording>& recording, double startOffset);
    void noteTranscriptionError(const std::shared_ptr<Recording>& recording, const QString& description, bool publish);

    Settings& m_settings;
    DualStreamMixer& m_mixer;
    SoundFeedback& m_sounds;
    MeetingSummarizer& m_summarizer;
    const Clock& m_clock;
    const Reports m_reports;
    const std::chrono::milliseconds m_drainLimit;
    std::shared_ptr<Mailbox> m_mailbox;

    // The recording that captures; null while none does.
    std::shared_ptr<Recording> m_current;
    // Stopped recordings that are still waiting for uploads or for their finalisation.
    std::list<std::shared_ptr<Recording>> m_draining;
    std::unique_ptr<LiveDraftRecognizer> m_micDraft;
    std::unique_ptr<LiveDraftRecognizer> m_systemDraft;
    quint64 m_recordingSerial = 0;
};
