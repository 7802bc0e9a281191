/*
 * Stands up one recording session end to end, with only the provider's speech and chat services
 * replaced by FakeProvider on a local FakeHttpServer. FakeProvider checks each request and keeps
 * every broken rule in a list instead of failing the request; its settings, counters and gates sit
 * behind one mutex because both the test and the server's handlers touch them. In SessionRig,
 * start() begins recording and tells the provider which recording id to expect, and play() sends
 * samples into a sink for capture. stopAndFinalize() waits for the session's recordingFinalized
 * signal, and archivedText() waits for the archiver to go idle before reading the markdown.
 * `recordings` is built in the constructor from members declared above it, so those members must
 * stay declared before it.
 */
#pragma once

// A recording session on the test sound server with a local stand-in for the provider:
// real store, real capture, real transcribers and summary generator; only the provider's
// speech and chat services are replaced, by a server on 127.0.0.1 that checks each request.

#include "account/ModelCredentials.h"
#include "archive/ArchiveQueue.h"
#include "archive/ArchiveRemovals.h"
#include "archive/MeetingArchiver.h"
#include "audio/DualStreamMixer.h"
#include "audio/MicRecorder.h"
#include "audio/SystemAudioRecorder.h"
#include "platform/Clock.h"
#include "platform/PolyphaseResampler.h"
#include "platform/Scheduler.h"
#include "platform/Settings.h"
#include "recording/RecordingController.h"
#include "storage/Meeting.h"
#include "storage/TranscriptSegment.h"
#include "summary/MeetingSummarizer.h"
#include "summary/SummaryGenerator.h"
#include "support/FakeHttpServer.h"
#include "support/FakeMicrophonePermission.h"
#include "support/ProviderAnswers.h"
#include "support/RecordingUrlOpener.h"
#include "support/SpokenAudio.h"
#include "support/TempStore.h"
#include "system/SoundFeedback.h"

#include <QDirIterator>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <condition_variable>
#include <map>
#include <mutex>

// The upper limit for each wait below: a finalisation, a playback and the archive going idle.
inline constexpr int kLongWaitMs = 90000;
// credentials() hands out this token, and both handlers compare the Authorization header with
// "Bearer " plus it.
inline const QByteArray kToken = "tq-session-test";

// The provider: transcriptions answer with a text chosen by the test (or by the length of
// the audio), chat completions with a title or a summary, and the meeting chat's streamed
// questions with a short answer; gates hold chosen replies back.
class FakeProvider final
{
public:
    // A text that stands for a given length of speech; transcribe() answers with the sentence
    // whose length is closest to the upload.
    struct Sentence
    {
        QString text;
        double seconds = 0;
    };

    explicit FakeProvider(FakeHttpServer& server)
        : m_server(server)
    {
        server.on("POST", "/v1/audio/transcriptions",
            [this](const FakeHttpServer::Request& request) { return transcribe(request); });
        server.on("POST", "/v1/chat/completions",
            [this](const FakeHttpServer::Request& request) { return complete(request); });
    }

    // Clearing the gates and waking the waiters lets any complete() call that is blocked on a
    // closed gate return before the provider goes away.
    ~FakeProvider()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closedGates.clear();
        }
        m_gateChanged.notify_all();
    }

    ModelCredentials credentials(bool viaAccount = false) const
    {
        // The base URL is the server's root. viaAccount picks Kind::account instead of
        // Kind::ownKey.
        return ModelCredentials { m_server.url(QStringLiteral("/")), QString::fromLatin1(kToken),
            viaAccount ? ModelCredentials::Kind::account : ModelCredentials::Kind::ownKey };
    }

    // The id is sent without braces and in upper case. While none has been set, transcribe() does
    // not check the X-Recording-Id header.
    void expectRecordingId(const QUuid& meetingId)
    {
        set(m_recordingId, meetingId.toString(QUuid::WithoutBraces).toUpper().toLatin1());
    }
    void setSentences(const QList<Sentence>& sentences) { set(m_sentences, sentences); }
    void setTranscript(const QString& text) { set(m_transcript, text); }
    // Every answer different (the transcriber drops a text equal to the one before it).
    void setNumberedTranscripts(bool numbered) { set(m_numbered, numbered); }
    // Any status other than 200 makes transcriptions answer with that status and an error body,
    // after they are counted and checked.
    void setTranscriptionStatus(int status) { set(m_transcriptionStatus, status); }
    void setTitleAnswer(const QString& answer) { set(m_titleAnswer, answer); }
    // Chat requests whose transcript contains `word` wait until the gate opens.
    void closeGate(const QString& word)
    {
        std::lock_guard lock(m_mutex);
        // A word that is already closed stays closed, because insert leaves an existing key alone.
        m_closedGates.insert({ word, true });
    }
    void openGate(const QString& word)
    {
        {
            std::lock_guard lock(m_mutex);
            m_closedGates.erase(word);
        }
        // The notify comes after the lock is released, so each waiting complete() call checks its
        // body again against the remaining gates.
        m_gateChanged.notify_all();
    }

    QStringList violations() const { return get(m_violations); }
    int transcriptionCount() const { return get(m_transcriptions); }
    QList<double> uploadedSeconds() const { return get(m_uploadedSeconds); }

    static const QString& summaryAnswer()
    {
        static const QString answer = QStringLiteral("## Key points\n- The plan was agreed.");
        return answer;
    }

private:
    // set() and get() take the mutex; get() returns a copy, so the test never reads a value that a
    // handler is changing.
    template <typename T, typename V> void set(T& member, V&& value)
    {
        std::lock_guard lock(m_mutex);
        member = std::forward<V>(value);
    }
    template <typename T> T get(const T& member) const
    {
        std::lock_guard lock(m_mutex);
        return member;
    }
    void violation(const QString& what)
    {
        std::lock_guard lock(m_mutex);
        m_violations << what;
    }

    // Seconds of 24 kHz mono 16-bit audio in a well-formed WAV file, or a negative number.
    double checkWav(const QByteArray& wav)
    {
        // 44 bytes is the size of the plain RIFF/WAVE header that a single data chunk follows.
        if (wav.size() < 44 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE" || wav.mid(12, 4) != "fmt ") {
            violation(QStringLiteral("not a WAV file"));
            return -1;
        }
        const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
        const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
        // Standard WAV offsets: 20 is the format (1 means PCM), 22 the channel count, 24 the
        // sample rate and 34 the bits per sample. A mismatch is recorded, but the length is still
        // returned.
        if (u16(20) != 1 || u16(22) != 1 || u32(24) != 24000 || u16(34) != 16)
            violation(QStringLiteral("WAV format is not 24 kHz mono 16-bit PCM"));
        // The data chunk's size at offset 40 must equal every byte after the header.
        if (wav.mid(36, 4) != "data" || qsizetype(u32(40)) != wav.size() - 44)
            violation(QStringLiteral("WAV data chunk does not match the file"));
        // Two bytes per sample at 24000 samples a second. For example, a 48044-byte file holds
        // 48000 data bytes, which is 1.0 s.
        return double(wav.size() - 44) / (2.0 * 24000.0);
    }

    FakeHttpServer::Reply transcribe(const FakeHttpServer::Request& request)
    {
        if (request.header("Authorization") != "Bearer " + kToken)
            violation(QStringLiteral("bearer is %1").arg(QString::fromLatin1(request.header("Authorization"))));
        {
            std::lock_guard lock(m_mutex);
            ++m_transcriptions;
            // The count and the id check share one lock, so concurrent uploads each get their own
            // number.
            if (!m_recordingId.isEmpty() && request.header("X-Recording-Id") != m_recordingId)
                m_violations << QStringLiteral("recording id %1, expected %2")
                                    .arg(QString::fromLatin1(request.header("X-Recording-Id")),
                                        QString::fromLatin1(m_recordingId));
        }
        QByteArray wav;
        QStringList names;
        // With no "file" part, wav stays empty; checkWav then records "not a WAV file" and returns
        // -1.
        for (const auto& part : request.parts) {
            names << QString::fromLatin1(part.name);
            if (part.name == "file") {
                wav = part.content;
                if (part.fileName != "utterance.wav" || part.contentType != "audio/wav")
                    violation(QStringLiteral("file part is %1 / %2")
                                  .arg(QString::fromLatin1(part.fileName), QString::fromLatin1(part.contentType)));
            } else if (part.name == "response_format" && part.content != "verbose_json") {
                violation(QStringLiteral("response_format is %1").arg(QString::fromLatin1(part.content)));
            }
        }
        // The server library hands the parts over sorted by name, not in the order sent.
        names.sort();
        // Exactly these four fields are allowed, no more and no fewer.
        if (names != QStringList { "file", "model", "response_format", "temperature" })
            violation(QStringLiteral("multipart fields: %1").arg(names.join(QLatin1Char(','))));
        const double seconds = checkWav(wav);
        // A negative length already counts as a bad file, so only real files under 0.4 s are
        // flagged as too short.
        if (seconds >= 0 && seconds < 0.4)
            violation(QStringLiteral("only %1 s of audio").arg(seconds));

        // The lock is held until the reply is built. The length is noted even when the reply is an
        // error.
        std::lock_guard lock(m_mutex);
        m_uploadedSeconds << seconds;
        if (m_transcriptionStatus != 200)
            return FakeHttpServer::Reply::json(m_transcriptionStatus, R"({"error":{"message":"provider is down"}})");
        QString text = m_transcript;
        // The 0.4 s is subtracted before comparing, and ties keep the earlier sentence. For
        // example, with sentences of 1.2 s and 2.0 s, a 1.6 s upload gives 1.2 (distance 0 against
        // 0.8).
        if (!m_sentences.isEmpty()) {
            // The utterance holds the sentence plus up to 0.7 s of trailing silence.
            const Sentence* best = nullptr;
            for (const Sentence& sentence : m_sentences)
                if (!best || std::abs(seconds - 0.4 - sentence.seconds) < std::abs(seconds - 0.4 - best->seconds))
                    best = &sentence;
            text = best->text;
        }
        // The number is this request's count, so the third transcription reads "Item 3: …", and no
        // two answers are equal.
        if (m_numbered)
            text = QStringLiteral("Item %1: %2").arg(m_transcriptions).arg(text);
        const auto segment = [](const QString& segmentText, double noSpeech) {
            return QJsonObject { { QStringLiteral("text"), segmentText },
                { QStringLiteral("no_speech_prob"), noSpeech }, { QStringLiteral("avg_logprob"), -0.2 },
                { QStringLiteral("compression_ratio"), 1.3 } };
        };
        QJsonArray segments;
        // An empty text adds no segment of its own. The filler segment carries a no-speech
        // probability of 0.9 and the closing phrase 0.05, and the top-level text ends with that
        // closing phrase too.
        if (!text.isEmpty())
            segments.append(segment(QLatin1Char(' ') + text, 0.05));
        segments.append(segment(QStringLiteral(" Mm-hmm, okay then."), 0.9));
        segments.append(segment(QStringLiteral(" Thanks for watching!"), 0.05));
        const QJsonObject reply { { QStringLiteral("text"), text + QStringLiteral(" Thanks for watching!") },
            { QStringLiteral("segments"), segments } };
        return FakeHttpServer::Reply::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
    }

    FakeHttpServer::Reply complete(const FakeHttpServer::Request& request)
    {
        if (request.header("Authorization") != "Bearer " + kToken)
            violation(QStringLiteral("chat bearer is %1").arg(QString::fromLatin1(request.header("Authorization"))));
        const QJsonObject body = request.json();
        // Gates match against the raw request body, so the word may appear anywhere in the
        // request.
        const QString content = QString::fromUtf8(request.body);
        {
            std::unique_lock lock(m_mutex);
            // This blocks the server's handling of the request until no closed gate's word appears
            // in the body.
            m_gateChanged.wait(lock, [&] {
                for (const auto& [word, closed] : m_closedGates)
                    if (closed && content.contains(word))
                        return false;
                return true;
            });
        }
        // The meeting chat asks for its answer as server-sent events.
        if (body.value(QStringLiteral("stream")).toBool())
            return streamedAnswer();
        // A title request is told apart from a summary request only by max_tokens equal to
        // kTitleMaxTokens.
        const bool isTitle = body.value(QStringLiteral("max_tokens")).toInt() == SummaryGenerator::kTitleMaxTokens;
        QString answer;
        {
            std::lock_guard lock(m_mutex);
            answer = isTitle ? m_titleAnswer : summaryAnswer();
        }
        const QJsonObject reply { { QStringLiteral("choices"),
            QJsonArray { QJsonObject { { QStringLiteral("message"),
                QJsonObject { { QStringLiteral("role"), QStringLiteral("assistant") },
                    { QStringLiteral("content"), answer } } } } } } };
        return FakeHttpServer::Reply::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
    }

    static FakeHttpServer::Reply streamedAnswer()
    {
        // Two content deltas, then the [DONE] marker that ends the stream.
        return ProviderAnswers::streamed({ ProviderAnswers::streamEvent(QStringLiteral("They agreed ")),
            ProviderAnswers::streamEvent(QStringLiteral("on **Thursday**.")), "data: [DONE]\n\n" });
    }

    FakeHttpServer& m_server;
    // mutable so that the const getters can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_gateChanged;
    // A word is present only while its gate is closed; openGate() erases it.
    std::map<QString, bool> m_closedGates;
    QByteArray m_recordingId;
    QList<Sentence> m_sentences;
    QString m_transcript = QStringLiteral("Let us look at the numbers.");
    QString m_titleAnswer = QStringLiteral("Quarterly Numbers Review");
    int m_transcriptionStatus = 200;
    bool m_numbered = false;
    int m_transcriptions = 0;
    QStringList m_violations;
    QList<double> m_uploadedSeconds;
};

// Everything the recordings need, made fresh for each test.
struct SessionRig
{
    // `drainLimit`: how long a stop waits for the last uploads.
    explicit SessionRig(std::chrono::milliseconds drainLimit = TranscriptionSession::kDrainLimit)
        : recordings(
            { store.context(), settings, { [this] { return credentials; }, [this] { return allowanceExhausted; } },
                mixer, permission, sounds, summarizer, opener, Clock::system(), drainLimit })
    {
        // Turns the sound cues off in the settings the controller reads.
        settings.set(SettingsKeys::soundEnabled, false);
    }

    QTemporaryDir dir;
    Settings settings { dir.filePath(QStringLiteral("settings.ini")) };
    TempStore store;
    MicRecorder micRecorder;
    SystemAudioRecorder systemRecorder;
    DualStreamMixer mixer { micRecorder, systemRecorder };
    FakeMicrophonePermission permission { MicrophonePermission::Status::Authorized };
    SoundFeedback sounds;
    MarkdownArchiver archiver { dir.filePath(QStringLiteral("QuilletNotes")), store.filePath() };
    FakeHttpServer server;
    FakeProvider provider { server };
    // The lambdas passed to recordings and summarizer read this field on each call, so a test can
    // reset it, or set allowanceExhausted, after construction.
    std::optional<ModelCredentials> credentials = provider.credentials();
    bool allowanceExhausted = false;
    // The application's own way from the store to the archive.
    ArchiveQueue archiveQueue { store.context(), archiver, Scheduler::system() };
    ArchiveRemovals archiveRemovals { archiver, store.context() };
    MeetingSummarizer summarizer { [this] { return credentials; } };
    RecordingUrlOpener opener;
    RecordingController recordings;

    ModelContext& context() { return store.context(); }

    // Starts recording and tells the provider which recording id to expect.
    Meeting* start(Meeting* into = nullptr)
    {
        recordings.startRecording(into);
        if (Meeting* meeting = recordings.meeting()) {
            provider.expectRecordingId(meeting->id());
            return meeting;
        }
        return nullptr;
    }

    // Stops and waits until the meeting of this recording is finalised (or deleted).
    bool stopAndFinalize()
    {
        // The spy exists before the stop, so a signal emitted during stopRecording() itself is
        // caught by the isEmpty() check.
        QSignalSpy finalized(&recordings.session(), &TranscriptionSession::recordingFinalized);
        recordings.stopRecording();
        return !finalized.isEmpty() || finalized.wait(kLongWaitMs);
    }

    QString writeRaw(const QList<float>& samples)
    {
        // Each clip gets a numbered file, so one still playing is never overwritten. An empty path
        // means the write failed.
        const QString path = dir.filePath(QStringLiteral("clip-%1.raw").arg(++m_clips));
        return SpokenAudio::writeRaw(path, samples) ? path : QString();
    }

    // Plays 24 kHz samples into a sink and waits (running the event loop) until they are out.
    bool play(const QString& sink, const QList<float>& samples)
    {
        const auto player = SpokenAudio::startPlaying(writeRaw(samples), sink, 24000);
        if (!player)
            return false;
        QSignalSpy done(player.get(), &QProcess::finished);
        // True only if the player ended within the wait and exited with code 0.
        return done.wait(kLongWaitMs) && player->exitCode() == 0;
    }

    // A loud tone the voice detector takes for speech, then enough silence to end it.
    static QList<float> utterance(double seconds = 1.2)
    {
        // A 330 Hz tone at amplitude 0.3, followed by 24000 zero samples, which is one second at
        // 24 kHz. By default that is 1.2 s plus 1 s, or 52800 samples.
        QList<float> samples = SpokenAudio::sine(330, seconds, 24000, 0.3f);
        samples.append(QList<float>(24000, 0.0f));
        return samples;
    }

    Meeting* meetingById(const QUuid& id) { return context().meetingById(id); }

    static QStringList texts(const Meeting& meeting)
    {
        QStringList out;
        const auto segments = meeting.sortedSegments();
        for (const TranscriptSegment* segment : segments)
            out << segment->speakerRaw() + QStringLiteral(": ") + segment->text().trimmed();
        return out;
    }

    // The archived markdown of the meeting, once the archive's queue has run.
    QString archivedText(const QString& mustContain)
    {
        // The spy is connected before the future is set. An archiver that is already idle is
        // caught by isFinished() without waiting.
        QFutureWatcher<void> watcher;
        QSignalSpy idle(&watcher, &QFutureWatcher<void>::finished);
        watcher.setFuture(archiver.idle());
        if (!watcher.isFinished() && !idle.wait(kLongWaitMs))
            return {};
        // Returns the first markdown file under the archive root that contains the text; the files
        // are visited in no fixed order. Returns empty when none matches or the wait timed out.
        QDirIterator files(
            archiver.archiveRoot(), { QStringLiteral("*.md") }, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly)) {
                const QString text = QString::fromUtf8(file.readAll());
                if (text.contains(mustContain))
                    return text;
            }
        }
        return {};
    }

private:
    // Numbers the clip files that writeRaw() creates.
    int m_clips = 0;
};
